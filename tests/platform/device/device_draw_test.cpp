// Drawing through the device, checked by reading pixels back.
#include <cmath>

#include "platform/device/gl_fixture.h"

using namespace qortest;

namespace {

// Sets device states, clears a 64 x 64 target, draws a few simple shapes and compares chosen
// pixels or whole frames with colours worked out by hand. The fixture's helpers do the clearing,
// quad drawing and reading back, while the camera helpers here supply the perspective view that
// depth, lighting and fog need. Without a camera, positions are already clip or screen
// coordinates. States persist from one draw to the next within a test, so the order of the steps
// matters, and a loop over cases has to set again everything that its cases vary.
struct Vertex {  // D3DFVF_XYZ | D3DFVF_DIFFUSE
  float x, y, z;
  DWORD color;
};
// Must describe Vertex exactly: three position floats and one colour dword, 16 bytes. The device
// steps through memory by the size this value implies.
constexpr DWORD kXYZColor = D3DFVF_XYZ | D3DFVF_DIFFUSE;

// Carries no colour, so when lighting is on, the diffuse colour has to come from the material.
struct LitVertex {  // D3DFVF_XYZ | D3DFVF_NORMAL
  float x, y, z, nx, ny, nz;
};

// Returns the view matrix and writes the projection through the pointer. The eye stands 5 units in
// front of the plane z = 0 and the field of view is 90 degrees, so at distance d the half-width
// seen is d. A point therefore lands at 32 + x / d * 32 pixels across, the formula behind the
// pixel positions in the camera tests.
D3DXMATRIX lhCamera(D3DXMATRIX* proj) {
  D3DXMATRIX view;
  D3DXVECTOR3 eye(0, 0, -5), at(0, 0, 0), up(0, 1, 0);
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  D3DXMatrixPerspectiveFovLH(proj, 3.14159265f / 2, 1.0f, 1.0f, 100.0f);
  return view;
}

}  // namespace

// Adds the shared camera set-ups to the GL fixture. They only set states and matrices, so a test
// may call them before or after its other settings, as long as it does so before drawing.
class DeviceDraw : public GLDeviceTest {
 protected:
  // The left-handed camera at (0, 0, −5) on the device.
  void useCamera() {
    // proj is declared first because the initialiser of view fills it in.
    D3DXMATRIX proj, view = lhCamera(&proj);
    dev_->SetTransform(D3DTRANSFORMSTATE_VIEW, &view);
    dev_->SetTransform(D3DTRANSFORMSTATE_PROJECTION, &proj);
  }
  // The camera, lighting on, the lit colour straight to the screen.
  void useLitCamera() {
    useCamera();
    dev_->SetRenderState(D3DRENDERSTATE_LIGHTING, TRUE);
    // Picks argument 2, the diffuse colour, and leaves the texture argument out, so that the pixel
    // shows the lighting result unchanged.
    dev_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    dev_->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  }
};

