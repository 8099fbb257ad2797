#include "PavrelDlgSM2Point.h"

#include <algorithm>

#include "ActionScope.h"
#include "Lumetra/gm-ecc-512/gmecc512.h"
#include "Lumetra/sm2/sm2.h"

namespace {

using ui::ControlKind;
using ui::kNoId;

const ui::DialogTemplate kTemplate{
    131,
    "",
    453,
    183,
    8,
    {
        {ControlKind::GroupBox, kNoId, "公钥XY", {7, 7, 439, 151}},
        {ControlKind::RadioButton, ctl::kInputFile, "文件", {15, 18, 40, 12}},
        {ControlKind::RadioButton, ctl::kInputString, "字符串", {60, 18, 50, 12}},
        {ControlKind::RadioButton, ctl::kInputHex, "16进制HEX字符串", {115, 18, 95, 12}},
        {ControlKind::MultiLineEdit, ctl::kInput, "", {15, 32, 423, 120}, false, kPublicKeyDigits},
        {ControlKind::DefaultPushButton, ctl::kOk, "验证", {396, 162, 50, 16}},
    }};

}  // namespace

PavrelDlgSM2Point::PavrelDlgSM2Point(PageContext& context) : PavrelPage(kTemplate, context) {
  wireDataModes();
  dialog().onCommand(ctl::kOk, [this] { OnCheck(); });
  dialog().onCancel([] {});  // the cancel command (Escape) does nothing here
}

void PavrelDlgSM2Point::OnCheck() {
  bool onCurve = false;
  {
    ActionScope scope;
    // String mode and no mode read hex here, like the hex mode.
    Bytes xy;
    const bool read = readInput(xy, InputRule::StringAsHex);
    const bool ecc512 = keyAlgId() == 2;
    const std::size_t width = ecc512 ? 64 : 32;
    // Any other length is no point of the curve, and no check is made.
    if (read && xy.size() == 2 * width) {
      Bytes octets(1 + xy.size(), 0x04);
      std::copy(xy.begin(), xy.end(), octets.begin() + 1);
      onCurve = ecc512 ? GMECC512_CheckPoint(octets.data()) : SM2_CheckPoint(octets.data());
    }
  }
  showMessage(onCurve ? "点正确！" : "点不正确！");
}
