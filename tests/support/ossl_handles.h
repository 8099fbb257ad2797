// Owning handles for the OpenSSL objects that tests, fuzz targets and benches
// make: the library's own ossl::UniquePtr, plus deleters for the few types
// only the tests use (OpenSSL-side signing and parameter building, and
// reading ciphertexts that OpenSSL wrote).
#pragma once

#include <openssl/asn1.h>
#include <openssl/ec.h>
#include <openssl/param_build.h>
#include <openssl/params.h>

#include "Lumetra/curve/ossl_ptr.h"

namespace ossl {

LUMETRA_OSSL_DELETER(OSSL_PARAM_BLD, OSSL_PARAM_BLD_free);
LUMETRA_OSSL_DELETER(OSSL_PARAM, OSSL_PARAM_free);
LUMETRA_OSSL_DELETER(ECDSA_SIG, ECDSA_SIG_free);

// A SEQUENCE of any (a stack of ASN1_TYPE): the stack and every element.
template <>
struct Deleter<ASN1_SEQUENCE_ANY> {
  void operator()(ASN1_SEQUENCE_ANY* p) const noexcept { sk_ASN1_TYPE_pop_free(p, ASN1_TYPE_free); }
};

}  // namespace ossl
