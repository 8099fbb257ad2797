#include "PavrelPage.h"

#include <openssl/crypto.h>
#include <sys/stat.h>

#include <QFile>
#include <cstdio>
#include <string>
#include <utility>

#include "Lumetra/file_io.h"
#include "Lumetra/hex.h"
#include "Lumetra/keyfile.h"
#include "Lumetra/wipe.h"

namespace {

ui::ImmediateTaskRunner gImmediateTasks;

}  // namespace

PavrelPage::PavrelPage(const ui::DialogTemplate& dialogTemplate, PageContext& context)
    : dialog_(dialogTemplate), context_(context) {
  dialog_.setServices(context_.services);
  for (const ui::DialogModel::Control& c : dialog_.controls()) {
    if (!c.tmpl.keyFile) continue;
    const int id = c.tmpl.id;
    dialog_.onFileDrop(id, [this, id](const QString& path) { return takeKeyFile(id, path); });
  }
}

PavrelPage::~PavrelPage() = default;

void PavrelPage::wireDataModes() {
  struct Radio {
    int id;
    DataMode PavrelPage::*mode;
    DataMode value;
  };
  static constexpr Radio kRadios[] = {
      {ctl::kInputFile, &PavrelPage::inputMode_, DATA_MODE_FILE},
      {ctl::kInputString, &PavrelPage::inputMode_, DATA_MODE_STRING},
      {ctl::kInputHex, &PavrelPage::inputMode_, DATA_MODE_HEX},
      {ctl::kOutputFile, &PavrelPage::outputMode_, DATA_MODE_FILE},
      {ctl::kOutputString, &PavrelPage::outputMode_, DATA_MODE_STRING},
      {ctl::kOutputHex, &PavrelPage::outputMode_, DATA_MODE_HEX},
  };
  for (const Radio& radio : kRadios) {
    if (!dialog_.hasControl(radio.id)) continue;
    dialog_.onCommand(radio.id, [this, radio] {
      this->*radio.mode = radio.value;
      showFileModes();
    });
  }
}

void PavrelPage::showFileModes() {
  // The input and output boxes hold file names in file mode: their browse
  // buttons and file drops work then.
  const std::pair<int, DataMode> boxes[] = {{ctl::kInput, inputMode_}, {ctl::kOutput, outputMode_}};
  for (const auto& [box, mode] : boxes) {
    if (dialog_.hasControl(box) && dialog_.control(box).tmpl.file != ui::FileRole::None) {
      dialog_.setNamesFile(box, mode == DATA_MODE_FILE);
    }
  }
}

bool PavrelPage::takeKeyFile(int id, const QString& path) {
  // A key file is small; a file too long for a page buffer would be refused
  // by the page anyway.
  Bytes contents;
  lumetra::WipeOnExit wipe(contents);
  if (!readFile(QFile::encodeName(path), contents)) return false;
  std::string text;
  const bool isKeyText = lumetra::keyfile::key_file_text(contents.data(), contents.size(), &text);
  if (isKeyText)
    dialog_.type(id, QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size())));
  if (!text.empty()) OPENSSL_cleanse(text.data(), text.size());
  return isKeyText;
}

bool PavrelPage::readBoxText(int id, QByteArray& out) const {
  out = dialog_.text(id).toLocal8Bit();
  return static_cast<std::size_t>(out.size()) < PAGE_TEXT_MAX;
}

bool PavrelPage::readHexBox(int id, std::size_t capacity, Bytes& out) const {
  out.clear();
  QByteArray text;
  if (!readBoxText(id, text)) return false;
  std::size_t length = capacity;
  out.resize(capacity);
  if (Hex_DecodeLoose(text.constData(), static_cast<std::size_t>(text.size()), out.data(),
                      &length) != 0) {
    out.clear();
    return false;
  }
  out.resize(length);
  return true;
}

