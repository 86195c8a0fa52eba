#!/bin/bash
# Instructions per evaluation of small snippets: callgrind on
# `loop 100000 [SNIPPET]` minus the same loop with an empty body.
# usage: bench/micro.sh /path/to/zun [SNIPPET-FILE]   (needs valgrind; not part of the tests)
# A snippet file (bench/micro_text.txt): the prelude on its first line, a
# snippet on each other line.
set -u
bin=$1
N=${N:-100000}
dir=$(mktemp -d)
snips=(
 'f 1' 'either x [1] [2]' 'not x' 'none? y' 'y: 1' '1 + 1' '(1)' 'o/bump 1'
 'o/n' 'y: y + 1' 'pick b 2' 'b/2' 'if x [1]' 'g 1 2 3' 'reduce [x x]' 'while [false] []'
)
prelude='f: func [a] [a] g: func [a b c /local d] [d: a] x: true y: 0 b: [1 2 3] o: make object! [n: 0 bump: func [k] [n: n + k]]'
if [ $# -gt 1 ]; then
  prelude=$(head -n 1 "$2")
  mapfile -t snips < <(tail -n +2 "$2")
fi
count() {
  printf 'Zun []\n%s\nloop %s [%s]\n' "$prelude" "$N" "$1" > "$dir/s.zun"
  valgrind --tool=callgrind --callgrind-out-file="$dir/cg" "$bin" "$dir/s.zun" 2>&1 >/dev/null | sed -n 's/.*Collected : //p'
}
base=$(count '')
for s in "${snips[@]}"; do
  c=$(count "$s")
  printf '%-22s %6d\n' "$s" $(( (c - base) / N ))
done
rm -rf "$dir"
