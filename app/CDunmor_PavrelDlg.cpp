#include "CDunmor_PavrelDlg.h"

#include "CAboutDlg.h"
#include "PavrelDlgB64.h"
#include "PavrelDlgChar.h"
#include "PavrelDlgExamine.h"
#include "PavrelDlgHASH.h"
#include "PavrelDlgKeyEx.h"
#include "PavrelDlgSM2CERT.h"
#include "PavrelDlgSM2ENDE.h"
#include "PavrelDlgSM2KEY.h"
#include "PavrelDlgSM2Point.h"
#include "PavrelDlgSM2REQ.h"
#include "PavrelDlgSM2SignVerify.h"
#include "PavrelDlgSM2Write.h"
#include "PavrelDlgSM4.h"

namespace {

using ui::ControlKind;
using ui::kNoId;

const ui::DialogTemplate kTemplate{
    102,
    "Pavrel",
    409,
    338,
    9,
    {
        {ControlKind::TabControl, CDunmor_PavrelDlg::kTabControl, "", {7, 7, 395, 306}},
        {ControlKind::Static, kNoId, "HASH算法：", {58, 317, 42, 10}},
        {ControlKind::DropDownList, CDunmor_PavrelDlg::kHashSelector, "", {101, 315, 77, 60}},
        {ControlKind::Static, kNoId, "密钥算法：", {209, 317, 40, 10}},
        {ControlKind::DropDownList, CDunmor_PavrelDlg::kKeySelector, "", {250, 315, 77, 60}},
    },
    true};

template <typename Page>
std::unique_ptr<PavrelPage> make(PageContext& context) {
  return std::make_unique<Page>(context);
}

// Tab position = index in this table.
struct PageEntry {
  const char* label;
  std::unique_ptr<PavrelPage> (*create)(PageContext&);
};
const PageEntry kPages[CDunmor_PavrelDlg::kPageCount] = {
    {"字符转换", &make<PavrelDlgChar>},          {"Base64编码", &make<PavrelDlgB64>},
    {"HASH OR ZM", &make<PavrelDlgHASH>},        {"加密解密", &make<PavrelDlgSM2ENDE>},
    {"签名验证", &make<PavrelDlgSM2SignVerify>}, {"密钥生成", &make<PavrelDlgSM2KEY>},
    {"证书请求", &make<PavrelDlgSM2REQ>},        {"证书", &make<PavrelDlgSM2CERT>},
    {"写文件", &make<PavrelDlgSM2Write>},        {"点验证", &make<PavrelDlgSM2Point>},
    {"密钥交换", &make<PavrelDlgKeyEx>},         {"SM4", &make<PavrelDlgSM4>},
    {"查看", &make<PavrelDlgExamine>},
};

}  // namespace

const char* CDunmor_PavrelDlg::pageLabel(int index) { return kPages[index].label; }

CDunmor_PavrelDlg::CDunmor_PavrelDlg(const ui::Services& services) : dialog_(kTemplate) {
  context_.services = services;
  context_.selections = &selections_;
  OnInitDialog();
}

CDunmor_PavrelDlg::~CDunmor_PavrelDlg() = default;

void CDunmor_PavrelDlg::OnInitDialog() {
  dialog_.appendSystemMenuItem(0, QString());
  dialog_.appendSystemMenuItem(kAboutCommand, QStringLiteral("关于 Dunmor_Pavrel(&A)..."));

  // Labels first, in table order; the pages follow, each hidden until chosen.
  for (int i = 0; i < kPageCount; ++i) {
    dialog_.insertItem(kTabControl, i, QString::fromUtf8(kPages[i].label));
  }
  for (int i = 0; i < kPageCount; ++i) {
    pages_[static_cast<std::size_t>(i)] = kPages[i].create(context_);
    PavrelPage& p = page(i);
    p.dialog().setVisible(false);
    dialog_.addTabPage(kTabControl, &p.dialog());
  }

  dialog_.insertItem(kHashSelector, 0, QStringLiteral("SM3"));
  dialog_.insertItem(kHashSelector, 1, QStringLiteral("ZY512"));
  dialog_.insertItem(kHashSelector, 2, QStringLiteral("ZY256"));
  dialog_.setCurSel(kHashSelector, 0);
  dialog_.insertItem(kKeySelector, 0, QStringLiteral("SM2"));
  dialog_.insertItem(kKeySelector, 1, QStringLiteral("ECC512"));
  dialog_.setCurSel(kKeySelector, 0);

  selections_.hashAlgId = 1;
  selections_.keyAlgId = 1;
  showSelections();

  dialog_.onSelChange(kTabControl, [this] { OnTabSelChange(); });
  dialog_.onSelChange(kHashSelector, [this] { OnHashSelChange(); });
  dialog_.onSelChange(kKeySelector, [this] { OnKeySelChange(); });
  dialog_.onSysCommand([this](int command) { OnSysCommand(command); });
  dialog_.onCancel([this] { OnCancel(); });

  dialog_.setCurSel(kTabControl, 0);
  page(0).dialog().setVisible(true);
  current_ = 0;
}

void CDunmor_PavrelDlg::OnTabSelChange() {
  page(current_).dialog().setVisible(false);
  const int selected = dialog_.curSel(kTabControl);
  current_ = selected >= 0 && selected < kPageCount ? selected : 0;
  page(current_).dialog().setVisible(true);
}

void CDunmor_PavrelDlg::OnHashSelChange() {
  switch (dialog_.curSel(kHashSelector)) {
    case 0:
      selections_.hashAlgId = 1;
      break;
    case 1:
      selections_.hashAlgId = 2;
      break;
    default:  // ZY256, or no selection
      selections_.hashAlgId = 3;
      break;
  }
  showSelections();
}

void CDunmor_PavrelDlg::OnKeySelChange() {
  selections_.keyAlgId = dialog_.curSel(kKeySelector) == 1 ? 2 : 1;
  showSelections();
}

void CDunmor_PavrelDlg::showSelections() {
  // The selections as the pages take them: no selection counts as ZY256
  // and SM2 (OnHashSelChange, OnKeySelChange).
  const char* const hash[] = {"SM3", "ZY512", "ZY256"};
  const char* const key[] = {"SM2", "ECC512"};
  dialog_.setCaption(QStringLiteral("%1 — %2 · %3")
                         .arg(QString::fromUtf8(kTemplate.caption),
                              QLatin1String(key[selections_.keyAlgId - 1]),
                              QLatin1String(hash[selections_.hashAlgId - 1])));
  for (auto& page : pages_) page->showCurrent();
}

void CDunmor_PavrelDlg::OnCancel() {
  // Escape never closes the window: a stray key must not throw away what was
  // typed on the pages. The window closes from its close button or the
  // window manager.
}

void CDunmor_PavrelDlg::OnSysCommand(int command) {
  if ((command & 0xFFF0) == kAboutCommand && context_.services.modal != nullptr) {
    CAboutDlg about;
    about.DoModal(*context_.services.modal);
  }
}
