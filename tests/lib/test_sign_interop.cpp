// SM2 signatures exchanged with OpenSSL's own SM2: ours over e = ZM(default
// identity, Q, M) verify with OpenSSL's EVP SM2/SM3 over M, and OpenSSL's
// signatures over M, DER-decoded and padded, verify with SM2_Verify over e.
// Keys, messages and signatures cover values with leading zero bytes.
#include <openssl/core_names.h>
#include <openssl/param_build.h>

#include "sign_support.h"

namespace sign_test {
namespace {

using MdCtx = ossl::UniquePtr<EVP_MD_CTX>;
using PkeyCtx = ossl::UniquePtr<EVP_PKEY_CTX>;

const Bytes kDefaultId(SM2_DEFAULT_USER_ID, SM2_DEFAULT_USER_ID + SM2_DEFAULT_USER_ID_LENGTH);

// The SM2 byte forms: w-byte halves and coordinates, 32-byte e.
const std::size_t kW = lumetra::Curve::sm2().width();
const int kWi = static_cast<int>(kW);

// An OpenSSL SM2 key (named curve) holding d and Q = 04 || x || y.
Pkey openssl_key(const KeyPair& k) {
  const Bytes q = k.point();
  Bn d = bn(k.d);
  OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
  EXPECT_EQ(OSSL_PARAM_BLD_push_utf8_string(bld, OSSL_PKEY_PARAM_GROUP_NAME, "SM2", 0), 1);
  EXPECT_EQ(OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_PRIV_KEY, d.get()), 1);
  EXPECT_EQ(OSSL_PARAM_BLD_push_octet_string(bld, OSSL_PKEY_PARAM_PUB_KEY, q.data(), q.size()), 1);
  OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(bld);
  PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "SM2", nullptr));
  EVP_PKEY* pkey = nullptr;
  EXPECT_EQ(EVP_PKEY_fromdata_init(ctx.get()), 1);
  EXPECT_EQ(EVP_PKEY_fromdata(ctx.get(), &pkey, EVP_PKEY_KEYPAIR, params), 1);
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(bld);
  return Pkey(pkey);
}

// EVP_DigestSign/Verify with SM3 and the distinguishing identity set
// explicitly (OpenSSL 3.0's default identity is empty). The md context does
// not own the key context; members are destroyed md first.
struct SigCtx {
  PkeyCtx pctx;
  MdCtx md;
};

SigCtx digest_ctx(EVP_PKEY* pkey, bool signing) {
  SigCtx c{PkeyCtx(EVP_PKEY_CTX_new(pkey, nullptr)), MdCtx(EVP_MD_CTX_new())};
  EXPECT_EQ(EVP_PKEY_CTX_set1_id(c.pctx.get(), kDefaultId.data(), kDefaultId.size()), 1);
  EVP_MD_CTX_set_pkey_ctx(c.md.get(), c.pctx.get());
  const int rc = signing ? EVP_DigestSignInit(c.md.get(), nullptr, EVP_sm3(), nullptr, pkey)
                         : EVP_DigestVerifyInit(c.md.get(), nullptr, EVP_sm3(), nullptr, pkey);
  EXPECT_EQ(rc, 1);
  return c;
}

bool openssl_verifies(EVP_PKEY* pkey, const Bytes& msg, const Bytes& der) {
  SigCtx c = digest_ctx(pkey, false);
  return EVP_DigestVerify(c.md.get(), der.data(), der.size(), msg.data(), msg.size()) == 1;
}

Bytes openssl_signs(EVP_PKEY* pkey, const Bytes& msg) {
  SigCtx c = digest_ctx(pkey, true);
  Bytes der(80);
  std::size_t len = der.size();
  EXPECT_EQ(EVP_DigestSign(c.md.get(), der.data(), &len, msg.data(), msg.size()), 1);
  der.resize(len);
  return der;
}

Bytes zm(const KeyPair& k, const Bytes& msg) {
  const Bytes q = k.point();
  Bytes e(lumetra::Curve::sm2().id_digest_length());
  std::size_t len = e.size();
  EXPECT_EQ(SM2_ComputeZM(kDefaultId.data(), kDefaultId.size(), q.data(), msg.data(), msg.size(),
                          e.data(), &len),
            RC_OK);
  return e;
}

