#include "qor/platform/sdlwindow.h"

#include "window_rec.h"

SDL_Window* qorSystem_GetSDLWindow(HWND window) { return window ? window->sdl : nullptr; }

HWND qorSystem_WrapSDLWindow(SDL_Window* window) {
  if (!window) return nullptr;
  auto* rec = new QorWindowRec;
  rec->sdl = window;
  rec->ownsWindow = false;
  return rec;
}

void qorSystem_ReleaseWrappedWindow(HWND window) {
  if (window && !window->ownsWindow) delete window;
}
