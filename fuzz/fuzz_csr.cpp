// Certificate requests on both curves: the request checker on arbitrary DER,
// the request signer on arbitrary DER with a fixed key, and the request
// builder on arbitrary subject texts.
//
// The first input byte picks the mode. Bit 0 clear: the rest is a request;
// set: the rest is nine pieces, the subject fields in the order of
// CertSubjectInfo. Bit 1 set: the signer writes over its input. Bit 2 picks
// the curve (clear: SM2, set: ECC512); one curve per input keeps the target
// fast enough for long runs, since parsing a request with explicit curve
// parameters dominates its time.
//
// Properties:
//  - the checker and the signer answer only with their documented codes, and
//    leave nothing in OpenSSL's error queue;
//  - a request that verifies is DER as far as the checker looks: one object
//    of exactly the input's length (a byte more and it no longer verifies)
//    whose signature BIT STRING has no unused bits;
//  - a request signed with the fixed key whose own public key is the fixed
//    key's verifies, whether it was signed into a separate buffer or in place;
//  - a request built from any subject is unsigned (does not verify) until it
//    is signed with the matching key, and then verifies.
#include <openssl/x509.h>

#include "fuzz_support.h"

using namespace lumetra::fuzz;

namespace {

bool allowed(ResultCode rc) {
  return rc == RC_OK || rc == RC_VERIFY_MISMATCH || rc == RC_BAD_ARGUMENT || rc == RC_FAILED ||
         rc == RC_CURVE_NOT_LOADED;
}

// True when |der| is a request whose public key is the fixed key of |curve|.
bool has_fixed_key(const Curve& curve, const Bytes& der) {
  const unsigned char* p = der.data();
  X509_REQ* request = d2i_X509_REQ(nullptr, &p, static_cast<long>(der.size()));
  if (request == nullptr) return false;
  const unsigned char* octets = nullptr;
  int length = 0;
  bool same = false;
  if (X509_PUBKEY_get0_param(nullptr, &octets, &length, nullptr,
                             X509_REQ_get_X509_PUBKEY(request)) == 1 &&
      octets != nullptr && length > 0) {
    const KeyPair& key = fixed_key(curve);
    BnCtxPtr ctx(BN_CTX_new());
    PointPtr point(EC_POINT_new(curve.group()));
    PointPtr fixed(EC_POINT_new(curve.group()));
    Bytes pub{0x04};
    pub.insert(pub.end(), key.x.begin(), key.x.end());
    pub.insert(pub.end(), key.y.begin(), key.y.end());
    same = curve.octets_to_point(static_cast<std::size_t>(length), ctx.get(), octets,
                                 point.get()) == RC_OK &&
           curve.octets_to_point(pub.size(), ctx.get(), pub.data(), fixed.get()) == RC_OK &&
           EC_POINT_cmp(curve.group(), point.get(), fixed.get(), ctx.get()) == 0;
  }
  X509_REQ_free(request);
  return same;
}

// Signs |request| with the fixed key, into a new buffer or (|in_place|) over
// the request itself, and checks the result.
void sign_and_check(const Curve& curve, ByteView request, bool in_place) {
  const KeyPair& key = fixed_key(curve);
  const int w = static_cast<int>(curve.width());
  const auto req = exact_copy(request);
  const int reqLength = static_cast<int>(request.size());

  int bound = 0;
  ERR_clear_error();
  const ResultCode query = curve.sign_csr(nullptr, &bound, req.get(), reqLength, key.d.data(), w);
  FUZZ_CHECK(allowed(query));
  FUZZ_CHECK(error_queue_empty());
  if (query != RC_OK) return;
  FUZZ_CHECK(bound > 0);

  Bytes signed_request;
  if (in_place) {
    // The request in a buffer big enough for the result.
    Bytes buffer(std::max<std::size_t>(request.size(), static_cast<std::size_t>(bound)));
    std::memcpy(buffer.data(), request.data(), request.size());
    int length = static_cast<int>(buffer.size());
    FUZZ_CHECK(curve.sign_csr(buffer.data(), &length, buffer.data(), reqLength, key.d.data(), w) ==
               RC_OK);
    FUZZ_CHECK(length > 0 && length <= bound);
    signed_request.assign(buffer.begin(), buffer.begin() + length);
  } else {
    // Exactly the size the query asked for.
    std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[static_cast<std::size_t>(bound)]);
    int length = bound;
    FUZZ_CHECK(curve.sign_csr(out.get(), &length, req.get(), reqLength, key.d.data(), w) == RC_OK);
    FUZZ_CHECK(length > 0 && length <= bound);
    signed_request.assign(out.get(), out.get() + length);
  }
  const ResultCode verified =
      curve.verify_csr(signed_request.data(), static_cast<int>(signed_request.size()));
  FUZZ_CHECK(allowed(verified));
  // Only a refusal needs the key comparison: a request carrying the signer's
  // own key must verify.
  if (verified != RC_OK) FUZZ_CHECK(!has_fixed_key(curve, signed_request));
}

