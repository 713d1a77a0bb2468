// The render path on the null device: one frame's trace (the recorded state
// blocks, one ground draw per visible cell and none for the others), cells
// and object instances in front of the camera drawn and those behind it not,
// the PVS database choosing the cells drawn, reflection triangles drawn only
// for cells seen over water, the release and re-recording of state blocks,
// decal coordinates, the underwater effects' edge cases, and damaged counts
// and mutated terrains drawn without a read past the arrays.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>

#include "qor/kernel/api3d.h"
#include "qor/kernel/console.h"
#include "qor/platform/d3dxmath.h"
#include "qor/platform/system_test.h"
#include "qor/terrain/terrain_object_test.h"
#include "support/case_name.h"
#include "support/test_device.h"
#include "terrain/recording_device.h"
#include "terrain/terrain_test_util.h"

using namespace terraintest;

namespace {

// Ground vertices: position, diffuse, specular and two coordinate pairs.
constexpr DWORD kGroundFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2;

MakerOptions Grid(int cells) {
  MakerOptions o;
  o.cellsX = o.cellsZ = cells;
  o.roads = false;
  o.objects = false;
  o.pvsDatabase = false;
  o.texCells = 0;
  return o;
}

class RenderNull : public TerrainTest {
 protected:
  void SetUp() override {
    TerrainTest::SetUp();
    ASSERT_NE(dev.get(), nullptr);
    ASSERT_EQ(qor3DAPI_Initialize(), S_OK);
    // The drawing projection the world sets; culling must not depend on it.
    D3DXMATRIX projection;
    D3DXMatrixPerspectiveFovLH(&projection, 1.0f, 4.0f / 3.0f, 1.0f, 1000.0f);
    g_pD3DDev->SetTransform(D3DTRANSFORMSTATE_PROJECTION, &projection);
  }
  void TearDown() override {
    TerrainTest::TearDown();
    qor3DAPI_Finalize();
  }

  TerrainHandle Open(const MakerOptions& o) {
    TerrainHandle t = Make(o);
    if (t) {
      EXPECT_EQ(qorTerrainTest_SetCellFogDistance(1e6f), S_OK);  // no fogged cells unless a test asks
    }
    return t;
  }

  // A left-handed view from eye towards at, loaded into the terrain and the device.
  static void Look(D3DXVECTOR3 eye, D3DXVECTOR3 at) {
    D3DXVECTOR3 up(0, 1, 0);
    D3DXMATRIX view;
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    ASSERT_EQ(qorTerrain_LoadViewMatrix(&view), S_OK);
    g_pD3DDev->SetTransform(D3DTRANSFORMSTATE_VIEW, &view);
  }

  static bool IsDraw(const TraceEvent& e) { return e.kind == TraceEvent::kDraw || e.kind == TraceEvent::kDrawBuffer; }

  // The part of the terrain an event's index list drew and its cell (-1 for none).
  static int PartOf(const TraceEvent& e, int* cell) {
    int part = QORTERRAIN_TEST_NOT_TERRAIN;
    *cell = -1;
    EXPECT_EQ(qorTerrainTest_DrawnPart(e.pointer, &part, cell), S_OK);
    return part;
  }

  // The cell whose ground index list a draw used; -1 for any other draw.
  static int CellOfDraw(const TraceEvent& e) {
    int cell = -1;
    return PartOf(e, &cell) == QORTERRAIN_TEST_GROUND ? cell : -1;
  }

  std::vector<int> GroundDraws() {
    std::vector<int> drawn;
    for (const TraceEvent& e : dev->events)
      if (IsDraw(e))
        if (int c = CellOfDraw(e); c >= 0) drawn.push_back(c);
    return drawn;
  }

  static std::vector<int> VisibleCells() {
    int count = 0;
    EXPECT_EQ(qorTerrainTest_VisibleCells(nullptr, 0, &count), S_OK);
    std::vector<int> cells(size_t(count > 0 ? count : 0));
    EXPECT_EQ(qorTerrainTest_VisibleCells(cells.data(), count, &count), S_OK);
    return cells;
  }

  static qorTerrainTestCell Cell(int index) {
    qorTerrainTestCell c{};
    EXPECT_EQ(qorTerrainTest_CellState(index, &c), S_OK) << "cell " << index;
    return c;
  }

  static qorTerrainTestFrameSettings Settings() {
    qorTerrainTestFrameSettings s{};
    EXPECT_EQ(qorTerrainTest_GetFrameSettings(&s), S_OK);
    return s;
  }

  static DWORD Block(int block) { return qorTerrainTest_StateBlock(block); }

