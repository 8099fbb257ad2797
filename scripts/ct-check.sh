#!/usr/bin/env bash
# Constant-time checks under valgrind's memcheck: the SM4 block paths
# (tests/ct/ct_sm4.cpp) and the curve operations that hold a secret scalar
# (tests/ct/ct_curve.cpp: signing, decryption, the key exchange, key
# generation). Each program marks its secrets undefined, so that memcheck
# reports every conditional jump and every memory address that depends on
# them. The library is built for this in build-ct/ with LUMETRA_CT_VALGRIND,
# which lets it mark the scalars it draws as secret and declare public the
# verdicts its callers learn anyway (detail/ct_marks.h); in every other build
# those marks are empty. Exit status 0 when memcheck reports no error.
#
# Usage: scripts/ct-check.sh [ROUNDS]   (curve rounds per curve and path; default 25)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="$root/build-ct"
rounds="${1:-25}"

if ! command -v valgrind >/dev/null; then
  echo "ct-check.sh: valgrind is not installed" >&2
  exit 2
fi
"$root/scripts/install-deps.sh" >/dev/null
cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS=-DLUMETRA_CT_VALGRIND -DLUMETRA_BUILD_APP=OFF -DLUMETRA_BUILD_BENCH=OFF \
  >/dev/null
cmake --build "$build_dir" --parallel 4 --target lumetra >/dev/null
out="$build_dir/ct"
mkdir -p "$out"
lib="$build_dir/src/Lumetra/liblumetra.a"
for prog in ct_sm4 ct_curve; do
  c++ -std=c++20 -O2 -g -DLUMETRA_CT_VALGRIND -I"$root/src" "$root/tests/ct/$prog.cpp" "$lib" \
    -lcrypto -o "$out/$prog"
  # The control run must be caught: it indexes a table and branches on secrets.
  if valgrind --tool=memcheck --error-exitcode=1 -q "$out/$prog" control >"$out/$prog-control.log" 2>&1; then
    echo "ct-check.sh: memcheck did not catch $prog's control lookup and branch" >&2
    cat "$out/$prog-control.log" >&2
    exit 1
  fi
  echo "ct-check.sh: $prog control caught ($(grep -c 'uninitialised' "$out/$prog-control.log") reports)"
done
valgrind --tool=memcheck --error-exitcode=1 --track-origins=yes -q "$out/ct_sm4"
# Under valgrind the processor does not announce ADX; the curve program is
# asked for the MULX/ADX path by name when the real processor has it.
curve_args=("$rounds")
if grep -qw bmi2 /proc/cpuinfo && grep -qw adx /proc/cpuinfo; then curve_args+=(mulx); fi
valgrind --tool=memcheck --error-exitcode=1 --track-origins=yes -q "$out/ct_curve" "${curve_args[@]}"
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
