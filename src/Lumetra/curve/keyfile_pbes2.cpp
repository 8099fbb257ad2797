// PKCS #8 key files encrypted with PBES2 (RFC 8018 §6.2, A.4): their
// parameters read by hand, the form with PBKDF2-HMAC-SM3 and SM4-CBC
// decrypted here (OpenSSL does not know that PRF), and encrypted key files
// written in two forms: PBKDF2-HMAC-SM3 with SM4-CBC, and PBKDF2-HMAC-SHA256
// with AES-256-CBC.
//
//   EncryptedPrivateKeyInfo ::= SEQUENCE {
//     encryptionAlgorithm  AlgorithmIdentifier {PBES2, PBES2-params},
//     encryptedData        OCTET STRING }
//   PBES2-params ::= SEQUENCE {
//     keyDerivationFunc  AlgorithmIdentifier {PBKDF2, PBKDF2-params},
//     encryptionScheme   AlgorithmIdentifier {cipher, IV OCTET STRING} }
//   PBKDF2-params ::= SEQUENCE {
//     salt            OCTET STRING (the otherSource choice is not read),
//     iterationCount  INTEGER (1..MAX),
//     keyLength       INTEGER (1..MAX) OPTIONAL,
//     prf             AlgorithmIdentifier DEFAULT hmacWithSHA1 }
#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/rand.h>

#include <climits>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "Lumetra/curve.h"
#include "Lumetra/curve/curve_params.h"
#include "Lumetra/curve/keyfile_internal.h"
#include "Lumetra/curve/ossl_ptr.h"
#include "Lumetra/curve/x509.h"
#include "Lumetra/der.h"
#include "Lumetra/detail/boundary.h"
#include "Lumetra/kdf.h"
#include "Lumetra/keyfile.h"
#include "Lumetra/sm4.h"
#include "Lumetra/wipe.h"

namespace ossl {
// Reads the PBES2 parameters of encrypted PKCS #8 files, decrypts the SM3 and SM4 form, and writes
// encrypted private keys. For reading, read_pbes2 walks the nested SEQUENCEs and fills a
// Pbes2Parameters, from which decrypt_pbes2_sm4 derives the key, decrypts and strips the padding.
// For writing, encode_encrypted_private_key runs build once to learn the length and again with a
// random salt and IV when the output fits. Both sides share the Oid constants. Malformed input
// leaves the reader as a Damaged Refusal; an empty byte vector stands for a cipher step that
// failed.
LUMETRA_OSSL_DELETER(EVP_CIPHER_CTX, EVP_CIPHER_CTX_free);
}  // namespace ossl

