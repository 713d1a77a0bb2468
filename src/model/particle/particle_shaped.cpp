// The shaped processor: every particle a small lit mesh built from a template.

#include "particle/particle_internal.h"
#include "particle/particle_memory.h"

using namespace qorparticle;

namespace {

// Has to match the field order of Vertex, whose size is passed to DrawPrimitive as the stride.
constexpr uint32_t kShapedFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1;

}  // namespace

ShapedProcessor::ShapedProcessor() {
  sourceBlend = D3DBLEND_SRCALPHA;
  destBlend = D3DBLEND_INVSRCALPHA;
}

ShapedProcessor::~ShapedProcessor() {
  FreeTemplate();
  Release(vertexArray);
}

// Leaves the counts as they are, so whoever calls it has to set them again or be done with the
// template, as SetTemplate and the destructor are.
void ShapedProcessor::FreeTemplate() {
  Release(faceIndices);
  Release(templateVertices);
  Release(turnedVertices);
  Release(faceNormals);
  Release(turnedNormals);
  Release(uCoords);
  Release(vCoords);
}

// Starts a new template: 8 vertices and 12 faces make 36 corners, and negative counts become 0.
// The face indices are not allocated here, because their absence means that vertices are taken
// three by three. Vertices, faces and texture coordinates follow, then the normals and
// CreateRenderData.
void ShapedProcessor::SetTemplate(int vertices, int faces) {
  FreeTemplate();
  templateVertexCount = vertices > 0 ? vertices : 0;
  faceCount = faces > 0 ? faces : 0;
  cornerCount = 3 * faceCount;
  templateVertices = AllocArray<Vec3>(uint64_t(templateVertexCount));
  turnedVertices = AllocArray<Vec3>(uint64_t(templateVertexCount));
  faceNormals = AllocArray<Vec3>(uint64_t(faceCount));
  turnedNormals = AllocArray<Vec3>(uint64_t(faceCount));
  uCoords = AllocArray<float>(uint64_t(cornerCount));
  vCoords = AllocArray<float>(uint64_t(cornerCount));
  verticesAdded = facesAdded = texCoordsAdded = 0;
}

void ShapedProcessor::AddVertex(float x, float y, float z) {
  if (verticesAdded >= templateVertexCount || !templateVertices) return;
  templateVertices[verticesAdded++] = {x, y, z};
}

void ShapedProcessor::AddFace(uint32_t a, uint32_t b, uint32_t c) {
  if (facesAdded >= faceCount) return;
  // The first face switches the template to indexed drawing. Faces never added stay at indices 0,
  // 0, 0 and have no area.
  if (!faceIndices) faceIndices = AllocArray<uint32_t>(uint64_t(cornerCount));
  if (!faceIndices) return;
  // Indices past the template's vertices would read outside it.
  const uint32_t limit = uint32_t(templateVertexCount);
  // A refused face does not advance facesAdded, so the next valid one takes its place.
  if (a >= limit || b >= limit || c >= limit) return;
  uint32_t* f = faceIndices + 3 * facesAdded++;
  f[0] = a, f[1] = b, f[2] = c;
}

// Coordinates go by corner, not by vertex, and must be added before CreateRenderData, which copies
// them and frees the arrays.
void ShapedProcessor::AddTexCoord(float u, float v) {
  if (texCoordsAdded >= cornerCount || !uCoords || !vCoords) return;
  uCoords[texCoordsAdded] = u;
  vCoords[texCoordsAdded++] = v;
}

void ShapedProcessor::ComputeTemplateNormals() {
  for (int k = 0; k < faceCount; ++k) {
    uint32_t i0 = 3u * uint32_t(k), i1 = i0 + 1, i2 = i0 + 2;
    if (faceIndices) i0 = faceIndices[3 * k], i1 = faceIndices[3 * k + 1], i2 = faceIndices[3 * k + 2];
    if (i2 >= uint32_t(templateVertexCount) || i1 >= uint32_t(templateVertexCount) ||
        i0 >= uint32_t(templateVertexCount)) {
      faceNormals[k] = {0, 0, 0};
      continue;
    }
    const Vec3 p0 = templateVertices[i0], p1 = templateVertices[i1], p2 = templateVertices[i2];
    // The winding decides the direction: (0,0,0), (1,0,0), (0,1,0) gives (0,0,1).
    faceNormals[k] = Normalized(Cross(p0 - p1, p0 - p2));
  }
}

// Gives every pool slot its own run of corners: 36 corners and 100 slots make 3600 vertices. An
// empty template or pool succeeds without an array, and the render methods then draw nothing.
HRESULT ShapedProcessor::CreateRenderData() {
  Release(vertexArray);
  const uint64_t count = uint64_t(cornerCount) * uint64_t(capacity > 0 ? capacity : 0);
  vertexArrayCount = 0;
  if (count) {
    if (count > uint64_t(INT32_MAX) || !(vertexArray = AllocArray<Vertex>(count))) return E_FAIL;
    vertexArrayCount = int32_t(count);
    for (uint64_t j = 0; j < count; ++j) {
      const uint64_t corner = j % uint64_t(cornerCount);
      // Texture coordinates are the same for each particle and never change, so they are written
      // once here; FillParticleVertices leaves them alone.
      vertexArray[j].u = uCoords ? uCoords[corner] : 0.0f;
      vertexArray[j].v = vCoords ? vCoords[corner] : 0.0f;
    }
  }
  Release(uCoords);
  Release(vCoords);
  return S_OK;
}

