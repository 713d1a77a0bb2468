// Meshes and their subsets: file record, bounds, baking, merging, cloning,
// morphing, level of detail, vertex buffers and drawing.
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "model_internal.h"
#include "qor/platform/vertex_format.h"
#include "qor/utils/fastmath.h"

namespace qormodel {

// Returns 0 for a format that has no valid layout; Mesh::Read takes that as a refusal.
uint32_t FvfVertexSize(uint32_t fvf) {
  QORVERTEXLAYOUT layout;
  return qorVertexFormat_Layout(fvf, &layout) ? layout.size : 0;
}

// Byte offset of the normal inside a vertex (the size of the position part;
// x, y, z are taken as there when the format names no position).
static uint32_t NormalOffset(uint32_t fvf) {
  // Position codes are even numbers, so half the code indexes the size table: D3DFVF_XYZ is 2 and
  // uses entry 1.
  const uint32_t position = fvf & D3DFVF_POSITION_MASK;
  return position ? kQorPositionBytes[position >> 1] : 12;
}

}  // namespace qormodel

// ---- subsets ----------------------------------------------------------------------------

void MeshSubset::Free() {
  FreeArray(vertices), vertices = nullptr;
  FreeArray(indices), indices = nullptr;
  // The morph arrays are walked by morphTargetCount, which must therefore be set as soon as they
  // are allocated. Clearing it with the pointers makes a second call harmless.
  for (int k = 0; k < morphTargetCount; ++k) {
    if (morphPositions) FreeArray(morphPositions[k]);
    if (morphNormals) FreeArray(morphNormals[k]);
  }
  delete[] morphPositions, morphPositions = nullptr;
  delete[] morphNormals, morphNormals = nullptr;
  morphTargetCount = 0;
  DevReleaseBuffer(&vertexBuffer);
}

// Copies the vertices into a new device buffer, while the memory copy stays. When creation fails
// after the old buffer is released, DrawSubset goes on drawing from memory.
HRESULT MeshSubset::CreateVertexBuffer() {
  if (!Direct3DPresent() || h.vertexCount == 0 || !vertices) return E_FAIL;
  DevReleaseBuffer(&vertexBuffer);
  return DevCreateBuffer(h.fvf, h.vertexCount, vertices, h.vertexCount * h.vertexSize, &vertexBuffer);
}

HRESULT MeshSubset::OptimizeVertexBuffer() {
  if (!vertexBuffer) return E_FAIL;
  return DevOptimizeBuffer(vertexBuffer);
}

// Rewrites the vertices in place. The position is taken from the first 12 bytes of each vertex;
// the normal, if the format has one, follows the position part. memcpy moves the values between
// the raw byte block and the vector.
void MeshSubset::Transform(const D3DMATRIX* m) {
  uint32_t normal = NormalOffset(h.fvf);
  for (uint32_t v = 0; v < h.vertexCount; ++v) {
    uint8_t* p = vertices + size_t(v) * h.vertexSize;
    D3DVECTOR a;
    std::memcpy(&a, p, 12);
    TransformCoord(&a, &a, m);
    std::memcpy(p, &a, 12);
    if (h.fvf & D3DFVF_NORMAL) {
      std::memcpy(&a, p + normal, 12);
      TransformNormal(&a, &a, m);
      std::memcpy(p + normal, &a, 12);
    }
  }
}

// Only ever widens the box, so the caller has to start it off, as ComputeBox does with reversed
// limits.
void MeshSubset::ExtendBox(D3DVECTOR* min, D3DVECTOR* max) const {
  for (uint32_t v = 0; v < h.vertexCount; ++v) {
    D3DVECTOR p;
    std::memcpy(&p, vertices + size_t(v) * h.vertexSize, 12);
    qormodel::ExtendBox(min, max, p);
  }
}

