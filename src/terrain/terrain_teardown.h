#pragma once
// A terrain's teardown, the library's top folder's own: it calls into every
// part, so only the exports call it; the parts below never do (a part that
// gives up on a terrain reports it, and the export closes it).
#include "records/records_internal.h"

namespace qorterrain {

// What the render path made for the terrain (textures, state blocks, vertex
// buffers, the road textures) and the device copies of its type-1 models; the
// next frame makes them again.
void ReleaseTerrainTextures(Terrain* t);
// Closes a terrain: the parts release what they made for it (the render
// path's `render` records and the frame's work arrays, the queries' drawn
// surface index and the area pick's road stamps), then its records go. Null
// is passed by.
void DeleteTerrain(Terrain* t);

}  // namespace qorterrain
