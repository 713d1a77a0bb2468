// Lifecycle, the "SkyDome" console group, handles: capture, apply, read, write.
#include <cstdlib>
#include <new>

#include "qor/kernel/console.h"
#include "skydome_device.h"
#include "skydome_internal.h"

namespace qorsky {

// Keeps one process-wide state holding the current sky dome, and moves whole sky domes between it
// and handles, which are independent copies. CreateHandle copies state into a handle,
// SelectSkyDome copies a handle back and loads textures, and Write and Read pass handles to and
// from a file. Texture references never travel with a copy: they are forgotten on both sides and
// loaded again from the name lists. Most handle calls fail until qorSkyDome_Initialize has set the
// initialized flag.
SkyDomeState& State() {
  static SkyDomeState* state = new SkyDomeState();  // lives for the process: the fixed part arrays
  return *state;
}

namespace {

enum : uint32_t { kCmdEnable = 5000, kCmdReflections = 5001 };

void OnCommand(uint32_t id, int argc, const char** argv) {
  // A missing argument or one that is not a number counts as 0, so "Enable" alone switches the sky
  // off.
  const int value = (argc >= 1 && argv && argv[0]) ? std::atoi(argv[0]) : 0;
  if (id == kCmdEnable) State().disabled = value == 0;
  if (id == kCmdReflections) State().reflectionsAllowed = value;
}

// N is deduced from the array, so a count above its capacity cannot run past the end.
template <typename T, size_t N>
void ReleaseAll(T (&parts)[N], int count) {
  for (int i = 0; i < count && i < int(N); ++i) parts[i].ReleaseTexture();
}

template <typename T, size_t N>
void CaptureParts(const T (&parts)[N], int count, std::vector<T>* out) {
  // The count is not clamped here and must already fit the array.
  out->assign(parts, parts + count);
  for (T& p : *out) p.ForgetTextures();  // references stay with the current sky dome
}

template <typename T, size_t N>
void ApplyParts(const std::vector<T>& in, T (&parts)[N]) {
  for (size_t i = 0; i < in.size() && i < N; ++i) {
    parts[i] = in[i];
    parts[i].ForgetTextures();
    // ForgetTextures leaves the count alone. At 0, BindTexture binds no texture and ReleaseTexture
    // has nothing to release until Apply has run.
    parts[i].textureCount = 0;
  }
}

}  // namespace

// Empties the geometry and zeroes the part counts but leaves the part arrays and their texture
// pointers as they are. Code that must release textures has to do so first, while the counts still
// tell how many parts are in use.
void ResetCurrent() {
  SkyDomeState& g = State();
  g.dome.clear();
  g.dome.shrink_to_fit();
  g.ground.clear();
  g.ground.shrink_to_fit();
  Settings& s = g.s;
  s.domeVertexCount = s.domeSegments = s.groundVertexCount = s.groundSegments = 0;
  s.colorKeyCount = s.gradientApplied = 0;
  s.screenCount = s.cloudCount = s.bodyCount = s.luminaryCount = s.horizonPieceCount = 0;
  s.skyCount = s.earthCount = s.fogCount = s.boxCount = 0;
  s.hasDome = s.hasGround = s.hasHorizon = 0;
}

void ReleaseCurrentTextures() {
  SkyDomeState& g = State();
  ReleaseAll(g.screens, g.s.screenCount);
  ReleaseAll(g.skies, g.s.skyCount);
  ReleaseAll(g.clouds, g.s.cloudCount);
  ReleaseAll(g.earths, g.s.earthCount);
  ReleaseAll(g.fogs, g.s.fogCount);
  ReleaseAll(g.bodies, g.s.bodyCount);
  ReleaseAll(g.horizon, g.s.horizonPieceCount);
  ReleaseAll(g.luminaries, g.s.luminaryCount);
  for (int i = 0; i < g.s.boxCount && i < QORSKYDOME_MAX_BOXES; ++i) {
    g.boxes[i].ReleaseTexture();
    // The faces are second pointers to entries of the box's own textures, so they are cleared, not
    // released, and must not outlive them.
    for (auto& f : g.boxes[i].faces) f = nullptr;
  }
  TexRelease(&g.flareTexture);
}

// Drops every texture reference of the current sky dome without releasing it:
// the textures belong to the kernel's cache, which may already be gone when the
// module is started or stopped (the kernel's finalisation frees them).
void ForgetCurrentTextures() {
  // Walks the full arrays, not the counts, so it still reaches every part after ResetCurrent has
  // zeroed them.
  SkyDomeState& g = State();
  for (SkyPart& p : g.screens) p.ForgetTextures();
  for (SkyPart& p : g.skies) p.ForgetTextures();
  for (BoxPart& p : g.boxes) p.ForgetBoxTextures();
  for (SkyPart& p : g.clouds) p.ForgetTextures();
  for (SkyPart& p : g.earths) p.ForgetTextures();
  for (SkyPart& p : g.fogs) p.ForgetTextures();
  for (SkyMeshPart& p : g.bodies) p.ForgetTextures();
  for (SkyMeshPart& p : g.horizon) p.ForgetTextures();
  for (LuminaryPart& p : g.luminaries) p.ForgetTextures();
  g.flareTexture = nullptr;
}

}  // namespace qorsky

