// The image readers on small files written by the tests.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "image_fixtures.h"
#include "support/case_name.h"
#include "qor/kernel/image.h"
#include "qor/platform/fileio.h"

namespace {

using imagetest::Bytes;
using imagetest::Picture;

// A surface read from memory, freed at the end of the test.
struct Surface {
  // Zeroed from the start, so the destructor does not hand an indeterminate pointer to
  // qorImage_FreeSurface when nothing was read.
  DDSURFACEDESC2 d{};
  // Starts as a failure, so a surface that no reader filled cannot pass ExpectShows.
  HRESULT hr = E_FAIL;
  ~Surface() { qorImage_FreeSurface(&d); }
  // Pixel at x and row y counted from the top of the picture.
  uint32_t At(uint32_t x, uint32_t yFromTop) const {
    // Steps by dwWidth and not by lPitch, so it holds for unpadded 32-bit pixels only, not for
    // compressed surfaces.
    return static_cast<const uint32_t*>(d.lpSurface)[size_t(yFromTop) * d.dwWidth + x];
  }
};

// Returns an object even when the read fails; the caller has to look at hr. Many tests pass a
// temporary file that is gone after the call, so they also depend on the surface having pixels of
// its own. The pointer keeps a single owner, so the pixels are freed once.
std::unique_ptr<Surface> Read(const Bytes& b) {
  auto s = std::make_unique<Surface>();
  s->hr = qorImage_ReadSurfaceMemory(b.data(), b.size(), &s->d);
  return s;
}

// Expects a decoded surface to show the picture (top row first), colour bytes
// only unless alpha is asked for.
void ExpectShows(const Surface& s, const Picture& p, bool alpha) {
  // The result and the size are asserted before pixels are touched, since a failed read may have
  // none. A failing ASSERT leaves only this helper; the calling test carries on.
  ASSERT_EQ(s.hr, S_OK);
  ASSERT_EQ(s.d.dwWidth, p.w);
  ASSERT_EQ(s.d.dwHeight, p.h);
  // Without alpha the top byte is left out of the comparison, because formats differ in what they
  // put there.
  const uint32_t mask = alpha ? 0xFFFFFFFFu : 0x00FFFFFFu;
  for (uint32_t y = 0; y < p.h; ++y)
    for (uint32_t x = 0; x < p.w; ++x)
      ASSERT_EQ(s.At(x, y) & mask, p.At(x, p.h - 1 - y) & mask) << "pixel " << x << "," << y;
}

TEST(ImageSurface, DecodedDescriptionFields) {
  // Made with alpha so that one picture serves both halves of the test: the 24-bit file drops the
  // alpha byte and the 32-bit file keeps it.
  const Picture p = imagetest::MakePicture(5, 3, 1, true);
  auto rgb = Read(imagetest::Tga(p, 24, false, false));
  ASSERT_EQ(rgb->hr, S_OK);
  const DDSURFACEDESC2& d = rgb->d;
  EXPECT_EQ(d.dwSize, 124u);
  EXPECT_EQ(d.dwFlags, 0x180Fu);
  // Five pixels of 4 bytes: the 24-bit file is widened to 32 bits, with no padding at the row's
  // end.
  EXPECT_EQ(d.lPitch, 20);
  EXPECT_EQ(d.dwMipMapCount, 0u);
  EXPECT_EQ(d.ddsCaps.dwCaps, 0x1000u);
  EXPECT_EQ(d.ddsCaps.dwCaps2, 0x10u);
  EXPECT_EQ(d.ddpfPixelFormat.dwSize, 32u);
  EXPECT_EQ(d.ddpfPixelFormat.dwFlags, DDPF_RGB);
  EXPECT_EQ(d.ddpfPixelFormat.dwRGBBitCount, 32u);
  EXPECT_EQ(d.ddpfPixelFormat.dwRBitMask, 0xFF0000u);
  EXPECT_EQ(d.ddpfPixelFormat.dwGBitMask, 0xFF00u);
  EXPECT_EQ(d.ddpfPixelFormat.dwBBitMask, 0xFFu);
  EXPECT_EQ(d.ddpfPixelFormat.dwRGBAlphaBitMask, 0u);

  auto rgba = Read(imagetest::Tga(p, 32, false, false));
  ASSERT_EQ(rgba->hr, S_OK);
  // The same pixels stored at 32 bits must now announce alpha, both in the flags and in the mask.
  EXPECT_EQ(rgba->d.ddpfPixelFormat.dwFlags, DDPF_RGB | DDPF_ALPHAPIXELS);
  EXPECT_EQ(rgba->d.ddpfPixelFormat.dwRGBAlphaBitMask, 0xFF000000u);
  ExpectShows(*rgba, p, true);
}

TEST(ImageSurface, ToSurfaceDescMovesPixelsAndFlips) {
  const Picture p = imagetest::MakePicture(4, 3, 2, false);
  const Bytes file = imagetest::Bmp24(p);
  BitmapImage image;
  ASSERT_EQ(image.LoadMemory(file.data(), file.size()), S_OK);
  EXPECT_STREQ(image.GetTypeName(), "Windows Bitmap");
  // The image keeps the bottom row first.
  EXPECT_EQ(image.GetPixels()[0] & 0xFFFFFF, p.px[0] & 0xFFFFFF);
  Surface s;
  s.hr = qorImage_ToSurfaceDesc(&image, &s.d);
  // The conversion takes the pixels away from the image, so from here on s alone frees them.
  EXPECT_EQ(image.GetPixels(), nullptr);
  ExpectShows(s, p, false);
  EXPECT_EQ(qorImage_ToSurfaceDesc(&image, &s.d), E_FAIL) << "an image without pixels";
}

TEST(ImageSurface, FewerThanTwentyBytesAndUnknownFilesAreRefused) {
  DDSURFACEDESC2 d{};
  // Begins with the BMP signature, so the refusal has to come from the length and not from an
  // unknown type.
  const Bytes tiny = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(qorImage_ReadSurfaceMemory(tiny.data(), tiny.size(), &d), E_FAIL);
  // Long enough to pass the length check, so this one is refused for its content.
  const Bytes text(64, 'x');
  EXPECT_EQ(qorImage_ReadSurfaceMemory(text.data(), text.size(), &d), E_FAIL);
  EXPECT_EQ(qorImage_ReadSurfaceMemory(text.data(), text.size(), nullptr), E_FAIL);
  // One description goes through both failed reads and must still have no pixels to free.
  EXPECT_EQ(d.lpSurface, nullptr);
}

// ---------------------------------------------------------------- bitmaps

TEST(BitmapImage, PaletteAndRleFilesMatchTheir24BitTwins) {
  // The sizes aim at row ends: 7 pixels of 4 bits leave half a byte over, a width of 1 has no run
  // at all since 1 / 3 is 0, and 300 is more than the 255 pixels one RLE8 packet can count.
  struct Case {
    const char* what;
    uint32_t w, h, colors;
    int kind;  // 4: 4-bit, 8: 8-bit, 81: RLE8
  } cases[] = {
      {"4-bit odd width", 7, 5, 16, 4}, {"4-bit width 1", 1, 3, 3, 4},  {"8-bit", 9, 4, 200, 8},
      {"RLE8", 13, 6, 5, 81},           {"RLE8 wide", 300, 2, 7, 81},  {"RLE8 few colours", 3, 3, 2, 81},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The seed comes from the size, so each case has a fixed picture of its own: 7 x 5 gives 7 *
    // 31 + 5 = 222.
    const imagetest::Indexed ix = imagetest::MakeIndexed(c.w, c.h, c.colors, c.w * 31 + c.h);
    const Picture p = ix.Expand();
    const Bytes file = c.kind == 4 ? imagetest::Bmp4(ix) : imagetest::Bmp8(ix, c.kind == 81);
    // The twin holds the expanded colours as a 24-bit file, so the palette and RLE paths are
    // checked against the plain path as well as against the source picture.
    auto twin = Read(imagetest::Bmp24(p));
    auto s = Read(file);
    ExpectShows(*twin, p, false);
    ExpectShows(*s, p, false);
    for (uint32_t i = 0; i < c.w * c.h; ++i)
      ASSERT_EQ(static_cast<uint32_t*>(s->d.lpSurface)[i] & 0xFFFFFF,
                static_cast<uint32_t*>(twin->d.lpSurface)[i] & 0xFFFFFF);
  }
}

TEST(BitmapImage, ThirtyTwoBitKeepsBytesButGivesNoAlpha) {
  const Picture p = imagetest::MakePicture(3, 2, 5, true);
  auto s = Read(imagetest::Bmp32(p));
  // Compares the fourth byte too: it must survive the read, although the next check wants no alpha
  // mask for it.
  ExpectShows(*s, p, true);
  EXPECT_EQ(s->d.ddpfPixelFormat.dwRGBAlphaBitMask, 0u);
}

// Files written with a longer information header (with masks and colour space
// fields) and files stored from the top row show the same picture.
TEST(BitmapImage, LongerHeadersAndTopDownRows) {
  const Picture p = imagetest::MakePicture(5, 3, 8, false);
  const Bytes plain = imagetest::Bmp24(p);
  auto base = Read(plain);
  ExpectShows(*base, p, false);
  // A 124-byte header: 84 more bytes behind the 40, the bits moved along.
  Bytes v5(plain.begin(), plain.begin() + 54);
  // 124 - 40 = 84 extra header bytes. The filler is not zero, so a reader that took them for
  // pixels would show wrong colours.
  v5.insert(v5.end(), 84, 0x5A);
  v5.insert(v5.end(), plain.begin() + 54, plain.end());
  // Offset 14 holds the information header's size and offset 10 the start of the pixels, now 54 +
  // 84 = 138. The file size at offset 2 keeps its old value, so the test also needs a reader that
  // does not insist on it.
  imagetest::Put32(v5, 14, 124);
  imagetest::Put32(v5, 10, 54 + 84);
  ExpectShows(*Read(v5), p, false);
  // Top-down: negative height, rows in the other order.
  const size_t rowBytes = 16;
  Bytes down(plain.begin(), plain.begin() + 54);
  // Five pixels of 3 bytes are 15, padded to 16, so whole rows can be copied in the order 2, 1, 0.
  for (int r = 2; r >= 0; --r) down.insert(down.end(), plain.begin() + 54 + r * rowBytes, plain.begin() + 54 + (r + 1) * rowBytes);
  // The height sits at offset 22; its negative sign is what tells the reader that the first stored
  // row is the top one.
  imagetest::Put32(down, 22, uint32_t(-3));
  ExpectShows(*Read(down), p, false);
}

TEST(BitmapImage, RleDeltaStopsWithRestUnfilledAndEndOfLineIsSkipped) {
  const std::vector<uint32_t> pal = {0x000000, 0x112233, 0x445566};
  // Row 0: 2 x colour 1, end of line, 2 x colour 2; then a delta ends the picture.
  const Bytes data = {2, 1, 0, 0, 2, 2, 0, 2, 5, 5};
  // The data is a run of two, an end of line, another run of two and a delta (0, 2, 5, 5), in a
  // picture 4 pixels wide.
  const Bytes file = imagetest::BmpRaw(4, 3, 8, 1, 3, pal, data);
  BitmapImage image;
  ASSERT_EQ(image.LoadMemory(file.data(), file.size()), S_OK);
  const uint32_t* px = image.GetPixels();
  EXPECT_EQ(px[0], 0x112233u);
  EXPECT_EQ(px[1], 0x112233u);
  // The end of line after two pixels does not move on to the next row: the second run fills pixels
  // 2 and 3, not 4 and 5.
  EXPECT_EQ(px[2], 0x445566u);
  EXPECT_EQ(px[3], 0x445566u);
  // Nothing is decoded after the delta, so the remaining two rows must read as zero and not as
  // leftover memory.
  for (int i = 4; i < 12; ++i) EXPECT_EQ(px[i], 0u);
}

// Texts are compared letter by letter, odd wording included, so rewording a message in the reader
// means changing it here too.
TEST(BitmapImage, UnsupportedCompressionsSayWhy) {
  const Bytes rows(64, 0);
  struct Case {
    uint16_t bits;
    uint32_t compression;
    const char* text;
  } cases[] = {
      {4, 2, "Wasn't supported 4 bit Bmp with compression."},
      {8, 2, "Unknown format compression for 8 bit Bmp."},
      {8, 3, "Unknown format compression for 8 bit Bmp."},
  };
  for (const Case& c : cases) {
    // Both palette entries and 64 bytes of rows are present, which leaves the compression as the
    // reason for the refusal.
    const Bytes file = imagetest::BmpRaw(2, 2, c.bits, c.compression, 2, {0, 0}, rows);
    BitmapImage image;
    EXPECT_EQ(image.LoadMemory(file.data(), file.size()), E_FAIL);
    EXPECT_STREQ(image.GetErrorText(), c.text);
  }
}

// Bitmaps of 1 and 16 bits, bitmaps with colour masks and bitmaps of bit counts
// the reader does not know: each shows the picture it holds, pixel by pixel
// (bottom row first, alpha byte included), or is refused with its error text.
struct BitmapCase {
  const char* what;
  Bytes file;
  std::vector<uint32_t> shows;  // empty: refused
  // What HasAlpha must return, and whether the surface description carries an alpha mask.
  bool alpha = false;
  // Compared only when shows is empty.
  const char* error = "";
};

// GoogleTest finds this by its name and argument type and prints the case's label in place of the
// raw bytes of the struct.
void PrintTo(const BitmapCase& c, std::ostream* os) { *os << c.what; }

std::vector<BitmapCase> BitmapCases() {
  using imagetest::BmpPixels;
  const std::vector<uint32_t> none;
  // 11 x 3 at one bit: rows cross byte boundaries and are padded to 4 bytes.
  std::vector<uint32_t> ones, oneShows;
  const uint32_t twoColours[] = {0x00102030, 0x00F0E0D0};
  for (uint32_t i = 0; i < 33; ++i) {
    // Sets about every third pixel, with i / 5 shifting the pattern as it goes: 0 and 3 are set,
    // then 5, because 35 + 1 = 36 divides by 3.
    ones.push_back((i * 7 + i / 5) % 3 == 0 ? 1 : 0);
    oneShows.push_back(twoColours[ones.back()]);
  }
  // Channels are widened by value * 255 / maximum, rounded down. In 5-6-5, 0x8410 has red 16 of
  // 31, giving 131 (0x83), and green 32 of 63, giving 129 (0x81). With 10 bits, 512 of 1023 gives
  // 127 and 4 of 1023 gives 0. Raw values are listed in file order but expected ones from the
  // bottom row, so the top-down case lists its second pair first.
  std::vector<BitmapCase> cases = {
      {"1 bit through its two-entry palette", BmpPixels(11, 3, 1, 0, 40, none, {0x00102030, 0x00F0E0D0}, ones),
       oneShows},
      {"1 bit without a colour count takes two entries",
       BmpPixels(3, 1, 1, 0, 40, none, {0x00AABBCC, 0x00112233}, {1, 0, 1}), {0x00112233, 0x00AABBCC, 0x00112233}},
      {"16 bit 5-5-5 by default, top bit ignored",
       BmpPixels(3, 2, 16, 0, 40, none, none, {0x7C00, 0x03E0, 0x001F, 0x8000, 0x4210, 0x7FFF}),
       {0x00FF0000, 0x0000FF00, 0x000000FF, 0x00000000, 0x00838383, 0x00FFFFFF}},
      {"16 bit 5-6-5 through bit field masks",
       BmpPixels(3, 2, 16, 3, 40, {0xF800, 0x07E0, 0x001F}, none, {0xF800, 0x07E0, 0x001F, 0xFFFF, 0x8410, 0}),
       {0x00FF0000, 0x0000FF00, 0x000000FF, 0x00FFFFFF, 0x00838183, 0x00000000}},
      {"16 bit 1-5-5-5 through alpha bit fields",
       BmpPixels(3, 2, 16, 6, 40, {0x7C00, 0x03E0, 0x001F, 0x8000}, none,
                 {0xFC00, 0x7C00, 0x83E0, 0x001F, 0xFFFF, 0}),
       {0xFFFF0000, 0x00FF0000, 0xFF00FF00, 0x000000FF, 0xFFFFFFFF, 0x00000000}, true},
      {"16 bit 4-4-4-4 in a version 4 header",
       BmpPixels(3, 2, 16, 3, 108, {0x0F00, 0x00F0, 0x000F, 0xF000}, none,
                 {0xF800, 0x0F0F, 0x1234, 0xFFFF, 0, 0x00F0}),
       {0xFF880000, 0x00FF00FF, 0x11223344, 0xFFFFFFFF, 0x00000000, 0x0000FF00}, true},
      {"32 bit default masks keep the stored bytes",
       BmpPixels(2, 2, 32, 3, 40, {0xFF0000, 0xFF00, 0xFF}, none, {0x7F102030, 0x00FFFFFF, 0x01020304, 0}),
       {0x7F102030, 0x00FFFFFF, 0x01020304, 0}},
      {"32 bit red and blue swapped",
       BmpPixels(2, 2, 32, 3, 40, {0xFF, 0xFF00, 0xFF0000}, none, {0x11223344, 0xFF0000FF, 0x0000FF00, 0x00FF0000}),
       {0x00443322, 0x00FF0000, 0x0000FF00, 0x000000FF}},
      {"32 bit alpha bit fields",
       BmpPixels(2, 2, 32, 6, 40, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, none,
                 {0x80112233, 0xFF000000, 0x00FFFFFF, 0x01020304}),
       {0x80112233, 0xFF000000, 0x00FFFFFF, 0x01020304}, true},
      {"32 bit 10-bit channels",
       BmpPixels(3, 2, 32, 3, 40, {0x3FF00000, 0x000FFC00, 0x000003FF}, none,
                 {(1023u << 20) | 512u, (512u << 20) | (1023u << 10), 0xC0000000u, 0x3FFFFFFFu,
                  (1u << 20) | (4u << 10) | 1023u, 0}),
       {0x00FF007F, 0x007FFF00, 0x00000000, 0x00FFFFFF, 0x000000FF, 0x00000000}},
      {"32 bit in a version 5 header with an alpha mask",
       BmpPixels(2, 1, 32, 3, 124, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}, none, {0x80332211, 0x00FF00FF}),
       {0x80112233, 0x00FF00FF}, true},
      {"32 bit version 4 header without bit fields ignores its masks",
       BmpPixels(2, 1, 32, 0, 108, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}, none, {0x80332211, 0x00FF00FF}),
       {0x80332211, 0x00FF00FF}},
      {"16 bit masks top-down",
       BmpPixels(2, -2, 16, 3, 40, {0xF800, 0x07E0, 0x001F}, none, {0xF800, 0x07E0, 0x001F, 0xFFFF}),
       {0x000000FF, 0x00FFFFFF, 0x00FF0000, 0x0000FF00}},
  };
  // The empty third member is what marks a case as refused; the test then compares the error text
  // instead of pixels.
  const auto refused = [&](const char* what, Bytes file, const char* error) {
    cases.push_back({what, std::move(file), {}, false, error});
  };
  // 64 bytes of nonzero filler, so these files have data behind their headers and are not refused
  // for being cut short.
  const Bytes word(64, 0x5A);
  refused("bit count 0 with a JPEG inside", imagetest::BmpRaw(2, 2, 0, 4, 0, {}, word), "Unknown bit count for Bmp.");
  refused("bit count 0 with a PNG inside", imagetest::BmpRaw(2, 2, 0, 5, 0, {}, word), "Unknown bit count for Bmp.");
  refused("bit count 2", imagetest::BmpRaw(2, 2, 2, 0, 4, {0, 1, 2, 3}, word), "Unknown bit count for Bmp.");
  refused("bit count 30000", imagetest::BmpRaw(2, 2, 30000, 0, 0, {}, word), "Unknown bit count for Bmp.");
  refused("1 bit run-length", imagetest::BmpRaw(2, 2, 1, 1, 2, {0, 1}, word),
          "Wasn't supported 1 bit Bmp with compression.");
  refused("16 bit run-length", imagetest::BmpRaw(2, 2, 16, 1, 0, {}, word),
          "Unknown format compression for 16 bit Bmp.");
  // 0x1F0000 starts at bit 16, above the highest bit a 16-bit pixel has.
  refused("16 bit mask past the pixel", BmpPixels(1, 1, 16, 3, 40, {0x1F0000, 0x07E0, 0x001F}, none, {0}),
          "Unknown color masks for Bmp.");
  // 0xF0F000 has a gap of four clear bits between its set bits, so it does not describe one
  // channel value.
  refused("32 bit mask in two runs", BmpPixels(1, 1, 32, 3, 40, {0xF0F000, 0xFF, 0xF000000}, none, {0}),
          "Unknown color masks for Bmp.");
  // The green mask 0xFFFF00 also covers the red bits 16 to 23.
  refused("32 bit overlapping masks", BmpPixels(1, 1, 32, 3, 40, {0xFF0000, 0xFFFF00, 0xFF}, none, {0}),
          "Unknown color masks for Bmp.");
  // Compression 6 brings a fourth mask for alpha, here the same bits as blue.
  refused("32 bit alpha over a colour", BmpPixels(1, 1, 32, 6, 40, {0xFF0000, 0xFF00, 0xFF, 0xFF}, none, {0}),
          "Unknown color masks for Bmp.");
  refused("32 bit without colour masks", BmpPixels(1, 1, 32, 3, 40, {0, 0, 0}, none, {0}),
          "Unknown color masks for Bmp.");
  // The masks behind a 40-byte header reach past the file's end.
  Bytes cut = imagetest::BmpRaw(1, 1, 32, 6, 0, {}, {});
  // Six bytes follow the 54 of the headers, while the four masks of compression 6 need 16. The
  // file ends at 60, inside the second mask.
  cut.insert(cut.end(), {0, 0, 0xFF, 0, 0, 0xFF});
  imagetest::Put32(cut, 10, 54);
  refused("masks past the end of the file", cut, "Error Loading File.");
  return cases;
}

