// What reaches the output box when the operator has not asked for hex: on an
// untouched page and in string mode, a result that is not text (a digest, a
// signature, a ciphertext, binary plaintext) is shown in hex with the hex
// radio checked; a text result stays text and the radios stay as they were.
#include <gtest/gtest.h>

#include <QString>
#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "PavrelDlgB64.h"
#include "PavrelDlgChar.h"
#include "PavrelDlgHASH.h"
#include "PavrelDlgSM2ENDE.h"
#include "PavrelDlgSM2SignVerify.h"
#include "PavrelDlgSM4.h"
#include "curve_cases.h"
#include "page_fixture.h"

namespace {

using namespace pavrel_test;
using namespace page_test;

// The length comes from strlen, so the bytes stop before the first zero byte and carry no
// terminator. Plaintexts that hold a zero byte are therefore written out as Bytes lists below.
Bytes bytesOf(const char* text) { return Bytes(text, text + std::strlen(text)); }

// The length is passed along, so the bytes need no terminator. For bytes that are no UTF-8 the
// result is not faithful, which does no harm: checkResult never reads the expected text of a
// binary case.
QString textOf(const Bytes& b) {
  return QString::fromUtf8(reinterpret_cast<const char*>(b.data()),
                           static_cast<qsizetype>(b.size()));
}

// What a page shows after its action.
struct Shown {
  QString text;
  bool fileChecked = false;
  bool stringChecked = false;
  bool hexChecked = false;
  // Read from the page itself and not derived from the radios, so a page whose mode and checked
  // radio disagree fails the test.
  DataMode mode = DATA_MODE_NONE;
  std::vector<QString> messages;
};

// The values fill Shown by position. The three radio states are all bool, so a swapped pair would
// still compile; keep this order equal to the field order. The result is a copy and outlives the
// page it was read from.
template <typename Page>
Shown shownBy(PageUnderTest<Page>& t) {
  return {t.text(ctl::kOutput),
          t.dlg().isChecked(ctl::kOutputFile),
          t.dlg().isChecked(ctl::kOutputString),
          t.dlg().isChecked(ctl::kOutputHex),
          t.page.outputMode(),
          t.sink.messages};
}

// Encrypts with the library directly, so that the decryption cases do not depend on the page's own
// encryption. |n| goes in as the room in the buffer and comes back as the length used, hence the
// resize. The public key is passed as two halves of |xy|, each as wide as the curve. The check is
// an EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
Bytes libraryCipher(const lumetra::Curve& curve, const KeyPair& key, const Bytes& plain) {
  CurveScope scope;
  Bytes cipher(plain.size() + 1 + 2 * curve.width() + 64);
  std::size_t n = cipher.size();
  EXPECT_EQ(curve.encrypt_message(plain.data(), key.xy.data(), key.xy.data() + curve.width(),
                                  plain.size(), cipher.data(), &n),
            RC_OK);
  cipher.resize(n);
  return cipher;
}

// One page action. |run| sets the page up, presses |outputRadio| unless it is
// 0 (untouched), presses the action and reports what the page shows. A binary
// result is checked by |checkHex| on the bytes the hex decodes to; a text
// result must be |text|.
struct ResultCase {
  std::string name;
  std::function<Shown(int outputRadio)> run;
  bool binary;
  // Left empty in the conversion cases that expect text. Calling an empty std::function throws, so
  // checkResult calls this for binary cases only.
  std::function<void(const Bytes&)> checkHex;
  QString text;
};

// Page cannot be deduced from a generic lambda, so callers name it. The returned function owns
// copies of its arguments and builds a new page at every call, so one case can run under several
// radios without one run affecting the next.
template <typename Page>
std::function<Shown(int)> action(std::function<void(PageUnderTest<Page>&)> setUp, int button,
                                 int keyAlgId = 1) {
  return [setUp, button, keyAlgId](int outputRadio) {
    PageUnderTest<Page> t;
    t.selections.keyAlgId = keyAlgId;
    setUp(t);
    if (outputRadio != 0) t.press(outputRadio);
    // Stale text that no case expects: "old" is neither upper-case hex nor one of the expected
    // texts, so an action that leaves the box alone cannot pass.
    t.set(ctl::kOutput, "old");
    t.press(button);
    return shownBy(t);
  };
}

// The same action with the hex radio chosen by the operator: the reference
// for the deterministic results.
std::function<void(const Bytes&)> sameAsHexMode(const std::function<Shown(int)>& run) {
  // The hex-mode run happens now, while the case is being built, and only its outcome is kept. Its
  // messages are checked later, inside the returned function, so that a failure is reported under
  // the name of the case. This suits only results that repeat exactly for the same input;
  // ciphertexts and signatures of the curves are decrypted or verified instead.
  const Shown inHex = run(ctl::kOutputHex);
  return [inHex](const Bytes& shown) {
    EXPECT_TRUE(inHex.messages.empty());
    EXPECT_EQ(hexOf(shown), inHex.text);
  };
}

// The cases run after this function has returned, so their lambdas capture keys and inputs by
// value.
std::vector<ResultCase> resultCases() {
  std::vector<ResultCase> cases;
  const Bytes abc = bytesOf("abc");

  // Hash page: the digest, Z and ZM.
  {
    auto digest = action<PavrelDlgHASH>(
        [](auto& t) {
          t.press(ctl::kInputString);
          t.set(ctl::kInput, "abc");
        },
        ctl::kOk);
    cases.push_back({"hash: SM3 digest",
                     digest,
                     true,
                     [](const Bytes& d) {
                       // A fixed digest, so this case checks the value itself and not merely that
                       // two output modes agree.
                       EXPECT_EQ(hexOf(d), QStringLiteral("66C7F0F462EEEDD9D1F2D46BDC10E4E2"
                                                          "4167C4875CF2F7A2297DA02B8F4BA8E0"));
                     },
                     {}});
    const KeyPair key = generateKeyPair(lumetra::Curve::sm2());
    for (const auto& [label, button] :
         {std::pair{"hash: Z", ctl::kButton3}, std::pair{"hash: ZM", ctl::kButton2}}) {
      auto run = action<PavrelDlgHASH>(
          [key](auto& t) {
            t.set(ctl::kKey, key.xyHex());
            t.set(ctl::kInput, "message");
          },
          button);
      // Both runs use the key captured in |run|; a fresh key for the reference would give a
      // different result.
      cases.push_back({label, run, true, sameAsHexMode(run), {}});
    }
  }

  // Encryption and signature pages on both curves.
  for (const lumetra::Curve* curve : lumetra::Curve::all()) {
    const std::string on = std::string(" on ") + std::string(curve->label());
    const KeyPair key = generateKeyPair(*curve);
    const int alg = curve->key_alg_id();

    cases.push_back({"encryption: ciphertext" + on,
                     action<PavrelDlgSM2ENDE>(
                         [key](auto& t) {
                           t.set(ctl::kKey, key.xyHex());
                           t.set(ctl::kInput, "abc");
                         },
                         ctl::kOk, alg),
                     true,
                     [curve, key, abc](const Bytes& cipher) {
                       CurveScope scope;
                       // The plaintext is shorter than its ciphertext, so the ciphertext's size is
                       // room enough. If decryption fails, the ASSERT leaves only this lambda, and
                       // checkResult still goes on to check the radios.
                       Bytes plain(cipher.size());
                       std::size_t n = plain.size();
                       ASSERT_EQ(curve->decrypt_message(cipher.data(), key.d.data(), cipher.size(),
                                                        plain.data(), &n),
                                 RC_OK);
                       plain.resize(n);
                       EXPECT_EQ(plain, abc);
                     },
                     {}});

    // |binary| is the expected verdict. Zero, 0x1B and 0x7F are valid UTF-8 but still count as
    // binary, while tab, CR and LF stay text. 0xC3 opens a two-byte sequence, and 0x28 cannot
    // continue it.
    const struct {
      const char* label;
      Bytes plain;
      bool binary;
    } plains[] = {
        {"decryption: a zero byte", Bytes{'a', 0x00, 'b'}, true},
        {"decryption: an escape character", Bytes{'a', 0x1B, 'b'}, true},
        {"decryption: DEL", Bytes{'a', 0x7F, 'b'}, true},
        {"decryption: bytes that are no UTF-8", Bytes{'a', 0xC3, 0x28}, true},
        {"decryption: text with tab and line breaks", bytesOf("明文\ttext\r\nline 2"), false},
    };
    for (const auto& p : plains) {
      const Bytes plain = p.plain;
      const QString cipherHex = hexOf(libraryCipher(*curve, key, plain));
      cases.push_back({std::string(p.label) + on,
                       action<PavrelDlgSM2ENDE>(
                           [key, cipherHex](auto& t) {
                             t.set(ctl::kKey, key.dHex());
                             t.press(ctl::kInputHex);
                             t.set(ctl::kInput, cipherHex);
                           },
                           ctl::kButton2, alg),
                       p.binary, [plain](const Bytes& shown) { EXPECT_EQ(shown, plain); },
                       textOf(plain)});
    }

    const Bytes e = patternBytes(curve->width());
    cases.push_back({"signature: r || s" + on,
                     action<PavrelDlgSM2SignVerify>(
                         [key, e](auto& t) {
                           t.set(ctl::kKey, key.dHex());
                           t.press(ctl::kInputHex);
                           t.set(ctl::kInput, hexOf(e));
                         },
                         ctl::kOk, alg),
                     true,
                     [curve, key, e](const Bytes& sig) {
                       CurveScope scope;
                       // Verifying against |e| itself shows that the page signed the input bytes
                       // as they are, without hashing them first.
                       EXPECT_EQ(curve->verify(e.data(), e.size(), sig.data(), sig.size(),
                                               key.xy.data(), key.xy.data() + curve->width()),
                                 RC_OK);
                     },
                     {}});
  }

  // SM4 page (ECB, one block): the ciphertext, and the decryption back to text.
  {
    const char* key = "0123456789ABCDEFFEDCBA9876543210";
    auto encrypt = action<PavrelDlgSM4>(
        [key](auto& t) {
          t.dlg().choose(PavrelDlgSM4::kMode, 0);     // ECB
          t.dlg().choose(PavrelDlgSM4::kPadding, 0);  // PKCS#7
          t.set(PavrelDlgSM4::kTagLength, "16");
          t.set(ctl::kKey, key);
          t.press(ctl::kInputString);
          // Sixteen characters fill one block, and PKCS#7 then adds a whole block of padding, so
          // the ciphertext is 32 bytes, or 64 hex digits.
          t.set(ctl::kInput, "0123456789abcdef");
        },
        ctl::kOk);
    // ECB takes no IV, so equal key and input give equal ciphertext and the hex-mode run can serve
    // as reference.
    cases.push_back({"SM4: ciphertext", encrypt, true, sameAsHexMode(encrypt), {}});
  }

  // Conversion pages: what they encode is text; what they decode may not be.
  cases.push_back({"hex conversion: encoding",
                   action<PavrelDlgChar>([](auto& t) { t.set(ctl::kInput, "ab"); }, ctl::kOk),
                   false,
                   {},
                   QStringLiteral("6162")});
  // E6 98 8E is the UTF-8 form of one character, so five bytes become three characters.
  cases.push_back(
      {"hex conversion: decoding to text",
       action<PavrelDlgChar>([](auto& t) { t.set(ctl::kInput, "E6988E6162"); }, ctl::kButton2),
       false,
       {},
       QString::fromUtf8("明ab")});
  cases.push_back(
      {"hex conversion: decoding to bytes that are no text",
       action<PavrelDlgChar>([](auto& t) { t.set(ctl::kInput, "610062FF"); }, ctl::kButton2),
       true,
       [](const Bytes& b) {
         EXPECT_EQ(b, (Bytes{'a', 0x00, 'b', 0xFF}));
       },
       {}});
  cases.push_back({"Base64: encoding",
                   action<PavrelDlgB64>([](auto& t) { t.set(ctl::kInput, "abc"); }, ctl::kOk),
                   false,
                   {},
                   QStringLiteral("YWJj")});
  cases.push_back({"Base64: decoding to text",
                   action<PavrelDlgB64>([](auto& t) { t.set(ctl::kInput, "YWJj"); }, ctl::kButton2),
                   false,
                   {},
                   QStringLiteral("abc")});
  // The four characters stand for 0, 0, 7 and 63, six bits each, which join to 00 01 FF.
  cases.push_back({"Base64: decoding to bytes that are no text",
                   action<PavrelDlgB64>([](auto& t) { t.set(ctl::kInput, "AAH/"); }, ctl::kButton2),
                   true,
                   [](const Bytes& b) {
                     EXPECT_EQ(b, (Bytes{0x00, 0x01, 0xFF}));
                   },
                   {}});
  return cases;
}

// A failed ASSERT ends this function only, so the calling loop goes on to the next case.
void checkResult(const ResultCase& c, int outputRadio) {
  const Shown shown = c.run(outputRadio);
  EXPECT_EQ(shown.messages, std::vector<QString>{});
  if (c.binary) {
    // An empty text would pass both the digit check and the even-length check below.
    ASSERT_FALSE(shown.text.isEmpty());
    const QByteArray hex = shown.text.toLatin1();
    EXPECT_TRUE(std::all_of(hex.begin(), hex.end(),
                            [](char ch) {
                              // The cast matters because isdigit is undefined for negative char
                              // values, which Latin-1 characters above 0x7F can give.
                              return std::isdigit(static_cast<unsigned char>(ch)) != 0 ||
                                     (ch >= 'A' && ch <= 'F');
                            }))
        << "not upper-case hex: " << shown.text.toStdString();
    ASSERT_EQ(hex.size() % 2, 0);
    c.checkHex(bytesOfHex(shown.text));
    EXPECT_TRUE(shown.hexChecked);
    EXPECT_FALSE(shown.stringChecked);
    EXPECT_FALSE(shown.fileChecked);
    EXPECT_EQ(shown.mode, DATA_MODE_HEX);
  } else {
    EXPECT_EQ(shown.text.toStdString(), c.text.toStdString());
    EXPECT_FALSE(shown.hexChecked);
    EXPECT_EQ(shown.stringChecked, outputRadio == ctl::kOutputString);
    // On an untouched page a text result must leave the mode unset, not switch it to string.
    EXPECT_EQ(shown.mode, outputRadio == 0 ? DATA_MODE_NONE : DATA_MODE_STRING);
  }
}

TEST(PageResultModes, BinaryResultsInHexWithTheHexRadioTextResultsAsText) {
  for (const ResultCase& c : resultCases()) {
    for (const int outputRadio : {0, ctl::kOutputString}) {
      SCOPED_TRACE(c.name + (outputRadio == 0 ? " (untouched page)" : " (string mode)"));
      checkResult(c, outputRadio);
    }
  }
}

// The conversion pages' hex radio shows the converted bytes themselves (the
// hex text they make or read is the result): text stays as it is there too,
// and only bytes that are no text are spelt out in hex.
TEST(PageResultModes, ConversionPagesInHexModeSpellOutOnlyBytesThatAreNoText) {
  // With the hex radio on, "ab" must give 6162 and not 36313632, the hex of that hex text. In the
  // last row the decoded bytes are no text, so the output equals the input.
  const struct {
    const char* input;
    int button;
    QString shown;
  } cases[] = {
      {"ab", ctl::kOk, QStringLiteral("6162")},
      {"6162", ctl::kButton2, QStringLiteral("ab")},
      {"610062FF", ctl::kButton2, QStringLiteral("610062FF")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    PageUnderTest<PavrelDlgChar> t;
    t.press(ctl::kOutputHex);
    t.set(ctl::kInput, c.input);
    t.press(c.button);
    EXPECT_EQ(t.text(ctl::kOutput).toStdString(), c.shown.toStdString());
    EXPECT_TRUE(t.dlg().isChecked(ctl::kOutputHex));
  }
}

}  // namespace
