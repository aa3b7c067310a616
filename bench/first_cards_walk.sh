#!/usr/bin/env bash
# How long a start takes to show the first peer cards, with the account caches and without.
#
# Method
# - The set-up of bench/peer_walk.sh (bench/peer_walk_env.sh): a private X server with openbox,
#   the account server with 60,000 devices, the stand-in core with 10,000 remembered peers
#   (PEER_WALK_PEERS another number; PEER_WALK_DISPLAY a fixed display number).
# - A first start signs in, opens the group tab (the pull writes the address-book and group
#   caches), goes back to the recent tab and is closed; the caches it left are kept aside, and
#   the colour of the first card's top at rest is noted.
# - Then RUNS pairs of starts (default 5), signed in and on the recent tab: one with the caches
#   put back in place, one without them (the files removed), in turn. Each start is timed from
#   just before the process starts until the first card's top shows its colour on the screen
#   (the window's picture read with `import` about every 50 ms), then waits until the program is
#   at rest and ends it.
# - Prints each start's time, the medians and their ratio, with the one-minute load.
#
# Usage: bench/first_cards_walk.sh
set -euo pipefail
source "$(dirname "$0")/peer_walk_env.sh"
runs="${RUNS:-5}"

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
# The colour of a point of the window, as "r,g,b".
pixel() { import -window "$1" -crop "1x1+$2+$3" -depth 8 txt:- 2> /dev/null | sed -n '2s/.*(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1,\2,\3/p'; }
card_x=300
card_y=320

run=setup
start_app setup
settle
tab book
settle
sign_in
settle
tab group
settle
tab recent
settle
card_colour="$(pixel "$win" "$card_x" "$card_y")"
close_window
stop_app
mkdir -p "$work/caches"
cp "$work/data/cache-ab.json" "$work/data/cache-group.json" "$work/caches/"
echo "first card colour at rest: $card_colour; group cache $(($(stat -c %s "$work/caches/cache-group.json") / 1024)) KiB"

# one_start NAME: the time in ms from the start of the process to the first card's colour.
one_start() {
  local t0 t1 w="" colour=""
  t0="$(date +%s%N)"
  (cd "$work" && exec "$program") > "$work/app.$1.log" 2>&1 &
  app_pid=$!
  for _ in $(seq 1 1200); do
    [ -n "$w" ] || w="$(xdotool search --onlyvisible --pid "$app_pid" --name . 2> /dev/null | head -n1 || true)"
    if [ -n "$w" ]; then
      colour="$(pixel "$w" "$card_x" "$card_y")"
      [ "$colour" = "$card_colour" ] && break
    fi
    sleep 0.02
  done
  t1="$(date +%s%N)"
  settle
  stop_app
  [ "$colour" = "$card_colour" ] || { echo "no card in $1" >&2; echo -1; return; }
  echo $(((t1 - t0) / 1000000))
}

with=()
without=()
for i in $(seq 1 "$runs"); do
  cp "$work/caches/cache-ab.json" "$work/caches/cache-group.json" "$work/data/"
  a="$(one_start "with$i")"
  rm -f "$work/data/cache-ab.json" "$work/data/cache-group.json"
  b="$(one_start "without$i")"
  with+=("$a")
  without+=("$b")
  printf 'pair %d: with caches %5d ms, without %5d ms, load %s\n' "$i" "$a" "$b" "$(cut -d' ' -f1 /proc/loadavg)"
done
median() { printf '%s\n' "$@" | sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
mw="$(median "${with[@]}")"
mo="$(median "${without[@]}")"
printf 'median: with caches %d ms, without %d ms, ratio %.2f (load %s)\n' "$mw" "$mo" "$(echo "$mw / $mo" | bc -l)" "$(cut -d' ' -f1 /proc/loadavg)"
