// The dialogs' font: the first installed family of the preferred CJK fonts,
// none when none is there.
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include "ui/FontChoice.h"

namespace {

struct FontCase {
  const char* name;
  QStringList installed;
  QString chosen;
};

TEST(FontChoice, FirstPreferredFamilyThatIsInstalled) {
  const FontCase cases[] = {
      {"no CJK font", {"DejaVu Sans", "DejaVu Serif", "Liberation Sans"}, QString()},
      {"nothing installed", {}, QString()},
      {"one CJK font among others",
       {"DejaVu Sans", "WenQuanYi Zen Hei", "Liberation Sans"},
       "WenQuanYi Zen Hei"},
      {"all three, listed in another order",
       {"WenQuanYi Zen Hei", "DejaVu Sans", "Noto Sans CJK SC", "WenQuanYi Micro Hei"},
       "WenQuanYi Micro Hei"},
      {"Noto before Zen Hei", {"WenQuanYi Zen Hei", "Noto Sans CJK SC"}, "Noto Sans CJK SC"},
      // A family that only begins like a preferred one is another font.
      {"a longer name is not the family", {"WenQuanYi Micro Hei Mono", "DejaVu Sans"}, QString()},
      {"case as the font database spells it",
       {"DejaVu Sans", "wenquanyi micro hei"},
       "wenquanyi micro hei"},
  };
  for (const FontCase& c : cases) {
    EXPECT_EQ(ui::chooseCjkFamily(c.installed), c.chosen) << c.name;
  }
}

}  // namespace
