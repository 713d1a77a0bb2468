// Ground, segment, line-of-sight, path and area queries against terrains whose
// answers are known: analytic fields, brute-force searches over the leaves and
// the hand-built road leaves.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <limits>
#include <map>
#include <random>

#include "support/case_name.h"
#include "terrain/allocation_count.h"
#include "terrain/terrain_test_util.h"

#include "qor/utils/degrees.h"

using namespace terraintest;

namespace {

MakerOptions Options(Field f, bool roads = false, float trackDensity = 32.0f) {
  MakerOptions o;
  o.field = f, o.roads = roads, o.objects = false, o.trackDensity = trackDensity;
  return o;
}

class TerrainGround : public TerrainTest {};

// Heights agree with the plane of the leaf that holds the point, at 10^5 points.
TEST_F(TerrainGround, HeightsFollowTheContainingLeaf) {
  MakerOptions o = Options(Field::kBowl);
  o.cellsX = 3, o.cellsZ = 2;
  ASSERT_NE(Make(o), nullptr);
  std::mt19937 random(5);
  std::uniform_real_distribution<float> x(-96, 96), z(-64, 64);
  for (int i = 0; i < 100000; ++i) {
    float px = x(random), pz = z(random);
    D3DVECTOR p, n;
    int surface = 0;
    ASSERT_EQ(qorTerrain_Pick(px, pz, &p, &n, &surface), S_OK);
    float leaf = 0;
    ASSERT_EQ(qorTerrainTest_LeafHeight(px, pz, &leaf), S_OK);
    if (leaf < 0) {
      ASSERT_EQ(surface, 3);
      ASSERT_EQ(p.y, 0.0f);
      ASSERT_EQ(n.y, 1.0f);
    } else {
      ASSERT_EQ(surface, 1);
      ASSERT_NEAR(p.y, leaf, 2e-3f) << px << ", " << pz;
    }
  }
}

struct FieldCase {
  const char* name;
  Field field;
};

class TerrainFieldHeights : public TerrainTest, public ::testing::WithParamInterface<FieldCase> {};

// On a plane and a slope the surface is the field itself, also beyond the edge.
TEST_P(TerrainFieldHeights, HeightsEqualTheField) {
  ASSERT_NE(Make(Options(GetParam().field)), nullptr);
  std::mt19937 random(9);
  std::uniform_real_distribution<float> coordinate(-150, 150);
  for (int i = 0; i < 2000; ++i) {
    float px = coordinate(random), pz = coordinate(random);
    D3DVECTOR p, n;
    ASSERT_EQ(qorTerrain_Pick(px, pz, &p, &n, nullptr), S_OK);
    ASSERT_NEAR(p.y, std::fmax(FieldHeight(GetParam().field, px, pz), 0.0f), 2e-3f) << px << ", " << pz;
    ASSERT_NEAR(n.x * n.x + n.y * n.y + n.z * n.z, 1.0f, 1e-4f);
  }
}

INSTANTIATE_TEST_SUITE_P(Fields, TerrainFieldHeights,
                         ::testing::Values(FieldCase{"Plane", Field::kPlane}, FieldCase{"Slope", Field::kSlope}),
                         [](const ::testing::TestParamInfo<FieldCase>& info) { return std::string(info.param.name); });

TEST_F(TerrainGround, WaterAnswersAtTheSurface) {
  ASSERT_NE(Make(Options(Field::kBowl)), nullptr);
  D3DVECTOR p, n;
  int surface = 0;
  ASSERT_EQ(qorTerrain_Pick(3, -2, &p, &n, &surface), S_OK);
  EXPECT_EQ(surface, 3);
  EXPECT_EQ(p.y, 0.0f);
  EXPECT_EQ(n.x, 0.0f); EXPECT_EQ(n.y, 1.0f); EXPECT_EQ(n.z, 0.0f);
  ASSERT_EQ(qorTerrain_Pick(60, 60, &p, &n, &surface), S_OK);
  EXPECT_EQ(surface, 1);
  EXPECT_GT(p.y, 0.0f);
}

TEST_F(TerrainGround, NonFiniteCoordinatesRefused) {
  ASSERT_NE(Make(Options(Field::kSlope)), nullptr);
  const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                       -std::numeric_limits<float>::infinity()};
  D3DVECTOR p, n, good = Vec(0, 50, 0);
  int hit = 0, visible = 0, corrected = 0;
  DWORD count = 0;
  float out[9];
  for (float v : bad) {
    EXPECT_EQ(qorTerrain_Pick(v, 0, &p, &n, nullptr), E_FAIL);
    EXPECT_EQ(qorTerrain_Pick(0, v, &p, &n, nullptr), E_FAIL);
    D3DVECTOR end = Vec(v, 0, 0);
    EXPECT_EQ(qorTerrain_FindIntersection(&good, &end, 0, &hit, &n, nullptr), E_FAIL);
    EXPECT_EQ(qorTerrain_TestVisibility(&end, &good, 0, &visible, 0), E_FAIL);
    EXPECT_EQ(qorTerrain_ValidatePath(&good, &end, 1, &corrected, nullptr, nullptr), E_FAIL);
    EXPECT_EQ(qorTerrain_PickArea(&end, 5, out, 12, 9, &count, 1, 0), E_FAIL);
    EXPECT_EQ(qorTerrain_PickArea(&good, v, out, 12, 9, &count, 1, 0), E_FAIL);
  }
}

class TerrainRoads : public TerrainTest {};

MakerOptions Undrawn(MakerOptions o) {
  o.drawn = false;
  return o;
}

// Where a cell draws nothing, each part of the hand-built road leaves answers
// by its record's rule.
TEST_F(TerrainRoads, RoadRulesAnswerAsBuilt) {
  ASSERT_NE(Make(Undrawn(Options(Field::kSlope, true))), nullptr);
  struct Probe {
    const char* what;
    float x, z;
    int surface;
    float lift;
    int roadRefError;
  } probes[] = {
      {"beside the road", probes_.besideX, probes_.besideZ, 1, 0, 0},
      {"in the fan", probes_.fanX, probes_.fanZ, 1, 0, 0},
      {"on the road", probes_.roadX, probes_.roadZ, 2, probes_.roadLift, 0},
      {"inside the road", probes_.insideX, probes_.insideZ, 2, probes_.roadLift, 0},
      {"in no record", probes_.holeX, probes_.holeZ, 1, 0, 1},
      {"on a road leaf without records", probes_.bareX, probes_.bareZ, 1, 0, 1},
  };
  for (const Probe& probe : probes) {
    qorTerrainTest_RoadRefError(1);
    D3DVECTOR p, n;
    int surface = 0;
    ASSERT_EQ(qorTerrain_Pick(probe.x, probe.z, &p, &n, &surface), S_OK) << probe.what;
    EXPECT_EQ(surface, probe.surface) << probe.what;
    EXPECT_NEAR(p.y, FieldHeight(Field::kSlope, probe.x, probe.z) + probe.lift, 2e-3f) << probe.what;
    EXPECT_EQ(qorTerrainTest_RoadRefError(0), probe.roadRefError) << probe.what;
    // A segment straight down finds the same surface.
    D3DVECTOR start = Vec(probe.x + 0.01f, 60, probe.z + 0.01f), end = Vec(probe.x, -60, probe.z);
    int hit = 0, segmentSurface = 0;
    ASSERT_EQ(qorTerrain_FindIntersection(&start, &end, 0, &hit, &n, &segmentSurface), S_OK);
    if (!probe.roadRefError) {
      EXPECT_EQ(hit, 1) << probe.what;
      EXPECT_EQ(segmentSurface, probe.surface) << probe.what;
      EXPECT_NEAR(end.y, FieldHeight(Field::kSlope, end.x, end.z) + probe.lift, 1e-2f) << probe.what;
    }
  }
}