  RecordedNullDevice dev;
};

// ---- state blocks ----------------------------------------------------------------------------

struct StageRow {
  int block;
  DWORD stage, state, value;
};

// The five blocks' stage states, as the frame records them.
const StageRow kBlockTable[] = {
    // base: stage 0 texture x diffuse, wrap, linear/linear/point, set 0; stage 1 off.
    {QORTERRAIN_TEST_BLOCK_BASE, 0, D3DTSS_COLOROP, D3DTOP_MODULATE},
    {QORTERRAIN_TEST_BLOCK_BASE, 0, D3DTSS_COLORARG1, D3DTA_TEXTURE},
    {QORTERRAIN_TEST_BLOCK_BASE, 0, D3DTSS_COLORARG2, D3DTA_DIFFUSE},
    {QORTERRAIN_TEST_BLOCK_BASE, 0, D3DTSS_ALPHAOP, D3DTOP_MODULATE},
    {QORTERRAIN_TEST_BLOCK_BASE, 0, D3DTSS_ADDRESS, D3DTADDRESS_WRAP},
    {QORTERRAIN_TEST_BLOCK_BASE, 0, D3DTSS_MINFILTER, D3DTFN_LINEAR},
    {QORTERRAIN_TEST_BLOCK_BASE, 0, D3DTSS_MAGFILTER, D3DTFG_LINEAR},
    {QORTERRAIN_TEST_BLOCK_BASE, 0, D3DTSS_MIPFILTER, D3DTFP_POINT},
    {QORTERRAIN_TEST_BLOCK_BASE, 0, D3DTSS_TEXCOORDINDEX, 0},
    {QORTERRAIN_TEST_BLOCK_BASE, 0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE},
    {QORTERRAIN_TEST_BLOCK_BASE, 1, D3DTSS_COLOROP, D3DTOP_DISABLE},
    {QORTERRAIN_TEST_BLOCK_BASE, 1, D3DTSS_ALPHAOP, D3DTOP_DISABLE},
    {QORTERRAIN_TEST_BLOCK_BASE, 1, D3DTSS_COLORARG1, D3DTA_CURRENT},
    {QORTERRAIN_TEST_BLOCK_BASE, 1, D3DTSS_COLORARG2, D3DTA_TEXTURE},
    {QORTERRAIN_TEST_BLOCK_BASE, 1, D3DTSS_ADDRESS, D3DTADDRESS_WRAP},
    {QORTERRAIN_TEST_BLOCK_BASE, 1, D3DTSS_MIPFILTER, D3DTFP_POINT},
    {QORTERRAIN_TEST_BLOCK_BASE, 1, D3DTSS_TEXCOORDINDEX, 0},
    // detail: stage 0 clamped; stage 1 current x detail texture from coordinate set 1.
    {QORTERRAIN_TEST_BLOCK_DETAIL, 0, D3DTSS_ADDRESS, D3DTADDRESS_CLAMP},
    {QORTERRAIN_TEST_BLOCK_DETAIL, 0, D3DTSS_COLOROP, D3DTOP_MODULATE},
    {QORTERRAIN_TEST_BLOCK_DETAIL, 0, D3DTSS_MIPFILTER, D3DTFP_POINT},
    {QORTERRAIN_TEST_BLOCK_DETAIL, 1, D3DTSS_COLOROP, D3DTOP_MODULATE},
    {QORTERRAIN_TEST_BLOCK_DETAIL, 1, D3DTSS_COLORARG1, D3DTA_CURRENT},
    {QORTERRAIN_TEST_BLOCK_DETAIL, 1, D3DTSS_COLORARG2, D3DTA_TEXTURE},
    {QORTERRAIN_TEST_BLOCK_DETAIL, 1, D3DTSS_ADDRESS, D3DTADDRESS_WRAP},
    {QORTERRAIN_TEST_BLOCK_DETAIL, 1, D3DTSS_MIPFILTER, D3DTFP_LINEAR},
    {QORTERRAIN_TEST_BLOCK_DETAIL, 1, D3DTSS_TEXCOORDINDEX, 1},
    {QORTERRAIN_TEST_BLOCK_DETAIL, 1, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE},
    // fog: stage 1 looks the ramp up by camera-space position, mirrored in u and clamped in v.
    {QORTERRAIN_TEST_BLOCK_FOG, 0, D3DTSS_ADDRESS, D3DTADDRESS_CLAMP},
    {QORTERRAIN_TEST_BLOCK_FOG, 1, D3DTSS_COLOROP, D3DTOP_MODULATE},
    {QORTERRAIN_TEST_BLOCK_FOG, 1, D3DTSS_ADDRESSU, D3DTADDRESS_MIRROR},
    {QORTERRAIN_TEST_BLOCK_FOG, 1, D3DTSS_ADDRESSV, D3DTADDRESS_CLAMP},
    {QORTERRAIN_TEST_BLOCK_FOG, 1, D3DTSS_MIPFILTER, D3DTFP_LINEAR},
    {QORTERRAIN_TEST_BLOCK_FOG, 1, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEPOSITION},
    {QORTERRAIN_TEST_BLOCK_FOG, 1, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT3},
    // water: both stages the water texture with two transformed coordinates.
    {QORTERRAIN_TEST_BLOCK_WATER, 0, D3DTSS_COLOROP, D3DTOP_MODULATE},
    {QORTERRAIN_TEST_BLOCK_WATER, 0, D3DTSS_ADDRESS, D3DTADDRESS_WRAP},
    {QORTERRAIN_TEST_BLOCK_WATER, 0, D3DTSS_MIPFILTER, D3DTFP_LINEAR},
    {QORTERRAIN_TEST_BLOCK_WATER, 0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2},
    {QORTERRAIN_TEST_BLOCK_WATER, 1, D3DTSS_COLOROP, D3DTOP_MODULATE},
    {QORTERRAIN_TEST_BLOCK_WATER, 1, D3DTSS_COLORARG1, D3DTA_CURRENT},
    {QORTERRAIN_TEST_BLOCK_WATER, 1, D3DTSS_ADDRESS, D3DTADDRESS_WRAP},
    {QORTERRAIN_TEST_BLOCK_WATER, 1, D3DTSS_TEXCOORDINDEX, 0},
    {QORTERRAIN_TEST_BLOCK_WATER, 1, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2},
    // water with fog: water's stage 0, fog's stage 1.
    {QORTERRAIN_TEST_BLOCK_WATER_FOG, 0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2},
    {QORTERRAIN_TEST_BLOCK_WATER_FOG, 1, D3DTSS_ADDRESSU, D3DTADDRESS_MIRROR},
    {QORTERRAIN_TEST_BLOCK_WATER_FOG, 1, D3DTSS_ADDRESSV, D3DTADDRESS_CLAMP},
    {QORTERRAIN_TEST_BLOCK_WATER_FOG, 1, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEPOSITION},
    {QORTERRAIN_TEST_BLOCK_WATER_FOG, 1, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT3},
};

TEST_F(RenderNull, OneFrameRecordsTheFiveBlocksAndDrawsEachVisibleCellOnce) {
  ASSERT_NE(Open(Grid(4)), nullptr);
  Look({0, 60, -10}, {0, 60, 100});
  dev->Clear();
  ASSERT_EQ(qorTerrain_Render(), S_OK);

  // The blocks, recorded in their order, hold the table's states.
  ASSERT_EQ(dev->blocks.size(), 5u);
  for (int b = 0; b < QORTERRAIN_TEST_BLOCK_COUNT; ++b) ASSERT_TRUE(dev->blocks.count(Block(b))) << "block " << b;
  EXPECT_LT(Block(QORTERRAIN_TEST_BLOCK_BASE), Block(QORTERRAIN_TEST_BLOCK_WATER_FOG));
  for (const StageRow& row : kBlockTable) {
    const BlockContents& c = dev->blocks[Block(row.block)];
    auto it = c.stage.find({row.stage, row.state});
    ASSERT_NE(it, c.stage.end()) << "block " << row.block << " stage " << row.stage << " state " << row.state;
    EXPECT_EQ(it->second, row.value) << "block " << row.block << " stage " << row.stage << " state " << row.state;
  }
  // Textures: none in base, the detail texture in detail, the ramp left to the caller in fog, the
  // white ramp in water with fog; the fog lookup's matrix as texture transform 1, as the terrain
  // stores it: v = -z / far, the distance ahead of a camera looking along -z.
  EXPECT_EQ(dev->blocks[Block(QORTERRAIN_TEST_BLOCK_BASE)].textures[0], nullptr);
  EXPECT_EQ(dev->blocks[Block(QORTERRAIN_TEST_BLOCK_FOG)].textures[1], nullptr);
  EXPECT_EQ(qorTerrainTest_HoldsTexture(QORTERRAIN_TEST_TEX_FOG_WHITE,
                                        dev->blocks[Block(QORTERRAIN_TEST_BLOCK_WATER_FOG)].textures[1]),
            1);
  const auto& fogTransforms = dev->blocks[Block(QORTERRAIN_TEST_BLOCK_FOG)].transforms;
  ASSERT_TRUE(fogTransforms.count(D3DTRANSFORMSTATE_TEXTURE1));
  EXPECT_FLOAT_EQ(fogTransforms.at(D3DTRANSFORMSTATE_TEXTURE1)._11, 1.0f / 500);
  EXPECT_FLOAT_EQ(fogTransforms.at(D3DTRANSFORMSTATE_TEXTURE1)._32, -1.0f / 500);

  // One ground draw per visible cell, in the visible list's order, each after the detail block.
  std::vector<int> drawn = GroundDraws();
  const std::vector<int> visible = VisibleCells();
  ASSERT_GT(visible.size(), 0u);
  ASSERT_LT(visible.size(), 16u);
  EXPECT_EQ(drawn, visible);
  std::set<int> unique(drawn.begin(), drawn.end());
  EXPECT_EQ(unique.size(), drawn.size());
  const float cellRadius = 0.5f * std::sqrt(2.0f) * Grid(4).cellSize;
  for (int i = 0; i < 16; ++i) {
    const qorTerrainTestCell c = Cell(i);
    bool isDrawn = unique.count(i) != 0;
    EXPECT_EQ(isDrawn, c.frustumVisible != 0) << "cell " << c.row << "," << c.column;
    // Wholly behind the eye (z = -10): never drawn.
    if (c.centre[2] + cellRadius < -10) {
      EXPECT_FALSE(isDrawn) << "cell " << c.row << "," << c.column;
    }
  }
  DWORD lastApply = 0;
  int checked = 0;
  for (const TraceEvent& e : dev->events) {
    if (e.kind == TraceEvent::kApply) lastApply = e.a;
    if (IsDraw(e) && CellOfDraw(e) >= 0) {
      EXPECT_EQ(lastApply, Block(QORTERRAIN_TEST_BLOCK_DETAIL));
      ++checked;
    }
  }
  EXPECT_EQ(checked, int(visible.size()));
}

TEST_F(RenderNull, AnUnchangedViewDrawsTheCellsOfTheLastTracking) {
  ASSERT_NE(Open(Grid(4)), nullptr);
  Look({0, 60, -10}, {0, 60, 100});
  ASSERT_EQ(qorTerrain_Render(), S_OK);
  const std::vector<int> first = VisibleCells();
  // Turned by 3 degrees and moved 2 units: no new tracking, the same cells.
  Look({2, 60, -10}, {0 + 100 * std::tan(0.05236f), 60, 100});
  EXPECT_EQ(qorTerrainTest_TrackingNeeded(0), 0);
  dev->Clear();
  ASSERT_EQ(qorTerrain_Render(), S_OK);
  EXPECT_EQ(GroundDraws(), first);
  // Forcing all cells draws every cell of the PVS list.
  ASSERT_EQ(qorTerrain_ForceInvisible(1), S_OK);
  dev->Clear();
  ASSERT_EQ(qorTerrain_Render(), S_OK);
  EXPECT_EQ(GroundDraws().size(), 16u);
  qorTerrain_ForceInvisible(0);
}

// The database of cell (0, 0) has 2 x 3 entries across the cell; entry k names
// PVS positions k and the cell itself. Under the eye limit (3 units above the
// ground) the entry under the eye is the list of cells drawn; above it, or with
// the database off, the whole PVS list is.
struct DatabaseEye {
  const char* what;
  bool maxCorner;  // near the cell's far corner (entry 5) rather than its near one (entry 0)
  float above;     // eye height over the ground
  int database;    // the "PVSDatabase" setting
  int entry;       // the entry that chooses the cells, or -1 for the whole PVS list
};

class RenderPVSDatabase : public RenderNull, public ::testing::WithParamInterface<DatabaseEye> {};

TEST_P(RenderPVSDatabase, TheEntryUnderALowEyeChoosesTheCellsDrawn) {
  const DatabaseEye& c = GetParam();
  MakerOptions o = Grid(4);
  o.pvsDatabase = true;
  ASSERT_NE(Open(o), nullptr);
  const qorTerrainTestCell home = Cell(0);  // row 0, column 0
  ASSERT_NE(home.pvsDatabase, 0);
  ASSERT_EQ(home.pvsDbRows * home.pvsDbColumns, 6);
  const float x = c.maxCorner ? home.maxX - 1 : home.minX + 1;
  const float z = c.maxCorner ? home.maxZ - 1 : home.minZ + 1;
  D3DVECTOR ground{}, normal{};
  ASSERT_EQ(qorTerrain_Pick(x, z, &ground, &normal, nullptr), S_OK);
  // Every listed cell counts as in view, so the list alone decides what is drawn.
  ASSERT_EQ(qorTerrain_ForceInvisible(1), S_OK);
  qorConsole_ExecuteString(c.database ? "Terrain:PVSDatabase 1" : "Terrain:PVSDatabase 0");
  Look({x, ground.y + c.above, z}, {x + 10, ground.y + c.above, z + 100});
  dev->Clear();
  ASSERT_EQ(qorTerrain_Render(), S_OK);
  ASSERT_EQ(qorTerrainTest_CameraCell(), 0);
  std::vector<int> drawn = GroundDraws();
  std::set<int> unique(drawn.begin(), drawn.end());
  EXPECT_EQ(unique.size(), drawn.size()) << "a cell drawn twice";
  // The listed grid positions as cell indices (4 cells to a row).
  std::vector<int> listed(2 * 16);
  int count = 0;
  if (c.entry >= 0) {
    ASSERT_EQ(qorTerrainTest_PVSDatabaseList(0, 0, c.entry, listed.data(), 16, &count), S_OK);
  } else {
    ASSERT_EQ(qorTerrainTest_PVSList(0, 0, listed.data(), 16, &count), S_OK);
  }
  ASSERT_LE(count, 16);
  std::set<int> expected;
  for (int i = 0; i < count; ++i) expected.insert(listed[size_t(2 * i)] * 4 + listed[size_t(2 * i + 1)]);
  if (c.entry >= 0) {
    EXPECT_LT(expected.size(), size_t(home.pvsCount));
  }
  EXPECT_EQ(unique, expected);
  qorTerrain_ForceInvisible(0);
  qorConsole_ExecuteString("Terrain:PVSDatabase 1");
}

INSTANTIATE_TEST_SUITE_P(Eyes, RenderPVSDatabase,
                         ::testing::Values(DatabaseEye{"NearCornerLow", false, 2.0f, 1, 0},
                                           DatabaseEye{"FarCornerLow", true, 2.0f, 1, 5},
                                           DatabaseEye{"AboveTheEyeLimit", false, 10.0f, 1, -1},
                                           DatabaseEye{"DatabaseOff", true, 2.0f, 0, -1}),
                         qortest::NameFromWhat());

// The second list (the ground under the water) is drawn by no pass of the
// frame, but when it is asked for it is drawn as the ground is: its own
// vertices, which follow the drawn ones (from the first of them in the array,
// or from that start in the vertex buffer), with its own index list, and the
// frame's counters grow by its vertices and faces. A cell without one draws
// nothing, and so does a list whose indices name a vertex past its own.
TEST_F(RenderNull, TheSecondListIsDrawnFromItsOwnVerticesWithItsOwnIndices) {
  MakerOptions o = Grid(2);
  o.second = {{Vec3{-60, -5, -60}, Vec3{-60, -5, -10}, Vec3{-10, -5, -60}},
              {Vec3{-10, -4, -60}, Vec3{-60, -4, -10}, Vec3{-10, -4, -10}}};
  ASSERT_NE(Open(o), nullptr);
  qorTerrainTestGeometry g{};
  ASSERT_EQ(qorTerrainTest_CellGeometry(0, &g), S_OK);
  ASSERT_EQ(g.secondVertexCount, 6);
  ASSERT_EQ(g.secondIndexCount, 6);
  ASSERT_EQ(g.secondFaceCount, 2);
  ASSERT_NE(g.secondIndices, nullptr);
  // The list's first vertex, and the positions the list's vertices hold there.
  const auto* first = static_cast<const uint8_t*>(g.groundVertices) + 36 * size_t(g.drawVertexCount);
  for (int k = 0; k < 6; ++k) {
    float p[3];
    std::memcpy(p, first + 36 * k, sizeof p);
    const Vec3& made = o.second[size_t(k / 3)][size_t(k % 3)];
    EXPECT_EQ(p[0], made.x) << "vertex " << k;
    EXPECT_EQ(p[1], made.y) << "vertex " << k;
    EXPECT_EQ(p[2], made.z) << "vertex " << k;
  }
  auto draws = [&] {
    std::vector<TraceEvent> d;
    for (const TraceEvent& e : dev->events)
      if (IsDraw(e)) d.push_back(e);
    return d;
  };
  for (int buffers : {0, 1}) {
    SCOPED_TRACE(buffers ? "from the vertex buffer" : "from the vertex array");
    ASSERT_EQ(qorConsole_ExecuteString(buffers ? "Terrain:VertexBuffers 1" : "Terrain:VertexBuffers 0"), S_OK);
    dev->Clear();
    DWORD vertices = 0, faces = 0;
    ASSERT_EQ(qorTerrainTest_DrawSecond(0, &vertices, &faces), S_OK);
    const std::vector<TraceEvent> d = draws();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].kind, buffers ? TraceEvent::kDrawBuffer : TraceEvent::kDraw);
    EXPECT_EQ(d[0].a, DWORD(D3DPT_TRIANGLELIST));
    EXPECT_EQ(d[0].pointer, g.secondIndices);
    EXPECT_EQ(d[0].count, 6u);
    EXPECT_EQ(d[0].indexCount, 6u);
    if (buffers) {
      EXPECT_EQ(d[0].start, DWORD(g.drawVertexCount));
    } else {
      EXPECT_EQ(d[0].b, kGroundFvf);
      EXPECT_EQ(d[0].vertices, first);
    }
    EXPECT_EQ(vertices, 6u);
    EXPECT_EQ(faces, 2u);
  }
  ASSERT_EQ(qorConsole_ExecuteString("Terrain:VertexBuffers 1"), S_OK);
  // Cell 1 has no second list.
  dev->Clear();
  DWORD vertices = 1, faces = 1;
  ASSERT_EQ(qorTerrainTest_DrawSecond(1, &vertices, &faces), S_OK);
  EXPECT_TRUE(draws().empty());
  EXPECT_EQ(vertices, 0u);
  EXPECT_EQ(faces, 0u);
  // An index one past the list's vertices (a damaged list; the file's check
  // only keeps it within the fragment's).
  const_cast<unsigned short*>(g.secondIndices)[5] = 6;
  dev->Clear();
  ASSERT_EQ(qorTerrainTest_DrawSecond(0, nullptr, nullptr), S_OK);
  EXPECT_TRUE(draws().empty());
}

