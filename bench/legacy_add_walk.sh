#!/usr/bin/env bash
# The window thread's longest turn when an ID is added to the single book of a legacy account
# server holding 10,000 peers (the tab used to match and show the whole book again, several
# times, after the one card).
#
# Method: the set-up of bench/peer_walk.sh (bench/peer_walk_env.sh: a private X server with
# openbox, private folders, the account server, 10,000 remembered peers); the account server
# answers as a legacy one, with a book of LEGACY_PEERS peers (default 10,000) for the user.
# Signed in, on the address-book tab, "Add ID" is chosen from the tag panel's menu and an ID
# typed; the step lasts until the program is at rest. The program is then started again on the
# caches it left (the book and the devices, read at start, once the recent tab's peers show),
# and the group and book tabs are opened. Each program of PROGRAMS (default: the one
# built here) does it in turn, ROUNDS times (default 2), each with a fresh copy of the book.
# The report is that of bench/gui_thread_sampler.py (the longest turn of the event loop when
# perf may trace poll, the longest stretch the thread never slept, CPU, load).
#
# LEGACY_ADD_PROFILE=1 also records the window thread's call stacks during the sign-in and the
# "Add ID" steps (perf, dwarf unwinding) into the work folder (kept with PEER_WALK_KEEP=1), and
# prints each turn over 50 ms with the thread's own samples inside it (bench/turn_profile.py).
#
# WALK_WAITS=1 also records each switch of the window thread off its processor, with its stack,
# and prints what each turn over 50 ms waited for (bench/turn_waits.py).
#
# LEGACY_ADD_PROXY=1 sends every request through a SOCKS5 proxy on loopback.
#
# MENU_X/MENU_Y: where the tag panel's menu button is; ADD_ID_X/ADD_ID_Y: "Add ID" in its menu.
#
# Usage: [PROGRAMS="a/tessavon-desktop b/tessavon-desktop"] [ROUNDS=n] bench/legacy_add_walk.sh
set -euo pipefail
source "$(dirname "$0")/peer_walk_env.sh"
programs=(${PROGRAMS:-$program})
rounds="${ROUNDS:-2}"
menu_x="${MENU_X:-401}"
menu_y="${MENU_Y:-310}"
add_id_x="${ADD_ID_X:-432}"
add_id_y="${ADD_ID_Y:-326}"

start_server
write_scenario

# LEGACY_ADD_PROXY=1: every request to the account server goes through a SOCKS5 proxy on
# loopback (tests/support/socks5_proxy.py), set as the program's proxy by the scenario. The proxy
# ends when this script does (its standard input closes).
if [ -n "${LEGACY_ADD_PROXY:-}" ]; then
  mkfifo "$work/proxy.in"
  python3 "$root/tests/support/socks5_proxy.py" < "$work/proxy.in" > "$work/proxy.log" 2>&1 &
  exec 7> "$work/proxy.in"
  proxy_port=""
  for _ in $(seq 1 200); do
    proxy_port="$(sed -n 's/^listening on \([0-9]*\)$/\1/p' "$work/proxy.log" | head -n1)"
    [ -n "$proxy_port" ] && break
    sleep 0.05
  done
  [ -n "$proxy_port" ] || { echo "the proxy did not start" >&2; exit 1; }
  python3 - "$TESSAVON_SCENARIO" "$proxy_port" << 'PY'
import json, sys
path, port = sys.argv[1:]
s = json.load(open(path))
s.setdefault("fixed_options", {})["socks-proxy"] = f"127.0.0.1:{port}"
json.dump(s, open(path, "w"))
PY
fi

# The server answers as a legacy one, with a book of LEGACY_PEERS peers (the copy each round
# starts from is kept in $work/legacy.json).
python3 - "$port" "${LEGACY_PEERS:-10000}" "$work/legacy.json" << 'PY'
import json, sys, urllib.request
port, count, keep = sys.argv[1], int(sys.argv[2]), sys.argv[3]
data = json.load(urllib.request.urlopen(f"http://127.0.0.1:{port}/_control/data", timeout=60))
peers = [{"id": str(300000000 + i), "hash": "", "username": f"op{i % 500}", "hostname": f"host-{i}",
          "platform": ["Windows", "Linux", "Mac OS"][i % 3], "alias": "", "tags": [f"tag{i % 7}"]} for i in range(count)]
book = {"tags": [f"tag{t}" for t in range(7)], "peers": peers, "tag_colors": "{}"}
data["legacy_server"] = True
data["legacy_books"] = {"demo": json.dumps(book, separators=(",", ":"))}
json.dump(data, open(keep, "w"))
req = urllib.request.Request(f"http://127.0.0.1:{port}/_control/data", data=json.dumps(data).encode(), method="PUT",
                             headers={"Content-Type": "application/json"})
