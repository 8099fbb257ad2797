#include "PavrelDlgSM2CERT.h"

namespace {

// Controls are added here, in dialog units of the page's 8-point font.
const ui::DialogTemplate kTemplate{135, "", 453, 183, 8, {}};

}  // namespace

PavrelDlgSM2CERT::PavrelDlgSM2CERT(PageContext& context) : PavrelPage(kTemplate, context) {}
