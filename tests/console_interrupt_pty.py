#!/usr/bin/env python3
"""Ctrl-C on the terminal console, and a cut UTF-8 sequence in its line editor.

A printing loop that fills the terminal (which reads nothing for half a
second) is halted by Ctrl-C, at ten alignments of the output, and the console
goes on. Natives that run long are halted too: an endless parse rule, the
base-58 encoder and decoder on 200 kB, a read of /dev/zero, a find that is
quadratic, sort and mold of millions of integers, zstd at level 19, the
decoding of a 20000x20000 PNG. Each is back at the prompt within the bound
after the Ctrl-C, and the image's memory is given back. Bytes E2 82 then
Enter: the Enter still ends the line, the cut sequence becomes U+FFFD.
Usage: console_interrupt_pty.py ZUN [BOUND] [--sanitized]
BOUND: seconds from Ctrl-C to the prompt (0.5; the sanitized build with its
collector stress gets more). --sanitized: no look at the resident memory,
which the sanitizers' quarantine keeps.
"""
import os
import signal
import struct
import sys
import tempfile
import time
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from line_editor_pty import Console  # noqa: E402

HALTED = b"(halted)\r\n>> "


def halt(con, what, bound):
    """Types Ctrl-C and waits, at most bound seconds, for the prompt."""
    con.seen = b""
    start = time.monotonic()
    con.type("\x03")
    while HALTED not in con.seen:
        left = start + bound - time.monotonic()
        if left <= 0:
            raise AssertionError("%s: no prompt %.1f s after Ctrl-C; screen: %r"
                                 % (what, bound, con.seen[-300:]))
        con.take(left)
    con.seen = con.seen[con.seen.index(HALTED) + len(HALTED):]
    return time.monotonic() - start


def printing_loop(con, bound):
    """Ctrl-C while print blocks on a full terminal: a write cut short by
    the signal is no failure of the output. The length of the printed line
    and the time the terminal is left unread move where the signal falls."""
    took = []
    for i in range(10):
        text = "spam " * (1 + i % 4) + "x" * (i * 7 % 11)
        con.type('prin "" loop 1000000 [print "%s"]\r' % text)
        con.read_until("\n%s\r\n" % text)
        time.sleep(0.5 + 0.013 * i)  # nothing read: print fills the terminal
        took.append(halt(con, "printing %r" % text, bound))
    return took


def write_png(path, size):
    """A grey 8-bit PNG of size x size black pixels. Its deflate stream is
    one compressed band of rows, flushed in full, repeated: each copy stands
    alone, so the file is made in a moment."""
    band = 1000
    rows = b"\0" * ((size + 1) * band)
    raw = zlib.compressobj(9, zlib.DEFLATED, -15)
    segment = raw.compress(rows) + raw.flush(zlib.Z_FULL_FLUSH)
    adler = 1
    for _ in range(size // band):
        adler = zlib.adler32(rows, adler)
    stream = (b"\x78\xda" + segment * (size // band) + zlib.compressobj(9, zlib.DEFLATED, -15).flush()
              + struct.pack(">I", adler))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 0, 0, 0, 0))
                + chunk(b"IDAT", stream) + chunk(b"IEND", b""))


def memory_kb(pid, field):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise AssertionError("no %s in /proc/%d/status" % (field, pid))


# (what, a set-up line or None, the command; "running" is printed first)
NATIVES = [
    ("an endless parse", None, "parse {} [while [opt {b}]]"),
    ("enbase/base 58 of 200 kB", "b: append/dup #{} #{FF} 200000", "enbase/base b 58"),
    ("debase/base 58 of 270 kB", 's: append/dup copy "" "z" 270000', "debase/base s 58"),
    ("read %/dev/zero", None, "read %/dev/zero"),
    # a sequence of 100,000 words tried at 100,000 places
    ("find of a long sequence", "b: append/dup copy [] 'a 200000 p: append/dup copy [] 'a 100000 "
     "append p 'b", "find b p"),
]


def halt_each(con, bound, cases):
    took = []
    for what, setup, command in cases:
        if setup:
            con.type(setup + "\r")
            con.read_until("\n>> ")
        con.type('print "running" ' + command + "\r")
        con.read_until("\nrunning\r\n")
        time.sleep(0.3)
        took.append(halt(con, what, bound))
    return took


def long_natives(con, bound, png, sanitized):
    # the sanitized build runs each step many times slower: smaller data
    # still takes seconds there
    n = 1000000 if sanitized else 10000000
    took = halt_each(con, bound, NATIVES + [
        ("sort of %d integers" % n,
         "random/seed 1 k: make block! %d loop %d [append k random 1000000000]" % (n, n), "sort k"),
        # mold of one million takes under the 0.3 s waited before the
        # Ctrl-C in the sanitized build: eight times as many there
        ("mold of %d integers" % (8 * n if sanitized else n), None,
         "mold reduce [k k k k k k k k]" if sanitized else "mold k"),
        ("zstd level 19 of 4 MB", "z: read/binary/part %/dev/urandom 4000000", "compress/level z 'zstd 19"),
    ])
    before = memory_kb(con.pid, "VmRSS")
    took += halt_each(con, bound, [("a 20000x20000 PNG", None, "load %" + png)])
    # the pixels decoded before the Ctrl-C are given back
    grown = memory_kb(con.pid, "VmRSS") - before
    if not sanitized and grown > 64 * 1024:
        raise AssertionError("the halted PNG decode left %d kB more resident" % grown)
    return took


def cut_utf8(con):
    """A sequence cut short is closed by the byte that cannot continue it;
    that byte (Enter, a quote) keeps its meaning."""
    con.type('length? "a')
    os.write(con.fd, b"\xe2\x82")
    con.type('"\r')
    con.read_until("== 2\r\n>> ")
    for cut, number in [(b"\xe2\x82", "2"), (b"\xf0\x9f\x98", "3"), (b"\xc3", "4")]:
        os.write(con.fd, cut + b"\r")
        con.read_until("\n>> ")  # the line ran (a word with no value)
        con.type(number + "\r")
        con.read_until("== %s\r\n>> " % number)


def main(argv):
    zun = argv[1]
    bound = float(argv[2]) if len(argv) > 2 else 0.5
    sanitized = "--sanitized" in argv
    with tempfile.TemporaryDirectory() as tmp:
        png = os.path.join(tmp, "big.png")
        write_png(png, 20000)
        con = Console(zun)
        try:
            con.read_until(">> ")
            cut_utf8(con)
            took = printing_loop(con, bound)
            took += long_natives(con, bound, png, sanitized)
            con.type("6 * 7\r")
            con.read_until("== 42\r\n>> ")
            con.type("quit\r")
            status = con.finish()  # killed by it when it does not end
        except AssertionError as e:
            os.kill(con.pid, signal.SIGKILL)
            os.waitpid(con.pid, 0)
            print(e)
            return 1
    print("Ctrl-C to prompt: " + " ".join("%.3f" % t for t in took))
    if status != 0:
        print("exit status %d" % status)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
