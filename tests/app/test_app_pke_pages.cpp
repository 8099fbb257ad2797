// The encryption, signature and key exchange pages, headless through their
// dialog models, on both curves: main paths, every message and its triggers,
// the key-length rules, and that a failed action writes nothing.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstring>
#include <functional>
#include <string>

#include "PavrelDlgKeyEx.h"
#include "PavrelDlgSM2ENDE.h"
#include "PavrelDlgSM2SignVerify.h"
#include "curve_cases.h"
#include "page_fixture.h"

namespace {

using namespace pavrel_test;
using namespace page_test;

const QString kStale = QStringLiteral("previous text");

QString msg(const char* utf8) { return QString::fromUtf8(utf8); }

template <typename Page>
struct CurvePage : PageUnderTest<Page> {
  explicit CurvePage(const lumetra::Curve& curve) {
    this->selections.keyAlgId = curve.key_alg_id();
  }
  std::vector<QString>& messages() { return this->sink.messages; }
};

// ===========================================================================
// Encryption page

class EncryptionPage : public testing::TestWithParam<CurveParam> {
 protected:
  const lumetra::Curve& curve() const { return *GetParam(); }
  KeyPair key_ = generateKeyPair(*GetParam());
  // C1 (04 || x1 || y1) || C2 || C3 (32)
  std::size_t cipherLength(std::size_t messageLength) const {
    return 1 + 2 * curve().width() + messageLength + 32;
  }
  Bytes libraryDecrypt(const Bytes& cipher) const {
    CurveScope scope;
    Bytes plain(cipher.size());
    std::size_t n = plain.size();
    EXPECT_EQ(
        curve().decrypt_message(cipher.data(), key_.d.data(), cipher.size(), plain.data(), &n),
        RC_OK);
    plain.resize(n);
    return plain;
  }
};

TEST_P(EncryptionPage, StringThroughHexAndBackToString) {
  CurvePage<PavrelDlgSM2ENDE> t(curve());
  t.set(ctl::kKey, key_.xyHex());
  t.press(ctl::kInputString);
  t.set(ctl::kInput, "abc");
  t.press(ctl::kOutputHex);
  t.press(ctl::kOk);
  ASSERT_TRUE(t.messages().empty());
  const QString cipherHex = t.text(ctl::kOutput);
  ASSERT_EQ(static_cast<std::size_t>(cipherHex.size()), 2 * cipherLength(3));
  EXPECT_EQ(cipherHex, cipherHex.toUpper());
  const Bytes cipher = bytesOfHex(cipherHex);
  EXPECT_TRUE(onCurve(
      curve(),
      Bytes(cipher.begin(), cipher.begin() + 1 + 2 * static_cast<std::ptrdiff_t>(curve().width()))))
      << "C1 is a point of the curve";
  EXPECT_EQ(libraryDecrypt(cipher), (Bytes{'a', 'b', 'c'}));

  // The operator pastes the ciphertext into the input box, in hex mode, with
  // the private key, and reads the text back.
  t.set(ctl::kInput, cipherHex);
  t.press(ctl::kInputHex);
  t.set(ctl::kKey, key_.dHex());
  t.press(ctl::kOutputString);
  t.press(ctl::kButton2);
  EXPECT_TRUE(t.messages().empty());
  EXPECT_EQ(t.text(ctl::kOutput), QStringLiteral("abc"));

  // A second encryption of the same text differs (fresh k).
  t.set(ctl::kKey, key_.xyHex());
  t.press(ctl::kInputString);
  t.set(ctl::kInput, "abc");
  t.press(ctl::kOutputHex);
  t.press(ctl::kOk);
  EXPECT_NE(t.text(ctl::kOutput), cipherHex);
}

TEST_P(EncryptionPage, UntouchedRadiosReadTextAndWriteTextOrHex) {
  CurvePage<PavrelDlgSM2ENDE> t(curve());
  const Bytes message = patternBytes(200);  // binary: goes in and out through files
  QTemporaryDir dir;
  // Encrypt a file into a file, decrypt that file with no radio on the
  // output side: the plaintext appears as text.
  writeAll(dir.filePath("m.bin"), Bytes{'h', 'e', 'l', 'l', 'o'});
  t.press(ctl::kInputFile);
  t.set(ctl::kInput, dir.filePath("m.bin"));
  t.set(ctl::kKey, key_.xyHex());
  t.press(ctl::kOutputFile);
  t.set(ctl::kOutput, dir.filePath("c.bin"));
  t.press(ctl::kOk);
  ASSERT_TRUE(t.messages().empty());
  EXPECT_EQ(t.text(ctl::kOutput), dir.filePath("c.bin")) << "the box keeps the file name";
  const Bytes cipher = readAll(dir.filePath("c.bin"));
  ASSERT_EQ(cipher.size(), cipherLength(5));

  CurvePage<PavrelDlgSM2ENDE> u(curve());
  u.press(ctl::kInputFile);
  u.set(ctl::kInput, dir.filePath("c.bin"));
  u.set(ctl::kKey, key_.dHex());
  u.press(ctl::kButton2);
  EXPECT_TRUE(u.messages().empty());
  EXPECT_EQ(u.text(ctl::kOutput), QStringLiteral("hello"));

  // And a page never touched at all: text in, the ciphertext out in hex (it
  // is no text), with the hex radio checked.
  CurvePage<PavrelDlgSM2ENDE> v(curve());
  v.set(ctl::kKey, key_.xyHex());
  v.set(ctl::kInput, "plain");
  v.press(ctl::kOk);
  EXPECT_TRUE(v.messages().empty());
  EXPECT_EQ(static_cast<std::size_t>(v.text(ctl::kOutput).size()), 2 * cipherLength(5));
  EXPECT_TRUE(v.text(ctl::kOutput).startsWith(QStringLiteral("04")));
  EXPECT_TRUE(v.dlg().isChecked(ctl::kOutputHex));
  EXPECT_EQ(libraryDecrypt(bytesOfHex(v.text(ctl::kOutput))), (Bytes{'p', 'l', 'a', 'i', 'n'}));

  // Binary data file to file and back.
  writeAll(dir.filePath("bin"), message);
  t.set(ctl::kInput, dir.filePath("bin"));
  t.press(ctl::kOk);
  u.press(ctl::kOutputFile);
  u.set(ctl::kOutput, dir.filePath("back"));
  u.press(ctl::kButton2);
  EXPECT_EQ(readAll(dir.filePath("back")), message);
  EXPECT_TRUE(t.messages().empty());
  EXPECT_TRUE(u.messages().empty());
}

TEST_P(EncryptionPage, LongCiphertextIsShownInFullAndDecrypts) {
  // 3000 bytes of text: the ciphertext's hex is longer than a page buffer and
  // is still shown whole.
  CurvePage<PavrelDlgSM2ENDE> t(curve());
  const QByteArray text(3000, 'q');
  t.set(ctl::kKey, key_.xyHex());
  t.set(ctl::kInput, QString::fromLatin1(text));
  t.press(ctl::kOutputHex);
  t.press(ctl::kOk);
  ASSERT_TRUE(t.messages().empty());
  const QString hex = t.text(ctl::kOutput);
  ASSERT_EQ(static_cast<std::size_t>(hex.size()), 2 * cipherLength(3000));
  EXPECT_EQ(libraryDecrypt(bytesOfHex(hex)), Bytes(text.begin(), text.end()));
}

const lumetra::Curve* const kSm2 = &lumetra::Curve::sm2();
const lumetra::Curve* const kEcc512 = &lumetra::Curve::ecc512();

struct FailureCase {
  const char* name;
  int button;                   // 1 encrypt, 2 decrypt
  const lumetra::Curve* curve;  // curve of the selector
  std::size_t keyLength;        // bytes typed in the key box (0x11 each), or
  bool realKey;                 // the real key of the pair for the button
  int inputLength;              // bytes of text in the input box; -1: a real ciphertext
  const char* message;
};

const FailureCase kFailures[] = {
    {"sm2 encrypt, 63-byte key", 1, kSm2, 63, false, 3, "加密失败！"},
    {"sm2 encrypt, 65-byte key", 1, kSm2, 65, false, 3, "加密失败！"},
    {"sm2 encrypt, 04 || x || y", 1, kSm2, 0, true, 3, "加密失败！"},
    {"ecc512 encrypt, sm2-size key", 1, kEcc512, 64, false, 3, "加密失败！"},
    {"ecc512 encrypt, 129-byte key", 1, kEcc512, 129, false, 3, "加密失败！"},
    {"sm2 encrypt, key not a point", 1, kSm2, 64, false, 3, "加密失败！"},
    {"ecc512 encrypt, key not a point", 1, kEcc512, 128, false, 3, "加密失败！"},
    {"sm2 decrypt, 31-byte key", 2, kSm2, 31, false, -1, "解密失败！"},
    {"sm2 decrypt, 33-byte key", 2, kSm2, 33, false, -1, "解密失败！"},
    {"sm2 decrypt, wrong key", 2, kSm2, 32, false, -1, "解密失败！"},
    {"ecc512 decrypt, sm2-size key", 2, kEcc512, 32, false, -1, "解密失败！"},
    {"ecc512 decrypt, empty key", 2, kEcc512, 0, false, -1, "解密失败！"},
    {"ecc512 decrypt, wrong key", 2, kEcc512, 64, false, -1, "解密失败！"},
    {"sm2 decrypt, text not a ciphertext", 2, kSm2, 0, true, 50, "解密失败！"},
    {"ecc512 decrypt, text not a ciphertext", 2, kEcc512, 0, true, 50, "解密失败！"},
};

TEST(EncryptionPageFailures, MessagesAndKeyLengthRulesWriteNothing) {
  const KeyPair sm2 = generateKeyPair(*kSm2);
  const KeyPair ecc = generateKeyPair(*kEcc512);
  for (const FailureCase& c : kFailures) {
    SCOPED_TRACE(c.name);
    const KeyPair& pair = c.curve == kEcc512 ? ecc : sm2;
    for (int outputRadio : {ctl::kOutputHex, ctl::kOutputFile}) {
      PageUnderTest<PavrelDlgSM2ENDE> t;
      t.selections.keyAlgId = c.curve->key_alg_id();
      QString input = QString(c.inputLength > 0 ? c.inputLength : 0, QChar('m'));
      if (c.inputLength < 0) {
        // A real ciphertext for the pair, made by the page.
        t.set(ctl::kKey, pair.xyHex());
        t.set(ctl::kInput, "secret");
        t.press(ctl::kOutputHex);
        t.press(ctl::kOk);
        ASSERT_TRUE(t.sink.messages.empty());
        input = t.text(ctl::kOutput);
        t.press(ctl::kInputHex);
      }
      const QString key = !c.realKey      ? hexOf(Bytes(c.keyLength, 0x11))
                          : c.button == 1 ? QStringLiteral("04") + pair.xyHex()
                                          : pair.dHex();
      t.set(ctl::kKey, key);
      t.set(ctl::kInput, input);
      QTemporaryDir dir;
      const QString outFile = dir.filePath("out.bin");
      t.press(outputRadio);
      t.set(ctl::kOutput, outputRadio == ctl::kOutputFile ? outFile : kStale);

      t.press(c.button);

      EXPECT_EQ(t.sink.messages, std::vector<QString>{msg(c.message)});
      if (outputRadio == ctl::kOutputFile) {
        EXPECT_FALSE(QFileInfo::exists(outFile)) << "no file after a failure";
        EXPECT_EQ(t.text(ctl::kOutput), outFile);
      } else {
        EXPECT_EQ(t.text(ctl::kOutput), kStale) << "the box keeps its text";
      }
    }
  }
}

TEST_P(EncryptionPage, CutInputsAreRefusedWithTheFailureMessage) {
  QTemporaryDir dir;
  writeAll(dir.filePath("4096"), patternBytes(4096));
  writeAll(dir.filePath("4097"), patternBytes(4097));
  struct Cut {
    const char* name;
    int button;
    int inputRadio;
    QString input;
    bool longKeyBox;
    const char* message;
  };
  const Cut cuts[] = {
      // The ciphertext of a full 4096-byte file exceeds the page's result buffer.
      {"file of 4096 bytes", 1, ctl::kInputFile, dir.filePath("4096"), false, "加密失败！"},
      {"file of 4097 bytes", 1, ctl::kInputFile, dir.filePath("4097"), false, "加密失败！"},
      {"text of 4096 bytes", 1, ctl::kInputString, QString(4096, QChar('a')), false, "加密失败！"},
      {"two-byte characters past the limit", 1, ctl::kInputString, QString(2048, QChar(0x00E9)),
       false, "加密失败！"},
      {"key box past the limit", 1, ctl::kInputString, QStringLiteral("abc"), true, "加密失败！"},
      {"ciphertext file of 4097 bytes", 2, ctl::kInputFile, dir.filePath("4097"), false,
       "解密失败！"},
      {"hex text of 4096 digits", 2, ctl::kInputHex, QString(4096, QChar('A')), false,
       "解密失败！"},
      {"key box past the limit", 2, ctl::kInputHex, QStringLiteral("00"), true, "解密失败！"},
  };
  for (const Cut& c : cuts) {
    SCOPED_TRACE(c.name);
    CurvePage<PavrelDlgSM2ENDE> t(curve());
    QString key = c.button == 1 ? key_.xyHex() : key_.dHex();
    // Spaces pad the key box text past 4095 bytes; the loose decoder would
    // skip none of them, so the text must be refused, not decoded.
    if (c.longKeyBox) key += QString(4096, QChar(' '));
    t.set(ctl::kKey, key);
    t.press(c.inputRadio);
    t.set(ctl::kInput, c.input);
    t.press(ctl::kOutputHex);
    t.set(ctl::kOutput, kStale);
    t.press(c.button);
    ASSERT_EQ(t.messages().size(), 1u);
    EXPECT_EQ(t.messages()[0], msg(c.message));
    EXPECT_EQ(t.text(ctl::kOutput), kStale);
  }
  // The file name of the output box is a box too.
  CurvePage<PavrelDlgSM2ENDE> t(curve());
  t.set(ctl::kKey, key_.xyHex());
  t.set(ctl::kInput, "abc");
  t.press(ctl::kOutputFile);
  const QString longName = dir.filePath(QString(4096, QChar('n')));
  t.set(ctl::kOutput, longName);
  t.press(ctl::kOk);
  ASSERT_EQ(t.messages().size(), 1u);
  EXPECT_EQ(t.messages()[0], msg("加密失败！"));
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2) << "only the two input files";
}