void ShapedProcessor::SetTexture(IDirectDrawSurface7* surface, int32_t blendMode) {
  ParticleProcessor::SetTexture(surface, blendMode);
  // Overrides whatever blend the base class chose from blendMode.
  sourceBlend = D3DBLEND_SRCALPHA;
  destBlend = D3DBLEND_INVSRCALPHA;
}

// Runs after Render has set the common states and replaces some of them: the mesh is drawn opaque,
// lit and without a texture, and its material is set even when applyMaterial is off.
void ShapedProcessor::BeginRender() {
  SetRenderState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_ONE);
  SetRenderState(D3DRENDERSTATE_DESTBLEND, D3DBLEND_ZERO);
  SetRenderState(D3DRENDERSTATE_LIGHTING, TRUE);
  qormodel::TexSet(0, nullptr);
  qormodel::DevSetMaterial(&material);
  if (ageColor) SetRenderState(D3DRENDERSTATE_COLORVERTEX, TRUE);
  if (doubleSided) SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
}

// Puts back fixed values, not saved ones, so code around it has to expect counter-clockwise
// culling and vertex colours off.
void ShapedProcessor::EndRender() {
  if (doubleSided) SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_CCW);
  if (ageColor) SetRenderState(D3DRENDERSTATE_COLORVERTEX, FALSE);
}

Vec3 ShapedProcessor::TurnByOrientation(Vec3 u, uint32_t slot) const {
  if (!spinning) return u;
  return RowTimes(u, spins ? spins[slot].orientation : sharedSpin.orientation);
}

// Turns and scales about the template's origin, then moves to p. The turned arrays are scratch
// space shared by all particles, so FillParticleVertices must copy them out before the next one is
// built.
void ShapedProcessor::BuildParticle(uint32_t slot, Vec3 p, float s, Vec3 camera, Vertex* out) {
  for (int j = 0; j < templateVertexCount; ++j)
    turnedVertices[j] = p + TurnByOrientation(templateVertices[j], slot) * s;
  const Vec3 toCamera = camera - p;
  for (int k = 0; k < faceCount; ++k) {
    Vec3 n = TurnByOrientation(faceNormals[k], slot);
    // Normals pointing away from the camera are flipped, so the back of a double-sided face is lit
    // like a front. The view direction is taken from the particle's centre for all its faces.
    if (doubleSided && Dot(n, toCamera) < 0.0f) n = n * -1.0f;
    turnedNormals[k] = n;
  }
  FillParticleVertices(slot, out);
}

void ShapedProcessor::FillParticleVertices(uint32_t slot, Vertex* out) {
  const uint32_t color = ageColor ? GetAgeColor(slot) : 0xFFFFFFFFu;
  for (int j = 0; j < cornerCount; ++j) {
    uint32_t index = faceIndices ? faceIndices[j] : uint32_t(j);
    // A template without faces has 3 × F vertices of its own; anything short
    // of that draws at the particle's first vertex rather than past the array.
    if (index >= uint32_t(templateVertexCount)) index = 0;
    const Vec3 v = templateVertexCount ? turnedVertices[index] : Vec3{0, 0, 0};
    // Corners 3, 4 and 5 all take the normal of face 1, which gives flat shading and is why
    // vertices are not shared between faces.
    const Vec3 n = turnedNormals[j / 3];
    out[j].x = v.x, out[j].y = v.y, out[j].z = v.z;
    out[j].nx = n.x, out[j].ny = n.y, out[j].nz = n.z;
    out[j].color = color;
  }
}

// Slot i always fills the same place, so slot 5 with 36 corners starts at vertex 180. A range of
// slots is therefore one unbroken run and needs a single draw.
void ShapedProcessor::RenderRange(uint32_t first, uint32_t end) {
  if (!vertexArray || end <= first) return;
  const Vec3 camera = CameraPosition();
  for (uint32_t i = first; i < end; ++i)
    BuildParticle(i, positions[i], GetParticleSize(i), camera, vertexArray + uint64_t(cornerCount) * i);
  DrawPrimitive(D3DPT_TRIANGLELIST, kShapedFvf, vertexArray + uint64_t(cornerCount) * first,
                uint64_t(cornerCount) * (end - first), sizeof(Vertex));
}

// Fills the array from its start, over the places of other slots; this does no harm because both
// render methods rebuild their vertices before drawing. All copies share the slot's size,
// orientation and colour.
void ShapedProcessor::RenderCopies(uint32_t slot, const Vec3* at, int count) {
  if (!vertexArray || count <= 0) return;
  // Copies never outnumber the slots of the array.
  if (int64_t(count) > capacity) count = capacity;
  const float s = GetParticleSize(slot);
  const Vec3 camera = CameraPosition();
  for (int k = 0; k < count; ++k) BuildParticle(slot, at[k], s, camera, vertexArray + uint64_t(cornerCount) * k);
  DrawPrimitive(D3DPT_TRIANGLELIST, kShapedFvf, vertexArray, uint64_t(cornerCount) * uint32_t(count), sizeof(Vertex));
}
