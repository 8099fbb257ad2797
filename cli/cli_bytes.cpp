#include "cli_bytes.h"

#include <openssl/crypto.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <system_error>

#include "Lumetra/pem.h"
#include "cli_input.h"

namespace lumetra::cli {

bool BytesArg::given() const { return option != nullptr && option->count() > 0; }

// ---------------------------------------------------------------------------
// Byte parameters

InputBytes::~InputBytes() {
  if (!data.empty()) OPENSSL_cleanse(data.data(), data.size());
}

InputBytes::InputBytes(InputBytes&& other) noexcept
    : data(std::move(other.data)),
      source(std::move(other.source)),
      regular_file(other.regular_file),
      mode(other.mode),
      owner(other.owner) {
  other.data.clear();
}

InputBytes& InputBytes::operator=(InputBytes&& other) noexcept {
  if (this != &other) {
    if (!data.empty()) OPENSSL_cleanse(data.data(), data.size());
    data = std::move(other.data);
    other.data.clear();
    source = std::move(other.source);
    regular_file = other.regular_file;
    mode = other.mode;
    owner = other.owner;
  }
  return *this;
}

InputBytes BytesArg::read(Io& io) const {
  if (!given()) throw UsageError(name + ": required");
  if (value.empty() || value.front() != '@') {
    InputBytes in;
    try {
      in.data = parse_hex(value, name);
    } catch (const UsageError& e) {
      // A file name typed without its '@'.
      std::error_code error;
      if (!value.empty() && std::filesystem::exists(value, error)) {
        throw UsageError(std::string(e.what()) + " (did you mean @" + value + "?)");
      }
      throw;
    }
    return in;
  }
  const std::string path = value.substr(1);
  if (path.empty()) throw UsageError(name + ": '@' must be followed by a file name (or '-')");
  if (path == "-") {
    take_standard_input(io, name);
    return read_stream_bytes(io.in, name);
  }
  return read_file_bytes(path, name);
}

Bytes BytesArg::bytes(Io& io) const {
  InputBytes in = read(io);
  if (pem == PemInput::AsDer && !in.source.empty() && looks_like_pem(in.data)) {
    std::optional<Bytes> der = pem_first_block_der(in.data);
    if (!der) {
      throw UsageError(name + ": " + in.source + " looks like PEM but holds no readable block");
    }
    return std::move(*der);
  }
  Bytes bytes = std::move(in.data);
  in.data.clear();
  return bytes;
}

Bytes BytesArg::bytes_or(Io& io, Bytes fallback) const {
  return given() ? bytes(io) : std::move(fallback);
}

CLI::Option* add_bytes_option(CLI::App& cmd, const std::string& name, BytesArg& arg,
                              const std::string& description, PemInput pem) {
  arg.name = name;
  arg.pem = pem;
  std::string help = description + " (hex, or @PATH for a file's bytes, @- for standard input";
  help += pem == PemInput::AsDer ? "; a PEM file gives its DER)" : ")";
  arg.option = cmd.add_option(name, arg.value, help)->type_name("HEX|@PATH");
  return arg.option;
}

bool looks_like_pem(ByteView data) {
  return lumetra::pem::looks_like_pem(data.data(), data.size());
}

std::optional<Bytes> pem_first_block_der(ByteView data) {
  lumetra::pem::Blocks blocks = lumetra::pem::read_blocks(data.data(), data.size());
  if (blocks.blocks.empty() || blocks.blocks.front().body.empty()) return std::nullopt;
  Bytes der = std::move(blocks.blocks.front().body);
  blocks.blocks.front().body.clear();
  return der;
}

}  // namespace lumetra::cli
