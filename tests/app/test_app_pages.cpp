// Page behaviour, headless, through the dialog models: type into the boxes,
// choose radios, press buttons, read the output box, files and the recorded
// message boxes.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <initializer_list>

#include "Lumetra/curve/registry.h"
#include "Lumetra/gm-ecc-512/gmecc512.h"
#include "Lumetra/sm3.h"
#include "PavrelDlgB64.h"
#include "PavrelDlgChar.h"
#include "PavrelDlgHASH.h"
#include "PavrelDlgSM2KEY.h"
#include "PavrelDlgSM2Point.h"
#include "curve_cases.h"
#include "page_fixture.h"

namespace {

using namespace pavrel_test;

// The published SM3 digest of "abc" (GB/T 32905-2016, example 1).
constexpr char kSm3Abc[] = "66C7F0F462EEEDD9D1F2D46BDC10E4E24167C4875CF2F7A2297DA02B8F4BA8E0";
// The published base point of the SM2 curve (GB/T 32918.5-2017).
constexpr char kSm2G[] =
    "32C4AE2C1F1981195F9904466A39C9948FE30BBFF2660BE1715A4589334C74C7"
    "BC3736A2F4F6779C59BDCEE36B692153D0A9877CC62A474002DF32E52139F0A0";

const QString kNothing;  // no message expected

// Joins x and y as hex text with no 04 in front, which is the form the key box and the point box
// accept. With 64-byte coordinates that makes 256 digits.
QString ecc512G() {
  return QString::fromLatin1(GMECC512_CURVE.gx) + QString::fromLatin1(GMECC512_CURVE.gy);
}

// SM3 computed by OpenSSL, independent of our implementation.
Bytes evpSm3(std::initializer_list<Bytes> parts) {
  // The parts go into one running digest in order, so the result equals the digest of their
  // concatenation. Callers can pass Z and the message separately without joining them first.
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  // EXPECT rather than ASSERT: the fatal macros return without a value, so they do not compile in
  // a function that returns Bytes. A failure here is recorded and the function carries on.
  EXPECT_EQ(EVP_DigestInit_ex(ctx, EVP_sm3(), nullptr), 1);
  for (const Bytes& p : parts) EVP_DigestUpdate(ctx, p.data(), p.size());
  // An SM3 digest is 32 bytes, so the buffer needs no resizing from the length that OpenSSL
  // reports.
  Bytes out(32);
  unsigned int length = 0;
  EVP_DigestFinal_ex(ctx, out.data(), &length);
  EVP_MD_CTX_free(ctx);
  return out;
}

// Z of GB/T 32918.2 for the SM2 curve, from the domain texts, with OpenSSL's SM3.
Bytes independentSm2Z(const Bytes& id, const Bytes& xy) {
  // The standard prefixes the identity with its length in bits, not bytes. A 16-byte ID gives 128.
  const unsigned bits = static_cast<unsigned>(id.size() * 8);
  // Two bytes, high byte first: 128 becomes 00 80, and a 1024-byte ID, 8192 bits, becomes 20 00.
  // An ID of 8192 bytes or more would no longer fit in the field.
  const Bytes entl{static_cast<std::uint8_t>(bits >> 8), static_cast<std::uint8_t>(bits)};
  // The order is fixed by the standard: length, ID, a, b, base point x and y, then the public key.
  // Here xy is the bare 64 bytes; a 04 prefix would change the digest.
  return evpSm3({entl, id, fromHex(SM2_CURVE.a), fromHex(SM2_CURVE.b), fromHex(SM2_CURVE.gx),
                 fromHex(SM2_CURVE.gy), xy});
}

// The length comes from strlen, so the terminator is left out and the text must hold no zero byte
// of its own.
Bytes bytesOf(const char* text) { return Bytes(text, text + std::strlen(text)); }

Bytes concat(const Bytes& a, const Bytes& b) {
  Bytes out(a);
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

// The result is compared directly with box text, so its digits must have the same case as the
// pages show, which is upper case.
QString hexOf(const Bytes& bytes) { return QString::fromLatin1(toHex(bytes)); }

// Digests with the library itself, so a match shows that the page agrees with the library, not
// that the algorithm is right. Tests that need an independent value use evpSm3 or the published
// digest.
Bytes zy(const Bytes& data, ZyFinalType type) {
  Bytes out(ZY_DigestLength(type));
  EXPECT_EQ(ZY_Digest(data.data(), static_cast<std::uint32_t>(data.size()), out.data(), type),
            RC_OK);
  return out;
}

// XOR with the same mask undoes itself, so applying it to a masked digest recovers the plain one.
// The mask is read by index for a.size() characters, zero bytes included, so it must be at least
// that long.
Bytes xorBytes(const Bytes& a, const char* mask) {
  Bytes out(a);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] ^= static_cast<std::uint8_t>(mask[i]);
  return out;
}

// There is no bounds check: from + n must not exceed b.size(). Callers assert the length first or
// slice a buffer of known size.
Bytes slice(const Bytes& b, std::size_t from, std::size_t n) {
  return Bytes(b.begin() + static_cast<std::ptrdiff_t>(from),
               b.begin() + static_cast<std::ptrdiff_t>(from + n));
}

// ---------------------------------------------------------------------------
// Character conversion and Base64 pages

struct ConversionCase {
  // Shown in the trace of a failing check, so that a failure inside the shared runner can be tied
  // to its row.
  const char* name;
  int inputRadio;    // 0: untouched
  QByteArray input;  // box text, or the file's bytes in file mode
  int outputRadio;   // 0: untouched
  int button;        // 1 encode, 2 decode
  // Box text (UTF-8), or the output file's bytes in file mode; with a
  // message, null when the box must keep its text.
  QByteArray expected;
  const char* message;  // nullptr: none
};

// Runs one row on a fresh page and checks messages, output box and output file together. It serves
// both pages because they share the control ids and the button numbers, 1 to encode and 2 to
// decode.
template <typename Page>
void runConversionCase(const ConversionCase& c) {
  SCOPED_TRACE(c.name);
  PageUnderTest<Page> t;
  QTemporaryDir dir;
  const QString inFile = dir.filePath("in.bin");
  // The path is only named here, not created, so if the file exists later, the page wrote it.
  const QString outFile = dir.filePath("out.bin");
  // A value of 0 presses nothing, so the row shows what the page does in its initial state.
  if (c.inputRadio != 0) t.press(c.inputRadio);
  if (c.outputRadio != 0) t.press(c.outputRadio);
  if (c.inputRadio == ctl::kInputFile) {
    // In file mode the box carries the path and the row's bytes go to disk. Otherwise the bytes
    // are the box text itself.
    writeAll(inFile, Bytes(c.input.begin(), c.input.end()));
    t.set(ctl::kInput, inFile);
  } else {
    t.set(ctl::kInput, QString::fromUtf8(c.input));
  }
  // In text mode the box starts with a marker, so a page that left it alone can be told from one
  // that cleared it. In file mode the box must name the target before the button is pressed.
  const QString before = c.outputRadio == ctl::kOutputFile ? outFile : QStringLiteral("previous");
  t.set(ctl::kOutput, before);

  t.press(c.button);

  if (c.message != nullptr) {
    // Fatal, because the next line reads element 0.
    ASSERT_EQ(t.sink.messages.size(), 1u);
    EXPECT_EQ(t.sink.messages[0], QString::fromUtf8(c.message));
  } else {
    EXPECT_TRUE(t.sink.messages.empty());
  }
  if (c.outputRadio == ctl::kOutputFile) {
    EXPECT_EQ(t.text(ctl::kOutput), outFile) << "the box keeps the file name";
    // Null and empty differ here: {} makes a null QByteArray, while "" makes an empty one that is
    // not null. In file mode a message alone is enough to demand that no file exists.
    if (c.message != nullptr || c.expected.isNull()) {
      EXPECT_FALSE(QFileInfo::exists(outFile)) << "nothing is written after a failure";
    } else {
      const Bytes written = readAll(outFile);
      // Compared as a QByteArray with an explicit length, since the expected bytes may contain
      // zeros.
      EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(written.data()),
                           static_cast<qsizetype>(written.size())),
                c.expected);
    }
  } else if (c.message != nullptr && c.expected.isNull()) {
    // Reached with {} as the expected value: the box must still hold the marker.
    EXPECT_EQ(t.text(ctl::kOutput), before) << "nothing is written after a failure";
  } else {
    // Also covers failures whose expected value is "": the message appears and the box must have
    // been cleared, so the marker may not remain.
    EXPECT_EQ(t.text(ctl::kOutput), QString::fromUtf8(c.expected));
  }
}

