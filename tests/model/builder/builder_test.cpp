// The model builder: materials, maps, keys, LOD chains, renderables and the
// closing of meshes, inspected through the file the built model writes.
#include <cmath>
#include <set>

#include "model/builder/builder_test_util.h"
#include "qor/utils/memory.h"

using namespace buildertest;

namespace {

constexpr float kEps = 1e-5f;

void ExpectVec(const float* v, float x, float y, float z, float eps = kEps) {
  EXPECT_NEAR(v[0], x, eps);
  EXPECT_NEAR(v[1], y, eps);
  EXPECT_NEAR(v[2], z, eps);
}

// Position of output vertex i of a 0x112 subset.
const float* Pos(const SubsetRec& s, uint32_t i) { return s.Vertex(i); }
// A 0x112 vertex is eight floats: position at 0, normal at 3, texture coordinates at 6. These
// offsets do not hold for a subset of another format, such as the 0x002 one with three floats a
// vertex.
const float* Nrm(const SubsetRec& s, uint32_t i) { return s.Vertex(i) + 3; }
const float* Uv(const SubsetRec& s, uint32_t i) { return s.Vertex(i) + 6; }

// Four vertices of a unit square; faces (0, 1, 2) and (2, 1, 3) both face +z.
void Quad() {
  // Vertices 1 and 2 are the shared edge. Two faces have six corners on four positions, so a count
  // of 4 in the file means both shared corners were welded, 5 one of them and 6 neither.
  const float p[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  for (auto& v : p) EXPECT_EQ(qorModelBuilder_Vertex(v[0], v[1], 0), S_OK);
}

}  // namespace

// ---- model and materials ---------------------------------------------------------------------

TEST_F(BuilderTest, EmptyModelHasTheDefaultMaterialOnly) {
  ASSERT_EQ(qorModelBuilder_BeginModel("empty"), S_OK);
  ModelData* model = End();
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(qorModel_IsModelLoadedIntoMemory(model), 0);  // no device: textures come with the first render
  ModelRec m = Parse(model);
  EXPECT_EQ(m.name, "empty");
  ASSERT_EQ(m.materials.size(), 1u);
  EXPECT_TRUE(m.nodes.empty());
  EXPECT_EQ(m.blobSize, 0u);
  const MaterialRec& d = m.materials[0];
  EXPECT_EQ(d.name, "<default material>");
  // The default material has a white ambient colour; a material opened with BeginMaterial starts
  // with black, as the next test shows.
  EXPECT_EQ(d.ambient, (std::array<float, 4>{1, 1, 1, 1}));
  EXPECT_EQ(d.diffuse, (std::array<float, 4>{1, 1, 1, 1}));
  EXPECT_EQ(d.specular[0], 1.0f);
  EXPECT_EQ(d.emissive[0], 0.0f);
  EXPECT_NEAR(d.power, 16.0f, 1e-4f);
  ASSERT_NE(d.RenderState(143), nullptr);
  EXPECT_EQ(d.RenderState(143)->value, 1u);
  EXPECT_EQ(d.normalizeNormals, 1u);
  EXPECT_EQ(d.RenderState(22), nullptr);
}

TEST_F(BuilderTest, MaterialDefaultsSettersAndClosing) {
  ASSERT_EQ(qorModelBuilder_BeginModel("materials"), S_OK);
  ASSERT_EQ(qorModelBuilder_BeginMaterial("plain"), S_OK);
  EXPECT_EQ(qorModelBuilder_EndMaterial(), S_OK);

  ASSERT_EQ(qorModelBuilder_BeginMaterial("shiny"), S_OK);
  EXPECT_EQ(qorModelBuilder_MaterialDiffuse(0.5f, 0.25f, 1.0f), S_OK);
  EXPECT_EQ(qorModelBuilder_MaterialSelfIllumination(0.5f), S_OK);  // from the diffuse of this moment
  EXPECT_EQ(qorModelBuilder_MaterialDiffuse(1, 1, 1), S_OK);
  EXPECT_EQ(qorModelBuilder_MaterialSpecular(0.5f, 1.0f, 0.25f), S_OK);
  EXPECT_EQ(qorModelBuilder_MaterialSpecularLevel(0.5f), S_OK);
  EXPECT_EQ(qorModelBuilder_MaterialGlossiness(0.5f), S_OK);
  EXPECT_EQ(qorModelBuilder_MaterialOpacity(0.25f), S_OK);
  EXPECT_EQ(qorModelBuilder_MaterialTwoSided(1), S_OK);
  EXPECT_EQ(qorModelBuilder_MaterialRenderState(27, 1), S_OK);
  EXPECT_EQ(qorModelBuilder_MaterialRenderState(27, 0), S_OK);  // replaces
  EXPECT_EQ(qorModelBuilder_EndMaterial(), S_OK);
  ModelRec m = EndAndParse();
  // The file puts the default material first, so builder material i is materials[i + 1].
  ASSERT_EQ(m.materials.size(), 3u);

  const MaterialRec& plain = m.materials[1];
  EXPECT_EQ(plain.name, "plain");
  EXPECT_EQ(plain.ambient, (std::array<float, 4>{0, 0, 0, 1}));
  EXPECT_EQ(plain.diffuse, (std::array<float, 4>{1, 1, 1, 1}));
  EXPECT_EQ(plain.specular[0], 1.0f);
  EXPECT_EQ(plain.emissive[1], 0.0f);
  EXPECT_NEAR(plain.power, 16.0f, 1e-4f);

  const MaterialRec& shiny = m.materials[2];
  // Half of the diffuse (0.5, 0.25, 1) that stood when self-illumination was set; the white
  // diffuse set later must not reach it.
  ExpectVec(shiny.emissive.data(), 0.25f, 0.125f, 0.5f);
  ExpectVec(shiny.specular.data(), 0.25f, 0.5f, 0.125f);
  EXPECT_NEAR(shiny.power, 4.0f * 32.0f, 1e-3f);  // 4 × 2^(10 × 0.5)
  // An opacity of 0.25 is stored as 1 - 0.25 in the diffuse alpha.
  EXPECT_FLOAT_EQ(shiny.diffuse[3], 0.75f);
  ASSERT_NE(shiny.RenderState(22), nullptr);
  EXPECT_EQ(shiny.RenderState(22)->value, 1u);  // two-sided: no culling
  // Counted by hand, because RenderState gives back a single entry and would not show a second one
  // for the same state.
  int count27 = 0;
  for (const State3& s : shiny.renderStates) count27 += s.state == 27;
  EXPECT_EQ(count27, 1);
  EXPECT_EQ(shiny.RenderState(27)->value, 0u);
}

TEST_F(BuilderTest, TexturePathsFormTheBlob) {
  ASSERT_EQ(qorModelBuilder_BeginModel("paths"), S_OK);
  EXPECT_EQ(qorModelBuilder_TexturePath("a"), S_OK);
  EXPECT_EQ(qorModelBuilder_TexturePath("bc"), S_OK);
  ModelRec m = EndAndParse();
  // Each path is closed by ';' and one zero byte ends the list: "a;" is 2 bytes, "bc;" 3, and 2 +
  // 3 + 1 = 6.
  EXPECT_EQ(m.blobSize, 6u);
  EXPECT_EQ(m.blob, (std::vector<uint8_t>{'a', ';', 'b', 'c', ';', 0}));
}

TEST_F(BuilderTest, MaterialKeyTracksReachTheMaterial) {
  ASSERT_EQ(qorModelBuilder_BeginModel("keys"), S_OK);
  ASSERT_EQ(qorModelBuilder_BeginMaterial("keyed"), S_OK);
  ASSERT_EQ(qorModelBuilder_MaterialBeginAnimKeys(), S_OK);
  EXPECT_EQ(qorModelBuilder_MaterialDiffuseKey(0, 1, 0, 0, 1), S_OK);
  EXPECT_EQ(qorModelBuilder_MaterialDiffuseKey(1, 0, 1, 0, 1), S_OK);
  EXPECT_EQ(qorModelBuilder_MaterialEmissiveKey(0, 0, 0, 1, 1), S_OK);
  EXPECT_EQ(qorModelBuilder_MaterialOpacityKey(0, 0.5f), S_OK);
  EXPECT_EQ(qorModelBuilder_MaterialEmissiveFloatKey(2, 0.75f), S_OK);
  EXPECT_EQ(qorModelBuilder_EndMaterial(), E_FAIL);  // the key block is still open
  EXPECT_EQ(qorModelBuilder_MaterialEndAnimKeys(), S_OK);
  EXPECT_EQ(qorModelBuilder_EndMaterial(), S_OK);
  ModelRec m = EndAndParse();
  const MaterialRec& k = m.materials[1];
  EXPECT_EQ(k.keyTracks, 1u);
  // The counts go by track: 0 is diffuse, 3 emissive colour, 4 opacity and 5 the emissive number.
  EXPECT_EQ(k.keyCounts[0], 2u);
  EXPECT_EQ(k.keyCounts[3], 1u);
  EXPECT_EQ(k.keyCounts[4], 1u);
  EXPECT_EQ(k.keyCounts[5], 1u);
  // A key begins with its time, so colorKeys[0][1] is (1, 0, 1, 0, 1) and element 2 is its green
  // part.
  EXPECT_EQ(k.colorKeys[0][1][2], 1.0f);
  EXPECT_EQ(k.opacityKeys[0][1], 0.5f);
  EXPECT_EQ(k.selfIllumKeys[0][0], 2.0f);
}

// ---- maps --------------------------------------------------------------------------------------

struct MapCase {
  const char* what;
  float scale[3];
  float offset[2];
  float angle;
  bool coordIndex;  // a texture-coordinate-index stage state: translation in the fourth row
  // The upper left 2 × 2 part of the matrix, elements 0, 1, 4 and 5, and the translation of u and
  // v. Points are row vectors: u' = u × expect11 + v × expect21 + tu.
  float expect11, expect12, expect21, expect22, tu, tv;
};

class BuilderMapMatrix : public BuilderTest, public ::testing::WithParamInterface<MapCase> {};

TEST_P(BuilderMapMatrix, MatrixOfEachKind) {
  const MapCase& c = GetParam();
  ASSERT_EQ(qorModelBuilder_BeginModel("maps"), S_OK);
  ASSERT_EQ(qorModelBuilder_BeginMaterial("m"), S_OK);
  ASSERT_EQ(qorModelBuilder_BeginMap(), S_OK);
  EXPECT_EQ(qorModelBuilder_MapTexture("t.dds"), S_OK);
  if (c.coordIndex) {
    EXPECT_EQ(qorModelBuilder_MapTextureStageState(11, 1), S_OK);
  }
  EXPECT_EQ(qorModelBuilder_MapScale(c.scale[0], c.scale[1], c.scale[2]), S_OK);
  EXPECT_EQ(qorModelBuilder_MapOffset(c.offset[0], c.offset[1], 7.0f), S_OK);
  EXPECT_EQ(qorModelBuilder_MapAngle(c.angle), S_OK);
  EXPECT_EQ(qorModelBuilder_EndMap(), S_OK);
  EXPECT_EQ(qorModelBuilder_EndMaterial(), S_OK);
  ModelRec m = EndAndParse();
  ASSERT_EQ(m.materials[1].maps.size(), 1u);
  const MapRec& map = m.materials[1].maps[0];
  EXPECT_EQ(map.matrixFlag, 1u);
  // Stage state 24 with the value 2 comes with a matrix and also with scrolling; a still map
  // without either has no such entry.
  ASSERT_NE(map.Stage(24), nullptr);
  EXPECT_EQ(map.Stage(24)->value, 2u);
  const auto& t = map.matrix;
  EXPECT_NEAR(t[0], c.expect11, kEps);
  EXPECT_NEAR(t[1], c.expect12, kEps);
  EXPECT_NEAR(t[4], c.expect21, kEps);
  EXPECT_NEAR(t[5], c.expect22, kEps);
  // Coordinates that come from the vertex are two numbers with an implied 1 in third place, so
  // their translation stands in row three, elements 8 and 9. Generated coordinates have three
  // components and the 1 in fourth place, hence elements 12 and 13. The row not in use must stay
  // zero.
  int row = c.coordIndex ? 12 : 8, other = c.coordIndex ? 8 : 12;
  EXPECT_NEAR(t[row], c.tu, kEps);
  EXPECT_NEAR(t[row + 1], c.tv, kEps);
  EXPECT_EQ(t[other], 0.0f);
  EXPECT_EQ(t[other + 1], 0.0f);
  EXPECT_EQ(t[10], 1.0f);
  EXPECT_EQ(t[15], 1.0f);
  EXPECT_EQ(map.offsets[2], 7.0f);  // stored, outside the matrix
}

const float kHalfPi = 1.5707963f;
// Quarter turn, by hand: the point (0.5, 0.5) goes to u' = 0.5 × 0 + 0.5 × 1 + 0 = 0.5 and v' =
// 0.5 × -1 + 0.5 × 0 + 1 = 0.5, so the middle stays in place. The last case gives the matrix that
// ReflectionMap sets up.
INSTANTIATE_TEST_SUITE_P(
    Kinds, BuilderMapMatrix,
    ::testing::Values(
        // Scaling happens about the coordinate origin.
        MapCase{"scale", {2, 2, 1}, {0, 0}, 0, false, 2, 0, 0, 2, 0, 0},
        MapCase{"offset", {1, 1, 1}, {0.25f, 0.5f}, 0, false, 1, 0, 0, 1, 0.25f, 0.5f},
        // Rotation about (0.5, 0.5): c = 0, s = 1.
        MapCase{"angle", {1, 1, 1}, {0, 0}, kHalfPi, false, 0, -1, 1, 0, 0, 1},
        MapCase{"angle with index", {1, 1, 1}, {0, 0}, kHalfPi, true, 0, -1, 1, 0, 0, 1},
        MapCase{"scale with index", {0.5f, -0.5f, 1}, {0.5f, 0.5f}, 0, true, 0.5f, 0, 0, -0.5f, 0.5f, 0.5f}),
    [](const auto& info) {
      std::string n = info.param.what;
      for (char& ch : n)
        if (ch == ' ') ch = '_';
      return n;
    });

TEST_F(BuilderTest, MapRecordFieldsAndScrolling) {
  ASSERT_EQ(qorModelBuilder_BeginModel("maps"), S_OK);
  ASSERT_EQ(qorModelBuilder_BeginMaterial("m"), S_OK);
  // An animated, scrolling map: scrolling keeps the scale out of the matrix.
  ASSERT_EQ(qorModelBuilder_BeginMap(), S_OK);
  EXPECT_EQ(qorModelBuilder_MapTexture("a.dds"), S_OK);
  EXPECT_EQ(qorModelBuilder_MapTexture("b.dds"), S_OK);
  EXPECT_EQ(qorModelBuilder_MapFrameRate(3), S_OK);
  EXPECT_EQ(qorModelBuilder_MapPrefferedFormat(D3DX_SF_A8R8G8B8), S_OK);
  EXPECT_EQ(qorModelBuilder_MapGenerateMipMaps(0), S_OK);
  EXPECT_EQ(qorModelBuilder_MapFadeMipmaps(1, 0.25f, 0.75f), S_OK);
  EXPECT_EQ(qorModelBuilder_MapSpeeds(0.5f, 0.25f, 0.125f, 1.0f), S_OK);
  EXPECT_EQ(qorModelBuilder_MapScale(2, 2, 1), S_OK);
  // Setting a state twice keeps one entry with the later value; the count further down checks the
  // file for it.
  EXPECT_EQ(qorModelBuilder_MapTextureStageState(1, 4), S_OK);
  EXPECT_EQ(qorModelBuilder_MapTextureStageState(1, 7), S_OK);
  DWORD* value = nullptr;
  // The lookup works on the map that is open: it fails for a state that was not set and, after
  // EndMap, for one that was.
  ASSERT_EQ(qorModelBuilder_FindMapTextureStageState(1, &value), S_OK);
  EXPECT_EQ(*value, 7u);
  EXPECT_EQ(qorModelBuilder_FindMapTextureStageState(2, &value), E_FAIL);
  EXPECT_EQ(qorModelBuilder_EndMap(), S_OK);
  // A still map: period 0, no matrix.
  ASSERT_EQ(qorModelBuilder_BeginMap(), S_OK);
  EXPECT_EQ(qorModelBuilder_MapTexture("still.dds"), S_OK);
  EXPECT_EQ(qorModelBuilder_EndMap(), S_OK);
  EXPECT_EQ(qorModelBuilder_FindMapTextureStageState(1, &value), E_FAIL);  // no map open
  EXPECT_EQ(qorModelBuilder_EndMaterial(), S_OK);
  ModelRec m = EndAndParse();
  ASSERT_EQ(m.materials[1].maps.size(), 2u);
  const MapRec& a = m.materials[1].maps[0];
  EXPECT_EQ(a.frames, (std::vector<std::string>{"a.dds", "b.dds"}));
  // A rate of 3 is stored as a whole period: 1000 / 3, cut to 333.
  EXPECT_EQ(a.framePeriod, 333u);
  EXPECT_EQ(a.format, uint32_t(D3DX_SF_A8R8G8B8));
  EXPECT_EQ(a.mipMaps, 0u);
  EXPECT_EQ(a.fade, 1u);
  EXPECT_EQ(a.fade2, 0.75f);
  EXPECT_EQ(a.scrolling, 1u);
  EXPECT_EQ(a.speeds[3], 1.0f);
  EXPECT_EQ(a.matrixFlag, 0u);
  EXPECT_EQ(a.scales[0], 2.0f);
  ASSERT_NE(a.Stage(24), nullptr);
  EXPECT_EQ(a.Stage(24)->value, 2u);
  int colorOps = 0;
  for (const State3& s : a.stageStates) colorOps += s.state == 1;
  EXPECT_EQ(colorOps, 1);
  EXPECT_EQ(a.Stage(1)->value, 7u);
  const MapRec& still = m.materials[1].maps[1];
  EXPECT_EQ(still.framePeriod, 0u);
  EXPECT_EQ(still.matrixFlag, 0u);
  EXPECT_EQ(still.Stage(24), nullptr);
  EXPECT_EQ(still.mipMaps, 1u);
  EXPECT_EQ(still.scales[0], 1.0f);
}

TEST_F(BuilderTest, MapShortcutsAndTheReflectionMapCoordinates) {
  ASSERT_EQ(qorModelBuilder_BeginModel("shortcuts"), S_OK);
  ASSERT_EQ(qorModelBuilder_BeginMaterial("m"), S_OK);
  EXPECT_EQ(qorModelBuilder_AmbientMap("amb.dds"), S_OK);
  EXPECT_EQ(qorModelBuilder_DiffuseMap("dif.dds"), S_OK);
  EXPECT_EQ(qorModelBuilder_ReflectionMap("env.dds"), S_OK);
  // These three calls fail and add no map; the material stays open and closes with the three maps
  // made before them.
  EXPECT_EQ(qorModelBuilder_BumpMap("bump.dds"), E_FAIL);
  EXPECT_EQ(qorModelBuilder_ReliefMap("relief.dds"), E_FAIL);
  EXPECT_EQ(qorModelBuilder_SortTranslucent(), E_FAIL);
  EXPECT_EQ(qorModelBuilder_EndMaterial(), S_OK);
  ModelRec m = EndAndParse();
  const MaterialRec& mat = m.materials[1];
  ASSERT_EQ(mat.maps.size(), 3u);
  EXPECT_EQ(mat.diffuse[0], 1.0f);  // DiffuseMap came after AmbientMap
  // Stage state 1 tells the shortcuts apart: 7 for the ambient and reflection maps, 4 for the
  // diffuse map.
  EXPECT_EQ(mat.maps[0].Stage(1)->value, 7u);
  EXPECT_EQ(mat.maps[1].Stage(1)->value, 4u);
  EXPECT_EQ(mat.maps[1].matrixFlag, 0u);
  const MapRec& r = mat.maps[2];
  EXPECT_EQ(r.frames[0], "env.dds");
  ASSERT_NE(r.Stage(11), nullptr);
  EXPECT_EQ(r.Stage(11)->value, 0x10000u);  // camera-space normal
  EXPECT_EQ(r.Stage(24)->value, 2u);
  EXPECT_EQ(r.Stage(1)->value, 7u);
  EXPECT_EQ(r.matrixFlag, 1u);
  // u = 0.5 nx + 0.5, v = -0.5 ny + 0.5: the translation stands in the fourth row.
  EXPECT_NEAR(r.matrix[0], 0.5f, kEps);
  // Because of the minus sign a normal pointing up, ny = 1, gives v = 0, the top row of the
  // texture, and ny = -1 gives v = 1.
  EXPECT_NEAR(r.matrix[5], -0.5f, kEps);
  EXPECT_NEAR(r.matrix[12], 0.5f, kEps);
  EXPECT_NEAR(r.matrix[13], 0.5f, kEps);
  EXPECT_EQ(r.matrix[8], 0.0f);
  EXPECT_EQ(r.matrix[9], 0.0f);
}

TEST_F(BuilderTest, NinthMapIsRefusedAndShortcutsSwallowIt) {
  ASSERT_EQ(qorModelBuilder_BeginModel("eight"), S_OK);
  ASSERT_EQ(qorModelBuilder_BeginMaterial("m"), S_OK);
  // Eight maps is the limit for a material. Maps without a texture count as well.
  for (int i = 0; i < 8; ++i) {
    ASSERT_EQ(qorModelBuilder_BeginMap(), S_OK);
    ASSERT_EQ(qorModelBuilder_EndMap(), S_OK);
  }
  EXPECT_EQ(qorModelBuilder_BeginMap(), E_FAIL);
  // Diffuse is set away from white first, so that the check at the end can see DiffuseMap set it
  // back to 1 although its texture was dropped for want of a free map.
  EXPECT_EQ(qorModelBuilder_MaterialDiffuse(0.5f, 0.5f, 0.5f), S_OK);
  EXPECT_EQ(qorModelBuilder_DiffuseMap("late.dds"), S_OK);
  EXPECT_EQ(qorModelBuilder_EndMaterial(), S_OK);
  ModelRec m = EndAndParse();
  EXPECT_EQ(m.materials[1].maps.size(), 8u);
  EXPECT_EQ(m.materials[1].diffuse[0], 1.0f);
}

// ---- renderables ---------------------------------------------------------------------------

TEST_F(BuilderTest, RenderableLevelRule) {
  ASSERT_EQ(qorModelBuilder_BeginModel("levels"), S_OK);
  EXPECT_EQ(qorModelBuilder_BeginDummy("first", 1), E_FAIL);  // the first must be a root
  ASSERT_EQ(qorModelBuilder_BeginDummy("root", 0), S_OK);
  EXPECT_EQ(qorModelBuilder_BeginDummy("nested", 0), E_FAIL);  // one open at a time
  ASSERT_EQ(qorModelBuilder_EndDummy(), S_OK);
  // After a root at level 0 the next renderable may be at level 0 or 1. A refused Begin leaves
  // nothing open, so the next call starts from the same state.
  EXPECT_EQ(qorModelBuilder_BeginMesh("skip", 2), E_FAIL);
  EXPECT_EQ(qorModelBuilder_BeginMesh("negative", -1), E_FAIL);
  ASSERT_EQ(qorModelBuilder_BeginMesh("child", 1), S_OK);
  ASSERT_EQ(qorModelBuilder_EndMesh(), S_OK);
  ASSERT_EQ(qorModelBuilder_BeginFlare("grandchild", 2), S_OK);
  ASSERT_EQ(qorModelBuilder_EndFlare(), S_OK);
  ASSERT_EQ(qorModelBuilder_BeginParticle("root2", 0), S_OK);
  ASSERT_EQ(qorModelBuilder_EndParticle(), S_OK);
  ModelRec m = EndAndParse();
  ASSERT_EQ(m.nodes.size(), 4u);
  EXPECT_EQ(m.nodes[0].classId, 16u);
  EXPECT_EQ(m.nodes[1].classId, 2u);
  EXPECT_EQ(m.nodes[1].level, 1u);
  EXPECT_EQ(m.nodes[1].finished, 1u);
  EXPECT_EQ(m.nodes[2].classId, 4u);
  EXPECT_EQ(m.nodes[2].level, 2u);
  EXPECT_EQ(m.nodes[3].classId, 8u);
}

TEST_F(BuilderTest, SequencesVisibilityKeysAndFrames) {
  ASSERT_EQ(qorModelBuilder_BeginModel("anim"), S_OK);
  ASSERT_EQ(qorModelBuilder_BeginDummy("node", 0), S_OK);
  // The X row has length 2: the frame is stored as given, scale included, and is not normalised.
  const float x[3] = {2, 0, 0}, y[3] = {0, 1, 0}, z[3] = {0, 0, 1}, p[3] = {1, 2, 3};
  EXPECT_EQ(qorModelBuilder_Matrix(x, y, z, p), S_OK);
  ASSERT_EQ(qorModelBuilder_BeginAnimSequence("dropped"), S_OK);
  // Key time 0 is used again by the next sequence, so a key left over from the dropped one would
  // show in its count.
  EXPECT_EQ(qorModelBuilder_AnimKeyPosition(0, 9, 9, 9, 1), S_OK);
  ASSERT_EQ(qorModelBuilder_BeginAnimSequence("walk"), S_OK);  // drops the open one
  EXPECT_EQ(qorModelBuilder_AnimKeyPosition(0, 1, 2, 3, 77), S_OK);
  EXPECT_EQ(qorModelBuilder_AnimKeyPosition(1, 4, 5, 6, 78), S_OK);
  EXPECT_EQ(qorModelBuilder_AnimKeyScale(0, 1, 1, 1, 5), S_OK);
  EXPECT_EQ(qorModelBuilder_AnimKeyRotation(0, 0, 0, 0, 1, 6), S_OK);
  EXPECT_EQ(qorModelBuilder_EnableAnimSequence(1), S_OK);
  EXPECT_EQ(qorModelBuilder_EndDummy(), E_FAIL);  // the sequence is open
  EXPECT_EQ(qorModelBuilder_EndAnimSequence(), S_OK);
  ASSERT_EQ(qorModelBuilder_BeginVisibilityKeys(), S_OK);
  EXPECT_EQ(qorModelBuilder_VisibilityKey(0, 1), S_OK);
  EXPECT_EQ(qorModelBuilder_VisibilityKey(0.5f, 0), S_OK);
  EXPECT_EQ(qorModelBuilder_EndVisibilityKeys(), S_OK);
  ASSERT_EQ(qorModelBuilder_EndDummy(), S_OK);
  ModelRec m = EndAndParse();
  const NodeRec& n = m.nodes[0];
  ASSERT_EQ(n.sequences.size(), 1u);
  const SequenceRec& s = n.sequences[0];
  EXPECT_EQ(s.name, "walk");
  EXPECT_EQ(s.enabled, 1u);
  EXPECT_EQ(s.positionCount, 2u);
  EXPECT_EQ(s.positions[1][1], 78u);  // the tag, unchanged
  EXPECT_EQ(s.scaleCount, 1u);
  EXPECT_EQ(s.rotationCount, 1u);
  EXPECT_EQ(s.rotations[0][1], 6u);
  EXPECT_EQ(n.visibility, (std::vector<std::pair<float, uint32_t>>{{0.0f, 1u}, {0.5f, 0u}}));
  // Rows (X, 0), (Y, 0), (Z, 0), (P, 1).
  const std::array<float, 16> expected = {2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1};
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(n.local[i], expected[i], 1e-5f) << i;
  EXPECT_EQ(n.mirrored, 0u);
}

TEST_F(BuilderTest, MirroredFlagFollowsTheParent) {
  const float px[3] = {1, 0, 0}, nx[3] = {-1, 0, 0}, y[3] = {0, 1, 0}, z[3] = {0, 0, 1}, o[3] = {0, 0, 0};
  // A node is mirrored when the determinants of its own frame and its parent's multiply to a
  // negative number. Parent: -1. First child: -1 × -1 = 1. Second child: 1 × -1 = -1, although its
  // own frame is plain. The last node is a root again and depends on itself alone.
  ASSERT_EQ(qorModelBuilder_BeginModel("mirror"), S_OK);
  ASSERT_EQ(qorModelBuilder_BeginDummy("parent", 0), S_OK);
  EXPECT_EQ(qorModelBuilder_Matrix(nx, y, z, o), S_OK);
  ASSERT_EQ(qorModelBuilder_EndDummy(), S_OK);
  ASSERT_EQ(qorModelBuilder_BeginDummy("left under mirrored", 1), S_OK);
  EXPECT_EQ(qorModelBuilder_Matrix(nx, y, z, o), S_OK);
  ASSERT_EQ(qorModelBuilder_EndDummy(), S_OK);
  ASSERT_EQ(qorModelBuilder_BeginDummy("right under mirrored", 1), S_OK);
  EXPECT_EQ(qorModelBuilder_Matrix(px, y, z, o), S_OK);
  ASSERT_EQ(qorModelBuilder_EndDummy(), S_OK);
  ASSERT_EQ(qorModelBuilder_BeginDummy("root", 0), S_OK);
  EXPECT_EQ(qorModelBuilder_Matrix(px, y, z, o), S_OK);
  ASSERT_EQ(qorModelBuilder_EndDummy(), S_OK);
  ModelRec m = EndAndParse();
  EXPECT_EQ(m.nodes[0].mirrored, 1u);
  EXPECT_EQ(m.nodes[1].mirrored, 0u);
  EXPECT_EQ(m.nodes[2].mirrored, 1u);
  EXPECT_EQ(m.nodes[3].mirrored, 0u);
}

// The stored colour is the given one with its alpha byte cleared and each other byte scaled by the
// opacity in percent, after the percent is held to 0 to 100. At 50, 0x80, 0x40 and 0xC0 become
// 0x40, 0x20 and 0x60; 150 counts as 100 and -20 as 0.
struct FlareCase {
  float opacity;
  uint32_t color, stored;
};
class BuilderFlare : public BuilderTest, public ::testing::WithParamInterface<FlareCase> {};

TEST_P(BuilderFlare, EndFlareColourBytes) {
  ASSERT_EQ(qorModelBuilder_BeginModel("flare"), S_OK);
  ASSERT_EQ(qorModelBuilder_BeginFlare("glow", 0), S_OK);
  EXPECT_EQ(qorModelBuilder_FlareTexture("missing_flare.dds"), S_OK);  // not reported
  EXPECT_EQ(qorModelBuilder_FlareSize(4, 2), S_OK);
  EXPECT_EQ(qorModelBuilder_FlareColor(GetParam().color), S_OK);
  EXPECT_EQ(qorModelBuilder_FlareOpacity(GetParam().opacity), S_OK);
  EXPECT_EQ(qorModelBuilder_FlarePower(2), S_OK);
  EXPECT_EQ(qorModelBuilder_FlarePerspective(1), S_OK);
  EXPECT_EQ(qorModelBuilder_FlareZEnable(1), S_OK);
  EXPECT_EQ(qorModelBuilder_FlareModulate(2), S_OK);
  EXPECT_EQ(qorModelBuilder_Vertex(0, 0, 0), E_FAIL);  // geometry belongs to meshes
  ASSERT_EQ(qorModelBuilder_EndFlare(), S_OK);
  ModelRec m = EndAndParse();
  const NodeRec& f = m.nodes[0];
  EXPECT_EQ(f.texture, "missing_flare.dds");
  EXPECT_EQ(f.halfWidth, 2.0f);
  EXPECT_EQ(f.halfHeight, 1.0f);
  EXPECT_EQ(f.color, GetParam().stored);
  EXPECT_EQ(f.power, 2.0f);
  EXPECT_EQ(f.perspective, 1u);
  EXPECT_EQ(f.depthTest, 1u);
  EXPECT_EQ(f.modulate, 2u);
  // Left pair, then right pair: the order in which a triangle strip covers the square. All four
  // corners repeat the flare's colour.
  const float uv[4][2] = {{0, 1}, {0, 0}, {1, 1}, {1, 0}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(f.flareVertices[i].color, GetParam().stored);
    EXPECT_EQ(f.flareVertices[i].specular, 0u);
    EXPECT_EQ(f.flareVertices[i].u, uv[i][0]);
    EXPECT_EQ(f.flareVertices[i].v, uv[i][1]);
  }
}

// Numbered by case, because a value such as -20 holds a character that a GoogleTest name may not:
// percent_2 is the third case, not two percent.
INSTANTIATE_TEST_SUITE_P(Opacity, BuilderFlare,
                         ::testing::Values(FlareCase{50, 0xFF8040C0u, 0x00402060u},
                                           FlareCase{150, 0xFF8040C0u, 0x008040C0u},
                                           FlareCase{-20, 0xFF8040C0u, 0x00000000u},
                                           FlareCase{100, 0x12FF01FFu, 0x00FF01FFu}),
                         [](const auto& info) { return "percent_" + std::to_string(info.index); });

TEST_F(BuilderTest, LodChainsWireTheirMeshes) {
  ASSERT_EQ(qorModelBuilder_BeginModel("lod"), S_OK);
  // The dummy takes index 0, so that the meshes start at 1 and a link, which is an index plus one,
  // differs from the level's place in the chain.
  ASSERT_EQ(qorModelBuilder_BeginDummy("Hook", 0), S_OK);
  ASSERT_EQ(qorModelBuilder_EndDummy(), S_OK);
  for (const char* name : {"High", "Mid", "Low", "Other"}) {
    ASSERT_EQ(qorModelBuilder_BeginMesh(name, 0), S_OK);
    ASSERT_EQ(qorModelBuilder_EndMesh(), S_OK);
  }
  EXPECT_EQ(qorModelBuilder_AddLODLevel("High", 10), E_FAIL);  // no chain open
  ASSERT_EQ(qorModelBuilder_BeginLODChain(), S_OK);
  EXPECT_EQ(qorModelBuilder_BeginLODChain(), E_FAIL);
  EXPECT_EQ(qorModelBuilder_AddLODLevel("high", 10), S_OK);  // names match in any case
  // Refused at an equal distance too: it must exceed the last accepted one. The refused calls that
  // follow leave the chain as it was, so Mid can still join at 50.
  EXPECT_EQ(qorModelBuilder_AddLODLevel("Mid", 10), E_FAIL);  // distances increase
  EXPECT_EQ(qorModelBuilder_AddLODLevel("nothing", 50), E_FAIL);
  EXPECT_EQ(qorModelBuilder_AddLODLevel("Hook", 50), E_FAIL);  // a dummy has no level of detail
  EXPECT_EQ(qorModelBuilder_AddLODLevel("MID", 50), S_OK);
  EXPECT_EQ(qorModelBuilder_AddLODLevel("Low", 200), S_OK);
  EXPECT_EQ(qorModelBuilder_EndLODChain(), S_OK);
  EXPECT_EQ(qorModelBuilder_EndLODChain(), E_FAIL);
  ModelRec m = EndAndParse();
  const NodeRec &high = m.nodes[1], &mid = m.nodes[2], &low = m.nodes[3], &other = m.nodes[4];
  // Each level begins where the level before it ends: 0 to 10, 10 to 50, 50 to 200. The first has
  // no previous link and the last no next one, which is stored as 0.
  EXPECT_EQ(high.lodNear, 0.0f);
  EXPECT_EQ(high.lodFar, 10.0f);
  EXPECT_EQ(high.previousLod, 0u);
  EXPECT_EQ(high.nextLod, 3u);  // index 2, plus one
  EXPECT_EQ(mid.lodNear, 10.0f);
  EXPECT_EQ(mid.lodFar, 50.0f);
  EXPECT_EQ(mid.previousLod, 2u);
  EXPECT_EQ(mid.nextLod, 4u);
  EXPECT_EQ(low.lodNear, 50.0f);
  EXPECT_EQ(low.lodFar, 200.0f);
  EXPECT_EQ(low.previousLod, 3u);
  EXPECT_EQ(low.nextLod, 0u);
  EXPECT_EQ(other.nextLod + other.previousLod, 0u);
}

// ---- mesh geometry -------------------------------------------------------------------------------

TEST_F(BuilderTest, CubeSplitsBySideAndWeldsWhenSmooth) {
  // The vertices field is the number expected in the file for the cube's 36 triangle corners: 6
  // sides × 4 corners = 24 with a group per side, 8 when all sides smooth together, and 12
  // triangles × 3 = 36 when no corner may be shared. Group 0 smooths with nothing, and faceted
  // outweighs the group.
  struct Case {
    const char* what;
    DWORD (*smoothing)(int side);
    int faceted;
    uint32_t vertices;
  };
  const Case cases[] = {
      {"a group per side", [](int s) { return DWORD(1u << s); }, 0, 24},
      {"one group", [](int) { return DWORD(1); }, 0, 8},
      {"no group", [](int) { return DWORD(0); }, 0, 36},
      {"faceted", [](int) { return DWORD(1); }, 1, 36},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(qorModelBuilder_BeginModel("cube"), S_OK);
    ASSERT_EQ(qorModelBuilder_BeginMaterial("m"), S_OK);
    qorModelBuilder_MaterialFaceted(c.faceted);
    ASSERT_EQ(qorModelBuilder_EndMaterial(), S_OK);
    ASSERT_EQ(qorModelBuilder_BeginMesh("cube", 0), S_OK);
    CubeGeometry(c.smoothing, 0);
    ASSERT_EQ(qorModelBuilder_EndMesh(), S_OK);
    ModelRec m = EndAndParse();
    ASSERT_EQ(m.nodes.size(), 1u);
    ASSERT_EQ(m.nodes[0].subsets.size(), 1u);
    const SubsetRec& s = m.nodes[0].subsets[0];
    EXPECT_EQ(s.material, 1u);
    EXPECT_EQ(s.primitive, 4u);
    EXPECT_EQ(s.fvf, 0x112u);
    EXPECT_EQ(s.vertexSize, 32u);
    EXPECT_EQ(s.vertexCount, c.vertices);
    EXPECT_EQ(s.indexCount, 36u);
    for (uint16_t i : s.indices) EXPECT_LT(i, s.vertexCount);
    // Every normal is a unit vector; sides split give axis normals, one group gives corner diagonals.
    for (uint32_t v = 0; v < s.vertexCount; ++v) {
      const float* n = Nrm(s, v);
      EXPECT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1.0f, 1e-4f);
      float ax = std::fabs(n[0]);
      if (c.vertices == 8) {
        // Smoothed corners point away from the centre along all three axes.
        const float* q = Pos(s, v);
        // The product has the sign of the corner's own direction. The bound asks for that sign and
        // a fair share on each axis, not for the exact 1 / √3 = 0.577 of an even diagonal.
        for (int k = 0; k < 3; ++k) EXPECT_GT(n[k] * q[k], 0.2f) << v << " " << k;
      } else if (c.vertices == 24) {
        EXPECT_TRUE(ax < 1e-5f || std::fabs(ax - 1.0f) < 1e-5f) << n[0] << " " << n[1] << " " << n[2];
      }
    }
  }
}

