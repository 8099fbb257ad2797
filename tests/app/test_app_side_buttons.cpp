// The buttons beside the boxes and files dropped on them, through the Qt
// host: the copy button puts a box's text on the clipboard (a private key
// leaves it after 30 s on a fake clock, unless the operator copied something
// else), the browse button fills a box that names a file from the file
// chooser, and a file dropped on a box puts its path there in file mode, or
// a key file's text into a key box.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QUrl>
#include <chrono>
#include <string>
#include <vector>

#include "ActionScope.h"
#include "CDunmor_PavrelDlg.h"
#include "Lumetra/curve.h"
#include "PavrelDlgSM2Write.h"
#include "clipboard_fakes.h"
#include "operator_values.h"
#include "page_fixture.h"
#include "ui/QtHost.h"

namespace {

using namespace std::chrono_literals;
using namespace pavrel_test;

// Answers the browse buttons with |answer| (nothing: cancelled) and records
// what it was asked.
class FakeFileChooser final : public ui::FileChooser {
 public:
  // The question is recorded before the answer is looked at, so a cancelled call still shows up in
  // asked. On cancel *path is left as the caller had it; otherwise it gets answer and the call
  // returns true.
  bool chooseFile(ui::FileRole role, const QString& current, QString* path) override {
    asked.push_back({role, current});
    if (answer.isEmpty()) return false;
    *path = answer;
    return true;
  }
  struct Question {
    ui::FileRole role;
    QString current;
  };
  std::vector<Question> asked;
  QString answer;
};

// The member order matters. dlg is built from services(), which takes the addresses of the five
// members above it, and window is built on dlg's dialog model, so each must be declared after what
// it uses. Destruction runs the other way: the widgets go before the model, and the model before
// the services it points to.
struct Window {
  RecordingSink sink;
  RecordingModal modal;
  RecordingTasks tasks;
  FakeClipboard clipboard;
  FakeFileChooser files;
  CDunmor_PavrelDlg dlg{services()};
  ui::QtDialog window{dlg.dialog()};
  OperatorValues values{dlg};

