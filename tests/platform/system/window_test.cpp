// Windows and the message loop: sizes sent at create and show, rectangles,
// closing, the quit message, filters and subclassing.
#include <algorithm>

#include "qor/platform/system_test.h"
#include "system_fixture.h"

namespace {

// Copies the matching entries out of the log in the order they arrived, so a result stays usable
// after recorded() is cleared.
std::vector<Recorded> messagesOf(UINT message) {
  std::vector<Recorded> out;
  for (const Recorded& r : recorded())
    if (r.message == message) out.push_back(r);
  return out;
}

TEST(SystemWindowCreate, SizeIsSentWhileCreatingAndAgainWhenShown) {
  qorSystemTest_ResetInput();
  ASSERT_NE(registerClass("qorSizeClass", RecordingProc), 0);
  // Registering is done; from here the log must hold only what creating the window sends, since
  // the counts below are exact.
  recorded().clear();
  // The outer size of a 320 x 240 client area.
  RECT outer{0, 0, 320, 240};
  // The rectangle grows outwards from the client area, so left and top turn negative. With this
  // style's margins of 8, 31, 8 and 8, {0, 0, 320, 240} becomes {-8, -31, 328, 248}, which is why
  // the size passed on is a difference of edges: 336 x 279.
  ASSERT_TRUE(AdjustWindowRect(&outer, WS_OVERLAPPEDWINDOW, FALSE));
  HWND w = createWindow("qorSizeClass", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, outer.right - outer.left,
                        outer.bottom - outer.top);
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(messagesOf(WM_CREATE).size(), 1u);
  auto sizes = messagesOf(WM_SIZE);
  // Exactly one WM_SIZE during creation, asserted before indexing. It carries the client size, not
  // the 336 x 279 that was asked for.
  ASSERT_EQ(sizes.size(), 1u);
  EXPECT_EQ(sizes[0].window, w);
  EXPECT_EQ(LOWORD(sizes[0].lParam), 320);
  EXPECT_EQ(HIWORD(sizes[0].lParam), 240);
  EXPECT_FALSE(IsWindowVisible(w));

  // Drops the size sent at creation, so the single WM_SIZE found next can only come from showing
  // the window.
  recorded().clear();
  // ShowWindow returns whether the window was visible before the call, not whether it succeeded,
  // so false is the right answer here and true further down.
  EXPECT_FALSE(ShowWindow(w, SW_SHOW));  // it was hidden
  sizes = messagesOf(WM_SIZE);
  ASSERT_EQ(sizes.size(), 1u);
  EXPECT_EQ(sizes[0].wParam, (WPARAM)SIZE_RESTORED);
  EXPECT_EQ(LOWORD(sizes[0].lParam), 320);
  EXPECT_EQ(HIWORD(sizes[0].lParam), 240);
  EXPECT_TRUE(IsWindowVisible(w));
  EXPECT_EQ(GetActiveWindow(), w);

  RECT client{}, win{};
  ASSERT_TRUE(GetClientRect(w, &client));
  EXPECT_EQ(client.left, 0);
  EXPECT_EQ(client.right, 320);
  EXPECT_EQ(client.bottom, 240);
  ASSERT_TRUE(GetWindowRect(w, &win));
  EXPECT_EQ(win.right - win.left, outer.right - outer.left);
  EXPECT_EQ(win.bottom - win.top, outer.bottom - outer.top);

  // Events SDL queued for the new window do not repeat the size.
  MSG m;
  // Clearing before the loop leaves only what the pumped events deliver; a size reported a second
  // time would show up here.
  recorded().clear();
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
  EXPECT_TRUE(messagesOf(WM_SIZE).empty());
  EXPECT_TRUE(ShowWindow(w, SW_SHOW));  // visible already: no new size
  EXPECT_TRUE(DestroyWindow(w));
  EXPECT_TRUE(UnregisterClassA("qorSizeClass", GetModuleHandleA(nullptr)));
}

TEST(SystemWindowCreate, WindowIsAnOpenGLWindowOfSDL) {
  // No recording is needed in this test, so the class uses the default procedure directly.
  ASSERT_NE(registerClass("qorGLClass", DefWindowProcA), 0);
  HWND w = createWindow("qorGLClass", WS_POPUP, 0, 0, 64, 32);
  ASSERT_NE(w, nullptr);
  SDL_Window* sdl = qorSystem_GetSDLWindow(w);
  ASSERT_NE(sdl, nullptr);
  Uint32 flags = SDL_GetWindowFlags(sdl);
  EXPECT_TRUE(flags & SDL_WINDOW_OPENGL);
  // The window has not been shown, so SDL must still hold it hidden.
  EXPECT_TRUE(flags & SDL_WINDOW_HIDDEN);
  RECT client{};
  GetClientRect(w, &client);
  EXPECT_EQ(client.right, 64);  // a popup has no frame
  EXPECT_EQ(client.bottom, 32);
  // A class with windows stays registered.
  EXPECT_FALSE(UnregisterClassA("qorGLClass", GetModuleHandleA(nullptr)));
  // The last error is read straight after the refused call, before another call can replace it.
  EXPECT_EQ(GetLastError(), ERROR_CLASS_HAS_WINDOWS);
  EXPECT_TRUE(DestroyWindow(w));
  // The handle no longer leads to an SDL window once it is destroyed. With its last window gone,
  // the class can be unregistered.
  EXPECT_EQ(qorSystem_GetSDLWindow(w), nullptr);
  EXPECT_TRUE(UnregisterClassA("qorGLClass", GetModuleHandleA(nullptr)));
}

TEST(SystemWindowCreate, RegisteringAClassTwiceFails) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = DefWindowProcA;
  wc.lpszClassName = "qorTwice";
  ASSERT_NE(RegisterClassA(&wc), 0);
  wc.lpszClassName = "QORTWICE";  // class names ignore case
  EXPECT_EQ(RegisterClassA(&wc), 0);
  EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);
  EXPECT_TRUE(UnregisterClassA("qorTwice", nullptr));
  // The second removal fails because the first one took the class away, whichever spelling was
  // registered. Creating a window from the name then fails too.
  EXPECT_FALSE(UnregisterClassA("qorTwice", nullptr));
  EXPECT_EQ(CreateWindowExA(0, "qorTwice", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);
}

