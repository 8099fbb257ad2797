#!/usr/bin/env bash
# Constant-time check of the SM4 block paths: builds the library (build/),
# compiles tests/ct/ct_sm4.cpp against it and runs it under valgrind's
# memcheck, which must report no conditional jump and no memory address that
# depends on the key or the data (they are marked undefined). Exit status 0
# when memcheck reports no error.
#
# Usage: scripts/ct-check.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="$root/build"

if ! command -v valgrind >/dev/null; then
  echo "ct-check.sh: valgrind is not installed" >&2
  exit 2
fi
"$root/scripts/build.sh" --target lumetra >/dev/null
out="$build_dir/ct"
mkdir -p "$out"
c++ -std=c++20 -O2 -g -I"$root/src" "$root/tests/ct/ct_sm4.cpp" \
  "$build_dir/src/Lumetra/liblumetra.a" -lcrypto -o "$out/ct_sm4"
# The control run must be caught: it indexes a table and branches on secrets.
if valgrind --tool=memcheck --error-exitcode=1 -q "$out/ct_sm4" control >"$out/control.log" 2>&1; then
  echo "ct-check.sh: memcheck did not catch the control's secret lookup and branch" >&2
  cat "$out/control.log" >&2
  exit 1
fi
echo "ct-check.sh: control caught ($(grep -c 'uninitialised' "$out/control.log") reports)"
valgrind --tool=memcheck --error-exitcode=1 --track-origins=yes -q "$out/ct_sm4"
echo "ct-check.sh: memcheck reported no secret-dependent branch or address"

# The curves' field and order arithmetic, on each backend the processor has.
c++ -std=c++20 -O2 -g -I"$root/src" "$root/tests/ct/ct_ecc_field.cpp" \
  "$build_dir/src/Lumetra/liblumetra.a" -lcrypto -o "$out/ct_ecc_field"
if valgrind --tool=memcheck --error-exitcode=1 -q "$out/ct_ecc_field" control >"$out/control_field.log" 2>&1; then
  echo "ct-check.sh: memcheck did not catch the field control's secret branch" >&2
  exit 1
fi
# Under valgrind the processor does not announce ADX; ask for the MULX/ADX
# backend by name when the real one has it.
field_args=()
if grep -qw bmi2 /proc/cpuinfo && grep -qw adx /proc/cpuinfo; then field_args+=(mulx); fi
valgrind --tool=memcheck --error-exitcode=1 --track-origins=yes -q "$out/ct_ecc_field" "${field_args[@]}"
echo "ct-check.sh: field and order arithmetic: no secret-dependent branch or address"
