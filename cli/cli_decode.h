// Decoding text that arrives in pieces (hex decode, base64 decode): the
// shared loop that reads, decodes and writes, in flat memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "cli_bytes.h"
#include "cli_input.h"
#include "cli_output.h"

namespace lumetra::cli {

// decode_in_pieces reads |source| in pieces of kStreamChunk characters and
// hands each to |decode|(ByteView piece, std::uint8_t* out), which writes at
// most |room| bytes to |out|, returns their count, and throws UsageError when
// the piece holds a character it refuses. At the end |finish|() throws
// UsageError when the text stopped where it cannot.
//
// The bytes of a piece go to |sink| only once the next piece decoded (or the
// text ended well): a refused text of up to kStreamChunk characters writes
// nothing anywhere, and in a longer one standard output has received the
// bytes of the text up to the piece before the refused one. A --out regular
// file is replaced only by the final commit, so it never sees a refused text.
template <typename Decode, typename Finish>
void decode_in_pieces(ByteSource& source, ResultSink& sink, std::size_t room, Decode decode,
                      Finish finish) {
  std::vector<std::uint8_t> text(kStreamChunk);
  std::vector<std::uint8_t> held(room);
  std::vector<std::uint8_t> fresh(room);
  std::size_t held_length = 0;
  for (;;) {
    const std::size_t got = source.read(text);
    const std::size_t length = decode(ByteView(text.data(), got), fresh.data());
    sink.write(ByteView(held.data(), held_length));
    held.swap(fresh);
    held_length = length;
    if (got < text.size()) break;
  }
  finish();
  sink.write(ByteView(held.data(), held_length));
  sink.commit();
}

}  // namespace lumetra::cli
