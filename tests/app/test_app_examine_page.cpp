// The inspect page, headless through its dialog model: what it reports on a
// certificate signed with the empty identity and on one signed with the
// standard identity, on a request, an encrypted PKCS #8 key file and a public
// key read in each data mode, and its failure message for input it cannot
// use.
#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "Lumetra/keyfile.h"
#include "PavrelDlgExamine.h"
#include "PavrelDlgSM2CERT.h"
#include "PavrelDlgSM2REQ.h"
#include "curve_cases.h"
#include "page_fixture.h"
#include "support/ossl_handles.h"

namespace {

using namespace pavrel_test;
using namespace page_test;

const QString kFailure = QStringLiteral("无法识别输入内容！");
const QString kStale = QStringLiteral("the report before");
const char kEmptyIdentityOnly[] =
    "signature: verifies only with the empty identity, not with 1234567812345678";
const char kStandardIdentity[] = "signature: verifies with the identity 1234567812345678";

// Fails the test whenever the page asks for a pass phrase.
class RefusingPrompt final : public ui::PassPhrasePrompt {
 public:
  bool askPassPhrase(const QString&, std::string*) override {
    ++asked;
    return false;
  }
  int asked = 0;
};

struct Inspect : PageUnderTest<PavrelDlgExamine> {
  RefusingPrompt prompt;
  Inspect() { context.services.passPhrases = &prompt; }
  // Chooses |radio| (0: no mode), puts |input| in the box and presses 查看.
  QString run(int radio, const QString& input) {
    if (radio != 0) press(radio);
    set(ctl::kInput, input);
    press(ctl::kOk);
    return text(PavrelDlgExamine::kReport);
  }
};

// The report's lines, each without its indentation.
QStringList lines(const QString& report) {
  QStringList out;
  for (const QString& line : report.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    out << line.trimmed();
  }
  return out;
}

// True when some line of |report| starts with |start|; says which lines there
// were otherwise.
testing::AssertionResult hasLine(const QString& report, const std::string& start) {
  for (const QString& line : lines(report)) {
    if (line.startsWith(QString::fromStdString(start))) return testing::AssertionSuccess();
  }
  return testing::AssertionFailure() << "no line starting with \"" << start << "\" in:\n"
                                     << report.toStdString();
}

// The report without its "form:" line (the one fact that names the data
// mode).
QString withoutForm(const QString& report) {
  QStringList kept;
  for (const QString& line : report.split(QLatin1Char('\n'))) {
    if (!line.startsWith(QStringLiteral("form:"))) kept << line;
  }
  return kept.join(QLatin1Char('\n'));
}

QString hexLines(const Bytes& bytes) {
  // Lower case, wrapped, with spaces: how hex pasted from another tool looks.
  QString hex = hexOf(bytes).toLower();
  QString out;
  for (qsizetype i = 0; i < hex.size(); i += 2) {
    out += hex.mid(i, 2);
    out += (i / 2) % 16 == 15 ? QLatin1Char('\n') : QLatin1Char(' ');
  }
  return out;
}

std::string pemText(const Bytes& der, const char* label) {
  ossl::UniquePtr<BIO> bio(BIO_new(BIO_s_mem()));
  PEM_write_bio(bio.get(), label, "", der.data(), static_cast<long>(der.size()));
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(n));
}

// The DER of the first PEM block of |pem|, read by OpenSSL.
Bytes pemBody(const Bytes& pem) {
  ossl::UniquePtr<BIO> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  char* name = nullptr;
  char* header = nullptr;
  unsigned char* data = nullptr;
  long length = 0;
  EXPECT_EQ(PEM_read_bio(bio.get(), &name, &header, &data, &length), 1);
  Bytes der(data, data + length);
  OPENSSL_free(name);
  OPENSSL_free(header);
  OPENSSL_free(data);
  return der;
}

