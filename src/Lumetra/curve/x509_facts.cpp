// Certificates, requests, names, extensions and public keys read into plain
// values (Lumetra/x509_facts.h).
#include "Lumetra/x509_facts.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/objects.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <climits>
#include <ctime>
#include <new>

#include "Lumetra/curve.h"
#include "Lumetra/curve/curve_params.h"
#include "Lumetra/curve/ossl_ptr.h"
#include "Lumetra/signed_object.h"

namespace ossl {
// decode_value adopts structures of these four types from X509V3_EXT_d2i, which hands ownership to
// its caller, so each needs the free function that matches its type.
LUMETRA_OSSL_DELETER(BASIC_CONSTRAINTS, BASIC_CONSTRAINTS_free);
LUMETRA_OSSL_DELETER(AUTHORITY_KEYID, AUTHORITY_KEYID_free);
LUMETRA_OSSL_DELETER(GENERAL_NAMES, GENERAL_NAMES_free);
LUMETRA_OSSL_DELETER(EXTENDED_KEY_USAGE, EXTENDED_KEY_USAGE_free);
}  // namespace ossl

namespace lumetra::x509_facts {
namespace {

using ecparams::oid_name;
using ecparams::oid_text;
using ecparams::recognise_curve;
using ossl::parse_whole;

// Upper case, two digits per byte and no separator: the bytes 0A FF give "0AFF". A length of 0
// gives an empty string without reading data.
std::string hex(const std::uint8_t* data, std::size_t length) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(2 * length);
  for (std::size_t i = 0; i < length; ++i) {
    text += kDigits[data[i] >> 4];
    text += kDigits[data[i] & 0x0F];
  }
  return text;
}

// Copies the contents, so the result outlives the OpenSSL object. Null and empty strings both give
// an empty vector; key_id is the variant that keeps the two apart.
Bytes bytes_of(const ASN1_STRING* s) {
  if (s == nullptr || ASN1_STRING_length(s) <= 0) return {};
  const unsigned char* data = ASN1_STRING_get0_data(s);
  return Bytes(data, data + ASN1_STRING_length(s));
}

// The string's value as UTF-8 whatever its type, or "#" and its hex when it
// cannot be converted.
std::string utf8_of(const ASN1_STRING* s) {
  unsigned char* utf8 = nullptr;
  ossl::ErrorMark mark;
  // On success OpenSSL allocates the buffer, which has to go back through OPENSSL_free. A null
  // string also takes the negative branch and comes out as a bare "#".
  const int n = ASN1_STRING_to_UTF8(&utf8, s);
  if (n < 0) {
    const Bytes raw = bytes_of(s);
    return "#" + hex(raw.data(), raw.size());
  }
  if (utf8 == nullptr) return {};
  std::string text(reinterpret_cast<const char*>(utf8), static_cast<std::size_t>(n));
  OPENSSL_free(utf8);
  return text;
}

// Attributes keep the order of the encoding, and a null name gives an empty Name. Values enter the
// line as they are, without escaping, so the line is for display and the attributes are the form
// to compare or process.
Name name_of(const X509_NAME* value) {
  Name name;
  const int count = value != nullptr ? X509_NAME_entry_count(value) : 0;
  for (int i = 0; i < count; ++i) {
    const X509_NAME_ENTRY* entry = X509_NAME_get_entry(value, i);
    const ASN1_OBJECT* oid = X509_NAME_ENTRY_get_object(entry);
    const ASN1_STRING* data = X509_NAME_ENTRY_get_data(entry);
    const char* type = ASN1_tag2str(ASN1_STRING_type(data));
    name.attributes.push_back(
        {oid_name(oid), oid_text(oid), utf8_of(data), type != nullptr ? type : "unknown"});
    // The separator goes in front of every attribute but the first, so two attributes read "A=x,
    // B=y" with nothing trailing.
    if (!name.line.empty()) name.line += ", ";
    name.line += name.attributes.back().name + "=" + name.attributes.back().value;
  }
  return name;
}

std::string general_name(const GENERAL_NAME* name) {
  int type = 0;
  // The returned pointer is borrowed from the name, and its real type depends on the type code.
  // The ASN1_STRING view made next is used only in the e-mail, DNS, URI and IP cases; the others
  // cast the pointer anew or leave it alone.
  void* value = GENERAL_NAME_get0_value(name, &type);
  const auto* s = static_cast<const ASN1_STRING*>(value);
  switch (type) {
    case GEN_EMAIL:
      return "email:" + utf8_of(s);
    case GEN_DNS:
      return "DNS:" + utf8_of(s);
    case GEN_URI:
      return "URI:" + utf8_of(s);
    case GEN_IPADD: {
      const Bytes ip = bytes_of(s);
      std::string text;
      // Four octets are written in dotted decimal. Other lengths, such as the 16 octets of IPv6,
      // become plain hex digits without colons.
      if (ip.size() == 4) {
        for (std::size_t i = 0; i < 4; ++i) text += (i ? "." : "") + std::to_string(ip[i]);
      } else {
        text = hex(ip.data(), ip.size());
      }
      return "IP:" + text;
    }
    case GEN_DIRNAME: {
      const Name dir = name_of(static_cast<const X509_NAME*>(value));
      return "DirName:" + (dir.line.empty() ? std::string("(empty)") : dir.line);
    }
    case GEN_RID:
      return "RID:" + oid_text(static_cast<const ASN1_OBJECT*>(value));
    case GEN_OTHERNAME:
      return "othername";
    // Name forms without a case of their own are reported by OpenSSL's type number alone, with no
    // attempt to read the value.
    default:
      return "name of type " + std::to_string(type);
  }
}

std::vector<std::string> names_of(const GENERAL_NAMES* names) {
  std::vector<std::string> list;
  // The stack count is -1 for a null stack, so the loop does not run and the list stays empty.
  for (int i = 0; i < sk_GENERAL_NAME_num(names); ++i) {
    list.push_back(general_name(sk_GENERAL_NAME_value(names, i)));
  }
  return list;
}

// The text OpenSSL prints for a known extension, its lines joined.
std::string printed(X509_EXTENSION* extension) {
  auto bio = ossl::adopt(BIO_new(BIO_s_mem()));
  // An empty result stands for failure as well as for no output, and decode_value treats both as
  // undecoded.
  if (!bio || X509V3_EXT_print(bio.get(), extension, 0, 0) != 1) return {};
  char* data = nullptr;
  // The data pointer refers to memory owned by the BIO, so the text is copied before the BIO is
  // released on return.
  const long n = BIO_get_mem_data(bio.get(), &data);
  if (data == nullptr || n <= 0) return {};
  std::string text(data, static_cast<std::size_t>(n));
  std::string joined;
  std::size_t start = 0;
  // The bound is inclusive so that the piece after the last newline is visited too. For "A\n  B\n"
  // (6 characters) start runs 0, 2, 6 and then 7; the last piece is empty and skipped, which gives
  // "A; B". Only leading spaces are removed.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    const std::size_t first = line.find_first_not_of(' ');
    if (first != std::string::npos) {
      if (!joined.empty()) joined += "; ";
      joined += line.substr(first);
    }
    start = end + 1;
  }
  return joined;
}

