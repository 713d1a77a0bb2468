// The render-state layer: values reach the device and read back, the fixed
// mappings and call orders hold, and the states change what is drawn.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "device_fixture.h"
#include "qor/kernel/api3d.h"

using qortest::FullQuad;
using qortest::PixelNear;

namespace {

// The tests call the qor3DAPI setters on a live Direct3D 7 device, then check the result through
// raw device reads, the matching getters or the colour of a drawn pixel. RS and TSS ask g_pD3DDev
// directly, so a setter is not judged by its own getter alone. The device is shared, so SetUp lays
// down a known baseline, clears the target and opens a scene before each test body, and TearDown
// closes that scene. Drawing tests change states, draw a quad and compare pixels, relying on the
// baseline for whatever they do not set.
DWORD RS(D3DRENDERSTATETYPE state) {
  DWORD v = 0xDEADBEEF;
  g_pD3DDev->GetRenderState(state, &v);
  return v;
}

// The return code is dropped; a read that leaves v unwritten shows up as 0xDEADBEEF in the failed
// comparison.
DWORD TSS(DWORD stage, D3DTEXTURESTAGESTATETYPE state) {
  DWORD v = 0xDEADBEEF;
  g_pD3DDev->GetTextureStageState(stage, state, &v);
  return v;
}

// The empty braces zero the other twelve elements. Direct3D 7 multiplies row vectors, so tests put
// translations in _41 to _43.
D3DMATRIX Identity() {
  D3DMATRIX m{};
  m._11 = m._22 = m._33 = m._44 = 1.0f;
  return m;
}

class RenderStates : public ::testing::Test {
 protected:
  // Uses ASSERT for the device, the layer and the scene, since a test body is pointless without
  // them; gtest skips the body when SetUp fails fatally.
  void SetUp() override {
    ASSERT_TRUE(qortest::DeviceEnvironment::Start());
    ASSERT_EQ(qor3DAPI_Initialize(), S_OK);
    D3DVIEWPORT7 vp = {0, 0, qortest::kViewSize, qortest::kViewSize, 0.0f, 1.0f};
    g_pD3DDev->SetViewport(&vp);
    const D3DMATRIX id = Identity();
    // 1, 2 and 3 are the world, view and projection transforms. With all three identity, vertex
    // positions are already clip coordinates, which ClipSpaceQuad depends on.
    for (DWORD t : {1u, 2u, 3u}) qor3DAPI_SetTransform(t, &id);
    qor3DAPI_SetZEnabled(0);
    qor3DAPI_SetZWriteEnabled(1);
    g_pD3DDev->SetRenderState(D3DRENDERSTATE_ZFUNC, D3DCMP_LESSEQUAL);
    qor3DAPI_SetAlphaBlendEnabled(0);
    // A disabling call keeps the stored function and reference, so this only switches the test
    // off; a test that needs them must set its own.
    qor3DAPI_SetupAlphaFunc(0, D3DCMP_ALWAYS, 0);
    qor3DAPI_SetCullMode(D3DCULL_NONE);
    qor3DAPI_SetLightingEnabled(0);
    qor3DAPI_SetTexture(0, nullptr);
    // Selecting argument 2, the diffuse colour, makes quads show their plain vertex colour until a
    // test chooses another operation.
    qor3DAPI_SetupShading(0, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE,
                          D3DTOP_SELECTARG2);
    // Disabling stage 1 ends the texture cascade there, so stage 0 alone decides the drawn colour.
    qor3DAPI_SetColorOp(1, D3DTOP_DISABLE);
    qor3DAPI_SetAlphaOp(1, D3DTOP_DISABLE);
    qor3DAPI_SetTexFiltering(0, D3DTFN_POINT, D3DTFG_POINT, D3DTFP_NONE);
    qor3DAPI_SetTexAddress(0, D3DTADDRESS_WRAP);
    qor3DAPI_SetTexTransform(0, 0, D3DTTFF_DISABLE);
    // Resets depth to 1.0, the farthest value, along with the colour, so no pixel or depth from an
    // earlier test survives.
    g_pD3DDev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    ASSERT_EQ(qor3DAPI_BeginScene(), S_OK);
  }
  // The scene must be closed here because the next SetUp expects BeginScene to succeed. Unbinding
  // stage 0 makes the device drop its reference to a texture a failed test left bound.
  void TearDown() override {
    qor3DAPI_EndScene();
    qor3DAPI_SetTexture(0, nullptr);
  }
  // A 2x2 texture: left column left, right column right (A8R8G8B8).
  static TextureHandle TwoColumns(uint32_t left, uint32_t right) {
    // Texels run row by row, so repeating the pair gives two identical rows and the colour depends
    // on u only.
    const uint32_t px[4] = {left, right, left, right};
    TextureHandle t = nullptr;
    EXPECT_EQ(qor3DAPI_CreateTextureFromMemory(px, &t, 2, 2, D3DX_SF_A8R8G8B8, D3DX_SF_A8R8G8B8, 8, 0), S_OK);
    return t;
  }
  // Full-view quad with texture coordinates 0..uMax across.
  static void TexturedQuad(float uMax, D3DCOLOR diffuse = 0xFFFFFFFF) {
    const float s = qortest::kViewSize;
    // Fields are x, y, z, rhw, diffuse, specular, tu, tv. The order top left, top right, bottom
    // left, bottom right lets a four-vertex strip cover the view.
    D3DTLVERTEX v[4] = {{0, 0, 0.5f, 1, diffuse, 0, 0, 0},
                        {s, 0, 0.5f, 1, diffuse, 0, uMax, 0},
                        {0, s, 0.5f, 1, diffuse, 0, 0, 1},
                        {s, s, 0.5f, 1, diffuse, 0, uMax, 1}};
    g_pD3DDev->DrawPrimitive(D3DPT_TRIANGLESTRIP, D3DFVF_TLVERTEX, v, 4, 0);
  }
  // A quad of untransformed vertices over clip space -1..1 at depth 0.5.
  static void ClipSpaceQuad(D3DCOLOR diffuse) {
    // The layout must match D3DFVF_XYZ | D3DFVF_DIFFUSE exactly: three floats, then the packed
    // colour. Unlike TexturedQuad's vertices, these pass through the transforms, lighting and
    // viewport.
    struct V {
      float x, y, z;
      D3DCOLOR c;
    } v[4] = {{-1, 1, 0.5f, diffuse}, {1, 1, 0.5f, diffuse}, {-1, -1, 0.5f, diffuse}, {1, -1, 0.5f, diffuse}};
    g_pD3DDev->DrawPrimitive(D3DPT_TRIANGLESTRIP, D3DFVF_XYZ | D3DFVF_DIFFUSE, v, 4, 0);
  }
};

// ---- Values reach the device and read back -------------------------------

TEST_F(RenderStates, PairsReachTheDeviceAndReadBack) {
  // Each row ties a setter and getter to the device state they should share, so a new on/off state
  // needs only one more row.
  struct Pair {
    HRESULT (*set)(int);
    HRESULT (*get)(int*);
    D3DRENDERSTATETYPE state;
  } pairs[] = {
      {qor3DAPI_SetZEnabled, qor3DAPI_GetZEnabled, D3DRENDERSTATE_ZENABLE},
      {qor3DAPI_SetZWriteEnabled, qor3DAPI_GetZWriteEnabled, D3DRENDERSTATE_ZWRITEENABLE},
      {qor3DAPI_SetAlphaBlendEnabled, qor3DAPI_GetAlphaBlendEnabled, D3DRENDERSTATE_ALPHABLENDENABLE},
      {qor3DAPI_SetClipping, qor3DAPI_GetClipping, D3DRENDERSTATE_CLIPPING},
      {qor3DAPI_SetLightingEnabled, qor3DAPI_GetLightingEnabled, D3DRENDERSTATE_LIGHTING},
  };
  for (const Pair& p : pairs) {
    for (int value : {1, 0}) {
      EXPECT_EQ(p.set(value), S_OK);
      EXPECT_EQ(RS(p.state), (DWORD)value) << p.state;
      // -1 is neither tested value, so a getter that returns S_OK without writing is caught.
      int back = -1;
      EXPECT_EQ(p.get(&back), S_OK);
      EXPECT_EQ(back, value) << p.state;
    }
  }
  // D3DCULL_NONE comes last, which leaves the baseline cull mode in place.
  for (DWORD cull : {D3DCULL_CW, D3DCULL_CCW, D3DCULL_NONE}) {
    EXPECT_EQ(qor3DAPI_SetCullMode(cull), S_OK);
    EXPECT_EQ(RS(D3DRENDERSTATE_CULLMODE), cull);
    DWORD back = 0;
    EXPECT_EQ(qor3DAPI_GetCullMode(&back), S_OK);
    EXPECT_EQ(back, cull);
  }
}

TEST_F(RenderStates, BlendModesSetTheirFactorPairsOnly) {
  struct Mode {
    int mode;
    DWORD src, dest;
  } modes[] = {
      {1, D3DBLEND_ONE, D3DBLEND_ONE},          {2, D3DBLEND_SRCCOLOR, D3DBLEND_INVSRCCOLOR},
      {3, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA}, {4, D3DBLEND_SRCALPHA, D3DBLEND_ONE},
      {5, D3DBLEND_DESTCOLOR, D3DBLEND_ONE},    {6, D3DBLEND_ONE, D3DBLEND_ZERO},
  };
  // Switched off first, so the check after the loop shows that none of the six modes turned
  // blending on.
  qor3DAPI_SetAlphaBlendEnabled(0);
  for (const Mode& m : modes) {
    EXPECT_EQ(qor3DAPI_SetupBlending((QOR3DAPI_BLENDMODE)m.mode), S_OK);
    EXPECT_EQ(RS(D3DRENDERSTATE_SRCBLEND), m.src) << m.mode;
    EXPECT_EQ(RS(D3DRENDERSTATE_DESTBLEND), m.dest) << m.mode;
  }
  // Blending itself is not switched on here.
  EXPECT_EQ(RS(D3DRENDERSTATE_ALPHABLENDENABLE), 0u);
  // Modes outside 1 to 6 are not refused: the call returns S_OK and the factors read ONE and ZERO,
  // the same pair as mode 6.
  for (int bad : {0, 7, -1}) {
    EXPECT_EQ(qor3DAPI_SetupBlending((QOR3DAPI_BLENDMODE)bad), S_OK);
    EXPECT_EQ(RS(D3DRENDERSTATE_SRCBLEND), (DWORD)D3DBLEND_ONE) << bad;
    EXPECT_EQ(RS(D3DRENDERSTATE_DESTBLEND), (DWORD)D3DBLEND_ZERO) << bad;
  }
}

TEST_F(RenderStates, DisabledAlphaTestKeepsFunctionAndReference) {
  qor3DAPI_SetupAlphaFunc(1, D3DCMP_GREATER, 0x40);
  EXPECT_EQ(RS(D3DRENDERSTATE_ALPHATESTENABLE), 1u);
  EXPECT_EQ(RS(D3DRENDERSTATE_ALPHAFUNC), (DWORD)D3DCMP_GREATER);
  EXPECT_EQ(RS(D3DRENDERSTATE_ALPHAREF), 0x40u);
  // Both values differ from the stored ones, so a disabling call that wrote them would be seen.
  qor3DAPI_SetupAlphaFunc(0, D3DCMP_NEVER, 0x99);
  EXPECT_EQ(RS(D3DRENDERSTATE_ALPHATESTENABLE), 0u);
  EXPECT_EQ(RS(D3DRENDERSTATE_ALPHAFUNC), (DWORD)D3DCMP_GREATER);
  EXPECT_EQ(RS(D3DRENDERSTATE_ALPHAREF), 0x40u);
  qor3DAPI_SetupAlphaFunc(1, D3DCMP_LESS, 0x10);
  EXPECT_EQ(RS(D3DRENDERSTATE_ALPHAFUNC), (DWORD)D3DCMP_LESS);
  EXPECT_EQ(RS(D3DRENDERSTATE_ALPHAREF), 0x10u);
}

TEST_F(RenderStates, StageSettersReachTheirStates) {
  // The two operations differ, and so do the two arguments within each group, so swapped
  // parameters would fail. The order is colour arguments and operation, then alpha arguments and
  // operation.
  qor3DAPI_SetupShading(2, D3DTA_TFACTOR, D3DTA_CURRENT, D3DTOP_ADD, D3DTA_DIFFUSE, D3DTA_TEXTURE, D3DTOP_MODULATE2X);
  EXPECT_EQ(TSS(2, D3DTSS_COLORARG1), D3DTA_TFACTOR);
  EXPECT_EQ(TSS(2, D3DTSS_COLORARG2), D3DTA_CURRENT);
  EXPECT_EQ(TSS(2, D3DTSS_COLOROP), (DWORD)D3DTOP_ADD);
  EXPECT_EQ(TSS(2, D3DTSS_ALPHAARG1), D3DTA_DIFFUSE);
  EXPECT_EQ(TSS(2, D3DTSS_ALPHAARG2), D3DTA_TEXTURE);
  EXPECT_EQ(TSS(2, D3DTSS_ALPHAOP), (DWORD)D3DTOP_MODULATE2X);
  qor3DAPI_SetColorOp(2, D3DTOP_SELECTARG1);
  qor3DAPI_SetAlphaOp(2, D3DTOP_DISABLE);
  EXPECT_EQ(TSS(2, D3DTSS_COLOROP), (DWORD)D3DTOP_SELECTARG1);
  EXPECT_EQ(TSS(2, D3DTSS_ALPHAOP), (DWORD)D3DTOP_DISABLE);

  // Minification first in the arguments.
  qor3DAPI_SetTexFiltering(3, D3DTFN_LINEAR, D3DTFG_POINT, D3DTFP_LINEAR);
  // The three filter constants have the values 2, 1 and 3, so any mix-up between the minification,
  // magnification and mip states shows.
  EXPECT_EQ(TSS(3, D3DTSS_MINFILTER), (DWORD)D3DTFN_LINEAR);
  EXPECT_EQ(TSS(3, D3DTSS_MAGFILTER), (DWORD)D3DTFG_POINT);
  EXPECT_EQ(TSS(3, D3DTSS_MIPFILTER), (DWORD)D3DTFP_LINEAR);

  // The camera-space flag sits in the high bits and the coordinate set index, 1, in the low ones;
  // both must arrive in the one state.
  qor3DAPI_SetTexTransform(1, D3DTSS_TCI_CAMERASPACEPOSITION | 1, D3DTTFF_COUNT2);
  EXPECT_EQ(TSS(1, D3DTSS_TEXCOORDINDEX), D3DTSS_TCI_CAMERASPACEPOSITION | 1);
  EXPECT_EQ(TSS(1, D3DTSS_TEXTURETRANSFORMFLAGS), (DWORD)D3DTTFF_COUNT2);
}

TEST_F(RenderStates, TexAddressSetsTheCommonModeOnlyWhenBothAgree) {
  // BORDER is a marker that no later call here uses; if it is still there after the mixed call,
  // the common state was not touched.
  g_pD3DDev->SetTextureStageState(1, D3DTSS_ADDRESS, D3DTADDRESS_BORDER);
  qor3DAPI_SetTexAddress(1, D3DTADDRESS_CLAMP, D3DTADDRESS_MIRROR);
  EXPECT_EQ(TSS(1, D3DTSS_ADDRESSU), (DWORD)D3DTADDRESS_CLAMP);
  EXPECT_EQ(TSS(1, D3DTSS_ADDRESSV), (DWORD)D3DTADDRESS_MIRROR);
  EXPECT_EQ(TSS(1, D3DTSS_ADDRESS), (DWORD)D3DTADDRESS_BORDER);
  qor3DAPI_SetTexAddress(1, D3DTADDRESS_MIRROR, D3DTADDRESS_MIRROR);
  EXPECT_EQ(TSS(1, D3DTSS_ADDRESS), (DWORD)D3DTADDRESS_MIRROR);
  // With one mode given, it serves for both u and v, so the common state follows as well.
  qor3DAPI_SetTexAddress(1, D3DTADDRESS_CLAMP);
  EXPECT_EQ(TSS(1, D3DTSS_ADDRESSU), (DWORD)D3DTADDRESS_CLAMP);
  EXPECT_EQ(TSS(1, D3DTSS_ADDRESSV), (DWORD)D3DTADDRESS_CLAMP);
  EXPECT_EQ(TSS(1, D3DTSS_ADDRESS), (DWORD)D3DTADDRESS_CLAMP);
}

TEST_F(RenderStates, ViewportKeepsDepthAndDepthKeepsViewport) {
  // Rectangle and depth range share one D3DVIEWPORT7, so each setter must carry over the half it
  // does not change. Depth goes first here, and the rectangle must not reset it.
  ASSERT_EQ(qor3DAPI_SetViewportDepth(0.25f, 0.75f), S_OK);
  ASSERT_EQ(qor3DAPI_SetViewport(1, 2, 30, 40), S_OK);
  DWORD x = 0, y = 0, w = 0, h = 0;
  float lo = 0, hi = 0;
  ASSERT_EQ(qor3DAPI_GetViewport(&x, &y, &w, &h), S_OK);
  ASSERT_EQ(qor3DAPI_GetViewportDepth(&lo, &hi), S_OK);
  EXPECT_EQ(x, 1u);
  EXPECT_EQ(y, 2u);
  EXPECT_EQ(w, 30u);
  EXPECT_EQ(h, 40u);
  EXPECT_FLOAT_EQ(lo, 0.25f);
  EXPECT_FLOAT_EQ(hi, 0.75f);
  // The reverse order: a new depth range must leave the 30 by 40 rectangle alone.
  ASSERT_EQ(qor3DAPI_SetViewportDepth(0.0f, 0.5f), S_OK);
  ASSERT_EQ(qor3DAPI_GetViewport(&x, &y, &w, &h), S_OK);
  EXPECT_EQ(w, 30u);
  EXPECT_EQ(h, 40u);
}

TEST_F(RenderStates, TransformsAndTexturesReadBack) {
  D3DMATRIX m = Identity();
  // Off-diagonal values without a mirrored twin make a transposed matrix differ from the original.
  m._41 = 3.0f;
  m._12 = 0.5f;
  ASSERT_EQ(qor3DAPI_SetTransform(D3DTRANSFORMSTATE_WORLD, &m), S_OK);
  D3DMATRIX back{};
  ASSERT_EQ(qor3DAPI_GetTransform(D3DTRANSFORMSTATE_WORLD, &back), S_OK);
  EXPECT_EQ(std::memcmp(&m, &back, sizeof(m)), 0);

  TextureHandle t = TwoColumns(0xFFFF0000, 0xFF00FF00);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(qor3DAPI_SetTexture(0, t), S_OK);
  TextureHandle got = nullptr;
  ASSERT_EQ(qor3DAPI_GetTexture(0, &got), S_OK);
  EXPECT_EQ(got, t);
  // The device bound one reference and GetTexture handed out another.
  auto* s = (IDirectDrawSurface7*)t;
  // AddRef returns the new count: one from creation, one from the device, one from GetTexture and
  // this one make 4. The first Release below undoes this probe.
  EXPECT_EQ(s->AddRef(), 4u);
  s->Release();
  s->Release();  // the one GetTexture added
  // Unbinding gives up the device's reference before the creator's own is destroyed;
  // DestroyTexture takes the handle's address so it can null it.
  qor3DAPI_SetTexture(0, nullptr);
  EXPECT_EQ(qor3DAPI_DestroyTexture(&t), S_OK);
  EXPECT_EQ(t, nullptr);
}

TEST_F(RenderStates, SphereVisibilityWithAViewRestoresTheView) {
  D3DMATRIX view = Identity();
  // Moves the sphere's centre from z 0.5 to 0.75; with radius 0.1 it spans 0.65 to 0.85, still
  // within the 0 to 1 depth range.
  view._43 = 0.25f;
  qor3DAPI_SetTransform(D3DTRANSFORMSTATE_VIEW, &view);
  D3DVECTOR centre[1] = {{0.0f, 0.0f, 0.5f}};
  float radius[1] = {0.1f};
  // All bits set, so an output left unwritten fails the first check.
  DWORD inside = 0xFFFFFFFF, moved = 0xFFFFFFFF;
  ASSERT_EQ(qor3DAPI_ComputeSphereVisibility(centre, radius, 1, &inside, nullptr), S_OK);
  EXPECT_EQ(inside & D3DSTATUS_CLIPINTERSECTIONALL, 0u);
  // A view that shifts the sphere far to the right puts it wholly outside.
  D3DMATRIX away = Identity();
  // The centre lands at x = 10, far past the right clip plane at x = 1 even allowing for the
  // radius.
  away._41 = 10.0f;
  ASSERT_EQ(qor3DAPI_ComputeSphereVisibility(centre, radius, 1, &moved, &away), S_OK);
  EXPECT_NE(moved & D3DSTATUS_CLIPINTERSECTIONRIGHT, 0u);
  // The view passed to the call is for that computation only; the device must hold the earlier one
  // afterwards, byte for byte.
  D3DMATRIX after{};
  qor3DAPI_GetTransform(D3DTRANSFORMSTATE_VIEW, &after);
  EXPECT_EQ(std::memcmp(&after, &view, sizeof(view)), 0);
}

TEST_F(RenderStates, StateBlocksAndSceneResultsPassThrough) {
  // Until EndStateBlock, setters record into the block instead of changing the device, which is
  // why ZENABLE still reads the baseline 0 afterwards.
  ASSERT_EQ(qor3DAPI_BeginStateBlock(), S_OK);
  qor3DAPI_SetZEnabled(1);
  qor3DAPI_SetCullMode(D3DCULL_CW);
  DWORD block = 0;
  ASSERT_EQ(qor3DAPI_EndStateBlock(&block), S_OK);
  EXPECT_EQ(RS(D3DRENDERSTATE_ZENABLE), 0u);  // recorded, not applied
  ASSERT_EQ(qor3DAPI_ApplyStateBlock(block), S_OK);
  EXPECT_EQ(RS(D3DRENDERSTATE_ZENABLE), 1u);
  EXPECT_EQ(RS(D3DRENDERSTATE_CULLMODE), (DWORD)D3DCULL_CW);
  EXPECT_EQ(qor3DAPI_DeleteStateBlock(block), S_OK);
  EXPECT_TRUE(FAILED(qor3DAPI_ApplyStateBlock(block)));
  EXPECT_TRUE(FAILED(qor3DAPI_EndStateBlock(&block)));  // no block begun
  // Already inside the fixture's scene.
  EXPECT_TRUE(FAILED(qor3DAPI_BeginScene()));
}

// ---- States take effect in what is drawn ---------------------------------

TEST_F(RenderStates, BlendingModesMixColours) {
  // Expected values are RRGGBB over a red base. Alpha 0x80 is 128/255, so ALPHA gives green 0x80
  // and red 255 - 128 = 0x7F, while ALPHAADD keeps red at 0xFF. The tolerance of 3 absorbs
  // rounding.
  struct Case {
    int mode;
    D3DCOLOR over;
    uint32_t expected;
  } cases[] = {
      {QOR3DAPI_BLEND_ADD, 0xFF00FF00, 0xFFFF00},
      {QOR3DAPI_BLEND_OPAQUE, 0xFF00FF00, 0x00FF00},
      {QOR3DAPI_BLEND_ALPHA, 0x8000FF00, 0x7F8000},
      {QOR3DAPI_BLEND_ALPHAADD, 0x8000FF00, 0xFF8000},
  };
  for (const Case& c : cases) {
    // The red base is drawn unblended, so the result of the previous case does not mix in.
    qor3DAPI_SetAlphaBlendEnabled(0);
    FullQuad(0xFFFF0000);
    qor3DAPI_SetAlphaBlendEnabled(1);
    qor3DAPI_SetupBlending((QOR3DAPI_BLENDMODE)c.mode);
    FullQuad(c.over);
    EXPECT_TRUE(PixelNear(32, 32, c.expected, 3)) << "mode " << c.mode;
  }
  // Switched off, the last quad simply covers.
  qor3DAPI_SetAlphaBlendEnabled(0);
  FullQuad(0xFFFF0000);
  // Sets the additive factors while blending is off; if they still applied, blue over red would
  // give magenta.
  qor3DAPI_SetupBlending(QOR3DAPI_BLEND_ADD);
  FullQuad(0xFF0000FF);
  EXPECT_TRUE(PixelNear(32, 32, 0x0000FF));
}

TEST_F(RenderStates, AlphaTestDropsPixelsUntilDisabled) {
  FullQuad(0xFFFF0000);
  // Only alpha above 0x80 passes: 0x40 is dropped and leaves red, 0xC0 is drawn.
  qor3DAPI_SetupAlphaFunc(1, D3DCMP_GREATER, 0x80);
  FullQuad(0x4000FF00);
  EXPECT_TRUE(PixelNear(32, 32, 0xFF0000));
  FullQuad(0xC000FF00);
  EXPECT_TRUE(PixelNear(32, 32, 0x00FF00));
  // Alpha 0x10 would fail both NEVER and the earlier GREATER 0x80, so blue appears only if the
  // test is really off.
  qor3DAPI_SetupAlphaFunc(0, D3DCMP_NEVER, 0);
  FullQuad(0x100000FF);
  EXPECT_TRUE(PixelNear(32, 32, 0x0000FF));
}

TEST_F(RenderStates, DepthTestAndDepthWrite) {
  qor3DAPI_SetZEnabled(1);
  FullQuad(0xFFFF0000, 0.2f);
  // The baseline comparison is LESSEQUAL, and 0.8 is not at or below the stored 0.2.
  FullQuad(0xFF00FF00, 0.8f);
  EXPECT_TRUE(PixelNear(32, 32, 0xFF0000));  // behind: hidden
  qor3DAPI_SetZEnabled(0);
  FullQuad(0xFF00FF00, 0.8f);
  EXPECT_TRUE(PixelNear(32, 32, 0x00FF00));  // no test: drawn

  // Depth must go back to 1.0, or the 0.2 left by the first quad would hide the far quad below.
  g_pD3DDev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
  qor3DAPI_SetZEnabled(1);
  qor3DAPI_SetZWriteEnabled(0);
  FullQuad(0xFFFF0000, 0.2f);
  qor3DAPI_SetZWriteEnabled(1);
  // Passes because the buffer still holds 1.0; a stored 0.2 would have rejected it.
  FullQuad(0xFF0000FF, 0.8f);
  EXPECT_TRUE(PixelNear(32, 32, 0x0000FF));  // the near quad left no depth
}

TEST_F(RenderStates, CullModeDropsClockwiseOrCounterClockwiseFaces) {
  // The quad's triangles run clockwise on screen.
  struct Case {
    DWORD cull;
    bool drawn;
  } cases[] = {{D3DCULL_NONE, true}, {D3DCULL_CCW, true}, {D3DCULL_CW, false}};
  for (const Case& c : cases) {
    // Clears colour only, since the baseline leaves depth testing off. A culled quad then shows as
    // black.
    g_pD3DDev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    qor3DAPI_SetCullMode(c.cull);
    FullQuad(0xFFFFFFFF);
    EXPECT_TRUE(PixelNear(32, 32, c.drawn ? 0xFFFFFF : 0x000000)) << c.cull;
  }
}

TEST_F(RenderStates, LightingWithoutLightsDarkensUntransformedVertices) {
  ClipSpaceQuad(0xFFFFFF00);
  EXPECT_TRUE(PixelNear(32, 32, 0xFFFF00));
  qor3DAPI_SetLightingEnabled(1);
  // With no lights, ambient 0 and a material without emission, every lighting term is zero, so the
  // yellow vertex colour no longer reaches the screen.
  g_pD3DDev->SetRenderState(D3DRENDERSTATE_AMBIENT, 0);
  D3DMATERIAL7 black{};
  g_pD3DDev->SetMaterial(&black);
  ClipSpaceQuad(0xFFFFFF00);
  EXPECT_TRUE(PixelNear(32, 32, 0x000000));
}

TEST_F(RenderStates, ViewportAndWorldTransformPlaceTheQuad) {
  // Clip space now maps to pixels 0 to 32, so (16, 16) is covered and (48, 48) keeps the clear
  // colour.
  ASSERT_EQ(qor3DAPI_SetViewport(0, 0, 32, 32), S_OK);
  ClipSpaceQuad(0xFF00FF00);
  EXPECT_TRUE(PixelNear(16, 16, 0x00FF00));
  EXPECT_TRUE(PixelNear(48, 48, 0x000000));
  ASSERT_EQ(qor3DAPI_SetViewport(0, 0, 64, 64), S_OK);

  // Erases the green quad, which covered (4, 4) and would spoil the check there.
  g_pD3DDev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  D3DMATRIX half = Identity();
  // Halving x and y shrinks the quad to pixels 16 to 48 of the 64 by 64 viewport, so the centre is
  // covered and (4, 4) is not.
  half._11 = half._22 = 0.5f;
  qor3DAPI_SetTransform(D3DTRANSFORMSTATE_WORLD, &half);
  ClipSpaceQuad(0xFF0000FF);
  EXPECT_TRUE(PixelNear(32, 32, 0x0000FF));
  EXPECT_TRUE(PixelNear(4, 4, 0x000000));
}

TEST_F(RenderStates, StageOperationsCombineTextureAndDiffuse) {
  // Both columns are the same grey, so the sampled position does not matter.
  TextureHandle t = TwoColumns(0xFF808080, 0xFF808080);
  ASSERT_NE(t, nullptr);
  qor3DAPI_SetTexture(0, t);
  // With grey texture and red diffuse, MODULATE gives red 0x80 and nothing else, while ADD
  // saturates red at 0xFF and leaves 0x80 in green and blue.
  struct Case {
    DWORD op;
    uint32_t expected;
  } cases[] = {
      {D3DTOP_SELECTARG1, 0x808080},  // texture
      {D3DTOP_SELECTARG2, 0xFF0000},  // diffuse
      {D3DTOP_MODULATE, 0x800000},
      {D3DTOP_ADD, 0xFF8080},
  };
  for (const Case& c : cases) {
    qor3DAPI_SetupShading(0, D3DTA_TEXTURE, D3DTA_DIFFUSE, c.op, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1);
    TexturedQuad(1.0f, 0xFFFF0000);
    EXPECT_TRUE(PixelNear(32, 32, c.expected, 3)) << c.op;
  }
  // Changes the operation alone; the arguments from the last SetupShading call stay, so argument 2
  // is still the diffuse colour.
  qor3DAPI_SetColorOp(0, D3DTOP_SELECTARG2);
  TexturedQuad(1.0f, 0xFF00FF00);
  EXPECT_TRUE(PixelNear(32, 32, 0x00FF00));
  qor3DAPI_SetTexture(0, nullptr);
  qor3DAPI_DestroyTexture(&t);
}

TEST_F(RenderStates, AddressModesAndFiltersChangeSampling) {
  TextureHandle t = TwoColumns(0xFF000000, 0xFFFFFFFF);
  ASSERT_NE(t, nullptr);
  qor3DAPI_SetTexture(0, t);
  qor3DAPI_SetupShading(0, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE,
                        D3DTOP_SELECTARG1);
  // u runs 0..2; at x = 40, u = 1.25: wrapped it is the left (black) texel,
  // clamped the right (white) one.
  qor3DAPI_SetTexAddress(0, D3DTADDRESS_WRAP);
  TexturedQuad(2.0f);
  EXPECT_TRUE(PixelNear(40, 32, 0x000000));
  // Past 1.0, clamping holds u at the right edge, where wrapping would have given 0.25 in the left
  // half.
  qor3DAPI_SetTexAddress(0, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP);
  TexturedQuad(2.0f);
  EXPECT_TRUE(PixelNear(40, 32, 0xFFFFFF));

  // Magnified 32 times: point sampling keeps texels flat, linear blends them.
  qor3DAPI_SetTexAddress(0, D3DTADDRESS_CLAMP);
  qor3DAPI_SetTexFiltering(0, D3DTFN_POINT, D3DTFG_POINT, D3DTFP_NONE);
  // At x = 24 of 64, u is 0.375, inside the left texel, so point sampling gives pure black.
  TexturedQuad(1.0f);
  EXPECT_TRUE(PixelNear(24, 32, 0x000000));
  qor3DAPI_SetTexFiltering(0, D3DTFN_LINEAR, D3DTFG_LINEAR, D3DTFP_NONE);
  TexturedQuad(1.0f);
  // The texel centres lie at u 0.25 and 0.75, so 0.375 is a quarter of the way to white, about
  // 0x40. The wide bounds only require a real mix, and one channel is enough because the result is
  // grey.
  const uint32_t blended = qortest::ReadPixel(24, 32) & 0xFF;
  EXPECT_GT(blended, 0x20u);
  EXPECT_LT(blended, 0xE0u);
  qor3DAPI_SetTexture(0, nullptr);
  qor3DAPI_DestroyTexture(&t);
}

}  // namespace
