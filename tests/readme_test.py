#!/usr/bin/env python3
"""Runs the README's examples and checks the results it shows, so the README
stays true.

  readme_test.py ZUN

The README's indented blocks are read in order:
  a block whose first line starts with ">> " is a console session: its ">> "
    lines are fed to the console through a pipe, the other lines are what the
    console must print (blank lines and trailing spaces aside);
  a block whose first line starts with "Zun [" is a script, saved under the
    name the next "$ build/zun NAME" block runs;
  a block whose first line starts with "$ build/zun " is a command line and
    the output it must print.
Each runs in a fresh temporary folder. The build commands (make run, make
test) are run by CI itself; the command-line options by startup_process.py and
gui_console_launch.py.
"""
import os
import shlex
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
README = os.path.join(HERE, "..", "README.md")
TIMEOUT = 300
PROMPT = ">> "


def blocks(text):
    """The README's indented code blocks, their lines without the indent."""
    found, current = [], []
    for line in text.splitlines() + [""]:
        if line.startswith("    "):
            current.append(line[4:])
        elif current:
            found.append(current)
            current = []
    return found


def lines_of(text):
    return [line.rstrip() for line in text.splitlines() if line.strip()]


def run(zun, args, cwd, stdin=None):
    r = subprocess.run([zun, *args], cwd=cwd, input=(stdin or "").encode(), capture_output=True,
                       timeout=TIMEOUT, env=dict(os.environ, PWD=cwd))
    return r.returncode, r.stdout.decode("utf-8", "replace"), r.stderr.decode("utf-8", "replace")


def console(zun, block, tmp):
    typed = [line[len(PROMPT):] for line in block if line.startswith(PROMPT)]
    want = lines_of("\n".join(line for line in block if not line.startswith(PROMPT)))
    _, out, err = run(zun, [], tmp, "\n".join(typed) + "\n")
    # what follows the banner, the prompts taken out
    got = lines_of(out[out.find(PROMPT):].replace(PROMPT, ""))
    if got != want:
        return "console session %r:\n  want %r\n  got  %r\n%s" % (typed, want, got, err)
    return None


def command(zun, block, script, tmp):
    args = shlex.split(block[0][2:])[1:]
    if script is not None:
        name = next(a for a in args if a.endswith(".zun"))
        with open(os.path.join(tmp, name), "w") as f:
            f.write("\n".join(script) + "\n")
    status, out, err = run(zun, args, tmp)
    if lines_of(out) != lines_of("\n".join(block[1:])) or status != 0:
        return "%s:\n  want %r\n  got  %r (exit %d)\n%s" % (block[0], block[1:], lines_of(out), status, err)
    return None


def main(zun):
    zun = os.path.abspath(zun)
    script, failures, ran = None, [], 0
    for block in blocks(open(README, encoding="utf-8").read()):
        with tempfile.TemporaryDirectory() as tmp:
            tmp = os.path.realpath(tmp)
            if block[0].startswith(PROMPT):
                failure = console(zun, block, tmp)
            elif block[0].startswith("Zun ["):
                script = block
                continue
            elif block[0].startswith("$ build/zun "):
                failure = command(zun, block, script, tmp)
                script = None
            else:
                continue
        ran += 1
        if failure:
            failures.append(failure)
    if not ran:
        sys.exit("no example found in " + README)
    if failures:
        sys.exit("\n\n".join(failures))
    print("README: %d examples ok" % ran)


if __name__ == "__main__":
    main(sys.argv[1])
