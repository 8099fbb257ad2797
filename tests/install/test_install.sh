#!/usr/bin/env bash
# Installs the build into a temporary prefix and uses what was installed:
# the lumetra and pavrel programs, the desktop entry, icons, man pages, and
# the library's headers and static library, and the two ways a program finds
# the library (pkg-config and the CMake package), each building a program
# that signs and verifies. Then makes the two Debian packages from the same
# build folder and checks their file lists, control fields (the window's CJK
# font among them), that their binaries are stripped, and what lintian says
# of them.
# Usage: test_install.sh BUILD_DIR [EXTRA_CXXFLAGS] [PUBLIC_HEADERS]
#   PUBLIC_HEADERS: the library's public headers (paths below src/Lumetra,
#   separated by spaces), the only ones liblumetra-dev may hold.
set -euo pipefail
build="$1"
extra_flags="${2:-}"
public_headers="${3:-}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"

fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

for f in bin/lumetra bin/pavrel share/applications/pavrel.desktop \
         share/icons/hicolor/scalable/apps/pavrel.svg share/icons/hicolor/48x48/apps/pavrel.png \
         share/man/man1/lumetra.1.gz share/man/man1/pavrel.1.gz \
         share/doc/pavrel/copyright share/doc/pavrel/changelog.gz \
         share/doc/liblumetra-dev/copyright share/doc/liblumetra-dev/changelog.gz \
         include/Lumetra/lumetra.h lib/liblumetra.a lib/pkgconfig/lumetra.pc \
         lib/cmake/Lumetra/LumetraConfig.cmake lib/cmake/Lumetra/LumetraConfigVersion.cmake \
         lib/cmake/Lumetra/LumetraTargets.cmake; do
  [ -e "$prefix/$f" ] || fail "not installed: $f"
done
# Only the public interface is installed: the curve engine's headers stay behind.
internal_headers="sm3_internal.h curve/ossl_ptr.h curve/profile.h curve/pke.h curve/x509.h"
for f in $internal_headers; do
  [ ! -e "$prefix/include/Lumetra/$f" ] || fail "internal header installed: $f"
done
for f in include/Lumetra/curve.h include/Lumetra/curve/registry.h include/Lumetra/sm2/sm2.h; do
  [ -e "$prefix/$f" ] || fail "not installed: $f"
done
desktop-file-validate "$prefix/share/applications/pavrel.desktop" || fail "desktop entry invalid"

lumetra="$prefix/bin/lumetra"

# --- The man pages ---------------------------------------------------------
command -v groff >/dev/null || fail "groff is needed to check the man pages"
# render PAGE DEVICE: the page as an 80-column terminal shows it, plain text.
render() { zcat "$1" | groff -k -man -T"$2" -rLL=80n -rLT=80n -P-cbou 2>/dev/null; }
for page in "$prefix"/share/man/man1/{lumetra,pavrel}.1.gz; do
  name="$(basename "$page" .gz)"
  warnings="$(zcat "$page" | groff -k -man -ww -z -Tutf8 2>&1)" || fail "$name: groff failed"
  [ -z "$warnings" ] || fail "$name: groff warns: $warnings"
  long="$(render "$page" utf8 | LC_ALL=C.UTF-8 grep -n '^.\{81,\}' || true)"
  [ -z "$long" ] || fail "$name: lines wider than 80 columns:"$'\n'"$long"
done
man_text="$(render "$prefix/share/man/man1/lumetra.1.gz" ascii)"
for section in NAME SYNOPSIS DESCRIPTION OPTIONS COMMANDS EXAMPLES "EXIT STATUS" FILES "SEE ALSO"; do
  grep -q "^$section\$" <<<"$man_text" || fail "lumetra.1 has no $section section"
done
# Every command has its section, listing every option its --help lists.
subcommands() { awk '/^Subcommands:/{f=1;next} f&&/^  [a-z]/{print $1} f&&/^$/{f=0}'; }
# man_section TITLE: the rendered text of the subsection headed TITLE.
man_section() {
  awk -v t="   $1" '$0 == t {f = 1; next} f && match($0, /[^ ]/) && RSTART < 5 {exit} f' <<<"$man_text"
}
check_command() {
  local text option
  text="$(man_section "lumetra $*")"
  [ -n "$text" ] || fail "lumetra.1 has no section for 'lumetra $*'"
  for option in $("$lumetra" "$@" --help | grep -o -- '--[a-z][a-z0-9-]*' | sort -u); do
    [ "$option" = --help ] && continue
    grep -q -- "$option\\b" <<<"$text" || fail "lumetra.1: 'lumetra $*' lacks $option"
  done
}
commands="$("$lumetra" --help | subcommands)"
[ -n "$commands" ] || fail "lumetra --help lists no commands"
for cmd in $commands; do
  subs="$("$lumetra" "$cmd" --help | subcommands)"
  if [ -n "$subs" ]; then
    for sub in $subs; do check_command "$cmd" "$sub"; done
  else
    check_command "$cmd"
  fi
