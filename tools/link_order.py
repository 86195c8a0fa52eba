#!/usr/bin/env python3
"""Writes cmake/zun-link-order.txt: zun's functions in the order the linker
lays them, from callgrind profiles of scripts run by a Release build, and
the read-only data start-up reads, from a list of names.

    valgrind --tool=callgrind --demangle=no --callgrind-out-file=P.cg build/zun S.zun
    tools/link_order.py P1.cg P2.cg ... [DATA.txt] > cmake/zun-link-order.txt

DATA.txt (any argument not ending in .cg) holds symbol names, one a line,
written out first as they stand: the tables start-up reads (found once with
valgrind's lackey --trace-mem on an empty script; a table much larger than
what is read of it is left out, as it would take room among the rest).

A function run by more of the profiled scripts comes first (start-up's come
first of all), so a script's code lies in the fewest pages. Functions not
named keep their place after these; a name that no longer exists is skipped
by the linker, so a stale list costs pages, never correctness. Profile a
spread of scripts (bench/'s programs and a few tests), not one shape."""
import re
import sys
from collections import defaultdict


def executed(path):
    objects, functions, names, current, program = {}, {}, set(), '', None
    for line in open(path, errors='replace'):
        if line.startswith('cmd:'):
            program = line.split()[1]
            continue
        m = re.match(r'^(c?)ob=\((\d+)\)(?: (.*))?', line)
        if m:
            if m.group(3):
                objects[m.group(2)] = m.group(3)
            if not m.group(1):
                current = objects.get(m.group(2), '')
            continue
        m = re.match(r'^(c?)fn=\((\d+)\)(?: (.*))?', line)
        if m:
            if m.group(3):
                functions[m.group(2)] = m.group(3)
            if not m.group(1) and current == program:
                # callgrind marks recursion levels with 'N
                names.add(re.sub(r"'\d+$", '', functions[m.group(2)]))
    return names


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    count, first = defaultdict(int), {}
    for path in sys.argv[1:]:
        if not path.endswith('.cg'):
            for line in open(path):
                if line.strip():
                    print(line.strip())
    profiles = [p for p in sys.argv[1:] if p.endswith('.cg')]
    for i, path in enumerate(profiles):
        for name in executed(path):
            count[name] += 1
            first.setdefault(name, i)
    for name in sorted(count, key=lambda n: (-count[n], first[n], n)):
        if not name.startswith('0x') and ' ' not in name:
            print(name)


main()
