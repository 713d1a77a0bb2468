// Test hooks of the render path: the decal buffer, the fog ramp's texels,
// the underwater effects, the vertex-colour callbacks, the debug path, and
// what a frame made of the cells, their draws, blocks and textures.
#include <cstdint>
#include <cstring>

#include "module/frame_culling.h"
#include "module/module_internal.h"
#include "objects/objects_internal.h"
#include "qor/terrain/terrain_test.h"
#include "query/terrain_surface.h"
#include "records/records_internal.h"
#include "render_internal.h"
#include "terrain_drawing.h"

using namespace qorterrain;

// Splits the decal buffer's 24-byte vertices into two arrays: bytes 0 to 11 (position) and 16 to
// 23 (texture coordinates) become five floats per vertex, bytes 12 to 15 one colour. Either array
// may be null. The count reports the whole buffer even when capacity is smaller, so a call with
// capacity 0 just asks for the size.
HRESULT qorTerrainTest_DecalVertices(float* xyzuv, DWORD* colours, DWORD capacity, DWORD* count) {
  if (!count) return E_FAIL;
  uint32_t n = 0;
  const auto* bytes = static_cast<const uint8_t*>(DecalVertices(&n));
  *count = n;
  for (uint32_t i = 0; i < n && i < capacity; ++i) {
    // Vertex 2 starts at byte 48 here and lands at float 10 of xyzuv.
    const uint8_t* v = bytes + 24 * i;
    if (xyzuv) {
      std::memcpy(xyzuv + 5 * i, v, 12);
      std::memcpy(xyzuv + 5 * i + 3, v + 16, 8);
    }
    if (colours) std::memcpy(colours + i, v + 12, 4);
  }
  return S_OK;
}

DWORD qorTerrainTest_FogRampTexel(int x, int y, float f0, int r, int g, int b) {
  return FogRampTexel(x, y, f0, r, g, b);
}

// Needs only a current terrain: without a camera cell RenderPlankton returns before it steps or
// draws, and the hook still answers S_OK.
HRESULT qorTerrainTest_RenderPlankton() {
  Terrain* t = State().current;
  if (!t) return E_FAIL;
  RenderPlankton(t);
  return S_OK;
}

// Unlike the plankton hook this one also demands cells, since RenderBubbles can run ground queries
// to place its emitters.
HRESULT qorTerrainTest_RenderBubbles() {
  Terrain* t = State().current;
  if (!t || !t->cells) return E_FAIL;
  RenderBubbles(t);
  return S_OK;
}

HRESULT qorTerrainTest_VolumeFogColours(void* vertices, DWORD count, DWORD stride) {
  Terrain* t = State().current;
  if (!t) return E_FAIL;
  VolumeFogVertexColours(t, vertices, count, stride);
  return S_OK;
}

// Takes no terrain, so it works with none loaded, unlike the volume fog hook above.
HRESULT qorTerrainTest_WaterNoiseColours(void* vertices, DWORD count, DWORD stride) {
  WaterNoiseVertexColours(vertices, count, stride);
  return S_OK;
}

HRESULT qorTerrainTest_DrawDebugPath(int count, const D3DVECTOR* points, DWORD colour) {
  DrawDebugPath(count, points, colour);
  return S_OK;
}

// Observes the clocks without creating the particle pools: UnderwaterClocks hands back null for a
// pool not made yet, and its tick and step are then reported as 0.
HRESULT qorTerrainTest_EffectClocks(qorTerrainTestEffectClocks* out) {
  if (!out) return E_FAIL;
  out->noiseTime = Render().run.noiseTime;
  const qorutils::FrameClock* plankton = nullptr;
  const qorutils::FrameClock* bubbles = nullptr;
  UnderwaterClocks(&plankton, &bubbles);
  out->planktonTick = plankton ? plankton->lastTick : 0, out->planktonStep = plankton ? plankton->ms : 0;
  out->bubbleTick = bubbles ? bubbles->lastTick : 0, out->bubbleStep = bubbles ? bubbles->ms : 0;
  return S_OK;
}

