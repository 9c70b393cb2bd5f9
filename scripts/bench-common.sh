# Shared by the start-up benchmarks (sourced): checks that the programs are
# built, makes the work folder and, on exit, ends the one program the script
# started (by its id, kept in $pid) and removes the work folder.
for exe in helvor helvor-tool; do
  [ -x "$bin/$exe" ] || { echo "$bin/$exe is missing: cmake --build build --target helvor helvor-tool" >&2; exit 1; }
done
work=$(mktemp -d)
pid=
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
