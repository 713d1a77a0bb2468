#pragma once
// State the system layer's source files share. Private to the platform layer.
#include <SDL2/SDL.h>
#include "qor/platform/system.h"
#include "window_rec.h"

// Sets the calling thread's last error (GetLastError).
void qorSys_SetError(DWORD code);
// Whether the handle names a window that exists now; never reads through it.
bool qorSys_IsLiveWindow(HWND window);
// Gives an SDL window a window handle. owns: DestroyWindow destroys the SDL window too.
HWND qorSys_AdoptWindow(SDL_Window* sdl, bool owns, DWORD style);
// Test overrides, set through the test build's hooks (system_test_hooks.cpp).
// Null restores the system clock / removes the message box hook.
void qorSys_SetTickSource(QorTickSource source);
void qorSys_SetMessageBoxHook(QorMessageBoxHook hook);
// Forgets held keys and buttons, capture and pending messages.
void qorSys_ResetInput();
// Whether SDL's video subsystem is running (after qorSystem_InitSDL).
bool qorSys_VideoReady();