// A self-signed SM2 certificate made and signed by OpenSSL 3.0 with its
// defaults: no distinguishing identifier is set, so it signs with the empty
// identity. |xy| receives the key's x || y.
Bytes opensslCertificate(Bytes& xy) {
  ossl::UniquePtr<EVP_PKEY> key(EVP_PKEY_Q_keygen(nullptr, nullptr, "SM2"));
  EXPECT_NE(key, nullptr);
  ossl::UniquePtr<X509> cert(X509_new());
  X509_set_version(cert.get(), X509_VERSION_3);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 7);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>("OpenSSL default"), -1, -1, 0);
  X509_set_issuer_name(cert.get(), name);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600L * 24 * 30);
  X509_set_pubkey(cert.get(), key.get());
  EXPECT_GT(X509_sign(cert.get(), key.get(), EVP_sm3()), 0);
  unsigned char octets[65];
  std::size_t n = 0;
  EXPECT_EQ(
      EVP_PKEY_get_octet_string_param(key.get(), "encoded-pub-key", octets, sizeof octets, &n), 1);
  xy.assign(octets + 1, octets + n);
  unsigned char* der = nullptr;
  const int length = i2d_X509(cert.get(), &der);
  Bytes out(der, der + (length > 0 ? length : 0));
  OPENSSL_free(der);
  return out;
}

// A signed request for |key| in the name |name| made on the request page.
Bytes pageRequest(const lumetra::Curve& curve, const KeyPair& key, const char* name = "Inspected") {
  PageUnderTest<PavrelDlgSM2REQ> t;
  t.selections.keyAlgId = curve.key_alg_id();
  t.set(ctl::kInput, key.dHex());
  t.set(ctl::kOutput, key.xyHex());
  t.set(PavrelDlgSM2REQ::kName, name);
  t.press(ctl::kButton2);
  EXPECT_TRUE(t.sink.messages.empty());
  return bytesOfHex(t.text(PavrelDlgSM2REQ::kRequest));
}

// A certificate over |request| made on the certificate page with the key
// |issuer|: a root certificate, or with |root| a user certificate under it.
Bytes pageCertificate(const lumetra::Curve& curve, const KeyPair& issuer, const Bytes& request,
                      const Bytes& root = {}) {
  PageUnderTest<PavrelDlgSM2CERT> t;
  t.selections.keyAlgId = curve.key_alg_id();
  t.set(ctl::kInput, issuer.dHex());
  t.set(ctl::kOutput, issuer.xyHex());
  t.set(PavrelDlgSM2CERT::kDays, "30");
  t.set(PavrelDlgSM2CERT::kSerial, "01");
  t.set(PavrelDlgSM2CERT::kRequest, hexOf(request));
  if (!root.empty()) t.set(PavrelDlgSM2CERT::kRootCertificate, hexOf(root));
  t.press(root.empty() ? ctl::kOk : ctl::kButton2);
  EXPECT_TRUE(t.sink.messages.empty());
  return bytesOfHex(t.text(PavrelDlgSM2CERT::kCertificate));
}

// A public-key PEM file made by the library.
Bytes publicKeyFile(const lumetra::Curve& curve, const Bytes& xy) {
  CurveScope scope;
  std::size_t length = 0;
  EXPECT_EQ(curve.encode_key_file(xy.data(), static_cast<int>(xy.size()), 1, 1, nullptr, nullptr,
                                  &length),
            RC_OK);
  Bytes pem(length);
  EXPECT_EQ(curve.encode_key_file(xy.data(), static_cast<int>(xy.size()), 1, 1, nullptr, pem.data(),
                                  &length),
            RC_OK);
  pem.resize(length);
  return pem;
}

