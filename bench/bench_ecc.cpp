// The curve operations on our own arithmetic against OpenSSL 3.0 in one run,
// in-process, as paired ratios (OpenSSL CPU time / ours; 1.0 is parity):
//  - SM2 sign, verify, key generation and decryption's [d]C1 against
//    OpenSSL's EVP SM2 (and EC_POINT_mul on OpenSSL's SM2 group for [d]C1),
//    with the groups built once (OpenSSL: one initialised context reused) and
//    per call (ours: both registry groups built and released around every
//    operation; OpenSSL: a key context made, initialised and freed);
//  - ECC512 sign and verify against the code the library had before, which
//    did the same steps on OpenSSL's generic EC_POINT/BIGNUM arithmetic over
//    the ECC512 group (reproduced below as the reference).
// Each ratio is printed with its target and the arithmetic path that ran;
// every path the processor has is measured in turn. A Google Benchmark table
// of the absolute times of ours comes first.
#include <benchmark/benchmark.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/param_build.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "Lumetra/curve.h"
#include "Lumetra/curve/pke.h"
#include "Lumetra/curve/profile.h"
#include "Lumetra/ecc/ops.h"
#include "Lumetra/lumetra.h"
#include "bench_ratio.h"
#include "support/bytes.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using lumetra::curve::CurveProfile;
using lumetra::curve::kGmEcc512Profile;
using lumetra::curve::kSm2Profile;
using lumetra_test::random_bytes;

// A key pair as fixed-width big-endian numbers. point() joins them into the uncompressed form,
// 0x04 then x then y, which is 65 bytes for 32-byte coordinates.
struct Key {
  Bytes d, x, y;
  Bytes point() const {
    Bytes p{0x04};
    p.insert(p.end(), x.begin(), x.end());
    p.insert(p.end(), y.begin(), y.end());
    return p;
  }
};

// Makes a fresh key pair sized by the profile's width. The scope lasts only for this function, so
// callers that go on to use the curves open their own or build the groups themselves.
Key make_key(const CurveProfile& profile) {
  CurveScope groups;
  const std::size_t w = profile.width;
  Key k{Bytes(w), Bytes(w), Bytes(w)};
  std::size_t xl = w, yl = w, dl = w;
  lumetra::curve::generate_key_pair(profile, k.x.data(), &xl, k.y.data(), &yl, k.d.data(), &dl);
  return k;
}

// ---- OpenSSL's EVP SM2.

EVP_PKEY* openssl_sm2_key(const Key& k) {
  // Imports our raw key into OpenSSL, so both libraries work with the same key pair. The caller
  // owns the result, which is null if the import fails.
  const Bytes q = k.point();
  BIGNUM* d = BN_bin2bn(k.d.data(), static_cast<int>(k.d.size()), nullptr);
  OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
  OSSL_PARAM_BLD_push_utf8_string(bld, OSSL_PKEY_PARAM_GROUP_NAME, "SM2", 0);
  OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_PRIV_KEY, d);
  OSSL_PARAM_BLD_push_octet_string(bld, OSSL_PKEY_PARAM_PUB_KEY, q.data(), q.size());
  // The builder only refers to |d| and |q| until this call copies them into |params|, so both must
  // stay alive up to here.
  OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(bld);
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "SM2", nullptr);
  EVP_PKEY* pkey = nullptr;
  if (EVP_PKEY_fromdata_init(ctx) != 1 ||
      EVP_PKEY_fromdata(ctx, &pkey, EVP_PKEY_KEYPAIR, params) != 1) {
    pkey = nullptr;
  }
  EVP_PKEY_CTX_free(ctx);
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(bld);
  // The private scalar is wiped as it is freed, unlike the public values.
  BN_clear_free(d);
  return pkey;
}

// ---- The reference for ECC512: the steps of signing and verification on
// OpenSSL's generic arithmetic over the registry's group, as the library did
// them before its own arithmetic.

