#!/usr/bin/env python3
"""The console's dialogs and modal windows end to end on a real X server
(tests/xvfb_harness.py), with no window manager, with openbox and with twm.

A line is half typed at the prompt (`save %file 7 *`), a dialog opens
(Settings by Alt+O, About and the shortcut list from the Help menu, a modal
window made at the prompt), it closes by its button, by Escape or by the
window manager's close, and the rest of the line (` 6 + 1`, Enter) is typed:
the file then holds 43, so the line was entered whole and once, and the
console took the keys after the dialog. While a dialog is open it stands
above the console and has the keyboard; it is marked transient for the
console.
"""
import os
import subprocess
import sys
import time

import xvfb_harness

# Places in the dialogs (fonts pinned by the test's fontconfig file), in
# the coordinates of their windows; the console's menu band is inside its
# X window.
SETTINGS_OK, SETTINGS_CANCEL = (130, 271), (202, 271)
ABOUT_CLOSE = (184, 311)
HELP_MENU, SHORTCUTS_ITEM, ABOUT_ITEM = (113, 10), (170, 33), (140, 63)
ABOUT_BACKDROP = (58, 58, 60)


def start_console(x, home, folder):
    """The console in its window, working in folder (short names to type)."""
    env = dict(x.env, HOME=home)
    with open(os.devnull, "rb") as null:
        app = xvfb_harness.spawn([x.zun_path, "--gui"], env=env, stdin=null, cwd=folder,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    wid = x.find_window("^Zun Console$", 120)  # slow under the sanitizers
    x.wait_painted(wid, 300, 200)
    x.focus(wid)
    return app, wid


def wait_file(path, timeout=20):
    end = time.time() + timeout
    while not os.path.exists(path) and time.time() < end:
        time.sleep(0.1)
    time.sleep(0.2)  # written whole
    return open(path).read().strip() if os.path.exists(path) else None


def wait_gone(x, name, timeout=10):
    end = time.time() + timeout
    while time.time() < end:
        out = x.run(["xdotool", "search", "--onlyvisible", "--name", name]).stdout.split()
        if not out:
            return True
        time.sleep(0.1)
    return False


def stacking(x):
    """The names of the top-level windows, front first: the tree lists the
    root's children front first, a manager's frame with its client inside."""
    out = x.run(["xwininfo", "-root", "-tree"], check=True).stdout.decode("utf-8", "replace")
    return [line.split('"')[1] for line in out.splitlines() if line.strip().startswith("0x") and '"' in line]


def focused(x):
    return int(x.run(["xdotool", "getwindowfocus"], check=True).stdout.split()[0])


def wait_focus(x, wid, timeout=3):
    """Keys typed once the console holds the keyboard again after a dialog
    closed (on a loaded machine that takes a moment), or after the timeout:
    the check of what the keys made judges the rest."""
    end = time.time() + timeout
    while focused(x) != wid and time.time() < end:
        time.sleep(0.1)


class Cases:
    def __init__(self, x, wm, folder):
        self.x, self.wm, self.folder = x, wm, folder
        self.count = 0

    def across(self, wid, what, open_dialog, dialog_name, close):
        """Half a line, a dialog opened and closed, the rest of the line."""
        x = self.x
        self.count += 1
        name = "%s%d" % (self.wm, self.count)
        path = os.path.join(self.folder, name)
        label = "%s, %s" % (self.wm, what)
        x.type("save %%%s 7 *" % name)
        open_dialog()
        if dialog_name:
            dwid = x.find_window(dialog_name, 30)
            self.check_dialog(wid, dwid, label, dialog_name)
            close(dwid)
            x.check(label + ": dialog closed", wait_gone(x, dialog_name), True)
            wait_focus(x, wid)
        x.type(" 6 + 1")
        x.key("Return")
        x.check(label + ": the line entered whole", wait_file(path), "43")

    def check_dialog(self, wid, dwid, label, name):
        x = self.x
        x.check(label + ": transient for the console", x.prop(dwid, "WM_TRANSIENT_FOR"),
                "WM_TRANSIENT_FOR(WINDOW): window id # 0x%x" % wid)
        end = time.time() + 10
        while focused(x) != dwid and time.time() < end:
            time.sleep(0.1)
        x.check(label + ": the dialog has the keyboard", focused(x), dwid)
        names = stacking(x)
        want = name.strip("^$")
        x.check(label + ": the dialog above the console",
                want in names and names.index(want) < names.index("Zun Console"), True)

    def prompt_modal(self, wid, how):
        """A modal window made at the prompt, closed, then a line typed."""
        x = self.x
        self.count += 1
        name = "%s%d" % (self.wm, self.count)
        path = os.path.join(self.folder, name)
        label = "%s, modal made at the prompt closed by %s" % (self.wm, how)
        x.type('view/flags layout [button "c" [unview]] [modal]')
        x.key("Return")
        dwid = x.find_window("^Zun: untitled$", 30)
        self.check_dialog(wid, dwid, label, "^Zun: untitled$")
        if how == "button":
            x.click(dwid, 40, 20)
        elif how == "Escape":
            x.key("Escape")
        else:
            x.close_request(dwid)
        x.check(label + ": closed", wait_gone(x, "^Zun: untitled$"), True)
        wait_focus(x, wid)
        x.type("save %%%s 7 * 6 + 1" % name)
        x.key("Return")
        x.check(label + ": the console takes the keys", wait_file(path), "43")

    def run(self, wid, names):
        x = self.x
        alt_o = lambda: x.key("alt+o")
        help_item = lambda item: lambda: (x.click(wid, *HELP_MENU), time.sleep(0.5), x.click(wid, *item))
        cases = {
            "Settings Cancel": (alt_o, "^Settings$", lambda d: x.click(d, *SETTINGS_CANCEL)),
            "Settings OK": (alt_o, "^Settings$", lambda d: x.click(d, *SETTINGS_OK)),
            "Settings Escape": (alt_o, "^Settings$", lambda d: x.key("Escape")),
            "Settings closed by the manager": (alt_o, "^Settings$", x.close_request),
            "About Close": (help_item(ABOUT_ITEM), "^About$", lambda d: x.click(d, *ABOUT_CLOSE)),
            "About Escape": (help_item(ABOUT_ITEM), "^About$", lambda d: x.key("Escape")),
            "About closed by the manager": (help_item(ABOUT_ITEM), "^About$", x.close_request),
            "Keyboard Shortcuts": (help_item(SHORTCUTS_ITEM), None, None),
        }
        for name in names:
            if name in cases:
                self.across(wid, name, *cases[name])
            elif name == "click focus":
                self.click_focus(wid)
            else:
                self.prompt_modal(wid, name.split()[-1])

    def click_focus(self, wid):
        """A click into another window's field gives it the keyboard; a
        click into the console gives it back."""
        x = self.x
        name = self.wm + "-field"
        path = os.path.join(self.folder, name)
        x.type("w: view/no-wait/options layout [g: field 150] [offset: 20x20]")
        x.key("Return")
        fwid = x.find_window("^Zun: untitled$", 30)
        x.click(wid, 300, 400)
        x.type("save %%%s " % name)
        x.click(fwid, 40, 15)
        x.type("xyz")
        x.click(wid, 300, 400)
        x.type("g/text")
        x.key("Return")
        x.check(self.wm + ": typed into the field clicked", wait_file(path), '"xyz"')
        x.type("unview/only w")
        x.key("Return")
        x.check(self.wm + ": field window closed", wait_gone(x, "^Zun: untitled$"), True)


# Each way of closing under each manager; fewer under twm, whose point is
# the stacking and the keyboard without activation requests.
CASES = {
    "none": ["Settings Cancel", "Settings OK", "Settings Escape", "Settings closed by the manager", "About Close",
             "About Escape", "About closed by the manager", "Keyboard Shortcuts", "modal button", "modal Escape",
             "modal manager", "click focus"],
    "openbox": ["Settings Cancel", "About Escape", "Settings closed by the manager", "Keyboard Shortcuts",
                "modal button", "modal Escape", "modal manager"],
    "twm": ["Settings Escape", "About Close", "modal button"],
}


def start_wm(x, cmd, ready):
    wm = xvfb_harness.spawn(cmd, env=x.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    end = time.time() + 10
    while not ready():
        if time.time() > end:
            raise xvfb_harness.XError("%s did not start" % cmd[0])
        time.sleep(0.1)
    return wm


def no_wm_stacking(x, wid, home):
    """No window manager: the About box over the console, by its pixels."""
    x.click(wid, *HELP_MENU)
    time.sleep(0.5)
    x.click(wid, *ABOUT_ITEM)
    dwid = x.find_window("^About$", 30)
    dx, dy, dw, dh = x.geometry(dwid)
    end = time.time() + 10
    while not xvfb_harness.near(x.pixel("root", dx + 10, dy + 100), ABOUT_BACKDROP) and time.time() < end:
        time.sleep(0.2)
    x.check("no manager: About drawn over the console", x.pixel("root", dx + 10, dy + 100), ABOUT_BACKDROP)
    x.screenshot("root", "about-over-console")
    x.key("Escape")
    wait_gone(x, "^About$")


def tests(x):
    folder = os.path.join(x.folder, "out")
    os.makedirs(folder)
    for wm in ("none", "openbox", "twm"):
        home = os.path.join(x.folder, "home-" + wm)
        os.makedirs(home)
        manager = None
        if wm == "openbox":
            manager = start_wm(x, ["openbox", "--sm-disable"], lambda: "window id" in x.run(
                ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"]).stdout.decode())
        elif wm == "twm":
            manager = start_wm(x, ["twm"], lambda: x.run(
                ["xdotool", "search", "--name", "^TWM Icon Manager$"]).stdout.strip() != b"")
        app, wid = start_console(x, home, folder)
        if wm == "none":
            no_wm_stacking(x, wid, home)
        Cases(x, wm, folder).run(wid, CASES[wm])
        x.screenshot("root", "console-" + wm)
        x.close_request(wid)
        end = time.time() + 30
        while app.poll() is None and time.time() < end:
            time.sleep(0.2)
        x.check(wm + ": console closed", app.poll(), 0)
        xvfb_harness.stop(app)
        if manager:
            xvfb_harness.stop(manager)


if __name__ == "__main__":
    sys.exit(xvfb_harness.main(tests, tools=("xdotool", "import", "xwininfo", "xprop", "openbox", "twm")))
