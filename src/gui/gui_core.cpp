// The GUI host's module state, its life cycle, the frame and input routing.
#include <cmath>
#include <initializer_list>

#include "gui_internal.h"
#include "qor/platform/system.h"

namespace qorgui {

namespace {
// Attaches the module when the library is loaded and detaches it when the
// library is unloaded, as the platform's loader would.
struct ModuleLifetime {
  ModuleLifetime() { Attach(); }
  ~ModuleLifetime() { Detach(); }
} g_lifetime;

// Positions far outside any desktop are held at this distance, so window
// offsets added to them never overflow.
constexpr float kSampleLimit = 1073741824.0f;  // 2^30

// Normalised 0..1 to sample units, truncated toward zero; false for a value
// that is not a number.
bool ToSample(float value, int size, int* out) {
  const float scaled = (float)size * value;
  if (!std::isfinite(scaled)) return false;
  *out = scaled >= kSampleLimit ? (int)kSampleLimit : scaled <= -kSampleLimit ? -(int)kSampleLimit : (int)scaled;
  return true;
}

void Dispatch(QORGUI_WINMSG message, float x, float y, unsigned int flags) {
  GuiState& s = State();
  if (!s.desktop) return;
  GuiMouseRecord record{};
  if (!ToSample(x, s.sampleWidth, &record.x) || !ToSample(y, s.sampleHeight, &record.y)) return;
  record.flags = flags;
  record.reserved = 0;
  GuiWindow* hit = s.desktop->HitTest(record.x, record.y);
  if (hit != s.hover) {
    if (s.hover) s.hover->Send(QORGUI_WM_MOUSELEAVE, &record);
    if (!s.capture)
      s.hover = hit;
    else
      s.hover = s.capture == hit ? hit : nullptr;
    if (s.hover) s.hover->Send(QORGUI_WM_MOUSEENTER, &record);
  }
  GuiWindow* target = s.capture ? s.capture : s.hover;
  if (target) target->Send(message, &record);
}

void SendToFocus(QORGUI_WINMSG message, int value) {
  if (!State().focus) return;
  int32_t code = value;
  State().focus->Send(message, &code);
}
}  // namespace

void Attach() {
  if (State().attachCount == 0) {
    State().login = nullptr;
    State().logout = nullptr;
    State().update = nullptr;
    State().render = nullptr;
    State().desktop = new DesktopWindow();
    State().desktop->Show(1);
    State().desktop->Enable(1);
    State().focus = nullptr;
  }
  ++State().attachCount;
}

bool Detach() {
  if (State().attachCount <= 0) return false;
  if (--State().attachCount == 0) {
    qorGUI_CloseGUILibrary();
    if (State().desktop) {
      // The desktop goes with every window still below it.
      DesktopWindow* desktop = State().desktop;
      while (desktop->childCount > 0) DestroyTree(desktop->children[0]);
      State().desktop = nullptr;
      delete desktop;
    }
    State().focus = State().capture = State().hover = nullptr;
  }
  return true;
}

}  // namespace qorgui

using namespace qorgui;

HRESULT qorGUI_Initialize() {
  State().textures = nullptr;
  State().fonts = nullptr;
  State().texts = nullptr;
  State().models = nullptr;
  State().retiredModels = nullptr;
  return S_OK;
}

HRESULT qorGUI_Finalize() {
  // The kernel textures still held by textures and fonts go with them.
  for (ListNode* list : {State().textures, State().fonts})
    for (ListNode* node = list; node; node = node->next) {
      TextureHandle texture = static_cast<TextureHandle>(node->value);
      if (texture) qor3DAPI_DestroyTexture(&texture);
      node->value = nullptr;
    }
  if (State().desktop) State().desktop->image = nullptr;
  delete State().textures;
  delete State().fonts;
  delete State().texts;
  delete State().models;
  delete State().retiredModels;
  State().font = nullptr;
  return qorGUI_Initialize();
}

void qorGUI_SetupScreenResolution(int width, int height) {
  State().screenWidth = width;
  State().screenHeight = height;
}

void qorGUI_SetupSampleResolution(int width, int height) {
  State().sampleWidth = width;
  State().sampleHeight = height;
  State().inverseSampleWidth = width ? 1.0f / (float)width : 0.0f;
  State().inverseSampleHeight = height ? 1.0f / (float)height : 0.0f;
  if (State().desktop) {
    State().desktop->width = width;
    State().desktop->height = height;
  }
}

void qorGUI_ComputeScreenMetrics(int width, int height, float* screenWidth, float* screenHeight) {
  if (screenWidth) *screenWidth = (float)((int64_t)State().screenWidth * width) * State().inverseSampleWidth;
  if (screenHeight) *screenHeight = (float)((int64_t)State().screenHeight * height) * State().inverseSampleHeight;
}

HRESULT qorGUI_RestartClock() {
  State().restartClock = true;
  return S_OK;
}

HRESULT qorGUI_Render() {
  GuiState& s = State();
  if (!s.library) return S_OK;
  const uint32_t now = GetTickCount();
  if (s.clock.lastTick != 0) {
    // Restarted: the time since the last frame was not the GUI's; the frame
    // before stands for it.
    if (s.restartClock) s.clock.RestartFrameBefore(now);
    s.clock.Step(now);
    s.elapsedSeconds = (float)s.clock.ms * 0.001f;
  } else {
    s.clock.Restart(now);
  }
  s.restartClock = false;
  ++s.callDepth;
  s.update(s.clock.ms);
  --s.callDepth;
  if (s.desktop) {
    s.desktop->Update();
    s.desktop->Render();
  }
  // Update or a window may have closed the library on the way.
  if (s.render) {
    ++s.callDepth;
    s.render();
    --s.callDepth;
  }
  FinishPendingFree();
  return S_OK;
}

namespace {
// Every input export: deliver, then free a library that closed itself on the way.
void Key(QORGUI_WINMSG message, int value) {
  SendToFocus(message, value);
  FinishPendingFree();
}
void Mouse(QORGUI_WINMSG message, float x, float y, unsigned int flags) {
  Dispatch(message, x, y, flags);
  FinishPendingFree();
}
}  // namespace

void qorGUI_OnKeyDown(int key) { Key(QORGUI_WM_KEYDOWN, key); }
void qorGUI_OnKeyUp(int key) { Key(QORGUI_WM_KEYUP, key); }
void qorGUI_OnChar(int character) { Key(QORGUI_WM_CHAR, character); }
void qorGUI_OnMouseMove(float x, float y, unsigned int flags) { Mouse(QORGUI_WM_MOUSEMOVE, x, y, flags); }
void qorGUI_OnLButtonDown(float x, float y, unsigned int flags, int) { Mouse(QORGUI_WM_LBUTTONDOWN, x, y, flags); }
void qorGUI_OnLButtonUp(float x, float y, unsigned int flags) { Mouse(QORGUI_WM_LBUTTONUP, x, y, flags); }
void qorGUI_OnRButtonDown(float x, float y, unsigned int flags, int) { Mouse(QORGUI_WM_RBUTTONDOWN, x, y, flags); }
void qorGUI_OnRButtonUp(float x, float y, unsigned int flags) { Mouse(QORGUI_WM_RBUTTONUP, x, y, flags); }
void qorGUI_OnMButtonDown(float x, float y, unsigned int flags, int) { Mouse(QORGUI_WM_MBUTTONDOWN, x, y, flags); }
void qorGUI_OnMButtonUp(float x, float y, unsigned int flags) { Mouse(QORGUI_WM_MBUTTONUP, x, y, flags); }
