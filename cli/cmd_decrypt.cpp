// lumetra decrypt: the plaintext of a ciphertext under a private key, in any
// of the layouts (C1 || C2 || C3, C1 || C3 || C2, DER), told apart by their
// structure and by which check value C3 matches.
#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Lumetra/cipher_layout.h"
#include "cli_bytes.h"
#include "cli_cipher.h"
#include "cli_input.h"
#include "cli_keys.h"
#include "cli_output.h"
#include "commands.h"

namespace lumetra::cli {
namespace {

using lumetra::CipherLayout;
using lumetra::CipherReading;
using lumetra::kCipherC3Length;
using lumetra::kCipherLengthUnknown;

struct DecryptOptions {
  CurveOption curve;
  BytesArg key;
  PasswordOption password;
  DataInput data;
  std::string layout = "auto";
  bool verbose = false;
  OutputOption out;
};

const char kFailed[] = "decrypt: decryption failed (wrong key, wrong curve or altered ciphertext)";

// The head read before anything is decided: every layout's part before C2,
// and one byte more to see whether the input goes on.
constexpr std::size_t kHead = lumetra::kMaxCipherHeadLength + 1;

// One reading of the ciphertext being decrypted. Every candidate runs over
// the same pass: its C2 is a range of the input (in c1c2c3 and c1c3c2 with
// the same C1 the ranges are 32 bytes apart), its plaintext goes to its own
// place, and at the end its C3 decides.
struct Candidate {
  CipherReading reading;
  lumetra::DecryptStream dec;
  enum class End {
    kKnown,     // C2 ends at c2_end (DER, or a raw reading of known length)
    kBeforeC3,  // c1c2c3 of unknown length: C2 stops 32 bytes before the end
    kAtEnd,     // c1c3c2 of unknown length: C2 runs to the end
  } end = End::kKnown;
  std::uint64_t c2_end = 0;
  std::uint64_t fed = 0;  // the next input offset of C2 to decrypt
  std::uint8_t c3[kCipherC3Length] = {};
  std::optional<TempFile> spool;
  std::string refused;  // why the input's length does not fit this reading
  bool matched = false;
};

int run_decrypt(const DecryptOptions& o, Io& io) {
  const lumetra::Curve& curve = o.curve.value();
  const bool automatic = o.layout == "auto";
  const std::optional<CipherLayout> wanted =
      automatic ? std::nullopt : std::optional<CipherLayout>(parse_layout(o.layout));
  PassPhrase pass(o.password, io);
  Bytes d = read_private_key(o.key, curve, io, &pass);
  WipeOnExit wipe_d(d);
  const std::size_t overhead = curve.cipher_overhead();

  ByteSource source(o.data, io);
  // |window| holds the input bytes [base, base + have).
  Bytes window(kHead + kStreamChunk);
  std::uint64_t base = 0;
  std::size_t have = source.read(std::span<std::uint8_t>(window.data(), kHead));
  bool ended = have < kHead;
  const std::uint64_t total = ended ? have : source.known_size().value_or(kCipherLengthUnknown);

  CurveScope groups;
  std::vector<CipherReading> readings = lumetra::cipher_readings(curve, window.data(), have, total);
  std::erase_if(readings, [&](const CipherReading& r) { return wanted && r.layout != *wanted; });
  const bool any_der = std::any_of(readings.begin(), readings.end(), [](const CipherReading& r) {
    return r.layout == CipherLayout::kDer;
  });
  std::erase_if(readings, [](const CipherReading& r) { return !r.c1_on_curve; });
  if (readings.empty()) {
    if (wanted == CipherLayout::kDer && !any_der) {
      throw UsageError(o.data.source_name() +
                       ": not a DER ciphertext (SEQUENCE of x, y, hash and ciphertext)");
    }
    if (!any_der && total <= overhead) {
      throw UsageError(o.data.source_name() + ": a ciphertext is longer than " +
                       std::to_string(overhead) + " bytes on " + std::string(curve.name()) +
                       ", got " + std::to_string(total));
    }
    throw OperationFailed(kFailed);  // C1 is not a point of the curve
  }

  // A regular --out file takes the plaintext of a single reading into the
  // writer's temporary file, renamed into place only after C3 matched.
  // Standard output, devices and FIFOs cannot take anything back, and with
  // several readings none is known to be the one: the plaintexts wait in
  // unnamed temporary files.
  ResultSink sink(o.out, io, Rendering::Hex);
  const bool direct = readings.size() == 1 && sink.can_take_back();
  std::vector<std::unique_ptr<Candidate>> candidates;
  for (const CipherReading& r : readings) {
    auto c = std::make_unique<Candidate>();
    c->reading = r;
    if (c->dec.begin(curve, r.c1, r.c1_length, d.data()) != RC_OK) continue;
    c->fed = r.c2_offset;
    if (r.c2_length != kCipherLengthUnknown) {
      c->c2_end = r.c2_offset + r.c2_length;
    } else {
      c->end =
          r.layout == CipherLayout::kC1C2C3 ? Candidate::End::kBeforeC3 : Candidate::End::kAtEnd;
    }
    // C3 before C2 lies within the head.
    if (r.c3_offset != kCipherLengthUnknown && r.c3_offset < r.c2_offset) {
      std::memcpy(c->c3, window.data() + r.c3_offset, kCipherC3Length);
    }
    if (!direct) c->spool.emplace("decrypt");
    candidates.push_back(std::move(c));
  }
  if (candidates.empty()) throw OperationFailed(kFailed);

  Bytes plain(kStreamChunk);
  WipeOnExit wipe_plain(plain);
  // Decrypts what each candidate can take of the window: C2 bytes that are
  // certainly not its C3.
  const auto feed = [&] {
    const std::uint64_t end = base + have;
    for (auto& c : candidates) {
      std::uint64_t stop = end;
      if (c->end == Candidate::End::kKnown) stop = std::min(stop, c->c2_end);
      if (c->end == Candidate::End::kBeforeC3)
        stop = end >= kCipherC3Length ? end - kCipherC3Length : 0;
      while (c->fed < stop) {
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(stop - c->fed, plain.size()));
        if (c->dec.update(window.data() + (c->fed - base), n, plain.data()) != RC_OK) {
          throw OperationFailed(kFailed);
        }
        if (c->spool) {
          c->spool->write(ByteView(plain.data(), n));
        } else {
          sink.write(ByteView(plain.data(), n));
        }
        c->fed += n;
      }
    }
  };
  for (;;) {
    feed();
    if (ended) break;
    // Every candidate has taken all but (at most) the last 32 bytes.
    const std::size_t keep = std::min<std::size_t>(have, kCipherC3Length);
    std::memmove(window.data(), window.data() + (have - keep), keep);
    base += have - keep;
    have = keep;
    const std::size_t more =
        source.read(std::span<std::uint8_t>(window.data() + have, window.size() - have));
    have += more;
    ended = more == 0;
  }