INSTANTIATE_TEST_SUITE_P(Curves, EncryptionPage, testing::ValuesIn(lumetra::Curve::all()),
                         curveName);

// ===========================================================================
// Signature page

class SignaturePage : public testing::TestWithParam<CurveParam> {
 protected:
  const lumetra::Curve& curve() const { return *GetParam(); }
  KeyPair key_ = generateKeyPair(*GetParam());
  Bytes e_ = patternBytes(GetParam()->width());
};

TEST_P(SignaturePage, SignThenVerifyInHex) {
  CurvePage<PavrelDlgSM2SignVerify> t(curve());
  t.set(ctl::kKey, key_.dHex());
  t.press(ctl::kInputHex);
  t.set(ctl::kInput, hexOf(e_));
  t.press(ctl::kOutputHex);
  t.press(ctl::kOk);
  ASSERT_TRUE(t.messages().empty());
  const QString signatureHex = t.text(ctl::kOutput);
  ASSERT_EQ(static_cast<std::size_t>(signatureHex.size()), 4 * curve().width());
  {
    CurveScope scope;
    const Bytes sig = bytesOfHex(signatureHex);
    EXPECT_EQ(curve().verify(e_.data(), e_.size(), sig.data(), sig.size(), key_.xy.data(),
                             key_.xy.data() + curve().width()),
              RC_OK)
        << "the library accepts the page's signature";
  }

  // Verify with the public key; the signature stays in the output box.
  t.set(ctl::kKey, key_.xyHex());
  t.press(ctl::kButton2);
  ASSERT_EQ(t.messages().size(), 1u);
  EXPECT_EQ(t.messages()[0], msg("验证正确！"));
  EXPECT_EQ(t.text(ctl::kOutput), signatureHex) << "verification writes nothing";

  // One hex digit of e changed.
  QString changed = hexOf(e_);
  changed[5] = changed[5] == QChar('0') ? QChar('1') : QChar('0');
  t.set(ctl::kInput, changed);
  t.press(ctl::kButton2);
  ASSERT_EQ(t.messages().size(), 2u);
  EXPECT_EQ(t.messages()[1], msg("验证不正确！"));

  // A second signature of the same e differs (fresh k) and verifies too.
  t.set(ctl::kInput, hexOf(e_));
  t.set(ctl::kKey, key_.dHex());
  t.press(ctl::kOk);
  EXPECT_NE(t.text(ctl::kOutput), signatureHex);
  t.set(ctl::kKey, key_.xyHex());
  t.press(ctl::kButton2);
  ASSERT_EQ(t.messages().size(), 3u);
  EXPECT_EQ(t.messages()[2], msg("验证正确！"));
}

