// Particle drawing read back from the frame: facing, constant, facing-blur,
// point and shaped processors.
#include <cmath>

#include "support/case_name.h"
#include "model/particle/particle_render_fixture.h"

using namespace particletest;

namespace {

// A facing processor of untextured squares in the diffuse colour.
void FacingAt(float size, int quantity) {
  qorParticle_CreateFacingProcessor();
  qorParticle_InitParticleQuantity(QORPARTICLE_QUANTITY_RATE, quantity);
  qorParticle_InitParticleTiming(1, 2, 100, 100, 0, 0);
  qorParticle_InitParticleSize(size, 0, 0, 0);
}

TEST_F(ParticleRender, AdditiveFacingParticlesCoverTheirProjectedSpots) {
  void* s = Define([] {
    qorParticle_CreateBlizzardEmitter(12, 0);  // x from -6 to 6 on the line y = z = 0
    FacingAt(1, 4);
    qorParticle_InitMaterialDiffuse(96, 48, 0, 100);
  });
  ASSERT_NE(s, nullptr);
  States = [] {
    g_pD3DDev->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, TRUE);
  };
  Frame({s});
  std::vector<Particle> ps = LiveParticles(s);
  ASSERT_EQ(ps.size(), 4u);
  // Each square's centre carries the colour once per triangle over it: a
  // triangle of a particle at sx spans x from sx − 6 to sx + 18 and reaches
  // x ≤ sx + 12 on the centre row.
  int checked = 0;
  for (const Particle& p : ps) {
    const double sx = ScreenX(p.position.x);
    int over = 0;
    bool nearEdge = false;
    for (const Particle& q : ps) {
      const double qx = ScreenX(q.position.x);
      over += sx >= qx - 6 && sx <= qx + 12;
      nearEdge = nearEdge || std::fabs(sx - (qx - 6)) < 1.5 || std::fabs(sx - (qx + 12)) < 1.5;
    }
    if (nearEdge) continue;
    uint32_t c = Pixel(int(std::lround(sx)), 60);
    EXPECT_NEAR(Red(c), std::min(255, 96 * over), 3) << "particle at x " << p.position.x;
    EXPECT_NEAR(Green(c), std::min(255, 48 * over), 3) << "particle at x " << p.position.x;
    EXPECT_EQ(Blue(c), 0);
    ++checked;
  }
  EXPECT_GT(checked, 0);
  // Above the squares nothing is drawn.
  EXPECT_EQ(RunInRow(60 - 8), 0);
  EXPECT_EQ(g_texts.back(), "Frame=1\nParticles=4");
}

TEST_F(ParticleRender, FacingSizeFollowsPerspective) {
  IDirectDrawSurface7* white = Texture(4, 4, std::vector<uint32_t>(16, 0xFFFFFFFF));
  ASSERT_NE(white, nullptr);
  States = TexturedAdditive;
  struct Depth {
    float z;
    int side;  // pixels: 2 × 2 units × 60 / distance
  };
  for (Depth d : {Depth{0, 24}, Depth{-10, 12}, Depth{5, 48}}) {
    void* s = Define([&] {
      qorParticle_CreateBlizzardEmitter(0, 0);
      FacingAt(2, 1);
      qorParticle_InitTexture(white, QORPARTICLE_BLENDMODE_ADDITIVE);
    });
    ASSERT_NE(s, nullptr);
    World(0, 0, d.z);
    Frame({s});
    // The texture shows once inside the square, the black border elsewhere.
    const int cx = ScreenX(0, d.z), cy = ScreenY(0, d.z);
    EXPECT_NEAR(RunInRow(cy), d.side, 1) << d.z;
    EXPECT_NEAR(RunInColumn(cx), d.side, 1) << d.z;
    EXPECT_EQ(Pixel(cx, cy), 0xFFFFFFFFu) << d.z;
  }
}

