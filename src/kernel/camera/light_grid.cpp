// The direct light, the display grid with its guides, and the auto plane.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "camera/camera_internal.h"
#include "camera/kernel_links.h"

namespace qorcam {
namespace {

// Keeps the directional light and the line vertices for the grid, light gizmo, axes and target
// marker, and handles the console commands that change them. Light changes are made in s_light and
// then sent whole to the device. Guide vertices are computed ahead from the shared camera state
// and only submitted by RenderGuides, so a new scale or target shows once the matching rebuild
// function has run. While the light is linked to the camera, its direction follows the inverse
// view matrix.
constexpr uint32_t kGridColor = 0xFF707070;
constexpr uint32_t kLightColor = 0xFFAAAA00;
constexpr uint32_t kMarkerColor = 0xFFAAAA00;
constexpr D3DVECTOR kDefaultDirection{-1, -1, -1};
// Given in view space, where -z is ahead: the light shines forward, leaning slightly left and
// down.
constexpr D3DVECTOR kLinkedDirection{-0.2f, -0.2f, -1};

D3DLIGHT7 s_light;
// 21 positions with two lines each, at two vertices a line, make 84.
D3DLVERTEX s_grid[84];
D3DLVERTEX s_gizmo[2];
D3DLVERTEX s_axes[6];
D3DLVERTEX s_marker[6];

// The colour is stored in the vertex, so the guides do not depend on the direct light.
D3DLVERTEX Vertex(D3DVECTOR p, uint32_t color) { return D3DLVERTEX{p.x, p.y, p.z, 0, color, 0, 0, 0}; }

void SetGizmo(D3DVECTOR direction) {
  CameraState& cam = State();
  s_gizmo[0] = Vertex(V(0, 0, 0), kLightColor);
  // The line runs against the light's direction, towards where it comes from. At scale 10 the
  // default direction ends it at (10, 10, 10).
  s_gizmo[1] = Vertex(-cam.scale * direction, kLightColor);
}

void SetLight() { qorlink::SetLight0(s_light); }

// Decimal numbers from console arguments; text that is not a number is 0.
float ArgFloat(const char** argv, int i) {
  if (!argv || !argv[i]) return 0.0f;
  float v = std::strtof(argv[i], nullptr);
  // strtof accepts "inf" and "nan" and overflows to infinity; these become 0 so they never reach
  // the light.
  return std::isfinite(v) ? v : 0.0f;
}

int ArgInt(const char** argv, int i) {
  if (!argv || !argv[i]) return 0;
  errno = 0;
  long v = std::strtol(argv[i], nullptr, 10);
  // Matters where long is wider than 32 bits: the cast below would otherwise change the value.
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int>(v);
}

// The same ids are passed to RegisterCommands and come back in the handler's switch, so both must
// be kept in step.
enum : uint32_t {
  kCmdGrid = 0xC00,
  kCmdAmbient = 0xC05,
  kCmdDiffuse = 0xC06,
  kCmdSpecular = 0xC07,
  kCmdReset = 0xC08,
  kCmdAutoPlane = 0xC09,
};

void KernelCameraConsoleHandler(uint32_t id, int argc, const char** argv) {
  CameraState& cam = State();
  switch (id) {
    // Takes no argument: each call flips the current flag.
    case kCmdGrid: qorKernel_EnableDisplayGrid(!cam.grid); break;
    case kCmdAmbient:
      // Without arguments the colour commands leave the light as it is.
      if (argc) qorKernel_DirectLightAmbient(ArgFloat(argv, 0), ArgFloat(argv, 1), ArgFloat(argv, 2));
      break;
    case kCmdDiffuse:
      if (argc) qorKernel_DirectLightDiffuse(ArgFloat(argv, 0), ArgFloat(argv, 1), ArgFloat(argv, 2));
      break;
    case kCmdSpecular:
      if (argc) qorKernel_DirectLightSpecular(ArgFloat(argv, 0), ArgFloat(argv, 1), ArgFloat(argv, 2));
      break;
    case kCmdReset: LightReset(); break;
    case kCmdAutoPlane: qorKernel_EnableAutoPlane(ArgInt(argv, 0)); break;
    default: break;
  }
}

}  // namespace

void LightReset() {
  std::memset(&s_light, 0, sizeof s_light);
  s_light.dltType = D3DLIGHT_DIRECTIONAL;
  s_light.dcvDiffuse = D3DCOLORVALUE{0.9f, 0.9f, 0.9f, 1.0f};
  s_light.dcvAmbient = D3DCOLORVALUE{0.1f, 0.1f, 0.1f, 1.0f};
  s_light.dcvSpecular = D3DCOLORVALUE{1.0f, 1.0f, 1.0f, 1.0f};
  // Applies even while the light is linked; the camera's direction returns the next time
  // ReaimLinkedLight runs.
  s_light.dvDirection = kDefaultDirection;
  SetLight();
  qorlink::EnableLight0();
}

void ReaimLinkedLight() {
  CameraState& cam = State();
  if (!cam.linked) return;
  // Turns the view-space direction into world space, so invView must already match the current
  // view.
  D3DVECTOR d = TransformNormal(kLinkedDirection, cam.invView);
  s_light.dvDirection = d;
  SetLight();
  SetGizmo(d);
}

void RebuildGuides() {
  CameraState& cam = State();
  const float s = cam.scale;
  for (int i = 0; i <= 20; ++i) {
    // Spreads 21 lines evenly around the origin. At scale 100 the step is 5: i = 0 gives -50, i =
    // 10 gives 0 and i = 20 gives 50.
    float p = i * s / 20.0f - s / 2.0f;
    s_grid[i * 4 + 0] = Vertex(V(p, 0, s / 2), kGridColor);
    s_grid[i * 4 + 1] = Vertex(V(p, 0, -s / 2), kGridColor);
    s_grid[i * 4 + 2] = Vertex(V(s / 2, 0, p), kGridColor);
    s_grid[i * 4 + 3] = Vertex(V(-s / 2, 0, p), kGridColor);
  }
  SetGizmo(kDefaultDirection);
  // At scale 100 the x and z axes are 60 long and the y axis, cut to a fifth, is 12. x is red, y
  // blue and z green.
  const float l = 0.6f * s;
  s_axes[0] = Vertex(V(0, 0, 0), 0xFFFF0000);
  s_axes[1] = Vertex(V(l, 0, 0), 0xFFFF0000);
  s_axes[2] = Vertex(V(0, 0, 0), 0xFF0000FF);
  s_axes[3] = Vertex(V(0, 0.2f * l, 0), 0xFF0000FF);
  s_axes[4] = Vertex(V(0, 0, 0), 0xFF00FF00);
  s_axes[5] = Vertex(V(0, 0, l), 0xFF00FF00);
}

void MoveTargetMarker() {
  CameraState& cam = State();
  // The arms are a thousandth of the scale, so the marker keeps its proportion to the grid.
  const float m = cam.scale / 1000.0f;
  const D3DVECTOR t = cam.target;
  s_marker[0] = Vertex(V(t.x - m, t.y, t.z), kMarkerColor);
  s_marker[1] = Vertex(V(t.x + m, t.y, t.z), kMarkerColor);
  // The vertical line starts in the grid plane at y = 0 and runs just past the target, away from
  // the plane. At scale 100 a target height of 5 ends it at 5.1, and -5 at -5.1.
  s_marker[2] = Vertex(V(t.x, 0, t.z), kMarkerColor);
  s_marker[3] = Vertex(V(t.x, t.y > 0 ? t.y + m : t.y - m, t.z), kMarkerColor);
  s_marker[4] = Vertex(V(t.x, t.y, t.z - m), kMarkerColor);
  s_marker[5] = Vertex(V(t.x, t.y, t.z + m), kMarkerColor);
}

void ResetTargetMarker() {
  // Puts both ends of each line at the origin, leaving lines of no length until MoveTargetMarker
  // runs.
  for (D3DLVERTEX& v : s_marker) v = Vertex(V(0, 0, 0), kMarkerColor);
}

void RegisterCommands() {
  qorlink::RegisterCommand("Kernel", "Grid", 0, KernelCameraConsoleHandler, kCmdGrid);
  qorlink::RegisterCommand("Kernel", "DL_Ambient", 3, KernelCameraConsoleHandler, kCmdAmbient);
  qorlink::RegisterCommand("Kernel", "DL_Diffuse", 3, KernelCameraConsoleHandler, kCmdDiffuse);
  qorlink::RegisterCommand("Kernel", "DL_Specular", 3, KernelCameraConsoleHandler, kCmdSpecular);
  qorlink::RegisterCommand("Kernel", "DL_Reset", 0, KernelCameraConsoleHandler, kCmdReset);
  qorlink::RegisterCommand("Kernel", "AutoPlane", 1, KernelCameraConsoleHandler, kCmdAutoPlane);
}

void RenderGuides() {
  CameraState& cam = State();
  if (cam.grid) {
    qorlink::DrawPrimitive(D3DPT_LINELIST, D3DFVF_LVERTEX, s_grid, 84);
    // A linked light moves with the camera, so its gizmo is left out.
    if (!cam.linked) qorlink::DrawPrimitive(D3DPT_LINELIST, D3DFVF_LVERTEX, s_gizmo, 2);
    qorlink::DrawPrimitive(D3DPT_LINELIST, D3DFVF_LVERTEX, s_axes, 6);
    qorlink::DrawPrimitive(D3DPT_LINELIST, D3DFVF_LVERTEX, s_marker, 6);
  }
  // The text depends on the camera mode alone and shows even with the grid switched off.
  if (cam.mode != QORKERNEL_CAMERAMODE_NONE) qorlink::DrawDebugText(0.001f, 0.9f, 0xFFFFFFFF, cam.text);
}

}  // namespace qorcam

