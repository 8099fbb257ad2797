// The main window's logic: start state, page table, selectors, tab switching
// and the about box, driven through the dialog models.
#include <gtest/gtest.h>

#include "CAboutDlg.h"
#include "CDunmor_PavrelDlg.h"
#include "operator_values.h"
#include "page_fixture.h"

namespace {

using pavrel_test::RecordingModal;
using pavrel_test::RecordingSink;
using pavrel_test::RecordingTasks;

struct Shell {
  RecordingSink sink;
  RecordingModal modal;
  RecordingTasks tasks;
  CDunmor_PavrelDlg dlg{ui::Services{&sink, &modal, &tasks}};
  ui::DialogModel& main() { return dlg.dialog(); }
  std::vector<bool> visiblePages() {
    std::vector<bool> shown;
    for (int i = 0; i < CDunmor_PavrelDlg::kPageCount; ++i)
      shown.push_back(dlg.page(i).dialog().isVisible());
    return shown;
  }
};

TEST(Shell, StartsOnTheFirstPageWithSm3AndSm2) {
  Shell s;
  EXPECT_EQ(s.main().caption(), QStringLiteral("Pavrel — SM2 · SM3"));
  EXPECT_EQ(s.dlg.currentPage(), 0);
  EXPECT_EQ(s.main().curSel(CDunmor_PavrelDlg::kTabControl), 0);
  std::vector<bool> expected(CDunmor_PavrelDlg::kPageCount, false);
  expected[0] = true;
  EXPECT_EQ(s.visiblePages(), expected);
  EXPECT_EQ(s.main().itemText(1015, s.main().curSel(1015)), QStringLiteral("SM3"));
  EXPECT_EQ(s.main().itemText(1016, s.main().curSel(1016)), QStringLiteral("SM2"));
  EXPECT_EQ(s.dlg.selections().hashAlgId, 1);
  EXPECT_EQ(s.dlg.selections().keyAlgId, 1);
  EXPECT_TRUE(s.sink.messages.empty());
}

TEST(Shell, ThirteenTabsInPageTableOrderEachShowingItsPage) {
  Shell s;
  // Label and dialog template of each tab position.
  const struct {
    const char* label;
    int templateId;
  } table[] = {
      {"字符转换", 129}, {"Base64编码", 130}, {"HASH OR ZM", 139}, {"加密解密", 132},
      {"签名验证", 133}, {"密钥生成", 136},   {"证书请求", 137},   {"证书", 135},
      {"写文件", 138},   {"点验证", 131},     {"密钥交换", 140},   {"SM4", 141},
      {"查看", 142},
  };
  ASSERT_EQ(s.main().itemCount(1000), 13);
  for (int i = 0; i < 13; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(s.main().itemText(1000, i), QString::fromUtf8(table[i].label));
    s.main().choose(1000, i);
    EXPECT_EQ(s.dlg.currentPage(), i);
    std::vector<bool> expected(13, false);
    expected[static_cast<std::size_t>(i)] = true;
    EXPECT_EQ(s.visiblePages(), expected);
    EXPECT_EQ(s.dlg.page(i).dialog().dialogTemplate().resourceId, table[i].templateId);
  }
}

TEST(Shell, SelectorPositionsSetTheSelections) {
  const struct {
    int control;
    int position;  // -1: no selection
    int hash;
    int key;
  } cases[] = {
      {1015, 2, 3, 1},   // ZY256
      {1015, 1, 2, 1},   // ZY512
      {1015, 0, 1, 1},   // SM3
      {1015, -1, 3, 1},  // nothing selected counts as ZY256
      {1016, 1, 1, 2},   // ECC512
      {1016, 0, 1, 1},   // SM2 again
      {1016, -1, 1, 1},  // nothing selected counts as SM2
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.control << " @" << c.position);
    Shell s;
    // Start from the other value so that a handler that did nothing fails.
    if (c.control == 1015) s.main().choose(1015, c.hash == 2 ? 2 : 1);
    if (c.control == 1016) s.main().choose(1016, c.key == 2 ? 0 : 1);
    s.main().choose(c.control, c.position);
    EXPECT_EQ(s.dlg.selections().hashAlgId, c.hash);
    EXPECT_EQ(s.dlg.selections().keyAlgId, c.key);
  }
}

