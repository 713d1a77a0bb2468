// The device sends GL only the state that changed since the last draw. These
// cases change state between two draws in the ways that tracking could miss
// (a stage set while off, a texture rewritten in place, a texture matrix, a
// state block, a new vertex format) and read the pixels back.
#include <cstring>

#include "platform/device/gl_fixture.h"

using namespace qortest;

namespace {

constexpr uint32_t kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF, kGrey = 0xFF404040;

struct ColorVertex {  // D3DFVF_XYZRHW | D3DFVF_DIFFUSE
  float x, y, z, rhw;
  DWORD color;
};
struct TexVertex {  // D3DFVF_XYZRHW | D3DFVF_TEX1
  float x, y, z, rhw;
  float u, v;
};

}  // namespace

class DeviceTracking : public GLDeviceTest {
 protected:
  // Red on the left half of u, green on the right.
  IDirectDrawSurface7* useRedGreen() { return useTexture(2, 1, {kRed, kGreen}); }

  // Clears, draws a full-screen quad with colour and u = v = 0.75, and returns the centre pixel.
  uint32_t drawTextured(DWORD color = 0xFFFFFFFF) {
    clear(0xFF000000);
    EXPECT_EQ(drawQuad(-0.5f, -0.5f, kSize - 0.5f, kSize - 0.5f, color, 0.5f, 0.75f, 0.75f, 0.75f, 0.75f), D3D_OK);
    return pixel(32, 32) & 0xFFFFFF;
  }
  // The same quad without texture coordinates.
  uint32_t drawColorOnly(DWORD color) {
    ColorVertex q[4] = {{-0.5f, -0.5f, 0.5f, 1, color},
                        {kSize - 0.5f, -0.5f, 0.5f, 1, color},
                        {-0.5f, kSize - 0.5f, 0.5f, 1, color},
                        {kSize - 0.5f, kSize - 0.5f, 0.5f, 1, color}};
    clear(0xFF000000);
    EXPECT_EQ(dev_->DrawPrimitive(D3DPT_TRIANGLESTRIP, D3DFVF_XYZRHW | D3DFVF_DIFFUSE, q, 4, 0), D3D_OK);
    return pixel(32, 32) & 0xFFFFFF;
  }
  // The same quad without colours, u = v = 0.75.
  uint32_t drawTexOnly() {
    TexVertex q[4] = {{-0.5f, -0.5f, 0.5f, 1, 0.75f, 0.75f},
                      {kSize - 0.5f, -0.5f, 0.5f, 1, 0.75f, 0.75f},
                      {-0.5f, kSize - 0.5f, 0.5f, 1, 0.75f, 0.75f},
                      {kSize - 0.5f, kSize - 0.5f, 0.5f, 1, 0.75f, 0.75f}};
    clear(0xFF000000);
    EXPECT_EQ(dev_->DrawPrimitive(D3DPT_TRIANGLESTRIP, D3DFVF_XYZRHW | D3DFVF_TEX1, q, 4, 0), D3D_OK);
    return pixel(32, 32) & 0xFFFFFF;
  }
};

TEST_F(DeviceTracking, StageStateChangedBetweenTwoDrawsChangesThePixels) {
  ASSERT_NE(useRedGreen(), nullptr);
  dev_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  EXPECT_EQ(drawTextured(kBlue), 0x00FF00u);
  dev_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  EXPECT_EQ(drawTextured(kBlue), 0x0000FFu);
  // Address and filter states reach the sampler of a texture already bound.
  dev_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  dev_->SetTextureStageState(0, D3DTSS_ADDRESS, D3DTADDRESS_CLAMP);
  clear(0xFF000000);
  ASSERT_EQ(drawQuad(-0.5f, -0.5f, kSize - 0.5f, kSize - 0.5f, 0xFFFFFFFF, 0.5f, 1.6f, 0.5f, 1.6f, 0.5f), D3D_OK);
  EXPECT_EQ(pixel(32, 32) & 0xFFFFFF, 0x00FF00u) << "clamped past the right edge";
  dev_->SetTextureStageState(0, D3DTSS_ADDRESS, D3DTADDRESS_WRAP);
  clear(0xFF000000);
  ASSERT_EQ(drawQuad(-0.5f, -0.5f, kSize - 0.5f, kSize - 0.5f, 0xFFFFFFFF, 0.5f, 1.25f, 0.5f, 1.25f, 0.5f), D3D_OK);
  EXPECT_EQ(pixel(32, 32) & 0xFFFFFF, 0xFF0000u) << "wrapped to the left half";
}

