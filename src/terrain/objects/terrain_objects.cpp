// Terrain objects: the common machinery (instances, per-cell instance lists,
// the factory, placement) and the records of every kind. Culling and drawing
// live in terrain_object_draw.cpp and terrain_object_model.cpp, which install
// one table of hooks per kind at start-up; a kind without hooks draws nothing.
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "file/file_internal.h"
#include "objects_internal.h"
#include "qor/model/model.h"
#include "qor/platform/assert.h"
#include "query/query_internal.h"
#include "records/records_internal.h"
#include "terrain_object_draw.h"

namespace qorterrain {

ObjectsState& Objects() {
  static ObjectsState state;
  return state;
}

namespace {

// Filled by InstallObjectDrawing as the module starts.
ObjectDrawHooks g_drawHooks[kObjectTypeCount] = {};

Vec3 Row(const D3DMATRIX* m, int r) {
  const float* f = &m->_11 + r * 4;
  return {f[0], f[1], f[2]};
}
Vec3 TransformPoint(const D3DMATRIX* m, const Vec3& p) {
  return {p.x * m->_11 + p.y * m->_21 + p.z * m->_31 + m->_41, p.x * m->_12 + p.y * m->_22 + p.z * m->_32 + m->_42,
          p.x * m->_13 + p.y * m->_23 + p.z * m->_33 + m->_43};
}

HRESULT WriteVec(HANDLE file, const Vec3& v) { return WriteWords(file, &v, 3); }
HRESULT ReadVec(HANDLE file, Vec3* v) { return ReadWords(file, v, 3); }

}  // namespace

void SetObjectDrawHooks(int32_t type, const ObjectDrawHooks* hooks) {
  if (type < 0 || type >= kObjectTypeCount) return;
  g_drawHooks[type] = hooks ? *hooks : ObjectDrawHooks{};
}

// ---- instances ------------------------------------------------------------------------

ObjectInstance::ObjectInstance(TerrainObject* object) : ListNode(object), owner(object) {}

ObjectInstance::~ObjectInstance() {
  // Leave every list that still holds this instance.
  while (lists) {
    CellInstanceList* list = static_cast<CellInstanceList*>(lists->value);
    list->Remove(this);  // also unlinks the list from this chain
  }
  FreeArrayPtr(data);
}

HRESULT ObjectInstance::Write(HANDLE file) {
  uint8_t b[kInstanceRecordSize];
  Encode io{b};
  const float* m = &placement._11;
  for (int i = 0; i < 16; ++i) io.f32(m[i]);
  io.f32(position.x), io.f32(position.y), io.f32(position.z), io.f32(radius);
  uint32_t length = data ? dataLength : 0;
  io.u32(length), io.f32(phase), io.f32(speed);
  if (FAILED(WriteBytes(file, b, sizeof(b)))) return E_FAIL;
  return length ? WriteBytes(file, data, length) : S_OK;
}

HRESULT ObjectInstance::Read(HANDLE file) {
  uint8_t b[kInstanceRecordSize];
  if (FAILED(ReadBytes(file, b, sizeof(b)))) return E_FAIL;
  Decode io{b};
  float* m = &placement._11;
  for (int i = 0; i < 16; ++i) io.f32(m[i]);
  io.f32(position.x), io.f32(position.y), io.f32(position.z), io.f32(radius);
  uint32_t length = 0;
  io.u32(length), io.f32(phase), io.f32(speed);
  if (length) {
    if (!FitsInFile(file, length, 1, "instance text")) return E_FAIL;
    data = NewArray<char>(length);
    if (!data) return ReadError("instance text: out of memory");
    dataLength = length;
    if (FAILED(ReadBytes(file, data, length))) return E_FAIL;
    data[length - 1] = 0;
  }
  return S_OK;
}

// ---- per-cell instance lists --------------------------------------------------------------

CellInstanceList::~CellInstanceList() {
  for (ListNode* n = instances; n; n = n->next) {
    ObjectInstance* instance = static_cast<ObjectInstance*>(n->value);
    if (ListNode* mine = instance->lists ? instance->lists->Find(this) : nullptr) {
      instance->lists = ListNode::Remove(instance->lists, mine);
      delete mine;
    }
  }
  delete instances;
}

void CellInstanceList::Add(ObjectInstance* instance) {
  ListNode* node = new ListNode(instance);
  if (instances) instances->Append(node); else instances = node;
  flatStale_ = true;
  ListNode* back = new ListNode(this);
  if (instance->lists) instance->lists->Append(back); else instance->lists = back;
}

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

ObjectInstance* const* CellInstanceList::Flat(uint32_t* count) {
  if (flatStale_) {
    flat_.clear();
    for (ListNode* n = instances; n; n = n->next) flat_.push_back(static_cast<ObjectInstance*>(n->value));
    flatStale_ = false;
  }
  *count = uint32_t(flat_.size());
  return flat_.data();
}

void CellInstanceList::Register() { Owner()->AddToRenderChain(this); }

HRESULT CellInstanceList::Write(HANDLE file) {
  if (FAILED(WriteI32(file, Count()))) return E_FAIL;
  for (ListNode* n = instances; n; n = n->next)
    if (FAILED(WriteI32(file, Owner()->IndexOfInstance(static_cast<ObjectInstance*>(n->value))))) return E_FAIL;
  return S_OK;
}

HRESULT CellInstanceList::Read(HANDLE file) {
  int32_t count = 0;
  if (FAILED(ReadI32(file, &count))) return E_FAIL;
  if (!FitsInFile(file, count, 4, "instance list")) return E_FAIL;
  const int held = Owner()->InstanceCount();
  for (int32_t i = 0; i < count; ++i) {
    int32_t index = 0;
    if (FAILED(ReadI32(file, &index))) return E_FAIL;
    if (index < 0 || index >= held)
      return ReadError("instance list of \"%s\" names instance %d of %d", Owner()->name, index, held);
    Add(Owner()->InstanceAt(index));
  }
  return S_OK;
}

// ---- the base object ------------------------------------------------------------------------

TerrainObject::~TerrainObject() { delete instances; }

HRESULT TerrainObject::SetupInstance(ObjectInstance* instance, const D3DMATRIX* matrix) {
  instance->position = Row(matrix, 3);
  instance->radius = Length(Row(matrix, 1));
  return S_OK;
}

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

HRESULT TerrainObject::Write(HANDLE file) { return WriteInstances(file); }
HRESULT TerrainObject::Read(HANDLE file) { return ReadInstances(file); }

HRESULT TerrainObject::WriteInstances(HANDLE file) {
  if (FAILED(WriteI32(file, InstanceCount()))) return E_FAIL;
  for (ObjectInstance* i = instances; i; i = i->Next())
    if (FAILED(i->Write(file))) return E_FAIL;
  return S_OK;
}

HRESULT TerrainObject::ReadInstances(HANDLE file) {
  int32_t count = 0;
  if (FAILED(ReadI32(file, &count))) return E_FAIL;
  if (!FitsInFile(file, count, kInstanceRecordSize, "instances")) return E_FAIL;
  ObjectInstance* last = nullptr;
  for (int32_t k = 0; k < count; ++k) {
    ObjectInstance* i = CreateInstance();
    if (last) last->next = i; else instances = i;
    last = i;
    if (FAILED(i->Read(file))) return E_FAIL;
  }
  return S_OK;
}

ObjectInstance* TerrainObject::AddInstance(const D3DMATRIX* matrix, const char* text, float phasePercent,
                                           float speedPercent) {
  ObjectInstance* i = CreateInstance();
  i->placement = *matrix;
  SetupInstance(i, matrix);
  if (text) {
    size_t length = std::strlen(text) + 1;
    i->data = NewArray<char>(length);
    if (i->data) {
      std::memcpy(i->data, text, length);
      i->dataLength = uint32_t(length);
    }
  }
  i->phase = phasePercent * 0.01f;
  i->speed = speedPercent * 0.01f;
  if (instances) instances->Append(i); else instances = i;
  return i;
}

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

void TerrainObject::AddToRenderChain(CellInstanceList* list) {
  if (!enabled) return;
  list->renderNext = renderChain;
  renderChain = list;
}

void TerrainObject::DrawPass(int pass) {
  if (!renderChain) return;
  BeginDraw(pass);
  for (CellInstanceList* list = renderChain; list; list = list->renderNext) {
    if (!list->cellVisible) continue;
    uint32_t count = 0;
    ObjectInstance* const* flat = list->Flat(&count);
    for (uint32_t k = 0; k < count; ++k) {
      ObjectInstance* i = flat[k];
      if (i->inView && i->visible) DrawInstance(i, pass);
    }
  }
  EndDraw(pass);
}

// ---- specials --------------------------------------------------------------------------------

ObjectInstance* Specials::CreateInstance() { return new SpecialsInstance(this); }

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

HRESULT Specials::SetupInstance(ObjectInstance* instance, const D3DMATRIX* m) {
  SpecialsInstance* s = static_cast<SpecialsInstance*>(instance);
  Vec3 x = Row(m, 0), y = Row(m, 1), z = Row(m, 2), p = Row(m, 3);
  Vec3 yH = Scale(y, height), xW = Scale(x, halfWidth), zW = Scale(z, halfWidth);
  Vec3 T = Add(p, yH), B = p;
  s->top[0] = T, s->top[1] = Add(T, xW), s->top[2] = Add(T, zW), s->top[3] = Sub(T, xW), s->top[4] = Sub(T, zW);
  s->bottom[0] = B, s->bottom[1] = Add(B, xW), s->bottom[2] = Add(B, zW), s->bottom[3] = Sub(B, xW);
  s->bottom[4] = Sub(B, zW);
  s->middle[0] = Add(p, Scale(yH, 0.5f));
  s->middle[1] = Add(p, Scale(Add(yH, xW), 0.5f));
  s->middle[2] = Add(p, Scale(Add(yH, zW), 0.5f));
  s->middle[3] = Add(p, Scale(Sub(yH, xW), 0.5f));
  s->middle[4] = Add(p, Scale(Sub(yH, zW), 0.5f));
  s->up = y;
  s->position = s->middle[0];
  s->radius = std::sqrt(height * height + halfWidth * halfWidth);
  return S_OK;
}

HRESULT Specials::Write(HANDLE file) {
  uint8_t b[kSpecialsBlockSize];
  Encode io{b};
  for (float f : uv) io.f32(f);
  io.f32(uvCentre[0]), io.f32(uvCentre[1]), io.f32(halfWidth), io.f32(height), io.u32(colour);
  io.f32(fadeDistance), io.f32(fadeWidth), io.f32(fadeStart), io.f32(fadeEnd), io.f32(fadeFactor), io.i32(fadeOn);
  io.bytes(reserved, sizeof(reserved));
  if (FAILED(WriteBytes(file, b, sizeof(b)))) return E_FAIL;
  return WriteInstances(file);
}

HRESULT Specials::Read(HANDLE file) {
  uint8_t b[kSpecialsBlockSize];
  if (FAILED(ReadBytes(file, b, sizeof(b)))) return E_FAIL;
  Decode io{b};
  for (float& f : uv) io.f32(f);
  io.f32(uvCentre[0]), io.f32(uvCentre[1]), io.f32(halfWidth), io.f32(height), io.u32(colour);
  io.f32(fadeDistance), io.f32(fadeWidth), io.f32(fadeStart), io.f32(fadeEnd), io.f32(fadeFactor), io.i32(fadeOn);
  io.bytes(reserved, sizeof(reserved));
  return ReadInstances(file);
}

HRESULT SpecialsInstance::Write(HANDLE file) {
  for (const Vec3* ring : {top, bottom, middle})
    if (FAILED(WriteWords(file, ring, 15))) return E_FAIL;
  if (FAILED(WriteVec(file, up))) return E_FAIL;
  return ObjectInstance::Write(file);
}

HRESULT SpecialsInstance::Read(HANDLE file) {
  for (Vec3* ring : {top, bottom, middle})
    if (FAILED(ReadWords(file, ring, 15))) return E_FAIL;
  if (FAILED(ReadVec(file, &up))) return E_FAIL;
  return ObjectInstance::Read(file);
}

// ---- lights ------------------------------------------------------------------------------------

HRESULT Light::Write(HANDLE file) {
  uint8_t b[kLightRecordSize + 4];
  Encode io{b};
  io.i32(lightType);
  for (const float* c : {diffuse, specular, ambient})
    for (int i = 0; i < 4; ++i) io.f32(c[i]);
  io.f32(position.x), io.f32(position.y), io.f32(position.z);
  io.f32(direction.x), io.f32(direction.y), io.f32(direction.z);
  io.f32(range), io.f32(falloff), io.f32(attenuation[0]), io.f32(attenuation[1]), io.f32(attenuation[2]);
  io.f32(theta), io.f32(phi), io.u32(colour);
  if (FAILED(WriteBytes(file, b, sizeof(b)))) return E_FAIL;
  return WriteInstances(file);
}

HRESULT Light::Read(HANDLE file) {
  uint8_t b[kLightRecordSize + 4];
  if (FAILED(ReadBytes(file, b, sizeof(b)))) return E_FAIL;
  Decode io{b};
  io.i32(lightType);
  for (float* c : {diffuse, specular, ambient})
    for (int i = 0; i < 4; ++i) io.f32(c[i]);
  io.f32(position.x), io.f32(position.y), io.f32(position.z);
  io.f32(direction.x), io.f32(direction.y), io.f32(direction.z);
  io.f32(range), io.f32(falloff), io.f32(attenuation[0]), io.f32(attenuation[1]), io.f32(attenuation[2]);
  io.f32(theta), io.f32(phi), io.u32(colour);
  return ReadInstances(file);
}

HRESULT OmniLight::SetupInstance(ObjectInstance* instance, const D3DMATRIX* m) {
  instance->position = Row(m, 3);
  instance->radius = flareSize;
  return S_OK;
}

HRESULT OmniLight::Write(HANDLE file) {
  uint8_t b[kOmniBodySize];
  Encode io{b};
  io.i32(flareSetting), io.f32(flareSize);
  for (float f : flareUv) io.f32(f);
  if (FAILED(WriteBytes(file, b, sizeof(b)))) return E_FAIL;
  return Light::Write(file);
}

HRESULT OmniLight::Read(HANDLE file) {
  uint8_t b[kOmniBodySize];
  if (FAILED(ReadBytes(file, b, sizeof(b)))) return E_FAIL;
  Decode io{b};
  io.i32(flareSetting), io.f32(flareSize);
  for (float& f : flareUv) io.f32(f);
  return Light::Read(file);
}

SpotLight::~SpotLight() {
  FreeArrayPtr(beamVertices);
  FreeArrayPtr(beamIndices);
  ReleaseSpotTexture(this);
}

ObjectInstance* SpotLight::CreateInstance() { return new SpotLightInstance(this); }

bool SpotLight::BuildBeam() {
  FreeArrayPtr(beamVertices);
  FreeArrayPtr(beamIndices);
  if (segments < 1 || segments > 16383) {
    vertexCount = indexCount = 0;
    return false;
  }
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
    float u = float(int64_t(textureWraps) * i) / float(segments);
    beamVertices[2 * i] = {a.x, a.y, a.z, nearColour, u, 0.0f};
    beamVertices[2 * i + 1] = {b.x, b.y, b.z, farColour, u, 1.0f};
    Vec3 ra{a.x * c + a.z * s, a.y, -a.x * s + a.z * c}, rb{b.x * c + b.z * s, b.y, -b.x * s + b.z * c};
    a = ra, b = rb;
  }
  for (int32_t i = 0; i < segments; ++i) {
    uint16_t* t = beamIndices + 6 * i;
    uint16_t k = uint16_t(2 * i);
    t[0] = k, t[1] = uint16_t(k + 2), t[2] = uint16_t(k + 3), t[3] = k, t[4] = uint16_t(k + 3), t[5] = uint16_t(k + 1);
  }
  return true;
}

