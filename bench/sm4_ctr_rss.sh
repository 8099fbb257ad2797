#!/usr/bin/env bash
# The peak resident memory of `lumetra sm4 encrypt --mode ctr` over a 1 GiB
# file (and back), written to a file: the command streams, so the figure
# stays flat whatever the size.
# Usage: bench/sm4_ctr_rss.sh [PATH-TO-LUMETRA] [SIZE-IN-MIB]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
lumetra="${1:-$root/build/cli/lumetra}"
mib="${2:-1024}"
[ -x "$lumetra" ] || { echo "no lumetra binary at $lumetra (build first)" >&2; exit 2; }

work="$(mktemp -d "${TMPDIR:-/tmp}/sm4-rss.XXXXXX")"
trap 'rm -rf "$work"' EXIT

# A text generator fills the input; nothing is read from a device. (yes
# ends on SIGPIPE when head has enough.)
{ yes 'the quick brown fox jumps over the lazy dog, again and again' || true; } |
  head -c "$((mib * 1024 * 1024))" >"$work/big"
printf '0123456789ABCDEFFEDCBA9876543210' >"$work/data.key"
iv=F0F1F2F3F4F5F6F7F8F9FAFBFCFDFEFF

run() {
  local label="$1"
  shift
  /usr/bin/time -f '%M %e' -o "$work/time" "$lumetra" "$@"
  read -r kib seconds <"$work/time"
  awk -v l="$label" -v m="$mib" -v k="$kib" -v s="$seconds" \
    'BEGIN { printf "%-8s %6d MiB: peak RSS %7d KiB (%.1f MiB), %s s\n", l, m, k, k / 1024, s }'
}

run encrypt sm4 encrypt --mode ctr --key "@$work/data.key" --iv "$iv" --file "$work/big" \
  --out "$work/big.ctr"
run decrypt sm4 decrypt --mode ctr --key "@$work/data.key" --iv "$iv" --file "$work/big.ctr" \
  --out "$work/big.back"
cmp "$work/big" "$work/big.back" && echo "round trip: the file came back unchanged"
