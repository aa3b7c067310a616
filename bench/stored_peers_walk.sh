#!/usr/bin/env bash
# A start of the real program with many remembered peers, against a start with few, in turn.
#
# Method
# - The set-up of bench/peer_walk.sh (bench/peer_walk_env.sh): a private X server with openbox,
#   a private home and data folder, the account server (not signed in: only the stored peers
#   count here). Two scenarios of the stand-in core: PEER_WALK_PEERS remembered peers (default
#   100,000, every one also a favourite) and BASE_PEERS (default 10).
# - A first start of each scenario stores its peers (the stand-in core takes them from the
#   scenario on its first start) and is ended once at rest; its data folder is kept.
# - RUNS pairs of starts (default 3), the small one first: each from a copy of that folder, from
#   just before the process starts until it is at rest (its CPU, every thread, at most one 10 ms
#   tick per quarter second for a second). The program runs under perf from its first
#   instruction: every entry to and exit from poll of the window's thread gives the turns of its
#   event loop, the start-up before the loop's first poll counting as one turn.
# - Prints per start: the time until at rest, the process's CPU, RSS at rest and at its peak
#   (VmHWM), private memory at rest, the longest turn and when it began (seconds after the start),
#   the one-minute load. Then, per pair, the memory held per peer beyond the small start:
#   (private of the large - private of the small) / (peers - base peers), with the size of one
#   peer's JSON record in the store beside it.
# - STORED_PEERS_PROFILE=1 also samples the window thread's stacks (perf, dwarf unwinding,
#   499 Hz) and prints the functions seen most inside the longest turn of each large start.
#
# Usage: bench/stored_peers_walk.sh   (PEER_WALK_DISPLAY a display number; RUNS, BASE_PEERS)
set -euo pipefail
source "$(dirname "$0")/peer_walk_env.sh"
runs="${RUNS:-3}"
big="${PEER_WALK_PEERS:-100000}"
small="${BASE_PEERS:-10}"

start_server
PEER_WALK_PEERS="$small" write_scenario
mv "$work/peer-bench-scenario.json" "$work/small.json"
PEER_WALK_PEERS="$big" write_scenario
mv "$work/peer-bench-scenario.json" "$work/big.json"

private_kib() { awk '/^Private_(Clean|Dirty)/ {s += $2} END {print s + 0}' "/proc/$1/smaps_rollup" 2> /dev/null || echo 0; }
hwm_kib() { awk '/^VmHWM/ {print $2}' "/proc/$1/status" 2> /dev/null || echo 0; }

# The longest turn of the window thread in a perf script of the poll tracepoints (and, when
# profiled, cpu-clock samples with stacks): its length, its start after t0, and its hottest
# functions.
longest_turn() {
  python3 - "$1" "$2" "$3" << 'PY'
import collections, re, sys
path, tid, t0 = sys.argv[1], sys.argv[2], float(sys.argv[3])
events = []  # (time, kind, stack)
cur = None
for line in open(path, errors="replace"):
    m = re.match(r"\s*(\d+)\s+([\d.]+):\s+(\S+):", line)
    if m:
        cur = None
        if m.group(1) != tid:
            continue
        t, ev = float(m.group(2)), m.group(3)
        if "enter_poll" in ev or "enter_ppoll" in ev:
            events.append((t, "enter", None))
        elif "exit_poll" in ev or "exit_ppoll" in ev:
            events.append((t, "exit", None))
        elif "cpu-clock" in ev:
            cur = []
            events.append((t, "sample", cur))
        continue
    if cur is not None and line.strip():
        parts = line.split()
        if len(parts) >= 2:
            cur.append(re.sub(r"\+0x[0-9a-f]+$", "", parts[1]))
first = next((t for t, k, _ in events if k in ("enter", "exit")), None)
if first is None:
    print("no polls")
    sys.exit()
# The start-up before the first poll counts as a turn (from the first event seen).
start = events[0][0]
best = (first - start, start)
since = None
for t, k, _ in events:
    if k == "exit":
        since = t
    elif k == "enter" and since is not None:
        if t - since > best[0]:
            best = (t - since, since)
        since = None
length, at = best
print(f"{length * 1000:.0f} ms at {at - t0:.1f} s")
stacks = [s for t, k, s in events if k == "sample" and at <= t <= at + length and s]
if stacks:
    own = collections.Counter(s[0] for s in stacks)
    incl = collections.Counter()
    for s in stacks:
        for f in set(s[:40]):
            incl[f] += 1
    print(f"    {len(stacks)} samples; own: " + "; ".join(f"{n} {f[:70]}" for f, n in own.most_common(6)))
    print("    inclusive: " + "; ".join(f"{n} {f[:70]}" for f, n in incl.most_common(25)))
PY
}

