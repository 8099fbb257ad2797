// The file export page: an SM2 private key, public key or certificate, typed
// as hex, written to a DER or PEM file.
#pragma once

#include "PavrelPage.h"

class PavrelDlgSM2Write final : public PavrelPage {
 public:
  // Controls of this page beyond the shared numbers.
  static constexpr int kPassword = 1008;
  static constexpr int kFileName = 1009;
  static constexpr int kEncoding = 1014;
  static constexpr int kObjectType = 1015;

  explicit PavrelDlgSM2Write(PageContext& context);

 private:
  QString currentText() const override;
  void OnExport();
};
