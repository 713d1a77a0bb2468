// modelexport: plays the outside model exporter. It describes the engine's
// sample models through the model builder's exports alone and saves them into
// the program folder's "base\models\": a textured cube (with its texture), a
// small vehicle hull with its attachment dummies, a gun, and a tree with two
// levels of detail, with the glow and blast textures of the demo weapon's
// effects; and, into a textures folder when one is named (the program
// folder's "base\textures\" by default), the vehicle module's pointer texture
// ("textures\vpointer.dds"), which the vehicles' damage colours tint. It
// writes only into the folders named (or the default ones).
//
// Usage: modelexport [--quiet] [MODELFOLDER [TEXTUREFOLDER]]   (default: <program folder>base\models\ and
//        base\textures\)
#include <strings.h>

#include <cerrno>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "qor/model/builder.h"
#include "qor/platform/address_space.h"
#include "qor/platform/d3dtypes.h"
#include "qor/platform/system.h"
#include "qor/utils/degrees.h"
#include "argb_dds.h"
#include "tool_output.h"
#include "tool_quiet.h"
#include "tool_usage.h"

namespace {

namespace fs = std::filesystem;

int g_failures = 0;
bool g_quiet = false;

void Check(HRESULT hr, const char* what) {
  if (FAILED(hr)) {
    std::fprintf(stderr, "modelexport: %s failed\n", what);
    ++g_failures;
  }
}

// ---- geometry through the builder --------------------------------------------------------

struct Vec {
  float x, y, z;
};

// Index of the next vertex the mesh receives.
DWORD g_vertexCount = 0;

DWORD Vertex(Vec p) {
  Check(qorModelBuilder_Vertex(p.x, p.y, p.z), "Vertex");
  return g_vertexCount++;
}

void BeginMesh(const char* name, int level) {
  Check(qorModelBuilder_BeginMesh(name, level), name);
  g_vertexCount = 0;
}

void Frame(Vec position, Vec x = {1, 0, 0}, Vec y = {0, 1, 0}, Vec z = {0, 0, 1}) {
  const float ax[3] = {x.x, x.y, x.z}, ay[3] = {y.x, y.y, y.z}, az[3] = {z.x, z.y, z.z};
  const float p[3] = {position.x, position.y, position.z};
  Check(qorModelBuilder_Matrix(ax, ay, az, p), "Matrix");
}

// A quad a, b, c, d (clockwise seen from outside, the engine's front faces)
// as two faces with the texture's corners; its outline edges are visible.
void Quad(DWORD a, DWORD b, DWORD c, DWORD d, DWORD smoothing, int material) {
  Check(qorModelBuilder_Face(a, b, c, smoothing, 1, 1, 0, material, 0, 1, 0, 0, 1, 0), "Face");
  Check(qorModelBuilder_Face(a, c, d, smoothing, 0, 1, 1, material, 0, 1, 1, 0, 1, 1), "Face");
}

// An axis-aligned box; each side its own smoothing group and the whole texture.
void Box(Vec lo, Vec hi, int material) {
  DWORD base = g_vertexCount;
  for (int i = 0; i < 8; ++i)
    Vertex({(i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z});
  auto v = [base](int i) { return base + DWORD(i); };
  Quad(v(0), v(2), v(3), v(1), 1, material);    // -z
  Quad(v(5), v(7), v(6), v(4), 2, material);    // +z
  Quad(v(4), v(6), v(2), v(0), 4, material);    // -x
  Quad(v(1), v(3), v(7), v(5), 8, material);    // +x
  Quad(v(2), v(6), v(7), v(3), 16, material);   // +y
  Quad(v(4), v(0), v(1), v(5), 32, material);   // -y
}

// A cone of n sides around the y axis, smooth sides and a flat base.
void Cone(Vec base, float radius, float height, int sides, int material) {
  DWORD apex = Vertex({base.x, base.y + height, base.z});
  DWORD centre = Vertex(base);
  DWORD first = g_vertexCount;
  for (int i = 0; i < sides; ++i) {
    float a = kTwoPi * float(i) / float(sides);
    Vertex({base.x + radius * std::cos(a), base.y, base.z + radius * std::sin(a)});
  }
  for (int i = 0; i < sides; ++i) {
    DWORD p = first + DWORD(i), q = first + DWORD((i + 1) % sides);
    float u0 = float(i) / float(sides), u1 = float(i + 1) / float(sides);
    Check(qorModelBuilder_Face(apex, q, p, 1, 1, 1, 1, material, (u0 + u1) / 2, 0, u1, 1, u0, 1), "Face");
    Check(qorModelBuilder_Face(centre, p, q, 2, 0, 1, 0, material, 0.5f, 0.5f, 0, 0, 1, 0), "Face");
  }
}

void Material(const char* name, float r, float g, float b) {
  Check(qorModelBuilder_BeginMaterial(name), name);
  qorModelBuilder_MaterialAmbient(r, g, b);
  qorModelBuilder_MaterialDiffuse(r, g, b);
  qorModelBuilder_MaterialSpecular(0.2f, 0.2f, 0.2f);
  qorModelBuilder_MaterialGlossiness(0.3f);
}

void Dummy(const char* name, int level, Vec position) {
  Check(qorModelBuilder_BeginDummy(name, level), name);
  Frame(position);
  Check(qorModelBuilder_EndDummy(), name);
}

// A finished sample model, to be written under its file's name.
struct Finished {
  const char* file;
  ModelData* model;
};
std::vector<Finished> g_models;

// Ends the model being described and keeps it for the write.
void Finish(const char* file) {
  ModelData* model = nullptr;
  Check(qorModelBuilder_EndModel(&model), "EndModel");
  if (!model) {
    ++g_failures;
    return;
  }
  g_models.push_back({file, model});
}

// ---- the sample models -------------------------------------------------------------------------

void TexturedCube() {
  Check(qorModelBuilder_BeginModel("cube"), "BeginModel");
  Material("crate", 1, 1, 1);
  Check(qorModelBuilder_DiffuseMap("cube.bmp"), "DiffuseMap");
  Check(qorModelBuilder_EndMaterial(), "EndMaterial");
  BeginMesh("cube", 0);
  Box({-1, -1, -1}, {1, 1, 1}, 0);
  Check(qorModelBuilder_EndMesh(), "EndMesh");
  Finish("cube.qorModel");
}

// A hull with a turret; the gun hangs on "gun0", shots leave "fire_point",
// shells leave "shell_point", the camera sits at "eye_point". Forward is +z.
// Its origin lies inside the hull, kTrackDepth above the tracks' underside, as
// a vehicle's centre does: the physics floats that centre at the box's depth
// below it plus the type's clearance, so with no clearance the tracks rest on
// the ground (the physics keeps the centre at least 0.5 over the ground).
constexpr float kTrackDepth = 0.7f;

void VehicleHull() {
  Check(qorModelBuilder_BeginModel("hull"), "BeginModel");
  Material("hull_paint", 0.35f, 0.4f, 0.2f);
  Check(qorModelBuilder_EndMaterial(), "EndMaterial");
  Material("tracks", 0.15f, 0.15f, 0.15f);
  Check(qorModelBuilder_EndMaterial(), "EndMaterial");
  const float y = -kTrackDepth;  // the tracks' underside
  BeginMesh("hull", 0);
  Box({-1.2f, y + 0.3f, -2.2f}, {1.2f, y + 1.1f, 2.2f}, 0);
  Box({-1.5f, y, -2.5f}, {-1.1f, y + 0.7f, 2.5f}, 1);
  Box({1.1f, y, -2.5f}, {1.5f, y + 0.7f, 2.5f}, 1);
  Check(qorModelBuilder_EndMesh(), "EndMesh");
  BeginMesh("turret", 1);
  Frame({0, y + 1.1f, -0.2f});
  Box({-0.8f, 0, -1.0f}, {0.8f, 0.6f, 1.0f}, 0);
  Check(qorModelBuilder_EndMesh(), "EndMesh");
  Dummy("gun0", 2, {0, 0.3f, 1.0f});
  Dummy("fire_point", 2, {0, 0.3f, 3.2f});
  Dummy("shell_point", 2, {0.5f, 0.4f, 0.2f});
  Dummy("eye_point", 1, {0, y + 2.2f, -0.5f});
  Finish("hull.qorModel");
}

// A gun barrel along +z from its mount at the origin, muzzle at "fire_point".
void Gun() {
  Check(qorModelBuilder_BeginModel("gun"), "BeginModel");
  Material("gun_metal", 0.25f, 0.25f, 0.28f);
  qorModelBuilder_MaterialSpecular(0.8f, 0.8f, 0.8f);
  qorModelBuilder_MaterialGlossiness(0.6f);
  Check(qorModelBuilder_EndMaterial(), "EndMaterial");
  BeginMesh("gun", 0);
  Box({-0.2f, -0.15f, -0.3f}, {0.2f, 0.15f, 0.3f}, 0);
  Box({-0.07f, -0.07f, 0.3f}, {0.07f, 0.07f, 2.2f}, 0);
  Check(qorModelBuilder_EndMesh(), "EndMesh");
  Dummy("fire_point", 1, {0, 0, 2.2f});
  Finish("gun.qorModel");
}

// A tree drawn in detail up to 60 units and as a simple cone up to 400.
void Tree() {
  Check(qorModelBuilder_BeginModel("tree"), "BeginModel");
  Material("bark", 0.35f, 0.22f, 0.1f);
  Check(qorModelBuilder_EndMaterial(), "EndMaterial");
  Material("leaves", 0.15f, 0.5f, 0.15f);
  Check(qorModelBuilder_EndMaterial(), "EndMaterial");
  BeginMesh("tree_high", 0);
  Box({-0.2f, 0, -0.2f}, {0.2f, 1.5f, 0.2f}, 0);
  Cone({0, 1.0f, 0}, 1.6f, 2.5f, 12, 1);
  Cone({0, 2.6f, 0}, 1.1f, 2.2f, 12, 1);
  Check(qorModelBuilder_EndMesh(), "EndMesh");
  BeginMesh("tree_low", 0);
  Box({-0.2f, 0, -0.2f}, {0.2f, 1.0f, 0.2f}, 0);
  Cone({0, 1.0f, 0}, 1.5f, 3.8f, 5, 1);
  Check(qorModelBuilder_EndMesh(), "EndMesh");
  Check(qorModelBuilder_BeginLODChain(), "BeginLODChain");
  Check(qorModelBuilder_AddLODLevel("tree_high", 60.0f), "AddLODLevel");
  Check(qorModelBuilder_AddLODLevel("tree_low", 400.0f), "AddLODLevel");
  Check(qorModelBuilder_EndLODChain(), "EndLODChain");
  Finish("tree.qorModel");
}

// ---- files ------------------------------------------------------------------------------------

// The entry of parent named name in any letter case, or parent / name.
fs::path ChildAnyCase(const fs::path& parent, const std::string& name) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(parent, ec))
    if (strcasecmp(entry.path().filename().c_str(), name.c_str()) == 0) return entry.path();
  return parent / name;
}

