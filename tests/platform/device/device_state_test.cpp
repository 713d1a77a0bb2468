// Stored state, state blocks, reference counts, sphere visibility and the
// surface description's file layout, on the GL device and the null device.
#include <cstring>
#include <functional>

#include "platform/device/gl_fixture.h"

using namespace qortest;

namespace {

// Creates either device kind; the GL one over a hidden window.
class AnyDevice {
 public:
  // A constructor can't hold gtest's ASSERT macros, so failures here are only recorded and leave
  // the pointers null. A user has to check dev or ctx before the first call through it.
  explicit AnyDevice(bool gl) {
    if (!gl) {
      // The null device takes no window handle, so this branch needs neither SDL nor a display.
      // hwnd and window stay null, and the destructor skips them.
      EXPECT_EQ(D3DXCreateContextEx(D3DX_HWLEVEL_NULL, 0, nullptr, nullptr, 32, 0, 16, 0, 1, 320, 200, D3DX_DEFAULT,
                                    &ctx),
                S_OK);
    } else {
      // SDL counts subsystem starts. The destructor's SDL_QuitSubSystem balances this one, and
      // runs only if the window was made.
      EXPECT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0);
      window = SDL_CreateWindow("state", 0, 0, kSize, kSize, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
      hwnd = qorSystem_WrapSDLWindow(window);
      EXPECT_EQ(D3DXCreateContext(D3DX_DEFAULT, 0, hwnd, D3DX_DEFAULT, D3DX_DEFAULT, &ctx), S_OK);
    }
    // The destructor gives back one reference for each of these two pointers, so a test that
    // borrows dev must not release it.
    if (ctx) dev = ctx->GetD3DDevice(), dd = ctx->GetDD();
  }
  // Teardown runs against the order of creation: the device interfaces go before their context,
  // and the context before the window it draws to. The null checks let a half-built object be
  // destroyed.
  ~AnyDevice() {
    if (dd) dd->Release();
    if (dev) dev->Release();
    if (ctx) ctx->Release();
    if (hwnd) qorSystem_ReleaseWrappedWindow(hwnd);
    if (window) SDL_DestroyWindow(window), SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  ID3DXContext* ctx = nullptr;
  IDirect3DDevice7* dev = nullptr;
  IDirectDraw7* dd = nullptr;
  SDL_Window* window = nullptr;
  HWND hwnd = nullptr;
};

// The parameter picks the device: true is GL, false is null. Each TEST_P body below runs once on
// either, so it may assert only what both must do.
class DeviceState : public ::testing::TestWithParam<bool> {
 protected:
  // Each test gets a newly made device, so state left by one can't reach the next. The
  // qorDevice_IsNull check stops a run that would otherwise test the same kind of device twice.
  void SetUp() override {
    d_ = std::make_unique<AnyDevice>(GetParam());
    ASSERT_NE(d_->dev, nullptr);
    ASSERT_EQ(qorDevice_IsNull(d_->dev), GetParam() ? 0 : 1);
    dev_ = d_->dev;
  }
  // Makes an 8x8 texture whose one reference belongs to the caller. ReferenceCountsAreReal relies
  // on the size: its level 1 must be 4 wide.
  IDirectDrawSurface7* texture() {
    DWORD w = 8, h = 8, flags = 0;
    D3DX_SURFACEFORMAT f = D3DX_SF_A8R8G8B8;
    IDirectDrawSurface7* t = nullptr;
    EXPECT_EQ(D3DXCreateTexture(dev_, &flags, &w, &h, &f, nullptr, &t, nullptr), S_OK);
    return t;
  }
  std::unique_ptr<AnyDevice> d_;
  IDirect3DDevice7* dev_ = nullptr;
};

// Fills the sixteen elements through a pointer to the first, giving base, base + 1 and so on to
// base + 15. As the elements differ, a transposed or shifted matrix fails the byte comparison.
D3DMATRIX numbered(float base) {
  D3DMATRIX m;
  float* f = &m._11;
  for (int i = 0; i < 16; ++i) f[i] = base + float(i);
  return m;
}

// All the writes come before the first read. A state that shares storage with another would then
// read back the later value, which a set and get in pairs would miss.
TEST_P(DeviceState, EveryStoredStateReadsBackWhatWasSet) {
  // The values only need to differ: state 1 gets 10 and state 2 gets 17. Many mean nothing for
  // their state, so the device has to store them unchecked, and nothing is drawn while they are
  // set.
  for (DWORD s = 1; s < QOR_D3D_RENDERSTATE_COUNT; ++s)
    ASSERT_EQ(dev_->SetRenderState(D3DRENDERSTATETYPE(s), s * 7 + 3), D3D_OK) << s;
  // Stage and state are both in the value, so stage 1 state 5 holds 105 and a mix-up of stages
  // shows. D3DTSS_ADDRESS is left out because it writes the U and V states too, which would spoil
  // their own values; it is tested at the end.
  for (DWORD st = 0; st < QOR_D3D_MAX_STAGES; ++st)
    for (DWORD s = 1; s < QOR_D3D_STAGESTATE_COUNT; ++s)
      if (s != D3DTSS_ADDRESS) {
        ASSERT_EQ(dev_->SetTextureStageState(st, D3DTEXTURESTAGESTATETYPE(s), st * 100 + s), D3D_OK);
      }
  // Direct3D 7's transform numbers have a gap: world, view, projection and three further world
  // matrices are 1 to 6, and the eight texture matrices are 16 to 23.
  const DWORD transforms[] = {1, 2, 3, 4, 5, 6, 16, 17, 18, 19, 20, 21, 22, 23};
  for (DWORD t : transforms) {
    D3DMATRIX m = numbered(float(t));
    ASSERT_EQ(dev_->SetTransform(D3DTRANSFORMSTATETYPE(t), &m), D3D_OK);
  }
  D3DVIEWPORT7 vp{3, 4, 50, 40, 0.25f, 0.75f};
  ASSERT_EQ(dev_->SetViewport(&vp), D3D_OK);
  D3DMATERIAL7 mat{{0.1f, 0.2f, 0.3f, 0.4f}, {0.5f, 0.6f, 0.7f, 0.8f}, {0.9f, 1, 0, 0}, {0, 0, 1, 1}, 12.5f};
  ASSERT_EQ(dev_->SetMaterial(&mat), D3D_OK);
  // Zeroed first, because the light is compared as raw bytes below and the fields not set here
  // must have known values.
  D3DLIGHT7 light{};
  light.dltType = D3DLIGHT_SPOT;
  light.dcvDiffuse = {1, 0.5f, 0.25f, 1};
  light.dvPosition = {1, 2, 3};
  light.dvDirection = {0, -1, 0};
  light.dvRange = 50, light.dvFalloff = 1, light.dvAttenuation1 = 0.1f, light.dvTheta = 0.2f, light.dvPhi = 0.4f;
  // Index 5 is set with no light at 0 to 4, so the device has to accept lights in any order.
  ASSERT_EQ(dev_->SetLight(5, &light), D3D_OK);
  ASSERT_EQ(dev_->LightEnable(5, TRUE), D3D_OK);
  float plane[4] = {1, 2, 3, 4};
  ASSERT_EQ(dev_->SetClipPlane(2, plane), D3D_OK);
  IDirectDrawSurface7* tex = texture();
  ASSERT_EQ(dev_->SetTexture(3, tex), D3D_OK);

  for (DWORD s = 1; s < QOR_D3D_RENDERSTATE_COUNT; ++s) {
    DWORD v = 0;
    ASSERT_EQ(dev_->GetRenderState(D3DRENDERSTATETYPE(s), &v), D3D_OK);
    EXPECT_EQ(v, s * 7 + 3) << "render state " << s;
  }
  for (DWORD st = 0; st < QOR_D3D_MAX_STAGES; ++st)
    for (DWORD s = 1; s < QOR_D3D_STAGESTATE_COUNT; ++s) {
      if (s == D3DTSS_ADDRESS) continue;
      DWORD v = 0;
      ASSERT_EQ(dev_->GetTextureStageState(st, D3DTEXTURESTAGESTATETYPE(s), &v), D3D_OK);
      EXPECT_EQ(v, st * 100 + s) << "stage " << st << " state " << s;
    }
  for (DWORD t : transforms) {
    D3DMATRIX m{}, want = numbered(float(t));
    ASSERT_EQ(dev_->GetTransform(D3DTRANSFORMSTATETYPE(t), &m), D3D_OK);
    // The comparison is bit for bit: a device that converts or recomputes a matrix on the way
    // fails, even if the result is nearly equal.
    EXPECT_EQ(std::memcmp(&m, &want, sizeof(m)), 0) << "transform " << t;
  }
  D3DVIEWPORT7 vp2{};
  dev_->GetViewport(&vp2);
  EXPECT_EQ(std::memcmp(&vp, &vp2, sizeof(vp)), 0);
  D3DMATERIAL7 mat2{};
  dev_->GetMaterial(&mat2);
  EXPECT_EQ(std::memcmp(&mat, &mat2, sizeof(mat)), 0);
  D3DLIGHT7 light2{};
  ASSERT_EQ(dev_->GetLight(5, &light2), D3D_OK);
  EXPECT_EQ(std::memcmp(&light, &light2, sizeof(light)), 0);
  BOOL on = FALSE;
  dev_->GetLightEnable(5, &on);
  EXPECT_TRUE(on);
  float plane2[4] = {};
  dev_->GetClipPlane(2, plane2);
  EXPECT_EQ(std::memcmp(plane, plane2, sizeof(plane)), 0);
  IDirectDrawSurface7* got = nullptr;
  ASSERT_EQ(dev_->GetTexture(3, &got), D3D_OK);
  EXPECT_EQ(got, tex);
  // GetTexture adds a reference for its caller, which has to be dropped apart from the one that
  // texture() gave.
  got->Release();
  // D3DTSS_ADDRESS sets both directions.
  dev_->SetTextureStageState(1, D3DTSS_ADDRESS, D3DTADDRESS_MIRROR);
  DWORD u = 0, v = 0;
  dev_->GetTextureStageState(1, D3DTSS_ADDRESSU, &u);
  dev_->GetTextureStageState(1, D3DTSS_ADDRESSV, &v);
  EXPECT_EQ(u, DWORD(D3DTADDRESS_MIRROR));
  EXPECT_EQ(v, DWORD(D3DTADDRESS_MIRROR));
  // ADDRESS again with the value it holds still resets a direction set apart.
  dev_->SetTextureStageState(1, D3DTSS_ADDRESSV, D3DTADDRESS_CLAMP);
  // A shortcut that skips a set when the stored ADDRESS value is unchanged would leave V at clamp
  // here.
  dev_->SetTextureStageState(1, D3DTSS_ADDRESS, D3DTADDRESS_MIRROR);
  dev_->GetTextureStageState(1, D3DTSS_ADDRESSV, &v);
  EXPECT_EQ(v, DWORD(D3DTADDRESS_MIRROR));
  dev_->SetTexture(3, nullptr);
  tex->Release();
}

// Nothing may be set before these reads, as they check the state a device has straight after
// creation.
TEST_P(DeviceState, DefaultsAreDirect3D7s) {
  struct {
    D3DRENDERSTATETYPE s;
    DWORD v;
  } rs[] = {{D3DRENDERSTATE_CULLMODE, D3DCULL_CCW}, {D3DRENDERSTATE_ZFUNC, D3DCMP_LESSEQUAL},
            {D3DRENDERSTATE_SRCBLEND, D3DBLEND_ONE},  {D3DRENDERSTATE_DESTBLEND, D3DBLEND_ZERO},
            {D3DRENDERSTATE_LIGHTING, TRUE},          {D3DRENDERSTATE_ZWRITEENABLE, TRUE},
            {D3DRENDERSTATE_TEXTUREFACTOR, 0xFFFFFFFF}, {D3DRENDERSTATE_ALPHAFUNC, D3DCMP_ALWAYS}};
  for (auto& k : rs) {
    DWORD v = 0;
    dev_->GetRenderState(k.s, &v);
    EXPECT_EQ(v, k.v) << k.s;
  }
  // The stages differ by default: stage 0 modulates, stage 1 is disabled, and stage 2 takes
  // texture coordinate set 2, its own number.
  DWORD op0 = 0, op1 = 0, tci = 0;
  dev_->GetTextureStageState(0, D3DTSS_COLOROP, &op0);
  dev_->GetTextureStageState(1, D3DTSS_COLOROP, &op1);
  dev_->GetTextureStageState(2, D3DTSS_TEXCOORDINDEX, &tci);
  EXPECT_EQ(op0, DWORD(D3DTOP_MODULATE));
  EXPECT_EQ(op1, DWORD(D3DTOP_DISABLE));
  EXPECT_EQ(tci, 2u);
  D3DVIEWPORT7 vp{};
  dev_->GetViewport(&vp);
  // The expected size is asked from the context, since the two devices have buffers of different
  // sizes. The first viewport has to cover the whole buffer.
  DWORD w = 0, h = 0;
  d_->ctx->GetBufferSize(&w, &h);
  EXPECT_EQ(vp.dwWidth, w);
  EXPECT_EQ(vp.dwHeight, h);
}

TEST_P(DeviceState, StateBlocksRecordCaptureAndApply) {
  IDirectDrawSurface7* tex = texture();
  // From here to EndStateBlock the setters write to the block and not to the device. One state of
  // each of four kinds is recorded, as each takes its own path through a setter.
  ASSERT_EQ(dev_->BeginStateBlock(), D3D_OK);
  dev_->SetRenderState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_SRCALPHA);
  dev_->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD);
  dev_->SetTexture(1, tex);
  D3DMATRIX m = numbered(1);
  dev_->SetTransform(D3DTRANSFORMSTATE_TEXTURE1, &m);
  DWORD block = 0;
  ASSERT_EQ(dev_->EndStateBlock(&block), D3D_OK);
  // Recorded, not applied.
  DWORD v = 0;
  dev_->GetRenderState(D3DRENDERSTATE_SRCBLEND, &v);
  EXPECT_EQ(v, DWORD(D3DBLEND_ONE));
  IDirectDrawSurface7* got = nullptr;
  dev_->GetTexture(1, &got);
  EXPECT_EQ(got, nullptr);
  // Applied.
  ASSERT_EQ(dev_->ApplyStateBlock(block), D3D_OK);
  dev_->GetRenderState(D3DRENDERSTATE_SRCBLEND, &v);
  EXPECT_EQ(v, DWORD(D3DBLEND_SRCALPHA));
  dev_->GetTextureStageState(1, D3DTSS_COLOROP, &v);
  EXPECT_EQ(v, DWORD(D3DTOP_ADD));
  dev_->GetTexture(1, &got);
  EXPECT_EQ(got, tex);
  // Guarded because the EXPECT above does not end the test when the texture is missing.
  if (got) got->Release();
  D3DMATRIX m2{};
  dev_->GetTransform(D3DTRANSFORMSTATE_TEXTURE1, &m2);
  EXPECT_EQ(std::memcmp(&m, &m2, sizeof(m)), 0);
  // Capture takes the device's values for the recorded states only.
  dev_->SetRenderState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_DESTCOLOR);
  dev_->SetRenderState(D3DRENDERSTATE_DESTBLEND, D3DBLEND_SRCCOLOR);
  // Capture refreshes the values in the block but not its list of states. SRCBLEND was recorded,
  // so it becomes DESTCOLOR; DESTBLEND was not, so its SRCCOLOR is ignored and the apply below
  // leaves it at ONE.
  ASSERT_EQ(dev_->CaptureStateBlock(block), D3D_OK);
  dev_->SetRenderState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_ONE);
  dev_->SetRenderState(D3DRENDERSTATE_DESTBLEND, D3DBLEND_ONE);
  dev_->ApplyStateBlock(block);
  dev_->GetRenderState(D3DRENDERSTATE_SRCBLEND, &v);
  EXPECT_EQ(v, DWORD(D3DBLEND_DESTCOLOR));
  dev_->GetRenderState(D3DRENDERSTATE_DESTBLEND, &v);
  EXPECT_EQ(v, DWORD(D3DBLEND_ONE));
  QorDeviceCounters cur{};
  qorDevice_GetCounters(dev_, &cur, nullptr);
  // The two successful applies count; recording and capturing do not. The counters are read before
  // the apply of the deleted block, so that one plays no part.
  EXPECT_EQ(cur.stateBlockApplies, 2u);
  ASSERT_EQ(dev_->DeleteStateBlock(block), D3D_OK);
  EXPECT_EQ(dev_->ApplyStateBlock(block), D3DERR_INVALIDSTATEBLOCK);
  // The applied block left the texture bound to stage 1, so the device's reference is dropped
  // before the test's own.
  dev_->SetTexture(1, nullptr);
  tex->Release();
}

