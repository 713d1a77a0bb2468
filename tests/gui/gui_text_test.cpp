// Bitmap fonts, glyph tables, strings and word-wrapped texts.
#include <algorithm>
#include <cstring>
#include <random>

#include "gui_draw_fixture.h"

namespace guitest {
namespace {

// ---------------------------------------------------------------- glyph tables

struct GlyphCase {
  const char* name;
  // The parser gets the text with its length, so a case needs no end mark of its own.
  const char* table;
};
// Test names and their CTest entries print the case by its name.
inline void PrintTo(const GlyphCase& c, std::ostream* out) { *out << c.name; }

// The fixture holds no state; each case supplies one spelling of the same two glyphs through
// GetParam.
class GlyphTables : public ::testing::TestWithParam<GlyphCase> {};

// Every table must come out as the same two rectangles (left, top, right, bottom), so a new case
// may vary the separators or add noise but has to keep the numbers for A and B.
TEST_P(GlyphTables, TenNumbersDefineAAndBWithAnySeparator) {
  float glyphs[256][4] = {};
  const std::string table = GetParam().table;
  qorGUITest_ParseGlyphTable(table.data(), table.size(), glyphs);
  const float a[4] = {0, 0, 16, 16}, b[4] = {16, 0, 32, 16};
  for (int i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(glyphs['A'][i], a[i]) << i;
    EXPECT_FLOAT_EQ(glyphs['B'][i], b[i]) << i;
  }
  // The array starts at zero, and "67 1 2 3" would put 3 here, so a zero proves that a group short
  // of its fourth edge is dropped whole.
  EXPECT_FLOAT_EQ(glyphs['C'][2], 0.0f);
}

// The parser reads groups of five: a code and four edges. A token such as -7 must vanish entirely,
// since counting it as a number would shift every later one by a place. Code 300 has no row in a
// table of 256, yet its four numbers must be consumed with it, or 65 would not be read as a code.
const GlyphCase kGlyphCases[] = {
    {"Commas", "65,0,0,16,16,66,16,0,32,16"},
    {"Blanks", "65 0 0 16 16 66 16 0 32 16"},
    {"Equals", "65=0=0=16=16=66=16=0=32=16"},
    {"LineEnds", "65\r\n0\n0\r16\t16\n66\n16\n0\n32\n16"},
    {"WordsCostNothing", "char id=65 x=0 y=0 r=16 b=16\nchar id=66 x=16 y=0 r=32 b=16\n"},
    {"AMinusTokenIsSkipped", "65 0 -7 0 16 16 66 16 0 32 16"},
    {"IncompleteLastGroupIgnored", "65 0 0 16 16 66 16 0 32 16 67 1 2 3"},
    {"CodesAbove255AreConsumed", "300 9 9 9 9 65 0 0 16 16 66 16 0 32 16"},
    {"ALaterGroupReplaces", "65 1 1 1 1 65 0 0 16 16 66 16 0 32 16"},
    {"NoFinalSeparatorNeeded", "65,0,0,16,16,66,16,0,32,16"},
};

// GoogleTest builds the test names from these strings, so they must be unique and made of letters
// and digits.
INSTANTIATE_TEST_SUITE_P(Cases, GlyphTables, ::testing::ValuesIn(kGlyphCases),
                         [](const ::testing::TestParamInfo<GlyphCase>& info) { return std::string(info.param.name); });

TEST(GlyphTableBadInput, OverlongDigitRunsSaturateAndDamagedTablesStayInRange) {
  float glyphs[256][4] = {};
  const std::string huge = "65 0 0 99999999999999999999999 16";
  qorGUITest_ParseGlyphTable(huge.data(), huge.size(), glyphs);
  // The digit run stops at the largest 32-bit int; as a float both sides round to 2147483648, so
  // they compare equal.
  EXPECT_FLOAT_EQ(glyphs['A'][2], 2147483647.0f);
  // Seeded damage: truncations, bit flips and long digit runs never read past
  // the table or set anything negative.
  const std::string good = "65 0 0 16 16\n66 16 0 32 16\n32 32 0 40 16\n";
  // The fixed seed repeats the same damage in every run of a build, so the round number in a
  // failure message is enough to reproduce it.
  std::mt19937 random(1234);
  for (int round = 0; round < 2000; ++round) {
    std::string table = good;
    // The kinds of damage take turns, 500 rounds each.
    switch (round % 4) {
      // The + 1 lets the cut fall anywhere from an empty table to the whole one.
      case 0: table.resize(random() % (table.size() + 1)); break;
      case 1: table[random() % table.size()] ^= (char)(1 << (random() % 8)); break;
      case 2: table.insert(random() % table.size(), std::string(random() % 40, '9')); break;
      default:
        for (char& c : table) c = (char)(random() % 256);
    }
    // After a cut to length 0 the vector is empty and its data pointer may be null, so the parser
    // has to go by the size alone.
    std::vector<char> exact(table.begin(), table.end());  // no terminator after the data
    float out[256][4] = {};
    qorGUITest_ParseGlyphTable(exact.data(), exact.size(), out);
    for (auto& glyph : out)
      for (float v : glyph) ASSERT_GE(v, 0.0f) << "round " << round;
  }
}

// ---------------------------------------------------------------- texts

using Texts = GuiTest;

TEST_F(Texts, LinesBecomeParagraphsOfWords) {
  void* text = qorGUI_LoadText("abc def\n\n  ghi\r\n");
  // The empty line makes no paragraph, so "ghi" has index 1 rather than 2.
  ASSERT_EQ(qorGUITest_ParagraphCount(text), 2);
  EXPECT_EQ(qorGUITest_WordCount(text, 0), 2);
  EXPECT_EQ(qorGUITest_WordOffset(text, 0, 0), 0);
  // Offsets count characters from the first word of the paragraph: "abc" and one blank put "def"
  // at 4, while the two leading blanks before "ghi" do not count.
  EXPECT_EQ(qorGUITest_WordOffset(text, 0, 1), 4);
  EXPECT_EQ(qorGUITest_WordCount(text, 1), 1);
  EXPECT_EQ(qorGUITest_WordOffset(text, 1, 0), 0);
  void* blank = qorGUI_LoadText("   \n\t\n");
  EXPECT_EQ(qorGUITest_ParagraphCount(blank), 0);
  qorGUI_UnloadText(blank);
  qorGUI_UnloadText(text);
  qorGUI_UnloadText(text);  // no longer in the list: nothing
}

// ---------------------------------------------------------------- fonts, with a device

class Fonts : public DrawTest {
 protected:
  void SetUp() override {
    DrawTest::SetUp();
    // A fatal failure in the base SetUp only leaves that function, so this one must stop by itself
    // before it uses the device.
    if (HasFatalFailure()) return;
    // 'A' and 'B' 16 x 16 side by side, a space half as wide.
    folder_.Put("font.bmp", qortest::Bmp24(qortest::Flat(64, 16, 0xFFFFFFFF)));
    folder_.Put("font.txt", Bytes("65 0 0 16 16 66 16 0 32 16 32 32 0 40 16"));
    font_ = qorGUI_CreateFont("font.bmp", 1);
    ASSERT_NE(font_, nullptr);
    qorGUI_SetFont(font_, 0xFFFFFFFF);
    // Size and alignment live for the process: every test starts from their values at load.
    qorGUI_SetFontSize(10, 10);
    qorGUI_SetFontAlign(QORGUI_ALIGN_LEFT_TOP, QORGUI_ALIGN_LEFT_TOP);
  }
  static std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }
  // Lit columns of a pixel row.
  int LitInRow(int y, int x0, int x1) const {
    // x1 is exclusive, and any non-zero pixel counts as lit, which relies on a background that
    // reads as 0.
    int n = 0;
    for (int x = x0; x < x1; ++x) n += Pixel(x, y) != 0;
    return n;
  }
  void* font_ = nullptr;
};

TEST_F(Fonts, TheGlyphTableIsTheImageNameWithTxt) {
  EXPECT_NE(qorGUI_CreateFont("font", 1), nullptr) << "no extension: .txt appended";
  folder_.Put("targa.tga", qortest::Tga(qortest::Flat(64, 16, 0xFFFFFFFF), 32));
  folder_.Put("targa.txt", Bytes("65 0 0 16 16"));
  EXPECT_NE(qorGUI_CreateFont("targa.tga", 1), nullptr) << "a Targa image uses the .txt of its name";
  EXPECT_EQ(qorGUI_CreateFont("missing.bmp", 1), nullptr) << "no table, no image";
  // Here the table exists but the image does not: a font needs both files.
  folder_.Put("nopicture.txt", Bytes("65 0 0 1 1"));
  EXPECT_EQ(qorGUI_CreateFont("nopicture.bmp", 1), nullptr);
}

TEST_F(Fonts, FontSizeSetsGlyphHeightAndTheWidthOfA) {
  qorGUI_SetFontSize(20, 10);  // 10 x 5 pixels
  Begin();
  qorGUI_DrawString(nullptr, "AB", 0, 0, 300, 100, QOR3DAPI_BLEND_ALPHA, 1);
  End();
  // Two units make one pixel, so each glyph is 5 pixels wide and "AB" lights 10 columns.
  EXPECT_EQ(LitInRow(5, 0, 40), 10);
  EXPECT_NE(Pixel(2, 9), 0u);
  EXPECT_EQ(Pixel(2, 11), 0u);
}

TEST_F(Fonts, StretchedAlignmentFillsTheBoxWidth) {
  qorGUI_SetFontSize(20, 10);
  qorGUI_SetFontAlign(QORGUI_ALIGN_STRETCH, QORGUI_ALIGN_LEFT_TOP);
  Begin();
  // The text is 2 x 10 = 20 units wide in a box of 40 units, or 20 pixels, so every column of the
  // box must be lit.
  qorGUI_DrawString(nullptr, "AB", 0, 0, 40, 20, QOR3DAPI_BLEND_ALPHA, 1);  // twice the text's width
  End();
  EXPECT_EQ(LitInRow(5, 0, 40), 20);
}

struct AlignCase {
  const char* name;
  QORGUI_TEXTALIGN h;
  const char* text;
  // Both columns are inclusive.
  int firstLit, lastLit;  // pixel columns in a box 0..60 pixels wide
};
// Test names and their CTest entries print the case by its name.
inline void PrintTo(const AlignCase& c, std::ostream* out) { *out << c.name; }

// The fixture already brings the ::testing::Test base, so the parameter comes from
// WithParamInterface; TestWithParam would add a second one.
class FontAlignment : public Fonts, public ::testing::WithParamInterface<AlignCase> {};

TEST_P(FontAlignment, PlacesTheStringInItsBox) {
  const AlignCase& c = GetParam();
  qorGUI_SetFontSize(20, 10);
  qorGUI_SetFontAlign(c.h, QORGUI_ALIGN_LEFT_TOP);
  Begin();
  qorGUI_DrawString(nullptr, c.text, 0, 0, 120, 20, QOR3DAPI_BLEND_ALPHA, 1);
  End();
  int first = -1, last = -1;
  // The scan runs 20 columns past the box, so a string that spills over its right edge shows up in
  // last.
  for (int x = 0; x < 80; ++x)
    if (Pixel(x, 5) != 0) {
      if (first < 0) first = x;
      last = x;
    }
  EXPECT_EQ(first, c.firstLit);
  EXPECT_EQ(last, c.lastLit);
}

// "AB" is 10 pixels wide in a box of 60: right-aligned it starts at 60 - 10 = 50, centred at (60 -
// 10) / 2 = 25. Spread keeps A at 0 and ends B at 59; a single glyph has nothing to spread against
// and covers 0 to 4.
const AlignCase kAlignCases[] = {
    {"Left", QORGUI_ALIGN_LEFT_TOP, "AB", 0, 9},
    {"Right", QORGUI_ALIGN_RIGHT_BOTTOM, "AB", 50, 59},
    {"Centred", QORGUI_ALIGN_CENTRE, "AB", 25, 34},
    {"SpreadPutsTheLastGlyphAtTheRight", QORGUI_ALIGN_SPREAD, "AB", 0, 59},
    {"SpreadOfOneCharacterStaysLeft", QORGUI_ALIGN_SPREAD, "A", 0, 4},
};

INSTANTIATE_TEST_SUITE_P(Cases, FontAlignment, ::testing::ValuesIn(kAlignCases),
                         [](const ::testing::TestParamInfo<AlignCase>& info) { return std::string(info.param.name); });

TEST_F(Fonts, WordWrapIndentsTheFirstLineAndBreaksBeforeAWordThatDoesNotFit) {
  void* text = qorGUI_LoadText("AAA BBB");
  // At size 10 x 10 a space is 5 units: the indent 20, "AAA" 30, " BBB" 35.
  qorGUI_FormatText(text, font_, 10, 10, 60);
  // Indent and "AAA" take 50 of the 60 units; " BBB" would make 85, so it wraps and loses its
  // leading blank. A width of 200 holds all 85.
  ASSERT_EQ(qorGUITest_LineCount(text), 2);
  EXPECT_STREQ(qorGUITest_Line(text, 0), "    AAA");
  EXPECT_STREQ(qorGUITest_Line(text, 1), "BBB");
  qorGUI_FormatText(text, font_, 10, 10, 200);
  ASSERT_EQ(qorGUITest_LineCount(text), 1);
  EXPECT_STREQ(qorGUITest_Line(text, 0), "    AAA BBB");
  // When not even the first word fits after the indent, the indent is a line of its own.
  qorGUI_FormatText(text, font_, 10, 10, 25);
  ASSERT_EQ(qorGUITest_LineCount(text), 3);
  EXPECT_STREQ(qorGUITest_Line(text, 0), "    ");
  EXPECT_STREQ(qorGUITest_Line(text, 1), "AAA");
}

TEST_F(Fonts, FormattedLinesNeverPass255Characters) {
  const std::string word(600, 'A');
  void* text = qorGUI_LoadText(("AB " + word + " B").c_str());
  // The whole text is about 6,000 units wide, far below this width, so the long word can be split
  // by the character limit alone.
  qorGUI_FormatText(text, font_, 10, 10, 1000000000);
  ASSERT_GE(qorGUITest_LineCount(text), 4);
  size_t total = 0;
  for (int i = 0; i < qorGUITest_LineCount(text); ++i) {
    const size_t length = std::strlen(qorGUITest_Line(text, i));
    EXPECT_LE(length, 255u) << i;
    total += std::count(qorGUITest_Line(text, i), qorGUITest_Line(text, i) + length, 'A');
  }
  // The 600 of the long word and the one in "AB".
  EXPECT_EQ(total, 601u) << "every character of the long word is kept";
}

TEST_F(Fonts, FormattingLeavesTheCurrentFontAndSize) {
  void* other = qorGUI_CreateFont("font.bmp", 0);
  // This size and the font handle both differ from what FormatText is given below, so a value it
  // failed to restore would show.
  qorGUI_SetFontSize(33, 44);
  void* text = qorGUI_LoadText("one two three");
  qorGUI_FormatText(text, other, 10, 10, 50);
  EXPECT_EQ(qorGUITest_CurrentFont(), font_);
  int h = 0, w = 0;
  qorGUITest_FontSize(&h, &w);
  EXPECT_EQ(h, 33);
  EXPECT_EQ(w, 44);
}

TEST_F(Fonts, ATextDrawsTheLinesThatFitItsBox) {
  void* text = qorGUI_LoadText("AB\nAB\nAB");
  qorGUI_SetFontSize(20, 10);
  qorGUI_FormatText(text, font_, 20, 10, 300);
  ASSERT_EQ(qorGUITest_LineCount(text), 3);
  // The boxes hold more lines than the text has, fewer, and none. Each height is an exact multiple
  // of the line height, so a line ending right on the box edge still counts as fitting.
  const struct {
    int boxLines, drawn;
  } cases[] = {{5, 3}, {2, 2}, {0, 0}};
  for (const auto& c : cases) {
    Begin();
    // The reset comes after Begin and the counters are read before End, so the count covers the
    // text alone: 12 triangles a line, 36 for three lines.
    qorDevice_ResetCounters(g_pD3DDev);
    qorGUI_DrawText(nullptr, text, 0, 0, 300, 20 * c.boxLines, QOR3DAPI_BLEND_ALPHA);
    QorDeviceCounters current{}, last{};
    qorDevice_GetCounters(g_pD3DDev, &current, &last);
    End();
    // Each line: the indent's four blanks and "AB", one sprite (two triangles) a character.
    EXPECT_EQ(current.primitives, (uint32_t)(c.drawn * 6 * 2)) << c.boxLines;
  }
}

TEST_F(Fonts, ListsSpreadOneStringAtTheTop) {
  // Spreading n strings leaves n - 1 gaps; with one string there is no gap to divide the spare
  // height by.
  const char* one[] = {"AB"};
  qorGUI_SetFontSize(20, 10);
  qorGUI_SetFontAlign(QORGUI_ALIGN_LEFT_TOP, QORGUI_ALIGN_SPREAD);
  Begin();
  qorGUI_DrawStrings(nullptr, one, 1, 0, 0, 200, 200, QOR3DAPI_BLEND_ALPHA);
  End();
  EXPECT_NE(Pixel(2, 2), 0u);
  const char* three[] = {"A", "A", "A"};
  qorGUI_SetFontAlign(QORGUI_ALIGN_LEFT_TOP, QORGUI_ALIGN_RIGHT_BOTTOM);
  Begin();
  qorGUI_DrawStrings(nullptr, three, 3, 0, 0, 200, 200, QOR3DAPI_BLEND_ALPHA);
  End();
  // The first frame lit this pixel, so it also shows that the new frame starts blank. Three lines
  // of 10 pixels at the bottom of a box 100 high cover rows 70 to 99, hence the probes at 68, 72
  // and 98.
  EXPECT_EQ(Pixel(2, 2), 0u);
  EXPECT_NE(Pixel(2, 98), 0u) << "bottom-aligned";
  EXPECT_NE(Pixel(2, 72), 0u);
  EXPECT_EQ(Pixel(2, 68), 0u);
}

// SetFontSize gives the width of 'A', so a font that lacks it has a zero width to scale by. The
// drawing calls have no pixel checks; they have to return.
TEST_F(Fonts, AFontWithoutAnADrawsNothingAndDividesByNothing) {
  folder_.Put("noa.bmp", qortest::Bmp24(qortest::Flat(16, 16, 0xFFFFFFFF)));
  folder_.Put("noa.txt", Bytes("66 0 0 16 16"));
  void* font = qorGUI_CreateFont("noa.bmp", 1);
  ASSERT_NE(font, nullptr);
  qorGUI_SetFont(font, 0xFFFFFFFF);
  void* text = qorGUI_LoadText("B B B");
  qorGUI_FormatText(text, font, 10, 10, 100);
  EXPECT_EQ(qorGUITest_LineCount(text), 1);
  Begin();
  qorGUI_DrawString(nullptr, "BBB", 0, 0, 100, 20, QOR3DAPI_BLEND_ALPHA, 1);
  // A zero height is the other possible divisor, when lines are counted against the height of the
  // box.
  qorGUI_SetFontSize(0, 10);
  qorGUI_DrawText(nullptr, text, 0, 0, 100, 100, QOR3DAPI_BLEND_ALPHA);
  End();
  qorGUI_DestroyFont(font);
  EXPECT_EQ(qorGUITest_CurrentFont(), nullptr) << "the current font went with it";
}

}  // namespace
}  // namespace guitest
