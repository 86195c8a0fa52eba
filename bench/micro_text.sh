#!/bin/bash
# Instructions per call of text snippets (replace, rejoin, case, reverse,
# split, form, map counting, comparison): callgrind on `loop N [SNIPPET]`
# minus the same loop with an empty body, as bench/micro.sh does.
# usage: bench/micro_text.sh /path/to/zun   (needs valgrind; not part of the tests)
bin=$1; N=${N:-20000}
dir=$(mktemp -d)
prelude='s: "the-quick-brown-fox-jumps-ov" w: "héllo-wörld-ça-va-bien-merci" a: "abc" b: 12 c: "def" t: "the quick brown fox jumps over the lazy dog again and again" blk: ["a" 1 "b" 2.5 c] m: make map! [] k: "key" x1: "apple pie" x2: "apple tart"'
snips=(
 'replace copy s "-" "_"'
 'replace/all copy s "-" "_"'
 'replace/all copy w "-" "_"'
 'rejoin [a b c]'
 'uppercase copy s'
 'lowercase copy w'
 'reverse copy s'
 'split t " "'
 'form blk'
 'put m k 1 + any [select m k 0]'
 'x1 < x2'
)
count() {
  printf 'Zun []\n%s\nloop %s [%s]\n' "$prelude" "$N" "$1" > "$dir/s.zun"
  valgrind --tool=callgrind --callgrind-out-file="$dir/cg" "$bin" "$dir/s.zun" 2>&1 >/dev/null | sed -n 's/.*Collected : //p'
}
base=$(count '')
for s in "${snips[@]}"; do
  c=$(count "$s")
  printf '%-34s %7d\n' "$s" $(( (c - base) / N ))
done
rm -rf "$dir"
