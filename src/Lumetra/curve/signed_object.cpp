// Requests and certificates taken apart and checked for the front ends; the
// signing side lives in x509_signed.cpp, csr.cpp and cert.cpp.
#include "Lumetra/signed_object.h"

#include <openssl/objects.h>

#include <array>
#include <climits>
#include <cstring>

#include "Lumetra/curve.h"
#include "Lumetra/curve/ossl_ptr.h"
#include "Lumetra/curve/x509.h"
#include "Lumetra/curve_types.h"
#include "Lumetra/der.h"
#include "Lumetra/pem.h"
#include "Lumetra/sm3.h"

namespace lumetra::signed_object {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr const char* kPemLabels[] = {"CERTIFICATE", "X509 CERTIFICATE", "CERTIFICATE REQUEST",
                                      "NEW CERTIFICATE REQUEST"};

// The contents of the first PEM block with one of kPemLabels and no headers;
// blocks of other labels and the text around them are skipped.
std::optional<Bytes> pem_block(const std::uint8_t* data, std::size_t length) {
  const pem::Blocks read = pem::read_blocks(data, length);
  for (const pem::Block& block : read.blocks) {
    bool known = false;
    for (const char* label : kPemLabels) known = known || block.label == label;
    if (known && block.headers.empty() && !block.body.empty()) return block.body;
  }
  return std::nullopt;
}

// e = H(Z || toBeSigned) for the key 04 || x || y and |identity|.
ResultCode digest_of(const Curve& curve, const Parts& parts, const Identity& identity,
                     const std::uint8_t* xy, Bytes* e) {
  Bytes point{0x04};
  point.insert(point.end(), xy, xy + curve.public_key_length());
  e->assign(curve.id_digest_length(), 0);
  std::size_t length = e->size();
  const std::uint8_t* tbs = parts.to_be_signed.data();
  const std::size_t tbs_length = parts.to_be_signed.size();
  ResultCode rc = RC_OK;
  switch (identity.kind) {
    case Identity::Kind::Default:
      rc = curve.compute_zm(reinterpret_cast<const std::uint8_t*>(SM2_DEFAULT_USER_ID),
                            SM2_DEFAULT_USER_ID_LENGTH, point.data(), tbs, tbs_length, e->data(),
                            &length);
      break;
    case Identity::Kind::Empty:
      rc = curve.compute_zm_empty_identity(point.data(), tbs, tbs_length, e->data(), &length);
      break;
    case Identity::Kind::Given:
      if (identity.bytes.empty() || identity.bytes.size() > max_identity_length()) {
        return RC_BAD_ARGUMENT;
      }
      rc = curve.compute_zm(identity.bytes.data(), identity.bytes.size(), point.data(), tbs,
                            tbs_length, e->data(), &length);
      break;
  }
  if (rc == RC_OK) e->resize(length);
  return rc;
}

ResultCode verify_rs(const Curve& curve, const Bytes& e, const Bytes& rs, const std::uint8_t* xy) {
  return curve.verify(e.data(), e.size(), rs.data(), rs.size(), xy, xy + curve.width());
}

ossl::UniquePtr<X509_REQ> parse_request_prefix(const std::uint8_t* der, std::size_t length,
                                               std::size_t* used = nullptr) {
  if (der == nullptr || length == 0 || length > static_cast<std::size_t>(LONG_MAX)) return nullptr;
  ossl::ErrorMark mark;
  const unsigned char* p = der;
  auto request = ossl::adopt(d2i_X509_REQ(nullptr, &p, static_cast<long>(length)));
  if (used != nullptr) *used = static_cast<std::size_t>(p - der);
  return request;
}

ossl::UniquePtr<X509> parse_certificate_prefix(const std::uint8_t* der, std::size_t length,
                                               std::size_t* used = nullptr) {
  if (der == nullptr || length == 0 || length > static_cast<std::size_t>(LONG_MAX)) return nullptr;
  ossl::ErrorMark mark;
  const unsigned char* p = der;
  auto cert = ossl::adopt(d2i_X509(nullptr, &p, static_cast<long>(length)));
  if (used != nullptr) *used = static_cast<std::size_t>(p - der);
  return cert;
}

}  // namespace

std::optional<Bytes> der_of(const std::uint8_t* data, std::size_t length) {
  if (data == nullptr || length == 0) return std::nullopt;
  if (data[0] == der::kTagSequence || !pem::looks_like_pem(data, length)) {
    return Bytes(data, data + length);
  }
  return pem_block(data, length);
}

