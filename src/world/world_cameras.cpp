// The free camera flown by the keyboard and the chase camera that follows the
// current vehicle on a damped spring; the exported camera-mode calls.
#include <cmath>

#include "qor/terrain/terrain.h"
#include "qor/utils/vec3.h"
#include "qor/vehicle/vehicle.h"
#include "world_internal.h"

namespace qorworld {

namespace {

// v / |v|, each component divided; a vector of no length gives zero.
D3DXVECTOR3 Normalized(const D3DXVECTOR3& v) { return qorutils::UnitByDivision(v, D3DXVECTOR3(0, 0, 0)); }

using qorutils::Cross;
using qorutils::Dot;

// Transforms as a direction, so a translation in the matrix has no effect.
D3DXVECTOR3 Rotated(const D3DXVECTOR3& v, const D3DXMATRIX& m) {
  D3DXVECTOR3 out;
  D3DXVec3TransformNormal(&out, &v, &m);
  return out;
}

const D3DXVECTOR3 kWorldUp{0, 1, 0};

}  // namespace

// ---------------------------------------------------------------- free camera

void FreeCamera::Place(const D3DXVECTOR3& p, const D3DXVECTOR3* direction) {
  // Without a direction only the position changes and the axes stay. With one, the axes are
  // rebuilt upright: forward (0, 0, 1) gives right (1, 0, 0) and up (0, 1, 0).
  position = p;
  if (!direction) return;
  forward = Normalized(*direction);
  right = Normalized(Cross(kWorldUp, forward));
  up = Normalized(Cross(forward, right));
}

void FreeCamera::TurnToward(const D3DXVECTOR3& target) {
  const D3DXVECTOR3 direction = target - position;
  Place(position, &direction);
}

void FreeCamera::Advance(float seconds) {
  // Moves along the axes as they stood before this step's turn. speedFactor scales both the
  // movement and the turning.
  position += (forward * forwardSpeed + right * strafeSpeed + up * verticalSpeed) * (seconds * speedFactor);
  D3DXMATRIX m;
  if (pitchRate != 0) {
    // Pitch turns about the camera's own right axis, which therefore needs no update itself.
    D3DXMatrixRotationAxis(&m, &right, seconds * pitchRate * speedFactor);
    forward = Rotated(forward, m);
    up = Rotated(up, m);
  }
  if (yawRate != 0) {
    // Yaw turns about the world's vertical, not the camera's up, so a level right axis stays level
    // and combined pitch and yaw build up no roll.
    D3DXMatrixRotationAxis(&m, &kWorldUp, seconds * yawRate * speedFactor);
    up = Rotated(up, m);
    right = Rotated(right, m);
    forward = Rotated(forward, m);
  }
}

void FreeCamera::ViewMatrix(D3DXMATRIX* view) const {
  D3DXMatrixIdentity(view);
  // The axes form the columns, with forward negated, so that a point 10 units ahead of the camera
  // gets view z = -10.
  view->_11 = right.x, view->_12 = up.x, view->_13 = -forward.x, view->_14 = 0;
  view->_21 = right.y, view->_22 = up.y, view->_23 = -forward.y, view->_24 = 0;
  view->_31 = right.z, view->_32 = up.z, view->_33 = -forward.z, view->_34 = 0;
  view->_41 = -Dot(position, right), view->_42 = -Dot(position, up), view->_43 = Dot(position, forward);
  view->_44 = 1;
}

void FreeCamera::TakeOver(const D3DXMATRIX& view) {
  // A view without axes (a chase camera that has not moved off its target
  // yet) gives no place to take over: the free camera stays where it is.
  D3DXMATRIX rotation = view, inverse;
  // Only the rotation may be inverted here, because the translation is undone separately below.
  rotation._41 = rotation._42 = rotation._43 = 0;
  if (!D3DXMatrixInverse(&inverse, nullptr, &rotation)) return;
  right = {view._11, view._21, view._31};
  up = {view._12, view._22, view._32};
  forward = {-view._13, -view._23, -view._33};
  const D3DXVECTOR3 translation{-view._41, -view._42, -view._43};
  // The camera stands at the point the view maps to the origin: p * R + t = 0, hence p = -t *
  // inverse(R).
  D3DXVec3TransformCoord(&position, &translation, &inverse);
}

// ---------------------------------------------------------------- chase camera

void ChaseCamera::Target(const D3DXVECTOR3& p, const D3DXVECTOR3& direction) {
  targetPosition = p;
  // The height is dropped so that the camera's place behind the target does not swing up or down
  // when the target pitches.
  targetForward = Normalized(D3DXVECTOR3{direction.x, 0, direction.z});
  // With forward (0, 0, 1) this gives (-1, 0, 0), the opposite of the free camera's right, so a
  // positive offset.x lies on that side.
  side = Normalized(Cross(targetForward, kWorldUp));
  up = kWorldUp;
  lookAt = p;
}

int ChaseCamera::Advance(float seconds) {
  const ChaseParams& k = State().params;
  const D3DXVECTOR3 wanted = targetPosition + targetForward * offset.z + up * offset.y + side * offset.x;
  // Splits the frame into equal steps no longer than about one quantum: 0.025 s at a quantum of
  // 0.01 gives 3 steps. The small subtraction keeps rounding error from adding a step when the
  // division is nearly whole. A zero quantum or zero time gives no step.
  const int n = k.quantum > 0 ? int(std::ceil(seconds / k.quantum - 1e-4f)) : 0;
  if (n > 0) {
    const float h = seconds / float(n);
    for (int i = 0; i < n; ++i) {
      const D3DXVECTOR3 d = wanted - position;
      const D3DXVECTOR3 a{k.accelPlan * d.x, k.accelVertical * d.y, k.accelPlan * d.z};
      // The loss is a fixed share per step, not scaled by h, so the damping over a frame depends
      // on the number of steps and thus on the quantum.
      velocity.x -= velocity.x * k.viscosityPlan;
      velocity.y -= velocity.y * k.viscosityVertical;
      velocity.z -= velocity.z * k.viscosityPlan;
      velocity += a * h;
      // Uses the velocity just updated, which keeps the spring steadier than the old one would.
      position += velocity * h;
    }
  }
  D3DXVECTOR3 ground, normal;
  // Keeps the camera at least 1 unit above the ground. It only lifts, and runs even when no step
  // was taken.
  if (SUCCEEDED(qorTerrain_Pick(position.x, position.z, &ground, &normal, nullptr)) && ground.y + 1 >= position.y)
    position.y = ground.y + 1;
  return n;
}

// The same form as the free camera's: the left-handed look-at with its third
// column negated, so that the kernel's projection (looking along -z) shows the
// world as authored, with the terrain's and models' front faces still front.
void ChaseCamera::ViewMatrix(D3DXMATRIX* view) const {
  D3DXMatrixLookAtLH(view, &position, &lookAt, &up);
  view->_13 = -view->_13, view->_23 = -view->_23, view->_33 = -view->_33, view->_43 = -view->_43;
}

// The current vehicle is drawn only when seen from outside, so the eyepoint mode hides it.
void ShowCurrentVehicle() {
  WorldState& s = State();
  if (s.currentVehicle) qorVehicle_EnableRender(s.currentVehicle, s.chaseCamera || s.freeCamera ? 1 : 0);
}

}  // namespace qorworld

