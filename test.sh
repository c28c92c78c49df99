#!/usr/bin/env bash
# Builds the Release and the sanitizer (ASan + UBSan) build types and runs
# every test in both. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
zentrav_install_missing "${ZENTRAV_BASE_PACKAGES[@]}"
zentrav_install_missing "${ZENTRAV_TEST_PACKAGES[@]}"

jobs=$(nproc)
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"

for type in Release Asan; do
  dir="build/$(echo "$type" | tr 'A-Z' 'a-z')"
  echo "=== $type build ($dir)"
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" -DBUILD_TESTING=ON -DZENTRAV_BENCH="$([ "$type" = Release ] && echo ON || echo OFF)" >/dev/null
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 600)
done
echo "=== fuzzing the mesh-file readers"
./scripts/fuzz.sh 15
echo "=== all tests passed"
