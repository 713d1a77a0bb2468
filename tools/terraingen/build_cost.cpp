// What a terraingen build costs: the estimates weighed before its work and
// the built file's exact size weighed before it is written (build_cost.h).
#include "build_cost.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "height_noise.h"
#include "qor/platform/fileio.h"
#include "qor/terrain/terrain_file.h"
#include "road_shape.h"
#include "tool_output.h"

namespace terraingen {

namespace {

// ---- what a build costs -------------------------------------------------------------------

struct Cost {
  double memory = 0;       // bytes at the peak
  double output = 0;       // bytes written, about
  double outputLeast = 0;  // bytes written at the least
};

// Bytes a unit of a cliff between two samples costs, with few samples (each
// sample is a flat square; a step between squares of more than the build's
// error is cut down to one unit), over 1024 units; and how that grows with
// the size (a larger one cuts each step deeper), as a power of size / 1024.
// Measured (peak resident size with /usr/bin/time -v) from 9 to 1025 samples
// and 255 to 32000 units, a third to a half more for other seeds; between the
// samples here it is interpolated on a log scale.
struct CliffCost {
  double bytesPerUnit, growth;
};
CliffCost CliffCostOf(int samples) {
  static const double kTable[][3] = {{3, 6000, 0.25},  {65, 5000, 0.25}, {129, 2300, 0.25},
                                     {257, 500, 0.25}, {513, 8, 0},      {1025, 0, 0}};
  const double s = samples;
  for (size_t i = 1; i < sizeof(kTable) / sizeof(kTable[0]); ++i) {
    if (s > kTable[i][0]) continue;
    const double f = std::log2(s / kTable[i - 1][0]) / std::log2(kTable[i][0] / kTable[i - 1][0]);
    return {kTable[i - 1][1] + f * (kTable[i][1] - kTable[i - 1][1]),
            kTable[i - 1][2] + f * (kTable[i][2] - kTable[i - 1][2])};
  }
  return {0, 0};
}

// ---- what the file holds --------------------------------------------------------------
//
// The terrain file (qor/terrain/terrain_file.h): its header, the texture
// cells' bitmaps, the roads, then every cell: its header, its fragment (a
// header, the vertices, the water vertices, the index lists and the
// positions), its view list (a row and a column, and a centre, for each cell
// in sight), its two triangle trees, five section markers with their counts
// and its share of the track table. All but the trees and the fragment's
// lists follow from the options; those grow with the triangles the build
// makes, the tree's leaves.

// Leaves the build makes where the field is smooth, for each cell at the
// default size and cells (1024 units in 8 x 8 cells, the error allowed a
// quarter of a cell): measured 128 with 1025 to 4097 samples; with 16 x 16
// cells 58, the total growing as the cells' count to the power 0.43.
constexpr double kSmoothLeaves = 128.0 * 64.0, kSmoothGrowth = 0.43;

// Leaves the build adds at each step between two neighbouring samples (each
// sample is a flat square, and the builder cuts each step finer than the
// error allowed), by samples at the default size and cells: the fewer the
// samples, the higher each step. Measured: 17 samples 563, 33: 244, 65: 91,
// 129: 21, 257: 1.3, 513: 0.007, from 1025 none; interpolated between them
// on a log scale of the samples. Over another size the steps' leaves grow
// about as (size / 1024) to the power 1.2 below 1024 units, 0.7 above
// (measured from 64 to 4096 units with 33, 129 and 257 samples, within about
// half).
double StepLeaves(int samples) {
  static const double kTable[][2] = {{3, 563}, {17, 563}, {33, 244}, {65, 91},
                                     {129, 21}, {257, 1.3}, {513, 0.007}, {1025, 0}};
  const double s = samples;
  for (size_t i = 1; i < sizeof(kTable) / sizeof(kTable[0]); ++i) {
    if (s > kTable[i][0]) continue;
    const double f = std::log2(s / kTable[i - 1][0]) / std::log2(kTable[i][0] / kTable[i - 1][0]);
    return kTable[i - 1][1] + f * (kTable[i][1] - kTable[i - 1][1]);
  }
  return 0;
}

// Steps between neighbouring samples of the seed's field higher than twice
// the error allowed: the builder reads the sample at or below a point, so a
// triangle across such a step is off by about half of it, more than the error
// allowed, and is cut down to triangles of a unit along the step; lower
// steps are mostly left whole.
double HighSteps(uint32_t seed, int samples) {
  const std::vector<uint16_t> field = terraingen::NoiseField(seed, samples);
  const double high = 2.0 * kMaxError / (kMaxHeight - kMinHeight) * 65535.0;
  const size_t n = size_t(samples);
  double count = 0;
  for (size_t z = 0; z < n; ++z)
    for (size_t x = 0; x < n; ++x) {
      const int here = field[z * n + x];
      if (x + 1 < n && std::abs(here - int(field[z * n + x + 1])) > high) ++count;
      if (z + 1 < n && std::abs(here - int(field[(z + 1) * n + x])) > high) ++count;
    }
  return count;
}

// How the seed's field stands to seed 1's, with which the steps' leaves
// (StepLeaves) and their memory (CliffCostOf) were measured: its high steps
// over seed 1's. The file of the default build over seeds 1 to 15 ran from
// 17.8 to 42.1 MB, these steps from 3478 to 9885, and the estimate with them
// came within a fifth of each file. Above 513 samples the steps are cut
// little (the leaves' table gives 0.007 a step or none) and the field is not
// made for this: 1.
double SeedFactor(const Options& o) {
  if (o.samples > 513) return 1;
  const double seedOne = HighSteps(1, o.samples);
  return seedOne > 0 ? HighSteps(o.seed, o.samples) / seedOne : 1;
}

// Bytes of the file for each leaf: two tree nodes (a tree of n leaves has
// 2n - 1 of them), its three ground indices, and its share of what the
// leaves share: vertices (0.85 a leaf), positions (0.55), water vertices
// (0.15) and the second and water index lists (two indices), as measured.
constexpr double kLeafBytes = 2.0 * qorterrain::kNodeSize + 3 * 2 + 0.85 * qorterrain::kTerrainVertexSize +
                              0.55 * 12 + 0.15 * qorterrain::kWaterVertexSize + 2 * 2;

// Bytes a road adds for each unit of its length (its own mesh, the pieces it
// cuts from the cells' triangles, their references): 260, measured with 1025
// samples; it cuts more where the field has steps.
constexpr double kRoadBytesPerUnit = 260;

// The length of the sample road in world units.
double RoadLength(const Options& o) {
  if (o.road.empty()) return 0;
  const std::vector<POINT> points = terraingen::RoadControlPoints(o.samples, o.road == "closed");
  double length = 0;
  for (size_t i = 1; i < points.size(); ++i)
    length += std::hypot(double(points[i].x - points[i - 1].x), double(points[i].y - points[i - 1].y));
  return length * o.size / (o.samples - 1);
}

// The file's size: about (the estimate) and at the least (what the options
// alone fix: the header, the texture cells, every cell's records, markers
// and view list, and two leaves a cell). The estimate is within a quarter of
// the file for the builds measured (the default over seeds 1 to 15, 1025 and
// 2049 samples lit with a road among them); the least is below every file.
// seedFactor: SeedFactor's.
void EstimateOutput(const Options& o, double viewEntries, double seedFactor, Cost* c) {
  using namespace qorterrain;
  const double cells = double(o.cells) * o.cells;
  const double steps = 2.0 * (o.samples - 1.0) * (o.samples - 1.0);
  const double track = 4.0 * std::pow(o.size / 10.5, 2);  // a word for each square of about 10.5 units
  // Always written: the header, the roads' marker and count, the texture
  // cells, and every cell's header, fragment header, markers, counts and two
  // leaves at the least (two roots).
  const double certain = kHeaderSize + kMarkerSize + 4 + cells * double(kTexelsPerCell * kTexelsPerCell * 3) +
                         cells * (kCellHeaderSize + kFragmentHeaderSize + 5.0 * kMarkerSize + 8 + 4);
  const double views = viewEntries * (8 + 12), road = o.road.empty() ? 0 : kRoadBlockSize + kNameSize;
  const double sizeRatio = o.size / 1024.0;
  const double stepLeaves = StepLeaves(o.samples) * std::pow(sizeRatio, sizeRatio < 1 ? 1.2 : 0.7) * seedFactor;
  const double leaves = kSmoothLeaves * std::pow(cells / 64.0, kSmoothGrowth) + steps * stepLeaves;
  c->output = certain + views + track + road + leaves * kLeafBytes + RoadLength(o) * kRoadBytesPerUnit;
  c->outputLeast = certain + cells * 2 * kNodeSize;
}

// The estimate, from the sizes the builder makes, fitted to measurements of
// builds from 1 to 128 cells, 9 to 4097 samples and 255 to 32000 units, with
// and without --light (the default 257 samples over 1024 units: 720 MB at 64
// cells, and a 459 MB file; 1025 samples over 16384 units in 128 cells:
// 766 MB; 4097 samples lit in 8 cells: 159 MB). What is measured is the peak
// of the address space (VmPeak), which an address-space limit holds the
// build to; the estimate is above it for every build measured, mostly by a
// third to a half. scripts/terraingen-estimate.sh measures a table of them.
Cost EstimateCost(const Options& o) {
  const double samples = double(o.samples) * o.samples, cells = double(o.cells) * o.cells;
  const double cellSize = o.size / o.cells;
  // Each cell's view list holds every cell of the window within sight range.
  const double viewRange = kFar / std::cos(kFov * 0.5f * 3.14159265f / 180.0f);
  const double window = std::min<double>(2 * std::ceil(viewRange / cellSize) + 1, o.cells);
  const double viewEntries = cells * window * window;
  constexpr double kTexelBytes = kTexelsPerCell * kTexelsPerCell * 3;
  // Cliffs: two lines of samples - 1 steps each way, the longer the size the
  // deeper each is cut.
  // A seed with more high steps than seed 1 cuts more (never counted less).
  const double seedFactor = SeedFactor(o);
  const CliffCost cliff = CliffCostOf(o.samples);
  const double cliffs =
      2.0 * o.samples * o.size * cliff.bytesPerUnit * std::pow(std::max(1.0, o.size / 1024.0), cliff.growth) *
      std::max(1.0, seedFactor);
  // The program and its libraries: the address space of the smallest build
  // (36 MB), which an address-space limit counts whole.
  constexpr double kProcess = 40e6;
  Cost c;
  // The noise is summed in floats beside the 16-bit field; the lighting holds
  // the field, the shader's own height field in floats and its normals
  // (measured: 2 bytes a sample above the noise's 6 at 4097 samples), and
  // both sets of texture cells; then the build holds the field, the texture
  // cells, the cells and their view lists (a pointer and a centre each, and
  // the build's own lists). A fifth more for other seeds and the allocator's
  // slack; a tenth more for the file.
  const double noise = kProcess + samples * 6;
  const double lighting = o.light ? kProcess + samples * 8 + cells * kTexelBytes * 2 : 0;
  const double build = kProcess + samples * 2 + cells * (kTexelBytes + 36e3) + viewEntries * 24 + cliffs +
                       (o.light ? cells * kTexelBytes + samples * 4 : 0);
  c.memory = 1.2 * std::max({noise, lighting, build});
  EstimateOutput(o, viewEntries, seedFactor, &c);
  return c;
}

// A size in the unit that fits it: GB with one decimal, MB (with one below
// 10 MB), kB, or bytes.
std::string Bytes(double bytes) {
  char text[32];
  if (bytes >= 1e9) std::snprintf(text, sizeof text, "%.1f GB", bytes / 1e9);
  else if (bytes >= 1e7) std::snprintf(text, sizeof text, "%.0f MB", bytes / 1e6);
  else if (bytes >= 1e6) std::snprintf(text, sizeof text, "%.1f MB", bytes / 1e6);
  else if (bytes >= 1e3) std::snprintf(text, sizeof text, "%.0f kB", bytes / 1e3);
  else std::snprintf(text, sizeof text, "%.0f bytes", bytes);
  return text;
}

// Two sizes that differ, each in its unit; both in bytes should the two read
// alike (1.4 MB against 1.2 MB).
std::pair<std::string, std::string> BytesApart(double a, double b) {
  std::string ta = Bytes(a), tb = Bytes(b);
  if (ta == tb) {
    char text[2][32];
    std::snprintf(text[0], sizeof text[0], "%.0f bytes", a);
    std::snprintf(text[1], sizeof text[1], "%.0f bytes", b);
    ta = text[0], tb = text[1];
  }
  return {ta, tb};
}

// The memory the machine can give: MemAvailable, or the address-space limit
// when that is lower (what it names in *what). 0 when neither is known.
double AvailableMemory(std::string* what) {
  double available = 0;
  std::ifstream meminfo("/proc/meminfo");
  for (std::string key; meminfo >> key;) {
    double kb = 0;
    meminfo >> kb;
    meminfo.ignore(1 << 10, '\n');
    if (key == "MemAvailable:") {
      available = kb * 1024, *what = "available (MemAvailable)";
      break;
    }
  }
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      (available == 0 || double(limit.rlim_cur) < available))
    available = double(limit.rlim_cur), *what = "allowed by its address-space limit";
  return available;
}

// The bytes a file written at path can take: the free space of the file
// system it goes to (a file-size limit is met by the write, which fails
// cleanly). A file it replaces gives no room: the new file is written whole
// beside it before it takes its place. -1 when it is not known; an output
// that is no regular file (a device, a pipe) is not counted. An output that
// names a descriptor (standard output among them) counts the free space of
// the file behind it, which is written into. *block (when asked): the size of
// the file system's blocks, which a file fills whole.
double AvailableSpace(const std::string& path, std::string* what, double* block) {
  struct stat st;
  struct statvfs fs;
  int fd = qortool::HeldDescriptor(path);
  if (fd < 0) fd = qorFileIO_NamedDescriptor(path.c_str(), QOR_SAVE_AS_GIVEN);
  if (fd >= 0) {
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || fstatvfs(fd, &fs) != 0) return -1;
    *what = "free where " + path + " goes";
    if (block) *block = double(fs.f_frsize);
    return double(fs.f_bavail) * double(fs.f_frsize);
  }
  char target[QOR_FILEIO_MAX_NAME + 1];
  if (!qorFileIO_SaveTarget(path.c_str(), QOR_SAVE_AS_GIVEN, target, sizeof target)) return -1;
  if (stat(target, &st) == 0 && !S_ISREG(st.st_mode)) return -1;
  const std::string file = target;
  const std::string folder = file.substr(0, std::max<size_t>(file.find_last_of('/'), 1));
  if (statvfs(folder.c_str(), &fs) != 0) return -1;
  *what = "free in " + folder;
  if (block) *block = double(fs.f_frsize);
  return double(fs.f_bavail) * double(fs.f_frsize);
}

