#!/usr/bin/env python3
"""The console's settings and its window's state on a real X server
(tests/xvfb_harness.py), typed into with xdotool, read back in pixels.

- A settings file a user broke by hand (a buffer of -1 lines, a history that
  is no block of strings, a 100000-point font, a window of 2^31 - 1 pixels
  a side) still starts the console, at the default size; the file saved at
  the end holds the defaults.
- The Settings dialog's "Buffer Lines:" label ends before its field begins.
- Colours chosen in Settings (a dark background, white text) stand through
  a zoom with Ctrl and the wheel, a font chosen from Options, dark mode, and
  a restart.
- Dark mode: the console's own scroll bar turns dark with the scrollers.
- A window a modal one has disabled ignores the window manager's close
  request: the console under Settings, a view under `alert`; the program
  runs on and the half-typed line is entered whole afterwards.
- Toggling system/view/GPU? with another window open leaves the keyboard
  with the console.
- Under openbox, the console's menu bar is painted when the manager starts
  while the console is open, and after a minimise and restore.
"""
import os
import sys
import time

import xvfb_harness
from gui_x11_console_dialogs import SETTINGS_CANCEL, SETTINGS_OK, focused, start_console, start_wm, wait_file, \
    wait_gone

ROW = 17
MENU_BAND = 21
DARK_BOX, WHITE_BOX, DARK_MODE_BOX = (61, 40), (212, 139), (16, 218)  # in the Settings dialog
DARK_BG = (0, 43, 54)  # #002b36
OPTIONS_MENU, CHOOSE_FONT_ITEM, FONT_OK = (60, 10), (90, 33), (280, 280)
BAND_LIGHT = (240, 240, 240)
SCROLL_TRACK = {False: (240, 240, 240), True: (43, 43, 43)}
SCROLL_THUMB = {False: (192, 192, 192), True: (110, 110, 110)}


def cfg_path(home):
    return os.path.join(home, ".zun", "Zun-Console", "console-cfg.zun")


def wait_until(test, timeout=20):
    end = time.time() + timeout
    while not test() and time.time() < end:
        time.sleep(0.2)
    return test()


def enter(x, text):
    x.type(text)
    x.key("Return")


def close_console(x, app, wid, what):
    x.close_request(wid)
    x.check(what + ": console ended", wait_until(lambda: app.poll() is not None, SLOW) and app.poll(), 0)
    xvfb_harness.stop(app)


def white_count(rows, y0, y1):
    return sum(1 for y in range(y0, y1) for p in rows[y][3:300] if min(p) > 200)


def check_colours(x, wid, what):
    """The chosen background below the text, white text on the first rows."""
    x.wait_region(wid, 3, 300, 500, 420, DARK_BG, what + ": the chosen background", SLOW)
    _, _, rows = x.pixels(wid)
    x.check(what + ": white text", white_count(rows, MENU_BAND, MENU_BAND + 2 * ROW) > 50, True)


# Waits are long: under the sanitizers a dialog's layout takes many seconds.
SLOW = 120


def open_settings(x):
    x.key("alt+o")
    return x.find_window("^Settings$", SLOW)


def broken_file_starts(x, home):
    """Values of the right type that no console can use take the defaults."""
    os.makedirs(os.path.dirname(cfg_path(home)))
    with open(cfg_path(home), "w", encoding="utf-8") as f:
        f.write('Zun [Purpose: "Zun Console Configuration File"]\n'
                'win-size: 2147483647x2147483647\nfont-size: 100000\nbuffer-lines: -1\nhistory: [1 "x"]\n')
    app, wid = start_console(x, home, x.folder)
    _, _, w, h = x.geometry(wid)
    x.check("broken file: the default size", (w, h), (640, 480 + MENU_BAND))
    enter(x, "save %cfg-lines gui-console-ctx/terminal/max-lines")
    x.check("broken file: the default buffer", wait_file(os.path.join(x.folder, "cfg-lines"), SLOW), "10000")
    x.screenshot(wid, "broken-settings-start")
    return app, wid