bool generic_sign(const EC_GROUP* group, const Bytes& e, const Bytes& dBytes, Bytes& sig) {
  // Writes r to the first |w| bytes of |sig| and s to the next |w|, so |sig| must already hold 2 *
  // w bytes. The width comes from the private key's length.
  const int w = static_cast<int>(dBytes.size());
  BN_CTX* ctx = BN_CTX_new();
  // The numbers taken from |ctx| belong to the frame opened here and go back to it at BN_CTX_end,
  // so none is freed singly.
  BN_CTX_start(ctx);
  BIGNUM* be = BN_CTX_get(ctx);
  BIGNUM* d = BN_CTX_get(ctx);
  BIGNUM* k = BN_CTX_get(ctx);
  BIGNUM* x1 = BN_CTX_get(ctx);
  BIGNUM* r = BN_CTX_get(ctx);
  BIGNUM* s = BN_CTX_get(ctx);
  BIGNUM* u = BN_CTX_get(ctx);
  BIGNUM* t = BN_CTX_get(ctx);
  EC_POINT* kg = EC_POINT_new(group);
  // The flags are set before the secrets are loaded; they ask the BIGNUM routines to take their
  // constant-time paths for the private key, the nonce and the inverse.
  BN_set_flags(d, BN_FLG_CONSTTIME);
  BN_set_flags(k, BN_FLG_CONSTTIME);
  BN_set_flags(u, BN_FLG_CONSTTIME);
  const BIGNUM* n = EC_GROUP_get0_order(group);
  // Computes u = (d + 1)^-1 mod n as (d + 1)^(n - 2), which holds because the order n is prime.
  // With n = 7 and d = 2, 3^5 = 243 = 5 mod 7, and 3 * 5 = 15 = 1.
  bool ok = BN_bin2bn(e.data(), static_cast<int>(e.size()), be) != nullptr &&
            BN_bin2bn(dBytes.data(), w, d) != nullptr && BN_add(t, d, BN_value_one()) &&
            BN_copy(s, n) != nullptr && BN_sub_word(s, 2) &&
            BN_mod_exp_mont_consttime(u, t, s, n, ctx, EC_GROUP_get_mont_data(group));
  // Takes a random nonce k and computes r = e + x1 and s = u * (k - r * d), all mod n, with |s|
  // holding each intermediate in turn. With n = 7, d = 2, u = 5, k = 4 and r = 1, it goes 2, then
  // 4 - 2 = 2, then 5 * 2 = 10 = 3. A zero k fails the call instead of being drawn again.
  ok = ok && BN_priv_rand_range(k, n) && !BN_is_zero(k) &&
       EC_POINT_mul(group, kg, k, nullptr, nullptr, ctx) &&
       EC_POINT_get_affine_coordinates(group, kg, x1, nullptr, ctx) &&
       BN_mod_add(r, be, x1, n, ctx) && BN_mod_mul(s, r, d, n, ctx) &&
       BN_mod_sub(s, k, s, n, ctx) && BN_mod_mul(s, u, s, n, ctx) &&
       BN_bn2binpad(r, sig.data(), w) == w && BN_bn2binpad(s, sig.data() + w, w) == w;
  EC_POINT_free(kg);
  BN_CTX_end(ctx);
  BN_CTX_free(ctx);
  return ok;
}

