// Road signs: the look of the current terrain's "road_sign" user objects, an
// untextured 5 x 5 sprite at each sign, installed when the world opens a terrain.
#include "qor/kernel/api3d.h"
#include "qor/kernel/stream3d.h"
#include "qor/terrain/terrain.h"
#include "vehiclephysic_internal.h"

namespace qorvphysic {

namespace {

constexpr float kSignSize = 5.0f;
constexpr DWORD kSignColour = 0x808080FFu;  // alpha, red, green, blue bytes

void BeginSigns() {
  qor3DAPI_SetTexture(0, nullptr);
  qor3DStream_SBegin(0);
}

void DrawSign(TerrainObjectInstance instance) {
  D3DVECTOR position{};
  if (FAILED(qorTerrain_GetUserInstancePosition(instance, &position))) return;
  const float at[3] = {position.x, position.y, position.z};
  qor3DStream_SPushUV(at, kSignSize, kSignSize, kSignColour, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f);
}

void EndSigns() { qor3DStream_SEnd(); }

int InstallSignRenderer(const char*, TerrainUserObject object) {
  qorTerrain_SetupUserObjectRenderer(object, BeginSigns, DrawSign, EndSigns);
  return 1;
}

}  // namespace

}  // namespace qorvphysic

using namespace qorvphysic;

HRESULT qorVehiclePhysic_OpenTerrain() {
  qorTerrain_EnumerateUserObjects("road_sign", InstallSignRenderer);
  return S_OK;
}

// The renderer stays with the terrain's objects: nothing to release.
HRESULT qorVehiclePhysic_CloseTerrain() { return S_OK; }
