// Retained dialog pages: pages built from dialog templates, the text of their
// controls, WM_COMMAND to the page procedure, and pages that go with their
// parent window.
//
// A page and each of its controls are window records without an SDL window:
// the page's procedure is ours (PageProc), which hands every message to the
// page procedure of the template's owner and forgets the page on
// WM_NCDESTROY; a control's procedure answers the text messages.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "qor/platform/dialog.h"
#include "system/window_state.h"

using qorplatform::IsLiveWindow;
using qorplatform::SetError;
using qorplatform::SetMessageBoxHook;
using qorplatform::SysWindow;

namespace {

const WORD kMaxItems = 1024;

struct Control {
  WORD kind = 0;
  int id = 0;
  short x = 0, y = 0, cx = 0, cy = 0;
  DWORD style = 0;
  std::string text;
  HWND window = nullptr;
};

struct Page {
  HWND window = nullptr;
  HWND parent = nullptr;
  DLGPROC proc = nullptr;
  short cx = 0, cy = 0;
  std::string caption, fontName;
  WORD fontSize = 0;
  std::vector<Control> controls;
};

// Pages in creation order; kept to the end of the process like the window state.
struct Pages {
  std::vector<std::unique_ptr<Page>> list;
  bool listening = false;
};

Pages& State() {
  static Pages* p = new Pages;
  return *p;
}

Page* PageOf(HWND window) {
  if (!window) return nullptr;
  for (auto& p : State().list)
    if (p->window == window) return p.get();
  return nullptr;
}

Control* ControlOf(Page* page, int id) {
  if (!page) return nullptr;
  for (Control& c : page->controls)
    if (c.id == id) return &c;
  return nullptr;
}

Control* ControlByWindow(HWND window, Page** owner) {
  for (auto& p : State().list)
    for (Control& c : p->controls)
      if (c.window == window) {
        if (owner) *owner = p.get();
        return &c;
      }
  return nullptr;
}

std::string Bounded(const char* text) {
  if (!text) return std::string();
  return std::string(text, strnlen(text, QOR_DIALOG_TEXT_MAX));
}

UINT CopyOut(const std::string& text, char* buffer, int size) {
  if (!buffer || size <= 0) return 0;
  size_t n = std::min(text.size(), (size_t)size - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = 0;
  return (UINT)n;
}

// A window record the system layer knows (IsWindow, messages, DestroyWindow)
// but that has no SDL window.
HWND NewRetainedWindow(WNDPROC proc, DWORD style, HINSTANCE instance, LONG_PTR id) {
  auto* rec = new QorWindowRec;
  auto* s = new SysWindow;
  rec->ownsWindow = false;
  rec->system = s;
  s->proc = proc;
  s->style = style & ~WS_VISIBLE;
  s->visible = (style & WS_VISIBLE) != 0;
  s->instance = instance;
  s->id = id;
  qorplatform::State().windows.push_back(rec);
  return rec;
}

LRESULT ControlText(Control* c, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SETTEXT: c->text = Bounded(reinterpret_cast<const char*>(lParam)); return TRUE;
    case WM_GETTEXT: return (LRESULT)CopyOut(c->text, reinterpret_cast<char*>(lParam), (int)wParam);
    case WM_GETTEXTLENGTH: return (LRESULT)c->text.size();
    default: return 0;
  }
}

LRESULT ControlProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Control* c = ControlByWindow(window, nullptr);
  if (!c) return DefWindowProcA(window, message, wParam, lParam);
  if (message == WM_SETTEXT || message == WM_GETTEXT || message == WM_GETTEXTLENGTH)
    return ControlText(c, message, wParam, lParam);
  return 0;
}

void Forget(Page* page) {
  // The controls go with their page; their records are erased first so that
  // no message reaches a half-gone page.
  std::vector<HWND> children;
  for (Control& c : page->controls) children.push_back(c.window);
  auto& list = State().list;
  list.erase(std::find_if(list.begin(), list.end(), [&](const auto& p) { return p.get() == page; }));
  for (HWND c : children)
    if (IsLiveWindow(c)) DestroyWindow(c);
}

LRESULT PageProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Page* page = PageOf(window);
  if (!page) return DefWindowProcA(window, message, wParam, lParam);
  DLGPROC proc = page->proc;
  // The page procedure may destroy the page from inside: nothing of the page
  // is touched after it returns, except on the final message.
  INT_PTR handled = proc(window, message, wParam, lParam);
  if (message == WM_NCDESTROY) {
    if (Page* still = PageOf(window)) Forget(still);
    return 0;
  }
  if (message == WM_INITDIALOG) return handled;
  if (message == WM_GETTEXT || message == WM_SETTEXT || message == WM_GETTEXTLENGTH) {
    page = PageOf(window);
    if (page && !handled) {
      if (message == WM_SETTEXT) {
        page->caption = Bounded(reinterpret_cast<const char*>(lParam));
        return TRUE;
      }
      if (message == WM_GETTEXT)
        return (LRESULT)CopyOut(page->caption, reinterpret_cast<char*>(lParam), (int)wParam);
      return (LRESULT)page->caption.size();
    }
  }
  // A modeless page closes only when its owner destroys it.
  return handled ? TRUE : 0;
}