run_one() {
  local kind="$1" n="$2" t0 t1 c1 rest_priv rest_rss hwm turn
  export TESSAVON_SCENARIO="$work/$kind.json"
  rm -rf "$work/data" && cp -a "$work/seeded.$kind" "$work/data"
  local events=(-e syscalls:sys_enter_poll -e syscalls:sys_exit_poll -e syscalls:sys_enter_ppoll -e syscalls:sys_exit_ppoll)
  local extra=()
  if [ -n "${STORED_PEERS_PROFILE:-}" ] && [ "$kind" = big ]; then
    extra=(-e cpu-clock -F 499 --call-graph dwarf,16384)
  fi
  t0="$(python3 -c 'import time; print(time.monotonic())')"
  local ts0
  ts0="$(date +%s%N)"
  (cd "$work" && exec perf record -q -k CLOCK_MONOTONIC "${events[@]}" "${extra[@]}" -o "$work/start.$kind.$n.data" -- "$program") \
    > "$work/app.$kind.$n.log" 2>&1 &
  wrapper_pid=$!
  app_pid=""
  for _ in $(seq 1 600); do
    app_pid="$(pgrep -P "$wrapper_pid" -f "$program" | head -n1 || true)"
    [ -n "$app_pid" ] && break
    sleep 0.05
  done
  [ -n "$app_pid" ] || { echo "the program did not start" >&2; exit 1; }
  settle
  t1="$(date +%s%N)"
  c1="$(cpu_ns "$app_pid")"
  rest_rss="$(rss_kib "$app_pid")"
  rest_priv="$(private_kib "$app_pid")"
  hwm="$(hwm_kib "$app_pid")"
  local tid="$app_pid"
  kill "$app_pid" 2> /dev/null || true
  wait "$wrapper_pid" 2> /dev/null || true
  app_pid=""
  wrapper_pid=""
  perf script -i "$work/start.$kind.$n.data" -F tid,time,event,ip,sym > "$work/start.$kind.$n.txt" 2> /dev/null || true
  turn="$(longest_turn "$work/start.$kind.$n.txt" "$tid" "$t0")"
  printf '%-6s %d  at rest %6.1f s  cpu %6.2f s  rss %5d MB  peak %5d MB  private %5d MB  longest turn %s  load %s\n' \
    "$kind" "$n" "$(echo "($t1 - $ts0) / 1000000000" | bc -l)" "$(echo "$c1 / 1000000000" | bc -l)" \
    $((rest_rss / 1024)) $((hwm / 1024)) $((rest_priv / 1024)) "$(head -n1 <<< "$turn")" "$(cut -d' ' -f1 /proc/loadavg)"
  tail -n +2 <<< "$turn"
  echo "$rest_priv" > "$work/private.$kind.$n"
}

json_per_peer="$(python3 - "$work/big.json" "$big" << 'PY'
import json, sys
s = json.load(open(sys.argv[1]))
print(round(len(json.dumps(s["peers"], separators=(",", ":"))) / int(sys.argv[2])))
PY
)"
# The stand-in core stores the scenario's peers on its first start: a start that finds them
# stored is what a user with that many peers sees. Each kind's first start, until at rest, leaves
# the data folder every measured start then begins from.
for kind in small big; do
  export TESSAVON_SCENARIO="$work/$kind.json"
  rm -rf "$work/data" && mkdir -p "$work/data"
  (cd "$work" && exec "$program") > "$work/app.seed.$kind.log" 2>&1 &
  app_pid=$!
  sleep 1
  settle
  kill "$app_pid" 2> /dev/null || true
  wait "$app_pid" 2> /dev/null || true
  app_pid=""
  cp -a "$work/data" "$work/seeded.$kind"
done

echo "== $big remembered peers against $small, $runs pairs (one peer's JSON in the scenario: about $json_per_peer bytes)"
for n in $(seq 1 "$runs"); do
  run_one small "$n"
  run_one big "$n"
  printf '   held per peer beyond the small start: %d bytes\n' \
    $((($(cat "$work/private.big.$n") - $(cat "$work/private.small.$n")) * 1024 / (big - small)))
done
