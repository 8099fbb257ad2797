#include "PavrelDlgSM4.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <iterator>
#include <memory>
#include <string>
#include <utility>

#include "Lumetra/file_io.h"
#include "Lumetra/hex.h"
#include "Lumetra/sm4.h"
#include "Lumetra/wipe.h"

namespace {

using ui::ControlKind;
using ui::kNoId;
using Copy = ui::ControlTemplate::Copy;
using S = PavrelDlgSM4;

const ui::DialogTemplate kTemplate{
    141,
    "",
    453,
    183,
    8,
    {
        {ControlKind::GroupBox, kNoId, "密钥与参数", {7, 7, 439, 60}},
        {ControlKind::Static, kNoId, "密钥", {15, 20, 30, 10}},
        {.kind = ControlKind::Edit,
         .id = ctl::kKey,
         .text = "",
         .rect = {50, 18, 388, 12},
         .copy = Copy::Secret},
        {ControlKind::Static, kNoId, "IV", {15, 35, 30, 10}},
        {ControlKind::Edit, ctl::kParam, "", {50, 33, 196, 12}},
        {ControlKind::Static, kNoId, "AAD", {254, 35, 24, 10}},
        {ControlKind::Edit, S::kAad, "", {280, 33, 158, 12}},
        {ControlKind::Static, kNoId, "模式", {15, 50, 30, 10}},
        {ControlKind::DropDownList, S::kMode, "", {50, 48, 56, 130}},
        {ControlKind::Static, kNoId, "填充", {114, 50, 22, 10}},
        {ControlKind::DropDownList, S::kPadding, "", {138, 48, 84, 100}},
        {ControlKind::Static, kNoId, "标签长度", {230, 50, 38, 10}},
        {ControlKind::Edit, S::kTagLength, "16", {270, 48, 24, 12}},
        {ControlKind::Static, kNoId, "XTS调整", {302, 50, 36, 10}},
        {ControlKind::DropDownList, S::kXtsTweak, "", {340, 48, 98, 60}},
        {ControlKind::GroupBox, kNoId, "输入", {7, 69, 439, 45}},
        {ControlKind::RadioButton, ctl::kInputFile, "文件", {15, 79, 40, 12}},
        {ControlKind::RadioButton, ctl::kInputString, "字符串", {60, 79, 50, 12}},
        {ControlKind::RadioButton, ctl::kInputHex, "16进制HEX字符串", {115, 79, 95, 12}},
        {.kind = ControlKind::MultiLineEdit,
         .id = ctl::kInput,
         .text = "",
         .rect = {15, 92, 423, 17},
         .file = ui::FileRole::Read},
        {ControlKind::GroupBox, kNoId, "输出", {7, 116, 439, 43}},
        {ControlKind::RadioButton, ctl::kOutputFile, "文件", {15, 126, 40, 12}},
        {ControlKind::RadioButton, ctl::kOutputString, "字符串", {60, 126, 50, 12}},
        {ControlKind::RadioButton, ctl::kOutputHex, "16进制HEX字符串", {115, 126, 95, 12}},
        {.kind = ControlKind::MultiLineEdit,
         .id = ctl::kOutput,
         .text = "",
         .rect = {15, 139, 423, 15},
         .copy = Copy::Plain,
         .file = ui::FileRole::Write},
        {ControlKind::DefaultPushButton, ctl::kOk, "加密", {345, 162, 48, 16}},
        {ControlKind::PushButton, ctl::kButton2, "解密", {396, 162, 50, 16}},
    }};

const char* const kModeLabels[] = {"ECB", "CBC", "CFB", "OFB", "CTR", "GCM", "CCM", "XTS"};
const char* const kPaddingLabels[] = {"PKCS#7",         "无填充",     "补零",
                                      "ISO/IEC 7816-4", "ANSI X9.23", "ISO 10126"};
const char* const kXtsTweakLabels[] = {"GB/T 17964", "IEEE 1619"};

constexpr int kModeCount = static_cast<int>(std::size(kModeLabels));
constexpr int kPaddingCount = static_cast<int>(std::size(kPaddingLabels));
constexpr int kXtsTweakCount = static_cast<int>(std::size(kXtsTweakLabels));

// A result shown in the output box holds at most this many bytes; larger
// results belong in a file.
constexpr std::size_t kBoxResultMax = std::size_t{1} << 20;
// Data passes through the cipher in pieces of this size.
constexpr std::size_t kStep = 256 * 1024;

bool isAead(lumetra::Sm4Mode mode) {
  return mode == lumetra::Sm4Mode::Gcm || mode == lumetra::Sm4Mode::Ccm;
}

// A box of hex digits, strictly: white space between digits is allowed, any
// other character or an odd count of digits refuses the box (a key with a
// typing error must not become another key).
bool readStrictHex(const QString& text, Bytes& out) {
  out.clear();
  QByteArray digits;
  for (const QChar c : text) {
    if (c.isSpace()) continue;
    if (c.unicode() > 0x7F) return false;
    digits.append(static_cast<char>(c.unicode()));
  }
  if (digits.size() % 2 != 0) return false;
  out.resize(static_cast<std::size_t>(digits.size()) / 2);
  if (out.empty()) return true;
  return Hex_Decode(digits.constData(), static_cast<std::size_t>(digits.size()), out.data()) ==
         RC_OK;
}

// A small decimal number (the tag length): digits only, white space around.
bool readSmallNumber(const QString& text, std::size_t& out) {
  const QString t = text.trimmed();
  if (t.isEmpty() || t.size() > 4) return false;
  out = 0;
  for (const QChar c : t) {
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    out = out * 10 + static_cast<std::size_t>(c.unicode() - '0');
  }
  return true;
}

// Where the data comes from.
class Source {
 public:
  virtual ~Source() = default;
  // Up to |capacity| bytes; fewer only at the end of the data.
  virtual std::size_t read(std::uint8_t* out, std::size_t capacity) = 0;
  virtual bool failed() const = 0;
  // Bytes in all; whether that is known in advance.
  virtual std::uint64_t total() const = 0;
  virtual bool totalKnown() const = 0;
};

class BytesSource final : public Source {
 public:
  explicit BytesSource(const Bytes& data) : data_(data) {}
  std::size_t read(std::uint8_t* out, std::size_t capacity) override {
    const std::size_t n = std::min(capacity, data_.size() - offset_);
    std::copy_n(data_.data() + offset_, n, out);
    offset_ += n;
    return n;
  }
  bool failed() const override { return false; }
  std::uint64_t total() const override { return data_.size(); }
  bool totalKnown() const override { return true; }

