#!/usr/bin/env bash
# Start-up of the real program for one patient when the database is a clinic's:
# 100,000 rows of 10,000 patients, against a database that holds only that
# patient's rows; SQLite, and PostgreSQL where its server binaries are installed
# (a throwaway server in a temporary folder). Prints the median CPU time and
# wall time to the first painted window and the ratio to the small database.
#   scripts/bench-clinic.sh [RUNS]        (default 5)     Goal: ratio <= 1.2x.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${HELVOR_BIN_DIR:-$root/build/bin}
runs=${1:-5}
[[ $runs =~ ^[1-9][0-9]*$ ]] || { echo "usage: $0 [RUNS]" >&2; exit 2; }
pgbin=/usr/lib/postgresql/15/bin
work=$(mktemp -d)
pid= pgdata=
cleanup() {
  # Only what this script started, by its id or its data folder.
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  if [ -n "$pgdata" ]; then runuser -u postgres -- "$pgbin/pg_ctl" -D "$pgdata" -m immediate -w stop >/dev/null 2>&1 || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p -m 700 "$work/run"
export XDG_RUNTIME_DIR=$work/run

# The patient's suite (6 measurements of patient 1), then the clinic's rows of patients 2..10000.
"$bin/helvor-tool" demo "$work/small" >/dev/null
rm -f "$work/small/simamp.ini"
cp "$work/small/Helvor.\$\$\$" "$work/codes"
cp -r "$work/small" "$work/large"
/usr/bin/python3 - "$work/large/Db.sqlite" "$work/rows.csv" <<'EOF'
import csv, sqlite3, sys
db = sqlite3.connect(sys.argv[1])
have = db.execute("select count(*) from Records").fetchone()[0]
rows = [(2 + i % 9999, "/clinic/Data/%08d/%08d.e12" % (2 + i % 9999, i // 9999 + 1), "2025-06-01T09:00:00.000", "E12", 1, "")
        for i in range(100000 - have)]
db.executemany("insert into Records (Pacient, Path, Date, Tag, Size, Note) values (?,?,?,?,?,?)", rows)
db.commit()
with open(sys.argv[2], "w", newline="") as f:
    csv.writer(f).writerows(db.execute("select Pacient, Path, Date, Tag, Size, Note from Records order by Code"))
EOF

start_once() { # suite -> "<cpu ms> <wall ms>"
  local suite=$1 t0 out=$work/out
  cp "$work/codes" "$suite/Helvor.\$\$\$"
  t0=$(date +%s%3N)
  QT_QPA_PLATFORM=offscreen HELVOR_EXIT_AFTER_FIRST_PAINT=1 \
    "$bin/helvor" --suite "$suite" --driver "$work/no-amplifier.so" 1 >"$out" 2>/dev/null &
  pid=$!
  wait "$pid" || true
  pid=
  read -r _ painted _ _ _ cpu < <(grep '^first-paint-ms' "$out") || { echo "no first paint reported" >&2; exit 1; }
  echo "$cpu $((painted - t0))"
}
median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
measure() { # label suite
  local s=$work/samples-$1
  start_once "$2" >/dev/null
  : >"$s"
  for _ in $(seq "$runs"); do start_once "$2" >>"$s"; done
  echo "$(awk '{ print $1 }' "$s" | median) $(awk '{ print $2 }' "$s" | median)"
}

report() { # engine small-suite large-suite
  read -r cs ws < <(measure "$1-small" "$2")
  read -r cl wl < <(measure "$1-large" "$3")
  awk -v e="$1" -v cs="$cs" -v ws="$ws" -v cl="$cl" -v wl="$wl" 'BEGIN {
    printf "%-10s one patient: %5d ms CPU %5d ms wall | 100,000 rows: %5d ms CPU %5d ms wall | ratio %.2fx CPU %.2fx wall\n",
      e, cs, ws, cl, wl, cl / cs, wl / ws }'
}

echo "start-up to the first painted window for patient 1 (6 measurements), median of $runs starts"
report SQLite "$work/small" "$work/large"

if [ -x "$pgbin/initdb" ] && id postgres >/dev/null 2>&1; then
  pgroot=$(mktemp -d /tmp/helvor-bench-pg-XXXXXX); chown postgres "$pgroot"; pgdata=$pgroot/data
  port=$((22000 + $$ % 20000))
  runuser -u postgres -- "$pgbin/initdb" -D "$pgdata" -U dba --auth=trust -E UTF8 --no-sync >/dev/null
  runuser -u postgres -- "$pgbin/pg_ctl" -D "$pgdata" -w -l "$pgroot/log" \
    -o "-p $port -k $pgroot -c listen_addresses=127.0.0.1 -c fsync=off" start >/dev/null
  psql() { runuser -u postgres -- "$pgbin/psql" -h 127.0.0.1 -p "$port" -U dba -d "$1" -qAt -c "$2"; }
  chmod 644 "$work/rows.csv"; cp "$work/rows.csv" "$pgroot/rows.csv"; chown postgres "$pgroot/rows.csv"
  for db in small large; do
    psql postgres "CREATE DATABASE $db" >/dev/null
    psql "$db" "CREATE TABLE Records (Code SERIAL PRIMARY KEY, Pacient INTEGER, Path TEXT, Date TIMESTAMP, Tag TEXT, Size INTEGER, Note TEXT)" >/dev/null
    psql "$db" "CREATE INDEX ON Records (Pacient)" >/dev/null
    psql "$db" "\\copy Records (Pacient, Path, Date, Tag, Size, Note) FROM '$pgroot/rows.csv' CSV" >/dev/null
    [ "$db" = small ] && psql "$db" "DELETE FROM Records WHERE Pacient <> 1" >/dev/null
    psql "$db" "ANALYZE Records" >/dev/null
    cp -r "$work/small" "$work/pg-$db"
    printf '[database]\ndriver=QPSQL\nhost=127.0.0.1\nport=%s\nname=%s\nuser=dba\n' "$port" "$db" > "$work/pg-$db/Helvor.ini"
  done
  report PostgreSQL "$work/pg-small" "$work/pg-large"
  runuser -u postgres -- "$pgbin/pg_ctl" -D "$pgdata" -m immediate -w stop >/dev/null 2>&1 || true
  pgdata=; rm -rf "$pgroot"
else
  echo "PostgreSQL    not measured: no server binaries in $pgbin"
fi
