// The GUI host's window tree: windows, the desktop, the update and render
// walks, hit testing, animated factors, focus, tab stops and capture.
#include <cstring>

#include "gui_internal.h"
#include "qor/utils/memory.h"

namespace qorgui {

// ---------------------------------------------------------------- GuiWindow

GuiWindow::GuiWindow(uint32_t style_, int x_, int y_, int width_, int height_, GuiWindow* parent_,
                     GuiWindowProc procedure_, void* appData_, uint32_t id_)
    : id(id_), x(x_), y(y_), width(width_), height(height_), style(style_), parent(parent_),
      procedure(procedure_ ? procedure_ : qorGUI_DefWindowProc), appData(appData_) {}

GuiWindow::~GuiWindow() {
  // The procedure gets this last message while the window's fields are still readable. DestroyTree
  // has by then deleted the children and taken the window out of its parent's list.
  Send(QORGUI_WM_DESTROY, nullptr);
  // Frees only the pointer array, not the windows it pointed to.
  if (children) FreeBlock(children);
}

int32_t GuiWindow::Send(QORGUI_WINMSG message, void* param) {
  if (!procedure) return -1;
  // Counts the window procedures now running, nested ones included, since a procedure may send
  // further messages.
  ++State().callDepth;
  const int32_t result = procedure(this, message, param, appData);
  --State().callDepth;
  return result;
}

void GuiWindow::AddChild(GuiWindow* child) {
  // Growth is tied to the count: the array is replaced at 0, 10, 20 and so on. If removals bring
  // the count back to 10, the next add copies the 10 pointers into a new array of 20 slots.
  if (childCount % 10 == 0) {
    // The array grows ten slots at a time.
    auto** grown = static_cast<GuiWindow**>(AllocBlock((uint32_t)((childCount + 10) * sizeof(GuiWindow*))));
    if (!grown) return;
    if (children) {
      std::memcpy(grown, children, childCount * sizeof(GuiWindow*));
      FreeBlock(children);
    }
    children = grown;
  }
  children[childCount++] = child;
}

int GuiWindow::IndexOf(const GuiWindow* child) const {
  for (int i = 0; i < childCount; ++i)
    if (children[i] == child) return i;
  return -1;
}

bool GuiWindow::RemoveChild(GuiWindow* child) {
  const int index = IndexOf(child);
  if (index < 0) return false;
  // Closes the gap so that the remaining children keep their order, which decides drawing, hit
  // testing and tab stops.
  for (int i = index; i + 1 < childCount; ++i) children[i] = children[i + 1];
  children[--childCount] = nullptr;
  // Without this, FocusChild() would go on returning a window that may already be deleted.
  if (focusChild == child) focusChild = nullptr;
  return true;
}

// Walks up from other through its parents, so a window holds itself as well as its descendants,
// and null is held by none.
bool GuiWindow::Holds(const GuiWindow* other) const {
  for (const GuiWindow* w = other; w; w = w->parent)
    if (w == this) return true;
  return false;
}

// Sends the record to this window's own procedure, not to the children. They are reached when that
// procedure passes it to qorGUI_DefWindowProc, so a custom procedure can hold it back. The record
// lives on the stack and is valid only during the call.
void GuiWindow::Broadcast(uint32_t mask, uint32_t message, void* param) {
  GuiForwardRecord record{mask, message, param};
  Send(QORGUI_WM_FORWARD, &record);
}

void GuiWindow::Show(int show) {
  shown = show;
  // Only sets the direction and speed; Animate moves the visibility itself on later updates.
  visibilityVelocity = show ? rates[0] : rates[1];
  int argument = show;
  Broadcast(0xFFFFFFFFu, QORGUI_WM_PARENTSHOW, &argument);
}

void GuiWindow::Enable(int enable) {
  // The flag changes at once, so hit testing reacts immediately, while enableFactor follows over
  // time.
  enabled = enable;
  enableVelocity = enable ? rates[2] : rates[3];
}

void GuiWindow::SetFocused(bool focused) { focusVelocity = focused ? rates[4] : rates[5]; }

void GuiWindow::SetAnimation(const uint32_t times[6]) {
  for (int i = 0; i < 6; ++i) {
    const float t = times[i] ? (float)times[i] : 100000.0f;
    // Times are in milliseconds, rates in factor units per second; even entries rise and odd ones
    // fall. 250 ms gives 4 per second, or 0.4 for a step of 0.1 s. A time of 0 is replaced by
    // 100000 ms, which is a rate of 0.01 per second.
    rates[i] = (i % 2 == 0 ? 1000.0f : -1000.0f) / t;
  }
}

void GuiWindow::AnimateFactor(float& factor, float& velocity, QORGUI_WINMSG atZero, QORGUI_WINMSG atOne) {
  if (velocity == 0) return;  // nothing moves: no change, no message
  factor += velocity * State().elapsedSeconds;
  // A factor that lands exactly on 1 keeps its velocity; the next step that passes 1 clamps it and
  // sends the message.
  if (factor > 1.0f) {
    factor = 1.0f;
    // The velocity is cleared before the message goes out, so a procedure that starts a new
    // animation in reply does not have it overwritten.
    velocity = 0;
    Send(atOne, nullptr);
  } else if (factor < 0.0f) {
    factor = 0.0f;
    velocity = 0;
    Send(atZero, nullptr);
  }
}

void GuiWindow::Animate() {
  AnimateFactor(visibility, visibilityVelocity, QORGUI_WM_HIDDEN, QORGUI_WM_SHOWN);
  AnimateFactor(enableFactor, enableVelocity, QORGUI_WM_DISABLED, QORGUI_WM_ENABLED);
  AnimateFactor(focusFactor, focusVelocity, QORGUI_WM_UNFOCUSED, QORGUI_WM_FOCUSED);
}

void GuiWindow::Update() {
  Animate();
  // The parent's procedure runs before its children are updated, and hidden windows are updated
  // too.
  Send(QORGUI_WM_UPDATE, &State().clock.ms);
  // Procedures may add or remove children: the count is read before each one.
  for (int i = 0; i < childCount; ++i) children[i]->Update();
}

void GuiWindow::RenderTree() {
  // A window with no visibility hides its whole subtree, whatever the children's own factors are.
  if (!(visibility > 0)) return;
  Send(QORGUI_WM_RENDER, nullptr);
  // Children are drawn after their parent and in list order, so later ones appear on top.
  for (int i = 0; i < childCount; ++i) children[i]->RenderTree();
}

bool GuiWindow::Contains(int px, int py) const {
  // The 64-bit difference cannot overflow for extreme coordinates. Both edges count: with x 10 and
  // width 5, the positions 10 to 15 are inside.
  const int64_t dx = (int64_t)px - x, dy = (int64_t)py - y;
  return dx >= 0 && dx <= width && dy >= 0 && dy <= height;
}

GuiWindow* GuiWindow::HitTest(int px, int py) {
  // The point comes in the parent's coordinates and is shifted into this window's own, in which
  // the children are placed.
  const int lx = px - x, ly = py - y;
  // Runs from last to first, so the child drawn on top wins. Skipped children let the point
  // through to siblings beneath them, and if no child takes it the window itself is the answer.
  for (int i = childCount - 1; i >= 0; --i) {
    GuiWindow* child = children[i];
    if ((child->style & QORGUI_STYLE_NOHIT) || !child->enabled || !(child->visibility > 0)) continue;
    if (child->Contains(lx, ly)) return child->HitTest(lx, ly);
  }
  return this;
}

int GuiWindow::AbsoluteX() const { return x + (parent ? parent->AbsoluteX() : 0); }
int GuiWindow::AbsoluteY() const { return y + (parent ? parent->AbsoluteY() : 0); }

GuiWindow* GuiWindow::FocusChild() {
  // Looks for a tab stop only when no child is remembered, so a window returns to the child that
  // last had the focus.
  if (!focusChild) focusChild = FirstTabStop(this);
  return focusChild;
}

// ---------------------------------------------------------------- desktop

DesktopWindow::DesktopWindow() : GuiWindow(0, 0, 0, 0, 0, nullptr, qorGUI_DefWindowProc, nullptr, 0) {}

void DesktopWindow::Render() {
  // The image goes first so that the windows are drawn over it.
  if (image) qorGUI_DrawRect(nullptr, 0, 0, width, height, color, image, QOR3DAPI_BLEND_ALPHA, 0);
  RenderTree();
}

// ---------------------------------------------------------------- tab stops

GuiWindow* FirstTabStop(GuiWindow* parent) {
  if (!parent) return nullptr;
  for (int i = 0; i < parent->childCount; ++i)
    if (parent->children[i]->IsTabStop()) return parent->children[i];
  return nullptr;
}

GuiWindow* LastTabStop(GuiWindow* parent) {
  if (!parent) return nullptr;
  for (int i = parent->childCount - 1; i >= 0; --i)
    if (parent->children[i]->IsTabStop()) return parent->children[i];
  return nullptr;
}

GuiWindow* NextTabStop(GuiWindow* window) {
  if (!window || !window->parent) return nullptr;
  GuiWindow* parent = window->parent;
  // If the window is not in its parent's list, IndexOf gives -1, i starts at 0 and the loop is
  // skipped. That case, like reaching the end of the list, continues with the first tab stop.
  for (int i = parent->IndexOf(window) + 1; i > 0 && i < parent->childCount; ++i)
    if (parent->children[i]->IsTabStop()) return parent->children[i];
  return FirstTabStop(parent);
}

GuiWindow* PrevTabStop(GuiWindow* window) {
  if (!window || !window->parent) return nullptr;
  GuiWindow* parent = window->parent;
  // Going back past the first child, or starting from a window that is not listed, wraps round to
  // the last tab stop.
  for (int i = parent->IndexOf(window) - 1; i >= 0; --i)
    if (parent->children[i]->IsTabStop()) return parent->children[i];
  return LastTabStop(parent);
}

// ---------------------------------------------------------------- destruction

void DestroyTree(GuiWindow* window) {
  GuiState& s = State();
  // These shared pointers are cleared for the whole subtree before any procedure gets its destroy
  // message, so none of them is left on a window about to be deleted.
  if (window->Holds(s.focus)) s.focus = nullptr;
  if (window->Holds(s.capture)) s.capture = nullptr;
  if (window->Holds(s.hover)) s.hover = nullptr;
  // Children first, each with its own subtree; a procedure may destroy
  // windows of its own, so the first child is taken anew each time.
  while (window->childCount > 0) DestroyTree(window->children[0]);
  // Taking the window out of its parent's list is also what ends the caller's loop, as each call
  // lowers the parent's childCount.
  if (window->parent) window->parent->RemoveChild(window);
  delete window;
}

}  // namespace qorgui