// ---- the frame as a test observes it ----------------------------------------------------------

namespace {

// The current terrain only if its cell array exists, else null. CellAt accepts that null, so
// CellAt(Built(), index) needs a single check by the caller.
Terrain* Built() {
  Terrain* t = State().current;
  return t && t->cells ? t : nullptr;
}

// Valid indices run from 0 to cellsHeld - 1; a null terrain or any other index gives null.
TerrainCell* CellAt(Terrain* t, int index) { return t && index >= 0 && index < t->cellsHeld ? &t->cells[index] : nullptr; }

int Count(const ListNode* n) {
  int count = 0;
  for (; n; n = n->next) ++count;
  return count;
}

// The hooks' slot numbers are the render path's own.
static_assert(int(QORTERRAIN_TEST_BLOCK_COUNT) == int(kBlockCount));
// The block hooks index the render path's array directly with the caller's number, so a shifted
// enum would silently address another block; these checks stop the build instead.
static_assert(int(QORTERRAIN_TEST_BLOCK_DETAIL) == int(kBlockDetail));
static_assert(int(QORTERRAIN_TEST_BLOCK_WATER_FOG) == int(kBlockWaterFog));
// The array's byte size over the pointer size is its slot count, so the bounds tests in the
// texture hooks cover the array exactly.
static_assert(int(QORTERRAIN_TEST_TEX_COUNT) == int(sizeof(TerrainDrawing::textures) / sizeof(void*)));
static_assert(int(QORTERRAIN_TEST_TEX_FOG_WHITE) == int(kTexFogWhite));
static_assert(int(QORTERRAIN_TEST_TEX_FOG_COLOUR) == int(kTexFogColour));
static_assert(int(QORTERRAIN_TEST_TEX_BUBBLE) == int(kTexBubble));

}  // namespace

// The output is cleared only after the checks pass, so a failed call leaves it untouched. The
// clearing also matters for the result: a cell without a fragment reports zero vertex and index
// counts, and the instance list count is incremented from zero.
HRESULT qorTerrainTest_CellState(int index, qorTerrainTestCell* out) {
  Terrain* t = Built();
  TerrainCell* c = CellAt(t, index);
  if (!c || !out) return E_FAIL;
  *out = {};
  out->row = c->h.row, out->column = c->h.column;
  for (int i = 0; i < 3; ++i) out->centre[i] = c->h.centre[i];
  out->minX = c->h.minX, out->minZ = c->h.minZ, out->maxX = c->h.maxX, out->maxZ = c->h.maxZ;
  out->frustumVisible = Culling(t).InFrustum(t, c), out->fogged = Drawing(t).Cell(t, c).fogged;
  out->waterOnLine = c->waterOnLine;
  if (const CellFragment* f = c->fragment) {
    out->vertexCount = f->h.vertexCount, out->drawVertexCount = f->h.drawVertexCount;
    out->groundIndexCount = f->h.groundIndexCount, out->waterVertexCount = f->h.waterVertexCount;
  }
  out->roadPieces = Count(c->roadPieces);
  // Instance lists are chained through Next() rather than ListNode links, so Count cannot be used
  // on them.
  for (CellInstanceList* list = c->instanceLists; list; list = list->Next()) ++out->instanceLists;
  out->type1Models = Count(c->type1Models);
  out->pvsCount = c->h.pvsCount, out->pvsDatabase = c->pvsDatabase != nullptr;
  out->pvsDbRows = c->h.pvsDbRows, out->pvsDbColumns = c->h.pvsDbColumns;
  return S_OK;
}

// Writes at most capacity indices but reports the full visible count, so a count above capacity
// tells the caller that the list was cut short. The cells array must be valid whenever capacity is
// above 0.
HRESULT qorTerrainTest_VisibleCells(int* cells, int capacity, int* count) {
  Terrain* t = Built();
  if (!t || !count) return E_FAIL;
  const TerrainDrawing& d = Drawing(t);
  *count = d.visibleCount;
  // visibleCells holds pointers into t->cells; the difference counts elements, so a pointer to the
  // fourth cell gives 3.
  for (int i = 0; i < d.visibleCount && i < capacity; ++i) cells[i] = int(d.visibleCells[i] - t->cells);
  return S_OK;
}

