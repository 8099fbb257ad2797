// Key boxes that read key files: every page with a key box, on both curves,
// given the key as hex and as the text of a key file (SEC 1 and PKCS #8, plain
// and encrypted; a PUBLIC KEY file or a certificate where a public key is
// asked) gives the same result; the pass-phrase prompt, wrong pass phrases and
// keys that do not fit. Key files are made here with the library's encoder
// and with OpenSSL.
#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <QTemporaryDir>
#include <cstring>
#include <functional>
#include <map>
#include <string>

#include "Lumetra/cipher_layout.h"
#include "Lumetra/layout_memory.h"
#include "PavrelDlgHASH.h"
#include "PavrelDlgKeyEx.h"
#include "PavrelDlgSM2CERT.h"
#include "PavrelDlgSM2ENDE.h"
#include "PavrelDlgSM2Point.h"
#include "PavrelDlgSM2REQ.h"
#include "PavrelDlgSM2SignVerify.h"
#include "curve_cases.h"
#include "page_fixture.h"

namespace {

using namespace pavrel_test;
using namespace page_test;

const char kPhrase[] = "Passwort für den Schlüssel";
const QString kPromptText = QString::fromUtf8("请输入私钥文件的口令：");
const QString kWrongPhrase = QString::fromUtf8("私钥文件的口令不正确！");

QString msg(const char* utf8) { return QString::fromUtf8(utf8); }

// Answers the prompt with |answer|, or cancels; counts the questions.
class FakePrompt final : public ui::PassPhrasePrompt {
 public:
  bool askPassPhrase(const QString& prompt, std::string* passPhrase) override {
    prompts.push_back(prompt);
    if (cancel) return false;
    *passPhrase = answer;
    return true;
  }
  std::string answer = kPhrase;
  bool cancel = false;
  std::vector<QString> prompts;
};

// ---------------------------------------------------------------------------
// Key files

using Pkey = ossl::UniquePtr<EVP_PKEY>;
using Bio = ossl::UniquePtr<BIO>;

QString bioText(BIO* bio) {
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio, &data);
  return QString::fromLatin1(data, static_cast<qsizetype>(n));
}

QString textOf(const Bytes& bytes) {
  return QString::fromLatin1(reinterpret_cast<const char*>(bytes.data()),
                             static_cast<qsizetype>(bytes.size()));
}

// The library's key file bytes (objectType 0 private, 1 public; PEM).
Bytes libraryKeyFile(const lumetra::Curve& curve, const Bytes& data, int type,
                     const char* password) {
  CurveScope scope;
  std::size_t length = 0;
  EXPECT_EQ(curve.encode_key_file(data.data(), static_cast<int>(data.size()), type, 1, password,
                                  nullptr, &length),
            RC_OK);
  Bytes out(length);
  EXPECT_EQ(curve.encode_key_file(data.data(), static_cast<int>(data.size()), type, 1, password,
                                  out.data(), &length),
            RC_OK);
  out.resize(length);
  return out;
}

// The SEC 1 key rewritten by OpenSSL as PKCS #8, encrypted under |cipher|
// (PBES2 with OpenSSL's defaults) or plain.
QString pkcs8(const Bytes& sec1Pem, const EVP_CIPHER* cipher) {
  Bio in(BIO_new_mem_buf(sec1Pem.data(), static_cast<int>(sec1Pem.size())));
  Pkey key(PEM_read_bio_PrivateKey(in.get(), nullptr, nullptr, nullptr));
  EXPECT_TRUE(key) << "OpenSSL reads the SEC 1 key";
  if (!key) return {};
  Bio out(BIO_new(BIO_s_mem()));
  char* pass = cipher != nullptr ? const_cast<char*>(kPhrase) : nullptr;
  EXPECT_EQ(PEM_write_bio_PKCS8PrivateKey(out.get(), key.get(), cipher, pass,
                                          pass != nullptr ? static_cast<int>(std::strlen(pass)) : 0,
                                          nullptr, nullptr),
            1);
  return bioText(out.get());
}

