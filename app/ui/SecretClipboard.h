// The clipboard's part that keeps a copied secret from staying there:
// widget-free, over a store (the system clipboard, or a fake) and a one-shot
// timer (a QTimer, or a fake clock), so that it runs headless in tests.
#pragma once

#include <QString>
#include <chrono>
#include <functional>

#include "ui/Services.h"

namespace ui {

// Where the text goes: the system clipboard in the Qt host.
class ClipboardStore {
 public:
  virtual ~ClipboardStore() = default;
  // |secret| lets a clipboard manager leave the text out of its history.
  virtual void setText(const QString& text, bool secret) = 0;
  virtual QString text() const = 0;
  virtual void clear() = 0;
};

// One pending call at a time: start() replaces what was pending.
class OneShotTimer {
 public:
  virtual ~OneShotTimer() = default;
  virtual void start(std::chrono::milliseconds delay, std::function<void()> fire) = 0;
  virtual void stop() = 0;
};

// SecretClipboard puts texts on |store|. A secret is taken off again after
// kSecretLifetime, but only when the store still holds exactly that text:
// whatever the operator copied meanwhile is kept. A later copy (secret or
// not) ends the wait for the earlier secret, and a new secret waits its own
// full time. When the SecretClipboard goes (the window closes) a secret still
// on the store is cleared at once.
class SecretClipboard final : public Clipboard {
 public:
  static constexpr std::chrono::milliseconds kSecretLifetime{30000};

  SecretClipboard(ClipboardStore& store, OneShotTimer& timer);
  ~SecretClipboard() override;
  SecretClipboard(const SecretClipboard&) = delete;
  SecretClipboard& operator=(const SecretClipboard&) = delete;

  void setText(const QString& text, bool secret) override;
  QString text() const override { return store_.text(); }

 private:
  // Clears the store when it holds the pending secret, and forgets it.
  void expire();
  void forget();

  ClipboardStore& store_;
  OneShotTimer& timer_;
  QString pending_;  // the secret waiting to be cleared; empty: none
};

}  // namespace ui
