#!/usr/bin/env bash
# Idle cost: what the program spends while nobody touches it.
#
# Method
# - Starts the real program (build/bin/tessavon-desktop) under its own Xvfb, on the stand-in
#   core with a copy of the demo scenario and a fresh data folder of its own. "main": no
#   incoming client, the main window alone. "cm": one incoming client (no chat, no voice
#   call), so the connection-manager process comes up beside the main window with one tab.
#   "ft": the program started with a file-transfer session to a demo peer (bench/idle_env.sh),
#   so that the file-transfer window is up and connected.
# - Waits SETTLE seconds (default 25) for start-up and the scripted arrival to be over, then
#   for WINDOW seconds (default 60) counts per process: CPU (the scheduler's run time of
#   /proc/PID/task/*/schedstat, every thread), wake-ups of the window's (main) thread (its
#   voluntary context switches: each is a sleep that something ended) and the calls the stand-in core received (its own count
#   of calls by operation, TESSAVON_TEST_COUNT_CALLS, cleared and read through gdb at both
#   ends; a count, not the full record of calls, so that the measurement costs next to nothing).
#   The exports are called through explicit function types: the optimised build keeps line
#   tables only, so gdb does not know their types by itself.
# - Prints one line per process: CPU ms per minute, wake-ups per second, core calls per
#   second, and the busiest operations. The machine's load average is printed beside them.
#
# - "floor": the same measurement of build/bin/idle_floor_bench, a bare window whose event loop
#   wakes on the same timers as the program at rest and does nothing else (no core, no calls):
#   the part of the program's figure that is the machine's cost of waking up at all.
#   "caret-floor": the same window with a focused, empty line edit of the ID field's size and
#   font whose caret blinks, and the turn in which each poll's answers come: the floor of the
#   main window at rest; "caret-flat-floor" the same with a field without a frame (a blink
#   fills the caret's pixels only). "cm-floor": the floor of the connection manager with
#   CLIENTS clients (bench/idle_floor_bench.cpp says what each floor holds).
#
# Usage: bench/idle_cost.sh [main|cm|ft|floor|caret-floor|caret-flat-floor|cm-floor] [SETTLE] [WINDOW] [CLIENTS (cm: 1)];
# TESSAVON_PROGRAM and TESSAVON_FLOOR_PROGRAM name the programs of another build.
set -euo pipefail
cd "$(dirname "$0")/.."
mode="${1:-main}"
settle="${2:-25}"
window="${3:-60}"
nclients="${4:-1}"
program="${TESSAVON_PROGRAM:-$PWD/build/bin/tessavon-desktop}"
floor=false
[[ "$mode" = *floor ]] && floor=true
$floor && program="${TESSAVON_FLOOR_PROGRAM:-$PWD/build/bin/idle_floor_bench}"
[ -x "$program" ] || { echo "build the program first (build/bin/tessavon-desktop)" >&2; exit 1; }
command -v gdb > /dev/null || { echo "gdb is needed to read the core's call record" >&2; exit 1; }

source "$(dirname "$0")/idle_env.sh"
# A floor's mode names its argument: caret-floor runs "caret", caret-flat-floor "caret-flat".
[[ "$mode" = *-floor ]] && program_args=("${mode%-floor}")

mkdir -p "$work/data" "$work/home"
DISPLAY="$display" QT_QPA_PLATFORM=xcb TESSAVON_SCENARIO="$work/scenario.json" TESSAVON_DATA_DIR="$work/data" \
  TESSAVON_TEST_COUNT_CALLS=1 XDG_RUNTIME_DIR="$work" "$program" "${program_args[@]}" > "$work/out.log" 2>&1 &
app_pid=$!
sleep "$settle"

pids="$app_pid"
if [ "$mode" = "cm" ]; then
  cm_pid="$(pgrep -P "$app_pid" -f -- '--cm' | head -n1 || true)"
  [ -n "$cm_pid" ] || { echo "the connection manager did not start" >&2; exit 1; }
  pids="$app_pid $cm_pid"
fi

# CPU time in nanoseconds, every thread: the scheduler's own count (utime and stime come in
# 10 ms ticks, too coarse for a process that uses a few ms a second).
cpu_ns() { cat /proc/"$1"/task/*/schedstat 2> /dev/null | awk '{n += $1} END {printf "%.0f\n", n}'; }
wakeups() { awk '/^voluntary_ctxt_switches/ {print $2}' "/proc/$1/status"; }

# The calls into the program are made where its window's thread is about to wait for events
# (the entry of poll): stopped at a random point it may hold the allocator's lock, and a call
# that allocates would then never return.
at_rest=(-ex 'break poll thread 1' -ex 'continue' -ex 'delete')
declare -A cpu0 wake0
declare -A cpu1 wake1 cleared dumped
for p in $pids; do
  $floor || gdb -p "$p" -batch -nx "${at_rest[@]}" -ex 'call ((void (*)(void))tessavon_test_clear_calls)()' > /dev/null 2>&1 || true
  cleared[$p]="$(date +%s.%N)"
done
for p in $pids; do cpu0[$p]="$(cpu_ns "$p")"; wake0[$p]="$(wakeups "$p")"; done
start="$(date +%s.%N)"
sleep "$window"
end="$(date +%s.%N)"
for p in $pids; do cpu1[$p]="$(cpu_ns "$p")"; wake1[$p]="$(wakeups "$p")"; done
# The calls are counted from their clear to their read, each process over its own span.
for p in $pids; do
  dumped[$p]="$(date +%s.%N)"
  $floor && { echo '{}' > "$work/calls.$p.json"; continue; }
  gdb -p "$p" -batch -nx "${at_rest[@]}" -ex 'printf "CALLS%s\n", ((char *(*)(void))tessavon_test_call_counts)()' 2> /dev/null | sed -n 's/^CALLS//p' > "$work/calls.$p.json" || true
done
load="$(cut -d' ' -f1-3 /proc/loadavg)"
for p in $pids; do
  kind=main
  [ "$p" != "$app_pid" ] && kind=cm
  $floor && kind="$mode"
  python3 - "$kind" "$start" "$end" "${cpu0[$p]}" "${cpu1[$p]}" "${wake0[$p]}" "${wake1[$p]}" "$work/calls.$p.json" "$load" \
    "${cleared[$p]}" "${dumped[$p]}" << 'PY'
import json, sys, collections
kind, start, end, c0, c1, w0, w1, path, load, cleared, dumped = sys.argv[1:]
secs = float(end) - float(start)
call_secs = float(dumped) - float(cleared)
cpu_ms = (int(c1) - int(c0)) / 1e6
try:
    counts = json.load(open(path))
except Exception:
    counts = {}
ops = collections.Counter(counts)
calls = sum(ops.values())
top = ", ".join(f"{op} {n / call_secs:.2f}" for op, n in ops.most_common(8))
print(f"{kind}: cpu {cpu_ms * 60 / secs:.0f} ms/min, wake-ups {(int(w1) - int(w0)) / secs:.1f}/s, "
      f"core calls {calls / call_secs:.2f}/s over {secs:.0f} s at load {load}")
print(f"  busiest: {top}")
PY
done
