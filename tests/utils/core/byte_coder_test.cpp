// The shared little-endian coders: one field list encodes, decodes and measures
// a record at fixed offsets, and the word-array helpers move arrays through a
// module's byte mover in the files' order, in pieces, stopping at a short move.
#include "qor/utils/byte_coder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "qor/platform/fileio.h"
#include "support/temp_folder.h"

namespace {

// In memory the compiler normally aligns e to offset 12, but the coded record puts it at 11, right
// after d. The two layouts differ, so a Sample can't be moved as one block.
struct Sample {
  uint32_t a = 0;
  int32_t b = 0;
  uint16_t c = 0;
  uint8_t d = 0;
  float e = 0;
  char text[3] = {};
};

// The order of the calls is the record's layout: each one moves the position on by its own width.
// Decode, Encode and the size measurement share this list, so a change here changes all three
// together.
template <class IO>
constexpr void Fields(IO& io, Sample& s) {
  io.u32(s.a), io.i32(s.b), io.u16(s.c), io.u8(s.d), io.f32(s.e), io.bytes(s.text, 3), io.zeros(2);
}

// 4 + 4 + 2 + 1 + 4 + 3 is 18, and the zero run adds 2. Fields has to stay constexpr for this
// check to compile.
static_assert(qorutils::RecordSize<Sample>() == 20);

TEST(ByteCoder, FieldsSitAtTheirOffsetsLittleEndian) {
  const uint8_t bytes[20] = {0x78, 0x56, 0x34, 0x12,  // a
                             0xFE, 0xFF, 0xFF, 0xFF,  // b = -2
                             0xCD, 0xAB,              // c
                             0x7F,                    // d
                             0x00, 0x00, 0xC0, 0x3F,  // e = 1.5
                             'q', 'o', 'r', 0, 0};
  Sample s;
  qorutils::Decode in{bytes};
  Fields(in, s);
  // The position also counts the two trailing zeros, which no field of s holds.
  EXPECT_EQ(in.at, sizeof(bytes));
  EXPECT_EQ(s.a, 0x12345678u);
  EXPECT_EQ(s.b, -2);
  EXPECT_EQ(s.c, 0xABCD);
  EXPECT_EQ(s.d, 0x7F);
  EXPECT_EQ(s.e, 1.5f);
  EXPECT_EQ(std::memcmp(s.text, "qor", 3), 0);

  uint8_t out[20];
  std::memset(out, 0xEE, sizeof(out));  // the zero run must be written, not skipped
  qorutils::Encode enc{out};
  Fields(enc, s);
  EXPECT_EQ(enc.at, sizeof(out));
  EXPECT_EQ(std::memcmp(out, bytes, sizeof(bytes)), 0);
}

// A memory "file" behind the mover signatures; short after `limit` bytes.
struct MemoryFile {
  std::vector<uint8_t> bytes;
  // Writes append to bytes and reads advance at, so a test can write and then read from the start
  // without a rewind. Only writes look at limit; reads end where bytes does.
  size_t at = 0, limit = SIZE_MAX, calls = 0;
} g_file;

// The handle is ignored, so tests pass null. A read that would pass the end copies nothing and
// leaves at where it was, but still counts as a call.
HRESULT MemoryRead(HANDLE, void* buffer, uint64_t count) {
  ++g_file.calls;
  if (g_file.at + count > g_file.bytes.size()) return E_FAIL;
  std::memcpy(buffer, g_file.bytes.data() + g_file.at, count);
  g_file.at += count;
  return S_OK;
}
HRESULT MemoryWrite(HANDLE, const void* buffer, uint64_t count) {
  ++g_file.calls;
  // A piece is stored whole or not at all, so bytes never grows past limit.
  if (g_file.bytes.size() + count > g_file.limit) return E_FAIL;
  const uint8_t* p = static_cast<const uint8_t*>(buffer);
  g_file.bytes.insert(g_file.bytes.end(), p, p + count);
  return S_OK;
}

TEST(ByteCoder, WordArraysRoundTripInTheFilesOrder) {
  // g_file outlives each test, so every use starts from a fresh one.
  g_file = MemoryFile{};
  std::vector<uint32_t> words(3001);  // more than one write piece
  // The multiplier gives the bytes of a word different values, so a swapped order shows: words[1]
  // is 0x0102030B, stored as 0B 03 02 01.
  for (size_t i = 0; i < words.size(); ++i) words[i] = uint32_t(i * 0x01020304u + 7);
  std::vector<uint16_t> halves(2500);
  for (size_t i = 0; i < halves.size(); ++i) halves[i] = uint16_t(i * 257 + 3);
  ASSERT_EQ(qorutils::WriteWords(nullptr, words.data(), words.size(), MemoryWrite), S_OK);
  ASSERT_EQ(qorutils::WriteHalfWords(nullptr, halves.data(), halves.size(), MemoryWrite), S_OK);
  ASSERT_EQ(g_file.bytes.size(), words.size() * 4 + halves.size() * 2);
  // Little-endian on disk whatever the host.
  EXPECT_EQ(g_file.bytes[4], uint8_t(words[1]));
  EXPECT_EQ(g_file.bytes[7], uint8_t(words[1] >> 24));
  // The halves start at byte 12004, so this is byte 12007, the high byte of halves[1]. That value
  // is 260, or 0x0104, and the byte is 1.
  EXPECT_EQ(g_file.bytes[words.size() * 4 + 3], uint8_t(halves[1] >> 8));

  std::vector<uint32_t> wordsBack(words.size());
  std::vector<uint16_t> halvesBack(halves.size());
  ASSERT_EQ(qorutils::ReadWords(nullptr, wordsBack.data(), wordsBack.size(), MemoryRead), S_OK);
  ASSERT_EQ(qorutils::ReadHalfWords(nullptr, halvesBack.data(), halvesBack.size(), MemoryRead), S_OK);
  EXPECT_EQ(wordsBack, words);
  EXPECT_EQ(halvesBack, halves);
  EXPECT_EQ(g_file.at, g_file.bytes.size());
}

TEST(ByteCoder, ShortMovesFailAndEmptyArraysMoveNothing) {
  g_file = MemoryFile{};
  // The 2000 words need 8000 bytes, so the write has to fail at the piece that would pass 4104,
  // whatever was stored before it.
  g_file.limit = 4096 + 8;
  std::vector<uint32_t> words(2000);
  EXPECT_EQ(qorutils::WriteWords(nullptr, words.data(), words.size(), MemoryWrite), E_FAIL);
  EXPECT_LE(g_file.bytes.size(), g_file.limit);

  g_file = MemoryFile{};
  g_file.bytes.resize(10);
  // Three words, like the six half words below, need 12 bytes where only 10 exist.
  EXPECT_EQ(qorutils::ReadWords(nullptr, words.data(), 3, MemoryRead), E_FAIL);
  EXPECT_EQ(qorutils::ReadHalfWords(nullptr, reinterpret_cast<uint16_t*>(words.data()), 6, MemoryRead), E_FAIL);

  g_file = MemoryFile{};
  EXPECT_EQ(qorutils::WriteWords(nullptr, words.data(), 0, MemoryWrite), S_OK);
  EXPECT_EQ(qorutils::WriteHalfWords(nullptr, nullptr, 0, MemoryWrite), S_OK);
  // An empty array returns S_OK without calling the mover at all, which is why the null data
  // pointer above is acceptable.
  EXPECT_EQ(g_file.calls, 0u);
  EXPECT_TRUE(g_file.bytes.empty());
}

TEST(ByteCoder, ExactMovesThroughTheFileLayerStopAtTheEnd) {
  const std::string folder = qortest::MakeTempFolder("qorbytecoder");
  ASSERT_FALSE(folder.empty());
  const std::string path = folder + "/exact.bin";
  const uint8_t bytes[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  HANDLE file = qorCreateFile(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(qorutils::WriteExactly(file, bytes, sizeof bytes));
  EXPECT_TRUE(qorutils::WriteExactly(file, nullptr, 0));
  qorCloseHandle(file);

  file = qorCreateFile(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  uint8_t back[10] = {};
  // The second read carries on at the handle's position: 6 bytes, then the last 4.
  EXPECT_TRUE(qorutils::ReadExactly(file, back, 6));
  EXPECT_TRUE(qorutils::ReadExactly(file, back + 6, 4));
  EXPECT_EQ(std::memcmp(back, bytes, 10), 0);
  uint8_t more = 0;
  EXPECT_FALSE(qorutils::ReadExactly(file, &more, 1)) << "nothing is left";
  // A request for no bytes succeeds even at the end of the file, where one byte fails.
  EXPECT_TRUE(qorutils::ReadExactly(file, nullptr, 0));
  qorCloseHandle(file);
  // The file goes first, because a folder has to be empty before it can be removed.
  std::remove(path.c_str());
  std::remove(folder.c_str());
}

}  // namespace
