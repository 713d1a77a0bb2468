// demoworld: plays the outside terrain tool for the demo world. It makes a
// 513 x 513 noise height field with water (centred on the origin, water at
// y = 0, dry land about the free camera's start and where vehicles are
// placed), one closed road around the origin (road 0, where the sample
// mission races), bakes lit texture cells through the terrain shader, builds the
// terrain (16 x 16 cells, a detail texture faded towards the fog's colour,
// water with the shore mirrored in it, the sky dome on), adds trees
// of the sample tree model while the terrain is selected, configures a sky
// dome with a gradient, an earth below the horizon, a sun and its flares, and
// writes the world record
// through the world library: information listed, the sample mission and the
// demo script. It also writes the textures the world names.
//
// Usage: demoworld [--quiet] BASEFOLDER   (writes BASEFOLDER/__worlds/demo.qorWorld; BASEFOLDER is
//        made when the folder it goes in exists; the trees' model is read
//        from BASEFOLDER/models/tree.qorModel, which modelexport writes)
// Shows nothing, and so draws offscreen whatever display is named: it never
// connects to one, and a display that goes away is nothing to it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "qor/kernel/kernel.h"
#include "qor/model/model.h"
#include "qor/platform/address_space.h"
#include "qor/platform/d3dtypes.h"
#include "qor/platform/fileio.h"
#include "qor/skydome/skydome.h"
#include "qor/terrain/builder.h"
#include "qor/terrashader/terrashader.h"
#include "qor/utils/degrees.h"
#include "qor/utils/memory.h"
#include "qor/world/world.h"
#include "argb_dds.h"
#include "terraingen/height_noise.h"
#include "tool_output.h"
#include "tool_quiet.h"
#include "tool_usage.h"

