// terraingen: plays the outside terrain tool. From a seed it makes a noise
// height field with part of it below the water line, describes a terrain
// through the terrain library's build exports, shows the progress of a long
// build on standard error, and writes the terrain data (the data stream alone)
// through qorTerrain_Write. The builder's completion box ("qorTerrain:
// Complete", with the build's time) shows once the file is written, until it
// is closed.
//
// Before any work it estimates the memory the build needs at its peak and the
// size of its output, and refuses a build that the machine cannot hold. Once
// built, it counts the file's bytes before it writes them, and writes nothing
// where they cannot fit (build_cost.h).
//
// With --light it also lights the terrain with a sun, one omni light and a
// shadow-casting directional light and bakes them into its texture cells
// through the terrain shader before handing the cells to the terrain; the
// water surface is then lit through the same shader.
//
// With --road open or --road closed it adds one road over the field: an S
// from the west edge to the east edge, or a loop around the centre.
//
// Usage: terraingen [--seed N] [--samples N] [--size UNITS] [--cells N] [--light] [--road open|closed] [--quiet]
//        OUTPUT.qorTerrain
#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "build_cost.h"
#include "height_noise.h"
#include "qor/terrain/builder.h"
#include "qor/terrashader/terrashader.h"
#include "qor/utils/memory.h"
#include "road_shape.h"
#include "tool_output.h"
#include "tool_quiet.h"
#include "tool_usage.h"

namespace {

using terraingen::CountFileBytes;
using terraingen::FileFits;
using terraingen::FitsTheMachine;
using terraingen::kFar;
using terraingen::kFogPercent;
using terraingen::kFov;
using terraingen::kMaxError;
using terraingen::kMaxHeight;
using terraingen::kMinHeight;
using terraingen::kNear;
using terraingen::kTexelsPerCell;
using terraingen::Options;

bool g_quiet = false;

// Progress on standard error: the builder's stage and how far it is, a line
// at most every interval (TERRAINGEN_PROGRESS_MS, 1000 ms by default; 0 shows
// every change), so a build that ends within the interval shows none.
struct Progress {
  std::chrono::steady_clock::time_point last;
  std::chrono::milliseconds interval{1000};
  std::string stage;
  int percent = -1, shown = -1;
  std::string shownStage;

  void Start() {
    last = std::chrono::steady_clock::now();
    if (const char* ms = std::getenv("TERRAINGEN_PROGRESS_MS"); ms && *ms)
      interval = std::chrono::milliseconds(std::strtol(ms, nullptr, 10));
  }
  void Show() {
    if (g_quiet || stage.empty() || (stage == shownStage && percent == shown)) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - last < interval) return;
    last = now;
    shownStage = stage, shown = percent;
    std::fprintf(stderr, "terraingen: %s %d%%\n", stage.c_str(), percent);
  }
};
Progress g_progress;

// The builder's progress callback: a stage text starts a stage, an empty one
// ends it, a null one reports how far the stage is.
void OnProgress(const char* title, float fraction) {
  if (title) {
    if (*title) g_progress.stage = title, g_progress.percent = 0;
  } else {
    g_progress.percent = std::clamp(int(fraction * 100.0f), 0, 100);
  }
  g_progress.Show();
}

void OnLog(const char* text) {
  if (!g_quiet && std::strncmp(text, "    ", 4) == 0) std::printf("%s\n", text);
}

void OnBake(float fraction) {
  g_progress.stage = "qorTerraShader: baking light into the texture cells...";
  g_progress.percent = std::clamp(int(fraction * 100.0f), 0, 100);
  g_progress.Show();
  if (!g_quiet && fraction >= 1.0f) std::printf("qorTerraShader: light baked into the texture cells\n");
}

