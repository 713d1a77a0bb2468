// The lighting model: lit vertex arrays and the colour of a height-field point,
// with the shadow marches and the box casters' shadow cylinders.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "qor/utils/fastmath.h"
#include "qor/utils/vec3.h"
#include "terrashader_internal.h"

namespace qorterrashader {

namespace {

using qorutils::Dot;
using qorutils::Length;
using qorutils::Scale;
using qorutils::Sub;

// Computes the light reaching a point and decides whether terrain or box casters hold it back.
// OmniTerm and SpotTerm serve two users. The vertex export marches over the height field towards
// each shadow-casting light that reaches a vertex, while PointColour reads the light's shadow map
// and adds casters and fog. In shadow-only mode PointColour runs the same point march to fill
// those maps. Grid space and lights in State() must be prepared first, which the vertex export
// does itself and PointColour leaves to its caller.
inline bool StrictlyInside(const ShaderLight& l, const D3DVECTOR& p) {
  return p.x > l.boxMin.x && p.x < l.boxMax.x && p.y > l.boxMin.y && p.y < l.boxMax.y && p.z > l.boxMin.z &&
         p.z < l.boxMax.z;
}

// Callers pass positive values only, since a negative base with a fractional power gives NaN.
inline float Power(float i) { return std::pow(i, State().power); }

inline void AddLight(float sum[3], const float colour[3], float intensity, float i) {
  sum[0] += colour[0] * intensity * i;
  sum[1] += colour[1] * intensity * i;
  sum[2] += colour[2] * intensity * i;
}

// The range attenuation: 1 inside the inner range, falling to 0 at the outer
// one; 0 or less means the light does not reach.
inline float Attenuation(float dist, float inner, float outer, float rangeRecip) {
  // With ranges 10 and 30 and a reciprocal of -1/20, distance 25 gives -5 * -1/20 = 0.25. A
  // reciprocal of 0 gives 0 from the inner range on.
  return dist < inner ? 1.0f : (dist - outer) * rangeRecip;
}

// The light from a point source at distance dist along the unit vector u: the
// term -(u.N) scaled by the attenuation, before the exponent; the reversed
// normal serves a two-sided surface turned away. 0 when the light does not reach.
template <class PointLight>
float FacingTerm(const PointLight& l, float dist, const D3DVECTOR& u, const D3DVECTOR& n, bool twoSided) {
  const float a = Attenuation(dist, l.inner, l.outer, l.rangeRecip);
  if (!(a > 0.0f)) return 0.0f;
  // u points from the light to the surface, so a side facing the light has a negative dot product;
  // the minus makes it positive.
  float i = -Dot(u, n) * a;
  if (!(i > 0.0f)) {
    if (!twoSided) return 0.0f;
    i = -i;
    // Tested again because an edge-on surface stays 0 and NaN passes no comparison.
    if (!(i > 0.0f)) return 0.0f;
  }
  return i;
}

float OmniTerm(const ShaderOmniLight& l, const D3DVECTOR& point, const D3DVECTOR& n, bool twoSided) {
  const D3DVECTOR d = Sub(point, l.position);
  const float dist = Length(d);
  // A point exactly at the light has no direction and gets nothing.
  if (!(dist > 0.0f)) return 0.0f;
  const float i = FacingTerm(l, dist, Scale(d, 1.0f / dist), n, twoSided);
  return i > 0.0f ? Power(i) : 0.0f;
}

float SpotTerm(const ShaderSpotLight& l, const D3DVECTOR& point, const D3DVECTOR& n, bool twoSided) {
  const D3DVECTOR d = Sub(point, l.position);
  const float dist2 = Dot(d, d);
  // Comparing squares drops points out of range before the square root is taken.
  if (!(dist2 < l.outer * l.outer)) return 0.0f;
  const float dist = std::sqrt(dist2);
  if (!(dist > 0.0f)) return 0.0f;
  const D3DVECTOR u = Scale(d, 1.0f / dist);
  float i = FacingTerm(l, dist, u, n, twoSided);
  if (!(i > 0.0f)) return 0.0f;
  i = Power(i);
  const float c = Dot(l.direction, u);
  if (!(c > l.cosOuter)) return 0.0f;
  // Between the two cones the light fades by angle. With cosOuter 0.5, coneRecip 2.5 and c = 0.7
  // the base is 0.5, raised to the exponent.
  if (c < l.cosInner) i *= std::pow((c - l.cosOuter) * l.coneRecip, l.exponent);
  return i > 0.0f ? i : 0.0f;
}

// The 3 x 3 block of samples from (bx, bz); samples past the field repeat its
// last column or row.
void LoadBlock(PointScratch& s, int32_t bx, int32_t bz) {
  // Neighbouring points often share a block, so the nine reads are skipped. The scratch therefore
  // holds samples of one field and must not be reused after the field changes.
  if (s.blockX == bx && s.blockZ == bz) return;
  const ShaderHeightField& f = State().field;
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b)
      s.h[a][b] = float(Sample(std::min(bx + a, f.width - 1), std::min(bz + b, f.height - 1)));
  s.blockX = bx;
  s.blockZ = bz;
}

}  // namespace

