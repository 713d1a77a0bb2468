// Keyboard and mouse: SDL events in, Win32 messages and key states out.
#include "system_fixture.h"

namespace {

using SystemInputTest = SystemWindowTest;

// Drains first so that messages from creating the window and the log they left don't mix with the
// four expected here. The loop peeks for itself instead of using takeInput, because each message
// must also go through TranslateMessage and DispatchMessageA. The count of four also shows that
// TranslateMessage adds no second WM_CHAR for the Q: its one character comes from the text event.
TEST_F(SystemInputTest, KeyTextAndMouseArriveInOrderAndReachTheProcedure) {
  drain();
  key(SDL_SCANCODE_Q, true);
  text("q");
  key(SDL_SCANCODE_Q, false);
  motion(17, 33);
  MSG m;
  std::vector<MSG> got;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    // Other messages are taken but not dispatched, which keeps them out of the recorded log
    // compared below.
    if (!isInput(m.message)) continue;
    got.push_back(m);
    TranslateMessage(&m);
    DispatchMessageA(&m);
  }
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].message, (UINT)WM_KEYDOWN);
  EXPECT_EQ(got[0].wParam, (WPARAM)'Q');
  EXPECT_EQ(got[0].lParam & 0xFFFF, 1);              // repeat count
  EXPECT_EQ((got[0].lParam >> 30) & 1, 0);           // was up before
  EXPECT_EQ(got[1].message, (UINT)WM_CHAR);
  EXPECT_EQ(got[1].wParam, (WPARAM)'q');
  EXPECT_EQ(got[2].message, (UINT)WM_KEYUP);
  EXPECT_EQ(got[2].wParam, (WPARAM)'Q');
  EXPECT_EQ(((DWORD)got[2].lParam >> 30) & 3, 3u);  // previous state and transition
  EXPECT_EQ(got[3].message, (UINT)WM_MOUSEMOVE);
  EXPECT_EQ(GET_X_LPARAM(got[3].lParam), 17);
  EXPECT_EQ(GET_Y_LPARAM(got[3].lParam), 33);
  // The flags of a mouse move tell of held buttons, Shift and Ctrl; none is down here.
  EXPECT_EQ(got[3].wParam, (WPARAM)0);
  for (const MSG& g : got) EXPECT_EQ(g.hwnd, window);
  // The window procedure saw the same four through DispatchMessage.
  ASSERT_EQ(recorded().size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(recorded()[i].message, got[i].message);
    EXPECT_EQ(recorded()[i].wParam, got[i].wParam);
    EXPECT_EQ(recorded()[i].lParam, got[i].lParam);
  }
}

TEST_F(SystemInputTest, ControlCharactersFollowTheirKeyDown) {
  struct Case {
    SDL_Scancode key;
    bool ctrl;
    WPARAM vk;
    WPARAM ch;
  };
  // No text event is pushed for these keys, so the character has to come from the key press
  // itself. With Ctrl held a letter gives its place in the alphabet: 'M' is 77, and 77 - 64 = 13,
  // the same character as Return.
  const Case cases[] = {
      {SDL_SCANCODE_RETURN, false, VK_RETURN, 13}, {SDL_SCANCODE_KP_ENTER, false, VK_RETURN, 13},
      {SDL_SCANCODE_BACKSPACE, false, VK_BACK, 8}, {SDL_SCANCODE_TAB, false, VK_TAB, 9},
      {SDL_SCANCODE_ESCAPE, false, VK_ESCAPE, 27}, {SDL_SCANCODE_A, true, 'A', 1},
      {SDL_SCANCODE_M, true, 'M', 13},             {SDL_SCANCODE_Z, true, 'Z', 26},
  };
  for (const Case& c : cases) {
    drain();
    if (c.ctrl) key(SDL_SCANCODE_LCTRL, true);
    key(c.key, true);
    key(c.key, false);
    if (c.ctrl) key(SDL_SCANCODE_LCTRL, false);
    std::vector<MSG> got = takeInput();
    std::vector<MSG> keysOfCase;
    // A Ctrl case yields five messages, the first and last being Ctrl's own; dropping those leaves
    // key down, character and key up. The filter looks at wParam alone, so a Ctrl+Q case would
    // lose its character too: VK_CONTROL and that character are both 17.
    for (const MSG& m : got)
      if (m.wParam != VK_CONTROL) keysOfCase.push_back(m);
    ASSERT_EQ(keysOfCase.size(), 3u) << SDL_GetScancodeName(c.key);
    EXPECT_EQ(keysOfCase[0].message, (UINT)WM_KEYDOWN) << SDL_GetScancodeName(c.key);
    EXPECT_EQ(keysOfCase[0].wParam, c.vk) << SDL_GetScancodeName(c.key);
    EXPECT_EQ(keysOfCase[1].message, (UINT)WM_CHAR) << SDL_GetScancodeName(c.key);
    EXPECT_EQ(keysOfCase[1].wParam, c.ch) << SDL_GetScancodeName(c.key);
    EXPECT_EQ(keysOfCase[2].message, (UINT)WM_KEYUP) << SDL_GetScancodeName(c.key);
  }
}

