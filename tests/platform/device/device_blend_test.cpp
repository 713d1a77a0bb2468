// Blending by source alpha and the specular sum are left off when the vertex
// colours and the textures make them no-ops. These cases draw a quad from a
// vertex buffer and from client memory over a red target and read the pixel
// back: wherever an
// alpha below 1 (a vertex, a texel, a transparent DXT1 texel, the texture
// factor) or a specular colour reaches the pixel, it must show, also after
// the buffer or the texture was rewritten.
#include <cstring>
#include <vector>

#include "platform/device/gl_fixture.h"
#include "support/case_name.h"

using namespace qortest;

namespace {

struct BufferVertex {  // D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1
  float x, y, z, rhw;
  DWORD diffuse, specular;
  float u, v;
};
constexpr DWORD kBufferFVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1;
constexpr uint32_t kBackground = 0xFFFF0000;

struct BlendCase {
  const char* what;
  DWORD diffuse;       // every vertex
  DWORD specular;      // every vertex
  uint32_t texel;      // the A8R8G8B8 texture's one texel; 0: a DXT1 texture (below)
  bool dxt1Clear;      // the DXT1 block's texels are transparent (else opaque green)
  DWORD factorAlpha;   // stage 1 multiplies alpha by the texture factor's alpha
  uint32_t expected;   // the pixel (RGB) over the red target
};

// Green at alpha 128 over red: red and green both about half.
constexpr uint32_t kHalf = 0x7F8000;

const BlendCase kCases[] = {
    {"opaque vertices and texture draw the source", 0xFFFFFFFF, 0xFF000000, 0xFF00FF00, false, 0xFF, 0x00FF00},
    {"a vertex alpha of 128 blends", 0x80FFFFFF, 0xFF000000, 0xFF00FF00, false, 0xFF, kHalf},
    {"a texel alpha of 128 blends", 0xFFFFFFFF, 0xFF000000, 0x8000FF00, false, 0xFF, kHalf},
    {"a transparent DXT1 texel shows the target", 0xFFFFFFFF, 0xFF000000, 0, true, 0xFF, 0xFF0000},
    {"an opaque DXT1 texture draws the source", 0xFFFFFFFF, 0xFF000000, 0, false, 0xFF, 0x00FF00},
    {"a vertex alpha of 128 over an opaque DXT1 texture blends", 0x80FFFFFF, 0xFF000000, 0, false, 0xFF, kHalf},
    {"the texture factor's alpha blends", 0xFFFFFFFF, 0xFF000000, 0xFF00FF00, false, 0x80, kHalf},
    {"a specular colour is added", 0xFFFFFFFF, 0xFF0000FF, 0xFF00FF00, false, 0xFF, 0x00FFFF},
};

class DeviceBlend : public GLDeviceTest, public ::testing::WithParamInterface<BlendCase> {
 protected:
  void SetUp() override {
    GLDeviceTest::SetUp();
    if (HasFatalFailure()) return;
    d3d_ = ctx_->GetD3D();
    ASSERT_NE(d3d_, nullptr);
    D3DVERTEXBUFFERDESC desc{sizeof(desc), 0, kBufferFVF, 4};
    ASSERT_EQ(d3d_->CreateVertexBuffer(&desc, &vb_, 0), D3D_OK);
    dev_->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, TRUE);
    dev_->SetRenderState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_SRCALPHA);
    dev_->SetRenderState(D3DRENDERSTATE_DESTBLEND, D3DBLEND_INVSRCALPHA);
    dev_->SetRenderState(D3DRENDERSTATE_SPECULARENABLE, TRUE);
    dev_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    dev_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    dev_->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    dev_->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    dev_->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    dev_->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  }
  void TearDown() override {
    if (vb_) vb_->Release();
    if (d3d_) d3d_->Release();  // GetD3D added a reference
    GLDeviceTest::TearDown();
  }
  void fill(DWORD diffuse, DWORD specular) {
    BufferVertex* v = nullptr;
    ASSERT_EQ(vb_->Lock(DDLOCK_WAIT, reinterpret_cast<void**>(&v), nullptr), D3D_OK);
    const float e = kSize - 0.5f;
    const BufferVertex q[4] = {{-0.5f, -0.5f, 0.5f, 1, diffuse, specular, 0.5f, 0.5f},
                               {e, -0.5f, 0.5f, 1, diffuse, specular, 0.5f, 0.5f},
                               {-0.5f, e, 0.5f, 1, diffuse, specular, 0.5f, 0.5f},
                               {e, e, 0.5f, 1, diffuse, specular, 0.5f, 0.5f}};
    std::memcpy(v, q, sizeof(q));
    std::memcpy(quad_, q, sizeof(q));
    ASSERT_EQ(vb_->Unlock(), D3D_OK);
  }
  // A 4 x 4 DXT1 texture of one block: opaque green, or (three-colour mode)
  // every texel transparent black.
  IDirectDrawSurface7* dxt1(bool clear) {
    DWORD flags = D3DX_TEXTURE_NOMIPMAP, w = 4, h = 4;
    D3DX_SURFACEFORMAT format = D3DX_SF_DXT1;
    IDirectDrawSurface7* t = nullptr;
    EXPECT_EQ(D3DXCreateTexture(dev_, &flags, &w, &h, &format, nullptr, &t, nullptr), S_OK);
    if (!t) return nullptr;
    writeBlock(t, clear);
    return t;
  }
  void writeBlock(IDirectDrawSurface7* t, bool clear) {
    DDSURFACEDESC2 d{};
    d.dwSize = sizeof(d);
    ASSERT_EQ(t->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
    // Colours 0 (black) and 0x07E0 (green): 0 <= 0x07E0 selects the mode with
    // a transparent index 3; index 1 is the green.
    const uint8_t block[8] = {0x00, 0x00, 0xE0, 0x07, 0, 0, 0, 0};
    std::memcpy(d.lpSurface, block, 8);
    std::memset(static_cast<uint8_t*>(d.lpSurface) + 4, clear ? 0xFF : 0x55, 4);
    ASSERT_EQ(t->Unlock(nullptr), DD_OK);
  }
  // The quad last filled, from the vertex buffer or from client memory.
  uint32_t draw(bool fromClientMemory = false) {
    clear(kBackground);
    if (fromClientMemory)
      EXPECT_EQ(dev_->DrawPrimitive(D3DPT_TRIANGLESTRIP, kBufferFVF, quad_, 4, 0), D3D_OK);
    else
      EXPECT_EQ(dev_->DrawPrimitiveVB(D3DPT_TRIANGLESTRIP, vb_, 0, 4, 0), D3D_OK);
    return pixel(32, 32) & 0xFFFFFF;
  }
  static void expectNear(uint32_t got, uint32_t want) {
    for (int shift : {0, 8, 16}) {
      const int a = int((got >> shift) & 255), b = int((want >> shift) & 255);
      EXPECT_NEAR(a, b, 2) << std::hex << "pixel " << got << ", expected " << want;
    }
  }

  IDirect3D7* d3d_ = nullptr;
  IDirect3DVertexBuffer7* vb_ = nullptr;
  BufferVertex quad_[4] = {};
};

