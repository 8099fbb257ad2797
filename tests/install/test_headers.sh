#!/usr/bin/env bash
# Installs the library's development files (headers and static library) into
# a temporary prefix and builds a program against them alone, once with
# -std=c++17 and once with -std=c++20: every public header is included, the
# compiler sees no include folder but the prefix's (OpenSSL's headers come
# from the system), and the program runs.
# Usage: test_headers.sh BUILD_DIR CXX [EXTRA_CXXFLAGS] PUBLIC_HEADERS
#   PUBLIC_HEADERS: the public headers (paths below src/Lumetra, separated by
#   spaces).
set -euo pipefail
build="$1"
cxx="$2"
extra_flags="${3:-}"
public_headers="${4:-}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"

fail() { echo "FAIL: $*" >&2; exit 1; }

[ -n "$public_headers" ] || fail "no list of public headers given"
cmake --install "$build" --prefix "$prefix" --component dev >/dev/null
for h in $public_headers; do
  [ -f "$prefix/include/Lumetra/$h" ] || fail "not installed: $h"
done

{
  for h in $public_headers; do echo "#include <Lumetra/$h>"; done
  cat <<'CPP'
#include <cstdio>
#include <vector>

// The C-style entry points, the curve objects and the byte views, as a
// program that only has the installed tree uses them.
int main() {
  std::uint8_t digest[32];
  if (SM3_Digest(reinterpret_cast<const std::uint8_t*>("abc"), 3, digest) != RC_OK) return 1;
  CurveScope groups;
  int curves = 0;
  for (const lumetra::Curve* curve : lumetra::Curve::all()) {
    std::vector<std::uint8_t> x(curve->width()), y(curve->width()), d(curve->width());
    std::size_t xl = x.size(), yl = y.size(), dl = d.size();
    if (curve->generate_key_pair(x.data(), &xl, y.data(), &yl, d.data(), &dl) != RC_OK) return 2;
    const std::uint8_t msg[] = {'h', 'e', 'a', 'd', 'e', 'r', 's'};
    std::size_t length = 0;
    if (curve->encrypt(msg, sizeof msg, x.data(), y.data(), nullptr, &length) != RC_OK) return 3;
    std::vector<std::uint8_t> cipher(length);
    if (curve->encrypt(msg, sizeof msg, x.data(), y.data(), cipher.data(), &length) != RC_OK) {
      return 4;
    }
    // A whole ciphertext as a vector, through the byte view.
    bool found = false;
    for (const lumetra::CipherReading& r : lumetra::cipher_readings(*curve, cipher)) {
      if (r.layout == lumetra::CipherLayout::kC1C2C3 && r.c1_prefixed && r.c1_on_curve) found = true;
    }
    if (!found) return 5;
    // The value forms, from vectors.
    std::vector<std::uint8_t> xy(x);
    xy.insert(xy.end(), y.begin(), y.end());
    const lumetra::BytesResult plain = curve->decrypt(cipher, d);
    if (!plain.ok() || plain.bytes != std::vector<std::uint8_t>(msg, msg + sizeof msg)) return 6;
    const lumetra::BytesResult again = curve->encrypt(plain.bytes, xy);
    if (!again.ok() || again.bytes.size() != cipher.size()) return 7;
    ++curves;
  }
  std::printf("%02X%02X %d\n", digest[0], digest[1], curves);
  return 0;
}
CPP
} >"$work/use.cpp"

for std in c++17 c++20; do
  # shellcheck disable=SC2086
  "$cxx" -std="$std" -Wall -Wextra -Werror $extra_flags \
    -I"$prefix/include" "$work/use.cpp" "$prefix/lib/liblumetra.a" -lcrypto \
    -o "$work/use-$std" 2>"$work/errors-$std" ||
    { cat "$work/errors-$std" >&2; fail "building against the installed headers with -std=$std"; }
  [ "$("$work/use-$std")" = "66C7 2" ] || fail "the program built with -std=$std"
done
echo "installed headers build with -std=c++17 and -std=c++20"
