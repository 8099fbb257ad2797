// The SM4 page, headless: every mode against known answers (OpenSSL's SM4
// where it has the mode, published vectors where it has not) and back, the
// paddings, every data mode of the input and output boxes, the failures
// (bad lengths, a wrong tag, a wrong padding, unreadable files) answered with
// the page's message and nothing written, and large files streamed in steps
// with progress.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>

#include "Lumetra/sm4.h"
#include "PavrelDlgSM4.h"
#include "curve_cases.h"
#include "page_fixture.h"

namespace {

using namespace pavrel_test;
using page_test::bytesOfHex;
using page_test::hexOf;
using S = PavrelDlgSM4;

// The failure tests expect exactly one message, and the button alone decides which: kOk encrypts
// and kButton2 decrypts, whatever the cause of the failure.
const char kEncryptFailed[] = "SM4加密失败！";
const char kDecryptFailed[] = "SM4解密失败！";

// Positions in the page's lists.
enum Mode { kEcb, kCbc, kCfb, kOfb, kCtr, kGcm, kCcm, kXts };
// The enumerators are passed to choose() as list positions, so their order must match the order of
// the page's lists. Mode is also cast to lumetra::Sm4Mode further down and has to agree with that
// order too.
enum Padding { kPkcs7, kNone, kZero, kIso7816, kX923, kIso10126 };
enum Tweak { kGb, kIeee };

const char kKey[] = "0123456789ABCDEFFEDCBA9876543210";
const char kIv[] = "000102030405060708090A0B0C0D0E0F";
// 32 bytes: the first 16 encrypt the data and the last 16 encrypt the tweak.
const char kXtsKey[] = "2B7E151628AED2A6ABF7158809CF4F3C000102030405060708090A0B0C0D0E0F";

// Takes the text without its terminating zero, and stops at the first zero byte, so binary data
// has to be built another way.
Bytes bytesOf(const char* text) { return Bytes(text, text + std::strlen(text)); }

// SM4 by OpenSSL's EVP, the whole message at once; |pad| is its PKCS#7.
Bytes evpSm4(const char* cipherName, bool encrypt, const Bytes& key, const Bytes& iv,
             const Bytes& in, bool pad = false) {
  // A fetched cipher is owned by the caller and freed at the end, as is the context. If the cipher
  // is not available the failure is recorded and an empty result returned.
  EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, cipherName, nullptr);
  EXPECT_NE(cipher, nullptr) << cipherName;
  if (cipher == nullptr) return {};
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EXPECT_EQ(EVP_CipherInit_ex2(ctx, cipher, key.data(), iv.empty() ? nullptr : iv.data(),
                               encrypt ? 1 : 0, nullptr),
            1);
  // OpenSSL pads block modes by default, so the call is needed for both values of pad. With
  // padding off, an ECB or CBC message that is not whole blocks fails in EVP_CipherFinal_ex.
  EVP_CIPHER_CTX_set_padding(ctx, pad ? 1 : 0);
  Bytes out(in.size() + 32);
  int n = 0;
  int m = 0;
  EXPECT_EQ(EVP_CipherUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(in.size())), 1);
  // The last block goes right behind what the update wrote. 37 bytes in CBC with padding give n =
  // 32 and m = 16, so 48 in all; in CTR they give n = 37 and m = 0.
  EXPECT_EQ(EVP_CipherFinal_ex(ctx, out.data() + n, &m), 1);
  out.resize(static_cast<std::size_t>(n + m));
  EVP_CIPHER_CTX_free(ctx);
  EVP_CIPHER_free(cipher);
  return out;
}

// XTS with the IEEE 1619 tweak rule over whole blocks, from OpenSSL's SM4-ECB:
// T = E_K2(tweak); C_j = E_K1(P_j ^ T) ^ T; T = T * x (a left shift of the
// little-endian value, 0x87 fed back).
Bytes ieeeXtsReference(const Bytes& key, const Bytes& tweak, const Bytes& plain) {
  const Bytes k1(key.begin(), key.begin() + 16);
  const Bytes k2(key.begin() + 16, key.end());
  Bytes t = evpSm4("SM4-ECB", true, k2, {}, tweak);
  Bytes out;
  // Needs a length that is a multiple of 16: each round takes a full block and there is no
  // ciphertext stealing. An empty message gives an empty result.
  for (std::size_t j = 0; j < plain.size(); j += 16) {
    Bytes block(plain.begin() + static_cast<std::ptrdiff_t>(j),
                plain.begin() + static_cast<std::ptrdiff_t>(j + 16));
    for (int i = 0; i < 16; ++i) block[i] ^= t[i];
    block = evpSm4("SM4-ECB", true, k1, {}, block);
    for (int i = 0; i < 16; ++i) block[i] ^= t[i];
    out.insert(out.end(), block.begin(), block.end());
    // The top bit is read before the shift destroys it. Byte 15 is the most significant one, since
    // the value is little-endian.
    const bool carry = (t[15] & 0x80) != 0;
    // Runs from the top byte down so that t[i - 1] still has its old value when its top bit moves
    // into t[i]. With t[0] = 0x80 and the rest zero, t[1] becomes 0x01 and t[0] becomes 0x00.
    for (int i = 15; i > 0; --i) t[i] = static_cast<std::uint8_t>((t[i] << 1) | (t[i - 1] >> 7));
    // With t[15] = 0x80 and the rest zero the shift leaves nothing, and the carry turns t[0] into
    // 0x87.
    t[0] = static_cast<std::uint8_t>((t[0] << 1) ^ (carry ? 0x87 : 0));
  }
  return out;
}

// The page fixture with a temporary folder of its own. Each instance starts with a new page and an
// empty folder, which is removed with the instance, so a test that makes one per row carries
// nothing over.
struct Sm4Page : PageUnderTest<PavrelDlgSM4> {
  QTemporaryDir dir;
  QString path(const char* name) { return dir.filePath(QString::fromLatin1(name)); }

  // The settings of one operation; empty boxes are left as they are.
  void setUp(int mode, const char* key, const char* iv = "", int padding = kPkcs7,
             const char* aad = "", int tagLength = 16, int tweak = kGb) {
    // All settings are set in each call, also those the mode does not use; the defaults stand in
    // for these. The radio buttons and the input and output boxes are not touched, so a test can
    // prepare them before or after.
    dlg().choose(S::kMode, mode);
    dlg().choose(S::kPadding, padding);
    dlg().choose(S::kXtsTweak, tweak);
    set(ctl::kKey, key);
    set(ctl::kParam, iv);
    set(S::kAad, aad);
    set(S::kTagLength, QString::number(tagLength));
  }
  // Hex in, hex out: the output box after |button|.
  QString runHex(int button, const QString& inputHex) {
    // The radio buttons come before the text so that the box is read in the mode it was filled
    // for. The output box is returned even after a failure, when it holds what was there before,
    // so callers also look at sink.messages.
    press(ctl::kInputHex);
    press(ctl::kOutputHex);
    set(ctl::kInput, inputHex);
    press(button);
    return text(ctl::kOutput);
  }
  // QDir::System adds special files such as a FIFO. The list comes sorted by name, and the tests
  // compare it with lists in that order.
  QStringList files() { return QDir(dir.path()).entryList(QDir::Files | QDir::System); }
};

