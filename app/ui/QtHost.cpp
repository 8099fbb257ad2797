#include "ui/QtHost.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSpacerItem>
#include <QStringList>
#include <QStyleOptionTabWidgetFrame>
#include <QTabBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>
#include <QTranslator>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

#include "ui/FontChoice.h"
#include "ui/SecretClipboard.h"

namespace ui {

QFont dialogFont(int pointSize) {
  QFont font = QApplication::font();
  // A face with both Latin and CJK glyphs keeps the metrics of mixed labels
  // such as "16进制HEX字符串" consistent: the preferred CJK family that is
  // installed, when one is; the others are fallbacks for missing glyphs.
  QStringList families;
  const QString chosen = chooseCjkFamily(QFontDatabase::families());
  if (!chosen.isEmpty()) families << chosen;
  families << QStringLiteral("Noto Sans SC") << QStringLiteral("Droid Sans Fallback")
           << font.family();
  font.setFamilies(families);
  font.setPointSize(pointSize);
  return font;
}

BaseUnits baseUnits(const QFont& font) {
  const QFontMetrics fm(font);
  const int width =
      fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  return BaseUnits{(width / 26 + 1) / 2, fm.height()};
}

QString okText() { return QStringLiteral("确定"); }
QString cancelText() { return QStringLiteral("取消"); }

QTranslator* installQtTranslations(const QString& folder) {
  auto* translator = new QTranslator(QCoreApplication::instance());
  if (!translator->load(QStringLiteral("qtbase_zh_CN"), folder)) {
    delete translator;
    return nullptr;
  }
  QCoreApplication::installTranslator(translator);
  return translator;
}

bool qtTextsInChinese() {
  // Any text of Qt's edit menus serves: all of them come from one file.
  return QCoreApplication::translate("QLineEdit", "&Undo") != QLatin1String("&Undo");
}

QMenu* chineseEditMenu(QWidget* edit, QWidget* parent) {
  auto* line = qobject_cast<QLineEdit*>(edit);
  auto* text = qobject_cast<QPlainTextEdit*>(edit);
  if (line == nullptr && text == nullptr) return nullptr;
  auto* menu = new QMenu(parent);
  // The states Qt's own menu gives its items: nothing to undo, no selection,
  // a read-only box, a masked box (never cut or copied), an empty clipboard.
  bool readOnly = false;
  bool hasSelection = false;
  bool canUndo = false;
  bool canRedo = false;
  bool canPaste = false;
  bool masked = false;
  bool allSelected = false;
  bool empty = false;
  if (line != nullptr) {
    readOnly = line->isReadOnly();
    hasSelection = line->hasSelectedText();
    canUndo = line->isUndoAvailable();
    canRedo = line->isRedoAvailable();
    const QClipboard* clipboard = QGuiApplication::clipboard();
    canPaste = clipboard != nullptr && !clipboard->text().isEmpty();
    masked = line->echoMode() != QLineEdit::Normal;
    empty = line->text().isEmpty();
    allSelected = !empty && line->selectedText() == line->text();
  } else {
    readOnly = text->isReadOnly();
    hasSelection = text->textCursor().hasSelection();
    canUndo = text->document()->isUndoAvailable();
    canRedo = text->document()->isRedoAvailable();
    canPaste = text->canPaste();
    empty = text->document()->isEmpty();
  }
  const auto add = [menu](const char* label, QKeySequence::StandardKey key, bool enabled,
                          std::function<void()> run) {
    const QString shortcut = QKeySequence(key).toString(QKeySequence::NativeText);
    QString caption = QString::fromUtf8(label);
    if (!shortcut.isEmpty()) caption += QLatin1Char('\t') + shortcut;
    QAction* action = menu->addAction(caption);
    action->setEnabled(enabled);
    QObject::connect(action, &QAction::triggered, menu, std::move(run));
  };
  if (line != nullptr) {
    add("撤销", QKeySequence::Undo, !readOnly && canUndo, [line] { line->undo(); });
    add("重做", QKeySequence::Redo, !readOnly && canRedo, [line] { line->redo(); });
    menu->addSeparator();
    add("剪切", QKeySequence::Cut, !readOnly && hasSelection && !masked, [line] { line->cut(); });
    add("复制", QKeySequence::Copy, hasSelection && !masked, [line] { line->copy(); });
    add("粘贴", QKeySequence::Paste, !readOnly && canPaste, [line] { line->paste(); });
    add("删除", QKeySequence::UnknownKey, !readOnly && hasSelection, [line] { line->del(); });
    menu->addSeparator();
    add("全选", QKeySequence::SelectAll, !empty && !allSelected, [line] { line->selectAll(); });
  } else {
    add("撤销", QKeySequence::Undo, !readOnly && canUndo, [text] { text->undo(); });
    add("重做", QKeySequence::Redo, !readOnly && canRedo, [text] { text->redo(); });
    menu->addSeparator();
    add("剪切", QKeySequence::Cut, !readOnly && hasSelection, [text] { text->cut(); });
    add("复制", QKeySequence::Copy, hasSelection, [text] { text->copy(); });
    add("粘贴", QKeySequence::Paste, !readOnly && canPaste, [text] { text->paste(); });
    add("删除", QKeySequence::UnknownKey, !readOnly && hasSelection,
        [text] { text->textCursor().removeSelectedText(); });
    menu->addSeparator();
    add("全选", QKeySequence::SelectAll, !empty && !allSelected, [text] { text->selectAll(); });
  }
  return menu;
}

namespace {

// Escape runs the cancel command of |model| where it has one; true when it
// did (the key is then used up).
bool cancelOnEscape(DialogModel& model, QKeyEvent* event) {
  if (event->key() != Qt::Key_Escape || event->modifiers() != Qt::NoModifier || !model.cancel()) {
    return false;
  }
  event->accept();
  return true;
}

// Shows the Chinese edit menu of an edit box where Qt's own menu would be in
// English (Qt's translations not installed). It watches the box and, for a
// multi-line box, its viewport, which receives the mouse's menu requests.
class EditMenuFilter final : public QObject {
 public:
  explicit EditMenuFilter(QWidget* edit) : QObject(edit), edit_(edit) {}

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::ContextMenu || qtTextsInChinese()) return false;
    QMenu* menu = chineseEditMenu(edit_, edit_);
    if (menu == nullptr) return false;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(static_cast<QContextMenuEvent*>(event)->globalPos());
    event->accept();
    return true;
  }

