#include "cli_input.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <istream>

#include "cli_file.h"

namespace lumetra::cli {

std::string in_quotes(const std::string& path) { return "'" + path + "'"; }

Bytes read_file_bytes(const std::string& path, std::string_view what) {
  FilePtr file = open_for_reading(path, what);
  Bytes data;
  std::uint8_t chunk[16384];
  for (;;) {
    const std::size_t got = read_some(file.get(), chunk, path, what);
    data.insert(data.end(), chunk, chunk + got);
    if (got < sizeof chunk) return data;
  }
}

// ---------------------------------------------------------------------------
// Data input

DataInput::Kind DataInput::kind() const {
  if (text_option != nullptr && text_option->count() > 0) return Kind::Text;
  if (hex_option != nullptr && hex_option->count() > 0) return Kind::Hex;
  if (file_option != nullptr && file_option->count() > 0 && file != "-") return Kind::File;
  return Kind::Stdin;
}

std::string DataInput::source_name() const {
  switch (kind()) {
    case Kind::Text:
      return "--text";
    case Kind::Hex:
      return "--hex";
    case Kind::File:
      return "--file";
    case Kind::Stdin:
      break;
  }
  return "standard input";
}

void add_data_options(CLI::App& cmd, DataInput& data, const std::string& what) {
  data.text_option =
      cmd.add_option("--text", data.text, "the " + what + " is this text, its bytes as given")
          ->type_name("TEXT");
  data.hex_option =
      cmd.add_option("--hex", data.hex, "the " + what + " as hex digits")->type_name("HEX");
  data.file_option =
      cmd.add_option("--file", data.file,
                     "read the " + what +
                         " from this file, any size ('-' = standard input); without --text, "
                         "--hex or --file it comes from standard input")
          ->type_name("PATH");
  data.text_option->excludes(data.hex_option)->excludes(data.file_option);
  data.hex_option->excludes(data.text_option)->excludes(data.file_option);
  data.file_option->excludes(data.text_option)->excludes(data.hex_option);
}

struct ByteSource::Impl {
  Bytes memory;  // --text / --hex
  std::size_t position = 0;
  FilePtr file;  // --file
  std::string path;
  std::istream* in = nullptr;  // standard input
};

ByteSource::ByteSource(const DataInput& data, Io& io)
    : impl_(std::make_unique<Impl>()), name_(data.source_name()) {
  switch (data.kind()) {
    case DataInput::Kind::Text:
      impl_->memory.assign(data.text.begin(), data.text.end());
      break;
    case DataInput::Kind::Hex:
      impl_->memory = parse_hex(data.hex, "--hex");
      break;
    case DataInput::Kind::File:
      impl_->path = data.file;
      impl_->file = open_for_reading(data.file, "--file");
      break;
    case DataInput::Kind::Stdin:
      impl_->in = &io.in;
      break;
  }
}

ByteSource::~ByteSource() = default;

std::optional<std::uint64_t> ByteSource::known_size() const {
  const Impl& s = *impl_;
  if (s.file) {
    struct stat st {};
    if (::fstat(::fileno(s.file.get()), &st) == 0 && S_ISREG(st.st_mode)) {
      return static_cast<std::uint64_t>(st.st_size);
    }
    return std::nullopt;
  }
  if (s.in != nullptr) return std::nullopt;
  return s.memory.size();
}

std::size_t ByteSource::read(std::span<std::uint8_t> buffer) {
  Impl& s = *impl_;
  if (s.file) return read_some(s.file.get(), buffer, s.path, name_);
  if (s.in != nullptr) {
    std::size_t total = 0;
    while (total < buffer.size() && s.in->good()) {
      s.in->read(reinterpret_cast<char*>(buffer.data() + total),
                 static_cast<std::streamsize>(buffer.size() - total));
      total += static_cast<std::size_t>(s.in->gcount());
    }
    if (s.in->bad()) throw UsageError("standard input: read error");
    return total;
  }
  const std::size_t n = std::min(buffer.size(), s.memory.size() - s.position);
  std::copy_n(s.memory.begin() + static_cast<std::ptrdiff_t>(s.position), n, buffer.begin());
  s.position += n;
  return n;
}

Bytes read_all(const DataInput& data, Io& io) {
  if (data.kind() == DataInput::Kind::Text) return Bytes(data.text.begin(), data.text.end());
  if (data.kind() == DataInput::Kind::Hex) return parse_hex(data.hex, "--hex");
  ByteSource source(data, io);
  Bytes all;
  Bytes chunk(kStreamChunk);
  for (;;) {
    const std::size_t got = source.read(chunk);
    all.insert(all.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(got));
    if (got < chunk.size()) return all;
  }
}

ByteView without_final_line_end(ByteView text) {
  if (!text.empty() && text.back() == '\n') {
    text = text.first(text.size() - 1);
    if (!text.empty() && text.back() == '\r') text = text.first(text.size() - 1);
  }
  return text;
}

}  // namespace lumetra::cli