  Window() {
    window.show();
    QApplication::processEvents();
  }
  // Runs while dlg is being constructed, so it may touch only members declared before dlg. It
  // hands out pointers, and the Window keeps owning what they point to.
  ui::Services services() {
    ui::Services s{&sink, &modal, &tasks};
    s.clipboard = &clipboard.clipboard;
    s.files = &files;
    return s;
  }
  ui::DialogWidget* page(int index) {
    return window.body()
        ->pageWidgets(CDunmor_PavrelDlg::kTabControl)
        .at(static_cast<std::size_t>(index));
  }
  ui::DialogModel& model(int index) { return dlg.page(index).dialog(); }
  void show(int index) {
    values.show(index);
    QApplication::processEvents();
  }
};

// Generates a key pair, copies one box and then walks the fake clock through 10 s, 29 s and 30 s.
// The plain row must survive the whole time, the secret one must go at 30 s and not before, and a
// copy the operator made in between must stay.
TEST(SideButtons, CopyPutsTheBoxOnTheClipboardAndASecretLeavesAfter30Seconds) {
  const struct {
    const char* name;
    int box;
    bool secret;
    bool operatorCopiesMeanwhile;
  } cases[] = {
      {"public key: plain", 1010, false, false},
      {"private key: secret", 1007, true, false},
      {"private key, operator copied something else at 10 s", 1007, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Window w;
    const OperatorKeyPair pair = w.values.generate();
    const QString copied = c.box == 1007 ? pair.d : pair.xy;
    ASSERT_FALSE(copied.isEmpty());
    QToolButton* copy = w.page(kKeyPage)->copyButton(c.box);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->text(), QStringLiteral("复制"));
    EXPECT_EQ(copy->toolTip(), QStringLiteral("复制"));
    // QAbstractButton::click() does nothing on a disabled button, so this ends the test here
    // instead of letting it fail later on an empty clipboard.
    ASSERT_TRUE(copy->isEnabled());
    copy->click();
    EXPECT_EQ(w.clipboard.store.held, copied);
    EXPECT_EQ(w.clipboard.store.heldAsSecret, c.secret);

    w.clipboard.clock.advance(10s);
    // Writes to the store directly, past the clipboard service, the way a copy made in another
    // program would arrive. The service must leave this text alone when the 30 s have passed.
    if (c.operatorCopiesMeanwhile) w.clipboard.store.setText(QStringLiteral("notes"), false);
    const QString held = c.operatorCopiesMeanwhile ? QStringLiteral("notes") : copied;
    // 10 s + 19 s = 29 s, the last second at which the secret must still be there; one more second
    // reaches the limit.
    w.clipboard.clock.advance(19s);
    EXPECT_EQ(w.clipboard.store.held, held) << "at 29 s";
    w.clipboard.clock.advance(1s);
    // Only the secret row without an operator copy expects the clipboard emptied. QString()
    // compares equal to any empty string, so the store may hold a null or an empty one.
    EXPECT_EQ(w.clipboard.store.held, c.secret && !c.operatorCopiesMeanwhile ? QString() : held)
        << "at 30 s";
  }
}

TEST(SideButtons, ACopyButtonWaitsForText) {
  Window w;
  QToolButton* copy = w.page(kKeyPage)->copyButton(1010);
  ASSERT_NE(copy, nullptr);
  EXPECT_FALSE(copy->isEnabled()) << "an empty box has nothing to copy";
  w.values.generate();
  EXPECT_TRUE(copy->isEnabled());
  w.model(kKeyPage).setText(1010, QString());
  EXPECT_FALSE(copy->isEnabled());
}

TEST(SideButtons, EveryOutputAndKeyBoxHasACopyButton) {
  Window w;
  const struct {
    int page;
    int box;
    // Whether the copy must be marked as secret. Boxes with the same number differ by page: 1008
    // is secret on the encryption page but not on the hash page, and 1007 is secret on the key
    // page but not on the point page.
    bool secret;
  } boxes[] = {
      {kCharPage, 1010, false},
      {kBase64Page, 1010, false},
      {kHashPage, 1008, false},
      {kHashPage, 1010, false},
      {kEncryptPage, 1008, true},
      {kEncryptPage, 1010, false},
      {kSignPage, 1008, true},
      {kSignPage, 1010, false},
      {kKeyPage, 1007, true},
      {kKeyPage, 1010, false},
      {kRequestPage, 1007, true},
      {kRequestPage, 1010, false},
      {kRequestPage, PavrelDlgSM2REQ::kRequest, false},
      {kCertificatePage, 1007, true},
      {kCertificatePage, 1010, false},
      {kCertificatePage, PavrelDlgSM2CERT::kCertificate, false},
      {kPointPage, 1007, false},
      {kKeyExchangePage, 1007, true},
      {kKeyExchangePage, 1010, false},
      {kKeyExchangePage, PavrelDlgKeyEx::kTempPrivate, true},
      {kKeyExchangePage, PavrelDlgKeyEx::kSharedKey, true},
      {kSm4Page, 1008, true},
      {kSm4Page, 1010, false},
  };
  for (const auto& b : boxes) {
    SCOPED_TRACE(testing::Message() << "page " << b.page << " box " << b.box);
    w.show(b.page);
    QToolButton* copy = w.page(b.page)->copyButton(b.box);
    ASSERT_NE(copy, nullptr);
    w.model(b.page).setText(b.box, QStringLiteral("ABCD"));
    copy->click();
    EXPECT_EQ(w.clipboard.store.held, QStringLiteral("ABCD"));
    EXPECT_EQ(w.clipboard.store.heldAsSecret, b.secret);
    // The button stands beside its box, not on it.
    const QRect box = w.page(b.page)->controlWidget(b.box)->geometry();
    // Both rectangles are relative to the parent widget. QRect::right() is left + width - 1, so a
    // box at x = 10 that is 100 wide ends at 109 and a button at 110 passes.
    EXPECT_FALSE(copy->geometry().intersects(box));
    EXPECT_LE(box.right(), copy->geometry().left());
  }
}

// The text a box's widget shows.
QString shownText(QWidget* box) {
  // qobject_cast gives null for another widget type, so the two kinds of edit box are tried in
  // turn. ADD_FAILURE records a failure without returning, which lets this function still give
  // back an empty string.
  if (auto* text = qobject_cast<QPlainTextEdit*>(box)) return text->toPlainText();
  if (auto* line = qobject_cast<QLineEdit*>(box)) return line->text();
  ADD_FAILURE() << "not an edit box";
  return {};
}

// Each row clicks browse twice on a new Window: the first time the chooser cancels and the box
// must keep its name, the second time it answers and the name must reach both the model and the
// widget.
TEST(SideButtons, BrowseFillsABoxThatNamesAFile) {
  const struct {
    const char* name;
    int page;
    int box;
    int fileRadio;  // 0: the box always names a file
    ui::FileRole role;
  } cases[] = {
      {"character page input", kCharPage, 1007, 1001, ui::FileRole::Read},
      {"character page output", kCharPage, 1010, 1004, ui::FileRole::Write},
      {"hash page input", kHashPage, 1007, 1001, ui::FileRole::Read},
      {"signature page output: a signature read or written", kSignPage, 1010, 1004,
       ui::FileRole::ReadWrite},
      {"SM4 page output", kSm4Page, 1010, 1004, ui::FileRole::Write},
      {"point page input", kPointPage, 1007, 1001, ui::FileRole::Read},
      {"export page file name", kExportPage, PavrelDlgSM2Write::kFileName, 0, ui::FileRole::Write},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Window w;
    w.show(c.page);
    QToolButton* browse = w.page(c.page)->browseButton(c.box);
    ASSERT_NE(browse, nullptr);
    EXPECT_EQ(browse->text(), QStringLiteral("浏览…"));
    w.model(c.page).setText(c.box, QStringLiteral("/tmp/old.bin"));
    if (c.fileRadio != 0) {
      EXPECT_FALSE(browse->isEnabled()) << "only in file mode";
      // The host's radio buttons are found by object name, which is the control number in decimal,
      // such as 1001. Clicking the widget switches the mode the way an operator would.
      w.page(c.page)->findChild<QRadioButton*>(QString::number(c.fileRadio))->click();
    }
    ASSERT_TRUE(browse->isEnabled());

    // Cancelled: the box keeps its name.
    browse->click();
    ASSERT_EQ(w.files.asked.size(), 1u);
    EXPECT_EQ(w.files.asked[0].role, c.role);
    EXPECT_EQ(w.files.asked[0].current, QStringLiteral("/tmp/old.bin"));
    EXPECT_EQ(w.model(c.page).text(c.box), QStringLiteral("/tmp/old.bin"));

    w.files.answer = QStringLiteral("/home/op/chosen name.bin");
    browse->click();
    EXPECT_EQ(w.model(c.page).text(c.box), w.files.answer);
    EXPECT_EQ(shownText(w.page(c.page)->controlWidget(c.box)), w.files.answer);
  }
}

// Drags |file| onto box |id| of |page| and drops it there, as a file manager
// would; true when the box accepted the drop.
bool dropFile(ui::DialogWidget* page, int id, const QString& file) {
  QWidget* box = page->controlWidget(id);
  // A QPlainTextEdit receives its drag and drop events on its viewport, so they are sent there; a
  // QLineEdit takes them itself.
  if (auto* text = qobject_cast<QPlainTextEdit*>(box)) box = text->viewport();
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(file)});
  const QPoint at = box->rect().center();
  QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(box, &enter);
  // Qt sends no drop to a widget that refused the drag on entering, so the drop is left out here
  // too.
  if (!enter.isAccepted()) return false;
  QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(box, &drop);
  return drop.isAccepted();
}

