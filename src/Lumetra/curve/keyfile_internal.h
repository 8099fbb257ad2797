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
std::vector<std::uint8_t> decrypt_private_key_info(const std::uint8_t* der, std::size_t length,
                                                   const std::string& phrase);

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
