// The terrain objects' placement: an instance made from its matrix (each
// kind's SetupInstance sets where it stands and how far it reaches) and the
// placement of the object exports (AddObjectInstances: each instance raised
// by the ground under it and listed in the cell under it).
#include <cmath>
#include <cstring>

#include "objects_internal.h"
#include "query/query_internal.h"
#include "records/records_internal.h"
#include "terrain_object_draw.h"

namespace qorterrain {

namespace {

// The matrix is read as consecutive floats, four to a row, and the fourth is dropped. Rows 0 to 2
// are the x, y and z axes with their scale, and row 3 is the position.
Vec3 Row(const D3DMATRIX* m, int r) {
  const float* f = &m->_11 + r * 4;
  return {f[0], f[1], f[2]};
}
// Multiplies the point as a row vector, so the translation comes from the fourth row. There is no
// divide by w, so the matrix must be affine.
Vec3 TransformPoint(const D3DMATRIX* m, const Vec3& p) {
  return {p.x * m->_11 + p.y * m->_21 + p.z * m->_31 + m->_41, p.x * m->_12 + p.y * m->_22 + p.z * m->_32 + m->_42,
          p.x * m->_13 + p.y * m->_23 + p.z * m->_33 + m->_43};
}

}  // namespace

// ---- the base object ------------------------------------------------------------------------

HRESULT TerrainObject::SetupInstance(ObjectInstance* instance, const D3DMATRIX* matrix) {
  instance->position = Row(matrix, 3);
  instance->radius = Length(Row(matrix, 1));
  return S_OK;
}

// The instance joins the end of the chain, so the indices of earlier ones do not change, and it
// belongs to the object. If memory for the text runs out, the instance is still added without it.
ObjectInstance* TerrainObject::AddInstance(const D3DMATRIX* matrix, const char* text, float phasePercent,
                                           float speedPercent) {
  ObjectInstance* i = CreateInstance();
  i->placement = *matrix;
  // Runs the kind's own version, which casts the instance to the type that the same kind's
  // CreateInstance made. The two must be overridden together.
  SetupInstance(i, matrix);
  if (text) {
    size_t length = std::strlen(text) + 1;
    i->data = NewArray<char>(length);
    if (i->data) {
      std::memcpy(i->data, text, length);
      i->dataLength = uint32_t(length);
    }
  }
  // Percentages become fractions: 50 is kept as 0.5 and 100 as 1.
  i->phase = phasePercent * 0.01f;
  i->speed = speedPercent * 0.01f;
  if (instances) instances->Append(i); else instances = i;
  return i;
}

// ---- specials --------------------------------------------------------------------------------

HRESULT Specials::SetupInstance(ObjectInstance* instance, const D3DMATRIX* m) {
  SpecialsInstance* s = static_cast<SpecialsInstance*>(instance);
  Vec3 x = Row(m, 0), y = Row(m, 1), z = Row(m, 2), p = Row(m, 3);
  Vec3 yH = Scale(y, height), xW = Scale(x, halfWidth), zW = Scale(z, halfWidth);
  Vec3 T = Add(p, yH), B = p;
  s->top[0] = T, s->top[1] = Add(T, xW), s->top[2] = Add(T, zW), s->top[3] = Sub(T, xW), s->top[4] = Sub(T, zW);
  s->bottom[0] = B, s->bottom[1] = Add(B, xW), s->bottom[2] = Add(B, zW), s->bottom[3] = Sub(B, xW);
  s->bottom[4] = Sub(B, zW);
  s->middle[0] = Add(p, Scale(yH, 0.5f));
  // Halving the sum of both offsets puts the middle points at half the height and half the width.
  s->middle[1] = Add(p, Scale(Add(yH, xW), 0.5f));
  s->middle[2] = Add(p, Scale(Add(yH, zW), 0.5f));
  s->middle[3] = Add(p, Scale(Sub(yH, xW), 0.5f));
  s->middle[4] = Add(p, Scale(Sub(yH, zW), 0.5f));
  s->up = y;
  s->position = s->middle[0];
  s->radius = std::sqrt(height * height + halfWidth * halfWidth);
  return S_OK;
}

// ---- lights ------------------------------------------------------------------------------------

HRESULT OmniLight::SetupInstance(ObjectInstance* instance, const D3DMATRIX* m) {
  instance->position = Row(m, 3);
  instance->radius = flareSize;
  return S_OK;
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
  // The limits start inside out, so the first vertex sets both of them.
  Vec3 lo{1e38f, 1e38f, 1e38f}, hi{-1e38f, -1e38f, -1e38f};
  for (int32_t i = 0; i < n; ++i) {
    const BeamVertex& v = beamVertices[i];
    Vec3 p = TransformPoint(m, {v.x, v.y, v.z});
    // Position is moved into the world here, while colour and texture coordinates carry over
    // unchanged.
    s->vertices[i] = {p.x, p.y, p.z, v.color, v.u, v.v};
    lo = {std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z)};
    hi = {std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z)};
  }
  s->position = Scale(Add(lo, hi), 0.5f);
  // The sphere goes round the box of the placed beam: a box from (0, 0, 0) to (2, 4, 4) gives the
  // centre (1, 2, 2) and a radius of 3.
  s->radius = Length(Sub(hi, s->position));
  return S_OK;
}