// Makes deep copies of vertices and indices for a target that holds none yet; its old arrays would
// not be freed. Morph targets and the vertex buffer are not copied, which is why Mesh::Clone
// clears the stage count.
HRESULT MeshSubset::CopyTo(MeshSubset* target) const {
  target->h = h;
  if (h.vertexCount) {
    target->vertices = static_cast<uint8_t*>(AllocArray(h.vertexCount, h.vertexSize));
    if (!target->vertices) return E_FAIL;
    std::memcpy(target->vertices, vertices, size_t(h.vertexCount) * h.vertexSize);
  }
  if (h.indexCount) {
    target->indices = static_cast<uint16_t*>(AllocArray(h.indexCount, 2));
    if (!target->indices) return E_FAIL;
    std::memcpy(target->indices, indices, size_t(h.indexCount) * 2);
  }
  return S_OK;
}

// Appends the other subset's vertices and indices to this one. Both must use the same vertex
// format, because the other's bytes are copied with this subset's vertex size; Mesh::Merge checks
// that first.
HRESULT MeshSubset::Merge(const MeshSubset& other) {
  // Indices are 16-bit: a merge whose vertices they could not all reach is
  // refused, as is one that mixes indexed and plain drawing.
  uint64_t vertexCount = uint64_t(h.vertexCount) + other.h.vertexCount;
  if ((h.indexCount == 0) != (other.h.indexCount == 0)) return E_FAIL;
  // The highest index is 65535, so 65536 vertices still fit; 40000 + 30000 do not.
  if (h.indexCount && vertexCount > 0x10000) return E_FAIL;
  // The new arrays are complete before the old ones are freed, so running out of memory leaves
  // this subset as it was.
  uint8_t* v = static_cast<uint8_t*>(AllocArray(vertexCount, h.vertexSize));
  uint16_t* idx = static_cast<uint16_t*>(AllocArray(uint64_t(h.indexCount) + other.h.indexCount, 2));
  if ((vertexCount && !v) || ((h.indexCount + other.h.indexCount) && !idx)) {
    FreeArray(v), FreeArray(idx);
    return E_FAIL;
  }
  if (h.vertexCount) std::memcpy(v, vertices, size_t(h.vertexCount) * h.vertexSize);
  if (other.h.vertexCount) std::memcpy(v + size_t(h.vertexCount) * h.vertexSize, other.vertices,
                                       size_t(other.h.vertexCount) * h.vertexSize);
  if (h.indexCount) std::memcpy(idx, indices, size_t(h.indexCount) * 2);
  // The appended vertices start after the existing ones, so their indices move up by the old
  // count: with 100 vertices here, index 5 becomes 105. This must happen before h.vertexCount is
  // raised.
  for (uint32_t i = 0; i < other.h.indexCount; ++i)
    idx[h.indexCount + i] = uint16_t(other.indices[i] + h.vertexCount);
  FreeArray(vertices), FreeArray(indices);
  vertices = v, indices = idx;
  h.vertexCount = uint32_t(vertexCount);
  h.indexCount += other.h.indexCount;
  // The buffer no longer holds these vertices; draws come from memory until rebuilt.
  DevReleaseBuffer(&vertexBuffer);
  return S_OK;
}

Material* MeshSubset::GetMaterial() const {
  // The index is resolved in the model now current, so the result depends on who is rendering;
  // Dummy::Render switches it for an attached model.
  ModelData* model = State().current;
  // A subset may name a material the model does not have (a file's index past
  // its materials): it has none, and is not drawn.
  return model ? ListElementAt(model->materials, h.material) : nullptr;
}

// ---- mesh ---------------------------------------------------------------------------------

Mesh::~Mesh() {
  // Frees just the first subsetCount entries, so Read and Clone let the count follow the entries
  // as they come to exist.
  if (subsets)
    for (uint32_t i = 0; i < mh.subsetCount; ++i) subsets[i].Free();
  delete[] subsets;
  FreeArray(morphTimes);
  FreeArray(morphSpans);
}

