#include "Lumetra/openssl_func_def/sm2_keyfile.h"

#include "Lumetra/curve/x509.h"
#include "Lumetra/detail/boundary.h"

int OpenSSL_SM2WriteKeyFile(const unsigned char* data, int dataLength, int objectType,
                            const char* fileName, int encoding, const char* password) {
  return lumetra::detail::guarded_or(-1, [&] {
    return lumetra::curve::write_key_file(lumetra::curve::kSm2Profile, data, dataLength, objectType,
                                          fileName, encoding, password);
  });
}