// Recomputes the nonce's point as s * G + t * P with t = r + s, then checks that e plus its x
// coordinate gives r again. In the example of generic_sign, r = 1 and s = 3 give t = 4, and s + t
// * d = 3 + 8 = 11 = 4 mod 7, which is k.
bool generic_verify(const EC_GROUP* group, const Bytes& e, const Bytes& sig, const Key& key) {
  const int w = static_cast<int>(key.x.size());
  BN_CTX* ctx = BN_CTX_new();
  BN_CTX_start(ctx);
  BIGNUM* be = BN_CTX_get(ctx);
  BIGNUM* r = BN_CTX_get(ctx);
  BIGNUM* s = BN_CTX_get(ctx);
  BIGNUM* t = BN_CTX_get(ctx);
  BIGNUM* px = BN_CTX_get(ctx);
  BIGNUM* py = BN_CTX_get(ctx);
  BIGNUM* x1 = BN_CTX_get(ctx);
  EC_POINT* p = EC_POINT_new(group);
  EC_POINT* sum = EC_POINT_new(group);
  const BIGNUM* n = EC_GROUP_get0_order(group);
  // The chain stops at the first step that fails, so a public key off the curve or a sum at
  // infinity, which has no affine coordinates, gives false just like a wrong signature. |x1| is
  // reused for the final value compared with r.
  const bool ok = BN_bin2bn(e.data(), static_cast<int>(e.size()), be) != nullptr &&
                  BN_bin2bn(sig.data(), w, r) != nullptr &&
                  BN_bin2bn(sig.data() + w, w, s) != nullptr && BN_mod_add(t, r, s, n, ctx) &&
                  BN_bin2bn(key.x.data(), w, px) != nullptr &&
                  BN_bin2bn(key.y.data(), w, py) != nullptr &&
                  EC_POINT_set_affine_coordinates(group, p, px, py, ctx) &&
                  EC_POINT_mul(group, sum, s, p, t, ctx) &&
                  EC_POINT_get_affine_coordinates(group, sum, x1, nullptr, ctx) &&
                  BN_mod_add(x1, be, x1, n, ctx) && BN_cmp(x1, r) == 0;
  EC_POINT_free(p);
  EC_POINT_free(sum);
  BN_CTX_end(ctx);
  BN_CTX_free(ctx);
  return ok;
}

// ---- Google Benchmark table: ours, groups built once.

void BM_Sign(benchmark::State& state, const CurveProfile* profile) {
  // Key and digest are made ahead of the loop, so the time per iteration is that of signing alone.
  const Key k = make_key(*profile);
  const Bytes e = random_bytes(profile->id_digest_length());
  Bytes sig(2 * profile->width);
  CurveScope groups;
  for (auto _ : state) {
    if (lumetra::curve::sign(*profile, e.data(), e.size(), k.d.data(), sig.data()) != RC_OK) {
      // This marks the benchmark as failed but doesn't leave the loop body, so the rest of the
      // iteration still runs.
      state.SkipWithError("sign failed");
    }
    benchmark::DoNotOptimize(sig.data());
  }
}

void BM_Verify(benchmark::State& state, const CurveProfile* profile) {
  const Key k = make_key(*profile);
  const Bytes e = random_bytes(profile->id_digest_length());
  Bytes sig(2 * profile->width);
  CurveScope groups;
  // One signature, made after the scope is open, serves every iteration of the loop.
  lumetra::curve::sign(*profile, e.data(), e.size(), k.d.data(), sig.data());
  for (auto _ : state) {
    if (lumetra::curve::verify(*profile, e.data(), e.size(), sig.data(), sig.size(), k.x.data(),
                               k.y.data()) != RC_OK) {
      state.SkipWithError("verify failed");
    }
  }
}

void BM_KeyGen(benchmark::State& state, const CurveProfile* profile) {
  const std::size_t w = profile->width;
  Bytes x(w), y(w), d(w);
  CurveScope groups;
  for (auto _ : state) {
    // The lengths are passed by pointer, so they are set to the full width again for each key.
    std::size_t xl = w, yl = w, dl = w;
    if (lumetra::curve::generate_key_pair(*profile, x.data(), &xl, y.data(), &yl, d.data(), &dl) !=
        0) {
      state.SkipWithError("key generation failed");
    }
    // Keeps the compiler from treating the generated key as unused and dropping work.
    benchmark::DoNotOptimize(d.data());
  }
}

// The captured name becomes part of the benchmark's name, as in BM_Sign/SM2. These lines only
// register; the bodies run from main, on the arithmetic path active at that time.
BENCHMARK_CAPTURE(BM_Sign, SM2, &kSm2Profile)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Verify, SM2, &kSm2Profile)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_KeyGen, SM2, &kSm2Profile)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Sign, ECC512, &kGmEcc512Profile)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Verify, ECC512, &kGmEcc512Profile)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_KeyGen, ECC512, &kGmEcc512Profile)->Unit(benchmark::kMicrosecond);

// ---- Paired ratios.