  // The input's length is known now: each reading's C2 and C3 either fit it
  // or the reading is refused.
  const std::uint64_t length = base + have;
  std::vector<lumetra::CipherOutcome> outcomes;
  std::string refused;
  for (auto& c : candidates) {
    const CipherReading& r = c->reading;
    const std::string as = " (read as " + describe_reading(r) + ")";
    switch (c->end) {
      case Candidate::End::kKnown:
        if (length < r.length) {
          c->refused = "the ciphertext is truncated: " + std::to_string(r.length) +
                       " bytes expected, got " + std::to_string(length) + as;
        } else if (length > r.length) {
          c->refused = std::to_string(length - r.length) + " bytes after the ciphertext" + as;
        } else if (r.layout == CipherLayout::kC1C2C3) {
          std::memcpy(c->c3, window.data() + (have - kCipherC3Length), kCipherC3Length);
        }
        break;
      case Candidate::End::kBeforeC3:
        if (length <= r.c2_offset + kCipherC3Length) {
          c->refused = "a ciphertext is longer than " + std::to_string(overhead) + " bytes";
        } else {
          std::memcpy(c->c3, window.data() + (have - kCipherC3Length), kCipherC3Length);
        }
        break;
      case Candidate::End::kAtEnd:
        if (length <= r.c2_offset) {
          c->refused = "a ciphertext is longer than " + std::to_string(overhead) + " bytes";
        }
        break;
    }
    lumetra::CipherOutcome outcome;
    if (c->refused.empty()) {
      outcome.c3_matched = c->dec.finish(c->c3) == RC_OK;
    } else if (refused.empty()) {
      refused = c->refused;
    }
    c->matched = outcome.c3_matched;
    outcomes.push_back(outcome);
  }
  const bool all_refused = std::all_of(candidates.begin(), candidates.end(),
                                       [](const auto& c) { return !c->refused.empty(); });
  if (all_refused) throw UsageError(o.data.source_name() + ": " + refused);

