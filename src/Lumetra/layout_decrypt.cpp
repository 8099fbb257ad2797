// Streaming decryption with the layout named or told by structure and C3.
#include "Lumetra/layout_decrypt.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "Lumetra/cipher_layout.h"
#include "Lumetra/curve.h"
#include "Lumetra/wipe.h"

namespace lumetra {
namespace {

const char kFailed[] = "decryption failed (wrong key, wrong curve or altered ciphertext)";

// The head read before anything is decided: every layout's part before C2,
// and one byte more to see whether the input goes on.
constexpr std::size_t kHead = kMaxCipherHeadLength + 1;

// A refusal on its way out of the operation; caught at the entry points and
// never thrown past them.
struct Refusal {
  LayoutFault fault;
  std::string message;
};

[[noreturn]] void refuse(LayoutFault fault, std::string message) {
  throw Refusal{fault, std::move(message)};
}
[[noreturn]] void failed() { refuse(LayoutFault::kFailed, kFailed); }
[[noreturn]] void spool_failed(const Spool& spool) {
  refuse(LayoutFault::kFailed, std::string("temporary file: ") + std::strerror(spool.error()));
}

// A spool that was made, or the refusal.
std::unique_ptr<Spool> new_spool() {
  auto spool = std::make_unique<Spool>();
  if (!spool->is_open()) {
    refuse(LayoutFault::kFailed,
           std::string("no temporary file: ") + std::strerror(spool->error()));
  }
  return spool;
}

// The refusal of an input no reading fits: the DER length that misfits, a
// ciphertext too short, or (C1 off the curve) failure.
[[noreturn]] void refuse_unread(const Curve& curve, const std::uint8_t* head,
                                std::size_t headLength, std::uint64_t total, bool anyDer,
                                bool derOnly, const std::string& name) {
  const std::size_t overhead = curve.cipher_overhead();
  if (!anyDer) {
    if (const auto misfit = der_length_misfit(curve, head, headLength, total)) {
      refuse(LayoutFault::kBadInput, name + ": " + *misfit);
    }
    if (derOnly) {
      refuse(LayoutFault::kBadInput,
             name + ": not a DER ciphertext (SEQUENCE of x, y, hash and ciphertext)");
    }
    if (total <= overhead) {
      refuse(LayoutFault::kBadInput,
             name + ": a ciphertext is longer than " + std::to_string(overhead) + " bytes on " +
                 std::string(curve.name()) + ", got " + std::to_string(total));
    }
  }
  failed();  // C1 is not a point of the curve
}

[[noreturn]] void refuse_ambiguous(const std::vector<std::string>& matched,
                                   const std::string& name) {
  std::string which;
  for (const std::string& m : matched) which += (which.empty() ? "" : " and as ") + m;
  refuse(LayoutFault::kBadInput, name + ": ambiguous ciphertext: it decrypts as " + which +
                                     " to different plaintexts; give --layout");
}

// ---------------------------------------------------------------------------
// A named layout: the input streams through once.

// One reading of the ciphertext being decrypted. Every candidate runs over
// the same pass: its C2 is a range of the input (in c1c2c3 and c1c3c2 with
// the same C1 the ranges are 32 bytes apart), its plaintext goes to its own
// place, and at the end its C3 decides.
struct Candidate {
  CipherReading reading;
  DecryptStream dec;
  enum class End {
    kKnown,     // C2 ends at c2_end (DER, or a raw reading of known length)
    kBeforeC3,  // c1c2c3 of unknown length: C2 stops 32 bytes before the end
    kAtEnd,     // c1c3c2 of unknown length: C2 runs to the end
  } end = End::kKnown;
  std::uint64_t c2_end = 0;
  std::uint64_t fed = 0;  // the next input offset of C2 to decrypt
  std::uint8_t c3[kCipherC3Length] = {};
  std::unique_ptr<Spool> spool;
  std::string refused;  // why the input's length does not fit this reading
  bool matched = false;
};

void named(const Curve& curve, const std::uint8_t* d, CipherLayout wanted, ByteStream& in,
           ByteSink& out, const std::string& name,
           const std::function<void(const CipherReading&)>& onChosen) {
  const std::size_t overhead = curve.cipher_overhead();

  // |window| holds the input bytes [base, base + have).
  WipedBytes window(kHead + kLayoutChunk);
  std::uint64_t base = 0;
  std::size_t have = in.read(window.data(), kHead);
  bool ended = have < kHead;
  const std::uint64_t total = ended ? have : in.known_size().value_or(kCipherLengthUnknown);

  std::vector<CipherReading> readings = cipher_readings(curve, window.data(), have, total);
  readings.erase(std::remove_if(readings.begin(), readings.end(),
                                [&](const CipherReading& r) { return r.layout != wanted; }),
                 readings.end());
  const bool any_der = std::any_of(readings.begin(), readings.end(), [](const CipherReading& r) {
    return r.layout == CipherLayout::kDer;
  });
  readings.erase(std::remove_if(readings.begin(), readings.end(),
                                [](const CipherReading& r) { return !r.c1_on_curve; }),
                 readings.end());
  if (readings.empty()) {
    if (wanted == CipherLayout::kDer) {
      refuse_unread(curve, window.data(), have, total, any_der, true, name);
    }
    if (!any_der && total <= overhead) {
      refuse(LayoutFault::kBadInput,
             name + ": a ciphertext is longer than " + std::to_string(overhead) + " bytes on " +
                 std::string(curve.name()) + ", got " + std::to_string(total));
    }
    failed();  // C1 is not a point of the curve
  }

  // A sink that can take back gets the plaintext of a single reading
  // directly, committed only after C3 matched. A terminal, a pipe or a
  // device cannot, and with several readings none is known to be the one:
  // the plaintexts wait in spools.
  out.open();
  const bool direct = readings.size() == 1 && out.can_take_back();
  std::vector<std::unique_ptr<Candidate>> candidates;
  for (const CipherReading& r : readings) {
    auto c = std::make_unique<Candidate>();
    c->reading = r;
    if (c->dec.begin(curve, r.c1, r.c1_length, d) != RC_OK) continue;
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
    if (!direct) c->spool = new_spool();
    candidates.push_back(std::move(c));
  }
  if (candidates.empty()) failed();

  WipedBytes plain(kLayoutChunk);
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
        if (c->dec.update(window.data() + (c->fed - base), n, plain.data()) != RC_OK) failed();
        if (c->spool) {
          if (!c->spool->write(plain.data(), n)) spool_failed(*c->spool);
        } else {
          out.write(plain.data(), n);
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
    const std::size_t more = in.read(window.data() + have, window.size() - have);
    have += more;
    ended = more == 0;
  }

  // The input's length is known now: each reading's C2 and C3 either fit it
  // or the reading is refused.
  const std::uint64_t length = base + have;
  std::vector<CipherOutcome> outcomes;
  std::string refused;
  for (auto& c : candidates) {
    const CipherReading& r = c->reading;
    const std::string as = " (read as " + describe_cipher_reading(r) + ")";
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
    CipherOutcome outcome;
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
  if (all_refused) refuse(LayoutFault::kBadInput, name + ": " + refused);

  const Spool* broken = nullptr;
  const CipherChoice choice = choose_cipher_reading(outcomes, [&](std::size_t a, std::size_t b) {
    const std::optional<bool> same = candidates[a]->spool->same_as(*candidates[b]->spool);
    if (!same && broken == nullptr) broken = candidates[a]->spool.get();
    return same.value_or(false);
  });
  if (broken != nullptr) spool_failed(*broken);
  if (choice.kind == CipherChoice::kNoneMatched) failed();
  if (choice.kind == CipherChoice::kAmbiguous) {
    std::vector<std::string> matched;
    for (const auto& c : candidates) {
      if (c->matched) matched.push_back(describe_cipher_reading(c->reading));
    }
    refuse_ambiguous(matched, name);
  }
  Candidate& chosen = *candidates[choice.index];
  onChosen(chosen.reading);
  if (chosen.spool && !chosen.spool->copy_to(out)) spool_failed(*chosen.spool);
  out.commit();
}

// ---------------------------------------------------------------------------
// Any layout: decide by C3, then release the winner's plaintext.
//
// One pass over the input decides: the readings that share C1 and the
// length of C2 (the two raw layouts of the same bytes) share one key stream
// (MultiDecryptStream), each with its own check digest, and their plaintexts
// are compared piece by piece, in a wiped buffer, to tell two matching
// readings with one answer from an ambiguous ciphertext.
//
// The first reading's plaintext goes, during that pass, exactly where a
// named layout would put it: into the sink when it can take back, or into
// the one spool otherwise. When that reading wins (C1 || C2 || C3) nothing
// more is done: the sink is committed or the spool copied out. When another
// reading wins, that destination is emptied and the winner is decrypted once
// more, from the input, with its C3 checked again before anything is
// released (a regular file may have been changed since the first pass). No
// plaintext is ever kept in two places.

// A reading of the deciding pass.
struct AutoReading {
  CipherReading reading;
  std::size_t group = 0;            // its MultiDecryptStream
  std::size_t lane = 0;             // its place in that stream
  std::vector<std::uint8_t> plain;  // this piece of its plaintext
  bool matched = false;
};

// Readings with the same C1 and the same length of C2, decrypted together.
struct AutoGroup {
  MultiDecryptStream stream;
  std::vector<std::size_t> members;  // indexes into the readings
  std::uint64_t c2_length = 0;
  std::uint64_t first_offset = 0;    // the smallest C2 offset of its members
  std::uint64_t spread = 0;          // the largest C2 offset less the smallest
  std::vector<std::uint8_t> window;  // input bytes covering every member's piece
};

// Where the released plaintext goes, and what waits for the check: the sink
// itself when it can take back, or a spool copied to it once C3 matched.
class Destination {
 public:
  explicit Destination(ByteSink& out) : out_(out) {
    out_.open();
    if (!out_.can_take_back()) spool_ = new_spool();
  }

  void write(const std::uint8_t* piece, std::size_t n) {
    if (!spool_) {
      out_.write(piece, n);
    } else if (!spool_->write(piece, n)) {
      spool_failed(*spool_);
    }
  }
  // Drops everything written; the destination starts empty again.
  void restart() {
    if (!spool_) {
      out_.drop();
    } else if (!spool_->truncate()) {
      spool_failed(*spool_);
    }
  }
  // Releases what was written: only once its C3 matched.
  void release() {
    if (spool_ && !spool_->copy_to(out_)) spool_failed(*spool_);
    out_.commit();
  }

 private:
  ByteSink& out_;
  std::unique_ptr<Spool> spool_;
};

[[noreturn]] void input_changed(const std::string& name) {
  refuse(LayoutFault::kFailed, name + " changed while it was read");
}

// Reads |n| bytes from |offset| exactly.
void read_exactly(RandomSource& in, const std::string& name, std::uint64_t offset,
                  std::uint8_t* out, std::size_t n) {
  if (in.read_at(offset, out, n) != n) input_changed(name);
}

// One reading decrypted from |in| into |dest|, which is released only if
// its C3 matches.
void decrypt_again(RandomSource& in, const std::string& name, const Curve& curve,
                   const std::uint8_t* d, const CipherReading& r, Destination& dest) {
  DecryptStream dec;
  if (dec.begin(curve, r.c1, r.c1_length, d) != RC_OK) failed();
  WipedBytes chunk(kLayoutChunk);
  for (std::uint64_t at = 0; at < r.c2_length;) {
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(r.c2_length - at, chunk.size()));
    read_exactly(in, name, r.c2_offset + at, chunk.data(), n);
    if (dec.update(chunk.data(), n, chunk.data()) != RC_OK) failed();
    dest.write(chunk.data(), n);
    at += n;
  }
  std::uint8_t c3[kCipherC3Length];
  read_exactly(in, name, r.c3_offset, c3, sizeof c3);
  if (dec.finish(c3) != RC_OK) input_changed(name);
  dest.release();
}

void any(const Curve& curve, const std::uint8_t* d, RandomSource& in, ByteSink& out,
         const std::string& name, const std::function<void(const CipherReading&)>& onChosen) {
  const std::uint64_t total = in.size();
  std::vector<std::uint8_t> head(static_cast<std::size_t>(std::min<std::uint64_t>(total, kHead)));
  head.resize(in.read_at(0, head.data(), head.size()));
  if (head.size() != std::min<std::uint64_t>(total, kHead)) input_changed(name);

  std::vector<CipherReading> found = cipher_readings(curve, head.data(), head.size(), total);
  const bool any_der = std::any_of(found.begin(), found.end(), [](const CipherReading& r) {
    return r.layout == CipherLayout::kDer;
  });
  found.erase(std::remove_if(found.begin(), found.end(),
                             [](const CipherReading& r) { return !r.c1_on_curve; }),
              found.end());
  if (found.empty()) refuse_unread(curve, head.data(), head.size(), total, any_der, false, name);

  // Readings and the streams they share.
  std::vector<AutoReading> readings;
  std::vector<std::unique_ptr<AutoGroup>> groups;
  struct Wipes {
    std::vector<AutoReading>& readings;
    std::vector<std::unique_ptr<AutoGroup>>& groups;
    ~Wipes() {
      for (auto& r : readings) OPENSSL_cleanse(r.plain.data(), r.plain.size());
      for (auto& g : groups) OPENSSL_cleanse(g->window.data(), g->window.size());
    }
  } wipes{readings, groups};
  for (const CipherReading& r : found) {
    AutoReading a;
    a.reading = r;
    a.plain.resize(kLayoutChunk);
    std::size_t g = 0;
    for (; g < groups.size(); ++g) {
      const CipherReading& first = readings[groups[g]->members.front()].reading;
      if (groups[g]->c2_length == r.c2_length &&
          groups[g]->members.size() < MultiDecryptStream::kMaxReadings &&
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
    g->window.resize(kLayoutChunk + static_cast<std::size_t>(g->spread));
    const CipherReading& first = readings[g->members.front()].reading;
    if (g->stream.begin(curve, first.c1, first.c1_length, d, g->members.size()) != RC_OK) {
      failed();
    }
  }

  // Pairs of readings whose plaintexts have been the same so far: the same
  // length, no piece different.
  std::vector<std::vector<bool>> same(readings.size(), std::vector<bool>(readings.size(), false));
  for (std::size_t i = 0; i < readings.size(); ++i) {
    for (std::size_t j = 0; j < readings.size(); ++j) {
      same[i][j] = readings[i].reading.c2_length == readings[j].reading.c2_length;
    }
  }

  Destination dest(out);
  std::uint64_t longest = 0;
  for (const auto& g : groups) longest = std::max(longest, g->c2_length);
  for (std::uint64_t at = 0; at < longest; at += kLayoutChunk) {
    for (auto& g : groups) {
      if (at >= g->c2_length) continue;
      const std::size_t n =
          static_cast<std::size_t>(std::min<std::uint64_t>(g->c2_length - at, kLayoutChunk));
      read_exactly(in, name, g->first_offset + at, g->window.data(),
                   n + static_cast<std::size_t>(g->spread));
      const std::uint8_t* pieces_in[MultiDecryptStream::kMaxReadings];
      std::uint8_t* pieces_out[MultiDecryptStream::kMaxReadings];
      for (std::size_t m : g->members) {
        AutoReading& r = readings[m];
        pieces_in[r.lane] = g->window.data() + (r.reading.c2_offset - g->first_offset);
        pieces_out[r.lane] = r.plain.data();
      }
      if (g->stream.update(pieces_in, n, pieces_out) != RC_OK) failed();
    }
    const std::uint64_t first_length = readings[0].reading.c2_length;
    const std::size_t n0 = static_cast<std::size_t>(
        std::min<std::uint64_t>(first_length - std::min(at, first_length), kLayoutChunk));
    if (n0 > 0) dest.write(readings[0].plain.data(), n0);
    for (std::size_t i = 0; i < readings.size(); ++i) {
      for (std::size_t j = i + 1; j < readings.size(); ++j) {
        if (!same[i][j] || at >= readings[i].reading.c2_length) continue;
        const std::size_t n = static_cast<std::size_t>(
            std::min<std::uint64_t>(readings[i].reading.c2_length - at, kLayoutChunk));
        if (CRYPTO_memcmp(readings[i].plain.data(), readings[j].plain.data(), n) != 0) {
          same[i][j] = same[j][i] = false;
        }
      }
    }
  }

  std::vector<CipherOutcome> outcomes;
  for (AutoReading& r : readings) {
    std::uint8_t c3[kCipherC3Length];
    read_exactly(in, name, r.reading.c3_offset, c3, sizeof c3);
    r.matched = groups[r.group]->stream.finish(r.lane, c3) == RC_OK;
    CipherOutcome outcome;
    outcome.c3_matched = r.matched;
    outcomes.push_back(outcome);
  }
  const CipherChoice choice = choose_cipher_reading(
      outcomes, [&](std::size_t a, std::size_t b) { return bool(same[a][b]); });
  if (choice.kind == CipherChoice::kNoneMatched) failed();
  if (choice.kind == CipherChoice::kAmbiguous) {
    std::vector<std::string> matched;
    for (const AutoReading& r : readings) {
      if (r.matched) matched.push_back(describe_cipher_reading(r.reading));
    }
    refuse_ambiguous(matched, name);
  }
  const CipherReading& chosen = readings[choice.index].reading;
  onChosen(chosen);
  if (choice.index == 0) {
    dest.release();
  } else {
    dest.restart();
    decrypt_again(in, name, curve, d, chosen, dest);
  }
}

// Runs one decryption, turning its refusal into the result.
template <typename Body>
LayoutDecryptResult run(Body&& body, const std::function<void(const std::string&)>& onChosen) {
  LayoutDecryptResult result;
  const auto note = [&](const CipherReading& reading) {
    result.reading = describe_cipher_reading(reading);
    result.layout = reading.layout;
    result.c1_prefixed = reading.c1_prefixed;
    if (onChosen) onChosen(result.reading);
  };
  try {
    body(std::function<void(const CipherReading&)>(note));
  } catch (Refusal& r) {
    result.status.fault = r.fault;
    result.status.message = std::move(r.message);
  }
  return result;
}

}  // namespace

LayoutDecryptResult decrypt_in_layout(const Curve& curve, const std::uint8_t* d,
                                      CipherLayout layout, ByteStream& in, ByteSink& out,
                                      const std::string& inputName,
                                      const std::function<void(const std::string&)>& onChosen) {
  return run(
      [&](const std::function<void(const CipherReading&)>& note) {
        named(curve, d, layout, in, out, inputName, note);
      },
      onChosen);
}

LayoutDecryptResult decrypt_any_layout(const Curve& curve, const std::uint8_t* d, RandomSource& in,
                                       ByteSink& out, const std::string& inputName,
                                       const std::function<void(const std::string&)>& onChosen) {
  return run(
      [&](const std::function<void(const CipherReading&)>& note) {
        any(curve, d, in, out, inputName, note);
      },
      onChosen);
}

}  // namespace lumetra
