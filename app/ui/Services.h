// What a dialog asks of the world outside it: message boxes, modal dialogs and
// long tasks. The Qt host provides real ones; tests provide recorders.
#pragma once

#include <QString>
#include <cstdint>
#include <string>

#include "ui/DialogTemplate.h"

namespace ui {

class DialogModel;

// Shows a message box with the text, one OK button and the application's name
// as caption, and returns when it is dismissed.
class MessageSink {
 public:
  virtual ~MessageSink() = default;
  virtual void showMessage(const QString& text) = 0;
};

// Runs a dialog modally; returns the value passed to DialogModel::endDialog
// (0 when the dialog was closed otherwise).
class ModalRunner {
 public:
  virtual ~ModalRunner() = default;
  virtual int runModal(DialogModel& dialog) = 0;
};

// A task done in small steps, so that a host can keep the window responsive
// and show progress between steps.
class ProgressTask {
 public:
  virtual ~ProgressTask() = default;
  // Does one step of bounded work; returns true when the task is complete.
  virtual bool step() = 0;
  // Work done and total work, in any unit (bytes, say); total 0 if unknown.
  virtual std::uint64_t done() const = 0;
  virtual std::uint64_t total() const = 0;
};

class TaskRunner {
 public:
  virtual ~TaskRunner() = default;
  // Runs |task| to completion; returns false when the operator cancelled it.
  virtual bool run(const QString& label, ProgressTask& task) = 0;
};

// Runs every step at once, with no progress display.
class ImmediateTaskRunner final : public TaskRunner {
 public:
  bool run(const QString&, ProgressTask& task) override {
    while (!task.step()) {
    }
    return true;
  }
};

// The system clipboard. A secret (a private key) is taken off it again after
// a while if it is still there; the host's implementation does that.
class Clipboard {
 public:
  virtual ~Clipboard() = default;
  virtual void setText(const QString& text, bool secret) = 0;
  virtual QString text() const = 0;
};

// Asks the operator for the pass phrase of an encrypted key file. Returns
// false when the operator cancelled; |passPhrase| is the caller's to wipe.
class PassPhrasePrompt {
 public:
  virtual ~PassPhrasePrompt() = default;
  virtual bool askPassPhrase(const QString& prompt, std::string* passPhrase) = 0;
};

// Asks the operator for a file name: a file to open for FileRole::Read, a
// name to save under otherwise, starting from |current| (the box's text).
// Returns false when the operator cancelled.
class FileChooser {
 public:
  virtual ~FileChooser() = default;
  virtual bool chooseFile(FileRole role, const QString& current, QString* path) = 0;
};

struct Services {
  MessageSink* messages = nullptr;
  ModalRunner* modal = nullptr;
  TaskRunner* tasks = nullptr;
  Clipboard* clipboard = nullptr;
  PassPhrasePrompt* passPhrases = nullptr;
  FileChooser* files = nullptr;
};

}  // namespace ui
