#include "PavrelDlgSM2SignVerify.h"

#include "ActionScope.h"
#include "Lumetra/signed_object.h"
#include "PageValues.h"

namespace {

const ui::DialogTemplate kTemplate =
    keyInputOutputTemplate(133, "签名", "验证", ui::FileRole::ReadWrite);

}  // namespace

PavrelDlgSM2SignVerify::PavrelDlgSM2SignVerify(PageContext& context)
    : PavrelPage(kTemplate, context) {
  wireDataModes();
  dialog().onCommand(ctl::kOk, [this] { OnSign(); });
  dialog().onCommand(ctl::kButton2, [this] { OnVerify(); });
}

void PavrelDlgSM2SignVerify::OnSign() {
  const lumetra::Curve& curve = this->curve();
  ActionScope scope;
  Bytes d;
  Bytes e;
  page_values::WipeOnExit wipeKey(d);
  const KeyBox keyBox = readKeyBox(ctl::kKey, KeyKind::Private, curve, PAGE_TEXT_MAX, d);
  if (keyBox == KeyBox::Stopped) return;
  // A box or file that would have been cut is refused, never half used.
  if (keyBox == KeyBox::Refused || !readInput(e) || !outputBoxUsable()) {
    showMessage("签名失败！");
    return;
  }
  // A private key of another length is refused.
  if (d.size() != curve.private_key_length()) {
    showMessage("签名失败！");
    return;
  }

  Bytes signature(curve.signature_length(), 0);
  if (curve.sign(e.data(), e.size(), d.data(), signature.data()) != RC_OK) {
    showMessage("签名失败！");
    return;
  }
  if (!writeOutput(signature)) showMessage("签名失败！");
}

bool PavrelDlgSM2SignVerify::readSignature(Bytes& signature) const {
  signature.clear();
  QByteArray text;
  if (!readBoxText(ctl::kOutput, text)) return false;
  switch (outputMode()) {
    case DATA_MODE_FILE:
      return readFile(text, signature);
    case DATA_MODE_HEX:
      return readHexBox(ctl::kOutput, PAGE_TEXT_MAX, signature);
    case DATA_MODE_STRING:
    case DATA_MODE_NONE:
      signature.assign(text.begin(), text.end());
      return true;
  }
  return false;
}

void PavrelDlgSM2SignVerify::OnVerify() {
  const lumetra::Curve& curve = this->curve();
  ResultCode rc = RC_FAILED;
  {
    ActionScope scope;
    Bytes xy;
    Bytes e;
    Bytes signature;
    // Unreadable or cut inputs and a public key of another length all count
    // as a signature that does not verify; nothing is called then.
    if (readKeyBox(ctl::kKey, KeyKind::Public, curve, PAGE_TEXT_MAX, xy) == KeyBox::Read &&
        readInput(e) && readSignature(signature) && xy.size() == curve.public_key_length()) {
      // A DER signature value (a SEQUENCE of r and s, in its one encoding) is
      // verified as the r || s it holds; anything else as r || s itself.
      Bytes rs;
      if (lumetra::signed_object::signature_to_rs(curve, signature.data(), signature.size(), &rs) ==
          lumetra::signed_object::SignatureDecoding::Ok) {
        signature.swap(rs);
      }
      rc = curve.verify(e.data(), e.size(), signature.data(), signature.size(), xy.data(),
                        xy.data() + curve.width());
    }
  }
  // Verification writes nothing; it only answers.
  showMessage(rc == RC_OK ? "验证正确！" : "验证不正确！");
}
