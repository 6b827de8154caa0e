#!/usr/bin/env bash
# A whole refinement (J1, J2 and g ticked) with kovira-batch on the largest
# cluster models: a worst case (150 000 states, no two alike) and a Kambe
# listing (8 spins 5/2, 135 954 states). Prints wall time and peak memory.
#   bench/refine_bench.sh [BUILD_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
batch=$build/kovira-batch
work=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
echo "work: $work" >&2

python3 - "$work/worst.fit" <<'PY'
import random, sys
rng = random.Random(5)
n = 150000
with open(sys.argv[1], "w", newline="\r\n") as f:
    f.write("Worst case: 150000 states, no two alike\nPICT: \nKIND: cluster\n"
            "HAM: random\nNMON:2\nSPIN:2.5\nNJ:  2\nNST: %d\nS m E1 E2\n" % n)
    for i in range(n):
        f.write("%g 1 %.4f %.4f\n" % ((i % 11) / 2, rng.uniform(-30, 30),
                                       rng.uniform(-30, 30)))
    f.write("{END}\n")
PY
python3 "$here/tools/make_kambe_cluster.py" --unmerged --two-j "$work/kambe.fit" >/dev/null

run() { # name model J1 J2 J1start J2start
  local name=$1 model=$2
  # Data from the model itself at known J and g = 2.05, with 0.5 % noise.
  {
    echo "curvefit"; echo "model $model"
    echo "set J1value $3"; echo "set J2value $4"; echo "set g_value 2.05"
    echo "fit"
    for t in $(seq 2 5 300); do echo "chi $t"; done
  } > "$work/$name-truth.kb"
  "$batch" "$work/$name-truth.kb" | python3 -c '
import random, sys
rng = random.Random(9)
chis = [float(l) for l in sys.stdin if l[:1] not in "{"]
print("generated\r\nT chi\r")
for t, c in zip(range(2, 301, 5), chis):
    print("%d,%.6e\r" % (t, c * (1 + 0.005 * rng.gauss(0, 1))))
' > "$work/$name.dat"
  cat > "$work/$name.kb" <<KB
read $name.dat
curvefit
model $model
set J1value $5
set J2value $6
tick J1check
tick J2check
tick gcheck
refine
dump
KB
  /usr/bin/time -f "$name: %e s wall, %M KB peak" "$batch" "$work/$name.kb" \
    2>"$work/$name.time" | python3 -c '
import json, sys
d = json.loads(sys.stdin.readline())["text"]
print("  J1 %s  J2 %s  g %s  remark: %s" % (d["J1value"], d["J2value"],
      d["g_value"], d["remark"]))'
  cat "$work/$name.time"
}

echo "kernel threads: $(nproc) cores"
run worst "$work/worst.fit" -2.5 1.2 -4 2
run kambe "$work/kambe.fit" -3 -0.5 -5 0
