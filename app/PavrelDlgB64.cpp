#include "PavrelDlgB64.h"

#include "Lumetra/base64.h"

PavrelDlgB64::PavrelDlgB64(PageContext& context) : PavrelConversionPage(130, context) {}

bool PavrelDlgB64::encode(const Bytes& in, Bytes& out) {
  out.assign(4 * ((in.size() + 2) / 3) + 1, 0);
  const std::size_t length =
      Base64_Encode(in.data(), in.size(), reinterpret_cast<char*>(out.data()));
  out.resize(length);
  return true;
}

bool PavrelDlgB64::decode(const Bytes& in, Bytes& out) {
  out.assign(3 * (in.size() / 4) + 3, 0);
  const long length =
      Base64_Decode(reinterpret_cast<const char*>(in.data()), in.size(), out.data());
  if (length < 0) return false;
  out.resize(static_cast<std::size_t>(length));
  return true;
}

void PavrelDlgB64::onConversionFailed() {
  // Text that is not Base64: the box is emptied so that neither a stale
  // result nor the bytes of the groups before the bad one pass for a
  // decoding (the page then says the input was wrong).
  dialog().setText(ctl::kOutput, QString());
}
