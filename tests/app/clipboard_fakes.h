// A clipboard and a clock for tests: the store records what it holds, and
// the timer fires only when the test moves its clock on.
#pragma once

#include <QString>
#include <chrono>
#include <functional>
#include <optional>
#include <utility>

#include "ui/SecretClipboard.h"

namespace pavrel_test {

class FakeClipboardStore final : public ui::ClipboardStore {
 public:
  void setText(const QString& text, bool secret) override {
    held = text;
    heldAsSecret = secret;
  }
  QString text() const override { return held; }
  void clear() override {
    held.clear();
    heldAsSecret = false;
  }
  QString held;
  bool heldAsSecret = false;
};

class FakeTimer final : public ui::OneShotTimer {
 public:
  void start(std::chrono::milliseconds delay, std::function<void()> fire) override {
    deadline_ = now_ + delay;
    fire_ = std::move(fire);
  }
  void stop() override {
    deadline_.reset();
    fire_ = nullptr;
  }
  // Moves the clock on by |step|, firing the pending call when its time comes.
  void advance(std::chrono::milliseconds step) {
    now_ += step;
    if (deadline_ && *deadline_ <= now_) {
      deadline_.reset();
      std::function<void()> fire = std::move(fire_);
      fire_ = nullptr;
      fire();
    }
  }
  bool pending() const { return deadline_.has_value(); }

 private:
  std::chrono::milliseconds now_{0};
  std::optional<std::chrono::milliseconds> deadline_;
  std::function<void()> fire_;
};

// The clipboard service the pages get, over the fakes.
struct FakeClipboard {
  FakeClipboardStore store;
  FakeTimer clock;
  ui::SecretClipboard clipboard{store, clock};
};

}  // namespace pavrel_test
