// DialogModel: the state of one dialog, widget-free. Controls are addressed by
// their numbers; the model holds each control's text, checked state, list
// items and selection, routes commands to the handlers a page registers, and
// announces every change so that a host (the Qt renderer, or nothing at all in
// headless tests) can keep its widgets in step.
//
// Two kinds of calls change state:
//  - program calls (setText, setChecked, setCurSel, insertItem, ...) change
//    state and notify the host, but never run a handler;
//  - user actions (click, choose, sysCommand, cancel) are what a person does; they
//    change state like the platform would (a radio button checks itself and
//    unchecks the rest of its group) and then run the registered handler.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <vector>

#include "ui/DialogTemplate.h"

namespace ui {

class DialogModel : public QObject {
  Q_OBJECT

 public:
  using Handler = std::function<void()>;
  using SysCommandHandler = std::function<void(int command)>;

  struct Control {
    ControlTemplate tmpl;
    QString text;
    bool checked = false;
    bool enabled = true;
    int radioGroup = -1;  // index of the group among this dialog's radio groups
    QStringList items;    // drop-down lists and tab controls
    int curSel = -1;      // -1: no selection
  };

  struct MenuItem {
    int command;
    QString text;  // empty: separator
  };

  explicit DialogModel(const DialogTemplate& dialogTemplate, QObject* parent = nullptr);
  ~DialogModel() override;

  const DialogTemplate& dialogTemplate() const { return tmpl_; }
  // The window title; the template's caption until setCaption.
  QString caption() const { return caption_; }
  void setCaption(const QString& caption);

  // All controls in template order (the host builds widgets from this).
  const std::vector<Control>& controls() const { return controls_; }
  bool hasControl(int id) const;
  const Control& control(int id) const;
  ControlKind kind(int id) const { return control(id).tmpl.kind; }

  // Window text of any control.
  QString text(int id) const { return control(id).text; }
  void setText(int id, const QString& text);

  // Radio buttons.
  bool isChecked(int id) const { return control(id).checked; }
  void setChecked(int id, bool checked);
  // The radio buttons of |id|'s group, in template order.
  std::vector<int> radioGroupOf(int id) const;

  bool isEnabled(int id) const { return control(id).enabled; }
  void setEnabled(int id, bool enabled);

  // Drop-down lists and the tab control. insertItem places |text| at |pos|
  // (clamped to the end) whatever order the items were added in, and returns
  // the position used. The selection follows the item it was on.
  int insertItem(int id, int pos, const QString& text);
  int itemCount(int id) const { return static_cast<int>(control(id).items.size()); }
  QString itemText(int id, int index) const;
  int curSel(int id) const { return control(id).curSel; }
  // Selects |index|; an index outside the list clears the selection.
  void setCurSel(int id, int index);

  // Child dialogs shown in the page area of a tab control (owned elsewhere).
  void addTabPage(int tabControlId, DialogModel* page);
  std::vector<DialogModel*> tabPages(int tabControlId) const;

  // Items that the host offers in the window's own menu.
  void appendSystemMenuItem(int command, const QString& text);
  const std::vector<MenuItem>& systemMenu() const { return systemMenu_; }

  bool isVisible() const { return visible_; }
  void setVisible(bool visible);

  // Routing. One handler per control number; a later registration replaces
  // an earlier one.
  void onCommand(int id, Handler handler);
  void onSelChange(int id, Handler handler);
  void onSysCommand(SysCommandHandler handler);
  // The cancel command (Escape). A dialog without a handler leaves Escape to
  // its host: a top-level dialog closes, a child dialog passes it to its
  // parent.
  void onCancel(Handler handler);

  // User actions.
  void click(int id);              // push button or radio button
  void choose(int id, int index);  // drop-down list or tab control
  void sysCommand(int command);    // an item of the window's own menu
  // Escape: runs the cancel handler; false when the dialog has none.
  bool cancel();
  void type(int id, const QString& text) { setText(id, text); }

  // Ends the modal loop of a dialog run through a ModalRunner.
  void endDialog(int result);

 signals:
  void textChanged(int id);
  void checkedChanged(int id);
  void enabledChanged(int id);
  void itemsChanged(int id);
  void selectionChanged(int id);
  void visibilityChanged(bool visible);
  void captionChanged();
  void endRequested(int result);

 private:
  Control& mutableControl(int id);
  [[noreturn]] void unknownControl(int id) const;

  DialogTemplate tmpl_;
  QString caption_;
  std::vector<Control> controls_;
  std::map<int, std::size_t> indexById_;
  std::map<int, std::vector<DialogModel*>> tabPages_;
  std::vector<MenuItem> systemMenu_;
  std::map<int, Handler> commands_;
  std::map<int, Handler> selChanges_;
  SysCommandHandler sysCommand_;
  Handler cancel_;
  bool visible_ = true;
};

}  // namespace ui
