// The signature page: signs a digest e with a private key and verifies a
// signature, r || s or a DER signature value, read from the output box, with
// a public key, on the curve of the key selector.
#pragma once

#include "PavrelPage.h"

class PavrelDlgSM2SignVerify final : public PavrelPage {
 public:
  explicit PavrelDlgSM2SignVerify(PageContext& context);

 private:
  QString currentText() const override { return currentWith(curve().id_digest()); }
  void OnSign();
  void OnVerify();
  // The signature from the output box by output mode: the file it names, its
  // text decoded as hex, or its text itself with the text's own length.
  bool readSignature(Bytes& signature) const;
};