 private:
  QWidget* edit_;
};

void useChineseEditMenu(QWidget* edit) {
  auto* filter = new EditMenuFilter(edit);
  edit->installEventFilter(filter);
  if (auto* area = qobject_cast<QAbstractScrollArea*>(edit)) {
    area->viewport()->installEventFilter(filter);
  }
}

}  // namespace

// A multi-line edit box that shows whole lines only: its text area is a
// whole number of lines high, and what its height holds beyond that stays
// blank below the text, so no line is ever cut at the bottom edge, scrolled
// or not (the box scrolls by lines).
class TextBox final : public QPlainTextEdit {
 public:
  TextBox(const QString& text, QWidget* parent) : QPlainTextEdit(text, parent) {
    // The padding around the text lies outside the text area (viewport
    // margins), painted in the box's own colour.
    document()->setDocumentMargin(0);
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
  }

  int lineHeight() const {
    // Measured as the text layout places lines (leading included, rounded up).
    QTextLayout layout(QStringLiteral("0"), font());
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLeadingIncluded(true);
    layout.endLayout();
    return static_cast<int>(std::ceil(line.height()));
  }

  int heightForLines(int lines) const {
    return 2 * frameWidth() + 2 * kPadY + textAreaHeight(lines);
  }

  // |press| presses the dialog's default button: on Return in a box that
  // holds one line by nature, on Ctrl+Return in any box.
  void setReturnAction(bool oneLine, std::function<void()> press) {
    oneLine_ = oneLine;
    pressDefault_ = std::move(press);
  }

  // Characters of unbroken hex text a line holds in a box |width| pixels
  // wide, counted with the widest hex digit so that any value fits.
  int charsPerLine(int width) const {
    const QFontMetricsF fm(font());
    qreal widest = 0;
    for (QChar c : QStringLiteral("0123456789ABCDEF"))
      widest = std::max(widest, fm.horizontalAdvance(c));
    const int text = width - 2 * frameWidth() - 2 * kPadX;
    return std::max(1, static_cast<int>(text / widest));
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    const int inner = height() - 2 * frameWidth();
    const int lines = std::max(1, (inner - 2 * kPadY - textAreaHeight(0)) / lineHeight());
    const int below = std::max(0, inner - kPadY - textAreaHeight(lines));
    const QMargins margins(kPadX, kPadY, kPadX, below);
    if (viewportMargins() != margins) setViewportMargins(margins);
    QPlainTextEdit::resizeEvent(event);
  }

  void keyPressEvent(QKeyEvent* event) override {
    const bool isReturn = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    // A one-line box and a read-only one take no line break, with Shift or
    // without; elsewhere Ctrl+Return is the way to the default button.
    if (isReturn && (oneLine_ || isReadOnly() || mods == Qt::ControlModifier)) {
      event->accept();
      if (pressDefault_) pressDefault_();
      return;
    }
    QPlainTextEdit::keyPressEvent(event);
  }

  void paintEvent(QPaintEvent* event) override {
    QPlainTextEdit::paintEvent(event);
    // The text area is one pixel row higher than its whole lines, and
    // scrolled inside a wrapped paragraph the lines start a pixel lower: the
    // row left over shows a sliver of the line above or below. Blank every
    // row outside the lines that are wholly in view.
    const int height = viewport()->height();
    int wholeTop = height;
    int wholeBottom = 0;
    QTextBlock block = firstVisibleBlock();
    qreal blockTop = blockBoundingGeometry(block).translated(contentOffset()).top();
    for (; block.isValid() && blockTop < height; block = block.next()) {
      if (block.isVisible()) {
        const QTextLayout* layout = block.layout();
        for (int i = 0; i < layout->lineCount(); ++i) {
          const QTextLine line = layout->lineAt(i);
          const qreal top = blockTop + line.y();
          const qreal bottom = top + line.height();
          if (top < -0.5 || bottom > height + 0.5) continue;
          wholeTop = std::min(wholeTop, static_cast<int>(std::lround(top)));
          wholeBottom = std::max(wholeBottom, static_cast<int>(std::lround(bottom)));
        }
      }
      blockTop += blockBoundingRect(block).height();
    }
    if (wholeTop >= wholeBottom) return;  // no line fits; show what there is
    QPainter painter(viewport());
    painter.fillRect(QRect(0, 0, viewport()->width(), wholeTop), palette().base());
    painter.fillRect(QRect(0, wholeBottom, viewport()->width(), height - wholeBottom),
                     palette().base());
  }

 private:
  // The box counts a line as shown only when one pixel more than the line is
  // in view, and offers a scroll bar otherwise.
  int textAreaHeight(int lines) const { return lines * lineHeight() + 1; }

  static constexpr int kPadX = 4;
  static constexpr int kPadY = 3;

  bool oneLine_ = false;
  std::function<void()> pressDefault_;
};

// A radio button of a group that the model keeps: the arrow keys move to the
// previous or next radio of the group (|step| -1 or +1) instead of to the
// neighbouring control.
class RadioButton final : public QRadioButton {
 public:
  RadioButton(const QString& text, QWidget* parent, std::function<void(int step)> step)
      : QRadioButton(text, parent), step_(std::move(step)) {}

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if ((event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
      switch (event->key()) {
        case Qt::Key_Left:
        case Qt::Key_Up:
          step_(-1);
          return;
        case Qt::Key_Right:
        case Qt::Key_Down:
          step_(1);
          return;
        default:
          break;
      }
    }
    QRadioButton::keyPressEvent(event);
  }

