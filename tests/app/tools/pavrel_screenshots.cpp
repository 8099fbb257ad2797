// Developer tool: opens the workbench window on the current display (Xvfb in
// practice), fills every page as an operator would, on the SM2 curve and
// again on ECC512, and saves a picture of the window for each page, plus the
// message box, the about box and the progress dialog of a long digest.
//
// Usage: pavrel_screenshots OUTPUT_DIR
//   OUTPUT_DIR/sm2/NN-name.png, OUTPUT_DIR/ecc512/NN-name.png  the eleven pages
//   OUTPUT_DIR/dialogs/*.png                                   the dialogs
// docs/gallery/ holds the sm2 set.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QScreen>
#include <QTimer>

#include <cstdio>
#include <functional>

#include "CDunmor_PavrelDlg.h"
#include "PavrelDlgKeyEx.h"
#include "PavrelDlgSM2CERT.h"
#include "PavrelDlgSM2REQ.h"
#include "PavrelDlgSM2Write.h"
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

struct KeyPair {
  QString d;
  QString xy;
};

class Session {
 public:
  Session(CDunmor_PavrelDlg& dlg, const QWidget& window) : dlg_(dlg), window_(window) {}

  void chooseCurve(bool ecc512) {
    main().choose(CDunmor_PavrelDlg::kKeySelector, ecc512 ? 1 : 0);
    main().choose(CDunmor_PavrelDlg::kHashSelector, ecc512 ? 1 : 0);
  }

  ui::DialogModel& show(int index) {
    main().choose(CDunmor_PavrelDlg::kTabControl, index);
    return dlg_.page(index).dialog();
  }

  KeyPair generate() {
    ui::DialogModel& key = show(5);
    key.click(1);
    return KeyPair{key.text(1007), key.text(1010)};
  }

  void shootPage(const QString& name) {
    settle();
    shoot(name, {&window_});
  }