QByteArray repeated(char ch, int n) { return QByteArray(n, ch); }
// The source must give the same bytes for the same size: the 4096-byte row calls this twice, once
// for the input and once for the expected hex.
QByteArray pattern(std::size_t n) {
  const Bytes b = patternBytes(n);
  return QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()));
}

TEST(CharPage, Conversions) {
  using namespace ctl;
  const QByteArray file3000 = pattern(3000);
  // The rows pin both sides of each limit. A file may have 4096 bytes but not 4097; box text may
  // have 4095 but not 4096. The text limit counts UTF-8 bytes, not characters: 1366 CJK characters
  // at 3 bytes each make 4098 and are refused. Decoding drops a lone last digit, so 41424 gives 41
  // 42, which is AB. Byte arrays that contain zeros carry an explicit length, as a plain literal
  // would end at the first zero.
  const ConversionCase cases[] = {
      {"encode abc, untouched radios", 0, "abc", 0, 1, "616263", nullptr},
      {"encode abc, string", kInputString, "abc", kOutputString, 1, "616263", nullptr},
      {"hex radios act as string", kInputHex, "abc", kOutputHex, 1, "616263", nullptr},
      {"decode 616263", kInputString, "616263", kOutputString, 2, "abc", nullptr},
      {"decode ignores an odd last digit", kInputString, "41424", kOutputString, 2, "AB", nullptr},
      {"decode lower case", 0, "6a6B", 0, 2, "jk", nullptr},
      {"decode to a zero byte: shown in hex", 0, "41004243", 0, 2, "41004243", nullptr},
      {"encode CJK text: its UTF-8 bytes", kInputString, "中文", kOutputString, 1, "E4B8ADE69687",
       nullptr},
      {"encode empty", kInputString, "", kOutputString, 1, "", nullptr},
      {"encode a 3000-byte file in full", kInputFile, file3000, kOutputString, 1,
       file3000.toHex().toUpper(), nullptr},
      {"encode a 4096-byte file", kInputFile, pattern(4096), kOutputHex, 1,
       pattern(4096).toHex().toUpper(), nullptr},
      {"file output holds the hex text", kInputString, "abc", kOutputFile, 1, "616263", nullptr},
      {"decode into a file writes bytes", kInputString, "00FF10", kOutputFile, 2,
       QByteArray("\x00\xff\x10", 3), nullptr},
      {"a 4097-byte file is refused",
       kInputFile,
       pattern(4097),
       kOutputString,
       1,
       {},
       "输入错误！"},
      {"a refused file writes no file",
       kInputFile,
       pattern(5000),
       kOutputFile,
       1,
       {},
       "输入错误！"},
      {"4095 bytes of text are taken", kInputString, repeated('a', 4095), kOutputString, 1,
       repeated('a', 4095).toHex().toUpper(), nullptr},
      {"4096 bytes of text are refused",
       kInputString,
       repeated('a', 4096),
       kOutputString,
       1,
       {},
       "输入错误！"},
      {"a CJK text over 4095 bytes is refused",
       kInputString,
       QString(1366, QChar(0x4E2D)).toUtf8(),
       kOutputString,
       1,
       {},
       "输入错误！"},
  };
  for (const ConversionCase& c : cases) runConversionCase<PavrelDlgChar>(c);
}

