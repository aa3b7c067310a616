#!/usr/bin/env bash
# The peer lists and the account walked in the real program at real sizes, as a user would.
#
# Method
# - A private X server (Xvfb, 1280 x 800 x 24, display chosen by the server) with openbox, and
#   a private HOME, XDG_RUNTIME_DIR (mode 0700) and TESSAVON_DATA_DIR in one temporary folder:
#   nobody's files are read or written. The program (build/bin/tessavon-desktop) runs on the
#   stand-in core with 10,000 remembered peers, all of them favourites (the scenario of
#   `peer_list_bench --write-scenario`), and 40 discovered ones.
# - The project's account server (build/bin/tessavon-account-server, with its demo address
#   books) holds 60 users, 40 groups and 60,000 devices; the scenario points the program at it.
# - The window is put at 0,0 with 1200 x 760, so the points clicked are the same every time.
#   xdotool then walks: digits typed into the ID field (suggestions over the 10,000 peers), the
#   suggestion box scrolled, the peer tabs switched back and forth, a card's menu > Delete (the
#   question, cancelled), sign-in through the login dialog (user name, Tab, password, Enter; the
#   first start only: the login is kept), the address-book tab, the group tab (60,000 devices)
#   refreshed three times, a search in the group panel, the ID field again with the devices in
#   the suggestions. The program is closed with its close button and started again (caches
#   loaded, dark theme: the local option "theme" written while it is closed), and the same walk
#   runs again.
# - Each action is one step. A step lasts from the action until the program is at rest (its
#   CPU, every thread, at most one 10 ms tick per quarter second for a second; at most 240 s).
#   During the whole run bench/gui_thread_sampler.py samples the main (window) thread every
#   5 ms: its state, its count of voluntary switches and its run time; where perf may trace
#   system calls, every call of poll by that thread is recorded too, which gives each turn of
#   its event loop.
#
# Prints, per start, a table of the steps: the longest turn of the event loop (from a return
# from poll to the next call: the longest the window could not take input; needs perf); the
# longest stretch in which the window's thread never slept (runnable throughout; work done in
# slices keeps it awake while it still answers input between the slices, so this is an upper
# bound) with its own CPU in that stretch; the thread's and the process's CPU over the step; the
# step's length; RSS before and after; the longest gap between two samples; the one-minute load.
# Screenshots of the suggestion box, the card menu, the delete question, the address-book tab
# (light, then dark) and the group tab go to SHOT_DIR.
#
# Usage: bench/peer_walk.sh [SHOT_DIR]   (default: a new folder under /tmp, printed at the end)
#        TESSAVON_PROGRAM names another build; PEER_WALK_KEEP=1 keeps the temporary folder.
set -euo pipefail
source "$(dirname "$0")/peer_walk_env.sh"
shots="${1:-$(mktemp -d /tmp/peer-walk-shots.XXXXXX)}"
mkdir -p "$shots"

start_server
write_scenario

id_digit() { click 400 125; typed "$1"; }
scroll_suggestions() { xdotool mousemove --window "$win" 400 260; for _ in $(seq 1 12); do xdotool click 5; sleep 0.05; done; }
clear_id() { click 400 125; keys ctrl+a BackSpace Escape; }
tab() {
  local x
  case "$1" in recent) x=240 ;; favourites) x=280 ;; discovered) x=320 ;; book) x=360 ;; group) x=400 ;; esac
  click "$x" 252
}
# The menu of the first card; "Delete" is its last entry, one entry lower once signed in ("Add to
# address book").
card_menu_delete() { click 417 400; sleep 0.5; shot "$shots/$1-card-menu.png"; click 447 "$2"; }
cancel_dialog() { keys Escape; }
sign_in() {
  click 700 493
  sleep 1 # the dialog opens with the cursor in the user name
  typed demo
  keys Tab
  typed secret-1
  keys Return
}
group_refresh() { click 1069 252; }
group_search() { click 300 300; typed "Group 3"; }
group_search_clear() { click 300 300; keys ctrl+a BackSpace; }
close_window() {
  click 1186 13
  for _ in $(seq 1 200); do kill -0 "$app_pid" 2> /dev/null || break; sleep 0.05; done
}

walk() {
  local start="$1"
  step "ID field: 1" id_digit 1
  step "ID field: 2 (12)" id_digit 2
  step "ID field: 3 (123)" id_digit 3
  step "ID field: BackSpace x2 (1)" keys BackSpace BackSpace
  step "suggestions scrolled" scroll_suggestions
  shot "$shots/$start-suggestions.png"
  step "ID field cleared" clear_id
  for round in 1 2; do
    step "tab: favourites ($round)" tab favourites
    step "tab: discovered ($round)" tab discovered
    step "tab: recent ($round)" tab recent
  done
  local delete_y=583
  [ "$start" = "start2" ] && delete_y=603
  step "card menu > Delete" card_menu_delete "$start" "$delete_y"
  shot "$shots/$start-delete-question.png"
  step "delete question cancelled" cancel_dialog
  step "tab: address book" tab book
  if [ "$start" = "start1" ]; then
    step "sign in (login dialog)" sign_in
  fi
  shot "$shots/$start-address-book.png"
  step "tab: group (60,000 devices)" tab group
  shot "$shots/$start-group.png"
  for n in 1 2 3; do step "group refresh ($n)" group_refresh; done
  step "group panel search 'Group 3'" group_search
  shot "$shots/$start-group-search.png"
  step "group panel search cleared" group_search_clear
  for round in 1 2; do
    step "tab: recent ($round, group loaded)" tab recent
    step "tab: group ($round)" tab group
  done
  step "ID field: 7 (with the devices)" id_digit 7
  step "ID field: 0 (70)" id_digit 0
  step "ID field cleared (2)" clear_id
}

report() {
  echo
  echo "== $1 (10,000 peers, 60,000 devices; load at the end of each step)"
  local polls=()
  if [ -s "$work/polls.$1.data" ]; then
    perf script -i "$work/polls.$1.data" -F time,event > "$work/polls.$1.txt" 2> /dev/null
    polls=("$work/polls.$1.txt" "$work/clock.$1")
  fi
  python3 "$root/bench/gui_thread_sampler.py" report "$work/samples.$1" "$work/steps.$1" "${polls[@]}"
}

run=start1
start_app start1
step "start -> at rest" true
walk start1
close_window
stop_app

# The theme is a local option; written while the program is closed, read at its start.
python3 - "$work/data/options-local.json" << 'PY'
import json, os, sys
path = sys.argv[1]
data = json.load(open(path)) if os.path.exists(path) else {}
data["theme"] = "dark"
json.dump(data, open(path, "w"), indent=4)
PY

run=start2
start_app start2
step "start (caches, dark) -> at rest" true
walk start2
close_window
stop_app

report start1
report start2
echo
echo "screenshots: $shots"
