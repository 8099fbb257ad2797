// Streaming encryption into a layout, and conversion between layouts.
#include "Lumetra/layout_encode.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <vector>

#include "Lumetra/cipher_layout.h"
#include "Lumetra/curve.h"
#include "Lumetra/wipe.h"

namespace lumetra {
namespace {

// A refusal on its way out of the operation; caught at the entry points and
// never thrown past them.
struct Refusal {
  LayoutFault fault;
  std::string message;
};

// Being noreturn lets callers use this as the last statement of a branch, or of a function that
// returns a value, as pick_reading does.
[[noreturn]] void refuse(LayoutFault fault, std::string message) {
  throw Refusal{fault, std::move(message)};
}

const char kChanged[] = "the message changed while it was read";

// Only a Refusal becomes a status here; an exception of another type, such as std::bad_alloc,
// passes through to the caller. A body that returns normally leaves the status as constructed.
template <typename Body>
LayoutStatus run(Body&& body) {
  LayoutStatus status;
  try {
    body();
  } catch (Refusal& r) {
    status.fault = r.fault;
    status.message = std::move(r.message);
  }
  return status;
}

// |xy| is x followed by y, width() bytes each, hence the y pointer at xy + width(). A bad argument
// from begin is reported as a bad key, anything else as a general failure.
void begin_encryption(EncryptStream& enc, const Curve& curve, const std::uint8_t* xy,
                      std::uint64_t lengthAtLeast) {
  const ResultCode rc = enc.begin(curve, xy, xy + curve.width(), lengthAtLeast);
  if (rc == RC_BAD_ARGUMENT) {
    refuse(LayoutFault::kBadKey, "not a point of the " + std::string(curve.name()) + " curve");
  }
  if (rc != RC_OK) refuse(LayoutFault::kFailed, "encryption failed");
}

[[noreturn]] void too_long(const std::string& name) {
  refuse(LayoutFault::kBadInput, name + ": the message is longer than one ciphertext covers");
}

// Encrypts in a single pass. C3 is known only after the last message byte, so the one layout this
// can produce is C1 || C2 || C3. The first piece is read and the key accepted before the sink is
// opened, so an empty message or a bad key leaves the sink unopened.
void streaming(const Curve& curve, const std::uint8_t* xy, bool c1Prefixed, ByteStream& in,
               ByteSink& out, const std::string& name) {
  WipedBytes chunk(kLayoutChunk);
  std::size_t got = in.read(chunk.data(), chunk.size());
  if (got == 0) refuse(LayoutFault::kBadInput, name + ": the message is empty");
  // The exact length when it is known; otherwise what the first piece holds.
  const std::uint64_t length_at_least = in.known_size().value_or(got);

  EncryptStream enc;
  // The bound is never less than what was already read: if the source declares 10 bytes but the
  // first read returned 50, 50 is passed.
  begin_encryption(enc, curve, xy, std::max<std::uint64_t>(length_at_least, got));

  out.open();
  std::uint8_t head[kMaxCipherHeadLength];
  // Nothing but C1 stands before C2 in this layout, so a null C3 and a length of 1 take the place
  // of values not known yet.
  const std::size_t head_length =
      encode_cipher_head(curve, CipherLayout::kC1C2C3, c1Prefixed, enc.c1(), nullptr, 1, head);
  out.write(head, head_length);
  while (got > 0) {
    // Encrypts in place: the ciphertext overwrites the plaintext in the chunk before it is
    // written.
    if (enc.update(chunk.data(), got, chunk.data()) != RC_OK) too_long(name);
    out.write(chunk.data(), got);
    // A short piece is taken as the end of the input, which relies on read filling the buffer
    // while input remains. A message of exactly two chunks takes a third read, which returns 0 and
    // ends the loop.
    if (got < chunk.size()) break;
    got = in.read(chunk.data(), chunk.size());
  }
  std::uint8_t c3[kCipherC3Length];
  if (enc.finish(c3) != RC_OK) refuse(LayoutFault::kFailed, kChanged);
  out.write(c3, sizeof c3);
  out.commit();
}

// Encrypts in two passes because C3 may have to be written before C2: the first pass only computes
// C3, the second produces C2 with the same EncryptStream after a rewind. This keeps memory at one
// chunk, but needs a source that can be read twice.
void rereading(const Curve& curve, const std::uint8_t* xy, CipherLayout layout, bool c1Prefixed,
               RandomSource& in, ByteSink& out, const std::string& name) {
  const std::uint64_t length = in.size();
  if (length == 0) refuse(LayoutFault::kBadInput, name + ": the message is empty");

  EncryptStream enc;
  begin_encryption(enc, curve, xy, length);
  WipedBytes chunk(kLayoutChunk);
  std::uint8_t c3[kCipherC3Length];
  std::uint8_t again[kCipherC3Length];
  // Without an output a pass only feeds C3; with one it writes C2 to it.
  const auto pass = [&](ByteSink* sink) {
    for (std::uint64_t at = 0; at < length;) {
      const std::size_t n =
          in.read_at(at, chunk.data(),
                     static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), length - at)));
      if (n == 0) refuse(LayoutFault::kFailed, kChanged);
      if (enc.update(chunk.data(), n, sink != nullptr ? chunk.data() : nullptr) != RC_OK) {
        too_long(name);
      }
      if (sink != nullptr) sink->write(chunk.data(), n);
      at += n;
    }
  };
  pass(nullptr);
  // C3 has to be taken before the rewind, which readies the stream to run over the message again
  // from offset 0.
  if (enc.finish(c3) != RC_OK || enc.rewind() != RC_OK) refuse(LayoutFault::kFailed, kChanged);

  out.open();
  std::uint8_t head[kMaxCipherHeadLength];
  const std::size_t head_length =
      encode_cipher_head(curve, layout, c1Prefixed, enc.c1(), c3, length, head);
  if (head_length == 0) refuse(LayoutFault::kFailed, "encoding the ciphertext failed");
  out.write(head, head_length);
  pass(&out);
  // The second pass must have seen the message of the first: its C3 is the
  // one already written.
  if (enc.finish(again) != RC_OK || CRYPTO_memcmp(c3, again, sizeof c3) != 0) {
    // The head and C2 are already written by now; leaving here skips the commit, so a C3 belonging
    // to other bytes is never committed.
    refuse(LayoutFault::kFailed, kChanged);
  }
  // In the other layouts C3 already went out as part of the head.
  if (layout == CipherLayout::kC1C2C3) out.write(c3, sizeof c3);
  out.commit();
}

