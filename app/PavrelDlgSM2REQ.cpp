#include "PavrelDlgSM2REQ.h"

namespace {

// Controls are added here, in dialog units of the page's 8-point font.
const ui::DialogTemplate kTemplate{137, "", 453, 183, 8, {}};

}  // namespace

PavrelDlgSM2REQ::PavrelDlgSM2REQ(PageContext& context) : PavrelPage(kTemplate, context) {}
