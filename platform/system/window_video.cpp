// SDL's video start: the driver chosen for the display that answers, the
// session bus left unstarted, and the display's end set up around it
// (display_end.cpp).
#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "window_state.h"

using namespace qorplatform;

BusAddress& qorplatform::VideoStartBusAddress() {
  static BusAddress address;
  return address;
}

bool qorplatform::VideoReady() { return State().sdlState == 1; }

namespace {

bool Named(const char* variable) {
  const char* v = std::getenv(variable);
  return v && v[0];
}

// SDL's video asks the session's message bus to keep the screen saver off.
// Where there is no session bus (none named in DBUS_SESSION_BUS_ADDRESS, which
// is unset or empty, no "bus" in the runtime folder: a virtual X server, a
// container), the bus library would start one: it forks the program to run
// dbus-launch, a second process of the program until that runs, and a bus
// that outlives it. The address then names no bus ("disabled:") while SDL's
// video starts, and SDL keeps the screen saver off through the display alone.
// SDL asks for the bus only as its video starts (a bus it could not reach it
// does not ask for again), so the address is put back as it was once it has
// started: the environment stays the user's, and no program the engine or a
// library starts later inherits it.
struct BusAddressKept {
  bool set = false;    // the platform named no bus
  bool empty = false;  // the address was set, and empty, before
};
BusAddressKept NoSessionBusStarted() {
  BusAddressKept kept;
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && address[0]) return kept;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && runtime[0] && access((std::string(runtime) + "/bus").c_str(), F_OK) == 0) return kept;
  kept.empty = address != nullptr;
  kept.set = setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1) == 0;
  return kept;
}

// Starts SDL's video on the display that answers the program's one check of
// it (ReachDisplayForVideo, display_reach.cpp: the one answer to whether a
// display can be reached), so that no program start waits on a silent
// server longer than the check's deadline (Xlib's own connection waits for
// ever). Unless a driver was asked for (SDL_VIDEODRIVER), it is chosen here,
// before SDL probes: on its own SDL tries every driver it has, and Wayland's
// client library, tried without a runtime folder (XDG_RUNTIME_DIR, as in
// containers), prints "error: XDG_RUNTIME_DIR is invalid or not set" on
// standard error. When none is named, or none answers, SDL draws offscreen;
// a desktop's driver asked for on a display that does not answer does not
// start (the program that asked for it says why: qorSystem_ReachedDisplay).
bool StartVideo() {
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  const bool desktopAsked = asked && (strcasecmp(asked, "x11") == 0 || strcasecmp(asked, "wayland") == 0);
  if ((Named("SDL_VIDEODRIVER") && !desktopAsked) || SDL_GetHint(SDL_HINT_VIDEODRIVER))
    return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
  std::vector<const char*> drivers;
  const int reached = qorplatform::ReachDisplayForVideo();
  if (reached == QOR_DISPLAY_X11) drivers.push_back("x11");
  if (reached == QOR_DISPLAY_WAYLAND) drivers.push_back("wayland");
  if (!desktopAsked) drivers.push_back("offscreen");
  bool started = false;
  for (const char* driver : drivers) {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
    started = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    if (started) break;
    // The X display answered and SDL could not connect to it: a server gone
    // as SDL's connection was set up (before Xlib has a connection to call
    // lost; the check's connection, still held, has hung up) ends the
    // program as a loss before the first window does, rather than leaving
    // it to draw offscreen unseen.
    if (reached == QOR_DISPLAY_X11) qorSystem_EndIfDisplayLost();
  }
  qorplatform::ReleaseReachedConnection();
  SDL_ResetHint(SDL_HINT_VIDEODRIVER);
  return started;
}

bool InitVideo() {
  const BusAddressKept kept = NoSessionBusStarted();
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  qorplatform::VideoStartBusAddress() = {address != nullptr, address ? address : ""};
  BeforeVideo();
  const bool started = StartVideo();
  if (kept.set && kept.empty) setenv("DBUS_SESSION_BUS_ADDRESS", "", 1);
  else if (kept.set) unsetenv("DBUS_SESSION_BUS_ADDRESS");
  if (started) AfterVideo();
  return started;
}

}  // namespace

BOOL qorSystem_InitSDL() {
  WindowSystemState& s = State();
  if (s.sdlState == 0) {
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    if (InitVideo()) {
      s.sdlState = 1;
    } else {
      // A display named on which no server answers is said once, by the
      // program that asked for the window, in the words of
      // qorSystem_ReachDisplay (the shell's and the editor's line); SDL's own
      // ("x11 not available") would be a second, vaguer reason.
      if (qorplatform::ReachDisplayForVideo() != QOR_DISPLAY_UNREACHED)
        std::fprintf(stderr, "qorPlatform: no video (%s); running without windows\n", SDL_GetError());
      s.sdlState = SDL_InitSubSystem(SDL_INIT_EVENTS) == 0 ? 2 : 3;
    }
  }
  return s.sdlState == 1 || s.sdlState == 2;
}

