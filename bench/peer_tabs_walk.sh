#!/usr/bin/env bash
# The peer tabs clicked for the first time, with 100,000 remembered peers, and the other changes
# of such a list: the search field, the sort, a favourite taken off and put back from a card's
# menu, the online answers of the poll.
#
# Method
# - The set-up of bench/peer_walk.sh (bench/peer_walk_env.sh): a private X server with openbox,
#   private folders, the account server (not signed in: the stored peers are what count here).
#   The stand-in core's scenario holds PEER_WALK_PEERS remembered peers (default 100,000), of
#   which PEER_TABS_FAVS are favourites (default 5,000, spread over the list; "all": every one).
# - A first start stores the peers (the stand-in core takes them from the scenario on its first
#   start) and is ended at rest; every measured start begins from a copy of the folder it left.
# - RUNS rounds (default 2). In each, every program named runs the same walk, one after the other
#   in the same minutes: TESSAVON_PROGRAM (default build/bin/tessavon-desktop) and, when given,
#   BASELINE_PROGRAM (another build, e.g. a copy of main's bin folder), the baseline first.
# - The walk, one step per action, each from the action until the program is at rest (see
#   bench/peer_walk_env.sh): the favourites, discovered, address-book and group tabs clicked for
#   the first time, back to recent and to favourites; "10" typed into the search field, then
#   cleared; the sort changed through the sort menu (host name, then user name, then ID); the
#   first favourite's card menu > "Remove from Favorites", then the recent tab's second card >
#   "Add to Favorites"; seven quiet seconds on the favourites tab (the poll's online answers).
# - Prints per start the report of bench/gui_thread_sampler.py: per step the longest turn of the
#   window thread's event loop (from a return from poll to its next call: the longest the window
#   could not take input), the longest stretch the thread never slept with its own CPU in it,
#   the CPU of the thread and of the process, RSS, and the one-minute load.
# - PEER_TABS_PROFILE=1 also samples the window thread's stacks during each step (perf, dwarf
#   unwinding, 499 Hz) and prints each turn over 50 ms with its own samples and hottest frames
#   (bench/turn_profile.py).
#
# Usage: bench/peer_tabs_walk.sh [SHOT_DIR]   (PEER_WALK_DISPLAY a display number; RUNS,
#        PEER_WALK_PEERS, PEER_TABS_FAVS, BASELINE_PROGRAM; run under `taskset -c ...` to keep
#        it on cores of its own)
set -euo pipefail
source "$(dirname "$0")/peer_walk_env.sh"
runs="${RUNS:-2}"
favs="${PEER_TABS_FAVS:-5000}"
shots="${1:-$work/shots}"
mkdir -p "$shots"
programs=()
[ -n "${BASELINE_PROGRAM:-}" ] && programs+=("$BASELINE_PROGRAM")
programs+=("$program")

start_server
PEER_WALK_PEERS="${PEER_WALK_PEERS:-100000}" write_scenario
python3 - "$TESSAVON_SCENARIO" "$favs" << 'PY'
import json, sys
path, favs = sys.argv[1:]
s = json.load(open(path))
ids = [p["id"] for p in s["peers"]["recent"]]
if favs != "all":
    n = max(1, min(len(ids), int(favs)))
    step = len(ids) / n
    ids = [ids[int(i * step)] for i in range(n)]
s["peers"]["favorites"] = ids
json.dump(s, open(path, "w"))
PY

tab() {
  local x
  case "$1" in recent) x=240 ;; favourites) x=280 ;; discovered) x=320 ;; book) x=360 ;; group) x=400 ;; esac
  click "$x" 252
}
search_typed() {
  click 1067 252
  sleep 0.5
  typed "$1"
}
search_cleared() { keys ctrl+a BackSpace; }
# The sort menu (the button right of the layout button) and its entry N (1: ID, 2: host name,
# 3: user name, 4: online first).
sorted_by() {
  click 1163 252
  sleep 0.5
  click 1090 $((298 + 36 * ($1 - 1)))
}
# The menu of the first card of the top row (1) or of the second (2), and its entry at Y: the
# favourite's entry is at 560 on a Windows peer's menu (with "RDP"), at 540 on the others'. The
# first favourite is a Windows peer with 5,000 favourites, a Linux one with all; the second recent
# card a Linux one.
card_menu() {
  local x=$((417 + 226 * ($1 - 1)))
  click "$x" 400
  sleep 0.5
  click $((x + 30)) "$2"
}
quiet() { sleep 7; }