TEST_F(DeviceDraw, ClearFillsTheViewportWithTheColour) {
  clear(0xFF336699);
  for (int y : {0, 31, 63})
    for (int x : {0, 31, 63}) EXPECT_EQ(pixel(x, y) & 0xFFFFFF, 0x336699u);
  // A smaller viewport limits the clear.
  D3DVIEWPORT7 vp{8, 8, 16, 16, 0, 1};
  // Origin 8 and size 16 cover pixels 8 to 23. The checks below take the two corners just inside
  // and a pixel just outside on each side, which must keep the first clear's colour.
  ASSERT_EQ(dev_->SetViewport(&vp), D3D_OK);
  ASSERT_EQ(dev_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000, 1, 0), D3D_OK);
  EXPECT_EQ(pixel(8, 8) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(pixel(23, 23) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(pixel(7, 8) & 0xFFFFFF, 0x336699u);
  EXPECT_EQ(pixel(24, 23) & 0xFFFFFF, 0x336699u);
}

TEST_F(DeviceDraw, ArgbTriangleListKeepsChannelOrder) {
  clear(0xFF000000);
  // Left half red, right half a mixed colour; identity transforms make the
  // positions clip coordinates.
  const DWORD left = 0xFFFF0000, right = 0xFF2080C0;
  // The right half's colour has three different channels, so swapping red and blue would turn
  // 0x2080C0 into 0xC08020 and be noticed; pure red on the left pins down the red channel by
  // itself.
  Vertex v[12] = {{-1, 1, 0.5f, left},  {0, 1, 0.5f, left},  {-1, -1, 0.5f, left},
                  {0, 1, 0.5f, left},   {0, -1, 0.5f, left}, {-1, -1, 0.5f, left},
                  {0, 1, 0.5f, right},  {1, 1, 0.5f, right}, {0, -1, 0.5f, right},
                  {1, 1, 0.5f, right},  {1, -1, 0.5f, right}, {0, -1, 0.5f, right}};
  ASSERT_EQ(dev_->DrawPrimitive(D3DPT_TRIANGLELIST, kXYZColor, v, 12, 0), D3D_OK);
  EXPECT_EQ(pixel(10, 20) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(pixel(50, 40) & 0xFFFFFF, 0x2080C0u);
}

TEST_F(DeviceDraw, PretransformedQuadCoversExactlyItsPixelRectangle) {
  clear(0xFF000000);
  ASSERT_EQ(drawQuad(10, 20, 30, 40, 0xFFFFFFFF), D3D_OK);
  // D3D: pixel centres on integers, top-left fill rule: x 10..29, y 20..39.
  EXPECT_EQ(pixel(10, 20) & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(pixel(29, 39) & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(pixel(9, 20) & 0xFFFFFF, 0u);
  EXPECT_EQ(pixel(30, 39) & 0xFFFFFF, 0u);
  EXPECT_EQ(pixel(10, 19) & 0xFFFFFF, 0u);
  EXPECT_EQ(pixel(10, 40) & 0xFFFFFF, 0u);
  int lit = 0;
  // Counts lit pixels over the whole frame, which also catches stray ones that the corner checks
  // would miss: 20 columns by 20 rows, 400.
  for (uint32_t c : frame()) lit += (c & 0xFFFFFF) ? 1 : 0;
  EXPECT_EQ(lit, 20 * 20);
}

TEST_F(DeviceDraw, OnePixelWideTexturedQuadLandsAndSamplesExactly) {
  // Four texels; a quad placed the D3D way (edges on half pixels) maps one
  // texel onto each pixel and samples texel centres, so even linear
  // filtering returns the texels unmixed.
  const std::vector<uint32_t> texels = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00};
  ASSERT_NE(useTexture(4, 1, texels), nullptr);
  dev_->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTFG_LINEAR);
  dev_->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTFN_LINEAR);
  dev_->SetTextureStageState(0, D3DTSS_ADDRESS, D3DTADDRESS_CLAMP);
  clear(0xFF000000);
  // The edges 9.5 and 13.5 enclose pixel centres 10 to 13. Pixel 10 lies half a pixel inside, so u
  // = 0.5 / 4 = 0.125, the centre of the first texel; the row in between is pixel row 5 alone.
  ASSERT_EQ(drawQuad(9.5f, 4.5f, 13.5f, 5.5f, 0xFFFFFFFF), D3D_OK);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(pixel(10 + i, 5), texels[size_t(i)]) << "pixel " << 10 + i;
  EXPECT_EQ(pixel(9, 5) & 0xFFFFFF, 0u);
  EXPECT_EQ(pixel(14, 5) & 0xFFFFFF, 0u);
  EXPECT_EQ(pixel(10, 4) & 0xFFFFFF, 0u);
  EXPECT_EQ(pixel(10, 6) & 0xFFFFFF, 0u);
  // One pixel wide: a single texel, a single column.
  clear(0xFF000000);
  // u runs from 0.5 to 0.75, exactly the third texel's span. Pixel 21 lies in the middle at u =
  // 0.625, that texel's centre, so linear filtering has nothing to mix in.
  ASSERT_EQ(drawQuad(20.5f, 10.5f, 21.5f, 20.5f, 0xFFFFFFFF, 0.5f, 0.5f, 0, 0.75f, 1), D3D_OK);
  EXPECT_EQ(pixel(21, 15), texels[2]);
  EXPECT_EQ(pixel(20, 15) & 0xFFFFFF, 0u);
  EXPECT_EQ(pixel(22, 15) & 0xFFFFFF, 0u);
}

TEST_F(DeviceDraw, PretransformedVerticesAreClippedToTheViewportWhileClippingIsOn) {
  clear(0xFF000000);
  // Covers columns 16 to 47 and rows 8 to 47. The quad drawn next is larger than that on every
  // side, so whatever is missing was cut by the viewport.
  D3DVIEWPORT7 vp{16, 8, 32, 40, 0, 1};
  ASSERT_EQ(dev_->SetViewport(&vp), D3D_OK);
  ASSERT_EQ(fullQuad(0xFFFFFFFF), D3D_OK);
  EXPECT_EQ(pixel(16, 8) & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(pixel(47, 47) & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(pixel(15, 20) & 0xFFFFFF, 0u);
  EXPECT_EQ(pixel(20, 48) & 0xFFFFFF, 0u);
  // Clipping off: the screen coordinates alone decide.
  dev_->SetRenderState(D3DRENDERSTATE_CLIPPING, FALSE);
  ASSERT_EQ(fullQuad(0xFFFFFFFF), D3D_OK);
  EXPECT_EQ(pixel(0, 0) & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(pixel(63, 63) & 0xFFFFFF, 0xFFFFFFu);
}

TEST_F(DeviceDraw, PretransformedTextureIsPerspectiveCorrect) {
  // Black | white texture across a quad whose right edge is four times as far
  // (rhw 0.25). Perspective-correct, u = 0.5 lies at 80 % of the width; an
  // affine mapping would put it at 50 %.
  ASSERT_NE(useTexture(2, 1, {0xFF000000, 0xFFFFFFFF}), nullptr);
  // Clamping keeps u near 0 and 1 from wrapping round to the opposite texel.
  dev_->SetTextureStageState(0, D3DTSS_ADDRESS, D3DTADDRESS_CLAMP);
  clear(0xFF800000);
  // u / w and 1 / w are interpolated and then divided: at a fraction t of the width u = 0.25 t /
  // (1 - 0.75 t). Pixel 44 lies at t = 0.695, where u is 0.36 and the texel black; an affine
  // mapping would give 0.695 there, the white one. Pixel 57 gives 0.69, white.
  TLVertex q[4] = {{-0.5f, -0.5f, 0.5f, 1.0f, 0xFFFFFFFF, 0, 0},
                   {63.5f, -0.5f, 0.5f, 0.25f, 0xFFFFFFFF, 1, 0},
                   {-0.5f, 63.5f, 0.5f, 1.0f, 0xFFFFFFFF, 0, 1},
                   {63.5f, 63.5f, 0.5f, 0.25f, 0xFFFFFFFF, 1, 1}};
  ASSERT_EQ(dev_->DrawPrimitive(D3DPT_TRIANGLESTRIP, kTLFVF, q, 4, 0), D3D_OK);
  EXPECT_EQ(pixel(int(0.70f * 64), 32) & 0xFFFFFF, 0x000000u);
  EXPECT_EQ(pixel(int(0.90f * 64), 32) & 0xFFFFFF, 0xFFFFFFu);
}

TEST_F(DeviceDraw, LeftHandedCameraDepthTestKeepsTheNearerQuad) {
  useCamera();
  dev_->SetRenderState(D3DRENDERSTATE_ZENABLE, D3DZB_TRUE);
  // Culls counter-clockwise faces, so both quads must wind clockwise on screen to be seen at all.
  dev_->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_CCW);
  clear(0xFF000000);
  // Clockwise as seen from the eye (front faces in D3D). The near red quad
  // is drawn first, the far, larger green one after it.
  auto quad = [](float s, float z, DWORD c, Vertex* v) {
    Vertex q[6] = {{-s, s, z, c}, {s, s, z, c}, {-s, -s, z, c}, {s, s, z, c}, {s, -s, z, c}, {-s, -s, z, c}};
    std::copy(q, q + 6, v);
  };
  Vertex v[12];
  quad(1, 0, 0xFFFF0000, v);
  // At z = 2 this quad is 7 units from the eye and reaches 3 / 7 * 32 = 13.7 pixels from the
  // centre. The check 10 pixels aside is thus inside green but outside red.
  quad(3, 2, 0xFF00FF00, v + 6);
  ASSERT_EQ(dev_->DrawPrimitive(D3DPT_TRIANGLELIST, kXYZColor, v, 6, 0), D3D_OK);
  ASSERT_EQ(dev_->DrawPrimitive(D3DPT_TRIANGLELIST, kXYZColor, v + 6, 6, 0), D3D_OK);
  EXPECT_EQ(pixel(32, 32) & 0xFFFFFF, 0xFF0000u);
  // The red quad spans ±1 at distance 5: ±0.2 of the half-width, 6.4 px.
  EXPECT_EQ(pixel(32 + 10, 32) & 0xFFFFFF, 0x00FF00u);
  // Drawn the other way round the result is the same.
  clear(0xFF000000);
  // Now the far quad comes first and the near one has to overwrite it. In the first order the
  // depth test had to reject, here it has to accept.
  dev_->DrawPrimitive(D3DPT_TRIANGLELIST, kXYZColor, v + 6, 6, 0);
  dev_->DrawPrimitive(D3DPT_TRIANGLELIST, kXYZColor, v, 6, 0);
  EXPECT_EQ(pixel(32, 32) & 0xFFFFFF, 0xFF0000u);
}

TEST_F(DeviceDraw, CullModesRemoveTheFacesD3DRemoves) {
  useCamera();
  // Left quad clockwise on screen, right quad counter-clockwise.
  const DWORD c = 0xFFFFFFFF;
  Vertex v[12] = {{-2, 1, 0, c}, {-1, 1, 0, c}, {-2, -1, 0, c}, {-1, 1, 0, c}, {-1, -1, 0, c}, {-2, -1, 0, c},
                  {1, 1, 0, c},  {1, -1, 0, c}, {2, 1, 0, c},   {2, 1, 0, c},  {1, -1, 0, c},  {2, -1, 0, c}};
  // Each row names a cull mode and which of the two windings must survive it. The mode names the
  // faces that are removed, so D3DCULL_CCW leaves the clockwise quad.
  struct Case {
    DWORD cull;
    bool cwVisible, ccwVisible;
  } cases[] = {{D3DCULL_CCW, true, false}, {D3DCULL_CW, false, true}, {D3DCULL_NONE, true, true}};
  int leftX = 32 - 10, rightX = 32 + 10;  // ±1.5 at distance 5 → ±9.6 px
  for (const Case& k : cases) {
    dev_->SetRenderState(D3DRENDERSTATE_CULLMODE, k.cull);
    clear(0xFF000000);
    ASSERT_EQ(dev_->DrawPrimitive(D3DPT_TRIANGLELIST, kXYZColor, v, 12, 0), D3D_OK);
    EXPECT_EQ((pixel(leftX, 32) & 0xFFFFFF) != 0, k.cwVisible) << "cull " << k.cull;
    EXPECT_EQ((pixel(rightX, 32) & 0xFFFFFF) != 0, k.ccwVisible) << "cull " << k.cull;
  }
  // Pre-transformed triangles follow the same rule (default cull: CCW).
  dev_->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_CCW);
  clear(0xFF000000);
  // Screen y points down, so going right and then down to the left is clockwise. The second
  // triangle visits its corners in the opposite sense and must vanish under the same mode.
  TLVertex cw[3] = {{10, 10, 0.5f, 1, c, 0, 0}, {30, 10, 0.5f, 1, c, 0, 0}, {10, 30, 0.5f, 1, c, 0, 0}};
  TLVertex ccw[3] = {{40, 10, 0.5f, 1, c, 0, 0}, {40, 30, 0.5f, 1, c, 0, 0}, {60, 10, 0.5f, 1, c, 0, 0}};
  dev_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
  dev_->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  dev_->DrawPrimitive(D3DPT_TRIANGLELIST, kTLFVF, cw, 3, 0);
  dev_->DrawPrimitive(D3DPT_TRIANGLELIST, kTLFVF, ccw, 3, 0);
  EXPECT_NE(pixel(14, 14) & 0xFFFFFF, 0u);
  EXPECT_EQ(pixel(44, 14) & 0xFFFFFF, 0u);
}

TEST_F(DeviceDraw, BlendFactorPairs) {
  // Expected values are source * src + dest * dst for each channel. For SRCALPHA / INVSRCALPHA
  // with alpha 0x80, red is 255 * 128 / 255 = 0x80 and blue 255 * 127 / 255 = 0x7F. For SRCCOLOR
  // on 0x80 over black it is 128 * 128 / 255 = 64, or 0x40.
  struct Case {
    DWORD src, dst;
    D3DCOLOR source, dest, expected;
  } cases[] = {
      {D3DBLEND_ONE, D3DBLEND_ONE, 0xFF204060, 0xFF404040, 0xFF6080A0},
      {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 0x80FF0000, 0xFF0000FF, 0xFF80007F},
      {D3DBLEND_ZERO, D3DBLEND_SRCCOLOR, 0xFF80FF00, 0xFF404040, 0xFF204000},
      {D3DBLEND_DESTCOLOR, D3DBLEND_ZERO, 0xFF80FF00, 0xFF404040, 0xFF204000},
      {D3DBLEND_ONE, D3DBLEND_ZERO, 0x10123456, 0xFFFFFFFF, 0xFF123456},
      {D3DBLEND_SRCALPHA, D3DBLEND_ONE, 0x40FF0000, 0xFF000040, 0xFF400040},
      {D3DBLEND_SRCCOLOR, D3DBLEND_INVSRCCOLOR, 0xFF808080, 0xFF000000, 0xFF404040},
  };
  // Colour and alpha both come straight from the vertex, so the blend unit's source is exactly the
  // case's source value.
  dev_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
  dev_->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
  dev_->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  dev_->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  for (const Case& k : cases) {
    dev_->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, FALSE);
    clear(k.dest);
    dev_->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, TRUE);
    dev_->SetRenderState(D3DRENDERSTATE_SRCBLEND, k.src);
    dev_->SetRenderState(D3DRENDERSTATE_DESTBLEND, k.dst);
    ASSERT_EQ(fullQuad(k.source), D3D_OK);
    // A tolerance of 2 per channel absorbs the rounding of 8-bit blending.
    EXPECT_TRUE(ColorNear(pixel(32, 32), k.expected, 2)) << "blend " << k.src << "/" << k.dst;
  }
}

TEST_F(DeviceDraw, AlphaTestDropsFragmentsThatFail) {
  dev_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
  dev_->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
  dev_->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  dev_->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  dev_->SetRenderState(D3DRENDERSTATE_ALPHATESTENABLE, TRUE);
  // A fragment is kept when its alpha is greater than the reference, so 0xC0 passes against 0x80
  // and 0x40 does not. Blending is not involved: a fragment is either written or dropped.
  dev_->SetRenderState(D3DRENDERSTATE_ALPHAFUNC, D3DCMP_GREATER);
  dev_->SetRenderState(D3DRENDERSTATE_ALPHAREF, 0x80);
  clear(0xFF000000);
  drawQuad(-0.5f, -0.5f, 31.5f, 63.5f, 0x40FF0000);  // alpha 0x40 fails
  drawQuad(31.5f, -0.5f, 63.5f, 63.5f, 0xC000FF00);  // alpha 0xC0 passes
  EXPECT_EQ(pixel(10, 32) & 0xFFFFFF, 0u);
  EXPECT_EQ(pixel(50, 32) & 0xFFFFFF, 0x00FF00u);
  // Switched off, both draw.
  dev_->SetRenderState(D3DRENDERSTATE_ALPHATESTENABLE, FALSE);
  drawQuad(-0.5f, -0.5f, 31.5f, 63.5f, 0x40FF0000);
  EXPECT_EQ(pixel(10, 32) & 0xFFFFFF, 0xFF0000u);
}

