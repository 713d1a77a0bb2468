// The model builder: mesh geometry (vertices, faces, the second texture
// channel, morph stages, ready primitives) and the closing of a mesh into its
// subsets: mirroring, smoothing groups, coordinate welds, subsets by material,
// wire edges and morph targets.
#include <cmath>
#include <cstring>
#include <set>

#include "builder_state.h"
#include "qor/model/builder.h"
#include "qor/utils/memory.h"
#include "qor/utils/vec3.h"

namespace qormodel::builder {

void ClearGeometry() {
  BuilderState& b = State();
  b.vertices.clear();
  b.faces.clear();
  b.subsetTable.clear();
  b.nodes.clear();
  b.channelCount = 0;
  b.channelOpen = false;
  b.channelFace = 0;
  b.stageCount = 0;
  b.stageOpen = false;
  b.stageVertex = 0;
  for (auto& p : b.stagePositions) std::vector<float>().swap(p);
  b.primitiveSubsets = 0;
}

VertexNode* NewNode(uint32_t vertex) {
  BuilderState& b = State();
  b.nodes.emplace_back();
  VertexNode* n = &b.nodes.back();
  n->vertex = vertex;
  n->stageNormals.assign(size_t(b.stageCount) * 3, 0.0f);
  return n;
}

namespace {

constexpr float kWeld = 0.0001f;

// The open mesh, or null (geometry calls belong to meshes only).
Mesh* OpenMesh() {
  BuilderState& b = State();
  return b.renderableOpen ? b.mesh : nullptr;
}

// Model material index of an exporter's material number; -1 when no finished material has it.
int64_t ModelMaterial(int material, bool negativeIsDefault) {
  int64_t m = material < 0 ? (negativeIsDefault ? 0 : int64_t(material) + 1) : int64_t(material) + 1;
  if (m < 0 || m >= int64_t(State().flagRecords.size())) return -1;
  return m;
}

void FaceNormal(const float* a, const float* b, const float* c, float* n) {
  float e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  float e2[3] = {c[0] - b[0], c[1] - b[1], c[2] - b[2]};
  qorutils::Cross(e1, e2, n);
  // A degenerate face keeps the zero vector.
  qorutils::NormalizeByDivision(n);
}

// Copies of a node's fields that its siblings inherit.
VertexNode* SiblingWithNormals(const VertexNode* from) {
  VertexNode* n = NewNode(from->vertex);
  std::memcpy(n->normal, from->normal, sizeof(n->normal));
  n->stageNormals = from->stageNormals;
  n->smoothing = from->smoothing;
  n->normalSet = from->normalSet;
  return n;
}

VertexNode* AddNormal(VertexNode* n, const float* normal, const float* stageNormals, uint32_t stages,
                      uint32_t smoothing) {
  for (;;) {
    if (!n->normalSet || (n->smoothing & smoothing)) {
      for (int c = 0; c < 3; ++c) n->normal[c] += normal[c];
      for (uint32_t k = 0; k < stages * 3; ++k) n->stageNormals[k] += stageNormals[k];
      n->smoothing |= smoothing;
      n->normalSet = 1;
      return n;
    }
    if (!n->smoothingSibling) n->smoothingSibling = NewNode(n->vertex);
    n = n->smoothingSibling;
  }
}

bool Near(float a, float b) {
  float d = a - b;
  return d > -kWeld && d < kWeld;
}

VertexNode* OfferCoordinates(VertexNode* n, float u, float v, float s, float t, bool channel) {
  for (;;) {
    if (!n->coordinatesSet) {
      n->u = u, n->v = v, n->s = s, n->t = t;
      n->coordinatesSet = 1;
      return n;
    }
    if (Near(u, n->u) && Near(v, n->v) && (!channel || (Near(s, n->s) && Near(t, n->t)))) {
      n->u = (u + n->u) / 2;
      n->v = (v + n->v) / 2;
      n->s = s, n->t = t;
      return n;
    }
    if (!n->coordinateSibling) n->coordinateSibling = SiblingWithNormals(n);
    n = n->coordinateSibling;
  }
}

VertexNode* OfferSubset(VertexNode* n, uint32_t subset, int visible) {
  for (;;) {
    if (!n->subsetSet || n->subset == subset) {
      n->subset = subset;
      n->subsetSet = 1;
      n->visibleEdges += visible;
      return n;
    }
    if (!n->subsetSibling) {
      VertexNode* sibling = SiblingWithNormals(n);
      sibling->u = n->u, sibling->v = n->v, sibling->s = n->s, sibling->t = n->t;
      sibling->coordinatesSet = n->coordinatesSet;
      n->subsetSibling = sibling;
    }
    n = n->subsetSibling;
  }
}

// Pre-order walk of a vertex's node tree: the node, then its smoothing
// sibling's subtree, its coordinate sibling's, its subset sibling's.
template <class F>
void WalkNodes(VertexNode* root, F visit) {
  std::vector<VertexNode*> stack{root};
  while (!stack.empty()) {
    VertexNode* n = stack.back();
    stack.pop_back();
    if (!n) continue;
    visit(n);
    stack.push_back(n->subsetSibling);
    stack.push_back(n->coordinateSibling);
    stack.push_back(n->smoothingSibling);
  }
}

struct Subset {
  MeshSubset record;
  std::vector<float> vertices;  // 8 floats a vertex
  std::vector<uint16_t> indices;
  std::vector<std::vector<float>> positions, normals;  // per stage
};

// Drops faces that name vertices past the vertex count (after telling the
// exporter) and the subset-table entries only they used.
void DropBadFaces(BuilderState& b) {
  size_t count = b.vertices.size();
  bool dropped = false;
  std::vector<BuilderFace> kept;
  kept.reserve(b.faces.size());
  for (const BuilderFace& f : b.faces) {
    if (f.corner[0] >= count || f.corner[1] >= count || f.corner[2] >= count) {
      dropped = true;
      continue;
    }
    kept.push_back(f);
  }
  if (!dropped) return;
  ReportError("Face vertex index outside boundaries");
  b.faces.swap(kept);
  std::vector<int64_t> remap(b.subsetTable.size(), -1);
  std::vector<uint32_t> table;
  for (BuilderFace& f : b.faces) {
    if (remap[f.subset] < 0) {
      remap[f.subset] = int64_t(table.size());
      table.push_back(b.subsetTable[f.subset]);
    }
    f.subset = uint32_t(remap[f.subset]);
  }
  b.subsetTable.swap(table);
}

void FreeSubsets(std::vector<Subset>& subsets) {
  for (Subset& s : subsets) s.record.Free();
}

// Moves a built subset's arrays into block memory.
bool StoreSubset(Subset& s, uint32_t stages) {
  MeshSubset& r = s.record;
  uint32_t vertexCount = uint32_t(s.vertices.size() / 8);
  r.h.vertexCount = vertexCount;
  r.h.indexCount = uint32_t(s.indices.size());
  r.vertices = reinterpret_cast<uint8_t*>(BlockCopy(s.vertices));
  r.indices = BlockCopy(s.indices);
  if ((vertexCount && !r.vertices) || (r.h.indexCount && !r.indices)) return false;
  if (stages) {
    r.morphPositions = new float*[stages]();
    r.morphNormals = new float*[stages]();
    r.morphTargetCount = int(stages);
    for (uint32_t k = 0; k < stages && vertexCount; ++k) {
      r.morphPositions[k] = BlockCopy(s.positions[k]);
      r.morphNormals[k] = BlockCopy(s.normals[k]);
      if (!r.morphPositions[k] || !r.morphNormals[k]) return false;
    }
  }
  return true;
}

// Discards the open mesh and its scratch after a refusal; the bracket closes.
HRESULT RefuseMesh(const char* text) {
  BuilderState& b = State();
  ReportError(text);
  delete b.mesh;
  b.mesh = nullptr;
  b.renderable = nullptr;
  b.renderableOpen = false;
  b.sequenceOpen = false;
  b.visibilityOpen = false;
  b.visibility.clear();
  ClearGeometry();
  return E_FAIL;
}

// ---- closing a mesh --------------------------------------------------------------------------

// A mirrored frame turns every face over.
void TurnFacesOver(BuilderState& b) {
  for (BuilderFace& f : b.faces) {
    std::swap(f.corner[0], f.corner[1]);
    std::swap(f.uv[0], f.uv[2]);
    std::swap(f.uv[1], f.uv[3]);
    std::swap(f.s[0], f.s[1]);
    std::swap(f.t[0], f.t[1]);
    std::swap(f.edge[1], f.edge[2]);
  }
}

// Root nodes carry one normal sum per stage; every face corner starts at its vertex's root.
void ResetRootNodes(BuilderState& b, uint32_t stages) {
  for (BuilderVertex& v : b.vertices) v.root->stageNormals.assign(size_t(stages) * 3, 0.0f);
  for (BuilderFace& f : b.faces)
    for (int k = 0; k < 3; ++k) f.node[k] = b.vertices[f.corner[k]].root;
}

// Face normals (of the positions and of every morph stage) summed into the
// corners' nodes by smoothing group; faceted materials smooth nothing.
void SumFaceNormals(BuilderState& b, uint32_t stages) {
  std::vector<float> stageNormals(size_t(stages) * 3);
  for (BuilderFace& f : b.faces) {
    const float* p[3];
    for (int k = 0; k < 3; ++k) p[k] = b.vertices[f.corner[k]].position;
    float normal[3];
    FaceNormal(p[0], p[1], p[2], normal);
    for (uint32_t s = 0; s < stages; ++s) {
      const float* sp = b.stagePositions[s].data();
      FaceNormal(sp + f.corner[0] * 3, sp + f.corner[1] * 3, sp + f.corner[2] * 3, &stageNormals[s * 3]);
    }
    uint32_t smoothing = b.flagRecords[b.subsetTable[f.subset]].faceted ? 0 : f.smoothing;
    for (int k = 0; k < 3; ++k) f.node[k] = AddNormal(f.node[k], normal, stageNormals.data(), stages, smoothing);
  }
}

// Sums become unit normals (turned back for a mirrored frame).
void NormalizeNodeNormals(BuilderState& b, uint32_t stages, bool mirrored) {
  float sign = mirrored ? -1.0f : 1.0f;
  for (BuilderVertex& v : b.vertices)
    WalkNodes(v.root, [&](VertexNode* n) {
      qorutils::NormalizeByDivision(n->normal);
      for (int c = 0; c < 3; ++c) n->normal[c] *= sign;
      for (uint32_t s = 0; s < stages; ++s) {
        qorutils::NormalizeByDivision(&n->stageNormals[s * 3]);
        for (int c = 0; c < 3; ++c) n->stageNormals[s * 3 + c] *= sign;
      }
    });
}

// Texture coordinates: corners within the weld distance share a vertex.
void WeldCoordinates(BuilderState& b) {
  for (BuilderFace& f : b.faces)
    for (int k = 0; k < 3; ++k)
      f.node[k] = OfferCoordinates(f.node[k], f.uv[2 * k], f.uv[2 * k + 1], f.s[k], f.t[k], b.channelCount != 0);
}

// Subsets, and the corners that touch a visible edge.
void AssignSubsets(BuilderState& b) {
  for (BuilderFace& f : b.faces) {
    const int visible[3] = {f.edge[0] || f.edge[2], f.edge[1] || f.edge[0], f.edge[2] || f.edge[1]};
    for (int k = 0; k < 3; ++k) f.node[k] = OfferSubset(f.node[k], f.subset, visible[k]);
  }
}

// The vertices of subset s (and their morph targets) in the order of the
// vertices and their node trees; each node learns its output index. Returns
// the count.
uint32_t EmitSubsetVertices(BuilderState& b, uint32_t s, uint32_t stages, bool wire, Subset& out) {
  uint32_t emitted = 0;
  for (uint32_t vi = 0; vi < b.vertices.size(); ++vi) {
    const BuilderVertex& v = b.vertices[vi];
    WalkNodes(v.root, [&](VertexNode* n) {
      if (!n->subsetSet || n->subset != s || (wire && n->visibleEdges == 0)) return;
      n->output = int32_t(emitted++);
      const float vertex[8] = {v.position[0], v.position[1], v.position[2], n->normal[0], n->normal[1],
                               n->normal[2], n->u, n->v};
      out.vertices.insert(out.vertices.end(), vertex, vertex + 8);
      // Morph targets: the wire subset morphs with the rest of the mesh.
      for (uint32_t k = 0; k < stages; ++k) {
        const float* sp = &b.stagePositions[k][size_t(vi) * 3];
        out.positions[k].insert(out.positions[k].end(), sp, sp + 3);
        out.normals[k].insert(out.normals[k].end(), &n->stageNormals[k * 3], &n->stageNormals[k * 3] + 3);
      }
    });
  }
  return emitted;
}

// The indices of subset s: three a face, or for a wire subset two for each
// visible edge not emitted before in the mesh (joined holds those).
void EmitSubsetIndices(const BuilderState& b, uint32_t s, bool wire, std::set<uint64_t>& joined, Subset& out) {
  for (const BuilderFace& f : b.faces) {
    if (f.subset != s) continue;
    if (!wire) {
      for (int k = 0; k < 3; ++k) out.indices.push_back(uint16_t(f.node[k]->output));
      continue;
    }
    for (int e = 0; e < 3; ++e) {
      if (!f.edge[e]) continue;
      uint32_t va = f.corner[e], vb = f.corner[(e + 1) % 3];
      uint64_t key = va < vb ? (uint64_t(va) << 32 | vb) : (uint64_t(vb) << 32 | va);
      if (!joined.insert(key).second) continue;
      out.indices.push_back(uint16_t(f.node[e]->output));
      out.indices.push_back(uint16_t(f.node[(e + 1) % 3]->output));
    }
  }
}

// One subset per material of the table, stored in block memory; null when
// all are built, else the reason of the refusal (the built ones are freed).
const char* BuildSubsets(BuilderState& b, uint32_t stages, std::vector<Subset>& built) {
  built.resize(b.subsetTable.size());
  std::set<uint64_t> joined;  // edges emitted so far, over the whole mesh
  for (uint32_t s = 0; s < b.subsetTable.size(); ++s) {
    Subset& out = built[s];
    uint32_t material = b.subsetTable[s];
    bool wire = b.flagRecords[material].wire != 0;
    out.record.h.material = material;
    out.record.h.fvf = D3DFVF_VERTEX;
    out.record.h.vertexSize = kMeshVertexSize;
    out.record.h.primitive = wire ? 2 : 4;
    out.positions.resize(stages);
    out.normals.resize(stages);
    if (EmitSubsetVertices(b, s, stages, wire, out) > kMaxSubsetVertices) {
      FreeSubsets(built);
      return "A mesh subset has more than 65536 vertices";
    }
    EmitSubsetIndices(b, s, wire, joined, out);
    if (!StoreSubset(out, stages)) {
      FreeSubsets(built);
      return "Out of memory while closing a mesh";
    }
  }
  return nullptr;
}

// The built subsets follow those of Primitive calls.
void AppendSubsets(Mesh* mesh, const std::vector<Subset>& built) {
  if (built.empty()) return;
  uint32_t first = mesh->mh.subsetCount;
  MeshSubset* grown = new MeshSubset[first + built.size()];
  for (uint32_t i = 0; i < first; ++i) grown[i] = mesh->subsets[i];
  for (size_t i = 0; i < built.size(); ++i) grown[first + i] = built[i].record;
  delete[] mesh->subsets;
  mesh->subsets = grown;
  mesh->mh.subsetCount = first + uint32_t(built.size());
}

// Morph stage times and spans.
void StoreMorphTimes(Mesh* mesh, const BuilderState& b, uint32_t stages) {
  if (!stages) return;
  mesh->mh.morphStageCount = stages;
  std::vector<float> times(b.stageTimes, b.stageTimes + stages), spans;
  for (uint32_t k = 0; k + 1 < stages; ++k) spans.push_back(1.0f / (times[k + 1] - times[k]));
  mesh->morphTimes = BlockCopy(times);
  mesh->morphSpans = BlockCopy(spans);
}

}  // namespace
}  // namespace qormodel::builder

