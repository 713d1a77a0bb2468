#include "qor/platform/sdlwindow.h"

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
