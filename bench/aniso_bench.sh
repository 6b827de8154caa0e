#!/usr/bin/env bash
# Anisotropic models: aniso_bench's figures, then the powder M(H) of the
# tilted Ni4 square (10 fields x 2 temperatures) as whole processes,
# kovira-batch against the NumPy peer, PAIRS pairs run in turn (wall and
# processor seconds of each, medians).
#   bench/aniso_bench.sh [BUILD_DIR] [PAIRS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
pairs=${2:-5}
"$build/bench/aniso_bench" 5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
{
  echo "model $here/../examples/models/ni4-tilted.spin"
  echo "set J1value 1.5"
  echo "fit"
  for f in 1 2 3 4 5 6 7 8 9 10; do echo "magnet $((7000 * f)) 2 5"; done
} >"$work/mh.txt"
timeit() { # prints "wall cpu" of one run of the command
  /usr/bin/time -f "%e %U %S" "$@" 2>&1 >/dev/null | tail -1 |
    awk '{ print $1, $2 + $3 }'
}
: >"$work/k.txt"
: >"$work/p.txt"
for _ in $(seq "$pairs"); do
  timeit "$build/kovira-batch" "$work/mh.txt" >>"$work/k.txt"
  timeit /usr/bin/python3 "$here/mh_numpy_peer.py" >>"$work/p.txt"
done
echo "kovira-batch M(7 T, 2 K): $("$build/kovira-batch" "$work/mh.txt" | sed -n 19p)"
/usr/bin/python3 "$here/mh_numpy_peer.py"
med() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
kw=$(cut -d' ' -f1 "$work/k.txt" | med); kc=$(cut -d' ' -f2 "$work/k.txt" | med)
pw=$(cut -d' ' -f1 "$work/p.txt" | med); pc=$(cut -d' ' -f2 "$work/p.txt" | med)
echo "whole processes, medians of $pairs: kovira-batch ${kw} s wall (${kc} s cpu)," \
  "NumPy peer ${pw} s wall (${pc} s cpu): $(echo "$pw / $kw" | bc -l | cut -c1-4)x wall," \
  "$(echo "$pc / $kc" | bc -l | cut -c1-4)x cpu"
