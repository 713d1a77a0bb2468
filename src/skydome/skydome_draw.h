#pragma once
// The sky's drawing, shared by its files: projection and clipping
// (skydome_projection.cpp); the sky layers, boxes, bodies, clouds, screens,
// horizon pieces and the mirrored pass (skydome_layers.cpp); the luminaries
// and their flares (skydome_luminaries.cpp). They draw on the frame that
// qorSkyDome_Render sets up (skydome_render.cpp) in the module's state.
#include <cstdint>
#include <vector>

#include "qor/kernel/glport.h"
#include "qor/platform/device.h"
#include "skydome_internal.h"

namespace qorsky {

// Pre-transformed vertices the port draws as they come.
constexpr uint32_t kFmtScreenTextured = GLPORT_NOCLIP | QORFVF_SCREENVERTEX;  // 0x80000144
constexpr uint32_t kFmtScreen = GLPORT_NOCLIP | QORFVF_SCREENCOLORVERTEX;     // 0x80000044

// The frame being drawn.
inline SkyFrame& Frame() { return State().frame; }

// ---- projection and clipping (skydome_projection.cpp) ------------------------------------
// Projects p into screen x, y, z and reciprocal w.
void Project(const float p[3], float* sx, float* sy, float* sz, float* rhw);
void ProjectVertex(SkyVertex& v);
// The dome's and the ground's vertices.
void ProjectAll();
ClipVertex ToClip(const float p[3], uint32_t diffuse, uint32_t specular, float tu, float tv);
ClipVertex Clip(const SkyVertex& v, uint32_t diffuse, uint32_t specular, float tu, float tv);
// Whether a ring geometry can be walked: every index it uses lies in the array.
bool Walkable(const std::vector<SkyVertex>& v, int segments, int rings);
// The vertex of a ring geometry at (ring, segment); ring 0 is the pole.
inline const SkyVertex& At(const std::vector<SkyVertex>& v, int ring, int segment, int segments) {
  return v[size_t(1 + (ring - 1) * segments + segment)];
}

// The fan and strips over a ring geometry; attr(vertex, tu, tv) adds one
// vertex to the frame's triangles (tu, tv are its own u and v).
template <typename Attr>
void DrawRings(const std::vector<SkyVertex>& v, int n, int m, Attr attr) {
  if (!Walkable(v, n, m)) return;
  TriangleSink& sink = Frame().sink;
  sink.Begin(D3DPT_TRIANGLEFAN);
  attr(v[0], v[0].u, v[0].v);
  for (int s = 0; s <= n; ++s) {
    const SkyVertex& x = At(v, 1, s % n, n);
    attr(x, x.u, x.v);
  }
  for (int r = 2; r <= m; ++r) {
    sink.Next(D3DPT_TRIANGLESTRIP);
    for (int s = 0; s <= n; ++s) {
      const SkyVertex& a = At(v, r - 1, s % n, n);
      const SkyVertex& b = At(v, r, s % n, n);
      attr(a, a.u, a.v);
      attr(b, b.u, b.v);
    }
  }
  sink.End();
}

// ---- layers (skydome_layers.cpp) ------------------------------------------------------
// A part's textures and states, made at its first drawing.
void EnsureLoaded(SkyPart& p);
// The screens: flat layers over the whole viewport, scrolled with the view.
void Screens();
// The dome in its gradient colours (in place of the sky layers and boxes).
void GradientDome();
// The sky layers and the boxes (only the half boxes for the mirrored pass).
void SkyLayersAndBoxes(bool halfBoxesOnly);
// Sky and earth kinds: textured, specular, diffuse under the frame's mask.
void TexturedLayer(SkyPart& p, const std::vector<SkyVertex>& v, int n, int m);
// Cloud and fog kinds: tiled, one texture, no specular, unmasked diffuse.
void PlainLayer(SkyPart& p, const std::vector<SkyVertex>& v, int n, int m);
// A body or a horizon piece: one quad.
void RenderMesh(SkyMeshPart& p);
void Bodies();
void Clouds();
// What the sky dome reflects, drawn with the view mirrored in the horizon.
void MirroredPass();

}  // namespace qorsky
