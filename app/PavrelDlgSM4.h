// The SM4 page: encryption and decryption in the modes of Lumetra/sm4.h, with
// the key, the IV (the counter block, nonce or tweak), the padding of the
// block modes and, for GCM and CCM, the additional data and the tag length
// chosen on the page. A file of any size is streamed through the cipher in
// steps, with the progress dialog; a file result goes through the safe writer
// and appears only when the whole operation succeeded.
#pragma once

#include "PavrelPage.h"

class PavrelDlgSM4 final : public PavrelPage {
 public:
  // Controls of this page beyond the shared ones (kKey holds the key, kParam
  // the IV).
  static constexpr int kMode = 1011;       // ECB, CBC, CFB, OFB, CTR, GCM, CCM, XTS
  static constexpr int kPadding = 1012;    // the paddings of ECB and CBC
  static constexpr int kAad = 1013;        // GCM, CCM: additional data in hex
  static constexpr int kTagLength = 1014;  // GCM, CCM: bytes, decimal
  static constexpr int kXtsTweak = 1017;   // XTS: GB/T 17964 or IEEE 1619

  // Positions in the mode list follow lumetra::Sm4Mode, those in the padding
  // list lumetra::Sm4Padding, those in the tweak list lumetra::Sm4XtsTweak.
  static const char* modeLabel(int index);
  static const char* paddingLabel(int index);
  static const char* xtsTweakLabel(int index);

  explicit PavrelDlgSM4(PageContext& context);

 private:
  void OnModeChange();
  void OnEncrypt() { run(true); }
  void OnDecrypt() { run(false); }
  void run(bool encrypt);
};