void Put16(std::vector<uint8_t>& b, uint32_t v) { b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8)); }
void Put32(std::vector<uint8_t>& b, uint32_t v) { Put16(b, v & 0xFFFF), Put16(b, v >> 16); }

// A 64 × 64 24-bit bitmap whose pixel at (x, y), rows from the bottom, is
// texel(x, y) as red, green, blue.
template <typename Texel>
std::vector<uint8_t> Bitmap64(Texel texel) {
  const int n = 64;
  std::vector<uint8_t> b;
  const uint32_t pixels = n * n * 3;
  b.push_back('B'), b.push_back('M');
  Put32(b, 54 + pixels), Put32(b, 0), Put32(b, 54);
  Put32(b, 40), Put32(b, n), Put32(b, n), Put16(b, 1), Put16(b, 24), Put32(b, 0), Put32(b, pixels);
  Put32(b, 2835), Put32(b, 2835), Put32(b, 0), Put32(b, 0);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      const std::array<uint8_t, 3> rgb = texel(x, y);
      b.push_back(rgb[2]), b.push_back(rgb[1]), b.push_back(rgb[0]);
    }
  return b;
}

// How far (x, y) lies from the middle of the 64 × 64 texture, in texels.
float FromMiddle(int x, int y) {
  const float dx = float(x) - 31.5f, dy = float(y) - 31.5f;
  return std::sqrt(dx * dx + dy * dy);
}

