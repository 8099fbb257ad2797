// Reading files for the command line: stdio handles closed on every path and
// read errors reported as UsageError naming the option. Internal to cli/.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "cli_input.h"

namespace lumetra::cli {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

inline FilePtr open_for_reading(const std::string& path, std::string_view what) {
  FilePtr file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    throw UsageError(std::string(what) + ": cannot read " + in_quotes(path) + ": " +
                     std::strerror(errno));
  }
  return file;
}

// Reads up to |buffer|.size() bytes, stopping early only at the end of file.
inline std::size_t read_some(std::FILE* file, std::span<std::uint8_t> buffer,
                             const std::string& path, std::string_view what) {
  const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), file);
  if (got < buffer.size() && std::ferror(file)) {
    throw UsageError(std::string(what) + ": cannot read " + in_quotes(path) + ": " +
                     std::strerror(errno));
  }
  return got;
}

}  // namespace lumetra::cli
