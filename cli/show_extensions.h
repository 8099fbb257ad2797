// Names and extensions of certificates and requests, rendered for `show`
// from the library's facts (Lumetra/x509_facts.h).
#pragma once

#include <string>
#include <vector>

#include "Lumetra/x509_facts.h"
#include "show_report.h"

namespace lumetra::cli {

// describe_name sets |name| to the one-line form "C=CN, O=..., CN=..." and
// |name|_attributes to each attribute with its decoded value and ASN.1
// string type (UTF8String, PrintableString, IA5String, BMPString,
// T61String, ...).
void describe_name(Report& report, const std::string& name, const x509_facts::Name& value);

// describe_extensions pushes one object per extension onto |array|: its name
// and OID, whether it is critical, and its decoded value (basic constraints,
// key usage names, key identifiers, alternative names, extended key usages;
// other extensions OpenSSL knows as its text, unknown ones as hex).
void describe_extensions(Report& array, const std::vector<x509_facts::Extension>& extensions);

}  // namespace lumetra::cli