using namespace qorgui;

// ---------------------------------------------------------------- window exports

void* qorGUI_CreateWindow(uint32_t style, int x, int y, int width, int height, void* parent,
                          GuiWindowProc procedure, void* appData, uint32_t id) {
  GuiWindow* owner = parent ? AsWindow(parent) : State().desktop;
  if (!owner) return nullptr;
  auto* window = new GuiWindow(style, x, y, width, height, owner, procedure, appData, id);
  // Happens before the window joins its parent, so the procedure can receive the forwarded show
  // message while the parent does not list the window yet.
  if (style & QORGUI_STYLE_VISIBLE) window->Show(1);
  owner->AddChild(window);
  return window;
}

void qorGUI_DestroyWindow(void* handle) {
  GuiWindow* window = AsWindow(handle);
  // The desktop cannot be destroyed this way, and the window must still be listed by its parent.
  if (!window || window == State().desktop || !window->parent) return;
  if (window->parent->IndexOf(window) < 0) return;
  DestroyTree(window);
}

int32_t qorGUI_DefWindowProc(void* handle, QORGUI_WINMSG message, void* param1, void*) {
  if (message != QORGUI_WM_FORWARD || !handle || !param1) return 0;
  GuiWindow* window = AsWindow(handle);
  // Works on a copy, so a child's procedure that alters the sender's record does not change what
  // the later children receive.
  const GuiForwardRecord record = *static_cast<GuiForwardRecord*>(param1);
  for (int i = 0; i < window->childCount; ++i) {
    GuiWindow* child = window->children[i];
    // A child needs at least one style bit in common with the mask; a child of style 0 is passed
    // over even with the mask 0xFFFFFFFF.
    if (child->style & record.mask) child->Send((QORGUI_WINMSG)record.message, record.param);
  }
  return 0;
}