// A cell whose line of sight crossed water draws its reflection triangles (the
// fragment's last vertices and indices) while "Reflections" is on; every other
// cell, and every cell with reflections off, stops short of them.
TEST_F(RenderNull, ReflectionTrianglesAreDrawnOnlyForCellsSeenOverWater) {
  ASSERT_NE(Open(Grid(4)), nullptr);
  for (int c = 0; c < 16; ++c) {
    const qorTerrainTestCell cell = Cell(c);
    ASSERT_GT(cell.drawVertexCount, 4);
    ASSERT_GT(cell.groundIndexCount, 6);
    ASSERT_EQ(qorTerrainTest_SetFragmentCounts(c, cell.drawVertexCount, 4, 6), S_OK);
  }
  Look({0, 60, -10}, {0, 60, 100});
  ASSERT_EQ(qorTerrain_Render(), S_OK);  // finds the visible set, kept while the view stays
  const std::vector<int> visible = VisibleCells();
  ASSERT_GT(visible.size(), 1u);
  for (size_t i = 0; i < visible.size(); ++i) ASSERT_EQ(qorTerrainTest_SetWaterOnLine(visible[i], i == 0 ? 1 : 0), S_OK);
  for (int on : {1, 0}) {
    qorConsole_ExecuteString(on ? "Terrain:Reflections 1" : "Terrain:Reflections 0");
    dev->Clear();
    ASSERT_EQ(qorTerrain_Render(), S_OK);
    int checked = 0;
    for (const TraceEvent& e : dev->events) {
      const int c = IsDraw(e) ? CellOfDraw(e) : -1;
      if (c < 0) continue;
      const bool reflecting = on && c == visible[0];
      EXPECT_EQ(int(e.count), Cell(c).drawVertexCount - (reflecting ? 0 : 4)) << "reflections " << on << " cell " << c;
      ++checked;
    }
    EXPECT_EQ(checked, int(visible.size()));
  }
  qorConsole_ExecuteString("Terrain:Reflections 1");
}