namespace {
// Stage results saturate instead of wrapping. Adding the blue channels 0x40 and 0xC0 gives 256,
// which has to become 255 and not 0.
int clampByte(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }
// Per-channel expected results of the stage operations, in 0..255.
uint32_t perChannel(uint32_t a, uint32_t b, int (*f)(int, int)) {
  // Alpha starts out as opaque and is not computed; f is applied to red, green and blue one after
  // the other, and each result is clamped before it is packed.
  uint32_t r = 0xFF000000;
  for (int s : {16, 8, 0}) r |= uint32_t(clampByte(f(channel(a, s), channel(b, s)))) << s;
  return r;
}
}  // namespace

TEST_F(DeviceDraw, TextureStageOperations) {
  const uint32_t T = 0xFF806040, D = 0xFF4080C0, F = 0xFF102030;
  ASSERT_NE(useTexture(1, 1, {T}), nullptr);
  // The factor stays the same for the whole test, both as a first argument in the table and as
  // what stage 1 adds later.
  dev_->SetRenderState(D3DRENDERSTATE_TEXTUREFACTOR, F);
  auto mod = [](int a, int b) { return a * b / 255; };
  // Most expected colours are computed from the same inputs with integer arithmetic. The
  // complement row is written out: 255 - 0x80 = 0x7F, 255 - 0x60 = 0x9F and 255 - 0x40 = 0xBF.
  struct Case {
    const char* name;
    DWORD op, arg1, arg2;
    uint32_t expected;
  } cases[] = {
      {"modulate", D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, perChannel(T, D, mod)},
      {"modulate2x", D3DTOP_MODULATE2X, D3DTA_TEXTURE, D3DTA_DIFFUSE,
       perChannel(T, D, [](int a, int b) { return 2 * a * b / 255; })},
      {"modulate4x", D3DTOP_MODULATE4X, D3DTA_TEXTURE, D3DTA_DIFFUSE,
       perChannel(T, D, [](int a, int b) { return 4 * a * b / 255; })},
      {"add", D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_DIFFUSE, perChannel(T, D, [](int a, int b) { return a + b; })},
      {"select texture", D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, T},
      {"select diffuse", D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE, D},
      {"texture factor", D3DTOP_SELECTARG1, D3DTA_TFACTOR, D3DTA_DIFFUSE, F},
      {"factor times texture", D3DTOP_MODULATE, D3DTA_TFACTOR, D3DTA_TEXTURE, perChannel(F, T, mod)},
      {"complement", D3DTOP_SELECTARG1, D3DTA_TEXTURE | D3DTA_COMPLEMENT, D3DTA_DIFFUSE, 0xFF7F9FBF},
  };
  for (const Case& k : cases) {
    dev_->SetTextureStageState(0, D3DTSS_COLOROP, k.op);
    dev_->SetTextureStageState(0, D3DTSS_COLORARG1, k.arg1);
    dev_->SetTextureStageState(0, D3DTSS_COLORARG2, k.arg2);
    clear(0xFF000000);
    ASSERT_EQ(fullQuad(D), D3D_OK);
    EXPECT_TRUE(ColorNear(pixel(32, 32), k.expected, 2)) << k.name;
  }
  // Two stages: (texture × diffuse) + factor.
  dev_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  dev_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  dev_->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  // Stage 1 reads the result of stage 0 through D3DTA_CURRENT. Stage 0 gives 0x203030, and adding
  // the factor 0x102030 makes 0x305060.
  dev_->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD);
  dev_->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_CURRENT);
  dev_->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_TFACTOR);
  clear(0xFF000000);
  fullQuad(D);
  uint32_t td = perChannel(T, D, mod);
  EXPECT_TRUE(ColorNear(pixel(32, 32), perChannel(td, F, [](int a, int b) { return a + b; }), 2)) << "two stages";
  // Disabling stage 1 ends the chain there.
  dev_->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  clear(0xFF000000);
  fullQuad(D);
  EXPECT_TRUE(ColorNear(pixel(32, 32), td, 2)) << "stage 1 disabled";
}

// A stage without a texture reads opaque white. Where that cannot change the
// colour or alpha the stage costs no texture unit, and the stages after it
// still apply; where it can, white is what the stage reads.
TEST_F(DeviceDraw, StagesWithoutTextureReadWhite) {
  const uint32_t T = 0x80806040, D = 0xC04080C0, F = 0xFF102030;
  ASSERT_NE(useTexture(1, 1, {T}), nullptr);
  dev_->SetRenderState(D3DRENDERSTATE_TEXTUREFACTOR, F);
  auto mod = [](int a, int b) { return a * b / 255; };
  const uint32_t td = perChannel(T, D, mod);
  // Gives both stages a modulate with the texture as one argument, but a texture is bound to stage
  // 0 alone. Stage 1 therefore multiplies by white, in colour and in alpha, until the cases below
  // change its colour operation.
  for (DWORD stage : {0u, 1u}) {
    dev_->SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_MODULATE);
    dev_->SetTextureStageState(stage, D3DTSS_COLORARG1, stage ? D3DTA_CURRENT : D3DTA_TEXTURE);
    dev_->SetTextureStageState(stage, D3DTSS_COLORARG2, stage ? D3DTA_TEXTURE : D3DTA_DIFFUSE);
    dev_->SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    dev_->SetTextureStageState(stage, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    dev_->SetTextureStageState(stage, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
  }
  // Asks GL itself whether 2D texturing is on for a unit. The query needs that unit to be active,
  // so the previous one is put back afterwards; otherwise the device's record would be wrong and
  // its next texture call would go to the wrong unit.
  auto unitOn = [](GLenum unit) {
    GLint active = 0;  // the device keeps track of the active unit
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    glActiveTexture(unit);
    GLboolean on = glIsEnabled(GL_TEXTURE_2D);
    glActiveTexture(GLenum(active));
    return on == GL_TRUE;
  };
  // Multiplying by white or selecting the current colour cannot change the result, so unit 1 must
  // stay off. Adding or selecting white gives full white in every channel, so there the stage has
  // to be carried out and its unit switched on.
  struct Case {
    const char* name;
    DWORD op2;         // stage 2's colour operation (factor added, or off)
    DWORD op1, arg1;   // stage 1's colour operation and its first argument
    uint32_t expected;
    bool unit1;        // whether stage 1 needs its unit
  } cases[] = {
      {"modulate by white", D3DTOP_DISABLE, D3DTOP_MODULATE, D3DTA_CURRENT, td, false},
      {"select current", D3DTOP_DISABLE, D3DTOP_SELECTARG1, D3DTA_CURRENT, td, false},
      {"add white", D3DTOP_DISABLE, D3DTOP_ADD, D3DTA_CURRENT, 0xFFFFFFFF, true},
      {"select white", D3DTOP_DISABLE, D3DTOP_SELECTARG2, D3DTA_CURRENT, 0xFFFFFFFF, true},
      {"then factor added", D3DTOP_ADD, D3DTOP_MODULATE, D3DTA_CURRENT,
       perChannel(td, F, [](int a, int b) { return a + b; }), false},
  };
  for (const Case& k : cases) {
    dev_->SetTextureStageState(1, D3DTSS_COLOROP, k.op1);
    dev_->SetTextureStageState(1, D3DTSS_COLORARG1, k.arg1);
    dev_->SetTextureStageState(2, D3DTSS_COLOROP, k.op2);
    dev_->SetTextureStageState(2, D3DTSS_COLORARG1, D3DTA_CURRENT);
    dev_->SetTextureStageState(2, D3DTSS_COLORARG2, D3DTA_TFACTOR);
    // When stage 2 takes part in colour, its alpha operation passes the current alpha through;
    // when its colour is off, its alpha is off too.
    dev_->SetTextureStageState(2, D3DTSS_ALPHAOP, k.op2 == D3DTOP_DISABLE ? D3DTOP_DISABLE : D3DTOP_SELECTARG1);
    dev_->SetTextureStageState(2, D3DTSS_ALPHAARG1, D3DTA_CURRENT);
    clear(0xFF000000);
    ASSERT_EQ(fullQuad(D), D3D_OK);
    EXPECT_TRUE(ColorNear(pixel(32, 32), k.expected, 2)) << k.name;
    // The pixel alone would not show a wasted unit, so the GL state is checked beside the colour.
    // In the last case the unit is off although a later stage still adds the factor.
    EXPECT_EQ(unitOn(GL_TEXTURE1), k.unit1) << k.name;
  }
  // Alpha: texture alpha × diffuse alpha, unchanged by the white stage 1.
  dev_->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
  dev_->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_DISABLE);
  dev_->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, TRUE);
  dev_->SetRenderState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_SRCALPHA);
  dev_->SetRenderState(D3DRENDERSTATE_DESTBLEND, D3DBLEND_INVSRCALPHA);
  clear(0xFF000000);
  ASSERT_EQ(fullQuad(D), D3D_OK);
  // 0x80 * 0xC0 / 255 is 96, or 0x60. Multiplying by 0x010101 copies it into the three colour
  // channels, so that perChannel can scale the stage colour by it; over black, the blended pixel
  // is just that product.
  const uint32_t alpha = uint32_t(mod(0x80, 0xC0)) * 0x010101u;  // over black
  // Allows one step more than the other checks, as two multiplications are rounded one after the
  // other.
  EXPECT_TRUE(ColorNear(pixel(32, 32), perChannel(td, alpha, mod), 3));
  dev_->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, FALSE);
  // The first stage without a texture, modulating the diffuse colour, is the
  // diffuse colour, alpha included.
  dev_->SetTexture(0, nullptr);
  // Leaves stage 0 alone in the chain, now without a texture, so that even the first unit can stay
  // off.
  dev_->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  clear(0xFF000000);
  ASSERT_EQ(fullQuad(D), D3D_OK);
  EXPECT_TRUE(ColorNear(pixel(32, 32), D, 2));
  EXPECT_FALSE(unitOn(GL_TEXTURE0));
}