// The private key |d| as a PKCS #8 file encrypted with PBES2 (PBKDF2 over
// HMAC-SM3, SM4-CBC), as PEM.
Bytes encryptedKeyFile(const lumetra::Curve& curve, const Bytes& d) {
  CurveScope scope;
  static const char kPass[] = "a pass phrase";
  std::size_t length = 0;
  EXPECT_EQ(lumetra::keyfile::encode_encrypted_private_key(
                curve, d.data(), d.size(), lumetra::keyfile::Pbes2Cipher::Sm4Cbc, kPass,
                sizeof kPass - 1, true, nullptr, &length),
            RC_OK);
  Bytes pem(length);
  EXPECT_EQ(lumetra::keyfile::encode_encrypted_private_key(
                curve, d.data(), d.size(), lumetra::keyfile::Pbes2Cipher::Sm4Cbc, kPass,
                sizeof kPass - 1, true, pem.data(), &length),
            RC_OK);
  pem.resize(length);
  return pem;
}

// ===========================================================================

TEST(InspectPage, CertificateSignedWithTheEmptyIdentityIsNamedSo) {
  Bytes xy;
  const Bytes der = opensslCertificate(xy);
  ASSERT_FALSE(der.empty());
  Inspect t;
  const QString report =
      t.run(ctl::kInputString, QString::fromStdString(pemText(der, "CERTIFICATE")));
  EXPECT_TRUE(t.sink.messages.empty());
  EXPECT_TRUE(hasLine(report, "kind: certificate"));
  EXPECT_TRUE(hasLine(report, "form: PEM (CERTIFICATE)"));
  EXPECT_TRUE(hasLine(report, "point: 04" + hexOf(xy).toStdString()));
  EXPECT_TRUE(hasLine(report, kEmptyIdentityOnly));
}

TEST(InspectPage, CertificateSignedWithTheStandardIdentity) {
  // The certificate page signs with 1234567812345678: the report tells the
  // two apart.
  for (const lumetra::Curve* curve : lumetra::Curve::all()) {
    SCOPED_TRACE(std::string(curve->label()));
    const KeyPair key = generateKeyPair(*curve);
    const Bytes cert = pageCertificate(*curve, key, pageRequest(*curve, key));
    Inspect t;
    const QString report = t.run(ctl::kInputHex, hexOf(cert));
    EXPECT_TRUE(t.sink.messages.empty());
    EXPECT_TRUE(hasLine(report, "kind: certificate"));
    EXPECT_TRUE(hasLine(report, "curve: " + std::string(curve->name())));
    EXPECT_TRUE(hasLine(report, kStandardIdentity));
    EXPECT_FALSE(hasLine(report, kEmptyIdentityOnly));
  }
}

