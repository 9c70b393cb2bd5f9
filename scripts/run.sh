#!/usr/bin/env bash
# Installs what is missing, builds the program and starts its patient register
# on a fresh demo suite folder: patient 1 with half a year of measurements, and
# the simulated amplifier plugged in (open the patient with Enter). Extra
# arguments go to the program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/install-deps.sh
bash scripts/build.sh

suite=${HELVOR_DEMO_SUITE:-$root/build/demo-suite}
# --force replaces the demo patient of an earlier run.
build/bin/helvor-tool demo "$suite" --force
# Without an amplifier of its own the demo streams from the simulated one
# (helvor-tool amp ... --suite "$suite" unplugs it, moves the electrode, etc.).
driver=()
case " $* " in *" --driver"*) ;; *) driver=(--driver "$root/build/bin/libhelvor-simamp.so") ;; esac
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display found: starting Helvor under a virtual X server (xvfb-run)." >&2
  exec xvfb-run -a -s "-screen 0 1920x1080x24" build/bin/helvor --patients --suite "$suite" "${driver[@]}" "$@"
fi
exec build/bin/helvor --patients --suite "$suite" "${driver[@]}" "$@"