TEST_F(DeviceDraw, TextureAddressModes) {
  // Two texels (red, green) across a quad whose u runs from -1 to 2.
  ASSERT_NE(useTexture(2, 1, {0xFFFF0000, 0xFF00FF00}), nullptr);
  dev_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev_->SetTextureStageState(0, D3DTSS_BORDERCOLOR, 0xFF0000FF);
  const uint32_t R = 0xFF0000, G = 0x00FF00, B = 0x0000FF;
  // Pixels whose u is -0.84, -0.32, 0.27, 0.76, 1.27, 1.79.
  const int xs[6] = {3, 14, 26, 37, 48, 59};
  // At pixel x, u is -1 + 3 * (x + 0.5) / 64. Mirroring reflects each odd repeat: u = -0.84 reads
  // 0.84, green, and u = 1.27 reads 0.73, green again, where wrapping would give 0.27, red.
  struct Case {
    DWORD mode;
    uint32_t expected[6];
  } cases[] = {
      {D3DTADDRESS_WRAP, {R, G, R, G, R, G}},
      {D3DTADDRESS_MIRROR, {G, R, R, G, G, R}},
      {D3DTADDRESS_CLAMP, {R, R, R, G, G, G}},
      {D3DTADDRESS_BORDER, {B, B, R, G, B, B}},
  };
  for (const Case& k : cases) {
    dev_->SetTextureStageState(0, D3DTSS_ADDRESS, k.mode);
    clear(0xFF000000);
    ASSERT_EQ(drawQuad(-0.5f, -0.5f, 63.5f, 63.5f, 0xFFFFFFFF, 0.5f, -1.0f, 0.0f, 2.0f, 1.0f), D3D_OK);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(pixel(xs[i], 32) & 0xFFFFFF, k.expected[i]) << "mode " << k.mode << " x " << xs[i];
  }
  // ADDRESSU and ADDRESSV apart: U wraps, V clamps.
  dev_->SetTextureStageState(0, D3DTSS_ADDRESSU, D3DTADDRESS_WRAP);
  // V uses the border mode here, and v also runs from -1 to 2. Row 32 has v = 0.52 and reads the
  // texture; row 3 has v = -0.84 and shows the blue border. Column 14 has u = -0.32, which wraps
  // to 0.68, green.
  dev_->SetTextureStageState(0, D3DTSS_ADDRESSV, D3DTADDRESS_BORDER);
  clear(0xFF000000);
  drawQuad(-0.5f, -0.5f, 63.5f, 63.5f, 0xFFFFFFFF, 0.5f, -1.0f, -1.0f, 2.0f, 2.0f);
  EXPECT_EQ(pixel(14, 32) & 0xFFFFFF, G);  // v inside, u wraps
  EXPECT_EQ(pixel(14, 3) & 0xFFFFFF, B);   // v outside: border
}

