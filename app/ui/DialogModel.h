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
#include "ui/Services.h"

namespace ui {

class DialogModel : public QObject {
  Q_OBJECT

 public:
  using Handler = std::function<void()>;
  using SysCommandHandler = std::function<void(int command)>;
  // Takes a file dropped on a box; false when it refused it (the box is then
  // as it was).
  using FileDropHandler = std::function<bool(const QString& path)>;

  struct Control {
    ControlTemplate tmpl;
    QString text;
    bool checked = false;
    bool enabled = true;
    bool namesFile = false;  // an edit box with a file role holds a file name now
    int radioGroup = -1;     // index of the group among this dialog's radio groups
    QStringList items;       // drop-down lists and tab controls
    int curSel = -1;         // -1: no selection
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

  // Edit boxes with a file role (ControlTemplate::file): whether the box
  // holds a file name now (the page's file mode, or always for a box that
  // names nothing else). The browse action and file drops that put a path
  // work only then.
  bool namesFile(int id) const { return control(id).namesFile; }
  void setNamesFile(int id, bool namesFile);

  // The clipboard and the file chooser of the copy, browse and drop actions
  // (null ones make those actions do nothing).
  void setServices(const Services& services) { services_ = services; }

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
  // Files dropped on key box |id| while it names no file (see dropFile).
  void onFileDrop(int id, FileDropHandler handler);

  // User actions.
  void click(int id);              // push button or radio button
  void choose(int id, int index);  // drop-down list or tab control
  void sysCommand(int command);    // an item of the window's own menu
  // Escape: runs the cancel handler; false when the dialog has none.
  bool cancel();
  void type(int id, const QString& text) { setText(id, text); }
  // The copy button of box |id|: its text goes to the clipboard, as a secret
  // for ControlTemplate::Copy::Secret. An empty box copies nothing.
  void copy(int id);
  // The browse button of box |id|: when the box names a file, the file
  // chooser's answer replaces its text (a cancelled choice keeps it).
  void browse(int id);
  // A file dropped on box |id|: its full path goes into a box that names a
  // file; on a key box that does not, the drop handler takes it. False when
  // the box took nothing (disabled, no handler, or the handler refused).
  bool dropFile(int id, const QString& path);
  // Whether box |id| would take a dropped file now.
  bool acceptsFileDrop(int id) const;

  // Ends the modal loop of a dialog run through a ModalRunner.
  void endDialog(int result);

 signals:
  void textChanged(int id);
  void checkedChanged(int id);
  void enabledChanged(int id);
  void namesFileChanged(int id);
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
  std::map<int, FileDropHandler> fileDrops_;
  Services services_;
  bool visible_ = true;
};

}  // namespace ui
