// Malformed input of every kind on the pages, on both curves: each row sets
// the boxes of one page, presses one button, and must end with exactly the
// page's message for it, no crash, the result boxes keeping their previous
// text, and the working folder as it was (no file written or emptied).
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "PavrelDlgB64.h"
#include "PavrelDlgHASH.h"
#include "PavrelDlgKeyEx.h"
#include "PavrelDlgSM2CERT.h"
#include "PavrelDlgSM2ENDE.h"
#include "PavrelDlgSM2Point.h"
#include "PavrelDlgSM2REQ.h"
#include "PavrelDlgSM2SignVerify.h"
#include "PavrelDlgSM2Write.h"
#include "curve_cases.h"
#include "page_fixture.h"

namespace {

using namespace pavrel_test;
using namespace page_test;
namespace fs = std::filesystem;

using lumetra_test::cut;
using lumetra_test::flipped;
using lumetra_test::huge_length;
using lumetra_test::nested_garbage;
using lumetra_test::wrong_tag;

// Drives the pages with one broken value at a time and checks that a refusal leaves no trace.
// makeMaterial builds valid keys and objects once per curve; for each row the test makes a new
// folder and page, fills valid defaults, lets the row set its broken value, marks the result boxes
// with this text, takes a snapshot of the folder and presses the button. The marks and the
// snapshot come after the row's setup, so that nothing the setup does counts as a change. A second
// test walks the edges of the private key range on the key exchange page.
const QString kStale = QStringLiteral("previous text");

// ---------------------------------------------------------------------------
// Material made by the library for one curve.

struct Material {
  KeyPair key;
  // The peer of the key exchange rows, where it serves as both the peer's fixed key and its
  // temporary key.
  KeyPair other;
  Bytes e;
  // r || s over e under key, 2w bytes.
  Bytes sig;
  Bytes cipher;
  Bytes request;
  // Signed with the key it certifies, so it can stand in the root box and also be verified with
  // key.xy.
  Bytes root;
};

// Each object is made from the ones before it: the key signs the request, the request becomes the
// root's body, and the same key signs that body. The checks are EXPECT, so a failing library call
// is reported but the function still returns what it has, and the rows that use the material may
// then fail as well.
Material makeMaterial(const lumetra::Curve& curve) {
  const std::size_t w = curve.width();
  Material m{generateKeyPair(curve), generateKeyPair(curve), Bytes(w), Bytes(2 * w), {}, {}, {}};
  // ECC512 decryption zero-fills a short key behind its bytes: a key whose
  // last byte is 0 would still decrypt with that byte cut off.
  while (m.key.d.back() == 0) m.key = generateKeyPair(curve);
  // Any fixed w bytes would do as a digest; for w = 32 they run from 0x41 to 0x60.
  for (std::size_t i = 0; i < w; ++i) m.e[i] = static_cast<std::uint8_t>(0x41 + i);
  // Stays open until the return, so that the signing, encryption and certificate calls below all
  // run inside it. generateKeyPair opens a scope of its own.
  CurveScope groups;
  EXPECT_EQ(curve.sign(m.e.data(), m.e.size(), m.key.d.data(), m.sig.data()), RC_OK);
  const Bytes msg{'a', 'b', 'c'};
  // With w = 32 and the three-byte message, C1 (04 || x || y) takes bytes 0 to 64 and C2 bytes 65
  // to 67, with C3 behind them. The flipped-byte rows count on this layout.
  m.cipher.resize(msg.size() + curve.cipher_overhead());
  std::size_t n = m.cipher.size();
  EXPECT_EQ(curve.encrypt(msg.data(), msg.size(), m.key.xy.data(), m.key.xy.data() + w,
                          m.cipher.data(), &n),
            RC_OK);

  CertSubjectInfo subject{};
  const std::string cn = "Page Bad Input";
  // Copied without a terminating zero; the length field below says where the name ends.
  std::copy(cn.begin(), cn.end(), subject.commonName);
  subject.commonNameLength = static_cast<int>(cn.size());
  Bytes req(4096);
  // The length goes in as the room in the buffer and comes out as the size of the unsigned
  // request, which sign_csr then needs as its input length.
  int length = static_cast<int>(req.size());
  EXPECT_EQ(curve.create_csr(&subject, m.key.xy.data(), m.key.xy.data() + w, req.data(), &length),
            0);
  // Starts again from the whole buffer, not from the unsigned length, because the signed request
  // is longer. Input and output are the same buffer here.
  int signedLength = static_cast<int>(req.size());
  EXPECT_EQ(curve.sign_csr(req.data(), &signedLength, req.data(), length, m.key.d.data(),
                           static_cast<int>(w)),
            RC_OK);
  // Cuts off the unused room. Without this the row that flips the last byte would change padding
  // instead of the signature, and half of the buffer would not be half of the request.
  req.resize(static_cast<std::size_t>(signedLength));
  m.request = req;

  Bytes cert(4096);
  int certLength = static_cast<int>(cert.size());
  const std::uint8_t serial[] = {0x01};
  EXPECT_EQ(curve.create_root_cert(req.data(), static_cast<int>(req.size()), 30, serial, 1,
                                   cert.data(), &certLength),
            0);
  Bytes signedCert(4096);
  int scl = static_cast<int>(signedCert.size());
  // The public key and the private key belong to the same pair as the request's key, which makes
  // the certificate self-signed.
  EXPECT_EQ(curve.sign_cert(cert.data(), certLength, m.key.xy.data(), m.key.xy.data() + w,
                            m.key.d.data(), static_cast<int>(w), signedCert.data(), &scl),
            RC_OK);
  signedCert.resize(static_cast<std::size_t>(scl));
  m.root = signedCert;
  return m;
}

// A DER object cut in half, as a damaged file is.
Bytes truncated(const Bytes& der) { return cut(der, der.size() / 2); }

// ---------------------------------------------------------------------------
// One page of any kind, by name, with its harness.

enum class Kind {
  Encryption,
  Signature,
  Point,
  KeyExchange,
  Hash,
  Request,
  Certificate,
  Export,
  Base64
};

// Owns the page through the common base, so that one loop can drive every kind. As a member of the
// derived part, the page is destroyed before the recorders and selections its context points to.
struct AnyPage : Harness {
  std::unique_ptr<PavrelPage> page;
  AnyPage(Kind kind, const lumetra::Curve& curve) {
    // The selections are set before the page is built, so the curve is already chosen if a
    // constructor looks at them.
    selections.keyAlgId = curve.key_alg_id();
    selections.hashAlgId = hashAlgIdFor(curve);
    // There is no default branch: a kind added to the enum without a case here leaves page null,
    // and dlg() would dereference it.
    switch (kind) {
      case Kind::Encryption:
        page = std::make_unique<PavrelDlgSM2ENDE>(context);
        break;
      case Kind::Signature:
        page = std::make_unique<PavrelDlgSM2SignVerify>(context);
        break;
      case Kind::Point:
        page = std::make_unique<PavrelDlgSM2Point>(context);
        break;
      case Kind::KeyExchange:
        page = std::make_unique<PavrelDlgKeyEx>(context);
        break;
      case Kind::Hash:
        page = std::make_unique<PavrelDlgHASH>(context);
        break;
      case Kind::Request:
        page = std::make_unique<PavrelDlgSM2REQ>(context);
        break;
      case Kind::Certificate:
        page = std::make_unique<PavrelDlgSM2CERT>(context);
        break;
      case Kind::Export:
        page = std::make_unique<PavrelDlgSM2Write>(context);
        break;
      case Kind::Base64:
        page = std::make_unique<PavrelDlgB64>(context);
        break;
    }
  }
  ui::DialogModel& dlg() { return page->dialog(); }
  void set(int id, const QString& text) { dlg().setText(id, text); }
  void press(int id) { dlg().click(id); }
};

// Keeps references to the curve and its material, so it must not outlive them; both tests build it
// on the stack over cached material.
struct Env {
  const lumetra::Curve& curve;
  const Material& m;
  QString dir;  // the working folder
  QString path(const char* name) const { return dir + "/" + QString::fromLatin1(name); }
  // A folder no file can be created in, for root too (which ignores
  // permission bits): a folder of /proc.
  QString readOnlyFolder() const {
    if (::geteuid() == 0) return QStringLiteral("/proc/self");
    // Made during a row's setup, before the snapshot, so the folder itself belongs to the state
    // that must not change.
    const QString ro = path("read-only");
    QDir().mkpath(ro);
    QFile::setPermissions(ro, QFile::ReadOwner | QFile::ExeOwner);
    return ro;
  }
};

struct Row {
  const char* name;
  Kind kind;
  // Runs after validDefaults and may overwrite what that has set.
  std::function<void(AnyPage&, const Env&)> setup;
  int button;
  // UTF-8 text of the one message expected; a second message fails the row as well.
  const char* message;
  // Boxes that must keep their previous text (set to kStale before the press).
  std::vector<int> keep;
};

// The common boxes of the encryption and signature pages.
void boxes(AnyPage& p, const QString& key, int inputMode, const QString& input) {
  p.set(ctl::kKey, key);
  // The input mode is chosen before the text goes in, so the box is filled under the mode it will
  // be read in.
  p.press(inputMode);
  p.set(ctl::kInput, input);
}

// One table serves both curves, which is why the setups take their sizes from the curve's width
// and not from constants. It is built on the first call and then shared, so a setup must change
// only the page and folder it is given.
const std::vector<Row>& rows() {
  using K = Kind;
  // Encryption page: 1 encrypts with x || y, 2 decrypts with d.
  static const std::vector<Row> table = {
      {"EncryptKeyNotHex",
       K::Encryption,
       [](AnyPage& p, const Env& e) {
         // Two hex digits for each of the 2w bytes make 4w characters, 128 for w = 32: the length
         // is right and only the digits are wrong.
         boxes(p, QString(static_cast<qsizetype>(4 * e.curve.width()), 'Z'), ctl::kInputString,
               "abc");
       },
       1,
       "加密失败！",
       {ctl::kOutput}},
      {"EncryptKeyOffCurve",
       K::Encryption,
       [](AnyPage& p, const Env& e) {
         // Index 2w - 1 is the last byte of y, 63 for w = 32. x and the length stay as they were,
         // so a length check alone would let this key through.
         boxes(p, hexOf(flipped(e.m.key.xy, 2 * e.curve.width() - 1)), ctl::kInputString, "abc");
       },
       1,
       "加密失败！",
       {ctl::kOutput}},
      {"EncryptKeyZero",
       K::Encryption,
       [](AnyPage& p, const Env& e) {
         // On SM2 the pair (0, 0) is not a point, since the curve's constant b is not zero.
         boxes(p, hexOf(Bytes(2 * e.curve.width(), 0)), ctl::kInputString, "abc");
       },
       1,
       "加密失败！",
       {ctl::kOutput}},
      {"EncryptKeyOneByteShort",
       K::Encryption,
       [](AnyPage& p, const Env& e) {
         boxes(p, hexOf(cut(e.m.key.xy, 2 * e.curve.width() - 1)), ctl::kInputString, "abc");
       },
       1,
       "加密失败！",
       {ctl::kOutput}},
      {"EncryptKeyOneByteLong",
       K::Encryption,
       [](AnyPage& p, const Env& e) {
         // The first 2w bytes are a valid key, so code that read just those and ignored the rest
         // would wrongly encrypt.
         boxes(p, hexOf(concat(e.m.key.xy, Bytes{0x01})), ctl::kInputString, "abc");
       },
       1,
       "加密失败！",
       {ctl::kOutput}},
      {"EncryptEmptyMessage",
       K::Encryption,
       [](AnyPage& p, const Env& e) { boxes(p, e.m.key.xyHex(), ctl::kInputString, ""); },
       1,
       "加密失败！",
       {ctl::kOutput}},
      {"EncryptMissingFile",
       K::Encryption,
       [](AnyPage& p, const Env& e) {
         // Nothing creates this name. The snapshot also shows whether the page made the file while
         // trying to read it.
         boxes(p, e.m.key.xyHex(), ctl::kInputFile, e.path("missing.bin"));
       },
       1,
       "加密失败！",
       {ctl::kOutput}},
      {"EncryptFolderAsFile",
       K::Encryption,
       [](AnyPage& p, const Env& e) { boxes(p, e.m.key.xyHex(), ctl::kInputFile, e.dir); },
       1,
       "加密失败！",
       {ctl::kOutput}},
      {"EncryptIntoReadOnlyFolder",
       K::Encryption,
       [](AnyPage& p, const Env& e) {
         boxes(p, e.m.key.xyHex(), ctl::kInputString, "abc");
         // Key and message are valid here, so the output file is what must fail. The output box
         // holds the path, an input of this action, and so is not in the keep list.
         p.press(ctl::kOutputFile);
         p.set(ctl::kOutput, e.readOnlyFolder() + "/cipher.bin");
       },
       // The file cannot be made: the page says so, and nothing is written.
       1,
       "加密失败！",
       {}},
      {"DecryptTruncated",
       K::Encryption,
       [](AnyPage& p, const Env& e) {
         boxes(p, e.m.key.dHex(), ctl::kInputHex, hexOf(cut(e.m.cipher, e.m.cipher.size() - 1)));
       },
       2,
       "解密失败！",
       {ctl::kOutput}},
      {"DecryptOddLengthHex",
       K::Encryption,
       [](AnyPage& p, const Env& e) {
         // A ciphertext of k bytes is left with 2k - 1 digits, for example 199 for 100 bytes, so
         // the last byte is only half given.
         boxes(p, e.m.key.dHex(), ctl::kInputHex, hexOf(e.m.cipher).chopped(1));
       },
       2,
       "解密失败！",
       {ctl::kOutput}},
      {"DecryptNotHex",
       K::Encryption,
       [](AnyPage& p, const Env& e) {
         boxes(p, e.m.key.dHex(), ctl::kInputHex, QString(hexOf(e.m.cipher).size(), 'x'));
       },
       2,
       "解密失败！",
       {ctl::kOutput}},
      {"DecryptC1Flipped",
       K::Encryption,
       [](AnyPage& p, const Env& e) {
         // Byte 0 is the 04 and x fills bytes 1 to w, so index w is the last byte of x in C1.
         boxes(p, e.m.key.dHex(), ctl::kInputHex, hexOf(flipped(e.m.cipher, e.curve.width())));
       },
       2,
       "解密失败！",
       {ctl::kOutput}},
      {"DecryptC2Flipped",
       K::Encryption,
       [](AnyPage& p, const Env& e) {
         // Index 1 + 2w is the first byte of C2, 65 for w = 32. C1 is still a good point and
         // decryption runs through, so the refusal has to come from comparing C3.
         boxes(p, e.m.key.dHex(), ctl::kInputHex,
               hexOf(flipped(e.m.cipher, 1 + 2 * e.curve.width())));
       },
       2,
       "解密失败！",
       {ctl::kOutput}},
      {"DecryptC3FlippedIntoExistingFile",
       K::Encryption,
       [](AnyPage& p, const Env& e) {
         // C1 and C2 are intact, so the right plaintext is recovered before C3 proves wrong. It
         // must still not reach the file.
         boxes(p, e.m.key.dHex(), ctl::kInputHex,
               hexOf(flipped(e.m.cipher, e.m.cipher.size() - 1)));
         p.press(ctl::kOutputFile);
         // This file already holds "keep". Opening it for writing before C3 is checked would empty
         // it, and the snapshot would differ.
         p.set(ctl::kOutput, e.path("existing.bin"));
       },
       2,
       "解密失败！",
       {}},
      {"DecryptEmptyInput",
       K::Encryption,
       [](AnyPage& p, const Env& e) { boxes(p, e.m.key.dHex(), ctl::kInputHex, ""); },
       2,
       "解密失败！",
       {ctl::kOutput}},
      {"DecryptKeyOneByteShort",
       K::Encryption,
       [](AnyPage& p, const Env& e) {
         // Relies on makeMaterial's choice of a key that does not end in 0: padded back to full
         // width, the shortened key is a different number.
         boxes(p, hexOf(cut(e.m.key.d, e.curve.width() - 1)), ctl::kInputHex, hexOf(e.m.cipher));
       },
       2,
       "解密失败！",
       {ctl::kOutput}},

      // Signature page: 1 signs e with d, 2 verifies the signature in 1010.
      {"SignKeyOneByteShort",
       K::Signature,
       [](AnyPage& p, const Env& e) {
         // The digest is valid, so the short key is the one thing to refuse.
         boxes(p, hexOf(cut(e.m.key.d, e.curve.width() - 1)), ctl::kInputHex, hexOf(e.m.e));
       },
       1,
       "签名失败！",
       {ctl::kOutput}},
      {"SignEmptyDigest",
       K::Signature,
       [](AnyPage& p, const Env& e) { boxes(p, e.m.key.dHex(), ctl::kInputHex, ""); },
       1,
       "签名失败！",
       {ctl::kOutput}},
      {"SignMissingDigestFile",
       K::Signature,
       [](AnyPage& p, const Env& e) {
         boxes(p, e.m.key.dHex(), ctl::kInputFile, e.path("missing.bin"));
       },
       1,
       "签名失败！",
       {ctl::kOutput}},
      {"VerifyBitFlippedSignature",
       K::Signature,
       [](AnyPage& p, const Env& e) {
         boxes(p, e.m.key.xyHex(), ctl::kInputHex, hexOf(e.m.e));
         p.press(ctl::kOutputHex);
         // For verification the output box is an input that carries the signature, hence the empty
         // keep list. Index 2w - 1 is the last byte of s.
         p.set(ctl::kOutput, hexOf(flipped(e.m.sig, 2 * e.curve.width() - 1)));
       },
       2,
       "验证不正确！",
       {}},
      {"VerifyTruncatedSignature",
       K::Signature,
       [](AnyPage& p, const Env& e) {
         boxes(p, e.m.key.xyHex(), ctl::kInputHex, hexOf(e.m.e));
         p.press(ctl::kOutputHex);
         // r is complete and s lacks its last byte: 63 bytes in place of 64 for w = 32.
         p.set(ctl::kOutput, hexOf(cut(e.m.sig, 2 * e.curve.width() - 1)));
       },
       2,
       "验证不正确！",
       {}},
      {"VerifyKeyOffCurve",
       K::Signature,
       [](AnyPage& p, const Env& e) {
         boxes(p, hexOf(flipped(e.m.key.xy, 2 * e.curve.width() - 1)), ctl::kInputHex,
               hexOf(e.m.e));
         p.press(ctl::kOutputHex);
         p.set(ctl::kOutput, hexOf(e.m.sig));
       },
       2,
       "验证不正确！",
       {}},
      {"VerifyKeyOneByteLong",
       K::Signature,
       [](AnyPage& p, const Env& e) {
         // The signature is right for the first 2w bytes of this key, so a page that dropped the
         // extra byte would report success.
         boxes(p, hexOf(concat(e.m.key.xy, Bytes{0x01})), ctl::kInputHex, hexOf(e.m.e));
         p.press(ctl::kOutputHex);
         p.set(ctl::kOutput, hexOf(e.m.sig));
       },
       2,
       "验证不正确！",
       {}},
      {"VerifySignatureFromMissingFile",
       K::Signature,
       [](AnyPage& p, const Env& e) {
         boxes(p, e.m.key.xyHex(), ctl::kInputHex, hexOf(e.m.e));
         // In this mode the output box names the file that the signature is read from.
         p.press(ctl::kOutputFile);
         p.set(ctl::kOutput, e.path("missing.sig"));
       },
       2,
       "验证不正确！",
       {}},

      // Point check page.
      {"PointOffCurve",
       K::Point,
       [](AnyPage& p, const Env& e) {
         // No input mode is pressed, unlike in the missing-file row below: the text is read in the
         // mode the page starts in.
         p.set(ctl::kInput, hexOf(flipped(e.m.key.xy, 2 * e.curve.width() - 1)));
       },
       1,
       "点不正确！",
       {}},
      {"PointZero",
       K::Point,
       [](AnyPage& p, const Env& e) { p.set(ctl::kInput, hexOf(Bytes(2 * e.curve.width(), 0))); },
       1,
       "点不正确！",
       {}},
      {"PointWithItsOwn04",
       K::Point,
       [](AnyPage& p, const Env& e) { p.set(ctl::kInput, hexOf(e.m.key.point())); },
       1,
       "点不正确！",
       {}},
      {"PointOneByteShort",
       K::Point,
       [](AnyPage& p, const Env& e) {
         p.set(ctl::kInput, hexOf(cut(e.m.key.xy, 2 * e.curve.width() - 1)));
       },
       1,
       "点不正确！",
       {}},
      {"PointNotHex",
       K::Point,
       [](AnyPage& p, const Env& e) {
         p.set(ctl::kInput, QString(static_cast<qsizetype>(4 * e.curve.width()), 'q'));
       },
       1,
       "点不正确！",
       {}},
      {"PointEmpty",
       K::Point,
       [](AnyPage& p, const Env&) { p.set(ctl::kInput, ""); },
       1,
       "点不正确！",
       {}},
      {"PointMissingFile",
       K::Point,
       [](AnyPage& p, const Env& e) {
         p.press(ctl::kInputFile);
         p.set(ctl::kInput, e.path("missing.bin"));
       },
       1,
       "点不正确！",
       {}},

      // Key exchange page (button 2): all four points are typed without their 04.
      {"KeyExchangePeerTempOffCurve",
       K::KeyExchange,
       [](AnyPage& p, const Env& e) {
         // The three other points and both private keys are valid by default, so only the peer's
         // temporary point can stop the agreement.
         p.set(PavrelDlgKeyEx::kPeerTempPublic,
               hexOf(flipped(e.m.other.xy, 2 * e.curve.width() - 1)));
       },
       2,
       "密钥协商失败！",
       {PavrelDlgKeyEx::kSharedKey, PavrelDlgKeyEx::kConfirm02, PavrelDlgKeyEx::kConfirm03}},
      {"KeyExchangePeerTempWithIts04",
       K::KeyExchange,
       [](AnyPage& p, const Env& e) {
         // 2w + 1 bytes, 65 for w = 32. The point is good in itself, but the box takes x || y
         // alone.
         p.set(PavrelDlgKeyEx::kPeerTempPublic, hexOf(e.m.other.point()));
       },
       2,
       "密钥协商失败！",
       {PavrelDlgKeyEx::kSharedKey, PavrelDlgKeyEx::kConfirm02, PavrelDlgKeyEx::kConfirm03}},
      {"KeyExchangePeerTempZero",
       K::KeyExchange,
       [](AnyPage& p, const Env& e) {
         p.set(PavrelDlgKeyEx::kPeerTempPublic, hexOf(Bytes(2 * e.curve.width(), 0)));
       },
       2,
       "密钥协商失败！",
       {PavrelDlgKeyEx::kSharedKey, PavrelDlgKeyEx::kConfirm02, PavrelDlgKeyEx::kConfirm03}},
      {"KeyExchangeEmptyIdentity",
       K::KeyExchange,
       [](AnyPage& p, const Env&) { p.set(PavrelDlgKeyEx::kOwnId, ""); },
       2,
       "密钥协商失败！",
       {PavrelDlgKeyEx::kSharedKey, PavrelDlgKeyEx::kConfirm02, PavrelDlgKeyEx::kConfirm03}},

      // Hash page (the digest selector follows the curve: SM3 or ZY512).
      {"ZmKeyOneByteShort",
       K::Hash,
       [](AnyPage& p, const Env& e) {
         // The identity comes from the defaults. The message is set too, although the row must
         // fail on the key before it matters.
         p.set(ctl::kKey, hexOf(cut(e.m.key.xy, 2 * e.curve.width() - 1)));
         p.set(ctl::kInput, "abc");
       },
       2,
       "计算ZM失败！",
       {ctl::kOutput}},
      {"ZKeyWithIts04",
       K::Hash,
       [](AnyPage& p, const Env& e) { p.set(ctl::kKey, hexOf(e.m.key.point())); },
       3,
       "计算ZM失败！",
       {ctl::kOutput}},

      // Request page: 1 unsigned, 2 signed; d in 1007, x || y in 1010.
      {"RequestPrivateKeyOneByteShort",
       K::Request,
       [](AnyPage& p, const Env& e) {
         // validDefaults does nothing for this page, so each row fills both key boxes itself, the
         // good one included.
         p.set(ctl::kInput, hexOf(cut(e.m.key.d, e.curve.width() - 1)));
         p.set(ctl::kOutput, e.m.key.xyHex());
       },
       2,
       "输入错误！",
       {PavrelDlgSM2REQ::kRequest}},
      {"RequestPublicKeyOneByteLong",
       K::Request,
       [](AnyPage& p, const Env& e) {
         p.set(ctl::kInput, e.m.key.dHex());
         p.set(ctl::kOutput, hexOf(concat(e.m.key.xy, Bytes{0x01})));
       },
       1,
       "输入错误！",
       {PavrelDlgSM2REQ::kRequest}},
      {"RequestEmptyKeys",
       K::Request,
       [](AnyPage&, const Env&) {},
       2,
       "输入错误！",
       {PavrelDlgSM2REQ::kRequest}},

      // Certificate page: 1 root, 2 user, 3 verify; root d in 1007, x || y in 1010.
      {"RootFromTruncatedRequest",
       K::Certificate,
       [](AnyPage& p, const Env& e) {
         // Half of a DER object still has an outer length that promises the whole. Unusable
         // requests end in "生成出错！", while a private key of the wrong length on the same button
         // ends in "输入错误！", so the rows keep the two refusals apart.
         p.set(PavrelDlgSM2CERT::kRequest, hexOf(truncated(e.m.request)));
       },
       1,
       "生成出错！",
       {PavrelDlgSM2CERT::kCertificate}},
      {"RootFromRequestWithWrongTag",
       K::Certificate,
       [](AnyPage& p, const Env& e) {
         p.set(PavrelDlgSM2CERT::kRequest, hexOf(wrong_tag(e.m.request)));
       },
       1,
       "生成出错！",
       {PavrelDlgSM2CERT::kCertificate}},
      {"RootFromRequestWithHugeLength",
       K::Certificate,
       [](AnyPage& p, const Env& e) {
         p.set(PavrelDlgSM2CERT::kRequest, hexOf(huge_length(e.m.request)));
       },
       1,
       "生成出错！",
       {PavrelDlgSM2CERT::kCertificate}},
      {"RootFromNestedGarbage",
       K::Certificate,
       [](AnyPage& p, const Env&) { p.set(PavrelDlgSM2CERT::kRequest, hexOf(nested_garbage())); },
       1,
       "生成出错！",
       {PavrelDlgSM2CERT::kCertificate}},
      {"RootFromRequestNotHex",
       K::Certificate,
       [](AnyPage& p, const Env&) { p.set(PavrelDlgSM2CERT::kRequest, QString(600, 'k')); },
       1,
       "生成出错！",
       {PavrelDlgSM2CERT::kCertificate}},
      {"RootPrivateKeyOneByteLong",
       K::Certificate,
       [](AnyPage& p, const Env& e) { p.set(ctl::kInput, hexOf(concat(e.m.key.d, Bytes{0x01}))); },
       1,
       "输入错误！",
       {PavrelDlgSM2CERT::kCertificate}},
      {"UserUnderTruncatedRoot",
       K::Certificate,
       [](AnyPage& p, const Env& e) {
         // The request and the issuer's keys remain valid, which puts the fault in the root box
         // alone.
         p.set(PavrelDlgSM2CERT::kRootCertificate, hexOf(truncated(e.m.root)));
       },
       2,
       "生成出错！",
       {PavrelDlgSM2CERT::kCertificate}},
      {"UserUnderRootWithHugeLength",
       K::Certificate,
       [](AnyPage& p, const Env& e) {
         p.set(PavrelDlgSM2CERT::kRootCertificate, hexOf(huge_length(e.m.root)));
       },
       2,
       "生成出错！",
       {PavrelDlgSM2CERT::kCertificate}},
      {"UserFromRequestWithBadSignature",
       K::Certificate,
       [](AnyPage& p, const Env& e) {
         // The signature comes last in a request, so changing the last byte leaves the structure
         // and all lengths intact. Only checking the request's own signature can find it.
         p.set(PavrelDlgSM2CERT::kRequest, hexOf(flipped(e.m.request, e.m.request.size() - 1)));
       },
       2,
       "生成出错！",
       {PavrelDlgSM2CERT::kCertificate}},
      {"VerifyTruncatedCertificate",
       K::Certificate,
       [](AnyPage& p, const Env& e) {
         // The certificate box is what button 3 reads, so it holds the bad input and cannot be in
         // the keep list.
         p.set(PavrelDlgSM2CERT::kCertificate, hexOf(truncated(e.m.root)));
       },
       3,
       "验证失败！",
       {}},
      {"VerifyCertificateWithWrongTag",
       K::Certificate,
       [](AnyPage& p, const Env& e) {
         p.set(PavrelDlgSM2CERT::kCertificate, hexOf(wrong_tag(e.m.root)));
       },
       3,
       "验证失败！",
       {}},
      {"VerifyCertificateWithHugeLength",
       K::Certificate,
       [](AnyPage& p, const Env& e) {
         p.set(PavrelDlgSM2CERT::kCertificate, hexOf(huge_length(e.m.root)));
       },
       3,
       "验证失败！",
       {}},
      {"VerifyNestedGarbage",
       K::Certificate,
       [](AnyPage& p, const Env&) {
         p.set(PavrelDlgSM2CERT::kCertificate, hexOf(nested_garbage()));
       },
       3,
       "验证失败！",
       {}},
      {"VerifyBitFlippedCertificate",
       K::Certificate,
       [](AnyPage& p, const Env& e) {
         // The outer and inner headers take at most 8 bytes here, so byte 15 lies inside the
         // signed part, near its start.
         p.set(PavrelDlgSM2CERT::kCertificate, hexOf(flipped(e.m.root, 15)));
       },
       3,
       "验证失败！",
       {}},
      {"VerifyEmptyCertificate",
       K::Certificate,
       [](AnyPage& p, const Env&) { p.set(PavrelDlgSM2CERT::kCertificate, ""); },
       3,
       "验证失败！",
       {}},

      // File export page (SM2 objects whatever the curve): 2 writes.
      {"ExportTruncatedCertificateOverExistingFile",
       K::Export,
       [](AnyPage& p, const Env& e) {
         p.set(ctl::kInput, hexOf(truncated(e.m.root)));
         p.dlg().choose(PavrelDlgSM2Write::kObjectType, 2);
         // The target exists with the content "keep", so the certificate has to be parsed before
         // the file is opened for writing.
         p.set(PavrelDlgSM2Write::kFileName, e.path("existing.bin"));
       },
       2,
       "执行出错！",
       {}},
      {"ExportNestedGarbageCertificate",
       K::Export,
       [](AnyPage& p, const Env& e) {
         p.set(ctl::kInput, hexOf(nested_garbage()));
         p.dlg().choose(PavrelDlgSM2Write::kObjectType, 2);
         p.set(PavrelDlgSM2Write::kFileName, e.path("cert.der"));
       },
       2,
       "执行出错！",
       {}},
      {"ExportPrivateKeyOneByteShort",
       K::Export,
       [](AnyPage& p, const Env& e) {
         // One byte less than an SM2 private key, with no object type chosen, so the page's
         // starting entry applies.
         p.set(ctl::kInput, hexOf(Bytes(31, 0x11)));
         p.set(PavrelDlgSM2Write::kFileName, e.path("existing.bin"));
       },
       2,
       "执行出错！",
       {}},
      {"ExportPublicKeyOneByteLong",
       K::Export,
       [](AnyPage& p, const Env& e) {
         // x || y is 64 bytes on SM2; this is one more, and its first byte is 0x11, so it cannot
         // pass as a point with a leading 04 either.
         p.set(ctl::kInput, hexOf(Bytes(65, 0x11)));
         p.dlg().choose(PavrelDlgSM2Write::kObjectType, 1);
         p.set(PavrelDlgSM2Write::kFileName, e.path("pub.der"));
       },
       2,
       "执行出错！",
       {}},
      {"ExportIntoReadOnlyFolder",
       K::Export,
       [](AnyPage& p, const Env& e) {
         // 32 bytes of 0x11 are a valid SM2 private key, so the export gets as far as the file.
         p.set(ctl::kInput, hexOf(Bytes(32, 0x11)));
         p.set(PavrelDlgSM2Write::kFileName, e.readOnlyFolder() + "/key.der");
       },
       2,
       "执行出错！",
       {}},
      {"ExportIntoMissingFolder",
       K::Export,
       [](AnyPage& p, const Env& e) {
         p.set(ctl::kInput, hexOf(Bytes(32, 0x11)));
         // The snapshot also fails the row if the page creates the missing folder.
         p.set(PavrelDlgSM2Write::kFileName, e.path("no-such-folder/key.der"));
       },
       2,
       "执行出错！",
       {}},

      {"ExportPasswordWithNulByte",
       K::Export,
       [](AnyPage& p, const Env& e) {
         p.set(ctl::kInput, hexOf(Bytes(32, 0x11)));  // an SM2 key on either curve
         p.dlg().choose(PavrelDlgSM2Write::kEncoding, 1);
         // Nine characters with a zero in fifth place. Handed on as a C string, the password would
         // end after "pass" and the key would be encrypted under less than the operator typed.
         p.set(PavrelDlgSM2Write::kPassword,
               QStringLiteral("pass") + QChar(0) + QStringLiteral("word"));
         p.set(PavrelDlgSM2Write::kFileName, e.path("key.pem"));
       },
       2,
       "执行出错！",
       {}},
      {"ExportPasswordStartingWithNulByte",
       K::Export,
       [](AnyPage& p, const Env& e) {
         p.set(ctl::kInput, hexOf(Bytes(32, 0x11)));  // an SM2 key on either curve
         p.dlg().choose(PavrelDlgSM2Write::kEncoding, 1);
         // As a C string this password would be empty, just like one that was never typed. The row
         // aims at the existing file, so the refusal must come before that file is touched.
         p.set(PavrelDlgSM2Write::kPassword, QChar(0) + QStringLiteral("password"));
         p.set(PavrelDlgSM2Write::kFileName, e.path("existing.bin"));
       },
       2,
       "执行出错！",
       {}},

      // Base64 page: a failed decoding writes no file.
      {"Base64DecodeBadTextIntoFile",
       K::Base64,
       [](AnyPage& p, const Env& e) {
         // In Base64 "=" may stand only at the end; here a letter follows it. The two letters
         // before it could be decoded, yet no part of the result may be written.
         p.set(ctl::kInput, "TW=u");
         p.press(ctl::kOutputFile);
         p.set(ctl::kOutput, e.path("decoded.bin"));
       },
       2,
       "输入错误！",
       {}},
  };
  return table;
}

// Maps each relative path under root to the file's whole content, or to a marker for a folder, so
// two equal maps mean that no entry was added, removed, emptied or altered. Times and permissions
// are not compared: a file rewritten with the same bytes goes unnoticed.
std::map<std::string, std::string> snapshot(const QString& root) {
  std::map<std::string, std::string> entries;
  for (const auto& e : fs::recursive_directory_iterator(root.toStdString())) {
    const std::string name = fs::relative(e.path(), root.toStdString()).string();
    if (e.is_directory()) {
      entries[name] = "<dir>";
    } else {
      const Bytes bytes = readAll(QString::fromStdString(e.path().string()));
      entries[name] = std::string(bytes.begin(), bytes.end());
    }
  }
  return entries;
}

class PageBadInput : public testing::TestWithParam<CurveParam> {
 protected:
  // Builds a curve's material when it is first asked for and keeps it for the rest of the run, so
  // both tests share it. The address works as a key because each curve is one object. A reference
  // into the map stays valid when the other curve is added later.
  static const Material& material(const lumetra::Curve& c) {
    static std::map<const lumetra::Curve*, Material> cache;
    auto it = cache.find(&c);
    if (it == cache.end()) it = cache.emplace(&c, makeMaterial(c)).first;
    return it->second;
  }
};

// Fills the boxes that a row does not touch with a valid action's values, so
// that each row breaks exactly one thing.
void validDefaults(AnyPage& p, Kind kind, const Env& e) {
  const Material& m = e.m;
  switch (kind) {
    case Kind::KeyExchange:
      p.set(ctl::kInput, m.key.dHex());
      p.set(ctl::kOutput, m.key.xyHex());
      // The fixed key also serves as the temporary one on either side: the rows need valid values
      // here, not different ones.
      p.set(PavrelDlgKeyEx::kTempPrivate, m.key.dHex());
      p.set(PavrelDlgKeyEx::kTempPublic, m.key.xyHex());
      p.set(PavrelDlgKeyEx::kPeerPublic, m.other.xyHex());
      p.set(PavrelDlgKeyEx::kPeerTempPublic, m.other.xyHex());
      // Identities are typed as hex: these are the ASCII digits "1234" and, for the peer, "5678".
      p.set(PavrelDlgKeyEx::kOwnId, "31323334");
      p.set(PavrelDlgKeyEx::kPeerId, "35363738");
      // In bytes; the shared key box then shows 32 hex digits, which the control run in the second
      // test checks.
      p.set(PavrelDlgKeyEx::kKeyLength, "16");
      break;
    case Kind::Hash:
      p.set(ctl::kKey, m.key.xyHex());
      p.set(ctl::kParam, "31323334");
      break;
    case Kind::Certificate:
      p.set(ctl::kInput, m.key.dHex());
      p.set(ctl::kOutput, m.key.xyHex());
      p.set(PavrelDlgSM2CERT::kDays, "30");
      p.set(PavrelDlgSM2CERT::kRequest, hexOf(m.request));
      p.set(PavrelDlgSM2CERT::kRootCertificate, hexOf(m.root));
      // The self-signed root also stands in the certificate box, where it verifies under the key
      // set above. For buttons 1 and 2 this box is the result, and the keep list then replaces the
      // text with kStale.
      p.set(PavrelDlgSM2CERT::kCertificate, hexOf(m.root));
      break;
    // The rows of the other pages set all the boxes they need.
    default:
      break;
  }
}

TEST_P(PageBadInput, EveryRowShowsItsMessageAndWritesNothing) {
  const lumetra::Curve& curve = *GetParam();
  const Material& m = material(curve);
  // All rows run inside one test per curve. A failed EXPECT lets the next row run, and the trace
  // names the row and the curve.
  for (const Row& row : rows()) {
    SCOPED_TRACE(std::string(row.name) + " on " + std::string(curve.label()));
    // A new folder for each row, so that a file left by one action cannot hide or cause a failure
    // in another.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    writeAll(dir.filePath("existing.bin"), Bytes{'k', 'e', 'e', 'p'});
    const Env env{curve, m, dir.path()};

    // A new page brings empty recorders with it, so the messages compared below come from this row
    // alone.
    AnyPage page(row.kind, curve);
    validDefaults(page, row.kind, env);
    row.setup(page, env);
    // Must follow the setup and the defaults, which may have put text in the same boxes.
    for (int id : row.keep) page.set(id, kStale);
    const auto before = snapshot(dir.path());

    page.press(row.button);

    // Compares the whole list: no message, a second message or another text all fail.
    EXPECT_EQ(page.sink.messages, std::vector<QString>{QString::fromUtf8(row.message)});
    for (int id : row.keep) EXPECT_EQ(page.dlg().text(id), kStale) << "box " << id;
    EXPECT_EQ(snapshot(dir.path()), before) << "the action changed the folder";
  }
}

// The key exchange page takes its two private keys, 私钥 and 临时私钥, only
// in [1, n - 2] and at most the curve's width long: any other shows
// "密钥协商失败！" and leaves the three result boxes as they were.
TEST_P(PageBadInput, KeyExchangeRefusesPrivateKeysOutsideTheRange) {
  const lumetra::Curve& curve = *GetParam();
  const Material& m = material(curve);
  const std::size_t w = curve.width();
  struct Value {
    const char* name;
    Bytes key;
  };
  // Zero is the value just below the range and n - 1 the one just above it, so an error of one at
  // either end shows. The last value starts with a valid key, which code that cut it to the width
  // would accept.
  const Value values[] = {
      {"empty", {}},
      {"zero", Bytes(w, 0)},
      {"n - 1", lumetra_test::order_minus(curve, 1)},
      {"n", lumetra_test::order_minus(curve, 0)},
      {"one byte longer than the curve's width", concat(m.key.d, Bytes{0x01})},
  };
  const int results[] = {PavrelDlgKeyEx::kSharedKey, PavrelDlgKeyEx::kConfirm02,
                         PavrelDlgKeyEx::kConfirm03};
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const Env env{curve, m, dir.path()};
  {
    // The defaults agree on a key: each row below breaks one box only.
    AnyPage page(Kind::KeyExchange, curve);
    validDefaults(page, Kind::KeyExchange, env);
    // Without this control run, a default that was itself refused would make every case below pass
    // for the wrong reason.
    page.press(ctl::kButton2);
    EXPECT_TRUE(page.sink.messages.empty());
    // 16 bytes, two hex digits each.
    EXPECT_EQ(page.dlg().text(PavrelDlgKeyEx::kSharedKey).size(), 32);
  }
  // Five values in each of two boxes make ten runs for each curve, every one on a new page with
  // the other private key valid.
  for (const int box : {ctl::kInput, PavrelDlgKeyEx::kTempPrivate}) {
    for (const Value& v : values) {
      SCOPED_TRACE(std::string(v.name) + " in box " + std::to_string(box) + " on " +
                   std::string(curve.label()));
      AnyPage page(Kind::KeyExchange, curve);
      validDefaults(page, Kind::KeyExchange, env);
      // The empty value becomes empty text, which clears the default key from the box.
      page.set(box, hexOf(v.key));
      // The marks show that a refusal leaves neither a shared key nor a confirmation value behind.
      for (int id : results) page.set(id, kStale);
      page.press(ctl::kButton2);
      EXPECT_EQ(page.sink.messages, std::vector<QString>{QString::fromUtf8("密钥协商失败！")});
      for (int id : results) EXPECT_EQ(page.dlg().text(id), kStale) << "box " << id;
    }
  }
}

// Runs both tests once for each curve the library lists, so a curve added to that list is covered
// without a change here as long as the rows' sizes follow its width.
INSTANTIATE_TEST_SUITE_P(Curves, PageBadInput, testing::ValuesIn(lumetra::Curve::all()), curveName);

}  // namespace
