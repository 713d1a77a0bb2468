// A run's end after a given number of ticks ("Mission:EndAfter"): the last
// frame written as a picture when asked ("Mission:Snapshot"), where the racers
// stand, the frame rate, and the program told to quit.
#include <epoxy/gl.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mission.h"
#include "qor/kernel/console.h"
#include "qor/platform/fileio.h"
#include "qor/vehiclephysic/vehiclephysic.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include "qor/utils/picture_file.h"

namespace samplemission {

namespace {

// The drawn part of the back buffer, written under a plain file name (in the
// working folder) as a PNG or a binary PPM, as the name ends. It goes through
// the file layer's save: written whole before it takes the name's place.
void WriteSnapshot(const char* name) {
  GLint vp[4] = {};
  glGetIntegerv(GL_VIEWPORT, vp);
  const int w = vp[2], h = vp[3];
  if (w <= 0 || h <= 0) return;
  std::vector<uint8_t> rgb(size_t(w) * size_t(h) * 3);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(vp[0], vp[1], w, h, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
  // GL's rows run bottom up; the picture's top down.
  std::vector<uint8_t> file;
  qorutils::EncodePicture(qorutils::PictureFormatOf(name), qorutils::FlipRows(rgb, w, h), w, h,
                          stbi_write_png_to_func, &file);
  HANDLE handle = INVALID_HANDLE_VALUE;
  QorSave* save = file.empty() ? nullptr : qorFileIO_BeginSave(name, QOR_SAVE_AS_GIVEN, &handle);
  DWORD done = 0;
  const bool wrote =
      save && qorWriteFile(handle, file.data(), DWORD(file.size()), &done, nullptr) && done == file.size();
  if (!save || !qorFileIO_EndSave(save, wrote)) qorConsole_Print("\nSample mission: cannot write '%s'", name);
}

// Where each racer stands: its distance from the centre (the ring road's
// radius is 44 units), its speed and, while it races (its path following
// runs), its lap of the LoopNum laps of the race.
void ReportRacers() {
  const int32_t laps = qorVehiclePhysic_GetLoopNum();
  for (const char* name : kNames) {
    VehicleInstance v = nullptr;
    VehicleInstPhysicData* record = nullptr;
    float at[3] = {};
    if (FAILED(qorVehicle_FindInstance(name, &v)) || !v || FAILED(qorVehicle_GetVehicleInstPhysicData(v, &record)) ||
        !record || FAILED(qorVehicle_GetInstanceCoords(v, nullptr, nullptr, nullptr, at)))
      continue;
    const float* u = record->velocity;
    const double centre = std::sqrt(double(at[0]) * at[0] + double(at[2]) * at[2]);
    const double speed = std::sqrt(double(u[0]) * u[0] + double(u[1]) * u[1] + double(u[2]) * u[2]);
    if (record->behaviourRunning[QORVEHICLE_BHV_PATH_FOLLOWING])
      qorConsole_Print("\nSample mission: %s racing on lap %d of %d, %.1f units from the centre, %.1f units a second",
                       name, laps - record->lapsLeft + 1, laps, centre, speed);
    else
      qorConsole_Print("\nSample mission: %s not racing, %.1f units from the centre, %.1f units a second", name, centre,
                       speed);
  }
}

}  // namespace

void LastFrame() {
  State().endAfter = 0;
  if (State().snapshot[0]) WriteSnapshot(State().snapshot);
  qorConsole_Print("\nSample mission: ended after %u ticks", State().ticks);
  ReportRacers();
  // The frames between the first tick and this one, on the engine's clock.
  const DWORD ms = GetTickCount() - State().firstTickTime;
  if (State().ticks > 1 && ms > 0)
    qorConsole_Print("\nSample mission: %.1f frames a second", double(State().ticks - 1) * 1000.0 / double(ms));
  qorConsole_ExecuteCommand("Shell:Quit");
}

void EndAfter(uint32_t, int argc, const char** argv) {
  State().endAfter = argc > 0 && argv && argv[0] ? uint32_t(std::strtoul(argv[0], nullptr, 10)) : 0;
}

// "Mission:Snapshot name": the last frame before the end is also written to
// name (a plain file name: no folders, no ".."), a PNG or a binary PPM as the
// name ends (".png", ".ppm"); any other name is refused in a line of its own
// that says why.
void Snapshot(uint32_t, int argc, const char** argv) {
  const char* name = argc > 0 && argv && argv[0] ? argv[0] : "";
  const char* folder = std::strpbrk(name, "/\\:");
  if (!name[0]) {
    qorConsole_Print("\nSample mission: Snapshot takes the name of the picture to write, ending in .png or .ppm\n");
    return;
  }
  if (folder || std::strstr(name, "..")) {
    qorConsole_Print("\nSample mission: a snapshot is written in the working folder under a plain file name, not '%s' "
                     "(it holds '%s')\n",
                     name, folder ? std::string(1, *folder).c_str() : "..");
    return;
  }
  if (std::strlen(name) >= sizeof State().snapshot) {
    qorConsole_Print("\nSample mission: a snapshot's name is at most %u characters, not %u\n",
                     unsigned(sizeof State().snapshot - 1), unsigned(std::strlen(name)));
    return;
  }
  if (qorutils::PictureFormatOf(name) == qorutils::PictureFormat::kNone) {
    qorConsole_Print(
        "\nSample mission: a snapshot's name ends in .png (a PNG picture) or .ppm (a binary PPM), not '%s'\n", name);
    return;
  }
  std::strcpy(State().snapshot, name);
}

}  // namespace samplemission