// The three blocks are taken from the same state, then applied one at a time over changed values.
// What returns shows what a kind holds: ALL brings back everything checked here, PIXELSTATE only
// the alpha reference, and VERTEXSTATE the ambient colour but not the alpha reference.
TEST_P(DeviceState, CreatedStateBlocksSnapshotTheirKind) {
  dev_->SetRenderState(D3DRENDERSTATE_ALPHAREF, 10);   // pixel state
  dev_->SetRenderState(D3DRENDERSTATE_AMBIENT, 0x11);  // vertex state
  D3DMATERIAL7 mat{};
  mat.power = 3;
  dev_->SetMaterial(&mat);
  DWORD all = 0, pixel = 0, vertex = 0;
  ASSERT_EQ(dev_->CreateStateBlock(D3DSBT_ALL, &all), D3D_OK);
  ASSERT_EQ(dev_->CreateStateBlock(D3DSBT_PIXELSTATE, &pixel), D3D_OK);
  ASSERT_EQ(dev_->CreateStateBlock(D3DSBT_VERTEXSTATE, &vertex), D3D_OK);
  // Has to run before each apply. Without it, values restored by the previous block would still be
  // there and pass for the work of the next.
  auto change = [&] {
    dev_->SetRenderState(D3DRENDERSTATE_ALPHAREF, 99);
    dev_->SetRenderState(D3DRENDERSTATE_AMBIENT, 0x99);
    D3DMATERIAL7 m{};
    m.power = 9;
    dev_->SetMaterial(&m);
  };
  auto read = [&](DWORD* ref, DWORD* amb, float* power) {
    dev_->GetRenderState(D3DRENDERSTATE_ALPHAREF, ref);
    dev_->GetRenderState(D3DRENDERSTATE_AMBIENT, amb);
    D3DMATERIAL7 m{};
    dev_->GetMaterial(&m);
    *power = m.power;
  };
  DWORD ref, amb;
  float power;
  change();
  dev_->ApplyStateBlock(all);
  read(&ref, &amb, &power);
  EXPECT_EQ(ref, 10u);
  EXPECT_EQ(amb, 0x11u);
  EXPECT_EQ(power, 3.0f);
  change();
  dev_->ApplyStateBlock(pixel);
  read(&ref, &amb, &power);
  EXPECT_EQ(ref, 10u);
  EXPECT_EQ(amb, 0x99u);
  EXPECT_EQ(power, 9.0f);
  change();
  dev_->ApplyStateBlock(vertex);
  read(&ref, &amb, &power);
  EXPECT_EQ(ref, 99u);
  EXPECT_EQ(amb, 0x11u);
}

