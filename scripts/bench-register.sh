#!/usr/bin/env bash
# The patient list of a large clinic: 10,000 patients, each card with a header
# and 12 measurement lines. Measures, as the median of RUNS runs each,
#   - helvor-tool patient list DIR (every card read; the tab-separated list);
#   - the patient register (helvor --patients) from launch to its first paint
#     with the list filled, offscreen on a 1920x1080 screen
#     (HELVOR_EXIT_AFTER_FIRST_PAINT=1 makes it print that moment and quit).
# "cold" runs first drop the page cache when the script may (root), else they
# are marked warm. Goal: both within 2 s.
#   scripts/bench-register.sh [RUNS] [PATIENTS]     (defaults 5 and 10000)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${HELVOR_BIN_DIR:-$root/build/bin}
runs=${1:-5}
count=${2:-10000}
[[ $runs =~ ^[1-9][0-9]*$ && $count =~ ^[1-9][0-9]*$ ]] || { echo "usage: $0 [RUNS] [PATIENTS]" >&2; exit 2; }
. "$root/scripts/bench-common.sh"
export XDG_CONFIG_HOME=$work/config # the register remembers nothing of this run

suite=$work/suite
"$bin/helvor-tool" suite init "$suite" >/dev/null
"$bin/helvor-tool" patient add "$suite" --code 1 --family Иванов --given Пётр --patronymic Сергеевич \
  --birth 02.03.1980 --info "Sprint" >/dev/null
# Twelve measurement lines on the model card, as saving writes them.
python3 - "$suite" "$count" <<'PY'
import os, shutil, subprocess, sys, zipfile
suite, count = sys.argv[1], int(sys.argv[2])
card = os.path.join(suite, "Data", "00000001", "pacient.pak")
src = zipfile.ZipFile(card)
parts = {n: src.read(n) for n in src.namelist()}
src.close()
rows = "".join(
    '<row r="%d"><c r="A%d"><v>%d</v></c><c r="B%d" t="inlineStr"><is><t>%08d.e12</t></is></c>'
    '<c r="C%d" t="inlineStr"><is><t>E12</t></is></c><c r="D%d" t="inlineStr"><is><t>%02d.%02d.2026 10:00</t></is></c></row>'
    % (5 + i, 5 + i, 100 + i, 5 + i, i + 1, 5 + i, 5 + i, 1 + i, 1 + i) for i in range(12))
sheet = parts["xl/worksheets/sheet1.xml"].decode()
sheet = sheet.replace("</sheetData>", rows + "</sheetData>")
parts["xl/worksheets/sheet1.xml"] = sheet.encode()
with zipfile.ZipFile(card, "w", zipfile.ZIP_DEFLATED) as out:
    for n, data in parts.items():
        out.writestr(n, data)
for code in range(2, count + 1):
    d = os.path.join(suite, "Data", "%08d" % code)
    os.makedirs(d, exist_ok=True)
    shutil.copyfile(card, os.path.join(d, "pacient.pak"))
PY
lines=$("$bin/helvor-tool" patient list "$suite" | wc -l)
[ "$lines" -eq "$count" ] || { echo "patient list gave $lines lines for $count patients" >&2; exit 1; }
first=$("$bin/helvor-tool" patient list "$suite" | awk 'NR == 1') # awk reads on: no broken pipe
[[ $first == *$'\t12\t2026-12-12' ]] || { echo "the model card's lines are not listed: $first" >&2; exit 1; }

cat > "$work/screen.json" <<'JSON'
{ "screens": [ { "name": "bench", "x": 0, "y": 0, "width": 1920, "height": 1080,
                 "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1 } ] }
JSON

drop_cache() { sync; { echo 3 > /proc/sys/vm/drop_caches; } 2>/dev/null && echo cold || echo warm; }
median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

list_ms=() ; paint_ms=() ; state=
for ((r = 0; r < runs; ++r)); do
  state=$(drop_cache)
  t0=$(date +%s%3N)
  "$bin/helvor-tool" patient list "$suite" >/dev/null
  list_ms+=($(( $(date +%s%3N) - t0 )))

  state=$(drop_cache)
  t0=$(date +%s%3N)
  QT_QPA_PLATFORM="offscreen:configfile=$work/screen.json" HELVOR_EXIT_AFTER_FIRST_PAINT=1 \
    "$bin/helvor" --patients --suite "$suite" >"$work/out" 2>/dev/null &
  pid=$!
  wait "$pid" || true
  pid=
  painted=$(awk '/^first-paint-ms/ { print $2 }' "$work/out")
  [ -n "$painted" ] || { echo "the register did not report its first paint" >&2; exit 1; }
  paint_ms+=($(( painted - t0 )))
done
echo "patients: $count, each card with 12 measurement lines; $runs runs, page cache $state"
echo "helvor-tool patient list: median $(printf '%s\n' "${list_ms[@]}" | median) ms (runs: ${list_ms[*]}; goal <= 2000)"
echo "register first paint:     median $(printf '%s\n' "${paint_ms[@]}" | median) ms (runs: ${paint_ms[*]}; goal <= 2000)"