 private:
  std::function<void(int)> step_;
};

namespace {

// The layout's measures of the multi-line boxes: those of their TextBox
// widgets, by template index.
class TextBoxMetrics final : public DialogLayout::BoxMetrics {
 public:
  explicit TextBoxMetrics(const std::vector<QWidget*>& widgets) : widgets_(widgets) {}
  int lineHeight(std::size_t index) const override { return box(index)->lineHeight(); }
  int heightForLines(std::size_t index, int lines) const override {
    return box(index)->heightForLines(lines);
  }
  int charsPerLine(std::size_t index, int width) const override {
    return box(index)->charsPerLine(width);
  }

 private:
  const TextBox* box(std::size_t index) const {
    return static_cast<const TextBox*>(widgets_[index]);
  }
  const std::vector<QWidget*>& widgets_;
};

// The one local file a drag carries; empty for anything else (text, several
// files, a remote address).
QString draggedFile(const QMimeData* mime) {
  if (mime == nullptr || !mime->hasUrls()) return {};
  const QList<QUrl> urls = mime->urls();
  if (urls.size() != 1 || !urls.front().isLocalFile()) return {};
  return QFileInfo(urls.front().toLocalFile()).absoluteFilePath();
}

// Takes files dragged onto an edit box to the box's model: a box that takes
// a file now accepts the drag and gets the file on the drop; on any other
// box a dragged file is refused, rather than dropped in as the text of its
// address. Dragged text is left to the box.
class FileDropFilter final : public QObject {
 public:
  FileDropFilter(DialogModel& model, int id, QObject* parent)
      : QObject(parent), model_(model), id_(id) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::DragEnter:
      case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (!drag->mimeData()->hasUrls()) break;
        if (!draggedFile(drag->mimeData()).isEmpty() && model_.acceptsFileDrop(id_)) {
          drag->acceptProposedAction();
        } else {
          drag->ignore();
        }
        return true;
      }
      case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        if (!drop->mimeData()->hasUrls()) break;
        const QString path = draggedFile(drop->mimeData());
        if (!path.isEmpty() && model_.dropFile(id_, path)) {
          drop->acceptProposedAction();
        } else {
          drop->ignore();
        }
        return true;
      }
      default:
        break;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  DialogModel& model_;
  int id_;
};

bool isEditBox(ControlKind kind) {
  return kind == ControlKind::Edit || kind == ControlKind::PasswordEdit ||
         kind == ControlKind::MultiLineEdit;
}

}  // namespace

// ---------------------------------------------------------------------------
// GroupFrame

GroupFrame::GroupFrame(const QString& title, QWidget* parent) : QWidget(parent), title_(title) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  updateMargins();
}

void GroupFrame::setTitle(const QString& title) {
  title_ = title;
  updateGeometry();
  update();
}

void GroupFrame::updateMargins() {
  // The inside begins below the caption; the other three lines are drawn two
  // pixels wide (etched).
  const int line = fontMetrics().height();
  setContentsMargins(2 + kMargin, line + 1, 2 + kMargin, 2 + kMargin);
}

void GroupFrame::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange) updateMargins();
  QWidget::changeEvent(event);
}

QSize GroupFrame::sizeHint() const {
  const QFontMetrics fm = fontMetrics();
  return QSize(fm.horizontalAdvance(title_) + 20, fm.height() + 6);
}

void GroupFrame::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QFontMetrics fm = fontMetrics();
  const int half = fm.height() / 2;
  // An etched frame whose top line runs through the middle of the caption.
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF frame = QRectF(rect()).adjusted(0.5, half + 0.5, -1.5, -1.5);
  painter.setPen(palette().color(QPalette::Light));
  painter.drawRoundedRect(frame.translated(1, 1), 3, 3);
  painter.setPen(palette().color(QPalette::Window).darker(140));
  painter.drawRoundedRect(frame, 3, 3);
  if (title_.isEmpty()) return;
  const int textWidth = fm.horizontalAdvance(title_);
  const QRect textRect(8, 0, textWidth + 6, fm.height());
  painter.fillRect(textRect, palette().brush(backgroundRole()));
  style()->drawItemText(&painter, textRect, Qt::AlignCenter | Qt::TextShowMnemonic, palette(),
                        isEnabled(), title_, QPalette::WindowText);
}

// ---------------------------------------------------------------------------
// TabControlWidget

TabControlWidget::TabControlWidget(QWidget* parent) : QWidget(parent), bar_(new QTabBar(this)) {
  bar_->setUsesScrollButtons(false);
  bar_->setElideMode(Qt::ElideNone);
  bar_->setExpanding(false);
  bar_->setDrawBase(false);
}

QRect TabControlWidget::pageArea() const {
  const int barHeight = bar_->sizeHint().height();
  return QRect(8, barHeight + 4, std::max(0, width() - 16), std::max(0, height() - barHeight - 12));
}

QSize TabControlWidget::sizeFor(QSize pageSize) const {
  const QSize bar = bar_->sizeHint();
  return QSize(std::max(bar.width() + 8, pageSize.width() + 16),
               bar.height() + 4 + pageSize.height() + 8);
}

void TabControlWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QStyleOptionTabWidgetFrame frame;
  frame.initFrom(this);
  const int barHeight = bar_->sizeHint().height();
  frame.rect = QRect(0, barHeight - 1, width(), height() - barHeight + 1);
  frame.shape = QTabBar::RoundedNorth;
  frame.tabBarSize = bar_->size();
  frame.tabBarRect = bar_->geometry();
  frame.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
  style()->drawPrimitive(QStyle::PE_FrameTabWidget, &frame, &painter, this);
}