// The cube's texture: wooden planks with a frame.
std::vector<uint8_t> CubeTexture() {
  return Bitmap64([](int x, int y) {
    const int n = 64;
    bool frame = x < 6 || y < 6 || x >= n - 6 || y >= n - 6 || std::abs(x - y) < 4;
    bool seam = (y % 16) == 0;
    uint8_t r = frame ? 110 : seam ? 120 : uint8_t(180 + (x * 7 + y * 3) % 30);
    uint8_t g = frame ? 70 : seam ? 80 : uint8_t(130 + (x * 5) % 20);
    uint8_t bl = frame ? 35 : seam ? 40 : 70;
    return std::array<uint8_t, 3>{r, g, bl};
  });
}

// The glow of flashes, shells and hit marks: a warm disc that fades to black
// at its rim, so that drawn additively only the disc shows, whatever the
// texture addressing does beyond it.
std::vector<uint8_t> GlowTexture() {
  return Bitmap64([](int x, int y) {
    const float t = std::max(0.0f, 1.0f - FromMiddle(x, y) / 28.0f);
    const float k = t * t;
    return std::array<uint8_t, 3>{uint8_t(255.0f * k), uint8_t(200.0f * k), uint8_t(110.0f * k)};
  });
}

// The blast of hit flashes and scorch marks: a disc that is evenly bright out
// to half its radius and fades to black at its rim, so that a hit seen from
// afar or at a grazing angle still shows as a plain spot of light and, drawn
// additively, nothing shows around the disc.
std::vector<uint8_t> BlastTexture() {
  return Bitmap64([](int x, int y) {
    const float t = std::max(0.0f, 1.0f - FromMiddle(x, y) / 30.0f);
    const float k = std::min(1.0f, 2.0f * t);
    return std::array<uint8_t, 3>{uint8_t(255.0f * k), uint8_t(220.0f * k), uint8_t(120.0f * k)};
  });
}