namespace {

constexpr int kSamples = 513;
constexpr int kCells = 16;
constexpr float kSize = 2048.0f;  // 128 units a cell
constexpr float kMinHeight = -30.0f, kMaxHeight = 70.0f;
constexpr int kTexels = 64;       // per texture cell side
constexpr float kPlateau = 6.0f;  // ground height about the origin

bool g_quiet = false;

float Smooth(float t) {
  t = t < 0 ? 0 : t > 1 ? 1 : t;
  return t * t * (3 - 2 * t);
}

// Heights in world units: the noise field, flattened to a dry plateau within
// 90 units of the origin and blended back by 260 units.
std::vector<float> Heights() {
  const std::vector<uint16_t> noise = terraingen::NoiseField(2026, kSamples);
  std::vector<float> h(noise.size());
  for (int z = 0; z < kSamples; ++z)
    for (int x = 0; x < kSamples; ++x) {
      const float wx = (float(x) / float(kSamples - 1) - 0.5f) * kSize;
      const float wz = (float(z) / float(kSamples - 1) - 0.5f) * kSize;
      const float n = noise[size_t(z) * kSamples + size_t(x)] * (kMaxHeight - kMinHeight) / 65535.0f + kMinHeight;
      const float w = Smooth((std::sqrt(wx * wx + wz * wz) - 90.0f) / 170.0f);
      h[size_t(z) * kSamples + size_t(x)] = kPlateau + (n - kPlateau) * w;
    }
  return h;
}

std::vector<uint16_t> Samples(const std::vector<float>& heights) {
  std::vector<uint16_t> s(heights.size());
  for (size_t i = 0; i < heights.size(); ++i)
    s[i] = uint16_t(std::lround((heights[i] - kMinHeight) / (kMaxHeight - kMinHeight) * 65535.0f));
  return s;
}

// Texture cells coloured by height (blue, green, red order): sand at the
// shore, grass, rock; the terrain takes the blocks over.
std::vector<void*> TextureCells(const std::vector<float>& heights) {
  std::vector<void*> cells;
  for (int cz = 0; cz < kCells; ++cz)
    for (int cx = 0; cx < kCells; ++cx) {
      uint8_t* b = static_cast<uint8_t*>(AllocBlock(kTexels * kTexels * 3));
      if (!b) throw std::bad_alloc();  // named by main, as any memory run out
      for (int tz = 0; tz < kTexels; ++tz)
        for (int tx = 0; tx < kTexels; ++tx) {
          const int column = (cx * kTexels + tx) * (kSamples - 1) / (kCells * kTexels);
          const int row = (cz * kTexels + tz) * (kSamples - 1) / (kCells * kTexels);
          const float h = heights[size_t(row) * kSamples + size_t(column)];
          uint8_t* t = b + (tz * kTexels + tx) * 3;
          const uint8_t grain = uint8_t((tx * 7 + tz * 13) % 9);
          if (h < 1.5f) t[0] = 110 + grain, t[1] = 180 + grain, t[2] = 205 + grain;
          else if (h < 38.0f) t[0] = 50 + grain, t[1] = 140 + grain, t[2] = 60 + grain;
          else t[0] = 125 + grain, t[1] = 125 + grain, t[2] = 130 + grain;
        }
      cells.push_back(b);
    }
  return cells;
}

bool Bake(std::vector<uint16_t>& samples, std::vector<void*>& cells) {
  if (FAILED(qorTerraShader_Initialize())) return false;
  const float sun[3] = {-0.6f, -0.8f, 0.4f};
  bool ok = SUCCEEDED(qorTerraShader_SetHeightField(kSamples, kSamples, kSamples * 2, kSize, kSize, kMinHeight,
                                                    kMaxHeight, samples.data())) &&
            SUCCEEDED(qorTerraShader_BeginLights()) && SUCCEEDED(qorTerraShader_SetAmbient(0x505860)) &&
            SUCCEEDED(qorTerraShader_SetDirectional(sun, 0xFFF0D8, 1, 0.9f)) &&
            SUCCEEDED(qorTerraShader_EndLights()) &&
            SUCCEEDED(qorTerraShader_SetCells(kCells, kCells, kTexels, kTexels, kTexels * 3, cells.data())) &&
            SUCCEEDED(qorTerraShader_RenderCells(0, nullptr));
  return ok;
}

// A 24-bit BMP of size x size pixels from a colour function (0xRRGGBB).
template <class Colour>
std::vector<uint8_t> Bmp(int size, Colour colour) {
  const uint32_t row = uint32_t(size) * 3, image = row * uint32_t(size);
  std::vector<uint8_t> b(54 + image, 0);
  auto put = [&](int at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[size_t(at + i)] = uint8_t(v >> (8 * i));
  };
  b[0] = 'B', b[1] = 'M';
  put(2, 54 + image), put(10, 54), put(14, 40), put(18, uint32_t(size)), put(22, uint32_t(size));
  b[26] = 1, b[28] = 24;
  put(34, image);
  uint8_t* line = b.data() + 54;
  for (int y = size - 1; y >= 0; --y, line += row)
    for (int x = 0; x < size; ++x) {
      const uint32_t c = colour(x, y);
      line[size_t(x) * 3 + 0] = uint8_t(c), line[size_t(x) * 3 + 1] = uint8_t(c >> 8);
      line[size_t(x) * 3 + 2] = uint8_t(c >> 16);
    }
  return b;
}

// The vehicles' default shadow ("models\defshadow.dds" of the vehicle
// module): a 32-bit DDS of size x size, black, its alpha falling from the
// centre to 0 at the rim, so that a shadow spot is a soft disc.
std::vector<uint8_t> ShadowDds(int size) {
  const std::vector<uint8_t> header = qortool::ArgbDdsHeader(size, size);
  std::vector<uint8_t> pixels(size_t(size) * size_t(size) * 4, 0);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      const float dx = (x + 0.5f) / float(size) * 2 - 1, dy = (y + 0.5f) / float(size) * 2 - 1;
      const float r = std::sqrt(dx * dx + dy * dy), a = r >= 0.95f ? 0.0f : 1 - r / 0.95f;
      pixels[(size_t(y) * size_t(size) + size_t(x)) * 4 + 3] = uint8_t(255 * std::sqrt(a));
    }
  pixels.insert(pixels.begin(), header.begin(), header.end());
  return pixels;
}

// The sky dome's earth below the horizon, a flat blue: what the water shows
// where it mirrors no shore, and the ground beyond the terrain's edges.
constexpr uint32_t kEarth = 0x648CCC;