namespace lumetra::keyfile {

namespace {

// The contents octets of the object identifiers read and written here.
struct Oid {
  // Must spell the same identifier as contents: matching and writing use contents, while the facts
  // reported to the caller can take this text.
  const char* dotted;
  const char* name;  // our name where OpenSSL has none; null: OpenSSL's
  std::vector<std::uint8_t> contents;
};

const Oid kPbes2{
    "1.2.840.113549.1.5.13", nullptr, {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x05, 0x0D}};
const Oid kPbkdf2{
    "1.2.840.113549.1.5.12", nullptr, {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x05, 0x0C}};
const Oid kHmacSm3{
    "1.2.156.10197.1.401.2", "hmacWithSM3", {0x2A, 0x81, 0x1C, 0xCF, 0x55, 0x01, 0x83, 0x11, 0x02}};
const Oid kHmacSha1{
    "1.2.840.113549.2.7", nullptr, {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x02, 0x07}};
const Oid kHmacSha256{
    "1.2.840.113549.2.9", nullptr, {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x02, 0x09}};
const Oid kSm4Cbc{
    "1.2.156.10197.1.104.2", nullptr, {0x2A, 0x81, 0x1C, 0xCF, 0x55, 0x01, 0x68, 0x02}};
const Oid kAes256Cbc{
    "2.16.840.1.101.3.4.1.42", nullptr, {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x01, 0x2A}};

// describe_oid searches this list, and only an entry with a name of its own has any effect there.
// A new identifier that OpenSSL cannot name has to be added here as well as defined above.
const Oid* const kKnown[] = {&kPbes2,      &kPbkdf2, &kHmacSm3,  &kHmacSha1,
                             &kHmacSha256, &kSm4Cbc, &kAes256Cbc};

}  // namespace

namespace detail {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The tag and the length are compared before the bytes, so memcmp reads no further than either
// side holds, and an identifier that is only a prefix of another does not match.
bool is(const der::Element& e, const Oid& oid) {
  return e.tag == der::kTagObjectIdentifier && e.length == oid.contents.size() &&
         std::memcmp(e.contents, oid.contents.data(), e.length) == 0;
}

// The text starts with a space because it is a predicate: whoever reports the refusal puts the
// subject, such as a file name, in front of it.
[[noreturn]] void damaged(const std::string& what) {
  throw Refusal(Problem::Damaged, " holds " + what + ": a damaged key file");
}

// The dotted text and the name of the OBJECT IDENTIFIER |e|.
void describe_oid(const der::Element& e, std::string* name, std::string* dotted) {
  // Our own names win over OpenSSL's, so HMAC-SM3 is reported as hmacWithSM3 whatever the library
  // knows. An entry without a name falls through to the lookup below.
  for (const Oid* oid : kKnown) {
    if (is(e, *oid) && oid->name != nullptr) {
      *name = oid->name;
      *dotted = oid->dotted;
      return;
    }
  }
  // d2i_ASN1_OBJECT wants the whole element, tag and length included, so it gets the encoding and
  // not the contents. It also advances the pointer it is given, hence the local copy.
  const unsigned char* p = e.encoding;
  auto object = ossl::adopt(d2i_ASN1_OBJECT(nullptr, &p, static_cast<long>(e.encoding_length)));
  if (!object) damaged("an object identifier that cannot be read");
  *name = ecparams::oid_name(object.get());
  *dotted = ecparams::oid_text(object.get());
}

// An AlgorithmIdentifier: its OID and, when present, its parameters.
struct Algorithm {
  // Elements refer to octets of the input instead of owning them, so an Algorithm is usable only
  // while the input buffer lives.
  der::Element oid;
  bool has_parameters = false;
  der::Element parameters;
};

// Splits an AlgorithmIdentifier into its parts without judging the parameters, whose type depends
// on the identifier; the callers check that. |what| names the element in the refusal and carries
// its own article.
Algorithm read_algorithm(const der::Element& e, const char* what) {
  Algorithm a;
  if (e.tag != der::kTagSequence) damaged(std::string(what) + " that is not a SEQUENCE");
  der::Reader r(e);
  if (!r.read(der::kTagObjectIdentifier, &a.oid)) {
    damaged(std::string(what) + " without its object identifier");
  }
  // Absent parameters and a NULL are kept apart: has_parameters stays false only when nothing
  // follows the identifier. Anything after the first parameter is refused.
  if (!r.empty()) {
    a.has_parameters = true;
    if (!r.read(&a.parameters) || !r.empty()) {
      damaged(std::string(what) + " with more than one parameter");
    }
  }
  return a;
}

// A positive INTEGER that fits in 64 bits (strict DER: minimal, not empty).
std::uint64_t read_positive(const der::Element& e, const char* what) {
  // The top bit of the first octet is the sign of a DER INTEGER, so a value such as 80 is
  // negative, while 128 is written 00 80. The length test comes first, as contents[0] does not
  // exist in an empty element.
  if (e.tag != der::kTagInteger || e.length == 0 || (e.contents[0] & 0x80) != 0) {
    damaged(std::string("a ") + what + " that is not a positive number");
  }
  // A leading zero octet only keeps the number positive and does not count towards the 64 bits.
  // For example 00 FF FF FF FF FF FF FF FF has nine octets, start is 1, and the remaining eight
  // just fit.
  std::size_t start = e.contents[0] == 0 ? 1 : 0;
  if (e.length - start > 8) damaged(std::string("a ") + what + " beyond 64 bits");
  std::uint64_t value = 0;
  // Big-endian accumulation: the octets 08 00 give 8, then 8 * 256 + 0 = 2048.
  for (std::size_t i = start; i < e.length; ++i) value = (value << 8) | e.contents[i];
  if (value == 0) damaged(std::string("a ") + what + " of zero");
  return value;
}

// Reads the fields in their fixed order from one Reader, so each read depends on the one before
// it. It fills |out| as it goes; a refusal midway leaves it half filled, which is harmless because
// read_pbes2 passes its local copy.
void read_pbkdf2(const Algorithm& kdf, Pbes2Parameters* out) {
  Pbes2Facts& f = out->facts;
  f.pbkdf2 = true;
  if (!kdf.has_parameters || kdf.parameters.tag != der::kTagSequence) {
    damaged("PBKDF2 without its parameters");
  }
  der::Reader r(kdf.parameters);
  der::Element salt;
  if (!r.read(&salt)) damaged("PBKDF2 parameters without a salt");
  if (salt.tag != der::kTagOctetString) {
    damaged("a PBKDF2 salt that is not an OCTET STRING (another source)");
  }
  // The salt is copied, so unlike the ciphertext it does not depend on the input buffer.
  out->salt.assign(salt.contents, salt.contents + salt.length);
  f.salt_length = salt.length;
  der::Element count;
  if (!r.read(&count)) damaged("PBKDF2 parameters without an iteration count");
  f.iterations = read_positive(count, "PBKDF2 iteration count");
  der::Element next;
  // Two optional fields may follow, told apart by their tag: an INTEGER is the key length, and
  // whatever else comes next is read as the PRF. After a key length has been taken, have_next is
  // refreshed so that it speaks of the PRF alone.
  bool have_next = r.read(&next);
  if (have_next && next.tag == der::kTagInteger) {
    const std::uint64_t key_length = read_positive(next, "PBKDF2 key length");
    // The bound comes before the narrowing to size_t below, so the cast cannot lose bits.
    if (key_length > 1024) damaged("a PBKDF2 key length of " + std::to_string(key_length));
    f.key_length = static_cast<std::size_t>(key_length);
    have_next = r.read(&next);
  }
  if (have_next) {
    const Algorithm prf = read_algorithm(next, "a PBKDF2 PRF");
    // The PRF is described before its parameters are checked. Any PRF with a readable identifier
    // is accepted here; only HMAC-SM3 sets the flag that leads to decrypt_pbes2_sm4.
    describe_oid(prf.oid, &f.prf_name, &f.prf_oid);
    // Its parameters are NULL or absent (RFC 8018 B.1).
    if (prf.has_parameters &&
        !(prf.parameters.tag == der::kTagNull && prf.parameters.length == 0)) {
      damaged("a PBKDF2 PRF with parameters other than NULL");
    }
    out->prf_hmac_sm3 = is(prf.oid, kHmacSm3);
  } else {
    // An absent PRF means HMAC-SHA1, the DEFAULT in the ASN.1. prf_default lets a report tell this
    // from a file that names the same PRF outright, and prf_hmac_sm3 keeps its initial false.
    f.prf_default = true;
    f.prf_name = "hmacWithSHA1";
    f.prf_oid = kHmacSha1.dotted;
  }
  if (!r.empty()) damaged("PBKDF2 parameters with more fields than it has");
}

}  // namespace

// Works from the outside in, each level refusing both missing and surplus elements. The result is
// built in a local and moved to |out| at the end, so |out| is unchanged when this returns false or
// throws.
bool read_pbes2(const std::uint8_t* data, std::size_t length, Pbes2Parameters* out) {
  der::Element outer;
  if (!der::read_whole(data, length, der::kTagSequence, &outer)) {
    damaged("an ENCRYPTED PRIVATE KEY that is not one DER SEQUENCE");
  }
  der::Reader top(outer);
  der::Element algorithm_element;
  der::Element encrypted;
  if (!top.read(der::kTagSequence, &algorithm_element) ||
      !top.read(der::kTagOctetString, &encrypted) || !top.empty()) {
    damaged("an ENCRYPTED PRIVATE KEY without its algorithm and encrypted data");
  }
  const Algorithm scheme = read_algorithm(algorithm_element, "an encryption algorithm");
  // Another scheme is no error here: false tells the caller that there are no PBES2 facts to use.
  // The outer structure has been checked by then in either case.
  if (!is(scheme.oid, kPbes2)) return false;

  Pbes2Parameters p;
  p.facts.present = true;
  // A pointer into |data|, not a copy: the caller has to keep the input alive until
  // decrypt_pbes2_sm4 has run. The salt and the IV are copies.
  p.ciphertext = encrypted.contents;
  p.ciphertext_length = encrypted.length;
  if (!scheme.has_parameters || scheme.parameters.tag != der::kTagSequence) {
    damaged("PBES2 without its parameters");
  }
  der::Reader r(scheme.parameters);
  der::Element kdf_element;
  der::Element cipher_element;
  if (!r.read(&kdf_element) || !r.read(&cipher_element) || !r.empty()) {
    damaged("PBES2 parameters other than a key derivation and a cipher");
  }
  const Algorithm kdf = read_algorithm(kdf_element, "a PBES2 key derivation");
  describe_oid(kdf.oid, &p.facts.kdf_name, &p.facts.kdf_oid);
  // A key derivation other than PBKDF2 is only named in the facts. Its parameters stay unread and
  // facts.pbkdf2 is not set.
  if (is(kdf.oid, kPbkdf2)) read_pbkdf2(kdf, &p);

  const Algorithm cipher = read_algorithm(cipher_element, "a PBES2 cipher");
  describe_oid(cipher.oid, &p.facts.cipher_name, &p.facts.cipher_oid);
  // For ciphers in general the IV is taken when the parameter is an OCTET STRING and left empty
  // otherwise, since other ciphers may use another parameter type. Only SM4-CBC below insists on
  // it.
  if (cipher.has_parameters && cipher.parameters.tag == der::kTagOctetString) {
    p.iv.assign(cipher.parameters.contents, cipher.parameters.contents + cipher.parameters.length);
    p.facts.iv_length = p.iv.size();
  }
  if (is(cipher.oid, kSm4Cbc)) {
    if (p.iv.size() != SM4_BLOCK_SIZE || !cipher.has_parameters ||
        cipher.parameters.tag != der::kTagOctetString) {
      damaged("an SM4-CBC cipher without its 16-byte IV");
    }
    // Zero stands for an absent key length, which is unambiguous because read_positive refuses a
    // written zero. A length that is present has to be the SM4 key size, because decrypt_pbes2_sm4
    // derives that many bytes whatever the file says.
    if (p.facts.key_length != 0 && p.facts.key_length != SM4_KEY_SIZE) {
      damaged("an SM4-CBC cipher with a key length of " + std::to_string(p.facts.key_length));
    }
    p.cipher_sm4_cbc = true;
  }
  *out = std::move(p);
  return true;
}

// Needs parameters from read_pbes2 with both SM flags set, and an iteration count that the caller
// has already limited, as it is narrowed to 32 bits here. An empty result means the phrase did not
// work; a ciphertext of impossible length is thrown as Damaged instead.
Bytes decrypt_pbes2_sm4(const Pbes2Parameters& p, const std::string& phrase) {
  // PKCS #7 adds 1 to 16 bytes, so even an empty plaintext fills one block and zero bytes cannot
  // be valid. A length of 40 is refused too: 40 % 16 leaves 8. Checking before the derivation
  // saves its cost.
  if (p.ciphertext_length == 0 || p.ciphertext_length % SM4_BLOCK_SIZE != 0) {
    damaged("SM4-CBC encrypted data of " + std::to_string(p.ciphertext_length) +
            " bytes, not whole blocks");
  }
  Bytes key(SM4_KEY_SIZE);
  // Set up before the key is derived, so that the early returns and the throws below are covered
  // as well.
  WipeOnExit wipe_key(key);
  if (pbkdf2_hmac_sm3(reinterpret_cast<const std::uint8_t*>(phrase.data()), phrase.size(),
                      p.salt.data(), p.salt.size(), static_cast<std::uint32_t>(p.facts.iterations),
                      key.data(), key.size()) != RC_OK) {
    return {};
  }
  Sm4Options options;
  options.mode = Sm4Mode::Cbc;
  options.encrypt = false;
  options.key = key.data();
  options.key_length = key.size();
  options.iv = p.iv.data();
  options.iv_length = p.iv.size();
  options.padding = Sm4Padding::Pkcs7;
  // RC_NO_MEMORY here is no short buffer (the length was asked first) but a
  // failed allocation inside the cipher.
  std::size_t length = 0;
  // A null output asks for the size needed. The second call then overwrites |length| with the
  // bytes really produced, which is less once the padding is removed.
  const ResultCode asked = sm4_crypt(options, p.ciphertext, p.ciphertext_length, nullptr, &length);
  if (asked == RC_NO_MEMORY) throw std::bad_alloc();
  if (asked != RC_OK) return {};
  Bytes plain(length);
  const ResultCode rc =
      sm4_crypt(options, p.ciphertext, p.ciphertext_length, plain.data(), &length);
  if (rc == RC_NO_MEMORY) throw std::bad_alloc();
  if (rc != RC_OK) {
    // A wrong padding: the pass phrase (or the file) is wrong.
    wipe(plain);
    return {};
  }
  // Cuts the buffer to the plaintext. A wrong phrase can still end in valid padding by chance, for
  // example a last byte of 01, so a non-empty result does not prove the phrase right; key_from
  // finds out by parsing it.
  plain.resize(length);
  return plain;
}

}  // namespace detail

