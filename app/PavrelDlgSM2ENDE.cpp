#include "PavrelDlgSM2ENDE.h"

#include "ActionScope.h"
#include "Lumetra/openssl_func_def/sm2_encrypt.h"
#include "Lumetra/openssl_func_def_gm_ecc_512/gmecc512_encrypt.h"
#include "PageValues.h"

namespace {

const ui::DialogTemplate kTemplate = keyInputOutputTemplate(132, "加密", "解密");

// The members of one curve: field width and the two message operations.
struct Curve {
  std::size_t width;
  ResultCode (*encrypt)(const std::uint8_t*, const std::uint8_t*, const std::uint8_t*,
                        std::size_t, std::uint8_t*, std::size_t*);
  ResultCode (*decrypt)(const std::uint8_t*, const std::uint8_t*, std::size_t, std::uint8_t*,
                        std::size_t*);
};

constexpr Curve kSm2{32, &SM2_EncryptMessage, &SM2_DecryptMessage};
constexpr Curve kEcc512{64, &GMECC512_EncryptMessage, &GMECC512_DecryptMessage};

}  // namespace

PavrelDlgSM2ENDE::PavrelDlgSM2ENDE(PageContext& context) : PavrelPage(kTemplate, context) {
  wireDataModes();
  dialog().onCommand(ctl::kOk, [this] { OnEncrypt(); });
  dialog().onCommand(ctl::kButton2, [this] { OnDecrypt(); });
}

void PavrelDlgSM2ENDE::OnEncrypt() {
  const Curve& curve = keyAlgId() == 2 ? kEcc512 : kSm2;
  ActionScope scope;
  Bytes key;
  Bytes message;
  // A box or file that would have been cut is refused, never half used.
  if (!readHexBox(ctl::kKey, PAGE_TEXT_MAX, key) || !readInput(message) || !outputBoxUsable()) {
    showMessage("加密失败！");
    return;
  }
  // The public key x || y; any other length is passed over without a message
  // and without output.
  if (key.size() != 2 * curve.width) return;

  // The result buffer is a page buffer: a ciphertext longer than it is refused
  // by the library (RC_NO_MEMORY) and reported as a failure.
  Bytes cipher(PAGE_TEXT_MAX, 0);
  std::size_t length = cipher.size();
  const ResultCode rc = curve.encrypt(message.data(), key.data(), key.data() + curve.width,
                                      message.size(), cipher.data(), &length);
  if (rc != RC_OK) {
    showMessage("加密失败！");
    return;
  }
  writeOutput(cipher.data(), length);
}

void PavrelDlgSM2ENDE::OnDecrypt() {
  const bool ecc512 = keyAlgId() == 2;
  const Curve& curve = ecc512 ? kEcc512 : kSm2;
  ActionScope scope;
  Bytes key;
  Bytes cipher;
  page_values::WipeOnExit wipeKey(key);
  if (!readHexBox(ctl::kKey, PAGE_TEXT_MAX, key) || !readInput(cipher) || !outputBoxUsable()) {
    showMessage("解密失败！");
    return;
  }
  if (ecc512) {
    // d is the first 64 bytes of the key buffer, zero-filled behind a short
    // key; a wrong key then fails in the decryption itself.
    if (key.size() < curve.width) key.resize(curve.width, 0);
  } else if (key.size() != curve.width) {
    return;  // passed over without a message and without output
  }

  Bytes plain(PAGE_TEXT_MAX, 0);
  page_values::WipeOnExit wipePlain(plain);
  std::size_t length = plain.size();
  const ResultCode rc = curve.decrypt(cipher.data(), key.data(), cipher.size(), plain.data(), &length);
  if (rc != RC_OK) {
    showMessage("解密失败！");
    return;
  }
  writeOutput(plain.data(), length);
}
