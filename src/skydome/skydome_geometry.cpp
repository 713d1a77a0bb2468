// Dome, ground and horizon geometry, fading and the dome colour gradient.
#include <algorithm>
#include <cmath>

#include "qor/kernel/glport.h"
#include "qor/utils/degrees.h"
#include "qor/utils/vec3.h"
#include "skydome_internal.h"

namespace qorsky {

namespace {

// Vertex count of a ring geometry; negative segment counts build none.
int32_t VertexCount(int segments, int rings) { return segments > 0 ? segments * rings + 1 : 1; }
}  // namespace

// Builds a spherical cap whose rim is a circle of radius 100 at height -h: one apex vertex, then
// n/4 rings of n vertices, from the top down to the rim. With n below 4 there are no rings, so
// only the apex is stored and the ring loop with its division by m never runs.
void SetupDome(int n, float angle, float h) {
  SkyDomeState& g = State();
  if (n < 0) n = 0;
  const int m = n / 4;
  g.s.domeSegments = n;
  g.s.domeRings = m;
  g.s.domeRadius = 100.0f;
  g.s.domeVertexCount = VertexCount(n, m);
  // Replaces the old vertices with default ones, so fading and gradient colours set earlier are
  // lost and must be applied again after this.
  g.dome.assign(size_t(g.s.domeVertexCount), SkyVertex());
  // The sphere's centre lies o below the rim plane. An angle of 90 gives theta 0, R 100 and o 0, a
  // half sphere; an angle of 30 gives R 200 and o about 173.2, a flat cap only 26.8 high.
  const float theta = (90.0f - angle) / 180.0f * kPi;
  const float R = 100.0f / std::cos(theta);
  const float o = std::sin(theta) * R;
  SkyVertex& apex = g.dome[0];
  apex.x = 0;
  apex.y = R - o - h;
  apex.z = 0;
  apex.u = apex.v = 0.5f;
  apex.diffuse = 0xFFFFFFFFu;
  for (int r = 1; r <= m; ++r) {
    const float phi = (angle / float(m)) * float(r) * kDegreesToRadians;
    const float ringY = R * std::cos(phi) - o;
    for (int s = 0; s < n; ++s) {
      // The half step puts vertices either side of the axis: with 4 segments they sit at 45, 135,
      // 225 and 315 degrees.
      const float psi = (float(s) + 0.5f) * 360.0f / float(n) * kDegreesToRadians;
      // Ring r starts at 1 + (r - 1) * n, after the apex at 0. The gradient and the layer drawing
      // rely on this layout.
      SkyVertex& v = g.dome[size_t(1 + (r - 1) * n + s)];
      v.x = -R * std::sin(phi) * std::cos(psi);
      v.z = R * std::sin(phi) * std::sin(psi);
      v.y = ringY - h;
      // Maps x and z from -100..100 to 0..1, a flat projection from above with the apex at 0.5.
      v.u = (v.x / 100.0f + 1.0f) * 0.5f;
      v.v = (v.z / 100.0f + 1.0f) * 0.5f;
      v.diffuse = 0xFFFFFFFFu;
    }
  }
  g.s.hasDome = 1;
}

// Lays out a flat disc at height -h in the same vertex order as the dome, so the same ring walk
// fits both.
void SetupGround(int n, float h) {
  SkyDomeState& g = State();
  if (n < 0) n = 0;
  const int m = n / 4;
  g.s.groundSegments = n;
  g.s.groundRings = m;
  g.s.groundRadius = 100.0f;
  g.s.groundVertexCount = VertexCount(n, m);
  g.ground.assign(size_t(g.s.groundVertexCount), SkyVertex());
  SkyVertex& c = g.ground[0];
  c.x = 0;
  c.y = -h;
  c.z = 0;
  c.u = c.v = 0.5f;
  for (int r = 1; r <= m; ++r) {
    const float d = float(r) * 100.0f / float(m);
    for (int s = 0; s < n; ++s) {
      // Sine and cosine are placed so that vertex s lies a quarter turn ahead of dome vertex s.
      // When n is a multiple of four and h is equal, the two rims share the same points.
      const float psi = (float(s) + 0.5f) * kTwoPi / float(n);
      SkyVertex& v = g.ground[size_t(1 + (r - 1) * n + s)];
      v.x = d * std::sin(psi);
      v.y = -h;
      v.z = d * std::cos(psi);
      v.u = (v.x / 100.0f + 1.0f) * 0.5f;
      v.v = (v.z / 100.0f + 1.0f) * 0.5f;
    }
  }
  g.s.hasGround = 1;
}

namespace {

// Blends from the plain texture at the centre to a haze colour at the rim: diffuse dims the
// texture by 1 - t while specular adds t of the colour. With exponent 1 a vertex halfway out has t
// = 0.25, so diffuse is 0.75 and a red of 200 adds about 0.196.
void Fade(std::vector<SkyVertex>& vertices, float radius, float red, float green, float blue, float e) {
  const float r2 = radius * radius;
  for (SkyVertex& v : vertices) {
    const float t = std::pow((v.x * v.x + v.z * v.z) / r2, e);
    v.diffuse = GLPort_MakeRGBA(1 - t, 1 - t, 1 - t, 255);
    v.specular = GLPort_MakeRGBA(t * red / 255.0f, t * green / 255.0f, t * blue / 255.0f, 255);
  }
}

// Interpolates the colour at x between neighbouring keys. Needs at least two keys sorted by
// position.
uint32_t Eval(const DomeColorKey* keys, int count, float x) {
  // Starting at 1 keeps keys[k - 1] valid. For keys at 0, 0.5 and 1, an x of 0.25 stops at k = 1
  // and takes half of each neighbour.
  int k = 1;
  while (k < count - 1 && keys[k].position < x) ++k;
  const DomeColorKey& p = keys[k - 1];
  const DomeColorKey& q = keys[k];
  const float span = q.position - p.position;
  // Two keys at one position: the later key's colour.
  const float w = span > 0 ? 1.0f / span : 0.0f;
  float a = (q.position - x) * w, b = (x - p.position) * w;
  if (span <= 0) {
    a = 0;
    b = 1;
  }
  return GLPort_MakeRGBA(b * q.red + a * p.red, b * q.green + a * p.green, b * q.blue + a * p.blue,
                         b * q.alpha + a * p.alpha);
}

}  // namespace

}  // namespace qorsky

