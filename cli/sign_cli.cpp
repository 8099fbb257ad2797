#include "sign_cli.h"

#include <cstdint>

#include "Lumetra/signed_object.h"

namespace lumetra::cli {

CLI::Option* add_id_option(CLI::App& cmd, BytesArg& id) {
  return add_bytes_option(cmd, "--id", id,
                          "signer's identity (default: the 16 bytes \"1234567812345678\")");
}

Bytes read_identity(const BytesArg& id, Io& io) {
  Bytes bytes =
      id.bytes_or(io, Bytes(SM2_DEFAULT_USER_ID, SM2_DEFAULT_USER_ID + SM2_DEFAULT_USER_ID_LENGTH));
  if (bytes.empty()) throw UsageError(id.name + ": the identity must not be empty");
  const std::size_t limit = signed_object::max_identity_length();
  if (bytes.size() > limit) {
    throw UsageError(id.name + ": the identity is at most " + std::to_string(limit) +
                     " bytes, got " + std::to_string(bytes.size()));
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
  switch (signed_object::signature_to_rs(curve, der.data(), der.size(), &raw)) {
    case signed_object::SignatureDecoding::Ok:
      return 0;
    case signed_object::SignatureDecoding::OutOfRange:
      return -1;
    case signed_object::SignatureDecoding::NotDer:
      break;
  }
  return -2;
}

Bytes message_digest(const lumetra::Curve& curve, const Bytes& xy, const Bytes& id,
                     const DataInput& data, Io& io, Progress* progress) {
  Bytes point{0x04};
  point.insert(point.end(), xy.begin(), xy.end());
  lumetra::ZmStream zm;
  const ResultCode begun = id.empty() ? zm.begin_empty_identity(curve, point.data())
                                      : zm.begin(curve, id.data(), id.size(), point.data());
  if (begun != RC_OK) {
    throw OperationFailed("computing the message digest ZM failed");
  }
  ByteSource source(data, io, progress);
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