TEST_P(DeviceState, ReferenceCountsAreReal) {
  IDirectDrawSurface7* tex = texture();
  ASSERT_NE(tex, nullptr);
  // AddRef and Release return the new count. The texture starts at 1, so this gives 2 and the
  // release gives 1 again.
  EXPECT_EQ(tex->AddRef(), 2u);
  EXPECT_EQ(tex->Release(), 1u);
  // The device holds a reference while the texture is bound.
  dev_->SetTexture(0, tex);
  // One reference is the test's, one the binding's and one this call's, which makes 3.
  EXPECT_EQ(tex->AddRef(), 3u);
  tex->Release();
  // A texture is a surface: QueryInterface gives the same object.
  IDirectDrawSurface7* same = nullptr;
  ASSERT_EQ(tex->QueryInterface(IID_IDirectDrawSurface7, reinterpret_cast<void**>(&same)), DD_OK);
  EXPECT_EQ(same, tex);
  same->Release();
  // Mip levels hold their chain.
  DDSCAPS2 caps{DDSCAPS_TEXTURE | DDSCAPS_MIPMAP, 0, 0, 0};
  IDirectDrawSurface7* level1 = nullptr;
  // The chain now has three references: the test's, the binding's and the one held through level
  // 1. Unbinding leaves 2, the release of the texture 1, and the release of the level 0.
  ASSERT_EQ(tex->GetAttachedSurface(&caps, &level1), DD_OK);
  dev_->SetTexture(0, nullptr);
  EXPECT_EQ(tex->Release(), 1u);  // level 1 still holds the chain
  DDSURFACEDESC2 desc{};
  ASSERT_EQ(level1->GetSurfaceDesc(&desc), DD_OK);
  // Level 1 is half of the 8 wide top level. Reading it after the texture pointer was released
  // shows that the chain is still alive.
  EXPECT_EQ(desc.dwWidth, 4u);
  EXPECT_EQ(level1->Release(), 0u);
}

