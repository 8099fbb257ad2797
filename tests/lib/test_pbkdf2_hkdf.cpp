// PBKDF2 with HMAC-SM3 against OpenSSL's PKCS5_PBKDF2_HMAC over its SM3, and
// HKDF with HMAC-SM3 against OpenSSL's EVP_KDF "HKDF" with the digest SM3.
#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "Lumetra/kdf.h"
#include "lib/test_support.h"

namespace {

using lumetra_test::Bytes;
using lumetra_test::to_hex;

// Fills the bytes around or under an output, so that a stray write shows up as a changed value.
constexpr std::uint8_t kSentinel = 0xA5;

// The standard fixes the sequence of mt19937, so a seed gives the same bytes on every platform and
// a failure can be repeated. With one seed a shorter result is a prefix of a longer one, which is
// why the inputs below use different seeds.
Bytes seeded_bytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<std::uint8_t>(rng());
  return b;
}

// The reference result. The sizes and the iteration count are narrowed to int for OpenSSL, which
// the small values used here fit.
Bytes openssl_pbkdf2(const Bytes& password, const Bytes& salt, int iterations, std::size_t length) {
  Bytes out(length);
  if (PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(password.data()),
                        static_cast<int>(password.size()), salt.data(),
                        static_cast<int>(salt.size()), iterations, EVP_sm3(),
                        static_cast<int>(length), out.data()) != 1) {
    // The empty result returned next also makes the caller's comparison fail, as the lengths asked
    // for are at least 1.
    ADD_FAILURE() << "OpenSSL's PBKDF2 failed";
    return {};
  }
  return out;
}

// Runs our PBKDF2 into a buffer with sentinel bytes after the output.
Bytes lumetra_pbkdf2(const Bytes& password, const Bytes& salt, std::uint32_t iterations,
                     std::size_t length) {
  // Four bytes more than asked for, while the function is told only the real length.
  Bytes out(length + 4, kSentinel);
  EXPECT_EQ(lumetra::pbkdf2_hmac_sm3(password.data(), password.size(), salt.data(), salt.size(),
                                     iterations, out.data(), length),
            RC_OK);
  for (std::size_t i = length; i < out.size(); ++i) {
    EXPECT_EQ(out[i], kSentinel) << "written past the output at " << i;
  }
  // Cuts the sentinel bytes off so that the result compares equal in size to OpenSSL's.
  out.resize(length);
  return out;
}

// Iterations 1, 2 and 1000 (the first link alone, the chained links), output
// lengths around the 32-byte block, passwords and salts empty, short and
// longer than a block (the digested password).
TEST(Pbkdf2HmacSm3, MatchesOpenSsl) {
  struct Input {
    const char* name;
    Bytes password;
    Bytes salt;
  };
  // The HMAC block of SM3 is 64 bytes: the 100-byte password is a key longer than that and is
  // hashed to 32 bytes first, and the 70-byte salt runs over into a further block of the message.
  // An empty vector may give a null data(), so the empty rows may pass null with length 0, which
  // must be accepted.
  const Input kInputs[] = {
      {"empty password and salt", {}, {}},
      {"empty password", {}, seeded_bytes(16, 1)},
      {"empty salt", seeded_bytes(8, 2), {}},
      {"short", seeded_bytes(10, 3), seeded_bytes(16, 4)},
      {"salt past a block", seeded_bytes(20, 5), seeded_bytes(70, 6)},
      {"password past a block", seeded_bytes(100, 7), seeded_bytes(8, 8)},
  };
  const std::uint32_t kIterations[] = {1, 2, 1000};
  // Each output block has 32 bytes, so 33 takes one byte of a second block and 100 takes three
  // whole blocks and 4 bytes of a fourth.
  const std::size_t kLengths[] = {1, 31, 32, 33, 64, 100};
  for (const Input& input : kInputs) {
    for (std::uint32_t iterations : kIterations) {
      for (std::size_t length : kLengths) {
        SCOPED_TRACE(std::string(input.name) + ", " + std::to_string(iterations) +
                     " iterations, length " + std::to_string(length));
        // Compared as hex so that a failure prints readable values.
        EXPECT_EQ(to_hex(lumetra_pbkdf2(input.password, input.salt, iterations, length)),
                  to_hex(openssl_pbkdf2(input.password, input.salt, static_cast<int>(iterations),
                                        length)));
      }
    }
  }
}