int32_t qorGUI_SendMessage(void* handle, QORGUI_WINMSG message, void* param) {
  GuiWindow* window = AsWindow(handle);
  if (!window || !window->procedure) return -1;
  return window->Send(message, param);
}

void qorGUI_ShowWindow(void* handle, int show) {
  if (handle) AsWindow(handle)->Show(show);
}

void qorGUI_EnableWindow(void* handle, int enable) {
  if (handle) AsWindow(handle)->Enable(enable);
}

// Goes by the animated factor, so a window that is fading out counts as visible until it reaches
// 0.
int qorGUI_IsWindowVisible(void* handle) { return handle && AsWindow(handle)->visibility > 0 ? 1 : 0; }
int qorGUI_IsWindowEnabled(void* handle) { return handle ? AsWindow(handle)->enabled : 0; }
int qorGUI_IsWindowFocused(void* handle) { return handle && State().focus == handle ? 1 : 0; }

namespace {
float Factor(float factor, float velocity, int* direction) {
  // The direction tells whether the factor is rising (1), falling (-1) or at rest (0).
  if (direction) *direction = velocity > 0 ? 1 : (velocity < 0 ? -1 : 0);
  return factor;
}
}  // namespace

float qorGUI_GetVisibilityFactor(void* handle, int* direction) {
  if (!handle) {
    if (direction) *direction = 0;
    // No window counts as fully visible, while the enable and focus factors below give 0 for it.
    return 1.0f;
  }
  GuiWindow* w = AsWindow(handle);
  return Factor(w->visibility, w->visibilityVelocity, direction);
}

