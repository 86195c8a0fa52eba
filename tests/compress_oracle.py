#!/usr/bin/env python3
"""compress and decompress against python3's zlib and gzip modules and the
gzip tool, both ways, on a table of inputs.

  compress_oracle.py ZUN            small and mid-size inputs
  compress_oracle.py ZUN --corpus   the generated set of tests/sample_data.hpp
                                    (text, binary-like and repetitive data, 4 kB
                                    to 1 MB), with the CRC-32 of our deflate
                                    output pinned at levels 1, 6 and 9
"""
import gzip
import os
import random
import struct
import subprocess
import sys
import tempfile
import zlib

from sample_data import sample_set

LEVELS = [None] + list(range(1, 10))

# Our deflate output for every input of the generated set: (CRC-32, length)
# at levels 1, 6 and 9. The compressor's bytes are part of its contract: a
# change here is a change of output format.
PINNED = {
    "text-4k": ((0x5CD9A620, 2038), (0x476EB906, 2000), (0x476EB906, 2000)),
    "text-11k": ((0xFCD892AD, 5311), (0x3594B4F2, 5146), (0x3594B4F2, 5146)),
    "text-150k": ((0xC7273C65, 63149), (0x94AE7FD3, 54551), (0x9BF094CA, 54421)),
    "text-480k": ((0x93E74DB8, 200127), (0x136EC248, 170388), (0x3B7AD7EE, 169811)),
    "binary-38k": ((0xA72ECC4D, 12737), (0x8CEE64FE, 12181), (0x415D99F6, 12010)),
    "binary-1m": ((0x5769B0D2, 359588), (0x4BDBB6A4, 338016), (0xBCB3D95C, 331669)),
    "repetitive-500k": ((0x3A8E00A3, 25518), (0x761C68AF, 18800), (0x07D3B4E4, 15928)),
}


def text(n, seed=1):
    rnd = random.Random(seed)
    words = [bytes(rnd.choice(b"etaoinshrdlu") for _ in range(rnd.randint(1, 9)))
             for _ in range(400)]
    out = bytearray()
    while len(out) < n:
        out += rnd.choice(words) + (b"\n" if rnd.random() < 0.1 else b" ")
    return bytes(out[:n])


def small_inputs():
    rnd = random.Random(23)
    noise = lambda n: bytes(rnd.getrandbits(8) for _ in range(n))
    return {
        "empty": b"",
        "one": b"A",
        "three": b"abc",
        "n65535": text(65535),
        "n65536": text(65536, 2),
        "n65537": text(65537, 3),
        "random": noise(150000),
        "run": b"\x07" * 200000,
        # stored blocks bordering dynamic ones
        "mixed": noise(70000) + text(120000, 4) + noise(70000),
    }


def corpus_inputs(zun):
    inputs = sample_set(zun)
    if sorted(inputs) != sorted(PINNED):
        sys.exit("the generated set %s is not the pinned one %s" % (sorted(inputs), sorted(PINNED)))
    return inputs


def run_zun(zun, script_text, tmp):
    path = os.path.join(tmp, "run.zun")
    with open(path, "w") as f:
        f.write("Zun []\n" + script_text)
    r = subprocess.run([zun, path], capture_output=True, timeout=1200,
                       stdin=subprocess.DEVNULL)
    if r.returncode != 0:
        sys.exit("zun failed (%d): %s %s" % (r.returncode, r.stdout.decode(errors="replace")[-2000:],
                                              r.stderr.decode(errors="replace")[-2000:]))
    return r.stdout.decode().split("\n")


def zun_file(path):
    return "%" + path


def check_our_output(zun, inputs, tmp, failures):
    """Our compress at every level decodes with python3 and the gzip tool."""
    lines = []
    for name in inputs:
        src = zun_file(os.path.join(tmp, name))
        lines.append("d: read/binary %s" % src)
        for method in ("zlib", "deflate", "gzip"):
            for level in LEVELS:
                call = "compress d '%s" % method if level is None else \
                    "compress/level d '%s %d" % (method, level)
                out = zun_file(os.path.join(tmp, "%s.%s.%s" % (name, method, level)))
                lines.append("write/binary %s %s" % (out, call))
    run_zun(zun, "\n".join(lines) + "\n", tmp)
    for name, data in inputs.items():
        for method in ("zlib", "deflate", "gzip"):
            for level in LEVELS:
                path = os.path.join(tmp, "%s.%s.%s" % (name, method, level))
                packed = open(path, "rb").read()
                label = "%s %s level %s" % (name, method, level)
                try:
                    if method == "zlib":
                        got = zlib.decompress(packed)
                        flg = {None: 0x01, 1: 0x01, 2: 0x5E, 3: 0x5E, 4: 0x5E, 5: 0x5E,
                               6: 0x9C}.get(level, 0xDA)
                        if packed[:2] != bytes([0x78, flg]):
                            failures.append("%s: header %s" % (label, packed[:2].hex()))
                    elif method == "deflate":
                        got = zlib.decompress(packed, -15)
                    else:
                        got = gzip.decompress(packed)
                        tool = subprocess.run(["gzip", "-dc"], input=packed, capture_output=True)
                        if tool.returncode != 0 or tool.stdout != data:
                            failures.append("%s: gzip -dc disagrees" % label)
                except Exception as e:  # noqa: BLE001 - report and go on
                    failures.append("%s: %s" % (label, e))
                    continue
                if got != data:
                    failures.append("%s: round trip differs" % label)
                os.remove(path)


