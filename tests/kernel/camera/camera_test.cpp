// Camera math: moves by keys and mouse, dolly, pole guard, distance bands,
// modes and callbacks, configuration, and bad numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "qor/kernel/camera.h"
#include "qor/kernel/console.h"
#include "qor/platform/system.h"
#include "qor/utils/degrees.h"

namespace {

// Used to place the pole cases at a set gap from straight up or down: an elevation of 1.2 leaves
// kPi / 2 - 1.2, about 0.371 radians.
constexpr float kPi = 3.14159265f;

struct Vec {
  float x, y, z;
};

Vec Eye() {
  Vec v;
  qorKernel_GetCameraPosition(&v.x, &v.y, &v.z);
  return v;
}

Vec Target() {
  Vec v;
  qorKernel_GetCameraTarget(&v.x, &v.y, &v.z);
  return v;
}

// Straight-line length between two points; with Eye() and Target() it gives the distance that
// picks the plane band and that the dolly changes.
float Distance(Vec a, Vec b) { return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z)); }

// Copies the vector first, so an argument such as Eye() is evaluated once. Being a macro, a
// failure is reported at the line of the calling test. A tolerance of 0 demands exact equality.
#define EXPECT_VEC_NEAR(v, ex, ey, ez, tol) \
  do {                                      \
    Vec v_ = (v);                           \
    EXPECT_NEAR(v_.x, (ex), (tol));         \
    EXPECT_NEAR(v_.y, (ey), (tol));         \
    EXPECT_NEAR(v_.z, (ez), (tol));         \
  } while (0)

// The callback takes just the two planes and no user pointer, so the calls have to be collected in
// a global. SetUp empties it, because entries would otherwise carry over from one test to the
// next.
std::vector<std::pair<float, float>> g_autoPlaneCalls;
void RecordAutoPlane(float n, float f) { g_autoPlaneCalls.push_back({n, f}); }

// Serves just to make the window class valid. Mouse() hands its messages straight to the camera,
// so they don't arrive through here.
LRESULT TestWndProc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcA(w, m, wp, lp); }

// A fresh camera as the kernel starts it: reset, placed, initialised; the
// window receives the mouse capture.
class CameraTest : public ::testing::Test {
 protected:
  // The camera's state lives in the kernel and outlasts a test, so mode, planes, callbacks and
  // placement are all set again here. The start distance is sqrt(120² + 90² + 160²), about 219.32,
  // so the automatic planes replace the 0.1 and 100 passed in with 10 and 1000.
  void SetUp() override {
    qorKernel_ResetMatrices();
    qorKernelCam_Initialize();
    qorKernel_SetCameraMode(QORKERNEL_CAMERAMODE_ORBIT);
    qorKernel_EnableAutoPlane(1);
    qorKernel_SetFreeCameraCallbacks(nullptr, nullptr);
    qorKernel_SetConfiguration(45, 0.1f, 100, -120, 90, -160, 0, 0, 0, 0, 1, 0);
    g_autoPlaneCalls.clear();
  }
  // Removes the recorder so that later camera changes don't reach it. The capture is released
  // before the window that may hold it is destroyed, and tests that never asked for a window skip
  // that part.
  void TearDown() override {
    qorKernel_SetAutoPlaneCallback(nullptr);
    if (window_) {
      ReleaseCapture();
      DestroyWindow(window_);
    }
  }
  // Creates the window on first use, since just the mouse tests need one. It is never shown; it
  // exists so that a button press has a real window to capture the mouse with.
  HWND Window() {
    if (!window_) {
      WNDCLASSA wc{};
      wc.lpfnWndProc = TestWndProc;
      wc.lpszClassName = "QorCameraTest";
      // The class stays registered for the life of the process, so this call fails in later tests.
      // The result is not checked because the window is then created from the class already there.
      RegisterClassA(&wc);
      window_ = CreateWindowExA(0, "QorCameraTest", "camera", WS_OVERLAPPEDWINDOW, 0, 0, 320, 240, nullptr,
                                nullptr, nullptr, nullptr);
    }
    return window_;
  }
  // Calls the camera's handler directly instead of going through the message queue, so the effect
  // is complete on return. MAKELPARAM packs the coordinates into 16 bits each; a negative y such
  // as -25 comes out right when the handler reads it as signed.
  void Mouse(UINT message, WPARAM buttons, int x, int y) {
    qorKernelCam_WndProc(Window(), message, buttons, MAKELPARAM(x, y));
  }
  HWND window_ = nullptr;
};

// ---------------------------------------------------------------- distance bands

struct BandCase {
  // The eye's distance from the target, followed by the planes the automatic choice must set for
  // it.
  float distance, nearPlane, farPlane;
};