TEST_F(ParticleRender, BorderAddressingShowsOneTexturePerParticle) {
  // Quadrants red, green / blue, white.
  IDirectDrawSurface7* quads = Texture(2, 2, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF});
  ASSERT_NE(quads, nullptr);
  void* s = Define([&] {
    qorParticle_CreateBlizzardEmitter(0, 0);
    qorParticle_CreateFacingProcessor();
    qorParticle_InitParticleQuantity(QORPARTICLE_QUANTITY_RATE, 1);
    qorParticle_InitParticleTiming(1, 3, 100, 100, 0, 0);
    qorParticle_InitParticleSize(2, 0, 0, 0);  // 12 pixels each side of the centre
    qorParticle_InitTexture(quads, QORPARTICLE_BLENDMODE_ADDITIVE);
  });
  ASSERT_NE(s, nullptr);
  States = TexturedAdditive;
  World(4, 0, 0);
  Frame({s});  // born at x = 4
  World(-4, 0, 0);
  Frame({s});  // born at x = -4
  ASSERT_EQ(LiveParticles(s).size(), 2u);
  for (double x : {4.0, -4.0}) {
    const int cx = int(ScreenX(x)), cy = 60;
    EXPECT_EQ(Pixel(cx - 6, cy - 6), 0xFFFF0000u) << x;
    EXPECT_EQ(Pixel(cx + 6, cy - 6), 0xFF00FF00u) << x;
    EXPECT_EQ(Pixel(cx - 6, cy + 6), 0xFF0000FFu) << x;
    EXPECT_EQ(Pixel(cx + 6, cy + 6), 0xFFFFFFFFu) << x;
    // The rest of the long triangle shows the black border, not a second copy.
    EXPECT_EQ(Pixel(cx - 6, cy + 18), 0xFF000000u) << x;
    EXPECT_EQ(Pixel(cx + 15, cy - 10), 0xFF000000u) << x;
  }
  // Each square holds one copy of each quadrant colour: 12 × 12 pixels, less
  // an edge row or column that the fill rules give to the neighbour.
  for (uint32_t colour : {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu}) {
    EXPECT_GE(CountNear(colour, 8), 2 * 11 * 11) << std::hex << colour;
    EXPECT_LE(CountNear(colour, 8), 2 * 12 * 13) << std::hex << colour;
  }
  // The render leaves wrap addressing, lighting and clipping as it found them.
  DWORD address = 0, clipping = 0;
  g_pD3DDev->GetTextureStageState(0, D3DTSS_ADDRESS, &address);
  g_pD3DDev->GetRenderState(D3DRENDERSTATE_CLIPPING, &clipping);
  EXPECT_EQ(address, DWORD(D3DTADDRESS_WRAP));
  EXPECT_EQ(clipping, DWORD(TRUE));
}

TEST_F(ParticleRender, ConstantParticlesKeepTheirPixelSize) {
  IDirectDrawSurface7* white = Texture(4, 4, std::vector<uint32_t>(16, 0xFFFFFFFF));
  struct Case {
    DWORD viewportHeight;
    float z;
    int width, height;  // 2 × size × viewport / (640, 480)
  };
  for (Case c : {Case{120, 0, 20, 20}, Case{120, -20, 20, 20}, Case{96, 0, 20, 16}, Case{96, 6, 20, 16}}) {
    void* s = Define([&] {
      qorParticle_CreateBlizzardEmitter(0, 0);
      qorParticle_CreateConstantProcessor();
      qorParticle_InitParticleQuantity(QORPARTICLE_QUANTITY_RATE, 1);
      qorParticle_InitParticleTiming(1, 2, 100, 100, 0, 0);
      qorParticle_InitParticleSize(40, 0, 0, 0);
      qorParticle_InitTexture(white, QORPARTICLE_BLENDMODE_ADDITIVE);
    });
    ASSERT_NE(s, nullptr);
    D3DVIEWPORT7 vp{0, 0, kWidth, c.viewportHeight, 0, 1};
    g_pD3DDev->SetViewport(&vp);
    World(0, 0, c.z);
    States = TexturedAdditive;
    Frame({s});
    // The centre moves with the viewport; the size does not follow the distance.
    const int cx = 80, cy = int(c.viewportHeight / 2 - 60 * 0 / (10 - c.z));
    EXPECT_NEAR(RunInRow(cy), c.width, 1) << c.viewportHeight << " " << c.z;
    EXPECT_NEAR(RunInColumn(cx), c.height, 1) << c.viewportHeight << " " << c.z;
  }
}

