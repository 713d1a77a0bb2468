#pragma once
// Lines of sight over the track tables and the visibility structures: PVS
// lists, track tables, the PVS database.
#include <cstdint>

#include "records/records_internal.h"

namespace qorterrain {

// ---- track squares (terrain_sight.cpp, terrain_visibility.cpp) ---------------------------
inline bool HasTrackTable(const Terrain* t, const TerrainCell* cell) {
  return cell->trackTable && t->h.trackColumns > 0 && t->h.trackRows > 0;
}

// ---- lines of sight (terrain_sight.cpp) --------------------------------------------------
int LineOfSight(Terrain* t, Vec3 a, const Vec3& b);
int TrackLineOfSight(Terrain* t, Vec3 a, const Vec3& b, TerrainCell* target);
int CellVisibleFrom(Terrain* t, const Vec3& p, TerrainCell* cell);
int TrackSegmentBlocked(Terrain* t, TerrainCell* cell, const Vec3& a, const Vec3& b);

// ---- PVS lists, track tables, the PVS database (terrain_visibility.cpp) --------------------
// Measures the cell's trackTop after its track table was built or read.
void MeasureTrackTop(const Terrain* t, TerrainCell* cell);
int TrackTest(Terrain* t, TerrainCell* cell, const Vec3& p);
PvsDbEntry* PVSDatabaseEntry(Terrain* t, TerrainCell* cell, const Vec3& eye);
void SelectTrackTableParameters(Terrain* t);
void CreatePVSs(Terrain* t);

}  // namespace qorterrain