// Returns -1 both when no cells are built and when the camera is in no cell.
int qorTerrainTest_CameraCell() {
  Terrain* t = Built();
  const TerrainCell* cell = t ? Culling(t).cameraCell : nullptr;
  return cell ? int(cell - t->cells) : -1;
}

// Recognises a draw call by the address of its index array, comparing it with the arrays each cell
// holds for ground, water and roads. An address that matches none is still a success, with part
// NOT_TERRAIN and cell -1; E_FAIL is kept for missing cells or outputs.
HRESULT qorTerrainTest_DrawnPart(const void* indices, int* part, int* cell) {
  Terrain* t = Built();
  if (!t || !part || !cell) return E_FAIL;
  *part = QORTERRAIN_TEST_NOT_TERRAIN, *cell = -1;
  // Must come before the search: a null pointer would compare equal to the index array of any part
  // that has none.
  if (!indices) return S_OK;
  for (int i = 0; i < t->cellsHeld; ++i) {
    const TerrainCell& c = t->cells[i];
    int found = QORTERRAIN_TEST_NOT_TERRAIN;
    if (c.fragment && indices == c.fragment->groundIndices) found = QORTERRAIN_TEST_GROUND;
    if (c.fragment && indices == c.fragment->waterIndices) found = QORTERRAIN_TEST_WATER;
    for (const ListNode* n = c.roadPieces; n; n = n->next)
      if (indices == static_cast<const RoadPiece*>(n)->indices) found = QORTERRAIN_TEST_ROAD;
    // The first cell with a match ends the search.
    if (found != QORTERRAIN_TEST_NOT_TERRAIN) {
      *part = found, *cell = i;
      return S_OK;
    }
  }
  return S_OK;
}

// Returns 0 for a slot out of range as well as for an empty one, so 0 alone does not tell them
// apart.
DWORD qorTerrainTest_StateBlock(int block) {
  Terrain* t = State().current;
  if (!t || block < 0 || block >= kBlockCount) return 0;
  return DWORD(reinterpret_cast<uintptr_t>(Drawing(t).stateBlocks[block]));
}

// Three answers: -1 when there is no terrain or the slot is out of range, 1 when the slot holds
// exactly this pointer, 0 otherwise. Passing null asks whether the slot is empty.
int qorTerrainTest_HoldsTexture(int slot, const void* texture) {
  Terrain* t = State().current;
  if (!t || slot < 0 || slot >= QORTERRAIN_TEST_TEX_COUNT) return -1;
  return int(Drawing(t).textures[slot] == texture);
}

// Fills empty slots only. An occupied slot is refused, because overwriting it would lose the
// pointer it holds.
HRESULT qorTerrainTest_SetTexture(int slot, void* texture) {
  Terrain* t = State().current;
  if (!t || slot < 0 || slot >= QORTERRAIN_TEST_TEX_COUNT || Drawing(t).textures[slot]) return E_FAIL;
  Drawing(t).textures[slot] = texture;
  return S_OK;
}

// Works before the cells are built, unlike the hooks that go through Built(): the cell count is
// then 0 and the other fields still come from the terrain and its drawing state.
HRESULT qorTerrainTest_RenderState(qorTerrainTestRenderState* out) {
  Terrain* t = State().current;
  if (!t || !out) return E_FAIL;
  *out = {};
  out->cellCount = t->cells ? t->cellsHeld : 0, out->texCellCount = t->h.texCellCount;
  out->texturesCreated = int(t->h.texturesCreated), out->cellTexturesCreated = int(t->h.cellTexturesCreated);
  const TerrainDrawing& d = Drawing(t);
  for (void* b : d.stateBlocks) out->stateBlocks += b != nullptr;
  // The array itself may be absent, which leaves the count at 0; otherwise only non-null entries
  // are counted.
  for (int i = 0; d.cellTextures && i < t->h.texCellCount; ++i) out->cellTextures += d.cellTextures[i] != nullptr;
  for (int i = 0; i < 4; ++i) out->waterOffsets[i] = d.waterOffsets[i];
  out->frameMs = Render().run.clock.ms, out->frameStamp = State().frameStart;
  return S_OK;
}

