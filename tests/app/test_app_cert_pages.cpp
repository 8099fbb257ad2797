// The certificate request, certificate and file export pages, headless
// through their dialog models: requests and certificates made on the pages
// and read back with OpenSSL, every message and its trigger, and the files the
// export page writes (or leaves alone).
#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>
#include <cstring>
#include <functional>
#include <string>

#include "PavrelDlgSM2CERT.h"
#include "PavrelDlgSM2REQ.h"
#include "PavrelDlgSM2Write.h"
#include "curve_cases.h"
#include "page_fixture.h"

namespace {

using namespace pavrel_test;
using namespace page_test;

const QString kStale = QStringLiteral("previous text");

QString msg(const char* utf8) { return QString::fromUtf8(utf8); }

using Req = ossl::UniquePtr<X509_REQ>;
using Cert = ossl::UniquePtr<X509>;
using Pkey = ossl::UniquePtr<EVP_PKEY>;
using Bio = ossl::UniquePtr<BIO>;

Req parseReq(const Bytes& der) {
  const unsigned char* p = der.data();
  Req req(d2i_X509_REQ(nullptr, &p, static_cast<long>(der.size())));
  if (req && p != der.data() + der.size()) return nullptr;  // trailing bytes
  return req;
}

Cert parseCert(const Bytes& der) {
  const unsigned char* p = der.data();
  Cert cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
  if (cert && p != der.data() + der.size()) return nullptr;
  return cert;
}

std::string nameEntry(const X509_NAME* name, int nid, int* type = nullptr) {
  const int index = X509_NAME_get_index_by_NID(name, nid, -1);
  if (index < 0) return {};
  const ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index));
  if (type != nullptr) *type = ASN1_STRING_type(value);
  unsigned char* utf8 = nullptr;
  const int n = ASN1_STRING_to_UTF8(&utf8, value);
  std::string out(reinterpret_cast<char*>(utf8), static_cast<std::size_t>(n > 0 ? n : 0));
  OPENSSL_free(utf8);
  return out;
}

// The public key octets 04 || x || y carried in a request or certificate.
Bytes keyOctets(X509_PUBKEY* pub) {
  const unsigned char* octets = nullptr;
  int length = 0;
  if (X509_PUBKEY_get0_param(nullptr, &octets, &length, nullptr, pub) != 1) return {};
  return Bytes(octets, octets + length);
}

// OpenSSL's own SM2 check of a signed object, with the default identity.
ASN1_OCTET_STRING* defaultId() {
  ASN1_OCTET_STRING* id = ASN1_OCTET_STRING_new();
  ASN1_OCTET_STRING_set(id, reinterpret_cast<const unsigned char*>("1234567812345678"), 16);
  return id;
}

Bytes nMinusOne(const lumetra::Curve& curve) {
  const CurveDomain& domain = domainOf(curve);
  BIGNUM* n = nullptr;
  BN_hex2bn(&n, domain.n);
  BN_sub_word(n, 1);
  Bn owned(n);
  return bn_bytes(owned.get(), curve.width());
}

// Drives the request page and returns the request box's bytes.
struct RequestMaker {
  const lumetra::Curve& curve;
  Bytes make(const KeyPair& key, const char* name, bool sign) const {
    PageUnderTest<PavrelDlgSM2REQ> t;
    t.selections.keyAlgId = curve.key_alg_id();
    t.set(ctl::kInput, key.dHex());
    t.set(ctl::kOutput, key.xyHex());
    t.set(PavrelDlgSM2REQ::kName, name);
    t.press(sign ? ctl::kButton2 : ctl::kOk);
    EXPECT_TRUE(t.sink.messages.empty());
    return bytesOfHex(t.text(PavrelDlgSM2REQ::kRequest));
  }
};

// ===========================================================================
// Certificate request page

class RequestPage : public testing::TestWithParam<CurveParam> {
 protected:
  const lumetra::Curve& curve() const { return *GetParam(); }
  KeyPair key_ = generateKeyPair(*GetParam());
};

struct ReqPage : PageUnderTest<PavrelDlgSM2REQ> {
  explicit ReqPage(const lumetra::Curve& curve) { selections.keyAlgId = curve.key_alg_id(); }
};

