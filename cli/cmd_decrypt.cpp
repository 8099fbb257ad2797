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

#include <openssl/crypto.h>

#include <CLI/CLI.hpp>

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

// A named layout: the input streams through once. Each reading the layout
// allows (C1 with or without 04) is a candidate decrypted side by side.
int run_named_layout(const DecryptOptions& o, Io& io) {
  const lumetra::Curve& curve = o.curve.value();
  const std::optional<CipherLayout> wanted = parse_layout(o.layout);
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
  std::erase_if(readings, [&](const CipherReading& r) { return r.layout != *wanted; });
  const bool any_der = std::any_of(readings.begin(), readings.end(), [](const CipherReading& r) {
    return r.layout == CipherLayout::kDer;
  });
  std::erase_if(readings, [](const CipherReading& r) { return !r.c1_on_curve; });
  if (readings.empty()) {
    if (wanted == CipherLayout::kDer && !any_der) {
      if (const auto misfit = der_length_misfit(curve, window.data(), have, total)) {
        throw UsageError(o.data.source_name() + ": " + *misfit);
      }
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


// ---------------------------------------------------------------------------
// --layout auto: decide by C3, then release the winner's plaintext.
//
// The input is read where it is (a regular file, memory) or first copied,
// as ciphertext, into an unnamed temporary file, so that it can be read
// twice. One pass over it decides: the readings that share C1 and the
// length of C2 (the two raw layouts of the same bytes) share one key
// stream (lumetra::MultiDecryptStream), each with its own check digest, and
// their plaintexts are compared piece by piece, in a wiped buffer, to tell
// two matching readings with one answer from an ambiguous ciphertext.
//
// The first reading's plaintext goes, during that pass, exactly where a
// named layout would put it: into the writer's temporary file for a
// regular --out, or into the one unnamed spool for standard output, a
// device or a FIFO. When that reading wins (C1 || C2 || C3, what encrypt
// writes by default) nothing more is done: the file is renamed into place or
// the spool copied out. When another reading wins, that destination is
// dropped and the winner is decrypted once more, from the input, with its C3
// checked again before anything is released (a regular file may have been
// changed since the first pass). No plaintext is ever kept in two places.

// A reading of the deciding pass.
struct AutoReading {
  CipherReading reading;
  std::size_t group = 0;  // its MultiDecryptStream
  std::size_t lane = 0;   // its place in that stream
  Bytes plain;            // this piece of its plaintext
  bool matched = false;
};

// Readings with the same C1 and the same length of C2, decrypted together.
struct AutoGroup {
  lumetra::MultiDecryptStream stream;
  std::vector<std::size_t> members;  // indexes into the readings
  std::uint64_t c2_length = 0;
  std::uint64_t first_offset = 0;  // the smallest C2 offset of its members
  std::uint64_t spread = 0;        // the largest C2 offset less the smallest
  Bytes window;                    // input bytes covering every member's piece
};

// Where the released plaintext goes, and what waits for the check: the
// writer's temporary file (a regular --out), or an unnamed spool copied to
// standard output, a device or a FIFO once C3 matched.
class Destination {
 public:
  Destination(const OutputOption& out, Io& io) : out_(out), io_(io) { open(); }

  void write(ByteView piece) {
    if (spool_) {
      spool_->write(piece);
    } else {
      sink_->write(piece);
    }
  }
  // Drops everything written; the destination starts empty again.
  void restart() {
    if (spool_) {
      spool_->truncate();
    } else {
      sink_.reset();  // removes the writer's temporary file
      open();
    }
  }
  // Releases what was written: only once its C3 matched.
  void release() {
    if (spool_) spool_->copy_to(*sink_);
    sink_->commit();
  }

 private:
  void open() {
    sink_.emplace(out_, io_, Rendering::Hex);
    if (!sink_->can_take_back() && !spool_) spool_.emplace("decrypt");
  }

  const OutputOption& out_;
  Io& io_;
  std::optional<ResultSink> sink_;
  std::optional<TempFile> spool_;
};

[[noreturn]] void input_changed(const DecryptOptions& o) {
  throw OperationFailed("decrypt: " + o.data.source_name() + " changed while it was read");
}

// Reads |n| bytes from |offset| exactly.
void read_exactly(RereadableInput& input, const DecryptOptions& o, std::uint64_t offset,
                  std::uint8_t* out, std::size_t n) {
  if (input.read_at(offset, std::span<std::uint8_t>(out, n)) != n) input_changed(o);
}

// One reading decrypted from |input| into |dest|, which is released only if
// its C3 matches.
void decrypt_again(RereadableInput& input, const DecryptOptions& o, const lumetra::Curve& curve,
                   const Bytes& d, const CipherReading& r, Destination& dest) {
  lumetra::DecryptStream dec;
  if (dec.begin(curve, r.c1, r.c1_length, d.data()) != RC_OK) throw OperationFailed(kFailed);
  Bytes chunk(kStreamChunk);
  WipeOnExit wipe(chunk);
  for (std::uint64_t at = 0; at < r.c2_length;) {
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(r.c2_length - at, chunk.size()));
    read_exactly(input, o, r.c2_offset + at, chunk.data(), n);
    if (dec.update(chunk.data(), n, chunk.data()) != RC_OK) throw OperationFailed(kFailed);
    dest.write(ByteView(chunk.data(), n));
    at += n;
  }
  std::uint8_t c3[kCipherC3Length];
  read_exactly(input, o, r.c3_offset, c3, sizeof c3);
  if (dec.finish(c3) != RC_OK) input_changed(o);
  dest.release();
}

int run_auto(const DecryptOptions& o, Io& io) {
  const lumetra::Curve& curve = o.curve.value();
  PassPhrase pass(o.password, io);
  Bytes d = read_private_key(o.key, curve, io, &pass);
  WipeOnExit wipe_d(d);
  const std::size_t overhead = curve.cipher_overhead();

  RereadableInput input(o.data, io, "decrypt");
  const std::uint64_t total = input.size();
  Bytes head(static_cast<std::size_t>(std::min<std::uint64_t>(total, kHead)));
  head.resize(input.read_at(0, head));
  if (head.size() != std::min<std::uint64_t>(total, kHead)) input_changed(o);

  CurveScope groups_built;
  std::vector<CipherReading> found = lumetra::cipher_readings(curve, head.data(), head.size(), total);
  const bool any_der = std::any_of(found.begin(), found.end(), [](const CipherReading& r) {
    return r.layout == CipherLayout::kDer;
  });
  std::erase_if(found, [](const CipherReading& r) { return !r.c1_on_curve; });
  if (found.empty()) {
    if (!any_der) {
      if (const auto misfit = der_length_misfit(curve, head.data(), head.size(), total)) {
        throw UsageError(o.data.source_name() + ": " + *misfit);
      }
      if (total <= overhead) {
        throw UsageError(o.data.source_name() + ": a ciphertext is longer than " +
                         std::to_string(overhead) + " bytes on " + std::string(curve.name()) +
                         ", got " + std::to_string(total));
      }
    }
    throw OperationFailed(kFailed);  // C1 is not a point of the curve
  }

  // Readings and the streams they share.
  std::vector<AutoReading> readings;
  std::vector<std::unique_ptr<AutoGroup>> groups;
  for (const CipherReading& r : found) {
    AutoReading a;
    a.reading = r;
    a.plain.resize(kStreamChunk);
    std::size_t g = 0;
    for (; g < groups.size(); ++g) {
      const CipherReading& first = readings[groups[g]->members.front()].reading;
      if (groups[g]->c2_length == r.c2_length && groups[g]->members.size() <
              lumetra::MultiDecryptStream::kMaxReadings &&
          std::memcmp(first.c1, r.c1, r.c1_length) == 0) {
        break;
      }
    }
    if (g == groups.size()) {
      groups.push_back(std::make_unique<AutoGroup>());
      groups.back()->c2_length = r.c2_length;
      groups.back()->first_offset = r.c2_offset;
    }
    a.group = g;
    a.lane = groups[g]->members.size();
    groups[g]->members.push_back(readings.size());
    readings.push_back(std::move(a));
  }
  for (auto& g : groups) {
    std::uint64_t last = g->first_offset;
    for (std::size_t m : g->members) {
      g->first_offset = std::min(g->first_offset, readings[m].reading.c2_offset);
      last = std::max(last, readings[m].reading.c2_offset);
    }
    g->spread = last - g->first_offset;
    g->window.resize(kStreamChunk + static_cast<std::size_t>(g->spread));
    const CipherReading& first = readings[g->members.front()].reading;
    if (g->stream.begin(curve, first.c1, first.c1_length, d.data(), g->members.size()) != RC_OK) {
      throw OperationFailed(kFailed);
    }
  }
  struct Wipes {
    std::vector<AutoReading>& readings;
    std::vector<std::unique_ptr<AutoGroup>>& groups;
    ~Wipes() {
      for (auto& r : readings) OPENSSL_cleanse(r.plain.data(), r.plain.size());
      for (auto& g : groups) OPENSSL_cleanse(g->window.data(), g->window.size());
    }
  } wipes{readings, groups};

  // Pairs of readings whose plaintexts have been the same so far: the same
  // length, no piece different.
  std::vector<std::vector<bool>> same(readings.size(), std::vector<bool>(readings.size(), false));
  for (std::size_t i = 0; i < readings.size(); ++i) {
    for (std::size_t j = 0; j < readings.size(); ++j) {
      same[i][j] = readings[i].reading.c2_length == readings[j].reading.c2_length;
    }
  }

  Destination dest(o.out, io);
  std::uint64_t longest = 0;
  for (const auto& g : groups) longest = std::max(longest, g->c2_length);
  for (std::uint64_t at = 0; at < longest; at += kStreamChunk) {
    for (auto& g : groups) {
      if (at >= g->c2_length) continue;
      const std::size_t n =
          static_cast<std::size_t>(std::min<std::uint64_t>(g->c2_length - at, kStreamChunk));
      read_exactly(input, o, g->first_offset + at, g->window.data(),
                   n + static_cast<std::size_t>(g->spread));
      const std::uint8_t* in[lumetra::MultiDecryptStream::kMaxReadings];
      std::uint8_t* out[lumetra::MultiDecryptStream::kMaxReadings];
      for (std::size_t m : g->members) {
        AutoReading& r = readings[m];
        in[r.lane] = g->window.data() + (r.reading.c2_offset - g->first_offset);
        out[r.lane] = r.plain.data();
      }
      if (g->stream.update(in, n, out) != RC_OK) throw OperationFailed(kFailed);
    }
    const std::size_t n0 = static_cast<std::size_t>(
        std::min<std::uint64_t>(readings[0].reading.c2_length - std::min(at, readings[0].reading.c2_length),
                                kStreamChunk));
    if (n0 > 0) dest.write(ByteView(readings[0].plain.data(), n0));
    for (std::size_t i = 0; i < readings.size(); ++i) {
      for (std::size_t j = i + 1; j < readings.size(); ++j) {
        if (!same[i][j] || at >= readings[i].reading.c2_length) continue;
        const std::size_t n = static_cast<std::size_t>(
            std::min<std::uint64_t>(readings[i].reading.c2_length - at, kStreamChunk));
        if (CRYPTO_memcmp(readings[i].plain.data(), readings[j].plain.data(), n) != 0) {
          same[i][j] = same[j][i] = false;
        }
      }
    }
  }

  std::vector<lumetra::CipherOutcome> outcomes;
  for (AutoReading& r : readings) {
    std::uint8_t c3[kCipherC3Length];
    read_exactly(input, o, r.reading.c3_offset, c3, sizeof c3);
    r.matched = groups[r.group]->stream.finish(r.lane, c3) == RC_OK;
    lumetra::CipherOutcome outcome;
    outcome.c3_matched = r.matched;
    outcomes.push_back(outcome);
  }
  const lumetra::CipherChoice choice = lumetra::choose_cipher_reading(
      outcomes, [&](std::size_t a, std::size_t b) { return bool(same[a][b]); });
  if (choice.kind == lumetra::CipherChoice::kNoneMatched) throw OperationFailed(kFailed);
  if (choice.kind == lumetra::CipherChoice::kAmbiguous) {
    std::string which;
    for (const AutoReading& r : readings) {
      if (!r.matched) continue;
      which += (which.empty() ? "" : " and as ") + describe_reading(r.reading);
    }
    throw UsageError(o.data.source_name() + ": ambiguous ciphertext: it decrypts as " + which +
                     " to different plaintexts; give --layout");
  }
  const CipherReading& chosen = readings[choice.index].reading;
  if (o.verbose) {
    io.err << "lumetra: decrypt: layout " << describe_reading(chosen) << '\n';
  }
  if (choice.index == 0) {
    dest.release();
  } else {
    dest.restart();
    decrypt_again(input, o, curve, d, chosen, dest);
  }
  return kExitOk;
}

int run_decrypt(const DecryptOptions& o, Io& io) {
  return o.layout == "auto" ? run_auto(o, io) : run_named_layout(o, io);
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
      "by its structure; for raw bytes it checks both orders in one pass (one key\n"
      "stream, a check value per order) and takes the one whose C3 matches, and refuses\n"
      "bytes that decrypt both ways to different plaintexts. When C1 || C3 || C2 wins,\n"
      "the ciphertext is decrypted a second time; standard input is first copied, as\n"
      "ciphertext, into an unnamed temporary file so it can be read twice.\n"
      "Memory stays constant whatever the size. Nothing of the plaintext is released\n"
      "before C3 matched: a --out file is replaced only then, and for standard output,\n"
      "a device or a FIFO the plaintext waits in one unnamed temporary file in $TMPDIR.");
}

}  // namespace lumetra::cli
