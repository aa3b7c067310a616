#!/usr/bin/env bash
# What a start with the account caches costs and shows, against a start without them, on the group
# tab with 60,000 devices.
#
# Method
# - The set-up of bench/peer_walk.sh (bench/peer_walk_env.sh): a private X server with openbox,
#   the account server with 60,000 devices, the stand-in core with 10,000 remembered peers.
# - A first start signs in, opens the group tab, waits until the program is at rest (the pull
#   wrote the caches) and is closed on the group tab; the caches it left are kept aside, and the
#   colour of the first device card at rest is noted.
# - Then RUNS pairs of starts (default 3): one with the caches put back, one without them, in
#   turn, each of every program in PROGRAMS (default: the one built here) one after the other in
#   the same minutes. For each start: whether the first picture of the window shows the group
#   tab's login button (the signed-out state), the time from the start of the process to the
#   first device card on the screen (the window's picture read about every 50 ms), and the
#   process's CPU from its start until it is at rest.
#
# CACHED_START_PROFILE=1 also samples every start with perf (all threads, no call stacks) into
# the kept work folder, one file per start (perf report -i FILE --sort dso,sym);
# CACHED_START_PERF gives perf record other options than "-F 499" (say "-e page-faults -g").
#
# Usage: [PROGRAMS="a/tessavon-desktop b/tessavon-desktop"] [RUNS=n] bench/cached_start_walk.sh
set -euo pipefail
source "$(dirname "$0")/peer_walk_env.sh"
runs="${RUNS:-3}"
programs=(${PROGRAMS:-$program})

start_server
write_scenario

tab() {
  local x
  case "$1" in recent) x=240 ;; book) x=360 ;; group) x=400 ;; esac
  click "$x" 252
}
sign_in() {
  click 700 493
  sleep 1
  typed demo
  keys Tab
  typed secret-1
  keys Return
}
close_window() {
  click 1186 13
  for _ in $(seq 1 200); do kill -0 "$app_pid" 2> /dev/null || break; sleep 0.05; done
}
pixel() { import -window "$1" -crop "1x1+$2+$3" -depth 8 txt:- 2> /dev/null | sed -n '2s/.*(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1,\2,\3/p'; }
card_x="${CARD_X:-470}"
card_y="${CARD_Y:-330}"
# Where the login button of the group tab stands, and its colour (noted signed out).
login_x=700
login_y=493

run=setup
program="${programs[0]}"
start_app setup
settle
tab group
settle
login_colour="$(pixel "$win" "$login_x" "$login_y")"
sign_in
settle
tab group
settle
card_colour="$(pixel "$win" "$card_x" "$card_y")"
shot "$work/setup-group.png"
close_window
stop_app
# Each program keeps the caches it wrote itself (their files' layout may differ between builds):
# every other program starts once without caches, signed in, pulls and writes its own.
for idx in "${!programs[@]}"; do
  if [ "$idx" -gt 0 ]; then
    rm -f "$work/data/cache-ab.json" "$work/data/cache-group.json"
    program="${programs[$idx]}"
    start_app "setup$idx"
    settle
    close_window
    stop_app
  fi
  mkdir -p "$work/caches/$idx"
  cp "$work/data/cache-ab.json" "$work/data/cache-group.json" "$work/caches/$idx/"
done
echo "login button colour $login_colour; first card colour at rest: $card_colour; group cache $(($(stat -c %s "$work/caches/0/cache-group.json") / 1024)) KiB" >&2
[ -z "${SHOTS:-}" ] || cp "$work/setup-group.png" "$SHOTS/setup-group.png"

# one_start NAME PROGRAM: "LOGIN_SHOWN MS_TO_CARD CPU_MS"
one_start() {
  local t0 t1 w="" colour="" first="" c
  t0="$(date +%s%N)"
  (cd "$work" && exec "$2") > "$work/app.$1.log" 2>&1 &
  app_pid=$!
  local prof=""
  if [ -n "${CACHED_START_PROFILE:-}" ]; then
    perf record -q ${CACHED_START_PERF:--F 499} -p "$app_pid" -o "$work/profile.$1.data" > /dev/null 2>&1 &
    prof=$!
  fi
  for _ in $(seq 1 1500); do
    [ -n "$w" ] || w="$(xdotool search --onlyvisible --pid "$app_pid" --name . 2> /dev/null | head -n1 || true)"
    if [ -n "$w" ]; then
      colour="$(pixel "$w" "$card_x" "$card_y")"
      if [ -z "$first" ]; then
        first="$(pixel "$w" "$login_x" "$login_y")"
        [ -z "${SHOTS:-}" ] || import -window "$w" "$SHOTS/$1-first.png" 2> /dev/null || true
      fi
      [ "$colour" = "$card_colour" ] && break
    fi
    sleep 0.02
  done
  t1="$(date +%s%N)"
  settle
  c="$(cpu_ns "$app_pid")"
  if [ -n "$prof" ]; then
    kill -INT "$prof" 2> /dev/null || true
    wait "$prof" 2> /dev/null || true
  fi
  close_window
  stop_app
  local login=no
  [ "$first" = "$login_colour" ] && login=yes
  [ "$colour" = "$card_colour" ] || t1=0
  echo "$login $(((t1 - t0) / 1000000)) $((c / 1000000))"
}

for i in $(seq 1 "$runs"); do
  for idx in "${!programs[@]}"; do
    p="${programs[$idx]}"
    cp "$work/caches/$idx/cache-ab.json" "$work/caches/$idx/cache-group.json" "$work/data/"
    read -r la ta ca <<< "$(one_start "with$i.$idx" "$p")"
    rm -f "$work/data/cache-ab.json" "$work/data/cache-group.json"
    read -r lb tb cb <<< "$(one_start "without$i.$idx" "$p")"
    printf '%s pair %d: with caches: login shown %s, card %5d ms, CPU %5d ms | without: login shown %s, card %5d ms, CPU %5d ms | load %s\n' \
      "$p" "$i" "$la" "$ta" "$ca" "$lb" "$tb" "$cb" "$(cut -d' ' -f1 /proc/loadavg)"
  done
done
