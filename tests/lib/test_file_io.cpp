// File_Read / File_Write on real files in a private temporary folder.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "Lumetra/file_io.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

class FileIo : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() /
           ("lumetra_file_io_" + std::to_string(::getpid()) + "_" + info->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir_, ec);
  }

  static Bytes random_bytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b) x = static_cast<std::uint8_t>(rng());
    return b;
  }
  static void put(const fs::path& p, const Bytes& b) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    ASSERT_TRUE(f.good());
  }
  static Bytes get(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  // File_Read into a buffer one byte larger than the limit, so an overrun shows.
  static Bytes read(const fs::path& p) {
    Bytes out(FILE_IO_LIMIT + 1, 0xA5);
    std::size_t length = 12345;
    File_Read(p.c_str(), out.data(), &length);
    EXPECT_LE(length, FILE_IO_LIMIT);
    EXPECT_EQ(out[FILE_IO_LIMIT], 0xA5);
    out.resize(std::min(length, FILE_IO_LIMIT));
    return out;
  }

  fs::path dir_;
};

// Sizes around the limit: everything up to FILE_IO_LIMIT bytes, then the first
// FILE_IO_LIMIT bytes.
TEST_F(FileIo, ReadsUpToTheLimit) {
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{4095}, std::size_t{4096},
                           std::size_t{4097}, std::size_t{5000}, std::size_t{100000}}) {
    const Bytes content = random_bytes(size, static_cast<unsigned>(size));
    const fs::path p = dir_ / ("f" + std::to_string(size));
    put(p, content);
    const std::size_t expected = std::min(size, FILE_IO_LIMIT);
    EXPECT_EQ(read(p), Bytes(content.begin(), content.begin() + static_cast<long>(expected)))
        << "size " << size;
  }
}

// The file is opened for reading only, so a file without write permission is
// read. (As root the permission would not stop a read-write open either; the
// test still runs the read-only path on a 0444 file.)
TEST_F(FileIo, ReadsReadOnlyFile) {
  const Bytes content = random_bytes(300, 7);
  const fs::path p = dir_ / "readonly.bin";
  put(p, content);
  ASSERT_EQ(::chmod(p.c_str(), 0444), 0);
  EXPECT_EQ(read(p), content);
}

TEST_F(FileIo, MissingFileOrFolderGivesLengthZero) {
  EXPECT_TRUE(read(dir_ / "missing.bin").empty());
  EXPECT_TRUE(read(dir_).empty());  // a folder opens but reads nothing
  Bytes out(FILE_IO_LIMIT);
  std::size_t length = 99;
  File_Read(nullptr, out.data(), &length);
  EXPECT_EQ(length, 0u);
  length = 99;
  File_Read((dir_ / "missing.bin").c_str(), nullptr, &length);
  EXPECT_EQ(length, 0u);
}

// A path longer than 1023 bytes, through nested folders (each name below the
// 255-byte component limit), is written and read back intact.
TEST_F(FileIo, LongPathName) {
  fs::path p = dir_;
  for (char c = 'a'; c < 'g'; ++c) p /= std::string(200, c);
  fs::create_directories(p);
  p /= std::string(200, 'z');
  ASSERT_GT(p.native().size(), 1023u);

  const Bytes content = random_bytes(2000, 9);
  ASSERT_EQ(File_Write(p.c_str(), content.data(), content.size()), 0);
  EXPECT_EQ(get(p), content);
  EXPECT_EQ(read(p), content);
}

TEST_F(FileIo, WriteCreatesAndTruncates) {
  const fs::path p = dir_ / "out.bin";
  const Bytes first = random_bytes(5000, 10);
  ASSERT_EQ(File_Write(p.c_str(), first.data(), first.size()), 0);
  EXPECT_EQ(get(p), first);

  const Bytes second = random_bytes(17, 11);
  ASSERT_EQ(File_Write(p.c_str(), second.data(), second.size()), 0);
  EXPECT_EQ(get(p), second);

  ASSERT_EQ(File_Write(p.c_str(), nullptr, 0), 0);  // length 0 empties the file
  ASSERT_TRUE(fs::exists(p));
  EXPECT_EQ(fs::file_size(p), 0u);

  const fs::path fresh = dir_ / "fresh.bin";
  ASSERT_EQ(File_Write(fresh.c_str(), second.data(), 0), 0);  // and creates one
  ASSERT_TRUE(fs::exists(fresh));
  EXPECT_EQ(fs::file_size(fresh), 0u);
}

TEST_F(FileIo, WriteReportsFailure) {
  const Bytes data = random_bytes(10, 12);
  EXPECT_EQ(File_Write((dir_ / "no" / "such" / "dir.bin").c_str(), data.data(), data.size()), -1);
  EXPECT_EQ(File_Write(dir_.c_str(), data.data(), data.size()), -1);  // a folder
  EXPECT_EQ(File_Write(nullptr, data.data(), data.size()), -1);
  EXPECT_EQ(File_Write((dir_ / "x.bin").c_str(), nullptr, 5), -1);
  if (fs::exists("/dev/full")) {
    EXPECT_EQ(File_Write("/dev/full", data.data(), data.size()), -1);  // device full
  }
}

}  // namespace
