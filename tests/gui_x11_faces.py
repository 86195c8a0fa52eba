#!/usr/bin/env python3
"""Faces end to end on a real X server (tests/xvfb_harness.py).

A window made from face! holds a base face. Event handlers change faces the
way scripts do: a click assigns the base face's colour and offset, a key puts
a new face into the window's pane, a second click (with auto-sync off) moves
the face only once `show` is called. Each change must reach the X window:
pixels are read back after every step.
"""
import sys

import xvfb_harness

SCRIPT = r'''p: system/view/platform
clicks: 0
system/view/awake: func [event] [
	if event/type = 'focus [print "focus"]
	switch event/type [
		down [
			if same? event/face b [
				clicks: clicks + 1
				either clicks = 1 [
					b/color: 255.0.0
					b/offset: 120x20
					print "moved"
				] [
					system/view/auto-sync?: false
					b/offset: 200x20
					print ["waiting" b/state/2]
				]
			]
		]
		key [
			switch event/key [
				#"a" [
					append win/pane make face! [type: 'base offset: 20x120 size: 50x50 color: 0.160.0]
					print "added"
				]
				#"s" [
					system/view/auto-sync?: true
					show b
					print ["shown" b/state/2]
				]
			]
		]
		close [return 'stop]
	]
	'done
]
win: make face! [type: 'window offset: 100x100 size: 300x200 text: "Faces" color: 250.250.250 pane: []]
show win
b: make face! [type: 'base offset: 20x20 size: 60x60 color: 0.0.255]
append win/pane b
; keys go to the selected face
win/selected: b
p/show-window win/state/1
print "ready"
p/do-event-loop false
print "loop ended"
'''

BG, BLUE, RED, GREEN = (250, 250, 250), (0, 0, 255), (255, 0, 0), (0, 160, 0)


def tests(x):
    app = x.start_zun(SCRIPT)
    x.read_until(app, "ready", 120)  # slow under the sanitizers
    wid = x.find_window("Faces")
    x.wait_painted(wid, 5, 5)
    x.wait_region(wid, 20, 20, 80, 80, BLUE, "base face shown in the pane")

    # facets assigned in a handler: the colour and the place change at once
    x.click(wid, 40, 40)
    x.read_until(app, "moved", 30)
    x.wait_region(wid, 120, 20, 180, 80, RED, "moved and recoloured")
    x.wait_region(wid, 20, 20, 80, 80, BG, "old place cleared")

    # a face appended to the window's pane appears
    # the window took the keyboard when it was shown: taken away and given
    # back, it hears of it
    x.unfocus()
    x.focus(wid)
    x.read_until(app, "focus", 30)
    x.key("a")
    x.read_until(app, "added", 30)
    x.wait_region(wid, 20, 120, 70, 170, GREEN, "appended face")
    x.screenshot(wid, "faces")

    # auto-sync off: the move waits in the change mask until show
    x.click(wid, 140, 40)
    x.check("mask while waiting", x.read_until(app, "waiting", 30)[-1], "waiting 2")
    x.wait_region(wid, 120, 20, 180, 80, RED, "not moved before show")
    x.key("s")
    x.check("mask after show", x.read_until(app, "shown", 30)[-1], "shown 0")
    x.wait_region(wid, 200, 20, 260, 80, RED, "moved by show")

    x.close_request(wid)
    x.read_until(app, "loop ended", 30)
    x.check("exit status", x.finish(app)[1], 0)


if __name__ == "__main__":
    sys.exit(xvfb_harness.main(tests, tools=("xdotool", "import", "xwininfo")))