constexpr int kBatch = 20;        // operations per timed body
constexpr double kSeconds = 1.0;  // CPU seconds per ratio
// Given with kSeconds to every ratio in this program, so all of them are measured on the same
// terms.
constexpr std::size_t kMinPairs = 15;

// A body that runs |op| kBatch times and fails when one run does.
std::function<bool()> batch(std::function<bool()> op) {
  // |op| is copied into the returned body, but the lambdas passed in below capture by reference,
  // so a body must not outlive the function whose locals it uses.
  return [op] {
    for (int i = 0; i < kBatch; ++i) {
      if (!op()) return false;
    }
    return true;
  };
}

// A ratio of zero or less stands for a failed measurement and gets no verdict. The comparison uses
// the unrounded value: 19.996 against a target of 20 prints as 20.00x but counts as not met.
void report(const char* what, double ratio, double target) {
  std::printf("  %-44s", what);
  if (ratio <= 0) {
    std::printf(" failed\n");
    return;
  }
  std::printf(" %7.2fx  (target >= %4.0fx: %s)\n", ratio, target,
              ratio >= target ? "met" : "NOT met");
}

void sm2_ratios() {
  const CurveProfile& p = kSm2Profile;
  const Key k = make_key(p);
  // Both sides get the same key and the same 32-byte digest, so they do equal work.
  EVP_PKEY* key = openssl_sm2_key(k);
  const Bytes e = random_bytes(32);
  Bytes sig(64);
  // OpenSSL writes its signature as DER, two integers of up to 33 content bytes each, at most 72
  // bytes in all, so 80 is enough. Ours is a plain 64 bytes.
  Bytes ossl_sig(80);
  std::size_t ossl_len = ossl_sig.size();
  {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
    EVP_PKEY_sign_init(ctx);
    EVP_PKEY_sign(ctx, ossl_sig.data(), &ossl_len, e.data(), e.size());
    EVP_PKEY_CTX_free(ctx);
    // |ossl_len| went in as capacity and came back as the length used; cutting the buffer to it
    // gives verification exactly the DER bytes.
    ossl_sig.resize(ossl_len);
    // Closes with this block, before the groups are built by hand for the first set of ratios.
    CurveScope groups;
    lumetra::curve::sign(p, e.data(), e.size(), k.d.data(), sig.data());
  }

  // Ours with the groups built once; OpenSSL with one context reused.
  SM2_InitGroup();
  // Both groups stay up until the CurveRegistry_ReleaseAll that follows the first set of ratios.
  GMECC512_InitGroup();
  // Signing, verifying and key generation each need a context of their own, because the init call
  // fixes the operation a context performs.
  EVP_PKEY_CTX* signCtx = EVP_PKEY_CTX_new(key, nullptr);
  EVP_PKEY_CTX* verifyCtx = EVP_PKEY_CTX_new(key, nullptr);
  EVP_PKEY_sign_init(signCtx);
  EVP_PKEY_verify_init(verifyCtx);
  EVP_PKEY_CTX* genCtx = EVP_PKEY_CTX_new_from_name(nullptr, "SM2", nullptr);
  EVP_PKEY_keygen_init(genCtx);

  // Overwrites |sig| on each run, while ourVerify reads it. That works in any order, since every
  // result is a valid signature of the same digest under the same key.
  const auto ourSign = [&] {
    return lumetra::curve::sign(p, e.data(), e.size(), k.d.data(), sig.data()) == RC_OK;
  };
  const auto ourVerify = [&] {
    return lumetra::curve::verify(p, e.data(), e.size(), sig.data(), sig.size(), k.x.data(),
                                  k.y.data()) == RC_OK;
  };
  Bytes gx(32), gy(32), gd(32);
  const auto ourKeygen = [&] {
    std::size_t xl = 32, yl = 32, dl = 32;
    return lumetra::curve::generate_key_pair(p, gx.data(), &xl, gy.data(), &yl, gd.data(), &dl) ==
           0;
  };
  const auto theirSign = [&] {
    // EVP_PKEY_sign writes the used length back, so the capacity is given anew each time. The
    // output buffer's allocation is part of the measured time.
    std::size_t len = 80;
    Bytes out(80);
    return EVP_PKEY_sign(signCtx, out.data(), &len, e.data(), e.size()) == 1;
  };
  const auto theirVerify = [&] {
    return EVP_PKEY_verify(verifyCtx, ossl_sig.data(), ossl_sig.size(), e.data(), e.size()) == 1;
  };
  const auto theirKeygen = [&] {
    // Starting from null makes OpenSSL allocate the key; freeing it is timed too, and freeing null
    // after a failure does nothing.
    EVP_PKEY* out = nullptr;
    const bool ok = EVP_PKEY_keygen(genCtx, &out) == 1;
    EVP_PKEY_free(out);
    return ok;
  };

  // [d]C1 of decryption: a C1 made by encryption to the key.
  const Bytes msg = random_bytes(16);
  // The ciphertext is the message plus the profile's fixed overhead: 16 bytes and whatever
  // cipher_overhead returns.
  Bytes cipher(msg.size() + lumetra::curve::cipher_overhead(p));
  std::size_t clen = cipher.size();
  lumetra::curve::encrypt(p, msg.data(), msg.size(), k.x.data(), k.y.data(), cipher.data(), &clen);
  Bytes ox(32), oy(32);
  const auto ourKC1 = [&] {
    // C1 comes first in the ciphertext as an uncompressed point: the prefix at byte 0, x at 1 to
    // 32 and y at 33 to 64.
    return lumetra::ecc::mul_point(lumetra::ecc::CurveId::Sm2, k.d.data(), cipher.data() + 1,
                                   cipher.data() + 33, ox.data(), oy.data());
  };
  EC_GROUP* sm2 = EC_GROUP_new_by_curve_name(NID_sm2);
  EC_POINT* c1 = EC_POINT_new(sm2);
  EC_POINT* shared = EC_POINT_new(sm2);
  BN_CTX* bnctx = BN_CTX_new();
  BIGNUM* bd = BN_bin2bn(k.d.data(), 32, nullptr);
  BIGNUM* sx = BN_new();
  BIGNUM* sy = BN_new();
  BN_set_flags(bd, BN_FLG_CONSTTIME);
  // Takes the same 65 bytes of C1 as ourKC1. Decoding happens once here, outside the timed
  // operation.
  EC_POINT_oct2point(sm2, c1, cipher.data(), 65, bnctx);
  const auto theirKC1 = [&] {
    // The null scalar leaves the generator out, so only bd * c1 is computed. Conversion to affine
    // coordinates is included because our function also delivers x and y.
    return EC_POINT_mul(sm2, shared, nullptr, c1, bd, bnctx) == 1 &&
           EC_POINT_get_affine_coordinates(sm2, shared, sx, sy, bnctx) == 1;
  };
  // Whole decryption of the 16-byte message.
  Bytes plain(16);
  const auto ourDecrypt = [&] {
    std::size_t len = plain.size();
    return lumetra::curve::decrypt(p, cipher.data(), cipher.size(), k.d.data(), plain.data(),
                                   &len) == RC_OK;
  };
  // OpenSSL's SM2 ciphertext is DER; its decryption does the same [d]C1.
  Bytes ossl_cipher(256);
  // Capacity on the way in, DER length on the way out; the resize below trims the buffer to what
  // decryption should read.
  std::size_t oclen = ossl_cipher.size();
  EVP_PKEY_CTX* encCtx = EVP_PKEY_CTX_new(key, nullptr);
  EVP_PKEY_encrypt_init(encCtx);
  EVP_PKEY_encrypt(encCtx, ossl_cipher.data(), &oclen, msg.data(), msg.size());
  ossl_cipher.resize(oclen);
  EVP_PKEY_CTX* decCtx = EVP_PKEY_CTX_new(key, nullptr);
  EVP_PKEY_decrypt_init(decCtx);
  const auto theirDecrypt = [&] {
    Bytes out(64);
    std::size_t len = out.size();
    return EVP_PKEY_decrypt(decCtx, out.data(), &len, ossl_cipher.data(), ossl_cipher.size()) == 1;
  };

  using lumetra::bench::paired_ratio;
  std::printf(" SM2 against OpenSSL 3.0 EVP, groups built once / one context reused:\n");
  // Our body goes first and OpenSSL's second, the order behind "OpenSSL time / ours"; swapped, the
  // ratio would be inverted and the targets meaningless.
  report("sign", paired_ratio(batch(ourSign), batch(theirSign), kSeconds, kMinPairs), 20);
  report("verify", paired_ratio(batch(ourVerify), batch(theirVerify), kSeconds, kMinPairs), 6);
  report("key generation", paired_ratio(batch(ourKeygen), batch(theirKeygen), kSeconds, kMinPairs),
         20);
  report("decryption's [d]C1 (vs EC_POINT_mul, SM2 group)",
         paired_ratio(batch(ourKC1), batch(theirKC1), kSeconds, kMinPairs), 10);
  report("whole decryption, 16 bytes",
         paired_ratio(batch(ourDecrypt), batch(theirDecrypt), kSeconds, kMinPairs), 10);
  // Must come after the last built-once ratio and before the per-call ones, whose wrapper builds
  // the groups itself.
  CurveRegistry_ReleaseAll();

  // Per call: ours builds and releases both groups around each operation;
  // OpenSSL makes, initialises and frees a key context.
  const auto perCall = [](std::function<bool()> op) {
    // Wraps an operation so that it finds freshly built groups and leaves none behind, on failure
    // as well, because the result is kept until the release is done. Inside batch() this happens
    // kBatch times per body, once for each operation.
    return [op] {
      SM2_InitGroup();
      GMECC512_InitGroup();
      const bool ok = op();
      CurveRegistry_ReleaseAll();
      return ok;
    };
  };
  const auto theirSignPerCall = [&] {
    EVP_PKEY_CTX* c = EVP_PKEY_CTX_new(key, nullptr);
    std::size_t len = 80;
    Bytes out(80);
    // Stops at the first step that fails; the context is then freed either way, and freeing null
    // is harmless. The other per-call lambdas follow the same pattern.
    const bool ok = c != nullptr && EVP_PKEY_sign_init(c) == 1 &&
                    EVP_PKEY_sign(c, out.data(), &len, e.data(), e.size()) == 1;
    EVP_PKEY_CTX_free(c);
    return ok;
  };
  const auto theirVerifyPerCall = [&] {
    EVP_PKEY_CTX* c = EVP_PKEY_CTX_new(key, nullptr);
    const bool ok = c != nullptr && EVP_PKEY_verify_init(c) == 1 &&
                    EVP_PKEY_verify(c, ossl_sig.data(), ossl_sig.size(), e.data(), e.size()) == 1;
    EVP_PKEY_CTX_free(c);
    return ok;
  };
  const auto theirKeygenPerCall = [&] {
    EVP_PKEY_CTX* c = EVP_PKEY_CTX_new_from_name(nullptr, "SM2", nullptr);
    EVP_PKEY* out = nullptr;
    // No key is involved here, so the context is made from the algorithm's name; |out| stays null
    // if generation isn't reached.
    const bool ok = c != nullptr && EVP_PKEY_keygen_init(c) == 1 && EVP_PKEY_keygen(c, &out) == 1;
    EVP_PKEY_free(out);
    EVP_PKEY_CTX_free(c);
    return ok;
  };
  const auto theirDecryptPerCall = [&] {
    // Decrypts the ciphertext made earlier; only the context is new on each call.
    EVP_PKEY_CTX* c = EVP_PKEY_CTX_new(key, nullptr);
    Bytes out(64);
    std::size_t len = out.size();
    const bool ok =
        c != nullptr && EVP_PKEY_decrypt_init(c) == 1 &&
        EVP_PKEY_decrypt(c, out.data(), &len, ossl_cipher.data(), ossl_cipher.size()) == 1;
    EVP_PKEY_CTX_free(c);
    return ok;
  };
  std::printf(" SM2 per call (both groups built and released / a context per call):\n");
  report("sign",
         paired_ratio(batch(perCall(ourSign)), batch(theirSignPerCall), kSeconds, kMinPairs), 20);
  report("verify",
         paired_ratio(batch(perCall(ourVerify)), batch(theirVerifyPerCall), kSeconds, kMinPairs),
         6);
  report("key generation",
         paired_ratio(batch(perCall(ourKeygen)), batch(theirKeygenPerCall), kSeconds, kMinPairs),
         20);
  report("whole decryption, 16 bytes",
         paired_ratio(batch(perCall(ourDecrypt)), batch(theirDecryptPerCall), kSeconds, kMinPairs),
         10);

  // Everything here was used by reference in the lambdas above, so it can go only after the last
  // ratio.
  BN_free(sx);
  BN_free(sy);
  BN_clear_free(bd);
  BN_CTX_free(bnctx);
  EC_POINT_free(c1);
  EC_POINT_free(shared);
  EC_GROUP_free(sm2);
  EVP_PKEY_CTX_free(signCtx);
  EVP_PKEY_CTX_free(verifyCtx);
  EVP_PKEY_CTX_free(genCtx);
  EVP_PKEY_CTX_free(encCtx);
  EVP_PKEY_CTX_free(decCtx);
  // The contexts hold their own references to the key, so this drops only the one obtained from
  // openssl_sm2_key.
  EVP_PKEY_free(key);
}

