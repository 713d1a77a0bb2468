#pragma once
// The terrain builder's working records: the triangle nodes of the build (with
// their neighbour links and packed grid corners), the per-cell fragment work,
// the build context of one qorTerrain_EndTerrain, and the stages and
// utilities the build files share.
//
// A build node carries its packed grid corners (low byte along x, high byte
// along z, 0..255 inside its cell) and, after the fragment build, the indices
// of its corners in the cell's fragment positions. The stages run on these;
// the normal stage hands each cell's finished trees over to the terrain's own
// triangle nodes, which is what the run time reads and the writer stores.
#include <array>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "records/records_internal.h"

namespace qorterrain::builder {

// Two positions within this of each other on every axis it compares are one vertex.
constexpr float kSame = 0.0001f;

// Deepest forced-split chain followed; a deeper chain refuses the split.
constexpr int kMaxForcedSplitDepth = 64;

struct BuildNode {
  BuildNode* base = nullptr;   // across corner 1 - corner 2 (the hypotenuse)
  BuildNode* leftN = nullptr;  // across corner 0 - corner 1
  BuildNode* rightN = nullptr; // across corner 2 - corner 0
  BuildNode* left = nullptr;   // children: both or none
  BuildNode* right = nullptr;
  uint16_t pc[3] = {};  // packed grid corners
  uint16_t vi[3] = {};  // fragment position indices, after the fragment build
  uint16_t flags1 = 0, flags2 = 0, roadRef = 0, sideRef = 0;
  uint16_t cross[2] = {};  // water-crossing position indices
  int32_t cell = 0;        // owning cell index
  float normal[3] = {};
  // The leaf's ground is the triangles it emitted (a road's fan, or the leaf
  // less the road's mesh), not its three corners: its water comes from them.
  bool ownGround = false;
  // The leaf's ground is the leaf less the road's mesh (emitted by the road passes).
  bool carved = false;
  bool IsSplit() const { return left != nullptr; }
};

// Nodes live in chunks freed together at the end of the build.
class NodePool {
 public:
  NodePool() = default;
  NodePool(const NodePool&) = delete;
  NodePool& operator=(const NodePool&) = delete;
  ~NodePool();
  BuildNode* New();
  uint64_t Count() const { return count_; }

 private:
  static constexpr size_t kChunk = 4096;
  std::vector<BuildNode*> chunks_;
  size_t used_ = kChunk;
  uint64_t count_ = 0;
};

// One emitted triangle of a cell with its water cut.
struct TriRecord {
  BuildNode* node;
  uint8_t below;      // bit k: corner k of the triangle lies below the water plane
  uint8_t pieces;     // 1, or 3 after a water cut
  uint32_t slot[3];   // positions of the pieces in the index scratch
  uint16_t tri[3][3]; // the pieces
};

struct CellWork {
  BuildNode* root[2] = {};
  std::vector<TriRecord> records;  // in emission order, grouped by node
};

// The fragment scratch of the cell being built (builder_fragment.cpp): its
// positions (the grid vertices, then from firstFree on the free ones), each
// position's packed grid position (0 for free vertices), the lookups' tables
// and the emitted triangles. Reset before each cell, released after the
// stage; nothing in it outlives a cell.
struct FragmentScratch;
// The vertex lookups of the fragment scratch: the index of a grid vertex by its
// packed position, of a free vertex by its position (the first earlier free
// one within 0.0001 on every axis), each appended when absent. The build uses
// hash tables; a test build may put plain searches in their place.
struct VertexLookups {
  uint16_t (*grid)(FragmentScratch& s, uint16_t packed);
  uint16_t (*free)(FragmentScratch& s, const Vec3& position);
};

struct FragmentScratch {
  std::vector<Vec3> positions;
  std::vector<uint16_t> packed;
  std::vector<int32_t> gridIndex;  // packed position -> index, -1 when absent
  std::vector<uint16_t> touched;   // packed positions set in gridIndex
  std::unordered_map<uint64_t, std::vector<uint32_t>> freeBuckets;
  std::vector<std::array<uint32_t, 3>> triples;
  uint32_t firstFree = 0;
  bool overflow = false;  // a cell of more than 65,535 positions
  VertexLookups lookups{};  // the build's vertex lookups (set as the build starts)

