// The road passes that run around and between the build's stages, over every
// road: the road work made and let go, the roads' sides stitched, their
// pieces made, the grid heights blended, the parts under the water.
#include "records/records_internal.h"
#include "road_builder.h"
#include "road_cut.h"

namespace qorterrain::builder {

void BeginRoadBuild(BuildContext& c) {
  DefinitionState& def = Definition();
  Terrain* t = c.t;
  if (def.openRoad) {
    RoadBuilder* open = def.openRoad;
    LogFormat("qorTerrain: road \"%s\" was never ended; the build goes on without it", open->name);
    delete open;
    def.openRoad = nullptr;
  }
  c.roads = RoadWork{};
  c.roads.road = FirstRoad(t);
  c.roads.cells.resize(size_t(t->h.cellCount));
  for (TerrainRoad* r = t->roads; r; r = r->Next())
    if (RoadBuilder* b = dynamic_cast<RoadBuilder*>(r)) b->plainLookups = c.tests.plainRoadLookups;
  DebugRoad() = c.roads.road;
}

void EndRoadBuild(BuildContext& c) {
  c.roads = RoadWork{};
  DebugRoad() = nullptr;
}

int FinishRoadSides(BuildContext& c) {
  int errors = 0;
  for (TerrainRoad* r = c.t->roads; r; r = r->Next())
    if (RoadBuilder* b = dynamic_cast<RoadBuilder*>(r)) errors += b->FinishSides();
  return errors;
}

void CreateRoadPieces(BuildContext& c) {
  for (TerrainRoad* r = c.t->roads; r; r = r->Next())
    if (RoadBuilder* b = dynamic_cast<RoadBuilder*>(r)) b->CreatePieces(c.t);
}

void BlendRoadHeights(BuildContext& c, Vec3* positions, int count) {
  for (TerrainRoad* r = c.t->roads; r; r = r->Next())
    if (RoadBuilder* b = dynamic_cast<RoadBuilder*>(r)) b->BlendHeights(positions, count);
}

RoadBuilder* FirstRoad(Terrain* t) { return t ? dynamic_cast<RoadBuilder*>(t->roads) : nullptr; }

void RoadWaterParts(BuildContext& c, int cellIndex, std::vector<Vec3>* out) {
  for (TerrainRoad* r = c.t->roads; r; r = r->Next())
    if (RoadBuilder* b = dynamic_cast<RoadBuilder*>(r)) b->WaterParts(c.t, cellIndex, out);
}

}  // namespace qorterrain::builder
