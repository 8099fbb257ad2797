// lumetra sm4 encrypt|decrypt: SM4 in any of its modes over data of any size,
// streamed through Lumetra/sm4.h in pieces, so memory stays flat.
//
// Decryption that can still be refused at its end (a tag that does not
// match, a wrong padding, a length the mode cannot take) releases nothing
// before the end was accepted: a --out file is replaced only then, and
// standard output, a device or a FIFO gets the plaintext from an unnamed
// temporary file (Lumetra/layout_io.h's Spool) once it was.
#include <openssl/rand.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "Lumetra/layout_io.h"
#include "Lumetra/sm4.h"
#include "Lumetra/wipe.h"
#include "cli_bytes.h"
#include "cli_cipher.h"
#include "cli_input.h"
#include "cli_output.h"
#include "cli_progress.h"
#include "cli_secret_key.h"
#include "commands.h"

namespace lumetra::cli {
namespace {

// The one answer to every refused decryption: which check failed (the tag,
// the padding) is not told, so that the answer cannot serve as an oracle.
constexpr const char* kDecryptionFailed =
    "sm4 decrypt: decryption failed (wrong key, IV or tag, or altered data)";

struct ModeInfo {
  const char* name;
  lumetra::Sm4Mode mode;
  std::size_t drawn_iv;  // the length of an IV drawn for encryption; 0: none taken
};

constexpr ModeInfo kModes[] = {
    {"ecb", lumetra::Sm4Mode::Ecb, 0},  {"cbc", lumetra::Sm4Mode::Cbc, 16},
    {"cfb", lumetra::Sm4Mode::Cfb, 16}, {"ofb", lumetra::Sm4Mode::Ofb, 16},
    {"ctr", lumetra::Sm4Mode::Ctr, 16}, {"gcm", lumetra::Sm4Mode::Gcm, 12},
    {"ccm", lumetra::Sm4Mode::Ccm, 12}, {"xts", lumetra::Sm4Mode::Xts, 16},
};

struct PaddingName {
  const char* name;
  lumetra::Sm4Padding padding;
};

constexpr PaddingName kPaddings[] = {
    {"pkcs7", lumetra::Sm4Padding::Pkcs7}, {"none", lumetra::Sm4Padding::None},
    {"zero", lumetra::Sm4Padding::Zero},   {"iso7816", lumetra::Sm4Padding::Iso7816},
    {"x923", lumetra::Sm4Padding::X923},   {"iso10126", lumetra::Sm4Padding::Iso10126},
};

struct Sm4CommandOptions {
  bool encrypt = true;
  std::string mode;
  BytesArg key;
  BytesArg iv;
  std::string padding = "pkcs7";
  CLI::Option* padding_option = nullptr;
  BytesArg aad;
  std::size_t tag_length = 16;
  CLI::Option* tag_option = nullptr;
  std::string xts = "gb";
  CLI::Option* xts_option = nullptr;
  int ctr_width = 128;
  CLI::Option* ctr_option = nullptr;
  DataInput data;
  OutputOption out;
  ProgressOption progress;
};

const ModeInfo& mode_named(const std::string& name) {
  for (const ModeInfo& m : kModes) {
    if (name == m.name) return m;
  }
  throw UsageError("--mode: unknown mode '" + name + "'");
}

lumetra::Sm4Padding padding_named(const std::string& name) {
  for (const PaddingName& p : kPaddings) {
    if (name == p.name) return p.padding;
  }
  throw UsageError("--padding: unknown padding '" + name + "'");
}

bool is_aead(lumetra::Sm4Mode mode) {
  return mode == lumetra::Sm4Mode::Gcm || mode == lumetra::Sm4Mode::Ccm;
}

bool is_padded(lumetra::Sm4Mode mode) {
  return mode == lumetra::Sm4Mode::Ecb || mode == lumetra::Sm4Mode::Cbc;
}

bool given(const CLI::Option* option) { return option != nullptr && option->count() > 0; }

// An option that the mode does not read is refused rather than ignored: a
// --padding given to ctr or a --tag-length given to cbc shows a mistaken
// belief about what the data is.
void refuse_foreign_options(const Sm4CommandOptions& o, const ModeInfo& m) {
  const std::string mode = m.name;
  if (given(o.padding_option) && !is_padded(m.mode)) {
    throw UsageError("--padding: only ecb and cbc are padded, not " + mode);
  }
  if (o.aad.given() && !is_aead(m.mode)) {
    throw UsageError("--aad: only gcm and ccm authenticate additional data, not " + mode);
  }
  if (given(o.tag_option) && !is_aead(m.mode)) {
    throw UsageError("--tag-length: only gcm and ccm have a tag, not " + mode);
  }
  if (given(o.xts_option) && m.mode != lumetra::Sm4Mode::Xts) {
    throw UsageError("--xts: the tweak rule applies to xts only, not " + mode);
  }
  if (given(o.ctr_option) && m.mode != lumetra::Sm4Mode::Ctr) {
    throw UsageError("--ctr-width: the counter width applies to ctr only, not " + mode);
  }
  if (m.drawn_iv == 0 && o.iv.given()) throw UsageError("--iv: ecb takes no IV");
}

// The option a refusal of sm4_options_problem is about: the first word of
// the refusal that names one ("the key must be 16 bytes, got 15" is about
// --key, "a ccm nonce is 7 to 13 bytes" about --iv).
std::string option_of_problem(const std::string& problem) {
  std::string word;
  auto option_of_word = [](const std::string& w) -> const char* {
    if (w == "key" || w == "keys") return "--key";
    if (w == "iv" || w == "nonce" || w == "tweak" || w == "counter") return "--iv";
    if (w == "tag") return "--tag-length";
    if (w == "aad") return "--aad";
    if (w == "padding") return "--padding";
    if (w == "width") return "--ctr-width";
    return nullptr;
  };
  for (std::size_t i = 0; i <= problem.size(); ++i) {
    const unsigned char c = i < problem.size() ? static_cast<unsigned char>(problem[i]) : ' ';
    if (std::isalnum(c) != 0) {
      word += static_cast<char>(std::tolower(c));
      continue;
    }
    if (const char* option = option_of_word(word)) return option;
    word.clear();
  }
  return "--mode";
}

void refuse_problem(const lumetra::Sm4Options& options) {
  const std::string problem = lumetra::sm4_options_problem(options);
  if (!problem.empty()) throw UsageError(option_of_problem(problem) + ": " + problem);
}

// What is wrong with |total| bytes of input for the mode, or nothing: the
// lengths a mode cannot take are bad input, told before anything is done
// when the length is known and otherwise when the data ended.
std::optional<std::string> length_problem(const Sm4CommandOptions& o, const ModeInfo& m,
                                          lumetra::Sm4Padding padding, std::uint64_t total) {
  const std::string n = std::to_string(total) + (total == 1 ? " byte" : " bytes");
  const std::string mode = m.name;
  if (is_padded(m.mode)) {
    if (padding == lumetra::Sm4Padding::None && total % 16 != 0) {
      return "without padding " + mode + " takes whole 16-byte blocks, got " + n;
    }
    // Zero padding adds nothing to empty data (nor does none); every other
    // padding adds a block.
    if (!o.encrypt && total % 16 != 0) {
      return "padded " + mode + " ciphertext is whole 16-byte blocks, got " + n;
    }
    if (!o.encrypt && total == 0 && padding != lumetra::Sm4Padding::Zero &&
        padding != lumetra::Sm4Padding::None) {
      return mode + " ciphertext padded with " + o.padding + " is one block or more, got " + n;
    }
  }
  if (m.mode == lumetra::Sm4Mode::Xts && total < 16) {
    return "xts takes at least 16 bytes, got " + n;
  }
  if (is_aead(m.mode) && !o.encrypt && total < o.tag_length) {
    return mode + " ciphertext ends in its " + std::to_string(o.tag_length) + "-byte tag, got " + n;
  }
  return std::nullopt;
}

// Where the result goes: the sink itself, or, when it must be held back
// until the end was accepted and the sink cannot take back what it got, a
// spool copied out then. |preamble| is printed on standard output just
// before the first byte reaches the sink (or at the release of an empty
// result), so that a refused run prints nothing.
class Destination {
 public:
  Destination(lumetra::ByteSink& out, bool hold, const std::string& what, Io& io,
              std::string preamble)
      : out_(out), io_(io), preamble_(std::move(preamble)) {
    out_.open();
    if (hold && !out_.can_take_back()) {
      spool_.emplace();
      if (!spool_->is_open()) {
        throw OperationFailed(what + ": no temporary file: " + std::strerror(spool_->error()));
      }
    }
    what_ = what;
  }