// A request that verifies is one object, the whole input, with a signature
// of whole octets.
void check_form(const Curve& curve, ByteView request) {
  const unsigned char* p = request.data();
  X509_REQ* parsed = d2i_X509_REQ(nullptr, &p, static_cast<long>(request.size()));
  FUZZ_CHECK(parsed != nullptr);
  FUZZ_CHECK(p == request.data() + request.size());
  const ASN1_BIT_STRING* signature = nullptr;
  X509_REQ_get0_signature(parsed, &signature, nullptr);
  FUZZ_CHECK(signature != nullptr);
  FUZZ_CHECK((signature->flags & ASN1_STRING_FLAG_BITS_LEFT) == 0 ||
             (signature->flags & 0x07) == 0);
  X509_REQ_free(parsed);
  ERR_clear_error();
  Bytes longer(request.begin(), request.end());
  longer.push_back(0x00);
  FUZZ_CHECK(curve.verify_csr(longer.data(), static_cast<int>(longer.size())) != RC_OK);
}

void request_mode(const Curve& curve, ByteView request, bool in_place) {
  const auto copy = exact_copy(request);
  ERR_clear_error();
  const ResultCode verified = curve.verify_csr(copy.get(), static_cast<int>(request.size()));
  FUZZ_CHECK(allowed(verified));
  FUZZ_CHECK(error_queue_empty());
  if (verified == RC_OK) check_form(curve, request);
  sign_and_check(curve, request, in_place);
}

template <std::size_t N>
void set_field(std::uint8_t (&field)[N], int& length, ByteView value) {
  std::memcpy(field, value.data(), std::min(N, value.size()));
  // A length beyond the field is passed as it is: the builder must refuse it.
  length = static_cast<int>(value.size());
}

void subject_mode(const Curve& curve, const std::uint8_t* data, std::size_t size, bool in_place) {
  Reader in(data, size);
  CertSubjectInfo s{};
  set_field(s.country, s.countryLength, in.piece());
  set_field(s.stateOrProvince, s.stateOrProvinceLength, in.piece());
  set_field(s.locality, s.localityLength, in.piece());
  set_field(s.organisation, s.organisationLength, in.piece());
  set_field(s.organisationalUnit, s.organisationalUnitLength, in.piece());
  set_field(s.commonName, s.commonNameLength, in.piece());
  set_field(s.email, s.emailLength, in.piece());
  set_field(s.challengePassword, s.challengePasswordLength, in.piece());
  set_field(s.unstructuredName, s.unstructuredNameLength, in.piece());

  const KeyPair& key = fixed_key(curve);
  int needed = 0;
  const ResultCode query = curve.create_csr(&s, key.x.data(), key.y.data(), nullptr, &needed);
  FUZZ_CHECK(query == RC_OK || query == RC_FAILED);
  if (query != 0) return;
  FUZZ_CHECK(needed > 0);
  std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[static_cast<std::size_t>(needed)]);
  int length = needed;
  FUZZ_CHECK(curve.create_csr(&s, key.x.data(), key.y.data(), out.get(), &length) == 0);
  FUZZ_CHECK(length == needed);
  const Bytes unsigned_request(out.get(), out.get() + length);
  FUZZ_CHECK(curve.verify_csr(unsigned_request.data(), length) != RC_OK);
  FUZZ_CHECK(has_fixed_key(curve, unsigned_request));
  sign_and_check(curve, unsigned_request, in_place);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  InputScope scope;
  if (size == 0 || size > (1u << 20)) return 0;
  const Curve& curve = kCurves[(data[0] >> 2) & 1];
  const bool in_place = (data[0] & 2) != 0;
  if (data[0] % 2 == 0) {
    request_mode(curve, ByteView(data + 1, size - 1), in_place);
  } else {
    subject_mode(curve, data + 1, size - 1, in_place);
  }
  return 0;
}
