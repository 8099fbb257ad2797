// The character conversion page: bytes to upper-case hex text ("编码") and
// hex text back to bytes ("解码").
#pragma once

#include "PavrelConversionPage.h"

class PavrelDlgChar final : public PavrelConversionPage {
 public:
  explicit PavrelDlgChar(PageContext& context);

 private:
  bool encode(const Bytes& in, Bytes& out) override;
  bool decode(const Bytes& in, Bytes& out) override;
};
