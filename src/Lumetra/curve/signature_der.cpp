// DER signature values: SEQUENCE { r INTEGER, s INTEGER }. Both curves' types
// (SM2SIGN_DATA, GMECC512SIGN_DATA) share this structure; the profile names
// the ASN.1 item, whose template gives the places of r and s.
#include <openssl/asn1.h>
#include <openssl/asn1t.h>
#include <openssl/bn.h>

#include <array>
#include <cstring>

#include "Lumetra/curve/ossl_ptr.h"
#include "Lumetra/curve/profile.h"
#include "Lumetra/curve_types.h"

namespace lumetra::curve {

namespace {

struct AsnValueDeleter {
  const ASN1_ITEM* item;
  void operator()(ASN1_VALUE* v) const noexcept { ASN1_item_free(v, item); }
};
using AsnValuePtr = std::unique_ptr<ASN1_VALUE, AsnValueDeleter>;

// The INTEGER field |index| (0 = r, 1 = s) of a value of |item|.
ASN1_INTEGER** integer_field(ASN1_VALUE* value, const ASN1_ITEM* item, int index) {
  return reinterpret_cast<ASN1_INTEGER**>(reinterpret_cast<unsigned char*>(value) +
                                          item->templates[index].offset);
}

bool is_pair_of_integers(const ASN1_ITEM* item) {
  return item->itype == ASN1_ITYPE_SEQUENCE && item->tcount == 2;
}

// Writes |value| as minimal big-endian bytes (at most |width|) into |out|.
int integer_to_bytes(const ASN1_INTEGER* value, std::size_t width, std::uint8_t* out,
                     int* outLength) {
  if (value == nullptr) return -1;
  auto bn = ossl::adopt(ASN1_INTEGER_to_BN(value, nullptr));
  // A signature half is a non-negative number of at most |width| bytes.
  if (!bn || BN_is_negative(bn.get()) || static_cast<std::size_t>(BN_num_bytes(bn.get())) > width) {
    return -1;
  }
  *outLength = BN_bn2bin(bn.get(), out);
  return 0;
}

}  // namespace

int encode_signature_der(const CurveProfile& profile, const std::uint8_t* r, const std::uint8_t* s,
                         std::uint8_t* out, int* outLength) {
  const ASN1_ITEM* item = profile.sig_der_item();
  if (r == nullptr || s == nullptr || outLength == nullptr || !is_pair_of_integers(item)) {
    return -1;
  }
  std::array<std::uint8_t, SIGN_DER_MAX> scratch{};

  const int w = static_cast<int>(profile.width);
  auto value = AsnValuePtr(ASN1_item_new(item), AsnValueDeleter{item});
  if (!value) return -2;
  const std::uint8_t* halves[2] = {r, s};
  for (int i = 0; i < 2; ++i) {
    // Leading zero bytes vanish: the INTEGER is minimal.
    auto bn = ossl::adopt(BN_bin2bn(halves[i], w, nullptr));
    if (!bn) return -1;
    ASN1_INTEGER** field = integer_field(value.get(), item, i);
    ASN1_INTEGER* integer = BN_to_ASN1_INTEGER(bn.get(), *field);
    if (integer == nullptr) return -2;
    *field = integer;
  }

  unsigned char* p = scratch.data();
  const int length = ASN1_item_i2d(value.get(), &p, item);
  if (length <= 0 || length > SIGN_DER_MAX) return -2;
  *outLength = length;
  if (out != nullptr) std::memcpy(out, scratch.data(), static_cast<std::size_t>(length));
  return 0;
}

int decode_signature_der(const CurveProfile& profile, const std::uint8_t* der, int derLength,
                         std::uint8_t* r, int* rLength, std::uint8_t* s, int* sLength) {
  const ASN1_ITEM* item = profile.sig_der_item();
  if (der == nullptr || derLength <= 0 || !is_pair_of_integers(item)) return -2;
  const unsigned char* p = der;
  AsnValuePtr value(nullptr, AsnValueDeleter{item});
  {
    // Bytes that do not parse are a refused input, not an error to report.
    ossl::ErrorMark mark;
    value.reset(ASN1_item_d2i(nullptr, &p, derLength, item));
  }
  if (!value) return -2;
  // OpenSSL's decoder reads BER and stops after the SEQUENCE. One value has
  // one encoding: the input must be the whole of the DER that the value
  // encodes to (definite, minimal lengths; nothing after it).
  if (p != der + derLength) return -2;
  unsigned char* encoded = nullptr;
  const int encodedLength = ASN1_item_i2d(value.get(), &encoded, item);
  const bool same = encodedLength == derLength &&
                    std::memcmp(encoded, der, static_cast<std::size_t>(derLength)) == 0;
  OPENSSL_free(encoded);
  if (!same) return -2;
  if (r == nullptr || rLength == nullptr || s == nullptr || sLength == nullptr) return -1;
  if (integer_to_bytes(*integer_field(value.get(), item, 0), profile.width, r, rLength) != 0 ||
      integer_to_bytes(*integer_field(value.get(), item, 1), profile.width, s, sLength) != 0) {
    return -1;
  }
  return 0;
}

}  // namespace lumetra::curve
