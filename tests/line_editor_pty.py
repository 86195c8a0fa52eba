#!/usr/bin/env python3
"""The console's line editor on a pseudo-terminal.

Types the start of a word and Tab, then a refinement's start and Tab, and
watches the line become the completed path; the line then runs. Up brings
the line back from the history, Left and a typed character edit it in the
middle, several candidates are listed, Ctrl-C drops the typed line and Ctrl-D
on an empty line ends the console. A Ctrl-D inside an entry of several
lines drops the entry; a long line is written to the terminal about once, and
a paste of many lines keeps the history bounded. What the edited row shows is
judged on a small model of the terminal's screen row, since the editor writes
only what changed.
Usage: line_editor_pty.py ZUN
"""
import os
import pty
import re
import select
import signal
import sys
import time

TIMEOUT = 60  # a wait returns as soon as its text shows; the limit only bounds a failure
START_TIMEOUT = 90  # start-up on a machine busy with other tests


def process_state(pid):
    """Each thread's state and wait channel, to tell a stall from slowness."""
    states = []
    try:
        for task in sorted(os.listdir("/proc/%d/task" % pid)):
            with open("/proc/%d/task/%s/stat" % (pid, task)) as f:
                state = f.read().rsplit(")", 1)[1].split()[0]
            with open("/proc/%d/task/%s/wchan" % (pid, task)) as f:
                states.append("%s:%s/%s" % (task, state, f.read().strip() or "-"))
    except OSError as e:
        states.append(str(e))
    return " ".join(states)
CONTROL = re.compile(rb"\x1b\[(\d*)([A-Za-z])|[\r\n\x07]")


class Row:
    """The cursor's screen row as the editor's output leaves it."""

    def __init__(self):
        self.cells = []
        self.col = 0
        self.pending = b""

    def feed(self, data):
        data = self.pending + data
        # a sequence cut at the chunk's end waits for the rest
        cut = data.rfind(b"\x1b")
        if cut >= 0 and not CONTROL.match(data, cut):
            data, self.pending = data[:cut], data[cut:]
        else:
            self.pending = b""
        at = 0
        for m in CONTROL.finditer(data):
            self.put(data[at:m.start()])
            at = m.end()
            what = m.group(0)
            if what == b"\r":
                self.col = 0
            elif what == b"\n":
                self.cells, self.col = [], 0
            elif m.group(2) == b"C":
                self.col += int(m.group(1) or 1)
            elif m.group(2) == b"D":
                self.col = max(0, self.col - int(m.group(1) or 1))
            elif m.group(2) == b"K":
                del self.cells[self.col:]
        self.put(data[at:])

    def put(self, text):
        for ch in text.decode("utf-8", "replace"):
            self.cells.extend(" " * (self.col - len(self.cells)))
            if self.col < len(self.cells):
                self.cells[self.col] = ch
            else:
                self.cells.append(ch)
            self.col += 1

    def text(self):
        return "".join(self.cells)


class Console:
    def __init__(self, zun):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.environ["TERM"] = "xterm"
            os.environ.pop("COLUMNS", None)
            os.execv(zun, [zun])
        self.seen = b""
        self.row = Row()
        self.written = 0  # bytes the console wrote, all told

    def take(self, wait):
        """Reads what the console wrote within `wait` seconds."""
        if not select.select([self.fd], [], [], wait)[0]:
            return False
        try:
            chunk = os.read(self.fd, 65536)
        except OSError:
            chunk = b""
        if not chunk:
            raise AssertionError("console ended; screen: %r" % self.seen[-400:])
        self.seen += chunk
        self.written += len(chunk)
        self.row.feed(chunk)
        return True

    def row_shows(self, wanted):
        """Waits until the cursor's row reads `wanted` (from its start)."""
        deadline = time.time() + TIMEOUT
        while self.row.text().rstrip() != wanted:
            left = deadline - time.time()
            if left <= 0:
                raise AssertionError("waited for the row %r; it shows %r" % (wanted, self.row.text()))
            self.take(left)
        self.seen = b""

    def paste(self, data):
        """Writes a lot at once, reading the console's output meanwhile so
        neither side blocks."""
        data = data.encode()
        while data:
            if select.select([], [self.fd], [], 0)[1]:
                n = os.write(self.fd, data[:1024])
                data = data[n:]
            self.take(0.001)

    def read_until(self, wanted, wait=TIMEOUT):
        """Reads until `wanted` comes after what was already taken."""
        wanted = wanted.encode()
        deadline = time.time() + wait
        while wanted not in self.seen:
            left = deadline - time.time()
            if left <= 0:
                raise AssertionError("waited for %r; screen: %r; threads: %s"
                                     % (wanted, self.seen[-400:], process_state(self.pid)))
            self.take(left)
        cut = self.seen.index(wanted) + len(wanted)
        taken, self.seen = self.seen[:cut], self.seen[cut:]
        return taken.decode("utf-8", "replace")

    def type(self, text):
        os.write(self.fd, text.encode())

    def finish(self):
        deadline = time.time() + TIMEOUT
        while time.time() < deadline:
            done, status = os.waitpid(self.pid, os.WNOHANG)
            if done:
                return os.waitstatus_to_exitcode(status)
            try:
                if select.select([self.fd], [], [], 0.1)[0]:
                    self.seen += os.read(self.fd, 4096)
            except OSError:
                pass
        os.kill(self.pid, signal.SIGKILL)
        os.waitpid(self.pid, 0)
        raise AssertionError("console did not end; screen: %r" % self.seen[-400:])


