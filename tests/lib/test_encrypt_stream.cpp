// Encryption and decryption as streams, on both curves: with the same k, the
// stream gives the one-shot functions' bytes however the message is cut into
// pieces; decryption refuses a changed ciphertext at finish and takes nothing
// more after it; the all-zero key stream rule gives the one-shot results; and
// the calls refuse what they cannot do.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "Lumetra/curve/encrypt_stream.h"
#include "Lumetra/curve/pke.h"
#include "lib/pke_support.h"

namespace {

using namespace pke_test;
using lumetra::curve::DecryptStream;
using lumetra::curve::EncryptStream;
using lumetra::curve::kC3Length;

using Pieces = std::vector<std::size_t>;

constexpr std::uint8_t kSentinel = 0x5A;

Bytes pattern_bytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<std::uint8_t>(rng());
  return b;
}

// |total| bytes cut into pieces of the sizes in |pattern|, repeated; the last
// piece is cut short.
Pieces cut_as(std::size_t total, const Pieces& pattern) {
  Pieces out;
  for (std::size_t i = 0, left = total; left > 0; ++i) {
    const std::size_t n = std::min(left, pattern[i % pattern.size()]);
    out.push_back(n);
    left -= n;
  }
  return out;
}

Pieces random_pieces(std::size_t total, unsigned seed) {
  std::mt19937 rng(seed);
  Pieces out;
  for (std::size_t left = total; left > 0;) {
    const std::size_t n = std::min<std::size_t>(left, rng() % 5 == 0 ? rng() % 5000 : rng() % 100);
    out.push_back(n);
    left -= n;
  }
  return out;
}

// The cuts that matter to a key stream of 32-byte blocks and a digest of
// 64-byte blocks, and empty pieces between them.
const std::vector<std::pair<std::string, Pieces>> kPatterns = {
    {"whole", {SIZE_MAX}}, {"1", {1}},   {"31", {31}},
    {"32", {32}},          {"33", {33}}, {"63", {63}},
    {"64", {64}},          {"65", {65}}, {"mixed with empty", {0, 1, 0, 31, 32, 0, 33, 63, 64, 65}},
};

const std::size_t kLengths[] = {1, 2, 31, 32, 33, 63, 64, 65, 97, 128, 129, 300, 4097, 70001};

class EncryptStreams : public WithGroups {
 protected:
  const lumetra::curve::CurveProfile& profile() const { return curve().facade->profile(); }
  std::size_t c1_length() const { return 1 + 2 * curve().width(); }

  // A k in [1, n - 1] whose key stream does not start with a zero byte, so
  // that every message length encrypts with it (the one-shot function
  // refuses a fixed k for a message whose key stream is all zero).
  Bn usable_k(const KeyPair& key) const {
    for (;;) {
      Bn k(BN_new());
      EXPECT_EQ(BN_rand_range(k.get(), EC_GROUP_get0_order(group())), 1);
      if (BN_is_zero(k.get())) continue;
      const std::uint8_t one = 0;
      std::uint8_t out[1 + 2 * 64 + 1 + 32];
      std::size_t len = sizeof(out);
      if (lumetra::curve::encrypt(profile(), &one, 1, key.x.data(), key.y.data(), out, &len,
                                  k.get()) == RC_OK) {
        return k;
      }
    }
  }

  Bytes one_shot(const Bytes& msg, const KeyPair& key, const BIGNUM* k) const {
    std::size_t len = msg.size() + curve().cipher_overhead();
    Bytes out(len);
    EXPECT_EQ(lumetra::curve::encrypt(profile(), msg.data(), msg.size(), key.x.data(), key.y.data(),
                                      out.data(), &len, k),
              RC_OK);
    return out;
  }

