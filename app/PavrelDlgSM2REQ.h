// The certificate request page: PKCS #10 requests signed with the selected curve.
#pragma once

#include "PavrelPage.h"

class PavrelDlgSM2REQ final : public PavrelPage {
 public:
  explicit PavrelDlgSM2REQ(PageContext& context);
};