TEST(Base64Page, Conversions) {
  using namespace ctl;
  // The two kinds of refusal leave different traces. Bad Base64 is expected to clear the box,
  // hence "", while oversized input leaves the old text, hence {}. In TWFuTW*u the first group
  // alone would decode to Man, so the row shows that a good start is not displayed. The four bytes
  // 00 01 02 FF take two groups, the second holding one byte and two pads: AAEC/w==.
  const ConversionCase cases[] = {
      {"encode Man", kInputString, "Man", kOutputString, 1, "TWFu", nullptr},
      {"encode Ma, untouched radios", 0, "Ma", 0, 1, "TWE=", nullptr},
      {"encode M, hex radios act as string", kInputHex, "M", kOutputHex, 1, "TQ==", nullptr},
      {"decode TWFu", kInputString, "TWFu", kOutputString, 2, "Man", nullptr},
      {"decode TQ==", kInputString, "TQ==", kOutputString, 2, "M", nullptr},
      {"encode a file's bytes", kInputFile, QByteArray("\x00\x01\x02\xff", 4), kOutputString, 1,
       "AAEC/w==", nullptr},
      {"decode into a file", kInputString, "AAEC/w==", kOutputFile, 2,
       QByteArray("\x00\x01\x02\xff", 4), nullptr},
      // Not Base64: the input error, and no partial bytes or stale text shown.
      {"a line break is refused", kInputString, "TWFu\nTWFu", kOutputString, 2, "", "输入错误！"},
      {"bad second group is refused", kInputString, "TWFuTW*u", kOutputString, 2, "", "输入错误！"},
      {"bad length is refused", 0, "TWF", 0, 2, "", "输入错误！"},
      {"a failed decode writes no file", kInputString, "TW=u", kOutputFile, 2, {}, "输入错误！"},
      {"a 4097-byte file is refused",
       kInputFile,
       pattern(4097),
       kOutputString,
       1,
       {},
       "输入错误！"},
      {"4096 bytes of text are refused",
       kInputString,
       repeated('A', 4096),
       kOutputString,
       2,
       {},
       "输入错误！"},
  };
  for (const ConversionCase& c : cases) runConversionCase<PavrelDlgB64>(c);
}

TEST(ConversionPages, FileModeReadsAFileThatCannotBeOpenedForWriting) {
  // A running executable cannot be opened for writing (ETXTBSY), even by
  // root; reading it must still work. Our own binary is too long for a page
  // buffer, so the page must refuse it rather than convert its first 4096 bytes.
  const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
  // Mode r+b asks for write access but neither creates nor truncates, so the probe would not
  // damage the binary even if it were allowed.
  std::FILE* rw = std::fopen(self.toLocal8Bit().constData(), "r+b");
  // Closed before the assertion, because a failing ASSERT leaves the test at once and would leak
  // the handle.
  if (rw != nullptr) std::fclose(rw);
  ASSERT_EQ(rw, nullptr) << "precondition: the running binary is not writable";
  PageUnderTest<PavrelDlgChar> t;
  t.press(ctl::kInputFile);
  t.set(ctl::kInput, self);
  t.press(1);
  ASSERT_EQ(t.sink.messages.size(), 1u);
  EXPECT_EQ(t.sink.messages[0], QStringLiteral("输入错误！"));
}

