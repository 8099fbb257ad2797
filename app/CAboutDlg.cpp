#include "CAboutDlg.h"

namespace {

using ui::ControlKind;
using ui::kNoId;

const ui::DialogTemplate kTemplate{
    100,
    "关于 Dunmor_Pavrel",
    170,
    62,
    9,
    {
        {ControlKind::Icon, kNoId, "", {14, 14, 21, 20}},
        {ControlKind::Static, kNoId, "Dunmor_Pavrel，1.0 版", {42, 12, 114, 10}},
        {ControlKind::Static, kNoId, "SM2/SM3 密码算法工作台", {42, 24, 114, 10}},
        {ControlKind::DefaultPushButton, 1, "确定", {113, 41, 50, 16}},
    }};

}  // namespace

CAboutDlg::CAboutDlg() : dialog_(kTemplate) {
  dialog_.onCommand(1, [this] { dialog_.endDialog(1); });
}
