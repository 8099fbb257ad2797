#include "PavrelDlgSM2Write.h"

#include <openssl/crypto.h>

#include "ActionScope.h"
#include "PageValues.h"

namespace {

using ui::ControlKind;
using ui::kNoId;
using W = PavrelDlgSM2Write;

const ui::DialogTemplate kTemplate{
    138,
    "",
    453,
    183,
    8,
    {
        {ControlKind::GroupBox, kNoId, "输入", {7, 7, 439, 92}},
        {ControlKind::MultiLineEdit, ctl::kInput, "", {15, 19, 423, 74}},
        {ControlKind::GroupBox, kNoId, "输出", {7, 102, 439, 56}},
        {ControlKind::Static, kNoId, "文件：", {15, 117, 26, 10}},
        {.kind = ControlKind::Edit,
         .id = W::kFileName,
         .text = "",
         .rect = {43, 115, 395, 14},
         .file = ui::FileRole::Write},
        {ControlKind::Static, kNoId, "密码：", {15, 137, 26, 10}},
        {ControlKind::PasswordEdit, W::kPassword, "", {43, 135, 120, 14}},
        {ControlKind::Static, kNoId, "类型：", {180, 137, 26, 10}},
        {ControlKind::DropDownList, W::kObjectType, "", {208, 135, 70, 60}},
        {ControlKind::Static, kNoId, "编码：", {296, 137, 26, 10}},
        {ControlKind::DropDownList, W::kEncoding, "", {324, 135, 70, 40}},
        {ControlKind::Static, ctl::kCurrent, "", {7, 165, 200, 10}},
        {ControlKind::DefaultPushButton, ctl::kButton2, "确定", {396, 162, 50, 16}},
    }};

}  // namespace

PavrelDlgSM2Write::PavrelDlgSM2Write(PageContext& context) : PavrelPage(kTemplate, context) {
  dialog().insertItem(kObjectType, 0, QStringLiteral("私钥"));
  dialog().insertItem(kObjectType, 1, QStringLiteral("公钥"));
  dialog().insertItem(kObjectType, 2, QStringLiteral("证书"));
  dialog().insertItem(kEncoding, 0, QStringLiteral("DER"));
  dialog().insertItem(kEncoding, 1, QStringLiteral("PEM"));
  dialog().setCurSel(kObjectType, 0);
  dialog().setCurSel(kEncoding, 0);
  dialog().setNamesFile(kFileName, true);  // the one box here that names a file
  dialog().onCommand(ctl::kButton2, [this] { OnExport(); });
}

QString PavrelDlgSM2Write::currentText() const {
  // The files are SM2's whatever the key selector shows (see OnExport).
  const std::string_view label = lumetra::Curve::sm2().label();
  return QStringLiteral("当前：") +
         QString::fromUtf8(label.data(), static_cast<qsizetype>(label.size())) +
         QStringLiteral("（不随密钥算法）");
}

void PavrelDlgSM2Write::OnExport() {
  int rc = -1;
  {
    ActionScope scope;
    Bytes data;
    QByteArray fileName;
    QByteArray password;
    page_values::WipeOnExit wipeData(data);
    // A box that would have been cut is refused, never half used.
    const bool read = readHexBox(ctl::kInput, PAGE_TEXT_MAX, data) &&
                      readBoxText(kFileName, fileName) && readBoxText(kPassword, password);
    // The library takes the password as a C string: one holding a zero byte
    // would encrypt under its first part, or leave the key unencrypted when
    // the zero comes first. An empty box still writes an unencrypted key.
    if (read && password.contains('\0')) {
      rc = -1;
    } else if (read) {
      // The list positions are the object type and the encoding as they are;
      // the library refuses any it does not know. It builds the whole object
      // before it touches the file, and replaces the file only on success.
      // Files are written for SM2 whatever the key selector shows.
      rc = lumetra::Curve::sm2().write_key_file(data.data(), static_cast<int>(data.size()),
                                                dialog().curSel(kObjectType), fileName.constData(),
                                                dialog().curSel(kEncoding), password.constData());
    }
    if (!password.isEmpty())
      OPENSSL_cleanse(password.data(), static_cast<std::size_t>(password.size()));
  }
  showMessage(rc == 0 ? "执行成功！" : "执行出错！");
}
