#pragma once
// The builder-made terrain of the camera-path pictures and the render
// benchmark: terraingen's noise field of 1,025 x 1,025 samples over 1,024
// units in 16 x 16 cells, about a third of it under water, with a closed road
// around the centre. QOR_TERRAINGEN names the terraingen program of the build.
#include <cstdlib>
#include <string>

namespace terraintest {

constexpr const char* kBuilderTerrainArguments = "--seed 7 --samples 1025 --size 1024 --cells 16 --road closed --quiet";

// Writes the terrain data to path; false when terraingen fails.
inline bool GenerateBuilderTerrain(const std::string& path) {
  const std::string command = std::string(QOR_TERRAINGEN) + " " + kBuilderTerrainArguments + " '" + path + "'";
  return std::system(command.c_str()) == 0;
}

}  // namespace terraintest
