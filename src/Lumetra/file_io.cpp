#include "Lumetra/file_io.h"

#include <cstdio>

// The name goes to fopen as given: no fixed path buffer, so names of any length
// reach the operating system, which answers for them.
void File_Read(const char* fileName, std::uint8_t* out, std::size_t* outLength) {
  if (outLength == nullptr) return;
  *outLength = 0;
  if (fileName == nullptr || out == nullptr) return;
  std::FILE* f = std::fopen(fileName, "rb");
  if (f == nullptr) return;
  std::size_t total = 0;
  while (total < FILE_IO_LIMIT) {
    const std::size_t got = std::fread(out + total, 1, FILE_IO_LIMIT - total, f);
    if (got == 0) break;
    total += got;
  }
  std::fclose(f);
  *outLength = total;
}

int File_Write(const char* fileName, const std::uint8_t* data, std::size_t length) {
  if (fileName == nullptr || (length > 0 && data == nullptr)) return -1;
  std::FILE* f = std::fopen(fileName, "wb");
  if (f == nullptr) return -1;
  bool ok = length == 0 || std::fwrite(data, 1, length, f) == length;
  ok = std::fflush(f) == 0 && ok;
  ok = std::fclose(f) == 0 && ok;
  return ok ? 0 : -1;
}
