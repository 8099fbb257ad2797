#include "CDunmor_PavrelApp.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QIcon>
#include <cstdio>
#include <cstdlib>

#include "CDunmor_PavrelDlg.h"
#include "Lumetra/process_guard.h"
#include "ui/FontChoice.h"
#include "ui/QtHost.h"

namespace {

bool haveDisplay() {
  auto set = [](const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
  };
  return set("DISPLAY") || set("WAYLAND_DISPLAY") || set("QT_QPA_PLATFORM");
}

QIcon applicationIcon() {
  QIcon icon;
  for (int size : {16, 32, 48, 64, 128, 256}) {
    icon.addFile(QStringLiteral(":/icons/pavrel-%1.png").arg(size), QSize(size, size));
  }
  return icon;
}

}  // namespace

int CDunmor_PavrelApp::InitInstance(int argc, char** argv) {
  // The pages hold private scalars (typed, generated, read from key files)
  // for as long as the window is open.
  lumetra::forbid_core_dumps();
  if (!haveDisplay()) {
    std::fputs(
        "pavrel: no display to open a window on (DISPLAY is not set). "
        "Start it from a desktop session, or without one under Xvfb: xvfb-run pavrel\n",
        stderr);
    return 1;
  }
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Pavrel"));
  QApplication::setWindowIcon(applicationIcon());
  ui::installQtTranslations();
  const QString family = ui::chooseCjkFamily(QFontDatabase::families());
  if (!family.isEmpty()) {
    QFont font = QApplication::font();
    font.setFamily(family);
    QApplication::setFont(font);
  }

  ui::QtMessageSink messages;
  ui::QtModalRunner modal;
  ui::QtTaskRunner tasks;
  ui::QtPassPhrasePrompt passPhrases;
  ui::QtClipboard clipboard;
  ui::QtFileChooser files;
  ui::Services services{&messages, &modal, &tasks};
  services.passPhrases = &passPhrases;
  services.clipboard = &clipboard;
  services.files = &files;
  CDunmor_PavrelDlg main(services);
  ui::QtDialog window(main.dialog());
  window.exec();
  return 0;  // the process ends with the window
}