urllib.request.urlopen(req, timeout=300).read()
PY
put_book() {
  python3 - "$port" "$work/legacy.json" << 'PY'
import sys, urllib.request
port, keep = sys.argv[1:]
req = urllib.request.Request(f"http://127.0.0.1:{port}/_control/data", data=open(keep, "rb").read(), method="PUT",
                             headers={"Content-Type": "application/json"})
urllib.request.urlopen(req, timeout=300).read()
PY
}

profile_n=0
# pstep NAME COMMAND...: a step, with the window thread's stacks recorded when asked for.
# With PSTEP_AT_ONCE=1 the step begins without waiting for perf to start (a start, whose work
# does not wait for the user).
pstep() {
  local prof=""
  if [ -n "${LEGACY_ADD_PROFILE:-}" ]; then
    profile_n=$((profile_n + 1))
    perf record -q -k CLOCK_MONOTONIC --call-graph dwarf,32768 -F 499 -t "$app_pid" -o "$work/profile.$run.$profile_n.data" > /dev/null 2>&1 &
    prof=$!
    [ -n "${PSTEP_AT_ONCE:-}" ] || sleep 0.5
  fi
  step "$@"
  if [ -n "$prof" ]; then
    kill -INT "$prof" 2> /dev/null || true
    wait "$prof" 2> /dev/null || true
  fi
}

tab_book() { click 360 252; }
tab_group() { click 400 252; }
tab_recent() { click 240 252; }
sign_in() {
  tab_book
  sleep 1
  click 700 493
  sleep 1
  typed demo
  keys Tab
  typed secret-1
  keys Return
}
add_id() {
  click "$menu_x" "$menu_y"
  sleep 1
  [ -z "${SHOTS:-}" ] || shot "$SHOTS/$run-menu.png"
  click "$add_id_x" "$add_id_y"
  sleep 1
  typed "$1"
  [ -z "${SHOTS:-}" ] || shot "$SHOTS/$run-dialog.png"
  keys Return
}

for r in $(seq 1 "$rounds"); do
  for idx in "${!programs[@]}"; do
    program="${programs[$idx]}"
    run="r$r.p$idx"
    put_book
    rm -rf "$work/data"
    mkdir -p "$work/data"
    start_app "$run"
    step "start -> at rest" true
    pstep "signed in" sign_in
    pstep "tab: address book" tab_book
    [ -z "${SHOTS:-}" ] || shot "$SHOTS/$run-book.png"
    pstep "Add ID" add_id "12345678$r"
    [ -z "${SHOTS:-}" ] || shot "$SHOTS/$run-added.png"
    # Closed on the recent tab: the next start reads the caches once that tab's 10,000 peers
    # are shown, after the window is up and watched.
    tab_recent
    settle
    stop_app
    # Started again on the caches the first start left (the book and the 60,000 devices): both
    # are read at start; the group tab then shows the cached devices, the book tab the book.
    runs=("$run" "$run.cached")
    run="$run.cached"
    start_app "$run"
    PSTEP_AT_ONCE=1 pstep "start with caches -> at rest" true
    pstep "tab: group (cached devices)" tab_group
    pstep "tab: address book (cached book)" tab_book
    stop_app
    for run in "${runs[@]}"; do
      echo
      echo "== $program, round $r, $([ "$run" = "${runs[0]}" ] && echo "first start" || echo "start with caches") (legacy book of ${LEGACY_PEERS:-10000} peers; load at the end of each step)"
      polls=()
      if [ -s "$work/polls.$run.data" ]; then
        perf script -i "$work/polls.$run.data" -F time,event > "$work/polls.$run.txt" 2> /dev/null
        polls=("$work/polls.$run.txt" "$work/clock.$run")
      fi
      python3 "$root/bench/gui_thread_sampler.py" report "$work/samples.$run" "$work/steps.$run" "${polls[@]}"
      if [ -n "${WALK_WAITS:-}" ] && [ -s "$work/waits.$run.data" ] && [ -s "$work/polls.$run.txt" ]; then
        perf script -i "$work/waits.$run.data" -F time,event,trace,ip,sym,dso > "$work/waits.$run.txt" 2> /dev/null
        python3 "$root/bench/turn_waits.py" "$work/polls.$run.txt" "$work/waits.$run.txt" 50
      fi
      if [ -n "${LEGACY_ADD_PROFILE:-}" ] && [ -s "$work/polls.$run.txt" ]; then
        python3 "$root/bench/turn_profile.py" "$work/polls.$run.txt" 50 "$work"/profile."$run".*.data
      fi
    done
  done
done
