// Terrain objects: the common machinery (instances, per-cell instance lists,
// the base object and its draw hooks) and what each kind keeps beside its
// file form and placement (the specials' fade, the spot light's beam, the
// user object's data and callbacks). The file form is in
// terrain_objects_file.cpp, the placement in terrain_objects_place.cpp.
// Culling and drawing live in terrain_object_draw.cpp and
// terrain_object_model.cpp, which install one table of hooks per kind at
// start-up; a kind without hooks draws nothing.
#include <cmath>
#include <cstring>

#include "objects_internal.h"
#include "qor/model/model.h"
#include "qor/platform/assert.h"
#include "records/records_internal.h"
#include "terrain_object_draw.h"

namespace qorterrain {

// The state is built on the first call, so code that runs during start-up can use it whatever the
// order in which the modules initialise.
ObjectsState& Objects() {
  static ObjectsState state;
  return state;
}

namespace {

// Filled by InstallObjectDrawing as the module starts.
ObjectDrawHooks g_drawHooks[kObjectTypeCount] = {};

}  // namespace

// Copies the table, so the caller's need not outlive the call. A null table clears the kind's
// hooks, and a type out of range is ignored.
void SetObjectDrawHooks(int32_t type, const ObjectDrawHooks* hooks) {
  if (type < 0 || type >= kObjectTypeCount) return;
  g_drawHooks[type] = hooks ? *hooks : ObjectDrawHooks{};
}

// ---- instances ------------------------------------------------------------------------

ObjectInstance::ObjectInstance(TerrainObject* object) : ListNode(object), owner(object) {}

// An instance and the cell lists that name it point at each other, so the instance must leave them
// before it goes or they would keep a dangling pointer.
ObjectInstance::~ObjectInstance() {
  // Leave every list that still holds this instance.
  while (lists) {
    CellInstanceList* list = static_cast<CellInstanceList*>(lists->value);
    // The loop ends only because Remove takes the list off this chain, which it does even when the
    // list has no node for the instance.
    list->Remove(this);  // also unlinks the list from this chain
  }
  FreeArrayPtr(data);
}

// ---- per-cell instance lists --------------------------------------------------------------

CellInstanceList::~CellInstanceList() {
  // Takes this list off each instance's back chain by hand. Calling Remove here would delete the
  // node the loop is standing on.
  for (ListNode* n = instances; n; n = n->next) {
    ObjectInstance* instance = static_cast<ObjectInstance*>(n->value);
    if (ListNode* mine = instance->lists ? instance->lists->Find(this) : nullptr) {
      instance->lists = ListNode::Remove(instance->lists, mine);
      delete mine;
    }
  }
  delete instances;
}

// Makes both halves of the link: a node in this list for the instance and a node in the instance's
// chain for this list. Both destructors depend on the pair, so neither half may be changed alone.
void CellInstanceList::Add(ObjectInstance* instance) {
  ListNode* node = new ListNode(instance);
  if (instances) instances->Append(node); else instances = node;
  flatStale_ = true;
  ListNode* back = new ListNode(this);
  if (instance->lists) instance->lists->Append(back); else instance->lists = back;
}

// The two halves are looked up separately, so the back link goes even if the forward one is not
// found. The instance itself is not deleted.
void CellInstanceList::Remove(ObjectInstance* instance) {
  ListNode* node = instances ? instances->Find(instance) : nullptr;
  QOR_ASSERT(node != nullptr);
  if (node) {
    instances = ListNode::Remove(instances, node);
    delete node;
    flatStale_ = true;
  }
  if (ListNode* mine = instance->lists ? instance->lists->Find(this) : nullptr) {
    instance->lists = ListNode::Remove(instance->lists, mine);
    delete mine;
  }
}

int CellInstanceList::Count() const { return instances ? int(instances->Count()) : 0; }

// Turns the linked list into an array for the draw loop, rebuilding it only after Add or Remove
// has marked it stale. The pointer leads into the list's own storage, so do not keep it across a
// later change.
ObjectInstance* const* CellInstanceList::Flat(uint32_t* count) {
  if (flatStale_) {
    flat_.clear();
    for (ListNode* n = instances; n; n = n->next) flat_.push_back(static_cast<ObjectInstance*>(n->value));
    flatStale_ = false;
  }
  *count = uint32_t(flat_.size());
  return flat_.data();
}

// Puts the list on its owner's render chain, which DrawPass later walks.
void CellInstanceList::Register() { Owner()->AddToRenderChain(this); }

// ---- the base object ------------------------------------------------------------------------

TerrainObject::~TerrainObject() { delete instances; }

// This and the three hooks below index the table by type without a check, so type must lie from 0
// to kObjectTypeCount - 1.
void TerrainObject::DrawInstance(ObjectInstance* instance, int pass) {
  if (g_drawHooks[type].draw) g_drawHooks[type].draw(this, instance, pass);
}
void TerrainObject::PrepareInstance(ObjectInstance* instance) {
  if (g_drawHooks[type].prepare) g_drawHooks[type].prepare(this, instance);
}
void TerrainObject::BeginDraw(int pass) {
  if (g_drawHooks[type].begin) g_drawHooks[type].begin(this, pass);
}
void TerrainObject::EndDraw(int pass) {
  if (g_drawHooks[type].end) g_drawHooks[type].end(this, pass);
}

// The index is the position in the instance chain, and cell lists are stored in the file as such
// indices. InstanceAt is the way back, so reordering the chain changes what a stored index means.
int TerrainObject::IndexOfInstance(const ObjectInstance* instance) const {
  int index = 0;
  for (ObjectInstance* i = instances; i; i = i->Next(), ++index)
    if (i == instance) return index;
  QOR_ASSERT(!"instance of another object");
  return -1;
}

ObjectInstance* TerrainObject::InstanceAt(int index) {
  if (!instances || index < 0) return nullptr;
  return static_cast<ObjectInstance*>(instances->Nth(unsigned(index)));
}

int TerrainObject::InstanceCount() const { return instances ? int(instances->Count()) : 0; }

// Pushes the list on the front, so the list registered last is drawn first. A list may be on the
// chain once only: adding the head again would link it to itself and DrawPass would not end.
void TerrainObject::AddToRenderChain(CellInstanceList* list) {
  if (!enabled) return;
  list->renderNext = renderChain;
  renderChain = list;
}

// Begin and end run once around the whole chain, even if every list in it is then skipped as
// invisible. An empty chain calls neither.
void TerrainObject::DrawPass(int pass) {
  if (!renderChain) return;
  BeginDraw(pass);
  for (CellInstanceList* list = renderChain; list; list = list->renderNext) {
    if (!list->cellVisible) continue;
    uint32_t count = 0;
    ObjectInstance* const* flat = list->Flat(&count);
    for (uint32_t k = 0; k < count; ++k) {
      ObjectInstance* i = flat[k];
      // Both flags must be set: a visible cell can still hold instances that are out of view or
      // hidden.
      if (i->inView && i->visible) DrawInstance(i, pass);
    }
  }
  EndDraw(pass);
}

// ---- specials --------------------------------------------------------------------------------

ObjectInstance* Specials::CreateInstance() { return new SpecialsInstance(this); }

// The fade band is centred on distance: 100 with a width of 20 gives a start of 90, an end of 110
// and a factor of 0.05. A width near zero sets the end to 0 and leaves the factor as it was, which
// avoids the division. A distance of zero or less turns fading off.
void Specials::SetFade(float distance, float width) {
  fadeDistance = distance, fadeWidth = width;
  fadeStart = distance - width * 0.5f;
  if (std::fabs(width) < 0.0001f) {
    fadeEnd = 0;
  } else {
    fadeEnd = distance + width * 0.5f;
    fadeFactor = 1.0f / width;
  }
  fadeOn = distance > 0 ? 1 : 0;
}

// ---- lights ------------------------------------------------------------------------------------

SpotLight::~SpotLight() {
  FreeArrayPtr(beamVertices);
  FreeArrayPtr(beamIndices);
  ReleaseSpotTexture(this);
}

ObjectInstance* SpotLight::CreateInstance() { return new SpotLightInstance(this); }

// Builds an open cone around the y axis, with the near ring at y = 0 and the far ring at y =
// length. Instances keep their own transformed copy from SetupInstance, which this does not
// refresh, so build the beam before placing them.
bool SpotLight::BuildBeam() {
  FreeArrayPtr(beamVertices);
  FreeArrayPtr(beamIndices);
  // At 16383 segments there are 32768 vertices, so the highest index, 32767, still fits the 16-bit
  // index type.
  if (segments < 1 || segments > 16383) {
    vertexCount = indexCount = 0;
    return false;
  }
  // The first column of vertices is repeated at the end so that the texture can close at its full
  // wrap count. Four segments give 10 vertices and 24 indices.
  vertexCount = 2 * (segments + 1);
  indexCount = 6 * segments;
  beamVertices = NewArray<BeamVertex>(uint64_t(vertexCount));
  beamIndices = NewArray<uint16_t>(uint64_t(indexCount));
  if (!beamVertices || !beamIndices) return false;
  uint32_t rgb = colour & 0xFFFFFF;
  uint32_t nearColour = rgb | uint32_t(nearAlpha) << 24, farColour = rgb | uint32_t(farAlpha) << 24;
  Vec3 a{nearRadius, 0, 0}, b{farRadius, length, 0};
  const double step = 2.0 * 3.14159265358979323846 / segments;
  const float c = float(std::cos(step)), s = float(std::sin(step));
  for (int32_t i = 0; i <= segments; ++i) {
    // With 4 segments and 2 wraps, u runs 0, 0.5, 1, 1.5, 2. The 64-bit product keeps a large wrap
    // count from overflowing.
    float u = float(int64_t(textureWraps) * i) / float(segments);
    beamVertices[2 * i] = {a.x, a.y, a.z, nearColour, u, 0.0f};
    beamVertices[2 * i + 1] = {b.x, b.y, b.z, farColour, u, 1.0f};
    // Each step turns the previous pair of points by one segment, so sine and cosine are worked
    // out only once.
    Vec3 ra{a.x * c + a.z * s, a.y, -a.x * s + a.z * c}, rb{b.x * c + b.z * s, b.y, -b.x * s + b.z * c};
    a = ra, b = rb;
  }
  for (int32_t i = 0; i < segments; ++i) {
    uint16_t* t = beamIndices + 6 * i;
    uint16_t k = uint16_t(2 * i);
    // Two triangles per segment, sharing the diagonal from k to k + 3. Segment 1 gives 2, 4, 5 and
    // 2, 5, 3.
    t[0] = k, t[1] = uint16_t(k + 2), t[2] = uint16_t(k + 3), t[3] = k, t[4] = uint16_t(k + 3), t[5] = uint16_t(k + 1);
  }
  return true;
}

SpotLightInstance::~SpotLightInstance() { FreeArrayPtr(vertices); }

// ---- user objects --------------------------------------------------------------------------

UserObject::~UserObject() { FreeArrayPtr(data); }

// Keeps a private copy whose length counts the closing zero, so "abc" gives 4. Null just clears
// the data. The old data is freed first, so text must not point into it.
void UserObject::SetData(const char* text) {
  FreeArrayPtr(data);
  dataLength = 0;
  if (!text) return;
  size_t length = std::strlen(text) + 1;
  data = NewArray<char>(length);
  if (!data) return;
  std::memcpy(data, text, length);
  dataLength = uint32_t(length);
}

// The three callbacks are optional and are not told the pass, so they run alike in every pass that
// DrawPass is called for.
void UserObject::BeginDraw(int) {
  if (beginCallback) beginCallback();
}
void UserObject::DrawInstance(ObjectInstance* instance, int) {
  if (drawCallback) drawCallback(instance);
}
void UserObject::EndDraw(int) {
  if (endCallback) endCallback();
}

// ---- model objects -------------------------------------------------------------------------

TerrainModelLOD::~TerrainModelLOD() {
  if (model) qorModel_CloseHandle(model);
  if (flat) qorModel_CloseHandle(flat);
}

TerrainModelObject::~TerrainModelObject() { delete lods; }

ObjectInstance* TerrainModelObject::CreateInstance() { return new ModelObjectInstance(this); }

ModelObjectInstance::~ModelObjectInstance() {
  // Walks only the first copyCount entries, which ModelObjectInstance::Read raises one by one as
  // it fills them.
  for (int32_t i = 0; copies && i < copyCount; ++i)
    if (copies[i].present && copies[i].model) qorModel_CloseHandle(copies[i].model);
  FreeArrayPtr(copies);
}

}  // namespace qorterrain