done
# The README's command blocks are the examples: each lumetra command of the
# README appears there, its options included.
examples="$(awk '/^EXAMPLES$/{f=1;next} f&&/^[A-Z]/{exit} f' <<<"$man_text")"
while read -r cmd; do
  for word in $cmd; do
    case "$word" in --*) grep -q -- "$word" <<<"$examples" || fail "EXAMPLES lack '$word' of: $cmd" ;; esac
  done
  grep -q -- "$(cut -d' ' -f1-2 <<<"$cmd")" <<<"$examples" || fail "EXAMPLES lack: $cmd"
done < <(sed -n 's/^    \(lumetra .*\)/\1/p' "$(dirname "$0")/../../README.md")

# --- The installed programs and library --------------------------------------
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
cat >"$work/use.cpp" <<'CPP'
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
c++ -std=c++20 $extra_flags -I"$prefix/include" "$work/use.cpp" "$prefix/lib/liblumetra.a" \
  -lcrypto -o "$work/use" || fail "building against the installed library"
[ "$("$work/use")" = 66C7 ] || fail "program using the installed library"

# The same program as its users build it: the flags pkg-config gives, and a
# CMake project with find_package(Lumetra). Each signs and verifies on both
# curves and rejects the signature over another message.
consumer="$(dirname "$0")/consumer"
expected_run=$'sm2 signed and verified\necc512 signed and verified'
# build_with_pkg_config PKGCONFIG_DIR OUTPUT
build_with_pkg_config() {
  local flags
  flags="$(PKG_CONFIG_PATH="$1" pkg-config --cflags --libs lumetra)" ||
    fail "pkg-config does not know lumetra in $1"
  grep -q -- '-llumetra' <<<"$flags" && grep -q -- '-lcrypto' <<<"$flags" ||
    fail "pkg-config --libs lumetra lacks the library or libcrypto: $flags"
  # shellcheck disable=SC2086
  c++ -std=c++17 -Wall -Wextra -Werror $extra_flags "$consumer/sign_verify.cpp" $flags -o "$2" ||
    fail "building with pkg-config --cflags --libs lumetra ($1)"
  [ "$("$2")" = "$expected_run" ] || fail "the program built with pkg-config ($1)"
}
command -v pkg-config >/dev/null || fail "pkg-config is needed to check lumetra.pc"
build_with_pkg_config "$prefix/lib/pkgconfig" "$work/sign_verify_pc"

# No package registry: the package is found in the prefix or not at all.
cmake -S "$consumer" -B "$work/consumer" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_CXX_FLAGS="-Wall -Wextra -Werror $extra_flags" \
  -DCMAKE_EXE_LINKER_FLAGS="$extra_flags" >"$work/consumer.log" 2>&1 ||
  { cat "$work/consumer.log" >&2; fail "configuring a project with find_package(Lumetra)"; }
grep -qx "Lumetra_DIR:PATH=$prefix/lib/cmake/Lumetra" "$work/consumer/CMakeCache.txt" ||
  fail "find_package(Lumetra) found another package: $(grep '^Lumetra_DIR' "$work/consumer/CMakeCache.txt")"
cmake --build "$work/consumer" >>"$work/consumer.log" 2>&1 ||
  { cat "$work/consumer.log" >&2; fail "building a project with find_package(Lumetra)"; }
[ "$("$work/consumer/sign_verify")" = "$expected_run" ] || fail "the program built with find_package(Lumetra)"

# --- The Debian packages ----------------------------------------------------
if grep -q '^LUMETRA_SANITIZE:BOOL=ON$' "$build/CMakeCache.txt"; then
  # Packages are made from normal builds. What is checked below (install
  # components, stripping, control fields, lintian) does not depend on the
  # compiler's sanitizers, and it takes about a minute more.
  echo "install test passed; packages not made and checked: a sanitizer build is never" \
       "packaged, and the normal build's run checks the same install rules"
  exit 0
fi
pkgdir="$work/packages"
cpack --config "$build/CPackConfig.cmake" -B "$pkgdir" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack"; }
pavrel_deb="$(echo "$pkgdir"/pavrel_*.deb)"
dev_deb="$(echo "$pkgdir"/liblumetra-dev_*.deb)"
[ -f "$pavrel_deb" ] || fail "cpack made no pavrel package"
[ -f "$dev_deb" ] || fail "cpack made no liblumetra-dev package"
ls -l "$pavrel_deb" "$dev_deb"

