/*
 * Exercises a table that numbers distinct keys in the order they are added, and its separately
 * built inverse from key to number. Add and Find work at once, but IndexOfKey answers from the map
 * made by the last BuildInverse, so a build must follow the additions it should cover. Clear and a
 * refused build both leave IndexOfKey with nothing to find.
 */
#include "qor/utils/lookup.h"

#include <gtest/gtest.h>

#include "qor/platform/assert.h"

namespace {

TEST(Lookup, NumbersKeysInOrderOfFirstAddition) {
  LookupTable table;
  EXPECT_EQ(table.Add(7), 0);
  EXPECT_EQ(table.Add(3), 1);
  EXPECT_EQ(table.Add(7), 0);
  EXPECT_EQ(table.GetCount(), 2u);
  EXPECT_EQ(table.KeyAt(1), 3u);
  EXPECT_EQ(table.Find(3), 1);
  EXPECT_EQ(table.Find(5), -1);
}

TEST(Lookup, GrowsPastHundredKeepingOrder) {
  LookupTable table;
  // The keys fall from 1000 to 253, so storage sorted by key would fail the order checks.
  for (uint32_t i = 0; i < 250; ++i) ASSERT_EQ(table.Add(1000 - 3 * i), static_cast<int32_t>(i));
  EXPECT_EQ(table.GetCount(), 250u);
  for (uint32_t i = 0; i < 250; ++i) EXPECT_EQ(table.KeyAt(i), 1000 - 3 * i);
  EXPECT_EQ(table.Add(1000 - 3 * 120), 120);
}

TEST(Lookup, InverseMapsKeysBack) {
  LookupTable table;
  const uint32_t keys[] = {40, 2, 17, 0, 39};
  for (uint32_t k : keys) table.Add(k);
  ASSERT_TRUE(table.BuildInverse());
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(table.IndexOfKey(keys[i]), static_cast<int32_t>(i));
  EXPECT_EQ(table.IndexOfKey(1), -1);
  EXPECT_EQ(table.IndexOfKey(41), -1);  // beyond the largest key
  EXPECT_EQ(table.IndexOfKey(0xFFFFFFFFu), -1);

  table.Add(5);  // not in the map until the next build
  // Key 5 lies within the range of the old map, whose largest key is 40, while 90 lies beyond it;
  // both must read as absent.
  EXPECT_EQ(table.IndexOfKey(5), -1);
  table.Add(90);
  EXPECT_EQ(table.IndexOfKey(90), -1);
  ASSERT_TRUE(table.BuildInverse());
  EXPECT_EQ(table.IndexOfKey(5), 5);
  EXPECT_EQ(table.IndexOfKey(90), 6);
}

TEST(Lookup, EmptyInverseAndClear) {
  LookupTable table;
  ASSERT_TRUE(table.BuildInverse());
  EXPECT_EQ(table.IndexOfKey(0), -1);
  EXPECT_EQ(table.IndexOfKey(12), -1);
  table.Add(9);
  table.Add(4);
  // The map exists before Clear, so a stale one left behind would still find key 9.
  table.BuildInverse();
  table.Clear();
  EXPECT_EQ(table.GetCount(), 0u);
  EXPECT_EQ(table.IndexOfKey(9), -1);
  EXPECT_EQ(table.Add(4), 0);
}

TEST(UtilsBadInput, LookupInverseOfHugeKeysIsRefused) {
  // For the first key, a map size of key + 1 wraps to 0 in 32 bits; for the second, four-byte
  // entries would take just over 2 GB.
  for (uint32_t huge : {0xFFFFFFFFu, 0x20000000u}) {
    LookupTable table;
    table.Add(3);
    // This build succeeds first so that the refused one must also drop the older map: key 3 is no
    // longer found afterwards.
    ASSERT_TRUE(table.BuildInverse());
    EXPECT_EQ(table.Add(huge), 1);
    EXPECT_EQ(table.KeyAt(1), huge);
    EXPECT_FALSE(table.BuildInverse());  // no map rather than a wrapped or oversized one
    EXPECT_EQ(table.IndexOfKey(3), -1);
    EXPECT_EQ(table.IndexOfKey(huge), -1);
  }
}

TEST(UtilsBadInput, LookupKeyAtOutOfRange) {
  LookupTable table;
  table.Add(1);
  const unsigned asserts = qorAssertCount();
  // Index 1 equals the count, the first invalid position. The value returned can also be a real
  // key, so only the assertion count tells the two apart.
  EXPECT_EQ(table.KeyAt(1), 0xFFFFFFFFu);
  EXPECT_EQ(qorAssertCount(), asserts + 1);
}

}  // namespace
