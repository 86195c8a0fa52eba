#!/usr/bin/env python3
"""The rich-text dialect and the Didu utilities on a real X server
(tests/xvfb_harness.py).

A window holds a rich-text face laid out by `rtd-layout` (a backdrop range,
a red range and a bold blue one) and three base faces. The ranges' pixels
lie between the caret points `caret-to-offset` answers, all ink inside the
box `size-text` answers. A real click on one base face makes the script
send clicks with `send-event`: one dispatched at once, one posted, one to a
disabled face, which is refused.
"""
import os
import sys

import xvfb_harness

FONTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "text_fonts.conf")

SCRIPT = xvfb_harness.FACES + r'''font!: make object! [name: size: style: weight: none angle: 0 color: none
	anti-alias?: none shadow: state: parent: none on-change*: func [w o n][] on-deep-change*: func [o w t a n i p][]]
system/view/awake: func [event /local t] [
	t: event/type
	if find [down up] t [print [t event/face/data to pair! event/offset]]
	if all [t = 'up event/face/data = "A"] [
		print [
			"sent" send-event [type: 'click face: c offset: 3x4]
			send-event/no-wait [type: 'click face: c offset: 5x6]
			send-event [type: 'click face: d offset: 1x1]
		]
	]
	either t = 'close ['stop] ['done]
]
win: new-face [type: window offset: 100x100 size: 400x170 text: "Zun rich" color: 255.255.255]
h: show-face win p/make-null-handle
r: make new-face [type: rich-text offset: 10x10 size: 380x60 color: 255.255.255]
	[tabs: none line-spacing: 'default handles: none]
r/font: make font! [name: "DejaVu Sans" size: 20 color: 0.0.0]
rtd-layout/with [bg #FFFF00 "    " /bg 255.0.0 ["RED"] " " b 0.0.255 ["BLUE"] /b] r
show-face r h
a: new-face [type: base offset: 10x100 size: 80x40 color: 0.200.0 data: "A"]
c: new-face [type: base offset: 120x100 size: 80x40 color: 0.200.0 data: "C"]
d: new-face [type: base offset: 230x100 size: 80x40 color: 0.200.0 data: "D"]
foreach f reduce [a c d] [show-face f h]
d/enabled?: false
print ["data" mold/flat r/data]
print ["carets" collect [foreach i [1 5 8 9 13] [keep first caret-to-offset r i]]]
print ["size" mold size-text r]
print ["line" rich-text/line-count? r]
p/show-window h
print "ready"
p/do-event-loop false
'''


def numbers(line):
    return [float(v) for v in line.replace("(", " ").replace(")", " ").replace(",", " ").split()[1:]]


def ink(rows, x0, y0, x1, y1, test):
    return [(x, y) for y in range(y0, y1) for x in range(x0, x1) if test(rows[y][x])]


def red(c):
    return c[0] > 150 and c[1] < 100 and c[2] < 100


def blue(c):
    return c[2] > 150 and c[0] < 100 and c[1] < 100


def inked(c):
    return sum(c) < 600 and not (c[0] > 200 and c[1] > 200 and c[2] < 80)


def tests(x):
    app = x.start_zun(SCRIPT, env=dict(x.env, FONTCONFIG_FILE=FONTS))
    lines = x.read_until(app, "ready", 120)  # slow under the sanitizers
    x.check("style block", lines[0], "data [1x4 backdrop 255.255.0 5x3 255.0.0 9x4 0.0.255 bold]")
    carets = numbers(lines[1])
    width, height = numbers(lines[2])
    x.check("one line", lines[3], "line 1")
    x.check("carets ascend", carets == sorted(carets) and carets[0] == 0, True)
    wid = x.find_window("Zun rich")
    x.wait_painted(wid, 5, 5)
    x.screenshot(wid, "rich")
    _, _, rows = x.pixels(wid)
    left = 10
    # the backdrop fills the first four characters' boxes, the line high
    x.check("backdrop", xvfb_harness.region_is(rows, left + int(carets[0]) + 1, 11,
                                                 left + int(carets[1]) - 1, 10 + int(height) - 1,
                                                 (255, 255, 0)), True)
    x.check("no backdrop after it", xvfb_harness.region_is(rows, left + int(carets[3]) + 1, 10 + int(height) + 2,
                                                          390, 70, (255, 255, 255)), True)
    got = ink(rows, 10, 10, 390, 70, red)
    x.check("red range drawn", len(got) > 30, True)
    x.check("red range between its carets",
            [p for p in got if not left + carets[1] - 1 <= p[0] <= left + carets[2] + 1], [])
    got = ink(rows, 10, 10, 390, 70, blue)
    x.check("blue range drawn", len(got) > 30, True)
    x.check("blue range between its carets",
            [p for p in got if not left + carets[3] - 1 <= p[0] <= left + carets[4] + 1], [])
    got = ink(rows, 10, 10, 390, 70, inked)
    x.check("text inside size-text's box",
            [p for p in got if not (9 <= p[0] <= left + width + 1 and 9 <= p[1] <= 10 + height + 1)], [])

    # a real click on A; its up sends clicks to C (at once, then posted) and D
    x.click(wid, 50, 120)
    got = x.read_until(app, "up C 5x6", 30)
    x.check("sent events", got, ["down A 40x20", "up A 40x20", "down C 3x4", "up C 3x4",
                                 "sent true true false", "down C 5x6", "up C 5x6"])
    x.close_request(wid)
    out, status = x.finish(app, 30)
    x.check("no event for the disabled face", "D" in out, False)
    x.check("exit status", status, 0)


if __name__ == "__main__":
    sys.exit(xvfb_harness.main(tests, tools=("xdotool", "import", "xwininfo")))
