// The visibility structures: the PVS lists and track tables of the cells,
// built at the end of a build, the track test of the camera, the PVS
// database lookup and the module's track table selection.
#include <algorithm>
#include <cmath>
#include <limits>

#include "module/module_internal.h"
#include "qor/platform/assert.h"
#include "query/query_internal.h"
#include "records/records_internal.h"
#include "sight_internal.h"

namespace qorterrain {

// Builds and answers the visibility data of the cells: lists of the cells within view range, and
// tables of low ground heights over a grid of squares. CreatePVSs makes both for each cell;
// BuildTrackTable passes a new table to MeasureTrackTop, whose bound lets TrackSegmentBlocked pass
// high segments without reading squares. TrackTest changes the tables later, lowering a square
// when a point comes in under it, so trackTop has to stay at or above each square that holds a
// number.
int TrackTest(Terrain* t, TerrainCell* cell, const Vec3& p) {
  if (!HasTrackTable(t, cell)) return 1;
  const TerrainHeader& h = t->h;
  int i = ClampIndex((p.x - cell->h.minX) * h.trackScaleX, h.trackColumns - 1);
  int j = ClampIndex((p.z - cell->h.minZ) * h.trackScaleZ, h.trackRows - 1);
  float& height = cell->trackTable[j * h.trackColumns + i];
  // A square of 12 tested with p.y 10 answers 0 and drops to 7, so the same point passes the next
  // time. A NaN square fails this comparison too and gets a number below.
  if (height <= p.y) return 1;
  height = p.y - 3.0f;
  if (height > cell->trackTop) cell->trackTop = height;  // a square that held no number
  return 0;
}

void MeasureTrackTop(const Terrain* t, TerrainCell* cell) {
  // Stays when there is no table: with an infinite bound TrackSegmentBlocked never takes its early
  // way out on height.
  cell->trackTop = std::numeric_limits<float>::infinity();
  if (!HasTrackTable(t, cell)) return;
  float top = -std::numeric_limits<float>::infinity();
  const int64_t squares = int64_t(t->h.trackColumns) * t->h.trackRows;
  for (int64_t k = 0; k < squares; ++k)
    if (cell->trackTable[k] > top) top = cell->trackTable[k];  // a square without a number never blocks
  cell->trackTop = top;
}

PvsDbEntry* PVSDatabaseEntry(Terrain* t, TerrainCell* cell, const Vec3& eye) {
  const CellHeader& h = cell->h;
  if (!cell->pvsDatabase || h.pvsDbRows <= 0 || h.pvsDbColumns <= 0) return nullptr;
  Vec3 ground;
  GetGroundPoint(t, eye.x, eye.z, &ground, nullptr, nullptr);
  if (eye.y - ground.y > h.pvsDbEyeLimit) return nullptr;
  auto nearest = [](float v, int count) {
    // NaN, for example 0/0 in a cell without width, must be caught before the conversion to int,
    // which is undefined for it.
    if (!(v == v)) return 0;
    v = std::round(v);  // halves away from zero
    if (v < 0) return 0;
    if (v > float(count - 1)) return count - 1;
    return int(v);
  };
  // Taking off 0.5 puts whole numbers at the centres of the rows. With 8 rows, a point 30% of the
  // way gives 2.4 - 0.5 = 1.9 and so row 2; the far edge gives 7.5, rounds to 8 and is held at 7.
  int row = nearest((eye.z - h.minZ) / (h.maxZ - h.minZ) * h.pvsDbRows - 0.5f, h.pvsDbRows);
  int column = nearest((eye.x - h.minX) / (h.maxX - h.minX) * h.pvsDbColumns - 0.5f, h.pvsDbColumns);
  return &cell->pvsDatabase[row * h.pvsDbColumns + column];
}

void SelectTrackTableParameters(Terrain* t) {
  ModuleState& st = State();
  st.trackScaleX = t->h.trackScaleX, st.trackScaleZ = t->h.trackScaleZ;
  st.trackLastColumn = t->h.trackColumns - 1, st.trackLastRow = t->h.trackRows - 1;
}

// ---- PVS lists and track tables ----------------------------------------------------------

namespace {

void BuildTrackTable(Terrain* t, TerrainCell* cell) {
  const TerrainHeader& h = t->h;
  // The old table goes first, so each early return below leaves a null table with an infinite
  // trackTop.
  FreeArrayPtr(cell->trackTable);
  cell->trackTop = std::numeric_limits<float>::infinity();
  if (h.trackColumns <= 0 || h.trackRows <= 0) return;
  float* table = NewArray<float>(uint64_t(h.trackColumns) * h.trackRows);
  // Squares share their corners, so the lattice has one more point each way: 10 x 10 squares need
  // 121.
  float* lattice = NewArray<float>(uint64_t(h.trackColumns + 1) * (h.trackRows + 1));
  if (!table || !lattice) {
    FreeArrayPtr(table);
    FreeArrayPtr(lattice);
    return;
  }
  const float x0 = cell->h.minX, z0 = cell->h.minZ;
  for (int j = 0; j <= h.trackRows; ++j)
    for (int i = 0; i <= h.trackColumns; ++i) {
      Vec3 g;
      GetGroundPoint(t, x0 + i * h.trackSquareX - 0.0001f, z0 + j * h.trackSquareZ - 0.0001f, &g, nullptr, nullptr);
      lattice[j * (h.trackColumns + 1) + i] = g.y;
    }
  const int w = h.trackColumns + 1;
  for (int j = 0; j < h.trackRows; ++j)
    for (int i = 0; i < h.trackColumns; ++i) {
      float low = std::fmin(std::fmin(lattice[j * w + i], lattice[j * w + i + 1]),
                            std::fmin(lattice[(j + 1) * w + i], lattice[(j + 1) * w + i + 1]));
      float fieldLow = 0, fieldHigh = 0;
      HeightFieldRange(x0 + i * h.trackSquareX, z0 + j * h.trackSquareZ, x0 + (i + 1) * h.trackSquareX,
                       z0 + (j + 1) * h.trackSquareZ, &fieldLow, &fieldHigh);
      // The lowest height wins, so a square blocks only below its lowest sample: corners 12, 14,
      // 13 and 15 with a field low of 11 store 11.
      table[j * h.trackColumns + i] = std::fmin(low, fieldLow);
    }
  FreeArrayPtr(lattice);
  cell->trackTable = table;
  MeasureTrackTop(t, cell);
}

}  // namespace

void CreatePVSs(Terrain* t) {
  ModuleState& st = State();
  const TerrainHeader& h = t->h;
  int rx = std::max(0, std::min(h.pvsRangeX, h.cellsX)), rz = std::max(0, std::min(h.pvsRangeZ, h.cellsZ));
  // The whole window: every cell it can take fits.
  uint64_t capacity = uint64_t(2 * rx + 1) * uint64_t(2 * rz + 1);
  TerrainCell** scratch = NewArray<TerrainCell*>(capacity);
  if (!scratch) return;
  ProgressStage("qorTerrain: Creating PVSs...");
  ProgressSetSteps(h.cellCount);
  for (int32_t index = 0; index < h.cellCount; ++index) {
    TerrainCell* cell = &t->cells[index];
    st.currentCell = cell;
    int row = cell->h.row, column = cell->h.column;
    int r0 = std::max(0, row - rz), r1 = std::min(h.cellsZ - 1, row + rz);
    int k0 = std::max(0, column - rx), k1 = std::min(h.cellsX - 1, column + rx);
    uint64_t taken = 0;
    for (int r = r0; r <= r1; ++r)
      for (int k = k0; k <= k1; ++k) {
        TerrainCell* other = t->GetCell(r, k);
        float dx = other->h.centre[0] - cell->h.centre[0], dy = other->h.centre[1] - cell->h.centre[1],
              dz = other->h.centre[2] - cell->h.centre[2];
        if (std::sqrt(dx * dx + dy * dy + dz * dz) <= h.viewRange && taken < capacity) scratch[taken++] = other;
      }
    QOR_ASSERT(taken > 0);
    // Farthest cells first by squared grid distance, which leaves the cell itself, at distance 0,
    // last. An offset of (3, 1) counts 10 and sorts before (2, 2) with 8.
    std::sort(scratch, scratch + taken, [row, column](const TerrainCell* p, const TerrainCell* q) {
      int pr = p->h.row - row, pc = p->h.column - column, qr = q->h.row - row, qc = q->h.column - column;
      return pr * pr + pc * pc > qr * qr + qc * qc;
    });
    FreeArrayPtr(cell->pvs);
    FreeArrayPtr(cell->pvsCentres);
    cell->h.pvsCount = int32_t(taken);
    cell->pvs = NewArray<TerrainCell*>(taken);
    cell->pvsCentres = NewArray<Vec3>(taken);
    for (uint64_t i = 0; cell->pvs && cell->pvsCentres && i < taken; ++i) {
      cell->pvs[i] = scratch[i];
      cell->pvsCentres[i] = {scratch[i]->h.centre[0], scratch[i]->h.centre[1], scratch[i]->h.centre[2]};
    }
    BuildTrackTable(t, cell);
    ProgressStep(index + 1);
  }
  st.currentCell = nullptr;
  FreeArrayPtr(scratch);
}

}  // namespace qorterrain
