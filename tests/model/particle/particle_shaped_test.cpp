// Shaped particles: templates, their placement, turning, two-sided normals
// and colours, read from the vertices the last render filled.
#include <cmath>

#include "model/particle/particle_test_util.h"
#include "qor/kernel/camera.h"

using namespace particletest;

namespace {

struct ShapedVertex {
  float x, y, z, nx, ny, nz, u, v;
  uint32_t color;
};

ShapedVertex VertexOf(void* s, uint32_t i) {
  float f[8] = {};
  uint32_t color = 0;
  EXPECT_EQ(qorParticleTest_GetShapedVertex(s, i, f, &color), S_OK) << i;
  return {f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], color};
}

class ShapedTest : public ParticleTest {
 protected:
  // One particle of the shaped kind made by create, born at (x, 0, 0).
  void* One(HRESULT (*create)(), float size, float x, const std::function<void()>& more = [] {}) {
    void* s = Define([&] {
      qorParticle_CreateBlizzardEmitter(0, 0);
      EXPECT_EQ(create(), S_OK);
      qorParticle_InitParticleQuantity(QORPARTICLE_QUANTITY_RATE, 1);
      qorParticle_InitParticleTiming(1, 2, 100, 100, 0, 0);
      qorParticle_InitParticleSize(size, 0, 0, 0);
      more();
    });
    device_.SetWorld(Matrix(1, x, 0, 0));
    Step(s);
    return s;
  }
};

TEST_F(ShapedTest, TriangleTemplateFromCirclePoints) {
  void* s = One(qorParticle_CreateTriangleProcessor, 1, 0);
  ASSERT_NE(s, nullptr);
  const float expected[3][5] = {{0, 0, 0.5f, 0.5f, 0}, {0.433f, 0, -0.25f, 0.933f, 0.75f}, {-0.433f, 0, -0.25f, 0.067f, 0.75f}};
  for (int k = 0; k < 3; ++k) {
    float t[3];
    ASSERT_EQ(qorParticleTest_GetTemplateVertex(s, k, t), S_OK);
    ShapedVertex v = VertexOf(s, k);
    EXPECT_NEAR(t[0], expected[k][0], 1e-3) << k;
    EXPECT_NEAR(t[1], expected[k][1], 1e-3) << k;
    EXPECT_NEAR(t[2], expected[k][2], 1e-3) << k;
    EXPECT_NEAR(v.u, expected[k][3], 1e-3) << k;
    EXPECT_NEAR(v.v, expected[k][4], 1e-3) << k;
  }
  EXPECT_EQ(qorParticleTest_GetTemplateVertex(s, 3, nullptr), E_FAIL);
}

TEST_F(ShapedTest, CubeCornersFollowSizeAndPosition) {
  void* s = One(qorParticle_CreateCubeProcessor, 2, 10);
  ASSERT_NE(s, nullptr);
  float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
  for (uint32_t i = 0; i < 36; ++i) {
    ShapedVertex v = VertexOf(s, i);
    const float p[3] = {v.x, v.y, v.z};
    for (int c = 0; c < 3; ++c) lo[c] = std::min(lo[c], p[c]), hi[c] = std::max(hi[c], p[c]);
    // No coordinates in the template: every corner at (0, 0); white without age colours.
    EXPECT_EQ(v.u, 0.0f);
    EXPECT_EQ(v.v, 0.0f);
    EXPECT_EQ(v.color, 0xFFFFFFFFu);
    // Outward normals: the face's normal points away from the particle's centre.
    const float n[3] = {v.nx, v.ny, v.nz};
    const float d[3] = {v.x - 10, v.y, v.z};
    EXPECT_GT(n[0] * d[0] + n[1] * d[1] + n[2] * d[2], 0.5f) << i;
  }
  const float low[3] = {9, -1, -1}, high[3] = {11, 1, 1};
  for (int c = 0; c < 3; ++c) {
    EXPECT_FLOAT_EQ(lo[c], low[c]) << c;
    EXPECT_FLOAT_EQ(hi[c], high[c]) << c;
  }
}

TEST_F(ShapedTest, DoubleSidedNormalsFaceTheCamera) {
  void* s = One(qorParticle_CreateTriangleProcessor, 1, 0);
  ASSERT_NE(s, nullptr);
  struct Eye {
    float y;
    float normalY;
  };
  for (Eye e : {Eye{10, 1}, Eye{-10, -1}}) {
    qorKernel_SetCameraPosition(0.5f, e.y, 0.5f);
    Step(s, 1, 1);  // a render between frames: draws only
    for (uint32_t i = 0; i < 3; ++i) EXPECT_NEAR(VertexOf(s, i).ny, e.normalY, 1e-5) << e.y;
  }
  // A one-sided cube keeps its normals wherever the camera is.
  void* cube = One(qorParticle_CreateCubeProcessor, 1, 0);
  qorKernel_SetCameraPosition(0, -10, 0);
  Step(cube, 1, 1);
  int up = 0;
  for (uint32_t i = 0; i < 36; ++i) up += VertexOf(cube, i).ny > 0.5f;
  EXPECT_EQ(up, 6);  // the two triangles of the top face
}

TEST_F(ShapedTest, SpinTurnsTheTemplate) {
  // A quarter turn a frame about z, starting at no phase.
  void* s = One(qorParticle_CreateTetraProcessor, 1, 0, [] {
    qorParticle_InitSpinRotation(QORPARTICLE_SPINAXIS_SHARED, 4, 0, 0, 0, 0, 0, 1, 0);
  });
  ASSERT_NE(s, nullptr);
  // Face 0 is (3, 1, 0): its first corner is template vertex 3, (0, 0.5, 0),
  // turned as a row vector. The shared orientation already took one turn in
  // the step that gave birth.
  struct Turn {
    float x, y;
  };
  const Turn turns[] = {{0.5f, 0}, {0, -0.5f}, {-0.5f, 0}, {0, 0.5f}};
  for (int k = 0; k < 4; ++k) {
    if (k) Step(s);
    ShapedVertex v = VertexOf(s, 0);
    EXPECT_NEAR(v.x, turns[k].x, 1e-5) << k;
    EXPECT_NEAR(v.y, turns[k].y, 1e-5) << k;
  }
}

TEST_F(ShapedTest, AgeColourReachesEveryCorner) {
  void* s = One(qorParticle_CreateSphereProcessor, 1, 0, [] {
    qorParticle_InitParticleAge(0xFFFF0000, 0xFFFF0000, 0xFF0000FF, 0, 50, 100);
  });
  ASSERT_NE(s, nullptr);
  Step(s, 75);  // age 75 of 100: halfway from red to blue
  for (uint32_t i = 0; i < 24; ++i) EXPECT_EQ(VertexOf(s, i).color, 0xFF800080u) << i;
}

}  // namespace
