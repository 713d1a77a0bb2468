#pragma once
// Surface codes: what the terrain's ground, intersection and line-of-sight
// queries answer for the surface under a point, and what the effect and
// vehicle libraries' surface callbacks pass on (the effects add their own code
// for a vehicle hit).

#define QORTERRAIN_SURFACE_GROUND 1u
#define QORTERRAIN_SURFACE_ROAD 2u
#define QORTERRAIN_SURFACE_WATER 3u
