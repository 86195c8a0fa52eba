#!/usr/bin/env python3
"""Sizes a file or a server claims, under an address-space limit of 1 GB set
in the child (RLIMIT_AS): a claim the data does not back is refused without
taking the memory, and memory that cannot be had raises no-memory; the
process never aborts. An HTTP reply announcing 2 GB that never comes keeps
the process small. Release build only: the sanitizers reserve terabytes of
address space, so no limit can be set under them.
Usage: memory_limits.py ZUN
"""
import os
import resource
import struct
import subprocess
import sys
import tempfile
import threading
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
LIMIT = 1 << 30
SIDE = 23170  # 23170 x 23170 x 4 bytes just fits the size limits
failures = []


def fail(name, text):
    failures.append("%s: %s" % (name, text))


def limited():
    resource.setrlimit(resource.RLIMIT_AS, (LIMIT, LIMIT))


def run(zun, code, limit=True, timeout=120):
    """Status, output lines and peak memory (KB) of a script."""
    with tempfile.NamedTemporaryFile("w", suffix=".zun", delete=False) as f:
        f.write("Zun []\n" + code + "\n")
        path = f.name
    env = {k: v for k, v in os.environ.items() if "proxy" not in k.lower()}
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        proc = subprocess.Popen([zun, path], stdout=out, stderr=err, stdin=subprocess.DEVNULL,
                                env=env, preexec_fn=limited if limit else None)
        timer = threading.Timer(timeout, proc.kill)
        timer.start()
        _, status, usage = os.wait4(proc.pid, 0)  # this child's own peak memory
        timer.cancel()
        proc.returncode = os.waitstatus_to_exitcode(status)
        os.unlink(path)
        out.seek(0)
        err.seek(0)
        return (proc.returncode, out.read().decode("utf-8", "replace").splitlines(),
                err.read().decode("utf-8", "replace"), usage)


def png_claim():
    """A 1x1 PNG whose header says 23170 x 23170."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", SIDE, SIDE, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(b"\0" * 5)) + chunk(b"IEND", b""))


def tiff_claim(bits):
    """An uncompressed RGB TIFF of one strip of 4 bytes that says 23170 x
    23170 (8 bits: the scanline path; 16: the RGBA path)."""
    tags = [(256, 4, 1, SIDE), (257, 4, 1, SIDE), (258, 3, 1, bits), (259, 3, 1, 1),
            (262, 3, 1, 2), (273, 4, 1, 8), (277, 3, 1, 3), (278, 4, 1, SIDE),
            (279, 4, 1, 4), (284, 3, 1, 1)]
    ifd = 12
    head = b"II*\0" + struct.pack("<I", ifd) + b"\x11\x22\x33\x44"
    body = struct.pack("<H", len(tags))
    for tag, kind, count, value in tags:
        body += struct.pack("<HHI", tag, kind, count) + (struct.pack("<HH", value, 0) if kind == 3
                                                         else struct.pack("<I", value))
    return head + body + b"\0\0\0\0"


def bmp_rle():
    """An RLE8 BMP of 23170 x 23170 that is only an end-of-bitmap: a valid
    file whose pixels (all transparent) need 2 GB."""
    palette = b"\0\0\0\0" * 2
    offset = 14 + 40 + len(palette)
    body = b"\x00\x01"
    return (b"BM" + struct.pack("<IHHI", offset + len(body), 0, 0, offset)
            + struct.pack("<IiiHHIIiiII", 40, SIDE, SIDE, 1, 8, 1, len(body), 0, 0, 2, 0)
            + palette + body)


def check_images(zun, tmp):
    cases = [("claim.png", png_claim(), "cannot-open"), ("claim8.tif", tiff_claim(8), "cannot-open"),
             ("claim16.tif", tiff_claim(16), "cannot-open"), ("rle.bmp", bmp_rle(), "no-memory")]
    for name, data, want in cases:
        path = os.path.join(tmp, name)
        open(path, "wb").write(data)
        status, lines, err, _ = run(zun, "e: try [load %%%s] print either error? e [e/id] [e/size]" % path)
        if status != 0 or lines != [want]:
            fail(name, (status, lines, err[-500:]))


class Server:
    def __init__(self):
        self.proc = subprocess.Popen([sys.executable, os.path.join(HERE, "http_server.py"),
                                      "--lifetime", "200"],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.base = "http://127.0.0.1:%d" % int(self.proc.stdout.readline())

    def stop(self):
        self.proc.kill()
        self.proc.wait()


def check_http(zun):
    server = Server()
    try:
        base = server.base
        cases = [
            # a stream beyond what the limit lets a text hold
            ("endless text", "read %s/endless?mb=2200" % base, "no-memory"),
            ("endless binary", "read/binary %s/endless?mb=2200" % base, "no-memory"),
            # an announced length that never comes: the transfer fails, nothing aborts
            ("claimed text", "read %s/claim?send=100000" % base, "no-connect"),
            ("claimed binary", "read/binary %s/claim?send=100000" % base, "no-connect"),
        ]
        for name, code, want in cases:
            status, lines, err, _ = run(zun, "e: try [%s] print either error? e [e/id] [length? e]" % code)
            if status != 0 or lines != [want]:
                fail(name, (status, lines, err[-500:]))
        # 2 GB announced, 1 MB sent, then 5 s of silence: the process stays small
        status, lines, err, usage = run(
            zun, "e: try [read %s/claim?send=1000000&stall=5] print e/id" % base, limit=False)
        if status != 0 or lines != ["no-connect"] or usage.ru_maxrss > 150 * 1024:
            fail("claimed and stalled", (status, lines, usage and usage.ru_maxrss, err[-500:]))
    finally:
        server.stop()


def main(zun):
    with tempfile.TemporaryDirectory() as tmp:
        check_images(zun, tmp)
    check_http(zun)
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
