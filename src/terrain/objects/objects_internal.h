#pragma once
// The terrain objects' own operations: the placement of the object exports
// (terrain_objects_place.cpp) and the draw hooks of each kind
// (terrain_objects.cpp).
// Their records are in records/object_records.h.
#include <cstdint>

#include "qor/platform/d3dtypes.h"
#include "records/object_records.h"

namespace qorterrain {

// ---- the objects' state (terrain_objects.cpp) ----------------------------------------------------
// The objects' console settings, the model object being defined and what
// the object passes keep from one call to the next.
struct ObjectsState {
  float specialLodBias = 1.0f;
  int specialVisTest = 1, specialTexture = 1;
  float modelLodBias = 1.0f;
  TerrainModelObject* openModelObject = nullptr;
  // qorTerrain_Initialize starts it afresh with the module's.
  struct RunState {
    // The half-second refresh of the objects' visibility (terrain_object_draw.cpp).
    int objectRefresh = 0;
    uint32_t objectRefreshStamp = 0;
    // The model object being defined (terrain_object_model.cpp).
    uint32_t flatColour = 0xFFFFFFFFu;
    bool openPlaced = false;
  } run;
};
ObjectsState& Objects();

// Placement used by the object exports (terrain_objects_place.cpp): appends
// the object to the terrain's chain, raises each matrix by the ground under it
// and lists each instance in the cell under it (one list per cell; an instance
// outside the terrain goes to the nearest edge cell). texts, phases (percent)
// and speeds (percent) may be null.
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
