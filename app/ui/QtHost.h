// The Qt host of the dialog layer: renders a DialogModel as Qt widgets placed
// by dialog units of the dialog's font, and keeps widgets and model in step in
// both directions. Pages never see these classes.
#pragma once

#include <QDialog>
#include <QFont>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ui/DialogLayout.h"
#include "ui/DialogModel.h"
#include "ui/Services.h"

class QMenu;
class QPushButton;
class QScrollArea;
class QTabBar;
class QToolButton;
class QTranslator;

namespace ui {

// The font dialogs are drawn in: a CJK-capable sans-serif face at |pointSize|.
QFont dialogFont(int pointSize);

// Dialog base units of |font| (DialogLayout.h), measured in pixels.
BaseUnits baseUnits(const QFont& font);

// The texts of the standard buttons of message boxes and progress dialogs.
QString okText();
QString cancelText();

// Loads Qt's own Chinese translations (qtbase_zh_CN) from |folder|, so that
// the texts Qt draws itself (edit menus, say) match the window, whose texts
// are Chinese whatever the locale; the standard buttons of this layer carry
// their texts whether or not they are installed. Returns the installed
// translator (owned by the application), or null when the file is not there.
QTranslator* installQtTranslations(
    const QString& folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath));

// Whether Qt's own texts are Chinese (its translations are installed).
bool qtTextsInChinese();

// The context menu of a line edit (QLineEdit) or multi-line edit
// (QPlainTextEdit) with Chinese texts: 撤销, 重做, 剪切, 复制, 粘贴, 删除, 全选,
// each enabled as in Qt's own menu. The host shows it on the dialogs' edit
// boxes while qtTextsInChinese() is false. Null for any other widget; the
// menu belongs to |parent|.
QMenu* chineseEditMenu(QWidget* edit, QWidget* parent);

// Message boxes are at least this many pixels wide, and wide enough for the
// caption and the title bar's buttons (messageBoxMinimumWidth).
inline constexpr int kMessageBoxMinimumWidth = 260;
int messageBoxMinimumWidth(const QString& caption);

class TabControlWidget;
class TextBox;  // the multi-line edit box (QtHost.cpp)

// A group box in the classic dialog manner: a frame whose caption sits on its
// top line. Its contents rectangle is where controls may lie: below the
// caption, and a margin away from the other three lines.
class GroupFrame : public QWidget {
  Q_OBJECT

 public:
  explicit GroupFrame(const QString& title, QWidget* parent = nullptr);
  // Blank pixels between the frame's lines and the controls inside.
  static constexpr int kMargin = 4;

  QString title() const { return title_; }
  void setTitle(const QString& title);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void updateMargins();
  QString title_;
};

// Renders one dialog. Top-level dialogs take their natural size (template size
// by base units, grown where a tab control needs room for its labels and
// pages); a resizable one gives the difference between its size and that to
// its tab control. A dialog shown in a tab control's page area fills that
// area, and is never smaller than it needs (the page area scrolls instead).
// Where each control lies is DialogLayout's arithmetic, over the metrics of
// the widgets built here.
//
// Keys: the focus moves in template order, with one Tab stop per radio group
// (its checked radio, or its first enabled one when none is checked) and the
// arrow keys moving and checking within the group. Ctrl+Tab and
// Ctrl+Shift+Tab show the next and the previous page of a tab control, from
// any control of the window. Return in a one-line box, and Ctrl+Return in
// any multi-line box, press the dialog's default button.
class DialogWidget : public QWidget {
  Q_OBJECT

 public:
  explicit DialogWidget(DialogModel& model, QWidget* parent = nullptr);

  DialogModel& model() { return model_; }
  // The pixel size of the dialog's template at its natural scale, including
  // the growth of tab controls.
  QSize naturalSize() const { return natural_; }
  // The height the dialog needs at |width| for every row's whole-length
  // texts (no spare lines).
  int naturalHeightAt(int width) const;
  // The widget of control |id| (null for an unknown number).
  QWidget* controlWidget(int id) const;
  // The buttons beside edit box |id|: its copy button ("复制") and its
  // browse button ("浏览…"); null where the box has none.
  QToolButton* copyButton(int id) const;
  QToolButton* browseButton(int id) const;
  // Page widgets shown by the tab control |id|, in page order.
  std::vector<DialogWidget*> pageWidgets(int id) const;
  // Fill the widget: the template stretched across its width, and the spare
  // height given to the rows of boxes.
  void setFillArea(bool fill);
  // Places the controls for the current size (also while hidden).
  void layoutControls();
  // The button Return presses while the dialog is shown: its last default
  // push button (null when it has none).
  QPushButton* defaultButton() const;
  // Gives the focus to the dialog's first Tab stop; false when it has none.
  bool focusFirstStop();

  // A page shown in a tab control's page area needs this height at |width|.
  bool hasHeightForWidth() const override;
  int heightForWidth(int width) const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  // Escape runs the dialog's cancel command; without one it goes on to the
  // parent.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void build();
  void claimDefaultButton();
  // Shows the page |by| places after the current one of tab control |id|,
  // wrapping around.
  void stepPage(int id, int by);
  // The radio of |id|'s group |by| places on from |id| (wrapping, skipping
  // disabled ones) takes the focus and is clicked.
  void moveInGroup(int id, int by);
  // Only the checked (else the first enabled) radio of |id|'s group is a
  // Tab stop.
  void updateTabStops(int id);
  void pressDefault();
  void syncText(int id);
  void syncChecked(int id);
  void syncEnabled(int id);
  void syncItems(int id);
  void syncSelection(int id);
  void syncSideButtons(int id);
  // Puts the copy and browse buttons of the edit boxes that ask for them
  // beside their boxes, and makes the boxes with a file role or a key file
  // take dropped files.
  void buildSideButtons();