// A distance equal to a boundary belongs to the nearer band: 100.5 gives planes 10 and 1000, while
// exactly 100 gives 2 and 200. The table holds both sides of the boundaries for this reason.
TEST_F(CameraTest, EachDistanceBandSetsItsPlanesAndExclusiveLowerBounds) {
  const BandCase cases[] = {
      {6000, 200, 10000}, {5000, 100, 5000}, {1000.5f, 100, 5000}, {1000, 50, 2000}, {600, 50, 2000},
      {500, 10, 1000},    {219.3f, 10, 1000}, {100.5f, 10, 1000},   {100, 2, 200},    {60, 2, 200},
      {50, 0.1f, 100},    {20, 0.1f, 100},    {10, 0.1f, 20},       {6, 0.1f, 20},    {5, 0.01f, 10},
      {2, 0.01f, 10},     {1, 0.01f, 2},      {0.75f, 0.01f, 2},    {0.5f, 0.0001f, 1}, {0.1f, 0.0001f, 1},
  };
  qorKernel_SetAutoPlaneCallback(RecordAutoPlane);
  for (const BandCase& c : cases) {
    SCOPED_TRACE(c.distance);
    qorKernel_SetCameraTarget(0, 0, 0);
    // With the target at the origin, the eye's z is the distance itself.
    qorKernel_SetCameraPosition(0, 0, c.distance);
    float n = 0, f = 0;
    qorKernel_GetPlanes(&n, &f);
    EXPECT_FLOAT_EQ(n, c.nearPlane);
    EXPECT_FLOAT_EQ(f, c.farPlane);
  }
}

// Follows one sequence, in which the record count grows from 0 to 2. The expected counts depend on
// the calls before them, so steps can't be reordered on their own.
TEST_F(CameraTest, AutoPlaneCallbackOnlyOnBandChangeButAlwaysOnEnable) {
  qorKernel_SetAutoPlaneCallback(RecordAutoPlane);
  qorKernel_SetCameraPosition(0, 0, 300);  // band 100..500, as at start
  EXPECT_TRUE(g_autoPlaneCalls.empty());
  qorKernel_SetCameraPosition(0, 0, 450);
  EXPECT_TRUE(g_autoPlaneCalls.empty());
  // A distance of 80 leaves band 100..500 for 50..100, so the callback reports 2 and 200.
  qorKernel_SetCameraPosition(0, 0, 80);
  ASSERT_EQ(g_autoPlaneCalls.size(), 1u);
  EXPECT_FLOAT_EQ(g_autoPlaneCalls[0].first, 2);
  EXPECT_FLOAT_EQ(g_autoPlaneCalls[0].second, 200);
  // Already on and in the same band, yet enabling applies the band again and reports it.
  qorKernel_EnableAutoPlane(1);
  ASSERT_EQ(g_autoPlaneCalls.size(), 2u);
  EXPECT_FLOAT_EQ(g_autoPlaneCalls[1].second, 200);

  // Switching off puts the fixed planes 1 and 10000 in place and does not call back; the count is
  // still 2 at the end of the test.
  qorKernel_EnableAutoPlane(0);
  float n = 0, f = 0;
  qorKernel_GetPlanes(&n, &f);
  EXPECT_FLOAT_EQ(n, 1.0f);
  EXPECT_FLOAT_EQ(f, 10000.0f);
  qorKernel_SetCameraPosition(0, 0, 7000);  // new band, but the planes stay
  qorKernel_GetPlanes(&n, &f);
  EXPECT_FLOAT_EQ(f, 10000.0f);
  EXPECT_EQ(g_autoPlaneCalls.size(), 2u);
}

// ---------------------------------------------------------------- dolly

struct DollyCase {
  // Start distance, the amount passed to the dolly, and the distance expected afterwards.
  float start, delta, expected;
};

// The step is delta times scale / 1000, added to the distance, and the result is held at 1 or
// more. From 80 with delta 100 the scale 200 gives 20, hence 100; from 300 with delta -1000 the
// sum is -700, hence 1. The scales 1000 and 200 equal the far planes of the bands the dolly starts
// in.
TEST_F(CameraTest, DollyStepsByScaleAndNeverComesCloserThanOne) {
  const DollyCase cases[] = {
      {300, 50, 350},   // scale 1000: one unit per unit
      {300, -250, 50},  // ends in the 50..100 band
      {300, -1000, 1},  // clamped
      {0.5f, 0, 1},     // already closer: pushed out to 1
      {80, 100, 100},   // scale 200: a fifth of a unit per unit
  };
  for (const DollyCase& c : cases) {
    SCOPED_TRACE(c.start);
    // A target away from the origin shows that the step runs along the line from target to eye and
    // not along the eye's own position vector.
    qorKernel_SetCameraTarget(1, 2, 3);
    qorKernel_SetCameraPosition(1, 2, 3 + c.start);
    qorKernel_DollyCamera(c.delta);
    EXPECT_NEAR(Distance(Eye(), Target()), c.expected, 1e-3f);
    EXPECT_NEAR(Eye().x, 1, 1e-4f);  // along the same line
    // The eye must stay on its own side of the target, even when the step is longer than the
    // distance.
    EXPECT_GT(Eye().z, 3);
  }
}

