// The render path on the null device: one frame's trace (the recorded state
// blocks, one ground draw per visible cell and none for the others), cells
// and object instances in front of the camera drawn and those behind it not,
// the PVS database choosing the cells drawn, reflection triangles drawn only
// for cells seen over water, the release and re-recording of state blocks,
// decal coordinates, and the underwater effects' edge cases.
#include <cmath>
#include <set>

#include "qor/kernel/api3d.h"
#include "qor/kernel/console.h"
#include "qor/platform/d3dxmath.h"
#include "support/case_name.h"
#include "support/test_device.h"
#include "terrain/recording_device.h"
#include "terrain/terrain_test_util.h"
#include "terrain_internal.h"
#include "terrain_render.h"

using namespace terraintest;
using qorterrain::Terrain;
using qorterrain::TerrainCell;

namespace {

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

  Terrain* Open(const MakerOptions& o) {
    TerrainHandle h = Make(o);
    Terrain* t = static_cast<Terrain*>(h);
    if (t) t->h.cellFogDistance = 1e6f;  // no fogged cells unless a test asks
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

  // The cell whose ground index list a draw used; null for any other draw.
  static TerrainCell* CellOfDraw(Terrain* t, const TraceEvent& e) {
    for (int i = 0; i < t->h.cellCount; ++i)
      if (t->cells[i].fragment && e.pointer == t->cells[i].fragment->groundIndices) return &t->cells[i];
    return nullptr;
  }

  std::vector<TerrainCell*> GroundDraws(Terrain* t) {
    std::vector<TerrainCell*> drawn;
    for (const TraceEvent& e : dev->events)
      if ((e.kind == TraceEvent::kDraw || e.kind == TraceEvent::kDrawBuffer))
        if (TerrainCell* c = CellOfDraw(t, e)) drawn.push_back(c);
    return drawn;
  }

  static DWORD Block(Terrain* t, int block) { return DWORD(reinterpret_cast<uintptr_t>(t->stateBlocks[block])); }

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
    {qorterrain::kBlockBase, 0, D3DTSS_COLOROP, D3DTOP_MODULATE},
    {qorterrain::kBlockBase, 0, D3DTSS_COLORARG1, D3DTA_TEXTURE},
    {qorterrain::kBlockBase, 0, D3DTSS_COLORARG2, D3DTA_DIFFUSE},
    {qorterrain::kBlockBase, 0, D3DTSS_ALPHAOP, D3DTOP_MODULATE},
    {qorterrain::kBlockBase, 0, D3DTSS_ADDRESS, D3DTADDRESS_WRAP},
    {qorterrain::kBlockBase, 0, D3DTSS_MINFILTER, D3DTFN_LINEAR},
    {qorterrain::kBlockBase, 0, D3DTSS_MAGFILTER, D3DTFG_LINEAR},
    {qorterrain::kBlockBase, 0, D3DTSS_MIPFILTER, D3DTFP_POINT},
    {qorterrain::kBlockBase, 0, D3DTSS_TEXCOORDINDEX, 0},
    {qorterrain::kBlockBase, 0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE},
    {qorterrain::kBlockBase, 1, D3DTSS_COLOROP, D3DTOP_DISABLE},
    {qorterrain::kBlockBase, 1, D3DTSS_ALPHAOP, D3DTOP_DISABLE},
    {qorterrain::kBlockBase, 1, D3DTSS_COLORARG1, D3DTA_CURRENT},
    {qorterrain::kBlockBase, 1, D3DTSS_COLORARG2, D3DTA_TEXTURE},
    {qorterrain::kBlockBase, 1, D3DTSS_ADDRESS, D3DTADDRESS_WRAP},
    {qorterrain::kBlockBase, 1, D3DTSS_MIPFILTER, D3DTFP_POINT},
    {qorterrain::kBlockBase, 1, D3DTSS_TEXCOORDINDEX, 0},
    // detail: stage 0 clamped; stage 1 current x detail texture from coordinate set 1.
    {qorterrain::kBlockDetail, 0, D3DTSS_ADDRESS, D3DTADDRESS_CLAMP},
    {qorterrain::kBlockDetail, 0, D3DTSS_COLOROP, D3DTOP_MODULATE},
    {qorterrain::kBlockDetail, 0, D3DTSS_MIPFILTER, D3DTFP_POINT},
    {qorterrain::kBlockDetail, 1, D3DTSS_COLOROP, D3DTOP_MODULATE},
    {qorterrain::kBlockDetail, 1, D3DTSS_COLORARG1, D3DTA_CURRENT},
    {qorterrain::kBlockDetail, 1, D3DTSS_COLORARG2, D3DTA_TEXTURE},
    {qorterrain::kBlockDetail, 1, D3DTSS_ADDRESS, D3DTADDRESS_WRAP},
    {qorterrain::kBlockDetail, 1, D3DTSS_MIPFILTER, D3DTFP_LINEAR},
    {qorterrain::kBlockDetail, 1, D3DTSS_TEXCOORDINDEX, 1},
    {qorterrain::kBlockDetail, 1, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE},
    // fog: stage 1 looks the ramp up by camera-space position, mirrored in u and clamped in v.
    {qorterrain::kBlockFog, 0, D3DTSS_ADDRESS, D3DTADDRESS_CLAMP},
    {qorterrain::kBlockFog, 1, D3DTSS_COLOROP, D3DTOP_MODULATE},
    {qorterrain::kBlockFog, 1, D3DTSS_ADDRESSU, D3DTADDRESS_MIRROR},
    {qorterrain::kBlockFog, 1, D3DTSS_ADDRESSV, D3DTADDRESS_CLAMP},
    {qorterrain::kBlockFog, 1, D3DTSS_MIPFILTER, D3DTFP_LINEAR},
    {qorterrain::kBlockFog, 1, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEPOSITION},
    {qorterrain::kBlockFog, 1, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT3},
    // water: both stages the water texture with two transformed coordinates.
    {qorterrain::kBlockWater, 0, D3DTSS_COLOROP, D3DTOP_MODULATE},
    {qorterrain::kBlockWater, 0, D3DTSS_ADDRESS, D3DTADDRESS_WRAP},
    {qorterrain::kBlockWater, 0, D3DTSS_MIPFILTER, D3DTFP_LINEAR},
    {qorterrain::kBlockWater, 0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2},
    {qorterrain::kBlockWater, 1, D3DTSS_COLOROP, D3DTOP_MODULATE},
    {qorterrain::kBlockWater, 1, D3DTSS_COLORARG1, D3DTA_CURRENT},
    {qorterrain::kBlockWater, 1, D3DTSS_ADDRESS, D3DTADDRESS_WRAP},
    {qorterrain::kBlockWater, 1, D3DTSS_TEXCOORDINDEX, 0},
    {qorterrain::kBlockWater, 1, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2},
    // water with fog: water's stage 0, fog's stage 1.
    {qorterrain::kBlockWaterFog, 0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2},
    {qorterrain::kBlockWaterFog, 1, D3DTSS_ADDRESSU, D3DTADDRESS_MIRROR},
    {qorterrain::kBlockWaterFog, 1, D3DTSS_ADDRESSV, D3DTADDRESS_CLAMP},
    {qorterrain::kBlockWaterFog, 1, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEPOSITION},
    {qorterrain::kBlockWaterFog, 1, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT3},
};

TEST_F(RenderNull, OneFrameRecordsTheFiveBlocksAndDrawsEachVisibleCellOnce) {
  Terrain* t = Open(Grid(4));
  ASSERT_NE(t, nullptr);
  Look({0, 60, -10}, {0, 60, 100});
  dev->Clear();
  ASSERT_EQ(qorTerrain_Render(), S_OK);

  // The blocks, recorded in their order, hold the table's states.
  ASSERT_EQ(dev->blocks.size(), 5u);
  for (int b = 0; b < qorterrain::kBlockCount; ++b) ASSERT_TRUE(dev->blocks.count(Block(t, b))) << "block " << b;
  EXPECT_LT(Block(t, qorterrain::kBlockBase), Block(t, qorterrain::kBlockWaterFog));
  for (const StageRow& row : kBlockTable) {
    const BlockContents& c = dev->blocks[Block(t, row.block)];
    auto it = c.stage.find({row.stage, row.state});
    ASSERT_NE(it, c.stage.end()) << "block " << row.block << " stage " << row.stage << " state " << row.state;
    EXPECT_EQ(it->second, row.value) << "block " << row.block << " stage " << row.stage << " state " << row.state;
  }
  // Textures: none in base, the detail texture in detail, the ramp left to the caller in fog, the
  // white ramp in water with fog; the fog lookup's matrix as texture transform 1.
  EXPECT_EQ(dev->blocks[Block(t, qorterrain::kBlockBase)].textures[0], nullptr);
  EXPECT_EQ(dev->blocks[Block(t, qorterrain::kBlockFog)].textures[1], nullptr);
  EXPECT_EQ(dev->blocks[Block(t, qorterrain::kBlockWaterFog)].textures[1], t->textures[qorterrain::kTexFogWhite]);
  const auto& fogTransforms = dev->blocks[Block(t, qorterrain::kBlockFog)].transforms;
  ASSERT_TRUE(fogTransforms.count(D3DTRANSFORMSTATE_TEXTURE1));
  EXPECT_FLOAT_EQ(fogTransforms.at(D3DTRANSFORMSTATE_TEXTURE1)._11, 1.0f / 500);
  EXPECT_FLOAT_EQ(fogTransforms.at(D3DTRANSFORMSTATE_TEXTURE1)._32, 1.0f / 500);

  // One ground draw per visible cell, in the visible list's order, each after the detail block.
  std::vector<TerrainCell*> drawn = GroundDraws(t);
  ASSERT_GT(t->visibleCount, 0);
  ASSERT_LT(t->visibleCount, 16);
  ASSERT_EQ(int(drawn.size()), t->visibleCount);
  for (int i = 0; i < t->visibleCount; ++i) EXPECT_EQ(drawn[size_t(i)], t->visibleCells[i]);
  std::set<TerrainCell*> unique(drawn.begin(), drawn.end());
  EXPECT_EQ(unique.size(), drawn.size());
  for (int i = 0; i < t->h.cellCount; ++i) {
    TerrainCell* c = &t->cells[i];
    bool isDrawn = unique.count(c) != 0;
    EXPECT_EQ(isDrawn, c->frustumVisible != 0) << "cell " << c->h.row << "," << c->h.column;
    // Wholly behind the eye (z = -10): never drawn.
    if (c->h.centre[2] + t->h.cellRadius < -10) {
      EXPECT_FALSE(isDrawn) << "cell " << c->h.row << "," << c->h.column;
    }
  }
  DWORD lastApply = 0;
  int checked = 0;
  for (const TraceEvent& e : dev->events) {
    if (e.kind == TraceEvent::kApply) lastApply = e.a;
    if ((e.kind == TraceEvent::kDraw || e.kind == TraceEvent::kDrawBuffer) && CellOfDraw(t, e)) {
      EXPECT_EQ(lastApply, Block(t, qorterrain::kBlockDetail));
      ++checked;
    }
  }
  EXPECT_EQ(checked, t->visibleCount);
}

TEST_F(RenderNull, AnUnchangedViewDrawsTheCellsOfTheLastTracking) {
  Terrain* t = Open(Grid(4));
  ASSERT_NE(t, nullptr);
  Look({0, 60, -10}, {0, 60, 100});
  ASSERT_EQ(qorTerrain_Render(), S_OK);
  std::vector<TerrainCell*> first(t->visibleCells, t->visibleCells + t->visibleCount);
  // Turned by 3 degrees and moved 2 units: no new tracking, the same cells.
  Look({2, 60, -10}, {0 + 100 * std::tan(0.05236f), 60, 100});
  EXPECT_EQ(qorTerrainTest_TrackingNeeded(0), 0);
  dev->Clear();
  ASSERT_EQ(qorTerrain_Render(), S_OK);
  EXPECT_EQ(GroundDraws(t), first);
  // Forcing all cells draws every cell of the PVS list.
  ASSERT_EQ(qorTerrain_ForceInvisible(1), S_OK);
  dev->Clear();
  ASSERT_EQ(qorTerrain_Render(), S_OK);
  EXPECT_EQ(GroundDraws(t).size(), 16u);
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
  Terrain* t = Open(o);
  ASSERT_NE(t, nullptr);
  TerrainCell* home = t->GetCell(0, 0);
  ASSERT_NE(home->pvsDatabase, nullptr);
  ASSERT_EQ(home->h.pvsDbRows * home->h.pvsDbColumns, 6);
  const float x = c.maxCorner ? home->h.maxX - 1 : home->h.minX + 1;
  const float z = c.maxCorner ? home->h.maxZ - 1 : home->h.minZ + 1;
  D3DVECTOR ground{}, normal{};
  ASSERT_EQ(qorTerrain_Pick(x, z, &ground, &normal, nullptr), S_OK);
  // Every listed cell counts as in view, so the list alone decides what is drawn.
  ASSERT_EQ(qorTerrain_ForceInvisible(1), S_OK);
  qorConsole_ExecuteString(c.database ? "Terrain:PVSDatabase 1" : "Terrain:PVSDatabase 0");
  Look({x, ground.y + c.above, z}, {x + 10, ground.y + c.above, z + 100});
  dev->Clear();
  ASSERT_EQ(qorTerrain_Render(), S_OK);
  ASSERT_EQ(t->cameraCell, home);
  std::vector<TerrainCell*> drawn = GroundDraws(t);
  std::set<TerrainCell*> unique(drawn.begin(), drawn.end());
  EXPECT_EQ(unique.size(), drawn.size()) << "a cell drawn twice";
  std::set<TerrainCell*> expected;
  if (c.entry >= 0) {
    const qorterrain::PvsDbEntry& e = home->pvsDatabase[c.entry];
    for (uint32_t i = 0; i < e.length; ++i) expected.insert(home->pvs[e.bytes[i]]);
    EXPECT_LT(expected.size(), size_t(home->h.pvsCount));
  } else {
    expected.insert(home->pvs, home->pvs + home->h.pvsCount);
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

// A cell whose line of sight crossed water draws its reflection triangles (the
// fragment's last vertices and indices) while "Reflections" is on; every other
// cell, and every cell with reflections off, stops short of them.
TEST_F(RenderNull, ReflectionTrianglesAreDrawnOnlyForCellsSeenOverWater) {
  Terrain* t = Open(Grid(4));
  ASSERT_NE(t, nullptr);
  for (int c = 0; c < t->h.cellCount; ++c) {
    qorterrain::FragmentHeader& h = t->cells[c].fragment->h;
    ASSERT_GT(h.drawVertexCount, 4);
    ASSERT_GT(h.groundIndexCount, 6);
    h.reflectionVertexCount = 4, h.reflectionIndexCount = 6;
  }
  Look({0, 60, -10}, {0, 60, 100});
  ASSERT_EQ(qorTerrain_Render(), S_OK);  // finds the visible set, kept while the view stays
  ASSERT_GT(t->visibleCount, 1);
  for (int i = 0; i < t->visibleCount; ++i) t->visibleCells[i]->waterOnLine = i == 0 ? 1 : 0;
  for (int on : {1, 0}) {
    qorConsole_ExecuteString(on ? "Terrain:Reflections 1" : "Terrain:Reflections 0");
    dev->Clear();
    ASSERT_EQ(qorTerrain_Render(), S_OK);
    int checked = 0;
    for (const TraceEvent& e : dev->events) {
      TerrainCell* c = (e.kind == TraceEvent::kDraw || e.kind == TraceEvent::kDrawBuffer) ? CellOfDraw(t, e) : nullptr;
      if (!c) continue;
      const bool reflecting = on && c == t->visibleCells[0];
      EXPECT_EQ(int(e.count), c->fragment->h.drawVertexCount - (reflecting ? 0 : 4))
          << "reflections " << on << " cell " << c->h.row << "," << c->h.column;
      ++checked;
    }
    EXPECT_EQ(checked, t->visibleCount);
  }
  qorConsole_ExecuteString("Terrain:Reflections 1");
}

TEST_F(RenderNull, FoggedCellsUseTheFogBlockWithTheColouredRamp) {
  Terrain* t = Open(Grid(4));
  ASSERT_NE(t, nullptr);
  t->h.cellFogDistance = 80.0f;
  Look({0, 60, -10}, {0, 60, 100});
  dev->Clear();
  ASSERT_EQ(qorTerrain_Render(), S_OK);
  int fogged = 0, clear = 0;
  DWORD lastApply = 0;
  const void* stage1 = reinterpret_cast<const void*>(1);
  for (const TraceEvent& e : dev->events) {
    if (e.kind == TraceEvent::kApply) lastApply = e.a, stage1 = reinterpret_cast<const void*>(1);
    if (e.kind == TraceEvent::kSetTexture && e.a == 1) stage1 = e.pointer;
    TerrainCell* c = (e.kind == TraceEvent::kDrawBuffer) ? CellOfDraw(t, e) : nullptr;
    if (!c) continue;
    float dx = c->h.centre[0], dy = c->h.centre[1] - 60, dz = c->h.centre[2] + 10;
    bool far = std::sqrt(dx * dx + dy * dy + dz * dz) >= 80.0f;
    EXPECT_EQ(c->fogged != 0, far);
    if (far) {
      EXPECT_EQ(lastApply, Block(t, qorterrain::kBlockFog));
      EXPECT_EQ(stage1, t->textures[qorterrain::kTexFogColour]);
      ++fogged;
    } else {
      EXPECT_EQ(lastApply, Block(t, qorterrain::kBlockDetail));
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
  Terrain* t = Open(o);
  ASSERT_NE(t, nullptr);
  t->h.skyDomeEnabled = 1;
  t->h.waterSubdivision = 1;
  gRecorder = dev.get();
  qorTerrainDoor door{SkyRender, SkyLuminaries, nullptr};
  ASSERT_EQ(qorTerrain_ConnectModules(&door), S_OK);
  ASSERT_EQ(qorTerrain_ForceInvisible(1), S_OK);  // every cell, so the road and water cells are drawn
  Look({0, 200, -300}, {0, 0, 0});
  dev->Clear();
  ASSERT_EQ(qorTerrain_Render(), S_OK);
  qorTerrain_ForceInvisible(0);
  qorTerrain_ConnectModules(nullptr);

  const qorterrain::RoadPiece* piece = t->cells[0].roadPieces;
  ASSERT_NE(piece, nullptr);
  std::vector<const qorterrain::CellFragment*> water;
  for (int i = 0; i < t->h.cellCount; ++i)
    if (t->cells[i].fragment->h.waterVertexCount > 0) water.push_back(t->cells[i].fragment);
  ASSERT_FALSE(water.empty());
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
    } else if (e.kind == TraceEvent::kDraw || e.kind == TraceEvent::kDrawBuffer) {
      if (CellOfDraw(t, e)) {
        EXPECT_LE(phase, kGround);
        phase = kGround;
        ++grounds;
      } else if (e.pointer == piece->indices) {
        EXPECT_EQ(phase, kGround);
        EXPECT_EQ(e.b, DWORD(qorterrain::kGroundFvf));
        roadAfterItsGround = grounds > 0;
        ++roads;
      } else {
        bool isWater = false;
        for (const auto* f : water) isWater = isWater || e.pointer == f->waterIndices;
        EXPECT_TRUE(isWater);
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
  // Water offsets stay fractional.
  for (float w : t->waterOffsets) EXPECT_LT(std::fabs(w), 1.0f);
}

TEST_F(RenderNull, TheVertexBuffersCommandSwitchesBetweenBufferAndMemoryDraws) {
  Terrain* t = Open(Grid(2));
  ASSERT_NE(t, nullptr);
  Look({0, 60, -100}, {0, 60, 0});
  for (int buffers : {1, 0, 1}) {
    ASSERT_EQ(qorConsole_ExecuteString(buffers ? "Terrain:VertexBuffers 1" : "Terrain:VertexBuffers 0"), S_OK);
    dev->Clear();
    ASSERT_EQ(qorTerrain_Render(), S_OK);
    int fromBuffers = 0, fromMemory = 0;
    for (const TraceEvent& e : dev->events)
      if (CellOfDraw(t, e)) (e.kind == TraceEvent::kDrawBuffer ? fromBuffers : fromMemory)++;
    EXPECT_EQ(fromBuffers, buffers ? t->visibleCount : 0);
    EXPECT_EQ(fromMemory, buffers ? 0 : t->visibleCount);
  }
}


// ---- vertex colours ------------------------------------------------------------------------------

struct ColourVertex {  // position, then the two colour words the callbacks write
  float x, y, z;
  DWORD at12, at16;
};

TEST_F(RenderNull, VolumeFogAlphaFallsWithDistanceAndWaterNoiseIsOpaqueGrey) {
  Terrain* t = Open(Grid(2));
  ASSERT_NE(t, nullptr);
  t->h.minHeight = -20;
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
  Terrain* t = Open(Grid(2));
  ASSERT_NE(t, nullptr);
  struct Damage {
    int32_t draw, reflectionVertices, reflectionIndices;
  } cases[] = {{100000, 0, 0}, {-5, 0, 0}, {25, -40, -60}, {25, 0, 100000}};
  Look({0, 60, -100}, {0, 60, 0});
  for (int buffers : {0, 1}) {
    ASSERT_EQ(qorConsole_ExecuteString(buffers ? "Terrain:VertexBuffers 1" : "Terrain:VertexBuffers 0"), S_OK);
    for (const Damage& d : cases) {
      for (int c = 0; c < t->h.cellCount; ++c) {
        qorterrain::FragmentHeader& h = t->cells[c].fragment->h;
        h.drawVertexCount = d.draw, h.reflectionVertexCount = d.reflectionVertices;
        h.reflectionIndexCount = d.reflectionIndices;
      }
      qorTerrain_ForceInvisible(1);
      dev->Clear();
      ASSERT_EQ(qorTerrain_Render(), S_OK);
      for (const TraceEvent& e : dev->events) {
        if (CellOfDraw(t, e)) {
          EXPECT_LE(e.count, DWORD(t->cells[0].fragment->h.vertexCount));
        }
      }
    }
  }
  qorTerrain_ForceInvisible(0);
}

// ---- front and behind -------------------------------------------------------------------------

struct ViewCase {
  const char* what;
  float dx, dz;  // horizontal look direction
};

class RenderCulling : public RenderNull, public ::testing::WithParamInterface<ViewCase> {};

TEST_P(RenderCulling, CellsAndInstancesInFrontAreDrawnAndThoseBehindAreNot) {
  MakerOptions o = Grid(6);
  Terrain* t = Open(o);
  ASSERT_NE(t, nullptr);
  const ViewCase& v = GetParam();
  Look({0, 80, 0}, {v.dx * 100, 80, v.dz * 100});
  dev->Clear();
  ASSERT_EQ(qorTerrain_Render(), S_OK);
  // The cells two steps ahead and two steps behind along the view, one column aside.
  float sideX = -v.dz, sideZ = v.dx;
  auto cellAt = [&](float along) {
    float x = v.dx * along + sideX * 32, z = v.dz * along + sideZ * 32;
    int column = int((x + 192) / 64), row = int((z + 192) / 64);
    return &t->cells[row * 6 + column];
  };
  TerrainCell* ahead = cellAt(160);
  TerrainCell* behind = cellAt(-160);
  std::vector<TerrainCell*> drawn = GroundDraws(t);
  std::set<TerrainCell*> set(drawn.begin(), drawn.end());
  EXPECT_TRUE(set.count(ahead)) << "cell ahead " << ahead->h.row << "," << ahead->h.column;
  EXPECT_FALSE(set.count(behind)) << "cell behind " << behind->h.row << "," << behind->h.column;
  EXPECT_TRUE(ahead->frustumVisible);
  EXPECT_FALSE(behind->frustumVisible);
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
  Terrain* t = Open(o);
  ASSERT_NE(t, nullptr);
  auto* signs = static_cast<qorterrain::TerrainObject*>(qorTerrainTest_FindObject("signs"));
  ASSERT_NE(signs, nullptr);
  ASSERT_NE(signs->instances, nullptr);
  // The sign (cell 0,0 near x = z = -44) stands on the ground.
  signs->instances->position.y = 40;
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
    EXPECT_EQ(gUserDraws, c.draws) << "eye z " << c.eye.z << " in view " << int(signs->instances->inView)
                                   << " visible " << int(signs->instances->visible) << " lists "
                                   << (t->cells[0].instanceLists != nullptr) << " enabled " << signs->enabled;
    EXPECT_EQ(signs->renderChain, nullptr);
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
  Terrain* t = Open(Grid(2));
  ASSERT_NE(t, nullptr);
  TerrainHandle h = t;
  Look({0, 60, -100}, {0, 60, 0});
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(qorTerrain_Render(), S_OK);
    EXPECT_EQ(dev->live(), 5) << "round " << round;
    EXPECT_EQ(t->h.texturesCreated, 1u);
    ASSERT_EQ(qorTerrain_ReleaseTextures(h), S_OK);
    EXPECT_EQ(dev->live(), 0);
    EXPECT_EQ(t->h.texturesCreated, 0u);
    for (void* b : t->stateBlocks) EXPECT_EQ(b, nullptr);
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
  Terrain* t = static_cast<Terrain*>(Make(o));
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(qorTerrain_TextureCellsQuality(GetParam().quality), S_OK);
  D3DXVECTOR3 eye(0, 60, -100), at(0, 60, 0), up(0, 1, 0);
  D3DXMATRIX view;
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  ASSERT_EQ(qorTerrain_LoadViewMatrix(&view), S_OK);
  ASSERT_EQ(qorTerrain_Render(), S_OK);
  EXPECT_EQ(t->h.cellTexturesCreated, 1u);
  for (int i = 0; i < t->h.texCellCount; ++i) EXPECT_NE(t->texCellTextures[i], nullptr) << i;
}

const QualityCase kQualities[] = {{"quality 0", 0}, {"quality 1", 1}, {"quality 2", 2}, {"quality 4", 4},
                                  {"negative quality", -3}};
INSTANTIATE_TEST_SUITE_P(Qualities, RenderQuality, ::testing::ValuesIn(kQualities), qortest::NameFromWhat());

// ---- decals --------------------------------------------------------------------------------------

TEST_F(RenderNull, ProjectionDecalCoordinatesFollowTheCentreAndRadius) {
  MakerOptions o = Grid(2);
  o.field = Field::kPlane;  // ground at y = 10
  Terrain* t = Open(o);
  ASSERT_NE(t, nullptr);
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
  Terrain* t = Open(o);
  ASSERT_NE(t, nullptr);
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
  Terrain* t = Open(o);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->cameraCell, nullptr);
  dev->Clear();
  ASSERT_EQ(qorTerrainTest_RenderPlankton(), S_OK);
  EXPECT_TRUE(dev->events.empty());
  // After a frame has found the camera cell: one line list of 14,000 vertices.
  Look({0, -10, -20}, {0, -10, 10});
  ASSERT_EQ(qorTerrain_Render(), S_OK);
  ASSERT_NE(t->cameraCell, nullptr);
  dev->Clear();
  ASSERT_EQ(qorTerrainTest_RenderPlankton(), S_OK);
  ASSERT_EQ(dev->events.size(), 1u);
  EXPECT_EQ(dev->events[0].a, DWORD(D3DPT_LINELIST));
  EXPECT_EQ(dev->events[0].count, 14000u);
}

TEST_F(RenderNull, BubbleEmittersWithoutDeepGroundStayInactive) {
  // Ground everywhere above y = -5: every respawn gives up after its bounded tries.
  Terrain* t = Open(Grid(2));
  ASSERT_NE(t, nullptr);
  Look({0, -1, -20}, {0, -1, 10});
  dev->Clear();
  ASSERT_EQ(qorTerrainTest_RenderBubbles(), S_OK);
  for (const TraceEvent& e : dev->events) EXPECT_NE(e.kind, TraceEvent::kDraw);
}

}  // namespace
