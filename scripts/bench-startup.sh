#!/usr/bin/env bash
# Start-up of the real program on a patient with 0, 100 and 1,000 stored
# measurements, side by side: the time from launch to the first painted window
# (and the CPU time the program used until then, steadier on a busy machine)
# and the peak resident memory at that moment, each the median of RUNS starts,
# with the ratios to the empty history.
#   scripts/bench-startup.sh [RUNS]        (default 7)
# The program runs offscreen on a 1920x1080 screen without an amplifier; the
# histories are helvor-tool demo suites (weekly synthetic ECG measurements).
# HELVOR_EXIT_AFTER_FIRST_PAINT=1 makes it print the moment of its first paint
# and its peak memory, then quit. Goals: 1,000 measurements within 1.3x the
# empty start-up time and under 100 MB.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${HELVOR_BIN_DIR:-$root/build/bin}
runs=${1:-7}
[[ $runs =~ ^[1-9][0-9]*$ ]] || { echo "usage: $0 [RUNS]" >&2; exit 2; }
. "$root/scripts/bench-common.sh"

cat > "$work/screen.json" <<'EOF'
{ "screens": [ { "name": "bench", "x": 0, "y": 0, "width": 1920, "height": 1080,
                 "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1 } ] }
EOF

sizes=(0 100 1000)
for n in "${sizes[@]}"; do
  suite=$work/suite-$n
  if [ "$n" -eq 0 ]; then
    "$bin/helvor-tool" suite init "$suite" >/dev/null
    "$bin/helvor-tool" patient add "$suite" --code 1 --family Morozova --given Elena --patronymic Pavlovna \
      --birth 23.06.1979 >/dev/null
  else
    "$bin/helvor-tool" demo "$suite" --records "$n" >/dev/null
  fi
  rm -f "$suite/simamp.ini" # no amplifier: start-up only
  [ -f "$suite/Helvor.\$\$\$" ] && cp "$suite/Helvor.\$\$\$" "$work/codes-$n"
done

# One start: prints "<milliseconds to first paint> <peak RSS in KB> <CPU milliseconds>".
start_once() { # suite codes-file
  local suite=$1 codes=$2 out=$work/out t0 deadline
  [ -n "$codes" ] && cp "$codes" "$suite/Helvor.\$\$\$" # loading consumes the code list
  t0=$(date +%s%3N)
  QT_QPA_PLATFORM="offscreen:configfile=$work/screen.json" HELVOR_EXIT_AFTER_FIRST_PAINT=1 \
    "$bin/helvor" --suite "$suite" --driver "$work/no-amplifier.so" 1 >"$out" 2>"$work/err" &
  pid=$!
  deadline=$((SECONDS + 120))
  while kill -0 "$pid" 2>/dev/null && [ $SECONDS -lt $deadline ]; do sleep 0.05; done
  if kill -0 "$pid" 2>/dev/null; then
    echo "the program did not paint within 120 s" >&2; exit 1
  fi
  wait "$pid" || true
  pid=
  read -r _ painted _ rss _ cpu < <(grep '^first-paint-ms' "$out") || { echo "no first paint reported:" >&2; cat "$work/err" >&2; exit 1; }
  echo "$((painted - t0)) $rss $cpu"
}

median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

codes_of() { if [ -f "$work/codes-$1" ]; then echo "$work/codes-$1"; fi; }
declare -A ms kb cpu
for n in "${sizes[@]}"; do
  start_once "$work/suite-$n" "$(codes_of "$n")" >/dev/null # warm the file cache
  : >"$work/samples-$n"
done
# The sizes take turns, so a change in the machine's load falls on all of them alike.
for _ in $(seq "$runs"); do
  for n in "${sizes[@]}"; do start_once "$work/suite-$n" "$(codes_of "$n")" >>"$work/samples-$n"; done
done
for n in "${sizes[@]}"; do
  ms[$n]=$(awk '{ print $1 }' "$work/samples-$n" | median)
  kb[$n]=$(awk '{ print $2 }' "$work/samples-$n" | median)
  cpu[$n]=$(awk '{ print $3 }' "$work/samples-$n" | median)
done

printf 'start-up to the first painted window, median of %d starts (offscreen, 1920x1080)\n' "$runs"
printf '%-14s %14s %8s %14s %8s %13s %8s\n' "measurements" "first paint" "ratio" "CPU to paint" "ratio" "peak RSS" "ratio"
for n in "${sizes[@]}"; do
  awk -v n="$n" -v ms="${ms[$n]}" -v kb="${kb[$n]}" -v cpu="${cpu[$n]}" -v ms0="${ms[0]}" -v kb0="${kb[0]}" \
    -v cpu0="${cpu[0]}" 'BEGIN {
    printf "%-14d %11d ms %7.2fx %11d ms %7.2fx %10.1f MB %7.2fx\n", n, ms, ms / ms0, cpu, cpu / cpu0, kb / 1024, kb / kb0 }'
done
