// GoogleTest entry point for the window tests: one QApplication for the whole
// run, on the offscreen platform unless the caller chose another.
#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Pavrel"));
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
