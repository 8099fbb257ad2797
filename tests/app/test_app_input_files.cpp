// A file named in an input box that reads nothing (no such file, a folder, a
// socket, a file the caller may not read) is the page's failure message on
// every page that reads one; an empty file is the empty input. The pages are
// compared with the same bytes typed in hex.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "PavrelDlgB64.h"
#include "PavrelDlgChar.h"
#include "PavrelDlgHASH.h"
#include "PavrelDlgSM2ENDE.h"
#include "PavrelDlgSM2KEY.h"
#include "PavrelDlgSM2Point.h"
#include "PavrelDlgSM2SignVerify.h"
#include "PavrelDlgSM4.h"
#include "page_fixture.h"

namespace {

using pavrel_test::Harness;
using pavrel_test::PageUnderTest;

struct Keys {
  QString d;
  QString xy;
};

const Keys& sm2Keys() {
  static const Keys keys = [] {
    PageUnderTest<PavrelDlgSM2KEY> t;
    t.press(ctl::kOk);
    return Keys{t.text(ctl::kInput), t.text(ctl::kOutput)};
  }();
  return keys;
}

struct PageRow {
  const char* name;
  std::function<std::unique_ptr<PavrelPage>(PageContext&)> make;
  // Fills every box but the input box, and chooses the output mode.
  std::function<void(ui::DialogModel&)> setup;
  int button;
  const char* failure;
  bool randomOutput;           // encryption and signatures differ from run to run
  bool hexModeIsText = false;  // the conversion pages take hex-mode text as it is
};

template <typename Page>
std::unique_ptr<PavrelPage> make(PageContext& context) {
  return std::make_unique<Page>(context);
}

void hexOut(ui::DialogModel& d) {
  d.click(ctl::kOutputHex);
  d.setText(ctl::kOutput, QStringLiteral("old"));
}

std::vector<PageRow> pageRows() {
  return {
      {"character page", make<PavrelDlgChar>, hexOut, ctl::kOk, "输入错误！", false, true},
      {"Base64 page", make<PavrelDlgB64>, hexOut, ctl::kOk, "输入错误！", false, true},
      {"hash page HASH", make<PavrelDlgHASH>, hexOut, ctl::kOk, "HASH失败！", false},
      {"hash page ZM", make<PavrelDlgHASH>,
       [](ui::DialogModel& d) {
         d.setText(ctl::kKey, sm2Keys().xy);
         hexOut(d);
       },
       ctl::kButton2, "计算ZM失败！", false},
      {"encryption page", make<PavrelDlgSM2ENDE>,
       [](ui::DialogModel& d) {
         d.setText(ctl::kKey, sm2Keys().xy);
         hexOut(d);
       },
       ctl::kOk, "加密失败！", true},
      {"signature page, signing", make<PavrelDlgSM2SignVerify>,
       [](ui::DialogModel& d) {
         d.setText(ctl::kKey, sm2Keys().d);
         hexOut(d);
       },
       ctl::kOk, "签名失败！", true},
      {"signature page, verifying", make<PavrelDlgSM2SignVerify>,
       [](ui::DialogModel& d) {
         d.setText(ctl::kKey, sm2Keys().xy);
         d.click(ctl::kOutputHex);
         d.setText(ctl::kOutput, QString(128, QLatin1Char('1')));
       },
       ctl::kButton2, "验证不正确！", false},
      {"point page", make<PavrelDlgSM2Point>, [](ui::DialogModel&) {}, ctl::kOk, "点不正确！",
       false},
      {"SM4 page", make<PavrelDlgSM4>,
       [](ui::DialogModel& d) {
         d.setText(ctl::kKey, QStringLiteral("0123456789ABCDEFFEDCBA9876543210"));
         d.setText(ctl::kParam, QStringLiteral("000102030405060708090A0B0C0D0E0F"));
         hexOut(d);
       },
       ctl::kOk, "SM4加密失败！", false},
  };
}

struct Outcome {
  std::vector<QString> messages;
  QString output;  // empty for a page without an output box
  QString before;  // the output box before the press
};

Outcome press(const PageRow& row, int inputRadio, const QString& input) {
  Harness h;
  std::unique_ptr<PavrelPage> page = row.make(h.context);
  ui::DialogModel& d = page->dialog();
  row.setup(d);
  d.click(inputRadio);
  d.setText(ctl::kInput, input);
  const bool output = d.hasControl(ctl::kOutput);
  const QString before = output ? d.text(ctl::kOutput) : QString();
  d.click(row.button);
  return {h.sink.messages, output ? d.text(ctl::kOutput) : QString(), before};
}

// A listening Unix socket at |path|: a name that open() refuses, even to root.
class Socket {
 public:
  explicit Socket(const std::string& path) : fd_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    bound_ =
        fd_ >= 0 && ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  }
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool bound() const { return bound_; }