using namespace qormodel::builder;

HRESULT qorModelBuilder_BeginMesh(const char* name, int level) {
  if (!MayOpenRenderable(level)) return E_FAIL;
  Mesh* m = new Mesh;
  ClearGeometry();
  OpenRenderable(m, name, level);
  builder::State().mesh = m;
  return S_OK;
}

HRESULT qorModelBuilder_Vertex(float x, float y, float z) {
  BuilderState& b = builder::State();
  // Morph stages were sized for the vertices given before them.
  if (!OpenMesh() || b.stageCount || b.stageOpen) return E_FAIL;
  uint32_t index = uint32_t(b.vertices.size());
  b.vertices.push_back(BuilderVertex{{x, y, z}, NewNode(index)});
  return S_OK;
}

HRESULT qorModelBuilder_Face(DWORD a, DWORD b_, DWORD c, DWORD smoothing, int ab, int bc, int ca, int material,
                             float u0, float v0, float u1, float v1, float u2, float v2) {
  BuilderState& b = builder::State();
  if (!OpenMesh()) return E_FAIL;
  int64_t m = ModelMaterial(material, true);
  if (m < 0) return E_FAIL;
  uint32_t subset = 0;
  while (subset < b.subsetTable.size() && b.subsetTable[subset] != uint32_t(m)) ++subset;
  if (subset == b.subsetTable.size()) {
    if (b.subsetTable.size() >= kMaxMeshMaterials) return E_FAIL;
    b.subsetTable.push_back(uint32_t(m));
  }
  BuilderFace f{};
  f.corner[0] = a, f.corner[1] = b_, f.corner[2] = c;
  f.edge[0] = ab, f.edge[1] = bc, f.edge[2] = ca;
  const float uv[6] = {u0, v0, u1, v1, u2, v2};
  std::memcpy(f.uv, uv, sizeof(uv));
  f.smoothing = smoothing;
  f.subset = subset;
  b.faces.push_back(f);
  return S_OK;
}