// Encodes a hex value as a key file and returns its bytes. The callers pass type 0 with the
// private value and 1 with the public one, and encoding 0 for DER and 1 for PEM.
std::vector<std::uint8_t> keyFile(const lumetra::Curve& curve, const QString& hex, int type,
                                  int encoding) {
  const std::vector<std::uint8_t> value = fromHex(hex.toLatin1().constData());
  ActionScope scope;
  std::size_t length = 0;
  // The first call has a null buffer and only reports the length; the second fills a buffer of
  // that length. The final resize cuts the buffer to the length the second call reported.
  EXPECT_EQ(curve.encode_key_file(value.data(), static_cast<int>(value.size()), type, encoding, "",
                                  nullptr, &length),
            RC_OK);
  std::vector<std::uint8_t> out(length);
  EXPECT_EQ(curve.encode_key_file(value.data(), static_cast<int>(value.size()), type, encoding, "",
                                  out.data(), &length),
            RC_OK);
  out.resize(length);
  return out;
}

TEST(FileDrops, ADroppedFileNamesItselfInFileMode) {
  QTemporaryDir dir;
  // The space in the name checks the way through the URL: QUrl writes it as %20 in encoded form,
  // and the box must show the plain path again.
  const QString file = dir.filePath(QStringLiteral("data file.bin"));
  writeAll(file, {1, 2, 3});
  const struct {
    const char* name;
    int page;
    int box;
    int fileRadio;
  } cases[] = {
      {"character page input", kCharPage, 1007, 1001},
      {"encryption page output", kEncryptPage, 1010, 1004},
      {"SM4 page input", kSm4Page, 1007, 1001},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Window w;
    w.show(c.page);
    w.model(c.page).setText(c.box, QStringLiteral("kept"));
    // Before the file radio is clicked these boxes hold data, so the drop is refused and the text
    // kept. The same drop is accepted after the click and replaces the text with the path.
    EXPECT_FALSE(dropFile(w.page(c.page), c.box, file)) << "not in file mode";
    EXPECT_EQ(w.model(c.page).text(c.box), QStringLiteral("kept"));
    w.page(c.page)->findChild<QRadioButton*>(QString::number(c.fileRadio))->click();
    EXPECT_TRUE(dropFile(w.page(c.page), c.box, file));
    EXPECT_EQ(w.model(c.page).text(c.box), file);
    EXPECT_EQ(shownText(w.page(c.page)->controlWidget(c.box)), file);
  }
}