using namespace qorsky;

HRESULT qorSkyDome_Initialize() {
  // Checked before anything changes, so a failure leaves the state as it was.
  if (FAILED(DevInitializeD3DX())) return E_FAIL;
  SkyDomeState& g = State();
  ResetCurrent();
  ForgetCurrentTextures();
  g.initialized = 1;
  g.s.customProjection = 0;
  g.disabled = 0;
  // The mirrored pass needs both this and s.reflectAny, so it stays off until the settings ask for
  // it, for instance through a selected handle.
  g.reflectionsAllowed = 1;
  g.s.reflectSky = g.s.reflectClouds = g.s.reflectBodies = g.s.reflectSpare = g.s.reflectAny = 0;
  qorConsole_Initialize();
  qorSkyDome_RegisterCommands();
  return S_OK;
}

HRESULT qorSkyDome_Finalize() {
  // A second call in a row fails here and changes nothing.
  if (!State().initialized) return E_FAIL;
  State().initialized = 0;
  ResetCurrent();
  ForgetCurrentTextures();  // not released: see ForgetCurrentTextures
  ResetFrameClock();
  return S_OK;
}

HRESULT qorSkyDome_RestartClock(DWORD lastTick) {
  RestartFrameClock(lastTick);
  return S_OK;
}

int qorSkyDome_InitializedOK() { return State().initialized; }

HRESULT qorSkyDome_Reset() {
  ResetCurrent();
  return S_OK;
}

HRESULT qorSkyDome_RegisterCommands() {
  static const QorConsoleCommand kCommands[] = {
      {"Enable", kCmdEnable, 1},
      {"Reflections", kCmdReflections, 1},
  };
  qorConsole_RegisterCommands("SkyDome", kCommands, OnCommand);
  return S_OK;
}

// The new handle belongs to the caller, who frees it with qorSkyDome_CloseHandle. On failure, out
// is not written.
HRESULT qorSkyDome_CreateHandle(void** out) {
  if (!State().initialized || !out) return E_FAIL;
  SkyDomeState& g = State();
  Handle* h = new (std::nothrow) Handle();
  if (!h) return E_FAIL;
  h->s = g.s;
  h->s.flareTexture[sizeof(h->s.flareTexture) - 1] = 0;
  // Takes the smaller of the vector's size and the recorded count, so the copy never reads past
  // the vector's end.
  h->dome.assign(g.dome.begin(), g.dome.begin() + std::min<size_t>(g.dome.size(), size_t(g.s.domeVertexCount)));
  h->ground.assign(g.ground.begin(),
                   g.ground.begin() + std::min<size_t>(g.ground.size(), size_t(g.s.groundVertexCount)));
  CaptureParts(g.screens, g.s.screenCount, &h->screens);
  CaptureParts(g.skies, g.s.skyCount, &h->skies);
  CaptureParts(g.boxes, g.s.boxCount, &h->boxes);
  // SkyPart::ForgetTextures does not touch a box's faces, hence the second pass.
  for (BoxPart& b : h->boxes) b.ForgetBoxTextures();
  CaptureParts(g.clouds, g.s.cloudCount, &h->clouds);
  CaptureParts(g.earths, g.s.earthCount, &h->earths);
  CaptureParts(g.fogs, g.s.fogCount, &h->fogs);
  CaptureParts(g.bodies, g.s.bodyCount, &h->bodies);
  CaptureParts(g.horizon, g.s.horizonPieceCount, &h->horizon);
  CaptureParts(g.luminaries, g.s.luminaryCount, &h->luminaries);
  h->keys.assign(g.keys, g.keys + g.s.colorKeyCount);
  h->flares.assign(g.flares, g.flares + g.s.flareCount);
  *out = h;
  return S_OK;
}

