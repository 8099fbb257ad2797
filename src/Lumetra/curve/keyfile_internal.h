// The parts of the key-file reader that the report of what an object is
// shares with it. Internal to the library.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Lumetra/curve/ossl_ptr.h"
#include "Lumetra/keyfile.h"
#include "Lumetra/pem.h"

namespace lumetra::keyfile::detail {

// A refusal inside the reader; the public functions turn it into an Error.
struct Refusal {
  Refusal(Problem p, std::string t);
  Problem problem;
  std::string text;
  std::size_t length = 0;
  const Curve* curve = nullptr;
};

void wipe(std::vector<std::uint8_t>& bytes);

using ossl::parse_whole;

// require_der_key throws NotDer or WrongVersion when the |length| bytes at
// |der|, a |structure|, are not strict DER (Lumetra/der.h) or have a version
// other than their form's: an ECPrivateKey 1, a PrivateKeyInfo 0 (or 1, the
// form RFC 5958 adds), and the ECPrivateKey inside a PrivateKeyInfo the same.
// The texts follow the subject and |suffix| (" (decrypted)").
void require_der_key(Structure structure, const std::uint8_t* der, std::size_t length,
                     const std::string& suffix);

// decrypt_private_key_info returns the decrypted contents of the
// EncryptedPrivateKeyInfo |der| (the DER of a PrivateKeyInfo, for the caller
// to check, parse and wipe); empty when it cannot be decrypted with |phrase|.
// PBES2 with PBKDF2-HMAC-SM3 and SM4-CBC is decrypted by lumetra, every
// other scheme by OpenSSL; PBES2 parameters that cannot be read, that ask
// for more than PBES2_MAX_ITERATIONS, or that name HMAC-SM3 with another
// cipher, are refused (Damaged).
std::vector<std::uint8_t> decrypt_private_key_info(const std::uint8_t* der, std::size_t length,
                                                   const std::string& phrase);

// The PBES2 parameters of an EncryptedPrivateKeyInfo (RFC 8018 A.4), read
// by hand as strict DER, since OpenSSL does not know every PRF they name.
struct Pbes2Parameters {
  Pbes2Facts facts;
  std::vector<std::uint8_t> salt;
  std::vector<std::uint8_t> iv;
  bool prf_hmac_sm3 = false;    // PBKDF2's PRF is HMAC-SM3 (its parameters NULL or absent)
  bool cipher_sm4_cbc = false;  // SM4-CBC with a 16-byte IV
  const std::uint8_t* ciphertext = nullptr;  // the encryptedData OCTET STRING's contents
  std::size_t ciphertext_length = 0;
};

// read_pbes2 reads the EncryptedPrivateKeyInfo |der| (strict DER, checked
// before): false when its encryption algorithm is not PBES2; a Damaged
// refusal when it is PBES2 and its parameters cannot be read (a PBKDF2
// iteration count of zero included). An iteration count past
// PBES2_MAX_ITERATIONS is read as it is: decrypt_private_key_info refuses it.
bool read_pbes2(const std::uint8_t* der, std::size_t length, Pbes2Parameters* out);

// decrypt_pbes2_sm4 decrypts what read_pbes2 found with PBKDF2-HMAC-SM3 and
// SM4-CBC (prf_hmac_sm3 and cipher_sm4_cbc both set): the PrivateKeyInfo,
// or empty when the padding is wrong (a wrong pass phrase).
std::vector<std::uint8_t> decrypt_pbes2_sm4(const Pbes2Parameters& p, const std::string& phrase);

// A SEC 1 PEM block, decrypted when its headers say it is encrypted.
struct Sec1Opened {
  bool encrypted = false;
  std::string cipher;             // OpenSSL's name of the cipher, when encrypted
  std::vector<std::uint8_t> der;  // the decrypted body, when encrypted
  Sec1Opened() = default;
  ~Sec1Opened() { wipe(der); }
  Sec1Opened(Sec1Opened&& other) noexcept;
  Sec1Opened(const Sec1Opened&) = delete;
  Sec1Opened& operator=(const Sec1Opened&) = delete;
};

// cipher_of_headers: the cipher the headers of a traditional PEM block name
// (empty when they name none); throws Damaged " is encrypted in a way lumetra
// cannot read" when they cannot be read.
std::string cipher_of_headers(const std::string& headers);

// open_sec1_block reads |block|'s headers (Proc-Type, DEK-Info) and, when
// they say it is encrypted, decrypts its body with the pass phrase from
// |pass| (NeedPassPhrase without one, WrongPassPhrase when it fails).
Sec1Opened open_sec1_block(const pem::Block& block, const PassPhrase& pass);

// open_sec1 is open_sec1_block for a block given by its headers and body.
Sec1Opened open_sec1(const std::string& headers, const std::uint8_t* body, std::size_t length,
                     const std::string& phrase);

}  // namespace lumetra::keyfile::detail