HRESULT qorModelBuilder_BeginMapChannel() {
  BuilderState& b = builder::State();
  if (!OpenMesh() || b.channelOpen || b.channelCount != 0) return E_FAIL;
  b.channelOpen = true;
  b.channelFace = 0;
  return S_OK;
}

HRESULT qorModelBuilder_MapChannelFace(float u0, float v0, float u1, float v1, float u2, float v2) {
  BuilderState& b = builder::State();
  if (!b.channelOpen) return E_FAIL;
  if (b.channelFace >= b.faces.size()) {
    QOR_ASSERT(!"qorModelBuilder_MapChannelFace beyond the last face");
    return E_FAIL;
  }
  BuilderFace& f = b.faces[b.channelFace++];
  f.s[0] = u0, f.t[0] = v0, f.s[1] = u1, f.t[1] = v1, f.s[2] = u2, f.t[2] = v2;
  return S_OK;
}

HRESULT qorModelBulider_EndMapChannel() {
  BuilderState& b = builder::State();
  if (!b.channelOpen) return E_FAIL;
  b.channelOpen = false;
  b.channelCount = 1;
  return S_OK;
}

HRESULT qorModelBuilder_BeginMorphStage(float time) {
  BuilderState& b = builder::State();
  if (!OpenMesh() || b.stageOpen || b.stageCount >= kMaxMorphStages) return E_FAIL;
  // Morphing draws every subset from its targets: ready primitives have none.
  if (b.primitiveSubsets) return E_FAIL;
  // Stage times increase (each span is 1 / (next time - time)).
  if (b.stageCount && !(time > b.stageTimes[b.stageCount - 1])) return E_FAIL;
  b.stageTimes[b.stageCount] = time;
  b.stagePositions[b.stageCount].assign(b.vertices.size() * 3, 0.0f);
  b.stageOpen = true;
  b.stageVertex = 0;
  return S_OK;
}

