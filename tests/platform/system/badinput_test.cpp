// Null, stale and foreign handles, and names far too long: every call refuses
// them clearly and nothing crashes.
#include <gtest/gtest.h>

#include <string>

#include "qor/platform/sdlwindow.h"
#include "qor/platform/system.h"

namespace {

// The address of a static int gives a handle that is not null and points to readable memory, yet
// was never handed out as a window. Being static, it stays valid after the return and is the same
// on every call, so no real window can share the address.
HWND bogusWindow() {
  static int notAWindow = 0;
  return reinterpret_cast<HWND>(&notAWindow);
}

HMODULE bogusModule() {
  static int notAModule = 0;
  return reinterpret_cast<HMODULE>(&notAModule);
}

// The loop puts null and the foreign handle through the same calls. The calls after it take only
// the foreign one where null has a meaning of its own in Win32: SetFocus(nullptr) drops the focus,
// and a null window in PostMessageA or PeekMessageA stands for the thread's messages.
TEST(SystemBadInput, WindowCallsRefuseNullAndForeignHandles) {
  for (HWND w : {(HWND) nullptr, bogusWindow()}) {
    // The values are distinct and not zero, so that a call which fills or clears the rectangle
    // before it refuses would show.
    RECT r{1, 2, 3, 4};
    EXPECT_FALSE(GetClientRect(w, &r));
    EXPECT_FALSE(GetWindowRect(w, &r));
    EXPECT_EQ(r.left, 1);  // untouched
    EXPECT_FALSE(ShowWindow(w, SW_SHOW));
    EXPECT_FALSE(UpdateWindow(w));
    EXPECT_FALSE(DestroyWindow(w));
    EXPECT_FALSE(IsWindow(w));
    EXPECT_FALSE(IsWindowVisible(w));
    EXPECT_FALSE(MoveWindow(w, 0, 0, 10, 10, TRUE));
    EXPECT_FALSE(SetWindowTextA(w, "x"));
    POINT p{0, 0};
    EXPECT_FALSE(ClientToScreen(w, &p));
    EXPECT_FALSE(ScreenToClient(w, &p));
    EXPECT_EQ(GetWindowLongPtrA(w, GWLP_WNDPROC), 0);
    EXPECT_EQ(SetWindowLongPtrA(w, GWLP_WNDPROC, (LONG_PTR)DefWindowProcA), 0);
    EXPECT_EQ(SendMessageA(w, WM_USER, 0, 0), 0);
    // WM_CLOSE is the message whose default handling destroys the window, so the default procedure
    // too has to check the handle before it acts.
    EXPECT_EQ(DefWindowProcA(w, WM_CLOSE, 0, 0), 0);
    EXPECT_EQ(SetCapture(w), nullptr);
    // A refused SetCapture must leave no capture behind, not even the bad handle itself.
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(qorSystem_GetSDLWindow(w), nullptr);
    // This returns nothing, so coming back without a crash is the whole check.
    qorSystem_ReleaseWrappedWindow(w);
    MSG m{};
    m.hwnd = w;
    m.message = WM_CLOSE;
    EXPECT_EQ(DispatchMessageA(&m), 0);
  }
  EXPECT_EQ(SetFocus(bogusWindow()), nullptr);
  // Read straight after SetFocus, since a later call may set another error.
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  EXPECT_FALSE(PostMessageA(bogusWindow(), WM_USER, 0, 0));
  MSG m;
  EXPECT_FALSE(PeekMessageA(&m, bogusWindow(), 0, 0, PM_REMOVE));
  EXPECT_FALSE(PeekMessageA(nullptr, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(DispatchMessageA(nullptr), 0);
  EXPECT_FALSE(TranslateMessage(nullptr));
  EXPECT_EQ(CallWindowProcA(nullptr, nullptr, WM_USER, 0, 0), 0);
  EXPECT_EQ(qorSystem_WrapSDLWindow(nullptr), nullptr);
  EXPECT_FALSE(GetClientRect(nullptr, nullptr));
  EXPECT_FALSE(AdjustWindowRect(nullptr, WS_OVERLAPPEDWINDOW, FALSE));
  EXPECT_FALSE(GetCursorPos(nullptr));
}

TEST(SystemBadInput, ClassesAndWindowsRefuseMissingParts) {
  EXPECT_EQ(RegisterClassA(nullptr), 0);
  // The class is filled in one field at a time, the procedure before the name, so that the later
  // refusals can only be due to the name.
  WNDCLASSA wc{};
  EXPECT_EQ(RegisterClassA(&wc), 0);  // no procedure, no name
  wc.lpfnWndProc = DefWindowProcA;
  EXPECT_EQ(RegisterClassA(&wc), 0);  // no name
  wc.lpszClassName = "";
  EXPECT_EQ(RegisterClassA(&wc), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(UnregisterClassA(nullptr, nullptr));
  EXPECT_FALSE(UnregisterClassA("never registered", nullptr));
  EXPECT_EQ(CreateWindowExA(0, nullptr, "t", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(CreateWindowExA(0, "never registered", "t", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
            nullptr);
}

TEST(SystemBadInput, KeyStateOutsideTheKeyRangeIsZero) {
  // Key codes run from 0 to 255: -1 and 256 lie just outside each end, the other two far beyond
  // any table of 256 entries.
  for (int vk : {-1, 256, 100000, -100000}) {
    EXPECT_EQ(GetAsyncKeyState(vk), 0) << vk;
    EXPECT_EQ(GetKeyState(vk), 0) << vk;
  }
}

TEST(SystemBadInput, LibraryCallsRefuseBadNamesAndHandles) {
  std::string huge(20000, 'a');
  huge += ".dll";
  EXPECT_EQ(LoadLibraryA(huge.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
  // An absolute path of 1 + 3000 + 1 + 2000 + 4 = 5006 characters, past Linux's PATH_MAX of 4096,
  // where the name before it has no folder at all.
  std::string longPath = "/" + std::string(3000, 'b') + "/" + std::string(2000, 'c') + ".dll";
  EXPECT_EQ(LoadLibraryA(longPath.c_str()), nullptr);
  std::string overMaxPath(MAX_PATH * 2, 'd');
  EXPECT_EQ(LoadLibraryA(overMaxPath.c_str()), nullptr);
  EXPECT_EQ(LoadLibraryA(nullptr), nullptr);
  EXPECT_EQ(LoadLibraryA(""), nullptr);
  // Three backslashes once the escapes are read: separators with no file name.
  EXPECT_EQ(LoadLibraryA("\\\\\\"), nullptr);
  EXPECT_EQ(GetModuleHandleA(huge.c_str()), nullptr);
  EXPECT_EQ(GetModuleHandleA(""), nullptr);

  EXPECT_EQ(GetProcAddress(bogusModule(), "thing_Answer"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(GetProcAddress(nullptr, nullptr), nullptr);
  // MAKEINTRESOURCE puts the number 3 in the pointer itself, so it must be recognised before
  // anything reads it as text.
  EXPECT_EQ(GetProcAddress(nullptr, MAKEINTRESOURCE(3)), nullptr);  // ordinals are not kept
  EXPECT_FALSE(FreeLibrary(nullptr));
  EXPECT_FALSE(FreeLibrary(bogusModule()));
  EXPECT_FALSE(FreeLibrary(GetModuleHandleA(nullptr)));  // the program was never loaded by name
  char buf[64] = "untouched";
  EXPECT_EQ(GetModuleFileNameA(bogusModule(), buf, sizeof buf), 0u);
  EXPECT_EQ(GetModuleFileNameA(nullptr, nullptr, 10), 0u);
  EXPECT_EQ(GetModuleFileNameA(nullptr, buf, 0), 0u);
  EXPECT_EQ(qorSystem_GetProgramFolder(nullptr, 100), 0u);
  EXPECT_EQ(qorSystem_ModuleFromAddress(nullptr), nullptr);
}

TEST(SystemBadInput, ResourceCallsRefuseBadHandles) {
  int notAResource = 0;
  // The error checked next shows that the module was refused, not that the resource was merely not
  // found.
  EXPECT_EQ(FindResourceA(bogusModule(), MAKEINTRESOURCE(101), "qorFont"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(FindResourceA(nullptr, nullptr, "qorFont"), nullptr);
  EXPECT_EQ(FindResourceA(nullptr, MAKEINTRESOURCE(101), nullptr), nullptr);
  EXPECT_EQ(LoadResource(nullptr, nullptr), nullptr);
  EXPECT_EQ(LoadResource(nullptr, &notAResource), nullptr);
  EXPECT_EQ(LockResource(nullptr), nullptr);
  EXPECT_EQ(LockResource(&notAResource), nullptr);
  EXPECT_EQ(SizeofResource(nullptr, &notAResource), 0u);
  EXPECT_FALSE(qorSystem_RegisterResource(&notAResource, nullptr, MAKEINTRESOURCE(1), &notAResource, 4));
  qorSystem_UnregisterResource(nullptr);
  qorSystem_UnregisterResource(&notAResource);
}

TEST(SystemBadInput, GlobalMemoryRefusesForeignPointersAndHandles) {
  int onStack = 0;
  void* fromMalloc = std::malloc(32);
  EXPECT_EQ(GlobalHandle(&onStack), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(GlobalHandle(fromMalloc), nullptr);
  EXPECT_EQ(GlobalHandle(nullptr), nullptr);
  for (void* h : {(void*)nullptr, (void*)&onStack, fromMalloc}) {
    EXPECT_EQ(GlobalLock(h), nullptr);
    EXPECT_FALSE(GlobalUnlock(h));
    EXPECT_EQ(GlobalSize(h), 0u);
    // GlobalFree returns null on success, so for the null handle this comparison cannot tell
    // refusal from success; the other two can.
    EXPECT_EQ(GlobalFree(h), h);  // failure gives the handle back
  }
  // This is valid only because GlobalFree left the foreign block alone; had it released it, this
  // would be a double free.
  std::free(fromMalloc);
  // A freed block is a stale handle.
  HGLOBAL h = GlobalAlloc(GHND, 8);
  // Taken while the block lives, so that its old address can be looked up after the free. The lock
  // is still held when GlobalFree is called, which must succeed all the same.
  void* p = GlobalLock(h);
  ASSERT_EQ(GlobalFree(h), nullptr);
  EXPECT_EQ(GlobalFree(h), h);
  EXPECT_EQ(GlobalHandle(p), nullptr);
  EXPECT_EQ(GlobalLock(h), nullptr);
  // A size no memory can hold.
  EXPECT_EQ(GlobalAlloc(GHND, (size_t)-1), nullptr);
  // (size_t)-1 is the largest size there is: adding, say, 16 bytes of bookkeeping would wrap round
  // to 15, and a tiny block would pass for a huge one.
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
}

}  // namespace