// The detail texture: its grain of 64 x 64 texels drawn at 1024 x 1024, so
// that it has eleven levels to fade through (see the terrain's detail fading).
constexpr int kDetailGrain = 64, kDetailTexels = 1024;

uint32_t Grey(int v) {
  v = v < 0 ? 0 : v > 255 ? 255 : v;
  return uint32_t(v) * 0x010101u;
}

// The files the tool writes under base: the textures the world names, the
// vehicles' shadow and, last, the world.
const char* const kTextureFiles[] = {"models/defshadow.dds", "textures/detail.bmp", "textures/water.bmp",
                                     "textures/road.bmp",    "textures/sun.bmp",    "textures/flares.bmp",
                                     "textures/earth.bmp"};
constexpr const char* kWorldFile = "__worlds/demo.qorWorld";

std::vector<std::string> OutputPaths(const std::string& base) {
  std::vector<std::string> paths;
  for (const char* file : kTextureFiles) paths.push_back(base + "/" + file);
  paths.push_back(base + "/" + kWorldFile);
  return paths;
}

// The textures the world names, under base, added to out in the order of
// kTextureFiles: written whole beside their places, put in place by out.
bool AddTextures(qortool::Outputs& out, const std::string& base) {
  // Noise 0..40 for texel (x, y): both coordinates mixed through every bit
  // before the remainder, so that no row or column falls on a multiple of 41.
  auto hash = [](int x, int y) {
    uint32_t h = uint32_t(x) * 0x9E3779B1u ^ uint32_t(y) * 0x85EBCA77u;
    h ^= h >> 16, h *= 0x7FEB352Du, h ^= h >> 15, h *= 0x846CA68Bu, h ^= h >> 16;
    return int(h % 41u);
  };
  auto blob = [](int x, int y, int size) {
    const float dx = (x + 0.5f) / float(size) * 2 - 1, dy = (y + 0.5f) / float(size) * 2 - 1;
    const float r = std::sqrt(dx * dx + dy * dy);
    return r >= 1 ? 0.0f : (1 - r) * (1 - r);
  };
  // The detail's grain: 64 x 64 noise texels, drawn at 16 times that size
  // (interpolated between texel centres, wrapping round): see kDetailTexels.
  auto detail = [&](int x, int y) {
    constexpr int kScale = kDetailTexels / kDetailGrain;
    const float u = (float(x) + 0.5f) / kScale - 0.5f, v = (float(y) + 0.5f) / kScale - 0.5f;
    const int x0 = int(std::floor(u)), y0 = int(std::floor(v));
    const float fx = u - float(x0), fy = v - float(y0);
    auto grain = [&](int gx, int gy) {
      return float(hash((gx + kDetailGrain) % kDetailGrain, (gy + kDetailGrain) % kDetailGrain));
    };
    const float top = grain(x0, y0) * (1 - fx) + grain(x0 + 1, y0) * fx;
    const float bottom = grain(x0, y0 + 1) * (1 - fx) + grain(x0 + 1, y0 + 1) * fx;
    return Grey(108 + int(std::lround(top * (1 - fy) + bottom * fy)));
  };
  auto water = [&](int x, int y) {
    const int w = 20 + int(10 * std::sin(x * 0.39f) * std::cos(y * 0.29f)) + hash(x, y) / 4;
    return uint32_t(w) << 16 | uint32_t(w * 3) << 8 | uint32_t(120 + w * 2);
  };
  auto road = [&](int x, int y) {
    const bool line = x >= 30 && x < 34 && (y / 16) % 2 == 0;
    return line ? Grey(220) : Grey(70 + hash(x, y) / 2);
  };
  auto sun = [&](int x, int y) { return Grey(int(255 * std::sqrt(blob(x, y, 64)))); };
  auto flares = [&](int x, int y) {
    // Four cells: a soft disc, a ring, a small disc, a star.
    const int cx = x % 64, cy = y % 64, cell = (y / 64) * 2 + x / 64;
    const float d = blob(cx, cy, 64);
    float v = d;
    if (cell == 1) v = d > 0.1f && d < 0.3f ? 0.8f : 0.0f;
    if (cell == 2) v = d > 0.4f ? 1.0f : 0.0f;
    if (cell == 3) v = (std::abs(cx - 32) < 2 || std::abs(cy - 32) < 2) ? d * 2 : d * 0.3f;
    return Grey(int(255 * (v > 1 ? 1 : v)));
  };
  const std::string folder = base + "/textures/";
  return out.Add(base + "/models/defshadow.dds", ShadowDds(64)) &&
         out.Add(folder + "detail.bmp", Bmp(kDetailTexels, detail)) &&
         out.Add(folder + "water.bmp", Bmp(64, water)) && out.Add(folder + "road.bmp", Bmp(64, road)) &&
         out.Add(folder + "sun.bmp", Bmp(64, sun)) && out.Add(folder + "flares.bmp", Bmp(128, flares)) &&
         out.Add(folder + "earth.bmp", Bmp(8, [](int, int) { return kEarth; }));
}

