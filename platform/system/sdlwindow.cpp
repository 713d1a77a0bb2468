// The SDL window behind a window handle, wrapped SDL windows, and the swap that
// ends a frame drawn with GL, in a window or offscreen.
#include "qor/platform/sdlwindow.h"

#include <epoxy/gl.h>

#include <atomic>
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

namespace {

std::atomic<qorplatform::PresentWait> g_presentWait{qorplatform::PresentWait::kFrameBefore};

// The fence of the last frame presented offscreen in a window's context, kept
// on the SDL window beside that context (a fence belongs to its context).
constexpr const char* kPresentFence = "qorPresentFence";
constexpr const char* kPresentFenceContext = "qorPresentFenceContext";

// Waits until the frames sent before fence are drawn: the wait is cut into
// short ones so that a context lost meanwhile ends it; false when the fence
// cannot be waited for.
bool WaitForFence(GLsync fence) {
  constexpr GLuint64 kSlice = 100000000;  // 100 ms in nanoseconds
  for (;;) {
    const GLenum result = glClientWaitSync(fence, 0, kSlice);
    if (result == GL_ALREADY_SIGNALED || result == GL_CONDITION_SATISFIED) return true;
    if (result != GL_TIMEOUT_EXPIRED) return false;
  }
}

}  // namespace

void qorplatform::SetPresentWait(PresentWait wait) { g_presentWait = wait; }

void qorSystem_SwapGLWindow(SDL_Window* window) {
  // A display that is lost is not drawn on: its driver would start what it
  // has not yet started (MIT-SHM) through a connection that answers nothing,
  // and Xlib print that it was given nonsense.
  if (!window || qorSystem_DisplayLost()) return;
  SDL_GL_SwapWindow(window);
  // SDL's offscreen driver draws into an EGL pbuffer, whose swap does nothing:
  // the frame is neither submitted nor waited for. A window's swap on Mesa's
  // software rasteriser does both (the picture is copied out once drawn); left
  // without it, the program runs ahead of llvmpipe's rasteriser threads, and
  // llvmpipe, finding every scene still queued, bins into a new one that it
  // keeps for the context's life. Here the frame is sent to the rasteriser
  // with a fence behind it, and the present waits for the fence of the frame
  // before: the program prepares the next frame while the rasteriser draws
  // this one, and no more than that one frame is ever in flight. A read of
  // the frame (glReadPixels) waits for it to be drawn, as always.
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver || std::strcmp(driver, "offscreen") != 0) return;
  SDL_GLContext context = SDL_GL_GetCurrentContext();
  if (SDL_GL_GetCurrentWindow() != window || !context) return;
  const qorplatform::PresentWait wait = g_presentWait;
  if (wait == qorplatform::PresentWait::kNone) return;
  if (wait == qorplatform::PresentWait::kSendOnly) {
    glFlush();
    return;
  }
  if (wait == qorplatform::PresentWait::kThisFrame ||
      (epoxy_gl_version() < 32 && !epoxy_has_gl_extension("GL_ARB_sync"))) {
    glFinish();  // no fences: the frame is drawn before the present returns
    return;
  }
  // The last fence counts only in the context that set it: a window whose
  // context was made anew starts without one.
  auto last = static_cast<GLsync>(SDL_GetWindowData(window, kPresentFence));
  if (last && SDL_GetWindowData(window, kPresentFenceContext) != context) last = nullptr;
  GLsync fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  glFlush();
  if (last && glIsSync(last)) {
    if (!WaitForFence(last)) glFinish();
    glDeleteSync(last);
  }
  if (!fence) glFinish();
  SDL_SetWindowData(window, kPresentFence, fence);
  SDL_SetWindowData(window, kPresentFenceContext, context);
}
