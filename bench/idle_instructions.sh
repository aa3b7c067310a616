#!/usr/bin/env bash
# Idle cost in instructions: what the program executes while nobody touches it, counted by
# callgrind (independent of the machine's load, unlike the CPU time of bench/idle_cost.sh).
#
# Method
# - Starts the program under callgrind with counting off, on its own Xvfb, the stand-in core
#   with a copy of the demo scenario (as bench/idle_cost.sh: "main" no client, "cm" CLIENTS
#   incoming clients without chat or call so that the connection-manager process comes up,
#   "floor" the bare timer window build/bin/idle_floor_bench).
# - After SETTLE seconds (start-up under callgrind is slow) turns counting on for WINDOW
#   seconds, then dumps. In "cm" only the connection-manager process is counted.
# - Prints the instructions of the window and the top functions (inclusive) into OUT.
#
# Usage: bench/idle_instructions.sh [main|cm|floor] [SETTLE] [WINDOW] [CLIENTS] [OUT]
set -euo pipefail
cd "$(dirname "$0")/.."
mode="${1:-main}"
settle="${2:-60}"
window="${3:-60}"
nclients="${4:-0}"
out="${5:-/tmp/idle-instr-$mode}"
program="${TESSAVON_PROGRAM:-$PWD/build/bin/tessavon-desktop}"
[ "$mode" = "floor" ] && program="$PWD/build/bin/idle_floor_bench"
mkdir -p "$out"
rm -f "$out"/callgrind.out.*

work="$(mktemp -d)"
xvfb_pid=""
app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2> /dev/null || true
  [ -n "$app_pid" ] && wait "$app_pid" 2> /dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2> /dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

python3 - "$PWD/core/data/demo-scenario.json" "$work/scenario.json" "$mode" "$nclients" << 'PY'
import json, sys
src, dst, mode, n = sys.argv[1:]
s = json.load(open(src))
clients = s.setdefault("incoming_clients", {}).get("clients", [])
if mode == "cm":
    # Idle connections: accepted remote sessions with no chat, call, transfer or end of
    # their own (one client: the demo's first, a login request, as bench/idle_cost.sh).
    out = []
    for i in range(max(1, int(n))):
        c = dict(clients[0])
        for key in ("chat", "reply", "voice_call_at_ms", "file_log", "disconnect_at_ms"):
            c.pop(key, None)
        c["arrive_ms"] = 2000 + 500 * i
        if int(n) > 1:
            c.update(id=101 + i, peer_id=str(318204756 + i), name=f"Client {i + 1}", kind="remote", authorized=True)
        out.append(c)
    s["incoming_clients"]["clients"] = out
else:
    s["incoming_clients"]["clients"] = []
json.dump(s, open(dst, "w"))
PY

display=":$((200 + RANDOM % 500))"
Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp > /dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 1 100); do xdpyinfo -display "$display" > /dev/null 2>&1 && break; sleep 0.1; done

mkdir -p "$work/data"
DISPLAY="$display" QT_QPA_PLATFORM=xcb TESSAVON_SCENARIO="$work/scenario.json" TESSAVON_DATA_DIR="$work/data" \
  XDG_RUNTIME_DIR="$work" valgrind --tool=callgrind --trace-children=yes --instr-atstart=no \
  --callgrind-out-file="$out/callgrind.out.%p" "$program" > "$work/out.log" 2>&1 &
app_pid=$!
sleep "$settle"
target="$app_pid"
if [ "$mode" = "cm" ]; then
  target="$(pgrep -f -- '--cm' | while read -r p; do grep -qa "$work" /proc/"$p"/environ 2> /dev/null && echo "$p"; done | head -n1)"
  [ -n "$target" ] || { echo "the connection manager did not start" >&2; cat "$work/out.log" >&2; exit 1; }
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
