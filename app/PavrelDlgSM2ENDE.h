// The encryption page: C1 || C2 || C3 encryption under a public key and
// decryption with a private key, on the curve of the key selector.
#pragma once

#include "PavrelPage.h"

class PavrelDlgSM2ENDE final : public PavrelPage {
 public:
  explicit PavrelDlgSM2ENDE(PageContext& context);

 private:
  QString currentText() const override { return currentWith(curve().aux_digest()); }
  void OnEncrypt();
  void OnDecrypt();
};