// Fills |entry| with the decoded value; false when the value does not decode.
bool decode_value(Extension& entry, X509_EXTENSION* extension, int nid) {
  ossl::ErrorMark mark;
  // Each case casts to the structure OpenSSL defines for that NID, so a new case must pair the two
  // correctly. The kind is set only after decoding succeeds, and a false return leaves the entry
  // unchanged.
  switch (nid) {
    case NID_basic_constraints: {
      auto bc = ossl::adopt(static_cast<BASIC_CONSTRAINTS*>(X509V3_EXT_d2i(extension)));
      if (!bc) return false;
      entry.kind = Extension::Kind::BasicConstraints;
      entry.ca = bc->ca != 0;
      // Assigned only when the constraint is present, so a limit of 0 is not produced for an
      // absent one. ASN1_INTEGER_get gives -1 for a value too large for a long.
      if (bc->pathlen != nullptr) entry.path_length = ASN1_INTEGER_get(bc->pathlen);
      return true;
    }
    case NID_key_usage: {
      auto bits = ossl::adopt(static_cast<ASN1_BIT_STRING*>(X509V3_EXT_d2i(extension)));
      if (!bits) return false;
      // The index is the KeyUsage bit number, counted from the most significant bit of the first
      // octet, so the order must not change. An octet 06 has bits 5 and 6 set and gives
      // keyCertSign and cRLSign.
      static const char* const kNames[] = {"digitalSignature", "nonRepudiation", "keyEncipherment",
                                           "dataEncipherment", "keyAgreement",   "keyCertSign",
                                           "cRLSign",          "encipherOnly",   "decipherOnly"};
      entry.kind = Extension::Kind::KeyUsage;
      for (int bit = 0; bit < 9; ++bit) {
        // Bits beyond the encoded length read as 0, so a one-octet value needs no special handling
        // for bit 8.
        if (ASN1_BIT_STRING_get_bit(bits.get(), bit)) entry.list.push_back(kNames[bit]);
      }
      return true;
    }
    case NID_subject_key_identifier: {
      auto id = ossl::adopt(static_cast<ASN1_OCTET_STRING*>(X509V3_EXT_d2i(extension)));
      if (!id) return false;
      entry.kind = Extension::Kind::SubjectKeyId;
      entry.key_id = bytes_of(id.get());
      return true;
    }
    case NID_authority_key_identifier: {
      auto aki = ossl::adopt(static_cast<AUTHORITY_KEYID*>(X509V3_EXT_d2i(extension)));
      if (!aki) return false;
      entry.kind = Extension::Kind::AuthorityKeyId;
      // The three parts are independently optional, and each is copied only if present. The serial
      // here is the magnitude as raw bytes, not the text that serial_text makes.
      if (aki->keyid != nullptr) entry.key_id = bytes_of(aki->keyid);
      if (aki->issuer != nullptr) entry.issuer = names_of(aki->issuer);
      if (aki->serial != nullptr) entry.serial = bytes_of(aki->serial);
      return true;
    }
    case NID_subject_alt_name:
    case NID_issuer_alt_name: {
      auto names = ossl::adopt(static_cast<GENERAL_NAMES*>(X509V3_EXT_d2i(extension)));
      if (!names) return false;
      entry.kind = Extension::Kind::AltNames;
      entry.list = names_of(names.get());
      return true;
    }
    case NID_ext_key_usage: {
      auto usages = ossl::adopt(static_cast<EXTENDED_KEY_USAGE*>(X509V3_EXT_d2i(extension)));
      if (!usages) return false;
      entry.kind = Extension::Kind::ExtendedKeyUsage;
      for (int i = 0; i < sk_ASN1_OBJECT_num(usages.get()); ++i) {
        const ASN1_OBJECT* usage = sk_ASN1_OBJECT_value(usages.get(), i);
        // The dotted number accompanies the name so that a usage stays identifiable whatever name
        // is found for it.
        entry.list.push_back(oid_name(usage) + " (" + oid_text(usage) + ")");
      }
      return true;
    }
    default: {
      // Null means OpenSSL has no handler for this extension. Returning false here lets
      // extensions_of keep the raw value instead.
      if (X509V3_EXT_get(extension) == nullptr) return false;
      std::string text = printed(extension);
      if (text.empty()) return false;
      entry.kind = Extension::Kind::Text;
      entry.text = std::move(text);
      return true;
    }
  }
}