// Holds no state; it exists to give the test its parameter.
class BitmapPictures : public ::testing::TestWithParam<BitmapCase> {};

TEST_P(BitmapPictures, ShowTheirPictureOrAreRefusedWithTheirText) {
  const BitmapCase& c = GetParam();
  // A block of exactly the file's size, so the sanitizer sees any read past it.
  std::unique_ptr<uint8_t[]> exact(new uint8_t[c.file.size()]);
  std::memcpy(exact.get(), c.file.data(), c.file.size());
  BitmapImage image;
  const HRESULT hr = image.LoadMemory(exact.get(), c.file.size());
  // A refused file must fail in both ways of reading it, through the image class and through the
  // surface reader, and leave no pixels behind in either.
  if (c.shows.empty()) {
    EXPECT_EQ(hr, E_FAIL);
    EXPECT_STREQ(image.GetErrorText(), c.error);
    EXPECT_EQ(image.GetPixels(), nullptr);
    DDSURFACEDESC2 d{};
    EXPECT_EQ(qorImage_ReadSurfaceMemory(exact.get(), c.file.size(), &d), E_FAIL);
    EXPECT_EQ(d.lpSurface, nullptr);
    return;
  }
  ASSERT_EQ(hr, S_OK) << image.GetErrorText();
  // Checked before the loop, which indexes the image's pixels by the length of the expected list.
  ASSERT_EQ(size_t(image.GetWidth()) * image.GetHeight(), c.shows.size());
  // EXPECT and not ASSERT, so one run lists every wrong pixel of the case.
  for (size_t i = 0; i < c.shows.size(); ++i)
    EXPECT_EQ(image.GetPixels()[i], c.shows[i]) << "pixel " << i << " of " << image.GetWidth() << " x "
                                                << image.GetHeight();
  EXPECT_EQ(image.HasAlpha(), c.alpha);
  // Through the texture path: alpha in the description exactly when the masks have it.
  auto s = Read(c.file);
  ASSERT_EQ(s->hr, S_OK);
  EXPECT_EQ(s->d.ddpfPixelFormat.dwRGBAlphaBitMask, c.alpha ? 0xFF000000u : 0u);
  // The image starts with the bottom row but the surface with the top one, so the first expected
  // pixel is found in the surface's last row.
  EXPECT_EQ(s->At(0, s->d.dwHeight - 1), c.shows[0]) << "bottom-left pixel";
}