TEST_F(BuilderTest, TextureCoordinatesWeldWithinTheDistance) {
  struct Case {
    // How far the second face's u coordinates lie from the first face's at both shared corners.
    // 0.00005 still welds and 0.0002 does not, so the limit lies between them.
    float delta;
    uint32_t vertices;
  };
  for (Case c : {Case{0.00005f, 4}, Case{0.0002f, 6}, Case{0.0f, 4}}) {
    SCOPED_TRACE(c.delta);
    ASSERT_EQ(qorModelBuilder_BeginModel("weld"), S_OK);
    ASSERT_EQ(qorModelBuilder_BeginMesh("quad", 0), S_OK);
    Quad();
    // Faces share the edge 1-2; the second face gives its corners coordinates off by delta.
    ASSERT_EQ(qorModelBuilder_Face(0, 1, 2, 1, 1, 1, 1, -1, 0.0f, 0.0f, 0.5f, 0.5f, 0.25f, 0.75f), S_OK);
    ASSERT_EQ(qorModelBuilder_Face(2, 1, 3, 1, 1, 1, 1, -1, 0.25f + c.delta, 0.75f, 0.5f + c.delta, 0.5f, 1, 1),
              S_OK);
    ASSERT_EQ(qorModelBuilder_EndMesh(), S_OK);
    ModelRec m = EndAndParse();
    const SubsetRec& s = m.nodes[0].subsets[0];
    EXPECT_EQ(s.vertexCount, c.vertices);
    // Indices 0 to 2 are corners 0, 1, 2 of the first face and 3 to 5 corners 2, 1, 3 of the
    // second. Vertex 1 is therefore found at places 1 and 4, vertex 2 at 2 and 3.
    if (c.vertices == 4) {
      // The shared corners carry the average.
      EXPECT_EQ(s.indices[1], s.indices[4]);
      EXPECT_EQ(s.indices[2], s.indices[3]);
      // For a delta of 0.00005 the average is 0.500025; the tolerance of 0.000001 is tight enough
      // to tell it from either input.
      EXPECT_NEAR(Uv(s, s.indices[1])[0], 0.5f + c.delta / 2, 1e-6f);
      EXPECT_NEAR(Uv(s, s.indices[2])[0], 0.25f + c.delta / 2, 1e-6f);
    } else {
      EXPECT_NE(s.indices[1], s.indices[4]);
      EXPECT_NE(s.indices[2], s.indices[3]);
      EXPECT_EQ(Uv(s, s.indices[1])[0], 0.5f);
      EXPECT_NEAR(Uv(s, s.indices[4])[0], 0.5002f, 1e-6f);
    }
  }
}

