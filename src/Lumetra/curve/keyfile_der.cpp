// The DER checks of key files, and their decryption.
#include <openssl/asn1.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "Lumetra/curve/keyfile_internal.h"
#include "Lumetra/curve/ossl_ptr.h"
#include "Lumetra/der.h"

namespace ossl {
// Vets key bytes before the OpenSSL readers see them, and turns encrypted private keys back into
// plain DER. require_der_key makes a strict DER pass and then a version check on the outer
// SEQUENCE, and for a PRIVATE KEY repeats both on an elliptic-curve key inside it. Decryption has
// two routes: decrypt_private_key_info for the encrypted PKCS #8 form, and open_sec1 for PEM
// bodies whose headers name a cipher. Neither route checks the plaintext's DER or version, so a
// caller has to run require_der_key on the result. Refusals are thrown with text that reads as the
// tail of a sentence, ready for a name in front.
LUMETRA_OSSL_DELETER(X509_SIG, X509_SIG_free);
}  // namespace ossl

namespace lumetra::keyfile::detail {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The value of the INTEGER |e| as text: its decimal value when it fits in
// 64 bits, else "a number of N bytes".
std::string integer_text(const der::Element& e) {
  if (e.length == 0 || e.length > 8) return "a number of " + std::to_string(e.length) + " bytes";
  // Seeds the sign, since DER integers are two's complement: the single byte 80 becomes -128,
  // while 00 80 starts from 0 and becomes 128.
  std::int64_t value = (e.contents[0] & 0x80) != 0 ? -1 : 0;
  for (std::size_t i = 0; i < e.length; ++i) {
    // The shift is done unsigned because shifting a negative signed value left is undefined before
    // C++20.
    value = static_cast<std::int64_t>(static_cast<std::uint64_t>(value) << 8) | e.contents[i];
  }
  return std::to_string(value);
}

// The elements of the SEQUENCE |der| (already checked as strict DER).
std::vector<der::Element> sequence_elements(const std::uint8_t* data, std::size_t length) {
  std::vector<der::Element> elements;
  const std::uint8_t* p = data;
  der::Element outer;
  // Anything but a SEQUENCE gives an empty list, which require_version reports as a missing
  // version.
  if (!der::read_element(p, data + length, &outer) || outer.tag != 0x30) return elements;
  const std::uint8_t* q = outer.contents;
  const std::uint8_t* end = outer.contents + outer.length;
  der::Element e;
  while (q != end && der::read_element(q, end, &e)) elements.push_back(e);
  return elements;
}

// Refuses a version other than |allowed| (one or two values), the first
// element of the SEQUENCE |elements|.
void require_version(const std::vector<der::Element>& elements, const char* form,
                     std::initializer_list<std::uint8_t> allowed, const char* expected,
                     const std::string& suffix) {
  if (elements.empty() || elements[0].tag != 0x02) {
    throw Refusal(Problem::WrongVersion,
                  suffix + " holds " + form + " without its version: a damaged key file");
  }
  const der::Element& v = elements[0];
  for (std::uint8_t a : allowed) {
    // A version matches as one content byte, so 02 01 01 passes for {1}, while 02 02 01 00 falls
    // through and is reported as version 256.
    if (v.length == 1 && v.contents[0] == a) return;
  }
  throw Refusal(Problem::WrongVersion, suffix + " holds " + form + " version " + integer_text(v) +
                                           "; lumetra reads " + expected);
}

void require_strict(const std::uint8_t* data, std::size_t length, const std::string& suffix) {
  // strict_problem gives null for good input, otherwise a phrase that completes the message.
  if (const char* problem = der::strict_problem(data, length)) {
    throw Refusal(Problem::NotDer, suffix + " is not DER: it holds " + problem);
  }
}

void require_ec_private_key_version(const std::uint8_t* data, std::size_t length,
                                    const std::string& suffix) {
  require_version(sequence_elements(data, length), "an EC PRIVATE KEY", {1}, "version 1 only",
                  suffix);
}

// Pass phrase callback for PEM_do_header. A phrase longer than the buffer fails with -1 instead of
// being cut, because a cut phrase would derive a different key. One of exactly size bytes fits:
// the length is returned, so no terminator is written.
int copy_pass_phrase(char* buffer, int size, int /*rwflag*/, void* user) {
  const std::string& phrase = *static_cast<const std::string*>(user);
  if (size < 0 || phrase.size() > static_cast<std::size_t>(size)) return -1;
  std::memcpy(buffer, phrase.data(), phrase.size());
  return static_cast<int>(phrase.size());
}

}  // namespace