TEST_P(SignaturePage, SignatureFileHoldsExactlyRAndS) {
  QTemporaryDir dir;
  CurvePage<PavrelDlgSM2SignVerify> t(curve());
  writeAll(dir.filePath("e.bin"), e_);
  t.press(ctl::kInputFile);
  t.set(ctl::kInput, dir.filePath("e.bin"));
  t.set(ctl::kKey, key_.dHex());
  t.press(ctl::kOutputFile);
  t.set(ctl::kOutput, dir.filePath("sig.bin"));
  t.press(ctl::kOk);
  ASSERT_TRUE(t.messages().empty());
  EXPECT_EQ(t.text(ctl::kOutput), dir.filePath("sig.bin"));
  const Bytes sig = readAll(dir.filePath("sig.bin"));
  ASSERT_EQ(sig.size(), 2 * curve().width());

  // Verification reads the signature back from the named file.
  t.set(ctl::kKey, key_.xyHex());
  t.press(ctl::kButton2);
  ASSERT_EQ(t.messages().size(), 1u);
  EXPECT_EQ(t.messages()[0], msg("验证正确！"));
  EXPECT_EQ(readAll(dir.filePath("sig.bin")), sig) << "the file is only read";

  // The same bytes in hex mode verify too.
  t.press(ctl::kOutputHex);
  t.set(ctl::kOutput, hexOf(sig));
  t.press(ctl::kButton2);
  ASSERT_EQ(t.messages().size(), 2u);
  EXPECT_EQ(t.messages()[1], msg("验证正确！"));
}