TEST_F(BuilderTest, SecondChannelKeepsVerticesApart) {
  ASSERT_EQ(qorModelBuilder_BeginModel("channel"), S_OK);
  ASSERT_EQ(qorModelBuilder_BeginMesh("quad", 0), S_OK);
  Quad();
  // The first channel is zero throughout, so on its own it would weld the quad to four vertices.
  ASSERT_EQ(qorModelBuilder_Face(0, 1, 2, 1, 1, 1, 1, -1, 0, 0, 0, 0, 0, 0), S_OK);
  ASSERT_EQ(qorModelBuilder_Face(2, 1, 3, 1, 1, 1, 1, -1, 0, 0, 0, 0, 0, 0), S_OK);
  ASSERT_EQ(qorModelBuilder_BeginMapChannel(), S_OK);
  // One call for a face, in the order of the Face calls, with a coordinate pair for each corner.
  // The second pair of the second call belongs to vertex 1, the middle corner of (2, 1, 3).
  EXPECT_EQ(qorModelBuilder_MapChannelFace(0, 0, 0, 0, 0, 0), S_OK);
  EXPECT_EQ(qorModelBuilder_MapChannelFace(0, 0, 0.5f, 0, 0, 0), S_OK);  // vertex 1 differs
  EXPECT_EQ(qorModelBulider_EndMapChannel(), S_OK);
  EXPECT_EQ(qorModelBuilder_BeginMapChannel(), E_FAIL);  // one channel per mesh
  ASSERT_EQ(qorModelBuilder_EndMesh(), S_OK);
  ModelRec m = EndAndParse();
  EXPECT_EQ(m.nodes[0].subsets[0].vertexCount, 5u);
}

