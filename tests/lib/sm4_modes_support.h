// Helpers shared by the SM4 mode tests: hex, random data, Sm4Cipher driven
// over random pieces (and in place), OpenSSL's EVP SM4 ciphers as the
// reference, and a path switch that puts the default back when a test ends.
#pragma once

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "Lumetra/hex.h"
#include "Lumetra/sm4.h"

namespace sm4_test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes from_hex(const std::string& hex) {
  Bytes b(hex.size() / 2);
  if (!hex.empty()) {
    EXPECT_EQ(Hex_Decode(hex.data(), hex.size(), b.data()), RC_OK) << hex;
  }
  return b;
}

inline std::string hex(const Bytes& b) {
  static const char* kDigits = "0123456789ABCDEF";
  std::string s;
  for (std::uint8_t x : b) {
    s += kDigits[x >> 4];
    s += kDigits[x & 15];
  }
  return s;
}

inline Bytes random_bytes(std::mt19937& rng, std::size_t n) {
  Bytes b(n);
  for (auto& x : b) x = static_cast<std::uint8_t>(rng());
  return b;
}

inline lumetra::Sm4Options options(lumetra::Sm4Mode mode, bool encrypt, const Bytes& key,
                                   const Bytes& iv) {
  lumetra::Sm4Options o;
  o.mode = mode;
  o.encrypt = encrypt;
  o.key = key.data();
  o.key_length = key.size();
  o.iv = iv.empty() ? nullptr : iv.data();
  o.iv_length = iv.size();
  return o;
}

// The result of a whole run through Sm4Cipher.
struct Outcome {
  ResultCode begin = RC_FAILED;
  ResultCode update = RC_OK;  // the first update that failed, if any
  ResultCode finish = RC_FAILED;
  Bytes out;
};

// Feeds |in| in random pieces (some empty); with |in_place| every piece is
// copied into a buffer of update_bound bytes and processed there, the same
// pointer as input and output. Checks that no call writes past its bound.
inline Outcome run_pieces(const lumetra::Sm4Options& o, const Bytes& in, std::mt19937& rng,
                          bool in_place = false, std::size_t max_piece = 70) {
  Outcome r;
  lumetra::Sm4Cipher c;
  r.begin = c.begin(o);
  if (r.begin != RC_OK) return r;
  std::size_t at = 0;
  while (at < in.size()) {
    std::size_t n = std::uniform_int_distribution<std::size_t>(0, max_piece)(rng);
    n = std::min(n, in.size() - at);
    const std::size_t bound = c.update_bound(n);
    Bytes buf(std::max(bound, n) + 1, 0xA5);
    std::size_t w = 0;
    ResultCode rc;
    if (in_place) {
      std::copy(in.begin() + static_cast<long>(at), in.begin() + static_cast<long>(at + n),
                buf.begin());
      rc = c.update(buf.data(), n, buf.data(), &w);
    } else {
      rc = c.update(in.data() + at, n, buf.data(), &w);
    }
    if (rc != RC_OK) {
      r.update = rc;
      return r;
    }
    EXPECT_LE(w, bound);
    if (!in_place) {
      EXPECT_EQ(buf[bound], 0xA5) << "update wrote past its bound";
    }
    r.out.insert(r.out.end(), buf.begin(), buf.begin() + static_cast<long>(w));
    at += n;
  }
  const std::size_t bound = c.finish_bound();
  Bytes buf(bound + 1, 0xA5);
  std::size_t w = 0;
  r.finish = c.finish(buf.data(), &w);
  EXPECT_LE(w, bound);
  EXPECT_EQ(buf[bound], 0xA5) << "finish wrote past its bound";
  r.out.insert(r.out.end(), buf.begin(), buf.begin() + static_cast<long>(w));
  return r;
}

// One-shot through sm4_crypt; empty optional-like: rc and bytes.
inline ResultCode crypt(const lumetra::Sm4Options& o, const Bytes& in, Bytes* out) {
  std::size_t length = 0;
  ResultCode rc = lumetra::sm4_crypt(o, in.data(), in.size(), nullptr, &length);
  if (rc != RC_OK) return rc;
  // A buffer of one byte or more: a null |out| would be another size query.
  Bytes buf(std::max<std::size_t>(length, 1));
  rc = lumetra::sm4_crypt(o, in.data(), in.size(), buf.data(), &length);
  *out = std::move(buf);
  out->resize(rc == RC_OK ? length : 0);
  return rc;
}

// OpenSSL's EVP SM4 cipher |name| (e.g. "SM4-CBC"), with PKCS#7 padding
// or none; an empty result and a failed expectation when OpenSSL fails.
inline Bytes openssl_crypt(const char* name, bool encrypt, const Bytes& key, const Bytes& iv,
                           const Bytes& in, bool pkcs7 = false) {
  EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, name, nullptr);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  Bytes out(in.size() + 32);
  int n1 = 0, n2 = 0;
  const bool ok =
      cipher != nullptr && ctx != nullptr &&
      EVP_CipherInit_ex2(ctx, cipher, key.data(), iv.empty() ? nullptr : iv.data(), encrypt ? 1 : 0,
                         nullptr) == 1 &&
      EVP_CIPHER_CTX_set_padding(ctx, pkcs7 ? 1 : 0) == 1 &&
      EVP_CipherUpdate(ctx, out.data(), &n1, in.data(), static_cast<int>(in.size())) == 1 &&
      EVP_CipherFinal_ex(ctx, out.data() + n1, &n2) == 1;
  EVP_CIPHER_CTX_free(ctx);
  EVP_CIPHER_free(cipher);
  EXPECT_TRUE(ok) << "OpenSSL " << name;
  if (!ok) return {};
  out.resize(static_cast<std::size_t>(n1 + n2));
  return out;
}

// Chooses a block path for the test's lifetime, and the default again after.
class PathChoice {
 public:
  explicit PathChoice(const std::string& name) { ok_ = lumetra::sm4_choose_path(name); }
  ~PathChoice() { lumetra::sm4_choose_path(""); }
  PathChoice(const PathChoice&) = delete;
  PathChoice& operator=(const PathChoice&) = delete;
  bool ok() const { return ok_; }

 private:
  bool ok_;
};

// The block paths this machine runs, by name.
inline std::vector<std::string> supported_paths() {
  std::vector<std::string> names;
  for (const auto& p : lumetra::sm4_paths()) {
    if (p.supported) names.push_back(p.name);
  }
  return names;
}

// A test name for a path name ("aesni-avx2" -> "aesni_avx2").
inline std::string path_test_name(const ::testing::TestParamInfo<std::string>& param) {
  std::string s = param.param;
  std::replace(s.begin(), s.end(), '-', '_');
  return s;
}

}  // namespace sm4_test