TEST_P(SignaturePage, StringModeSignatureTakesTheTextsOwnLength) {
  // r and s chosen as printable text; e is solved so that they form a valid
  // signature under the key.
  const std::string text = std::string(curve().width(), 'R').replace(0, 6, "rvalue") +
                           std::string(curve().width(), 'S').replace(0, 6, "svalue");
  const Bytes r(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(curve().width()));
  const Bytes s(text.begin() + static_cast<std::ptrdiff_t>(curve().width()), text.end());
  const Bytes e = digestForSignature(curve(), r, s, key_.xy);
  ASSERT_EQ(e.size(), curve().width());

  struct Row {
    int outputRadio;  // 0: untouched
    QString box;
    const char* message;
  };
  const QString signatureText = QString::fromLatin1(text.c_str());
  const Row rows[] = {
      {ctl::kOutputString, signatureText, "验证正确！"},
      {0, signatureText, "验证正确！"},
      {ctl::kOutputString, signatureText + QStringLiteral("x"), "验证不正确！"},
      {ctl::kOutputString, signatureText.left(signatureText.size() - 1), "验证不正确！"},
      {ctl::kOutputHex, signatureText, "验证不正确！"},
  };
  for (const Row& row : rows) {
    CurvePage<PavrelDlgSM2SignVerify> t(curve());
    t.set(ctl::kKey, key_.xyHex());
    t.press(ctl::kInputHex);
    t.set(ctl::kInput, hexOf(e));
    if (row.outputRadio != 0) t.press(row.outputRadio);
    t.set(ctl::kOutput, row.box);
    t.press(ctl::kButton2);
    ASSERT_EQ(t.messages().size(), 1u);
    EXPECT_EQ(t.messages()[0], msg(row.message)) << row.box.toStdString() << " " << row.outputRadio;
  }
}