HRESULT Mesh::Write(HANDLE file) {
  if (FAILED(Renderable::Write(file)) || FAILED(WriteRecord(file, mh))) return E_FAIL;
  uint32_t stages = mh.morphStageCount;
  if (stages) {
    // There is one span between each pair of neighbouring stages, hence one fewer than there are
    // times.
    if (FAILED(WriteWords(file, morphTimes, stages)) || FAILED(WriteWords(file, morphSpans, stages - 1)))
      return E_FAIL;
  }
  for (uint32_t i = 0; i < mh.subsetCount; ++i) {
    MeshSubset& s = subsets[i];
    if (FAILED(WriteRecord(file, s.h))) return E_FAIL;
    // Vertices go out as 32-bit words, indices as 16-bit ones; Read takes them back in the same
    // units.
    if (FAILED(WriteWords(file, s.vertices, s.h.vertexCount * (s.h.vertexSize / 4)))) return E_FAIL;
    if (FAILED(WriteHalfWords(file, s.indices, s.h.indexCount))) return E_FAIL;
    for (uint32_t k = 0; k < stages; ++k) {
      // Read expects positions and normals for every stage in each subset, so a subset with too
      // few can't be written.
      if (int(k) >= s.morphTargetCount) return E_FAIL;
      if (FAILED(WriteWords(file, s.morphPositions[k], s.h.vertexCount * 3)) ||
          FAILED(WriteWords(file, s.morphNormals[k], s.h.vertexCount * 3)))
        return E_FAIL;
    }
  }
  return S_OK;
}

HRESULT Mesh::Read(HANDLE file) {
  if (FAILED(Renderable::Read(file)) || FAILED(ReadRecord(file, mh))) return E_FAIL;
  uint32_t subsetCount = mh.subsetCount, stages = mh.morphStageCount;
  // Set to 0 until the subsets exist, so the destructor never walks entries that were not made.
  mh.subsetCount = 0;
  if (stages) {
    if (FAILED(ReadArray(file, &morphTimes, stages, "morph stage times")) ||
        FAILED(ReadArray(file, &morphSpans, stages - 1, "morph spans")))
      return E_FAIL;
  }
  auto readSubset = [&](MeshSubset& s) -> HRESULT {
    uint32_t vertexCount = s.h.vertexCount, indexCount = s.h.indexCount;
    // The same rule within a subset: a count comes back once its array is allocated.
    s.h.vertexCount = s.h.indexCount = 0;
    if ((s.h.fvf & 0x0E) == 0) return ReadError("mesh \"%s\": a vertex format without position", h.name);
    // The size is worked out from the format, whatever the file's record says, so it always agrees
    // with the layout used for drawing.
    s.h.vertexSize = FvfVertexSize(s.h.fvf);
    if (s.h.vertexSize == 0) return ReadError("mesh \"%s\": vertex format 0x%X is not valid", h.name, s.h.fvf);
    // Direct3D primitive types run from 1, point list, to 6, triangle fan.
    if (s.h.primitive < 1 || s.h.primitive > 6)
      return ReadError("mesh \"%s\": primitive type %u is not valid", h.name, s.h.primitive);
    if (stages && s.h.fvf != D3DFVF_VERTEX)  // morphs move positions and normals of this layout
      return ReadError("mesh \"%s\": morph data needs vertex format 0x%X, not 0x%X", h.name, D3DFVF_VERTEX,
                       s.h.fvf);
    if (vertexCount) {
      // Checked before allocating, so a damaged count can't ask for more memory than the file
      // could fill.
      if (!FitsInFile(file, vertexCount, s.h.vertexSize, "vertices")) return E_FAIL;
      s.vertices = static_cast<uint8_t*>(AllocArray(vertexCount, s.h.vertexSize));
      if (!s.vertices) return ReadError("vertices: out of memory");
      s.h.vertexCount = vertexCount;
      if (FAILED(ReadWords(file, s.vertices, vertexCount * (s.h.vertexSize / 4)))) return E_FAIL;
    }
    if (indexCount) {
      if (!FitsInFile(file, indexCount, 2, "indices")) return E_FAIL;
      s.indices = static_cast<uint16_t*>(AllocArray(indexCount, 2));
      if (!s.indices) return ReadError("indices: out of memory");
      s.h.indexCount = indexCount;
      if (FAILED(ReadHalfWords(file, s.indices, indexCount))) return E_FAIL;
      // Every index has to name an existing vertex, or drawing would reach past the vertex array.
      for (uint32_t k = 0; k < indexCount; ++k)
        if (s.indices[k] >= vertexCount)
          return ReadError("mesh \"%s\": index %u is past the vertex count %u", h.name, s.indices[k], vertexCount);
    }
    if (stages) {
      // A vertex takes 24 bytes per stage, three floats of position and three of normal: 100
      // vertices with 3 stages need 7200 bytes.
      if (!FitsInFile(file, uint64_t(vertexCount) * 24, stages, "morph targets")) return E_FAIL;
      // The empty parentheses start the pointers at null and the count is set before the first
      // read, so Free can clean up after a failure at any stage.
      s.morphPositions = new float*[stages]();
      s.morphNormals = new float*[stages]();
      s.morphTargetCount = int(stages);
      for (uint32_t k = 0; k < stages; ++k) {
        if (FAILED(ReadArray(file, &s.morphPositions[k], uint64_t(vertexCount) * 3, "morph positions")) ||
            FAILED(ReadArray(file, &s.morphNormals[k], uint64_t(vertexCount) * 3, "morph normals")))
          return E_FAIL;
      }
    }
    return S_OK;
  };
  if (FAILED(ReadEntries(file, &subsets, subsetCount, &mh.subsetCount, "subsets", readSubset))) return E_FAIL;
  mh.morphStageCount = stages;
  ComputeBox();
  return S_OK;
}