// File-mode output goes through the safe writer: a file that cannot be written
// gives the page's failure message and is left as it was; a written file keeps
// its mode.
TEST(PageOutput, FileModeWriteFailuresAreReportedAndLeaveTheFile) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString readOnly = dir.filePath(QStringLiteral("readonly.bin"));
  const QString privateFile = dir.filePath(QStringLiteral("private.bin"));
  // The page writes the six characters 616263, so a successful write cannot be mistaken for these
  // 20 bytes.
  const Bytes old = patternBytes(20);
  writeAll(readOnly, old);
  writeAll(privateFile, old);
  // The modes are set after the contents, as the helper must still be able to write the file.
  ASSERT_EQ(::chmod(readOnly.toLocal8Bit().constData(), 0444), 0);
  // 0600 is narrower than the 0644 a new file gets under the common umask 022, so replacing the
  // file without carrying its mode over would be noticed.
  ASSERT_EQ(::chmod(privateFile.toLocal8Bit().constData(), 0600), 0);
  struct Case {
    const char* name;
    QString target;
    bool written;
  };
  const Case cases[] = {
      {"read-only file", readOnly, false},
      {"missing folder", dir.filePath(QStringLiteral("no/such/folder.bin")), false},
      {"owner-only file", privateFile, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PageUnderTest<PavrelDlgChar> t;
    t.press(ctl::kInputString);
    t.press(ctl::kOutputFile);
    t.set(ctl::kInput, "abc");
    t.set(ctl::kOutput, c.target);
    t.press(1);
    if (c.written) {
      EXPECT_TRUE(t.sink.messages.empty());
      EXPECT_NE(readAll(c.target), old);
      struct stat st {};
      ASSERT_EQ(::stat(c.target.toLocal8Bit().constData(), &st), 0);
      // The mask keeps the permission bits and drops the file type that st_mode also holds.
      EXPECT_EQ(st.st_mode & 0777, 0600u);
    } else {
      EXPECT_EQ(t.sink.messages, std::vector<QString>{QStringLiteral("输入错误！")});
      // The missing-folder target never exists, so the comparison of contents applies to the
      // read-only file.
      if (QFileInfo::exists(c.target)) {
        EXPECT_EQ(readAll(c.target), old);
      }
    }
  }
  // Nothing was left beside the files.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

// ---------------------------------------------------------------------------
// Hash page

struct HashPage : PageUnderTest<PavrelDlgHASH> {
  // Each page object gets its own folder, removed with it, so output files cannot leak from one
  // case into the next.
  QTemporaryDir dir;
  // Builds a path without creating anything; a test writes its input files itself.
  QString path(const char* name) { return dir.filePath(QString::fromLatin1(name)); }
};

// Checks the three digests against the published SM3 value instead of the library's own output:
// the masked forms are unmasked first, then compared.
TEST(HashPage, HashOfAbcBySelector) {
  const Bytes abc = bytesOf("abc");
  const Bytes published = fromHex(kSm3Abc);
  const struct {
    int hashAlgId;
    std::size_t length;
  } cases[] = {{1, 32}, {2, 64}, {3, 32}, {0, 32}};  // any other id digests as SM3
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hashAlgId);
    HashPage t;
    t.selections.hashAlgId = c.hashAlgId;
    t.press(ctl::kInputString);
    t.press(ctl::kOutputHex);
    t.set(ctl::kInput, "abc");
    t.press(1);
    EXPECT_TRUE(t.sink.messages.empty());
    const QString shown = t.text(ctl::kOutput);
    // Two digits per byte: 64 for a 32-byte digest, 128 for a 64-byte one. It is fatal because the
    // slices below rely on the length.
    ASSERT_EQ(static_cast<std::size_t>(shown.size()), 2 * c.length);
    EXPECT_EQ(shown, shown.toUpper());
    const Bytes d = fromHex(shown.toLatin1().constData());
    switch (c.hashAlgId) {
      case 2:  // D = SM3 XOR mask, then SM3(D)
        EXPECT_EQ(xorBytes(slice(d, 0, 32), ZY_MASK_512), published);
        EXPECT_EQ(slice(d, 32, 32), evpSm3({slice(d, 0, 32)}));
        break;
      case 3:
        EXPECT_EQ(xorBytes(d, ZY_MASK_256), published);
        break;
      default:
        EXPECT_EQ(shown, QString::fromLatin1(kSm3Abc));
    }
  }
}

TEST(HashPage, DataModesOfTheHashButton) {
  const Bytes abc = bytesOf("abc");
  // Larger than the 4096 bytes at which the conversion pages stop, so a digest over a truncated
  // read would not match.
  const Bytes file = patternBytes(10000);
  const struct {
    const char* name;
    int inputRadio;
    // The marker stands in for a path that is not known until the page and its folder exist.
    const char* input;  // "@" : the 10000-byte file
    int outputRadio;
    Bytes message;  // what must have been digested
  } cases[] = {
      {"untouched radios: text in, digest out in hex", 0, "abc", 0, abc},
      {"string in, hex out", ctl::kInputString, "abc", ctl::kOutputHex, abc},
      {"hex in", ctl::kInputHex, "616263", ctl::kOutputHex, abc},
      {"hex in, odd digit ignored", ctl::kInputHex, "6162637", ctl::kOutputHex, abc},
      {"hex in, lower case", ctl::kInputHex, "61626a", ctl::kOutputHex, bytesOf("abj")},
      {"string out: the digest is no text, so hex", ctl::kInputString, "abc", ctl::kOutputString,
       abc},
      {"file in: the whole file", ctl::kInputFile, "@", ctl::kOutputHex, file},
      {"file out", ctl::kInputString, "abc", ctl::kOutputFile, abc},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HashPage t;
    writeAll(t.path("data.bin"), file);
    if (c.inputRadio != 0) t.press(c.inputRadio);
    if (c.outputRadio != 0) t.press(c.outputRadio);
    // strcmp compares the text; comparing the pointers would not be reliable.
    if (std::strcmp(c.input, "@") == 0) {
      t.set(ctl::kInput, t.path("data.bin"));
    } else {
      t.set(ctl::kInput, c.input);
    }
    t.set(ctl::kOutput,
          c.outputRadio == ctl::kOutputFile ? t.path("out.bin") : QStringLiteral("old"));
    t.press(1);
    EXPECT_TRUE(t.sink.messages.empty());
    // The hex rows list the bytes after decoding: 6162637 loses its last digit and must digest as
    // 61 62 63, the same as the text abc.
    const Bytes expected = evpSm3({c.message});
    switch (c.outputRadio) {
      case ctl::kOutputHex:
        EXPECT_EQ(t.text(ctl::kOutput), hexOf(expected));
        break;
      case ctl::kOutputFile:
        EXPECT_EQ(readAll(t.path("out.bin")), expected);
        // The box must go on showing the path, not the digest.
        EXPECT_EQ(t.text(ctl::kOutput), t.path("out.bin"));
        break;
      default:
        EXPECT_EQ(t.text(ctl::kOutput), hexOf(expected));
        // Holds for untouched radios as well as for string output: whichever way the row began,
        // the page ends with the hex radio checked, matching what the box shows.
        EXPECT_TRUE(t.dlg().isChecked(ctl::kOutputHex));
    }
  }
}

