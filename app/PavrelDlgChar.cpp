#include "PavrelDlgChar.h"

#include "Lumetra/hex.h"

PavrelDlgChar::PavrelDlgChar(PageContext& context) : PavrelConversionPage(129, context) {}

bool PavrelDlgChar::encode(const Bytes& in, Bytes& out) {
  // The hex text in full, however long the data (a whole 4096-byte file
  // gives 8192 digits).
  std::size_t capacity = 2 * in.size() + 1;
  out.assign(capacity, 0);
  if (Hex_Encode(in.data(), in.size(), reinterpret_cast<char*>(out.data()), &capacity) != 0) {
    return false;
  }
  out.resize(2 * in.size());
  return true;
}

bool PavrelDlgChar::decode(const Bytes& in, Bytes& out) {
  std::size_t length = in.size() / 2;
  out.assign(length, 0);
  if (Hex_DecodeLoose(reinterpret_cast<const char*>(in.data()), in.size(), out.data(), &length) !=
      0) {
    return false;
  }
  out.resize(length);
  return true;
}
