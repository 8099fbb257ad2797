// The Qt host's pass-phrase prompt, driven with key events: the prompt and a
// masked edit, the typed text handed over as UTF-8 on Return or 确定, and
// nothing handed over on 取消 or Escape.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <string>

#include "ui/QtHost.h"

namespace {

// What the prompt showed, seen from inside its event loop.
struct Seen {
  bool found = false;
  QString title, label;
  QLineEdit::EchoMode echo = QLineEdit::Normal;
  QStringList buttons;
};

// Asks through the prompt while |act| works the dialog once it is shown.
bool ask(const QString& prompt, std::string* phrase, Seen& seen,
         const std::function<void(QWidget*, QLineEdit*)>& act) {
  QTimer::singleShot(0, [&] {
    QWidget* dialog = QApplication::activeModalWidget();
    auto* edit =
        dialog != nullptr ? dialog->findChild<QLineEdit*>(QStringLiteral("passPhrase")) : nullptr;
    if (dialog == nullptr || edit == nullptr) {
      if (dialog != nullptr) dialog->close();
      return;
    }
    seen.found = true;
    seen.title = dialog->windowTitle();
    if (auto* label = dialog->findChild<QLabel*>()) seen.label = label->text();
    seen.echo = edit->echoMode();
    for (QPushButton* b : dialog->findChildren<QPushButton*>()) seen.buttons << b->text();
    act(dialog, edit);
  });
  ui::QtPassPhrasePrompt host;
  return host.askPassPhrase(prompt, phrase);
}

const QString kPrompt = QString::fromUtf8("请输入私钥文件的口令：");

QPushButton* button(QWidget* dialog, const char* text) {
  for (QPushButton* b : dialog->findChildren<QPushButton*>()) {
    if (b->text() == QString::fromUtf8(text)) return b;
  }
  return nullptr;
}

TEST(PassPhrasePrompt, ReturnHandsOverTheMaskedTextAsUtf8) {
  QApplication::setApplicationName(QStringLiteral("Pavrel"));
  std::string phrase;
  Seen seen;
  const bool given = ask(kPrompt, &phrase, seen, [](QWidget*, QLineEdit* edit) {
    // Qt Test types ASCII only; the rest goes in as an input method would.
    QTest::keyClicks(edit, QStringLiteral("ab "));
    edit->insert(QString::fromUtf8("口令 Ä1"));
    QTest::keyClick(edit, Qt::Key_Return);
  });
  ASSERT_TRUE(seen.found);
  EXPECT_TRUE(given);
  EXPECT_EQ(phrase, "ab 口令 Ä1");
  EXPECT_EQ(seen.title, QStringLiteral("Pavrel"));
  EXPECT_EQ(seen.label, kPrompt);
  EXPECT_EQ(seen.echo, QLineEdit::Password);
  EXPECT_TRUE(seen.buttons.contains(QString::fromUtf8("确定")));
  EXPECT_TRUE(seen.buttons.contains(QString::fromUtf8("取消")));
}

TEST(PassPhrasePrompt, OkButtonHandsOverAndCancelOrEscapeDoNot) {
  struct Case {
    const char* what;
    std::function<void(QWidget*, QLineEdit*)> act;
    bool given;
  };
  const Case cases[] = {
      {"确定",
       [](QWidget* dialog, QLineEdit* edit) {
         QTest::keyClicks(edit, QStringLiteral("secret"));
         QTest::mouseClick(button(dialog, "确定"), Qt::LeftButton);
       },
       true},
      {"取消",
       [](QWidget* dialog, QLineEdit* edit) {
         QTest::keyClicks(edit, QStringLiteral("secret"));
         QTest::mouseClick(button(dialog, "取消"), Qt::LeftButton);
       },
       false},
      {"Escape",
       [](QWidget*, QLineEdit* edit) {
         QTest::keyClicks(edit, QStringLiteral("secret"));
         QTest::keyClick(edit, Qt::Key_Escape);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string phrase = "before";
    Seen seen;
    const bool given = ask(kPrompt, &phrase, seen, c.act);
    ASSERT_TRUE(seen.found);
    EXPECT_EQ(given, c.given);
    EXPECT_EQ(phrase, c.given ? "secret" : "before");
  }
}

}  // namespace
