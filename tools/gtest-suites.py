#!/usr/bin/env python3
"""Writes the ctest file that runs a GoogleTest binary one suite a process
(unit.SUITE), rather than one case a process: a start of the sanitized
binary costs about a second of CPU, and there are a thousand cases.

  gtest-suites.py BINARY OUTPUT-FILE WORKING-DIR [SUITE-REGEX-RUN-BY-CASE
                  [INTERVAL SUITE-REGEX-EVERY-ALLOCATION]]

Suites matching the first regex run one case a process (unit.SUITE.CASE),
for cases that cannot share a process. Given an INTERVAL (a collector stress
build), the suites not matching the second regex collect at every
INTERVAL-th allocation (ZUN_GC_STRESS_INTERVAL), the others at every one.
"""
import os
import re
import subprocess
import sys


def main(binary, output, workdir, alone=None, interval=None, every=None):
    binary = os.path.abspath(binary)
    listing = subprocess.run([binary, "--gtest_list_tests"], capture_output=True, text=True, check=True,
                             cwd=workdir, env=dict(os.environ, ASAN_OPTIONS="detect_leaks=0")).stdout
    tests = []
    suite = None
    for line in listing.splitlines():
        if not line.strip() or line.startswith("Running main()"):
            continue
        name = line.split("#")[0].strip()
        if not line.startswith(" "):
            suite = name
            if not (alone and re.search(alone, suite.rstrip("."))):
                tests.append(("unit." + suite.rstrip("."), suite + "*"))
        elif alone and re.search(alone, suite.rstrip(".")):
            tests.append(("unit." + suite + name, suite + name))

    def quoted(text):
        return "[==[" + text + "]==]"

    with open(output, "w") as f:
        for name, pattern in tests:
            f.write("add_test(%s %s %s)\n" % (quoted(name), quoted(binary), quoted("--gtest_filter=" + pattern)))
            f.write("set_tests_properties(%s PROPERTIES LABELS unit WORKING_DIRECTORY %s)\n"
                    % (quoted(name), quoted(workdir)))
            suite = name.split(".")[1]
            if interval and not re.search(every, suite):
                f.write("set_tests_properties(%s PROPERTIES ENVIRONMENT %s)\n"
                        % (quoted(name), quoted("ZUN_GC_STRESS_INTERVAL=" + interval)))


if __name__ == "__main__":
    main(*sys.argv[1:])