// A leaf wholly inside the road that carries a fan over its whole ground as
// well, where the cell draws nothing: the ground and segment queries stand on
// the road over it and pass the fan by, while the area pick takes the fan as
// the leaf's ground beside the road triangle over it.
TEST_F(TerrainRoads, AnInsideLeafsFanIsPickedButNeverStoodOn) {
  MakerOptions o = Undrawn(Options(Field::kSlope, true));
  o.insideFan = true;
  ASSERT_NE(Make(o), nullptr);
  const float x = probes_.insideX, z = probes_.insideZ;
  const float ground = FieldHeight(Field::kSlope, x, z), road = ground + probes_.roadLift;
  D3DVECTOR p, n;
  int surface = 0;
  ASSERT_EQ(qorTerrain_Pick(x, z, &p, &n, &surface), S_OK);
  EXPECT_EQ(surface, 2);
  EXPECT_NEAR(p.y, road, 2e-3f);
  D3DVECTOR start = Vec(x + 0.01f, 60, z + 0.01f), end = Vec(x, -60, z);
  int hit = 0;
  surface = 0;
  ASSERT_EQ(qorTerrain_FindIntersection(&start, &end, 0, &hit, &n, &surface), S_OK);
  EXPECT_EQ(hit, 1);
  EXPECT_EQ(surface, 2);
  EXPECT_NEAR(end.y, FieldHeight(Field::kSlope, end.x, end.z) + probes_.roadLift, 1e-2f);
  // Whole triangles out: which lie over the point, and at what height there.
  ASSERT_EQ(qorConsole_ExecuteString("Terrain:FullProj 1"), S_OK);
  std::vector<float> out(3 * 300);
  DWORD count = 0;
  D3DVECTOR centre = Vec(x, 0, z);
  ASSERT_EQ(qorTerrain_PickArea(&centre, 1, out.data(), 12, 300, &count, 1, 0), S_OK);
  int onGround = 0, onRoad = 0;
  for (DWORD t = 0; t + 2 < count; t += 3) {
    const float* v[3] = {&out[t * 3], &out[(t + 1) * 3], &out[(t + 2) * 3]};
    // Barycentric weights of (x, z) on the triangle's x, z projection.
    const float d = (v[1][2] - v[2][2]) * (v[0][0] - v[2][0]) + (v[2][0] - v[1][0]) * (v[0][2] - v[2][2]);
    if (std::fabs(d) < 1e-6f) continue;
    const float w0 = ((v[1][2] - v[2][2]) * (x - v[2][0]) + (v[2][0] - v[1][0]) * (z - v[2][2])) / d;
    const float w1 = ((v[2][2] - v[0][2]) * (x - v[2][0]) + (v[0][0] - v[2][0]) * (z - v[2][2])) / d;
    const float w2 = 1 - w0 - w1;
    if (w0 < 0 || w1 < 0 || w2 < 0) continue;
    const float y = w0 * v[0][1] + w1 * v[1][1] + w2 * v[2][1] - 0.05f;
    onGround += std::fabs(y - ground) < 1e-3f;
    onRoad += std::fabs(y - road) < 1e-3f;
  }
  EXPECT_EQ(onGround, 1) << "the fan";
  EXPECT_EQ(onRoad, 1) << "the road triangle over the leaf";
  ASSERT_EQ(qorConsole_ExecuteString("Terrain:FullProj 0"), S_OK);
}

// Where the cell draws its leaves whole and one road triangle over them,
// what is drawn answers, whatever the road records say: the road triangle
// where it lies, the ground plane everywhere else.
TEST_F(TerrainRoads, WhatIsDrawnAnswersOverTheRecords) {
  ASSERT_NE(Make(Options(Field::kSlope, true)), nullptr);
  struct Probe {
    const char* what;
    float x, z;
    int surface;
    float lift;
  } probes[] = {
      {"beside the road", probes_.besideX, probes_.besideZ, 1, 0},
      {"in the fan", probes_.fanX, probes_.fanZ, 1, 0},
      {"on the drawn road triangle", probes_.roadX, probes_.roadZ, 2, probes_.roadLift},
      {"inside a road leaf drawn as ground", probes_.insideX, probes_.insideZ, 1, 0},
      {"in no record", probes_.holeX, probes_.holeZ, 1, 0},
      {"on a road leaf without records", probes_.bareX, probes_.bareZ, 1, 0},
  };
  for (const Probe& probe : probes) {
    qorTerrainTest_RoadRefError(1);
    D3DVECTOR p, n;
    int surface = 0;
    ASSERT_EQ(qorTerrain_Pick(probe.x, probe.z, &p, &n, &surface), S_OK);
    EXPECT_EQ(surface, probe.surface) << probe.what;
    EXPECT_NEAR(p.y, FieldHeight(Field::kSlope, probe.x, probe.z) + probe.lift, 2e-3f) << probe.what;
    EXPECT_EQ(qorTerrainTest_RoadRefError(0), 0) << probe.what;
    D3DVECTOR start = Vec(probe.x + 0.01f, 60, probe.z + 0.01f), end = Vec(probe.x, -60, probe.z);
    int hit = 0, segmentSurface = 0;
    ASSERT_EQ(qorTerrain_FindIntersection(&start, &end, 0, &hit, &n, &segmentSurface), S_OK);
    EXPECT_EQ(hit, 1) << probe.what;
    EXPECT_EQ(segmentSurface, probe.surface) << probe.what;
    EXPECT_NEAR(end.y, FieldHeight(Field::kSlope, end.x, end.z) + probe.lift, 1e-2f) << probe.what;
  }
}

// ---- segments over cells that draw and cells that draw nothing -------------------------
//
// The segment query answers from the drawn surface where a cell draws, and
// from the trees where it draws nothing. The maker draws every leaf whole, so
// both must give the same answers, and those of a search over every leaf.
struct SegmentPathCase {
  std::string what;
  bool drawn;
};

class TerrainSegments : public TerrainTest, public ::testing::WithParamInterface<SegmentPathCase> {
 protected:
  // The terrain o describes, its cells drawing their leaves or nothing as the case says.
  TerrainHandle MakeOver(MakerOptions o) {
    o.drawn = GetParam().drawn;
    TerrainHandle t = Make(o);
    if (!t) return nullptr;
    for (int i = 0; i < o.cellsX * o.cellsZ; ++i) {
      qorTerrainTestCell cell;
      EXPECT_EQ(qorTerrainTest_CellState(i, &cell), S_OK);
      EXPECT_EQ(cell.groundIndexCount > 0, GetParam().drawn) << "cell " << i;
    }
    return t;
  }
};

// The segment query equals a brute-force search over every leaf.
TEST_P(TerrainSegments, SegmentsMatchBruteForce) {
  MakerOptions o = Options(Field::kSlope);
  o.cellsX = 3, o.cellsZ = 3;
  ASSERT_NE(MakeOver(o), nullptr);
  std::mt19937 random(77);
  std::uniform_real_distribution<float> coordinate(-90, 90), high(40, 80), low(-10, 10);
  std::uniform_real_distribution<float> radius(0, 1.0f);
  int hits = 0;
  for (int i = 0; i < 3000; ++i) {
    D3DVECTOR start = Vec(coordinate(random), high(random), coordinate(random));
    D3DVECTOR end = Vec(coordinate(random), low(random), coordinate(random));
    float r = i % 2 ? radius(random) : 0.0f;
    D3DVECTOR brute;
    int bruteHit = 0;
    ASSERT_EQ(qorTerrainTest_BruteIntersection(&start, &end, r, &bruteHit, &brute), S_OK);
    D3DVECTOR n, got = end;
    int hit = 0;
    ASSERT_EQ(qorTerrain_FindIntersection(&start, &got, r, &hit, &n, nullptr), S_OK);
    ASSERT_EQ(hit, bruteHit) << i;
    if (hit) {
      ++hits;
      EXPECT_NEAR(got.x, brute.x, 2e-2f) << i;
      EXPECT_NEAR(got.y, brute.y, 2e-2f) << i;
      EXPECT_NEAR(got.z, brute.z, 2e-2f) << i;
    }
  }
  EXPECT_GT(hits, 100);
}

