#!/usr/bin/env python3
"""The clipboard on a real X server: xclip is the other program.

Xvfb runs on a free display through the shared harness (xvfb_harness.py),
which stops everything it started. Text goes both ways (non-ASCII, a 1 MiB
text of ours and a 5 MB one of xclip's, both through INCR), file lists as text/uri-list, images as image/png (ours decoded
by ImageMagick), TARGETS as xclip lists them, an owner that never answers, and
losing the clipboard to xclip; what we copied is pasted while zun waits for
a child (the child pastes it), sleeps, reads a line and computes. Without Xvfb, xclip or ImageMagick the test is
skipped, except under CI=true, where it fails.
"""
import ctypes
import os
import subprocess
import sys
import time
import struct
import zlib

import xvfb_harness

ZUN = sys.argv[1]
FAILURES = []


def check(what, got, want):
    if got != want:
        FAILURES.append("%s:\n  want %.200r\n  got  %.200r" % (what, want, got))


class Session(xvfb_harness.Session):
    def zun_owning(self, body, then, serve=60):
        """Runs body (which writes the clipboard), then `then()` while zun serves
        (stopped once it returns)."""
        proc = self.start_zun(body + '\nprint "ready"\nwait %d' % serve)
        try:
            self.read_until(proc, "ready", timeout=30)
            return then()
        finally:
            xvfb_harness.stop(proc)

    def xclip_out(self, target=None, timeout=10):
        cmd = ["xclip", "-selection", "clipboard", "-o"] + (["-t", target] if target else [])
        return self.run(cmd, timeout=timeout).stdout

    def xclip_in(self, data, target=None):
        """xclip owns the clipboard in the foreground until stopped."""
        cmd = ["xclip", "-quiet", "-selection", "clipboard", "-i"] + (["-t", target] if target else [])
        x = libx11()
        d = x.XOpenDisplay(self.display.encode())
        clipboard = x.XInternAtom(d, b"CLIPBOARD", 0)
        before = x.XGetSelectionOwner(d, clipboard)
        proc = xvfb_harness.spawn(cmd, env=self.env, stdin=subprocess.PIPE,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        proc.stdin.write(data)
        proc.stdin.close()
        # It takes the selection once its input ends, later under load.
        deadline = time.monotonic() + 20
        while x.XGetSelectionOwner(d, clipboard) in (0, before) and time.monotonic() < deadline:
            time.sleep(0.02)
        x.XCloseDisplay(d)
        return proc


def png(width, height, rgba):
    raw = b"".join(b"\0" + rgba[y * width * 4:(y + 1) * width * 4] for y in range(height))
    chunk = lambda kind, data: (struct.pack(">I", len(data)) + kind + data +
                                struct.pack(">I", zlib.crc32(kind + data)))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def silent_owner(display):
    """Our own connection owns CLIPBOARD and never reads its events."""
    x = libx11()
    d = x.XOpenDisplay(display.encode())
    w = x.XCreateSimpleWindow(d, x.XDefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0)
    x.XSetSelectionOwner(d, x.XInternAtom(d, b"CLIPBOARD", 0), w, 0)
    x.XSync(d, 0)
    return lambda: x.XCloseDisplay(d)


class SelectionRequest(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("owner", ctypes.c_ulong), ("requestor", ctypes.c_ulong),
                ("selection", ctypes.c_ulong), ("target", ctypes.c_ulong), ("property", ctypes.c_ulong),
                ("time", ctypes.c_ulong)]


class SelectionNotify(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("requestor", ctypes.c_ulong), ("selection", ctypes.c_ulong),
                ("target", ctypes.c_ulong), ("property", ctypes.c_ulong), ("time", ctypes.c_ulong)]


class PropertyEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("atom", ctypes.c_ulong),
                ("time", ctypes.c_ulong), ("state", ctypes.c_int)]