TEST_P(SignaturePage, CutInputsAreRefused) {
  QTemporaryDir dir;
  writeAll(dir.filePath("4097"), patternBytes(4097));
  // Signing: "签名失败！" and nothing written.
  struct Row {
    int inputRadio;
    QString input;
    QString keySuffix;
  };
  const Row rows[] = {
      {ctl::kInputFile, dir.filePath("4097"), {}},
      {ctl::kInputString, QString(4096, QChar('e')), {}},
      {ctl::kInputHex, hexOf(e_), QString(4096, QChar(' '))},
  };
  for (const Row& row : rows) {
    CurvePage<PavrelDlgSM2SignVerify> t(curve());
    t.set(ctl::kKey, key_.dHex() + row.keySuffix);
    t.press(row.inputRadio);
    t.set(ctl::kInput, row.input);
    t.press(ctl::kOutputHex);
    t.set(ctl::kOutput, kStale);
    t.press(ctl::kOk);
    ASSERT_EQ(t.messages().size(), 1u);
    EXPECT_EQ(t.messages()[0], msg("签名失败！"));
    EXPECT_EQ(t.text(ctl::kOutput), kStale);
  }
  // Verifying a signature file that is longer than a page buffer, even one
  // that begins with a valid signature.
  CurvePage<PavrelDlgSM2SignVerify> t(curve());
  t.set(ctl::kKey, key_.dHex());
  t.press(ctl::kInputHex);
  t.set(ctl::kInput, hexOf(e_));
  t.press(ctl::kOutputFile);
  t.set(ctl::kOutput, dir.filePath("sig"));
  t.press(ctl::kOk);
  ASSERT_TRUE(t.messages().empty());
  t.set(ctl::kKey, key_.xyHex());
  t.press(ctl::kButton2);
  ASSERT_EQ(t.messages().size(), 1u);
  EXPECT_EQ(t.messages()[0], msg("验证正确！"));
  Bytes longer = readAll(dir.filePath("sig"));
  longer.resize(4097, 0);
  writeAll(dir.filePath("sig"), longer);
  t.press(ctl::kButton2);
  ASSERT_EQ(t.messages().size(), 2u);
  EXPECT_EQ(t.messages()[1], msg("验证不正确！"));
}

