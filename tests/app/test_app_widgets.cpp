// The Qt host: widgets named by control number, widgets and models in step,
// every tab label visible, no page control overlapping another, cut off at
// the window's size or sitting on a frame's line, boxes a whole number of
// lines high that show whole keys on both curves, pages that fill the tab,
// keys as on a native dialog (Escape keeps the window, Return presses the
// focused button), Chinese standard buttons, and long tasks run without
// freezing the event loop.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTranslator>
#include <functional>
#include <map>

#include "CDunmor_PavrelDlg.h"
#include "PavrelDlgExamine.h"
#include "PavrelDlgKeyEx.h"
#include "PavrelDlgSM2Write.h"
#include "curve_cases.h"
#include "operator_values.h"
#include "page_fixture.h"
#include "ui/QtHost.h"

namespace {

using pavrel_test::OperatorValues;

using pavrel_test::RecordingModal;
using pavrel_test::RecordingSink;
using pavrel_test::RecordingTasks;

struct Window {
  RecordingSink sink;
  RecordingModal modal;
  RecordingTasks tasks;
  CDunmor_PavrelDlg dlg{ui::Services{&sink, &modal, &tasks}};
  ui::QtDialog window{dlg.dialog()};
  Window() {
    window.show();
    QApplication::processEvents();
  }
  ui::DialogWidget* page(int index) {
    return window.body()
        ->pageWidgets(CDunmor_PavrelDlg::kTabControl)
        .at(static_cast<std::size_t>(index));
  }
  template <typename W>
  W* control(int pageIndex, int id) {
    return qobject_cast<W*>(page(pageIndex)->controlWidget(id));
  }
  ui::TabControlWidget* tab() {
    return qobject_cast<ui::TabControlWidget*>(
        window.body()->controlWidget(CDunmor_PavrelDlg::kTabControl));
  }
  // Makes the window the active one, so that its widgets take the focus.
  bool activate() {
    window.activateWindow();
    for (int i = 0; i < 50 && QApplication::activeWindow() != &window; ++i) {
      QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return QApplication::activeWindow() == &window;
  }
};

// Types |key| into the widget with the focus.
void typeKey(Qt::Key key) {
  QWidget* target = QApplication::focusWidget();
  ASSERT_NE(target, nullptr) << "no widget has the focus";
  QTest::keyClick(target, key);
}

TEST(Widgets, ControlNumbersAreObjectNames) {
  Window w;
  ui::DialogWidget* body = w.window.body();
  for (int id : {1000, 1015, 1016}) {
    QWidget* found = body->findChild<QWidget*>(QString::number(id), Qt::FindDirectChildrenOnly);
    EXPECT_NE(found, nullptr) << id;
  }
  for (int i = 0; i < CDunmor_PavrelDlg::kPageCount; ++i) {
    for (const auto& c : w.dlg.page(i).dialog().controls()) {
      if (c.tmpl.id == ui::kNoId) continue;
      QWidget* found = w.page(i)->findChild<QWidget*>(QString::number(c.tmpl.id));
      ASSERT_NE(found, nullptr) << "page " << i << " control " << c.tmpl.id;
      EXPECT_EQ(found, w.page(i)->controlWidget(c.tmpl.id));
    }
  }
}

TEST(Widgets, ClickingAndTypingDriveThePage) {
  Window w;
  // Character page: string in, press 编码 on the widget.
  w.control<QRadioButton>(0, 1002)->click();
  w.control<QPlainTextEdit>(0, 1007)->setPlainText(QStringLiteral("abc"));
  EXPECT_EQ(w.dlg.page(0).dialog().text(1007), QStringLiteral("abc"));
  EXPECT_EQ(w.dlg.page(0).inputMode(), DATA_MODE_STRING);
  w.control<QPushButton>(0, 1)->click();
  EXPECT_EQ(w.control<QPlainTextEdit>(0, 1010)->toPlainText(), QStringLiteral("616263"));

  // The model's radio groups hold in the widgets too; clicking a checked
  // radio keeps it checked.
  auto* file = w.control<QRadioButton>(0, 1001);
  auto* string = w.control<QRadioButton>(0, 1002);
  file->click();
  EXPECT_TRUE(file->isChecked());
  EXPECT_FALSE(string->isChecked());
  file->click();
  EXPECT_TRUE(file->isChecked());
  EXPECT_FALSE(w.control<QRadioButton>(0, 1004)->isChecked()) << "the output group is separate";

  // Tabs and selectors.
  auto* tab = qobject_cast<ui::TabControlWidget*>(w.window.body()->controlWidget(1000));
  tab->tabBar()->setCurrentIndex(2);
  EXPECT_EQ(w.dlg.currentPage(), 2);
  EXPECT_TRUE(w.page(2)->isVisible());
  EXPECT_FALSE(w.page(0)->isVisible());
  auto* hash = qobject_cast<QComboBox*>(w.window.body()->controlWidget(1015));
  ASSERT_EQ(hash->count(), 3);
  EXPECT_EQ(hash->currentText(), QStringLiteral("SM3"));
  emit hash->activated(2);
  EXPECT_EQ(w.dlg.selections().hashAlgId, 3);

  // A model change reaches the widget.
  w.dlg.page(2).dialog().setText(1008, QStringLiteral("ABCD"));
  EXPECT_EQ(w.control<QPlainTextEdit>(2, 1008)->toPlainText(), QStringLiteral("ABCD"));
}

TEST(Widgets, TheExportPagesPasswordIsMasked) {
  // On screen the password's characters are masked; the other boxes are not.
  pavrel_test::PageUnderTest<PavrelDlgSM2Write> t;
  ui::DialogModel& d = t.dlg();
  ui::DialogWidget widget(d);
  auto* password = qobject_cast<QLineEdit*>(widget.controlWidget(PavrelDlgSM2Write::kPassword));
  auto* file = qobject_cast<QLineEdit*>(widget.controlWidget(PavrelDlgSM2Write::kFileName));
  ASSERT_NE(password, nullptr);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(password->echoMode(), QLineEdit::Password);
  EXPECT_EQ(file->echoMode(), QLineEdit::Normal);
  password->setText(QStringLiteral("typed"));
  emit password->textEdited(QStringLiteral("typed"));
  EXPECT_EQ(d.text(PavrelDlgSM2Write::kPassword), QStringLiteral("typed"));
}

TEST(Widgets, TheInspectReportTakesNoTyping) {
  // The report box is written by the page only; the input box beside it
  // takes what is typed.
  pavrel_test::PageUnderTest<PavrelDlgExamine> t;
  ui::DialogModel& d = t.dlg();
  d.setText(PavrelDlgExamine::kReport, QStringLiteral("kind: point"));
  ui::DialogWidget widget(d);
  auto* report = qobject_cast<QPlainTextEdit*>(widget.controlWidget(PavrelDlgExamine::kReport));
  auto* input = qobject_cast<QPlainTextEdit*>(widget.controlWidget(ctl::kInput));
  ASSERT_NE(report, nullptr);
  ASSERT_NE(input, nullptr);
  QTest::keyClicks(report, QStringLiteral("xy"));
  QTest::keyClick(report, Qt::Key_Backspace);
  QTest::keyClicks(input, QStringLiteral("xy"));
  EXPECT_EQ(d.text(PavrelDlgExamine::kReport), QStringLiteral("kind: point"));
  EXPECT_EQ(report->toPlainText(), QStringLiteral("kind: point"));
  EXPECT_EQ(d.text(ctl::kInput), QStringLiteral("xy"));
  EXPECT_TRUE(report->textInteractionFlags() & Qt::TextSelectableByKeyboard)
      << "the report can still be selected for copying";
}

TEST(Widgets, ReturnPressesTheShownPagesDefaultButton) {
  Window w;
  auto pressReturn = [&] {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(&w.window, &press);
  };
  ui::DialogModel& chr = w.dlg.page(0).dialog();
  chr.setText(1007, QStringLiteral("abc"));
  pressReturn();
  EXPECT_EQ(chr.text(1010), QStringLiteral("616263"));

  // After a round through other pages the hash page's HASH is the default.
  w.dlg.dialog().choose(1000, 10);
  w.dlg.dialog().choose(1000, 2);
  ui::DialogModel& hash = w.dlg.page(2).dialog();
  hash.click(1006);
  hash.setText(1007, QStringLiteral("abc"));
  pressReturn();
  EXPECT_EQ(hash.text(1010).size(), 64);
  EXPECT_EQ(chr.text(1010), QStringLiteral("616263"));
}

// The commands of every push button of page |index| replaced by a recorder.
std::vector<int> recordButtons(CDunmor_PavrelDlg& dlg, int index, std::vector<int>& ran) {
  std::vector<int> buttons;
  ui::DialogModel& model = dlg.page(index).dialog();
  for (const auto& c : model.controls()) {
    if (c.tmpl.kind != ui::ControlKind::PushButton &&
        c.tmpl.kind != ui::ControlKind::DefaultPushButton)
      continue;
    const int id = c.tmpl.id;
    buttons.push_back(id);
    model.onCommand(id, [&ran, id] { ran.push_back(id); });
  }
  return buttons;
}

TEST(Widgets, EscapeKeepsTheWindowAndEveryText) {
  Window w;
  OperatorValues(w.dlg).fillEveryPage(false);
  ASSERT_TRUE(w.activate());
  std::map<std::pair<int, int>, QString> texts;
  for (int i = 0; i < CDunmor_PavrelDlg::kPageCount; ++i) {
    for (const auto& c : w.dlg.page(i).dialog().controls()) {
      if (c.tmpl.id != ui::kNoId) texts[{i, c.tmpl.id}] = c.text;
    }
  }
  ASSERT_FALSE(texts.empty());

  for (int i = 0; i < CDunmor_PavrelDlg::kPageCount; ++i) {
    SCOPED_TRACE(CDunmor_PavrelDlg::pageLabel(i));
    w.dlg.dialog().choose(CDunmor_PavrelDlg::kTabControl, i);
    QApplication::processEvents();
    // Escape with the focus on each control of the page in turn.
    for (QWidget* c : w.page(i)->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      if (c->focusPolicy() == Qt::NoFocus || !c->isEnabled()) continue;
      c->setFocus(Qt::TabFocusReason);
      ASSERT_EQ(QApplication::focusWidget(), c) << c->objectName().toStdString();
      typeKey(Qt::Key_Escape);
      EXPECT_TRUE(w.window.isVisible())
          << "Escape on " << c->objectName().toStdString() << " closed the window";
    }
  }
  // And with no control focused.
  if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
  QTest::keyClick(&w.window, Qt::Key_Escape);
  EXPECT_TRUE(w.window.isVisible());

  for (const auto& [where, text] : texts) {
    EXPECT_EQ(w.dlg.page(where.first).dialog().text(where.second), text)
        << "page " << where.first << " control " << where.second;
  }
  EXPECT_TRUE(w.sink.messages.empty()) << "Escape ran a command";
}

TEST(Widgets, ReturnPressesTheFocusedButtonElseTheDefault) {
  Window w;
  ASSERT_TRUE(w.activate());
  for (int i = 0; i < CDunmor_PavrelDlg::kPageCount; ++i) {
    SCOPED_TRACE(CDunmor_PavrelDlg::pageLabel(i));
    w.dlg.dialog().choose(CDunmor_PavrelDlg::kTabControl, i);
    QApplication::processEvents();
    std::vector<int> ran;
    const std::vector<int> buttons = recordButtons(w.dlg, i, ran);
    ASSERT_FALSE(buttons.empty());
    for (int id : buttons) {
      w.control<QPushButton>(i, id)->setFocus(Qt::TabFocusReason);
      typeKey(Qt::Key_Return);
      EXPECT_EQ(ran, std::vector<int>{id}) << "Return on button " << id;
      ran.clear();
    }
    // On a single-line control Return presses the page's default button
    // (its last DefaultPushButton).
    int defaultId = ui::kNoId;
    for (const auto& c : w.dlg.page(i).dialog().controls()) {
      if (c.tmpl.kind == ui::ControlKind::DefaultPushButton) defaultId = c.tmpl.id;
    }
    ASSERT_NE(defaultId, ui::kNoId);
    for (QWidget* c : w.page(i)->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      if (!qobject_cast<QRadioButton*>(c) && !qobject_cast<QLineEdit*>(c) &&
          !qobject_cast<QComboBox*>(c))
        continue;
      c->setFocus(Qt::TabFocusReason);
      typeKey(Qt::Key_Return);
      EXPECT_EQ(ran, std::vector<int>{defaultId}) << "Return on " << c->objectName().toStdString();
      ran.clear();
    }
    // In a multi-line box Return starts a new line and presses nothing
    // (boxes of one line by nature aside); a read-only box keeps its text and
    // Return presses the default button, as on a single-line control.
    for (QWidget* c : w.page(i)->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      auto* box = qobject_cast<QPlainTextEdit*>(c);
      if (box == nullptr || w.dlg.page(i).dialog().control(box->objectName().toInt()).tmpl.oneLine)
        continue;
      box->setFocus(Qt::TabFocusReason);
      box->setPlainText(QStringLiteral("ab"));
      box->moveCursor(QTextCursor::End);
      typeKey(Qt::Key_Return);
      const std::string name = box->objectName().toStdString();
      if (box->isReadOnly()) {
        EXPECT_EQ(box->toPlainText(), QStringLiteral("ab")) << name;
        EXPECT_EQ(ran, std::vector<int>{defaultId}) << "Return in " << name;
      } else {
        EXPECT_EQ(box->toPlainText(), QStringLiteral("ab\n")) << name;
        EXPECT_TRUE(ran.empty()) << "Return in " << name;
      }
      ran.clear();
    }
  }

  // After a click on Z, Return presses Z again, not the page's HASH.
  w.dlg.dialog().choose(CDunmor_PavrelDlg::kTabControl, pavrel_test::kHashPage);
  std::vector<int> ran;
  recordButtons(w.dlg, pavrel_test::kHashPage, ran);
  w.control<QPlainTextEdit>(pavrel_test::kHashPage, 1007)->setFocus(Qt::MouseFocusReason);
  QTest::mouseClick(w.control<QPushButton>(pavrel_test::kHashPage, 3), Qt::LeftButton);
  ASSERT_EQ(ran, std::vector<int>{3});
  typeKey(Qt::Key_Return);
  EXPECT_EQ(ran, (std::vector<int>{3, 3}));
}

TEST(Widgets, MessageBoxesHaveAChineseOkButton) {
  // The message box's buttons, read while it is shown; then it is closed
  // through its button.
  QStringList boxButtons;
  std::function<void()> readBox = [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) {
      QTimer::singleShot(10, readBox);
      return;
    }
    for (QAbstractButton* b : box->buttons()) boxButtons << b->text();
    box->buttons().front()->click();
  };
  QTimer::singleShot(0, readBox);
  ui::QtMessageSink().showMessage(QStringLiteral("点正确！"));
  EXPECT_EQ(boxButtons, QStringList{QStringLiteral("确定")}) << boxButtons.join(u' ').toStdString();
}

TEST(Widgets, TheContextMenuOffersTheAboutBox) {
  Window w;
  QStringList offered;
  QTimer::singleShot(0, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (menu == nullptr) return;
    for (QAction* action : menu->actions()) {
      if (!action->isSeparator()) offered << action->text();
    }
    for (QAction* action : menu->actions()) {
      if (action->text().startsWith(QStringLiteral("关于"))) action->trigger();
    }
    menu->close();
  });
  // Right-click on the page background, which passes the event up.
  QWidget* page = w.page(0);
  QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(400, 300),
                          page->mapToGlobal(QPoint(400, 300)));
  QApplication::sendEvent(page, &event);
  EXPECT_EQ(offered, QStringList{QStringLiteral("关于 Dunmor_Pavrel(&A)...")});
  EXPECT_EQ(w.modal.ran, std::vector<int>{100});
}