TEST_F(DeviceTracking, StagesAfterADisabledStageComeBackWhenItIsEnabled) {
  // Stage 1 is set up once and never touched again; only stage 0 changes.
  ASSERT_NE(useRedGreen(), nullptr);
  dev_->SetRenderState(D3DRENDERSTATE_TEXTUREFACTOR, 0xFF0000FF);
  dev_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev_->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD);
  dev_->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_CURRENT);
  dev_->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_TFACTOR);
  EXPECT_EQ(drawTextured(kGrey), 0x00FFFFu);  // green + blue
  // Stage 0 off ends the chain there: the diffuse colour comes through alone.
  dev_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_DISABLE);
  EXPECT_EQ(drawTextured(kGrey), 0x404040u);
  dev_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  EXPECT_EQ(drawTextured(kGrey), 0x00FFFFu);
  // The texture factor is read by every stage: a new one reaches stage 1.
  dev_->SetRenderState(D3DRENDERSTATE_TEXTUREFACTOR, 0xFFFF0000);
  EXPECT_EQ(drawTextured(kGrey), 0xFFFF00u);
}

TEST_F(DeviceTracking, TextureRewrittenInPlaceIsUploadedBeforeTheNextDraw) {
  IDirectDrawSurface7* t = useRedGreen();
  ASSERT_NE(t, nullptr);
  dev_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  EXPECT_EQ(drawTextured(), 0x00FF00u);
  DDSURFACEDESC2 d{};
  d.dwSize = sizeof(d);
  ASSERT_EQ(t->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
  const uint32_t texels[2] = {kRed, kBlue};
  std::memcpy(d.lpSurface, texels, sizeof(texels));
  ASSERT_EQ(t->Unlock(nullptr), DD_OK);
  EXPECT_EQ(drawTextured(), 0x0000FFu);
}

TEST_F(DeviceTracking, ANewTextureInTheStageOfAReleasedOneIsTheOneSampled) {
  // The released texture's memory is often where the next one is made, and
  // the new one may already be bound with the same sampler state on another
  // unit: the stage must not take it for the texture its unit held.
  dev_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev_->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 0);
  const uint32_t right[4] = {kGreen, kBlue, kRed, kGreen};
  IDirectDrawSurface7* held = makeTexture(2, 1, {kGrey, kRed});
  ASSERT_NE(held, nullptr);
  dev_->SetTexture(0, held);
  EXPECT_EQ(drawTextured(), 0xFF0000u);
  for (int i = 0; i < 4; ++i) {
    // Released without a draw in between; the next one is drawn on stage 1 first.
    dev_->SetTexture(0, nullptr);
    held->Release();
    held = makeTexture(2, 1, {kGrey, right[i]});
    ASSERT_NE(held, nullptr);
    dev_->SetTexture(1, held);
    dev_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);  // the diffuse colour
    dev_->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    EXPECT_EQ(drawTextured(), right[i] & 0xFFFFFF) << "stage 1, " << i;
    dev_->SetTexture(1, nullptr);
    dev_->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    dev_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev_->SetTexture(0, held);
    EXPECT_EQ(drawTextured(), right[i] & 0xFFFFFF) << "stage 0, " << i;
  }
  dev_->SetTexture(0, nullptr);
  held->Release();
}