TEST(SystemWindowCreate, ExtraWindowBytesOfTheClassHoldValues) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = RecordingProc;
  // Sixteen bytes hold two 8-byte values, at offsets 0 and 8. A value at offset 9 would need bytes
  // 9 to 16, one past the last byte, 15, so that index is refused.
  wc.cbWndExtra = 16;
  wc.lpszClassName = "qorExClass";
  ASSERT_NE(RegisterClassA(&wc), 0);
  HWND w = createWindow("qorExClass", WS_POPUP, 0, 0, 8, 8);
  ASSERT_NE(w, nullptr);
  // The extra bytes the class asked for hold values; beyond them is refused.
  EXPECT_EQ(SetWindowLongPtrA(w, 8, 77), 0);
  EXPECT_EQ(GetWindowLongPtrA(w, 8), 77);
  EXPECT_EQ(GetWindowLongPtrA(w, 9), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_INDEX);
  // GWLP_WNDPROC is a negative index: it names a field of the window itself and does not count
  // against the extra bytes.
  EXPECT_EQ(GetWindowLongPtrA(w, GWLP_WNDPROC), (LONG_PTR)RecordingProc);
  DestroyWindow(w);
  EXPECT_TRUE(UnregisterClassA("qorExClass", nullptr));
}

TEST(SystemWindowAdjust, FrameOfEachStyle) {
  // One row: the style and menu flag passed in, and the outer rectangle expected for a client area
  // of {0, 0, 100, 50}. A menu moves only the top edge, from -31 to -51. Both captioned styles add
  // 23 to the top beyond their side margin: 8 + 23 = 31 and 3 + 23 = 26.
  struct Case {
    DWORD style;
    BOOL menu;
    RECT expect;
  };
  const Case cases[] = {
      {WS_OVERLAPPEDWINDOW, FALSE, {-8, -31, 108, 58}},
      {WS_OVERLAPPEDWINDOW, TRUE, {-8, -51, 108, 58}},
      {WS_POPUP, FALSE, {0, 0, 100, 50}},
      {WS_CAPTION | WS_SYSMENU, FALSE, {-3, -26, 103, 53}},
      {WS_POPUP | WS_BORDER, FALSE, {-1, -1, 101, 51}},
  };
  for (const Case& c : cases) {
    RECT r{0, 0, 100, 50};
    ASSERT_TRUE(AdjustWindowRect(&r, c.style, c.menu));
    // The style is printed in hexadecimal on failure, as it identifies the row that went wrong.
    EXPECT_EQ(r.left, c.expect.left) << std::hex << c.style;
    EXPECT_EQ(r.top, c.expect.top) << std::hex << c.style;
    EXPECT_EQ(r.right, c.expect.right) << std::hex << c.style;
    EXPECT_EQ(r.bottom, c.expect.bottom) << std::hex << c.style;
  }
}

