// Whole flows through the main window as an operator runs them: values are
// copied from one page's box into another's, the selectors choose the curve,
// and the results are checked at the end, by OpenSSL where it knows the curve.
#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <QFileInfo>
#include <string>

#include "CDunmor_PavrelDlg.h"
#include "PavrelDlgKeyEx.h"
#include "PavrelDlgSM2CERT.h"
#include "PavrelDlgSM2REQ.h"
#include "PavrelDlgSM2Write.h"
#include "curve_cases.h"
#include "page_fixture.h"

namespace {

using namespace pavrel_test;
using namespace page_test;

// Tab positions of the main window.
enum Tab {
  // These numbers serve both as the tab control's selection and as the index for window.page(), so
  // they must follow the order of the tabs. Position 9 has no name because no flow here opens it.
  kHashTab = 2,
  kEncryptTab = 3,
  kSignTab = 4,
  kKeyTab = 5,
  kRequestTab = 6,
  kCertTab = 7,
  kWriteTab = 8,
  kKeyExchangeTab = 10,
};

// The sink, modal and tasks are declared before the window, which gets their addresses. Members
// are built in this order and destroyed in reverse, so the three outlive the window; moving window
// up would break that.
struct Operator {
  RecordingSink sink;
  RecordingModal modal;
  RecordingTasks tasks;
  CDunmor_PavrelDlg window{ui::Services{&sink, &modal, &tasks}};

  // Ids count from 1 and selector positions from 0: SM2, with id 1, sits at position 0.
  explicit Operator(const lumetra::Curve& curve) {
    // The key selector; the hash page's ZM needs the curve's identity digest
    // (ZY512 on ECC512). Selector positions are the ids less one.
    window.dialog().choose(CDunmor_PavrelDlg::kKeySelector, curve.key_alg_id() - 1);
    window.dialog().choose(CDunmor_PavrelDlg::kHashSelector, hashAlgIdFor(curve) - 1);
  }
  // Switches to the page and returns its own model. The reference stays usable after another tab
  // is chosen, and the boxes keep their text, which the flows rely on when they come back to a
  // page. A wrong page is reported without ending the test.
  ui::DialogModel& tab(int index) {
    window.dialog().choose(CDunmor_PavrelDlg::kTabControl, index);
    EXPECT_EQ(window.currentPage(), index);
    return window.page(index).dialog();
  }
  // Writes to the given page whether or not its tab is current, so the caller must still call
  // tab() before a click that should happen on the visible page.
  static void type(ui::DialogModel& page, int id, const QString& text) { page.setText(id, text); }
  // Key generation page: returns (private, public) as shown.
  std::pair<QString, QString> newKeyPair() {
    // Leaves the key tab current, so a caller working on another page has to select it again. The
    // pair holds its own strings, so a later call that overwrites the two boxes does not change
    // pairs returned earlier.
    ui::DialogModel& key = tab(kKeyTab);
    key.click(ctl::kOk);
    return {key.text(ctl::kInput), key.text(ctl::kOutput)};
  }
  // The swap empties the sink, so each check sees just the messages shown since the previous call.
  // Skipping a call lets messages from earlier steps leak into the next comparison.
  std::vector<QString> takeMessages() {
    std::vector<QString> out;
    out.swap(sink.messages);
    return out;
  }
};

// The expected value for takeMessages() when exactly one message was shown; an extra or repeated
// message makes the comparison fail.
std::vector<QString> one(const char* utf8) { return {QString::fromUtf8(utf8)}; }

// An SM2 public key object for OpenSSL, from x || y.
ossl::UniquePtr<EVP_PKEY> sm2PublicKey(const Bytes& xy) {
  ossl::UniquePtr<OSSL_PARAM_BLD> bld(OSSL_PARAM_BLD_new());
  // The octet 04 marks an uncompressed point: 64 bytes of x || y become 65. The builder refers to
  // these bytes until OSSL_PARAM_BLD_to_param copies them, so point has to live until then.
  const Bytes point = concat(Bytes{0x04}, xy);
  OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, "SM2", 0);
  OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size());
  ossl::UniquePtr<OSSL_PARAM> params(OSSL_PARAM_BLD_to_param(bld.get()));
  ossl::UniquePtr<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "SM2", nullptr));
  EVP_PKEY* key = nullptr;
  if (EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
      EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) != 1) {
    return nullptr;
  }
  // EVP_PKEY_fromdata allocated the key because the pointer was null; the handle takes over that
  // reference.
  return ossl::UniquePtr<EVP_PKEY>(key);
}

