// Shadow maps (windows, the directional sweep, the shadow pass of omni and spot
// lights, smoothing, sampling) and the baking of the cells' colour maps.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "qor/utils/fastmath.h"
#include "qor/utils/memory.h"
#include "terrashader_internal.h"

namespace qorterrashader {

namespace {

// Makes the lights' shadow maps and multiplies their light into the cells' blue, green, red
// texels. BeginShadows prepares the state, clears the maps and sweeps the directional lights;
// ShadowPassRows then has PointColour mark the lit points of omni and spot lights, and EndShadows
// smooths the result. That order matters, because the baking that follows reads the finished maps
// through SampleMap. In the maps 0 is shadow and 255 is full light. The maps, grid and cells live
// in the shared State().
constexpr float kProgressStep = 0.05f;

// Progress in 0.05 steps: a report whenever the next step is reached.
struct Progress {
  qorTerraShaderProgress callback;
  float next = 0.0f;
  void Report(float p) {
    // One call reports at most once and moves the threshold by a single step, so after a jump from
    // 0 to 0.2 the following calls catch up one by one.
    if (next <= p) {
      if (callback) callback(p);
      next += kProgressStep;
    }
  }
};

// There is no bounds check: the caller must keep column and row inside the light's window.
uint8_t& MapByte(ShaderLight& l, int32_t column, int32_t row) {
  return l.shadowMap[(column - l.firstColumn) + (row - l.firstRow) * l.mapWidth];
}

// Walks the field away from the light and remembers, for each line running along the light's
// horizontal direction, the highest level met so far. A point well below that level is in shadow.
// The map's window must cover every sample, since MapByte does not check.
void Sweep(ShaderDirLight& l) {
  const ShaderState& s = State();
  const DirSweep& w = l.sweep;
  if (w.lineCount <= 0 || !l.shadowMap) return;
  const ShaderHeightField& f = s.field;
  const GridSpace& g = s.grid;
  const D3DVECTOR& L = l.toLight;
  const D3DVECTOR& P = w.across;
  // The very low start value lets the first point on each line count as lit.
  std::vector<float> lines(size_t(w.lineCount), -9999999.0f);
  int32_t previous = -100;
  auto visit = [&](int32_t i, int32_t j) {
    const float x = float(i) * g.gridToWorld.x + g.origin.x, z = float(j) * g.gridToWorld.z + g.origin.z;
    const float ground = SampleHeight(i, j);
    // q is the point's line number as a fraction: 0 at the sweep's corner, growing towards the far
    // corner.
    const float q = ((z - w.corner.z) * L.x + (w.corner.x - x) * L.z) * w.k;
    const float d = q - float(Trunc(q));
    // Signed distance to the nearest line, in world units. For q = 7.7, d is 0.7 and the point
    // moves by -0.3 spacings, which brings q2 to about 8.
    const float o = (d >= 0.5f ? d - 1.0f : d) * w.spacing;
    const float x2 = x + o * P.x, z2 = z + o * P.z;
    const float q2 = ((z2 - w.corner.z) * L.x + (w.corner.x - x2) * L.z) * w.k;
    // r is the point's level across the light's direction. Points on one ray share the same r and
    // higher ground raises it, so levels on a line compare directly.
    const float r = ((w.useZ ? q2 * P.z + z2 : q2 * P.x + x2) - ground * w.b) * w.a;
    // q2 is already close to a whole number; adding 0.4 keeps a rounding error on either side from
    // changing the line.
    const int32_t line = Trunc(q2 + 0.4f);
    uint8_t& byte = MapByte(l, i, j);
    if (line < 0 || line >= w.lineCount) {  // off the buffer: nothing stands in the way
      byte = 255;
      previous = line;
      return;
    }
    if (lines[size_t(line)] < r) {
      byte = 255;
      lines[size_t(line)] = r;
      // A line skipped between this point's and the previous point's gets their mean.
      const bool previousOnBuffer = previous >= 0 && previous < w.lineCount;
      if (previousOnBuffer && line == previous + 2)
        lines[size_t(line - 1)] = (lines[size_t(line)] + lines[size_t(previous)]) / 2;
      if (previousOnBuffer && line == previous - 2)
        lines[size_t(line + 1)] = (lines[size_t(line)] + lines[size_t(previous)]) / 2;
    } else {
      // The margin of 1 keeps nearly level ground from shading itself: with 50 on the line, 49.5
      // stays lit and 48 is dark.
      byte = r + 1.0f < lines[size_t(line)] ? 0 : 255;
    }
    previous = line;
  };
  const int32_t W = f.width, H = f.height;
  // The order must reach a possible blocker before the points behind it, so each case starts at
  // the corner nearest the light.
  switch (w.order) {
    case 0:
      for (int32_t i = 0; i < W; ++i)
        for (int32_t j = 0; j < H; ++j) visit(i, j);
      break;
    case 1:
      for (int32_t i = W - 1; i >= 0; --i)
        for (int32_t j = H - 1; j >= 0; --j) visit(i, j);
      break;
    case 2:
      for (int32_t j = 0; j < H; ++j)
        for (int32_t i = W - 1; i >= 0; --i) visit(i, j);
      break;
    default:
      for (int32_t j = H - 1; j >= 0; --j)
        for (int32_t i = 0; i < W; ++i) visit(i, j);
      break;
  }
}

// Every byte becomes the truncated mean of the bytes of the 4 x 4 window from
// two before to one after it that lie inside the map (window sums from a
// table of running sums).
void Smooth(ShaderLight& l) {
  if (!l.shadowMap) return;
  const int32_t w = l.mapWidth, h = l.mapHeight;
  auto* out = static_cast<uint8_t*>(ShaderAlloc(uint32_t(w) * uint32_t(h)));
  if (!out) return;  // the map stays unsmoothed
  const size_t stride = size_t(w) + 1;
  // The extra row and column of zeros let windows touching the map's edge use the same subtraction
  // as the others.
  std::vector<uint32_t> sums(stride * (size_t(h) + 1), 0);  // sums[(r) * stride + c]: bytes above and left
  for (int32_t r = 0; r < h; ++r) {
    uint32_t row = 0;
    for (int32_t c = 0; c < w; ++c) {
      row += l.shadowMap[c + r * w];
      sums[size_t(r + 1) * stride + size_t(c + 1)] = sums[size_t(r) * stride + size_t(c + 1)] + row;
    }
  }
  for (int32_t z = 0; z < h; ++z) {
    const int32_t r0 = std::max(0, z - 2), r1 = std::min(h - 1, z + 1);
    for (int32_t x = 0; x < w; ++x) {
      const int32_t c0 = std::max(0, x - 2), c1 = std::min(w - 1, x + 1);
      // A window sum is at most 16 * 255 = 4080, so the unsigned subtraction is right even if the
      // running sums wrap.
      const uint32_t sum = sums[size_t(r1 + 1) * stride + size_t(c1 + 1)] - sums[size_t(r0) * stride + size_t(c1 + 1)] -
                           sums[size_t(r1 + 1) * stride + size_t(c0)] + sums[size_t(r0) * stride + size_t(c0)];
      // Dividing by the clipped window's size keeps edges from darkening: the corner byte at (0,
      // 0) averages 2 x 2 bytes in a map at least that large.
      out[x + z * w] = uint8_t(sum / uint32_t((r1 - r0 + 1) * (c1 - c0 + 1)));
    }
  }
  // The light takes over the smoothed block, so pointers to the old map are invalid from here on.
  ShaderFree(l.shadowMap);
  l.shadowMap = out;
}

template <class F>
void ForEachLight(F f) {
  ShaderState& s = State();
  for (int32_t i = 0; i < s.dirCount; ++i) f(static_cast<ShaderLight&>(*s.dir[i]));
  for (int32_t i = 0; i < s.omniCount; ++i) f(static_cast<ShaderLight&>(*s.omni[i]));
  for (int32_t i = 0; i < s.spotCount; ++i) f(static_cast<ShaderLight&>(*s.spot[i]));
}

// Bakes one texel row of one cell. The light multiplies what the buffer already holds, so baking
// again without refilling the buffer applies it twice.
void BakeTexelRow(PointScratch& scratch, int32_t cx, int32_t cz, int32_t tz, float rx, float rz) {
  const ShaderCells& c = State().cells;
  uint8_t* buffer = static_cast<uint8_t*>(c.buffers[cx + cz * c.cellsAcross]);
  if (!buffer) return;
  uint8_t* texel = buffer + int64_t(tz) * c.pitch;
  // Texels are counted across the whole cell set and then scaled to grid units. With 64 texels per
  // cell and a ratio of 2, texel 10 of cell 1 lies at (64 + 10) * 2 = 148.
  const float z = float(cz * c.texelsDown + tz) * rz;
  for (int32_t tx = 0; tx < c.texelsAcross; ++tx, texel += 3) {
    float rgb[3];
    PointColour(scratch, float(cx * c.texelsAcross + tx) * rx, z, false, rgb);
    ModulateTexel(texel, rgb);
  }
}

float RatioX() {
  const ShaderCells& c = State().cells;
  return float(State().field.width) / float(c.cellsAcross * c.texelsAcross);
}

float RatioZ() {
  const ShaderCells& c = State().cells;
  return float(State().field.height) / float(c.cellsDown * c.texelsDown);
}

}  // namespace

// Sets the inclusive grid window the light's map covers. The box form goes through WorldToGrid, so
// the grid space must be prepared first.
void MakeWindow(ShaderLight& l, bool wholeField) {
  const ShaderHeightField& f = State().field;
  if (wholeField) {
    l.firstColumn = 0, l.lastColumn = f.width, l.firstRow = 0, l.lastRow = f.height;
  } else {
    const D3DVECTOR lo = WorldToGrid(l.boxMin), hi = WorldToGrid(l.boxMax);
    auto limit = [](int32_t v, int32_t most) { return v < 0 ? 0 : (v > most ? most : v); };
    l.firstColumn = limit(Trunc(lo.x), f.width);
    // The last column is rounded up: a box from 10.7 to 20.2 gives columns 10 to 21 and a map 12
    // wide.
    l.lastColumn = limit(Trunc(hi.x + 0.999999f), f.width);
    l.firstRow = limit(Trunc(lo.z), f.height);
    l.lastRow = limit(Trunc(hi.z + 0.999999f), f.height);
  }
  l.mapWidth = std::max(0, l.lastColumn - l.firstColumn + 1);
  l.mapHeight = std::max(0, l.lastRow - l.firstRow + 1);
}

// Replaces the light's map with one of the window's size, so MakeWindow must run first. On an
// empty window, an oversized map or failed allocation it returns false and the map stays null.
bool MakeMap(ShaderLight& l) {
  ShaderFree(l.shadowMap);
  l.shadowMap = nullptr;
  if (l.mapWidth <= 0 || l.mapHeight <= 0) return false;
  // Computed in 64 bits so the limit is checked before the size is narrowed for ShaderAlloc.
  const uint64_t size = uint64_t(l.mapWidth) * uint64_t(l.mapHeight);
  if (size > QOR_BLOCK_MAX_SIZE) return false;
  l.shadowMap = static_cast<uint8_t*>(ShaderAlloc(uint32_t(size)));
  return l.shadowMap != nullptr;
}

void PrepareSweep(ShaderDirLight& l) {
  const ShaderHeightField& f = State().field;
  DirSweep& w = l.sweep;
  w = DirSweep{};
  const D3DVECTOR& L = l.toLight;
  // A light without a horizontal part has no sweep direction, so its line count stays 0.
  if (!l.shadow || (L.x == 0.0f && L.z == 0.0f)) return;
  D3DVECTOR P = {L.z, 0.0f, -L.x};
  VectorNormalize(&P);
  const float hx = f.sizeX / 2, hz = f.sizeZ / 2, W = float(f.width), H = float(f.height);
  D3DVECTOR e;
  // The quadrant of the light picks the visiting order and the corner from which line numbers come
  // out as 0 or more.
  if (L.x <= 0 && L.z < 0) {
    w.order = 0, w.corner = {-hx, 0, hz}, w.farCorner = {hx, 0, -hz}, e = {-W, 0, H};
  } else if (L.x > 0 && L.z >= 0) {
    w.order = 1, w.corner = {hx, 0, -hz}, w.farCorner = {-hx, 0, hz}, e = {W, 0, -H};
  } else if (L.x > 0 && L.z < 0) {
    w.order = 2, w.corner = {-hx, 0, -hz}, w.farCorner = {hx, 0, hz}, e = {-W, 0, -H};
  } else {
    w.order = 3, w.corner = {hx, 0, hz}, w.farCorner = {-hx, 0, -hz}, e = {W, 0, H};
  }
  const float ep = e.x * P.x + e.z * P.z;
  const float across = (w.farCorner.z - w.corner.z) * L.x + (w.corner.x - w.farCorner.x) * L.z;
  const float lxz = std::sqrt(L.x * L.x + L.z * L.z);
  // n is lines per world unit, two for each sample of the field's extent across the light. 512
  // samples over 1024 units give n = 1.
  const float n = ep / (across / lxz * 0.5f);
  if (!(n > 0.0f) || !std::isfinite(n) || !(across > 0.0f)) return;  // no lines: the sweep lights everything
  w.across = P;
  w.spacing = 1.0f / n;
  w.k = n / lxz;
  const float lines = across * w.k;
  w.lineCount = lines < 1e8f ? Trunc(lines) + 2 : 0;
  D3DVECTOR v = {L.y * P.z - L.z * P.y, L.z * P.x - L.x * P.z, L.x * P.y - L.y * P.x};
  VectorNormalize(&v);
  // The level is solved from z where possible. A light with no z part makes dz zero, and x is used
  // instead.
  const float dz = v.z - (v.y / L.y) * L.z;
  if (dz != 0.0f) {
    w.a = 1.0f / dz, w.b = L.z / L.y, w.useZ = 1;
  } else {
    const float dx = v.x - (v.y / L.y) * L.x;
    w.a = dx != 0.0f ? 1.0f / dx : 0.0f, w.b = L.x / L.y, w.useZ = 0;
  }
}

// Bilinear light value from 0 to 255 at a grid position. A light without a map counts as fully
// lit, and positions outside the window take its nearest edge.
float SampleMap(const ShaderLight& l, float x, float z) {
  if (!l.shadowMap || l.mapWidth <= 0 || l.mapHeight <= 0) return 255.0f;
  const float fx = x - float(l.firstColumn), fz = z - float(l.firstRow);
  const int32_t c = std::max(0, std::min(Trunc(fx), l.mapWidth - 1));
  const int32_t r = std::max(0, std::min(Trunc(fz), l.mapHeight - 1));
  const int32_t c1 = std::min(c + 1, l.mapWidth - 1), r1 = std::min(r + 1, l.mapHeight - 1);
  const float ax = std::max(0.0f, std::min(fx - float(c), 1.0f)), az = std::max(0.0f, std::min(fz - float(r), 1.0f));
  const uint8_t* m = l.shadowMap;
  const float top = float(m[c + r * l.mapWidth]) * (1 - ax) + float(m[c1 + r * l.mapWidth]) * ax;
  const float bottom = float(m[c + r1 * l.mapWidth]) * (1 - ax) + float(m[c1 + r1 * l.mapWidth]) * ax;
  return top * (1 - az) + bottom * az;
}

void ModulateTexel(uint8_t* bgr, const float rgb[3]) {
  for (int c = 0; c < 3; ++c) {
    // Texels are stored blue first and the colour red first, hence the reversed index. 200 * 1.5 =
    // 300 is held at 255, and NaN ends as 0.
    const float v = float(bgr[c]) * rgb[2 - c];
    bgr[c] = v >= 255.0f ? 255 : (v > 0.0f ? uint8_t(v) : 0);
  }
}

bool BeginShadows(int belowZero, ShadowPassArea& area) {
  ShaderState& s = State();
  if (!s.hasCells || !Prepare()) return false;
  s.belowZero = belowZero;
  // Every render starts from clear maps, so a second render bakes what the first did.
  ForEachLight([](ShaderLight& l) {
    if (l.shadowMap) std::memset(l.shadowMap, 0, size_t(l.mapWidth) * size_t(l.mapHeight));
  });
  for (int32_t i = 0; i < s.dirCount; ++i)
    if (s.dir[i]->shadow) Sweep(*s.dir[i]);
  // The shadow pass writes only inside the windows of the omni and spot lights
  // that cast shadows: the points outside all of them are passed over.
  area = ShadowPassArea{s.field.width, s.field.height, -1, -1, s.anyLocalShadow};
  // Lights that cast no shadow are left out, because PointColour skips them in the shadow pass.
  auto widen = [&](const ShaderLight& l) {
    if (!l.shadow) return;
    area.firstColumn = std::min(area.firstColumn, l.firstColumn), area.lastColumn = std::max(area.lastColumn, l.lastColumn);
    area.firstRow = std::min(area.firstRow, l.firstRow), area.lastRow = std::max(area.lastRow, l.lastRow);
  };
  for (int32_t i = 0; i < s.omniCount; ++i) widen(*s.omni[i]);
  for (int32_t i = 0; i < s.spotCount; ++i) widen(*s.spot[i]);
  return true;
}

void ShadowPassRows(PointScratch& scratch, const ShadowPassArea& area, int32_t first, int32_t end,
                    qorTerraShaderProgress progress) {
  const ShaderHeightField& f = State().field;
  Progress report{progress};
  for (int32_t z = first; z < end; ++z) {
    const bool rowInside = z >= area.firstRow && z <= area.lastRow;
    for (int32_t x = 0; x < f.width; ++x) {
      if (rowInside && x >= area.firstColumn && x <= area.lastColumn) {
        float rgb[3];
        // In this mode PointColour's result is the bytes it writes into the maps; rgb is thrown
        // away.
        PointColour(scratch, float(x), float(z), true, rgb);
      }
      if (progress) report.Report(float(z) / float(f.height));
    }
  }
}

// Must wait until all rows are done, because each smoothed byte averages neighbours from other
// rows.
void EndShadows() {
  bool anyShadow = false;
  ForEachLight([&](ShaderLight& l) { anyShadow = anyShadow || l.shadow; });
  if (anyShadow) ForEachLight([](ShaderLight& l) { Smooth(l); });
}

bool BakeShadows(int belowZero, qorTerraShaderProgress progress) {
  ShadowPassArea area;
  if (!BeginShadows(belowZero, area)) return false;
  if (area.run) {
    PointScratch scratch;
    ShadowPassRows(scratch, area, 0, State().field.height, progress);
  }
  EndShadows();
  return true;
}

int32_t TexelRowCount() { return State().cells.cellsDown * State().cells.texelsDown; }

void BakeRows(PointScratch& scratch, int32_t first, int32_t end) {
  const ShaderCells& c = State().cells;
  const float rx = RatioX(), rz = RatioZ();
  for (int32_t row = first; row < end; ++row)
    for (int32_t cx = 0; cx < c.cellsAcross; ++cx)
      BakeTexelRow(scratch, cx, row / c.texelsDown, row % c.texelsDown, rx, rz);
}

}  // namespace qorterrashader

