// ZY_DigestMany and ZY_DigestMessages on messages cut from the input: every
// digest equals ZY_Digest of its message alone, whatever the number of
// messages, their lengths (a message may repeat its bytes to pass a lane's
// buffer), the finalisation, and the pieces in which a streaming source hands
// its bytes over; a message whose read fails gets no digest and the others
// are unaffected.
//
// Input: byte 0 picks the finalisation (mod 3); then descriptors of three
// bytes each -- length (two bytes, little-endian, cut to what is left),
// flags (bit 0-2: repeat the bytes 1, 2, ..., or 800 times; bit 3: the
// streaming read fails half-way; bits 4-7: the piece size of its reads) --
// each followed by the message's bytes.
#include <algorithm>
#include <cstring>
#include <map>

#include "Lumetra/sm3_many.h"
#include "fuzz_support.h"

using namespace lumetra::fuzz;

namespace {

struct Message {
  Bytes bytes;
  bool fails = false;
  std::size_t piece = 1;
};

std::vector<Message> cut(const std::uint8_t* data, std::size_t size) {
  static const std::size_t kRepeats[] = {1, 2, 3, 7, 64, 300, 513, 800};
  std::vector<Message> messages;
  std::size_t at = 0;
  while (at + 3 <= size && messages.size() < 64) {
    std::size_t length = data[at] | (std::size_t{data[at + 1]} << 8);
    const std::uint8_t flags = data[at + 2];
    at += 3;
    length = std::min(length, size - at);
    Message m;
    const std::size_t repeat = kRepeats[flags & 7];
    for (std::size_t r = 0; r < repeat; ++r)
      m.bytes.insert(m.bytes.end(), data + at, data + at + length);
    m.fails = (flags & 8) != 0;
    m.piece = 1 + (std::size_t{flags} >> 4) * 997;
    messages.push_back(std::move(m));
    at += length;
  }
  return messages;
}

class Source final : public lumetra::MessageSource {
 public:
  explicit Source(const std::vector<Message>& messages) : messages_(messages) {}
  bool next(std::size_t* id) override {
    if (next_ == messages_.size()) return false;
    FUZZ_CHECK(open_.size() < lumetra::kMaxMessagesOpen);
    open_[next_] = 0;
    *id = next_++;
    return true;
  }
  std::ptrdiff_t read(std::size_t id, std::uint8_t* buffer, std::size_t capacity) override {
    const auto it = open_.find(id);
    FUZZ_CHECK(it != open_.end() && capacity > 0);
    const Message& m = messages_[id];
    if (m.fails && it->second >= m.bytes.size() / 2) return -1;
    const std::size_t n = std::min({capacity, m.piece, m.bytes.size() - it->second});
    if (n > 0) std::memcpy(buffer, m.bytes.data() + it->second, n);
    it->second += n;
    return static_cast<std::ptrdiff_t>(n);
  }
  void finished(std::size_t id, const std::uint8_t* digest) override {
    FUZZ_CHECK(open_.erase(id) == 1);
    FUZZ_CHECK(results.count(id) == 0);
    results[id] = digest == nullptr ? Bytes{} : Bytes(digest, digest + digest_length);
  }
  std::size_t digest_length = 32;
  std::map<std::size_t, Bytes> results;

 private:
  const std::vector<Message>& messages_;
  std::size_t next_ = 0;
  std::map<std::size_t, std::size_t> open_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto type = static_cast<ZyFinalType>(data[0] % 3);
  const std::size_t n = ZY_DigestLength(type);
  const std::vector<Message> messages = cut(data + 1, size - 1);

  std::vector<Bytes> want;
  for (const Message& m : messages) {
    Bytes one(n);
    FUZZ_CHECK(ZY_Digest(m.bytes.data(), static_cast<std::uint32_t>(m.bytes.size()), one.data(),
                         type) == RC_OK);
    want.push_back(one);
  }

  std::vector<const std::uint8_t*> pointers;
  std::vector<std::size_t> lengths;
  for (const Message& m : messages) {
    pointers.push_back(m.bytes.empty() ? nullptr : m.bytes.data());
    lengths.push_back(m.bytes.size());
  }
  Bytes all(messages.size() * n + 1, 0xEE);
  FUZZ_CHECK(lumetra::ZY_DigestMany(pointers.data(), lengths.data(), messages.size(), all.data(),
                                    type) == RC_OK);
  FUZZ_CHECK(all.back() == 0xEE);  // nothing past the digests
  for (std::size_t i = 0; i < messages.size(); ++i) {
    FUZZ_CHECK(std::equal(want[i].begin(), want[i].end(), all.begin() + i * n));
  }

  Source source(messages);
  source.digest_length = n;
  FUZZ_CHECK(lumetra::ZY_DigestMessages(source, type) == RC_OK);
  FUZZ_CHECK(source.results.size() == messages.size());
  for (std::size_t i = 0; i < messages.size(); ++i) {
    FUZZ_CHECK(source.results[i] == (messages[i].fails ? Bytes{} : want[i]));
  }
  return 0;
}
