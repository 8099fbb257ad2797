#include "ActionScope.h"

#include <openssl/crypto.h>

ActionScope::LibraryTables::LibraryTables() {
  OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS |
                          OPENSSL_INIT_LOAD_CRYPTO_STRINGS,
                      nullptr);
}