TEST_P(TerrainSegments, SegmentEdgeCases) {
  ASSERT_NE(MakeOver(Options(Field::kBowl)), nullptr);
  D3DVECTOR n;
  int hit = -1, surface = 0;
  // Into the water over lower ground: the crossing of y = 0.
  D3DVECTOR start = Vec(10, 20, 10), end = Vec(20, -20, 20);
  ASSERT_EQ(qorTerrain_FindIntersection(&start, &end, 0, &hit, &n, &surface), S_OK);
  EXPECT_EQ(hit, 1);
  EXPECT_EQ(surface, 3);
  EXPECT_NEAR(end.x, 15, 1e-3f); EXPECT_NEAR(end.y, 0, 1e-3f); EXPECT_NEAR(end.z, 15, 1e-3f);
  EXPECT_EQ(n.y, 1.0f);
  // Straight down from just under the water, over the bowl's bed at about -8:
  // the water's crossing counts from 0.0001 of the segment's length before
  // its start, so a start a hair under it still meets the water; one further
  // down meets the bed (the leaves' own plane there, without the water).
  D3DVECTOR bed;
  int bedHit = 0;
  start = Vec(15, -0.06f, 15), end = Vec(15, -60, 15);
  ASSERT_EQ(qorTerrainTest_BruteIntersection(&start, &end, 0, &bedHit, &bed), S_OK);
  ASSERT_EQ(bedHit, 1);
  ASSERT_LT(bed.y, -5.0f);
  struct UnderCase {
    const char* what;
    float fromY;
    int surface;
    float y;
  };
  const UnderCase under[] = {{"a hair under the water", -0.00005f, 3, 0.0f},
                             {"0.001 of the length under it", -0.06f, 1, bed.y}};
  for (const UnderCase& c : under) {
    start = Vec(15, c.fromY, 15), end = Vec(15, -60, 15);
    hit = -1, surface = 0;
    ASSERT_EQ(qorTerrain_FindIntersection(&start, &end, 0, &hit, &n, &surface), S_OK);
    ASSERT_EQ(hit, 1) << c.what;
    EXPECT_EQ(surface, c.surface) << c.what;
    EXPECT_NEAR(end.y, c.y, 1e-3f) << c.what;
  }
  // Both ends above every cell: no hit, end untouched.
  start = Vec(-60, 500, -60), end = Vec(60, 400, 50);
  ASSERT_EQ(qorTerrain_FindIntersection(&start, &end, 1, &hit, &n, nullptr), S_OK);
  EXPECT_EQ(hit, 0);
  EXPECT_EQ(end.x, 60.0f);
  // Starting outside and pointing away.
  start = Vec(-200, 10, 0), end = Vec(-300, -10, 0);
  ASSERT_EQ(qorTerrain_FindIntersection(&start, &end, 0, &hit, &n, nullptr), S_OK);
  EXPECT_EQ(hit, 0);
  // Exactly along a cell diagonal: still walks and hits.
  start = Vec(-64, 60, -64), end = Vec(64, -60, 64);
  ASSERT_EQ(qorTerrain_FindIntersection(&start, &end, 0, &hit, &n, nullptr), S_OK);
  EXPECT_EQ(hit, 1);
}

INSTANTIATE_TEST_SUITE_P(Paths, TerrainSegments,
                         ::testing::Values(SegmentPathCase{"cells that draw", true},
                                           SegmentPathCase{"cells that draw nothing", false}),
                         qortest::NameFromWhat());

// ---- segments entering from outside ------------------------------------------------------

// A segment that starts outside the terrain (4 x 4 cells of 64 on the plane
// y = 10, x and z from -128 to 128): it crosses the boundary at entry, runs
// `inside` units (horizontally) further to the ground and `beyond` past it.
// The horizontal direction is the inward normal of the entered side turned by
// `turn` degrees; corner cases start beyond both x and z bounds.
struct EntryCase {
  std::string what;
  float entryX, entryZ;  // the boundary point crossed
  float dirX, dirZ;      // horizontal unit direction
  float outside, inside, beyond;
  float slope;           // drop per horizontal unit
};

std::vector<EntryCase> EntryCases() {
  struct Side {
    const char* name;
    float x, z, nx, nz;  // a point on the side and its inward normal
  } sides[] = {{"left", -128, 17, 1, 0}, {"right", 128, -23, -1, 0}, {"near", 31, -128, 0, 1}, {"far", -9, 128, 0, -1}};
  struct Run {
    const char* name;
    float outside, inside, beyond;
  } runs[] = {{"short", 3, 2, 1}, {"medium", 20, 30, 10}, {"long", 100, 100, 50}};
  std::vector<EntryCase> cases;
  for (const Side& side : sides)
    for (float turn : {0.0f, 30.0f, -60.0f})
      for (const Run& run : runs) {
        float a = turn * kDegreesToRadians;
        float dx = side.nx * std::cos(a) - side.nz * std::sin(a), dz = side.nx * std::sin(a) + side.nz * std::cos(a);
        const std::string how =
            turn == 0 ? " straight " : turn > 0 ? " turned 30 degrees one way " : " turned 60 degrees the other way ";
        cases.push_back({std::string(side.name) + " side" + how + run.name,
                         side.x, side.z, dx, dz, run.outside, run.inside, run.beyond, 0.5f});
      }
  return cases;
}

std::vector<EntryCase> AllEntryCases() {
  std::vector<EntryCase> cases = EntryCases();
  // Corners: from beyond both bounds, through a side close to the corner, and
  // exactly through the corner point (a diagonal the entry turns a little).
  struct Corner {
    const char* name;
    float x, z, sx, sz;  // the corner and the signs pointing inwards
  } corners[] = {{"near left", -128, -128, 1, 1}, {"near right", 128, -128, -1, 1},
                 {"far left", -128, 128, 1, -1}, {"far right", 128, 128, -1, -1}};
  const float r = std::sqrt(0.5f);
  for (const Corner& c : corners)
    for (float run : {4.0f, 60.0f}) {
      const std::string length = run < 10 ? " short" : " long";
      cases.push_back({std::string(c.name) + " corner through the x side" + length, c.x, c.z + c.sz * 0.5f,
                       c.sx * r, c.sz * r, run, run, 1, 2.0f});
      cases.push_back({std::string(c.name) + " corner through the z side" + length, c.x + c.sx * 0.5f, c.z,
                       c.sx * 0.6f, c.sz * 0.8f, run, run, 1, 2.0f});
      cases.push_back({std::string(c.name) + " corner exactly" + length, c.x, c.z, c.sx * r, c.sz * r, run, run, 1,
                       2.0f});
    }
  // A start exactly on the far edges of the terrain, pointing inwards.
  cases.push_back({"start on the right edge", 128, 5, -1, 0, 0, 3, 1, 1.0f});
  cases.push_back({"start on the far edge", 5, 128, 0, -1, 0, 3, 1, 1.0f});
  return cases;
}

void PrintTo(const EntryCase& c, std::ostream* out) { *out << c.what; }

class TerrainEntry : public TerrainTest, public ::testing::WithParamInterface<EntryCase> {};

// Whatever its length and direction, a segment that enters the terrain finds
// the ground `inside` units past the boundary.
TEST_P(TerrainEntry, EnteringSegmentsFindTheGround) {
  MakerOptions o = Options(Field::kPlane);
  o.cellsX = o.cellsZ = 4;
  ASSERT_NE(Make(o), nullptr);
  const EntryCase& c = GetParam();
  const float ground = FieldHeight(Field::kPlane, 0, 0);
  D3DVECTOR start = Vec(c.entryX - c.outside * c.dirX, ground + c.slope * (c.outside + c.inside),
                        c.entryZ - c.outside * c.dirZ);
  D3DVECTOR end = Vec(c.entryX + (c.inside + c.beyond) * c.dirX, ground - c.slope * c.beyond,
                      c.entryZ + (c.inside + c.beyond) * c.dirZ);
  D3DVECTOR n;
  int hit = 0, surface = 0;
  ASSERT_EQ(qorTerrain_FindIntersection(&start, &end, 0, &hit, &n, &surface), S_OK);
  ASSERT_EQ(hit, 1);
  EXPECT_EQ(surface, 1);
  EXPECT_NEAR(end.x, c.entryX + c.inside * c.dirX, 2e-3f);
  EXPECT_NEAR(end.y, ground, 2e-3f);
  EXPECT_NEAR(end.z, c.entryZ + c.inside * c.dirZ, 2e-3f);
}