  const lumetra::CipherChoice choice =
      lumetra::choose_cipher_reading(outcomes, [&](std::size_t a, std::size_t b) {
        return candidates[a]->spool->same_as(*candidates[b]->spool);
      });
  if (choice.kind == lumetra::CipherChoice::kNoneMatched) throw OperationFailed(kFailed);
  if (choice.kind == lumetra::CipherChoice::kAmbiguous) {
    std::string which;
    for (const auto& c : candidates) {
      if (!c->matched) continue;
      which += (which.empty() ? "" : " and as ") + describe_reading(c->reading);
    }
    throw UsageError(o.data.source_name() + ": ambiguous ciphertext: it decrypts as " + which +
                     " to different plaintexts; give --layout");
  }
  Candidate& chosen = *candidates[choice.index];
  if (o.verbose) {
    io.err << "lumetra: decrypt: layout " << describe_reading(chosen.reading) << '\n';
  }
  if (chosen.spool) chosen.spool->copy_to(sink);
  sink.commit();
  return kExitOk;
}

}  // namespace

void register_decrypt(Registry& r) {
  auto o = std::make_shared<DecryptOptions>();
  CLI::App& cmd = r.add(r.root(), "decrypt",
                        "Decrypt a ciphertext of any size with a private key (C1 || C2 || C3, "
                        "C1 || C3 || C2 or DER)",
                        [o](Io& io) { return run_decrypt(*o, io); });
  add_curve_option(cmd, o->curve);
  add_private_key_option(cmd, "--key", o->key, "private key d (32 bytes on sm2, 64 on ecc512)")
      ->required();
  add_password_options(cmd, o->password);
  add_data_options(cmd, o->data, "ciphertext");
  cmd.add_option("--layout", o->layout,
                 "auto (the default: told by structure and by which C3 matches), c1c2c3, "
                 "c1c3c2 or der")
      ->check(CLI::IsMember({"auto", "c1c2c3", "c1c3c2", "der"}))
      ->type_name("LAYOUT");
  cmd.add_flag("--verbose", o->verbose, "say on standard error which layout was read");
  add_out_option(cmd, o->out,
                 "write the raw plaintext to PATH instead of hex to stdout; a file is put in "
                 "place only after the check value C3 matched");
  cmd.footer(
      "Raw layouts take C1 as 04 || x || y or as x || y without the 04. auto reads DER\n"
      "by its structure; for raw bytes it decrypts both orders in one pass and takes the\n"
      "one whose C3 matches, and refuses bytes that decrypt both ways.\n"
      "The ciphertext streams through in constant memory. Nothing of the plaintext is\n"
      "released before C3 matched: a --out file is replaced only then, and for standard\n"
      "output, a device, a FIFO or a choice between readings the plaintext waits in an\n"
      "unnamed temporary file.");
}

}  // namespace lumetra::cli