TEST_F(DeviceDraw, TextureTransformCount2TakesTranslationFromThirdRow) {
  ASSERT_NE(useTexture(2, 1, {0xFFFF0000, 0xFF00FF00}), nullptr);
  dev_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  // Has no colour field. The stage selects the texture alone, so the missing diffuse colour does
  // not matter.
  struct V {
    float x, y, z;
    float u, v;
  } q[4] = {{-1, 1, 0.5f, 0, 0}, {1, 1, 0.5f, 1, 0}, {-1, -1, 0.5f, 0, 1}, {1, -1, 0.5f, 1, 1}};
  const DWORD fvf = D3DFVF_XYZ | D3DFVF_TEX1;
  clear(0xFF000000);
  dev_->DrawPrimitive(D3DPT_TRIANGLESTRIP, fvf, q, 4, 0);
  EXPECT_EQ(pixel(16, 32) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(pixel(48, 32) & 0xFFFFFF, 0x00FF00u);
  // u + 0.5: the halves swap.
  D3DXMATRIX m;
  D3DXMatrixIdentity(&m);
  // Two coordinates from the vertex are extended to (u, v, 1), which makes row 3 the one that is
  // added. At pixel 16 u goes from 0.25 to 0.75, green; at pixel 48 it goes from 0.75 to 1.25,
  // which wraps to 0.25, red.
  m._31 = 0.5f;
  dev_->SetTransform(D3DTRANSFORMSTATE_TEXTURE0, &m);
  dev_->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
  clear(0xFF000000);
  dev_->DrawPrimitive(D3DPT_TRIANGLESTRIP, fvf, q, 4, 0);
  EXPECT_EQ(pixel(16, 32) & 0xFFFFFF, 0x00FF00u);
  EXPECT_EQ(pixel(48, 32) & 0xFFFFFF, 0xFF0000u);
  // Flags off: the matrix no longer applies.
  dev_->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
  clear(0xFF000000);
  // The matrix is still set; just the stage flag changed, so the first picture has to return.
  dev_->DrawPrimitive(D3DPT_TRIANGLESTRIP, fvf, q, 4, 0);
  EXPECT_EQ(pixel(16, 32) & 0xFFFFFF, 0xFF0000u);
}

TEST_F(DeviceDraw, CameraSpacePositionTexgen) {
  // No texture coordinates in the vertices: u comes from the camera-space x
  // (−1..1 mapped to 0..1 by the texture matrix, translation in row 4 for a
  // generated (x, y, z, 1)).
  ASSERT_NE(useTexture(2, 1, {0xFFFF0000, 0xFF00FF00}), nullptr);
  dev_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev_->SetTextureStageState(0, D3DTSS_ADDRESS, D3DTADDRESS_CLAMP);
  // Makes the stage build its coordinates from the transformed position, so the vertex format
  // needs no texture set.
  dev_->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEPOSITION);
  dev_->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
  D3DXMATRIX m;
  D3DXMatrixScaling(&m, 0.5f, 0.5f, 1.0f);
  // Together with the scale this gives u = 0.5 x + 0.5, which takes camera x from -1..1 to 0..1.
  m._41 = 0.5f, m._42 = 0.5f;
  dev_->SetTransform(D3DTRANSFORMSTATE_TEXTURE0, &m);
  // The view moves the quad: camera space, not object space, decides.
  D3DXMATRIX view;
  D3DXMatrixTranslation(&view, 0.5f, 0, 0);
  dev_->SetTransform(D3DTRANSFORMSTATE_VIEW, &view);
  // Object x runs from -1.5 to 0.5, and the view adds 0.5, so the quad fills the screen from -1 to
  // 1. Pixel 16 has camera x near -0.5 and u near 0.25, red; pixel 48 has u near 0.75, green.
  Vertex q[4] = {{-1.5f, 1, 0.5f, 0xFFFFFFFF}, {0.5f, 1, 0.5f, 0xFFFFFFFF}, {-1.5f, -1, 0.5f, 0xFFFFFFFF},
                 {0.5f, -1, 0.5f, 0xFFFFFFFF}};
  clear(0xFF000000);
  ASSERT_EQ(dev_->DrawPrimitive(D3DPT_TRIANGLESTRIP, kXYZColor, q, 4, 0), D3D_OK);
  EXPECT_EQ(pixel(16, 32) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(pixel(48, 32) & 0xFFFFFF, 0x00FF00u);
}

TEST_F(DeviceDraw, LightsShadeALitQuad) {
  useLitCamera();
  D3DMATERIAL7 mat{};
  // Three different strengths, so that a light scaling all channels alike can be told from one
  // that mixes them up.
  mat.diffuse = {1.0f, 0.5f, 0.25f, 1.0f};
  dev_->SetMaterial(&mat);
  // A quad at z = 0 facing the eye (normal −z), as a fan around a vertex at
  // the origin: lighting is per vertex, and pixel (32, 32) is that vertex.
  LitVertex q[6] = {{0, 0, 0, 0, 0, -1},   {-3, 3, 0, 0, 0, -1}, {3, 3, 0, 0, 0, -1},
                    {3, -3, 0, 0, 0, -1}, {-3, -3, 0, 0, 0, -1}, {-3, 3, 0, 0, 0, -1}};
  const DWORD fvf = D3DFVF_XYZ | D3DFVF_NORMAL;
  // scale is the fraction of the material colour expected at the centre vertex. At 60 degrees the
  // cosine is 0.5. The point light stands 2 units straight in front, so the attenuation alone
  // counts: 1 / (1 + 0.5 * 2) = 0.5.
  struct Case {
    const char* name;
    D3DLIGHTTYPE type;
    D3DVECTOR position, direction;
    float a0, a1;
    float scale;
  } cases[] = {
      {"directional head-on", D3DLIGHT_DIRECTIONAL, {0, 0, 0}, {0, 0, 1}, 0, 0, 1.0f},
      {"directional at 60 degrees", D3DLIGHT_DIRECTIONAL, {0, 0, 0}, {0.8660254f, 0, 0.5f}, 0, 0, 0.5f},
      {"point, distance 2, attenuation 1 + 0.5 d", D3DLIGHT_POINT, {0, 0, -2}, {0, 0, 0}, 1.0f, 0.5f, 0.5f},
  };
  for (const Case& k : cases) {
    // Starts from zero for each case, so nothing carries over from the previous light. The
    // directional cases leave their attenuation at zero, which has no effect on such a light.
    D3DLIGHT7 light{};
    light.dltType = k.type;
    light.dcvDiffuse = {1, 1, 1, 1};
    light.dvPosition = k.position;
    light.dvDirection = k.direction;
    light.dvRange = 100;
    light.dvAttenuation0 = k.a0;
    light.dvAttenuation1 = k.a1;
    ASSERT_EQ(dev_->SetLight(0, &light), D3D_OK);
    ASSERT_EQ(dev_->LightEnable(0, TRUE), D3D_OK);
    clear(0xFF000000);
    ASSERT_EQ(dev_->DrawPrimitive(D3DPT_TRIANGLEFAN, fvf, q, 6, 0), D3D_OK);
    // The material strengths times 255 are 255, 127.5 and 63.75. At scale 0.5 they round to 128,
    // 64 and 32.
    uint32_t expected = 0xFF000000 | (uint32_t(255 * k.scale + 0.5f) << 16) | (uint32_t(127.5f * k.scale + 0.5f) << 8) |
                        uint32_t(63.75f * k.scale + 0.5f);
    EXPECT_TRUE(ColorNear(pixel(32, 32), expected, 3)) << k.name;
  }
  // A light from behind the quad does not light it.
  D3DLIGHT7 back{};
  back.dltType = D3DLIGHT_DIRECTIONAL;
  back.dcvDiffuse = {1, 1, 1, 1};
  // Shines the same way as the normals point, so the cosine is negative and counts as zero. Light
  // 0 is still enabled and the material has no ambient or emissive part, so the quad turns black.
  back.dvDirection = {0, 0, -1};
  dev_->SetLight(0, &back);
  clear(0xFF000000);
  dev_->DrawPrimitive(D3DPT_TRIANGLEFAN, fvf, q, 6, 0);
  EXPECT_EQ(pixel(32, 32) & 0xFFFFFF, 0u);
}

TEST_F(DeviceDraw, MaterialAmbientAndEmissive) {
  useCamera();
  dev_->SetRenderState(D3DRENDERSTATE_LIGHTING, TRUE);
  dev_->SetRenderState(D3DRENDERSTATE_AMBIENT, 0xFF404040);
  dev_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
  dev_->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  D3DMATERIAL7 mat{};
  // White diffuse adds nothing while no light is on; if it did reach the pixel, the expected
  // colour would be exceeded.
  mat.diffuse = {1, 1, 1, 1};
  mat.ambient = {1.0f, 0.5f, 0.0f, 1.0f};
  mat.emissive = {0.0f, 0.0f, 0.5f, 0.0f};
  dev_->SetMaterial(&mat);
  LitVertex q[4] = {{-3, 3, 0, 0, 0, -1}, {3, 3, 0, 0, 0, -1}, {-3, -3, 0, 0, 0, -1}, {3, -3, 0, 0, 0, -1}};
  clear(0xFF000000);
  ASSERT_EQ(dev_->DrawPrimitive(D3DPT_TRIANGLESTRIP, D3DFVF_XYZ | D3DFVF_NORMAL, q, 4, 0), D3D_OK);
  // ambient 0x40 × (1, 0.5, 0) + emissive (0, 0, 0.5): no light is enabled.
  EXPECT_TRUE(ColorNear(pixel(32, 32), 0xFF402080, 2));
}

TEST_F(DeviceDraw, VertexBufferGivesTheSamePixelsAsClientMemory) {
  // A fan of coloured triangles, indexed.
  std::vector<Vertex> verts;
  std::vector<WORD> idx;
  verts.push_back({0, 0, 0.5f, 0xFFFFFFFF});
  for (int i = 0; i < 12; ++i) {
    float a = float(i) * 3.14159265f * 2 / 12;
    verts.push_back({0.9f * std::cos(a), 0.9f * std::sin(a), 0.5f, 0xFF000000u | (uint32_t(i * 20) << 16) | (uint32_t(255 - i * 20) << 8)});
  }
  // Each triangle joins the centre, vertex 0, to two neighbours on the rim. For i = 12 the
  // remainder is 0, so the last triangle closes the circle at vertex 1.
  for (WORD i = 1; i <= 12; ++i) idx.insert(idx.end(), {0, i, WORD(i % 12 + 1)});
  clear(0xFF000000);
  ASSERT_EQ(dev_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, kXYZColor, verts.data(), DWORD(verts.size()), idx.data(),
                                       DWORD(idx.size()), 0),
            D3D_OK);
  // Keeps the whole frame as the reference for the same mesh drawn from the buffer.
  std::vector<uint32_t> fromMemory = frame();

  IDirect3D7* d3d = ctx_->GetD3D();
  D3DVERTEXBUFFERDESC desc{sizeof(D3DVERTEXBUFFERDESC), D3DVBCAPS_WRITEONLY, kXYZColor, DWORD(verts.size() + 5)};
  IDirect3DVertexBuffer7* vb = nullptr;
  ASSERT_EQ(d3d->CreateVertexBuffer(&desc, &vb, 0), D3D_OK);
  void* data = nullptr;
  DWORD size = 0;
  ASSERT_EQ(vb->Lock(DDLOCK_WAIT | DDLOCK_WRITEONLY | DDLOCK_DISCARDCONTENTS, &data, &size), D3D_OK);
  // The lock reports the size of the entire buffer: 13 mesh vertices plus 5 of padding, 18 * 16 =
  // 288 bytes.
  ASSERT_EQ(size, desc.dwNumVertices * sizeof(Vertex));
  // Five vertices of padding before the mesh: drawn from start vertex 5.
  std::memcpy(static_cast<Vertex*>(data) + 5, verts.data(), verts.size() * sizeof(Vertex));
  ASSERT_EQ(vb->Unlock(), D3D_OK);
  clear(0xFF000000);
  // Index 0 now means vertex 5 of the buffer, and 5 + 13 ends at its last vertex. The index list
  // is the same as before, so a start vertex left out would pull padding into the picture.
  ASSERT_EQ(dev_->DrawIndexedPrimitiveVB(D3DPT_TRIANGLELIST, vb, 5, DWORD(verts.size()), idx.data(),
                                         DWORD(idx.size()), 0),
            D3D_OK);
  EXPECT_EQ(frame(), fromMemory);

  // Lock with discard and new contents: the next draw shows them.
  ASSERT_EQ(vb->Lock(DDLOCK_WAIT | DDLOCK_WRITEONLY | DDLOCK_DISCARDCONTENTS, &data, &size), D3D_OK);
  Vertex* v = static_cast<Vertex*>(data);
  // Places the corners at top left, top right and bottom left. Pixel (5, 5) lies inside this
  // triangle; (60, 60) lies beyond its slanted edge and has to stay black. These vertices replace
  // what was padding.
  for (int i = 0; i < 3; ++i) v[i] = {i == 1 ? 1.0f : -1.0f, i == 2 ? -1.0f : 1.0f, 0.5f, 0xFF0000FF};
  ASSERT_EQ(vb->Unlock(), D3D_OK);
  clear(0xFF000000);
  ASSERT_EQ(dev_->DrawPrimitiveVB(D3DPT_TRIANGLELIST, vb, 0, 3, 0), D3D_OK);
  EXPECT_EQ(pixel(5, 5) & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(pixel(60, 60) & 0xFFFFFF, 0u);
  vb->Release();
  d3d->Release();
}

// Buffers of one format share GL's storage: each draw still reads its own
// buffer's vertices, whatever was drawn, freed or rewritten in between.
TEST_F(DeviceDraw, BuffersDrawnInTurnEachShowTheirOwnVertices) {
  IDirect3D7* d3d = ctx_->GetD3D();
  // Column k of eight (8 pixels wide) is a quad of its own colour, placed
  // after k vertices of padding in its own buffer.
  auto colourOf = [](int k, int round) {
    // Red names the column and green the round, so a wrong colour tells whether another buffer or
    // old contents were read. The largest red, 20 + 28 * 7 = 216, still fits a byte.
    return 0xFF000000u | uint32_t(20 + 28 * k) << 16 | uint32_t(40 * round) << 8 | 0x11u;
  };
  auto make = [&](int k, int round) {
    // The buffers differ in size, from 4 to 11 vertices, so their ranges in shared storage do not
    // line up by chance.
    D3DVERTEXBUFFERDESC desc{sizeof(D3DVERTEXBUFFERDESC), D3DVBCAPS_WRITEONLY, kXYZColor, DWORD(4 + k)};
    IDirect3DVertexBuffer7* vb = nullptr;
    EXPECT_EQ(d3d->CreateVertexBuffer(&desc, &vb, 0), D3D_OK);
    void* data = nullptr;
    EXPECT_EQ(vb->Lock(DDLOCK_WAIT | DDLOCK_WRITEONLY, &data, nullptr), D3D_OK);
    // A quarter of a clip unit is 8 of the 64 pixels, one column.
    const float x0 = -1.0f + 0.25f * float(k), x1 = x0 + 0.25f;
    const DWORD c = colourOf(k, round);
    const Vertex quad[4] = {{x0, 1, 0.5f, c}, {x1, 1, 0.5f, c}, {x0, -1, 0.5f, c}, {x1, -1, 0.5f, c}};
    std::memcpy(static_cast<Vertex*>(data) + k, quad, sizeof(quad));
    EXPECT_EQ(vb->Unlock(), D3D_OK);
    return vb;
  };
  std::vector<IDirect3DVertexBuffer7*> vbs;
  std::vector<int> rounds(8, 0);
  for (int k = 0; k < 8; ++k) vbs.push_back(make(k, 0));
  // Counted from the start vertex, so the same six indices serve every buffer despite the
  // differing padding.
  WORD indices[6] = {0, 1, 2, 1, 3, 2};
  auto drawAll = [&] {
    clear(0xFF000000);
    for (int k = 0; k < 8; ++k) {
      IDirect3DVertexBuffer7* vb = vbs[size_t(k)];
      // Odd columns use indices and even ones a plain strip, so that both ways of drawing from a
      // buffer alternate within one frame.
      if (k % 2) {
        ASSERT_EQ(dev_->DrawIndexedPrimitiveVB(D3DPT_TRIANGLELIST, vb, DWORD(k), 4, indices, 6, 0), D3D_OK);
      } else {
        ASSERT_EQ(dev_->DrawPrimitiveVB(D3DPT_TRIANGLESTRIP, vb, DWORD(k), 4, 0), D3D_OK);
      }
      // A draw from client memory among them: a small quad at the bottom left.
      if (k == 3) {
        // Switches the vertex source to client memory and back in mid-frame, which the buffer draw
        // for column 4 must survive. The quad sits in the bottom rows, away from row 20, where the
        // columns are read.
        ASSERT_EQ(drawQuad(0, 60, 4, 64, 0xFFFFFFFF), D3D_OK);
      }
    }
    for (int k = 0; k < 8; ++k)
      EXPECT_EQ(pixel(8 * k + 4, 20) & 0xFFFFFF, colourOf(k, rounds[size_t(k)]) & 0xFFFFFF) << "column " << k;
    EXPECT_EQ(pixel(2, 62) & 0xFFFFFF, 0xFFFFFFu);
  };
  drawAll();
  // Two buffers go and two new ones take their place (and their storage).
  for (int k : {2, 5}) {
    // Released before its successor is made, so the new buffer is able to take over the freed
    // range. The round number then tells new vertices from old ones.
    vbs[size_t(k)]->Release();
    vbs[size_t(k)] = make(k, 1), rounds[size_t(k)] = 1;
  }
  drawAll();
  // A buffer written again after it was drawn shows its new vertices.
  void* data = nullptr;
  ASSERT_EQ(vbs[4]->Lock(DDLOCK_WAIT | DDLOCK_WRITEONLY, &data, nullptr), D3D_OK);
  // Writes just the colours of the four vertices after the padding. The lock does not ask to
  // discard, so the positions written earlier have to be kept.
  for (int i = 0; i < 4; ++i) static_cast<Vertex*>(data)[4 + i].color = colourOf(4, 2);
  ASSERT_EQ(vbs[4]->Unlock(), D3D_OK);
  rounds[4] = 2;
  drawAll();
  // Drawn once more without a change, so the new vertices must also hold when nothing has to be
  // uploaded again.
  drawAll();
  for (IDirect3DVertexBuffer7* vb : vbs) vb->Release();
  d3d->Release();
}

// GL used by a caller of its own between scenes (a raw-GL baseline, a tool):
// the next scene draws from its buffers, not from the arrays left behind.
TEST_F(DeviceDraw, ASceneAfterOutsideGLDrawsFromItsOwnBuffer) {
  IDirect3D7* d3d = ctx_->GetD3D();
  D3DVERTEXBUFFERDESC desc{sizeof(D3DVERTEXBUFFERDESC), D3DVBCAPS_WRITEONLY, kXYZColor, 4};
  IDirect3DVertexBuffer7* vb = nullptr;
  ASSERT_EQ(d3d->CreateVertexBuffer(&desc, &vb, 0), D3D_OK);
  void* data = nullptr;
  ASSERT_EQ(vb->Lock(DDLOCK_WAIT | DDLOCK_WRITEONLY, &data, nullptr), D3D_OK);
  const Vertex quad[4] = {{-1, 1, 0.5f, 0xFF20C040}, {1, 1, 0.5f, 0xFF20C040}, {-1, -1, 0.5f, 0xFF20C040},
                          {1, -1, 0.5f, 0xFF20C040}};
  std::memcpy(data, quad, sizeof(quad));
  ASSERT_EQ(vb->Unlock(), D3D_OK);
  // The first pass shows the normal picture and then leaves foreign array pointers behind; the
  // second is the one that has to recover from them.
  for (int scene = 0; scene < 2; ++scene) {
    ASSERT_EQ(dev_->BeginScene(), D3D_OK);
    clear(0xFF000000);
    ASSERT_EQ(dev_->DrawPrimitiveVB(D3DPT_TRIANGLESTRIP, vb, 0, 4, 0), D3D_OK);
    ASSERT_EQ(dev_->EndScene(), D3D_OK);
    EXPECT_EQ(pixel(32, 32) & 0xFFFFFF, 0x20C040u) << "scene " << scene;
    // Arrays of a caller's own: a small red triangle in a corner.
    static const float corner[9] = {-1, -1, 0.5f, -0.9f, -1, 0.5f, -1, -0.9f, 0.5f};
    // Static because GL keeps the address and not the contents, so the arrays must still exist
    // when the next scene begins.
    static const DWORD red[3] = {0xFFFF0000, 0xFFFF0000, 0xFFFF0000};
    // With no buffer bound, the two pointers that follow are read as client memory addresses
    // rather than as offsets into a buffer.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glVertexPointer(3, GL_FLOAT, 0, corner);
    glColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, 0, red);
  }
  vb->Release();
  d3d->Release();
}

