#!/usr/bin/env bash
# kovira-batch loads the window library (its drawing module) and OpenBLAS
# only for the commands that need them; without the module, drawing fails
# with a message naming it and every other command still works.
set -euo pipefail
batch=$(realpath "$1")
src=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
cat >plain.kb <<KB
read $src/examples/data/cu_dimer_j-100.dat
curvefit
model $src/examples/models/cu-dimer.fit
fit
dump
KB
cat >draw.kb <<KB
read $src/examples/data/cu_dimer_j-100.dat
savescreen graph.png
KB
cat >spin.kb <<KB
model $src/examples/models/cu-dimer.spin
set J1value -10
fit
chi 20
KB
# What the dynamic loader opened, one name a line.
opened() { LD_DEBUG=files "$@" 2>&1 >/dev/null | grep -o 'file=[^ ]*' || true; }

# Fails when the list FILE names a library matching PATTERN.
absent() {
  if grep -E "$1" "$2"; then
    echo "$2: loaded the above" >&2
    exit 1
  fi
}

opened "$batch" plain.kb >plain.libs
absent 'Qt6|openblas' plain.libs
opened "$batch" draw.kb >draw.libs
grep -q 'kovira-batch-draw' draw.libs
grep -q 'Qt6Widgets' draw.libs
absent openblas draw.libs
[ -s graph.png ]
rm graph.png
opened "$batch" spin.kb >spin.libs
grep -q openblas spin.libs
absent Qt6 spin.libs

# A copy without its module: drawing is refused, the rest runs.
mkdir alone
cp "$batch" alone/kovira-batch
set +e
alone/kovira-batch draw.kb 2>err
code=$?
set -e
[ $code -eq 3 ] || { echo "exit $code" >&2; exit 1; }
grep -q 'kovira-batch-draw.so' err
[ ! -e graph.png ]
printf 'figure f.svg\n' >figure.kb
set +e
alone/kovira-batch figure.kb 2>err
code=$?
set -e
[ $code -eq 3 ] && grep -q 'kovira-batch-draw.so' err
alone/kovira-batch plain.kb | grep -q '"comments": "Cu(II) dimer'
echo "lazy loading ok"