TEST(Shell, ThePublicKeyPagesShowWhatTheyUseUnderTheSelections) {
  using namespace pavrel_test;
  // Key selector position, hash selector position, page, its line. The
  // pages that digest show the digest they use on that curve; the hash page
  // follows the hash selector alone; the export page writes SM2 files only.
  const struct {
    int key;
    int hash;
    int page;
    const char* line;
  } cases[] = {
      {0, 0, kEncryptPage, "当前：SM2 / SM3"},
      {1, 0, kEncryptPage, "当前：ECC512 / ZY256"},
      {1, 0, kSignPage, "当前：ECC512 / ZY512"},
      {0, 2, kSignPage, "当前：SM2 / SM3"},
      {1, 1, kKeyPage, "当前：ECC512"},
      {1, 0, kRequestPage, "当前：ECC512 / ZY512"},
      {0, 1, kCertificatePage, "当前：SM2 / SM3"},
      {1, 0, kCertificatePage, "当前：ECC512 / ZY512"},
      {1, 0, kExportPage, "当前：SM2（不随密钥算法）"},
      {1, 0, kPointPage, "当前：ECC512"},
      {0, 0, kKeyExchangePage, "当前：SM2 / SM3"},
      {1, 1, kKeyExchangePage, "当前：ECC512 / ZY256"},
      {1, 0, kHashPage, "当前：SM3，Z / ZM：SM2"},
      {0, 1, kHashPage, "当前：ZY512，Z / ZM：ECC512"},
      {0, 2, kHashPage, "当前：ZY256，Z / ZM 不可用"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << CDunmor_PavrelDlg::pageLabel(c.page) << " key " << c.key << " hash " << c.hash);
    Shell s;
    // From the other positions, so that a line left as it was fails.
    s.main().choose(1016, 1 - c.key);
    s.main().choose(1015, (c.hash + 1) % 3);
    s.main().choose(1016, c.key);
    s.main().choose(1015, c.hash);
    EXPECT_EQ(s.dlg.page(c.page).dialog().text(ctl::kCurrent), QString::fromUtf8(c.line));
  }
  // Pages that use neither selector have no such line.
  Shell s;
  for (int page : {kCharPage, kBase64Page, kSm4Page}) {
    EXPECT_FALSE(s.dlg.page(page).dialog().hasControl(ctl::kCurrent)) << page;
  }
}

TEST(Shell, SwitchingTabsKeepsTextsAndModes) {
  Shell s;
  ui::DialogModel& first = s.dlg.page(0).dialog();
  first.setText(1007, QStringLiteral("kept input"));
  first.setText(1010, QStringLiteral("kept output"));
  first.click(1003);
  first.click(1004);
  for (int i : {2, 5, 10, 0}) s.main().choose(1000, i);
  EXPECT_EQ(first.text(1007), QStringLiteral("kept input"));
  EXPECT_EQ(first.text(1010), QStringLiteral("kept output"));
  EXPECT_TRUE(first.isChecked(1003));
  EXPECT_TRUE(first.isChecked(1004));
  EXPECT_EQ(s.dlg.page(0).inputMode(), DATA_MODE_HEX);
  EXPECT_EQ(s.dlg.page(0).outputMode(), DATA_MODE_FILE);
  EXPECT_EQ(s.dlg.currentPage(), 0);
}

TEST(Shell, TheWindowMenuOpensTheAboutBox) {
  const struct {
    int command;
    bool opensAbout;
  } cases[] = {
      {16, true},        // the about item
      {16 | 0x3, true},  // the low four bits belong to the system
      {0xF060, false},   // close: not ours
      {32, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    Shell s;
    s.main().sysCommand(c.command);
    EXPECT_EQ(s.modal.ran, c.opensAbout ? std::vector<int>{100} : std::vector<int>{});
  }
  Shell s;
  const auto& menu = s.main().systemMenu();
  ASSERT_FALSE(menu.empty());
  EXPECT_EQ(menu.back().command, 16);
  EXPECT_EQ(menu.back().text, QStringLiteral("关于 Dunmor_Pavrel(&A)..."));
}

TEST(Shell, AboutBoxTextsAndItsButtonEndsIt) {
  CAboutDlg about;
  ui::DialogModel& m = about.dialog();
  EXPECT_EQ(m.caption(), QStringLiteral("关于 Dunmor_Pavrel"));
  QStringList texts;
  for (const auto& c : m.controls()) texts << c.text;
  EXPECT_TRUE(texts.contains(QStringLiteral("Dunmor_Pavrel，1.0 版")));
  EXPECT_EQ(m.text(1), QStringLiteral("确定"));

  RecordingModal runner;
  int ended = -1;
  runner.onRun = [&](ui::DialogModel& dialog) {
    QObject::connect(&dialog, &ui::DialogModel::endRequested, [&](int r) { ended = r; });
    dialog.click(1);
    return ended;
  };
  EXPECT_EQ(about.DoModal(runner), 1);
}

}  // namespace