constexpr const char* kUsage =
    "terraingen [--seed N] [--samples N] [--size UNITS] [--cells N] [--light] [--road open|closed] [--quiet] "
    "OUTPUT.qorTerrain\n"
    "  --seed 0 to 2147483647 (1), --samples 3 to 4097 (257), --size 16 to 100000 (1024), --cells 1 to 1024 (8);\n"
    "  a cell is at most 255 units wide (SIZE / CELLS)\n"
    "What a build costs (memory at its peak; the file it writes), estimated before any work: a build the\n"
    "machine cannot hold (its available memory, the address-space limit) is refused, and one whose file does\n"
    "not fit the free space even at its least; where the file may not fit, that is said and the build goes on.\n"
    "  --cells: CELLS x CELLS cells of about 50 KB each, and 20 bytes more for every cell within the view\n"
    "    range (about 924 units) of each: 64 cells over 1024 units take about 0.7 GB, 128 cells over 6 GB;\n"
    "  --samples: SAMPLES x SAMPLES samples of 6 bytes, 8 with --light (4097: 100 MB, 134 MB); below about\n"
    "    500 samples the steps between them are cut finely, the more the fewer and the larger the size:\n"
    "    257 over 8192 units, 3 GB;\n"
    "  the file: 12 kB a cell for its texture, and about 140 bytes for each triangle the build makes, the more\n"
    "    the fewer the samples and the rougher the seed's field (in 8 cells over 1024 units, 257 samples: 18 to\n"
    "    42 MB by the seed; 1025 and more: 2.2 MB); once built, its exact size is weighed against the free space\n"
    "    before anything is written, and a file that cannot fit is not written (an older one is kept)";

// The numeric options: name, range, and where the value goes.
struct NumberOption {
  const char* name;
  long lo, hi;
  const char* range;
  void (*set)(Options*, long);
};
const NumberOption kNumbers[] = {
    {"--seed", 0, 0x7FFFFFFF, "a number from 0 to 2147483647", [](Options* o, long v) { o->seed = uint32_t(v); }},
    {"--samples", 3, 4097, "a number from 3 to 4097", [](Options* o, long v) { o->samples = int(v); }},
    {"--size", 16, 100000, "a number of units from 16 to 100000", [](Options* o, long v) { o->size = float(v); }},
    {"--cells", 1, 1024, "a number from 1 to 1024", [](Options* o, long v) { o->cells = int(v); }},
};

// The options; 0, or the exit code of a wrong argument (said).
int Parse(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    const NumberOption* number = nullptr;
    for (const NumberOption& n : kNumbers)
      if (a == n.name) number = &n;
    long v = 0;
    if (number) {
      if (!qortool::ReadNumber(value, number->lo, number->hi, &v))
        return qortool::WrongValue("terraingen", number->name, value, number->range, kUsage);
      number->set(o, v);
      ++i;
    } else if (a == "--road") {
      if (!value || (std::strcmp(value, "open") != 0 && std::strcmp(value, "closed") != 0))
        return qortool::WrongValue("terraingen", "--road", value, "open or closed", kUsage);
      o->road = value;
      ++i;
    } else if (a == "--light") {
      o->light = true;
    } else if (qortool::IsOption(argv[i])) {
      return qortool::UnknownArgument("terraingen", argv[i], kUsage);
    } else if (!o->output.empty()) {
      return qortool::WrongArguments("terraingen", ("one output file only, not also '" + a + "'").c_str(), kUsage);
    } else {
      o->output = a;
    }
  }
  if (o->output.empty()) return qortool::WrongArguments("terraingen", "no output file", kUsage);
  if (o->size / float(o->cells) > 255.0f) {
    const std::string what = "cells of " + std::to_string(int(o->size / float(o->cells))) +
                             " units are too wide (SIZE / CELLS is at most 255)";
    return qortool::WrongArguments("terraingen", what.c_str(), kUsage);
  }
  return 0;
}