// Reflection counts at the edges of the signed range (which a file cannot
// bring, but the draw takes them as words): with reflections off, the ground
// draw never reaches past the vertices the fragment holds.
TEST_F(RenderNull, EdgeReflectionCountsDrawWithinTheFragment) {
  ASSERT_NE(Open(Grid(4)), nullptr);
  qorConsole_ExecuteString("Terrain:Reflections 0");
  Look({0, 60, -10}, {0, 60, 100});
  for (int32_t edge : {INT32_MIN, INT32_MAX, -1}) {
    for (int c = 0; c < 16; ++c) ASSERT_EQ(qorTerrainTest_SetFragmentCounts(c, Cell(c).drawVertexCount, edge, edge), S_OK);
    dev->Clear();
    ASSERT_EQ(qorTerrain_Render(), S_OK);
    int drawn = 0;
    for (const TraceEvent& e : dev->events) {
      const int c = IsDraw(e) ? CellOfDraw(e) : -1;
      if (c < 0) continue;
      EXPECT_GT(e.count, 0u) << "count " << edge << " cell " << c;
      EXPECT_LE(int64_t(e.count), Cell(c).vertexCount) << "count " << edge << " cell " << c;
      ++drawn;
    }
    // Taking away a negative count leaves every vertex; a count past them all leaves none to draw.
    if (edge == INT32_MAX) EXPECT_EQ(drawn, 0);
    else EXPECT_GT(drawn, 0) << "count " << edge;
  }
  qorConsole_ExecuteString("Terrain:Reflections 1");
}

// Seeded mutations of a terrain with every part (water, roads, objects, a
// texture cell, a PVS database): a mutant that reads is drawn, with reflections
// on and off, as the file gives it (fog, detail, cell textures and counts). The
// sanitizer build sees any draw past the arrays or overflow on the way.
TEST_F(RenderNull, SeededMutantsThatReadAreDrawn) {
  Maker maker;
  maker.Build();
  int refused = 0, read = 0;
  bool tallied = false;
  ReadMutants(
      maker.bytes, 0, maker.bytes.size(), 300,
      [] {
        Look({-30, 40, -90}, {0, 0, 0});
        for (const char* reflections : {"Terrain:Reflections 1", "Terrain:Reflections 0"}) {
          qorConsole_ExecuteString(reflections);
          EXPECT_EQ(qorTerrain_Render(), S_OK);
        }
      },
      &refused, &read, &tallied);
  qorConsole_ExecuteString("Terrain:Reflections 1");
  if (tallied) {
    EXPECT_GT(refused, 0);
    EXPECT_GT(read, 0);
  }
}

// Cells tiny against the terrain's extent (finite and positive, so the data
// reads): the camera's cell and the visible set are found, and the ground is
// picked, without a conversion out of the integer range.
TEST_F(RenderNull, TinyCellsAgainstTheExtentDrawAndPick) {
  Maker maker(Grid(2));
  maker.Build();
  const float tiny = 1e-30f;
  for (size_t at : {maker.at.at("cellSizeX"), maker.at.at("cellSizeX") + 4}) std::memcpy(&maker.bytes[at], &tiny, 4);
  HRESULT hr = S_OK;
  TerrainHandle t = ReadTerrain(maker.bytes, &hr, "tiny.qorTerrain");
  ASSERT_NE(t, nullptr) << qorTerrain_LastReadError();
  ASSERT_EQ(qorTerrain_SelectTerrain(t), S_OK);
  Look({-30, 40, -90}, {0, 0, 0});
  EXPECT_EQ(qorTerrain_Render(), S_OK);
  D3DVECTOR p, n;
  EXPECT_EQ(qorTerrain_Pick(10, 20, &p, &n, nullptr), S_OK);
}

