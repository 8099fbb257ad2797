// One whole DER structure, read with one of OpenSSL's d2i functions.
// Internal to cli/.
#pragma once

#include <climits>

#include "Lumetra/curve/ossl_ptr.h"
#include "cli_bytes.h"

namespace lumetra::cli {

template <typename T>
using D2i = T* (*)(T**, const unsigned char**, long);

// parse_whole returns the object |der| encodes when it is exactly one |d2i|
// structure and nothing more; null otherwise. A refusal leaves nothing in
// OpenSSL's error queue.
template <typename T>
ossl::UniquePtr<T> parse_whole(ByteView der, D2i<T> d2i) {
  if (der.empty() || der.size() > static_cast<std::size_t>(LONG_MAX)) return nullptr;
  ossl::ErrorMark mark;
  const unsigned char* p = der.data();
  auto object = ossl::adopt(d2i(nullptr, &p, static_cast<long>(der.size())));
  if (object && p != der.data() + der.size()) return nullptr;
  return object;
}

}  // namespace lumetra::cli
