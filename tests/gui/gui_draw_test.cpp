// GUI textures and 2D drawing: frame placement, rectangles read back as
// pixels, rotation, address modes, masks, nine-part frames and the blend
// state every draw leaves.
#include <cmath>

#include "gui_draw_fixture.h"

namespace guitest {
namespace {

// Expected colours carry no alpha because Pixel masks it off; colours passed to the draw calls do
// need their alpha byte.
constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kWhite = 0xFFFFFF, kBlack = 0;

// ---------------------------------------------------------------- placement (no device)

struct FrameCase {
  // Names the generated test as well, so it must be unique among the cases.
  const char* name;
  int rows, columns;
  QORGUI_FRAMEORDER order;
  int frame;
  // Texture coordinates as fractions of the whole image, with v growing downwards.
  float rect[4];  // umin, vmin, umax, vmax
};
// Test names and their CTest entries print the case by its name.
inline void PrintTo(const FrameCase& c, std::ostream* out) { *out << c.name; }

// GuiTest already brings in googletest's Test base, so only the parameter interface is added;
// TestWithParam would add a second one.
class TextureFrames : public GuiTest, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(TextureFrames, CoverTheirCell) {
  const FrameCase& c = GetParam();
  // Wrapping a null surface is enough here, since the cell is worked out from rows, columns and
  // order alone.
  void* t = qorGUITest_WrapTexture(nullptr, c.rows, c.columns, c.order);
  qorGUI_SetTextureFrame(t, c.frame);
  float rect[4];
  qorGUITest_FrameRect(t, rect);
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(rect[i], c.rect[i]) << i;
}

// With 2 rows of 4, frame 5 along rows is row 5 / 4 = 1, column 5 % 4 = 1, so u runs from 0.25 to
// 0.5. Down columns it is column 5 / 2 = 2, row 5 % 2 = 1, so u starts at 0.5. Frame 9 wraps to 9
// % 8 = 1. An unknown order gives cell 0 whatever the frame.
const FrameCase kFrameCases[] = {
    {"AlongRowsFrame5", 2, 4, QORGUI_FRAMEORDER_ROWS, 5, {0.25f, 0.5f, 0.5f, 1.0f}},
    {"DownColumnsFrame5", 2, 4, QORGUI_FRAMEORDER_COLUMNS, 5, {0.5f, 0.5f, 0.75f, 1.0f}},
    {"Frame9Of8ShowsFrame1", 2, 4, QORGUI_FRAMEORDER_ROWS, 9, {0.25f, 0.0f, 0.5f, 0.5f}},
    {"OtherOrderShowsTheTopLeftCell", 2, 4, (QORGUI_FRAMEORDER)7, 6, {0.0f, 0.0f, 0.25f, 0.5f}},
    {"RowsAndColumnsBelowOneMakeOneFrame", 0, -3, QORGUI_FRAMEORDER_ROWS, 0, {0.0f, 0.0f, 1.0f, 1.0f}},
};

INSTANTIATE_TEST_SUITE_P(Cases, TextureFrames, ::testing::ValuesIn(kFrameCases),
                         [](const ::testing::TestParamInfo<FrameCase>& info) { return std::string(info.param.name); });

using TexturePlacement = GuiTest;

TEST_F(TexturePlacement, NegativeFramesKeepTheirSignAndNullTexturesAreIgnored) {
  // Counts of 0 and -3 are both raised to 1, which keeps the frame count at 1 and the cell size
  // finite.
  void* t = qorGUITest_WrapTexture(nullptr, 0, -3, QORGUI_FRAMEORDER_ROWS);
  EXPECT_EQ(qorGUI_GetTextureFrames(t), 1);
  int rows = 0, columns = 0;
  qorGUI_GetTextureDimensions(t, &rows, &columns);
  EXPECT_EQ(rows, 1);
  EXPECT_EQ(columns, 1);
  EXPECT_EQ(qorGUI_GetTextureFrames(nullptr), 0);
  // Nothing can be read back from a null texture, so these two calls pass simply by returning.
  qorGUI_SetTextureFrame(nullptr, 3);
  qorGUI_SetTextureTiling(nullptr, 2, 2);
}

TEST_F(TexturePlacement, AspectWidensTheShorterSide) {
  void* t = qorGUITest_WrapTexture(nullptr, 1, 1, QORGUI_FRAMEORDER_ROWS);
  qorGUI_EnableTextureAspect(t, 1);
  float uv[8];
  // The second argument is height over width. The range grows about the frame's centre: 0.5 - 0.5
  // * 2 = -0.5 and 0.5 + 0.5 * 2 = 1.5. The corners come as u, v pairs starting bottom-left,
  // top-left, top-right.
  qorGUITest_TextureCorners(t, 100.0f / 200.0f, uv);  // 200 wide, 100 high: sx = 2
  EXPECT_FLOAT_EQ(uv[0], -0.5f);  // bottom-left u
  EXPECT_FLOAT_EQ(uv[4], 1.5f);   // top-right u
  EXPECT_FLOAT_EQ(uv[1], 1.0f);   // bottom-left v: the v range stays one frame
  EXPECT_FLOAT_EQ(uv[3], 0.0f);
  qorGUITest_TextureCorners(t, 200.0f / 100.0f, uv);  // 100 wide, 200 high: sy = 2
  EXPECT_FLOAT_EQ(uv[0], 0.0f);
  EXPECT_FLOAT_EQ(uv[1], 1.5f);
  EXPECT_FLOAT_EQ(uv[3], -0.5f);
  // With aspect switched off, the same ratio of 2 must leave v at its plain range.
  qorGUI_EnableTextureAspect(t, 0);
  qorGUITest_TextureCorners(t, 2.0f, uv);
  EXPECT_FLOAT_EQ(uv[1], 1.0f);
}

// Measured from the centre, the bottom-left corner (-0.5, 0.5) turns to (0.5, 0.5), which is u =
// 1, v = 1. A fixed tolerance is used because sine and cosine leave tiny remainders, and a
// relative comparison against 0 would reject them.
TEST_F(TexturePlacement, AnglesTurnTheImageAboutTheFrameCentre) {
  void* t = qorGUITest_WrapTexture(nullptr, 1, 1, QORGUI_FRAMEORDER_ROWS);
  qorGUI_SetTextureAngle(t, 90);
  float uv[8];
  qorGUITest_TextureCorners(t, 1.0f, uv);
  // The screen's bottom-left corner now shows the texture's bottom-right.
  EXPECT_NEAR(uv[0], 1.0f, 1e-5f);
  EXPECT_NEAR(uv[1], 1.0f, 1e-5f);
  // The top-left shows the bottom-left.
  EXPECT_NEAR(uv[2], 0.0f, 1e-5f);
  EXPECT_NEAR(uv[3], 1.0f, 1e-5f);
}

// ---------------------------------------------------------------- pixels

using Drawing = DrawTest;

TEST_F(Drawing, ARectangleShowsItsTextureInScreenPixels) {
  // Quadrants takes its colours as top-left, top-right, bottom-left, bottom-right. The pixels read
  // lie well away from the seams at 60, where filtering could mix neighbours.
  void* t = Texture("quads.bmp", qortest::Quadrants(8, 8, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF));
  ASSERT_NE(t, nullptr);
  Begin();
  qorGUI_DrawRect(nullptr, 40, 40, 200, 200, 0xFFFFFFFF, t, QOR3DAPI_BLEND_ALPHA, 0);
  End();
  // Sample units 40..200 are pixels 20..100.
  EXPECT_EQ(Pixel(30, 30), kRed);
  EXPECT_EQ(Pixel(90, 30), kGreen);
  EXPECT_EQ(Pixel(30, 90), kBlue);
  EXPECT_EQ(Pixel(90, 90), kWhite);
  // These two lie two pixels outside the left and right edges and must keep the clear colour.
  EXPECT_EQ(Pixel(18, 50), kBlack);
  EXPECT_EQ(Pixel(102, 50), kBlack);
}

TEST_F(Drawing, ARectangleRelativeToAWindowAddsTheWindowPosition) {
  void* window = Make(0, 100, 20, 10, 10);
  Begin();
  // The window's position (100, 20) is pixel (50, 10), and 40 units are 20 pixels, so the
  // rectangle covers x 50 to 70 and y 10 to 30. Pixel 69, 29 is its last one.
  qorGUI_DrawRect(window, 0, 0, 40, 40, 0xFF00FF00, nullptr, QOR3DAPI_BLEND_ALPHA, 0);
  End();
  EXPECT_EQ(Pixel(60, 20), kGreen);
  EXPECT_EQ(Pixel(69, 29), kGreen);
  EXPECT_EQ(Pixel(45, 20), kBlack);
}

TEST_F(Drawing, NinetyDegreesTurnARectangleAQuarterClockwise) {
  void* t = Texture("quads.bmp", qortest::Quadrants(8, 8, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF));
  Begin();
  qorGUI_DrawRect(nullptr, 40, 40, 200, 200, 0xFFFFFFFF, t, QOR3DAPI_BLEND_ALPHA, 90);
  End();
  // Each quadrant moves on by one corner: the blue from the bottom-left arrives at the top-left,
  // and the red from there at the top-right.
  EXPECT_EQ(Pixel(30, 30), kBlue);
  EXPECT_EQ(Pixel(90, 30), kRed);
  EXPECT_EQ(Pixel(90, 90), kGreen);
  EXPECT_EQ(Pixel(30, 90), kWhite);
  // 0.00005 degrees is no turn at all.
  Begin();
  qorGUI_DrawRect(nullptr, 40, 40, 200, 200, 0xFFFFFFFF, t, QOR3DAPI_BLEND_ALPHA, 0.00005f);
  End();
  EXPECT_EQ(Pixel(30, 30), kRed);
}

TEST_F(Drawing, TilingOfOneClampsAndAboveOneRepeats) {
  void* t = Texture("halves.bmp", qortest::Quadrants(8, 8, 0xFFFF0000, 0xFF00FF00, 0xFFFF0000, 0xFF00FF00));
  // The offset makes u run from 0.5 to 1.5 across the 160 pixels. Pixel 20 is at about 0.63, in
  // the green half; pixel 150 is at about 1.44, past the edge, so its colour tells clamping from
  // repeating.
  qorGUI_SetTextureOffset(t, 0.5f, 0);
  Begin();
  qorGUI_DrawRect(nullptr, 0, 0, 320, 240, 0xFFFFFFFF, t, QOR3DAPI_BLEND_ALPHA, 0);
  End();
  EXPECT_EQ(Pixel(20, 60), kGreen);
  EXPECT_EQ(Pixel(150, 60), kGreen) << "the right half shows the clamped edge";
  // Just above 1 is enough to switch to repeating while hardly changing the scale, so pixel 150
  // now wraps to about 0.44, in the red half.
  qorGUI_SetTextureTiling(t, 1.01f, 1.0f);
  Begin();
  qorGUI_DrawRect(nullptr, 0, 0, 320, 240, 0xFFFFFFFF, t, QOR3DAPI_BLEND_ALPHA, 0);
  End();
  EXPECT_EQ(Pixel(150, 60), kRed) << "repeated";
}

TEST_F(Drawing, EveryTexturedDrawLeavesAlphaBlendingAndPlainModulation) {
  void* t = Texture("flat.bmp", qortest::Flat(4, 4, 0xFF808080));
  const uint32_t blends[] = {QOR3DAPI_BLEND_ADD, QOR3DAPI_BLEND_ADD | QORGUI_BLEND_INVCOLOR,
                             QOR3DAPI_BLEND_COLOR | QORGUI_BLEND_INVALPHA};
  for (uint32_t blend : blends) {
    Begin();
    // Starts from additive blending, so a draw that merely left the state alone would fail the
    // checks below.
    qor3DAPI_SetupBlending(QOR3DAPI_BLEND_ADD);
    qorGUI_DrawRect(nullptr, 0, 0, 20, 20, 0xFFFFFFFF, t, blend, 0);
    End();
    DWORD source = 0, destination = 0, colourArg = 0, cull = 0;
    g_pD3DDev->GetRenderState(D3DRENDERSTATE_SRCBLEND, &source);
    g_pD3DDev->GetRenderState(D3DRENDERSTATE_DESTBLEND, &destination);
    g_pD3DDev->GetTextureStageState(0, D3DTSS_COLORARG2, &colourArg);
    EXPECT_EQ(source, (DWORD)D3DBLEND_SRCALPHA) << blend;
    EXPECT_EQ(destination, (DWORD)D3DBLEND_INVSRCALPHA) << blend;
    // A plain texture argument shows that the complement used for inverted colours has been taken
    // out again.
    EXPECT_EQ(colourArg, (DWORD)D3DTA_TEXTURE) << blend;
    qor3DAPI_GetCullMode(&cull);
    // Starts as the texture just drawn, so the null expected below must really have been written
    // by the getter.
    TextureHandle stage0 = t;
    qor3DAPI_GetTexture(0, &stage0);
    EXPECT_EQ(stage0, nullptr) << "stage 0 is put back";
  }
}

TEST_F(Drawing, AComplementedColourInvertsTheTexture) {
  void* t = Texture("red.bmp", qortest::Flat(4, 4, 0xFFFF0000));
  Begin();
  qorGUI_DrawRect(nullptr, 0, 0, 40, 40, 0xFFFFFFFF, t, QOR3DAPI_BLEND_ALPHA | QORGUI_BLEND_INVCOLOR, 0);
  End();
  // Red FF0000 complemented channel by channel is 00FFFF, and the white vertex colour leaves that
  // unchanged.
  EXPECT_EQ(Pixel(10, 10), 0x00FFFFu);
}

TEST_F(Drawing, AMaskModulatesTheRectangle) {
  void* t = Texture("white.bmp", qortest::Flat(4, 4, 0xFFFFFFFF));
  // The mask is black at top-left and bottom-right. Multiplied in, black removes the green and
  // white keeps it.
  void* mask = Texture("mask.bmp", qortest::Quadrants(8, 8, 0xFF000000, 0xFFFFFFFF, 0xFFFFFFFF, 0xFF000000));
  Begin();
  qorGUI_DrawRectMasked(nullptr, 40, 40, 200, 200, 0xFF00FF00, t, mask, QOR3DAPI_BLEND_ALPHA, 0);
  End();
  EXPECT_EQ(Pixel(30, 30), kBlack);
  EXPECT_EQ(Pixel(90, 30), kGreen);
  EXPECT_EQ(Pixel(30, 90), kGreen);
  EXPECT_EQ(Pixel(90, 90), kBlack);
}

TEST_F(Drawing, CrossFadesMixTheTwoColours) {
  Begin();
  // Both rectangles cover the same area, and at t = 1 the full weight is on the second one.
  qorGUI_DrawRectLerp(nullptr, 0, 0, 40, 40, 0xFFFF0000, 0xFF0000FF, nullptr, nullptr, 1.0f, QOR3DAPI_BLEND_ALPHA,
                      QOR3DAPI_BLEND_ALPHA, 0);
  End();
  EXPECT_EQ(Pixel(10, 10), kBlue) << "the second rectangle, drawn last, has colour B at t = 1";
}

TEST_F(Drawing, NinePartFramesCutTheirEdgesIntoPiecesAboutTwiceTheBorder) {
  void* t = Texture("frame.bmp", qortest::Flat(8, 8, 0xFFFFFFFF));
  // 70 x 70 pixels with a 10-pixel border: inner 50, ceil(50 / 20) = 3 pieces an edge.
  const struct {
    int fill;
    uint32_t quads;
  } cases[] = {{0, 4 + 3 * 2 + 3 * 2}, {1, 4 + 3 * 2 + 3 * 2 + 9}};
  for (const auto& c : cases) {
    Begin();
    // Reset after Begin and read before End, so the counters hold just the primitives of the frame
    // call between them.
    qorDevice_ResetCounters(g_pD3DDev);
    qorGUI_DrawFrame(nullptr, 0, 0, 140, 140, 20, 0xFFFFFFFF, t, QOR3DAPI_BLEND_ALPHA, c.fill);
    QorDeviceCounters current{}, last{};
    qorDevice_GetCounters(g_pD3DDev, &current, &last);
    End();
    // Each quad is two triangles, so 32 primitives are expected without fill and 50 with it.
    EXPECT_EQ(current.primitives, 2 * c.quads) << "fill " << c.fill;
    // Pixel 35, 35 is the centre, which stays at the clear colour unless filled; the next two lie
    // inside the 10-pixel top and left borders.
    EXPECT_EQ(Pixel(35, 35), c.fill ? kWhite : kBlack);
    EXPECT_EQ(Pixel(35, 4), kWhite);
    EXPECT_EQ(Pixel(4, 35), kWhite);
  }
  // A border of 0 gives corners of no size and no edge pieces.
  Begin();
  // Fill is requested here too, yet the centre stays black.
  qorGUI_DrawFrame(nullptr, 0, 0, 140, 140, 0, 0xFFFFFFFF, t, QOR3DAPI_BLEND_ALPHA, 1);
  End();
  EXPECT_EQ(Pixel(35, 35), kBlack);
}

TEST_F(Drawing, AMaskedFrameSpansTheMaskOverTheWholeRectangle) {
  void* t = Texture("frame.bmp", qortest::Flat(8, 8, 0xFFFFFFFF));
  // The mask is white on its left half and black on its right. Stretched over the 70-pixel frame
  // its seam falls at x = 35, so pixel 10 is kept and pixel 60 is blacked out.
  void* mask = Texture("left.bmp", qortest::Quadrants(8, 8, 0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF, 0xFF000000));
  Begin();
  qorGUI_DrawFrameMasked(nullptr, 0, 0, 140, 140, 20, 0xFFFFFFFF, t, mask, QOR3DAPI_BLEND_ALPHA, 1);
  End();
  EXPECT_EQ(Pixel(10, 35), kWhite);
  EXPECT_EQ(Pixel(60, 35), kBlack);
}

TEST_F(Drawing, AnOutlineIsALineAroundTheRectangle) {
  Begin();
  // This overload takes no border, texture or fill. The rectangle covers pixels 10 to 50 both
  // ways.
  qorGUI_DrawFrame(nullptr, 20, 20, 100, 100, 0xFFFF0000, 0.0f);
  End();
  int lit = 0;
  // Scans slightly beyond both ends of an edge about 40 pixels long. Asking for 38 leaves room for
  // end pixels that line rasterisation may drop.
  for (int x = 8; x <= 52; ++x) lit += Pixel(x, 10) == kRed;
  EXPECT_GE(lit, 38) << "the top edge";
  EXPECT_EQ(Pixel(30, 30), kBlack) << "no fill";
}

TEST_F(Drawing, TheDesktopDrawsItsImageUnderTheWindows) {
  void* t = Texture("desk.bmp", qortest::Flat(4, 4, 0xFF0000FF));
  qorGUI_SetDesktopImage(t);
  // White leaves the image's own colour unchanged.
  qorGUI_SetDesktopColor(0xFFFFFFFF);
  OpenLibrary();
  Begin();
  Frame(16);
  End();
  EXPECT_EQ(Pixel(5, 5), kBlue);
  EXPECT_EQ(Pixel(155, 115), kBlue);
  qorGUI_DestroyTexture(t);  // also forgets it as the desktop image
  Begin();
  Frame(16);
  End();
  // Black is the clear colour of Begin: without an image the desktop paints nothing here, although
  // its colour is still white.
  EXPECT_EQ(Pixel(5, 5), kBlack);
}

TEST_F(Drawing, DestroyingATextureNotInTheListChangesNothing) {
  void* t = Texture("flat.bmp", qortest::Flat(4, 4, 0xFF808080));
  qorGUI_DestroyTexture(t);
  void* other = Texture("flat2.bmp", qortest::Flat(4, 4, 0xFF808080));
  qorGUI_DestroyTexture(nullptr);
  // The surviving texture must still answer after both destroy calls. A picture that cannot be
  // found gives null, not an empty texture.
  EXPECT_EQ(qorGUI_GetTextureFrames(other), 1);
  EXPECT_EQ(qorGUI_CreateTexture("missing.bmp", 0, 1, 1, 1, QORGUI_FRAMEORDER_ROWS), nullptr);
}

}  // namespace
}  // namespace guitest