// Compares our ECC512 signing and verification with generic_sign and generic_verify on one key and
// one 64-byte digest. Signatures are 128 bytes, r and s of 64 each.
void ecc512_ratios() {
  const CurveProfile& p = kGmEcc512Profile;
  const Key k = make_key(p);
  const Bytes e = random_bytes(64);
  Bytes sig(128), refSig(128);
  CurveScope groups;
  // The group belongs to the registry and isn't freed here; the pointer is used only while
  // |groups| is in scope.
  const EC_GROUP* group = p.group();
  lumetra::curve::sign(p, e.data(), e.size(), k.d.data(), sig.data());
  const auto ourSign = [&] {
    return lumetra::curve::sign(p, e.data(), e.size(), k.d.data(), sig.data()) == RC_OK;
  };
  // Writes to a buffer of its own, so |sig|, which both verifications read, always comes from our
  // signing.
  const auto refSignOp = [&] { return generic_sign(group, e, k.d, refSig); };
  const auto ourVerify = [&] {
    return lumetra::curve::verify(p, e.data(), e.size(), sig.data(), sig.size(), k.x.data(),
                                  k.y.data()) == RC_OK;
  };
  const auto refVerifyOp = [&] { return generic_verify(group, e, sig, k); };
  using lumetra::bench::paired_ratio;
  std::printf(
      " ECC512 against the same steps on OpenSSL's generic EC arithmetic, groups built "
      "once:\n");
  report("sign", paired_ratio(batch(ourSign), batch(refSignOp), kSeconds, kMinPairs), 5);
  report("verify", paired_ratio(batch(ourVerify), batch(refVerifyOp), kSeconds, kMinPairs), 3);
}

}  // namespace

int main(int argc, char** argv) {
  if (!lumetra::bench::initialize_interleaved(argc, argv)) return 1;
  std::printf("arithmetic path chosen at start-up: %s\n", lumetra::ecc::active_path());
  lumetra::bench::RatioReporter reporter;
  // The table runs before any path is forced, so its absolute times belong to the path chosen at
  // start-up.
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Copied into a string, because force_path changes what active_path reports and the original
  // choice is needed again at the end.
  const std::string chosen = lumetra::ecc::active_path();
  for (const char* path : {"portable", "mulx-adx"}) {
    // A path the processor lacks is reported and skipped, without counting as a failure.
    if (!lumetra::ecc::force_path(path)) {
      std::printf("path %s: not supported on this processor\n", path);
      continue;
    }
    std::printf("path %s (ecc::active_path() = %s), paired ratios OpenSSL time / ours:\n", path,
                lumetra::ecc::active_path());
    sm2_ratios();
    ecc512_ratios();
  }
  lumetra::ecc::force_path(chosen.c_str());
  // A missed target or failed ratio shows only in the printed lines; the exit status stays 0.
  return 0;
}
