#include "PavrelDlgSM2ENDE.h"

namespace {

// Controls are added here, in dialog units of the page's 8-point font.
const ui::DialogTemplate kTemplate{132, "", 453, 183, 8, {}};

}  // namespace

PavrelDlgSM2ENDE::PavrelDlgSM2ENDE(PageContext& context) : PavrelPage(kTemplate, context) {}
