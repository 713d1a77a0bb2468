#pragma once
// The SDL window behind a window handle, for the device layer. Every window the
// system layer creates is an SDL window with the OpenGL flag; the device makes
// the GL context on it.
#include "qor/platform/types.h"

struct SDL_Window;
QORPLATFORM_API SDL_Window* qorSystem_GetSDLWindow(HWND window);
// Makes a GL context on the window and makes it current
// (SDL_GL_CreateContext); null when none could be made (SDL_GetError says
// why). Every GL context the engine and its tools draw with is made here: the
// GL driver does not survive its display's loss in the middle of a context's
// making (it reads answers that never came, and corrupts its memory), so a
// loss met then ends the program at once, as the display's end before the
// first window does (its line, exit code 1).
QORPLATFORM_API void* qorSystem_CreateGLContext(SDL_Window* window);
// SDL_PumpEvents, for a loop that reads SDL's events itself (SDL_PeepEvents)
// rather than through the message queue: SDL's X11 code, meeting its display's
// loss in the middle of an event, reads null answers it does not check; a
// crash of SDL's own code there, once the connection is gone, is taken as the
// display's end (its line, exit code 1), as a crash inside the display's
// libraries is.
QORPLATFORM_API void qorSystem_PumpSDLEvents();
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