// A self-signed root certificate of |key| made with the library, as PEM.
QString certificatePem(const lumetra::Curve& curve, const KeyPair& key) {
  CurveScope scope;
  CertSubjectInfo subject{};
  std::memcpy(subject.commonName, "desk", 4);
  subject.commonNameLength = 4;
  const std::uint8_t* x = key.xy.data();
  const std::uint8_t* y = key.xy.data() + curve.width();
  Bytes request(4096);
  int requestLength = static_cast<int>(request.size());
  EXPECT_EQ(curve.create_csr(&subject, x, y, request.data(), &requestLength), RC_OK);
  Bytes cert(4096);
  int certLength = static_cast<int>(cert.size());
  const std::uint8_t serial[] = {0x01};
  EXPECT_EQ(curve.create_root_cert(request.data(), requestLength, 30, serial, 1, cert.data(),
                                   &certLength),
            RC_OK);
  int signedLength = static_cast<int>(cert.size());
  EXPECT_EQ(curve.sign_cert(cert.data(), certLength, x, y, key.d.data(),
                            static_cast<int>(key.d.size()), cert.data(), &signedLength),
            RC_OK);
  const unsigned char* p = cert.data();
  ossl::UniquePtr<X509> parsed(d2i_X509(nullptr, &p, signedLength));
  EXPECT_TRUE(parsed);
  if (!parsed) return {};
  Bio out(BIO_new(BIO_s_mem()));
  EXPECT_EQ(PEM_write_bio_X509(out.get(), parsed.get()), 1);
  return bioText(out.get());
}

enum class Form {
  Hex,
  Sec1,            // "EC PRIVATE KEY"
  Sec1Encrypted,   // the traditional encrypted PEM form
  Pkcs8,           // "PRIVATE KEY"
  Pkcs8Encrypted,  // "ENCRYPTED PRIVATE KEY"
  PublicKey,       // "PUBLIC KEY"
  Certificate,     // "CERTIFICATE"
};

const char* formName(Form form) {
  switch (form) {
    case Form::Hex:
      return "hex";
    case Form::Sec1:
      return "SEC 1 PEM";
    case Form::Sec1Encrypted:
      return "encrypted SEC 1 PEM";
    case Form::Pkcs8:
      return "PKCS #8 PEM";
    case Form::Pkcs8Encrypted:
      return "encrypted PKCS #8 PEM";
    case Form::PublicKey:
      return "PUBLIC KEY PEM";
    case Form::Certificate:
      return "certificate PEM";
  }
  return "";
}

bool encrypted(Form form) { return form == Form::Sec1Encrypted || form == Form::Pkcs8Encrypted; }

const Form kPrivateForms[] = {Form::Hex, Form::Sec1, Form::Sec1Encrypted, Form::Pkcs8,
                              Form::Pkcs8Encrypted};
const Form kPublicForms[] = {Form::Hex, Form::PublicKey, Form::Certificate};

// One key pair and its texts in every form.
struct KeyTexts {
  KeyPair key;
  std::map<Form, QString> texts;

  explicit KeyTexts(const lumetra::Curve& curve) : key(generateKeyPair(curve)) {
    const Bytes sec1 = libraryKeyFile(curve, key.d, 0, "");
    texts[Form::Hex] = key.dHex();  // the private key's hex; see publicText
    texts[Form::Sec1] = textOf(sec1);
    texts[Form::Sec1Encrypted] = textOf(libraryKeyFile(curve, key.d, 0, kPhrase));
    texts[Form::Pkcs8] = pkcs8(sec1, nullptr);
    texts[Form::Pkcs8Encrypted] = pkcs8(sec1, EVP_aes_256_cbc());
    texts[Form::PublicKey] = textOf(libraryKeyFile(curve, key.xy, 1, ""));
    texts[Form::Certificate] = certificatePem(curve, key);
  }
  QString privateText(Form form) const { return texts.at(form); }
  QString publicText(Form form) const { return form == Form::Hex ? key.xyHex() : texts.at(form); }
};

// Both curves' key texts, made once.
const KeyTexts& keyTexts(const lumetra::Curve& curve) {
  static std::map<const lumetra::Curve*, KeyTexts>* made =
      new std::map<const lumetra::Curve*, KeyTexts>;
  auto found = made->find(&curve);
  if (found == made->end()) found = made->emplace(&curve, KeyTexts(curve)).first;
  return found->second;
}

// The form texts made above are what they claim to be.
TEST(KeyTextsMade, EachFormHoldsItsBlock) {
  for (const lumetra::Curve* curve : lumetra::Curve::all()) {
    const KeyTexts& k = keyTexts(*curve);
    SCOPED_TRACE(std::string(curve->label()));
    EXPECT_TRUE(k.texts.at(Form::Sec1).contains("-----BEGIN EC PRIVATE KEY-----"));
    EXPECT_TRUE(k.texts.at(Form::Sec1Encrypted).contains("Proc-Type: 4,ENCRYPTED"));
    EXPECT_TRUE(k.texts.at(Form::Pkcs8).contains("-----BEGIN PRIVATE KEY-----"));
    EXPECT_TRUE(k.texts.at(Form::Pkcs8Encrypted).contains("-----BEGIN ENCRYPTED PRIVATE KEY-----"));
    EXPECT_TRUE(k.texts.at(Form::PublicKey).contains("-----BEGIN PUBLIC KEY-----"));
    EXPECT_TRUE(k.texts.at(Form::Certificate).contains("-----BEGIN CERTIFICATE-----"));
  }
}

