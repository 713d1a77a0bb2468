#pragma once
// The world library qorWorld: world records (a terrain under an optional sky
// dome, with descriptive texts, the frustum, the mission library and the start
// script), the world file ".qorWorld" that stores them, the simulation that
// runs a selected world (its frame routine replaces the kernel's render
// routine), the free and chase cameras and the "World" console group.
//
// Life of the module:
//   qorWorld_Initialize                       registers "World"
//   qorWorld_BeginWorld ... EndWorld          builds a record (the outside tools)
//   qorWorld_Save / Write / Load / CloseHandle world files
//   qorWorld_SelectWorld, TextureQuality,     runs a world; the frame routine then
//   StartSimulation, Pause/Resume/Stop        draws every frame
//   qorWorld_Finalize                         (the commands stay registered)
//
// Units: positions and vectors are world units (three floats x, y up, z);
// angles of the frustum and "World:FOV" are degrees, camera turn rates radians
// per second; times milliseconds. Results are 0 on success and E_FAIL
// (0x80004005) for every refusal: not initialised ("init"), out of order, a
// null handle or a failed read or write; a refused call changes nothing unless
// its line says otherwise.
//
// The world file: the 14-byte tag "qorWorld File" with its zero, the header
// block (1,864 bytes), the settings block (1,024 bytes), the terrain data
// (qorTerrain_Write) and, when the settings enable it, the sky dome data
// (qorSkyDome_Write). All numbers are 32-bit little-endian.
#include <cstdint>

#include "qor/export.h"
#include "qor/handles.h"
#include "qor/platform/d3dtypes.h"
#include "qor/platform/types.h"

#define QORWORLD_API QOR_EXPORT

typedef void* WorldRecord;

// Sizes of the stored blocks and fields.
#define QORWORLD_TAG_SIZE 14u
#define QORWORLD_HEADER_SIZE 1864u
#define QORWORLD_SETTINGS_SIZE 1024u
#define QORWORLD_NAME_SIZE 64u
#define QORWORLD_INFO_SIZE 256u
#define QORWORLD_INFO4_SIZE 1024u
#define QORWORLD_FILENAME_SIZE 256u

// Camera modes: the current vehicle's eye point, the chase camera, the free camera.
enum QORWORLD_CAMERAMODE : int32_t {
  QORWORLD_CAMERA_EYEPOINT = 1,
  QORWORLD_CAMERA_CHASE = 2,
  QORWORLD_CAMERA_FREE = 3,
};

// Surface flags of qorWorld_FindIntersection: the terrain's 1 ground, 2 road,
// 3 water; 4 a vehicle.
#define QORWORLD_SURFACE_VEHICLE 4u

// The enumeration callback: full path, name, info value, the four info texts
// and the user pointer; non-zero goes on, 0 stops.
typedef int (*WorldEnumCallback)(const char* path, const char* name, int32_t infoValue, const char* info1,
                                 const char* info2, const char* info3, const char* info4, void* user);

// ---------------------------------------------------------------- the door

// Entry points of the vehicle module's drawing and picking that the world
// frame calls, and the GUI's clock restart. They are handed over by the shell
// as a table; an entry left null is skipped (the frame goes on without it, and
// a vehicle never hits).
struct qorWorldDoor {
  HRESULT (*vehicleRender)();
  // Segment start..end against the vehicles: on a hit the end moves to the hit
  // point, normal (preset (0, 1, 0)) may be written and *instance is the vehicle.
  HRESULT (*vehicleFindIntersection)(const float* start, float* end, float* normal, VehicleInstance* instance);
  // The GUI's frames stop while the world runs: the world's start, resume and
  // load restart its clock with the others (qorGUI_RestartClock), so that its
  // next frame, at the world's pause or stop, steps the frame before.
  HRESULT (*guiRestartClock)();
};
// Copies the table (null: every entry empty). Always 0.
QORWORLD_API HRESULT qorWorld_ConnectModules(const qorWorldDoor* door);

// ---------------------------------------------------------------- module

// E_FAIL when already initialised. Registers "World" (ids as listed at the
// commands) the first time; keeps the instance handle.
QORWORLD_API HRESULT qorWorld_Initialize(HINSTANCE instance);
// init. Clears the initialised flag; the commands stay registered.
QORWORLD_API HRESULT qorWorld_Finalize();
// 1 between Initialize and Finalize, else 0.
QORWORLD_API int qorWorld_InitializedOK();

// ---------------------------------------------------------------- building a record

