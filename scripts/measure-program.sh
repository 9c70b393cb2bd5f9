#!/usr/bin/env bash
# Measures the program as a user runs it, under a virtual 1920x1080 X server:
#   scripts/measure-program.sh cpu [SECONDS]   CPU per streamed second while a
#       lead is recorded (a patient without records: the measurement starts at
#       once), with the simulated amplifier at real time, 1000 samples/s; then
#       the busiest threads of the program over the same time.
#   scripts/measure-program.sh memory SUITE CODE [SECONDS]   peak resident
#       memory after the program has loaded patient CODE's history from SUITE.
#
# The amplifier's own work is left out of the program's figure. The simulated
# amplifier synthesises and enciphers its signal on a thread of its own named
# "helvor-simamp" (a real amplifier does that work outside the computer); the
# figure is the whole process's CPU time less that thread's. The script ends
# only the processes it started, by their ids.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=$root/build/bin
mode=${1:-cpu}
amp_thread=helvor-simamp

xvfb_pid=
pid=
suite_to_remove=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && wait "$xvfb_pid" 2>/dev/null || true
  [ -n "$suite_to_remove" ] && rm -rf "$suite_to_remove"
  return 0
}
trap cleanup EXIT

start_program() { # suite code
  xvfb-run -a -s "-screen 0 1920x1080x24" "$bin/helvor" --suite "$1" --driver "$bin/libhelvor-simamp.so" "$2" \
    >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 50); do
    pid=$(pgrep -P "$xvfb_pid" -x helvor || true)
    [ -n "$pid" ] && break
    sleep 0.2
  done
  [ -n "$pid" ] || { echo "the program did not start" >&2; exit 1; }
}

ticks() { awk '{print $14 + $15}' "$1/stat"; } # user + system clock ticks of a process or thread
run_ns() { awk '{print $1}' "$1/schedstat"; } # nanoseconds a thread has run

# One line per thread of the program: id, nanoseconds run, name.
thread_times() {
  for t in /proc/"$pid"/task/*; do
    printf '%s %s %s\n' "${t##*/}" "$(run_ns "$t" 2>/dev/null || echo 0)" "$(cat "$t/comm" 2>/dev/null)"
  done
}

# The task folder of the thread named $1 in the program, or nothing.
thread_named() {
  for t in /proc/"$pid"/task/*; do
    [ "$(cat "$t/comm" 2>/dev/null)" = "$1" ] && { echo "$t"; return; }
  done
}

# Size of the program's largest window, when xwininfo is installed.
window_size() {
  command -v xwininfo >/dev/null || return 0
  local env display xauth
  env=$(tr '\0' '\n' < "/proc/$pid/environ")
  display=$(sed -n 's/^DISPLAY=//p' <<< "$env")
  xauth=$(sed -n 's/^XAUTHORITY=//p' <<< "$env")
  DISPLAY=$display XAUTHORITY=$xauth xwininfo -root -tree 2>/dev/null \
    | awk '/"Helvor|helvor/ { if (match($0, /[0-9]+x[0-9]+\+/)) { s = substr($0, RSTART, RLENGTH - 1); split(s, d, "x");
             if (d[1] * d[2] > best) { best = d[1] * d[2]; size = s } } } END { if (size) print "window: " size }'
}

case "$mode" in
cpu)
  seconds=${2:-30}
  suite=$(mktemp -d)
  suite_to_remove=$suite
  "$bin/helvor-tool" suite init "$suite" >/dev/null
  "$bin/helvor-tool" patient add "$suite" --code 1 --family Test --given Measure --patronymic Cpu \
    --birth 01.01.1990 >/dev/null
  # The electrode stays on V3R: the lead is recorded over and over, never finished.
  printf 'pace=1\nlead=V3R\n' > "$suite/simamp.ini"
  start_program "$suite" 1
  sleep 4 # start-up, discovery and the first samples
  amp=$(thread_named "$amp_thread")
  [ -n "$amp" ] || { echo "no $amp_thread thread: is the simulated amplifier streaming?" >&2; exit 1; }
  ui=/proc/$pid/task/$pid
  hz=$(getconf CLK_TCK)
  threads0=$(thread_times)
  p0=$(ticks "/proc/$pid"); a0=$(ticks "$amp"); u0=$(run_ns "$ui"); an0=$(run_ns "$amp"); s0=$(date +%s.%N)
  sleep "$seconds"
  p1=$(ticks "/proc/$pid"); a1=$(ticks "$amp"); u1=$(run_ns "$ui"); an1=$(run_ns "$amp"); s1=$(date +%s.%N)
  threads1=$(thread_times)
  window_size
  awk -v p="$((p1 - p0))" -v a="$((a1 - a0))" -v u="$((u1 - u0))" -v an="$((an1 - an0))" -v hz="$hz" \
    -v s0="$s0" -v s1="$s1" -v name="$amp_thread" \
    'BEGIN { wall = s1 - s0;
             printf "streamed %.1f s at 1000 samples/s\n", wall;
             printf "whole process:              %.2f %% of one core\n", 100 * p / hz / wall;
             printf "amplifier thread (%s, left out): %.2f %% of one core\n", name, 100 * an / 1e9 / wall;
             printf "program without the amplifier: %.2f %% of one core\n", 100 * (p - a) / hz / wall;
             printf "  of which user-interface thread: %.2f %% of one core\n", 100 * u / 1e9 / wall }'
  # The busiest threads over the same time (a thread that started meanwhile counts from its start).
  awk -v wall="$(awk -v a="$s0" -v b="$s1" 'BEGIN { print b - a }')" -v main="$pid" '
    NR == FNR { before[$1] = $2; next }
    { used = $2 - before[$1]; name = $3; for (i = 4; i <= NF; ++i) name = name " " $i;
      if ($1 == main) name = name "(user-interface)";
      share = 100 * used / 1e9 / wall;
      printf "%.6f\t  thread %-24s %.2f %% of one core\n", share, name, share }' \
    <(echo "$threads0") <(echo "$threads1") | sort -rn | head -6 | cut -f2-
  ;;
memory)
  suite=${2:?suite folder}; code=${3:?patient code}
  start_program "$suite" "$code"
  sleep "${4:-8}"
  grep -E 'VmHWM|VmRSS' "/proc/$pid/status"
  ;;
*)
  echo "usage: $0 cpu [SECONDS] | memory SUITE CODE [SECONDS]" >&2; exit 2 ;;
esac
