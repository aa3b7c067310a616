#!/usr/bin/env python3
"""Matches the long turns of the window thread's event loop to its own call stacks.

Usage: turn_profile.py POLLS_TXT LIMIT_MS PROFILE.data... [--hz N]

POLLS_TXT is `perf script -F time,event` of the poll entries and exits of the window thread
(recorded with `-k CLOCK_MONOTONIC`, as bench/peer_walk_env.sh does); each PROFILE is a
`perf record -k CLOCK_MONOTONIC --call-graph dwarf -F N -t TID` of the same thread. For every turn
(from a return from poll to the next call of it) longer than LIMIT_MS that a profile covers, it
prints the turn's length, the thread's own samples inside it (samples times the period: the time
it ran, against the time it waited for a processor) and the frames of the program and of Qt
found most often in those samples. A long turn with few samples is a wait for a processor on a
loaded machine or for the disk (the time in fsync and fdatasync, when the poll recording has
them, is printed beside); one with samples over most of its length is the thread's own work.
"""
import collections
import re
import subprocess
import sys


def read_turns(path):
    """The turns (from, to), and the calls of fsync and fdatasync (from, to)."""
    turns = []
    syncs = []
    left = None
    sync_at = None
    with open(path) as f:
        for line in f:
            parts = line.split()
            if len(parts) < 2:
                continue
            t = float(parts[0].rstrip(":"))
            if "sync" in parts[1]:
                if "sys_enter_" in parts[1]:
                    sync_at = t
                elif sync_at is not None:
                    syncs.append((sync_at, t))
                    sync_at = None
            elif "sys_exit_" in parts[1]:
                left = t
            elif "sys_enter_" in parts[1] and left is not None:
                turns.append((left, t))
                left = None
    return turns, syncs


def read_samples(path):
    out = subprocess.run(["perf", "script", "-i", path, "-F", "time,ip,sym,dso"], capture_output=True, text=True).stdout
    samples = []
    cur = None
    for line in out.splitlines():
        if not line.strip():
            if cur:
                samples.append(cur)
            cur = None
        elif re.match(r"\s*[\d.]+:\s*$", line) or not line.startswith((" ", "\t")):
            # A sample's head: its time (perf pads it with spaces on the left).
            m = re.match(r"\s*([\d.]+):", line)
            cur = (float(m.group(1)) if m else 0.0, [])
        elif cur:
            parts = line.strip().split(None, 1)
            if len(parts) > 1:
                cur[1].append(parts[1])
    if cur:
        samples.append(cur)
    return samples


def frame_name(frame):
    name = re.sub(r"\+0x[0-9a-f]+", "", frame)
    return re.sub(r"\s*\([^()]*\)$", "", name).strip()


def main(argv):
    hz = 499
    if "--hz" in argv:
        i = argv.index("--hz")
        hz = int(argv[i + 1])
        del argv[i:i + 2]
    if len(argv) < 4:
        sys.exit(__doc__)
    turns, syncs = read_turns(argv[1])
    limit = float(argv[2]) / 1e3
    for profile in argv[3:]:
        samples = read_samples(profile)
        if not samples:
            continue
        first, last = samples[0][0], samples[-1][0]
        long_turns = [(a, b) for a, b in turns if b - a > limit and a >= first - 1 and b <= last + 1]
        print(f"== {profile}: {len(samples)} samples, {len(long_turns)} turns over {argv[2]} ms")
        for a, b in sorted(long_turns, key=lambda t: t[0] - t[1])[:6]:
            inside = [s for s in samples if a <= s[0] <= b]
            own = len(inside) * 1e3 / hz
            synced = sum(min(b, y) - max(a, x) for x, y in syncs if x < b and y > a)
            print(f"  turn {1e3 * (b - a):.0f} ms at {a:.3f}: {len(inside)} samples, about {own:.0f} ms own CPU, "
                  f"{1e3 * synced:.0f} ms in fsync")
            counts = collections.Counter()
            for _, stack in inside:
                seen = set()
                for frame in stack:
                    if "tessavon" not in frame and "Qt6" not in frame:
                        continue
                    name = frame_name(frame)
                    if name and name not in seen:
                        seen.add(name)
                        counts[name] += 1
            for name, n in counts.most_common(25):
                print(f"    {n:4d} {name[:140]}")


if __name__ == "__main__":
    main(sys.argv)