using namespace qorterrashader;

// When the shadow pass runs, the callback sees progress rise from 0 twice: once for that pass and
// once for the texels.
HRESULT qorTerraShader_RenderCells(int belowZero, qorTerraShaderProgress progress) {
  if (!BakeShadows(belowZero, progress)) return E_FAIL;
  const ShaderCells& c = State().cells;
  const float rx = RatioX(), rz = RatioZ();
  Progress report{progress};
  PointScratch scratch;
  for (int32_t cz = 0; cz < c.cellsDown; ++cz)
    for (int32_t cx = 0; cx < c.cellsAcross; ++cx)
      for (int32_t tz = 0; tz < c.texelsDown; ++tz) {
        BakeTexelRow(scratch, cx, cz, tz, rx, rz);
        report.Report(float(tz) / float(c.texelsDown * c.cellsDown * c.cellsAcross) +
                      float(cx) / float(c.cellsDown * c.cellsAcross) + float(cz) / float(c.cellsDown));
      }
  // The formula stays below 1, so the end is reported separately.
  if (progress) progress(1.0f);
  return S_OK;
}

// Colour of one grid position as red, green, blue with a zero top byte. It bakes no shadows
// itself: maps and belowZero are used as they stand.
HRESULT qorTerraShader_RenderVetrex(float x, float z, uint32_t* colour) {
  if (!colour || !Prepare()) return E_FAIL;
  PointScratch scratch;
  float rgb[3];
  PointColour(scratch, x, z, false, rgb);
  uint32_t out = 0;
  for (int c = 0; c < 3; ++c) {
    const float v = rgb[c] >= 1.0f ? 1.0f : (rgb[c] > 0.0f ? rgb[c] : 0.0f);  // clamped before packing
    out |= uint32_t(v * 255.0f) << (16 - 8 * c);
  }
  *colour = out;
  return S_OK;
}
