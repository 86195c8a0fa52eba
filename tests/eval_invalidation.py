#!/usr/bin/env python3
"""Programs that change what the evaluator may have prepared while it runs
them: blocks changed while they run and between runs, words rebound from a
function to another value or function, operators redefined, object fields
that change type, path targets replaced. Each runs as it is, under a tracer
(which turns the evaluator's fast ways off) and with pure calls switched
off; all three must print the same values and the same errors.

Usage: eval_invalidation.py ZUN [NAME...]
"""
import os
import re
import sys

from eval_differential import EAGER, NO_PURE, PRELUDE, side_by_side

# A loop of MANY(n) rounds is there to run long or to pass collections: the
# collector-stress build collects every few allocations anyway and runs each
# round a hundred times slower, so it takes a tenth of the rounds.
ROUNDS_DIVISOR = 10 if os.environ.get("ZUN_GC_STRESS_INTERVAL") else 1


def with_rounds(program):
    return re.sub(r"MANY\((\d+)\)", lambda m: str(max(1, int(m.group(1)) // ROUNDS_DIVISOR)), program)


# name -> program; each statement in `show [...]` prints its value or error.
CASES = {
    # items of blocks read by index in a loop's number rounds: items of other
    # types or flags, indexes outside the block, the block replaced by
    # another value or changed between runs, nested blocks, a block not at
    # its head
    "block items picked by index in number rounds": """
        pb: [1 2 3 4] j: 2 k: 1 x: 0
        show [x: 0 repeat i 200 [x: x + pb/:j] x]
        show [x: 0 repeat i 200 [x: x + pb/2 + pb/:k] x]
        show [x: 0 i: 0 while [i < 4] [i: i + 1 x: x + pb/:i] x]
        show [x: 0 repeat i 5 [x: x + pb/:i] x]
        show [x: 0 repeat i 4 [x: x + pb/:i] reduce [x i]]
        show [x: 0 foreach j2 [0 -1 -4 -5 5] [j: j2 x: 0 repeat i 3 [x: x + pb/:j]] x]
        show [j: 2 x: 0 repeat i 300 [x: x + pb/:j if i = 150 [pb/2: 2.5]] x]
        show [pb: [1 2 3 4] x: 0 y: [1 2.5 3 "s" 5] repeat i 5 [x: x + y/:i] x]
        show [x: 0 mixed: [1 2.0 3 4.0] repeat i 4 [x: x + mixed/:i] x]
        show [x: 0.0 fl: [0.5 1.5 2.5] repeat i 3 [x: x + fl/:i] x]
        show [x: 0.0 repeat i 3 [x: x * 2 + (fl/:i * fl/:i)] x]
        show [x: 0 repeat i 4 [x: x + pb/:i] j: 2 r: copy [] foreach v reduce [[5 6 7] "abc" make object! [a: 1] none make map! [a 1]] [pb: v append r either error? e: try [x: 0 repeat i 3 [x: x + pb/:j] x] [e/id] [e]] r]
        show [pb: [1 2 3 4] j: 2 x: 0 repeat i 3 [x: x + pb/:j] append pb 9 j: 5 repeat i 3 [x: x + pb/:j] remove pb repeat i 3 [x: x + pb/:j] clear pb reduce [x try [repeat i 3 [x: x + pb/:j] x]]]
        show [pb: next next [1 2 3 4] x: 0 repeat i 3 [x: x + pb/:i] x]
        show [pb: tail [1 2 3 4] x: 0 repeat i 3 [x: x + pb/:i] x]
        show [pb: [1 2 3 4] x: 0 q: next pb j: -1 repeat i 3 [x: x + q/:j] x]
        show [m: [[1 2 3] [4 5 6] [7 8 9]] x: 0 repeat i 3 [k: 1 while [k <= 3] [x: x + m/:i/:k k: k + 1]] x]
        show [x: 0 repeat i 4 [x: x + m/:i/:i] x]
        show [x: 0 m2: [[1 2] 3 [4 5]] repeat i 3 [x: x + m2/:i/1] x]
        show [x: 0 m2: [[1 2] 3 [4 5]] k: 1 repeat i 3 [x: x + m2/:i/:k] x]
        show [big: [2147483647 1] x: 0 repeat i 2 [x: x + big/:i] x]
        show [nl: [1
            2 3] x: 0 repeat i 3 [x: pb/1 + nl/:i] x]
        show [x: 0 repeat i 3 [x: nl/:i] x]
        show [j: 1 x: 0 repeat i 3 [x: x + pb/:j j: j + 0.5] x]
        show [mm: func [a b n /local s] [s: 0.0 repeat k n [s: s + (a/:k * b/:k)] s] mm [1.0 2.0 3.0] [4.0 5.0 6.0] 3]
        show [mm [1.0 2.0 3.0] [4 5 6] 3]
        show [mm [1.0 2.0] [4.0 5.0 6.0] 3]
        show [mm [1.0 2.0 3.0] "abc" 3]
        show [pk: func [b /local s] [s: 0 repeat i 300 [s: s + b/:i if i = 100 [b: [7]]] s] pk append/dup copy [] 1 300]
        show [pb: [1 2 3] x: 0 repeat i 200 [x: x + (pick pb 2) + pick pb 3] x]
        show [x: 0 repeat i 4 [x: x + pick pb i] x]
        show [x: 0 j: 0 repeat i 3 [x: x + pick pb j] x]
        show [pb: "abc" x: 0 repeat i 3 [x: x + pick [1 2 3] i] reduce [x try [repeat i 3 [x: x + pick pb i]]]]
        show [pb: [1 2 3] pick-was: :pick pick: func [s i] [10] x: 0 r: try [repeat i 3 [x: x + pick pb i] x] pick: :pick-was r]
    """,
    # fields read and set inside trees of operators (straight code): of
    # locals, of globals, of the call's own object, through a foreach word
    # that is global; fields that change type, turn unset or into a method,
    # objects replaced by maps or other values, fields added by extend
    "fields inside operator trees": """
        fa: make object! [x: 1.5 y: 2 z: 0.0 k: func [] [x * 10]]
        fb: make fa [x: 3 y: 0.5]
        fl: reduce [fa fb]
        fsum: func [o p /local s] [s: 0.0 repeat i 3 [s: s + (o/x * p/y) + (p/x - o/y) o/z: o/z + (s * 0.5) p/z: o/z - p/x] reduce [s o/z p/z]]
        show [fsum fa fb]
        show [fb/y: 7 fsum fa fb]
        show [fb/y: "s" fsum fa fb]
        show [fb/y: 2 fa/x: none fsum fa fb]
        show [fa/x: 1.5 fb/x: func [] [4] fsum fa fb]
        show [fb/x: 3 fsum fa make map! [x 1 y 2 z 3]]
        show [fsum fa 5]
        show [fe: make fa [w: 9] extend fe 'v 1 fsum fe fb]
        fg: func [/local t] [t: 0.0 foreach fc fl [t: t + (fc/x * 2) + (fc/y - 1) fc/z: fc/x + fc/y + t] t]
        show [reduce [fg fa/z fb/z]]
        show [fl: reduce [fa 3 fb] fg]
        show [fl: reduce [fa fb] fa/z: 0.0 t2: 0.0 loop 200 [foreach fc fl [t2: t2 + (fc/x * fc/y) fc/z: fc/z + fc/x - 1]] reduce [t2 fa/z fb/z]]
        fm: make object! [a: 1 b: 2.5 c: 0 step: func [n] [c: c + (a * n) + (b * n) - a a: a + 1 c] ]
        show [r: 0 repeat i 50 [r: fm/step i] reduce [r fm/a fm/c]]
        show [fm/b: "x" fm/step 1]
        show [fm/b: 2.5 fm/a: none fm/step 1]
    """,
    # try in loops and calls: rounds whose block raises after changing
    # things, its value kept, break and return through it, recursion to the
    # stacks' end through it, try replaced by a function
    "try in loops and calls": """
        tr: copy [] ob: make object! [a: 0]
        show [tr: copy [] repeat i MANY(300) [append tr i e: try [ob/a: i if i // 7 = 0 [do make error! "seven"] i * 2] append tr either error? e [e/arg1] [e]] reduce [length? tr ob/a last tr]]
        show [n: 0 foreach v [1 2 "x" 4 none 6] [n: n + try [v * 2]] n]
        show [n: 0 bad: 0 repeat i MANY(400) [either error? try [n: n + (100 / (i // 5))] [bad: bad + 1] [n: n + 1]] reduce [n bad]]
        show [n: 0 loop 10 [n: n + 1 try [if n = 4 [break]]] n]
        tf: func [x] [try [if x > 2 [return x * 10]] x]
        show [r: copy [] repeat i 5 [append r tf i] r]
        tg: func [x /local v] [v: try [x + 1] either error? v [0] [v]]
        show [s: 0 foreach v [1 2.5 "a" 3] [s: s + tg v] s]
        maxd: 0 tdeep: func [n] [if n > maxd [maxd: n] try [tdeep n + 1]]
        show [r: tdeep 1 reduce [maxd error? r]]
        show [n: 0 repeat i 20 [n: n + try [i]] try-was: :try try: func [b] [1000] m: 0 repeat i 20 [m: m + try [i]] try: :try-was reduce [n m]]
    """,
    # a loop body grown, cut and rewritten by itself while it runs
    "loop body appended while it runs": """
        n: 0 body: [n: n + 1 if n = 3 [append body [n: n + 0.5]]]
        show [loop 6 body n]
        show [n: 0 repeat i 6 body n]
    """,
    # an empty body's rounds only count; one filled later runs what it holds
    "empty loop body, filled between runs": """
        body: []
        show [reduce [type? loop 3000 body type? repeat i 3000 body i]]
        show [reduce [type? foreach x append/dup copy [] 1 3000 body x]]
        show [n: 0 reduce [type? while [(n: n + 1) < 3000] body n]]
        append body [k: 2.5]
        show [k: 0 reduce [loop 3000 body k]]
        show [k: 0 reduce [repeat i 3000 body k]]
        show [k: 0 reduce [foreach x [1 2 3] body k]]
    """,
    "loop body cleared while it runs": """
        n: 0 body: [n: n + 1 if n = 2 [clear body] n]
        show [loop 5 body]
        show [n]
        show [n: 0 body: [n: n + 1 if n = 2 [clear skip body 6] n: n * 1.5] r: loop 4 body reduce [r n]]
    """,
    "loop body changed while it runs": """
        n: 0 body: [n: n + 1 if n = 2 [change body [n: n + 10.0 n]]]
        show [repeat i 5 body]
        show [n]
        s: 0 body: [s: s + 1 if s = 3 [change next body 'break] s]
        show [forever body]
        show [s: 0 i: 0 cond: [i < 3] while cond [i: i + 1 s: s + i if i = 2 [change back tail cond 6]] reduce [i s]]
        show [s: 0 foreach x b: [1 2 3 4 5] [s: s + x if x = 2 [change skip b 3 [10.5]]] s]
        show [b: [1 2 3 4] s: 0 forall b [s: s + b/1 if s = 1 [append b 100]] s]
        show [i: 0 until [i: i + 1 if i = 2 [change body [i: i + 100]] i > 50]]
    """,
    "function body changed between calls": """
        f: func [x] [x + 1]
        show [f 1]
        show [append body-of :f [* 2.5] f 1]
        show [change next body-of :f [-] f 1]
        show [x: first body-of :f clear body-of :f f 1]
        ; words from the caller's blocks bound to the function's x
        show [append body-of :f bind [either x > 1 [x] [x * 3]] x f 2]
        show [change last body-of :f bind [x / 2] x f 3]
        show [append body-of :f [x] f 3]
        g: func [x /local r] [r: 0 repeat i x [r: r + i] r]
        show [g 4]
        show [b: pick body-of :g 6 b/3: '- g 4]
        show [b/4: 0.5 g 4]
    """,
    "loop body block changed between runs": """
        s: 0 b: [s: s + 1]
        show [loop 3 b s]
        show [append b [s: s * 2.0] loop 3 b s]
        show [clear b loop 3 b s]
        show [insert b [s: s - 1] repeat i 3 b s]
        show [b: [s: s + i] r: 0 repeat i 4 [r: r + do b] r]
    """,
    "function body changed by a callee": """
        h: func [x] [(grow x) + 1]
        grow: func [x] [if x = 3 [append body-of :h [+ 100]] x]
        show [reduce [h 1 h 3 h 1]]
        k: func [x] [loop 3 [x: x + (cut x)] x]
        cut: func [x] [if x > 4 [clear back tail second body-of :k] 1]
        show [reduce [k 1 k 1 k 1]]
    """,
    "word rebound to another value between calls": """
        g: func [x] [x * 2]
        h: func [x] [g x]
        show [h 3]
        show [g: 10 h 3]
        show [g: 1.5 h 3]
        show [g: "text" h 3]
        show [g: func [x] [x * 2] h 3]
    """,
    "word rebound to another function between calls": """
        g: func [x] [x * 2]
        h: func [x] [(g x) + 1]
        show [h 3]
        show [g: func [x] [x - 0.5] h 3]
        show [g: func [x y] [x * y] h 3]
        show [g: :negate h 3]
        show [g: func [x] [either x > 2 [g: 7 x] [x]] reduce [h 3 h 3]]
    """,
    "word rebound inside a loop": """
        g: func [x] [x * 2]
        h: func [x] [g x]
        show [r: 0 repeat i 5 [r: r + h i if i = 3 [g: func [x] [x - 100]]] r]
        g: func [x] [x * 2]
        show [r: copy [] repeat i 4 [append r h i if i = 2 [g: 1.5]] r]
        g: func [x] [x * 2]
        show [r: 0 i: 0 while [i < 5] [i: i + 1 r: r + g i if i = 2 [g: :negate]] r]
        show [p: func [x] [x] r: 0 foreach x [1 2 3 4] [r: r + p x p: either odd? x [:negate] [func [y] [y * 10]]] r]
        f-loop: func [] [1]
        show [r: 0 loop 4 [r: r + (f-loop) f-loop: 2.5] r]
    """,
    "predicate rebound inside a loop": """
        show [n: 0 repeat i 6 [if even? i [n: n + 1] if i = 3 [even?: func [v] [true]]] n]
        even?: :odd?
        show [n: 0 repeat i 6 [if even? i [n: n + 1]] n]
        even?: func [v] [zero? v % 2]
        show [c: 0 x: 27 while [x <> 1] [x: either even? x [x / 2] [3 * x + 1] c: c + 1] c]
    """,
    "operator redefined": """
        plus-was: :+
        show [f: func [a b] [a + b] f 1 2]
        show [set '+ make op! func [a b] [a * b] f 3 4]
        show [1 + 2.5]
        show [+: :plus-was f 3 4]
        show [+: func [a b] [a - b] f 3 4]
        show [+: :plus-was 3 + 4]
        show [s: 0 repeat i 4 [s: s + i if i = 2 [set '+ make op! :multiply]] s]
        show [+: :plus-was s: 0.5 repeat i 4 [s: s + i] s]
        show [ctx: context [+: make op! func [a b] [a - b] r: 5 + 3 f: func [x] [x + 1]] reduce [ctx/r ctx/f 10 5 + 3]]
        show [lesser-was: :< set '< make op! :greater? r: reduce [1 < 2 2.5 < 1] set '< :lesser-was r]
        show [i: 0 while [i < 3] [i: i + 1 if i = 2 [set '< make op! func [a b] [false]]] set '< :lesser-was i]
    """,
    "object field added by extend or make": """
        o: make object! [a: 1 m: func [] [a + 1]]
        show [o/m]
        show [extend o [b 2] o/b]
        show [o: make o [b: 2.5 m: func [] [a + b]] o/m]
        show [r: 0 repeat i 3 [r: r + o/m if i = 2 [o: make o [b: "s"]]] r]
        show [o: make o [b: 1] r: 0 repeat i 3 [r: r + o/m if i = 1 [o: make o [c: 5 m: func [] [c]]]] r]
    """,
    "object field changes type": """
        o: make object! [a: 1 m: func [k] [a: a + k]]
        show [loop 3 [o/a: o/a + 1] o/a]
        show [o/a: 1.5 loop 3 [o/a: o/a + 1] o/a]
        show [o/a: "s" loop 3 [o/a: o/a + 1] o/a]
        show [o/a: 1 repeat i 4 [o/m i if i = 2 [o/a: o/a * 0.5]] o/a]
        show [o/a: 1 repeat i 4 [o/m i if i = 2 [o/a: none]] o/a]
        show [o/a: 1 repeat i 4 [o/m i if i = 3 [o/a: [1 2]]] o/a]
        show [o/a: 2147483647 repeat i 2 [o/m 1] o/a]
        show [o/a: 1 r: copy [] repeat i 4 [append r o/a o/a: switch i [1 [2.5] 2 ["t"] 3 [#"c"]]] r]
    """,
    "object method replaced": """
        o: make object! [n: 0 bump: func [k] [n: n + k]]
        show [loop 3 [o/bump 2] o/n]
        show [o/bump: func [k] bind [n: n - k] o loop 3 [o/bump 2] o/n]
        show [repeat i 4 [o/bump i if i = 2 [o/bump: func [k] bind [n: n * k] o]] o/n]
        show [o/bump: func [k] [n: n - k] o/bump 2]
        show [repeat i 3 [o/bump i if i = 1 [o/bump: 5]] o/n]
    """,
    # a loop's word given its object by the rounds (none before the loop),
    # then another prototype's object, then no object
    "methods of objects a loop's rounds make": """
        pv: make object! [a: 0.0 twice: func [] [a * 2] add-to: func [k] [a + k]]
        pw: make object! [b: 1 a: 5 twice: func [] [a * 3] add-to: func [k] [k]]
        mk: func [x] [make pv [a: x]]
        fresh: none
        show [s: 0.0 repeat i MANY(3000) [fresh: mk i * 0.5 s: s + fresh/twice + fresh/add-to 1.0] s]
        fresh: none
        show [s: 0.0 repeat i 10 [fresh: either i > 5 [make pw [b: i]] [mk i] s: s + fresh/twice + fresh/add-to i] s]
        fresh: none
        show [s: 0 repeat i 4 [fresh: either i = 3 [7] [mk i] s: s + fresh/twice] s]
    """,
    # a make's spec reading the new object's fields (`make self [w: w * k]`):
    # the prototype's values, one the spec set before, a function's argument
    # of the same name, a series the make copied, a field that holds a
    # function or nothing, a field read inside a nested block, a field of
    # another type from one round on, and self's methods called by the
    # evaluator first
    "fields read by a make's spec": """
        sp: make object! [w: 1.5 h: 2 s: [1] f: func [] [w] u: none
            scaled: func [k] [make self [w: w * k h: h + w]]
            grown: func [w] [make self [h: w + h]]]
        ms: func [p k] [make p [w: w + k s: s]]
        show [t: 0.0 repeat i MANY(3000) [o: make sp [w: i * 0.5] o: o/scaled 2 t: t + o/w + o/h] t]
        show [t: 0.0 repeat i MANY(3000) [o: make sp [h: i] o: o/grown 1.5 t: t + o/h] t]
        show [t: 0.0 repeat i MANY(300) [o: ms sp i t: t + o/w] reduce [t same? o/s sp/s o/s = sp/s]]
        show [t: 0.0 repeat i 20 [o: ms sp i t: t + o/w if i = 10 [sp/w: "x"]] t]
        sp/w: 1.5
        show [t: 0.0 repeat i 20 [o: make sp [w: w + i h: either w > 5 [w] [0]] t: t + o/h] t]
        show [repeat i 5 [o: make sp [w: f]] o/w]
        show [t: 0.0 repeat i MANY(300) [o: make sp [h: s/1 + i w: (w + 1)] t: t + o/h + o/w] t]
        show [repeat i 5 [o: make sp [w: u]] o/w]
        sq: make sp [] sq/scaled 3
        show [t: 0.0 repeat i MANY(300) [o: sq/scaled i t: t + o/w + o/h] t]
        show [t: 0.0 repeat i 20 [o: sq/scaled i t: t + o/w if i = 5 [sq/w: none]] t]
    """,
    # clear of texts made before the loop: at their head, at a position, at
    # the tail; a round that drops after its clear (a wider char appended,
    # a text grown past its room first), the text the loop walks, a text an
    # object owns, and other series
    "clear of texts in loops": """
        tx: copy "" loop 50 [append tx "ab cd,ef. "] ws: copy "" bf: copy "" wide: #"^(4E2D)"
        show [tk: copy [] bf: copy "" foreach c tx [either find " ,." c [if not empty? bf [append tk copy bf clear bf]] [append bf c]] reduce [length? tk last tk]]
        show [bf: copy "abcdef" r: copy [] repeat i MANY(300) [append bf i clear at bf 3 append r length? bf] reduce [bf last r]]
        show [bf: copy "abc" repeat i MANY(300) [clear tail bf append bf "x"] length? bf]
        show [bf: copy "abc" r: copy [] repeat i 20 [clear bf append bf "xy" if i = 10 [append bf wide] append r copy bf] r]
        show [bf: copy "abc" r: copy [] repeat i 20 [clear bf loop i [append bf "xyz"] if i = 15 [append bf wide] append r length? bf] reduce [r bf]]
        show [bf: copy "x y z" r: 0 foreach c bf [if c = #" " [clear bf] r: r + 1] reduce [r bf]]
        ow: make object! [t: copy "abc" on-deep-change*: func [a b c d e] [append log a]] log: copy []
        show [repeat i 5 [clear ow/t append ow/t i] reduce [ow/t length? log]]
        show [bk: [1 2 3] repeat i 5 [clear bk append bk i] bk]
        show [repeat i 5 [clear none] none]
    """,
    # words a loop's rounds read beside methods that read them too (no
    # copy kept in step), methods that set them, a function a method calls
    # that sets them, and the rounds setting them between method calls
    "words read by a loop and by the methods it calls": """
        pq: make object! [a: 1]
        bump-pq: func [v] [pq: make pq [a: v] v]
        om: make object! [
            read-it: func [] [pq/a]
            set-it: func [v] [pq: make pq [a: v]]
            set-deep: func [v] [bump-pq v * 2]
            twice: func [] [2 * read-it]
        ]
        show [t: 0 repeat i MANY(300) [t: t + pq/a + om/read-it] t]
        show [t: 0 repeat i MANY(300) [t: t + pq/a + om/read-it if i % 50 = 0 [om/set-it i]] reduce [t pq/a]]
        show [pq: make pq [a: 1] t: 0 repeat i MANY(300) [t: t + om/twice + pq/a if i % 70 = 0 [om/set-deep i]] reduce [t pq/a]]
        show [t: 0 repeat i MANY(300) [pq: make pq [a: i] t: t + om/read-it + pq/a] t]
        show [t: 0 repeat i 6 [t: t + om/read-it if i = 3 [om/set-it "x"]] t]
        show [pq: make pq [a: 1] t: 0 repeat i 6 [t: t + om/read-it if i = 4 [pq: none]] t]
    """,
    # a function a loop calls whose locals get objects as it runs (their
    # methods taking arguments): called through its own program once a run
    # showed them; then rebound, its body changed, a method replaced
    "functions whose locals get objects, called from loops": """
        pv: make object! [a: 0.0 plus: func [v] [mk a + v/a] scaled: func [k] [mk a * k]]
        mk: func [x] [make pv [a: x]]
        walk: func [x /local p q] [p: mk x q: p/plus p q: q/scaled 0.5 if x > 200 [return q/a] q/a + p/a]
        show [s: 0.0 repeat i MANY(3000) [s: s + walk i] s]
        show [s: 0.0 repeat i 5 [s: s + walk i if i = 3 [walk: func [x] [x]]] s]
        walk: func [x /local p q] [p: mk x q: p/plus p q/a]
        show [s: 0.0 repeat i MANY(3000) [s: s + walk i if i = 1000 [insert body-of :walk [x: x * 2]]] s]
        show [s: 0.0 repeat i MANY(3000) [s: s + walk i if i = 1500 [pv/plus: func [v] [mk 1.0]]] s]
        show [s: 0.0 repeat i 4 [s: s + walk either i = 3 ["x"] [i]] s]
    """,
    "path target replaced": """
        o: make object! [a: 1 f: 0.5]
        show [r: 0 repeat i 4 [r: r + o/a if i = 2 [o: make o [a: 100]]] r]
        show [r: 0.0 repeat i 4 [r: r + o/f if i = 2 [o: make object! [f: 2]]] r]
        show [o: make object! [a: 1] r: 0 repeat i 4 [r: r + o/a o: make o [a: o/a * 2]] r]
        show [repeat i 3 [o/a: i if i = 2 [o: [a 7]]] o]
        b: [1 2 3 4]
        show [r: 0 repeat i 4 [r: r + b/:i if i = 2 [b: copy [10 20.5 30 40]]] r]
        show [b: [1 2 3 4] r: 0 repeat i 4 [r: r + b/:i b: copy reverse copy b] r]
        show [b: [1 2 3 4] r: copy [] repeat i 4 [append r b/:i if i = 2 [b: "abcd"]] r]
        show [b: [1 2 3 4] r: copy [] repeat i 4 [append r b/:i if i = 2 [b: next b]] r]
        show [b: [1 2 3 4] r: copy [] repeat i 5 [append r b/:i if i = 1 [remove b]] r]
        show [b: [1 2 3 4] repeat i 4 [b/:i: i * 1.5 if i = 2 [b: copy [0 0 0 0]]] b]
        show [b: [1 2 3 4] repeat i 5 [b/:i: i if i = 2 [clear b]] b]
        show [b: [[1 2] [3 4]] r: 0 repeat i 2 [r: r + b/:i/2 b/2: [5 6.5]] r]
        show [m: make map! [1 "a" 2 "b"] b: m r: copy [] repeat i 2 [append r b/:i b: [x y]] r]
    """,
    # recursive searches whose whole tree stores into a block more often
    # than one prepared run can take back: the outer calls are made again by
    # the evaluator, the helpers and the smaller subtrees still prepared
    "recursive searches too large for one run": """
        safe?: func [cols c /local d] [
            d: length? cols
            foreach q cols [if any [q = c (absolute q - c) = d] [return false] d: d - 1]
            true
        ]
        solve: func [n cols /local count] [
            if n = length? cols [return 1]
            count: 0
            repeat c n [if safe? cols c [append cols c count: count + solve n cols remove back tail cols]]
            count
        ]
        show [r: copy [] repeat n 8 [append r solve n make block! n] r]
        ; mutual recursion, both sides appending, one side's helper rebound midway
        grow: func [b n] [either n = 0 [length? b] [append b n append b n + 1 shrink b n - 1]]
        shrink: func [b n] [append b half n append b 0 grow b n]
        half: func [n] [n // 2]
        show [grow make block! 10 1100]
        show [half: func [n] [n * 1.5] b: make block! 10 reduce [grow b 1000 last b]]
        show [b: [] chain: func [n] [if n > 0 [append b n append b 0 append b n chain n - 1]] chain 2000 reduce [length? b first b last b]]
    """,
    # a call's appends past the room a block was made with, items appended
    # and taken back off the tail in turn (a search's push and pop), and the
    # call dropped or failed afterwards: the blocks as the evaluator leaves them
    "appends past a block's room, pushes and pops, then a drop": """
        deep: func [b n] [if n > 0 [append b n deep b n - 1] length? b]
        show [b: make block! 2 reduce [deep b 40 b/1 last b]]
        show [b: make block! 0 deep b 3 b]
        ; a search over a block of its choices that fails deep in its tree
        walk: func [b n lim /local s] [
            if n = 0 [return either lim < length? b [b/1 + "x"] [1]]
            s: 0
            repeat c 3 [append b c s: s + walk b n - 1 lim remove back tail b]
            s
        ]
        show [b: make block! 6 reduce [walk b 6 10 b]]
        show [b: make block! 6 walk b 6 5]
        show [b]
        show [b: [7] walk b 4 3]
        show [b]
        ; pops that take the item appended, one that was there before, one of
        ; another block's, and the value take gives
        f: func [b c] [append b 3 append c 4 take/last b take back tail b append b 9 take/last c]
        show [b: [1 2] c: [] reduce [f b c b c]]
        g: func [b c] [append b 3 append c 4 remove back tail b take/last b append b take c b/2 + "x"]
        show [b: [1 2] c: [5] g b c]
        show [reduce [b c]]
        h: func [b /local r] [r: 0 loop 3000 [append b 1 r: r + take/last b append b 2 remove back tail b] append b r b/1 / 0]
        show [b: [5] h b]
        show [b]
        show [b: [5] loop 2 [append b 1 append b 2 take/last b take b] b]
    """,
    # blocks appended whole (their items from the head: of a block, a paren,
    # a path, the block itself, one past its tail), blocks and texts made in
    # the round or call they are appended to, the round dropping afterwards,
    # and a recursion that makes more than one collection's worth of blocks
    "blocks appended whole and blocks made where they are appended to": """
        show [r: copy [] repeat i 3 [append r [1 2] append r next [a b c] append r tail [x]] r]
        show [r: copy [] repeat i 2 [append r quote (p q) append r first [m/n] append/only r [k]] r]
        show [r: copy [1] repeat i 4 [append r r] length? r]
        show [r: copy [] repeat i 3 [append r at [1 2 3] i + 1] r]
        sp: func [b /local s] [s: copy [] append s b append s b append s reduce [length? s] s]
        show [sp [1 2] sp next [1 2 3]]
        show [n: 0 foreach b [[1] [2 3] 4 [5]] [n: n + length? sp b] n]
        pt: [1 2 3 4.5 5]
        show [r: copy [] repeat i 5 [t: copy [] append t i append t [0 0] append r length? t append r pt/:i + 1] r]
        show [r: copy [] repeat i 5 [t: copy "" append t "ab" append t #"c" append r t append r pt/:i + 1] r]
        show [r: copy [] repeat i 5 [append r rejoin [i ":" i * 2.5 #"x"] append r rejoin [#"c" pt/:i]] r]
        ; rejoin, replace and uppercase in calls; a word rejoin's body calls
        ; rebound between rounds
        rj: func [i] [rejoin ["n" i "-" i * 0.5]]
        up: func [s] [replace/all uppercase copy s "A" "4"]
        show [r: copy [] repeat i 4 [append r rj i append r up "banana"] r]
        show [r: copy [] saved: :reduce repeat i 4 [append r rj i if i = 2 [reduce: func [b] [["z"]]]] reduce: :saved r]
        show [r: copy [] repeat i 3 [append r rj i if i = 1 [saved: :replace replace: func [a b c /all] ["R"]]] replace: :saved r]
        ; form of texts, chars and numbers (and of other values, which form's
        ; action makes) in rounds and calls
        fv: reduce [0 -5 2147483647 1.5 0.1 -0.0 1e20 1.5e-7 #"x" "abc" %f.txt 'w [1 2] none 1 / 3]
        show [r: copy [] foreach v fv [append r form v] r]
        fm: func [v] [form v]
        show [r: copy [] foreach v fv [append r fm v] r]
        show [sf: :form s: copy "" repeat i 6 [append s form either i < 4 [i] [reduce [i]] if i = 3 [form: :mold]] form: :sf s]
        ; integers appended to texts, a call's text growing past its room
        show [t: copy "" foreach n [0 -7 2147483647 -2147483648 12] [append t n append t #" "] t]
        nums: func [n /local t] [t: copy "" repeat k n [append t k * 37 - 500 append t ","] t]
        show [length? nums 2000]
        show [t: copy "x" repeat i 5 [append t i if i = 3 [pt: [1 2 2.5 4 5]] append t pt/:i + 1] t]
        pt: [1 2 3 4.5 5]
        ; items put in past a block's room, taken and removed from blocks made in the round
        show [r: copy [] repeat i 3 [t: copy [1 2] insert t i insert next t 0 append/only r t] r]
        show [r: copy [] repeat i 4 [t: copy [1 2 3 4] append r take t remove t append r take/last t append/only r t] r]
        show [b: copy [1 2] r: copy [] repeat i 6 [insert b i if i = 4 [pt: "abcdefg"] append r pt/:i + 1] reduce [b r]]
        pt: [1 2 3 4.5 5]
        perms: func [b /local out rest i] [
            if (length? b) <= 1 [return reduce [copy b]]
            out: copy []
            repeat i length? b [
                rest: copy b
                remove at rest i
                foreach p perms rest [append/only out head insert copy p b/:i]
            ]
            out
        ]
        show [ps: perms [1 2 3 4 5 6] reduce [length? ps ps/1 ps/100 last ps]]
        show [perms [1 "x"]]
        ; keys added to maps: in a call's run, in rounds that drop afterwards
        ; (a value set in an older entry, the entries' block grown meanwhile)
        memo: make map! []
        mfib: func [n /local v] [
            if n < 2 [return n]
            if v: memo/:n [return v]
            v: (mfib n - 1) + (mfib n - 2)
            memo/:n: v
            v
        ]
        show [s: 0 repeat k 20 [memo: make map! [] s: s + mfib 25] reduce [s length? memo]]
        pt: "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJ"
        show [m: make map! [a 0] r: copy [] repeat i 40 [m/a: i m/(i + 100): i * 2 k: form i m/:k: i if i = 30 [pt: [1 2]] append r pt/:i] reduce [length? m m/a m/130 m/("30") r]]
        show [m: make map! [] repeat i 5 [m/x: i m/:i: none] mold m]
        show [m: make map! [a 1 b 2] remove/key m 'a repeat i 3 [m/a: i] mold m]
        pt: [1 2 3 4.5 5]
        show [r: copy [] repeat i 6 [t: copy [] append t i append r t if i = 4 [pt: "abcdefg"] append r pt/:i + 1] r]
        pt: [1 2 3 4.5 5]
        mk: func [n /local t] [t: copy [] repeat k n [append t k] append t t append t pt/:n + 1 t]
        show [r: copy [] repeat i 5 [append r length? mk i] r]
        show [mk 4]
        qs: func [b /local p less more same] [
            if (length? b) <= 1 [return copy b]
            p: pick b to integer! (length? b) + 1 / 2
            less: copy [] more: copy [] same: copy []
            foreach x b [case [x < p [append less x] x > p [append more x] true [append same x]]]
            append append qs less same qs more
        ]
        seed: 3 data: copy [] repeat i MANY(30000) [seed: seed * 1103 + 12345 % 100003 append data seed]
        show [s: qs data reduce [length? s s/1 s/100 last s]]
        show [s: qs append copy data "x"]
        show [length? qs [3 1 2 3 1]]
    """,
    # texts changed in place by uppercase, lowercase, reverse and replace:
    # ones the round made, ones made before it (held by a word, a block,
    # another call), a round that drops after changing one; sums, differences
    # and products of integers that overflow into float! in rounds and calls
    "texts changed in place and integers overflowing in rounds": """
        show [r: copy [] repeat i 4 [s: rejoin ["ab" i] if odd? i [s: uppercase s] append r s] r]
        keep: copy [] held: "abc"
        show [r: copy [] repeat i 3 [s: either i = 2 [held] [rejoin ["x" i]] append keep s uppercase s append r s] reduce [r keep held]]
        show [t: "mixed Case" repeat i 2 [lowercase t] t]
        show [r: copy [] repeat i 3 [s: copy "abc" append r reverse s] r]
        shared: "aXa"
        show [r: copy [] repeat i 3 [s: either i = 3 [shared] [copy "aXa"] replace/all s "a" "b" append r s] reduce [r shared]]
        pt: [1 2 "x" 4]
        show [r: copy [] repeat i 4 [s: rejoin ["k" i] uppercase s append r s append r pt/:i + 1] r]
        cu: func [s n /local t] [t: rejoin [s n] uppercase t]
        show [r: copy [] repeat i 3 [append r cu "ab" i] append r cu held 0 r]
        show [x: 2147483640 r: copy [] repeat i 10 [x: x + 1 append r x] r]
        show [x: 46000 r: copy [] repeat i 5 [x: x + 100 append r x * x] r]
        show [x: -2147483640 repeat i 20 [x: x - 1] x]
        ov: func [a b] [a * b + a]
        show [s: 0 repeat i 5 [s: ov 65536 i * 16384] s]
        show [r: copy [] repeat i 4 [append r rejoin ["n" i * 1000000000]] r]
        tv: reduce [0 -5 1.5 1e20 #"x" "abc" %f.txt [a b] 'w]
        show [r: copy [] foreach v tv [append r to string! v] r]
        show [r: copy [] foreach v tv [t: to string! v append r t if string? v [append t "!"]] reduce [r tv/6]]
        keep-type: string!
        show [r: copy [] repeat i 4 [append r to string! i if i = 2 [string!: file!]] string!: keep-type r]
        ident: func [v] [v]
        dec: func [n] [ident n - 1]
        show [r: copy [] foreach v [-2147483647 -2147483648 5] [append r dec v append r ident v - 2] r]
        tw: ["  a.b. " "..x.." " line^/  two  " "" "a^-b"]
        show [r: copy [] foreach w tw [append r trim/with copy w "." append r trim copy w append r trim/head/tail copy w] r]
        show [r: copy [] foreach w tw [append r trim/all copy w append r trim/lines copy w append r trim/with copy w #"."] r]
        show [r: copy [] foreach w tw [append r trim/with copy w 46 append r try [trim/with copy w [1]]] r]
        held: "  kept  "
        show [r: copy [] repeat i 3 [s: either i = 2 [held] [copy "  x  "] append r trim s] reduce [r held]]
        show [r: copy [] foreach b [[1 none 2] "  s "] [append/only r trim copy b] r]
        ; chars found in charsets, the charset changed or replaced while rounds run
        alpha: charset [#"a" - #"z"] digits: complement charset [#"a" - #"z" #"A" - #"Z" " "]
        show [n: 0 m: 0 foreach c "ab1 Z9x" [if find alpha c [n: n + 1] if find/case digits c [m: m + 1]] reduce [n m]]
        show [n: 0 foreach c "aaaaaa" [if find alpha c [n: n + 1] if n = 2 [alpha: charset "q"]] n]
        alpha: charset [#"a" - #"z"]
        show [n: 0 foreach c "abcAB" [if find alpha c [n: n + 1] append alpha #"B"] n]
        show [r: copy [] foreach c reduce [#"a" 98 "c" 'd] [append r try [find alpha c]] r]
    """,
    # maps read by word paths and select in rounds: keys missing, values of
    # other types or functions, the map replaced by an object, a block or none
    "maps read by paths and select in rounds": """
        m: make map! [a 1 b 2.5 "k" 3]
        show [x: 0 repeat i 5 [x: x + m/a] x]
        show [x: 0 repeat i 5 [x: x + m/b + select m 'a] x]
        show [r: copy [] repeat i 3 [append r select m "K" append r select m 'zz append r m/zz] r]
        show [r: copy [] repeat i 3 [append r select/case m "K"] r]
        show [x: 0 repeat i 6 [x: x + m/a if i = 3 [m/a: 10]] x]
        show [x: 0 r: try [repeat i 6 [x: x + m/a if i = 3 [m/a: "s"]]] reduce [x r]]
        m: make map! [a 1 b 2.5 "k" 3]
        show [x: 0 repeat i 6 [x: x + m/a if i = 2 [m: make object! [a: 5]]] x]
        m: make map! [a 1 b 2.5 "k" 3]
        show [x: 0 r: try [repeat i 6 [x: x + select m 'a if i = 2 [m: [a 7]]]] reduce [x r]]
        m: make map! [a 1 b 2.5 "k" 3]
        show [x: 0 r: try [repeat i 6 [x: x + m/a if i = 4 [m: none]]] reduce [x r/id r/arg1 r/arg2]]
        m: make map! [a 1 f 0]
        show [x: 0 r: try [repeat i 4 [x: x + m/a if i = 2 [m/f: func [] [100]] x: x + select m 'f]] reduce [x r]]
        m: make map! [a 1 b 2]
        show [x: 0 repeat i 6 [x: x + any [select m 'a 0] + select m 'B if i = 3 [remove/key m 'a]] reduce [x mold/flat m]]
        show [x: 0 repeat i 6 [x: x + any [select m 'a 0] if i = 2 [m/a: 5] if i = 4 [m: make map! [b 1 a 9]]] x]
        mf: func [mm /local s] [s: 0 repeat i 4 [s: s + mm/a + select mm 'a] s]
        show [mf make map! [a 2] mf make object! [a: 3] try [mf [a 4]]]
    """,
    # functions called with refinements in rounds and calls: refinements in
    # either order, their arguments of other types, unknown or repeated
    # ones, the function replaced by one of another layout, recursion
    "functions called with refinements": """
        opt: func [v /twice /plus n [integer! float!]] [if plus [v: v + n] either twice [v * 2] [v]]
        show [x: 0 repeat i 20 [x: x + opt/twice i + opt/plus i 3 + opt/plus/twice i 1 + opt/twice/plus i 2 + opt i] x]
        show [x: 0 r: try [repeat i 5 [x: x + opt/plus i either i = 3 ["s"] [1]]] reduce [x r/id]]
        show [x: 0 r: try [repeat i 5 [x: x + opt/plus/plus i 1 i]] reduce [x r/id]]
        show [x: 0 r: try [repeat i 5 [x: x + opt/minus i]] reduce [x r/id]]
        show [x: 0 repeat i 6 [x: x + opt/plus i 1.5 if i = 3 [opt: func [v /plus n /twice] [v - n]]] x]
        opt: func [v /twice /plus n [integer! float!]] [if plus [v: v + n] either twice [v * 2] [v]]
        show [x: 0 repeat i 6 [x: x + opt/twice i if i = 2 [opt: func [v /twice] [either twice [0] [v]]]] x]
        opt: func [v /twice /plus n [integer! float!]] [if plus [v: v + n] either twice [v * 2] [v]]
        show [x: 0 repeat i 6 [x: x + opt/twice i if i = 2 [opt: :negate]] x]
        opt: func [v /twice /plus n [integer! float!]] [if plus [v: v + n] either twice [v * 2] [v]]
        tw: true
        show [x: 0 repeat i 4 [x: x + opt/:tw i] x]
        sum-to: func [n /acc a] [either n = 0 [either acc [a] [0]] [sum-to/acc n - 1 n + either acc [a] [0]]]
        show [x: 0 repeat i 30 [x: x + sum-to 20] x]
        cnt: 0
        side: func [v /log] [if log [cnt: cnt + 1] v]
        wrap: func [k] [side/log k]
        show [x: 0 repeat i 10 [x: x + wrap i] reduce [x cnt]]
    """,
    # functions a loop's word holds, set by the loop itself and called:
    # picked from a block, of other argument counts, natives, values that
    # are no function, functions that set what the loop reads
    "functions held by a loop's words and called": """
        ops: reduce [func [x] [x * 2] func [x] [x + 1] func [x] [x / 2]]
        show [s: 0 repeat i 30 [f: pick ops i // 3 + 1 s: s + f i] s]
        show [s: 0 foreach g ops [repeat i 4 [f: :g s: s + f i]] s]
        mixed: reduce [func [x] [x * 2] func [x y] [x + y] :negate 7 func [] [100] none]
        show [r: copy [] repeat i 6 [f: pick mixed i append r try [f 5 1]] r]
        total: 0
        bump: func [x] [total: total + x]
        show [s: 0 repeat i 10 [f: either odd? i [:bump] [func [x] [x]] s: s + f i + total] reduce [s total]]
        show [s: 0 repeat i 5 [f: pick ops 1 s: s + f f i] s]
        obj: make object! [k: 3 m: func [x] [x * k]]
        show [s: 0 repeat i 5 [f: get in obj 'm s: s + f i if i = 3 [obj/k: 10]] s]
        show [s: 0 repeat i 4 [f: pick ops 2 s: s + f i if i = 2 [ops/2: func [x] [x - 1]]] s]
        ; methods of objects nothing else keeps (their bodies not yet
        ; copied), called through the word: the call must keep the object
        pm: make object! [k: 0 m: func [x /local t] [t: x * k t] g: func [x] [reduce [k x]]]
        ms: copy [] repeat i 400 [o: make pm [k: i] append ms :o/m append ms :o/g if i // 50 = 0 [recycle]] o: none recycle
        show [s: 0 foreach [f g] ms [s: s + (f 1) + first g 1] s]
    """,
    # typeset tests (number? series? ...) in rounds and calls, over values
    # of many types; the typeset word they read redefined between rounds
    "typeset tests in rounds": """
        vals: reduce [1 2.5 "s" 'w [b] none #"c" %f 1x2 make object! [a: 1] :print]
        show [r: copy [] foreach v vals [append r reduce [number? :v series? :v any-string? :v any-word? :v any-function? :v]] r]
        kinds: func [b /local n] [n: 0 foreach v b [if number? v [n: n + 1] if series? v [n: n + 10]] n]
        show [kinds copy/part vals 10 kinds [1 2 3] kinds ["a" [b] 4.5]]
        keep: number!
        show [n: 0 repeat i 6 [if number? pick [1 2.5 "x"] i // 3 + 1 [n: n + 1] if i = 3 [number!: make typeset! [string!]]] n]
        number!: keep
        show [n: 0 repeat i 6 [if number? i [n: n + 1] if i = 2 [number!: 7]] n]
        number!: keep
        show [kinds copy/part vals 10]
    """,
    # a field read at the index the same name had in the last object, and
    # paths of three steps, their objects and blocks replaced on the way
    "fields of many objects and long paths": """
        pr: make object! [id: 0 v: 0.5]
        ps: copy [] repeat i 300 [append ps make pr [id: i]]
        show [s: 0 foreach p ps [s: s + p/id] s]
        show [s: 0.0 foreach p ps [s: s + p/v p/v: p/v * 2] s]
        show [ps/7: make object! [v: 1.5 id: "x"] r: copy [] foreach p copy/part skip ps 5 3 [append r p/id] r]
        show [ps/8: make object! [q: 1] r: copy [] foreach p copy/part skip ps 5 3 [append r p/id] r]
        show [ps/8: make object! [id: does [42]] r: copy [] foreach p copy/part skip ps 6 2 [append r p/id] r]
        g: reduce [reduce [[1] 2.5] reduce [make pr [id: 5] 4]]
        show [s: 0 repeat i 2 [s: s + g/:i/2] s]
        show [r: copy [] repeat i 3 [append r g/2/1/id if i = 1 [g/2/1: make object! [id: 7.5]] if i = 2 [g/2: [[a] 0]]] r]
        show [r: copy [] repeat i 3 [append r g/1/1/1 if i = 1 [g/1/1: [9]] if i = 2 [g/1: none]] r]
        o: make object! [p: make object! [q: 3] b: [1 [2 3]]]
        show [r: copy [] repeat i 3 [append r o/p/q + o/b/2/2 if i = 1 [o/p: make object! [z: 0 q: 4.5]] if i = 2 [o/b/2: reduce [0 does [100]]]] r]
        show [o/p: make object! [q: func [x] [x * 2]] o/p/q 21]
        b: copy [1 2 3]
        show [repeat i 4 [b/:i: i * 1.5] b]
        show [j: 1 loop 4 [b/:j: b/:j + 1 if j = 2 [b: next b] j: j + 1] head b]
        show [b: copy [1 2 3] repeat i 3 [b/:i: i if i = 1 [clear next b]] b]
        show [log: copy [] o: make object! [b: [1 2] on-deep-change*: func [ow w t a n i p] [append log a]] x: o/b repeat i 2 [x/:i: i * 10] reduce [x log]]
    """,
    "set-path targets through a function, changed between calls": """
        put-at: func [blk i v] [blk/:i: v blk]
        b: [1 2 3]
        show [put-at b 2 9]
        show [put-at "abc" 2 #"z"]
        show [put-at make map! [] 2 9.5]
        show [put-at b 5 1]
        get-at: func [blk i] [blk/:i]
        show [reduce [get-at b 1 get-at "xyz" 2 get-at [a 1.5] 2 get-at b 0]]
        field: func [o] [o/a]
        show [reduce [field make object! [a: 1] field make object! [b: 2 a: 2.5] field [a 3]]]
        show [field make object! [b: 1]]
    """,
    # An error met while the right operand of an operator is fetched names
    # the operator as its `where`, nested parens and calls inside included.
    "error in a right operand": """
        o: make object! [a: 1]
        show [r: 0 r: r + o/b]
        show [r: 0 loop 2 [r: r * nothing-here]]
        show [r: 0 loop 1 [r + o/b]]
        f: func [x] [x: x + (nothing-here) x]
        show [f 1]
        show [r: 1 + (2 + nothing-here)]
        show [r: 1 + (length? nothing-here)]
        g: func [x] [x - f x]
        show [g 1]
        show [r: 1.5 * (2.5 + o/b)]
    """,
    # set-words and loop conditions worked out ahead: numbers, paths and
    # parens, with what they read changed between rounds
    "expressions of numbers, paths and parens changed while they run": """
        times-was: :*
        show [x: 1.5 repeat i 3 [x: x + (x * 2.0) if i = 1 [set '* make op! :subtract]] set '* :times-was x]
        show [o: make object! [a: 0.5] x: 0.0 repeat i 4 [x: x * 2 + o/a if i = 2 [o: make object! [a: 3]]] x]
        show [o: make object! [a: 0.5] x: 0.0 repeat i 3 [x: x + (o/a * 2) if i = 2 [o/a: "s"]] x]
        show [e: [x: x + (x * 0.5)] x: 1.0 repeat i 3 [do e if i = 1 [change fourth e [x + 100.0]]] x]
        show [k: 2.5 f: does [k: does [10.0] 1.0] x: 0.0 repeat i 3 [x: x + (k * 2.0) if i = 1 [f]] x]
        show [o: make object! [lim: 3.0] x: 0.0 n: 0 while [x + 0.5 < (o/lim * 1.0)] [x: x + 1.5 n: n + 1 if n = 1 [o/lim: 100.5]] n]
        show [b: [1.5 2.5] i: 1 x: 0.0 until [x: x + b/:i * (b/2 - 1) i: i + 1 i > 2] x]
        show [b: [1.5 2.5] x: 0.0 repeat i 3 [x: b/:i * 2.0 + x] x]
        show [x: 2147483647 y: x + 1 * 2 - (x * x) y]
        show [x: 1.5 y: 0 z: x + (1 / y) z]
        show [x: 1.0 y: x + ((((((((((2.0)))))))))) * 2 y]
        show [o: make object! [a: 1 m: func [] [a: a * 2 + (a / 4) a]] reduce [o/m o/m o/m]]
        show [o: make object! [v: 0.5 m: func [d] [v: v + (d * v) v]] r: copy [] foreach d [1 2.5 -1] [append r o/m d] r]
        ; not pure at first, pure later, and back: the same values each round
        show [y: does [1.0] x: 0.0 repeat i 200 [x: x + (y * 2) if i = 3 [y: 2.5] if i = 150 [y: does [0.5]]] x]
        show [y: "s" x: 0.0 r: copy [] repeat i 5 [set/any 'e try [x: x + (y * 2)] append r x if i = 2 [y: 1.5]] r]
    """,
    # foreach's word set from the block in place: the block cut, grown,
    # replaced or moved under it, other block types, a head past the tail
    "foreach over blocks changed while it runs": """
        show [b: [1 2 3 4] r: copy [] foreach v b [append r v if v = 2 [clear next next b]] r]
        show [b: [1 2] r: copy [] foreach v b [append r v if v < 4 [append b v + 2.5]] r]
        show [b: [1 2 3] r: copy [] foreach v b [append r v b: [9 9]] r]
        show [b: [1 2 3 4] r: copy [] foreach v b [append r v remove b] reduce [r b]]
        show [r: copy [] foreach v quote (1 + 2) [append r v] r]
        show [r: copy [] foreach v 'a/b/c [append r v] r]
        show [r: copy [] foreach v make hash! [a 1 b 2] [append r v] r]
        show [b: skip [1 2 3] 2 clear head b r: 0 foreach v b [r: r + 1] r]
        show [r: 0 foreach v [1 #(unset) 3] [r: r + 1] r]
        show [foreach v [1 2 3] [v: v * 10.5]]
        show [o: make object! [v: 0] foreach v [1 2] [o/v: v] o/v]
    """,
    "case and switch blocks changed": """
        cases: [x < 2 ["small"] x < 10 ["mid"] true ["big"]]
        classify: func [x] [case bind cases 'x]
        show [reduce [classify 1 classify 5 classify 50]]
        show [cases/7: 20.5 reduce [classify 1 classify 15 classify 50]]
        show [clear cases classify 1]
        choices: [1 ["one"] 2.5 ["two and a half"] "s" ["string"]]
        pick-one: func [v] [switch v choices]
        show [reduce [pick-one 1 pick-one 2.5 pick-one "s" pick-one 3]]
        show [append choices [3 ["three"]] pick-one 3]
        show [r: copy [] repeat i 3 [append r pick-one i if i = 1 [choices/2: ["uno"]]] r]
        show [r: copy [] repeat i 3 [append r either odd? i [i] [i * 0.5] ] r]
    """,
    # branches of case and switch holding one expression of numbers (given
    # with no frame where nothing could see it), one that overflows or errs,
    # branches left by break, return and throw, blocks changed between
    # calls, and recursion through case down to a stack overflow
    "case and switch branches of one expression": """
        ack: func [m n] [case [m = 0 [n + 1] n = 0 [ack m - 1 1] true [ack m - 1 ack m n - 1]]]
        show [reduce [ack 2 3 ack 1 0]]
        show [n: 2147483647 case [false [0] true [n + 1]]]
        show [x: 2.5 reduce [case [x > 2 [x * 2]] case [x < 2 [x * 2]] switch 2 [1 [x] 2 [x - 0.5]]]]
        show [case [true [1 / 0]]]
        show [case [true [undefined-word + 1]]]
        show [case [true [1 + "a"]]]
        show [case/all [true [1 + 1] false [2] true [3 * 3]]]
        show [case/all [true [1 + 1] false [2]]]
        show [reduce [switch/default 9 [1 [10]] [5 * 5] switch 1 [1 [10 - 1]] switch 3 [1 [1]]]]
        show [n: 1 loop 4 [n: case [n > 2 [n * 10] true [n + 1]]] n]
        show [loop 3 [case [true [break]]]]
        show [f: func [] [loop 2 [case [true [return 7 + 0]]] 0] f]
        show [catch [switch 1 [1 [throw 3 + 4]]]]
        br: [1 + 1]
        show [r: copy [] repeat i 3 [append r case [true br] if i = 2 [br/2: '*]] r]
        show [r: copy [] repeat i 3 [append r switch i [1 [i + 0.5] 2 [i * 2] 3 [i]]] r]
        down: func [n] [case [n = 0 [0] true [1 + down n - 1]]]
        show [down 100]
        show [down 100000]
    """,
    # length? of text and bytes of each width from any head, the word
    # rebound to another function mid-loop
    "length of text and bytes": """
        t: "zürich-данные-😀"
        show [reduce [length? t length? skip t 7 length? tail t length? #{0102} length? next #{0102}]]
        show [s: copy t u: skip s 9 clear s reduce [length? u length? s]]
        show [r: 0 foreach w ["ab" "данные" "😀x" #{FF}] [r: r + length? w] r]
        show [r: copy [] repeat i 3 [append r length? t if i = 2 [length?: func [s] [0.5]]] r]
    """,
    # calls through paths with refinements: used, unused, repeated, named in
    # another order than the spec, switched by get-words, arguments of the
    # wrong type or missing at the end of a block, the function redefined
    # or its refinements changed between calls; natives, actions, user
    # functions, methods and ops
    "calls with refinements": """
        fr: func [a /r b /s c d /t] [reduce [a r b s c d t]]
        show [fr/r 1 2]
        show [fr/s/r 1 2 3 4]
        show [fr/t/s 1 2 3]
        show [fr/r/r 1 2 3]
        show [fr/q 1]
        show [fr/s 1 2]
        show [fr/r 1]
        show [fr/2 1]
        show [r: false s: true fr/:r/:s 1 (g1: 7) 3 4]
        show [fr/r 1 "a" + 1]
        show [r: copy [] repeat i 4 [append/only r fr/r/t i i * 1.5 if i = 2 [fr: func [a /t /r b] [reduce [b t a]]]] r]
        show [fr/r/t 1 2]
        show [fr: func [a /s b] [a] fr/r 1 2]
        ht: func [a [integer!] /r b [string! block!] /n c [integer!]] [reduce [a r b n c]]
        show [ht/r 1 "x"]
        show [ht/r 1 2]
        show [ht/n/r 1 2 "y"]
        show [ht/n 1.5 2]
        show [r: copy [] foreach v [1 2 3] [append r ht/n v v * 2] r]
        show [r: 0 repeat i 20 [r: r + length? ht/r i [1 2]] r]
        show [b: copy [] repeat i 5 [append/only b i] reduce [b take/last b take/part b 2 b]]
        show [reduce [find/case "abC" "c" find/case "abc" "c" copy/part "abcdef" 3]]
        show [replace/all "a-b-c" "-" (g1: "+")]
        show [copy/part "abc"]
        show [copy/part "abc" "x"]
        show [take/foo [1]]
        show [take/2 [1]]
        show [only: false part: true reduce [append/:only [1] [2] copy/:part "abc" 2]]
        show [r: copy [] repeat i 3 [append r find/skip/case [a 1 b 2 A 3] 'A 2 if i = 2 [find: :select]] r]
        opt: func [a /twice /add-to b] [a: either twice [a * 2] [a] either add-to [a + b] [a]]
        show [o2: make object! [n: 0 f: func [k /twice] [n: n + either twice [k * 2] [k]]] o2/f/twice 2 o2/f 1 o2/n]
        show [opt/twice/add-to 3 4]
        show [opt/add-to/twice 3 4]
        fe: func [a /r b] [either r [b / 0] [a]]
        show [fe/r 1 2]
        show [r: 0 repeat i 3 [r: r + fe/r i i - 1] r]
        show [plus: make op! :add 1 plus 2]
        show [plus/x 1 2]
        show [repeat i 3 [if i = 2 [opt: func [a /twice] [a * 3]] opt/twice i]]
    """,
    # natives and actions through paths: refinements switched off by
    # get-words (their slots must read as unused), given twice with one of
    # them off, errors raised and collections made in refinement arguments
    # (the layout is emptied mid-call), the path or the native changed by an
    # argument's code, plain calls between redefinitions
    "native calls with refinements": """
        show [part: false reduce [copy/:part "abc" 2 reverse/:part [1 2 3] 2 part]]
        show [part: true reduce [copy/:part "abc" 2 reverse/:part [1 2 3] 2]]
        show [part: false copy/:part/part "abc" 1 2]
        show [part: false copy/part/:part "abc" 1 2]
        show [dup: false only: true append/:dup/:only [] [1] 3]
        show [dup: 0 only: none append/:only/:dup [] [1] 3]
        show [r: copy [] repeat i 4 [append r copy/:part "abcd" (part: odd? i i)] r]
        show [copy/part "abcdef" (recycle 3)]
        show [replace/all (recycle "a-b-c") "-" (recycle "+")]
        show [copy/part "abc" (1 / 0)]
        show [copy/part "abc" (first [])]
        show [p: 'copy/part reduce [copy/part "abcd" (append p 'deep 2) p]]
        show [r: copy [] repeat i 3 [append r copy/part "abcd" (if i = 2 [copy: :reverse] i)] r]
        copy: :reverse
        show [copy/part [1 2 3] 2]
        show [r: copy/part "abc" length? find/tail "abc" "a" r]
        show [r: 0 repeat i 4 [r: r + length? copy/part "abcdef" i] r]
        show [rv: :reverse reverse: func [s /part n] [reduce [s n]] reverse/part [1 2] 1]
        show [reverse: :rv reverse/part [1 2 3] 2]
        show [append/dup/only [] [1] 2]
        show [append/dup [] 1 "x"]
        show [append/dup []]
    """,
    # operators on values other than numbers (strings, blocks, words,
    # logic): wrong types on either side, a missing right operand, errors,
    # collections and rebinding inside the right operand, operators
    # redefined to natives of another count or to user functions
    "operators on other values": """
        show [r: copy [] foreach [a b] ["a" "b" "b" "a" "x" "x" [1] [1] 'p 'q] [append r a < b append r a = b] r]
        show [reduce ["ab" <> "ab" "ab" == "AB" "ab" = "AB" [1 2] = [1 2] true = false]]
        show ["a" < 1]
        show [[1] < "a"]
        show ["a" + 1]
        show ["abc" =]
        show [x: "abc" x = (recycle "abc")]
        show [x: "abc" x = (1 / 0)]
        show [x: "abc" x = (first [])]
        lt: :<
        show [r: copy [] repeat i 3 [append r "b" < (if i = 2 [set '< :>] "a")] set '< :lt r]
        show [r: copy [] repeat i 3 [append r "b" < (if i = 2 [set '< :greater?] "a")] r]
        set '< :lt
        show [eq: := set '= make op! func [a b] [reduce [a b]] r: "a" = "b" set '= :eq r]
        show [s: "x" r: 0 repeat i 4 [if s = "x" [r: r + i] s: either odd? i ["y"] ["x"]] r]
        show [r: copy [] foreach w [a b a] [append r w = 'a] r]
        show [x: "a" x = "a" and (x < "b")]
    """,
    # operators whose operands are global words (a loop word the function
    # does not make local) beside locals, constants and other globals: the
    # words given values of other types, unset, rebound between rounds
    "operators on global words beside locals": """
        part: func [b p /local lo hi] [lo: copy [] hi: copy [] foreach gx b [either gx < p [append lo gx] [append hi gx]] reduce [lo hi]]
        show [part [5 1 9 3 7 2] 4]
        show [part [5 1.5 9 3.25 7 2] 4]
        show [part ["b" "a" "d"] "c"]
        show [part [1 "a" 2] 2]
        show [part [1 none 2] 2]
        gy: 3
        sums: func [n /local t] [t: 0 repeat i n [t: t + (gy * i) + (gy + 1) if gy > i [t: t - 1]] t]
        show [sums MANY(50)]
        show [r: copy [] repeat k 4 [append r sums 5 gy: switch k [1 [2.5] 2 ["s"] 3 [none]]] r]
        gy: 3
        show [r: copy [] repeat k 3 [append r sums 4 if k = 2 [unset 'gy]] r]
        gy: 3 gz: 4
        both: func [n /local t] [t: 0 repeat i n [t: t + either gy < gz [gy * gz] [gz - gy]] t]
        show [r: copy [] repeat k 3 [append r both 5 gz: gz - 1] r]
        show [gz: 1.5 both 3]
    """,
    # texts and chars appended to a text in a loop's rounds: fresh texts
    # that grow, chars and texts of wider units (the target widened), a text
    # appended to itself, one the loop walks, one an object watches, the
    # word or append rebound between rounds, values of other types
    "texts appended to in loop rounds": """
        syl: ["ka" "lo" "mi" "ne"]
        word-of: func [n /local w] [w: copy "" loop n [append w pick syl n]  w]
        show [r: copy [] repeat i 40 [append r word-of 1 + (i % 3)] r/40]
        show [t: copy "" repeat i 300 [append t pick syl 1 + (i % 4) append t either i % 10 = 0 [#"^/"] [#" "]] reduce [length? t copy/part t 24 index? t]]
        show [t: copy "ab" r: repeat i 5 [append t #"c"] reduce [r index? r t]]
        show [t: at copy "abc" 3 r: loop 3 [append t "x"] reduce [index? r t index? t]]
        show [t: copy "" repeat i 6 [append t pick [#"a" #"^(E9)" #"^(3B1)" "b" "^(1F600)" #"z"] i] reduce [t length? t]]
        show [t: copy "^(3B1)" repeat i 4 [append t pick ["a" #"b" "^(E9)" "^(1F600)"] i] reduce [t length? t]]
        show [t: copy "ab" loop 3 [append t t] reduce [t length? t]]
        show [t: copy "ab" u: next t loop 2 [append t u] t]
        show [t: copy "abc" n: 0 foreach c t [n: n + 1 if n < 5 [append t "x"]] reduce [n t]]
        show [t: copy "" repeat i 5 [append t i append t 'w append t 2.5 append t none] t]
        show [t: copy "" repeat i 4 [append t "a" if i = 2 [t: copy [x]]] t]
        show [t: copy "" repeat i 4 [append t "a" if i = 2 [t: "^(3B1)"]] t]
        show [t: copy "" ap: :append repeat i 4 [append t "a" if i = 2 [append: func [s v] [insert s v]]] append: :ap t]
        show [t: copy "" repeat i 3 [append t "a" if i = 2 [append t [b c]]] t]
        show [t: copy "" repeat i 3 [append t either i = 2 [make error! "x"] ["a"]] t]
        show [t: copy "" repeat i 3 [append t "a" if i = 2 [1 / 0]] t]
        log: copy []
        o: make object! [s: copy "" on-change*: func [w old new] [append log w]]
        show [repeat i 3 [append o/s "q"] reduce [o/s log]]
        show [t: copy "" f: func [v] [append t v] repeat i 50 [f pick ["ab" #"c"] odd? i] reduce [length? t copy/part t 9]]
        show [t: make string! 1 repeat i 2000 [append t "abcdefg"] reduce [length? t copy/part skip t 13993 7]]
    """,
    # maps keyed by texts (and files, tags, binaries) read and set through
    # paths in a loop's rounds: keys equal but for case, keys missing (an
    # entry added), keys of other types, the map replaced by a block or
    # another map between rounds, a key text changed while it is a key
    "map paths keyed by texts in loop rounds": """
        ws: ["ka" "lo" "KA" "mi" "Lo" "ka" "ne"]
        show [m: make map! [] foreach w ws [m/:w: 1 + any [m/:w 0]] m]
        show [m: make map! ["ka" 0 "lo" 0 "mi" 0 "ne" 0] repeat i 70 [w: pick ws i % 7 + 1 m/:w: m/:w + i] m]
        show [m: make map! [%a 1 <b> 2 #{01} 3 "c" 4] r: copy [] foreach k reduce [%a <b> #{01} "c" %A "C" <B>] [append r m/:k] r]
        show [m: make map! ["ka" 1] r: copy [] foreach k reduce ["ka" 'ka 1 #"k" "KA" 2.5] [append r m/:k] r]
        show [m: make map! ["ka" 1] r: copy [] repeat i 6 [w: "ka" append r m/:w if i = 3 [m: [x y]]] r]
        show [m: make map! ["ka" 1] r: copy [] repeat i 6 [w: "ka" append r m/:w if i = 3 [m: make map! ["KA" 7]]] r]
        show [k: copy "ka" m: make map! reduce [k 1] r: copy [] repeat i 4 [append r m/:k if i = 2 [append k "x"]] reduce [r m]]
        show [m: make map! ["a" 1] repeat i 5 [w: "a" m/:w: m/:w * 2.5] m]
        show [m: make map! ["a" 1] repeat i 3 [w: "a" m/:w: m/:w + "x"] m]
        show [k: copy "q" m: make map! [] repeat i 3 [m/:k: i append k "x"] reduce [m k]]
        show [m: make map! [] repeat i 40 [m/:i: i if i % 3 = 0 [remove/key m i - 1]] repeat i 40 [m/:i: i * 2] length? m]
    """,
    # natives that take an argument as written (the words of repeat,
    # foreach, forall, remove-each): words, blocks of words, parens,
    # get-words and get-paths there, wrong types, arguments missing at the
    # end of a block, the native rebound between rounds
    "natives with arguments taken as written": """
        show [r: 0 repeat i 3 [r: r + i] r]
        show [r: copy [] foreach [a b] [1 2 3 4] [append r b - a] r]
        show [r: 0 foreach x [1 2 3] [repeat k x [r: r + k]] r]
        show [w: 'j r: 0 repeat (w) 3 [r: r + j] r]
        show [w: 'j r: 0 foreach :w [4 5] [r: r + j] r]
        show [ws: [z] r: 0 foreach :ws/1 [6 7] [r: r + z] r]
        show [repeat 1 3 [0]]
        show [repeat "i" 3 [0]]
        show [foreach x 5 [x]]
        show [repeat i]
        show [b: [repeat i] do b]
        show [b: copy [1 2 3 4] remove-each x b [even? x] b]
        show [b: [1 2 3] r: 0 forall b [r: r + first b] r]
        show [forall 3 [0]]
        show [r: copy [] repeat i 3 [append r i if i = 2 [repeat: func [w n body] [reduce [w n]]]] reduce [r repeat k 9 [k]]]
    """,
    # five to eight leading arguments: rebound to other counts, other types
    # and a native between calls, cut short at the end of a block
    "calls of five to eight arguments": """
        f5: func [a b c d e] [reduce [a e]]
        f8: func [a b c d e p q w [integer!]] [a + b + c + d + e + p + q + w]
        show [r: 0 repeat i 4 [r: r + f8 i 2 3 4 5 6 7 i] r]
        show [f8 1 2 3 4 5 6 7 8.5]
        show [f8 1 2 3 4 5 6 7]
        show [f5 1 2 3 4]
        show [r: copy [] repeat i 3 [append r f5 i 2 3 4 i * 1.5 if i = 1 [f5: func [a b c d e p] [a]]] r]
        show [f5 1 2 3 4 5 6]
        show [r: 0 repeat i 3 [r: r + f8 i 1 1 1 1 1 1 1 if i = 2 [f8: :add]] r]
        show [f8 1 2 3]
        f7: func [a b c d e p q /r s] [either r [s] [q]]
        show [reduce [f7 1 2 3 4 5 6 7 f7/r 1 2 3 4 5 6 7 8]]
        show [f7/r 1 2 3 4 5 6 7]
        o: make object! [n: 0 m: func [a b c d e p] [n: n + a + p]]
        show [repeat i 3 [o/m i 0 0 0 0 i] o/n]
    """,
    # a paren index and a set-path's pure value worked out ahead: the block
    # cut under the index, the paren's words rebound to functions or other
    # types, the paren itself changed, the object replaced by one of another
    # prototype or given a handler, a field extended or changing type
    "paren indexes and set-path values changed while they run": """
        show [b: copy [1 2 3 4] s: 0 repeat i 4 [s: s + any [b/(5 - i) 0.5] if i = 2 [clear next b]] s]
        show [b: copy [1 2 3 4] r: 1 repeat i 3 [b/(r + 1): b/(r + 1) * 2.5 if i = 2 [r: does [0]]] b]
        show [b: copy [1 2 3] r: 1 repeat i 3 [set/any 'e try [b/(r + 1): 0] if i = 1 [r: "s"]] b]
        show [b: [10 20 30] body: [s: s + b/(1 + 1)] s: 0 repeat i 3 [do body if i = 1 [change second fourth body 2]] s]
        show [b: [10 20 30] s: 0 f: func [] [b/(1 + 1)] repeat i 3 [s: s + f if i = 2 [change second first body-of :f 0]] s]
        show [o: make object! [a: 1.0 b: 2.0] r: copy [] repeat i 4 [o/a: o/a + (o/b * 0.5) if i = 2 [o: make object! [z: 0 b: 4.0 a: 100.0]] append r o/a] r]
        show [o: make object! [a: 1 b: 2] r: copy [] repeat i 3 [o/a: o/a + (o/b * 2) if i = 1 [o: make o [c: 1]] append r o/a] r]
        show [log: copy [] o: make object! [a: 1] repeat i 3 [o/a: o/a + (i * 2) if i = 1 [o: make o [on-change*: func [w old new] [append log new]]]] reduce [o/a log]]
        show [o: make object! [a: 1] r: copy [] repeat i 3 [set/any 'e try [o/a: o/a + (i * 2)] if i = 1 [o/a: "s"] append r o/a] r]
        show [o: make object! [a: 1] repeat i 3 [o/a: o/a + (i * 1.5) if i = 2 [o: make o [a: 0 extra: 2]]] reduce [o/a o/extra]]
        show [g: copy/deep [[1 2] [3 4]] s: 0 repeat i 2 [repeat k 2 [g/(i)/(k): g/(i)/(k) + (i * k) s: s + g/(i)/(k)]] reduce [s g]]
    """,
    # objects of one prototype share its word table until one gains a word:
    # a field remembered for the table serves them all, and must not serve
    # an object made from them with more words, one of another prototype
    # holding the name elsewhere, in another case, or a field that changed
    # type or became a function
    "objects of one prototype read and set through one path": """
        p: make object! [a: 1 b: 2.5 c: "s"]
        os: reduce [make p [] make p [a: 10] make p [d: 4 a: 20] make object! [c: 0 b: 7 a: 30] make p [B: 9]]
        show [r: copy [] foreach o os [append r o/b] r]
        show [r: copy [] foreach o os [o/a: o/a + (o/b * 2) append r o/a] r]
        show [r: copy [] loop 2 [foreach o os [append r o/a]] r]
        show [r: copy [] foreach o os [set/any 'e try [o/d: o/a * 2] append r any [attempt [o/d] 'none]] r]
        show [x: os/2 r: copy [] repeat i 4 [append r x/a if i = 2 [x/a: "t"] if i = 3 [x: make x [a: does [5]]]] r]
        show [r: copy [] foreach o os [append r o/c] r]
        show [q: make p [] r: copy [] repeat i 3 [q/b: q/b + (i * 1.5) append r q/b if i = 1 [q: make q [e: 0]]] r]
        show [log: copy [] h: make p [on-change*: func [w old new] [append log w]] r: copy [] foreach o reduce [os/1 h os/1] [o/a: o/a + (1 * 2) append r o/a] reduce [r log]]
    """,
    # one path cell over more shapes than the remembered places hold, the
    # field at another place in each: reads, two- and three-step set-paths,
    # an object of the set replaced by one that lacks the field or holds a
    # function there, a nested object replaced midway
    "fields of many shapes through one path": """
        os: copy [] repeat k 50 [s: copy [] repeat j k // 11 [append s reduce [to set-word! rejoin ["f" j] j]] append s reduce [quote x: k * 0.5 quote p: make object! reduce [to set-word! rejoin ["h" k] 0 quote v: k]] append os make object! s]
        show [t: 0 loop 2 [foreach o os [t: t + o/x o/x: o/x + 1]] t]
        show [t: 0 loop 2 [foreach o os [o/p/v: o/p/v * 2 t: t + o/p/v]] t]
        show [r: copy [] repeat i 3 [foreach o os [o/p/v: o/p/v + (o/x * 0.5)] append r os/7/p/v if i = 1 [os/7/p: make object! [v: 0.25]]] r]
        show [os/9: make object! [y: 1] t: 0 foreach o os [set/any 'e try [t: t + o/x]] t]
        show [os/10: make object! [x: does [1000] p: none] r: copy [] foreach o skip os 8 [append r either error? e: try [o/p/v: 1] [e/id] [o/p/v]] r]
    """,
    # map/word read and set by one path cell while the target changes: a
    # key removed, the map replaced by an object, a block or none, a value
    # turned into a function
    "map keys through one path": """
        show [m: make map! [a 1 b 2.5] r: copy [] repeat i 4 [append r m/a m/a: (any [m/a 0]) + m/b if i = 2 [remove/key m 'a]] r]
        show [m: make map! [a 1] r: copy [] repeat i 4 [append r either error? e: try [m/a: m/a * 2] [e/id] [m/a] if i = 2 [m: context [a: 0.5]] if i = 3 [m: [a 7]]] r]
        show [m: make map! [a 1] r: copy [] repeat i 3 [append r m/a if i = 2 [m/a: does [99]]] r]
        show [o: context [m: make map! [k 1]] r: copy [] repeat i 3 [o/m/k: (any [o/m/k 10]) + 1 append r o/m/k if i = 1 [o/m: make map! [j 0]]] r]
    """,
    # number functions, any/all, foreach, item stores and a loop's return
    # met by pure programs, then redefined or changed between and during runs
    "number functions and loop words redefined": """
        half: func [n] [either even? n [n / 2] [3 * n + 1]]
        show [s: 0 repeat i 20 [s: s + half i] s]
        even?: func [n] [true]
        show [s: 0 repeat i 20 [s: s + half i] s]
        even?: :odd?
        show [s: 0 repeat i 20 [s: s + half i] s]
        root: func [x] [square-root x * 2.0]
        show [s: 0.0 repeat i 5 [s: s + root i] s]
        square-root: func [x] [x]
        show [s: 0.0 repeat i 5 [s: s + root i] s]
        show [m: 0 foreach x [3 -7 2] [m: max m absolute x] m]
        max: :min
        show [m: 0 foreach x [3 -7 2] [m: max m absolute x] m]
        show [n: 0 repeat i 6 [if any [i = 2 i = 5] [n: n + i]] n]
        any: :all
        show [n: 0 repeat i 6 [if any [i = 2 i = 5] [n: n + i]] n]
        leave: func [k /local x] [x: 0 repeat i 10 [x: x + i if x > k [return i]] none]
        show [reduce [leave 5 leave 100]]
        return: func [v] [v * 1000]
        show [reduce [leave 5 leave 100]]
        cf: func [n] [case [n > 2 [1] true [2.5]]]
        show [reduce [cf 1 cf 5 cf 3]]
        cb: first find body-of :cf block!
        poke cb 3 0
        show [reduce [cf 1 cf 5 cf -3]]
        poke last cb 1 99
        show [reduce [cf 1 cf 5 cf -3]]
    """,
    "items stored by loops, blocks changed meanwhile": """
        b: [0 0 0 0] code: [b/:i: i * 1.5]
        show [repeat i 4 code b]
        show [repeat i 4 [b/:i: i if i = 2 [clear b]] b]
        b: [0 0 0 0]
        show [repeat i 4 [b/:i: i if i = 3 [b: [9 9 9 9 9]]] b]
        b: [0 0] show [repeat i 3 [b/:i: i] b]
        b: [1 2 3] show [x: 0 repeat i 3 [b/1: b/1 + 1 x: x + (100 / (2 - i))] reduce [b x]]
        w: [1 2 3] show [foreach v w [w/1: v * 10] w]
    """,
    # blocks made by reduce in a loop's rounds and in the calls they make,
    # many past a collection due, kept and dropped; to integer! and to float!
    # of numbers, out of range, and of other values
    "reductions and conversions in loop rounds": """
        pair: func [a b] [reduce [b a]]
        show [r: copy [] repeat i MANY(30000) [p: reduce [i i * 0.5] if i // 5000 = 0 [append/only r p]] r]
        show [n: 0 x: none repeat i MANY(30000) [x: pair i reduce [n i] n: n + 1] x]
        show [r: copy [] foreach v [1 2.5 none "s"] [append/only r reduce [v (v)]] r]
        show [k: 0 loop 3 [k: k + 1 x: reduce [k (if k = 2 [do make error! "at two"]) k]] reduce [k x]]
        show [s: 0 repeat i 50 [s: s + to integer! i * 1.7 + to float! i] s]
        show [r: copy [] foreach v [3 -2.9 2147483647.0 -2147483648.0 2147483648.0] [append r try [to integer! v]] r]
        show [r: copy [] foreach v [3 2.5 "7" #"a" 50%] [append r try [to integer! v] append r try [to float! v]] r]
        show [t: integer! r: copy [] repeat i 3 [append r to t i * 1.5 if i = 2 [t: float!]] r]
    """,
    # select of a block by a word or an integer in loop rounds: found, found
    # last, not found, other values and series, the block changed meanwhile
    "select in loop rounds": """
        kv: [a 1 b 2.5 c "three" d [4] e]
        show [r: copy [] foreach k [a b c d e f A] [append/only r select kv k] r]
        show [r: copy [] foreach k [1 2 3 4 5] [append/only r select [1 2 3 2 4] k] r]
        show [r: copy [] foreach k [a "b" 1.0 #"c"] [append/only r select [a 1 "b" 2 1 3 #"c" 4] k] r]
        show [n: 0 repeat i MANY(2000) [n: n + select kv 'a] n]
        show [r: copy [] repeat i 4 [append/only r select kv 'b if i = 2 [kv/4: 7]] r]
        show [r: copy [] foreach s reduce [kv make map! [a 1] "a1" make hash! [a 9]] [append/only r try [select s 'a]] r]
        show [r: copy [] foreach k [a b] [append/only r select/case [A 1 a 2 B 3 b 4] k] r]
        show [r: copy [] f: func [] [1] foreach k [a b] [append/only r select reduce ['a :f 'b 2] k] r]
        show [r: copy [] repeat i 3 [append/only r select skip [a 1 b 2 a 3] i 'a] r]
    """,
    # copy/part in loop rounds: counts in and out of range, negative, zero,
    # a position for a count, other series and values
    "copy/part in loop rounds": """
        t: "abcdef" bl: [1 2 3 4 5] bn: #{0102030405}
        show [r: copy [] foreach k [0 1 3 6 9 -1] [append r copy/part t k] r]
        show [r: copy [] foreach k [2 -2 10] [append/only r copy/part skip bl 2 k append r copy/part skip bn 1 k] r]
        show [r: copy [] repeat i 3 [append r copy/part at t i skip t 4] r]
        show [n: 0 repeat i MANY(3000) [n: n + length? copy/part t i // 7] n]
        show [r: copy [] foreach v reduce [t 5 none bl] [append/only r try [copy/part v 2]] r]
        show [r: copy [] repeat i 3 [append r copy/part t i if i = 2 [t: "xyz"]] r]
    """,
    # make block! and make string! in loop rounds: capacities zero, large,
    # below zero and of other types; the series appended to after
    "series made in loop rounds": """
        show [r: copy [] foreach k [0 1 5 70000] [b: make block! k append b k append/only r b s: make string! k append s "é" append r s] r]
        show [n: 0 repeat i MANY(20000) [b: make block! 3 append b i n: n + length? b] n]
        show [r: copy [] foreach k [-1 2.5 [1 2] "ab" none] [append/only r try [make block! k] append/only r try [make string! k]] r]
        bt: block!
        show [r: copy [] repeat i 3 [append/only r make block! i if i = 2 [block!: string!]] block!: bt r]
        mk: func [k /local b s] [b: make block! k s: make string! k append b k append s k reduce [b s]]
        show [r: copy [] foreach k [0 3 2.5 -1 "x"] [append/only r try [mk k]] r]
        show [r: copy [] repeat i 4 [append/only r mk i if i = 2 [string!: block!]] string!: :bt r]
    """,
    # integer steps whose result the action decides (a quotient with a
    # remainder, an overflow into float!, a zero divisor) in the middle of a
    # loop's number rounds, and the same loop run again
    "integer steps that leave the number form": """
        w: 7
        show [x: 0.0 repeat i MANY(3000) [x: i / w - 0.5] x]
        show [x: 0.0 repeat i MANY(3000) [x: i / w - 0.5] x]
        show [x: 0 repeat i 20 [x: i / 4 + x] x]
        show [x: 1 repeat i 40 [x: x * 3] x]
        show [x: 0 d: 3 repeat i 6 [x: x + (100 / (d - i))] x]
        show [n: 0 k: 2147483640 while [n < 20] [n: n + 1 k: k + 1] reduce [n k]]
    """,

    "object fields set by loops, the object replaced or changed": """
        o: make object! [a: 0 b: 1.5]
        show [repeat i 4 [o/a: o/a + i] o/a]
        o: make object! [b: 2 a: 10]
        show [repeat i 4 [o/a: o/a + i] reduce [o/a o/b]]
        show [repeat i 4 [o/a: o/a + i if i = 2 [o: make o [a: 100]]] o/a]
        o/a: func [] [7]
        show [repeat i 2 [o/a: i] o/a]
        show [repeat i 3 [o/b: o/b * 1.5 if i = 2 [o/b: "s"]] o/b]
        o: make object! [a: 0 b: 1.5]
        show [x: 0 foreach p reduce [o o] [o/a: o/a + 5 x: x + p/a] reduce [x o/a]]
        m: make object! [n: 0 bump: func [] [n: n + 1]]
        show [x: 0 foreach p reduce [m m m] [m/bump x: x + p/n] reduce [x m/n]]
    """,
    # loops inside a loop's rounds storing into blocks and into the fields of
    # objects held by locals and loop words; the round drops part-way (a
    # field or item of another type, more stores than a round keeps, a
    # prototype's object replaced) and runs again from its start
    "loops inside loops, stores through locals": """
        p: make object! [x: 1.0 v: 0.5]
        ps: reduce [make p [] make p [x: 2.0] make p [v: 4]]
        show [repeat i 3 [foreach q ps [q/x: q/x + q/v]] reduce [ps/1/x ps/2/x ps/3/x]]
        show [repeat i 3 [foreach q ps [q/x: q/x + q/v if i = 2 [ps/3/v: "s"]]] reduce [ps/1/x ps/3/x]]
        ps/3/v: 1
        show [repeat i 2 [foreach q ps [q/x: q/x * 2 if q/x > 10 [ps/2: make object! [v: 0 x: 3]]]] reduce [ps/1/x ps/2/x]]
        f: func [n /local flags j c] [
            flags: append/dup make block! n true n c: 0
            repeat i n [if all [i > 1 flags/:i] [c: c + 1 j: i + i while [j <= n] [flags/:j: false j: j + i]]]
            c
        ]
        show [reduce [f 100 f 20000]]
        show [b: [0 0 0] repeat i 3 [k: 0 until [k: k + 1 b/:k: b/:k + i k = 3]] b]
        show [b: [0 0 0] repeat i 3 [loop 2 [repeat k 3 [b/:k: b/:k + 0.5]] if i = 2 [b/2: none]] b]
        show [n: 0 repeat i 4 [loop i [n: n + 1] foreach w [1 2] [n: n + w]] n]
        show [n: 0 repeat i 3 [repeat k MANY(1000000) [n: n + 1 if n > 100000000 [n: 0]]] n]
        g: func [o /local s] [s: 0.0 repeat i 3 [o/x: o/x + i s: s + o/x] s]
        show [reduce [g ps/1 g ps/1 attempt [g make p [x: "t"]]]]
        ; bits read and set by loops: past the storage the action grows it
        show [bs: make bitset! 64 repeat i 80 [if odd? i [bs/:i: true]] reduce [bs/3 bs/4 bs/70 length? bs]]
        show [bs: complement make bitset! 16 n: 0 repeat i 20 [if bs/:i [n: n + 1] bs/:i: false] reduce [n bs/3 bs/19]]
        show [bs: make bitset! 16 repeat i 10 [bs/:i: i] k: 0 while [k < 10] [k: k + 1 bs/:k: none] bs]
        show [bs: make bitset! 16 repeat i 10 [bs/:i: true if i = 5 [bs: "s"]] bs]
        ; values appended by loops: a block with no room left grows by the action
        show [b: make block! 2 repeat i 5 [append b i * 1.5] b]
        show [b: make block! 8 repeat i 4 [append b i if i = 2 [append b [7 8]]] b]
        show [b: make block! 8 r: copy [] repeat i 3 [append r length? append b i] reduce [b r]]
        show [b: make block! 8 repeat i 4 [append b i if i = 3 [b: "xy"]] b]
        show [code: [append code 1] loop 2 code length? code]
        show [b: make block! 8 repeat i 3 [append b i x: 1 / (3 - i)] b]
    """,

    # paths whose first word is a function's argument or local (the running
    # function's, or one that has called another since), a loop's word or
    # an object's field: fields read and set, methods called, the object
    # replaced by one of another prototype or one derived with more words,
    # a field changing type or becoming a method, the path itself changed
    "objects held by locals and loop words, through paths": """
        p: make object! [x: 1 y: 2.5 m: func [k] [x + k] s: func [] [x]]
        f: func [o /local r] [r: copy [] repeat i 4 [append r o/x append r o/m i o/x: o/x + 1 if i = 2 [o: make p [z: 0 x: 10.5]]] r]
        show [f make p []]
        show [f make p [x: "a"]]
        show [f make object! [x: 1 m: none]]
        g: func [o /local r] [r: copy [] repeat i 4 [append r o/s if i = 1 [o/s: 7] if i = 2 [o/s: func [] [o/y]] if i = 3 [o/y: 'w]] r]
        show [g make p []]
        h: func [o] [o/m o/x]
        show [h make p [x: 4]]
        show [h make p [m: func [k] [k * 3]]]
        show [r: copy [] foreach o reduce [make p [] make p [x: 2.5] make object! [x: 'w m: func [k] [k]] p] [append r o/x append r o/m 3] r]
        show [r: copy [] foreach o reduce [make p [] make p [z: 1 x: 4] make object! [z: 0 x: 3] p] [o/x: o/x * 2 append r o/x] r]
        show [r: copy [] foreach o reduce [p make p [w: 0] p] [append r o/s append r o/m 0.5] r]
        q: make p [n: make p [x: 100] t: func [] [s + n/x + n/m 1]]
        show [q/t]
        show [q/n: make object! [x: 0.5 m: func [k] [k / 2]] q/t]
        show [q/n: make object! [x: 1] q/t]
        show [q/n: make p [] q/n/x: "s" q/t]
        k: func [o /local a] [a: o/s + o/m 1 reduce [a o/x]]
        show [k make p [x: 3]]
        show [k make p [s: does [p/x: 9 0]] p/x]
        show [o: make p [] b: [o/s] r: copy [] repeat i 3 [append r do b if i = 1 [change next first b 'y] if i = 2 [change next first b 'x]] r]
    """,
    # an object's fields named by the words a path's get-word or paren
    # gives: fields of other tables, words it lacks, unset fields, methods,
    # words bound elsewhere, integers and other values as the step, a field
    # changed between rounds, an object with a change handler
    "object fields through words a path step gives": """
        p: make object! [a: 1 b: 2.5 c: "t" m: func [] [a * 10] u: none]
        show [n: 0 repeat i 3 [foreach w [a b] [n: n + p/:w]] n]
        show [r: copy [] foreach w [a b c m] [append r p/:w] r]
        show [r: copy [] foreach w [a zz] [append r p/:w] r]
        show [q: make p [a: 5 z: 9] r: copy [] foreach o reduce [p q p] [foreach w [a b] [append r o/:w]] r]
        show [q: make object! [b: 'x a: 7] r: copy [] foreach o reduce [p q] [foreach w [a b] [append r o/:w]] r]
        show [r: copy [] foreach w reduce ['a in p 'b 'c] [append r p/:w] r]
        show [r: copy [] foreach w [a 2 "b"] [append r p/:w] r]
        show [r: copy [] repeat i 4 [w: pick [a b] i % 2 + 1 append r p/(w) if i = 2 [p/a: 'changed]] r]
        show [o: make object! [a: 1 on-change*: func [w old new] [print ["set" w]]] r: copy [] repeat i 3 [append r o/:w: 'a o/a: i] r]
        show [o: make object! [k: 1] unset in o 'k r: copy [] foreach w [k] [append r try [o/:w]] r]
    """,
    # self/word in methods: fields read and methods called through self,
    # a method replaced on one object, a field of another type, an unset
    # field, a word the object lacks, objects with words of their own, a
    # method that sets the field it reads through self
    "fields and methods through self paths": """
        p: make object! [
            t: 0 k: 2
            add: func [x] [t: t + x]
            run: func [b] [foreach x b [self/add x * self/k] self/t]
            twice: func [] [self/run [1 2] self/run [3]]
            peek: func [] [self/u]
            lack: func [] [self/zz]
        ]
        show [o: make p [] o/run [1 2 3]]
        show [o: make p [k: 0.5] reduce [o/run [1 2] o/twice]]
        show [o: make p [w: 1] o2: make p [] reduce [o/run [4] o2/run [4] o/run [4]]]
        show [o: make p [] o/add: func [x] [t: t - x] o/run [1 2 3]]
        show [o: make p [] r: copy [] repeat i 4 [append r o/run [1] if i = 2 [o/k: "s"]] r]
        show [o: make p [u: none] reduce [o/peek try [o/lack]]]
        show [o: make p [] unset in o 'k try [o/run [1]]]
        show [o: make p [add: func [x] [self/t: self/t + (x * 10)]] o/run [1 2]]
        q: make object! [
            t: 0 log: copy []
            bump: func [b] [foreach x b [self/t: self/t + x] self/t]
            swap: func [] [self/bump: func [b] [99] self/t: "s"]
            miss: func [] [self/zz: 1]
        ]
        show [o: make q [] reduce [o/bump [1 2 3] o/bump [4]]]
        show [o: make q [] reduce [o/swap o/t o/bump [1]]]
        show [o: make q [] try [o/miss]]
        show [o: make q [on-change*: func [w old new] [append log w]] reduce [o/bump [1 2] o/log]]
        show [o: make q [] r: copy [] repeat i 3 [append r o/bump [1.5] if i = 2 [o/t: 'w]] r]
    """,
    # one path calling the methods of objects of many prototypes in turn
    # (each object's own copy of its prototype's method, or one still
    # shared), of several word tables: a method replaced on one object, a
    # word the methods call rebound to another function and to a plain
    # value, an operator redefined, methods that change their objects
    "methods of many prototypes through one path": """
        a: make object! [v: 0 m: func [x] [v + x]]
        b: make a [m: func [x] [v * x]]
        c: make a [m: func [x] [x - v]]
        d: make object! [w: 0.5 v: 0 m: func [x] [reduce [v x]]]
        e: make b [w: 1 m: func [x] [w + v + x]]
        f: make c []
        mk: func [] [reduce [make a [v: 1] make b [v: 2] make c [v: 3] make d [v: 4] make e [v: 5]
            make f [v: 6] make a [v: 7] make b [v: 8] make c [v: 9] make e [v: 10] a f]]
        os: mk
        call-all: func [os k /local r] [r: copy [] foreach o os [append r o/m k] r]
        show [call-all os 2]
        show [r: copy [] loop 3 [foreach o os [append r o/m 1]] r]
        show [r: copy [] repeat i 3 [foreach o os [append r o/m i] if i = 1 [os/3/m: func [x] [x * 100]]] r]
        show [os/7/m: 'none r: copy [] foreach o os [append r o/m 1] r]
        show [os: mk r: copy [] repeat i 3 [append r call-all os i if i = 2 [os/2/m: func [x] [x]]] r]
        helper: func [x] [x + 1]
        g: make a [m: func [x] [helper x]]
        os2: reduce [make g [] make b [v: 2] make g [v: 3] make c [] make d [] make g [v: 4]]
        show [r: copy [] repeat i 4 [foreach o os2 [append r o/m i] if i = 2 [helper: func [x] [x * 10]] if i = 3 [helper: 5]] r]
        helper: func [x] [x + 1]
        show [r: copy [] repeat i 3 [append r call-all os2 i if i = 2 [helper: :negate]] r]
        plus-was: :+
        show [os: mk r: copy [] repeat i 3 [foreach o os [append r o/m i] if i = 2 [set '+ make op! :multiply]] set '+ :plus-was r]
        show [os: mk r: copy [] repeat i 3 [append r call-all os i if i = 1 [set '* make op! :subtract]] set '* :multiply r]
        h: make a [m: func [x] [v: v + x]]
        k: make b [w: 0 m: func [x] [v: v * x w: x]]
        os3: reduce [make h [] make k [v: 1] make h [v: 5] make e [v: 2] make k [v: 2.5] make d []]
        show [r: copy [] loop 3 [foreach o os3 [append r o/m 2]] r]
        show [r: copy [] repeat i 3 [append r call-all os3 i] reduce [r os3/2/w os3/5/v]]
    """,
    # a path that gave up keeping the methods it met (each object's own
    # copy, every one new when first called) and keeps them again once they
    # are known: a method replaced on one object, one copy's body changed,
    # objects of another prototype mixed in
    "methods kept again after a path gave them up": """
        mk: func [i] [make object! [v: i m: func [x] [v + x]]]
        os: copy [] repeat i 120 [append os mk i]
        sum-all: func [os k /local t] [t: 0 foreach o os [t: t + o/m k] t]
        show [sum-all os 1]
        show [t: 0 loop MANY(60) [t: t + sum-all os 2] t]
        show [os/7/m: func [x] [x * 1000] t: 0 loop MANY(40) [t: t + sum-all os 1] t]
        show [append body-of get in os/9 'm 100 t: 0 loop MANY(40) [t: t + sum-all os 1] t]
        show [repeat i 40 [append os make object! [v: 0.5 m: func [x] [x / 2]]] t: 0 loop MANY(40) [t: t + sum-all os 3] t]
    """,
    # a function's trees of operators run as straight code: a local set to
    # a loop's unset! value, texts and numbers compared in one tree, values
    # of other types reaching the operators after some calls, fields read
    # inside the tree, an operator redefined between calls
    "operators of a function run as straight code": """
        g: func [n /local x t] [t: 0 x: while [n < 0] [n: n + 1] t: t + 5 * 2 - 1 t]
        show [r: copy [] repeat i 12 [append r either error? e: try [g i - 3] [e/id] [e]] r]
        h: func [a b /local t] [t: (a < b) and (b > a) and (a <> b) reduce [t a = b]]
        show [r: copy [] repeat i 12 [append r h i 6] r]
        show [r: copy [] foreach [a b] ["a" "b" "b" "a" "x" "x" 1 2.5 "a" 1 none 2] [append r try [h a b]] r]
        k: func [o d /local s] [s: (o/x * d) + (o/y * d) - (d * d / 2) s]
        p: make object! [x: 1 y: 2]
        show [r: 0 repeat i MANY(30) [r: r + k p i] r]
        show [r: copy [] repeat i 12 [append r k p i if i = 6 [p/x: 0.5] if i = 9 [p/y: "s"]] r]
        minus-was: :-
        show [p/y: 2 r: copy [] repeat i 8 [append r k p i if i = 4 [set '- make op! :add]] set '- :minus-was r]
    """,
    # a set-word of an object's field given a value that runs nothing: in a
    # spec made from a prototype, in a method, with a change handler
    "object fields set by set-words given plain values": """
        p: make object! [x: 1 y: 2.5 set-x: func [v] [x: v x]]
        a: 3
        show [v: make p [x: a y: x] reduce [v/x v/y]]
        show [v: make p [x: y y: 'w] reduce [v/x v/y]]
        show [v: make p [x: none] reduce [v/x v/set-x 4 v/x]]
        log: copy []
        w: make p [on-change*: func [word old new] [append log reduce [word new]]]
        show [w/set-x 5 w/set-x "t" reduce [w/x log]]
        show [w2: make w [x: 7] w2/set-x 8 reduce [w2/x log]]
        show [v: make p [] r: copy [] repeat i 3 [append r v/set-x i if i = 2 [v: make p [x: 0 z: 1]]] r]
        show [v: make p [] v/set-x :a]
        show [v: make p [x: ()] v/x]
        mk: func [a b] [make p [x: a y: b]]
        show [reduce [mk 1 2 mk "s" [1 2] mk none 0.5]]
        show [v: mk 1 2 w: mk 3 4 reduce [v/x v/y w/x w/y v/set-x 9 w/x]]
        show [v: make p [x: y: 'q] reduce [v/x v/y]]
        show [v: make p [x: y: 7 z: "t"] reduce [v/x v/y v/z]]
        lit: func [] [make p [x: [] y: "s"]]
        show [v: lit append v/x 1 append v/y "!" w: lit reduce [v/x v/y w/x w/y]]
        spec: [x: a]
        show [a: 1 v1: make p spec append spec [y: x] a: 2 v2: make p spec change next spec 'b b: 5.5 v3: make p spec reduce [v1/x v1/y v2/x v2/y v3/x]]
        show [a: func [] [42] v: make p [x: a] v/x]
        show [unset 'a v: make p [x: a] v/x]
        show [v: make p [x: 1 y: 2] v2: make v [x: y] reduce [v2/x v2/y]]
        show [e: make error! [type: 'user id: 'message arg1: "m"] reduce [e/id e/arg1]]
        t: 'user i: 'message m: "n"
        show [e: make error! [type: t id: i arg1: m] reduce [e/type e/id e/arg1]]
        show [v: make object! [x: 1 y: none] reduce [v/x v/y]]
        show [v: make p [x: 1 x: 2] v/x]
    """,
    # fields remembered by word table are forgotten at each collection and
    # found again through their names' hints: objects of other tables
    # holding the name at another index, or in another case
    "fields found again after a collection": """
        p: make object! [a: 1 b: 2.5]
        q: make object! [b: "q" a: 'w]
        os: reduce [make p [] make q [] make p [c: 0] make object! [B: 7 a: 3] p]
        show [r: copy [] loop 3 [foreach o os [append r o/b] recycle] r]
        show [r: copy [] foreach o os [o/a: o/a recycle append r o/a] r]
        show [r: copy [] foreach o reverse copy os [recycle append r o/b o/b: 0] r]
        f: func [o] [o/b]
        show [r: copy [] foreach o os [recycle append r f o] r]
    """,

    # calls of functions that make objects while a collection is due (made
    # first, then the call's program again), and functions whose first calls
    # return before the methods they call (their compile waits for the
    # methods' shapes), across collections
    "makes and methods across collections": """
        v: make object! [x: 0.0 plus: func [o] [v2 x + o/x] scaled: func [k] [v2 x * k]]
        v2: func [a] [make v [x: a]]
        walk: func [o n /local s] [if n < 3 [return n] s: o/plus o s: s/scaled 0.5 s/x + n]
        show [t: 0.0 repeat i MANY(3000) [t: t + walk v2 i i % 7] t]
        show [r: copy [] repeat i 8 [append r walk v2 i i recycle] r]
        show [t: 0.0 repeat i MANY(2000) [if i = 1000 [v: make v [x: 1.0 plus: func [o] [v2 x - o/x]]] t: t + walk v2 i i % 5] t]
        show [t: 0.0 repeat i MANY(2000) [if i = 700 [v2: func [a] [make v [x: a * 2]]] t: t + walk v2 i 4] t]
    """,

    # a spec that adds words and makes a function, of more blocks than a
    # flat one: its words moved to each new object in turn
    "derived specs of many blocks made again": """
        base: make object! [v: 0 out: none run: func [] [none]]
        pair: func [x y /local c] [
            c: make base [
                a: x b: y
                ins: reduce [a b] outs: reduce [b a]
                run: func [] [either same? out b [b/v: a/v + 1] [a/v: b/v * 2]]
                sum: func [] [(a/v) + (b/v) + length? ins]
            ]
            c
        ]
        p: make object! [v: 1] q: make object! [v: 5]
        show [cs: copy [] repeat i MANY(40) [append cs pair p q] c1: first cs c2: last cs c1/out: q c1/run reduce [p/v q/v c1/sum c2/sum same? c1/a c2/a]]
        show [c2/out: p c2/run reduce [p/v q/v c2/sum]]
        show [r: copy [] foreach c cs [c/out: c/a c/run append r c/sum] reduce [p/v q/v last r]]
    """,

    # rounds over floats and integers, typed once by what the words hold when
    # the rounds start (mold keeps the outer loop of show to the evaluator)
    "number rounds of floats and integers": """
        show [x: 0.0 r: repeat i 1000 [x: x + 0.5] mold reduce [r x]]
        show [x: 1.5 k: 3 r: repeat i 20 [x: x * 1.5 + i - (k * x / 4)] mold reduce [r x k i]]
        show [y: 1 z: 0.25 repeat i 10 [y: y * 3 z: i + z - y] mold reduce [y z]]
        show [x: 0.5 n: 0 while [x < 1000.0] [x: x * 2 n: n + 1] mold reduce [x n]]
        show [i: 0 while [(i: i + 1) < 10.5] [] mold i]
        show [i: 0 x: 40.0 while [(i * 2) < x] [i: i + 1 x: x - 0.5] mold reduce [i x]]
        show [x: 1.0 loop 5 [x: x / 0.0] y: 1.0 j: 0 r: loop 4 [j: j + 1 y: y / (j - 3)] mold reduce [x y r]]
        show [x: 1e300 loop 3 [x: x * 1e300] y: -0.0 loop 2 [y: y * 1.0] mold reduce [x y]]
        show [n: 0.0 / 0.0 c: 0 r: repeat i 5 [c: c + 1 n < 1.0] mold reduce [r c]]
        show [x: 0.1 r: repeat i 3 [x = 0.1] s: repeat i 3 [x <> 0.25] mold reduce [r s]]
        show [x: 1 repeat i 5 [x: x + 0.5] mold x]
        show [x: none repeat i 4 [x: i * 1.5] mold x]
        show [x: 10% repeat i 3 [x: x + 1.5] mold x]
        show [b: [
            2.5] x: first b repeat i 3 [x: x + 1.0] c: copy [] append c x mold/all c]
        show [i: 2147483640 x: 0.5 while [i < 2147483647] [i: i + 3 x: x + i] mold reduce [i x]]
        show [k: 3 x: 2.0 repeat i 4 [x: k * x - (i / 2)] mold x]
        show [x: 2.0 j: 0 loop 3 [j: j + 1 x: x // 1.5] mold reduce [x j]]
        show [x: 3.0 r: repeat i 3 [x: x % 2] mold reduce [r x]]
        show [f: 1.5 g: 2 loop 3 [f: g * f  g: g + 1] mold reduce [f g]]
        show [x: 0.5 r: while [x < 3.0] [x: x + 1] mold reduce [r x]]
    """,

    # = <> == of floats and of a float with an integer in calls and rounds:
    # tolerant for = and <>, exact and of one type for ==
    "equality of floats and numbers": """
        eq: func [a b] [either a = b [either a == b ['same] ['equal]] [either a <> b ['other] ['odd]]]
        by: func [x y] [either x/k = y/k [x/i < y/i] [x/k > y/k]]
        show [r: copy [] loop 4 [append r eq 0.3 0.1 + 0.2 append r eq 1 1.0 append r eq 2.5 2.5] mold r]
        show [n: 0.0 / 0.0 r: copy [] loop 4 [append r eq n n append r eq 1e-300 0.0 append r eq 0.5 1] mold r]
        show [x: 0.1 + 0.2 r: repeat i 3 [x = 0.3] s: repeat i 3 [x == 0.3] t: repeat i 3 [x <> 0.3] mold reduce [r s t]]
        show [c: 0 repeat i 50 [if (i * 0.1) = (i / 10.0) [c: c + 1]] mold c]
        show [c: 0 repeat i 50 [if (i * 1.0) == i [c: c + 1] if (i * 1.0) = i [c: c + 1]] mold c]
        show [o: make object! [k: 0.0 i: 0] b: copy [] repeat i 40 [append b make o [k: (i * 7 % 5) * 0.1 i: i]]
            s: sort/compare copy b :by r: copy [] foreach x s [append r x/i] mold r]
    """,

    # chars of strings by index (wide ones too), paren indexes read and set,
    # and = <> == of words and chars in loop rounds
    "string and paren-index picks, word and char equality": """
        s: "aBcDé" u: "x😀y" f: %ab/cd w: http://a.b
        show [r: copy [] repeat j 7 [append r s/:j] mold r]
        show [r: copy [] repeat j 9 [append r s/(j - 4)] repeat j 4 [append r pick u j] mold r]
        show [r: copy [] t: next next s repeat j 5 [append r t/(negate j)] append r t/2 mold r]
        show [t: "abcd" h: skip t 3 clear t r: copy [] repeat j 2 [append r h/:j] mold r]
        show [r: copy [] repeat j 3 [append r f/:j append r w/:j] mold r]
        show [b: [1 [2 3] "ab" 4] r: copy [] repeat j 2 [append r b/3/:j] mold r]
        show [b: [10 20 30] c: [7 8 9] r: copy [] repeat j 3 [append r b/(b: c j)] mold reduce [r b]]
        show [b: [10 20 30] r: copy [] repeat j 3 [append r b/(either j = 2 ['x] [j])] mold r]
        show [b: [10 20 30] r: copy [] repeat j 3 [append r b/(j * 1.0)] mold r]
        show [b: [0 0 0 0 0] k: 1 repeat j 3 [b/(k: k + 1): k * 10] mold reduce [b k]]
        show [b: [0 0 0] c: [5 5 5] repeat j 3 [b/(b: c j): j] mold reduce [b c]]
        show [b: [0 0 0] repeat j 4 [b/(j): j] mold b]
        show [b: [0 0 0] repeat j 3 [b/(j - 4): j] mold b]
        show [ws: [push Push pop push: 'push :push /push #push "push" #"p" push/x]
            r: copy [] foreach v ws [append r v = 'push append r v <> 'Push append r v == 'push] mold r]
        show [r: copy [] foreach v ws [append r 'push = v] mold r]
        show [cs: "aAbB" r: copy [] repeat j 4 [append r cs/:j = #"a" append r cs/:j <> #"B" append r cs/:j == #"b"] mold r]
        show [r: copy [] repeat j 4 [append r cs/:j = 97] mold r]
        show [r: copy [] repeat j 3 [append r pick [1 #"a" a] j = #"a"] mold r]
        show [n: 0 k: 'c foreach op [a b c C d] [n: n + case [op = 'a [1] op = k [10] true [100]]] mold n]
        show [x: 'p r: repeat j 2 [x = 'P] mold r]
    """,

    # take, take/last, remove and reverse/part in loop rounds: rounds that
    # drop after changing a block (an error, a watched or walked block, a
    # block with no room) must leave it as the evaluator would
    "blocks taken from, removed from and reversed in loop rounds": """
        show [b: [1 2 3 4 5 6] r: copy [] repeat j 8 [append r take/last b] mold reduce [r b]]
        show [b: [1 2 3 4 5 6] r: copy [] repeat j 8 [append r take b] mold reduce [r b]]
        show [b: [1 2 3 4 5 6] r: 0 repeat j 4 [r: r + length? remove next b] mold reduce [r b]]
        show [b: [1 2 3 4 5 6] repeat j 7 [reverse/part b j] mold b]
        show [b: [1 2 3 4 5 6] repeat j 4 [reverse/part next b j - 2] mold b]
        show [b: [1 2 3] repeat j 2 [reverse/part b 1.5] mold b]
        show [b: [1 2 3] repeat j 2 [reverse/part b next b] mold b]
        show [p: [3 1 2 0 4] f: 0 while [(k: first p) <> 0] [reverse/part p k + 1 f: f + 1] mold reduce [p f]]
        show [s: make block! 8 r: 0 repeat j 5 [append s j append s j * 2 r: r + (take/last s) + take/last s] mold reduce [r s]]
        show [b: [1 2 3] try [repeat j 5 [if j = 3 [take/last b x: 1 / 0]]] mold b]
        show [b: [1 2 3 4] try [repeat j 5 [reverse/part b 3 take b remove b if j = 2 [x: 1 / 0]]] mold b]
        show [b: [1 2 3 4] e: tail b repeat j 2 [take e take/last e remove e] mold reduce [b e]]
        show [b: skip [1 2 3 4] 3 clear head b repeat j 2 [take b remove b reverse/part b 2] mold b]
        show [b: [1 2 3 4 5] foreach x b [take/last b] mold b]
        show [b: [1 2 3 4 5] r: copy [] foreach x [1 2] [append r take/last b] mold reduce [r b]]
        show [b: [1 2 3 4 5] code: [take/last b] loop 2 code mold b]
        show [b: [1 2 3 4 5] loop 2 [take/last code-block: [a b c]] mold code-block]
        show [o: make object! [v: [1 2 3]] h: make block! 4 append h o/v loop 2 [take/last o/v] mold o/v]
        show [m: make map! [a 1] b: [1 2 3] r: copy [] repeat j 3 [append r take/last either j = 2 [m] [b]] mold reduce [r b]]
        show [t: make hash! [a b c d] loop 2 [take/last t] mold t]
        show [b: [1 2 3 4 5] r: with-value 'take :reverse [loop 2 [take/last b]] mold reduce [r b]]
        show [b: [1 2 3 4 5] r: with-value 'take func [s /last] [first s] [loop 2 [take/last b]] mold reduce [r b]]
        show [q: [[1 2] [3 4]] r: copy [] repeat j 2 [append r take/last q/:j] mold reduce [r q]]
        show [b: [1 2 3 4] loop 2 [take/deep b] remove/part b 1 mold b]
        show [b: make block! 8 append b [1 2 3] r: copy [] repeat j 4 [append r index? insert at b j j * 10] mold reduce [r b]]
        show [b: make block! 8 append b [1 2 3] repeat j 3 [insert at b j - 3 'w insert tail b j] mold b]
        show [b: [1 2 3] repeat j 3 [insert b j] mold b]
        show [b: make block! 8 append b [1 2] repeat j 2 [insert b [9 8]] mold b]
        show [b: make block! 8 append b [1 2] r: copy [] repeat j 7 [append r index? at next b j - 3] mold r]
        show [b: make block! 8 append b [1 2 3] try [repeat j 3 [insert at b 2 j if j = 2 [take b x: 1 / 0]]] mold b]
        show [p: make block! 5 append p [0 1 2 3 4] r: 1 loop 6 [f: take p insert at p r + 1 f r: r + 1 if r > 3 [break]] mold reduce [p r]]
        show [s: "abc" t: "xyz" repeat j 2 [insert s j] mold s]
    """,

    # switch on words and integers, map values read and set by key, and
    # branches no node can run (print, an error) taken now and then
    "switch, map keys and branches left to the evaluator in loop rounds": """
        ops: [push Push pop Add add: 'add #add /pop 3 2.0 "push" x]
        show [r: copy [] foreach op ops [append r switch op [push [1] pop add [2] 3 [3] x]] mold r]
        show [r: copy [] foreach op ops [append r switch op [add [10] push [20]]] mold r]
        show [r: 0 repeat j 4 [r: r + switch j [1 [10] 2 3 [20] 5 [30]]] mold r]
        show [r: copy [] repeat j 3 [append r switch to word! pick [a B c] j [b [1] c [print "c" 2] a [3]]] mold r]
        show [r: copy [] repeat j 3 [append r switch/default j [1 [1]] [0]] mold r]
        show [r: 0 repeat j 3 [r: r + switch j [1 [1] 2 [x: 1 / 0] 3 [3]]] mold r]
        show [r: 0 n: 0 repeat j 4 [if j = 3 [print ["at" j]] n: n + j] mold n]
        show [n: 0 repeat j 6 [either even? j [n: n + j] [if j = 5 [print "five"] n: n - 1]] mold n]
        show [n: 0 repeat j 4 [n: n + case [j = 1 [1] j = 4 [do "4"] true [0]]] mold n]
        m: make map! [a 1 B 2 3 "three" #"c" 4]
        show [r: copy [] foreach k [a b A c 3 4 #"c" #"C"] [append r m/(k)] mold r]
        show [r: copy [] foreach k [a b A] [append r m/:k] mold r]
        show [r: copy [] foreach k ["a" 1.5 [a]] [append r m/(k)] mold r]
        show [m2: copy m repeat j 3 [m2/(pick [a b 3] j): j * 10] mold m2]
        show [m2: copy m repeat j 3 [m2/(pick [a z b] j): j] mold m2]
        show [m2: copy m try [repeat j 3 [m2/a: j if j = 2 [x: 1 / 0]]] mold m2]
        show [m2: copy m remove/key m2 'a repeat j 2 [m2/a: j] mold m2]
        show [m2: copy m repeat j 2 [m2/(quote B:): j m2/(#"c"): 0] mold m2]
        show [code: [push 2 push 3 add print] st: make block! 8 pc: 1 vs: make map! [t 0]
            while [pc <= length? code] [op: code/:pc pc: pc + 1
                switch op [push [append st code/:pc pc: pc + 1] add [append st (take/last st) + take/last st vs/t: last st] print [print take/last st]]]
            mold reduce [st vs]]
    """,

    # calls that set their object's fields and global words in place: a call
    # that drops part way (an error, a field of another type or holding a
    # function, an overflow, a change handler) leaves every word as it was
    # for the evaluator to run it again; marks of assigned fields as the
    # evaluator leaves them
    "calls that set fields and globals": """
        o: make object! [x: 0 y: 0.0 n: 0 step: func [d] [x: x + 1 y: y + d n: n + x y]]
        show [loop 6 [o/step 0.5] mold reduce [o/x o/y o/n]]
        show [o/step "a"]
        show [mold reduce [o/x o/y o/n]]
        show [o/y: 1 r: copy [] loop 3 [append r o/step 2] mold reduce [r o/x o/y o/n]]
        show [o/y: 1.5 o/x: 2147483646 loop 2 [o/step 1.0]]
        show [mold reduce [o/x o/y o/n]]
        show [o/x: 0 o/n: func [] [100] o/step 1.0]
        show [mold reduce [o/x o/y]]
        show [o/n: 0 o/y: none o/step 1.0]
        show [mold reduce [o/x o/y o/n]]
        show [o/y: 0.0 unset in o 'n o/step 1.0]
        show [mold reduce [o/x o/y]]
        show [o/n: 0 r: copy [] repeat i 10 [append r o/step i * 0.5 if i = 7 [o/y: "s"]] r]
        show [mold reduce [o/x o/y o/n]]
        p: make object! [a: 1 b: 2.0 c: 3 f: func [k] [a: a + 1 if k > 5 [b: b * k] c: c + k a]]
        show [q: make p [] loop 4 [q/f 1] reflect q 'changed]
        show [q: make p [] loop 4 [q/f 1] q/f 7 reflect q 'changed]
        show [q: make p [] loop 30 [q/f 1] mold reduce [q/a q/b q/c reflect q 'changed]]
        show [q/f "x"]
        show [mold reduce [q/a q/b q/c]]
        show [q: make p [] loop 30 [q/f 1] q/f 10.5 mold reduce [q/a q/b q/c reflect q 'changed]]
        show [qs: copy [] repeat i 40 [append qs make p [a: i]] loop 25 [foreach q qs [q/f 2]]
            r: copy [] foreach q qs [append r q/a + q/c] r]
        acc: make object! [total: 0.0 count: 0 add: func [v] [total: total + v count: count + 1 total]]
        log: make object! [last: none n: 0 note: func [v] [n: n + 1 last: acc/add v]]
        show [r: copy [] repeat i 6 [append r log/note i * 1.5] mold reduce [r acc/count log/n]]
        show [log/note "x"]
        show [mold reduce [acc/total acc/count log/n log/last]]
        c: make object! [n: 0 hits: 0 bump: func [k] [n: n + k check n] check: func [] [if n > 10 [n: 0 hits: hits + 1]]]
        show [r: copy [] loop 30 [append r c/bump 3] mold reduce [r c/hits]]
        show [c/check: func [] [n: n * 2] loop 5 [c/bump 1] mold reduce [c/n c/hits]]
        show [c/check: 5 c/bump 1]
        show [c/check: func [] [check: 0] loop 4 [c/bump 1] mold reduce [c/n c/check]]
        seed: 3
        rnd: func [n] [seed: seed * 171 % 30269 seed % n]
        show [r: copy [] loop 8 [append r rnd 10] mold reduce [r seed]]
        show [seed: 2.5 r: copy [] loop 3 [append r rnd 10] mold reduce [r seed]]
        show [seed: "s" rnd 10]
        show [mold seed]
        show [seed: 3 rnd: func [n] [seed: seed + n rnd2 seed] rnd2: func [k] [if k > 20 [rnd2: 0] k]
            r: copy [] loop 10 [append r rnd 5] r]
        show [by: func [a b] [seed: seed + 1 a < b] seed: 0 s: sort/compare [5 3 8 1 9 2 7] :by mold reduce [s seed > 0]]
        t: make object! [sum: 0 add-all: func [b] [foreach v b [sum: sum + v] sum]]
        show [loop 4 [t/add-all [1 2 3]] t/sum]
        show [t/add-all [1 2 "x" 4]]
        show [t/sum]
        show [t/add-all [1 2 3.5]]
        show [big: copy [] repeat i 5000 [append big i] t/sum: 0 loop 4 [t/add-all big] t/sum]
        show [t/sum: 2147483000 t/add-all big]
        show [t/sum]
        w: make object! [v: 1 on-change*: func [word old new] [print ["changed" word old new]] put: func [x] [v: v + x]]
        show [loop 5 [w/put 1] w/v]
        g: func [k] [gx: gx + k gy: gy * 2 gx]
        show [gx: 0 gy: 1 loop 5 [g 1] mold reduce [gx gy]]
        show [gy: 2147483647 g 1]
        show [mold reduce [gx gy]]
        ; loop rounds mark the fields they assigned, not those they might have
        show [p2: make object! [a: 1 b: 2.0 c: 3] loop 40 [p2/c: p2/c + 1 if p2/c > 1000 [p2/b: 1]] reflect p2 'changed]
        show [p2: make object! [a: 1 b: 2.0 c: 3] i: 0 while [i < 0] [i: i + 1 p2/a: 5] reflect p2 'changed]
        show [p2: make object! [a: 1 b: 2.0 c: 3] while [(p2/c: p2/c + 1) < 3] [p2/a: 5] reflect p2 'changed]
        show [p2: make object! [a: 1 b: 2.0 c: 3] i: 0 while [i < 5] [i: i + 1 repeat k i [if k > 4 [p2/a: k]]] reflect p2 'changed]
        show [o3: make object! [a: 1 b: 2.0 c: 3 f: func [k] [a: a + 1 if k > 5 [b: b * k] c: c + k a]]
            loop 40 [o3/f 1] reflect o3 'changed]
        show [o3: make o3 [] loop 40 [o3/f 1] o3/f 9 reflect o3 'changed]
        ; methods that run their prototype's shared image: one program for
        ; every object made from it, reading and setting the call's object
        pt: make object! [x: 0.0 v: 1.5 n: 0 step: func [d] [x: x + (v * d) n: n + 1 x]]
        show [ps: copy [] repeat i 30 [append ps make pt [v: i * 0.5]]
            loop 5 [foreach p ps [p/step 2]] r: copy [] foreach p ps [append r p/x] mold r]
        show [mold reduce [pt/x pt/n reflect ps/3 'changed reflect pt 'changed]]
        show [ps/2/v: "s" foreach p ps [p/step 1]]
        show [mold reduce [ps/1/x ps/1/n ps/2/x ps/2/n ps/3/x ps/3/n]]
        show [ps/2/v: 1 ps/4/n: 2147483647 foreach p ps [p/step 1]]
        show [mold reduce [ps/3/x ps/3/n ps/4/x ps/4/n ps/5/n]]
        show [ps/6: make ps/6 [w: 1] ps/4/n: 0 loop 3 [foreach p ps [p/step 1]] mold reduce [ps/6/x ps/6/n ps/7/x]]
        show [q: make pt [on-change*: func [word old new] [print ["changed" word]]] loop 3 [q/step 1] q/x]
        show [pt/step 1 mold reduce [pt/x pt/n]]
        pc: make object! [n: 0 twice: func [] [n * 2] bump: func [k] [n: n + k twice]]
        show [pcs: copy [] repeat i 20 [append pcs make pc [n: i]] r: copy []
            loop 20 [foreach x pcs [append r x/bump 1]] reduce [length? r last r pcs/3/n]]
    """,
    # calls whose loops return from them or set words of other contexts
    # (foreach and repeat words not the function's own), and a recursive call
    # that reaches a branch left to the evaluator
    "calls that return from loops and loop over others' words": """
        safe?: func [cols c /local d] [
            d: length? cols
            foreach q cols [
                if any [q = c (absolute q - c) = d] [return false]
                d: d - 1
            ]
            true
        ]
        show [r: copy [] loop 5 [append r safe? [1 3 5] 4 append r safe? [1 3 5] 2] mold reduce [r q]]
        show [safe? [1 3 "x"] 4]
        show [mold q]
        show [safe? [1 -2147483647 3] 2]
        show [mold q]
        firsts: func [n /local r] [r: 0 repeat k n [r: r + k if k > 3 [return r]] r]
        show [x: copy [] loop 4 [append x firsts 2 append x firsts 9] mold reduce [x k]]
        show [firsts 2147483647]
        o: make object! [i: 0 total: 0 walk: func [b] [foreach i b [total: total + i if i > 100 [return total]] total]]
        show [r: copy [] loop 4 [append r o/walk [1 2 3]] mold reduce [r o/i o/total reflect o 'changed]]
        show [o/walk [1 200 3]]
        show [mold reduce [o/i o/total]]
        show [o/walk [1 "x" 3]]
        show [mold reduce [o/i o/total]]
        u: func [b] [until [foreach v b [if v = 2 [return 'two]] true]]
        show [r: copy [] loop 4 [append r u [1 2] append r u [3]] mold reduce [r v]]
        solve: func [n cols /local count] [
            if n = length? cols [return 1]
            count: 0
            repeat c n [
                if safe? cols c [
                    append cols c
                    count: count + solve n cols
                    remove back tail cols
                ]
            ]
            count
        ]
        show [r: copy [] repeat n 6 [append r solve n make block! n] r]
        deep: func [n] [either n = 0 [0] [if n = 50 [print "at 50"] 1 + deep n - 1]]
        show [r: copy [] loop 4 [append r deep 60] r]
        show [deep 20000]
    """,
    # a function's code written between calls by each way that writes a
    # block's cells: the call's prepared program must see every one
    "function body written by each writer between calls": """
        runs: func [f] [reduce [f 2 f 2 f 2 f 2]]
        fresh: func [body] [func [x] copy/deep body]
        show [f: fresh [x + 1 * 3] reduce [runs :f (poke body-of :f 2 '-) runs :f]]
        show [f: fresh [x + 1 * 3] reduce [runs :f (change next body-of :f '*) runs :f]]
        show [f: fresh [x + 1 * 3] reduce [runs :f (insert body-of :f [10 +]) runs :f]]
        show [f: fresh [x + 1 * 3] reduce [runs :f (append body-of :f [+ 5]) runs :f]]
        show [f: fresh [x + 1 * 3] reduce [runs :f (remove/part skip body-of :f 3 2) runs :f]]
        show [f: fresh [x + 1 * 3] reduce [runs :f (clear skip body-of :f 3) runs :f]]
        show [f: fresh [x - 1] reduce [runs :f (reverse body-of :f) runs :f]]
        show [f: fresh [x - 1] reduce [runs :f (b: body-of :f b/3: 10.5) runs :f]]
        show [f: fresh [x - 1] reduce [runs :f (b: body-of :f swap b skip b 2) runs :f]]
        show [f: fresh [x + 1 * 3] reduce [runs :f (take/last/part body-of :f 2) runs :f]]
        show [f: fresh [x + 1] reduce [runs :f (append body-of :f none) runs :f (trim body-of :f) runs :f]]
        show [f: fresh [x + 1 * 3] reduce [runs :f (random/seed 7 random body-of :f) runs :f]]
        show [f: fresh [x + 1 * 3] reduce [runs :f (b: body-of :f move/part b tail b 2) runs :f]]
        show [f: fresh [x + 1 * 3] reduce [runs :f (put body-of :f '+ 7) runs :f]]
        show [f: fresh [x + 1 * 3] reduce [runs :f (sort skip body-of :f 2) runs :f]]
        show [f: fresh [x + first [3 1 2]] reduce [runs :f (sort fourth body-of :f) runs :f]]
        show [f: fresh [x + 1 * 3] reduce [runs :f (parse body-of :f [to '+ change '+ '- to end]) runs :f]]
        show [f: fresh [x + 1 * 3] reduce [runs :f (parse body-of :f [2 skip insert [5 +] to end]) runs :f]]
        show [f: fresh [x + 1 * 3] reduce [runs :f (parse body-of :f [2 skip remove 2 skip to end]) runs :f]]
        show [f: fresh [x + 1 * 3] reduce [runs :f (bind body-of :f context [x: 100]) runs :f]]
        show [f: fresh [x + 1 * 3] reduce [runs :f (new-line/all body-of :f true) runs :f mold body-of :f]]
        show [f: fresh [x + 1 * 3] reduce [runs :f (reduce/into ['* 2] tail body-of :f) runs :f]]
        show [f: fresh [x + 1 * 3] reduce [runs :f (remove-each v body-of :f [v = 3]) runs :f]]
        show [f: fresh [x + 1 * 3] reduce [runs :f (replace body-of :f 1 4) runs :f]]
        show [f: fresh [x + 1 * 3] reduce [runs :f (insert/dup tail body-of :f [+ 1] 3) runs :f]]
        show [f: fresh [x + 1 * 3] reduce [runs :f (change/part body-of :f bind [x * x] first body-of :f 3) runs :f]]
        ; the code of a branch, a paren and a path inside the body
        show [f: fresh [either x > 1 [x * 2] [x]] reduce [runs :f (poke fifth body-of :f 2 '+) runs :f]]
        show [f: fresh [(x + 1) * 2] reduce [runs :f (change next first body-of :f '-) runs :f]]
        show [f: fresh [if x > 0 [x: x + 1] x] reduce [runs :f (append fifth body-of :f [* 10]) runs :f]]
        o: make object! [a: 1 b: 20]
        show [f: fresh [x + o/a] reduce [runs :f (p: third body-of :f p/2: 'b) runs :f]]
        show [f: fresh [x + o/a] reduce [runs :f (change next third body-of :f 'b) runs :f]]
        show [f: fresh [x + o/a] reduce [runs :f (append third body-of :f 'c) runs :f]]
        ; a body written, the call remade, then written back
        show [f: fresh [x + 1] reduce [runs :f (poke body-of :f 3 5) runs :f (poke body-of :f 3 1) runs :f]]
        ; a collection between the write and the call
        show [f: fresh [x + 1] reduce [runs :f (poke body-of :f 3 5 recycle 0) runs :f]]
    """,
    "function body written by each writer while it runs": """
        r: copy []
        f: func [x] [if x = 3 [poke body-of :f 6 '-] x + 1]
        show [loop 6 [append r f 3] r]
        r: copy []
        g: func [x] [append r x + 1 if x = 4 [change back back tail body-of :g '*] if x > 0 [g x - 1] x + 2]
        show [reduce [g 6 g 6 r]]
        h: func [x] [if x = 2 [reverse skip body-of :h 6] x - 10]
        show [reduce [h 1 h 1 h 2 h 1 h 2 h 1]]
        k: func [x] [if x = 2 [b: back tail body-of :k b/1: 50] x + 1]
        show [reduce [k 1 k 1 k 2 k 1 k 1]]
        m: func [x] [if x = 2 [parse body-of :m [to end insert [* 3]]] x + 1]
        show [reduce [m 1 m 1 m 2 m 1 m 1]]
        n: func [x] [if x = 2 [sort/compare skip body-of :n 6 func [a b] [(mold a) > (mold b)]] x - 1]
        show [reduce [n 5 n 5 n 2 n 5 n 5]]
    """,
    # runs that meet what their code cannot do midway, then made again by
    # the evaluator: each result, error and store as a general run has it
    "method called through an argument's field": """
        v: make object! [x: 1.5 twice: func [] [x * 2] step: func [k] [x + k]]
        f: func [o /local t] [t: o/twice t + o/x]
        show [r: copy [] loop 5 [append r f v] r]
        g: func [o k] [o/step k]
        show [r: copy [] repeat i 5 [append r g v i] r]
        w: make v [x: 10]
        h: func [o] [o/x]
        show [r: copy [] loop 4 [append r h w] w/x: func [] [7] append r h w w/x: 3 append r h w r]
        show [s: 0 foreach o reduce [v w v w] [s: s + o/twice] s]
        show [s: 0 foreach o reduce [w w v w] [s: s + o/x] s]
    """,
    # a prototype's methods holding nested blocks, run for many objects with
    # no copy of their own: a block a run hands out is its object's, and a
    # body handed out and changed is that object's alone
    "methods with nested blocks on many objects of one prototype": """
        cell: make object! [
            n: 0 items: none
            sum-to: func [k /local s] [s: 0 repeat i k [if even? i [s: s + i + n]] s]
            pick-big: func [lim] [foreach v items [if all [v > lim v <> n] [return v]] none]
            keep: func [x] [append [] x]
            code: func [] [[n + 1]]
            maker: func [] [func [] [n: n + 1]]
            bump: func [k] [loop k [n: n + 1] n]
        ]
        objs: copy [] repeat i 12 [append objs make cell [n: i items: reduce [i i * 2 i * 3]]]
        append objs make cell [n: 50 items: [60 70] extra: 1]
        show [r: copy [] loop 3 [foreach o objs [append r o/sum-to 6]] r]
        show [r: copy [] loop 2 [foreach o objs [append r o/pick-big 10]] r]
        show [r: copy [] foreach o objs [append/only r o/keep o/n] foreach o objs [append/only r o/keep 0] r]
        show [r: copy [] foreach o objs [append r do o/code] r]
        show [r: copy [] foreach o objs [f: o/maker f f append r o/n] r]
        show [r: copy [] loop 2 [foreach o objs [append r o/bump 2]] r]
        show [b: objs/3/code append b [* 10] reduce [do objs/3/code do objs/4/code]]
        show [b: body-of get in objs/5 'pick-big reduce [same? b body-of get in objs/6 'pick-big mold b]]
        show [append body-of get in objs/7 'sum-to [+ 1000] reduce [objs/7/sum-to 4 objs/8/sum-to 4]]
        show [r: copy [] loop 3 [foreach o objs [append r o/sum-to 4]] r]
    """,
    # methods no run has called yet (each object's own, made by the spec of
    # its make) met inside a prepared caller: compiled there and then, or
    # left to the evaluator with the caller's run, never half run; empty
    # bodies, the prototype's and a plain function's
    "methods first called inside a prepared run": """
        job: make object! [
            n: 0 out: none
            run: func [] []
            step: func [k /local w] [w: n + k if w > 0 [out: w] run]
        ]
        fresh: func [spec] [make job spec]
        go: func [js k /local r] [r: copy [] foreach j js [append r j/step k append r j/n] r]
        mk: func [i] [fresh [n: i run: func [] [n: n + 1 out]]]
        show [loop 3 [go reduce [make job [n: 1]] 1] go reduce [make job [n: 2] make job []] 3]
        show [r: copy [] repeat i 4 [append r go reduce [mk i mk i + 1] i] r]
        ; specs of several shapes: plain words, /local, a doc string, a type block, a refinement
        ka: func [i] [fresh [n: i run: func [] [n * 2]]]
        kb: func [i] [fresh [n: i run: func [/local t] [t: n + 0.5 t]]]
        kc: func [i] [fresh [n: i run: func ["doc" /local t u] [t: n u: t * 3 u]]]
        kd: func [i] [fresh [n: i add2: func [a [integer!] b] [a + b] run: func [] [add2 n 1]]]
        ke: func [i] [fresh [n: i tw: func [a /twice] [either twice [a * 2] [a]] run: func [] [tw n]]]
        show [r: copy [] repeat i 3 [foreach m [ka kb kc kd ke] [append r go reduce [do reduce [m i]] i]] r]
        ; a fresh method erring, throwing, breaking out of the caller's loop, returning early
        ee: func [i] [fresh [n: i run: func [] [n / 0]]]
        et: func [i] [fresh [n: i run: func [] [throw n * 10]]]
        eb: func [i] [fresh [n: i run: func [] [if n > 1 [break] n]]]
        er: func [i] [fresh [n: i run: func [] [if n > 1 [return n + 100] n]]]
        show [loop 3 [go reduce [mk 1] 1] go reduce [mk 1 ee 2] 1]
        show [catch [loop 3 [go reduce [mk 1] 1] go reduce [mk 1 et 2 mk 3] 1]]
        show [loop 3 [go reduce [mk 1] 1] r: copy [] foreach j reduce [eb 1 eb 2 eb 3] [append r j/step 1] r]
        show [loop 3 [go reduce [mk 1] 1] go reduce [er 1 er 2 mk 3] 1]
        ; the method replaced on the object between calls and inside the caller's run
        js: reduce [mk 1 mk 2 mk 3]
        show [loop 3 [go js 1] js/2/run: func [] [7] go js 1]
        show [js/3/run: 5 go js 1]
        show [js/3/run: func [x] [x] go js 1]
        sw: func [js /local r] [r: copy [] foreach j js [append r j/step 1 j/run: func [] [out + 1000]] r]
        show [loop 2 [sw reduce [mk 1 mk 2]] sw reduce [mk 5 mk 6 mk 7]]
        ; more objects with methods of their own than method programs may
        ; live at once, and methods made again from one body for each
        own: func [i] [make job [n: i own: func [k] [n * k] run: func [] [out: own 3 out + 1]]]
        many: copy [] repeat i 40 [append many mk i append many own i]
        show [s: 0 loop 3 [foreach j many [s: s + any [j/run 0]]] s]
        show [s: 0 r: copy [] loop 3 [foreach j many [append r j/step 1]] reduce [length? r last r]]
        show [many/2/own: func [k] [k] s: 0 foreach j many [s: s + j/run] s]
        ; a plain function with an empty body, its unset! result used and not
        e0: func [] []
        e1: func [x] []
        u: func [x] [e1 x x + 1]
        v: func [x /local y] [y: e0 x]
        w: func [x] [all [e0 x]]
        show [loop 3 [u 1] reduce [u 1 u 2.5]]
        show [loop 3 [attempt [v 1]] v 1]
        show [loop 3 [w 1] type? w 1]
    """,
    # a function handed `make proto [...]` calls the new object's methods:
    # its compile reads the prototype's methods for the object's copies;
    # the prototype called itself, replaced, its method's body and spec
    # changed, a method erring
    "methods of objects made as a call's argument": """
        con: make object! [
            w: 1 ins: none
            pick-one: func [m] [foreach v ins [if v > m [return v]] none]
            weight: func [] [w * 2]
        ]
        use: func [c m /local out] [out: c/pick-one m either none? out [c/weight] [out + c/weight]]
        add-con: func [c m] [use c m]
        mk: func [s v] [add-con make con [w: s ins: reduce [v v + 1]] 1]
        show [r: copy [] repeat i MANY(30) [append r mk i i] r]
        show [con/ins: [5 6] reduce [con/pick-one 5 con/weight]]
        show [r: copy [] repeat i 30 [append r mk i i - 10] r]
        show [con: make con [weight: func [] [w * 3]] r: copy [] repeat i 20 [append r mk i i] r]
        show [append body-of :con/weight [+ 1] r: copy [] repeat i 20 [append r mk i i] r]
        show [o: make con [w: 2 ins: [0 9]] append fifth fourth body-of :o/pick-one [* 100] reduce [use o 1 mk 2 0]]
        show [con: make con [pick-one: func [m k] [m + k]] r: copy [] repeat i 5 [append r attempt [mk i i]] r]
        show [con: make con [pick-one: func [m] [m / 0]] r: copy [] repeat i 5 [append r either error? e: try [mk i i] [e/id] [e]] r]
        show [con: make con [pick-one: 7] r: copy [] repeat i 3 [append r either error? e: try [mk i i] [e/id] [e]] r]
    """,
    # objects made from an object whose methods came from its prototype
    # (`make self` in a method): after its methods ran, after one's body
    # changed or one was replaced, with words added, in chains, and across
    # collections
    "objects made from objects whose methods ran": """
        pt: make object! [
            x: 0 y: 0 tag: "p"
            len2: func [] [x * x + (y * y)]
            moved: func [dx dy] [make self [x: x + dx y: y + dy]]
            named: func [t] [make self [tag: t]]
            grown: func [] [make self [z: x + y]]
            show-it: func [] [rejoin [tag ":" x "," y]]
        ]
        walk: func [p n /local q] [q: p repeat i n [q: q/moved 1 2] q]
        show [q: walk make pt [x: 1] MANY(300) reduce [q/x q/y q/len2 q/show-it]]
        show [a: make pt [x: 3 y: 4] a/len2 b: a/moved 1 1 c: b/named "c" reduce [a/len2 b/len2 c/len2 c/show-it b/show-it a/show-it]]
        show [d: make pt [x: 2] d/len2 append body-of :d/len2 [+ 1000] e: d/moved 1 1 f: e/moved 1 1 g: make pt [x: 2] reduce [d/len2 e/len2 f/len2 g/len2 g/moved 0 0]]
        show [h: make pt [y: 1] h/len2: func [] [-1] i: h/moved 1 1 j: i/named "j" reduce [h/len2 i/len2 j/len2 j/show-it]]
        show [k: make pt [] k/moved: 5 l: make k [x: 7] reduce [l/moved l/len2 attempt [l/named "l"]]]
        show [m: make pt [x: 1] n: m/grown o: n/moved 1 1 reduce [n/z o/z o/len2 o/show-it]]
        show [p2: make pt [x: 1] body-of :p2/len2 r: p2/moved 2 2 reduce [p2/len2 r/len2 same? body-of :p2/len2 body-of :r/len2]]
        show [s: make pt [x: 1] t: s/moved 1 1 t/tag: "t" u: t/moved 1 1 u/len2: func [] [u/x * 100] v: u/moved 1 1 reduce [t/show-it u/show-it v/show-it u/len2 v/len2]]
        show [w: make pt [x: 1] ws: copy [] loop MANY(200) [w: w/moved 1 0 append ws w] reduce [length? ws ws/1/len2 w/len2 w/show-it]]
    """,
    "methods of objects made from a prototype with words of their own": """
        p: make object! [a: 1 b: 2.5 sum: func [] [a + b] set-a: func [v] [a: v a + b]]
        objs: reduce [make p [] make p [c: 100] make p [c: 1 d: 2 a: 10] make p [b: "x"]]
        show [r: copy [] loop 3 [foreach o objs [append r attempt [o/sum]]] r]
        show [r: copy [] loop 3 [foreach o objs [append r attempt [o/set-a 4]]] reduce [r objs/2/a objs/4/a]]
        q: make objs/3 [e: 5 total: func [] [a + b + c + d + e]]
        show [r: copy [] loop 4 [append r q/sum append r q/total] r]
        show [r: copy [] loop 4 [append r objs/2/sum] objs/2/a: none append r attempt [objs/2/sum] r]
    """,
    # methods made again from one body by a make's spec: objects of one
    # prototype (more than the shape table holds, collections between),
    # then of two prototypes in turn (each object a word table of its own),
    # called with and without a refinement; one copy's body changed after
    # its calls were prepared
    "methods made again for objects of several word tables": """
        p1: make object! [n: 0 run: none]
        p2: make object! [n: 0 k: 1 run: none]
        mk: func [p i] [make p [n: i extra: reduce [i] run: func [/twice /local t] [t: n + extra/1 either twice [t * 2] [t]]]]
        objs: copy [] repeat i 300 [append objs mk p1 i if i // 97 = 0 [recycle]]
        repeat i 40 [append objs mk either odd? i [p1] [p2] i]
        show [s: 0 loop 3 [foreach o objs [s: s + o/run]] s]
        show [s: 0 foreach o objs [s: s + o/run/twice] s]
        show [insert body-of get in objs/5 'run bind [n: n + 1000] objs/5 s: 0 loop 2 [foreach o objs [s: s + o/run]] reduce [s objs/5/run objs/6/run objs/330/run/twice]]
    """,
    # appends past a block's room inside a call's run and a loop's rounds
    # (the block grows in the run), items of the block set before and after,
    # the run dropped later: its stores put back in the grown block; blocks
    # of many objects filled by their method
    "blocks grown by appends inside a run": """
        grow: func [b n drop? /local k] [b/1: b/1 + 100 k: 0 while [k < n] [k: k + 1 append b k if k = 20 [b/2: b/2 + 200]] if drop? [k: do [k + 1000]] reduce [length? b first b second b last b k]]
        show [r: copy [] foreach d reduce [false true false true false] [b: copy [1 2] append/only r grow b 40 d append r length? b append r first b] r]
        show [r: copy [] foreach d reduce [false true true] [b: next copy [0 1 2] append/only r grow b 30 d append r length? head b] r]
        holder: make object! [items: none add: func [x] [append items x length? items]]
        hs: copy [] repeat i 30 [append hs make holder [items: copy []]]
        show [s: 0 loop 20 [foreach h hs [s: s + h/add s]] reduce [s length? hs/1/items last hs/30/items]]
        show [b: copy [] i: 0 while [i < 60] [i: i + 1 append b i if i = 45 [b/2: 7 x: do [1]]] reduce [length? b b/2 last b]]
        tk: func [b /local k] [k: 0 loop 30 [append b k take/last b k: k + 1 append b k] length? b]
        show [reduce [tk copy [] tk copy []]]
    """,
    # copies made by a call's run: of a literal block (each call its own),
    # of an argument, of texts; the copy changed after, kept in a new object,
    # or the run dropped after it (the copy given up with the run)
    "copies made inside a call's run": """
        cell: make object! [value: 0 items: none]
        nv: func [v] [make cell [value: v items: copy []]]
        cp: func [b drop? /local c] [c: copy b append c 9 if drop? [c: do [head c]] c]
        ct: func [t] [t: copy t append t "!" t]
        show [r: copy [] repeat i 40 [o: nv i append o/items i append/only r o/items] reduce [length? r r/1 r/40 same? r/1 r/2]]
        show [lit: func [] [copy [1 2]] a: lit append a 3 b: lit reduce [a b]]
        show [src: [1 2] r: copy [] foreach d reduce [false true false true] [append/only r cp src d] reduce [r src]]
        show [r: copy [] repeat i 5 [append r ct "ab"] r]
        show [r: copy [] repeat i 3 [append/only r attempt [cp 5 false]] r]
    """,
    # a path read on a local whose object a function's compile did not know
    # (the function called by another's run) meeting a method: one with no
    # argument called, one with arguments, or a field replaced by a method
    "field reads that meet methods in callees": """
        node: make object! [v: 1 next-node: none bump: func [] [v: v + 1] add: func [k] [v: v + k]]
        step: func [n] [n/bump]
        step2: func [n] [n/add 5]
        peek: func [n] [n/v]
        walk: func [ns /local s] [s: 0 foreach n ns [s: s + step n s: s + peek n] s]
        walk2: func [ns /local s] [s: 0 foreach n ns [s: s + step2 n] s]
        ns: copy [] repeat i 10 [append ns make node [v: i]]
        show [r: copy [] loop 4 [append r walk ns] r]
        show [r: copy [] loop 3 [append r walk2 ns] r]
        show [ns/3/v: func [] [1000] r: copy [] loop 2 [append r attempt [walk ns]] append r ns/4/v r]
        show [ns/5/bump: 7 r: copy [] loop 2 [append r attempt [walk ns]] r]
    """,
    "a path on a value that changed type": """
        f: func [o] [o/a + 1]
        m: make map! [a 5]
        b: [a 7]
        show [r: copy [] foreach v reduce [make object! [a: 1] make object! [a: 2.5] m b make object! [a: 3]] [
            append r attempt [f v]] r]
        g: func [s i] [s/:i * 2]
        show [r: copy [] foreach v reduce [[1 2 3] "abc" [4 5 6] #{010203} [7 8 9]] [append r attempt [g v 2]] r]
        k: func [o] [o/a: o/a + 1]
        o: make object! [a: 1]
        show [loop 4 [k o] o/a: 2.5 loop 2 [k o] o/a: "s" append r attempt [k o] reduce [o/a r]]
    """,
    "an error raised inside a run": """
        d: func [x] [100 / x]
        show [r: copy [] foreach x [5 4 2 1 0 3] [append r d x] r]
        show [r: copy [] foreach x [5 4 2 1 0 3] [append r attempt [d x]] r]
        e: func [x y] [either x > 0 [x + e x - 1 y] [y / 0]]
        show [r: copy [] loop 4 [append r attempt [e 3 1.5]] append r e 2 1 r]
        big: func [x] [x * 1000000]
        show [r: copy [] foreach x [1 2 3 4000 5] [append r big x] r]
        t: func [b i] [b/:i + 1]
        show [r: copy [] foreach i [1 2 3 9 2] [append r t [10 20 30] i] r]
    """,
    "a block written while a run reads it": """
        b: [1 2 3 4]
        f: func [i] [if i = 3 [poke b 4 0.5] b/:i + b/4]
        show [r: copy [] repeat i 4 [append r f i] reduce [r b]]
        c: [1 2 3]
        g: func [x /local s] [s: 0 foreach v c [s: s + v if x = s [append c 10]] s]
        show [r: copy [] foreach x [100 100 3 100 100] [append r g x] reduce [r c]]
        o: make object! [a: 1]
        h: func [x] [if x = 3 [o/a: 2.5] x * o/a]
        show [r: copy [] repeat i 5 [append r h i] r]
    """,
    "stores and loops a drop leaves midway": """
        b: [1 2 3 4]
        show [s: 0 repeat i 4 [b/:i: b/:i + 1 s: s + (b/:i * 700000000)] reduce [s b]]
        c: [1 2 3] n: 0
        show [k: 0 until [k: k + 1 c/1: c/1 + 1 n: n + (c/1 * 900000000) k = 3] reduce [n c]]
        h: func [x /local r] [r: 0 loop 3 [r: r + 1 x: x * 1000] r + x]
        show [r: copy [] foreach x [1 2 1000 3] [append r h x] r]
        q: func [i] [either i = 7 [i * 2000000000] [i]]
        k: func [n /local s] [s: 0 repeat i n [s: s + q i] s]
        show [r: copy [] foreach n [3 5 6 9 4 8] [append r k n] r]
        w: func [n /local s i] [s: 0 i: 0 while [i < n] [i: i + 1 s: s + q i] s]
        show [r: copy [] foreach n [3 5 9 4 8 2] [append r w n] r]
        d: [10 20 30]
        m: func [x] [d/2: d/2 + x either x > 2 [x * 2000000000] [x]]
        show [r: copy [] foreach x [1 2 3 1] [append r m x] reduce [r d]]
    """,
    # a method's reads and stores of its own object's fields: objects of
    # the prototype's words, extended ones, a field made unset or given a
    # function, more stores in a round than the undo log holds, a drop
    # after stores
    "fields read and set by methods of many objects": """
        p: make object! [x: 1.5 n: 0 tag: 'a
            step: func [d] [x: x + d n: n + 1 if x > 4.0 [x: 0.0 - x] x * n]
            mul: func [k] [n: n * k x]]
        objs: copy [] repeat i 40 [append objs make p [x: i / 10.0 n: i]]
        append objs make p [extra: 7 x: 2]
        show [r: 0.0 loop 30 [foreach o objs [r: r + o/step 0.25]] reduce [r objs/1/x objs/41/n]]
        show [r: copy [] loop 3 [foreach o objs [append r o/mul 300000]] reduce [length? r objs/1/n objs/5/x]]
        objs/7/x: "s"
        show [r: copy [] loop 2 [foreach o objs [append r attempt [o/step 1]]] reduce [length? r objs/7/x objs/8/n]]
        q: make p [] q/x: :append
        show [attempt [loop 3 [q/step 1]]]
        unset in objs/9 'x
        show [r: copy [] loop 2 [foreach o objs [append r attempt [o/step 1]]] reduce [length? r objs/10/n]]
        ; a round whose stores the next call's overflow throws away
        two: reduce [make p [n: 3000] make p [n: 7 x: 0.5]]
        show [r: copy [] foreach o two [append r o/step 1 append r o/mul 900000] reduce [r two/1/n two/1/x two/2/n]]
        many: copy [] repeat i MANY(5000) [append many make p [n: i]]
        show [t: func [] [foreach o many [o/step 0.5]] loop 3 [t] reduce [many/1/n many/5000/x]]
    """,
    "method calls in loops, of objects of two prototypes": """
        proto: make object! [n: 0 bump: func [d] [n: n + d] get: func [] [n]]
        other: make object! [n: 100 bump: func [d] [n: n - d] get: func [] [n * 2]]
        objs: reduce [make proto [] make proto [n: 5] make other [] make proto [n: 1.5]]
        values: func [/local r] [r: copy [] foreach o objs [append r o/get] r]
        show [loop 4 [foreach o objs [o/bump 3]] values]
        show [s: 0 loop 5 [foreach o objs [s: s + o/get]] s]
        ; a method replaced on one object in the middle of the rounds
        show [s: 0 k: 0 loop 3 [foreach o objs [k: k + 1 if k = 6 [objs/2/get: func [] [0.5]] s: s + o/get]] s]
        show [s: 0 k: 0 loop 3 [foreach o objs [k: k + 1 if k = 7 [o/bump: func [d] [n: n * d]] o/bump 2]] values]
        ; a field holding no function, an item that is no object
        show [objs/3/get: 7 s: 0 loop 3 [foreach o objs [s: s + o/get]] s]
        show [objs/3/get: none s: 0 loop 3 [foreach o objs [s: s + o/get]] s]
        show [s: 0 loop 3 [foreach o reduce [objs/1 objs/2 3] [s: s + o/get]] s]
        ; an argument count that differs from the first object's
        objs/3/get: func [x] [x]
        show [s: 0 loop 3 [foreach o objs [s: s + o/get 10]] s]
    """,
    # methods that read and set words a loop's rounds set (a scheduler's
    # current task): the words hold the round's values when the method runs
    # and the round reads what the method left; a method that gives such a
    # word a function, one that fails after the words were written, a
    # field of an object the round sets read by the object's own method
    "methods touching the words a loop sets": """
        cur: none count: 0 log: copy []
        a: make object! [id: 1 busy: false n: 0
            run: func [] [count: count + id n: n + 1 cur/busy: true append log cur/id either odd? n [b] [c]]
            ready?: func [] [not busy]]
        b: make a [id: 2 run: func [] [count: count * 2 cur/busy: true append log 0 - cur/id a]]
        c: make a [id: 3]
        tasks: reduce [a b c]
        show [k: 0 forever [t: none foreach x tasks [if x/ready? [t: x break]] if none? t [break]
            cur: t k: k + 1 nxt: t/run if k > 40 [break] nxt/busy: false]
            reduce [k count a/n b/n c/n length? log cur/id]]
        show [copy/part log 16]
        ; the method sets the word the round reads next, and a loop's counter
        show [count: 0 cur: a s: 0 repeat i 6 [cur: pick tasks 1 + (i // 3) count: i r: cur/run s: s + count + r/id] reduce [s count]]
        show [count: 0 s: 0 loop 50 [foreach t tasks [cur: t count: 3 r: t/run s: s + count + r/id]] reduce [s count]]
        g: func [/local t r] [count: 0 s: 0 repeat i 50 [t: pick tasks 1 + (i // 3) cur: t count: i r: t/run s: s + count + r/id] reduce [s count]]
        show [g]
        ; a method making a word the loop sets hold a function
        f: func [] [99]
        d: make a [run: func [] [cur: :f a]]
        show [cur: none k: 0 r: copy [] loop 4 [k: k + 1 cur: either odd? k [d] [a] append r type? cur/run append r type? :cur] r]
        show [r: copy [] foreach t reduce [a a d a] [cur: t t/run x: cur append r either object? x [x/id] [x]] r]
        ; a method failing after the round wrote the words: the round again
        e: make a [run: func [] [count: count + 1 cur/id + "x"]]
        show [count: 0 r: copy [] repeat i 5 [cur: either i = 3 [e] [a] count: count * 10 x: attempt [cur/run] append r either object? x [x/id] [x]] reduce [r count]]
        show [count: 0 loop 3 [cur: e count: count + 1 cur/run]]
        show [count]
        ; the round sets a field of the object whose method reads it
        show [a/n: 0 loop 5 [a/n: a/n + 10 cur: a a/run] reduce [a/n count]]
        show [b/n: 0 repeat i 5 [b/id: i cur: b b/run] reduce [b/id count length? log]]
    """,
    # a method's program found holding once in a run, the function it calls
    # (a global word or its object's field) rebound later in the same run
    "a method's callee rebound inside the run that calls it": """
        helper: func [x] [x + 1]
        other: func [x] [x * 10]
        o: make object! [k: 2 h: func [x] [x - 1] m: func [x] [helper x] n: func [x] [h x]]
        objs: reduce [o make o [] make o [k: 3]]
        f: func [x /local a b] [a: o/m x helper: :other b: o/m x helper: func [x] [x + 1] reduce [a b]]
        show [f 1]
        show [f 2.5]
        g: func [x /local a b] [a: o/n x o/h: :other b: o/n x o/h: func [x] [x - 1] reduce [a b]]
        show [g 1]
        show [h2: func [x /local a b c] [a: o/m x helper: 7 b: o/m x helper: :other c: o/m x reduce [a b c]] h2 4]
        helper: func [x] [x + 1]
        ; in loops: rebound between rounds, by the round itself, through a var
        show [s: 0 k: 0 foreach q objs [k: k + 1 s: s + q/m k if k = 2 [helper: :other]] s]
        helper: func [x] [x + 1]
        show [s: 0 loop 3 [foreach q objs [s: s + q/m 1] helper: :other] s]
        helper: func [x] [x + 1]
        show [s: 0 repeat i 4 [s: s + o/m i if i = 2 [o/m: func [x] [x * 100]]] s]
        o/m: func [x] [helper x]
        ; a run that stores a function and then drops: its stores undone
        show [r: copy [] foreach q objs [append r q/m 1 helper: :other append r q/k + "x"] r]
        show [helper 1]
        helper: func [x] [x + 1]
        ; a recursive method whose helper the recursion rebinds midway
        t: make object! [d: 0 walk: func [n] [either n = 0 [helper 0] [if n = 2 [helper: :other] (walk n - 1) + helper n]]]
        show [t/walk 4]
        helper: func [x] [x + 1]
        show [w: func [n /local s] [s: 0 repeat i n [s: s + t/walk 3] s] w 3]
        ; a method calling its object's method around a store of a function
        fns: reduce [:helper :other]
        proto2: make object! [m: func [x] [helper x] n: func [x /local a b] [a: m x helper: pick fns 2 b: m x helper: pick fns 1 a * 1000 + b]]
        objs2: reduce [make proto2 [] make proto2 []]
        show [r: copy [] loop 4 [foreach q objs2 [append r q/n 1]] r]
        show [g2: func [q x] [q/n x] r: copy [] loop 4 [append r g2 objs2/2 2.5] r]
    """,
    # case's conditions of every kind, in calls made by prepared programs:
    # values of each type, a condition with no value, none true, returns
    # from inside, few conditions and many, case itself rebound
    "case in prepared calls": """
        pick-case: func [x] [case [x = 0 [10] x < 0 [20] x > 100 ["big"] true [x + 1]]]
        show [r: copy [] foreach x [0 -3 200 5 2.5] [append r pick-case x] r]
        kinds: func [c] [case [c [1] true [2]]]
        show [r: copy [] foreach c reduce [none false true 0 0.0 "" [] #"a" 'w none] [append r kinds c] r]
        no-value: func [x] [case [(either x [()] [x]) [1] true [2]]]
        show [reduce [no-value none no-value 3]]
        show [no-value true]
        none-left: func [x] [case [x = 1 [1] x = 2 [2]]]
        show [reduce [none-left 1 none-left 2 none-left 3 none-left 2.0]]
        many: func [x] [case [x = 1 [1] x = 2 [2] x = 3 [3] x = 4 [4] x = 5 [5] x = 6 [6] x > 6 [x * 2]]]
        show [r: 0 repeat i 9 [r: r + many i] r]
        leave: func [x /local y] [y: case [x > 2 [return x * 10] x > 1 ["two"] true [none]] reduce [y]]
        show [reduce [leave 1 leave 2 leave 3]]
        ack: func [m n] [case [m = 0 [n + 1] n = 0 [ack m - 1 1] true [ack m - 1 ack m n - 1]]]
        show [r: copy [] repeat n 4 [append r ack 2 n] r]
        show [ack 2 2.5]
        show [ack 1 "x"]
        errs: func [x] [case [x / 0 [1] true [2]]]
        show [errs 1]
        ; a condition that is a string comparison, a float one, a call
        txt: func [s] [case [s < "b" ['low] s = "b" ['mid] true ['high]]]
        show [r: copy [] foreach s ["a" "b" "c" "B"] [append r txt s] r]
        fl: func [x] [case [even? x [x / 2] odd? x [x * 3 + 1]]]
        show [n: 7 steps: 0 while [n <> 1] [n: fl n steps: steps + 1] steps]
        ; case rebound to another function between calls and inside a loop
        case-was: :case
        show [r: copy [] loop 3 [append r pick-case 5] case: func [b] [99] append r pick-case 5 case: :case-was append r pick-case 5 r]
        case: :case-was
        show [r: copy [] repeat i 4 [if i = 3 [case: func [b] [i]] append r pick-case i] case: :case-was r]
    """,
    "method calls from functions, erring, leaving and recursing": """
        acc: make object! [
            n: 1 d: 0
            div: func [x] [n / x]
            first-over: func [b] [foreach x b [if x > n [return x]] none]
            sum-under: func [b /local r] [r: 0 foreach x b [if x > n [break] r: r + x] r]
            halt: func [] [if n > 2 [break] n]
            add-to: func [o] [o/bump n]
            bump: func [k] [d: d + k]
            down: func [o k] [either k = 0 [0] [1 + o/down o k - 1]]
            walk: func [o] [either none? o/d [n] [n + o/walk o/d]]
        ]
        objs: reduce [make acc [] make acc [n: 4] make acc [n: 0] make acc [n: 2]]
        ratio: func [o x] [o/div x]
        show [r: copy [] foreach o objs [append r ratio o 2] r]
        show [r: copy [] foreach o objs [append r ratio o o/n] r]
        show [s: 0 loop 3 [foreach o objs [s: s + o/div o/n]] s]
        show [r: copy [] loop 2 [foreach o objs [append r o/first-over [1 3 5]]] r]
        show [r: copy [] loop 2 [foreach o objs [append r o/sum-under [1 2 3 4 5]]] r]
        show [r: copy [] loop 2 [foreach o objs [append r o/halt]] r]
        show [loop 3 [foreach o objs [o/add-to objs/1]] objs/1/d]
        show [r: copy [] foreach o objs [append r o/down o 40] r]
        show [objs/1/down objs/1 100000]
        show [objs/1/d: objs/2 objs/2/d: objs/3 objs/3/d: none r: copy [] loop 3 [append r objs/1/walk objs/1] r]
        step: func [o k] [o/bump k o/d]
        show [objs/4/d: 0 r: copy [] repeat i 5 [append r step objs/4 i] r]
    """,
    # a break inside loops of a prepared body or loop ends the innermost
    # loop with unset! its value; return, throw and errors pass through them
    "break out of nested loops": """
        f: func [xs /local t n x] [t: none n: 0 foreach x xs [n: n + 1 if x > 3 [t: x break]] reduce [t n]]
        show [loop 3 [f [1 2 5 7]] reduce [f [1 2 5 7] f [1 2] f [] f [4.5 1]]]
        g: func [k /local i c] [i: 0 c: 0 loop 10 [i: i + 1 if i = k [break] c: c + 1] reduce [i c]]
        show [loop 3 [g 3] reduce [g 3 g 20 g 1]]
        h: func [/local i j c] [c: 0 repeat i 5 [repeat j 5 [if j > i [break] c: c + j]] c]
        show [loop 3 [h] h]
        w: func [k /local i] [i: 0 while [i < 100] [i: i + 1 either i = k [break] [i: i + 0]] i]
        u: func [k /local i] [i: 0 until [i: i + 1 if i = k [break] i > 9] i]
        show [loop 3 [w 7 u 4] reduce [w 7 w 1000 u 4 u 100]]
        sw: func [xs /local n x] [n: 0 foreach x xs [switch x [1 [n: n + 1] 2 [break] 3 [n: n + 10]]] n]
        cs: func [xs /local n x] [n: 0 foreach x xs [case [x > 5 [break] x > 2 [n: n + x] true [n: n - 1]]] n]
        show [loop 3 [sw [1 3] cs [1 3]] reduce [sw [1 3 1 2 3] sw [3 3] cs [1 3 4 9 4] cs [6]]]
        ; the loop's value after a break, used: an error from the evaluator
        v: func [/local r i] [r: loop 3 [if true [break]] r]
        show [loop 3 [attempt [v]] v]
        vl: func [/local i] [loop 3 [i: 1 break]]
        show [loop 3 [vl] type? vl]
        ; return and break in the same loops, a break reached in some rounds only
        rb: func [xs /local x y] [foreach x xs [foreach y xs [if y = 2 [break] if x = 3 [return x * 10]]] 0]
        show [loop 3 [rb [1 2 3]] reduce [rb [1 2 3] rb [3 1] rb [2]]]
        ; a break in a function a loop calls is not the function's own
        brk: func [x] [if x > 2 [break] x]
        cl: func [/local s i] [s: 0 repeat i 5 [s: s + brk i] s]
        show [loop 3 [attempt [cl]] cl]
        show [s: 0 repeat i 5 [s: s + brk i] s]
        ; break inside a nested loop of a loop, of forever, with throw and errors out of them
        show [s: 0 n: 0 forever [n: n + 1 foreach x [1 2 3 4] [if x > n [break] s: s + x] if n > 5 [break]] reduce [n s]]
        show [t: 0 loop 4 [repeat i 10 [if i > 3 [break] t: t + i] t: t + 0.5] t]
        show [catch [n: 0 forever [n: n + 1 repeat i 3 [if n * i > 7 [throw n] if i = 2 [break]]]]]
        show [n: 0 forever [n: n + 1 foreach x [1 2 0 4] [if x = 0 [break] n: n + (10 / x)] if n > 40 [break]] n]
        show [n: 0 forever [n: n + 1 foreach x [1 2 0 4] [n: n + (10 / x) if x > 3 [break]] if n > 40 [break]] n]
        ; the break word rebound between and inside runs
        show [bk: :break s: 0 repeat i 3 [repeat j 3 [if j = 2 [break] s: s + j]] s]
        show [s: 0 repeat i 4 [repeat j 3 [if j = 2 [break] s: s + j] if i = 2 [break: func [] [s: s + 100]]] break: :bk s]
    """,
    # a method that calls another method of its own object: the callee is
    # found in the object's field at each call
    "methods calling methods of their own object": """
        con: make object! [
            out: none lo: 0 hits: 0
            ok?: func [] [not none? out]
            in?: func [v] [all [ok? not same? v out]]
            weigh: func [v] [either in? v [lo + 1] [lo - 1]]
            note: func [k] [hits: hits + k if hits > 20 [hits: 0] hits]
            tick: func [] [note 2 note 3]
        ]
        a: make object! [n: 1] b: make object! [n: 2]
        cs: copy [] repeat i 6 [append cs make con [out: either odd? i [a] [b] lo: i]]
        ; objects with words of their own, as a make with a spec of more fields makes them
        repeat i 3 [append cs make con [x: i out: a lo: 10 * i ok?: func [] [not none? out]]]
        go: func [v /local r c] [r: copy [] foreach c cs [append r c/weigh v append r c/tick] r]
        show [go a]
        show [loop 6 [go b] go a]
        ; a method bound to its object calling the others (no shared code of its own)
        show [cs/1/weigh: func [v] bind [either in? v [lo + 100] [lo - 100]] cs/1 loop 6 [go b] go a]
        ; the callee replaced on one object by another function, a non-function, one of other arguments
        show [cs/2/ok?: func [] bind [lo > 100] cs/2 loop 4 [go b] go b]
        show [cs/3/ok?: 7 loop 4 [go b] go b]
        show [cs/4/ok?: func [x] [x] loop 4 [go b] go b]
        show [cs/4/ok?: func [] bind [not none? out] cs/4 cs/5/ok?: none loop 4 [go b] go b]
        show [cs/5/ok?: :cs/6/ok? cs/6/note: func [k] bind [hits: hits - k] cs/6 loop 4 [go a] go a]
        ; the callee's field changed in the middle of the rounds
        show [r: copy [] repeat i 6 [foreach c cs [append r c/weigh a] if i = 3 [cs/1/out: none cs/7/in?: func [v] [false]]] r]
        ; errors raised inside the callee, their where as the evaluator gives it
        show [cs/8/note: func [k] bind [hits / 0] cs/8 loop 4 [go a]]
        show [cs/8/note: func [k] bind [k] cs/8 cs/9/ok?: func [] bind [out/missing] cs/9 loop 4 [go a]]
        ; a collection between calls of the chain, and one inside it
        show [cs/9/ok?: func [] bind [true] cs/9 r: copy [] repeat i 4 [foreach c cs [append r c/weigh b] recycle] r]
        cs/7/note: func [k] bind [recycle hits: hits + k] cs/7
        show [loop 5 [go b] go a]
    """,
    # lit-words of a method's copied body compared by =, <> and ==: the
    # program made from the prototype's code serves every copy
    "lit-words compared in copies of a method": """
        pk: make object! [kind: 'work n: 0]
        hd: make object! [
            seen: 0 last-kind: none
            take-one: func [p] [
                if p [
                    either p/kind = 'work [seen: seen + 1] [seen: seen - 1]
                    if 'dev == p/kind [seen: seen + 10]
                    if p/kind <> 'Work [last-kind: p/kind]
                ]
                seen
            ]
            mark: func [p] [either p/kind = 'work ['w] [p/kind]]
        ]
        hs: copy [] repeat i 5 [append hs make hd [seen: i]]
        ps: reduce [make pk [] make pk [kind: 'dev] make pk [kind: 'WORK] none make pk [kind: "work"]]
        go: func [/local r h p] [r: copy [] foreach h hs [foreach p ps [append r h/take-one p]] r]
        show [go]
        show [loop 4 [go] go]
        show [r: copy [] loop 3 [foreach h hs [foreach p ps [if p [append r h/mark p]]]] r]
        show [r: copy [] foreach h hs [append r h/last-kind] r]
        ; the lit-word changed in one copy's body, a packet's kind made a string
        show [b: body-of get in hs/2 'take-one poke b/3 4 to-lit-word "dev" loop 3 [go] go]
        show [ps/1/kind: "work" loop 3 [go] go]
    """,
    # methods whose bodies hold blocks: each object's copy may run the one
    # program made from the prototype's body while it still holds that code
    "copies of a method changed on one object": """
        pt: make object! [
            x: 0.0 v: 1.5 n: 0
            step: func [dt] [x: x + (v * dt) if x > 4.0 [x: x - 4.0 n: n + 1] x]
        ]
        ps: copy [] repeat i 6 [append ps make pt [x: 0.5 * i]]
        run: func [k /local s] [s: 0.0 loop k [foreach p ps [s: s + p/step 0.5]] s]
        state: func [] [r: copy [] foreach p ps [append r p/x append r p/n] r]
        show [run 5 state]
        show [insert body-of get in ps/2 'step bind [v: v * 2.0] ps/2 run 5 state]
        show [b: body-of get in ps/3 'step change back tail b bind [n] ps/3 run 5]
        show [bind body-of get in ps/4 'step ps/5 run 5 state]
        show [change pick body-of get in ps/5 'step 9 bind [x: x - 1.0] ps/5 run 5 state]
        show [poke pick body-of get in ps/6 'step 4 3 3.0 run 5 state]
        show [b: body-of get in ps/1 'step b/8: 2.0 run 5 state]
        ; written and written back: the code is the prototype's again
        show [b/8: 4.0 run 5 state]
        ; a method replaced on one object, between runs and inside one
        show [ps/3/step: func [dt] bind [n: n + 10 x] ps/3 run 3 state]
        show [s: 0.0 loop 3 [foreach p ps [s: s + p/step 0.5 if p = ps/4 [ps/5/step: func [dt] bind [x: dt] ps/5]]] reduce [s state]]
        ; objects made after the changes, and from an object whose copy changed
        append ps make pt [x: 3.0] append ps make ps/2 [x: 1.0]
        show [run 5 state]
    """,
    "fields of a method's object read and set by paths inside the method": """
        v: make object! [value: 0 mark: 0]
        con: make object! [
            a: none b: none out: none n: 0
            run: func [] [n: n + 1 either same? out b [b/value: a/value] [a/value: b/value]]
            scale: func [k] [out/value: a/value * k + b/value]
            flip: func [] [out: either same? out a [b] [a]]
        ]
        cs: copy [] repeat i 4 [append cs make con [a: make v [value: i] b: make v [value: 10 * i] out: b]]
        go: func [k /local r] [r: copy [] loop k [foreach c cs [c/run c/scale 2]] foreach c cs [append r reduce [c/a/value c/b/value c/n]] r]
        show [go 5]
        ; a field replaced by another object, by none, by a function; a field gone
        show [cs/2/a: make v [value: 7] go 4]
        show [cs/3/flip go 4]
        show [cs/4/a: none go 4]
        show [cs/4/a: func [] [1] go 4]
        show [cs/4/a: make object! [other: 1] go 4]
        show [cs/4/a: make v [value: 2.5] go 4]
        ; the object changed by another method in the middle of the rounds
        show [r: 0 loop 5 [foreach c cs [c/run if c = cs/1 [cs/2/flip] r: r + c/a/value]] r]
        ; a field made a function
        show [cs/1/b/value: func [] [3] go 4]
    """,
    "paths of three steps, picks of global blocks and appends in calls": """
        pk: make object! [a1: 0 a2: none]
        tasks: reduce [make pk [a2: [0 0 0 0]] make pk [a2: [5 6 7 8]]]
        find-task: func [id] [tasks/:id]
        fill: func [p /local n] [n: 0 repeat i 4 [n: n + i p/a2/:i: n * p/a1] p/a2/2]
        bump: func [id /local t] [t: find-task id t/a1: t/a1 + 1 fill t]
        queue: copy [] q: make object! [items: copy []]
        send: func [x] [append q/items x append queue x length? q/items]
        drain: func [] [take q/items]
        show [r: copy [] loop 5 [append r bump 1 append r bump 2 append r send 3] reduce [r tasks/1/a2 tasks/2/a2 q/items queue]]
        show [r: copy [] loop 5 [append r drain] r]
        show [r: copy [] loop 4 [append r find-task 2] length? r]
        ; the block replaced, an index out of range, none in a path
        show [tasks: reduce [make pk [a2: [1 2]]] loop 4 [bump 1] tasks/1/a2]
        show [r: copy [] loop 4 [append r find-task 3] r]
        show [loop 4 [bump 2]]
        show [tasks: reduce [make pk []] loop 4 [bump 1]]
        show [tasks: reduce [make pk [a2: "abcd"]] loop 4 [bump 1]]
        show [q/items: none loop 4 [send 1]]
        show [q: none loop 4 [drain]]
        ; a call appending to another function's code
        code: [k: k + 1 k]
        f: func [] code
        g: func [x] [append code x length? code]
        show [k: 0 r: copy [] loop 5 [append r f append r g 1] r]
        ; a call changing the block its own loop walks
        gw: func [b /local n] [n: 0 foreach x b [n: n + 1 if n < 5 [append b x]] n]
        tw: func [b /local n] [n: 0 foreach x b [n: n + x if n < 50 [take b]] n]
        iw: func [b /local n] [n: 0 repeat i length? b [n: n + b/:i if i < 3 [insert b 7]] n]
        show [r: copy [] loop 4 [append r gw copy [1 2 3] append r tw copy [1 2 3 4 5 6] append r iw copy [1 2 3 4]] r]
        ; a path into a map
        m: make map! [k 1] getm: func [] [m/k] setm: func [x] [m/k: x]
        show [r: copy [] loop 4 [setm (getm) + 1 append r getm] r]
    """,
    "foreach over objects with a global word, in a method": """
        cv: make object! [mark: 0 walk: 5]
        cn: make object! [
            strength: 3 cands: none
            choose: func [mark] [foreach v cands [if all [v/mark <> mark strength < v/walk] [return v]] none]
        ]
        vs: reduce [make cv [mark: 1] make cv [walk: 1] make cv [walk: 9]]
        c: make cn [cands: vs]
        show [r: copy [] repeat i 5 [append r either o: c/choose 1 [index? find vs o] [0]] r]
        show [vs/3/walk: 2 r: copy [] loop 4 [append r either o: c/choose 1 [index? find vs o] [0]] r]
        show [append vs 5 loop 4 [c/choose 1]]
        show [v]
    """,
    "copies of methods of two prototypes, blocks returned, recursion and errors": """
        pa: make object! [
            x: 1.0 n: 0
            step: func [dt] [if x < 8.0 [x: x + dt] n: n + 1 x]
            keep: func [] [either n > 2 [[x n]] [[n]]]
            tag: func [] [either x > 2.0 ['x] ['n]]
            div: func [k] [if k = 0 [n: n + 1] 10 / k]
            walk: func [o k] [either k = 0 [x] [x + o/walk self k - 1]]
        ]
        pb: make object! [
            x: 0.5 n: 0 w: 2.0
            step: func [dt] [either x > 3.0 [x: x - w] [x: x + (dt * w)] n: n + 2 x]
            keep: func [] [[w]]
            tag: func [] [either n > 3 ['w] ['x]]
            div: func [k] [all [k > 1 x: x / k] 10 / (k - 1)]
            walk: func [o k] [either k > 0 [w + o/walk self k - 1] [w]]
        ]
        os: reduce [make pa [] make pb [] make pa [x: 2.0] make pb [w: 0.5] make pa [x: 3.0]]
        show [s: 0.0 loop 6 [foreach o os [s: s + o/step 0.25]] s]
        keep-of: func [o] [o/keep]
        tag-of: func [o] [o/tag]
        show [r: copy [] loop 3 [foreach o os [append/only r keep-of o]] r]
        ; a block a method gives back, changed by its caller
        show [b: keep-of os/1 append b 'changed r: copy [] loop 2 [foreach o os [append/only r keep-of o]] r]
        show [r: copy [] loop 3 [foreach o os [append r get tag-of o]] r]
        show [r: copy [] loop 3 [foreach o os [append r o/walk os/2 3]] r]
        show [os/1/walk os/1 2000]
        show [r: copy [] loop 3 [foreach o os [append r o/div 2]] r]
        show [foreach o os [o/div 0]]
        show [foreach o next os [o/div 1]]
        show [s: 0.0 loop 3 [foreach o os [s: s + o/step 0.25]] s]
    """,
    "functions made again from one body, each bound to its own object": """
        cell: func [x] [make object! [v: x]]
        link: make object! [a: none b: none out: none run: func [] []]
        equal: func [x y] [
            make link [a: x b: y run: func [] [either same? out b [b/v: a/v] [a/v: b/v]]]
        ]
        cs: copy [] vs: copy []
        repeat i 80 [append vs cell i]
        repeat i 79 [append cs c: equal vs/:i vs/(i + 1) c/out: either odd? i [c/b] [c/a]]
        vals: func [] [r: copy [] foreach v vs [append r v/v] r]
        run: func [k] [loop k [foreach c cs [c/run]] vals]
        show [run 2]
        ; one copy's body changed: the others run as before
        show [append body-of get in cs/3 'run bind [a/v: a/v * 10] cs/3 run 1]
        show [change body-of get in cs/4 'run bind [b/v: -1] cs/4 run 1]
        ; one copy bound to another object: it sets that object's fields
        show [bind body-of get in cs/5 'run cs/7 run 1]
        ; fields set on one object
        show [set in cs/6 'out cs/6/a run 1]
        show [cs/8/a: cell 0.5 run 1]
        ; a copy read as a value, then changed; the others unchanged
        show [f: get in cs/9 'run f c9: body-of :f clear c9 run 1]
        ; made again after the changes, with the same body
        show [append cs equal vs/1 vs/80 last cs run 1]
        show [same? body-of get in cs/1 'run body-of get in cs/2 'run]
        show [spec-of get in cs/1 'run]
        ; errors inside a copy, with where it was
        show [cs/10/a: 3 cs/10/out: cs/10/b cs/10/run]
        show [cs/10/a: cell 3 cs/11/b: none run 1]
        show [cs/11/b: cell 2 run 1]
        ; made by function and has from one body, in a loop, with no object
        fs: copy [] repeat i 3 [append fs function [x] [y: x * 2 y + 1]]
        show [reduce [fs/1 1 fs/2 2 fs/3 3]]
        hs: copy [] repeat i 3 [append hs has [t] [t: i * 10]]
        show [reduce [hs/1 hs/2 hs/3]]
    """,
    # functions made again by a constructor's make, called one at a time by
    # the evaluator (each copy shaped from another copy's shape): a copy's
    # body changed after another copy was shaped, a copy called first after
    # a collection, a wrong argument
    "functions made again by a constructor, called by the evaluator": """
        new-acct: func [who amt] [
            make object! [name: who bal: amt dep: func [x] [bal: bal + x] wd: func [x] [either x > bal [false] [bal: bal - x true]]]
        ]
        accts: copy [] repeat i 30 [append accts new-acct "p" i]
        show [a1: accts/1 a1/dep 1 a2: accts/2 a2/dep 2 reduce [a1/bal a2/bal a2/wd 100 a2/wd 3 a2/bal]]
        show [append body-of get in accts/3 'dep bind [bal: bal * 2] accts/3 accts/3/dep 1 accts/4/dep 1 reduce [accts/3/bal accts/4/bal]]
        show [change body-of get in accts/5 'wd [true] reduce [accts/5/wd 1000 accts/5/bal accts/6/wd 1000]]
        show [r: copy [] foreach a accts [a/dep 5 append r a/wd 3] reduce [r accts/30/bal]]
        show [recycle c: new-acct "r" 7 c/dep 3 reduce [c/bal c/wd 4 c/bal]]
        show [accts/7/dep "x"]
        show [d: new-acct "s" 1.5 d/dep 2 d/bal]
    """,
    # functions made again by a make's spec whose image holds the spec's
    # body: each body copied for its object only when first needed. The
    # constructor's body changed between makes, a copy's body read and
    # changed, fields of other types, a collection before the first call,
    # objects made from such an object
    "functions made again whose bodies wait on their image": """
        mk: func [v] [make object! [n: v get-n: func [] [n] add: func [k /twice] [n: n + either twice [k * 2] [k]]]]
        os: copy [] repeat i MANY(40) [append os mk i]
        show [r: copy [] foreach o os [append r o/get-n] r]
        show [s: 0 foreach o os [o/add 1 o/add/twice 2 s: s + o/get-n] s]
        show [reduce [os/1/get-n os/2/add 5 os/2/get-n os/3/add/twice 1]]
        gb: pick third body-of :mk 6
        show [append gb [+ 100] p: mk 7 reduce [p/get-n os/3/get-n os/4/get-n]]
        show [clear gb append gb [n * 2] q: mk 8 reduce [q/get-n p/get-n os/5/get-n]]
        show [clear gb append gb [n] r: copy [] foreach o reduce [mk 20 mk 21 os/6] [append r o/get-n] r]
        show [b7: body-of get in os/7 'get-n append b7 [+ 1000] reduce [os/7/get-n os/8/get-n same? b7 body-of get in os/7 'get-n]]
        show [reduce [mold get in os/9 'add mold get in os/10 'get-n]]
        show [os/11/n: 1.5 os/11/add 1 os/11/get-n]
        show [os/12/n: "x" os/12/add 1]
        show [t: mk 50 recycle reduce [t/get-n t/add 1 t/get-n]]
        show [c: make os/13 [n: 100] reduce [c/get-n os/13/get-n c/add 1 os/13/get-n]]
        show [d: make os/14 [extra: 5 twice-n: func [] [n * extra]] reduce [d/twice-n d/get-n d/add 2 d/get-n os/14/get-n]]
    """,
    # the same, for bodies an image holds only in part or for objects it
    # does not fit: a literal text in the body, self, a function made
    # inside the body, objects of two word tables in turn, change handlers
    "functions made again from bodies their image may not hold": """
        p1: make object! [n: 0]
        p2: make object! [k: 0 n: 0]
        mk: func [p v] [make p [n: v get-n: func [] [n] tag: func [] [rejoin ["n=" n]] me: func [] [self/n] inner: func [/local g] [g: func [] [n + 1] g]]]
        os: copy [] repeat i MANY(30) [append os mk either odd? i [p1] [p2] i]
        show [r: copy [] foreach o os [repend r [o/get-n o/tag o/me o/inner]] r]
        show [r: copy [] repeat i 4 [o: pick os i repend r [o/get-n o/tag o/me o/inner]] r]
        show [t: os/3/tag append t "!" reduce [os/3/tag os/5/tag]]
        watched: func [v] [make object! [log: copy [] n: v on-change*: func [w old new] [append log w] bump: func [] [n: n + 1] seen: func [] [log]]]
        ws: copy [] repeat i 6 [append ws watched i]
        show [r: copy [] foreach w ws [w/bump append r w/n] reduce [r ws/2/seen]]
        show [w: ws/4 w/bump w/bump reduce [w/n length? w/seen]]
    """,
    "a break in a loop's own body ends its rounds": """
        ; every loop kind, the break in the first round, a middle one and never
        b: [3 1 4 1 5 9 2 6]
        kinds: [
            [loop 8 [n: n + 1 if n = stop [break] n]]
            [repeat i 8 [n: n + i if i = stop [break] n]]
            [foreach x b [n: n + x if x = stop [break] n]]
            [while [n < 20] [n: n + 1 if n = stop [break] n]]
            [until [n: n + 1 if n = stop [break] n > 20]]
            [forever [n: n + 1 if n = stop [break] if n > 30 [break]]]
        ]
        foreach k kinds [
            foreach s [1 5 100] [stop: s show compose/deep [n: 0 set/any 'r (k) reduce [type? get/any 'r n]]]
        ]
        ; what the round did before its break stands: sets, block changes
        show [o: copy [] n: 0 loop 9 [append o n n: n + 2 take/last o append o n * 10 if n > 6 [break] n: n + 100] reduce [o n]]
        show [w: [5 6 7 8] i: 0 forever [i: i + 1 w/:i: i * 3 if i = 3 [break]] reduce [w i]]
        show [c: copy [1 2 3 4] k: 0 while [k < 9] [k: k + 1 reverse/part c 2 either k = 3 [break] [insert c k]] reduce [c k]]
        ; the break inside either, case, switch, any and all
        show [n: 0 loop 9 [n: n + 1 either n < 4 [n: n * 1] [break]] n]
        show [n: 0 loop 9 [n: n + 1 case [n = 2 [n: n + 10] n > 12 [break]]] n]
        show [n: 0 loop 9 [n: n + 1 switch n [3 [break] 1 [n: n + 1]]] n]
        show [n: 0 loop 9 [n: n + 1 if any [n > 4 n = 0] [break] n] n]
        ; the break of an inner loop ends it alone, the outer one's the outer loop
        show [s: 0 repeat i 5 [repeat j 5 [if j > i [break] s: s + j] if s > 12 [break]] s]
        ; a field of an object set before the break (marked by the evaluator)
        show [ob: make object! [v: 0] loop 9 [ob/v: ob/v + 1 if ob/v = 4 [break]] ob/v]
        show [ob: make object! [v: 0 f: func [] [loop 9 [v: v + 2 if v > 5 [break]] v]] ob/f]
        ; a float in the round that breaks, and an error after a break's round
        show [n: 0 loop 9 [n: n + 1 if n = 3 [n: n + 0.5 break]] n]
        show [n: 0 loop 3 [n: n + 1 if n = 2 [break]] n / 0]
        ; break's word rebound between runs
        f: func [] [n: 0 loop 9 [n: n + 1 if n = 3 [break]] n]
        show [f]
        show [with-value 'break does [n: n + 100] [f]]
        show [f]
    """,
    "a function an argument holds, called in a loop's rounds": """
        map-with: func [f series /local out] [out: make block! 8 foreach x series [append out f x] out]
        keep-if: func [p series /local out] [out: make block! 8 foreach x series [if p x [append out x]] out]
        fold: func [f acc series] [foreach x series [acc: f acc x] acc]
        nums: [3 8 -2 7 10 0 5]
        k: 2
        ; each call with another function: anonymous, named, natives, actions
        show [map-with func [x] [x * k] nums]
        show [k: 3 map-with func [x] [x * k] nums]
        show [map-with :negate nums]
        show [keep-if :even? nums]
        show [keep-if :odd? nums]
        show [keep-if func [x] [x > 4] nums]
        show [fold :max 0 nums]
        show [fold :min 0 nums]
        show [fold :add 0 nums]
        show [fold func [a x] [either odd? x [a + 1] [a]] 0 nums]
        show [fold func [a x] [a * 1.5 + x] 0 nums]
        ; a value the function does not take, an error inside it
        show [keep-if :even? [2 4 "six" 8]]
        show [keep-if :even? [2 4 6.0 8]]
        show [map-with func [x] [10 / x] nums]
        show [fold :max 0 [1 2 x 3]]
        show [map-with :first [[1] [2 3] "ab" 4]]
        ; the argument set inside the loop, and a loop's value not a function
        g: func [f series /local out] [out: copy [] foreach x series [append out f x f: :negate] out]
        show [g func [x] [x * 10] nums]
        h: func [f series /local out] [out: copy [] foreach x series [append out f f: x] out]
        show [h 1 nums]
        ; recursion: the same loop with another function inside it
        deep: func [f n series /local out] [
            out: copy [] foreach x series [append out f x if n > 0 [append out deep :negate n - 1 [1 2]]] out
        ]
        show [deep func [x] [x + 100] 2 [1 2]]
        ; a function rebound from the outside between calls
        show [r: copy [] foreach p reduce [:even? :odd? func [x] [x < 5] :even?] [append/only r keep-if :p nums] r]
    """,
    "a loop's word set by the loop of a function it calls": """
        ; the called function walks a word that is not its own (here global)
        hits: func [b c /local d] [d: 0 foreach wq b [if wq = c [d: d + 1]] d]
        cnt: func [n /local s] [s: 0 repeat j n [s: s + j] s]
        b: [1 2 3 2 1]
        show [s: 0 repeat i 6 [s: s + (hits b i) + wq] reduce [s wq]]
        show [s: 0 repeat i 6 [s: s + (cnt i) + j] reduce [s j]]
        ; the same word as the loop's own counter, and set by the loop itself
        show [s: 0 repeat j 4 [s: s + j + cnt 3] reduce [s j]]
        show [s: 0 loop 4 [wq: 100 s: s + wq + hits b 2 s: s + wq] reduce [s wq]]
        ; an object's field walked by its method, called from a loop
        ob: make object! [k: 0 t: 0 f: func [n] [repeat k n [t: t + k] t]]
        show [r: copy [] loop 3 [append r ob/f 3 append r ob/k] r]
        ; a break in the called function's loop, a value of another type met
        fb: func [b] [foreach wq b [if wq > 2 [break]] wq]
        show [r: copy [] loop 3 [append r fb [1 2 3 4]] reduce [r wq]]
        show [r: copy [] foreach x [[1 2] [3 x] [5.5 6]] [append r hits x 3] reduce [r wq]]
        show [s: 0 repeat i 3 [s: s + hits b i if i = 2 [wq: "text"]] reduce [s wq]]
    """,
    "series copied in a loop's rounds": """
        ; each type copy takes here, from its head, at its tail, empty
        srcs: reduce [[1 [2] "x"] next [1 2 3] tail [1 2] [] "abc" "žluť" next "ýx" #{0102FF} ""]
        show [r: copy [] foreach x srcs [c: copy x append/only r c] r]
        ; the copy is new: changed apart from its source, in the same round
        show [b: [1 2 3] r: copy [] repeat i 3 [c: copy b append c i reverse/part c 2 append/only r c] reduce [r b]]
        show [t: "ab" r: copy [] repeat i 3 [c: copy t append c "!" append r c] reduce [r t]]
        ; values copy takes that the rounds leave to it, values it refuses
        show [r: copy [] foreach x reduce [quote (1 2) 'a/b make object! [a: 1]] [append/only r copy :x] r]
        show [n: 0 foreach x [[1] 5 [2]] [n: n + length? copy x] n]
        show [n: 0 loop 3 [n: n + length? copy none] n]
        ; copy rebound while the loop runs, and between runs
        copy-was: :copy
        f: func [b /local r] [r: make block! 3 loop 3 [append/only r copy b] r]
        show [f [1 2]]
        show [with-value 'copy func [x] [reduce [x x]] [f [1 2]]]
        show [f [1 2]]
        show [n: 0 loop 4 [b: copy [1] n: n + 1 if n = 2 [set 'copy func [x] [[9]]]] reduce [b n]]
        show [set 'copy :copy-was f [3]]
    """,
    "copies past the collector's budget in a loop's rounds": """
        ; rounds that copy many blocks and strings: collections between them
        big: make block! 1000 repeat i 1000 [append big i]
        show [s: 0 repeat i MANY(3000) [c: copy big s: s + (pick c i % 1000 + 1) + length? c] s]
        show [s: 0 t: "" loop MANY(20000) [t: copy "some text of a size" s: s + length? t] reduce [s t]]
        show [keep: copy [] repeat i 2000 [c: copy big c/1: i if i % 500 = 0 [append/only keep c]] r: 0 foreach c keep [r: r + c/1 + last c] r]
        recycle
        show [s: 0 repeat i MANY(3000) [c: copy big s: s + (pick c i % 1000 + 1) + length? c] s]
    """,
    "objects made from a prototype in prepared calls": """
        vec: make object! [
            x: y: z: 0.0
            plus: func [v] [v3 x + v/x y + v/y z + v/z]
            times: func [k] [v3 x * k y * k z * k]
            dot: func [v] [(x * v/x) + (y * v/y) + (z * v/z)]
            unit: func [] [times 1.0 / square-root dot self]
            me: func [] [self]
        ]
        v3: func [a b c] [make vec [x: a y: b z: c]]
        sum: func [n /local acc] [acc: v3 0.0 0.0 0.0 repeat i n [acc: acc/plus v3 i 1.0 i * 0.5] acc]
        show [s: sum 10 reduce [s/x s/y s/z]]
        show [v: v3 3.0 4.0 0.0 u: v/unit reduce [u/x u/y u/z]]
        show [o: v3 1.0 2.0 3.0 same? o o/me]
        ; the prototype's fields and methods changed, then the word rebound
        show [vec/z: 7.5 s: sum 3 reduce [s/x s/z]]
        show [vec/plus: func [v] [v3 x - v/x 0.0 z] s: sum 4 reduce [s/x s/y s/z]]
        show [vec: make object! [x: y: z: 1 plus: func [v] [v3 x + v/x y z]] s: sum 4 reduce [s/x s/y]]
        show [vec: 5 sum 2]
        ; values of other types, errors in the spec, a spec changed between calls
        vec: make object! [x: y: z: 0 plus: func [v] [v3 x + v/x y z]]
        w3: func [a b c] [make vec [x: a / b y: c z: b]]
        show [s: 0 repeat i 5 [o: w3 i 2 "t" s: s + o/x] s]
        show [w3 1 0 2]
        show [w3 none 1 2]
        show [b: third body-of :w3 o: w3 1.0 2.0 3.0 b/5: 2.5 q: w3 1.0 2.0 3.0 reduce [o/y q/y]]
        show [change b [y:] o: w3 1.0 2.0 3.0 reduce [o/x o/y]]
        ; a word of the spec naming a field, self, or a call in the spec
        f1: func [a] [make vec [x: a y: x]]
        f2: func [a] [make vec [x: a y: self]]
        f3: func [a] [make vec [x: a y: abs a z: negate a]]
        show [repeat i 4 [a: f1 i b2: f2 i c: f3 0 - i r: reduce [a/y same? b2/y b2 c/y c/z]] r]
        ; a method of the new object called, then its prototype's changed
        pt: make object! [v: 1 get-v: func [] [v] twice: func [] [get-v * 2]]
        mk: func [a] [make pt [v: a]]
        use-it: func [a /local o] [o: mk a o/twice]
        show [r: 0 repeat i 5 [r: r + use-it i] r]
        show [pt/get-v: func [] [v + 100] r: 0 repeat i 5 [r: r + use-it i] r]
    """,
    "objects made in prepared calls past the collector's budget": """
        node: make object! [l: r: none n: 1]
        tree: func [d /local a b] [
            if d = 0 [return make node [l: none r: none]]
            a: tree d - 1
            b: tree d - 1
            make node [l: a r: b n: a/n + b/n + 1]
        ]
        count: func [t] [either none? t [0] [1 + (count t/l) + count t/r]]
        show [t: tree 12 reduce [t/n count t]]
        show [s: 0 repeat i 300 [t: tree 5 s: s + t/n] s]
        recycle
        show [keep: copy [] repeat i MANY(2000) [append keep tree 2] s: 0 foreach t keep [s: s + t/n] s]
        ; a drop after objects were made: the evaluator's result the same
        p: make object! [x: 0]
        mk: func [a] [make p [x: a]]
        g: func [a /local o q] [o: mk a q: mk a + 1 o/x + q/x + (a / 2)]
        show [r: copy [] repeat i 6 [append r g i] r]
        show [g 1.5]
    """,
    "a loop's body with inner forever loops, returns inside them": """
        ; an inner forever ended by its break, the outer loop's rounds go on
        show [n: 0 r: copy [] loop 4 [forever [n: n + 1 if n % 3 = 0 [break]] append r n] r]
        show [n: 0 loop 3 [forever [n: n + 1 if n > 100 [n: n + 0.5 break] if n % 4 = 0 [break]]] n]
        ; a return inside inner loops of a loop's body, in a function
        f: func [lim /local n] [n: 0 loop 9 [forever [n: n + 1 if n > lim [return n * 10] if even? n [break]]] n]
        show [reduce [f 3 f 7 f 100]]
        g: func [b /local s] [s: 0 forever [foreach x b [if x < 0 [return s] s: s + x] b: next b]]
        show [reduce [g [1 2 -1 3] g [5 -5]]]
        ; an error inside an inner forever, after the round changed a block in place
        h: func [c] [loop 3 [reverse/part c 2 forever [if c/1 > 2 [c/1 + "x"] break]] c]
        show [h [1 2 3]]
        show [c: [3 1 2] loop 3 [d: copy c reverse/part c 2 append d 1.5 + "x"] c]
    """,
    "methods called on objects a call's locals get as it runs": """
        vec: make object! [
            x: y: 0.0
            plus: func [v] [v2 x + v/x y + v/y]
            scale: func [k] [v2 x * k y * k]
            len2: func [] [(x * x) + (y * y)]
        ]
        v2: func [a b] [make vec [x: a y: b]]
        far: func [a b /local d] [d: a/plus b/scale -1.0 d/len2]
        walk: func [n /local p step] [
            p: v2 0.0 0.0
            repeat i n [step: v2 i 0.5 p: p/plus step/scale 0.5]
            reduce [p/x p/y p/len2]
        ]
        ; set in a branch some runs do not take, and the innermost run of a
        ; recursion ends first
        halve: func [p n /local q] [
            if n > 0 [q: p/scale 0.5 return halve q n - 1]
            p/len2
        ]
        run: func [] [s: 0.0 repeat i 12 [s: s + (far v2 i 1.0 v2 1.0 i) + halve v2 i 2.0 i % 3] s]
        show [run]
        show [r: copy [] repeat i 6 [append/only r walk i] r]
        ; the prototype's method replaced, of another argument count, or a field
        show [vec/len2: func [] [x + y] run]
        show [vec/len2: func [k] [x * k] run]
        show [vec/len2: 2.5 run]
        show [vec: make vec [len2: func [] [x - y] z: 1.0] run]
        ; one object's method replaced, an object made with a field more
        show [o: v2 1.0 2.0 o/plus: func [v] [v2 100.0 100.0] far o v2 1.0 1.0]
        show [o: make v2 3.0 4.0 [w: 5.0 len2: func [] [x + w]] reduce [far o v2 1.0 1.0 far v2 1.0 1.0 o]]
        ; the maker rebound: objects of another prototype, then no objects
        show [v2: func [a b] [make object! [x: a y: b plus: func [v] [self] scale: func [k] [self] len2: func [] [x]]] run]
        show [v2: func [a b] [reduce [a b]] run]
        show [v2: func [a b] [none] far 1 2]
    """,
    "one method node calling the methods of many objects of one prototype": """
        pt: make object! [
            x: y: 0.0
            add: func [p] [p2 x + p/x y + p/y]
            cross: func [p] [(x * p/y) - (y * p/x)]
            who: func [] [x]
            shift: func [d] [x: x + d]
        ]
        p2: func [a b] [make pt [x: a y: b]]
        area: func [poly /local s prev] [s: 0.0 prev: last poly foreach p poly [s: s + prev/cross p prev: p] s / 2.0]
        ids: func [poly /local r] [r: copy [] foreach p poly [append r p/who] r]
        sum: func [poly /local c] [c: p2 0.0 0.0 foreach p poly [c: c/add p] reduce [c/x c/y]]
        poly: reduce [p2 0.0 0.0 p2 4.0 0.0 p2 4.0 3.0 p2 0.0 3.0]
        show [reduce [area poly ids poly sum poly]]
        ; one object's method replaced by another function, or by a sibling's
        ; (its object stays the sibling), or given a body of its own
        show [poly/2/who: func [] [1000.0] ids poly]
        show [poly/3/who: get in poly/4 'who ids poly]
        show [poly/3/cross: get in poly/1 'cross area poly]
        show [append body-of get in poly/4 'who [+ 0.5] ids poly]
        ; an object with a field more, a field of another type, a change handler
        show [poly/1: make poly/1 [z: 9.0] reduce [area poly ids poly]]
        show [poly/1/x: 2 reduce [area poly sum poly]]
        show [poly/1/x: none area poly]
        log: copy []
        show [poly/2: make poly/2 [on-change*: func [w old new] [append log w]] reduce [ids poly area poly log]]
        show [h: make pt [x: 5.0 on-change*: func [w old new] [append log new]] q: reduce [p2 1.0 1.0 h p2 2.0 2.0 h] foreach p q [p/shift 0.5] reduce [ids q log]]
        ; the prototype's method replaced, the maker rebound, methods of
        ; another argument count
        poly: reduce [p2 1.0 1.0 p2 2.0 5.0 p2 3.0 1.0]
        show [pt/who: func [] [x * 10.0] q: reduce [p2 1.0 2.0 p2 3.0 4.0] reduce [ids poly ids q]]
        show [pt/who: func [k] [k] q: reduce [p2 1.0 2.0] ids q]
        ; a word the methods call rebound between runs, and inside one
        twice: func [poly /local r c] [r: copy [] foreach p poly [c: p/add p append r c/x] r]
        show [twice poly]
        p2-was: :p2
        show [p2: func [a b] [make object! [x: a * 100.0]] twice poly]
        show [p2: :p2-was twice poly]
        show [q: reduce [p2 1.0 1.0 p2 2.0 2.0 p2 3.0 3.0] set 'p2 func [a b] [if a > 3.5 [set 'p2 func [a b] [a * b]] make pt [x: a + 0.25]] twice q]
        show [p2: func [a b] [make object! [x: b y: a add: func [p] [self] cross: func [p] [x] who: func [] [y]]] q: reduce [p2 1.0 2.0 p2 3.0 4.0] reduce [area q ids q]]
        show [q: reduce [1 2] ids q]
        ; many objects, past collections, one node for all of them
        p2: func [a b] [make pt [x: a y: b]]
        pt/who: func [] [x + y]
        show [t: 0.0 repeat i MANY(3000) [q: reduce [p2 i 1.0 p2 1.0 i] t: t + (area q) + first ids q] t]
        ; one node meeting the methods of two prototypes in turn, many times
        qt: make pt [who: func [] [y * 3.0]]
        q2: func [a b] [make qt [x: a y: b]]
        show [t: 0.0 repeat i MANY(300) [q: reduce [p2 i 2.0 q2 3.0 i p2 1.0 i] t: t + first ids q t: t + second ids q] t]
        show [q: reduce [p2 1.0 2.0 q2 3.0 4.0] pt/who: func [] [x - 1.0] reduce [ids q ids reduce [p2 5.0 6.0]]]
    """,
    "operators on two plain reads: words of the object, fields, locals": """
        box: make object! [
            a: 1.5 b: 2
            ww: func [] [reduce [a + b a - b a * b a / b a < b a = b a <> b a >= b]]
            wf: func [o] [reduce [a + o/a a * o/b b - o/a a < o/b]]
            wl: func [k] [reduce [a * k b + k a > k b = k]]
            fw: func [o] [reduce [o/a - a o/b * b o/a <= a]]
            fl: func [o k] [reduce [o/a + k o/b * k o/a < k]]
            lw: func [k] [reduce [k - a k * b k < a]]
            lf: func [k o] [reduce [k - o/a k / o/b k = o/b]]
            all-of: func [o k] [reduce [ww wf o wl k fw o fl o k lw k lf k o]]
            cmp: func [o k] [reduce [a < b a = o/a o/b > a k <= a a < k o/a = k o/b <> k k > o/b]]
        ]
        mk: func [x y] [make box [a: x b: y]]
        run: func [x y k /local o p] [o: mk x y p: mk y x reduce [o/all-of p k p/all-of o k]]
        show [run 1.5 2 3]
        show [run 2 3.5 0.5]
        show [run 7 7 7]
        ; texts compared, a value no operator takes, division by zero
        show [run "ab" "ac" "ab"]
        show [o: mk "ab" "aC" reduce [o/cmp mk "AB" "b" "ab" o/cmp o "ac"]]
        show [o/cmp o 1]
        show [run 1 2 "x"]
        show [run none 1 2]
        show [run 1.0 0 2.0]
        show [r: copy [] repeat i 40 [append r run i * 0.5 i k: i // 3] length? r]
        ; a field unset, a field the object has not, an object of another shape
        show [o: mk 1 2 unset in o 'b o/ww]
        show [o: mk 1 2 o/wf make object! [b: 3]]
        show [o: mk 1 2 o/fl make object! [q: 1 a: 4 b: 0.5] 2]
        show [o: mk 1 2 o/lf 3 reduce [1 2]]
        ; an operator redefined between calls
        plus-was: :+
        show [set '+ func [x y] [reduce [x y]] run 1 2 3]
        set '+ :plus-was
        show [run 1 2 3]
    """,
    "methods called through words of other contexts, reduce in calls that set words": """
        ball: make object! [r: 1.0 hit: func [d] [either d < r [r - d] [none]]]
        scene: reduce [make ball [r: 1.5] make ball [r: 2.5] make ball [r: 4.0]]
        nearest: func [d /local best best-t t] [
            best: none best-t: 1000.0
            foreach s scene [
                t: s/hit d
                if all [t t < best-t] [best: s best-t: t]
            ]
            either best [reduce [best/r best-t]] [none]
        ]
        show [r: copy [] repeat i 10 [append/only r nearest i * 0.5] reduce [r s/r]]
        show [scene/2/hit: func [d] [0.25] r: copy [] repeat i 6 [append/only r nearest i * 0.5] r]
        show [scene/3/hit: func [d e] [d] nearest 1.0]
        show [append scene 7 nearest 1.0]
        cam: make object! [k: 2.0 f: func [x] [x * k] g: func [x] [f x + k]]
        use-cam: func [x] [(cam/f x) + cam/g x]
        show [r: 0.0 repeat i 8 [r: r + use-cam i] r]
        show [cam/k: 3 r: 0.0 repeat i 8 [r: r + use-cam i] r]
        show [cam: make cam [j: 1.0 f: func [x] [x + j]] r: 0.0 repeat i 8 [r: r + use-cam i] r]
        show [cam: make object! [f: func [x y] [x + y] g: func [x] [x]] use-cam 1]
        show [cam: 5 use-cam 1]
        ; a word set, then a block made, in calls enough to pass collections
        total: 0
        acc: func [x] [total: total + x reduce [total x]]
        show [n: 0 repeat i MANY(30000) [b: acc i n: n + second b] reduce [n total b]]
        show [total: 1.5 acc 2]
        show [total: "t" acc 2]
    """,
    "locals that get objects in branches, callees no run has called yet": """
        ; a method reading fields of a local set in a branch the first runs do
        ; not take, whose other branch calls functions not called so far
        pkt: make object! [n: 0 data: none]
        mk: func [i] [make pkt [n: i data: reduce [i i * 2]]]
        tally: 0
        bump: func [k] [tally: tally + k k]
        forward: func [q k] [q/n: q/n + bump k q]
        box: make object! [
            inbox: none
            take-one: func [p /local w m] [
                if p [append inbox p]
                unless empty? inbox [
                    w: first inbox
                    m: w/n + 1
                    if m > 12 [remove inbox return forward w 10]
                    w/n: m
                    if m > 9 [return reduce [m w/data]]
                ]
                none
            ]
        ]
        b1: make box [inbox: copy []]
        b2: make box [inbox: copy []]
        drive: func [k /local r] [
            r: copy []
            repeat i k [
                append/only r b1/take-one either i % 4 = 1 [mk i] [none]
                append/only r b2/take-one either i % 7 = 1 [mk i * 10] [none]
            ]
            reduce [r tally]
        ]
        show [drive 40]
        show [r: none loop 30 [r: drive 10] reduce [r tally]]
        ; the method replaced on one object; a field read as a field holding a function
        show [b1/take-one: func [p] [p] drive 6]
        show [append b2/inbox make pkt [n: func [] [5] data: 1] drive 4]
        show [clear b2/inbox append b2/inbox make pkt [n: 3.5] drive 4]
        ; the callees rebound, then no function at all
        show [bump: func [k] [tally: tally - k] drive 20]
        show [forward: func [q k] [reduce [k]] drive 20]
        show [forward: 'gone drive 20]
        ; the method changes its own object: the inbox replaced as it runs
        box2: make box [inbox: copy [] take-one: func [p /local w] [
            if p [append inbox p]
            unless empty? inbox [w: first inbox if w/n > 3 [inbox: copy [] return forward w 1] w/n: w/n + 1]
            inbox
        ]]
        forward: func [q k] [q/n: q/n + bump k q]
        show [r: copy [] repeat i 30 [append/only r box2/take-one either odd? i [mk i] [none]] length? r]
        ; the first runs end by a return of a new block, before the other
        ; branch's callee was ever called
        later: func [q k] [q/n: k q]
        mid: func [x /local o] [
            o: either x > 0 [mk x] [none]
            if x < 40 [return reduce [x o/data]]
            later o x
        ]
        show [r: copy [] repeat i 60 [append/only r mid i] reduce [r/39 r/41/n r/60/data]]
    """,
    "text functions in a loop's rounds": """
        ; one, two and four bytes a character; a text, a char, binary and blocks
        ws: ["al-pha-beta" "café-CRÈME-x" "данные-и-тест" "a😀-b😀-Ω" "" "-"]
        show [r: copy [] foreach s ws [t: replace/all copy s "-" "_" u: uppercase copy t v: lowercase copy t append r reduce [t u v reverse copy u]] r]
        show [r: copy [] repeat i 6 [s: pick ws i append r rejoin [s "/" i "/" 2.5 "/" #"ü" "/" (length? s)]] r]
        show [r: copy [] foreach s ws [append r reduce [find s "-" find s #"-" find/case s "a" find/case s "A" find s "É" find/case s "É"]] r]
        show [r: copy [] foreach b [#{010203} [1 [2] "x"] #{}] [append/only r reverse copy b] r]
        ; replace's forms: the first only, /case, chars, a longer or wider value, none found
        show [r: copy [] foreach s ws [append r reduce [replace copy s "-" "+" replace/case copy s "a" "Ä" replace/all/case copy s #"a" "AAA" replace/all copy s "A" "ж" replace/all copy s "zz" "y"]] r]
        ; cases the C++ side leaves to the evaluator: a pattern that is no text,
        ; the value in the series' own buffer, a block, values that are no text
        show [r: copy [] foreach s ws [t: copy s append r replace/all t "-" t append r replace/all copy s 1 2] r]
        show [r: copy [] foreach s reduce [[1 "-" 2] "a-b"] [append/only r replace/all copy s "-" "+"] r]
        show [r: copy [] repeat i 3 [append/only r rejoin [i "x" none] append/only r rejoin [[1] "x" i] append r rejoin ["x" none 'w]] r]
        show [f: func [] ["f"] r: copy [] repeat i 3 [append r rejoin ["x" i f]] r]
        ; rejoin's expressions made in the rounds: calls setting a global, branches,
        ; an error after a store, a rejoin inside, a first value that is no text
        seed2: 5 rl: func [n] [seed2: seed2 * 171 % 30269 seed2 % n]
        show [r: copy [] repeat i 4 [append r rejoin ["o" i ": " pick ws 1 + rl 6 " x" 1 + rl 20 either even? i [" r"] [""]]] reduce [r seed2]]
        show [r: copy [] repeat i 3 [append r rejoin ["a" rl 5 either i = 2 [1 / 0] ["b"]]] reduce [r seed2]]
        show [r: copy [] repeat i 3 [append/only r rejoin [rejoin ["a" i] "-" i * 2] append/only r rejoin [i + 1 "x" rl 3]] reduce [r seed2]]
        ; errors with their where and near, after a round changed its copies
        show [loop 3 [t: replace/all copy "a-b" "-" "_" u: uppercase copy t 1 + u]]
        show [r: copy [] foreach x ["ab" 5 "cd"] [append r uppercase copy x] r]
        show [r: copy [] foreach x ["ab" none] [append r find x "b"] r]
        show [r: copy [] foreach x ["ab" [1 2]] [append r reverse copy x find x "b"] r]
        ; the words rebound while the loop runs, and between runs
        uppercase-was: :uppercase
        show [n: 0 r: copy [] loop 4 [n: n + 1 append r uppercase copy "ab" if n = 2 [set 'uppercase :lowercase]] r]
        set 'uppercase :uppercase-was
        replace-was: :replace
        show [n: 0 r: copy [] loop 4 [n: n + 1 append r replace/all copy "a-b-c" "-" "+" if n = 2 [set 'replace func [s p v /all] [reduce [s p v all]]]] r]
        show [with-value 'replace func [s p v /all] [s] [r: copy [] loop 2 [append r replace/all copy "a-b" "-" "+"] r]]
        set 'replace :replace-was
        show [r: copy [] loop 2 [append r replace/all copy "a-b" "-" "+"] r]
        show [with-value 'rejoin func [b] [length? b] [r: copy [] repeat i 2 [append r rejoin ["a" i]] r]]
        ; the texts a loop reads changed under it
        show [ws2: copy ["x-y" "z-w"] r: copy [] repeat i 4 [s: pick ws2 i % 2 + 1 append r replace/all copy s "-" "=" if i = 2 [change ws2/1 "Q"]] r]
        ; many rounds: collections between them
        show [n: 0 repeat i MANY(20000) [j: rejoin [uppercase copy pick ws i % 6 + 1 "/" i] n: n + length? j] n]
        ; rounds of an inner loop, each round making many texts past the budget
        show [n: 0 loop 3 [repeat k MANY(20000) [t: rejoin [uppercase copy "ab-c" k] n: n + length? t]] reduce [n t]]
    """,
    "objects made, items poked and words found in a loop's rounds": """
        seed: 7
        rand: func [n] [seed: seed * 171 % 30269 seed % n]
        cu: make object! [id: 0 at: 0 service: 0 kind: 'deposit teller: none]
        ; a spec of calls that set a global, a pick of a literal block, plain values
        show [q: copy [] n: 0 loop 6 [if 3 > rand 5 [n: n + 1 append q make cu [id: n at: n * 2 service: 1 + rand 5 kind: pick [deposit withdraw loan] 1 + rand 3]]] reduce [seed length? q mold q]]
        ; a function the spec calls changes the prototype: the new object copies it first
        cnt: make object! [n: 0 m: 0 log: [] b: [1 [2]] get-n: func [] [n]]
        bump: func [] [cnt/m: cnt/m + 1 append cnt/log cnt/m cnt/m]
        show [r: copy [] repeat i 3 [append r make cnt [n: bump]] reduce [mold r mold cnt]]
        show [r: copy [] repeat i 3 [append r make cnt [n: i * 10]] reduce [r/2/get-n same? r/1/b r/2/b same? r/1/b/2 cnt/b/2 r/3/log]]
        ; a value naming a field or self, a paren setting a word, a nested object
        show [r: copy [] repeat i 3 [append r make cu [id: i at: id + 1]] mold r]
        show [r: copy [] repeat i 2 [append r make cu [id: i teller: self]] reduce [r/2/teller/id same? r/1 r/1/teller]]
        show [k: 0 r: copy [] repeat i 3 [append r make cu [id: (k: k + i) teller: make cu [id: k * 2]]] reduce [k mold r]]
        ; errors and a break inside a spec, after rounds that made objects
        show [r: copy [] repeat i 5 [append r make cu [id: i service: 10 / (3 - i)]] mold r]
        show [r: copy [] repeat i 5 [append r make cu [id: i service: rand 5 + none]] mold r]
        show [r: copy [] repeat i 5 [if i = 3 [append r make cu [id: break]] append r i] mold r]
        ; the prototype's word set to an object of another shape while the loop runs
        show [p: cu r: copy [] repeat i 4 [append r make p [id: i] if i = 2 [p: make object! [id: 0 x: 1]]] mold r]
        ; many rounds: collections between them
        show [q: copy [] repeat i 8000 [append q make cu [id: i service: rand 5] if 40 < length? q [remove q]] reduce [seed length? q q/1/id q/40/service]]
        ; a make alone in the rounds (each make binds the spec's set-words to its object), then its spec changed
        show [i: 0 while [i < 3000] [c: make cu [id: i service: i * 2] i: i + 1] reduce [i mold c]]
        show [i: 0 r: copy [] body: [append r make cu [id: i] i: i + 1 if i = 500 [poke fifth body 1 to set-word! 'at]] while [i < 1000] body reduce [r/499/id r/499/at r/501/id r/501/at]]
        show [i: 0 body: [c: make cu [id: i] i: i + 1 if i = 500 [poke fourth body 2 2.5]] while [i < 1000] body reduce [i mold c]]
        ; poke: positions, an index outside the block, of another type, a value that is a block
        show [b: [0 0 0] repeat i 3 [poke b i i * 1.5] b]
        show [b: next [0 0 0] r: copy [] repeat i 2 [append r poke b i reduce [i]] reduce [mold head b mold r]]
        show [b: [0 0] repeat i 3 [poke b i i] b]
        show [b: [0 0] repeat i 3 [poke b 1.0 * i i] b]
        show [b: [0 0] repeat i 3 [poke b (0 - i) i] head b]
        show [s: copy "ab" repeat i 2 [poke s i #"z"] s]
        show [t: [0 0] n: 0 loop 4 [n: n + 1 poke t n % 2 + 1 n * 10] t]
        ; find of a word of any kind, of an integer, at and past the tail, /case, a hash!
        by: [deposit 0 withdraw: 0 'loan 0 Deposit 1]
        show [r: copy [] foreach w [deposit withdraw loan other] [k: find by w append/only r k if k [k/2: k/2 + 1]] reduce [mold r mold by]]
        show [r: copy [] foreach v [1 2 3] [append/only r find [3 2.0 1] v] mold r]
        show [r: copy [] foreach v [1 2 3] [append/only r find [3 x 1 none] v] mold r]
        show [r: copy [] foreach w [a b] [append/only r find tail [a b] w append/only r find next [a b] w] mold r]
        show [r: copy [] foreach w ['deposit 'Deposit] [append/only r find/case by w] mold r]
        show [h: make hash! [a 1 b 2] r: copy [] foreach w [b a c] [append/only r find h w] mold r]
        show [r: copy [] foreach v ["x" none [a]] [append/only r find [a "x" none [a] a] v] mold r]
    """,
    # each object made from a prototype gets its methods' functions made at
    # once; a prototype of more methods than one run takes gets them singly
    "methods of objects made from prototypes, a run of them at once": """
        vec: make object! [
            x: y: z: 0.0
            plus: func [v] [v3 x + v/x y + v/y z + v/z]
            times: func [k /local r] [r: v3 x * k y * k z * k r]
            dot: func [v] [(x * v/x) + (y * v/y) + (z * v/z)]
            set-x: func [a] [x: a]
            tag: does [x]
        ]
        v3: func [a b c] [make vec [x: a y: b z: c]]
        sum-dots: func [n /local s a b] [
            s: 0.0
            repeat i n [a: v3 i 1.0 2.0 b: a/plus a/times 0.5 s: s + b/dot a]
            s
        ]
        show [sum-dots 40]
        show [a: v3 1.0 2.0 3.0 b: v3 4.0 5.0 6.0 reduce [same? :a/dot :b/dot a/tag b/tag (a/set-x 7.5) a/x b/x]]
        show [recycle a: v3 1.0 2.0 3.0 recycle b: a/plus a recycle reduce [b/x b/tag a/dot b]]
        show [vec/dot: func [v] [x - v/x] c: v3 1.0 0.0 0.0 reduce [sum-dots 10 c/dot v3 3.0 0.0 0.0]]
        show [vec: make vec [w: 2.0 tag: does [w + x]] c: v3 1.0 0.0 0.0 reduce [sum-dots 10 c/tag]]
        spec: copy [n: 0]
        repeat i 70 [append spec compose/deep [(to set-word! rejoin ["m" i]) func [] [n + (i)]]]
        big: make object! spec
        make-big: func [k] [make big [n: k]]
        show [r: copy [] repeat k 3 [o: make-big k * 100 append r reduce [o/m1 o/m64 o/m65 o/m70]] r]
        show [o: make big [n: 5] p: make big [n: 6] reduce [o/m70 p/m70 same? :o/m2 :p/m2]]
    """,
    # two strings under a comparison: conditions, set-words and switch
    # without the general call, against the traced run that makes it
    "strings compared in conditions, set-words and switch": """
        ts: ["abc" "ABC" "abd" "ab" "" "abcd" "b"]
        so: make object! [k: "abc" n: 3]
        show [r: copy [] foreach a ts [foreach b ts [append r reduce [a = b a <> b a == b a < b a <= b a > b a >= b]]] r]
        show [r: copy [] foreach a ts [x: a = "ABC" y: a < "abd" z: (a > so/k) append r reduce [x y z]] r]
        show [r: copy [] foreach a ts [if a = "abc" [append r 1] either a < so/k [append r 2] [append r 3] unless so/k <> a [append r 4]] r]
        show [s: next "xabc" r: copy [] foreach a ts [if s = a [append r a] if a == s [append r 'same]] r]
        show [i: 0 s: "" while [s <> "aaaa"] [append s "a" i: i + 1] reduce [i s]]
        show [r: copy [] foreach a ts [append r switch a ["ab" [1] "ABC" [2] "b" [3] abc [4]]] r]
        show [r: copy [] foreach a ["x" 'x #"x" "X" <x> %x] [append r switch/default a ["x" ['text]] ['other]] r]
        show [switch "b" []]
        show [switch "" ["" [1]]]
        ; an operand of another type: the general way raises or answers
        show [a: "abc" b: 1 a < b]
        show [a: "abc" b: 1 a = b]
        show [if so/k < so/n [1]]
        show [r: copy [] foreach v ["abc" 3 "abc" 3.0] [so/k: v append r either so/k = "abc" ['eq] ['ne]] r]
        ; a path before the operator: its field changing type, its object replaced
        show [r: copy [] foreach v ["abc" 3 none "ABC" 2.5 "b"] [so/k: v x: so/k = "abc" y: so/k <> so/k append r reduce [x y]] r]
        show [r: copy [] foreach v ["a" "c" 7] [so/k: v x: so/k < "b" append r x] r]
        show [so2: so r: copy [] repeat i 4 [x: so2/k = "abc" append r x if i = 2 [so2: make object! [k: "ABC"]]] r]
        show [pb: ["abc" "x"] r: copy [] repeat i 3 [x: pb/1 == "abc" append r x if i = 1 [pb/1: "ABC"]] r]
        ; the operator redefined, the word rebound
        eq-was: get '=
        show [set '= make op! func [a b] [length? a] r: copy [] foreach a ts [x: a = "abc" append r x] r]
        show [r: copy [] foreach a ts [if a = "abc" [append r a]] r]
        show [r: copy [] foreach a ts [append r either a = "abc" [1] [2]] r]
        set '= :eq-was
        show [r: copy [] foreach a ts [x: a = "abc" append r x] r]
        lt-was: get '<
        show [set '< make op! func [a b] ['called] r: copy [] foreach a ts [append r (a < "b")] r]
        show [i: 0 s: "" while [s < "aaa"] [append s "a" i: i + 1 if i = 2 [set '< make op! func [a b] [false]]] reduce [i s]]
        set '< :lt-was
        show [r: copy [] foreach a ts [append r (a < "b")] r]
    """,
    # library functions that run compiled (empty?, rejoin, replace, split)
    # while the words their bodies call are rebound: the bodies' rules hold
    "library functions whose callees are rebound": """
        b: [1 2] t: "a-b"
        show [reduce [empty? b empty? [] rejoin ["a" 1] replace copy t "-" "+" split t #"-"]]
        length-was: :length? reduce-was: :reduce find-was: :find parse-was: :parse
        show [length?: func [s] [0] r: reduce [empty? b empty? none] length?: :length-was r]
        show [reduce: func [b] [["z"]] r: rejoin ["a" 1] s: copy "" repeat i 3 [append s rejoin ["q" i]] reduce: :reduce-was reduce [r s]]
        show [find: func [a b] [none] r: replace copy t "-" "+" find: :find-was r]
        show [parse: func [a b] [[]] r: split t #"-" parse: :parse-was r]
        show [s: copy "" repeat i 4 [if i = 3 [set 'reduce func [b] [["w"]]] append s rejoin ["q" i]] set 'reduce :reduce-was s]
        show [reduce [empty? b rejoin ["a" 1] replace copy t "-" "+" split t #"-"]]
    """,
    # even? and its kin, alone and as branch conditions, on integers and on
    # values the fast way does not take; the natives rebound while in use
    "number tests in calls and branch conditions": """
        vs: reduce [0 1 -1 2 7 -8 2147483647 -2147483648 1.5 -2.0 0.0 none "a" $3 10:00 #"a"]
        t1: func [n] [reduce [even? n odd? n zero? n positive? n negative? n]]
        t2: func [n] [reduce [either even? n [n] ['odd] if odd? n ['o] unless zero? n ['nz] either negative? n [1] [2] if positive? n [3]]]
        chain: func [n /local s] [s: 0 while [n <> 1] [n: either even? n [n / 2] [3 * n + 1] s: s + 1] s]
        show [r: copy [] foreach v vs [append/only r try [t1 v]] r]
        show [r: copy [] foreach v vs [append/only r try [t2 v]] r]
        show [r: copy [] foreach v vs [append r try [either even? v [1] [0]]] r]
        show [r: copy [] repeat i 30 [append r chain i] r]
        show [s: 0 repeat i 100 [if odd? i [s: s + i] unless even? i [s: s + 1]] s]
        ; the natives rebound: to a function, to a plain value, to another native
        even-was: :even? odd-was: :odd?
        show [set 'even? func [n] [n > 3] reduce [t1 2 t1 5 t2 4]]
        show [set 'even? :odd-was reduce [t1 2 t2 3]]
        show [set 'even? 7 t1 2]
        show [set 'even? :even-was r: copy [] repeat i 6 [if i = 3 [set 'odd? :zero?] append r t2 i] r]
        set 'odd? :odd-was
        show [r: copy [] repeat i 6 [append r either odd? i [i] [0] if i = 4 [odd?: func [n] [n = 5]]] r]
        set 'odd? :odd-was
        show [t2 3]
        ; the value a test sees changing type as the loop runs
        show [r: copy [] x: 2 repeat i 6 [append r either even? x ['e] ['o] x: either i = 3 [x * 0.5] [x + 1]] r]
        ; deep recursion on a test
        deep: func [n] [either zero? n [0] [1 + deep n - 1]]
        show [deep 500]
        show [deep 100000]
        ; out of the callee
        ex: func [n] [if even? n [return n * 10] if odd? n [throw n] n]
        show [reduce [ex 4 catch [ex 3] try [ex 2.5]]]
    """,
    # a function's argument object, as its caller's frame gave it, changed:
    # the field a method, a value, a method of another argument count, one
    # that raises
    "methods of objects a callee is given": """
        pa: make object! [n: 1 go: func [k] [n + k]]
        pb: make object! [n: 2 go: 10]
        pc: make object! [n: 3 go: func [] [n * 100]]
        pd: make object! [n: 4 go: func [k] [k / 0]]
        inner: func [o k] [o/go k]
        outer: func [o k /local r] [r: 0 repeat i 3 [r: r + inner o k] r]
        show [outer pa 5]
        show [reduce [outer pa 5 outer pb 5 outer pc 5 outer pa 6]]
        show [try [outer pd 1]]
        show [x: 0 foreach o reduce [pa pa pa pb pa pc pa pd] [x: x + any [attempt [outer o 1] 0]] x]
        made: func [k] [reduce [inner make pa [n: k] k inner make pb [n: k] k inner make pc [] k]]
        show [r: copy [] repeat i 40 [r: made i] r]
        pa/go: func [] [n - 1]
        show [reduce [made 3 attempt [outer pd 2]]]
    """,
    # the word of a loop in a call, set by the round itself, read by blocks
    # made in the rounds, and the round dropping part way
    "a loop's own word in a call": """
        f: func [b /local r] [r: copy [] foreach x b [append r x if x = 2 [x: 10] append r x] r]
        show [f [1 2 3]]
        g: func [b /local s] [s: 0 foreach x b [s: s + x] s]
        show [reduce [g [1 2 3] g [1 2.5 4]]]
        show [try [g [1 2 "x"]]]
        h: func [n /local s] [s: 0 repeat i n [s: s + i if i = 3 [i: 100]] s]
        show [h 5]
        k: func [b /local r] [r: copy [] foreach x b [append/only r reduce ['x x]] r]
        show [blk: k [1 2 3] reduce [blk/1 get blk/3/1 get blk/1/1]]
        m: func [b /local r] [r: 0 repeat i 3 [foreach x b [r: r + (x * i)]] r]
        show [reduce [m [1 2] m [1.5 2]]]
    """,
    # one call site meeting the methods of many objects, each method a copy
    # of one body made with its object: a copy written, a field changing
    # type, a method replaced by another function or by a value
    "methods of many objects, each a copy of one body": """
        mk: func [i] [make object! [n: i run: func [k] [n * k]]]
        objs: copy [] repeat i 30 [append objs mk i]
        callall: func [k /local s] [s: 0 foreach o objs [s: s + o/run k] s]
        show [reduce [callall 2 callall 2 callall 3]]
        show [append body-of get in objs/5 'run [+ 1000] callall 2]
        show [callall 2]
        show [objs/7/n: 1.5 callall 2]
        show [objs/9/run: func [k] [k] callall 2]
        show [objs/11/run: 5 callall 2]
        show [set in objs/12 'n "x" try [callall 2]]
    """,
    # methods of objects made inside a run, met first there: with a body of
    # their own, from the prototype, calling each other, empty
    "methods first met in the run that made their object": """
        proto: make object! [v: 0 get-v: func [] [v] twice: func [] [get-v * 2]]
        mk: func [i /local o] [o: make proto [v: i] o/twice]
        show [s: 0 repeat i MANY(300) [s: s + mk i] s]
        mk2: func [i /local o] [o: make proto [v: i tw: func [] [v + twice]] o/tw + o/twice]
        show [s: 0 repeat i MANY(300) [s: s + mk2 i] s]
        empty-m: make object! [e: func [] []]
        show [s: 0 repeat i 50 [o: make empty-m [] o/e s: s + 1] s]
        mk3: func [i /local o] [o: make proto [v: i get-v: func [] [either odd? v [v] ["odd"]]] o/twice]
        show [r: copy [] repeat i 4 [append r attempt [mk3 i]] r]
        mk4: func [i /local o] [o: make proto [v: reduce [i i * 2]] o/get-v]
        show [r: copy [] repeat i MANY(300) [r: mk4 i] r]
    """,
    # makes from a prototype with methods whose values, bodies and spec change
    # between makes, one with change handlers, the spec's words read after
    "makes from a prototype with methods, changed between makes": """
        pv: make object! [a: b: 0 kind: 'k sum: func [] [a + b] tag: func [] [a]]
        mv: func [x y] [make pv [a: x b: y]]
        run: func [n /local s o] [s: 0 repeat i n [o: mv i 2 s: s + o/sum + o/tag] s]
        show [run 30]
        show [append body-of :pv/tag [* 10] reduce [run 30 pv/tag]]
        show [pv/sum: func [] [a - b] run 30]
        show [pv/kind: [q] o: mv 1 2 append o/kind 'r reduce [pv/kind o/kind run 3]]
        show [pv/sum: 5 o: mv 1 2 reduce [attempt [run 3] o/sum]]
        show [pv/sum: func [] [a * b] b: third body-of :mv b/4: 'a o: mv 7 8 reduce [run 3 o/a o/b]]
        sp: [a: 1 b: 2]
        ms: func [] [make pv sp]
        show [o1: ms o2: ms reduce [same? context? first sp o2 get first sp]]
        log: copy []
        ph: make object! [
            n: 0 f: func [k] [n: n + k]
            on-change*: func [w old new] [append log reduce [w new]]
        ]
        mh: func [i /local o] [o: make ph [n: i] o/f 1 o/n]
        show [r: 0 repeat i 4 [r: r + mh i] reduce [r log]]
    """,
    # a loop's method calls on objects global words hold (the word read as a
    # var of the loop's): the word given another object, a number or
    # nothing, the method replaced or set to a value, a method that sets
    # the word or the object's fields, a method of another argument count
    "methods of objects global words hold, called in loop rounds": """
        acc: make object! [t: 0.0 n: 0 add: func [v] [t: t + v n: n + 1 t] get: func [] [t]]
        two: make acc [add: func [v] [t: t - v n: n + 2 t]]
        show [s: 0.0 repeat i MANY(3000) [s: s + acc/add i] reduce [s acc/t acc/n]]
        show [s: 0.0 a2: acc repeat i 20 [if i = 10 [acc: two] s: s + acc/add 1.5] acc: a2 reduce [s acc/n two/n]]
        show [s: 0 repeat i 12 [if i = 6 [acc/add: func [v] [acc/n: acc/n - v]] s: s + acc/add i] reduce [s acc/n]]
        show [r: copy [] repeat i 6 [if i = 4 [acc/add: 7] append r attempt [acc/add i]] r]
        show [r: copy [] repeat i 6 [if i = 3 [acc: none] append r attempt [acc/add i]] reduce [r acc]]
        acc: make two [t: 1 add: func [v] [acc: two t: t * v]]
        show [s: 0 repeat i 5 [s: s + acc/add 2] reduce [s acc/t two/t]]
        acc: make two [get: func [k] [t + k]]
        show [s: 0 repeat i 4 [s: s + acc/get i] s]
        show [s: 0 loop 3 [acc/t: acc/t + 1 s: s + acc/get 1] reduce [s acc/t]]
    """,
    # a loop whose rounds make objects in the functions and methods they
    # call, past several collections: the rounds pause for each one; the
    # objects kept, a method replaced and the prototype changed meanwhile
    "objects made by a loop's callees past collections": """
        pt: make object! [x: y: 0.0 plus: func [q] [p2 x + q/x y + q/y] len: func [] [x * x + (y * y)]]
        p2: func [a b] [make pt [x: a y: b]]
        o1: p2 1.0 2.0 o2: p2 0.5 0.25
        show [s: 0.0 repeat i MANY(30000) [v: o1/plus o2 s: s + v/len] reduce [s v/x]]
        show [kept: copy [] repeat i MANY(20000) [v: p2 i i + 1 if i // 1000 = 0 [append kept v]] reduce [length? kept kept/3/y v/y]]
        show [s: 0.0 repeat i MANY(20000) [v: o1/plus o2 if i = 5000 [pt/len: func [] [x]] s: s + v/len] s]
        show [s: 0.0 repeat i MANY(20000) [if i = 9000 [o1/plus: func [q] [p2 q/x o1/y]] v: o1/plus o2 s: s + v/x + v/y] s]
        show [t: 0 repeat i MANY(20000) [v: p2 i 0 if i = 7000 [p2: func [a b] [make pt [x: b y: a]]] t: t + v/x] t]
    """,
    # tests and natives a function's runs so far never reached (an `any`
    # that stops early, a branch not taken): the function prepared all the
    # same; then the test reached, redefined, and its word given a value
    "tests no run has reached yet, in functions and loops": """
        known?: func [o m] [foreach v o/ins [unless any [v/ok v/m = m none? v/by] [return false]] true]
        mk: func [a b c] [make object! [ok: a m: b by: c]] saved: :none?
        o: make object! [ins: reduce [mk true 1 none mk true 2 3]]
        show [n: 0 repeat i MANY(300) [if known? o i [n: n + 1]] n]
        show [o/ins/1/ok: false n: 0 repeat i 40 [if known? o i // 3 [n: n + 1]] n]
        show [o/ins/2/ok: false n: 0 repeat i 40 [if known? o 2 [n: n + 1]] n]
        none?: func [v] [v = 3]
        show [n: 0 repeat i 40 [if known? o i [n: n + 1]] n]
        none?: 5
        show [attempt [known? o 7]]
        none?: :saved
        show [s: 0 foreach v o/ins [s: s + either any [v/ok even? v/m] [1] [either zero? v/m [2] [3]]] s]
    """,
    # foreach over a block with several words: a last round short of items,
    # a break, the words of a function's, an object's and the global
    # context, one word twice, a set-word among them, the block and the
    # words changed while the loop runs
    "foreach with several words": """
        b: [1 2 3 4 5 6 7] s: 0
        show [s: 0 foreach [k v] b [s: s + k + either v [v] [100]] s]
        show [r: copy [] foreach [a b c] [1 2 3 4 5 6 7 8] [append r reduce [a b c]] r]
        f: func [blk /local t] [t: 0 foreach [x y] blk [if x = 5 [break] t: t + (x * y)] t]
        show [reduce [f [1 2 3 4 5 6 7 8] f [1 2 3 4] f [1.5 2 3 4.5]]]
        show [f [1 2 3]]
        g: func [blk /local t x] [t: 0 foreach [x x] blk [t: t + x] reduce [t x]]
        show [g [1 2 3 4 5 6]]
        o: make object! [n: 0 p: 0] show [foreach [p q] [1 2 3 4] [o/n: o/n + p] reduce [o/n o/p p q]]
        show [t: 0 foreach [a: b] [1 2 3 4] [t: t + b] reduce [t index? a]]
        show [big: copy [] repeat i MANY(3000) [append big i] t: 0 foreach [x y z] big [t: t + x - y + z] t]
        show [w: copy [1 2 3 4 5 6] t: 0 foreach [x y] w [t: t + x if x = 3 [append w [7 8]]] t]
        show [w: copy [1 2 3 4 5 6] t: 0 foreach [x y] w [t: t + y if x = 1 [remove w]] t]
        show [t: 0 foreach [x y] [1 "a" 2 "b"] [t: t + x + length? y] t]
        show [t: 0 foreach [x y] [1 2 3 4] [t: t + x y: 10 * y] reduce [t x y]]
    """,
    # ** and power, // mod and modulo in calls and loop rounds: integers
    # that overflow, negative exponents, floats, other values; the operator
    # words and the words the library's modulo relies on redefined
    "power and modulo operators": """
        pw: func [a b] [a ** b]
        md: func [a b] [reduce [a // b mod a b modulo a b power a b]]
        pairs: [2 3 2 -1 2.0 0.5 -8 3 0 0 10 10 2 31 2 30 -2 3 7 -3 -7 3 1.5 2 3 2.5 -7 0 5 0]
        show [r: copy [] foreach [a b] pairs [append r pw a b] r]
        show [r: copy [] foreach [a b] pairs [append/only r try [md a b]] r]
        show [s: 0 repeat i MANY(2000) [s: s + (i // 7) + (i ** 2 // 1000)] s]
        show [x: 0.0 repeat i 50 [x: x + (i * 0.5 ** 2) + (2 ** (i // 10))] x]
        show [r: copy [] foreach v [$5 50% #"a"] [append r try [v ** 2]] r]
        **: func [a b] [a * b]
        show [reduce [pw 3 4 pw 2.5 2]]
        **: make op! :power
        remainder: func [a b] [1]
        show [r: copy [] foreach [a b] [7 3 -7 3 9 4] [append/only r md a b] r]
    """,
    # << >> >>> and the shift routines in calls and loop rounds: counts
    # below zero and of 32 or more, the lowest integer, other values, the
    # operator words redefined
    "shift operators": """
        sh: func [a b] [reduce [a << b a >> b a >>> b shift-left a b shift-right a b shift-logical a b]]
        show [r: copy [] foreach [a b] [1 4 -16 2 -16 28 -1 40 1 32 8 -1 -2147483648 1 2147483647 31 5 0] [append/only r sh a b] r]
        show [h: 5381 repeat i MANY(2000) [h: (h << 5) + h xor i and 16777215] h]
        show [x: 0 repeat i 40 [x: x + (i >> 2) + (1 << (i % 31)) + (-1 >>> (i % 33))] x]
        show [try [sh 1.5 2]]
        show [try [sh 3 "a"]]
        >>: make op! :shift-left
        show [sh 3 2]
    """,
    # foreach over a text's chars, in a loop's own rounds and nested in a
    # loop or a call: wide chars, other text types, a break, the text
    # changed while the loop runs (grown, shrunk, made wider, appended to)
    "foreach over texts": """
        t: "hello world, this is a line" n: 0
        show [n: 0 loop MANY(300) [foreach ch t [if ch = #" " [n: n + 1]]] n]
        show [r: copy "" foreach ch "abc" [append r uppercase form ch] r]
        cnt: func [s c /local k] [k: 0 foreach ch s [if ch = c [k: k + 1]] k]
        show [reduce [cnt t #"l" cnt "wïde ünïcode" #"ï" cnt %a/b/c #"/" cnt http://x.y/z #"." cnt "" #"a"]]
        show [k: 0 foreach ch t [k: k + 1 if ch = #"w" [break]] k]
        show [w: copy "abcabc" k: 0 foreach ch w [k: k + 1 if ch = #"b" [replace/all w "c" "xyz"]] reduce [k w]]
        show [w: copy "abcabc" k: 0 foreach ch w [k: k + 1 if ch = #"a" [remove back tail w]] reduce [k w]]
        show [w: copy "abcd" r: copy [] foreach ch w [append r ch if ch = #"b" [uppercase w append w "é"]] reduce [r w]]
        show [w: copy "ab" k: 0 foreach ch w [k: k + 1 if k < 5 [append w "z"]] reduce [k w]]
        show [o: make object! [c: none] foreach ch "xyz" [o/c: ch] o/c]
    """,
    # next, back, head, tail, head?, tail?, index? and length? on texts and
    # bytes, in loop rounds and calls: wide chars, positions past a text
    # that shrank, the text changed while a loop walks it
    "positions in texts and bytes": """
        t: "hello world, this is a line" n: 0
        show [n: 0 loop MANY(300) [c: t while [not tail? c] [if c/1 = #" " [n: n + 1] c: next c]] n]
        walk: func [s /local k c] [k: 0 c: tail s while [not head? c] [c: back c k: k + index? c] k]
        show [reduce [walk "abc" walk "wïde" walk #{010203} walk ""]]
        show [c: tail "abc" reduce [index? next c index? back head c length? next "ab" tail? tail #{00}]]
        show [w: copy "abcdef" c: skip w 4 clear at w 3 reduce [tail? c index? c length? c index? next c index? back c]]
        show [w: copy "abc" k: 0 c: w while [not tail? c] [k: k + 1 if k = 2 [append w "de"] c: next c] k]
        show [w: copy "abcd" k: 0 c: w while [not tail? c] [k: k + 1 if k = 1 [remove back tail w] c: next c] k]
        show [w: copy "ab" k: 0 c: w while [not tail? c] [k: k + 1 if k = 1 [uppercase w append w "ü"] c: next c] reduce [k w]]
    """,
    # forall: the word walks its series, a finished loop puts it back at its
    # start and a break leaves it; the body moving the word, giving it
    # another series or value, changing the series, over texts and bytes
    "forall over blocks, texts and bytes": """
        b: [1 2 3 4 5 6 7 8 9 10] s: 0
        show [s: 0 loop MANY(200) [c: b forall c [s: s + c/1]] reduce [s index? c]]
        show [c: b forall c [if c/1 = 4 [break]] index? c]
        show [c: b forall c [if c/1 = 4 [c: tail c break]] index? c]
        show [c: b k: 0 forall c [k: k + 1 c: next c] reduce [k index? c]]
        show [c: b k: 0 r: forall c [k: k + c/1 c: skip c 3] reduce [k r index? c]]
        show [c: b try [forall c [if c/1 = 3 [c: [1 2 3]]]]]
        show [c: b try [forall c [if c/1 = 3 [c: 7]]]]
        show [w: copy [1 2 3] k: 0 c: w forall c [k: k + 1 if k < 4 [append w k]] reduce [k w]]
        show [w: copy [1 2 3 4 5] k: 0 c: w forall c [k: k + 1 if k = 1 [clear skip w 2]] reduce [k w]]
        t: "hello world" show [n: 0 c: t forall c [if c/1 = #"o" [n: n + 1]] reduce [n index? c]]
        show [n: 0 c: #{00010203} forall c [n: n + c/1] n]
        f: func [blk /local c t] [t: 0 c: blk forall c [t: t + (c/1 * index? c)] t]
        show [reduce [f b f [1.5 2.5] f []]]
        o: make object! [p: none] show [o/p: b forall o/p [s: o/p/1]]
    """,
    # library functions with loops inside (sum, average, extract, collect)
    # called from loops and calls: items of other types, errors raised
    # inside, an operator they use redefined
    "loops inside library functions": """
        nums: [] repeat i 100 [append nums i * 1.5]
        show [s: 0 loop MANY(200) [s: s + sum nums] s]
        show [reduce [sum [1 2 3] sum [1 2.5] sum [] sum [$1 $2.5] average [2 4 9] average []]]
        show [try [sum [1 "a" 3]]]
        show [try [sum [1 2 none]]]
        show [reduce [extract [1 2 3 4 5 6 7] 2 extract/index [1 2 3 4 5 6] 3 2 extract "abcdef" 2]]
        show [n: 0 loop MANY(100) [n: n + length? extract nums 3] n]
        show [collect [foreach x [1 2 3] [keep x * 2 keep/only reduce [x]]]]
        show [n: 0 loop MANY(100) [n: n + length? collect [foreach x nums [if x > 10 [keep x]]]] n]
        +: make op! :subtract
        show [sum [10 1 2]]
        +: make op! :add
        show [sum [10 1 2]]
    """,
    # maps read and set through word paths in loops and calls: keys they
    # lack, keys removed and added while the loop runs, a key spelled in
    # other case, a value that is a function, the map replaced by an object
    "maps through word paths": """
        m: make map! [a 1 b 2.5 c "s"]
        show [n: 0 repeat i MANY(300) [m/a: m/a + 1 n: n + m/a] reduce [n m/a]]
        show [x: 0 repeat i 5 [x: m/zz] x]
        show [repeat i 5 [m/new: i] m/new]
        show [n: 0 repeat i 6 [if i = 3 [remove/key m 'a] n: n + either m/a [m/a] [100]] n]
        show [n: 0 repeat i 6 [if i = 3 [m/a: 7] n: n + either m/a [m/a] [100]] n]
        show [n: 0 repeat i 4 [n: n + m/B] n]
        show [m/f: func [] [42] r: copy [] repeat i 3 [append r m/f] r]
        f: func [q /local t] [t: 0 repeat i 4 [q/b: q/b + 1 t: t + q/b] t]
        show [reduce [f m f make object! [b: 1] f make map! [b 0.5]]]
        show [try [f make map! []]]
        show [try [f [b 1]]]
    """,
    # type?, make block! and make string!, and = on none, logic!,
    # datatype! and texts in loops and calls: values of every kind met,
    # values of other types compared, make given other specs
    "type?, makes of series and equality of other values": """
        vals: reduce [1 2.5 "s" #"c" [b] none true false 'w make object! [a: 1] make map! [] block! %f 97]
        show [r: copy [] foreach v vals [append r type? :v] r]
        show [r: copy [] foreach v vals [append r reduce [type?/word :v word? type?/word :v datatype? type? :v]] r]
        show [r: copy [] foreach v vals [append r reduce [v = none none = v v = "s" v = block! v = true v <> false]] r]
        show [r: copy [] foreach v vals [append r v == "S"] r]
        show [r: copy [] foreach v vals [append r "S" = v] r]
        show [n: 0 repeat i MANY(300) [if block! = type? either odd? i [[]] [i] [n: n + 1]] n]
        show [r: copy [] repeat i 3 [b: make block! i append b i s: make string! 10 append s "ab" append/only r reduce [b s]] r]
        show [r: copy [] foreach spec [0 3 -1 2.5 [1 2]] [append/only r try [make block! spec]] r]
        show [r: copy [] foreach spec [0 3 -1 2.5] [append r try [length? make string! spec]] r]
        f: func [v] [either v = none [0] [either string! = type? v [length? v] [1]]]
        show [reduce [f none f "abc" f 5 f [1 2]]]
    """,
    # sine, cosine, tangent, the logarithms and exp on integers and floats,
    # in loops, calls and the evaluator's own fast way: degrees that give
    # exact zeros and infinities, arguments out of their domain, percents
    # programs that outlive collections: a function or loop prepared, its
    # first program dropped at a collection and made again, then kept by
    # the next ones, while its body, the words it reads, its callee, an
    # object's fields or the blocks it was made from change between them,
    # and blocks and objects it met are freed and their numbers reused
    "programs kept across collections": """
        cv: make object! [a: 1 b: 2.5 twice: func [] [a * 2]]
        k: 3
        sq: func [x] [x * x]
        kf: func [x] [x + k + (sq x) + cv/a + cv/twice + 0]
        warm: func [n /local s] [s: 0 loop n [s: s + kf 2] s]
        show [warm 10 recycle warm 10 recycle warm 10 recycle warm 10]
        show [recycle k: 2.5 warm 5]
        show [recycle k: "x" try [warm 5]]
        k: 3
        show [warm 5 recycle sq: func [x] [x + 100] warm 5]
        show [recycle sq: func [x] [x * x] change back tail body-of :kf 100 warm 5]
        show [recycle cv/a: 1.5 warm 5]
        show [recycle cv: make cv [a: 7 twice: func [] [a + 1000]] warm 5]
        show [recycle cv: make object! [a: 1 twice: func [] [0]] loop 50 [make object! [a: 1 twice: 0]] recycle warm 5]
        show [cv: none recycle loop 100 [copy [1 2 3]] try [warm 5]]
        lb: [t: t + i]
        lw: func [n] [t: 0 repeat i n lb t]
        show [r: copy [] loop 6 [append r lw 300 recycle] r]
        show [append lb [* 2] recycle lw 300]
        show [change lb [t:] recycle lw 300]
        show [clear lb append lb [t: t + 1.5] recycle lw 300]
        pm: make object! [v: 0.0 up: func [d] [v: v + d self]]
        mkp: func [x] [make pm [v: x]]
        chain: func [n /local p] [p: mkp 1.0 repeat i n [p: p/up 0.5] p/v]
        show [r: copy [] loop 5 [append r chain 200 recycle] r]
        show [pm: make object! [v: 0 up: func [d] [v: v - d self]] recycle chain 200]
        show [recycle mkp: func [x] [make object! [v: x up: func [d] [v: v * 2 self]]] chain 5]
        mkp: func [x] [make pm [v: x]]
        show [r: copy [] loop 4 [append r chain 100 recycle] pm/up: func [d] [v: v + (d * 3) self] recycle append r chain 100 r]
        show [old: mkp 2.0 recycle pm: make pm [w: 1 up: func [d] [v: v + w + d self]] recycle reduce [chain 50 old/up 1.0 old/v]]
    """,
    "functions of one number": """
        xs: [0 30 45 90 -90 180 270 1 0.5 2.5 -1 1e-20 100 1000000]
        show [r: copy [] foreach x xs [append r reduce [sine x cosine x tangent x]] r]
        show [r: copy [] foreach x xs [append r reduce [try [log-2 x] try [log-10 x] try [log-e x] exp x]] r]
        show [r: copy [] foreach x [50% 25%] [append r reduce [sine x exp x log-10 x]] r]
        show [s: 0.0 repeat i MANY(300) [s: s + (sine i) + (cosine i) + (exp 1.0 / i) + (log-e i)] s]
        show [try [sine "a"]]
        show [r: copy [] foreach [a b] [10 4 12 4 -7 2 7 -3 5 -1 -2147483648 2 1 3] [append r a / b] r]
        show [r: copy [] foreach [a b] [1 0 -2147483648 -1] [append r try [a / b]] r]
        show [s: 0.0 repeat i MANY(300) [s: s + (i / 7)] s]
    """,
    # while loops whose rounds read block items (their condition and body
    # as one code): items of other types or missing, the block changed
    # while they run, a body whose value is a call's (unset! included),
    # a condition that reads an item, the item read by a call
    "while rounds reading block items": """
        wb: [1 2 3 4] wj: 2 wm: [[1 2] [3 4]]
        nop: func [] [] item: func [k] [wb/:k]
        show [x: 0 i: 0 while [i < MANY(300)] [i: i + 1 x: x + wb/:wj] x]
        show [x: 0 i: 0 while [i < 5] [i: i + 1 x: x + wb/:i] reduce [x i]]
        show [x: 0 i: 0 while [i < 4] [i: i + 1 x: x + wb/:i if i = 2 [wb/3: 2.5]] x]
        show [wb: [1 2 3 4] x: 0 i: 0 while [i < 4] [i: i + 1 x: x + wb/:i wb/:i] x]
        show [x: 0 i: 0 while [i < 3] [i: i + 1 x: x + wb/:i nop] reduce [x i]]
        show [wu: reduce [1 () 3] x: 0 i: 0 while [i < 3] [i: i + 1 x: x + 1 wu/:i] reduce [x i]]
        show [x: 0 i: 0 while [i < 3] [i: i + 1 x: x + wu/:i] reduce [x i]]
        show [x: 0 i: 0 while [i < 3] [i: i + 1 x: x + nop] x]
        show [x: 0 i: 1 while [wb/:i < 4] [x: x + wb/:i i: i + 1] x]
        show [x: 0 i: 0 while [i < 3] [i: i + 1 x: x + item i] x]
        show [x: 0 i: 0 k: 1 while [i < MANY(300)] [i: i + 1 x: x + wm/:k/:k] x]
        show [x: 0 i: 0 while [i < 4] [i: i + 1 x: x + wb/:i if i = 2 [wb: "abcd"]] x]
    """,
    # get-words, append/only, skip and at in loops and calls: a get-word of
    # a function, of unset, of a block; a block appended as one value and
    # changed after; positions skipped past either end, from a position past
    # a tail that shrank, in texts and bytes, by values other than integers
    "get-words, append/only, skip and at": """
        out: copy []
        k: func [v] [append/only out :v :v]
        show [clear out n: 0 repeat i MANY(300) [n: n + k i] reduce [n length? out]]
        show [clear out r: k :print reduce [function? :r length? out]]
        show [clear out foreach v reduce [[1 2] "s" none] [k v] out]
        show [inner: copy [1] clear out repeat i 3 [append/only out inner] append inner 2 out]
        show [r: copy [] foreach x [a b] [append/only r reduce [x]] r]
        show [r: copy "ab" repeat i 2 [append/only r "cd"] r]
        show [b: [1 2 3 4 5 6 7 8] n: 0 c: b while [not tail? c] [n: n + c/1 c: skip c 3] n]
        show [c: b r: copy [] foreach d [2 -1 100 -100 0] [c: skip c d append r index? c] r]
        show [c: b r: copy [] foreach d [2 -1 100 -100 0 1] [c: at c d append r index? c] r]
        show [r: copy [] foreach s reduce ["wïde text" #{0102030405} next "abc"] [c: s n: 0 while [not tail? c] [n: n + 1 c: skip c 2] append r n] r]
        show [w: copy [1 2 3 4 5] c: skip w 4 clear at w 2 try [c: skip c 1 index? c]]
        show [c: b try [repeat i 3 [c: skip c 1.5] index? c]]
        show [c: b n: 0 while [not tail? c] [n: n + 1 if n = 2 [c: "abcdef"] c: next c] reduce [n index? c]]
        show [c: tail b r: copy [] repeat i 3 [c: back c append r reduce [index? c length? c head? c not tail? c]] r]
        show [w: copy [1 2 3] c: tail w clear w reduce [tail? c index? c length? c index? back c index? next c]]
    """,
    # items of blocks that globals hold, read by path in functions a loop
    # calls: the loop's own value of the global (it may set it), a paren
    # that sets it, indexes outside, other types, nested blocks
    "paths of global blocks read by the functions a loop calls": """
        tbl: [10 20 30 40] grid: [[1 2] [3 4]]
        get-at: func [i] [tbl/:i]
        get-two: func [] [tbl/2]
        get-paren: func [i] [tbl/(i + 1)]
        get-deep: func [i j] [grid/:i/:j]
        setter: func [i] [tbl/(tbl: [7 8 9] i)]
        show [s: 0 repeat i 4 [s: s + get-at i] s]
        show [s: 0 repeat i 3 [s: s + get-paren i] s]
        show [s: 0 repeat i MANY(200) [s: s + get-two] s]
        show [s: 0 repeat i 4 [tbl: reduce [i i * 2 i * 3 i * 4] s: s + (get-at i) + get-two] s]
        show [tbl: [10 20 30 40] s: 0 repeat i 3 [s: s + get-paren i tbl: next tbl] reduce [s tbl]]
        show [tbl: [1 2 3] s: 0 repeat i 3 [s: s + setter i] reduce [s tbl]]
        show [s: 0 repeat i MANY(30) [tbl: [1 2 3] s: s + setter 2] reduce [s tbl]]
        show [tbl: [10 20 30 40] s: copy [] repeat i 6 [append s get-at i] s]
        show [tbl: "abcd" s: copy [] repeat i 4 [append s get-at i] s]
        show [tbl: none try [repeat i 2 [get-at i]]]
        show [tbl: [10 20 30 40] s: 0 foreach x [1 2 3] [s: s + get-at x tbl/:x: tbl/:x * 2] reduce [s tbl]]
        show [s: 0 repeat i 2 [repeat j 2 [s: s + get-deep i j]] s]
        show [grid: [[1 2] [3 "x"]] s: copy [] repeat i 2 [repeat j 2 [append s get-deep i j]] s]
        show [grid: [[1 2] 3] try [s: 0 repeat i 2 [repeat j 2 [s: s + get-deep i j]] s]]
        show [tbl: [10 20 30 40] get-at: func [i] [i * 100] s: 0 repeat i 3 [s: s + get-at i] s]
    """,
    # blocks spliced by insert in a loop's rounds: the position after them,
    # a block into itself, empty blocks and blocks not at their head, parens
    # and paths, a round that drops after splicing (its items taken out again)
    "blocks spliced by insert in rounds": """
        show [b: copy [] repeat i 5 [insert b reduce [i i * 10]] b]
        show [b: copy [1 2] repeat i 3 [insert at b 2 [a b]] b]
        show [b: copy [] repeat i 3 [b: insert b [x y]] reduce [index? b head b]]
        show [b: copy [1 2 3] repeat i 2 [insert b b] b]
        show [b: copy [] e: copy [] repeat i 3 [insert b e insert tail b next [1 2 3]] b]
        show [b: copy [] repeat i 2 [insert b quote (p q) insert b 'r/s] b]
        show [b: copy [1 2] r: try [repeat i 3 [insert b [a b] if i = 2 [1 / 0]]] reduce [b r/id]]
        show [q: make block! 4 repeat i MANY(300) [insert at q 1 reduce [i 'x] if (length? q) > 6 [take q take q]] q]
        show [b: copy [1 2] repeat i 3 [insert next b reduce [i "t" [n]]] b]
    """,
    # calls in branches a loop's rounds have not taken yet: methods and
    # functions never called before, taken later, replaced before
    "calls in branches the rounds have not taken yet": """
        circle: make object! [r: 1.0 area: func [] [pi * r * r] scale: func [k] [r: r * k]]
        shapes: copy [] repeat i 20 [append shapes make circle [r: i * 1.0]]
        bump: func [x] [x * 2]
        show [t: 0.0 repeat p 3 [foreach s shapes [t: t + s/area if p = 3 [s/scale 1.5]]] reduce [t shapes/1/r shapes/20/r]]
        show [t: 0.0 repeat p MANY(30) [foreach s shapes [t: t + s/area if p % 10 = 0 [s/scale 1.01]]] reduce [t shapes/2/r]]
        show [n: 0 repeat i MANY(100) [n: n + either i = MANY(100) [bump i] [1]] n]
        show [n: 0 repeat i MANY(100) [if i > MANY(90) [n: n + bump i]] n]
        show [n: 0 repeat i MANY(100) [if i = MANY(50) [bump: func [x] [x * 3]] if i > MANY(60) [n: n + bump 1]] n]
        show [n: 0 repeat i MANY(100) [if i = MANY(100) [n: n + shapes/3/area] n: n + 1] n]
        show [fails: func [x] [x + "a"] n: 0 try [repeat i MANY(100) [n: n + 1 if i = MANY(100) [fails i]]] n]
    """,
    # a loop's field of the object a global holds, read as a var of its
    # own, while a method the loop calls gives the global another object
    # (directly or through a function it calls)
    "a global's object replaced by the methods a loop calls": """
        pq: make object! [a: 1]
        bump-pq: func [v] [pq: make pq [a: v] v]
        om: make object! [set-it: func [v] [pq: make pq [a: v]] set-deep: func [v] [bump-pq v * 2]]
        show [pq: make pq [a: 1] t: 0 repeat i MANY(300) [t: t + pq/a if i % 70 = 1 [om/set-deep i]] reduce [t pq/a]]
        show [pq: make pq [a: 1] t: 0 repeat i MANY(300) [t: t + pq/a if i % 70 = 1 [om/set-it i]] reduce [t pq/a]]
        show [pq: make pq [a: 1] t: 0 repeat i MANY(300) [if i % 70 = 1 [om/set-it i] t: t + pq/a] reduce [t pq/a]]
        show [pq: make pq [a: 1] t: 0 foreach v [1 2 3 4 5 6] [t: t + pq/a om/set-deep v] reduce [t pq/a]]
    """,
    # items and fields of what globals hold, set by path in functions a
    # loop calls: read back by the loop (its own copy of a field too), by
    # index from a local, a map's key, an object replaced meanwhile
    "items and fields of globals set by the functions a loop calls": """
        gb: [1 2 3 4] go: make object! [a: 1 b: 0.5] gm: make map! [k 1]
        set-item: func [i v] [gb/:i: v]
        set-two: func [v] [gb/2: v]
        set-a: func [v] [go/a: v]
        set-key: func [v] [gm/k: v]
        show [gb: [1 2 3 4] s: 0 repeat i MANY(200) [set-item i % 4 + 1 i s: s + gb/2] reduce [s gb]]
        show [gb: [1 2 3 4] s: 0 repeat i MANY(200) [set-two i s: s + gb/2] reduce [s gb]]
        show [s: 0 repeat i MANY(200) [set-a i s: s + go/a] reduce [s go/a]]
        show [s: 0 repeat i MANY(200) [go/a: 0 set-a i s: s + go/a + go/b] reduce [s go/a]]
        show [s: 0 repeat i MANY(200) [set-key i s: s + gm/k] reduce [s gm/k]]
        show [s: 0 repeat i 6 [if i = 3 [go: make go [a: 100]] set-a i s: s + go/a] reduce [s go/a]]
        show [gb: [1 2 3] try [repeat i 5 [set-item i i] gb]]
        show [gb: "abcd" try [repeat i 2 [set-two #"z"] gb]]
        show [go: none try [repeat i 2 [set-a i]]]
    """,
    # switch on texts and paths of maps in rounds: keys of other types and
    # cases, texts not at their head, wide chars, files; a map's integer
    # key by path, its entry changed or removed, the map replaced
    "texts switched and maps read by path in rounds": """
        ks: ["a" "B" "héllo" %f "" 5 w]
        pick-key: func [t] [switch t ["a" [1] "b" [2] "héllo" [3] %f [4] "" [5] w [6]]]
        show [r: copy [] foreach t ["a" "A" "b" "HÉLLO" "x" "" "f" next "xa"] [append r pick-key t] r]
        show [r: copy [] foreach t reduce [%f 'w 5 #"a" <a>] [append r pick-key t] r]
        show [n: 0 repeat i MANY(300) [n: n + either pick-key pick ["a" "b" "c"] i % 3 + 1 [1] [0]] n]
        show [m: make map! [1 10 2 20 3 30] n: 0 repeat i MANY(300) [n: n + m/2 + m/3] n]
        show [n: 0 repeat i 6 [n: n + any [m/2 0] if i = 3 [m/2: 5] if i = 5 [remove/key m 2]] n]
        show [r: copy [] repeat i 4 [append r m/3 if i = 2 [m: make map! [3 "x"]]] r]
        show [r: copy [] repeat i 4 [append r m/3 if i = 2 [m: [7 8 9]]] r]
    """,
    # attempt in rounds: the block's value while nothing is raised, none for
    # an error (in the first round or a later one), a return or break inside
    # (attempt's own frame), values of every kind, attempt redefined between
    # runs and inside the rounds, attempt/safer
    "attempt in rounds": """
        r-ret: func [x] [attempt [if x > 2 [return x * 10]] x]
        show [n: 0 repeat i MANY(300) [n: n + attempt [i * 2]] n]
        show [r: copy [] repeat i 6 [append r attempt [either i % 3 = 0 [1 / 0] [i]]] r]
        show [r: copy [] repeat i 4 [append/only r attempt [pick [[a] "s" 1.5 #(none)] i]] r]
        show [r: copy [] repeat i 5 [append r r-ret i] r]
        show [n: 0 repeat i 10 [n: n + 1 attempt [if i = 4 [break]]] n]
        show [r: copy [] repeat i 3 [append r type? attempt [make error! "e"]] r]
        show [r: copy [] repeat i 3 [append r type? attempt []] r]
        show [n: 0 repeat i MANY(100) [n: n + any [attempt [to integer! pick ["1" "x" "3"] i % 3 + 1] 0]] n]
        show [n: 0 repeat i MANY(100) [n: n + attempt/safer [i]] n]
        old-attempt: :attempt
        show [attempt: func [b] [99] n: 0 repeat i 5 [n: n + attempt [i]] attempt: :old-attempt n]
        show [n: 0 repeat i 6 [if i = 3 [attempt: func [b] [100]] n: n + attempt [i]] attempt: :old-attempt n]
        sum-att: func [/local n] [n: 0 repeat i MANY(100) [n: n + attempt [i]] n]
        show [reduce [sum-att sum-att]]
        show [attempt: func [b] [7] r: sum-att attempt: :old-attempt reduce [r sum-att]]
    """,
    # numbers from texts in rounds: signs, spaces, decimals, exponents,
    # commas, overflow, empty and bad texts, texts not at their head, wide
    # chars, files
    "numbers from texts in rounds": """
        ts: ["12" " 12 " "-5" "+7" "1.5" "1e3" "1,5" "" "abc" "2147483648" "-2147483648" "0012" "１２" "1e400" "$1"]
        show [r: copy [] foreach t ts [append r attempt [to integer! t]] r]
        show [r: copy [] foreach t ts [append r attempt [to float! t]] r]
        show [r: copy [] foreach t reduce [next "x12" skip "abc7" 3 %12 to-file "3"] [append r attempt [to integer! t]] r]
        show [n: 0 repeat i MANY(300) [n: n + to integer! pick ["1" "20" "300"] i % 3 + 1] n]
        show [x: 0.0 repeat i MANY(300) [x: x + to float! pick ["0.5" "1e1" "-2"] i % 3 + 1] x]
        show [n: 0 try [repeat i 10 [n: n + to integer! pick ["1" "2" "x"] i]] n]
    """,
    # min and max of an integer and a float: the value kept as it is, the
    # second of two equal ones for min and the first for max, other types
    # left to the natives; sign? of integers and floats
    "min, max and sign of mixed numbers in rounds": """
        ps: reduce [1 1.0 2.5 3 -0.0 0 7 7 1.5 1.5 0.1 -4]
        show [r: copy [] foreach [a b] ps [append r reduce [min a b max a b min b a max b a]] r]
        show [x: 0.0 repeat i MANY(300) [x: x + (min i 150.5) + max 0.5 i - 200] x]
        show [r: copy [] foreach v reduce [1 2.5 "a" none] [append r attempt [min v 2]] r]
        show [r: copy [] foreach v reduce [-0.0 0.0 -2.5 3 0 -2147483648 1e300 -1e-300 "a"] [append r attempt [sign? v]] r]
        show [n: 0 repeat i MANY(300) [n: n + sign? i - 150] n]
    """,
    # random in rounds and calls: the same draws as the evaluator's, a
    # round or call that drops after drawing puts the generator back, the
    # generator's words made anew past 624 draws (twice in one call), seeds,
    # other types
    "random in rounds and calls": """
        random/seed 7
        show [n: 0 repeat i MANY(1500) [n: n + random 6] n]
        show [x: 0.0 repeat i MANY(700) [x: x + random 1.0] x]
        roll: func [n /local s] [s: 0 repeat i n [s: s + random 6] s]
        show [reduce [roll 10 roll 700 roll 3 roll 1500 roll 2]]
        show [n: 0 repeat i MANY(30) [n: n + roll 100] n]
        plus-random: func [v /local a] [a: random 100 a + v]
        show [r: copy [] foreach v [1 2 3 4.5 5 "x" 7] [append r attempt [plus-random v]] r]
        show [r: copy [] foreach v [10 -10 0 2147483647 -2147483648 2.5 -2.5 0.0] [append r random v] r]
        show [r: copy [] repeat i 4 [if i = 3 [random/seed 11] append r random 1000] r]
        show [r: copy [] repeat i 3 [append r random "abc"] length? r]
        show [r: copy [] repeat i MANY(700) [append r random 1000 if i = 650 [append r 'marker]] reduce [length? r r/1 r/651 last r]]
    """,
    # switch/default in rounds and calls: words, integers and texts matched
    # as switch matches them, a key with no block after it, other values
    # taking the default, a default that returns or raises, switch redefined;
    # case/all: every branch whose condition holds, none when the last
    # condition tested is false, a return in a branch
    "switch/default and case/all in rounds and calls": """
        all-of: func [x /local t] [t: copy [] case/all [x > 0 [append t 1] x > 1 [append t 2] x > 5 [append t 5]] t]
        show [r: copy [] foreach v [-1 1 2 6] [append/only r all-of v] r]
        last-of: func [x] [case/all [x > 0 [1] x > 1 [2] x > 5 [5]]]
        show [r: copy [] foreach v [-1 1 2 6] [append r last-of v] r]
        first-ret: func [x] [case/all [x > 0 [return 10] true [20]] 30]
        show [reduce [first-ret 1 first-ret 0]]
        show [n: 0 repeat i MANY(300) [n: n + any [case/all [odd? i [1] i > 100 [2]] 0]] n]
        show [n: 0 try [repeat i 5 [n: n + case/all [true [1] 1 / (3 - i) [2]]]] n]
        pick-one: func [x] [switch/default x [a [1] b c [2] 3 [33] "s" ["text"] d] [x]]
        show [r: copy [] foreach v [a b c d e 3 4 "s" "S" "t" [a] 2.5] [append/only r pick-one v] r]
        ret: func [x /local t] [t: 0 switch/default x [1 [t: 10] 2 [return 20]] [t: 30] t]
        show [r: copy [] foreach v [1 2 3] [append r ret v] r]
        show [n: 0 repeat i MANY(300) [n: n + switch/default i // 4 [0 [1] 1 [2]] [i]] n]
        show [n: 0 try [repeat i 10 [n: n + switch/default i [1 [1] 2 [2]] [1 / (5 - i)]]] n]
        old-switch: :switch
        show [n: 0 repeat i 6 [if i = 4 [switch: func [v c /default d] [100]] n: n + switch/default i [1 [1]] [2]] switch: :old-switch n]
    """,
    # foreach over several words inside rounds and calls: locals, globals,
    # an object's fields and a loop's vars set in turn, none past the tail,
    # break and return, the block grown by the body; maps' entries (removed
    # ones skipped, the words set to none past the last); texts and bad word
    # blocks left to the native
    "foreach over several words in rounds and calls": """
        pairs: func [blk /local k v out] [out: copy [] foreach [k v] blk [append out reduce [v k]] out]
        show [pairs [a 1 b 2 c 3 d]]
        triples: func [blk] [t: 0 foreach [x y z] blk [t: t + x * y + either z [z] [100]] reduce [t x y z]]
        show [triples [1 2 3 4 5 6 7 8]]
        show [n: 0 repeat i MANY(300) [foreach [a b] [5 6 7 8] [n: n + (a * b) + i]] reduce [n a b]]
        show [n: 0 foreach [p q] [[1 2] [3 4]] [foreach [a b] p [n: n + a * b] n: n + q/1] n]
        upto: func [blk /local s a b] [s: 0 foreach [a b] blk [if a > 3 [break] s: s + a + b] s]
        show [upto [1 2 3 4 5 6]]
        find-pair: func [blk /local a b] [foreach [a b] blk [if a = 3 [return b]] 'none-found]
        show [reduce [find-pair [1 2 3 4] find-pair [5 6]]]
        o: make object! [p: q: 0 sum: func [blk] [foreach [p q] blk [] reduce [p q]]]
        show [o/sum [1 2 3]]
        show [add-up: func [blk /local a b] [foreach [a b] blk [a + b]] reduce [add-up [] add-up [1 2] attempt [add-up [1 "x"]]]]
        grow: func [blk /local a b] [foreach [a b] blk [append blk 9 if (length? blk) > 12 [break]] length? blk]
        show [grow [1 2 3 4]]
        show [r: copy [] repeat i 2 [foreach [a b] "abc" [append r reduce [a b]]] r]
        show [r: copy [] repeat i 2 [foreach [a b] make map! [x 1 y 2] [append r reduce [a b]]] r]
        mp: make map! [a 1 b 2 c 3 d 4] remove/key mp 'b remove/key mp 'd
        map-pairs: func [m /local k v out] [out: copy [] foreach [k v] m [append out reduce [v k]] reduce [out k v]]
        show [reduce [map-pairs mp map-pairs make map! [] map-pairs make map! [1 "one" "two" 2 3.5 [x]]]]
        show [last-v: func [m /local k v] [foreach [k v] m [v * 10]] reduce [last-v mp last-v make map! []]]
        show [upto-map: func [m /local k v] [foreach [k v] m [if v > 1 [break]] reduce [k v]] upto-map make map! [x 1 y 2 z 3]]
        show [n: 0 repeat i MANY(300) [foreach [k v] make map! reduce ['a i 'b i + 1] [n: n + v]] n]
        show [r: copy [] repeat i 2 [foreach [a b c] make map! [x 1] [append r a]] r]
        show [n: 0 try [repeat i 3 [foreach [k v] make map! [a 1 b "x"] [n: n + v]]] n]
        show [r: copy [] repeat i 2 [foreach [a] [1 2] [append r a]] r]
        show [r: copy [] try [repeat i 2 [foreach [a 1] [1 2] [append r a]]] r]
        show [r: copy [] try [repeat i 2 [foreach [] [1 2] [append r 0]]] r]
        show [n: 0 repeat i MANY(300) [foreach [a b] reduce [i i * 2] [n: n + a + b]] n]
    """,
    # to char! of integers in rounds and calls: the code point range's ends,
    # numbers past them raising as the action raises, floats left to it
    "chars from integers in rounds": """
        to-chr: func [n] [to char! n]
        show [r: copy [] foreach v [65 0 97 1114111 255 66.7] [append r to-chr v] r]
        show [r: copy [] foreach v [-1 1114112] [append r attempt [to-chr v]] r]
        show [s: copy "" repeat i MANY(260) [append s to char! 65 + (i // 26)] length? s]
        show [s: copy "" try [repeat i 5 [append s to char! 1114109 + i]] s]
    """,
    # loops inside library functions user code calls run prepared: sums of
    # integers, floats and mixed blocks, an error inside the library's loop,
    # extract's rounds, a library function called from a user loop's rounds,
    # a library function's word rebound by the user
    "library functions' loops": """
        show [reduce [sum [1 2 3] sum [1.5 2 3] sum [] average [2 4 9] sum [1 2.5 3]]]
        show [attempt [sum [1 "a" 2]]]
        show [n: 0 repeat i MANY(300) [n: n + sum reduce [i i * 2 3]] n]
        show [x: 0.0 repeat i MANY(300) [x: x + average reduce [i 0.5]] x]
        show [reduce [extract [1 2 3 4 5 6 7] 2 extract/index [a b c d e f] 3 2 extract "abcdef" 2]]
        big: copy [] repeat i MANY(2000) [append big i]
        show [reduce [sum big length? extract big 3]]
        old-sum: :sum
        show [n: 0 repeat i 6 [if i = 4 [sum: func [b] [100]] n: n + sum [1 2]] sum: :old-sum n]
    """,
    # sort in rounds and calls of blocks the run made: numbers (equal ones
    # of two types), texts with case folded, a position, a block made before
    # the run, other items, refinements, an error after the sort, sort
    # redefined
    "sort of blocks a run made": """
        sorted-copy: func [b] [sort copy b]
        show [reduce [sorted-copy [3 1 2] sorted-copy [2.5 1 -3 1.0] sorted-copy ["b" "A" "a" "C"] sorted-copy []]]
        show [reduce [sorted-copy [c a b] sorted-copy reduce [1 "a"] sorted-copy [[2] [1]]]]
        least: func [b /local r] [r: copy b sort r first r]
        show [n: 0 repeat i MANY(300) [n: n + least reduce [i 5 i // 7]] n]
        x: [5 4 3]
        in-place: func [b] [sort b]
        show [reduce [in-place x x]]
        built: func [n /local r] [r: copy [] repeat i n [append r n - i] sort r]
        show [built 6]
        show [p: func [b] [sort skip copy b 2] reduce [p [9 8 7 6 5] head p [9 8 7 6 5]]]
        then-fail: func [b] [s: sort copy b 1 / 0]
        show [reduce [attempt [then-fail [3 1]] s]]
        show [reduce [sort/reverse copy [1 3 2] sort/case copy ["b" "B" "a"]]]
        old-sort: :sort
        show [r: copy [] repeat i 4 [if i = 3 [sort: func [b] [reverse b]] append/only r sort copy [1 3 2]] sort: :old-sort r]
    """,
    # compose in rounds: words, blocks and new-lines kept as they are, a
    # paren's block spliced, its paren or path not, unset! and empty parens
    # left out, a paren that changes the template or raises, compose
    # redefined
    "compose in rounds": """
        b: [x y] t: [a (i) (b) [(i)] () (if i = 2 [none]) (next b) (quote (p q)) (first [c/d])
            z]
        show [r: copy [] repeat i 3 [append/only r compose [a (i) (b) [(i)] () (if i = 2 [none]) (next b) (quote (p q)) (first [c/d])
            z]] r]
        show [n: 0 repeat i MANY(300) [n: n + length? compose [a (i) (b) (either odd? i [[1 2 3]] [4])]] n]
        show [r: copy [] repeat i 3 [append/only r compose []] r]
        show [r: copy [] repeat i 3 [append/only r compose [(print-nothing: i) (append b i) ()]] reduce [r b]]
        show [b: [x y] r: copy [] try [repeat i 4 [append/only r compose [(i) (1 / (2 - i))]]] r]
        show [c: :compose compose: func [x] [x] r: copy [] repeat i 2 [append/only r compose [(i)]] compose: :c r]
        show [big: append/dup copy [] 'w 40 n: 0 repeat i MANY(50) [n: n + length? compose [(big) (big) (i)]] n]
    """,
    # round/to in rounds and calls: integer and float scales, values and
    # scales of either sign, a zero scale, one finer than the value's last
    # bit, results that overflow an integer and the lowest integer scale
    # (raised by the action), other types left to it, round redefined
    "round/to in rounds and calls": """
        vs: reduce [2.345 -2.345 2.5 -2.5 7 -7 15 0.0 1e300 -1e-300 2147483600.0 2147483647]
        ss: reduce [0.01 1 10 -0.5 0 0.0 1e-320 3 2147483647 -2147483648 1e20]
        to-scale: func [v s] [round/to v s]
        show [r: copy [] foreach v vs [foreach s ss [append r attempt [to-scale v s]]] r]
        show [r: copy [] foreach v vs [foreach s ss [append r attempt [round/to v s]]] r]
        show [r: copy [] foreach [v s] reduce [2.5 50% $1.25 0.1 1:30 0:15 3 none "a" 1] [append r attempt [to-scale v s]] r]
        show [x: 0.0 repeat i MANY(300) [x: x + round/to i / 7 0.01] x]
        show [n: 0 repeat i MANY(300) [n: n + round/to i * 13 10] n]
        show [n: 0 try [repeat i 5 [n: n + round/to 2147483640.0 + i 100]] n]
        old-round: :round
        show [r: copy [] repeat i 4 [if i = 3 [round: func [v /to s] [0]] append r round/to i * 1.5 1] round: :old-round r]
    """,
    # clear of blocks in rounds and calls: a block made before the run
    # cleared and filled again, then a drop (its items put back before the
    # evaluator runs the round again), clear at a position and past the
    # tail, a block the loop walks, a block of code, a block the run made
    "clear of blocks in rounds and calls": """
        b: [1 2 3 4]
        show [n: 0 repeat i MANY(300) [clear b append b i append b i * 2 n: n + length? b] reduce [n b]]
        b: [1 2 3 4]
        show [r: copy [] try [repeat i 4 [clear b append b i append/only r copy b if i = 3 [1 / 0]]] reduce [r b]]
        fill: func [x n] [clear x repeat i n [append x i] x]
        c: [a b c d e f]
        show [reduce [fill c 2 c fill c 0 fill next [p q r] 1]]
        show [d: [1 2 3 4 5] repeat i 2 [clear at d 4 - i] d]
        show [d: [1 2 3] repeat i 2 [clear skip d 5] d]
        show [w: [1 2 3 4] r: copy [] foreach v w [append r v if v = 2 [clear w]] reduce [r w]]
        code: [n: n + 1]
        show [n: 0 repeat i 4 [do code if i = 2 [clear code]] reduce [n code]]
        show [n: 0 k: [n: n + 10] run-k: func [] [do k clear k] repeat i 3 [run-k] n]
        show [n: 0 repeat i MANY(300) [m: copy [1 2 3] clear next m n: n + length? m] n]
    """,
    # insert/only and find of a datatype in a typeset in rounds and calls:
    # a block put in as one value at the head, the middle and the tail, a
    # drop after inserts (the items taken out again), typesets of the
    # library and made ones, other values given to a typeset's find
    "insert/only and typesets' find in rounds and calls": """
        b: [1 2]
        show [repeat i 3 [insert/only b reduce [i]] b]
        show [c: copy [x y] repeat i 3 [insert/only at c 2 i * 10] c]
        show [c: copy [] r: copy [] try [repeat i 4 [r: head insert/only tail c reduce [i i] if i = 3 [1 / 0]]] reduce [c r]]
        put-in: func [x v] [head insert/only tail x v]
        show [n: 0 repeat i MANY(300) [n: n + length? put-in copy [1] [2 3]] n]
        show [r: copy [] foreach v reduce [[] "a" 1 #(none) 'w] [append r find any-list! type? v] r]
        show [t: make typeset! [integer! float!] n: 0 repeat i MANY(300) [if find t type? i / 2 [n: n + 1]] n]
        show [r: copy [] foreach v reduce [integer! block! 3 "x"] [append r attempt [find any-list! v]] r]
    """,
    # catch and throw in rounds and calls: a throw from a branch, from loops
    # of every kind inside the catch, nested catches, a catch with no throw,
    # thrown values of other types, a throw from a function the block calls,
    # named ones, a return or break inside the catch, an error in the
    # throw's argument, catch and throw redefined
    "catch and throw in rounds and calls": """
        old-catch: :catch old-throw: :throw
        first-over: func [b n] [catch [foreach v b [if v > n [throw v]] none]]
        show [reduce [first-over [1 5 9] 4 first-over [1 2] 4 first-over [] 0]]
        show [n: 0 repeat i MANY(300) [n: n + catch [if odd? i [throw 1] 2]] n]
        count-to: func [k /local i] [i: 0 catch [while [true] [i: i + 1 if i = k [throw i * 10]]]]
        show [reduce [count-to 3 count-to 1]]
        nest: func [x] [catch [1 + (catch [if x [throw 10] 20]) + either x [throw 100] [1000]]]
        show [reduce [nest true nest false]]
        show [r: copy [] repeat i 3 [append/only r catch [throw reduce [i none "t"]]] r]
        show [r: copy [] foreach v [1 2 3] [append r catch [repeat j 5 [if j = v [throw j * v]] 0]] r]
        thrower: func [v] [throw v]
        show [n: 0 repeat i 4 [n: n + catch [thrower i 99]] n]
        show [r: copy [] repeat i 3 [append r catch/name [throw/name i 'a] 'a] r]
        ret: func [v] [catch [if v [return 5] 6] 7]
        show [reduce [ret true ret false]]
        show [r: copy [] foreach v [1 2 3 4] [catch [if v = 3 [break] append r v]] r]
        show [r: copy [] try [repeat i 3 [append r catch [throw 10 / (2 - i)]]] r]
        show [r: copy [] repeat i 4 [if i = 3 [catch: func [b] [0]] append r catch [throw i]] catch: :old-catch r]
        show [r: copy [] repeat i 4 [if i = 3 [throw: func [v] [v * 100]] append r catch [throw i]] throw: :old-throw r]
    """,
    # methods called with refinements in rounds and calls: arguments of a
    # refinement, several in either order, one given twice or unknown, an
    # argument of a type the method does not take, objects of one prototype
    # and of another whose method has another spec, the method replaced
    "methods called with refinements": """
        acct: make object! [
            n: 0
            bump: func [/by k [integer!] /twice] [n: n + ((either by [k] [1]) * either twice [2] [1])]
        ]
        a1: make acct [] a2: make acct [n: 100]
        run-a: func [o] [repeat i MANY(200) [o/bump/by i] o/n]
        show [reduce [run-a a1 run-a a2]]
        show [f: func [o] [o/bump/twice/by 3 o/bump/by/twice 4 o/bump/twice o/n] reduce [f a1 f a2]]
        show [n: 0 foreach o reduce [a1 a2 a1] [o/bump/by 5 n: n + o/n] n]
        show [attempt [a1/bump/by/by 1 2]]
        show [attempt [a1/bump/thrice]]
        show [g: func [o] [o/bump/by "x"] attempt [g a1]]
        other: make object! [n: 0 bump: func [/twice /by k] [n: n + either by [k * 1000] [7]]]
        show [r: copy [] foreach o reduce [a1 other a2 other] [o/bump/by 2 append r o/n] r]
        show [h: func [o] [repeat i 4 [if i = 3 [o/bump: func [/by k] [o/n: -1]] o/bump/by i] o/n] h make acct []]
        show [k: func [o] [o/bump/by 1 o/bump] r: copy [] repeat i MANY(100) [k a1] a1/n]
    """,
    # forall over a call's own word: sums, a break (the word left where it
    # stopped), the body moving the word along its series or to another
    # (raised), an empty series and one at its tail, a text, a value that
    # is no series, nested foralls, a return inside, forall redefined
    "forall in calls": """
        total: func [b /local x] [x: 0 forall b [x: x + first b] reduce [x b]]
        show [reduce [total [1 2 3] total next [1 2 3] total [] total tail [1 2]]]
        show [n: 0 repeat i MANY(200) [n: n + first total reduce [i 1]] n]
        upto: func [b] [forall b [if b/1 = 3 [break] b/1 * 10] b]
        last-of: func [b /local r] [r: forall b [b/1 * 10] reduce [r b]]
        show [reduce [upto [1 2 3 4] upto [5 6] last-of [1 2] last-of next [1 2]]]
        skipping: func [b /local r] [r: copy [] forall b [append r b/1 b: next b] reduce [r b]]
        show [skipping [1 2 3 4 5]]
        moving: func [b /local r] [r: forall b [b: [9 9]] r]
        show [attempt [moving [1 2]]]
        show [t: func [s /local r] [r: copy "" forall s [append r uppercase copy/part s 1] reduce [r s]] t "abc"]
        show [u: func [v] [forall v [v]] attempt [u 5]]
        pairs: func [a b /local r] [r: 0 forall a [forall b [r: r + (a/1 * b/1)]] r]
        show [pairs [1 2] [10 20 30]]
        found: func [b] [forall b [if b/1 > 2 [return index? b]] none]
        show [reduce [found [1 5 2] found [1 2]]]
        old-forall: :forall
        show [r: copy [] repeat i 4 [if i = 3 [forall: func ['w b] [0]] append r total [1 2]] forall: :old-forall r]
    """,
}


def main():
    zun = sys.argv[1]
    names = sys.argv[2:] or list(CASES)
    failures = 0
    no_pure, eager = NO_PURE, EAGER
    with side_by_side(3, "zun-invalidation-") as run_all:
        for name in names:
            program = PRELUDE % with_rounds(CASES[name])
            # a case ends in a fraction of a second, the sanitizer build with a
            # collection at each allocation takes a hundred times as long (the
            # longest traced runs minutes, more on a machine of two cores)
            plain, traced, unpure = run_all(zun, [
                (program + "do prog\n", eager), (program + "do/trace prog :noop\n", None),
                (program + "do prog\n", no_pure)], timeout=900)
            broken = "timeout" in (plain, traced, unpure) or any(
                mark in plain + traced + unpure for mark in ("Sanitizer", "runtime error:"))
            if plain != traced or plain != unpure or broken:
                failures += 1
                print("case %r differs\n--- program\n%s\n--- plain\n%s\n--- traced\n%s"
                      "\n--- without pure calls\n%s" % (name, CASES[name], plain, traced, unpure))
    if failures:
        sys.exit(1)
    print("%d cases agree" % len(names))


if __name__ == "__main__":
    main()
