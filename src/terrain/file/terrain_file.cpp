// The terrain data: a plain sequence of raw blocks, counted arrays and 32-byte
// section markers on a file handle the caller has opened and positioned. It
// has no tag and no version; it is read exactly to its end and never seeks.
//
// The data is outside input: every count and index is checked against the
// bytes left and against what it indexes before it is used, names are forced
// terminated, and a read that fails leaves nothing behind (the caller deletes
// the partly read terrain, whose destructor frees exactly what was allocated).
#include <algorithm>
#include <bit>
#include <cstring>

#include "file_internal.h"
#include "module/module_internal.h"
#include "qor/model/model.h"
#include "query/query_internal.h"
#include "records/records_internal.h"
#include "sight/sight_internal.h"

namespace qorterrain {

namespace {

// ---- helpers ---------------------------------------------------------------------

template <class T>
HRESULT ReadWordArray(HANDLE file, T** array, int64_t count, const char* what) {
  static_assert(sizeof(T) % 4 == 0);
  *array = nullptr;
  if (!FitsInFile(file, count, sizeof(T), what)) return E_FAIL;
  if (count == 0) return S_OK;
  *array = NewArrayToFill<T>(uint64_t(count));
  if (!*array) return ReadError("%s: out of memory", what);
  return ReadWords(file, *array, uint64_t(count) * (sizeof(T) / 4));
}

HRESULT ReadIndexArray(HANDLE file, uint16_t** array, int64_t count, const char* what) {
  *array = nullptr;
  if (!FitsInFile(file, count, 2, what)) return E_FAIL;
  if (count == 0) return S_OK;
  *array = NewArrayToFill<uint16_t>(uint64_t(count));
  if (!*array) return ReadError("%s: out of memory", what);
  return ReadHalfWords(file, *array, uint64_t(count));
}

bool IndicesBelow(const uint16_t* indices, int64_t count, int64_t limit) {
  // The highest index, over the whole list without an early exit and in four
  // independent runs, so the steps overlap.
  uint32_t h0 = 0, h1 = 0, h2 = 0, h3 = 0;
  int64_t i = 0;
  for (; i + 4 <= count; i += 4) {
    h0 = h0 > indices[i] ? h0 : indices[i];
    h1 = h1 > indices[i + 1] ? h1 : indices[i + 1];
    h2 = h2 > indices[i + 2] ? h2 : indices[i + 2];
    h3 = h3 > indices[i + 3] ? h3 : indices[i + 3];
  }
  for (; i < count; ++i) h0 = h0 > indices[i] ? h0 : indices[i];
  const uint32_t highest = std::max(std::max(h0, h1), std::max(h2, h3));
  return count <= 0 || highest < limit;
}

template <class T>
HRESULT WriteWordArray(HANDLE file, const T* array, int64_t count) {
  if (count <= 0) return S_OK;
  if (!array) return E_FAIL;
  return WriteWords(file, array, uint64_t(count) * (sizeof(T) / 4));
}

HRESULT WriteIndexArray(HANDLE file, const uint16_t* array, int64_t count) {
  if (count <= 0) return S_OK;
  if (!array) return E_FAIL;
  return WriteHalfWords(file, array, uint64_t(count));
}

void Terminate(char* text, size_t size) { text[size - 1] = 0; }

bool PositiveFinite(float v) { return Finite(v) && v > 0; }

// ---- header checks -----------------------------------------------------------------

HRESULT CheckHeader(HANDLE file, TerrainHeader& h) {
  Terminate(h.detailTextureName, sizeof(h.detailTextureName));
  Terminate(h.waterTextureName, sizeof(h.waterTextureName));
  Terminate(h.bubblesTextureName, sizeof(h.bubblesTextureName));
  Terminate(h.specialsTextureName, sizeof(h.specialsTextureName));
  Terminate(h.flaresTextureName, sizeof(h.flaresTextureName));
  if (h.cellsX < 1 || h.cellsZ < 1 || int64_t(h.cellsX) * h.cellsZ != h.cellCount)
    return ReadError("cell count %d does not match the %d x %d grid", h.cellCount, h.cellsX, h.cellsZ);
  // Every cell needs at least its header, fragment header, two nodes and six markers.
  if (!FitsInFile(file, h.cellCount, kCellHeaderSize + kFragmentHeaderSize + 2 * kNodeSize + 6 * kMarkerSize, "cells"))
    return E_FAIL;
  if (!PositiveFinite(h.cellSizeX) || !PositiveFinite(h.cellSizeZ) || !Finite(h.halfX) || !Finite(h.halfZ))
    return ReadError("the cell size or the terrain extent is not a positive finite number");
  if (h.pvsRangeX < 0 || h.pvsRangeZ < 0) return ReadError("view range of %d x %d cells", h.pvsRangeX, h.pvsRangeZ);
  if (h.texCellCount < 0 || h.texCellWidth < 0 || h.texCellHeight < 0)
    return ReadError("negative texture-cell count or size");
  if (h.texCellCount > 0 && int64_t(h.texCellsX) * h.texCellsZ != h.texCellCount)
    return ReadError("texture-cell count %d does not match the %d x %d grid", h.texCellCount, h.texCellsX,
                     h.texCellsZ);
  if (h.trackColumns < 0 || h.trackRows < 0 || h.trackColumns > 65536 || h.trackRows > 65536)
    return ReadError("track table of %d x %d squares", h.trackColumns, h.trackRows);
  if ((h.trackColumns > 0) != (h.trackRows > 0)) return ReadError("track table with one empty side");
  return S_OK;
}

// ---- triangle trees ------------------------------------------------------------------

HRESULT WriteTree(HANDLE file, const TriangleNode* node) {
  if (FAILED(WriteRecord(file, node->Record()))) return E_FAIL;  // placeholders, never an address
  if (node->Split()) {
    if (FAILED(WriteTree(file, node->Left())) || FAILED(WriteTree(file, node->Right()))) return E_FAIL;
  }
  return S_OK;
}

// How far ahead of the tree pass its node array is fetched for writing: about one batch.
constexpr size_t kPrefetchAhead = 4096;

struct TreeLimits {
  int32_t positions, roadRefs, sideRefs;
};

// Why a node's fields were refused.
HRESULT NodeError(const NodeData& r, const TreeLimits& limits) {
  for (uint16_t c : r.corners)
    if (c >= limits.positions) return ReadError("triangle corner %u beyond %d positions", c, limits.positions);
  return ReadError("triangle names road record %u/%u of %d/%d", r.roadRef, r.sideRef, limits.roadRefs,
                   limits.sideRefs);
}

// A node record taken as it lies: the in-memory node has the record's layout,
// so on a little-endian host the bytes are the node already.
void NodeFromRecordBytes(TriangleNode* node) {
  if constexpr (std::endian::native != std::endian::little) {
    NodeRecord rec;
    DecodeRecord(rec, reinterpret_cast<const uint8_t*>(node));
    NodeData& r = node->r;
    for (int k = 0; k < 3; ++k) r.normal[k] = rec.normal[k], r.corners[k] = rec.corners[k];
    r.reserved18 = rec.reserved18, r.split = rec.left, r.rightOffset = rec.right;
    r.flags1 = rec.flags1, r.row = rec.row, r.column = rec.column;
    r.flags2 = rec.flags2, r.roadRef = rec.roadRef, r.sideRef = rec.sideRef;
  }
}

// Reads both trees of a cell. The node records come in pre-order, root0's tree
// then root1's; at any point the records still owed by the nodes read so far
// (one per child not yet read) are known to follow, and so are the lookahead
// bytes after the trees (at most kMaxReadAhead) that this reader takes itself.
// Both are fetched together straight into the cell's node array, then each
// record is checked and linked to its tree in one pass. Bytes fetched past the
// trees are handed back to the following reads. hint: nodes expected (those of
// the cell before).
HRESULT ReadTrees(HANDLE file, TerrainCell* cell, const TreeLimits& limits, uint32_t lookahead, uint32_t hint) {
  TreeNodes& nodes = cell->nodes;
  nodes.Release();
  cell->root0 = cell->root1 = nullptr;
  // Right children still to come, each packed in one word: the node whose
  // right child it is (kRoot for root1) in the low half, the child's depth in
  // the high half. The innermost is held in tos, the others in stack[0, top).
  // A tree path holds at most one per level. stack[-1] and stack[-2] are never
  // real entries: they let the pass read below the top before it knows
  // whether it pops.
  constexpr uint32_t kRoot = 0xFFFFFFFFu;
  uint64_t pending[kMaxTreeDepth + 6] = {};
  uint64_t* const stack = pending + 2;
  int top = 0;
  uint64_t tos = kRoot;  // root1's, at depth 0
  uint32_t leftNext = 1;  // the next node is the left child of the one before (root0 first)
  uint32_t leftDepth = 0;
  uint32_t root1 = 0;
  uint32_t count = 0;  // nodes checked
  uint64_t held = 0;   // bytes fetched into the array
  uint64_t owed = 2;
  const uint32_t positions = uint32_t(limits.positions), roadRefs = uint32_t(limits.roadRefs),
                 sideRefs = uint32_t(limits.sideRefs);
  while (owed > 0) {
    const uint64_t partial = held - uint64_t(count) * kNodeSize;  // of the next record
    const uint64_t want = owed * kNodeSize - partial + lookahead;
    const uint64_t room = (held + want + kNodeSize - 1) / kNodeSize;
    if (room > nodes.Capacity() &&
        !nodes.Reserve(std::max<uint64_t>({room, uint64_t(nodes.Capacity()) * 2, uint64_t(hint) + room})))
      return ReadError("a triangle tree of %llu nodes: out of memory", (unsigned long long)room);
    uint8_t* base = reinterpret_cast<uint8_t*>(nodes.Data());
    if (FAILED(ReadBytes(file, base + held, want))) return E_FAIL;
    held += want;
    TriangleNode* node = nodes.Data();
    const uint64_t complete = held / kNodeSize;
    // Whether a node is split follows no pattern a branch predictor learns, so
    // the pass takes both cases in one path of selects; the checks are branches
    // that valid data never takes.
    for (; owed > 0 && count < complete; ++count) {
      TriangleNode& n = node[count];
      // The next batch lands a little further on in fresh memory: asking for
      // those lines now lets the cache fetch them while this batch is checked.
      __builtin_prefetch(reinterpret_cast<const char*>(&n) + kPrefetchAhead, 1);
      NodeFromRecordBytes(&n);
      NodeData& r = n.r;
      // A node after a leaf is the right child of the innermost pending entry.
      // (Masks rather than conditions, so the compiler keeps them selects.)
      const uint32_t pop = leftNext ^ 1, popMask = 0u - pop;
      const uint64_t entry = tos, below = stack[top - 1], popMask64 = 0 - uint64_t(pop);
      tos = (below & popMask64) | (tos & ~popMask64);
      top -= int(pop);
      const uint32_t parent = uint32_t(entry);
      const uint32_t depth = (uint32_t(entry >> 32) & popMask) | (leftDepth & ~popMask);
      const uint32_t isRoot = parent == kRoot;
      if (pop & isRoot) root1 = count;  // once a cell
      const uint32_t linkMask = 0u - (pop & (isRoot ^ 1));
      r.rightOffset = 0;
      node[(parent & linkMask) | (count & ~linkMask)].r.rightOffset = (count - parent) & linkMask;
      if (depth > uint32_t(kMaxTreeDepth)) return ReadError("a triangle tree is deeper than %d levels", kMaxTreeDepth);
      // One branch for all five checks (which corner is largest follows no pattern).
      if ((r.corners[0] >= positions) | (r.corners[1] >= positions) | (r.corners[2] >= positions) |
          (r.roadRef > roadRefs) | (r.sideRef > sideRefs))
        return NodeError(r, limits);
      // A split node owes two children and leaves its right child pending
      // (depth is at most kMaxTreeDepth here, so the path's entries fit).
      const uint32_t split = r.split != 0;
      r.split = split;
      const uint64_t pushed = uint64_t(count) | uint64_t(depth + 1) << 32, splitMask64 = 0 - uint64_t(split);
      stack[top] = tos;
      top += int(split);
      tos = (pushed & splitMask64) | (tos & ~splitMask64);
      leftNext = split, leftDepth = depth + 1;
      owed = owed + 2 * split - 1;
    }
  }
  nodes.SetCount(count);
  // The lookahead fetched past the trees goes back to the reads that follow.
  const uint64_t surplus = held - uint64_t(count) * kNodeSize;
  if (!HandBack(file, reinterpret_cast<uint8_t*>(nodes.Data()) + uint64_t(count) * kNodeSize, uint32_t(surplus)))
    return ReadError("the data read ahead could not be kept");
  nodes.Fit();
  cell->root0 = nodes.Data();
  cell->root1 = nodes.Data() + root1;
  return S_OK;
}

// ---- fragments -------------------------------------------------------------------------

HRESULT WriteFragment(HANDLE file, const CellFragment* f) {
  if (FAILED(WriteRecord(file, f->h))) return E_FAIL;
  if (FAILED(WriteWordArray(file, f->vertices, f->h.vertexCount))) return E_FAIL;
  if (FAILED(WriteWordArray(file, f->waterVertices, f->h.waterVertexCount))) return E_FAIL;
  if (FAILED(WriteIndexArray(file, f->groundIndices, f->h.groundIndexCount))) return E_FAIL;
  if (FAILED(WriteIndexArray(file, f->secondIndices, f->h.secondIndexCount))) return E_FAIL;
  if (FAILED(WriteIndexArray(file, f->waterIndices, f->h.waterIndexCount))) return E_FAIL;
  return WriteWordArray(file, f->positions, f->h.positionCount);
}

HRESULT ReadFragment(HANDLE file, CellFragment* f) {
  if (FAILED(ReadRecord(file, f->h))) return E_FAIL;
  FragmentHeader& h = f->h;
  if (h.positionCount > 65536) return ReadError("%d corner positions cannot be indexed", h.positionCount);
  if (FAILED(ReadWordArray(file, &f->vertices, h.vertexCount, "terrain vertices"))) return E_FAIL;
  if (FAILED(ReadWordArray(file, &f->waterVertices, h.waterVertexCount, "water vertices"))) return E_FAIL;
  if (FAILED(ReadIndexArray(file, &f->groundIndices, h.groundIndexCount, "ground indices"))) return E_FAIL;
  if (FAILED(ReadIndexArray(file, &f->secondIndices, h.secondIndexCount, "second indices"))) return E_FAIL;
  if (FAILED(ReadIndexArray(file, &f->waterIndices, h.waterIndexCount, "water indices"))) return E_FAIL;
  if (FAILED(ReadWordArray(file, &f->positions, h.positionCount, "corner positions"))) return E_FAIL;
  if (!IndicesBelow(f->groundIndices, h.groundIndexCount, h.vertexCount) ||
      !IndicesBelow(f->secondIndices, h.secondIndexCount, h.vertexCount) ||
      !IndicesBelow(f->waterIndices, h.waterIndexCount, h.waterVertexCount))
    return ReadError("an index list names a vertex the fragment does not have");
  // The draws leave the reflection copy off the ends of the ground vertices and
  // indices, and the second list's vertices follow the drawn ones.
  if (h.drawVertexCount < 0 || h.secondVertexCount < 0 || h.reflectionVertexCount < 0 || h.reflectionIndexCount < 0 ||
      int64_t(h.drawVertexCount) + h.secondVertexCount > h.vertexCount || h.reflectionVertexCount > h.drawVertexCount ||
      h.reflectionIndexCount > h.groundIndexCount)
    return ReadError("draw counts %d + %d vertices (reflection %d) and reflection indices %d do not fit %d vertices "
                     "and %d indices",
                     h.drawVertexCount, h.secondVertexCount, h.reflectionVertexCount, h.reflectionIndexCount,
                     h.vertexCount, h.groundIndexCount);
  return S_OK;
}

// ---- roads ---------------------------------------------------------------------------------

HRESULT WriteRoad(Terrain* t, HANDLE file, TerrainRoad* road) {
  const RoadBlock& b = road->b;
  // The texture slots' table pointers and handles are run-time values: written as 0.
  RoadBlock out = b;
  for (RoadTextureSlot& s : out.slots) s.table = s.texture = s.savedTexture = 0;
  if (FAILED(WriteName(file, road->name)) || FAILED(WriteRecord(file, out))) return E_FAIL;
  if (FAILED(WriteWordArray(file, road->vertices, b.vertexCount))) return E_FAIL;
  if (FAILED(WriteWordArray(file, road->normals, b.triangleCount))) return E_FAIL;
  if (FAILED(WriteIndexArray(file, road->indices, int64_t(b.triangleCount) * 3))) return E_FAIL;
  // The curves are draped onto the ground before they are stored.
  struct Side {
    Vec3* points;
    int32_t count;
  } sides[3] = {{road->centre, b.centreCount}, {road->leftSide, b.leftCount}, {road->rightSide, b.rightCount}};
  for (Side& s : sides) {
    for (int32_t i = 0; s.points && i < s.count; ++i) {
      Vec3& p = s.points[i];
      if (!Finite(p.x) || !Finite(p.z)) continue;
      Vec3 ground, normal;
      GetGroundPoint(t, p.x, p.z, &ground, &normal, nullptr);
      p.y = ground.y;
    }
    if (FAILED(WriteWordArray(file, s.points, s.count))) return E_FAIL;
  }
  return S_OK;
}

HRESULT ReadRoad(HANDLE file, TerrainRoad* road) {
  if (FAILED(ReadName(file, road->name)) || FAILED(ReadRecord(file, road->b))) return E_FAIL;
  RoadBlock& b = road->b;
  for (RoadTextureSlot& s : b.slots) {
    Terminate(s.name, sizeof(s.name));
    s.table = s.texture = s.savedTexture = 0;
  }
  if (b.vertexCount > 65536) return ReadError("road mesh of %d vertices cannot be indexed", b.vertexCount);
  if (FAILED(ReadWordArray(file, &road->vertices, b.vertexCount, "road vertices"))) return E_FAIL;
  if (FAILED(ReadWordArray(file, &road->normals, b.triangleCount, "road normals"))) return E_FAIL;
  if (FAILED(ReadIndexArray(file, &road->indices, int64_t(b.triangleCount) * 3, "road triangles"))) return E_FAIL;
  if (!IndicesBelow(road->indices, int64_t(b.triangleCount) * 3, b.vertexCount))
    return ReadError("road \"%s\" names a vertex it does not have", road->name);
  if (FAILED(ReadWordArray(file, &road->centre, b.centreCount, "road centre points"))) return E_FAIL;
  if (FAILED(ReadWordArray(file, &road->leftSide, b.leftCount, "road left points"))) return E_FAIL;
  if (FAILED(ReadWordArray(file, &road->rightSide, b.rightCount, "road right points"))) return E_FAIL;
  return S_OK;
}

// ---- cells ---------------------------------------------------------------------------------

HRESULT WriteCell(Terrain* t, HANDLE file, TerrainCell* cell) {
  CellHeader h = cell->h;
  if (FAILED(WriteRecord(file, h))) return E_FAIL;
  if (!cell->fragment || FAILED(WriteFragment(file, cell->fragment))) return E_FAIL;
  for (int32_t i = 0; i < h.pvsCount; ++i) {
    if (FAILED(WriteI32(file, cell->pvs[i]->h.row)) || FAILED(WriteI32(file, cell->pvs[i]->h.column))) return E_FAIL;
  }
  if (FAILED(WriteWordArray(file, cell->pvsCentres, h.pvsCount))) return E_FAIL;
  if (FAILED(WriteTree(file, cell->root0)) || FAILED(WriteTree(file, cell->root1))) return E_FAIL;

  if (FAILED(WriteSectionMarker(file, kMarkerPvsDatabase))) return E_FAIL;
  if (FAILED(WriteI32(file, h.pvsDbRows)) || FAILED(WriteI32(file, h.pvsDbColumns))) return E_FAIL;
  if (cell->pvsDatabase)
    for (int32_t i = 0; i < h.pvsDbRows * h.pvsDbColumns; ++i) {
      const PvsDbEntry& e = cell->pvsDatabase[i];
      if (FAILED(WriteU32(file, e.length)) || FAILED(WriteBytes(file, e.bytes, e.length))) return E_FAIL;
    }

  if (FAILED(WriteSectionMarker(file, kMarkerType1Models))) return E_FAIL;
  for (ListNode* n = cell->type1Models; n; n = n->next)
    if (FAILED(SendGathered(file)) || FAILED(qorModel_WriteModel(file, static_cast<ModelData*>(n->value))))
      return E_FAIL;

  if (FAILED(WriteSectionMarker(file, kMarkerInstanceLists))) return E_FAIL;
  for (CellInstanceList* list = cell->instanceLists; list; list = list->Next())
    if (FAILED(WriteName(file, list->Owner()->name)) || FAILED(list->Write(file))) return E_FAIL;

  if (FAILED(WriteSectionMarker(file, kMarkerTrackTable))) return E_FAIL;
  if (FAILED(WriteWordArray(file, cell->trackTable, int64_t(t->h.trackColumns) * t->h.trackRows))) return E_FAIL;

  if (FAILED(WriteSectionMarker(file, kMarkerCellRoads))) return E_FAIL;
  for (int32_t i = 0; i < h.roadRefCount; ++i) {
    const RoadReference* r = cell->roadRefs[i];
    if (FAILED(WriteU32(file, r->n)) || FAILED(WriteU16(file, r->link))) return E_FAIL;
    if (FAILED(WriteIndexArray(file, r->rim, r->n)) || FAILED(WriteWordArray(file, r->normals, int64_t(r->n) - 1)))
      return E_FAIL;
  }
  for (int32_t i = 0; i < h.sideRefCount; ++i) {
    const RoadSideReference* s = cell->sideRefs[i];
    if (FAILED(WriteU16(file, s->count)) || FAILED(WriteU16(file, s->link))) return E_FAIL;
    if (FAILED(WriteName(file, s->road ? s->road->name : "")) || FAILED(WriteIndexArray(file, s->triangles, s->count)))
      return E_FAIL;
  }
  int32_t pieces = cell->roadPieces ? int32_t(cell->roadPieces->Count()) : 0;
  if (FAILED(WriteI32(file, pieces))) return E_FAIL;
  for (ListNode* n = cell->roadPieces; n; n = n->next) {
    RoadPiece* p = static_cast<RoadPiece*>(n);
    if (FAILED(WriteRecord(file, p->b)) || FAILED(WriteName(file, p->road ? p->road->name : ""))) return E_FAIL;
    if (FAILED(WriteWordArray(file, p->vertices, p->b.vertexCount)) ||
        FAILED(WriteIndexArray(file, p->indices, p->b.indexCount)))
      return E_FAIL;
  }
  return S_OK;
}

uint16_t ApexOf(const TriangleNode* leaf) {
  if (leaf->r.flags2 & kFlags2ApexA) return leaf->r.corners[0];
  if (leaf->r.flags2 & kFlags2ApexB) return leaf->r.corners[1];
  return leaf->r.corners[2];
}

HRESULT ReadCellRoads(Terrain* t, HANDLE file, TerrainCell* cell) {
  CellHeader& h = cell->h;
  const int32_t positions = cell->fragment->h.positionCount;
  if (h.roadRefCount > 0) {
    cell->roadRefs = NewArray<RoadReference*>(uint64_t(h.roadRefCount));
    if (!cell->roadRefs) return ReadError("road references: out of memory");
  }
  for (int32_t i = 0; i < h.roadRefCount; ++i) {
    RoadReference* r = new RoadReference;
    cell->roadRefs[cell->roadRefsHeld++] = r;
    if (FAILED(ReadU32(file, &r->n)) || FAILED(ReadU16(file, &r->link))) return E_FAIL;
    if (r->n == 0) return ReadError("road reference %d has an empty rim", i + 1);
    if (FAILED(ReadIndexArray(file, &r->rim, r->n, "road reference rim"))) return E_FAIL;
    if (FAILED(ReadWordArray(file, &r->normals, int64_t(r->n) - 1, "road reference normals"))) return E_FAIL;
    if (!IndicesBelow(r->rim, r->n, positions)) return ReadError("road reference %d names a missing corner", i + 1);
    r->leaf = r->link ? cell->FindRoadLeaf(r->link) : nullptr;
    if (!r->leaf) return ReadError("road reference %d belongs to no triangle of its cell", i + 1);
    if (!(r->leaf->r.flags2 & (kFlags2ApexA | kFlags2ApexB | kFlags2ApexC)))
      return ReadError("road reference %d: its triangle selects no fan corner", i + 1);
    r->apex = ApexOf(r->leaf);
  }
  if (h.sideRefCount > 0) {
    cell->sideRefs = NewArray<RoadSideReference*>(uint64_t(h.sideRefCount));
    if (!cell->sideRefs) return ReadError("road side references: out of memory");
  }
  for (int32_t i = 0; i < h.sideRefCount; ++i) {
    RoadSideReference* s = new RoadSideReference;
    cell->sideRefs[cell->sideRefsHeld++] = s;
    char name[kNameSize];
    if (FAILED(ReadU16(file, &s->count)) || FAILED(ReadU16(file, &s->link)) || FAILED(ReadName(file, name)))
      return E_FAIL;
    if (FAILED(ReadIndexArray(file, &s->triangles, s->count, "road side triangles"))) return E_FAIL;
    s->road = t->FindRoad(name);
    if (!s->road) return ReadError("road side reference names the unknown road \"%s\"", name);
    if (!IndicesBelow(s->triangles, s->count, s->road->b.triangleCount))
      return ReadError("road side reference names a missing triangle of \"%s\"", name);
    s->leaf = s->link ? cell->FindSideLeaf(s->link) : nullptr;
    if (!s->leaf) return ReadError("road side reference %d belongs to no triangle of its cell", i + 1);
  }
  int32_t pieces = 0;
  if (FAILED(ReadI32(file, &pieces))) return E_FAIL;
  if (!FitsInFile(file, pieces, kPieceBlockSize + kNameSize, "road pieces")) return E_FAIL;
  RoadPiece* last = nullptr;
  for (int32_t i = 0; i < pieces; ++i) {
    RoadPiece* p = new RoadPiece;
    if (last) last->next = p; else cell->roadPieces = p;
    last = p;
    char name[kNameSize];
    if (FAILED(ReadRecord(file, p->b)) || FAILED(ReadName(file, name))) return E_FAIL;
    p->road = t->FindRoad(name);
    if (!p->road) return ReadError("road piece names the unknown road \"%s\"", name);
    if (FAILED(ReadWordArray(file, &p->vertices, p->b.vertexCount, "road piece vertices")) ||
        FAILED(ReadIndexArray(file, &p->indices, p->b.indexCount, "road piece indices")))
      return E_FAIL;
    if (!IndicesBelow(p->indices, p->b.indexCount, p->b.vertexCount))
      return ReadError("road piece names a vertex it does not have");
  }
  return S_OK;
}

// Bytes after a cell's trees that this reader is sure to take itself before any
// other library reads from the handle (a valid cell holds at least these):
// through the merged models' marker, and when the cell has no merged models,
// the rest of the cell and the start of the next one up to its own models.
uint32_t Lookahead(const Terrain* t, const CellHeader& h, bool last) {
  uint64_t bytes = kMarkerSize + 8 + kMarkerSize;  // database marker, its rows and columns; models marker
  if (h.type1ModelCount == 0) {
    bytes += kMarkerSize + uint64_t(h.instanceListCount) * (kNameSize + 4);
    bytes += kMarkerSize + uint64_t(t->h.trackColumns) * uint64_t(t->h.trackRows) * 4;
    bytes += kMarkerSize + uint64_t(h.roadRefCount) * (4 + 2 + 2) + uint64_t(h.sideRefCount) * (4 + kNameSize) + 4;
    if (!last) bytes += kCellHeaderSize + kFragmentHeaderSize + 2 * kNodeSize + kMarkerSize + 8 + kMarkerSize;
  }
  return bytes < kMaxReadAhead ? uint32_t(bytes) : kMaxReadAhead;
}

// The cell's header, with its counts checked against the terrain's.
HRESULT ReadCellHeader(const Terrain* t, HANDLE file, CellHeader& h) {
  if (FAILED(ReadRecord(file, h))) return E_FAIL;
  if (h.texIndex != -1 && (h.texIndex < 0 || h.texIndex >= t->h.texCellCount))
    return ReadError("texture cell %d of %d", h.texIndex, t->h.texCellCount);
  if (h.pvsCount < 0 || h.pvsCount > t->h.cellCount) return ReadError("PVS list of %d cells", h.pvsCount);
  if (h.roadRefCount < 0 || h.roadRefCount > 65535 || h.sideRefCount < 0 || h.sideRefCount > 65535)
    return ReadError("road record counts %d, %d", h.roadRefCount, h.sideRefCount);
  if (h.type1ModelCount < 0 || h.instanceListCount < 0) return ReadError("negative model or list count");
  return S_OK;
}

// The PVS list: the cells seen from this one (row and column pairs) and their centres.
HRESULT ReadPvsList(Terrain* t, HANDLE file, TerrainCell* cell) {
  const int32_t count = cell->h.pvsCount;
  if (!FitsInFile(file, count, 8 + 12, "PVS list")) return E_FAIL;
  if (count <= 0) return S_OK;
  cell->pvs = NewArrayToFill<TerrainCell*>(uint64_t(count));
  cell->pvsCentres = NewArrayToFill<Vec3>(uint64_t(count));
  if (!cell->pvs || !cell->pvsCentres) return ReadError("PVS list: out of memory");
  // Row and column pairs, read at once into the centre array's room (two words
  // of the centres' three an entry) before the centres.
  static_assert(sizeof(Vec3) >= 2 * sizeof(int32_t));
  int32_t* pairs = reinterpret_cast<int32_t*>(cell->pvsCentres);
  if (FAILED(ReadWords(file, pairs, uint64_t(count) * 2))) return E_FAIL;
  for (int32_t i = 0; i < count; ++i) {
    int32_t row = pairs[2 * i], column = pairs[2 * i + 1];
    if (!t->IsValidCell(row, column)) return ReadError("PVS entry (%d, %d) lies outside the grid", row, column);
    cell->pvs[i] = t->GetCell(row, column);
  }
  return ReadWords(file, cell->pvsCentres, uint64_t(count) * 3);
}

// The PVS database: per eye sample, the positions of the PVS list it sees.
HRESULT ReadPvsDatabase(HANDLE file, TerrainCell* cell) {
  CellHeader& h = cell->h;
  if (CheckSectionMarker(file, kMarkerPvsDatabase)) return E_FAIL;
  if (FAILED(ReadI32(file, &h.pvsDbRows)) || FAILED(ReadI32(file, &h.pvsDbColumns))) return E_FAIL;
  if (h.pvsDbRows < 0 || h.pvsDbColumns < 0 || (h.pvsDbRows == 0) != (h.pvsDbColumns == 0))
    return ReadError("PVS database of %d x %d samples", h.pvsDbRows, h.pvsDbColumns);
  int64_t entries = int64_t(h.pvsDbRows) * h.pvsDbColumns;
  if (!FitsInFile(file, entries, 4, "PVS database")) return E_FAIL;
  if (entries > 0) {
    cell->pvsDatabase = NewArray<PvsDbEntry>(uint64_t(entries));
    if (!cell->pvsDatabase) return ReadError("PVS database: out of memory");
    cell->pvsDbHeld = int32_t(entries);
  }
  for (int64_t i = 0; i < entries; ++i) {
    PvsDbEntry& e = cell->pvsDatabase[i];
    uint32_t length = 0;
    if (FAILED(ReadU32(file, &length))) return E_FAIL;
    if (!FitsInFile(file, length, 1, "PVS database entry")) return E_FAIL;
    if (!length) continue;
    e.bytes = NewArrayToFill<uint8_t>(length);
    if (!e.bytes) return ReadError("PVS database entry: out of memory");
    e.length = length;
    if (FAILED(ReadBytes(file, e.bytes, length))) return E_FAIL;
    for (uint32_t k = 0; k < length; ++k)
      if (e.bytes[k] >= h.pvsCount) return ReadError("PVS database names position %u of %d", e.bytes[k], h.pvsCount);
  }
  return S_OK;
}

// The merged (type-1) models, read by the model library from the same handle.
HRESULT ReadMergedModels(HANDLE file, TerrainCell* cell) {
  const int32_t count = cell->h.type1ModelCount;
  if (CheckSectionMarker(file, kMarkerType1Models)) return E_FAIL;
  if (!FitsInFile(file, count, 1, "merged models")) return E_FAIL;
  ListNode* lastModel = nullptr;
  if (count > 0 && !NothingHeldBack(file)) return ReadError("data read ahead of a merged model");
  for (int32_t i = 0; i < count; ++i) {
    ModelData* model = nullptr;
    HRESULT hr = qorModel_ReadModel(file, &model);
    SyncReadPosition(file);
    if (FAILED(hr) || !model) return ReadError("merged model %d could not be read: %s", i, qorModel_LastReadError());
    ListNode* n = new ListNode(model);
    if (lastModel) lastModel->next = n; else cell->type1Models = n;
    lastModel = n;
  }
  return S_OK;
}

// The instance lists, each of an object the terrain defines.
HRESULT ReadInstanceLists(Terrain* t, HANDLE file, TerrainCell* cell) {
  const int32_t count = cell->h.instanceListCount;
  if (CheckSectionMarker(file, kMarkerInstanceLists)) return E_FAIL;
  if (!FitsInFile(file, count, kNameSize + 4, "instance lists")) return E_FAIL;
  CellInstanceList* lastList = nullptr;
  for (int32_t i = 0; i < count; ++i) {
    char name[kNameSize];
    if (FAILED(ReadName(file, name))) return E_FAIL;
    TerrainObject* object = t->FindObject(name);
    if (!object) return ReadError("an instance list names the unknown object \"%s\"", name);
    CellInstanceList* list = new CellInstanceList(object);
    list->cell = cell;
    if (lastList) lastList->next = list; else cell->instanceLists = list;
    lastList = list;
    if (FAILED(list->Read(file))) return E_FAIL;
  }
  return S_OK;
}

// The track table, and the top of what it lists.
HRESULT ReadTrackTable(Terrain* t, HANDLE file, TerrainCell* cell) {
  if (CheckSectionMarker(file, kMarkerTrackTable)) return E_FAIL;
  if (FAILED(ReadWordArray(file, &cell->trackTable, int64_t(t->h.trackColumns) * t->h.trackRows, "track table")))
    return E_FAIL;
  MeasureTrackTop(t, cell);
  return S_OK;
}

// One cell, its sections in the file's order: header, fragment, PVS list,
// trees, PVS database, merged models, instance lists, track table, roads.
HRESULT ReadCell(Terrain* t, HANDLE file, TerrainCell* cell, bool last, uint32_t hint) {
  CellHeader& h = cell->h;
  if (FAILED(ReadCellHeader(t, file, h))) return E_FAIL;
  // Counts read before their arrays exist: the destructor relies on them only through the held counts.
  cell->fragment = new CellFragment;
  if (FAILED(ReadFragment(file, cell->fragment))) return E_FAIL;
  if (FAILED(ReadPvsList(t, file, cell))) return E_FAIL;
  // The constructor's roots give way to the trees read.
  TreeLimits limits{cell->fragment->h.positionCount, h.roadRefCount, h.sideRefCount};
  if (FAILED(ReadTrees(file, cell, limits, Lookahead(t, h, last), hint))) return E_FAIL;
  if (FAILED(ReadPvsDatabase(file, cell)) || FAILED(ReadMergedModels(file, cell)) ||
      FAILED(ReadInstanceLists(t, file, cell)) || FAILED(ReadTrackTable(t, file, cell)))
    return E_FAIL;
  if (CheckSectionMarker(file, kMarkerCellRoads)) return E_FAIL;
  return ReadCellRoads(t, file, cell);
}

}  // namespace

// ---- the whole terrain ---------------------------------------------------------------------

HRESULT Terrain::Write(HANDLE file) {
  if (!cells || cellsHeld != h.cellCount) return E_FAIL;
  WriteGathered gathered(file);
  return gathered.Close(WriteParts(file));
}

HRESULT Terrain::WriteParts(HANDLE file) {
  TerrainHeader out = h;
  out.objectCount = objects ? objects->Count() : 0;
  h.objectCount = out.objectCount;
  if (FAILED(WriteRecord(file, out))) return E_FAIL;
  uint64_t bitmapSize = uint64_t(h.texCellWidth) * uint64_t(h.texCellHeight) * 3;
  for (int32_t i = 0; i < h.texCellCount; ++i)
    if (!texCellBitmaps || !texCellBitmaps[i] || FAILED(WriteBytes(file, texCellBitmaps[i], bitmapSize)))
      return E_FAIL;
  for (TerrainObject* o = objects; o; o = o->Next()) {
    if (FAILED(WriteI32(file, o->type)) || FAILED(WriteName(file, o->name)) || FAILED(o->Write(file))) return E_FAIL;
  }
  if (FAILED(WriteSectionMarker(file, kMarkerRoads)) || FAILED(WriteI32(file, RoadCount()))) return E_FAIL;
  for (TerrainRoad* r = roads; r; r = r->Next())
    if (FAILED(WriteRoad(this, file, r))) return E_FAIL;
  for (int32_t i = 0; i < h.cellCount; ++i)
    if (FAILED(WriteCell(this, file, &cells[i]))) return E_FAIL;
  return S_OK;
}

HRESULT Terrain::Read(HANDLE file) {
  if (FAILED(ReadRecord(file, h))) return E_FAIL;
  if (FAILED(CheckHeader(file, h))) return E_FAIL;
  // The run-time flags of the render path are cleared: a reloaded terrain rebuilds its textures.
  h.cellTexturesCreated = 0;
  h.texturesCreated = 0;

  if (h.texCellCount > 0) {
    uint64_t size = uint64_t(h.texCellWidth) * uint64_t(h.texCellHeight) * 3;
    if (size > 0x7FFFFFFFull) return ReadError("a texture-cell bitmap of %llu bytes", (unsigned long long)size);
    if (!FitsInFile(file, h.texCellCount, size, "texture-cell bitmaps")) return E_FAIL;
    texCellBitmaps = NewArray<uint8_t*>(uint64_t(h.texCellCount));
    if (!texCellBitmaps) return ReadError("texture cells: out of memory");
    for (int32_t i = 0; i < h.texCellCount; ++i) {
      if (size) {
        texCellBitmaps[i] = NewArrayToFill<uint8_t>(size);
        if (!texCellBitmaps[i]) return ReadError("texture cells: out of memory");
      }
      bitmapsHeld = i + 1;
      if (FAILED(ReadBytes(file, texCellBitmaps[i], size))) return E_FAIL;
    }
  }

  if (!FitsInFile(file, h.objectCount, 4 + kNameSize + 4, "terrain objects")) return E_FAIL;
  TerrainObject* lastObject = nullptr;
  for (uint32_t i = 0; i < h.objectCount; ++i) {
    int32_t type = 0;
    char name[kNameSize];
    if (FAILED(ReadI32(file, &type)) || FAILED(ReadName(file, name))) return E_FAIL;
    TerrainObject* o = CreateTerrainObject(type, name);
    if (!o) return ReadError("terrain object \"%s\" has the unknown type %d", name, type);
    if (lastObject) lastObject->next = o; else objects = o;
    lastObject = o;
    if (FAILED(o->Read(file))) return ReadError("terrain object \"%s\" could not be read", name);
  }

  if (CheckSectionMarker(file, kMarkerRoads)) return E_FAIL;
  int32_t roadCount = 0;
  if (FAILED(ReadI32(file, &roadCount))) return E_FAIL;
  if (!FitsInFile(file, roadCount, kNameSize + kRoadBlockSize, "roads")) return E_FAIL;
  TerrainRoad* lastRoad = nullptr;
  for (int32_t i = 0; i < roadCount; ++i) {
    TerrainRoad* r = new TerrainRoad("");
    if (lastRoad) lastRoad->next = r; else roads = r;
    lastRoad = r;
    if (FAILED(ReadRoad(file, r))) return E_FAIL;
  }

  cells = new TerrainCell[size_t(h.cellCount)];
  cellsHeld = h.cellCount;
  for (int32_t i = 0; i < h.cellCount; ++i) {
    State().currentCell = &cells[i];
    const uint32_t hint = i > 0 ? cells[i - 1].nodes.Count() : 0;
    if (FAILED(ReadCell(this, file, &cells[i], i + 1 == h.cellCount, hint))) {
      State().currentCell = nullptr;
      return ReadError("cell %d could not be read", i);
    }
  }
  State().currentCell = nullptr;
  // Nothing read ahead is left over: the handle stands at the data's end.
  if (!NothingHeldBack(file)) return ReadError("data read ahead past the terrain");
  return S_OK;
}

}  // namespace qorterrain