  // C1 || C2 || C3 from the stream, the message given in |pieces|, C2 made in
  // a separate buffer or in place.
  Bytes streamed(const Bytes& msg, const KeyPair& key, const BIGNUM* k, const Pieces& pieces,
                 bool inPlace, std::uint64_t lengthAtLeast) const {
    EncryptStream enc;
    EXPECT_EQ(enc.begin(profile(), key.x.data(), key.y.data(), lengthAtLeast, k), RC_OK);
    EXPECT_EQ(enc.c1_length(), c1_length());
    Bytes out(enc.c1(), enc.c1() + enc.c1_length());
    std::size_t at = 0;
    for (std::size_t n : pieces) {
      Bytes piece(msg.begin() + static_cast<std::ptrdiff_t>(at),
                  msg.begin() + static_cast<std::ptrdiff_t>(at + n));
      Bytes c2(n);
      std::uint8_t* dst = inPlace ? piece.data() : c2.data();
      EXPECT_EQ(enc.update(piece.data(), n, dst), RC_OK);
      out.insert(out.end(), dst, dst + n);
      at += n;
    }
    EXPECT_EQ(at, msg.size());
    EXPECT_EQ(enc.length(), msg.size());
    Bytes c3(kC3Length);
    EXPECT_EQ(enc.finish(c3.data()), RC_OK);
    out.insert(out.end(), c3.begin(), c3.end());
    return out;
  }

  // Decrypts C1 || C2 || C3 with C2 in |pieces|; the plaintext that update
  // wrote, and finish's answer.
  ResultCode stream_decrypt(const Bytes& cipher, const Bytes& d, const Pieces& pieces, bool inPlace,
                            Bytes* plain) const {
    DecryptStream dec;
    const std::size_t c1 = c1_length();
    ResultCode rc = dec.begin(profile(), cipher.data(), c1, d.data());
    if (rc != RC_OK) return rc;
    std::size_t at = c1;
    plain->clear();
    for (std::size_t n : pieces) {
      Bytes piece(cipher.begin() + static_cast<std::ptrdiff_t>(at),
                  cipher.begin() + static_cast<std::ptrdiff_t>(at + n));
      Bytes m(n);
      std::uint8_t* dst = inPlace ? piece.data() : m.data();
      EXPECT_EQ(dec.update(piece.data(), n, dst), RC_OK);
      plain->insert(plain->end(), dst, dst + n);
      at += n;
    }
    EXPECT_EQ(at + kC3Length, cipher.size());
    rc = dec.finish(cipher.data() + at);
    // Whatever finish answered, the stream is closed to more C2 and to a
    // second answer.
    std::uint8_t byte = 0;
    EXPECT_EQ(dec.update(&byte, 1, &byte), RC_BAD_ARGUMENT);
    EXPECT_EQ(dec.finish(cipher.data() + at), RC_BAD_ARGUMENT);
    return rc;
  }
};

INSTANTIATE_TEST_SUITE_P(Curves, EncryptStreams, ::testing::Values(kSm2, kEcc512), curve_name);

TEST_P(EncryptStreams, EqualOneShotForEveryCut) {
  const KeyPair key = new_key();
  const Bn k = usable_k(key);
  for (std::size_t len : kLengths) {
    const Bytes msg = pattern_bytes(len, static_cast<unsigned>(len));
    const Bytes want = one_shot(msg, key, k.get());
    std::vector<std::pair<std::string, Pieces>> cuts;
    for (const auto& [name, pattern] : kPatterns) cuts.emplace_back(name, cut_as(len, pattern));
    for (unsigned seed = 1; seed <= 3; ++seed) {
      cuts.emplace_back("random " + std::to_string(seed), random_pieces(len, seed * 1000 + len));
    }
    for (const auto& [name, pieces] : cuts) {
      for (bool inPlace : {false, true}) {
        SCOPED_TRACE(::testing::Message()
                     << "length " << len << ", pieces " << name << (inPlace ? ", in place" : ""));
        ASSERT_EQ(to_hex(streamed(msg, key, k.get(), pieces, inPlace, len)), to_hex(want));
        Bytes plain;
        ASSERT_EQ(stream_decrypt(want, key.d, pieces, inPlace, &plain), RC_OK);
        ASSERT_EQ(plain, msg);
      }
    }
  }
}

