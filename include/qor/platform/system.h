#pragma once
// The system services the modules call by their Win32 names: window class and
// window, message queue, keys, clock, message boxes, capture and focus, shared
// libraries, embedded resources, the program folder and global memory. Windows
// are SDL windows; the numbers (messages, virtual keys, styles, flags) are the
// Win32 ones, because modules, key names and scripts depend on them.
//
// Everything here runs on one thread (the thread of the main loop); only the
// resource registry, library loading and global memory are safe to use from
// static initialisers and other threads.
#include <cstddef>
#include <cstdint>
#include "qor/platform/types.h"

typedef int16_t SHORT;
typedef WORD ATOM;
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
typedef void* HGDIOBJ;
typedef LRESULT (*WNDPROC)(HWND, UINT, WPARAM, LPARAM);
// An export as a generic function pointer: cast it to its own type.
typedef void (*FARPROC)();
typedef DWORD (*QorTickSource)();
// Records a message box; its result is the button the box answers with.
typedef int (*QorMessageBoxHook)(const char* caption, const char* text, UINT type);

// ---------------------------------------------------------------- records
struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
};

struct WNDCLASSA {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  const char* lpszMenuName;
  const char* lpszClassName;
};
typedef WNDCLASSA WNDCLASS;

// lParam of WM_NCCREATE and WM_CREATE.
struct CREATESTRUCTA {
  void* lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  int cy, cx, y, x;
  LONG style;
  const char* lpszName;
  const char* lpszClass;
  DWORD dwExStyle;
};

// ---------------------------------------------------------------- resource names
#define MAKEINTRESOURCEA(i) ((char*)(uintptr_t)(WORD)(i))
#define MAKEINTRESOURCE(i) MAKEINTRESOURCEA(i)
#define IS_INTRESOURCE(p) ((((uintptr_t)(p)) >> 16) == 0)
#define RT_RCDATA MAKEINTRESOURCE(10)

// ---------------------------------------------------------------- messages
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_SHOWWINDOW 0x0018
#define WM_NCCREATE 0x0081
#define WM_NCDESTROY 0x0082
#define WM_KEYFIRST 0x0100
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_SYSCHAR 0x0106
#define WM_KEYLAST 0x0109
#define WM_MOUSEFIRST 0x0200
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_LBUTTONDBLCLK 0x0203
#define WM_RBUTTONDOWN 0x0204
#define WM_RBUTTONUP 0x0205
#define WM_RBUTTONDBLCLK 0x0206
#define WM_MBUTTONDOWN 0x0207
#define WM_MBUTTONUP 0x0208
#define WM_MBUTTONDBLCLK 0x0209
#define WM_MOUSEWHEEL 0x020A
#define WM_MOUSELAST 0x020A
#define WM_CAPTURECHANGED 0x0215
#define WM_USER 0x0400

#define SIZE_RESTORED 0
#define SIZE_MINIMIZED 1
#define SIZE_MAXIMIZED 2
#define WA_INACTIVE 0
#define WA_ACTIVE 1
#define WHEEL_DELTA 120

#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001
#define PM_NOYIELD 0x0002

// Mouse-key flags of mouse messages (wParam).
#define MK_LBUTTON 0x0001
#define MK_RBUTTON 0x0002
#define MK_SHIFT 0x0004
#define MK_CONTROL 0x0008
#define MK_MBUTTON 0x0010
#define MK_XBUTTON1 0x0020
#define MK_XBUTTON2 0x0040

// ---------------------------------------------------------------- window styles
#define WS_OVERLAPPED 0x00000000u
#define WS_POPUP 0x80000000u
#define WS_CHILD 0x40000000u
#define WS_MINIMIZE 0x20000000u
#define WS_VISIBLE 0x10000000u
#define WS_DISABLED 0x08000000u
#define WS_CLIPSIBLINGS 0x04000000u
#define WS_CLIPCHILDREN 0x02000000u
#define WS_MAXIMIZE 0x01000000u
#define WS_CAPTION 0x00C00000u
#define WS_BORDER 0x00800000u
#define WS_DLGFRAME 0x00400000u
#define WS_VSCROLL 0x00200000u
#define WS_HSCROLL 0x00100000u
#define WS_SYSMENU 0x00080000u
#define WS_THICKFRAME 0x00040000u
#define WS_MINIMIZEBOX 0x00020000u
#define WS_MAXIMIZEBOX 0x00010000u
#define WS_OVERLAPPEDWINDOW 0x00CF0000u
#define WS_POPUPWINDOW 0x80880000u
#define WS_EX_TOPMOST 0x00000008u
#define WS_EX_CLIENTEDGE 0x00000200u
#define WS_EX_APPWINDOW 0x00040000u

