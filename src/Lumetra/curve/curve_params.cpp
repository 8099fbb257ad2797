/*
 * Maps OpenSSL's view of an elliptic curve to the library's own curves and turns an algorithm
 * identifier into a plain record. read_curve_parameters fills the names, the parameter form and,
 * where it can, an EC_GROUP that the result owns; recognise_curve takes such a group and finds the
 * matching curve by name or by domain. Unreadable parameters show up as a null group, not as an
 * error.
 */
#include "Lumetra/curve/curve_params.h"

#include <openssl/asn1.h>
#include <openssl/objects.h>

#include <algorithm>
#include <new>
#include <optional>

namespace lumetra::ecparams {
namespace {

// The same curve: p, a, b, the generator, the order and the cofactor agree.
bool same_domain(const EC_GROUP* a, const EC_GROUP* b) {
  auto ctx = ossl::adopt(BN_CTX_new());
  if (!ctx) throw std::bad_alloc();
  ossl::ErrorMark mark;
  // EC_GROUP_cmp gives 0 for equal, 1 for different and -1 on error, so a failed comparison counts
  // as no match.
  return EC_GROUP_cmp(a, b, ctx.get()) == 0;
}

}  // namespace

const lumetra::Curve* recognise_curve(const EC_GROUP* group) {
  if (group == nullptr) return nullptr;
  if (EC_GROUP_get_curve_name(group) == NID_sm2) return &lumetra::Curve::sm2();
  // Our groups are compared while they are built; a scope is opened only when
  // the caller has none.
  std::optional<CurveScope> scope;
  const auto all = lumetra::Curve::all();
  if (std::any_of(all.begin(), all.end(), [](const lumetra::Curve* c) { return !c->group(); })) {
    scope.emplace();
  }
  for (const lumetra::Curve* c : lumetra::Curve::all()) {
    // A curve that still has no group is skipped, since there is nothing to compare.
    if (c->group() != nullptr && same_domain(group, c->group())) return c;
  }
  return nullptr;
}

std::string oid_text(const ASN1_OBJECT* oid) {
  if (oid == nullptr) return {};
  char buffer[128];
  const int n = OBJ_obj2txt(buffer, sizeof buffer, oid, 1);
  if (n <= 0) return {};
  // OBJ_obj2txt returns the full text length without the terminator, even when it truncated: 127
  // fits the 128-byte buffer, 128 needs a second call with room for 129.
  if (static_cast<std::size_t>(n) < sizeof buffer) return std::string(buffer, n);
  std::string text(static_cast<std::size_t>(n) + 1, '\0');
  OBJ_obj2txt(text.data(), n + 1, oid, 1);
  text.resize(static_cast<std::size_t>(n));
  return text;
}

std::string oid_name(const ASN1_OBJECT* oid) {
  const int nid = OBJ_obj2nid(oid);
  const char* name = nid != NID_undef ? OBJ_nid2sn(nid) : nullptr;
  return name != nullptr ? std::string(name) : oid_text(oid);
}

CurveParameters read_curve_parameters(const X509_ALGOR* algorithm) {
  CurveParameters result;
  const ASN1_OBJECT* oid = nullptr;
  int type = 0;
  const void* value = nullptr;
  X509_ALGOR_get0(&oid, &type, &value, algorithm);
  result.algorithm_name = oid_name(oid);
  result.algorithm_oid = oid_text(oid);
  const int algorithm_nid = OBJ_obj2nid(oid);
  result.elliptic = algorithm_nid == NID_X9_62_id_ecPublicKey || algorithm_nid == NID_sm2;
  // For other algorithms form stays Other and group null.
  if (!result.elliptic) return result;
  ossl::ErrorMark mark;  // parameters that do not decode are reported, not queued
  if (type == V_ASN1_OBJECT) {
    const auto* curve = static_cast<const ASN1_OBJECT*>(value);
    result.form = ParameterForm::Named;
    result.curve_oid = oid_text(curve);
    const int curve_nid = OBJ_obj2nid(curve);
    if (curve_nid != NID_undef) {
      result.curve_name = OBJ_nid2sn(curve_nid);
      // A known OID that is no curve leaves group null, with curve_oid and curve_name still set.
      result.group = ossl::adopt(EC_GROUP_new_by_curve_name(curve_nid));
    }
  } else if (type == V_ASN1_SEQUENCE) {
    result.form = ParameterForm::Explicit;
    const auto* params = static_cast<const ASN1_STRING*>(value);
    const unsigned char* p = ASN1_STRING_get0_data(params);
    // For a SEQUENCE the string holds the whole encoding, tag and length included, as d2i expects;
    // d2i advances p, hence the local pointer.
    result.group = ossl::adopt(d2i_ECPKParameters(nullptr, &p, ASN1_STRING_length(params)));
  } else {
    result.form = type == V_ASN1_UNDEF ? ParameterForm::Absent : ParameterForm::Other;
    // The SM2 algorithm OID names its curve itself.
    if (algorithm_nid == NID_sm2) result.group = ossl::adopt(EC_GROUP_new_by_curve_name(NID_sm2));
  }
  return result;
}

}  // namespace lumetra::ecparams
