#include "PavrelDlgSM2CERT.h"

#include "ActionScope.h"
#include "PageValues.h"

namespace {

using ui::ControlKind;
using ui::kNoId;
using Copy = ui::ControlTemplate::Copy;
using C = PavrelDlgSM2CERT;

const ui::DialogTemplate kTemplate{
    135,
    "",
    453,
    183,
    8,
    {
        {ControlKind::GroupBox, kNoId, "根私钥", {7, 7, 219, 47}},
        {.kind = ControlKind::MultiLineEdit,
         .id = ctl::kInput,
         .text = "",
         .rect = {13, 19, 207, 30},
         .wholeChars = kPrivateKeyDigits,
         .copy = Copy::Secret,
         .keyFile = true},
        {ControlKind::GroupBox, kNoId, "根公钥", {230, 7, 216, 47}},
        {.kind = ControlKind::MultiLineEdit,
         .id = ctl::kOutput,
         .text = "",
         .rect = {236, 19, 204, 30},
         .wholeChars = kPublicKeyDigits,
         .copy = Copy::Plain,
         .keyFile = true},
        {ControlKind::GroupBox, kNoId, "根证书", {7, 58, 219, 47}},
        {ControlKind::MultiLineEdit, C::kRootCertificate, "", {13, 70, 207, 30}},
        {ControlKind::GroupBox, kNoId, "证书请求", {230, 58, 216, 47}},
        {ControlKind::MultiLineEdit, C::kRequest, "", {236, 70, 204, 30}},
        {ControlKind::GroupBox, kNoId, "其他", {7, 109, 144, 50}},
        {ControlKind::Static, kNoId, "有效期天：", {11, 119, 42, 10}},
        {ControlKind::Edit, C::kDays, "", {54, 118, 89, 12}},
        {ControlKind::Static, kNoId, "序列号：", {19, 132, 34, 10}},
        {ControlKind::Edit, C::kSerial, "", {54, 131, 89, 12}},
        {ControlKind::Static, kNoId, "类型：", {27, 145, 26, 10}},
        {ControlKind::DropDownList, C::kCertType, "", {54, 144, 89, 124}},
        {ControlKind::GroupBox, kNoId, "证书(生成|验证)", {230, 109, 216, 50}},
        {.kind = ControlKind::MultiLineEdit,
         .id = C::kCertificate,
         .text = "",
         .rect = {236, 121, 204, 30},
         .copy = Copy::Plain},
        {ControlKind::Static, ctl::kCurrent, "", {7, 165, 200, 10}},
        {ControlKind::DefaultPushButton, ctl::kButton3, "验证证书", {288, 162, 50, 16}},
        {ControlKind::DefaultPushButton, ctl::kOk, "根证书", {342, 162, 50, 16}},
        {ControlKind::PushButton, ctl::kButton2, "普通证书", {396, 162, 50, 16}},
    }};

int intLength(const Bytes& bytes) { return static_cast<int>(bytes.size()); }

}  // namespace

PavrelDlgSM2CERT::PavrelDlgSM2CERT(PageContext& context) : PavrelPage(kTemplate, context) {
  dialog().insertItem(kCertType, 0, QStringLiteral("签名"));
  dialog().insertItem(kCertType, 1, QStringLiteral("加密"));
  dialog().setCurSel(kCertType, 0);
  dialog().onCommand(ctl::kOk, [this] { OnIssue(true); });
  dialog().onCommand(ctl::kButton2, [this] { OnIssue(false); });
  dialog().onCommand(ctl::kButton3, [this] { OnVerify(); });
}

void PavrelDlgSM2CERT::OnIssue(bool root) {
  const lumetra::Curve& curve = this->curve();
  const char* failure = nullptr;
  Bytes cert(PAGE_TEXT_MAX, 0);
  int certLength = 0;
  {
    ActionScope scope;
    Bytes xy;
    Bytes d;
    Bytes request;
    Bytes rootCert;
    Bytes serial;
    QByteArray daysText;
    page_values::WipeOnExit wipeKey(d);
    const KeyBox keys = readKeyPair(ctl::kInput, ctl::kOutput, curve, d, xy);
    if (keys == KeyBox::Stopped) return;
    // A box that would have been cut is an input error like a key of the
    // wrong length.
    const bool read = keys == KeyBox::Read && readHexBox(kRequest, PAGE_TEXT_MAX, request) &&
                      readHexBox(kRootCertificate, PAGE_TEXT_MAX, rootCert) &&
                      readHexBox(kSerial, PAGE_TEXT_MAX, serial) && readBoxText(kDays, daysText);
    if (!read || d.size() != curve.private_key_length() || xy.size() != curve.public_key_length()) {
      failure = "输入错误！";
    } else {
      // Days as the C library reads an int; the serial loosely from hex (an
      // empty box is serial number 0); the type by list position, 0 for a
      // signing certificate and anything else for an encryption one.
      const int days = page_values::cIntFromText(daysText);
      certLength = static_cast<int>(cert.size());
      const int created =
          root ? curve.create_root_cert(request.data(), intLength(request), days, serial.data(),
                                        intLength(serial), cert.data(), &certLength)
               : curve.create_user_cert(days, request.data(), intLength(request), rootCert.data(),
                                        intLength(rootCert), serial.data(), intLength(serial),
                                        dialog().curSel(kCertType), cert.data(), &certLength);
      if (created != 0) {
        failure = "生成出错！";
      } else {
        // Signed in place with the root key pair.
        int signedLength = static_cast<int>(cert.size());
        if (curve.sign_cert(cert.data(), certLength, xy.data(), xy.data() + curve.width(), d.data(),
                            intLength(d), cert.data(), &signedLength) != RC_OK) {
          failure = "签名出错！";
        } else {
          certLength = signedLength;
        }
      }
    }
  }
  if (failure != nullptr) {
    // The certificate box keeps its previous contents.
    showMessage(failure);
    return;
  }
  dialog().setText(kCertificate, hexText(cert.data(), static_cast<std::size_t>(certLength)));
}

void PavrelDlgSM2CERT::OnVerify() {
  const lumetra::Curve& curve = this->curve();
  int rc = -1;
  {
    ActionScope scope;
    Bytes xy;
    Bytes cert;
    if (readKeyBox(ctl::kOutput, KeyKind::Public, curve, PAGE_TEXT_MAX, xy) == KeyBox::Read &&
        readHexBox(kCertificate, PAGE_TEXT_MAX, cert)) {
      // The key's length is not checked: x and y are the first 2w bytes of a
      // zero-filled key buffer.
      if (xy.size() < curve.public_key_length()) xy.resize(curve.public_key_length(), 0);
      rc = curve.verify_cert(cert.data(), intLength(cert), xy.data(), xy.data() + curve.width());
    }
  }
  showMessage(rc == 0 ? "验证成功！" : "验证失败！");
}