// The folders the world's files go to: the base folder, made when the folder
// it goes in exists (a missing folder above it is an error), and its models,
// textures and __worlds folders, made as needed (and taken away by made
// should the run fail). False (said) when one cannot be made.
bool MakeFolders(qortool::NewFolders& made, const std::string& base) {
  for (const char* sub : {"", "/models", "/textures", "/__worlds"})
    if (!made.Make(base + sub)) return false;
  return true;
}

// Road 0: a closed loop of radius 44 units about the origin, on the plateau.
bool AddRoad() {
  constexpr int kPoints = 16;
  constexpr float kRadius = 44.0f / (kSize / float(kSamples - 1));  // in samples
  std::vector<POINT> points;
  const int centre = (kSamples - 1) / 2;
  for (int i = 0; i <= kPoints; ++i) {
    const float a = float(i % kPoints) * kTwoPi / float(kPoints);
    points.push_back(POINT{LONG(std::lround(centre + kRadius * std::cos(a))),
                           LONG(std::lround(centre + kRadius * std::sin(a)))});
  }
  bool ok = SUCCEEDED(qorTerrain_BeginRoad("ring")) &&
            SUCCEEDED(qorTerrain_RoadSpline(int(points.size()), points.data(), 1)) &&
            SUCCEEDED(qorTerrain_RoadWidth(8.0f)) &&
            SUCCEEDED(qorTerrain_RoadTexture("textures\\road.bmp", 1.0f, 16.0f, 0)) &&
            SUCCEEDED(qorTerrain_RoadDetail("textures\\detail.bmp", 4.0f, 4.0f, 1)) &&
            SUCCEEDED(qorTerrain_RoadColor(0x908878));
  return SUCCEEDED(qorTerrain_EndRoad()) && ok;
}

// Trees of the sample model on dry ground outside the plateau's race ring.
bool AddTrees(const std::vector<float>& heights) {
  std::vector<D3DMATRIX> places;
  uint32_t seed = 7;
  auto next = [&]() {
    seed = seed * 214013u + 2531011u;
    return float((seed >> 16) & 0x7FFF) / 32767.0f;
  };
  while (places.size() < 60) {
    const float x = (next() - 0.5f) * 500.0f, z = (next() - 0.5f) * 500.0f;
    if (std::abs(x) < 60 && std::abs(z) < 60) continue;  // the race ring stays clear
    const int sx = int((x / kSize + 0.5f) * (kSamples - 1)), sz = int((z / kSize + 0.5f) * (kSamples - 1));
    const float h = heights[size_t(sz) * kSamples + size_t(sx)];
    if (h < 2.0f || h > 40.0f) continue;
    const float scale = 0.8f + 0.6f * next();
    // The terrain adds the ground height under each placement: the height
    // given is the tree's foot above the ground, here on it.
    D3DMATRIX m{};
    m._11 = m._22 = m._33 = scale, m._44 = 1;
    m._41 = x, m._42 = 0.0f, m._43 = z;
    places.push_back(m);
  }
  return SUCCEEDED(qorTerrain_BeginModelObject("trees")) && SUCCEEDED(qorTerrain_ModelObjectBeginLODs()) &&
         SUCCEEDED(qorTerrain_ModelObjectLOD(0.0f, "models\\tree.qorModel")) &&
         SUCCEEDED(qorTerrain_ModelObjectEndLODs()) &&
         SUCCEEDED(qorTerrain_ModelObjectShading(3, 0, 0x00406020)) &&
         SUCCEEDED(qorTerrain_ModelObjectInstances(DWORD(places.size()), places.data(), nullptr, nullptr, nullptr)) &&
         SUCCEEDED(qorTerrain_EndModelObject());
}

