#!/usr/bin/env python3
"""The PRIMARY selection on a real X server (tests/xvfb_harness.py), with
xclip as the other program: text selected with the mouse in a field, in an
area and in the console (`zun --gui`) owns PRIMARY (`xclip -o -selection
primary` reads it), and the middle button pastes PRIMARY, ours or xclip's,
into a field and into the console's input line; the clipboard keeps its
own content meanwhile.
"""
import os
import subprocess
import sys
import time

import xvfb_harness

FIELDS = r'''write-clipboard "clipboard text"
view/options [
	below
	f1: field 220 "alpha beta gamma"
	f2: field 220 on-change [print ["f2" mold face/text]]
	a: area 220x60 "one two^/three four"
	do [print "ready"]
] [text: "PrimaryX" offset: 100x100]
'''
# VID's origin and spacing: the faces 10 pixels in, one under the other
F1, F2, AREA = (10, 10), (10, 44), (10, 78)
ROW = 17  # the console's rows: its 11-point font at 96 DPI
MENU_BAND = 21


def inked(x, wid, y):
    """Whether the console's row around y holds text (dark pixels) in its start."""
    _, _, rows = x.pixels(wid)
    return any(sum(pixel) < 300 for row in rows[y - ROW // 2:y + ROW // 2] for pixel in row[:100])


def drag(x, wid, start, end):
    x.move(wid, *start)
    x.run(["xdotool", "mousedown", "1"], check=True)
    x.move(wid, (start[0] + end[0]) // 2, (start[1] + end[1]) // 2)
    x.move(wid, *end)
    x.run(["xdotool", "mouseup", "1"], check=True)


def primary(x, want, timeout=10):
    """PRIMARY as xclip reads it, once it is `want` or the time is up."""
    end = time.time() + timeout
    while True:
        got = x.run(["xclip", "-o", "-selection", "primary"], timeout=10).stdout.decode("utf-8", "replace")
        if got == want or time.time() > end:
            return got
        time.sleep(0.2)


def xclip_primary(x, text):
    """xclip owns PRIMARY with the text, until it loses it."""
    proc = xvfb_harness.spawn(["xclip", "-quiet", "-selection", "primary", "-i"], env=x.env,
                              stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    proc.stdin.write(text.encode())
    proc.stdin.close()
    primary(x, text)  # taken once its input ended
    return proc


def fields(x):
    app, wid = x.open_window(FIELDS, "^PrimaryX$")
    drag(x, wid, (F1[0] + 2, F1[1] + 10), (F1[0] + 215, F1[1] + 10))
    x.check("a field's selection is PRIMARY", primary(x, "alpha beta gamma"), "alpha beta gamma")
    drag(x, wid, (AREA[0] + 2, AREA[1] + 8), (AREA[0] + 200, AREA[1] + 40))
    # as Ctrl+C copies it: the control's line ends
    x.check("an area's selection is PRIMARY", primary(x, "one two\r\nthree four"), "one two\r\nthree four")
    x.screenshot(wid, "selected")
    x.click(wid, F2[0] + 20, F2[1] + 10, button=2)
    x.check("the middle button pastes our PRIMARY", x.read_until(app, "f2", 30)[-1], 'f2 "one two"')
    holder = xclip_primary(x, "from xclip")
    x.click(wid, F2[0] + 200, F2[1] + 10, button=2)
    x.check("and xclip's, where it is pressed", x.read_until(app, "f2", 30)[-1], 'f2 "one twofrom xclip"')
    x.screenshot(wid, "pasted")
    xvfb_harness.stop(holder)
    clipboard = x.run(["xclip", "-o", "-selection", "clipboard"], timeout=10).stdout.decode()
    x.check("the clipboard keeps its own text", clipboard, "clipboard text")
    x.close_request(wid)
    x.finish(app, 60)


def console(x):
    home = os.path.join(x.folder, "home")
    os.makedirs(home)
    with open(os.devnull, "rb") as null:
        app = xvfb_harness.spawn([x.zun_path, "--gui"], env=dict(x.env, HOME=home), stdin=null,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    wid = x.find_window("Zun Console", 120)  # slow under the sanitizers
    x.wait_painted(wid, 5, MENU_BAND + 5)
    x.focus(wid)
    x.type('print "hello primary"')
    x.key("Return")
    # the printed line is the fifth row, under the banner's two, an empty
    # one and the prompt, and the new prompt's under it: both drawn, then
    # the line selected from its start to past its end
    y = MENU_BAND + 4 * ROW + ROW // 2
    end = time.time() + 60
    while not inked(x, wid, y + ROW) and time.time() < end:
        time.sleep(0.2)
    drag(x, wid, (1, y), (380, y))
    x.check("the console's selection is PRIMARY", primary(x, "hello primary", 30), "hello primary")
    x.screenshot(wid, "console-selected")
    out = os.path.join(x.folder, "pasted.txt")
    holder = xclip_primary(x, 'write %%%s "pasted"' % out)
    x.click(wid, 100, y + 3 * ROW, button=2)
    x.key("Return")
    end = time.time() + 30
    while not os.path.exists(out) and time.time() < end:
        time.sleep(0.2)
    x.check("the middle button pastes PRIMARY into the console's line",
            open(out).read() if os.path.exists(out) else None, "pasted")
    x.screenshot(wid, "console-pasted")
    xvfb_harness.stop(holder)
    x.close_request(wid)
    x.finish(app, 60)


def tests(x):
    fields(x)
    console(x)


if __name__ == "__main__":
    sys.exit(xvfb_harness.main(tests, tools=("xdotool", "xclip", "import", "xwininfo")))
