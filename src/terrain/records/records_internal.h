#pragma once
// The terrain library's records (terrain, cells, fragments, triangle trees,
// roads, road references and pieces; the terrain objects and their instance
// lists are in object_records.h) and their block memory. The records free
// only their own memory and hold nothing of the parts above them: what a part
// keeps per terrain, cell, fragment or road it keeps in records of its own
// beside these (the render path's drawing, render/terrain_drawing.h; the
// frame's culling, module/frame_culling.h; the queries' drawn surface index,
// query/terrain_surface.h). A terrain is closed by the library's teardown
// (DeleteTerrain, src/terrain/terrain_teardown.cpp), which has each part drop
// its own first.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#include "object_records.h"
#include "qor/platform/d3dtypes.h"
#include "qor/platform/types.h"
#include "qor/terrain/terrain.h"
#include "qor/terrain/terrain_file.h"
#include "qor/utils/container.h"

class ModelData;

namespace qorterrain {

class TerrainCell;

// Surface codes of the queries.
constexpr int kSurfaceGround = QORTERRAIN_SURFACE_GROUND;
constexpr int kSurfaceRoad = QORTERRAIN_SURFACE_ROAD;
constexpr int kSurfaceWater = QORTERRAIN_SURFACE_WATER;

// Deepest triangle tree the reader accepts (a 16-bit position index cannot
// name more corners than a tree of this depth needs).
constexpr int kMaxTreeDepth = 40;

// ---- block memory (terrain_memory.cpp) ------------------------------------------
// Every array of the library goes through these, so the "Memory" command sees
// one counter. Null for 0 elements or a size that does not fit a block.
void* AllocArray(uint64_t count, uint64_t itemSize);
// As AllocArray, but the bytes are not cleared: for arrays the caller fills
// whole at once (a read straight into them).
void* AllocArrayToFill(uint64_t count, uint64_t itemSize);
void FreeArray(void* block);
uint32_t LibraryBytesHeld();
template <class T>
T* NewArray(uint64_t count) {
  return static_cast<T*>(AllocArray(count, sizeof(T)));
}
template <class T>
T* NewArrayToFill(uint64_t count) {
  return static_cast<T*>(AllocArrayToFill(count, sizeof(T)));
}
template <class T>
void FreeArrayPtr(T*& block) {
  FreeArray(const_cast<void*>(static_cast<const void*>(block)));
  block = nullptr;
}

// ---- triangle trees ----------------------------------------------------------------
// A triangle node in memory has the 44-byte node record's layout, so a cell's
// nodes are read as one block and then checked in one pass. The two child words
// hold the tree's own links instead of placeholders: a cell keeps both trees in
// one array in pre-order, so a split node's left child is the next node and its
// right child lies rightOffset nodes further on.
struct NodeData {
  float normal[3];
  uint16_t corners[3];
  uint16_t reserved18;
  uint32_t split;        // 1 for a split node, 0 for a leaf
  uint32_t rightOffset;  // nodes from this one to its right child; 0 for a leaf
  uint16_t flags1;
  uint8_t row, column;
  uint16_t flags2, roadRef, sideRef;
  uint8_t reserved38[6];
};
static_assert(sizeof(NodeData) == kNodeSize && alignof(NodeData) == 4);
static_assert(offsetof(NodeData, corners) == 12 && offsetof(NodeData, split) == 20 &&
              offsetof(NodeData, rightOffset) == 24 && offsetof(NodeData, flags1) == 28 &&
              offsetof(NodeData, row) == 30 && offsetof(NodeData, flags2) == 32 && offsetof(NodeData, roadRef) == 34 &&
              offsetof(NodeData, sideRef) == 36 && offsetof(NodeData, reserved38) == 38);

// A node of a cell's triangle tree; it lives in its cell's TreeNodes.
struct TriangleNode {
  NodeData r;

