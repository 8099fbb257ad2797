// The point check page: are the bare coordinates X || Y a point of the
// selected curve?
#pragma once

#include "PavrelPage.h"

class PavrelDlgSM2Point final : public PavrelPage {
 public:
  explicit PavrelDlgSM2Point(PageContext& context);

 private:
  void OnCheck();
};