  void write(const std::uint8_t* data, std::size_t length) {
    if (length == 0) return;
    if (!spool_) {
      print_preamble();
      out_.write(data, length);
    } else if (!spool_->write(data, length)) {
      failed();
    }
  }

  void release() {
    print_preamble();
    if (spool_ && !spool_->copy_to(out_)) failed();
    out_.commit();
  }

 private:
  void print_preamble() {
    if (preamble_.empty()) return;
    io_.out << preamble_;
    preamble_.clear();
  }

  [[noreturn]] void failed() {
    throw OperationFailed(what_ + ": temporary file: " + std::strerror(spool_->error()));
  }

  lumetra::ByteSink& out_;
  Io& io_;
  std::string preamble_;
  std::optional<lumetra::Spool> spool_;
  std::string what_;
};

// The data, read once in order: from the data input, or, for ccm, which
// needs the message's length before its first byte, from a copy whose length
// is known (a regular file is read in place).
class Sm4Input {
 public:
  Sm4Input(const DataInput& data, Io& io, bool needs_length, const std::string& what)
      : name_(data.source_name()) {
    if (needs_length) {
      rereadable_.emplace(data, io, what);
    } else {
      stream_.emplace(data, io);
    }
  }

  std::optional<std::uint64_t> known_size() const {
    if (rereadable_) return rereadable_->size();
    return stream_->known_size();
  }

