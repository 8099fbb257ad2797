// Reading key files given to the key options: PEM or DER; SEC 1
// "EC PRIVATE KEY" or "SM2 PRIVATE KEY" (also in the traditional encrypted PEM
// form), PKCS #8
// "PRIVATE KEY" and "ENCRYPTED PRIVATE KEY", SubjectPublicKeyInfo
// "PUBLIC KEY"; with explicit curve parameters or a named curve. The curve is
// recognised by its parameters, so a key file says which of our curves it is
// for. Internal to cli/.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <openssl/x509.h>

#include "Lumetra/curve.h"
#include "cli_bytes.h"
#include "cli_password.h"

namespace lumetra::cli {

enum class KeyKind { Private, Public };

// The structures a key file may hold (and the two a key option may be given
// by mistake).
enum class KeyFileStructure {
  EcPrivateKey,         // SEC 1 ECPrivateKey ("EC PRIVATE KEY")
  PrivateKeyInfo,       // PKCS #8 ("PRIVATE KEY")
  EncryptedPrivateKey,  // PKCS #8 EncryptedPrivateKeyInfo ("ENCRYPTED PRIVATE KEY")
  PublicKeyInfo,        // SubjectPublicKeyInfo ("PUBLIC KEY")
  Certificate,
  Request,
};

// structure_of_label: the structure a PEM block of |label| holds; nothing for
// a label of anything else.
std::optional<KeyFileStructure> structure_of_label(std::string_view label);

// identify_der: the structure |der| is exactly (nothing after it), trying the
// key files first; nothing when it is none of them.
std::optional<KeyFileStructure> identify_der(ByteView der);

// require_der_key refuses, with UsageError "<what> ...", a key file
// structure that is not strict DER (lumetra::der::strict_problem: minimal
// definite lengths, nothing after it) or has a version other than the one its
// form has: an ECPrivateKey 1, a PrivateKeyInfo 0 (or 1, the form RFC 5958
// adds), and the ECPrivateKey inside a PrivateKeyInfo the same.
void require_der_key(KeyFileStructure structure, ByteView der, const std::string& what);

// decrypt_private_key_info returns the decrypted contents of an
// EncryptedPrivateKeyInfo (the DER of a PrivateKeyInfo, for the caller to
// check, parse and wipe); empty when it cannot be decrypted with |phrase|.
Bytes decrypt_private_key_info(const X509_SIG* sealed, const Secret& phrase);

// The key a key file holds, on one of our curves.
struct KeyFileKey {
  const lumetra::Curve* curve = nullptr;
  // d (w bytes) or x || y (2w bytes) of |curve|; the caller wipes a private key.
  Bytes key;
};

// Asked for the pass phrase when a file is encrypted; null when none was given.
using PassPhraseSource = std::function<const Secret*()>;

// decode_key_file reads |data| as a key file of |kind|. It returns nothing
// when |data| is neither PEM nor a DER structure it knows, so that the caller
// can take the bytes as a raw key. Otherwise it throws UsageError, starting
// with |what| ("--key: 'alice.key'"), when the file holds something else (a
// certificate, a request, a public key where a private key is wanted, a key
// of another algorithm), a key on a curve that is neither sm2 nor ecc512, or
// cannot be read (a damaged PEM block, an encrypted file without its pass
// phrase or with a wrong one). |pass| is called only for an encrypted file.
std::optional<KeyFileKey> decode_key_file(ByteView data, KeyKind kind, const std::string& what,
                                          const PassPhraseSource& pass);

}  // namespace lumetra::cli