// Reads more than SetFrameSettings writes: fogStart, cellRadius and fogMatrix are reported here
// but ignored there. A test that changes one setting should read the struct first, since the
// setter writes all its other fields back.
HRESULT qorTerrainTest_GetFrameSettings(qorTerrainTestFrameSettings* out) {
  Terrain* t = State().current;
  if (!t || !out) return E_FAIL;
  out->cellFogDistance = t->h.cellFogDistance, out->fogStartFraction = t->h.fogStartFraction;
  out->minHeight = t->h.minHeight;
  for (int i = 0; i < 3; ++i) out->fogColour[i] = t->h.fogColor[i];
  out->skyDome = int(t->h.skyDomeEnabled), out->waterSubdivision = int(t->h.waterSubdivision);
  out->bubbles = int(t->h.bubblesEnabled);
  out->fogStart = t->h.fogStart, out->cellRadius = t->h.cellRadius;
  for (int i = 0; i < 16; ++i) out->fogMatrix[i] = t->h.fogMatrix[i];
  return S_OK;
}

HRESULT qorTerrainTest_SetFrameSettings(const qorTerrainTestFrameSettings* s) {
  Terrain* t = State().current;
  if (!t || !s) return E_FAIL;
  t->h.cellFogDistance = s->cellFogDistance, t->h.fogStartFraction = s->fogStartFraction;
  t->h.minHeight = s->minHeight;
  // Each component is narrowed to a byte, so values should stay within 0 to 255.
  for (int i = 0; i < 3; ++i) t->h.fogColor[i] = uint8_t(s->fogColour[i]);
  t->h.skyDomeEnabled = uint32_t(s->skyDome), t->h.waterSubdivision = uint32_t(s->waterSubdivision);
  t->h.bubblesEnabled = uint32_t(s->bubbles);
  return S_OK;
}

HRESULT qorTerrainTest_SetWaterOnLine(int index, int flag) {
  TerrainCell* c = CellAt(Built(), index);
  if (!c) return E_FAIL;
  c->waterOnLine = flag;
  return S_OK;
}

// Index -1 applies the counts to every cell; any other index must name a held cell. Cells without
// a fragment are skipped without an error, so S_OK does not prove that a count changed.
HRESULT qorTerrainTest_SetFragmentCounts(int index, int drawVertices, int reflectionVertices, int reflectionIndices) {
  Terrain* t = Built();
  if (!t || (index != -1 && !CellAt(t, index))) return E_FAIL;
  for (int i = 0; i < t->cellsHeld; ++i) {
    CellFragment* f = t->cells[i].fragment;
    if ((index != -1 && i != index) || !f) continue;
    f->h.drawVertexCount = drawVertices, f->h.reflectionVertexCount = reflectionVertices;
    f->h.reflectionIndexCount = reflectionIndices;
  }
  // Runs once after the loop, when all the new counts are in place.
  MakeDrawnSurface(t);
  return S_OK;
}

// Fills one texture cell's bitmap in memory with a single colour. The index must be below both
// bitmapsHeld and texCellCount, and the bitmap must exist. No texture is created or updated here.
HRESULT qorTerrainTest_PaintTextureCell(int index, int red, int green, int blue) {
  Terrain* t = State().current;
  if (!t || !t->texCellBitmaps || index < 0 || index >= t->bitmapsHeld || index >= t->h.texCellCount ||
      !t->texCellBitmaps[index])
    return E_FAIL;
  // Texels are packed at three bytes with no row padding, so a 4 by 4 cell is 16 texels in 48
  // bytes.
  const int texels = t->h.texCellWidth * t->h.texCellHeight;
  for (int p = 0; p < texels; ++p) {  // blue, green, red bytes
    uint8_t* texel = t->texCellBitmaps[index] + 3 * p;
    texel[0] = uint8_t(blue), texel[1] = uint8_t(green), texel[2] = uint8_t(red);
  }
  return S_OK;
}

