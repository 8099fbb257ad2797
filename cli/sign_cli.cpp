#include "sign_cli.h"

#include <algorithm>
#include <cstdint>

namespace lumetra::cli {

namespace {

// ENTL holds the identity's bit length in two bytes.
constexpr std::size_t kMaxIdentityLength = 8191;

}  // namespace

CLI::Option* add_id_option(CLI::App& cmd, BytesArg& id) {
  return add_bytes_option(cmd, "--id", id,
                          "signer's identity (default: the 16 bytes \"1234567812345678\")");
}

Bytes read_identity(const BytesArg& id, Io& io) {
  Bytes bytes =
      id.bytes_or(io, Bytes(SM2_DEFAULT_USER_ID, SM2_DEFAULT_USER_ID + SM2_DEFAULT_USER_ID_LENGTH));
  if (bytes.empty()) throw UsageError(id.name + ": the identity must not be empty");
  if (bytes.size() > kMaxIdentityLength) {
    throw UsageError(id.name + ": the identity is at most 8191 bytes, got " +
                     std::to_string(bytes.size()));
  }
  return bytes;
}

void add_identity_options(CLI::App& cmd, IdentityOption& identity) {
  CLI::Option* id = add_id_option(cmd, identity.id);
  identity.empty_option = cmd.add_flag(
      "--empty-id", identity.empty,
      "use the empty identity (no identity bytes in Z), as OpenSSL 3.0 signs by default "
      "when it is given no distinguishing identifier");
  identity.empty_option->excludes(id);
}

Bytes read_identity(const IdentityOption& identity, Io& io) {
  if (identity.empty) return {};
  return read_identity(identity.id, io);
}

int decode_der_signature(const lumetra::Curve& curve, ByteView der, Bytes& raw) {
  const std::size_t w = curve.width();
  if (der.empty() || der.size() > static_cast<std::size_t>(INT32_MAX)) return -2;
  Bytes r(w), s(w);
  int rl = 0, sl = 0;
  const ResultCode rc = curve.decode_signature_der(der.data(), static_cast<int>(der.size()),
                                                   r.data(), &rl, s.data(), &sl);
  if (rc == RC_BAD_ARGUMENT) return -2;
  if (rc != RC_OK) return -1;
  raw.assign(2 * w, 0);
  std::copy(r.begin(), r.begin() + rl, raw.begin() + static_cast<long>(w) - rl);
  std::copy(s.begin(), s.begin() + sl, raw.end() - sl);
  return 0;
}

Bytes message_digest(const lumetra::Curve& curve, const Bytes& xy, const Bytes& id,
                     const DataInput& data, Io& io) {
  Bytes point{0x04};
  point.insert(point.end(), xy.begin(), xy.end());
  lumetra::ZmStream zm;
  const ResultCode begun = id.empty() ? zm.begin_empty_identity(curve, point.data())
                                      : zm.begin(curve, id.data(), id.size(), point.data());
  if (begun != RC_OK) {
    throw OperationFailed("computing the message digest ZM failed");
  }
  ByteSource source(data, io);
  Bytes chunk(kStreamChunk);
  for (;;) {
    const std::size_t got = source.read(chunk);
    zm.update(chunk.data(), got);
    if (got < chunk.size()) break;
  }
  Bytes e(curve.id_digest_length());
  std::size_t len = e.size();
  if (zm.finish(e.data(), &len) != RC_OK) {
    throw OperationFailed("computing the message digest ZM failed");
  }
  e.resize(len);
  return e;
}

}  // namespace lumetra::cli
