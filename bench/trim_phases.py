#!/usr/bin/env python3
"""Tells where each pass of the allocator (malloc_trim) spent its time, heap by heap.

Usage: trim_phases.py PROBE_LOG MADVISE_TXT

PROBE_LOG is the log of bench/allocator_probe.c (its "pass tid T at S wall W ms" lines).
MADVISE_TXT is `perf script -F tid,time,trace` of `perf record -k CLOCK_MONOTONIC -e
syscalls:sys_enter_madvise` of the same process. A pass walks the window thread's heap (the
program break's, the main arena, first) and then every other thread's heap, holding each
heap's lock while it hands that heap's free pages back: the window thread waits only while its
own heap is walked. For each pass: the madvise calls and bytes in the window thread's heap and
when that part ended, and the same for the other heaps.
"""
import re
import sys


def main(log_path, madvise_path):
    calls = []
    for line in open(madvise_path):
        m = re.match(r"\s*(\d+)\s+([\d.]+):\s+start: (0x[0-9a-f]+), len_in: (0x[0-9a-f]+)", line)
        if m:
            calls.append((float(m.group(2)), int(m.group(1)), int(m.group(3), 16), int(m.group(4), 16)))
    passes = []
    for line in open(log_path):
        m = re.match(r"pass tid (\d+) at ([\d.]+) wall ([\d.]+)", line)
        if m:
            passes.append((float(m.group(2)), float(m.group(3)) / 1e3, int(m.group(1))))
    for start, wall, tid in sorted(passes):
        inside = [c for c in calls if start <= c[0] <= start + wall and c[1] == tid]
        # The program break's heap lies below the shared libraries and the other heaps.
        own = [c for c in inside if c[2] < 0x7F0000000000]
        other = [c for c in inside if c[2] >= 0x7F0000000000]
        own_end = max((c[0] for c in own), default=start) - start
        print(f"pass at {start:.3f}, {wall * 1e3:.0f} ms: window thread's heap {len(own)} calls, "
              f"{sum(c[3] for c in own) / 2**20:.1f} MiB, until +{own_end * 1e3:.0f} ms; "
              f"other heaps {len(other)} calls, {sum(c[3] for c in other) / 2**20:.1f} MiB")


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(*sys.argv[1:])