// OpenSSL's SM2 verification of r || s over |message| with the default
// identity: it computes Z and e itself.
bool opensslVerifies(const Bytes& xy, const std::string& message, const Bytes& rs) {
  // A key that cannot be built counts as a failed verification, so false alone does not tell a bad
  // signature from a setup error.
  auto key = sm2PublicKey(xy);
  if (!key) return false;
  ossl::UniquePtr<ECDSA_SIG> sig(ECDSA_SIG_new());
  // Expects 64 bytes, r in the first 32 and s in the next 32, which fits SM2 but not ECC512.
  // ECDSA_SIG_set0 takes ownership of both numbers, so they are not freed here.
  ECDSA_SIG_set0(sig.get(), BN_bin2bn(rs.data(), 32, nullptr),
                 BN_bin2bn(rs.data() + 32, 32, nullptr));
  unsigned char* der = nullptr;
  // EVP_DigestVerify expects the signature as a DER sequence, not as r || s. With der null, i2d
  // allocates the buffer, which is freed below.
  const int derLength = i2d_ECDSA_SIG(sig.get(), &der);
  ossl::UniquePtr<EVP_MD_CTX> md(EVP_MD_CTX_new());
  ossl::UniquePtr<EVP_PKEY_CTX> pctx(EVP_PKEY_CTX_new(key.get(), nullptr));
  // The identity goes into the hash ahead of the message, so it is set, and the context attached
  // to md, before the verification starts. md does not take ownership of pctx; each handle frees
  // its own object.
  EVP_PKEY_CTX_set1_id(pctx.get(), "1234567812345678", 16);
  EVP_MD_CTX_set_pkey_ctx(md.get(), pctx.get());
  const bool ok =
      EVP_DigestVerifyInit(md.get(), nullptr, EVP_sm3(), nullptr, key.get()) == 1 &&
      EVP_DigestVerify(md.get(), der, static_cast<std::size_t>(derLength),
                       reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
  OPENSSL_free(der);
  return ok;
}

class Flows : public testing::TestWithParam<CurveParam> {
 protected:
  const lumetra::Curve& curve() const { return *GetParam(); }
};

TEST_P(Flows, KeyGenerationHashZmSignVerify) {
  Operator op(curve());
  const auto [d, xy] = op.newKeyPair();
  // Two coordinates of width() bytes at two hex digits a byte: 4 * 32 = 128 digits for SM2, 4 * 64
  // = 256 for ECC512.
  ASSERT_EQ(static_cast<std::size_t>(xy.size()), 4 * curve().width());

  // Hash page: ZM of the message with the default identity, in hex.
  const std::string message = "message digest";
  ui::DialogModel& hash = op.tab(kHashTab);
  Operator::type(hash, ctl::kKey, xy);
  // The identity box is left empty to get the default. For SM2 the OpenSSL check below confirms
  // it, since that check uses 1234567812345678.
  Operator::type(hash, ctl::kParam, QString());
  hash.click(ctl::kInputString);
  Operator::type(hash, ctl::kInput, QString::fromStdString(message));
  hash.click(ctl::kOutputHex);
  hash.click(ctl::kButton2);
  ASSERT_TRUE(op.takeMessages().empty());
  const QString e = hash.text(ctl::kOutput);
  // One digest of width() bytes: 64 hex digits for SM2, 128 for ECC512.
  ASSERT_EQ(static_cast<std::size_t>(e.size()), 2 * curve().width());

  // Signature page: sign e, then verify with the public key.
  ui::DialogModel& sign = op.tab(kSignTab);
  Operator::type(sign, ctl::kKey, d);
  // The input is hex because e is already the digest to be signed, not a message.
  sign.click(ctl::kInputHex);
  Operator::type(sign, ctl::kInput, e);
  sign.click(ctl::kOutputHex);
  sign.click(ctl::kOk);
  ASSERT_TRUE(op.takeMessages().empty());
  const QString signature = sign.text(ctl::kOutput);
  ASSERT_EQ(static_cast<std::size_t>(signature.size()), 4 * curve().width());
  // Only the key box changes from private to public; verification finds e still in the input box
  // and the signature still in the output box.
  Operator::type(sign, ctl::kKey, xy);
  sign.click(ctl::kButton2);
  EXPECT_EQ(op.takeMessages(), one("验证正确！"));

  if (isSm2(curve())) {
    EXPECT_TRUE(opensslVerifies(bytesOfHex(xy), message, bytesOfHex(signature)))
        << "OpenSSL accepts the signature of the message";
    // The changed message shows that the helper can also refuse, so the acceptance above means
    // something.
    EXPECT_FALSE(opensslVerifies(bytesOfHex(xy), message + "!", bytesOfHex(signature)));
  }

  // The signature does not verify for another message's ZM.
  Operator::type(hash, ctl::kInput, QStringLiteral("another message"));
  // The hash page still holds the public key and its modes, so one click gives the new ZM. Its
  // messages are not taken separately: the single message expected below also requires this click
  // to be silent.
  op.tab(kHashTab).click(ctl::kButton2);
  Operator::type(sign, ctl::kInput, hash.text(ctl::kOutput));
  op.tab(kSignTab).click(ctl::kButton2);
  EXPECT_EQ(op.takeMessages(), one("验证不正确！"));
}

TEST_P(Flows, KeyGenerationEncryptDecrypt) {
  Operator op(curve());
  const auto [d, xy] = op.newKeyPair();
  ui::DialogModel& ende = op.tab(kEncryptTab);
  Operator::type(ende, ctl::kKey, xy);
  ende.click(ctl::kInputString);
  Operator::type(ende, ctl::kInput, QStringLiteral("密文测试 text"));
  ende.click(ctl::kOutputHex);
  ende.click(ctl::kOk);
  ASSERT_TRUE(op.takeMessages().empty());
  const QString cipher = ende.text(ctl::kOutput);

  // The operator moves the ciphertext into the input box and decrypts.
  Operator::type(ende, ctl::kInput, cipher);
  ende.click(ctl::kInputHex);
  // Decryption needs the private key, so it replaces the public key used to encrypt.
  Operator::type(ende, ctl::kKey, d);
  ende.click(ctl::kOutputString);
  ende.click(ctl::kButton2);
  EXPECT_TRUE(op.takeMessages().empty());
  EXPECT_EQ(ende.text(ctl::kOutput), QStringLiteral("密文测试 text"));

  // With the other curve selected the same boxes fail: the key lengths differ.
  op.window.dialog().choose(CDunmor_PavrelDlg::kKeySelector, isSm2(curve()) ? 1 : 0);
  // The output box still holds the correct plaintext from the first decryption. The marker makes
  // it visible if the failed attempt writes there.
  Operator::type(ende, ctl::kOutput, QStringLiteral("kept"));
  ende.click(ctl::kButton2);
  // ECC512 decryption runs with the SM2 key and fails; SM2 decryption refuses
  // the 64-byte ECC512 key before it.
  EXPECT_EQ(op.takeMessages(), one("解密失败！"));
  EXPECT_EQ(ende.text(ctl::kOutput), QStringLiteral("kept"));
}

TEST_P(Flows, TwoKeyExchangeRunsAgree) {
  Operator op(curve());
  const auto a = op.newKeyPair();
  const auto ra = op.newKeyPair();
  const auto b = op.newKeyPair();
  const auto rb = op.newKeyPair();
  // The page takes identities in hex: "Bob" is typed as 426F62.
  const QString idA = hexOf(Bytes{'A', 'l', 'i', 'c', 'e'});
  const QString idB = hexOf(Bytes{'B', 'o', 'b'});

  ui::DialogModel& kx = op.tab(kKeyExchangeTab);
  // Plays one party on the shared page. It fills each box again, so nothing from the previous
  // party's run carries over. Role 0 is the initiator and 1 the responder.
  auto run = [&](const std::pair<QString, QString>& own, const std::pair<QString, QString>& ownTemp,
                 const std::pair<QString, QString>& peer,
                 const std::pair<QString, QString>& peerTemp, const QString& ownId,
                 const QString& peerId, int role) {
    Operator::type(kx, ctl::kInput, own.first);
    Operator::type(kx, ctl::kOutput, own.second);
    Operator::type(kx, PavrelDlgKeyEx::kTempPrivate, ownTemp.first);
    Operator::type(kx, PavrelDlgKeyEx::kTempPublic, ownTemp.second);
    Operator::type(kx, PavrelDlgKeyEx::kPeerPublic, peer.second);
    Operator::type(kx, PavrelDlgKeyEx::kPeerTempPublic, peerTemp.second);
    Operator::type(kx, PavrelDlgKeyEx::kOwnId, ownId);
    Operator::type(kx, PavrelDlgKeyEx::kPeerId, peerId);
    Operator::type(kx, PavrelDlgKeyEx::kKeyLength, QStringLiteral("24"));
    kx.choose(PavrelDlgKeyEx::kRole, role);
    kx.click(ctl::kButton2);
    EXPECT_TRUE(op.takeMessages().empty());
    return std::vector<QString>{kx.text(PavrelDlgKeyEx::kSharedKey),
                                kx.text(PavrelDlgKeyEx::kConfirm02),
                                kx.text(PavrelDlgKeyEx::kConfirm03)};
  };
  const auto initiator = run(a, ra, b, rb, idA, idB, 0);
  const auto responder = run(b, rb, a, ra, idB, idA, 1);
  // Compares the shared key and both confirmation values by position, so the 02 and 03 boxes must
  // mean the same value on both sides, not "mine" and "theirs".
  EXPECT_EQ(initiator, responder);
  // The same length 24 is typed for both curves: ECC512 gives 24 bytes, 48 digits, while SM2 is
  // expected to give 16 bytes, 32 digits.
  EXPECT_EQ(initiator[0].size(), isEcc512(curve()) ? 48 : 32);
  EXPECT_EQ(initiator[1].size(), 64);
  EXPECT_EQ(initiator[2].size(), 64);

  // The responder with the initiator's role does not agree.
  const auto wrong = run(b, rb, a, ra, idB, idA, 0);
  // The role decides whose identity digest comes first in the key derivation. With both parties as
  // initiator the order differs, and so does the key.
  EXPECT_NE(wrong[0], initiator[0]);
}

TEST_P(Flows, RequestRootUserVerifyExportPem) {
  Operator op(curve());
  QTemporaryDir dir;
  // Leaves the request tab current, so the certificate tab must be selected again afterwards.
  auto request = [&](const std::pair<QString, QString>& key, const char* name) {
    ui::DialogModel& req = op.tab(kRequestTab);
    Operator::type(req, ctl::kInput, key.first);
    Operator::type(req, ctl::kOutput, key.second);
    Operator::type(req, PavrelDlgSM2REQ::kName, QString::fromUtf8(name));
    Operator::type(req, PavrelDlgSM2REQ::kEmail, QStringLiteral("ops@example.com"));
    req.click(ctl::kButton2);
    EXPECT_TRUE(op.takeMessages().empty());
    return req.text(PavrelDlgSM2REQ::kRequest);
  };
  const auto rootKey = op.newKeyPair();
  const QString rootRequest = request(rootKey, "根证书机构");

  ui::DialogModel& cert = op.tab(kCertTab);
  Operator::type(cert, ctl::kInput, rootKey.first);
  Operator::type(cert, ctl::kOutput, rootKey.second);
  Operator::type(cert, PavrelDlgSM2CERT::kRequest, rootRequest);
  Operator::type(cert, PavrelDlgSM2CERT::kDays, QStringLiteral("3650"));
  Operator::type(cert, PavrelDlgSM2CERT::kSerial, QStringLiteral("01"));
  // The request and the issuer boxes hold the same key pair, which makes this root certificate
  // self-signed.
  cert.click(ctl::kOk);
  ASSERT_TRUE(op.takeMessages().empty());
  cert.click(ctl::kButton3);
  EXPECT_EQ(op.takeMessages(), one("验证成功！"));
  const QString rootCert = cert.text(PavrelDlgSM2CERT::kCertificate);
  // The user certificate is issued and verified against the root in this box.
  Operator::type(cert, PavrelDlgSM2CERT::kRootCertificate, rootCert);

  const auto userKey = op.newKeyPair();
  const QString userRequest = request(userKey, "User");
  op.tab(kCertTab);
  // The issuer boxes are not touched: they still hold the root's key pair, which signs the user's
  // request.
  Operator::type(cert, PavrelDlgSM2CERT::kRequest, userRequest);
  Operator::type(cert, PavrelDlgSM2CERT::kDays, QStringLiteral("365"));
  Operator::type(cert, PavrelDlgSM2CERT::kSerial, QStringLiteral("02"));
  // Type 1 must give the encipherment key usages checked further down.
  cert.choose(PavrelDlgSM2CERT::kCertType, 1);
  cert.click(ctl::kButton2);
  ASSERT_TRUE(op.takeMessages().empty());
  cert.click(ctl::kButton3);
  EXPECT_EQ(op.takeMessages(), one("验证成功！"));
  const QString userCert = cert.text(PavrelDlgSM2CERT::kCertificate);

  // File export: both certificates as PEM.
  ui::DialogModel& write = op.tab(kWriteTab);
  auto exportPem = [&](const QString& hex, const QString& file) {
    Operator::type(write, ctl::kInput, hex);
    Operator::type(write, PavrelDlgSM2Write::kFileName, file);
    // Object type 2 is a certificate and encoding 1 is PEM.
    write.choose(PavrelDlgSM2Write::kObjectType, 2);
    write.choose(PavrelDlgSM2Write::kEncoding, 1);
    write.click(ctl::kButton2);
    EXPECT_EQ(op.takeMessages(), one("执行成功！"));
  };
  const QString rootFile = dir.filePath("root.pem");
  const QString userFile = dir.filePath("user.pem");
  exportPem(rootCert, rootFile);
  exportPem(userCert, userFile);

  auto readPem = [](const QString& file) {
    ossl::UniquePtr<BIO> bio(BIO_new_file(file.toLocal8Bit().constData(), "rb"));
    return ossl::UniquePtr<X509>(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
  };
  auto root = readPem(rootFile);
  auto user = readPem(userFile);
  ASSERT_NE(root, nullptr);
  ASSERT_NE(user, nullptr);
  auto derOf = [](X509* x) {
    unsigned char* der = nullptr;
    const int n = i2d_X509(x, &der);
    Bytes out(der, der + n);
    OPENSSL_free(der);
    return out;
  };
  // Comparing the DER byte for byte shows that the export changed the wrapping and not the
  // certificate.
  EXPECT_EQ(derOf(root.get()), bytesOfHex(rootCert));
  EXPECT_EQ(derOf(user.get()), bytesOfHex(userCert));
  EXPECT_EQ(X509_NAME_cmp(X509_get_issuer_name(user.get()), X509_get_subject_name(root.get())), 0);
  // Without a key usage extension OpenSSL returns all bits set, so a missing extension fails here
  // too.
  EXPECT_EQ(X509_get_key_usage(user.get()),
            static_cast<std::uint32_t>(KU_KEY_ENCIPHERMENT | KU_DATA_ENCIPHERMENT));
  if (isSm2(curve())) {
    // OpenSSL checks the chain itself.
    for (X509* x : {root.get(), user.get()}) {
      // OpenSSL would otherwise verify with an empty identity and reject these signatures. Each
      // certificate takes ownership of its identity, hence a new object on each pass and no free.
      ASN1_OCTET_STRING* id = ASN1_OCTET_STRING_new();
      ASN1_OCTET_STRING_set(id, reinterpret_cast<const unsigned char*>("1234567812345678"), 16);
      X509_set0_distinguishing_id(x, id);
    }
    EXPECT_EQ(X509_verify(root.get(), X509_get0_pubkey(root.get())), 1);
    EXPECT_EQ(X509_verify(user.get(), X509_get0_pubkey(root.get())), 1);
    ossl::UniquePtr<X509_STORE> store(X509_STORE_new());
    // The store takes its own reference, so root stays owned by its handle.
    ASSERT_EQ(X509_STORE_add_cert(store.get(), root.get()), 1);
    ossl::UniquePtr<X509_STORE_CTX> ctx(X509_STORE_CTX_new());
    ASSERT_EQ(X509_STORE_CTX_init(ctx.get(), store.get(), user.get(), nullptr), 1);
    // Beyond the signatures, this also checks the validity dates and that the root may act as a
    // CA.
    EXPECT_EQ(X509_verify_cert(ctx.get()), 1)
        << X509_verify_cert_error_string(X509_STORE_CTX_get_error(ctx.get()));

    // The user's private key, exported with a pass phrase, opens with it.
    const QString keyFile = dir.filePath("user.key");
    Operator::type(write, ctl::kInput, userKey.first);
    Operator::type(write, PavrelDlgSM2Write::kFileName, keyFile);
    Operator::type(write, PavrelDlgSM2Write::kPassword, QStringLiteral("pass phrase"));
    write.choose(PavrelDlgSM2Write::kObjectType, 0);
    // The encoding is not chosen again after exportPem, and the key file is read as PEM below.
    write.click(ctl::kButton2);
    EXPECT_EQ(op.takeMessages(), one("执行成功！"));
    ossl::UniquePtr<BIO> bio(BIO_new_file(keyFile.toLocal8Bit().constData(), "rb"));
    ossl::UniquePtr<EVP_PKEY> key(PEM_read_bio_PrivateKey(
        bio.get(), nullptr,
        [](char* buf, int size, int, void*) {
          const std::string pass = "pass phrase";
          // Returning 0 reports failure to OpenSSL rather than passing a cut pass phrase. The copy
          // needs no terminating zero because the length is returned.
          if (static_cast<int>(pass.size()) > size) return 0;
          pass.copy(buf, pass.size());
          return static_cast<int>(pass.size());
        },
        nullptr));
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(X509_check_private_key(user.get(), key.get()), 1)
        << "the key belongs to the certificate";
  }
}

// Runs each flow once for every curve the library lists, so a new curve there joins these tests by
// itself.
INSTANTIATE_TEST_SUITE_P(Curves, Flows, testing::ValuesIn(lumetra::Curve::all()), curveName);

}  // namespace