profile_n=0
pstep() {
  local prof=""
  if [ -n "${PEER_TABS_PROFILE:-}" ]; then
    profile_n=$((profile_n + 1))
    perf record -q -k CLOCK_MONOTONIC --call-graph dwarf,32768 -F 499 -t "$app_pid" -o "$work/profile.$run.$profile_n.data" > /dev/null 2>&1 &
    prof=$!
    sleep 0.5
  fi
  step "$@"
  if [ -n "$prof" ]; then
    kill -INT "$prof" 2> /dev/null || true
    wait "$prof" 2> /dev/null || true
  fi
}

walk() {
  pstep "tab: favourites (first)" tab favourites
  shot "$shots/$run-favourites.png"
  pstep "tab: discovered (first)" tab discovered
  pstep "tab: address book (first)" tab book
  pstep "tab: group (first)" tab group
  pstep "tab: recent (return)" tab recent
  pstep "tab: favourites (return)" tab favourites
  pstep "search: 1" search_typed 1
  pstep "search: 0 (10)" typed 0
  shot "$shots/$run-search.png"
  pstep "search cleared" search_cleared
  pstep "sort: host name" sorted_by 2
  pstep "sort: user name" sorted_by 3
  pstep "sort: ID" sorted_by 1
  shot "$shots/$run-sorted.png"
  keys Escape # the sort menu stays open after a choice
  sleep 0.5
  pstep "card menu: remove favourite" card_menu 1 "$([ "$favs" = all ] && echo 540 || echo 560)"
  shot "$shots/$run-removed.png"
  pstep "tab: recent (again)" tab recent
  pstep "card menu: add favourite" card_menu 2 540
  pstep "tab: favourites (again)" tab favourites
  pstep "quiet 7 s (online answers)" quiet
}

report() {
  echo
  echo "== $1: $2 ($(basename "$(dirname "$(dirname "$2")")")/$(basename "$(dirname "$2")")), ${PEER_WALK_PEERS:-100000} peers, $favs favourites"
  local polls=()
  if [ -s "$work/polls.$1.data" ]; then
    perf script -i "$work/polls.$1.data" -F time,event > "$work/polls.$1.txt" 2> /dev/null
    polls=("$work/polls.$1.txt" "$work/clock.$1")
  fi
  python3 "$root/bench/gui_thread_sampler.py" report "$work/samples.$1" "$work/steps.$1" "${polls[@]}"
  if [ -n "${PEER_TABS_PROFILE:-}" ] && [ -s "$work/polls.$1.txt" ]; then
    python3 "$root/bench/turn_profile.py" "$work/polls.$1.txt" 50 "$work"/profile."$1".*.data || true
  fi
}

# The first start stores the peers; each measured start begins from what it left.
rm -rf "$work/data" && mkdir -p "$work/data"
(cd "$work" && exec "$program") > "$work/app.seed.log" 2>&1 &
app_pid=$!
sleep 1
settle
kill "$app_pid" 2> /dev/null || true
wait "$app_pid" 2> /dev/null || true
app_pid=""
cp -a "$work/data" "$work/seeded"

for n in $(seq 1 "$runs"); do
  for k in "${!programs[@]}"; do
    program="${programs[$k]}"
    run="p$k.$n"
    rm -rf "$work/data" && cp -a "$work/seeded" "$work/data"
    start_app "$run"
    step "start -> at rest" true
    walk
    stop_app
    report "$run" "$program"
  done
done
echo "screenshots: $shots"