void TabControlWidget::addPage(DialogWidget* page) {
  auto* scroller = new QScrollArea(this);
  scroller->setObjectName(
      QStringLiteral("scroll%1").arg(page->model().dialogTemplate().resourceId));
  scroller->setFrameShape(QFrame::NoFrame);
  scroller->setFocusPolicy(Qt::NoFocus);
  // The page is as large as the area, and never smaller than it needs at
  // the area's width (heightForWidth): below that the area scrolls.
  scroller->setWidgetResizable(true);
  scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroller->setWidget(page);
  scroller->setGeometry(pageArea());
  const bool visible = page->model().isVisible();
  page->setVisible(visible);
  scroller->setVisible(visible);
  connect(&page->model(), &DialogModel::visibilityChanged, scroller, &QWidget::setVisible);
  pages_.push_back(page);
  scrollers_.push_back(scroller);
}

void TabControlWidget::resizeEvent(QResizeEvent*) {
  const QSize bar = bar_->sizeHint();
  bar_->setGeometry(2, 0, std::min(bar.width(), width() - 2), bar.height());
  for (std::size_t i = 0; i < pages_.size(); ++i) {
    scrollers_[i]->setGeometry(pageArea());
    // A hidden page gets no resize event until shown; its controls are
    // placed for the size it will have.
    DialogWidget* page = pages_[i];
    if (!scrollers_[i]->isVisible()) {
      const int width = std::max(page->minimumWidth(), pageArea().width());
      page->resize(width, std::max(pageArea().height(), page->heightForWidth(width)));
      page->layoutControls();
    }
  }
}

// ---------------------------------------------------------------------------
// DialogWidget

DialogWidget::DialogWidget(DialogModel& model, QWidget* parent)
    : QWidget(parent), model_(model), font_(dialogFont(model.dialogTemplate().pointSize)) {
  setObjectName(QStringLiteral("dialog%1").arg(model.dialogTemplate().resourceId));
  setFont(font_);
  units_ = baseUnits(font_);
  build();
  connect(&model_, &DialogModel::textChanged, this, &DialogWidget::syncText);
  connect(&model_, &DialogModel::checkedChanged, this, &DialogWidget::syncChecked);
  connect(&model_, &DialogModel::enabledChanged, this, &DialogWidget::syncEnabled);
  connect(&model_, &DialogModel::namesFileChanged, this, &DialogWidget::syncSideButtons);
  connect(&model_, &DialogModel::itemsChanged, this, &DialogWidget::syncItems);
  connect(&model_, &DialogModel::selectionChanged, this, &DialogWidget::syncSelection);
  if (parent != nullptr) {
    setVisible(model_.isVisible());
    connect(&model_, &DialogModel::visibilityChanged, this, [this](bool visible) {
      setVisible(visible);
      if (visible) claimDefaultButton();
    });
    if (model_.isVisible()) claimDefaultButton();
  }
  resize(natural_);
  layoutControls();
}

