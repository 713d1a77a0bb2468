// The sky's layers: the gradient dome, the sky and earth layers, the clouds
// and fogs, the bodies and horizon pieces, the boxes, the screens, and the
// mirrored pass that draws what the sky reflects.
#include <cmath>
#include <vector>

#include "qor/kernel/glport.h"
#include "qor/platform/d3dxmath.h"
#include "qor/platform/device.h"
#include "qor/utils/degrees.h"
#include "skydome_device.h"
#include "skydome_draw.h"
#include "skydome_internal.h"

namespace qorsky {

// Adds the gradient colours to what is already in the picture, as both blend factors are one.
void GradientDome() {
  const SkyDomeState& g = State();
  TriangleSink& sink = Frame().sink;
  GLPort_SetBlendFunctions(D3DBLEND_ONE, D3DBLEND_ONE);
  GLPort_SetVertexFormat(QORFVF_SCREENCOLORVERTEX);
  DrawRings(g.dome, g.s.domeSegments, g.s.domeRings,
            [&sink](const SkyVertex& x, float, float) { sink.Add(Clip(x, x.gradient, 0, 0, 0)); });
}

// Textures are loaded at a part's first drawing, not when it is set up.
void EnsureLoaded(SkyPart& p) {
  if (!p.loaded) p.Apply();
}

// Draws a layer over dome-shaped vertices, either with one texture over the whole shape or, when
// not tiled, with four textures that each cover a quarter turn.
void TexturedLayer(SkyPart& p, const std::vector<SkyVertex>& v, int n, int m) {
  SkyFrame& f = Frame();
  TriangleSink& sink = f.sink;
  EnsureLoaded(p);
  // Camera movement shifts the texture by the parallax factor: camera x 200 with parallax 0.001
  // moves u by 0.2.
  const float ou = f.camera[0] * p.parallax + p.uOffset;
  const float ov = f.camera[2] * p.parallax + p.vOffset;
  p.SetRenderState(f.frameTime);
  GLPort_SetVertexFormat(D3DFVF_TLVERTEX);
  auto attr = [&](const SkyVertex& x, float tu, float tv) {
    // The mask is all ones in the normal pass; the mirrored pass uses it to cut the top byte from
    // 0xFF to 0x80.
    sink.Add(Clip(x, x.diffuse & f.diffuseMask, x.specular, p.uScale * tu + ou, p.vScale * tv + ov));
  };
  if (p.tiled) {
    p.BindTexture(0);
    DrawRings(v, n, m, attr);
    return;
  }
  if (!Walkable(v, n, m)) return;
  // Quarters of q segments, one texture each; with n not a multiple of four the
  // last segments of every ring stay undrawn.
  const int q = n / 4;
  if (q < 1) return;
  const float fq = float(q), fm = float(m);
  for (int k = 0; k < 4; ++k) {
    p.BindTexture(k);
    sink.Begin(D3DPT_TRIANGLELIST);
    // The apex is sent anew for each triangle because its u differs each time. Ring 1 starts at
    // index 1, so with q = 4 and k = 1 the triangles use vertices 5-6, 6-7 and 7-8.
    for (int j = 1; j <= q - 1; ++j) {
      attr(v[0], float(j - 1) / fq, 0);
      attr(v[size_t(k * q + j)], float(j - 1) / fq, 1 / fm);
      attr(v[size_t(k * q + j + 1)], float(j) / fq, 1 / fm);
    }
    attr(v[0], float(q - 1) / fq, 0);
    attr(v[size_t(k * q + q)], float(q - 1) / fq, 1 / fm);
    // The closing triangle ends on the next quarter's first vertex; the last quarter wraps to
    // vertex 1.
    attr(v[k == 3 ? 1 : size_t(k * q + q + 1)], 1, 1 / fm);
    for (int r = 1; r <= m - 1; ++r) {
      sink.Next(D3DPT_TRIANGLESTRIP);
      for (int i = 0; i < q; ++i) {
        attr(At(v, r, k * q + i, n), float(i) / fq, float(r) / fm);
        attr(At(v, r + 1, k * q + i, n), float(i) / fq, float(r + 1) / fm);
      }
      // This shared column gets u = 1 here and u = 0 in the next quarter, so each texture ends
      // exactly at the seam.
      const int next = k == 3 ? 0 : (k + 1) * q;
      attr(At(v, r, next, n), 1, float(r) / fm);
      attr(At(v, r + 1, next, n), 1, float(r + 1) / fm);
    }
    // Drawn before the next quarter binds its texture, since one list holds one texture.
    sink.End();
  }
}

// Like a tiled TexturedLayer, but without specular, so fading adds no haze colour here. The vertex
// diffuse is also passed without diffuseMask.
void PlainLayer(SkyPart& p, const std::vector<SkyVertex>& v, int n, int m) {
  SkyFrame& f = Frame();
  EnsureLoaded(p);
  const float ou = f.camera[0] * p.parallax + p.uOffset;
  const float ov = f.camera[2] * p.parallax + p.vOffset;
  p.SetRenderState(f.frameTime);
  GLPort_SetVertexFormat(QORFVF_SCREENVERTEX);
  p.BindTexture(0);
  DrawRings(v, n, m, [&](const SkyVertex& x, float tu, float tv) {
    f.sink.Add(Clip(x, x.diffuse, 0, p.uScale * tu + ou, p.vScale * tv + ov));
  });
}

void RenderMesh(SkyMeshPart& p) {
  SkyFrame& f = Frame();
  TriangleSink& sink = f.sink;
  EnsureLoaded(p);
  p.SetRenderState(f.frameTime);
  p.BindTexture(0);
  // Corners are projected at each drawing and so follow the current f.sky; MirroredPass need not
  // reproject them.
  for (SkyVertex& c : p.corners) ProjectVertex(c);
  GLPort_SetVertexFormat(QORFVF_SCREENVERTEX);
  sink.Begin(GLPORT_QUADS);
  // The part's own colour is used for all four corners, not the diffuse stored in them.
  for (const SkyVertex& c : p.corners) sink.Add(Clip(c, p.color, 0, c.u, c.v));
  sink.End();
}

namespace {

void RenderBox(BoxPart& box) {
  SkyFrame& f = Frame();
  TriangleSink& sink = f.sink;
  if (!box.loaded) box.ApplyBox();
  GLPort_SetVertexFormat(QORFVF_SCREENVERTEX);
  GLPort_Diffuse(f.diffuseMask);
  GLPort_SetTextureAddress(box.addressU, box.addressV);
  // The walls of a half box stop at height 0 and its floor is skipped below. The texture still
  // runs from 0 to 1, over 50 units instead of 100.
  const float lo = box.halfBox ? 0.0f : -50.0f;
  struct Face {
    BoxFace face;
    float c[4][3];
  };
  const Face faces[] = {
      {kFront, {{50, 50, 50}, {50, lo, 50}, {-50, lo, 50}, {-50, 50, 50}}},
      {kRight, {{50, 50, -50}, {50, lo, -50}, {50, lo, 50}, {50, 50, 50}}},
      {kBack, {{-50, 50, -50}, {-50, lo, -50}, {50, lo, -50}, {50, 50, -50}}},
      {kLeft, {{-50, 50, 50}, {-50, lo, 50}, {-50, lo, -50}, {-50, 50, -50}}},
      {kUp, {{-50, 50, -50}, {50, 50, -50}, {50, 50, 50}, {-50, 50, 50}}},
      {kDown, {{50, -50, -50}, {-50, -50, -50}, {-50, -50, 50}, {50, -50, 50}}},
  };
  // Fits the corner order of the wall faces: top, bottom, bottom, top, with u changing between the
  // second and third corner.
  const float tu[4] = {0, 0, 1, 1}, tv[4] = {0, 1, 1, 0};
  for (const Face& face : faces) {
    if (face.face == kDown && box.halfBox) continue;
    TexBind(box.faces[face.face]);
    sink.Begin(GLPORT_QUADS);
    for (int i = 0; i < 4; ++i) sink.Add(ToClip(face.c[i], f.diffuseMask, 0, tu[i], tv[i]));
    sink.End();
  }
}

}  // namespace

// Covers the viewport with a texture that scrolls as the camera turns: yaw and pitch, as fractions
// of a full turn, become texture coordinates.
void Screens() {
  SkyDomeState& g = State();
  SkyFrame& f = Frame();
  const D3DMATRIX& v = f.view;
  const D3DMATRIX& p = f.projection;
  // Half the field of view as a fraction of a turn: a _11 of 1 means 45 degrees, or 0.125.
  const float fx = std::atan(1.0f / p._11) / kTwoPi;
  const float fy = std::atan(1.0f / p._22) / kTwoPi;
  const float yaw = std::atan2(v._33, v._13) / kTwoPi;
  // Rounding can push the matrix entry slightly past 1, where asin would return NaN.
  float s23 = v._23 < -1 ? -1 : (v._23 > 1 ? 1 : v._23);
  const float pitch = std::asin(s23) / kTwoPi;
  const float D[3] = {-(yaw + 0.5f), -(pitch + 0.5f), 0};
  // The world's down vector turned by the view's rotation.
  float L = -v._21, M = -v._22;
  const float l = std::sqrt(L * L + M * M);
  if (l > 0) {
    L /= l;
    M /= l;
  }
  // Half the screen's width and height in texture units, turned with the camera's roll. A level
  // camera has L = 0 and M = -1, giving E = (fx, 0) and F = (0, -fy).
  const float E[3] = {fx * -M, fx * -L, 0};
  const float F[3] = {fy * -L, fy * M, 0};
  const float se[4] = {-1, 1, 1, -1}, sf[4] = {-1, -1, 1, 1};
  for (int c = 0; c < 4; ++c)
    for (int i = 0; i < 3; ++i) f.corners[c][i] = D[i] + se[c] * E[i] + sf[c] * F[i];
  // Same corner order as se and sf: top left, top right, bottom right, bottom left.
  const float px[4] = {f.left, f.right, f.right, f.left}, py[4] = {f.top, f.top, f.bottom, f.bottom};
  for (int i = 0; i < g.s.screenCount && i < QORSKYDOME_MAX_SCREENS; ++i) {
    SkyPart& s = g.screens[i];
    EnsureLoaded(s);
    s.SetRenderState(f.frameTime);
    s.BindTexture(0);
    GLPort_SetVertexFormat(kFmtScreenTextured);
    GLPort_BeginPrimitive(GLPORT_QUADS);
    for (int c = 0; c < 4; ++c) {
      GLPort_TexCoords1(s.uScale * f.corners[c][0], s.vScale * f.corners[c][1], 0, 0);
      GLPort_Vertex(px[c], py[c], 0, 0.5f);
    }
    GLPort_EndPrimitive();
  }
}

// The mirrored pass asks for half boxes only, while the sky layers are drawn in both cases.
void SkyLayersAndBoxes(bool halfBoxesOnly) {
  SkyDomeState& g = State();
  for (int i = 0; i < g.s.skyCount && i < QORSKYDOME_MAX_SKIES; ++i)
    TexturedLayer(g.skies[i], g.dome, g.s.domeSegments, g.s.domeRings);
  for (int i = 0; i < g.s.boxCount && i < QORSKYDOME_MAX_BOXES; ++i)
    if (!halfBoxesOnly || g.boxes[i].halfBox) RenderBox(g.boxes[i]);
}

void Bodies() {
  SkyDomeState& g = State();
  for (int i = 0; i < g.s.bodyCount && i < QORSKYDOME_MAX_BODIES; ++i) RenderMesh(g.bodies[i]);
}

void Clouds() {
  SkyDomeState& g = State();
  for (int i = 0; i < g.s.cloudCount && i < QORSKYDOME_MAX_CLOUDS; ++i)
    PlainLayer(g.clouds[i], g.dome, g.s.domeSegments, g.s.domeRings);
}

// Draws the reflected parts upside down by negating the view's second row, which multiplies y: a
// point at height 30 lands where one at -30 would. The view, the dome's projected positions and
// the mask are all put back before it returns.
void MirroredPass() {
  SkyDomeState& g = State();
  SkyFrame& f = Frame();
  f.view._21 = -f.view._21;
  f.view._22 = -f.view._22;
  f.view._23 = -f.view._23;
  f.sky = qorMatrix_Product(f.view, f.projection);
  // Dome vertices keep their projected positions, so they must be projected again whenever f.sky
  // changes. The ground is left out because nothing drawn here walks it.
  for (SkyVertex& v : g.dome) ProjectVertex(v);
  f.diffuseMask = 0x80FFFFFFu;
  if (g.s.reflectSky) SkyLayersAndBoxes(true);
  if (g.s.reflectBodies) Bodies();
  if (g.s.reflectClouds) Clouds();
  // Left at the mirrored value, the mask would also cut the alpha of layers drawn later.
  f.diffuseMask = 0xFFFFFFFFu;
  // Horizon pieces and luminaries are drawn with the normal view again.
  f.view._21 = -f.view._21;
  f.view._22 = -f.view._22;
  f.view._23 = -f.view._23;
  f.sky = qorMatrix_Product(f.view, f.projection);
  for (SkyVertex& v : g.dome) ProjectVertex(v);
}

}  // namespace qorsky
