#!/usr/bin/env bash
# Walks the keyboard through the real program for longer than the test command does: a random
# seed (or the one given) and many steps. The seed is printed; a failure prints the steps and
# leaves the program's log beside the test program.
#   scripts/keyboard_walk.sh [seed] [steps] [scale]
# A scale of 2 walks the program at QT_SCALE_FACTOR=2 on a 3840x2160 screen.
set -euo pipefail
cd "$(dirname "$0")/.."
seed="${1:-$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')}"
steps="${2:-1000}"
scale="${3:-1}"
case "$scale" in
  1) screen=1600x1000 ;;
  2) screen=3840x2160 ;;
  *) echo "scale: 1 or 2" >&2; exit 2 ;;
esac
./scripts/build.sh tessavon_app core_probe keyboard_walk_journey_test >/dev/null
echo "keyboard walk: seed $seed, $steps steps, scale $scale" >&2
cd build
TESSAVON_WALK_SEED="$seed" TESSAVON_WALK_STEPS="$steps" TESSAVON_WALK_SCALE="$scale" TESSAVON_WALK_SCREEN="$screen" QT_QPA_PLATFORM=offscreen \
  TESSAVON_CORE_LIB="$PWD/bin/libtessavon.so" QT_LOGGING_RULES=tessavon.core.info=false \
  ./bin/keyboard_walk_journey_test -maxwarnings 0 || { echo "keyboard walk failed: seed $seed" >&2; exit 1; }