using namespace qorsky;

HRESULT qorSkyDome_SetupDomeGeometry(int segments, float angle, float offset) {
  SetupDome(segments, angle, offset);
  return S_OK;
}

HRESULT qorSkyDome_SetupGroundGeometry(int segments, float offset) {
  SetupGround(segments, offset);
  return S_OK;
}

// Only records the ring's measures; the pieces themselves are made by qorSkyDome_CreateHorizont,
// which fails until this has run.
HRESULT qorSkyDome_SetupHorizontGeometry(int segments, float height, float offset) {
  Settings& s = State().s;
  s.horizonSegments = segments;
  s.horizonRadius = 100.0f;
  s.horizonHeight = height;
  s.horizonCentre[0] = 0;
  // Middle of a band from -offset to height - offset: height 20 and offset 5 give 5, for a band
  // from -5 to 15.
  s.horizonCentre[1] = height * 0.5f - offset;
  s.horizonCentre[2] = 0;
  s.hasHorizon = 1;
  return S_OK;
}

// The flag bits combine: 3 sets up dome and ground and leaves the horizon settings as they were.
HRESULT qorSkyDome_SetupGeometry(int segments, float angle, float height, float offset, uint32_t flags) {
  if (flags & 1) qorSkyDome_SetupDomeGeometry(segments, angle, offset);
  if (flags & 2) qorSkyDome_SetupGroundGeometry(segments, offset);
  if (flags & 4) qorSkyDome_SetupHorizontGeometry(segments, height, offset);
  return S_OK;
}