TEST(HashPage, FileModeDigestsLargeFilesWholeThroughTheTaskRunner) {
  // Larger than one step of the reader, and not a multiple of it.
  const Bytes big = patternBytes(3 * 256 * 1024 + 12345);
  // The input has 3 * 262144 + 12345 = 798777 bytes: three full steps and a shorter last one. All
  // three digest kinds must stream it the same way.
  for (int hashAlgId : {1, 2, 3}) {
    SCOPED_TRACE(hashAlgId);
    HashPage t;
    t.selections.hashAlgId = hashAlgId;
    writeAll(t.path("big.bin"), big);
    t.press(ctl::kInputFile);
    t.press(ctl::kOutputHex);
    t.set(ctl::kInput, t.path("big.bin"));
    t.press(1);
    // Mirrors the page's selector: 2 is the 64-byte digest, 3 the masked 32-byte one, and the rest
    // plain SM3.
    const ZyFinalType type = hashAlgId == 2   ? ZY_FINAL_512
                             : hashAlgId == 3 ? ZY_FINAL_256
                                              : ZY_FINAL_SM3;
    EXPECT_EQ(t.text(ctl::kOutput), hexOf(zy(big, type)));
    // Guards against a page that digests just the first 4096 bytes.
    EXPECT_NE(t.text(ctl::kOutput), hexOf(zy(slice(big, 0, 4096), type)));
    // One label is recorded per task, so the whole file must be read within a single task.
    ASSERT_EQ(t.tasks.labels.size(), 1u);
    EXPECT_GE(t.tasks.extraSteps, 3) << "the file is read in several steps";
  }
  // Text modes need no task.
  HashPage t;
  // The radios stay untouched on this new page, so the box is taken as text.
  t.set(ctl::kInput, "abc");
  t.press(1);
  EXPECT_TRUE(t.tasks.labels.empty());
}

TEST(HashPage, ReadsAFileThatCannotBeOpenedForWriting) {
  const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
  std::FILE* rw = std::fopen(self.toLocal8Bit().constData(), "r+b");
  if (rw != nullptr) std::fclose(rw);
  ASSERT_EQ(rw, nullptr) << "precondition: the running binary is not writable";
  HashPage t;
  t.press(ctl::kInputFile);
  t.press(ctl::kOutputHex);
  t.set(ctl::kInput, self);
  t.press(1);
  EXPECT_TRUE(t.sink.messages.empty());
  // Unlike the conversion page, which refuses the same binary for its size, this page must digest
  // it to the end.
  EXPECT_EQ(t.text(ctl::kOutput), hexOf(evpSm3({readAll(self)})));
}

TEST(HashPage, CancelledDigestWritesNothing) {
  HashPage t;
  // Set before the first press, so that each task started on this page ends as cancelled.
  t.tasks.cancel = true;
  // 1 << 20 is 1048576 bytes, four read steps of 256 KiB, so there is real work to interrupt.
  writeAll(t.path("big.bin"), patternBytes(1 << 20));
  t.press(ctl::kInputFile);
  t.press(ctl::kOutputFile);
  t.set(ctl::kInput, t.path("big.bin"));
  t.set(ctl::kOutput, t.path("out.bin"));
  // The digest is cancelled. It counts as one task but must not raise a message.
  t.press(1);
  t.press(2);  // ZM needs a key: it fails before reading
  t.set(ctl::kKey, kSm2G);
  // With a key in place the ZM gets as far as reading the file and is cancelled there.
  t.press(2);
  // The one message belongs to the press without a key. Cancelling is not reported as a failure.
  EXPECT_EQ(t.sink.messages, std::vector<QString>{QStringLiteral("计算ZM失败！")});
  // Two tasks from three presses: the hash and the second ZM. The press without a key starts none.
  EXPECT_EQ(t.tasks.labels.size(), 2u);
  EXPECT_FALSE(QFileInfo::exists(t.path("out.bin")));
}

