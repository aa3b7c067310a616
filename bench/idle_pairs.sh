#!/usr/bin/env bash
# Idle CPU as a ratio to its floor: PAIRS runs of bench/idle_cost.sh for a mode of the program
# and for its floor, each pair side by side in the same minutes (on two displays of its own), so
# that the machine's load weighs on both alike.
#
# Method
# - Pair i starts `idle_cost.sh MODE` and `idle_cost.sh FLOOR` together and waits for both; the
#   pairs run one after the other.
# - Each pair's ratio is the program's CPU per minute over the floor's (for "cm" the
#   connection-manager process's line, else the main process's). Prints each pair with its
#   load, then the ratios' min / median / max.
#
# Usage: bench/idle_pairs.sh [MODE (main)] [FLOOR (caret-floor)] [PAIRS (5)] [CLIENTS (1)] [SETTLE] [WINDOW];
# e.g. bench/idle_pairs.sh cm cm-floor 5 3. TESSAVON_BENCH_DISPLAYS names the two displays
# ("A B"); TESSAVON_PROGRAM and TESSAVON_FLOOR_PROGRAM pass to idle_cost.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
mode="${1:-main}"
floor="${2:-caret-floor}"
pairs="${3:-5}"
nclients="${4:-1}"
settle="${5:-25}"
window="${6:-60}"
read -r display_a display_b <<< "${TESSAVON_BENCH_DISPLAYS:-:$((200 + RANDOM % 250)) :$((450 + RANDOM % 250))}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

kind="main"
[ "$mode" = "cm" ] && kind="cm"
# The CPU figure of the line of a kind in an output of idle_cost.sh.
cpu_of() { sed -n "s/^$2: cpu \([0-9]*\) ms\/min.*/\1/p" "$1" | head -n1; }

ratios=()
for i in $(seq 1 "$pairs"); do
  TESSAVON_BENCH_DISPLAY="$display_a" bench/idle_cost.sh "$mode" "$settle" "$window" "$nclients" > "$work/a" 2>&1 &
  pid_a=$!
  TESSAVON_BENCH_DISPLAY="$display_b" bench/idle_cost.sh "$floor" "$settle" "$window" "$nclients" > "$work/b" 2>&1 &
  pid_b=$!
  wait "$pid_a" || true
  wait "$pid_b" || true
  a="$(cpu_of "$work/a" "$kind")"
  b="$(cpu_of "$work/b" "$floor")"
  if [ -z "$a" ] || [ -z "$b" ] || [ "$b" -eq 0 ]; then
    echo "pair $i: no figure" >&2
    cat "$work/a" "$work/b" >&2
    exit 1
  fi
  ratio="$(awk -v a="$a" -v b="$b" 'BEGIN {printf "%.2f", a / b}')"
  ratios+=("$ratio")
  echo "pair $i: $mode $a ms/min, $floor $b ms/min, ratio $ratio, at load $(cut -d' ' -f1-3 /proc/loadavg)"
done
printf '%s\n' "${ratios[@]}" | sort -n | awk '{r[NR] = $1} END {printf "ratio min %s / median %s / max %s over %d pairs\n", r[1], (NR % 2 ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2), r[NR], NR}'