INSTANTIATE_TEST_SUITE_P(Sides, TerrainEntry, ::testing::ValuesIn(AllEntryCases()), qortest::NameFromWhat());

struct MissCase {
  std::string what;
  D3DVECTOR start, end;
};

void PrintTo(const MissCase& c, std::ostream* out) { *out << c.what; }

class TerrainEntryMisses : public TerrainTest, public ::testing::WithParamInterface<MissCase> {};

// Segments that point away from the terrain, pass it by or stop short of it
// find nothing and leave the end as it was.
TEST_P(TerrainEntryMisses, SegmentsBesideTheTerrainFindNothing) {
  MakerOptions o = Options(Field::kPlane);
  o.cellsX = o.cellsZ = 4;
  ASSERT_NE(Make(o), nullptr);
  const MissCase& c = GetParam();
  D3DVECTOR end = c.end, n;
  int hit = -1;
  ASSERT_EQ(qorTerrain_FindIntersection(&c.start, &end, 0, &hit, &n, nullptr), S_OK);
  EXPECT_EQ(hit, 0);
  EXPECT_EQ(end.x, c.end.x);
  EXPECT_EQ(end.y, c.end.y);
  EXPECT_EQ(end.z, c.end.z);
}

INSTANTIATE_TEST_SUITE_P(
    Outside, TerrainEntryMisses,
    ::testing::Values(MissCase{"away from the left side", Vec(-130, 20, 0), Vec(-140, 0, 3)},
                      MissCase{"away from the far side", Vec(10, 20, 131), Vec(12, 0, 200)},
                      MissCase{"away from a corner", Vec(-129, 20, -129), Vec(-135, 0, -133)},
                      MissCase{"along the near side one unit out", Vec(-150, 20, -129), Vec(150, 0, -129)},
                      MissCase{"along the right side one unit out", Vec(129, 20, -150), Vec(129, 0, 150)},
                      MissCase{"past a corner one unit out", Vec(-140, 20, -117.4f), Vec(-117.4f, 0, -140)},
                      MissCase{"stopping one unit short of the left side", Vec(-160, 20, 0), Vec(-129, 0, 0)},
                      MissCase{"stopping one unit short of a corner", Vec(-140, 20, -140), Vec(-129, 0, -129.5f)}),
    qortest::NameFromWhat());

// ---- crossings of the water on builder-made terrains --------------------------------------

// A noise terrain made by terraingen: its trees split on the packed 0..255
// grid of each cell, so the leaves on either side of a split meet along a
// polyline through truncated midpoints, not along the straight split line.
class TerrainWater : public TerrainTest {
 protected:
  // The terrain terraingen writes with arguments, read; the same arguments
  // give the same file, which is made once in a run of the tests.
  TerrainHandle Generate(const std::string& arguments) {
    static std::map<std::string, std::vector<uint8_t>> made;
    std::vector<uint8_t>& bytes = made[arguments];
    if (bytes.empty()) {
      const std::string path = Path("noise.qorTerrain");
      const std::string command = std::string(QOR_TERRAINGEN) + " " + arguments + " --quiet '" + path + "'";
      EXPECT_EQ(std::system(command.c_str()), 0) << command;
      bytes = ReadBytesOf(path);
    }
    TerrainHandle t = ReadTerrain(bytes);
    EXPECT_NE(t, nullptr) << qorTerrain_LastReadError();
    if (t) {
      EXPECT_EQ(qorTerrain_SelectTerrain(t), S_OK);
    }
    return t;
  }
};

// A steep shot whose crossing of y = 0 lies beside the straight split line of
// its leaves, over ground at about -13: it stops on the sea.
TEST_F(TerrainWater, AShotStopsOnTheSeaBesideASplitLine) {
  ASSERT_NE(Generate("--seed 9 --samples 513 --size 512 --cells 4"), nullptr);
  D3DVECTOR start = Vec(-130.01f, 145.46f, -79.45f), end = Vec(-154.31f, -8.07f, -104.59f), n;
  int hit = 0, surface = 0;
  ASSERT_EQ(qorTerrain_FindIntersection(&start, &end, 0, &hit, &n, &surface), S_OK);
  ASSERT_EQ(hit, 1);
  EXPECT_EQ(surface, 3);
  EXPECT_NEAR(end.x, -153.03f, 0.01f);
  EXPECT_NEAR(end.y, 0.0f, 1e-4f);
  EXPECT_NEAR(end.z, -103.26f, 0.01f);
  EXPECT_EQ(n.y, 1.0f);
  D3DVECTOR ground, normal;
  ASSERT_EQ(qorTerrain_Pick(end.x, end.z, &ground, &normal, &surface), S_OK);
  EXPECT_EQ(surface, 3);
}

// A cell whose ground lies wholly under the water (a 16-unit cell of the bowl,
// its highest corner at -7): a segment ending above that ground still stops on
// the water surface over it, at y = 0 whatever the radius (the ground lifted
// by the radius stays under the water).
TEST_F(TerrainWater, ACellWhollyUnderWaterHoldsTheSurface) {
  MakerOptions o = Options(Field::kBowl);
  o.cellsX = o.cellsZ = 4, o.cellSize = 16;
  ASSERT_NE(Make(o), nullptr);
  for (float radius : {0.0f, 0.5f}) {
    D3DVECTOR start = Vec(4, 10, 4), end = Vec(12, -5, 12), n;
    int hit = 0, surface = 0;
    ASSERT_EQ(qorTerrain_FindIntersection(&start, &end, radius, &hit, &n, &surface), S_OK);
    ASSERT_EQ(hit, 1) << "radius " << radius;
    EXPECT_EQ(surface, 3);
    EXPECT_NEAR(end.x, 4 + 8 * 10.0f / 15, 1e-3f);
    EXPECT_NEAR(end.y, 0.0f, 1e-4f);
    EXPECT_NEAR(end.z, 4 + 8 * 10.0f / 15, 1e-3f);
  }
}

// Vertical segments over the sea of a terraingen terrain, where the sea bed
// lies about 6 units down: the water is met only by a segment going down
// across y = 0, at y = 0 whatever the radius and however close above it the
// segment starts; one rising out of the water meets nothing, and exact line
// of sight from under the water is clear.
struct WaterSegmentCase {
  std::string what;
  float fromY, toY, radius;
  int hit;  // 1: the water at y = 0, 0: nothing
};

TEST_F(TerrainWater, TheWaterIsMetGoingDownOnly) {
  ASSERT_NE(Generate("--seed 5 --samples 257 --road open"), nullptr);
  const float x = -500, z = -500;
  D3DVECTOR p, n;
  int surface = 0;
  ASSERT_EQ(qorTerrain_Pick(x, z, &p, &n, &surface), S_OK);
  ASSERT_EQ(surface, 3) << "the sea at (" << x << ", " << z << ")";
  D3DVECTOR bed{x, 100, z}, bedEnd{x, -100, z};
  int hit = 0;
  // The sea bed, under the water plane: a segment starting under the water meets it.
  D3DVECTOR under{x, -0.01f, z};
  ASSERT_EQ(qorTerrain_FindIntersection(&under, &bedEnd, 0, &hit, &n, &surface), S_OK);
  ASSERT_EQ(hit, 1);
  EXPECT_EQ(surface, 1);
  const float bedY = bedEnd.y;
  ASSERT_LT(bedY, -1.0f);
  (void)bed;
  const WaterSegmentCase cases[] = {
      {"rising from half a unit under the water", -0.5f, 20, 0, 0},
      {"rising from two units under the water", -2, 20, 0, 0},
      {"rising with a radius", -0.5f, 20, 0.5f, 0},
      {"going down from 0.2 with radius 0.5", 0.2f, -60, 0.5f, 1},
      {"going down from 0.2 with radius 0", 0.2f, -60, 0, 1},
      {"going down from high up with radius 1", 80, -60, 1, 1},
      {"going down from just above the water with radius 2", 0.01f, -3, 2, 1},
  };
  for (const WaterSegmentCase& c : cases) {
    D3DVECTOR start{x, c.fromY, z}, end{x, c.toY, z};
    hit = -1, surface = 0;
    ASSERT_EQ(qorTerrain_FindIntersection(&start, &end, c.radius, &hit, &n, &surface), S_OK);
    EXPECT_EQ(hit, c.hit) << c.what;
    if (c.hit && hit) {
      EXPECT_EQ(surface, 3) << c.what;
      EXPECT_NEAR(end.y, 0.0f, 1e-4f) << c.what;
      EXPECT_EQ(n.y, 1.0f) << c.what;
    }
  }
  // Exact line of sight from under the water to a point above it.
  for (float eyeY : {-0.5f, -2.0f}) {
    D3DVECTOR eye{x, eyeY, z}, target{x, 20, z};
    int visible = -1;
    ASSERT_EQ(qorTerrain_TestVisibility(&target, &eye, 0.0f, &visible, 1), S_OK);
    EXPECT_EQ(visible, 1) << "eye at y " << eyeY;
  }
}