 private:
  const Bytes& data_;
  std::size_t offset_ = 0;
};

class FileSource final : public Source {
 public:
  // Takes the input file the page opened (null when it could not): false
  // when there is none.
  bool open(PavrelPage::FilePtr file) {
    file_ = std::move(file);
    if (!file_) return false;
    struct stat st {};
    if (fstat(fileno(file_.get()), &st) != 0) return false;
    if (S_ISREG(st.st_mode)) {
      total_ = static_cast<std::uint64_t>(st.st_size);
      known_ = true;
    }
    return true;
  }
  std::size_t read(std::uint8_t* out, std::size_t capacity) override {
    return std::fread(out, 1, capacity, file_.get());
  }
  bool failed() const override { return std::ferror(file_.get()) != 0; }
  std::uint64_t total() const override { return total_; }
  bool totalKnown() const override { return known_; }

 private:
  PavrelPage::FilePtr file_;
  std::uint64_t total_ = 0;
  bool known_ = false;
};

// Where the result goes. Nothing reaches its place before commit().
class Output {
 public:
  virtual ~Output() = default;
  virtual bool write(const std::uint8_t* data, std::size_t length) = 0;
  virtual bool commit() = 0;
};

// The output box: the bytes are collected (and wiped when dropped) and shown
// by the page after the operation succeeded.
class BoxOutput final : public Output {
 public:
  bool write(const std::uint8_t* data, std::size_t length) override {
    if (length > kBoxResultMax - data_.size()) return false;
    data_.insert(data_.end(), data, data + length);
    return true;
  }
  bool commit() override { return true; }
  Bytes& data() { return data_; }

 private:
  Bytes data_;
  lumetra::WipeOnExit wipe_{data_};
};

// A file through the safe writer: the bytes go to its temporary file, which
// becomes the target only at commit(); a destroyed, uncommitted output
// leaves the target as it was. A special file (a device, a FIFO) is written
// directly by the writer and could not be taken back, so its bytes are first
// held in an unnamed temporary file and copied there at commit().
class FileOutput final : public Output {
 public:
  ~FileOutput() override {
    if (!committed_) file_.abort();
    if (spool_ >= 0) ::close(spool_);
  }
  bool open(const QByteArray& name) {
    if (!file_.open(std::string(name.constData(), static_cast<std::size_t>(name.size())))) {
      return false;
    }
    if (file_.direct()) {
      spool_ = lumetra::open_unnamed_temporary();
      if (spool_ < 0) return false;
    }
    return true;
  }
  bool write(const std::uint8_t* data, std::size_t length) override {
    if (spool_ < 0) return file_.write(data, length);
    while (length > 0) {
      const ssize_t n = ::write(spool_, data, length);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      data += n;
      length -= static_cast<std::size_t>(n);
    }
    return true;
  }
  bool commit() override {
    if (spool_ >= 0 && !copySpool()) return false;
    committed_ = file_.commit();
    return committed_;
  }