// The one reading of the input that |from| allows and whose C1 is a point of
// the curve. |declaredDer| says how a DER header that fits no length differs
// from the input, when there is one.
CipherReading pick_reading(const Curve& curve, std::optional<CipherLayout> from,
                           std::vector<CipherReading> readings,
                           const std::optional<std::string>& declaredDer, const std::string& name) {
  const bool automatic = !from;
  const std::string from_name = automatic ? "auto" : std::string(cipher_layout_name(*from));
  if (!automatic) {
    // Filtering by layout comes before filtering by curve, so that a wrong layout and a C1 off the
    // curve get different messages.
    readings.erase(std::remove_if(readings.begin(), readings.end(),
                                  [&](const CipherReading& r) { return r.layout != *from; }),
                   readings.end());
  }
  if (readings.empty() && declaredDer) refuse(LayoutFault::kBadInput, name + ": " + *declaredDer);
  if (readings.empty()) {
    // An empty |from| compares unequal to kDer, so automatic detection falls through to the
    // general message below.
    if (from == CipherLayout::kDer) {
      refuse(LayoutFault::kBadInput,
             name + ": not a DER ciphertext (SEQUENCE of x, y, hash and ciphertext)");
    }
    refuse(LayoutFault::kBadInput, name + ": not a ciphertext" +
                                       (automatic ? "" : " in the " + from_name + " layout") +
                                       " (too short, or truncated DER)");
  }
  readings.erase(std::remove_if(readings.begin(), readings.end(),
                                [](const CipherReading& r) { return !r.c1_on_curve; }),
                 readings.end());
  // Checked again because a truncated DER input can still be long enough to read as raw bytes.
  // Once those readings fall to the curve check, the DER misfit explains more than a bad C1 would.
  if (readings.empty() && declaredDer) refuse(LayoutFault::kBadInput, name + ": " + *declaredDer);
  if (readings.empty()) {
    refuse(LayoutFault::kBadInput, name + ": C1 is not a point of the " +
                                       std::string(curve.name()) + " curve (in every reading" +
                                       (automatic ? "" : " as " + from_name) +
                                       "); is --curve right?");
  }
  if (readings.size() == 1) return readings.front();

  // Raw readings with the same form of C1 take it from the same bytes and differ only in where C3
  // lies, which the curve check cannot settle. Other mixtures, such as DER beside raw, are listed
  // one by one below.
  const bool raw_only = std::none_of(readings.begin(), readings.end(),
                                     [](const auto& r) { return r.layout == CipherLayout::kDer; });
  const bool one_c1 = std::all_of(readings.begin(), readings.end(), [&](const auto& r) {
    return r.c1_prefixed == readings.front().c1_prefixed;
  });
  if (automatic && raw_only && one_c1) {
    refuse(LayoutFault::kBadInput,
           name +
               ": C1 || C2 || C3 and C1 || C3 || C2 cannot be told apart without the key; "
               "give --from c1c2c3 or --from c1c3c2");
  }
  std::string which;
  for (const CipherReading& r : readings) {
    which += (which.empty() ? "" : ", ") + describe_cipher_reading(r);
  }
  refuse(LayoutFault::kBadInput, name + ": ambiguous ciphertext: it reads as " + which +
                                     (automatic ? "; give --from" : ""));
}

