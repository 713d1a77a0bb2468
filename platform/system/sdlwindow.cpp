// The SDL window behind a window handle, wrapped SDL windows, and the swap that
// ends a frame drawn with GL, in a window or offscreen.
#include "qor/platform/sdlwindow.h"

#include <epoxy/gl.h>

#include <cstring>

#include "system_internal.h"

SDL_Window* qorSystem_GetSDLWindow(HWND window) { return qorplatform::IsLiveWindow(window) ? window->sdl : nullptr; }

HWND qorSystem_WrapSDLWindow(SDL_Window* window) {
  if (!window) return nullptr;
  qorSystem_InitSDL();
  return qorplatform::AdoptWindow(window, false, 0);
}

void qorSystem_ReleaseWrappedWindow(HWND window) {
  if (qorplatform::IsLiveWindow(window) && !window->ownsWindow) DestroyWindow(window);
}

void qorSystem_SwapGLWindow(SDL_Window* window) {
  if (!window) return;
  SDL_GL_SwapWindow(window);
  // SDL's offscreen driver draws into an EGL pbuffer, whose swap does nothing:
  // the frame is neither submitted nor waited for. A window's swap on Mesa's
  // software rasteriser does both (the picture is copied out once drawn); left
  // without it, the program runs ahead of llvmpipe's rasteriser threads, and
  // llvmpipe, finding every scene still queued, binned into a new one that it
  // keeps for the context's life. Waiting here bounds the frames in flight to
  // the one drawn, as a window does.
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver || std::strcmp(driver, "offscreen") != 0) return;
  if (SDL_GL_GetCurrentWindow() != window || !SDL_GL_GetCurrentContext()) return;
  glFinish();
}