// The vehicle pointer: a 32 × 32 32-bit DDS, a white ring with a soft rim on
// a transparent ground (alpha 0, black), so that tinted by a vehicle's damage
// colour it shows as a ring of that colour, drawn blended or added alike.
std::vector<uint8_t> PointerTexture() {
  const int n = 32;
  std::vector<uint8_t> b = qortool::ArgbDdsHeader(n, n);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      // Distance from the middle, 1 at the texture's edge; the ring runs from
      // 0.5 to 0.9 of it, fading over a tenth on either side.
      const float dx = (float(x) + 0.5f) / float(n) * 2 - 1, dy = (float(y) + 0.5f) / float(n) * 2 - 1;
      const float r = std::sqrt(dx * dx + dy * dy);
      const float k = std::clamp(std::min(r - 0.4f, 1.0f - r) / 0.1f, 0.0f, 1.0f);
      const uint8_t v = uint8_t(255.0f * k);
      b.insert(b.end(), {v, v, v, v});  // blue, green, red, alpha
    }
  return b;
}

// Every file, the textures and the models, written whole beside its place;
// only when all are ready does any take its place, so that a failure (a model
// the builder could not make among them) leaves the files there before as
// they were. pointer: where the pointer texture goes, "" for nowhere. The
// exit code.
int WriteFiles(const std::string& folder, const std::string& pointer) {
  qortool::Outputs out("modelexport");
  bool ok = g_failures == 0 && out.Add(folder + "cube.bmp", CubeTexture()) && out.Add(folder + "glow.bmp", GlowTexture()) &&
            out.Add(folder + "blast.bmp", BlastTexture()) && (pointer.empty() || out.Add(pointer, PointerTexture()));
  for (const Finished& m : g_models)
    ok = ok && out.AddWritten(folder + m.file, [&m](HANDLE file) { return SUCCEEDED(qorModel_WriteModel(file, m.model)); });
  ok = ok && out.Commit();
  for (const Finished& m : g_models) {
    if (ok && !g_quiet) std::printf("modelexport: wrote %s\n", (folder + m.file).c_str());
    qorModel_CloseHandle(m.model);
  }
  if (ok && !g_quiet && pointer.empty()) std::printf("modelexport: no pointer texture written (no texture folder named)\n");
  if (ok && !g_quiet && !pointer.empty()) std::printf("modelexport: wrote %s\n", pointer.c_str());
  g_models.clear();
  return ok ? 0 : 1;
}