namespace {

using Bytes = std::vector<std::uint8_t>;

// The two forms written: PRF and cipher.
struct WriteForm {
  const char* name;
  // References to the namespace-level constants, which live as long as the static forms that point
  // at them.
  const Oid& prf;
  const Oid& cipher;
  std::size_t key_length;
};

// Whatever is not Sm4Cbc gets the AES form, so encode_encrypted_private_key checks the enumerator
// before it comes here.
const WriteForm& form_of(Pbes2Cipher cipher) {
  static const WriteForm kSm4{"sm4-cbc", kHmacSm3, kSm4Cbc, 16};
  static const WriteForm kAes{"aes-256-cbc", kHmacSha256, kAes256Cbc, 32};
  return cipher == Pbes2Cipher::Sm4Cbc ? kSm4 : kAes;
}

void append_oid(Bytes* out, const Oid& oid) {
  der::append_element(out, der::kTagObjectIdentifier, oid.contents.data(), oid.contents.size());
}

// A SEQUENCE around |contents|.
Bytes sequence(const Bytes& contents) {
  Bytes out;
  der::append_element(&out, der::kTagSequence, contents.data(), contents.size());
  return out;
}

// |out| is a new vector, so a caller may assign the result to one of the parts, as pbes2_algorithm
// does with pbkdf2_params and kdf.
Bytes concat(std::initializer_list<const Bytes*> parts) {
  Bytes out;
  for (const Bytes* part : parts) out.insert(out.end(), part->begin(), part->end());
  return out;
}

// The minimal DER INTEGER of a positive |value|.
Bytes integer(std::uint32_t value) {
  Bytes digits;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const auto byte = static_cast<std::uint8_t>(value >> shift);
    // Skips leading zero octets only; once a digit is stored, later zeros are kept. So 2048 gives
    // 08 00, not 00 00 08 00.
    if (digits.empty() && byte == 0) continue;
    digits.push_back(byte);
  }
  // A zero octet goes in front when the top bit is set, or the number would read as negative: 128
  // becomes 00 80. It also gives zero the one octet an INTEGER must have.
  if (digits.empty() || (digits[0] & 0x80) != 0) digits.insert(digits.begin(), 0);
  Bytes out;
  der::append_element(&out, der::kTagInteger, digits.data(), digits.size());
  return out;
}

