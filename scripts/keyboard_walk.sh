#!/usr/bin/env bash
# Walks the keyboard through the real program for longer than the test command does: a random
# seed (or the one given) and many steps. The seed is printed; a failure prints the steps and
# leaves the program's log beside the test program.
#   scripts/keyboard_walk.sh [seed] [steps]
set -euo pipefail
cd "$(dirname "$0")/.."
seed="${1:-$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')}"
steps="${2:-1000}"
./scripts/build.sh tessavon_app core_probe keyboard_walk_journey_test >/dev/null
echo "keyboard walk: seed $seed, $steps steps" >&2
cd build
TESSAVON_WALK_SEED="$seed" TESSAVON_WALK_STEPS="$steps" QT_QPA_PLATFORM=offscreen \
  TESSAVON_CORE_LIB="$PWD/bin/libtessavon.so" QT_LOGGING_RULES=tessavon.core.info=false \
  ./bin/keyboard_walk_journey_test -maxwarnings 0 || { echo "keyboard walk failed: seed $seed" >&2; exit 1; }