HRESULT SpotLight::SetupInstance(ObjectInstance* instance, const D3DMATRIX* m) {
  SpotLightInstance* s = static_cast<SpotLightInstance*>(instance);
  int32_t n = HeldVertices();
  if (n == 0) {  // no beam: a point at the light
    s->position = Row(m, 3);
    s->radius = 0;
    return S_OK;
  }
  s->vertices = NewArray<BeamVertex>(uint64_t(n));
  if (!s->vertices) return E_FAIL;
  Vec3 lo{1e38f, 1e38f, 1e38f}, hi{-1e38f, -1e38f, -1e38f};
  for (int32_t i = 0; i < n; ++i) {
    const BeamVertex& v = beamVertices[i];
    Vec3 p = TransformPoint(m, {v.x, v.y, v.z});
    s->vertices[i] = {p.x, p.y, p.z, v.color, v.u, v.v};
    lo = {std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z)};
    hi = {std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z)};
  }
  s->position = Scale(Add(lo, hi), 0.5f);
  s->radius = Length(Sub(hi, s->position));
  return S_OK;
}

HRESULT SpotLight::Write(HANDLE file) {
  // Counts are written for the arrays that exist: a beam that was never built stores none.
  int32_t v = HeldVertices(), ix = beamIndices ? indexCount : 0;
  uint8_t b[kSpotBodySize];
  Encode io{b};
  io.i32(beamOn), io.f32(nearRadius), io.f32(farRadius), io.f32(length), io.i32(segments), io.i32(textureWraps);
  io.u8(nearAlpha), io.u8(farAlpha), io.i32(v), io.i32(ix);
  io.bytes(textureName, sizeof(textureName));
  if (FAILED(WriteBytes(file, b, sizeof(b)))) return E_FAIL;
  if (v && FAILED(WriteWords(file, beamVertices, uint64_t(v) * 6))) return E_FAIL;
  if (ix && FAILED(WriteHalfWords(file, beamIndices, uint64_t(ix)))) return E_FAIL;
  return Light::Write(file);
}

