#!/usr/bin/env bash
# Configures and builds the project.
# Usage: scripts/build.sh [--sanitize] [--target NAME]... [extra cmake args]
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

# --target NAME (repeatable) builds only those targets; other arguments go to
# the CMake configure step.
targets=()
args=()
while [ "$#" -gt 0 ]; do
  if [ "$1" = "--target" ] && [ "$#" -ge 2 ]; then
    targets+=(--target "$2")
    shift 2
  else
    args+=("$1")
    shift
  fi
done

"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build_dir" -G Ninja -DLUMETRA_WERROR=ON "${extra[@]}" "${args[@]}"
cmake --build "$build_dir" --parallel "$(nproc)" "${targets[@]}"