TEST_F(RenderNull, FoggedCellsUseTheFogBlockWithTheColouredRamp) {
  ASSERT_NE(Open(Grid(4)), nullptr);
  ASSERT_EQ(qorTerrainTest_SetCellFogDistance(80.0f), S_OK);
  Look({0, 60, -10}, {0, 60, 100});
  dev->Clear();
  ASSERT_EQ(qorTerrain_Render(), S_OK);
  int fogged = 0, clear = 0;
  DWORD lastApply = 0;
  const void* stage1 = reinterpret_cast<const void*>(1);
  for (const TraceEvent& e : dev->events) {
    if (e.kind == TraceEvent::kApply) lastApply = e.a, stage1 = reinterpret_cast<const void*>(1);
    if (e.kind == TraceEvent::kSetTexture && e.a == 1) stage1 = e.pointer;
    const int index = (e.kind == TraceEvent::kDrawBuffer) ? CellOfDraw(e) : -1;
    if (index < 0) continue;
    const qorTerrainTestCell c = Cell(index);
    float dx = c.centre[0], dy = c.centre[1] - 60, dz = c.centre[2] + 10;
    bool far = std::sqrt(dx * dx + dy * dy + dz * dz) >= 80.0f;
    EXPECT_EQ(c.fogged != 0, far);
    if (far) {
      EXPECT_EQ(lastApply, Block(QORTERRAIN_TEST_BLOCK_FOG));
      EXPECT_EQ(qorTerrainTest_HoldsTexture(QORTERRAIN_TEST_TEX_FOG_COLOUR, stage1), 1);
      ++fogged;
    } else {
      EXPECT_EQ(lastApply, Block(QORTERRAIN_TEST_BLOCK_DETAIL));
      ++clear;
    }
  }
  EXPECT_GT(fogged, 0);
  EXPECT_GT(clear, 0);
}


// ---- order of the cell passes ------------------------------------------------------------------

RecordingDevice* gRecorder = nullptr;
constexpr DWORD kSkyMark = 0xA0000001u, kLuminaryMark = 0xA0000002u;
void SkyRender() { gRecorder->events.push_back({TraceEvent::kRenderState, kSkyMark, 0, nullptr, 0}); }
void SkyLuminaries() { gRecorder->events.push_back({TraceEvent::kRenderState, kLuminaryMark, 0, nullptr, 0}); }

TEST_F(RenderNull, SkyFirstThenGroundWithRoadsThenWaterThenLuminaries) {
  MakerOptions o = Grid(4);
  o.cellSize = 128;  // the slope dips below the water in the low corner
  o.roads = true;
  ASSERT_NE(Open(o), nullptr);
  qorTerrainTestFrameSettings settings = Settings();
  settings.skyDome = 1, settings.waterSubdivision = 1;
  ASSERT_EQ(qorTerrainTest_SetFrameSettings(&settings), S_OK);
  gRecorder = dev.get();
  qorTerrainDoor door{SkyRender, SkyLuminaries, nullptr};
  ASSERT_EQ(qorTerrain_ConnectModules(&door), S_OK);
  ASSERT_EQ(qorTerrain_ForceInvisible(1), S_OK);  // every cell, so the road and water cells are drawn
  Look({0, 200, -300}, {0, 0, 0});
  dev->Clear();
  ASSERT_EQ(qorTerrain_Render(), S_OK);
  qorTerrain_ForceInvisible(0);
  qorTerrain_ConnectModules(nullptr);

  const qorTerrainTestCell roadCell = Cell(0);
  ASSERT_EQ(roadCell.roadPieces, 1);
  std::set<int> water;
  for (int i = 0; i < 16; ++i)
    if (Cell(i).waterVertexCount > 0) water.insert(i);
  ASSERT_FALSE(water.empty());
  int roadCells = 0;
  for (int i = 0; i < 16; ++i) roadCells += Cell(i).roadPieces > 0;
  ASSERT_EQ(roadCells, 1) << "the road lies in cell 0 alone";
  std::set<int> watersDrawn;
  enum { kSky, kGround, kWater, kLuminaries } phase = kSky;
  int sky = 0, luminaries = 0, grounds = 0, roads = 0, waters = 0;
  bool roadAfterItsGround = false;
  for (const TraceEvent& e : dev->events) {
    if (e.kind == TraceEvent::kRenderState && e.a == kSkyMark) {
      EXPECT_EQ(phase, kSky);
      ++sky;
    } else if (e.kind == TraceEvent::kRenderState && e.a == kLuminaryMark) {
      phase = kLuminaries;
      ++luminaries;
    } else if (IsDraw(e)) {
      int cell = -1;
      const int part = PartOf(e, &cell);
      if (part == QORTERRAIN_TEST_GROUND) {
        EXPECT_LE(phase, kGround);
        phase = kGround;
        ++grounds;
      } else if (part == QORTERRAIN_TEST_ROAD) {
        EXPECT_EQ(cell, 0);
        EXPECT_EQ(phase, kGround);
        EXPECT_EQ(e.b, DWORD(kGroundFvf));  // the road's vertices are ground vertices
        roadAfterItsGround = grounds > 0;
        ++roads;
      } else {
        EXPECT_EQ(part, QORTERRAIN_TEST_WATER);
        EXPECT_TRUE(water.count(cell)) << "cell " << cell;
        watersDrawn.insert(cell);
        EXPECT_NE(phase, kLuminaries);
        phase = kWater;
        ++waters;
      }
    }
  }
  EXPECT_EQ(sky, 1);
  EXPECT_EQ(luminaries, 1);
  EXPECT_EQ(grounds, 16);
  EXPECT_EQ(roads, 1);
  EXPECT_TRUE(roadAfterItsGround);
  EXPECT_EQ(waters, int(water.size()));
  EXPECT_EQ(watersDrawn, water);
  // Water offsets stay fractional.
  qorTerrainTestRenderState state{};
  ASSERT_EQ(qorTerrainTest_RenderState(&state), S_OK);
  for (float w : state.waterOffsets) EXPECT_LT(std::fabs(w), 1.0f);
}

TEST_F(RenderNull, TheVertexBuffersCommandSwitchesBetweenBufferAndMemoryDraws) {
  ASSERT_NE(Open(Grid(2)), nullptr);
  Look({0, 60, -100}, {0, 60, 0});
  for (int buffers : {1, 0, 1}) {
    ASSERT_EQ(qorConsole_ExecuteString(buffers ? "Terrain:VertexBuffers 1" : "Terrain:VertexBuffers 0"), S_OK);
    dev->Clear();
    ASSERT_EQ(qorTerrain_Render(), S_OK);
    int fromBuffers = 0, fromMemory = 0;
    for (const TraceEvent& e : dev->events)
      if (CellOfDraw(e) >= 0) (e.kind == TraceEvent::kDrawBuffer ? fromBuffers : fromMemory)++;
    const int visible = int(VisibleCells().size());
    EXPECT_GT(visible, 0);
    EXPECT_EQ(fromBuffers, buffers ? visible : 0);
    EXPECT_EQ(fromMemory, buffers ? 0 : visible);
  }
}