TEST_F(BuilderTest, SubsetsFollowMaterialsInOrderOfFirstUse) {
  ASSERT_EQ(qorModelBuilder_BeginModel("subsets"), S_OK);
  for (const char* name : {"one", "two"}) {
    ASSERT_EQ(qorModelBuilder_BeginMaterial(name), S_OK);
    ASSERT_EQ(qorModelBuilder_EndMaterial(), S_OK);
  }
  ASSERT_EQ(qorModelBuilder_BeginMesh("mesh", 0), S_OK);
  for (int i = 0; i < 6; ++i) qorModelBuilder_Vertex(float(i), float(i % 2), float(i / 3));
  // Face f uses materials[f]: faces 0 and 2 share material 1, face 1 takes the default through -1,
  // face 3 material 0. In order of first use that makes the subsets 1, -1, 0, and with the default
  // first in the file 2, 0, 1.
  const int materials[4] = {1, -1, 1, 0};
  for (int f = 0; f < 4; ++f)
    ASSERT_EQ(qorModelBuilder_Face(f, f + 1, f + 2, 1, 1, 1, 1, materials[f], 0, 0, 0, 0, 0, 0), S_OK);
  ASSERT_EQ(qorModelBuilder_EndMesh(), S_OK);
  ModelRec m = EndAndParse();
  const NodeRec& n = m.nodes[0];
  ASSERT_EQ(n.subsets.size(), 3u);
  EXPECT_EQ(n.subsets[0].material, 2u);
  EXPECT_EQ(n.subsets[1].material, 0u);
  EXPECT_EQ(n.subsets[2].material, 1u);
  EXPECT_EQ(n.subsets[0].indexCount, 6u);
  EXPECT_EQ(n.subsets[1].indexCount, 3u);
}