void Mesh::ComputeBox() {
  // Reversed limits, so the first vertex sets both ends. A mesh without vertices keeps min above
  // max, which ExtendWorldBox tests for.
  boxMin = {1e38f, 1e38f, 1e38f};
  boxMax = {-1e38f, -1e38f, -1e38f};
  for (uint32_t i = 0; i < mh.subsetCount; ++i) subsets[i].ExtendBox(&boxMin, &boxMax);
}

ModelObject* Mesh::Clone() {
  Mesh* copy = new Mesh;
  copy->mh = mh;
  // The clone doesn't morph: it keeps the vertices as they stand in the source at this moment, as
  // plain geometry.
  copy->mh.morphStageCount = 0;
  copy->mh.subsetCount = 0;
  if (mh.subsetCount) copy->subsets = new MeshSubset[mh.subsetCount];
  for (uint32_t i = 0; i < mh.subsetCount; ++i) {
    copy->mh.subsetCount = i + 1;
    subsets[i].CopyTo(&copy->subsets[i]);
  }
  CopyHeader(copy);
  return copy;
}

void Mesh::ExtendWorldBox(D3DVECTOR* min, D3DVECTOR* max) {
  if (boxMin.x > boxMax.x) return;  // no vertices
  D3DMATRIX world;
  // Uses the world matrix now set on the device, so the caller has to set this mesh's matrix
  // first.
  DevGetTransform(D3DTRANSFORMSTATE_WORLD, &world);
  D3DVECTOR a, b;
  TransformBox(&a, &b, boxMin, boxMax, &world);
  qormodel::ExtendBox(min, max, a);
  qormodel::ExtendBox(min, max, b);
}

// Applies the local matrix to the vertices themselves. The flag makes it happen once; a second
// pass would transform them twice.
void Mesh::BakeMatrix() {
  if (h.baked) return;
  for (uint32_t i = 0; i < mh.subsetCount; ++i) subsets[i].Transform(&h.local);
  h.baked = 1;
  ComputeBox();
}

// Moves vertices that are already baked; an unbaked mesh is left alone, since its vertices are
// still in local space.
void Mesh::TransformBaked(const D3DMATRIX* m) {
  if (!h.baked) return;
  for (uint32_t i = 0; i < mh.subsetCount; ++i) subsets[i].Transform(m);
  ComputeBox();
}