std::optional<Parts> split(const std::uint8_t* data, std::size_t length) {
  const std::optional<Bytes> object = der_of(data, length);
  if (!object) return std::nullopt;
  curve::SignedParts views;
  std::uint8_t unused_bits = 0;
  if (!curve::split_outer(object->data(), object->size(), &views, &unused_bits)) {
    return std::nullopt;
  }
  const auto copy = [](curve::DerSpan span) { return Bytes(span.data, span.data + span.size); };
  Parts parts;
  parts.to_be_signed = copy(views.to_be_signed);
  parts.algorithm = copy(views.algorithm);
  parts.signature = copy(views.signature);
  parts.whole_octets = unused_bits == 0;
  return parts;
}

SignatureDecoding signature_to_rs(const Curve& curve, const std::uint8_t* der, std::size_t length,
                                  Bytes* rs) {
  const std::size_t w = curve.width();
  if (der == nullptr || length == 0 || length > static_cast<std::size_t>(INT_MAX)) {
    return SignatureDecoding::NotDer;
  }
  Bytes r(w);
  Bytes s(w);
  const int rc = curve::decode_signature_fixed(curve.profile(), der, length, r.data(), s.data());
  if (rc == -2) return SignatureDecoding::NotDer;
  if (rc != 0) return SignatureDecoding::OutOfRange;
  if (rs != nullptr) {
    rs->assign(r.begin(), r.end());
    rs->insert(rs->end(), s.begin(), s.end());
  }
  return SignatureDecoding::Ok;
}

ResultCode verify(const Curve& curve, const Parts& parts, const Identity& identity,
                  const std::uint8_t* xy) {
  if (xy == nullptr || !parts.whole_octets) return RC_BAD_ARGUMENT;
  Bytes rs;
  if (signature_to_rs(curve, parts.signature.data(), parts.signature.size(), &rs) !=
      SignatureDecoding::Ok) {
    return RC_BAD_ARGUMENT;
  }
  Bytes e;
  if (ResultCode rc = digest_of(curve, parts, identity, xy, &e); rc != RC_OK) return rc;
  return verify_rs(curve, e, rs, xy);
}

std::optional<Bytes> request_key(const Curve& curve, const std::uint8_t* data, std::size_t length) {
  const std::optional<Bytes> der = der_of(data, length);
  if (!der) return std::nullopt;
  const std::optional<Bytes> octets = request_key_octets(der->data(), der->size());
  if (!octets) return std::nullopt;
  std::array<std::uint8_t, kMaxCurveWidth> x{};
  std::array<std::uint8_t, kMaxCurveWidth> y{};
  if (curve::point_coordinates(curve.profile(), octets->data(), octets->size(), x.data(),
                               y.data()) != RC_OK) {
    return std::nullopt;
  }
  const std::size_t w = curve.width();
  Bytes xy(x.begin(), x.begin() + static_cast<long>(w));
  xy.insert(xy.end(), y.begin(), y.begin() + static_cast<long>(w));
  return xy;
}

ResultCode verify_request(const Curve& curve, const std::uint8_t* data, std::size_t length,
                          const Identity& identity) {
  const std::optional<Parts> parts = split(data, length);
  if (!parts) return RC_BAD_ARGUMENT;
  if (curve.group() == nullptr) return RC_CURVE_NOT_LOADED;
  const std::optional<Bytes> xy = request_key(curve, data, length);
  if (!xy) return RC_BAD_ARGUMENT;
  return verify(curve, *parts, identity, xy->data());
}

ResultCode verify_certificate(const Curve& curve, const std::uint8_t* data, std::size_t length,
                              const Identity& identity, const std::uint8_t* xy) {
  const std::optional<Parts> parts = split(data, length);
  if (!parts) return RC_BAD_ARGUMENT;
  return verify(curve, *parts, identity, xy);
}

ResultCode sign(const Curve& curve, const std::uint8_t* data, std::size_t length,
                const Identity& identity, const std::uint8_t* xy, const std::uint8_t* d,
                std::vector<std::uint8_t>* signed_der) {
  if (xy == nullptr || d == nullptr || signed_der == nullptr) return RC_BAD_ARGUMENT;
  const std::optional<Parts> parts = split(data, length);
  if (!parts) return RC_BAD_ARGUMENT;
  Bytes e;
  if (ResultCode rc = digest_of(curve, *parts, identity, xy, &e); rc != RC_OK) return rc;
  const std::size_t w = curve.width();
  Bytes rs(curve.signature_length());
  if (ResultCode rc = curve.sign(e.data(), e.size(), d, rs.data()); rc != RC_OK) return rc;
  Bytes der(curve.max_signature_der_length());
  int der_length = static_cast<int>(der.size());
  if (ResultCode rc = curve.encode_signature_der(rs.data(), rs.data() + w, der.data(), &der_length);
      rc != RC_OK) {
    return rc;
  }
  // SEQUENCE { toBeSigned, algorithm, BIT STRING }, the first two as given.
  const curve::DerSpan tbs{parts->to_be_signed.data(), parts->to_be_signed.size()};
  const curve::DerSpan algorithm{parts->algorithm.data(), parts->algorithm.size()};
  *signed_der =
      curve::assemble_signed(tbs, algorithm, der.data(), static_cast<std::size_t>(der_length));
  return RC_OK;
}