// ---------------------------------------------------------------------------
// Modes

struct ModeCase {
  const char* name;
  int mode;
  // Matters for ECB and CBC only. The other rows pass kPkcs7 as a filler and expect a result
  // without padding.
  int padding;
  const char* key;
  const char* iv;
  const char* aad;
  int tagLength;
  int tweak;
  Bytes plain;
  // A function, so the reference is worked out inside the loop, under the row's trace. The lambdas
  // capture the test's locals by reference and may not outlive them.
  std::function<Bytes()> expected;  // the ciphertext (|| tag)
};

// Encrypts each row's message, compares with the reference, then feeds the page's own output back
// through the decrypt button with the settings unchanged. Both steps must end without a message.
TEST(Sm4PageModes, EachModeGivesTheKnownAnswerAndDecryptsBack) {
  const Bytes key = bytesOfHex(QString::fromLatin1(kKey));
  const Bytes iv = bytesOfHex(QString::fromLatin1(kIv));
  const Bytes message = patternBytes(37);  // neither empty nor whole blocks
  const Bytes blocks = patternBytes(48);
  // The published vectors: GB/T 32907-2016's example; Wycheproof's SM4-GCM
  // test 1 and SM4-CCM tests 51 and 122 (tests/data/wycheproof); the XTS
  // example of GB/T 17964-2021 (a last partial block, so ciphertext stealing).
  const Bytes gcmMsg = bytesOfHex(
      QStringLiteral("aaaaaaaaaaaaaaaabbbbbbbbbbbbbbbbccccccccccccccccdddddddddddddddd"
                     "eeeeeeeeeeeeeeeeffffffffffffffffeeeeeeeeeeeeeeeeaaaaaaaaaaaaaaaa"));
  const Bytes ccm51Msg =
      bytesOfHex(QStringLiteral("b542c2f3f81670ddf74f15184ab7de17e057cde9eef92babdb837500774c19"));
  const Bytes ccm122Msg =
      bytesOfHex(QStringLiteral("b6b05021ae99e4afe0ec92c009d06c4286020fabca1c1ac768faf184506191"));
  const Bytes xtsMsg =
      bytesOfHex(QStringLiteral("6BC1BEE22E409F96E93D7E117393172AAE2D8A571E03AC9C9EB76FAC45AF8E51"
                                "30C81C46A35CE411E5FBC1191A0A52EFF69F2445DF4F9B17"));
  auto hex = [](const char* h) { return [h] { return bytesOfHex(QString::fromLatin1(h)); }; };
  // The authenticated modes expect the tag behind the ciphertext: 64 + 16 = 80 bytes for GCM, 31 +
  // 16 = 47 and 31 + 4 = 35 for the two CCM rows. The CTR row starting at all FF wraps to zero
  // after the first block, so a counter that carried through fewer bits would give another second
  // block.
  const ModeCase cases[] = {
      {"ECB, GB/T 32907 example", kEcb, kNone, kKey, "", "", 16, kGb, key,
       hex("681EDF34D206965E86B3E94F536E4246")},
      {"ECB, PKCS#7", kEcb, kPkcs7, kKey, "", "", 16, kGb, message,
       [&] { return evpSm4("SM4-ECB", true, key, {}, message, true); }},
      {"CBC, PKCS#7", kCbc, kPkcs7, kKey, kIv, "", 16, kGb, message,
       [&] { return evpSm4("SM4-CBC", true, key, iv, message, true); }},
      {"CBC, whole blocks unpadded", kCbc, kNone, kKey, kIv, "", 16, kGb, blocks,
       [&] { return evpSm4("SM4-CBC", true, key, iv, blocks); }},
      {"CFB", kCfb, kPkcs7, kKey, kIv, "", 16, kGb, message,
       [&] { return evpSm4("SM4-CFB", true, key, iv, message); }},
      {"OFB", kOfb, kPkcs7, kKey, kIv, "", 16, kGb, message,
       [&] { return evpSm4("SM4-OFB", true, key, iv, message); }},
      {"CTR", kCtr, kPkcs7, kKey, kIv, "", 16, kGb, message,
       [&] { return evpSm4("SM4-CTR", true, key, iv, message); }},
      {"CTR, the counter carried through all 128 bits", kCtr, kPkcs7, kKey,
       "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", "", 16, kGb, message,
       [&] { return evpSm4("SM4-CTR", true, key, Bytes(16, 0xFF), message); }},
      {"GCM, Wycheproof 1", kGcm, kPkcs7, "0123456789abcdeffedcba9876543210",
       "00001234567800000000abcd", "feedfacedeadbeeffeedfacedeadbeefabaddad2", 16, kGb, gcmMsg,
       hex("17f399f08c67d5ee19d0dc9969c4bb7d5fd46fd3756489069157b282bb200735"
           "d82710ca5c22f0ccfa7cbf93d496ac15a56834cbcf98c397b4024a2691233b8d"
           "83de3541e4c2b58177e065a9bf7b62ec")},
      {"CCM, Wycheproof 51", kCcm, kPkcs7, "2c9b9ff47d742c4ab224e9ca1ed57c4c",
       "91f7d359a3cd0169402db7b2", "72175bdfdb4a23e97fdcbd263baf4316", 16, kGb, ccm51Msg,
       hex("1ce3b5d10966e86d2ff22eff5bbfe253ae8da119193edd09165d755645b811"
           "25c8b12e3be9e41e3bb88df2cac3d75c")},
      {"CCM, Wycheproof 122, 4-byte tag", kCcm, kPkcs7, "7645874cc7a9f0e7443203abec23455b",
       "ce566b866ef0fd3b096f3e9e", "1e00469ad45b2c24cddba52985169aab", 4, kGb, ccm122Msg,
       hex("c20616702b59922223c27a15079b06d3d98329a6a3f4ae9cbe64b20f292111"
           "8b4fa3f9")},
      {"XTS, GB/T 17964 example", kXts, kPkcs7, kXtsKey, "F0F1F2F3F4F5F6F7F8F9FAFBFCFDFEFF", "", 16,
       kGb, xtsMsg,
       hex("E9538251C71D7B80BBE4483FEF497BD12C5C581BD6242FC51E08964FB4F60FDB"
           "0BA42F63499279213D318D2C11F6886E903BE7F93A1B3479")},
      {"XTS, IEEE 1619 tweak rule", kXts, kPkcs7, kXtsKey, kIv, "", 16, kIeee, blocks,
       [&] { return ieeeXtsReference(bytesOfHex(QString::fromLatin1(kXtsKey)), iv, blocks); }},
  };
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(c.name);
    Sm4Page t;
    t.setUp(c.mode, c.key, c.iv, c.padding, c.aad, c.tagLength, c.tweak);
    const QString cipher = t.runHex(ctl::kOk, hexOf(c.plain));
    EXPECT_EQ(t.sink.messages, std::vector<QString>{});
    EXPECT_EQ(cipher, hexOf(c.expected()));
    EXPECT_EQ(t.runHex(ctl::kButton2, cipher), hexOf(c.plain));
    EXPECT_EQ(t.sink.messages, std::vector<QString>{});
  }
}