// ---- model objects -------------------------------------------------------------------------

HRESULT TerrainModelObject::SetupInstance(ObjectInstance* instance, const D3DMATRIX* m) {
  ModelObjectInstance* s = static_cast<ModelObjectInstance*>(instance);
  Vec3 c = TransformPoint(m, centre), top = TransformPoint(m, boxMax);
  s->position = c;
  // The radius is the distance from the placed centre to the placed maximum corner of the box.
  s->radius = Length(Sub(top, c));
  Vec3 x = Row(m, 0), y = Row(m, 1), z = Row(m, 2);
  // Averages the x and z scales, as the sprite has a single width. Lengths of 2 and 4 with a
  // factor of 1.5 give 4.5.
  s->spriteHalfWidth = (Length(x) + Length(z)) * spriteWidthFactor * 0.5f;
  s->spriteHeight = Length(y) * spriteHeightFactor;
  // The sprite's ends lie on the model's own y axis, at the bottom and top of its box.
  s->spriteBottom = TransformPoint(m, {0, boxMin.y, 0});
  s->spriteTop = TransformPoint(m, {0, boxMax.y, 0});
  // Per-instance lighting bakes one pre-transformed copy per shaded level.
  return shadingMode == 2 ? MakeInstanceCopies(this, s, m) : S_OK;
}

// ---- placement ------------------------------------------------------------------------------

void AddObjectInstances(Terrain* t, TerrainObject* object, int count, D3DMATRIX* matrices,
                        const char* const* texts, const float* phases, const float* speeds) {
  // From here the terrain's object list holds the object, even if count is 0.
  if (t->objects) t->objects->Append(object); else t->objects = object;
  // One open list per cell; lists that receive no instance are dropped.
  CellInstanceList** open = NewArray<CellInstanceList*>(uint64_t(t->cellsHeld));
  for (int i = 0; i < count; ++i) {
    D3DMATRIX m = matrices[i];
    TerrainCell* cell = nullptr;
    // An instance with no cells under it or a position that is not finite is still created below,
    // but it is not raised and joins no cell list.
    if (t->cells && Finite(m._41) && Finite(m._43)) {
      Vec3 ground, normal;
      GetGroundPoint(t, m._41, m._43, &ground, &normal, nullptr);
      // The incoming height counts from the ground: 2 over ground at 35 becomes 37. Passing the
      // returned matrices in again would raise them twice.
      m._42 += ground.y;
      matrices[i]._42 = m._42;  // the caller's matrix comes back standing on the ground
      cell = t->CellAtPosition(m._41, m._43);  // outside the terrain: the nearest edge cell
    }
    ObjectInstance* instance = object->AddInstance(&m, texts ? texts[i] : nullptr, phases ? phases[i] : 0.0f,
                                                   speeds ? speeds[i] : 100.0f);
    // The instance still belongs to the object. It is only left out of the cell lists.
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
    // The count is kept in step with the chain: one more for each list attached.
    cell->h.instanceListCount++;
  }
  FreeArrayPtr(open);
}

}  // namespace qorterrain