// ---- vertex colours ------------------------------------------------------------------------------

struct ColourVertex {  // position, then the two colour words the callbacks write
  float x, y, z;
  DWORD at12, at16;
};

TEST_F(RenderNull, VolumeFogAlphaFallsWithDistanceAndWaterNoiseIsOpaqueGrey) {
  ASSERT_NE(Open(Grid(2)), nullptr);
  qorTerrainTestFrameSettings settings = Settings();
  settings.minHeight = -20;
  ASSERT_EQ(qorTerrainTest_SetFrameSettings(&settings), S_OK);
  Look({0, -5, 0}, {0, -5, 10});
  ColourVertex v[4] = {{0, -5, 0, 0, 0x12345678u}, {0, -10, 20, 0, 0}, {0, -10, 60, 0, 0}, {0, -15, 200, 0, 0}};
  ASSERT_EQ(qorTerrainTest_VolumeFogColours(v, 4, sizeof(ColourVertex)), S_OK);
  EXPECT_EQ(v[0].at16, 0xFF000000u);  // at the eye: no fog, colour bits cleared
  for (int i = 1; i < 4; ++i) {
    EXPECT_EQ(v[i].at16 & 0xFFFFFFu, 0u);
    EXPECT_LE(v[i].at16 >> 24, v[i - 1].at16 >> 24) << i;
  }
  EXPECT_LT(v[3].at16 >> 24, 255u);
  ASSERT_EQ(qorTerrainTest_WaterNoiseColours(v, 4, sizeof(ColourVertex)), S_OK);
  for (const ColourVertex& c : v) {
    EXPECT_EQ(c.at12 >> 24, 0xFFu);
    EXPECT_EQ((c.at12 >> 16) & 0xFF, c.at12 & 0xFF);
    EXPECT_EQ((c.at12 >> 8) & 0xFF, c.at12 & 0xFF);
  }
}


TEST_F(RenderNull, FragmentCountsBeyondItsArraysDrawOnlyWhatItHolds) {
  ASSERT_NE(Open(Grid(2)), nullptr);
  const int vertexCount = Cell(0).vertexCount;
  ASSERT_GT(vertexCount, 0);
  struct Damage {
    int32_t draw, reflectionVertices, reflectionIndices;
  } cases[] = {{100000, 0, 0}, {-5, 0, 0}, {25, -40, -60}, {25, 0, 100000}};
  Look({0, 60, -100}, {0, 60, 0});
  for (int buffers : {0, 1}) {
    ASSERT_EQ(qorConsole_ExecuteString(buffers ? "Terrain:VertexBuffers 1" : "Terrain:VertexBuffers 0"), S_OK);
    for (const Damage& d : cases) {
      ASSERT_EQ(qorTerrainTest_SetFragmentCounts(-1, d.draw, d.reflectionVertices, d.reflectionIndices), S_OK);
      qorTerrain_ForceInvisible(1);
      dev->Clear();
      ASSERT_EQ(qorTerrain_Render(), S_OK);
      for (const TraceEvent& e : dev->events) {
        if (CellOfDraw(e) >= 0) {
          EXPECT_LE(e.count, DWORD(vertexCount));
        }
      }
    }
  }
  qorTerrain_ForceInvisible(0);
}

// The view ranges in cells are read from the file and size the drawing's work
// lists: ranges up to the largest a word holds, whose products overflow even
// 64 bits, draw the cells an undamaged file draws; negative ones are refused.
struct RangeCase {
  const char* what;
  int32_t x, z;
  bool reads;
};
void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.what; }

class RenderViewRanges : public RenderNull, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(RenderViewRanges, SizeTheWorkListsWithoutOverflowOrAreRefused) {
  const RangeCase& c = GetParam();
  Maker maker(Grid(4));
  maker.Build();
  // The cells every cell's list holds, forced visible, from the undamaged file.
  const auto draw = [this](TerrainHandle t) {
    EXPECT_EQ(qorTerrain_SelectTerrain(t), S_OK);
    EXPECT_EQ(qorTerrainTest_SetCellFogDistance(1e6f), S_OK);
    Look({0, 60, -10}, {0, 60, 100});
    qorTerrain_ForceInvisible(1);
    dev->Clear();
    EXPECT_EQ(qorTerrain_Render(), S_OK);
    qorTerrain_ForceInvisible(0);
    return GroundDraws();
  };
  TerrainHandle plain = ReadTerrain(maker.bytes, nullptr, "plain.qorTerrain");
  ASSERT_NE(plain, nullptr);
  const std::vector<int> expected = draw(plain);
  ASSERT_FALSE(expected.empty());

  std::vector<uint8_t> bytes = maker.bytes;
  std::memcpy(&bytes[52], &c.z, 4);  // the ranges in z, then in x
  std::memcpy(&bytes[56], &c.x, 4);
  HRESULT hr = S_OK;
  TerrainHandle damaged = ReadTerrain(bytes, &hr, "ranges.qorTerrain");
  if (!c.reads) {
    EXPECT_EQ(damaged, nullptr);
    EXPECT_EQ(hr, E_FAIL);
    EXPECT_NE(std::string(qorTerrain_LastReadError()).find("view range"), std::string::npos)
        << qorTerrain_LastReadError();
    return;
  }
  ASSERT_NE(damaged, nullptr) << qorTerrain_LastReadError();
  EXPECT_EQ(draw(damaged), expected);
}

const RangeCase kRanges[] = {
    {"largest both ways", 0x7FFFFFFF, 0x7FFFFFFF, true},
    {"product past 64 bits", 0x7FFFFFFF, 0x40000000, true},
    {"largest across none down", 0x7FFFFFFF, 0, true},
    {"wider than the grid", 5, 9, true},
    {"negative across", -1, 3, false},
    {"most negative both ways", INT32_MIN, INT32_MIN, false},
};
INSTANTIATE_TEST_SUITE_P(Ranges, RenderViewRanges, ::testing::ValuesIn(kRanges), qortest::NameFromWhat());

// ---- front and behind -------------------------------------------------------------------------

struct ViewCase {
  const char* what;
  float dx, dz;  // horizontal look direction
};

class RenderCulling : public RenderNull, public ::testing::WithParamInterface<ViewCase> {};

TEST_P(RenderCulling, CellsAndInstancesInFrontAreDrawnAndThoseBehindAreNot) {
  MakerOptions o = Grid(6);
  ASSERT_NE(Open(o), nullptr);
  const ViewCase& v = GetParam();
  Look({0, 80, 0}, {v.dx * 100, 80, v.dz * 100});
  dev->Clear();
  ASSERT_EQ(qorTerrain_Render(), S_OK);
  // The cells two steps ahead and two steps behind along the view, one column aside.
  float sideX = -v.dz, sideZ = v.dx;
  auto cellAt = [&](float along) {
    float x = v.dx * along + sideX * 32, z = v.dz * along + sideZ * 32;
    int column = int((x + 192) / 64), row = int((z + 192) / 64);
    return row * 6 + column;
  };
  const int ahead = cellAt(160), behind = cellAt(-160);
  std::vector<int> drawn = GroundDraws();
  std::set<int> set(drawn.begin(), drawn.end());
  EXPECT_TRUE(set.count(ahead)) << "cell ahead " << ahead / 6 << "," << ahead % 6;
  EXPECT_FALSE(set.count(behind)) << "cell behind " << behind / 6 << "," << behind % 6;
  EXPECT_TRUE(Cell(ahead).frustumVisible);
  EXPECT_FALSE(Cell(behind).frustumVisible);
}

