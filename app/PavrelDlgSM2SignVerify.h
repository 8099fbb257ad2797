// The signature page: raw and DER signatures over a digest, and their verification.
#pragma once

#include "PavrelPage.h"

class PavrelDlgSM2SignVerify final : public PavrelPage {
 public:
  explicit PavrelDlgSM2SignVerify(PageContext& context);
};
