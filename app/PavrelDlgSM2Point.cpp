#include "PavrelDlgSM2Point.h"

#include <algorithm>

#include "ActionScope.h"

namespace {

using ui::ControlKind;
using ui::kNoId;
using Copy = ui::ControlTemplate::Copy;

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
        {.kind = ControlKind::MultiLineEdit,
         .id = ctl::kInput,
         .text = "",
         .rect = {15, 32, 423, 120},
         .wholeChars = kPublicKeyDigits,
         .copy = Copy::Plain,
         .file = ui::FileRole::Read,
         .keyFile = true},
        {ControlKind::Static, ctl::kCurrent, "", {7, 165, 200, 10}},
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
    // String mode and no mode read hex here, like the hex mode; the box
    // also takes a PUBLIC KEY file's or a certificate's text, as key boxes do.
    const lumetra::Curve& curve = this->curve();
    Bytes xy;
    const bool read =
        inputMode() == DATA_MODE_FILE
            ? readInput(xy, InputRule::StringAsHex)
            : readKeyBox(ctl::kInput, KeyKind::Public, curve, PAGE_TEXT_MAX, xy) == KeyBox::Read;
    // Any other length is no point of the curve, and no check is made.
    if (read && xy.size() == curve.public_key_length()) {
      Bytes octets(curve.point_length(), 0x04);
      std::copy(xy.begin(), xy.end(), octets.begin() + 1);
      onCurve = curve.check_point(octets.data());
    }
  }
  showMessage(onCurve ? "点正确！" : "点不正确！");
}