const ViewCase kViews[] = {
    {"looking north", 0, 1}, {"looking south", 0, -1}, {"looking east", 1, 0}, {"looking west", -1, 0}};
INSTANTIATE_TEST_SUITE_P(Views, RenderCulling, ::testing::ValuesIn(kViews), qortest::NameFromWhat());

int gUserDraws = 0, gUserBegins = 0, gUserEnds = 0;
void UserBegin() { ++gUserBegins; }
void UserDraw(TerrainObjectInstance) { ++gUserDraws; }
void UserEnd() { ++gUserEnds; }

TEST_F(RenderNull, ObjectInstancesInFrontAreDrawnAndThoseBehindAreNot) {
  MakerOptions o = Grid(2);
  o.objects = true;
  ASSERT_NE(Open(o), nullptr);
  void* signs = qorTerrainTest_FindObject("signs");
  ASSERT_NE(signs, nullptr);
  qorTerrainObjTestInstance sign{};
  ASSERT_EQ(qorTerrainObjTest_Instance("signs", 0, &sign), S_OK);
  // The sign (cell 0,0 near x = z = -44) stands on the ground.
  ASSERT_EQ(qorTerrainObjTest_SetInstanceHeight("signs", 0, 40), S_OK);
  ASSERT_EQ(qorTerrain_SetupUserObjectRenderer(signs, UserBegin, UserDraw, UserEnd), S_OK);
  struct {
    D3DXVECTOR3 eye, at;
    int draws;
  } cases[] = {{{-44, 60, 30}, {-44, 50, -200}, 1}, {{-44, 60, -20}, {-44, 50, 200}, 0}};
  for (const auto& c : cases) {
    gUserDraws = gUserBegins = gUserEnds = 0;
    Look(c.eye, c.at);
    ASSERT_EQ(qorTerrain_Render(), S_OK);
    ASSERT_EQ(qorTerrain_RenderTObjects(), S_OK);
    ASSERT_EQ(qorTerrainObjTest_Instance("signs", 0, &sign), S_OK);
    EXPECT_EQ(gUserDraws, c.draws) << "eye z " << c.eye.z << " in view " << sign.inView << " visible "
                                   << sign.visible << " lists " << Cell(0).instanceLists;
    EXPECT_EQ(qorTerrainObjTest_RenderChainEmpty("signs"), 1);
  }
  // The passes end with cull mode, alpha test and stage 0 address put back.
  DWORD v = 0;
  g_pD3DDev->GetRenderState(D3DRENDERSTATE_CULLMODE, &v);
  EXPECT_EQ(v, DWORD(D3DCULL_CCW));
  g_pD3DDev->GetRenderState(D3DRENDERSTATE_ALPHATESTENABLE, &v);
  EXPECT_EQ(v, 0u);
  g_pD3DDev->GetTextureStageState(0, D3DTSS_ADDRESS, &v);
  EXPECT_EQ(v, DWORD(D3DTADDRESS_WRAP));
}

// ---- lifetime of textures and blocks --------------------------------------------------------------

TEST_F(RenderNull, ReleasingTexturesDeletesTheBlocksBeforeTheyAreRecordedAgain) {
  TerrainHandle h = Open(Grid(2));
  ASSERT_NE(h, nullptr);
  qorTerrainTestRenderState state{};
  Look({0, 60, -100}, {0, 60, 0});
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(qorTerrain_Render(), S_OK);
    EXPECT_EQ(dev->live(), 5) << "round " << round;
    ASSERT_EQ(qorTerrainTest_RenderState(&state), S_OK);
    EXPECT_EQ(state.texturesCreated, 1);
    EXPECT_EQ(state.stateBlocks, 5);
    ASSERT_EQ(qorTerrain_ReleaseTextures(h), S_OK);
    EXPECT_EQ(dev->live(), 0);
    ASSERT_EQ(qorTerrainTest_RenderState(&state), S_OK);
    EXPECT_EQ(state.texturesCreated, 0);
    EXPECT_EQ(state.stateBlocks, 0);
  }
  ASSERT_EQ(qorTerrain_Render(), S_OK);
  EXPECT_EQ(dev->live(), 5);
  Forget(h);
  ASSERT_EQ(qorTerrain_CloseHandle(h), S_OK);
  EXPECT_EQ(dev->live(), 0);
}

struct QualityCase {
  const char* what;
  int quality;
};
// On the plain null device, which makes textures.
class RenderQuality : public TerrainTest, public ::testing::WithParamInterface<QualityCase> {
 protected:
  void SetUp() override {
    TerrainTest::SetUp();
    ASSERT_NE(device.get(), nullptr);
    ASSERT_EQ(qor3DAPI_Initialize(), S_OK);
  }
  void TearDown() override {
    TerrainTest::TearDown();
    qor3DAPI_Finalize();
  }
  qortest::NullDevice device;
};

TEST_P(RenderQuality, CellTexturesAreBuiltForAnyQuality) {
  MakerOptions o = Grid(2);
  o.texCells = 2;
  ASSERT_NE(Make(o), nullptr);
  ASSERT_EQ(qorTerrain_TextureCellsQuality(GetParam().quality), S_OK);
  D3DXVECTOR3 eye(0, 60, -100), at(0, 60, 0), up(0, 1, 0);
  D3DXMATRIX view;
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  ASSERT_EQ(qorTerrain_LoadViewMatrix(&view), S_OK);
  ASSERT_EQ(qorTerrain_Render(), S_OK);
  qorTerrainTestRenderState state{};
  ASSERT_EQ(qorTerrainTest_RenderState(&state), S_OK);
  EXPECT_EQ(state.cellTexturesCreated, 1);
  EXPECT_EQ(state.cellTextures, 2 * 2);  // every texture cell has its texture
}

const QualityCase kQualities[] = {{"quality 0", 0}, {"quality 1", 1}, {"quality 2", 2}, {"quality 4", 4},
                                  {"negative quality", -3}};
INSTANTIATE_TEST_SUITE_P(Qualities, RenderQuality, ::testing::ValuesIn(kQualities), qortest::NameFromWhat());

// ---- decals --------------------------------------------------------------------------------------

TEST_F(RenderNull, ProjectionDecalCoordinatesFollowTheCentreAndRadius) {
  MakerOptions o = Grid(2);
  o.field = Field::kPlane;  // ground at y = 10
  ASSERT_NE(Open(o), nullptr);
  D3DVECTOR centre{10, 10, 5};
  ASSERT_EQ(qorTerrain_RenderProjection(&centre, nullptr, 8, 0xFF806040u, 0), S_OK);
  std::vector<float> v(900 * 5);
  std::vector<DWORD> colours(900);
  DWORD n = 0;
  ASSERT_EQ(qorTerrainTest_DecalVertices(v.data(), colours.data(), 900, &n), S_OK);
  ASSERT_GT(n, 0u);
  for (DWORD i = 0; i < n; ++i) {
    const float* p = &v[5 * i];
    // Height 0: the radius is the size; u = (dx + 1) / 2, v = (1 - dz) / 2 in radius units.
    EXPECT_NEAR(p[3], ((p[0] - 10) / 8 + 1) / 2, 1e-4f);
    EXPECT_NEAR(p[4], (-(p[2] - 5) / 8 + 1) / 2, 1e-4f);
    EXPECT_EQ(colours[i], 0xFF806040u);
  }
  // Faded at 0.6 of its size above the ground: radius 0.8 of the size, colour 0.8 of its own.
  centre.y = 10 + 0.6f * 8;
  ASSERT_EQ(qorTerrain_RenderProjection(&centre, nullptr, 8, 0xFF806040u, 1), S_OK);
  ASSERT_EQ(qorTerrainTest_DecalVertices(v.data(), colours.data(), 900, &n), S_OK);
  ASSERT_GT(n, 0u);
  EXPECT_EQ(colours[0], 0xFF664C33u);
  // Above the sphere or below the ground: no decal.
  for (float y : {10 + 8.5f, 9.0f}) {
    centre.y = y;
    ASSERT_EQ(qorTerrain_RenderProjection(&centre, nullptr, 8, 0xFF806040u, 0), S_OK);
    ASSERT_EQ(qorTerrainTest_DecalVertices(nullptr, nullptr, 0, &n), S_OK);
    EXPECT_EQ(n, 0u) << "centre y " << y;
  }
}