INSTANTIATE_TEST_SUITE_P(Curves, SignaturePage, testing::ValuesIn(lumetra::Curve::all()),
                         curveName);

struct SignRuleCase {
  const char* name;
  int button;
  const lumetra::Curve* curve;     // curve of the selector
  std::size_t keyLength;           // bytes of a generated key of |keyCurve|, cut or padded
  const lumetra::Curve* keyCurve;  // whose key is typed
  bool publicKey;
  const char* input;  // hex of e
  const char* message;
};

const SignRuleCase kSignRules[] = {
    {"sm2 sign, 31-byte key", 1, kSm2, 31, kSm2, false, "0102", "签名失败！"},
    {"sm2 sign, 33-byte key", 1, kSm2, 33, kSm2, false, "0102", "签名失败！"},
    {"ecc512 sign, sm2-size key", 1, kEcc512, 32, kSm2, false, "0102", "签名失败！"},
    {"ecc512 sign, 63-byte key", 1, kEcc512, 63, kEcc512, false, "0102", "签名失败！"},
    {"sm2 sign, empty e", 1, kSm2, 32, kSm2, false, "", "签名失败！"},
    {"ecc512 sign, empty e", 1, kEcc512, 64, kEcc512, false, "", "签名失败！"},
    {"sm2 verify, 63-byte key", 2, kSm2, 63, kSm2, true, "0102", "验证不正确！"},
    {"ecc512 verify, sm2-size key", 2, kEcc512, 64, kSm2, true, "0102", "验证不正确！"},
    {"sm2 verify, ecc512-size key", 2, kSm2, 128, kEcc512, true, "0102", "验证不正确！"},
    {"sm2 verify, empty e", 2, kSm2, 64, kSm2, true, "", "验证不正确！"},
};

TEST(SignaturePageRules, KeyLengthsAndMessages) {
  const KeyPair sm2 = generateKeyPair(*kSm2);
  const KeyPair ecc = generateKeyPair(*kEcc512);
  for (const SignRuleCase& c : kSignRules) {
    SCOPED_TRACE(c.name);
    const KeyPair& pair = c.keyCurve == kEcc512 ? ecc : sm2;
    Bytes key = c.publicKey ? pair.xy : pair.d;
    key.resize(c.keyLength, 0x5A);
    PageUnderTest<PavrelDlgSM2SignVerify> t;
    t.selections.keyAlgId = c.curve->key_alg_id();
    t.set(ctl::kKey, hexOf(key));
    t.press(ctl::kInputHex);
    t.set(ctl::kInput, c.input);
    t.press(ctl::kOutputHex);
    // For verification the output box holds a well-formed signature.
    const QString box = c.button == 2 ? hexOf(patternBytes(4 * 32)) : kStale;
    t.set(ctl::kOutput, box);
    t.press(c.button);
    EXPECT_EQ(t.sink.messages, std::vector<QString>{msg(c.message)});
    EXPECT_EQ(t.text(ctl::kOutput), box) << "nothing written";
  }
}

// ===========================================================================
// Key exchange page

QString idHex(const char* text) { return hexOf(Bytes(text, text + std::strlen(text))); }

struct Party {
  KeyPair stat;
  KeyPair temp;
  QString id;  // hex
};

struct Outputs {
  QString key, s1, sa;
  bool operator==(const Outputs& o) const { return key == o.key && s1 == o.s1 && sa == o.sa; }
};

class KeyExchangePage : public testing::TestWithParam<CurveParam> {
 protected:
  const lumetra::Curve& curve() const { return *GetParam(); }
  Party a_{generateKeyPair(*GetParam()), generateKeyPair(*GetParam()), idHex("ALICE123@YAHOO.COM")};
  Party b_{generateKeyPair(*GetParam()), generateKeyPair(*GetParam()), idHex("BILL456@YAHOO.COM")};