// The free space a save of bytes to the output takes at its height (see
// qorFileIO_SaveRoom): the bytes themselves where it cannot be counted or the
// output names a descriptor. Where the output is a file of several links,
// whose old content is kept in the user's own folder while the new one is
// copied in, *kept (when asked) says so, up to the room in all, which the caller
// adds.
double RoomFor(const Options& o, double bytes, std::string* kept) {
  if (kept) kept->clear();
  if (bytes < 0) return bytes;
  unsigned long long room = 0;
  if (qortool::HeldDescriptor(o.output) >= 0 || qorFileIO_NamedDescriptor(o.output.c_str(), QOR_SAVE_AS_GIVEN) >= 0 ||
      !qorFileIO_SaveRoom(o.output.c_str(), QOR_SAVE_AS_GIVEN, static_cast<unsigned long long>(bytes), &room))
    return bytes;
  char target[QOR_FILEIO_MAX_NAME + 1];
  struct stat st;
  if (kept && qorFileIO_SaveTarget(o.output.c_str(), QOR_SAVE_AS_GIVEN, target, sizeof target) &&
      stat(target, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink > 1)
    *kept = "; " + o.output + " has " + std::to_string(st.st_nlink) + " names, so its old content (" +
            Bytes(double(st.st_size)) + ") is kept in this user's own folder while the new one is copied over it: ";
  return double(room);
}

}  // namespace