// A caller that reads ahead passes a lower bound on the length: with a k
// whose key stream starts nonzero the ciphertext is the same, and a message
// shorter than the bound is refused at finish.
TEST_P(EncryptStreams, LowerBoundOnTheLength) {
  const KeyPair key = new_key();
  const Bn k = usable_k(key);
  const Bytes msg = pattern_bytes(1000, 8);
  const Bytes want = one_shot(msg, key, k.get());
  for (std::uint64_t bound : {1u, 32u, 999u, 1000u}) {
    SCOPED_TRACE(bound);
    EXPECT_EQ(to_hex(streamed(msg, key, k.get(), random_pieces(1000, 9), false, bound)),
              to_hex(want));
  }

  EncryptStream enc;
  ASSERT_EQ(enc.begin(profile(), key.x.data(), key.y.data(), 10, k.get()), RC_OK);
  Bytes c2(10);
  ASSERT_EQ(enc.update(msg.data(), 9, c2.data()), RC_OK);
  std::uint8_t c3[kC3Length];
  EXPECT_EQ(enc.finish(c3), RC_BAD_ARGUMENT);
  ASSERT_EQ(enc.update(msg.data() + 9, 1, c2.data() + 9), RC_OK);
  EXPECT_EQ(enc.finish(c3), RC_OK);
  EXPECT_EQ(
      to_hex(concat({Bytes(enc.c1(), enc.c1() + enc.c1_length()), c2, Bytes(c3, c3 + kC3Length)})),
      to_hex(one_shot(slice(msg, 0, 10), key, k.get())));
}

// Random k: every stream draws its own, and the ciphertext decrypts with the
// one-shot function.
TEST_P(EncryptStreams, RandomKDecryptsOneShot) {
  const KeyPair key = new_key();
  const Bytes msg = pattern_bytes(5000, 10);
  const Bytes a = streamed(msg, key, nullptr, cut_as(msg.size(), {4096}), false, 4096);
  const Bytes b = streamed(msg, key, nullptr, cut_as(msg.size(), {4096}), false, 4096);
  EXPECT_NE(slice(a, 0, c1_length()), slice(b, 0, c1_length()));
  for (const Bytes* cipher : {&a, &b}) {
    Bytes plain(msg.size());
    std::size_t len = plain.size();
    ASSERT_EQ(lumetra::curve::decrypt(profile(), cipher->data(), cipher->size(), key.d.data(),
                                      plain.data(), &len),
              RC_OK);
    EXPECT_EQ(plain, msg);
  }
}

// C1 || C3 || C2 in one stream: a pass for C3 alone, rewind, a pass for C2.
TEST_P(EncryptStreams, RewindForAC3FirstPass) {
  const KeyPair key = new_key();
  const Bn k = usable_k(key);
  const Bytes msg = pattern_bytes(777, 11);
  const Bytes want = one_shot(msg, key, k.get());
  const Pieces pieces = random_pieces(msg.size(), 12);

  EncryptStream enc;
  ASSERT_EQ(enc.begin(profile(), key.x.data(), key.y.data(), msg.size(), k.get()), RC_OK);
  std::size_t at = 0;
  for (std::size_t n : pieces) {
    ASSERT_EQ(enc.update(msg.data() + at, n, nullptr), RC_OK);
    at += n;
  }
  Bytes first(kC3Length), second(kC3Length);
  ASSERT_EQ(enc.finish(first.data()), RC_OK);
  ASSERT_EQ(enc.rewind(), RC_OK);
  EXPECT_EQ(enc.length(), 0u);
  Bytes c2(msg.size());
  at = 0;
  for (std::size_t n : pieces) {
    ASSERT_EQ(enc.update(msg.data() + at, n, c2.data() + at), RC_OK);
    at += n;
  }
  ASSERT_EQ(enc.finish(second.data()), RC_OK);
  EXPECT_EQ(first, second);
  EXPECT_EQ(to_hex(concat({Bytes(enc.c1(), enc.c1() + enc.c1_length()), c2, second})),
            to_hex(want));
}

// Which byte is changed and where the stream refuses: C1 at begin (its
// coordinates leave the curve), C2 and C3 at finish; the tag byte of C1 is
// not examined.
TEST_P(EncryptStreams, ChangedCiphertextIsRefusedAtFinish) {
  const KeyPair key = new_key();
  const Bytes msg = pattern_bytes(200, 13);
  const Bytes cipher = one_shot(msg, key, usable_k(key).get());
  const std::size_t w = curve().width();
  struct Case {
    const char* name;
    std::size_t at;
    ResultCode expected;
  };
  const Case cases[] = {
      {"C1 tag", 0, RC_OK},
      {"C1 x", 1, RC_FAILED},
      {"C1 y last", 2 * w, RC_FAILED},
      {"C2 first", 1 + 2 * w, RC_FAILED},
      {"C2 middle", 1 + 2 * w + 100, RC_FAILED},
      {"C2 last", 2 * w + 200, RC_FAILED},
      {"C3 first", 1 + 2 * w + 200, RC_FAILED},
      {"C3 last", cipher.size() - 1, RC_FAILED},
  };
  for (const Case& c : cases) {
    for (const auto& pieces : {cut_as(msg.size(), {64}), random_pieces(msg.size(), 14)}) {
      SCOPED_TRACE(c.name);
      Bytes plain;
      EXPECT_EQ(stream_decrypt(flipped(cipher, c.at), key.d, pieces, false, &plain), c.expected);
    }
  }
  // The wrong key.
  Bytes plain;
  EXPECT_EQ(stream_decrypt(cipher, new_key().d, cut_as(msg.size(), {33}), false, &plain),
            RC_FAILED);
}

