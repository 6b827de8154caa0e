#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
#   ./test.sh              Release build in build/, all tests
#   ./test.sh --sanitize   ASan + UBSan build in build-asan/, all tests
set -euo pipefail
cd "$(dirname "$0")"
. tools/deps.sh
kovira_install_deps

dir=build
flags=(-DCMAKE_BUILD_TYPE=Release)
if [ "${1:-}" = "--sanitize" ]; then
  dir=build-asan
  flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOVIRA_SANITIZE=ON -DKOVIRA_BENCH=OFF)
  export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
fi
cmake -S . -B "$dir" -DKOVIRA_GUI=ON -DKOVIRA_WERROR=ON "${flags[@]}" >/dev/null
cmake --build "$dir" -j2
cd "$dir"
ctest --output-on-failure -j2 --timeout 900