#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002
#define CS_DBLCLKS 0x0008
#define CS_OWNDC 0x0020

#define CW_USEDEFAULT ((int)0x80000000)

#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_NORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_MAXIMIZE 3
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWMINNOACTIVE 7
#define SW_SHOWNA 8
#define SW_RESTORE 9
#define SW_SHOWDEFAULT 10

#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)
#define GWLP_WNDPROC (-4)
#define GWLP_HINSTANCE (-6)
#define GWLP_ID (-12)
#define GWLP_USERDATA (-21)
#define GWL_WNDPROC GWLP_WNDPROC
#define GWL_USERDATA GWLP_USERDATA

#define SM_CXSCREEN 0
#define SM_CYSCREEN 1

#define IDI_APPLICATION MAKEINTRESOURCE(32512)
#define IDC_ARROW MAKEINTRESOURCE(32512)
#define WHITE_BRUSH 0
#define BLACK_BRUSH 4

// ---------------------------------------------------------------- message boxes
#define MB_OK 0x00000000u
#define MB_OKCANCEL 0x00000001u
#define MB_ABORTRETRYIGNORE 0x00000002u
#define MB_YESNOCANCEL 0x00000003u
#define MB_YESNO 0x00000004u
#define MB_RETRYCANCEL 0x00000005u
#define MB_TYPEMASK 0x0000000Fu
#define MB_ICONHAND 0x00000010u
#define MB_ICONERROR 0x00000010u
#define MB_ICONSTOP 0x00000010u
#define MB_ICONQUESTION 0x00000020u
#define MB_ICONEXCLAMATION 0x00000030u
#define MB_ICONWARNING 0x00000030u
#define MB_ICONASTERISK 0x00000040u
#define MB_ICONINFORMATION 0x00000040u
#define MB_ICONMASK 0x000000F0u
#define MB_DEFBUTTON1 0x00000000u
#define MB_DEFBUTTON2 0x00000100u
#define MB_DEFBUTTON3 0x00000200u
#define MB_DEFMASK 0x00000F00u
#define MB_APPLMODAL 0x00000000u
#define MB_SYSTEMMODAL 0x00001000u
#define MB_TASKMODAL 0x00002000u
#define MB_SETFOREGROUND 0x00010000u
#define MB_TOPMOST 0x00040000u

#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7

