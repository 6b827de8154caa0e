#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a short while
# on its seeds and on the inputs that once broke it. A crash, hang, leak of
# memory beyond the limit or broken promise fails the run; the input is kept
# under build-fuzz-ci/findings/.
#   tests/fuzz/run_fuzzers.sh [SECONDS]     (default 60 per target)
# KOVIRA_FUZZ_BUILD names the build folder (default build-fuzz-ci).
set -euo pipefail
cd "$(dirname "$0")/../.."
secs="${1:-60}"
dir="${KOVIRA_FUZZ_BUILD:-build-fuzz-ci}"
CC=clang CXX=clang++ cmake -S . -B "$dir" -DKOVIRA_FUZZ=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$dir" -j2
mkdir -p "$dir/findings"

declare -A seeds=(
  [datafile]="examples/data tests/data tests/corpus/datafile"
  [conversions]="tests/corpus/conversions"
  [modelfile]="examples/models tests/fuzz/seeds/modelfile tests/corpus/modelfile"
  [batch]="examples/scripts tests/fuzz/seeds/batch tests/corpus/batch"
  [spinfile]="examples/models tests/fuzz/seeds/spinfile tests/corpus/spinfile"
  [import]="tests/data/import tests/corpus/import"
  [lanczospart]="tests/fuzz/seeds/lanczospart tests/corpus/lanczospart"
)
declare -A maxlen=([datafile]=8192 [conversions]=256 [modelfile]=16384 [batch]=4096
  [spinfile]=4096 [import]=16384 [lanczospart]=4096)

status=0
for target in datafile conversions modelfile batch spinfile import lanczospart; do
  work=$(mktemp -d)
  dirs=()
  for d in ${seeds[$target]}; do
    [ -d "$d" ] && dirs+=("$d")
  done
  echo "== fuzzing $target for ${secs}s"
  if ! ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
    "$dir/tests/fuzz/${target}_fuzz" "$work" "${dirs[@]}" \
      -max_total_time="$secs" -max_len="${maxlen[$target]}" -timeout=10 \
      -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$dir/findings/$target-" >"$dir/$target.log" 2>&1; then
    echo "FAILED: $target found a problem:"
    tail -n 60 "$dir/$target.log"
    status=1
  else
    grep -E "^(stat::number_of_executed_units|Done)" "$dir/$target.log" || true
  fi
  rm -rf "$work"
done
exit $status
