#!/usr/bin/env bash
# kovira-batch's Save screen writes a real picture of the graph (PNG and BMP).
set -euo pipefail
batch=$1
src=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/shot.kb" <<KB
read $src/examples/data/cu_dimer_j-100.dat
view chit
savescreen graph.png
savescreen graph.bmp
KB
"$batch" "$work/shot.kb"
[ "$(head -c 8 "$work/graph.png" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ]
[ "$(head -c 2 "$work/graph.bmp")" = "BM" ]
# More than one colour: the frame and the blue markers are there.
python3 - "$work/graph.bmp" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
off = int.from_bytes(data[10:14], "little")
assert len(set(data[off:])) > 2, "blank image"
PY
echo "batch images ok"
