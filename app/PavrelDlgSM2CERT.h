// The certificate page: root and user certificates issued from requests and
// signed with the root key pair, and the check of a certificate's signature.
#pragma once

#include "PavrelPage.h"

class PavrelDlgSM2CERT final : public PavrelPage {
 public:
  // Controls of this page beyond the shared numbers (1007 root private key,
  // 1010 root public key).
  static constexpr int kDays = 1008;
  static constexpr int kSerial = 1009;
  static constexpr int kCertificate = 1011;
  static constexpr int kRootCertificate = 1012;
  static constexpr int kRequest = 1013;
  static constexpr int kCertType = 1014;

  explicit PavrelDlgSM2CERT(PageContext& context);

 private:
  QString currentText() const override { return currentWith(curve().id_digest()); }
  void OnIssue(bool root);
  void OnVerify();
};