TEST_F(ParticleRender, ShapedCubeIsLitAndOpaque) {
  void* s = Define([] {
    qorParticle_CreateBlizzardEmitter(0, 0);
    qorParticle_CreateCubeProcessor();
    qorParticle_InitParticleQuantity(QORPARTICLE_QUANTITY_RATE, 1);
    qorParticle_InitParticleTiming(1, 2, 100, 100, 0, 0);
    qorParticle_InitParticleSize(4, 0, 0, 0);
    qorParticle_InitMaterialDiffuse(255, 0, 0, 50);  // half alpha, still drawn opaque
    qorParticle_InitMaterialAmbient(0, 0, 0, 100);
    qorParticle_InitMaterialSpecular(0, 0, 0, 100);
  });
  ASSERT_NE(s, nullptr);
  struct Light {
    float dz;
    int red;
  };
  // Light travelling toward −z falls on the face the camera sees (normal +z).
  for (Light l : {Light{-1, 255}, Light{1, 0}}) {
    States = [l] {
      g_pD3DDev->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, TRUE);
      g_pD3DDev->SetRenderState(D3DRENDERSTATE_ZENABLE, TRUE);
      g_pD3DDev->SetRenderState(D3DRENDERSTATE_COLORVERTEX, FALSE);
      g_pD3DDev->SetRenderState(D3DRENDERSTATE_AMBIENT, 0);
      g_pD3DDev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
      D3DLIGHT7 light{};
      light.dltType = D3DLIGHT_DIRECTIONAL;
      light.dcvDiffuse = {1, 1, 1, 1};
      light.dvDirection = {0, 0, l.dz};
      g_pD3DDev->SetLight(0, &light);
      g_pD3DDev->LightEnable(0, TRUE);
    };
    World(1, 0, 0);  // the world in force when drawn does not move the particle again
    Frame({s}, 34, 0xFF0000FF);
    // Born at x = 1; front face at z = 2: 7.5 pixels a unit, 15 each side of the centre.
    const int cx = int(ScreenX(1, 2));
    for (int dx : {-10, 0, 10})
      for (int dy : {-10, 0, 10}) {
        uint32_t c = Pixel(cx + dx, 60 + dy);
        EXPECT_NEAR(Red(c), l.red, 3) << dx << "," << dy;
        EXPECT_EQ(Blue(c), 0) << "the background shows through at " << dx << "," << dy;
      }
    EXPECT_EQ(Pixel(cx + 18, 60), 0xFF0000FFu);
    EXPECT_EQ(Pixel(cx - 18, 60), 0xFF0000FFu);
    DWORD lighting = 0;
    g_pD3DDev->GetRenderState(D3DRENDERSTATE_LIGHTING, &lighting);
    EXPECT_EQ(lighting, DWORD(TRUE));
  }
}

// Positions are taken through the emitter frame once, at birth: points land
// there whatever world transform is in force when they are drawn.
TEST_F(ParticleRender, PointParticlesDrawWhereTheyWereBorn) {
  void* s = Define([] {
    qorParticle_CreateBlizzardEmitter(0, 0);
    qorParticle_CreatePointProcessor();
    qorParticle_InitParticleQuantity(QORPARTICLE_QUANTITY_RATE, 1);
    qorParticle_InitParticleTiming(1, 2, 100, 100, 0, 0);
  });
  ASSERT_NE(s, nullptr);
  World(2, 1, 0);
  Frame({s});
  // One white point, on the projected spot (give or take the pixel centre).
  ASSERT_EQ(CountNear(0xFFFFFFFF, 40), 1);
  int near = 0;
  for (int dx = -1; dx <= 1; ++dx)
    for (int dy = -1; dy <= 1; ++dy) near += Lit(Pixel(int(ScreenX(2)) + dx, int(ScreenY(1)) + dy));
  EXPECT_EQ(near, 1);
  // The holder's world transform stays in force after the draw.
  D3DMATRIX world{};
  g_pD3DDev->GetTransform(D3DTRANSFORMSTATE_WORLD, &world);
  EXPECT_EQ(world._41, 2.0f);
  EXPECT_EQ(world._42, 1.0f);
}

