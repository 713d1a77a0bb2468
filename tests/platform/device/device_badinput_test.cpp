// Refused calls: bad indices, null pointers, bad vertex formats, double locks,
// nested scenes, huge sizes, bad handles. Each fails cleanly and changes nothing.
#include <cstring>
#include <vector>

#include "platform/device/gl_fixture.h"

using namespace qortest;

namespace {
// Drives a device made without a window through calls that must be refused, and compares each
// result with the exact error code expected. Most tests mix in a valid neighbour of the bad call,
// so a refusal can be tied to the one value that differs. Where draws are involved, the device's
// own draw counter is read at the end to show that refused calls were not counted. The last test
// leaves this fixture: it builds a real GL context on a hidden window, destroys the window first,
// and then keeps using and releasing the objects.
struct V {
  float x, y, z;
};

// Holds one reference to each of the three objects that qorDevice_CreateNull hands out, and gives
// them back in TearDown with the device first. No window or GL context is needed, so these tests
// exercise parameter checks rather than pixels.
class DeviceBadInput : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(qorDevice_CreateNull(&dd_, &d3d_, &dev_), D3D_OK);
    ASSERT_TRUE(dd_ && d3d_ && dev_);
  }
  void TearDown() override {
    dev_->Release();
    d3d_->Release();
    dd_->Release();
  }
  // Reads the current scene's draw count. BeginScene resets that counter, so a test that relies on
  // this total must not begin a scene between its draws and the check; the tests calling it here
  // begin none.
  DWORD draws() {
    QorDeviceCounters c{};
    qorDevice_GetCounters(dev_, &c, nullptr);
    return c.drawCalls;
  }
  IDirectDraw7* dd_ = nullptr;
  IDirect3D7* d3d_ = nullptr;
  IDirect3DDevice7* dev_ = nullptr;
};

TEST_F(DeviceBadInput, IndexPastTheVertexCountIsRefused) {
  V v[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  // With three vertices the valid indices are 0 to 2, so 3 is the first bad one. The other two are
  // valid, which leaves the last index as the reason for the refusal.
  WORD bad[3] = {0, 1, 3};
  EXPECT_EQ(dev_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, D3DFVF_XYZ, v, 3, bad, 3, 0), DDERR_INVALIDPARAMS);
  D3DVERTEXBUFFERDESC desc{sizeof(desc), 0, D3DFVF_XYZ, 8};
  IDirect3DVertexBuffer7* vb = nullptr;
  ASSERT_EQ(d3d_->CreateVertexBuffer(&desc, &vb, 0), D3D_OK);
  // Indices count from the start vertex: 5 vertices from 3 allow indices 0..4.
  WORD ok[3] = {0, 2, 4}, past[3] = {0, 2, 5};
  // Start 3 plus 5 vertices ends exactly at the buffer's 8, and index 4 reaches vertex 7, its
  // last. This is the largest range that fits, and the one draw of this test that the final count
  // expects.
  EXPECT_EQ(dev_->DrawIndexedPrimitiveVB(D3DPT_TRIANGLELIST, vb, 3, 5, ok, 3, 0), D3D_OK);
  EXPECT_EQ(dev_->DrawIndexedPrimitiveVB(D3DPT_TRIANGLELIST, vb, 3, 5, past, 3, 0), DDERR_INVALIDPARAMS);
  // A range past the buffer's end.
  EXPECT_EQ(dev_->DrawPrimitiveVB(D3DPT_TRIANGLELIST, vb, 6, 3, 0), DDERR_INVALIDPARAMS);
  // The indices still obey the 0..4 rule for five vertices, but start 4 plus 5 is 9, one more than
  // the buffer holds. The range must be checked apart from the indices.
  EXPECT_EQ(dev_->DrawIndexedPrimitiveVB(D3DPT_TRIANGLELIST, vb, 4, 5, ok, 3, 0), DDERR_INVALIDPARAMS);
  EXPECT_EQ(draws(), 1u);
  vb->Release();
}