// ---------------------------------------------------------------------------
// The same action with the key boxes in each form

// A page under test with the pass-phrase prompt in its services.
template <typename Page>
struct KeyPage : PageUnderTest<Page> {
  explicit KeyPage(const lumetra::Curve& curve) {
    this->selections.keyAlgId = curve.key_alg_id();
    this->selections.hashAlgId = hashAlgIdFor(curve);
    this->context.services.passPhrases = &prompt;
  }
  FakePrompt prompt;
};

// What a run of a page gives: a deterministic observation of its result
// (random signatures and ciphertexts are checked, not compared), the
// messages shown and the prompts asked.
struct Outcome {
  QString result;
  std::vector<QString> messages;
  std::size_t prompts = 0;
};

template <typename Page>
Outcome outcomeOf(KeyPage<Page>& t, const QString& result) {
  return {result, t.sink.messages, t.prompt.prompts.size()};
}

// One page action with its private-key boxes given |priv| and its
// public-key boxes |pub|.
struct PageCase {
  const char* name;
  bool privateBoxes;  // the action reads private-key boxes
  bool publicBoxes;   // ... and public-key boxes
  int privateBoxCount;
  std::function<Outcome(const lumetra::Curve&, const KeyTexts&, const QString& priv,
                        const QString& pub)>
      run;
};

// The encryption page's ciphertext of "abc", decrypted by the library.
QString decryptedByLibrary(const lumetra::Curve& curve, const KeyPair& key, const QString& hex) {
  CurveScope scope;
  const Bytes cipher = bytesOfHex(hex);
  Bytes plain(cipher.size());
  std::size_t n = plain.size();
  if (curve.decrypt(cipher.data(), cipher.size(), key.d.data(), plain.data(), &n) != RC_OK) {
    return QStringLiteral("(does not decrypt)");
  }
  return textOf(Bytes(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(n)));
}

Bytes digestOf(std::size_t width) { return patternBytes(width); }