// Makes one test of each entry, so a failing bitmap is reported by itself and the others still
// run.
INSTANTIATE_TEST_SUITE_P(Bitmaps, BitmapPictures, ::testing::ValuesIn(BitmapCases()), qortest::NameFromWhat());

// ---------------------------------------------------------------- Targa

TEST(TargaImage, OriginsAndPacketsGiveTheSameTexture) {
  const Picture p = imagetest::MakeIndexed(11, 7, 3, 9).Expand();  // runs for the RLE packets
  Picture withAlpha = p;
  // Alpha moves on by 37 from pixel to pixel, so no two neighbours are equal in the 32-bit files:
  // their RLE form is one literal packet of 77 pixels. Run packets are covered by the 24-bit
  // files.
  for (size_t i = 0; i < withAlpha.px.size(); ++i) withAlpha.px[i] |= uint32_t((i * 37) & 0xFF) << 24;
  for (int depth : {24, 32}) {
    for (bool rle : {false, true}) {
      const Picture& src = depth == 32 ? withAlpha : p;
      auto bottom = Read(imagetest::Tga(src, depth, rle, false));
      // Five identification bytes lie between header and pixels; a reader that did not skip them
      // would shift the whole picture.
      auto top = Read(imagetest::Tga(src, depth, rle, true, 5));
      SCOPED_TRACE(testing::Message() << depth << " bits, rle " << rle);
      ExpectShows(*bottom, src, depth == 32);
      ExpectShows(*top, src, depth == 32);
      // Compares whole words, so the fourth byte must also come out alike for both origins, even
      // at 24 bits.
      EXPECT_EQ(std::memcmp(bottom->d.lpSurface, top->d.lpSurface, size_t(p.w) * p.h * 4), 0);
      EXPECT_EQ((bottom->d.ddpfPixelFormat.dwFlags & DDPF_ALPHAPIXELS) != 0, depth == 32);
    }
  }
}