// Rearranges the parts without the private key, so C3 is copied and not verified: an altered
// ciphertext converts into an equally altered one.
void convert(const Curve& curve, std::optional<CipherLayout> from, CipherLayout to, bool c1Prefixed,
             RandomSource& in, ByteSink& out, const std::string& name, std::string& reading,
             const std::function<void(const std::string&)>& onRead) {
  // A layout that puts C3 before C2 may be made from one that has it at the
  // end: the input is read at two places.
  std::vector<std::uint8_t> head(
      static_cast<std::size_t>(std::min<std::uint64_t>(in.size(), kMaxCipherHeadLength)));
  head.resize(in.read_at(0, head.data(), head.size()));

  // A DER header read without the length: what it declares, to say what is
  // wrong with an input it does not fit.
  std::optional<std::string> declared_der;
  // With a raw layout named this stays empty, so pick_reading never answers with a DER message.
  if (!from || from == CipherLayout::kDer) {
    declared_der = der_length_misfit(curve, head.data(), head.size(), in.size());
  }
  const CipherReading r = pick_reading(
      curve, from, cipher_readings(curve, head.data(), head.size(), in.size()), declared_der, name);
  // Set before anything is copied, so the caller still learns the reading when a later step
  // refuses.
  reading = describe_cipher_reading(r);
  if (onRead) onRead(reading);

  // C3 is fetched by its offset ahead of C2, since the new head may need it. With 32-byte
  // coordinates, a prefixed C1 (65 bytes) and 10 bytes of C2, C1 || C2 || C3 has C3 at 75, while
  // C1 || C3 || C2 has it at 65 and C2 at 97.
  std::uint8_t c3[kCipherC3Length];
  if (in.read_at(r.c3_offset, c3, sizeof c3) != sizeof c3) {
    refuse(LayoutFault::kBadInput, name + ": changed while it was read");
  }
  std::uint8_t out_head[kMaxCipherHeadLength];
  const std::size_t out_head_length =
      encode_cipher_head(curve, to, c1Prefixed, r.c1, c3, r.c2_length, out_head);
  if (out_head_length == 0) refuse(LayoutFault::kFailed, "encoding the ciphertext failed");

  out.open();
  out.write(out_head, out_head_length);
  // An ordinary vector is enough here, as only ciphertext passes through it.
  std::vector<std::uint8_t> chunk(kLayoutChunk);
  for (std::uint64_t done = 0; done < r.c2_length;) {
    const std::size_t n = in.read_at(
        r.c2_offset + done, chunk.data(),
        static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), r.c2_length - done)));
    if (n == 0) refuse(LayoutFault::kBadInput, name + ": changed while it was read");
    out.write(chunk.data(), n);
    done += n;
  }
  if (to == CipherLayout::kC1C2C3) out.write(c3, sizeof c3);
  out.commit();
}

}  // namespace

LayoutStatus encrypt_streaming(const Curve& curve, const std::uint8_t* xy, bool c1Prefixed,
                               ByteStream& in, ByteSink& out, const std::string& inputName) {
  return run([&] { streaming(curve, xy, c1Prefixed, in, out, inputName); });
}

LayoutStatus encrypt_rereading(const Curve& curve, const std::uint8_t* xy, CipherLayout layout,
                               bool c1Prefixed, RandomSource& in, ByteSink& out,
                               const std::string& inputName) {
  return run([&] { rereading(curve, xy, layout, c1Prefixed, in, out, inputName); });
}

LayoutConvertResult convert_cipher_layout(const Curve& curve, std::optional<CipherLayout> from,
                                          CipherLayout to, bool c1Prefixed, RandomSource& in,
                                          ByteSink& out, const std::string& inputName,
                                          const std::function<void(const std::string&)>& onRead) {
  LayoutConvertResult result;
  // convert fills result.reading by reference while run supplies only the status, so a refused
  // conversion can still carry a reading.
  result.status = run(
      [&] { convert(curve, from, to, c1Prefixed, in, out, inputName, result.reading, onRead); });
  return result;
}

}  // namespace lumetra
