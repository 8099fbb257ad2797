#!/usr/bin/env bash
# Peak resident memory of `lumetra zm --file` over a large sparse file, on
# both curves. A command that streams the message keeps the figure flat: the
# large file costs no more than an empty one. A command that reads the whole
# message first grows with the file.
#
# Usage: scripts/measure_zm_memory.sh LUMETRA [SIZE]
#   LUMETRA  path of the lumetra binary to measure (e.g. build/cli/lumetra)
#   SIZE     size of the sparse file as truncate(1) takes it; default 1G
#
# Prints, per curve, the peak resident set size of the run over the sparse
# file, of the same run over an empty file, and their difference. The peak
# comes from /usr/bin/time -v ("Maximum resident set size") or, without it,
# from the process's VmHWM read while it runs. Exits non-zero when a run
# fails. The file lives in a temporary folder that is removed at the end.
set -euo pipefail

if [ "$#" -lt 1 ] || [ "$#" -gt 2 ]; then
  echo "usage: $0 LUMETRA [SIZE]" >&2
  exit 2
fi
lumetra="$1"
size="${2:-1G}"
if [ ! -x "$lumetra" ]; then
  echo "$0: not an executable: $lumetra" >&2
  exit 2
fi

tmp="$(mktemp -d "${TMPDIR:-/tmp}/zm-memory.XXXXXX")"
trap 'rm -rf "$tmp"' EXIT
big="$tmp/sparse.bin"
empty="$tmp/empty.bin"
truncate -s "$size" "$big"
: > "$empty"
bytes="$(stat -c %s "$big")"

# peak_kib OUT-FILE COMMAND...: runs COMMAND with its standard output in
# OUT-FILE and prints its peak resident set size in KiB.
peak_kib() {
  local out="$1"
  shift
  if [ -x /usr/bin/time ]; then
    /usr/bin/time -v -o "$tmp/time.txt" "$@" > "$out"
    awk -F': *' '/Maximum resident set size/ { print $2 }' "$tmp/time.txt"
    return
  fi
  "$@" > "$out" &
  local pid=$! hwm=0 now
  while [ -r "/proc/$pid/status" ]; do
    now="$(awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status" 2> /dev/null || true)"
    if [ -n "$now" ] && [ "$now" -gt "$hwm" ]; then hwm="$now"; fi
    sleep 0.01
  done
  wait "$pid"
  echo "$hwm"
}

echo "lumetra zm --file: peak resident memory, sparse file of $bytes bytes"
printf '%-8s %16s %16s %16s\n' curve "file (KiB)" "empty (KiB)" "difference"
for curve in sm2 ecc512; do
  keys="$("$lumetra" keygen --curve "$curve")"
  pub="${keys##*public=}"
  if [ -z "$pub" ] || [ "$pub" = "$keys" ]; then
    echo "$0: keygen printed no public key: $keys" >&2
    exit 1
  fi
  zm=("$lumetra" zm --curve "$curve" --pub "$pub" --file)
  big_kib="$(peak_kib "$tmp/e-big.txt" "${zm[@]}" "$big")"
  empty_kib="$(peak_kib "$tmp/e-empty.txt" "${zm[@]}" "$empty")"
  # Both runs printed one digest line.
  for out in "$tmp/e-big.txt" "$tmp/e-empty.txt"; do
    if [ "$(wc -l < "$out")" -ne 1 ]; then
      echo "$0: zm printed no digest line on $curve" >&2
      exit 1
    fi
  done
  printf '%-8s %16s %16s %16s\n' "$curve" "$big_kib" "$empty_kib" "$((big_kib - empty_kib))"
done