HRESULT SpotLight::Read(HANDLE file) {
  uint8_t b[kSpotBodySize];
  if (FAILED(ReadBytes(file, b, sizeof(b)))) return E_FAIL;
  Decode io{b};
  io.i32(beamOn), io.f32(nearRadius), io.f32(farRadius), io.f32(length), io.i32(segments), io.i32(textureWraps);
  io.u8(nearAlpha), io.u8(farAlpha), io.i32(vertexCount), io.i32(indexCount);
  io.bytes(textureName, sizeof(textureName));
  textureName[sizeof(textureName) - 1] = 0;
  if (vertexCount > 65536) return ReadError("spot light beam of %d vertices", vertexCount);
  if (!FitsInFile(file, vertexCount, kBeamVertexSize, "beam vertices") ||
      !FitsInFile(file, indexCount, 2, "beam indices"))
    return E_FAIL;
  if (vertexCount) {
    beamVertices = NewArray<BeamVertex>(uint64_t(vertexCount));
    if (!beamVertices || FAILED(ReadWords(file, beamVertices, uint64_t(vertexCount) * 6))) return E_FAIL;
  }
  if (indexCount) {
    beamIndices = NewArray<uint16_t>(uint64_t(indexCount));
    if (!beamIndices || FAILED(ReadHalfWords(file, beamIndices, uint64_t(indexCount)))) return E_FAIL;
    for (int32_t i = 0; i < indexCount; ++i)
      if (beamIndices[i] >= vertexCount) return ReadError("spot light beam names a missing vertex");
  }
  return Light::Read(file);
}