float qorGUI_GetEnableFactor(void* handle, int* direction) {
  if (!handle) return Factor(0, 0, direction);
  GuiWindow* w = AsWindow(handle);
  return Factor(w->enableFactor, w->enableVelocity, direction);
}

float qorGUI_GetFocusFactor(void* handle, int* direction) {
  if (!handle) return Factor(0, 0, direction);
  GuiWindow* w = AsWindow(handle);
  return Factor(w->focusFactor, w->focusVelocity, direction);
}

void qorGUI_SetupWindowAnimation(void* handle, uint32_t show, uint32_t hide, uint32_t enable, uint32_t disable,
                                 uint32_t focus, uint32_t unfocus) {
  if (!handle) return;
  const uint32_t times[6] = {show, hide, enable, disable, focus, unfocus};
  AsWindow(handle)->SetAnimation(times);
}

void qorGUI_GetWindowPos(void* handle, int* x, int* y) {
  GuiWindow* w = AsWindow(handle);
  if (x) *x = w ? w->AbsoluteX() : 0;
  if (y) *y = w ? w->AbsoluteY() : 0;
}

void qorGUI_GetWindowSize(void* handle, int* width, int* height) {
  GuiWindow* w = AsWindow(handle);
  if (width) *width = w ? w->width : 0;
  if (height) *height = w ? w->height : 0;
}

uint32_t qorGUI_GetWindowStyle(void* handle) { return handle ? AsWindow(handle)->style : 0; }