void DialogWidget::build() {
  const auto& controls = model_.controls();
  widgets_.assign(controls.size(), nullptr);
  for (std::size_t i = 0; i < controls.size(); ++i) {
    const DialogModel::Control& c = controls[i];
    const int id = c.tmpl.id;
    QWidget* w = nullptr;
    switch (c.tmpl.kind) {
      case ControlKind::GroupBox: {
        w = new GroupFrame(c.text, this);
        break;
      }
      case ControlKind::Static: {
        auto* label = new QLabel(c.text, this);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        w = label;
        break;
      }
      case ControlKind::Icon: {
        auto* label = new QLabel(this);
        label->setPixmap(QApplication::windowIcon().pixmap(32, 32));
        w = label;
        break;
      }
      case ControlKind::Edit:
      case ControlKind::PasswordEdit: {
        auto* edit = new QLineEdit(c.text, this);
        if (c.tmpl.kind == ControlKind::PasswordEdit) edit->setEchoMode(QLineEdit::Password);
        useChineseEditMenu(edit);
        edit->setReadOnly(c.tmpl.readOnly);
        connect(edit, &QLineEdit::textEdited, this,
                [this, id](const QString& text) { model_.setText(id, text); });
        w = edit;
        break;
      }
      case ControlKind::MultiLineEdit: {
        auto* edit = new TextBox(c.text, this);
        useChineseEditMenu(edit);
        edit->setReturnAction(c.tmpl.oneLine, [this] { pressDefault(); });
        edit->setTabChangesFocus(true);
        if (c.tmpl.readOnly) {
          edit->setReadOnly(true);
          edit->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        }
        edit->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        edit->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        connect(edit, &QPlainTextEdit::textChanged, this, [this, id, edit] {
          if (!syncing_) model_.setText(id, edit->toPlainText());
        });
        w = edit;
        break;
      }
      case ControlKind::RadioButton: {
        auto* radio = new RadioButton(c.text, this, [this, id](int by) { moveInGroup(id, by); });
        radio->setAutoExclusive(false);  // the model owns the groups
        radio->setChecked(c.checked);
        connect(radio, &QRadioButton::clicked, this, [this, id] {
          model_.click(id);
          for (int other : model_.radioGroupOf(id)) syncChecked(other);
        });
        w = radio;
        break;
      }
      case ControlKind::PushButton:
      case ControlKind::DefaultPushButton: {
        auto* button = new QPushButton(c.text, this);
        // As on a native dialog, a push button with the focus is the one
        // Return presses; the dialog's default button takes Return otherwise.
        button->setAutoDefault(true);
        connect(button, &QPushButton::clicked, this, [this, id] { model_.click(id); });
        w = button;
        break;
      }
      case ControlKind::DropDownList: {
        auto* combo = new QComboBox(this);
        combo->setEditable(false);
        connect(combo, &QComboBox::activated, this, [this, id](int index) {
          if (!syncing_) model_.choose(id, index);
        });
        w = combo;
        break;
      }
      case ControlKind::TabControl: {
        auto* tab = new TabControlWidget(this);
        connect(tab->tabBar(), &QTabBar::currentChanged, this, [this, id](int index) {
          if (!syncing_ && index != model_.curSel(id)) model_.choose(id, index);
        });
        // The pages are made here, so that their controls follow the tab
        // row in the focus order and come before the controls after it.
        for (DialogModel* page : model_.tabPages(id)) {
          auto* pageWidget = new DialogWidget(*page, tab);
          pageWidget->setFillArea(true);
          tab->addPage(pageWidget);
        }
        // From any control of the window, including inside a multi-line box
        // (a shortcut sees the key before the focused control does).
        auto* next = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Tab), this);
        connect(next, &QShortcut::activated, this, [this, id] { stepPage(id, 1); });
        // Shift+Tab arrives as Backtab, which the shortcut map also matches
        // as Shift+Tab.
        auto* previous = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), this);
        connect(previous, &QShortcut::activated, this, [this, id] { stepPage(id, -1); });
        w = tab;
        break;
      }
    }
    w->setObjectName(id == kNoId ? QStringLiteral("static%1").arg(i) : QString::number(id));
    w->setEnabled(c.enabled);
    widgets_[i] = w;
    if (id != kNoId) indexById_[id] = i;
    if (c.tmpl.kind == ControlKind::DropDownList || c.tmpl.kind == ControlKind::TabControl) {
      syncItems(id);
    }
  }
  for (std::size_t i = 0; i < controls.size(); ++i) {
    if (controls[i].tmpl.kind == ControlKind::RadioButton) updateTabStops(controls[i].tmpl.id);
  }
  boxMetrics_ = std::make_unique<TextBoxMetrics>(widgets_);
  layout_ = std::make_unique<DialogLayout>(model_.dialogTemplate(), units_, *boxMetrics_);
  buildSideButtons();

  // Natural size, then the growth of every tab control that must show all of
  // its labels and its pages, each page at the height it needs at the width
  // the pages get.
  const int naturalWidth = layout_->naturalWidth();
  natural_ = QSize(naturalWidth, naturalHeightAt(naturalWidth));
  for (std::size_t i = 0; i < controls.size(); ++i) {
    if (controls[i].tmpl.kind != ControlKind::TabControl) continue;
    auto* tab = static_cast<TabControlWidget*>(widgets_[i]);
    int pageWidth = 0;
    for (DialogWidget* page : tab->pages())
      pageWidth = std::max(pageWidth, page->naturalSize().width());
    const QRect templatePixels = layout_->rect(i, width());
    pageWidth = TabControlWidget::pageWidthFor(
        std::max(templatePixels.width(), tab->sizeFor(QSize(pageWidth, 0)).width()));
    int pageHeight = 0;
    for (DialogWidget* page : tab->pages())
      pageHeight = std::max(pageHeight, page->naturalHeightAt(pageWidth));
    const QSize needed = tab->sizeFor(QSize(pageWidth, pageHeight));
    const int dx = std::max(0, needed.width() - templatePixels.width());
    const int dy = std::max(0, needed.height() - templatePixels.height());
    layout_->setGrowth(i, templatePixels, dx, dy);
    tabGrowth_.push_back(TabGrowth{i, templatePixels, dx, dy});
    natural_ += QSize(dx, dy);
  }
}

void DialogWidget::buildSideButtons() {
  const auto& controls = model_.controls();
  for (std::size_t i = 0; i < controls.size(); ++i) {
    const ControlTemplate& t = controls[i].tmpl;
    if (!isEditBox(t.kind) || t.id == kNoId) continue;
    const int id = t.id;
    QWidget* box = widgets_[i];
    {
      // Every box judges dragged files (a multi-line box on its text area):
      // one that takes no file refuses them.
      QWidget* target = box;
      if (auto* text = qobject_cast<QPlainTextEdit*>(box)) target = text->viewport();
      target->setAcceptDrops(true);
      target->installEventFilter(new FileDropFilter(model_, id, box));
    }
    SideButtons buttons;
    // The buttons are for the mouse: the keyboard has the box's own copy and
    // paste, and Tab keeps going from box to box.
    auto makeButton = [this, id](const QString& text, const QString& name) {
      auto* button = new QToolButton(this);
      button->setText(text);
      button->setToolTip(text);
      button->setToolButtonStyle(Qt::ToolButtonTextOnly);
      button->setFocusPolicy(Qt::NoFocus);
      button->setObjectName(name + QString::number(id));
      return button;
    };
    if (t.copy != ControlTemplate::Copy::None) {
      buttons.copy = makeButton(QStringLiteral("复制"), QStringLiteral("copy"));
      connect(buttons.copy, &QToolButton::clicked, this, [this, id] { model_.copy(id); });
    }
    if (t.file != FileRole::None) {
      buttons.browse = makeButton(QStringLiteral("浏览…"), QStringLiteral("browse"));
      connect(buttons.browse, &QToolButton::clicked, this, [this, id] { model_.browse(id); });
    }
    if (buttons.copy == nullptr && buttons.browse == nullptr) continue;
    // One column, as wide as its widest button.
    QSize size;
    int count = 0;
    for (QToolButton* button : {buttons.copy, buttons.browse}) {
      if (button == nullptr) continue;
      size = size.expandedTo(button->sizeHint());
      ++count;
    }
    layout_->setSideButtons(i, count, size);
    sideButtons_[id] = buttons;
    syncSideButtons(id);
  }
}

void DialogWidget::syncSideButtons(int id) {
  auto it = sideButtons_.find(id);
  if (it == sideButtons_.end()) return;
  const bool enabled = model_.isEnabled(id);
  if (it->second.copy != nullptr)
    it->second.copy->setEnabled(enabled && !model_.text(id).isEmpty());
  if (it->second.browse != nullptr) it->second.browse->setEnabled(enabled && model_.namesFile(id));
}