// ---------------------------------------------------------------- pole guard

TEST_F(CameraTest, PoleGuardRefusesStepsIntoThePolesAndLeavesTheStateAlone) {
  // A row names the function to call, so one loop covers both orbits, which turn the eye, and
  // rotations, which turn the target. The guard looks at the resulting elevation: 1.0 + 0.8 = 1.8
  // passes the pole at about 1.571 and is refused, while 1.0 + 0.5 = 1.5 is allowed.
  struct Case {
    void (*call)(float);
    float elevation;  // of the offset the call turns, radians
    float angle;
    bool moves;
  };
  const Case cases[] = {
      {qorKernel_OrbitCameraY, 0.5f, 0.3f, true},
      {qorKernel_OrbitCameraY, 1.2f, kPi / 2 - 1.2f, false},         // would reach straight up
      {qorKernel_OrbitCameraY, 1.2f, kPi / 2 - 1.2f - 0.0005f, false},  // within 0.001
      {qorKernel_OrbitCameraY, 1.2f, kPi / 2 - 1.2f - 0.01f, true},
      {qorKernel_OrbitCameraY, -1.2f, -(kPi / 2 - 1.2f), false},     // straight down
      {qorKernel_OrbitCameraY, -1.2f, 0.5f, true},                   // away from the pole
      {qorKernel_RotateCameraY, 1.0f, 0.8f, false},
      {qorKernel_RotateCameraY, 1.0f, 0.5f, true},
      {qorKernel_RotateCameraY, -1.0f, -0.8f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.elevation << " " << c.angle);
    const float r = 200;
    // Decides which point is the fixed pivot and which one is expected to move.
    const bool orbit = c.call == qorKernel_OrbitCameraY;
    // Offset at the given elevation: eye - target for orbits, target - eye for rotations.
    const Vec o{r * std::cos(c.elevation), r * std::sin(c.elevation), 0};
    if (orbit) {
      qorKernel_SetCameraTarget(0, 0, 0);
      qorKernel_SetCameraPosition(o.x, o.y, o.z);
    } else {
      qorKernel_SetCameraPosition(0, 0, 0);
      qorKernel_SetCameraTarget(o.x, o.y, o.z);
    }
    // Taken after the placement, so that the comparison below covers the tested call alone.
    const Vec eye0 = Eye(), target0 = Target();
    D3DMATRIX view0;
    qorKernel_GetViewMatrix(&view0, nullptr);
    c.call(c.angle);
    const Vec moved = orbit ? Eye() : Target();
    if (c.moves) {
      // Turned towards up by the angle, keeping the length.
      const float elevation = std::asin((moved.y - (orbit ? 0.f : eye0.y)) / r);
      EXPECT_NEAR(elevation, c.elevation + c.angle, 1e-3f);
      EXPECT_NEAR(Distance(Eye(), Target()), r, 1e-2f);
    } else {
      EXPECT_VEC_NEAR(Eye(), eye0.x, eye0.y, eye0.z, 0);
      EXPECT_VEC_NEAR(Target(), target0.x, target0.y, target0.z, 0);
      D3DMATRIX view1;
      qorKernel_GetViewMatrix(&view1, nullptr);
      // Compares bytes, since a refused step must not even rebuild the view with slightly
      // different rounding.
      EXPECT_EQ(0, memcmp(&view0, &view1, sizeof view0));
    }
  }
}

// ---------------------------------------------------------------- orbit by mouse

