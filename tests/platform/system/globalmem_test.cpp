// Global memory as the block allocator uses it: moveable, zero-filled, locked
// once, found again from its address.
#include <gtest/gtest.h>

#include <cstring>

#include "qor/platform/system.h"

namespace {

TEST(SystemGlobalMemory, MoveableZeroFilledBlockRoundTrip) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 1000);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(GlobalSize(h), 1000u);
  auto* p = static_cast<unsigned char*>(GlobalLock(h));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(p[i], 0) << i;
  std::memset(p, 0xAB, 1000);
  EXPECT_EQ(GlobalHandle(p), h);
  EXPECT_EQ(GlobalHandle(p + 1), nullptr);  // only the block's own address
  EXPECT_EQ(GlobalSize(GlobalHandle(p)), 1000u);
  // Locks count: a second lock needs a second unlock.
  EXPECT_EQ(GlobalLock(h), p);
  EXPECT_TRUE(GlobalUnlock(h));
  EXPECT_FALSE(GlobalUnlock(h));
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_FALSE(GlobalUnlock(h));
  EXPECT_EQ(GetLastError(), ERROR_NOT_LOCKED);
  EXPECT_EQ(GlobalFree(h), nullptr);
  EXPECT_EQ(GlobalHandle(p), nullptr);
  EXPECT_EQ(GlobalSize(h), 0u);
}

TEST(SystemGlobalMemory, FixedBlockIsItsOwnHandle) {
  HGLOBAL h = GlobalAlloc(GPTR, 16);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(GlobalLock(h), h);
  EXPECT_EQ(GlobalHandle(h), h);
  EXPECT_EQ(GlobalSize(h), 16u);
  EXPECT_EQ(GlobalFree(h), nullptr);
}

TEST(SystemGlobalMemory, EmptyMoveableBlockLocksToNull) {
  HGLOBAL h = GlobalAlloc(GHND, 0);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(GlobalLock(h), nullptr);
  EXPECT_EQ(GlobalSize(h), 0u);
  EXPECT_EQ(GlobalFree(h), nullptr);
}

}  // namespace