QToolButton* DialogWidget::copyButton(int id) const {
  auto it = sideButtons_.find(id);
  return it == sideButtons_.end() ? nullptr : it->second.copy;
}

QToolButton* DialogWidget::browseButton(int id) const {
  auto it = sideButtons_.find(id);
  return it == sideButtons_.end() ? nullptr : it->second.browse;
}

int DialogWidget::naturalHeightAt(int width) const { return layout_->naturalHeightAt(width); }

bool DialogWidget::hasHeightForWidth() const { return layout_->fill(); }

int DialogWidget::heightForWidth(int width) const {
  return layout_->fill() ? naturalHeightAt(width) : -1;
}

void DialogWidget::layoutControls() {
  if (model_.dialogTemplate().resizable && !layout_->fill()) {
    // The tab controls take what the dialog is larger or smaller than its
    // natural size.
    const QSize extra = size() - natural_;
    for (const TabGrowth& g : tabGrowth_) {
      layout_->setGrowth(g.index, g.templatePixels, g.dx + extra.width(), g.dy + extra.height());
    }
  }
  layout_->place(width(), height());
  const auto& controls = model_.controls();
  for (std::size_t i = 0; i < controls.size(); ++i) {
    QRect rect = layout_->rect(i, width());
    if (controls[i].tmpl.kind == ControlKind::DropDownList) {
      // The template height is that of the open list; the closed box takes
      // the style's own height.
      rect.setHeight(widgets_[i]->sizeHint().height());
    }
    widgets_[i]->setGeometry(rect);
    auto side = sideButtons_.find(controls[i].tmpl.id);
    if (controls[i].tmpl.id == kNoId || side == sideButtons_.end()) continue;
    int k = 0;
    for (QToolButton* button : {side->second.copy, side->second.browse}) {
      if (button != nullptr) button->setGeometry(layout_->sideButtonRect(i, k++, width()));
    }
  }
}

void DialogWidget::claimDefaultButton() {
  // A window has one default button, pressed by Return; the page on show
  // takes the role from the page hidden before it.
  if (QPushButton* button = defaultButton()) button->setDefault(true);
}

QPushButton* DialogWidget::defaultButton() const {
  const auto& controls = model_.controls();
  for (std::size_t i = controls.size(); i-- > 0;) {
    if (controls[i].tmpl.kind == ControlKind::DefaultPushButton)
      return qobject_cast<QPushButton*>(widgets_[i]);
  }
  return nullptr;
}

void DialogWidget::pressDefault() {
  QPushButton* button = defaultButton();
  if (button != nullptr && button->isEnabled()) button->click();
}

bool DialogWidget::focusFirstStop() {
  for (QWidget* w : widgets_) {
    if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(this)) {
      w->setFocus(Qt::TabFocusReason);
      return true;
    }
  }
  return false;
}

void DialogWidget::stepPage(int id, int by) {
  const int count = model_.itemCount(id);
  if (count == 0 || !model_.isEnabled(id)) return;
  auto* tab = static_cast<TabControlWidget*>(controlWidget(id));
  // The focus stays on the tab row; from anywhere else it goes to the new
  // page, as it would leave the old one.
  const bool onTabRow = QApplication::focusWidget() == tab->tabBar();
  const int current = std::max(0, model_.curSel(id));
  const int next = ((current + by) % count + count) % count;
  model_.choose(id, next);
  if (onTabRow) return;
  const int shown = model_.curSel(id);
  if (shown >= 0 && static_cast<std::size_t>(shown) < tab->pages().size()) {
    tab->pages()[static_cast<std::size_t>(shown)]->focusFirstStop();
  }
}

void DialogWidget::moveInGroup(int id, int by) {
  const std::vector<int> group = model_.radioGroupOf(id);
  const auto at = std::find(group.begin(), group.end(), id);
  if (at == group.end()) return;
  const int n = static_cast<int>(group.size());
  const int from = static_cast<int>(at - group.begin());
  for (int k = 1; k < n; ++k) {
    const int target = group[static_cast<std::size_t>(((from + by * k) % n + n) % n)];
    if (!model_.isEnabled(target)) continue;
    auto* radio = static_cast<QAbstractButton*>(controlWidget(target));
    radio->setFocus(Qt::TabFocusReason);
    radio->click();  // as with the auto radio buttons of a native dialog
    return;
  }
}

void DialogWidget::updateTabStops(int id) {
  const std::vector<int> group = model_.radioGroupOf(id);
  int stop = kNoId;
  for (int radio : group) {
    if (model_.isChecked(radio) && model_.isEnabled(radio)) {
      stop = radio;
      break;
    }
  }
  for (int radio : group) {
    if (stop == kNoId && model_.isEnabled(radio)) stop = radio;
  }
  for (int radio : group) {
    controlWidget(radio)->setFocusPolicy(radio == stop ? Qt::StrongFocus : Qt::ClickFocus);
  }
}

void DialogWidget::setFillArea(bool fill) {
  layout_->setFill(fill);
  if (fill) {
    // Never narrower than the page's template: the page area scrolls
    // instead. Its height follows from the width.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setMinimumWidth(natural_.width());
  }
  layoutControls();
}

void DialogWidget::resizeEvent(QResizeEvent*) { layoutControls(); }

void DialogWidget::keyPressEvent(QKeyEvent* event) {
  if (!cancelOnEscape(model_, event)) QWidget::keyPressEvent(event);
}

QWidget* DialogWidget::controlWidget(int id) const {
  auto it = indexById_.find(id);
  return it == indexById_.end() ? nullptr : widgets_[it->second];
}

std::vector<DialogWidget*> DialogWidget::pageWidgets(int id) const {
  auto* tab = qobject_cast<TabControlWidget*>(controlWidget(id));
  return tab == nullptr ? std::vector<DialogWidget*>{} : tab->pages();
}

