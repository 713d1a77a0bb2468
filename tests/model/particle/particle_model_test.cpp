// Renderables without geometry in a model's render walk: a particle holder
// draws its system at its transform, a dummy draws its attached model and its
// box, a flare shrinks as it turns away.
#include <cmath>

#include "support/case_name.h"
#include "model/model_test_util.h"
#include "model/particle/particle_render_fixture.h"
#include "qor/model/model.h"

using namespace particletest;

namespace {

class ParticleModelRender : public ParticleRender {
 protected:
  void SetUp() override {
    ParticleRender::SetUp();
    qorModel_EnableLighting(0);
    qorModel_EnableRenderDummies(0);
  }
  void TearDown() override {
    for (ModelData* m : models_) qorModel_CloseHandle(m);
    ParticleRender::TearDown();
  }
  ModelData* Read(const modeltest::Model& m) {
    ModelData* model = modeltest::ReadModelBytes(scratch_.Path(m.name + ".qorModel"), modeltest::WriteModel(m).b);
    EXPECT_NE(model, nullptr);
    if (model) models_.push_back(model);
    return model;
  }
  static Renderable* First(ModelData* model, DWORD mask) {
    Renderable* found = nullptr;
    qorModel_EnumerateRenderables(
        model, mask,
        [](Renderable* r, void* context) {
          auto** out = static_cast<Renderable**>(context);
          if (!*out) *out = r;
          return 0;
        },
        &found);
    return found;
  }
  void RenderModel(ModelData* model, DWORD ms = 34) {
    g_tick += ms;
    BeginFrame();
    States();
    ASSERT_EQ(qorModel_RenderModel(model, QORMODEL_CLASS_ALL, 0), S_OK);
    EndFrame();
  }

