#!/usr/bin/env python3
"""What the process as a whole shows: the command line in the system object,
the exit status of quit-return, and the report and status of machine faults.

Usage: startup_process.py ZUN
"""
import os
import re
import resource
import signal
import subprocess
import sys
import tempfile

REPORT = re.compile(r"\*\*\* Runtime Error (\d+): (.*)\n\*\*\* at: ([0-9A-F]{16})h\n")

# Fault name, runtime error number (the exit status), message.
FAULTS = [
    ("segv", 1, "access violation"),
    ("fpe", 13, "integer divide by zero"),
    ("ill", 23, "illegal operand"),
    ("bus", 34, "Bus error"),
    ("stack", 19, "stack error or overflow"),
]


def run(zun, script_text, args=(), env=None, memory=None):
    with tempfile.NamedTemporaryFile("w", suffix=".zun", delete=False) as f:
        f.write(script_text)
        path = f.name

    def limit():
        if memory:
            resource.setrlimit(resource.RLIMIT_AS, (memory, memory))
    try:
        return subprocess.run([zun, path, *args], capture_output=True, timeout=120,
                              stdin=subprocess.DEVNULL, env=env, preexec_fn=limit), path
    finally:
        os.unlink(path)


def main(zun):
    errors = []

    # The script's own arguments, as a block and as one line; the program
    # and the script in their own fields.
    script = ("Zun []\n"
              "print mold system/options/args\n"
              "print mold system/script/args\n"
              "print mold system/options/boot\n"
              "print mold system/options/script\n")
    done, path = run(zun, script, ["a", "b c", "--x"])
    want = ['["a" "b c" "--x"]', '{a "b c" --x}', '"%s"' % zun, "%%%s" % path]
    got = done.stdout.decode().splitlines()
    if got != want or done.returncode != 0:
        errors.append("command line: want %r, got %r (status %d, %s)"
                      % (want, got, done.returncode, done.stderr.decode()))

    done, _ = run(zun, "Zun []\nprint 1\nquit-return 3\nprint 2\n")
    if done.returncode != 3 or done.stdout.decode().split() != ["1"]:
        errors.append("quit-return 3: status %d, output %r" % (done.returncode, done.stdout))

    # --help and --version answer and end, without the console
    for args, start in [(["--help"], "Usage: zun [options]"), (["-h"], "Usage: zun [options]"),
                        (["--version"], "Zun for Linux "), (["-v"], "Zun for Linux ")]:
        done = subprocess.run([zun, *args], capture_output=True, timeout=60,
                              stdin=subprocess.DEVNULL)
        out = done.stdout.decode()
        if not out.startswith(start) or ">>" in out or done.returncode != 0 or done.stderr:
            errors.append("%s: %r %d %r" % (args, out, done.returncode, done.stderr))

    # Output that cannot be written fails the program, whatever its status.
    if os.path.exists("/dev/full"):
        for text in ['print "hello"', 'print "hello" quit/return 3', 'quit']:
            with tempfile.NamedTemporaryFile("w", suffix=".zun", delete=False) as f:
                f.write("Zun []\n" + text + "\n")
            with open("/dev/full", "w") as full:
                done = subprocess.run([zun, f.name], stdout=full, stderr=subprocess.PIPE,
                                      stdin=subprocess.DEVNULL, timeout=60)
            os.unlink(f.name)
            want = 0 if text == "quit" else 1
            err = done.stderr.decode()
            if done.returncode != want or (want and "cannot write the standard output" not in err):
                errors.append("%r to a full device: status %d, %r" % (text, done.returncode, err))

    # With SIGPIPE ignored, the first write to a closed output stops the
    # script there: what follows it never runs.
    with tempfile.TemporaryDirectory() as tmp:
        marker = os.path.join(tmp, "reached")
        for name, text in [("print", 'print 1'), ("prin", 'prin "x"'),
                           ("write-stdout", 'write-stdout "x"')]:
            with open(os.path.join(tmp, "s.zun"), "w") as f:
                f.write("Zun []\n%s\nwrite to-file \"%s\" {x}\n" % (text, marker))
            r, w = os.pipe()
            os.close(r)
            done = subprocess.run([zun, os.path.join(tmp, "s.zun")], stdout=w,
                                  stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, timeout=60,
                                  preexec_fn=lambda: signal.signal(signal.SIGPIPE, signal.SIG_IGN))
            os.close(w)
            err = done.stderr.decode()
            if done.returncode != 1 or os.path.exists(marker) or "Broken pipe" not in err:
                errors.append("%s to a closed pipe: status %d, ran on %s, %r"
                              % (name, done.returncode, os.path.exists(marker), err))

    # A process's output larger than the memory allows is an error of the
    # call, not the end of the program (the sanitizer's shadow memory does
    # not fit under such a limit).
    if b"__asan_init" not in open(zun, "rb").read():
        script = ("Zun []\n"
                  "foreach out [#{} {}] [\n"
                  "    e: try [call/wait/output {head -c 1500000000 /dev/zero} out]\n"
                  "    print [e/type e/id]\n"
                  "]\n"
                  "print length? out\n")
        done, _ = run(zun, script, memory=2 << 30)
        got = done.stdout.decode().splitlines()
        if got != ["internal no-memory"] * 2 + ["0"] or done.returncode != 0:
            errors.append("output past the memory: %r, status %d, %r"
                          % (got, done.returncode, done.stderr.decode()[-500:]))

    # A stack overflow's report fits a screen: a run of calls of one function
    # shows once, with its count.
    for script, stack in [
            ("f: func [n] [1 + f n + 1]\ng: func [] [f 1]\ng\n", r"g f \(x \d{4,}\)"),
            ("ack: func [m n] [case [m = 0 [n + 1] n = 0 [ack m - 1 1] true [ack m - 1 ack m n - 1]]]\n"
             "ack 3 8\n", r"ack \(x \d{4,}\)")]:
        done, _ = run(zun, "Zun []\n" + script)
        err = done.stderr.decode()
        if done.returncode != 1 or "*** Internal Error: stack overflow\n" not in err \
                or not re.search(r"^\*\*\* Stack: %s ?$" % stack, err, re.M) or len(err) > 1000:
            errors.append("stack overflow report: status %d, %d bytes: %r"
                          % (done.returncode, len(err), err[:1000]))

    for fault, number, message in FAULTS:
        env = dict(os.environ, ZUN_TEST_FAULT=fault)
        done, _ = run(zun, "Zun []\nprint 1\n", env=env)
        err = done.stderr.decode()
        m = REPORT.search(err)
        if done.returncode != number or not m or m.group(1) != str(number) \
                or m.group(2) != message or done.stdout:
            errors.append("%s: status %d, stderr %r, stdout %r"
                          % (fault, done.returncode, err, done.stdout))

    for e in errors:
        print(e)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