 private:
  int fd_;
  bool bound_ = false;
};

TEST(InputFiles, ANameThatReadsNothingIsThePagesFailure) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString folder = dir.filePath(QStringLiteral("folder"));
  ASSERT_EQ(::mkdir(folder.toLocal8Bit().constData(), 0700), 0);
  const QString socketPath = dir.filePath(QStringLiteral("socket"));
  const Socket socket(socketPath.toStdString());
  ASSERT_TRUE(socket.bound());
  const struct {
    const char* name;
    QString path;
  } unreadable[] = {
      {"no such file", dir.filePath(QStringLiteral("missing.bin"))},
      {"no such folder", dir.filePath(QStringLiteral("none/missing.bin"))},
      {"an empty name", QString()},
      {"a folder", folder},
      {"a socket", socketPath},
  };
  for (const PageRow& row : pageRows()) {
    SCOPED_TRACE(row.name);
    for (const auto& u : unreadable) {
      SCOPED_TRACE(u.name);
      const Outcome got = press(row, ctl::kInputFile, u.path);
      EXPECT_EQ(got.messages, std::vector<QString>{QString::fromUtf8(row.failure)});
      EXPECT_EQ(got.output, got.before) << "nothing is written after a failure";
    }
  }
}

// Compares a page reading the file at |path| with the page given the file's
// bytes, |text| (ASCII), typed: in hex, or as text where the page takes hex
// mode as text.
void expectSameAsTyped(const PageRow& row, const QString& path, const QByteArray& text) {
  const Outcome fromFile = press(row, ctl::kInputFile, path);
  const Outcome typed = row.hexModeIsText
                            ? press(row, ctl::kInputString, QString::fromLatin1(text))
                            : press(row, ctl::kInputHex, QString::fromLatin1(text.toHex()));
  EXPECT_EQ(fromFile.messages, typed.messages);
  if (row.randomOutput) {
    EXPECT_EQ(fromFile.output == fromFile.before, typed.output == typed.before);
  } else {
    EXPECT_EQ(fromFile.output, typed.output);
  }
}

TEST(InputFiles, AnEmptyFileIsTheEmptyInput) {
  QTemporaryDir dir;
  const QString empty = dir.filePath(QStringLiteral("empty.bin"));
  pavrel_test::writeAll(empty, {});
  for (const PageRow& row : pageRows()) {
    SCOPED_TRACE(row.name);
    expectSameAsTyped(row, empty, QByteArray());
  }
}

TEST(InputFiles, AFileWithoutReadPermission) {
  QTemporaryDir dir;
  const QString locked = dir.filePath(QStringLiteral("locked.bin"));
  pavrel_test::writeAll(locked, {0x61, 0x62, 0x63});
  ASSERT_EQ(::chmod(locked.toLocal8Bit().constData(), 0), 0);
  // Root reads any file whatever its mode, so a page run as root reads it as
  // any other file; anyone else gets the page's failure.
  const bool root = ::geteuid() == 0;
  for (const PageRow& row : pageRows()) {
    SCOPED_TRACE(row.name);
    if (root) {
      expectSameAsTyped(row, locked, QByteArrayLiteral("abc"));
    } else {
      EXPECT_EQ(press(row, ctl::kInputFile, locked).messages,
                std::vector<QString>{QString::fromUtf8(row.failure)});
    }
  }
}

}  // namespace