def label_beside_field(x):
    """Buffer Lines: its text, a gap, then the field's frame."""
    dwid = open_settings(x)
    end = time.time() + SLOW
    while True:  # painted slowly under the sanitizers
        _, _, rows = x.pixels(dwid)
        band = rows[176:196]
        # the field's left edge: the first column from the label's middle
        # with a frame line down most of the band
        edge = next((c for c in range(150, 300) if sum(1 for r in band if sum(r[c]) < 600) >= 14), None)
        if edge is not None or time.time() > end:
            break
        time.sleep(0.5)
    x.screenshot(dwid, "settings")
    inked = lambda col: any(sum(r[col]) < 450 for r in band)
    x.check("Settings: the field found", edge is not None, True)
    if edge is not None:
        x.check("Settings: a gap between the label and its field", any(inked(c) for c in range(edge - 3, edge)),
                False)
    x.click(dwid, *SETTINGS_CANCEL)
    wait_gone(x, "^Settings$", SLOW)


def in_settings(x, *places):
    """Clicks in the Settings dialog, then OK."""
    dwid = open_settings(x)
    for place in places + (SETTINGS_OK,):
        x.click(dwid, *place)
    wait_gone(x, "^Settings$", SLOW)


def choose_font(x, wid):
    x.click(wid, *OPTIONS_MENU)
    time.sleep(0.5)
    x.click(wid, *CHOOSE_FONT_ITEM)
    fwid = x.find_window("^Font$", SLOW)
    x.click(fwid, *FONT_OK)
    wait_gone(x, "^Font$", SLOW)


def scroll_bar(x, wid, dark, what):
    """The track's edge column and a thumb pixel, in the theme."""
    _, _, w, _ = x.geometry(wid)
    x.wait_region(wid, w - 1, MENU_BAND + 100, w, MENU_BAND + 300, SCROLL_TRACK[dark], what + ": the scroll bar's track",
                  SLOW)
    _, _, rows = x.pixels(wid)
    column = [rows[y][w - 9] for y in range(MENU_BAND + 17, 480)]
    x.check(what + ": the scroll bar's thumb", any(xvfb_harness.near(p, SCROLL_THUMB[dark], 4) for p in column), True)


def colours_stand(x, app, wid, home):
    in_settings(x, DARK_BOX, WHITE_BOX)
    check_colours(x, wid, "chosen")
    scroll_bar(x, wid, False, "light")
    x.move(wid, 300, 300)
    x.run(["xdotool", "keydown", "ctrl", "click", "4", "keyup", "ctrl"], check=True)
    enter(x, "save %zoomed gui-console-ctx/console/font/size")
    x.check("zoomed in", wait_file(os.path.join(x.folder, "zoomed"), SLOW), "12")
    check_colours(x, wid, "after a zoom")
    x.screenshot(wid, "zoomed")
    choose_font(x, wid)
    check_colours(x, wid, "after a font chosen")
    in_settings(x, DARK_MODE_BOX)
    check_colours(x, wid, "in dark mode")
    scroll_bar(x, wid, True, "dark")
    x.screenshot(wid, "dark-mode")
    close_console(x, app, wid, "colours")
    saved = open(cfg_path(home), encoding="utf-8").read()
    for entry in ("background: 0.43.54", "font-color: 255.255.255", "dark-mode?: true", "buffer-lines: 10000",
                  "history: ["):
        x.check("saved: " + entry, entry in saved, True)
    app, wid = start_console(x, home, x.folder)
    check_colours(x, wid, "after a restart")
    scroll_bar(x, wid, True, "dark after a restart")
    x.screenshot(wid, "restarted")
    return app, wid


def disabled_console_keeps_open(x, app, wid):
    """Half a line, Settings, the console's close: nothing closes."""
    x.type("save %closed 7 *")
    dwid = open_settings(x)
    x.close_request(wid)
    time.sleep(1.5)
    x.check("console under Settings: still running", app.poll(), None)
    x.check("console under Settings: the dialog stays", x.run(
        ["xdotool", "search", "--onlyvisible", "--name", "^Settings$"]).stdout.split(), [str(dwid).encode()])
    x.click(dwid, *SETTINGS_CANCEL)
    wait_gone(x, "^Settings$", SLOW)
    wait_until(lambda: focused(x) == wid, SLOW)
    enter(x, " 6 + 1")
    x.check("console under Settings: the line entered whole", wait_file(os.path.join(x.folder, "closed"), SLOW), "43")


