#!/usr/bin/env bash
# Installs what is missing, builds, and starts the main window on the stand-in core with the
# demo scenario. Extra arguments go to the program (for example --cm or --install).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh
export TESSAVON_SCENARIO="${TESSAVON_SCENARIO:-$PWD/core/data/demo-scenario.json}"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display found: starting under a virtual X server (xvfb-run)." >&2
  exec xvfb-run -a -s "-screen 0 1920x1080x24" ./build/bin/tessavon-desktop "$@"
fi
exec ./build/bin/tessavon-desktop "$@"
