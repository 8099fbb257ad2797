// Constant-time check of the SM4 key schedule and block paths under
// valgrind's memcheck: the key and the data are marked undefined, so that
// memcheck reports every conditional jump and every memory address that
// depends on them. A run that reports no error shows, for these inputs and
// paths, no branch and no memory index made from a secret. Counter blocks are
// left defined: they are public (the IV), and the paths branch on them to
// find where a counter wraps.
//
// With the argument "control" it does instead what the paths must not: a
// table lookup indexed by a key byte and a branch on a data byte, which
// memcheck must report (scripts/ct-check.sh requires it, so that a setup in
// which memcheck would see nothing cannot pass).
//
// Built and run by scripts/ct-check.sh. Outside valgrind the marks do
// nothing and the program just runs.
#include <valgrind/memcheck.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "Lumetra/sm4.h"
#include "Lumetra/sm4_internal.h"

namespace detail = lumetra::sm4_detail;

namespace {

volatile std::uint8_t g_sink;

void control(const std::uint8_t* key, const std::uint8_t* data) {
  static const std::uint8_t table[256] = {1, 2, 3};
  g_sink = table[key[0]];
  if (data[0] & 1) g_sink = 7;
}

}  // namespace

int main(int argc, char** argv) {
  std::uint8_t key[16];
  std::vector<std::uint8_t> data(16 * 100);
  for (std::size_t i = 0; i < sizeof(key); ++i) key[i] = static_cast<std::uint8_t>(7 * i + 1);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 131 + 5);
  VALGRIND_MAKE_MEM_UNDEFINED(key, sizeof(key));
  VALGRIND_MAKE_MEM_UNDEFINED(data.data(), data.size());

  if (argc > 1 && std::strcmp(argv[1], "control") == 0) {
    control(key, data.data());
    std::printf("control: a lookup and a branch on secret bytes done\n");
    return 0;
  }

  lumetra::Sm4Key k;
  if (lumetra::sm4_set_key(key, &k) != RC_OK) return 2;
  std::uint32_t reversed[32];
  detail::reverse_keys(k.rk, reversed);

  unsigned checked = 0;
  for (const detail::Path& path : detail::paths()) {
    if (!path.supported()) {
      std::printf("%-12s not run: not supported (here, or under valgrind)\n", path.name);
      continue;
    }
    std::vector<std::uint8_t> out(data.size());
    // One block (the serial path of some), a short batch and several batches.
    for (std::size_t count : {std::size_t{1}, std::size_t{5}, std::size_t{100}}) {
      path.blocks(k.rk, data.data(), out.data(), count);
      path.blocks(reversed, out.data(), out.data(), count);
      std::uint8_t counter[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0xFF, 0xFF, 0xF0};
      path.ctr(k.rk, counter, 32, data.data(), out.data(), count);
      path.ctr(k.rk, counter, 128, out.data(), out.data(), count);
    }
    // The result is only looked at once it is declared defined: printing it
    // is a use of the data, not of the cipher.
    VALGRIND_MAKE_MEM_DEFINED(out.data(), out.size());
    unsigned sum = 0;
    for (std::uint8_t b : out) sum = sum * 31 + b;
    std::printf("%-12s ran: blocks and counter mode on secret key and data (digest %08x)\n",
                path.name, sum);
    ++checked;
  }
  std::printf("%u paths run\n", checked);
  return 0;
}