// Reads without a bounds check, so callers clamp or test the indices. The pitch is in bytes, and
// memcpy allows rows that are not aligned for 16-bit reads.
uint16_t Sample(int32_t column, int32_t row) {
  const ShaderHeightField& f = State().field;
  uint16_t v;
  std::memcpy(&v, f.samples + int64_t(row) * f.pitch + 2 * int64_t(column), sizeof v);
  return v;
}

// Maps sample 0 to the field's minimum and 65535 to its maximum.
float SampleHeight(int32_t column, int32_t row) {
  const ShaderHeightField& f = State().field;
  return f.minimum + float(Sample(column, row)) * (f.maximum - f.minimum) * kHeightUnit;
}

// Grid x and z count samples and grid y uses the scale of the 16-bit samples, so heights can be
// compared with them directly. GridToWorld is the inverse.
D3DVECTOR WorldToGrid(const D3DVECTOR& w) {
  const GridSpace& g = State().grid;
  return {(w.x - g.origin.x) * g.worldToGrid.x, (w.y - g.origin.y) * g.worldToGrid.y,
          (w.z - g.origin.z) * g.worldToGrid.z};
}

D3DVECTOR GridToWorld(const D3DVECTOR& p) {
  const GridSpace& g = State().grid;
  return {p.x * g.gridToWorld.x + g.origin.x, p.y * g.gridToWorld.y + g.origin.y,
          p.z * g.gridToWorld.z + g.origin.z};
}

// Marches from grid point g towards the light and reports whether any visited sample is higher
// than the ray.
bool DirectionalBlocked(const ShaderDirLight& l, const D3DVECTOR& g) {
  const ShaderHeightField& f = State().field;
  const float m = float(std::max(std::max(f.width, f.height), 65535));
  // gridDirection has length m, so each step is 2048 grid units long. For m = 65535 that is about
  // 1/32 of the way, or at most 31 tests.
  const float s = 4.0f * 512.0f / m;
  const D3DVECTOR d = Scale(l.gridDirection, s);
  // The march starts one step away, so the point's own sample is not what decides.
  D3DVECTOR p = {g.x + d.x, g.y + d.y, g.z + d.z};
  float t = s;
  // Above 65535 no sample can be higher, and outside the field there is no ground, so both end the
  // march unblocked.
  while (p.y <= 65535.0f && t <= 1.0f && p.x >= 0.0f && p.x < float(f.width) && p.z >= 0.0f &&
         p.z < float(f.height)) {
    if (Height16(p.y) < Sample(Trunc(p.x), Trunc(p.z))) return true;
    t += s;
    p = {p.x + d.x, p.y + d.y, p.z + d.z};
  }
  return false;
}

// Like DirectionalBlocked, but the march ends before the light's position.
bool PointBlocked(const D3DVECTOR& g, const D3DVECTOR& lightGrid) {
  const ShaderHeightField& f = State().field;
  const D3DVECTOR d = Sub(lightGrid, g);
  // Heights count 1/512, so one step covers at most 4 samples sideways or 2048 height units,
  // whichever limit is met first.
  const float m = std::max(std::max(std::fabs(d.x), std::fabs(d.y) / 512.0f), std::fabs(d.z));
  if (!(m > 0.0f)) return false;  // the point is at the light
  const float s = 4.0f / m;
  const D3DVECTOR step = Scale(d, s);
  D3DVECTOR p = {g.x + step.x, g.y + step.y, g.z + step.z};
  float t = s;
  for (;;) {
    if (p.y >= 65535.0f) return false;
    if (p.y < 0.0f) return true;  // under the lowest ground: a light below the field
    // t moves ahead of the test so that the march stops short of the light. For m = 16 a step is
    // 0.25, and only the points at 0.25 and 0.5 of the way are compared with the ground.
    t += s;
    if (t >= 1.0f) return false;
    if (p.x < 0.0f || p.z < 0.0f || p.x >= float(f.width) || p.z >= float(f.height)) return false;
    if (Height16(p.y) < Sample(Trunc(p.x), Trunc(p.z))) return true;
    p = {p.x + step.x, p.y + step.y, p.z + step.z};
  }
}

