// The demo's racers drive on the road, not over it: once they have dropped
// from where the mission places them, the lowest point of each racer's drawn
// hull (its triangles, read from the model file the build wrote, through the
// racer's world matrix as it is drawn) lies on the terrain's ground under it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "demo_run.h"
#include "model/builder/model_reader.h"
#include "qor/terrain/terrain.h"
#include "qor/vehicle/vehicle.h"

namespace {


using Matrix = std::array<float, 16>;  // row-major, row vectors: p' = p M

Matrix Multiply(const Matrix& a, const Matrix& b) {
  Matrix m{};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      for (int k = 0; k < 4; ++k) m[size_t(r * 4 + c)] += a[size_t(r * 4 + k)] * b[size_t(k * 4 + c)];
  return m;
}

std::array<float, 3> Transform(const float* p, const Matrix& m) {
  return {p[0] * m[0] + p[1] * m[4] + p[2] * m[8] + m[12], p[0] * m[1] + p[1] * m[5] + p[2] * m[9] + m[13],
          p[0] * m[2] + p[1] * m[6] + p[2] * m[10] + m[14]};
}

// The corners of the sample hull's triangles in the hull's own space: each
// mesh's through its frame and its parents' frames (a node's parent is the
// nearest node before it one level up).
std::vector<std::array<float, 3>> HullCorners() {
  char folder[512] = {};
  qorSystem_GetProgramFolder(folder, sizeof folder);
  std::string path = std::string(folder) + "base/models/hull.qorModel";
  std::replace(path.begin(), path.end(), '\\', '/');
  std::ifstream file(path, std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  const buildertest::ModelRec model = buildertest::ModelReader(bytes).Read();
  EXPECT_TRUE(model.ok) << path << ": the build writes it";
  std::vector<std::array<float, 3>> corners;
  std::vector<Matrix> levels;  // the model-space frame of the last node of each level
  for (const buildertest::NodeRec& node : model.nodes) {
    levels.resize(size_t(node.level) + 1);
    levels[node.level] = node.level > 0 ? Multiply(node.local, levels[size_t(node.level) - 1]) : node.local;
    for (const buildertest::SubsetRec& subset : node.subsets) {
      if (subset.primitive != 4) continue;  // triangle lists
      for (uint16_t index : subset.indices) corners.push_back(Transform(subset.Vertex(index), levels[node.level]));
    }
  }
  return corners;
}

// How far the lowest drawn point of a racer lies above the ground under it
// (negative: below), and whether the racer was there to measure.
struct Gap {
  bool found = false;
  float height = 0, x = 0, z = 0;
};

Gap LowestPointOverGround(const char* name, const std::vector<std::array<float, 3>>& corners) {
  Gap gap;
  VehicleInstance racer = nullptr;
  D3DMATRIX world{};
  if (FAILED(qorVehicle_FindInstance(name, &racer)) || !racer || FAILED(qorVehicle_GetWorldMatrix(racer, &world)))
    return gap;
  Matrix m;
  std::memcpy(m.data(), &world, sizeof world);
  std::array<float, 3> lowest{0, 1e30f, 0};
  for (const auto& corner : corners) {
    const std::array<float, 3> p = Transform(corner.data(), m);
    if (p[1] < lowest[1]) lowest = p;
  }
  D3DVECTOR ground{}, normal{};
  int surface = 0;
  if (corners.empty() || FAILED(qorTerrain_Pick(lowest[0], lowest[2], &ground, &normal, &surface))) return gap;
  gap.found = true;
  gap.height = lowest[1] - ground.y, gap.x = lowest[0], gap.z = lowest[2];
  return gap;
}

class DemoRide : public demorun::DemoRun {};

TEST_F(DemoRide, TheRacersTracksRunOnTheGround) {
  const std::vector<std::array<float, 3>> corners = HullCorners();
  ASSERT_FALSE(corners.empty()) << "the sample hull has triangles";
  // Three seconds of race on the fixed clock; the racers drop from 2 units
  // over the road in the first second.
  constexpr int kFrames = 150, kSettled = 50, kEvery = 5;
  const std::vector<std::array<Gap, 2>> gaps = Play(kFrames, -1, -1, [&corners](const demorun::Picture&) {
    return std::array<Gap, 2>{LowestPointOverGround(demorun::kRacers[0], corners),
                              LowestPointOverGround(demorun::kRacers[1], corners)};
  });
  ASSERT_EQ(gaps.size(), size_t(kFrames));
  for (int i = kSettled; i < kFrames; i += kEvery)
    for (int r = 0; r < 2; ++r) {
      const Gap& g = gaps[size_t(i)][size_t(r)];
      ASSERT_TRUE(g.found) << demorun::kRacers[r] << " on frame " << i;
      EXPECT_NEAR(g.height, 0.0f, 0.1f) << demorun::kRacers[r] << "'s lowest drawn point over the ground at (" << g.x << ", "
                                        << g.z << ") on frame " << i;
    }
}

}  // namespace