bool SkyDome(void** handle) {
  // The dome's rim hangs 35 units below the horizon at radius 100 (19 degrees
  // down) and its rings from three quarters on take the horizon's pale
  // colour. The ground disc closes the dome at its rim: its earth is drawn
  // opaque, a flat blue (as the water mirrors the sky above) that fades
  // outwards into that pale colour, which it reaches at the rim. Whatever the
  // camera's height or direction, the sky covers the whole frame: the far
  // ground, which the terrain's fog fades out towards the far plane, the
  // water, drawn translucent, and the void past the terrain's edges show the
  // sky and its earth, never the cleared frame.
  bool ok = SUCCEEDED(qorSkyDome_SetupGeometry(24, 90.0f, 10.0f, 35.0f, 1 | 2)) &&
            SUCCEEDED(qorSkyDome_EnableGroundFading(204, 219, 235, 1.0f)) &&
            SUCCEEDED(qorSkyDome_CreateEarth("textures\\earth.bmp", 1.0f, 1.0f)) &&
            SUCCEEDED(qorSkyDome_BeginDomeGradient()) && SUCCEEDED(qorSkyDome_AddDomeColor(0, 46, 82, 178)) &&
            SUCCEEDED(qorSkyDome_AddDomeColor(60, 115, 158, 224)) &&
            SUCCEEDED(qorSkyDome_AddDomeColor(75, 204, 219, 235)) &&
            SUCCEEDED(qorSkyDome_AddDomeColor(100, 204, 219, 235)) && SUCCEEDED(qorSkyDome_EndDomeGradient()) &&
            SUCCEEDED(qorSkyDome_CreateLuminary("textures\\sun.bmp", 20.0f, 30.0f, 12.0f, 255, 240, 210, 25, 4, 0)) &&
            SUCCEEDED(qorSkyDome_SetFlaresTexture("textures\\flares.bmp", 2, 2)) &&
            SUCCEEDED(qorSkyDome_BeginFlares()) && SUCCEEDED(qorSkyDome_AddFlare(1, 1, 1.0f, 30, 255, 230, 200)) &&
            SUCCEEDED(qorSkyDome_AddFlare(1, 2, 0.6f, 12, 200, 220, 255)) &&
            SUCCEEDED(qorSkyDome_AddFlare(2, 1, 0.3f, 6, 255, 200, 160)) &&
            SUCCEEDED(qorSkyDome_AddFlare(2, 2, -0.4f, 18, 180, 255, 200)) && SUCCEEDED(qorSkyDome_EndFlares());
  return ok && SUCCEEDED(qorSkyDome_CreateHandle(handle)) && *handle;
}

// The trees' model, "models\tree.qorModel" of the base folder as the world
// names it. A base folder without it (a new one) cannot hold the demo: false,
// said, before anything is written.
bool HasTreeModel(const std::string& base) {
  const std::string model = base + "/models/tree.qorModel";
  char found[QOR_FILEIO_MAX_NAME + 1];
  struct stat st;
  const bool resolved = qorFileIO_Resolve(model.c_str(), found, sizeof found);
  const int statError = stat(resolved ? found : model.c_str(), &st) == 0 ? 0 : errno;
  if (statError == ELOOP) {
    std::fprintf(stderr, "demoworld: %s is a loop of symbolic links, not a model file (the trees' model)\n",
                 model.c_str());
    return false;
  }
  if (!resolved || statError == ENOENT) {  // nothing there, or a link to nothing
    std::fprintf(stderr, "demoworld: there is no %s (the trees' model; modelexport %s/models writes it)\n",
                 model.c_str(), base.c_str());
    return false;
  }
  if (statError != 0) {
    std::fprintf(stderr, "demoworld: %s cannot be read: %s (the trees' model)\n", model.c_str(),
                 std::strerror(statError));
    return false;
  }
  if (const char* kind = qorFileIO_EntryKind(st.st_mode)) {
    std::fprintf(stderr, "demoworld: %s is %s, not a model file (the trees' model)\n", model.c_str(), kind);
    return false;
  }
  return true;
}