const PageCase kPageCases[] = {
    {"encrypt", false, true, 0,
     [](const lumetra::Curve& curve, const KeyTexts& k, const QString&, const QString& pub) {
       KeyPage<PavrelDlgSM2ENDE> t(curve);
       t.set(ctl::kKey, pub);
       t.set(ctl::kInput, "abc");
       t.press(ctl::kOk);
       return outcomeOf(t, decryptedByLibrary(curve, k.key, t.text(ctl::kOutput)));
     }},
    {"decrypt", true, false, 1,
     [](const lumetra::Curve& curve, const KeyTexts& k, const QString& priv, const QString&) {
       CurveScope scope;
       const Bytes message{'a', 'b', 'c'};
       Bytes cipher(message.size() + curve.cipher_overhead());
       std::size_t n = cipher.size();
       EXPECT_EQ(curve.encrypt(message.data(), message.size(), k.key.xy.data(),
                               k.key.xy.data() + curve.width(), cipher.data(), &n),
                 RC_OK);
       KeyPage<PavrelDlgSM2ENDE> t(curve);
       t.set(ctl::kKey, priv);
       t.press(ctl::kInputHex);
       t.set(ctl::kInput, hexOf(cipher));
       t.press(ctl::kButton2);
       return outcomeOf(t, t.text(ctl::kOutput));
     }},
    {"sign", true, false, 1,
     [](const lumetra::Curve& curve, const KeyTexts& k, const QString& priv, const QString&) {
       const Bytes e = digestOf(curve.width());
       KeyPage<PavrelDlgSM2SignVerify> t(curve);
       t.set(ctl::kKey, priv);
       t.press(ctl::kInputHex);
       t.set(ctl::kInput, hexOf(e));
       t.press(ctl::kOutputHex);
       t.press(ctl::kOk);
       const Bytes sig = bytesOfHex(t.text(ctl::kOutput));
       CurveScope scope;
       const ResultCode rc = sig.empty()
                                 ? RC_FAILED
                                 : curve.verify(e.data(), e.size(), sig.data(), sig.size(),
                                                k.key.xy.data(), k.key.xy.data() + curve.width());
       return outcomeOf(t, rc == RC_OK ? QStringLiteral("verifies") : QStringLiteral("does not"));
     }},
    {"verify", false, true, 0,
     [](const lumetra::Curve& curve, const KeyTexts& k, const QString&, const QString& pub) {
       const Bytes e = digestOf(curve.width());
       Bytes sig(curve.signature_length());
       {
         CurveScope scope;
         EXPECT_EQ(curve.sign(e.data(), e.size(), k.key.d.data(), sig.data()), RC_OK);
       }
       KeyPage<PavrelDlgSM2SignVerify> t(curve);
       t.set(ctl::kKey, pub);
       t.press(ctl::kInputHex);
       t.set(ctl::kInput, hexOf(e));
       t.press(ctl::kOutputHex);
       t.set(ctl::kOutput, hexOf(sig));
       t.press(ctl::kButton2);
       Outcome o = outcomeOf(t, QString());
       // The verdict is the result here.
       if (!o.messages.empty()) o.result = o.messages.back();
       o.messages.clear();
       return o;
     }},
    {"Z on the hash page", false, true, 0,
     [](const lumetra::Curve& curve, const KeyTexts&, const QString&, const QString& pub) {
       KeyPage<PavrelDlgHASH> t(curve);
       t.set(ctl::kKey, pub);
       t.press(ctl::kOutputHex);
       t.press(ctl::kButton3);
       return outcomeOf(t, t.text(ctl::kOutput));
     }},
    {"unsigned request", true, true, 1,
     [](const lumetra::Curve& curve, const KeyTexts&, const QString& priv, const QString& pub) {
       KeyPage<PavrelDlgSM2REQ> t(curve);
       t.set(ctl::kInput, priv);
       t.set(ctl::kOutput, pub);
       t.set(PavrelDlgSM2REQ::kName, "desk");
       t.press(ctl::kOk);
       return outcomeOf(t, t.text(PavrelDlgSM2REQ::kRequest));
     }},
    {"signed request", true, true, 1,
     [](const lumetra::Curve& curve, const KeyTexts&, const QString& priv, const QString& pub) {
       KeyPage<PavrelDlgSM2REQ> t(curve);
       t.set(ctl::kInput, priv);
       t.set(ctl::kOutput, pub);
       t.set(PavrelDlgSM2REQ::kName, "desk");
       t.press(ctl::kButton2);
       const Bytes request = bytesOfHex(t.text(PavrelDlgSM2REQ::kRequest));
       CurveScope scope;
       const bool verifies =
           !request.empty() &&
           curve.verify_csr(request.data(), static_cast<int>(request.size())) == RC_OK;
       return outcomeOf(t, verifies ? QStringLiteral("verifies") : QStringLiteral("does not"));
     }},
    {"root certificate", true, true, 1,
     [](const lumetra::Curve& curve, const KeyTexts& k, const QString& priv, const QString& pub) {
       // The request comes from the request page with hex keys.
       KeyPage<PavrelDlgSM2REQ> r(curve);
       r.set(ctl::kInput, k.key.dHex());
       r.set(ctl::kOutput, k.key.xyHex());
       r.press(ctl::kButton2);
       KeyPage<PavrelDlgSM2CERT> t(curve);
       t.set(ctl::kInput, priv);
       t.set(ctl::kOutput, pub);
       t.set(PavrelDlgSM2CERT::kRequest, r.text(PavrelDlgSM2REQ::kRequest));
       t.set(PavrelDlgSM2CERT::kDays, "30");
       t.set(PavrelDlgSM2CERT::kSerial, "01");
       t.press(ctl::kOk);
       const Bytes cert = bytesOfHex(t.text(PavrelDlgSM2CERT::kCertificate));
       CurveScope scope;
       const bool verifies =
           !cert.empty() &&
           curve.verify_cert(cert.data(), static_cast<int>(cert.size()), k.key.xy.data(),
                             k.key.xy.data() + curve.width()) == RC_OK;
       return outcomeOf(t, verifies ? QStringLiteral("verifies") : QStringLiteral("does not"));
     }},
    {"certificate verification", false, true, 0,
     [](const lumetra::Curve& curve, const KeyTexts& k, const QString&, const QString& pub) {
       const Bytes der = [&] {
         const QByteArray pem = k.texts.at(Form::Certificate).toLatin1();
         Bio in(BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size())));
         ossl::UniquePtr<X509> cert(PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr));
         return cert ? lumetra_test::der_of(cert.get(), i2d_X509) : Bytes{};
       }();
       KeyPage<PavrelDlgSM2CERT> t(curve);
       t.set(ctl::kOutput, pub);
       t.set(PavrelDlgSM2CERT::kCertificate, hexOf(der));
       t.press(ctl::kButton3);
       Outcome o = outcomeOf(t, QString());
       if (!o.messages.empty()) o.result = o.messages.back();
       o.messages.clear();
       return o;
     }},
    {"point check", false, true, 0,
     [](const lumetra::Curve& curve, const KeyTexts&, const QString&, const QString& pub) {
       KeyPage<PavrelDlgSM2Point> t(curve);
       t.press(ctl::kInputString);
       t.set(ctl::kInput, pub);
       t.press(ctl::kOk);
       Outcome o = outcomeOf(t, QString());
       if (!o.messages.empty()) o.result = o.messages.back();
       o.messages.clear();
       return o;
     }},
    {"key exchange", true, true, 2,
     [](const lumetra::Curve& curve, const KeyTexts&, const QString& priv, const QString& pub) {
       // One key pair serves as each party's static and temporary pair:
       // every private-key box holds it in the form under test, and so does
       // every public-key box.
       KeyPage<PavrelDlgKeyEx> t(curve);
       t.set(ctl::kInput, priv);
       t.set(ctl::kOutput, pub);
       t.set(PavrelDlgKeyEx::kTempPrivate, priv);
       t.set(PavrelDlgKeyEx::kTempPublic, pub);
       t.set(PavrelDlgKeyEx::kPeerPublic, pub);
       t.set(PavrelDlgKeyEx::kPeerTempPublic, pub);
       t.set(PavrelDlgKeyEx::kOwnId, "31323334");
       t.set(PavrelDlgKeyEx::kPeerId, "35363738");
       t.set(PavrelDlgKeyEx::kKeyLength, "24");
       t.press(ctl::kButton2);
       return outcomeOf(
           t, t.text(PavrelDlgKeyEx::kSharedKey) + "/" + t.text(PavrelDlgKeyEx::kConfirm02));
     }},
};