// A null stack, which is what OpenSSL returns for an object without extensions, gives an empty
// list. The order of the encoding is kept, and an extension that does not decode still gets an
// entry.
std::vector<Extension> extensions_of(const STACK_OF(X509_EXTENSION) * extensions) {
  std::vector<Extension> list;
  for (int i = 0; i < sk_X509_EXTENSION_num(extensions); ++i) {
    X509_EXTENSION* extension = sk_X509_EXTENSION_value(extensions, i);
    const ASN1_OBJECT* oid = X509_EXTENSION_get_object(extension);
    const int nid = OBJ_obj2nid(oid);
    Extension entry;
    entry.name = nid != NID_undef ? std::string(OBJ_nid2sn(nid)) : std::string("unknown");
    entry.oid = oid_text(oid);
    entry.critical = X509_EXTENSION_get_critical(extension) != 0;
    if (!decode_value(entry, extension, nid)) {
      // Starts from a fresh entry and carries over only the name, OID and critical flag, so no
      // partly decoded field can appear beside the raw bytes. value_der is filled only on this
      // path.
      Extension undecoded;
      undecoded.name = std::move(entry.name);
      undecoded.oid = std::move(entry.oid);
      undecoded.critical = entry.critical;
      entry = std::move(undecoded);
      entry.value_der = bytes_of(X509_EXTENSION_get_data(extension));
    }
    list.push_back(std::move(entry));
  }
  return list;
}