// Every index is checked, wherever it stands in a long list.
TEST_F(DeviceBadInput, AnIndexPastTheVertexCountIsFoundAnywhereInALongList) {
  V v[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  // Index 2 is the highest valid one for three vertices, and 45 indices make 15 whole triangles,
  // so the list is accepted until one entry is changed.
  std::vector<WORD> indices(45, 2);
  EXPECT_EQ(dev_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, D3DFVF_XYZ, v, 3, indices.data(), 45, 0), D3D_OK);
  // The first and last places plus both sides of 16, 32 and 40. A check that reads indices in
  // blocks and finishes with a shorter remainder would be exercised in its blocks, at their seams
  // and in the tail.
  for (size_t at : {0u, 7u, 15u, 16u, 31u, 32u, 39u, 40u, 44u}) {
    // 3 is just past the end; the others surround the 16-bit sign bit. Compared as signed values,
    // 0x8000 would be -32768 and 0xFFFF would be -1, both below 3, and would slip through.
    for (WORD bad : {WORD(3), WORD(0x7FFF), WORD(0x8000), WORD(0xFFFF)}) {
      indices[at] = bad;
      EXPECT_EQ(dev_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, D3DFVF_XYZ, v, 3, indices.data(), 45, 0),
                DDERR_INVALIDPARAMS)
          << "index " << bad << " at " << at;
    }
    // Puts the valid index back, so that each refused list holds exactly one bad entry.
    indices[at] = 2;
  }
  EXPECT_EQ(draws(), 1u);
}

// A vertex buffer made outside the device layer.
class ForeignVertexBuffer final : public IDirect3DVertexBuffer7 {
 public:
  HRESULT QueryInterface(REFIID, void** object) override { return *object = nullptr, E_NOINTERFACE; }
  // The object lives on the test's stack, so reference counting must not try to delete it; both
  // counting methods return a constant.
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT Lock(DWORD, void**, DWORD*) override { return E_FAIL; }
  HRESULT Unlock() override { return E_FAIL; }
  // Describes a valid buffer of three XYZ vertices, enough for the draws in the test below.
  // Nothing in the description gives cause for refusal, so the device has to recognise that the
  // object is not one of its own.
  HRESULT GetVertexBufferDesc(D3DVERTEXBUFFERDESC* desc) override {
    *desc = {sizeof(*desc), 0, D3DFVF_XYZ, 3};
    return D3D_OK;
  }
  HRESULT Optimize(IDirect3DDevice7*, DWORD) override { return E_FAIL; }
  HRESULT ProcessVertices(DWORD, DWORD, DWORD, IDirect3DVertexBuffer7*, DWORD, IDirect3DDevice7*, DWORD) override {
    return E_FAIL;
  }
};

TEST_F(DeviceBadInput, VertexBuffersFromElsewhereAreRefused) {
  ForeignVertexBuffer foreign;
  WORD idx[3] = {0, 1, 2};
  EXPECT_EQ(dev_->DrawPrimitiveVB(D3DPT_TRIANGLELIST, &foreign, 0, 3, 0), DDERR_INVALIDPARAMS);
  EXPECT_EQ(dev_->DrawIndexedPrimitiveVB(D3DPT_TRIANGLELIST, &foreign, 0, 3, idx, 3, 0), DDERR_INVALIDPARAMS);
  EXPECT_EQ(draws(), 0u);
}

