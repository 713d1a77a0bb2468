#pragma once
// The SDL window behind a window handle, for the device layer. Every window the
// system layer creates is an SDL window with the OpenGL flag; the device makes
// the GL context on it.
#include "qor/platform/types.h"

struct SDL_Window;
QORPLATFORM_API SDL_Window* qorSystem_GetSDLWindow(HWND window);
// Wraps an SDL window that someone else created (tests, tools). The handle is
// freed with qorSystem_ReleaseWrappedWindow; the SDL window is left alone.
QORPLATFORM_API HWND qorSystem_WrapSDLWindow(SDL_Window* window);
QORPLATFORM_API void qorSystem_ReleaseWrappedWindow(HWND window);
// Shows the frame drawn with GL in the window's back buffer (SDL_GL_SwapWindow),
// with the window's context current. Offscreen, where the swap shows nothing,
// it also sends the frame to the rasteriser and waits until the frame before
// it is drawn: the program prepares the next frame while this one is drawn,
// and frames never queue up in the GL driver beyond that one. Every GL window
// the engine and its tools draw in presents through here.
QORPLATFORM_API void qorSystem_SwapGLWindow(SDL_Window* window);
// A key (virtual key; 0 for none) that never starts a composition of SDL's
// text input: on a layout where it is a dead key (the German "^" left of "1"),
// the composition it starts is dropped as it goes down, before a later key is
// read, so the next character comes as typed and the key itself types
// nothing. Its key messages come as any key's.
QORPLATFORM_API void qorSystem_SetUncomposedKey(int virtualKey);
