#include "PavrelDlgSM2SignVerify.h"

namespace {

// Controls are added here, in dialog units of the page's 8-point font.
const ui::DialogTemplate kTemplate{133, "", 453, 183, 8, {}};

}  // namespace

PavrelDlgSM2SignVerify::PavrelDlgSM2SignVerify(PageContext& context) : PavrelPage(kTemplate, context) {}