// A window going takes the pages it parents with it.
void OnWindowDestroyed(HWND window, void*) {
  for (;;) {
    HWND child = nullptr;
    for (auto& p : State().list)
      if (p->parent == window) {
        child = p->window;
        break;
      }
    if (!child) return;
    if (!IsLiveWindow(child) || !DestroyWindow(child)) {
      // Never loop on a page that cannot go: drop its parent link.
      if (Page* p = PageOf(child)) p->parent = nullptr;
    }
  }
}

const QorDialogTemplate* FindTemplate(HINSTANCE instance, const char* name) {
  HRSRC res = FindResourceA(instance, name, RT_DIALOG);
  if (!res) return nullptr;
  if (SizeofResource(instance, res) != sizeof(QorDialogTemplate)) return nullptr;
  HGLOBAL loaded = LoadResource(instance, res);
  auto* t = static_cast<const QorDialogTemplate*>(loaded ? LockResource(loaded) : nullptr);
  if (!t || t->tag != QOR_DIALOG_TAG || t->itemCount > kMaxItems || (t->itemCount && !t->items)) return nullptr;
  return t;
}

}  // namespace

// ================================================================ dialogs

HWND CreateDialogParamA(HINSTANCE instance, const char* templateName, HWND parent, DLGPROC proc,
                        LPARAM initParam) {
  if (!templateName || !proc || (parent && !IsLiveWindow(parent))) {
    SetError(parent && !IsLiveWindow(parent) ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const QorDialogTemplate* t = FindTemplate(instance, templateName);
  if (!t) {
    SetError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  if (!State().listening) {
    qorSystem_AddWindowDestroyListener(OnWindowDestroyed, nullptr);
    State().listening = true;
  }
  auto page = std::make_unique<Page>();
  page->parent = parent;
  page->proc = proc;
  page->cx = t->cx;
  page->cy = t->cy;
  page->caption = Bounded(t->caption);
  page->fontName = Bounded(t->fontName);
  page->fontSize = t->fontSize;
  page->controls.resize(t->itemCount);
  for (WORD i = 0; i < t->itemCount; ++i) {
    const QorDialogItem& it = t->items[i];
    Control& c = page->controls[i];
    c.kind = it.kind;
    c.id = it.id == 0xFFFF ? -1 : (int)it.id;
    c.x = it.x;
    c.y = it.y;
    c.cx = it.cx;
    c.cy = it.cy;
    c.style = it.style;
    c.text = Bounded(it.text);
  }
  Page* raw = page.get();
  raw->window = NewRetainedWindow(PageProc, t->style, instance, 0);
  for (Control& c : raw->controls)
    c.window = NewRetainedWindow(ControlProc, WS_CHILD | WS_VISIBLE | c.style, instance, (LONG_PTR)c.id);
  State().list.push_back(std::move(page));
  HWND window = raw->window;
  SendMessageA(window, WM_INITDIALOG, 0, initParam);
  return IsLiveWindow(window) ? window : nullptr;
}

HWND GetDlgItem(HWND page, int id) {
  Control* c = ControlOf(PageOf(page), id);
  if (!c) {
    SetError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  return c->window;
}

int GetDlgCtrlID(HWND control) {
  Control* c = control ? ControlByWindow(control, nullptr) : nullptr;
  return c ? c->id : 0;
}

BOOL SetDlgItemTextA(HWND page, int id, const char* text) {
  Control* c = ControlOf(PageOf(page), id);
  if (!c) {
    SetError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  c->text = Bounded(text);
  return TRUE;
}

UINT GetDlgItemTextA(HWND page, int id, char* buffer, int size) {
  if (buffer && size > 0) buffer[0] = 0;
  Control* c = ControlOf(PageOf(page), id);
  if (!c) {
    SetError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  return CopyOut(c->text, buffer, size);
}

LRESULT SendDlgItemMessageA(HWND page, int id, UINT message, WPARAM wParam, LPARAM lParam) {
  Control* c = ControlOf(PageOf(page), id);
  if (!c) {
    SetError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  return SendMessageA(c->window, message, wParam, lParam);
}

// ================================================================ hosts

void qorDialog_SetMessageBoxHook(QorMessageBoxHook hook) { SetMessageBoxHook(hook); }

BOOL qorDialog_GetInfo(HWND page, QorDialogInfo* info) {
  Page* p = PageOf(page);
  if (!p || !info) return FALSE;
  info->cx = p->cx;
  info->cy = p->cy;
  info->caption = p->caption.c_str();
  info->fontName = p->fontName.c_str();
  info->fontSize = p->fontSize;
  info->itemCount = (int)p->controls.size();
  info->parent = p->parent;
  return TRUE;
}

BOOL qorDialog_GetItem(HWND page, int index, QorDialogItemInfo* info) {
  Page* p = PageOf(page);
  if (!p || !info || index < 0 || (size_t)index >= p->controls.size()) return FALSE;
  const Control& c = p->controls[(size_t)index];
  info->kind = c.kind;
  info->id = c.id;
  info->x = c.x;
  info->y = c.y;
  info->cx = c.cx;
  info->cy = c.cy;
  info->style = c.style;
  info->text = c.text.c_str();
  return TRUE;
}

int qorDialog_PagesOf(HWND parent, HWND* pages, int max) {
  int n = 0;
  for (auto& p : State().list) {
    if (p->parent != parent) continue;
    if (pages && n < max) pages[n] = p->window;
    ++n;
  }
  return n;
}