TEST_F(DeviceDraw, StateBlockRecordsAndReappliesOnTheGLDevice) {
  // Set before recording begins, so these two states apply at once and are not part of the block.
  dev_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
  dev_->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  ASSERT_EQ(dev_->BeginStateBlock(), D3D_OK);
  dev_->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, TRUE);
  dev_->SetRenderState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_ONE);
  dev_->SetRenderState(D3DRENDERSTATE_DESTBLEND, D3DBLEND_ONE);
  DWORD block = 0;
  ASSERT_EQ(dev_->EndStateBlock(&block), D3D_OK);
  // Recording did not apply: the quad replaces.
  clear(0xFF202020);
  fullQuad(0xFF404040);
  EXPECT_TRUE(ColorNear(pixel(32, 32), 0xFF404040, 1));
  // Applied: the quad adds.
  ASSERT_EQ(dev_->ApplyStateBlock(block), D3D_OK);
  // Clears to the same grey again so that the two pictures can be compared: 0x20 + 0x40 gives 0x60
  // with the block applied, and 0x40 alone without it.
  clear(0xFF202020);
  fullQuad(0xFF404040);
  EXPECT_TRUE(ColorNear(pixel(32, 32), 0xFF606060, 1));
  dev_->DeleteStateBlock(block);
}

TEST_F(DeviceDraw, CountersCountDrawsAndResetAtBeginScene) {
  ASSERT_EQ(dev_->BeginScene(), D3D_OK);
  drawQuad(0, 0, 10, 10, 0xFFFFFFFF);
  drawQuad(0, 0, 10, 10, 0xFFFFFFFF);
  // The one state change in this scene. The quads set no states, so the counter has to read 1.
  dev_->SetRenderState(D3DRENDERSTATE_ZENABLE, FALSE);
  QorDeviceCounters cur{}, last{};
  ASSERT_EQ(qorDevice_GetCounters(dev_, &cur, &last), D3D_OK);
  // Two quads, each a strip of two triangles over four vertices, make 2 calls, 4 primitives and 8
  // vertices.
  EXPECT_EQ(cur.drawCalls, 2u);
  EXPECT_EQ(cur.primitives, 4u);
  EXPECT_EQ(cur.vertices, 8u);
  EXPECT_EQ(cur.stateChanges, 1u);
  ASSERT_EQ(dev_->EndScene(), D3D_OK);
  // Beginning the next scene moves the finished counts to the second result and starts the current
  // ones at zero.
  ASSERT_EQ(dev_->BeginScene(), D3D_OK);
  ASSERT_EQ(qorDevice_GetCounters(dev_, &cur, &last), D3D_OK);
  EXPECT_EQ(cur.drawCalls, 0u);
  EXPECT_EQ(last.drawCalls, 2u);
  ASSERT_EQ(dev_->EndScene(), D3D_OK);
}

TEST_F(DeviceDraw, AlphaStageOperationsFeedBlending) {
  // Texture alpha 0x80, diffuse alpha 0x80; white over black with
  // SRCALPHA/INVSRCALPHA shows the stage's alpha as grey.
  ASSERT_NE(useTexture(1, 1, {0x80FFFFFF}), nullptr);
  dev_->SetRenderState(D3DRENDERSTATE_TEXTUREFACTOR, 0x20FFFFFF);
  dev_->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, TRUE);
  dev_->SetRenderState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_SRCALPHA);
  dev_->SetRenderState(D3DRENDERSTATE_DESTBLEND, D3DBLEND_INVSRCALPHA);
  dev_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
  dev_->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  // The alpha expected from each operation: 0x80 * 0x80 / 255 is 64 for the product, and 0x80 +
  // 0x20 is 0xA0 for the sum. The factor's alpha differs from the other two so that the sources
  // can be told apart.
  struct Case {
    const char* name;
    DWORD op, arg1, arg2;
    int alpha;
  } cases[] = {
      {"texture × diffuse", D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0x80 * 0x80 / 255},
      {"texture", D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0x80},
      {"factor", D3DTOP_SELECTARG1, D3DTA_TFACTOR, D3DTA_DIFFUSE, 0x20},
      {"diffuse + factor", D3DTOP_ADD, D3DTA_DIFFUSE, D3DTA_TFACTOR, 0xA0},
  };
  for (const Case& k : cases) {
    dev_->SetTextureStageState(0, D3DTSS_ALPHAOP, k.op);
    dev_->SetTextureStageState(0, D3DTSS_ALPHAARG1, k.arg1);
    dev_->SetTextureStageState(0, D3DTSS_ALPHAARG2, k.arg2);
    dev_->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, FALSE);
    clear(0xFF000000);
    dev_->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, TRUE);
    ASSERT_EQ(fullQuad(0x80FFFFFF), D3D_OK);
    // White times alpha over black leaves the alpha itself in each channel, so an otherwise
    // invisible value can be read as grey.
    uint32_t grey = 0xFF000000u | uint32_t(k.alpha) * 0x010101u;
    EXPECT_TRUE(ColorNear(pixel(32, 32), grey, 2)) << k.name;
  }
}

