# Writes the documents the data benchmarks read (json, csv, text), the same
# bytes on every run: about 6 MB of JSON, 5 and 20 MB of CSV, the 4 MB
# generated text of tests/sample_data.hpp, 50 MB of text compressed by the
# zstd tool and 24 MB of its binary-like records compressed at levels 3 and
# 19, under the temporary folder.
#   data.py ZUN   (the generator is built beside zun)
import csv
import json
import os
import random
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
from sample_data import program, write_book  # noqa: E402

FOLDER = os.path.join(tempfile.gettempdir(), "zun-bench")
JSON_FILE = os.path.join(FOLDER, "doc.json")
CSV_FILE = os.path.join(FOLDER, "table.csv")
TEXT_FILE = os.path.join(FOLDER, "text-4m.txt")
CSV_BIG_FILE = os.path.join(FOLDER, "table-20.csv")
ZSTD_FILE = os.path.join(FOLDER, "text-50.zst")
ZSTD_BINARY_LEVELS = (3, 19)


def zstd_frame(name):
    """The frame bench/zstd_decode reads: text-50, binary-24-3 or binary-24-19."""
    return os.path.join(FOLDER, name + ".zst")

WORDS = ["alpha", "beta", "gamma", "delta", "épée", "naïve", "Zürich", "東京", "данные", "😀 ok",
         'say "hi"', "back\\slash", "tab\there", "line\nbreak", "plain text"]


def text(rng):
    return " ".join(rng.choice(WORDS) for _ in range(rng.randint(1, 4)))


def record(rng, i):
    return {
        "id": i,
        "name": text(rng),
        "score": rng.randint(-40000, 40000) / 4,
        "tags": [[rng.randint(0, 999), text(rng)], [rng.random() < 0.5, None], []],
        "flags": {"on": True, "off": False, "none": None},
    }


def write_table(path, rng, rows):
    with open(path, "w", encoding="utf-8", newline="") as f:
        w = csv.writer(f, lineterminator="\n")
        w.writerow(["id", "name", "score", "note", "city"])
        for i in range(rows):
            w.writerow([i, text(rng).replace("\t", " "), rng.randint(0, 99999) / 4, text(rng), rng.choice(WORDS)])


def main(zun=None):
    # The peers call main() with no zun: run.sh has written the text already.
    os.makedirs(FOLDER, exist_ok=True)
    if zun and not os.path.exists(TEXT_FILE):
        write_book(zun, TEXT_FILE)
    rng = random.Random(27)
    if not os.path.exists(JSON_FILE):
        doc = [record(rng, i) for i in range(25000)]
        with open(JSON_FILE, "w", encoding="utf-8") as f:
            json.dump(doc, f, ensure_ascii=False, indent=1)
    if not os.path.exists(CSV_FILE):
        write_table(CSV_FILE, rng, 78000)
    if not os.path.exists(CSV_BIG_FILE):
        write_table(CSV_BIG_FILE, random.Random(28), 312000)
    if not os.path.exists(ZSTD_FILE):
        # 50 MB of table text, compressed by the zstd tool at its default level
        plain = ZSTD_FILE[:-4] + ".txt"
        write_table(plain, random.Random(29), 780000)
        subprocess.run(["zstd", "-q", "-f", "--rm", plain, "-o", ZSTD_FILE], check=True)
    binary = [(level, zstd_frame("binary-24-%d" % level)) for level in ZSTD_BINARY_LEVELS]
    if zun and not all(os.path.exists(path) for _, path in binary):
        plain = os.path.join(FOLDER, "binary-24.bin")
        with open(plain, "wb") as f:
            subprocess.run([program(zun), "binary", "24000000", "31"], stdout=f, check=True)
        for level, path in binary:
            subprocess.run(["zstd", "-q", "-f", "-%d" % level, plain, "-o", path], check=True)
        os.remove(plain)


if __name__ == "__main__":
    main(sys.argv[1])
