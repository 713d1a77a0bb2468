// The sky's frame: its clock, what it takes from the device (view,
// projection, viewport, camera), and the order its parts are drawn in through
// the GL-like port (skydome_draw.h).
#include <cstring>

#include "qor/kernel/glport.h"
#include "qor/platform/d3dxmath.h"
#include "qor/platform/device.h"
#include "qor/platform/system.h"
#include "skydome_device.h"
#include "skydome_draw.h"
#include "skydome_internal.h"

namespace qorsky {

namespace {

// The frame's view, projection and viewport from the device, the camera, and
// the sky's matrix: the view without its translation (the sky stays around the
// camera), nudged off a view straight along the horizon.
void TakeView(SkyFrame& f, const SkyDomeState& g) {
  DevGetView(&f.view);
  if (!g.s.customProjection)
    DevGetProjection(&f.projection);
  else
    f.projection = g.customMatrix;
  int left, top, width, height;
  DevGetViewport(&left, &top, &width, &height);
  f.centreX = left + width / 2;
  f.centreY = top + height / 2;
  f.left = float(left);
  f.right = float(left + width);
  f.top = float(top);
  f.bottom = float(top + height);
  f.halfWidth = float(width) * 0.5f;
  f.halfHeight = float(height) * 0.5f;

  D3DXMATRIX inverse;
  D3DXMATRIX view;
  std::memcpy(&view, &f.view, sizeof(D3DMATRIX));
  float det = 0;
  if (D3DXMatrixInverse(&inverse, &det, &view)) {
    f.camera[0] = inverse._41;
    f.camera[1] = inverse._42;
    f.camera[2] = inverse._43;
  }
  f.forward[0] = f.view._13;
  f.forward[1] = f.view._23;
  f.forward[2] = f.view._33;
  const float towards = f.projection._34 < 0 ? -1.0f : 1.0f;
  for (int k = 0; k < 3; ++k) f.looking[k] = towards * f.forward[k];
  f.view._23 += f.view._23 <= 0 ? -0.00001f : 0.00001f;
  f.view._41 = -f.forward[0];
  f.view._42 = 0;
  f.view._43 = -f.forward[2];
  f.sky = qorMatrix_Product(f.view, f.projection);
  f.diffuseMask = 0xFFFFFFFFu;
}

void RestoreStates() {
  DevSetCullCCW();
  GLPort_SetBlendFunctions(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
  GLPort_SetCap(D3DRENDERSTATE_ZWRITEENABLE, 1);
  GLPort_SetTextureAddress(D3DTADDRESS_WRAP, D3DTADDRESS_WRAP);
  GLPort_EnableCap(D3DRENDERSTATE_LIGHTING);
  // What is drawn next brings its own textures; a model without maps must not
  // pick up the last sky part's.
  TexBind(nullptr);
}

}  // namespace

void ResetFrameClock() { State().frame = SkyFrame{}; }
void RestartFrameClock(uint32_t from) { Frame().clock.Restart(from); }
float FrameTime() { return Frame().frameTime; }

}  // namespace qorsky

using namespace qorsky;

void qorSkyDome_Render() {
  SkyDomeState& g = State();
  if (g.disabled) return;
  SkyFrame& f = g.frame;
  f.clock.Step(GetTickCount());
  f.frameTime = float(f.clock.ms) * 0.001f;
  if (!DevPresent()) return;
  TakeView(f, g);

  DevSetStage0AddressWrap();
  ProjectAll();
  GLPort_SetCap(D3DRENDERSTATE_ZWRITEENABLE, 0);
  DevSetStage0AlphaModulate();

  if (g.s.screenCount > 0) Screens();
  if (g.s.gradientApplied)
    GradientDome();
  else
    SkyLayersAndBoxes(false);
  Bodies();
  Clouds();
  if (g.s.reflectAny && g.reflectionsAllowed) MirroredPass();
  for (int i = 0; i < g.s.horizonPieceCount && i < QORSKYDOME_MAX_HORIZON_PIECES; ++i) RenderMesh(g.horizon[i]);
  for (int i = 0; i < g.s.earthCount && i < QORSKYDOME_MAX_EARTHS; ++i)
    TexturedLayer(g.earths[i], g.ground, g.s.groundSegments, g.s.groundRings);
  for (int i = 0; i < g.s.fogCount && i < QORSKYDOME_MAX_FOGS; ++i)
    PlainLayer(g.fogs[i], g.ground, g.s.groundSegments, g.s.groundRings);
  RestoreStates();
}