TEST(Sm4PageModes, TheTwoXtsTweakRulesDifferFromTheSecondBlockOn) {
  // The first block uses the encrypted tweak itself under either rule; only
  // the step to the next block's tweak differs.
  const QString plain = hexOf(patternBytes(32));
  QString shown[2];
  for (int tweak : {kGb, kIeee}) {
    Sm4Page t;
    t.setUp(kXts, kXtsKey, kIv, kPkcs7, "", 16, tweak);
    shown[tweak] = t.runHex(ctl::kOk, plain);
    // 32 bytes are 64 hex digits, so left(32) below is the first block and mid(32) the second.
    ASSERT_EQ(shown[tweak].size(), 64);
  }
  EXPECT_EQ(shown[kGb].left(32), shown[kIeee].left(32));
  EXPECT_NE(shown[kGb].mid(32), shown[kIeee].mid(32));
}

TEST(Sm4PageModes, OnlyTheSettingsOfTheChosenModeCanBeChanged) {
  const struct {
    int mode;
    bool iv, padding, aead, tweak;
  } cases[] = {
      {kEcb, false, true, false, false}, {kCbc, true, true, false, false},
      {kCfb, true, false, false, false}, {kOfb, true, false, false, false},
      {kCtr, true, false, false, false}, {kGcm, true, false, true, false},
      {kCcm, true, false, true, false},  {kXts, true, false, false, true},
  };
  // One page goes through all modes in turn, so a control must also come back on after a mode that
  // turned it off: the IV box is off for ECB and on again for CBC.
  Sm4Page t;
  EXPECT_EQ(t.dlg().itemText(S::kMode, t.dlg().curSel(S::kMode)), QStringLiteral("CBC"));
  EXPECT_EQ(t.dlg().itemText(S::kPadding, t.dlg().curSel(S::kPadding)), QStringLiteral("PKCS#7"));
  for (const auto& c : cases) {
    SCOPED_TRACE(S::modeLabel(c.mode));
    t.dlg().choose(S::kMode, c.mode);
    EXPECT_EQ(t.dlg().itemText(S::kMode, c.mode), QString::fromLatin1(S::modeLabel(c.mode)));
    EXPECT_EQ(t.dlg().isEnabled(ctl::kParam), c.iv);
    EXPECT_EQ(t.dlg().isEnabled(S::kPadding), c.padding);
    EXPECT_EQ(t.dlg().isEnabled(S::kAad), c.aead);
    EXPECT_EQ(t.dlg().isEnabled(S::kTagLength), c.aead);
    EXPECT_EQ(t.dlg().isEnabled(S::kXtsTweak), c.tweak);
  }
}

// ---------------------------------------------------------------------------
// Paddings

// The padded message by the rule of each kind (ISO 10126 is random but for
// its last byte, so it has none here).
Bytes padded(int padding, Bytes m) {
  // From 1 to 16, never 0: 33 bytes need 15, and 16 bytes get a whole block of 16.
  const std::size_t n = 16 - m.size() % 16;
  switch (padding) {
    case kPkcs7:
      m.insert(m.end(), n, static_cast<std::uint8_t>(n));
      break;
    case kZero:
      // Zero padding adds nothing to whole blocks, unlike PKCS#7, ISO 7816 and X9.23 here, which
      // add a block of 16.
      if (m.size() % 16 != 0) m.insert(m.end(), n, 0);
      break;
    case kIso7816:
      m.push_back(0x80);
      m.insert(m.end(), n - 1, 0);
      break;
    case kX923:
      // Zeros first, then the count in the last byte: 15 bytes of message get just 0x01, 33 get
      // fourteen zeros and 0x0F.
      m.insert(m.end(), n - 1, 0);
      m.push_back(static_cast<std::uint8_t>(n));
      break;
    // Leaves the message as it is, which is what kNone means. The caller handles kIso10126 before
    // it gets here.
    default:
      break;
  }
  return m;
}

TEST(Sm4PagePaddings, EachPaddingOfCbcIsTheStandardOneAndIsTakenOff) {
  const Bytes key = bytesOfHex(QString::fromLatin1(kKey));
  const Bytes iv = bytesOfHex(QString::fromLatin1(kIv));
  for (int padding : {kPkcs7, kNone, kZero, kIso7816, kX923, kIso10126}) {
    // Nothing, one byte, one short of a block, a full block and more than two blocks; 15 gives the
    // smallest padding and 0 and 16 the largest.
    for (std::size_t length : {0u, 1u, 15u, 16u, 33u}) {
      if (padding == kNone && length % 16 != 0) continue;
      if (padding == kZero && length == 0) continue;  // nothing to pad, nothing to show
      SCOPED_TRACE(::testing::Message() << S::paddingLabel(padding) << ", " << length << " bytes");
      // Bytes 1, 2, ...: no zero at the end, which zero padding would take.
      Bytes message(length);
      for (std::size_t i = 0; i < length; ++i) message[i] = static_cast<std::uint8_t>(i + 1);
      Sm4Page t;
      t.setUp(kCbc, kKey, kIv, padding);
      const QString cipher = t.runHex(ctl::kOk, hexOf(message));
      ASSERT_EQ(t.sink.messages, std::vector<QString>{});
      // OpenSSL decrypts without removing the padding, so the padding bytes the page wrote can be
      // seen and compared.
      const Bytes inner = evpSm4("SM4-CBC", false, key, iv, bytesOfHex(cipher));
      if (padding == kIso10126) {
        // For 33 bytes n is 15: the result must be 48 bytes, start with the message and end in 15.
        // The 14 random bytes between are not compared.
        const std::size_t n = 16 - length % 16;
        ASSERT_EQ(inner.size(), length + n);
        EXPECT_EQ(Bytes(inner.begin(), inner.begin() + static_cast<std::ptrdiff_t>(length)),
                  message);
        EXPECT_EQ(inner.back(), n);
      } else {
        EXPECT_EQ(inner, padded(padding, message));
      }
      EXPECT_EQ(t.runHex(ctl::kButton2, cipher), hexOf(message));
      EXPECT_EQ(t.sink.messages, std::vector<QString>{});
    }
  }
}