TEST_F(BuilderTest, SmoothingGroupsJoinTheFirstMatchingVariant) {
  ASSERT_EQ(qorModelBuilder_BeginModel("smooth"), S_OK);
  ASSERT_EQ(qorModelBuilder_BeginMesh("fan", 0), S_OK);
  // Vertex 0 shared by three faces whose planes differ.
  const float p[7][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}, {0, 1, 1}, {1, 1, 0}};
  for (auto& v : p) qorModelBuilder_Vertex(v[0], v[1], v[2]);
  ASSERT_EQ(qorModelBuilder_Face(0, 1, 2, 1, 1, 1, 1, -1, 0, 0, 0, 0, 0, 0), S_OK);  // normal +z or -z
  ASSERT_EQ(qorModelBuilder_Face(0, 3, 4, 2, 1, 1, 1, -1, 0, 0, 0, 0, 0, 0), S_OK);  // in the y = 0 plane
  // Groups are bit masks: 1 and 2 have nothing in common, while 3 overlaps both. The corner joins
  // the earliest variant it overlaps, the one of group 1, and does not pull the group 2 variant
  // in.
  ASSERT_EQ(qorModelBuilder_Face(0, 5, 6, 3, 1, 1, 1, -1, 0, 0, 0, 0, 0, 0), S_OK);
  ASSERT_EQ(qorModelBuilder_EndMesh(), S_OK);
  ModelRec m = EndAndParse();
  const SubsetRec& s = m.nodes[0].subsets[0];
  ASSERT_EQ(s.indexCount, 9u);
  EXPECT_EQ(s.indices[0], s.indices[6]);  // the third face joins the first (1 & 3)
  EXPECT_NE(s.indices[0], s.indices[3]);  // the second keeps its own
  EXPECT_EQ(s.vertexCount, 8u);
  // The joined normal is the normalised sum of faces one and three.
  auto faceNormal = [&](int a, int b, int c) {
    float e1[3], e2[3], n[3];
    for (int k = 0; k < 3; ++k) e1[k] = p[b][k] - p[a][k], e2[k] = p[c][k] - p[b][k];
    n[0] = e1[1] * e2[2] - e1[2] * e2[1], n[1] = e1[2] * e2[0] - e1[0] * e2[2], n[2] = e1[0] * e2[1] - e1[1] * e2[0];
    float l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    return std::array<float, 3>{n[0] / l, n[1] / l, n[2] / l};
  };
  auto n1 = faceNormal(0, 1, 2), n2 = faceNormal(0, 3, 4), n3 = faceNormal(0, 5, 6);
  // Each face adds a unit normal, so its area carries no weight: (0, 0, 1) + (-0.577, 0.577,
  // -0.577) = (-0.577, 0.577, 0.423), which is then normalised.
  float sum[3] = {n1[0] + n3[0], n1[1] + n3[1], n1[2] + n3[2]};
  float l = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
  ExpectVec(Nrm(s, s.indices[0]), sum[0] / l, sum[1] / l, sum[2] / l, 1e-5f);
  ExpectVec(Nrm(s, s.indices[3]), n2[0], n2[1], n2[2], 1e-5f);
}

