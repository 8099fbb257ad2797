#include "Lumetra/wipe.h"

#include <openssl/crypto.h>

namespace lumetra {

WipeOnExit::~WipeOnExit() {
  if (!bytes_.empty()) OPENSSL_cleanse(bytes_.data(), bytes_.size());
}

WipedBytes::~WipedBytes() {
  if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
}

}  // namespace lumetra
