// Developer tool: opens the workbench window on the current display (Xvfb in
// practice), fills a few pages as an operator would, and saves screenshots of
// the whole screen: the pages, message boxes, the about box and the progress
// dialog of a long digest. Usage: pavrel_screenshots OUTPUT_DIR
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QScreen>
#include <QTimer>

#include <cstdio>
#include <functional>

#include "CDunmor_PavrelDlg.h"
#include "Lumetra/curve/registry.h"
#include "ui/QtHost.h"

namespace {

QString gDir;

void settle(int ms = 300) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

void shoot(const QString& name) {
  const QString path = gDir + QLatin1Char('/') + name + QStringLiteral(".png");
  QGuiApplication::primaryScreen()->grabWindow(0).save(path);
  std::printf("%s\n", qPrintable(path));
}

// Runs |trigger|, which opens a modal window; shoots it and closes it.
void shootModal(const QString& name, const std::function<void()>& trigger, int delay = 500) {
  QTimer::singleShot(delay, [name] {
    shoot(name);
    if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
  });
  trigger();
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
  ui::DialogModel& main = dlg.dialog();

  // Character conversion.
  ui::DialogModel& chr = dlg.page(0).dialog();
  chr.click(1002);
  chr.click(1006);
  chr.setText(1007, QStringLiteral("国密 SM2/SM3 工作台 — abc"));
  chr.click(1);
  settle();
  shoot(QStringLiteral("01-char"));

  // Base64.
  main.choose(1000, 1);
  ui::DialogModel& b64 = dlg.page(1).dialog();
  b64.click(1002);
  b64.click(1005);
  b64.setText(1007, QStringLiteral("Man is distinguished, not only by his reason"));
  b64.click(1);
  settle();
  shoot(QStringLiteral("02-base64"));

  // Hash page: ZM over "abc" with the SM2 base point as the key.
  main.choose(1000, 2);
  ui::DialogModel& hash = dlg.page(2).dialog();
  hash.setText(1008, QString::fromLatin1(SM2_CURVE.gx) + QString::fromLatin1(SM2_CURVE.gy));
  hash.click(1002);
  hash.click(1006);
  hash.setText(1007, QStringLiteral("abc"));
  hash.click(2);
  settle();
  shoot(QStringLiteral("03-hash-zm"));
  // ZY512 selected: 64-byte Z over the ECC512 base point.
  main.choose(1015, 1);
  hash.setText(1008, QString::fromLatin1(GMECC512_CURVE.gx) + QString::fromLatin1(GMECC512_CURVE.gy));
  hash.click(3);
  settle();
  shoot(QStringLiteral("04-hash-z-zy512"));
  // Bad input: ZM with ZY256.
  main.choose(1015, 2);
  shootModal(QStringLiteral("05-hash-zy256-refused"), [&] { hash.click(2); });
  main.choose(1015, 0);

  // A long file digest: the progress dialog.
  const QString big = gDir + QStringLiteral("/big.bin");
  {
    QFile f(big);
    if (f.open(QIODevice::WriteOnly)) f.resize(qint64(1536) * 1024 * 1024);  // sparse
  }
  hash.click(1001);
  hash.setText(1007, big);
  shootModal(QStringLiteral("06-hash-progress"), [&] { hash.click(1); }, 1500);
  QFile::remove(big);

  // Key generation, ECC512.
  main.choose(1016, 1);
  main.choose(1000, 5);
  dlg.page(5).dialog().click(1);
  settle();
  shoot(QStringLiteral("07-keygen-ecc512"));
  main.choose(1016, 0);

  // Point check.
  main.choose(1000, 9);
  ui::DialogModel& point = dlg.page(9).dialog();
  point.click(1003);
  point.setText(1007, QString::fromLatin1(SM2_CURVE.gx) + QString::fromLatin1(SM2_CURVE.gy));
  shootModal(QStringLiteral("08-point-ok"), [&] { point.click(1); });
  point.setText(1007, QStringLiteral("04") + point.text(1007));
  shootModal(QStringLiteral("09-point-refused"), [&] { point.click(1); });

  // A page still to be filled, and the last tab.
  main.choose(1000, 10);
  settle();
  shoot(QStringLiteral("10-keyex-tab"));

  // About box from the window's menu.
  shootModal(QStringLiteral("11-about"), [&] { main.sysCommand(16); });

  window.close();
  return 0;
}
