// Test harness for pages and the shell: the services replaced by recorders,
// and small helpers to drive a dialog by control number.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "PavrelPage.h"
#include "ui/DialogModel.h"
#include "ui/Services.h"

namespace pavrel_test {

class RecordingSink final : public ui::MessageSink {
 public:
  void showMessage(const QString& text) override { messages.push_back(text); }
  std::vector<QString> messages;
};

class RecordingModal final : public ui::ModalRunner {
 public:
  int runModal(ui::DialogModel& dialog) override {
    ran.push_back(dialog.dialogTemplate().resourceId);
    return onRun ? onRun(dialog) : 0;
  }
  std::vector<int> ran;
  std::function<int(ui::DialogModel&)> onRun;
};

// Runs tasks at once and records what it was asked to run; can cancel.
class RecordingTasks final : public ui::TaskRunner {
 public:
  bool run(const QString& label, ui::ProgressTask& task) override {
    labels.push_back(label);
    if (cancel) {
      task.step();
      return false;
    }
    while (!task.step()) ++extraSteps;
    return true;
  }
  std::vector<QString> labels;
  int extraSteps = 0;
  bool cancel = false;
};

struct Harness {
  RecordingSink sink;
  RecordingModal modal;
  RecordingTasks tasks;
  AlgSelections selections{1, 1};
  PageContext context{ui::Services{&sink, &modal, &tasks}, &selections};
};

template <typename Page>
struct PageUnderTest : Harness {
  Page page{context};
  ui::DialogModel& dlg() { return page.dialog(); }
  void set(int id, const QString& text) { dlg().setText(id, text); }
  void set(int id, const char* utf8) { dlg().setText(id, QString::fromUtf8(utf8)); }
  QString text(int id) { return dlg().text(id); }
  void press(int id) { dlg().click(id); }
};

inline QByteArray toHex(const std::vector<std::uint8_t>& bytes) {
  return QByteArray(reinterpret_cast<const char*>(bytes.data()),
                    static_cast<qsizetype>(bytes.size()))
      .toHex()
      .toUpper();
}

inline std::vector<std::uint8_t> fromHex(const char* hex) {
  const QByteArray bytes = QByteArray::fromHex(hex);
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

inline std::vector<std::uint8_t> readAll(const QString& path) {
  std::ifstream in(path.toStdString(), std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void writeAll(const QString& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path.toStdString(), std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Bytes 0, 1, 2, ... (mod 251), so that a cut or a shifted file is seen.
inline std::vector<std::uint8_t> patternBytes(std::size_t n) {
  std::vector<std::uint8_t> bytes(n);
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i % 251);
  return bytes;
}

}  // namespace pavrel_test