def gpu_keeps_focus(x, wid):
    enter(x, "w: view/no-wait/options layout [f: field 100] [offset: 700x500]")
    x.find_window("^Zun: untitled$", SLOW)
    x.click(wid, 300, 400)
    wait_until(lambda: focused(x) == wid, SLOW)
    for gpu in ("false", "true"):
        # the next line typed reaches the console once the toggle is done
        enter(x, "system/view/GPU?: %s save %%gpu-%s 6 * 7" % (gpu, gpu))
        x.check("GPU? %s: done" % gpu, wait_file(os.path.join(x.folder, "gpu-" + gpu), SLOW), "42")
        x.check("GPU? %s: the console keeps the keyboard" % gpu, focused(x), wid)
        enter(x, "save %%gpu-%s-after 6 * 7" % gpu)
        x.check("GPU? %s: the line typed after it reached the console" % gpu,
                wait_file(os.path.join(x.folder, "gpu-%s-after" % gpu), SLOW), "42")
    enter(x, "unview/only w")
    wait_gone(x, "^Zun: untitled$", SLOW)


ALERT_SCRIPT = r'''view/no-wait layout [title "Main" text "main"]
print "ready"
alert "Over the main window"
print "alert closed"
do-events
print "main closed"
'''


def alert_over_view(x):
    app = x.start_zun(ALERT_SCRIPT)
    x.read_until(app, "ready", 120)
    main = x.find_window("^Main$", SLOW)
    awid = x.find_window("^Message$", SLOW)
    x.close_request(main)
    time.sleep(1.5)
    x.check("alert over a view: the program runs on", app.poll(), None)
    x.check("alert over a view: the main window stays",
            x.run(["xdotool", "search", "--onlyvisible", "--name", "^Main$"]).stdout.split() != [], True)
    x.focus(awid)
    x.key("Return")
    x.read_until(app, "alert closed", SLOW)
    x.close_request(main)
    x.read_until(app, "main closed", SLOW)
    x.check("alert over a view: ended", x.finish(app, SLOW)[1], 0)


def band_painted(x, wid, what):
    x.wait_region(wid, 200, 2, 600, MENU_BAND - 2, BAND_LIGHT, what + ": the menu bar painted", SLOW)


def menu_bar_under_openbox(x, home):
    app, wid = start_console(x, home, x.folder)
    band_painted(x, wid, "no manager")
    manager = start_wm(x, ["openbox", "--sm-disable"], lambda: "window id" in x.run(
        ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"]).stdout.decode())
    wait_until(lambda: "window id" in x.prop(wid, "WM_STATE") or "Normal" in x.prop(wid, "WM_STATE"), 10)
    time.sleep(1)
    band_painted(x, wid, "openbox started")
    x.screenshot("root", "openbox-started")
    x.run(["xdotool", "windowminimize", "--sync", str(wid)], check=True)
    time.sleep(0.5)
    x.run(["xdotool", "windowactivate", "--sync", str(wid)], check=True)
    time.sleep(1)
    band_painted(x, wid, "restored")
    x.screenshot("root", "openbox-restored")
    close_console(x, app, wid, "openbox")
    xvfb_harness.stop(manager)


def tests(x):
    home = os.path.join(x.folder, "home")
    app, wid = broken_file_starts(x, home)
    label_beside_field(x)
    app, wid = colours_stand(x, app, wid, home)
    disabled_console_keeps_open(x, app, wid)
    gpu_keeps_focus(x, wid)
    close_console(x, app, wid, "last")
    alert_over_view(x)
    menu_bar_under_openbox(x, os.path.join(x.folder, "home-openbox"))


if __name__ == "__main__":
    sys.exit(xvfb_harness.main(tests, tools=("xdotool", "import", "xwininfo", "xprop", "openbox")))