// The AlgorithmIdentifier of PBES2 with its parameters.
Bytes pbes2_algorithm(const WriteForm& form, const Bytes& salt, std::uint32_t iterations,
                      const Bytes& iv) {
  Bytes prf;
  append_oid(&prf, form.prf);
  // The PRF is written with an explicit NULL, one of the two forms that read_pbkdf2 accepts.
  der::append_header(&prf, der::kTagNull, 0);
  Bytes pbkdf2_params;
  der::append_element(&pbkdf2_params, der::kTagOctetString, salt.data(), salt.size());
  const Bytes count = integer(iterations);
  const Bytes prf_sequence = sequence(prf);
  // The order salt, count, PRF is fixed by PBKDF2-params. The optional key length is left out, so
  // a reader takes it from the cipher.
  pbkdf2_params = concat({&pbkdf2_params, &count, &prf_sequence});
  Bytes kdf;
  append_oid(&kdf, kPbkdf2);
  const Bytes params_sequence = sequence(pbkdf2_params);
  kdf = concat({&kdf, &params_sequence});
  Bytes cipher;
  append_oid(&cipher, form.cipher);
  der::append_element(&cipher, der::kTagOctetString, iv.data(), iv.size());
  const Bytes kdf_sequence = sequence(kdf);
  const Bytes cipher_sequence = sequence(cipher);
  const Bytes pbes2_params = sequence(concat({&kdf_sequence, &cipher_sequence}));
  Bytes algorithm;
  append_oid(&algorithm, kPbes2);
  return sequence(concat({&algorithm, &pbes2_params}));
}