def main(zun):
    con = Console(zun)
    try:
        con.read_until(">> ", START_TIMEOUT)
        con.type("appe\t")
        con.row_shows(">> append")
        con.type("/o\t")
        con.row_shows(">> append/only")
        con.type(" [] [x]\r")
        con.read_until("== [[x]]")
        con.read_until(">> ")
        # Up recalls the line; Left twice and a key edit inside it
        con.type("\x1b[A")
        con.row_shows(">> append/only [] [x]")
        con.type("\x1b[D\x1b[Dy \r")
        con.read_until("== [[y x]]")
        con.read_until(">> ")
        # several candidates are listed, then the prompt and line again
        con.type("to-lo\t")
        con.read_until("to-local-date  to-local-file  to-logic")
        con.row_shows(">> to-lo")
        con.type("\x15")  # Ctrl-U clears the line
        # Ctrl-C drops what was typed
        con.type("qqzz")
        con.row_shows(">> qqzz")
        con.type("\x03")
        con.read_until(">> ")
        con.type("6 * 7\r")
        con.read_until("== 42")
        con.read_until(">> ")
        # Ctrl-D inside an open entry drops the entry and the console goes on
        con.type("[1 2\r")
        con.read_until("[    ")
        con.type("\x04")
        con.read_until("(escape)")
        con.read_until(">> ")
        con.type("6 * 8\r")
        con.read_until("== 48")
        con.read_until(">> ")
        # a long line: written to the terminal about once, whatever its length
        count = 100000
        before = con.written
        con.paste('length? "%s"\r' % ("ab" * (count // 2)))
        con.read_until("== %d" % count)
        con.read_until(">> ")
        if con.written - before > 3 * count:
            raise AssertionError("a line of %d characters wrote %d bytes"
                                 % (count, con.written - before))
        # moving inside it redraws the row around the caret only
        con.type("x: \"" + "0123456789" * 20 + "\"")
        con.type("\x01")  # Home
        con.row_shows('>> x: "' + ("0123456789" * 8)[:72])
        con.type("\x05!\r")  # End, then a character after the closing quote
        con.read_until("! has no value")
        con.read_until(">> ")
        # a paste of many lines: the history keeps the newest thousand
        con.paste("".join("%d\r" % i for i in range(1100)))
        con.read_until("== 1099")
        con.read_until(">> ")
        con.type("length? system/console/history\r")
        con.read_until("== 1000")
        con.read_until(">> ")
        con.type("\x1b[A\x1b[A")
        con.row_shows(">> 1099")
        con.type("\x15")
        con.type("\x04")  # Ctrl-D on an empty line: end of input
        status = con.finish()
    except AssertionError as e:
        try:
            os.kill(con.pid, signal.SIGKILL)
            os.waitpid(con.pid, 0)
        except (ProcessLookupError, ChildProcessError):
            pass  # finish() already ended it
        print(e)
        return 1
    if status != 0:
        print("exit status %d" % status)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