 private:
  bool copySpool() {
    if (::lseek(spool_, 0, SEEK_SET) != 0) return false;
    lumetra::WipedBytes buffer(kStep);
    for (;;) {
      const ssize_t n = ::read(spool_, buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      if (n == 0) return true;
      if (!file_.write(buffer.data(), static_cast<std::size_t>(n))) return false;
    }
  }

  lumetra::SafeFile file_;
  int spool_ = -1;
  bool committed_ = false;
};

// Runs the data through the cipher in pieces, one piece a step, so that the
// task runner can show progress and let the operator cancel between pieces.
class CryptTask final : public ui::ProgressTask {
 public:
  CryptTask(Source& source, lumetra::Sm4Cipher& cipher, Output& output)
      : source_(source),
        cipher_(cipher),
        output_(output),
        in_(kStep),
        out_(kStep + 2 * lumetra::SM4_BLOCK_SIZE) {}

  bool step() override {
    const std::size_t n = source_.read(in_.data(), in_.size());
    if (n > 0) {
      // The bound depends on what the cipher holds back from earlier pieces.
      const std::size_t bound = cipher_.update_bound(n);
      if (out_.size() < bound) {
        lumetra::WipedBytes larger(bound);
        std::swap(out_.bytes, larger.bytes);  // the old buffer is wiped as |larger| goes
      }
      std::size_t written = 0;
      if (cipher_.update(in_.data(), n, out_.data(), &written) != RC_OK ||
          !output_.write(out_.data(), written)) {
        failed_ = true;
        return true;
      }
      done_ += n;
    }
    if (n < in_.size()) {
      failed_ = source_.failed();
      return true;
    }
    return false;
  }
  std::uint64_t done() const override { return done_; }
  std::uint64_t total() const override { return source_.totalKnown() ? source_.total() : 0; }
  bool failed() const { return failed_; }