TEST_F(SystemInputTest, PlainKeysGiveNoCharacterWithoutText) {
  drain();
  key(SDL_SCANCODE_LEFT, true);
  key(SDL_SCANCODE_F1, true);
  // Two key downs and nothing else: with no text event pushed, an arrow or function key must not
  // produce a WM_CHAR.
  std::vector<MSG> got = takeInput();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].wParam, (WPARAM)VK_LEFT);
  EXPECT_EQ((got[0].lParam >> 24) & 1, 1);  // an extended key
  EXPECT_EQ(got[1].wParam, (WPARAM)VK_F1);
}

// F10 counts as a system key without Alt, so it is pressed and released before Alt goes down. X
// and its character become system messages only because Alt is held around them.
TEST_F(SystemInputTest, AltAndF10AreSystemKeys) {
  drain();
  key(SDL_SCANCODE_F10, true);
  key(SDL_SCANCODE_F10, false);
  key(SDL_SCANCODE_LALT, true);
  key(SDL_SCANCODE_X, true);
  text("x");
  key(SDL_SCANCODE_X, false);
  key(SDL_SCANCODE_LALT, false);
  std::vector<MSG> got = takeInput();
  const std::vector<std::pair<UINT, WPARAM>> expect = {
      {WM_SYSKEYDOWN, VK_F10}, {WM_SYSKEYUP, VK_F10}, {WM_SYSKEYDOWN, VK_MENU}, {WM_SYSKEYDOWN, 'X'},
      {WM_SYSCHAR, 'x'},       {WM_SYSKEYUP, 'X'},    {WM_SYSKEYUP, VK_MENU},
  };
  ASSERT_EQ(got.size(), expect.size());
  for (size_t i = 0; i < expect.size(); ++i) {
    EXPECT_EQ(got[i].message, expect[i].first) << i;
    EXPECT_EQ(got[i].wParam, expect[i].second) << i;
  }
  EXPECT_EQ((got[3].lParam >> 29) & 1, 1);  // context code: Alt held
}

// A character typed with the right Alt held is an ordinary character (AltGr
// makes "@" with Q on a German keyboard); with the left Alt it is a system one.
TEST_F(SystemInputTest, CharactersOfAltGrAreOrdinaryCharacters) {
  // Both Alt keys run the same five events, so the character is at index 2, behind the key downs
  // of Alt and Q. Only its message may differ between the two runs.
  for (SDL_Scancode alt : {SDL_SCANCODE_RALT, SDL_SCANCODE_LALT}) {
    SCOPED_TRACE(SDL_GetScancodeName(alt));
    drain();
    key(alt, true);
    key(SDL_SCANCODE_Q, true);
    text("@");
    key(SDL_SCANCODE_Q, false);
    key(alt, false);
    std::vector<MSG> got = takeInput();
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[2].message, UINT(alt == SDL_SCANCODE_RALT ? WM_CHAR : WM_SYSCHAR));
    EXPECT_EQ(got[2].wParam, WPARAM('@'));
  }
}

// GetKeyState answers as of the key messages taken so far: a key's handler sees
// Shift as it was when the key went down, though the whole press and the
// Shift's release were read in one pump (GetAsyncKeyState already says up).
TEST_F(SystemInputTest, KeyStateIsThatOfTheMessagesTaken) {
  drain();
  key(SDL_SCANCODE_RSHIFT, true);
  key(SDL_SCANCODE_A, true);
  text("A");
  key(SDL_SCANCODE_A, false);
  key(SDL_SCANCODE_RSHIFT, false);
  // The defaulted comparison lets the whole vector be compared at once below.
  struct Seen {
    UINT message;
    bool shift, rightShift, leftShift, a;
    bool operator==(const Seen&) const = default;
  };
  std::vector<Seen> seen;
  MSG m;
  // The states are asked for between one PeekMessageA and the next, which takeInput can't do: it
  // returns only after the last message is taken, when each key is up again.
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    if (!isInput(m.message)) continue;
    EXPECT_EQ(GetAsyncKeyState(VK_SHIFT) & 0x8000, 0);
    seen.push_back({m.message, GetKeyState(VK_SHIFT) < 0, GetKeyState(VK_RSHIFT) < 0, GetKeyState(VK_LSHIFT) < 0,
                    GetKeyState('A') < 0});
  }
  // Each row is the state just after that message was taken. 'A' turns true with its own key down
  // and false with its key up, while Shift stays true until the fifth message, its own release.
  // The left Shift stays false throughout, since the right one was pressed.
  const std::vector<Seen> expected = {
      {WM_KEYDOWN, true, true, false, false}, {WM_KEYDOWN, true, true, false, true},
      {WM_CHAR, true, true, false, true},     {WM_KEYUP, true, true, false, false},
      {WM_KEYUP, false, false, false, false},
  };
  EXPECT_TRUE(seen == expected);
}