def libx11():
    x = ctypes.CDLL("libX11.so.6")
    for name, res, args in [
            ("XOpenDisplay", ctypes.c_void_p, [ctypes.c_char_p]),
            ("XDefaultRootWindow", ctypes.c_ulong, [ctypes.c_void_p]),
            ("XCreateSimpleWindow", ctypes.c_ulong, [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_int] * 2 +
             [ctypes.c_uint] * 3 + [ctypes.c_ulong] * 2),
            ("XInternAtom", ctypes.c_ulong, [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]),
            ("XGetSelectionOwner", ctypes.c_ulong, [ctypes.c_void_p, ctypes.c_ulong]),
            ("XSetSelectionOwner", ctypes.c_int, [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong]),
            ("XConvertSelection", ctypes.c_int, [ctypes.c_void_p] + [ctypes.c_ulong] * 5),
            ("XSendEvent", ctypes.c_int, [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                          ctypes.c_void_p]),
            ("XGetWindowProperty", ctypes.c_int, [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long,
                                                  ctypes.c_long, ctypes.c_int, ctypes.c_ulong] +
             [ctypes.c_void_p] * 5),
            ("XChangeProperty", ctypes.c_int, [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong,
                                               ctypes.c_int, ctypes.c_int, ctypes.c_void_p, ctypes.c_int]),
            ("XPending", ctypes.c_int, [ctypes.c_void_p]),
            ("XNextEvent", ctypes.c_int, [ctypes.c_void_p, ctypes.c_void_p]),
            ("XFlush", ctypes.c_int, [ctypes.c_void_p]),
            ("XSelectInput", ctypes.c_int, [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]),
            ("XSync", ctypes.c_int, [ctypes.c_void_p, ctypes.c_int]),
            ("XFree", ctypes.c_int, [ctypes.c_void_p]),
            ("XCloseDisplay", ctypes.c_int, [ctypes.c_void_p])]:
        getattr(x, name).restype = res
        getattr(x, name).argtypes = args
    return x


def events(x, d, seconds):
    """The events of connection d as they come, for at most seconds: each as
    (its type, its bytes)."""
    event = (ctypes.c_char * 192)()
    deadline = time.time() + seconds
    while time.time() < deadline:
        if not x.XPending(d):
            time.sleep(0.005)
            continue
        x.XNextEvent(d, event)
        yield ctypes.c_int.from_buffer(event).value, event


def clipboard_manager(display, seconds):
    """A clipboard manager for one save: answers SAVE_TARGETS after taking the
    owner's UTF8_STRING. Runs until then or until the time passes; answers
    the text saved, or None."""
    x = libx11()
    d = x.XOpenDisplay(display.encode())
    w = x.XCreateSimpleWindow(d, x.XDefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0)
    atom = lambda name: x.XInternAtom(d, name, 0)
    x.XSetSelectionOwner(d, atom(b"CLIPBOARD_MANAGER"), w, 0)
    x.XSync(d, 0)
    ready.set()
    saved = None
    for kind, event in events(x, d, seconds):
        if kind == 30:  # SelectionRequest
            req = SelectionRequest.from_buffer(event)
            if req.target != atom(b"SAVE_TARGETS"):
                continue
            x.XConvertSelection(d, atom(b"CLIPBOARD"), atom(b"UTF8_STRING"), atom(b"SAVED"), w, 0)
            x.XFlush(d)
            pending = SelectionNotify(type=31, requestor=req.requestor, selection=req.selection,
                                      target=req.target, property=req.property, time=req.time)
        elif kind == 31:  # SelectionNotify: the owner's text
            got = SelectionNotify.from_buffer(event)
            if got.property:
                saved = read_property(x, d, w, got.property)
            x.XSendEvent(d, pending.requestor, 0, 0, ctypes.byref(pending))
            x.XFlush(d)
            break
    x.XCloseDisplay(d)
    return saved


ready = __import__("threading").Event()