// ---------------------------------------------------------------------------
// Data modes

TEST(Sm4PageDataModes, EveryInputAndOutputMode) {
  const Bytes key = bytesOfHex(QString::fromLatin1(kKey));
  const Bytes iv = bytesOfHex(QString::fromLatin1(kIv));
  const Bytes plain = bytesOf("SM4 分组密码, CBC");
  const Bytes cipher = evpSm4("SM4-CBC", true, key, iv, plain, true);
  const Bytes binary{'a', 0x00, 'b', 0x01};  // a plaintext that is no text
  const Bytes binaryCipher = evpSm4("SM4-CBC", true, key, iv, binary, true);
  const struct {
    const char* name;
    int button;
    int inputRadio;  // 0: untouched
    int outputRadio;
    Bytes in;
    Bytes out;
    bool shownAsHex;  // the output box in hex, with the hex radio checked
  } cases[] = {
      {"untouched radios: text in, hex out (no text)", ctl::kOk, 0, 0, plain, cipher, true},
      {"string in, hex out", ctl::kOk, ctl::kInputString, ctl::kOutputHex, plain, cipher, true},
      {"string in, string out: no text, so hex", ctl::kOk, ctl::kInputString, ctl::kOutputString,
       plain, cipher, true},
      {"hex in, file out", ctl::kOk, ctl::kInputHex, ctl::kOutputFile, plain, cipher, false},
      {"file in, hex out", ctl::kOk, ctl::kInputFile, ctl::kOutputHex, plain, cipher, true},
      {"file in, file out", ctl::kOk, ctl::kInputFile, ctl::kOutputFile, plain, cipher, false},
      {"hex in, string out: text", ctl::kButton2, ctl::kInputHex, ctl::kOutputString, cipher, plain,
       false},
      {"hex in, hex out", ctl::kButton2, ctl::kInputHex, ctl::kOutputHex, cipher, plain, true},
      {"file in, string out: text", ctl::kButton2, ctl::kInputFile, ctl::kOutputString, cipher,
       plain, false},
      {"file in, file out", ctl::kButton2, ctl::kInputFile, ctl::kOutputFile, cipher, plain, false},
      {"hex in, string out: a zero byte, so hex", ctl::kButton2, ctl::kInputHex, ctl::kOutputString,
       binaryCipher, binary, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << (c.button == ctl::kOk ? "encrypt: " : "decrypt: ") << c.name);
    Sm4Page t;
    t.setUp(kCbc, kKey, kIv);
    // The mode radios are pressed before the boxes are filled. Rows with 0 press none and so show
    // what a new page does by itself.
    if (c.inputRadio != 0) t.press(c.inputRadio);
    if (c.outputRadio != 0) t.press(c.outputRadio);
    switch (c.inputRadio) {
      case ctl::kInputFile:
        writeAll(t.path("in.bin"), c.in);
        t.set(ctl::kInput, t.path("in.bin"));
        break;
      case ctl::kInputHex:
        t.set(ctl::kInput, hexOf(c.in));
        break;
      default:
        t.set(ctl::kInput, QString::fromUtf8(reinterpret_cast<const char*>(c.in.data()),
                                             static_cast<qsizetype>(c.in.size())));
    }
    // In file mode the output box names the file and must keep that name. Otherwise it starts as
    // old, so a page that wrote nothing would fail.
    const bool toFile = c.outputRadio == ctl::kOutputFile;
    t.set(ctl::kOutput, toFile ? t.path("out.bin") : QStringLiteral("old"));
    t.press(c.button);
    EXPECT_EQ(t.sink.messages, std::vector<QString>{});
    if (toFile) {
      EXPECT_EQ(readAll(t.path("out.bin")), c.out);
      EXPECT_EQ(t.text(ctl::kOutput), t.path("out.bin"));
    } else if (c.shownAsHex) {
      EXPECT_EQ(t.text(ctl::kOutput), hexOf(c.out));
      EXPECT_TRUE(t.dlg().isChecked(ctl::kOutputHex));
      // Where text was asked for but the result is no text, the page itself must have moved to
      // hex: the radio button and the stored mode change along with the shown digits.
      EXPECT_EQ(t.page.outputMode(), DATA_MODE_HEX);
    } else {
      EXPECT_EQ(t.text(ctl::kOutput).toUtf8(),
                QByteArray(reinterpret_cast<const char*>(c.out.data()),
                           static_cast<qsizetype>(c.out.size())));
      EXPECT_TRUE(t.dlg().isChecked(c.outputRadio));
    }
  }
}

// ---------------------------------------------------------------------------
// Failures

