// Signed objects for `show`: a certificate's or request's to-be-signed bytes
// and signature split out of its DER as received, and the signature checked
// with the identity "1234567812345678" and, failing that, with the empty
// identity.
#pragma once

#include <optional>
#include <string>

#include "Lumetra/curve.h"
#include "cli_bytes.h"
#include "show_report.h"

namespace lumetra::cli {

struct SignedObject {
  ByteView to_be_signed;     // the whole TLV
  ByteView signature;        // the BIT STRING's octets after the unused-bits octet
  bool whole_octets = true;  // the unused-bits octet is 0
};

// split_signed_object splits SEQUENCE { toBeSigned, algorithm, BIT STRING }
// (definite lengths, nothing after it); nothing when |der| is not of that form.
std::optional<SignedObject> split_signed_object(ByteView der);

// A public key on one of our curves.
struct CurveKey {
  const lumetra::Curve* curve = nullptr;
  Bytes xy;  // x || y, 2w bytes
};

// How a signature over H(Z || toBeSigned) checked out.
enum class SignatureCheck {
  DefaultIdentity,  // verifies with "1234567812345678"
  EmptyIdentity,    // verifies only with the empty identity
  RawNoZ,           // a raw r || s over H(toBeSigned) without Z (early SM2 requests)
  Fails,            // does not verify with either identity
  Malformed,        // the signature value is not a DER signature of the curve
};

// check_signature verifies |object|'s signature with |key| (its curve's
// groups must be built). |allow_raw| accepts the raw r || s form of requests.
SignatureCheck check_signature(const SignedObject& object, const CurveKey& key, bool allow_raw);

// describe_signature adds the signature's fields to |report|: "signature" (a
// one-line verdict) and "signature_value" (r, s). |key| null: not checked,
// with |why_not| as the reason.
void describe_signature(Report& report, const SignedObject& object, const CurveKey* key,
                        const std::string& key_source, bool allow_raw,
                        const std::string& why_not = {});

}  // namespace lumetra::cli
