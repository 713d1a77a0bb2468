#pragma once
// The record behind a window handle. Private to the platform layer.
#include <SDL2/SDL.h>
#include "qor/platform/types.h"

struct QorWindowRec {
  SDL_Window* sdl = nullptr;
  bool ownsWindow = true;
  void* userData = nullptr;
  // The system layer keeps its own window state (class, procedure, styles) here.
  void* system = nullptr;
};
