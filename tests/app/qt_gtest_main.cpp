// GoogleTest entry point for the window tests: one application object for the
// whole run. Page and shell tests need only QtCore; the widget tests
// (PAVREL_TEST_WIDGETS) get a QApplication on the offscreen platform unless
// the caller chose another.
#ifdef PAVREL_TEST_WIDGETS
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  TestApplication application(argc, argv);
  TestApplication::setApplicationName(QStringLiteral("Pavrel"));
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
