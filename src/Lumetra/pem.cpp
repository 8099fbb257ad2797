/*
 * Splits PEM text into labelled blocks and writes single blocks back as PEM. Reading lets OpenSSL
 * decode each block into memory that RawBlock owns, then copies it into a Block, which wipes its
 * body when destroyed or overwritten. The search functions work on the blocks read, by exact
 * label. Callers must look at the status as well as the blocks, since blocks read before a damaged
 * one stay in the result.
 */
#include "Lumetra/pem.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>

#include "Lumetra/curve/ossl_ptr.h"

namespace lumetra::pem {
namespace {

constexpr std::string_view kBegin = "-----BEGIN ";

// OPENSSL_cleanse is used because a plain memset before a free may be optimised away. Only size()
// bytes are cleared, so wipe a vector before shrinking it.
void wipe(std::vector<std::uint8_t>& bytes) {
  if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
}

// Needs i <= length, or the unsigned subtraction wraps and the compare reads past the end.
bool begins_at(const std::uint8_t* data, std::size_t length, std::size_t i) {
  return length - i >= kBegin.size() && std::memcmp(data + i, kBegin.data(), kBegin.size()) == 0;
}

// The memory OpenSSL's reader hands over, in its secure heap and wiped when
// freed.
struct RawBlock {
  char* label = nullptr;
  char* header = nullptr;
  unsigned char* body = nullptr;
  // Also the number of bytes wiped when body is freed, so it must stay as the reader set it.
  long length = 0;

  RawBlock() = default;
  ~RawBlock() {
    OPENSSL_secure_free(label);
    OPENSSL_secure_free(header);
    if (body != nullptr) OPENSSL_secure_clear_free(body, static_cast<std::size_t>(length));
  }
  // A copy would free the same three pointers twice.
  RawBlock(const RawBlock&) = delete;
  RawBlock& operator=(const RawBlock&) = delete;
};

}  // namespace

Block::~Block() { wipe(body); }

// The body's buffer changes hands without being copied, so no second copy of a secret is left
// behind.
Block::Block(Block&& other) noexcept
    : label(std::move(other.label)),
      headers(std::move(other.headers)),
      body(std::move(other.body)) {
  other.body.clear();
}

Block& Block::operator=(Block&& other) noexcept {
  // Without this test a self-move would wipe and empty its own body.
  if (this != &other) {
    // Must come before the move, which drops the old buffer without clearing it.
    wipe(body);
    label = std::move(other.label);
    headers = std::move(other.headers);
    body = std::move(other.body);
    other.body.clear();
  }
  return *this;
}

// A quick test of the form only: it looks for a begin marker, indented at the start of the text or
// directly after a later newline, and does not check that the block is complete.
bool looks_like_pem(const std::uint8_t* data, std::size_t length) {
  if (data == nullptr) return false;
  std::size_t i = 0;
  while (i < length && (data[i] == ' ' || data[i] == '\t' || data[i] == '\r' || data[i] == '\n')) {
    ++i;
  }
  if (begins_at(data, length, i)) return true;
  for (; i < length; ++i) {
    // i < length holds here, so i + 1 is at most length, as begins_at requires.
    if (data[i] == '\n' && begins_at(data, length, i + 1)) return true;
  }
  return false;
}

Blocks read_blocks(const std::uint8_t* data, std::size_t length) {
  Blocks result;
  // BIO_new_mem_buf takes an int length, so a larger size must be refused before the cast.
  if (length > static_cast<std::size_t>(INT_MAX)) {
    result.status = Status::TooLarge;
    return result;
  }
  if (data == nullptr || length == 0) return result;
  ossl::ErrorMark mark;
  auto bio = ossl::adopt(BIO_new_mem_buf(data, static_cast<int>(length)));
  if (!bio) throw std::bad_alloc();
  for (;;) {
    // Fresh in each round, so the reader's memory is freed even if copying it below throws.
    RawBlock raw;
    ERR_set_mark();
    // PEM_FLAG_SECURE must go with the secure free calls in RawBlock.
    const int ok = PEM_read_bio_ex(bio.get(), &raw.label, &raw.header, &raw.body, &raw.length,
                                   PEM_FLAG_SECURE | PEM_FLAG_EAY_COMPATIBLE);
    if (ok != 1) {
      // The reader skips every line until a "-----BEGIN " line; at the end
      // of the text it reports that it found no (further) start line.
      const unsigned long error = ERR_peek_last_error();
      const bool end_of_text =
          ERR_GET_LIB(error) == ERR_LIB_PEM && ERR_GET_REASON(error) == PEM_R_NO_START_LINE;
      // Drops the reader's errors from the queue, so it has to follow the peek above.
      ERR_pop_to_mark();
      if (end_of_text) {
        result.status = result.blocks.empty() ? Status::NoBlock : Status::Ok;
      } else {
        result.status = Status::Damaged;
      }
      return result;
    }
    ERR_pop_to_mark();
    Block block;
    block.label = raw.label != nullptr ? raw.label : "";
    block.headers = raw.header != nullptr ? raw.header : "";
    block.body.reserve(static_cast<std::size_t>(raw.length));  // no reallocation copies a secret
    block.body.assign(raw.body, raw.body + raw.length);
    result.blocks.push_back(std::move(block));
  }
}

// Text order decides, not the order of labels: with labels A, B and a text holding B then A, the B
// block is returned. The pointer refers into blocks and is valid only while they are unchanged.
const Block* find(const Blocks& blocks, const std::vector<std::string>& labels) {
  for (const Block& block : blocks.blocks) {
    for (const std::string& label : labels) {
      if (block.label == label) return &block;
    }
  }
  return nullptr;
}

bool is_parameters(const Block& block) {
  return block.label == "EC PARAMETERS" || block.label == "SM2 PARAMETERS";
}

std::string encode_block(const std::string& label, const std::uint8_t* body, std::size_t length) {
  // The empty test comes first because front() and back() need a character. A line break or an
  // outer dash would spoil the marker lines, so such labels give an empty string.
  if (label.empty() || label.front() == '-' || label.back() == '-' ||
      label.find_first_of("\r\n") != std::string::npos || (length > 0 && body == nullptr)) {
    return {};
  }
  std::string text = "-----BEGIN " + label + "-----\n";
  // 48 bytes of body are one line of 64 Base64 characters.
  constexpr std::size_t kLineBytes = 48;
  // EVP_EncodeBlock adds a terminating NUL after the 64 characters.
  unsigned char line[65];
  // 48 is a multiple of 3, so padding can occur only on the last line: 100 bytes go as 48, 48 and
  // 4, giving 64, 64 and 8 characters. A zero length writes just the two marker lines.
  for (std::size_t at = 0; at < length; at += kLineBytes) {
    const std::size_t n = std::min(kLineBytes, length - at);
    const int written = EVP_EncodeBlock(line, body + at, static_cast<int>(n));
    text.append(reinterpret_cast<const char*>(line), static_cast<std::size_t>(written));
    text.push_back('\n');
  }
  OPENSSL_cleanse(line, sizeof line);
  text += "-----END " + label + "-----\n";
  return text;
}

}  // namespace lumetra::pem