TEST_F(DeviceBadInput, NullPointersAreRefused) {
  V v[3] = {};
  WORD idx[3] = {0, 1, 2};
  EXPECT_EQ(dev_->DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_XYZ, nullptr, 3, 0), DDERR_INVALIDPARAMS);
  EXPECT_EQ(dev_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, D3DFVF_XYZ, v, 3, nullptr, 3, 0), DDERR_INVALIDPARAMS);
  EXPECT_EQ(dev_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, D3DFVF_XYZ, nullptr, 3, idx, 3, 0), DDERR_INVALIDPARAMS);
  EXPECT_EQ(dev_->DrawPrimitiveVB(D3DPT_TRIANGLELIST, nullptr, 0, 3, 0), DDERR_INVALIDPARAMS);
  EXPECT_EQ(dev_->SetTransform(D3DTRANSFORMSTATE_WORLD, nullptr), DDERR_INVALIDPARAMS);
  EXPECT_EQ(dev_->GetTransform(D3DTRANSFORMSTATE_WORLD, nullptr), DDERR_INVALIDPARAMS);
  EXPECT_EQ(dev_->GetRenderState(D3DRENDERSTATE_ZENABLE, nullptr), DDERR_INVALIDPARAMS);
  EXPECT_EQ(dev_->GetTextureStageState(0, D3DTSS_COLOROP, nullptr), DDERR_INVALIDPARAMS);
  EXPECT_EQ(dev_->SetViewport(nullptr), DDERR_INVALIDPARAMS);
  EXPECT_EQ(dev_->SetMaterial(nullptr), DDERR_INVALIDPARAMS);
  EXPECT_EQ(dev_->SetLight(0, nullptr), DDERR_INVALIDPARAMS);
  EXPECT_EQ(dev_->GetTexture(0, nullptr), DDERR_INVALIDPARAMS);
  // No recording is open and the pointer is null as well; the expected code shows that the missing
  // bracket takes precedence.
  EXPECT_EQ(dev_->EndStateBlock(nullptr), D3DERR_NOTINBEGINSTATEBLOCK);
  // A null rectangle list is wrong here because the count is 2. With a count of 0 the same null
  // means the whole viewport.
  EXPECT_EQ(dev_->Clear(2, nullptr, D3DCLEAR_TARGET, 0, 1, 0), DDERR_INVALIDPARAMS);
  float r = 1;
  DWORD out;
  EXPECT_EQ(dev_->ComputeSphereVisibility(nullptr, &r, 1, 0, &out), DDERR_INVALIDPARAMS);
  EXPECT_EQ(dd_->CreateSurface(nullptr, nullptr, nullptr), DDERR_INVALIDPARAMS);
  EXPECT_EQ(d3d_->CreateVertexBuffer(nullptr, nullptr, 0), DDERR_INVALIDPARAMS);
  DWORD w = 8, h = 8, flags = 0;
  D3DX_SURFACEFORMAT f = D3DX_SF_A8R8G8B8;
  IDirectDrawSurface7* tex = nullptr;
  ASSERT_EQ(D3DXCreateTexture(dev_, &flags, &w, &h, &f, nullptr, &tex, nullptr), S_OK);
  EXPECT_EQ(tex->Lock(nullptr, nullptr, 0, nullptr), DDERR_INVALIDPARAMS);
  EXPECT_EQ(tex->GetSurfaceDesc(nullptr), DDERR_INVALIDPARAMS);
  EXPECT_EQ(tex->GetAttachedSurface(nullptr, nullptr), DDERR_INVALIDPARAMS);
  EXPECT_EQ(tex->BltFast(0, 0, nullptr, nullptr, 0), DDERR_INVALIDPARAMS);
  EXPECT_EQ(D3DXLoadTextureFromMemory(dev_, tex, 0, nullptr, nullptr, D3DX_SF_A8R8G8B8, 0, nullptr, D3DX_FT_POINT),
            D3DXERR_NULLPOINTER);
  EXPECT_EQ(D3DXLoadTextureFromSurface(dev_, tex, 0, nullptr, nullptr, nullptr, D3DX_FT_POINT), D3DXERR_NULLPOINTER);
  EXPECT_EQ(D3DXCreateTexture(dev_, &flags, &w, &h, &f, nullptr, nullptr, nullptr), D3DXERR_NULLPOINTER);
  tex->Release();
  // tex still holds the address of the texture released just above. The check that follows
  // therefore shows that a failed create overwrites the output pointer with null.
  EXPECT_EQ(D3DXCreateTexture(nullptr, &flags, &w, &h, &f, nullptr, &tex, nullptr), D3DXERR_INVALIDPARAMETER);
  EXPECT_EQ(tex, nullptr);
  // Both the window and the output pointer are null, and the output pointer decides the code. The
  // next call supplies the output, which leaves the null window as the reason.
  EXPECT_EQ(D3DXCreateContext(D3DX_DEFAULT, 0, nullptr, 64, 64, nullptr), D3DXERR_NULLPOINTER);
  ID3DXContext* ctx = nullptr;
  EXPECT_EQ(D3DXCreateContext(D3DX_DEFAULT, 0, nullptr, 64, 64, &ctx), D3DXERR_INVALIDPARAMETER);
  EXPECT_EQ(ctx, nullptr);
  EXPECT_EQ(D3DXGetErrorString(E_FAIL, 0, nullptr), D3DXERR_NULLPOINTER);
  EXPECT_EQ(draws(), 0u);
}

