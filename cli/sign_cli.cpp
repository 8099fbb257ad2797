#include "sign_cli.h"

#include <cstdint>

namespace lumetra::cli {

bool IdentityOption::given() const { return !given_name().empty(); }

std::string IdentityOption::given_name() const {
  if (text_option != nullptr && text_option->count() > 0) return text_name();
  if (hex.given()) return hex_name();
  if (empty_option != nullptr && empty_option->count() > 0) return empty_name();
  return {};
}

void add_identity_options(CLI::App& cmd, IdentityOption& identity, const std::string& whose,
                          const std::string& prefix) {
  identity.prefix = prefix;
  identity.text_option =
      cmd.add_option(identity.text_name(), identity.text,
                     whose + " identity as text, its UTF-8 bytes (default: " + SM2_DEFAULT_USER_ID +
                         "); " + identity.hex_name() + " gives the bytes as hex")
          ->type_name("TEXT");
  CLI::Option* hex =
      add_bytes_option(cmd, identity.hex_name(), identity.hex, whose + " identity as bytes");
  identity.empty_option =
      cmd.add_flag(identity.empty_name(), identity.empty,
                   whose +
                       " identity is empty (no identity bytes in Z), as signers that set no "
                       "identity use; OpenSSL 3.0 signs so unless given -sigopt distid:");
  identity.text_option->excludes(hex)->excludes(identity.empty_option);
  hex->excludes(identity.empty_option);
}

Identity read_identity(const IdentityOption& identity, Io& io) {
  if (identity.empty) return Identity::empty();
  std::string name;
  Bytes bytes;
  if (identity.text_option != nullptr && identity.text_option->count() > 0) {
    name = identity.text_name();
    bytes.assign(identity.text.begin(), identity.text.end());
  } else if (identity.hex.given()) {
    name = identity.hex_name();
    bytes = identity.hex.bytes(io);
  } else {
    return Identity::standard();
  }
  if (bytes.empty()) {
    throw UsageError(name + ": the identity must not be empty (" + identity.empty_name() +
                     " selects the empty identity)");
  }
  const std::size_t limit = signed_object::max_identity_length();
  if (bytes.size() > limit) {
    throw UsageError(name + ": the identity is at most " + std::to_string(limit) + " bytes, got " +
                     std::to_string(bytes.size()));
  }
  return Identity::of(bytes.data(), bytes.size());
}

Bytes identity_bytes(const Identity& identity) {
  switch (identity.kind) {
    case Identity::Kind::Default:
      return Bytes(SM2_DEFAULT_USER_ID, SM2_DEFAULT_USER_ID + SM2_DEFAULT_USER_ID_LENGTH);
    case Identity::Kind::Empty:
      return {};
    case Identity::Kind::Given:
      break;
  }
  return identity.bytes;
}

std::string describe_identity(Identity::Kind kind, const std::string& prefix) {
  switch (kind) {
    case Identity::Kind::Default:
      return std::string("the default identity \"") + SM2_DEFAULT_USER_ID + "\" (" + prefix +
             "id " + SM2_DEFAULT_USER_ID + ", or no identity option)";
    case Identity::Kind::Empty:
      return "the empty identity (" + prefix + "empty-id)";
    case Identity::Kind::Given:
      break;
  }
  return "the identity given";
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

lumetra::ZmStream begin_message_digest(const lumetra::Curve& curve, const Bytes& xy,
                                       const Identity& identity) {
  Bytes point{0x04};
  point.insert(point.end(), xy.begin(), xy.end());
  lumetra::ZmStream zm;
  const Bytes id = identity_bytes(identity);
  const ResultCode begun = identity.kind == Identity::Kind::Empty
                               ? zm.begin_empty_identity(curve, point.data())
                               : zm.begin(curve, id.data(), id.size(), point.data());
  if (begun != RC_OK) {
    throw OperationFailed("computing the message digest ZM failed");
  }
  return zm;
}

Bytes message_digest(const lumetra::Curve& curve, const Bytes& xy, const Identity& identity,
                     const DataInput& data, Io& io, Progress* progress) {
  lumetra::ZmStream zm = begin_message_digest(curve, xy, identity);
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
