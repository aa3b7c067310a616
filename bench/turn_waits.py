#!/usr/bin/env python3
"""Tells what the window thread waited for inside its long turns.

Usage: turn_waits.py POLLS_TXT SWITCHES_TXT LIMIT_MS

POLLS_TXT is `perf script -F time,event` of the poll entries and exits of the window thread (as
bench/peer_walk_env.sh records them, `-k CLOCK_MONOTONIC`). SWITCHES_TXT is `perf script -F
time,event,trace,ip,sym,dso` of a system-wide recording of the scheduler's switches to and from
that thread with their call stacks (`perf record -a -k CLOCK_MONOTONIC -e sched:sched_switch
--filter 'prev_pid == TID || next_pid == TID' --call-graph dwarf`, as start_app records them
with WALK_WAITS=1).

For every turn (from a return from poll to the next call of it) longer than LIMIT_MS it prints
how the turn's time was spent: running, ready but waiting for a processor (switched out while
runnable: a loaded machine), asleep (a lock, a futex of another thread, a read) and in the disk
(uninterruptible sleep: fsync, a page read), and, for each sleep over 5 ms, the frames it slept
in: a turn blocked for a second names the call that blocked it.
"""
import re
import sys

HEAD = re.compile(r"^\s*([\d.]+):\s+sched:sched_switch:\s+(.*)$")
FIELDS = re.compile(r"(\w+)=(\S+)")


def read_turns(path):
    turns = []
    left = None
    with open(path) as f:
        for line in f:
            parts = line.split()
            if len(parts) < 2 or "sync" in parts[1]:
                continue
            t = float(parts[0].rstrip(":"))
            if "sys_exit_" in parts[1]:
                left = t
            elif "sys_enter_" in parts[1] and left is not None:
                turns.append((left, t))
                left = None
    return turns


def read_switches(path, tid):
    """(time, 'out'|'in', state, frames) in time order."""
    events = []
    cur = None
    with open(path, errors="replace") as f:
        for line in f:
            m = HEAD.match(line)
            if m:
                fields = dict(FIELDS.findall(m.group(2).replace("==>", " ")))
                t = float(m.group(1))
                if fields.get("prev_pid") == tid:
                    cur = [t, "out", fields.get("prev_state", "?"), []]
                    events.append(cur)
                elif fields.get("next_pid") == tid:
                    events.append([t, "in", "", []])
                    cur = None
                else:
                    cur = None
                continue
            if cur is not None and line.strip():
                parts = line.strip().split(None, 1)
                if len(parts) > 1:
                    cur[3].append(re.sub(r"\+0x[0-9a-f]+", "", parts[1]).strip())
    events.sort(key=lambda e: e[0])
    return events


def off_intervals(events):
    """(from, to, state, frames): the thread was off its processor from `from` to `to`."""
    out = []
    pending = None
    for t, kind, state, frames in events:
        if kind == "out":
            pending = (t, state, frames)
        elif pending is not None:
            out.append((pending[0], t, pending[1], pending[2]))
            pending = None
    return out


def wanted(frames):
    """The frames that say why: the kernel's entry of the call, then the program's and Qt's own."""
    picked = []
    syscall = next((f for f in frames if re.search(r"__(x64|se)_sys_\w+|do_syscall|futex_wait|io_schedule|filemap_fault", f)), None)
    if syscall:
        picked.append(syscall.split(" (")[0])
    for f in frames:
        if ("tessavon" in f or "Qt6" in f or "libc" in f) and "(" in f:
            name = f.rsplit(" (", 1)[0]
            if name not in picked:
                picked.append(name)
        if len(picked) >= 12:
            break
    return picked


def main(argv):
    if len(argv) != 4:
        sys.exit(__doc__)
    turns = read_turns(argv[1])
    limit = float(argv[3]) / 1e3
    tid = None
    with open(argv[2], errors="replace") as f:
        for line in f:
            m = HEAD.match(line)
            if m:
                fields = dict(FIELDS.findall(m.group(2).replace("==>", " ")))
                tid = fields.get("prev_pid")
                break
    # The window thread is the one both kinds of events name most: the recording's filter named it.
    counts = {}
    with open(argv[2], errors="replace") as f:
        for line in f:
            m = HEAD.match(line)
            if m:
                fields = dict(FIELDS.findall(m.group(2).replace("==>", " ")))
                for k in ("prev_pid", "next_pid"):
                    counts[fields.get(k)] = counts.get(fields.get(k), 0) + 1
    if counts:
        tid = max(counts, key=counts.get)
    offs = off_intervals(read_switches(argv[2], tid))
    long_turns = [(a, b) for a, b in turns if b - a > limit]
    print(f"{len(long_turns)} turns over {argv[3]} ms (window thread {tid})")
    for a, b in long_turns:
        spent = {"R": 0.0, "S": 0.0, "D": 0.0}
        sleeps = []
        for x, y, state, frames in offs:
            if y <= a or x >= b:
                continue
            d = min(b, y) - max(a, x)
            kind = "R" if state.startswith("R") else "D" if "D" in state else "S"
            spent[kind] += d
            if kind != "R" and d > 0.005:
                sleeps.append((d, state, frames))
        running = (b - a) - sum(spent.values())
        print(f"  turn {1e3 * (b - a):.0f} ms at {a:.3f}: running {1e3 * running:.0f} ms, waiting for a processor "
              f"{1e3 * spent['R']:.0f} ms, asleep {1e3 * spent['S']:.0f} ms, in the disk {1e3 * spent['D']:.0f} ms")
        for d, state, frames in sorted(sleeps, key=lambda s: -s[0])[:5]:
            print(f"    {1e3 * d:.0f} ms {state}: " + " <- ".join(wanted(frames)))


if __name__ == "__main__":
    main(sys.argv)