// GB/T 32918.4 draws a new k while t = KDF(x2 || y2, mlen) is all zero, and
// decryption refuses such a t. A k whose key stream starts with a zero byte
// (found here with OpenSSL's arithmetic and SM3, one k in 256) makes t all
// zero for a 1-byte message but not for a 2-byte one, when its second byte
// is nonzero.
TEST_P(EncryptStreams, AllZeroKeyStream) {
  const KeyPair key = new_key();
  const std::size_t w = curve().width();
  const ZyFinalType fin = profile().aux_digest;
  BnCtx ctx(BN_CTX_new());
  Point p(EC_POINT_new(group())), c1p(EC_POINT_new(group())), s(EC_POINT_new(group()));
  Bn px = bn(key.x), py = bn(key.y);
  ASSERT_EQ(EC_POINT_set_affine_coordinates(group(), p.get(), px.get(), py.get(), ctx.get()), 1);

  // SM3 of |parts| with the profile's finalisation (32 bytes).
  const auto hash = [&](std::initializer_list<Bytes> parts) {
    Bytes in = concat(parts);
    Bytes h(32);
    unsigned hl = 0;
    EXPECT_EQ(EVP_Digest(in.data(), in.size(), h.data(), &hl, EVP_sm3(), nullptr), 1);
    if (fin == ZY_FINAL_256) {
      for (std::size_t i = 0; i < 32; ++i) h[i] ^= static_cast<std::uint8_t>(ZY_MASK_256[i]);
    }
    return h;
  };

  Bn k(BN_new());
  Bytes c1, x2, y2, t;
  for (int tries = 0;; ++tries) {
    ASSERT_LT(tries, 20000) << "no k with a zero first key byte";
    ASSERT_EQ(BN_rand_range(k.get(), EC_GROUP_get0_order(group())), 1);
    if (BN_is_zero(k.get())) continue;
    ASSERT_EQ(EC_POINT_mul(group(), s.get(), nullptr, p.get(), k.get(), ctx.get()), 1);
    Bn sx(BN_new()), sy(BN_new());
    ASSERT_EQ(EC_POINT_get_affine_coordinates(group(), s.get(), sx.get(), sy.get(), ctx.get()), 1);
    x2 = bn_bytes(sx.get(), w);
    y2 = bn_bytes(sy.get(), w);
    t = hash({x2, y2, Bytes{0, 0, 0, 1}});
    if (t[0] == 0 && t[1] != 0) break;
  }
  ASSERT_EQ(EC_POINT_mul(group(), c1p.get(), k.get(), nullptr, nullptr, ctx.get()), 1);
  Bn c1x(BN_new()), c1y(BN_new());
  ASSERT_EQ(EC_POINT_get_affine_coordinates(group(), c1p.get(), c1x.get(), c1y.get(), ctx.get()),
            1);
  c1 = concat({Bytes{0x04}, bn_bytes(c1x.get(), w), bn_bytes(c1y.get(), w)});

  // Encryption with this k: refused for one byte, by the one-shot function
  // and by a stream told the exact length; a stream told "at least 2" keeps
  // k and refuses a 1-byte message at finish; two bytes encrypt.
  const Bytes one = {0x5A}, two = {0x5A, 0xC3};
  std::uint8_t out[1 + 2 * 64 + 2 + 32];
  std::size_t len = sizeof(out);
  EXPECT_EQ(lumetra::curve::encrypt(profile(), one.data(), 1, key.x.data(), key.y.data(), out, &len,
                                    k.get()),
            RC_FAILED);
  EncryptStream enc;
  EXPECT_EQ(enc.begin(profile(), key.x.data(), key.y.data(), 1, k.get()), RC_FAILED);
  EXPECT_EQ(enc.update(one.data(), 1, out), RC_BAD_ARGUMENT);
  ASSERT_EQ(enc.begin(profile(), key.x.data(), key.y.data(), 2, k.get()), RC_OK);
  EXPECT_EQ(Bytes(enc.c1(), enc.c1() + enc.c1_length()), c1);
  ASSERT_EQ(enc.update(one.data(), 1, out), RC_OK);
  EXPECT_EQ(out[0], one[0]);  // C2 = M XOR 00
  std::uint8_t c3[kC3Length];
  EXPECT_EQ(enc.finish(c3), RC_BAD_ARGUMENT);
  const Bytes twoCipher =
      concat({c1, Bytes{two[0], static_cast<std::uint8_t>(two[1] ^ t[1])}, hash({x2, two, y2})});
  EXPECT_EQ(to_hex(streamed(two, key, k.get(), {1, 1}, false, 2)), to_hex(twoCipher));
  EXPECT_EQ(to_hex(one_shot(two, key, k.get())), to_hex(twoCipher));

  // Decryption of the 1-byte ciphertext such a k makes (C2 = M, C3 matching):
  // refused, by the stream and the one-shot function; the 2-byte one opens.
  const Bytes oneCipher = concat({c1, one, hash({x2, one, y2})});
  Bytes plain;
  EXPECT_EQ(stream_decrypt(oneCipher, key.d, {1}, false, &plain), RC_FAILED);
  Bytes m(4, kSentinel);
  len = m.size();
  EXPECT_EQ(lumetra::curve::decrypt(profile(), oneCipher.data(), oneCipher.size(), key.d.data(),
                                    m.data(), &len),
            RC_FAILED);
  EXPECT_EQ(m, Bytes(4, kSentinel));
  EXPECT_EQ(stream_decrypt(twoCipher, key.d, {1, 1}, false, &plain), RC_OK);
  EXPECT_EQ(plain, two);
}

