#!/usr/bin/env bash
# Builds the demo suite and its printed report with two builds of the program
# and says whether they differ: every file of the suite (result files, card,
# database, lists) byte for byte, each result file's reading, the patient
# list, and the report's text.
#   scripts/compare-demo.sh BEFORE_BIN_DIR [AFTER_BIN_DIR]   (default: build/bin)
# Exit 0 when all is identical. Two runs of one build differ only in dates
# kept inside containers: the card (a zip whose entries carry the time of
# writing) is compared by its unpacked sheets, the report by its text with the
# time of printing left out. Every other file counts byte for byte.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
before=${1:?usage: compare-demo.sh BEFORE_BIN_DIR [AFTER_BIN_DIR]}
after=${2:-$root/build/bin}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$work/runtime"

# Both sides build the suite at the same path, one after the other.
suite="$work/suite"
for side in before after; do
  bin=${!side}
  out="$work/$side"
  mkdir -p "$out"
  rm -rf "$suite"
  "$bin/helvor-tool" demo "$suite" --force >"$out/demo.txt"
  "$bin/helvor-tool" report "$suite" 1 "$out/report.pdf" >/dev/null
  # The time of printing in the footer is the only text that may differ.
  pdftotext -layout "$out/report.pdf" - | sed -E 's/[0-9]{1,2} [A-Z][a-z]{2} [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}$/<printed at>/' >"$out/report.txt"
  "$bin/helvor-tool" patient list "$suite" --json >"$out/patients.json"
  (cd "$suite" && find . -type f ! -name pacient.pak -print0 | sort -z | xargs -0 sha256sum) >"$out/files.txt"
  : >"$out/results.txt"
  while IFS= read -r -d '' f; do
    { echo "== ${f#"$suite"/}"; "$bin/helvor-tool" show "$f" --json; } >>"$out/results.txt"
  done < <(find "$suite" -name '*.e12' -print0 | sort -z)
  # The card's sheets and the database's rows, whatever their containers' dates.
  (cd "$suite" && for card in Data/*/pacient.pak; do unzip -p "$card"; done) | sha256sum >"$out/card.txt"
  sqlite3 "$suite/Db.sqlite" .dump >"$out/database.txt"
done

status=0
for what in demo.txt files.txt results.txt card.txt database.txt patients.json report.txt; do
  if diff -u "$work/before/$what" "$work/after/$what" >"$work/$what.diff"; then
    echo "same: $what ($(wc -l <"$work/after/$what") lines)"
  else
    echo "DIFFERENT: $what"; head -20 "$work/$what.diff"; status=1
  fi
done
exit $status
