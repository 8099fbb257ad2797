// Recognising our curves in OpenSSL's curve parameters: a named curve, or
// explicit parameters compared with each curve's domain. Used by the key-file
// reader and by the report of what an object is. Internal to the library.
#pragma once

#include <openssl/ec.h>
#include <openssl/x509.h>

#include <string>

#include "Lumetra/curve.h"
#include "Lumetra/curve/ossl_ptr.h"
#include "Lumetra/x509_facts.h"

namespace lumetra::ecparams {

// Which of our curves |group| is: the named SM2 curve, or a group whose p, a,
// b, generator, order and cofactor equal a curve's domain; null for any other
// curve. Builds the curve groups for the comparison when the caller has not.
const lumetra::Curve* recognise_curve(const EC_GROUP* group);

// How an algorithm identifier of an elliptic-curve key gives its curve.
using ParameterForm = x509_facts::ParameterForm;

struct CurveParameters {
  bool elliptic = false;       // id-ecPublicKey or the SM2 algorithm
  std::string algorithm_name;  // OpenSSL's short name, or the OID
  std::string algorithm_oid;   // dotted
  ParameterForm form = ParameterForm::Other;
  std::string curve_oid;   // the curve OID of the Named form, dotted
  std::string curve_name;  // OpenSSL's short name of that OID, when it has one
  // The group the parameters give; null when they cannot be read or name a
  // curve OpenSSL does not know.
  ossl::UniquePtr<EC_GROUP> group;
};

// read_curve_parameters reads the algorithm and curve parameters of |algorithm|
// (of a SubjectPublicKeyInfo or a PKCS #8 PrivateKeyInfo).
CurveParameters read_curve_parameters(const X509_ALGOR* algorithm);

// The dotted text of |oid|, and OpenSSL's short name for it (or the dotted
// text when it has none).
std::string oid_text(const ASN1_OBJECT* oid);
std::string oid_name(const ASN1_OBJECT* oid);

}  // namespace lumetra::ecparams