// What the calls refuse, and the empty slot.
TEST_P(EncryptStreams, Refusals) {
  const KeyPair key = new_key();
  const Bytes msg = pattern_bytes(40, 15);
  const Bytes cipher = one_shot(msg, key, usable_k(key).get());
  const std::uint8_t* x = key.x.data();
  const std::uint8_t* y = key.y.data();
  std::uint8_t buf[64];
  std::uint8_t c3[kC3Length];

  EncryptStream enc;
  EXPECT_EQ(enc.update(msg.data(), 1, buf), RC_BAD_ARGUMENT);  // not begun
  EXPECT_EQ(enc.finish(c3), RC_BAD_ARGUMENT);
  EXPECT_EQ(enc.rewind(), RC_BAD_ARGUMENT);
  EXPECT_EQ(enc.begin(profile(), nullptr, y, 1), RC_BAD_ARGUMENT);
  EXPECT_EQ(enc.begin(profile(), x, nullptr, 1), RC_BAD_ARGUMENT);
  EXPECT_EQ(enc.begin(profile(), x, y, 0), RC_BAD_ARGUMENT);  // an empty message
  EXPECT_EQ(enc.begin(profile(), x, y, lumetra::KdfStream::kMaxLength + 1), RC_BAD_ARGUMENT);
  EXPECT_EQ(enc.begin(profile(), x, flipped(key.y, 0).data(), 1),
            RC_BAD_ARGUMENT);  // off the curve
  ASSERT_EQ(enc.begin(profile(), x, y, lumetra::KdfStream::kMaxLength), RC_OK);
  ASSERT_EQ(enc.begin(profile(), x, y, 1), RC_OK);
  EXPECT_EQ(enc.update(nullptr, 1, buf), RC_BAD_ARGUMENT);
  EXPECT_EQ(enc.update(nullptr, 0, nullptr), RC_OK);
  EXPECT_EQ(enc.finish(c3), RC_BAD_ARGUMENT);  // nothing yet, and at least 1 byte was promised
  ASSERT_EQ(enc.update(msg.data(), 1, buf), RC_OK);
  EXPECT_EQ(enc.finish(nullptr), RC_BAD_ARGUMENT);
  ASSERT_EQ(enc.finish(c3), RC_OK);
  EXPECT_EQ(enc.update(msg.data(), 1, buf), RC_BAD_ARGUMENT);  // finished
  EXPECT_EQ(enc.finish(c3), RC_BAD_ARGUMENT);

  DecryptStream dec;
  const std::size_t c1 = c1_length();
  EXPECT_EQ(dec.update(cipher.data() + c1, 1, buf), RC_BAD_ARGUMENT);  // not begun
  EXPECT_EQ(dec.finish(cipher.data() + cipher.size() - kC3Length), RC_BAD_ARGUMENT);
  EXPECT_EQ(dec.begin(profile(), nullptr, c1, key.d.data()), RC_BAD_ARGUMENT);
  EXPECT_EQ(dec.begin(profile(), cipher.data(), c1, nullptr), RC_BAD_ARGUMENT);
  EXPECT_EQ(dec.begin(profile(), cipher.data(), c1 - 1, key.d.data()), RC_BAD_ARGUMENT);
  EXPECT_EQ(dec.begin(profile(), cipher.data(), c1 + 1, key.d.data()), RC_BAD_ARGUMENT);
  ASSERT_EQ(dec.begin(profile(), cipher.data(), c1, key.d.data()), RC_OK);
  EXPECT_EQ(dec.update(cipher.data() + c1, 1, nullptr), RC_BAD_ARGUMENT);
  EXPECT_EQ(dec.update(nullptr, 1, buf), RC_BAD_ARGUMENT);
  EXPECT_EQ(dec.finish(nullptr), RC_BAD_ARGUMENT);
  // An empty C2 does not decrypt.
  EXPECT_EQ(dec.finish(cipher.data() + cipher.size() - kC3Length), RC_BAD_ARGUMENT);

  CurveRegistry_ReleaseAll();
  EXPECT_EQ(enc.begin(profile(), x, y, 1), RC_CURVE_NOT_LOADED);
  EXPECT_EQ(dec.begin(profile(), cipher.data(), c1, key.d.data()), RC_CURVE_NOT_LOADED);
}

