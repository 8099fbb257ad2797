#include "ui/QtHost.h"

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStringList>
#include <QStyleOptionTabWidgetFrame>
#include <QTabBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <QTranslator>
#include <algorithm>
#include <cmath>

#include "ui/FontChoice.h"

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

QTranslator* installQtTranslations(const QLocale& locale) {
  if (locale.language() != QLocale::Chinese) return nullptr;
  auto* translator = new QTranslator(QCoreApplication::instance());
  if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete translator;
    return nullptr;
  }
  QCoreApplication::installTranslator(translator);
  return translator;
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

void TabControlWidget::resizeEvent(QResizeEvent*) {
  const QSize bar = bar_->sizeHint();
  bar_->setGeometry(2, 0, std::min(bar.width(), width() - 2), bar.height());
  for (DialogWidget* page : pages_) {
    page->setGeometry(pageArea());
    page->layoutControls();  // a hidden page gets no resize event until shown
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
        edit->setReadOnly(c.tmpl.readOnly);
        connect(edit, &QLineEdit::textEdited, this,
                [this, id](const QString& text) { model_.setText(id, text); });
        w = edit;
        break;
      }
      case ControlKind::MultiLineEdit: {
        auto* edit = new TextBox(c.text, this);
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
        auto* radio = new QRadioButton(c.text, this);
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
  boxMetrics_ = std::make_unique<TextBoxMetrics>(widgets_);
  layout_ = std::make_unique<DialogLayout>(model_.dialogTemplate(), units_, *boxMetrics_);

  // Natural size, then the growth of every tab control that must show all of
  // its labels and its pages, each page at the height it needs at the width
  // the pages get.
  const int naturalWidth = layout_->naturalWidth();
  natural_ = QSize(naturalWidth, naturalHeightAt(naturalWidth));
  for (std::size_t i = 0; i < controls.size(); ++i) {
    if (controls[i].tmpl.kind != ControlKind::TabControl) continue;
    auto* tab = static_cast<TabControlWidget*>(widgets_[i]);
    int pageWidth = 0;
    for (DialogModel* page : model_.tabPages(controls[i].tmpl.id)) {
      auto* pageWidget = new DialogWidget(*page, tab);
      pageWidget->setFillArea(true);
      tab->addPage(pageWidget);
      pageWidth = std::max(pageWidth, pageWidget->naturalSize().width());
    }
    const QRect templatePixels = layout_->rect(i, width());
    pageWidth = TabControlWidget::pageWidthFor(
        std::max(templatePixels.width(), tab->sizeFor(QSize(pageWidth, 0)).width()));
    int pageHeight = 0;
    for (DialogWidget* page : tab->pages())
      pageHeight = std::max(pageHeight, page->naturalHeightAt(pageWidth));
    const QSize needed = tab->sizeFor(QSize(pageWidth, pageHeight));
    const int dx = std::max(0, needed.width() - templatePixels.width());
    const int dy = std::max(0, needed.height() - templatePixels.height());
    layout_->addGrowth(i, templatePixels, dx, dy);
    natural_ += QSize(dx, dy);
  }
}

int DialogWidget::naturalHeightAt(int width) const { return layout_->naturalHeightAt(width); }

void DialogWidget::layoutControls() {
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
  }
}

void DialogWidget::claimDefaultButton() {
  // A window has one default button, pressed by Return; the page on show
  // takes the role from the page hidden before it.
  const auto& controls = model_.controls();
  for (std::size_t i = 0; i < controls.size(); ++i) {
    if (controls[i].tmpl.kind != ControlKind::DefaultPushButton) continue;
    if (auto* button = qobject_cast<QPushButton*>(widgets_[i])) button->setDefault(true);
  }
}

void DialogWidget::setFillArea(bool fill) {
  layout_->setFill(fill);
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
}

void DialogWidget::syncChecked(int id) {
  if (auto* button = qobject_cast<QAbstractButton*>(controlWidget(id))) {
    button->setChecked(model_.isChecked(id));
  }
}

void DialogWidget::syncEnabled(int id) {
  if (QWidget* w = controlWidget(id)) w->setEnabled(model_.isEnabled(id));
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

QtDialog::QtDialog(DialogModel& model, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      model_(model),
      body_(new DialogWidget(model, this)) {
  setObjectName(QStringLiteral("window%1").arg(model.dialogTemplate().resourceId));
  setWindowTitle(model.caption());
  setWindowIcon(QApplication::windowIcon());
  body_->move(0, 0);
  setFixedSize(body_->naturalSize());
  connect(&model_, &DialogModel::endRequested, this, &QDialog::done);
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

void QtMessageSink::showMessage(const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, QCoreApplication::applicationName(), text, QMessageBox::Ok,
                  QApplication::activeWindow());
  box.setWindowIcon(QApplication::windowIcon());
  box.button(QMessageBox::Ok)->setText(okText());
  box.exec();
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
