// Debug text (qorKernel_DrawDebugText and the D3DX context's debug text), read
// back from GL: its lines, its tab stops, and its place inside the picture.
// The references are single lines without tabs or line breaks, drawn as debug
// text at a pixel's place; the debug font's glyphs stand 6 pixels apart in
// cells of 10 × 10 pixels (the console font's 16-pixel cells at 5/8).
#include <cstdio>
#include <string>
#include <vector>

#include "conwin_fixture.h"
#include "support/case_name.h"

namespace conwintest {
namespace {

constexpr int kCell = 10;    // the debug font's cell, 10 × 10 pixels
constexpr int kAdvance = 6;  // glyphs of a line stand 6 pixels apart

// The two ways into the debug text.
enum class Path { Kernel, Context };
struct PathCase {
  Path path;
  const char* what;
};
void PrintTo(const PathCase& c, std::ostream* os) { *os << c.what; }
const PathCase kPaths[] = {{Path::Kernel, "qorKernel_DrawDebugText"}, {Path::Context, "D3DX context"}};

HRESULT DrawDebug(Path path, float x, float y, DWORD color, const char* text) {
  return path == Path::Kernel ? qorKernel_DrawDebugText(x, y, color, text) : g_pD3DX->DrawDebugText(x, y, color, text);
}

// One line of debug text with its corner at pixel (left, top) of the picture.
HRESULT DrawLine(const char* text, int left, int top, DWORD color = 0xFFFFFFFFu) {
  RECT client{};
  if (!GetClientRect(qorKernel_GetWindow(), &client) || client.right <= 0 || client.bottom <= 0) return E_FAIL;
  return qorKernel_DrawDebugText((float(left) + 0.5f) / float(client.right), (float(top) + 0.5f) / float(client.bottom),
                                 color, text);
}

class DebugTextTest : public ConsoleWindowTest {
 protected:
  // Runs of rows [first, last] that hold a lit pixel, top to bottom.
  std::vector<std::pair<int, int>> Bands() const {
    std::vector<std::pair<int, int>> bands;
    for (int y = 0; y < height_; ++y) {
      bool lit = false;
      for (int x = 0; x < width_ && !lit; ++x) lit = Pixel(x, y) != 0;
      if (!lit) continue;
      if (!bands.empty() && bands.back().second == y - 1)
        bands.back().second = y;
      else
        bands.push_back({y, y});
    }
    return bands;
  }
  // The frame's pixels, as RGB words, row by row.
  std::vector<uint32_t> Picture() const {
    std::vector<uint32_t> p;
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x) p.push_back(Pixel(x, y));
    return p;
  }
  // Pixels that differ between two pictures.
  static int Differences(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    int n = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) n += a[i] != b[i];
    return n + int(a.size() > b.size() ? a.size() - b.size() : b.size() - a.size());
  }
};

class DebugTextPathTest : public DebugTextTest, public ::testing::WithParamInterface<PathCase> {};

// Each line of a text lands on a row of its own below the one before, starting
// at the text's left edge, and looks as it does drawn alone.
TEST_P(DebugTextPathTest, NewLinesStartRowsBelowAtTheLeftEdge) {
  const Path path = GetParam().path;
  const char* lines[] = {"MWM", "Frame=12", "Particles=345"};
  const int left = int(0.1f * float(width_)), top = int(0.1f * float(height_));
  FrameWith([&] { EXPECT_EQ(DrawDebug(path, 0.1f, 0.1f, 0xFFFFFFFFu, "MWM\nFrame=12\nParticles=345"), S_OK); });
  const std::vector<uint32_t> drawn = Picture();
  const auto bands = Bands();
  ASSERT_EQ(bands.size(), 3u);
  for (const auto& band : bands) EXPECT_LE(band.second - band.first + 1, kCell);
  // One line step between rows, at least a cell (rows never overlap) and less than two.
  const int step = bands[1].first - bands[0].first;
  EXPECT_GE(step, kCell);
  EXPECT_LT(step, 2 * kCell);
  // Each row is the line drawn alone at the text's left edge, one step lower per line.
  FrameWith([&] {
    for (int k = 0; k < 3; ++k) EXPECT_EQ(DrawLine(lines[k], left, top + k * step), S_OK);
  });
  EXPECT_EQ(Differences(drawn, Picture()), 0);
  EXPECT_GE(Bands().front().first, top);
}

// A tab moves the next character to the next multiple of 8 columns.
TEST_P(DebugTextPathTest, TabsMoveToTheNextTabStop) {
  const Path path = GetParam().path;
  struct TabCase {
    const char* text;
    const char* spaced;  // the same line with the tabs as blanks
  };
  const TabCase cases[] = {
      {"A\tB", "A       B"},
      {"\tB", "        B"},
      {"ABCDEFG\tB", "ABCDEFG B"},
      {"ABCDEFGH\tB", "ABCDEFGH        B"},
      {"Vert:\t1234\t\t5", "Vert:   1234            5"},
  };
  const int left = int(0.05f * float(width_)), top = int(0.3f * float(height_));
  for (const TabCase& c : cases) {
    SCOPED_TRACE(c.spaced);
    FrameWith([&] { EXPECT_EQ(DrawDebug(path, 0.05f, 0.3f, 0xFFFFFFFFu, c.text), S_OK); });
    const std::vector<uint32_t> drawn = Picture();
    FrameWith([&] { EXPECT_EQ(DrawLine(c.spaced, left, top), S_OK); });
    EXPECT_EQ(Differences(drawn, Picture()), 0);
  }
  // The tab stops count from the start of each line.
  FrameWith([&] { EXPECT_EQ(DrawDebug(path, 0.05f, 0.3f, 0xFFFFFFFFu, "ABCDEFGHIJ\nX\tY"), S_OK); });
  const std::vector<uint32_t> drawn = Picture();
  const auto bands = Bands();
  ASSERT_EQ(bands.size(), 2u);
  const int step = bands[1].first - bands[0].first;
  FrameWith([&] {
    DrawLine("ABCDEFGHIJ", left, top);
    DrawLine("X       Y", left, top + step);
  });
  EXPECT_EQ(Differences(drawn, Picture()), 0);
}

