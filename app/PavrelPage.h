// PavrelPage: what every tab page shares. A page owns its dialog model, reads
// its boxes and writes its results by the data-mode conventions, and shows
// failures through the message sink. Pages are widget-free: the shell hands
// their models to the Qt host, and tests drive them by control number.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "Lumetra/curve.h"
#include "ui/DialogModel.h"
#include "ui/DialogTemplate.h"
#include "ui/Services.h"

// How a page reads its input box and writes its output box.
enum DataMode : int {
  DATA_MODE_NONE = -1,   // no radio chosen yet
  DATA_MODE_FILE = 1,    // the box holds a file name
  DATA_MODE_STRING = 2,  // the box's text is the data
  DATA_MODE_HEX = 3,     // the box holds hexadecimal text
};

// Size of every page text buffer: a box yields at most PAGE_TEXT_MAX - 1 bytes
// of text, a file at most PAGE_TEXT_MAX bytes.
inline constexpr std::size_t PAGE_TEXT_MAX = 4096;

// Control numbers shared by the pages.
namespace ctl {
inline constexpr int kOk = 1;  // buttons 1, 2, 3: the page's actions
inline constexpr int kButton2 = 2;
inline constexpr int kButton3 = 3;
inline constexpr int kInputFile = 1001;
inline constexpr int kInputString = 1002;
inline constexpr int kInputHex = 1003;
inline constexpr int kOutputFile = 1004;
inline constexpr int kOutputString = 1005;
inline constexpr int kOutputHex = 1006;
inline constexpr int kInput = 1007;
inline constexpr int kKey = 1008;
inline constexpr int kParam = 1009;
inline constexpr int kOutput = 1010;
// One line of static text on the public-key pages: what the page works with
// under the current selections ("当前：SM2 / SM3").
inline constexpr int kCurrent = 1090;
}  // namespace ctl

// Hex digits of the longest values that boxes show whole, without scrolling:
// a public key x || y and a private key on ECC512, and a 32-byte value.
inline constexpr int kPublicKeyDigits = 256;
inline constexpr int kPrivateKeyDigits = 128;
inline constexpr int kDigest256Digits = 64;

// The two process-wide selections of the main window's selectors.
struct AlgSelections {
  int hashAlgId = 0;  // 1 SM3, 2 ZY512, 3 ZY256
  int keyAlgId = 0;   // 1 SM2, 2 ECC512
};

// What the shell gives every page.
struct PageContext {
  ui::Services services;
  AlgSelections* selections = nullptr;
};

using Bytes = std::vector<std::uint8_t>;

class PavrelPage {
 public:
  PavrelPage(const ui::DialogTemplate& dialogTemplate, PageContext& context);
  virtual ~PavrelPage();
  PavrelPage(const PavrelPage&) = delete;
  PavrelPage& operator=(const PavrelPage&) = delete;

  ui::DialogModel& dialog() { return dialog_; }
  const ui::DialogModel& dialog() const { return dialog_; }
  DataMode inputMode() const { return inputMode_; }
  DataMode outputMode() const { return outputMode_; }

  // Brings the page's ctl::kCurrent line, where its template has one, up to
  // date with the selectors; the shell calls it whenever one changes.
  void showCurrent();
  // An input file opened by openInputFile.
  struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

 protected:
  // The text of the ctl::kCurrent line: "当前：" and the key selector's
  // curve. Pages whose operations digest add the digest they use
  // (currentWith).
  virtual QString currentText() const { return currentCurve(); }
  // "当前：" and the key selector's curve.
  QString currentCurve() const;
  // The same with |digest|: "当前：ECC512 / ZY512".
  QString currentWith(ZyFinalType digest) const;
  // The name the window gives |digest|: SM3, ZY512 or ZY256.
  static QString digestLabel(ZyFinalType digest);

  // How the input box is read in the string and hex modes.
  enum class InputRule {
    Standard,     // hex mode decodes, string and no mode take the text
    HexAsString,  // the hex mode takes the text as well
    StringAsHex,  // the string and no modes decode as well
  };
  // How the output box is written in the string and hex modes. Under either
  // rule a result that is not text (see isText) is shown as upper-case hex
  // with the hex radio checked, whatever the mode: bytes read as text would be
  // lost in the box.
  enum class OutputRule {
    Standard,     // hex mode shows upper-case hex, string and no mode the bytes
    HexAsString,  // the hex mode shows the bytes as well
  };

  // Routes the data-mode radio buttons of the template to the two modes.
  void wireDataModes();
  // Tells the model which of the input and output boxes (those with a file
  // role) hold a file name: those in file mode.
  void showFileModes();