TEST_F(DeviceBadInput, BadVertexFormatsAreRefused) {
  V v[3] = {};
  // Each entry breaks one rule of the format word. The texture count sits in bits 8 to 11, so
  // 0x900 asks for nine sets where eight is the limit.
  const DWORD formats[] = {
      D3DFVF_DIFFUSE,                    // no position
      0,                                 // nothing at all
      D3DFVF_XYZRHW | D3DFVF_NORMAL,     // a normal on pre-transformed vertices
      D3DFVF_XYZ | 0x900,                // nine texture sets
      D3DFVF_XYZ | D3DFVF_RESERVED0,     // reserved bit
  };
  for (DWORD fvf : formats) {
    EXPECT_EQ(dev_->DrawPrimitive(D3DPT_TRIANGLELIST, fvf, v, 3, 0), D3DERR_INVALIDVERTEXFORMAT) << fvf;
    D3DVERTEXBUFFERDESC desc{sizeof(desc), 0, fvf, 3};
    // Starts from a non-null dummy value, never dereferenced, so the null expected afterwards can
    // only have been written by the failing call.
    IDirect3DVertexBuffer7* vb = reinterpret_cast<IDirect3DVertexBuffer7*>(1);
    EXPECT_EQ(d3d_->CreateVertexBuffer(&desc, &vb, 0), D3DERR_INVALIDVERTEXFORMAT) << fvf;
    EXPECT_EQ(vb, nullptr);
    EXPECT_EQ(qorDevice_FVFVertexSize(fvf), 0u);
  }
  // The valid primitive types run from 1 (point list) to 6 (triangle fan); 0 and 7 are the values
  // on either side.
  EXPECT_EQ(dev_->DrawPrimitive(D3DPRIMITIVETYPE(0), D3DFVF_XYZ, v, 3, 0), D3DERR_INVALIDPRIMITIVETYPE);
  EXPECT_EQ(dev_->DrawPrimitive(D3DPRIMITIVETYPE(7), D3DFVF_XYZ, v, 3, 0), D3DERR_INVALIDPRIMITIVETYPE);
  // The sizes of the formats the engine uses.
  EXPECT_EQ(qorDevice_FVFVertexSize(0x112), 32u);
  // Sizes add up from the parts: here position 12, diffuse 4 and one pair of texture coordinates 8
  // give 24. The pre-transformed format on the next line has a fourth position float, hence 28.
  EXPECT_EQ(qorDevice_FVFVertexSize(0x142), 24u);
  EXPECT_EQ(qorDevice_FVFVertexSize(0x144), 28u);
  EXPECT_EQ(qorDevice_FVFVertexSize(0x1C4), 32u);
  // Position 12, the reserved dword 4, diffuse 4, specular 4 and one coordinate pair 8 make 32.
  // This reserved bit takes up space, unlike the one refused above.
  EXPECT_EQ(qorDevice_FVFVertexSize(0x1E2), 32u);
  EXPECT_EQ(qorDevice_FVFVertexSize(0x2C2), 36u);
  // Two blend weights add 8 bytes to the 12 of the position, and the size flag widens set 0 from
  // two floats to three, 12 bytes: 32 in all.
  EXPECT_EQ(qorDevice_FVFVertexSize(D3DFVF_XYZB2 | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE3(0)), 32u);
  EXPECT_EQ(draws(), 0u);
}

