// Names and extensions of certificates and requests, rendered from the
// library's facts (Lumetra/x509_facts.h).
#include "Lumetra/examine/recognisers.h"

namespace lumetra::inspect::detail {
namespace {

using x509_facts::Extension;

// Appends to what the array already holds, in list order; an empty list adds nothing, and the text
// rendering then shows the array as "(none)".
void list_into(Report& array, const std::vector<std::string>& list) {
  for (const std::string& item : list) array.push(item);
}

}  // namespace

// Writes two sibling facts into the report: the one-line form under the given name and the parts
// under a derived one, so "subject" also yields "subject_attributes".
void describe_name(Report& report, const std::string& name, const x509_facts::Name& value) {
  report.set(name, value.line.empty() ? std::string("(empty)") : value.line);
  Report& list = report.array(name + "_attributes");
  for (const x509_facts::NameAttribute& a : value.attributes) {
    list.push_object()
        .set("attribute", a.name)
        .set("oid", a.oid)
        .set("value", a.value)
        .set("string_type", a.string_type);
  }
}

// Adds one object per extension in the order given, repeats included; name, oid and critical come
// first whatever the kind, so an undecoded extension is still identified.
void describe_extensions(Report& array, const std::vector<Extension>& extensions) {
  for (const Extension& e : extensions) {
    Report& entry = array.push_object();
    entry.set("name", e.name);
    entry.set("oid", e.oid);
    entry.set("critical", e.critical);
    switch (e.kind) {
      case Extension::Kind::BasicConstraints:
        entry.set("ca", e.ca);
        // The test is for presence, not value: a path length of 0 is still reported, and an absent
        // one leaves the field out.
        if (e.path_length) entry.set("path_length", *e.path_length);
        break;
      case Extension::Kind::KeyUsage:
      case Extension::Kind::ExtendedKeyUsage:
        list_into(entry.array("usages"), e.list);
        break;
      case Extension::Kind::SubjectKeyId:
        entry.set_hex("key_id", *e.key_id);
        break;
      case Extension::Kind::AuthorityKeyId:
        // The three parts are independent, so the entry may carry any subset of them.
        if (e.key_id) entry.set_hex("key_id", *e.key_id);
        if (e.issuer) list_into(entry.array("issuer"), *e.issuer);
        if (e.serial) entry.set_hex("serial", *e.serial);
        break;
      case Extension::Kind::AltNames:
        list_into(entry.array("names"), e.list);
        break;
      case Extension::Kind::Text:
        entry.set("value", e.text);
        break;
      case Extension::Kind::Undecoded:
        entry.set("decoded", false);
        entry.set_hex("value_der", e.value_der);
        break;
    }
  }
}

}  // namespace lumetra::inspect::detail
