#!/usr/bin/env python3
"""Windows end to end on a real X server (tests/xvfb_harness.py).

`view` of a window face made from face! opens an untitled window centred on
the screen, with its pane's faces drawn, and waits; the window manager's
close request ends that wait. `view/no-wait` opens a second window at the
offset it was given; `unview` from a key handler closes it, and the loop
ends with the last window. Titles beyond ASCII reach window managers that
read only WM_NAME and WM_ICON_NAME as the X library encodes them: Latin-1
(STRING) where they fit it, compound text otherwise, with the UTF-8 names
beside them.
"""
import sys
import time

import xvfb_harness

SCRIPT = r'''; until the event engine comes: close takes the window off its screen
; and stops the loop waiting on it; a key closes the newest window
system/view/awake: func [event /local win mark] [
	win: event/face
	switch event/type [
		close [
			mark: win/state/4
			remove find/same win/parent/pane win
			print "closed"
			return either mark ['stop] ['done]
		]
		down [print ["down" win/type]]
		key [unview print "unviewed"]
	]
	'done
]
print ["screens" length? system/view/screens system/view/screens/1/size]
win: make face! [type: 'window size: 300x200 color: 250.250.250
	pane: reduce [make face! [type: 'base offset: 20x20 size: 60x60 color: 0.0.255]]]
print "viewing"
view win
print ["view returned" none? win/state empty? system/view/screens/1/pane]
second: view/no-wait make face! [type: 'window text: "Zweite Grüße" offset: 40x50 size: 120x80 color: 255.0.0]
print ["second" same? second last system/view/screens/1/pane]
do-events
print ["loop ended" empty? system/view/screens/1/pane]
; a modal window opened over another stays above it
view/no-wait make face! [type: 'window text: "Main" offset: 100x100 size: 300x300 color: 255.0.0]
print "modal"
view/flags make face! [type: 'window text: "Modal ☃" offset: 150x150 size: 100x100 color: 0.0.255] [modal]
print "modal closed"
'''

BG, BLUE, RED = (250, 250, 250), (0, 0, 255), (255, 0, 0)


def gone(x, name, timeout=20):
    """True once no window of that name is visible."""
    end = time.time() + timeout
    while time.time() < end:
        done = x.run(["xdotool", "search", "--onlyvisible", "--name", name])
        if not done.stdout.split():
            return True
        time.sleep(0.2)
    return False


def names(x, wid):
    """The window's four names as xprop reads them in a UTF-8 locale."""
    return [x.run(["env", "LC_ALL=C.UTF-8", "xprop", "-id", str(wid), name], check=True)
            .stdout.decode("utf-8", "replace").strip()
            for name in ("WM_NAME", "WM_ICON_NAME", "_NET_WM_NAME", "_NET_WM_ICON_NAME")]


def check_names(x, wid, title, encoding):
    x.check("names of %r" % title, names(x, wid), [
        'WM_NAME(%s) = "%s"' % (encoding, title), 'WM_ICON_NAME(%s) = "%s"' % (encoding, title),
        '_NET_WM_NAME(UTF8_STRING) = "%s"' % title, '_NET_WM_ICON_NAME(UTF8_STRING) = "%s"' % title])


def tests(x):
    app = x.start_zun(SCRIPT)
    # the screen faces exist from start-up: Xvfb's one monitor
    x.check("screens", x.read_until(app, "viewing", 120)[-2:], ["screens 1 1024x768", "viewing"])
    wid = x.find_window("^Zun: untitled$", 60)
    x.wait_painted(wid, 5, 5)
    # centred on the screen: (1024 - 300) / 2, (768 - 200) / 2
    x.check("centred", x.geometry(wid), (362, 284, 300, 200))
    x.wait_region(wid, 20, 20, 80, 80, BLUE, "pane face drawn")
    x.wait_region(wid, 100, 100, 290, 190, BG, "window colour")
    x.screenshot(wid, "view")
    x.click(wid, 40, 40)
    x.read_until(app, "down base", 30)

    # the close request ends view's wait; the window is destroyed
    x.close_request(wid)
    x.check("view returned", x.read_until(app, "view returned", 30)[-2:],
            ["closed", "view returned true true"])
    x.check("first window gone", gone(x, "^Zun: untitled$"), True)

    # view/no-wait: placed where asked, the loop entered by do-events; a key
    # handler's unview closes it and the loop ends with the last window
    x.check("second shown", x.read_until(app, "second", 30)[-1], "second true")
    wid = x.find_window("^Zweite", 30)
    x.wait_painted(wid, 5, 5)
    x.check("placed", x.geometry(wid)[:2], (40, 50))
    check_names(x, wid, "Zweite Grüße", "STRING")
    x.wait_region(wid, 0, 0, 120, 80, RED, "second window colour")
    x.focus(wid)
    x.key("a")
    x.check("unviewed", x.read_until(app, "loop ended", 30)[-2:], ["unviewed", "loop ended true"])
    x.check("second window gone", gone(x, "^Zweite"), True)

    # the modal window is drawn over the one it disabled
    x.read_until(app, "modal", 30)
    wid = x.find_window("^Modal", 30)
    end = time.time() + 20
    while x.pixel("root", 200, 200) != BLUE and time.time() < end:
        time.sleep(0.2)
    x.check("modal on top", x.pixel("root", 200, 200), BLUE)
    x.check("its owner beside it", x.pixel("root", 120, 120), RED)
    check_names(x, wid, "Modal ☃", "COMPOUND_TEXT")
    x.focus(wid)
    x.key("a")
    x.check("modal closed", x.read_until(app, "modal closed", 30)[-1], "modal closed")
    x.check("exit status", x.finish(app)[1], 0)


if __name__ == "__main__":
    sys.exit(xvfb_harness.main(tests, tools=("xdotool", "import", "xwininfo")))
