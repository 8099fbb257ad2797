// Every SM4 block path the processor runs against the portable one, on keys,
// counters and data from the input: blocks with the encryption keys and with
// the reversed (decryption) keys, in place and apart, and counter mode with
// both counter widths, whose next counter must agree too. The input is
// key (16 bytes) || counter block (16) || one byte of options || data (whole
// blocks taken; the options' low bit picks a counter that is about to wrap).
#include <cstring>

#include "Lumetra/sm4.h"
#include "Lumetra/sm4_internal.h"
#include "fuzz_support.h"

namespace {

namespace detail = lumetra::sm4_detail;

void check_path(const detail::Path& portable, const detail::Path& path, const std::uint32_t* rk,
                const std::uint8_t counter[16], const std::uint8_t* data, std::size_t count) {
  const std::size_t n = 16 * count;
  // One byte more than the data, so that no buffer is empty (a null pointer).
  std::vector<std::uint8_t> expected(n + 1), got(n + 1), inplace(n + 1);
  std::memcpy(inplace.data(), data, n);
  portable.blocks(rk, data, expected.data(), count);
  path.blocks(rk, data, got.data(), count);
  FUZZ_CHECK(std::memcmp(got.data(), expected.data(), n) == 0);
  path.blocks(rk, inplace.data(), inplace.data(), count);
  FUZZ_CHECK(std::memcmp(inplace.data(), expected.data(), n) == 0);
  for (int width : {32, 128}) {
    std::uint8_t c1[16], c2[16];
    std::memcpy(c1, counter, 16);
    std::memcpy(c2, counter, 16);
    portable.ctr(rk, c1, width, data, expected.data(), count);
    path.ctr(rk, c2, width, data, got.data(), count);
    FUZZ_CHECK(std::memcmp(got.data(), expected.data(), n) == 0);
    FUZZ_CHECK(std::memcmp(c1, c2, 16) == 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 33) return 0;
  lumetra::Sm4Key key;
  FUZZ_CHECK(lumetra::sm4_set_key(data, &key) == RC_OK);
  std::uint8_t counter[16];
  std::memcpy(counter, data + 16, 16);
  const std::uint8_t options = data[32];
  if (options & 1) std::memset(counter + 12, 0xFF, 4);  // the last word wraps at once
  if (options & 2) std::memset(counter, 0xFF, 12);      // and the block too (128 bits)
  const std::uint8_t* blocks = data + 33;
  const std::size_t count = (size - 33) / 16;
  std::uint32_t reversed[32];
  detail::reverse_keys(key.rk, reversed);

  const auto all = detail::paths();
  FUZZ_CHECK(!all.empty() && std::strcmp(all[0].name, "portable") == 0);
  for (const detail::Path& path : all.subspan(1)) {
    if (!path.supported()) continue;
    check_path(all[0], path, key.rk, counter, blocks, count);
    check_path(all[0], path, reversed, counter, blocks, count);
  }
  return 0;
}
