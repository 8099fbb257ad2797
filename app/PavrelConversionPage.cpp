#include "PavrelConversionPage.h"

namespace {

ui::DialogTemplate conversionTemplate(int resourceId, const char* encodeText,
                                      const char* decodeText) {
  using ui::ControlKind;
  using ui::kNoId;
  using Copy = ui::ControlTemplate::Copy;
  return ui::DialogTemplate{
      resourceId,
      "",
      453,
      183,
      8,
      {
          {ControlKind::GroupBox, kNoId, "输入", {7, 7, 439, 74}},
          {ControlKind::RadioButton, ctl::kInputFile, "文件", {15, 18, 40, 12}},
          {ControlKind::RadioButton, ctl::kInputString, "字符串", {60, 18, 50, 12}},
          {ControlKind::RadioButton, ctl::kInputHex, "16进制HEX字符串", {115, 18, 95, 12}},
          {.kind = ControlKind::MultiLineEdit,
           .id = ctl::kInput,
           .text = "",
           .rect = {15, 32, 423, 44},
           .file = ui::FileRole::Read},
          {ControlKind::GroupBox, kNoId, "输出", {7, 84, 439, 74}},
          {ControlKind::RadioButton, ctl::kOutputFile, "文件", {15, 95, 40, 12}},
          {ControlKind::RadioButton, ctl::kOutputString, "字符串", {60, 95, 50, 12}},
          {ControlKind::RadioButton, ctl::kOutputHex, "16进制HEX字符串", {115, 95, 95, 12}},
          {.kind = ControlKind::MultiLineEdit,
           .id = ctl::kOutput,
           .text = "",
           .rect = {15, 109, 423, 44},
           .copy = Copy::Plain,
           .file = ui::FileRole::Write},
          {ControlKind::DefaultPushButton, ctl::kOk, encodeText, {7, 162, 50, 16}},
          {ControlKind::PushButton, ctl::kButton2, decodeText, {396, 162, 50, 16}},
      }};
}

}  // namespace

PavrelConversionPage::PavrelConversionPage(int resourceId, PageContext& context)
    : PavrelPage(conversionTemplate(resourceId, "编码", "解码"), context) {
  wireDataModes();
  dialog().onCommand(ctl::kOk, [this] { run(&PavrelConversionPage::encode); });
  dialog().onCommand(ctl::kButton2, [this] { run(&PavrelConversionPage::decode); });
}

void PavrelConversionPage::run(bool (PavrelConversionPage::*convert)(const Bytes&, Bytes&)) {
  Bytes in;
  if (!readInput(in, InputRule::HexAsString) || !outputBoxUsable()) {
    // An input longer than the page's buffer is refused rather than cut.
    showMessage("输入错误！");
    return;
  }
  Bytes out;
  if (!(this->*convert)(in, out)) {
    // Text that does not convert is an input error too; the page may also
    // clear its output box (a file is never written then).
    if (outputMode() != DATA_MODE_FILE) onConversionFailed();
    showMessage("输入错误！");
    return;
  }
  if (!writeOutput(out, OutputRule::HexAsString)) showMessage("输入错误！");
}