TEST(Sm4PageFailures, AnsweredWithThePageMessageAndNothingWritten) {
  // Wycheproof SM4-GCM test 1: ciphertext || tag.
  const char* gcmKey = "0123456789abcdeffedcba9876543210";
  const char* gcmIv = "00001234567800000000abcd";
  const char* gcmAad = "feedfacedeadbeeffeedfacedeadbeefabaddad2";
  const QString gcmSealed = QStringLiteral(
      "17f399f08c67d5ee19d0dc9969c4bb7d5fd46fd3756489069157b282bb200735"
      "d82710ca5c22f0ccfa7cbf93d496ac15a56834cbcf98c397b4024a2691233b8d"
      "83de3541e4c2b58177e065a9bf7b62ec");
  // Changes one hex digit to a different one: 0 becomes 1, anything else becomes 0. The string is
  // passed by value, so the original stays whole.
  auto flipped = [](QString hex, int digit) {
    hex[digit] = hex[digit] == QLatin1Char('0') ? QLatin1Char('1') : QLatin1Char('0');
    return hex;
  };
  // Wycheproof SM4-CCM test 51.
  const QString ccmSealed = QStringLiteral(
      "1ce3b5d10966e86d2ff22eff5bbfe253ae8da119193edd09165d755645b811"
      "25c8b12e3be9e41e3bb88df2cac3d75c");
  // A block whose last byte, 0x00, is no PKCS#7 padding.
  const Bytes unpadded = evpSm4("SM4-CBC", true, bytesOfHex(QString::fromLatin1(kKey)),
                                bytesOfHex(QString::fromLatin1(kIv)), Bytes(16, 0));
  const QString sixteen = hexOf(patternBytes(16));

  struct Case {
    const char* name;
    int button;
    std::function<void(Sm4Page&)> arrange;  // settings, then the input box
    bool boxOnly = false;                   // a failure of the output box alone
  };
  // Each row starts from an input that works and breaks what it names. Keys are given in hex
  // digits: 30 are 15 bytes, 34 are 17. The tag rows use a 12-byte nonce valid in both modes, so
  // the tag length is the only cause; CCM allows even lengths from 4 to 16, which rules out 5.
  const Case cases[] = {
      {"key of 15 bytes", ctl::kOk,
       [&](Sm4Page& t) { t.setUp(kCbc, "0123456789ABCDEFFEDCBA98765432", kIv); }},
      {"key of 17 bytes", ctl::kOk,
       [&](Sm4Page& t) { t.setUp(kCbc, "0123456789ABCDEFFEDCBA987654321000", kIv); }},
      {"key with an odd digit", ctl::kOk,
       [&](Sm4Page& t) { t.setUp(kCbc, "0123456789ABCDEFFEDCBA98765432100", kIv); }},
      {"key with a character that is no hex digit", ctl::kOk,
       [&](Sm4Page& t) { t.setUp(kCbc, "0123456789ABCDEFFEDCBA987654321G", kIv); }},
      {"no key", ctl::kOk, [&](Sm4Page& t) { t.setUp(kCbc, "", kIv); }},
      {"XTS with a 16-byte key", ctl::kOk, [&](Sm4Page& t) { t.setUp(kXts, kKey, kIv); }},
      {"XTS with a 16-byte key, decrypting", ctl::kButton2,
       [&](Sm4Page& t) { t.setUp(kXts, kKey, kIv); }},
      {"CBC with an IV of 15 bytes", ctl::kOk,
       [&](Sm4Page& t) { t.setUp(kCbc, kKey, "000102030405060708090A0B0C0D0E"); }},
      {"CTR with no counter block", ctl::kOk, [&](Sm4Page& t) { t.setUp(kCtr, kKey, ""); }},
      {"XTS with a tweak of 8 bytes", ctl::kOk,
       [&](Sm4Page& t) { t.setUp(kXts, kXtsKey, "0001020304050607"); }},
      {"GCM with no nonce", ctl::kOk, [&](Sm4Page& t) { t.setUp(kGcm, kKey, ""); }},
      {"CCM with a nonce of 6 bytes", ctl::kOk,
       [&](Sm4Page& t) { t.setUp(kCcm, kKey, "000102030405"); }},
      {"CCM with a nonce of 14 bytes", ctl::kOk,
       [&](Sm4Page& t) { t.setUp(kCcm, kKey, "000102030405060708090A0B0C0D"); }},
      {"GCM with a tag of 3 bytes", ctl::kOk,
       [&](Sm4Page& t) { t.setUp(kGcm, kKey, gcmIv, kPkcs7, "", 3); }},
      {"GCM with a tag of 17 bytes", ctl::kOk,
       [&](Sm4Page& t) { t.setUp(kGcm, kKey, gcmIv, kPkcs7, "", 17); }},
      {"CCM with a tag of 5 bytes", ctl::kOk,
       [&](Sm4Page& t) { t.setUp(kCcm, kKey, gcmIv, kPkcs7, "", 5); }},
      {"tag length that is no number", ctl::kOk,
       [&](Sm4Page& t) {
         t.setUp(kGcm, kKey, gcmIv);
         t.set(S::kTagLength, "16 bytes");
       }},
      {"AAD that is no hex", ctl::kOk,
       [&](Sm4Page& t) { t.setUp(kGcm, kKey, gcmIv, kPkcs7, "feedface?"); }},
      {"GCM: a tampered tag", ctl::kButton2,
       [&](Sm4Page& t) {
         t.setUp(kGcm, gcmKey, gcmIv, kPkcs7, gcmAad);
         t.set(ctl::kInput, flipped(gcmSealed, gcmSealed.size() - 1));
       }},
      {"GCM: a tampered ciphertext", ctl::kButton2,
       [&](Sm4Page& t) {
         t.setUp(kGcm, gcmKey, gcmIv, kPkcs7, gcmAad);
         t.set(ctl::kInput, flipped(gcmSealed, 0));
       }},
      {"GCM: other additional data", ctl::kButton2,
       [&](Sm4Page& t) {
         t.setUp(kGcm, gcmKey, gcmIv, kPkcs7, "feedface");
         t.set(ctl::kInput, gcmSealed);
       }},
      {"GCM: a tag cut short", ctl::kButton2,
       [&](Sm4Page& t) {
         t.setUp(kGcm, gcmKey, gcmIv, kPkcs7, gcmAad);
         // Two digits are one byte. The tag length stays 16, so the last 16 of the 79 bytes are
         // taken for the tag and one ciphertext byte slips into it.
         t.set(ctl::kInput, gcmSealed.left(gcmSealed.size() - 2));
       }},
      {"GCM: shorter than its tag", ctl::kButton2,
       [&](Sm4Page& t) {
         t.setUp(kGcm, gcmKey, gcmIv, kPkcs7, gcmAad);
         t.set(ctl::kInput, QStringLiteral("83de3541e4c2b58177e065a9bf7b62"));
       }},
      {"CCM: a tampered tag", ctl::kButton2,
       [&](Sm4Page& t) {
         t.setUp(kCcm, "2c9b9ff47d742c4ab224e9ca1ed57c4c", "91f7d359a3cd0169402db7b2", kPkcs7,
                 "72175bdfdb4a23e97fdcbd263baf4316");
         t.set(ctl::kInput, flipped(ccmSealed, ccmSealed.size() - 1));
       }},
      {"CCM: shorter than its tag", ctl::kButton2,
       [&](Sm4Page& t) {
         t.setUp(kCcm, "2c9b9ff47d742c4ab224e9ca1ed57c4c", "91f7d359a3cd0169402db7b2");
         t.set(ctl::kInput, QStringLiteral("25c8b12e"));
       }},
      {"CBC: a wrong padding", ctl::kButton2,
       [&](Sm4Page& t) {
         t.setUp(kCbc, kKey, kIv);
         t.set(ctl::kInput, hexOf(unpadded));
       }},
      {"CBC: a ciphertext that is not whole blocks", ctl::kButton2,
       [&](Sm4Page& t) {
         t.setUp(kCbc, kKey, kIv);
         t.set(ctl::kInput, hexOf(unpadded).left(30));
       }},
      {"CBC unpadded: a message that is not whole blocks", ctl::kOk,
       [&](Sm4Page& t) {
         t.setUp(kCbc, kKey, kIv, kNone);
         t.set(ctl::kInput, hexOf(patternBytes(17)));
       }},
      {"XTS: under one block", ctl::kOk,
       [&](Sm4Page& t) {
         t.setUp(kXts, kXtsKey, kIv);
         t.set(ctl::kInput, hexOf(patternBytes(15)));
       }},
      {"input file missing", ctl::kOk,
       [&](Sm4Page& t) {
         t.setUp(kCbc, kKey, kIv);
         t.press(ctl::kInputFile);
         t.set(ctl::kInput, t.path("missing.bin"));
       }},
      {"input file a folder", ctl::kButton2,
       [&](Sm4Page& t) {
         t.setUp(kCbc, kKey, kIv);
         t.press(ctl::kInputFile);
         t.set(ctl::kInput, t.dir.path());
       }},
      {"a file whose result is too large for the output box", ctl::kOk,
       [&](Sm4Page& t) {
         t.setUp(kCtr, kKey, kIv);
         // One byte more than 1 MiB. CTR keeps the length, so the result is that size too. Sent to
         // a file it would succeed, which is why the row is marked boxOnly.
         writeAll(t.path("large.bin"), patternBytes((std::size_t{1} << 20) + 1));
         t.press(ctl::kInputFile);
         t.set(ctl::kInput, t.path("large.bin"));
       },
       true},
      {"input box too long for a page buffer", ctl::kOk,
       [&](Sm4Page& t) {
         t.setUp(kCtr, kKey, kIv);
         // Valid hex for 2048 bytes, and CTR takes any length, so the length of the text is the
         // only thing that can fail.
         t.set(ctl::kInput, QString(4096, QLatin1Char('A')));
       }},
  };
  for (const Case& c : cases) {
    // Each case twice: to the output box, and to a file that exists already.
    for (const bool toFile : {false, true}) {
      if (toFile && c.boxOnly) continue;
      SCOPED_TRACE(::testing::Message() << c.name << (toFile ? ", to a file" : ", to the box"));
      Sm4Page t;
      // A working hex input goes in first and arrange() comes after it, so that a row overrides
      // just the parts it needs. The key and nonce rows leave the 16-byte input alone.
      t.press(ctl::kInputHex);
      t.set(ctl::kInput, sixteen);
      c.arrange(t);
      const Bytes before = bytesOf("the file as it was");
      if (toFile) {
        // The target exists with known content, so a page that truncated it before finding the
        // failure would be noticed.
        writeAll(t.path("out.bin"), before);
        t.press(ctl::kOutputFile);
        t.set(ctl::kOutput, t.path("out.bin"));
      } else {
        t.press(ctl::kOutputHex);
        t.set(ctl::kOutput, QStringLiteral("old"));
      }
      // Taken after arrange() and the output file are in place, so that a later difference can
      // only come from the button.
      const QStringList filesBefore = t.files();
      t.press(c.button);
      EXPECT_EQ(t.sink.messages, std::vector<QString>{QString::fromUtf8(
                                     c.button == ctl::kOk ? kEncryptFailed : kDecryptFailed)});
      if (toFile) {
        EXPECT_EQ(readAll(t.path("out.bin")), before);
        EXPECT_EQ(t.files(), filesBefore) << "no file left behind";
      } else {
        EXPECT_EQ(t.text(ctl::kOutput), QStringLiteral("old"));
      }
    }
  }
}