// The files it writes into the folder.
const char* const kFiles[] = {"cube.bmp", "glow.bmp", "blast.bmp", "cube.qorModel", "hull.qorModel", "gun.qorModel",
                              "tree.qorModel"};

// A folder's path as a prefix of its files' names.
std::string AsPrefix(const fs::path& folder) {
  std::string prefix = folder.string();
  if (prefix.back() != '/') prefix += '/';
  return prefix;
}

}  // namespace

constexpr const char* kUsage =
    "modelexport [--quiet] [MODELFOLDER [TEXTUREFOLDER]]\n"
    "  writes the sample models (cube.qorModel, hull.qorModel, gun.qorModel, tree.qorModel) and their\n"
    "  textures (cube.bmp, and glow.bmp and blast.bmp of the weapon's flashes) into MODELFOLDER, and the\n"
    "  vehicles' pointer texture vpointer.dds into TEXTUREFOLDER when one is named (the textures folder\n"
    "  of a base folder, where the engine reads it); with no folder named, into the program folder's base/models and base/textures.\n"
    "  It writes nowhere else; a folder is made when the folder it goes in exists (base too, for the default),\n"
    "  and a failed run leaves every file as it was and no folder it made.";

// The tool's work; main runs it guarded.
static int Run(int argc, char** argv) {
  if (qortool::AsksForHelp(argc, argv)) return qortool::Help(kUsage);
  g_quiet = qortool::TakeQuiet(&argc, argv);
  if (g_quiet) qortool::SilenceCompletionBox();
  for (int i = 1; i < argc; ++i)
    if (qortool::IsOption(argv[i])) return qortool::UnknownArgument("modelexport", argv[i], kUsage);
  if (argc > 3) return qortool::WrongArguments("modelexport", "two folders at most", kUsage);
  // The folders made for the run are taken away again should it fail.
  qortool::NewFolders made("modelexport");
  fs::path models, textures;
  if (argc > 1) {
    models = argv[1];
    if (argc > 2) textures = argv[2];
  } else {
    char program[512];
    if (qorSystem_GetProgramFolder(program, sizeof(program)) == 0) {
      std::fprintf(stderr, "modelexport: no program folder\n");
      return 1;
    }
    std::string path(program);
    for (char& c : path)
      if (c == '\\') c = '/';
    const fs::path base = ChildAnyCase(path, "base");
    if (!made.Make(base)) return 1;
    models = ChildAnyCase(base, "models");
    textures = ChildAnyCase(base, "textures");
  }
  // Each folder is made when the folder it goes in exists; a missing folder
  // above it is an error.
  if (!made.Make(models) || (!textures.empty() && !made.Make(textures))) return 1;
  const std::string folder = AsPrefix(models);
  for (const char* file : kFiles)
    if (!qortool::CheckWritable("modelexport", folder + file)) return 1;
  const std::string pointer = textures.empty() ? "" : AsPrefix(textures) + "vpointer.dds";
  if (!pointer.empty() && !qortool::CheckWritable("modelexport", pointer)) return 1;
  TexturedCube();
  VehicleHull();
  Gun();
  Tree();
  const int code = WriteFiles(folder, pointer);
  if (code == 0) made.Keep();
  return code;
}

// The address space modelexport needs (it draws nothing), measured as the
// smallest limit (ulimit -v, in steps of 4 MiB) under which it writes the
// sample models: 29 MB. Its need: that with a margin.
constexpr QorAddressSpaceNeed kAddressSpaceNeed{32, 0, false};

int main(int argc, char** argv) {
  if (!qorSystem_FitsAddressSpace("modelexport", kAddressSpaceNeed)) return 1;
  return qortool::Guarded("modelexport", [&] { return Run(argc, argv); });
}