// Pairs the subsets of both meshes by index, so the two need the same number of them with matching
// formats.
HRESULT Mesh::Merge(Renderable* other) {
  if (!other || other->classId != kClassMesh) return E_FAIL;
  Mesh* o = static_cast<Mesh*>(other);
  // Morph targets hold one position per vertex; merged vertices would have none.
  if (o->mh.subsetCount != mh.subsetCount || mh.morphStageCount) return E_FAIL;
  for (uint32_t i = 0; i < mh.subsetCount; ++i) {
    if (subsets[i].h.fvf != o->subsets[i].h.fvf) return E_FAIL;
    if (FAILED(subsets[i].Merge(o->subsets[i]))) return E_FAIL;
  }
  return S_OK;
}

HRESULT Mesh::CreateVertexBuffers() {
  // A failure is not passed on, because a subset without a buffer is drawn from memory.
  for (uint32_t i = 0; i < mh.subsetCount; ++i) subsets[i].CreateVertexBuffer();
  return S_OK;
}

HRESULT Mesh::OptimizeVertexBuffers() {
  for (uint32_t i = 0; i < mh.subsetCount; ++i) subsets[i].OptimizeVertexBuffer();
  return S_OK;
}

bool Mesh::IsLodCulled() const {
  // A mesh with no neighbour in either direction is in no chain and is never culled by distance.
  if (mh.nextLod == 0 && mh.previousLod == 0) return false;
  D3DMATRIX world;
  DevGetTransform(D3DTRANSFORMSTATE_WORLD, &world);
  D3DVECTOR origin = {0, 0, 0}, p;
  TransformCoord(&p, &origin, &world);
  TransformCoord(&p, &p, &State().view);
  // The view looks along negative z, so this is the depth of the mesh's origin in front of the
  // camera, not the straight-line distance. An origin at z = -50 has d = 50 and is culled if
  // lodFar is 40; a depth equal to either limit is still drawn.
  float d = -p.z;
  return d > mh.lodFar || d < mh.lodNear;
}

// Writes the pose for the current time straight into the subset's vertices, so it must run before
// the draw. Each vertex is 32 bytes: position in floats 0 to 2, normal in 3 to 5, and the rest is
// left alone.
void Mesh::Morph(MeshSubset* s) {
  uint32_t n = mh.morphStageCount;
  if (n == 0 || !morphTimes || s->morphTargetCount < int(n) || s->h.vertexSize != 32) return;
  float u = LoopedTime(time, morphTimes[0], morphTimes[n - 1], n);
  uint8_t* v = s->vertices;
  // At or beyond the first or last time there is no pair of stages to blend, and i + 1 below would
  // have no stage at the end, so the positions of that stage are copied.
  if (n == 1 || u <= morphTimes[0] || u >= morphTimes[n - 1]) {
    const float* target = (n == 1 || u <= morphTimes[0]) ? s->morphPositions[0] : s->morphPositions[n - 1];
    for (uint32_t i = 0; i < s->h.vertexCount; ++i) std::memcpy(v + i * 32, target + i * 3, 12);
    morphCursor = 0;
    return;
  }
  uint32_t i = 0;
  // Starts from the span found last time, which is usually still right or just before the right
  // one. When time has looped back behind it, the search starts from the first span.
  if (morphCursor >= 0 && uint32_t(morphCursor) < n - 1 && morphTimes[morphCursor] <= u) i = uint32_t(morphCursor);
  while (i + 1 < n - 1 && u >= morphTimes[i + 1]) ++i;
  morphCursor = int(i);
  // morphSpans is used as the reciprocal of the span's length: for times 10 and 20 it is 0.1, so u
  // = 12.5 gives f = 0.25. Without spans, f = 0 holds stage i.
  float f = (u - morphTimes[i]) * (morphSpans ? morphSpans[i] : 0.0f);
  const float* pa = s->morphPositions[i];
  const float* pb = s->morphPositions[i + 1];
  const float* na = s->morphNormals[i];
  const float* nb = s->morphNormals[i + 1];
  Material* material = s->GetMaterial();
  bool deviceNormalizes = material && material->h.normalizeNormals;
  for (uint32_t k = 0; k < s->h.vertexCount; ++k) {
    float* p = reinterpret_cast<float*>(v + k * 32);
    for (int c = 0; c < 3; ++c) {
      p[c] = pa[k * 3 + c] + (pb[k * 3 + c] - pa[k * 3 + c]) * f;
      p[3 + c] = na[k * 3 + c] + (nb[k * 3 + c] - na[k * 3 + c]) * f;
    }
    // A blend of two unit normals is shorter than 1, about 0.71 halfway between perpendicular
    // ones, which would darken the lighting. The work is skipped if the material has
    // normalizeNormals set.
    if (!deviceNormalizes) {
      D3DVECTOR normal = {p[3], p[4], p[5]};
      VectorNormalize(&normal);
      p[3] = normal.x, p[4] = normal.y, p[5] = normal.z;
    }
  }
}

