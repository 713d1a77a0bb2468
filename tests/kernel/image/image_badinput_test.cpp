// Malformed image files: each is refused with an error, never read past.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>

#include "image_fixtures.h"
#include "support/mutation.h"
#include "qor/kernel/image.h"
#include "qor/platform/jpeg.h"

namespace {

using imagetest::Bytes;

// Copies the bytes into a block of exactly their size so that the sanitizer
// sees any read past the end.
HRESULT ReadExact(const Bytes& b, DDSURFACEDESC2* d) {
  // Empty input still gets one byte of storage, while the length passed on stays 0. The copy is
  // skipped then because data() of an empty vector may be null.
  std::unique_ptr<uint8_t[]> exact(new uint8_t[b.size() ? b.size() : 1]);
  if (!b.empty()) std::memcpy(exact.get(), b.data(), b.size());
  return qorImage_ReadSurfaceMemory(exact.get(), b.size(), d);
}

HRESULT LoadExact(Image& image, const Bytes& b) {
  // The block is freed on return, so pixels that the callers read from the image afterwards must
  // be held by the image itself.
  std::unique_ptr<uint8_t[]> exact(new uint8_t[b.size() ? b.size() : 1]);
  if (!b.empty()) std::memcpy(exact.get(), b.data(), b.size());
  return image.LoadMemory(exact.get(), b.size());
}

struct Good {
  const char* what;
  Bytes file;
};

std::vector<Good> GoodFiles() {
  // 9 by 5 is awkward on purpose for every layout: a 24-bit bitmap row is 27 bytes padded to 28,
  // and the DXT files need 3 by 2 blocks whose right and bottom ones are only partly used.
  const imagetest::Picture p = imagetest::MakeSmoothPicture(9, 5, true);
  const imagetest::Indexed ix = imagetest::MakeIndexed(9, 5, 6, 3);
  return {
      {"bmp24", imagetest::Bmp24(p)},
      {"bmp32", imagetest::Bmp32(p)},
      {"bmp4", imagetest::Bmp4(ix)},
      {"bmp8", imagetest::Bmp8(ix, false)},
      {"rle8", imagetest::Bmp8(ix, true)},
      {"tga24", imagetest::Tga(p, 24, false, false, 4)},
      {"tga32rle", imagetest::Tga(p, 32, true, true)},
      {"dxt1", imagetest::DdsDxt(p, 1)},
      {"dxt5", imagetest::DdsDxt(p, 5)},
      {"jpeg", imagetest::Jpeg(p, false, 90)},
  };
}

TEST(ImageBadInput, EveryTruncationIsRefused) {
  for (const Good& g : GoodFiles()) {
    SCOPED_TRACE(g.what);
    DDSURFACEDESC2 d{};
    // The whole file must read first. Otherwise a reader that refuses everything would pass the
    // loop below.
    ASSERT_EQ(ReadExact(g.file, &d), S_OK);
    qorImage_FreeSurface(&d);
    // Lengths run from the empty file to one byte short of the whole, so even the loss of the last
    // byte has to be noticed.
    for (size_t len = 0; len < g.file.size(); ++len) {
      const Bytes cut(g.file.begin(), g.file.begin() + long(len));
      DDSURFACEDESC2 e{};
      ASSERT_EQ(ReadExact(cut, &e), E_FAIL) << "cut at " << len;
      EXPECT_EQ(e.lpSurface, nullptr);
    }
  }
}

TEST(ImageBadInput, DecodersRefuseEveryTruncationWithTheirErrorText) {
  const imagetest::Picture p = imagetest::MakeSmoothPicture(6, 3, true);
  const imagetest::Indexed ix = imagetest::MakeIndexed(7, 3, 4, 1);
  struct Case {
    const char* what;
    Bytes file;
    // A factory rather than an object, because each cut needs a new reader. The null pixels
    // checked below then cannot be left over from an earlier load.
    std::function<Image*()> make;
  };
  const Case cases[] = {
      {"bmp4", imagetest::Bmp4(ix), [] { return new BitmapImage; }},
      {"rle8", imagetest::Bmp8(ix, true), [] { return new BitmapImage; }},
      {"tga", imagetest::Tga(p, 24, true, false, 3), [] { return new TargaImage; }},
      {"dds", imagetest::DdsDxt(p, 3), [] { return new DDSurfaceImage; }},
      {"jpeg", imagetest::Jpeg(p, false, 80), [] { return new JpegImage; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (size_t len = 0; len < c.file.size(); ++len) {
      std::unique_ptr<Image> image(c.make());
      // The case picks the class, not the file's bytes, so cuts that end inside the tag or header
      // also reach that decoder and must set its error text.
      ASSERT_EQ(LoadExact(*image, Bytes(c.file.begin(), c.file.begin() + long(len))), E_FAIL) << len;
      EXPECT_EQ(image->GetPixels(), nullptr);
      EXPECT_STREQ(image->GetErrorText(), "Error Loading File.");
    }
  }
}

// Patches a good file into a bad one.
struct Patch {
  const char* what;
  Bytes file;
};

// Takes the file by value and returns the changed copy, so the good file stays intact for the next
// case and calls can be nested to patch two fields, such as width and height.
Bytes With32(Bytes b, size_t at, uint32_t v) {
  imagetest::Put32(b, at, v);
  return b;
}
Bytes With16(Bytes b, size_t at, uint32_t v) {
  imagetest::Put16(b, at, v);
  return b;
}
Bytes With8(Bytes b, size_t at, uint8_t v) {
  // The offset is not checked and must lie inside the file.
  b[at] = v;
  return b;
}

TEST(ImageBadInput, MalformedFilesAreRefused) {
  const imagetest::Picture p = imagetest::MakeSmoothPicture(8, 4, true);
  const imagetest::Indexed ix = imagetest::MakeIndexed(8, 4, 5, 2);
  // At 8 by 4 a 24-bit row is exactly 24 bytes, 96 for the picture, with no padding to hide a
  // patched size. Width 9 needs 28 bytes a row, 112 in all, and five rows need 120.
  const Bytes bmp = imagetest::Bmp24(p);
  // Eight-bit pixels can index at most 256 colours, so a count of 257 at offset 46 is the smallest
  // one that is out of range.
  const Bytes bmp8 = imagetest::Bmp8(ix, false);
  const Bytes tga = imagetest::Tga(p, 32, false, false);
  // Byte 18 is the first packet header, straight after the 18-byte file header. Patched to 0xFF it
  // is a run of 0x7F + 1 = 128 pixels, while the picture has 32.
  const Bytes tgaRle = imagetest::Tga(p, 24, true, false);
  // 8 by 4 pixels are two DXT1 blocks of 8 bytes, so the top level takes 16. A linear size of 8 is
  // therefore too small, and the size of the whole file is too large because the headers come
  // before the data.
  const Bytes dxt = imagetest::DdsDxt(p, 1);
  // The 16 bytes of pixels fit 2 by 2 at 32 bits exactly. Width 3 would need 24.
  const Bytes rgb = imagetest::DdsRgb(2, 2, 32, 0xFF0000, 0xFF00, 0xFF, 0, Bytes(16, 1));
  // Two colours are enough for the hand-written RLE streams below. In those, a count and an index
  // make a run, 0 with 3 or more starts literals, 0 0 ends a row and 0 1 ends the bitmap. So {5,
  // 1, 0, 1} puts five pixels into a picture of four, and {0, 6, 1, 1, 1} promises six literals
  // but holds three.
  const std::vector<uint32_t> pal = {0x0, 0xFFFFFF};
  const Patch cases[] = {
      // Bitmaps: sizes, colour counts, RLE runs.
      {"bmp width 0", With32(bmp, 18, 0)},
      {"bmp height 0", With32(bmp, 22, 0)},
      {"bmp 65536 x 65536", With32(With32(bmp, 18, 65536), 22, 65536)},
      {"bmp width 2^32-1", With32(bmp, 18, 0xFFFFFFFFu)},
      {"bmp height -2^31", With32(bmp, 22, 0x80000000u)},
      {"bmp top-down taller than its bits", With32(bmp, 22, uint32_t(-5))},
      {"bmp top-down RLE", With32(imagetest::Bmp8(ix, true), 22, uint32_t(-4))},
      {"bmp header size past the file", With32(bmp, 14, 0xFFFFFFF0u)},
      {"bmp bits offset past the file", With32(bmp, 10, uint32_t(bmp.size() + 1))},
      {"bmp wider than its bits", With32(bmp, 18, 9)},
      {"bmp 257 colours", With32(bmp8, 46, 257)},
      {"bmp 2^31 colours", With32(bmp8, 46, 0x80000000u)},
      {"bmp palette past the file", imagetest::BmpRaw(2, 2, 8, 0, 200, pal, Bytes(8, 0))},
      {"rle run past the picture", imagetest::BmpRaw(2, 2, 8, 1, 2, pal, {5, 1, 0, 1})},
      {"rle run past a row total", imagetest::BmpRaw(2, 2, 8, 1, 2, pal, {3, 1, 2, 1, 0, 1})},
      {"rle literal past the picture", imagetest::BmpRaw(2, 1, 8, 1, 2, pal, {0, 3, 1, 1, 1, 0, 0, 1})},
      {"rle literal past the input", imagetest::BmpRaw(8, 1, 8, 1, 2, pal, {0, 6, 1, 1, 1})},
      {"rle pair cut", imagetest::BmpRaw(2, 2, 8, 1, 2, pal, {2, 1, 0})},
      {"rle without end of bitmap", imagetest::BmpRaw(2, 2, 8, 1, 2, pal, {2, 1, 2, 0})},
      {"rle on a 4-bit picture", imagetest::BmpRaw(2, 2, 4, 2, 2, pal, Bytes(16, 0))},
      // Targa: sizes, identification field, packets.
      {"tga width 0", With16(tga, 12, 0)},
      {"tga height 0", With16(tga, 14, 0)},
      {"tga larger than its data", With16(With16(tga, 12, 0xFFFF), 14, 0xFFFF)},
      {"tga ident past the file",
       With8(imagetest::Tga(imagetest::MakePicture(1, 1, 1, false), 24, false, false), 0, 200)},
      {"tga colour map past the file", With8(With8(With16(tga, 5, 0xFFFF), 7, 24), 1, 1)},
      {"tga rle run past the picture", With8(tgaRle, 18, 0xFF)},
      {"tga rle literal past the picture", [&] {
         Bytes b = imagetest::Tga(imagetest::MakePicture(2, 1, 7, false), 24, false, false);
         // Type 10 is run-length coded true colour. The file was written uncompressed, so its
         // pixels are dropped next and one packet is put in their place.
         b[2] = 10;
         b.resize(18);
         b.push_back(5);  // six literal pixels in a picture of two
         // 18 bytes are six whole pixels of three bytes. The input is long enough, so only the
         // size of the picture can be the reason to refuse.
         for (int i = 0; i < 18; ++i) b.push_back(1);
         return b;
       }()},
      // DDS: sizes, linear size, bit count.
      {"dds width 0", With32(dxt, 16, 0)},
      {"dds height 0", With32(dxt, 12, 0)},
      {"dds linear size past the file", With32(dxt, 20, uint32_t(dxt.size()))},
      {"dds linear size 0", With32(dxt, 20, 0)},
      {"dds linear size below the top level", With32(dxt, 20, 8)},
      {"dds huge dimensions", With32(With32(dxt, 12, 0x40000000), 16, 0x40000000)},
      {"dds bit count 0", With32(rgb, 88, 0)},
      {"dds bit count 12", With32(rgb, 88, 12)},
      {"dds rows past the file", With32(rgb, 16, 3)},
      // Tags.
      {"bm tag lower case", With8(bmp, 0, 'b')},
      {"dds tag", With8(dxt, 3, 'X')},
      {"tga image type 3", With8(tga, 2, 3)},
      {"tga depth 16", With8(tga, 16, 16)},
      {"jpeg without JFIF marker", With8(imagetest::Jpeg(p, false, 80), 3, 0xDB)},
  };
  for (const Patch& c : cases) {
    DDSURFACEDESC2 d{};
    // EXPECT rather than ASSERT, so that one accepted file does not hide the results of the
    // patches after it.
    EXPECT_EQ(ReadExact(c.file, &d), E_FAIL) << c.what;
    EXPECT_EQ(d.lpSurface, nullptr) << c.what;
  }
}

TEST(ImageBadInput, NoFileNoDescription) {
  DDSURFACEDESC2 d{};
  EXPECT_EQ(qorImage_ReadSurfaceFile(INVALID_HANDLE_VALUE, &d), E_FAIL);
  EXPECT_EQ(qorImage_ReadSurfaceFile(nullptr, &d), E_FAIL);
  // The length is plausible on purpose: the null pointer alone has to cause the refusal.
  EXPECT_EQ(qorImage_ReadSurfaceMemory(nullptr, 100, &d), E_FAIL);
  EXPECT_EQ(qorImage_ToSurfaceDesc(nullptr, &d), E_FAIL);
  // One description went through all four refused calls, and none of them may have left a surface
  // in it.
  EXPECT_EQ(d.lpSurface, nullptr);
  BitmapImage bmp;
  EXPECT_EQ(bmp.Load(nullptr, INVALID_HANDLE_VALUE), E_FAIL);
  EXPECT_EQ(bmp.LoadMemory(nullptr, 0), E_FAIL);
}

TEST(ImageBadInput, ReadersGiveTheirErrorTextOnMalformedHeaders) {
  const imagetest::Picture p = imagetest::MakeSmoothPicture(4, 4, false);
  const Bytes bmp8 = imagetest::Bmp8(imagetest::MakeIndexed(4, 4, 3, 1), false);
  BitmapImage bmp;
  // The count of 300 is beyond the 256 colours an 8-bit picture can index.
  EXPECT_EQ(LoadExact(bmp, With32(bmp8, 46, 300)), E_FAIL);
  EXPECT_STREQ(bmp.GetErrorText(), "Error Loading File.");
  TargaImage tga;
  // An identification field of 255 bytes would end at byte 273, while a 4 by 4 picture at 24 bits
  // has 48 bytes of pixels after its 18-byte header.
  EXPECT_EQ(LoadExact(tga, With8(imagetest::Tga(p, 24, false, false), 0, 255)), E_FAIL);
  EXPECT_STREQ(tga.GetErrorText(), "Error Loading File.");
  DDSurfaceImage dds;
  Bytes fourcc = imagetest::DdsDxt(p, 1);
  // Offset 84 holds the four-character code. The value is stored low byte first, so 0x45 'E' comes
  // first in the file. Everything else still describes a good DXT1 file.
  imagetest::Put32(fourcc, 84, 0x31545845);  // "EXT1"
  EXPECT_EQ(LoadExact(dds, fourcc), E_FAIL);
  EXPECT_STREQ(dds.GetErrorText(), "Error Loading File.");
  // The same reader is used again after a refusal. Here the depth of 16 is acceptable and the
  // masks are at fault, as each covers just two bits.
  EXPECT_EQ(LoadExact(dds, With32(imagetest::DdsRgb(2, 2, 16, 0x3, 0xC, 0x30, 0, Bytes(8, 0)), 88, 16)), E_FAIL)
      << "16-bit layout that is none of 555, 565, 1555, 4444";
}

// Seeded mutations (bit flips, interesting words, truncation, chunks removed or
// repeated) of a good file of every kind and variant, read through the texture
// path and through the reader class: each is decoded to a whole picture or
// refused without pixels, never read past its end, and a picture read before
// stays as it was. QOR_FUZZ_ITERATIONS and QOR_FUZZ_SEED run it longer or with
// other mutants.
TEST(ImageBadInput, SeededMutationLoop) {
  const imagetest::Picture p = imagetest::MakeSmoothPicture(9, 5, true);
  const imagetest::Indexed ix = imagetest::MakeIndexed(9, 5, 6, 3);
  // One value per pixel for the bitmap variants built from raw fields, in 1, 16 and 32 bits.
  std::vector<uint32_t> raw1, raw16, raw32;
  for (uint32_t i = 0; i < 9 * 5; ++i) {
    raw1.push_back(i % 3 == 0);
    // The product is masked to stay within 16 bits: the last pixel gives 44 * 1499 = 65956, which
    // becomes 420.
    raw16.push_back(i * 1499 & 0xFFFF);
    raw32.push_back(i * 0x01F3A5C7u);
  }
  using imagetest::BmpPixels;
  struct Golden {
    const char* what;
    Bytes file;
    // Makes the reader that belongs to the good file. It is used even when the mutation has
    // damaged the tag, so each class also meets files that no longer look like its own.
    std::function<Image*()> make;
  };
  const auto bmp = [] { return new BitmapImage; };
  const auto tga = [] { return new TargaImage; };
  const auto dds = [] { return new DDSurfaceImage; };
  const auto jpg = [] { return new JpegImage; };
  const Golden goldens[] = {
      {"bmp24", imagetest::Bmp24(p), bmp},
      {"bmp32", imagetest::Bmp32(p), bmp},
      {"bmp4", imagetest::Bmp4(ix), bmp},
      {"bmp8", imagetest::Bmp8(ix, false), bmp},
      {"rle8", imagetest::Bmp8(ix, true), bmp},
      {"bmp1", BmpPixels(9, 5, 1, 0, 40, {}, {0x00102030, 0x00F0E0D0}, raw1), bmp},
      {"bmp16 555", BmpPixels(9, 5, 16, 0, 40, {}, {}, raw16), bmp},
      {"bmp16 565", BmpPixels(9, 5, 16, 3, 40, {0xF800, 0x07E0, 0x001F}, {}, raw16), bmp},
      {"bmp16 4444 v4", BmpPixels(9, -5, 16, 3, 108, {0x0F00, 0x00F0, 0x000F, 0xF000}, {}, raw16), bmp},
      {"bmp32 10-bit", BmpPixels(9, 5, 32, 3, 40, {0x3FF00000, 0x000FFC00, 0x000003FF}, {}, raw32), bmp},
      {"bmp32 alpha fields", BmpPixels(9, 5, 32, 6, 40, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}, {}, raw32), bmp},
      {"bmp32 v5", BmpPixels(9, 5, 32, 3, 124, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, {}, raw32), bmp},
      {"bmp with a JPEG inside", imagetest::BmpRaw(9, 5, 0, 4, 0, {}, imagetest::Jpeg(p, false, 80)), bmp},
      {"tga24", imagetest::Tga(p, 24, false, false, 4), tga},
      {"tga32 top", imagetest::Tga(p, 32, false, true), tga},
      {"tga24 rle", imagetest::Tga(p, 24, true, false), tga},
      {"tga32 rle", imagetest::Tga(p, 32, true, true), tga},
      {"dxt1", imagetest::DdsDxt(p, 1), dds},
      {"dxt3", imagetest::DdsDxt(p, 3), dds},
      {"dxt5", imagetest::DdsDxt(p, 5), dds},
      {"dds565", imagetest::DdsRgb(2, 2, 16, 0xF800, 0x07E0, 0x001F, 0, Bytes(8, 0x5A)), dds},
      {"dds8888", imagetest::DdsRgb(2, 2, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, Bytes(16, 0x5A)), dds},
      {"jpeg", imagetest::Jpeg(p, false, 90), jpg},
      {"jpeg grey", imagetest::Jpeg(p, true, 70), jpg},
  };
  // A picture read before the loop, kept beside it.
  BitmapImage kept;
  const Bytes keptFile = imagetest::Bmp24(p);
  ASSERT_EQ(LoadExact(kept, keptFile), S_OK);
  // A copy of the values, not a pointer, so that a later decode writing into the kept picture's
  // buffer shows up in the comparison at the end.
  const std::vector<uint32_t> keptPixels(kept.GetPixels(), kept.GetPixels() + 9 * 5);

  const qortest::FuzzRun run = qortest::FuzzSettings(6000, 20261215);
  SCOPED_TRACE(run.Trace());
  std::mt19937 random(run.seed);
  size_t decoded = 0, refused = 0;
  for (unsigned long n = 0; n < run.iterations; ++n) {
    // Goes round the 24 good files in turn, so 6000 iterations give each of them 250 mutants.
    const Golden& g = goldens[n % (sizeof(goldens) / sizeof(goldens[0]))];
    // Each mutant starts from a clean copy. Changes do not pile up from one round to the next, and
    // the number in a failure message belongs to one mutation of one file.
    Bytes b = g.file;
    qortest::MutateAny(b, random);
    DDSURFACEDESC2 d{};
    const HRESULT surface = ReadExact(b, &d);
    // Either outcome is allowed, since a mutation may hit bytes that do not matter. What is fixed
    // is the pairing: success comes with a surface, which is freed here, and failure comes without
    // one.
    ASSERT_TRUE(surface == S_OK || surface == E_FAIL) << g.what << " mutant " << n;
    if (surface == S_OK) {
      ASSERT_NE(d.lpSurface, nullptr) << g.what << " mutant " << n;
      qorImage_FreeSurface(&d);
    } else {
      ASSERT_EQ(d.lpSurface, nullptr) << g.what << " mutant " << n;
    }
    // The same bytes go through the reader class as well. Its outcome is checked by itself and not
    // compared with that of the texture path.
    std::unique_ptr<Image> image(g.make());
    const HRESULT hr = LoadExact(*image, b);
    if (hr == S_OK) {
      ++decoded;
      ASSERT_NE(image->GetPixels(), nullptr) << g.what << " mutant " << n;
      // Every pixel of the picture is there (the sanitizer sees a short buffer).
      const size_t count = size_t(image->GetWidth()) * image->GetHeight();
      ASSERT_GT(count, 0u) << g.what << " mutant " << n;
      uint32_t sum = 0;
      // The sum has no meaning. Adding up the pixels makes the loop touch each one the width and
      // height promise.
      for (size_t i = 0; i < count; ++i) sum += image->GetPixels()[i];
      (void)sum;
    } else {
      ++refused;
      ASSERT_EQ(hr, E_FAIL) << g.what << " mutant " << n;
      ASSERT_EQ(image->GetPixels(), nullptr) << g.what << " mutant " << n;
    }
  }
  if (run.Tallied()) {
    // Both outcomes must have occurred. If all mutants were refused or all decoded, the loop would
    // have exercised only half of the checks above.
    EXPECT_GT(decoded, 0u);
    EXPECT_GT(refused, 0u);
  }
  ASSERT_NE(kept.GetPixels(), nullptr);
  EXPECT_TRUE(std::equal(keptPixels.begin(), keptPixels.end(), kept.GetPixels()));
}

// ---------------------------------------------------------------- JPEG

TEST(JpegBadInput, TruncatedAndCorruptStreamsFail) {
  const imagetest::Picture p = imagetest::MakeSmoothPicture(48, 40, false);
  const Bytes good = imagetest::Jpeg(p, false, 85);
  JpegImage ok;
  ASSERT_EQ(LoadExact(ok, good), S_OK);

  std::vector<std::pair<std::string, Bytes>> bad;
  // 2 leaves only the start marker and size - 2 drops only the end marker, with cuts in the
  // headers and the scan between them. The subtractions are unsigned, so the good file must be
  // longer than 40 bytes.
  for (size_t len : {size_t(2), size_t(20), good.size() / 3, good.size() / 2, good.size() - 40, good.size() - 2}) {
    bad.push_back({"cut at " + std::to_string(len), Bytes(good.begin(), good.begin() + long(len))});
  }
  // A marker in the middle of the entropy-coded data.
  Bytes marker = good;
  // FF D9 is the end-of-image marker, placed so that the stream claims to be finished while rows
  // are still missing.
  marker[marker.size() - 60] = 0xFF;
  marker[marker.size() - 59] = 0xD9;
  bad.push_back({"early end of image", marker});
  Bytes noSof = good;
  // Looks for the baseline frame header, FF C0, starting after the two bytes of the start marker.
  // Two length bytes and the precision follow it, so the height is at i + 5 and i + 6 and the
  // width at i + 7 and i + 8.
  for (size_t i = 2; i + 1 < noSof.size(); ++i)
    if (noSof[i] == 0xFF && noSof[i + 1] == 0xC0) {
      noSof[i + 5] = 0;  // height 0
      noSof[i + 6] = 0;
      break;
    }
  bad.push_back({"height 0", noSof});
  Bytes huge = good;  // 65535 x 65535 declared in a file of a few hundred bytes
  for (size_t i = 2; i + 8 < huge.size(); ++i)
    if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {
      // Sets both height and width to 0xFFFF. The search stops at i + 8 because that is the last
      // byte written here.
      for (size_t k = 5; k <= 8; ++k) huge[i + k] = 0xFF;
      break;
    }
  bad.push_back({"dimensions past the limit", huge});
  Bytes garbage = good;
  // The first 20 bytes stay, which is the start marker and a JFIF segment of the usual length. The
  // file still looks like a JPEG and the damage is met further in.
  for (size_t i = 20; i < 200 && i < garbage.size(); ++i) garbage[i] = uint8_t(i * 13);
  bad.push_back({"damaged tables", garbage});
  bad.push_back({"not a jpeg", Bytes(100, 0x55)});

  // Each stream goes through both the JPEG class and the general texture path.
  for (const auto& [what, bytes] : bad) {
    JpegImage image;
    EXPECT_EQ(LoadExact(image, bytes), E_FAIL) << what;
    EXPECT_EQ(image.GetPixels(), nullptr) << what;
    DDSURFACEDESC2 d{};
    EXPECT_EQ(ReadExact(bytes, &d), E_FAIL) << what;
  }
}

// The decoder reading a file by name gives up the same way, and a later read
// on the same record still works.
TEST(JpegBadInput, TruncatedFileByName) {
  const Bytes good = imagetest::Jpeg(imagetest::MakeSmoothPicture(32, 24, false), false, 85);
  const std::string cutPath = imagetest::TempPath("cut.jpg"), goodPath = imagetest::TempPath("good.jpg");
  imagetest::WriteFile(cutPath, Bytes(good.begin(), good.end() - 30));  // inside the scan
  imagetest::WriteFile(goodPath, good);
  JpegImage image;
  EXPECT_EQ(image.Load(cutPath.c_str(), nullptr), E_FAIL);
  EXPECT_EQ(image.GetPixels(), nullptr);
  EXPECT_EQ(image.Load(goodPath.c_str(), nullptr), S_OK);
  EXPECT_EQ(image.GetWidth(), 32u);

  QorJpegProps props;
  ASSERT_EQ(qorJpeg_Init(&props), S_OK);
  props.JPGFile = cutPath.c_str();
  ASSERT_EQ(qorJpeg_Read(&props, QOR_JPEG_READ_FILE_PARAMS), S_OK) << "the header is whole";
  // The output has to be described before the image read: 32 * 24 * 3 = 2304 bytes, matching the
  // size in the header. The failure that follows then comes from the missing scan data and not
  // from the output.
  std::vector<uint8_t> out(32 * 24 * 3);
  props.DIBBytes = out.data();
  props.DIBWidth = 32;
  props.DIBHeight = 24;
  props.DIBChannels = 3;
  props.DIBColor = QOR_JPEG_RGB;
  EXPECT_EQ(qorJpeg_Read(&props, QOR_JPEG_READ_FILE_IMAGE), E_FAIL);
  EXPECT_STRNE(props.errorText, "");
  // Only the name changes. The output fields set above are used again by the second read.
  props.JPGFile = goodPath.c_str();
  EXPECT_EQ(qorJpeg_Read(&props, QOR_JPEG_READ_FILE_IMAGE), S_OK);
  qorJpeg_Free(&props);
  std::remove(cutPath.c_str());
  std::remove(goodPath.c_str());
}

TEST(JpegBadInput, DecoderRefusesMissingInputAndMismatchedOutput) {
  const Bytes good = imagetest::Jpeg(imagetest::MakeSmoothPicture(16, 8, false), false, 85);
  QorJpegProps props;
  ASSERT_EQ(qorJpeg_Init(&props), S_OK);
  EXPECT_EQ(qorJpeg_Read(&props, QOR_JPEG_READ_BUFFER_PARAMS), E_FAIL) << "no bytes";
  props.JPGFile = "/nonexistent/file.jpg";
  EXPECT_EQ(qorJpeg_Read(&props, QOR_JPEG_READ_FILE_PARAMS), E_FAIL);
  // A named pipe without a writer is refused at once, not waited on in open.
  const std::string pipePath = imagetest::TempPath("pipe.jpg");
  ASSERT_EQ(mkfifo(pipePath.c_str(), 0600), 0);
  props.JPGFile = pipePath.c_str();
  EXPECT_EQ(qorJpeg_Read(&props, QOR_JPEG_READ_FILE_PARAMS), E_FAIL);
  std::remove(pipePath.c_str());
  // JPGFile still names the pipe just removed. The mode argument decides which source is read, so
  // the buffer modes work regardless.
  props.JPGBytes = good.data();
  props.JPGSizeBytes = good.size();
  ASSERT_EQ(qorJpeg_Read(&props, QOR_JPEG_READ_BUFFER_PARAMS), S_OK);
  EXPECT_EQ(props.JPGWidth, 16u);
  EXPECT_EQ(props.JPGHeight, 8u);
  EXPECT_EQ(props.JPGChannels, 3u);
  // This is the colour space stored in the file. The layout wanted for the output is asked for
  // separately in DIBColor.
  EXPECT_EQ(props.JPGColor, uint32_t(QOR_JPEG_YCBCR));
  // Large enough for the whole picture at three channels, so the refusals below rest on the
  // declared width and channels and not on the real size of the buffer.
  std::vector<uint8_t> out(16 * 8 * 3);
  props.DIBBytes = out.data();
  props.DIBWidth = 8;  // smaller than the picture
  props.DIBHeight = 8;
  props.DIBChannels = 3;
  props.DIBColor = QOR_JPEG_BGR;
  EXPECT_EQ(qorJpeg_Read(&props, QOR_JPEG_READ_BUFFER_IMAGE), E_FAIL);
  props.DIBWidth = 16;
  props.DIBChannels = 1;  // BGR needs three
  EXPECT_EQ(qorJpeg_Read(&props, QOR_JPEG_READ_BUFFER_IMAGE), E_FAIL);
  props.DIBChannels = 3;
  EXPECT_EQ(qorJpeg_Read(&props, QOR_JPEG_READ_BUFFER_IMAGE), S_OK);
  // 9 is not a read mode. That is reported as a bad argument, apart from the E_FAIL of a read that
  // could not be done.
  EXPECT_EQ(qorJpeg_Read(&props, 9), E_INVALIDARG);
  // 32-bit output needs four channels; it may start at the bottom row.
  std::vector<uint8_t> top(16 * 8 * 4), bottom(16 * 8 * 4);
  props.DIBColor = QOR_JPEG_BGRA;
  props.DIBBytes = top.data();
  EXPECT_EQ(qorJpeg_Read(&props, QOR_JPEG_READ_BUFFER_IMAGE), E_FAIL) << "three channels";
  props.DIBChannels = 4;
  ASSERT_EQ(qorJpeg_Read(&props, QOR_JPEG_READ_BUFFER_IMAGE), S_OK);
  props.DIBBytes = bottom.data();
  // The same picture is written again with its last row first, for comparison with the top-down
  // copy.
  props.DIBBottomUp = 1;
  ASSERT_EQ(qorJpeg_Read(&props, QOR_JPEG_READ_BUFFER_IMAGE), S_OK);
  for (int y = 0; y < 8; ++y)
    EXPECT_EQ(std::memcmp(top.data() + y * 64, bottom.data() + (7 - y) * 64, 64), 0) << "row " << y;
  // The fourth byte of each pixel is alpha. A JPEG stores none, so the decoder must fill in
  // opaque.
  for (size_t i = 3; i < top.size(); i += 4) ASSERT_EQ(top[i], 0xFF) << i;
  EXPECT_EQ(qorJpeg_Free(&props), S_OK);
  // The record still holds the pointer and length of good bytes, so it is the freed state that has
  // to stop the read.
  EXPECT_EQ(qorJpeg_Read(&props, QOR_JPEG_READ_BUFFER_PARAMS), E_FAIL) << "freed";
}

}  // namespace
