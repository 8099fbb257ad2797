// Decryption of arbitrary ciphertexts under a fixed private key, both curves:
//  - a ciphertext shorter than C1 + C3 is a bad argument;
//  - the size query gives the length of C2, and a capacity one byte short is
//    answered with RC_NO_MEMORY and the length;
//  - a failed decryption leaves the caller's buffer untouched;
//  - a successful one gives |C2| bytes, the same as the message wrapper, and
//    the plaintext encrypts again to a ciphertext that decrypts to it;
//  - both raw readings of the bytes (C1 || C2 || C3 and C1 || C3 || C2)
//    through one MultiDecryptStream, in two pieces, answer as the one-shot
//    decryption of each reading does, with the same plaintext.
#include "fuzz_support.h"

using namespace lumetra::fuzz;

namespace {

constexpr std::uint8_t kCanary = 0x5A;

// The one-shot answer for |cipher| read as C1 || C3 || C2.
ResultCode decrypt_c1c3c2(const Curve& curve, ByteView cipher, Bytes* plain) {
  const std::size_t c1 = curve.point_length();
  const std::size_t c3 = 32;
  Bytes reordered(cipher.begin(), cipher.begin() + c1);
  reordered.insert(reordered.end(), cipher.begin() + c1 + c3, cipher.end());
  reordered.insert(reordered.end(), cipher.begin() + c1, cipher.begin() + c1 + c3);
  plain->assign(cipher.size() - curve.cipher_overhead() + 1, 0);
  std::size_t length = plain->size() - 1;
  const ResultCode rc = curve.decrypt(reordered.data(), reordered.size(), fixed_key(curve).d.data(),
                                      plain->data(), &length);
  plain->resize(length);
  return rc;
}

// Both raw readings at once against the one-shot answers.
void multi_on(const Curve& curve, ByteView cipher, ResultCode c1c2c3, const std::uint8_t* plain) {
  const std::size_t c1 = curve.point_length();
  const std::size_t m = cipher.size() - curve.cipher_overhead();
  lumetra::MultiDecryptStream multi;
  const ResultCode begun =
      multi.begin(*curve.facade, cipher.data(), c1, fixed_key(curve).d.data(), 2);
  Bytes second;
  const ResultCode c1c3c2 = decrypt_c1c3c2(curve, cipher, &second);
  if (begun != RC_OK) {
    FUZZ_CHECK(c1c2c3 != RC_OK && c1c3c2 != RC_OK);
    return;
  }
  Bytes out0(m + 1), out1(m + 1);
  const std::size_t cut = m == 0 ? 0 : cipher[0] % (m + 1);
  for (const auto& [from, n] : {std::pair<std::size_t, std::size_t>{0, cut}, {cut, m - cut}}) {
    const std::uint8_t* in[2] = {cipher.data() + c1 + from, cipher.data() + c1 + 32 + from};
    std::uint8_t* out[2] = {out0.data() + from, out1.data() + from};
    FUZZ_CHECK(multi.update(in, n, out) == RC_OK);
  }
  const ResultCode r0 = multi.finish(0, cipher.data() + cipher.size() - 32);
  const ResultCode r1 = multi.finish(1, cipher.data() + c1);
  FUZZ_CHECK((r0 == RC_OK) == (c1c2c3 == RC_OK));
  FUZZ_CHECK((r1 == RC_OK) == (c1c3c2 == RC_OK));
  if (r0 == RC_OK) FUZZ_CHECK(std::memcmp(out0.data(), plain, m) == 0);
  if (r1 == RC_OK)
    FUZZ_CHECK(second.size() == m && std::memcmp(out1.data(), second.data(), m) == 0);
}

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
  multi_on(curve, cipher, rc, plain.get());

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
