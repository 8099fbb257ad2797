// The key exchange page: one party's side of the SM2 key agreement on the
// curve of the key selector, from hex boxes, showing the shared key and the
// two confirmation values.
#pragma once

#include "PavrelPage.h"

class PavrelDlgKeyEx final : public PavrelPage {
 public:
  // Controls of this page beyond the shared numbers.
  static constexpr int kTempPrivate = 1015;
  static constexpr int kTempPublic = 1016;
  static constexpr int kPeerPublic = 1017;
  static constexpr int kPeerTempPublic = 1018;
  static constexpr int kOwnId = 1019;
  static constexpr int kPeerId = 1020;
  static constexpr int kKeyLength = 1021;
  static constexpr int kRole = 1014;
  static constexpr int kSharedKey = 1022;
  static constexpr int kConfirm02 = 1024;
  static constexpr int kConfirm03 = 1025;
  // The longest chosen key the page shows: the key is shown in full as hex
  // in a page text buffer.
  static constexpr int kMaxKeyLength = static_cast<int>(PAGE_TEXT_MAX / 2);

  explicit PavrelDlgKeyEx(PageContext& context);

 private:
  QString currentText() const override { return currentWith(curve().aux_digest()); }
  void OnExchange();
};