// The refused BeginScene must leave the open scene as it was: the first EndScene still succeeds,
// and only the second finds no scene.
TEST_P(DeviceState, BeginSceneInsideASceneFails) {
  ASSERT_EQ(dev_->BeginScene(), D3D_OK);
  EXPECT_EQ(dev_->BeginScene(), D3DERR_SCENE_IN_SCENE);
  EXPECT_EQ(dev_->EndScene(), D3D_OK);
  EXPECT_EQ(dev_->EndScene(), D3DERR_SCENE_NOT_IN_SCENE);
}

TEST_P(DeviceState, DrawingCountsOnEitherDevice) {
  struct V {
    float x, y, z;
  } tri[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  WORD idx[6] = {0, 1, 2, 2, 1, 0};
  dev_->BeginScene();
  ASSERT_EQ(dev_->DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_XYZ, tri, 3, 0), D3D_OK);
  ASSERT_EQ(dev_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, D3DFVF_XYZ, tri, 3, idx, 6, 0), D3D_OK);
  ASSERT_EQ(dev_->DrawPrimitive(D3DPT_LINESTRIP, D3DFVF_XYZ, tri, 3, 0), D3D_OK);
  QorDeviceCounters cur{};
  qorDevice_GetCounters(dev_, &cur, nullptr);
  EXPECT_EQ(cur.drawCalls, 3u);
  // Three vertices make one triangle in a list, six indices make two, and a strip of three points
  // makes two lines.
  EXPECT_EQ(cur.primitives, 1u + 2u + 2u);
  // The indexed draw counts its 6 indices and not the 3 vertices they refer to.
  EXPECT_EQ(cur.vertices, 3u + 6u + 3u);
  dev_->EndScene();
}

