#!/usr/bin/env bash
# Makes the Debian packages pavrel and liblumetra-dev from a Release build.
# Usage: scripts/package.sh [OUT_DIR]   (default: out/)
#
# The build folder is build-release/, configured with Debian's compiler and
# linker flags (dpkg-buildflags, all hardening features). Only what the
# packages hold is built: the window, the command line, the library and the
# generated man pages and changelog (target package_files), no tests and no
# benchmarks. cpack strips everything it packs. lintian, when installed, then
# checks both packages.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="$root/build-release"
out_dir="$(mkdir -p "${1:-$root/out}" && cd "${1:-$root/out}" && pwd)"

# Debug information would be stripped from the packages anyway: -g is left
# out so that nothing is compiled for nothing.
flags() { DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1" | sed 's/\(^\| \)-g\( \|$\)/\1/'; }
cppflags="$(flags CPPFLAGS)"

cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUMETRA_BUILD_BENCH=OFF \
  -DCMAKE_C_FLAGS="$cppflags $(flags CFLAGS)" -DCMAKE_CXX_FLAGS="$cppflags $(flags CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(flags LDFLAGS)"
cmake --build "$build_dir" --parallel "$(nproc)" --target package_files
cpack --config "$build_dir/CPackConfig.cmake" -B "$out_dir"
rm -rf "$out_dir/_CPack_Packages"

debs=("$out_dir"/pavrel_*.deb "$out_dir"/liblumetra-dev_*.deb)
ls -l "${debs[@]}"
if command -v lintian >/dev/null; then
  # Errors fail the script; warnings and notes are shown.
  lintian --fail-on error --display-info "${debs[@]}" 2>&1 |
    grep -v '^running with root privileges' || [ "${PIPESTATUS[0]}" -eq 0 ]
else
  echo "lintian is not installed: the packages were not checked" >&2
fi
