// World records: the module's start and end, building a record, the world
// file (save, load, terrain only), closing and the enumeration of a folder.
#include <cstdio>
#include <cstring>
#include <string>

#include "qor/kernel/api3d.h"
#include "qor/platform/fileio.h"
#include "qor/platform/system.h"
#include "qor/skydome/skydome.h"
#include "qor/terrain/terrain.h"
#include "qor/utils/random.h"
#include "qor/vehiclephysic/vehiclephysic.h"
#include "world_internal.h"

namespace qorworld {

namespace {

constexpr char kTag[QORWORLD_TAG_SIZE] = "qorWorld File";
static_assert(sizeof(kTag) == QORWORLD_TAG_SIZE);

// Copies text into a field of size bytes, cut to size - 1 characters.
void CopyField(char* field, size_t size, const char* text) {
  const size_t n = strnlen(text, size - 1);
  std::memcpy(field, text, n);
  field[n] = 0;
}

template <size_t N>
void Terminate(char (&field)[N]) {
  field[N - 1] = 0;
}

HANDLE OpenForReading(const char* path) {
  return qorCreateFile(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool WriteExactly(HANDLE file, const void* buffer, DWORD size) {
  DWORD done = 0;
  return qorWriteFile(file, buffer, size, &done, nullptr) && done == size;
}

// Reads size bytes; when the file ends first, says so in *why (if asked) as
// "the file ends inside <part> (...)".
bool ReadPart(HANDLE file, void* buffer, DWORD size, const char* part, std::string* why) {
  DWORD done = 0;
  if (qorReadFile(file, buffer, size, &done, nullptr) && done == size) return true;
  if (why) {
    char text[160];
    std::snprintf(text, sizeof text, "the file ends inside %s (%u of its %u bytes are there)", part, unsigned(done),
                  unsigned(size));
    *why = text;
  }
  return false;
}

// The tag, header and settings at the start of a world file. When they cannot
// be read, *why (if asked) says why.
bool ReadBlocks(HANDLE file, WorldHeader* header, WorldSettings* settings, std::string* why = nullptr) {
  char tag[QORWORLD_TAG_SIZE];
  if (!ReadPart(file, tag, sizeof tag, "the tag", why)) {
    if (why && qorGetFileSize(file, nullptr) == 0) *why = "the file is empty";
    return false;
  }
  if (std::memcmp(tag, kTag, sizeof tag) != 0) {
    if (why) *why = "it does not begin with the tag \"qorWorld File\": it is no world file";
    return false;
  }
  uint8_t block[QORWORLD_HEADER_SIZE];
  if (!ReadPart(file, block, QORWORLD_HEADER_SIZE, "the header", why)) return false;
  qorutils::Decode in{block};
  Fields(in, *header);
  if (settings) {
    uint8_t s[QORWORLD_SETTINGS_SIZE];
    if (!ReadPart(file, s, QORWORLD_SETTINGS_SIZE, "the settings", why)) return false;
    qorutils::Decode sin{s};
    Fields(sin, *settings);
  }
  TerminateTexts(header, settings);
  return true;
}

// Why the last load refused its world (qorWorld_LastLoadError); the module
// prints nothing itself, its caller says it.
std::string& LoadError() {
  static std::string why;
  return why;
}

HRESULT RefuseLoad(const std::string& why) {
  LoadError() = why;
  return E_FAIL;
}

// "<part> cannot be read: <the reason its reader kept>".
std::string CannotRead(const char* part, const char* reason, const char* module) {
  return std::string(part) + " cannot be read: " + (reason && reason[0] ? reason : std::string(module) + " refused it");
}

bool WriteBlocks(HANDLE file, World* w) {
  uint8_t header[QORWORLD_HEADER_SIZE], settings[QORWORLD_SETTINGS_SIZE];
  qorutils::Encode h{header}, s{settings};
  Fields(h, w->header);
  Fields(s, w->settings);
  return WriteExactly(file, kTag, sizeof kTag) && WriteExactly(file, header, sizeof header) &&
         WriteExactly(file, settings, sizeof settings);
}

void CloseRecordHandles(World* w) {
  if (w->terrain) {
    qorTerrain_CloseHandle(w->terrain);
    qorVehiclePhysic_CloseTerrain();
    w->terrain = nullptr;
  }
  if (w->skyDome) {
    qorSkyDome_CloseHandle(w->skyDome);
    w->skyDome = nullptr;
  }
}

// Enumeration pass state.
struct Enumeration {
  std::string folder;
  WorldEnumCallback callback = nullptr;
  void* user = nullptr;
  bool stopped = false;
};

void EnumerateEntry(const char* file, void* context) {
  Enumeration* e = static_cast<Enumeration*>(context);
  if (e->stopped) return;
  char path[QORWORLD_FILENAME_SIZE];
  if (std::snprintf(path, sizeof path, "%s%s", e->folder.c_str(), file) >= int(sizeof path)) return;
  HANDLE handle = OpenForReading(path);
  if (handle == INVALID_HANDLE_VALUE) return;
  WorldHeader header{};
  const bool ok = ReadBlocks(handle, &header, nullptr);
  qorCloseHandle(handle);
  if (!ok || header.listed == 0) return;
  if (!e->callback(path, header.name, header.infoValue, header.info1, header.info2, header.info3, header.info4,
                   e->user))
    e->stopped = true;
}

}  // namespace

void TerminateTexts(WorldHeader* header, WorldSettings* settings) {
  if (header) {
    Terminate(header->name);
    Terminate(header->info1), Terminate(header->info2), Terminate(header->info3), Terminate(header->info4);
  }
  if (settings) {
    Terminate(settings->missionName);
    Terminate(settings->scriptName);
  }
}

World* NewWorld() {
  World* w = new World();
  w->settings.settingsFlag = 1;
  return w;
}

WorldState& State() {
  static WorldState s;
  return s;
}

void ResetRunState() {
  WorldState& s = State();
  const WorldState load{};
  s.simulation = load.simulation;
  if (!s.building) s.slot = nullptr;
  s.textureQuality = load.textureQuality;
  s.routinesSaved = false;
  s.savedKeyDown = nullptr, s.savedKeyUp = nullptr, s.savedRender = nullptr;
  s.clock = load.clock;
  s.restartClocks = load.restartClocks;
  s.currentVehicle = nullptr;
  s.freeCamera = load.freeCamera, s.chaseCamera = load.chaseCamera, s.testCamera = load.testCamera;
  s.wireframe = load.wireframe, s.invisible = load.invisible;
  s.driving = load.driving;
  s.free = load.free;
  s.chase = load.chase;
  s.params = load.params;
  s.lastView = load.lastView;
}

}  // namespace qorworld

using namespace qorworld;

// ---------------------------------------------------------------- module

HRESULT qorWorld_Initialize(HINSTANCE instance) {
  WorldState& s = State();
  if (s.initialized) return E_FAIL;
  // A start after a finalisation begins as the first one did: the cameras of
  // the last run, its frame clock and its current vehicle are gone with it.
  ResetRunState();
  // So are the numbers its commands drew for random places.
  qorSRand(QOR_RAND_FIRST_SEED);
  s.instance = instance;
  LoadError().clear();
  // Every start registers the group: the console may have been started again
  // since (it refuses a name its group already holds).
  RegisterCommands();
  s.initialized = true;
  return S_OK;
}

HRESULT qorWorld_Finalize() {
  WorldState& s = State();
  if (!s.initialized) return E_FAIL;
  s.initialized = false;
  // A record still under construction belongs to nobody else.
  if (s.building && s.slot) {
    CloseRecordHandles(s.slot);
    delete s.slot;
  }
  s.building = false;
  s.slot = nullptr;
  return S_OK;
}

int qorWorld_InitializedOK() { return State().initialized ? 1 : 0; }

HRESULT qorWorld_ConnectModules(const qorWorldDoor* door) {
  State().door = door ? *door : qorWorldDoor{};
  return S_OK;
}

// ---------------------------------------------------------------- building

HRESULT qorWorld_BeginWorld() {
  WorldState& s = State();
  if (!s.initialized || s.building) return E_FAIL;
  s.building = true;
  s.slot = NewWorld();
  return S_OK;
}

HRESULT qorWorld_Terrain(void* terrain) {
  WorldState& s = State();
  if (!s.building) return E_FAIL;
  s.slot->terrain = terrain;
  WorldSettings& st = s.slot->settings;
  qorTerrain_GetFrustrum(terrain, &st.fieldOfView, &st.nearPlane, &st.farPlane);
  st.nearPlane *= 0.5f;
  return S_OK;
}

HRESULT qorWorld_EnableSkyDome(int flag, void* skyDome) {
  WorldState& s = State();
  if (!s.building) return E_FAIL;
  s.slot->settings.skyDomeEnabled = flag;
  s.slot->skyDome = skyDome;
  return S_OK;
}

HRESULT qorWorld_SetMission(const char* name) {
  WorldState& s = State();
  if (!s.building) return E_FAIL;
  CopyField(s.slot->settings.missionName, sizeof s.slot->settings.missionName, name ? name : "");
  return S_OK;
}

HRESULT qorWorld_SetScript(const char* name) {
  WorldState& s = State();
  if (!s.building) return E_FAIL;
  CopyField(s.slot->settings.scriptName, sizeof s.slot->settings.scriptName, name ? name : "");
  return S_OK;
}

HRESULT qorWorld_Information(const char* name, int32_t listed, int32_t infoValue, const char* info1,
                             const char* info2, const char* info3, const char* info4) {
  WorldState& s = State();
  if (!s.building) return E_FAIL;
  WorldHeader& h = s.slot->header;
  h.listed = listed;
  h.infoValue = infoValue;
  if (name) CopyField(h.name, sizeof h.name, name);
  if (info1) CopyField(h.info1, sizeof h.info1, info1);
  if (info2) CopyField(h.info2, sizeof h.info2, info2);
  if (info3) CopyField(h.info3, sizeof h.info3, info3);
  if (info4) CopyField(h.info4, sizeof h.info4, info4);
  return S_OK;
}

HRESULT qorWorld_EndWorld(WorldRecord* world) {
  WorldState& s = State();
  if (!s.building || !world) return E_FAIL;
  s.building = false;
  *world = s.slot;
  s.slot = nullptr;
  return S_OK;
}

// ---------------------------------------------------------------- files

namespace {
// The world file's bytes: tag and blocks, the terrain, the sky dome when enabled.
bool WriteWorld(HANDLE file, void* data) {
  World* w = static_cast<World*>(data);
  bool ok = WriteBlocks(file, w) && SUCCEEDED(qorTerrain_Write(w->terrain, file));
  return ok && (!w->settings.skyDomeEnabled || SUCCEEDED(qorSkyDome_Write(w->skyDome, file)));
}
}  // namespace

HRESULT qorWorld_Save(WorldRecord world, const char* fileName) {
  WorldState& s = State();
  World* w = static_cast<World*>(world);
  if (!s.initialized || !w || !fileName || !w->terrain) return E_FAIL;
  return qorFileIO_Save(fileName, WriteWorld, w) ? S_OK : E_FAIL;
}

HRESULT qorWorld_Write(WorldRecord world, HANDLE file) {
  WorldState& s = State();
  World* w = static_cast<World*>(world);
  if (!s.initialized || !w || !w->terrain || file == INVALID_HANDLE_VALUE || !file) return E_FAIL;
  return WriteWorld(file, w) ? S_OK : E_FAIL;
}

HRESULT qorWorld_Load(const char* name, WorldRecord* world) {
  WorldState& s = State();
  LoadError().clear();
  if (!s.initialized) return RefuseLoad("the world module is not started");
  if (!name || !world) return RefuseLoad("no world name or no place for the world was given");
  RestartClocks();  // the time a load takes is not a running world's
  char path[QORWORLD_FILENAME_SIZE];
  const char* extension = std::strchr(name, '.') ? "" : ".qorWorld";
  if (std::snprintf(path, sizeof path, "__worlds\\%s%s", name, extension) >= int(sizeof path))
    return RefuseLoad("its file name, __worlds/" + std::string(name) + extension + ", is longer than " +
                      std::to_string(QORWORLD_FILENAME_SIZE - 1) + " characters");
  // The file is named and checked before it is opened: a FIFO, a device or a
  // socket would make the open wait or read what is no file.
  std::string found, why;
  if (!FindWorldFile(path, &found, &why)) return RefuseLoad(why);
  HANDLE file = OpenForReading(found.c_str());
  if (file == INVALID_HANDLE_VALUE) return RefuseLoad(found + " cannot be opened for reading");
  // The whole world is read before anything is handed out. The terrain read
  // makes the new terrain current; a world refused after it closes it again,
  // which puts back the terrain that was current before (a running world's).
  World* w = NewWorld();
  bool ok = ReadBlocks(file, &w->header, &w->settings, &why);
  if (!ok) {
    why = "the header cannot be read: " + why;
  } else if (FAILED(qorTerrain_Read(file, &w->terrain))) {
    ok = false;
    why = CannotRead("the terrain", qorTerrain_LastReadError(), "the terrain module");
  } else if (w->settings.skyDomeEnabled && FAILED(qorSkyDome_Read(file, &w->skyDome))) {
    ok = false;
    why = CannotRead("the sky dome", qorSkyDome_LastReadError(), "the sky dome module");
  }
  qorCloseHandle(file);
  if (!ok) {
    // A damaged terrain or sky dome leaves nothing open.
    if (w->terrain) qorTerrain_CloseHandle(w->terrain);
    if (w->skyDome) qorSkyDome_CloseHandle(w->skyDome);
    delete w;
    return RefuseLoad(found + ": " + why);
  }
  *world = w;
  qorVehiclePhysic_OpenTerrain();
  return S_OK;
}

HRESULT qorWorld_LoadTerrain(const char* fileName, void** terrain) {
  if (terrain) *terrain = nullptr;
  LoadError().clear();
  if (!State().initialized) return RefuseLoad("the world module is not started");
  if (!fileName || !terrain) return RefuseLoad("no file name or no place for the terrain was given");
  std::string path, why;
  if (!CheckFile(fileName, &path, &why)) return RefuseLoad(why);
  HANDLE file = OpenForReading(path.c_str());
  if (file == INVALID_HANDLE_VALUE) return RefuseLoad(path + " cannot be opened for reading");
  WorldHeader header{};
  WorldSettings settings{};
  void* read = nullptr;
  bool ok = ReadBlocks(file, &header, &settings, &why);
  if (!ok) {
    why = "the header cannot be read: " + why;
  } else if (FAILED(qorTerrain_Read(file, &read))) {
    ok = false;
    why = CannotRead("the terrain", qorTerrain_LastReadError(), "the terrain module");
  }
  qorCloseHandle(file);
  if (!ok) return RefuseLoad(path + ": " + why);
  *terrain = read;
  return S_OK;
}

HRESULT qorWorld_CloseHandle(WorldRecord world) {
  WorldState& s = State();
  World* w = static_cast<World*>(world);
  if (!s.initialized || !w) return E_FAIL;
  if (s.slot == w && !s.building) s.slot = nullptr;  // no dangling selection
  CloseRecordHandles(w);
  delete w;
  return S_OK;
}

HRESULT qorWorld_EnumerateWorlds(const char* folder, WorldEnumCallback callback, void* user) {
  if (!folder || !callback) return E_FAIL;
  Enumeration e;
  if (!std::strchr(folder, ':')) {
    char program[QORWORLD_FILENAME_SIZE];
    if (!qorSystem_GetProgramFolder(program, sizeof program)) return E_FAIL;
    e.folder = program;
    e.folder += folder[0] == '\\' ? folder + 1 : folder;
  } else {
    e.folder = folder;
  }
  if (e.folder.empty() || (e.folder.back() != '\\' && e.folder.back() != '/')) e.folder += '\\';
  if (e.folder.size() >= QORWORLD_FILENAME_SIZE) return E_FAIL;
  e.callback = callback;
  e.user = user;
  if (qorFindFiles(e.folder.c_str(), "*.qorWorld", EnumerateEntry, &e) <= 0) return E_FAIL;
  return S_OK;
}

const char* qorWorld_LastLoadError() { return LoadError().c_str(); }

// ---------------------------------------------------------------- views

const char* qorWorld_GetName(WorldRecord world) {
  return world ? static_cast<World*>(world)->header.name : "";
}
const char* qorWorld_GetMission(WorldRecord world) {
  return world ? static_cast<World*>(world)->settings.missionName : "";
}
const char* qorWorld_GetScript(WorldRecord world) {
  return world ? static_cast<World*>(world)->settings.scriptName : "";
}
HRESULT qorWorld_GetFrustum(WorldRecord world, float* fov, float* nearPlane, float* farPlane) {
  if (!world) return E_FAIL;
  const WorldSettings& st = static_cast<World*>(world)->settings;
  if (fov) *fov = st.fieldOfView;
  if (nearPlane) *nearPlane = st.nearPlane;
  if (farPlane) *farPlane = st.farPlane;
  return S_OK;
}
void* qorWorld_GetTerrain(WorldRecord world) { return world ? static_cast<World*>(world)->terrain : nullptr; }
void* qorWorld_GetSkyDome(WorldRecord world) { return world ? static_cast<World*>(world)->skyDome : nullptr; }