void qorGUI_SetWindowStyle(void* handle, uint32_t style) {
  if (handle) AsWindow(handle)->style = style;
}

uint32_t qorGUI_GetWindowID(void* handle) { return handle ? AsWindow(handle)->id : 0; }
void* qorGUI_GetWindowAppData(void* handle) { return handle ? AsWindow(handle)->appData : nullptr; }

void* qorGUI_GetWindowParent(void* handle) {
  GuiWindow* w = AsWindow(handle);
  // A top-level window reports no parent, so callers do not get the desktop from here.
  if (!w || w->parent == State().desktop) return nullptr;
  return w->parent;
}

int qorGUI_GetNumChildren(void* handle) { return handle ? AsWindow(handle)->childCount : 0; }

void* qorGUI_GetChild(void* handle, int index) {
  GuiWindow* w = AsWindow(handle);
  if (!w || index < 0 || index >= w->childCount) return nullptr;
  return w->children[index];
}

void* qorGUI_GetNext(void* handle) {
  GuiWindow* w = AsWindow(handle);
  if (!w || !w->parent) return nullptr;
  const int i = w->parent->IndexOf(w);
  return i >= 0 && i + 1 < w->parent->childCount ? w->parent->children[i + 1] : nullptr;
}

void* qorGUI_GetPrev(void* handle) {
  GuiWindow* w = AsWindow(handle);
  if (!w || !w->parent) return nullptr;
  const int i = w->parent->IndexOf(w);
  return i > 0 ? w->parent->children[i - 1] : nullptr;
}

// ---------------------------------------------------------------- focus and capture

void qorGUI_SetFocus(void* handle) {
  GuiState& s = State();
  GuiWindow* window = AsWindow(handle);
  if (window == s.focus) return;
  // While a window holds the capture, only that window can take the focus, and a request to clear
  // the focus is refused as well.
  if (s.capture && s.capture != window) return;
  if (window && !(window->style & QORGUI_STYLE_TABSTOP)) return;
  if (GuiWindow* old = s.focus) {
    old->SetFocused(false);
    // s.focus still names the old window during this message; the new one is stored only
    // afterwards.
    old->Send(QORGUI_WM_KILLFOCUS, nullptr);
  }
  s.focus = window;
  if (window) {
    window->SetFocused(true);
    // The parent remembers this child, which lets qorGUI_SelectWindow return to it later.
    if (window->parent) window->parent->focusChild = window;
    window->Send(QORGUI_WM_SETFOCUS, nullptr);
  }
}

void* qorGUI_GetFocus() { return State().focus; }

void qorGUI_SetFocusNext() {
  if (State().focus) qorGUI_SetFocus(NextTabStop(State().focus));
}

void qorGUI_SetFocusPrev() {
  if (State().focus) qorGUI_SetFocus(PrevTabStop(State().focus));
}

void qorGUI_SelectWindow(void* handle, int reselect) {
  GuiWindow* window = AsWindow(handle);
  if (!window) return;
  // Drops the remembered child and starts again at the first tab stop. If the window has no tab
  // stop, null is passed on and the focus is cleared, unless a capture prevents it.
  if (reselect) window->focusChild = FirstTabStop(window);
  qorGUI_SetFocus(window->FocusChild());
}

void qorGUI_SetCapture(void* handle) { State().capture = AsWindow(handle); }
void* qorGUI_GetCapture() { return State().capture; }

void qorGUI_ReleaseCapture(void* handle) {
  // Only the window that holds the capture can release it; other handles change nothing.
  if (handle && State().capture == handle) State().capture = nullptr;
}

// ---------------------------------------------------------------- desktop

void qorGUI_SetDesktopImage(void* texture) {
  if (State().desktop) State().desktop->SetImage(texture);
}

void qorGUI_SetDesktopColor(uint32_t color) {
  if (State().desktop) State().desktop->SetColor(color);
}
