#!/usr/bin/env bash
# Scores the beat detector beat by beat on the reference ECG records
# (ANSI/AAMI EC57: 150 ms match window, scored from minute 5):
#   scripts/score-detector.sh [RECORD ...]
# Environment: HELVOR_ECG_DIR (records and tools, default ../shared/ecg),
# HELVOR_BUILD_DIR (default build/; helvor-tool must be built there).
# Converted records and detections are kept in $HELVOR_BUILD_DIR/ecg/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
ecg=${HELVOR_ECG_DIR:-$root/../shared/ecg}
build=${HELVOR_BUILD_DIR:-$root/build}
tool=$build/bin/helvor-tool
py=/usr/bin/python3
[ -x "$py" ] || py=python3
records=("$@")
[ ${#records[@]} -gt 0 ] || records=(100 105 106 108 114 116 121 123 200 118e24)
[ -x "$tool" ] || { echo "build helvor-tool first: cmake --build $build --target helvor-tool" >&2; exit 1; }

out=$build/ecg/records
det=$build/ecg/detections
mkdir -p "$out" "$det"
for rec in "${records[@]}"; do
  if [ ! -s "$out/$rec.txt" ]; then
    hea=$(ls "$ecg"/*/"$rec.hea")
    "$py" "$ecg/tools/convert_record.py" "$hea" "$out" >/dev/null
  fi
done
for rec in "${records[@]}"; do
  "$tool" beats "$out/$rec.txt" > "$det/$rec.det.txt" &
done
wait
"$py" "$ecg/tools/evaluate.py" "$out" "$det" "${records[@]}"