TEST_F(DeviceBadInput, LockingTwiceFails) {
  DWORD w = 8, h = 8, flags = 0;
  D3DX_SURFACEFORMAT f = D3DX_SF_R5G6B5;
  IDirectDrawSurface7* tex = nullptr;
  ASSERT_EQ(D3DXCreateTexture(dev_, &flags, &w, &h, &f, nullptr, &tex, nullptr), S_OK);
  DDSURFACEDESC2 d1, d2;
  ASSERT_EQ(tex->Lock(nullptr, &d1, DDLOCK_WAIT, nullptr), DD_OK);
  EXPECT_EQ(tex->Lock(nullptr, &d2, DDLOCK_WAIT, nullptr), DDERR_SURFACEBUSY);
  // Loading into a locked level is refused too.
  std::vector<uint16_t> px(64);
  EXPECT_EQ(D3DXLoadTextureFromMemory(dev_, tex, 0, px.data(), nullptr, D3DX_SF_R5G6B5, 16, nullptr, D3DX_FT_POINT),
            DDERR_SURFACEBUSY);
  EXPECT_EQ(tex->Unlock(nullptr), DD_OK);
  // One unlock was enough, so the refused second lock and the refused load did not add a lock of
  // their own.
  EXPECT_EQ(tex->Unlock(nullptr), DDERR_NOTLOCKED);
  // A rectangle outside the surface.
  RECT out{4, 4, 9, 9};
  EXPECT_EQ(tex->Lock(&out, &d1, 0, nullptr), DDERR_INVALIDRECT);
  tex->Release();

  D3DVERTEXBUFFERDESC desc{sizeof(desc), D3DVBCAPS_WRITEONLY, D3DFVF_XYZ, 4};
  IDirect3DVertexBuffer7* vb = nullptr;
  ASSERT_EQ(d3d_->CreateVertexBuffer(&desc, &vb, 0), D3D_OK);
  void* p = nullptr;
  ASSERT_EQ(vb->Lock(DDLOCK_WRITEONLY, &p, nullptr), D3D_OK);
  void* q = nullptr;
  EXPECT_EQ(vb->Lock(DDLOCK_WRITEONLY, &q, nullptr), D3DERR_VERTEXBUFFERLOCKED);
  EXPECT_EQ(q, nullptr);
  // Drawing from a locked buffer is refused.
  EXPECT_EQ(dev_->DrawPrimitiveVB(D3DPT_POINTLIST, vb, 0, 4, 0), D3DERR_VERTEXBUFFERLOCKED);
  EXPECT_EQ(vb->Unlock(), D3D_OK);
  EXPECT_EQ(vb->Unlock(), D3DERR_VERTEXBUFFERUNLOCKFAILED);
  // Reading a write-only buffer is refused; an optimised buffer cannot be locked.
  EXPECT_EQ(vb->Lock(DDLOCK_READONLY, &q, nullptr), DDERR_INVALIDPARAMS);
  // Optimising needs the buffer unlocked, which the pair above ensured, and it is one-way: from
  // here on the lock is refused while the draw still succeeds.
  EXPECT_EQ(vb->Optimize(dev_, 0), D3D_OK);
  EXPECT_EQ(vb->Lock(DDLOCK_WRITEONLY, &q, nullptr), D3DERR_VERTEXBUFFEROPTIMIZED);
  EXPECT_EQ(dev_->DrawPrimitiveVB(D3DPT_POINTLIST, vb, 0, 4, 0), D3D_OK);
  vb->Release();
}

TEST_F(DeviceBadInput, SceneAndStateBlockBracketsAreChecked) {
  ASSERT_EQ(dev_->BeginScene(), D3D_OK);
  EXPECT_EQ(dev_->BeginScene(), D3DERR_SCENE_IN_SCENE);
  ASSERT_EQ(dev_->EndScene(), D3D_OK);
  EXPECT_EQ(dev_->EndScene(), D3DERR_SCENE_NOT_IN_SCENE);
  ASSERT_EQ(dev_->BeginStateBlock(), D3D_OK);
  EXPECT_EQ(dev_->BeginStateBlock(), D3DERR_INBEGINSTATEBLOCK);
  V v[3] = {};
  // The vertices and format are valid; the open recording alone makes the draw fail.
  EXPECT_EQ(dev_->DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_XYZ, v, 3, 0), D3DERR_INBEGINSTATEBLOCK);
  DWORD h = 0;
  ASSERT_EQ(dev_->EndStateBlock(&h), D3D_OK);
  EXPECT_EQ(dev_->ApplyStateBlock(h + 100), D3DERR_INVALIDSTATEBLOCK);
  EXPECT_EQ(dev_->CaptureStateBlock(0), D3DERR_INVALIDSTATEBLOCK);
  EXPECT_EQ(dev_->DeleteStateBlock(h + 100), D3DERR_INVALIDSTATEBLOCK);
  // h is passed as the output of this refused call and still has to name the recorded block
  // afterwards, or the delete below would fail.
  EXPECT_EQ(dev_->CreateStateBlock(D3DSTATEBLOCKTYPE(9), &h), DDERR_INVALIDPARAMS);
  EXPECT_EQ(dev_->DeleteStateBlock(h), D3D_OK);
}

