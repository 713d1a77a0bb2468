// Preloaded into the shell (LD_PRELOAD), it stands for a Xlib whose handler
// of a lost connection cannot be replaced: the calls that would set it (and
// a display's exit handler) set nothing, so Xlib's own handler prints its
// message and ends the process (exit) from inside the call that found the
// loss, with the display's lock held.
#define EXPORT extern "C" __attribute__((visibility("default")))

using IOErrorHandler = int (*)(void*);
using IOErrorExitHandler = void (*)(void*, void*);

EXPORT IOErrorHandler XSetIOErrorHandler(IOErrorHandler) { return nullptr; }
EXPORT void XSetIOErrorExitHandler(void*, IOErrorExitHandler, void*) {}
