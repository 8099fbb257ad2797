// Decryption of arbitrary ciphertexts under a fixed private key, both curves:
//  - a ciphertext shorter than C1 + C3 is a bad argument;
//  - the size query gives the length of C2, and a capacity one byte short is
//    answered with RC_NO_MEMORY and the length;
//  - a failed decryption leaves the caller's buffer untouched;
//  - a successful one gives |C2| bytes, the same as the message wrapper, and
//    the plaintext encrypts again to a ciphertext that decrypts to it.
#include "fuzz_support.h"

using namespace lumetra::fuzz;

namespace {

constexpr std::uint8_t kCanary = 0x5A;

void decrypt_on(const Curve& curve, ByteView cipher) {
  const KeyPair& key = fixed_key(curve);
  const auto c = exact_copy(cipher);
  const std::size_t overhead = curve.cipher_overhead();

  std::size_t needed = 0;
  const ResultCode query = curve.decrypt(c.get(), cipher.size(), key.d.data(), nullptr, &needed);
  if (cipher.size() < overhead) {
    FUZZ_CHECK(query == RC_BAD_ARGUMENT);
    return;
  }
  FUZZ_CHECK(query == RC_OK);
  const std::size_t m = cipher.size() - overhead;
  FUZZ_CHECK(needed == m);

  if (m > 0) {
    std::unique_ptr<std::uint8_t[]> small(new std::uint8_t[m - 1 == 0 ? 1 : m - 1]);
    std::size_t capacity = m - 1;
    FUZZ_CHECK(curve.decrypt(c.get(), cipher.size(), key.d.data(), small.get(), &capacity) ==
               RC_NO_MEMORY);
    FUZZ_CHECK(capacity == m);
  }

  // Exactly |C2| bytes (one when it is empty), filled with a canary.
  const std::size_t room = m == 0 ? 1 : m;
  std::unique_ptr<std::uint8_t[]> plain(new std::uint8_t[room]);
  std::memset(plain.get(), kCanary, room);
  std::size_t length = m;
  const ResultCode rc = curve.decrypt(c.get(), cipher.size(), key.d.data(), plain.get(), &length);
  FUZZ_CHECK(rc == RC_OK || rc == RC_BAD_ARGUMENT || rc == RC_FAILED);

  std::unique_ptr<std::uint8_t[]> wrapped(new std::uint8_t[room]);
  std::size_t wrappedLength = m;
  const ResultCode wrc =
      curve.decrypt_message(c.get(), key.d.data(), cipher.size(), wrapped.get(), &wrappedLength);
  FUZZ_CHECK((wrc == RC_OK) == (rc == RC_OK));

  if (rc != RC_OK) {
    for (std::size_t i = 0; i < room; ++i) FUZZ_CHECK(plain[i] == kCanary);
    return;
  }
  FUZZ_CHECK(m > 0 && length == m);
  FUZZ_CHECK(wrappedLength == m && std::memcmp(plain.get(), wrapped.get(), m) == 0);

  Bytes again(m + overhead);
  std::size_t againLength = again.size();
  FUZZ_CHECK(curve.encrypt(plain.get(), m, key.x.data(), key.y.data(), again.data(),
                           &againLength) == RC_OK);
  FUZZ_CHECK(againLength == again.size());
  Bytes back(m);
  std::size_t backLength = m;
  FUZZ_CHECK(curve.decrypt(again.data(), again.size(), key.d.data(), back.data(), &backLength) ==
             RC_OK);
  FUZZ_CHECK(backLength == m && std::memcmp(back.data(), plain.get(), m) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  InputScope scope;
  for (const Curve& curve : kCurves) decrypt_on(curve, ByteView(data, size));
  return 0;
}