using namespace qorworld;

// An unknown mode changes neither flag and still returns S_OK.
HRESULT qorWorld_SetCameraMode(int32_t mode) {
  WorldState& s = State();
  if (!s.initialized) return E_FAIL;
  switch (mode) {
    case QORWORLD_CAMERA_EYEPOINT: s.freeCamera = false, s.chaseCamera = false; break;
    case QORWORLD_CAMERA_CHASE: s.freeCamera = false, s.chaseCamera = true; break;
    case QORWORLD_CAMERA_FREE:
      // Only the change into free mode takes over the chase camera's view. Asking for free mode
      // again leaves the camera where it was flown.
      if (!s.freeCamera) {
        D3DXMATRIX view;
        s.chase.ViewMatrix(&view);
        s.free.TakeOver(view);
      }
      s.freeCamera = true, s.chaseCamera = false;
      break;
    default: break;
  }
  ShowCurrentVehicle();
  return S_OK;
}

HRESULT qorWorld_GetCameraMode(int32_t* mode) {
  WorldState& s = State();
  if (!s.initialized || !mode) return E_FAIL;
  *mode = s.freeCamera ? QORWORLD_CAMERA_FREE : s.chaseCamera ? QORWORLD_CAMERA_CHASE : QORWORLD_CAMERA_EYEPOINT;
  return S_OK;
}

HRESULT qorWorld_SetCameraPosition(const float* position, const float* lookAt) {
  WorldState& s = State();
  if (!s.initialized || !position) return E_FAIL;
  const D3DXVECTOR3 p{position[0], position[1], position[2]};
  if (s.freeCamera) {
    // The position must be set first, because TurnToward takes its direction from it.
    s.free.Place(p, nullptr);
    if (lookAt) s.free.TurnToward(D3DXVECTOR3{lookAt[0], lookAt[1], lookAt[2]});
  } else if (s.chaseCamera) {
    s.chase.position = p;
    // The point looked at becomes the chase target, with a fixed heading along +z. In eyepoint
    // mode the call succeeds without effect.
    if (lookAt) s.chase.Target(D3DXVECTOR3{lookAt[0], lookAt[1], lookAt[2]}, D3DXVECTOR3{0, 0, 1});
  }
  return S_OK;
}

HRESULT qorWorld_GetViewMatrix(D3DMATRIX* view) {
  WorldState& s = State();
  if (!s.initialized || !view) return E_FAIL;
  *view = s.lastView;
  return S_OK;
}