  bool Split() const { return r.split != 0; }
  TriangleNode* Left() const { return Split() ? const_cast<TriangleNode*>(this) + 1 : nullptr; }
  TriangleNode* Right() const { return Split() ? const_cast<TriangleNode*>(this) + r.rightOffset : nullptr; }
  // The record written for this node; the child words are 0/1 placeholders.
  NodeRecord Record() const {
    NodeRecord rec;
    for (int k = 0; k < 3; ++k) rec.normal[k] = r.normal[k], rec.corners[k] = r.corners[k];
    rec.reserved18 = r.reserved18;
    rec.left = rec.right = Split() ? 1 : 0;
    rec.flags1 = r.flags1, rec.row = r.row, rec.column = r.column;
    rec.flags2 = r.flags2, rec.roadRef = r.roadRef, rec.sideRef = r.sideRef;
    for (int k = 0; k < 6; ++k) rec.reserved38[k] = r.reserved38[k];
    return rec;
  }
};
static_assert(sizeof(TriangleNode) == kNodeSize && std::is_trivially_copyable_v<TriangleNode>);

// The nodes of a cell's two trees: one array, root0's tree in pre-order and then
// root1's. Released with the cell.
class TreeNodes {
 public:
  TreeNodes() = default;
  TreeNodes(const TreeNodes&) = delete;
  TreeNodes& operator=(const TreeNodes&) = delete;
  ~TreeNodes() { Release(); }
  // count zeroed nodes in place of the old ones; null (and no nodes) when out of memory.
  TriangleNode* Reset(uint32_t count);
  // Room for at least count nodes, keeping the first Count() (the reader grows
  // the array as the trees arrive); false when out of memory.
  bool Reserve(uint64_t count);
  void SetCount(uint32_t count) { count_ = count; }
  // Gives back room well beyond Count(); the array may move.
  void Fit();
  void Release();
  TriangleNode* Data() const { return nodes_; }
  uint32_t Count() const { return count_; }
  uint32_t Capacity() const { return capacity_; }

 private:
  TriangleNode* nodes_ = nullptr;
  uint32_t count_ = 0, capacity_ = 0;
};

struct TerrainVertex {  // 36 bytes
  float x, y, z;
  uint32_t diffuse, specular;
  float u0, v0, u1, v1;
};
struct WaterVertex {  // 28 bytes
  float x, y, z;
  uint32_t diffuse, specular;
  float u, v;
};
static_assert(sizeof(TerrainVertex) == kTerrainVertexSize);
static_assert(sizeof(WaterVertex) == kWaterVertexSize);

// ---- fragments ---------------------------------------------------------------------------
class CellFragment {
 public:
  FragmentHeader h;
  TerrainVertex* vertices = nullptr;
  WaterVertex* waterVertices = nullptr;
  uint16_t* groundIndices = nullptr;
  uint16_t* secondIndices = nullptr;
  uint16_t* waterIndices = nullptr;
  Vec3* positions = nullptr;

  CellFragment() = default;
  CellFragment(const CellFragment&) = delete;
  CellFragment& operator=(const CellFragment&) = delete;
  virtual ~CellFragment();
};

// ---- roads ------------------------------------------------------------------------------
class TerrainRoad : public NamedNode {
 public:
  RoadBlock b;
  Vec3* vertices = nullptr;
  Vec3* normals = nullptr;
  uint16_t* indices = nullptr;  // 3 per triangle
  Vec3* centre = nullptr;
  Vec3* leftSide = nullptr;
  Vec3* rightSide = nullptr;

  explicit TerrainRoad(const char* name) : NamedNode(name) {}
  ~TerrainRoad() override;
  TerrainRoad* Next() { return static_cast<TerrainRoad*>(next); }
};

struct RoadReference {
  uint32_t n = 0;
  uint16_t link = 0;  // the owning leaf's roadRef word
  TriangleNode* leaf = nullptr;
  uint16_t apex = 0;  // position index of the fan's apex
  uint16_t* rim = nullptr;
  Vec3* normals = nullptr;  // n - 1
  ~RoadReference();
};

struct RoadSideReference {
  uint16_t count = 0;
  uint16_t link = 0;  // the owning leaf's sideRef word
  uint16_t* triangles = nullptr;
  TerrainRoad* road = nullptr;
  TriangleNode* leaf = nullptr;
  ~RoadSideReference();
};

class RoadPiece : public ListNode {
 public:
  PieceBlock b;
  TerrainRoad* road = nullptr;
  TerrainVertex* vertices = nullptr;
  uint16_t* indices = nullptr;
  ~RoadPiece() override;
};

struct PvsDbEntry {
  uint32_t length = 0;
  uint8_t* bytes = nullptr;
};

// ---- cells ------------------------------------------------------------------------------
class TerrainCell {
 public:
  CellHeader h;
  CellFragment* fragment = nullptr;
  TerrainCell** pvs = nullptr;
  Vec3* pvsCentres = nullptr;
  TreeNodes nodes;  // every node of both trees
  TriangleNode* root0 = nullptr;
  TriangleNode* root1 = nullptr;
  // values: ModelData*, the model library's copies (merged by the builder or
  // read with the data); the teardown unloads them (ReleaseTerrainTextures).
  ListNode* type1Models = nullptr;
  CellInstanceList* instanceLists = nullptr;
  int waterOnLine = 1;
  float* trackTable = nullptr;
  // Highest square of trackTable (a bound: squares are only lowered after it
  // is measured); +infinity while not measured.
  float trackTop = std::numeric_limits<float>::infinity();
  PvsDbEntry* pvsDatabase = nullptr;
  RoadReference** roadRefs = nullptr;
  RoadSideReference** sideRefs = nullptr;
  RoadPiece* roadPieces = nullptr;
  // Counts of what was actually allocated, so a cell that failed half-way frees exactly that.
  int32_t roadRefsHeld = 0, sideRefsHeld = 0, pvsDbHeld = 0;

