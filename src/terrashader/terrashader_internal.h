#pragma once
// Shared state of the terrain shader: the height field, the grid space, the
// lights, fog layers and casters, and the per-thread scratch of the point colour.
#include <cstdint>

#include "qor/platform/d3dtypes.h"
#include "qor/terrashader/terrashader.h"

namespace qorterrashader {

constexpr float kChannel = 0.003921569f;  // one 255th
constexpr float kHeightUnit = 1.5259022e-5f;  // one 65535th

// Truncation towards zero that stays defined for any float: values beyond
// +-2^30 are held there, NaN gives 0.
inline int32_t Trunc(float v) {
  if (!(v == v)) return 0;
  if (v > 1073741824.0f) return 1073741824;
  if (v < -1073741824.0f) return -1073741824;
  return int32_t(v);
}

// A grid height as the 16-bit value the samples are compared with: heights
// below 0 count as 0 and heights above 65535 as 65535.
inline uint16_t Height16(float gridY) {
  const int32_t h = Trunc(gridY);
  return uint16_t(h < 0 ? 0 : (h > 65535 ? 65535 : h));
}

struct ShaderHeightField {
  int32_t width, height, pitch;
  float sizeX, sizeZ, minimum, maximum;
  const uint8_t* samples;
};

struct ShaderCells {
  int32_t cellsAcross, cellsDown, texelsAcross, texelsDown, pitch;
  void** buffers;
};

// Derived once per height field.
struct GridSpace {
  D3DVECTOR worldToGrid, gridToWorld, origin;
  float sxy, syz, sxz;  // products of the grid-to-world scales
  int32_t rowStride;    // in samples
  int32_t lastColumn, lastRow;
};

// Common head of the three light kinds: the shadow map and its window.
struct ShaderLight {
  uint8_t* shadowMap;
  D3DVECTOR boxMin, boxMax;
  int32_t lastRow, firstColumn, firstRow, lastColumn, mapWidth, mapHeight;
  int32_t shadow;       // casts shadows (after preparation)
  int32_t shadowGiven;  // as asked for when the light was added
  int32_t prepared;     // directions, grid position, window and map are made
  int32_t casterTerms;  // casters the per-caster terms cover (the first ones)
};

// Per caster: the light's direction in the caster's box space and the caster's
// footprint on the plane y = 0.
struct DirCasterTerm {
  D3DVECTOR direction;
  float minX, minZ, maxX, maxZ;
};

struct DirSweep {
  int32_t order;  // 0..3, the row of the sweep table
  D3DVECTOR corner, farCorner, across;  // across = P
  float spacing, k;
  int32_t lineCount;
  int32_t useZ;
  float a, b;
};

struct ShaderDirLight : ShaderLight {
  D3DVECTOR given;      // as added
  D3DVECTOR direction;  // unit
  float colour[3];
  float intensity;
  D3DVECTOR toLight;
  D3DVECTOR gridDirection;  // towards the light, length max(width, height, 65535)
  float gridStep;
  DirSweep sweep;
  DirCasterTerm* casters;  // one per caster once prepared
};

struct ShaderOmniLight : ShaderLight {
  D3DVECTOR position, grid;
  float inner, outer;
  float colour[3];
  float intensity;
  float rangeRecip;        // 1 / (inner - outer), 0 when they are equal
  D3DVECTOR* casterPoints;  // the light's position in each caster's box space
};

struct ShaderSpotLight : ShaderLight {
  D3DVECTOR position, grid;
  D3DVECTOR given, direction;  // direction: unit
  float innerAngle, outerAngle, exponent;
  float inner, outer;
  float rangeRecip;
  float cosInner, cosOuter, coneRecip;  // coneRecip: 0 when the cosines are equal
  float colour[3];
  float intensity;
  D3DVECTOR* casterPoints;
};

struct ShaderFogLayer {
  float bottom, top, density, falloff;
  float colour[3];
  int32_t mode;
};

struct ShaderCaster {
  int32_t kind;
  D3DMATRIX matrix;
  float inverse[9];  // rows of the inverse of the matrix's upper 3 x 3
  D3DVECTOR boxMin, boxMax;
  D3DVECTOR centre;       // -(minimum + maximum) / 2
  D3DVECTOR halfRecip;    // 2 / (maximum - minimum)
  int32_t active;         // 0: singular matrix or flat box, darkens nothing
};

struct ShaderState {
  bool initialized = false;
  bool lightsOpen = false;
  float ambient[3] = {0, 0, 0};
  float power = 1.0f;
  bool gridPrepared = false;
  bool lightsPrepared = false;
  bool anyLocalShadow = false;
  int32_t belowZero = 0;
  bool hasField = false;
  ShaderHeightField field{};
  bool hasCells = false;
  ShaderCells cells{};
  GridSpace grid{};
  ShaderDirLight* dir[QORTERRASHADER_MAX_DIRLIGHTS] = {};
  int32_t dirCount = 0;
  ShaderOmniLight* omni[QORTERRASHADER_MAX_OMNILIGHTS] = {};
  int32_t omniCount = 0;
  ShaderSpotLight* spot[QORTERRASHADER_MAX_SPOTLIGHTS] = {};
  int32_t spotCount = 0;
  ShaderFogLayer* fog[QORTERRASHADER_MAX_FOGLAYERS] = {};
  int32_t fogCount = 0;
  ShaderCaster* casters[QORTERRASHADER_MAX_CASTERS] = {};
  int32_t casterCount = 0;
  int32_t preparedCasterCount = 0;  // casters the lights' per-caster terms cover
};

// The one shader of the process, made on first use; only the exports of this
// module touch it.
inline ShaderState& State() {
  static ShaderState state;
  return state;
}

// ---- memory (terrashader_memory.cpp) ----
// Zero-filled block; null when memory runs out.
void* ShaderAlloc(uint32_t size);
void ShaderFree(void* block);
uint32_t ShaderBytesHeld();
// Test builds make the next n allocations fail.
extern int32_t g_failAllocations;

// ---- state (terrashader_state.cpp) ----
void FreeShadowMap(ShaderLight* light);
// Grid space and lights, whatever is not prepared yet. False without a height field.
bool Prepare();

// ---- point lighting (terrashader_lighting.cpp) ----
// Scratch of one thread of the point colour: the current 3 x 3 block of
// samples and each caster's current point.
struct PointScratch {
  int32_t blockX = -1, blockZ = -1;
  float h[3][3] = {};
  D3DVECTOR casterPoints[QORTERRASHADER_MAX_CASTERS];
};
uint16_t Sample(int32_t column, int32_t row);
float SampleHeight(int32_t column, int32_t row);  // world units
D3DVECTOR WorldToGrid(const D3DVECTOR& world);
D3DVECTOR GridToWorld(const D3DVECTOR& grid);
// Light at grid (x, z); shadowOnly writes the omni and spot shadow maps instead.
void PointColour(PointScratch& scratch, float x, float z, bool shadowOnly, float rgb[3]);
bool DirectionalBlocked(const ShaderDirLight& light, const D3DVECTOR& g);
bool PointBlocked(const D3DVECTOR& g, const D3DVECTOR& lightGrid);
float CylinderFactor(const D3DVECTOR& p, const D3DVECTOR& u);
float PointCasterFactor(const D3DVECTOR& p, const D3DVECTOR& b);
D3DVECTOR ToBoxSpace(const ShaderCaster& caster, const D3DVECTOR& world);

// ---- shadow maps and baking (terrashader_cells.cpp) ----
void MakeWindow(ShaderLight& light, bool wholeField);
bool MakeMap(ShaderLight& light);
void PrepareSweep(ShaderDirLight& light);
float SampleMap(const ShaderLight& light, float x, float z);
// The stages of RenderCells before the texels: preparation, sweeps, the
// shadow pass of the omni and spot lights, smoothing.
struct ShadowPassArea {
  int32_t firstColumn, firstRow, lastColumn, lastRow;  // the points the shadow pass must visit
  bool run;                                           // some omni or spot light casts shadows
};
// Preparation, clear maps and the directional sweeps; false without a height
// field or cells.
bool BeginShadows(int belowZero, ShadowPassArea& area);
// Shadow pass over grid rows [first, end); each point writes only its own
// bytes of the maps, so row bands may run on separate threads (without progress).
void ShadowPassRows(PointScratch& scratch, const ShadowPassArea& area, int32_t first, int32_t end,
                    qorTerraShaderProgress progress);
void EndShadows();  // smoothing
// All of the above on the caller's thread.
bool BakeShadows(int belowZero, qorTerraShaderProgress progress);
// Total texel rows of the cells (cells down x texels down).
int32_t TexelRowCount();
// Bakes texel rows [first, end) of the whole cell set (row = cz * texelsDown + tz).
void BakeRows(PointScratch& scratch, int32_t first, int32_t end);
// One texel, blue, green, red, multiplied by the colour.
void ModulateTexel(uint8_t* bgr, const float rgb[3]);

}  // namespace qorterrashader
