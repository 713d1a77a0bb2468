// The physics debug overlay: spinning diamonds at the targets of running seek
// and arrival behaviours, two markers on road 0 where path following stands
// and steers, and a column of text about the world's current vehicle.
#include <cmath>
#include <cstdio>

#include "qor/terrain/terrain.h"
#include "vehiclephysic_device.h"
#include "vehiclephysic_internal.h"

namespace qorvphysic {

namespace {

// Colours are packed as alpha, red, green, blue from the top byte down, so the leading FF makes
// each one opaque.
constexpr DWORD kWhite = 0xFFFFFFFFu;
constexpr DWORD kGreen = 0xFF00FF00u;
constexpr DWORD kRed = 0xFFFF0000u;
constexpr float kTextX = 0.015f;

// The angle is the module's shared one, which qorVehiclePhysic_Update advances, so all diamonds
// turn together.
void Diamond(const float* target) {
  GLPort_RenderDiamond(D3DVECTOR{target[0], target[1], target[2]}, 2.0f, State().markerAngle, kGreen);
}

// Where path following stands (red) and steers (green) on road 0; nothing
// when the terrain has no road 0. Indices outside the road are not drawn.
void RoadMarkers(const VehicleInstPhysicData* r) {
  D3DVECTOR* points = nullptr;
  int count = 0;
  // The points are only read here and not freed. Past this test count is positive, and the index
  // checks below rely on it.
  if (FAILED(qorTerrain_GetRoadCurve3D(0, &points, &count, nullptr)) || !points || count <= 0) return;
  qor3DAPI_SetTexture(0, nullptr);
  qor3DStream_SBegin(0);
  // The steering point is pushed before the standing point, so red comes second when both indices
  // are equal.
  if (r->aheadIndex >= 0 && r->aheadIndex < count)
    qor3DStream_SPushUV(&points[r->aheadIndex].x, 0.5f, 0.5f, kGreen, 0, 0, 0, 1, 1);
  if (r->pathIndex >= 0 && r->pathIndex < count)
    qor3DStream_SPushUV(&points[r->pathIndex].x, 0.5f, 0.5f, kRed, 0, 0, 0, 1, 1);
  qor3DStream_SEnd();
}

void Line(float y, DWORD colour, const char* text) { qorKernel_DrawDebugText(kTextX, y, colour, text); }

}  // namespace

// Returns string literals, which the caller may keep and must not free. Arrival has no case of its
// own and shows as "NONE".
const char* BehaviourName(int32_t id) {
  switch (id) {
    case QORVEHICLE_BHV_SEEK: return "SEEK";
    case QORVEHICLE_BHV_ATTACK_ROTATE: return "ATTACK_ROTATE";
    case QORVEHICLE_BHV_ATTACK_SEEK: return "ATTACK_SEEK";
    case QORVEHICLE_BHV_ATTACK_FLEE: return "ATTACK_FLEE";
    case QORVEHICLE_BHV_PATH_FOLLOWING: return "PATH_FOLLOWING";
    default: return "NONE";
  }
}

}  // namespace qorvphysic

using namespace qorvphysic;

HRESULT qorVehiclePhysic_DebugRender(VehicleInstance instance) {
  if (State().settings.debugInfo == 0) return S_OK;
  VehicleInstPhysicData* r = RecordOf(instance);
  if (!r || r->currentBehaviour == 0) return S_OK;
  // The running flag is tested before the parameters are read, because the same id indexes both
  // arrays and the raw block is viewed as that behaviour's struct. The two tests are independent,
  // so both diamonds can show at once.
  if (r->behaviourRunning[QORVEHICLE_BHV_SEEK])
    Diamond(reinterpret_cast<const SeekParams*>(r->behaviourParams[QORVEHICLE_BHV_SEEK])->target);
  if (r->behaviourRunning[QORVEHICLE_BHV_ARRIVAL])
    Diamond(reinterpret_cast<const ArrivalParams*>(r->behaviourParams[QORVEHICLE_BHV_ARRIVAL])->target);
  return S_OK;
}

HRESULT qorVehiclePhysic_Render() {
  const Settings& s = State().settings;
  if (s.debugInfo == 0) return S_OK;
  VehicleInstance vehicle = nullptr;
  // The debug setting is tested first, so the world is not asked while the overlay is off. A
  // failure here just leaves the overlay empty, and rendering goes on.
  if (FAILED(DoorWorldGetCurrentVehicle(&vehicle))) return S_OK;
  const VehicleInstPhysicData* r = RecordOf(vehicle);
  if (!r) return S_OK;
  RoadMarkers(r);

  char text[128];
  std::snprintf(text, sizeof(text), "H = %.3f m", double(r->height));
  Line(0.50f, kWhite, text);
  const float speed = std::sqrt(r->velocity[0] * r->velocity[0] + r->velocity[1] * r->velocity[1] +
                                r->velocity[2] * r->velocity[2]);
  // 3.6 turns m/s into km/h: a speed of 10 prints as 36.000 km/h.
  std::snprintf(text, sizeof(text), "V = %.3f km/h", double(speed * 3.6f));
  Line(0.54f, kWhite, text);
  // For a unit normal, the Y component is the cosine of the slope, so 1 prints 0.00 on flat ground
  // and 0.866 prints about 30.00.
  std::snprintf(text, sizeof(text), "A = %.2f grad", double(std::acos(r->groundNormal[1]) * 180.0f / 3.1415925f));
  Line(0.58f, kWhite, text);
  float x = 0, y = 0, z = 0;
  qorVehicle_GetPosition(vehicle, &x, &y, &z);
  std::snprintf(text, sizeof(text), "%.0f %.0f %.0f", double(x), double(y), double(z));
  Line(0.62f, kGreen, text);
  // The lap under way, counted from 1: with loopNum 3, lapsLeft 3 prints 1/3 and lapsLeft 1 prints
  // 3/3.
  std::snprintf(text, sizeof(text), "L = %d/%d", s.loopNum - r->lapsLeft + 1, s.loopNum);
  Line(0.66f, kWhite, text);
  Line(0.70f, kWhite, BehaviourName(r->currentBehaviour));
  if (r->crashed) Line(0.74f, kWhite, "Strafe Crash !!!");
  return S_OK;
}
