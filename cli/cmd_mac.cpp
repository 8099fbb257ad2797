// lumetra mac: HMAC-SM3 or SM4-CMAC of data of any size, streamed; with
// --verify, the MAC compared in constant time with the one given.
#include <CLI/CLI.hpp>
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "Lumetra/mac.h"
#include "Lumetra/wipe.h"
#include "cli_bytes.h"
#include "cli_input.h"
#include "cli_output.h"
#include "cli_progress.h"
#include "cli_secret_key.h"
#include "commands.h"

namespace lumetra::cli {
namespace {

// A MAC given to --verify may be the leading bytes of the whole MAC (a
// truncated MAC, as protocols send them), but no fewer than these: under
// four bytes a guess succeeds too often to be a check.
constexpr std::size_t kShortestVerifiedMac = 4;

struct MacOptions {
  std::string alg;
  BytesArg key;
  BytesArg verify;
  DataInput data;
  OutputOption out;
  ProgressOption progress;
};

int run_mac(const MacOptions& o, Io& io) {
  const bool cmac = o.alg == "sm4-cmac";
  const std::size_t full = cmac ? lumetra::SM4_CMAC_LENGTH : lumetra::HMAC_SM3_LENGTH;
  if (o.verify.given() && o.out.given()) {
    throw UsageError("--out: --verify prints valid or invalid; there is no MAC to write");
  }
  Bytes key = read_secret_key(
      o.key, io,
      cmac ? std::vector<std::size_t>{lumetra::SM4_KEY_SIZE} : std::vector<std::size_t>{});
  WipeOnExit wipe_key(key);
  if (cmac && key.size() != lumetra::SM4_KEY_SIZE) {
    throw UsageError("--key: an sm4-cmac key is 16 bytes, got " + std::to_string(key.size()));
  }
  Bytes expected;
  if (o.verify.given()) {
    expected = o.verify.bytes(io);
    if (expected.size() > full) {
      throw UsageError("--verify: an " + o.alg + " MAC is " + std::to_string(full) +
                       " bytes, got " + std::to_string(expected.size()));
    }
    if (expected.size() < kShortestVerifiedMac) {
      throw UsageError("--verify: a MAC is checked on at least " +
                       std::to_string(kShortestVerifiedMac) + " bytes, got " +
                       std::to_string(expected.size()));
    }
  }

  Progress progress(o.progress, io, std::nullopt);
  ByteSource source(o.data, io, &progress);
  std::array<std::uint8_t, lumetra::HMAC_SM3_LENGTH> mac{};
  lumetra::WipedBytes chunk(kStreamChunk);
  if (cmac) {
    lumetra::Sm4Cmac state;
    if (state.begin(key.data(), key.size()) != RC_OK) throw OperationFailed("mac: failed");
    for (;;) {
      const std::size_t got = source.read(std::span<std::uint8_t>(chunk.data(), chunk.size()));
      state.update(chunk.data(), got);
      if (got < chunk.size()) break;
    }
    state.finish(mac.data());
  } else {
    lumetra::HmacSm3 state(key.data(), key.size());
    for (;;) {
      const std::size_t got = source.read(std::span<std::uint8_t>(chunk.data(), chunk.size()));
      state.update(chunk.data(), got);
      if (got < chunk.size()) break;
    }
    state.finish(mac.data());
  }

  progress.finish();  // before the result, which may go to the same terminal
  if (!o.verify.given()) {
    write_result(o.out, io, ByteView(mac.data(), full));
    return kExitOk;
  }
  // A truncated MAC is the leading bytes of the whole one.
  const bool valid = lumetra::equal_in_constant_time(mac.data(), expected.data(), expected.size());
  io.out << (valid ? "valid" : "invalid") << '\n';
  io.out.flush();
  if (!io.out) throw OperationFailed("standard output: write failed");
  return valid ? kExitOk : kExitNegative;
}

}  // namespace

void register_mac(Registry& r) {
  auto o = std::make_shared<MacOptions>();
  CLI::App& cmd =
      r.add(r.root(), "mac", "Compute or check a MAC of data of any size: HMAC-SM3 or SM4-CMAC",
            [o](Io& io) { return run_mac(*o, io); });
  cmd.add_option("--alg", o->alg,
                 "hmac-sm3 (32 bytes, a key of any length) or sm4-cmac (16 bytes, a 16-byte key)")
      ->required()
      ->check(CLI::IsMember({"hmac-sm3", "sm4-cmac"}))
      ->type_name("ALG");
  add_secret_key_option(cmd, "--key", o->key,
                        "the MAC key (hmac-sm3: any number of bytes; sm4-cmac: 16 bytes)")
      ->required();
  add_bytes_option(cmd, "--verify", o->verify,
                   "check the data against this MAC instead of printing it: prints valid (exit "
                   "0) or invalid (exit 1); fewer bytes than the whole MAC, but at least 4, "
                   "check a truncated MAC (its leading bytes)");
  add_data_options(cmd, o->data);
  add_out_option(cmd, o->out);
  add_progress_options(cmd, o->progress);
  cmd.footer(
      "The data streams through in flat memory. The comparison of --verify takes the same\n"
      "time wherever the MACs differ.");
}

}  // namespace lumetra::cli