  // Fills every page with values of the selected curve and shoots it.
  void pages(const QString& folder, bool ecc512) {
    chooseCurve(ecc512);
    const KeyPair root = generate();
    const KeyPair user = generate();
    const KeyPair rootTemp = generate();
    const KeyPair userTemp = generate();
    const QString name = folder + QLatin1Char('/');

    ui::DialogModel& chr = show(0);
    chr.click(1002);
    chr.click(1006);
    chr.setText(1007, QStringLiteral("国密 SM2/SM3 工作台 — abc"));
    chr.click(1);
    shootPage(name + QStringLiteral("01-char"));

    ui::DialogModel& b64 = show(1);
    b64.click(1002);
    b64.click(1005);
    b64.setText(1007, QStringLiteral("Man is distinguished, not only by his reason, but by this "
                                     "singular passion from other animals."));
    b64.click(1);
    shootPage(name + QStringLiteral("02-base64"));

    ui::DialogModel& hash = show(2);
    hash.setText(1009, QStringLiteral("414C494345313233405941484F4F2E434F4D"));
    hash.setText(1008, user.xy);
    hash.click(1002);
    hash.click(1006);
    hash.setText(1007, QStringLiteral("message digest"));
    hash.click(2);
    const QString e = hash.text(1010);
    shootPage(name + QStringLiteral("03-hash"));

    ui::DialogModel& ende = show(3);
    ende.setText(1008, user.xy);
    ende.click(1002);
    ende.click(1006);
    ende.setText(1007, QStringLiteral("encryption standard"));
    ende.click(1);
    shootPage(name + QStringLiteral("04-encrypt"));

    ui::DialogModel& sign = show(4);
    sign.setText(1008, user.d);
    sign.click(1003);
    sign.click(1006);
    sign.setText(1007, e);
    sign.click(1);
    shootPage(name + QStringLiteral("05-sign"));

    show(5).setText(1007, user.d);
    show(5).setText(1010, user.xy);
    shootPage(name + QStringLiteral("06-keygen"));

    ui::DialogModel& req = show(6);
    req.setText(1007, user.d);
    req.setText(1010, user.xy);
    req.setText(PavrelDlgSM2REQ::kName, QStringLiteral("Alice"));
    req.setText(PavrelDlgSM2REQ::kEmail, QStringLiteral("alice@example.org"));
    req.click(2);
    const QString request = req.text(PavrelDlgSM2REQ::kRequest);
    shootPage(name + QStringLiteral("07-request"));

    ui::DialogModel& cert = show(7);
    cert.setText(1007, root.d);
    cert.setText(1010, root.xy);
    cert.setText(PavrelDlgSM2CERT::kDays, QStringLiteral("3650"));
    cert.setText(PavrelDlgSM2CERT::kSerial, QStringLiteral("01"));
    cert.setText(PavrelDlgSM2CERT::kRequest, request);
    cert.click(1);  // a root certificate over the request's subject
    cert.setText(PavrelDlgSM2CERT::kRootCertificate, cert.text(PavrelDlgSM2CERT::kCertificate));
    cert.click(2);  // a user certificate under it
    shootPage(name + QStringLiteral("08-certificate"));

    ui::DialogModel& write = show(8);
    write.setText(1007, user.d);
    write.setText(PavrelDlgSM2Write::kFileName, QStringLiteral("/tmp/alice-key.pem"));
    write.setCurSel(PavrelDlgSM2Write::kObjectType, 0);
    write.setCurSel(PavrelDlgSM2Write::kEncoding, 1);
    shootPage(name + QStringLiteral("09-export"));

    ui::DialogModel& point = show(9);
    point.click(1003);
    point.setText(1007, user.xy);
    shootPage(name + QStringLiteral("10-point"));

    ui::DialogModel& keyex = show(10);
    keyex.setText(1007, root.d);
    keyex.setText(1010, root.xy);
    keyex.setText(PavrelDlgKeyEx::kTempPrivate, rootTemp.d);
    keyex.setText(PavrelDlgKeyEx::kTempPublic, rootTemp.xy);
    keyex.setText(PavrelDlgKeyEx::kPeerPublic, user.xy);
    keyex.setText(PavrelDlgKeyEx::kPeerTempPublic, userTemp.xy);
    keyex.setText(PavrelDlgKeyEx::kOwnId, QStringLiteral("414C494345"));
    keyex.setText(PavrelDlgKeyEx::kPeerId, QStringLiteral("424F42"));
    keyex.setText(PavrelDlgKeyEx::kKeyLength, ecc512 ? QStringLiteral("48") : QStringLiteral("16"));
    keyex.click(2);
    shootPage(name + QStringLiteral("11-keyexchange"));
  }

  void dialogs() {
    ui::DialogModel& point = show(9);
    shootModal(QStringLiteral("dialogs/message"), window_, [&] { point.click(1); });

    // A long file digest: the progress dialog.
    ui::DialogModel& hash = show(2);
    const QString big = gDir + QStringLiteral("/big.bin");
    {
      QFile f(big);
      if (f.open(QIODevice::WriteOnly)) f.resize(qint64(1536) * 1024 * 1024);  // sparse
    }
    hash.click(1001);
    hash.setText(1007, big);
    shootModal(QStringLiteral("dialogs/progress"), window_, [&] { hash.click(1); }, 1500);
    QFile::remove(big);

    shootModal(QStringLiteral("dialogs/about"), window_, [&] { main().sysCommand(16); });
  }

 private:
  ui::DialogModel& main() { return dlg_.dialog(); }
  CDunmor_PavrelDlg& dlg_;
  const QWidget& window_;
};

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
  ui::installQtTranslations(QLocale());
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

  Session session(dlg, window);
  session.pages(QStringLiteral("sm2"), false);
  session.pages(QStringLiteral("ecc512"), true);
  session.dialogs();

  window.close();
  return 0;
}
