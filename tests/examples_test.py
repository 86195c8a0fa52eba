#!/usr/bin/env python3
"""Runs one of the README's example programs (examples/NAME.zun) as a user
would, from a folder of their own, and checks what it prints and writes.

  examples_test.py ZUN NAME

count_words  against python3's str.split on the same text
json_field   against the loopback server of tests/http_server.py
shapes       the PNG's pixels, decoded by ImageMagick
compress_file  the .gz it writes, decoded by the gzip tool
window       on the in-memory display: a driver types a name into the field
             and clicks the button, as a user would
"""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLES = os.path.join(HERE, "..", "examples")
TIMEOUT = 300


def run(zun, args, cwd, env=None):
    """The output lines of zun ARGS started in cwd (a shell's PWD with it)."""
    env = dict(env or os.environ, PWD=cwd)
    r = subprocess.run([zun, *args], cwd=cwd, env=env, capture_output=True, timeout=TIMEOUT,
                       stdin=subprocess.DEVNULL)
    if r.returncode != 0:
        sys.exit("zun %s: exit %d\n%s" % (" ".join(args), r.returncode, r.stderr.decode(errors="replace")))
    return r.stdout.decode("utf-8", "replace").splitlines()


def example(name):
    path = os.path.abspath(os.path.join(EXAMPLES, name + ".zun"))
    if not os.path.isfile(path):
        sys.exit("missing example: " + path)
    return path


def expect(got, want, what):
    if got != want:
        sys.exit("%s: got %r, want %r" % (what, got, want))


def count_words(zun, tmp):
    text = "The  quick brown\tfox\r\njumps over\n\n  the lazy dog.\nEnd-of-line word\n" * 50
    os.makedirs(os.path.join(tmp, "notes"))
    with open(os.path.join(tmp, "notes", "fox.txt"), "w") as f:
        f.write(text)
    want = ["%d words in fox.txt" % len(text.split())]
    # a name relative to the caller's folder, and an absolute one
    expect(run(zun, [example("count_words"), "notes/fox.txt"], tmp), want, "relative name")
    expect(run(zun, [example("count_words"), os.path.join(tmp, "notes", "fox.txt")], "/"), want,
           "absolute name")


def json_field(zun, tmp):
    server = subprocess.Popen([sys.executable, os.path.join(HERE, "http_server.py"), "--lifetime", "240"],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    try:
        base = "http://127.0.0.1:%d" % int(server.stdout.readline())
        env = {k: v for k, v in os.environ.items() if "proxy" not in k.lower()}
        expect(run(zun, [example("json_field"), base + "/echo", "method"], tmp, env), ["GET"], "/echo method")
        expect(run(zun, [example("json_field"), base + "/echo?x=1", "path"], tmp, env), ["/echo?x=1"],
               "/echo path")
        expect(run(zun, [example("json_field"), base + "/json", "a"], tmp, env), ["1 2 x"], "/json a")
    finally:
        server.kill()
        server.wait()


def shapes(zun, tmp):
    expect(run(zun, [example("shapes")], tmp), ["wrote shapes.png 240x160"], "output")
    png = os.path.join(tmp, "shapes.png")
    raw = subprocess.run(["convert", png, "-depth", "8", "rgba:-"], capture_output=True, check=True).stdout
    expect(len(raw), 240 * 160 * 4, "pixel bytes")
    for (x, y), colour, what in [((5, 5), (240, 240, 230), "background"),
                                 ((70, 80), (250, 200, 40), "circle"),
                                 ((70, 31), (30, 60, 160), "circle's pen"),
                                 ((180, 70), (200, 40, 40), "box"),
                                 ((120, 145), (20, 120, 60), "line")]:
        at = (y * 240 + x) * 4
        expect(tuple(raw[at:at + 3]), colour, "%s at %dx%d" % (what, x, y))


def compress_file(zun, tmp):
    data = b"".join(b"line %d: %s\n" % (i, b"abc" * (i % 7)) for i in range(5000)) + bytes(range(256))
    with open(os.path.join(tmp, "data.bin"), "wb") as f:
        f.write(data)
    got = run(zun, [example("compress_file"), "data.bin"], tmp)
    packed = os.path.join(tmp, "data.bin.gz")
    expect(got, ["data.bin.gz holds %d bytes for %d" % (os.path.getsize(packed), len(data)),
                 "decompressed: the same bytes"], "output")
    tool = subprocess.run(["gzip", "-dc", packed], capture_output=True, check=True).stdout
    expect(tool == data, True, "gzip -dc gives the file back")


# Runs the example with view wrapped: the window opens without waiting, the
# driver clicks into the field, types, clicks the button, then runs the event
# loop, which ends when the button's action closes the window.
WINDOW_DRIVER = """Zun []
view*: :view
click: func [w f /local at] [
    at: (first memory-display/client-rect w/state/1) + f/offset + (f/size / 2)
    memory-display/move to integer! at/x to integer! at/y
    memory-display/press 1 memory-display/release 1
]
view: func [spec /local w] [
    w: view*/no-wait spec
    foreach f w/pane [if f/type = 'field [click w f memory-display/type-text "Ada"]]
    foreach f w/pane [if f/type = 'button [click w f]]
    system/view/platform/do-event-loop false
    print ["windows left:" length? system/view/screens/1/pane]
]
do %s
"""


def window(zun, tmp):
    driver = os.path.join(tmp, "driver.zun")
    with open(driver, "w") as f:
        f.write(WINDOW_DRIVER % ("%" + example("window")))
    env = dict(os.environ, ZUN_DISPLAY="memory")
    expect(run(zun, [driver], tmp, env), ["Hello, Ada", "windows left: 0"], "output")


def main(zun, name):
    with tempfile.TemporaryDirectory() as tmp:
        globals()[name](os.path.abspath(zun), os.path.realpath(tmp))
    print(name, "ok")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
