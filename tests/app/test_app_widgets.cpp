// The Qt host: widgets named by control number, widgets and models in step,
// every tab label visible, no page control overlapping another or cut off at
// the window's size, and long tasks run without freezing the event loop.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QContextMenuEvent>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>

#include "CDunmor_PavrelDlg.h"
#include "PavrelDlgSM2Write.h"
#include "page_fixture.h"
#include "ui/QtHost.h"

namespace {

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
    return window.body()->pageWidgets(CDunmor_PavrelDlg::kTabControl).at(static_cast<std::size_t>(index));
  }
  template <typename W>
  W* control(int pageIndex, int id) {
    return qobject_cast<W*>(page(pageIndex)->controlWidget(id));
  }
};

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
  QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(400, 300), page->mapToGlobal(QPoint(400, 300)));
  QApplication::sendEvent(page, &event);
  EXPECT_EQ(offered, QStringList{QStringLiteral("关于 Dunmor_Pavrel(&A)...")});
  EXPECT_EQ(w.modal.ran, std::vector<int>{100});
}

TEST(Widgets, WindowHasCaptionIconAndFixedSize) {
  Window w;
  EXPECT_EQ(w.window.windowTitle(), QStringLiteral("Pavrel"));
  EXPECT_EQ(w.window.minimumSize(), w.window.maximumSize());
  EXPECT_FALSE(w.window.windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(w.window.windowFlags() & Qt::WindowMaximizeButtonHint);
}

TEST(Widgets, AllTabLabelsAreVisibleAtOnce) {
  Window w;
  auto* tab = qobject_cast<ui::TabControlWidget*>(w.window.body()->controlWidget(1000));
  QTabBar* bar = tab->tabBar();
  ASSERT_EQ(bar->count(), 11);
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

// Fails when a control overlaps another, leaves its dialog, or is too small
// for its own text.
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
      // its title.
      const auto* boxA = qobject_cast<const ui::GroupFrame*>(a);
      const auto* boxB = qobject_cast<const ui::GroupFrame*>(b);
      if (boxA != nullptr && boxB == nullptr) {
        EXPECT_TRUE(boxA->contentsRect().translated(ga.topLeft()).contains(gb))
            << b->objectName().toStdString() << " crosses the frame of " << a->objectName().toStdString();
        continue;
      }
      if (boxB != nullptr && boxA == nullptr) {
        EXPECT_TRUE(boxB->contentsRect().translated(gb.topLeft()).contains(ga))
            << a->objectName().toStdString() << " crosses the frame of " << b->objectName().toStdString();
        continue;
      }
      ADD_FAILURE() << a->objectName().toStdString() << " overlaps " << b->objectName().toStdString();
    }
  }
}

TEST(Widgets, NothingOverlapsOrIsCutOff) {
  Window w;
  checkLayout(w.window.body(), "main window");
  auto* tab = qobject_cast<ui::TabControlWidget*>(w.window.body()->controlWidget(1000));
  for (int i = 0; i < CDunmor_PavrelDlg::kPageCount; ++i) {
    ui::DialogWidget* page = w.page(i);
    EXPECT_EQ(page->geometry(), tab->pageArea()) << i;
    EXPECT_TRUE(tab->rect().contains(page->geometry())) << i;
    if (w.dlg.page(i).dialog().controls().empty()) continue;  // not yet filled
    checkLayout(page, CDunmor_PavrelDlg::pageLabel(i));
  }
}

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
    bool step() override {
      QElapsedTimer t;
      t.start();
      while (t.elapsed() < 5) {
      }
      // Once the progress dialog is up, the operator presses 取消.
      if (auto* progress = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget())) {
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
