// Every push button of every page, pressed with an input the page refuses,
// on both curves: the press ends with exactly the page's failure message for
// that action. A button that has no input to refuse (key generation) must
// show its result instead. Each row starts from a window filled as an
// operator fills it (every action valid) and breaks one input; a button of
// the shell's pages without a row here fails the test, so a new button
// cannot be left out.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "CDunmor_PavrelDlg.h"
#include "PavrelDlgKeyEx.h"
#include "PavrelDlgSM2CERT.h"
#include "PavrelDlgSM2REQ.h"
#include "PavrelDlgSM2Write.h"
#include "PavrelDlgSM4.h"
#include "curve_cases.h"
#include "operator_values.h"
#include "page_fixture.h"

namespace {

using namespace pavrel_test;
using page_test::Bytes;
using page_test::hexOf;

struct Window {
  RecordingSink sink;
  RecordingModal modal;
  RecordingTasks tasks;
  CDunmor_PavrelDlg dlg{ui::Services{&sink, &modal, &tasks}};
};

// What a row's setup may use: the curve's widths and a scratch folder.
struct Env {
  const lumetra::Curve& curve;
  QString dir;
  // Hex of |n| bytes 0x11: a key of a chosen length that is no real key, so
  // a decryption that zero-fills it cannot come out right by chance.
  static QString filler(std::size_t n) { return hexOf(Bytes(n, 0x11)); }
  QString privateKeyShort() const { return filler(curve.width() - 1); }
  QString publicKeyShort() const { return filler(2 * curve.width() - 1); }
};

struct Row {
  const char* name;
  int resourceId;  // the page, by its template
  int button;
  std::function<void(ui::DialogModel&, const Env&)> breakInput;
  const char* message;  // nullptr: the button has nothing to refuse
  // With no message: boxes whose text the press must change.
  std::vector<int> results = {};
};

QString tooLongText() { return QString(static_cast<qsizetype>(PAGE_TEXT_MAX), QChar('a')); }

void setText(ui::DialogModel& page, int id, const QString& text) { page.setText(id, text); }

const std::vector<Row>& rows() {
  using K = PavrelDlgKeyEx;
  using C = PavrelDlgSM2CERT;
  using R = PavrelDlgSM2REQ;
  using W = PavrelDlgSM2Write;
  static const std::vector<Row> table = {
      // 字符转换 (129) and Base64编码 (130): text longer than a page buffer.
      {"char encode, text too long", 129, 1,
       [](ui::DialogModel& p, const Env&) { setText(p, ctl::kInput, tooLongText()); },
       "输入错误！"},
      {"char decode, text too long", 129, 2,
       [](ui::DialogModel& p, const Env&) { setText(p, ctl::kInput, tooLongText()); },
       "输入错误！"},
      {"base64 encode, text too long", 130, 1,
       [](ui::DialogModel& p, const Env&) { setText(p, ctl::kInput, tooLongText()); },
       "输入错误！"},
      {"base64 decode, text not Base64", 130, 2,
       [](ui::DialogModel& p, const Env&) { setText(p, ctl::kInput, QStringLiteral("TW=u")); },
       "输入错误！"},
      {"base64 decode into a file, text not Base64", 130, 2,
       [](ui::DialogModel& p, const Env& e) {
         setText(p, ctl::kInput, QStringLiteral("TW=u"));
         p.click(ctl::kOutputFile);
         setText(p, ctl::kOutput, e.dir + QStringLiteral("/decoded.bin"));
       },
       "输入错误！"},

      // HASH OR ZM (139).
      {"hash, text too long", 139, 1,
       [](ui::DialogModel& p, const Env&) {
         p.click(ctl::kInputString);
         setText(p, ctl::kInput, tooLongText());
       },
       "HASH失败！"},
      {"Z, public key one byte short", 139, 3,
       [](ui::DialogModel& p, const Env& e) { setText(p, ctl::kKey, e.publicKeyShort()); },
       "计算ZM失败！"},
      {"ZM, public key one byte short", 139, 2,
       [](ui::DialogModel& p, const Env& e) { setText(p, ctl::kKey, e.publicKeyShort()); },
       "计算ZM失败！"},

      // 加密解密 (132): keys of the wrong length.
      {"encrypt, public key one byte short", 132, 1,
       [](ui::DialogModel& p, const Env& e) { setText(p, ctl::kKey, e.publicKeyShort()); },
       "加密失败！"},
      {"encrypt, public key one byte long", 132, 1,
       [](ui::DialogModel& p, const Env& e) {
         setText(p, ctl::kKey, Env::filler(2 * e.curve.width() + 1));
       },
       "加密失败！"},
      {"decrypt, private key one byte short", 132, 2,
       [](ui::DialogModel& p, const Env& e) {
         p.click(ctl::kInputHex);
         setText(p, ctl::kInput, p.text(ctl::kOutput));  // the page's own ciphertext
         setText(p, ctl::kKey, e.privateKeyShort());
       },
       "解密失败！"},

      // 签名验证 (133).
      {"sign, private key one byte short", 133, 1,
       [](ui::DialogModel& p, const Env& e) { setText(p, ctl::kKey, e.privateKeyShort()); },
       "签名失败！"},
      {"sign, private key one byte long", 133, 1,
       [](ui::DialogModel& p, const Env& e) {
         setText(p, ctl::kKey, Env::filler(e.curve.width() + 1));
       },
       "签名失败！"},
      {"verify, public key one byte short", 133, 2,
       [](ui::DialogModel& p, const Env& e) { setText(p, ctl::kKey, e.publicKeyShort()); },
       "验证不正确！"},

      // 密钥生成 (136) takes no input: its press shows a key pair.
      {"generate",
       136,
       1,
       [](ui::DialogModel& p, const Env&) {
         setText(p, ctl::kInput, QString());
         setText(p, ctl::kOutput, QString());
       },
       nullptr,
       {ctl::kInput, ctl::kOutput}},

      // 证书请求 (137).
      {"unsigned request, name of 65 characters", 137, 1,
       [](ui::DialogModel& p, const Env&) { setText(p, R::kName, QString(65, QChar('n'))); },
       "输入错误！"},
      {"signed request, e-mail not ASCII", 137, 2,
       [](ui::DialogModel& p, const Env&) {
         setText(p, R::kEmail, QStringLiteral("jü@example.org"));
       },
       "输入错误！"},
      {"signed request, private key of another pair", 137, 2,
       [](ui::DialogModel& p, const Env& e) {
         setText(p, ctl::kInput, Env::filler(e.curve.width()));
       },
       "输入错误！"},

      // 证书 (135).
      {"root certificate, private key one byte short", 135, 1,
       [](ui::DialogModel& p, const Env& e) { setText(p, ctl::kInput, e.privateKeyShort()); },
       "输入错误！"},
      {"user certificate, private key one byte short", 135, 2,
       [](ui::DialogModel& p, const Env& e) { setText(p, ctl::kInput, e.privateKeyShort()); },
       "输入错误！"},
      {"verify certificate, one byte cut off", 135, 3,
       [](ui::DialogModel& p, const Env&) {
         setText(p, C::kCertificate, p.text(C::kCertificate).chopped(2));
       },
       "验证失败！"},

      // 写文件 (138).
      {"export, private key one byte short", 138, 2,
       [](ui::DialogModel& p, const Env& e) {
         setText(p, ctl::kInput, Env::filler(31));  // files hold SM2 keys on either curve
         setText(p, W::kFileName, e.dir + QStringLiteral("/key.pem"));
       },
       "执行出错！"},

      // 点验证 (131).
      {"point, one byte short", 131, 1,
       [](ui::DialogModel& p, const Env& e) { setText(p, ctl::kInput, e.publicKeyShort()); },
       "点不正确！"},

      // 密钥交换 (140).
      {"key exchange, private key one byte long", 140, 2,
       [](ui::DialogModel& p, const Env&) {
         setText(p, ctl::kInput, p.text(ctl::kInput) + QStringLiteral("11"));
       },
       "密钥协商失败！"},
      {"key exchange, peer public key one byte short", 140, 2,
       [](ui::DialogModel& p, const Env& e) { setText(p, K::kPeerPublic, e.publicKeyShort()); },
       "密钥协商失败！"},

      // SM4 (141).
      {"sm4 encrypt, key one byte short", 141, 1,
       [](ui::DialogModel& p, const Env&) { setText(p, ctl::kKey, Env::filler(15)); },
       "SM4加密失败！"},
      {"sm4 decrypt, key one byte short", 141, 2,
       [](ui::DialogModel& p, const Env&) { setText(p, ctl::kKey, Env::filler(15)); },
       "SM4解密失败！"},

      // Inspect (142).
      {"inspect, input that is no object", 142, 1,
       [](ui::DialogModel& p, const Env&) { setText(p, ctl::kInput, QStringLiteral("zz")); },
       "无法识别输入内容！"},
  };
  return table;
}

// The tab position of the page made from template |resourceId|, or -1.
int pageIndexOf(CDunmor_PavrelDlg& dlg, int resourceId) {
  for (int i = 0; i < CDunmor_PavrelDlg::kPageCount; ++i) {
    if (dlg.page(i).dialog().dialogTemplate().resourceId == resourceId) return i;
  }
  return -1;
}

TEST(EveryButton, HasARowInTheTable) {
  Window w;
  std::set<std::pair<int, int>> covered;
  for (const Row& row : rows()) covered.insert({row.resourceId, row.button});
  for (int i = 0; i < CDunmor_PavrelDlg::kPageCount; ++i) {
    const ui::DialogModel& page = w.dlg.page(i).dialog();
    const int resourceId = page.dialogTemplate().resourceId;
    for (const ui::DialogModel::Control& c : page.controls()) {
      if (c.tmpl.kind != ui::ControlKind::PushButton &&
          c.tmpl.kind != ui::ControlKind::DefaultPushButton) {
        continue;
      }
      EXPECT_TRUE(covered.count({resourceId, c.tmpl.id}) == 1)
          << "page " << resourceId << " (" << CDunmor_PavrelDlg::pageLabel(i) << "), button "
          << c.tmpl.id << " \"" << c.tmpl.text << "\" has no row";
    }
  }
}

class EveryButtonPress : public testing::TestWithParam<page_test::CurveParam> {};

TEST_P(EveryButtonPress, RefusedInputShowsThePagesMessage) {
  const lumetra::Curve& curve = *GetParam();
  for (const Row& row : rows()) {
    SCOPED_TRACE(std::string(row.name) + " on " + std::string(curve.label()));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Window w;
    OperatorValues(w.dlg).fillEveryPage(page_test::isEcc512(curve));
    // The filled window is a valid start: every action it ran succeeded.
    ASSERT_TRUE(w.sink.messages.empty()) << w.sink.messages.front().toStdString();

    const int index = pageIndexOf(w.dlg, row.resourceId);
    ASSERT_GE(index, 0) << "no page " << row.resourceId;
    w.dlg.dialog().choose(CDunmor_PavrelDlg::kTabControl, index);
    ui::DialogModel& page = w.dlg.page(index).dialog();
    const Env env{curve, dir.path()};
    row.breakInput(page, env);
    std::vector<QString> before;
    for (int id : row.results) before.push_back(page.text(id));

    page.click(row.button);

    if (row.message != nullptr) {
      EXPECT_EQ(w.sink.messages, std::vector<QString>{QString::fromUtf8(row.message)});
    } else {
      EXPECT_TRUE(w.sink.messages.empty());
      for (std::size_t i = 0; i < row.results.size(); ++i) {
        EXPECT_NE(page.text(row.results[i]), before[i]) << "box " << row.results[i];
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Curves, EveryButtonPress, testing::ValuesIn(lumetra::Curve::all()),
                         page_test::curveName);

}  // namespace