TEST_F(DeviceBadInput, OutOfRangeStatesAndIndicesAreRefused) {
  EXPECT_EQ(dev_->SetRenderState(D3DRENDERSTATETYPE(0), 1), DDERR_INVALIDPARAMS);
  EXPECT_EQ(dev_->SetRenderState(D3DRENDERSTATETYPE(QOR_D3D_RENDERSTATE_COUNT), 1), DDERR_INVALIDPARAMS);
  EXPECT_EQ(dev_->SetRenderState(D3DRENDERSTATETYPE(0xFFFFFFFF), 1), DDERR_INVALIDPARAMS);
  EXPECT_EQ(dev_->SetTextureStageState(8, D3DTSS_COLOROP, 1), DDERR_INVALIDPARAMS);
  EXPECT_EQ(dev_->SetTextureStageState(0, D3DTEXTURESTAGESTATETYPE(QOR_D3D_STAGESTATE_COUNT), 1), DDERR_INVALIDPARAMS);
  EXPECT_EQ(dev_->SetTexture(8, nullptr), DDERR_INVALIDPARAMS);
  D3DMATRIX m{};
  // World, view and projection and the extra world matrices use 1 to 6, the texture matrices 16 to
  // 23. So 7 falls into the gap and 24 is one past the last.
  EXPECT_EQ(dev_->SetTransform(D3DTRANSFORMSTATETYPE(7), &m), DDERR_INVALIDPARAMS);
  EXPECT_EQ(dev_->SetTransform(D3DTRANSFORMSTATETYPE(24), &m), DDERR_INVALIDPARAMS);
  D3DVIEWPORT7 vp{0, 0, 0, 10, 0, 1};
  EXPECT_EQ(dev_->SetViewport(&vp), DDERR_INVALIDPARAMS);
  vp = {0, 0, 10, 10, 0.8f, 0.2f};
  EXPECT_EQ(dev_->SetViewport(&vp), DDERR_INVALIDPARAMS);
  D3DLIGHT7 light{};
  light.dltType = D3DLIGHTTYPE(9);
  EXPECT_EQ(dev_->SetLight(0, &light), DDERR_INVALIDPARAMS);
  EXPECT_EQ(dev_->GetLight(42, &light), DDERR_INVALIDPARAMS);
  float plane[4] = {};
  EXPECT_EQ(dev_->SetClipPlane(6, plane), DDERR_INVALIDPARAMS);
  // A ninth enabled light is refused.
  for (DWORD i = 0; i < 8; ++i) EXPECT_EQ(dev_->LightEnable(i, TRUE), D3D_OK);
  EXPECT_EQ(dev_->LightEnable(8, TRUE), D3DERR_LIGHT_SET_FAILED);
  // Turning light 0 off frees a place, and light 8 is then accepted. The limit is on how many
  // lights are on at once, not on the index.
  EXPECT_EQ(dev_->LightEnable(0, FALSE), D3D_OK);
  EXPECT_EQ(dev_->LightEnable(8, TRUE), D3D_OK);
  // A plain surface is not a texture.
  DDSURFACEDESC2 desc;
  std::memset(&desc, 0, sizeof(desc));
  desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
  desc.dwWidth = desc.dwHeight = 4;
  desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
  qorD3DX_FormatToPixelFormat(D3DX_SF_X8R8G8B8, &desc.ddpfPixelFormat);
  IDirectDrawSurface7* plain = nullptr;
  ASSERT_EQ(dd_->CreateSurface(&desc, &plain, nullptr), DD_OK);
  EXPECT_EQ(dev_->SetTexture(0, plain), DDERR_INVALIDPARAMS);
  plain->Release();
}