def read_property(x, d, w, prop):
    kind, fmt, n, after, data = (ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong(),
                                 ctypes.c_void_p())
    x.XGetWindowProperty(d, w, prop, 0, 1 << 20, 1, 0, ctypes.byref(kind), ctypes.byref(fmt), ctypes.byref(n),
                         ctypes.byref(after), ctypes.byref(data))
    if not data.value:
        return None
    size = n.value * (ctypes.sizeof(ctypes.c_long) if fmt.value == 32 else 1)
    raw = ctypes.string_at(data, size)
    x.XFree(data)
    return list((ctypes.c_long * n.value).from_buffer_copy(raw)) if fmt.value == 32 else raw


def slow_incr_paste(display, after_first_chunk):
    """Pastes the clipboard as UTF8_STRING through INCR, calling
    after_first_chunk() once the first chunk came; the bytes, or None if the
    transfer stalled."""
    x = libx11()
    d = x.XOpenDisplay(display.encode())
    w = x.XCreateSimpleWindow(d, x.XDefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0)
    x.XSelectInput(d, w, 0x400000)  # PropertyChangeMask
    atom = lambda name: x.XInternAtom(d, name, 0)
    incoming = atom(b"INCOMING")
    x.XConvertSelection(d, atom(b"CLIPBOARD"), atom(b"UTF8_STRING"), incoming, w, 0)
    x.XFlush(d)
    chunks, started = [], False
    for kind, event in events(x, d, 20):
        if kind == 31 and not started:  # SelectionNotify: INCR, started by deleting it
            started = read_property(x, d, w, incoming) is not None
            x.XFlush(d)
        elif kind == 28 and started:  # PropertyNotify
            p = PropertyEvent.from_buffer(event)
            if p.atom != incoming or p.state != 0:
                continue
            chunk = read_property(x, d, w, incoming) or b""
            x.XFlush(d)
            if not chunk:
                x.XCloseDisplay(d)
                return b"".join(chunks)
            chunks.append(chunk)
            if len(chunks) == 1:
                after_first_chunk()
    x.XCloseDisplay(d)
    return None


def multiple_request(display):
    """MULTIPLE for UTF8_STRING and image/png: the text, and None for the target not offered."""
    x = libx11()
    d = x.XOpenDisplay(display.encode())
    w = x.XCreateSimpleWindow(d, x.XDefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0)
    atom = lambda name: x.XInternAtom(d, name, 0)
    pairs = (ctypes.c_long * 4)(atom(b"UTF8_STRING"), atom(b"P1"), atom(b"image/png"), atom(b"P2"))
    x.XChangeProperty(d, w, atom(b"PAIRS"), atom(b"ATOM_PAIR"), 32, 0, pairs, 4)
    x.XConvertSelection(d, atom(b"CLIPBOARD"), atom(b"MULTIPLE"), atom(b"PAIRS"), w, 0)
    x.XFlush(d)
    answer = None
    for kind, event in events(x, d, 5):
        if kind == 31:
            got = SelectionNotify.from_buffer(event)
            answer = (got.property == atom(b"PAIRS"), read_property(x, d, w, atom(b"PAIRS")),
                      read_property(x, d, w, atom(b"P1")))
            answer = (answer[0], [a == 0 for a in answer[1]], answer[2])
            break
    x.XCloseDisplay(d)
    return answer