// Decodes a DER value and pads both halves to w bytes.
Bytes raw_from_der(const Bytes& der, int* r_len, int* s_len) {
  Bytes r(kW), s(kW);
  EXPECT_EQ(SM2_DecodeSignatureDER(der.data(), static_cast<int>(der.size()), r.data(), r_len,
                                   s.data(), s_len),
            0);
  Bytes raw(2 * kW, 0);
  std::copy(r.begin(), r.begin() + *r_len, raw.begin() + (kWi - *r_len));
  std::copy(s.begin(), s.begin() + *s_len, raw.begin() + (2 * kWi - *s_len));
  return raw;
}

class Sm2Interop : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(SM2_InitGroup(), 0);
    ASSERT_EQ(GMECC512_InitGroup(), 0);
  }
  void TearDown() override { CurveRegistry_ReleaseAll(); }

  // One exchange in both directions; reports the shortest r and s seen.
  void exchange(const KeyPair& k, const Bytes& msg) {
    Pkey pkey = openssl_key(k);
    ASSERT_NE(pkey, nullptr);
    const Bytes e = zm(k, msg);

    // Ours -> OpenSSL.
    Bytes sig(lumetra::Curve::sm2().signature_length());
    ASSERT_EQ(SM2_Sign(e.data(), e.size(), k.d.data(), sig.data()), RC_OK);
    Bytes der(lumetra::Curve::sm2().max_signature_der_length());
    int der_len = 0;
    ASSERT_EQ(SM2_EncodeSignatureDER(sig.data(), sig.data() + kW, der.data(), &der_len), 0);
    der.resize(static_cast<std::size_t>(der_len));
    EXPECT_TRUE(openssl_verifies(pkey.get(), msg, der)) << to_hex(sig);
    short_r_ours_ = short_r_ours_ || sig[0] == 0;

    // OpenSSL -> ours.
    const Bytes theirs = openssl_signs(pkey.get(), msg);
    int rl = 0, sl = 0;
    const Bytes raw = raw_from_der(theirs, &rl, &sl);
    EXPECT_EQ(SM2_Verify(e.data(), e.size(), raw.data(), raw.size(), k.x.data(), k.y.data()), RC_OK)
        << to_hex(theirs);
    short_r_theirs_ = short_r_theirs_ || rl < kWi;
    short_s_theirs_ = short_s_theirs_ || sl < kWi;

    // A different message does not pass either side.
    Bytes other = msg;
    other.push_back(0x00);
    EXPECT_FALSE(openssl_verifies(pkey.get(), other, der));
    const Bytes e2 = zm(k, other);
    EXPECT_EQ(SM2_Verify(e2.data(), e2.size(), raw.data(), raw.size(), k.x.data(), k.y.data()),
              RC_VERIFY_MISMATCH);
  }

  bool short_r_ours_ = false, short_r_theirs_ = false, short_s_theirs_ = false;
};

TEST_F(Sm2Interop, RandomKeysAndMessages) {
  for (int i = 0; i < 200; ++i) {
    // Keys from our generator and from OpenSSL's arithmetic in turn.
    KeyPair k;
    if (i % 2 == 0) {
      k = {Bytes(kW), Bytes(kW), Bytes(kW)};
      std::size_t xl = kW, yl = kW, dl = kW;
      ASSERT_EQ(SM2_GenerateKeyPair(k.x.data(), &xl, k.y.data(), &yl, k.d.data(), &dl), 0);
    } else {
      k = random_key(kSm2);
    }
    exchange(k, random_bytes(static_cast<std::size_t>(i) * 7 % 300));
  }
}

TEST_F(Sm2Interop, KeysWithLeadingZeroCoordinates) {
  bool x0 = false, y0 = false;
  for (int i = 0; i < 40000 && !(x0 && y0); ++i) {
    const KeyPair k = random_key(kSm2);
    if ((k.x[0] == 0 && !x0) || (k.y[0] == 0 && !y0)) {
      x0 = x0 || k.x[0] == 0;
      y0 = y0 || k.y[0] == 0;
      exchange(k, random_bytes(33));
    }
  }
  EXPECT_TRUE(x0 && y0) << "no key with a leading zero in x and in y found";
}

// r and s with leading zero bytes: about one signature in 256 each.
TEST_F(Sm2Interop, SignaturesWithLeadingZeroHalves) {
  const KeyPair k = random_key(kSm2);
  const Bytes msg = random_bytes(10);
  for (int i = 0; i < 20000 && !(short_r_ours_ && short_r_theirs_ && short_s_theirs_); ++i) {
    exchange(k, msg);
  }
  EXPECT_TRUE(short_r_ours_);
  EXPECT_TRUE(short_r_theirs_);
  EXPECT_TRUE(short_s_theirs_);
}

}  // namespace
}  // namespace sign_test