TEST_F(DeviceBadInput, HugeAndEmptySurfacesAreRefused) {
  DDSURFACEDESC2 desc;
  std::memset(&desc, 0, sizeof(desc));
  desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
  desc.ddsCaps.dwCaps = DDSCAPS_TEXTURE;
  qorD3DX_FormatToPixelFormat(D3DX_SF_A8R8G8B8, &desc.ddpfPixelFormat);
  // The sides must be checked one by one before any size is computed: 0xFFFFFFFF times 0xFFFFFFFF
  // wraps to 1 in 32 bits and would look tiny. When both are too big, the width is reported. Zero
  // has a code of its own.
  struct Case {
    DWORD w, h;
    HRESULT expected;
  } cases[] = {{100000, 4, DDERR_TOOBIGWIDTH},
               {4, 0xFFFFFFFF, DDERR_TOOBIGHEIGHT},
               {0xFFFFFFFF, 0xFFFFFFFF, DDERR_TOOBIGWIDTH},
               {0, 4, DDERR_INVALIDPARAMS}};
  for (const Case& k : cases) {
    desc.dwWidth = k.w, desc.dwHeight = k.h;
    IDirectDrawSurface7* s = reinterpret_cast<IDirectDrawSurface7*>(1);
    EXPECT_EQ(dd_->CreateSurface(&desc, &s, nullptr), k.expected) << k.w << "x" << k.h;
    EXPECT_EQ(s, nullptr);
  }
  // Unknown pixel formats and the window's own buffers cannot be created.
  desc.dwWidth = desc.dwHeight = 4;
  desc.ddpfPixelFormat.dwRBitMask = 0x123;
  IDirectDrawSurface7* s = nullptr;
  EXPECT_EQ(dd_->CreateSurface(&desc, &s, nullptr), DDERR_INVALIDPIXELFORMAT);
  // The broken red mask is still in the description, yet the expected code is about the primary
  // surface, so the caps are judged before the pixel format.
  desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
  EXPECT_EQ(dd_->CreateSurface(&desc, &s, nullptr), DDERR_PRIMARYSURFACEALREADYEXISTS);
  // D3DX adjusts a huge request to the largest texture instead.
  DWORD w = 0x7FFFFFFF, h = 3, flags = D3DX_TEXTURE_NOMIPMAP;
  D3DX_SURFACEFORMAT f = D3DX_SF_L8;
  ASSERT_EQ(D3DXCheckTextureRequirements(dev_, &flags, &w, &h, &f), S_OK);
  EXPECT_LE(w, 8192u);
  EXPECT_EQ(h, 3u);
  // A vertex buffer beyond 65,535 vertices.
  D3DVERTEXBUFFERDESC vd{sizeof(vd), 0, D3DFVF_XYZ, 0x10000};
  IDirect3DVertexBuffer7* vb = nullptr;
  EXPECT_EQ(d3d_->CreateVertexBuffer(&vd, &vb, 0), DDERR_INVALIDPARAMS);
  vd.dwNumVertices = 0;
  EXPECT_EQ(d3d_->CreateVertexBuffer(&vd, &vb, 0), DDERR_INVALIDPARAMS);
  EXPECT_EQ(vb, nullptr);
}

TEST_F(DeviceBadInput, LoadsWithBadPitchOrRectangleAreRefused) {
  DWORD w = 8, h = 8, flags = 0;
  D3DX_SURFACEFORMAT f = D3DX_SF_A8R8G8B8;
  IDirectDrawSurface7* tex = nullptr;
  ASSERT_EQ(D3DXCreateTexture(dev_, &flags, &w, &h, &f, nullptr, &tex, nullptr), S_OK);
  std::vector<uint32_t> px(64, 0xFFFFFFFF);
  // Eight texels of 4 bytes need a pitch of 32; 16 would make the rows overlap.
  EXPECT_EQ(D3DXLoadTextureFromMemory(dev_, tex, 0, px.data(), nullptr, D3DX_SF_A8R8G8B8, 16, nullptr, D3DX_FT_POINT),
            D3DXERR_INVALIDPARAMETER);
  RECT outside{0, 0, 9, 8};
  EXPECT_EQ(D3DXLoadTextureFromMemory(dev_, tex, 0, px.data(), nullptr, D3DX_SF_A8R8G8B8, 32, &outside, D3DX_FT_POINT),
            D3DXERR_INVALIDPARAMETER);
  // An 8 x 8 texture halves to 4, 2 and 1, so it has at most four levels, 0 to 3.
  EXPECT_EQ(D3DXLoadTextureFromMemory(dev_, tex, 40, px.data(), nullptr, D3DX_SF_A8R8G8B8, 32, nullptr, D3DX_FT_POINT),
            D3DXERR_MIPLEVELABSENT);
  EXPECT_EQ(D3DXLoadTextureFromMemory(dev_, tex, 0, px.data(), nullptr, D3DX_SURFACEFORMAT(99), 32, nullptr,
                                      D3DX_FT_POINT),
            D3DXERR_UNSUPPORTEDFILEFORMAT);
  // Texts are cut to the buffer and always terminated.
  char text[8];
  // Filled with a non-zero character first, so that a missing terminator would show: of the 8
  // bytes, 7 hold text and the last must become zero.
  std::memset(text, 'x', sizeof(text));
  EXPECT_EQ(D3DXGetErrorString(DDERR_SURFACELOST, sizeof(text), text), S_OK);
  EXPECT_EQ(std::strlen(text), 7u);
  tex->Release();
}