void Mesh::DrawSubset(MeshSubset* s) {
  if (s->hidden) return;
  ModuleState& st = State();
  // A format without normals can't be lit. The same value tells Apply whether to set the material,
  // which Direct3D uses only for lighting.
  uint32_t lighting = (st.lightingEnabled && (s->h.fvf & D3DFVF_NORMAL)) ? 1 : 0;
  DevSetRenderState(D3DRENDERSTATE_LIGHTING, lighting);
  Material* material = s->GetMaterial();
  if (!material) return;
  material->Apply(int(lighting));
  // The texture factor's alpha scales the alpha reference for this draw.
  bool adjusted = false;
  uint32_t reference = 0;
  // Checked after Apply, because the material's own states may turn on alpha testing or change the
  // texture factor or the reference.
  if (DevGetRenderState(D3DRENDERSTATE_ALPHATESTENABLE)) {
    bool factor = false;
    for (uint32_t stage = 0; stage < 2; ++stage)
      for (uint32_t arg : {D3DTSS_ALPHAARG1, D3DTSS_ALPHAARG2})
        if (DevGetStageState(stage, arg) == D3DTA_TFACTOR) factor = true;
    if (factor) {
      // Fading through the texture factor lowers the alpha of every texel, and a fixed reference
      // would start to cut out parts that should only fade. A factor alpha of 128 turns a
      // reference of 100 into 50.
      float a = float(DevGetRenderState(D3DRENDERSTATE_TEXTUREFACTOR) >> 24) / 255.0f;
      if (a < 0.0f) a = 0.0f;
      if (a > 1.0f) a = 1.0f;
      reference = DevGetRenderState(D3DRENDERSTATE_ALPHAREF);
      DevSetRenderState(D3DRENDERSTATE_ALPHAREF, uint32_t(std::trunc(float(reference) * a)));
      adjusted = true;
    }
  }
  if (s->vertexBuffer)
    DevDrawBuffer(s->h.primitive, s->vertexBuffer, s->h.vertexCount, s->indices, s->h.indexCount);
  else
    DevDraw(s->h.primitive, s->h.fvf, s->vertices, s->h.vertexCount, s->indices, s->h.indexCount);
  // Must come before Reset: the material may have set the reference itself, and Reset then puts
  // back the value from before Apply. In the other order the material's reference would remain on
  // the device.
  if (adjusted) DevSetRenderState(D3DRENDERSTATE_ALPHAREF, reference);
  material->Reset();
}

HRESULT Mesh::Render() {
  if (IsLodCulled()) return S_OK;
  for (uint32_t i = 0; i < mh.subsetCount; ++i) {
    MeshSubset* s = &subsets[i];
    // Skipped here as well as in DrawSubset, to save morphing a subset that won't be drawn.
    if (!s->GetMaterial()) continue;
    if (mh.morphStageCount) Morph(s);
    DrawSubset(s);
  }
  return S_OK;
}
