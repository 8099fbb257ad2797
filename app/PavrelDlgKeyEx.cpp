#include "PavrelDlgKeyEx.h"

#include <algorithm>

#include "ActionScope.h"
#include "PageValues.h"

namespace {

using ui::ControlKind;
using ui::kNoId;
using Copy = ui::ControlTemplate::Copy;
using K = PavrelDlgKeyEx;

const ui::DialogTemplate kTemplate{
    140,
    "",
    457,
    293,
    8,
    {
        {ControlKind::GroupBox, kNoId, "私钥", {7, 7, 220, 46}},
        {.kind = ControlKind::MultiLineEdit,
         .id = ctl::kInput,
         .text = "",
         .rect = {14, 18, 206, 30},
         .wholeChars = kPrivateKeyDigits,
         .copy = Copy::Secret,
         .keyFile = true},
        {ControlKind::GroupBox, kNoId, "公钥", {230, 7, 220, 46}},
        {.kind = ControlKind::MultiLineEdit,
         .id = ctl::kOutput,
         .text = "",
         .rect = {237, 18, 206, 30},
         .wholeChars = kPublicKeyDigits,
         .copy = Copy::Plain,
         .keyFile = true},
        {ControlKind::GroupBox, kNoId, "临时私钥", {7, 55, 220, 46}},
        {.kind = ControlKind::MultiLineEdit,
         .id = K::kTempPrivate,
         .text = "",
         .rect = {14, 66, 206, 30},
         .wholeChars = kPrivateKeyDigits,
         .copy = Copy::Secret,
         .keyFile = true},
        {ControlKind::GroupBox, kNoId, "临时公钥", {230, 55, 220, 46}},
        {.kind = ControlKind::MultiLineEdit,
         .id = K::kTempPublic,
         .text = "",
         .rect = {237, 66, 206, 30},
         .wholeChars = kPublicKeyDigits,
         .copy = Copy::Plain,
         .keyFile = true},
        {ControlKind::GroupBox, kNoId, "对方公钥", {7, 103, 220, 46}},
        {.kind = ControlKind::MultiLineEdit,
         .id = K::kPeerPublic,
         .text = "",
         .rect = {14, 114, 206, 30},
         .wholeChars = kPublicKeyDigits,
         .copy = Copy::Plain,
         .keyFile = true},
        {ControlKind::GroupBox, kNoId, "对方临时公钥", {230, 103, 220, 46}},
        {.kind = ControlKind::MultiLineEdit,
         .id = K::kPeerTempPublic,
         .text = "",
         .rect = {237, 114, 206, 30},
         .wholeChars = kPublicKeyDigits,
         .copy = Copy::Plain,
         .keyFile = true},
        {ControlKind::GroupBox, kNoId, "己方", {7, 151, 220, 31}},
        {.kind = ControlKind::MultiLineEdit,
         .id = K::kOwnId,
         .text = "",
         .rect = {14, 162, 206, 15},
         .oneLine = true},
        {ControlKind::GroupBox, kNoId, "对方", {230, 151, 220, 31}},
        {.kind = ControlKind::MultiLineEdit,
         .id = K::kPeerId,
         .text = "",
         .rect = {237, 162, 206, 15},
         .oneLine = true},
        {ControlKind::Static, kNoId, "密钥长度", {14, 189, 36, 10}},
        {ControlKind::Edit, K::kKeyLength, "", {52, 187, 60, 14}},
        {ControlKind::Static, kNoId, "发起方：", {237, 189, 36, 10}},
        {ControlKind::DropDownList, K::kRole, "", {275, 187, 60, 40}},
        {ControlKind::Static, ctl::kCurrent, "", {118, 189, 114, 10}},
        {ControlKind::DefaultPushButton, ctl::kButton2, "确定", {400, 186, 50, 16}},
        {ControlKind::GroupBox, kNoId, "密钥", {7, 205, 443, 46}},
        {.kind = ControlKind::MultiLineEdit,
         .id = K::kSharedKey,
         .text = "",
         .rect = {14, 216, 429, 30},
         .copy = Copy::Secret,
         .oneLine = true},
        {ControlKind::GroupBox, kNoId, "S1", {7, 253, 220, 39}},
        {.kind = ControlKind::MultiLineEdit,
         .id = K::kConfirm02,
         .text = "",
         .rect = {14, 264, 206, 24},
         .wholeChars = kDigest256Digits,
         .copy = Copy::Plain,
         .oneLine = true},
        {ControlKind::GroupBox, kNoId, "SA", {230, 253, 220, 39}},
        {.kind = ControlKind::MultiLineEdit,
         .id = K::kConfirm03,
         .text = "",
         .rect = {237, 264, 206, 24},
         .wholeChars = kDigest256Digits,
         .copy = Copy::Plain,
         .oneLine = true},
    }};

// A hex box decoded into a zero-filled page buffer; a public key sits behind
// the 04 that the page puts first. |length| counts the decoded bytes and the
// 04. Wiped when the action ends.
struct HexValue {
  Bytes buffer = Bytes(PAGE_TEXT_MAX, 0);
  std::size_t length = 0;
  page_values::WipeOnExit wipe{buffer};
};

}  // namespace

PavrelDlgKeyEx::PavrelDlgKeyEx(PageContext& context) : PavrelPage(kTemplate, context) {
  dialog().insertItem(kRole, 0, QStringLiteral("是"));
  dialog().insertItem(kRole, 1, QStringLiteral("否"));
  dialog().setCurSel(kRole, 0);
  dialog().onCommand(ctl::kButton2, [this] { OnExchange(); });
}