  DialogModel& model_;
  QFont font_;
  BaseUnits units_;
  QSize natural_;
  std::vector<QWidget*> widgets_;  // by template index
  struct SideButtons {
    QToolButton* copy = nullptr;
    QToolButton* browse = nullptr;
  };
  std::map<int, SideButtons> sideButtons_;  // by control number
  std::map<int, std::size_t> indexById_;
  // The boxes' measures for the layout, read from widgets_; made, like the
  // layout, once the widgets exist.
  std::unique_ptr<DialogLayout::BoxMetrics> boxMetrics_;
  std::unique_ptr<DialogLayout> layout_;
  // How far each tab control grows at the natural size.
  struct TabGrowth {
    std::size_t index;
    QRect templatePixels;
    int dx;
    int dy;
  };
  std::vector<TabGrowth> tabGrowth_;
  bool syncing_ = false;
};

// The tab control: a row of labels that never scrolls, a frame, and the page
// area where child dialogs are shown, each in a scroll area of its own that
// scrolls while the area is smaller than the page needs.
class TabControlWidget : public QWidget {
  Q_OBJECT

 public:
  explicit TabControlWidget(QWidget* parent = nullptr);
  QTabBar* tabBar() const { return bar_; }
  QRect pageArea() const;
  // The width of the page area when the control is |width| wide.
  static int pageWidthFor(int width) { return std::max(0, width - 16); }
  // The smallest size showing every label and a page of |pageSize|.
  QSize sizeFor(QSize pageSize) const;
  // Shows |page| in the page area while its model is visible.
  void addPage(DialogWidget* page);
  const std::vector<DialogWidget*>& pages() const { return pages_; }
  // The scroll area of page |index|, whose widget is the page.
  QScrollArea* pageScroller(std::size_t index) const { return scrollers_.at(index); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QTabBar* bar_;
  std::vector<DialogWidget*> pages_;
  std::vector<QScrollArea*> scrollers_;  // by page
};

// A top-level window for a dialog model: the model's caption as its title,
// application icon, the model's system menu items as a context menu, and
// DialogModel::endDialog closing it. A dialog keeps its natural size; a
// resizable one (DialogTemplate::resizable) opens at it, or smaller where the
// screen is smaller, and goes down to a minimum that fits a 1024 x 600
// screen (kMinimumSizeBound), its pages scrolling. Escape runs the model's
// cancel command where it has one, and closes the window otherwise; Return
// presses the focused push button, else the shown default button.
class QtDialog : public QDialog {
  Q_OBJECT

 public:
  // The largest minimum size of a resizable dialog, inside its frame: with
  // a title bar and borders it stays within 1024 x 560, which a 1024 x 600
  // screen shows beside a panel.
  static constexpr int kMinimumWidthBound = 1000;
  static constexpr int kMinimumHeightBound = 520;

  explicit QtDialog(DialogModel& model, QWidget* parent = nullptr);
  DialogWidget* body() const { return body_; }
  // The size a resizable dialog opens at: |wanted|, within a screen whose
  // free area is |available| (leaving room for the frame), but never below
  // |minimum|.
  static QSize openingSize(QSize wanted, QSize minimum, QSize available);

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  DialogModel& model_;
  DialogWidget* body_;
};

// The system clipboard. A copied secret goes with the hint that clipboard
// managers keep it out of their history, and leaves the clipboard after
// SecretClipboard::kSecretLifetime if it is still there (and when the
// window closes).
class QtClipboard final : public Clipboard {
 public:
  QtClipboard();
  ~QtClipboard() override;
  void setText(const QString& text, bool secret) override;
  QString text() const override;

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

// The file chooser: the platform's open dialog for a file to read, its save
// dialog otherwise. The page writes only when its action runs, so the save
// dialog does not ask about replacing an existing file.
class QtFileChooser final : public FileChooser {
 public:
  bool chooseFile(FileRole role, const QString& current, QString* path) override;
};

// Message boxes with one "确定" button.
class QtMessageSink final : public MessageSink {
 public:
  void showMessage(const QString& text) override;
};

class QtModalRunner final : public ModalRunner {
 public:
  int runModal(DialogModel& dialog) override;
};

// Asks for a key file's pass phrase in a small modal dialog: the prompt, a
// masked line edit, "确定" (also Return) and "取消" (also Escape). The typed
// text is handed over as UTF-8 and the edit is cleared when the dialog
// closes.
class QtPassPhrasePrompt final : public PassPhrasePrompt {
 public:
  bool askPassPhrase(const QString& prompt, std::string* passPhrase) override;
};

// Runs a task from the event loop in steps. Short tasks finish before
// anything is shown; longer ones get an application-modal progress dialog
// with a cancel button ("取消"), and the window keeps repainting meanwhile.
class QtTaskRunner final : public TaskRunner {
 public:
  bool run(const QString& label, ProgressTask& task) override;
};

}  // namespace ui