// Each refused call has a single thing wrong with it, so the refusal can be put down to that
// argument.
TEST(Pbkdf2HmacSm3, RefusesBadArguments) {
  const std::uint8_t byte = 1;
  std::uint8_t out[32];
  EXPECT_EQ(lumetra::pbkdf2_hmac_sm3(&byte, 1, &byte, 1, 0, out, 32), RC_BAD_ARGUMENT);
  EXPECT_EQ(lumetra::pbkdf2_hmac_sm3(nullptr, 1, &byte, 1, 1, out, 32), RC_BAD_ARGUMENT);
  EXPECT_EQ(lumetra::pbkdf2_hmac_sm3(&byte, 1, nullptr, 1, 1, out, 32), RC_BAD_ARGUMENT);
  EXPECT_EQ(lumetra::pbkdf2_hmac_sm3(&byte, 1, &byte, 1, 1, nullptr, 32), RC_BAD_ARGUMENT);
  // A null output is fine when no bytes are asked for; the call above differs only in its length.
  EXPECT_EQ(lumetra::pbkdf2_hmac_sm3(&byte, 1, &byte, 1, 1, nullptr, 0), RC_OK);
}

// The mode selects extract only, which yields the 32-byte PRK and so needs length 32, or extract
// and expand, which yields length bytes of output.
Bytes openssl_hkdf(const Bytes& ikm, const Bytes& salt, const Bytes& info, std::size_t length,
                   int mode) {
  EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
  EVP_KDF_CTX* ctx = kdf != nullptr ? EVP_KDF_CTX_new(kdf) : nullptr;
  // The context holds its own reference to the algorithm, so this one can be dropped at once, and
  // freeing null does nothing.
  EVP_KDF_free(kdf);
  if (ctx == nullptr) {
    ADD_FAILURE() << "no HKDF in OpenSSL";
    return {};
  }
  // A writable array, because the parameter constructor takes a non-const char pointer; the size 0
  // given there makes it use strlen.
  char digest[] = "SM3";
  // Room for digest, mode, key, salt and info plus the end marker. The entries point at the
  // caller's data and are not copies, so that data must live until the derive call.
  OSSL_PARAM params[6];
  OSSL_PARAM* p = params;
  *p++ = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0);
  *p++ = OSSL_PARAM_construct_int(OSSL_KDF_PARAM_MODE, &mode);
  *p++ = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY,
                                           const_cast<std::uint8_t*>(ikm.data()), ikm.size());
  // Leaving the salt out means the same as an empty one: HKDF then uses 32 zero bytes, and HMAC
  // pads a short key with zeros anyway.
  if (!salt.empty()) {
    *p++ = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT,
                                             const_cast<std::uint8_t*>(salt.data()), salt.size());
  }
  if (!info.empty()) {
    *p++ = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO,
                                             const_cast<std::uint8_t*>(info.data()), info.size());
  }
  *p = OSSL_PARAM_construct_end();
  Bytes out(length);
  const int ok = EVP_KDF_derive(ctx, out.data(), out.size(), params);
  // Freed before the result is looked at, so the failing path releases it too.
  EVP_KDF_CTX_free(ctx);
  if (ok != 1) {
    ADD_FAILURE() << "OpenSSL's HKDF failed";
    return {};
  }
  return out;
}