TEST(FileDrops, AKeyFileDroppedOnAKeyBoxPutsItsText) {
  QTemporaryDir dir;
  Window w;
  const OperatorKeyPair pair = w.values.generate();
  const lumetra::Curve& sm2 = lumetra::Curve::sm2();
  const std::vector<std::uint8_t> privateDer = keyFile(sm2, pair.d, 0, 0);
  const std::vector<std::uint8_t> privatePem = keyFile(sm2, pair.d, 0, 1);
  const std::vector<std::uint8_t> publicDer = keyFile(sm2, pair.xy, 1, 0);
  const auto text = [](const std::vector<std::uint8_t>& bytes) {
    return QString::fromLatin1(reinterpret_cast<const char*>(bytes.data()),
                               static_cast<qsizetype>(bytes.size()));
  };
  const struct {
    const char* name;
    int page;
    int box;
    std::vector<std::uint8_t> file;
    const char* pemLabel;  // null: the file's text as it is; "": refused
  } cases[] = {
      {"PEM private key on the signature page", kSignPage, 1008, privatePem, nullptr},
      {"DER private key on the signature page", kSignPage, 1008, privateDer, "EC PRIVATE KEY"},
      {"DER public key on the encryption page", kEncryptPage, 1008, publicDer, "PUBLIC KEY"},
      {"DER private key on the key exchange page", kKeyExchangePage, 1007, privateDer,
       "EC PRIVATE KEY"},
      {"DER public key on the hash page", kHashPage, 1008, publicDer, "PUBLIC KEY"},
      {"DER public key on the point page outside file mode", kPointPage, 1007, publicDer,
       "PUBLIC KEY"},
      {"binary that is no key file", kSignPage, 1008, {0x00, 0xFF, 0x10, 0x80}, ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = dir.filePath(QStringLiteral("key%1").arg(n++));
    writeAll(path, c.file);
    w.show(c.page);
    w.model(c.page).setText(c.box, QStringLiteral("kept"));
    // pemLabel has three states: null means the PEM text goes in unchanged, an empty label means
    // the drop is refused, and a name means DER is armoured under it. Null must be tested before
    // the label is dereferenced.
    const bool refused = c.pemLabel != nullptr && *c.pemLabel == '\0';
    EXPECT_EQ(dropFile(w.page(c.page), c.box, path), !refused);
    const QString got = w.model(c.page).text(c.box);
    if (refused) {
      EXPECT_EQ(got, QStringLiteral("kept"));
    } else if (c.pemLabel == nullptr) {
      EXPECT_EQ(got, text(c.file));
    } else {
      // Armoured: the PEM block of the same DER bytes.
      const QString begin = QStringLiteral("-----BEGIN %1-----\n").arg(QLatin1String(c.pemLabel));
      const QString end = QStringLiteral("-----END %1-----\n").arg(QLatin1String(c.pemLabel));
      ASSERT_TRUE(got.startsWith(begin)) << got.toStdString();
      ASSERT_TRUE(got.endsWith(end)) << got.toStdString();
      // Cuts out the text between the two marker lines. For EC PRIVATE KEY they take 31 and 29
      // characters with their line breaks, so the body is 60 shorter than the box's text; the
      // ASSERTs above make sure both are there.
      QString body = got.mid(begin.size(), got.size() - begin.size() - end.size());
      body.remove(QLatin1Char('\n'));
      // Comparing decoded bytes leaves the line width of the PEM text open.
      EXPECT_EQ(QByteArray::fromBase64(body.toLatin1()),
                QByteArray(reinterpret_cast<const char*>(c.file.data()),
                           static_cast<qsizetype>(c.file.size())));
    }
  }
  EXPECT_TRUE(w.sink.messages.empty());
}

TEST(FileDrops, ABoxThatTakesNoFileRefusesTheDrag) {
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("data.bin"));
  writeAll(file, {1, 2, 3});
  Window w;
  // The identity boxes take neither a file name nor a key file.
  w.show(kKeyExchangePage);
  w.model(kKeyExchangePage).setText(PavrelDlgKeyEx::kOwnId, QStringLiteral("kept"));
  EXPECT_FALSE(dropFile(w.page(kKeyExchangePage), PavrelDlgKeyEx::kOwnId, file));
  EXPECT_EQ(w.model(kKeyExchangePage).text(PavrelDlgKeyEx::kOwnId), QStringLiteral("kept"));
}