// While the world is built the names it gives (the trees' model, the sky's
// textures) are found in the base folder, as the engine finds them when it
// plays the world from there, never in the program's own folders: the tool
// works in the base folder meanwhile, and goes back to the folder it was
// started in for the save.
class InBaseFolder {
 public:
  explicit InBaseFolder(const std::string& base) : started_(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    entered_ = started_ >= 0 && chdir(base.c_str()) == 0;
  }
  ~InBaseFolder() { Leave(); }
  InBaseFolder(const InBaseFolder&) = delete;
  InBaseFolder& operator=(const InBaseFolder&) = delete;
  bool Entered() const { return entered_; }
  void Leave() {
    if (entered_ && fchdir(started_) != 0) std::perror("demoworld: cannot go back to the folder it started in");
    entered_ = false;
    if (started_ >= 0) close(started_);
    started_ = -1;
  }

 private:
  int started_;
  bool entered_ = false;
};

// "demoworld: what" on standard error; false.
bool Fail(const char* what) {
  std::fprintf(stderr, "demoworld: %s\n", what);
  return false;
}

// The terrain: the height field baked with light, the detail, the water and
// the road; the trees are added once it is built. False (said) on failure.
bool BuildTerrain(const std::vector<float>& heights, TerrainHandle* terrain) {
  std::vector<uint16_t> samples = Samples(heights);
  std::vector<void*> cells = TextureCells(heights);
  if (!Bake(samples, cells)) return Fail("lighting failed");
  qorTerrainDoor door{};
  door.litVertices = qorTerraShader_LitDoorVertices;
  qorTerrain_ConnectModules(&door);

  bool ok = SUCCEEDED(qorTerrain_BeginTerrain("demo")) &&
            SUCCEEDED(qorTerrain_HeightFieldSize(kSize, kSize, kMinHeight, kMaxHeight)) &&
            SUCCEEDED(qorTerrain_HeightFieldBitmap(kSamples, kSamples, 0, 16, samples.data())) &&
            SUCCEEDED(qorTerrain_Cells(kCells, kCells)) &&
            // No triangle edge shorter than the samples' spacing (4 units),
            // roads aside: the builder reads the height of the sample at or
            // below a point, a step wherever the slope rises more than the
            // error allowed between two samples, and chasing those steps cut
            // the hillsides into triangles of a unit or less, each drawn
            // with the detail texture's mip level of its own slope (rows of
            // dark dashes at mid distance).
            SUCCEEDED(qorTerrain_Tolerance(kSize / float(kSamples - 1), 32.0f, 0.75f)) &&
            SUCCEEDED(qorTerrain_Frustrum(60.0f, 2.0f, 900.0f, 25.0f)) &&
            SUCCEEDED(qorTerrain_TextureCells(kCells, kCells, kTexels, kTexels, 0, cells.data())) &&
            SUCCEEDED(qorTerrain_DetailTexture("textures\\detail.bmp", 24.0f, 1)) &&
            // The detail texture's smaller levels blend into its average
            // brightened by 1.32: level i of the L is lit by 1 + 0.32 (i /
            // (L - 1))^power of the grain's mean, and where a hillside's
            // triangles lie at different slopes to the view they sample
            // neighbouring levels. With the power 1 each level is brighter
            // than the one before it by the same step, 0.32 / (L - 1): 3.2 %
            // with the eleven levels of 1024 texels (5.3 % with 64; with the
            // power 0.35 and 64 texels level 1 stood 17 % above level 0, and
            // hillsides at mid distance showed patches of dark triangles and
            // dashes). The fogged cells take the average times 0.945 (1.247
            // of the mean) in place of the detail; at their border, about
            // 600 units away, the levels drawn are 5 to 8 (1.16 to 1.26 of
            // the mean). The level (255, the terrain's default) is stored only.
            SUCCEEDED(qorTerrain_EnableDetailFading(1, 255, 1.0f)) &&
            SUCCEEDED(qorTerrain_SetupWater(0x3068A8, "textures\\water.bmp", 24.0f, 150, 0.02f, 0.01f, -0.01f,
                                            0.015f)) &&
            // The frame draws the sea only with the water subdivision flag set.
            SUCCEEDED(qorTerrain_EnableWaterSubdivision(1)) &&
            // The shore is mirrored in the water (cells at the waterline get
            // reflection triangles, drawn under the translucent water).
            SUCCEEDED(qorTerrain_EnableReflection(1)) &&
            SUCCEEDED(qorTerrain_EnableSkyDome(1)) && SUCCEEDED(qorTerrain_ComputeShading(1)) && AddRoad();
  ok = ok && SUCCEEDED(qorTerrain_EndTerrain(terrain)) && *terrain;
  if (!ok) return Fail("the terrain could not be built");
  ok = SUCCEEDED(qorTerrain_SelectTerrain(*terrain)) && AddTrees(heights);
  if (!ok) return Fail("the trees could not be placed");
  return true;
}

