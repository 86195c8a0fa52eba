#!/bin/bash
# Instructions per round of a while loop (a counter and one statement), and
# per call of a float fib: callgrind on N and 2N rounds (fib 12.0 and 16.0),
# the difference divided by the rounds (calls) added, so start-up cancels.
# usage: bench/rounds.sh /path/to/zun [case...]   (needs valgrind; not part of the tests)
set -u
bin=$1; shift
N=${N:-20000}
dir=$(mktemp -d)
prelude='o: make object! [a: 3 b: 0.5] b: [1 2 3 4] j: 2 x: 0 xf: 0.0 k: to word! "c" g: [[1 2 3 4]] s: make block! 4
fibf: func [n] [either n < 2.0 [n] [(fibf n - 1.0) + (fibf n - 2.0)]]
sel: func [n] [case [n < 0 [-1] n > 0 [1] true [0]]]
f5: func [a b c d e] [e] f8: func [a b c d e f g h] [h] fr: func [a /r b] [either r [b] [a]]'
declare -A body=(
 [empty]=''
 [int]='x: x + 3'
 [float]='x: x + 3.0'
 [field]='x: x + o/a'
 [fieldf]='xf: xf + o/b'
 [setfield]='o/a: o/a + 3'
 [pick]='x: x + b/:j'
 [case]='x: sel i'
 [expr]='xf: xf * 0.5 + (xf * 0.25) + 1.0'
 [kind]="x: case [k = 'a [1] k = 'b [2] true [3]]"
 [setlong]='g/1/:j: x'
 [refine]='append s 1 x: take/last s'
 [args5]='x: f5 1 2 3 4 i'
 [args8]='x: f8 1 2 3 4 5 6 7 i'
 [userplain]='x: fr 1'
 [userref]='x: fr/r 1 i'
 [nativeref]='x: find/case "abc" "b"'
 [parenpick]='x: x + b/(j + 1)'
 [parenset]='b/(j + 1): i'
 [setexpr]='o/b: o/b + (xf * 0.5)'
)
count() {
  printf 'Zun []\n%s\n%s\n' "$prelude" "$1" > "$dir/s.zun"
  valgrind --tool=callgrind --callgrind-out-file="$dir/cg" "$bin" "$dir/s.zun" 2>&1 >/dev/null | sed -n 's/.*Collected : //p'
}
cases=("$@"); [ ${#cases[@]} -eq 0 ] && cases=(empty int float field fieldf setfield pick fibf case expr kind setlong refine args5 args8 userplain userref nativeref parenpick parenset setexpr)
for c in "${cases[@]}"; do
  if [ "$c" = fibf ]; then
    # calls of fibf 12.0 and 16.0: 465 and 3193
    a=$(count 'fibf 12.0'); b=$(count 'fibf 16.0')
    printf '%-10s %8d\n' "$c" $(( (b - a) / (3193 - 465) ))
  else
    a=$(count "i: 0 while [i < $N] [i: i + 1 ${body[$c]}]")
    b=$(count "i: 0 while [i < $((2*N))] [i: i + 1 ${body[$c]}]")
    printf '%-10s %8d\n' "$c" $(( (b - a) / N ))
  fi
done
rm -rf "$dir"