INSTANTIATE_TEST_SUITE_P(Paths, DebugTextPathTest, ::testing::ValuesIn(kPaths), qortest::NameFromWhat());

// The shell's default window: 640 × 480 outside, a 624 × 441 picture.
class DefaultWindowDebugTextTest : public DebugTextTest {
 protected:
  void SetUp() override {
    outerWidth_ = 640;
    outerHeight_ = 480;
    DebugTextTest::SetUp();
    ASSERT_EQ(width_, 624);
    ASSERT_EQ(height_, 441);
  }
};

// The frame-rate text keeps its place at 0.85 of the width while it fits, and
// moves left just enough to show its last digit when it does not; a text wider
// than the picture starts at its left edge.
TEST_F(DefaultWindowDebugTextTest, TextPastTheRightEdgeIsDrawnWholeInsideThePicture) {
  struct EdgeCase {
    const char* text;
    int left;  // where its first cell starts
  };
  const int place = int(0.85f * 624.0f);  // 530
  const std::string wide(120, 'W');
  const EdgeCase cases[] = {
      {"FPS=60.0", place},
      {"FPS=1234567.891", place},                         // its last cell ends at 623
      {"FPS=12345678.912", 624 - (15 * kAdvance + kCell)},  // one pixel short: moved left
      {"FPS=123456789.123", 624 - (16 * kAdvance + kCell)},
      {wide.c_str(), 0},
  };
  for (const EdgeCase& c : cases) {
    SCOPED_TRACE(c.text);
    FrameWith([&] { EXPECT_EQ(qorKernel_DrawDebugText(0.85f, 0.0f, 0xFFFFFFFFu, c.text), S_OK); });
    const std::vector<uint32_t> drawn = Picture();
    const Extent e = Lit();
    FrameWith([&] { EXPECT_EQ(DrawLine(c.text, c.left, 0), S_OK); });
    EXPECT_EQ(Differences(drawn, Picture()), 0);
    if (c.left > 0) {
      // Whole: as many lit pixels as the same text drawn in the middle of the picture.
      FrameWith([&] { DrawLine(c.text, 100, 200); });
      EXPECT_EQ(e.count, Lit().count);
    }
  }
}

// A text below the bottom edge moves up so that its last line shows whole.
TEST_F(DefaultWindowDebugTextTest, TextPastTheBottomEdgeMovesUp) {
  FrameWith([&] { EXPECT_EQ(qorKernel_DrawDebugText(0.2f, 0.99f, 0xFFFFFFFFu, "Target\nTa"), S_OK); });
  const std::vector<uint32_t> drawn = Picture();
  const auto bands = Bands();
  ASSERT_EQ(bands.size(), 2u);
  const int step = bands[1].first - bands[0].first;
  // The last line's cell ends on the picture's last row.
  const int left = int(0.2f * 624.0f), last = 441 - kCell;
  FrameWith([&] {
    DrawLine("Target", left, last - step);
    DrawLine("Ta", left, last);
  });
  EXPECT_EQ(Differences(drawn, Picture()), 0);
}

// The terrain's statistics (eleven lines at the top-left corner, columns by
// tabs) and the frame-rate text at its place do not overlap in the default window.
TEST_F(DefaultWindowDebugTextTest, TerrainStatisticsAndFrameRateDoNotOverlap) {
  char statistics[512];
  std::snprintf(statistics, sizeof statistics,
                "qorTerrain:\t\t\t\t\t\t  \n    Vert:\t%ld\t\t\t\t\t\t  \n    Faces:\t%ld\t\t\t\t\t\t  \n    "
                "Cells:\t%d\t\t\t\t\t\t  \n    PVS:\t%.2f%%\t\t\t\t\t\t  \n    Time:\t%.2f\t\t\t\t\t\t  \n    "
                "Cell:\t(%d,%d)\t\t\t\t\t\t  \n    %s\t\t\t\t\t\t  \n\t%s\t\t\t\t\t\t  \n    %s\t\t\t\t\t\t  \n\t%s",
                1234567L, 2345678L, 144, 87.25, 12.5, 123, 456, "Tracking...", "Track Error !", "RoadRef Error !",
                "PVS Database");
  FrameWith([&] { EXPECT_EQ(qorKernel_DrawDebugText(0, 0, 0xFFFFFFFFu, statistics), S_OK); });
  const Extent terrain = Lit();
  EXPECT_EQ(Bands().size(), 11u);
  FrameWith([&] { EXPECT_EQ(qorKernel_DrawDebugText(0.85f, 0, 0xFFFFFFFFu, "FPS=123.4"), S_OK); });
  const Extent rate = Lit();
  ASSERT_FALSE(terrain.Empty());
  ASSERT_FALSE(rate.Empty());
  EXPECT_LT(terrain.maxX, rate.minX);
  EXPECT_LE(terrain.maxY, 441 - 1);
}

}  // namespace
}  // namespace conwintest
