// Underwater effects around a camera below the water surface (y = 0):
// drifting plankton lines in a box around the camera and bubbles rising from
// emitters on the ground. Fixed pools recycled as rings; the simulation steps
// only when more than 50 ms passed since its last step.
#include <cstring>
#include <memory>

#include "module/frame_culling.h"
#include "module/module_internal.h"
#include "module/terrain_device.h"
#include "qor/kernel/camera.h"
#include "qor/platform/system.h"
#include "qor/utils/random.h"
#include "query/query_internal.h"
#include "records/records_internal.h"
#include "render_internal.h"
#include "terrain_drawing.h"

namespace qorterrain {

namespace {

// Each plankton line takes two vertices, so the pool holds 14000.
constexpr int kPlankton = 7000;
constexpr int kEmitters = 50;
// Four vertices a bubble make 10000, whose highest index, 9999, fits the 16-bit indices. The pool
// must not grow past 16384 bubbles without wider indices.
constexpr int kBubbles = 2500;

struct PlanktonVertex {  // 16 bytes, format 0x42
  float x, y, z;
  uint32_t colour;
};
using ScreenVertex = QORSCREENVERTEX;  // 28 bytes, format QORFVF_SCREENVERTEX
static_assert(sizeof(PlanktonVertex) == 16);

// Line i owns vertices 2i and 2i + 1 and velocity i. ring is the next slot to overwrite, and
// coloursSet at 0 makes the next render fill in the colours.
struct Plankton {
  PlanktonVertex vertices[2 * kPlankton] = {};
  D3DVECTOR velocities[kPlankton] = {};
  int ring = 0;
  qorutils::FrameClock clock{kUnderwaterFrames};
  int coloursSet = 0;
};

// age and life are in milliseconds; lastEmission is a tick count, or 0 when nothing was emitted
// since the emitter was last placed.
struct Emitter {
  D3DVECTOR position;
  int active;
  int age;
  int lastEmission;
  uint32_t life;
};
// A position with y at or above 0 marks a bubble that is neither moved nor drawn.
struct Bubble {
  D3DVECTOR position;
  float size, driftX, driftZ;
};
struct Bubbles {
  Emitter emitters[kEmitters] = {};
  Bubble bubbles[kBubbles] = {};
  int ring = 0;
  ScreenVertex vertices[4 * kBubbles] = {};
  uint16_t indices[6 * kBubbles] = {};
  int vertexCount = 0, indexCount = 0;
  qorutils::FrameClock clock{kUnderwaterFrames};
  int initialized = 0;
};

// The particles of the underwater effects: made at their first use, dropped
// by ResetUnderwaterEffects as the module starts.
std::unique_ptr<Plankton>& PlanktonSlot() {
  static std::unique_ptr<Plankton> p;
  return p;
}
std::unique_ptr<Bubbles>& BubbleSlot() {
  static std::unique_ptr<Bubbles> b;
  return b;
}
Plankton& PlanktonState() {
  std::unique_ptr<Plankton>& p = PlanktonSlot();
  if (!p) p = std::make_unique<Plankton>();
  return *p;
}
Bubbles& BubbleState() {
  std::unique_ptr<Bubbles>& b = BubbleSlot();
  if (!b) b = std::make_unique<Bubbles>();
  return *b;
}

// 0..n inclusive.
int RandomIntUpTo(int n) { return int((int64_t(qorRand()) * n) / 32767); }

}  // namespace

// Makes the plankton pool if it does not exist yet. The next RenderPlankton with a camera cell
// reads planktonColor again.
void ResetUnderwaterColours() { PlanktonState().coloursSet = 0; }

void ResetUnderwaterEffects() {
  PlanktonSlot().reset();
  BubbleSlot().reset();
}

// Touches only pools that already exist; it does not create one.
void RestartUnderwaterEffects(uint32_t from) {
  if (PlanktonSlot()) PlanktonSlot()->clock.Restart(from);
  if (BubbleSlot()) BubbleSlot()->clock.Restart(from);
}

// The pointers lead into the pools, so they are dead after ResetUnderwaterEffects.
void UnderwaterClocks(const qorutils::FrameClock** plankton, const qorutils::FrameClock** bubbles) {
  *plankton = PlanktonSlot() ? &PlanktonSlot()->clock : nullptr;
  *bubbles = BubbleSlot() ? &BubbleSlot()->clock : nullptr;
}

void RenderPlankton(Terrain* t) {
  Plankton& p = PlanktonState();
  // Without a camera cell there is no floor to bound the box: nothing is drawn.
  const TerrainCell* cameraCell = Culling(t).cameraCell;
  if (!cameraCell) return;
  // The first vertex of each line gets alpha 0x80 and the second 0xFF, so a line goes from half to
  // full opacity along its length.
  if (!p.coloursSet) {
    uint32_t rgb = t->h.planktonColor & 0xFFFFFF;
    for (int i = 0; i < kPlankton; ++i) {
      p.vertices[2 * i].colour = 0x80000000u | rgb;
      p.vertices[2 * i + 1].colour = 0xFF000000u | rgb;
    }
    p.coloursSet = 1;
  }
  // When no step is due, the positions of the last step are drawn again.
  if (p.clock.Step(GetTickCount())) {
    const D3DVECTOR& eye = State().cameraPosition;
    // One new line per elapsed millisecond: a 60 ms step replaces 60 lines. The cap keeps a long
    // pause from going round the ring more than once.
    int n = p.clock.ms < uint32_t(kPlankton) ? int(p.clock.ms) : kPlankton;
    float x0 = eye.x - 50.0f, z0 = eye.z - 50.0f;
    // The box starts 50 below the eye, or at the camera cell's lowest ground if that is higher,
    // and reaches up to the surface but at most 100. With the eye at -20 over deep ground the base
    // is -70 and the range 70, ending at y = 0; with the eye at -200 the base is -250 and the
    // range 100.
    float yBase = eye.y - 50.0f;
    if (cameraCell->h.minY > yBase) yBase = cameraCell->h.minY;
    float yRange = -yBase < 100.0f ? -yBase : 100.0f;
    // A base above the surface would give a negative range.
    if (yRange < 0) yRange = 0;
    for (int k = 0; k < n; ++k) {
      D3DVECTOR r;
      RandomVector(&r);
      float x = x0 + float(RandomIntUpTo(100)), y = yBase + RandomUpTo(yRange), z = z0 + float(RandomIntUpTo(100));
      // The same random vector sets the velocity and the line's direction, so each line drifts
      // along its own length. The drift is a distance per step, not scaled by the elapsed time.
      p.velocities[p.ring] = {0.075f * r.x, 0.075f * r.y, 0.075f * r.z};
      PlanktonVertex* v = &p.vertices[2 * p.ring];
      v[0].x = x, v[0].y = y, v[0].z = z;
      v[1].x = x + 0.2f * r.x, v[1].y = y + 0.2f * r.y, v[1].z = z + 0.2f * r.z;
      p.ring = p.ring + 1 >= kPlankton ? 0 : p.ring + 1;
    }
    for (int i = 0; i < kPlankton; ++i) {
      const D3DVECTOR& d = p.velocities[i];
      for (int k = 0; k < 2; ++k) {
        PlanktonVertex& v = p.vertices[2 * i + k];
        v.x += d.x, v.y += d.y, v.z += d.z;
      }
    }
  }
  // The whole pool is drawn; slots not filled yet are zero-length lines at the origin.
  DevDraw(D3DPT_LINELIST, 0x42, p.vertices, 2 * kPlankton, nullptr, 0);
}

void RenderBubbles(Terrain* t) {
  Bubbles& b = BubbleState();
  if (!b.initialized) {
    std::memset(b.emitters, 0, sizeof(b.emitters));
    // Above the surface, so every slot starts out unused; at y = 0 and below the loops would
    // depend on leftover values.
    for (Bubble& bubble : b.bubbles) bubble.position.y = 1.0f;
    // Corners run bottom left, top left, bottom right, top right, the order the projection below
    // writes them in. Quad 1 uses vertices 4 to 7 and the triangles 4, 5, 6 and 6, 5, 7. Colours,
    // texture coordinates and indices are set only here.
    for (int q = 0; q < kBubbles; ++q) {
      ScreenVertex* v = &b.vertices[4 * q];
      const float uv[4][2] = {{0, 1}, {0, 0}, {1, 1}, {1, 0}};
      for (int k = 0; k < 4; ++k) v[k].color = 0xFFFFFFFFu, v[k].u = uv[k][0], v[k].v = uv[k][1];
      uint16_t base = uint16_t(4 * q);
      uint16_t* i = &b.indices[6 * q];
      i[0] = base, i[1] = uint16_t(base + 1), i[2] = uint16_t(base + 2);
      i[3] = uint16_t(base + 2), i[4] = uint16_t(base + 1), i[5] = uint16_t(base + 3);
    }
    b.initialized = 1;
  }
  const uint32_t now = GetTickCount();
  if (b.clock.Step(now)) {
    const D3DVECTOR& eye = State().cameraPosition;
    float x0 = eye.x - 100.0f, z0 = eye.z - 100.0f, x1 = eye.x + 100.0f, z1 = eye.z + 100.0f;
    for (Emitter& e : b.emitters) {
      e.age += int(b.clock.ms);
      bool outside = e.position.x < x0 || e.position.x > x1 || e.position.z < z0 || e.position.z > z1;
      // A negative age is tested before the cast, which would turn it into a huge unsigned value.
      // An inactive emitter also enters here, so one that found no ground tries again at the next
      // step.
      if (!e.active || e.age < 0 || uint32_t(e.age) > e.life || outside) {
        // Emitters stand on the sea bed (the ground query without its water
        // rule, which would answer the surface itself), at least 5 below the
        // surface. A bounded number of tries; without deep enough ground the
        // emitter rests.
        e.active = 0;
        for (int attempt = 0; attempt < kEmitterTries; ++attempt) {
          float x = x0 + float(RandomIntUpTo(200)), z = z0 + float(RandomIntUpTo(200));
          Vec3 ground, normal;
          int surface = 0;
          GetGroundPoint(t, x, z, &ground, &normal, &surface, WaterRule::kOff);
          if (ground.y <= -5.0f) {
            e.position = {ground.x, ground.y, ground.z};
            e.active = 1;
            break;
          }
        }
        // Between 500 ms for a random value of 0 and 5500 ms for 32767.
        e.life = uint32_t(qorRand()) * 5000u / 32767u + 500u;
        e.age = 0;
        e.lastEmission = 0;
        if (!e.active) continue;
      }
      // An emitter releases at most one bubble per step, and more than 300 ms must have passed
      // since its last one.
      if (int(now) - e.lastEmission > 300) {
        Bubble& bubble = b.bubbles[b.ring];
        bubble.position = e.position;
        bubble.size = 0;
        bubble.driftX = (1.0f - RandomUpTo(2.0f)) * 0.01f;
        bubble.driftZ = (1.0f - RandomUpTo(2.0f)) * 0.01f;
        e.lastEmission = int(now);
        b.ring = b.ring + 1 >= kBubbles ? 0 : b.ring + 1;
      }
    }
    // Motion is per step: from -5 a bubble needs about 50 steps to reach the surface, and it grows
    // to full size in about 20.
    for (Bubble& bubble : b.bubbles) {
      if (bubble.position.y >= 0) continue;
      bubble.position.y += 0.1f;
      bubble.position.x += bubble.driftX;
      bubble.position.z += bubble.driftZ;
      bubble.size = bubble.size + 0.05f > 1.0f ? 1.0f : bubble.size + 0.05f;
    }
  }
  // The screen vertices are rebuilt on every call, step or not, because they depend on the camera.
  b.vertexCount = b.indexCount = 0;
  for (const Bubble& bubble : b.bubbles) {
    if (bubble.position.y >= 0) continue;
    float p[3] = {bubble.position.x, bubble.position.y, bubble.position.z};
    float rhw = 0, sx = 0, sy = 0, sz = 0, w = 0, h = 0;
    // A bubble that cannot be projected leaves no gap: the counts stay as they are and the next
    // one takes its quad. The packed quads therefore always match the first indexCount indices.
    if (!qorKernel_TransformSprite(p, 0.1f, 0.1f, &rhw, &sx, &sy, &sz, &w, &h)) continue;
    w *= bubble.size, h *= bubble.size;
    ScreenVertex* v = &b.vertices[b.vertexCount];
    // w and h are half extents, so the sprite is 2w wide and 2h high.
    const float corners[4][2] = {{sx - w, sy + h}, {sx - w, sy - h}, {sx + w, sy + h}, {sx + w, sy - h}};
    for (int k = 0; k < 4; ++k) v[k].x = corners[k][0], v[k].y = corners[k][1], v[k].z = sz, v[k].rhw = rhw;
    b.vertexCount += 4, b.indexCount += 6;
  }
  if (!b.vertexCount || !DevPresent()) return;
  qor3DAPI_SetTexture(0, Drawing(t).textures[kTexBubble]);
  DevSetStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE2X);
  // Additive blending: the bubble's colour, doubled by the texture stage, is added to what is
  // already there.
  DevSetRenderState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_ONE);
  DevSetRenderState(D3DRENDERSTATE_DESTBLEND, D3DBLEND_ONE);
  DevDraw(D3DPT_TRIANGLELIST, QORFVF_SCREENVERTEX, b.vertices, uint32_t(b.vertexCount), b.indices, uint32_t(b.indexCount));
  // Puts back fixed values rather than saved ones, so the drawing that follows finds alpha
  // blending and plain modulation. The bubble texture stays set on stage 0.
  DevSetRenderState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_SRCALPHA);
  DevSetRenderState(D3DRENDERSTATE_DESTBLEND, D3DBLEND_INVSRCALPHA);
  DevSetStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
}

}  // namespace qorterrain