TEST_F(ParticleRender, FacingParticleLeftOfTheViewportStillDrawsItsLongCorner) {
  struct Case {
    float screenX;  // of the square's centre, 12 pixels each side
    bool drawn;
  };
  for (Case c : {Case{-15, true}, Case{-40, false}}) {
    void* s = Define([] {
      qorParticle_CreateBlizzardEmitter(0, 0);
      FacingAt(2, 1);
    });
    ASSERT_NE(s, nullptr);
    World((80 - c.screenX) / 6, 0, 0);
    Frame({s});
    // Only the tip of the long triangle reaches the screen, along its top row.
    EXPECT_EQ(Lit(Pixel(1, 60 - 12 + 1)), c.drawn) << c.screenX;
    EXPECT_EQ(RunInRow(60 - 12 + 1) > 0, c.drawn) << c.screenX;
  }
}

struct ImageBlurCase {
  float amount;
  bool trailReachesOldSpot;
};

class ParticleImageBlur : public ParticleRender, public ::testing::WithParamInterface<ImageBlurCase> {};

TEST_P(ParticleImageBlur, TrailsRunFromTheNewestTowardTheOlderSpot) {
  const ImageBlurCase& c = GetParam();
  void* s = Define([&] {
    qorParticle_CreateSuperSprayEmitter(float(M_PI / 2), 0, float(M_PI / 2), 0);  // along +x
    qorParticle_CreateFacingBlurProcessor();
    EXPECT_EQ(qorParticle_EnableImageBlur(3, c.amount), S_OK);
    qorParticle_InitParticleQuantity(QORPARTICLE_QUANTITY_RATE, 1);
    qorParticle_InitParticleTiming(1, 2, 100, 100, 0, 0);
    qorParticle_InitParticleMotion(60, 0, 0);  // two units (12 pixels) a frame
    qorParticle_InitParticleSize(1, 0, 0, 0);
  });
  ASSERT_NE(s, nullptr);
  States = [] { g_pD3DDev->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, TRUE); };
  Frame({s});
  EXPECT_EQ(CountNear(0xFF000000, 0), kWidth * kHeight) << "nothing after the first step";
  Frame({s});
  // Newest spot at x = 2 (pixel 68), the older one at the origin (pixel 80).
  // The newest triangle reaches pixel 80 on the centre row; copies toward the
  // older spot reach further.
  EXPECT_TRUE(Lit(Pixel(int(ScreenX(2)), 60)));
  EXPECT_EQ(Lit(Pixel(int(ScreenX(0)) + 6, 60)), c.trailReachesOldSpot);
  // A render without a step draws the same trail again.
  BeginFrame();
  qorParticle_PrepareToRender();
  qorParticle_RenderParticle(s);
  EndFrame();
  EXPECT_TRUE(Lit(Pixel(int(ScreenX(2)), 60)));
}

// Amount 1: one copy at the newest spot; amount 0.2: five copies over the step.
INSTANTIATE_TEST_SUITE_P(Amounts, ParticleImageBlur, ::testing::Values(ImageBlurCase{1.0f, false}, ImageBlurCase{0.2f, true}),
                         [](const auto& info) {
                           return "amount_" + std::to_string(int(info.param.amount * 100 + 0.5f)) + "_percent";
                         });


// ---- systems larger than one draw -------------------------------------------------------------

// 100,000 facing particles: 300,000 vertices, more than the device takes in
// one draw. Births of `quantity` a frame living `life` frames, stepped
// `frames` times, leave the live particles in one range or in two.
struct LargeCase {
  const char* name;
  int quantity, life, frames;
  bool wrapped;
  uint32_t draws;  // 65,535 vertices a draw at most
};

class ParticleLargeSystem : public ParticleRender, public ::testing::WithParamInterface<LargeCase> {};

TEST_P(ParticleLargeSystem, EveryParticleIsDrawnInDrawsTheDeviceTakes) {
  const LargeCase& c = GetParam();
  void* s = Define([&] {
    qorParticle_CreateBlizzardEmitter(12, 0);
    qorParticle_CreateFacingProcessor();
    qorParticle_InitParticleQuantity(QORPARTICLE_QUANTITY_RATE, c.quantity);
    qorParticle_InitParticleTiming(0, 100, 100, c.life, 0, 0);
    qorParticle_InitParticleSize(0.1f, 0, 0, 0);
  });
  ASSERT_NE(s, nullptr);
  const uint64_t refusedBefore = qorParticleTest_RefusedDraws();
  for (int f = 0; f < c.frames; ++f) Frame({s});
  const QorParticleTestState st = StateOf(s);
  ASSERT_EQ(st.liveCount, 100000);
  uint32_t r[4];
  ASSERT_EQ(qorParticleTest_GetLiveRanges(s, r), S_OK);
  EXPECT_EQ(r[3] > r[2], c.wrapped);
  const QorDeviceCounters n = Counters();
  EXPECT_EQ(n.primitives, 100000u);
  EXPECT_EQ(n.vertices, 300000u);
  EXPECT_EQ(n.drawCalls, c.draws);
  EXPECT_EQ(qorParticleTest_RefusedDraws(), refusedBefore);
  EXPECT_GT(RunInRow(60), 60);
}

