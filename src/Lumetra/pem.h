// Reading PEM text: the blocks "-----BEGIN LABEL-----" ... "-----END
// LABEL-----" of a file, found the way OpenSSL's own reader finds them. Text
// before, between and after the blocks is skipped (a comment line, the dump
// "openssl x509 -text" writes above a certificate, the "Bag Attributes" lines
// of "openssl pkcs12 -nodes"); the caller chooses a block by its label. The
// headers of the traditional encrypted form (Proc-Type, DEK-Info) are kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lumetra::pem {

// One block: its label, its header lines as written (empty when it has none)
// and its decoded body. The body may be a private key: it is wiped when the
// block is destroyed or assigned over.
struct Block {
  std::string label;
  std::string headers;
  std::vector<std::uint8_t> body;

  Block() = default;
  ~Block();
  Block(Block&& other) noexcept;
  Block& operator=(Block&& other) noexcept;
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;
};

enum class Status {
  Ok,        // every block of the text was read
  NoBlock,   // the text holds no "-----BEGIN " line at all
  Damaged,   // a block could not be read (cut short, a bad line); the blocks before it are kept
  TooLarge,  // more than INT_MAX bytes
};

struct Blocks {
  Status status = Status::NoBlock;
  std::vector<Block> blocks;  // in the order of the text
};

// looks_like_pem is true when a line of the |length| bytes at |data| starts
// with "-----BEGIN ": the first line after any leading white space, or any
// later line (text may come before the first block).
bool looks_like_pem(const std::uint8_t* data, std::size_t length);

// read_blocks reads every block of the |length| bytes at |data|. Status Ok
// with at least one block, NoBlock with none; Damaged when a block (any
// block, even after those wanted) cannot be read, with the blocks read before
// it. Nothing is left in OpenSSL's error queue.
Blocks read_blocks(const std::uint8_t* data, std::size_t length);

// find returns the first block of |blocks| whose label is one of |labels|;
// null when there is none.
const Block* find(const Blocks& blocks, const std::vector<std::string>& labels);

// encode_block returns |length| bytes at |body| as one PEM block labelled
// |label|: the BEGIN line, the Base64 of the body in lines of 64 characters,
// the END line, each ending in a line feed. An empty |label| or one holding a
// line break or a '-' at either end gives the empty string.
std::string encode_block(const std::string& label, const std::uint8_t* body, std::size_t length);

// is_parameters: the curve parameters block that "openssl ecparam -genkey"
// writes before a key ("EC PARAMETERS", "SM2 PARAMETERS").
bool is_parameters(const Block& block);

}  // namespace lumetra::pem