// init; no record under construction. Opens a new record (header and settings
// zero, settings flag 1, no terrain, no sky dome) in the world slot: a world
// selected before is forgotten there (not closed).
QORWORLD_API HRESULT qorWorld_BeginWorld();
// building. Stores the terrain (the record owns it from now on) and copies its
// frustum (field of view in degrees, near, far) into the settings, the near
// plane halved. Set the terrain's frustum before this call.
QORWORLD_API HRESULT qorWorld_Terrain(void* terrain);
// building. The sky dome flag and handle (the record owns the handle).
QORWORLD_API HRESULT qorWorld_EnableSkyDome(int flag, void* skyDome);
// building. The mission library's and the start script's names; at most 255
// characters are kept (a longer name is cut), null gives "".
QORWORLD_API HRESULT qorWorld_SetMission(const char* name);
QORWORLD_API HRESULT qorWorld_SetScript(const char* name);
// building. listed (0 hides the world from the enumeration) and infoValue are
// stored; each text that is not null replaces its field, cut to 63 characters
// (name), 255 (texts 1 to 3) or 1,023 (text 4).
QORWORLD_API HRESULT qorWorld_Information(const char* name, int32_t listed, int32_t infoValue, const char* info1,
                                          const char* info2, const char* info3, const char* info4);
// building; world not null. Hands the record out; the world slot is empty.
QORWORLD_API HRESULT qorWorld_EndWorld(WorldRecord* world);

// ---------------------------------------------------------------- world files

// init; world not null; the record has a terrain (a record without one is
// refused: its file could not be loaded). Writes the file under exactly that
// name, through the file layer's save (qorFileIO_Save): a
// failed save leaves an existing file as it was.
QORWORLD_API HRESULT qorWorld_Save(WorldRecord world, const char* fileName);
// init; world not null; the record has a terrain. Writes the world file's
// bytes at the handle's position, as qorWorld_Save writes them: for a caller
// that puts the file in place itself (one of several files it saves
// together). A failed write leaves a part written.
QORWORLD_API HRESULT qorWorld_Write(WorldRecord world, HANDLE file);
// init. Finds "__worlds\<name>" (".qorWorld" added when the name holds no
// ".") along the kernel's texture search path (case ignored, "\" or "/"),
// reads tag, header, settings, the terrain (it becomes current) and, when the
// settings enable it, the sky dome; then prepares vehicle physics for the
// terrain. E_FAIL (nothing kept, nothing open, *world untouched) when the file
// is missing or any part is short or damaged; a name that is no regular file
// (a folder, a FIFO, a device, a socket, a loop of symbolic links) is refused
// before it is opened. A refused load leaves the terrain that was current
// before it current (a running world goes on as it was). Prints nothing: the
// reason is kept for qorWorld_LastLoadError. The caller owns the record.
QORWORLD_API HRESULT qorWorld_Load(const char* name, WorldRecord* world);
// Why the last qorWorld_Load (or qorWorld_LoadTerrain) refused its world, ""
// after one that succeeded:
// the file and what is wrong with it, paths written with "/", e.g.
// "/x/base/__worlds/cut.qorWorld: the terrain cannot be read: ..." or
// "/x/base/__worlds/fifo.qorWorld is a FIFO (a named pipe), not a world file".
// The text stays valid until the next load.
QORWORLD_API const char* qorWorld_LastLoadError();
// *terrain = null first; init. Reads only the terrain of the world file of
// exactly that name (no search, no extension); a name that is no regular file
// is refused before it is opened, and a refusal keeps its reason as
// qorWorld_Load's does (qorWorld_LastLoadError). The caller owns the terrain.
QORWORLD_API HRESULT qorWorld_LoadTerrain(const char* fileName, void** terrain);
// init; world not null. Closes its terrain (telling vehicle physics) and sky
// dome and frees the record. It does not check whether the world is selected
// or running: stop the simulation first.
QORWORLD_API HRESULT qorWorld_CloseHandle(WorldRecord world);
// Calls the callback for every listed world file ("*.qorWorld", case ignored,
// in name order) of the folder: a folder without ":" lies under the program
// folder ("BASE\__worlds"). Files with a wrong tag or a short header are
// skipped. E_FAIL when the folder holds no world file or callback is null;
// 0 also when the callback stops the pass.
QORWORLD_API HRESULT qorWorld_EnumerateWorlds(const char* folder, WorldEnumCallback callback, void* user);

