// The doors between the terrain, the sky dome and the terrain shader. The shell
// relinks after each module starts and before each one finishes.
#include "shell_links.h"

#include "qor/skydome/skydome.h"
#include "qor/terrain/terrain.h"
#include "qor/terrashader/terrashader.h"

namespace {

// The terrain's lighting entry in the terrain shader's own terms. The shader
// only reads positions and normals; it needs no start-up of its own.
HRESULT LitVertices(DWORD count, DWORD ambient, DWORD diffuse, DWORD emissive, const float* positions,
                    DWORD positionStride, const float* normals, DWORD normalStride, DWORD* colours,
                    DWORD colourStride, int twoSided) {
  return qorTerraShader_LitVertices(count, ambient, diffuse, emissive, const_cast<float*>(positions),
                                    int(positionStride), const_cast<float*>(normals), int(normalStride), colours,
                                    int(colourStride), twoSided);
}

}  // namespace

void ShellLinkModules(HRESULT (*finishing)()) {
  const bool skyDome = qorSkyDome_InitializedOK() != 0 && finishing != qorSkyDome_Finalize;
  const bool terrain = qorTerrain_InitializedOK() != 0 && finishing != qorTerrain_Finalize;

  qorTerrainDoor toModules{};
  if (skyDome) {
    toModules.skyDomeRender = qorSkyDome_Render;
    toModules.skyDomeRenderLuminaries = qorSkyDome_RenderLuminaries;
  }
  toModules.litVertices = LitVertices;
  qorTerrain_ConnectModules(terrain ? &toModules : nullptr);

  const SkyDomeTerrainDoor toTerrain{qorTerrain_FindIntersection};
  qorSkyDome_SetTerrainDoor(skyDome && terrain ? &toTerrain : nullptr);
}