TEST(Widgets, WindowHasCaptionAndResizes) {
  Window w;
  EXPECT_EQ(w.window.windowTitle(), QStringLiteral("Pavrel — SM2 · SM3"));
  EXPECT_NE(w.window.minimumSize(), w.window.maximumSize());
  EXPECT_TRUE(w.window.windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_TRUE(w.window.windowFlags() & Qt::WindowMaximizeButtonHint);
}

TEST(Widgets, AllTabLabelsAreVisibleAtOnce) {
  Window w;
  auto* tab = qobject_cast<ui::TabControlWidget*>(w.window.body()->controlWidget(1000));
  QTabBar* bar = tab->tabBar();
  ASSERT_EQ(bar->count(), CDunmor_PavrelDlg::kPageCount);
  for (QToolButton* scroll : bar->findChildren<QToolButton*>()) {
    EXPECT_FALSE(scroll->isVisible()) << "no scroll arrows";
  }
  const QFontMetrics fm(bar->font());
  for (int i = 0; i < bar->count(); ++i) {
    SCOPED_TRACE(bar->tabText(i).toStdString());
    const QRect r = bar->tabRect(i);
    EXPECT_TRUE(bar->rect().contains(r)) << "tab " << i << " lies outside the bar";
    EXPECT_TRUE(tab->rect().contains(r.translated(bar->pos())));
    EXPECT_GE(r.width(), fm.horizontalAdvance(bar->tabText(i))) << "label cut";
  }
}

// Blank pixels a control keeps from each line of the frame around it.
constexpr int kFrameMargin = 3;

// Where controls may lie inside a group frame: below its caption, and the
// margin away from its other three lines (each drawn two pixels wide).
QRect frameInside(const ui::GroupFrame* frame) {
  const QRect g = frame->geometry();
  const int line = 2;
  return QRect(QPoint(g.left() + line + kFrameMargin, g.top() + frame->fontMetrics().height()),
               QPoint(g.right() - line - kFrameMargin, g.bottom() - line - kFrameMargin));
}

// Fails when a control overlaps another, leaves its dialog, crosses or comes
// within the margin of a frame's line, or is too small for its own text.
void checkLayout(const ui::DialogWidget* dialog, const char* what) {
  SCOPED_TRACE(what);
  const QRect area = dialog->rect();
  std::vector<const QWidget*> controls;
  for (const QWidget* child : dialog->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (qobject_cast<const ui::DialogWidget*>(child) != nullptr) continue;
    controls.push_back(child);
  }
  ASSERT_FALSE(controls.empty());
  for (const QWidget* c : controls) {
    const std::string name = c->objectName().toStdString();
    const QRect g = c->geometry();
    EXPECT_TRUE(area.contains(g)) << name << " is cut off by the dialog's edge";
    const QSize hint = c->sizeHint();
    if (qobject_cast<const QAbstractButton*>(c) || qobject_cast<const QLabel*>(c) ||
        qobject_cast<const QComboBox*>(c)) {
      EXPECT_LE(hint.width(), g.width()) << name << " is too narrow for its text";
      EXPECT_LE(hint.height(), g.height()) << name << " is too low for its text";
    }
    if (qobject_cast<const ui::GroupFrame*>(c) != nullptr) {
      EXPECT_LE(hint.width(), g.width()) << name << ": caption cut";
    }
  }
  for (std::size_t i = 0; i < controls.size(); ++i) {
    for (std::size_t j = i + 1; j < controls.size(); ++j) {
      const QWidget* a = controls[i];
      const QWidget* b = controls[j];
      const QRect ga = a->geometry();
      const QRect gb = b->geometry();
      if (!ga.intersects(gb)) continue;
      // A group box frames the controls lying wholly inside its frame, below
      // its title and clear of its lines.
      const auto* boxA = qobject_cast<const ui::GroupFrame*>(a);
      const auto* boxB = qobject_cast<const ui::GroupFrame*>(b);
      if (boxA != nullptr && boxB == nullptr) {
        EXPECT_TRUE(frameInside(boxA).contains(gb))
            << b->objectName().toStdString() << " crosses or touches the frame of "
            << a->objectName().toStdString();
        continue;
      }
      if (boxB != nullptr && boxA == nullptr) {
        EXPECT_TRUE(frameInside(boxB).contains(ga))
            << a->objectName().toStdString() << " crosses or touches the frame of "
            << b->objectName().toStdString();
        continue;
      }
      ADD_FAILURE() << a->objectName().toStdString() << " overlaps "
                    << b->objectName().toStdString();
    }
  }
}

// The pixel rows of a box's text area that show any of the text, with all
// of it selected (so that each line's whole height is coloured).
std::vector<int> rowsShowingText(QPlainTextEdit* box) {
  const QImage image = box->viewport()->grab().toImage();
  const QRgb base = box->palette().color(QPalette::Base).rgb();
  std::vector<int> rows;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < std::min(image.width(), 24); ++x) {
      if (image.pixel(x, y) != base) {
        rows.push_back(y);
        break;
      }
    }
  }
  return rows;
}

