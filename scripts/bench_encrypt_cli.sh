#!/usr/bin/env bash
# Command-line encryption against OpenSSL and against our own digest, in one
# run: CPU seconds of `lumetra encrypt`/`decrypt` and `openssl pkeyutl
# -encrypt/-decrypt` on the same random file, `lumetra hash` of it, the
# ratios, and the peak resident memory of encrypt and decrypt on a sparse
# file (1 GiB by default).
#
# Usage: scripts/bench_encrypt_cli.sh LUMETRA [MEGABYTES] [SPARSE-SIZE]
set -euo pipefail
lumetra="$1"
mb="${2:-100}"
sparse="${3:-1G}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

# CPU seconds (user + system) of a command; its output is discarded.
cpu() {
  /usr/bin/time -f '%U %S' -o t.txt "$@" >/dev/null
  awk '{printf "%.3f", $1 + $2}' t.txt
}
# Peak resident memory in KiB of a command.
peak() {
  /usr/bin/time -f '%M' -o m.txt "$@" >/dev/null
  cat m.txt
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

head -c "$((mb * 1024 * 1024))" /dev/urandom >msg.bin
openssl genpkey -algorithm SM2 -out sm2.pem 2>/dev/null
openssl pkey -in sm2.pem -pubout -out sm2pub.pem
keys="$("$lumetra" keygen)"
d="$(sed -n 's/^private=//p' <<<"$keys")"
q="$(sed -n 's/^public=//p' <<<"$keys")"
(umask 077; printf '%s' "$d" >key.hex)

ossl_enc=$(cpu openssl pkeyutl -encrypt -pubin -inkey sm2pub.pem -in msg.bin -out o.enc)
ossl_dec=$(cpu openssl pkeyutl -decrypt -inkey sm2.pem -in o.enc -out o.dec)
lum_enc=$(cpu "$lumetra" encrypt --pub "$q" --file msg.bin --out l.enc)
lum_dec=$(cpu "$lumetra" decrypt --key @key.hex --file l.enc --out l.dec)
lum_hash=$(cpu "$lumetra" hash --file msg.bin)
cmp -s msg.bin l.dec || { echo "round trip failed" >&2; exit 1; }

echo "message: ${mb} MiB (CPU seconds)"
echo "  openssl pkeyutl -encrypt $ossl_enc   lumetra encrypt $lum_enc   ratio $(ratio "$ossl_enc" "$lum_enc")x"
echo "  openssl pkeyutl -decrypt $ossl_dec   lumetra decrypt $lum_dec   ratio $(ratio "$ossl_dec" "$lum_dec")x"
echo "  lumetra hash $lum_hash   encrypt/hash $(ratio "$lum_enc" "$lum_hash")   decrypt/hash $(ratio "$lum_dec" "$lum_hash")"

rm -f msg.bin o.enc o.dec l.enc l.dec
truncate -s "$sparse" big.bin
enc_peak=$(peak "$lumetra" encrypt --pub "$q" --file big.bin --out big.enc)
dec_peak=$(peak "$lumetra" decrypt --key @key.hex --file big.enc --out big.dec)
echo "sparse file of $sparse: peak resident memory encrypt ${enc_peak} KiB, decrypt ${dec_peak} KiB"
