#!/usr/bin/env python3
"""Runs a build's ctest tests with the CPU time (user + system, the test's
process and every child it waited for) of each, several at once, and prints
them slowest first: on a shared machine CPU time says more than wall time.

  tools/ctest-cpu.py BUILD-DIR [-j N] [--out FILE] [ctest selection args...]

The selection args go to `ctest --show-only=json-v1` (-LE heavy, -R regex...).
--out FILE gets a "name cpu-seconds wall-seconds status" line as each test ends.
"""
import argparse
import json
import os
import signal
import subprocess
import sys
import tempfile
import time


def environment(props):
    env = dict(os.environ)
    for entry in props.get("ENVIRONMENT", []):
        key, _, value = entry.partition("=")
        env[key] = value
    for entry in props.get("ENVIRONMENT_MODIFICATION", []):
        key, _, rest = entry.partition("=")
        op, _, value = rest.partition(":")
        if op == "set":
            env[key] = value
        elif op == "unset":
            env.pop(key, None)
        elif op == "string_append":
            env[key] = env.get(key, "") + value
        elif op == "string_prepend":
            env[key] = value + env.get(key, "")
    return env


def start(test):
    props = {p["name"]: p["value"] for p in test.get("properties", [])}
    out = tempfile.TemporaryFile()
    proc = subprocess.Popen(test["command"], cwd=props.get("WORKING_DIRECTORY"), env=environment(props),
                            stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
                            # started in the background, we may have SIGINT ignored: tests send it
                            preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
    # the Popen stays referenced: once dropped, subprocess would reap the child itself
    return proc.pid, (test["name"], out, time.monotonic(), float(props.get("TIMEOUT", 1500)), proc)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("-j", type=int, default=2)
    ap.add_argument("--out")
    args, select = ap.parse_known_args()
    listing = json.loads(subprocess.run(["ctest", "--test-dir", args.build, "--show-only=json-v1", *select],
                                        check=True, capture_output=True).stdout)
    waiting = [t for t in listing["tests"] if "command" in t]  # not built: no command
    running, results = {}, []
    while waiting or running:
        while waiting and len(running) < args.j:
            pid, info = start(waiting.pop(0))
            running[pid] = info
        # wait4's usage covers the test's process and every child it waited for
        pid, status, usage = os.wait4(-1, os.WNOHANG)
        if pid == 0 or pid not in running:
            now = time.monotonic()
            for p, (name, _, began, limit, _) in running.items():
                if now - began > limit:
                    os.kill(p, 9)
            time.sleep(0.1)
            continue
        name, out, began, _, proc = running.pop(pid)
        proc.returncode = os.waitstatus_to_exitcode(status)
        code = os.waitstatus_to_exitcode(status)
        cpu, wall = usage.ru_utime + usage.ru_stime, time.monotonic() - began
        results.append((name, cpu, wall, code))
        print("%-45s %8.1f cpu %8.1f wall %s" % (name, cpu, wall, "ok" if code == 0 else "FAIL %s" % code),
              flush=True)
        if code != 0:
            out.seek(0)
            sys.stdout.write(out.read().decode(errors="replace")[-3000:] + "\n")
        out.close()
        if args.out:
            with open(args.out, "a") as f:
                f.write("%s %.2f %.2f %s\n" % (name, cpu, wall, code))
    results.sort(key=lambda r: -r[1])
    total = sum(r[1] for r in results)
    print("\n%d tests, %.0f s CPU in all; slowest:" % (len(results), total))
    for name, cpu, wall, code in results[:15]:
        print("  %-45s %8.1f cpu %8.1f wall" % (name, cpu, wall))


if __name__ == "__main__":
    main()