SpotLightInstance::~SpotLightInstance() { FreeArrayPtr(vertices); }

HRESULT SpotLightInstance::Write(HANDLE file) {
  int32_t n = static_cast<SpotLight*>(owner)->HeldVertices();
  if (n) {
    if (!vertices) return E_FAIL;
    if (FAILED(WriteWords(file, vertices, uint64_t(n) * 6))) return E_FAIL;
  }
  return ObjectInstance::Write(file);
}

HRESULT SpotLightInstance::Read(HANDLE file) {
  int32_t n = static_cast<SpotLight*>(owner)->HeldVertices();
  if (n) {
    if (!FitsInFile(file, n, kBeamVertexSize, "spot instance vertices")) return E_FAIL;
    vertices = NewArray<BeamVertex>(uint64_t(n));
    if (!vertices || FAILED(ReadWords(file, vertices, uint64_t(n) * 6))) return E_FAIL;
  }
  return ObjectInstance::Read(file);
}

// ---- user objects --------------------------------------------------------------------------

UserObject::~UserObject() { FreeArrayPtr(data); }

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

void UserObject::BeginDraw(int) {
  if (beginCallback) beginCallback();
}
void UserObject::DrawInstance(ObjectInstance* instance, int) {
  if (drawCallback) drawCallback(instance);
}
void UserObject::EndDraw(int) {
  if (endCallback) endCallback();
}

