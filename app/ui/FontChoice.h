// Which font the window's dialogs ask for (dialogFont). Their labels are
// Chinese; the package depends on one of three CJK fonts, and when one or
// more are installed the dialogs use the first preferred one rather than
// whatever the desktop's default font falls back to for Chinese text.
#pragma once

#include <QString>
#include <QStringList>

namespace ui {

// The CJK families the window prefers, best first: WenQuanYi Micro Hei, the
// face the dialogs' layout has been drawn with, then Noto Sans CJK SC and
// WenQuanYi Zen Hei (the fonts the package may bring instead).
const QStringList& preferredCjkFamilies();

// The first preferred family that |installed| holds, spelt as |installed|
// spells it (family names compare without case); empty when none is
// installed, and the window keeps the default font.
QString chooseCjkFamily(const QStringList& installed);

}  // namespace ui
