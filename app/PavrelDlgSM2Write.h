// The file export page: key and certificate files in DER and PEM.
#pragma once

#include "PavrelPage.h"

class PavrelDlgSM2Write final : public PavrelPage {
 public:
  explicit PavrelDlgSM2Write(PageContext& context);
};
