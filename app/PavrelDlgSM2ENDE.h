// The encryption page: encryption under a public key into the ciphertext
// layout chosen on the page (C1 || C2 || C3 unless another is chosen), and
// decryption with a private key of a ciphertext in any layout, told by its
// structure and its check value; the page says which layout it read. On the
// curve of the key selector.
#pragma once

#include "PavrelPage.h"

class PavrelDlgSM2ENDE final : public PavrelPage {
 public:
  // Controls of this page beyond the shared ones.
  static constexpr int kLayout = 1014;      // the layout encryption writes
  static constexpr int kLayoutNote = 1011;  // which layout the last decryption read

  explicit PavrelDlgSM2ENDE(PageContext& context);

 private:
  QString currentText() const override { return currentWith(curve().aux_digest()); }
  void OnEncrypt();
  void OnDecrypt();
};
