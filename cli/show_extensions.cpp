/*
 * Renders X.509 names and extensions as report entries for `show`. describe_extensions writes each
 * extension's name, OID and critical flag, then passes it to decode_value, which picks a decoder
 * by NID; when that returns false, the raw DER is recorded as hex instead. Alternative names run
 * through names_into and general_name, and a directory name leads back into describe_name through
 * a scratch report. Objects that X509V3_EXT_d2i allocates are owned through ossl::adopt, while the
 * strings, OIDs and names inside them are borrowed and must be read before their owner goes.
 */
#include "show_extensions.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/objects.h>
#include <openssl/x509v3.h>

#include <vector>

#include "Lumetra/curve/ossl_ptr.h"
#include "cli_bytes.h"
#include "cli_curve_id.h"

namespace ossl {
LUMETRA_OSSL_DELETER(BASIC_CONSTRAINTS, BASIC_CONSTRAINTS_free);
LUMETRA_OSSL_DELETER(AUTHORITY_KEYID, AUTHORITY_KEYID_free);
LUMETRA_OSSL_DELETER(GENERAL_NAMES, GENERAL_NAMES_free);
LUMETRA_OSSL_DELETER(EXTENDED_KEY_USAGE, EXTENDED_KEY_USAGE_free);
}  // namespace ossl

