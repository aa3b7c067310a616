#!/usr/bin/env bash
# The main window's picture of two builds compared pixel for pixel, in four looks.
#
# Method
# - For each look ("light", "dark", "de": German, "scale2": QT_SCALE_FACTOR=2) a data folder is
#   made with the look's options; the program of the first build (BASE, a folder holding
#   tessavon-desktop) starts in it on its own Xvfb with the demo scenario and no incoming
#   client, is left SETTLE seconds (default 12) to come to rest, and the screen is grabbed four
#   times 230 ms apart (build/bin/window_picture: the X server's own picture); then the same
#   for the second build (NEW, default build/bin) in the same data folder (the same stored ID and
#   one-time password).
# - The ID field has the focus at rest and its caret blinks: each of NEW's pictures is compared
#   with BASE's four, and the closest counts (the same phase of the caret).
# - Prints one line per look: identical, or how many pixels differ and the first of them.
#
# Usage: bench/field_picture_walk.sh BASE [NEW] [SETTLE] [DISPLAY]
set -euo pipefail
cd "$(dirname "$0")/.."
base="${1:?name a folder that holds the first build of tessavon-desktop}"
new="${2:-$PWD/build/bin}"
settle="${3:-12}"
display="${4:-:$((200 + RANDOM % 500))}"
picture="$PWD/build/bin/window_picture"
work="$(mktemp -d)"
xvfb_pid=""
app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2> /dev/null || true
  [ -n "$app_pid" ] && wait "$app_pid" 2> /dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2> /dev/null || true
  [ -n "$xvfb_pid" ] && wait "$xvfb_pid" 2> /dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

python3 - "$PWD/core/data/demo-scenario.json" "$work/scenario.json" << 'PY'
import json, sys
s = json.load(open(sys.argv[1]))
s.setdefault("incoming_clients", {})["clients"] = []
json.dump(s, open(sys.argv[2], "w"))
PY

# shot BUILD_DIR LOOK OUT_PREFIX
shot() {
  local dir="$1" look="$2" out="$3"
  local -a env=()
  [ "$look" = "scale2" ] && env=(QT_SCALE_FACTOR=2)
  Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp > /dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 1 100); do DISPLAY="$display" "$picture" grab "$work/probe.png" > /dev/null 2>&1 && break; sleep 0.1; done
  env DISPLAY="$display" QT_QPA_PLATFORM=xcb TESSAVON_SCENARIO="$work/scenario.json" TESSAVON_DATA_DIR="$work/data-$look" \
    XDG_RUNTIME_DIR="$work" "${env[@]}" "$dir/tessavon-desktop" > "$work/out-$look.log" 2>&1 &
  app_pid=$!
  sleep "$settle"
  DISPLAY="$display" "$picture" grab "$out.png" 4 230
  kill "$app_pid" 2> /dev/null || true
  wait "$app_pid" 2> /dev/null || true
  app_pid=""
  kill "$xvfb_pid" 2> /dev/null || true
  wait "$xvfb_pid" 2> /dev/null || true
  xvfb_pid=""
}

for look in light dark de scale2; do
  mkdir -p "$work/data-$look"
  case "$look" in
    dark) echo '{"theme": "dark"}' > "$work/data-$look/options-local.json" ;;
    de) echo '{"lang": "de", "theme": "light"}' > "$work/data-$look/options-local.json" ;;
    *) echo '{"theme": "light"}' > "$work/data-$look/options-local.json" ;;
  esac
  shot "$base" "$look" "$work/base-$look"
  shot "$new" "$look" "$work/new-$look"
  best=""
  for n in "$work/new-$look".png "$work/new-$look"-[0-9].png; do
    line="$("$picture" compare "$n" "$work/base-$look".png "$work/base-$look"-[0-9].png || true)"
    case "$line" in identical*) best="$line"; break ;; esac
    [ -z "$best" ] && best="$line"
  done
  echo "$look: $(echo "$best" | sed "s|$work/||g")"
  if [ -n "${KEEP_PICTURES:-}" ]; then mkdir -p "$KEEP_PICTURES" && cp "$work"/base-"$look"*.png "$work"/new-"$look"*.png "$KEEP_PICTURES"/; fi
done
