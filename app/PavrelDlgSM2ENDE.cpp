#include "PavrelDlgSM2ENDE.h"

#include "ActionScope.h"
#include "PageValues.h"

namespace {

const ui::DialogTemplate kTemplate = keyInputOutputTemplate(132, "加密", "解密");

}  // namespace

PavrelDlgSM2ENDE::PavrelDlgSM2ENDE(PageContext& context) : PavrelPage(kTemplate, context) {
  wireDataModes();
  dialog().onCommand(ctl::kOk, [this] { OnEncrypt(); });
  dialog().onCommand(ctl::kButton2, [this] { OnDecrypt(); });
}

void PavrelDlgSM2ENDE::OnEncrypt() {
  const lumetra::Curve& curve = this->curve();
  ActionScope scope;
  Bytes key;
  Bytes message;
  // A box or file that would have been cut is refused, never half used.
  if (!readHexBox(ctl::kKey, PAGE_TEXT_MAX, key) || !readInput(message) || !outputBoxUsable()) {
    showMessage("加密失败！");
    return;
  }
  // The public key x || y; a key of any other length is refused like a key
  // that is no point of the curve.
  if (key.size() != curve.public_key_length()) {
    showMessage("加密失败！");
    return;
  }

  // The result buffer is a page buffer: a ciphertext longer than it is refused
  // by the library (RC_NO_MEMORY) and reported as a failure.
  Bytes cipher(PAGE_TEXT_MAX, 0);
  std::size_t length = cipher.size();
  const ResultCode rc =
      curve.encrypt_message(message.data(), key.data(), key.data() + curve.width(), message.size(),
                            cipher.data(), &length);
  if (rc != RC_OK) {
    showMessage("加密失败！");
    return;
  }
  if (!writeOutput(cipher.data(), length)) showMessage("加密失败！");
}

void PavrelDlgSM2ENDE::OnDecrypt() {
  const lumetra::Curve& curve = this->curve();
  ActionScope scope;
  Bytes key;
  Bytes cipher;
  page_values::WipeOnExit wipeKey(key);
  if (!readHexBox(ctl::kKey, PAGE_TEXT_MAX, key) || !readInput(cipher) || !outputBoxUsable()) {
    showMessage("解密失败！");
    return;
  }
  // The two curves take the private key differently here. On ECC512, d is the
  // first w bytes of the key buffer, zero-filled behind a short key, so a
  // wrong key fails in the decryption itself; on SM2 a key of another length
  // is refused before it.
  if (&curve == &lumetra::Curve::ecc512()) {
    if (key.size() < curve.private_key_length()) key.resize(curve.private_key_length(), 0);
  } else if (key.size() != curve.private_key_length()) {
    showMessage("解密失败！");
    return;
  }

  Bytes plain(PAGE_TEXT_MAX, 0);
  page_values::WipeOnExit wipePlain(plain);
  std::size_t length = plain.size();
  const ResultCode rc =
      curve.decrypt_message(cipher.data(), key.data(), cipher.size(), plain.data(), &length);
  if (rc != RC_OK) {
    showMessage("解密失败！");
    return;
  }
  if (!writeOutput(plain.data(), length)) showMessage("解密失败！");
}