INSTANTIATE_TEST_SUITE_P(Ranges, ParticleLargeSystem,
                         ::testing::Values(LargeCase{"OneRange", 100000, 3, 1, false, 5},
                                           LargeCase{"TwoRanges", 50000, 2, 4, true, 6}),
                         [](const ::testing::TestParamInfo<LargeCase>& info) { return std::string(info.param.name); });

TEST_F(ParticleRender, RefusedDrawIsCountedAndReported) {
  void* s = Define([] {
    qorParticle_CreateBlizzardEmitter(12, 0);
    FacingAt(1, 4);
  });
  ASSERT_NE(s, nullptr);
  const uint64_t refusedBefore = qorParticleTest_RefusedDraws();
  // The device refuses every draw while it records a state block.
  const std::string said = RefusedFrame(s);
  EXPECT_EQ(qorParticleTest_RefusedDraws(), refusedBefore + 1);
  EXPECT_NE(said.find("refused 1 particle draw"), std::string::npos) << said;

  // The next render draws, and says nothing.
  ::testing::internal::CaptureStderr();
  Frame({s});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(Counters().drawCalls, 1u);
  EXPECT_EQ(qorParticleTest_RefusedDraws(), refusedBefore + 1);
}

// The module finalised and started again counts refused draws afresh: a start
// reports its first refusal as the first start did.
TEST_F(ParticleRender, AStartAfterFinalizeCountsRefusedDrawsAfresh) {
  void* s = Define([] {
    qorParticle_CreateBlizzardEmitter(12, 0);
    FacingAt(1, 4);
  });
  ASSERT_NE(s, nullptr);
  std::string said[2];
  for (std::string& start : said) {
    ASSERT_EQ(qorParticle_Finalize(), S_OK);
    ASSERT_EQ(qorParticle_Initialize(), S_OK);
    start = RefusedFrame(s);
    EXPECT_EQ(qorParticleTest_RefusedDraws(), 1u);
  }
  EXPECT_EQ(said[1], said[0]);
  EXPECT_NE(said[1].find("; 1 refused so far"), std::string::npos) << said[1];
}

// Draws refused and not yet reported when the module ends are said as it
// ends, once: the next start and its end have nothing to say.
TEST_F(ParticleRender, FinalizeSaysTheRefusedDrawsItHasNotReported) {
  ASSERT_EQ(qorParticle_Finalize(), S_OK);  // the count starts afresh
  ASSERT_EQ(qorParticle_Initialize(), S_OK);
  std::string said[2];
  for (std::string& end : said) {
    BeginFrame();
    ASSERT_EQ(qorParticle_PrepareToRender(), S_OK);
    ASSERT_EQ(g_pD3DDev->BeginStateBlock(), S_OK);  // the device refuses every draw meanwhile
    qorParticleTest_DrawPoints(5);
    DWORD block = 0;
    EXPECT_EQ(g_pD3DDev->EndStateBlock(&block), S_OK);
    g_pD3DDev->DeleteStateBlock(block);
    EndFrame();
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(qorParticle_Finalize(), S_OK);
    end = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(qorParticle_Initialize(), S_OK);
    EXPECT_EQ(qorParticleTest_RefusedDraws(), 0u);
  }
  for (const std::string& end : said) {
    EXPECT_NE(end.find("refused 1 particle draw(s) not yet reported as the module ends (last: 5 vertices"),
              std::string::npos)
        << end;
    EXPECT_NE(end.find("; 1 refused so far"), std::string::npos) << end;
  }
  ::testing::internal::CaptureStderr();
  ASSERT_EQ(qorParticle_Finalize(), S_OK);
  ASSERT_EQ(qorParticle_Initialize(), S_OK);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

}  // namespace