namespace lumetra::cli {
namespace {

// The view borrows the string's storage, so it must not outlive |s|. Null and empty strings both
// give an empty view, and testing the length before the cast keeps a negative one from turning
// into a huge size.
ByteView bytes_of(const ASN1_STRING* s) {
  if (s == nullptr || ASN1_STRING_length(s) <= 0) return {};
  return {ASN1_STRING_get0_data(s), static_cast<std::size_t>(ASN1_STRING_length(s))};
}

// The string's value as UTF-8 whatever its type (BMPString and
// UniversalString converted, T61String read as Latin-1), or "#" and its hex
// when it cannot be converted.
std::string utf8_of(const ASN1_STRING* s) {
  unsigned char* utf8 = nullptr;
  ossl::ErrorMark mark;
  const int n = ASN1_STRING_to_UTF8(&utf8, s);
  if (n < 0) return "#" + to_hex(bytes_of(s));
  if (utf8 == nullptr) return {};
  // Built from the returned length, so a zero byte inside the value does not cut the text short,
  // and copied before OpenSSL's buffer is freed.
  std::string text(reinterpret_cast<const char*>(utf8), static_cast<std::size_t>(n));
  OPENSSL_free(utf8);
  return text;
}

std::string general_name(const GENERAL_NAME* name) {
  int type = 0;
  void* value = GENERAL_NAME_get0_value(name, &type);
  // What |value| points to depends on |type|: this cast holds for the email, DNS, URI and IP
  // cases, while the directory name and registered ID cases cast |value| again to their own types.
  const auto* s = static_cast<const ASN1_STRING*>(value);
  switch (type) {
    case GEN_EMAIL:
      return "email:" + utf8_of(s);
    case GEN_DNS:
      return "DNS:" + utf8_of(s);
    case GEN_URI:
      return "URI:" + utf8_of(s);
    case GEN_IPADD: {
      const ByteView ip = bytes_of(s);
      std::string text;
      if (ip.size() == 4) {
        for (std::size_t i = 0; i < 4; ++i) text += (i ? "." : "") + std::to_string(ip[i]);
      } else {
        text = to_hex(ip);
      }
      return "IP:" + text;
    }
    case GEN_DIRNAME: {
      // describe_name writes under a key, so a throwaway report takes the line and its attribute
      // list is dropped. The lookup cannot miss: a null or empty name still sets "n" to "(empty)".
      Report scratch;
      describe_name(scratch, "n", static_cast<const X509_NAME*>(value));
      return "DirName:" + scratch.find("n")->text();
    }
    case GEN_RID:
      return "RID:" + oid_text(static_cast<const ASN1_OBJECT*>(value));
    case GEN_OTHERNAME:
      return "othername";
    default:
      return "name of type " + std::to_string(type);
  }
}

void names_into(Report& array, const GENERAL_NAMES* names) {
  // A null stack counts as -1 entries, so nothing is pushed for it.
  for (int i = 0; i < sk_GENERAL_NAME_num(names); ++i) {
    array.push(general_name(sk_GENERAL_NAME_value(names, i)));
  }
}

// The text OpenSSL prints for a known extension, its lines joined.
std::string printed(X509_EXTENSION* extension) {
  auto bio = ossl::adopt(BIO_new(BIO_s_mem()));
  if (!bio || X509V3_EXT_print(bio.get(), extension, 0, 0) != 1) return {};
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio.get(), &data);
  if (data == nullptr || n <= 0) return {};
  std::string text(data, static_cast<std::size_t>(n));
  std::string joined;
  std::size_t start = 0;
  // Splits at newlines, strips leading spaces and drops blank lines. For "A\n  B\n", six
  // characters long, lines start at 0, 2 and 6; the one at 6 is empty and skipped, start becomes 7
  // and the loop ends with "A; B".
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
bool decode_value(Report& entry, X509_EXTENSION* extension, int nid) {
  ossl::ErrorMark mark;
  // Each case writes to |entry| only once decoding has succeeded, so a false return leaves no
  // half-filled fields beside the hex that describe_extensions then adds.
  switch (nid) {
    case NID_basic_constraints: {
      auto bc = ossl::adopt(static_cast<BASIC_CONSTRAINTS*>(X509V3_EXT_d2i(extension)));
      if (!bc) return false;
      entry.set("ca", bc->ca != 0);
      // An absent path length means no limit, which differs from a limit of 0, so the field is
      // left out rather than given a default.
      if (bc->pathlen != nullptr) {
        entry.set("path_length", static_cast<long long>(ASN1_INTEGER_get(bc->pathlen)));
      }
      return true;
    }
    case NID_key_usage: {
      auto bits = ossl::adopt(static_cast<ASN1_BIT_STRING*>(X509V3_EXT_d2i(extension)));
      if (!bits) return false;
      // The index is the bit number in KeyUsage, so the order must not change. Bit 0 is the top
      // bit of the first byte: a value byte of 0x06 sets bits 5 and 6, giving keyCertSign and
      // cRLSign.
      static const char* const kNames[] = {"digitalSignature", "nonRepudiation", "keyEncipherment",
                                           "dataEncipherment", "keyAgreement",   "keyCertSign",
                                           "cRLSign",          "encipherOnly",   "decipherOnly"};
      Report& usages = entry.array("usages");
      for (int bit = 0; bit < 9; ++bit) {
        if (ASN1_BIT_STRING_get_bit(bits.get(), bit)) usages.push(kNames[bit]);
      }
      return true;
    }
    case NID_subject_key_identifier: {
      auto id = ossl::adopt(static_cast<ASN1_OCTET_STRING*>(X509V3_EXT_d2i(extension)));
      if (!id) return false;
      entry.set_hex("key_id", bytes_of(id.get()));
      return true;
    }
    case NID_authority_key_identifier: {
      auto aki = ossl::adopt(static_cast<AUTHORITY_KEYID*>(X509V3_EXT_d2i(extension)));
      if (!aki) return false;
      if (aki->keyid != nullptr) entry.set_hex("key_id", bytes_of(aki->keyid));
      if (aki->issuer != nullptr) names_into(entry.array("issuer"), aki->issuer);
      if (aki->serial != nullptr) entry.set_hex("serial", bytes_of(aki->serial));
      return true;
    }
    case NID_subject_alt_name:
    case NID_issuer_alt_name: {
      auto names = ossl::adopt(static_cast<GENERAL_NAMES*>(X509V3_EXT_d2i(extension)));
      if (!names) return false;
      names_into(entry.array("names"), names.get());
      return true;
    }
    case NID_ext_key_usage: {
      auto usages = ossl::adopt(static_cast<EXTENDED_KEY_USAGE*>(X509V3_EXT_d2i(extension)));
      if (!usages) return false;
      Report& list = entry.array("usages");
      for (int i = 0; i < sk_ASN1_OBJECT_num(usages.get()); ++i) {
        const ASN1_OBJECT* usage = sk_ASN1_OBJECT_value(usages.get(), i);
        list.push(oid_name(usage) + " (" + oid_text(usage) + ")");
      }
      return true;
    }
    default: {
      // No registered method means OpenSSL has no decoder for this OID, so the caller falls back
      // to hex.
      if (X509V3_EXT_get(extension) == nullptr) return false;
      const std::string text = printed(extension);
      if (text.empty()) return false;
      entry.set("value", text);
      return true;
    }
  }
}

}  // namespace

void describe_name(Report& report, const std::string& name, const X509_NAME* value) {
  struct Attribute {
    std::string name, oid, value, type;
  };
  // Collected first so that the one-line form can be set in the report ahead of the attribute
  // list.
  std::vector<Attribute> attributes;
  std::string line;
  const int count = value != nullptr ? X509_NAME_entry_count(value) : 0;
  for (int i = 0; i < count; ++i) {
    const X509_NAME_ENTRY* entry = X509_NAME_get_entry(value, i);
    const ASN1_OBJECT* oid = X509_NAME_ENTRY_get_object(entry);
    const ASN1_STRING* data = X509_NAME_ENTRY_get_data(entry);
    const char* type = ASN1_tag2str(ASN1_STRING_type(data));
    attributes.push_back(
        {oid_name(oid), oid_text(oid), utf8_of(data), type != nullptr ? type : "unknown"});
    if (!line.empty()) line += ", ";
    line += attributes.back().name + "=" + attributes.back().value;
  }
  report.set(name, line.empty() ? std::string("(empty)") : line);
  Report& list = report.array(name + "_attributes");
  for (const Attribute& a : attributes) {
    list.push_object()
        .set("attribute", a.name)
        .set("oid", a.oid)
        .set("value", a.value)
        .set("string_type", a.type);
  }
}

void describe_extensions(Report& array, const STACK_OF(X509_EXTENSION) * extensions) {
  for (int i = 0; i < sk_X509_EXTENSION_num(extensions); ++i) {
    X509_EXTENSION* extension = sk_X509_EXTENSION_value(extensions, i);
    const ASN1_OBJECT* oid = X509_EXTENSION_get_object(extension);
    const int nid = OBJ_obj2nid(oid);
    Report& entry = array.push_object();
    // OBJ_nid2sn would give "UNDEF" for an unregistered OID, hence the separate test.
    entry.set("name", nid != NID_undef ? std::string(OBJ_nid2sn(nid)) : std::string("unknown"));
    entry.set("oid", oid_text(oid));
    entry.set("critical", X509_EXTENSION_get_critical(extension) != 0);
    // Reached both for OIDs OpenSSL does not know and for known extensions whose contents are
    // malformed; "decoded" set to false marks either.
    if (!decode_value(entry, extension, nid)) {
      entry.set("decoded", false);
      entry.set_hex("value_der", bytes_of(X509_EXTENSION_get_data(extension)));
    }
  }
}

}  // namespace lumetra::cli
