#!/bin/bash
# Whole-process instruction counts (callgrind) of small versions of the benches.
# usage: bench/whole.sh /path/to/zun   (needs valgrind; not part of the tests)
set -u
bin=$1
dir=$(mktemp -d)
b=$(cd "$(dirname "$0")" && pwd)
run() { # name file args...
  local name=$1; shift
  printf '%-8s %s\n' "$name" "$(valgrind --tool=callgrind --callgrind-out-file="$dir/cg" "$bin" "$@" 2>&1 >/dev/null | sed -n 's/.*Collected : //p')"
}
sed 's/fib 32/fib 25/' $b/fib.zun > $dir/fib.zun; run fib25 $dir/fib.zun
sed 's/10000000/500000/g' $b/loop.zun > $dir/loop.zun; run loop5 $dir/loop.zun
sed 's/tak 26 18 9/tak 18 12 6/' $b/tak.zun > $dir/tak.zun; run tak $dir/tak.zun
sed 's/3000000/500000/' $b/method.zun > $dir/method.zun; run method5 $dir/method.zun
printf 'Zun []\n' > $dir/empty.zun; run empty $dir/empty.zun
run trees10 $b/binary_trees.zun 10
rm -rf "$dir"
