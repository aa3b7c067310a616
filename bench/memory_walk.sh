#!/usr/bin/env bash
# What the peer lists and the account's devices cost the real program in memory and time.
#
# Method
# - The set-up of bench/peer_walk.sh (bench/peer_walk_env.sh): a private X server with openbox,
#   a private home and data folder, the account server with 60 users, 40 groups and 60,000
#   devices, and the stand-in core with 10,000 remembered peers (PEER_WALK_PEERS another number;
#   PEER_WALK_DISPLAY a fixed display number).
# - First start, without caches: from the start of the process until it is at rest (its CPU,
#   every thread, at most one 10 ms tick per quarter second for a second), then the address-book
#   tab, sign-in through the login dialog, the group tab (the first pull of the devices), three
#   refreshes of the group tab, the close button. Second start, with the caches the first one
#   left and on the group tab where the first one closed: until at rest, the same refreshes, the
#   close button.
# - After each step: RSS and the private memory (Private_Clean + Private_Dirty of
#   /proc/PID/smaps_rollup) of the process, the step's length, the process's CPU over it and the
#   one-minute load. While the second start comes up, a screenshot each half second for the
#   first few seconds shows what the group tab shows (SHOT_DIR).
# - The CPU of the program at rest: over one minute (REST_SECONDS) after the last step of each
#   start.
#
# Usage: bench/memory_walk.sh [SHOT_DIR]
#        PEER_WALK_HEAPTRACK=PREFIX runs the program under heaptrack (PREFIX.start1.zst, ...);
#        REFRESHES=N refreshes the group tab N times per start instead of 3.
set -euo pipefail
source "$(dirname "$0")/peer_walk_env.sh"
shots="${1:-$(mktemp -d /tmp/memory-walk-shots.XXXXXX)}"
mkdir -p "$shots"

start_server
write_scenario

private_kib() { awk '/^Private_(Clean|Dirty)/ {s += $2} END {print s + 0}' "/proc/$1/smaps_rollup" 2> /dev/null || echo 0; }
# The highest RSS of the process so far.
peak_kib() { awk '/^VmHWM/ {print $2}' "/proc/$1/status" 2> /dev/null || echo 0; }
tab() {
  local x
  case "$1" in recent) x=240 ;; favourites) x=280 ;; discovered) x=320 ;; book) x=360 ;; group) x=400 ;; esac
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
group_refresh() { click 1069 252; }
# PEER_WALK_KILL=1 ends the program with SIGTERM instead (under heaptrack: what is still
# allocated then is what the program held at rest).
close_window() {
  [ -n "${PEER_WALK_KILL:-}" ] && return 0
  click 1186 13
  for _ in $(seq 1 200); do kill -0 "$app_pid" 2> /dev/null || break; sleep 0.05; done
}

# measure NAME COMMAND...: the step, then its figures on one line.
measure() {
  local name="$1" t0 t1 c0 c1
  shift
  t0="$(date +%s%N)"
  c0="$(cpu_ns "$app_pid")"
  "$@" || true
  settle
  t1="$(date +%s%N)"
  c1="$(cpu_ns "$app_pid")"
  printf '%-34s %7.1f s  cpu %7.1f s  rss %6d MB  private %6d MB  peak %6d MB  load %s\n' "$name" \
    "$(echo "($t1 - $t0) / 1000000000" | bc -l)" "$(echo "($c1 - $c0) / 1000000000" | bc -l)" \
    $(($(rss_kib "$app_pid") / 1024)) $(($(private_kib "$app_pid") / 1024)) $(($(peak_kib "$app_pid") / 1024)) "$(cut -d' ' -f1 /proc/loadavg)"
}

at_rest_cpu() {
  local c0 c1 seconds="${REST_SECONDS:-60}"
  [ "$seconds" -gt 0 ] || return 0
  c0="$(cpu_ns "$app_pid")"
  sleep "$seconds"
  c1="$(cpu_ns "$app_pid")"
  printf '%-34s cpu %d ms over %d s  rss %6d MB  peak %6d MB  load %s\n' "at rest" $(((c1 - c0) / 1000000)) "$seconds" \
    $(($(rss_kib "$app_pid") / 1024)) $(($(peak_kib "$app_pid") / 1024)) "$(cut -d' ' -f1 /proc/loadavg)"
}

# Screenshots while a start comes up: what a user sees in its first seconds.
watch_start() {
  local prefix="$1" i
  for i in $(seq 1 "${2:-12}"); do
    sleep 0.5
    import -window root "$shots/$prefix-$(printf '%02d' "$i").png" 2> /dev/null || true
  done
}

run_start() {
  local name="$1" t0
  t0="$(date +%s%N)"
  start_app "$name"
  if [ "$name" = start2 ]; then watch_start start2 "${WATCH_SHOTS:-12}"; fi
  settle
  printf '%-34s %7.1f s  cpu %7.1f s  rss %6d MB  private %6d MB  peak %6d MB  load %s\n' "start -> at rest" \
    "$(echo "($(date +%s%N) - $t0) / 1000000000" | bc -l)" "$(echo "$(cpu_ns "$app_pid") / 1000000000" | bc -l)" \
    $(($(rss_kib "$app_pid") / 1024)) $(($(private_kib "$app_pid") / 1024)) $(($(peak_kib "$app_pid") / 1024)) "$(cut -d' ' -f1 /proc/loadavg)"
}

echo "== start 1 (no caches; ${PEER_WALK_PEERS:-10000} peers, 60,000 devices)"
run=start1
run_start start1
measure "tab: address book" tab book
measure "sign in" sign_in
measure "tab: group (first pull)" tab group
shot "$shots/start1-group.png"
for n in $(seq 1 "${REFRESHES:-3}"); do measure "group refresh ($n)" group_refresh; done
at_rest_cpu
close_window
stop_app

echo "== start 2 (caches, on the group tab)"
run=start2
run_start start2
shot "$shots/start2-group.png"
for n in $(seq 1 "${REFRESHES:-3}"); do measure "group refresh ($n)" group_refresh; done
at_rest_cpu
close_window
stop_app
echo "screenshots: $shots"
