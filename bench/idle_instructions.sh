#!/usr/bin/env bash
# Idle cost in instructions: what the program executes while nobody touches it, counted by
# callgrind (independent of the machine's load, unlike the CPU time of bench/idle_cost.sh).
#
# Method
# - Starts the program under callgrind with counting off, on its own Xvfb, the stand-in core
#   with a copy of the demo scenario (as bench/idle_cost.sh: "main" no client, "cm" CLIENTS
#   incoming clients without chat or call so that the connection-manager process comes up,
#   "floor" the bare timer window build/bin/idle_floor_bench, "caret-floor" the same window
#   with a focused, empty line edit whose caret blinks, as the ID field's in the main window,
#   and the turn in which each poll's answers come, "caret-flat-floor" the same with a field
#   without a frame (a blink fills the caret's pixels only),
#   "cm-floor" the same window minimised with the connection manager's wake-ups: its 500 ms
#   poll with the turn in which its answers come, and a one-second timer per client's card, as
#   the manager has them at rest).
# - After SETTLE seconds (start-up under callgrind is slow) turns counting on for WINDOW
#   seconds, then dumps. In "cm" only the connection-manager process is counted.
# - Prints the instructions of the window and the top functions (inclusive) into OUT.
#
# Usage: bench/idle_instructions.sh [main|cm|ft|floor|caret-floor|caret-flat-floor|cm-floor] [SETTLE] [WINDOW] [CLIENTS] [OUT];
# TESSAVON_PROGRAM and TESSAVON_FLOOR_PROGRAM name the programs of another build.
set -euo pipefail
cd "$(dirname "$0")/.."
mode="${1:-main}"
settle="${2:-60}"
window="${3:-60}"
nclients="${4:-0}"
out="${5:-/tmp/idle-instr-$mode}"
program="${TESSAVON_PROGRAM:-$PWD/build/bin/tessavon-desktop}"
[[ "$mode" = *floor ]] && program="${TESSAVON_FLOOR_PROGRAM:-$PWD/build/bin/idle_floor_bench}"
mkdir -p "$out"
rm -f "$out"/callgrind.out.*

source "$(dirname "$0")/idle_env.sh"
# A floor's mode names its argument: caret-floor runs "caret", caret-flat-floor "caret-flat".
[[ "$mode" = *-floor ]] && program_args=("${mode%-floor}")

mkdir -p "$work/data"
DISPLAY="$display" QT_QPA_PLATFORM=xcb TESSAVON_SCENARIO="$work/scenario.json" TESSAVON_DATA_DIR="$work/data" \
  XDG_RUNTIME_DIR="$work" valgrind --tool=callgrind --trace-children=yes --instr-atstart=no \
  --callgrind-out-file="$out/callgrind.out.%p" "$program" "${program_args[@]}" > "$work/out.log" 2>&1 &
app_pid=$!
sleep "$settle"
target="$app_pid"
if [ "$mode" = "cm" ]; then
  # Under callgrind on a loaded machine the connection manager may come up after SETTLE: it is
  # waited for (up to SETTLE more) and, if it was late, given SETTLE to come to rest itself.
  # (pgrep finding nothing must not end the script silently: set -e and pipefail are on.)
  target=""
  waited=0
  while [ -z "$target" ] && [ "$waited" -le "$settle" ]; do
    target="$( (pgrep -f -- '--cm' || true) | while read -r p; do if grep -qa "$work" /proc/"$p"/environ 2> /dev/null; then echo "$p"; fi; done | head -n1)"
    [ -n "$target" ] || { sleep 1; waited=$((waited + 1)); }
  done
  [ -n "$target" ] || { echo "the connection manager did not start" >&2; cat "$work/out.log" >&2; exit 1; }
  [ "$waited" -eq 0 ] || sleep "$settle"
fi
callgrind_control -i on "$target" > /dev/null
sleep "$window"
callgrind_control -d "$target" > /dev/null
callgrind_control -i off "$target" > /dev/null
sleep 2
file="$(ls -t "$out"/callgrind.out."$target"* | head -n1)"
total="$(callgrind_annotate "$file" 2> /dev/null | sed -n 's/^\([0-9,]*\) .*PROGRAM TOTALS.*/\1/p' | tr -d ,)"
echo "$mode: $total instructions in $window s at load $(cut -d' ' -f1-3 /proc/loadavg)"
callgrind_annotate --inclusive=yes "$file" 2> /dev/null | head -80 > "$out/top.txt"