// The world record: the terrain under the sky dome, its information, the
// sample mission and the demo script. False (said) on failure.
bool BuildWorld(TerrainHandle terrain, WorldRecord* world) {
  void* sky = nullptr;
  if (!SkyDome(&sky)) return Fail("the sky dome could not be made");
  const bool ok =
      SUCCEEDED(qorWorld_BeginWorld()) && SUCCEEDED(qorWorld_Terrain(terrain)) &&
      SUCCEEDED(qorWorld_EnableSkyDome(1, sky)) &&
      SUCCEEDED(qorWorld_Information("Demo", 1, 0, "A noise island with a lake", "Two sample racers on the plateau",
                                     "Keys: arrows, A/D, PgUp/PgDn, C, F", "The demo world of the engine")) &&
      SUCCEEDED(qorWorld_SetMission("qorsamplemission")) && SUCCEEDED(qorWorld_SetScript("scripts\\demo.cfg")) &&
      SUCCEEDED(qorWorld_EndWorld(world));
  return ok || Fail("the world record could not be built");
}

// The engine's modules the build uses, started in the base folder (a device
// of its own, headless) and ended in turn when the build is done.
class Modules {
 public:
  Modules() = default;
  Modules(const Modules&) = delete;
  Modules& operator=(const Modules&) = delete;
  ~Modules() {
    if (!started_) return;
    qorWorld_Finalize();
    qorTerrain_Finalize();
    qorSkyDome_Finalize();
    qorModel_Finalize();
    qorTerraShader_Finalize();
    qorKernel_Finalize();
  }
  bool Start() {
    if (FAILED(qorKernel_Initialize("demoworld", nullptr, 1, QORKERNEL_DEVICE_DEFAULT, 64, 64, 32, 24, 0, 0)))
      return Fail("no device");
    started_ = true;
    qorModel_Initialize();
    qorSkyDome_Initialize();
    qorTerrain_Initialize();
    qorWorld_Initialize(nullptr);
    return true;
  }

 private:
  bool started_ = false;
};

// Whether the trees' model reads as a model ("models\tree.qorModel" in the
// folder the tool works in, the base folder); false, said, when it does not.
bool TreeModelReads(const std::string& base) {
  ModelData* tree = nullptr;
  if (FAILED(qorModel_LoadModel("models\\tree.qorModel", &tree)) || !tree) {
    const std::string why = qorModel_LastReadError();
    return Fail((base + "/models/tree.qorModel cannot be read as a model: " +
                 (why.empty() ? std::string("the model reader gave no reason") : why))
                    .c_str());
  }
  qorModel_CloseHandle(tree);
  return true;
}

