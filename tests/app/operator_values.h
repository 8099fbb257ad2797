// Every page of the workbench filled as an operator would fill it, on one
// curve: the selectors set for the curve, key pairs made on the key page, a
// digest, a ciphertext, a signature, a request, a root and a user certificate,
// one party's side of a key exchange and an SM4-GCM ciphertext, each made by
// the page's own button, and the report on the root certificate.
// Used by the window tests and the screenshot tool.
#pragma once

#include <QString>

#include "CDunmor_PavrelDlg.h"
#include "PavrelDlgKeyEx.h"
#include "PavrelDlgSM2CERT.h"
#include "PavrelDlgSM2REQ.h"
#include "PavrelDlgSM2Write.h"
#include "PavrelDlgSM4.h"

namespace pavrel_test {

// Tab positions of the pages.
enum PageIndex : int {
  kCharPage = 0,
  kBase64Page,
  kHashPage,
  kEncryptPage,
  kSignPage,
  kKeyPage,
  kRequestPage,
  kCertificatePage,
  kExportPage,
  kPointPage,
  kKeyExchangePage,
  kSm4Page,
  kInspectPage,
};

struct OperatorKeyPair {
  QString d;
  QString xy;
};

class OperatorValues {
 public:
  explicit OperatorValues(CDunmor_PavrelDlg& dlg) : dlg_(dlg) {}

  ui::DialogModel& show(int index) {
    dlg_.dialog().choose(CDunmor_PavrelDlg::kTabControl, index);
    return dlg_.page(index).dialog();
  }

  OperatorKeyPair generate() {
    ui::DialogModel& key = show(kKeyPage);
    key.click(1);
    return OperatorKeyPair{key.text(1007), key.text(1010)};
  }

  // Fills every page on ECC512 (|ecc512|) or SM2; a shared key of
  // |keyLength| bytes on ECC512. Ends on the first page.
  void fillEveryPage(bool ecc512, int keyLength = 48) {
    dlg_.dialog().choose(CDunmor_PavrelDlg::kKeySelector, ecc512 ? 1 : 0);
    dlg_.dialog().choose(CDunmor_PavrelDlg::kHashSelector, ecc512 ? 1 : 0);
    const OperatorKeyPair root = generate();
    const OperatorKeyPair rootTemp = generate();
    const OperatorKeyPair peerTemp = generate();
    const OperatorKeyPair user = generate();  // left on the key page

    ui::DialogModel& chr = show(kCharPage);
    chr.click(1002);
    chr.click(1006);
    chr.setText(1007, QStringLiteral("国密 SM2/SM3 工作台 — abc"));
    chr.click(1);

    ui::DialogModel& b64 = show(kBase64Page);
    b64.click(1002);
    b64.click(1005);
    b64.setText(1007, QStringLiteral("Man is distinguished, not only by his reason, but by this "
                                     "singular passion from other animals."));
    b64.click(1);

    ui::DialogModel& hash = show(kHashPage);
    hash.setText(1009, QStringLiteral("414C494345313233405941484F4F2E434F4D"));
    hash.setText(1008, user.xy);
    hash.click(1002);
    hash.click(1006);
    hash.setText(1007, QStringLiteral("message digest"));
    hash.click(2);  // ZM
    const QString e = hash.text(1010);

    ui::DialogModel& ende = show(kEncryptPage);
    ende.setText(1008, user.xy);
    ende.click(1002);
    ende.click(1006);
    ende.setText(1007, QStringLiteral("encryption standard"));
    ende.click(1);

    ui::DialogModel& sign = show(kSignPage);
    sign.setText(1008, user.d);
    sign.click(1003);
    sign.click(1006);
    sign.setText(1007, e);
    sign.click(1);
    sign.setText(1008, user.xy);  // ready to verify

    ui::DialogModel& req = show(kRequestPage);
    req.setText(1007, user.d);
    req.setText(1010, user.xy);
    req.setText(PavrelDlgSM2REQ::kName, QStringLiteral("Alice"));
    req.setText(PavrelDlgSM2REQ::kEmail, QStringLiteral("alice@example.org"));
    req.click(2);  // a signed request
    const QString request = req.text(PavrelDlgSM2REQ::kRequest);

    ui::DialogModel& cert = show(kCertificatePage);
    cert.setText(1007, root.d);
    cert.setText(1010, root.xy);
    cert.setText(PavrelDlgSM2CERT::kDays, QStringLiteral("3650"));
    cert.setText(PavrelDlgSM2CERT::kSerial, QStringLiteral("01"));
    cert.setText(PavrelDlgSM2CERT::kRequest, request);
    cert.click(1);  // a root certificate over the request's subject
    cert.setText(PavrelDlgSM2CERT::kRootCertificate, cert.text(PavrelDlgSM2CERT::kCertificate));
    cert.click(2);  // a user certificate under it

    ui::DialogModel& write = show(kExportPage);
    write.setText(1007, user.d);
    write.setText(PavrelDlgSM2Write::kFileName, QStringLiteral("/tmp/alice-key.pem"));
    write.setCurSel(PavrelDlgSM2Write::kObjectType, 0);
    write.setCurSel(PavrelDlgSM2Write::kEncoding, 1);

    ui::DialogModel& point = show(kPointPage);
    point.click(1003);
    point.setText(1007, user.xy);

    ui::DialogModel& keyex = show(kKeyExchangePage);
    keyex.setText(1007, root.d);
    keyex.setText(1010, root.xy);
    keyex.setText(PavrelDlgKeyEx::kTempPrivate, rootTemp.d);
    keyex.setText(PavrelDlgKeyEx::kTempPublic, rootTemp.xy);
    keyex.setText(PavrelDlgKeyEx::kPeerPublic, user.xy);
    keyex.setText(PavrelDlgKeyEx::kPeerTempPublic, peerTemp.xy);
    keyex.setText(PavrelDlgKeyEx::kOwnId, QStringLiteral("414C494345"));
    keyex.setText(PavrelDlgKeyEx::kPeerId, QStringLiteral("424F42"));
    keyex.setText(PavrelDlgKeyEx::kKeyLength, QString::number(ecc512 ? keyLength : 16));
    keyex.click(2);

    ui::DialogModel& sm4 = show(kSm4Page);
    sm4.choose(PavrelDlgSM4::kMode, 5);  // GCM
    sm4.setText(1008, QStringLiteral("0123456789ABCDEFFEDCBA9876543210"));
    sm4.setText(1009, QStringLiteral("00001234567800000000ABCD"));
    sm4.setText(PavrelDlgSM4::kAad, QStringLiteral("FEEDFACEDEADBEEFFEEDFACEDEADBEEFABADDAD2"));
    sm4.click(1002);
    sm4.click(1006);
    sm4.setText(1007, QStringLiteral("国密 SM4 分组密码 — GCM"));
    sm4.click(1);

    ui::DialogModel& inspect = show(kInspectPage);
    inspect.click(1003);
    inspect.setText(1007, cert.text(PavrelDlgSM2CERT::kRootCertificate));
    inspect.click(1);

    show(kCharPage);
  }

 private:
  CDunmor_PavrelDlg& dlg_;
};

}  // namespace pavrel_test