TEST_F(SystemWindowTest, PeekLoopDispatchesEverythingWaitingThenEndsOnQuit) {
  ShowWindow(window, SW_SHOW);
  // The exact message list at the end holds only if the messages from showing the window are out
  // of the way first.
  drain();
  key(SDL_SCANCODE_A, true);
  key(SDL_SCANCODE_A, false);
  PostMessageA(window, WM_USER + 1, 7, 8);
  // The main loop's shape: peek to start, then dispatch or render.
  MSG msg{};
  // Gives msg a first value without taking the message, so the loop still dispatches it.
  PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
  // The limit of 50 frames ends the test with a failure, not a hang, should the quit message never
  // arrive.
  int frames = 0;
  size_t seenAtFirstFrame = 0;
  while (msg.message != WM_QUIT && frames < 50) {
    if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    } else {
      // A frame happens only when the queue has run empty. The log size noted on the first one,
      // compared with the final size, shows that everything waiting was dispatched before any
      // frame.
      if (++frames == 1) {
        seenAtFirstFrame = recorded().size();
        PostQuitMessage(3);
      }
    }
  }
  // The loop tests for WM_QUIT only after the body, so the quit message is dispatched as well. It
  // belongs to no window and so leaves no entry in the log.
  ASSERT_EQ(msg.message, (UINT)WM_QUIT);
  EXPECT_EQ(msg.wParam, (WPARAM)3);
  EXPECT_EQ(frames, 1);
  std::vector<UINT> order;
  for (const Recorded& r : recorded()) order.push_back(r.message);
  EXPECT_EQ(seenAtFirstFrame, recorded().size());
  // A posted message is waiting at once; input joins the queue when it is pumped.
  EXPECT_EQ(order, (std::vector<UINT>{WM_USER + 1, WM_KEYDOWN, WM_KEYUP}));
  // The quit message was taken; nothing is left.
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(SystemWindowTest, QuitWaitsBehindOtherMessagesAndStaysWhenNotRemoved) {
  drain();
  // Quit is requested first yet comes out last: it is handed over only when no other message is
  // waiting.
  PostQuitMessage(0);
  PostMessageA(window, WM_USER, 1, 2);
  MSG m;
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, (UINT)WM_USER);
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(m.message, (UINT)WM_QUIT);
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, (UINT)WM_QUIT);
  EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(SystemWindowTest, FiltersSelectByWindowAndRange) {
  drain();
  PostMessageA(window, WM_USER + 5, 0, 0);
  // A message posted to no window belongs to the thread and comes back with a null hwnd.
  PostMessageA(nullptr, WM_USER + 6, 0, 0);
  MSG m;
  // Range filter skips the first message but leaves it waiting.
  ASSERT_TRUE(PeekMessageA(&m, nullptr, WM_USER + 6, WM_USER + 6, PM_REMOVE));
  EXPECT_EQ(m.message, (UINT)(WM_USER + 6));
  EXPECT_EQ(m.hwnd, nullptr);
  // Thread messages only (-1) does not see window messages.
  EXPECT_FALSE(PeekMessageA(&m, (HWND)(intptr_t)-1, 0, 0, PM_NOREMOVE));
  // The window's message survived both the range filter and the thread-only peek. Peeked without
  // removal it stays, so the next call can take it and the one after finds nothing.
  ASSERT_TRUE(PeekMessageA(&m, window, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(m.message, (UINT)(WM_USER + 5));
  ASSERT_TRUE(PeekMessageA(&m, window, 0, 0, PM_REMOVE));
  EXPECT_FALSE(PeekMessageA(&m, window, 0, 0, PM_REMOVE));
}

TEST_F(SystemWindowTest, SdlWindowCloseBecomesCloseAndDefaultProcedureDestroys) {
  drain();
  windowEvent(SDL_WINDOWEVENT_CLOSE);
  MSG m;
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, (UINT)WM_CLOSE);
  EXPECT_EQ(m.hwnd, window);
  // RecordingProc passes the close on to default handling, which destroys the window inside this
  // call. m keeps the stale handle, which the second dispatch below relies on.
  DispatchMessageA(&m);
  EXPECT_FALSE(IsWindow(window));
  auto destroys = messagesOf(WM_DESTROY);
  EXPECT_EQ(destroys.size(), 1u);
  // A late message for the destroyed window reaches no one.
  EXPECT_EQ(DispatchMessageA(&m), 0);
  EXPECT_FALSE(DestroyWindow(window));
}

// SDL_QUIT names no window, so it is turned into a close request for the main one. That first
// request is removed but not dispatched, which keeps the window alive for the second half.
TEST_F(SystemWindowTest, SdlQuitAsksTheMainWindowToClose) {
  drain();
  SDL_Event e{};
  e.type = SDL_QUIT;
  SDL_PushEvent(&e);
  MSG m;
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, (UINT)WM_CLOSE);
  EXPECT_EQ(m.hwnd, window);
  // A close box and a quit together ask once.
  windowEvent(SDL_WINDOWEVENT_CLOSE);
  // SDL copies a pushed event into its queue, so the same e can be pushed again.
  SDL_PushEvent(&e);
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, (UINT)WM_CLOSE);
  EXPECT_FALSE(PeekMessageA(&m, nullptr, WM_CLOSE, WM_CLOSE, PM_REMOVE));
}