// CBC with PKCS #7 padding of |plain| under |key| and |iv|.
Bytes cbc_encrypt(Pbes2Cipher cipher, const Bytes& key, const Bytes& iv, const Bytes& plain) {
  // An empty result means failure in both branches. It cannot be confused with success, because
  // the padding makes even an empty input one block long.
  if (cipher == Pbes2Cipher::Sm4Cbc) {
    Sm4Options options;
    options.mode = Sm4Mode::Cbc;
    options.encrypt = true;
    options.key = key.data();
    options.key_length = key.size();
    options.iv = iv.data();
    options.iv_length = iv.size();
    options.padding = Sm4Padding::Pkcs7;
    // RC_NO_MEMORY is a failed allocation inside the cipher: the buffer is
    // the size asked for.
    std::size_t length = 0;
    ResultCode rc = sm4_crypt(options, plain.data(), plain.size(), nullptr, &length);
    Bytes out(rc == RC_OK ? length : 0);
    if (rc == RC_OK) rc = sm4_crypt(options, plain.data(), plain.size(), out.data(), &length);
    if (rc == RC_NO_MEMORY) throw std::bad_alloc();
    if (rc != RC_OK) return {};
    out.resize(length);
    return out;
  }
  auto ctx = ossl::adopt(EVP_CIPHER_CTX_new());
  // EVP takes int lengths. The margin of 32 keeps the cast of the input size and the sum n + tail
  // within int.
  if (!ctx || plain.size() > static_cast<std::size_t>(INT_MAX) - 32) return {};
  // Padding adds at most one block of 16 bytes. For 121 bytes of input, Update writes 7 whole
  // blocks (112), Final writes the last 16, and the buffer of 137 is cut to 128.
  Bytes out(plain.size() + 16);
  int n = 0;
  int tail = 0;
  if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key.data(), iv.data()) != 1 ||
      EVP_EncryptUpdate(ctx.get(), out.data(), &n, plain.data(), static_cast<int>(plain.size())) !=
          1 ||
      EVP_EncryptFinal_ex(ctx.get(), out.data() + n, &tail) != 1) {
    return {};
  }
  out.resize(static_cast<std::size_t>(n + tail));
  return out;
}