INSTANTIATE_TEST_SUITE_P(GLAndNull, DeviceState, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? std::string("GL") : std::string("Null"); });

// ---------------------------------------------------------------------------
TEST(DeviceVisibility, SpheresInsideOutsideAndAcrossEachPlane) {
  IDirect3DDevice7* dev = nullptr;
  // Visibility follows from the transforms and clip planes alone, so a bare null device is enough,
  // with no context or window.
  ASSERT_EQ(qorDevice_CreateNull(nullptr, nullptr, &dev), D3D_OK);
  ASSERT_EQ(qorDevice_IsNull(dev), 1);
  // Eye at the origin looking down +z, 90° field of view, near 1, far 100:
  // the side planes are x = ±z and y = ±z.
  D3DXMATRIX proj;
  D3DXMatrixPerspectiveFovLH(&proj, 3.14159265f / 2, 1.0f, 1.0f, 100.0f);
  dev->SetTransform(D3DTRANSFORMSTATE_PROJECTION, &proj);
  const DWORD L = D3DCLIP_LEFT, R = D3DCLIP_RIGHT, T = D3DCLIP_TOP, B = D3DCLIP_BOTTOM, F = D3DCLIP_FRONT,
              K = D3DCLIP_BACK;
  // A union bit says that part of the sphere is outside a plane, an intersection bit that the
  // whole sphere is. The intersection bits repeat the union bits in the same order higher up, so
  // multiplying by X turns one into the other for any plane.
  const DWORD X = D3DSTATUS_CLIPINTERSECTIONLEFT / D3DCLIP_LEFT;  // union bit → intersection bit
  // A sphere is judged by its centre's distance to each plane. For the left plane that is (x + z)
  // / √2: "outside left" gives -10 / √2, about -7.1, beyond the radius of 1, so both bits are set.
  // "Across left" gives 0, so only the union bit is. The near plane case has a radius of 0.5
  // because its centre is just 0.71 from the side planes, and a radius of 1 would cross those too.
  struct Case {
    const char* name;
    D3DVECTOR c;
    float r;
    DWORD expected;
  } cases[] = {
      {"inside", {0, 0, 10}, 1, 0},
      {"outside left", {-20, 0, 10}, 1, L | L * X},
      {"across left", {-10, 0, 10}, 1, L},
      {"outside right", {20, 0, 10}, 1, R | R * X},
      {"across right", {10, 0, 10}, 1, R},
      {"outside top", {0, 20, 10}, 1, T | T * X},
      {"across top", {0, 10, 10}, 1, T},
      {"outside bottom", {0, -20, 10}, 1, B | B * X},
      {"across bottom", {0, -10, 10}, 1, B},
      // Behind the eye the sphere is outside the near plane and the side planes.
      {"behind the near plane", {0, 0, -5}, 1, (F | L | R | T | B) * (1 + X)},
      {"across the near plane", {0, 0, 1}, 0.5f, F},
      {"beyond the far plane", {0, 0, 120}, 1, K | K * X},
      {"across the far plane", {0, 0, 100}, 1, K},
  };
  for (const Case& k : cases) {
    D3DVECTOR c = k.c;
    float r = k.r;
    // A filled value makes a result that was never written fail, even where 0 is expected.
    DWORD result = 0xDEADBEEF;
    ASSERT_EQ(dev->ComputeSphereVisibility(&c, &r, 1, 0, &result), D3D_OK);
    EXPECT_EQ(result, k.expected) << k.name;
  }
  // A user plane y >= 0 (GEN0).
  float plane[4] = {0, 1, 0, 0};
  dev->SetClipPlane(0, plane);
  // The plane takes part only once its bit is set here; SetClipPlane just stores it.
  dev->SetRenderState(D3DRENDERSTATE_CLIPPLANEENABLE, D3DCLIPPLANE0);
  // The heights 5, -5 and 0 are the distances to the plane, so with radius 1 the spheres are
  // inside, outside and across. All three lie within the frustum, at least 3.5 from its sides, so
  // no other bits may appear.
  D3DVECTOR cs[3] = {{0, 5, 10}, {0, -5, 10}, {0, 0, 10}};
  float rs[3] = {1, 1, 1};
  DWORD res[3];
  ASSERT_EQ(dev->ComputeSphereVisibility(cs, rs, 3, 0, res), D3D_OK);
  EXPECT_EQ(res[0], 0u);
  EXPECT_EQ(res[1], D3DCLIP_GEN0 | D3DSTATUS_CLIPINTERSECTIONGEN0);
  EXPECT_EQ(res[2], D3DCLIP_GEN0);
  // The free helper agrees with the device for the frustum.
  DWORD free[3];
  // The user plane is not part of this call, so the second sphere, outside for the device above,
  // is now fully visible.
  qorDevice_SphereVisibility(&proj, nullptr, 0, cs, rs, 3, free);
  EXPECT_EQ(free[0], 0u);
  EXPECT_EQ(free[1], 0u);
  // A view matrix moves the frustum: looking down −z now, the sphere at +z
  // lies behind the eye.
  D3DXMATRIX view;
  // Half a turn about y takes the sphere at z = 10 to z = -10 in view space, 11 behind the near
  // plane.
  D3DXMatrixRotationY(&view, 3.14159265f);
  dev->SetTransform(D3DTRANSFORMSTATE_VIEW, &view);
  dev->SetRenderState(D3DRENDERSTATE_CLIPPLANEENABLE, 0);
  DWORD behind = 0;
  dev->ComputeSphereVisibility(&cs[2], &rs[2], 1, 0, &behind);
  // Only this bit is tested, because a sphere behind the eye is outside the side planes as well.
  EXPECT_TRUE(behind & D3DSTATUS_CLIPINTERSECTIONFRONT);
  dev->Release();
}

