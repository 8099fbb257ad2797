#!/usr/bin/env bash
# Many files in one process against a loop of `openssl` processes:
#  (a) FILES files of 1 KiB (10 000 by default): `lumetra sign FILE...` and
#      `lumetra verify --check` (--jobs 1, and the default: every usable core)
#      against a loop of `openssl dgst -sm3 -sign` / `-verify` over the same
#      files, in messages per second of wall time, and the ratios;
#  (b) HFILES files of 1 MiB (1 000 by default): CPU seconds of
#      `lumetra hash --jobs 1` and of `openssl dgst -sm3` over the same files
#      (one process each) and their ratio, then the wall time of
#      `lumetra hash --jobs N` for N = 1, 2, 4, 8, ... up to the usable cores.
# The OpenSSL loops run over the first LOOP files only (1 000 by default) and
# their rate is extrapolated per message; every other figure covers all files.
#
# Usage: bench/bench_many_files.sh LUMETRA [FILES] [HFILES] [LOOP]
set -euo pipefail
lumetra="$(realpath "$1")"
files="${2:-10000}"
hfiles="${3:-1000}"
loop="${4:-1000}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

# Wall seconds of a command; its output is discarded.
wall() {
  /usr/bin/time -f '%e' -o t.txt "$@" >/dev/null
  cat t.txt
}
# CPU seconds (user + system) of a command; its output is discarded.
cpu() {
  /usr/bin/time -f '%U %S' -o t.txt "$@" >/dev/null
  awk '{printf "%.3f", $1 + $2}' t.txt
}
rate() { awk -v n="$1" -v s="$2" 'BEGIN { printf "%.0f", (s > 0 ? n / s : 0) }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
cores="$(nproc)"

openssl genpkey -algorithm SM2 -out k.pem 2>/dev/null
openssl pkey -in k.pem -pubout -out k.pub
id=1234567812345678

mkdir small
python3 - "$files" <<'PY'
import os, sys
for i in range(int(sys.argv[1])):
    with open(f"small/m{i:06d}", "wb") as f:
        f.write(os.urandom(1024))
PY
ls small | sed 's|^|small/|' >small.list
head -n "$loop" small.list >loop.list

# (a) signing and verifying.
sign_loop() {
  while read -r f; do
    openssl dgst -sm3 -sign k.pem -sigopt "distid:$id" -out "$f.sig" "$f"
  done <loop.list
}
verify_loop() {
  while read -r f; do
    openssl dgst -sm3 -verify k.pub -sigopt "distid:$id" -signature "$f.sig" "$f" >/dev/null
  done <loop.list
}
export -f sign_loop verify_loop
export id
ossl_sign=$(wall bash -c sign_loop)
ossl_verify=$(wall bash -c verify_loop)
mapfile -t names <small.list
lum_sign1=$(wall "$lumetra" sign --key @k.pem --jobs 1 "${names[@]}")
"$lumetra" sign --key @k.pem "${names[@]}" >sigs.txt
lum_sign=$(wall "$lumetra" sign --key @k.pem "${names[@]}")
lum_verify1=$(wall "$lumetra" verify --pub @k.pub --jobs 1 --check sigs.txt)
lum_verify=$(wall "$lumetra" verify --pub @k.pub --check sigs.txt)
ok=$("$lumetra" verify --pub @k.pub --check sigs.txt | grep -c ': OK$' || true)
[ "$ok" = "$files" ] || { echo "verify --check: $ok of $files OK" >&2; exit 1; }

r_os=$(rate "$loop" "$ossl_sign")
r_ov=$(rate "$loop" "$ossl_verify")
r_ls1=$(rate "$files" "$lum_sign1")
r_ls=$(rate "$files" "$lum_sign")
r_lv1=$(rate "$files" "$lum_verify1")
r_lv=$(rate "$files" "$lum_verify")
echo "(a) $files files of 1 KiB, messages per second (wall); openssl loop over $loop files"
echo "  sign:   openssl loop $r_os/s   lumetra --jobs 1 $r_ls1/s ($(ratio "$r_ls1" "$r_os")x)   lumetra --jobs $cores $r_ls/s ($(ratio "$r_ls" "$r_os")x)"
echo "  verify: openssl loop $r_ov/s   lumetra --jobs 1 $r_lv1/s ($(ratio "$r_lv1" "$r_ov")x)   lumetra --jobs $cores $r_lv/s ($(ratio "$r_lv" "$r_ov")x)"
rm -rf small

# (b) hashing.
mkdir big
python3 - "$hfiles" <<'PY'
import os, sys
for i in range(int(sys.argv[1])):
    with open(f"big/h{i:05d}", "wb") as f:
        f.write(os.urandom(1 << 20))
PY
mapfile -t big < <(ls big | sed 's|^|big/|')
# Read once so that every run finds the files in the page cache.
cat "${big[@]}" >/dev/null
"$lumetra" hash --jobs 1 "${big[@]}" | awk '{print $1}' >ours.txt
openssl dgst -sm3 -r "${big[@]}" | awk '{print $1}' >theirs.txt
cmp -s ours.txt theirs.txt || { echo "hash FILE... differs from openssl dgst -sm3" >&2; exit 1; }
ossl_cpu=$(cpu openssl dgst -sm3 "${big[@]}")
lum_cpu=$(cpu "$lumetra" hash --jobs 1 "${big[@]}")
echo "(b) $hfiles files of 1 MiB"
echo "  CPU seconds: openssl dgst -sm3 $ossl_cpu   lumetra hash --jobs 1 $lum_cpu   ratio $(ratio "$ossl_cpu" "$lum_cpu")x"
line="  wall seconds of lumetra hash:"
jobs=1
while :; do
  line="$line --jobs $jobs $(wall "$lumetra" hash --jobs "$jobs" "${big[@]}")"
  [ "$jobs" -ge "$cores" ] && break
  jobs=$((jobs * 2))
  [ "$jobs" -gt "$cores" ] && jobs=$cores
done
echo "$line"
