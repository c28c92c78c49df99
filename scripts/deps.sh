#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those that are missing.
# Sourced by run.sh and test.sh; pass extra package names as arguments.
set -euo pipefail

zentrav_install_missing() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$pkg")
    fi
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing missing packages: ${missing[*]}"
    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
  fi
}

ZENTRAV_BASE_PACKAGES=(cmake ninja-build g++ libgtest-dev libbenchmark-dev)
# Independent readers of the written mesh files, used by the tests when present.
ZENTRAV_TEST_PACKAGES=(python3-vtk9 python3-meshio)
# clang with libFuzzer for the mesh-file reader fuzz targets (scripts/fuzz.sh).
ZENTRAV_FUZZ_PACKAGES=(clang-16 libclang-rt-16-dev)