// Every file of the run, the textures and the world, written whole beside its
// place; only when all are ready does any take its place. False (said) when
// one cannot be written: the files there before stay as they were.
bool WriteFiles(const std::string& base, WorldRecord world) {
  const std::string path = base + "/" + kWorldFile;
  qortool::Outputs out("demoworld");
  return AddTextures(out, base) &&
         out.AddWritten(path, [world](HANDLE file) { return SUCCEEDED(qorWorld_Write(world, file)); }) &&
         out.Commit();
}

}  // namespace

constexpr const char* kUsage =
    "demoworld [--quiet] BASEFOLDER   (writes BASEFOLDER/__worlds/demo.qorWorld)\n"
    "  with the textures it names (BASEFOLDER/textures: detail, water, road, sun, flares and earth .bmp) and the\n"
    "  vehicles' shadow (BASEFOLDER/models/defshadow.dds); it reads the trees' model BASEFOLDER/models/tree.qorModel\n"
    "  (modelexport BASEFOLDER/models writes it) and writes nowhere else. BASEFOLDER is made when the folder it\n"
    "  goes in exists; a failed run leaves every file as it was and no folder it made.";

// The base folder the command line names; an exit code (said) when it names
// none or more.
int ReadArguments(int argc, char** argv, std::string* base) {
  for (int i = 1; i < argc; ++i) {
    if (qortool::IsOption(argv[i])) return qortool::UnknownArgument("demoworld", argv[i], kUsage);
    if (!base->empty()) return qortool::WrongArguments("demoworld", "one base folder only", kUsage);
    *base = argv[i];
  }
  if (base->empty()) return qortool::WrongArguments("demoworld", "no base folder", kUsage);
  return 0;
}

// The tool's work; main runs it guarded. Everything is read and built first
// (the model, the terrain, the world, the textures); a failure on the way
// leaves every file in the base folder as it was.
static int Run(int argc, char** argv) {
  if (qortool::AsksForHelp(argc, argv)) return qortool::Help(kUsage);
  g_quiet = qortool::TakeQuiet(&argc, argv);
  std::string base;
  if (const int wrong = ReadArguments(argc, argv, &base)) return wrong;
  // The builder's completion box shows once the files are written (none
  // under --quiet).
  if (g_quiet) qortool::SilenceCompletionBox();
  else qortool::HoldCompletionBox();
  // The files are written after the long build: they are checked first. The
  // folders made for them are taken away again should the run fail.
  qortool::NewFolders made("demoworld");
  if (!MakeFolders(made, base)) return 1;
  for (const std::string& path : OutputPaths(base))
    if (!qortool::CheckWritable("demoworld", path)) return 1;
  if (!HasTreeModel(base)) return 1;
  InBaseFolder inBase(base);
  if (!inBase.Entered()) {
    std::fprintf(stderr, "demoworld: cannot work in the folder %s: %s\n", base.c_str(), std::strerror(errno));
    return 1;
  }
  Modules modules;
  if (!modules.Start() || !TreeModelReads(base)) return 1;
  TerrainHandle terrain = nullptr;
  WorldRecord world = nullptr;
  if (!BuildTerrain(Heights(), &terrain) || !BuildWorld(terrain, &world)) return 1;
  inBase.Leave();
  const bool ok = WriteFiles(base, world);
  qorWorld_CloseHandle(world);
  if (!ok) return 1;
  made.Keep();
  if (!g_quiet) std::printf("demoworld: wrote %s\n", (base + "/" + kWorldFile).c_str());
  std::fflush(stdout);
  qortool::ShowHeldCompletionBox();
  return 0;
}

// The address space demoworld needs, measured as its peak (VmPeak) writing the
// demo world headless: 282 MB with the rasteriser running no threads
// (LP_NUM_THREADS=0), each thread adding its two stacks (which the check
// counts): 299 MB with one, 416 MB with 8 and 819 MB with 32. Its need: the
// first figure with a margin.
constexpr QorAddressSpaceNeed kAddressSpaceNeed{295, 0, true};

int main(int argc, char** argv) {
  if (!qorSystem_FitsAddressSpace("demoworld", kAddressSpaceNeed)) return 1;
  // The kernel's device draws into SDL's offscreen buffer (no window on a
  // display; nothing waits for a user).
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  return qortool::Guarded("demoworld", [&] { return Run(argc, argv); });
}
