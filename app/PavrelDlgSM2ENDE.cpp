#include "PavrelDlgSM2ENDE.h"

#include <iterator>

#include "ActionScope.h"
#include "Lumetra/cipher_layout.h"
#include "Lumetra/layout_memory.h"
#include "PageValues.h"

namespace {

using ui::ControlKind;
using ui::kNoId;
using E = PavrelDlgSM2ENDE;

// The shared layout, with the layout list, the line of what the page uses and
// the note of what decryption read on the free left part of the button row.
ui::DialogTemplate makeTemplate() {
  ui::DialogTemplate t = keyInputOutputTemplate(132, "加密", "解密");
  for (ui::ControlTemplate& c : t.controls) {
    if (c.id == ctl::kCurrent) c.rect = {110, 165, 92, 10};
  }
  t.controls.push_back({ControlKind::Static, kNoId, "密文格式：", {7, 165, 42, 10}});
  t.controls.push_back({ControlKind::DropDownList, E::kLayout, "", {50, 163, 56, 60}});
  t.controls.push_back({ControlKind::Static, E::kLayoutNote, "", {205, 165, 137, 10}});
  return t;
}

const ui::DialogTemplate kTemplate = makeTemplate();

// The layouts of the list, in list order.
struct LayoutItem {
  lumetra::CipherLayout layout;
  const char* label;
};
const LayoutItem kLayouts[] = {
    {lumetra::CipherLayout::kC1C2C3, "C1C2C3"},
    {lumetra::CipherLayout::kC1C3C2, "C1C3C2"},
    {lumetra::CipherLayout::kDer, "DER"},
};

const char* layoutLabel(lumetra::CipherLayout layout) {
  for (const LayoutItem& item : kLayouts) {
    if (item.layout == layout) return item.label;
  }
  return "";
}

// The message names the input; the page shows only its own failure texts.
const char kInputName[] = "input";

}  // namespace

PavrelDlgSM2ENDE::PavrelDlgSM2ENDE(PageContext& context) : PavrelPage(kTemplate, context) {
  for (int i = 0; i < static_cast<int>(std::size(kLayouts)); ++i) {
    dialog().insertItem(kLayout, i, QString::fromUtf8(kLayouts[i].label));
  }
  dialog().setCurSel(kLayout, 0);
  wireDataModes();
  dialog().onCommand(ctl::kOk, [this] { OnEncrypt(); });
  dialog().onCommand(ctl::kButton2, [this] { OnDecrypt(); });
}

void PavrelDlgSM2ENDE::OnEncrypt() {
  dialog().setText(kLayoutNote, QString());
  const lumetra::Curve& curve = this->curve();
  ActionScope scope;
  Bytes key;
  Bytes message;
  // A box or file that would have been cut is refused, never half used.
  if (readKeyBox(ctl::kKey, KeyKind::Public, curve, PAGE_TEXT_MAX, key) != KeyBox::Read ||
      !readInput(message) || !outputBoxUsable()) {
    showMessage("加密失败！");
    return;
  }
  // The public key x || y; a key of any other length is refused like a key
  // that is no point of the curve.
  if (key.size() != curve.public_key_length()) {
    showMessage("加密失败！");
    return;
  }

  const int chosen = dialog().curSel(kLayout);
  const lumetra::CipherLayout layout = chosen >= 0 && chosen < static_cast<int>(std::size(kLayouts))
                                           ? kLayouts[chosen].layout
                                           : lumetra::CipherLayout::kC1C2C3;
  Bytes cipher;
  const lumetra::LayoutStatus status = lumetra::encrypt_to_layout(
      curve, key.data(), layout, message.data(), message.size(), &cipher, kInputName);
  // The result is a page buffer: a longer ciphertext is refused.
  if (!status.ok() || cipher.size() > PAGE_TEXT_MAX) {
    showMessage("加密失败！");
    return;
  }
  if (!writeOutput(cipher)) showMessage("加密失败！");
}

void PavrelDlgSM2ENDE::OnDecrypt() {
  dialog().setText(kLayoutNote, QString());
  const lumetra::Curve& curve = this->curve();
  ActionScope scope;
  Bytes key;
  Bytes cipher;
  page_values::WipeOnExit wipeKey(key);
  const KeyBox keyBox = readKeyBox(ctl::kKey, KeyKind::Private, curve, PAGE_TEXT_MAX, key);
  if (keyBox == KeyBox::Stopped) return;
  if (keyBox == KeyBox::Refused || !readInput(cipher) || !outputBoxUsable()) {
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

  // Whatever the list shows: the ciphertext's structure and which C3
  // matches tell its layout.
  Bytes plain;
  page_values::WipeOnExit wipePlain(plain);
  const lumetra::LayoutDecryptResult result = lumetra::decrypt_any_layout_in_memory(
      curve, key.data(), cipher.data(), cipher.size(), &plain, kInputName);
  if (!result.status.ok() || !result.layout) {
    showMessage("解密失败！");
    return;
  }
  if (!writeOutput(plain)) {
    showMessage("解密失败！");
    return;
  }
  // "已按 C1C3C2 解密"; a raw C1 without its 04 is said in brackets.
  const bool bareC1 = *result.layout != lumetra::CipherLayout::kDer && !result.c1_prefixed;
  dialog().setText(kLayoutNote, QString::fromUtf8("已按 ") +
                                    QString::fromUtf8(layoutLabel(*result.layout)) +
                                    QString::fromUtf8(bareC1 ? "（C1 不含 04）解密" : " 解密"));
}