# The files (not folders) of a package, sorted.
files_of() { dpkg-deb -c "$1" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./||' | sort; }
expect_files() {
  local deb="$1" expected="$2" actual
  actual="$(files_of "$deb")"
  [ "$actual" = "$(sort <<<"$expected")" ] ||
    fail "$(basename "$deb") holds other files than expected:"$'\n'"$(diff <(sort <<<"$expected") <(echo "$actual"))"
}
expected_pavrel="usr/bin/lumetra
usr/bin/pavrel
usr/share/applications/pavrel.desktop
usr/share/doc/pavrel/changelog.gz
usr/share/doc/pavrel/copyright
usr/share/man/man1/lumetra.1.gz
usr/share/man/man1/pavrel.1.gz
usr/share/icons/hicolor/scalable/apps/pavrel.svg"
for size in 16 32 48 64 128 256; do
  expected_pavrel+=$'\n'"usr/share/icons/hicolor/${size}x${size}/apps/pavrel.png"
done
expect_files "$pavrel_deb" "$expected_pavrel"

[ -n "$public_headers" ] || fail "no list of public headers given"
# The CMake package's per-configuration file is named after the build type.
build_type="$(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$build/CMakeCache.txt" | tr '[:upper:]' '[:lower:]')"
expected_dev="usr/lib/liblumetra.a
usr/lib/pkgconfig/lumetra.pc
usr/lib/cmake/Lumetra/LumetraConfig.cmake
usr/lib/cmake/Lumetra/LumetraConfigVersion.cmake
usr/lib/cmake/Lumetra/LumetraTargets.cmake
usr/lib/cmake/Lumetra/LumetraTargets-${build_type:-noconfig}.cmake
usr/share/doc/liblumetra-dev/changelog.gz
usr/share/doc/liblumetra-dev/copyright"
for h in $public_headers; do expected_dev+=$'\n'"usr/include/Lumetra/$h"; done
expect_files "$dev_deb" "$expected_dev"
dev_files="$(files_of "$dev_deb")"
for h in $internal_headers; do
  ! grep -qx "usr/include/Lumetra/$h" <<<"$dev_files" || fail "internal header packaged: $h"
done

# Control fields: dependencies found by dpkg-shlibdeps, and the library's.
pavrel_depends="$(dpkg-deb -f "$pavrel_deb" Depends)"
for lib in libssl libqt6widgets libstdc++; do
  grep -q "$lib" <<<"$pavrel_depends" || fail "pavrel does not depend on $lib: $pavrel_depends"
done
# The labels are Chinese: the window needs one of the CJK fonts.
grep -qF 'fonts-noto-cjk | fonts-wqy-microhei | fonts-wqy-zenhei' <<<"$pavrel_depends" ||
  fail "pavrel does not depend on a CJK font: $pavrel_depends"
# Qt's Chinese translations, for the texts Qt draws itself.
grep -qw 'qt6-translations-l10n' <<<"$(dpkg-deb -f "$pavrel_deb" Recommends)" ||
  fail "pavrel does not recommend qt6-translations-l10n"
grep -q 'libssl-dev' <<<"$(dpkg-deb -f "$dev_deb" Depends)" || fail "liblumetra-dev does not depend on libssl-dev"
# The changelog's latest entry is this version.
version="$(dpkg-deb -f "$pavrel_deb" Version)"
head_line="$(dpkg-deb --fsys-tarfile "$pavrel_deb" | tar -xO ./usr/share/doc/pavrel/changelog.gz | zcat | sed -n 1p)"
[[ "$head_line" == "pavrel ($version) "* ]] || fail "changelog starts '$head_line', package version $version"

# Stripped: no symbol table or debug information in the programs, no debug
# information in the static library (which keeps its symbol tables), and the
# packaged headers and library still make a working program.
mkdir "$work/root"
dpkg-deb -x "$pavrel_deb" "$work/root"
dpkg-deb -x "$dev_deb" "$work/root"
for f in "$work"/root/usr/bin/*; do
  sections="$(readelf -S -W "$f")"
  ! grep -qE '\.symtab|\.debug_' <<<"$sections" || fail "$(basename "$f") is not stripped"
done
archive_sections="$(readelf -S -W "$work/root/usr/lib/liblumetra.a")"
! grep -qE '\.debug_|\.comment' <<<"$archive_sections" || fail "liblumetra.a keeps debug information"
grep -q '\.symtab' <<<"$archive_sections" || fail "liblumetra.a lost its symbol tables"
{
  for h in $public_headers; do echo "#include <Lumetra/$h>"; done
  cat "$work/use.cpp"
} >"$work/use_all.cpp"
# shellcheck disable=SC2086
c++ -std=c++20 $extra_flags -I"$work/root/usr/include" "$work/use_all.cpp" "$work/root/usr/lib/liblumetra.a" \
  -lcrypto -o "$work/use_packaged" || fail "building against the packaged headers and library"
[ "$("$work/use_packaged")" = 66C7 ] || fail "program using the packaged library"
# lumetra.pc works from wherever the package's files lie.
build_with_pkg_config "$work/root/usr/lib/pkgconfig" "$work/sign_verify_packaged"

# lintian, Debian's own checker: no errors on either package.
if command -v lintian >/dev/null; then
  set +e
  lintian --fail-on error "$pavrel_deb" "$dev_deb" >"$work/lintian.log" 2>&1
  rc=$?
  set -e
  grep -v '^running with root privileges' "$work/lintian.log" || true
  [ "$rc" -eq 0 ] || fail "lintian reports errors (status $rc)"
else
  echo "lintian is not installed: the packages were not checked by it"
fi
echo "install test passed"
