// The parts that requests and certificates share: splitting a signed object
// into its to-be-signed bytes, algorithm and signature without re-encoding,
// signing those bytes as received, verifying over them, and handing the
// result to the caller.
//
// Why the signed object is assembled by hand: the signature covers the
// to-be-signed bytes exactly as the caller gave them. OpenSSL's encoder
// re-encodes what it parsed; it reuses a cached encoding of the to-be-signed
// part only while nothing marks it modified, and it writes the algorithm
// identifier from its parsed form. Writing SEQUENCE { toBeSigned as received,
// algorithm as received, new BIT STRING } keeps the signed bytes and the output
// in step whatever OpenSSL would have done.
#include <algorithm>
#include <array>
#include <climits>
#include <cstring>

#include "Lumetra/curve/ossl_ptr.h"
#include "Lumetra/curve/x509.h"
#include "Lumetra/curve_types.h"
#include "Lumetra/der.h"
#include "Lumetra/detail/boundary.h"

namespace lumetra::curve {

namespace {

// e = H(Z || toBeSigned) with the default identity, H the profile's digest.
ResultCode to_be_signed_digest(const CurveProfile& profile, DerSpan to_be_signed,
                               const std::uint8_t* x, const std::uint8_t* y, std::uint8_t* e,
                               std::size_t* eLength) {
  const std::vector<std::uint8_t> pub = uncompressed_point(profile, x, y);
  return compute_zm(profile, reinterpret_cast<const std::uint8_t*>(SM2_DEFAULT_USER_ID),
                    SM2_DEFAULT_USER_ID_LENGTH, pub.data(), to_be_signed.data, to_be_signed.size, e,
                    eLength);
}

}  // namespace

ossl::UniquePtr<X509_REQ> parse_request(const std::uint8_t* der, int length) {
  if (der == nullptr || length <= 0) return nullptr;
  const unsigned char* p = der;
  ossl::ErrorMark mark;  // bytes that do not parse are a refused input
  return ossl::adopt(d2i_X509_REQ(nullptr, &p, length));
}

ossl::UniquePtr<X509> parse_certificate(const std::uint8_t* der, int length) {
  if (der == nullptr || length <= 0) return nullptr;
  const unsigned char* p = der;
  ossl::ErrorMark mark;
  return ossl::adopt(d2i_X509(nullptr, &p, length));
}

std::vector<std::uint8_t> uncompressed_point(const CurveProfile& profile, const std::uint8_t* x,
                                             const std::uint8_t* y) {
  std::vector<std::uint8_t> pub(profile.point_length());
  pub[0] = 0x04;
  std::memcpy(pub.data() + 1, x, profile.width);
  std::memcpy(pub.data() + 1 + profile.width, y, profile.width);
  return pub;
}

bool split_outer(const std::uint8_t* der, std::size_t length, SignedParts* parts,
                 std::uint8_t* unused_bits) {
  if (der == nullptr || parts == nullptr || unused_bits == nullptr) return false;
  // The object is all of the input: bytes after it would be a second
  // encoding of the same object.
  der::Element outer;
  if (!der::read_whole(der, length, der::kTagSequence, &outer)) return false;
  der::Reader body(outer);
  der::Element tbs;
  der::Element algorithm;
  der::Element bits;
  // Nothing may follow the signature.
  if (!body.read(der::kTagSequence, &tbs) || !body.read(der::kTagSequence, &algorithm) ||
      !body.read(der::kTagBitString, &bits) || !body.empty() || bits.length == 0) {
    return false;
  }
  parts->to_be_signed = {tbs.encoding, tbs.encoding_length};
  parts->algorithm = {algorithm.encoding, algorithm.encoding_length};
  parts->signature = {bits.contents + 1, bits.length - 1};
  *unused_bits = bits.contents[0];
  return true;
}

bool split_signed(const std::uint8_t* der, std::size_t length, SignedParts* parts) {
  // The signature is whole octets: the unused-bits octet is 0.
  std::uint8_t unused_bits = 0;
  return split_outer(der, length, parts, &unused_bits) && unused_bits == 0;
}

std::vector<std::uint8_t> assemble_signed(DerSpan to_be_signed, DerSpan algorithm,
                                          const std::uint8_t* signature,
                                          std::size_t signature_length) {
  const std::size_t bits = signature_length + 1;  // the unused-bits octet first
  const std::size_t body = to_be_signed.size + algorithm.size + der::header_length(bits) + bits;
  std::vector<std::uint8_t> out;
  out.reserve(der::header_length(body) + body);
  der::append_header(&out, der::kTagSequence, body);
  out.insert(out.end(), to_be_signed.data, to_be_signed.data + to_be_signed.size);
  out.insert(out.end(), algorithm.data, algorithm.data + algorithm.size);
  der::append_header(&out, der::kTagBitString, bits);
  out.push_back(0x00);  // no unused bits
  out.insert(out.end(), signature, signature + signature_length);
  return out;
}

int write_output(const std::vector<std::uint8_t>& bytes, std::size_t needed, std::uint8_t* out,
                 int* outLength) {
  // |out| may be the caller's input buffer: |bytes| is a copy already.
  return detail::write_output(bytes.data(), bytes.size(), out, outLength, needed);
}

ResultCode point_coordinates(const CurveProfile& profile, const std::uint8_t* octets,
                             std::size_t length, std::uint8_t* x, std::uint8_t* y) {
  const EC_GROUP* group = profile.group();
  if (group == nullptr) return RC_CURVE_NOT_LOADED;
  auto ctx = ossl::adopt(BN_CTX_new());
  auto point = ossl::adopt(EC_POINT_new(group));
  auto bx = ossl::adopt(BN_new());
  auto by = ossl::adopt(BN_new());
  if (!ctx || !point || !bx || !by) return RC_NO_MEMORY;
  if (ResultCode rc = octets_to_point(profile, length, ctx.get(), octets, point.get());
      rc != RC_OK) {
    return rc;
  }
  if (EC_POINT_get_affine_coordinates(group, point.get(), bx.get(), by.get(), ctx.get()) != 1) {
    return RC_FAILED;
  }
  if (!bn_to_fixed(bx.get(), x, profile.width) || !bn_to_fixed(by.get(), y, profile.width)) {
    return RC_FAILED;
  }
  return RC_OK;
}

std::size_t signed_length_bound(const CurveProfile& profile, const SignedParts& parts) {
  const std::size_t bits = static_cast<std::size_t>(profile.sig_der_max) + 1;
  const std::size_t body =
      parts.to_be_signed.size + parts.algorithm.size + der::header_length(bits) + bits;
  return der::header_length(body) + body;
}

ResultCode sign_to_be_signed(const CurveProfile& profile, const SignedParts& parts,
                             const std::uint8_t* x, const std::uint8_t* y, const std::uint8_t* d,
                             int dLength, std::vector<std::uint8_t>* signed_der) {
  const std::size_t w = profile.width;
  std::array<std::uint8_t, 2 * SM3_DIGEST_LENGTH> e{};
  std::size_t eLength = e.size();
  if (ResultCode rc = to_be_signed_digest(profile, parts.to_be_signed, x, y, e.data(), &eLength);
      rc != RC_OK) {
    return rc;
  }

  // d as a w-byte field; a shorter key is the same number left-padded.
  if (d == nullptr || dLength <= 0 || static_cast<std::size_t>(dLength) > w) {
    return RC_BAD_ARGUMENT;
  }
  std::array<std::uint8_t, kMaxCurveWidth> key{};
  ossl::Cleanse wipe_key(key.data(), key.size());
  std::memcpy(key.data() + (w - static_cast<std::size_t>(dLength)), d,
              static_cast<std::size_t>(dLength));

  std::array<std::uint8_t, 2 * kMaxCurveWidth> rs{};
  if (ResultCode rc = sign(profile, e.data(), eLength, key.data(), rs.data()); rc != RC_OK) {
    return rc;
  }
  std::vector<std::uint8_t> der(SIGN_DER_MAX);
  int derLength = static_cast<int>(der.size());
  if (int rc = encode_signature_der(profile, rs.data(), rs.data() + w, der.data(), &derLength);
      rc != 0) {
    return rc;
  }
  *signed_der = assemble_signed(parts.to_be_signed, parts.algorithm, der.data(),
                                static_cast<std::size_t>(derLength));
  return RC_OK;
}

int decode_signature_fixed(const CurveProfile& profile, const std::uint8_t* der, std::size_t length,
                           std::uint8_t* r, std::uint8_t* s) {
  const std::size_t w = profile.width;
  std::memset(r, 0, w);
  std::memset(s, 0, w);
  if (length > static_cast<std::size_t>(INT_MAX)) return -2;
  std::array<std::uint8_t, kMaxCurveWidth> rb{};
  std::array<std::uint8_t, kMaxCurveWidth> sb{};
  int rLength = 0;
  int sLength = 0;
  const int rc = decode_signature_der(profile, der, static_cast<int>(length), rb.data(), &rLength,
                                      sb.data(), &sLength);
  if (rc != 0) return rc;
  // The decoder gives minimal big-endian values of at most w bytes; pad them.
  if (rLength < 0 || sLength < 0 || static_cast<std::size_t>(rLength) > w ||
      static_cast<std::size_t>(sLength) > w) {
    return -1;
  }
  std::memcpy(r + (w - static_cast<std::size_t>(rLength)), rb.data(),
              static_cast<std::size_t>(rLength));
  std::memcpy(s + (w - static_cast<std::size_t>(sLength)), sb.data(),
              static_cast<std::size_t>(sLength));
  return 0;
}

ResultCode verify_to_be_signed(const CurveProfile& profile, DerSpan to_be_signed,
                               const std::uint8_t* x, const std::uint8_t* y, const std::uint8_t* r,
                               const std::uint8_t* s) {
  const std::size_t w = profile.width;
  std::array<std::uint8_t, 2 * SM3_DIGEST_LENGTH> e{};
  std::size_t eLength = e.size();
  if (ResultCode rc = to_be_signed_digest(profile, to_be_signed, x, y, e.data(), &eLength);
      rc != RC_OK) {
    return rc;
  }
  std::array<std::uint8_t, 2 * kMaxCurveWidth> rs{};
  std::memcpy(rs.data(), r, w);
  std::memcpy(rs.data() + w, s, w);
  return verify(profile, e.data(), eLength, rs.data(), 2 * w, x, y);
}

}  // namespace lumetra::curve