PavrelPage::FilePtr PavrelPage::openInputFile(const QByteArray& fileName) {
  // The name goes to the system as given, of any length.
  FilePtr file(std::fopen(fileName.constData(), "rb"));
  if (!file) return nullptr;
  // A folder opens read-only too; it is no data.
  struct stat st {};
  if (fstat(fileno(file.get()), &st) != 0 || S_ISDIR(st.st_mode)) return nullptr;
  return file;
}

bool PavrelPage::readFile(const QByteArray& fileName, Bytes& out) {
  out.clear();
  const FilePtr file = openInputFile(fileName);
  if (!file) return false;
  // One byte more than a buffer holds tells a file that would be cut.
  Bytes data(FILE_IO_LIMIT + 1, 0);
  std::size_t length = 0;
  while (length < data.size()) {
    const std::size_t got = std::fread(data.data() + length, 1, data.size() - length, file.get());
    if (got == 0) break;
    length += got;
  }
  if (std::ferror(file.get()) != 0 || length > FILE_IO_LIMIT) return false;
  data.resize(length);
  out = std::move(data);
  return true;
}

bool PavrelPage::readInput(Bytes& out, InputRule rule) const {
  out.clear();
  DataMode mode = inputMode_;
  if (mode == DATA_MODE_HEX && rule == InputRule::HexAsString) mode = DATA_MODE_STRING;
  if (mode != DATA_MODE_FILE && rule == InputRule::StringAsHex) mode = DATA_MODE_HEX;

  QByteArray text;
  if (!readBoxText(ctl::kInput, text)) return false;
  switch (mode) {
    case DATA_MODE_FILE:
      return readFile(text, out);
    case DATA_MODE_HEX:
      return readHexBox(ctl::kInput, PAGE_TEXT_MAX, out);
    case DATA_MODE_STRING:
    case DATA_MODE_NONE:
      out.assign(text.begin(), text.end());
      return true;
  }
  return false;
}

bool PavrelPage::outputBoxUsable() const {
  if (outputMode_ != DATA_MODE_FILE) return true;
  QByteArray name;
  return readBoxText(ctl::kOutput, name);
}

QString PavrelPage::hexText(const std::uint8_t* data, std::size_t length) {
  QByteArray text(static_cast<qsizetype>(2 * length + 1), '\0');
  std::size_t capacity = static_cast<std::size_t>(text.size());
  if (Hex_Encode(data, length, text.data(), &capacity) != 0) return {};
  text.truncate(static_cast<qsizetype>(2 * length));
  return QString::fromLatin1(text);
}

bool PavrelPage::isText(const std::uint8_t* data, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    const std::uint8_t b = data[i];
    if ((b < 0x20 && b != '\t' && b != '\n' && b != '\r') || b == 0x7F) return false;
  }
  const QByteArray raw(reinterpret_cast<const char*>(data), static_cast<qsizetype>(length));
  return QString::fromLocal8Bit(raw).toLocal8Bit() == raw;
}

void PavrelPage::checkOutputHex() {
  for (const int id : {ctl::kOutputFile, ctl::kOutputString, ctl::kOutputHex}) {
    if (dialog_.hasControl(id)) dialog_.setChecked(id, id == ctl::kOutputHex);
  }
  outputMode_ = DATA_MODE_HEX;
  showFileModes();
}

bool PavrelPage::writeOutput(const std::uint8_t* data, std::size_t length, OutputRule rule) {
  DataMode mode = outputMode_;
  if (mode == DATA_MODE_HEX && rule == OutputRule::HexAsString) mode = DATA_MODE_STRING;
  if (mode != DATA_MODE_FILE && !isText(data, length)) {
    // Bytes that are not text would be lost in a text box: they are shown in
    // hex, and the hex radio says so.
    checkOutputHex();
    mode = DATA_MODE_HEX;
  }
  switch (mode) {
    case DATA_MODE_FILE: {
      QByteArray name;
      if (!readBoxText(ctl::kOutput, name)) return false;
      return File_Write(name.constData(), data, length) == 0;
    }
    case DATA_MODE_HEX:
      dialog_.setText(ctl::kOutput, hexText(data, length));
      return true;
    case DATA_MODE_STRING:
    case DATA_MODE_NONE:
      dialog_.setText(ctl::kOutput, QString::fromLocal8Bit(reinterpret_cast<const char*>(data),
                                                           static_cast<qsizetype>(length)));
      return true;
  }
  return true;
}