// The key |form| derives from the pass phrase: PBKDF2 with its PRF.
bool derive_key(Pbes2Cipher cipher, const char* pass, std::size_t pass_length, const Bytes& salt,
                std::uint32_t iterations, Bytes* key) {
  // Both branches fill exactly key->size() bytes, so the caller has to size the key to the form's
  // key_length first.
  if (cipher == Pbes2Cipher::Sm4Cbc) {
    return pbkdf2_hmac_sm3(reinterpret_cast<const std::uint8_t*>(pass), pass_length, salt.data(),
                           salt.size(), iterations, key->data(), key->size()) == RC_OK;
  }
  // PKCS5_PBKDF2_HMAC takes the length as an int, and a negative one would mean something else to
  // it, so a longer phrase fails here.
  if (pass_length > static_cast<std::size_t>(INT_MAX)) return false;
  return PKCS5_PBKDF2_HMAC(pass, static_cast<int>(pass_length), salt.data(),
                           static_cast<int>(salt.size()), static_cast<int>(iterations),
                           EVP_sha256(), static_cast<int>(key->size()), key->data()) == 1;
}

// Fixed lengths for both forms, which is also what lets a measured file and the real one have the
// same size.
constexpr std::size_t kSaltLength = 16;
constexpr std::size_t kIvLength = 16;