std::string time_text(const ASN1_TIME* time) {
  std::tm tm{};
  // Must come before the conversion, because ASN1_TIME_to_tm takes a null time to mean the current
  // time.
  if (time == nullptr) return "absent";
  if (ASN1_TIME_to_tm(time, &tm) != 1) {
    const unsigned char* data = ASN1_STRING_get0_data(time);
    const int length = ASN1_STRING_length(time);
    return "unreadable (" +
           (data != nullptr && length > 0
                ? std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length))
                : std::string()) +
           ")";
  }
  // The text takes 20 characters plus the terminator for a four-digit year, so 32 bytes suffice.
  // The literal Z holds because ASN1_TIME_to_tm yields GMT.
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buffer;
}

// Prints sign and magnitude rather than the encoded octets: contents 00 80 give "80", and contents
// FF, which encode -1, give "-01".
std::string serial_text(const ASN1_INTEGER* serial) {
  auto bn = ossl::adopt(ASN1_INTEGER_to_BN(serial, nullptr));
  if (!bn) return "unreadable";
  Bytes bytes(static_cast<std::size_t>(BN_num_bytes(bn.get())));
  BN_bn2bin(bn.get(), bytes.data());
  // Zero has no magnitude bytes in a BIGNUM, so it needs its own text.
  if (bytes.empty()) return "00";
  return (BN_is_negative(bn.get()) ? "-" : "") + hex(bytes.data(), bytes.size());
}

std::string algorithm_text(const X509_ALGOR* algorithm) {
  const ASN1_OBJECT* oid = nullptr;
  // Only the OID is requested; the algorithm's parameters do not show up in the text.
  X509_ALGOR_get0(&oid, nullptr, nullptr, algorithm);
  return oid_name(oid) + " (" + oid_text(oid) + ")";
}

// Unlike bytes_of, this tells an absent identifier (nullopt) from one that is present but empty
// (an empty vector).
std::optional<Bytes> key_id(const ASN1_OCTET_STRING* id) {
  if (id == nullptr) return std::nullopt;
  const unsigned char* data = ASN1_STRING_get0_data(id);
  return Bytes(data, data + ASN1_STRING_length(id));
}

}  // namespace

KeyAlgorithm key_algorithm(const X509_ALGOR* algorithm, std::size_t point_length) {
  ecparams::CurveParameters parameters = ecparams::read_curve_parameters(algorithm);
  KeyAlgorithm result;
  result.name = std::move(parameters.algorithm_name);
  result.oid = std::move(parameters.algorithm_oid);
  result.elliptic = parameters.elliptic;
  // The curve fields below are filled for elliptic keys only; for others they keep their defaults.
  if (!result.elliptic) return result;
  result.form = parameters.form;
  result.curve_oid = std::move(parameters.curve_oid);
  result.curve_name = std::move(parameters.curve_name);
  result.explicit_readable = parameters.form == ParameterForm::Explicit && parameters.group;
  result.parameters_curve = recognise_curve(parameters.group.get());
  // parameters_curve comes from the parameters alone, while this choice also weighs the explicit
  // form and the number of point octets. The flag below records that the two answers differ.
  result.curve = signed_object::x509_key_curve(
      result.parameters_curve, result.form == ParameterForm::Explicit, point_length);
  result.ecc512_in_sm2_form = result.curve != result.parameters_curve;
  return result;
}

