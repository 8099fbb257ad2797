// Developer tool: opens the workbench window on the current display (Xvfb in
// practice), fills every page as an operator would, on the SM2 curve and
// again on ECC512 (chosen with the key selector), and saves a picture of the
// window for each page, the window made 1024 x 600, plus the message box, the
// about box and the progress dialogs of a long digest and a long SM4
// encryption.
//
// Usage: pavrel_screenshots OUTPUT_DIR
//   OUTPUT_DIR/sm2/NN-name.png, OUTPUT_DIR/ecc512/NN-name.png  every page
//   OUTPUT_DIR/dialogs/*.png                                   the dialogs
//   OUTPUT_DIR/gallery/NN-name-sm2.png, NN-name-ecc512.png,    the set of
//     window-1024x600.png                                      docs/gallery/
// The 1024 x 600 shot shows the key exchange page on ECC512, the tallest; the
// size the window took is printed (a window that cannot be made that small
// shows its smallest).
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QScreen>
#include <QTimer>
#include <cstdio>
#include <functional>

#include "CDunmor_PavrelDlg.h"
#include "operator_values.h"
#include "ui/QtHost.h"

namespace {

QString gDir;

void settle(int ms = 300) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// Saves the part of the screen that |widgets| cover (window frames included).
void shoot(const QString& name, const std::vector<const QWidget*>& widgets) {
  QRect area;
  for (const QWidget* w : widgets) area |= w->frameGeometry();
  const QString path = gDir + QLatin1Char('/') + name + QStringLiteral(".png");
  QDir().mkpath(QFileInfo(path).path());
  QGuiApplication::primaryScreen()
      ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
      .save(path);
  std::printf("%s\n", qPrintable(path));
}

// Runs |trigger|, which opens a modal window; shoots it over |window| and
// closes it.
void shootModal(const QString& name, const QWidget& window, const std::function<void()>& trigger,
                int delay = 500) {
  QTimer::singleShot(delay, [name, &window] {
    QWidget* modal = QApplication::activeModalWidget();
    shoot(name, {&window, modal != nullptr ? modal : &window});
    if (modal != nullptr) modal->close();
  });
  trigger();
}

const char* const kPageNames[CDunmor_PavrelDlg::kPageCount] = {
    "01-char",        "02-base64",  "03-hash",        "04-encrypt", "05-sign",
    "06-keygen",      "07-request", "08-certificate", "09-export",  "10-point",
    "11-keyexchange", "12-sm4",     "13-examine",
};

// Saves |name| (a shot's path below the output folder, without ".png") again
// as |copy|.
void copyShot(const QString& name, const QString& copy) {
  const QString from = gDir + QLatin1Char('/') + name + QStringLiteral(".png");
  const QString to = gDir + QLatin1Char('/') + copy + QStringLiteral(".png");
  QDir().mkpath(QFileInfo(to).path());
  QFile::remove(to);
  if (QFile::copy(from, to)) std::printf("%s\n", qPrintable(to));
}

// Fills every page on one curve and shoots each.
void shootPages(CDunmor_PavrelDlg& dlg, const QWidget& window, const QString& folder, bool ecc512) {
  pavrel_test::OperatorValues values(dlg);
  values.fillEveryPage(ecc512);
  for (int i = 0; i < CDunmor_PavrelDlg::kPageCount; ++i) {
    values.show(i);
    settle();
    const QString name = QLatin1String(kPageNames[i]);
    shoot(folder + QLatin1Char('/') + name, {&window});
    copyShot(folder + QLatin1Char('/') + name,
             QStringLiteral("gallery/") + name + QLatin1Char('-') + folder);
  }
}

// The window made 1024 x 600 (a small laptop's screen) on the tallest page.
void shootSmallWindow(CDunmor_PavrelDlg& dlg, QWidget& window) {
  pavrel_test::OperatorValues values(dlg);
  values.show(pavrel_test::kKeyExchangePage);
  window.resize(1024, 600);
  settle(500);
  std::printf("window asked 1024x600, got %dx%d (frame %dx%d)\n", window.width(), window.height(),
              window.frameGeometry().width(), window.frameGeometry().height());
  shoot(QStringLiteral("gallery/window-1024x600"), {&window});
}

void shootDialogs(CDunmor_PavrelDlg& dlg, const QWidget& window) {
  pavrel_test::OperatorValues values(dlg);
  ui::DialogModel& point = values.show(pavrel_test::kPointPage);
  shootModal(QStringLiteral("dialogs/message"), window, [&] { point.click(1); });

  // A long file digest: the progress dialog.
  ui::DialogModel& hash = values.show(pavrel_test::kHashPage);
  const QString big = gDir + QStringLiteral("/big.bin");
  {
    QFile f(big);
    if (f.open(QIODevice::WriteOnly)) f.resize(qint64(1536) * 1024 * 1024);  // sparse
  }
  hash.click(1001);
  hash.setText(1007, big);
  shootModal(
      QStringLiteral("dialogs/progress"), window, [&] { hash.click(1); }, 1500);
  QFile::remove(big);

  // A large file through the SM4 page: its progress dialog. Closing the
  // dialog cancels the run, which leaves no output file.
  ui::DialogModel& sm4 = values.show(pavrel_test::kSm4Page);
  const QString plain = gDir + QStringLiteral("/plain.bin");
  {
    QFile f(plain);
    if (f.open(QIODevice::WriteOnly)) f.resize(qint64(1024) * 1024 * 1024);  // sparse
  }
  sm4.choose(PavrelDlgSM4::kMode, 4);  // CTR
  sm4.setText(1009, QStringLiteral("000102030405060708090A0B0C0D0E0F"));
  sm4.click(1001);
  sm4.click(1004);
  sm4.setText(1007, plain);
  sm4.setText(1010, gDir + QStringLiteral("/plain.sm4"));
  shootModal(
      QStringLiteral("dialogs/sm4-progress"), window, [&] { sm4.click(1); }, 1500);
  QFile::remove(plain);

  shootModal(QStringLiteral("dialogs/about"), window, [&] { dlg.dialog().sysCommand(16); });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
    return 2;
  }
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Pavrel"));
  QIcon icon;
  for (int size : {16, 32, 48, 64, 128, 256}) {
    icon.addFile(QStringLiteral(":/icons/pavrel-%1.png").arg(size), QSize(size, size));
  }
  QApplication::setWindowIcon(icon);
  ui::installQtTranslations();
  gDir = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(gDir);

  ui::QtMessageSink messages;
  ui::QtModalRunner modal;
  ui::QtTaskRunner tasks;
  CDunmor_PavrelDlg dlg(ui::Services{&messages, &modal, &tasks});
  ui::QtDialog window(dlg.dialog());
  window.move(40, 40);
  window.show();
  settle();

  shootPages(dlg, window, QStringLiteral("sm2"), false);
  shootPages(dlg, window, QStringLiteral("ecc512"), true);
  shootSmallWindow(dlg, window);
  shootDialogs(dlg, window);

  window.close();
  return 0;
}