// Fails when a multi-line box shows part of a line: it must be a whole
// number of lines high (no more blank below the last line than above the
// first), and at the top, in the middle and at the end of a long text the
// rows it shows must be whole lines, nothing of the lines above or below.
void checkWholeLines(QPlainTextEdit* box) {
  SCOPED_TRACE(box->objectName().toStdString());
  QScrollBar* scroll = box->verticalScrollBar();
  scroll->setValue(0);
  const QRect first = box->cursorRect(QTextCursor(box->document()));
  const int line = first.height();
  ASSERT_GT(line, 0);
  const int textTop = box->viewport()->y() + first.top();
  const int viewBottom = box->viewport()->geometry().bottom() + 1;
  const int lines = (viewBottom - textTop) / line;
  EXPECT_GE(lines, 1);
  const QRect inside = box->contentsRect();
  const int above = textTop - inside.top();
  const int below = inside.bottom() + 1 - (textTop + lines * line);
  EXPECT_LE(below, above + 1) << "the box is not a whole number of lines high";

  // Long text, all selected, seen at several scroll positions.
  const QString kept = box->toPlainText();
  {
    const QSignalBlocker quiet(box);  // the model keeps the value
    box->setPlainText(QString(40 * 256, QLatin1Char('0')) + QStringLiteral("\nend\n") +
                      QString(400, QLatin1Char('1')));
    box->selectAll();
    QApplication::processEvents();
    EXPECT_GT(scroll->maximum(), 2);
    for (int value : {0, 1, scroll->maximum() / 2, scroll->maximum() - 1, scroll->maximum()}) {
      scroll->setValue(value);
      const std::vector<int> rows = rowsShowingText(box);
      ASSERT_FALSE(rows.empty()) << "at " << value;
      EXPECT_EQ(rows.back() - rows.front() + 1, static_cast<int>(rows.size())) << "at " << value;
      EXPECT_EQ(rows.size() % static_cast<std::size_t>(line), 0u)
          << "at " << value << ": " << rows.size() << " rows of text in view, lines of " << line;
    }
    box->setPlainText(kept);
  }
  scroll->setValue(0);
}