TEST(TargaImage, TypeNameHeaderAndFlipBit) {
  const Picture p = imagetest::MakePicture(3, 2, 4, false);
  const Bytes rle = imagetest::Tga(p, 24, true, true);
  TargaImage image;
  ASSERT_EQ(image.LoadMemory(rle.data(), rle.size()), S_OK);
  EXPECT_STREQ(image.GetTypeName(), "Targa RLE");
  EXPECT_EQ(image.GetHeader().descriptor & 0x20, 0) << "the load's flip clears the top-origin bit";
  EXPECT_FALSE(image.HasAlpha());
  // Flipping turns the rows over and toggles the descriptor bit with them, so pixel 0 now belongs
  // to the top row.
  image.FlipVertical();
  EXPECT_EQ(image.GetHeader().descriptor & 0x20, 0x20);
  EXPECT_EQ(image.GetPixels()[0] & 0xFFFFFF, p.At(0, p.h - 1) & 0xFFFFFF);
  const Bytes plain = imagetest::Tga(p, 32, false, false);
  // Loads into the same object, so the type name and the alpha state of the first file must not
  // linger.
  ASSERT_EQ(image.LoadMemory(plain.data(), plain.size()), S_OK);
  EXPECT_STREQ(image.GetTypeName(), "Targa");
  EXPECT_TRUE(image.HasAlpha());
}