using namespace qorcam;

void qorKernelCam_RenderHelpers() { RenderGuides(); }

HRESULT qorKernel_DirectLightAmbient(float r, float gr, float b) {
  // The components are stored as given, without clamping, and alpha is fixed at 1.
  s_light.dcvAmbient = D3DCOLORVALUE{r, gr, b, 1.0f};
  SetLight();
  return S_OK;
}

HRESULT qorKernel_DirectLightDiffuse(float r, float gr, float b) {
  s_light.dcvDiffuse = D3DCOLORVALUE{r, gr, b, 1.0f};
  SetLight();
  return S_OK;
}

HRESULT qorKernel_DirectLightSpecular(float r, float gr, float b) {
  s_light.dcvSpecular = D3DCOLORVALUE{r, gr, b, 1.0f};
  SetLight();
  return S_OK;
}

HRESULT qorKernel_EnableLinkedCamera(int flag) {
  CameraState& cam = State();
  // Must be set before ReaimLinkedLight, which returns at once when the flag is zero.
  cam.linked = flag;
  ReaimLinkedLight();
  // Unlinking restores the default direction for both light and gizmo; otherwise they would stay
  // at the last camera angle.
  if (!flag) {
    SetGizmo(kDefaultDirection);
    s_light.dvDirection = kDefaultDirection;
    SetLight();
  }
  return S_OK;
}

HRESULT qorKernel_EnableDisplayGrid(int flag) {
  CameraState& cam = State();
  // This one flag also governs the gizmo, axes and target marker in RenderGuides.
  cam.grid = flag;
  return S_OK;
}

HRESULT qorKernel_EnableAutoPlane(int flag) {
  CameraState& cam = State();
  cam.autoPlane = flag;
  if (flag) {
    // The stored scale is overwritten first, so the recomputation does not start from the earlier
    // value.
    cam.scale = -1.0f;
    qorKernel_RecomputeScale();
  } else {
    // Switching off keeps the field of view but sets fixed planes at 1 and 10000.
    qorKernel_SetProjection(cam.fov, 1.0f, 10000.0f);
  }
  return S_OK;
}

HRESULT qorKernel_SetAutoPlaneCallback(AutoPlaneCallback callback) {
  CameraState& cam = State();
  // Only stores the pointer; null returns to the initial state without a callback.
  cam.autoPlaneCallback = callback;
  return S_OK;
}
