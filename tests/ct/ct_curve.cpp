// Constant-time check of the curve operations that hold a secret scalar,
// under valgrind's memcheck: signing, decryption, the key exchange and key
// generation, on both curves and with each arithmetic path the processor
// has. The private keys given to the operations are marked undefined here;
// the scalars the library draws (k, a new key) are marked undefined by the
// library itself right after they are drawn (the build of
// scripts/ct-check.sh defines LUMETRA_CT_VALGRIND). memcheck then reports
// every conditional jump and every memory address that depends on them. The
// library declares public only the verdicts a caller learns anyway (a draw
// in range, a retry, C3 matched) and the published values (r, s, C1, the
// new public key). Results are declared defined here before they are looked
// at: printing them is a use of the output, not of the arithmetic.
//
// Arguments: [ROUNDS] [mulx]. Under valgrind the emulated processor does not
// announce ADX, so the MULX/ADX path runs only when asked for by name
// (scripts/ct-check.sh asks when the real processor has BMI2 and ADX).
//
// With the argument "control" it does instead what the operations must not:
// a table lookup indexed by a key byte and a branch on a key bit, which
// memcheck must report (scripts/ct-check.sh requires it).
#include <openssl/rand.h>
#include <valgrind/memcheck.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Lumetra/curve/pke.h"
#include "Lumetra/curve/profile.h"
#include "Lumetra/curve/registry.h"
#include "Lumetra/ecc/ops.h"
#include "Lumetra/ecc/paths.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using lumetra::curve::CurveProfile;

volatile std::uint8_t g_sink;

void control(const std::uint8_t* key) {
  static const std::uint8_t table[256] = {1, 2, 3};
  g_sink = table[key[0]];
  if (key[1] & 1) g_sink = 7;
}

Bytes random_bytes(std::size_t n) {
  Bytes b(n);
  RAND_bytes(b.data(), static_cast<int>(n));
  return b;
}

void secret(Bytes& b) { VALGRIND_MAKE_MEM_UNDEFINED(b.data(), b.size()); }
void published(const std::uint8_t* p, std::size_t n) { VALGRIND_MAKE_MEM_DEFINED(p, n); }

// A running digest of every result, printed so that nothing is optimised away.
unsigned g_digest = 0;
void fold(const std::uint8_t* p, std::size_t n) {
  published(p, n);
  for (std::size_t i = 0; i < n; ++i) g_digest = g_digest * 31 + p[i];
}

struct KeyPair {
  Bytes d, x, y;
};

// A key pair by the library's key generation, its results declared public
// here (the private key becomes an input again, marked before each use).
KeyPair new_key(const CurveProfile& profile) {
  const std::size_t w = profile.width;
  KeyPair k{Bytes(w), Bytes(w), Bytes(w)};
  std::size_t xl = w, yl = w, dl = w;
  if (lumetra::curve::generate_key_pair(profile, k.x.data(), &xl, k.y.data(), &yl, k.d.data(),
                                        &dl) != 0) {
    std::fprintf(stderr, "key generation failed\n");
  }
  fold(k.x.data(), w);
  fold(k.y.data(), w);
  fold(k.d.data(), w);
  return k;
}

Bytes point_of(const KeyPair& k) {
  Bytes p{0x04};
  p.insert(p.end(), k.x.begin(), k.x.end());
  p.insert(p.end(), k.y.begin(), k.y.end());
  return p;
}

// Returns the number of operations that failed.
int run(const CurveProfile& profile, int rounds) {
  int failures = 0;
  const std::size_t w = profile.width;
  for (int i = 0; i < rounds; ++i) {
    // Key generation: the drawn d is marked inside the library.
    KeyPair a = new_key(profile);

    // Signing with a secret d (and the library's secret k).
    const Bytes e = random_bytes(profile.id_digest_length());
    Bytes sig(2 * w);
    secret(a.d);
    failures += lumetra::curve::sign(profile, e.data(), e.size(), a.d.data(), sig.data()) != RC_OK;
    fold(sig.data(), sig.size());

    // Decryption of a ciphertext made for the key (encryption's k is a
    // secret too, drawn and marked inside).
    const Bytes msg = random_bytes(40);
    Bytes cipher(msg.size() + lumetra::curve::cipher_overhead(profile));
    std::size_t len = cipher.size();
    published(a.d.data(), w);
    failures += lumetra::curve::encrypt(profile, msg.data(), msg.size(), a.x.data(), a.y.data(),
                                        cipher.data(), &len) != RC_OK;
    fold(cipher.data(), cipher.size());
    Bytes plain(msg.size());
    len = plain.size();
    secret(a.d);
    failures += lumetra::curve::decrypt(profile, cipher.data(), cipher.size(), a.d.data(),
                                        plain.data(), &len) != RC_OK;
    fold(plain.data(), plain.size());
    published(a.d.data(), w);
    failures += plain != msg;

    // The key exchange with secret d and r on the initiator's side.
    KeyPair ra = new_key(profile);
    const KeyPair b = new_key(profile);
    const KeyPair rb = new_key(profile);
    const Bytes za = random_bytes(32), zb = random_bytes(32);
    const int klen = profile.kx_fixed_key_length > 0 ? profile.kx_fixed_key_length : 48;
    Bytes key(static_cast<std::size_t>(klen)), c02(32), c03(32);
    const Bytes raPoint = point_of(ra), bPoint = point_of(b), rbPoint = point_of(rb);
    secret(a.d);
    secret(ra.d);
    failures += lumetra::curve::key_exchange(profile, ra.d.data(), raPoint.data(), true, a.d.data(),
                                             bPoint.data(), rbPoint.data(), za.data(), zb.data(),
                                             key.data(), c02.data(), c03.data(), klen) != RC_OK;
    fold(key.data(), key.size());
    fold(c02.data(), c02.size());
    fold(c03.data(), c03.size());
  }
  return failures;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 25;
  if (argc > 1 && std::strcmp(argv[1], "control") == 0) {
    Bytes key = random_bytes(32);
    secret(key);
    control(key.data());
    std::printf("control: a lookup and a branch on secret bytes done\n");
    return 0;
  }
  if (argc > 1) rounds = std::atoi(argv[1]);
  const bool mulx_asked = argc > 2 && std::strcmp(argv[2], "mulx") == 0;

  CurveScope groups;
  int failures = 0;
  for (const char* path : {"portable", "mulx-adx"}) {
    const bool mulx = std::strcmp(path, "mulx-adx") == 0;
    if (mulx && mulx_asked && !lumetra::ecc::force_path(path)) {
      lumetra::ecc::force_mulx_unchecked();
    } else if (!lumetra::ecc::force_path(path)) {
      std::printf("%-9s not run: not supported (here, or under valgrind)\n", path);
      continue;
    }
    for (const CurveProfile* profile :
         {&lumetra::curve::kSm2Profile, &lumetra::curve::kGmEcc512Profile}) {
      const int failed = run(*profile, rounds);
      failures += failed;
      std::printf(
          "%-9s %-6s ran %d rounds of key generation x4, signing, decryption, key "
          "exchange (%d failed)\n",
          path, profile->label, rounds, failed);
    }
  }
  std::printf("digest of all results %08x\n", g_digest);
  return failures == 0 ? 0 : 3;
}
