#!/usr/bin/env python3
"""The console application's view on a real X server (tests/xvfb_harness.py):
`zun --gui` typed into with xdotool.

- Escape: the abandoned line keeps what was typed and nothing after it, then
  "(escape)" (the lines are read back through standard output, the row in
  pixels);
- system/console/init names the window (WM_NAME);
- a drag that leaves the window over its top edge and is released outside
  ends its auto-scroll: output printed while a command waits is drawn
  before the command ends;
- zoom in and out with Ctrl and the wheel: the input line stays on the
  bottom rows of the window.
"""
import os
import subprocess
import sys
import time

import xvfb_harness

ROW = 17  # the row height of the 11-point console font at 96 DPI
COL = 8.9  # its character width
MENU_BAND = 21
LEFT = 3


def dark_count(rows, x0, x1, y0, y1):
    return sum(1 for y in range(y0, y1) for x in range(int(x0), int(x1)) if sum(rows[y][x]) < 300)


def dark_rows(rows, x0, x1):
    """The y of every pixel row with dark pixels between x0 and x1."""
    return [y for y in range(MENU_BAND, len(rows)) if dark_count(rows, x0, x1, y, y + 1) > 0]


def wait_for(x, wid, test, what, timeout=20):
    """Until test(rows) holds; answers the rows (a failure past the time)."""
    end = time.time() + timeout
    while True:
        _, _, rows = x.pixels(wid)
        if test(rows) or time.time() > end:
            x.check(what, test(rows), True)
            return rows
        time.sleep(0.2)


def enter(x, text):
    x.type(text)
    x.key("Return")


def read_lines(x, app, marker):
    """The console's buffer lines, written to standard output by a line
    typed at the prompt."""
    enter(x, 'write-stdout rejoin [mold collect [foreach l gui-console-ctx/terminal/lines [keep head l]] "^/"]')
    return x.read_until(app, marker, 30)[-1]


def escape(x, app, wid):
    # a fresh window: two banner lines, an empty one, then the prompt
    row = lambda r: MENU_BAND + r * ROW
    x.type("abc")
    x.key("Escape")
    rows = wait_for(x, wid, lambda rows: dark_count(rows, LEFT, 80, row(4), row(5)) > 10,
                    '"(escape)" drawn below the line')
    x.check("the abandoned line drawn", dark_count(rows, LEFT, LEFT + 6 * COL, row(3), row(4)) > 10, True)
    x.check("nothing after it", dark_count(rows, LEFT + 6 * COL + 1, 120, row(3), row(4)), 0)
    x.screenshot(wid, "escape")
    lines = read_lines(x, app, "[")
    x.check("the lines after Escape", '">> abc" "(escape)"' in lines, True)


def title(x, wid):
    enter(x, 'system/console/init "Work"')
    end = time.time() + 20
    while "Work" not in x.prop(wid, "WM_NAME") and time.time() < end:
        time.sleep(0.2)
    x.check("title set", x.prop(wid, "WM_NAME"), 'WM_NAME(STRING) = "Work"')


def drag_out(x, wid):
    """A selection dragged over the top edge and released above the window;
    then a command prints and waits: its output must show while it waits."""
    wx, wy, _, _ = x.geometry(wid)
    x.run(["xdotool", "mousemove", "--window", str(wid), "--sync", "60", str(MENU_BAND + 2 * ROW),
           "mousedown", "1",
           "mousemove", "--window", str(wid), "--sync", "60", str(MENU_BAND + ROW),
           "mousemove", "--window", str(wid), "--sync", "60", "4",
           "sleep", "0.3",
           "mousemove", "--sync", str(wx + 60), str(wy - 40),
           "sleep", "0.3",
           "mouseup", "1"], check=True)
    x.move(wid, 300, 300)
    x.focus(wid)
    # printed, then waits: the console's timer makes the paint the second
    # line waits for; a line of 66 "#" reaches further right than anything
    # typed
    enter(x, 'print "a" print append/dup "" "#" 66 loop 15 [wait .2]')
    started = time.time()

    def waiting(rows):
        ys = [y for y in range(MENU_BAND, len(rows))
              if dark_count(rows, LEFT + 58 * COL, LEFT + 65 * COL, y, y + 1) > 0]
        # the line is there and nothing below it yet: the command runs
        return bool(ys) and dark_count(rows, LEFT, 60, ys[-1] + 2, ys[-1] + 2 * ROW) == 0

    wait_for(x, wid, waiting, "output shown while the command waits", timeout=10)
    x.screenshot(wid, "drag-out")
    # keys typed while a command runs are not taken
    time.sleep(max(0, started + 5 - time.time()))