// The file form has a fixed four bytes for each field, while the structure in memory grows with
// the size of a pointer. The offsets are therefore checked one by one, and then the way back.
TEST(DeviceSurfaceDesc, FileLayoutRoundTrip) {
  DDSURFACEDESC2 d;
  // Clears any padding as well, which the byte comparison at the end includes.
  std::memset(&d, 0, sizeof(d));
  d.dwSize = 124;
  d.dwFlags = 0x1007;
  d.dwHeight = 64;
  d.dwWidth = 512;
  d.lPitch = 2048;
  d.dwBackBufferCount = 7;
  d.dwMipMapCount = 3;
  d.dwAlphaBitDepth = 8;
  d.dwReserved = 9;
  d.lpSurface = &d;  // not stored
  d.ddckCKDestOverlay = {1, 2};
  d.ddckCKDestBlt = {3, 4};
  d.ddckCKSrcOverlay = {5, 6};
  d.ddckCKSrcBlt = {7, 8};
  d.ddpfPixelFormat = {32, DDPF_RGB | DDPF_ALPHAPIXELS, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000};
  d.ddsCaps = {DDSCAPS_TEXTURE, DDSCAPS2_TEXTUREMANAGE, 11, 12};
  d.dwTextureStage = 2;
  uint8_t bytes[QOR_DDSD_FILE_SIZE];
  qorDDSD_ToBytes(&d, bytes);
  // Puts the value together from single bytes, lowest first, so the check does not depend on the
  // machine's byte order: 0x1007 must be stored as 07 10 00 00.
  auto u32 = [&](int off) { return uint32_t(bytes[off]) | uint32_t(bytes[off + 1]) << 8 | uint32_t(bytes[off + 2]) << 16 | uint32_t(bytes[off + 3]) << 24; };
  EXPECT_EQ(u32(0), 124u);
  EXPECT_EQ(u32(4), 0x1007u);
  EXPECT_EQ(u32(8), 64u);
  EXPECT_EQ(u32(12), 512u);
  EXPECT_EQ(u32(16), 2048u);
  EXPECT_EQ(u32(20), 7u);
  EXPECT_EQ(u32(24), 3u);
  EXPECT_EQ(u32(28), 8u);
  EXPECT_EQ(u32(32), 9u);
  // The pointer keeps its four-byte slot but is written as 0, so the fields after it stay in
  // place.
  EXPECT_EQ(u32(36), 0u);
  // The four colour keys take eight bytes each from offset 40, so the second key's high value is
  // at 52 and the fourth key starts at 64. The 32 bytes of pixel format follow at 72 and the caps
  // at 104.
  EXPECT_EQ(u32(40), 1u);
  EXPECT_EQ(u32(52), 4u);
  EXPECT_EQ(u32(64), 7u);
  EXPECT_EQ(u32(68), 8u);
  EXPECT_EQ(u32(72), 32u);
  EXPECT_EQ(u32(80), 0u);
  EXPECT_EQ(u32(88), 0xFF0000u);
  EXPECT_EQ(u32(100), 0xFF000000u);
  EXPECT_EQ(u32(104), uint32_t(DDSCAPS_TEXTURE));
  EXPECT_EQ(u32(116), 12u);
  EXPECT_EQ(u32(120), 2u);
  DDSURFACEDESC2 back;
  // The fill exposes a field that the reader leaves unwritten. Where the pointer's alignment puts
  // padding before it, the reader has to clear that too.
  std::memset(&back, 0xAB, sizeof(back));
  qorDDSD_FromBytes(bytes, &back);
  EXPECT_EQ(back.lpSurface, nullptr);
  // The reader gives a null pointer, so the original is put back to let one comparison cover the
  // rest.
  back.lpSurface = d.lpSurface;
  EXPECT_EQ(std::memcmp(&back, &d, sizeof(d)), 0);
}