HRESULT UserObject::Write(HANDLE file) {
  uint32_t length = data ? dataLength : 0;
  if (FAILED(WriteName(file, className, kUserClassSize)) || FAILED(WriteU32(file, length))) return E_FAIL;
  if (length && FAILED(WriteBytes(file, data, length))) return E_FAIL;
  return WriteInstances(file);
}

HRESULT UserObject::Read(HANDLE file) {
  uint32_t length = 0;
  if (FAILED(ReadName(file, className, kUserClassSize)) || FAILED(ReadU32(file, &length))) return E_FAIL;
  if (length) {
    if (!FitsInFile(file, length, 1, "user object data")) return E_FAIL;
    data = NewArray<char>(length);
    if (!data) return ReadError("user object data: out of memory");
    dataLength = length;
    if (FAILED(ReadBytes(file, data, length))) return E_FAIL;
    data[length - 1] = 0;
  }
  enabled = 0;  // callbacks are not stored: disabled until a renderer is set up again
  return ReadInstances(file);
}

// ---- model objects -------------------------------------------------------------------------

TerrainModelLOD::~TerrainModelLOD() {
  if (model) qorModel_CloseHandle(model);
  if (flat) qorModel_CloseHandle(flat);
}

TerrainModelObject::~TerrainModelObject() { delete lods; }

