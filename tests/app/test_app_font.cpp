// The dialogs' font as the font database resolves it: the preferred CJK
// family that this machine has installed. Skipped where it has none.
#include <gtest/gtest.h>

#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>

#include "ui/FontChoice.h"
#include "ui/QtHost.h"

namespace {

TEST(DialogFont, ResolvesToThePreferredInstalledCjkFamily) {
  const QString chosen = ui::chooseCjkFamily(QFontDatabase::families());
  if (chosen.isEmpty()) GTEST_SKIP() << "no preferred CJK font is installed here";
  const QFont font = ui::dialogFont(9);
  EXPECT_EQ(font.families().value(0), chosen);
  EXPECT_EQ(QFontInfo(font).family(), chosen);
  EXPECT_EQ(font.pointSize(), 9);
}

}  // namespace
