#pragma once
// The terrain objects' own operations (terrain_objects.cpp): the placement of
// the object exports and the draw hooks of each kind.
// Their records are in records/object_records.h.
#include <cstdint>

#include "qor/platform/d3dtypes.h"
#include "records/object_records.h"

namespace qorterrain {

// Placement used by the object exports: appends the object to the terrain's
// chain, raises each matrix by the ground under it and lists each instance in
// the cell under it (one list per cell; an instance outside the terrain goes
// to the nearest edge cell). texts, phases (percent) and speeds (percent) may be null.
void AddObjectInstances(Terrain* t, TerrainObject* object, int count, D3DMATRIX* matrices,
                        const char* const* texts, const float* phases, const float* speeds);

// Drawing of the kinds arrives with the render path: one table of hooks per kind.
// A kind without hooks draws nothing.
struct ObjectDrawHooks {
  void (*begin)(TerrainObject* object, int pass);
  void (*draw)(TerrainObject* object, ObjectInstance* instance, int pass);
  void (*end)(TerrainObject* object, int pass);
  void (*prepare)(TerrainObject* object, ObjectInstance* instance);
};
void SetObjectDrawHooks(int32_t type, const ObjectDrawHooks* hooks);

}  // namespace qorterrain