ObjectInstance* TerrainModelObject::CreateInstance() { return new ModelObjectInstance(this); }

HRESULT TerrainModelObject::SetupInstance(ObjectInstance* instance, const D3DMATRIX* m) {
  ModelObjectInstance* s = static_cast<ModelObjectInstance*>(instance);
  Vec3 c = TransformPoint(m, centre), top = TransformPoint(m, boxMax);
  s->position = c;
  s->radius = Length(Sub(top, c));
  Vec3 x = Row(m, 0), y = Row(m, 1), z = Row(m, 2);
  s->spriteHalfWidth = (Length(x) + Length(z)) * spriteWidthFactor * 0.5f;
  s->spriteHeight = Length(y) * spriteHeightFactor;
  s->spriteBottom = TransformPoint(m, {0, boxMin.y, 0});
  s->spriteTop = TransformPoint(m, {0, boxMax.y, 0});
  // Per-instance lighting bakes one pre-transformed copy per shaded level.
  return shadingMode == 2 ? MakeInstanceCopies(this, s, m) : S_OK;
}

HRESULT TerrainModelObject::Write(HANDLE file) {
  int32_t count = lods ? int32_t(lods->Count()) : 0;
  if (FAILED(WriteI32(file, count))) return E_FAIL;
  for (TerrainModelLOD* l = lods; l; l = l->Next()) {
    if (FAILED(WriteF32(file, l->distance)) || FAILED(WriteI32(file, l->reserved)) ||
        FAILED(WriteName(file, l->fileName)) || FAILED(WriteI32(file, l->loaded)))
      return E_FAIL;
    if (l->loaded) {
      if (!ModelObjectWritable(this)) return E_FAIL;  // never hand a missing copy to the model writer
      if (FAILED(SendGathered(file)) || FAILED(qorModel_WriteModel(file, l->model)) ||
          FAILED(qorModel_WriteModel(file, l->flat)))
        return E_FAIL;
    }
  }
  uint8_t b[kModelBodySize];
  Encode io{b};
  io.i32(spriteDegrade), io.f32(spriteStart), io.f32(spriteFade), io.i32(spriteColumn), io.i32(spriteRow);
  for (const Vec3* v : {&boxMin, &boxMax, &centre}) io.f32(v->x), io.f32(v->y), io.f32(v->z);
  io.f32(radius), io.i32(shadingMode), io.i32(shadedLodLimit), io.u32(shadingColour);
  for (float f : spriteUv) io.f32(f);
  io.i32(animationOn);
  if (FAILED(WriteBytes(file, b, sizeof(b)))) return E_FAIL;
  return WriteInstances(file);
}

