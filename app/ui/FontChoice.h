// Which font the window asks for. Its labels are Chinese; the package
// depends on one of three CJK fonts, and when one of them is installed the
// window uses it rather than whatever the desktop's default font falls back
// to for Chinese text.
#pragma once

#include <QString>
#include <QStringList>

namespace ui {

// The CJK families the window prefers, best first (the order of the
// package's font dependency).
const QStringList& preferredCjkFamilies();

// The first preferred family that |installed| holds, spelt as |installed|
// spells it (family names compare without case); empty when none is
// installed, and the window keeps the default font.
QString chooseCjkFamily(const QStringList& installed);

}  // namespace ui
