#include "ui/SecretClipboard.h"

#include <algorithm>

namespace ui {

SecretClipboard::SecretClipboard(ClipboardStore& store, OneShotTimer& timer)
    : store_(store), timer_(timer) {}

SecretClipboard::~SecretClipboard() {
  timer_.stop();
  expire();
}

void SecretClipboard::setText(const QString& text, bool secret) {
  timer_.stop();
  forget();
  store_.setText(text, secret);
  if (!secret || text.isEmpty()) return;
  pending_ = text;
  timer_.start(kSecretLifetime, [this] { expire(); });
}

void SecretClipboard::expire() {
  // Compare, then clear: text the operator copied since is not ours to take.
  if (!pending_.isEmpty() && store_.text() == pending_) store_.clear();
  forget();
}

void SecretClipboard::forget() {
  // The copy of the secret held here is overwritten before it is released.
  if (!pending_.isEmpty()) {
    pending_.detach();
    std::fill(pending_.begin(), pending_.end(), QChar(u'\0'));
  }
  pending_.clear();
}

}  // namespace ui