// False (said, naming the estimate and what the machine has) when the build
// needs more memory than the machine can give, or writes more than the
// output's file system has free, at the least. Where the file may not fit
// (the free space is below the estimate, above the least) that is said
// (unless quiet) and the build goes on: its save fails cleanly should it not
// fit.
bool FitsTheMachine(const Options& o) {
  const Cost cost = EstimateCost(o);
  std::string what;
  const double memory = AvailableMemory(&what);
  if (memory > 0 && cost.memory > memory) {
    const auto [needed, has] = BytesApart(cost.memory, memory);
    std::fprintf(stderr,
                 "terraingen: this build needs about %s of memory at its peak (and writes about %s); the machine "
                 "has %s %s: fewer --cells or a smaller --size, or more --samples, make it smaller\n",
                 needed.c_str(), Bytes(cost.output).c_str(), has.c_str(), what.c_str());
    return false;
  }
  const double space = AvailableSpace(o.output, &what, nullptr);
  // The room the save takes: the file, and for a file of several links its
  // old content kept aside too (said with the room in all).
  std::string kept;
  const double leastRoom = RoomFor(o, cost.outputLeast, &kept);
  if (space >= 0 && leastRoom > space) {
    const auto [least, free] = BytesApart(kept.empty() ? cost.outputLeast : leastRoom, space);
    if (!kept.empty()) kept += least + " in all at the least";
    std::fprintf(stderr, "terraingen: this build writes about %s to %s, at the least %s%s; there are %s %s\n",
                 Bytes(cost.output).c_str(), o.output.c_str(),
                 kept.empty() ? least.c_str() : Bytes(cost.outputLeast).c_str(), kept.c_str(), free.c_str(),
                 what.c_str());
    return false;
  }
  const double outputRoom = RoomFor(o, cost.output, &kept);
  if (space >= 0 && outputRoom > space && !o.quiet) {
    const auto [output, free] = BytesApart(kept.empty() ? cost.output : outputRoom, space);
    if (!kept.empty()) kept += "about " + output + " in all";
    std::fprintf(stderr, "terraingen: this build writes about %s to %s%s; there are %s %s: it may not fit\n",
                 kept.empty() ? output.c_str() : Bytes(cost.output).c_str(), o.output.c_str(), kept.c_str(),
                 free.c_str(), what.c_str());
  }
  return true;
}