HRESULT TerrainModelObject::Read(HANDLE file) {
  int32_t count = 0;
  if (FAILED(ReadI32(file, &count))) return E_FAIL;
  if (!FitsInFile(file, count, kLodRecordSize, "model LODs")) return E_FAIL;
  TerrainModelLOD* last = nullptr;
  for (int32_t k = 0; k < count; ++k) {
    TerrainModelLOD* l = new TerrainModelLOD;
    if (last) last->next = l; else lods = l;
    last = l;
    if (FAILED(ReadF32(file, &l->distance)) || FAILED(ReadI32(file, &l->reserved)) ||
        FAILED(ReadName(file, l->fileName)) || FAILED(ReadI32(file, &l->loaded)))
      return E_FAIL;
    if (l->loaded) {
      HRESULT hr = qorModel_ReadModel(file, &l->model);
      if (SUCCEEDED(hr)) hr = qorModel_ReadModel(file, &l->flat);
      SyncReadPosition(file);
      if (FAILED(hr)) return ReadError("a model of LOD %d could not be read: %s", k, qorModel_LastReadError());
    }
  }
  // The animation range comes from the first LOD's model; without one there is none.
  animStart = animEnd = animLength = 0;
  if (lods && lods->model) {
    qorModel_GetCurrentAnimStart(lods->model, animStart);
    qorModel_GetCurrentAnimEnd(lods->model, animEnd);
    animLength = animEnd - animStart;
  }
  uint8_t b[kModelBodySize];
  if (FAILED(ReadBytes(file, b, sizeof(b)))) return E_FAIL;
  Decode io{b};
  io.i32(spriteDegrade), io.f32(spriteStart), io.f32(spriteFade), io.i32(spriteColumn), io.i32(spriteRow);
  for (Vec3* v : {&boxMin, &boxMax, &centre}) io.f32(v->x), io.f32(v->y), io.f32(v->z);
  io.f32(radius), io.i32(shadingMode), io.i32(shadedLodLimit), io.u32(shadingColour);
  for (float& f : spriteUv) io.f32(f);
  io.i32(animationOn);
  return ReadInstances(file);
}

ModelObjectInstance::~ModelObjectInstance() {
  for (int32_t i = 0; copies && i < copyCount; ++i)
    if (copies[i].present && copies[i].model) qorModel_CloseHandle(copies[i].model);
  FreeArrayPtr(copies);
}

