#!/usr/bin/env bash
# The style and lint gate: clang-format on every C++ file of the tree, and
# clang-tidy (.clang-tidy) on the Qt-free folders. Exit 1 on any finding.
#   tools/lint.sh [BUILD_DIR]   (default build-lint, configured here)
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-lint}

mapfile -t all < <(git ls-files '*.cpp' '*.h')
echo "clang-format: ${#all[@]} files"
clang-format --dry-run --Werror "${all[@]}"

# Configured only: the Qt-free folders need no generated file but the
# version header, which configuring writes.
cmake -S . -B "$dir" -DKOVIRA_GUI=OFF -DKOVIRA_BENCH=OFF \
  -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
mapfile -t sources < <(git ls-files 'base/*.cpp' 'model/*.cpp' 'core/*.cpp' \
  'io/*.cpp' 'ui/*.cpp' \
  'headless/*.cpp' 'spin/*.cpp' 'lsq/*.cpp' 'project/*.cpp' | grep -v '^ui/qt/')
echo "clang-tidy: ${#sources[@]} files"
printf '%s\n' "${sources[@]}" |
  xargs -P 2 -n 4 clang-tidy -p "$dir" --quiet 2>/dev/null
echo "lint: clean"
