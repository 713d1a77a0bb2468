// The luminaries: each one's sprite where nothing covers it, its lens flares
// and its glare over the viewport, faded by how much of it shows and by the
// eye's adaptation to the brightness around it.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "qor/kernel/glport.h"
#include "qor/platform/device.h"
#include "skydome_device.h"
#include "skydome_draw.h"
#include "skydome_internal.h"

namespace qorsky {

namespace {

// Draws each luminary that projects inside the viewport and is more than about half uncovered.
// RenderLuminary projects the position, turns VisibleCount's pixel count into a factor v, and
// stops before drawing when v is 0. In full screen, Adapt then moves the luminary's dazzle, which
// persists from frame to frame. Sprite, flares and glare follow in that order, each with its own
// blending, and qorSkyDome_RenderLuminaries sets the shared device states before the loop and
// restores them after it.
constexpr int kProbe = 10;  // half size of a luminary's visibility window in pixels

// Pixels of the luminary's window that nothing covers; -1 when it is not drawn at all.
int VisibleCount(const LuminaryPart& l, int ix, int iy, int r0, int r1, int c0, int c1) {
  // Outside full screen the depth buffer is not read: one terrain ray from the camera decides for
  // the whole window, so the luminary is either fully visible or hidden.
  if (!DevFullscreen()) {
    const SkyFrame& f = Frame();
    const qorSkyDomeDoor& t = State().terrain;
    if (!t.findIntersection) return 0;  // no terrain runtime: treated as hidden
    D3DVECTOR start{f.camera[0], f.camera[1], f.camera[2]};
    D3DVECTOR end{f.camera[0] + l.position[0] * 1000.0f, f.camera[1] + l.position[1] * 1000.0f,
                  f.camera[2] + l.position[2] * 1000.0f};
    int hit = 0;
    D3DVECTOR normal{};
    if (FAILED(t.findIntersection(&start, &end, 0.0f, &hit, &normal, nullptr))) return 0;
    // An unclipped window counts 20 * 20 = 400 here, while the inclusive loops of the depth path
    // reach 21 * 21 = 441. RenderLuminary turns both into v = 1.
    return hit ? 0 : (c1 - c0) * (r1 - r0);
  }
  LockedSurface z;
  if (!DevLockDepth(&z)) return -1;
  auto far = [&](int x, int y) -> bool {
    if (x < 0 || y < 0 || x >= z.width || y >= z.height) return false;
    const uint8_t* p = z.bits + size_t(y) * size_t(z.pitch) + size_t(x) * size_t(z.bytesPerPixel);
    uint32_t value = 0;
    if (z.bytesPerPixel == 2) {
      uint16_t s;
      std::memcpy(&s, p, 2);
      value = s;
    } else {
      std::memcpy(&value, p, 4);
    }
    // A pixel is uncovered while its depth still holds the farthest value, all mask bits set. The
    // sky itself does not count as cover, because qorSkyDome_Render draws it with depth writes
    // off.
    return (value & z.depthMask) == z.depthMask;
  };
  // A covered or off-buffer centre hides the luminary at once, whatever shows around it.
  if (!far(ix, iy)) {
    DevUnlockDepth();
    return -1;
  }
  int n = 0;
  for (int y = r0; y <= r1; ++y)
    for (int x = c0; x <= c1; ++x)
      if (far(x, y)) ++n;
  DevUnlockDepth();
  return n;
}

// Moves dazzle towards a target set by the back buffer's pixel under the luminary. It must run
// before the sprite is drawn, or it would measure the luminary's own light. A failed lock clears
// ok and leaves dazzle as it was.
void Adapt(LuminaryPart& l, int ix, int iy, bool* ok) {
  LockedSurface b;
  if (!DevLockBackBuffer(&b)) {
    *ok = false;
    return;
  }
  float brightness = 0;
  if (ix >= 0 && iy >= 0 && ix < b.width && iy < b.height) {
    const uint8_t* p = b.bits + size_t(iy) * size_t(b.pitch) + size_t(ix) * size_t(b.bytesPerPixel);
    if (b.bytesPerPixel == 2) {
      uint16_t px;
      std::memcpy(&px, p, 2);
      // Five bits of each channel are scaled to 0..248, so the sum is comparable with the 32-bit
      // case, whose maximum is 3 * 255 = 765.
      brightness = float(((px >> 8) & 0xF8) + ((px & 0x7C0) >> 3) + ((px & 0x1F) << 3));
    } else {
      uint32_t px;
      std::memcpy(&px, p, 4);
      brightness = float(((px >> 16) & 0xFF) + ((px >> 8) & 0xFF) + (px & 0xFF));
    }
  }
  DevUnlockBackBuffer();
  // The factor is 1/765. With sensitivity 2, a sum of 191 gives a target of about 0.5, and
  // anything from 383 up gives 0.
  float target = 1.0f - brightness * l.dazzleSensitivity * 0.0013071896f;
  target = target < 0 ? 0 : (target > 1 ? 1 : target);
  const float step = target - l.dazzle;
  // The change is at most 0.005 per call, not per second, so going from 1 to 0 takes about 200
  // frames.
  l.dazzle += step > 0.005f ? 0.005f : (step < -0.005f ? -0.005f : step);
}

uint32_t AlphaByte(float a) {
  // The negated test also sends a value that is not a number to 0, which must not reach the
  // integer conversion.
  if (!(a > 0)) return 0;
  return a >= 1.0f ? 255u : uint32_t(a * 255.0f);
}

void RenderLuminary(LuminaryPart& l) {
  SkyDomeState& g = State();
  const SkyFrame& f = Frame();
  EnsureLoaded(l);
  l.SetRenderState(f.frameTime);
  l.BindTexture(0);
  float sx, sy, sz, rhw;
  Project(l.position, &sx, &sy, &sz, &rhw);
  // Written so that a position that is not a number is left out too.
  if (!(rhw >= 0 && sz >= 0 && sx >= f.left && sx <= f.right && sy >= f.top && sy <= f.bottom)) return;
  const int ix = int(sx), iy = int(sy);
  const int r0 = std::max(int(f.top), iy - kProbe), r1 = std::min(int(f.bottom), iy + kProbe);
  const int c0 = std::max(int(f.left), ix - kProbe), c1 = std::min(int(f.right), ix + kProbe);
  const int visible = VisibleCount(l, ix, iy, r0, r1, c0, c1);
  if (visible < 0) return;
  // 200 pixels or fewer give 0, 300 give 0.5, 400 or more give 1. A window cut by the viewport's
  // edge counts fewer pixels, so the luminary also fades there.
  float v = float(visible) / 200.0f - 1.0f;
  v = v < 0 ? 0 : (v > 1 ? 1 : v);
  if (v == 0) return;
  if (l.dazzleProbe && DevFullscreen()) {
    bool ok = true;
    Adapt(l, ix, iy, &ok);
    if (!ok) return;
    v *= l.dazzle;
  }
  // The sprite.
  const float s = v * float(f.centreX) * l.size;
  const float x = float(ix), y = float(iy);
  GLPort_SetVertexFormat(kFmtScreenTextured);
  GLPort_Diffuse(l.color);
  GLPort_BeginPrimitive(D3DPT_TRIANGLESTRIP);
  GLPort_TexCoords1(0, 1, 0, 0);
  GLPort_Vertex(x - s, y + s, 0, 0.5f);
  GLPort_TexCoords1(0, 0, 0, 0);
  GLPort_Vertex(x - s, y - s, 0, 0.5f);
  GLPort_TexCoords1(1, 1, 0, 0);
  GLPort_Vertex(x + s, y + s, 0, 0.5f);
  GLPort_TexCoords1(1, 0, 0, 0);
  GLPort_Vertex(x + s, y - s, 0, 0.5f);
  GLPort_EndPrimitive();

  // Cosine of the angle between the luminary and the line of sight; behind the viewer it is held
  // at 0, so pow never sees a negative base.
  float c = l.direction[0] * f.looking[0] + l.direction[1] * f.looking[1] + l.direction[2] * f.looking[2];
  if (c < 0) c = 0;
  // Flares and glare whose alpha comes to 0 would leave every pixel as it is.
  const uint32_t flareAlpha = AlphaByte(std::pow(c, l.flareExponent) * v);
  if (g.s.flareCount > 0 && flareAlpha > 0) {
    if (!g.flareTexture && g.s.flareTexture[0]) TexLoad(g.s.flareTexture, &g.flareTexture);
    GLPort_SetBlendFunctions(D3DBLEND_SRCALPHA, D3DBLEND_ONE);
    TexBind(g.flareTexture);
    const uint32_t alpha = flareAlpha << 24;
    for (int i = 0; i < g.s.flareCount && i < QORSKYDOME_MAX_FLARES; ++i) {
      const SkyFlare& fl = g.flares[i];
      // Flares lie on the line through the luminary and the viewport's centre: position 1 is on
      // the luminary, 0 at the centre, negative beyond it. With x 420, centre 320 and position
      // -0.5, fx is 270.
      const float fx = (x - float(f.centreX)) * fl.position + float(f.centreX);
      const float fy = (y - float(f.centreY)) * fl.position + float(f.centreY);
      const float h = float(f.centreX) * fl.size;
      GLPort_Diffuse(alpha | (fl.color & 0x00FFFFFFu));
      GLPort_BeginPrimitive(D3DPT_TRIANGLESTRIP);
      GLPort_TexCoords1(fl.uMin, fl.vMax, 0, 0);
      GLPort_Vertex(fx - h, fy + h, 0, 0.5f);
      GLPort_TexCoords1(fl.uMin, fl.vMin, 0, 0);
      GLPort_Vertex(fx - h, fy - h, 0, 0.5f);
      GLPort_TexCoords1(fl.uMax, fl.vMax, 0, 0);
      GLPort_Vertex(fx + h, fy + h, 0, 0.5f);
      GLPort_TexCoords1(fl.uMax, fl.vMin, 0, 0);
      GLPort_Vertex(fx + h, fy - h, 0, 0.5f);
      GLPort_EndPrimitive();
    }
  }
  // The glare over the whole viewport.
  GLPort_SetBlendFunctions(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
  GLPort_SetVertexFormat(kFmtScreen);
  // v is left out here: once anything shows, the glare depends on viewing angle, dazzle and
  // intensity alone.
  const uint32_t glareAlpha = AlphaByte(std::pow(c, l.glareExponent) * l.dazzle * l.glareIntensity);
  if (glareAlpha == 0) return;
  GLPort_Diffuse((glareAlpha << 24) | (l.color & 0x00FFFFFFu));
  GLPort_BeginPrimitive(D3DPT_TRIANGLESTRIP);
  GLPort_Vertex(f.left, f.bottom, 0, 0.5f);
  GLPort_Vertex(f.left, f.top, 0, 0.5f);
  GLPort_Vertex(f.right, f.bottom, 0, 0.5f);
  GLPort_Vertex(f.right, f.top, 0, 0.5f);
  GLPort_EndPrimitive();
}

}  // namespace

}  // namespace qorsky

using namespace qorsky;

void qorSkyDome_RenderLuminaries() {
  SkyDomeState& g = State();
  if (g.s.luminaryCount <= 0 || !DevPresent()) return;
  GLPort_SetCap(D3DRENDERSTATE_ZWRITEENABLE, 0);
  DevSetStage0AlphaModulate();
  for (int i = 0; i < g.s.luminaryCount && i < QORSKYDOME_MAX_LUMINARIES; ++i) RenderLuminary(g.luminaries[i]);
  GLPort_SetBlendFunctions(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
  GLPort_SetCap(D3DRENDERSTATE_ZWRITEENABLE, 1);
  GLPort_SetTextureAddress(D3DTADDRESS_WRAP, D3DTADDRESS_WRAP);
  GLPort_EnableCap(D3DRENDERSTATE_LIGHTING);
  // Unbinds the last sprite or flare texture so that later drawing does not inherit it.
  TexBind(nullptr);
}
