#!/usr/bin/env python3
"""Every global function called with odd arguments.

Each seed shuffles the functions of system/words and calls each of them a
number of times with arguments drawn from a pool of odd values (empty and
tail series, 32-bit extremes, blocks and parens that hold themselves,
images, vectors, maps, objects, errors...), sometimes through one or two of
its refinements, inside `try`. Values the calls answer join the pool, so
later calls get them too. Errors are expected; the process must end
normally, with no crash, hang or sanitizer report.

Functions that wait, quit, make, change or remove files and folders (an
argument such as %/ would reach outside the scratch folder), start processes,
loop on their arguments or change the words this script runs on are left
out.

Usage: odd_arguments.py ZUN [SEEDS [CALLS]]   SEEDS like 1,2,3; CALLS per function
A failing seed prints the script it ran.
"""
import os
import random
import subprocess
import sys
import tempfile

POOL = r"""[
 0 1 -1 7 255 256 65536 -65536 2147483647 -2147483648 1.5 -0.0 1e308 -1e-308 1e-10
 none true false #"a" #"^@" #"^(10FFFF)" "" "abc" "x^/y^-z" (tail "abc") "ünïcödé 😀"
 (head insert/dup "" "ab" 5000) (copy/part tail "xyz" -2) (skip "hello" 10)
 [] [1 2 3] (tail [1 2]) [a b [c d]] (next next [1 2 3]) (at [1 2 3] -5) (reduce [1 none "x"])
 'w (quote (1 + 2)) (quote w:) (quote :w) (quote a/b) (quote a/b:) (quote 'w) (quote /ref)
 (to path! [a 1]) (to set-path! [b 2]) (to word! "zz") (to refinement! 'r)
 1x2 -3x0 -1x-1 2147483647x2147483647 (1.5, 2.5) (1, 2, 3) 3.4.5 255.0.0.0 50% $1.50 -$3
 10:00 -0:00:01.5 12-Dec-2026 12-Dec-2026/10:00:00+2:00 1-Jan-0001 31-Dec-9999/23:59:59
 #{} #{DEADBEEF} (next #{0102}) %file.txt %/ %"" a@b.c <tag> #issue @ref
 (to tag! "a b") (to url! "x") (to email! "a@")
 (charset "abc") (make bitset! 0) (make bitset! [not "abc"]) (make bitset! 65536)
 (make vector! [1 2 3]) (make vector! [float! 64 2]) (make vector! [char! 16 3])
 (make vector! [integer! 8 [1 2 3]]) (make vector! [percent! 64 [10% 20%]])
 (make map! [a 1 "b" 2]) (make map! []) (make hash! [a 1]) (make hash! [])
 (make object! [a: 1 b: "x"]) (make object! [f: func [x] [x] o: make object! [a: 1]])
 (make object! [on-change*: func [w o n] [none] x: 1])
 (make image! 2x3) (make image! 0x0) (make image! reduce [1x1 #{FFFFFF}]) (make image! 300x200)
 (make typeset! [integer! string!]) (make typeset! []) integer! block!
 (make error! "boom") (make error! [type: 'math id: 'zero-divide])
 (make face! []) (make font! []) (make para! [])
 (self-block: copy [1 2] append/only self-block self-block self-block)
 (self-paren: to paren! [2] append/only self-paren self-paren self-paren)
]"""

LEFT_OUT = set("""
quit q halt exit return throw break continue quit-return
wait sleep call browse launch run-console
write save delete rename make-dir create-dir change-dir cd ls dir list-dir what-dir
open create modify update do-file _save-cfg
read-thru load-thru do-thru path-thru exists-thru? set-current-dir set-env list-env
forever loop repeat while until foreach forall forskip remove-each map-each collect
ask input view unview show do-events stop-events alert
trace debug profile do-trace echo secure recycle
write-clipboard read-clipboard request-file request-dir request-color request-font
help ? source what about
unset set set-quiet
""".split())

SCRIPT = r"""Zun []
pool: reduce %(pool)s
names: %(names)s
random/seed %(seed)d
odd: does [pick pool random length? pool]
calls: 0
foreach name names [
    f: get/any name
    if any-function? :f [
        args: 0 refs: copy []
        parse spec-of :f [any [
            [word! | lit-word! | get-word!] (args: args + 1)
            | set r refinement! (unless r = /local [append refs to word! r])
            | skip
        ]]
        loop %(calls)d [
            call: reduce [to word! name]
            if all [not empty? refs 0 = random 3] [
                call: reduce [to path! reduce [to word! name random/only refs]]
                if 0 = random 2 [append call/1 random/only refs]
            ]
            ; more arguments than any refinements take: the rest are evaluated after
            loop args + 4 [append call reduce ['quote odd]]
            set/any 'answer catch [loop 1 [try [do call]]]
            calls: calls + 1
            if all [value? 'answer 0 = random 4 200 > length? pool not any-function? :answer] [
                append/only pool :answer
            ]
        ]
    ]
]
print ["calls" calls]
"""


def function_names(zun, folder):
    script = os.path.join(folder, "names.zun")
    with open(script, "w") as f:
        f.write("Zun []\nforeach w words-of system/words [\n"
                "    if all [value? w any-function? get/any w] [print w]\n]\n")
    run = subprocess.run([zun, script], capture_output=True, text=True, timeout=120)
    return [n for n in run.stdout.split() if n not in LEFT_OUT]


def run_seed(zun, names, seed, calls, folder):
    names = list(names)
    random.Random(seed).shuffle(names)
    script = os.path.join(folder, "seed-%d.zun" % seed)
    with open(script, "w") as f:
        f.write(SCRIPT % {"pool": POOL, "names": "[" + " ".join("'" + n for n in names) + "]",
                          "seed": seed, "calls": calls})
    scratch = os.path.join(folder, "scratch-%d" % seed)
    os.makedirs(scratch, exist_ok=True)
    env = dict(os.environ, ZUN_DISPLAY="memory")
    try:
        run = subprocess.run([zun, script], capture_output=True, timeout=600, cwd=scratch,
                             stdin=subprocess.DEVNULL, env=env)
    except subprocess.TimeoutExpired:
        return "seed %d hung\n%s" % (seed, open(script).read())
    out = run.stdout.decode("utf-8", "replace")
    err = run.stderr.decode("utf-8", "replace")
    if (run.returncode != 0 or "calls " not in out or "Sanitizer" in err
            or "runtime error:" in err):
        return "seed %d: status %d\n--- stderr\n%s\n--- script\n%s" % (
            seed, run.returncode, err[-3000:], open(script).read())
    return None


def main(argv):
    zun = os.path.abspath(argv[1])
    seeds = [int(s) for s in argv[2].split(",")] if len(argv) > 2 else [1, 2, 3, 4]
    calls = int(argv[3]) if len(argv) > 3 else 20
    with tempfile.TemporaryDirectory() as folder:
        names = function_names(zun, folder)
        if len(names) < 300:
            print("only %d functions found" % len(names))
            return 1
        failures = [f for f in (run_seed(zun, names, s, calls, folder) for s in seeds) if f]
    for f in failures:
        print(f)
    print("%d of %d seeds ran through" % (len(seeds) - len(failures), len(seeds)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