// Boxes that hold a key or a signature, which must show it whole, and the
// value's hex digits per byte of the curve's field width.
struct ValueBox {
  int page;
  int id;
  const char* what;
  std::size_t digitsPerWidth;
};
const ValueBox kValueBoxes[] = {
    {pavrel_test::kHashPage, 1008, "hash page public key", 4},
    {pavrel_test::kEncryptPage, 1008, "encryption page public key", 4},
    {pavrel_test::kSignPage, 1008, "signature page public key", 4},
    {pavrel_test::kSignPage, 1010, "signature", 4},
    {pavrel_test::kKeyPage, 1007, "key page private key", 2},
    {pavrel_test::kKeyPage, 1010, "key page public key", 4},
    {pavrel_test::kRequestPage, 1007, "request page private key", 2},
    {pavrel_test::kRequestPage, 1010, "request page public key", 4},
    {pavrel_test::kCertificatePage, 1007, "root private key", 2},
    {pavrel_test::kCertificatePage, 1010, "root public key", 4},
    {pavrel_test::kPointPage, 1007, "point", 4},
    {pavrel_test::kKeyExchangePage, 1007, "own private key", 2},
    {pavrel_test::kKeyExchangePage, 1010, "own public key", 4},
    {pavrel_test::kKeyExchangePage, PavrelDlgKeyEx::kTempPrivate, "temporary private key", 2},
    {pavrel_test::kKeyExchangePage, PavrelDlgKeyEx::kTempPublic, "temporary public key", 4},
    {pavrel_test::kKeyExchangePage, PavrelDlgKeyEx::kPeerPublic, "peer public key", 4},
    {pavrel_test::kKeyExchangePage, PavrelDlgKeyEx::kPeerTempPublic, "peer temporary public key",
     4},
};