def zoom(x, app, wid):
    """Lines enough to fill the window, a long input typed; then Ctrl and
    the wheel: the input line stays on the window's bottom rows."""
    enter(x, "repeat i 40 [print i]")
    x.type("x" * 24)
    _, _, width, height = x.geometry(wid)
    # the typed x's reach further right than the printed numbers
    input_rows = lambda rows: dark_rows(rows, LEFT + 12 * COL, LEFT + 20 * COL)

    def at_bottom(rows, row_height):
        ys = input_rows(rows)
        return bool(ys) and ys[-1] > height - 2 * row_height

    rows = wait_for(x, wid, lambda rows: at_bottom(rows, ROW), "input line at the bottom")
    # the x's are as high as this at 11 points
    high = len(input_rows(rows))
    x.move(wid, 300, 200)
    for _ in range(3):
        x.run(["xdotool", "keydown", "ctrl", "click", "4", "keyup", "ctrl"], check=True)
    # 14 points: rows about 21 pixels high
    wait_for(x, wid, lambda rows: at_bottom(rows, 24) and len(input_rows(rows)) > high,
             "zoomed in: the input line on the bottom rows")
    x.screenshot(wid, "zoom-in")
    for _ in range(6):
        x.run(["xdotool", "keydown", "ctrl", "click", "5", "keyup", "ctrl"], check=True)
    # 8 points: rows about 12 pixels high
    wait_for(x, wid, lambda rows: at_bottom(rows, 14) and len(input_rows(rows)) < high,
             "zoomed out: the input line on the bottom rows")
    x.screenshot(wid, "zoom-out")
    # the console's measures followed the font
    x.key("ctrl+k")
    enter(x, 't: gui-console-ctx/terminal write-stdout rejoin [t/line-h " " t/page-cnt " " '
             'system/console/size "^/"]')
    got = x.read_until(app, "", 30)[-1].split()
    line_h = int(got[0])
    x.check("page follows the rows", int(got[1]), (height - MENU_BAND) // line_h)
    x.check("console rows follow them", got[2].split("x")[1], str((height - MENU_BAND) // line_h))


def tests(x):
    home = os.path.join(x.folder, "home")
    os.makedirs(home)
    env = dict(x.env, HOME=home)
    with open(os.devnull, "rb") as null:
        app = xvfb_harness.spawn([x.zun_path, "--gui"], env=env, stdin=null, bufsize=0,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    app.seen = []
    wid = x.find_window("Zun Console", 120)  # slow under the sanitizers
    x.wait_painted(wid, 300, 200)
    x.focus(wid)
    wait_for(x, wid, lambda rows: dark_count(rows, LEFT, 30, MENU_BAND + 3 * ROW, MENU_BAND + 4 * ROW) > 5,
             "the prompt drawn")
    escape(x, app, wid)
    title(x, wid)
    drag_out(x, wid)
    zoom(x, app, wid)
    x.close_request(wid)
    end = time.time() + 30
    while app.poll() is None and time.time() < end:
        time.sleep(0.2)
    x.check("process ended", app.poll(), 0)


if __name__ == "__main__":
    sys.exit(xvfb_harness.main(tests, tools=("xdotool", "import", "xwininfo", "xprop")))
