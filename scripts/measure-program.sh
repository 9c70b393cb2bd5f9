#!/usr/bin/env bash
# Measures the program as a user runs it, under a virtual 1920x1080 X server:
#   scripts/measure-program.sh cpu [SECONDS]   CPU per streamed second while a
#       measurement runs (a patient without records: it starts at once), with
#       the simulated amplifier at real time.
#   scripts/measure-program.sh memory SUITE CODE   peak resident memory after
#       the program has loaded patient CODE's history from SUITE.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=$root/build/bin
mode=${1:-cpu}

ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
program_pid() { pgrep -f "^$bin/helvor --suite $1" | head -n1; }

start_program() { # suite code
  xvfb-run -a -s "-screen 0 1920x1080x24" "$bin/helvor" --suite "$1" --driver "$bin/libhelvor-simamp.so" "$2" \
    >/dev/null 2>&1 &
  for _ in $(seq 50); do
    pid=$(program_pid "$1" || true)
    [ -n "$pid" ] && break
    sleep 0.2
  done
  [ -n "$pid" ] || { echo "the program did not start" >&2; exit 1; }
}

case "$mode" in
cpu)
  seconds=${2:-10}
  suite=$(mktemp -d)
  trap 'pkill -f "$bin/helvor --suite $suite" || true; rm -rf "$suite"' EXIT
  "$bin/helvor-tool" suite init "$suite" >/dev/null
  "$bin/helvor-tool" patient add "$suite" --code 1 --family Test --given Measure --patronymic Cpu \
    --birth 01.01.1990 >/dev/null
  printf 'pace=1\nlead=V3R\n' > "$suite/simamp.ini"
  start_program "$suite" 1
  sleep 3 # start-up, discovery and the first samples
  hz=$(getconf CLK_TCK)
  # The user-interface thread is the process's first thread; the rest is the
  # acquisition thread (with the simulated amplifier's own signal synthesis,
  # which runs inside the program's process) and Qt's helpers.
  t0=$(ticks "$pid"); u0=$(awk '{print $14 + $15}' "/proc/$pid/task/$pid/stat"); s0=$(date +%s.%N)
  sleep "$seconds"
  t1=$(ticks "$pid"); u1=$(awk '{print $14 + $15}' "/proc/$pid/task/$pid/stat"); s1=$(date +%s.%N)
  awk -v t="$((t1 - t0))" -v u="$((u1 - u0))" -v hz="$hz" -v s0="$s0" -v s1="$s1" \
    'BEGIN { wall = s1 - s0;
             printf "whole process: CPU %.3f s over %.1f s streamed: %.2f %% of one core\n", t / hz, wall, 100 * t / hz / wall;
             printf "user-interface thread: %.2f %% of one core\n", 100 * u / hz / wall }'
  ;;
memory)
  suite=${2:?suite folder}; code=${3:?patient code}
  trap 'pkill -f "$bin/helvor --suite $suite" || true' EXIT
  start_program "$suite" "$code"
  sleep "${4:-8}"
  grep -E 'VmHWM|VmRSS' "/proc/$pid/status"
  ;;
*)
  echo "usage: $0 cpu [SECONDS] | memory SUITE CODE" >&2; exit 2 ;;
esac
