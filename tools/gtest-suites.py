#!/usr/bin/env python3
"""Writes the ctest file that runs a GoogleTest binary one suite a process
(unit.SUITE), rather than one case a process: a start of the sanitized
binary costs about a second of CPU, and there are a thousand cases.

  gtest-suites.py BINARY OUTPUT-FILE WORKING-DIR [SUITE-REGEX-RUN-BY-CASE
                  [SUITE-REGEX-EVERY-ALLOCATION SPARSE-INTERVAL]]

Suites matching the first optional regex run one case a process
(unit.SUITE.CASE), for cases that cannot share a process. In the collector
stress build, suites not matching the second regex collect at every
SPARSE-INTERVAL-th allocation rather than at every one.
"""
import os
import re
import subprocess
import sys


def main(binary, output, workdir, alone=None, every_allocation=None, sparse=None):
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

    def sparse_stress(name):
        suite = name[len("unit."):].split(".")[0]
        return sparse and every_allocation and not re.search(every_allocation, suite)

    with open(output, "w") as f:
        for name, pattern in tests:
            f.write("add_test(%s %s %s)\n" % (quoted(name), quoted(binary), quoted("--gtest_filter=" + pattern)))
            f.write("set_tests_properties(%s PROPERTIES LABELS unit WORKING_DIRECTORY %s)\n"
                    % (quoted(name), quoted(workdir)))
            if sparse_stress(name):
                f.write("set_tests_properties(%s PROPERTIES ENVIRONMENT %s)\n"
                        % (quoted(name), quoted("ZUN_GC_STRESS_INTERVAL=" + sparse)))


if __name__ == "__main__":
    main(*sys.argv[1:])
