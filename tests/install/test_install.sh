#!/usr/bin/env bash
# Installs the build into a temporary prefix and uses what was installed:
# the lumetra and pavrel programs, the desktop entry, icons, man page, and the
# library's headers and static library. Usage: test_install.sh BUILD_DIR [EXTRA_CXXFLAGS]
set -euo pipefail
build="$1"
extra_flags="${2:-}"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

for f in bin/lumetra bin/pavrel share/applications/pavrel.desktop \
         share/icons/hicolor/scalable/apps/pavrel.svg share/icons/hicolor/48x48/apps/pavrel.png \
         share/man/man1/lumetra.1 include/Lumetra/lumetra.h lib/liblumetra.a; do
  [ -e "$prefix/$f" ] || fail "not installed: $f"
done
# Only the public interface is installed: the curve engine's headers stay behind.
for f in include/Lumetra/sm3_internal.h include/Lumetra/curve/ossl_ptr.h \
         include/Lumetra/curve/profile.h include/Lumetra/curve/pke.h include/Lumetra/curve/x509.h; do
  [ ! -e "$prefix/$f" ] || fail "internal header installed: $f"
done
for f in include/Lumetra/curve.h include/Lumetra/curve/registry.h include/Lumetra/sm2/sm2.h; do
  [ -e "$prefix/$f" ] || fail "not installed: $f"
done
desktop-file-validate "$prefix/share/applications/pavrel.desktop" || fail "desktop entry invalid"
grep -q '^\.SS lumetra keyx' "$prefix/share/man/man1/lumetra.1" || fail "man page lacks keyx"

lumetra="$prefix/bin/lumetra"
[ "$("$lumetra" hash --text abc)" = 66C7F0F462EEEDD9D1F2D46BDC10E4E24167C4875CF2F7A2297DA02B8F4BA8E0 ] ||
  fail "installed lumetra hash"

# A key pair, a signature over a message and its check, on both curves.
for curve in sm2 ecc512; do
  keys="$("$lumetra" keygen --curve "$curve")"
  d="$(sed -n 's/^private=//p' <<<"$keys")"
  q="$(sed -n 's/^public=//p' <<<"$keys")"
  sig="$("$lumetra" sign --curve "$curve" --key "$d" --pub "$q" --text "installed")"
  [ "$("$lumetra" verify --curve "$curve" --pub "$q" --sig "$sig" --text "installed")" = valid ] ||
    fail "installed sign/verify on $curve"
  if "$lumetra" verify --curve "$curve" --pub "$q" --sig "$sig" --text "other" >/dev/null; then
    fail "a signature over another message verified on $curve"
  fi
done

# The window starts and stays up on the offscreen platform until it is stopped.
set +e
QT_QPA_PLATFORM=offscreen timeout 5 "$prefix/bin/pavrel" >/dev/null 2>&1
rc=$?
set -e
[ "$rc" -eq 124 ] || fail "pavrel ended by itself with status $rc"

# A program built against the installed headers and library.
cat >"$prefix/use.cpp" <<'CPP'
#include <Lumetra/lumetra.h>
#include <cstdio>
int main() {
  std::uint8_t out[32];
  if (SM3_Digest(reinterpret_cast<const std::uint8_t*>("abc"), 3, out) != RC_OK) return 1;
  CurveScope groups;
  std::uint8_t x[32], y[32], d[32];
  std::size_t xl = 32, yl = 32, dl = 32;
  if (SM2_GenerateKeyPair(x, &xl, y, &yl, d, &dl) != 0) return 2;
  const lumetra::Curve* curve = lumetra::Curve::by_name("ecc512");
  if (curve == nullptr || curve->width() != 64) return 3;
  std::printf("%02X%02X\n", out[0], out[1]);
  return 0;
}
CPP
# shellcheck disable=SC2086
c++ -std=c++20 $extra_flags -I"$prefix/include" "$prefix/use.cpp" "$prefix/lib/liblumetra.a" \
  -lcrypto -o "$prefix/use" || fail "building against the installed library"
[ "$("$prefix/use")" = 66C7 ] || fail "program using the installed library"
echo "install test passed"