void DialogWidget::syncText(int id) {
  QWidget* w = controlWidget(id);
  if (w == nullptr) return;
  const QString text = model_.text(id);
  syncing_ = true;
  if (auto* edit = qobject_cast<QPlainTextEdit*>(w)) {
    if (edit->toPlainText() != text) edit->setPlainText(text);
  } else if (auto* line = qobject_cast<QLineEdit*>(w)) {
    if (line->text() != text) line->setText(text);
  } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
    button->setText(text);
  } else if (auto* label = qobject_cast<QLabel*>(w)) {
    label->setText(text);
  } else if (auto* box = qobject_cast<GroupFrame*>(w)) {
    box->setTitle(text);
  }
  syncing_ = false;
  syncSideButtons(id);
}

void DialogWidget::syncChecked(int id) {
  if (auto* button = qobject_cast<QAbstractButton*>(controlWidget(id))) {
    button->setChecked(model_.isChecked(id));
    if (model_.kind(id) == ControlKind::RadioButton) updateTabStops(id);
  }
}

void DialogWidget::syncEnabled(int id) {
  if (QWidget* w = controlWidget(id)) {
    w->setEnabled(model_.isEnabled(id));
    if (model_.kind(id) == ControlKind::RadioButton) updateTabStops(id);
  }
  syncSideButtons(id);
}

void DialogWidget::syncItems(int id) {
  QWidget* w = controlWidget(id);
  const int count = model_.itemCount(id);
  syncing_ = true;
  if (auto* combo = qobject_cast<QComboBox*>(w)) {
    combo->clear();
    for (int i = 0; i < count; ++i) combo->addItem(model_.itemText(id, i));
  } else if (auto* tab = qobject_cast<TabControlWidget*>(w)) {
    QTabBar* bar = tab->tabBar();
    while (bar->count() > 0) bar->removeTab(0);
    for (int i = 0; i < count; ++i) bar->addTab(model_.itemText(id, i));
  }
  syncing_ = false;
  syncSelection(id);
}

void DialogWidget::syncSelection(int id) {
  QWidget* w = controlWidget(id);
  syncing_ = true;
  if (auto* combo = qobject_cast<QComboBox*>(w)) {
    combo->setCurrentIndex(model_.curSel(id));
  } else if (auto* tab = qobject_cast<TabControlWidget*>(w)) {
    tab->tabBar()->setCurrentIndex(model_.curSel(id));
  }
  syncing_ = false;
}

// ---------------------------------------------------------------------------
// QtDialog and the services

namespace {

Qt::WindowFlags flagsFor(const DialogTemplate& dialog) {
  Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  if (dialog.resizable) flags |= Qt::WindowMinMaxButtonsHint;
  return flags;
}

// Room left on the screen for the window's frame and title bar when the
// window opens smaller than its natural size.
constexpr QSize kFrameAllowance(16, 48);

}  // namespace

QtDialog::QtDialog(DialogModel& model, QWidget* parent)
    : QDialog(parent, flagsFor(model.dialogTemplate())),
      model_(model),
      body_(new DialogWidget(model, this)) {
  setObjectName(QStringLiteral("window%1").arg(model.dialogTemplate().resourceId));
  setWindowTitle(model.caption());
  connect(&model_, &DialogModel::captionChanged, this,
          [this] { setWindowTitle(model_.caption()); });
  setWindowIcon(QApplication::windowIcon());
  body_->move(0, 0);
  const QSize natural = body_->naturalSize();
  if (!model.dialogTemplate().resizable) {
    setFixedSize(natural);
  } else {
    // Wide enough that a page that scrolls vertically keeps its whole
    // width beside the scroll bar.
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    const QSize wanted(natural.width() + bar, natural.height());
    setMinimumSize(wanted.boundedTo(QSize(kMinimumWidthBound, kMinimumHeightBound)));
    const QScreen* screen = this->screen();
    resize(openingSize(wanted, minimumSize(),
                       screen != nullptr ? screen->availableSize() : wanted + kFrameAllowance));
  }
  connect(&model_, &DialogModel::endRequested, this, &QDialog::done);
}

QSize QtDialog::openingSize(QSize wanted, QSize minimum, QSize available) {
  return wanted.boundedTo(available - kFrameAllowance).expandedTo(minimum);
}

void QtDialog::resizeEvent(QResizeEvent* event) {
  body_->resize(size());
  QDialog::resizeEvent(event);
}

void QtDialog::contextMenuEvent(QContextMenuEvent* event) {
  if (model_.systemMenu().empty()) {
    QDialog::contextMenuEvent(event);
    return;
  }
  QMenu menu(this);
  for (const DialogModel::MenuItem& item : model_.systemMenu()) {
    if (item.text.isEmpty()) {
      menu.addSeparator();
      continue;
    }
    const int command = item.command;
    QAction* action = menu.addAction(item.text);
    connect(action, &QAction::triggered, this, [this, command] { model_.sysCommand(command); });
  }
  menu.exec(event->globalPos());
}

void QtDialog::keyPressEvent(QKeyEvent* event) {
  // Reached when no control has the focus; with one, the dialog widgets see
  // Escape first.
  if (!cancelOnEscape(model_, event)) QDialog::keyPressEvent(event);
}

int messageBoxMinimumWidth(const QString& caption) {
  // The window manager's title bar holds the caption and, beside it, the
  // window's icon and its buttons (about a line's height each, with some
  // space): a box as narrow as a short text leaves it no room to show them.
  const QFontMetrics fm(QApplication::font());
  return std::max(kMessageBoxMinimumWidth, fm.horizontalAdvance(caption) + 6 * fm.height());
}

