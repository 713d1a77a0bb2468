// The "Terrain" console group: its commands, the settings they set (the
// module's, the render path's and the objects') and the export that
// registers the group.
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "module/module_internal.h"
#include "objects/objects_internal.h"
#include "qor/kernel/console.h"
#include "qor/terrain/terrain.h"
#include "records/records_internal.h"
#include "render/render_internal.h"

using namespace qorterrain;

namespace {

// Turns the text commands of the "Terrain" console group into settings of the render path, the
// objects and the module. The ids tie the parts together: kCommands gives each name its id, and
// TerrainConsoleHandler picks the setting by that id. qorTerrain_RegisterCommands hands both to
// the console while the module is initialized. Arguments arrive as text and go through the two
// Leading helpers, which turn unusable text into 0.
enum CommandId : uint32_t {
  // Names without a number count on from the one before, so kShowStatistic is 6010; a name put in
  // the middle would shift the ids after it.
  kAlphaFog = 6000, kVolumeFog, kUWEffects, kReflections, kMemory, kVertexBuffers, kFragments,
  kTrackVisibility, kMainTexture, kDetailTexture, kShowStatistic,
  kTrackVisibilityExt = 6014, kTrackTolerance, kFullProj, kPVSDatabase, kSpecialLODBias, kSpecialVisTest,
  kSpecialTexture, kModelLODBias = 6050, kRenderTObjects = 6051,
};

// The size is fixed, so a new command needs it raised as well. Memory alone has 0 in the third
// field, and it is the one command whose case reads no argument.
const QorConsoleCommand kCommands[20] = {
    {"AlphaFog", kAlphaFog, 1},           {"VolumeFog", kVolumeFog, 1},
    {"UWEffects", kUWEffects, 1},         {"Reflections", kReflections, 1},
    {"Memory", kMemory, 0},               {"VertexBuffers", kVertexBuffers, 1},
    {"Fragments", kFragments, 1},         {"TrackVisibility", kTrackVisibility, 1},
    {"MainTexture", kMainTexture, 1},     {"DetailTexture", kDetailTexture, 1},
    {"ShowStatistic", kShowStatistic, 1}, {"TrackVisibilityExt", kTrackVisibilityExt, 1},
    {"TrackTolerance", kTrackTolerance, 1}, {"FullProj", kFullProj, 1},
    {"PVSDatabase", kPVSDatabase, 1},     {"SpecialLODBias", kSpecialLODBias, 1},
    {"SpecialVisTest", kSpecialVisTest, 1}, {"SpecialTexture", kSpecialTexture, 1},
    {"ModelLODBias", kModelLODBias, 1},   {"RenderTObjects", kRenderTObjects, 1},
};

// The leading decimal integer of text; 0 when it does not start with one. Clamped to int.
int LeadingInt(const char* text) {
  if (!text) return 0;
  errno = 0;
  // Reading stops at the first character that does not fit, so "12abc" gives 12. The comparisons
  // below matter where long is wider than int.
  long v = std::strtol(text, nullptr, 10);
  if (v > 0x7FFFFFFFL) return 0x7FFFFFFF;
  if (v < -0x7FFFFFFFL - 1) return -0x7FFFFFFF - 1;
  return int(v);
}

// The leading decimal number of text; 0 when it does not start with a finite one.
float LeadingFloat(const char* text) {
  if (!text) return 0.0f;
  float v = std::strtof(text, nullptr);
  // Text such as "nan", or "1e50", which overflows to infinity, gives 0.
  return std::isfinite(v) ? v : 0.0f;
}

void TerrainConsoleHandler(uint32_t id, int argc, const char** argv) {
  RenderState& rs = Render();
  ObjectsState& os = Objects();
  ModuleState& st = State();
  // A command without its argument leaves this null, which the helpers read as 0, so it switches
  // its setting off.
  const char* arg = argc >= 1 && argv ? argv[0] : nullptr;
  switch (id) {
    case kAlphaFog: rs.alphaFog = LeadingInt(arg); break;
    case kVolumeFog: rs.volumeFog = LeadingInt(arg); break;
    case kUWEffects: rs.uwEffects = LeadingInt(arg); break;
    case kReflections: rs.reflections = LeadingInt(arg); break;
    // Whole kilobytes, rounded down: 2047 bytes print as 1KB.
    case kMemory: qorConsole_UrgentPrint("Memory allocated: %ldKB", long(LibraryBytesHeld() / 1024)); break;
    case kVertexBuffers: rs.vertexBuffers = LeadingInt(arg); break;
    case kFragments: rs.fragments = LeadingInt(arg); break;
    case kTrackVisibility: rs.trackVisibility = LeadingInt(arg); break;
    case kMainTexture: rs.mainTexture = LeadingInt(arg); break;
    case kDetailTexture: rs.detailTexture = LeadingInt(arg); break;
    case kShowStatistic: rs.showStatistic = LeadingInt(arg); break;
    case kTrackVisibilityExt:
      st.trackVisibilityExt = LeadingInt(arg);
      // The setting changes which cells count as visible, so a camera standing still must be
      // tracked again too; without a current terrain there is no cell list to retake.
      rs.trackingNeeded = 1;
      if (st.current) RetakeCameraPvs(st.current);
      break;
    case kTrackTolerance: st.trackTolerance = LeadingFloat(arg); break;
    case kFullProj: st.fullProj = LeadingInt(arg); break;
    case kPVSDatabase:
      st.pvsDatabase = LeadingInt(arg);
      rs.trackingNeeded = 1;
      if (st.current) RetakeCameraPvs(st.current);
      break;
    case kSpecialLODBias: os.specialLodBias = LeadingFloat(arg); break;
    case kSpecialVisTest: os.specialVisTest = LeadingInt(arg); break;
    case kSpecialTexture: os.specialTexture = LeadingInt(arg); break;
    case kModelLODBias: os.modelLodBias = LeadingFloat(arg); break;
    case kRenderTObjects: rs.renderTObjects = LeadingInt(arg); break;
    default: break;
  }
}

}  // namespace

HRESULT qorTerrain_RegisterCommands() {
  if (!Initialized()) return E_FAIL;
  qorConsole_Initialize();
  qorConsole_RegisterCommands("Terrain", kCommands, TerrainConsoleHandler);
  return S_OK;
}