TEST(TargaImage, RecognitionNeedsAKnownDescriptor) {
  const Picture p = imagetest::MakePicture(3, 2, 4, true);
  Bytes file = imagetest::Tga(p, 32, false, false);
  // Only recognition is checked here: value 32 also turns the origin around, so the picture itself
  // would come out upside down.
  for (uint8_t desc : {0, 8, 32}) {
    file[17] = desc;
    EXPECT_EQ(Read(file)->hr, S_OK) << int(desc);
  }
  file[17] = 0x28;  // top-left origin with alpha bits
  EXPECT_EQ(Read(file)->hr, E_FAIL);
}

// ---------------------------------------------------------------- JPEG

double MeanError(const Surface& s, const Picture& p, bool grey) {
  // Mean absolute difference over the three colour channels, alpha left out. Surface rows run from
  // the top and picture rows from the bottom, hence the turned row index.
  double sum = 0;
  for (uint32_t y = 0; y < p.h; ++y)
    for (uint32_t x = 0; x < p.w; ++x) {
      const uint32_t a = s.At(x, y), b = p.At(x, p.h - 1 - y);
      for (int c = 0; c < 3; ++c) {
        // A grey JPEG is made from the green channel, so all three decoded channels are held
        // against green.
        const int want = grey ? int((b >> 8) & 255) : int((b >> (8 * c)) & 255);
        sum += std::abs(int((a >> (8 * c)) & 255) - want);
      }
    }
  // Starting with 3.0 makes the whole product and the division floating point.
  return sum / (3.0 * p.w * p.h);
}

TEST(JpegImage, DecodesWithinJpegError) {
  // Neither side is a multiple of 8, so the last JPEG blocks in both directions are only partly
  // shown.
  const Picture p = imagetest::MakeSmoothPicture(37, 21, false);
  for (bool grey : {false, true}) {
    SCOPED_TRACE(grey ? "grey" : "colour");
    auto s = Read(imagetest::Jpeg(p, grey, 95));
    ASSERT_EQ(s->hr, S_OK);
    ASSERT_EQ(s->d.dwWidth, p.w);
    ASSERT_EQ(s->d.dwHeight, p.h);
    // JPEG loses detail, so the test allows a mean error below 3 of 255 and does not ask for equal
    // pixels.
    EXPECT_LT(MeanError(*s, p, grey), 3.0);
    // Pixels are written as opaque, yet the description announces no alpha.
    EXPECT_EQ(s->At(0, 0) >> 24, 0xFFu);
    EXPECT_EQ(s->d.ddpfPixelFormat.dwRGBAlphaBitMask, 0u);
  }
}

TEST(JpegImage, OnlyJfifFilesAreRecognised) {
  const Picture p = imagetest::MakeSmoothPicture(8, 8, false);
  Bytes file = imagetest::Jpeg(p, false, 90);
  // Makes sure that byte 3 really belongs to the JFIF marker before it is changed; otherwise the
  // refusal below would prove nothing.
  ASSERT_EQ(file[3], 0xE0);
  file[3] = 0xE1;  // application marker 1 instead of JFIF's
  EXPECT_EQ(Read(file)->hr, E_FAIL);
  JpegImage image;  // the reader itself takes any JPEG
  EXPECT_EQ(image.LoadMemory(file.data(), file.size()), S_OK);
  EXPECT_EQ(image.GetWidth(), 8u);
}

TEST(JpegImage, TopDownRowsAreTheImageRowsReversed) {
  // 50 rows: more than one batch of decoded rows, and a last batch that is short.
  const Picture p = imagetest::MakeSmoothPicture(23, 50, false);
  // Grey and colour files are both decoded in the two row orders, from the same bytes, so the rows
  // can be compared exactly despite JPEG's loss.
  for (bool grey : {false, true}) {
    SCOPED_TRACE(grey ? "grey" : "colour");
    const Bytes file = imagetest::Jpeg(p, grey, 90);
    JpegImage up, down;
    ASSERT_EQ(up.LoadMemory(file.data(), file.size()), S_OK);
    ASSERT_EQ(down.LoadMemoryTopDown(file.data(), file.size()), S_OK);
    ASSERT_EQ(down.GetWidth(), p.w);
    ASSERT_EQ(down.GetHeight(), p.h);
    // Row 0 of the normal load must equal row 49 of the top-down load, and so on through the
    // picture.
    for (uint32_t y = 0; y < p.h; ++y)
      ASSERT_EQ(std::memcmp(up.GetPixels() + size_t(y) * p.w, down.GetPixels() + size_t(p.h - 1 - y) * p.w, p.w * 4), 0)
          << "row " << y;
    // The surface reader hands out the top-down rows, every alpha byte 0xFF.
    auto s = Read(file);
    ASSERT_EQ(s->hr, S_OK);
    EXPECT_EQ(std::memcmp(s->d.lpSurface, down.GetPixels(), size_t(p.w) * p.h * 4), 0);
    for (size_t i = 0; i < size_t(p.w) * p.h; ++i) ASSERT_EQ(down.GetPixels()[i] >> 24, 0xFFu) << i;
  }
}

// ---------------------------------------------------------------- DDS

TEST(DDSImage, CompressedDataIsKeptAsStored) {
  // 10 x 6 rounds up to 3 x 2 blocks: 48 bytes for DXT1 and 96 for DXT3 and DXT5.
  const Picture p = imagetest::MakeSmoothPicture(10, 6, true);
  for (int n : {1, 3, 5}) {
    SCOPED_TRACE(n);
    const Bytes file = imagetest::DdsDxt(p, n);
    // Encodes the same picture a second time to get the expected bytes, so the comparison does not
    // depend on the header's length.
    const Bytes blocks = imagetest::DxtBlocks(p, n);
    auto s = Read(file);
    ASSERT_EQ(s->hr, S_OK);
    EXPECT_EQ(s->d.dwWidth, 10u);
    EXPECT_EQ(s->d.dwHeight, 6u);
    EXPECT_EQ(s->d.dwLinearSize, blocks.size());
    EXPECT_EQ(s->d.ddpfPixelFormat.dwFourCC, uint32_t('D' | 'X' << 8 | 'T' << 16 | ('0' + n) << 24));
    EXPECT_EQ(std::memcmp(s->d.lpSurface, blocks.data(), blocks.size()), 0);
  }
}