LRESULT g_subclassCalls = 0;
// The procedure that SubclassProc replaced. It must be set before any message other than
// WM_KEYDOWN reaches SubclassProc, which forwards all of those through it.
WNDPROC g_previous = nullptr;
LRESULT SubclassProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_KEYDOWN) {
    ++g_subclassCalls;
    return 1;  // taken: the old procedure never sees it
  }
  return CallWindowProcA(g_previous, w, m, wp, lp);
}

TEST_F(SystemWindowTest, SubclassingReplacesAndRestoresTheProcedure) {
  drain();
  // The counter is global and would carry over if the test ran again in the same process.
  g_subclassCalls = 0;
  // Swapping returns the old procedure. No message is pumped between the swap and the assignment,
  // so SubclassProc does not run with g_previous unset.
  g_previous = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(window, GWLP_WNDPROC, (LONG_PTR)SubclassProc));
  ASSERT_EQ(g_previous, &RecordingProc);
  EXPECT_EQ(GetWindowLongPtrA(window, GWLP_WNDPROC), (LONG_PTR)SubclassProc);
  key(SDL_SCANCODE_B, true);
  key(SDL_SCANCODE_B, false);
  MSG m;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
  EXPECT_EQ(g_subclassCalls, 1);
  ASSERT_EQ(recorded().size(), 1u);  // the key-up went through to the old procedure
  EXPECT_EQ(recorded()[0].message, (UINT)WM_KEYUP);
  // Putting the old procedure back ends the subclassing.
  EXPECT_EQ(SetWindowLongPtrA(window, GWLP_WNDPROC, (LONG_PTR)g_previous), (LONG_PTR)SubclassProc);
  recorded().clear();
  // SendMessageA calls the procedure directly, without the queue. The result 0, where SubclassProc
  // would return 1, and the unchanged counter show that RecordingProc answered.
  EXPECT_EQ(SendMessageA(window, WM_KEYDOWN, 'C', 0), 0);
  EXPECT_EQ(g_subclassCalls, 1);
  ASSERT_EQ(recorded().size(), 1u);
}

TEST_F(SystemWindowTest, UserDataAndExtraFieldsKeepValues) {
  EXPECT_EQ(SetWindowLongPtrA(window, GWLP_USERDATA, 1234), 0);
  EXPECT_EQ(GetWindowLongPtrA(window, GWLP_USERDATA), 1234);
  // The mask leaves out style bits beyond those the window was created with.
  EXPECT_EQ(GetWindowLongPtrA(window, GWL_STYLE) & (LONG_PTR)WS_OVERLAPPEDWINDOW, (LONG_PTR)WS_OVERLAPPEDWINDOW);
  // The class asked for no extra bytes.
  EXPECT_EQ(SetWindowLongPtrA(window, 0, 5), 0);
  // A first write returns the old value 0 on success as well, so only the last error tells the
  // refusal apart.
  EXPECT_EQ(GetLastError(), ERROR_INVALID_INDEX);
}

TEST_F(SystemWindowTest, ResizeIsReportedOnceWithTheNewClientSize) {
  ShowWindow(window, SW_SHOW);
  drain();
  RECT outer{0, 0, 400, 300};
  AdjustWindowRect(&outer, WS_OVERLAPPEDWINDOW, FALSE);
  // MoveWindow takes the outer size: 400 x 300 of client area needs 416 x 339. The move and the
  // SDL events pumped afterwards must together report the size once.
  ASSERT_TRUE(MoveWindow(window, 10, 20, outer.right - outer.left, outer.bottom - outer.top, TRUE));
  MSG m;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
  auto sizes = messagesOf(WM_SIZE);
  ASSERT_EQ(sizes.size(), 1u);
  EXPECT_EQ(LOWORD(sizes[0].lParam), 400);
  EXPECT_EQ(HIWORD(sizes[0].lParam), 300);
  // A size change made on the SDL window arrives as a message.
  recorded().clear();
  // SDL sizes leave out the frame, so 200 x 100 is already the client size and needs no adjusting.
  SDL_SetWindowSize(qorSystem_GetSDLWindow(window), 200, 100);
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
  sizes = messagesOf(WM_SIZE);
  ASSERT_EQ(sizes.size(), 1u);
  EXPECT_EQ(LOWORD(sizes[0].lParam), 200);
  EXPECT_EQ(HIWORD(sizes[0].lParam), 100);
}