void PavrelPage::showMessage(const char* utf8Text) const {
  if (context_.services.messages != nullptr) {
    context_.services.messages->showMessage(QString::fromUtf8(utf8Text));
  }
}

const lumetra::Curve& PavrelPage::curve() const {
  const lumetra::Curve* chosen = lumetra::Curve::by_key_alg_id(keyAlgId());
  return chosen != nullptr ? *chosen : lumetra::Curve::sm2();
}

void PavrelPage::showCurrent() {
  if (dialog_.hasControl(ctl::kCurrent)) dialog_.setText(ctl::kCurrent, currentText());
}

QString PavrelPage::currentCurve() const {
  const std::string_view label = curve().label();
  return QStringLiteral("当前：") +
         QString::fromUtf8(label.data(), static_cast<qsizetype>(label.size()));
}

QString PavrelPage::currentWith(ZyFinalType digest) const {
  return currentCurve() + QStringLiteral(" / ") + digestLabel(digest);
}

QString PavrelPage::digestLabel(ZyFinalType digest) {
  switch (digest) {
    case ZY_FINAL_512:
      return QStringLiteral("ZY512");
    case ZY_FINAL_256:
      return QStringLiteral("ZY256");
    default:
      return QStringLiteral("SM3");
  }
}

ui::TaskRunner& PavrelPage::tasks() const {
  return context_.services.tasks != nullptr ? *context_.services.tasks : gImmediateTasks;
}

using ui::ControlKind;
using ui::kNoId;
using Copy = ui::ControlTemplate::Copy;

ui::DialogTemplate keyInputOutputTemplate(int resourceId, const char* firstAction,
                                          const char* secondAction, ui::FileRole outputFile) {
  return {resourceId,
          "",
          453,
          183,
          8,
          {
              {ControlKind::GroupBox, kNoId, "密钥", {7, 7, 439, 40}},
              {.kind = ControlKind::MultiLineEdit,
               .id = ctl::kKey,
               .text = "",
               .rect = {15, 18, 423, 24},
               .wholeChars = kPublicKeyDigits,
               .copy = Copy::Secret,
               .keyFile = true},
              {ControlKind::GroupBox, kNoId, "输入", {7, 49, 439, 52}},
              {ControlKind::RadioButton, ctl::kInputFile, "文件", {15, 59, 40, 12}},
              {ControlKind::RadioButton, ctl::kInputString, "字符串", {60, 59, 50, 12}},
              {ControlKind::RadioButton, ctl::kInputHex, "16进制HEX字符串", {115, 59, 95, 12}},
              {.kind = ControlKind::MultiLineEdit,
               .id = ctl::kInput,
               .text = "",
               .rect = {15, 72, 423, 24},
               .file = ui::FileRole::Read},
              {ControlKind::GroupBox, kNoId, "输出", {7, 103, 439, 56}},
              {ControlKind::RadioButton, ctl::kOutputFile, "文件", {15, 113, 40, 12}},
              {ControlKind::RadioButton, ctl::kOutputString, "字符串", {60, 113, 50, 12}},
              {ControlKind::RadioButton, ctl::kOutputHex, "16进制HEX字符串", {115, 113, 95, 12}},
              {.kind = ControlKind::MultiLineEdit,
               .id = ctl::kOutput,
               .text = "",
               .rect = {15, 126, 423, 28},
               .copy = Copy::Plain,
               .file = outputFile},
              {ControlKind::Static, ctl::kCurrent, "", {7, 165, 200, 10}},
              {ControlKind::DefaultPushButton, ctl::kOk, firstAction, {345, 162, 48, 16}},
              {ControlKind::PushButton, ctl::kButton2, secondAction, {396, 162, 50, 16}},
          }};
}
