// What the Qt host shows around the pages' own texts: message boxes wide
// enough for the window manager to show their caption beside the title bar's
// buttons, and the edit boxes' context menus in Chinese, through Qt's own
// translations when they are installed and through the host's menu when
// they are not.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFile>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTimer>
#include <QTranslator>
#include <functional>

#include "ui/DialogModel.h"
#include "ui/QtHost.h"

namespace {

// ---------------------------------------------------------------------------
// Message boxes

struct ShownBox {
  QSize size;
  int labelWidth = -1;      // the text's label, as laid out
  int labelTextWidth = -1;  // what the text needs on one line
  bool wrapped = false;     // the box broke the text into lines
  int labelHeight = -1;
  int labelHeightNeeded = -1;  // for the wrapped lines at the label's width
  QRect labelGeometry;
  QRect boxRect;
};

// Shows |text| through the host's message sink and measures the box while it
// is on screen; then closes it through its button.
ShownBox showAndMeasure(const QString& text) {
  ShownBox shown;
  std::function<void()> measure = [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) {
      QTimer::singleShot(10, measure);
      return;
    }
    shown.size = box->size();
    shown.boxRect = box->rect();
    for (QLabel* label : box->findChildren<QLabel*>()) {
      if (label->text() != text) continue;
      shown.labelWidth = label->width();
      shown.labelTextWidth = label->fontMetrics().horizontalAdvance(text);
      shown.labelGeometry = label->geometry();
      shown.wrapped = label->wordWrap();
      shown.labelHeight = label->height();
      shown.labelHeightNeeded = label->heightForWidth(label->width());
    }
    box->buttons().front()->click();
  };
  QTimer::singleShot(0, measure);
  ui::QtMessageSink().showMessage(text);
  return shown;
}

// The caption goes in the window manager's title bar: its width in the
// application's font, with room for an icon and three buttons at least as
// wide as a line is high.
int captionNeeds(const QString& caption) {
  const QFontMetrics fm(QApplication::font());
  return fm.horizontalAdvance(caption) + 4 * fm.height();
}

