/*
 * Covers counted block allocation and release, and ArrayInsert, which builds a larger block with
 * new elements placed among the old ones. The byte totals and the assertion counter outlive a
 * single test, so the checks compare them with a value read beforehand. A successful insert
 * releases the old array and the caller goes on with the returned one; a refused insert returns
 * null and leaves the old array with the caller.
 */
#include "qor/utils/memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

bool AllZero(const void* block, size_t bytes) {
  const auto* p = static_cast<const unsigned char*>(block);
  for (size_t i = 0; i < bytes; ++i)
    if (p[i]) return false;
  return true;
}

TEST(Memory, AllocAndFreeKeepThisFilesTotal) {
  const uint32_t before = BlockBytesHeld();
  // A size of zero gives null and leaves the total alone, so null does not always mean that memory
  // ran out.
  EXPECT_EQ(AllocBlock(0), nullptr);
  EXPECT_EQ(BlockBytesHeld(), before);

  void* a = AllocBlock(1000);
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(AllZero(a, 1000));
  EXPECT_EQ(qorBlockSize(a), 1000u);
  void* b = AllocBlock(24);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(BlockBytesHeld(), before + 1024);
  std::memset(a, 0xAB, 1000);  // the whole block is usable

  const unsigned asserts = qorAssertCount();
  FreeBlock(a);
  EXPECT_EQ(a, nullptr);  // the caller's pointer is cleared
  EXPECT_EQ(BlockBytesHeld(), before + 24);
  FreeBlock(b);
  EXPECT_EQ(BlockBytesHeld(), before);
  EXPECT_EQ(qorAssertCount(), asserts);
}

// The first count ints of a block.
std::vector<int> Ints(const void* block, uint32_t count) {
  const int* p = static_cast<const int*>(block);
  return std::vector<int>(p, p + count);
}

TEST(Memory, ArrayInsertPlacesElements) {
  const int src[] = {100, 101};
  struct Case {
    uint32_t position;
    const int* source;
    std::vector<int> expected;
  };
  const Case cases[] = {
      {0, src, {100, 101, 1, 2, 3}},
      {1, src, {1, 100, 101, 2, 3}},
      {3, src, {1, 2, 3, 100, 101}},  // position = count appends
      {2, nullptr, {1, 2, 0, 0, 3}},  // no source: zeros
  };
  const int start[] = {1, 2, 3};
  for (const Case& c : cases) {
    // The starting array comes from ArrayInsert itself, so its 3 ints are already in the total
    // read next. Growing to 5 adds 5 and takes off 3, which leaves the difference of 2 checked
    // below.
    void* array = ArrayInsert(nullptr, 0, 0, 3, sizeof(int), start);
    ASSERT_NE(array, nullptr);
    const uint32_t held = ArrayInsertBytesHeld();
    void* grown = ArrayInsert(array, 3, c.position, 2, sizeof(int), c.source);
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(qorBlockSize(grown), 5 * sizeof(int));
    EXPECT_EQ(Ints(grown, 5), c.expected) << "position " << c.position;
    // The new block is counted and the old one was released.
    EXPECT_EQ(ArrayInsertBytesHeld(), held + 2 * sizeof(int));
    qorBlockFree(grown);
  }
}

TEST(Memory, ArrayInsertIntoNothing) {
  const int src[] = {7, 8, 9};
  void* a = ArrayInsert(nullptr, 0, 0, 3, sizeof(int), src);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(Ints(a, 3), (std::vector<int>{7, 8, 9}));
  void* z = ArrayInsert(nullptr, 0, 0, 4, sizeof(int), nullptr);
  ASSERT_NE(z, nullptr);
  EXPECT_TRUE(AllZero(z, 4 * sizeof(int)));
  // With no old elements and none to insert, null is the proper result and not a failure.
  EXPECT_EQ(ArrayInsert(nullptr, 0, 0, 0, sizeof(int), nullptr), nullptr);  // nothing to hold
  qorBlockFree(a);
  qorBlockFree(z);
}

TEST(UtilsBadInput, AllocBlockHugeIsRefusedWithReport) {
  const uint32_t before = BlockBytesHeld();
  for (uint32_t size : {0xFFFFFFFFu, 0x80000000u}) {
    const unsigned asserts = qorAssertCount();
    EXPECT_EQ(AllocBlock(size), nullptr);
    EXPECT_EQ(qorAssertCount(), asserts + 1);
  }
  EXPECT_EQ(BlockBytesHeld(), before);
}

TEST(UtilsBadInput, FreeBlockOfForeignAddressIsReported) {
  char* block = static_cast<char*>(AllocBlock(256));
  ASSERT_NE(block, nullptr);
  const uint32_t held = BlockBytesHeld();
  // This address lies within a live block but is not its start, so it must be matched against the
  // addresses handed out, not merely against a range.
  void* inside = block + 64;  // not an address AllocBlock handed out
  void* none = nullptr;
  const unsigned asserts = qorAssertCount();
  FreeBlock(inside);
  FreeBlock(none);
  // One report is for the inner address and one for null. The refused pointer is still cleared,
  // but the held total stays the same.
  EXPECT_EQ(qorAssertCount(), asserts + 2);
  EXPECT_EQ(inside, nullptr);
  EXPECT_EQ(BlockBytesHeld(), held);
  EXPECT_EQ(qorBlockSize(block), 256u);  // the real block is untouched
  FreeBlock(block);
}

TEST(UtilsBadInput, ArrayInsertRefusesOverflowAndBadPosition) {
  int* array = static_cast<int*>(AllocBlock(4 * sizeof(int)));
  ASSERT_NE(array, nullptr);
  // A marker in the last element shows whether a refused insert has disturbed the old contents.
  array[3] = 42;
  struct Case {
    uint32_t count, position, insertCount, elementSize;
  };
  // In 32 bits, 4 + 0xFFFFFFFF wraps to 3, fewer elements than before. In the second row (4 +
  // 0x40000000) * 4 wraps to 16 bytes, which looks like a valid size. In the third the product is
  // 0x8000000C, which fits 32 bits and is stopped only by the block limit.
  const Case cases[] = {
      {4, 4, 0xFFFFFFFFu, 4},      // count + insertCount overflows 32 bits
      {4, 4, 0x40000000u, 4},      // product beyond 32 bits
      {4, 4, 0x1FFFFFFFu, 4},      // beyond the largest block
      {4, 5, 1, 4},                // position past the end
  };
  for (const Case& c : cases) {
    const unsigned asserts = qorAssertCount();
    EXPECT_EQ(ArrayInsert(array, c.count, c.position, c.insertCount, c.elementSize, nullptr), nullptr);
    // Requires at least one report, without fixing how many a refusal makes.
    EXPECT_GT(qorAssertCount(), asserts);
    EXPECT_EQ(qorBlockSize(array), 4 * sizeof(int));  // old block kept
    EXPECT_EQ(array[3], 42);
  }
  EXPECT_EQ(ArrayInsert(nullptr, 3, 0, 1, 4, nullptr), nullptr);  // elements claimed but no array
  FreeBlock(array);
}

}  // namespace