TEST_P(RequestPage, UnsignedAndSignedRequests) {
  PageUnderTest<PavrelDlgSM2REQ> t;
  t.selections.keyAlgId = curve().key_alg_id();
  t.set(ctl::kInput, key_.dHex());
  t.set(ctl::kOutput, key_.xyHex());
  t.set(PavrelDlgSM2REQ::kName, "Alice");
  t.set(PavrelDlgSM2REQ::kEmail, "alice@example.com");

  t.press(ctl::kOk);
  ASSERT_TRUE(t.sink.messages.empty());
  const QString unsignedHex = t.text(PavrelDlgSM2REQ::kRequest);
  EXPECT_EQ(unsignedHex, unsignedHex.toUpper());
  // The signature algorithm SM2-with-SM3 and the empty signature.
  EXPECT_TRUE(unsignedHex.endsWith(QStringLiteral("300A06082A811CCF55018375030100")))
      << unsignedHex.right(40).toStdString();
  Req req = parseReq(bytesOfHex(unsignedHex));
  ASSERT_NE(req, nullptr);
  EXPECT_EQ(nameEntry(X509_REQ_get_subject_name(req.get()), NID_commonName), "Alice");
  EXPECT_EQ(nameEntry(X509_REQ_get_subject_name(req.get()), NID_pkcs9_emailAddress),
            "alice@example.com");
  EXPECT_EQ(keyOctets(X509_REQ_get_X509_PUBKEY(req.get())), key_.point());

  t.press(ctl::kButton2);
  ASSERT_TRUE(t.sink.messages.empty());
  const QString signedHex = t.text(PavrelDlgSM2REQ::kRequest);
  EXPECT_GT(signedHex.size(), unsignedHex.size());
  const Bytes signedDer = bytesOfHex(signedHex);
  Req signedReq = parseReq(signedDer);
  ASSERT_NE(signedReq, nullptr);
  {
    CurveScope scope;
    EXPECT_EQ(curve().verify_csr(signedDer.data(), static_cast<int>(signedDer.size())), RC_OK);
  }
  // The signature BIT STRING holds a SEQUENCE of two INTEGERs.
  const ASN1_BIT_STRING* sig = nullptr;
  X509_REQ_get0_signature(signedReq.get(), &sig, nullptr);
  ASSERT_NE(sig, nullptr);
  ASSERT_GT(ASN1_STRING_length(sig), 2);
  EXPECT_EQ(ASN1_STRING_get0_data(sig)[0], 0x30);
  if (isSm2(curve())) {
    // OpenSSL checks SM2 requests itself.
    X509_REQ_set0_distinguishing_id(signedReq.get(), defaultId());
    EXPECT_EQ(X509_REQ_verify(signedReq.get(), X509_REQ_get0_pubkey(signedReq.get())), 1);
  }

  // Fresh k: a second press gives another signed request.
  t.press(ctl::kButton2);
  EXPECT_NE(t.text(PavrelDlgSM2REQ::kRequest), signedHex);
}

TEST_P(RequestPage, SubjectTexts) {
  struct Row {
    const char* name;
    const char* email;
    std::string expectedName;
    int nameType;  // 0: no common name expected
  };
  const std::string chinese = "张三";
  const Row rows[] = {
      {"", "", "", 0},
      {"张三", "", chinese, V_ASN1_BMPSTRING},
      {"Bob", "", "Bob", V_ASN1_PRINTABLESTRING},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.expectedName);
    ReqPage t(curve());
    t.set(ctl::kInput, key_.dHex());
    t.set(ctl::kOutput, key_.xyHex());
    t.set(PavrelDlgSM2REQ::kName, row.name);
    t.set(PavrelDlgSM2REQ::kEmail, row.email);
    t.press(ctl::kOk);
    ASSERT_TRUE(t.sink.messages.empty());
    Req req = parseReq(bytesOfHex(t.text(PavrelDlgSM2REQ::kRequest)));
    ASSERT_NE(req, nullptr);
    const X509_NAME* subject = X509_REQ_get_subject_name(req.get());
    if (row.nameType == 0) {
      EXPECT_EQ(X509_NAME_entry_count(subject), 0) << "an empty subject";
      continue;
    }
    int type = 0;
    EXPECT_EQ(nameEntry(subject, NID_commonName, &type), row.expectedName);
    EXPECT_EQ(type, row.nameType);
  }
}

