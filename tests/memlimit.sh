#!/usr/bin/env bash
# kovira-batch under an address-space limit (ulimit -v, in a child shell):
# every script ends within seconds with its result or a clear refusal
# (exit 3, "not enough memory for ... (needs N MiB)"), never a hang.
#   memlimit.sh KOVIRA_BATCH SOURCE_DIR
set -u
batch=$1
models=$2/examples/models
data=$2/examples/data
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
check() { # limit-kB name script-text
  printf '%s\n' "$3" >"$dir/s.kb"
  local start end code
  start=$(date +%s)
  (ulimit -v "$1"; timeout 60 "$batch" "$dir/s.kb") >"$dir/out" 2>"$dir/err"
  code=$?
  end=$(date +%s)
  if [ "$code" = 0 ] && [ -s "$dir/out" -o "$4" = quiet ]; then
    echo "ok: $2 under $1 kB: a result in $((end - start)) s"
  elif [ "$code" = 3 ] && grep -q "not enough memory for .* (needs [0-9]* MiB)" "$dir/err"; then
    echo "ok: $2 under $1 kB: refused in $((end - start)) s: $(cat "$dir/err")"
  else
    echo "FAILED: $2 under $1 kB: exit $code after $((end - start)) s"
    cat "$dir/err"
    fail=1
  fi
}
for limit in 600000 400000 150000; do
  check $limit "chi, ring of 8" "model $models/ni-ring8.spin
set J1value -12
fit
chi 10" loud
  check $limit "chi, ring of 10" "model $models/ni-ring10.spin
set J1value -12
fit
chi 10" loud
  check $limit "build, ring of 10" "build $models/ni-ring10.spin $dir/r.fit" quiet
  check $limit "lsq, ring of 8" "read $data/cu_dimer_j-100.dat
curvefit
model $models/ni-ring8.spin
set J1value -20
target X
lsq J1 g starts=2
dump" loud
done
[ $fail = 0 ] && echo "memlimit: all ended in time"
exit $fail
