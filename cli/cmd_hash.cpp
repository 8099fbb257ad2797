// lumetra hash: SM3, ZY256 or ZY512 digest of data of any size, streamed.
#include <CLI/CLI.hpp>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "Lumetra/sm3.h"
#include "cli_bytes.h"
#include "cli_input.h"
#include "cli_output.h"
#include "commands.h"

namespace lumetra::cli {
namespace {

struct HashOptions {
  std::string alg = "sm3";
  DataInput data;
  OutputOption out;
};

ZyFinalType final_type(const std::string& alg) {
  if (alg == "sm3") return ZY_FINAL_SM3;
  if (alg == "zy256") return ZY_FINAL_256;
  if (alg == "zy512") return ZY_FINAL_512;
  throw UsageError("--alg: unknown digest '" + alg + "' (use sm3, zy256 or zy512)");
}

int run_hash(const HashOptions& o, Io& io) {
  const ZyFinalType type = final_type(o.alg);
  ByteSource source(o.data, io);
  SM3_CTX ctx{};
  SM3_Init(&ctx);
  std::vector<std::uint8_t> chunk(kStreamChunk);
  for (;;) {
    const std::size_t got = source.read(chunk);
    SM3_Update(&ctx, chunk.data(), static_cast<std::uint32_t>(got));
    if (got < chunk.size()) break;
  }
  std::array<std::uint8_t, 64> digest{};
  ZY_Final(&ctx, digest.data(), type);
  write_result(o.out, io, ByteView(digest.data(), ZY_DigestLength(type)));
  return kExitOk;
}

}  // namespace

void register_hash(Registry& r) {
  auto o = std::make_shared<HashOptions>();
  CLI::App& cmd =
      r.add(r.root(), "hash", "Digest data with SM3, ZY256 or ZY512 (streams input of any size)",
            [o](Io& io) { return run_hash(*o, io); });
  cmd.add_option("--alg", o->alg,
                 "digest: sm3 (32 bytes, default), zy256 (32 bytes) or zy512 (64 bytes)")
      ->check(CLI::IsMember({"sm3", "zy256", "zy512"}))
      ->type_name("ALG");
  add_data_options(cmd, o->data);
  add_out_option(cmd, o->out);
}

}  // namespace lumetra::cli