TEST_F(DeviceTracking, TextureMatrixChangedBetweenTwoDrawsMovesTheCoordinates) {
  ASSERT_NE(useRedGreen(), nullptr);
  dev_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev_->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
  struct V {
    float x, y, z;
    float u, v;
  } q[4] = {{-1, 1, 0.5f, 0.25f, 0}, {1, 1, 0.5f, 0.25f, 0}, {-1, -1, 0.5f, 0.25f, 1}, {1, -1, 0.5f, 0.25f, 1}};
  const DWORD fvf = D3DFVF_XYZ | D3DFVF_TEX1;
  D3DXMATRIX m;
  D3DXMatrixIdentity(&m);
  for (float shift : {0.0f, 0.5f, 0.0f}) {
    m._31 = shift;
    dev_->SetTransform(D3DTRANSFORMSTATE_TEXTURE0, &m);
    clear(0xFF000000);
    ASSERT_EQ(dev_->DrawPrimitive(D3DPT_TRIANGLESTRIP, fvf, q, 4, 0), D3D_OK);
    EXPECT_EQ(pixel(32, 32) & 0xFFFFFF, shift == 0.0f ? 0xFF0000u : 0x00FF00u) << "u shift " << shift;
  }
}

TEST_F(DeviceTracking, StatesRestoredByAStateBlockTakeEffect) {
  IDirectDrawSurface7* redGreen = useRedGreen();
  ASSERT_NE(redGreen, nullptr);
  IDirectDrawSurface7* blue = makeTexture(1, 1, {kBlue});
  ASSERT_NE(blue, nullptr);
  owned_.push_back(blue);
  dev_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  // Captured: the red-green texture, stage 0 selecting it, blending off.
  DWORD block = 0;
  ASSERT_EQ(dev_->CreateStateBlock(D3DSBT_ALL, &block), D3D_OK);
  EXPECT_EQ(drawTextured(), 0x00FF00u);
  // Everything the block holds is changed and drawn with once.
  dev_->SetTexture(0, blue);
  dev_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  dev_->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  dev_->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, TRUE);
  dev_->SetRenderState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_ZERO);
  dev_->SetRenderState(D3DRENDERSTATE_DESTBLEND, D3DBLEND_ZERO);
  EXPECT_EQ(drawTextured(kGrey), 0x000000u);
  ASSERT_EQ(dev_->ApplyStateBlock(block), D3D_OK);
  EXPECT_EQ(drawTextured(kGrey), 0x00FF00u);
  // A recorded block that changes only a stage state, applied between draws.
  ASSERT_EQ(dev_->BeginStateBlock(), D3D_OK);
  dev_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  DWORD recorded = 0;
  ASSERT_EQ(dev_->EndStateBlock(&recorded), D3D_OK);
  EXPECT_EQ(drawTextured(kBlue), 0x00FF00u) << "recording changes nothing";
  ASSERT_EQ(dev_->ApplyStateBlock(recorded), D3D_OK);
  EXPECT_EQ(drawTextured(kBlue), 0x0000FFu);
  dev_->DeleteStateBlock(recorded);
  dev_->DeleteStateBlock(block);
}

TEST_F(DeviceTracking, VertexFormatChangesKeepCoordinatesAndColoursRight) {
  ASSERT_NE(useRedGreen(), nullptr);
  dev_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  dev_->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  EXPECT_EQ(drawTextured(0xFFFFFFFF), 0x00FF00u) << "u = 0.75 from the vertices";
  // No coordinates in the vertices: the texture is read at (0, 0).
  EXPECT_EQ(drawColorOnly(0xFFFFFFFF), 0xFF0000u);
  EXPECT_EQ(drawTextured(0xFFFFFFFF), 0x00FF00u) << "coordinates from the vertices again";
  // No colours in the vertices: the diffuse colour is white, not the last
  // colour read from an array.
  EXPECT_EQ(drawTextured(0xFF0000FF), 0x000000u);
  EXPECT_EQ(drawTexOnly(), 0x00FF00u);
}