TEST_P(RequestPage, InputErrorsAndSigningFailure) {
  const KeyPair sm2 = generateKeyPair(lumetra::Curve::sm2());
  const std::size_t w = curve().width();
  struct Row {
    const char* name;
    QString d;
    QString xy;
    QString nameText;
    int button;
    const char* message;
  };
  const Row rows[] = {
      {"empty private key", {}, key_.xyHex(), {}, 1, "输入错误！"},
      {"short private key",
       key_.dHex().left(static_cast<qsizetype>(2 * w - 2)),
       key_.xyHex(),
       {},
       2,
       "输入错误！"},
      {"short public key",
       key_.dHex(),
       key_.xyHex().left(static_cast<qsizetype>(4 * w - 2)),
       {},
       1,
       "输入错误！"},
      {"public key with its 04", key_.dHex(), "04" + key_.xyHex(), {}, 1, "输入错误！"},
      {"keys of the other curve",
       isEcc512(curve()) ? sm2.dHex() : key_.dHex() + key_.dHex(),
       isEcc512(curve()) ? sm2.xyHex() : key_.xyHex() + key_.xyHex(),
       {},
       1,
       "输入错误！"},
      {"name of 128 bytes", key_.dHex(), key_.xyHex(), QString(128, QChar('n')), 1, "输入错误！"},
      {"Chinese name of 129 bytes", key_.dHex(), key_.xyHex(), QString(43, QChar(0x5F20)), 2,
       "输入错误！"},
      {"key box past the limit",
       key_.dHex() + QString(4096, QChar(' ')),
       key_.xyHex(),
       {},
       1,
       "输入错误！"},
      // (1 + d) has no inverse modulo n.
      {"private key n - 1", hexOf(nMinusOne(curve())), key_.xyHex(), {}, 2, "签名出错！"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ReqPage t(curve());
    t.set(ctl::kInput, row.d);
    t.set(ctl::kOutput, row.xy);
    t.set(PavrelDlgSM2REQ::kName, row.nameText);
    t.set(PavrelDlgSM2REQ::kRequest, kStale);
    t.press(row.button);
    ASSERT_EQ(t.sink.messages.size(), 1u);
    EXPECT_EQ(t.sink.messages[0], msg(row.message));
    EXPECT_EQ(t.text(PavrelDlgSM2REQ::kRequest), kStale) << "the request box keeps its text";
  }
}

TEST_P(RequestPage, LooseHexAndLimitTexts) {
  // An odd last digit is dropped: 2w + 1 digits still give a w-byte key. A
  // name of 64 characters and an e-mail address of 127 bytes are the
  // longest the request carries, and it carries them whole.
  ReqPage t(curve());
  t.set(ctl::kInput, key_.dHex() + "7");
  t.set(ctl::kOutput, key_.xyHex());
  t.set(PavrelDlgSM2REQ::kName, QString(64, QChar('n')));
  t.set(PavrelDlgSM2REQ::kEmail, QString(127, QChar('e')));
  t.press(ctl::kButton2);
  EXPECT_TRUE(t.sink.messages.empty());
  const Bytes der = bytesOfHex(t.text(PavrelDlgSM2REQ::kRequest));
  Req req = parseReq(der);
  ASSERT_NE(req, nullptr);
  const X509_NAME* subject = X509_REQ_get_subject_name(req.get());
  EXPECT_EQ(nameEntry(subject, NID_commonName), std::string(64, 'n'));
  EXPECT_EQ(nameEntry(subject, NID_pkcs9_emailAddress), std::string(127, 'e'));
  CurveScope scope;
  EXPECT_EQ(curve().verify_csr(der.data(), static_cast<int>(der.size())), RC_OK);
}

// What the request cannot carry is refused, on either button, rather than
// left out: a common name over 64 characters (up to the 127 bytes the page
// takes), an e-mail address that is not ASCII; and a signed request needs
// the private key of the public key. The texts just inside the limits, and
// an unsigned request (which the private key does not sign), still work.
TEST_P(RequestPage, RefusesWhatTheRequestCannotCarry) {
  const KeyPair other = generateKeyPair(curve());
  struct Row {
    const char* name;
    QString nameText;
    QString email;
    bool otherPrivateKey;
    const char* message;  // nullptr: a request carrying both texts
  };
  const Row rows[] = {
      {"name of 65 characters", QString(65, QChar('n')), {}, false, "输入错误！"},
      {"name of 127 characters", QString(127, QChar('n')), {}, false, "输入错误！"},
      {"name of 65 characters in 75 bytes",
       QString(60, QChar('n')) + QString(5, QChar(0x5F20)),
       {},
       false,
       "输入错误！"},
      {"e-mail with a non-ASCII letter", {}, QStringLiteral("jü@example.org"), false, "输入错误！"},
      {"e-mail with a Chinese name", {}, QStringLiteral("张三@example.org"), false, "输入错误！"},
      {"private key of another pair", QStringLiteral("Alice"), QStringLiteral("a@example.org"),
       true, "输入错误！"},
      {"name of 64 characters", QString(64, QChar('n')), QStringLiteral("a@example.org"), false,
       nullptr},
      {"Chinese name of 42 characters (126 bytes)", QString(42, QChar(0x5F20)),
       QStringLiteral("a@example.org"), false, nullptr},
  };
  for (const Row& row : rows) {
    for (const int button : {ctl::kOk, ctl::kButton2}) {
      SCOPED_TRACE(std::string(row.name) + (button == ctl::kOk ? ", unsigned" : ", signed"));
      ReqPage t(curve());
      t.set(ctl::kInput, row.otherPrivateKey ? other.dHex() : key_.dHex());
      t.set(ctl::kOutput, key_.xyHex());
      t.set(PavrelDlgSM2REQ::kName, row.nameText);
      t.set(PavrelDlgSM2REQ::kEmail, row.email);
      t.set(PavrelDlgSM2REQ::kRequest, kStale);
      t.press(button);
      // The private key signs only on the second button.
      const char* expected = row.otherPrivateKey && button == ctl::kOk ? nullptr : row.message;
      if (expected != nullptr) {
        EXPECT_EQ(t.sink.messages, std::vector<QString>{msg(expected)});
        EXPECT_EQ(t.text(PavrelDlgSM2REQ::kRequest), kStale) << "the request box keeps its text";
        continue;
      }
      ASSERT_TRUE(t.sink.messages.empty()) << t.sink.messages.front().toStdString();
      const Bytes der = bytesOfHex(t.text(PavrelDlgSM2REQ::kRequest));
      Req req = parseReq(der);
      ASSERT_NE(req, nullptr);
      const X509_NAME* subject = X509_REQ_get_subject_name(req.get());
      EXPECT_EQ(QString::fromStdString(nameEntry(subject, NID_commonName)), row.nameText);
      EXPECT_EQ(QString::fromStdString(nameEntry(subject, NID_pkcs9_emailAddress)), row.email);
      EXPECT_EQ(keyOctets(X509_REQ_get_X509_PUBKEY(req.get())), key_.point());
      if (button == ctl::kButton2) {
        CurveScope scope;
        EXPECT_EQ(curve().verify_csr(der.data(), static_cast<int>(der.size())), RC_OK);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Curves, RequestPage, testing::ValuesIn(lumetra::Curve::all()), curveName);

// ===========================================================================
// Certificate page

// The certificate page with the root key pair, 365 days and serial 01 filled in.
struct CertPage : PageUnderTest<PavrelDlgSM2CERT> {
  CertPage(const lumetra::Curve& curve, const KeyPair& root) {
    selections.keyAlgId = curve.key_alg_id();
    set(ctl::kInput, root.dHex());
    set(ctl::kOutput, root.xyHex());
    set(PavrelDlgSM2CERT::kDays, "365");
    set(PavrelDlgSM2CERT::kSerial, "01");
  }
};

class CertificatePage : public testing::TestWithParam<CurveParam> {
 protected:
  const lumetra::Curve& curve() const { return *GetParam(); }
  KeyPair root_ = generateKeyPair(*GetParam());
  KeyPair user_ = generateKeyPair(*GetParam());
  Bytes rootRequest_ = RequestMaker{*GetParam()}.make(root_, "Root CA", true);
  Bytes userRequest_ = RequestMaker{*GetParam()}.make(user_, "User", true);

  Bytes issueRoot() const {
    CertPage t(curve(), root_);
    t.set(PavrelDlgSM2CERT::kRequest, hexOf(rootRequest_));
    t.press(ctl::kOk);
    EXPECT_TRUE(t.sink.messages.empty());
    return bytesOfHex(t.text(PavrelDlgSM2CERT::kCertificate));
  }
  int libraryVerify(const Bytes& cert, const KeyPair& issuer) const {
    CurveScope scope;
    return curve().verify_cert(cert.data(), static_cast<int>(cert.size()), issuer.xy.data(),
                               issuer.xy.data() + curve().width());
  }
};

long validityDays(X509* cert) {
  int days = 0;
  int seconds = 0;
  EXPECT_EQ(ASN1_TIME_diff(&days, &seconds, X509_get0_notBefore(cert), X509_get0_notAfter(cert)),
            1);
  EXPECT_EQ(seconds, 0);
  return days;
}

TEST_P(CertificatePage, RootCertificateThenVerify) {
  CertPage t(curve(), root_);
  ASSERT_EQ(t.dlg().itemCount(PavrelDlgSM2CERT::kCertType), 2);
  EXPECT_EQ(t.dlg().itemText(PavrelDlgSM2CERT::kCertType, 0), QStringLiteral("签名"));
  EXPECT_EQ(t.dlg().itemText(PavrelDlgSM2CERT::kCertType, 1), QStringLiteral("加密"));
  EXPECT_EQ(t.dlg().curSel(PavrelDlgSM2CERT::kCertType), 0);

  t.set(PavrelDlgSM2CERT::kRequest, hexOf(rootRequest_));
  t.press(ctl::kOk);
  ASSERT_TRUE(t.sink.messages.empty());
  const QString certHex = t.text(PavrelDlgSM2CERT::kCertificate);
  const Bytes der = bytesOfHex(certHex);
  Cert cert = parseCert(der);
  ASSERT_NE(cert, nullptr);
  EXPECT_EQ(ASN1_INTEGER_get(X509_get0_serialNumber(cert.get())), 1);
  EXPECT_EQ(validityDays(cert.get()), 365);
  EXPECT_EQ(X509_NAME_cmp(X509_get_subject_name(cert.get()), X509_get_issuer_name(cert.get())), 0);
  EXPECT_EQ(nameEntry(X509_get_subject_name(cert.get()), NID_commonName), "Root CA");
  EXPECT_EQ(keyOctets(X509_get_X509_PUBKEY(cert.get())), root_.point());
  EXPECT_EQ(libraryVerify(der, root_), 0);
  if (isSm2(curve())) {
    X509_set0_distinguishing_id(cert.get(), defaultId());
    EXPECT_EQ(X509_verify(cert.get(), X509_get0_pubkey(cert.get())), 1) << "OpenSSL agrees";
  }

  // 验证证书 checks the certificate box against the root public key box.
  t.press(ctl::kButton3);
  ASSERT_EQ(t.sink.messages.size(), 1u);
  EXPECT_EQ(t.sink.messages[0], msg("验证成功！"));

  // One hex digit of the serial number changed: 02 01 01 becomes 02 01 03.
  QString tampered = certHex;
  const qsizetype at = tampered.indexOf(QStringLiteral("020101"));
  ASSERT_GE(at, 0);
  tampered[at + 5] = QChar('3');
  t.set(PavrelDlgSM2CERT::kCertificate, tampered);
  t.press(ctl::kButton3);
  ASSERT_EQ(t.sink.messages.size(), 2u);
  EXPECT_EQ(t.sink.messages[1], msg("验证失败！"));

  // Another public key.
  t.set(PavrelDlgSM2CERT::kCertificate, certHex);
  t.set(ctl::kOutput, user_.xyHex());
  t.press(ctl::kButton3);
  ASSERT_EQ(t.sink.messages.size(), 3u);
  EXPECT_EQ(t.sink.messages[2], msg("验证失败！"));
}

TEST_P(CertificatePage, UserCertificatesByType) {
  const Bytes root = issueRoot();
  ASSERT_FALSE(root.empty());
  struct Row {
    int type;
    unsigned usage;
  };
  const Row rows[] = {{0, KU_DIGITAL_SIGNATURE | KU_NON_REPUDIATION},
                      {1, KU_KEY_ENCIPHERMENT | KU_DATA_ENCIPHERMENT}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.type);
    CertPage t(curve(), root_);
    t.set(PavrelDlgSM2CERT::kSerial, "0A");
    t.set(PavrelDlgSM2CERT::kRootCertificate, hexOf(root));
    t.set(PavrelDlgSM2CERT::kRequest, hexOf(userRequest_));
    t.dlg().choose(PavrelDlgSM2CERT::kCertType, row.type);
    t.press(ctl::kButton2);
    ASSERT_TRUE(t.sink.messages.empty());
    const Bytes der = bytesOfHex(t.text(PavrelDlgSM2CERT::kCertificate));
    Cert cert = parseCert(der);
    ASSERT_NE(cert, nullptr);
    EXPECT_EQ(X509_get_key_usage(cert.get()), row.usage);
    EXPECT_EQ(ASN1_INTEGER_get(X509_get0_serialNumber(cert.get())), 10);
    EXPECT_EQ(nameEntry(X509_get_subject_name(cert.get()), NID_commonName), "User");
    EXPECT_EQ(nameEntry(X509_get_issuer_name(cert.get()), NID_commonName), "Root CA");
    EXPECT_EQ(keyOctets(X509_get_X509_PUBKEY(cert.get())), user_.point());
    EXPECT_EQ(libraryVerify(der, root_), 0);
    EXPECT_NE(libraryVerify(der, user_), 0);
    // 验证证书 with the root public key.
    t.press(ctl::kButton3);
    ASSERT_EQ(t.sink.messages.size(), 1u);
    EXPECT_EQ(t.sink.messages[0], msg("验证成功！"));
    if (isSm2(curve())) {
      Cert rootCert = parseCert(root);
      X509_set0_distinguishing_id(cert.get(), defaultId());
      EXPECT_EQ(X509_verify(cert.get(), X509_get0_pubkey(rootCert.get())), 1);
    }
  }
}

TEST_P(CertificatePage, SerialAndDaysTexts) {
  struct Row {
    const char* serial;
    const char* days;
    const char* serialDer;  // the DER INTEGER
    long validity;
  };
  const Row rows[] = {
      {"01", "365", "020101", 365},   {"0080", "", "02020080", 0},
      {"", "abc", "020100", 0},       {"7", " +30days", "020100", 30},
      {"00FF", "-1", "020200FF", -1}, {"1234", "\t36500", "02021234", 36500},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.serial) + " / " + row.days);
    CertPage t(curve(), root_);
    t.set(PavrelDlgSM2CERT::kSerial, row.serial);
    t.set(PavrelDlgSM2CERT::kDays, row.days);
    t.set(PavrelDlgSM2CERT::kRequest, hexOf(rootRequest_));
    t.press(ctl::kOk);
    ASSERT_TRUE(t.sink.messages.empty());
    Cert cert = parseCert(bytesOfHex(t.text(PavrelDlgSM2CERT::kCertificate)));
    ASSERT_NE(cert, nullptr);
    unsigned char* der = nullptr;
    const int n = i2d_ASN1_INTEGER(X509_get0_serialNumber(cert.get()), &der);
    EXPECT_EQ(hexOf(Bytes(der, der + n)).toStdString(), row.serialDer);
    OPENSSL_free(der);
    EXPECT_EQ(validityDays(cert.get()), row.validity);
  }
}

TEST_P(CertificatePage, FailureMessagesKeepTheCertificateBox) {
  const Bytes root = issueRoot();
  const KeyPair sm2 = generateKeyPair(lumetra::Curve::sm2());
  const Bytes unsignedUserRequest = RequestMaker{curve()}.make(user_, "User", false);
  const std::size_t w = curve().width();
  struct Row {
    const char* name;
    int button;
    std::function<void(CertPage&)> setUp;
    const char* message;
  };
  const Row rows[] = {
      {"short root private key", 1,
       [&](auto& t) { t.set(ctl::kInput, root_.dHex().left(static_cast<qsizetype>(2 * w - 2))); },
       "输入错误！"},
      {"empty root private key", 2, [&](auto& t) { t.set(ctl::kInput, ""); }, "输入错误！"},
      {"root public key with its 04", 1,
       [&](auto& t) { t.set(ctl::kOutput, "04" + root_.xyHex()); }, "输入错误！"},
      {"keys of the other curve", 1,
       [&](auto& t) {
         if (isEcc512(curve())) {
           t.set(ctl::kInput, sm2.dHex());
           t.set(ctl::kOutput, sm2.xyHex());
         } else {
           t.set(ctl::kInput, root_.dHex() + root_.dHex());
         }
       },
       "输入错误！"},
      {"request box past the limit", 1,
       [&](auto& t) {
         t.set(PavrelDlgSM2CERT::kRequest, hexOf(rootRequest_) + QString(4096, QChar(' ')));
       },
       "输入错误！"},
      {"days box past the limit", 1,
       [&](auto& t) { t.set(PavrelDlgSM2CERT::kDays, QString(4096, QChar('1'))); }, "输入错误！"},
      {"empty request", 1, [&](auto& t) { t.set(PavrelDlgSM2CERT::kRequest, ""); }, "生成出错！"},
      {"unsigned request for a user certificate", 2,
       [&](auto& t) { t.set(PavrelDlgSM2CERT::kRequest, hexOf(unsignedUserRequest)); },
       "生成出错！"},
      {"no root certificate", 2, [&](auto& t) { t.set(PavrelDlgSM2CERT::kRootCertificate, ""); },
       "生成出错！"},
      {"root private key n - 1", 1, [&](auto& t) { t.set(ctl::kInput, hexOf(nMinusOne(curve()))); },
       "签名出错！"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CertPage t(curve(), root_);
    t.set(PavrelDlgSM2CERT::kRequest, hexOf(row.button == 1 ? rootRequest_ : userRequest_));
    t.set(PavrelDlgSM2CERT::kRootCertificate, hexOf(root));
    t.set(PavrelDlgSM2CERT::kCertificate, kStale);
    row.setUp(t);
    t.press(row.button);
    ASSERT_EQ(t.sink.messages.size(), 1u);
    EXPECT_EQ(t.sink.messages[0], msg(row.message));
    EXPECT_EQ(t.text(PavrelDlgSM2CERT::kCertificate), kStale);
  }
}

TEST_P(CertificatePage, UnsignedRequestStillMakesARoot) {
  const Bytes unsignedRequest = RequestMaker{curve()}.make(root_, "Root CA", false);
  CertPage t(curve(), root_);
  t.set(PavrelDlgSM2CERT::kRequest, hexOf(unsignedRequest));
  t.press(ctl::kOk);
  ASSERT_TRUE(t.sink.messages.empty());
  const Bytes der = bytesOfHex(t.text(PavrelDlgSM2CERT::kCertificate));
  ASSERT_NE(parseCert(der), nullptr);
  EXPECT_EQ(libraryVerify(der, root_), 0);
}

TEST(CertificatePageCurves, VerifyFollowsTheKeySelector) {
  // An SM2 certificate checked with ECC512 selected fails, as does an empty
  // or cut certificate box.
  const KeyPair root = generateKeyPair(lumetra::Curve::sm2());
  PageUnderTest<PavrelDlgSM2CERT> t;
  t.set(ctl::kInput, root.dHex());
  t.set(ctl::kOutput, root.xyHex());
  t.set(PavrelDlgSM2CERT::kRequest,
        hexOf(RequestMaker{lumetra::Curve::sm2()}.make(root, "R", true)));
  t.press(ctl::kOk);
  ASSERT_TRUE(t.sink.messages.empty());
  const QString cert = t.text(PavrelDlgSM2CERT::kCertificate);
  struct Row {
    int keyAlgId;
    QString box;
    const char* message;
  };
  const Row rows[] = {
      {1, cert, "验证成功！"},
      {2, cert, "验证失败！"},
      {1, QString(), "验证失败！"},
      {1, cert + QString(4096, QChar(' ')), "验证失败！"},
  };
  for (const Row& row : rows) {
    t.sink.messages.clear();
    t.selections.keyAlgId = row.keyAlgId;
    t.set(PavrelDlgSM2CERT::kCertificate, row.box);
    t.press(ctl::kButton3);
    ASSERT_EQ(t.sink.messages.size(), 1u);
    EXPECT_EQ(t.sink.messages[0], msg(row.message)) << row.keyAlgId;
    EXPECT_EQ(t.text(PavrelDlgSM2CERT::kCertificate), row.box);
  }
}

INSTANTIATE_TEST_SUITE_P(Curves, CertificatePage, testing::ValuesIn(lumetra::Curve::all()),
                         curveName);

// ===========================================================================
// File export page

enum Type { kPrivate = 0, kPublic = 1, kCertificate = 2 };
enum Encoding { kDer = 0, kPem = 1 };

struct ExportFixture : testing::Test {
  KeyPair key = generateKeyPair(lumetra::Curve::sm2());
  Bytes cert;
  QTemporaryDir dir;
  void SetUp() override {
    PageUnderTest<PavrelDlgSM2CERT> t;
    t.set(ctl::kInput, key.dHex());
    t.set(ctl::kOutput, key.xyHex());
    t.set(PavrelDlgSM2CERT::kDays, "30");
    t.set(PavrelDlgSM2CERT::kRequest,
          hexOf(RequestMaker{lumetra::Curve::sm2()}.make(key, "Export", true)));
    t.press(ctl::kOk);
    ASSERT_TRUE(t.sink.messages.empty());
    cert = bytesOfHex(t.text(PavrelDlgSM2CERT::kCertificate));
    ASSERT_FALSE(cert.empty());
  }
  // Runs one export; returns the message shown.
  QString run(const QString& dataHex, int type, int encoding, const QString& file,
              const QString& password = {}, int keyAlgId = 1) {
    PageUnderTest<PavrelDlgSM2Write> t;
    t.selections.keyAlgId = keyAlgId;
    t.set(ctl::kInput, dataHex);
    t.set(PavrelDlgSM2Write::kFileName, file);
    t.set(PavrelDlgSM2Write::kPassword, password);
    if (type != 0) t.dlg().choose(PavrelDlgSM2Write::kObjectType, type);
    if (encoding != 0) t.dlg().choose(PavrelDlgSM2Write::kEncoding, encoding);
    t.press(ctl::kButton2);
    EXPECT_EQ(t.sink.messages.size(), 1u);
    return t.sink.messages.empty() ? QString() : t.sink.messages.back();
  }
};

Bio fileBio(const QString& path) { return Bio(BIO_new_file(path.toLocal8Bit().constData(), "rb")); }

Bytes privateScalar(EVP_PKEY* pkey, std::size_t width) {
  BIGNUM* d = nullptr;
  if (EVP_PKEY_get_bn_param(pkey, OSSL_PKEY_PARAM_PRIV_KEY, &d) != 1) return {};
  Bn owned(d);
  return bn_bytes(d, width);
}

Bytes publicOctets(EVP_PKEY* pkey) {
  Bytes out(200);
  std::size_t n = 0;
  if (EVP_PKEY_get_octet_string_param(pkey, OSSL_PKEY_PARAM_PUB_KEY, out.data(), out.size(), &n) !=
      1) {
    return {};
  }
  out.resize(n);
  return out;
}

int passwordCallback(char* buf, int size, int, void* user) {
  const char* password = static_cast<const char*>(user);
  const int n = static_cast<int>(std::strlen(password));
  if (n > size) return 0;
  std::memcpy(buf, password, static_cast<std::size_t>(n));
  return n;
}

TEST_F(ExportFixture, Lists) {
  PageUnderTest<PavrelDlgSM2Write> t;
  ui::DialogModel& d = t.dlg();
  ASSERT_EQ(d.itemCount(PavrelDlgSM2Write::kObjectType), 3);
  EXPECT_EQ(d.itemText(PavrelDlgSM2Write::kObjectType, 0), QStringLiteral("私钥"));
  EXPECT_EQ(d.itemText(PavrelDlgSM2Write::kObjectType, 1), QStringLiteral("公钥"));
  EXPECT_EQ(d.itemText(PavrelDlgSM2Write::kObjectType, 2), QStringLiteral("证书"));
  ASSERT_EQ(d.itemCount(PavrelDlgSM2Write::kEncoding), 2);
  EXPECT_EQ(d.itemText(PavrelDlgSM2Write::kEncoding, 0), QStringLiteral("DER"));
  EXPECT_EQ(d.itemText(PavrelDlgSM2Write::kEncoding, 1), QStringLiteral("PEM"));
  EXPECT_EQ(d.curSel(PavrelDlgSM2Write::kObjectType), 0);
  EXPECT_EQ(d.curSel(PavrelDlgSM2Write::kEncoding), 0);
  // That the password is masked on screen is a widget test (test_app_widgets).
}

TEST_F(ExportFixture, FilesReadBackByOpenSsl) {
  const Bytes point = key.point();
  // Private key, DER.
  const QString f1 = dir.filePath("key.der");
  ASSERT_EQ(run(key.dHex(), kPrivate, kDer, f1), msg("执行成功！"));
  {
    const Bytes der = readAll(f1);
    const unsigned char* p = der.data();
    Pkey pkey(d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(der.size())));
    ASSERT_NE(pkey, nullptr);
    EXPECT_EQ(privateScalar(pkey.get(), 32), key.d);
    EXPECT_EQ(publicOctets(pkey.get()), point);
  }
  // Private key, PEM, plain and with a pass phrase.
  const QString f2 = dir.filePath("key.pem");
  ASSERT_EQ(run(key.dHex(), kPrivate, kPem, f2), msg("执行成功！"));
  {
    Bio bio = fileBio(f2);
    Pkey pkey(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    ASSERT_NE(pkey, nullptr);
    EXPECT_EQ(privateScalar(pkey.get(), 32), key.d);
    const Bytes text = readAll(f2);
    EXPECT_EQ(std::string(text.begin(), text.begin() + 30), "-----BEGIN EC PRIVATE KEY-----");
  }
  const QString f3 = dir.filePath("key-enc.pem");
  ASSERT_EQ(run(key.dHex(), kPrivate, kPem, f3, QStringLiteral("s3cret")), msg("执行成功！"));
  {
    const Bytes text = readAll(f3);
    EXPECT_NE(std::string(text.begin(), text.end()).find("DEK-Info: DES-EDE3-CBC"),
              std::string::npos);
    Bio bio = fileBio(f3);
    Pkey pkey(PEM_read_bio_PrivateKey(bio.get(), nullptr, &passwordCallback,
                                      const_cast<char*>("s3cret")));
    ASSERT_NE(pkey, nullptr);
    EXPECT_EQ(privateScalar(pkey.get(), 32), key.d);
    Bio again = fileBio(f3);
    Pkey wrong(PEM_read_bio_PrivateKey(again.get(), nullptr, &passwordCallback,
                                       const_cast<char*>("other")));
    EXPECT_EQ(wrong, nullptr);
  }
  // Public key, DER and PEM; a password makes no difference.
  const QString f4 = dir.filePath("pub.der");
  ASSERT_EQ(run(key.xyHex(), kPublic, kDer, f4, QStringLiteral("ignored")), msg("执行成功！"));
  {
    const Bytes der = readAll(f4);
    const unsigned char* p = der.data();
    Pkey pkey(d2i_PUBKEY(nullptr, &p, static_cast<long>(der.size())));
    ASSERT_NE(pkey, nullptr);
    EXPECT_EQ(publicOctets(pkey.get()), point);
  }
  const QString f5 = dir.filePath("pub.pem");
  const QString f5b = dir.filePath("pub-pw.pem");
  ASSERT_EQ(run(key.xyHex(), kPublic, kPem, f5), msg("执行成功！"));
  ASSERT_EQ(run(key.xyHex(), kPublic, kPem, f5b, QStringLiteral("pw")), msg("执行成功！"));
  EXPECT_EQ(readAll(f5), readAll(f5b));
  {
    Bio bio = fileBio(f5);
    Pkey pkey(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
    ASSERT_NE(pkey, nullptr);
    EXPECT_EQ(publicOctets(pkey.get()), point);
  }
  // Certificate, DER and PEM.
  const QString f6 = dir.filePath("cert.der");
  ASSERT_EQ(run(hexOf(cert), kCertificate, kDer, f6), msg("执行成功！"));
  EXPECT_EQ(readAll(f6), cert);
  const QString f7 = dir.filePath("cert.pem");
  ASSERT_EQ(run(hexOf(cert), kCertificate, kPem, f7, QStringLiteral("pw")), msg("执行成功！"));
  {
    const Bytes text = readAll(f7);
    EXPECT_EQ(std::string(text.begin(), text.begin() + 27), "-----BEGIN CERTIFICATE-----");
    Bio bio = fileBio(f7);
    Cert x(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    ASSERT_NE(x, nullptr);
    unsigned char* der = nullptr;
    const int n = i2d_X509(x.get(), &der);
    EXPECT_EQ(Bytes(der, der + n), cert);
    OPENSSL_free(der);
  }
  // Private key files are readable by their owner only.
  for (const QString& f : {f1, f2, f3}) {
    struct stat st {};
    ASSERT_EQ(::stat(f.toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u) << f.toStdString();
  }
}

TEST_F(ExportFixture, FailuresLeaveFilesAlone) {
  const KeyPair ecc = generateKeyPair(lumetra::Curve::ecc512());
  const QString existing = dir.filePath("existing");
  const Bytes before{'k', 'e', 'e', 'p'};
  QDir(dir.path()).mkdir("sub");
  struct Row {
    const char* name;
    QString data;
    int type;
    int encoding;
    QString file;
    int keyAlgId;
  };
  const Row rows[] = {
      {"empty file name", key.dHex(), kPrivate, kDer, QString(), 1},
      {"ecc512 private key", ecc.dHex(), kPrivate, kDer, existing, 1},
      {"ecc512 private key, ecc512 selected", ecc.dHex(), kPrivate, kPem, existing, 2},
      {"ecc512 public key", ecc.xyHex(), kPublic, kDer, existing, 2},
      {"public key as private", key.xyHex(), kPrivate, kDer, existing, 1},
      {"empty data", QString(), kPublic, kPem, existing, 1},
      {"certificate that is no certificate", key.xyHex(), kCertificate, kDer, existing, 1},
      {"certificate cut short", hexOf(Bytes(cert.begin(), cert.end() - 1)), kCertificate, kPem,
       existing, 1},
      {"data box past the limit", key.dHex() + QString(4096, QChar(' ')), kPrivate, kDer, existing,
       1},
      {"file name past the limit", key.dHex(), kPrivate, kDer,
       dir.filePath(QString(4096, QChar('n'))), 1},
      {"folder that does not exist", key.dHex(), kPrivate, kDer, dir.filePath("none/key.der"), 1},
      {"a folder as the file", key.dHex(), kPrivate, kDer, dir.filePath("sub"), 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    writeAll(existing, before);
    EXPECT_EQ(run(row.data, row.type, row.encoding, row.file, {}, row.keyAlgId), msg("执行出错！"));
    EXPECT_EQ(readAll(existing), before) << "the existing file is untouched";
  }
  // Nothing but the file written before each case and the folder.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), 2);
}

}  // namespace