TEST(MessageBoxes, AreWideEnoughForTheirCaptionAndText) {
  const QString appName = QCoreApplication::applicationName();
  struct Row {
    const char* caption;
    const char* text;
  };
  const Row rows[] = {
      {"Pavrel", "点正确！"},  // the shortest texts the pages show
      {"Pavrel", "验证不正确！"},
      {"Pavrel", "密钥协商失败！"},
      // A caption longer than the minimum width by itself.
      {"Pavrel 国密算法工作台 — SM2 / ECC512 / SM3 / ZY512 / SM4", "执行成功！"},
      {"Pavrel", "输入的文件名不存在，或者没有读取它的权限，请检查后再试一次"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const QString caption = QString::fromUtf8(row.caption);
    QCoreApplication::setApplicationName(caption);
    const ShownBox shown = showAndMeasure(QString::fromUtf8(row.text));
    QCoreApplication::setApplicationName(appName);

    EXPECT_GE(shown.size.width(), 260);
    EXPECT_GE(shown.size.width(), captionNeeds(caption)) << "caption " << row.caption;
    ASSERT_GE(shown.labelWidth, 0) << "no label with the text";
    if (shown.wrapped) {
      EXPECT_GE(shown.labelHeight, shown.labelHeightNeeded) << "a line of the text is cut";
    } else {
      EXPECT_GE(shown.labelWidth, shown.labelTextWidth) << "the text is cut";
    }
    EXPECT_TRUE(shown.boxRect.contains(shown.labelGeometry)) << "the label leaves the box";
  }
}

// ---------------------------------------------------------------------------
// Context menus of edit boxes

const ui::DialogTemplate kBoxes{900,
                                "",
                                200,
                                80,
                                8,
                                {
                                    {ui::ControlKind::Edit, 1, "", {5, 5, 190, 14}},
                                    {ui::ControlKind::MultiLineEdit, 2, "", {5, 22, 190, 30}},
                                    {ui::ControlKind::PasswordEdit, 3, "", {5, 55, 190, 14}},
                                }};

struct Boxes {
  ui::DialogModel model{kBoxes};
  ui::DialogWidget widget{model};
  Boxes() {
    widget.show();
    QApplication::processEvents();
  }
  QLineEdit* line(int id) { return qobject_cast<QLineEdit*>(widget.controlWidget(id)); }
  QPlainTextEdit* text() { return qobject_cast<QPlainTextEdit*>(widget.controlWidget(2)); }
};

// Opens the context menu of |target| as a right click does and returns its
// actions (the menu stays open; close it with closeMenu).
QMenu* openMenu(QWidget* target) {
  QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5),
                          target->mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(target, &event);
  QApplication::processEvents();
  return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

// Item texts without the shortcut after the tab, separators left out.
QStringList itemTexts(const QMenu* menu) {
  QStringList texts;
  for (const QAction* action : menu->actions()) {
    if (!action->isSeparator()) texts << action->text().section(QLatin1Char('\t'), 0, 0);
  }
  return texts;
}

QAction* item(const QMenu* menu, const char* text) {
  for (QAction* action : menu->actions()) {
    if (action->text().section(QLatin1Char('\t'), 0, 0) == QString::fromUtf8(text)) return action;
  }
  return nullptr;
}

void closeMenu(QMenu* menu) {
  if (menu != nullptr) menu->close();
  QApplication::processEvents();
}

bool hasCjk(const QString& text) {
  for (const QChar c : text) {
    if (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF) return true;
  }
  return false;
}

// Removes every translator this test installs, whatever the outcome.
struct TranslatorGuard {
  QTranslator* translator = nullptr;
  ~TranslatorGuard() {
    if (translator != nullptr) {
      QCoreApplication::removeTranslator(translator);
      delete translator;
    }
  }
};

TEST(EditMenus, WithoutQtsTranslationsTheHostsOwnChineseMenu) {
  // A folder without Qt's translations: nothing is installed, and Qt's own
  // texts stay English.
  EXPECT_EQ(ui::installQtTranslations(QStringLiteral("/nonexistent-translations")), nullptr);
  ASSERT_FALSE(ui::qtTextsInChinese());

  const QStringList expected = {
      QStringLiteral("撤销"), QStringLiteral("重做"), QStringLiteral("剪切"),
      QStringLiteral("复制"), QStringLiteral("粘贴"), QStringLiteral("删除"),
      QStringLiteral("全选"),
  };
  Boxes b;
  b.model.setText(1, QStringLiteral("abc"));
  b.model.setText(2, QStringLiteral("line one\nline two"));
  // Where the mouse's request arrives: the line edit, and the multi-line
  // box's viewport.
  struct Target {
    const char* name;
    QWidget* widget;
  };
  const Target targets[] = {{"line edit", b.line(1)}, {"multi-line edit", b.text()->viewport()}};
  for (const Target& t : targets) {
    SCOPED_TRACE(t.name);
    QMenu* menu = openMenu(t.widget);
    ASSERT_NE(menu, nullptr) << "no menu opened";
    EXPECT_EQ(itemTexts(menu), expected) << itemTexts(menu).join(u' ').toStdString();
    closeMenu(menu);
  }
}

TEST(EditMenus, TheHostsMenuEditsTheBoxAndKeepsTheModelInStep) {
  ASSERT_FALSE(ui::qtTextsInChinese());
  Boxes b;
  b.model.setText(1, QStringLiteral("abc"));
  b.model.setText(2, QStringLiteral("line one\nline two"));
  for (const int id : {1, 2}) {
    SCOPED_TRACE(id);
    QWidget* target = id == 1 ? static_cast<QWidget*>(b.line(1)) : b.text()->viewport();
    // Nothing selected: 删除 and 复制 cannot be used; 全选 selects the text.
    QMenu* menu = openMenu(target);
    ASSERT_NE(menu, nullptr);
    for (const char* text : {"删除", "复制", "全选"}) ASSERT_NE(item(menu, text), nullptr) << text;
    EXPECT_FALSE(item(menu, "删除")->isEnabled());
    EXPECT_FALSE(item(menu, "复制")->isEnabled());
    item(menu, "全选")->trigger();
    closeMenu(menu);
    // Now 删除 removes the whole text, and the page sees the empty box.
    menu = openMenu(target);
    ASSERT_NE(menu, nullptr);
    ASSERT_NE(item(menu, "删除"), nullptr);
    ASSERT_TRUE(item(menu, "删除")->isEnabled());
    item(menu, "删除")->trigger();
    closeMenu(menu);
    EXPECT_EQ(b.model.text(id), QString());
    // And 撤销 brings it back.
    menu = openMenu(target);
    ASSERT_NE(menu, nullptr);
    ASSERT_NE(item(menu, "撤销"), nullptr);
    ASSERT_TRUE(item(menu, "撤销")->isEnabled());
    item(menu, "撤销")->trigger();
    closeMenu(menu);
    EXPECT_FALSE(b.model.text(id).isEmpty());
  }
}

TEST(EditMenus, AMaskedBoxIsNeverCutOrCopied) {
  ASSERT_FALSE(ui::qtTextsInChinese());
  Boxes b;
  b.model.setText(3, QStringLiteral("secret"));
  b.line(3)->selectAll();
  QMenu* menu = openMenu(b.line(3));
  ASSERT_NE(menu, nullptr);
  for (const char* text : {"剪切", "复制", "删除"}) ASSERT_NE(item(menu, text), nullptr) << text;
  EXPECT_FALSE(item(menu, "剪切")->isEnabled());
  EXPECT_FALSE(item(menu, "复制")->isEnabled());
  EXPECT_TRUE(item(menu, "删除")->isEnabled());
  closeMenu(menu);
}

TEST(EditMenus, WithQtsTranslationsQtsOwnMenuInChinese) {
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  if (!QFile::exists(folder + QStringLiteral("/qtbase_zh_CN.qm"))) {
    GTEST_SKIP() << "Qt's Chinese translations are not installed in " << folder.toStdString();
  }
  TranslatorGuard guard;
  // Loaded whatever the locale: the window's own texts are Chinese in any.
  guard.translator = ui::installQtTranslations();
  ASSERT_NE(guard.translator, nullptr);
  ASSERT_TRUE(ui::qtTextsInChinese());
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("取消"));

  Boxes b;
  b.model.setText(1, QStringLiteral("abc"));
  b.model.setText(2, QStringLiteral("text"));
  struct Target {
    const char* name;
    QWidget* widget;
    const char* context;  // of Qt's texts for this kind of box
  };
  const Target targets[] = {{"line edit", b.line(1), "QLineEdit"},
                            {"multi-line edit", b.text()->viewport(), "QWidgetTextControl"}};
  for (const Target& t : targets) {
    SCOPED_TRACE(t.name);
    QMenu* menu = openMenu(t.widget);
    ASSERT_NE(menu, nullptr);
    const QStringList texts = itemTexts(menu);
    ASSERT_FALSE(texts.isEmpty());
    // Qt's own menu (its texts, accelerators included), every item Chinese.
    EXPECT_EQ(texts.front(), QCoreApplication::translate(t.context, "&Undo"));
    for (const QString& text : texts) EXPECT_TRUE(hasCjk(text)) << text.toStdString();
    closeMenu(menu);
  }
}

}  // namespace
