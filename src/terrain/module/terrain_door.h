#pragma once
// The door to the modules built after the terrain (sky dome, terrain shader):
// one table of their entry points, handed over by qorTerrain_ConnectModules.
// An entry that was not handed over answers as a missing module.
#include "qor/terrain/terrain.h"

namespace qorterrain {

void SetDoor(const qorTerrainDoor* door);
// E_FAIL (and a console note once) while the sky dome is missing.
HRESULT DoorSkyDomeRender();
HRESULT DoorSkyDomeRenderLuminaries();
HRESULT DoorLitVertices(DWORD count, DWORD ambient, DWORD diffuse, DWORD emissive, const float* positions,
                        DWORD positionStride, const float* normals, DWORD normalStride, DWORD* colours,
                        DWORD colourStride, int twoSided);

}  // namespace qorterrain