TEST(Sm4PageFailures, AnOutputFileThatCannotBeWrittenIsAFailure) {
  const struct {
    const char* name;
    const char* output;  // under the test's folder; "" for the folder itself
  } cases[] = {
      {"in a folder that does not exist", "missing/out.bin"},
      {"a folder", ""},
  };
  for (const auto& c : cases) {
    for (const int button : {ctl::kOk, ctl::kButton2}) {
      SCOPED_TRACE(::testing::Message()
                   << c.name << (button == ctl::kOk ? ", encrypt" : ", decrypt"));
      Sm4Page t;
      // CTR accepts the same 40 bytes in both directions, so the output path is the only cause of
      // failure for either button.
      t.setUp(kCtr, kKey, kIv);
      t.press(ctl::kInputHex);
      t.press(ctl::kOutputFile);
      t.set(ctl::kInput, hexOf(patternBytes(40)));
      t.set(ctl::kOutput, *c.output ? t.path(c.output) : t.dir.path());
      t.press(button);
      EXPECT_EQ(t.sink.messages, std::vector<QString>{QString::fromUtf8(
                                     button == ctl::kOk ? kEncryptFailed : kDecryptFailed)});
      // The input is in the box, so the folder starts without files and must stay so. The missing
      // folder must not be created either.
      EXPECT_TRUE(t.files().isEmpty());
      EXPECT_FALSE(QFileInfo::exists(t.path("missing")));
    }
  }
}

TEST(Sm4PageFailures, AWrongTagWritesNothingToAFileNotThereBefore) {
  for (const int mode : {kGcm, kCcm}) {
    SCOPED_TRACE(S::modeLabel(mode));
    Sm4Page t;
    t.setUp(mode, kKey, "00001234567800000000abcd", kPkcs7, "0102");
    // A sealed message of several steps of the reader, in a file.
    const Bytes plain = patternBytes(3 * 256 * 1024 + 7);
    writeAll(t.path("plain.bin"), plain);
    t.press(ctl::kInputFile);
    t.press(ctl::kOutputFile);
    t.set(ctl::kInput, t.path("plain.bin"));
    t.set(ctl::kOutput, t.path("sealed.bin"));
    t.press(ctl::kOk);
    ASSERT_EQ(t.sink.messages, std::vector<QString>{});
    Bytes sealed = readAll(t.path("sealed.bin"));
    ASSERT_EQ(sealed.size(), plain.size() + 16);
    sealed.back() ^= 0x01;
    writeAll(t.path("sealed.bin"), sealed);

    t.set(ctl::kInput, t.path("sealed.bin"));
    t.set(ctl::kOutput, t.path("opened.bin"));
    t.press(ctl::kButton2);
    EXPECT_EQ(t.sink.messages, std::vector<QString>{QString::fromUtf8(kDecryptFailed)});
    // The tag comes last in the file, so it can be checked only after the whole ciphertext was
    // read; the target name must still not appear.
    EXPECT_FALSE(QFileInfo::exists(t.path("opened.bin")));
    EXPECT_EQ(t.files(), (QStringList{QStringLiteral("plain.bin"), QStringLiteral("sealed.bin")}));

    // The untampered file opens.
    sealed.back() ^= 0x01;
    writeAll(t.path("sealed.bin"), sealed);
    t.sink.messages.clear();
    t.press(ctl::kButton2);
    EXPECT_EQ(t.sink.messages, std::vector<QString>{});
    EXPECT_EQ(readAll(t.path("opened.bin")), plain);
  }
}