TEST_F(SystemInputTest, RepeatedKeyDownIsMarked) {
  drain();
  key(SDL_SCANCODE_SPACE, true);
  // No key up lies between the two presses, so bit 30, the previous state, is 0 in the first
  // message and 1 in the second.
  key(SDL_SCANCODE_SPACE, true, true);
  std::vector<MSG> got = takeInput();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].message, (UINT)WM_KEYDOWN);
  EXPECT_EQ(got[1].message, (UINT)WM_KEYDOWN);
  EXPECT_EQ((got[0].lParam >> 30) & 1, 0);
  EXPECT_EQ((got[1].lParam >> 30) & 1, 1);
}

TEST_F(SystemInputTest, TextBeyondOneByteIsDropped) {
  drain();
  // The bytes C3 A9 decode to (3 << 6) | 0x29 = 0xE9, which one byte can hold. E2 82 AC decodes to
  // 0x20AC, which it can't, so that character gives no message while the "!" after it still does.
  text("\xC3\xA9\xE2\x82\xAC!");  // e acute (fits a byte), euro sign (does not), "!"
  std::vector<MSG> got = takeInput();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].wParam, (WPARAM)0xE9);
  EXPECT_EQ(got[1].wParam, (WPARAM)'!');
}

TEST_F(SystemInputTest, AsyncKeyStateFollowsHeldKeysAndButtons) {
  drain();
  key(SDL_SCANCODE_LSHIFT, true);
  key(SDL_SCANCODE_W, true);
  button(SDL_BUTTON_LEFT, true, 5, 5);
  button(SDL_BUTTON_MIDDLE, true, 5, 5);
  // The messages themselves are not needed: peeking for them makes the platform read the pushed
  // events before the states are asked for.
  takeInput();
  struct Case {
    int vk;
    bool held;
  };
  // VK_SHIFT answers for either Shift key, while the left and right codes tell them apart. The
  // entries expected to be up would catch an answer that reports everything as held.
  const Case held[] = {{VK_SHIFT, true},   {VK_LSHIFT, true},  {VK_RSHIFT, false}, {'W', true},
                       {VK_LBUTTON, true}, {VK_MBUTTON, true}, {VK_RBUTTON, false}, {'E', false}};
  // Only the high bit means held. The low bit can be set as well after a press, so the result
  // can't be compared whole.
  for (const Case& c : held) EXPECT_EQ((GetAsyncKeyState(c.vk) & 0x8000) != 0, c.held) << c.vk;
  key(SDL_SCANCODE_LSHIFT, false);
  key(SDL_SCANCODE_W, false);
  button(SDL_BUTTON_LEFT, false, 5, 5);
  button(SDL_BUTTON_RIGHT, true, 5, 5);
  takeInput();
  EXPECT_EQ(GetAsyncKeyState(VK_SHIFT) & 0x8000, 0);
  EXPECT_EQ(GetAsyncKeyState('W') & 0x8000, 0);
  EXPECT_EQ(GetAsyncKeyState(VK_LBUTTON) & 0x8000, 0);
  EXPECT_NE(GetAsyncKeyState(VK_RBUTTON) & 0x8000, 0);
  EXPECT_LT(GetAsyncKeyState(VK_RBUTTON), 0);  // the high bit is the sign of the result
  // The low bit tells of a press since the last query, once.
  key(SDL_SCANCODE_K, true);
  // Pressed and released before any query, K is up but was pressed: the first result is exactly 1.
  // Asking clears that bit, so the second is 0.
  key(SDL_SCANCODE_K, false);
  takeInput();
  EXPECT_EQ(GetAsyncKeyState('K'), 1);
  EXPECT_EQ(GetAsyncKeyState('K'), 0);
}