Point point_on(const Curve& curve, const std::uint8_t* octets, std::size_t length) {
  Point point;
  if (length > 0) point.octets.assign(octets, octets + length);
  // The length is compared first, so octets[0] is not read when the input has another size. The
  // octets are kept in the result even if the point turns out not to be on the curve.
  if (length == curve.point_length() && octets[0] == 0x04) {
    point.uncompressed = true;
    point.on_curve = curve.check_point(octets);
    if (point.on_curve) point.xy = Bytes(octets + 1, octets + length);
    return point;
  }
  // Another encoding (compressed 02/03 || x): decoded on the curve.
  point.compressed = length > 0 && (octets[0] == 0x02 || octets[0] == 0x03);
  const EC_GROUP* group = curve.group();
  auto ctx = ossl::adopt(BN_CTX_new());
  auto decoded = ossl::adopt(group != nullptr ? EC_POINT_new(group) : nullptr);
  Bytes full(curve.point_length());
  ossl::ErrorMark mark;
  // Each step runs only if the previous ones succeeded. The final size check also rejects the
  // point at infinity: the single octet 00 decodes, but it is written back as one octet instead of
  // a full point.
  point.on_curve = ctx && decoded && length > 0 &&
                   EC_POINT_oct2point(group, decoded.get(), octets, length, ctx.get()) == 1 &&
                   EC_POINT_point2oct(group, decoded.get(), POINT_CONVERSION_UNCOMPRESSED,
                                      full.data(), full.size(), ctx.get()) == full.size();
  if (point.on_curve) {
    // xy drops the leading 04 octet and has to be copied before full is moved away. full is set
    // only on this path, where the received octets were not already in that form.
    point.xy = Bytes(full.begin() + 1, full.end());
    point.full = std::move(full);
  }
  return point;
}

PublicKey public_key(const X509_PUBKEY* info) {
  PublicKey key;
  ASN1_OBJECT* oid = nullptr;
  const unsigned char* octets = nullptr;
  int length = 0;
  X509_ALGOR* algorithm = nullptr;
  // On failure the key goes back with readable not set. The octets and algorithm obtained here are
  // borrowed from info, and the code below copies what it keeps.
  if (info == nullptr || X509_PUBKEY_get0_param(&oid, &octets, &length, &algorithm, info) != 1 ||
      algorithm == nullptr) {
    return key;
  }
  key.readable = true;
  const std::size_t n = length > 0 ? static_cast<std::size_t>(length) : 0;
  key.algorithm = key_algorithm(algorithm, n);
  if (key.algorithm.curve == nullptr) {
    key.point.octets.assign(octets, octets + n);
    return key;
  }
  key.point = point_on(*key.algorithm.curve, octets, n);
  return key;
}

// Returns nullopt only when the certificate itself does not decode. Trouble in a single field
// stays inside the facts, as "unreadable" text or raw extension bytes.
std::optional<Certificate> certificate(const std::uint8_t* der, std::size_t length) {
  auto cert = parse_whole<X509>(der, length, d2i_X509);
  if (!cert) return std::nullopt;
  X509* c = cert.get();
  Certificate facts;
  // The encoding counts versions from 0, so an encoded 2 is reported as 3.
  facts.version = X509_get_version(c) + 1;
  facts.serial = serial_text(X509_get0_serialNumber(c));
  const X509_ALGOR* outer = nullptr;
  // This is the algorithm beside the signature, outside the signed part; the identifier inside the
  // signed part is not compared with it.
  X509_get0_signature(nullptr, &outer, c);
  facts.signature_algorithm = algorithm_text(outer);
  facts.issuer = name_of(X509_get_issuer_name(c));
  facts.subject = name_of(X509_get_subject_name(c));
  // Compares names only, in OpenSSL's canonical form. It does not show that the certificate was
  // signed with its own key.
  facts.self_issued = X509_NAME_cmp(X509_get_issuer_name(c), X509_get_subject_name(c)) == 0;
  facts.not_before = time_text(X509_get0_notBefore(c));
  facts.not_after = time_text(X509_get0_notAfter(c));
  facts.public_key = public_key(X509_get_X509_PUBKEY(c));
  facts.extensions = extensions_of(X509_get0_extensions(c));
  // These two come from OpenSSL's own reading of the extensions, not from the list above, and are
  // nullopt when it finds no identifier.
  facts.subject_key_id = key_id(X509_get0_subject_key_id(c));
  facts.authority_key_id = key_id(X509_get0_authority_key_id(c));
  return facts;
}

