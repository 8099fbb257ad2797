// The certificate request page: a PKCS #10 request for a key pair with a
// common name and an e-mail address, unsigned or signed, shown as hex DER.
// A text the request cannot carry (a common name over 64 characters, an
// e-mail address that is not ASCII) and, for a signed request, a private key
// whose public key is not the one in the public-key box are refused with
// "输入错误！" instead of being left out or signed.
#pragma once

#include "PavrelPage.h"

struct CertSubjectInfo;

class PavrelDlgSM2REQ final : public PavrelPage {
 public:
  // Controls of this page beyond the shared numbers (1007 private key, 1010
  // public key, 1009 e-mail address).
  static constexpr int kName = 1012;
  static constexpr int kEmail = 1009;
  static constexpr int kRequest = 1011;
  // Bytes of UTF-8 a subject text may hold.
  static constexpr int kSubjectTextMax = 127;

  explicit PavrelDlgSM2REQ(PageContext& context);

 private:
  QString currentText() const override { return currentWith(curve().id_digest()); }
  void OnRequest(bool sign);
};
