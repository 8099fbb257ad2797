#include "ui/DialogModel.h"

#include <QtGlobal>
#include <utility>

namespace ui {

namespace {

bool isList(ControlKind kind) {
  return kind == ControlKind::DropDownList || kind == ControlKind::TabControl;
}

}  // namespace

DialogModel::DialogModel(const DialogTemplate& dialogTemplate, QObject* parent)
    : QObject(parent), tmpl_(dialogTemplate), caption_(QString::fromUtf8(dialogTemplate.caption)) {
  controls_.reserve(tmpl_.controls.size());
  int group = -1;
  bool previousWasRadio = false;
  for (const ControlTemplate& t : tmpl_.controls) {
    Control c;
    c.tmpl = t;
    c.text = QString::fromUtf8(t.text);
    if (t.kind == ControlKind::RadioButton) {
      // Automatic radio groups: a run of consecutive radio buttons in template
      // order, or a new run wherever a template marks a group start.
      if (!previousWasRadio || t.groupStart) ++group;
      c.radioGroup = group;
      previousWasRadio = true;
    } else {
      previousWasRadio = false;
    }
    if (t.id != kNoId) {
      if (indexById_.count(t.id) != 0) {
        qFatal("dialog %d: control number %d used twice", tmpl_.resourceId, t.id);
      }
      indexById_[t.id] = controls_.size();
    }
    controls_.push_back(std::move(c));
  }
}

DialogModel::~DialogModel() = default;

bool DialogModel::hasControl(int id) const { return indexById_.count(id) != 0; }

void DialogModel::unknownControl(int id) const {
  qFatal("dialog %d has no control %d", tmpl_.resourceId, id);
}

const DialogModel::Control& DialogModel::control(int id) const {
  auto it = indexById_.find(id);
  if (it == indexById_.end()) unknownControl(id);
  return controls_[it->second];
}

DialogModel::Control& DialogModel::mutableControl(int id) {
  auto it = indexById_.find(id);
  if (it == indexById_.end()) unknownControl(id);
  return controls_[it->second];
}

void DialogModel::setText(int id, const QString& text) {
  Control& c = mutableControl(id);
  if (c.text == text) return;
  c.text = text;
  emit textChanged(id);
}

void DialogModel::setChecked(int id, bool checked) {
  Control& c = mutableControl(id);
  if (c.checked == checked) return;
  c.checked = checked;
  emit checkedChanged(id);
}

std::vector<int> DialogModel::radioGroupOf(int id) const {
  const Control& c = control(id);
  std::vector<int> ids;
  if (c.tmpl.kind != ControlKind::RadioButton) return ids;
  for (const Control& other : controls_) {
    if (other.tmpl.kind == ControlKind::RadioButton && other.radioGroup == c.radioGroup &&
        other.tmpl.id != kNoId) {
      ids.push_back(other.tmpl.id);
    }
  }
  return ids;
}

void DialogModel::setEnabled(int id, bool enabled) {
  Control& c = mutableControl(id);
  if (c.enabled == enabled) return;
  c.enabled = enabled;
  emit enabledChanged(id);
}

int DialogModel::insertItem(int id, int pos, const QString& text) {
  Control& c = mutableControl(id);
  if (!isList(c.tmpl.kind)) qFatal("control %d holds no items", id);
  const int count = static_cast<int>(c.items.size());
  if (pos < 0 || pos > count) pos = count;
  c.items.insert(pos, text);
  if (c.curSel >= pos) ++c.curSel;
  emit itemsChanged(id);
  return pos;
}

QString DialogModel::itemText(int id, int index) const {
  const Control& c = control(id);
  if (index < 0 || index >= static_cast<int>(c.items.size())) return {};
  return c.items[index];
}

void DialogModel::setCurSel(int id, int index) {
  Control& c = mutableControl(id);
  if (!isList(c.tmpl.kind)) qFatal("control %d holds no items", id);
  if (index < 0 || index >= static_cast<int>(c.items.size())) index = -1;
  if (c.curSel == index) return;
  c.curSel = index;
  emit selectionChanged(id);
}

void DialogModel::addTabPage(int tabControlId, DialogModel* page) {
  if (kind(tabControlId) != ControlKind::TabControl)
    qFatal("control %d is no tab control", tabControlId);
  tabPages_[tabControlId].push_back(page);
}

std::vector<DialogModel*> DialogModel::tabPages(int tabControlId) const {
  auto it = tabPages_.find(tabControlId);
  return it == tabPages_.end() ? std::vector<DialogModel*>{} : it->second;
}

void DialogModel::appendSystemMenuItem(int command, const QString& text) {
  systemMenu_.push_back(MenuItem{command, text});
}

void DialogModel::setVisible(bool visible) {
  if (visible_ == visible) return;
  visible_ = visible;
  emit visibilityChanged(visible);
}

void DialogModel::onCommand(int id, Handler handler) {
  control(id);  // the number must exist
  commands_[id] = std::move(handler);
}

void DialogModel::onSelChange(int id, Handler handler) {
  control(id);
  selChanges_[id] = std::move(handler);
}

void DialogModel::onSysCommand(SysCommandHandler handler) { sysCommand_ = std::move(handler); }

void DialogModel::onCancel(Handler handler) { cancel_ = std::move(handler); }

void DialogModel::click(int id) {
  const Control& c = control(id);
  if (!c.enabled) return;
  if (c.tmpl.kind == ControlKind::RadioButton) {
    for (int other : radioGroupOf(id)) setChecked(other, other == id);
  }
  auto it = commands_.find(id);
  if (it != commands_.end() && it->second) {
    Handler handler = it->second;  // a handler may re-register itself
    handler();
  }
}

void DialogModel::choose(int id, int index) {
  const Control& c = control(id);
  if (!c.enabled) return;
  setCurSel(id, index);
  auto it = selChanges_.find(id);
  if (it != selChanges_.end() && it->second) {
    Handler handler = it->second;
    handler();
  }
}

void DialogModel::sysCommand(int command) {
  if (sysCommand_) sysCommand_(command);
}

bool DialogModel::cancel() {
  if (!cancel_) return false;
  Handler handler = cancel_;
  handler();
  return true;
}

void DialogModel::setCaption(const QString& caption) {
  if (caption == caption_) return;
  caption_ = caption;
  emit captionChanged();
}

void DialogModel::endDialog(int result) { emit endRequested(result); }

void DialogModel::setNamesFile(int id, bool namesFile) {
  Control& c = mutableControl(id);
  if (c.namesFile == namesFile) return;
  c.namesFile = namesFile;
  emit namesFileChanged(id);
}

void DialogModel::onFileDrop(int id, FileDropHandler handler) {
  fileDrops_[id] = std::move(handler);
}

void DialogModel::copy(int id) {
  const Control& c = control(id);
  if (c.tmpl.copy == ControlTemplate::Copy::None || c.text.isEmpty() ||
      services_.clipboard == nullptr) {
    return;
  }
  services_.clipboard->setText(c.text, c.tmpl.copy == ControlTemplate::Copy::Secret);
}

void DialogModel::browse(int id) {
  const Control& c = control(id);
  if (c.tmpl.file == FileRole::None || !c.namesFile || !c.enabled || services_.files == nullptr) {
    return;
  }
  QString path;
  if (services_.files->chooseFile(c.tmpl.file, c.text, &path)) type(id, path);
}

bool DialogModel::acceptsFileDrop(int id) const {
  const Control& c = control(id);
  if (!c.enabled) return false;
  if (c.tmpl.file != FileRole::None && c.namesFile) return true;
  return c.tmpl.keyFile && fileDrops_.count(id) != 0;
}

bool DialogModel::dropFile(int id, const QString& path) {
  if (!acceptsFileDrop(id)) return false;
  const Control& c = control(id);
  if (c.tmpl.file != FileRole::None && c.namesFile) {
    type(id, path);
    return true;
  }
  return fileDrops_.at(id)(path);
}

}  // namespace ui