// The hex text of |digits| digits that takes the most room in |font|.
QString widestHex(const QFont& font, int digits) {
  const QFontMetricsF fm(font);
  QChar widest = QLatin1Char('0');
  for (QChar c : QStringLiteral("0123456789ABCDEF")) {
    if (fm.horizontalAdvance(c) > fm.horizontalAdvance(widest)) widest = c;
  }
  return QString(digits, widest);
}

bool scrolls(QPlainTextEdit* box) {
  QApplication::processEvents();
  return box->verticalScrollBar()->maximum() > 0;
}

class FilledWindow : public ::testing::TestWithParam<page_test::CurveParam> {};

TEST_P(FilledWindow, WholeValuesNoHalfLinesNoEmptyBandNothingOnAFrame) {
  const lumetra::Curve& curve = *GetParam();
  const bool ecc512 = page_test::isEcc512(curve);
  Window w;
  // On ECC512 the longest shared key, which scrolls.
  OperatorValues(w.dlg).fillEveryPage(ecc512, ecc512 ? 2048 : 16);
  ASSERT_TRUE(w.sink.messages.empty()) << w.sink.messages.front().toStdString();
  EXPECT_EQ(
      w.dlg.page(pavrel_test::kKeyExchangePage).dialog().text(PavrelDlgKeyEx::kSharedKey).size(),
      ecc512 ? 4096 : 32);

  checkLayout(w.window.body(), "main window");
  ui::TabControlWidget* tab = w.tab();
  for (int i = 0; i < CDunmor_PavrelDlg::kPageCount; ++i) {
    SCOPED_TRACE(CDunmor_PavrelDlg::pageLabel(i));
    w.dlg.dialog().choose(CDunmor_PavrelDlg::kTabControl, i);
    QApplication::processEvents();
    ui::DialogWidget* page = w.page(i);
    const QRect area = tab->pageScroller(static_cast<std::size_t>(i))->geometry();
    EXPECT_EQ(area, tab->pageArea());
    EXPECT_TRUE(tab->rect().contains(area));
    checkLayout(page, CDunmor_PavrelDlg::pageLabel(i));
    int lowest = 0;
    for (QWidget* c : page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      lowest = std::max(lowest, c->geometry().bottom() + 1);
      if (auto* box = qobject_cast<QPlainTextEdit*>(c)) checkWholeLines(box);
    }
    EXPECT_LE(page->height() - lowest, tab->height() / 10)
        << "empty band below the page's controls";
  }

  for (const ValueBox& v : kValueBoxes) {
    SCOPED_TRACE(v.what);
    w.dlg.dialog().choose(CDunmor_PavrelDlg::kTabControl, v.page);
    auto* box = w.control<QPlainTextEdit>(v.page, v.id);
    ASSERT_NE(box, nullptr);
    ui::DialogModel& model = w.dlg.page(v.page).dialog();
    const QString value = model.text(v.id);
    ASSERT_EQ(static_cast<std::size_t>(value.size()), v.digitsPerWidth * curve.width());
    EXPECT_FALSE(scrolls(box)) << "the value needs scrolling";
    model.setText(v.id, widestHex(box->font(), static_cast<int>(value.size())));
    EXPECT_FALSE(scrolls(box)) << "a value of the widest digits needs scrolling";
    model.setText(v.id, value);
  }
}