// green, red order; baked with light when asked. The blocks go to the terrain.
std::vector<void*> TextureCells(const Options& o, const std::vector<uint16_t>& field, int texCells) {
  std::vector<void*> cells;
  for (int cz = 0; cz < texCells; ++cz)
    for (int cx = 0; cx < texCells; ++cx) {
      uint8_t* b = static_cast<uint8_t*>(AllocBlock(kTexelsPerCell * kTexelsPerCell * 3));
      if (!b) throw std::bad_alloc();  // named by main, as any memory run out
      for (int tz = 0; tz < kTexelsPerCell; ++tz)
        for (int tx = 0; tx < kTexelsPerCell; ++tx) {
          int column = (cx * kTexelsPerCell + tx) * (o.samples - 1) / (texCells * kTexelsPerCell);
          int row = (cz * kTexelsPerCell + tz) * (o.samples - 1) / (texCells * kTexelsPerCell);
          float h = field[size_t(row) * size_t(o.samples) + size_t(column)] * (kMaxHeight - kMinHeight) / 65535.0f +
                    kMinHeight;
          uint8_t* t = b + (tz * kTexelsPerCell + tx) * 3;
          if (h < 2.0f) t[0] = 120, t[1] = 190, t[2] = 210;       // sand
          else if (h < 40.0f) t[0] = 60, t[1] = 150, t[2] = 70;   // grass
          else t[0] = 130, t[1] = 130, t[2] = 135;                // rock
        }
      cells.push_back(b);
    }
  return cells;
}

bool Light(const Options& o, std::vector<uint16_t>& field, std::vector<void*>& cells, int texCells) {
  if (FAILED(qorTerraShader_Initialize())) return false;
  bool ok = SUCCEEDED(qorTerraShader_SetHeightField(o.samples, o.samples, o.samples * 2, o.size, o.size, kMinHeight,
                                                    kMaxHeight, field.data()));
  ok = ok && SUCCEEDED(qorTerraShader_BeginLights());
  const float sun[3] = {-0.5f, -1.0f, 0.3f}, low[3] = {0.8f, -0.35f, -0.4f};
  const float lamp[3] = {o.size * 0.1f, 15.0f, -o.size * 0.15f};
  ok = ok && SUCCEEDED(qorTerraShader_SetAmbient(0x404850));
  ok = ok && SUCCEEDED(qorTerraShader_SetDirectional(sun, 0xFFF0D8, 0, 0.8f));
  ok = ok && SUCCEEDED(qorTerraShader_SetOmni(lamp, o.size * 0.05f, o.size * 0.2f, 0xFFC060, 0, 1.0f));
  ok = ok && SUCCEEDED(qorTerraShader_SetDirectional(low, 0x8090B0, 1, 0.6f));
  ok = ok && SUCCEEDED(qorTerraShader_EndLights());
  ok = ok && SUCCEEDED(qorTerraShader_SetCells(texCells, texCells, kTexelsPerCell, kTexelsPerCell,
                                               kTexelsPerCell * 3, cells.data()));
  ok = ok && SUCCEEDED(qorTerraShader_RenderCells(0, OnBake));
  return ok;
}

}  // namespace