// ---- the drawn surface's index ----------------------------------------------------------------

// The log lines of the terrain module while a test listens.
std::vector<std::string>& LogLines() {
  static std::vector<std::string> lines;
  return lines;
}

int IndexLines() {
  int n = 0;
  for (const std::string& l : LogLines()) n += l.find("index") != std::string::npos;
  return n;
}

// Points over the terrain (a lattice off the height field's grid) and the
// queries a frame makes at them.
struct QueryRound {
  int picks = 0, hits = 0;
};

QueryRound RunQueries(float half) {
  QueryRound r;
  for (float z = -half + 3.7f; z < half; z += 61.3f)
    for (float x = -half + 5.1f; x < half; x += 59.9f) {
      D3DVECTOR p, n;
      int surface = 0, hit = 0, visible = 0, corrected = 0;
      r.picks += qorTerrain_Pick(x, z, &p, &n, &surface) == S_OK;
      D3DVECTOR start{x, 200, z}, end{x, -200, z};
      qorTerrain_FindIntersection(&start, &end, 0.5f, &hit, &n, &surface);
      r.hits += hit;
      D3DVECTOR slantStart{x - 40, 90, z + 25}, slantEnd{x + 30, -20, z - 10};
      qorTerrain_FindIntersection(&slantStart, &slantEnd, 0, &hit, &n, &surface);
      D3DVECTOR eye{x, p.y + 2, z}, target{x + 80, p.y + 1, z + 60};
      qorTerrain_TestVisibility(&target, &eye, 0.0f, &visible, 1);
      qorTerrain_TestVisibility(&target, &eye, 0.0f, &visible, 0);
      D3DVECTOR from{x, p.y + 3, z}, to{x + 1, p.y - 1, z};
      qorTerrain_ValidatePath(&from, &to, 0.5f, &corrected, &n, &surface);
    }
  return r;
}

// A read terrain holds the index of its drawn surface at once: no query
// makes it, and no query allocates.
TEST_F(TerrainWater, TheIndexIsMadeAsTheTerrainIsRead) {
  TerrainHandle t = Generate("--seed 5 --samples 257 --road open");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(qorTerrainTest_HasDrawnIndex(t), 1);
  const long before = AllocationCount();
  const QueryRound r = RunQueries(512);
  const long allocations = AllocationCount() - before;
  EXPECT_GT(r.picks, 200);
  EXPECT_EQ(r.hits, r.picks);
  EXPECT_EQ(allocations, 0) << "allocations in " << r.picks << " rounds of queries";
}

// When memory runs out as the index is made, the read still succeeds, the
// module says so once, and the trees answer every query (as where a cell
// draws nothing) without another try at the index; the next read makes it.
TEST_F(TerrainWater, WithoutMemoryForTheIndexTheTreesAnswer) {
  LogLines().clear();
  ASSERT_EQ(qorTerrain_SetLogCallback([](const char* text) { LogLines().push_back(text ? text : ""); }), S_OK);
  qorTerrainTest_FailNextIndexAllocation();
  TerrainHandle t = Generate("--seed 5 --samples 257");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(qorTerrainTest_HasDrawnIndex(t), 0);
  EXPECT_EQ(IndexLines(), 1);
  const long before = AllocationCount();
  const QueryRound r = RunQueries(512);
  EXPECT_EQ(AllocationCount() - before, 0);
  EXPECT_GT(r.picks, 200);
  EXPECT_EQ(r.hits, r.picks);
  // The trees' leaves answer the ground above the water (a leaf's plane: the
  // leaves of a tree meet along polylines, so the reference's leaf, the one
  // holding the point most deeply, may be its neighbour near a border).
  int judged = 0;
  for (float z = -500.3f; z < 512; z += 23.9f)
    for (float x = -500.9f; x < 512; x += 21.7f) {
      float leaf = 0;
      if (qorTerrainTest_LeafHeight(x, z, &leaf) != S_OK || leaf < 0.5f) continue;
      D3DVECTOR p, n, start{x, 200, z}, end{x, -200, z};
      int surface = 0, hit = 0;
      ASSERT_EQ(qorTerrain_Pick(x, z, &p, &n, &surface), S_OK);
      EXPECT_NEAR(p.y, leaf, 0.25f) << x << ", " << z;
      ASSERT_EQ(qorTerrain_FindIntersection(&start, &end, 0, &hit, &n, &surface), S_OK);
      EXPECT_EQ(hit, 1);
      EXPECT_NEAR(end.y, p.y, 0.25f) << x << ", " << z;
      ++judged;
    }
  EXPECT_GT(judged, 100);
  EXPECT_EQ(qorTerrainTest_HasDrawnIndex(t), 0);
  EXPECT_EQ(IndexLines(), 1) << "said once, tried once";
  TerrainHandle again = Generate("--seed 5 --samples 257");
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(qorTerrainTest_HasDrawnIndex(again), 1);
  EXPECT_EQ(IndexLines(), 1);
  qorTerrain_SetLogCallback(nullptr);
}

// A segment that crosses the drawn ground just past a cell's edge (0.0003
// past z = 128, where the walk's widened exit of the cell before lies beyond
// it) meets it, and exact line of sight along it is blocked.
TEST_F(TerrainWater, ASegmentCrossingTheGroundJustPastACellEdgeMeetsIt) {
  ASSERT_NE(Generate("--seed 11 --samples 1025 --road open"), nullptr);
  const D3DVECTOR a = Vec(351.7842f, 14.4118f, 127.6125f), b = Vec(404.9932f, -53.6985f, 130.0923f);
  D3DVECTOR p, n;
  // The ends lie above and below the ground.
  ASSERT_EQ(qorTerrain_Pick(a.x, a.z, &p, &n, nullptr), S_OK);
  ASSERT_GT(a.y, p.y + 1);
  ASSERT_EQ(qorTerrain_Pick(b.x, b.z, &p, &n, nullptr), S_OK);
  ASSERT_LT(b.y, p.y - 1);
  D3DVECTOR start = a, end = b;
  int hit = 0, surface = 0;
  ASSERT_EQ(qorTerrain_FindIntersection(&start, &end, 0, &hit, &n, &surface), S_OK);
  ASSERT_EQ(hit, 1);
  // On the ground where it is drawn.
  ASSERT_EQ(qorTerrain_Pick(end.x, end.z, &p, &n, nullptr), S_OK);
  EXPECT_NEAR(end.y, p.y, 0.01f);
  EXPECT_NEAR(end.z, 128.0f, 0.05f);
  int visible = -1;
  ASSERT_EQ(qorTerrain_TestVisibility(&b, &a, 0.0f, &visible, 1), S_OK);
  EXPECT_EQ(visible, 0);
}

