// The main window on a small screen and at the keyboard: its minimum size
// and the scrolling page area below the natural size, boxes growing in whole
// lines above it, the selections in the title, Tab stops in template order
// with one per radio group, the arrow keys inside a group, Ctrl+Tab between
// pages, and Return pressing each page's default button.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTest>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "CDunmor_PavrelDlg.h"
#include "PavrelDlgKeyEx.h"
#include "operator_values.h"
#include "page_fixture.h"
#include "ui/QtHost.h"

namespace {

using pavrel_test::RecordingModal;
using pavrel_test::RecordingSink;
using pavrel_test::RecordingTasks;

struct MainWindow {
  RecordingSink sink;
  RecordingModal modal;
  RecordingTasks tasks;
  CDunmor_PavrelDlg dlg{ui::Services{&sink, &modal, &tasks}};
  ui::QtDialog window{dlg.dialog()};

  MainWindow() {
    window.show();
    QApplication::processEvents();
  }
  ui::TabControlWidget* tab() const {
    return qobject_cast<ui::TabControlWidget*>(
        window.body()->controlWidget(CDunmor_PavrelDlg::kTabControl));
  }
  ui::DialogWidget* page(int index) const {
    return tab()->pages().at(static_cast<std::size_t>(index));
  }
  QScrollArea* scroller(int index) const {
    return tab()->pageScroller(static_cast<std::size_t>(index));
  }
  void show(int index) {
    dlg.dialog().choose(CDunmor_PavrelDlg::kTabControl, index);
    QApplication::processEvents();
  }
  void choose(int selector, int position) {
    dlg.dialog().choose(selector, position);
    QApplication::processEvents();
  }
  bool activate() {
    window.activateWindow();
    for (int i = 0; i < 50 && QApplication::activeWindow() != &window; ++i) {
      QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return QApplication::activeWindow() == &window;
  }
  void resize(QSize size) {
    window.resize(size);
    QApplication::processEvents();
  }
};

// The template controls of page |index| as widgets, in template order.
std::vector<QWidget*> controlsOf(MainWindow& w, int index) {
  std::vector<QWidget*> widgets;
  for (const auto& c : w.dlg.page(index).dialog().controls()) {
    if (c.tmpl.id == ui::kNoId) continue;
    widgets.push_back(w.page(index)->controlWidget(c.tmpl.id));
  }
  return widgets;
}

// Number of the control |widget| shows ("bar" for the tab row), or "" for
// any other widget.
std::string nameOf(MainWindow& w, const QWidget* widget) {
  if (widget == nullptr) return "(none)";
  if (widget == w.tab()->tabBar()) return "bar";
  bool number = false;
  widget->objectName().toInt(&number);
  return number ? widget->objectName().toStdString() : std::string();
}

// The text line of the selections on a page, where it has one.
const QLabel* currentLine(MainWindow& w, int index) {
  return qobject_cast<const QLabel*>(w.page(index)->controlWidget(ctl::kCurrent));
}

TEST(WindowSize, TheMinimumFitsA1024By600ScreenAndEveryControlStaysReachable) {
  MainWindow w;
  const QSize minimum = w.window.minimumSize();
  EXPECT_LE(minimum.width(), ui::QtDialog::kMinimumWidthBound);
  EXPECT_LE(minimum.height(), ui::QtDialog::kMinimumHeightBound);
  EXPECT_LT(minimum.height(), w.window.body()->naturalSize().height())
      << "the window does not shrink below its natural size";
  EXPECT_GT(w.window.maximumHeight(), minimum.height()) << "the window is not resizable";
  w.resize(minimum);
  ASSERT_EQ(w.window.size(), minimum);

  // The tab row and the selectors stay inside the window.
  const QRect inside = w.window.rect();
  const QRect bar(w.tab()->tabBar()->mapTo(&w.window, QPoint(0, 0)), w.tab()->tabBar()->size());
  EXPECT_TRUE(inside.contains(bar));
  EXPECT_GE(bar.width(), w.tab()->tabBar()->sizeHint().width()) << "the tab row is cut";
  for (int id : {CDunmor_PavrelDlg::kHashSelector, CDunmor_PavrelDlg::kKeySelector}) {
    QWidget* selector = w.window.body()->controlWidget(id);
    EXPECT_TRUE(inside.contains(QRect(selector->mapTo(&w.window, QPoint(0, 0)), selector->size())))
        << "selector " << id << " lies outside the window";
  }

  bool anyScrolls = false;
  for (int key = 0; key < 2; ++key) {
    w.choose(CDunmor_PavrelDlg::kKeySelector, key);
    for (int i = 0; i < CDunmor_PavrelDlg::kPageCount; ++i) {
      SCOPED_TRACE(testing::Message() << CDunmor_PavrelDlg::pageLabel(i) << ", key " << key);
      w.show(i);
      ui::DialogWidget* page = w.page(i);
      QScrollArea* scroller = w.scroller(i);
      ASSERT_EQ(scroller->widget(), page);
      EXPECT_TRUE(scroller->isVisible());
      EXPECT_EQ(scroller->geometry(), w.tab()->pageArea());
      // The page keeps the height it needs and its width: it is not squeezed
      // into the area, and scrolls only up and down.
      EXPECT_GE(page->height(), page->heightForWidth(page->width()));
      EXPECT_GE(page->width(), page->naturalSize().width());
      EXPECT_EQ(scroller->horizontalScrollBar()->maximum(), 0) << "the page scrolls sideways";
      EXPECT_EQ(scroller->verticalScrollBar()->maximum(),
                std::max(0, page->height() - scroller->viewport()->height()));
      anyScrolls = anyScrolls || scroller->verticalScrollBar()->maximum() > 0;
      for (QWidget* c : page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        const std::string name = c->objectName().toStdString();
        EXPECT_TRUE(page->rect().contains(c->geometry())) << name << " lies outside its page";
        // Scrolled to, the control is wholly in view.
        const QRect g = c->geometry();
        scroller->ensureVisible(g.center().x(), g.center().y(), g.width() / 2 + 1,
                                g.height() / 2 + 1);
        QApplication::processEvents();
        const QRect seen(c->mapTo(scroller->viewport(), QPoint(0, 0)), c->size());
        EXPECT_TRUE(scroller->viewport()->rect().contains(seen))
            << name << " cannot be scrolled into view: " << seen.y() << "+" << seen.height()
            << " in " << scroller->viewport()->height() << ", page " << page->height() << ", at "
            << c->geometry().y() << ", scrolled " << scroller->verticalScrollBar()->value()
            << " of " << scroller->verticalScrollBar()->maximum();
      }
      for (const QLabel* label : page->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
        EXPECT_LE(label->sizeHint().width(), label->width())
            << label->text().toStdString() << " is cut";
      }
      scroller->verticalScrollBar()->setValue(0);
    }
  }
  EXPECT_TRUE(anyScrolls) << "no page needs scrolling at the minimum size: nothing was tested";

  // The hash page's line on each hash selection fits its place.
  w.show(pavrel_test::kHashPage);
  for (int hash = 0; hash < 3; ++hash) {
    w.choose(CDunmor_PavrelDlg::kHashSelector, hash);
    const QLabel* line = currentLine(w, pavrel_test::kHashPage);
    ASSERT_NE(line, nullptr);
    EXPECT_LE(line->sizeHint().width(), line->width()) << line->text().toStdString();
  }
}

TEST(WindowSize, ItOpensWithinTheScreenAndNeverBelowItsMinimum) {
  const QSize natural(875, 676);
  const QSize minimum(875, 520);
  const struct {
    QSize available;
    QSize opened;
  } screens[] = {
      {QSize(1600, 1200), natural},         // room for all of it
      {QSize(1024, 600), QSize(875, 552)},  // lower: the frame's allowance left free
      {QSize(800, 480), minimum},           // smaller than the minimum
  };
  for (const auto& s : screens) {
    SCOPED_TRACE(testing::Message() << s.available.width() << "x" << s.available.height());
    EXPECT_EQ(ui::QtDialog::openingSize(natural, minimum, s.available), s.opened);
  }
}

TEST(WindowSize, ALargerWindowGrowsTheBoxesInWholeLinesAndDoesNotScroll) {
  MainWindow w;
  const QSize natural = w.window.body()->naturalSize();
  const QSize small(w.window.minimumWidth(), natural.height());
  // Taller at the same width: a box that shows a whole key keeps its lines.
  const QSize large = small + QSize(0, 240);
  for (int i = 0; i < CDunmor_PavrelDlg::kPageCount; ++i) {
    SCOPED_TRACE(CDunmor_PavrelDlg::pageLabel(i));
    w.show(i);
    w.resize(small);
    std::map<QPlainTextEdit*, int> before;
    for (QWidget* c : controlsOf(w, i)) {
      if (auto* box = qobject_cast<QPlainTextEdit*>(c)) before[box] = box->height();
    }
    w.resize(large);
    EXPECT_EQ(w.scroller(i)->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(w.page(i)->size(), w.scroller(i)->viewport()->size()) << "the page does not fill";
    int grown = 0;
    for (const auto& [box, height] : before) {
      const int line = box->cursorRect(QTextCursor(box->document())).height();
      ASSERT_GT(line, 0);
      EXPECT_EQ((box->height() - height) % line, 0)
          << box->objectName().toStdString() << " grew by part of a line";
      EXPECT_GE(box->height(), height) << box->objectName().toStdString() << " shrank";
      grown += box->height() - height;
    }
    if (!before.empty()) {
      EXPECT_GT(grown, 0) << "no box took the window's extra height";
    }
  }
}

TEST(WindowTitle, NamesTheCurveAndTheDigestOfTheSelectors) {
  MainWindow w;
  EXPECT_EQ(w.window.windowTitle(), QStringLiteral("Pavrel — SM2 · SM3"));
  const struct {
    int selector;
    int position;
    const char* title;
  } steps[] = {
      {CDunmor_PavrelDlg::kKeySelector, 1, "Pavrel — ECC512 · SM3"},
      {CDunmor_PavrelDlg::kHashSelector, 1, "Pavrel — ECC512 · ZY512"},
      {CDunmor_PavrelDlg::kHashSelector, 2, "Pavrel — ECC512 · ZY256"},
      {CDunmor_PavrelDlg::kKeySelector, 0, "Pavrel — SM2 · ZY256"},
      {CDunmor_PavrelDlg::kHashSelector, 0, "Pavrel — SM2 · SM3"},
  };
  for (const auto& step : steps) {
    // Through the widget, as the operator picks an item.
    auto* combo = qobject_cast<QComboBox*>(w.window.body()->controlWidget(step.selector));
    ASSERT_NE(combo, nullptr);
    emit combo->activated(step.position);
    EXPECT_EQ(w.window.windowTitle(), QString::fromUtf8(step.title));
  }
  // Message boxes keep the application's name as their caption.
  EXPECT_EQ(QCoreApplication::applicationName(), QStringLiteral("Pavrel"));
}

// The Tab stops of page |index| in template order, as the rule has them:
// every enabled control that takes the focus, and of each radio group only
// its checked radio, or its first enabled one when none is checked.
std::vector<std::string> expectedStops(MainWindow& w, int index) {
  ui::DialogModel& model = w.dlg.page(index).dialog();
  std::vector<std::string> stops;
  std::set<int> groupsDone;
  for (const auto& c : model.controls()) {
    const int id = c.tmpl.id;
    if (id == ui::kNoId || !c.enabled) continue;
    switch (c.tmpl.kind) {
      case ui::ControlKind::GroupBox:
      case ui::ControlKind::Static:
      case ui::ControlKind::Icon:
        continue;
      case ui::ControlKind::RadioButton: {
        if (!groupsDone.insert(c.radioGroup).second) continue;
        int stop = ui::kNoId;
        for (int radio : model.radioGroupOf(id)) {
          if (model.isChecked(radio) && model.isEnabled(radio)) stop = radio;
        }
        for (int radio : model.radioGroupOf(id)) {
          if (stop == ui::kNoId && model.isEnabled(radio)) stop = radio;
        }
        stops.push_back(std::to_string(stop));
        continue;
      }
      default:
        stops.push_back(std::to_string(id));
    }
  }
  return stops;
}

// Presses |key| with |modifiers| on the focused widget |count| times and
// returns the control numbers the focus visited (widgets the host adds
// beside the controls are left out).
std::vector<std::string> visit(MainWindow& w, int count, Qt::Key key,
                               Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  std::vector<std::string> seen;
  for (int i = 0; i < count; ++i) {
    QWidget* focused = QApplication::focusWidget();
    if (focused == nullptr) {
      seen.push_back("(none)");
      break;
    }
    QTest::keyClick(focused, key, modifiers);
    const std::string name = nameOf(w, QApplication::focusWidget());
    if (!name.empty()) seen.push_back(name);
  }
  return seen;
}

TEST(WindowKeys, TabStopsFollowTemplateOrderWithOneStopPerRadioGroup) {
  MainWindow w;
  ASSERT_TRUE(w.activate());
  for (int i = 0; i < CDunmor_PavrelDlg::kPageCount; ++i) {
    SCOPED_TRACE(CDunmor_PavrelDlg::pageLabel(i));
    w.show(i);
    for (int round = 0; round < 2; ++round) {
      // The page's stops, the two selectors, the tab row, and the page again.
      std::vector<std::string> expected = expectedStops(w, i);
      ASSERT_FALSE(expected.empty());
      const std::string first = expected.front();
      expected.erase(expected.begin());
      for (const char* after : {"1015", "1016", "bar"}) expected.emplace_back(after);
      expected.push_back(first);

      QWidget* start = w.page(i)->controlWidget(std::stoi(first));
      start->setFocus(Qt::TabFocusReason);
      ASSERT_EQ(QApplication::focusWidget(), start);
      std::vector<std::string> seen;
      for (int guard = 0; guard < 80 && seen.size() < expected.size(); ++guard) {
        const std::vector<std::string> one = visit(w, 1, Qt::Key_Tab);
        seen.insert(seen.end(), one.begin(), one.end());
      }
      EXPECT_EQ(seen, expected) << "round " << round;

      // Backwards, the same stops in reverse.
      std::vector<std::string> back(expected.rbegin() + 1, expected.rend());
      back.push_back(expected.back());
      std::vector<std::string> seenBack;
      for (int guard = 0; guard < 80 && seenBack.size() < back.size(); ++guard) {
        const std::vector<std::string> one = visit(w, 1, Qt::Key_Backtab, Qt::ShiftModifier);
        seenBack.insert(seenBack.end(), one.begin(), one.end());
      }
      EXPECT_EQ(seenBack, back) << "round " << round << ", Shift+Tab";

      // Second round: the last radio of each group checked, which then
      // holds the group's stop.
      ui::DialogModel& model = w.dlg.page(i).dialog();
      bool anyRadio = false;
      for (const auto& c : model.controls()) {
        if (c.tmpl.kind != ui::ControlKind::RadioButton) continue;
        anyRadio = true;
        model.setChecked(model.radioGroupOf(c.tmpl.id).back(), true);
      }
      if (!anyRadio) break;
      QApplication::processEvents();
    }
  }
}

TEST(WindowKeys, ArrowsMoveAndCheckWithinARadioGroupOnly) {
  MainWindow w;
  ASSERT_TRUE(w.activate());
  const int page = pavrel_test::kEncryptPage;
  w.show(page);
  ui::DialogModel& model = w.dlg.page(page).dialog();
  auto radio = [&](int id) { return w.page(page)->controlWidget(id); };
  const struct {
    int from;
    Qt::Key key;
    int to;
    DataMode input;
    DataMode output;
  } cases[] = {
      {ctl::kInputFile, Qt::Key_Right, ctl::kInputString, DATA_MODE_STRING, DATA_MODE_NONE},
      {ctl::kInputString, Qt::Key_Down, ctl::kInputHex, DATA_MODE_HEX, DATA_MODE_NONE},
      // The last wraps to the first, and stays in its group.
      {ctl::kInputHex, Qt::Key_Right, ctl::kInputFile, DATA_MODE_FILE, DATA_MODE_NONE},
      {ctl::kInputFile, Qt::Key_Left, ctl::kInputHex, DATA_MODE_HEX, DATA_MODE_NONE},
      {ctl::kInputHex, Qt::Key_Up, ctl::kInputString, DATA_MODE_STRING, DATA_MODE_NONE},
      {ctl::kOutputFile, Qt::Key_Left, ctl::kOutputHex, DATA_MODE_STRING, DATA_MODE_HEX},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " key " << c.key);
    radio(c.from)->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), radio(c.from));
    QTest::keyClick(radio(c.from), c.key);
    EXPECT_EQ(QApplication::focusWidget(), radio(c.to));
    EXPECT_TRUE(model.isChecked(c.to));
    EXPECT_TRUE(qobject_cast<QRadioButton*>(radio(c.to))->isChecked());
    for (int other : model.radioGroupOf(c.to)) {
      if (other != c.to) {
        EXPECT_FALSE(model.isChecked(other)) << other;
      }
    }
    EXPECT_EQ(w.dlg.page(page).inputMode(), c.input);
    EXPECT_EQ(w.dlg.page(page).outputMode(), c.output);
  }

