#!/usr/bin/env python3
"""Samples the window (main) thread of a running program and reports its busy stretches.

"sample PID OUT STOPFILE": every 5 ms appends one line to OUT with the wall clock
(time.time()), the main thread's state (field 3 of /proc/PID/task/PID/stat), its count of
voluntary context switches (each one is a sleep: a wait for an event, a lock, the disk), its run
time in ns (/proc/PID/task/PID/schedstat, the scheduler's own count) and the process's RSS in
KiB. It ends when the process is gone or STOPFILE exists.

"report SAMPLES STEPS [POLLS OFFSET]": STEPS has one line per step, tab-separated: name, start and end (wall
clock), the process's CPU ns at start and end (every thread), RSS KiB at start and end, and the
one-minute load at the end. For every step it prints the longest busy stretch of the main
thread: the longest run of sampling intervals in which the thread was runnable at the start of
the interval and did not sleep once before its end (its count of voluntary switches unchanged),
so it was running or waiting for a processor throughout and handled no new event from the
user. Beside it: the thread's own CPU inside that stretch (on a loaded machine a stretch can be
longer than its CPU), the main thread's and the whole process's CPU over the step, the step's
length, RSS before and after, and the load.

POLLS (optional) is `perf script -F time,event` of the poll entries and exits of the main thread
(the tracepoints syscalls:sys_enter_poll / sys_exit_poll and their ppoll forms, recorded with
the monotonic clock), OFFSET a file with the wall clock minus the monotonic clock. With them the
report adds the longest turn of the event loop in each step: from the thread's return from poll
to its next call of it, the longest time in which it could not take any input. A busy stretch
can hold many short turns (work done in slices keeps the thread awake but answers input between
slices); the turn is what the user waits for.
"""
import os
import sys
import time


def sample(pid, out_path, stop_path):
    stat = f"/proc/{pid}/task/{pid}/stat"
    status = f"/proc/{pid}/task/{pid}/status"
    sched = f"/proc/{pid}/task/{pid}/schedstat"
    statm = f"/proc/{pid}/statm"
    page_kib = os.sysconf("SC_PAGE_SIZE") // 1024
    with open(out_path, "w", buffering=1 << 16) as out:
        n = 0
        next_at = time.time()
        while True:
            try:
                with open(stat) as f:
                    text = f.read()
                state = text[text.rindex(")") + 2]
                with open(status) as f:
                    vol = next(int(line.split()[1]) for line in f if line.startswith("voluntary_ctxt_switches"))
                with open(sched) as f:
                    run_ns = int(f.read().split()[0])
                with open(statm) as f:
                    rss = int(f.read().split()[1]) * page_kib
            except (OSError, ValueError, StopIteration):
                break
            out.write(f"{time.time():.6f} {state} {vol} {run_ns} {rss}\n")
            n += 1
            if n % 200 == 0:
                out.flush()
                if os.path.exists(stop_path):
                    break
            next_at += 0.005
            delay = next_at - time.time()
            if delay > 0:
                time.sleep(delay)
            else:
                next_at = time.time()


def read_turns(polls_path, offset_path):
    """(start, length) of every turn of the event loop, in wall-clock seconds."""
    offset = float(open(offset_path).read())
    turns = []
    left = None
    with open(polls_path) as f:
        for line in f:
            parts = line.split()
            if len(parts) < 2:
                continue
            if "poll" not in parts[1]:
                continue  # other calls recorded beside (fsync)
            t = float(parts[0].rstrip(":")) + offset
            if "sys_exit_" in parts[1]:
                left = t
            elif "sys_enter_" in parts[1] and left is not None:
                turns.append((left, t - left))
                left = None
    return turns


def report(samples_path, steps_path, polls_path=None, offset_path=None):
    turns = read_turns(polls_path, offset_path) if polls_path else None
    samples = []
    with open(samples_path) as f:
        for line in f:
            parts = line.split()
            if len(parts) == 5:
                samples.append((float(parts[0]), parts[1], int(parts[2]), int(parts[3]), int(parts[4])))
    steps = []
    with open(steps_path) as f:
        for line in f:
            parts = line.rstrip("\n").split("\t")
            if len(parts) == 8:
                steps.append((parts[0], float(parts[1]), float(parts[2]), int(parts[3]), int(parts[4]),
                              int(parts[5]), int(parts[6]), parts[7]))
    header = (f"{'step':<34} {'turn ms':>8} {'busy ms':>8} {'(cpu)':>7} {'gui cpu':>8} {'all cpu':>8} {'secs':>6} "
              f"{'rss MiB':>13} {'gap ms':>7} load")
    print(header)
    worst_overall = 0.0
    worst_turn = 0.0
    for name, start, end, cpu0, cpu1, rss0, rss1, load in steps:
        inside = [s for s in samples if start <= s[0] <= end]
        longest = 0.0
        longest_cpu = 0.0
        run = 0.0
        run_cpu = 0.0
        gap = 0.0
        for a, b in zip(inside, inside[1:]):
            gap = max(gap, b[0] - a[0])
            if a[1] == "R" and a[2] == b[2]:
                run += b[0] - a[0]
                run_cpu += (b[3] - a[3]) / 1e6
                if run > longest:
                    longest, longest_cpu = run, run_cpu
            else:
                run = 0.0
                run_cpu = 0.0
        gui_cpu = (inside[-1][3] - inside[0][3]) / 1e6 if len(inside) > 1 else 0.0
        worst_overall = max(worst_overall, longest * 1e3)
        turn = "-"
        if turns is not None:
            inside_turns = [length for at, length in turns if start <= at <= end]
            longest_turn = max(inside_turns, default=0.0) * 1e3
            worst_turn = max(worst_turn, longest_turn)
            turn = f"{longest_turn:.0f}"
        print(f"{name:<34} {turn:>8} {longest * 1e3:8.0f} {longest_cpu:7.0f} {gui_cpu:8.0f} {(cpu1 - cpu0) / 1e6:8.0f} "
              f"{end - start:6.1f} {rss0 / 1024:6.0f}>{rss1 / 1024:<6.0f} {gap * 1e3:7.0f} {load}")
    if turns is not None:
        print(f"longest turn of the event loop over the walk: {worst_turn:.0f} ms")
    print(f"longest busy stretch of the window's thread over the walk: {worst_overall:.0f} ms")
    print("(turn: from a return from poll to the next call, the longest wait for input; "
          "busy: runnable throughout, no sleep; cpu: its own run time in that stretch; gap: the longest "
          "interval between two samples, the resolution of the figure)")


if __name__ == "__main__":
    if len(sys.argv) == 5 and sys.argv[1] == "sample":
        sample(int(sys.argv[2]), sys.argv[3], sys.argv[4])
    elif len(sys.argv) in (4, 6) and sys.argv[1] == "report":
        report(*sys.argv[2:])
    else:
        sys.exit("usage: gui_thread_sampler.py sample PID OUT STOPFILE | report SAMPLES STEPS [POLLS OFFSET]")