// ---------------------------------------------------------------- virtual keys
#define VK_LBUTTON 0x01
#define VK_RBUTTON 0x02
#define VK_CANCEL 0x03
#define VK_MBUTTON 0x04
#define VK_XBUTTON1 0x05
#define VK_XBUTTON2 0x06
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_CLEAR 0x0C
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_MENU 0x12
#define VK_PAUSE 0x13
#define VK_CAPITAL 0x14
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_SELECT 0x29
#define VK_EXECUTE 0x2B
#define VK_SNAPSHOT 0x2C
#define VK_INSERT 0x2D
#define VK_DELETE 0x2E
#define VK_HELP 0x2F
#define VK_LWIN 0x5B
#define VK_RWIN 0x5C
#define VK_APPS 0x5D
#define VK_SLEEP 0x5F
#define VK_NUMPAD0 0x60
#define VK_NUMPAD1 0x61
#define VK_NUMPAD2 0x62
#define VK_NUMPAD3 0x63
#define VK_NUMPAD4 0x64
#define VK_NUMPAD5 0x65
#define VK_NUMPAD6 0x66
#define VK_NUMPAD7 0x67
#define VK_NUMPAD8 0x68
#define VK_NUMPAD9 0x69
#define VK_MULTIPLY 0x6A
#define VK_ADD 0x6B
#define VK_SEPARATOR 0x6C
#define VK_SUBTRACT 0x6D
#define VK_DECIMAL 0x6E
#define VK_DIVIDE 0x6F
#define VK_F1 0x70
#define VK_F2 0x71
#define VK_F3 0x72
#define VK_F4 0x73
#define VK_F5 0x74
#define VK_F6 0x75
#define VK_F7 0x76
#define VK_F8 0x77
#define VK_F9 0x78
#define VK_F10 0x79
#define VK_F11 0x7A
#define VK_F12 0x7B
#define VK_F13 0x7C
#define VK_F24 0x87
#define VK_NUMLOCK 0x90
#define VK_SCROLL 0x91
#define VK_LSHIFT 0xA0
#define VK_RSHIFT 0xA1
#define VK_LCONTROL 0xA2
#define VK_RCONTROL 0xA3
#define VK_LMENU 0xA4
#define VK_RMENU 0xA5
#define VK_VOLUME_MUTE 0xAD
#define VK_VOLUME_DOWN 0xAE
#define VK_VOLUME_UP 0xAF
#define VK_MEDIA_NEXT_TRACK 0xB0
#define VK_MEDIA_PREV_TRACK 0xB1
#define VK_MEDIA_STOP 0xB2
#define VK_MEDIA_PLAY_PAUSE 0xB3
#define VK_OEM_1 0xBA
#define VK_OEM_PLUS 0xBB
#define VK_OEM_COMMA 0xBC
#define VK_OEM_MINUS 0xBD
#define VK_OEM_PERIOD 0xBE
#define VK_OEM_2 0xBF
#define VK_OEM_3 0xC0
#define VK_OEM_4 0xDB
#define VK_OEM_5 0xDC
#define VK_OEM_6 0xDD
#define VK_OEM_7 0xDE
#define VK_OEM_102 0xE2

// ---------------------------------------------------------------- global memory
#define GMEM_FIXED 0x0000u
#define GMEM_MOVEABLE 0x0002u
#define GMEM_ZEROINIT 0x0040u
#define GPTR 0x0040u
#define GHND 0x0042u

// ---------------------------------------------------------------- last error
#define ERROR_SUCCESS 0u
#define ERROR_INVALID_HANDLE 6u
#define ERROR_NOT_ENOUGH_MEMORY 8u
#define ERROR_INVALID_PARAMETER 87u
#define ERROR_INSUFFICIENT_BUFFER 122u
#define ERROR_MOD_NOT_FOUND 126u
#define ERROR_PROC_NOT_FOUND 127u
#define ERROR_NOT_LOCKED 158u
#define ERROR_FILENAME_EXCED_RANGE 206u
#define ERROR_INVALID_WINDOW_HANDLE 1400u
#define ERROR_CANNOT_FIND_WND_CLASS 1407u
#define ERROR_CLASS_ALREADY_EXISTS 1410u
#define ERROR_CLASS_DOES_NOT_EXIST 1411u
#define ERROR_CLASS_HAS_WINDOWS 1412u
#define ERROR_INVALID_INDEX 1413u
#define ERROR_RESOURCE_DATA_NOT_FOUND 1812u
#define ERROR_RESOURCE_TYPE_NOT_FOUND 1813u
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814u

QORPLATFORM_API DWORD GetLastError();
QORPLATFORM_API void SetLastError(DWORD code);

// ---------------------------------------------------------------- window class and window
QORPLATFORM_API ATOM RegisterClassA(const WNDCLASSA* wc);
QORPLATFORM_API BOOL UnregisterClassA(const char* className, HINSTANCE instance);
// width and height are the outer size; the client area is what remains inside
// the frame of the style (AdjustWindowRect gives that frame).
QORPLATFORM_API HWND CreateWindowExA(DWORD exStyle, const char* className, const char* title, DWORD style,
                                     int x, int y, int width, int height, HWND parent, HMENU menu,
                                     HINSTANCE instance, void* param);
