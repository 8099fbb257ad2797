// The two conversion pages share one template shape and one flow: read the
// input (hex mode reads text, as string mode does), convert, write the result
// (hex mode writes the bytes, as string mode does). No library registration,
// no curve groups.
#pragma once

#include "PavrelPage.h"

class PavrelConversionPage : public PavrelPage {
 protected:
  PavrelConversionPage(int resourceId, PageContext& context);

  // The conversions. Return false when the data cannot be converted; the
  // output is then left as the page decides (see the overrides).
  virtual bool encode(const Bytes& in, Bytes& out) = 0;
  virtual bool decode(const Bytes& in, Bytes& out) = 0;
  // What an unconvertible input does to the output box before the page shows
  // "输入错误！" (file output is never written then).
  virtual void onConversionFailed() {}

 private:
  void run(bool (PavrelConversionPage::*convert)(const Bytes&, Bytes&));
};