TEST(HashPage, ZAndZmOnTheSm2Curve) {
  const Bytes g = fromHex(kSm2G);
  const Bytes defaultId = bytesOf("1234567812345678");
  // The ID box holds hex, so 31323334 stands for the text 1234. A single digit makes no whole byte
  // and falls back to the default identity, just as an empty box does.
  const struct {
    const char* name;
    const char* idBox;
    Bytes id;
    int keyAlgId;  // the key selector has no effect on this page
  } cases[] = {
      {"empty ID box: default identity", "", defaultId, 1},
      {"single character: default identity", "4", defaultId, 1},
      {"default identity typed", "31323334353637383132333435363738", defaultId, 1},
      {"other identity", "414C494345313233405941484F4F2E434F4D", bytesOf("ALICE123@YAHOO.COM"), 1},
      {"ECC512 in the key selector", "", defaultId, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HashPage t;
    t.selections.keyAlgId = c.keyAlgId;
    t.set(ctl::kParam, c.idBox);
    t.set(ctl::kKey, kSm2G);
    t.press(ctl::kInputString);
    t.press(ctl::kOutputHex);
    t.set(ctl::kInput, "message digest");

    t.press(3);  // Z
    // Computed without the library's Z code. The same value then feeds the ZM check, where e is
    // SM3 over Z followed by the message.
    const Bytes z = independentSm2Z(c.id, g);
    EXPECT_EQ(t.text(ctl::kOutput), hexOf(z));
    // Pressed on the same page without resetting it, so the Z left in the output box must not
    // affect the ZM.
    t.press(2);  // ZM
    EXPECT_EQ(t.text(ctl::kOutput), hexOf(evpSm3({z, bytesOf("message digest")})));
    EXPECT_TRUE(t.sink.messages.empty());
  }
}

TEST(HashPage, ZAndZmOnTheEcc512Curve) {
  const QString g = ecc512G();
  // The library call takes the point with its 04 prefix, 1 + 128 = 129 bytes, while the page's key
  // box takes the 128 bytes without it.
  const Bytes pub = concat(Bytes{0x04}, fromHex(g.toLatin1().constData()));
  const Bytes id = bytesOf("1234567812345678");
  HashPage t;
  // The hash selector also decides the curve for Z and ZM: 2 goes with the 512-bit curve, so the
  // key must be a point on that curve.
  t.selections.hashAlgId = 2;
  t.set(ctl::kKey, g);
  t.press(ctl::kInputString);
  t.press(ctl::kOutputHex);
  t.set(ctl::kInput, "abc");
  t.press(3);
  Bytes z(64);
  {
    // The scope covers the direct library call alone and ends before the next press, so the page's
    // own action does not run inside it.
    CurveScope curves;
    ASSERT_EQ(
        GMECC512_ComputeZ(z.data(), pub.data(), id.data(), id.size(), pub.size(), ZY_FINAL_512),
        RC_OK);
  }
  EXPECT_EQ(t.text(ctl::kOutput), hexOf(z));
  t.press(2);
  // On this curve Z is 64 bytes, and e is the 64-byte digest over Z followed by the message.
  EXPECT_EQ(t.text(ctl::kOutput), hexOf(zy(concat(z, bytesOf("abc")), ZY_FINAL_512)));
  EXPECT_TRUE(t.sink.messages.empty());
}

TEST(HashPage, ZmOfAFileIsOverTheWholeFile) {
  const Bytes g = fromHex(kSm2G);
  // Too long for a 4096-byte page buffer, so a ZM over a truncated message would differ.
  const Bytes file = patternBytes(10000);
  HashPage t;
  writeAll(t.path("m.bin"), file);
  t.set(ctl::kKey, kSm2G);
  t.press(ctl::kInputFile);
  t.press(ctl::kOutputHex);
  t.set(ctl::kInput, t.path("m.bin"));
  t.press(2);
  const Bytes z = independentSm2Z(bytesOf("1234567812345678"), g);
  EXPECT_EQ(t.text(ctl::kOutput), hexOf(evpSm3({z, file})));

  // The same through the library's one-shot function over the whole message.
  t.selections.hashAlgId = 2;
  // The key has to change along with the selector, since an SM2 key is refused on the other curve.
  t.set(ctl::kKey, ecc512G());
  t.press(2);
  const Bytes pub = concat(Bytes{0x04}, fromHex(ecc512G().toLatin1().constData()));
  Bytes e(64);
  // Carries the buffer size into the call and the digest length out of it.
  std::size_t length = e.size();
  {
    CurveScope curves;
    // The ID box was left empty, so the page uses the default identity; the library call names the
    // same 16 bytes explicitly.
    ASSERT_EQ(GMECC512_ComputeZM(reinterpret_cast<const std::uint8_t*>("1234567812345678"), 16,
                                 pub.data(), file.data(), file.size(), e.data(), &length),
              RC_OK);
  }
  EXPECT_EQ(t.text(ctl::kOutput), hexOf(e));
  EXPECT_TRUE(t.sink.messages.empty());
}

// ZM in file mode streams the file through the task runner. For files of the
// sizes that matter (empty, around a digest block, around the 4096 bytes a
// page buffer holds, around one read step of 256 KiB, several steps) the page's
// e equals the library's one-shot e = H(Z || M) over the whole file, on the
// curve that the hash selector chooses.
class HashPageZmOfAFile : public testing::TestWithParam<page_test::CurveParam> {};

TEST_P(HashPageZmOfAFile, EqualsTheOneShotZmOverTheWholeFile) {
  const lumetra::Curve& curve = *GetParam();
  // A fresh pair for each run, so the result does not depend on a special point such as the base
  // point.
  const page_test::KeyPair key = page_test::generateKeyPair(curve);
  // Differs from the default identity, so a page that ignored the ID box would fail.
  const Bytes id = bytesOf("ALICE123@YAHOO.COM");
  constexpr std::size_t kStep = 256 * 1024;
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{63}, std::size_t{64},
                           std::size_t{65}, std::size_t{4095}, std::size_t{4096}, std::size_t{4097},
                           kStep, kStep + 1, 3 * kStep + 12345}) {
    SCOPED_TRACE(size);
    const Bytes message = patternBytes(size);
    HashPage t;
    // Gives the selector value that makes the page use this curve, keeping the page and the
    // one-shot call on the same one.
    t.selections.hashAlgId = page_test::hashAlgIdFor(curve);
    writeAll(t.path("m.bin"), message);
    t.set(ctl::kKey, hexOf(key.xy));
    t.set(ctl::kParam, hexOf(id));
    t.press(ctl::kInputFile);
    t.press(ctl::kOutputHex);
    t.set(ctl::kInput, t.path("m.bin"));
    t.press(2);
    EXPECT_TRUE(t.sink.messages.empty());
    // This must hold even for the empty file, where there is nothing to read.
    EXPECT_EQ(t.tasks.labels.size(), 1u) << "the file is read through the task runner";

    Bytes e(curve.id_digest_length());
    std::size_t length = e.size();
    {
      CurveScope curves;
      ASSERT_EQ(curve.compute_zm(id.data(), id.size(), key.point().data(), message.data(),
                                 message.size(), e.data(), &length),
                RC_OK);
    }
    // Cut to the length the call reported before the comparison, so that unused buffer bytes do
    // not show up as digits.
    e.resize(length);
    EXPECT_EQ(t.text(ctl::kOutput), hexOf(e));
  }
}

// Runs the test once for each curve in the library's list, so a curve added there is covered
// without a change here.
INSTANTIATE_TEST_SUITE_P(Curves, HashPageZmOfAFile, testing::ValuesIn(lumetra::Curve::all()),
                         page_test::curveName);