Diagnosis diagnose(const Curve& curve, const Parts& parts, const std::uint8_t* xy, bool allow_raw) {
  Bytes rs;
  const bool der = parts.whole_octets &&
                   signature_to_rs(curve, parts.signature.data(), parts.signature.size(), &rs) ==
                       SignatureDecoding::Ok;
  if (!der) {
    // A request may carry r || s itself, signed over H(M) without Z.
    if (allow_raw && parts.whole_octets && parts.signature.size() == curve.signature_length()) {
      Bytes e(curve.id_digest_length());
      ZY_Digest(parts.to_be_signed.data(), static_cast<std::uint32_t>(parts.to_be_signed.size()),
                e.data(), curve.id_digest());
      return verify_rs(curve, e, parts.signature, xy) == RC_OK ? Diagnosis::RawNoZ
                                                               : Diagnosis::Fails;
    }
    return Diagnosis::Malformed;
  }
  Bytes e;
  if (digest_of(curve, parts, Identity::standard(), xy, &e) == RC_OK &&
      verify_rs(curve, e, rs, xy) == RC_OK) {
    return Diagnosis::DefaultIdentity;
  }
  if (digest_of(curve, parts, Identity::empty(), xy, &e) == RC_OK &&
      verify_rs(curve, e, rs, xy) == RC_OK) {
    return Diagnosis::EmptyIdentity;
  }
  return Diagnosis::Fails;
}

const char* key_curve_oid() { return SM2_CURVE_OID; }

const Curve* x509_key_curve(const Curve* parameters_curve, bool explicit_parameters,
                            std::size_t point_length) {
  const Curve& ecc512 = Curve::ecc512();
  if (parameters_curve == &Curve::sm2() && !explicit_parameters &&
      point_length == ecc512.point_length()) {
    return &ecc512;
  }
  return parameters_curve;
}

std::optional<Bytes> without_requested_extensions(const std::uint8_t* der, std::size_t length) {
  std::size_t used = 0;
  auto cert = parse_certificate_prefix(der, length, &used);
  if (!cert || used != length) return std::nullopt;
  for (int i = X509_get_ext_count(cert.get()) - 1; i >= 0; --i) {
    if (!issuer_sets_extension(
            OBJ_obj2nid(X509_EXTENSION_get_object(X509_get_ext(cert.get(), i))))) {
      X509_EXTENSION_free(X509_delete_ext(cert.get(), i));
    }
  }
  // OpenSSL keeps the encoding it read; re-encoding the to-be-signed part
  // marks it changed, so that the whole certificate is written anew.
  if (i2d_re_X509_tbs(cert.get(), nullptr) <= 0) return std::nullopt;
  unsigned char* encoded = nullptr;
  const int encoded_length = i2d_X509(cert.get(), &encoded);
  if (encoded_length <= 0) return std::nullopt;
  Bytes out(encoded, encoded + encoded_length);
  OPENSSL_free(encoded);
  return out;
}

std::optional<std::size_t> request_length(const std::uint8_t* der, std::size_t length) {
  std::size_t used = 0;
  if (!parse_request_prefix(der, length, &used)) return std::nullopt;
  return used;
}

std::optional<std::size_t> certificate_length(const std::uint8_t* der, std::size_t length) {
  std::size_t used = 0;
  if (!parse_certificate_prefix(der, length, &used)) return std::nullopt;
  return used;
}

std::optional<Bytes> request_key_octets(const std::uint8_t* der, std::size_t length) {
  auto request = parse_request_prefix(der, length);
  if (!request) return std::nullopt;
  const unsigned char* bits = nullptr;
  int bits_length = 0;
  if (X509_PUBKEY_get0_param(nullptr, &bits, &bits_length, nullptr,
                             X509_REQ_get_X509_PUBKEY(request.get())) != 1 ||
      bits == nullptr || bits_length < 0) {
    return std::nullopt;
  }
  return Bytes(bits, bits + bits_length);
}

std::optional<bool> subject_has(const std::uint8_t* der, std::size_t length,
                                const std::string& short_name) {
  auto request = parse_request_prefix(der, length);
  if (!request) return std::nullopt;
  const X509_NAME* name = X509_REQ_get_subject_name(request.get());
  return X509_NAME_get_index_by_NID(name, OBJ_txt2nid(short_name.c_str()), -1) >= 0;
}

}  // namespace lumetra::signed_object
