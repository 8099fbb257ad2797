// The key exchange page: one party's side of the SM2 key agreement.
#pragma once

#include "PavrelPage.h"

class PavrelDlgKeyEx final : public PavrelPage {
 public:
  explicit PavrelDlgKeyEx(PageContext& context);
};