std::optional<Request> request(const std::uint8_t* der, std::size_t length) {
  auto request = parse_whole<X509_REQ>(der, length, d2i_X509_REQ);
  if (!request) return std::nullopt;
  X509_REQ* r = request.get();
  Request facts;
  facts.version = X509_REQ_get_version(r) + 1;
  const X509_ALGOR* algorithm = nullptr;
  X509_REQ_get0_signature(r, nullptr, &algorithm);
  facts.signature_algorithm = algorithm_text(algorithm);
  facts.subject = name_of(X509_REQ_get_subject_name(r));
  facts.public_key = public_key(X509_REQ_get_X509_PUBKEY(r));
  for (int i = 0; i < X509_REQ_get_attr_count(r); ++i) {
    X509_ATTRIBUTE* attribute = X509_REQ_get_attr(r, i);
    const ASN1_OBJECT* oid = X509_ATTRIBUTE_get0_object(attribute);
    // Both extension-request attributes are left out here because their contents are reported
    // through requested_extensions below.
    if (OBJ_obj2nid(oid) == NID_ext_req || OBJ_obj2nid(oid) == NID_ms_ext_req) continue;
    RequestAttribute entry{oid_name(oid), oid_text(oid), std::nullopt};
    // Only the first value of the attribute's set is read; further values are not reported.
    const ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(attribute, 0);
    // Object, boolean and null values are not strings in the ASN1_TYPE union, and a SEQUENCE or
    // SET holds DER rather than text. Such attributes are still listed, with no value, as are
    // strings that fail to convert.
    if (value != nullptr && value->type != V_ASN1_OBJECT && value->type != V_ASN1_BOOLEAN &&
        value->type != V_ASN1_NULL && value->type != V_ASN1_SEQUENCE && value->type != V_ASN1_SET) {
      unsigned char* utf8 = nullptr;
      ossl::ErrorMark mark;
      const int n = ASN1_STRING_to_UTF8(&utf8, value->value.asn1_string);
      if (n >= 0) {
        entry.value = std::string(reinterpret_cast<char*>(utf8), static_cast<std::size_t>(n));
        OPENSSL_free(utf8);
      }
    }
    facts.attributes.push_back(std::move(entry));
  }
  {
    ossl::ErrorMark mark;
    // The stack is built for this call and belongs to the caller, so it is freed with its elements
    // once extensions_of has copied what it needs. Null, for a request without extensions, passes
    // through both calls.
    STACK_OF(X509_EXTENSION)* extensions = X509_REQ_get_extensions(r);
    facts.requested_extensions = extensions_of(extensions);
    sk_X509_EXTENSION_pop_free(extensions, X509_EXTENSION_free);
  }
  return facts;
}

// nullopt means one of the two certificates did not decode, while false means both did and the
// names differ. The arguments are not interchangeable: the issuer name of the first is compared
// with the subject name of the second, and no signature is checked.
std::optional<bool> issuer_name_matches(const std::uint8_t* cert, std::size_t cert_length,
                                        const std::uint8_t* issuer, std::size_t issuer_length) {
  auto c = parse_whole<X509>(cert, cert_length, d2i_X509);
  auto i = parse_whole<X509>(issuer, issuer_length, d2i_X509);
  if (!c || !i) return std::nullopt;
  return X509_NAME_cmp(X509_get_issuer_name(c.get()), X509_get_subject_name(i.get())) == 0;
}

}  // namespace lumetra::x509_facts
