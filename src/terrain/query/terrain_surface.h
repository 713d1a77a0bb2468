#pragma once
// The drawn surface: the triangles the cells draw, indexed for the queries
// and the area pick.
#include <cstdint>

#include "query_internal.h"
#include "records/records_internal.h"

namespace qorterrain {

// ---- the drawn surface (terrain_surface.cpp) ------------------------------------------------
// What the queries answer: the triangles the cells draw (ground above and
// under the water, water, road pieces). The answers below come from them.
// Drops the index (the terrain goes).
void ForgetDrawnSurface(Terrain* t);
// (Re)makes the index from the terrain's drawn data: after a read, at the end
// of a build, after the drawn data changed. Allocates; throws nothing. False
// when memory ran out: the terrain then has no index, its queries answer
// from the trees and the road records, and the module said so once.
bool MakeDrawnSurface(Terrain* t);
bool HasDrawnSurface(const Terrain* t);
// The topmost drawn triangle at (x, z) in the cell that holds the point;
// without the water rule the water is left out and ground under it answers.
// False when the point lies off the terrain, its cell draws nothing, or
// nothing drawn holds it.
bool DrawnGround(Terrain* t, const TerrainCell* cell, float x, float z, WaterRule rule, GroundAnswer* out);
// The first point of from -> to (a part inside the cell) where it meets the
// cell's drawn ground and road lifted by radius, or the drawn water at y = 0
// going down across it: 1 hit, 0 none, -1 the cell draws nothing or the
// terrain has no index (the caller asks the trees).
int DrawnIntersect(Terrain* t, const TerrainCell* cell, const Vec3& from, const Vec3& to, float radius,
                   GroundAnswer* out);
// A visit number for one area pick (0 when the terrain has no drawn surface).
uint32_t DrawnVisit(Terrain* t);
// Hands emit every drawn triangle of the cell whose box may reach the
// rectangle (x0, z0) - (x1, z1), once per visit, counter-clockwise seen from
// above, with context as it was given; the ground under the water is left
// out. 0 when the cell draws nothing.
int DrawnPick(Terrain* t, const TerrainCell* cell, uint32_t visit, float x0, float z0, float x1, float z1,
              void (*emit)(void* context, const Vec3& a, const Vec3& b, const Vec3& c, int surface), void* context);

}  // namespace qorterrain
