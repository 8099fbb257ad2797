#include "PavrelDlgHASH.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "ActionScope.h"

namespace {

using ui::ControlKind;
using ui::kNoId;
using Copy = ui::ControlTemplate::Copy;

const ui::DialogTemplate kTemplate{
    139,
    "",
    453,
    183,
    8,
    {
        {ControlKind::GroupBox, kNoId, "用户ID", {5, 7, 205, 38}},
        {.kind = ControlKind::MultiLineEdit,
         .id = ctl::kParam,
         .text = "",
         .rect = {12, 18, 191, 22},
         .oneLine = true},
        {ControlKind::GroupBox, kNoId, "公钥", {215, 7, 231, 38}},
        {.kind = ControlKind::MultiLineEdit,
         .id = ctl::kKey,
         .text = "",
         .rect = {222, 18, 217, 22},
         .wholeChars = kPublicKeyDigits,
         .copy = Copy::Plain,
         .keyFile = true},
        {ControlKind::GroupBox, kNoId, "输入", {7, 47, 439, 53}},
        {ControlKind::RadioButton, ctl::kInputFile, "文件", {15, 57, 40, 12}},
        {ControlKind::RadioButton, ctl::kInputString, "字符串", {60, 57, 50, 12}},
        {ControlKind::RadioButton, ctl::kInputHex, "16进制HEX字符串", {115, 57, 95, 12}},
        {.kind = ControlKind::MultiLineEdit,
         .id = ctl::kInput,
         .text = "",
         .rect = {15, 70, 423, 25},
         .file = ui::FileRole::Read},
        {ControlKind::GroupBox, kNoId, "输出", {7, 102, 439, 56}},
        {ControlKind::RadioButton, ctl::kOutputFile, "文件", {15, 112, 40, 12}},
        {ControlKind::RadioButton, ctl::kOutputString, "字符串", {60, 112, 50, 12}},
        {ControlKind::RadioButton, ctl::kOutputHex, "16进制HEX字符串", {115, 112, 95, 12}},
        {.kind = ControlKind::MultiLineEdit,
         .id = ctl::kOutput,
         .text = "",
         .rect = {15, 125, 423, 28},
         .copy = Copy::Plain,
         .file = ui::FileRole::Write},
        {ControlKind::Static, ctl::kCurrent, "", {7, 165, 282, 10}},
        {ControlKind::DefaultPushButton, ctl::kOk, "HASH", {294, 162, 48, 16}},
        {ControlKind::PushButton, ctl::kButton3, "Z", {345, 162, 48, 16}},
        {ControlKind::PushButton, ctl::kButton2, "ZM", {396, 162, 50, 16}},
    }};

ZyFinalType hashType(int hashAlgId) {
  switch (hashAlgId) {
    case 2:
      return ZY_FINAL_512;
    case 3:
      return ZY_FINAL_256;
    default:
      return ZY_FINAL_SM3;
  }
}

// Feeds an open file to a digest in steps of a quarter megabyte, through one
// buffer of that size whatever the file's size.
class FileDigestTask final : public ui::ProgressTask {
 public:
  FileDigestTask(std::FILE* file, const PavrelDlgHASH::Sink& sink, std::uint64_t total)
      : file_(file), sink_(sink), total_(total), buffer_(kStep) {}

  bool step() override {
    const std::size_t n = std::fread(buffer_.data(), 1, buffer_.size(), file_);
    if (n > 0) {
      sink_(buffer_.data(), n);
      done_ += n;
    }
    if (n < buffer_.size()) {
      failed_ = std::ferror(file_) != 0;
      return true;
    }
    return false;
  }
  std::uint64_t done() const override { return done_; }
  std::uint64_t total() const override { return total_; }
  bool failed() const { return failed_; }

 private:
  static constexpr std::size_t kStep = 256 * 1024;
  std::FILE* file_;
  const PavrelDlgHASH::Sink& sink_;
  std::uint64_t total_;
  std::uint64_t done_ = 0;
  bool failed_ = false;
  Bytes buffer_;
};

std::uint64_t fileSize(std::FILE* file) {
  if (std::fseek(file, 0, SEEK_END) != 0) return 0;
  const long size = std::ftell(file);
  std::rewind(file);
  return size > 0 ? static_cast<std::uint64_t>(size) : 0;
}

}  // namespace

PavrelDlgHASH::PavrelDlgHASH(PageContext& context) : PavrelPage(kTemplate, context) {
  wireDataModes();
  dialog().onCommand(ctl::kOk, [this] { OnHash(); });
  dialog().onCommand(ctl::kButton2, [this] { OnZM(); });
  dialog().onCommand(ctl::kButton3, [this] { OnZ(); });
}

PavrelDlgHASH::Absorb PavrelDlgHASH::absorbMessage(const Sink& sink) {
  if (inputMode() != DATA_MODE_FILE) {
    Bytes message;
    if (!readInput(message)) return Absorb::Refused;
    sink(message.data(), message.size());
    return Absorb::Done;
  }
  QByteArray name;
  if (!readBoxText(ctl::kInput, name)) return Absorb::Refused;
  // A file that cannot be read is refused; an empty one is the empty message.
  const FilePtr file = openInputFile(name);
  if (!file) return Absorb::Refused;
  FileDigestTask task(file.get(), sink, fileSize(file.get()));
  if (!tasks().run(QStringLiteral("正在计算摘要…"), task)) return Absorb::Cancelled;
  return task.failed() ? Absorb::Refused : Absorb::Done;
}