class KeyBoxForms : public testing::TestWithParam<CurveParam> {
 protected:
  const lumetra::Curve& curve() const { return *GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(Curves, KeyBoxForms, testing::ValuesIn(lumetra::Curve::all()), curveName);

// Every form of the key gives what its hex gives, with the pass phrase asked
// once for each encrypted key file read and no message.
TEST_P(KeyBoxForms, EveryFormGivesTheHexResult) {
  const KeyTexts& k = keyTexts(curve());
  for (const PageCase& c : kPageCases) {
    SCOPED_TRACE(c.name);
    const Outcome hex = c.run(curve(), k, k.privateText(Form::Hex), k.publicText(Form::Hex));
    ASSERT_FALSE(hex.result.isEmpty()) << "the hex run gives a result";
    EXPECT_NE(hex.result, QStringLiteral("does not"));
    for (const char* negative : {"验证不正确！", "验证失败！", "点不正确！"}) {
      EXPECT_NE(hex.result, msg(negative));
    }
    ASSERT_TRUE(hex.messages.empty()) << hex.messages.front().toStdString();
    if (c.privateBoxes) {
      for (Form form : kPrivateForms) {
        SCOPED_TRACE(formName(form));
        const Outcome o = c.run(curve(), k, k.privateText(form), k.publicText(Form::Hex));
        EXPECT_EQ(o.result, hex.result);
        EXPECT_TRUE(o.messages.empty());
        EXPECT_EQ(o.prompts, encrypted(form) ? static_cast<std::size_t>(c.privateBoxCount) : 0u);
      }
    }
    if (c.publicBoxes) {
      for (Form form : kPublicForms) {
        SCOPED_TRACE(formName(form));
        const Outcome o = c.run(curve(), k, k.privateText(Form::Hex), k.publicText(form));
        EXPECT_EQ(o.result, hex.result);
        EXPECT_TRUE(o.messages.empty());
        EXPECT_EQ(o.prompts, 0u);
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Pass phrases

// The prompt's text; a wrong pass phrase says so and nothing else; a
// cancelled prompt ends the action without a word. Neither writes a result.
TEST_P(KeyBoxForms, WrongAndCancelledPassPhrases) {
  const KeyTexts& k = keyTexts(curve());
  const Bytes e = digestOf(curve().width());
  for (Form form : {Form::Sec1Encrypted, Form::Pkcs8Encrypted}) {
    SCOPED_TRACE(formName(form));
    struct Case {
      const char* what;
      bool cancel;
      const char* answer;
      std::vector<QString> messages;
    };
    const Case cases[] = {
        {"right", false, kPhrase, {}},
        {"wrong", false, "not the pass phrase", {kWrongPhrase}},
        {"empty", false, "", {kWrongPhrase}},
        {"cancelled", true, "", {}},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      KeyPage<PavrelDlgSM2SignVerify> t(curve());
      t.prompt.cancel = c.cancel;
      t.prompt.answer = c.answer;
      t.set(ctl::kKey, k.privateText(form));
      t.press(ctl::kInputHex);
      t.set(ctl::kInput, hexOf(e));
      t.press(ctl::kOutputHex);
      t.set(ctl::kOutput, "previous text");
      t.press(ctl::kOk);
      ASSERT_EQ(t.prompt.prompts.size(), 1u);
      EXPECT_EQ(t.prompt.prompts.front(), kPromptText);
      EXPECT_EQ(t.sink.messages, c.messages);
      const bool signs = std::strcmp(c.what, "right") == 0;
      if (signs) {
        EXPECT_EQ(static_cast<std::size_t>(t.text(ctl::kOutput).size()),
                  2 * curve().signature_length());
      } else {
        EXPECT_EQ(t.text(ctl::kOutput), QStringLiteral("previous text"));
      }
    }
  }
}

// An encrypted key file with no prompt to ask through is a failure, and a
// plain one is read without asking.
TEST_P(KeyBoxForms, NoPromptMeansAnEncryptedKeyCannotBeRead) {
  const KeyTexts& k = keyTexts(curve());
  for (Form form : kPrivateForms) {
    SCOPED_TRACE(formName(form));
    KeyPage<PavrelDlgSM2SignVerify> t(curve());
    t.context.services.passPhrases = nullptr;
    t.set(ctl::kKey, k.privateText(form));
    t.press(ctl::kInputHex);
    t.set(ctl::kInput, hexOf(digestOf(curve().width())));
    t.press(ctl::kOutputHex);
    t.press(ctl::kOk);
    if (encrypted(form)) {
      EXPECT_EQ(t.sink.messages, std::vector<QString>{msg("签名失败！")});
      EXPECT_TRUE(t.text(ctl::kOutput).isEmpty());
    } else {
      EXPECT_TRUE(t.sink.messages.empty());
      EXPECT_FALSE(t.text(ctl::kOutput).isEmpty());
    }
  }
}

// ---------------------------------------------------------------------------
// Keys that do not fit the box

// A key file of the other curve, a private key in a public-key box and the
// reverse, and a damaged block are the page's failure message.
TEST_P(KeyBoxForms, KeysThatDoNotFitAreThePagesFailure) {
  const lumetra::Curve& other = isSm2(curve()) ? lumetra::Curve::ecc512() : lumetra::Curve::sm2();
  const KeyTexts& mine = keyTexts(curve());
  const KeyTexts& theirs = keyTexts(other);
  QString damaged = mine.privateText(Form::Pkcs8);
  damaged.replace(damaged.indexOf('\n') + 5, 8, QStringLiteral("!!!!!!!!"));
  struct Case {
    const char* what;
    bool encrypt;  // the encryption page's public-key box, else its private-key box
    QString text;
  };
  const Case cases[] = {
      {"other curve's SEC 1 key", false, theirs.privateText(Form::Sec1)},
      {"other curve's encrypted PKCS #8 key", false, theirs.privateText(Form::Pkcs8Encrypted)},
      {"other curve's PUBLIC KEY", true, theirs.publicText(Form::PublicKey)},
      {"other curve's certificate", true, theirs.publicText(Form::Certificate)},
      {"public key where the private key goes", false, mine.publicText(Form::PublicKey)},
      {"certificate where the private key goes", false, mine.publicText(Form::Certificate)},
      {"private key where the public key goes", true, mine.privateText(Form::Sec1)},
      {"damaged PKCS #8 block", false, damaged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KeyPage<PavrelDlgSM2ENDE> t(curve());
    t.set(ctl::kKey, c.text);
    t.press(ctl::kInputHex);
    t.set(ctl::kInput, c.encrypt ? QStringLiteral("616263") : QStringLiteral("04AABB"));
    t.set(ctl::kOutput, "previous text");
    t.press(c.encrypt ? ctl::kOk : ctl::kButton2);
    EXPECT_EQ(t.sink.messages, std::vector<QString>{msg(c.encrypt ? "加密失败！" : "解密失败！")});
    EXPECT_EQ(t.text(ctl::kOutput), QStringLiteral("previous text"));
  }
  // The signature page's verdict for the other curve's certificate.
  KeyPage<PavrelDlgSM2SignVerify> v(curve());
  const Bytes e = digestOf(curve().width());
  Bytes sig(curve().signature_length());
  {
    CurveScope scope;
    ASSERT_EQ(curve().sign(e.data(), e.size(), mine.key.d.data(), sig.data()), RC_OK);
  }
  v.set(ctl::kKey, theirs.publicText(Form::Certificate));
  v.press(ctl::kInputHex);
  v.set(ctl::kInput, hexOf(e));
  v.press(ctl::kOutputHex);
  v.set(ctl::kOutput, hexOf(sig));
  v.press(ctl::kButton2);
  EXPECT_EQ(v.sink.messages, std::vector<QString>{msg("验证不正确！")});
  // And the point page's, for the other curve's PUBLIC KEY.
  KeyPage<PavrelDlgSM2Point> p(curve());
  p.set(ctl::kInput, theirs.publicText(Form::PublicKey));
  p.press(ctl::kOk);
  EXPECT_EQ(p.sink.messages, std::vector<QString>{msg("点不正确！")});
}

// ---------------------------------------------------------------------------
// Ciphertext layouts on the encryption page

class LayoutsOnThePage : public testing::TestWithParam<CurveParam> {
 protected:
  const lumetra::Curve& curve() const { return *GetParam(); }
  const KeyTexts& k_ = keyTexts(*GetParam());

  // The one-shot C1 || C2 || C3 of |message| laid out in |layout|, C1 with
  // or without its 04, by the library's head encoder.
  Bytes laidOut(lumetra::CipherLayout layout, bool prefixed, const Bytes& message) const {
    CurveScope scope;
    Bytes ct(message.size() + curve().cipher_overhead());
    std::size_t n = ct.size();
    EXPECT_EQ(curve().encrypt(message.data(), message.size(), k_.key.xy.data(),
                              k_.key.xy.data() + curve().width(), ct.data(), &n),
              RC_OK);
    const std::size_t p = curve().point_length();
    std::uint8_t head[lumetra::kMaxCipherHeadLength];
    const std::size_t h = lumetra::encode_cipher_head(
        curve(), layout, prefixed, ct.data(), ct.data() + p + message.size(), message.size(), head);
    Bytes out(head, head + h);
    out.insert(out.end(), ct.begin() + static_cast<std::ptrdiff_t>(p),
               ct.begin() + static_cast<std::ptrdiff_t>(p + message.size()));
    if (layout == lumetra::CipherLayout::kC1C2C3) out.insert(out.end(), ct.end() - 32, ct.end());
    return out;
  }
};

INSTANTIATE_TEST_SUITE_P(Curves, LayoutsOnThePage, testing::ValuesIn(lumetra::Curve::all()),
                         curveName);

TEST_P(LayoutsOnThePage, TheListOffersTheThreeLayoutsC1C2C3First) {
  KeyPage<PavrelDlgSM2ENDE> t(curve());
  ASSERT_EQ(t.dlg().itemCount(PavrelDlgSM2ENDE::kLayout), 3);
  EXPECT_EQ(t.dlg().itemText(PavrelDlgSM2ENDE::kLayout, 0), QStringLiteral("C1C2C3"));
  EXPECT_EQ(t.dlg().itemText(PavrelDlgSM2ENDE::kLayout, 1), QStringLiteral("C1C3C2"));
  EXPECT_EQ(t.dlg().itemText(PavrelDlgSM2ENDE::kLayout, 2), QStringLiteral("DER"));
  EXPECT_EQ(t.dlg().curSel(PavrelDlgSM2ENDE::kLayout), 0);
  EXPECT_TRUE(t.text(PavrelDlgSM2ENDE::kLayoutNote).isEmpty());
}

// Each layout decrypts by detection, whatever the list shows, and the note
// names the layout read; the next action clears it.
TEST_P(LayoutsOnThePage, DecryptionTellsTheLayout) {
  struct Case {
    lumetra::CipherLayout layout;
    bool prefixed;
    const char* note;
  };
  const Case cases[] = {
      {lumetra::CipherLayout::kC1C2C3, true, "已按 C1C2C3 解密"},
      {lumetra::CipherLayout::kC1C3C2, true, "已按 C1C3C2 解密"},
      {lumetra::CipherLayout::kDer, false, "已按 DER 解密"},
      {lumetra::CipherLayout::kC1C3C2, false, "已按 C1C3C2（C1 不含 04）解密"},
  };
  const Bytes message{'l', 'a', 'y', 'o', 'u', 't'};
  for (const Case& c : cases) {
    for (int shown = 0; shown < 3; ++shown) {
      SCOPED_TRACE(std::string(c.note) + ", list at " + std::to_string(shown));
      KeyPage<PavrelDlgSM2ENDE> t(curve());
      t.dlg().choose(PavrelDlgSM2ENDE::kLayout, shown);
      t.set(ctl::kKey, k_.key.dHex());
      t.press(ctl::kInputHex);
      t.set(ctl::kInput, hexOf(laidOut(c.layout, c.prefixed, message)));
      t.press(ctl::kButton2);
      EXPECT_TRUE(t.sink.messages.empty());
      EXPECT_EQ(t.text(ctl::kOutput), QStringLiteral("layout"));
      EXPECT_EQ(t.text(PavrelDlgSM2ENDE::kLayoutNote), msg(c.note));

      // A failed decryption next clears the note.
      t.set(ctl::kInput, QStringLiteral("04AABBCC"));
      t.press(ctl::kButton2);
      EXPECT_TRUE(t.text(PavrelDlgSM2ENDE::kLayoutNote).isEmpty());
    }
  }
  // And so does an encryption.
  KeyPage<PavrelDlgSM2ENDE> t(curve());
  t.set(ctl::kKey, k_.key.dHex());
  t.press(ctl::kInputHex);
  t.set(ctl::kInput, hexOf(laidOut(lumetra::CipherLayout::kDer, false, message)));
  t.press(ctl::kButton2);
  ASSERT_FALSE(t.text(PavrelDlgSM2ENDE::kLayoutNote).isEmpty());
  t.set(ctl::kKey, k_.key.xyHex());
  t.press(ctl::kInputString);
  t.set(ctl::kInput, "x");
  t.press(ctl::kOk);
  EXPECT_TRUE(t.sink.messages.empty());
  EXPECT_TRUE(t.text(PavrelDlgSM2ENDE::kLayoutNote).isEmpty());
}

// Encryption writes the layout chosen: the library's detection reads it back
// as that layout, C1 with its 04, and the page decrypts it.
TEST_P(LayoutsOnThePage, EncryptionWritesTheChosenLayout) {
  const lumetra::CipherLayout layouts[] = {
      lumetra::CipherLayout::kC1C2C3, lumetra::CipherLayout::kC1C3C2, lumetra::CipherLayout::kDer};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(std::string(lumetra::cipher_layout_name(layouts[i])));
    KeyPage<PavrelDlgSM2ENDE> t(curve());
    t.dlg().choose(PavrelDlgSM2ENDE::kLayout, i);
    t.set(ctl::kKey, k_.key.xyHex());
    t.press(ctl::kInputString);
    t.set(ctl::kInput, "chosen layout");
    t.press(ctl::kOk);
    ASSERT_TRUE(t.sink.messages.empty());
    EXPECT_TRUE(t.dlg().isChecked(ctl::kOutputHex)) << "a ciphertext is shown in hex";
    const Bytes cipher = bytesOfHex(t.text(ctl::kOutput));
    {
      CurveScope scope;
      Bytes plain;
      const lumetra::LayoutDecryptResult r = lumetra::decrypt_any_layout_in_memory(
          curve(), k_.key.d.data(), cipher.data(), cipher.size(), &plain, "test");
      ASSERT_TRUE(r.status.ok()) << r.status.message;
      EXPECT_EQ(r.layout, layouts[i]);
      if (layouts[i] != lumetra::CipherLayout::kDer) {
        EXPECT_TRUE(r.c1_prefixed);
      }
      EXPECT_EQ(textOf(plain), QStringLiteral("chosen layout"));
    }
    if (layouts[i] == lumetra::CipherLayout::kC1C2C3) {
      EXPECT_EQ(decryptedByLibrary(curve(), k_.key, t.text(ctl::kOutput)),
                QStringLiteral("chosen layout"));
    }
  }
}

// ---------------------------------------------------------------------------
// DER signatures on the signature page

// A DER signature value verifies as the r || s it holds, in the hex and the
// file modes; one altered in r, in s or in its structure does not.
TEST_P(KeyBoxForms, DerSignaturesVerify) {
  const KeyTexts& k = keyTexts(curve());
  const Bytes e = digestOf(curve().width());
  Bytes rs(curve().signature_length());
  Bytes der(curve().max_signature_der_length());
  {
    CurveScope scope;
    ASSERT_EQ(curve().sign(e.data(), e.size(), k.key.d.data(), rs.data()), RC_OK);
    int n = static_cast<int>(der.size());
    ASSERT_EQ(curve().encode_signature_der(rs.data(), rs.data() + curve().width(), der.data(), &n),
              RC_OK);
    der.resize(static_cast<std::size_t>(n));
  }
  ASSERT_EQ(der[0], 0x30);
  const std::size_t rAt = 4 + (der[1] == 0x81 ? 1 : 0);  // inside r's value
  Bytes badR = der, badS = der, extra = der, cut = der;
  badR[rAt + 2] ^= 0x01;
  badS[der.size() - 2] ^= 0x01;
  extra.push_back(0x00);
  cut.pop_back();
  QTemporaryDir dir;
  struct Case {
    const char* what;
    const Bytes* sig;
    const char* verdict;
  };
  const Case cases[] = {
      {"DER", &der, "验证正确！"},
      {"r || s", &rs, "验证正确！"},
      {"r altered", &badR, "验证不正确！"},
      {"s altered", &badS, "验证不正确！"},
      {"a byte after", &extra, "验证不正确！"},
      {"cut short", &cut, "验证不正确！"},
  };
  for (const Case& c : cases) {
    for (bool file : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (file ? " in a file" : " in hex"));
      KeyPage<PavrelDlgSM2SignVerify> t(curve());
      t.set(ctl::kKey, k.publicText(Form::Certificate));
      t.press(ctl::kInputHex);
      t.set(ctl::kInput, hexOf(e));
      if (file) {
        writeAll(dir.filePath("sig"), *c.sig);
        t.press(ctl::kOutputFile);
        t.set(ctl::kOutput, dir.filePath("sig"));
      } else {
        t.press(ctl::kOutputHex);
        t.set(ctl::kOutput, hexOf(*c.sig));
      }
      t.press(ctl::kButton2);
      EXPECT_EQ(t.sink.messages, std::vector<QString>{msg(c.verdict)});
    }
  }
}

}  // namespace