QORPLATFORM_API BOOL DestroyWindow(HWND window);
QORPLATFORM_API BOOL IsWindow(HWND window);
QORPLATFORM_API BOOL IsWindowVisible(HWND window);
// Returns whether the window was visible before.
QORPLATFORM_API BOOL ShowWindow(HWND window, int command);
QORPLATFORM_API BOOL UpdateWindow(HWND window);
QORPLATFORM_API BOOL GetClientRect(HWND window, RECT* rect);
QORPLATFORM_API BOOL GetWindowRect(HWND window, RECT* rect);
QORPLATFORM_API BOOL AdjustWindowRect(RECT* rect, DWORD style, BOOL menu);
QORPLATFORM_API BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL menu, DWORD exStyle);
QORPLATFORM_API BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
QORPLATFORM_API BOOL SetWindowTextA(HWND window, const char* text);
QORPLATFORM_API BOOL ClientToScreen(HWND window, POINT* point);
QORPLATFORM_API BOOL ScreenToClient(HWND window, POINT* point);
QORPLATFORM_API BOOL GetCursorPos(POINT* point);
QORPLATFORM_API int ShowCursor(BOOL show);
QORPLATFORM_API int GetSystemMetrics(int index);
QORPLATFORM_API LONG_PTR GetWindowLongPtrA(HWND window, int index);
// GWLP_WNDPROC replaces the window procedure (subclassing) and returns the old one.
QORPLATFORM_API LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value);
QORPLATFORM_API HICON LoadIconA(HINSTANCE instance, const char* name);
QORPLATFORM_API HCURSOR LoadCursorA(HINSTANCE instance, const char* name);
QORPLATFORM_API HGDIOBJ GetStockObject(int object);

// ---------------------------------------------------------------- messages
QORPLATFORM_API BOOL PeekMessageA(MSG* msg, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags);
// Characters are queued with the key-down that produced them, so translating
// only reports whether the message was a key message.
QORPLATFORM_API BOOL TranslateMessage(const MSG* msg);
QORPLATFORM_API LRESULT DispatchMessageA(const MSG* msg);
QORPLATFORM_API LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
QORPLATFORM_API LRESULT CallWindowProcA(WNDPROC proc, HWND window, UINT message, WPARAM wParam, LPARAM lParam);
QORPLATFORM_API LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
QORPLATFORM_API BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
QORPLATFORM_API void PostQuitMessage(int exitCode);

// ---------------------------------------------------------------- keys, capture, focus
QORPLATFORM_API SHORT GetAsyncKeyState(int virtualKey);
QORPLATFORM_API SHORT GetKeyState(int virtualKey);
QORPLATFORM_API HWND SetCapture(HWND window);
QORPLATFORM_API BOOL ReleaseCapture();
QORPLATFORM_API HWND GetCapture();
QORPLATFORM_API HWND GetActiveWindow();
QORPLATFORM_API HWND GetFocus();
QORPLATFORM_API HWND SetFocus(HWND window);

// ---------------------------------------------------------------- clock
QORPLATFORM_API DWORD GetTickCount();
QORPLATFORM_API void Sleep(DWORD milliseconds);

// ---------------------------------------------------------------- message boxes and beeps
QORPLATFORM_API int MessageBoxA(HWND owner, const char* text, const char* caption, UINT type);
QORPLATFORM_API BOOL MessageBeep(UINT type);
QORPLATFORM_API void OutputDebugStringA(const char* text);

// ---------------------------------------------------------------- libraries and modules
// "name.dll" loads "name.so"; a name without a folder comes from the program
// folder, never from the system search path.
QORPLATFORM_API HMODULE LoadLibraryA(const char* name);
QORPLATFORM_API FARPROC GetProcAddress(HMODULE module, const char* name);
QORPLATFORM_API BOOL FreeLibrary(HMODULE module);
// null gives the program; a name finds a library already loaded ("qorKernel.dll").
QORPLATFORM_API HMODULE GetModuleHandleA(const char* name);
// The file of a module as a Linux path (the program: /proc/self/exe).
QORPLATFORM_API DWORD GetModuleFileNameA(HMODULE module, char* buffer, DWORD size);
// The program's path in backslash form, quoted, followed by its arguments.
QORPLATFORM_API const char* GetCommandLineA();

