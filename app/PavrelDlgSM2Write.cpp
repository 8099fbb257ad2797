#include "PavrelDlgSM2Write.h"

namespace {

// Controls are added here, in dialog units of the page's 8-point font.
const ui::DialogTemplate kTemplate{138, "", 453, 183, 8, {}};

}  // namespace

PavrelDlgSM2Write::PavrelDlgSM2Write(PageContext& context) : PavrelPage(kTemplate, context) {}
