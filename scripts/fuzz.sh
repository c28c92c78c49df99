#!/usr/bin/env bash
# Builds a libFuzzer target for each mesh-file reader (VTK, STL, OBJ, .mesh)
# with clang, AddressSanitizer and UndefinedBehaviorSanitizer in build/fuzz,
# and runs each for SECONDS (default 60) from the seed corpus in
# tests/io/fuzz/corpus. A crash stops the script; its input file is left in
# build/fuzz and belongs under tests/io/regressions/<format>/ once fixed.
set -euo pipefail
seconds="${1:-60}"
cd "$(dirname "$0")/.."
source scripts/deps.sh
# clang 14 rejects constrained members of explicitly instantiated templates
# that the core uses; 16 builds them.
zentrav_install_missing "${ZENTRAV_FUZZ_PACKAGES[@]}"
cc=clang-16
cxx=clang++-16

dir=build/fuzz
flags="-g1 -O1 -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Fuzz -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_C_FLAGS_FUZZ="$flags" -DCMAKE_CXX_FLAGS_FUZZ="$flags" -DBUILD_TESTING=OFF -DZENTRAV_BENCH=OFF \
  -DZENTRAV_FUZZ=ON >/dev/null
cmake --build "$dir" --target fuzz_vtk fuzz_stl fuzz_obj fuzz_mesh -j "$(nproc)" >/dev/null

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
for format in vtk stl obj mesh; do
  corpus="$dir/corpus_$format"
  mkdir -p "$corpus"
  echo "=== fuzzing the .$format reader for $seconds s"
  (cd "$dir" && "./fuzz_$format" -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
     -print_final_stats=1 "corpus_$format" "../../tests/io/fuzz/corpus/$format" 2>&1 | tail -n 30)
done