// Shadow of a cylinder of radius 1 around the axis through the origin along u, which must be a
// unit vector. Removing the part of p along u leaves its distance from the axis.
float CylinderFactor(const D3DVECTOR& p, const D3DVECTOR& u) {
  const D3DVECTOR q = Sub(p, Scale(u, Dot(p, u)));
  const float qq = Dot(q, q);
  if (!(qq < 1.0f)) return 1.0f;
  // Fully dark up to distance 0.5, then rising evenly to full light at 1: distance 0.75 gives 0.5.
  const float f = 2.0f * std::sqrt(qq) - 1.0f;
  return f > 0.0f ? f : 0.0f;
}

// p and b are the point and the light in box space. The line through them is projected on three
// axis planes, and missing the square from -1 to 1 in one of them proves that it misses the box;
// otherwise the cylinder decides.
float PointCasterFactor(const D3DVECTOR& p, const D3DVECTOR& b) {
  // Axis planes (a against c): x against y, z against y, z against x.
  const float D3DVECTOR::*axes[3][2] = {{&D3DVECTOR::x, &D3DVECTOR::y},
                                         {&D3DVECTOR::z, &D3DVECTOR::y},
                                         {&D3DVECTOR::z, &D3DVECTOR::x}};
  for (const auto& plane : axes) {
    const float pa = p.*plane[0], pc = p.*plane[1], ba = b.*plane[0], bc = b.*plane[1];
    if (bc == pc) continue;  // decides nothing
    bool crossing = false;
    for (float c : {1.0f, -1.0f}) {
      // Where the line meets the square's sides c = 1 and c = -1. A line from (3, 0) to (0, 4)
      // meets them at a = 2.25 and 3.75, both outside.
      const float a = pa + (c - pc) / (bc - pc) * (ba - pa);
      if (a >= -1.0f && a <= 1.0f) crossing = true;
    }
    if (ba != pa) {
      for (float a : {1.0f, -1.0f}) {
        const float c = pc + (a - pa) / (ba - pa) * (bc - pc);
        if (c >= -1.0f && c <= 1.0f) crossing = true;
      }
      // Ruling out needs all four sides checked, so a line on which a stays constant is left to
      // the other planes.
      if (!crossing) return 1.0f;
    }
  }
  D3DVECTOR u = Sub(b, p);
  VectorNormalize(&u);
  return CylinderFactor(p, u);
}