TEST_F(SystemWindowTest, CaptureAndFocus) {
  EXPECT_EQ(GetCapture(), nullptr);
  // SetCapture and SetFocus return the previous holder, so null means that nobody held it before.
  EXPECT_EQ(SetCapture(window), nullptr);
  EXPECT_EQ(GetCapture(), window);
  EXPECT_TRUE(ReleaseCapture());
  EXPECT_EQ(GetCapture(), nullptr);
  ASSERT_FALSE(messagesOf(WM_CAPTURECHANGED).empty());

  recorded().clear();
  EXPECT_EQ(SetFocus(window), nullptr);
  EXPECT_EQ(GetFocus(), window);
  EXPECT_EQ(GetActiveWindow(), window);
  EXPECT_EQ(messagesOf(WM_SETFOCUS).size(), 1u);
  EXPECT_EQ(SetFocus(nullptr), window);
  EXPECT_EQ(messagesOf(WM_KILLFOCUS).size(), 1u);
  EXPECT_EQ(GetFocus(), nullptr);
  // A destroyed window holds neither.
  SetFocus(window);
  SetCapture(window);
  DestroyWindow(window);
  EXPECT_EQ(GetFocus(), nullptr);
  EXPECT_EQ(GetCapture(), nullptr);
}

// Filled in by onDestroy through the user pointer, so it must outlive its registration as a
// listener.
struct DestroySeen {
  int calls = 0;
  SDL_Window* sdl = nullptr;
  bool sdlAlive = false;
};

void onDestroy(HWND w, void* user) {
  auto* seen = static_cast<DestroySeen*>(user);
  ++seen->calls;
  seen->sdl = qorSystem_GetSDLWindow(w);
  // SDL_GetWindowID gives 0 for an invalid window, so a nonzero id shows that the SDL window still
  // exists during the callback.
  seen->sdlAlive = seen->sdl && SDL_GetWindowID(seen->sdl) != 0;
}

TEST_F(SystemWindowTest, DestroyListenerSeesTheSdlWindowBeforeItGoes) {
  DestroySeen seen;
  // Fetched beforehand, because the handle no longer leads to it after the destruction.
  SDL_Window* sdl = qorSystem_GetSDLWindow(window);
  qorSystem_AddWindowDestroyListener(onDestroy, &seen);
  qorSystem_AddWindowDestroyListener(onDestroy, &seen);  // once only
  ASSERT_TRUE(DestroyWindow(window));
  // seen lives on this stack frame; left registered, a later window's destruction would write
  // through a dangling pointer.
  qorSystem_RemoveWindowDestroyListener(onDestroy, &seen);
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.sdl, sdl);
  EXPECT_TRUE(seen.sdlAlive);
  // The procedure saw WM_DESTROY first.
  ASSERT_FALSE(messagesOf(WM_DESTROY).empty());
}

TEST(SystemWrappedWindow, AnSdlWindowMadeElsewhereGetsAHandle) {
  // SDL has to be running before the test can create a window without going through
  // CreateWindowExA.
  ASSERT_TRUE(qorSystem_InitSDL());
  SDL_Window* sdl = SDL_CreateWindow("wrapped", 0, 0, 50, 40, SDL_WINDOW_HIDDEN);
  ASSERT_NE(sdl, nullptr);
  HWND w = qorSystem_WrapSDLWindow(sdl);
  ASSERT_NE(w, nullptr);
  // Wrapping the same SDL window again returns the existing handle, not a second one.
  EXPECT_EQ(qorSystem_WrapSDLWindow(sdl), w);
  EXPECT_EQ(qorSystem_GetSDLWindow(w), sdl);
  RECT r{};
  ASSERT_TRUE(GetClientRect(w, &r));
  EXPECT_EQ(r.right, 50);
  EXPECT_EQ(r.bottom, 40);
  // Releasing ends only the handle. The SDL window still belongs to the test, which destroys it
  // itself.
  qorSystem_ReleaseWrappedWindow(w);
  EXPECT_FALSE(IsWindow(w));
  EXPECT_EQ(SDL_GetWindowID(sdl) != 0, true);  // the SDL window is left alone
  SDL_DestroyWindow(sdl);
}

}  // namespace
