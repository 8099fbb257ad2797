// The clipboard's clearing of copied secrets, on a fake clock: a secret
// leaves after 30 s only if it is still there; plain text stays.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "clipboard_fakes.h"

namespace {

using namespace std::chrono_literals;
using pavrel_test::FakeClipboard;

// One step of a scenario: at |at| seconds after the start, copy |text| through
// the service (as a secret or not), or (|byOperator|) put it on the clipboard
// from elsewhere, or with no text just look; then the clipboard holds |expect|.
struct Step {
  // Counted from the start of the scenario, not from the step before, so the steps of a scenario
  // must be listed in non-decreasing order of time.
  int at;
  enum { Look, CopyPlain, CopySecret, OperatorCopies } action;
  const char* text;
  const char* expect;
};

struct Scenario {
  const char* name;
  std::vector<Step> steps;
};

// The looks come in pairs around the moment of clearing: a secret copied at 20 s must still be
// there at 49 s and be gone at 50 s, and one copied at 5 s is there at 34 s and gone at 35 s. A
// timer left running from the first secret would show up as a wrong text at 30 s.
TEST(SecretClipboard, ClearsACopiedSecretAfterThirtySecondsIfStillThere) {
  const Scenario scenarios[] = {
      {"a secret stays 29 s and is gone at 30 s",
       {{0, Step::CopySecret, "D1", "D1"}, {29, Step::Look, "", "D1"}, {30, Step::Look, "", ""}}},
      {"plain text stays",
       {{0, Step::CopyPlain, "XY", "XY"}, {30, Step::Look, "", "XY"}, {600, Step::Look, "", "XY"}}},
      {"what the operator copied meanwhile is kept",
       {{0, Step::CopySecret, "D1", "D1"},
        {10, Step::OperatorCopies, "notes", "notes"},
        {30, Step::Look, "", "notes"},
        {90, Step::Look, "", "notes"}}},
      {"the operator copying the same text again counts as still there",
       {{0, Step::CopySecret, "D1", "D1"},
        {10, Step::OperatorCopies, "D1", "D1"},
        {30, Step::Look, "", ""}}},
      {"a second secret waits its own 30 s",
       {{0, Step::CopySecret, "D1", "D1"},
        {20, Step::CopySecret, "D2", "D2"},
        {30, Step::Look, "", "D2"},
        {49, Step::Look, "", "D2"},
        {50, Step::Look, "", ""}}},
      {"a plain copy after a secret is not cleared",
       {{0, Step::CopySecret, "D1", "D1"},
        {5, Step::CopyPlain, "XY", "XY"},
        {30, Step::Look, "", "XY"},
        {60, Step::Look, "", "XY"}}},
      {"a secret after a plain copy is cleared",
       {{0, Step::CopyPlain, "XY", "XY"},
        {5, Step::CopySecret, "D1", "D1"},
        {34, Step::Look, "", "D1"},
        {35, Step::Look, "", ""}}},
  };
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.name);
    // A new clipboard and clock for each scenario, so no text or pending timer carries over from
    // the one before.
    FakeClipboard c;
    int now = 0;
    for (const Step& step : s.steps) {
      SCOPED_TRACE(testing::Message() << "at " << step.at << " s");
      // The clock takes a difference: going from a step at 20 s to one at 30 s advances it by 10
      // s. It moves before the action, so a look at 30 s sees the clipboard as the timer left it.
      c.clock.advance(std::chrono::seconds(step.at - now));
      now = step.at;
      const QString text = QString::fromUtf8(step.text);
      switch (step.action) {
        case Step::Look:
          break;
        case Step::CopyPlain:
          c.clipboard.setText(text, false);
          break;
        case Step::CopySecret:
          c.clipboard.setText(text, true);
          break;
        case Step::OperatorCopies:
          // Goes straight to the store, past the service, which therefore gets no call telling it
          // that the text changed.
          c.store.setText(text, false);
          break;
      }
      EXPECT_EQ(c.clipboard.text(), QString::fromUtf8(step.expect));
    }
  }
}

TEST(SecretClipboard, TellsTheStoreWhichCopiesAreSecret) {
  FakeClipboard c;
  c.clipboard.setText(QStringLiteral("D1"), true);
  EXPECT_TRUE(c.store.heldAsSecret);
  // The plain copy follows a secret on purpose: it has to reset the store's mark and also leave no
  // timer pending from the first copy.
  c.clipboard.setText(QStringLiteral("XY"), false);
  EXPECT_FALSE(c.store.heldAsSecret);
  EXPECT_FALSE(c.clock.pending()) << "nothing to clear after a plain copy";
}

TEST(SecretClipboard, ClosingClearsASecretStillThere) {
  struct Case {
    const char* name;
    bool operatorCopiesAfter;
    const char* expect;
  } cases[] = {
      {"secret still there: cleared", false, ""},
      {"operator copied something else: kept", true, "notes"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // The store and the clock are declared outside the inner block because the clipboard uses them
    // until its destructor ends, and both are checked after that.
    pavrel_test::FakeClipboardStore store;
    pavrel_test::FakeTimer clock;
    {
      ui::SecretClipboard clipboard(store, clock);
      clipboard.setText(QStringLiteral("D1"), true);
      if (k.operatorCopiesAfter) store.setText(QStringLiteral("notes"), false);
      // Only 10 of the 30 seconds pass, so an empty store afterwards comes from closing the
      // clipboard and not from its timer.
      clock.advance(10s);
    }
    EXPECT_EQ(store.held, QString::fromUtf8(k.expect));
    EXPECT_FALSE(clock.pending()) << "the timer of a closed clipboard is stopped";
  }
}

}  // namespace