  std::size_t read(std::uint8_t* buffer, std::size_t length) {
    if (stream_) return stream_->read(buffer, length);
    const std::size_t got = rereadable_->read_at(offset_, buffer, length);
    offset_ += got;
    return got;
  }

  const std::string& name() const { return name_; }

 private:
  std::optional<StreamInput> stream_;
  std::optional<RereadableInput> rereadable_;
  std::uint64_t offset_ = 0;
  std::string name_;
};

int run_sm4(const Sm4CommandOptions& o, Io& io) {
  const std::string what = o.encrypt ? "sm4 encrypt" : "sm4 decrypt";
  const ModeInfo& m = mode_named(o.mode);
  refuse_foreign_options(o, m);
  const lumetra::Sm4Padding padding = padding_named(o.padding);

  Bytes key = read_secret_key(
      o.key, io,
      {m.mode == lumetra::Sm4Mode::Xts ? lumetra::SM4_XTS_KEY_SIZE : lumetra::SM4_KEY_SIZE});
  WipeOnExit wipe_key(key);

  Bytes iv;
  bool drawn = false;
  if (o.iv.given()) {
    iv = o.iv.bytes(io);
  } else if (m.drawn_iv != 0) {
    if (!o.encrypt) {
      throw UsageError("--iv: " + std::string(m.name) +
                       " decryption needs the IV (nonce, counter block or tweak) the "
                       "encryption used");
    }
    if (o.out.given() && o.out.path == "-") {
      throw UsageError(
          "--out: a drawn IV and raw ciphertext cannot share standard output; give --iv, or "
          "--out FILE");
    }
    // A fresh IV for every encryption, never a fixed default: a repeated IV
    // (nonce, counter) under one key gives away the plaintext in most modes.
    iv.resize(m.drawn_iv);
    if (RAND_bytes(iv.data(), static_cast<int>(iv.size())) != 1) {
      throw OperationFailed(what + ": the random number generator failed");
    }
    drawn = true;
  }
  const Bytes aad = o.aad.given() ? o.aad.bytes(io) : Bytes{};

  lumetra::Sm4Options options;
  options.mode = m.mode;
  options.encrypt = o.encrypt;
  options.key = key.data();
  options.key_length = key.size();
  options.iv = iv.empty() ? nullptr : iv.data();
  options.iv_length = iv.size();
  options.padding = padding;
  options.ctr_width = o.ctr_width;
  options.xts = o.xts == "ieee" ? lumetra::Sm4XtsTweak::Ieee : lumetra::Sm4XtsTweak::Gb;
  options.tag_length = o.tag_length;
  options.aad = aad.empty() ? nullptr : aad.data();
  options.aad_length = aad.size();
  refuse_problem(options);

  const bool ccm = m.mode == lumetra::Sm4Mode::Ccm;
  Sm4Input input(o.data, io, ccm, what);
  const std::optional<std::uint64_t> size = input.known_size();
  if (size) {
    if (const auto problem = length_problem(o, m, padding, *size)) {
      throw UsageError(input.name() + ": " + *problem);
    }
  }
  if (ccm) {
    options.message_length = o.encrypt ? *size : *size - o.tag_length;
    refuse_problem(options);  // a message too long for the nonce's length field
  }

  lumetra::Sm4Cipher cipher;
  if (cipher.begin(options) != RC_OK) throw OperationFailed(what + ": the cipher did not start");

  // Decryption that finish can still refuse is held back until it did not;
  // so is encryption without padding, refused at the end when the data does
  // not fill whole blocks.
  const bool hold = o.encrypt
                        ? is_padded(m.mode) && padding == lumetra::Sm4Padding::None
                        : m.mode != lumetra::Sm4Mode::Cfb && m.mode != lumetra::Sm4Mode::Ofb &&
                              m.mode != lumetra::Sm4Mode::Ctr;
  SinkOutput sink(o.out, io);
  Destination out(sink, hold, what, io,
                  drawn && !o.out.given() ? "iv=" + to_hex(iv) + "\nciphertext=" : "");

  Progress progress(o.progress, io, size);
  lumetra::WipedBytes in(kStreamChunk);
  lumetra::WipedBytes result(kStreamChunk + 2 * lumetra::SM4_BLOCK_SIZE);
  std::uint64_t total = 0;
  for (;;) {
    const std::size_t got = input.read(in.data(), in.size());
    total += got;
    progress.advance(got);
    if (got > 0) {
      // The bound depends on what the cipher holds back from earlier pieces.
      if (const std::size_t bound = cipher.update_bound(got); bound > result.size()) {
        lumetra::WipedBytes bigger(bound);
        result.bytes.swap(bigger.bytes);  // the old buffer is wiped as |bigger| goes
      }
      std::size_t written = 0;
      if (cipher.update(in.data(), got, result.data(), &written) != RC_OK) {
        // ccm refuses data beyond the length it was begun with, gcm data
        // beyond what its 32-bit block counter reaches under one IV.
        if (ccm) throw OperationFailed(what + ": " + input.name() + " grew while it was read");
        if (m.mode == lumetra::Sm4Mode::Gcm) {
          throw UsageError(input.name() +
                           ": gcm takes at most 68719476704 bytes (2^32 - 2 blocks) under one IV");
        }
        throw OperationFailed(what + ": failed");
      }
      out.write(result.data(), written);
    }
    if (got < in.size()) break;
  }
  lumetra::WipedBytes last(std::max<std::size_t>(cipher.finish_bound(), 1));
  std::size_t written = 0;
  const ResultCode rc = cipher.finish(last.data(), &written);
  if (rc == RC_BAD_ARGUMENT) {
    if (const auto problem = length_problem(o, m, padding, total)) {
      throw UsageError(input.name() + ": " + *problem);
    }
    // The length was accepted when it was known: the input changed since.
    if (size) throw OperationFailed(what + ": " + input.name() + " changed while it was read");
    throw OperationFailed(what + ": failed");
  }
  if (rc == RC_VERIFY_MISMATCH || (rc == RC_FAILED && !o.encrypt)) {
    throw OperationFailed(kDecryptionFailed);
  }
  if (rc != RC_OK) throw OperationFailed(what + ": failed");
  out.write(last.data(), written);
  progress.finish();  // before the result, which may go to the same terminal
  out.release();
  if (drawn && o.out.given()) print_named(io, {{"iv", ByteView(iv)}});
  return kExitOk;
}

std::vector<std::string> names_of_modes() {
  std::vector<std::string> names;
  for (const ModeInfo& m : kModes) names.emplace_back(m.name);
  return names;
}

std::vector<std::string> names_of_paddings() {
  std::vector<std::string> names;
  for (const PaddingName& p : kPaddings) names.emplace_back(p.name);
  return names;
}

void add_sm4_options(CLI::App& cmd, Sm4CommandOptions& o) {
  cmd.add_option("--mode", o.mode,
                 "ecb, cbc, cfb (CFB-128), ofb, ctr, gcm, ccm or xts (the key is K1 || K2)")
      ->required()
      ->check(CLI::IsMember(names_of_modes()))
      ->type_name("MODE");
  add_secret_key_option(cmd, "--key", o.key, "the key, 16 bytes (32 for xts: K1 || K2)")
      ->required();
  add_bytes_option(cmd, "--iv", o.iv,
                   std::string("the IV (cbc, cfb, ofb: 16 bytes), the initial counter block (ctr: "
                               "16 bytes), the nonce (gcm: 1 byte or more; ccm: 7 to 13) or the "
                               "tweak (xts: 16 bytes); ecb takes none") +
                       (o.encrypt ? "; without it a random one is drawn (12 bytes for gcm and "
                                    "ccm, 16 otherwise) and printed as iv="
                                  : "; required where the mode takes one"));
  o.padding_option = cmd.add_option("--padding", o.padding,
                                    "ecb and cbc: pkcs7 (the default), none (whole blocks only), "
                                    "zero, iso7816 (80 then zeros), x923 (zeros then the count) "
                                    "or iso10126 (random bytes then the count)")
                         ->check(CLI::IsMember(names_of_paddings()))
                         ->type_name("PADDING");
  add_bytes_option(cmd, "--aad", o.aad, "gcm and ccm: the additional authenticated data");
  o.tag_option = cmd.add_option("--tag-length", o.tag_length,
                                "gcm and ccm: the tag's length in bytes (gcm 4 to 16, ccm 4, 6, "
                                "..., 16; default 16)")
                     ->check(whole_number())
                     ->type_name("N");
  o.xts_option = cmd.add_option("--xts", o.xts,
                                "xts: how the tweak moves from block to block: gb (right shift, "
                                "feedback E1; the default) or ieee (IEEE 1619: left shift, "
                                "feedback 87)")
                     ->check(CLI::IsMember({"gb", "ieee"}))
                     ->type_name("RULE");
  o.ctr_option = cmd.add_option("--ctr-width", o.ctr_width,
                                "ctr: the counter is the last 32 bits of the counter block or "
                                "all 128 (the default)")
                     ->check(CLI::IsMember({32, 128}))
                     ->type_name("BITS");
  add_data_options(cmd, o.data, o.encrypt ? "plaintext" : "ciphertext");
  add_progress_options(cmd, o.progress);
  add_out_option(cmd, o.out,
                 o.encrypt ? "write the raw ciphertext to PATH instead of hex to stdout (a drawn "
                             "IV still prints as iv=)"
                           : "write the raw plaintext to PATH instead of hex to stdout; a file is "
                             "put in place only once the tag and padding were accepted");
}

}  // namespace

void register_sm4(Registry& r) {
  CLI::App& group = r.add_group(r.root(), "sm4", "Encrypt or decrypt data of any size with SM4");

  auto enc = std::make_shared<Sm4CommandOptions>();
  enc->encrypt = true;
  CLI::App& encrypt = r.add(
      group, "encrypt", "Encrypt with SM4 in the --mode asked for (gcm and ccm: ciphertext || tag)",
      [enc](Io& io) { return run_sm4(*enc, io); });
  add_sm4_options(encrypt, *enc);
  encrypt.footer(
      "The data streams through in flat memory; ccm needs its length first, so standard\n"
      "input and FIFOs are copied into an unnamed temporary file before it starts.\n"
      "Without --iv a fresh random IV is drawn: 'iv=HEX' then 'ciphertext=HEX' are\n"
      "printed (with --out, 'iv=HEX' only, and the ciphertext goes to the file). Keep\n"
      "the IV with the ciphertext: decrypt needs it. Never use one IV twice with a key.");

  auto dec = std::make_shared<Sm4CommandOptions>();
  dec->encrypt = false;
  CLI::App& decrypt =
      r.add(group, "decrypt",
            "Decrypt SM4 ciphertext in the --mode it was made in (gcm and ccm: ciphertext || "
            "tag, checked before any plaintext is released)",
            [dec](Io& io) { return run_sm4(*dec, io); });
  add_sm4_options(decrypt, *dec);
  decrypt.footer(
      "The data streams through in flat memory. In ecb, cbc, gcm, ccm and xts nothing of the\n"
      "plaintext is released before the tag (gcm, ccm) and the padding were accepted: a\n"
      "--out file is replaced only then, and for standard output, a device or a FIFO the\n"
      "plaintext waits in an unnamed temporary file in $TMPDIR. A wrong tag, a wrong\n"
      "padding and a wrong key all give the same answer (exit 1).");
}

}  // namespace lumetra::cli