TEST_F(DeviceDraw, SpotLightLightsInsideItsCone) {
  useCamera();
  dev_->SetRenderState(D3DRENDERSTATE_LIGHTING, TRUE);
  D3DMATERIAL7 mat{};
  mat.diffuse = {1, 1, 1, 1};
  dev_->SetMaterial(&mat);
  // Two small fans: one on the spot's axis, one 2 units aside (45° off the
  // axis, outside a 30° cone).
  auto fan = [](float cx, LitVertex* v) {
    // Small enough that all of a fan's vertices share one side of the cone. Lighting is worked out
    // per vertex, so a larger fan would blend lit and unlit corners.
    const float r = 0.4f;
    LitVertex f[6] = {{cx, 0, 0, 0, 0, -1},     {cx - r, r, 0, 0, 0, -1},  {cx + r, r, 0, 0, 0, -1},
                      {cx + r, -r, 0, 0, 0, -1}, {cx - r, -r, 0, 0, 0, -1}, {cx - r, r, 0, 0, 0, -1}};
    std::copy(f, f + 6, v);
  };
  LitVertex onAxis[6], aside[6];
  fan(0, onAxis);
  fan(2, aside);
  D3DLIGHT7 spot{};
  spot.dltType = D3DLIGHT_SPOT;
  spot.dcvDiffuse = {1, 1, 1, 1};
  spot.dvPosition = {0, 0, -2};
  spot.dvDirection = {0, 0, 1};
  spot.dvRange = 100;
  spot.dvAttenuation0 = 1;
  // The full-brightness inner angle, in radians. Both angles span the whole cone, so the outer one
  // reaches 15 degrees to either side of the axis.
  spot.dvTheta = 0.3f;
  spot.dvPhi = 0.5236f;  // 30° cone
  spot.dvFalloff = 1;
  // Uses index 3 with lights 0 to 2 left off, so lights need not be enabled from the first one
  // upwards.
  ASSERT_EQ(dev_->SetLight(3, &spot), D3D_OK);
  ASSERT_EQ(dev_->LightEnable(3, TRUE), D3D_OK);
  clear(0xFF000000);
  dev_->DrawPrimitive(D3DPT_TRIANGLEFAN, D3DFVF_XYZ | D3DFVF_NORMAL, onAxis, 6, 0);
  dev_->DrawPrimitive(D3DPT_TRIANGLEFAN, D3DFVF_XYZ | D3DFVF_NORMAL, aside, 6, 0);
  EXPECT_GT(red(pixel(32, 32)), 240);
  // x = 2 at distance 5: 2 / 5 × 32 = 12.8 pixels right of the centre.
  EXPECT_EQ(pixel(32 + 13, 32) & 0xFFFFFF, 0u);
  // Switched off, nothing is lit.
  dev_->LightEnable(3, FALSE);
  clear(0xFF000000);
  dev_->DrawPrimitive(D3DPT_TRIANGLEFAN, D3DFVF_XYZ | D3DFVF_NORMAL, onAxis, 6, 0);
  EXPECT_EQ(pixel(32, 32) & 0xFFFFFF, 0u);
}

TEST_F(DeviceDraw, LinearFogBlendsTowardsTheFogColour) {
  useCamera();
  // Render states take a DWORD, and the fog distances are passed as the bits of a float. A plain
  // cast would give 4 for 4.0, while the copied bits are 0x40800000.
  auto asDword = [](float f) {
    DWORD d;
    std::memcpy(&d, &f, 4);
    return d;
  };
  dev_->SetRenderState(D3DRENDERSTATE_FOGENABLE, TRUE);
  dev_->SetRenderState(D3DRENDERSTATE_FOGVERTEXMODE, D3DFOG_LINEAR);
  dev_->SetRenderState(D3DRENDERSTATE_FOGCOLOR, 0xFF0000FF);
  dev_->SetRenderState(D3DRENDERSTATE_FOGSTART, asDword(4.0f));
  dev_->SetRenderState(D3DRENDERSTATE_FOGEND, asDword(6.0f));
  // A red quad 5 units from the eye: halfway between start and end.
  Vertex q[4] = {{-1, 1, 0, 0xFFFF0000}, {1, 1, 0, 0xFFFF0000}, {-1, -1, 0, 0xFFFF0000}, {1, -1, 0, 0xFFFF0000}};
  clear(0xFF000000);
  ASSERT_EQ(dev_->DrawPrimitive(D3DPT_TRIANGLESTRIP, kXYZColor, q, 4, 0), D3D_OK);
  // The factor is (6 - 5) / (6 - 4) = 0.5, so half the red remains and half the blue fog is added:
  // 0x80 each.
  EXPECT_TRUE(ColorNear(pixel(32, 32), 0xFF800080, 3));
  // Pre-transformed vertices are not fogged by distance.
  clear(0xFF000000);
  drawQuad(0, 0, 10, 10, 0xFFFF0000);
  EXPECT_EQ(pixel(5, 5) & 0xFFFFFF, 0xFF0000u);
  dev_->SetRenderState(D3DRENDERSTATE_FOGENABLE, FALSE);
  clear(0xFF000000);
  dev_->DrawPrimitive(D3DPT_TRIANGLESTRIP, kXYZColor, q, 4, 0);
  EXPECT_EQ(pixel(32, 32) & 0xFFFFFF, 0xFF0000u);
}

TEST_F(DeviceDraw, ProcessVerticesMatchesTheDevicesOwnTransform) {
  useCamera();
  // The third vertex lies deeper than the others, so the division by distance differs between
  // vertices and an error in it would move an edge.
  Vertex tri[3] = {{-2, 2, 0, 0xFF00FF00}, {2, 2, 0, 0xFF00FF00}, {-2, -2, 1, 0xFF00FF00}};
  clear(0xFF000000);
  ASSERT_EQ(dev_->DrawPrimitive(D3DPT_TRIANGLELIST, kXYZColor, tri, 3, 0), D3D_OK);
  std::vector<uint32_t> direct = frame();
  IDirect3D7* d3d = ctx_->GetD3D();
  // The source has untransformed positions; the destination has room for screen coordinates with
  // rhw. Both carry the diffuse colour, which has to come through as well for the pictures to
  // agree.
  D3DVERTEXBUFFERDESC sd{sizeof(sd), 0, kXYZColor, 3}, dd{sizeof(dd), 0, D3DFVF_XYZRHW | D3DFVF_DIFFUSE, 3};
  IDirect3DVertexBuffer7 *src = nullptr, *dst = nullptr;
  ASSERT_EQ(d3d->CreateVertexBuffer(&sd, &src, 0), D3D_OK);
  ASSERT_EQ(d3d->CreateVertexBuffer(&dd, &dst, 0), D3D_OK);
  void* p = nullptr;
  src->Lock(DDLOCK_WAIT, &p, nullptr);
  std::memcpy(p, tri, sizeof(tri));
  src->Unlock();
  // Transforms three vertices from the source's start to the destination's start with the matrices
  // and viewport now set on the device, so the camera must already be in place.
  ASSERT_EQ(dst->ProcessVertices(D3DVOP_TRANSFORM, 0, 3, src, 0, dev_, 0), D3D_OK);
  // The first vertex lands at x = 32 − 2/5 × 32 (perspective: x / z).
  ASSERT_EQ(dst->Lock(DDLOCK_WAIT | DDLOCK_READONLY, &p, nullptr), D3D_OK);
  const float* v = static_cast<const float*>(p);
  EXPECT_NEAR(v[0], 32 - 2.0f / 5 * 32, 1e-3);
  EXPECT_NEAR(v[1], 32 - 2.0f / 5 * 32, 1e-3);
  // The fourth float is 1 / w, and under this projection w is the distance from the eye, here 5.
  EXPECT_NEAR(v[3], 1.0f / 5, 1e-5);
  dst->Unlock();
  clear(0xFF000000);
  // The vertices are in screen space now, so the device draws them without applying the camera a
  // second time.
  ASSERT_EQ(dev_->DrawPrimitiveVB(D3DPT_TRIANGLELIST, dst, 0, 3, 0), D3D_OK);
  std::vector<uint32_t> processed = frame();
  int differ = 0;
  for (size_t i = 0; i < direct.size(); ++i) differ += direct[i] != processed[i] ? 1 : 0;
  EXPECT_LE(differ, 2);  // edge pixels may round apart
  dst->Release();
  src->Release();
  d3d->Release();
}

