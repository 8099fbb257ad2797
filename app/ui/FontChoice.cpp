/*
 * Picks the dialogs' CJK font by matching installed families against a fixed preference list.
 */
#include "ui/FontChoice.h"

namespace ui {

const QStringList& preferredCjkFamilies() {
  static const QStringList families{QStringLiteral("WenQuanYi Micro Hei"),
                                    QStringLiteral("Noto Sans CJK SC"),
                                    QStringLiteral("WenQuanYi Zen Hei")};
  return families;
}

QString chooseCjkFamily(const QStringList& installed) {
  // Preferences form the outer loop, so their order decides, not that of the installed fonts.
  for (const QString& wanted : preferredCjkFamilies()) {
    for (const QString& family : installed) {
      if (family.compare(wanted, Qt::CaseInsensitive) == 0) return family;
    }
  }
  return QString();
}

}  // namespace ui