  void Reset();
  void Release();
  // Appends a position; 0 (and overflow set) when the cell holds no more.
  uint16_t Append(const Vec3& position, uint16_t packedPosition);
};

class RoadBuilder;
struct BuildContext;

// Test switches of the builder: set by the test hooks of a test build
// (builder_test_hooks.cpp, road_test_hooks.cpp), forgotten as the module
// starts, and taken into each build's context as the build starts
// (qorTerrain_EndTerrain). A shipped build never sets them.
struct TestSwitches {
  // Called in place of the builder's road test of a node while set.
  int (*roadTest)(BuildContext& c, BuildNode* node, int markOnly) = nullptr;
  // Plain walks in place of the hashed vertex lookups while set (both or neither).
  uint16_t (*gridLookup)(FragmentScratch& s, uint16_t packed) = nullptr;
  uint16_t (*freeLookup)(FragmentScratch& s, const Vec3& position) = nullptr;
  // Plain walks in place of the roads' indexed side-vertex and station lookups.
  bool plainRoadLookups = false;
};

// ---- the builder's state (builder_api.cpp) -----------------------------------------------------
// What the definition exports set and the build reads (one set per process,
// beside the module state): the definition's name, options and tolerances,
// its open road and type-1 model bracket; the height field itself is the
// module's (the track tables read it).
struct DefinitionState {
  RoadBuilder* openRoad = nullptr;  // the road being defined (qorTerrain_BeginRoad)
  int type1Open = 0;
  uint32_t buildStartTick = 0;
  char terrainName[256] = {};
  // heightFieldThird: the third size argument of qorTerrain_HeightFieldBitmap, kept; nothing here reads it.
  int heightFieldThird = 0, heightFieldBits = 0;
  int computeShading = 0;
  int pvsDbEnabled = 0;
  float pvsDbStep = 20.0f;
  int pvsDbRoadCellsOnly = 1;
  float pvsDbTargetStep = 25.0f, pvsDbEyeHeight = 3.0f;
  float trackDensity = 10.0f;
  float tolerances[3] = {};
  // What the builder keeps while the module runs; forgotten as the module
  // starts (StartBuilder).
  struct RunState {
    TestSwitches builderTests;
  } run;
};
DefinitionState& Definition();

// ---- the builder's own that the module calls (builder_api.cpp, road_debug.cpp) --------------------
// The road debug viewport's report of a curve query that could not be classified (road_debug.cpp).
void RoadCurveFailure(const D3DVECTOR* start, const D3DVECTOR* end);
// Called as the module starts (qorTerrain_Initialize): forgets what the last
// build left, and a test's road test (builder_api.cpp).
void StartBuilder();
// Called as the module ends (qorTerrain_Finalize): a type-1 model bracket
// left open is closed, and so is a road still open in a definition that was
// never ended. True when such a definition was open: *open is then its
// terrain, which has no owner and goes with the module; the caller closes it
// (DeleteTerrain) and then calls FinishDefinition (builder_api.cpp).
bool AbandonDefinition(Terrain** open);
// How EndDefinition ended the open definition.
enum class DefinitionEnd {
  kIncomplete,  // something is missing that can still be given: the definition stays open
  kRefused,     // the terrain cannot be built: the caller closes it, then calls FinishDefinition
  kBuilt,       // the terrain is built and the definition finished
};
// Builds the terrain t of the open definition (qorTerrain_EndTerrain): the
// build stages in their order and the completion message (builder_api.cpp).
// The builder closes no terrain: a refused one is left to the caller.
DefinitionEnd EndDefinition(Terrain* t);
// Ends the open definition in the module state: no terrain current, no
// definition open, no height field (builder_api.cpp).
void FinishDefinition();

// ---- the build context with its road work (builder_api.cpp) -----------------------------------
// A road reference while the build runs.
struct RoadRefBuild {
  BuildNode* leaf = nullptr;
  int side = 0;
  int32_t segment[2] = {};
  Vec3 point[2] = {};
  int outside = 0;
  std::vector<uint16_t> sideVertices;  // empty until the polyline is built (or when it failed)
  RoadReference* out = nullptr;
};

struct CellRoads {
  std::vector<RoadRefBuild> refs;
  std::vector<BuildNode*> sides;  // leaves of the side references (1-based index = position + 1)
};

// What the road passes keep between the stages: the road being cut (the
// terrain's first, null when none) and the references of every cell.
struct RoadWork {
  RoadBuilder* road = nullptr;
  std::vector<CellRoads> cells;
  int refsRefused = 0;  // cuts left open because a cell held no more references
};

// The build of one qorTerrain_EndTerrain: every stage and pass takes it.
struct BuildContext {
  Terrain* t = nullptr;
  NodePool pool;
  std::vector<CellWork> cells;
  FragmentScratch scratch;
  RoadWork roads;
  float minEdge = 0, maxEdge = 0, maxError = 0;
  float reflectionStep = 0;
  int reflectionSteps = 0;
  int refused = 0;  // a refusal that leaves the build without a terrain
  TestSwitches tests;  // the module's test switches as the build started
  // Counters for the benchmark and the tests.
  uint64_t leaves = 0, triangles = 0, vertices = 0, forcedSplits = 0;
};
// Counts of the last finished build: leaves, triangles, vertices, forced splits, nodes.
const uint64_t* LastBuildCounts();
void KeepCounts(const BuildContext& c);

// ---- the road builder's passes (road_cut.h names their files) ------------------------------
// The build stages call them directly; this header declares them so that the
// stages' files need not know the road builder. On a terrain without roads the
// stages pass them by or they find no road to cut, and the stages run their
// road-free paths.
// Around a build: the road work of the cells is made (the first road becomes
// the one cut) and, at the end, the debug view lets the road go.
void BeginRoadBuild(BuildContext& c);
void EndRoadBuild(BuildContext& c);
// 1 when the leaf may stay, 0 when it must be split.
int RoadTestLeaf(BuildContext& c, BuildNode* node, int markOnly);
// The polyline of a cut leaf's road reference along the road's side.
void BuildRoadPolyline(BuildContext& c, BuildNode* leaf);
// The road and side references of a cell's leaves that stayed leaves.
void PackCellRoads(BuildContext& c, int cellIndex);
// The meshes of every road stitched from their sides; returns the road
// errors found (triangles facing down, left out).
int FinishRoadSides(BuildContext& c);
// The heights of a cell's grid vertices blended towards every road beside them.
void BlendRoadHeights(BuildContext& c, Vec3* positions, int count);
// After the grid triangles of a cell: the fans and closing triangles of its
// finished road leaves and its carved leaves (EmitRecord), on the cell's
// fragment scratch.
void EmitRoadLeaves(BuildContext& c, int cellIndex);
// Whether a leaf's ground is the leaf less the road's mesh: leaves near the
// open ends of a road and cuts that could not be finished.
bool CarvesLeaf(BuildContext& c, BuildNode* leaf);
// The parts of the road's triangles drawn with a cell that lie below the
// water plane, at y = 0 (three points a triangle).
void RoadWaterParts(BuildContext& c, int cellIndex, std::vector<Vec3>* out);
void CreateRoadPieces(BuildContext& c);
// The road triangles above a leaf, by their stations.
void LinkRoadSides(BuildContext& c, BuildNode* leaf);
// The normals of a road leaf's closing triangle and fan.
void RoadLeafNormals(BuildContext& c, BuildNode* leaf, const Vec3* positions);
// After a cell's trees were handed over: its road records learn their leaves.
void ExportCellRoads(BuildContext& c, int cellIndex);

// ---- utilities (builder_utils.cpp) ------------------------------------------------------------
// Height of one sample (column, row), both clamped to the field.
float HeightFieldValue(int column, int row);
// Height of the nearest lower sample under x, z; outside the field the edge sample.
float HeightFieldSample(float x, float z);
void LogMessage(const char* text);
void LogFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
// "Time: %02dh:%02dm:%02ds:%04dms" of an elapsed time in milliseconds.
void FormatBuildTime(uint32_t ms, char* out, size_t size);
// The floating-point error check of the library's math: clears the flags at
// the start of a build; reports each error raised since as a debug assertion.
void MathErrorsReset();
void MathErrorsReport(const char* stage);
// World position of a packed grid position of a cell (its height from the field).
Vec3 GridVertex(const Terrain* t, int cellIndex, uint16_t packed);

// ---- cells (builder_cells.cpp) ------------------------------------------------------------------
HRESULT CreateCells(BuildContext& c);
HRESULT TessellateCells(BuildContext& c);
HRESULT CreateBuffers(BuildContext& c);
HRESULT ComputeNormals(BuildContext& c);
void CreatePVSDatabase(BuildContext& c);

// ---- triangle trees (builder_tree.cpp) ----------------------------------------------------------
// The world positions of a node's grid corners.
void Corners(const BuildContext& c, const BuildNode* n, Vec3* c0, Vec3* c1, Vec3* c2);
float NodeError(const BuildContext& c, const BuildNode* n, float* edgeLength);
void Tessellate(BuildContext& c, BuildNode* n);
bool SplitNode(BuildContext& c, BuildNode* n, int depth = 0);
// The road test of a node: the test switch's road test when set, else RoadTestLeaf.
int RoadTest(BuildContext& c, BuildNode* n, int markOnly);
void VerifyRoadTested(BuildContext& c, BuildNode* n);
// Merges the first node of n's tree (in pre-order) whose children, and
// those of the node across its base, are water on both sides; that node, or
// null when there is none.
BuildNode* MergeWater(BuildNode* n);
// The build's water merges one at a time, each the first in the cells' order
// (a cell's trees in pre-order) as MergeWater over every cell would find it;
// a cell found without one is passed over until a merge in or beside it.
class WaterMerge {
 public:
  WaterMerge(const Terrain& t, std::vector<CellWork>& cells);
  BuildNode* Next();  // the node merged, or null when none can merge

