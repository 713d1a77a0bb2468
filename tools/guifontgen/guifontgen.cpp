// Renders a bitmap font for the GUI: the printable ASCII characters of a free
// font packed into a 512x128 32-bit Targa image (white, coverage in alpha) and
// its glyph table beside it, one line "code left top right bottom" a glyph in
// pixels. Each glyph's cell is its advance wide and the line high, so strings
// drawn cell after cell keep the font's spacing.
//
//   guifontgen [--quiet] <font.ttf> <pixel size> <out.tga> <out.txt>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "qor/platform/address_space.h"
#include "tool_output.h"
#include "tool_usage.h"

namespace {
constexpr int kWidth = 512, kHeight = 128;

void put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
}  // namespace

constexpr const char* kUsage = "guifontgen [--quiet] FONT.ttf PIXELSIZE OUT.tga OUT.txt   (PIXELSIZE 4 to 64)";

// The tool's work; main runs it guarded.
static int Run(int argc, char** argv) {
  if (qortool::AsksForHelp(argc, argv)) return qortool::Help(kUsage);
  qortool::TakeQuiet(&argc, argv);  // it prints nothing but errors anyway
  for (int i = 1; i < argc; ++i)
    if (qortool::IsOption(argv[i])) return qortool::UnknownArgument("guifontgen", argv[i], kUsage);
  if (argc != 5) return qortool::WrongArguments("guifontgen", "four arguments", kUsage);
  long pixelSize = 0;
  if (!qortool::ReadNumber(argv[2], 4, 64, &pixelSize))
    return qortool::WrongValue("guifontgen", "PIXELSIZE", argv[2], "a number from 4 to 64", kUsage);
  if (qortool::SameOutput(argv[3], argv[4]))
    return qortool::WrongArguments(
        "guifontgen",
        ("OUT.tga and OUT.txt must be two files; " + std::string(argv[3]) + " and " + argv[4] + " are one").c_str(),
        kUsage);
  if (!qortool::CheckWritable("guifontgen", argv[3]) || !qortool::CheckWritable("guifontgen", argv[4])) return 1;
  FT_Library lib;
  if (FT_Init_FreeType(&lib)) {
    std::fprintf(stderr, "guifontgen: FreeType could not start\n");
    return 1;
  }
  FT_Face face;
  if (FT_New_Face(lib, argv[1], 0, &face)) {
    std::fprintf(stderr, "guifontgen: cannot open font %s: %s\n", argv[1], qortool::CannotRead(argv[1]).c_str());
    FT_Done_FreeType(lib);
    return 1;
  }
  const int size = int(pixelSize);
  FT_Set_Pixel_Sizes(face, 0, (FT_UInt)size);
  const int ascender = int(face->size->metrics.ascender >> 6);
  const int lineHeight = int((face->size->metrics.ascender - face->size->metrics.descender) >> 6) + 1;

  std::vector<uint32_t> pixels(kWidth * kHeight, 0x00FFFFFFu);
  std::string table = "// code left top right bottom\n";
  int penX = 0, penY = 0;
  for (int code = 32; code <= 126; ++code) {
    if (FT_Load_Char(face, (FT_ULong)code, FT_LOAD_RENDER)) continue;
    const FT_GlyphSlot g = face->glyph;
    const int advance = int(g->advance.x >> 6);
    if (penX + advance + 1 > kWidth) {
      penX = 0;
      penY += lineHeight + 1;
    }
    if (penY + lineHeight > kHeight) break;
    for (unsigned y = 0; y < g->bitmap.rows; ++y)
      for (unsigned x = 0; x < g->bitmap.width; ++x) {
        const int px = penX + g->bitmap_left + int(x), py = penY + ascender - g->bitmap_top + int(y);
        if (px < penX || px >= penX + advance || py < penY || py >= penY + lineHeight) continue;
        const uint8_t a = g->bitmap.buffer[y * (unsigned)g->bitmap.pitch + x];
        pixels[(size_t)py * kWidth + (size_t)px] = (uint32_t(a) << 24) | 0x00FFFFFFu;
      }
    table += std::to_string(code) + " " + std::to_string(penX) + " " + std::to_string(penY) + " " +
             std::to_string(penX + advance) + " " + std::to_string(penY + lineHeight) + "\n";
    penX += advance + 1;
  }
  FT_Done_Face(face);
  FT_Done_FreeType(lib);

  // Uncompressed true-colour Targa, 32 bits with 8 alpha bits, bottom row
  // first (the engine's readers take a top-left origin only without alpha bits).
  std::vector<uint8_t> tga = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  put16(tga, kWidth);
  put16(tga, kHeight);
  tga.push_back(32);
  tga.push_back(0x08);
  for (int y = kHeight - 1; y >= 0; --y)
    for (int x = 0; x < kWidth; ++x)
      for (int i = 0; i < 4; ++i) tga.push_back(uint8_t(pixels[(size_t)y * kWidth + (size_t)x] >> (8 * i)));
  // Both files are written whole before either takes its place.
  qortool::Outputs outputs("guifontgen");
  return outputs.Add(argv[3], tga) && outputs.Add(argv[4], table) && outputs.Commit() ? 0 : 1;
}

// The address space guifontgen needs, measured as the smallest limit (ulimit
// -v, in steps of 4 MiB) under which it renders the GUI font (DejaVu Sans,
// 22 pixels): 27 MB. Its need: that with a margin.
constexpr QorAddressSpaceNeed kAddressSpaceNeed{30, 0, false};

int main(int argc, char** argv) {
  if (!qorSystem_FitsAddressSpace("guifontgen", kAddressSpaceNeed)) return 1;
  return qortool::Guarded("guifontgen", [&] { return Run(argc, argv); });
}
