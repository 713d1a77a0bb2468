#pragma once
// The GUI host's module state and its window tree, shared by its source files.
#include <cstdint>

#include "qor/gui/gui.h"
#include "qor/kernel/api3d.h"
#include "qor/utils/container.h"
#include "qor/utils/frame_clock.h"

namespace qorgui {

// A window of the tree. Created only by the host, handed out as void*.
class GuiWindow {
 public:
  GuiWindow(uint32_t style, int x, int y, int width, int height, GuiWindow* parent, GuiWindowProc procedure,
            void* appData, uint32_t id);
  GuiWindow(const GuiWindow&) = delete;
  GuiWindow& operator=(const GuiWindow&) = delete;
  // Sends 301 to the window's procedure. Children are not touched.
  virtual ~GuiWindow();

  int32_t Send(QORGUI_WINMSG message, void* param);
  void AddChild(GuiWindow* child);
  // Unlinks child from the child array, keeping the order of the others;
  // false when it is not there.
  bool RemoveChild(GuiWindow* child);
  int IndexOf(const GuiWindow* child) const;
  void Broadcast(uint32_t mask, uint32_t message, void* param);

  void Show(int show);
  void Enable(int enable);
  void SetFocused(bool focused);
  void SetAnimation(const uint32_t times[6]);
  void Animate();
  void Update();
  void RenderTree();
  GuiWindow* HitTest(int x, int y);
  bool Contains(int x, int y) const;
  int AbsoluteX() const;
  int AbsoluteY() const;
  GuiWindow* FocusChild();
  bool IsTabStop() const { return (style & QORGUI_STYLE_TABSTOP) && enabled; }
  // True when other is this window or lies below it.
  bool Holds(const GuiWindow* other) const;

  uint32_t id;
  int shown = 0;
  int enabled = 1;
  int x, y, width, height;
  uint32_t style;
  GuiWindow* parent;
  GuiWindowProc procedure;
  void* appData;
  GuiWindow** children = nullptr;
  GuiWindow* focusChild = nullptr;
  int childCount = 0;
  // Factors 0..1 and their velocities per second; rates in the order show,
  // hide, enable, disable, focus, unfocus.
  float visibility = 0, enableFactor = 1, focusFactor = 0;
  float rates[6] = {1000, -1000, 1000, -1000, 1000, -1000};
  float visibilityVelocity = 0, enableVelocity = 0, focusVelocity = 0;

 private:
  void AnimateFactor(float& factor, float& velocity, QORGUI_WINMSG atZero, QORGUI_WINMSG atOne);
};

class DesktopWindow : public GuiWindow {
 public:
  DesktopWindow();
  virtual void SetImage(void* texture) { image = texture; }
  virtual void SetColor(uint32_t argb) { color = argb; }
  virtual void Render();

  void* image = nullptr;
  uint32_t color = 0xFFFFFFFFu;
};

// Tab-stop search among a parent's children.
GuiWindow* FirstTabStop(GuiWindow* parent);
GuiWindow* LastTabStop(GuiWindow* parent);
GuiWindow* NextTabStop(GuiWindow* window);
GuiWindow* PrevTabStop(GuiWindow* window);

// Destroys a window with its whole subtree, children first, and clears every
// reference of the module state into that subtree.
void DestroyTree(GuiWindow* window);

struct GuiState {
  int attachCount = 0;
  // The GUI library: module, resolved path, entry points.
  HMODULE library = nullptr;
  char libraryPath[256] = "";
  GuiLoginProc login = nullptr;
  GuiLogoutProc logout = nullptr;
  GuiUpdateProc update = nullptr;
  GuiRenderProc render = nullptr;

  DesktopWindow* desktop = nullptr;
  GuiWindow* focus = nullptr;
  GuiWindow* capture = nullptr;
  GuiWindow* hover = nullptr;

  // Object lists of the drawing exports; each head owns its chain.
  ListNode* textures = nullptr;
  ListNode* fonts = nullptr;
  ListNode* texts = nullptr;
  NamedNode* models = nullptr;
  // Models taken out of the chain: their holders may still use them, so they
  // are freed with the rest of the models at finalisation.
  NamedNode* retiredModels = nullptr;

  // Frame clock: previous tick (0 until the first frame, which steps 0),
  // elapsed time in milliseconds (clock.ms) and seconds; every gap between
  // frames with a library stepped whole, except where the clock was restarted
  // (qorGUI_RestartClock): the next frame then steps the frame before.
  qorutils::FrameClock clock{qorutils::FrameRule::Whole()};
  bool restartClock = false;
  float elapsedSeconds = 0;
  // Depth of calls into GUI library code (entry points and window procedures):
  // a library closed from inside one is freed once the outermost call returns.
  int callDepth = 0;
  HMODULE pendingFree = nullptr;

  int screenWidth = 0, screenHeight = 0;
  int sampleWidth = 0, sampleHeight = 0;
  float inverseSampleWidth = 0, inverseSampleHeight = 0;

  // Text settings: current font, colour, alignment, size in sample units.
  void* font = nullptr;
  uint32_t textColor = 0xFFFFFFFFu;
  int alignH = 1, alignV = 1;
  int fontHeight = 10, fontWidth = 10;

  // Model views: the kernel's viewport and camera saved by the first
  // viewport call, and the mirror flag.
  int viewportSaved = 0;
  DWORD savedViewport[4] = {};
  float savedCamera[12] = {};
  int mirror = 0;
};

// The one module state of the process, made on first use.
inline GuiState& State() {
  static GuiState state;
  return state;
}

// Frees a library closed from inside one of its own calls, once no call into
// GUI library code is running any more.
void FinishPendingFree();

// The module is attached when the library is loaded and detached when it is
// unloaded; tests drive the same steps through their hooks.
void Attach();
bool Detach();

inline GuiWindow* AsWindow(void* handle) { return static_cast<GuiWindow*>(handle); }

// ---------------------------------------------------------------- coordinates
// A rectangle in pixels: left, top, right, bottom.
struct ScreenRect {
  float left, top, right, bottom;
};
// Sample units relative to a window (null: the desktop) to screen pixels.
ScreenRect ToScreenRect(void* window, int x1, int y1, int x2, int y2);
float ToScreenX(int size);
float ToScreenY(int size);
// Pixels back to sample units relative to a window.
void ToWindowRect(void* window, const ScreenRect& screen, float* x1, float* y1, float* x2, float* y2);

// ---------------------------------------------------------------- drawing state
// The blend argument of the drawing exports: a blend mode in the low 16 bits,
// 0x10000 complements the texture's alpha, 0x20000 its colour.
void SetDrawBlend(uint32_t blend);
void ResetDrawBlend();

// Saves stage-0 (and stage-1) texture, cull mode and z state; sets the
// textures, cull none and z off; puts everything back when it goes.
class SavedDrawState {
 public:
  SavedDrawState(void* texture0, void* texture1, bool masked);
  ~SavedDrawState();

 private:
  TextureHandle saved0_ = nullptr, saved1_ = nullptr;
  DWORD cull_ = 1;
  int z_ = 0;
  bool masked_;
};

// Unlinks node from the chain at head when it is there; false when it is not.
template <class T>
bool Unlink(T*& head, T* node) {
  for (T* n = head; n; n = n->next)
    if (n == node) {
      head = T::Remove(head, node);
      return true;
    }
  return false;
}

}  // namespace qorgui