TEST_F(SystemInputTest, LosingFocusReleasesHeldKeys) {
  drain();
  key(SDL_SCANCODE_D, true);
  button(SDL_BUTTON_LEFT, true, 1, 1);
  takeInput();
  // Shows that D was held before the focus goes; otherwise the checks below would pass without
  // testing anything. No release event is pushed for the key or the button.
  ASSERT_LT(GetAsyncKeyState('D'), 0);
  windowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
  takeInput();
  EXPECT_EQ(GetAsyncKeyState('D') & 0x8000, 0);
  EXPECT_EQ(GetAsyncKeyState(VK_LBUTTON) & 0x8000, 0);
}

TEST_F(SystemInputTest, MouseMessagesCarryClientPositionAndKeyFlags) {
  drain();
  key(SDL_SCANCODE_RCTRL, true);
  button(SDL_BUTTON_LEFT, true, 40, 50);
  motion(41, 52);
  button(SDL_BUTTON_RIGHT, true, 41, 52);
  button(SDL_BUTTON_LEFT, false, 42, 53);
  button(SDL_BUTTON_RIGHT, false, 42, 53);
  std::vector<MSG> got = takeInput();
  std::vector<MSG> mouse;
  // Drops the key down of Ctrl, which takeInput returns along with the five mouse messages.
  for (const MSG& m : got)
    if (m.message >= WM_MOUSEFIRST) mouse.push_back(m);
  struct Expect {
    UINT message;
    WPARAM flags;
    int x, y;
  };
  // The flags describe the state after the event: a button's down message includes its own flag
  // and its up message no longer does. So the left button's release carries only the right button
  // and Ctrl, which stays held to the end.
  const Expect expect[] = {
      {WM_LBUTTONDOWN, MK_LBUTTON | MK_CONTROL, 40, 50},
      {WM_MOUSEMOVE, MK_LBUTTON | MK_CONTROL, 41, 52},
      {WM_RBUTTONDOWN, MK_LBUTTON | MK_RBUTTON | MK_CONTROL, 41, 52},
      {WM_LBUTTONUP, MK_RBUTTON | MK_CONTROL, 42, 53},
      {WM_RBUTTONUP, MK_CONTROL, 42, 53},
  };
  ASSERT_EQ(mouse.size(), std::size(expect));
  for (size_t i = 0; i < mouse.size(); ++i) {
    EXPECT_EQ(mouse[i].message, expect[i].message) << i;
    EXPECT_EQ(mouse[i].wParam, expect[i].flags) << i;
    EXPECT_EQ(GET_X_LPARAM(mouse[i].lParam), expect[i].x) << i;
    EXPECT_EQ(GET_Y_LPARAM(mouse[i].lParam), expect[i].y) << i;
  }
}

TEST_F(SystemInputTest, DoubleClickNeedsTheClassStyle) {
  drain();
  // The click count of 2 in this single event is what makes it a double click; no first click is
  // pushed, hence one message.
  button(SDL_BUTTON_LEFT, true, 1, 1, 2);
  std::vector<MSG> got = takeInput();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].message, (UINT)WM_LBUTTONDBLCLK);  // the fixture's class has CS_DBLCLKS
}

TEST_F(SystemInputTest, CapturedMouseGoesToTheCaptureWindow) {
  ASSERT_NE(registerClass("qorOtherWindow", DefWindowProcA), 0);
  HWND other = createWindow("qorOtherWindow", WS_POPUP, 100, 100, 50, 50);
  ASSERT_NE(other, nullptr);
  // Comes after the second window is created, so that messages from its creation are gone before
  // the move is pushed.
  drain();
  SetCapture(window);
  // Built by hand because motion() addresses its event to the fixture's window, and this one must
  // arrive at the other.
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.windowID = SDL_GetWindowID(qorSystem_GetSDLWindow(other));
  e.motion.x = 3;
  e.motion.y = 4;
  SDL_PushEvent(&e);
  std::vector<MSG> got = takeInput();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].hwnd, window);
  // The position is in the capturing window's client coordinates.
  POINT p{3, 4};
  // Goes through screen coordinates, since the two client areas start at different places. Were
  // they at 100, 100 and 20, 50, the point 3, 4 would become 103, 104 on the screen and 83, 54 in
  // the capturing window.
  ClientToScreen(other, &p);
  ScreenToClient(window, &p);
  EXPECT_EQ(GET_X_LPARAM(got[0].lParam), p.x);
  EXPECT_EQ(GET_Y_LPARAM(got[0].lParam), p.y);
  ReleaseCapture();
  DestroyWindow(other);
  // TearDown unregisters only the fixture's own class, so this one is removed here, after its
  // window is destroyed.
  UnregisterClassA("qorOtherWindow", GetModuleHandleA(nullptr));
}

}  // namespace
