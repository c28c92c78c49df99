#!/usr/bin/env bash
# Builds the release version and runs the console on a command file
# (default: examples/demo.txt).
set -euo pipefail
# A command file given relative is taken from the folder this was called from.
caller="$PWD"
cd "$(dirname "$0")"
source scripts/deps.sh
zentrav_install_missing "${ZENTRAV_BASE_PACKAGES[@]}"

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release --target zentrav zentrav_cmd

if [ $# -ge 1 ]; then
  case "$1" in /*) cmdfile="$1" ;; *) cmdfile="$caller/$1" ;; esac
else
  cmdfile="$PWD/examples/demo.txt"
fi
# The demo writes its results into the examples folder. The console's exit
# status (non-zero when a command failed) is the script's.
cd examples
exec ../build/release/zentrav_cmd "$cmdfile" exit
