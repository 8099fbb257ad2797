// The encryption page: C1 || C2 || C3 encryption and decryption on the selected curve.
#pragma once

#include "PavrelPage.h"

class PavrelDlgSM2ENDE final : public PavrelPage {
 public:
  explicit PavrelDlgSM2ENDE(PageContext& context);
};
