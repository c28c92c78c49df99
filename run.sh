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

console="$PWD/build/release/zentrav_cmd"
if [ $# -ge 1 ]; then
  # A command file of the user's runs in the folder the script was called
  # from, so that the relative paths inside it mean what they mean there.
  case "$1" in /*) cmdfile="$1" ;; *) cmdfile="$caller/$1" ;; esac
  cd "$caller"
else
  # The demo reads and writes its files in the examples folder.
  cmdfile="$PWD/examples/demo.txt"
  cd examples
fi
# The console's exit status (non-zero when a command failed) is the script's.
exec "$console" "$cmdfile" exit