// ---------------------------------------------------------------- resources
QORPLATFORM_API HRSRC FindResourceA(HMODULE module, const char* name, const char* type);
QORPLATFORM_API HGLOBAL LoadResource(HMODULE module, HRSRC resource);
QORPLATFORM_API void* LockResource(HGLOBAL resource);
QORPLATFORM_API DWORD SizeofResource(HMODULE module, HRSRC resource);
QORPLATFORM_API BOOL FreeResource(HGLOBAL resource);

// ---------------------------------------------------------------- global memory
QORPLATFORM_API HGLOBAL GlobalAlloc(UINT flags, size_t bytes);
QORPLATFORM_API void* GlobalLock(HGLOBAL memory);
// Non-zero while the block stays locked; 0 when it is now unlocked or on error.
QORPLATFORM_API BOOL GlobalUnlock(HGLOBAL memory);
// null on success, the handle on failure.
QORPLATFORM_API HGLOBAL GlobalFree(HGLOBAL memory);
QORPLATFORM_API size_t GlobalSize(HGLOBAL memory);
// The handle of a block from its locked address; null for any other address.
QORPLATFORM_API HGLOBAL GlobalHandle(const void* address);

// ---------------------------------------------------------------- plain names
inline ATOM RegisterClass(const WNDCLASSA* wc) { return RegisterClassA(wc); }
inline BOOL UnregisterClass(const char* n, HINSTANCE i) { return UnregisterClassA(n, i); }
inline HWND CreateWindowEx(DWORD ex, const char* c, const char* t, DWORD s, int x, int y, int w, int h, HWND p,
                           HMENU m, HINSTANCE i, void* param) {
  return CreateWindowExA(ex, c, t, s, x, y, w, h, p, m, i, param);
}
inline HWND CreateWindowA(const char* c, const char* t, DWORD s, int x, int y, int w, int h, HWND p, HMENU m,
                          HINSTANCE i, void* param) {
  return CreateWindowExA(0, c, t, s, x, y, w, h, p, m, i, param);
}
inline HWND CreateWindow(const char* c, const char* t, DWORD s, int x, int y, int w, int h, HWND p, HMENU m,
                         HINSTANCE i, void* param) {
  return CreateWindowExA(0, c, t, s, x, y, w, h, p, m, i, param);
}
inline BOOL PeekMessage(MSG* m, HWND w, UINT a, UINT b, UINT r) { return PeekMessageA(m, w, a, b, r); }
inline LRESULT DispatchMessage(const MSG* m) { return DispatchMessageA(m); }
inline LRESULT DefWindowProc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcA(w, m, wp, lp); }
inline LRESULT CallWindowProc(WNDPROC p, HWND w, UINT m, WPARAM wp, LPARAM lp) {
  return CallWindowProcA(p, w, m, wp, lp);
}
inline LRESULT SendMessage(HWND w, UINT m, WPARAM wp, LPARAM lp) { return SendMessageA(w, m, wp, lp); }
inline BOOL PostMessage(HWND w, UINT m, WPARAM wp, LPARAM lp) { return PostMessageA(w, m, wp, lp); }
inline LONG_PTR GetWindowLongPtr(HWND w, int i) { return GetWindowLongPtrA(w, i); }
inline LONG_PTR SetWindowLongPtr(HWND w, int i, LONG_PTR v) { return SetWindowLongPtrA(w, i, v); }
inline LONG GetWindowLongA(HWND w, int i) { return (LONG)GetWindowLongPtrA(w, i); }
inline LONG SetWindowLongA(HWND w, int i, LONG v) { return (LONG)SetWindowLongPtrA(w, i, v); }
inline LONG GetWindowLong(HWND w, int i) { return GetWindowLongA(w, i); }
inline LONG SetWindowLong(HWND w, int i, LONG v) { return SetWindowLongA(w, i, v); }
inline BOOL SetWindowText(HWND w, const char* t) { return SetWindowTextA(w, t); }
inline HICON LoadIcon(HINSTANCE i, const char* n) { return LoadIconA(i, n); }
inline HCURSOR LoadCursor(HINSTANCE i, const char* n) { return LoadCursorA(i, n); }
inline int MessageBox(HWND o, const char* t, const char* c, UINT f) { return MessageBoxA(o, t, c, f); }
inline void OutputDebugString(const char* t) { OutputDebugStringA(t); }
inline HMODULE LoadLibrary(const char* n) { return LoadLibraryA(n); }
inline HMODULE GetModuleHandle(const char* n) { return GetModuleHandleA(n); }
inline DWORD GetModuleFileName(HMODULE m, char* b, DWORD s) { return GetModuleFileNameA(m, b, s); }
inline const char* GetCommandLine() { return GetCommandLineA(); }
inline HRSRC FindResource(HMODULE m, const char* n, const char* t) { return FindResourceA(m, n, t); }

