#!/usr/bin/env python3
"""Memory in use while a script churns short-lived trees beside a long-lived
one: it must stay within a fixed multiple of what a collection leaves live.
Scripts that only make garbage must peak (the process's own VmHWM) close to
an empty script: the heap grows by what the budget lets it reach, not by a
whole frame of fresh pages.

Reported, not timed. Usage: memory_churn.py ZUN
"""
import re
import subprocess
import sys
import tempfile

SCRIPT = """Zun [title: "churn beside a long-lived tree"]
make-tree: func [d] [either d = 0 [reduce [none none]] [reduce [make-tree d - 1 make-tree d - 1]]]
check: func [t] [either none? t/1 [1] [1 + (check t/1) + check t/2]]
long-lived: make-tree 13
peak: 0
loop 100 [loop 160 [check make-tree 4] peak: max peak stats]
loop 4 [check make-tree 12 peak: max peak stats]
live: recycle
print [live peak check long-lived]
"""

# Live size plus a budget of twice as much (at least a few MB) between
# collections, with room for frame rounding.
LIMIT = 3.5


# Garbage of small blocks, of strings and of blocks grown past their room,
# with some work between allocations as programs have (where allocation is
# all a loop does, collections take a good part of the time and the heap is
# let grow by a whole frame), each beside the same code run a few times (the
# same code pages in).
GARBAGE = [
    ("b: [1 2 3 4 5 6 7 8] loop %d [c: copy b loop 100 [c/1: c/1 + 1]]", 100000),
    ('s: "a string of some length" n: 0 loop %d [t: copy s loop 100 [n: n + 1]]', 100000),
    ("n: 0 loop %d [x: copy [] repeat i 300 [append x i loop 40 [n: n + 1]]]", 2000),
]
# A 2 MB frame more than the short run (with some room for the collections'
# timing) would pass it.
GARBAGE_LIMIT_KB = 1792


def run_script(zun, code):
    with tempfile.NamedTemporaryFile("w", suffix=".zun", delete=False) as f:
        f.write(code)
    run = subprocess.run([zun, f.name], capture_output=True, text=True, timeout=600)
    if run.returncode != 0:
        print(run.stdout, run.stderr)
        return None
    return run.stdout


def peak_kb(zun, code):
    out = run_script(zun, 'Zun []\n%s\nprint find read %%/proc/self/status "VmHWM:"\n' % code)
    return int(re.search(r"VmHWM:\s+(\d+) kB", out).group(1)) if out else None


# A process's peak moves by a few hundred KB from run to run (where the
# collections fall against page faults); the least of a few runs is what the
# script itself needs.
def least_peak_kb(zun, code, runs=3):
    peaks = [peak_kb(zun, code) for _ in range(runs)]
    return None if None in peaks else min(peaks)


def garbage_peaks(zun):
    failed = False
    for code, rounds in GARBAGE:
        short, peak = least_peak_kb(zun, code % 2), least_peak_kb(zun, code % rounds)
        if short is None or peak is None:
            failed = True
            continue
        print("peak %d KB over %d KB: %s" % (peak - short, short, code % rounds))
        if peak - short > GARBAGE_LIMIT_KB:
            print("  past %d KB" % GARBAGE_LIMIT_KB)
            failed = True
    return failed


def main(zun):
    out = run_script(zun, SCRIPT)
    if out is None:
        return 1
    failed = garbage_peaks(zun)
    live, peak, count = (int(x) for x in out.split())
    print("live %d bytes, peak in use %d bytes, ratio %.2f" % (live, peak, peak / live))
    if count != 16383:
        print("the long-lived tree was damaged: %d nodes" % count)
        return 1
    if peak > LIMIT * live:
        print("memory in use grew past %.1f times the live size" % LIMIT)
        return 1
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
