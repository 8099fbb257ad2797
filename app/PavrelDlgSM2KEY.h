// The key generation page: a key pair on the selected curve, shown as hex.
#pragma once

#include "PavrelPage.h"

class PavrelDlgSM2KEY final : public PavrelPage {
 public:
  explicit PavrelDlgSM2KEY(PageContext& context);

 private:
  void OnGenerate();
};
