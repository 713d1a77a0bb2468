// Message boxes: SDL's on a desktop; printed on standard error when headless.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "qor/platform/sdlwindow.h"
#include "system_internal.h"

namespace {
std::atomic<QorMessageBoxHook> g_hook{nullptr};

struct Button {
  int id;
  const char* text;
};

// The buttons of a box type, in their order on screen.
int ButtonsOf(UINT type, Button out[3]) {
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: out[0] = {IDOK, "OK"}; out[1] = {IDCANCEL, "Cancel"}; return 2;
    case MB_ABORTRETRYIGNORE:
      out[0] = {IDABORT, "Abort"}; out[1] = {IDRETRY, "Retry"}; out[2] = {IDIGNORE, "Ignore"}; return 3;
    case MB_YESNOCANCEL: out[0] = {IDYES, "Yes"}; out[1] = {IDNO, "No"}; out[2] = {IDCANCEL, "Cancel"}; return 3;
    case MB_YESNO: out[0] = {IDYES, "Yes"}; out[1] = {IDNO, "No"}; return 2;
    case MB_RETRYCANCEL: out[0] = {IDRETRY, "Retry"}; out[1] = {IDCANCEL, "Cancel"}; return 2;
    default: out[0] = {IDOK, "OK"}; return 1;
  }
}

int DefaultIndex(UINT type, int count) {
  int i = (int)((type & MB_DEFMASK) >> 8);
  return i < count ? i : 0;
}

bool EnvSet(const char* name) {
  const char* v = std::getenv(name);
  return v && v[0];
}

bool DriverIsHeadless(const char* d) {
  return d && (std::strcmp(d, "offscreen") == 0 || std::strcmp(d, "dummy") == 0);
}
}  // namespace

BOOL qorSystem_IsHeadless() {
  const char* h = std::getenv("QOR_HEADLESS");
  if (h && h[0] && std::strcmp(h, "0") != 0) return TRUE;
  if (DriverIsHeadless(std::getenv("SDL_VIDEODRIVER"))) return TRUE;
  if (SDL_WasInit(SDL_INIT_VIDEO) && DriverIsHeadless(SDL_GetCurrentVideoDriver())) return TRUE;
  return EnvSet("DISPLAY") || EnvSet("WAYLAND_DISPLAY") ? FALSE : TRUE;
}

void qorplatform::SetMessageBoxHook(QorMessageBoxHook hook) { g_hook = hook; }

int MessageBoxA(HWND owner, const char* text, const char* caption, UINT type) {
  if (!text) text = "";
  if (!caption) caption = "Error";
  Button buttons[3];
  int count = ButtonsOf(type, buttons);
  int def = DefaultIndex(type, count);
  if (QorMessageBoxHook hook = g_hook.load()) return hook(caption, text, type);
  if (!qorSystem_IsHeadless() && qorSystem_InitSDL() && qorplatform::VideoReady()) {
    SDL_MessageBoxButtonData data[3];
    for (int i = 0; i < count; ++i) {
      data[i].flags = 0;
      if (i == def) data[i].flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
      if (buttons[i].id == IDCANCEL || (count == 1)) data[i].flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
      data[i].buttonid = buttons[i].id;
      data[i].text = buttons[i].text;
    }
    Uint32 flags = 0;
    switch (type & MB_ICONMASK) {
      case MB_ICONERROR: flags = SDL_MESSAGEBOX_ERROR; break;
      case MB_ICONWARNING: flags = SDL_MESSAGEBOX_WARNING; break;
      case MB_ICONINFORMATION: case MB_ICONQUESTION: flags = SDL_MESSAGEBOX_INFORMATION; break;
      default: break;
    }
    SDL_MessageBoxData box{flags, qorSystem_GetSDLWindow(owner), caption, text, count, data, nullptr};
    int pressed = 0;
    if (SDL_ShowMessageBox(&box, &pressed) == 0) return pressed > 0 ? pressed : buttons[def].id;
  }
  // Headless, or the desktop refused the box: nothing may wait for a user.
  std::fprintf(stderr, "%s: %s\n", caption, text);
  std::fflush(stderr);
  return buttons[def].id;
}

BOOL MessageBeep(UINT) { return TRUE; }

void OutputDebugStringA(const char* text) {
  if (text) std::fputs(text, stderr);
}
