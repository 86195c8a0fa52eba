#!/usr/bin/env python3
"""Keyboard focus end to end on a real X server (tests/xvfb_harness.py).

A window holds two fields and a button, all focusable, and a text that is
not. Tab and Shift+Tab pressed through XTEST move the window's `selected`
face in pane order, skipping the text and wrapping at both ends; the
window's key-up actor prints the face that has it after each press. A letter
typed afterwards lands in the field that got the focus, so the native focus
followed too.
"""
import sys
import time

import xvfb_harness

SCRIPT = r'''typed: make object! [on-change: func [face event] [print ["typed" face/extra mold face/text] none]]
field: func [name at] [
	make face! compose [
		type: 'field offset: (at) size: 120x24 text: (copy "") extra: (to lit-word! name)
		flags: 'focusable actors: typed
	]
]
f1: field 'f1 20x20
label: make face! [type: 'text offset: 20x60 size: 120x24 text: "not focusable" extra: 'label]
f2: field 'f2 20x100
ok: make face! [type: 'button offset: 20x140 size: 80x28 text: "OK" extra: 'ok flags: [focusable]]
win: make face! [
	type: 'window offset: 100x100 size: 260x200 text: "Focus" pane: reduce [f1 label f2 ok]
	selected: f1
	actors: make object! [
		on-key-up: func [face event] [
			if event/key = #"^-" [print ["selected" face/selected/extra]]
			none
		]
		on-created: func [face event] [print "ready"]
	]
]
view win
print "loop ended"
'''

PRESSES = [
    ("Tab", "f2"), ("Tab", "ok"), ("Tab", "f1"),          # forward, round the end
    ("shift+Tab", "ok"), ("shift+Tab", "f2"),             # backward, round the start
]


def inked(rows, x0, y0, x1, y1):
    """Whether a dark pixel (a glyph, a caret) lies in [x0, x1) x [y0, y1)."""
    return any(sum(rows[y][x]) < 300 for y in range(y0, y1) for x in range(x0, x1))


def tests(x):
    app, wid = x.open_window(SCRIPT, "Focus")

    for key, want in PRESSES:
        x.key(key)
        x.check("focus after " + key, x.read_until(app, "selected", 30)[-1], "selected " + want)

    # the native focus went with it: a letter goes into the second field
    x.type("z")
    x.check("typed into", x.read_until(app, "typed", 30)[-1], 'typed f2 "z"')
    end = time.time() + 20
    while True:
        _, _, rows = x.pixels(wid)
        second, first = inked(rows, 22, 102, 60, 122), inked(rows, 22, 22, 60, 42)
        if second or time.time() > end:
            break
        time.sleep(0.2)
    x.check("letter shown in the second field", second, True)
    x.check("first field left blank", first, False)
    x.screenshot(wid, "focus")

    x.close_request(wid)
    x.read_until(app, "loop ended", 30)
    x.check("exit status", x.finish(app)[1], 0)


if __name__ == "__main__":
    sys.exit(xvfb_harness.main(tests, tools=("xdotool", "import", "xwininfo")))