  static void fill(CurvePage<PavrelDlgKeyEx>& t, const Party& own, const Party& peer,
                   bool initiator, const QString& keyLength) {
    t.set(ctl::kInput, own.stat.dHex());
    t.set(ctl::kOutput, own.stat.xyHex());
    t.set(PavrelDlgKeyEx::kTempPrivate, own.temp.dHex());
    t.set(PavrelDlgKeyEx::kTempPublic, own.temp.xyHex());
    t.set(PavrelDlgKeyEx::kPeerPublic, peer.stat.xyHex());
    t.set(PavrelDlgKeyEx::kPeerTempPublic, peer.temp.xyHex());
    t.set(PavrelDlgKeyEx::kOwnId, own.id);
    t.set(PavrelDlgKeyEx::kPeerId, peer.id);
    t.set(PavrelDlgKeyEx::kKeyLength, keyLength);
    t.dlg().choose(PavrelDlgKeyEx::kRole, initiator ? 0 : 1);
  }
  static Outputs outputs(CurvePage<PavrelDlgKeyEx>& t) {
    return {t.text(PavrelDlgKeyEx::kSharedKey), t.text(PavrelDlgKeyEx::kConfirm02),
            t.text(PavrelDlgKeyEx::kConfirm03)};
  }
  // The same side computed by calling the library directly.
  Outputs direct(const Party& own, const Party& peer, bool initiator, int keyLength) const {
    CurveScope scope;
    // The agreement's Z values are 32 bytes: SM3 on SM2, ZY256 on ECC512.
    const ZyFinalType zType = isEcc512(curve()) ? ZY_FINAL_256 : ZY_FINAL_SM3;
    auto z = [this, zType](const Party& p) {
      const Bytes id = bytesOfHex(p.id);
      const Bytes point = p.stat.point();
      Bytes out(32);
      EXPECT_EQ(
          curve().compute_z(out.data(), point.data(), point.size(), id.data(), id.size(), zType),
          RC_OK);
      return out;
    };
    const Bytes ownZ = z(own), peerZ = z(peer);
    Bytes key(static_cast<std::size_t>(keyLength)), c2(32), c3(32);
    EXPECT_EQ(curve().key_exchange(own.temp.d.data(), own.temp.point().data(), initiator,
                                   own.stat.d.data(), peer.stat.point().data(),
                                   peer.temp.point().data(), ownZ.data(), peerZ.data(), key.data(),
                                   c2.data(), c3.data(), keyLength),
              RC_OK);
    return {hexOf(key), hexOf(c2), hexOf(c3)};
  }
  int keyLengthFor(int typed) const { return isEcc512(curve()) ? typed : 16; }
};

TEST_P(KeyExchangePage, InitiatorAndResponderAgree) {
  CurvePage<PavrelDlgKeyEx> initiator(curve());
  CurvePage<PavrelDlgKeyEx> responder(curve());
  ASSERT_EQ(initiator.dlg().itemCount(PavrelDlgKeyEx::kRole), 2);
  EXPECT_EQ(initiator.dlg().itemText(PavrelDlgKeyEx::kRole, 0), QStringLiteral("是"));
  EXPECT_EQ(initiator.dlg().itemText(PavrelDlgKeyEx::kRole, 1), QStringLiteral("否"));
  EXPECT_EQ(initiator.dlg().curSel(PavrelDlgKeyEx::kRole), 0) << "initiator at start";

  fill(initiator, a_, b_, true, QStringLiteral("20"));
  fill(responder, b_, a_, false, QStringLiteral("20"));
  initiator.press(ctl::kButton2);
  responder.press(ctl::kButton2);
  ASSERT_TRUE(initiator.messages().empty());
  ASSERT_TRUE(responder.messages().empty());

  const Outputs i = outputs(initiator);
  const Outputs r = outputs(responder);
  EXPECT_EQ(i.key.size(), 2 * keyLengthFor(20)) << "SM2 ignores the key length box";
  EXPECT_EQ(i.s1.size(), 64);
  EXPECT_EQ(i.sa.size(), 64);
  EXPECT_EQ(i, r) << "same key, S1 = SB, SA = S2";
  EXPECT_EQ(i, direct(a_, b_, true, keyLengthFor(20)));
  EXPECT_NE(i.s1, i.sa);

  // Fresh temporary keys give another key.
  Party a2 = a_;
  a2.temp = generateKeyPair(curve());
  fill(initiator, a2, b_, true, QStringLiteral("20"));
  initiator.press(ctl::kButton2);
  EXPECT_NE(outputs(initiator).key, i.key);
}