  TerrainCell();
  TerrainCell(const TerrainCell&) = delete;
  TerrainCell& operator=(const TerrainCell&) = delete;
  virtual ~TerrainCell();

  bool Contains(float x, float z) const { return h.minX <= x && x <= h.maxX && h.minZ <= z && z <= h.maxZ; }
  TriangleNode* RootAt(float x, float z) const;
  const Vec3& Vertex(uint16_t i) const { return fragment->positions[i]; }
  RoadReference* RoadRef(uint16_t i) const { return roadRefs[i - 1]; }
  RoadSideReference* SideRef(uint16_t i) const { return sideRefs[i - 1]; }
  TriangleNode* FindRoadLeaf(uint16_t i) const;
  TriangleNode* FindSideLeaf(uint16_t i) const;
  void SetGridPosition(int row, int column);
  void DeleteInstanceLists();
};

// ---- terrain ------------------------------------------------------------------------
class Terrain {
 public:
  TerrainHeader h;
  TerrainCell* cells = nullptr;
  int32_t cellsHeld = 0;
  TerrainRoad* roads = nullptr;
  uint8_t** texCellBitmaps = nullptr;
  int32_t bitmapsHeld = 0;
  TerrainObject* objects = nullptr;

  Terrain();
  Terrain(const Terrain&) = delete;
  Terrain& operator=(const Terrain&) = delete;
  ~Terrain();

  void SetFrustum(float fov, float nearPlane, float farPlane, float fogPercent);
  HRESULT SetCellCounts(int x, int z);
  // Refused (E_FAIL, nothing changed) when the density gives no square per cell.
  HRESULT SetTrackDensity(float density);
  TerrainCell* GetCell(int row, int column) { return &cells[row * h.cellsX + column]; }
  // The row or column a coordinate falls in, -1 before the grid and the count
  // past it (a far coordinate or a tiny cell size from the data gives any
  // quotient, kept in range before it is converted; not a number gives 0).
  int RowAt(float z) const { return GridIndex((z + h.halfZ) / h.cellSizeZ, h.cellsZ); }
  int ColumnAt(float x) const { return GridIndex((x + h.halfX) / h.cellSizeX, h.cellsX); }
  static int GridIndex(float v, int count) {
    if (!(v > -1.0f)) return v == v ? -1 : 0;
    return v < float(count) ? int(v) : count;
  }
  TerrainCell* CellAtPosition(float x, float z);
  bool IsValidCell(int row, int column) const { return row >= 0 && row < h.cellsZ && column >= 0 && column < h.cellsX; }
  bool ContainsPoint(float x, float z) const { return -h.halfX <= x && x <= h.halfX && -h.halfZ <= z && z <= h.halfZ; }
  TerrainObject* FindObject(const char* name);
  TerrainRoad* FindRoad(const char* name);
  int RoadCount() const;
  TerrainRoad* RoadAt(int index);
  // Texture-coordinate rectangle (left, top, right, bottom) of one frame.
  void SpecialsTextureRect(int column, int row, float* rect) const;
  void FlaresTextureRect(int column, int row, float* rect) const;

  // Whole data (terrain_file.cpp): written gathered into large calls.
  HRESULT Write(HANDLE file);
  HRESULT Read(HANDLE file);

 private:
  HRESULT WriteParts(HANDLE file);  // Write's records, in the file's order
};

// Rectangle (left, top, right, bottom) of frame (column, row) of a columns x rows grid over the unit square.
void GridCellRect(int column, int row, int columns, int rows, float* rect);

// Rejects NaN and infinite coordinates.
inline bool Finite(float v) { return v - v == 0.0f; }
inline bool Finite(const Vec3& v) { return Finite(v.x) && Finite(v.y) && Finite(v.z); }
// An index into a table (track squares, the fog table): truncated, clamped
// to [0, last]; NaN gives 0.
inline int ClampIndex(float v, int last) {
  if (!(v >= 1.0f)) return 0;
  if (v >= float(last)) return last;
  return int(v);
}

}  // namespace qorterrain