TEST_P(DeviceBlend, TheSourceAlphaAndSpecularReachThePixel) {
  const BlendCase& c = GetParam();
  IDirectDrawSurface7* t = c.texel ? makeTexture(1, 1, {c.texel}) : dxt1(c.dxt1Clear);
  ASSERT_NE(t, nullptr);
  owned_.push_back(t);
  dev_->SetTexture(0, t);
  if (c.factorAlpha != 0xFF) {
    dev_->SetRenderState(D3DRENDERSTATE_TEXTUREFACTOR, (c.factorAlpha << 24) | 0xFFFFFF);
    dev_->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev_->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_CURRENT);
    dev_->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    dev_->SetTextureStageState(1, D3DTSS_ALPHAARG1, D3DTA_CURRENT);
    dev_->SetTextureStageState(1, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
  }
  fill(c.diffuse, c.specular);
  for (bool fromClientMemory : {false, true}) {
    SCOPED_TRACE(fromClientMemory ? "from client memory" : "from a vertex buffer");
    expectNear(draw(fromClientMemory), c.expected);
  }
}
INSTANTIATE_TEST_SUITE_P(Cases, DeviceBlend, ::testing::ValuesIn(kCases), NameFromWhat());

// The device looks at a buffer's colours and a texture's texels again after
// they were rewritten: opaque first, then with alpha, then opaque again.
TEST_F(DeviceBlend, RewrittenBuffersAndTexturesAreLookedAtAgain) {
  IDirectDrawSurface7* t = dxt1(false);
  ASSERT_NE(t, nullptr);
  owned_.push_back(t);
  dev_->SetTexture(0, t);
  fill(0xFFFFFFFF, 0xFF000000);
  expectNear(draw(), 0x00FF00);
  fill(0x80FFFFFF, 0xFF000000);
  expectNear(draw(), kHalf);
  fill(0xFFFFFFFF, 0xFF0000FF);
  expectNear(draw(), 0x00FFFF);
  fill(0xFFFFFFFF, 0xFF000000);
  expectNear(draw(), 0x00FF00);
  writeBlock(t, true);
  expectNear(draw(), 0xFF0000);
  writeBlock(t, false);
  expectNear(draw(), 0x00FF00);
}

}  // namespace
