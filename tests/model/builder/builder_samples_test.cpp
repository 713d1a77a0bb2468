// The sample models modelexport builds into the program folder's base/models
// (at build time): what later work relies on.
#include <cmath>
#include <string>

#include "kernel/camera/render_fixture.h"
#include "model/builder/builder_test_util.h"
#include "qor/kernel/api3d.h"
#include "qor/platform/d3dxmath.h"
#include "qor/platform/system.h"

using namespace buildertest;

namespace {

std::string SamplePath(const char* file) {
  char folder[512] = {};
  qorSystem_GetProgramFolder(folder, sizeof(folder));
  std::string path = std::string(folder) + "base\\models\\" + file;
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

ModelRec ParseSample(const char* file) {
  std::vector<uint8_t> bytes = FileBytes(SamplePath(file));
  EXPECT_FALSE(bytes.empty()) << file << " is missing: modelexport runs at build time";
  ModelRec rec = ModelReader(bytes).Read();
  EXPECT_TRUE(rec.ok) << file;
  return rec;
}

// Every triangle's winding agrees with the normals of its corners.
void ExpectWindingMatchesNormals(const ModelRec& m) {
  for (const NodeRec& n : m.nodes)
    for (const SubsetRec& s : n.subsets) {
      if (s.primitive != 4) continue;
      for (size_t i = 0; i + 2 < s.indices.size(); i += 3) {
        const float* p[3] = {s.Vertex(s.indices[i]), s.Vertex(s.indices[i + 1]), s.Vertex(s.indices[i + 2])};
        float e1[3], e2[3];
        for (int k = 0; k < 3; ++k) e1[k] = p[1][k] - p[0][k], e2[k] = p[2][k] - p[1][k];
        float face[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
        for (int c = 0; c < 3; ++c) {
          const float* normal = p[c] + 3;
          EXPECT_GT(face[0] * normal[0] + face[1] * normal[1] + face[2] * normal[2], 0.0f)
              << n.name << " triangle " << i / 3;
        }
      }
    }
}

}  // namespace

TEST(BuilderSamples, TexturedCube) {
  ModelRec m = ParseSample("cube.qorModel");
  ASSERT_EQ(m.nodes.size(), 1u);
  ASSERT_EQ(m.nodes[0].subsets.size(), 1u);
  const SubsetRec& s = m.nodes[0].subsets[0];
  EXPECT_EQ(s.vertexCount, 24u);
  EXPECT_EQ(s.indexCount, 36u);
  ASSERT_EQ(m.materials.size(), 2u);
  ASSERT_EQ(m.materials[1].maps.size(), 1u);
  EXPECT_EQ(m.materials[1].maps[0].frames[0], "cube.bmp");
  EXPECT_FALSE(FileBytes(SamplePath("cube.bmp")).empty());
  // Each side shows the whole texture, and the sides face outwards.
  for (uint32_t v = 0; v < s.vertexCount; ++v) {
    const float* p = s.Vertex(v);
    EXPECT_GT(p[0] * p[3] + p[1] * p[4] + p[2] * p[5], 0.9f);
    EXPECT_TRUE(p[6] == 0.0f || p[6] == 1.0f);
  }
  ExpectWindingMatchesNormals(m);
}

TEST(BuilderSamples, VehicleHullCarriesItsDummies) {
  ModelRec m = ParseSample("hull.qorModel");
  ExpectWindingMatchesNormals(m);
  HANDLE file = qorCreateFile(SamplePath("hull.qorModel").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  ModelData* hull = nullptr;
  ASSERT_EQ(qorModel_ReadModel(file, &hull), S_OK);
  qorCloseHandle(file);
  for (const char* name : {"eye_point", "gun0", "fire_point", "shell_point"}) {
    Renderable* r = nullptr;
    ASSERT_EQ(qorModel_GetRenderable(hull, name, &r), S_OK) << name;
    DWORD classId = 0;
    qorModel_GetRenderableClass(r, &classId);
    EXPECT_EQ(classId, QORMODEL_CLASS_DUMMY) << name;
  }
  // The muzzle lies ahead of the gun mount, the eye above the hull.
  qorModel_RenderModelSimulate(hull, QORMODEL_CLASS_ALL, 1);
  D3DVECTOR gun{}, fire{}, eye{}, forward{}, up{};
  Renderable* r = nullptr;
  qorModel_GetRenderable(hull, "gun0", &r);
  qorModel_GetDummyCoords(r, &gun, &forward, &up);
  qorModel_GetRenderable(hull, "fire_point", &r);
  qorModel_GetDummyCoords(r, &fire, &forward, &up);
  qorModel_GetRenderable(hull, "eye_point", &r);
  qorModel_GetDummyCoords(r, &eye, &forward, &up);
  EXPECT_GT(fire.z, gun.z + 1.0f);
  EXPECT_NEAR(fire.y, gun.y, 1e-4f);
  EXPECT_GT(eye.y, 2.0f);
  EXPECT_NEAR(forward.z, 1.0f, 1e-5f);
  EXPECT_NEAR(up.y, 1.0f, 1e-5f);
  qorModel_CloseHandle(hull);
}

TEST(BuilderSamples, GunAndTree) {
  ModelRec gun = ParseSample("gun.qorModel");
  ASSERT_EQ(gun.nodes.size(), 2u);
  EXPECT_EQ(gun.nodes[0].classId, 2u);
  EXPECT_EQ(gun.nodes[1].name, "fire_point");
  ExpectWindingMatchesNormals(gun);

  ModelRec tree = ParseSample("tree.qorModel");
  ASSERT_EQ(tree.nodes.size(), 2u);
  const NodeRec &high = tree.nodes[0], &low = tree.nodes[1];
  EXPECT_EQ(high.name, "tree_high");
  EXPECT_EQ(high.subsets.size(), 2u);  // bark and leaves
  EXPECT_EQ(high.lodNear, 0.0f);
  EXPECT_EQ(high.lodFar, 60.0f);
  EXPECT_EQ(high.nextLod, 2u);
  EXPECT_EQ(low.lodNear, 60.0f);
  EXPECT_EQ(low.lodFar, 400.0f);
  EXPECT_EQ(low.previousLod, 1u);
  EXPECT_LT(low.subsets[1].indexCount, high.subsets[1].indexCount);
  ExpectWindingMatchesNormals(tree);
}

// The cube loads by name from base/models with its texture beside it, and shows the texture.
class BuilderSampleRender : public qortest::RenderTest {};

TEST_F(BuilderSampleRender, TexturedCubeShowsItsTexture) {
  ASSERT_EQ(qor3DAPI_Initialize(), S_OK);
  char folder[512] = {};
  qorSystem_GetProgramFolder(folder, sizeof(folder));
  qor3DAPI_AddTexturePath((std::string(folder) + "base\\models\\").c_str());
  ModelData* cube = nullptr;
  ASSERT_EQ(qorModel_LoadModel("cube", &cube), S_OK);
  EXPECT_EQ(qorModel_IsModelLoadedIntoMemory(cube), 1);
  D3DXMATRIX world, view, projection;
  D3DXMatrixIdentity(&world);
  D3DXVECTOR3 eye(0, 0, -5), at(0, 0, 0), up(0, 1, 0);
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  D3DXMatrixPerspectiveFovLH(&projection, 3.14159265f / 4, float(kWidth) / kHeight, 1.0f, 100.0f);
  BeginFrame();
  g_pD3DDev->SetTransform(D3DTRANSFORMSTATE_WORLD, &world);
  g_pD3DDev->SetTransform(D3DTRANSFORMSTATE_VIEW, &view);
  g_pD3DDev->SetTransform(D3DTRANSFORMSTATE_PROJECTION, &projection);
  g_pD3DDev->SetRenderState(D3DRENDERSTATE_AMBIENT, 0xFFFFFFFFu);
  g_pD3DDev->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_CCW);  // the engine's front faces
  g_pD3DDev->SetRenderState(D3DRENDERSTATE_ZENABLE, TRUE);
  g_pD3DDev->SetRenderState(D3DRENDERSTATE_ZWRITEENABLE, TRUE);
  ASSERT_EQ(qorModel_RenderModel(cube, QORMODEL_CLASS_ALL, 1), S_OK);
  EndFrame();
  // The front side's centre lies on the texture's dark diagonal plank (110, 70, 35),
  // its planks beside it are lighter wood; the corners of the frame stay clear.
  uint32_t centre = Pixel(kWidth / 2, kHeight / 2);
  EXPECT_NEAR(int((centre >> 16) & 0xFF), 110, 12) << std::hex << centre;
  EXPECT_NEAR(int((centre >> 8) & 0xFF), 70, 12) << std::hex << centre;
  EXPECT_NEAR(int(centre & 0xFF), 35, 12) << std::hex << centre;
  uint32_t plank = Pixel(kWidth / 2 + 12, kHeight / 2 - 2);
  EXPECT_GT(int((plank >> 16) & 0xFF), 160) << std::hex << plank;
  EXPECT_EQ(Pixel(2, 2), 0xFF000000u);
  qorModel_CloseHandle(cube);
}

// The vehicle pointer texture beside the models (base/textures/vpointer.dds),
// read as a plain 32-bit DDS: a white ring on a transparent, black ground, so
// that a vehicle's damage colour tints only the ring.
TEST(BuilderSamples, PointerTextureIsAWhiteRingOnATransparentGround) {
  char folder[512] = {};
  qorSystem_GetProgramFolder(folder, sizeof(folder));
  std::string path = std::string(folder) + "base/textures/vpointer.dds";
  for (char& c : path)
    if (c == '\\') c = '/';
  const std::vector<uint8_t> b = FileBytes(path);
  ASSERT_GE(b.size(), 128u) << path << " is missing: modelexport writes it at build time";
  auto u32 = [&b](size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
  };
  ASSERT_EQ(std::string(b.begin(), b.begin() + 4), "DDS ");
  const uint32_t height = u32(12), width = u32(16);
  ASSERT_EQ(u32(88), 32u);  // bits a pixel
  // Red, green, blue and alpha masks: the bytes of a pixel run blue, green, red, alpha.
  ASSERT_EQ(u32(92), 0x00FF0000u);
  ASSERT_EQ(u32(96), 0x0000FF00u);
  ASSERT_EQ(u32(100), 0x000000FFu);
  ASSERT_EQ(u32(104), 0xFF000000u);
  ASSERT_EQ(width, height);
  ASSERT_GE(width, 16u);
  ASSERT_EQ(b.size(), 128u + size_t(width) * height * 4);
  // The texel at a fraction of the way from the middle to the right edge, on the middle row.
  auto texel = [&](float fraction) {
    const uint32_t x = uint32_t(float(width) * (0.5f + 0.5f * fraction)), y = height / 2;
    return u32(128 + (size_t(y) * width + x) * 4);
  };
  EXPECT_EQ(texel(0.0f), 0u) << "the middle is clear";
  EXPECT_EQ(texel(0.7f), 0xFFFFFFFFu) << "the ring is opaque white";
  EXPECT_EQ(u32(128), 0u) << "the corner is clear";
}
