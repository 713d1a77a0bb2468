#pragma once
// State the system layer's source files share. Private to the platform layer.
#include <SDL2/SDL.h>
#include <signal.h>

#include <string>

#include "qor/platform/debug_viewport.h"
#include "qor/platform/system.h"
#include "window_rec.h"

namespace qorplatform {

// Sets the calling thread's last error (GetLastError).
void SetError(DWORD code);
// Whether the handle names a window that exists now; never reads through it.
bool IsLiveWindow(HWND window);
// Gives an SDL window a window handle. owns: DestroyWindow destroys the SDL window too.
HWND AdoptWindow(SDL_Window* sdl, bool owns, DWORD style);
// Test overrides, set through the test build's hooks (system_test_hooks.cpp).
// Null restores the system clock / removes the message box hook.
void SetTickSource(QorTickSource source);
void SetMessageBoxHook(QorMessageBoxHook hook);
// How an offscreen present waits for the rasteriser (qorSystem_SwapGLWindow):
// for the frame before (the engine's way), or, for the benchmarks' baselines,
// not at all (the frame not even sent to the rasteriser), sent without a wait,
// or for the frame just presented.
enum class PresentWait { kFrameBefore, kNone, kSendOnly, kThisFrame };
void SetPresentWait(PresentWait wait);
// Forgets held keys and buttons, capture and pending messages.
void ResetInput();
// Counts a frame presented to a window (the back buffer swapped); the test
// build's fixed-frame clock reads the count.
void CountPresentedFrame();
DWORD PresentedFrames();
// The session bus's address (DBUS_SESSION_BUS_ADDRESS) as SDL's video last
// started: whether it was set, and its value.
struct BusAddress {
  bool set = false;
  std::string value;
};
BusAddress& VideoStartBusAddress();
// Whether SDL's video subsystem is running (after qorSystem_InitSDL).
bool VideoReady();
// The display's end (display_end.cpp, whose head says how): around SDL's
// video start (BeforeVideo, AfterVideo), as a window is made
// (WatchDisplayOf), and in the message pump, which posts WM_QUIT (exit code
// 1) once the display is lost. The signals' owner (signals.cpp) asks it
// whether a fault is the display's (FaultEndsTheDisplay: then it ends the
// process and does not return), for the display's end (EndForTheDisplay: the
// line, the program's last word, exit code 1, after a save's held step), and
// whether the server still answers after a signal to end
// (AskWhetherTheServerAnswers, async-signal-safe: the watcher asks).
void BeforeVideo();
void AfterVideo();
bool FaultEndsTheDisplay(int number, siginfo_t* info, void* context);
[[noreturn]] void EndForTheDisplay();
void AskWhetherTheServerAnswers();
// Whether the X server of the display is there and silent: it did not
// answer a new connection's set-up within the milliseconds, nor refuse or
// close it (display_reach.cpp).
bool XServerSilent(const char* display, long long milliseconds);
// The program start's one check of the display (display_reach.cpp), for
// SDL's video start: the displays the driver asked for names (all when none
// is), its answer kept for qorSystem_ReachedDisplay and later calls. The
// connection of an X server that answered is held open until
// ReleaseReachedConnection, once SDL has made its own: an X server that
// resets when its last client leaves (Xvfb, xvfb-run) would otherwise reset
// between the check and SDL's connection, and drop the connection made
// meanwhile.
int ReachDisplayForVideo();
void ReleaseReachedConnection();
void WatchDisplayOf(SDL_Window* window);
// Calls `each` with every socket of the process's connected to an X server:
// a local one's (".X11-unix/X<n>", in the file system or the abstract
// namespace) or X's TCP ports (6000 and up). In display_reach.cpp, with the
// X servers' addresses.
void ForEachXServerSocket(void (*each)(int fd));
void QuitIfDisplayLost();
// The only readings of SDL's events from the display, marked as this
// thread's reading of the display's events: SDL_WaitEvent (null: the pump
// alone, as qorSystem_PumpSDLEvents).
bool WaitForDisplayEvent(SDL_Event* event);

// The debug viewport's zoom level and that level's rectangle (for the tests).
int DebugViewportLevel();
DebugViewRect DebugViewportRect();

}  // namespace qorplatform