  modeltest::ScratchFolder scratch_;
  std::vector<ModelData*> models_;
};

std::array<float, 16> Translation(float x, float y, float z) { return modeltest::Translation(x, y, z); }

TEST_F(ParticleModelRender, ParticleHolderDrawsItsSystemAtTheHolderTransform) {
  modeltest::Model m;
  m.name = "holder";
  m.renderables.push_back(modeltest::NodeOf(8, "", 0));
  ModelData* model = Read(m);
  ASSERT_NE(model, nullptr);
  Renderable* holder = First(model, QORMODEL_CLASS_PARTICLE);
  ASSERT_NE(holder, nullptr);

  // Nothing to draw before the holder has a system.
  RenderModel(model);
  EXPECT_EQ(CountNear(0xFF000000, 0), kWidth * kHeight);

  EXPECT_EQ(qorParticle_BeginParticle(), S_OK);
  qorParticle_CreateBlizzardEmitter(0, 0);
  qorParticle_CreateFacingProcessor();
  qorParticle_InitParticleQuantity(QORPARTICLE_QUANTITY_RATE, 1);
  qorParticle_InitParticleTiming(1, 2, 100, 100, 0, 0);
  qorParticle_InitParticleSize(1, 0, 0, 0);
  void* system = nullptr;
  ASSERT_EQ(qorParticle_EndParticle(&system), S_OK);
  ASSERT_EQ(qorParticleTest_SetHolderSystem(holder, system), S_OK);  // the holder owns it now
  EXPECT_EQ(qorParticleTest_SetHolderSystem(nullptr, system), E_FAIL);

  D3DMATRIX placed = Matrix(1, 3, 1, 0);
  ASSERT_EQ(qorModel_SetTransform(model, &placed), S_OK);
  World(0, 1, 0);
  RenderModel(model);
  std::vector<Particle> ps = LiveParticles(system);
  ASSERT_EQ(ps.size(), 1u);
  EXPECT_NEAR(ps[0].position.x, 3, 1e-5);
  EXPECT_NEAR(ps[0].position.y, 2, 1e-5);
  EXPECT_NEAR(ps[0].position.z, 0, 1e-5);
  EXPECT_TRUE(Lit(Pixel(int(ScreenX(3)), int(ScreenY(2)))));
  EXPECT_FALSE(Lit(Pixel(80, 60 - 8)));
  // The walk puts the device world back.
  D3DMATRIX world{};
  g_pD3DDev->GetTransform(D3DTRANSFORMSTATE_WORLD, &world);
  EXPECT_EQ(world._42, 1.0f);
  EXPECT_EQ(world._41, 0.0f);
  // Closing the model closes the system with its holder.
  qorModel_CloseHandle(model);
  models_.clear();
  EXPECT_EQ(qorParticle_CloseHandle(system), E_FAIL);
}

TEST_F(ParticleModelRender, DummyDrawsItsAttachedModelAndItsBox) {
  modeltest::Model a;
  a.name = "carrier";
  a.renderables.push_back(modeltest::NodeOf(16, "Hook", 0, Translation(-3, 0, 0)));
  ModelData* carrier = Read(a);
  modeltest::Model b;
  b.name = "cargo";
  modeltest::Material plain;
  plain.name = "plain";
  plain.diffuse = {1, 1, 1, 1};
  b.materials.push_back(plain);
  b.renderables.push_back(modeltest::MeshOf("Box", {modeltest::Box(-1, -1, -1, 1, 1, 1, 0)}));
  ModelData* cargo = Read(b);
  ASSERT_TRUE(carrier && cargo);

  const int hookX = int(ScreenX(-3));  // pixel 98
  RenderModel(carrier);
  EXPECT_FALSE(Lit(Pixel(hookX, 60))) << "a bare dummy draws nothing while dummies are hidden";

  ASSERT_EQ(qorModel_SetDummyModel(carrier, "hook", cargo), S_OK);
  RenderModel(carrier);
  EXPECT_TRUE(Lit(Pixel(hookX, 60)));
  EXPECT_TRUE(Lit(Pixel(hookX + 4, 60 + 4)));
  EXPECT_FALSE(Lit(Pixel(80, 60))) << "the box is drawn at the dummy, not at the origin";

  // Shown dummies: the box appears only when highlighted while a model is attached.
  qorModel_EnableRenderDummies(1);
  const float box[6] = {-2, -2, -2, 2, 2, 2};
  ASSERT_EQ(qorModel_SetDummyModel(carrier, "Hook", static_cast<ModelData*>(nullptr)), S_OK);
  ASSERT_EQ(qorModel_SetDummyBox(carrier, "Hook", box), S_OK);
  RenderModel(carrier);
  // A grey box, and the axis cross from the dummy's origin (white) to red at
  // the end of +x, four units along (to the left on screen).
  int red = 0;
  for (int y = 58; y <= 62; ++y)
    for (int x = int(ScreenX(1)); x <= int(ScreenX(0)); ++x) {
      uint32_t c = Pixel(x, y);
      red += Red(c) > 200 && Green(c) < 60 && Blue(c) < 60;
    }
  EXPECT_GT(red, 3);
  EXPECT_GT(CountNear(0xFF808080, 30), 100);
  EXPECT_EQ(CountNear(0xFFFFFFFF, 30) > 0, true);
  qorModel_EnableRenderDummies(0);
  RenderModel(carrier);
  EXPECT_EQ(CountNear(0xFF808080, 30), 0);
}

struct FlareCase {
  const char* what;
  float power;
  float tiltDegrees;  // turn of the flare about x
  double scale;       // of its half size
};

class ParticleFlareRender : public ParticleModelRender, public ::testing::WithParamInterface<FlareCase> {};

TEST_P(ParticleFlareRender, ShrinksWithThePowerOfItsTurn) {
  const FlareCase& c = GetParam();
  modeltest::Model m;
  m.name = "glow";
  const float a = c.tiltDegrees * float(M_PI) / 180.0f;
  modeltest::Node flare = modeltest::NodeOf(4, "Glow", 0, {1, 0, 0, 0, 0, std::cos(a), std::sin(a), 0, 0,
                                                           -std::sin(a), std::cos(a), 0, 0, 0, 0, 1});
  flare.flare.halfWidth = 2, flare.flare.halfHeight = 2;  // 12 pixels each side at the origin
  flare.flare.power = c.power;
  flare.flare.depthTest = 0;
  m.renderables.push_back(flare);
  ModelData* model = Read(m);
  ASSERT_NE(model, nullptr);
  RenderModel(model);
  const double half = 12 * c.scale;
  EXPECT_NEAR(RunInRow(60), 2 * half, 1.5) << c.what;
  EXPECT_NEAR(RunInColumn(80), 2 * half, 1.5) << c.what;
}

// The flare's y axis at 60 degrees from the direction toward the viewer (a
// turn of 30 degrees about x) gives cos 60 = 0.5 and, with power 2, a quarter
// of the size.
INSTANTIATE_TEST_SUITE_P(Turns, ParticleFlareRender,
                         ::testing::Values(FlareCase{"power 0", 0, 0, 1.0}, FlareCase{"power 0 turned", 0, 30, 1.0},
                                           FlareCase{"power 2 at 60 degrees", 2, 30, 0.25},
                                           FlareCase{"power 1 at 60 degrees", 1, 30, 0.5},
                                           FlareCase{"power 2 facing", 2, 90, 1.0}),
                         qortest::NameFromWhat());

}  // namespace
