// The kernel carries its console font as resource "qorFont" 101: a DDS file of
// 512 by 64 A8R8G8B8 pixels whose cells hold the glyphs of the console's layout.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "qor/platform/system.h"

namespace {

uint32_t le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }

struct FontResource {
  const uint8_t* bytes = nullptr;
  DWORD size = 0;
};

FontResource findFont() {
  FontResource font;
  // The kernel as the tests link it (its test build, which carries the same resource).
  HMODULE kernel = LoadLibraryA("qorKernelTest.dll");
  if (!kernel) return font;
  HRSRC res = FindResourceA(kernel, MAKEINTRESOURCE(101), "qorFont");
  if (!res) return font;
  HGLOBAL data = LoadResource(kernel, res);
  font.bytes = static_cast<const uint8_t*>(LockResource(data));
  font.size = SizeofResource(kernel, res);
  return font;
}

// Alpha coverage of one 16 by 16 cell.
unsigned cellCoverage(const uint8_t* pixels, int row, int column) {
  unsigned sum = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) sum += pixels[((row * 16 + y) * 512 + column * 16 + x) * 4 + 3];
  return sum;
}

TEST(KernelFontResource, IsA512By64ArgbDdsInTheKernelModule) {
  FontResource font = findFont();
  ASSERT_NE(font.bytes, nullptr);
  ASSERT_EQ(font.size, 128u + 512u * 64u * 4u);
  EXPECT_EQ(std::memcmp(font.bytes, "DDS ", 4), 0);
  const uint8_t* desc = font.bytes + 4;
  EXPECT_EQ(le32(desc + 0), 124u);
  EXPECT_EQ(le32(desc + 8), 64u);    // height
  EXPECT_EQ(le32(desc + 12), 512u);  // width
  EXPECT_EQ(le32(desc + 16), 2048u); // pitch
  EXPECT_EQ(le32(desc + 72 + 12), 32u);
  EXPECT_EQ(le32(desc + 72 + 28), 0xFF000000u);  // alpha mask
}

TEST(KernelFontResource, GlyphsSitInTheirCellsAndTheRestIsEmpty) {
  FontResource font = findFont();
  ASSERT_NE(font.bytes, nullptr);
  const uint8_t* pixels = font.bytes + 128;
  struct Cell { char c; int row, column; };
  const Cell drawn[] = {{'!', 0, 0}, {'0', 0, 15}, {'@', 0, 31}, {'A', 1, 0}, {'Z', 1, 25},
                        {'_', 1, 30}, {'a', 2, 0},  {'g', 2, 6},  {'z', 2, 25}};
  for (const Cell& cell : drawn) EXPECT_GT(cellCoverage(pixels, cell.row, cell.column), 255u * 4) << cell.c;
  // Row 1 ends at "_", row 2 at "z"; the blank is row 3, column 31.
  EXPECT_EQ(cellCoverage(pixels, 1, 31), 0u);
  for (int column = 26; column < 32; ++column) EXPECT_EQ(cellCoverage(pixels, 2, column), 0u) << column;
  for (int column = 0; column < 32; ++column) EXPECT_EQ(cellCoverage(pixels, 3, column), 0u) << column;
}

}  // namespace
