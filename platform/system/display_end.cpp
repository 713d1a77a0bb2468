// The display's end. When the connection to the X server that the windows are
// on is lost (the server stopped, its machine gone), Xlib's own answer is to
// print its lines and end the process (exit) from inside whatever call found
// it: past the program's shutdown, with its modules still running while the
// process's static objects are torn down. The platform takes that answer over
// for every display a window is made on: the loss is named in one line on
// standard error, the call that found it returns (Xlib marks the display dead,
// so later calls on it fail at once), and the next message pump posts WM_QUIT
// with exit code 1. A request the server refuses, which Xlib would also end
// the process for, ends the run the same way. The program's main loop then ends, and it shuts down as
// after any run (qorSystem_DisplayLost names the display for it).
//
// Xlib is SDL's, found where SDL loaded it; the calls are looked up by name,
// so neither the build nor a build of SDL without X11 needs Xlib's library. A Xlib older than 1.7 has
// no exit handler: the one line is still said, and Xlib then ends the process.
#include <dlfcn.h>
#include <errno.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "window_state.h"

// Last: with SDL's X11 it brings Xlib's header, whose macros take common words.
#include <SDL2/SDL_syswm.h>

#if defined(SDL_VIDEO_DRIVER_X11)
#define QOR_WATCHES_X11 1
#endif

namespace {

struct DisplayEnd {
  std::string lost;          // the display whose connection was lost (empty: none)
  bool quitPosted = false;   // the main loop was asked to end
  bool handlerSet = false;   // Xlib's handlers of a lost connection and of an error are ours
  std::vector<void*> kept;   // the displays whose loss ends no process
  void* refusing = nullptr;  // the display that refused a request first (null: none)
  std::string refusal;       // what it refused, and why
};

DisplayEnd& End() {
  static DisplayEnd* end = new DisplayEnd;  // kept to the end of the process
  return *end;
}

#ifdef QOR_WATCHES_X11

using ErrorHandler = int (*)(Display*, XErrorEvent*);
using SetErrorHandler = ErrorHandler (*)(ErrorHandler);
using GetErrorText = int (*)(Display*, int, char*, int);
using Sync = int (*)(Display*, int);
using IOErrorHandler = int (*)(Display*);
using IOErrorExitHandler = void (*)(Display*, void*);
using SetIOErrorHandler = IOErrorHandler (*)(IOErrorHandler);
using SetIOErrorExitHandler = void (*)(Display*, IOErrorExitHandler, void*);

template <typename F>
F Xlib(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_DEFAULT, name));
}

std::string NameOf(Display* display) {
  const char* name = DisplayString(display);
  return name && name[0] ? name : "(unnamed)";
}

// Called by Xlib once a connection is lost: the loss is noted and said.
int OnConnectionLost(Display* display) {
  DisplayEnd& end = End();
  if (!end.lost.empty()) return 0;
  end.lost = NameOf(display);
  std::fprintf(stderr, "%s: the display '%s' went away (the connection to its X server was lost); the program ends\n",
               program_invocation_short_name, end.lost.c_str());
  return 0;
}

// Called by Xlib for a request the server refused (in place of its own
// handler, which prints the request and ends the process): the first is
// noted, and the message pump ends the run (QuitIfDisplayLost). A server that
// is going away refuses requests on windows it has already freed before it
// closes the connection; such a refusal is said as the display's loss.
int OnRequestRefused(Display* display, XErrorEvent* event) {
  DisplayEnd& end = End();
  if (end.refusing) return 0;
  end.refusing = display;
  char text[160] = "";
  if (const auto errorText = Xlib<GetErrorText>("XGetErrorText")) errorText(display, event->error_code, text, sizeof text);
  end.refusal = "request " + std::to_string(event->request_code) + "." + std::to_string(event->minor_code) + ": " +
                (text[0] ? text : "error " + std::to_string(event->error_code));
  return 0;
}

// Called by Xlib after OnConnectionLost in place of ending the process: the
// call that found the loss returns.
void GoOn(Display*, void*) {}

#endif

}  // namespace

void qorplatform::WatchDisplayOf(SDL_Window* window) {
#ifdef QOR_WATCHES_X11
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  Display* display = info.info.x11.display;
  DisplayEnd& end = End();
  if (!display || std::find(end.kept.begin(), end.kept.end(), display) != end.kept.end()) return;
  if (!end.handlerSet) {
    const auto setHandler = Xlib<SetIOErrorHandler>("XSetIOErrorHandler");
    if (!setHandler) return;
    setHandler(OnConnectionLost);
    if (const auto setErrorHandler = Xlib<SetErrorHandler>("XSetErrorHandler")) setErrorHandler(OnRequestRefused);
    end.handlerSet = true;
  }
  if (const auto setExitHandler = Xlib<SetIOErrorExitHandler>("XSetIOErrorExitHandler")) {
    setExitHandler(display, GoOn, nullptr);
    end.kept.push_back(display);
  }
#else
  (void)window;
#endif
}

void qorplatform::QuitIfDisplayLost() {
  DisplayEnd& end = End();
#ifdef QOR_WATCHES_X11
  // A refused request: whether the server is still there is asked with a
  // round trip (outside Xlib's handlers, which may make no request); a server
  // going away closes the connection, and its loss is said instead.
  if (end.refusing && end.lost.empty() && !end.quitPosted) {
    Display* display = static_cast<Display*>(end.refusing);
    if (const auto sync = Xlib<Sync>("XSync")) sync(display, 0);
    if (end.lost.empty()) {
      end.lost = NameOf(display);
      std::fprintf(stderr, "%s: the display '%s' refused a request (%s); the program ends\n",
                   program_invocation_short_name, end.lost.c_str(), end.refusal.c_str());
    }
  }
#endif
  if (end.lost.empty() || end.quitPosted) return;
  end.quitPosted = true;
  PostQuitMessage(1);
}

const char* qorSystem_DisplayLost() { return End().lost.empty() ? nullptr : End().lost.c_str(); }
