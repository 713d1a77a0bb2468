#pragma once
// The model builder's module state: the open model, material, map, key block,
// LOD chain and renderable, and the geometry scratch of the open mesh.
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "model_internal.h"

namespace qormodel::builder {

constexpr uint32_t kMaxTexturePaths = 100;
constexpr uint32_t kTexturePathSize = 256;
constexpr uint32_t kMaxLodLevels = 100;
constexpr uint32_t kMaxMeshMaterials = 1024;
constexpr uint32_t kMaxMorphStages = 256;
constexpr uint32_t kMaxSubsetVertices = 0x10000;  // 16-bit indices
constexpr uint32_t kMeshVertexSize = 32;  // of D3DFVF_VERTEX, the format of every mesh the builder writes

// The six build flags of a material, in their record order.
struct MaterialBuildFlags {
  uint32_t twoSided = 0, wire = 0, faceted = 0, faceMap = 0, collapseMatrix = 1, sortFaces = 0;
};

struct LodLevel {
  int32_t renderable;
  float distance;
};

// One variant of a vertex: an output vertex of one subset.
struct VertexNode {
  uint32_t vertex = 0;
  int32_t output = -1;
  VertexNode* smoothingSibling = nullptr;
  VertexNode* coordinateSibling = nullptr;
  VertexNode* subsetSibling = nullptr;
  float normal[3] = {};
  std::vector<float> stageNormals;  // 3 per morph stage
  uint32_t smoothing = 0;
  uint32_t normalSet = 0;
  float u = 0, v = 0, s = 0, t = 0;
  uint32_t coordinatesSet = 0;
  uint32_t subset = 0;
  int32_t visibleEdges = 0;
  uint32_t subsetSet = 0;
};

struct BuilderVertex {
  float position[3];
  VertexNode* root;
};

struct BuilderFace {
  uint32_t corner[3];
  int32_t edge[3];  // AB, BC, CA: not 0 means visible
  VertexNode* node[3];
  float uv[6];
  float s[3], t[3];  // second channel
  uint32_t smoothing;
  uint32_t subset;
};

struct PendingSequence {
  AnimSequence record;
  std::vector<VectorKey> positions, scales;
  std::vector<RotationKey> rotations;
};

struct BuilderState {
  // Model.
  bool modelOpen = false;
  ModelData* model = nullptr;
  char texturePaths[kMaxTexturePaths][kTexturePathSize] = {};
  uint32_t texturePathCount = 0;
  std::vector<MaterialBuildFlags> flagRecords;

  // Material.
  bool materialOpen = false;
  Material* material = nullptr;
  MaterialBuildFlags flags;
  float specularLevel = 1.0f, glossiness = 0.2f;

  // Map.
  bool mapOpen = false;
  TextureMap map;
  bool transformSet = false;
  float mapScale[3] = {1, 1, 1}, mapOffset[3] = {0, 0, 0};
  float mapAngle = 0;

  // Material key block.
  bool keyBlockOpen = false;
  std::vector<ColorKey> colorKeys[4];  // diffuse, ambient, specular, emissive
  std::vector<FloatKey> opacityKeys, selfIllumKeys;

  // LOD chain.
  bool lodOpen = false;
  std::vector<LodLevel> lodLevels;

  // Renderable.
  bool renderableOpen = false;
  Renderable* renderable = nullptr;
  Mesh* mesh = nullptr;
  Flare* flare = nullptr;
  ParticleRenderable* particle = nullptr;
  Dummy* dummy = nullptr;
  bool sequenceOpen = false;
  PendingSequence sequence;
  bool visibilityOpen = false;
  std::vector<VisibilityKey> visibility;

  // Geometry scratch of the open mesh.
  std::vector<BuilderVertex> vertices;
  std::vector<BuilderFace> faces;
  std::vector<uint32_t> subsetTable;  // model material indices in order of first use
  std::deque<VertexNode> nodes;       // every node of the open mesh
  uint32_t channelCount = 0;
  bool channelOpen = false;
  uint32_t channelFace = 0;
  uint32_t stageCount = 0;
  bool stageOpen = false;
  uint32_t stageVertex = 0;
  float stageTimes[kMaxMorphStages] = {};
  std::vector<float> stagePositions[kMaxMorphStages];
  uint32_t primitiveSubsets = 0;  // subsets appended by Primitive
};

BuilderState& State();

// Copies at most size - 1 characters of text into field and ends it with a zero;
// a longer text is cut and reported (what names the field).
void CopyName(char* field, uint32_t size, const char* text, const char* what);
// A refusal reported to the exporter as a message box ("Error"), which never blocks a headless run.
void ReportError(const char* text);

// Geometry scratch (builder_mesh.cpp).
void ClearGeometry();
VertexNode* NewNode(uint32_t vertex);
// Renderable brackets (builder_renderable.cpp): the level rule, opening, the
// inner brackets that must be closed before an End, and the end itself
// (visibility keys, list, count).
bool MayOpenRenderable(int level);
void OpenRenderable(Renderable* r, const char* name, int level);
bool InnerBracketsClosed();
void EndRenderable();
// The renderable's mirrored flag, kept in the header's reserved word at offset 172.
uint32_t MirroredFlag(const Renderable* r);
void SetMirroredFlag(Renderable* r, uint32_t flag);

// Grows a block array of count elements to hold one more: the block is
// replaced by a larger copy whenever count reaches a multiple of step.
template <class T>
bool GrowBlock(T** array, uint32_t count, uint32_t step) {
  if (*array && count % step != 0) return true;
  T* grown = static_cast<T*>(AllocArray(uint64_t(count) + step, sizeof(T)));
  if (!grown) return false;
  if (*array && count) std::memcpy(static_cast<void*>(grown), *array, size_t(count) * sizeof(T));
  FreeArray(*array);
  *array = grown;
  return true;
}

// A block array holding a copy of the vector; null for an empty one.
template <class T>
T* BlockCopy(const std::vector<T>& items) {
  if (items.empty()) return nullptr;
  T* block = static_cast<T*>(AllocArray(items.size(), sizeof(T)));
  if (block) std::memcpy(static_cast<void*>(block), items.data(), items.size() * sizeof(T));
  return block;
}

}  // namespace qormodel::builder
