#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer + UndefinedBehaviorSanitizer)
# in build/fuzz/ and runs each for SECONDS (default 20), starting from the corpus in
# fuzz/corpus/<target>/. New inputs go to build/fuzz/corpus/<target>/, crashes to
# build/fuzz/artifacts/; copy a crash into fuzz/corpus/<target>/ to keep it as a test.
#   bash scripts/fuzz.sh [SECONDS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
seconds=${1:-20}

CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DHELVOR_CORE_ONLY=ON -DHELVOR_FUZZ=ON -DHELVOR_TESTS=OFF -DHELVOR_BENCH=OFF --log-level=WARNING >/dev/null
targets=$(sed -n 's/^helvor_add_fuzzer(NAME \([a-z_0-9]*\).*/\1/p' fuzz/CMakeLists.txt)
# shellcheck disable=SC2086
cmake --build build/fuzz --parallel 2 --target $targets

mkdir -p build/fuzz/artifacts
for target in $targets; do
  echo "== fuzzing $target for ${seconds}s"
  mkdir -p "build/fuzz/corpus/$target"
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "build/fuzz/bin/$target" -max_total_time="$seconds" -timeout=10 -max_len=65536 -print_final_stats=1 \
      -artifact_prefix="build/fuzz/artifacts/$target-" \
      "build/fuzz/corpus/$target" "fuzz/corpus/$target" 2>&1 | tail -n 12
  test "${PIPESTATUS[0]}" -eq 0
done
