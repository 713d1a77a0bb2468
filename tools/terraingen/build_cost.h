#pragma once
// What a terraingen build costs, weighed before its work (the memory at its
// peak, the file it writes, against what the machine and the output's folder
// have), and the built file's exact size, weighed before it is written. The
// estimates are fitted to measured builds: scripts/terraingen-estimate.sh
// measures a table of them.
#include <cstdint>
#include <string>

#include "qor/terrain/terrain.h"

namespace terraingen {

struct Options {
  uint32_t seed = 1;
  int samples = 257;
  float size = 1024.0f;
  int cells = 8;
  bool light = false;
  bool quiet = false;
  std::string road;  // "", "open" or "closed"
  std::string output;
};

// The field's height range: about a third of it lies below the water line.
constexpr float kMinHeight = -30.0f, kMaxHeight = 70.0f;
constexpr int kTexelsPerCell = 64;

// The frustum the tool gives every terrain, and the sight range that follows
// from it (the far plane over the cosine of half the field of view).
constexpr float kFov = 60.0f, kNear = 1.0f, kFar = 800.0f, kFogPercent = 20.0f;

// The error the build allows (the third tolerance it is given), in units.
constexpr float kMaxError = 1.0f;

// False (said, naming the estimate and what the machine has) when the build
// needs more memory than the machine can give, or writes more than the
// output's file system has free, at the least (an output of several links
// with room for its old content too, kept aside while the new one is
// copied in); where the file may not fit that is said (unless quiet) and the
// build goes on.
bool FitsTheMachine(const Options& o);

// The bytes of the terrain's file, exactly, before it is written; -1 when
// they cannot be counted.
double CountFileBytes(TerrainHandle terrain);

// False (said) when a file of bytes cannot fit the free space where the
// output goes (with the old content of an output of several links, kept
// beside it): nothing is then written, and a file there before stays.
bool FileFits(const Options& o, double bytes);

}  // namespace terraingen