void PavrelDlgKeyEx::OnExchange() {
  const lumetra::Curve& curve = this->curve();
  const lumetra::KeyLengthRule keyLengthRule = curve.key_exchange_key_length();
  bool ok = true;
  Bytes key;
  // The confirmation values are made with the curve's auxiliary digest, as
  // the Z values are.
  Bytes confirm02(curve.aux_digest_length(), 0);
  Bytes confirm03(curve.aux_digest_length(), 0);
  page_values::WipeOnExit wipeKey(key);
  {
    ActionScope scope;
    // Reads box |id| as hex into |value|.
    auto read = [this, &ok](int id, HexValue& value) {
      Bytes decoded;
      page_values::WipeOnExit wipe(decoded);
      if (!readHexBox(id, PAGE_TEXT_MAX, decoded)) {
        ok = false;
        return;
      }
      std::copy(decoded.begin(), decoded.end(), value.buffer.begin());
      value.length = decoded.size();
    };
    // Reads key box |id| as readKeyBox does into |value|, a public key
    // behind a 04. A cancelled or wrong pass phrase stops the reading; after
    // a refusal nothing more is read (no pass phrase is asked in vain).
    bool stopped = false;
    auto readKey = [this, &ok, &stopped, &curve](int id, HexValue& value, KeyKind kind) {
      if (stopped || !ok) return;
      const bool point = kind == KeyKind::Public;
      Bytes decoded;
      page_values::WipeOnExit wipe(decoded);
      switch (readKeyBox(id, kind, curve, PAGE_TEXT_MAX - (point ? 1 : 0), decoded)) {
        case KeyBox::Read:
          break;
        case KeyBox::Refused:
          ok = false;
          return;
        case KeyBox::Stopped:
          stopped = true;
          return;
      }
      const std::size_t offset = point ? 1 : 0;
      if (point) value.buffer[0] = 0x04;
      std::copy(decoded.begin(), decoded.end(),
                value.buffer.begin() + static_cast<std::ptrdiff_t>(offset));
      value.length = decoded.size() + offset;
    };
    HexValue ownId, peerId, ownPrivate, ownTempPrivate, ownPublic, ownTempPublic, peerPublic,
        peerTempPublic;
    read(kOwnId, ownId);
    read(kPeerId, peerId);
    readKey(ctl::kOutput, ownPublic, KeyKind::Public);
    readKey(kTempPublic, ownTempPublic, KeyKind::Public);
    readKey(kPeerPublic, peerPublic, KeyKind::Public);
    readKey(kPeerTempPublic, peerTempPublic, KeyKind::Public);
    readKey(ctl::kInput, ownPrivate, KeyKind::Private);
    readKey(kTempPrivate, ownTempPrivate, KeyKind::Private);
    // The operator stopped at a pass phrase: nothing more is said.
    if (stopped) return;

    // The private keys are taken at the curve's width: a longer one, and one
    // outside [1, n - 2] (empty and all-zero boxes among them), is refused, as
    // the command line refuses it.
    const auto usablePrivateKey = [&curve](const HexValue& value) {
      return value.length <= curve.width() && curve.private_key_in_range(value.buffer.data());
    };
    if (!usablePrivateKey(ownPrivate) || !usablePrivateKey(ownTempPrivate)) ok = false;

    // A fixed key length ignores the box; a chosen one is read from it.
    int keyLength = keyLengthRule.fixed;
    if (keyLengthRule.chosen()) {
      QByteArray text;
      if (!readBoxText(kKeyLength, text)) ok = false;
      keyLength = page_values::cIntFromText(text);
      // The key is shown in full as hex; 0, negative and longer lengths are
      // refused rather than shown as nothing or as stale text.
      if (!keyLengthRule.allows(keyLength) || keyLength > kMaxKeyLength) ok = false;
    }
    const bool initiator = dialog().curSel(kRole) == 0;

    // Z over each party's identity and static public key, with the digest
    // the agreement uses; the identity and the key go in with their decoded
    // lengths (the key's counting its 04).
    Bytes ownZ(curve.aux_digest_length(), 0);
    Bytes peerZ(curve.aux_digest_length(), 0);
    if (ok) {
      ok = curve.compute_z(ownZ.data(), ownPublic.buffer.data(), ownPublic.length,
                           ownId.buffer.data(), ownId.length, curve.aux_digest()) == RC_OK &&
           curve.compute_z(peerZ.data(), peerPublic.buffer.data(), peerPublic.length,
                           peerId.buffer.data(), peerId.length, curve.aux_digest()) == RC_OK;
    }
    if (ok) {
      // Scalars and points are taken at their full width from the
      // zero-filled buffers, whatever was typed.
      key.assign(static_cast<std::size_t>(keyLength), 0);
      ok = curve.key_exchange(ownTempPrivate.buffer.data(), ownTempPublic.buffer.data(), initiator,
                              ownPrivate.buffer.data(), peerPublic.buffer.data(),
                              peerTempPublic.buffer.data(), ownZ.data(), peerZ.data(), key.data(),
                              confirm02.data(), confirm03.data(), keyLength) == RC_OK;
    }
  }
  if (!ok) {
    // The three result boxes keep their former text.
    showMessage("密钥协商失败！");
    return;
  }
  dialog().setText(kSharedKey, hexText(key.data(), key.size()));
  dialog().setText(kConfirm02, hexText(confirm02.data(), confirm02.size()));
  dialog().setText(kConfirm03, hexText(confirm03.data(), confirm03.size()));
}