HRESULT qorModelBuilder_MorphStageVertex(float x, float y, float z) {
  BuilderState& b = builder::State();
  if (!b.stageOpen) return E_FAIL;
  if (b.stageVertex >= b.vertices.size()) {
    QOR_ASSERT(!"qorModelBuilder_MorphStageVertex beyond the last vertex");
    return E_FAIL;
  }
  float* p = &b.stagePositions[b.stageCount][size_t(b.stageVertex++) * 3];
  p[0] = x, p[1] = y, p[2] = z;
  return S_OK;
}

HRESULT qorModelBuilder_EndMorphStage() {
  BuilderState& b = builder::State();
  if (!b.stageOpen) return E_FAIL;
  b.stageOpen = false;
  b.stageCount++;
  return S_OK;
}

HRESULT qorModelBuilder_Primitive(DWORD type, DWORD fvf, void* vertices, DWORD vertexCount, WORD* indices,
                                  DWORD indexCount, int material) {
  BuilderState& b = builder::State();
  Mesh* mesh = OpenMesh();
  if (!mesh || b.stageCount || b.stageOpen) return E_FAIL;
  int64_t m = ModelMaterial(material, false);
  if (m < 0) return E_FAIL;
  uint32_t size = uint32_t(qorModel_VertexSize(fvf));
  if (size == 0 || (fvf & 0x0E) == 0 || type < 1 || type > 6) return E_FAIL;
  // The arrays must be blocks large enough for their counts; indices reach only the vertices.
  if (vertexCount && (!vertices || qorBlockSize(vertices) / size < vertexCount)) return E_FAIL;
  if (indexCount && (!indices || qorBlockSize(indices) / 2 < indexCount)) return E_FAIL;
  for (uint32_t i = 0; i < indexCount; ++i)
    if (indices[i] >= vertexCount) return E_FAIL;
  MeshSubset* grown = new MeshSubset[mesh->mh.subsetCount + 1];
  for (uint32_t i = 0; i < mesh->mh.subsetCount; ++i) grown[i] = mesh->subsets[i];
  MeshSubset& s = grown[mesh->mh.subsetCount];
  s.h.material = uint32_t(m);
  s.h.primitive = type;
  s.h.fvf = fvf;
  s.h.vertexCount = vertexCount;
  s.h.indexCount = indexCount;
  s.h.vertexSize = size;
  s.vertices = static_cast<uint8_t*>(vertices);
  s.indices = indices;
  delete[] mesh->subsets;
  mesh->subsets = grown;
  mesh->mh.subsetCount++;
  b.primitiveSubsets++;
  return S_OK;
}