// The window goes before the device objects made on it (a window closed by
// its user, then the program shutting down): the objects still answer and
// release without touching GL, whose context has nothing left to draw on.
TEST(DeviceLostWindowBadInput, ObjectsOutlivingTheirWindowReleaseQuietly) {
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  SDL_Window* window = SDL_CreateWindow("gone", 0, 0, kSize, kSize, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  ASSERT_NE(window, nullptr) << SDL_GetError();
  HWND hwnd = qorSystem_WrapSDLWindow(window);
  ID3DXContext* ctx = nullptr;
  ASSERT_EQ(D3DXCreateContextEx(D3DX_DEFAULT, 0, hwnd, nullptr, 32, 0, 24, 8, 1, D3DX_DEFAULT, D3DX_DEFAULT,
                                D3DX_DEFAULT, &ctx),
            S_OK);
  IDirect3DDevice7* dev = ctx->GetD3DDevice();
  IDirect3D7* d3d = ctx->GetD3D();
  // The rest only means something on a real GL device, as a null device would have no GL objects
  // to outlive the window.
  ASSERT_EQ(qorDevice_IsNull(dev), 0);

  // A vertex buffer and a texture that the GL side holds names for.
  D3DVERTEXBUFFERDESC desc{};
  desc.dwSize = sizeof(desc);
  desc.dwFVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;
  desc.dwNumVertices = 3;
  IDirect3DVertexBuffer7* vb = nullptr;
  ASSERT_EQ(d3d->CreateVertexBuffer(&desc, &vb, 0), D3D_OK);
  struct Vertex {
    float x, y, z, rhw;
    DWORD color;
    float u, v;
  };
  void* data = nullptr;
  ASSERT_EQ(vb->Lock(DDLOCK_WRITEONLY, &data, nullptr), D3D_OK);
  const Vertex tri[3] = {{0, 0, 0.5f, 1, 0xFFFFFFFFu, 0, 0},
                         {float(kSize), 0, 0.5f, 1, 0xFFFFFFFFu, 1, 0},
                         {0, float(kSize), 0.5f, 1, 0xFFFFFFFFu, 0, 1}};
  std::memcpy(data, tri, sizeof(tri));
  ASSERT_EQ(vb->Unlock(), D3D_OK);
  DWORD w = 8, h = 8, flags = 0;
  D3DX_SURFACEFORMAT f = D3DX_SF_A8R8G8B8;
  IDirectDrawSurface7* tex = nullptr;
  ASSERT_EQ(D3DXCreateTexture(dev, &flags, &w, &h, &f, nullptr, &tex, nullptr), S_OK);
  ASSERT_EQ(dev->SetTexture(0, tex), D3D_OK);
  ASSERT_EQ(dev->BeginScene(), D3D_OK);
  // Draws once with both the buffer and the texture in use while the window still exists, so that
  // their GL side is set up before it is lost.
  ASSERT_EQ(dev->DrawPrimitiveVB(D3DPT_TRIANGLELIST, vb, 0, 3, 0), D3D_OK);
  ASSERT_EQ(dev->EndScene(), D3D_OK);

  // The wrapper goes before the SDL window it refers to; the context and its objects stay alive on
  // purpose.
  qorSystem_ReleaseWrappedWindow(hwnd);
  SDL_DestroyWindow(window);

  // Still answering, drawing nothing.
  EXPECT_EQ(dev->BeginScene(), D3D_OK);
  EXPECT_EQ(dev->DrawPrimitiveVB(D3DPT_TRIANGLELIST, vb, 0, 3, 0), D3D_OK);
  EXPECT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0), D3D_OK);
  EXPECT_EQ(dev->EndScene(), D3D_OK);
  EXPECT_EQ(ctx->UpdateFrame(0), S_OK);
  DWORD bw = 0, bh = 0;
  EXPECT_EQ(ctx->GetBufferSize(&bw, &bh), S_OK);
  // The size is still reported as non-zero, so a caller dividing by it does not fail after the
  // window has gone.
  EXPECT_GT(bw, 0u);
  // Released after their window: no GL call, no abort.
  EXPECT_EQ(dev->SetTexture(0, nullptr), D3D_OK);
  tex->Release();
  vb->Release();
  d3d->Release();
  dev->Release();
  ctx->Release();
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace
