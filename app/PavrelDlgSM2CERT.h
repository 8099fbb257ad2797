// The certificate page: root and user certificates, and their verification.
#pragma once

#include "PavrelPage.h"

class PavrelDlgSM2CERT final : public PavrelPage {
 public:
  explicit PavrelDlgSM2CERT(PageContext& context);
};
