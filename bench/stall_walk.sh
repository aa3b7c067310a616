#!/usr/bin/env bash
# The window thread's longest stalls in the three places users met them: the login dialog's
# answer to a wrong password, a refresh of the group tab with 60,000 devices (600 pages), and
# "1000" typed into the ID field with 10,000 remembered peers.
#
# Method: the set-up of bench/peer_walk.sh (bench/peer_walk_env.sh: a private X server with
# openbox, private folders, the account server with 60,000 devices, 10,000 remembered peers).
# Each action is one step, from the action until the program is at rest; the report is that of
# bench/gui_thread_sampler.py (the longest turn of the event loop when perf may trace poll,
# the longest stretch the thread never slept, CPU, RSS, load).
#
# STALL_WALK_PROFILE=1 also records the window thread's call stacks during each step
# (perf, dwarf unwinding) into the kept work folder, one file per step, for `perf report`, and
# prints each turn over 50 ms with the thread's own samples inside it (bench/turn_profile.py): a
# long turn with few samples waited for a processor, one full of samples is the program's work.
#
# WALK_WAITS=1 also records each switch of the window thread off its processor, with its stack,
# and prints what each turn over 50 ms waited for (bench/turn_waits.py): running, waiting for a
# processor, asleep (and in which call) or in the disk.
#
# Usage: bench/stall_walk.sh   (TESSAVON_PROGRAM names another build; PEER_WALK_DISPLAY a display)
set -euo pipefail
source "$(dirname "$0")/peer_walk_env.sh"

start_server
write_scenario

profile_n=0
# pstep NAME COMMAND...: a step, with the window thread's stacks recorded when asked for.
pstep() {
  local prof=""
  if [ -n "${STALL_WALK_PROFILE:-}" ]; then
    profile_n=$((profile_n + 1))
    perf record -q -k CLOCK_MONOTONIC --call-graph dwarf,32768 -F 499 -t "$app_pid" -o "$work/profile.$profile_n.data" > /dev/null 2>&1 &
    prof=$!
    sleep 0.5
    echo "$profile_n $1" >> "$work/profiles"
  fi
  step "$@"
  if [ -n "$prof" ]; then
    kill -INT "$prof" 2> /dev/null || true
    wait "$prof" 2> /dev/null || true
  fi
}

login_dialog() {
  click 360 252 # the address-book tab, whose "Login" opens the dialog
  sleep 1
  click 700 493
  sleep 1
  typed demo
  keys Tab
  typed "$1"
}
wrong_password() { login_dialog wrong-password-1; }
answer() { keys Return; }
retype_password() {
  keys ctrl+a BackSpace
  typed secret-1
}
tab_group() { click 400 252; }
group_refresh() { click 1069 252; }
id_digit() {
  click 400 125
  typed "$1"
}
clear_id() {
  click 400 125
  keys ctrl+a BackSpace Escape
}

run=start1
start_app start1
step "start -> at rest" true
pstep "login dialog, wrong password typed" wrong_password
pstep "login dialog: the wrong password's answer" answer
step "right password typed" retype_password
pstep "login dialog: signed in" answer
pstep "tab: group (60,000 devices)" tab_group
for n in 1 2; do pstep "group refresh ($n)" group_refresh; done
pstep "ID field: 1" id_digit 1
pstep "ID field: 0 (10)" id_digit 0
pstep "ID field: 0 (100)" id_digit 0
pstep "ID field: 0 (1000)" id_digit 0
step "ID field cleared" clear_id
stop_app

echo
echo "== the stall walk (10,000 peers, 60,000 devices; load at the end of each step)"
polls=()
if [ -s "$work/polls.start1.data" ]; then
  perf script -i "$work/polls.start1.data" -F time,event > "$work/polls.start1.txt" 2> /dev/null
  polls=("$work/polls.start1.txt" "$work/clock.start1")
fi
python3 "$root/bench/gui_thread_sampler.py" report "$work/samples.start1" "$work/steps.start1" "${polls[@]}"
if [ -n "${WALK_WAITS:-}" ] && [ -s "$work/waits.start1.data" ] && [ -s "$work/polls.start1.txt" ]; then
  perf script -i "$work/waits.start1.data" -F time,event,trace,ip,sym,dso > "$work/waits.start1.txt" 2> /dev/null
  python3 "$root/bench/turn_waits.py" "$work/polls.start1.txt" "$work/waits.start1.txt" 50
fi
if [ -s "$work/profiles" ]; then
  echo "profiles (kept with PEER_WALK_KEEP=1):"
  sed "s|^|  $work/profile.|" "$work/profiles"
  # The turns over 50 ms that a profile covers, with the thread's own samples inside them.
  if [ -s "$work/polls.start1.txt" ]; then
    python3 "$root/bench/turn_profile.py" "$work/polls.start1.txt" 50 "$work"/profile.*.data
  fi
fi