HRESULT qorModelBuilder_EndMesh() {
  BuilderState& b = builder::State();
  Mesh* mesh = OpenMesh();
  if (!mesh || !InnerBracketsClosed()) return E_FAIL;
  const uint32_t stages = b.stageCount;
  const bool mirrored = MirroredFlag(mesh) != 0;

  // 1. A mirrored frame turns every face over.
  if (mirrored) TurnFacesOver(b);
  // 2. The vertices stay in the renderable's local space.
  mesh->mh.finished = 1;
  // 3. Faces that name missing vertices are dropped.
  DropBadFaces(b);
  // 4. Root nodes carry one normal sum per stage.
  ResetRootNodes(b, stages);
  // 5. Normals and smoothing groups.
  SumFaceNormals(b, stages);
  // 6. Sums become unit normals.
  NormalizeNodeNormals(b, stages, mirrored);
  // 7. Texture coordinates are welded.
  WeldCoordinates(b);
  // 8. Subsets, and the corners that touch a visible edge.
  AssignSubsets(b);
  // 9. One subset per material of the table.
  std::vector<Subset> built;
  if (const char* refusal = BuildSubsets(b, stages, built)) return RefuseMesh(refusal);
  // 10. The subsets follow those of Primitive calls.
  AppendSubsets(mesh, built);
  // 11. Morph stage times and spans.
  StoreMorphTimes(mesh, b, stages);
  // 12. The scratch goes; 13. the mesh ends.
  ClearGeometry();
  EndRenderable();
  return S_OK;
}