void require_der_key(Structure structure, const std::uint8_t* data, std::size_t length,
                     const std::string& suffix) {
  // Has to come first: sequence_elements stops quietly at an element it cannot read and relies on
  // this pass.
  require_strict(data, length, suffix);
  switch (structure) {
    case Structure::EcPrivateKey:
      require_ec_private_key_version(data, length, suffix);
      return;
    case Structure::PrivateKeyInfo: {
      const std::vector<der::Element> elements = sequence_elements(data, length);
      require_version(elements, "a PRIVATE KEY", {0, 1}, "version 0 (or 1)", suffix);
      // SEQUENCE { version, privateKeyAlgorithm, privateKey OCTET STRING, ... }:
      // the key inside an elliptic-curve one is an ECPrivateKey, DER as well
      // (other algorithms' keys are refused by the reader, by name).
      if (elements.size() < 3 || elements[2].tag != 0x04) {
        throw Refusal(Problem::Damaged, suffix + " holds a damaged PRIVATE KEY");
      }
      // Elements after the third, such as attributes, are not looked at here.
      const std::uint8_t* inner = elements[2].contents;
      const std::size_t inner_length = elements[2].length;
      // An ECPrivateKey starts with a SEQUENCE tag. Other contents, such as the OCTET STRING
      // inside an Ed25519 key, have no version to test and are left to the reader.
      if (inner_length == 0 || inner[0] != 0x30) return;
      // The longer suffix tells the user which of the two layers was refused.
      const std::string inside = suffix + " (the key inside its PRIVATE KEY)";
      require_strict(inner, inner_length, inside);
      require_ec_private_key_version(inner, inner_length, inside);
      return;
    }
    case Structure::EncryptedPrivateKey:
    case Structure::PublicKeyInfo:
    case Structure::Certificate:
    case Structure::Request:
      return;  // no version of their own at this level
  }
}

// Returns the plain PrivateKeyInfo, or an empty vector when the input cannot be parsed or
// decrypted; it throws when the file asks for a scheme or an iteration count that is not
// supported. Callers must therefore treat empty as failure.
Bytes decrypt_private_key_info(const std::uint8_t* data, std::size_t length,
                               const std::string& phrase) {
  if (data == nullptr || length == 0 || length > static_cast<std::size_t>(LONG_MAX)) return {};
  // PBES2 is read here first: its iteration count is bounded whoever
  // decrypts, and the PRF HMAC-SM3, which OpenSSL does not know, is ours.
  Pbes2Parameters pbes2;
  const bool is_pbes2 = read_pbes2(data, length, &pbes2);
  // The count comes from the file and sets how long key derivation runs, so it is tested before
  // any derivation. A count equal to the limit is accepted.
  if (is_pbes2 && pbes2.facts.pbkdf2 && pbes2.facts.iterations > PBES2_MAX_ITERATIONS) {
    throw Refusal(Problem::Damaged, " asks for " + std::to_string(pbes2.facts.iterations) +
                                        " PBKDF2 iterations; lumetra runs at most " +
                                        std::to_string(PBES2_MAX_ITERATIONS));
  }
  if (is_pbes2 && pbes2.prf_hmac_sm3) {
    if (!pbes2.cipher_sm4_cbc) {
      throw Refusal(Problem::Damaged, " is encrypted with PBKDF2-HMAC-SM3 and " +
                                          pbes2.facts.cipher_name +
                                          "; lumetra reads that PRF with SM4-CBC only");
    }
    return decrypt_pbes2_sm4(pbes2, phrase);
  }
  ossl::ErrorMark mark;
  const unsigned char* p = data;
  auto sealed = ossl::adopt(d2i_X509_SIG(nullptr, &p, static_cast<long>(length)));
  if (!sealed) return {};
  const X509_ALGOR* algorithm = nullptr;
  const ASN1_OCTET_STRING* encrypted = nullptr;
  // Both pointers borrow from sealed, which must outlive their use below.
  X509_SIG_get0(sealed.get(), &algorithm, &encrypted);
  if (algorithm == nullptr || encrypted == nullptr) return {};
  unsigned char* plain = nullptr;
  int plain_length = 0;
  // The 0 after the lengths selects decryption. A wrong phrase usually shows up as bad padding,
  // but by chance the padding can look right, so success here does not prove the phrase; callers
  // must still parse the result.
  if (PKCS12_pbe_crypt_ex(algorithm, phrase.data(), static_cast<int>(phrase.size()),
                          ASN1_STRING_get0_data(encrypted), ASN1_STRING_length(encrypted), &plain,
                          &plain_length, 0, nullptr, nullptr) == nullptr ||
      plain == nullptr || plain_length <= 0) {
    if (plain != nullptr) {
      // The max keeps a negative length from turning into a huge size_t.
      OPENSSL_clear_free(plain, static_cast<std::size_t>(std::max(plain_length, 0)));
    }
    return {};
  }
  Bytes result;
  // Reserving first means one allocation of the final size, so no outgrown buffer with key octets
  // is freed along the way.
  result.reserve(static_cast<std::size_t>(plain_length));
  result.assign(plain, plain + plain_length);
  OPENSSL_clear_free(plain, static_cast<std::size_t>(plain_length));
  return result;
}

