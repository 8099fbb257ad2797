#include "PavrelDlgKeyEx.h"

namespace {

// Controls are added here, in dialog units of the page's 8-point font.
const ui::DialogTemplate kTemplate{140, "", 457, 293, 8, {}};

}  // namespace

PavrelDlgKeyEx::PavrelDlgKeyEx(PageContext& context) : PavrelPage(kTemplate, context) {}
