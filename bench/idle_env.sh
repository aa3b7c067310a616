# Shared by bench/idle_cost.sh and bench/idle_instructions.sh (sourced, with `mode` and
# `nclients` set): a work folder removed at exit with the program and the X server started
# from it (`app_pid`, `xvfb_pid`), a copy of the demo scenario for the mode, and a fresh Xvfb
# on `display`. `program_args` holds the program's arguments for the mode: "ft" starts it
# with a file-transfer session to the demo's peer that takes no password, so that the
# file-transfer window comes up (connected, at rest) beside the hidden main window.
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
    # Idle connections: one is the demo's first, a login request; more are accepted remote
    # sessions with no chat, call, transfer or end of their own.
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

# TESSAVON_BENCH_DISPLAY picks the display (say, one of the numbers given to you on a shared
# machine); by default a random one.
program_args=()
[ "$mode" = "ft" ] && program_args=(--file-transfer 222333444)

display="${TESSAVON_BENCH_DISPLAY:-:$((200 + RANDOM % 500))}"
Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp > /dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 1 100); do xdpyinfo -display "$display" > /dev/null 2>&1 && break; sleep 0.1; done
