// A terrain's teardown, beside the module's exports that close terrains: the
// parts above the records (render, query) release what they made for it and
// drop their records of it (the drawing, the frame's culling, the drawn
// surface's index, the area pick's road stamps) before its records go. A definition the builder refuses or the module's end
// abandons is closed through it by the exports (terrain_api.cpp).
#include "terrain_teardown.h"

#include "module/frame_culling.h"
#include "qor/model/model.h"
#include "query/query_internal.h"
#include "query/terrain_surface.h"
#include "records/records_internal.h"
#include "render/render_internal.h"
#include "render/terrain_drawing.h"

namespace qorterrain {

void ReleaseTerrainTextures(Terrain* t) {
  ReleaseRenderTextures(t);
  if (t->cells)
    for (int32_t i = 0; i < t->cellsHeld; ++i) {
      for (ListNode* n = t->cells[i].type1Models; n; n = n->next)
        if (n->value) qorModel_UnloadModelFromMemory(static_cast<ModelData*>(n->value));
    }
}

void DeleteTerrain(Terrain* t) {
  if (!t) return;
  // The roads' textures first, as the roads were the first records to go.
  for (TerrainRoad* road = t->roads; road; road = road->Next()) ReleaseRoadTextures(t, road);
  ReleaseTerrainTextures(t);
  FreeRenderWork(t);
  ForgetDrawing(t);
  ForgetCulling(t);
  ForgetDrawnSurface(t);
  ForgetPickStamps(t);
  delete t;
}

}  // namespace qorterrain