Sec1Opened::Sec1Opened(Sec1Opened&& other) noexcept
    : encrypted(other.encrypted), cipher(std::move(other.cipher)), der(std::move(other.der)) {
  // The key octets end up with one owner; the source keeps its encrypted flag.
  other.der.clear();
}

namespace {

// The cipher of the headers, or null; false when they cannot be read.
bool read_cipher_info(const std::string& headers, EVP_CIPHER_INFO* info) {
  // OpenSSL wants a writable, NUL-terminated string, hence the private copy.
  std::vector<char> text(headers.begin(), headers.end());
  text.push_back('\0');
  ossl::ErrorMark mark;
  // Empty headers succeed and leave info untouched, so callers must pass it zeroed for a null
  // cipher to mean "not encrypted".
  return headers.empty() || PEM_get_EVP_CIPHER_INFO(text.data(), info) == 1;
}

}  // namespace

std::string cipher_of_headers(const std::string& headers) {
  EVP_CIPHER_INFO info{};
  if (!read_cipher_info(headers, &info)) {
    throw Refusal(Problem::Damaged, " is encrypted in a way lumetra cannot read");
  }
  return info.cipher != nullptr ? EVP_CIPHER_get0_name(info.cipher) : "";
}

Sec1Opened open_sec1(const std::string& headers, const std::uint8_t* body, std::size_t length,
                     const std::string& phrase) {
  Sec1Opened opened;
  EVP_CIPHER_INFO info{};
  if (!read_cipher_info(headers, &info)) {
    throw Refusal(Problem::Damaged, " is encrypted in a way lumetra cannot read");
  }
  // For an unencrypted body der stays empty; the caller goes on with the bytes it already has.
  if (info.cipher == nullptr) return opened;
  opened.encrypted = true;
  opened.cipher = EVP_CIPHER_get0_name(info.cipher);
  if (length > static_cast<std::size_t>(LONG_MAX))
    throw Refusal(Problem::TooLarge, " is too large");
  opened.der.reserve(length);
  // This buffer holds ciphertext now and the plaintext after PEM_do_header, which works in place.
  opened.der.assign(body, body + length);
  long plain_length = static_cast<long>(length);
  ossl::ErrorMark mark;
  if (PEM_do_header(&info, opened.der.data(), &plain_length, copy_pass_phrase,
                    const_cast<std::string*>(&phrase)) != 1) {
    throw Refusal(Problem::WrongPassPhrase,
                  " cannot be decrypted: wrong pass phrase, or a damaged file");
  }
  // Decryption in place shortens the body by its padding; the tail is wiped.
  OPENSSL_cleanse(opened.der.data() + plain_length,
                  opened.der.size() - static_cast<std::size_t>(plain_length));
  // Shrinking does not reallocate. The wipe has to precede it, while the tail still counts in
  // size(): a 128-byte body with 121 bytes of key has 7 to clear.
  opened.der.resize(static_cast<std::size_t>(plain_length));
  return opened;
}

Sec1Opened open_sec1_block(const pem::Block& block, const PassPhrase& pass) {
  // Headers are read before the phrase is asked for, so a plain block does not prompt the user.
  if (cipher_of_headers(block.headers).empty()) return Sec1Opened();
  const std::string* phrase = pass ? pass() : nullptr;
  // Null means no phrase was given; an empty string is a phrase and is tried.
  if (phrase == nullptr)
    throw Refusal(Problem::NeedPassPhrase, " is encrypted: give its pass phrase");
  return open_sec1(block.headers, block.body.data(), block.body.size(), *phrase);
}

}  // namespace lumetra::keyfile::detail