  // A disabled radio is stepped over.
  model.setEnabled(ctl::kInputHex, false);
  radio(ctl::kInputString)->setFocus(Qt::TabFocusReason);
  QTest::keyClick(radio(ctl::kInputString), Qt::Key_Right);
  EXPECT_EQ(QApplication::focusWidget(), radio(ctl::kInputFile));
  EXPECT_TRUE(model.isChecked(ctl::kInputFile));
}

TEST(WindowKeys, CtrlTabStepsThroughThePagesFromAnyControlAndWraps) {
  MainWindow w;
  ASSERT_TRUE(w.activate());
  const int n = CDunmor_PavrelDlg::kPageCount;
  struct Step {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    int by;
  };
  const Step steps[] = {
      {Qt::Key_Tab, Qt::ControlModifier, 1},
      {Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier, -1},
      // Shift+Tab as an X server sends it.
      {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, -1},
  };
  for (const Step& step : steps) {
    for (int i = 0; i < n; ++i) {
      SCOPED_TRACE(testing::Message() << CDunmor_PavrelDlg::pageLabel(i) << " by " << step.by);
      w.show(i);
      // From inside the page's first multi-line box, else its first control.
      QWidget* from = nullptr;
      for (QWidget* c : controlsOf(w, i)) {
        if (qobject_cast<QPlainTextEdit*>(c) != nullptr) {
          from = c;
          break;
        }
      }
      if (from == nullptr) from = controlsOf(w, i).front();
      from->setFocus(Qt::TabFocusReason);
      ASSERT_EQ(QApplication::focusWidget(), from);
      auto* box = qobject_cast<QPlainTextEdit*>(from);
      const QString text = box != nullptr ? box->toPlainText() : QString();
      QTest::keyClick(from, step.key, step.modifiers);
      const int expected = ((i + step.by) % n + n) % n;
      EXPECT_EQ(w.dlg.currentPage(), expected);
      EXPECT_EQ(w.tab()->tabBar()->currentIndex(), expected);
      EXPECT_TRUE(w.page(expected)->isVisible());
      EXPECT_TRUE(w.page(expected)->isAncestorOf(QApplication::focusWidget()))
          << "the focus is not on the new page";
      if (box != nullptr) {
        EXPECT_EQ(box->toPlainText(), text) << "the key was typed into the box";
      }
    }
  }

  // From a selector and from the tab row; the focus stays on the row.
  w.show(0);
  QWidget* selector = w.window.body()->controlWidget(CDunmor_PavrelDlg::kKeySelector);
  selector->setFocus(Qt::TabFocusReason);
  QTest::keyClick(selector, Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_EQ(w.dlg.currentPage(), 1);
  EXPECT_EQ(w.dlg.selections().keyAlgId, 1) << "the selector took the key";
  QTabBar* bar = w.tab()->tabBar();
  bar->setFocus(Qt::TabFocusReason);
  QTest::keyClick(bar, Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(w.dlg.currentPage(), 0);
  EXPECT_EQ(QApplication::focusWidget(), bar);
}

// The commands of the push buttons of page |index| recorded in |ran|; returns
// the number of the page's default button (its last DefaultPushButton), or
// kNoId.
int recordButtons(MainWindow& w, int index, std::vector<int>& ran) {
  ui::DialogModel& model = w.dlg.page(index).dialog();
  int defaultId = ui::kNoId;
  for (const auto& c : model.controls()) {
    if (c.tmpl.kind == ui::ControlKind::DefaultPushButton) defaultId = c.tmpl.id;
    if (c.tmpl.kind != ui::ControlKind::PushButton &&
        c.tmpl.kind != ui::ControlKind::DefaultPushButton)
      continue;
    const int id = c.tmpl.id;
    model.onCommand(id, [&ran, id] { ran.push_back(id); });
  }
  return defaultId;
}

TEST(WindowKeys, ReturnRunsEveryPagesDefaultActionAndNeverBreaksAOneLineBox) {
  MainWindow w;
  ASSERT_TRUE(w.activate());
  // The two pages that had no default button take their one action.
  const std::map<std::string, int> firstActions = {{"写文件", ctl::kButton2},
                                                   {"密钥交换", ctl::kButton2}};
  for (int i = 0; i < CDunmor_PavrelDlg::kPageCount; ++i) {
    const std::string label = CDunmor_PavrelDlg::pageLabel(i);
    SCOPED_TRACE(label);
    w.show(i);
    std::vector<int> ran;
    const int defaultId = recordButtons(w, i, ran);
    ASSERT_NE(defaultId, ui::kNoId) << "the page has no default button";
    if (firstActions.count(label) != 0) {
      EXPECT_EQ(defaultId, firstActions.at(label));
    }

    for (const auto& c : w.dlg.page(i).dialog().controls()) {
      QWidget* widget = w.page(i)->controlWidget(c.tmpl.id);
      auto* box = qobject_cast<QPlainTextEdit*>(widget);
      const bool single = qobject_cast<QLineEdit*>(widget) != nullptr ||
                          qobject_cast<QComboBox*>(widget) != nullptr ||
                          qobject_cast<QRadioButton*>(widget) != nullptr;
      if ((box == nullptr && !single) || !widget->isEnabled()) continue;
      SCOPED_TRACE(c.tmpl.id);
      widget->setFocus(Qt::TabFocusReason);
      ASSERT_EQ(QApplication::focusWidget(), widget);
      if (box != nullptr) {
        box->setPlainText(QStringLiteral("ab"));
        box->moveCursor(QTextCursor::End);
      }
      for (Qt::KeyboardModifiers modifiers :
           {Qt::KeyboardModifiers(Qt::NoModifier), Qt::KeyboardModifiers(Qt::ShiftModifier)}) {
        if (modifiers != Qt::NoModifier && box == nullptr) continue;
        QTest::keyClick(widget, Qt::Key_Return, modifiers);
        // A read-only box (the inspect report) takes no line break either.
        if (box == nullptr || c.tmpl.oneLine || c.tmpl.readOnly) {
          EXPECT_EQ(ran, std::vector<int>{defaultId}) << "modifiers " << modifiers;
          if (box != nullptr) {
            EXPECT_EQ(box->toPlainText(), QStringLiteral("ab"));
          }
        } else {
          // A data box takes the line break; Ctrl+Return runs the action.
          EXPECT_TRUE(ran.empty());
          EXPECT_EQ(box->toPlainText(), QStringLiteral("ab\n"));
          box->setPlainText(QStringLiteral("ab"));
          box->moveCursor(QTextCursor::End);
        }
        ran.clear();
      }
      if (box != nullptr) {
        QTest::keyClick(widget, Qt::Key_Return, Qt::ControlModifier);
        EXPECT_EQ(ran, std::vector<int>{defaultId}) << "Ctrl+Return";
        EXPECT_EQ(box->toPlainText(), QStringLiteral("ab"));
        ran.clear();
        box->clear();
      }
    }
  }
}

TEST(WindowKeys, ReturnInTheIdentityAndResultBoxesRunsTheActionInsteadOfABreak) {
  // The boxes that hold one value without line breaks, and data boxes
  // beside them that keep their breaks.
  MainWindow w;
  ASSERT_TRUE(w.activate());
  const struct {
    int page;
    int id;
    bool oneLine;
  } boxes[] = {
      {pavrel_test::kKeyExchangePage, PavrelDlgKeyEx::kOwnId, true},
      {pavrel_test::kKeyExchangePage, PavrelDlgKeyEx::kPeerId, true},
      {pavrel_test::kKeyExchangePage, PavrelDlgKeyEx::kSharedKey, true},
      {pavrel_test::kKeyExchangePage, PavrelDlgKeyEx::kConfirm02, true},
      {pavrel_test::kKeyExchangePage, PavrelDlgKeyEx::kConfirm03, true},
      {pavrel_test::kHashPage, ctl::kParam, true},
      {pavrel_test::kHashPage, ctl::kInput, false},
      {pavrel_test::kKeyExchangePage, ctl::kInput, false},  // a key may be a PEM file's text
  };
  for (const auto& b : boxes) {
    SCOPED_TRACE(testing::Message() << "page " << b.page << " box " << b.id);
    w.show(b.page);
    std::vector<int> ran;
    const int defaultId = recordButtons(w, b.page, ran);
    auto* box = qobject_cast<QPlainTextEdit*>(w.page(b.page)->controlWidget(b.id));
    ASSERT_NE(box, nullptr);
    box->setFocus(Qt::TabFocusReason);
    box->setPlainText(QStringLiteral("31323334"));
    box->moveCursor(QTextCursor::End);
    QTest::keyClick(box, Qt::Key_Return);
    QTest::keyClick(box, Qt::Key_Enter, Qt::KeypadModifier);
    if (b.oneLine) {
      EXPECT_EQ(ran, (std::vector<int>{defaultId, defaultId}));
      EXPECT_EQ(w.dlg.page(b.page).dialog().text(b.id), QStringLiteral("31323334"));
    } else {
      EXPECT_TRUE(ran.empty());
      EXPECT_EQ(w.dlg.page(b.page).dialog().text(b.id), QStringLiteral("31323334\n\n"));
    }
    box->clear();
  }
}

}  // namespace