TEST_F(BuilderTest, WireMaterialEmitsEachVisibleEdgeOnce) {
  ASSERT_EQ(qorModelBuilder_BeginModel("wire"), S_OK);
  ASSERT_EQ(qorModelBuilder_BeginMaterial("wire"), S_OK);
  qorModelBuilder_MaterialWire(1);
  ASSERT_EQ(qorModelBuilder_EndMaterial(), S_OK);
  ASSERT_EQ(qorModelBuilder_BeginMesh("quad", 0), S_OK);
  // x alone names the vertex when the edges are read back, and y = x² keeps three of them from
  // lying on one line.
  for (float p : {0.0f, 1.0f, 2.0f, 3.0f}) qorModelBuilder_Vertex(p, p * p, 1);
  // The three flags after the group mark the edges a-b, b-c and c-a as visible. The second face
  // shows only 0-2, which the first face has drawn as 2-0, and hides its edges to vertex 3.
  ASSERT_EQ(qorModelBuilder_Face(0, 1, 2, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0), S_OK);
  // Edge 2-0 again; vertex 3's corner touches no visible edge.
  ASSERT_EQ(qorModelBuilder_Face(0, 2, 3, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0), S_OK);
  ASSERT_EQ(qorModelBuilder_EndMesh(), S_OK);
  ModelRec m = EndAndParse();
  const SubsetRec& s = m.nodes[0].subsets[0];
  EXPECT_EQ(s.primitive, 2u);
  EXPECT_EQ(s.vertexCount, 3u);
  ASSERT_EQ(s.indexCount, 6u);
  std::set<std::pair<float, float>> edges;
  // Ordered by min and max, so the direction of a line does not matter. The set alone would hide a
  // repeated line; together with the six indices, three pairs, it shows that each edge comes once.
  for (int i = 0; i < 6; i += 2) {
    float a = Pos(s, s.indices[i])[0], b = Pos(s, s.indices[i + 1])[0];
    edges.insert({std::min(a, b), std::max(a, b)});
  }
  EXPECT_EQ(edges, (std::set<std::pair<float, float>>{{0, 1}, {1, 2}, {0, 2}}));
}