TEST(HashPage, FailuresShowTheirMessageAndWriteNothing) {
  const QString sm2Key = QString::fromLatin1(kSm2G);
  // 2048 digits are 1024 bytes, the longest ID accepted; the next constant, 2050 digits, is one
  // byte more.
  const QString id1024 = QString(2048, QLatin1Char('A'));
  const QString id1025 = QString(2050, QLatin1Char('A'));
  // One character over the 4095 that a text box may hold. The test shortens it to 4095 for the row
  // that must succeed.
  const QString longText(4096, QLatin1Char('x'));
  // The hash selector ties digest and curve together: 1 needs an SM2 key, 2 an ECC512 key, and
  // with 3 neither Z nor ZM is available. Cutting the key to 126 digits leaves 63 bytes instead of
  // 64. Z fails with the same message as ZM. The last row succeeds although its text is too long,
  // because Z does not depend on the message.
  const struct {
    const char* name;
    int hashAlgId;
    QString key;
    QString id;
    QString input;
    int button;
    const char* message;  // nullptr: succeeds
  } cases[] = {
      {"ZM with ZY256", 3, sm2Key, "", "abc", 2, "计算ZM失败！"},
      {"Z with ZY256", 3, sm2Key, "", "abc", 3, "计算ZM失败！"},
      {"key with the 04 prefix", 1, "04" + sm2Key, "", "abc", 2, "计算ZM失败！"},
      {"key one byte short", 1, sm2Key.left(126), "", "abc", 3, "计算ZM失败！"},
      {"empty key", 1, "", "", "abc", 2, "计算ZM失败！"},
      {"SM2 key with ZY512", 2, sm2Key, "", "abc", 2, "计算ZM失败！"},
      {"ECC512 key with SM3", 1, ecc512G(), "", "abc", 3, "计算ZM失败！"},
      {"user ID of 1024 bytes", 1, sm2Key, id1024, "abc", 2, nullptr},
      {"user ID of 1025 bytes", 1, sm2Key, id1025, "abc", 2, "计算ZM失败！"},
      {"user ID of 1025 bytes, Z", 1, sm2Key, id1025, "abc", 3, "计算ZM失败！"},
      {"ZM over a text longer than a page buffer", 1, sm2Key, "", longText, 2, "计算ZM失败！"},
      {"HASH over a text longer than a page buffer", 1, sm2Key, "", longText, 1, "HASH失败！"},
      {"HASH over 4095 bytes of text", 1, sm2Key, "", longText.left(4095), 1, nullptr},
      {"Z ignores the message box", 1, sm2Key, "", longText, 3, nullptr},
  };
  // Each row runs twice, once for the box and once for a file, because a failure must leave both
  // kinds of target untouched.
  for (int outputRadio : {ctl::kOutputHex, ctl::kOutputFile}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(::testing::Message()
                   << c.name << (outputRadio == ctl::kOutputFile ? " (file)" : ""));
      HashPage t;
      t.selections.hashAlgId = c.hashAlgId;
      t.set(ctl::kKey, c.key);
      t.set(ctl::kParam, c.id);
      t.press(ctl::kInputString);
      t.press(outputRadio);
      t.set(ctl::kInput, c.input);
      // In file mode the target does not exist yet, so its existence after the press tells success
      // from failure.
      const QString before =
          outputRadio == ctl::kOutputFile ? t.path("out.bin") : QStringLiteral("previous");
      t.set(ctl::kOutput, before);
      t.press(c.button);
      if (c.message == nullptr) {
        EXPECT_TRUE(t.sink.messages.empty());
        if (outputRadio == ctl::kOutputFile) {
          EXPECT_TRUE(QFileInfo::exists(before));
        } else {
          EXPECT_NE(t.text(ctl::kOutput), before);
        }
        // Skips the checks below, which apply to failures.
        continue;
      }
      EXPECT_EQ(t.sink.messages, std::vector<QString>{QString::fromUtf8(c.message)});
      EXPECT_EQ(t.text(ctl::kOutput), before);
      EXPECT_FALSE(QFileInfo::exists(t.path("out.bin")));
    }
  }
}

TEST(HashPage, UserIdOfMaximumLengthIsUsedWhole) {
  // 1024 bytes of 0xAB: a cut identity would give another Z.
  const Bytes id(1024, 0xAB);
  // The hash selector stays at its initial value, which must select SM2 for this key to be
  // accepted.
  HashPage t;
  t.set(ctl::kParam, hexOf(id));
  t.set(ctl::kKey, kSm2G);
  t.press(ctl::kOutputHex);
  t.press(3);
  // The expected Z encodes the length as 8192 bits, so a shortened ID would change both the length
  // field and the hashed bytes.
  EXPECT_EQ(t.text(ctl::kOutput), hexOf(independentSm2Z(id, fromHex(kSm2G))));
}

// ---------------------------------------------------------------------------
// Key generation page