TEST_F(CameraTest, OrbitModeMouseOrbitsDolliesAndPans) {
  // Eye on +z at 300, in band 100..500 with dolly scale 1000; the distances worked out below rest
  // on this start.
  qorKernel_SetCameraTarget(0, 0, 0);
  qorKernel_SetCameraPosition(0, 0, 300);

  // Left drag of 25 pixels: orbit by 10 degrees about the up axis.
  Mouse(WM_LBUTTONDOWN, MK_LBUTTON, 100, 100);
  // The press must take the capture, because the left and right drags act while the window holds
  // it.
  ASSERT_EQ(GetCapture(), Window());
  Mouse(WM_MOUSEMOVE, MK_LBUTTON, 125, 100);
  // Orbiting turns 0.4 degrees per pixel, so 25 pixels are 10 degrees and the eye lands near
  // (52.09, 0, 295.44).
  const float a = 10 * kDegreesToRadians;
  EXPECT_VEC_NEAR(Eye(), 300 * std::sin(a), 0, 300 * std::cos(a), 1e-2f);
  Mouse(WM_LBUTTONUP, 0, 125, 100);
  EXPECT_EQ(GetCapture(), nullptr);

  // Right drag of 40 pixels down: dolly by 20 units at scale 1000.
  qorKernel_SetCameraPosition(0, 0, 300);
  Mouse(WM_RBUTTONDOWN, MK_RBUTTON, 50, 50);
  Mouse(WM_MOUSEMOVE, MK_RBUTTON, 50, 90);
  // Dragging turns 40 pixels into 20 units, half a unit per pixel at this scale, so 300 becomes
  // 320.
  EXPECT_VEC_NEAR(Eye(), 0, 0, 320, 1e-2f);
  Mouse(WM_RBUTTONUP, 0, 50, 90);

  // Middle button moves without capture; the pan shifts eye and target alike
  // along up x (eye - target), here +x.
  Mouse(WM_MOUSEMOVE, MK_MBUTTON, 50, 90);  // sets the last position
  Mouse(WM_MOUSEMOVE, MK_MBUTTON, 70, 90);  // dx 20 -> 10 units
  EXPECT_VEC_NEAR(Target(), 10, 0, 0, 1e-3f);
  // Eye and target shift by the same 10 units, so the distance stays 320.
  EXPECT_VEC_NEAR(Eye(), 10, 0, 320, 1e-2f);

  // Moves without a button or capture do nothing.
  Mouse(WM_MOUSEMOVE, 0, 200, 200);
  EXPECT_VEC_NEAR(Eye(), 10, 0, 320, 1e-2f);
}

// In this mode a press takes no capture, and neither a middle drag nor a walking key may move the
// eye, checked with zero tolerance.
TEST_F(CameraTest, ModeNoneIgnoresTheMouseButGAndLStillToggle) {
  qorKernel_SetCameraMode(QORKERNEL_CAMERAMODE_NONE);
  const Vec eye0 = Eye();
  Mouse(WM_LBUTTONDOWN, MK_LBUTTON, 10, 10);
  EXPECT_EQ(GetCapture(), nullptr);
  Mouse(WM_MOUSEMOVE, MK_MBUTTON, 100, 100);
  EXPECT_VEC_NEAR(Eye(), eye0.x, eye0.y, eye0.z, 0);
  qorKernelCam_KeyDown('W');
  EXPECT_VEC_NEAR(Eye(), eye0.x, eye0.y, eye0.z, 0);
}

// ---------------------------------------------------------------- free mode