 private:
  Source& source_;
  lumetra::Sm4Cipher& cipher_;
  Output& output_;
  lumetra::WipedBytes in_;
  lumetra::WipedBytes out_;
  std::uint64_t done_ = 0;
  bool failed_ = false;
};

// What the page's settings boxes and lists hold, and the options over them
// (which point into the byte vectors here).
struct Settings {
  lumetra::Sm4Options options;
  Bytes key;
  Bytes iv;
  Bytes aad;
};

// Reads the mode, the padding, the tweak rule and the boxes the mode uses (a
// box it does not use is not read). False when a list has no choice or a box
// is unusable; lengths are judged by the cipher.
bool readSettings(const ui::DialogModel& dialog, bool encrypt, Settings& s) {
  const int mode = dialog.curSel(S::kMode);
  const int padding = dialog.curSel(S::kPadding);
  const int tweak = dialog.curSel(S::kXtsTweak);
  if (mode < 0 || mode >= kModeCount || padding < 0 || padding >= kPaddingCount || tweak < 0 ||
      tweak >= kXtsTweakCount) {
    return false;
  }
  lumetra::Sm4Options& o = s.options;
  o.mode = static_cast<lumetra::Sm4Mode>(mode);
  o.encrypt = encrypt;
  o.padding = static_cast<lumetra::Sm4Padding>(padding);
  o.xts = static_cast<lumetra::Sm4XtsTweak>(tweak);
  if (!readStrictHex(dialog.text(ctl::kKey), s.key)) return false;
  if (o.mode != lumetra::Sm4Mode::Ecb && !readStrictHex(dialog.text(ctl::kParam), s.iv)) {
    return false;
  }
  if (isAead(o.mode) && (!readStrictHex(dialog.text(S::kAad), s.aad) ||
                         !readSmallNumber(dialog.text(S::kTagLength), o.tag_length))) {
    return false;
  }
  o.key = s.key.data();
  o.key_length = s.key.size();
  o.iv = s.iv.data();
  o.iv_length = s.iv.size();
  o.aad = s.aad.data();
  o.aad_length = s.aad.size();
  return true;
}

void fillList(ui::DialogModel& dialog, int id, const char* const* labels, int count, int chosen) {
  for (int i = 0; i < count; ++i) dialog.insertItem(id, i, QString::fromUtf8(labels[i]));
  dialog.setCurSel(id, chosen);
}

}  // namespace

const char* PavrelDlgSM4::modeLabel(int index) { return kModeLabels[index]; }
const char* PavrelDlgSM4::paddingLabel(int index) { return kPaddingLabels[index]; }
const char* PavrelDlgSM4::xtsTweakLabel(int index) { return kXtsTweakLabels[index]; }

PavrelDlgSM4::PavrelDlgSM4(PageContext& context) : PavrelPage(kTemplate, context) {
  wireDataModes();
  fillList(dialog(), kMode, kModeLabels, kModeCount, static_cast<int>(lumetra::Sm4Mode::Cbc));
  fillList(dialog(), kPadding, kPaddingLabels, kPaddingCount,
           static_cast<int>(lumetra::Sm4Padding::Pkcs7));
  fillList(dialog(), kXtsTweak, kXtsTweakLabels, kXtsTweakCount,
           static_cast<int>(lumetra::Sm4XtsTweak::Gb));
  dialog().onSelChange(kMode, [this] { OnModeChange(); });
  dialog().onCommand(ctl::kOk, [this] { OnEncrypt(); });
  dialog().onCommand(ctl::kButton2, [this] { OnDecrypt(); });
  OnModeChange();
}

void PavrelDlgSM4::OnModeChange() {
  // Only the settings the chosen mode uses can be changed.
  const int mode = dialog().curSel(kMode);
  const bool block = mode == static_cast<int>(lumetra::Sm4Mode::Ecb) ||
                     mode == static_cast<int>(lumetra::Sm4Mode::Cbc);
  const bool aead = mode == static_cast<int>(lumetra::Sm4Mode::Gcm) ||
                    mode == static_cast<int>(lumetra::Sm4Mode::Ccm);
  dialog().setEnabled(ctl::kParam, mode != static_cast<int>(lumetra::Sm4Mode::Ecb));
  dialog().setEnabled(kPadding, block);
  dialog().setEnabled(kAad, aead);
  dialog().setEnabled(kTagLength, aead);
  dialog().setEnabled(kXtsTweak, mode == static_cast<int>(lumetra::Sm4Mode::Xts));
}

void PavrelDlgSM4::run(bool encrypt) {
  const char* const failure = encrypt ? "SM4加密失败！" : "SM4解密失败！";
  Settings settings;
  lumetra::WipeOnExit wipeKey(settings.key);
  if (!readSettings(dialog(), encrypt, settings) || !outputBoxUsable()) {
    showMessage(failure);
    return;
  }
  lumetra::Sm4Options& options = settings.options;

  // The data: a file of any size in file mode, else the box by input mode.
  Bytes boxData;
  lumetra::WipeOnExit wipeBoxData(boxData);
  FileSource file;
  BytesSource box(boxData);
  Source* source = &box;
  if (inputMode() == DATA_MODE_FILE) {
    QByteArray name;
    if (!readBoxText(ctl::kInput, name) || !file.open(openInputFile(name))) {
      showMessage(failure);
      return;
    }
    source = &file;
  } else if (!readInput(boxData)) {
    showMessage(failure);
    return;
  }

  // CCM writes the length of the message before the message: it must be
  // known before the first byte.
  if (options.mode == lumetra::Sm4Mode::Ccm) {
    if (!source->totalKnown() || (!encrypt && source->total() < options.tag_length)) {
      showMessage(failure);
      return;
    }
    options.message_length = encrypt ? source->total() : source->total() - options.tag_length;
  }

  lumetra::Sm4Cipher cipher;
  if (cipher.begin(options) != RC_OK) {  // a length or setting the mode does not take
    showMessage(failure);
    return;
  }

  BoxOutput boxOutput;
  FileOutput fileOutput;
  Output* output = &boxOutput;
  if (outputMode() == DATA_MODE_FILE) {
    QByteArray name;
    if (!readBoxText(ctl::kOutput, name) || !fileOutput.open(name)) {
      showMessage(failure);
      return;
    }
    output = &fileOutput;
  }

  CryptTask task(*source, cipher, *output);
  if (source == &file) {
    if (!tasks().run(encrypt ? QStringLiteral("正在加密…") : QStringLiteral("正在解密…"), task)) {
      return;  // cancelled: the output is dropped
    }
  } else {
    while (!task.step()) {
    }
  }
  if (task.failed()) {
    showMessage(failure);
    return;
  }

  // The rest: the last block, the tag, or the tag's verdict. Only after it
  // does anything reach the output box or the file.
  lumetra::WipedBytes last(cipher.finish_bound());
  std::size_t written = 0;
  if (cipher.finish(last.data(), &written) != RC_OK || !output->write(last.data(), written) ||
      !output->commit()) {
    showMessage(failure);
    return;
  }
  if (output == &fileOutput) return;

  // The output box: hex in hex mode, and also for a result that is not text
  // (the page then checks the hex mode); text otherwise.
  if (!writeOutput(boxOutput.data())) showMessage(failure);
}
