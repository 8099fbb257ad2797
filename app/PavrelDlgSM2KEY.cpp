#include "PavrelDlgSM2KEY.h"

#include <openssl/crypto.h>

#include "ActionScope.h"

namespace {

using ui::ControlKind;
using ui::kNoId;
using Copy = ui::ControlTemplate::Copy;

const ui::DialogTemplate kTemplate{
    136,
    "",
    453,
    183,
    8,
    {
        {ControlKind::GroupBox, kNoId, "私钥", {7, 7, 439, 52}},
        {.kind = ControlKind::MultiLineEdit,
         .id = ctl::kInput,
         .text = "",
         .rect = {15, 19, 423, 34},
         .wholeChars = kPrivateKeyDigits,
         .copy = Copy::Secret},
        {ControlKind::GroupBox, kNoId, "公钥", {7, 64, 439, 94}},
        {.kind = ControlKind::MultiLineEdit,
         .id = ctl::kOutput,
         .text = "",
         .rect = {15, 76, 423, 76},
         .wholeChars = kPublicKeyDigits,
         .copy = Copy::Plain},
        {ControlKind::Static, ctl::kCurrent, "", {7, 165, 200, 10}},
        {ControlKind::DefaultPushButton, ctl::kOk, "生成", {396, 162, 50, 16}},
    }};

}  // namespace

PavrelDlgSM2KEY::PavrelDlgSM2KEY(PageContext& context) : PavrelPage(kTemplate, context) {
  dialog().onCommand(ctl::kOk, [this] { OnGenerate(); });
}

void PavrelDlgSM2KEY::OnGenerate() {
  Bytes x(PAGE_TEXT_MAX, 0);
  Bytes y(PAGE_TEXT_MAX, 0);
  Bytes d(PAGE_TEXT_MAX, 0);
  std::size_t xLength = PAGE_TEXT_MAX;
  std::size_t yLength = PAGE_TEXT_MAX;
  std::size_t dLength = PAGE_TEXT_MAX;
  int result = -1;
  {
    ActionScope scope;
    result = curve().generate_key_pair(x.data(), &xLength, y.data(), &yLength, d.data(), &dLength);
  }
  if (result != 0) {
    OPENSSL_cleanse(d.data(), d.size());
    showMessage("密钥生成失败！");
    return;
  }
  Bytes publicKey(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(xLength));
  publicKey.insert(publicKey.end(), y.begin(), y.begin() + static_cast<std::ptrdiff_t>(yLength));
  dialog().setText(ctl::kOutput, hexText(publicKey.data(), publicKey.size()));
  dialog().setText(ctl::kInput, hexText(d.data(), dLength));
  OPENSSL_cleanse(d.data(), d.size());
}
