# Shared set-up of bench/peer_walk.sh (sourced): a private X server with a window manager, a
# private home, runtime and data folder, the account server with its 60,000 devices, and the
# helpers that drive the program with xdotool. Nothing outside $work is read or written.

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
program="${TESSAVON_PROGRAM:-$root/build/bin/tessavon-desktop}"
bin="$(dirname "$program")"
for tool in Xvfb openbox xdotool xprop import python3; do
  command -v "$tool" > /dev/null || { echo "$tool is needed" >&2; exit 1; }
done
for exe in "$program" "$bin/peer_list_bench" "$bin/tessavon-account-server"; do
  [ -x "$exe" ] || { echo "build $exe first" >&2; exit 1; }
done

work="$(mktemp -d)"
chmod 700 "$work"
mkdir -p "$work/home" "$work/run" "$work/data" "$work/server"
chmod 700 "$work/run"
xvfb_pid=""
wm_pid=""
server_pid=""
app_pid=""
sampler_pid=""
perf_pid=""
waits_pid=""
# perf with the poll tracepoints gives the length of each turn of the event loop; without it only
# the sampler's figures are printed.
perf_ok=""
if command -v perf > /dev/null && perf record -q -e syscalls:sys_enter_poll -o /dev/null true > /dev/null 2>&1; then
  perf_ok=1
fi

stop_app() {
  if [ -n "$perf_pid" ]; then
    kill -INT "$perf_pid" 2> /dev/null || true
    wait "$perf_pid" 2> /dev/null || true
    perf_pid=""
  fi
  if [ -n "$waits_pid" ]; then
    kill -INT "$waits_pid" 2> /dev/null || true
    wait "$waits_pid" 2> /dev/null || true
    waits_pid=""
  fi
  if [ -n "$sampler_pid" ]; then
    touch "$work/stop-sampler"
    wait "$sampler_pid" 2> /dev/null || true
    sampler_pid=""
  fi
  if [ -n "$app_pid" ]; then
    kill "$app_pid" 2> /dev/null || true
    if [ -n "${wrapper_pid:-}" ]; then
      wait "$wrapper_pid" 2> /dev/null || true
      wrapper_pid=""
    else
      wait "$app_pid" 2> /dev/null || true
    fi
    app_pid=""
  fi
}