// The tool's work; main runs it guarded.
static int Run(int argc, char** argv) {
  Options o;
  if (qortool::AsksForHelp(argc, argv)) return qortool::Help(kUsage);
  o.quiet = qortool::TakeQuiet(&argc, argv);
  if (const int wrong = Parse(argc, argv, &o)) return wrong;
  g_quiet = o.quiet;
  // The builder's completion box shows once the output is written (none
  // under --quiet).
  if (o.quiet) qortool::SilenceCompletionBox();
  else qortool::HoldCompletionBox();
  // Before the build, which takes a while.
  if (!qortool::CheckWritable("terraingen", o.output)) return 1;
  if (!FitsTheMachine(o)) return 1;
  g_progress.Start();
  std::vector<uint16_t> field = terraingen::NoiseField(o.seed, o.samples);
  const int texCells = o.cells;
  std::vector<void*> cells = TextureCells(o, field, texCells);
  if (o.light && !Light(o, field, cells, texCells)) {
    std::fprintf(stderr, "terraingen: lighting failed\n");
    return 1;
  }
  if (FAILED(qorTerrain_Initialize())) return 1;
  if (o.light) {
    qorTerrainDoor door{};
    door.litVertices = qorTerraShader_LitDoorVertices;
    qorTerrain_ConnectModules(&door);
  }
  qorTerrain_SetProgressCallback(OnProgress);
  qorTerrain_SetLogCallback(OnLog);
  bool ok = SUCCEEDED(qorTerrain_BeginTerrain("noise"));
  ok = ok && SUCCEEDED(qorTerrain_HeightFieldSize(o.size, o.size, kMinHeight, kMaxHeight));
  ok = ok && SUCCEEDED(qorTerrain_HeightFieldBitmap(o.samples, o.samples, 0, 16, field.data()));
  ok = ok && SUCCEEDED(qorTerrain_Cells(o.cells, o.cells));
  ok = ok && SUCCEEDED(qorTerrain_Tolerance(0.0f, o.size / float(o.cells) / 4.0f, kMaxError));
  ok = ok && SUCCEEDED(qorTerrain_Frustrum(kFov, kNear, kFar, kFogPercent));
  ok = ok && SUCCEEDED(qorTerrain_TextureCells(texCells, texCells, kTexelsPerCell, kTexelsPerCell, 0, cells.data()));
  ok = ok && SUCCEEDED(qorTerrain_DetailTexture("base\\detail.dds", 8.0f, 1));
  ok = ok && SUCCEEDED(qorTerrain_SetupWater(0x3060A0, "water.dds", 16.0f, 160, 0.02f, 0.01f, -0.01f, 0.015f));
  // The frame draws the water only with its subdivision flag set.
  ok = ok && SUCCEEDED(qorTerrain_EnableWaterSubdivision(1));
  ok = ok && SUCCEEDED(qorTerrain_EnableReflection(1));
  ok = ok && SUCCEEDED(qorTerrain_ComputeShading(o.light ? 1 : 0));
  if (ok && !o.road.empty()) {
    const std::vector<POINT> points = terraingen::RoadControlPoints(o.samples, o.road == "closed");
    ok = SUCCEEDED(qorTerrain_BeginRoad("road"));
    ok = ok && SUCCEEDED(qorTerrain_RoadSpline(int(points.size()), points.data(), o.road == "closed" ? 1 : 0));
    ok = ok && SUCCEEDED(qorTerrain_RoadWidth(terraingen::RoadWidth(o.size)));
    ok = ok && SUCCEEDED(qorTerrain_RoadTexture("road.dds", 1.0f, 16.0f, 0));
    ok = ok && SUCCEEDED(qorTerrain_RoadDetail("base\\detail.dds", 4.0f, 4.0f, 1));
    ok = ok && SUCCEEDED(qorTerrain_RoadColor(0x807060));
    ok = SUCCEEDED(qorTerrain_EndRoad()) && ok;
  }
  TerrainHandle terrain = nullptr;
  ok = ok && SUCCEEDED(qorTerrain_EndTerrain(&terrain)) && terrain;
  if (!ok) {
    std::fprintf(stderr, "terraingen: the terrain could not be built\n");
    return 1;
  }
  // Written whole beside the output and put in its place only when complete, so a
  // failed write (a full disk, a file size limit: its signal is ignored so the
  // write fails instead of ending the tool) leaves an older file as it was.
  std::signal(SIGXFSZ, SIG_IGN);
  // The file's size is known before it is written: one that cannot fit is
  // refused now, the old file kept.
  if (!FileFits(o, CountFileBytes(terrain))) ok = false;
  if (ok) {
    qortool::Outputs out("terraingen");
    ok = out.AddWritten(o.output, [terrain](HANDLE file) { return SUCCEEDED(qorTerrain_Write(terrain, file)); }) && out.Commit();
  }
  qorTerrain_CloseHandle(terrain);
  qorTerrain_Finalize();
  if (o.light) qorTerraShader_Finalize();
  if (!ok) return 1;
  if (!o.quiet) std::printf("terraingen: wrote %s\n", o.output.c_str());
  std::fflush(stdout);
  qortool::ShowHeldCompletionBox();
  return 0;
}

int main(int argc, char** argv) {
  return qortool::Guarded("terraingen", [&] { return Run(argc, argv); });
}