TEST(DDSImage, CompressedWithoutLinearSizeReadsTheTopLevel) {
  const Picture p = imagetest::MakeSmoothPicture(9, 8, false);
  Bytes file = imagetest::DdsDxt(p, 5);
  const Bytes blocks = imagetest::DxtBlocks(p, 5);
  // The new flags drop both the linear size and the mip count, and the size field is cleared as
  // well. The reader has to work out the top level from the picture: 3 x 2 blocks of 16 bytes, 96
  // in all.
  imagetest::Put32(file, 8, 0x1 | 0x2 | 0x4 | 0x1000);  // no DDSD_LINEARSIZE
  imagetest::Put32(file, 20, 0);
  file.insert(file.end(), 16, 0xEE);  // a mip level that is not read
  auto s = Read(file);
  ASSERT_EQ(s->hr, S_OK);
  EXPECT_EQ(std::memcmp(s->d.lpSurface, blocks.data(), blocks.size()), 0);
}

TEST(DDSImage, UncompressedTopLevelIsReadUnpadded) {
  Bytes data(3 * 2 * 4);
  // Each of the 24 bytes gets a different value, so a shifted or padded row would show.
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7);
  Bytes file = imagetest::DdsRgb(3, 2, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, data);
  file.insert(file.end(), 40, 0xEE);  // a mip level that is not read
  auto s = Read(file);
  ASSERT_EQ(s->hr, S_OK);
  EXPECT_EQ(std::memcmp(s->d.lpSurface, data.data(), data.size()), 0);
  EXPECT_EQ(s->d.ddpfPixelFormat.dwRGBBitCount, 32u);
}

// Worst and mean channel error of a decoded picture against its source.
std::pair<int, double> ChannelError(const DDSurfaceImage& image, const Picture& p, bool alpha) {
  int worst = 0;
  double sum = 0;
  const int channels = alpha ? 4 : 3;
  // Picture and decoded image both start with the bottom row, so one index serves both. The image
  // must have at least as many pixels as the picture.
  for (size_t i = 0; i < p.px.size(); ++i)
    for (int c = 0; c < channels; ++c) {
      const int e = std::abs(int((image.GetPixels()[i] >> (8 * c)) & 255) - int((p.px[i] >> (8 * c)) & 255));
      worst = std::max(worst, e);
      sum += e;
    }
  return {worst, sum / (double(p.px.size()) * channels)};
}