// The system clipboard service: the secret hint for clipboard managers, and a
// secret still there cleared when the window closes.
TEST(QtClipboardService, MarksSecretsAndClearsThemOnClosing) {
  // The real application clipboard, so this test checks the service from outside instead of
  // through a fake.
  QClipboard* system = QGuiApplication::clipboard();
  {
    ui::QtClipboard clipboard;
    clipboard.setText(QStringLiteral("XY"), false);
    EXPECT_EQ(system->text(), QStringLiteral("XY"));
    EXPECT_FALSE(system->mimeData()->hasFormat(QStringLiteral("x-kde-passwordManagerHint")));
    clipboard.setText(QStringLiteral("D1"), true);
    EXPECT_EQ(clipboard.text(), QStringLiteral("D1"));
    EXPECT_EQ(system->mimeData()->data(QStringLiteral("x-kde-passwordManagerHint")),
              QByteArray("secret"));
  }
  // The service was destroyed at the end of the block while its secret D1 was still on the
  // clipboard, so the destructor must have cleared it.
  EXPECT_EQ(system->text(), QString());
  {
    ui::QtClipboard clipboard;
    clipboard.setText(QStringLiteral("D1"), true);
    // Set past the service, as another program would. The clipboard then no longer holds what the
    // service put there, and closing must not clear it.
    system->setText(QStringLiteral("notes"));
  }
  EXPECT_EQ(system->text(), QStringLiteral("notes")) << "the operator's own copy is kept";
}

}  // namespace