TEST(Sm4PageFailures, AWrongTagReleasesNothingIntoAFifo) {
  // A FIFO is written directly, and what went there cannot be taken back: the
  // page holds the plaintext until the tag matched.
  const QString sealedHex = QStringLiteral(
      "17f399f08c67d5ee19d0dc9969c4bb7d5fd46fd3756489069157b282bb200735"
      "d82710ca5c22f0ccfa7cbf93d496ac15a56834cbcf98c397b4024a2691233b8d"
      "83de3541e4c2b58177e065a9bf7b62ec");
  for (const bool tampered : {true, false}) {
    SCOPED_TRACE(tampered ? "tampered" : "intact");
    Sm4Page t;
    const QByteArray fifo = t.path("fifo").toLocal8Bit();
    ASSERT_EQ(mkfifo(fifo.constData(), 0600), 0);
    // The reader must be open before the page writes: opening a FIFO for writing waits for a
    // reader, and test and page share one thread. O_NONBLOCK makes this open return at once
    // although there is no writer yet.
    const int reader = ::open(fifo.constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    t.setUp(kGcm, "0123456789abcdeffedcba9876543210", "00001234567800000000abcd", kPkcs7,
            "feedfacedeadbeeffeedfacedeadbeefabaddad2");
    QString input = sealedHex;
    // The last digit is c, so this changes the tag's last byte from 0xEC to 0xED.
    if (tampered) input[input.size() - 1] = QLatin1Char('d');
    t.press(ctl::kInputHex);
    t.press(ctl::kOutputFile);
    t.set(ctl::kInput, input);
    t.set(ctl::kOutput, t.path("fifo"));
    t.press(ctl::kButton2);
    std::uint8_t buffer[256];
    // The 64 bytes fit into the pipe's buffer, so the page can finish before anything is read.
    // With nothing written the read gives 0 at end of file, or -1 while a writer is still open;
    // the tampered run accepts either.
    const ssize_t n = ::read(reader, buffer, sizeof buffer);
    ::close(reader);
    if (tampered) {
      EXPECT_EQ(t.sink.messages, std::vector<QString>{QString::fromUtf8(kDecryptFailed)});
      EXPECT_LE(n, 0) << "plaintext reached the FIFO";
    } else {
      EXPECT_EQ(t.sink.messages, std::vector<QString>{});
      ASSERT_EQ(n, 64);
      EXPECT_EQ(hexOf(Bytes(buffer, buffer + 64)),
                QStringLiteral("AAAAAAAAAAAAAAAABBBBBBBBBBBBBBBBCCCCCCCCCCCCCCCCDDDDDDDDDDDDDDDD"
                               "EEEEEEEEEEEEEEEEFFFFFFFFFFFFFFFFEEEEEEEEEEEEEEEEAAAAAAAAAAAAAAAA"));
    }
  }
}

// ---------------------------------------------------------------------------
// Files in steps

TEST(Sm4PageFiles, AFileOfSeveralStepsEqualsTheWholeMessageAtOnceInEveryMode) {
  // Larger than one step of the reader and not a multiple of it, nor of the
  // block: the pieces must join to the one-shot result.
  const Bytes plain = patternBytes(3 * 256 * 1024 + 12345);
  const Bytes key = bytesOfHex(QString::fromLatin1(kKey));
  const Bytes xtsKey = bytesOfHex(QString::fromLatin1(kXtsKey));
  const Bytes iv = bytesOfHex(QString::fromLatin1(kIv));
  const Bytes aad = bytesOfHex(QStringLiteral("0102030405"));
  for (int mode = kEcb; mode <= kXts; ++mode) {
    SCOPED_TRACE(S::modeLabel(mode));
    const bool xts = mode == kXts;
    const bool aead = mode == kGcm || mode == kCcm;
    const Bytes& k = xts ? xtsKey : key;
    // CCM takes nonces of 7 to 13 bytes, so it gets the first 12 of the 16; the other modes that
    // use one get all 16.
    const Bytes nonce = mode == kCcm ? Bytes(iv.begin(), iv.begin() + 12) : iv;
    // Holds plain pointers into k, nonce and aad, which live until the end of the loop round. No
    // padding is set here while the page is given kPkcs7, so ECB and CBC agree only if the library
    // pads that way by itself.
    lumetra::Sm4Options options;
    options.mode = static_cast<lumetra::Sm4Mode>(mode);
    options.key = k.data();
    options.key_length = k.size();
    options.iv = mode == kEcb ? nullptr : nonce.data();
    options.iv_length = mode == kEcb ? 0 : nonce.size();
    options.aad = aead ? aad.data() : nullptr;
    options.aad_length = aead ? aad.size() : 0;
    options.tag_length = 12;
    // CCM puts the message length into its first block, so it has to be known before any data is
    // processed.
    options.message_length = plain.size();
    std::size_t length = 0;
    ASSERT_EQ(lumetra::sm4_crypt(options, plain.data(), plain.size(), nullptr, &length), RC_OK);
    Bytes whole(length);
    ASSERT_EQ(lumetra::sm4_crypt(options, plain.data(), plain.size(), whole.data(), &length),
              RC_OK);
    whole.resize(length);

    Sm4Page t;
    // The temporary behind constData() lives until the end of the full expression, which is long
    // enough for setUp(). The tag length of 12 matches options and differs from the default of 16.
    t.setUp(mode, xts ? kXtsKey : kKey, mode == kEcb ? "" : hexOf(nonce).toLatin1().constData(),
            kPkcs7, aead ? "0102030405" : "", 12);
    writeAll(t.path("plain.bin"), plain);
    t.press(ctl::kInputFile);
    t.press(ctl::kOutputFile);
    t.set(ctl::kInput, t.path("plain.bin"));
    t.set(ctl::kOutput, t.path("sealed.bin"));
    t.press(ctl::kOk);
    EXPECT_EQ(t.sink.messages, std::vector<QString>{});
    EXPECT_EQ(readAll(t.path("sealed.bin")), whole);

    t.set(ctl::kInput, t.path("sealed.bin"));
    t.set(ctl::kOutput, t.path("opened.bin"));
    t.press(ctl::kButton2);
    EXPECT_EQ(t.sink.messages, std::vector<QString>{});
    EXPECT_EQ(readAll(t.path("opened.bin")), plain);
    EXPECT_EQ(t.tasks.labels,
              (std::vector<QString>{QStringLiteral("正在加密…"), QStringLiteral("正在解密…")}));
  }
}

// Runs tasks at once and keeps what a progress dialog would show after each
// step.
class ProgressRecorder final : public ui::TaskRunner {
 public:
  // Calls step() until it returns true and notes done() and total() after each call, the last
  // included, so the last entries show the final state. Returns true, as nothing here cancels.
  bool run(const QString& label, ui::ProgressTask& task) override {
    labels.push_back(label);
    bool finished = false;
    while (!finished) {
      finished = task.step();
      done.push_back(task.done());
      totals.push_back(task.total());
    }
    return true;
  }
  std::vector<QString> labels;
  std::vector<std::uint64_t> done;
  std::vector<std::uint64_t> totals;
};

TEST(Sm4PageFiles, A200MegabyteFileStreamsWithProgress) {
  constexpr std::uint64_t kSize = 200ull * 1000 * 1000;
  constexpr std::size_t kChunk = 1 << 20;
  const Bytes key = bytesOfHex(QString::fromLatin1(kKey));
  const Bytes iv = bytesOfHex(QString::fromLatin1(kIv));
  // The pattern of byte i is i mod 251, in chunks that keep that going.
  auto chunkAt = [](std::uint64_t offset, std::size_t n) {
    Bytes b(n);
    // 251 is prime and divides none of the power-of-two chunk sizes, so a chunk that was lost,
    // repeated or moved would not match. The offset keeps the pattern going: byte 251 is 0 again
    // in whichever chunk it lies.
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>((offset + i) % 251);
    return b;
  };

  ProgressRecorder progress;
  RecordingSink sink;
  AlgSelections selections{1, 1};
  // The page is built by hand because it needs ProgressRecorder as its task runner. The context
  // points to the sink, the runner and the selections, so these are declared before the page.
  PageContext context{ui::Services{&sink, nullptr, &progress}, &selections};
  PavrelDlgSM4 page(context);
  ui::DialogModel& d = page.dialog();
  QTemporaryDir dir;
  const QString in = dir.filePath(QStringLiteral("big.bin"));
  const QString out = dir.filePath(QStringLiteral("big.sm4"));
  {
    // The stream is closed at the end of the block, so the whole file is written out before the
    // page opens it. 190 chunks of 1048576 bytes are followed by one of 770560.
    std::ofstream f(in.toStdString(), std::ios::binary);
    for (std::uint64_t offset = 0; offset < kSize; offset += kChunk) {
      const std::size_t n =
          static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, kSize - offset));
      const Bytes b = chunkAt(offset, n);
      f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(n));
    }
  }
  d.choose(S::kMode, kCtr);
  d.setText(ctl::kKey, QString::fromLatin1(kKey));
  d.setText(ctl::kParam, QString::fromLatin1(kIv));
  d.click(ctl::kInputFile);
  d.click(ctl::kOutputFile);
  d.setText(ctl::kInput, in);
  d.setText(ctl::kOutput, out);
  d.click(ctl::kOk);
  EXPECT_EQ(sink.messages, std::vector<QString>{});

  // The progress dialog: one, labelled, over many steps, counting up to the
  // file's size.
  ASSERT_EQ(progress.labels, std::vector<QString>{QStringLiteral("正在加密…")});
  // More than 100 steps for 200000000 bytes means under 2000000 bytes a step on average.
  ASSERT_GT(progress.done.size(), 100u);
  EXPECT_EQ(progress.totals.front(), kSize);
  EXPECT_EQ(progress.totals.back(), kSize);
  EXPECT_EQ(progress.done.back(), kSize);
  EXPECT_TRUE(std::is_sorted(progress.done.begin(), progress.done.end()));
  // Half-way through the steps the count must be short of the end, so a task that jumped straight
  // to the full size would fail. is_sorted allows equal neighbours, so a step may add nothing.
  EXPECT_LT(progress.done[progress.done.size() / 2], kSize);

  // The file, checked by OpenSSL's SM4-CTR decrypting it in pieces.
  ASSERT_EQ(QFileInfo(out).size(), static_cast<qint64>(kSize));
  EVP_CIPHER* ctr = EVP_CIPHER_fetch(nullptr, "SM4-CTR", nullptr);
  ASSERT_NE(ctr, nullptr);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  ASSERT_EQ(EVP_DecryptInit_ex2(ctx, ctr, key.data(), iv.data(), nullptr), 1);
  std::ifstream f(out.toStdString(), std::ios::binary);
  Bytes cipher(kChunk);
  Bytes plain(kChunk + 16);
  std::uint64_t offset = 0;
  std::uint64_t firstBad = kSize;
  while (offset < kSize) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, kSize - offset));
    f.read(reinterpret_cast<char*>(cipher.data()), static_cast<std::streamsize>(n));
    int m = 0;
    // CTR is a stream mode, so each update gives exactly as many bytes as it got and no final call
    // is needed.
    ASSERT_EQ(EVP_DecryptUpdate(ctx, plain.data(), &m, cipher.data(), static_cast<int>(n)), 1);
    ASSERT_EQ(static_cast<std::size_t>(m), n);
    plain.resize(n);
    if (plain != chunkAt(offset, n) && firstBad == kSize) firstBad = offset;
    // plain was cut to n for the comparison and gets its full size back, since the next update
    // writes up to a whole chunk into it.
    plain.resize(kChunk + 16);
    offset += n;
  }
  EVP_CIPHER_CTX_free(ctx);
  EVP_CIPHER_free(ctr);
  EXPECT_EQ(firstBad, kSize) << "the first wrong megabyte starts at " << firstBad;
}

TEST(Sm4PageFiles, ACancelledRunWritesNothing) {
  Sm4Page t;
  t.tasks.cancel = true;
  t.setUp(kCtr, kKey, kIv);
  writeAll(t.path("big.bin"), patternBytes(1 << 20));
  writeAll(t.path("out.bin"), bytesOf("as it was"));
  t.press(ctl::kInputFile);
  t.press(ctl::kOutputFile);
  t.set(ctl::kInput, t.path("big.bin"));
  t.set(ctl::kOutput, t.path("out.bin"));
  t.press(ctl::kOk);
  EXPECT_EQ(t.tasks.labels, std::vector<QString>{QStringLiteral("正在加密…")});
  // Cancelling is not a failure, so no message appears. The existing output file and the folder's
  // list must be as they were.
  EXPECT_EQ(t.sink.messages, std::vector<QString>{});
  EXPECT_EQ(readAll(t.path("out.bin")), bytesOf("as it was"));
  EXPECT_EQ(t.files(), (QStringList{QStringLiteral("big.bin"), QStringLiteral("out.bin")}));
}

}  // namespace
