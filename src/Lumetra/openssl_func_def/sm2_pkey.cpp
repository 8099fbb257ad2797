#include "Lumetra/openssl_func_def/sm2_pkey.h"

#include <openssl/asn1t.h>

#include "Lumetra/curve/profile.h"

ASN1_SEQUENCE(SM2SIGN_DATA) = {
    ASN1_SIMPLE(SM2SIGN_DATA, r, ASN1_INTEGER),
    ASN1_SIMPLE(SM2SIGN_DATA, s, ASN1_INTEGER),
} ASN1_SEQUENCE_END(SM2SIGN_DATA)

IMPLEMENT_ASN1_FUNCTIONS(SM2SIGN_DATA)