TEST(DeviceFullScreen, WindowBuffersOfA16BitContext) {
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0);
  SDL_Window* window = SDL_CreateWindow("full", 0, 0, kSize, kSize, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  HWND hwnd = qorSystem_WrapSDLWindow(window);
  ID3DXContext* ctx = nullptr;
  ASSERT_EQ(D3DXCreateContextEx(D3DX_DEFAULT, D3DX_CONTEXT_FULLSCREEN, hwnd, hwnd, 16, 0, 16, 0, 2, kSize, kSize,
                                D3DX_DEFAULT, &ctx),
            S_OK);
  EXPECT_EQ(ctx->GetNumBackBuffers(), 2u);
  IDirectDrawSurface7* b0 = ctx->GetBackBuffer(0);
  IDirectDrawSurface7* b1 = ctx->GetBackBuffer(1);
  // Two back buffers have indices 0 and 1; asking for one more yields null.
  EXPECT_EQ(ctx->GetBackBuffer(2), nullptr);
  IDirectDrawSurface7* z = ctx->GetZBuffer();
  ASSERT_TRUE(b0 && b1 && z);
  ASSERT_EQ(ctx->SetClearColor(0xFF00FF00), S_OK);
  ASSERT_EQ(ctx->Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER), S_OK);
  // The depth buffer reads as 16-bit values, all 0xFFFF after a clear.
  DDSURFACEDESC2 d;
  std::memset(&d, 0, sizeof(d));
  d.dwSize = QOR_DDSD_FILE_SIZE;
  ASSERT_EQ(z->Lock(nullptr, &d, DDLOCK_READONLY, nullptr), DD_OK);
  EXPECT_EQ(d.ddpfPixelFormat.dwFlags & DDPF_ZBUFFER, DDPF_ZBUFFER);
  EXPECT_EQ(d.ddpfPixelFormat.dwRGBBitCount, 16u);
  const auto* depth = static_cast<const uint16_t*>(d.lpSurface);
  EXPECT_EQ(depth[0], 0xFFFF);
  // The pitch is in bytes, so half of it is the row length in 16-bit values. This reads the centre
  // of the surface, where the first check read the corner.
  EXPECT_EQ(depth[(kSize / 2) * (d.lPitch / 2) + kSize / 2], 0xFFFF);
  z->Unlock(nullptr);
  // The back buffer reads as 5-6-5 pixels.
  ASSERT_EQ(b0->Lock(nullptr, &d, DDLOCK_READONLY, nullptr), DD_OK);
  EXPECT_EQ(d.ddpfPixelFormat.dwRGBBitCount, 16u);
  // Pure green fills the six middle bits of a 5-6-5 pixel, bits 5 to 10, which is 0x07E0.
  EXPECT_EQ(static_cast<const uint16_t*>(d.lpSurface)[5], 0x07E0);
  b0->Unlock(nullptr);
  // The surfaces are released before the context that handed them out, and the window goes last.
  z->Release();
  b1->Release();
  b0->Release();
  ctx->Release();
  qorSystem_ReleaseWrappedWindow(hwnd);
  SDL_DestroyWindow(window);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

TEST_F(DeviceDraw, FillModeAndSpecularEnable) {
  // Wireframe: the outline is drawn, the inside is not.
  dev_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
  dev_->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  dev_->SetRenderState(D3DRENDERSTATE_FILLMODE, D3DFILL_WIREFRAME);
  clear(0xFF000000);
  drawQuad(10, 10, 40, 40, 0xFFFFFFFF);
  // Wireframe also draws the edge shared by the quad's two triangles. (25, 30) lies off both
  // diagonals of the square, so it is not on that line whichever way the quad is split.
  EXPECT_EQ(pixel(25, 30) & 0xFFFFFF, 0u);
  int lit = 0;
  for (int y = 10; y < 40; ++y) lit += (pixel(10, y) & 0xFFFFFF) ? 1 : 0;
  // The left edge covers about 30 rows. Line rules may drop a pixel at the ends, so slightly fewer
  // are accepted.
  EXPECT_GT(lit, 25);
  dev_->SetRenderState(D3DRENDERSTATE_FILLMODE, D3DFILL_SOLID);
  clear(0xFF000000);
  drawQuad(10, 10, 40, 40, 0xFFFFFFFF);
  EXPECT_EQ(pixel(25, 30) & 0xFFFFFF, 0xFFFFFFu);
  // The specular colour adds to the diffuse one only while enabled.
  struct SV {
    float x, y, z, rhw;
    DWORD diffuse, specular;
  } q[4] = {{-0.5f, -0.5f, 0.5f, 1, 0xFFFF0000, 0xFF0000FF}, {63.5f, -0.5f, 0.5f, 1, 0xFFFF0000, 0xFF0000FF},
            {-0.5f, 63.5f, 0.5f, 1, 0xFFFF0000, 0xFF0000FF}, {63.5f, 63.5f, 0.5f, 1, 0xFFFF0000, 0xFF0000FF}};
  const DWORD fvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR;
  dev_->SetRenderState(D3DRENDERSTATE_SPECULARENABLE, FALSE);
  dev_->DrawPrimitive(D3DPT_TRIANGLESTRIP, fvf, q, 4, 0);
  EXPECT_EQ(pixel(32, 32) & 0xFFFFFF, 0xFF0000u);
  dev_->SetRenderState(D3DRENDERSTATE_SPECULARENABLE, TRUE);
  dev_->DrawPrimitive(D3DPT_TRIANGLESTRIP, fvf, q, 4, 0);
  // Red diffuse plus blue specular gives magenta; with the sum disabled, the same vertices gave
  // pure red.
  EXPECT_EQ(pixel(32, 32) & 0xFFFFFF, 0xFF00FFu);
}

TEST_F(DeviceDraw, ColourVertexAndMaterialSources) {
  useLitCamera();
  D3DMATERIAL7 mat{};
  mat.diffuse = {0, 0, 1, 1};  // blue
  dev_->SetMaterial(&mat);
  D3DLIGHT7 light{};
  light.dltType = D3DLIGHT_DIRECTIONAL;
  light.dcvDiffuse = {1, 1, 1, 1};
  light.dvDirection = {0, 0, 1};
  dev_->SetLight(0, &light);
  dev_->LightEnable(0, TRUE);
  struct NV {
    float x, y, z, nx, ny, nz;
    DWORD color;
  } q[4] = {{-3, 3, 0, 0, 0, -1, 0xFF00FF00}, {3, 3, 0, 0, 0, -1, 0xFF00FF00}, {-3, -3, 0, 0, 0, -1, 0xFF00FF00},
            {3, -3, 0, 0, 0, -1, 0xFF00FF00}};
  const DWORD fvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE;
  // The vertex colour counts when COLORVERTEX is on and the source names it. Either condition
  // missing falls back to the blue material, so green is expected in the first row alone.
  struct Case {
    DWORD colorVertex, diffuseSource;
    uint32_t expected;
  } cases[] = {{TRUE, D3DMCS_COLOR1, 0x00FF00}, {TRUE, D3DMCS_MATERIAL, 0x0000FF}, {FALSE, D3DMCS_COLOR1, 0x0000FF}};
  for (const Case& k : cases) {
    dev_->SetRenderState(D3DRENDERSTATE_COLORVERTEX, k.colorVertex);
    dev_->SetRenderState(D3DRENDERSTATE_DIFFUSEMATERIALSOURCE, k.diffuseSource);
    clear(0xFF000000);
    ASSERT_EQ(dev_->DrawPrimitive(D3DPT_TRIANGLESTRIP, fvf, q, 4, 0), D3D_OK);
    EXPECT_TRUE(ColorNear(pixel(32, 32), 0xFF000000 | k.expected, 2))
        << "colour vertex " << k.colorVertex << " source " << k.diffuseSource;
  }
}

TEST_F(DeviceDraw, CameraSpaceNormalTexgen) {
  // u from the camera-space normal's x: −1 → 0 (red), +1 → 1 (green).
  ASSERT_NE(useTexture(2, 1, {0xFFFF0000, 0xFF00FF00}), nullptr);
  dev_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  // Needed because the normals give u of exactly 0 and 1. With wrapping, 1 would be the same as 0
  // and show red instead of green.
  dev_->SetTextureStageState(0, D3DTSS_ADDRESS, D3DTADDRESS_CLAMP);
  dev_->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACENORMAL);
  dev_->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
  D3DXMATRIX m;
  D3DXMatrixScaling(&m, 0.5f, 0.5f, 1.0f);
  m._41 = 0.5f, m._42 = 0.5f;
  dev_->SetTransform(D3DTRANSFORMSTATE_TEXTURE0, &m);
  // The view turns the world half a turn about y: world normals −x appear as +x.
  D3DXMATRIX view;
  // Half a turn about y negates both x and z. That is why the quads sit at z = -0.5: the view
  // takes them to +0.5, inside the visible depth range.
  D3DXMatrixRotationY(&view, 3.14159265f);
  dev_->SetTransform(D3DTRANSFORMSTATE_VIEW, &view);
  // The first four vertices have normals along -x and end up on the left, the last four have
  // normals along +x and end up on the right. Their corner order is chosen so that both face the
  // viewer after the turn.
  LitVertex q[8] = {{1, 1, -0.5f, -1, 0, 0},  {0, 1, -0.5f, -1, 0, 0},  {1, -1, -0.5f, -1, 0, 0},
                    {0, -1, -0.5f, -1, 0, 0}, {0, 1, -0.5f, 1, 0, 0},   {-1, 1, -0.5f, 1, 0, 0},
                    {0, -1, -0.5f, 1, 0, 0},  {-1, -1, -0.5f, 1, 0, 0}};
  clear(0xFF000000);
  ASSERT_EQ(dev_->DrawPrimitive(D3DPT_TRIANGLESTRIP, D3DFVF_XYZ | D3DFVF_NORMAL, q, 4, 0), D3D_OK);
  ASSERT_EQ(dev_->DrawPrimitive(D3DPT_TRIANGLESTRIP, D3DFVF_XYZ | D3DFVF_NORMAL, q + 4, 4, 0), D3D_OK);
  // World x = 1..0 lands on the left half after the half turn.
  EXPECT_EQ(pixel(16, 32) & 0xFFFFFF, 0x00FF00u);
  // World normal +x becomes -x in camera space, so u = 0.5 * -1 + 0.5 = 0, the red texel. Using
  // the untransformed normals would swap the two halves.
  EXPECT_EQ(pixel(48, 32) & 0xFFFFFF, 0xFF0000u);
}