cleanup() {
  stop_app
  [ -n "$server_pid" ] && { kill "$server_pid" 2> /dev/null || true; wait "$server_pid" 2> /dev/null || true; }
  [ -n "$wm_pid" ] && { kill "$wm_pid" 2> /dev/null || true; wait "$wm_pid" 2> /dev/null || true; }
  [ -n "$xvfb_pid" ] && { kill "$xvfb_pid" 2> /dev/null || true; wait "$xvfb_pid" 2> /dev/null || true; }
  [ -n "${PEER_WALK_KEEP:-}" ] && { echo "kept $work" >&2; return; }
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

export HOME="$work/home" XDG_RUNTIME_DIR="$work/run" TESSAVON_DATA_DIR="$work/data"
export XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache" XDG_DATA_HOME="$work/home/.local/share"
unset DBUS_SESSION_BUS_ADDRESS

# The X server picks a free display itself and writes its number to the file; PEER_WALK_DISPLAY
# (a number) asks for that one instead.
if [ -n "${PEER_WALK_DISPLAY:-}" ]; then
  Xvfb ":$PEER_WALK_DISPLAY" -screen 0 1280x800x24 -nolisten tcp > "$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 1 200); do xdpyinfo -display ":$PEER_WALK_DISPLAY" > /dev/null 2>&1 && break; sleep 0.05; done
  echo "$PEER_WALK_DISPLAY" > "$work/display"
else
  Xvfb -displayfd 5 -screen 0 1280x800x24 -nolisten tcp 5> "$work/display" > "$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
fi
for _ in $(seq 1 200); do [ -s "$work/display" ] && break; sleep 0.05; done
[ -s "$work/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"
export QT_QPA_PLATFORM=xcb
openbox --sm-disable > "$work/openbox.log" 2>&1 &
wm_pid=$!
for _ in $(seq 1 200); do xprop -root _NET_SUPPORTING_WM_CHECK 2> /dev/null | grep -q window && break; sleep 0.05; done

# 10,000 remembered peers (every one also a favourite), a few discovered ones, and the address
# of the account server.
start_server() {
  "$bin/tessavon-account-server" --data "$work/server" --user demo --password secret-1 \
    --email demo@example.org --demo > "$work/server.log" 2>&1 &
  server_pid=$!
  port=""
  for _ in $(seq 1 400); do
    port="$(sed -n 's|.*listening on http://127.0.0.1:\([0-9]*\).*|\1|p' "$work/server.log" | head -n1)"
    [ -n "$port" ] && break
    sleep 0.05
  done
  [ -n "$port" ] || { echo "the account server did not start" >&2; cat "$work/server.log" >&2; exit 1; }
  # 60 users, 40 groups, 60,000 devices (the same data as bench/peer_list_bench), beside the
  # demo's address books.
  python3 - "$port" << 'PY'
import json, sys, urllib.request
port = sys.argv[1]
data = json.load(urllib.request.urlopen(f"http://127.0.0.1:{port}/_control/data", timeout=60))
users = data.get("users", {})
for u in range(60):
    users[f"user{u}"] = {"password": "x-secret-1", "status": 1, "email": "u@example.org"}
groups = [{"name": f"Group {g}"} for g in range(40)]
oses = ["windows / 11", "linux / Debian 12", "macos / 14", "android / 14"]
devices = [{"id": str(700000000 + d), "user_name": f"user{d % 60}", "device_group_name": f"Group {d % 40}",
            "note": f"rack {d // 100} shelf {d % 100}",
            "info": {"os": oses[d % 4], "username": f"operator{d % 300}", "device_name": f"workstation-{d % 40}-{d}"}}
           for d in range(60000)]
data.update({"users": users, "device_groups": groups, "devices": devices})
body = json.dumps(data).encode()
req = urllib.request.Request(f"http://127.0.0.1:{port}/_control/data", data=body, method="PUT",
                             headers={"Content-Type": "application/json"})
urllib.request.urlopen(req, timeout=300).read()
PY
}

write_scenario() {
  # PEER_WALK_PEERS: another number of remembered peers than 10,000.
  "$bin/peer_list_bench" --write-scenario "$work" ${PEER_WALK_PEERS:+"$PEER_WALK_PEERS"} > /dev/null
  python3 - "$work/peer-bench-scenario.json" "$port" << 'PY'
import json, sys
path, port = sys.argv[1:]
s = json.load(open(path))
s["api_server"] = f"http://127.0.0.1:{port}"
s["peers"]["lan"] = [{"id": str(555000000 + i), "username": f"lan{i}", "hostname": f"LAN-HOST-{i}",
                      "platform": ["Windows", "Linux"][i % 2], "online": True} for i in range(40)]
json.dump(s, open(path, "w"))
PY
  export TESSAVON_SCENARIO="$work/peer-bench-scenario.json"
}

# The process's CPU in ns: user and system time of /proc/PID/stat, which keeps the time of
# threads that have ended (a sum over the live threads drops when a worker ends).
tick_ns=$((1000000000 / $(getconf CLK_TCK)))
cpu_ns() { awk -v t="$tick_ns" '{sub(/^.*\) /, ""); printf "%.0f\n", ($12 + $13) * t}' "/proc/$1/stat" 2> /dev/null || echo 0; }
rss_kib() { awk '/^VmRSS/ {print $2}' "/proc/$1/status" 2> /dev/null || echo 0; }


start_app() {
  rm -f "$work/stop-sampler"
  # Started in the temporary folder: a core dump (when the limit allows one) lands there.
  # PEER_WALK_HEAPTRACK=PREFIX runs it under heaptrack, which writes PREFIX.<start>.zst.
  wrapper_pid=""
  if [ -n "${PEER_WALK_HEAPTRACK:-}" ]; then
    (cd "$work" && exec heaptrack -o "$PEER_WALK_HEAPTRACK.$1" "$program") > "$work/app.$1.log" 2>&1 &
    wrapper_pid=$!
    app_pid=""
    for _ in $(seq 1 600); do
      app_pid="$(pgrep -P "$wrapper_pid" -f "$program" | head -n1 || true)"
      [ -n "$app_pid" ] && break
      sleep 0.05
    done
    [ -n "$app_pid" ] || { echo "the program did not start under heaptrack" >&2; exit 1; }
  else
    (cd "$work" && exec "$program") > "$work/app.$1.log" 2>&1 &
    app_pid=$!
  fi
  win=""
  for _ in $(seq 1 600); do
    win="$(xdotool search --onlyvisible --pid "$app_pid" --name . 2> /dev/null | head -n1 || true)"
    [ -n "$win" ] && break
    sleep 0.05
  done
  [ -n "$win" ] || { echo "the program showed no window" >&2; exit 1; }
  # A fixed place and size, so that the points clicked below hit the same controls every time.
  xdotool windowmove "$win" 0 0 windowsize "$win" 1200 760
  python3 "$root/bench/gui_thread_sampler.py" sample "$app_pid" "$work/samples.$1" "$work/stop-sampler" &
  sampler_pid=$!
  # Every entry to and exit from poll of the window's thread: the event loop's turns.
  if [ -n "$perf_ok" ]; then
    python3 -c 'import time; print(time.time() - time.monotonic())' > "$work/clock.$1"
    # And every fsync and fdatasync: a long turn that did not run waited either for a
    # processor or for the disk (bench/turn_profile.py tells which).
    perf record -q -k CLOCK_MONOTONIC -e syscalls:sys_enter_poll -e syscalls:sys_exit_poll \
      -e syscalls:sys_enter_ppoll -e syscalls:sys_exit_ppoll -e syscalls:sys_enter_fsync -e syscalls:sys_exit_fsync \
      -e syscalls:sys_enter_fdatasync -e syscalls:sys_exit_fdatasync -t "$app_pid" -o "$work/polls.$1.data" > /dev/null 2>&1 &
    perf_pid=$!
    # WALK_WAITS=1: every switch of the window thread off and back onto a processor, with the
    # stack it left in (bench/turn_waits.py tells what a long turn waited for).
    if [ -n "${WALK_WAITS:-}" ]; then
      perf record -q -a -k CLOCK_MONOTONIC -e sched:sched_switch --filter "prev_pid == $app_pid || next_pid == $app_pid" \
        --call-graph dwarf,16384 -o "$work/waits.$1.data" > /dev/null 2>&1 &
      waits_pid=$!
    fi
  fi
}

# Waits until the program is at rest: its CPU (every thread) at most one clock tick (10 ms) per
# quarter of a second for a whole second, or LIMIT seconds (default 240) have gone.
settle() {
  local limit="${1:-240}" t0 now before after quiet=0
  t0="$(date +%s)"
  before="$(cpu_ns "$app_pid")"
  while :; do
    sleep 0.25
    after="$(cpu_ns "$app_pid")"
    if [ $((after - before)) -le "$tick_ns" ]; then quiet=$((quiet + 1)); else quiet=0; fi
    before="$after"
    [ "$quiet" -ge 4 ] && return 0
    now="$(date +%s)"
    [ $((now - t0)) -ge "$limit" ] && { echo "  (still busy after $limit s)" >&2; return 0; }
  done
}

# step NAME COMMAND...: runs the command (the user's action), waits for rest, and records the
# step's span, CPU, RSS and load for the report.
step() {
  local name="$1" t0 t1 c0 c1 r0 r1 status=0
  shift
  t0="$(date +%s.%N)"
  c0="$(cpu_ns "$app_pid")"
  r0="$(rss_kib "$app_pid")"
  "$@" || true
  settle
  if ! kill -0 "$app_pid" 2> /dev/null; then
    wait "$app_pid" || status=$?
    echo "the program ended during \"$name\" (exit status $status; its output: $work/app.$run.log)" >&2
    app_pid=""
    exit 1
  fi
  t1="$(date +%s.%N)"
  c1="$(cpu_ns "$app_pid")"
  r1="$(rss_kib "$app_pid")"
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$name" "$t0" "$t1" "$c0" "$c1" "$r0" "$r1" \
    "$(cut -d' ' -f1 /proc/loadavg)" >> "$work/steps.$run"
  echo "  $name" >&2
}

click() { xdotool mousemove --window "$win" "$1" "$2" click "${3:-1}"; }
keys() { xdotool key --delay 120 "$@"; }
typed() { xdotool type --delay 150 "$1"; }
shot() { import -window root "$1"; }