 private:
  void Touched(int cell);
  std::vector<CellWork>& cells_;
  int columns_, rows_;
  std::vector<bool> unmergeable_;  // by cell: searched whole without a merge since
};
void CollectWaterNodes(BuildNode* n, std::vector<BuildNode*>& out);
void CollectReflected(const BuildContext& c, BuildNode* n, std::vector<BuildNode*>& out);
void CollectCorners(BuildNode* n);
void NodeNormals(BuildContext& c, BuildNode* n, const Vec3* positions);
uint32_t CountNodes(const BuildNode* n);
// Writes the tree of n in pre-order from out on; returns the node after its last.
TriangleNode* ExportTree(const BuildNode* n, TriangleNode* out, int row, int column);

// ---- fragments (builder_fragment.cpp) -----------------------------------------------------------
// Fills the cell's fragment from its trees; false when the cell was refused.
bool BuildFragment(BuildContext& c, int cellIndex, float* lowest, float* highest, float* average);
void BuildWater(BuildContext& c, int cellIndex);
void BuildReflection(BuildContext& c, int cellIndex);
// The hashed lookups, which a build uses unless a test switch puts plain walks in their place.
VertexLookups HashedLookups();
// Appends one triangle of node n (scratch indices, the terrain's winding) to the cell.
void EmitRecord(FragmentScratch& s, CellWork& w, BuildNode* n, uint16_t a, uint16_t b, uint16_t c);

// ---- splines (builder_spline.cpp) ------------------------------------------------------------------
typedef int (*SplineVertexCallback)(int segment, float x, float y, float z);
HRESULT Spline_SetVertexCallback(SplineVertexCallback callback);
HRESULT Spline_SetParameter(float spacing);
HRESULT Spline_SetEmitMode(int filter);
HRESULT Spline_Begin();
HRESULT Spline_AddPoint(float x, float y, float z);
HRESULT Spline_SetClosed(int closed);
HRESULT Spline_End();

}  // namespace qorterrain::builder
