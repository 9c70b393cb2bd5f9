#!/usr/bin/env bash
# Configures and builds the program and its tests into build/ (Ninja).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${HELVOR_BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo --log-level=WARNING >/dev/null
cmake --build "$build" --parallel "$(nproc)" "$@"