TEST(KeyPage, GeneratesAMatchingKeyPairOnTheSelectedCurve) {
  const struct {
    int keyAlgId;
    const lumetra::Curve& curve;  // the curve the selector value stands for
    // Bytes per coordinate, and also the length of the private key: d shows as 2 * width digits
    // and x || y as 4 * width, so 64 and 128 digits for SM2.
    std::size_t width;
  } cases[] = {{1, lumetra::Curve::sm2(), 32},
               {2, lumetra::Curve::ecc512(), 64},
               {0, lumetra::Curve::sm2(), 32}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keyAlgId);
    PageUnderTest<PavrelDlgSM2KEY> t;
    t.selections.keyAlgId = c.keyAlgId;
    t.press(1);
    // This page uses the input box for a result too: the private key appears there and the public
    // key in the output box. Both are copied before the second press replaces them.
    const QString d1 = t.text(ctl::kInput);
    const QString pub1 = t.text(ctl::kOutput);
    t.press(1);
    EXPECT_TRUE(t.sink.messages.empty());
    // Fatal, because the signing code below reads width bytes of d and twice that of the public
    // key through raw pointers.
    ASSERT_EQ(static_cast<std::size_t>(d1.size()), 2 * c.width);
    ASSERT_EQ(static_cast<std::size_t>(pub1.size()), 4 * c.width);
    EXPECT_EQ(d1, d1.toUpper());
    EXPECT_EQ(pub1, pub1.toUpper());
    EXPECT_NE(t.text(ctl::kInput), d1) << "a second press gives another pair";
    EXPECT_NE(t.text(ctl::kOutput), pub1);

    // The pair belongs together: a signature made with d verifies with x || y.
    const Bytes d = fromHex(d1.toLatin1().constData());
    const Bytes xy = fromHex(pub1.toLatin1().constData());
    // A 32-byte digest serves both curves; signing and verifying just have to use the same one.
    const Bytes e = evpSm3({bytesOf("key pair check")});
    // Room for r and s, each as wide as a coordinate.
    Bytes sig(2 * c.width);
    // Opened after both presses, for the direct library calls below, and closed at the end of the
    // iteration.
    CurveScope curves;
    // The point check wants the 04 prefix, while verify takes x and y as separate pointers without
    // it.
    const Bytes point = concat(Bytes{0x04}, xy);
    EXPECT_TRUE(c.curve.check_point(point.data()));
    ASSERT_EQ(c.curve.sign(e.data(), e.size(), d.data(), sig.data()), RC_OK);
    EXPECT_EQ(
        c.curve.verify(e.data(), e.size(), sig.data(), sig.size(), xy.data(), xy.data() + c.width),
        RC_OK);
  }
}

// ---------------------------------------------------------------------------
// Point check page

TEST(PointPage, Answers) {
  const QString sm2G = QString::fromLatin1(kSm2G);
  QString offCurve = sm2G;
  // Changes the last digit of y, at index 127 of 128; the published y ends in 0, so it becomes 1.
  // For a given x just y and its negative lie on the curve, and a step of one reaches neither.
  offCurve[127] = offCurve[127] == QLatin1Char('0') ? QLatin1Char('1') : QLatin1Char('0');
  const Bytes raw = fromHex(kSm2G);
  // In text modes the box is read as hex, while a file holds the raw 64 bytes of x || y. A prefix
  // or the other curve's point gives the wrong length. The oversized inputs start with a valid
  // point, so a page that cut them to its buffer would wrongly accept them: 64 + 4096 = 4160 bytes
  // in the file and 128 + 4000 = 4128 characters in the box.
  const struct {
    const char* name;
    int keyAlgId;
    int inputRadio;  // 0: untouched
    QString input;   // "@": a file holding |file|
    Bytes file;
    bool onCurve;
  } cases[] = {
      {"SM2 G, hex", 1, ctl::kInputHex, sm2G, {}, true},
      {"SM2 G, string mode reads hex", 1, ctl::kInputString, sm2G, {}, true},
      {"SM2 G, untouched reads hex", 1, 0, sm2G, {}, true},
      {"SM2 G, lower case", 1, ctl::kInputHex, sm2G.toLower(), {}, true},
      {"with the 04 prefix", 1, ctl::kInputHex, "04" + sm2G, {}, false},
      {"off the curve", 1, ctl::kInputHex, offCurve, {}, false},
      {"SM2 point with ECC512 selected", 2, ctl::kInputHex, sm2G, {}, false},
      {"ECC512 G", 2, ctl::kInputHex, ecc512G(), {}, true},
      {"ECC512 G with SM2 selected", 1, ctl::kInputHex, ecc512G(), {}, false},
      {"empty box", 1, 0, "", {}, false},
      {"raw bytes in a file", 1, ctl::kInputFile, "@", raw, true},
      {"file longer than a page buffer", 1, ctl::kInputFile, "@", concat(raw, Bytes(4096, 0)),
       false},
      {"missing file", 1, ctl::kInputFile, "/nonexistent/pavrel-point", {}, false},
      {"text longer than a page buffer",
       1,
       ctl::kInputHex,
       sm2G + QString(4000, QLatin1Char(' ')),
       {},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PageUnderTest<PavrelDlgSM2Point> t;
    QTemporaryDir dir;
    t.selections.keyAlgId = c.keyAlgId;
    if (c.inputRadio != 0) t.press(c.inputRadio);
    QString input = c.input;
    if (input == QStringLiteral("@")) {
      input = dir.filePath("point.bin");
      writeAll(input, c.file);
    }
    t.set(ctl::kInput, input);
    t.press(1);
    // Exactly one message in each case. Missing or unreadable input gets the same answer as a
    // point off the curve.
    EXPECT_EQ(t.sink.messages, std::vector<QString>{c.onCurve ? QStringLiteral("点正确！")
                                                              : QStringLiteral("点不正确！")});
    EXPECT_EQ(t.text(ctl::kInput), input) << "the page writes nothing";
  }
}

TEST(PointPage, NoGroupOutlivesAnAction) {
  PageUnderTest<PavrelDlgSM2Point> t;
  t.set(ctl::kInput, kSm2G);
  t.press(1);
  // Both slots are checked, not just the one for the selected curve: after the press returns,
  // neither may still hold a group that a later action could pick up.
  EXPECT_EQ(CurveRegistry::Group(CurveSlot::Sm2), nullptr);
  EXPECT_EQ(CurveRegistry::Group(CurveSlot::GmEcc512), nullptr);
}

}  // namespace
