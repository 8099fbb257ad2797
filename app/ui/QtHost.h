// The Qt host of the dialog layer: renders a DialogModel as Qt widgets placed
// by dialog units of the dialog's font, and keeps widgets and model in step in
// both directions. Pages never see these classes.
#pragma once

#include <QDialog>
#include <QFont>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <map>
#include <vector>

#include "ui/DialogModel.h"
#include "ui/Services.h"

class QTabBar;

namespace ui {

// The font dialogs are drawn in: a CJK-capable sans-serif face at |pointSize|.
QFont dialogFont(int pointSize);

// Dialog base units of a font, in pixels: the average width of the Latin
// letters and the line height.
struct BaseUnits {
  int x = 0;
  int y = 0;
};
BaseUnits baseUnits(const QFont& font);

class TabControlWidget;

// A group box in the classic dialog manner: a frame whose caption sits on its
// top line, so that the controls inside start half a line below the caption.
class GroupFrame : public QWidget {
  Q_OBJECT

 public:
  explicit GroupFrame(const QString& title, QWidget* parent = nullptr);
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
// pages); a dialog shown in a tab control's page area is stretched across the
// width of that area.
class DialogWidget : public QWidget {
  Q_OBJECT

 public:
  explicit DialogWidget(DialogModel& model, QWidget* parent = nullptr);

  DialogModel& model() { return model_; }
  // The pixel size of the dialog's template at its natural scale, including
  // the growth of tab controls.
  QSize naturalSize() const { return natural_; }
  // The widget of control |id| (null for an unknown number).
  QWidget* controlWidget(int id) const;
  // Page widgets shown by the tab control |id|, in page order.
  std::vector<DialogWidget*> pageWidgets(int id) const;
  // Stretch the template horizontally across the widget's width.
  void setStretchToWidth(bool stretch);
  // Places the controls for the current size (also while hidden).
  void layoutControls();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void build();
  void claimDefaultButton();
  QRect pixelRect(std::size_t index) const;
  void syncText(int id);
  void syncChecked(int id);
  void syncEnabled(int id);
  void syncItems(int id);
  void syncSelection(int id);

  DialogModel& model_;
  QFont font_;
  BaseUnits units_;
  QSize natural_;
  bool stretch_ = false;
  std::vector<QWidget*> widgets_;  // by template index
  std::map<int, std::size_t> indexById_;
  // Growth of tab controls beyond their template rectangle (pixels).
  struct Growth {
    std::size_t index;
    QRect templatePixels;
    int dx;
    int dy;
  };
  std::vector<Growth> growth_;
  bool syncing_ = false;
};

// The tab control: a row of labels that never scrolls, a frame, and the page
// area where child dialogs are shown.
class TabControlWidget : public QWidget {
  Q_OBJECT

 public:
  explicit TabControlWidget(QWidget* parent = nullptr);
  QTabBar* tabBar() const { return bar_; }
  QRect pageArea() const;
  // The smallest size showing every label and a page of |pageSize|.
  QSize sizeFor(QSize pageSize) const;
  void addPage(DialogWidget* page) { pages_.push_back(page); }
  const std::vector<DialogWidget*>& pages() const { return pages_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QTabBar* bar_;
  std::vector<DialogWidget*> pages_;
};

// A top-level window for a dialog model: caption, application icon, fixed
// natural size, the model's system menu items as a context menu, and
// DialogModel::endDialog closing it.
class QtDialog : public QDialog {
  Q_OBJECT

 public:
  explicit QtDialog(DialogModel& model, QWidget* parent = nullptr);
  DialogWidget* body() const { return body_; }

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  DialogModel& model_;
  DialogWidget* body_;
};

class QtMessageSink final : public MessageSink {
 public:
  void showMessage(const QString& text) override;
};

class QtModalRunner final : public ModalRunner {
 public:
  int runModal(DialogModel& dialog) override;
};

// Runs a task from the event loop in steps. Short tasks finish before
// anything is shown; longer ones get an application-modal progress dialog
// with a cancel button, and the window keeps repainting meanwhile.
class QtTaskRunner final : public TaskRunner {
 public:
  bool run(const QString& label, ProgressTask& task) override;
};

}  // namespace ui