// The one-shot functions read all their input before they write: the output
// may share storage with the message (or ciphertext), at any offset.
TEST_P(EncryptStreams, OneShotOutputSharingTheInput) {
  const KeyPair key = new_key();
  const Bn k = usable_k(key);
  const Bytes msg = pattern_bytes(300, 17);
  const Bytes want = one_shot(msg, key, k.get());
  const std::size_t overhead = curve().cipher_overhead();
  for (std::size_t msgAt : {std::size_t{0}, std::size_t{1}, c1_length(), overhead}) {
    SCOPED_TRACE(msgAt);
    Bytes buf(msg.size() + overhead + msgAt, kSentinel);
    std::copy(msg.begin(), msg.end(), buf.begin() + static_cast<std::ptrdiff_t>(msgAt));
    std::size_t len = msg.size() + overhead;
    ASSERT_EQ(lumetra::curve::encrypt(profile(), buf.data() + msgAt, msg.size(), key.x.data(),
                                      key.y.data(), buf.data(), &len, k.get()),
              RC_OK);
    EXPECT_EQ(to_hex(slice(buf, 0, len)), to_hex(want));

    Bytes cbuf(want.size() + msgAt, kSentinel);
    std::copy(want.begin(), want.end(), cbuf.begin() + static_cast<std::ptrdiff_t>(msgAt));
    len = msg.size();
    ASSERT_EQ(lumetra::curve::decrypt(profile(), cbuf.data() + msgAt, want.size(), key.d.data(),
                                      cbuf.data(), &len),
              RC_OK);
    EXPECT_EQ(slice(cbuf, 0, len), msg);
  }
}

// A longer message in the pieces a command reads a file in.
TEST_P(EncryptStreams, MegabytesIn64KiBPieces) {
  const KeyPair key = new_key();
  const Bn k = usable_k(key);
  const Bytes msg = pattern_bytes((std::size_t{3} << 20) + 17, 16);
  const Pieces pieces = cut_as(msg.size(), {64 * 1024});
  const Bytes want = one_shot(msg, key, k.get());
  EXPECT_EQ(streamed(msg, key, k.get(), pieces, false, 64 * 1024), want);
  Bytes plain;
  ASSERT_EQ(stream_decrypt(want, key.d, pieces, true, &plain), RC_OK);
  EXPECT_EQ(plain, msg);
}

}  // namespace
