#!/usr/bin/env bash
# Configures and builds the project. Usage: scripts/build.sh [--sanitize] [extra cmake args]
# The build folder is build/ (or build-asan/ with --sanitize).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

build_dir="$root/build"
extra=()
if [ "${1:-}" = "--sanitize" ]; then
  shift
  build_dir="$root/build-asan"
  extra+=(-DLUMETRA_SANITIZE=ON -DLUMETRA_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug)
fi

"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build_dir" -G Ninja -DLUMETRA_WERROR=ON "${extra[@]}" "$@"
cmake --build "$build_dir" --parallel "$(nproc)"