// Read-only views of a record's blocks (tests and tools): the stored name,
// mission and script (empty for a null record), and the frustum.
QORWORLD_API const char* qorWorld_GetName(WorldRecord world);
QORWORLD_API const char* qorWorld_GetMission(WorldRecord world);
QORWORLD_API const char* qorWorld_GetScript(WorldRecord world);
QORWORLD_API HRESULT qorWorld_GetFrustum(WorldRecord world, float* fov, float* nearPlane, float* farPlane);
// The record's terrain and sky dome handles (null when none or a null record).
QORWORLD_API void* qorWorld_GetTerrain(WorldRecord world);
QORWORLD_API void* qorWorld_GetSkyDome(WorldRecord world);

// ---------------------------------------------------------------- simulation

// Simulation states.
#define QORWORLD_STOPPED 1
#define QORWORLD_RUNNING 2
#define QORWORLD_PAUSED 3

// init. The world to run; the texture quality goes back to 1.
QORWORLD_API HRESULT qorWorld_SelectWorld(WorldRecord world);
// init. The texture-cell quality handed to the terrain at the next start.
QORWORLD_API HRESULT qorWorld_TextureQuality(int quality);
// init; a world selected. Installs the vehicle and effect callbacks, selects
// the terrain and sky dome, saves the kernel's render and key routines (only
// when not already running, so that a second start keeps the first start's
// routines) and installs the frame routine, sets the projection, opens the
// mission library, places the cameras (free camera on, at (1, 50, 0.5)),
// marks the simulation running and runs the start script.
QORWORLD_API HRESULT qorWorld_StartSimulation();
// running. Puts the saved routines back; paused.
QORWORLD_API HRESULT qorWorld_PauseSimulation();
// paused. Installs the frame routine again; running.
QORWORLD_API HRESULT qorWorld_ResumeSimulation();
// running (a paused simulation is not stopped). Pauses, closes the mission
// library; stopped.
QORWORLD_API HRESULT qorWorld_StopSimulation();
// QORWORLD_STOPPED, RUNNING or PAUSED.
QORWORLD_API int qorWorld_GetSimulationState();
// The world's time its frame steps, in milliseconds: that of the frame running
// (of the last one between frames; 0 before the first). A pause, which steps
// nothing, adds nothing to a sum of these: a mission counts its timers in it.
QORWORLD_API DWORD qorWorld_GetFrameTime();
// The frame routine (installed in the kernel while running); paused is not read.
// Its clock steps each frame by its length, clamped to 1,000 ms (a slow frame
// or a stall of the whole process steps a second). The first frame after a
// start, a resume or a load (time the world did not run) steps the frame
// before it instead (none after a start from stopped), and restarts the
// vehicles', the vehicle objects', the effects', the terrain's, the sky dome's
// and the models' animation clocks at the same reading.
QORWORLD_API void qorWorld_RenderRoutine(int paused);

// init. The vehicle the player drives and the cameras follow (null: none).
QORWORLD_API HRESULT qorWorld_GetCurrentVehicle(VehicleInstance* vehicle);
// init. Makes the vehicle current (null: none), as "World:SelectVehicle" does.
QORWORLD_API HRESULT qorWorld_SetCurrentVehicle(VehicleInstance vehicle);
// init. The vehicle module calls it when an instance is deleted: a current
// vehicle becomes none.
QORWORLD_API HRESULT qorWorld_OnVehicleDestruction(VehicleInstance instance);
// The effects' intersection callback: the terrain, then the vehicles; the
// nearer hit wins (a vehicle at the same distance wins, flags 4, object the
// vehicle). *hit 0 and the other outputs untouched on a miss. Always 0.
QORWORLD_API HRESULT qorWorld_FindIntersection(const float* start, float* end, float radius, int* hit,
                                               float* normal, uint32_t* surfaceFlags, void** object);

// ---------------------------------------------------------------- cameras

// init. 1 eye point, 2 chase, 3 free (the free camera takes over the chase
// camera's view when it was off); other values change no switch. The current
// vehicle is drawn unless in the eye-point mode.
QORWORLD_API HRESULT qorWorld_SetCameraMode(int32_t mode);
// init. 3 when the free camera is on, else 2 when the chase camera is on, else 1.
QORWORLD_API HRESULT qorWorld_GetCameraMode(int32_t* mode);
// init. Moves the free camera (when on) or the chase camera (else, when on) to
// position, turned toward lookAt when it is not null.
QORWORLD_API HRESULT qorWorld_SetCameraPosition(const float* position, const float* lookAt);
// init. The view matrix the frame routine last handed to the kernel.
QORWORLD_API HRESULT qorWorld_GetViewMatrix(D3DMATRIX* view);