INSTANTIATE_TEST_SUITE_P(Curves, FilledWindow, ::testing::ValuesIn(lumetra::Curve::all()),
                         page_test::curveName);

TEST(Widgets, ALongTaskKeepsTheEventLoopRunning) {
  // A task of many short steps; a timer must fire while it runs.
  struct Task final : ui::ProgressTask {
    int steps = 0;
    bool step() override {
      QElapsedTimer t;
      t.start();
      while (t.elapsed() < 5) {
      }
      return ++steps == 120;  // about 600 ms
    }
    std::uint64_t done() const override { return static_cast<std::uint64_t>(steps); }
    std::uint64_t total() const override { return 120; }
  } task;
  int ticks = 0;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
  timer.start(10);
  ui::QtTaskRunner runner;
  EXPECT_TRUE(runner.run(QStringLiteral("work"), task));
  EXPECT_EQ(task.steps, 120);
  EXPECT_GT(ticks, 5);
}

TEST(Widgets, ALongTaskCanBeCancelled) {
  struct Task final : ui::ProgressTask {
    int steps = 0;
    QStringList buttons;
    bool step() override {
      QElapsedTimer t;
      t.start();
      while (t.elapsed() < 5) {
      }
      // Once the progress dialog is up, the operator presses its one button.
      auto* progress = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
      if (progress != nullptr && buttons.isEmpty()) {
        for (QPushButton* b : progress->findChildren<QPushButton*>()) buttons << b->text();
        if (auto* cancel = progress->findChild<QPushButton*>()) {
          QTimer::singleShot(0, cancel, &QPushButton::click);
        }
      }
      return ++steps == 100000;
    }
    std::uint64_t done() const override { return static_cast<std::uint64_t>(steps); }
    std::uint64_t total() const override { return 100000; }
  } task;
  ui::QtTaskRunner runner;
  EXPECT_FALSE(runner.run(QStringLiteral("work"), task));
  EXPECT_LT(task.steps, 100000);
  EXPECT_EQ(task.buttons, QStringList{QStringLiteral("取消")})
      << task.buttons.join(u' ').toStdString();
}

TEST(Widgets, ShortTasksShowNoProgressDialog) {
  struct Task final : ui::ProgressTask {
    int steps = 0;
    bool sawDialog = false;
    bool step() override {
      sawDialog = sawDialog || QApplication::activeModalWidget() != nullptr;
      return ++steps == 3;
    }
    std::uint64_t done() const override { return static_cast<std::uint64_t>(steps); }
    std::uint64_t total() const override { return 3; }
  } task;
  ui::QtTaskRunner runner;
  EXPECT_TRUE(runner.run(QStringLiteral("work"), task));
  EXPECT_FALSE(task.sawDialog);
}

}  // namespace
