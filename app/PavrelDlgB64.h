// The Base64 page: bytes to Base64 text ("编码") and back ("解码"), RFC 4648
// with "=" padding and no line breaks.
#pragma once

#include "PavrelConversionPage.h"

class PavrelDlgB64 final : public PavrelConversionPage {
 public:
  explicit PavrelDlgB64(PageContext& context);

 private:
  bool encode(const Bytes& in, Bytes& out) override;
  bool decode(const Bytes& in, Bytes& out) override;
  void onConversionFailed() override;
};