// Puts a new node at the head of the cell's list, so the latest model comes first. The node's next
// is set before the head moves, which keeps the earlier entries linked.
HRESULT qorTerrainTest_AddType1Model(int index, void* model) {
  TerrainCell* c = CellAt(Built(), index);
  if (!c || !model) return E_FAIL;
  auto* node = new ListNode(model);
  node->next = c->type1Models;
  c->type1Models = node;
  return S_OK;
}

// Fails for a cell without a fragment, where CellState would report zeros. The vertex and index
// pointers are the fragment's own arrays, not copies, so they must not be used once the fragment
// releases or replaces them.
HRESULT qorTerrainTest_CellGeometry(int index, qorTerrainTestGeometry* out) {
  TerrainCell* c = CellAt(Built(), index);
  if (!c || !c->fragment || !out) return E_FAIL;
  const CellFragment& f = *c->fragment;
  *out = {};
  out->texIndex = c->h.texIndex;
  out->drawVertexCount = f.h.drawVertexCount, out->reflectionVertexCount = f.h.reflectionVertexCount;
  out->groundIndexCount = f.h.groundIndexCount, out->reflectionIndexCount = f.h.reflectionIndexCount;
  out->groundFaceCount = f.h.groundFaceCount;
  out->groundVertices = f.vertices, out->groundIndices = f.groundIndices;
  out->waterVertexCount = f.h.waterVertexCount, out->waterIndexCount = f.h.waterIndexCount;
  out->waterVertices = f.waterVertices, out->waterIndices = f.waterIndices;
  out->roadPieces = Count(c->roadPieces);
  out->secondVertexCount = f.h.secondVertexCount, out->secondIndexCount = f.h.secondIndexCount;
  out->secondFaceCount = f.h.secondFaceCount, out->secondIndices = f.secondIndices;
  return S_OK;
}

HRESULT qorTerrainTest_DrawSecond(int index, DWORD* vertices, DWORD* faces) {
  RenderState& rs = Render();
  Terrain* t = Built();
  TerrainCell* c = CellAt(t, index);
  if (!c || !c->fragment) return E_FAIL;
  // The render counters are running totals, so the draw's own share is the difference: 1000 before
  // and 1040 after gives 40. Unsigned subtraction stays right even if a counter wraps in between.
  const uint32_t vertexCounter = rs.verticesDrawn, faceCounter = rs.facesDrawn;
  DrawFragmentSecond(c->fragment, Drawing(t).Cell(t, c).fragment);
  if (vertices) *vertices = rs.verticesDrawn - vertexCounter;
  if (faces) *faces = rs.facesDrawn - faceCounter;
  return S_OK;
}

// The piece number is a zero-based position in the cell's road list. Outputs are written only on
// success, and the two pointers refer to the piece's own arrays.
HRESULT qorTerrainTest_RoadPieceGeometry(int index, int piece, int* vertexCount, int* indexCount,
                                         const void** vertices, const unsigned short** indices) {
  TerrainCell* c = CellAt(Built(), index);
  if (!c || !vertexCount || !indexCount || !vertices || !indices || piece < 0) return E_FAIL;
  const ListNode* n = c->roadPieces;
  // Stops at the list's end, so a piece number past the last one leaves n null and fails below.
  for (int k = 0; n && k < piece; ++k) n = n->next;
  if (!n) return E_FAIL;
  const RoadPiece* p = static_cast<const RoadPiece*>(n);
  *vertexCount = p->b.vertexCount, *indexCount = p->b.indexCount;
  *vertices = p->vertices, *indices = p->indices;
  return S_OK;
}

// Null covers every refusal as well as an entry that holds no texture.
void* qorTerrainTest_CellTexture(int index) {
  Terrain* t = State().current;
  if (!t || !t->h.cellTexturesCreated || index < 0 || index >= t->h.texCellCount) return nullptr;
  void** textures = Drawing(t).cellTextures;
  return textures ? textures[index] : nullptr;
}
