#!/usr/bin/env bash
# Installs what is missing, builds in Release and opens the KOVIRA window.
#   ./run.sh [DATAFILE] [MODEL.fit]
set -euo pipefail
cd "$(dirname "$0")"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "kovira needs a display: run it on a desktop, or as 'xvfb-run ./run.sh', or use build/kovira-batch for scripts." >&2
  exit 2
fi
. tools/deps.sh
kovira_install_deps
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DKOVIRA_GUI=ON >/dev/null
cmake --build build -j2 --target kovira kovira-batch
args=()
for a in "$@"; do
  case "$a" in
    /*) args+=("$a") ;;
    *) args+=("$OLDPWD/$a") ;;
  esac
done
exec build/kovira "${args[@]}"