void PointColour(PointScratch& scratch, float x, float z, bool shadowOnly, float rgb[3]) {
  const ShaderState& s = State();
  const ShaderHeightField& f = s.field;
  const GridSpace& grid = s.grid;
  // The block starts at the point's sample, held inside the field so that all
  // nine samples exist; a point past the last full cell takes the block's edge.
  const int32_t ix = Trunc(x), iz = Trunc(z);
  // Stopping at width - 3 and height - 3 keeps column bx + 2 and row bz + 2 inside; in a field
  // narrower than 3 the block starts at 0 and LoadBlock repeats the edge.
  const int32_t bx = std::max(0, std::min(ix, f.width - 3)), bz = std::max(0, std::min(iz, f.height - 3));
  const float fx = std::max(0.0f, std::min(x - float(bx), 1.0f));
  const float fz = std::max(0.0f, std::min(z - float(bz), 1.0f));
  LoadBlock(scratch, bx, bz);
  // Bilinear weights that sum to 1: fx = 0.25 and fz = 0.5 give w11 = 0.125, w01 = 0.375, w00 =
  // 0.375 and w10 = 0.125.
  const float w11 = fx * fz, w01 = fz - w11, w00 = 1.0f - fx - w01, w10 = fx - w11;
  const float (&h)[3][3] = scratch.h;
  const float height = w00 * h[0][0] + w10 * h[1][0] + w01 * h[0][1] + w11 * h[1][1];
  rgb[0] = s.ambient[0], rgb[1] = s.ambient[1], rgb[2] = s.ambient[2];
  const float worldY = height * grid.gridToWorld.y + grid.origin.y;
  // Ground below zero keeps the plain ambient colour, without lights or fog, and the shadow pass
  // leaves its map bytes at 0.
  if (s.belowZero == 0 && worldY < 0.0f) return;
  const D3DVECTOR point = GridToWorld({x, height, z});
  // hx and hz are the heights one sample further along x and z, taken with the same weights, so
  // the slope changes smoothly between samples.
  const float hx = w00 * h[1][0] + w10 * h[2][0] + w01 * h[1][1] + w11 * h[2][1];
  const float hz = w00 * h[0][1] + w10 * h[1][1] + w01 * h[0][2] + w11 * h[1][2];
  const D3DVECTOR& sc = grid.gridToWorld;
  // Equal heights give a normal straight up; ground rising along x tilts it towards negative x.
  D3DVECTOR n = {(height - hx) * sc.y * sc.z, sc.x * sc.z, (height - hz) * sc.x * sc.y};
  VectorNormalize(&n);

  if (!shadowOnly) {
    // Done once per point, because the positions in box space are the same for all lights.
    for (int32_t k = 0; k < s.casterCount; ++k) scratch.casterPoints[k] = ToBoxSpace(*s.casters[k], point);
    for (int32_t li = 0; li < s.dirCount; ++li) {
      const ShaderDirLight& l = *s.dir[li];
      float i = Dot(n, l.toLight);
      if (!(i > 0.0f)) continue;
      i = Power(i);
      if (l.shadow) i *= SampleMap(l, x, z) * kChannel;
      const D3DVECTOR& d = l.direction;
      // Follows the light's direction to the plane y = 0, where the casters' footprints lie. At
      // height 10 with direction (0.6, -0.8, 0), px is 7.5 beyond the point's x.
      const float px = point.x - point.y / d.y * d.x, pz = point.z - point.y / d.y * d.z;
      // Limited to casterTerms, because the light holds terms for just its first casters.
      for (int32_t k = 0; k < l.casterTerms; ++k) {
        const DirCasterTerm& t = l.casters[k];
        if (!s.casters[k]->active) continue;
        if (px >= t.minX && px <= t.maxX && pz >= t.minZ && pz <= t.maxZ)
          i *= CylinderFactor(scratch.casterPoints[k], t.direction);
      }
      AddLight(rgb, l.colour, l.intensity, i);
    }
  }

  // Omni and spot lights share the shadow handling.
  auto local = [&](const ShaderLight& l, const D3DVECTOR& lightGrid, const D3DVECTOR* casterPoints,
                   const float colour[3], float intensity, float i) {
    if (!shadowOnly) {
      if (l.shadow) i *= SampleMap(l, x, z) * kChannel;
      if (i > 0.0f)
        for (int32_t k = 0; k < l.casterTerms; ++k)
          if (s.casters[k]->active) i *= PointCasterFactor(scratch.casterPoints[k], casterPoints[k]);
      AddLight(rgb, colour, intensity, i);
    } else if (l.shadowMap && !PointBlocked({x, height, z}, lightGrid)) {
      // The shadow pass calls with whole grid coordinates, so each point sets its own byte.
      // Blocked points write nothing and keep the 0 from the cleared map.
      const int32_t c = ix - l.firstColumn, r = iz - l.firstRow;
      if (c >= 0 && c < l.mapWidth && r >= 0 && r < l.mapHeight) l.shadowMap[c + r * l.mapWidth] = 255;
    }
  };
  for (int32_t li = 0; li < s.omniCount; ++li) {
    const ShaderOmniLight& l = *s.omni[li];
    if ((shadowOnly && !l.shadow) || !StrictlyInside(l, point)) continue;
    // Without light here the march is skipped too, so points facing away stay dark in the map.
    const float i = OmniTerm(l, point, n, false);
    if (i > 0.0f) local(l, l.grid, l.casterPoints, l.colour, l.intensity, i);
  }
  for (int32_t li = 0; li < s.spotCount; ++li) {
    const ShaderSpotLight& l = *s.spot[li];
    if ((shadowOnly && !l.shadow) || !StrictlyInside(l, point)) continue;
    const float i = SpotTerm(l, point, n, false);
    if (i > 0.0f) local(l, l.grid, l.casterPoints, l.colour, l.intensity, i);
  }
  if (shadowOnly) return;

  for (int32_t k = 0; k < s.fogCount; ++k) {
    const ShaderFogLayer& fog = *s.fog[k];
    if (!(worldY > fog.bottom && worldY < fog.top)) continue;
    // Fog is densest, for a positive falloff, at the layer's bottom, middle or top, depending on
    // whether mode is negative, 0 or positive.
    const float t = fog.mode < 0    ? worldY - fog.bottom
                    : fog.mode == 0 ? std::fabs(worldY - (fog.bottom + fog.top) / 2)
                                    : fog.top - worldY;
    const float kk = std::exp(-fog.falloff * t) * fog.density;
    // Layers blend in the order of the list, so a later one covers the fog before it. Density 0.5
    // at t = 0 gives an even mix.
    for (int c = 0; c < 3; ++c) rgb[c] = (1.0f - kk) * rgb[c] + kk * fog.colour[c];
  }
}

}  // namespace qorterrashader

