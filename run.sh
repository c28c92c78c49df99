#!/usr/bin/env bash
# Builds the release version and runs the console on a command file
# (default: examples/demo.txt).
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
zentrav_install_missing "${ZENTRAV_BASE_PACKAGES[@]}"

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release --target zentrav zentrav_cmd

cmdfile="${1:-examples/demo.txt}"
case "$cmdfile" in /*) ;; *) cmdfile="$PWD/$cmdfile" ;; esac
# The demo writes its results into the examples folder.
cd examples
../build/release/zentrav_cmd "$cmdfile" exit