TEST(DeviceGamma, RefusedRampReturnsFailureWithoutCrashing) {
  AnyDevice d(true);
  ASSERT_NE(d.ctx, nullptr);
  IDirectDrawSurface7* primary = d.ctx->GetPrimary();
  ASSERT_NE(primary, nullptr);
  IDirectDrawGammaControl* gamma = nullptr;
  ASSERT_EQ(primary->QueryInterface(IID_IDirectDrawGammaControl, reinterpret_cast<void**>(&gamma)), DD_OK);
  ASSERT_NE(gamma, nullptr);
  DDGAMMARAMP ramp;
  for (int i = 0; i < 256; ++i) ramp.red[i] = ramp.green[i] = ramp.blue[i] = WORD(i * 256);
  HRESULT hr = gamma->SetGammaRamp(0, &ramp);
  Uint16 r[256];
  for (int i = 0; i < 256; ++i) r[i] = Uint16(i * 256);
  // Whether a ramp is accepted depends on the video driver, so the test gives SDL the same ramp
  // for the same window and expects the engine's result to match its answer.
  bool refused = SDL_SetWindowGammaRamp(d.window, r, r, r) != 0;
  if (refused)
    EXPECT_EQ(hr, DDERR_UNSUPPORTED);
  else
    EXPECT_EQ(hr, DD_OK);
  // A null ramp is an error of the caller's, reported as such whether or not the driver supports
  // gamma.
  EXPECT_EQ(gamma->SetGammaRamp(0, nullptr), DDERR_INVALIDPARAMS);
  gamma->Release();
  // Only the primary surface has a gamma control.
  DWORD w = 4, h = 4, flags = 0;
  D3DX_SURFACEFORMAT f = D3DX_SF_A8R8G8B8;
  IDirectDrawSurface7* tex = nullptr;
  ASSERT_EQ(D3DXCreateTexture(d.dev, &flags, &w, &h, &f, nullptr, &tex, nullptr), S_OK);
  // A non-null start value shows that a failed QueryInterface clears the output pointer. It is
  // never dereferenced.
  void* none = reinterpret_cast<void*>(1);
  EXPECT_EQ(tex->QueryInterface(IID_IDirectDrawGammaControl, &none), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
  tex->Release();
  primary->Release();
}

}  // namespace
