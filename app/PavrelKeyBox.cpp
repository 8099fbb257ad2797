// Key boxes: hex as the pages always read it, or a key file's PEM text read
// by the library's key-file reader.
#include <openssl/crypto.h>

#include <string>

#include "Lumetra/keyfile.h"
#include "Lumetra/pem.h"
#include "PavrelPage.h"

namespace {

namespace kf = lumetra::keyfile;

// The pass phrase typed into the prompt, wiped when the read ends.
struct TypedPassPhrase {
  std::string text;
  bool asked = false;
  bool cancelled = false;
  TypedPassPhrase() = default;
  TypedPassPhrase(const TypedPassPhrase&) = delete;
  TypedPassPhrase& operator=(const TypedPassPhrase&) = delete;
  ~TypedPassPhrase() {
    if (!text.empty()) OPENSSL_cleanse(text.data(), text.size());
  }
};

}  // namespace

PavrelPage::KeyBox PavrelPage::readKeyBox(int id, KeyKind kind, const lumetra::Curve& curve,
                                          std::size_t capacity, Bytes& out) const {
  out.clear();
  QByteArray text;
  const bool whole = readBoxText(id, text);
  const auto* data = reinterpret_cast<const std::uint8_t*>(text.constData());
  const auto length = static_cast<std::size_t>(text.size());
  // Hex, and anything else that is no PEM text, keeps the pages' own rule.
  if (!lumetra::pem::looks_like_pem(data, length)) {
    OPENSSL_cleanse(text.data(), static_cast<std::size_t>(text.size()));
    return readHexBox(id, capacity, out) ? KeyBox::Read : KeyBox::Refused;
  }
  struct WipeText {
    QByteArray& text;
    ~WipeText() { OPENSSL_cleanse(text.data(), static_cast<std::size_t>(text.size())); }
  } wipeText{text};
  if (!whole) return KeyBox::Refused;

  kf::Result read;
  TypedPassPhrase phrase;
  if (kind == KeyKind::Private) {
    ui::PassPhrasePrompt* prompt = context_.services.passPhrases;
    const kf::PassPhrase ask = [&phrase, prompt]() -> const std::string* {
      phrase.asked = true;
      if (prompt == nullptr) return nullptr;
      if (!prompt->askPassPhrase(QString::fromUtf8("请输入私钥文件的口令："), &phrase.text)) {
        phrase.cancelled = true;
        return nullptr;
      }
      return &phrase.text;
    };
    read = kf::read_private_key(data, length, curve, ask);
  } else {
    read = kf::read_public_key(data, length, curve);
    // Where a public key is asked, a certificate gives its subject's key.
    if (read.error.problem == kf::Problem::Certificate) {
      read = kf::read_certificate_public_key(data, length);
      if (read.ok() && read.key.curve != &curve) return KeyBox::Refused;
    }
  }
  switch (read.error.problem) {
    case kf::Problem::None:
      break;
    case kf::Problem::NeedPassPhrase:
      // Cancelled: the operator chose to stop. Without a prompt to ask
      // through, the key cannot be read.
      return phrase.cancelled ? KeyBox::Stopped : KeyBox::Refused;
    case kf::Problem::WrongPassPhrase:
      showMessage("私钥文件的口令不正确！");
      return KeyBox::Stopped;
    default:
      return KeyBox::Refused;
  }
  if (read.key.bytes.size() > capacity) return KeyBox::Refused;
  out.assign(read.key.bytes.begin(), read.key.bytes.end());
  return KeyBox::Read;
}

PavrelPage::KeyBox PavrelPage::readKeyPair(int privateId, int publicId, const lumetra::Curve& curve,
                                           Bytes& d, Bytes& xy) const {
  d.clear();
  if (readKeyBox(publicId, KeyKind::Public, curve, PAGE_TEXT_MAX, xy) != KeyBox::Read) {
    return KeyBox::Refused;
  }
  return readKeyBox(privateId, KeyKind::Private, curve, PAGE_TEXT_MAX, d);
}