TEST_F(BuilderTest, MirroredFrameReversesTheWinding) {
  ASSERT_EQ(qorModelBuilder_BeginModel("mirror"), S_OK);
  ASSERT_EQ(qorModelBuilder_BeginMesh("tri", 0), S_OK);
  // X points backwards, so the determinant is -1. Such a frame turns a triangle's winding round
  // when it is applied; the builder swaps the first two indices beforehand, which keeps the front
  // side in front.
  const float x[3] = {-1, 0, 0}, y[3] = {0, 1, 0}, z[3] = {0, 0, 1}, o[3] = {0, 0, 0};
  ASSERT_EQ(qorModelBuilder_Matrix(x, y, z, o), S_OK);
  qorModelBuilder_Vertex(0, 0, 0);
  qorModelBuilder_Vertex(1, 0, 0);
  qorModelBuilder_Vertex(0, 1, 0);
  ASSERT_EQ(qorModelBuilder_Face(0, 1, 2, 1, 1, 1, 1, -1, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f), S_OK);
  ASSERT_EQ(qorModelBuilder_EndMesh(), S_OK);
  ModelRec m = EndAndParse();
  EXPECT_EQ(m.nodes[0].mirrored, 1u);
  EXPECT_EQ(m.nodes[0].local[0], -1.0f);
  const SubsetRec& s = m.nodes[0].subsets[0];
  // The index order is what changes: vertices, normals and coordinates stay in the order and space
  // in which the face gave them.
  ASSERT_EQ(s.vertexCount, 3u);
  // Triangle b, a, c.
  EXPECT_EQ(s.indices, (std::vector<uint16_t>{1, 0, 2}));
  // Normals as the face gives them in its order a, b, c: (P1 - P0) × (P2 - P1) = +z.
  for (uint32_t v = 0; v < 3; ++v) ExpectVec(Nrm(s, v), 0, 0, 1);
  // Coordinates follow their vertices.
  EXPECT_FLOAT_EQ(Uv(s, 0)[0], 0.1f);
  EXPECT_FLOAT_EQ(Uv(s, 1)[0], 0.3f);
  EXPECT_FLOAT_EQ(Uv(s, 2)[1], 0.6f);
}

