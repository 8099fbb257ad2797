#include "Lumetra/wipe.h"

#include <openssl/crypto.h>

namespace lumetra {

WipeOnExit::~WipeOnExit() {
  if (!bytes_.empty()) OPENSSL_cleanse(bytes_.data(), bytes_.size());
}

}  // namespace lumetra