TEST_P(KeyExchangePage, IdentitiesAreHexBytes) {
  // "1234567812345678" typed as is decodes to the 8 bytes 12 34 56 78 ...;
  // the standard identity must be typed as the hex of its characters.
  Party a = a_;
  a.id = QStringLiteral("1234567812345678");
  CurvePage<PavrelDlgKeyEx> t(curve());
  fill(t, a, b_, true, QStringLiteral("16"));
  t.press(ctl::kButton2);
  ASSERT_TRUE(t.messages().empty());
  EXPECT_EQ(outputs(t), direct(a, b_, true, keyLengthFor(16)));
  Party ascii = a;
  ascii.id = idHex("1234567812345678");
  EXPECT_NE(outputs(t), direct(ascii, b_, true, keyLengthFor(16)));
}

TEST_P(KeyExchangePage, FailuresKeepTheResultBoxes) {
  struct Row {
    const char* name;
    std::function<void(CurvePage<PavrelDlgKeyEx>&)> spoil;
  };
  const Row rows[] = {
      {"empty own identity", [](auto& t) { t.set(PavrelDlgKeyEx::kOwnId, ""); }},
      {"empty peer identity", [](auto& t) { t.set(PavrelDlgKeyEx::kPeerId, "x"); }},
      {"peer temporary key typed with its 04",
       [this](auto& t) { t.set(PavrelDlgKeyEx::kPeerTempPublic, "04" + b_.temp.xyHex()); }},
      {"peer key not on the curve",
       [this](auto& t) {
         Bytes xy = b_.stat.xy;
         xy.back() ^= 1;
         t.set(PavrelDlgKeyEx::kPeerPublic, hexOf(xy));
       }},
      {"own key box past the limit",
       [this](auto& t) { t.set(ctl::kInput, a_.stat.dHex() + QString(4096, QChar(' '))); }},
      {"peer id box past the limit",
       [this](auto& t) { t.set(PavrelDlgKeyEx::kPeerId, b_.id + QString(4096, QChar(' '))); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CurvePage<PavrelDlgKeyEx> t(curve());
    fill(t, a_, b_, true, QStringLiteral("16"));
    t.set(PavrelDlgKeyEx::kSharedKey, "K");
    t.set(PavrelDlgKeyEx::kConfirm02, "S1");
    t.set(PavrelDlgKeyEx::kConfirm03, "SA");
    row.spoil(t);
    t.press(ctl::kButton2);
    ASSERT_EQ(t.messages().size(), 1u);
    EXPECT_EQ(t.messages()[0], msg("密钥协商失败！"));
    EXPECT_EQ(outputs(t), (Outputs{"K", "S1", "SA"}));
  }
}

TEST_P(KeyExchangePage, KeyLengthRule) {
  struct Row {
    const char* text;
    int ecc512Length;  // 0: refused with the message
  };
  const Row rows[] = {
      {"20", 20},
      {"1", 1},
      {"2048", 2048},
      {"  +33xyz", 33},
      {"0", 0},
      {"-1", 0},
      {"2049", 0},
      {"abc", 0},
      {"", 0},
      {"99999999999999", 0},
      {"-99999999999999", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    CurvePage<PavrelDlgKeyEx> t(curve());
    fill(t, a_, b_, true, QString::fromLatin1(row.text));
    t.set(PavrelDlgKeyEx::kSharedKey, "K");
    t.press(ctl::kButton2);
    const int expected = keyLengthFor(row.ecc512Length);
    if (expected == 0) {
      ASSERT_EQ(t.messages().size(), 1u);
      EXPECT_EQ(t.messages()[0], msg("密钥协商失败！"));
      EXPECT_EQ(t.text(PavrelDlgKeyEx::kSharedKey), QStringLiteral("K"));
      continue;
    }
    ASSERT_TRUE(t.messages().empty());
    EXPECT_EQ(t.text(PavrelDlgKeyEx::kSharedKey).size(), 2 * expected);
    EXPECT_EQ(outputs(t), direct(a_, b_, true, expected));
  }
}

INSTANTIATE_TEST_SUITE_P(Curves, KeyExchangePage, testing::ValuesIn(lumetra::Curve::all()),
                         curveName);

}  // namespace