  // The text of box |id| in the locale's narrow encoding. False when the text
  // is longer than a page buffer holds (PAGE_TEXT_MAX - 1 bytes): the page
  // must not act on a cut input.
  bool readBoxText(int id, QByteArray& out) const;
  // Box |id| decoded as loose hex (pairs of characters, an odd last one
  // ignored). False when the text is too long or decodes to more than
  // |capacity| bytes.
  bool readHexBox(int id, std::size_t capacity, Bytes& out) const;
  // Which key a key box holds.
  enum class KeyKind { Private, Public };
  // How reading a key box went.
  enum class KeyBox {
    Read,     // |out| holds the bytes
    Refused,  // no key the page can use: the caller shows its failure message
    Stopped,  // the operator cancelled the pass phrase, or was told that it is
              // wrong: the action ends without another message
  };
  // Key box |id| for |curve|. The box's text is hex (any text that holds no
  // PEM block) or a key file's PEM text:
  //   - hex is decoded as readHexBox decodes it, at most |capacity| bytes, of
  //     any length: the caller applies its own length rules;
  //   - PEM text is read by the library (Lumetra/keyfile.h): a private key
  //     (SEC 1, PKCS #8, encrypted PKCS #8 or SEC 1, whose pass phrase is
  //     asked once through Services::passPhrases) gives d, w bytes; a PUBLIC
  //     KEY file or a certificate gives x || y, 2w bytes.
  // A key file on the other curve, a private key where a public one is asked
  // (and the reverse), a damaged block and a box longer than a page buffer
  // are Refused. A wrong pass phrase is said here, in a message box, and is
  // Stopped like a cancelled prompt. The pass phrase and the key file's
  // decoded bytes are wiped before this returns; |out| is the caller's to
  // wipe.
  KeyBox readKeyBox(int id, KeyKind kind, const lumetra::Curve& curve, std::size_t capacity,
                    Bytes& out) const;
  // A key pair from two key boxes as readKeyBox reads them: the public key
  // x || y from |publicId| first, then d from |privateId| (its pass phrase is
  // not asked when the public key is already refused). Refused when either
  // is; Stopped when reading d was.
  KeyBox readKeyPair(int privateId, int publicId, const lumetra::Curve& curve, Bytes& d,
                     Bytes& xy) const;
  // The input box by input mode. False when the text or the file is longer
  // than a page buffer, and in file mode when the file cannot be read (see
  // openInputFile); an empty file is the empty input.
  bool readInput(Bytes& out, InputRule rule = InputRule::Standard) const;
  // True when the output box can be used: in file mode its text is the file
  // name, which must not be cut.
  bool outputBoxUsable() const;
  // Writes |data| by output mode: to the file named in the output box (which
  // keeps its text) through the library's safe writer, as upper-case hex, or
  // as text when it is text; a result that is not text goes into the box as
  // hex and the hex output radio is checked. False when the file could not be
  // written (an existing file is then as it was); the caller shows its
  // failure message.
  [[nodiscard]] bool writeOutput(const std::uint8_t* data, std::size_t length,
                                 OutputRule rule = OutputRule::Standard);
  [[nodiscard]] bool writeOutput(const Bytes& data, OutputRule rule = OutputRule::Standard) {
    return writeOutput(data.data(), data.size(), rule);
  }

  // Opens the file an input box names, read-only, for every page that reads
  // one. Null when there is no such file, it cannot be opened (no
  // permission, a socket) or it is a folder: a name that reads nothing is
  // the page's failure, never the empty input.
  static FilePtr openInputFile(const QByteArray& fileName);
  // Reads at most PAGE_TEXT_MAX bytes of |fileName| (openInputFile). False
  // when the file cannot be opened or read, or is longer than that.
  static bool readFile(const QByteArray& fileName, Bytes& out);
  // Upper-case hex of |length| bytes, in full.
  static QString hexText(const std::uint8_t* data, std::size_t length);
  // Whether |length| bytes read as text in the locale's encoding: they decode
  // and encode back unchanged and hold no control characters other than tab
  // and line breaks (a zero byte included). The empty result is text.
  static bool isText(const std::uint8_t* data, std::size_t length);
  static bool isText(const Bytes& data) { return isText(data.data(), data.size()); }

  // A message box with OK and the application's name as caption.
  void showMessage(const char* utf8Text) const;

  int hashAlgId() const { return context_.selections->hashAlgId; }
  int keyAlgId() const { return context_.selections->keyAlgId; }
  // The curve of the key selector; SM2 when nothing else is chosen.
  const lumetra::Curve& curve() const;
  ui::TaskRunner& tasks() const;

 private:
  // The drop handler of key boxes: puts the text of the key file at |path|
  // (lumetra::keyfile::key_file_text) into box |id|. False, the box
  // unchanged, for a file that cannot be read or holds no key file.
  bool takeKeyFile(int id, const QString& path);
  // Checks the hex output radio (and unchecks the others) and takes hex as
  // the output mode, as the operator's click would.
  void checkOutputHex();

  ui::DialogModel dialog_;
  PageContext& context_;
  DataMode inputMode_ = DATA_MODE_NONE;
  DataMode outputMode_ = DATA_MODE_NONE;
};

// The layout shared by the encryption and the signature pages: a key box
// (public or private, so its copies are secret), an input and an output box
// each with its file/string/hex modes, and two action buttons in the bottom
// right corner (the first the default). |outputFile| says what the page does
// with a file named in the output box.
ui::DialogTemplate keyInputOutputTemplate(int resourceId, const char* firstAction,
                                          const char* secondAction,
                                          ui::FileRole outputFile = ui::FileRole::Write);