HRESULT qorSkyDome_CreateHorizont(const char* textures, float brightness) {
  SkyDomeState& g = State();
  const int n = g.s.horizonSegments;
  // Checked before anything is written, so the loop below stays inside g.horizon. Pieces of
  // earlier calls count too, because new ones are appended.
  if (!g.s.hasHorizon || n <= 0 || n >= QORSKYDOME_MAX_HORIZON_PIECES - g.s.horizonPieceCount) return E_FAIL;
  static char names[kMaxNames][kListBytes];
  const int count = ParseTextureList(textures, names, kMaxNames);
  if (count == 0) return E_FAIL;
  const float step = kTwoPi / float(n);
  // Chord of one segment, so that neighbouring pieces meet on the circle. With 4 segments the
  // width is about 141.4 and each centre lies about 70.7 from the axis.
  const float width = std::sin(step * 0.5f) * 2.0f * g.s.horizonRadius;
  float P[3] = {0, 0, std::cos(step * 0.5f) * g.s.horizonRadius};
  const float b = brightness * 0.01f;
  const float cs = std::cos(step), sn = std::sin(step);
  for (int i = 0; i < n; ++i) {
    const D3DVECTOR centre{P[0] + g.s.horizonCentre[0], P[1] + g.s.horizonCentre[1], P[2] + g.s.horizonCentre[2]};
    float d[3] = {P[0], P[1], P[2]};
    qorutils::NormalizeByDivision(d);
    SkyMeshPart& piece = g.horizon[g.s.horizonPieceCount];
    piece = SkyMeshPart();
    // Names repeat around the ring: two names over eight segments alternate.
    piece.SetupGeometry(names[i % count], centre, D3DVECTOR{d[0], d[1], d[2]}, width, g.s.horizonHeight, 1.0f,
                        1.0f, 0, 0, b, b, b, 1.0f, 3);
    ++g.s.horizonPieceCount;
    // Turn P about the y axis by step.
    const float x = P[0] * cs + P[2] * sn, z = -P[0] * sn + P[2] * cs;
    P[0] = x;
    P[2] = z;
  }
  return S_OK;
}

HRESULT qorSkyDome_EnableDomeFading(float red, float green, float blue, float exponent) {
  SkyDomeState& g = State();
  if (!g.s.hasDome) return E_FAIL;
  Fade(g.dome, g.s.domeRadius, red, green, blue, exponent);
  return S_OK;
}

HRESULT qorSkyDome_EnableGroundFading(float red, float green, float blue, float exponent) {
  SkyDomeState& g = State();
  if (!g.s.hasGround) return E_FAIL;
  Fade(g.ground, g.s.groundRadius, red, green, blue, exponent);
  return S_OK;
}

// Either half may be absent; its failure is dropped and the call still returns S_OK.
HRESULT qorSkyDome_EnableFading(float red, float green, float blue, float domeExponent, float groundExponent) {
  qorSkyDome_EnableDomeFading(red, green, blue, domeExponent);
  qorSkyDome_EnableGroundFading(red, green, blue, groundExponent);
  return S_OK;
}

// Opens an empty key list, dropping the keys of any earlier gradient.
HRESULT qorSkyDome_BeginDomeGradient() {
  SkyDomeState& g = State();
  if (!g.s.hasDome) return E_FAIL;
  g.s.colorKeyCount = 0;
  g.s.gradientOpen = 1;
  return S_OK;
}

HRESULT qorSkyDome_AddDomeColor(float position, float red, float green, float blue) {
  SkyDomeState& g = State();
  if (!g.s.gradientOpen || g.s.colorKeyCount >= QORSKYDOME_MAX_COLOR_KEYS) return E_FAIL;
  // Position comes in percent and colours in 0..255, so a position of 50 is stored as 0.5.
  g.keys[g.s.colorKeyCount++] = {position * 0.01f, red / 255.0f, green / 255.0f, blue / 255.0f, 0.0f};
  return S_OK;
}

HRESULT qorSkyDome_EndDomeGradient() {
  SkyDomeState& g = State();
  if (!g.s.gradientOpen) return E_FAIL;
  g.s.gradientOpen = 0;
  const int n = g.s.colorKeyCount;
  // Fewer than two keys, or no dome left to colour (reset since the begin):
  // the list closes and nothing is coloured.
  if (n < 2 || !g.s.hasDome || g.dome.empty()) return S_OK;
  DomeColorKey* k = g.keys;
  // Eval needs ascending positions; sorting here lets callers add keys in any order.
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j)
      if (k[j].position < k[i].position) std::swap(k[i], k[j]);
  // Moves the end keys out to 0 and 1 so that they span every ring. Keys at 20 and 80 percent thus
  // stretch over the whole dome instead of leaving flat ends.
  if (k[0].position > 0) k[0].position = 0;
  if (k[n - 1].position < 1) k[n - 1].position = 1;
  g.dome[0].gradient = Eval(k, n, 0);
  const int segments = g.s.domeSegments, rings = g.s.domeRings;
  for (int r = 1; r <= rings; ++r) {
    const uint32_t c = Eval(k, n, float(r) / float(rings));
    for (int s = 0; s < segments; ++s) {
      size_t index = size_t(1 + (r - 1) * segments + s);
      if (index < g.dome.size()) g.dome[index].gradient = c;
    }
  }
  g.s.gradientApplied = 1;
  return S_OK;
}