namespace {

class QtClipboardStore final : public ClipboardStore {
 public:
  void setText(const QString& text, bool secret) override {
    auto* mime = new QMimeData;
    mime->setText(text);
    // The hint clipboard managers read to leave a password out of their
    // history.
    if (secret) mime->setData(QStringLiteral("x-kde-passwordManagerHint"), "secret");
    QGuiApplication::clipboard()->setMimeData(mime);
  }
  QString text() const override { return QGuiApplication::clipboard()->text(); }
  void clear() override { QGuiApplication::clipboard()->clear(); }
};

class QtOneShotTimer final : public OneShotTimer {
 public:
  QtOneShotTimer() {
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      // The call may start the timer again: it is moved out first.
      std::function<void()> fire = std::move(fire_);
      fire_ = nullptr;
      if (fire) fire();
    });
  }
  void start(std::chrono::milliseconds delay, std::function<void()> fire) override {
    fire_ = std::move(fire);
    timer_.start(delay);
  }
  void stop() override {
    timer_.stop();
    fire_ = nullptr;
  }

 private:
  QTimer timer_;
  std::function<void()> fire_;
};

}  // namespace

struct QtClipboard::Parts {
  QtClipboardStore store;
  QtOneShotTimer timer;
  SecretClipboard clipboard{store, timer};
};

QtClipboard::QtClipboard() : parts_(std::make_unique<Parts>()) {}
QtClipboard::~QtClipboard() = default;

void QtClipboard::setText(const QString& text, bool secret) {
  parts_->clipboard.setText(text, secret);
}

QString QtClipboard::text() const { return parts_->clipboard.text(); }

bool QtFileChooser::chooseFile(FileRole role, const QString& current, QString* path) {
  QWidget* parent = QApplication::activeWindow();
  const QString caption = QCoreApplication::applicationName();
  const QString chosen =
      role == FileRole::Read
          ? QFileDialog::getOpenFileName(parent, caption, current)
          : QFileDialog::getSaveFileName(parent, caption, current, QString(), nullptr,
                                         QFileDialog::DontConfirmOverwrite);
  if (chosen.isEmpty()) return false;
  *path = chosen;
  return true;
}

void QtMessageSink::showMessage(const QString& text) {
  const QString caption = QCoreApplication::applicationName();
  QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok,
                  QApplication::activeWindow());
  box.setWindowIcon(QApplication::windowIcon());
  box.button(QMessageBox::Ok)->setText(okText());
  // QMessageBox fixes its size to its layout's minimum when it is shown: a
  // spacer across the layout's last row is what widens it.
  if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
    const QMargins margins = grid->contentsMargins();
    const int inner = messageBoxMinimumWidth(caption) - margins.left() - margins.right();
    grid->addItem(new QSpacerItem(inner, 0, QSizePolicy::Fixed, QSizePolicy::Minimum),
                  grid->rowCount(), 0, 1, grid->columnCount());
  }
  box.exec();
}

bool QtPassPhrasePrompt::askPassPhrase(const QString& prompt, std::string* passPhrase) {
  QDialog dialog(QApplication::activeWindow());
  dialog.setObjectName(QStringLiteral("passPhraseDialog"));
  dialog.setWindowTitle(QCoreApplication::applicationName());
  dialog.setWindowIcon(QApplication::windowIcon());
  auto* label = new QLabel(prompt, &dialog);
  auto* edit = new QLineEdit(&dialog);
  edit->setObjectName(QStringLiteral("passPhrase"));
  edit->setEchoMode(QLineEdit::Password);
  edit->setMinimumWidth(edit->fontMetrics().averageCharWidth() * 32);
  auto* ok = new QPushButton(okText(), &dialog);
  auto* cancel = new QPushButton(cancelText(), &dialog);
  ok->setDefault(true);
  QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
  QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(label);
  layout->addWidget(edit);
  layout->addLayout(buttons);
  edit->setFocus();

  const bool accepted = dialog.exec() == QDialog::Accepted;
  if (accepted && passPhrase != nullptr) {
    QByteArray utf8 = edit->text().toUtf8();
    passPhrase->assign(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    utf8.fill('\0');
  }
  edit->clear();
  return accepted && passPhrase != nullptr;
}

int QtModalRunner::runModal(DialogModel& dialog) {
  QtDialog window(dialog, QApplication::activeWindow());
  return window.exec();
}

namespace {

int permille(const ProgressTask& task) {
  if (task.total() == 0) return 0;
  return static_cast<int>(std::min<std::uint64_t>(1000, task.done() * 1000 / task.total()));
}

}  // namespace

bool QtTaskRunner::run(const QString& label, ProgressTask& task) {
  // Short work finishes here, before any event is processed, so nothing can
  // re-enter the page meanwhile.
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < 150) {
    if (task.step()) return true;
  }

  // Longer work: an application-modal progress dialog blocks input to the
  // window while the event loop keeps it painted, and runs the task in
  // slices of a few tens of milliseconds.
  QProgressDialog progress(label, cancelText(), 0, 1000, QApplication::activeWindow());
  progress.setWindowTitle(QCoreApplication::applicationName());
  progress.setWindowModality(Qt::ApplicationModal);
  progress.setMinimumDuration(0);
  progress.setAutoClose(false);
  progress.setAutoReset(false);
  progress.setValue(permille(task));
  progress.show();

  bool done = false;
  bool cancelled = false;
  QEventLoop loop;
  QTimer timer;
  timer.setInterval(0);
  QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
    if (cancelled || done) return;
    if (progress.wasCanceled()) {
      cancelled = true;
      loop.quit();
      return;
    }
    QElapsedTimer slice;
    slice.start();
    while (slice.elapsed() < 30) {
      if (task.step()) {
        done = true;
        break;
      }
    }
    if (done) {
      loop.quit();
      return;
    }
    progress.setValue(permille(task));
  });
  QObject::connect(&progress, &QProgressDialog::canceled, &loop, [&] {
    cancelled = true;
    loop.quit();
  });
  timer.start();
  loop.exec();
  timer.stop();
  return done && !cancelled;
}

}  // namespace ui