TEST_F(BuilderTest, PrimitivesBecomeSubsetsInCallOrder) {
  ASSERT_EQ(qorModelBuilder_BeginModel("primitives"), S_OK);
  ASSERT_EQ(qorModelBuilder_BeginMaterial("m"), S_OK);
  ASSERT_EQ(qorModelBuilder_EndMaterial(), S_OK);
  ASSERT_EQ(qorModelBuilder_BeginMesh("prim", 0), S_OK);
  // Positions only (12 bytes), a line list without indices, then an indexed triangle.
  auto* lines = static_cast<float*>(AllocBlock(2 * 12));
  // A 0x002 vertex is three floats, so element 3 is the x of vertex 1. The block goes to Primitive
  // and is not used or released here afterwards.
  lines[3] = 1.0f;
  ASSERT_EQ(qorModelBuilder_Primitive(2, 0x002, lines, 2, nullptr, 0, 0), S_OK);
  auto* tri = static_cast<float*>(AllocBlock(3 * 12));
  tri[3] = 1, tri[7] = 1;
  auto* idx = static_cast<WORD*>(AllocBlock(3 * 2));
  // The reverse order shows that the indices are written as given and not rebuilt.
  idx[0] = 2, idx[1] = 1, idx[2] = 0;
  // Primitive takes a material index as Face does: 0 above is stored as 1, and -1 here means the
  // default, stored as 0.
  ASSERT_EQ(qorModelBuilder_Primitive(4, 0x002, tri, 3, idx, 3, -1), S_OK);
  ASSERT_EQ(qorModelBuilder_EndMesh(), S_OK);
  ModelRec m = EndAndParse();
  const NodeRec& n = m.nodes[0];
  ASSERT_EQ(n.subsets.size(), 2u);
  EXPECT_EQ(n.subsets[0].primitive, 2u);
  EXPECT_EQ(n.subsets[0].material, 1u);
  EXPECT_EQ(n.subsets[0].vertexSize, 12u);
  EXPECT_EQ(n.subsets[0].vertices[3], 1.0f);
  EXPECT_EQ(n.subsets[1].primitive, 4u);
  EXPECT_EQ(n.subsets[1].material, 0u);
  EXPECT_EQ(n.subsets[1].indices, (std::vector<uint16_t>{2, 1, 0}));
}

TEST_F(BuilderTest, MorphStagesGiveTargetsTimesAndSpans) {
  ASSERT_EQ(qorModelBuilder_BeginModel("morph"), S_OK);
  ASSERT_EQ(qorModelBuilder_BeginMaterial("wire"), S_OK);
  qorModelBuilder_MaterialWire(1);
  ASSERT_EQ(qorModelBuilder_EndMaterial(), S_OK);
  ASSERT_EQ(qorModelBuilder_BeginMesh("blob", 0), S_OK);
  qorModelBuilder_Vertex(0, 0, 0);
  qorModelBuilder_Vertex(1, 0, 0);
  qorModelBuilder_Vertex(0, 1, 0);
  ASSERT_EQ(qorModelBuilder_Face(0, 1, 2, 1, 1, 1, 1, -1, 0, 0, 0, 0, 0, 0), S_OK);
  ASSERT_EQ(qorModelBuilder_Face(0, 2, 1, 2, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0), S_OK);  // wire, back side
  const float times[3] = {0.0f, 0.5f, 2.0f};
  for (int k = 0; k < 3; ++k) {
    ASSERT_EQ(qorModelBuilder_BeginMorphStage(times[k]), S_OK);
    // Stage k stretches the triangle by k + 1, so positions tell the stages apart: vertex 1 lies
    // at x = 1, 2 and 3.
    float scale = float(k + 1);
    EXPECT_EQ(qorModelBuilder_MorphStageVertex(0, 0, 0), S_OK);
    EXPECT_EQ(qorModelBuilder_MorphStageVertex(scale, 0, 0), S_OK);
    EXPECT_EQ(qorModelBuilder_MorphStageVertex(0, 0, scale), S_OK);  // the face turns to face -y
    ASSERT_EQ(qorModelBuilder_EndMorphStage(), S_OK);
  }
  ASSERT_EQ(qorModelBuilder_EndMesh(), S_OK);
  ModelRec m = EndAndParse();
  const NodeRec& n = m.nodes[0];
  EXPECT_EQ(n.morphStageCount, 3u);
  EXPECT_EQ(n.morphTimes, (std::vector<float>{0.0f, 0.5f, 2.0f}));
  // One span for the gap between neighbouring stages, so one fewer than stages, stored as the
  // reciprocal: 1 / 0.5 = 2 and 1 / 1.5.
  ASSERT_EQ(n.morphSpans.size(), 2u);
  EXPECT_FLOAT_EQ(n.morphSpans[0], 2.0f);
  EXPECT_FLOAT_EQ(n.morphSpans[1], 1.0f / 1.5f);
  ASSERT_EQ(n.subsets.size(), 2u);
  // Subset 0 comes from the first face, with the default material; the second face's wire material
  // makes subset 1.
  const SubsetRec& s = n.subsets[0];
  ASSERT_EQ(s.morphPositions.size(), 3u);
  ExpectVec(&s.morphPositions[2][3], 3, 0, 0);
  // Stage 1 has scale 2: edges (2, 0, 0) and (-2, 0, 2), cross product (0, -4, 0), so the unit
  // normal is -y. The base vertices keep the +z of the flat triangle.
  ExpectVec(&s.morphNormals[1][0], 0, -1, 0);
  ExpectVec(Nrm(s, 0), 0, 0, 1);
  // The wire subset morphs with the mesh.
  EXPECT_EQ(n.subsets[1].primitive, 2u);
  EXPECT_EQ(n.subsets[1].morphPositions.size(), 3u);
}