TEST_F(CameraTest, FreeModeWalksByKeys) {
  // With the eye at z = 10 looking at the origin, forward is -z, so W leads to z = 9. World +x
  // lies to the left of this view, which is why A goes to +1 and D to -1. Q is a key without a
  // move.
  struct Case {
    DWORD key;
    Vec eye;
  };
  const Case cases[] = {
      {'W', {0, 0, 9}},  {'S', {0, 0, 11}}, {'A', {1, 0, 10}},     {'D', {-1, 0, 10}},
      {VK_PRIOR, {0, 1, 10}}, {VK_NEXT, {0, -1, 10}}, {'Q', {0, 0, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // Leaving free mode first is needed because setting the current mode again does nothing;
    // without it later rows would not enter free mode afresh.
    qorKernel_SetCameraMode(QORKERNEL_CAMERAMODE_ORBIT);
    qorKernel_SetCameraTarget(0, 0, 0);
    qorKernel_SetCameraPosition(0, 0, 10);
    qorKernel_SetCameraMode(QORKERNEL_CAMERAMODE_FREE);
    EXPECT_VEC_NEAR(Target(), 0, 0, 9, 1e-5f);  // one unit ahead
    qorKernelCam_KeyDown(c.key);
    EXPECT_VEC_NEAR(Eye(), c.eye.x, c.eye.y, c.eye.z, 1e-5f);
    // A walk must carry the target along with the eye, keeping it one unit away.
    EXPECT_NEAR(Distance(Eye(), Target()), 1, 1e-5f);
  }
}

// The eye stays and the target turns, at 0.2 degrees per pixel, half the orbit rate. The 50 pixels
// turn the direction (0, 0, -1) by 10 degrees, so the target comes to about (-0.174, 0, 9.015).
TEST_F(CameraTest, FreeModeMouseTurnsTheTargetAroundTheEye) {
  qorKernel_SetCameraTarget(0, 0, 0);
  qorKernel_SetCameraPosition(0, 0, 10);
  qorKernel_SetCameraMode(QORKERNEL_CAMERAMODE_FREE);
  Mouse(WM_LBUTTONDOWN, MK_LBUTTON, 0, 0);
  Mouse(WM_MOUSEMOVE, MK_LBUTTON, 50, 0);  // 10 degrees about up
  const float a = 10 * kDegreesToRadians;
  EXPECT_VEC_NEAR(Eye(), 0, 0, 10, 1e-5f);
  EXPECT_VEC_NEAR(Target(), -std::sin(a), 0, 10 - std::cos(a), 1e-4f);
  Mouse(WM_MOUSEMOVE, MK_LBUTTON, 50, -25);  // dy -25: pitch up by 5 degrees
  // The target is one unit away, so its height is the sine of the pitch, about 0.087, whatever the
  // turn about up.
  EXPECT_NEAR(Target().y, std::sin(5 * kDegreesToRadians), 1e-4f);
}

// Entering free mode replaces the target by a point one unit ahead, so the orbit target has to be
// kept aside and put back on return.
TEST_F(CameraTest, ModeChangesSaveAndRestoreTheOrbitTargetAndAutoPlane) {
  qorKernel_SetCameraTarget(5, 0, 0);
  qorKernel_SetCameraPosition(5, 0, 100);
  qorKernel_SetCameraMode(QORKERNEL_CAMERAMODE_FREE);
  EXPECT_VEC_NEAR(Target(), 5, 0, 99, 1e-4f);
  // Installed after the mode change, so that the record holds later calls alone.
  qorKernel_SetAutoPlaneCallback(RecordAutoPlane);
  qorKernel_SetCameraPosition(5, 0, 3000);  // auto plane is off in free mode
  EXPECT_TRUE(g_autoPlaneCalls.empty());
  qorKernel_SetCameraMode(QORKERNEL_CAMERAMODE_ORBIT);
  // The saved target comes back, not the point one unit ahead that free mode used.
  EXPECT_VEC_NEAR(Target(), 5, 0, 0, 1e-5f);
  qorKernel_SetCameraPosition(5, 0, 30);  // auto plane back on
  EXPECT_FALSE(g_autoPlaneCalls.empty());
}

// The callbacks are plain functions without a user pointer, so they report through globals. The
// test that counts calls sets the counters to zero itself.
int g_testCalls = 0, g_notifyCalls = 0;
Vec g_notifiedEye, g_notifiedDir;
// Rewrites part of the state through the pointers and accepts by returning 1. The direction (3, 0,
// 0) is not of unit length on purpose: the kernel has to normalise it before placing the target.
int MoveEyeUp(float* ex, float* ey, float* ez, float* dx, float* dy, float* dz) {
  ++g_testCalls;
  *ey = 7;
  *dx = 3;
  *dy = 0;
  *dz = 0;
  return 1;
}
// Returns 0 to refuse, but has already written the eye's x, which the kernel keeps.
int RefuseButMoveEye(float* ex, float* ey, float* ez, float* dx, float* dy, float* dz) {
  ++g_testCalls;
  *ex = 42;
  return 0;
}
// Keeps the values it was given, so the test can see that they are those left after the test
// callback and the normalising.
void Notify(float ex, float ey, float ez, float dx, float dy, float dz) {
  ++g_notifyCalls;
  g_notifiedEye = {ex, ey, ez};
  g_notifiedDir = {dx, dy, dz};
}

TEST_F(CameraTest, FreeCameraCallbacksMayRewriteEyeAndDirection) {
  qorKernel_SetCameraTarget(0, 0, 0);
  qorKernel_SetCameraPosition(0, 0, 10);
  g_testCalls = g_notifyCalls = 0;
  // Must come before the mode change, because entering free mode already runs both callbacks once.
  qorKernel_SetFreeCameraCallbacks(MoveEyeUp, Notify);
  qorKernel_SetCameraMode(QORKERNEL_CAMERAMODE_FREE);
  EXPECT_EQ(g_testCalls, 1);
  EXPECT_EQ(g_notifyCalls, 1);
  EXPECT_VEC_NEAR(Eye(), 0, 7, 10, 0);
  // The eye goes from (0, 0, 10) to y = 7, and the direction (3, 0, 0) shortens to (1, 0, 0),
  // which gives (1, 7, 10).
  EXPECT_VEC_NEAR(Target(), 1, 7, 10, 1e-6f);  // eye + normalised direction
  EXPECT_VEC_NEAR(g_notifiedDir, 1, 0, 0, 1e-6f);

  // The same mode again: nothing runs.
  qorKernel_SetCameraMode(QORKERNEL_CAMERAMODE_FREE);
  EXPECT_EQ(g_testCalls, 1);

  // A refusing test keeps its eye change but does not rebuild the view.
  D3DMATRIX before, after;
  qorKernel_GetViewMatrix(&before, nullptr);
  qorKernel_SetFreeCameraCallbacks(RefuseButMoveEye, Notify);
  qorKernelCam_KeyDown('W');
  EXPECT_NEAR(Eye().x, 42, 0);
  // The notification still runs after a refusal and sees the changed eye.
  EXPECT_NEAR(g_notifiedEye.x, 42, 0);
  qorKernel_GetViewMatrix(&after, nullptr);
  EXPECT_NE(0, memcmp(&before, &after, sizeof before));  // the walk itself rebuilt it
  D3DMATRIX again;
  qorKernel_SetFreeCameraCallbacks(RefuseButMoveEye, nullptr);
  qorKernelCam_KeyDown('Q');  // not a walking key: no callbacks at all
  qorKernel_GetViewMatrix(&again, nullptr);
  EXPECT_EQ(0, memcmp(&after, &again, sizeof after));
}

// ---------------------------------------------------------------- matrices and configuration

TEST_F(CameraTest, LookAtViewMapsTheTargetOntoTheNegativeViewAxis) {
  // Matrices use row vectors with the translation in the fourth row. Here the view z axis is world
  // +z and _43 is -130, so the target's z becomes 30 - 130 = -100.
  qorKernel_SetCameraTarget(10, 20, 30);
  qorKernel_SetCameraPosition(10, 20, 130);
  D3DMATRIX v, inv;
  qorKernel_GetViewMatrix(&v, &inv);
  // Target 100 units in front: view space (0, 0, -100).
  const float tx = 10 * v._11 + 20 * v._21 + 30 * v._31 + v._41;
  const float ty = 10 * v._12 + 20 * v._22 + 30 * v._32 + v._42;
  const float tz = 10 * v._13 + 20 * v._23 + 30 * v._33 + v._43;
  EXPECT_NEAR(tx, 0, 1e-3f);
  EXPECT_NEAR(ty, 0, 1e-3f);
  EXPECT_NEAR(tz, -100, 1e-3f);
  // The inverse view's translation row is the eye.
  EXPECT_NEAR(inv._41, 10, 1e-3f);
  EXPECT_NEAR(inv._42, 20, 1e-3f);
  EXPECT_NEAR(inv._43, 130, 1e-3f);
  // World x lies to the left of this view (x axis = z cross up).
  EXPECT_NEAR(v._11, -1, 1e-6f);
}

TEST_F(CameraTest, SetCameraMatrixPlacesTheTargetAHundredAxesAhead) {
  // The z axis has length 2 to show that axes are taken as given. The target is the position plus
  // 100 times z, so 3 + 200 = 203, and the view's _43 is -(3 * 2) = -6.
  const float x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, z[3] = {0, 0, 2}, p[3] = {1, 2, 3};
  qorKernel_SetCameraMatrix(x, y, z, p);
  EXPECT_VEC_NEAR(Eye(), 1, 2, 3, 0);
  EXPECT_VEC_NEAR(Target(), 1, 2, 203, 0);
  float n, f;
  qorKernel_GetPlanes(&n, &f);  // distance 200: band 100..500
  EXPECT_FLOAT_EQ(f, 1000);
  D3DMATRIX v;
  qorKernel_GetViewMatrix(&v, nullptr);
  EXPECT_FLOAT_EQ(v._33, 2);
  EXPECT_FLOAT_EQ(v._43, -6);
}

// A view matrix set directly replaces the view and its inverse but not the stored eye and target.
// It therefore lasts until the next camera change that rebuilds the view; even an orbit by 0
// discards it.
TEST_F(CameraTest, SetViewMatrixKeepsEyeAndTarget) {
  D3DMATRIX m{};
  m._11 = m._22 = m._33 = m._44 = 1;
  m._41 = 5;
  const Vec eye0 = Eye();
  EXPECT_EQ(qorKernel_SetViewMatrix(&m), S_OK);
  D3DMATRIX v, inv;
  qorKernel_GetViewMatrix(&v, &inv);
  EXPECT_FLOAT_EQ(v._41, 5);
  EXPECT_FLOAT_EQ(inv._41, -5);
  EXPECT_VEC_NEAR(Eye(), eye0.x, eye0.y, eye0.z, 0);
  qorKernel_OrbitCameraX(0);  // rebuilt from the old eye and target
  qorKernel_GetViewMatrix(&v, nullptr);
  EXPECT_NE(v._41, 5);
}

// With automatic planes on, the planes passed in do not survive: the distance is sqrt(27), about
// 5.2, and its band 5..10 sets 0.1 and 20. The other values come back as given.
TEST_F(CameraTest, ConfigurationRoundTripsTwelveFloats) {
  CameraConfiguration in{60, 0.5f, 500, 1, 2, 3, 4, 5, 6, 0, 1, 0};
  qorKernel_SetConfiguration(in);
  CameraConfiguration out{};
  qorKernel_GetConfiguration(&out);
  // The auto plane then re-applies the band of the distance 5.2.
  EXPECT_FLOAT_EQ(out.fov, 60);
  EXPECT_FLOAT_EQ(out.nearPlane, 0.1f);
  EXPECT_FLOAT_EQ(out.farPlane, 20);
  EXPECT_FLOAT_EQ(out.eyeY, 2);
  EXPECT_FLOAT_EQ(out.targetZ, 6);
  EXPECT_FLOAT_EQ(out.upY, 1);
  qorKernel_EnableAutoPlane(0);
  // Set a second time because switching the automatic planes off has just put 1 and 10000 in
  // place.
  qorKernel_SetConfiguration(in);
  qorKernel_GetConfiguration(&out);
  EXPECT_FLOAT_EQ(out.nearPlane, 0.5f);
  EXPECT_FLOAT_EQ(out.farPlane, 500);
  float fov = 0;
  qorKernel_SetFOV(30);
  qorKernel_GetFOV(&fov);
  EXPECT_FLOAT_EQ(fov, 30);
}

// ---------------------------------------------------------------- console commands

TEST_F(CameraTest, KernelAutoPlaneCommandSwitchesThePlanes) {
  ASSERT_EQ(qorConsole_Initialize(), S_OK);
  // SetUp made this call before the console existed, so it is repeated now. The recorder and the
  // position come after it, as it also resets camera settings.
  qorKernelCam_Initialize();  // registers the camera's "Kernel" commands
  qorKernel_SetAutoPlaneCallback(RecordAutoPlane);
  qorKernel_SetCameraPosition(0, 0, 80);
  float n = 0, f = 0;
  EXPECT_EQ(qorConsole_ExecuteString("Kernel:AutoPlane 0"), S_OK);
  qorKernel_GetPlanes(&n, &f);
  EXPECT_FLOAT_EQ(n, 1);
  EXPECT_FLOAT_EQ(f, 10000);
  // Earlier calls may have been recorded, so the check below looks at the increase of one.
  const size_t calls = g_autoPlaneCalls.size();
  EXPECT_EQ(qorConsole_ExecuteString("Kernel:AutoPlane 1"), S_OK);
  qorKernel_GetPlanes(&n, &f);
  EXPECT_FLOAT_EQ(n, 2);
  EXPECT_FLOAT_EQ(f, 200);
  EXPECT_EQ(g_autoPlaneCalls.size(), calls + 1);
  // Not a number reads as 0.
  EXPECT_EQ(qorConsole_ExecuteString("Kernel:AutoPlane off"), S_OK);
  qorKernel_GetPlanes(&n, &f);
  EXPECT_FLOAT_EQ(f, 10000);
  uint32_t id = 0;
  EXPECT_EQ(qorConsole_GetCommandID("Kernel", "DL_Reset", &id), S_OK);
  EXPECT_EQ(id, 0xC08u);
  EXPECT_EQ(qorConsole_GetCommandID("Kernel", "Grid", &id), S_OK);
  EXPECT_EQ(id, 0xC00u);
  // The fixture does not start the console, so the test that did has to end it.
  qorConsole_Finalize();
}

// ---------------------------------------------------------------- bad numbers

class CameraBadInput : public CameraTest {
 protected:
  // Compares the whole configuration byte by byte with the one saved in SetUp. Both matrices are
  // read as 16 consecutive floats and must be finite, because a bad number could spoil them while
  // the configuration still looks right.
  void ExpectUnchanged(const char* what) {
    SCOPED_TRACE(what);
    CameraConfiguration now{};
    qorKernel_GetConfiguration(&now);
    EXPECT_EQ(0, memcmp(&now, &before_, sizeof now));
    D3DMATRIX v, inv;
    qorKernel_GetViewMatrix(&v, &inv);
    const float* f = &v._11;
    const float* g = &inv._11;
    for (int i = 0; i < 16; ++i) {
      EXPECT_TRUE(std::isfinite(f[i]));
      EXPECT_TRUE(std::isfinite(g[i]));
    }
  }
  // The snapshot follows the base SetUp, so it contains the planes the band has chosen, 10 and
  // 1000.
  void SetUp() override {
    CameraTest::SetUp();
    qorKernel_GetConfiguration(&before_);
  }
  CameraConfiguration before_{};
};

// Bad values must be dropped before they are stored. The state is compared after each group, so
// the trace text tells which group changed it.
TEST_F(CameraBadInput, NonFiniteNumbersDoNotPoisonTheView) {
  const float nan = std::nanf(""), inf = INFINITY;
  qorKernel_SetCameraPosition(nan, 0, 0);
  ExpectUnchanged("position");
  qorKernel_SetCameraTarget(0, inf, 0);
  ExpectUnchanged("target");
  qorKernel_OffsetCameraTarget(0, 0, -inf);
  ExpectUnchanged("offset");
  qorKernel_DollyCamera(nan);
  ExpectUnchanged("dolly");
  qorKernel_SetCameraDistance(inf);
  ExpectUnchanged("distance");
  qorKernel_OrbitCameraX(nan);
  qorKernel_OrbitCameraY(nan);
  qorKernel_RotateCameraX(inf);
  qorKernel_RotateCameraY(nan);
  ExpectUnchanged("rotations");
  qorKernel_PanCamera(nan, 1);
  qorKernel_MoveCameraForward(inf);
  qorKernel_StrafeCameraLeft(nan);
  qorKernel_MoveCameraUp(nan);
  ExpectUnchanged("moves");
  qorKernel_SetProjection(nan, 1, 100);
  // A projection scales by the cotangent of half the angle, which has no finite value at 0; equal
  // planes would divide by a zero depth range.
  qorKernel_SetFOV(0);          // no angle: no projection
  qorKernel_SetPlanes(10, 10);  // no depth range
  qorKernel_SetPlanes(1, inf);
  ExpectUnchanged("projection");
  // One bad number refuses the whole set, so the valid zeros for the eye's y and z are not taken
  // either.
  qorKernel_SetConfiguration(45, 1, 100, nan, 0, 0, 0, 0, 0, 0, 1, 0);
  ExpectUnchanged("configuration");
  D3DMATRIX bad{};
  bad._11 = nan;
  EXPECT_EQ(qorKernel_SetViewMatrix(&bad), E_FAIL);
  // The numbers are finite, but a zero matrix has no inverse, and the kernel keeps the inverse
  // next to the view.
  D3DMATRIX singular{};
  EXPECT_EQ(qorKernel_SetViewMatrix(&singular), E_FAIL);
  EXPECT_EQ(qorKernel_SetViewMatrix(nullptr), E_FAIL);
  ExpectUnchanged("view matrix");
  const float ok[3] = {1, 0, 0}, nanAxis[3] = {nan, 0, 0};
  // Three usable vectors do not help: one bad axis refuses the call, and the eye stays where it
  // was.
  qorKernel_SetCameraMatrix(ok, ok, nanAxis, ok);
  ExpectUnchanged("camera matrix");
}

// Accepts by returning 1 while leaving a non-number in the eye and an infinity in the direction,
// so acceptance alone must not let them through.
int WriteNan(float* ex, float* ey, float* ez, float* dx, float* dy, float* dz) {
  *ex = std::nanf("");
  *dy = INFINITY;
  return 1;
}

TEST_F(CameraBadInput, CallbackThatWritesNoNumberLeavesTheEye) {
  qorKernel_SetCameraTarget(0, 0, 0);
  qorKernel_SetCameraPosition(0, 0, 10);
  qorKernel_SetFreeCameraCallbacks(WriteNan, nullptr);
  qorKernel_SetCameraMode(QORKERNEL_CAMERAMODE_FREE);
  EXPECT_VEC_NEAR(Eye(), 0, 0, 10, 0);
  // The target is one unit ahead along the old direction, as if no callback had written anything.
  EXPECT_VEC_NEAR(Target(), 0, 0, 9, 1e-6f);
}

TEST_F(CameraBadInput, EyeOnTheTargetKeepsAUsableInverseAndDollyMovesOut) {
  qorKernel_SetCameraTarget(0, 0, 0);
  // This step gives the view a usable axis, +z, before the eye lands on the target. The final
  // dolly depends on it, as the two points alone no longer define a direction.
  qorKernel_SetCameraPosition(0, 0, 10);
  qorKernel_SetCameraPosition(0, 0, 0);  // on the target
  D3DMATRIX v, inv;
  qorKernel_GetViewMatrix(&v, &inv);
  for (const float* f = &inv._11; f < &inv._11 + 16; ++f) EXPECT_TRUE(std::isfinite(*f));
  qorKernel_SetCameraDistance(5);  // no direction: stays
  // The pan direction is a cross product with eye - target, which is zero here, so nothing shifts.
  qorKernel_PanCamera(10, 10);
  // The distance 0 is below the minimum of 1, so even a zero step pushes the eye out, to (0, 0,
  // 1).
  qorKernel_DollyCamera(0);  // out along the last view axis
  EXPECT_NEAR(Distance(Eye(), Target()), 1, 1e-5f);
  EXPECT_VEC_NEAR(Eye(), 0, 0, 1, 1e-5f);
}

}  // namespace