TEST(InspectPage, NoCommandLineOptionIsOffered) {
  // Where the report says what would show more, the window's report states
  // the fact without naming an option of the command line, which the window
  // does not have.
  const lumetra::Curve& curve = lumetra::Curve::sm2();
  const KeyPair root = generateKeyPair(curve);
  const KeyPair user = generateKeyPair(curve);
  const Bytes rootCert = pageCertificate(curve, root, pageRequest(curve, root, "Root"));
  const Bytes userCert = pageCertificate(curve, root, pageRequest(curve, user, "User"), rootCert);
  const std::string message = "an inspected message";
  Bytes ciphertext;
  {
    CurveScope scope;
    const lumetra::BytesResult r = curve.encrypt(
        lumetra::ByteView(reinterpret_cast<const std::uint8_t*>(message.data()), message.size()),
        lumetra::ByteView(user.xy));
    ASSERT_TRUE(r.ok());
    ciphertext = r.bytes;
  }
  const struct {
    const char* label;
    Bytes bytes;
    std::string fact;
  } cases[] = {
      {"user certificate", userCert,
       "signature: not checked (issued by another certificate, whose key is not known here)"},
      {"raw ciphertext", ciphertext,
       "encoding: raw C1 || C2 || C3 or C1 || C3 || C2 (only the key tells which C3 matches)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Inspect t;
    const QString report = t.run(ctl::kInputHex, hexOf(c.bytes));
    EXPECT_TRUE(t.sink.messages.empty());
    EXPECT_TRUE(hasLine(report, c.fact));
    EXPECT_FALSE(report.contains(QStringLiteral("--"))) << report.toStdString();
  }
}

// Each object read as a file (its DER), as PEM text in 字符串 mode and as
// its DER in hex: the same facts each time, only the form differs.
class InspectObjects : public testing::TestWithParam<CurveParam> {
 protected:
  const lumetra::Curve& curve() const { return *GetParam(); }
  KeyPair key_ = generateKeyPair(*GetParam());
  QTemporaryDir dir_;
};

TEST_P(InspectObjects, RequestKeyFileAndPublicKeyInEveryDataMode) {
  ASSERT_TRUE(dir_.isValid());
  const std::string point = "point: 04" + key_.xyHex().toStdString();
  const std::string curveLine = "curve: " + std::string(curve().name());
  const Bytes requestDer = pageRequest(curve(), key_);
  const Bytes encryptedPem = encryptedKeyFile(curve(), key_.d);
  const Bytes publicPem = publicKeyFile(curve(), key_.xy);

  struct Object {
    const char* name;
    Bytes der;
    std::string pem;
    std::string pemLabel;
    std::vector<std::string> facts;  // line starts every reading shows
    std::vector<std::string> absent;
  };
  const std::vector<Object> objects = {
      {"request",
       requestDer,
       pemText(requestDer, "CERTIFICATE REQUEST"),
       "CERTIFICATE REQUEST",
       {"kind: certificate request", "subject: CN=Inspected", curveLine, point, kStandardIdentity},
       {}},
      {"encrypted PKCS#8 key file",
       pemBody(encryptedPem),
       std::string(encryptedPem.begin(), encryptedPem.end()),
       "ENCRYPTED PRIVATE KEY",
       {"kind: key file", "key_file: PKCS#8 ENCRYPTED PRIVATE KEY", "encrypted: yes",
        "pbes2:", "kdf: PBKDF2", "prf: hmacWithSM3", "salt_length: 16",
        "iterations: " + std::to_string(lumetra::keyfile::PBES2_WRITE_ITERATIONS),
        "cipher: SM4-CBC", "key: encrypted"},
       // Locked without its pass phrase, and no option of the command line
       // is offered in the window.
       {"private_key", "--", key_.dHex().toStdString()}},
      {"public key",
       pemBody(publicPem),
       std::string(publicPem.begin(), publicPem.end()),
       "PUBLIC KEY",
       {"kind: key file", "key_file: PUBLIC KEY (SubjectPublicKeyInfo)", curveLine, point,
        "on_curve: yes"},
       {"--"}},
  };

  for (const Object& o : objects) {
    SCOPED_TRACE(o.name);
    ASSERT_FALSE(o.der.empty());
    const QString file = dir_.filePath(QString::fromUtf8(o.name) + QStringLiteral(".der"));
    writeAll(file, o.der);
    struct Reading {
      const char* mode;
      int radio;
      QString input;
      std::string form;
    };
    const Reading readings[] = {
        {"file", ctl::kInputFile, file, "form: binary"},
        {"string PEM", ctl::kInputString, QString::fromStdString(o.pem),
         "form: PEM (" + o.pemLabel + ")"},
        {"hex DER", ctl::kInputHex, hexLines(o.der), "form: hex"},
    };
    QString first;
    for (const Reading& r : readings) {
      SCOPED_TRACE(r.mode);
      Inspect t;
      const QString report = t.run(r.radio, r.input);
      EXPECT_TRUE(t.sink.messages.empty());
      EXPECT_EQ(t.prompt.asked, 0) << "no pass phrase is asked";
      EXPECT_TRUE(hasLine(report, r.form));
      for (const std::string& fact : o.facts) EXPECT_TRUE(hasLine(report, fact));
      for (const std::string& text : o.absent) {
        EXPECT_FALSE(report.contains(QString::fromStdString(text))) << text << " in:\n"
                                                                    << report.toStdString();
      }
      if (first.isEmpty()) {
        first = report;
      } else {
        EXPECT_EQ(withoutForm(report), withoutForm(first));
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Curves, InspectObjects, testing::ValuesIn(lumetra::Curve::all()),
                         curveName);

TEST(InspectPage, InputItCannotUseGivesTheFailureMessage) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // A certificate the page reads when whole, to show what spoils it.
  Bytes xy;
  const Bytes cert = opensslCertificate(xy);
  const std::string pem = pemText(cert, "CERTIFICATE");
  const Bytes cut(cert.begin(), cert.end() - 10);

  const QString emptyFile = dir.filePath(QStringLiteral("empty"));
  writeAll(emptyFile, {});
  // The certificate followed by text that makes the file longer than a page
  // buffer: the page would report on a cut file.
  const QString longFile = dir.filePath(QStringLiteral("long.pem"));
  {
    std::string text = pem + std::string(PAGE_TEXT_MAX, '\n');
    writeAll(longFile, Bytes(text.begin(), text.end()));
  }
  const QString cutFile = dir.filePath(QStringLiteral("cut.der"));
  writeAll(cutFile, cut);

  const struct {
    const char* label;
    int radio;  // 0: no mode chosen
    QString input;
  } cases[] = {
      {"nothing, no mode", 0, QString()},
      {"nothing, string mode", ctl::kInputString, QString()},
      {"nothing, hex mode", ctl::kInputHex, QString()},
      {"white space", ctl::kInputString, QStringLiteral("  \n\t ")},
      {"garbage text", 0, QStringLiteral("hello, world")},
      {"garbage text, string mode", ctl::kInputString, QStringLiteral("无法识别")},
      {"garbage hex", ctl::kInputHex, QStringLiteral("DEADBEEF")},
      {"not hex in hex mode", ctl::kInputHex, QString::fromStdString(pem)},
      {"odd hex digits", ctl::kInputHex, hexOf(cert).chopped(1)},
      {"cut DER in hex", ctl::kInputHex, hexOf(cut)},
      {"PEM of a kind it does not read", ctl::kInputString,
       QStringLiteral("-----BEGIN FOO-----\nAAAA\n-----END FOO-----\n")},
      {"box text longer than a page buffer", ctl::kInputString,
       QString::fromStdString(pem + std::string(PAGE_TEXT_MAX, ' '))},
      {"missing file", ctl::kInputFile, dir.filePath(QStringLiteral("no such file"))},
      {"empty file", ctl::kInputFile, emptyFile},
      {"file longer than a page buffer", ctl::kInputFile, longFile},
      {"cut DER file", ctl::kInputFile, cutFile},
      {"a folder", ctl::kInputFile, dir.path()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Inspect t;
    t.set(PavrelDlgExamine::kReport, kStale);
    t.run(c.radio, c.input);
    EXPECT_EQ(t.sink.messages, std::vector<QString>{kFailure});
    EXPECT_EQ(t.text(PavrelDlgExamine::kReport), kStale) << "nothing is written after a failure";
  }

  // The same certificate, whole, in the modes the cases above spoil.
  const struct {
    const char* label;
    int radio;
    QString input;
  } whole[] = {
      {"PEM, no mode", 0, QString::fromStdString(pem)},
      {"hex", ctl::kInputHex, hexOf(cert)},
      {"PEM file", ctl::kInputFile,
       [&] {
         const QString f = dir.filePath(QStringLiteral("whole.pem"));
         writeAll(f, Bytes(pem.begin(), pem.end()));
         return f;
       }()},
  };
  for (const auto& c : whole) {
    SCOPED_TRACE(c.label);
    Inspect t;
    EXPECT_TRUE(hasLine(t.run(c.radio, c.input), "kind: certificate"));
    EXPECT_TRUE(t.sink.messages.empty());
  }
}

}  // namespace
