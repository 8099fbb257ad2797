#include "PavrelDlgSM2REQ.h"

#include <algorithm>
#include <cstring>

#include "ActionScope.h"
#include "Lumetra/signed_object.h"
#include "PageValues.h"

namespace {

using ui::ControlKind;
using ui::kNoId;
using Copy = ui::ControlTemplate::Copy;
using R = PavrelDlgSM2REQ;

const ui::DialogTemplate kTemplate{
    137,
    "",
    453,
    183,
    8,
    {
        {ControlKind::DefaultPushButton, ctl::kOk, "不签名请求", {7, 162, 50, 16}},
        {ControlKind::PushButton, ctl::kButton2, "签名请求", {396, 162, 50, 16}},
        {ControlKind::Static, ctl::kCurrent, "", {62, 165, 200, 10}},
        {ControlKind::GroupBox, kNoId, "私钥", {7, 7, 439, 36}},
        {.kind = ControlKind::MultiLineEdit,
         .id = ctl::kInput,
         .text = "",
         .rect = {15, 18, 423, 20},
         .wholeChars = kPrivateKeyDigits,
         .copy = Copy::Secret,
         .keyFile = true},
        {ControlKind::GroupBox, kNoId, "公钥", {7, 45, 439, 36}},
        {.kind = ControlKind::MultiLineEdit,
         .id = ctl::kOutput,
         .text = "",
         .rect = {15, 56, 423, 20},
         .wholeChars = kPublicKeyDigits,
         .copy = Copy::Plain,
         .keyFile = true},
        {ControlKind::GroupBox, kNoId, "用户信息", {7, 83, 439, 28}},
        {ControlKind::Static, kNoId, "名称：", {49, 94, 28, 10}},
        {ControlKind::Edit, R::kName, "", {80, 92, 72, 14}},
        {ControlKind::Static, kNoId, "邮箱：", {165, 94, 28, 10}},
        {ControlKind::Edit, R::kEmail, "", {196, 92, 70, 14}},
        {ControlKind::GroupBox, kNoId, "证书请求", {7, 113, 439, 47}},
        {.kind = ControlKind::MultiLineEdit,
         .id = R::kRequest,
         .text = "",
         .rect = {15, 124, 423, 31},
         .copy = Copy::Plain},
    }};

// Stores the UTF-8 of |text| in a subject field. False when it does not fit:
// the page refuses such a text rather than cutting it.
template <std::size_t N>
bool setSubjectText(const QString& text, std::uint8_t (&field)[N], int& length) {
  const QByteArray utf8 = text.toUtf8();
  if (utf8.size() > R::kSubjectTextMax || static_cast<std::size_t>(utf8.size()) >= N) return false;
  std::memcpy(field, utf8.constData(), static_cast<std::size_t>(utf8.size()));
  length = static_cast<int>(utf8.size());
  return true;
}

// Whether the request |der| carries every subject text that was given. The
// library leaves out a text its attribute cannot hold (a common name over 64
// characters, an e-mail address that is not ASCII); the page refuses the
// request then instead of handing out one without it.
bool carriesSubject(const Bytes& der, int length, const CertSubjectInfo& subject) {
  const auto has = [&](const char* field) {
    return lumetra::signed_object::subject_has(der.data(), static_cast<std::size_t>(length),
                                               field) == true;
  };
  return (subject.commonNameLength == 0 || has("CN")) &&
         (subject.emailLength == 0 || has("emailAddress"));
}

// The message for a private key d (w bytes) that cannot sign the request for
// the public key x || y, or null when it can: its public key [d]G must be
// x || y, or the request would carry a signature that nothing verifies. A d
// outside [1, n - 2] has no public key to compare and cannot sign at all.
const char* keyRefusal(const lumetra::Curve& curve, const Bytes& d, const Bytes& xy) {
  Bytes point(curve.point_length(), 0);
  if (curve.public_key_of(d.data(), point.data()) != RC_OK) return "签名出错！";
  return std::equal(xy.begin(), xy.end(), point.begin() + 1) ? nullptr : "输入错误！";
}

}  // namespace

PavrelDlgSM2REQ::PavrelDlgSM2REQ(PageContext& context) : PavrelPage(kTemplate, context) {
  dialog().onCommand(ctl::kOk, [this] { OnRequest(false); });
  dialog().onCommand(ctl::kButton2, [this] { OnRequest(true); });
}

void PavrelDlgSM2REQ::OnRequest(bool sign) {
  const lumetra::Curve& curve = this->curve();
  const char* failure = nullptr;
  Bytes request(PAGE_TEXT_MAX, 0);
  int requestLength = 0;
  {
    ActionScope scope;
    Bytes xy;
    Bytes d;
    page_values::WipeOnExit wipeKey(d);
    CertSubjectInfo subject{};
    // Cut boxes, subject texts too long for the request and keys of the wrong
    // length are input errors; the private key is checked for both buttons.
    QByteArray nameText;
    QByteArray emailText;
    const KeyBox keys = readKeyPair(ctl::kInput, ctl::kOutput, curve, d, xy);
    if (keys == KeyBox::Stopped) return;
    if (keys != KeyBox::Read || !readBoxText(kName, nameText) || !readBoxText(kEmail, emailText) ||
        !setSubjectText(QString::fromLocal8Bit(nameText), subject.commonName,
                        subject.commonNameLength) ||
        !setSubjectText(QString::fromLocal8Bit(emailText), subject.email, subject.emailLength) ||
        d.size() != curve.private_key_length() || xy.size() != curve.public_key_length()) {
      failure = "输入错误！";
    } else {
      requestLength = static_cast<int>(request.size());
      if (curve.create_csr(&subject, xy.data(), xy.data() + curve.width(), request.data(),
                           &requestLength) != 0) {
        failure = "生成出错！";
      } else if (!carriesSubject(request, requestLength, subject)) {
        failure = "输入错误！";
      } else if (sign) {
        failure = keyRefusal(curve, d, xy);
        // Signed in place: the request buffer is both input and output.
        int signedLength = static_cast<int>(request.size());
        if (failure != nullptr) {
          // d is not the private key of x || y: nothing is signed.
        } else if (curve.sign_csr(request.data(), &signedLength, request.data(), requestLength,
                                  d.data(), static_cast<int>(d.size())) != RC_OK) {
          failure = "签名出错！";
        } else {
          requestLength = signedLength;
        }
      }
    }
  }
  if (failure != nullptr) {
    // The request box keeps its previous contents.
    showMessage(failure);
    return;
  }
  dialog().setText(kRequest, hexText(request.data(), static_cast<std::size_t>(requestLength)));
}