void PavrelDlgHASH::OnHash() {
  const ZyFinalType type = hashType(hashAlgId());
  Bytes digest(ZY_DigestLength(type), 0);
  ActionScope scope;
  if (!outputBoxUsable()) {
    showMessage("HASH失败！");
    return;
  }
  SM3_CTX ctx{};
  SM3_Init(&ctx);
  const Sink sm3 = [&ctx](const std::uint8_t* data, std::size_t length) {
    SM3_Update(&ctx, data, static_cast<std::uint32_t>(length));
  };
  switch (absorbMessage(sm3)) {
    case Absorb::Done:
      break;
    case Absorb::Refused:
      showMessage("HASH失败！");
      return;
    case Absorb::Cancelled:
      return;
  }
  ZY_Final(&ctx, digest.data(), type);
  if (!writeOutput(digest)) showMessage("HASH失败！");
}

QString PavrelDlgHASH::currentText() const {
  // HASH digests with the selected hash; Z and ZM take the curve that goes
  // with it, and none goes with ZY256.
  const ZyFinalType selected = hashType(hashAlgId());
  QString text = QStringLiteral("当前：") + digestLabel(selected);
  const lumetra::Curve* curve = zCurve();
  if (curve == nullptr) return text + QStringLiteral("，Z / ZM 不可用");
  const std::string_view label = curve->label();
  return text + QStringLiteral("，Z / ZM：") +
         QString::fromUtf8(label.data(), static_cast<qsizetype>(label.size()));
}

const lumetra::Curve* PavrelDlgHASH::zCurve() const {
  // The curve whose identity digest is the selected hash: SM3 (also for no
  // selection) goes with SM2, ZY512 with ECC512; no curve has ZY256.
  const ZyFinalType selected = hashType(hashAlgId());
  for (const lumetra::Curve* curve : lumetra::Curve::all()) {
    if (curve->id_digest() == selected) return curve;
  }
  return nullptr;
}

bool PavrelDlgHASH::readKeyAndIdentity(const lumetra::Curve*& curve, Bytes& publicKey,
                                       Bytes& identity) const {
  curve = zCurve();
  if (curve == nullptr) return false;
  Bytes xy;
  if (readKeyBox(ctl::kKey, KeyKind::Public, *curve, PAGE_TEXT_MAX, xy) != KeyBox::Read) {
    return false;
  }
  // A user ID longer than the identity buffer is refused, not cut.
  if (!readHexBox(ctl::kParam, USER_ID_MAX, identity)) return false;
  // The bare coordinates x || y; the page adds the 04 itself.
  if (xy.size() != curve->public_key_length()) return false;
  publicKey.assign(curve->point_length(), 0x04);
  std::copy(xy.begin(), xy.end(), publicKey.begin() + 1);
  if (identity.empty()) {
    identity.assign(SM2_DEFAULT_USER_ID, SM2_DEFAULT_USER_ID + SM2_DEFAULT_USER_ID_LENGTH);
  }
  return true;
}

void PavrelDlgHASH::OnZ() {
  ActionScope scope;
  const lumetra::Curve* curve = nullptr;
  Bytes publicKey;
  Bytes identity;
  if (!readKeyAndIdentity(curve, publicKey, identity) || !outputBoxUsable()) {
    showMessage("计算ZM失败！");
    return;
  }
  Bytes z(curve->id_digest_length(), 0);
  if (curve->compute_z(z.data(), publicKey.data(), publicKey.size(), identity.data(),
                       identity.size(), curve->id_digest()) != RC_OK) {
    showMessage("计算ZM失败！");
    return;
  }
  if (!writeOutput(z)) showMessage("计算ZM失败！");
}

void PavrelDlgHASH::OnZM() {
  ActionScope scope;
  const lumetra::Curve* curve = nullptr;
  Bytes publicKey;
  Bytes identity;
  if (!readKeyAndIdentity(curve, publicKey, identity) || !outputBoxUsable()) {
    showMessage("计算ZM失败！");
    return;
  }
  // e = H(Z || M) with M streamed in: a file of any size in steps, or the
  // box by input mode.
  lumetra::ZmStream zm;
  if (zm.begin(*curve, identity.data(), identity.size(), publicKey.data()) != RC_OK) {
    showMessage("计算ZM失败！");
    return;
  }
  const Sink absorb = [&zm](const std::uint8_t* data, std::size_t length) {
    zm.update(data, length);
  };
  switch (absorbMessage(absorb)) {
    case Absorb::Done:
      break;
    case Absorb::Refused:
      showMessage("计算ZM失败！");
      return;
    case Absorb::Cancelled:
      return;
  }
  Bytes e(curve->id_digest_length(), 0);
  std::size_t length = e.size();
  if (zm.finish(e.data(), &length) != RC_OK) {
    showMessage("计算ZM失败！");
    return;
  }
  if (!writeOutput(e.data(), length)) showMessage("计算ZM失败！");
}