// A steep sliver drawn beside a step (its top edge 0.15 above the flat ground
// at y = 10, its foot on it, 0.001 away on x, z): a vertical segment just
// past its top edge, within the edge tolerance, meets the ground drawn there,
// as the ground query answers; inside the sliver both answer the sliver.
TEST_F(TerrainWater, AVerticalSegmentBesideASteepSliverMeetsTheGroundThere) {
  MakerOptions o = Options(Field::kPlane);
  o.roads = false;
  o.extraDrawn = {{Vec3{-10, 10.15f, -2}, Vec3{-6, 10.15f, -2}, Vec3{-8, 10, -2.001f}}};
  ASSERT_NE(Make(o), nullptr);
  struct Case {
    const char* what;
    float z, drawn;
  };
  const Case cases[] = {{"just past the top edge", -2 + 2e-6f, 10.0f},
                        {"a little further past it", -2 + 1e-4f, 10.0f},
                        {"inside the sliver", -2.0005f, 10.075f}};
  for (const Case& c : cases)
    for (float radius : {0.0f, 0.5f}) {
      const float x = -8.5f;
      D3DVECTOR p, n, start{x, 50, c.z}, end{x, -50, c.z};
      int surface = 0, hit = 0;
      ASSERT_EQ(qorTerrain_Pick(x, c.z, &p, &n, &surface), S_OK);
      EXPECT_NEAR(p.y, c.drawn, 2e-3f) << c.what;
      ASSERT_EQ(qorTerrain_FindIntersection(&start, &end, radius, &hit, &n, &surface), S_OK);
      ASSERT_EQ(hit, 1) << c.what;
      EXPECT_NEAR(end.y, c.drawn + radius, 2e-3f) << c.what << ", radius " << radius;
      EXPECT_EQ(surface, 1) << c.what;
    }
}

struct WaterTerrainCase {
  std::string what;
  std::string arguments;
};

void PrintTo(const WaterTerrainCase& c, std::ostream* out) { *out << c.arguments; }

class TerrainWaterCrossings : public TerrainWater, public ::testing::WithParamInterface<WaterTerrainCase> {};