// The whole file. With |measure| the salt, IV and key are zeros and no key is
// derived: the same length, for the size query.
ResultCode build(const Curve& curve, const std::uint8_t* d, Pbes2Cipher cipher, const char* pass,
                 std::size_t pass_length, bool pem, bool measure, Bytes* file) {
  Bytes info;
  // Bound while |info| is still empty, so the plain key octets are covered from the moment they
  // are written, on every way out.
  WipeOnExit wipe_info(info);
  if (curve::encode_private_key_info(curve.profile(), d, &info) != RC_OK) return RC_BAD_ARGUMENT;
  const WriteForm& form = form_of(cipher);
  Bytes salt(kSaltLength);
  Bytes iv(kIvLength);
  Bytes key(form.key_length);
  WipeOnExit wipe_key(key);
  // Only the values of the salt, IV and key differ between the two modes. The plaintext and so the
  // padded length, the DER headers and the PEM line breaks are the same, which makes the measured
  // length exact.
  if (!measure) {
    if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1 ||
        RAND_bytes(iv.data(), static_cast<int>(iv.size())) != 1 ||
        !derive_key(cipher, pass, pass_length, salt, PBES2_WRITE_ITERATIONS, &key)) {
      return RC_FAILED;
    }
  }
  const Bytes encrypted = cbc_encrypt(cipher, key, iv, info);
  if (encrypted.empty()) return RC_FAILED;
  // The parameters carry the same salt, IV and iteration count that the key and the ciphertext
  // were made with. A difference in any of them would make the file impossible to decrypt.
  const Bytes algorithm = pbes2_algorithm(form, salt, PBES2_WRITE_ITERATIONS, iv);
  Bytes body = algorithm;
  der::append_element(&body, der::kTagOctetString, encrypted.data(), encrypted.size());
  Bytes der = sequence(body);
  if (!pem) {
    *file = std::move(der);
    return RC_OK;
  }
  auto bio = ossl::adopt(BIO_new(BIO_s_mem()));
  if (!bio || der.size() > static_cast<std::size_t>(LONG_MAX) ||
      PEM_write_bio(bio.get(), "ENCRYPTED PRIVATE KEY", "", der.data(),
                    static_cast<long>(der.size())) <= 0) {
    return RC_FAILED;
  }
  char* text = nullptr;
  // The text belongs to the BIO, so it is copied into |file| before the BIO is freed at the end of
  // the function.
  const long size = BIO_get_mem_data(bio.get(), &text);
  if (size <= 0 || text == nullptr) return RC_FAILED;
  file->assign(reinterpret_cast<const std::uint8_t*>(text),
               reinterpret_cast<const std::uint8_t*>(text) + size);
  return RC_OK;
}

}  // namespace

// The comparison is exact, case included. |cipher| may be null for a mere test and is left alone
// when no name matches.
bool pbes2_cipher_by_name(const std::string& name, Pbes2Cipher* cipher) {
  for (Pbes2Cipher c : {Pbes2Cipher::Sm4Cbc, Pbes2Cipher::Aes256Cbc}) {
    if (name == form_of(c).name) {
      if (cipher != nullptr) *cipher = c;
      return true;
    }
  }
  return false;
}

const char* pbes2_cipher_name(Pbes2Cipher cipher) { return form_of(cipher).name; }

ResultCode encode_encrypted_private_key(const Curve& curve, const std::uint8_t* d,
                                        std::size_t dLength, Pbes2Cipher cipher, const char* pass,
                                        std::size_t passLength, bool pem, std::uint8_t* out,
                                        std::size_t* outLength) {
  // |d| has to be padded to the full width of the curve, and an empty pass phrase is refused. The
  // cipher is checked here because form_of would quietly take an unknown value for AES.
  if (d == nullptr || outLength == nullptr || pass == nullptr || passLength == 0 ||
      dLength != curve.width() ||
      (cipher != Pbes2Cipher::Sm4Cbc && cipher != Pbes2Cipher::Aes256Cbc)) {
    return RC_BAD_ARGUMENT;
  }
  return lumetra::detail::guarded([&]() -> ResultCode {
    ossl::ErrorMark mark;
    // The length first, without the key derivation: a size query or a short
    // buffer ends there.
    Bytes file;
    WipeOnExit wipe_file(file);
    ResultCode rc = build(curve, d, cipher, pass, passLength, pem, true, &file);
    // The measured bytes serve only for their length. Whenever the output would fit, the real
    // build replaces them before write_output runs; otherwise only the length is of use to the
    // caller. Each real build draws a fresh salt and IV, so two calls with the same key give
    // different files.
    if (rc == RC_OK && out != nullptr && *outLength >= file.size()) {
      rc = build(curve, d, cipher, pass, passLength, pem, false, &file);
    }
    ERR_clear_error();
    if (rc != RC_OK) return rc;
    return lumetra::detail::write_output(file.data(), file.size(), out, outLength);
  });
}

}  // namespace lumetra::keyfile
