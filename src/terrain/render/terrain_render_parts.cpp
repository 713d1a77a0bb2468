// The pieces the terrain frame puts together: the terrain's textures (cell
// textures, detail texture with its fade colour, fog ramps, water and bubble
// textures) and their release, fragment vertex buffers and draws, road
// pieces with their texture slots, ground decals for shadows and light spots,
// the volume-fog and water-noise vertex colours, and the debug path.
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "module/module_internal.h"
#include "module/terrain_device.h"
#include "qor/kernel/camera.h"
#include "qor/kernel/console.h"
#include "qor/kernel/glport.h"
#include "qor/platform/assert.h"
#include "qor/platform/system.h"
#include "qor/utils/imagefilter.h"
#include "qor/utils/noise.h"
#include "query/query_internal.h"
#include "records/records_internal.h"
#include "render_internal.h"
#include "terrain_drawing.h"

namespace qorterrain {

// ---- textures ----------------------------------------------------------------------------------

void BuildCellTextures(Terrain* t) {
  // A second build without DestroyCellTextures in between would overwrite the array and lose its
  // textures.
  QOR_ASSERT(!t->h.cellTexturesCreated);
  TerrainDrawing& d = Drawing(t);
  QOR_ASSERT(!d.cellTextures);
  if (t->h.texCellCount <= 0 || !t->texCellBitmaps || t->h.texCellWidth <= 0 || t->h.texCellHeight <= 0) {
    // With nothing to build the flag is set all the same, so RenderFrame does not come back here
    // on each frame.
    t->h.cellTexturesCreated = 1;
    return;
  }
  d.cellTextures = NewArray<void*>(uint64_t(t->h.texCellCount));
  if (!d.cellTextures) {
    const char* text = "Terrain: no memory for the texture cells' textures; the cells are drawn without them";
    qorConsole_Print("%s\n", text);
    if (State().logCallback) State().logCallback(text);
    t->h.cellTexturesCreated = 1;
    return;
  }
  // A quality below 1 reads as 1; one above the bitmap's size as that size.
  int quality = t->h.texCellsQuality < 1 ? 1 : t->h.texCellsQuality;
  // The quality is a divisor of the bitmap's size. For a 256 x 128 bitmap, 4 gives 64 x 32 and
  // 1000 is cut to 128, giving 2 x 1, so neither side reaches zero.
  int smaller = t->h.texCellWidth < t->h.texCellHeight ? t->h.texCellWidth : t->h.texCellHeight;
  if (quality > smaller) quality = smaller;
  const int w = t->h.texCellWidth / quality, h = t->h.texCellHeight / quality;
  // One buffer of three bytes per pixel serves all the bitmaps in turn. It is needed only when the
  // size really shrinks.
  uint8_t* scratch = quality >= 2 ? NewArray<uint8_t>(uint64_t(w) * h * 3) : nullptr;
  for (int32_t i = 0; i < t->bitmapsHeld && i < t->h.texCellCount; ++i) {
    const uint8_t* source = t->texCellBitmaps[i];
    if (!source) continue;
    if (quality >= 2) {
      // Without the buffer no bitmap can be reduced, so the loop ends and the cells go without
      // these textures.
      if (!scratch) break;
      BoxDownsample(t->h.texCellWidth, t->h.texCellHeight, t->h.texCellWidth * 3, source, w * 3, scratch, quality);
      source = scratch;
    }
    // The row length w * 3 fits both cases: at quality 1, w is the full bitmap width, and
    // otherwise the source is the reduced copy.
    qor3DAPI_CreateTextureFromMemory(source, &d.cellTextures[i], DWORD(w), DWORD(h), D3DX_SF_DXT1,
                                     D3DX_SF_R8G8B8, DWORD(w * 3), 1);
  }
  FreeArrayPtr(scratch);
  t->h.cellTexturesCreated = 1;
}

void CreateDetailTexture(Terrain* t) {
  void*& detail = Drawing(t).textures[kTexDetail];
  if (!t->h.detailFading) {
    qor3DAPI_CreateTexture(t->h.detailTextureName, &detail, 1, D3DX_SF_DXT1, 1);
    return;
  }
  TextureHandle source = nullptr;
  // If the source cannot be loaded, the detail slot stays as it was and no fading is tried.
  if (FAILED(qor3DAPI_CreateTexture(t->h.detailTextureName, &source, 1, D3DX_SF_R8G8B8, 1)) || !source) return;
  if (FAILED(qor3DAPI_FadeMipMaps(source, 1.32f, t->h.detailFadeValue, &detail, D3DX_SF_DXT1, &t->h.fogColor[0],
                                  &t->h.fogColor[1], &t->h.fogColor[2])) ||
      !detail) {
    // A failed fade may have left something in the slot. It is cleared, and the plain texture is
    // loaded instead, so detail is shown without the fade.
    detail = nullptr;
    qor3DAPI_CreateTexture(t->h.detailTextureName, &detail, 1, D3DX_SF_DXT1, 1);
  }
  // The source was needed only as input for the faded copy and is released on the success and the
  // fallback path alike.
  qor3DAPI_DestroyTexture(&source);
}

// The colour is constant and only alpha varies, falling with the distance from texel (0, 0). For a
// start of 0.5, texel (96, 0) lies at 0.75, so a = 0.5 and alpha = 255 - 127 = 128. Nearer than
// the start alpha is 255; from distance 1 on, as in the far corner, it is 0.
uint32_t FogRampTexel(int x, int y, float f0, int r, int g, int b) {
  float fy = float(y) / 128.0f, fx = float(x) / 128.0f;
  float d = std::sqrt(fy * fy + fx * fx);
  float a = 0.0f;
  // A start of 1 or more would divide by zero or by a negative number, so from there on the fog is
  // simply full.
  if (d >= f0) a = f0 < 1.0f ? (d - f0) / (1.0f - f0) : 1.0f;
  if (!(a <= 1.0f)) a = 1.0f;  // a start of minus infinity gives not a number
  uint32_t alpha = 255u - uint32_t(255.0f * a);
  return alpha << 24 | uint32_t(r & 0xFF) << 16 | uint32_t(g & 0xFF) << 8 | uint32_t(b & 0xFF);
}

namespace {
// Carries the ramp's parameters through the untyped context pointer of the fill callback. It lives
// on the stack of BuildFogRamp, so it may be used only during that call.
struct RampColour {
  float f0;
  int r, g, b;
};
uint32_t RampFill(int x, int y, const void* context) {
  const RampColour* c = static_cast<const RampColour*>(context);
  return FogRampTexel(x, y, c->f0, c->r, c->g, c->b);
}
}  // namespace

void* BuildFogRamp(Terrain* t, int r, int g, int b) {
  RampColour c{t->h.fogStartFraction, r, g, b};
  TextureHandle ramp = nullptr;
  if (FAILED(DevCreateFilledTexture(128, 128, RampFill, &c, &ramp)) || !ramp) return nullptr;
  // The fog stage filters between mip levels, and smaller levels would blend neighbouring
  // distances, so the ramp keeps its full-size level alone.
  qor3DAPI_DestroyMipMaps(&ramp);
  return ramp;
}

void CreateBubbleTexture(Terrain* t) {
  qor3DAPI_CreateTexture(t->h.bubblesTextureName, &Drawing(t).textures[kTexBubble], 1, D3DX_SF_DXT1, 1);
}

void CreateWaterTexture(Terrain* t) {
  // Without a name the slot stays empty, and the water blocks are recorded with no texture.
  if (t->h.waterTextureName[0])
    qor3DAPI_CreateTexture(t->h.waterTextureName, &Drawing(t).textures[kTexWater], 1, D3DX_SF_A8R8G8B8, 1);
}

namespace {
// Unbinds a texture from every stage it is bound to before its release.
void DestroyTerrainTexture(void*& texture) {
  if (!texture) return;
  // Stages 0 and 1 are the ones the terrain's state blocks use. Without a device there is nothing
  // to unbind.
  for (DWORD stage = 0; stage < 2 && DevPresent(); ++stage) {
    TextureHandle bound = nullptr;
    if (SUCCEEDED(qor3DAPI_GetTexture(stage, &bound)) && bound) {
      if (bound == texture) qor3DAPI_SetTexture(stage, nullptr);
      // Asking the device for a bound texture adds a reference, which must be given back whether
      // or not it was the one sought.
      DevReleaseReference(bound);
    }
  }
  qor3DAPI_DestroyTexture(&texture);
  texture = nullptr;
}
}  // namespace

void DestroyCellTextures(Terrain* t) {
  TerrainDrawing& d = Drawing(t);
  // Bounded by both counts, as in BuildCellTextures, so only entries that the build could have
  // filled are visited.
  if (d.cellTextures)
    for (int32_t i = 0; i < t->h.texCellCount && i < t->bitmapsHeld; ++i) DestroyTerrainTexture(d.cellTextures[i]);
  FreeArrayPtr(d.cellTextures);
  // With the flag down, the next RenderFrame builds the textures again if the bitmaps are still
  // held.
  t->h.cellTexturesCreated = 0;
}

void ReleaseRenderTextures(Terrain* t) {
  DestroyCellTextures(t);
  TerrainDrawing& d = Drawing(t);
  for (void*& texture : d.textures) DestroyTerrainTexture(texture);
  DeleteStateBlocks(t);
  // Clearing the flag makes the next RenderFrame create the textures and the blocks together, as
  // the blocks hold the old handles. Vertex buffers and road textures come back when a fragment or
  // road is next drawn.
  t->h.texturesCreated = 0;
  for (CellDrawing& cell : d.Cells()) ReleaseFragmentBuffers(cell.fragment);
  for (TerrainRoad* road = t->roads; road; road = road->Next()) ReleaseRoadTextures(t, road);
}

// ---- fragments ---------------------------------------------------------------------------------

void CreateVertexBuffers(const CellFragment* f, FragmentDrawing& d) {
  // The buffer takes the full vertexCount, not just the drawn vertices, because DrawFragmentSecond
  // reads its own vertices from the tail of the same buffer.
  if (f->h.vertexCount > 0 && f->vertices) {
    [[maybe_unused]] const HRESULT hr =
        DevCreateBuffer(kGroundFvf, uint32_t(f->h.vertexCount), f->vertices,
                        uint32_t(f->h.vertexCount) * kTerrainVertexSize, &d.groundBuffer);
    QOR_ASSERT(SUCCEEDED(hr) || !DevPresent());
  }
  if (f->h.waterVertexCount > 0 && f->waterVertices) {
    [[maybe_unused]] const HRESULT hr =
        DevCreateBuffer(kWaterFvf, uint32_t(f->h.waterVertexCount), f->waterVertices,
                        uint32_t(f->h.waterVertexCount) * kWaterVertexSize, &d.waterBuffer);
    QOR_ASSERT(SUCCEEDED(hr) || !DevPresent());
  }
  // Set even when a buffer could not be made, so creation is not tried again at each draw. The
  // draw functions test the buffer itself and skip the drawing if it is missing.
  d.buffersBuilt = 1;
}

void ReleaseFragmentBuffers(FragmentDrawing& d) {
  DevReleaseBuffer(&d.groundBuffer);
  DevReleaseBuffer(&d.waterBuffer);
  d.buffersBuilt = 0;
}

namespace {
void Count(int64_t vertices, int64_t faces) {
  RenderState& rs = Render();
  // A negative header count adds nothing; converted directly it would become a huge unsigned
  // number.
  rs.verticesDrawn += uint32_t(vertices > 0 ? vertices : 0);
  rs.facesDrawn += uint32_t(faces > 0 ? faces : 0);
}
}  // namespace

void DrawFragmentGround(const CellFragment* f, FragmentDrawing& d, bool reflection) {
  const FragmentHeader& h = f->h;
  // In 64 bits, and never past the arrays the fragment holds, whatever words the counts hold.
  int64_t n = reflection ? h.drawVertexCount : int64_t(h.drawVertexCount) - h.reflectionVertexCount;
  // Reflection vertices and indices sit at the end of their arrays, so leaving them out just
  // shortens the counts: 500 drawn vertices with 80 for the reflection leave 420.
  int64_t i = reflection ? h.groundIndexCount : int64_t(h.groundIndexCount) - h.reflectionIndexCount;
  n = n < 0 ? 0 : n > h.vertexCount ? h.vertexCount : n;
  i = i < 0 ? 0 : i > h.groundIndexCount ? h.groundIndexCount : i;
  // A triangle list needs whole triangles, so 100 indices are cut to 99.
  i -= i % 3;
  if (n > 0 && i > 0 && f->vertices && f->groundIndices) {
    if (Render().vertexBuffers) {
      if (!d.buffersBuilt) CreateVertexBuffers(f, d);
      if (d.groundBuffer)
        DevDrawBuffer(D3DPT_TRIANGLELIST, d.groundBuffer, 0, uint32_t(n), f->groundIndices, uint32_t(i));
    } else {
      DevDraw(D3DPT_TRIANGLELIST, kGroundFvf, f->vertices, uint32_t(n), f->groundIndices, uint32_t(i));
    }
  }
  Count(h.drawVertexCount, int64_t(h.groundFaceCount) + (reflection ? h.reflectionFaceCount : 0));
}

void DrawFragmentWater(const CellFragment* f, FragmentDrawing& d) {
  const FragmentHeader& h = f->h;
  if (h.waterVertexCount <= 0 || !f->waterVertices || !f->waterIndices) return;
  if (Render().vertexBuffers) {
    if (!d.buffersBuilt) CreateVertexBuffers(f, d);
    if (d.waterBuffer)
      DevDrawBuffer(D3DPT_TRIANGLELIST, d.waterBuffer, 0, uint32_t(h.waterVertexCount), f->waterIndices,
                    uint32_t(h.waterIndexCount));
  } else {
    DevDraw(D3DPT_TRIANGLELIST, kWaterFvf, f->waterVertices, uint32_t(h.waterVertexCount), f->waterIndices,
            uint32_t(h.waterIndexCount));
  }
  Count(h.waterVertexCount, h.waterFaceCount);
}

void DrawFragmentSecond(const CellFragment* f, FragmentDrawing& d) {
  const FragmentHeader& h = f->h;
  // The second list's vertices follow the drawn ones and its indices count
  // from the first of them: nothing is drawn unless every index names one of
  // them.
  if (h.secondVertexCount <= 0 || h.drawVertexCount < 0 || h.secondIndexCount <= 0 || !f->vertices ||
      !f->secondIndices || int64_t(h.drawVertexCount) + h.secondVertexCount > h.vertexCount)
    return;
  // Cut to whole triangles before the check, so a stray index at the end, which is not drawn,
  // cannot reject the list.
  const uint32_t indices = uint32_t(h.secondIndexCount) - uint32_t(h.secondIndexCount) % 3;
  // One bad index rejects the whole list. Otherwise the draw would read vertices that do not
  // belong to it.
  for (uint32_t i = 0; i < indices; ++i)
    if (f->secondIndices[i] >= h.secondVertexCount) return;
  if (indices > 0) {
    if (Render().vertexBuffers) {
      if (!d.buffersBuilt) CreateVertexBuffers(f, d);
      if (d.groundBuffer)
        DevDrawBuffer(D3DPT_TRIANGLELIST, d.groundBuffer, uint32_t(h.drawVertexCount),
                      uint32_t(h.secondVertexCount), f->secondIndices, indices);
    } else {
      // Moving the pointer does what the start vertex does in the buffer branch. With 400 drawn
      // and 60 second vertices, index 0 names vertex 400 and index 59 vertex 459.
      DevDraw(D3DPT_TRIANGLELIST, kGroundFvf, f->vertices + h.drawVertexCount, uint32_t(h.secondVertexCount),
              f->secondIndices, indices);
    }
  }
  Count(h.secondVertexCount, h.secondFaceCount);
}

// ---- roads -------------------------------------------------------------------------------------

void CreateRoadTextures(const TerrainRoad* road, RoadDrawing& d) {
  for (int k = 0; k < 2; ++k)
    if (road->b.slots[k].name[0] && !d.slotTextures[k]) {
      // The stored name may fill its 256 bytes without a terminator, so it is copied into a buffer
      // one byte longer and closed there.
      char name[257];
      std::memcpy(name, road->b.slots[k].name, 256);
      name[256] = 0;
      qor3DAPI_CreateTexture(name, &d.slotTextures[k], 1, D3DX_SF_UNKNOWN, 1);
    }
  // Set whether or not the loading worked, so a missing image is not looked for at each draw;
  // ReleaseRoadTextures clears it.
  d.texturesCreated = 1;
}

void ReleaseRoadTextures(const Terrain* t, const TerrainRoad* road) {
  // The lookup can come back null for a road that has no drawing record, and then there is nothing
  // to release.
  RoadDrawing* d = Drawing(t).FoundRoad(road);
  if (!d || !d->texturesCreated) return;
  for (void*& texture : d->slotTextures)
    if (texture) qor3DAPI_DestroyTexture(&texture), texture = nullptr;
  d->texturesCreated = 0;
}

namespace {
// The stage's texture and address mode while a slot is bound.
struct SlotBinding {
  // Holds the reference that the query added; UnbindSlot gives it back.
  TextureHandle savedTexture = nullptr;
  uint32_t savedAddress = 0;
  // Stays false when the slot has no texture, so that UnbindSlot leaves the stage alone.
  bool bound = false;
};

SlotBinding BindSlot(const TerrainRoad* road, const RoadDrawing& d, int slot, uint32_t stage) {
  SlotBinding b;
  void* texture = d.slotTextures[slot];
  if (!texture) return b;
  // The state is saved before anything is changed. If the query fails, null is kept and unbinding
  // leaves the stage empty.
  if (FAILED(qor3DAPI_GetTexture(stage, &b.savedTexture))) b.savedTexture = nullptr;
  b.savedAddress = DevGetStageState(stage, D3DTSS_ADDRESS);
  qor3DAPI_SetTexture(stage, texture);
  qor3DAPI_SetTexAddress(stage, road->b.slots[slot].mirror ? D3DTADDRESS_MIRROR : D3DTADDRESS_WRAP);
  b.bound = true;
  return b;
}

void UnbindSlot(SlotBinding& b, uint32_t stage) {
  if (!b.bound) return;
  // The old texture goes back on the stage before its saved reference is released, so it cannot be
  // destroyed in between.
  qor3DAPI_SetTexture(stage, b.savedTexture);
  qor3DAPI_SetTexAddress(stage, b.savedAddress);
  DevReleaseReference(b.savedTexture);
  // Resetting the record makes a second unbind do nothing.
  b = SlotBinding{};
}
}  // namespace

void DrawRoadPiece(TerrainDrawing& drawing, const RoadPiece* piece) {
  const TerrainRoad* road = piece->road;
  if (!road || piece->b.vertexCount <= 0 || piece->b.indexCount <= 0 || !piece->vertices || !piece->indices) return;
  RoadDrawing& d = drawing.Road(road);
  // Road textures are loaded when a piece of the road is first drawn, so roads that stay out of
  // view cost no texture memory.
  if (!d.texturesCreated) CreateRoadTextures(road, d);
  SlotBinding slot = BindSlot(road, d, 0, 0);
  // These settings replace those of the active block on stage 0 but leave stage 1 alone, so a fog
  // ramp bound there still applies to the road.
  qor3DAPI_SetTexFiltering(0, D3DTFN_POINT, D3DTFG_POINT, D3DTFP_LINEAR);
  qor3DAPI_SetupShading(0, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE,
                        D3DTOP_MODULATE);
  DevDraw(D3DPT_TRIANGLELIST, kGroundFvf, piece->vertices, uint32_t(piece->b.vertexCount), piece->indices,
          uint32_t(piece->b.indexCount));
  UnbindSlot(slot, 0);
  // Puts back the mip filter that the ground blocks use. DrawCellGround applies the base block
  // after the last piece, which resets the other filters.
  DevSetStageState(0, D3DTSS_MIPFILTER, D3DTFP_POINT);
}

// ---- ground decals -----------------------------------------------------------------------------

namespace {
using DecalVertex = QORWORLDVERTEX;  // format QORFVF_WORLDVERTEX

float GroundHeight(Terrain* t, float x, float z) {
  Vec3 p, n;
  int surface = 0;
  GetGroundPoint(t, x, z, &p, &n, &surface);
  return p.y;
}

void CollectDecal(Terrain* t, const Vec3& centre, float radius) {
  RenderState& rs = Render();
  uint32_t& count = rs.run.decalCount;
  count = 0;
  PickArea(t, centre, radius, rs.run.decal.data(), sizeof(DecalVertex), kDecalCapacity, &count, 1);
  // The count is used for drawing and returned by DecalVertices, so it must not exceed what the
  // fixed array can hold.
  if (count > kDecalCapacity) count = kDecalCapacity;
}

void DrawDecal() {
  RenderState& rs = Render();
  if (!DevPresent()) return;
  // The collected ground triangles can reach past the decal's edge, where coordinates leave 0 to
  // 1. Clamping stretches the border texels there instead of repeating the image.
  qor3DAPI_SetTexAddress(0, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP);
  DevSetStageState(0, D3DTSS_ADDRESS, D3DTADDRESS_CLAMP);
  // No indices are passed: each three vertices in a row form one triangle.
  DevDraw(D3DPT_TRIANGLELIST, QORFVF_WORLDVERTEX, rs.run.decal.data(), rs.run.decalCount, nullptr, 0);
}
}  // namespace

const void* DecalVertices(uint32_t* count) {
  RenderState& rs = Render();
  *count = rs.run.decalCount;
  // This is the shared array itself, not a copy, so its contents last only until the next shadow
  // or projection is collected.
  return rs.run.decal.data();
}

void ProjectDecalUV(const Vec3& centre, const D3DVECTOR* direction, float radius) {
  RenderState& rs = Render();
  float nx = 0, nz = 0;
  bool directed = false;
  if (direction) {
    // The image is laid on from straight above, so only the horizontal part of the direction
    // counts. A vertical direction has no length here and falls back to the world axes.
    float l = std::sqrt(direction->x * direction->x + direction->z * direction->z);
    if (l > 0) nx = direction->x / l, nz = direction->z / l, directed = true;
  }
  for (uint32_t i = 0; i < rs.run.decalCount; ++i) {
    DecalVertex& v = rs.run.decal[i];
    // Offsets become -1 to 1 across the radius, with z turned round so that v falls towards +z.
    // The radius must not be zero; both callers make sure of that.
    float dx = (v.x - centre.x) / radius, dz = -(v.z - centre.z) / radius;
    if (directed) {
      // Turns the image with the direction. Around centre (10, 10) with radius 4, a vertex at x =
      // 12, z = 10 has dx = 0.5 and dz = 0. Without a direction it gets u = 0.75, v = 0.5; facing
      // +x it gets u = 0.5, v = 0.25, so what lies ahead has the lower v.
      v.u = (1 + dx * nz + dz * nx) / 2;
      v.v = (1 - dx * nx + dz * nz) / 2;
    } else {
      v.u = (dx + 1) / 2;
      v.v = (dz + 1) / 2;
    }
    // The colour comes from the shared state, so callers set decalColour before calling this.
    v.color = rs.run.decalColour;
  }
}

void RenderShadow(Terrain* t, const D3DVECTOR& position, const D3DVECTOR& direction, const D3DVECTOR& light,
                  float size, uint32_t colour) {
  // Cleared before the checks, so after an early return DecalVertices reports nothing instead of
  // the previous decal.
  Render().run.decalCount = 0;
  if (!Finite(position.x) || !Finite(position.y) || !Finite(position.z) || !Finite(size) || !(size > 0)) return;
  float h = position.y - GroundHeight(t, position.x, position.z);
  // The centre slides along the light by the height above the ground. At height 6 with light (0.5,
  // -1, 0) it moves 3 along x and 6 down, which puts it at ground height; the light's y has to be
  // -1 for that.
  Vec3 centre{position.x + light.x * h, position.y + light.y * h, position.z + light.z * h};
  // The light itself is not checked, so a bad value in it is caught here through its result.
  if (!Finite(centre)) return;
  float radius = size * 0.5f;
  CollectDecal(t, centre, radius);
  if (!Render().run.decalCount) return;
  Render().run.decalColour = colour;
  ProjectDecalUV(centre, &direction, radius);
  DrawDecal();
}

void RenderProjection(Terrain* t, const D3DVECTOR& centre, const D3DVECTOR* direction, float size, uint32_t colour,
                      int fade) {
  Render().run.decalCount = 0;
  if (!Finite(centre.x) || !Finite(centre.y) || !Finite(centre.z) || !Finite(size) || !(size > 0)) return;
  float h = centre.y - GroundHeight(t, centre.x, centre.z);
  // Below the ground or higher than size, the light does not reach it. Written as a negated range
  // so that a height that is not a number is refused too.
  if (!(h >= 0 && h <= size)) return;
  // The spot is the circle in which a sphere of radius size meets level ground: size 5 at height 3
  // gives sqrt(25 - 9) = 4.
  float r = std::sqrt(size * size - h * h);
  // At a height equal to size the circle shrinks to a point, and ProjectDecalUV would divide by
  // zero.
  if (!(r > 0)) return;
  Vec3 c{centre.x, centre.y, centre.z};
  CollectDecal(t, c, r);
  if (!Render().run.decalCount) return;
  if (fade) {
    // The light dims as the circle shrinks: with radius 4 of size 5 the factor is 0.8 and a
    // component of 200 becomes 160. Alpha is kept.
    float f = r / size;
    uint32_t red = uint32_t(float((colour >> 16) & 0xFF) * f), green = uint32_t(float((colour >> 8) & 0xFF) * f),
             blue = uint32_t(float(colour & 0xFF) * f);
    colour = (colour & 0xFF000000u) | red << 16 | green << 8 | blue;
  }
  Render().run.decalColour = colour;
  ProjectDecalUV(c, direction, r);
  DrawDecal();
}

// ---- vertex-colour callbacks -------------------------------------------------------------------

void BuildVolumeFogTable() {
  RenderState& rs = Render();
  std::unique_ptr<VolumeFogTable>& table = rs.run.fogTable;
  if (!table) table.reset(new (std::nothrow) VolumeFogTable);
  if (!table) return;  // no memory for it: the callback leaves the colours
  float k = rs.volumeFogParam1;
  // Zero stands for the default of 0.2, which also keeps the division by k below defined.
  if (k == 0.0f) k = 0.2f;
  float smallest = 10000.0f, largest = -10000.0f;
  for (int i = 0; i < 256; ++i)
    for (int j = 0; j < 256; ++j) {
      float a = float(i) / 255.0f, b = float(j) / 255.0f;
      // The mean of exp(-k x) between heights a and b, that is, the average fog density along a
      // line between them. For equal heights the quotient would be 0 / 0, so its limit exp(-k a)
      // is used.
      float e = i == j ? std::exp(-k * a) : (std::exp(-k * b) - std::exp(-k * a)) * (-1.0f / k) / (b - a);
      (*table)[size_t(i)][size_t(j)] = e;
      smallest = std::fmin(smallest, e), largest = std::fmax(largest, e);
    }
  // The values are stretched to 0 to 1. For k = 0.2 they run from about 0.819 at (255, 255) to 1
  // at (0, 0), which become 0 and 1. A table without any spread becomes zero throughout.
  float span = largest - smallest;
  for (auto& row : *table)
    for (float& e : row) e = span > 0 ? (e - smallest) / span : 0.0f;
}

// The table is built once from volumeFogParam1 and then reused, so a new value takes effect only
// after this.
void ResetVolumeFogTable() { Render().run.fogTable.reset(); }

void VolumeFogVertexColours(Terrain* t, void* vertices, uint32_t count, uint32_t stride) {
  RenderState& rs = Render();
  // The colour is written at bytes 16 to 19, so a shorter vertex would be overrun.
  if (!vertices || stride < 20) return;
  ModuleState& st = State();
  if (!rs.run.fogTable) BuildVolumeFogTable();
  if (!rs.run.fogTable) return;
  const VolumeFogTable& table = *rs.run.fogTable;
  float s = rs.volumeFogParam2 != 0.0f ? rs.volumeFogParam2 : 5.0f;
  float H = t->h.minHeight;
  const D3DVECTOR& eye = st.cameraPosition;
  // Heights are measured from the lowest ground up to 0. With a minimum of -50, an eye at -50
  // gives row 0 and one at 0 gives row 255. The eye is the same for the whole batch, so the row is
  // found once.
  int row = H != 0 ? ClampIndex((H - eye.y) * 255.0f / H, 255) : 0;
  auto* bytes = static_cast<uint8_t*>(vertices);
  for (uint32_t i = 0; i < count; ++i, bytes += stride) {
    float p[3];
    std::memcpy(p, bytes, sizeof(p));
    float dx = p[0] - eye.x, dy = p[1] - eye.y, dz = p[2] - eye.z;
    float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
    int column = H != 0 ? ClampIndex((H - p[1]) * 255.0f / H, 255) : 0;
    float fogged = s * table[size_t(row)][size_t(column)] * distance;
    // Converting a huge value or one that is not a number to int is undefined, so a large constant
    // stands in and ends as alpha 0. Normally a scale of 5, a table value of 0.5 and a distance of
    // 40 give 100, hence alpha 155.
    int alpha = 255 - (std::isfinite(fogged) && fogged < 1e9f ? int(fogged) : 1000000000);
    alpha = alpha < 0 ? 0 : alpha > 255 ? 255 : alpha;
    uint32_t colour = uint32_t(alpha) << 24;
    // Copied bytewise because the vertex layout is known only by its stride. The three colour
    // components become zero.
    std::memcpy(bytes + 16, &colour, 4);
  }
}

void WaterNoiseVertexColours(void* vertices, uint32_t count, uint32_t stride) {
  RenderState& rs = Render();
  if (!vertices || stride < 16) return;
  rs.run.noiseClock.Step(GetTickCount());
  // After a gap that the clock marks as too long, the pattern starts over instead of leaping
  // ahead.
  if (rs.run.noiseClock.overLongest) rs.run.noiseTime = 0;
  else rs.run.noiseTime += rs.run.noiseClock.seconds;
  float phase = rs.run.noiseTime * 4.0f;
  auto* bytes = static_cast<uint8_t*>(vertices);
  for (uint32_t i = 0; i < count; ++i, bytes += stride) {
    float p[3];
    std::memcpy(p, bytes, sizeof(p));
    // Time is the third noise coordinate, so the pattern changes in place instead of sliding over
    // the water.
    float v[3] = {p[0], p[2], phase};
    float n = Noise3(v);
    // The extremes seen so far are kept between calls, so the grey scale settles as more noise
    // values come in.
    rs.run.noiseMax = std::fmax(rs.run.noiseMax, n), rs.run.noiseMin = std::fmin(rs.run.noiseMin, n);
    // Stretches the noise over the range seen so far: between -0.5 and 0.5, a value of 0.25 gives
    // 255 x 0.75 = 191.25, cut to grey 191.
    float c = 255.0f * (n - rs.run.noiseMin) / (rs.run.noiseMax - rs.run.noiseMin);
    uint32_t grey = uint32_t(c < 0 ? 0 : c > 255 ? 255 : int(c));
    uint32_t colour = 0xFF000000u | grey << 16 | grey << 8 | grey;
    std::memcpy(bytes + 12, &colour, 4);
  }
}

// ---- debug path ------------------------------------------------------------------------------

void DrawDebugPath(int count, const D3DVECTOR* points, uint32_t colour) {
  if (count <= 0 || !points) return;
  GLPort_SetVertexFormat(QORFVF_WORLDVERTEX);
  GLPort_Diffuse(colour);
  GLPort_BeginPrimitive(D3DPT_LINESTRIP);
  // The path is drawn flat at height 0; the y of the points is not used.
  for (int i = 0; i < count; ++i) GLPort_Vertex(points[i].x, 0.0f, points[i].z, 0.5f);
  GLPort_EndPrimitive();
  // The markers are given in screen coordinates, so the format changes after the line has ended
  // and before the quads begin.
  GLPort_SetVertexFormat(QORFVF_SCREENVERTEX);
  GLPort_BeginPrimitive(GLPORT_QUADS);
  for (int i = 0; i < count; ++i) {
    // Markers shrink along the path, from 2.4 at the first point to 0.4 at the tenth, and keep
    // that size from there on.
    float size = 2.0f * (1.2f - float(i < 9 ? i : 9) / 9.0f);
    float p[3] = {points[i].x, 0.0f, points[i].z};
    float rhw = 0, sx = 0, sy = 0, sz = 0, w = 0, h = 0;
    // A point that cannot be brought to the screen loses its marker, while the line above still
    // includes it.
    if (!qorKernel_TransformSprite(p, size, size, &rhw, &sx, &sy, &sz, &w, &h)) continue;
    // The corners go round the sprite in order, as a quad needs; w and h are used as half the
    // width and height.
    GLPort_Vertex(sx - w, sy - h, sz, rhw);
    GLPort_Vertex(sx - w, sy + h, sz, rhw);
    GLPort_Vertex(sx + w, sy + h, sz, rhw);
    GLPort_Vertex(sx + w, sy - h, sz, rhw);
  }
  GLPort_EndPrimitive();
}

}  // namespace qorterrain
