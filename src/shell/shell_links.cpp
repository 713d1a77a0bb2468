// The doors between the terrain, the sky dome and the terrain shader. The shell
// relinks after each module starts and before each one finishes.
#include "shell_links.h"

#include "qor/skydome/skydome.h"
#include "qor/terrain/terrain.h"
#include "qor/terrashader/terrashader.h"

void ShellLinkModules(HRESULT (*finishing)()) {
  const bool skyDome = qorSkyDome_InitializedOK() != 0 && finishing != qorSkyDome_Finalize;
  const bool terrain = qorTerrain_InitializedOK() != 0 && finishing != qorTerrain_Finalize;

  qorTerrainDoor toModules{};
  if (skyDome) {
    toModules.skyDomeRender = qorSkyDome_Render;
    toModules.skyDomeRenderLuminaries = qorSkyDome_RenderLuminaries;
  }
  toModules.litVertices = qorTerraShader_LitDoorVertices;
  qorTerrain_ConnectModules(terrain ? &toModules : nullptr);

  const qorSkyDomeDoor toTerrain{qorTerrain_FindIntersection};
  qorSkyDome_ConnectModules(skyDome && terrain ? &toTerrain : nullptr);
}