// Extract then expand, whole and step by step, for salts and infos empty or
// not, at lengths up to the limit of 255 blocks.
TEST(HkdfSm3, MatchesOpenSsl) {
  struct Input {
    const char* name;
    Bytes ikm;
    Bytes salt;
    Bytes info;
  };
  // The 80-byte salt is the HMAC key of the extract step and exceeds the 64-byte block, so it is
  // hashed first. The 200-byte input key is the message of that HMAC.
  const Input kInputs[] = {
      {"all given", seeded_bytes(22, 11), seeded_bytes(13, 12), seeded_bytes(10, 13)},
      {"no salt", seeded_bytes(22, 14), {}, seeded_bytes(10, 15)},
      {"no info", seeded_bytes(32, 16), seeded_bytes(80, 17), {}},
      {"long input key", seeded_bytes(200, 18), seeded_bytes(32, 19), seeded_bytes(100, 20)},
  };
  // 254 * 32 + 1 is 8129 bytes, the shortest output that needs block 255, the last one the
  // one-byte counter can number.
  const std::size_t kLengths[] = {
      1, 31, 32, 33, 42, 64, 100, 254 * 32 + 1, lumetra::HKDF_SM3_MAX_LENGTH};
  for (const Input& input : kInputs) {
    SCOPED_TRACE(input.name);
    const Bytes expectedPrk =
        openssl_hkdf(input.ikm, input.salt, {}, 32, EVP_KDF_HKDF_MODE_EXTRACT_ONLY);
    Bytes prk(32);
    // Fatal on failure, because the expand step below starts from this PRK.
    ASSERT_EQ(lumetra::hkdf_sm3_extract(input.salt.data(), input.salt.size(), input.ikm.data(),
                                        input.ikm.size(), prk.data()),
              RC_OK);
    EXPECT_EQ(to_hex(prk), to_hex(expectedPrk));

    for (std::size_t length : kLengths) {
      SCOPED_TRACE("length " + std::to_string(length));
      const Bytes expected = openssl_hkdf(input.ikm, input.salt, input.info, length,
                                          EVP_KDF_HKDF_MODE_EXTRACT_AND_EXPAND);
      Bytes whole(length + 4, kSentinel);
      ASSERT_EQ(lumetra::hkdf_sm3(input.ikm.data(), input.ikm.size(), input.salt.data(),
                                  input.salt.size(), input.info.data(), input.info.size(),
                                  whole.data(), length),
                RC_OK);
      // Fatal, so that the first overwritten byte ends the test.
      for (std::size_t i = length; i < whole.size(); ++i) ASSERT_EQ(whole[i], kSentinel);
      whole.resize(length);
      EXPECT_EQ(to_hex(whole), to_hex(expected));

      // Expands from our own PRK, already compared with OpenSSL's above, so a mismatch only here
      // points at the expand step.
      Bytes expanded(length);
      ASSERT_EQ(lumetra::hkdf_sm3_expand(prk.data(), input.info.data(), input.info.size(),
                                         expanded.data(), length),
                RC_OK);
      EXPECT_EQ(to_hex(expanded), to_hex(expected));
    }
  }
}

TEST(HkdfSm3, RefusesOutputPastTheLimitAndBadArguments) {
  const Bytes ikm = seeded_bytes(16, 21);
  const Bytes prk = seeded_bytes(32, 22);
  // Large enough for the refused length as well, so a function that wrongly wrote its output would
  // change sentinels and not run past the buffer.
  Bytes out(lumetra::HKDF_SM3_MAX_LENGTH + 1, kSentinel);
  const std::size_t over = lumetra::HKDF_SM3_MAX_LENGTH + 1;
  // Null salt and info come with length 0, which leaves the output length as the reason for the
  // refusal.
  EXPECT_EQ(lumetra::hkdf_sm3(ikm.data(), ikm.size(), nullptr, 0, nullptr, 0, out.data(), over),
            RC_BAD_ARGUMENT);
  EXPECT_EQ(lumetra::hkdf_sm3_expand(prk.data(), nullptr, 0, out.data(), over), RC_BAD_ARGUMENT);
  // Must come before the calls below, which are handed the same buffer.
  for (std::uint8_t b : out) ASSERT_EQ(b, kSentinel) << "written although refused";

  EXPECT_EQ(lumetra::hkdf_sm3_expand(nullptr, nullptr, 0, out.data(), 32), RC_BAD_ARGUMENT);
  // A null info is refused only for its length of 1; the same rule is checked for the salt and the
  // input key in the extract calls.
  EXPECT_EQ(lumetra::hkdf_sm3_expand(prk.data(), nullptr, 1, out.data(), 32), RC_BAD_ARGUMENT);
  EXPECT_EQ(lumetra::hkdf_sm3_expand(prk.data(), nullptr, 0, nullptr, 32), RC_BAD_ARGUMENT);
  EXPECT_EQ(lumetra::hkdf_sm3_extract(nullptr, 1, ikm.data(), ikm.size(), out.data()),
            RC_BAD_ARGUMENT);
  EXPECT_EQ(lumetra::hkdf_sm3_extract(nullptr, 0, nullptr, 1, out.data()), RC_BAD_ARGUMENT);
  EXPECT_EQ(lumetra::hkdf_sm3_extract(nullptr, 0, ikm.data(), ikm.size(), nullptr),
            RC_BAD_ARGUMENT);
}

}  // namespace