// The bytes of the terrain's file, exactly, before it is written: the file as
// qorTerrain_Write gives it, sent down a pipe and counted as it comes out
// (nothing of it is kept). -1 when it cannot be counted.
double CountFileBytes(TerrainHandle terrain) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return -1;
  uint64_t counted = 0;
  std::thread counter([&counted, from = ends[0]] {
    char buffer[1 << 16];
    for (ssize_t n; (n = read(from, buffer, sizeof buffer)) != 0;)
      if (n > 0) counted += uint64_t(n);
      else if (errno != EINTR) break;
  });
  HANDLE file = INVALID_HANDLE_VALUE;
  QorSave* save = qorFileIO_BeginSaveInto(ends[1], &file);
  bool ok = save && SUCCEEDED(qorTerrain_Write(terrain, file));
  if (save) ok = qorFileIO_EndSave(save, ok) && ok;
  close(ends[1]);
  counter.join();
  close(ends[0]);
  return ok ? double(counted) : -1;
}

// False (said) when the built terrain's file, of bytes exactly, cannot fit the
// free space where the output goes (counted in the file system's blocks):
// nothing is then written, and a file there before stays as it was.
bool FileFits(const Options& o, double bytes) {
  std::string what;
  double block = 1;
  const double space = AvailableSpace(o.output, &what, &block);
  if (bytes < 0 || space < 0) return true;  // not known: the save says whether it fits
  // A file of several links takes room for its old content too (said).
  std::string kept;
  const double room =
      std::max(RoomFor(o, bytes, &kept), std::ceil(bytes / std::max(block, 1.0)) * std::max(block, 1.0));
  if (room <= space) return true;
  struct stat st;
  const bool there = stat(o.output.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  const auto [size, free] = BytesApart(kept.empty() ? bytes : room, space);
  if (!kept.empty()) kept += size + " in all";
  const std::string built = kept.empty() ? size : Bytes(bytes);
  // The exact count follows a rounded size, not a size already in bytes.
  char exact[40] = "";
  if (built.find(" bytes") == std::string::npos) std::snprintf(exact, sizeof exact, " (%.0f bytes)", bytes);
  std::fprintf(stderr, "terraingen: the terrain built takes %s%s%s; there are %s %s: %s\n", built.c_str(), exact,
               kept.c_str(), free.c_str(), what.c_str(),
               there ? ("nothing is written, " + o.output + " is kept as it was").c_str() : "nothing is written");
  return false;
}

// Texture cells coloured by height (sand at the shore, grass, rock), blue,

}  // namespace terraingen
