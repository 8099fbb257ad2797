#include "PavrelDlgExamine.h"

#include <string>

#include "Lumetra/examine.h"
#include "Lumetra/hex.h"
#include "Lumetra/wipe.h"

namespace {

using ui::ControlKind;
using ui::kNoId;

ui::ControlTemplate reportBox() {
  ui::ControlTemplate box{
      ControlKind::MultiLineEdit, PavrelDlgExamine::kReport, "", {15, 73, 423, 81}};
  box.copy = ui::ControlTemplate::Copy::Plain;
  box.readOnly = true;
  return box;
}

const ui::DialogTemplate kTemplate{
    142,
    "",
    453,
    183,
    8,
    {
        {ControlKind::GroupBox, kNoId, "输入", {7, 7, 439, 53}},
        {ControlKind::RadioButton, ctl::kInputFile, "文件", {15, 18, 40, 12}},
        {ControlKind::RadioButton, ctl::kInputString, "字符串", {60, 18, 50, 12}},
        {ControlKind::RadioButton, ctl::kInputHex, "16进制HEX字符串", {115, 18, 95, 12}},
        {.kind = ControlKind::MultiLineEdit,
         .id = ctl::kInput,
         .text = "",
         .rect = {15, 32, 423, 23},
         .file = ui::FileRole::Read},
        {ControlKind::GroupBox, kNoId, "内容", {7, 62, 439, 97}},
        reportBox(),
        {ControlKind::DefaultPushButton, ctl::kOk, "查看", {396, 162, 50, 16}},
    }};

constexpr char kFailure[] = "无法识别输入内容！";

}  // namespace

PavrelDlgExamine::PavrelDlgExamine(PageContext& context) : PavrelPage(kTemplate, context) {
  wireDataModes();
  dialog().onCommand(ctl::kOk, [this] { OnInspect(); });
}

void PavrelDlgExamine::OnInspect() {
  // inspect() builds the curve groups for its call itself.
  lumetra::inspect::Options options;
  // The window has no command-line options to point at, and no pass phrase
  // is asked: an encrypted key file is reported with its encryption
  // parameters, locked.
  options.option_hints = false;

  Bytes data;
  lumetra::WipeOnExit wipeData(data);
  if (inputMode() == DATA_MODE_HEX) {
    // Strict hex: a stray character or an odd digit count is not silently
    // dropped, so the report is never about other bytes than those typed.
    QByteArray text;
    if (!readBoxText(ctl::kInput, text)) {
      showMessage(kFailure);
      return;
    }
    lumetra::HexText hex =
        lumetra::read_hex_text(reinterpret_cast<const std::uint8_t*>(text.constData()),
                               static_cast<std::size_t>(text.size()));
    if (hex.kind != lumetra::HexText::Kind::Bytes) {
      showMessage(kFailure);
      return;
    }
    data = std::move(hex.bytes);
    options.hex_decoded = true;
  } else if (!readInput(data)) {
    showMessage(kFailure);
    return;
  }

  const lumetra::inspect::Result shown =
      lumetra::inspect::inspect(data.data(), data.size(), options);
  if (!shown.ok()) {
    showMessage(kFailure);
    return;
  }
  dialog().setText(kReport, QString::fromStdString(shown.report.text_rendering()));
}