def foreign_streams(data, full):
    """(label, method, bytes) made by python3's zlib and gzip from data."""
    out = []

    def both(label, level=6, wbits=15, mem=8, strategy=zlib.Z_DEFAULT_STRATEGY):
        for raw in (False, True):
            c = zlib.compressobj(level, zlib.DEFLATED, -wbits if raw else wbits, mem, strategy)
            out.append(("%s %s" % ("raw" if raw else "zlib", label),
                        "deflate" if raw else "zlib", c.compress(data) + c.flush()))

    for level in range(10):
        both("level %d" % level, level=level)
    if full:
        for wbits in range(9, 16):
            both("window %d" % wbits, wbits=wbits)
        for mem in (1, 9):
            both("memlevel %d" % mem, mem=mem)
        for name in ("Z_FILTERED", "Z_HUFFMAN_ONLY", "Z_RLE", "Z_FIXED"):
            both(name, strategy=getattr(zlib, name))
    out.append(("gzip module", "gzip", gzip.compress(data, mtime=0)))
    return out


def gzip_members(data):
    """gzip members with the optional header fields, built byte by byte."""
    body = zlib.compressobj(9, zlib.DEFLATED, -15)
    deflated = body.compress(data) + body.flush()
    trailer = struct.pack("<II", zlib.crc32(data), len(data) & 0xFFFFFFFF)
    members = []
    for flg, extra in ((0x04, b"\x06\x00AB\x02\x00xy"),
                       (0x08, b"name.txt\x00"), (0x10, b"a comment\x00"),
                       (0x1C, b"\x03\x00abcname\x00comment\x00")):
        header = bytes([0x1F, 0x8B, 8, flg, 1, 2, 3, 4, 0, 3]) + extra
        members.append(("gzip flags %02x" % flg, header + deflated + trailer))
        hflg = bytes([0x1F, 0x8B, 8, flg | 0x02]) + header[4:]
        crc16 = struct.pack("<H", zlib.crc32(hflg) & 0xFFFF)
        members.append(("gzip flags %02x + header crc" % flg, hflg + crc16 + deflated + trailer))
    return members


def gzip_tool_files(data, tmp, name):
    """gzip -1 and -9 of a named file: FNAME is set."""
    out = []
    path = os.path.join(tmp, name + ".plain")
    with open(path, "wb") as f:
        f.write(data)
    for level in ("-1", "-9"):
        packed = subprocess.run(["gzip", level, "-c", path], capture_output=True,
                                check=True).stdout
        assert packed[3] & 0x08, "gzip tool set no name"
        out.append(("gzip tool %s" % level, packed))
    os.remove(path)
    return out


def check_foreign(zun, inputs, tmp, full, failures):
    """Our decompress reads what python3's zlib, gzip and the gzip tool make."""
    cases = []  # (label, method, path, data)
    for name, data in inputs.items():
        streams = foreign_streams(data, full)
        streams += [(label, "gzip", packed) for label, packed in gzip_members(data)]
        streams += [(label, "gzip", packed) for label, packed in gzip_tool_files(data, tmp, name)]
        for i, (label, method, packed) in enumerate(streams):
            path = os.path.join(tmp, "%s.in%d" % (name, i))
            with open(path, "wb") as f:
                f.write(packed)
            cases.append(("%s: %s" % (name, label), method, path, data))
    lines = ["r: try [decompress read/binary %s '%s] print either error? r [r/id] "
             "[[length? r checksum r 'crc32]]" % (zun_file(path), method)
             for _, method, path, _ in cases]
    got = run_zun(zun, "\n".join(lines) + "\n", tmp)
    print("%d foreign streams read" % len(cases))
    for (label, _, path, data), line in zip(cases, got):
        crc = zlib.crc32(data)
        want = "%d %d" % (len(data), crc - (1 << 32) if crc >= 1 << 31 else crc)
        if line != want:
            failures.append("%s: zun gave %r, want %r" % (label, line, want))
        os.remove(path)


def check_pinned(zun, tmp, failures):
    lines = []
    for name in sorted(PINNED):
        src = zun_file(os.path.join(tmp, name))
        lines.append("d: read/binary %s" % src)
        for level in (1, 6, 9):
            lines.append("r: compress/level d 'deflate %d print [checksum r 'crc32 length? r]" % level)
    got = iter(run_zun(zun, "\n".join(lines) + "\n", tmp))
    for name in sorted(PINNED):
        for level, (crc, size) in zip((1, 6, 9), PINNED[name]):
            want = "%d %d" % (crc - (1 << 32) if crc >= 1 << 31 else crc, size)
            line = next(got)
            if line != want:
                failures.append("%s level %d: deflate output %r, pinned %r" % (name, level, line, want))


def main():
    zun = sys.argv[1]
    corpus = "--corpus" in sys.argv
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        inputs = corpus_inputs(zun) if corpus else small_inputs()
        for name, data in inputs.items():
            with open(os.path.join(tmp, name), "wb") as f:
                f.write(data)
        if corpus:
            check_pinned(zun, tmp, failures)
        check_our_output(zun, inputs, tmp, failures)
        check_foreign(zun, inputs, tmp, not corpus, failures)
    for f in failures:
        print(f)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