// Makes the handle's contents current. The handle is only read and stays the caller's, so it can
// be selected again. A refused handle leaves the current sky dome untouched, because the checks
// come before the release.
HRESULT qorSkyDome_SelectSkyDome(void* handle) {
  if (!State().initialized || !handle) return E_FAIL;
  const Handle& h = *static_cast<const Handle*>(handle);
  // A handle made here always fits; one filled by other means is refused whole.
  if (!CountsFit(h.s) || h.dome.size() != size_t(h.s.domeVertexCount) ||
      h.ground.size() != size_t(h.s.groundVertexCount)) {
    qorConsole_Print("\nSkyDome: sky dome does not fit the current sky dome's capacities\n");
    return E_FAIL;
  }
  SkyDomeState& g = State();
  // Release must come before ResetCurrent and the new settings, since it goes by the old counts.
  ReleaseCurrentTextures();
  ResetCurrent();
  // Replaces the settings whole, custom projection and reflection flags included. The console's
  // disabled and reflectionsAllowed lie outside s and keep their values.
  g.s = h.s;
  g.s.flareTexture[sizeof(g.s.flareTexture) - 1] = 0;
  g.dome = h.dome;
  g.ground = h.ground;
  ApplyParts(h.screens, g.screens);
  ApplyParts(h.skies, g.skies);
  ApplyParts(h.boxes, g.boxes);
  for (BoxPart& b : g.boxes) b.ForgetBoxTextures();
  ApplyParts(h.clouds, g.clouds);
  ApplyParts(h.earths, g.earths);
  ApplyParts(h.fogs, g.fogs);
  ApplyParts(h.bodies, g.bodies);
  ApplyParts(h.horizon, g.horizon);
  ApplyParts(h.luminaries, g.luminaries);
  for (size_t i = 0; i < h.keys.size() && i < size_t(QORSKYDOME_MAX_COLOR_KEYS); ++i) g.keys[i] = h.keys[i];
  for (size_t i = 0; i < h.flares.size() && i < size_t(QORSKYDOME_MAX_FLARES); ++i) g.flares[i] = h.flares[i];
  // These loops have no bound of their own and rely on the CountsFit check above. Bodies, horizon
  // pieces and luminaries are not applied here and keep loaded at 0; RenderLuminary calls
  // EnsureLoaded before it binds.
  for (int i = 0; i < g.s.screenCount; ++i) g.screens[i].Apply();
  for (int i = 0; i < g.s.skyCount; ++i) g.skies[i].Apply();
  for (int i = 0; i < g.s.boxCount; ++i) g.boxes[i].ApplyBox();
  for (int i = 0; i < g.s.cloudCount; ++i) g.clouds[i].Apply();
  for (int i = 0; i < g.s.earthCount; ++i) g.earths[i].Apply();
  for (int i = 0; i < g.s.fogCount; ++i) g.fogs[i].Apply();
  return S_OK;
}

// The current sky dome holds copies, so closing the handle it came from does not disturb it. A
// null handle is accepted and does nothing.
HRESULT qorSkyDome_CloseHandle(void* handle) {
  delete static_cast<Handle*>(handle);
  return S_OK;
}

HRESULT qorSkyDome_Write(void* handle, HANDLE file) {
  if (!State().initialized || !handle || !file || file == INVALID_HANDLE_VALUE) return E_FAIL;
  return WriteHandle(*static_cast<const Handle*>(handle), file);
}

HRESULT qorSkyDome_Read(HANDLE file, void** out) {
  if (!State().initialized || !out || !file || file == INVALID_HANDLE_VALUE) return E_FAIL;
  Handle* h = new (std::nothrow) Handle();
  if (!h) return E_FAIL;
  if (FAILED(ReadHandle(file, h))) {
    // A partly read handle is thrown away, and the caller's pointer is left unwritten.
    delete h;
    return E_FAIL;
  }
  *out = h;
  return S_OK;
}

HRESULT qorSkyDome_ReleaseTextures() {
  if (!State().initialized) return E_FAIL;
  ReleaseCurrentTextures();
  return S_OK;
}

HRESULT qorSkyDome_ConnectModules(const qorSkyDomeDoor* door) {
  // The door is copied, and null clears it. Without its findIntersection, VisibleCount reports
  // luminaries as hidden outside full screen. Initialising does not reset it, so it may be
  // connected beforehand.
  State().terrain = door ? *door : qorSkyDomeDoor{};
  return S_OK;
}