TEST(DDSurfaceImage, DecompressesDxtCloseToSource) {
  // Gentle gradients (and a size that is no multiple of 4) keep DXT's error small.
  const Picture p = imagetest::MakeSmoothPicture(70, 45, true);
  // The name must match the type text exactly, mip count included. DXT1 is compared without alpha,
  // because its blocks are encoded from colour alone.
  struct Case {
    int n;
    const char* name;
    bool alpha;
  } cases[] = {{1, "DXT1 1mips", false}, {3, "DXT3 1mips", true}, {5, "DXT5 1mips", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file = imagetest::DdsDxt(p, c.n);
    DDSurfaceImage image;
    ASSERT_EQ(image.LoadMemory(file.data(), file.size()), S_OK);
    EXPECT_STREQ(image.GetTypeName(), c.name);
    EXPECT_EQ(image.GetWidth(), 70u);
    EXPECT_EQ(image.GetHeight(), 45u);
    const auto [worst, mean] = ChannelError(image, p, c.alpha);
    // Two limits: no single channel may be off by more than 16, and the average has to stay below
    // 4.
    EXPECT_LE(worst, 16);
    EXPECT_LT(mean, 4.0);
    if (c.n == 1) {
      EXPECT_EQ(image.GetPixels()[0] >> 24, 255u);
    }
  }
}

// Hand-made 4 x 1 blocks (one row used) for the modes an encoder rarely picks.
TEST(DDSurfaceImage, DxtBlockModes) {
  // Writes a proper 4 x 1 DDS and keeps its first 128 bytes. The linear size in it, 8 for DXT1 or
  // 16 for DXT5, fits the one block appended afterwards.
  auto header = [](int n) {
    Bytes b = imagetest::DdsDxt(Picture{4, 1, std::vector<uint32_t>(4)}, n);
    b.resize(128);
    return b;
  };
  // DXT1 with c0 <= c1: index 2 is the mean, index 3 transparent black.
  Bytes dxt1 = header(1);
  const Bytes block1 = {0x1F, 0x00, 0x00, 0xF8, 0b11100100, 0, 0, 0};  // blue, red; indices 0,1,2,3
  dxt1.insert(dxt1.end(), block1.begin(), block1.end());
  DDSurfaceImage a;
  ASSERT_EQ(a.LoadMemory(dxt1.data(), dxt1.size()), S_OK);
  // The first colour, 0x001F, is blue and less than the second, 0xF800, red, which selects the
  // mode with transparent black. The index byte is read from its low bits up: 0, 1, 2, 3.
  EXPECT_EQ(a.GetPixels()[0], 0xFF0000FFu);
  EXPECT_EQ(a.GetPixels()[1], 0xFFFF0000u);
  // Half of 255 rounded down is 127, so the mean of blue and red has 0x7F in both channels.
  EXPECT_EQ(a.GetPixels()[2], 0xFF7F007Fu);
  EXPECT_EQ(a.GetPixels()[3], 0x00000000u);
  // DXT5 with a0 <= a1: six steps, then 0 and 255; colour block always 4 colours.
  Bytes dxt5 = header(5);
  // alpha 10, 60; indices 0, 6, 7, 2 (3 bits each)
  const uint32_t idx = 0 | (6 << 3) | (7 << 6) | (2 << 9);
  const Bytes block5 = {10, 60, uint8_t(idx), uint8_t(idx >> 8), 0, 0, 0, 0,
                        0x1F, 0x00, 0x00, 0xF8, 0b11100100, 0, 0, 0};
  dxt5.insert(dxt5.end(), block5.begin(), block5.end());
  DDSurfaceImage b;
  ASSERT_EQ(b.LoadMemory(dxt5.data(), dxt5.size()), S_OK);
  EXPECT_EQ(b.GetPixels()[0], 0x0A0000FFu);
  // Alpha index 6 stands for 0 in this mode, while the colour is still the plain second one.
  EXPECT_EQ(b.GetPixels()[1], 0x00FF0000u);
  EXPECT_EQ(b.GetPixels()[2] >> 24, 255u);
  EXPECT_EQ(b.GetPixels()[2] & 0xFFFFFF, uint32_t((85 << 16) | 170)) << "two thirds blue, one third red";
  // Alpha index 2 is one fifth of the way from 10 to 60: (40 + 60) / 5 = 20.
  EXPECT_EQ(b.GetPixels()[3] >> 24, (4u * 10 + 60) / 5);
}

TEST(DDSurfaceImage, WidensSixteenBitLayoutsAndCopiesTrueColour) {
  // Channels widen by value * 255 / maximum, rounded down: green 32 of 63 becomes 129 and blue 1
  // of 31 becomes 8. For four bits that equals times 17, so 3 becomes 51. Sixteen- and 24-bit
  // layouts without an alpha mask come out opaque.
  struct Case {
    const char* name;
    uint32_t bits, r, g, b, a;
    uint32_t value;     // one pixel
    uint32_t expected;  // BGRA word
  } cases[] = {
      // 5:6:5 red 31, green 32, blue 1
      {"DDS0565 1mips", 16, 0xF800, 0x07E0, 0x1F, 0, (31u << 11) | (32u << 5) | 1u,
       (255u << 16) | ((32u * 255 / 63) << 8) | (255u / 31) | 0xFF000000u},
      {"DDS0555 1mips", 16, 0x7C00, 0x03E0, 0x1F, 0, (10u << 10) | (20u << 5) | 30u,
       ((10u * 255 / 31) << 16) | ((20u * 255 / 31) << 8) | (30u * 255 / 31) | 0xFF000000u},
      {"DDS1555 1mips", 16, 0x7C00, 0x03E0, 0x1F, 0x8000, 0x8000u | (1u << 10),
       ((255u / 31) << 16) | 0xFF000000u},
      {"DDS4444 1mips", 16, 0x0F00, 0x00F0, 0x0F, 0xF000, 0x7F31u,
       ((15u * 17) << 16) | ((3u * 17) << 8) | 17u | ((7u * 17) << 24)},
      {"DDS0888 1mips", 24, 0xFF0000, 0xFF00, 0xFF, 0, 0x123456, 0xFF123456u},
      {"DDS8888 1mips", 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 0x80123456u, 0x80123456u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Four copies of the same pixel with no row padding, so neither the row order nor the position
    // matters in this test.
    Bytes data(2 * 2 * (c.bits / 8));
    for (size_t i = 0; i < data.size(); i += c.bits / 8)
      for (uint32_t k = 0; k < c.bits / 8; ++k) data[i + k] = uint8_t(c.value >> (8 * k));
    const Bytes file = imagetest::DdsRgb(2, 2, c.bits, c.r, c.g, c.b, c.a, data);
    DDSurfaceImage image;
    ASSERT_EQ(image.LoadMemory(file.data(), file.size()), S_OK);
    EXPECT_STREQ(image.GetTypeName(), c.name);
    EXPECT_EQ(image.HasAlpha(), c.a != 0);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(image.GetPixels()[i], c.expected);
  }
}

TEST(DDSurfaceImage, RowsComeOutBottomFirst) {
  Bytes data = {1, 2, 3, 4, 5, 6, 7, 8};  // two rows of one 32-bit pixel, top first
  const Bytes file = imagetest::DdsRgb(1, 2, 32, 0xFF0000, 0xFF00, 0xFF, 0, data);
  DDSurfaceImage image;
  ASSERT_EQ(image.LoadMemory(file.data(), file.size()), S_OK);
  // The second stored row comes first. Its bytes 5, 6, 7, 8 form the word 0x08070605, and the top
  // byte is kept although the alpha mask is 0.
  EXPECT_EQ(image.GetPixels()[0], 0x08070605u);
  EXPECT_EQ(image.GetPixels()[1], 0x04030201u);
}

// ---------------------------------------------------------------- DibView

TEST(DibView, ModesShowColourAlphaAndCheckerboard) {
  Picture p{10, 9, std::vector<uint32_t>(90)};
  // Alpha is twice the pixel's index, at most 89 * 2 = 178, so it fits its byte and differs for
  // each pixel.
  for (size_t i = 0; i < p.px.size(); ++i) p.px[i] = 0x00204060u | (uint32_t(i * 2) << 24);
  const Bytes file = imagetest::Tga(p, 32, false, false);
  TargaImage image;
  ASSERT_EQ(image.LoadMemory(file.data(), file.size()), S_OK);
  DibView dib;
  // Three pixels of 3 bytes are 9, padded to a pitch of 12. Byte 11 is padding, so the fill value
  // must reach that as well.
  ASSERT_EQ(dib.Create(3, 3, true, 0x7F), S_OK);
  EXPECT_EQ(dib.GetPitch(), 12u);
  EXPECT_EQ(dib.GetBits()[11], 0x7F);
  for (int mode : {0, 1, 2}) {
    SCOPED_TRACE(mode);
    // The same view is filled again for each mode, the first time replacing the 3 x 3 one made
    // above.
    ASSERT_EQ(dib.FromImage(&image, mode), S_OK);
    ASSERT_EQ(dib.GetWidth(), 10u);
    EXPECT_EQ(dib.GetPitch(), 32u);
    const uint8_t* h = dib.GetHeader();
    // The header begins with its own size, 40, and has the bit count at offset 14.
    EXPECT_EQ(h[0], 40);
    EXPECT_EQ(h[14], 24);
    for (uint32_t y = 0; y < 9; ++y)
      for (uint32_t x = 0; x < 10; ++x) {
        const uint32_t a = (y * 10 + x) * 2;
        const uint8_t* px = dib.GetBits() + y * dib.GetPitch() + 3 * x;
        const uint32_t src[3] = {0x60, 0x40, 0x20};
        for (int c = 0; c < 3; ++c) {
          uint32_t want = src[c];
          if (mode == 1) want = a;
          // Blends the colour by its alpha over squares of 8 x 8 pixels, white where x / 8 + y / 8
          // is even and black elsewhere. At x = 8, y = 0 alpha is 16 over black, so blue 96
          // becomes 96 * 16 / 255 = 6.
          if (mode == 2) want = (src[c] * a + (((x / 8 + y / 8) & 1) ? 0 : 255) * (255 - a)) / 255;
          ASSERT_EQ(px[c], want) << x << "," << y;
        }
      }
  }
  // Nothing is checked after this call; the test needs it to return when there is no device to
  // paint on.
  dib.Paint(nullptr);
  dib.Free();
  EXPECT_EQ(dib.GetBits(), nullptr);
}

TEST(DibView, ImagesWithoutAlphaShowColourInEveryMode) {
  const Picture p = imagetest::MakePicture(2, 2, 3, false);
  const Bytes file = imagetest::Bmp24(p);
  BitmapImage image;
  ASSERT_EQ(image.LoadMemory(file.data(), file.size()), S_OK);
  DibView dib;
  // Mode 1 shows alpha for images that have it; this one has none, so the first bytes must be the
  // blue and red of the bottom-left pixel.
  ASSERT_EQ(dib.FromImage(&image, 1), S_OK);
  EXPECT_EQ(dib.GetBits()[0], uint8_t(p.px[0]));
  EXPECT_EQ(dib.GetBits()[2], uint8_t(p.px[0] >> 16));
}

// ---------------------------------------------------------------- file layer

struct TempFile {
  std::string path;
  // path is set before the body runs, so WriteFile has it. The destructor removes the file even
  // when a failing ASSERT leaves the test early.
  TempFile(const std::string& name, const Bytes& data) : path(imagetest::TempPath(name)) {
    imagetest::WriteFile(path, data);
  }
  ~TempFile() { std::remove(path.c_str()); }
};

// Opens existing files only. The caller compares the result with INVALID_HANDLE_VALUE and closes
// the handle.
HANDLE Open(const std::string& path) {
  return qorCreateFile(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

TEST(ImageFiles, ReadSurfaceFileRecognisesEveryKindAndLeavesTheFileOpen) {
  const Picture p = imagetest::MakeSmoothPicture(6, 5, false);
  const Bytes files[] = {imagetest::Bmp24(p), imagetest::Tga(p, 24, true, true), imagetest::Jpeg(p, false, 95),
                         imagetest::DdsDxt(p, 1)};
  for (const Bytes& b : files) {
    // The name repeats in each round, but TempPath puts a running number in front, so the files do
    // not collide.
    TempFile f("surface.img", b);
    HANDLE h = Open(f.path);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    qorSetFilePointer(h, 7, nullptr, FILE_BEGIN);  // reading starts from the beginning anyway
    DDSURFACEDESC2 d{};
    EXPECT_EQ(qorImage_ReadSurfaceFile(h, &d), S_OK);
    EXPECT_EQ(d.dwWidth, 6u);
    EXPECT_EQ(d.dwHeight, 5u);
    EXPECT_NE(d.lpSurface, nullptr);
    // Moving the file pointer works only on an open handle, which shows that reading did not close
    // it.
    EXPECT_NE(qorSetFilePointer(h, 0, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER) << "still open";
    qorImage_FreeSurface(&d);
    EXPECT_EQ(qorImage_ReadSurfaceFile(h, nullptr), E_FAIL);
    qorCloseHandle(h);
  }
}

TEST(ImageFiles, ReadersLoadByNameAndFromTheHandlePosition) {
  const Picture p = imagetest::MakeSmoothPicture(5, 4, true);
  struct Case {
    const char* what;
    Bytes file;
    // A plain function pointer, which the lambdas below convert to because they capture nothing.
    // Each load gets a fresh image, so nothing carries over from an earlier one.
    std::unique_ptr<Image> (*make)();
  };
  std::vector<Case> cases;
  cases.push_back({"bmp", imagetest::Bmp32(p), [] { return std::unique_ptr<Image>(new BitmapImage); }});
  cases.push_back({"tga", imagetest::Tga(p, 32, false, true), [] { return std::unique_ptr<Image>(new TargaImage); }});
  cases.push_back({"jpg", imagetest::Jpeg(p, false, 95), [] { return std::unique_ptr<Image>(new JpegImage); }});
  cases.push_back({"dds", imagetest::DdsDxt(p, 5), [] { return std::unique_ptr<Image>(new DDSurfaceImage); }});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFile f(c.what, c.file);
    auto byName = c.make();
    ASSERT_EQ(byName->Load(f.path.c_str(), nullptr), S_OK);
    EXPECT_EQ(byName->GetWidth(), 5u);
    // From a handle: the reader starts at the current position.
    Bytes prefixed = c.file;
    // Three foreign bytes in front: a reader that went back to the file's start would meet these
    // and not the header.
    prefixed.insert(prefixed.begin(), {0xAB, 0xAB, 0xAB});
    TempFile g(c.what, prefixed);
    HANDLE h = Open(g.path);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    qorSetFilePointer(h, 3, nullptr, FILE_BEGIN);
    auto byHandle = c.make();
    ASSERT_EQ(byHandle->Load(nullptr, h), S_OK);
    qorCloseHandle(h);
    // Both loads must agree in all 5 x 4 pixels of 4 bytes, alpha included.
    EXPECT_EQ(std::memcmp(byName->GetPixels(), byHandle->GetPixels(), 5 * 4 * 4), 0);
    // With neither a name nor a handle there is nothing to read, and the load has to fail.
    EXPECT_EQ(c.make()->Load(nullptr, nullptr), E_FAIL);
  }
}

// Names in the modules' form (backslashes, any letter case) are found through
// the file layer, which the JPEG reader falls back on too.
TEST(ImageFiles, ModuleStyleNamesAreFound) {
  const Picture p = imagetest::MakeSmoothPicture(4, 4, false);
  const std::pair<const char*, Bytes> files[] = {
      {"lower.jpg", imagetest::Jpeg(p, false, 95)},
      {"lower.tga", imagetest::Tga(p, 24, false, false)},
      {"lower.bmp", imagetest::Bmp24(p)}};
  for (const auto& [name, bytes] : files) {
    TempFile f(name, bytes);
    std::string module = f.path;
    // Changes the whole path, folders included, not just the file name. The cast matters because
    // toupper is undefined for negative char values.
    for (char& ch : module) ch = ch == '/' ? '\\' : char(std::toupper(static_cast<unsigned char>(ch)));
    std::unique_ptr<Image> image;
    // Chooses the reader by the original lower-case name, since the changed path no longer
    // contains these endings.
    if (std::strstr(name, ".jpg")) image.reset(new JpegImage);
    else if (std::strstr(name, ".tga")) image.reset(new TargaImage);
    else image.reset(new BitmapImage);
    ASSERT_EQ(image->Load(module.c_str(), nullptr), S_OK) << module;
    EXPECT_EQ(image->GetWidth(), 4u);
  }
}

TEST(ImageFiles, MissingFilesSayWhy) {
  // TempPath only makes up a name and creates nothing, so no file exists there.
  const std::string missing = imagetest::TempPath("missing.img");
  TargaImage tga;
  EXPECT_EQ(tga.Load(missing.c_str(), nullptr), E_FAIL);
  EXPECT_STREQ(tga.GetErrorText(), "Don't find file.");
  JpegImage jpg;
  EXPECT_EQ(jpg.Load(missing.c_str(), nullptr), E_FAIL);
  // The JPEG reader words this differently from the Targa reader, so the two texts are not
  // interchangeable.
  EXPECT_STREQ(jpg.GetErrorText(), "Can't find file.");
  BitmapImage bmp;
  EXPECT_EQ(bmp.Load(missing.c_str(), nullptr), E_FAIL);
}

}  // namespace