using namespace qorterrashader;

HRESULT qorTerraShader_LitVertices(uint32_t count, uint32_t ambientMaterial, uint32_t diffuseMaterial,
                                   uint32_t emissiveMaterial, void* positions, int positionStride, void* normals,
                                   int normalStride, void* colours, int colourStride, int twoSided) {
  // Null arrays are accepted when there is nothing to light.
  if (count > 0 && (!positions || !normals || !colours)) return E_FAIL;
  if (!Prepare()) return E_FAIL;
  const ShaderState& s = State();
  const ShaderHeightField& f = s.field;
  auto channel = [](uint32_t colour, int shift) { return float((colour >> shift) & 0xFF); };
  const float ambientMat[3] = {channel(ambientMaterial, 16), channel(ambientMaterial, 8), channel(ambientMaterial, 0)};
  const float diffuseMat[3] = {channel(diffuseMaterial, 16), channel(diffuseMaterial, 8), channel(diffuseMaterial, 0)};
  const float emissiveMat[3] = {channel(emissiveMaterial, 16), channel(emissiveMaterial, 8),
                                channel(emissiveMaterial, 0)};
  const bool both = twoSided != 0;
  const uint8_t* position = static_cast<const uint8_t*>(positions);
  const uint8_t* normal = static_cast<const uint8_t*>(normals);
  uint8_t* colour = static_cast<uint8_t*>(colours);
  for (uint32_t v = 0; v < count; ++v) {
    D3DVECTOR p, n;
    std::memcpy(&p, position, sizeof p);
    std::memcpy(&n, normal, sizeof n);
    D3DVECTOR g = WorldToGrid(p);
    // A vertex outside the field is compared with the nearest edge sample.
    const int32_t column = std::max(0, std::min(Trunc(g.x), f.width - 1));
    const int32_t row = std::max(0, std::min(Trunc(g.z), f.height - 1));
    const uint16_t ground = Sample(column, row);
    D3DVECTOR point = p;
    if (Height16(g.y) < ground) {  // under the ground: lit on it
      // One height unit above the sample, so the marches do not start beneath their own ground.
      g.y = float(ground) + 1.0f;
      point = GridToWorld(g);
    }
    float sum[3] = {0, 0, 0};
    for (int32_t li = 0; li < s.dirCount; ++li) {
      const ShaderDirLight& l = *s.dir[li];
      float i = Dot(n, l.toLight);
      if (!(i > 0.0f)) {
        if (!both) continue;
        // A two-sided surface turned away is lit as if its normal were reversed.
        i = -i;
        if (!(i > 0.0f)) continue;
      }
      i = Power(i);
      // The march is the costly part, so it runs only for lights the surface faces.
      if (l.shadow && DirectionalBlocked(l, g)) continue;
      AddLight(sum, l.colour, l.intensity, i);
    }
    for (int32_t li = 0; li < s.omniCount; ++li) {
      const ShaderOmniLight& l = *s.omni[li];
      if (!StrictlyInside(l, point)) continue;
      const float i = OmniTerm(l, point, n, both);
      if (!(i > 0.0f)) continue;
      if (l.shadow && PointBlocked(g, l.grid)) continue;
      AddLight(sum, l.colour, l.intensity, i);
    }
    for (int32_t li = 0; li < s.spotCount; ++li) {
      const ShaderSpotLight& l = *s.spot[li];
      if (!StrictlyInside(l, point)) continue;
      const float i = SpotTerm(l, point, n, both);
      if (!(i > 0.0f)) continue;
      if (l.shadow && PointBlocked(g, l.grid)) continue;
      AddLight(sum, l.colour, l.intensity, i);
    }
    uint32_t out = diffuseMaterial & 0xFF000000u;
    for (int c = 0; c < 3; ++c) {
      // Material channels run from 0 to 255 and light is a factor, so the sum is already in byte
      // units: 200 * 0.2 + 200 * 0.5 + 10 = 150. The alpha byte comes unchanged from the diffuse
      // material.
      const float value = ambientMat[c] * s.ambient[c] + diffuseMat[c] * sum[c] + emissiveMat[c];
      const uint32_t byte = value >= 255.0f ? 255u : (value > 0.0f ? uint32_t(value) : 0u);
      out |= byte << (16 - 8 * c);
    }
    // Written with memcpy because the caller's strides need not keep the elements aligned.
    std::memcpy(colour, &out, sizeof out);
    position += positionStride;
    normal += normalStride;
    colour += colourStride;
  }
  return S_OK;
}