TEST_F(RenderNull, ADirectedDecalTurnsItsCoordinates) {
  MakerOptions o = Grid(2);
  o.field = Field::kPlane;
  ASSERT_NE(Open(o), nullptr);
  D3DVECTOR centre{0, 10, 0}, direction{1, 5, 0};
  ASSERT_EQ(qorTerrain_RenderProjection(&centre, &direction, 6, 0xFFFFFFFFu, 0), S_OK);
  std::vector<float> v(900 * 5);
  DWORD n = 0;
  ASSERT_EQ(qorTerrainTest_DecalVertices(v.data(), nullptr, 900, &n), S_OK);
  ASSERT_GT(n, 0u);
  for (DWORD i = 0; i < n; ++i) {
    const float* p = &v[5 * i];
    float dx = p[0] / 6, dz = -p[2] / 6;  // direction (1, 0) after y is dropped
    EXPECT_NEAR(p[3], (1 + dz) / 2, 1e-4f);
    EXPECT_NEAR(p[4], (1 - dx) / 2, 1e-4f);
  }
}

TEST_F(RenderNull, TheFogRampFadesFromItsStartToItsEdge) {
  // Start fraction 0.75: opaque within 0.75 of the size, transparent from 1 outwards.
  EXPECT_EQ(qorTerrainTest_FogRampTexel(0, 0, 0.75f, 10, 20, 30), 0xFF0A141Eu);
  EXPECT_EQ(qorTerrainTest_FogRampTexel(95, 0, 0.75f, 255, 255, 255) >> 24, 255u);
  EXPECT_EQ(qorTerrainTest_FogRampTexel(0, 127, 0.75f, 255, 255, 255) >> 24, 255u - uint32_t(255 * (127 / 128.0f - 0.75f) / 0.25f));
  EXPECT_EQ(qorTerrainTest_FogRampTexel(127, 127, 0.75f, 255, 255, 255) >> 24, 0u);
  EXPECT_EQ(qorTerrainTest_FogRampTexel(100, 100, 1.0f, 1, 2, 3) >> 24, 0u);
}

// ---- underwater effects ---------------------------------------------------------------------------

TEST_F(RenderNull, PlanktonWithoutACameraCellDrawsNothing) {
  MakerOptions o = Grid(2);
  o.field = Field::kBowl;
  ASSERT_NE(Open(o), nullptr);
  ASSERT_EQ(qorTerrainTest_CameraCell(), -1);
  dev->Clear();
  ASSERT_EQ(qorTerrainTest_RenderPlankton(), S_OK);
  EXPECT_TRUE(dev->events.empty());
  // After a frame has found the camera cell: one line list of 14,000 vertices.
  Look({0, -10, -20}, {0, -10, 10});
  ASSERT_EQ(qorTerrain_Render(), S_OK);
  ASSERT_GE(qorTerrainTest_CameraCell(), 0);
  dev->Clear();
  ASSERT_EQ(qorTerrainTest_RenderPlankton(), S_OK);
  ASSERT_EQ(dev->events.size(), 1u);
  EXPECT_EQ(dev->events[0].a, DWORD(D3DPT_LINELIST));
  EXPECT_EQ(dev->events[0].count, 14000u);
}

DWORD g_effectTicks = 0;
DWORD EffectTicks() { return g_effectTicks; }

// The water's noise and the underwater effects count from their own last
// step; the world's restart (a resume, a start, a load) passes the tick of
// its frame before, and their next frame steps that frame, however long or
// short the pause was.
TEST_F(RenderNull, TheWaterNoiseAndTheUnderwaterEffectsStepTheFrameBeforeAfterARestart) {
  MakerOptions o = Grid(2);
  o.field = Field::kBowl;
  ASSERT_NE(Open(o), nullptr);
  Look({0, -10, -20}, {0, -10, 10});
  ASSERT_EQ(qorTerrain_Render(), S_OK);  // finds the camera's cell, which the plankton needs
  ASSERT_GE(qorTerrainTest_CameraCell(), 0);
  qorSystemTest_SetTickSource(EffectTicks);
  struct PlatformTicks {
    ~PlatformTicks() { qorSystemTest_SetTickSource(nullptr); }
  } platformTicks;
  ColourVertex v[2] = {{0, 0, 0, 0, 0}, {5, 0, 5, 0, 0}};
  const auto frame = [&v] {
    ASSERT_EQ(qorTerrainTest_WaterNoiseColours(v, 2, sizeof(ColourVertex)), S_OK);
    ASSERT_EQ(qorTerrainTest_RenderPlankton(), S_OK);
    ASSERT_EQ(qorTerrainTest_RenderBubbles(), S_OK);
  };
  // Pauses shorter than the 80 ms frame before them, of ten seconds and of a minute.
  for (DWORD pause : {10u, 30u, 10000u, 60000u}) {
    g_effectTicks = 500000;  // after more than a second: the noise starts at 0
    ASSERT_NO_FATAL_FAILURE(frame());
    g_effectTicks += 80;
    ASSERT_NO_FATAL_FAILURE(frame());
    qorTerrainTestEffectClocks c{};
    ASSERT_EQ(qorTerrainTest_EffectClocks(&c), S_OK);
    EXPECT_FLOAT_EQ(c.noiseTime, 0.08f) << pause;
    g_effectTicks += pause;
    ASSERT_EQ(qorTerrain_RestartClock(g_effectTicks - 80), S_OK);
    ASSERT_NO_FATAL_FAILURE(frame());
    ASSERT_EQ(qorTerrainTest_EffectClocks(&c), S_OK);
    EXPECT_FLOAT_EQ(c.noiseTime, 0.16f) << pause;
    EXPECT_EQ(c.planktonTick, g_effectTicks) << pause;
    EXPECT_EQ(c.planktonStep, 80u) << pause;
    EXPECT_EQ(c.bubbleTick, g_effectTicks) << pause;
    EXPECT_EQ(c.bubbleStep, 80u) << pause;
  }
}

TEST_F(RenderNull, BubbleEmittersWithoutDeepGroundStayInactive) {
  // Ground everywhere above y = -5: every respawn gives up after its bounded tries.
  ASSERT_NE(Open(Grid(2)), nullptr);
  Look({0, -1, -20}, {0, -1, 10});
  dev->Clear();
  ASSERT_EQ(qorTerrainTest_RenderBubbles(), S_OK);
  for (const TraceEvent& e : dev->events) EXPECT_NE(e.kind, TraceEvent::kDraw);
}

}  // namespace
