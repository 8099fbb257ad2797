// Digests of many messages at once: SM3, ZY256 or ZY512 of each message,
// computed side by side, one message per lane of the vector compression
// (eight lanes with AVX2); a lane whose message ends takes the next one. Each
// digest is the one ZY_Digest gives for that message alone.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Lumetra/result_code.h"
#include "Lumetra/sm3.h"

namespace lumetra {

// The messages of ZY_DigestMessages, read in pieces. The digest asks for one
// message after another with next(); several messages (at most
// kMaxMessagesOpen) are read at a time, their pieces interleaved. None of the
// three functions may throw.
class MessageSource {
 public:
  virtual ~MessageSource() = default;

  // next begins the next message and sets |*id| to a number that names it in
  // read and finished (the caller's choice, such as an index into its list).
  // Returns false when it has no message to begin now: while messages of the
  // source are still open the digest goes on with them and asks again later;
  // once none is open, false ends ZY_DigestMessages. (A source that must
  // hold back new messages until open ones finish says false while it holds
  // any, and waits in next() while it holds none.)
  virtual bool next(std::size_t* id) = 0;

  // read writes up to |capacity| (> 0) bytes of message |id| to |buffer| and
  // returns their count: 0 at the end of the message, a negative value when
  // it cannot be read (the message then gets no digest). Shorter reads than
  // |capacity| are allowed; only 0 ends the message.
  virtual std::ptrdiff_t read(std::size_t id, std::uint8_t* buffer, std::size_t capacity) = 0;

  // finished is called once for every message next() began, when its digest
  // is known (|digest|, ZY_DigestLength(type) bytes, valid during the call)
  // or its read failed (|digest| null). Messages may finish in any order.
  virtual void finished(std::size_t id, const std::uint8_t* digest) = 0;
};

// The largest number of messages that ZY_DigestMessages reads at a time.
constexpr std::size_t kMaxMessagesOpen = 8;

// ZY_DigestMessages digests every message of |source| with finalisation
// |type| (ZY_FINAL_SM3, ZY_FINAL_256 or ZY_FINAL_512). Memory stays the same
// whatever the number and length of the messages. Returns RC_OK once every
// message has finished (those whose read failed included), RC_BAD_ARGUMENT
// for an unknown |type|, RC_NO_MEMORY when its buffers cannot be allocated
// (no message is begun then).
ResultCode ZY_DigestMessages(MessageSource& source, ZyFinalType type);

// ZY_DigestMany digests |count| messages held in memory: message i is the
// |lengths[i]| bytes at |messages[i]| (null allowed for length 0), and its
// digest goes to out + i * ZY_DigestLength(type) (|out| holds count times
// that many bytes). RC_BAD_ARGUMENT for an unknown |type|, for null |out|,
// |messages| or |lengths| when |count| > 0, or for a null message of
// non-zero length (nothing is written then); RC_NO_MEMORY as above.
ResultCode ZY_DigestMany(const std::uint8_t* const* messages, const std::size_t* lengths,
                         std::size_t count, std::uint8_t* out, ZyFinalType type);

}  // namespace lumetra