HRESULT ModelObjectInstance::Write(HANDLE file) {
  uint8_t b[kModelInstanceSize];
  Encode io{b};
  io.i32(copyCount), io.f32(spriteHalfWidth), io.f32(spriteHeight);
  for (const Vec3* v : {&spriteBottom, &spriteTop}) io.f32(v->x), io.f32(v->y), io.f32(v->z);
  if (FAILED(WriteBytes(file, b, sizeof(b)))) return E_FAIL;
  for (int32_t i = 0; i < copyCount; ++i)  // the handle slot holds no meaning on disk
    if (FAILED(WriteU32(file, 0)) || FAILED(WriteI32(file, copies[i].present))) return E_FAIL;
  for (int32_t i = 0; i < copyCount; ++i)
    if (copies[i].present &&
        (!copies[i].model || FAILED(SendGathered(file)) || FAILED(qorModel_WriteModel(file, copies[i].model))))
      return E_FAIL;
  return ObjectInstance::Write(file);
}

HRESULT ModelObjectInstance::Read(HANDLE file) {
  uint8_t b[kModelInstanceSize];
  if (FAILED(ReadBytes(file, b, sizeof(b)))) return E_FAIL;
  Decode io{b};
  int32_t count = 0;
  io.i32(count), io.f32(spriteHalfWidth), io.f32(spriteHeight);
  for (Vec3* v : {&spriteBottom, &spriteTop}) io.f32(v->x), io.f32(v->y), io.f32(v->z);
  if (!FitsInFile(file, count, 8, "model instance copies")) return E_FAIL;
  if (count) {
    copies = NewArray<ModelCopy>(uint64_t(count));
    if (!copies) return ReadError("model instance copies: out of memory");
  }
  for (int32_t i = 0; i < count; ++i) {
    uint32_t slot = 0;
    int32_t present = 0;
    if (FAILED(ReadU32(file, &slot)) || FAILED(ReadI32(file, &present))) return E_FAIL;
    copies[i] = {nullptr, 0};
    copies[i].present = present ? 1 : 0;
    copyCount = i + 1;
  }
  for (int32_t i = 0; i < count; ++i)
    if (copies[i].present) {
      HRESULT hr = qorModel_ReadModel(file, &copies[i].model);
      SyncReadPosition(file);
      if (FAILED(hr)) {
        copies[i].present = 0;
        return ReadError("an instance's model copy could not be read: %s", qorModel_LastReadError());
      }
    }
  return ObjectInstance::Read(file);
}

// ---- placement ------------------------------------------------------------------------------

void AddObjectInstances(Terrain* t, TerrainObject* object, int count, D3DMATRIX* matrices,
                        const char* const* texts, const float* phases, const float* speeds) {
  if (t->objects) t->objects->Append(object); else t->objects = object;
  // One open list per cell; lists that receive no instance are dropped.
  CellInstanceList** open = NewArray<CellInstanceList*>(uint64_t(t->cellsHeld));
  for (int i = 0; i < count; ++i) {
    D3DMATRIX m = matrices[i];
    TerrainCell* cell = nullptr;
    if (t->cells && Finite(m._41) && Finite(m._43)) {
      Vec3 ground, normal;
      GetGroundPoint(t, m._41, m._43, &ground, &normal, nullptr);
      m._42 += ground.y;
      matrices[i]._42 = m._42;  // the caller's matrix comes back standing on the ground
      cell = t->CellAtPosition(m._41, m._43);  // outside the terrain: the nearest edge cell
    }
    ObjectInstance* instance = object->AddInstance(&m, texts ? texts[i] : nullptr, phases ? phases[i] : 0.0f,
                                                   speeds ? speeds[i] : 100.0f);
    if (!cell || !open) continue;
    int index = int(cell - t->cells);
    if (!open[index]) {
      open[index] = new CellInstanceList(object);
      open[index]->cell = cell;
    }
    open[index]->Add(instance);
  }
  for (int32_t i = 0; open && i < t->cellsHeld; ++i) {
    if (!open[i]) continue;
    TerrainCell* cell = &t->cells[i];
    if (cell->instanceLists) cell->instanceLists->Append(open[i]); else cell->instanceLists = open[i];
    cell->h.instanceListCount++;
  }
  FreeArrayPtr(open);
}

}  // namespace qorterrain