// ---------------------------------------------------------------- engine helpers
// (The test hooks are in qor/platform/system_test.h.)
// Starts SDL's video (or, without a display, its event) subsystem once; later
// calls do nothing. Windows and PeekMessage call it themselves.
QORPLATFORM_API BOOL qorSystem_InitSDL();
// Moves waiting SDL events into the message queue (PeekMessage does this too).
QORPLATFORM_API void qorSystem_PumpEvents();
// The display whose connection was lost while the program ran (its X server
// went away: found by Xlib, or by asking here whether the connection's socket
// hung up), or null. The loss is said in one line on standard error, and the
// message pump posts WM_QUIT with exit code 1 (once): the program's main loop
// ends and it shuts down as after any run, rather than being ended from inside
// the display's library.
QORPLATFORM_API const char* qorSystem_DisplayLost();
// The program's last word when the display's end cannot wait for its main
// loop: the connection lost before its first window was made (Xlib would end
// the process), a crash inside the display's libraries (GLX, xcb) once the
// connection is gone, the last deadline or SIGTERM and SIGINT after the loss,
// a server that stopped answering at SIGTERM or SIGINT, the display lost
// under a message box. The platform waits for a save's held step, says the
// loss in its one line, calls the handler with the display's name, and ends
// the process with exit code 1 (_exit: nothing else runs). The handler runs where a signal handler runs:
// async-signal-safe calls only (open, write, close). Null: none.
typedef void (*QorDisplayEndHandler)(const char* display);
QORPLATFORM_API void qorSystem_SetDisplayEndHandler(QorDisplayEndHandler handler);
// Ends the process so (the line, the handler, exit code 1) when the
// connection to the display in use is gone; returns when it is not, or when
// no display is in use. For a program that finds itself ending by exit() from
// inside a library: Xlib, whose handler of a lost connection is not the
// platform's, ends the process with the display's lock held, and nothing may
// be drawn or freed through the display then.
QORPLATFORM_API void qorSystem_EndIfDisplayLost();
// Ends the process with exit code 1 and the line (one line, without its
// newline) on standard error once the seconds have passed, whatever it does
// then (after a save's held step, as every end of the platform's); 0 seconds
// calls it off. For a program's end that must not hang (a shutdown that a
// library's lock may hold). One limit at a time: a new one replaces it.
QORPLATFORM_API void qorSystem_EndAfter(unsigned seconds, const char* line);
// Whether a display the environment names can be reached, the one answer to
// it (the shell, the tools' windows, the platform's choice of SDL's video
// driver and, through the program qorDisplayReach, scripts/run/display.sh ask
// here): a display is reachable only when a server answers on it. DISPLAY
// ("host:number[.screen]"; no host or "unix": the local socket, abstract or
// /tmp/.X11-unix/X<number>; else TCP port 6000 + number) is reached when its
// X server accepts a connection and answers the connection's set-up with
// success (the user's Xauthority cookie sent, as Xlib sends it); a
// WAYLAND_DISPLAY (a name in XDG_RUNTIME_DIR, or a path) when its socket
// accepts a connection. DISPLAY is tried first. A socket file that nothing
// listens on (a server killed outright), a refused connection, a missing
// socket, a server that refuses the set-up, an Xauthority file that is no
// regular file or is larger than one can be: not reached. The whole check
// takes at most 5 seconds (a server that has not answered by then: not
// reached). Returns QOR_DISPLAY_X11 or QOR_DISPLAY_WAYLAND (the
// one reached; said gets "':0' (DISPLAY)"), QOR_DISPLAY_NONE_NAMED (neither
// variable is set; said gets ""), or QOR_DISPLAY_UNREACHED (said gets the
// line to say, "the display ':95' (DISPLAY) cannot be reached (<why>)", or
// for both "the displays ... and ... cannot be reached (<X's why>; <Wayland's
// why>)"). said is cut to size (with its terminator); null with size 0: not
// written.
#define QOR_DISPLAY_UNREACHED (-1)
#define QOR_DISPLAY_NONE_NAMED 0
#define QOR_DISPLAY_X11 1
#define QOR_DISPLAY_WAYLAND 2
QORPLATFORM_API int qorSystem_ReachDisplay(char* said, size_t size);
// The program's own answer, from its one check of the display (made as
// SDL's video starts, qorSystem_InitSDL, which this starts when it has not
// run): whether a window can be had on the display named. The answers and
// said as qorSystem_ReachDisplay's, but a display that answered and on which
// SDL's video did not start is QOR_DISPLAY_UNREACHED too, said "the display
// ':0' (DISPLAY) answered, and SDL's video could not start on it". A program
// that needs the display asks here rather than checking again: each check may
// take the whole 5 seconds.
QORPLATFORM_API int qorSystem_ReachedDisplay(char* said, size_t size);
// True without a display, with QOR_HEADLESS set (not "0"), or with SDL's
// offscreen or dummy video driver: nothing may wait for a user then.
QORPLATFORM_API BOOL qorSystem_IsHeadless();
// The program folder in backslash form ending in a backslash ("\opt\qor\").
// Returns its length, or 0 (with nothing written but a terminator) when it
// does not fit the buffer.
QORPLATFORM_API DWORD qorSystem_GetProgramFolder(char* buffer, DWORD size);
// The module (program or shared library) whose image holds the address.
QORPLATFORM_API HMODULE qorSystem_ModuleFromAddress(const void* address);
// Called by DestroyWindow after the window procedure has seen WM_DESTROY and
// before the SDL window goes, so a GL context made on it can be released while
// the window still exists. A listener is added once per (function, user) pair.
typedef void (*QorWindowDestroyListener)(HWND window, void* user);
QORPLATFORM_API void qorSystem_AddWindowDestroyListener(QorWindowDestroyListener listener, void* user);
QORPLATFORM_API void qorSystem_RemoveWindowDestroyListener(QorWindowDestroyListener listener, void* user);
// Text of the last library load failure ("" when none).
QORPLATFORM_API const char* qorSystem_LibraryError();
// The file LoadLibraryA(name) loads: the Linux path of the shared object
// (".dll" read as ".so", the program folder for a bare name), valid until the
// calling thread's next call; "" for a name it refuses.
QORPLATFORM_API const char* qorSystem_LibraryFile(const char* name);

// Embedded resources: a module registers byte arrays it carries by type and
// name (MAKEINTRESOURCE id or string). moduleAddress is any address inside the
// registering module's image (the data itself will do); the data must live as
// long as the registration. Returns FALSE when the address belongs to no module
// or an argument is null.
QORPLATFORM_API BOOL qorSystem_RegisterResource(const void* moduleAddress, const char* type, const char* name,
                                                const void* data, size_t size);
QORPLATFORM_API void qorSystem_UnregisterResource(const void* data);

// Registers a resource for the lifetime of a static object of the module:
//   static QorResourceRegistrar font(qorFontData, "qorFont", MAKEINTRESOURCE(101), qorFontData, size);
struct QorResourceRegistrar {
  const void* data;
  QorResourceRegistrar(const void* moduleAddress, const char* type, const char* name, const void* bytes, size_t size)
      : data(bytes) {
    qorSystem_RegisterResource(moduleAddress, type, name, bytes, size);
  }
  ~QorResourceRegistrar() { qorSystem_UnregisterResource(data); }
  QorResourceRegistrar(const QorResourceRegistrar&) = delete;
  QorResourceRegistrar& operator=(const QorResourceRegistrar&) = delete;
};