def tests(s, display, folder):
    check("no owner", s.zun("print mold read-clipboard"), "none\n")

    # Text both ways.
    text = "grüße € 😀 ✓"
    got = s.zun_owning('write-clipboard "%s"' % text, lambda: s.xclip_out())
    check("our text read by xclip", got.decode("utf-8"), text)
    xc = s.xclip_in("xclip: ünïcödé ☃\n".encode())
    check("xclip's text", s.zun("print mold read-clipboard"), '"xclip: ünïcödé ☃^/"\n')
    xvfb_harness.stop(xc)

    # Large texts: ours (1 MiB) through our INCR, xclip's (5 MB) through its INCR.
    big = os.path.join(folder, "big.txt")
    with open(big, "w", encoding="utf-8") as f:
        f.write("".join("line %d ä\n" % i for i in range(100000))[:1 << 20])
    want = open(big, "rb").read()
    got = s.zun_owning("write-clipboard read %%%s" % big, lambda: s.xclip_out())
    check("1 MiB read by xclip (length)", len(got), len(want))
    check("1 MiB read by xclip", got == want, True)
    huge = bytes(b"0123456789abcdefghijklmnopqrstuvwxyz\n" * 140000)[:5000000]
    xc = s.xclip_in(huge)
    huge_file = os.path.join(folder, "huge.txt")
    with open(huge_file, "wb") as f:
        f.write(huge)
    check("5 MB from xclip", s.zun("x: read-clipboard print length? x print x = read %%%s" % huge_file),
          "5000000\ntrue\n")
    xvfb_harness.stop(xc)

    # Reading what we own goes through the server, INCR included.
    check("our own texts back", s.zun('write-clipboard "é" print mold read-clipboard\n'
                                      'write-clipboard read %%%s print equal? read-clipboard read %%%s\n'
                                      'print write-clipboard none print mold read-clipboard' % (big, big)),
          '"é"\ntrue\ntrue\nnone\n')

    # What we own is served whatever the interpreter does: waiting for a
    # child that itself pastes it, sleeping, reading a line, computing.
    copied = os.path.join(folder, "pasted.txt")
    check("pasted by a child call/output waits for",
          s.zun('write-clipboard "zun owns this"\nout: copy ""\n'
                'call/shell/output "timeout 10 xclip -o -selection clipboard" out\nprint mold out'),
          '"zun owns this"\n')
    check("pasted by a child call/wait waits for",
          s.zun('write-clipboard "waited for"\n'
                'call/wait/shell "timeout 10 xclip -o -selection clipboard > %s"\nprint read %%%s'
                % (copied, copied)), "waited for\n")
    for what, body in [("wait", "wait 60"), ("input", "input"),
                       ("a long loop", "end: now/precise + 0:01:00 while [now/precise < end] [x: 1 + 1]")]:
        proc = xvfb_harness.spawn([ZUN, s.script('write-clipboard "during %s"\nprint "ready"\n%s'
                                                 % (what, body))],
                                  env=s.env, bufsize=0, stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        proc.seen = []
        try:
            s.read_until(proc, "ready", timeout=60)
            check("pasted during " + what, s.xclip_out(timeout=10).decode(), "during " + what)
        except xvfb_harness.XError as e:
            FAILURES.append("pasted during %s: %s" % (what, e))
        finally:
            xvfb_harness.stop(proc)

    # Several requestors at once, each through INCR.
    def three_readers():
        procs = [xvfb_harness.spawn(["xclip", "-selection", "clipboard", "-o"], env=s.env,
                                           stdout=subprocess.PIPE) for _ in range(3)]
        return [p.communicate(timeout=10)[0] for p in procs]
    outs = s.zun_owning("write-clipboard read %%%s" % big, three_readers)
    check("three INCR transfers at once", [o == want for o in outs], [True] * 3)

    # A paste under way when zun ends is finished first.
    proc = xvfb_harness.spawn([ZUN, s.script('write-clipboard read %%%s\nprint "ready"\ninput' % big)],
                              env=s.env, bufsize=0, stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    proc.seen = []
    try:
        s.read_until(proc, "ready", timeout=30)

        def end_zun():
            proc.stdin.write(b"\n")
            proc.stdin.flush()
            time.sleep(1)
        got = slow_incr_paste(display, end_zun)
        check("paste finished as zun ends", got == want, True)
    finally:
        xvfb_harness.stop(proc)

    # File lists.
    xc = s.xclip_in(b"file:///tmp/a%20b\r\nfile:///tmp/%C3%BC\r\n", "text/uri-list")
    check("uri-list from xclip", s.zun("print mold read-clipboard"), '[%"/tmp/a b" %/tmp/ü]\n')
    xvfb_harness.stop(xc)
    got = s.zun_owning('write-clipboard [%/tmp/a %"/tmp/b c" %/tmp/ü]', lambda: s.xclip_out("text/uri-list"))
    check("our uri-list", got, b"file:///tmp/a\r\nfile:///tmp/b%20c\r\nfile:///tmp/%C3%BC\r\n")

    # MULTIPLE: each pair converted, a refused one's property set to None.
    check("MULTIPLE", s.zun_owning('write-clipboard "multi"', lambda: multiple_request(display)),
          (True, [False, False, False, True], b"multi"))

    # Targets as xclip lists them.
    got = s.zun_owning('write-clipboard "t"', lambda: s.xclip_out("TARGETS"))
    check("TARGETS", got.decode().split(),
          ["TARGETS", "TIMESTAMP", "MULTIPLE", "UTF8_STRING", "text/plain;charset=utf-8", "TEXT", "STRING"])
    got = s.zun_owning("write-clipboard none", lambda: s.xclip_out("TARGETS"))
    check("TARGETS after none", got.decode().split(), ["TARGETS", "TIMESTAMP", "MULTIPLE"])

    # Images: xclip's PNG read; ours decoded by ImageMagick to the same pixels.
    pixels = bytes([255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 255, 10, 20, 30, 0, 255, 255, 255, 255, 0, 0, 0, 64])
    xc = s.xclip_in(png(3, 2, pixels), "image/png")
    check("png from xclip", s.zun("i: read-clipboard print i/size print pick i 2 print pick i 4"),
          "3x2\n0.255.0.127\n10.20.30.255\n")
    xvfb_harness.stop(xc)
    made = "make image! [3x2 #{%s} #{%s}]" % (
        bytes(b for i, b in enumerate(pixels) if i % 4 != 3).hex(),
        bytes(255 - b for i, b in enumerate(pixels) if i % 4 == 3).hex())
    got = s.zun_owning("write-clipboard " + made, lambda: s.xclip_out("image/png"))
    decoded = subprocess.run(["convert", "png:-", "-depth", "8", "rgba:-"], input=got,
                             capture_output=True, timeout=20).stdout
    check("our png through ImageMagick", decoded, pixels)

    # Losing the clipboard to xclip.
    def take_over():
        return s.xclip_in(b"theirs")
    holder = []
    proc = xvfb_harness.spawn([ZUN, s.script('print write-clipboard "ours"\nprint "ready"\nwait 1\n'
                                              'print mold read-clipboard')],
                              env=s.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    line = proc.stdout.readline()
    line = proc.stdout.readline()
    holder.append(take_over())
    out = proc.communicate(timeout=20)[0].decode()
    check("after xclip took it", out, '"theirs"\n')
    xvfb_harness.stop(holder[0])

    # At exit a clipboard manager is asked to keep what we own.
    result = []
    manager = __import__("threading").Thread(target=lambda: result.append(clipboard_manager(display, 10)))
    manager.start()
    ready.wait(10)
    start = time.time()
    check("exit with a manager", s.zun('print write-clipboard "kept ü"'), "true\n")
    manager.join(15)
    check("saved by the manager", result, ["kept ü".encode()])
    if time.time() - start > 8:
        FAILURES.append("exit with a manager took %.1f s" % (time.time() - start))

    # An owner that never answers: false within the reply time.
    close = silent_owner(display)
    start = time.time()
    check("silent owner", s.zun("print mold read-clipboard"), "false\n")
    elapsed = time.time() - start
    if elapsed > 8:
        FAILURES.append("silent owner took %.1f s" % elapsed)
    close()


def run(session):
    s = Session(session.zun_path, session.display, session.folder)
    tests(s, session.display, session.folder)
    session.failures.extend(FAILURES)


if __name__ == "__main__":
    sys.exit(xvfb_harness.main(run, tools=("xclip", "convert")))