// Segments aimed so that they cross y = 0 over water, half of them close to a
// cell diagonal (where the roots meet), in every direction and steepness:
// the segment query answers as a search of every leaf with the water rule.
TEST_P(TerrainWaterCrossings, CrossingsMatchASearchOfEveryLeaf) {
  TerrainHandle handle = Generate(GetParam().arguments);
  ASSERT_NE(handle, nullptr);
  std::vector<uint8_t> header(10240);
  ASSERT_EQ(qorTerrainTest_EncodeHeader(handle, header.data()), S_OK);
  float half = 0, cell = 0;
  int32_t cells = 0;
  std::memcpy(&half, &header[8], 4), std::memcpy(&cells, &header[28], 4), std::memcpy(&cell, &header[40], 4);
  std::mt19937 random(40);
  std::uniform_real_distribution<float> unit(0, 1), anywhere(-half * 0.95f, half * 0.95f);
  int tried = 0, water = 0, ground = 0;
  while (tried < 3000) {
    float x = 0, z = 0;
    if (random() % 2) {
      x = anywhere(random), z = anywhere(random);
    } else {
      // Near the diagonal of a random cell, within a grid step or two of it.
      int row = int(random() % uint32_t(cells)), column = int(random() % uint32_t(cells));
      float along = unit(random), off = (unit(random) - 0.5f) * 4.0f * cell / 255.0f;
      x = -half + column * cell + along * cell + off, z = -half + row * cell + (1 - along) * cell + off;
    }
    if (std::fabs(x) > half - 0.01f || std::fabs(z) > half - 0.01f) continue;
    D3DVECTOR p, n;
    int surface = 0;
    ASSERT_EQ(qorTerrain_Pick(x, z, &p, &n, &surface), S_OK);
    if (surface != 3) continue;
    ++tried;
    const float angle = unit(random) * 6.2831853f, horizontal = 0.5f + unit(random) * 40.0f;
    const float drop = 0.5f + unit(random) * 150.0f, before = 0.05f + unit(random) * 0.9f;
    const float dx = horizontal * std::cos(angle), dz = horizontal * std::sin(angle);
    D3DVECTOR start = Vec(x - before * dx, before * drop, z - before * dz);
    D3DVECTOR end = Vec(x + (1 - before) * dx, -(1 - before) * drop, z + (1 - before) * dz);
    const float radius = tried % 4 ? 0.0f : 0.3f;
    // Shots come from above the surface (lifted by the radius), not out of a hill.
    D3DVECTOR above;
    ASSERT_EQ(qorTerrain_Pick(start.x, start.z, &above, &n, nullptr), S_OK);
    if (start.y < above.y + radius) continue;
    D3DVECTOR brute{};
    int bruteHit = 0, bruteSurface = 0;
    ASSERT_EQ(qorTerrainTest_BruteSurfaceIntersection(&start, &end, radius, &bruteHit, &brute, &bruteSurface), S_OK);
    D3DVECTOR got = end;
    int hit = 0;
    surface = 0;
    ASSERT_EQ(qorTerrain_FindIntersection(&start, &got, radius, &hit, &n, &surface), S_OK);
    ASSERT_EQ(hit, bruteHit) << std::setprecision(9) << "segment " << tried << " from " << start.x << ", "
                             << start.y << ", " << start.z << " to " << end.x << ", " << end.y << ", " << end.z
                             << " radius " << radius << " crossing at " << x << ", " << z;
    if (!hit) continue;
    EXPECT_EQ(surface, bruteSurface) << "segment " << tried << " crossing at " << x << ", " << z;
    EXPECT_NEAR(got.x, brute.x, 1e-2f) << "segment " << tried;
    EXPECT_NEAR(got.y, brute.y, 1e-2f) << "segment " << tried;
    EXPECT_NEAR(got.z, brute.z, 1e-2f) << "segment " << tried;
    (bruteSurface == 3 ? water : ground) += 1;
    if (HasFailure()) return;
  }
  // Most shots end on the water; those that meet a shore or a hill first end on the ground.
  EXPECT_GT(water, 2000);
  EXPECT_GT(ground, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Noise, TerrainWaterCrossings,
    ::testing::Values(WaterTerrainCase{"cells of 128 units", "--seed 9 --samples 513 --size 512 --cells 4"},
                      WaterTerrainCase{"cells of 250 units", "--seed 9 --samples 513 --size 1000 --cells 4"},
                      WaterTerrainCase{"cells of 32 units", "--seed 9 --samples 513 --size 256 --cells 8"}),
    qortest::NameFromWhat());

class TerrainSight : public TerrainTest {};

TEST_F(TerrainSight, LineOfSightCases) {
  ASSERT_NE(Make(Options(Field::kSlope, false, 8)), nullptr);
  int visible = -1;
  // Both points in one cell above its highest ground: visible.
  D3DVECTOR a = Vec(-50, 60, -50), b = Vec(-20, 60, -20);
  ASSERT_EQ(qorTerrain_TestVisibility(&b, &a, 0, &visible, 0), S_OK);
  EXPECT_EQ(visible, 1);
  // From just above the low side to below the ground up the slope: blocked, coarse and exact.
  float y0 = FieldHeight(Field::kSlope, -60, 0) + 1, y1 = FieldHeight(Field::kSlope, 60, 0) - 5;
  a = Vec(-60, y0, 0), b = Vec(60, y1, 0);
  ASSERT_EQ(qorTerrain_TestVisibility(&b, &a, 0, &visible, 0), S_OK);
  EXPECT_EQ(visible, 0);
  ASSERT_EQ(qorTerrain_TestVisibility(&b, &a, 0, &visible, 1), S_OK);
  EXPECT_EQ(visible, 0);
  // Lifted well above the ground the same line is clear.
  ASSERT_EQ(qorTerrain_TestVisibility(&b, &a, 30, &visible, 1), S_OK);
  EXPECT_EQ(visible, 1);
  // A segment that never touches the terrain is blocked.
  a = Vec(-500, 50, -500), b = Vec(-400, 50, -500);
  ASSERT_EQ(qorTerrain_TestVisibility(&b, &a, 0, &visible, 0), S_OK);
  EXPECT_EQ(visible, 0);
}

// Sight lines that start outside the terrain (or on its far edge) and enter
// it, however short, are walked: clear above the ground, blocked through it.
TEST_F(TerrainSight, EnteringLinesAreWalked) {
  MakerOptions o = Options(Field::kPlane, false, 8);
  o.cellsX = o.cellsZ = 4;
  ASSERT_NE(Make(o), nullptr);
  struct Line {
    const char* what;
    D3DVECTOR eye, point;
    int exact, visible;
  } lines[] = {
      {"short, across the left side", Vec(-131, 30, 0), Vec(-120, 30, 4), 0, 1},
      {"short, across the left side, exact", Vec(-131, 30, 0), Vec(-120, 30, 4), 1, 1},
      {"short, across a corner", Vec(-130, 30, -129), Vec(-125, 30, -122), 1, 1},
      {"from the right edge", Vec(128, 30, 3), Vec(110, 30, 3), 0, 1},
      {"from the right edge, exact", Vec(128, 30, 3), Vec(110, 30, 3), 1, 1},
      {"short, into the ground", Vec(-131, 12, 0), Vec(-120, 5, 4), 1, 0},
  };
  for (const Line& line : lines) {
    int visible = -1;
    ASSERT_EQ(qorTerrain_TestVisibility(&line.point, &line.eye, 0, &visible, line.exact), S_OK) << line.what;
    EXPECT_EQ(visible, line.visible) << line.what;
  }
}

// Over a flat ground at 10 with eight track squares per cell side, lines from
// one cell into the next whose only obstacle is the squares of the far cell:
// the walk must test them whether the tables were read or built again.
TEST_F(TerrainSight, TrackSquaresAloneBlockTheLine) {
  MakerOptions o = Options(Field::kPlane, false, 8.0f);
  o.lattice = 3;  // a ground position on every square's edge, so each square holds 10
  ASSERT_NE(Make(o), nullptr);
  struct Case {
    const char* what;
    float fromY, toY;
    int visible;
  };
  // From (-60, fromY, -40) to (60, toY, -40). The first line enters the far cell
  // above its lowest ground, so only that cell's squares can stop it.
  const Case cases[] = {
      {"dips under the far cell's squares before the last one", 10.5f, 9.9f, 0},
      {"just above every square", 10.5f, 10.05f, 1},
      {"level with the squares", 10.0f, 10.0f, 1},
      {"a hair under the squares", 10.0f, 9.999f, 0},
  };
  for (int rebuilt = 0; rebuilt < 2; ++rebuilt) {
    if (rebuilt) {
      ASSERT_EQ(qorTerrainTest_CreatePVSs(), S_OK);
    }
    for (const Case& c : cases) {
      D3DVECTOR from = Vec(-60, c.fromY, -40), to = Vec(60, c.toY, -40);
      int visible = -1;
      ASSERT_EQ(qorTerrain_TestVisibility(&to, &from, 0, &visible, 0), S_OK);
      EXPECT_EQ(visible, c.visible) << c.what << (rebuilt ? " (tables built again)" : " (tables read)");
    }
  }
}

TEST_F(TerrainSight, TrackTableTest) {
  ASSERT_NE(Make(Options(Field::kPlane)), nullptr);
  D3DVECTOR p = Vec(-40, 10, -40);
  int result = -1;
  float square = 0;
  ASSERT_EQ(qorTerrainTest_TrackTest(&p, &result, &square), S_OK);
  EXPECT_EQ(result, 1);  // exactly at the stored height: passes, unchanged
  EXPECT_EQ(square, 10.0f);
  p.y = 9.999f;
  ASSERT_EQ(qorTerrainTest_TrackTest(&p, &result, &square), S_OK);
  EXPECT_EQ(result, 0);
  EXPECT_NEAR(square, 9.999f - 3.0f, 1e-5f);
  // A density larger than the cell gives no square: refused, the table stays.
  int columns = 0, rows = 0;
  EXPECT_EQ(qorTerrainTest_SetTrackDensity(100, &columns, &rows), E_FAIL);
  EXPECT_EQ(columns, 2);
  EXPECT_EQ(rows, 2);
  EXPECT_EQ(qorTerrainTest_SetTrackDensity(16, &columns, &rows), S_OK);
  EXPECT_EQ(columns, 4);
}

TEST_F(TerrainSight, WaterOnTheLineAndCellVisibility) {
  MakerOptions o = Options(Field::kBowl);
  o.cellsX = 4, o.cellsZ = 1;
  ASSERT_NE(Make(o), nullptr);
  int visible = 0, water = 0;
  D3DVECTOR from = Vec(-120, 200, -10), to = Vec(120, 200, -10);
  ASSERT_EQ(qorTerrainTest_TrackLineOfSight(&from, &to, 0, 3, &visible, &water), S_OK);
  EXPECT_EQ(visible, 1);
  EXPECT_NE(water, 0);  // the middle cells hold water
  D3DVECTOR inside = Vec(-100, -50, -10);
  ASSERT_EQ(qorTerrainTest_CellVisibleFrom(&inside, 0, 0, &visible), S_OK);
  EXPECT_EQ(visible, 1);  // a point in the cell sees it without a walk
}

TEST_F(TerrainSight, PVSDatabaseLookup) {
  ASSERT_NE(Make(Options(Field::kPlane)), nullptr);
  // Cell (0, 0): x, z from -64 to 0, a 2 x 3 database, eye limit 3 above the ground (10).
  int index = -2;
  D3DVECTOR eye = Vec(-60, 13, -60);
  ASSERT_EQ(qorTerrainTest_PVSDatabaseEntry(&eye, 0, 0, &index), S_OK);
  EXPECT_EQ(index, 0);
  eye.y = 13.01f;
  ASSERT_EQ(qorTerrainTest_PVSDatabaseEntry(&eye, 0, 0, &index), S_OK);
  EXPECT_EQ(index, -1);
  eye = Vec(-1, 12, 0);  // the far edge (z = maxZ) selects the last row
  ASSERT_EQ(qorTerrainTest_PVSDatabaseEntry(&eye, 0, 0, &index), S_OK);
  EXPECT_EQ(index, 1 * 3 + 2);
  // Halves round away from zero: x at (1 + 0.5) / 3 of the cell is column 1.
  eye = Vec(-64 + 64.0f * 1.0f / 3.0f, 12, -60);
  ASSERT_EQ(qorTerrainTest_PVSDatabaseEntry(&eye, 0, 0, &index), S_OK);
  EXPECT_EQ(index, 1);
}

TEST_F(TerrainSight, CreatedPVSListsHoldTheirCells) {
  MakerOptions o = Options(Field::kSlope);
  o.cellsX = o.cellsZ = 1;
  ASSERT_NE(Make(o), nullptr);
  ASSERT_EQ(qorTerrainTest_CreatePVSs(), S_OK);
  int list[4], count = 0;
  ASSERT_EQ(qorTerrainTest_PVSList(0, 0, list, 2, &count), S_OK);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(list[0], 0); EXPECT_EQ(list[1], 0);
  // The rebuilt track table holds the lowest ground of each square.
  D3DVECTOR p = Vec(-30, FieldHeight(Field::kSlope, -32, -32), -30);
  int result = 0;
  float square = 0;
  ASSERT_EQ(qorTerrainTest_TrackTest(&p, &result, &square), S_OK);
  EXPECT_NEAR(square, FieldHeight(Field::kSlope, -32, -32), 1e-2f);
}

TEST_F(TerrainSight, ValidatePathCases) {
  ASSERT_NE(Make(Options(Field::kPlane)), nullptr);
  D3DVECTOR from = Vec(0, 20, 0), to = Vec(5, 15, 5), n;
  int corrected = -1, surface = 0;
  ASSERT_EQ(qorTerrain_ValidatePath(&from, &to, 0.5f, &corrected, &n, &surface), S_OK);
  EXPECT_EQ(corrected, 0);
  EXPECT_EQ(to.y, 15.0f);
  to = Vec(5, 10.2f, 5);
  ASSERT_EQ(qorTerrain_ValidatePath(&from, &to, 0.5f, &corrected, nullptr, nullptr), S_OK);
  EXPECT_EQ(corrected, 1);
  EXPECT_NEAR(to.y, 10.501f, 1e-4f);
  // Moving level just under the lifted plane: lifted to ground + radius + 0.001.
  from = Vec(0, 10.3f, 0), to = Vec(5, 10.3f, 5);
  ASSERT_EQ(qorTerrain_ValidatePath(&from, &to, 0.5f, &corrected, nullptr, nullptr), S_OK);
  EXPECT_EQ(corrected, 1);
  EXPECT_NEAR(to.y, 10.501f, 1e-4f);
}

class TerrainPick : public TerrainTest {};

TEST_F(TerrainPick, CapacityIsRespected) {
  ASSERT_NE(Make(Options(Field::kSlope)), nullptr);
  std::vector<float> out(3 * 300, -1.0f);
  DWORD count = 0;
  D3DVECTOR centre = Vec(5, 0, 5);
  EXPECT_EQ(qorTerrain_PickArea(&centre, 10, out.data(), 12, 10, &count, 1, 0), E_FAIL);
  ASSERT_EQ(qorTerrain_PickArea(&centre, 20, out.data(), 12, 9, &count, 1, 0), S_OK);
  EXPECT_EQ(count, 9u);
  EXPECT_EQ(out[9 * 3], -1.0f);  // nothing beyond the capacity
  for (float r = 2; r <= 20; r += 6) {
    ASSERT_EQ(qorTerrain_PickArea(&centre, r, out.data(), 12, 300, &count, 1, 0), S_OK);
    ASSERT_GT(count, 0u);
    ASSERT_EQ(count % 3, 0u);
    for (DWORD i = 0; i < count; ++i) {
      const float* v = &out[i * 3];
      EXPECT_NEAR(v[1], FieldHeight(Field::kSlope, v[0], v[2]) + 0.05f, 1e-2f);
      // Shrunk corners stay within the corner reach of the circle plus one leaf.
      EXPECT_LE(std::hypot(v[0] - centre.x, v[2] - centre.z), r * 2.7f + 23);
    }
  }
  // Wholly outside: nothing.
  centre = Vec(1000, 0, 1000);
  ASSERT_EQ(qorTerrain_PickArea(&centre, 20, out.data(), 12, 300, &count, 1, 0), S_OK);
  EXPECT_EQ(count, 0u);
}

// The leaves' own water split, where a cell draws nothing.
TEST_F(TerrainPick, WaterSplitKeepsTheCentreSurface) {
  ASSERT_NE(Make(Undrawn(Options(Field::kBowl))), nullptr);
  std::vector<float> out(3 * 3000);
  DWORD count = 0;
  D3DVECTOR centre = Vec(0, 0, 0);
  // Centre on water, only water triangles: everything at the water plane.
  ASSERT_EQ(qorTerrain_PickArea(&centre, 40, out.data(), 12, 3000, &count, 0, 0), S_OK);
  ASSERT_GT(count, 0u);
  for (DWORD i = 0; i < count; ++i) EXPECT_NEAR(out[i * 3 + 1], 0.05f, 1e-3f);
  // All surfaces: the ground beyond the shore too.
  DWORD all = 0;
  ASSERT_EQ(qorTerrain_PickArea(&centre, 40, out.data(), 12, 3000, &all, 1, 0), S_OK);
  EXPECT_GT(all, count);
  bool above = false;
  for (DWORD i = 0; i < all; ++i) above |= out[i * 3 + 1] > 0.1f;
  EXPECT_TRUE(above);
}

// A road triangle listed by two leaves inside the circle is written once per pick.
TEST_F(TerrainPick, SharedRoadTriangleWrittenOnce) {
  ASSERT_NE(Make(Undrawn(Options(Field::kSlope, true))), nullptr);
  ASSERT_EQ(qorConsole_ExecuteString("Terrain:FullProj 1"), S_OK);
  std::vector<float> out(3 * 3000);
  for (int pick = 0; pick < 2; ++pick) {
    DWORD count = 0;
    D3DVECTOR centre = Vec(probes_.roadX, 0, probes_.roadZ);
    ASSERT_EQ(qorTerrain_PickArea(&centre, 12, out.data(), 12, 3000, &count, 1, 0), S_OK);
    int copies = 0;
    // Written as corners 1, 0, 2 of the road mesh, then in the order first, third, second.
    const Vec3 expect[3] = {probes_.road0[1], probes_.road0[2], probes_.road0[0]};
    for (DWORD t = 0; t + 2 < count; t += 3) {
      bool same = true;
      for (int k = 0; k < 3; ++k) {
        const float* v = &out[(t + k) * 3];
        same = same && std::fabs(v[0] - expect[k].x) < 1e-4f && std::fabs(v[1] - expect[k].y - 0.05f) < 1e-4f &&
               std::fabs(v[2] - expect[k].z) < 1e-4f;
      }
      copies += same;
    }
    EXPECT_EQ(copies, 1) << "pick " << pick;
  }
  ASSERT_EQ(qorConsole_ExecuteString("Terrain:FullProj 0"), S_OK);
}

// Tracking restarts when the camera moves 5 units along an axis, not at 4.9.
TEST_F(TerrainPick, CameraTrackingRestart) {
  D3DVECTOR eye = Vec(0, 10, 0), direction = Vec(0, 0, 1), up = Vec(0, 1, 0);
  ASSERT_EQ(qorTerrain_LoadViewMatrix(&eye, &direction, &up), S_OK);
  qorTerrainTest_TrackingNeeded(1);
  eye = Vec(4.9f, 14.9f, 4.9f);
  ASSERT_EQ(qorTerrain_LoadViewMatrix(&eye, &direction, &up), S_OK);
  EXPECT_EQ(qorTerrainTest_TrackingNeeded(1), 0);
  D3DVECTOR turned = Vec(0.05f, 0, 1);  // about 2.9 degrees
  ASSERT_EQ(qorTerrain_LoadViewMatrix(&eye, &turned, &up), S_OK);
  EXPECT_EQ(qorTerrainTest_TrackingNeeded(1), 0);
  eye = Vec(0, 10, 5.0f);  // 5 along z from where tracking last restarted
  ASSERT_EQ(qorTerrain_LoadViewMatrix(&eye, &direction, &up), S_OK);
  EXPECT_EQ(qorTerrainTest_TrackingNeeded(1), 1);
  D3DVECTOR sixDegrees = Vec(std::sin(6 * kDegreesToRadians), 0, std::cos(6 * kDegreesToRadians));
  ASSERT_EQ(qorTerrain_LoadViewMatrix(&eye, &sixDegrees, &up), S_OK);
  EXPECT_EQ(qorTerrainTest_TrackingNeeded(1), 1);
}

TEST_F(TerrainPick, FullProjWritesWholeTrianglesInOrder) {
  ASSERT_NE(Make(Options(Field::kPlane)), nullptr);
  ASSERT_EQ(qorConsole_ExecuteString("Terrain:FullProj 1"), S_OK);
  std::vector<float> out(3 * 300);
  DWORD count = 0;
  D3DVECTOR centre = Vec(-40, 0, -40);
  ASSERT_EQ(qorTerrain_PickArea(&centre, 1, out.data(), 16, 75, &count, 1, 0), S_OK);
  ASSERT_GT(count, 0u);
  // Whole leaves: lattice corners (multiples of 16) at the ground, raised 0.05.
  std::vector<uint8_t>* unused = nullptr;
  (void)unused;
  const float* f = out.data();
  for (DWORD i = 0; i < count; ++i) {
    const float* v = reinterpret_cast<const float*>(reinterpret_cast<const uint8_t*>(f) + i * 16);
    EXPECT_EQ(std::fmod(v[0] + 64, 16.0f), 0.0f);
    EXPECT_NEAR(v[1], 10.05f, 1e-5f);
  }
  ASSERT_EQ(qorConsole_ExecuteString("Terrain:FullProj 0"), S_OK);
}

}  // namespace
