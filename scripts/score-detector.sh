#!/usr/bin/env bash
# Scores the beat detector beat by beat on the reference ECG records
# (ANSI/AAMI EC57: 150 ms match window, scored from minute 5):
#   scripts/score-detector.sh [--markdown] [RECORD ...]
# Prints the detection table (Se, +P, timing offset, report lag), the
# per-class table (N, S, V, F, Q matched and accepted) and the same two
# tables leave one record out: for each record the classifier settings (how
# many ventricular signs an on-time beat may show, the RR share that is on
# time, the area difference that is a ventricular sign; 18 combinations)
# are chosen on the other records before that record is scored. Also checks
# that `helvor-tool beats` reports the same beats and flags as the defaults.
# Environment: HELVOR_ECG_DIR (records and tools, default ../shared/ecg, else
# /work/shared/ecg), HELVOR_BUILD_DIR (default build/; helvor-tool and
# rhytmo-beats must be built there). Converted records and detections are
# kept in $HELVOR_BUILD_DIR/ecg/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
ecg=${HELVOR_ECG_DIR:-$root/../shared/ecg}
[ -d "$ecg" ] || ecg=/work/shared/ecg
build=${HELVOR_BUILD_DIR:-$root/build}
tool=$build/bin/helvor-tool
beats=$build/bin/rhytmo-beats
py=/usr/bin/python3
[ -x "$py" ] || py=python3
markdown=()
if [ "${1:-}" = --markdown ]; then
  markdown=(--markdown)
  shift
fi
records=("$@")
[ ${#records[@]} -gt 0 ] || records=(100 105 106 108 114 116 121 123 200 118e24)
for exe in "$tool" "$beats"; do
  [ -x "$exe" ] || { echo "build it first: cmake --build $build --target helvor-tool rhytmo-beats" >&2; exit 1; }
done

out=$build/ecg/records
det=$build/ecg/detections
mkdir -p "$out"
for rec in "${records[@]}"; do
  if [ ! -s "$out/$rec.txt" ]; then
    hea=$(ls "$ecg"/*/"$rec.hea")
    "$py" "$ecg/tools/convert_record.py" "$hea" "$out" >/dev/null
  fi
done
loo=()
for signs in 1 2; do
  for ontime in 0.88 0.92 0.96; do
    for area in 1.0 1.2 1.5; do
      name=s$signs-$ontime-$area
      mkdir -p "$det/$name"
      loo+=("$name=$det/$name")
      for rec in "${records[@]}"; do
        "$beats" "$out/$rec.txt" --signs "$signs" --on-time "$ontime" --area-sign "$area" > "$det/$name/$rec.det.txt" &
      done
      wait
    done
  done
done
default=$det/s2-0.92-1.2
# The program's own path through the library must agree with the default setting.
for rec in "${records[@]}"; do
  "$tool" beats "$out/$rec.txt" > "$det/$rec.det.txt"
  if ! cut -d' ' -f1,2 "$default/$rec.det.txt" | cmp -s - "$det/$rec.det.txt"; then
    echo "helvor-tool beats and rhytmo-beats disagree on $rec" >&2
    exit 1
  fi
done
"$py" "$root/scripts/score_detector.py" "${markdown[@]}" "$out" "$default" "${records[@]}" --loo "${loo[@]}"
