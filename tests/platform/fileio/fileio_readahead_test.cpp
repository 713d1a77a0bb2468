// Reads on a read-only handle come from a read-ahead block, yet the handle
// behaves as unbuffered: every read returns the file's bytes in order, the
// position the layer reports is the bytes consumed, relative and absolute
// moves count from there, the descriptor handed out sits at that position, and
// a write through another handle is seen by the next read.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "qor/platform/fileio.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

class FileIOReadAhead : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = qortest::MakeTempFolder("qorreadahead.");
    ASSERT_FALSE(root_.empty());
    path_ = (root_ / "data.bin").string();
    bytes_.resize(300 * 1024 + 17);  // several blocks and a ragged end
    for (size_t i = 0; i < bytes_.size(); ++i) bytes_[i] = uint8_t((i * 131) ^ (i >> 9));
    std::ofstream(path_, std::ios::binary).write(reinterpret_cast<const char*>(bytes_.data()), bytes_.size());
    file_ = qorCreateFile(path_.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file_, INVALID_HANDLE_VALUE);
  }
  void TearDown() override {
    if (file_ != INVALID_HANDLE_VALUE) qorCloseHandle(file_);
    fs::remove_all(root_);
  }
  DWORD Position() { return qorSetFilePointer(file_, 0, nullptr, FILE_CURRENT); }
  // Reads count bytes and checks them against the file at the expected position.
  void ExpectRead(size_t count, size_t at) {
    std::vector<uint8_t> in(count + 1, 0xCD);
    DWORD done = 0;
    ASSERT_TRUE(qorReadFile(file_, in.data(), DWORD(count), &done, nullptr));
    const size_t expected = at >= bytes_.size() ? 0 : std::min(count, bytes_.size() - at);
    ASSERT_EQ(done, expected) << count << " bytes at " << at;
    for (size_t i = 0; i < expected; ++i) ASSERT_EQ(in[i], bytes_[at + i]) << "byte " << at + i;
    EXPECT_EQ(in[expected], 0xCD) << "read past what it reported";
  }
  fs::path root_;
  std::string path_;
  std::vector<uint8_t> bytes_;
  HANDLE file_ = INVALID_HANDLE_VALUE;
};

TEST_F(FileIOReadAhead, MixedReadsReturnTheFileInOrderAndReportTheConsumedPosition) {
  // Small reads, reads across a block's end, reads larger than the direct
  // threshold and than a block, and a read across the file's end.
  const size_t sizes[] = {1, 44, 3, 512, 60000, 7, 5000, 16384, 70000, 2, 100000, 65536, 9, 40000};
  size_t at = 0;
  for (size_t count : sizes) {
    ExpectRead(count, at);
    at = std::min(at + count, bytes_.size());
    ASSERT_EQ(Position(), DWORD(at));
  }
  EXPECT_EQ(at, bytes_.size());
  ExpectRead(10, at);  // at the end: nothing, and no failure
}

TEST_F(FileIOReadAhead, MovesCountFromTheConsumedPosition) {
  ExpectRead(10, 0);
  EXPECT_EQ(qorSetFilePointer(file_, 5, nullptr, FILE_CURRENT), 15u);  // within the block
  ExpectRead(4, 15);
  EXPECT_EQ(qorSetFilePointer(file_, -9, nullptr, FILE_CURRENT), 10u);  // back behind the block's start
  ExpectRead(20, 10);
  EXPECT_EQ(qorSetFilePointer(file_, 100000, nullptr, FILE_CURRENT), 100030u);  // past the block
  ExpectRead(3, 100030);
  // A refused move leaves the handle where it was.
  EXPECT_EQ(qorSetFilePointer(file_, -200000, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(Position(), 100033u);
  ExpectRead(1, 100033);
  EXPECT_EQ(qorSetFilePointer(file_, -5, nullptr, FILE_END), DWORD(bytes_.size() - 5));
  ExpectRead(100, bytes_.size() - 5);
  EXPECT_EQ(qorSetFilePointer(file_, 123, nullptr, FILE_BEGIN), 123u);
  ExpectRead(50, 123);
}

TEST_F(FileIOReadAhead, DescriptorSitsAtTheHandlesPosition) {
  ExpectRead(100, 0);
  const int fd = qorFileIO_Descriptor(file_);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 100);
  ExpectRead(10, 100);
}

TEST_F(FileIOReadAhead, WriteThroughAnotherHandleIsSeenByTheNextRead) {
  ExpectRead(10, 0);  // the block now holds what follows
  HANDLE writer = qorCreateFile(path_.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  ASSERT_EQ(qorSetFilePointer(writer, 10, nullptr, FILE_BEGIN), 10u);
  const uint8_t fresh[6] = {'f', 'r', 'e', 's', 'h', '!'};
  DWORD done = 0;
  ASSERT_TRUE(qorWriteFile(writer, fresh, sizeof fresh, &done, nullptr));
  EXPECT_TRUE(qorCloseHandle(writer));
  std::copy(std::begin(fresh), std::end(fresh), bytes_.begin() + 10);
  ExpectRead(20, 10);
  EXPECT_EQ(Position(), 30u);
}

TEST_F(FileIOReadAhead, TruncationThroughAnotherHandleEndsTheNextRead) {
  ExpectRead(10, 0);
  HANDLE writer = qorCreateFile(path_.c_str(), GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING, 0, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(qorCloseHandle(writer));
  uint8_t in[10] = {};
  DWORD done = 7;
  EXPECT_TRUE(qorReadFile(file_, in, sizeof in, &done, nullptr));
  EXPECT_EQ(done, 0u);
}

// The layer remembers the handle a thread used last; a close, and a new file
// that gets the same handle value, must not be answered from that memory.
TEST_F(FileIOReadAhead, ClosedHandleIsRefusedAndAReusedValueReadsItsNewFile) {
  ExpectRead(8, 0);
  const HANDLE old = file_;
  ASSERT_TRUE(qorCloseHandle(file_));
  file_ = INVALID_HANDLE_VALUE;
  uint8_t in[8] = {};
  DWORD done = 5;
  EXPECT_FALSE(qorReadFile(old, in, sizeof in, &done, nullptr));
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(qorSetFilePointer(old, 0, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);

  const std::string other = (root_ / "other.bin").string();
  std::ofstream(other, std::ios::binary) << "other file";
  file_ = qorCreateFile(other.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file_, INVALID_HANDLE_VALUE);
  char text[16] = {};
  ASSERT_TRUE(qorReadFile(file_, text, sizeof text, &done, nullptr));
  EXPECT_EQ(std::string(text, done), "other file");
  EXPECT_EQ(Position(), 10u);
}

}  // namespace
