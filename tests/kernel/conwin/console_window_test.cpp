// The drop-down console: the console key, its window procedure, the input line
// (editing keys, history, completion, Enter), paging, and its drawing read back
// from GL (slide, upper half only, urgent overlay, DrawText alignments).
#include <SDL.h>

#include <cmath>

#include "conwin_fixture.h"
#include "qor/kernel/console_test.h"
#include "qor/platform/sdlwindow.h"

namespace conwintest {
namespace {

std::vector<std::string> g_ran;
void ShellHandler(uint32_t id, int argc, const char** argv) {
  std::string call = "Shell#" + std::to_string(id);
  for (int i = 0; i < argc && argv; ++i)
    if (argv[i][0]) call += std::string(" ") + argv[i];
  g_ran.push_back(call);
}

// What reached the kernel's key routines and its cascade.
std::vector<std::string> g_kernelSaw;
void KeyDownSeen(HWND, int key) { g_kernelSaw.push_back("down" + std::to_string(key)); }
void KeyUpSeen(HWND, int key) { g_kernelSaw.push_back("up" + std::to_string(key)); }
LRESULT CascadeSeen(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_KEYDOWN || message == WM_KEYUP || message == WM_CHAR)
    g_kernelSaw.push_back("msg" + std::to_string(message) + ":" + std::to_string(wParam));
  if (message == WM_USER + 7) g_kernelSaw.push_back("user");
  if (message == WM_CLOSE) {
    g_kernelSaw.push_back("close");
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

class ConsoleInputTest : public ConsoleWindowTest {
 protected:
  void SetUp() override {
    ConsoleWindowTest::SetUp();
    g_ran.clear();
    g_kernelSaw.clear();
    ASSERT_EQ(qorConsole_RegisterCommand("Shell", "LoadWorld", 1, ShellHandler, 3000, 1, 0), S_OK);
  }
  void TearDown() override {
    qorKernel_SetKeyDownRoutine(nullptr);
    qorKernel_SetKeyUpRoutine(nullptr);
    qorKernel_SetWndProcCascade(qorKernel_DefaultWndProcCascade);
    ConsoleWindowTest::TearDown();
  }
};

TEST_F(ConsoleInputTest, ConsoleKeyShowsAndASecondPressHidesAfterTheSlide) {
  WNDPROC kernelProc = CurrentProc();
  int shown = -1;
  ASSERT_EQ(qorConsole_IsShow(&shown), S_OK);
  EXPECT_EQ(shown, 0);
  EXPECT_EQ(qorConsole_IsVisible(), 0);

  ConsoleKey();
  EXPECT_EQ(qorConsole_IsVisible(), 1);
  ASSERT_EQ(qorConsole_IsShow(&shown), S_OK);
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(CurrentProc(), &ConsoleWindowProc);
  EXPECT_EQ(qorConsoleWinTest_InputLine(), "");  // its character never enters the line
  EXPECT_EQ(qorConsole_Show(), E_FAIL);          // already shown

  g_now += 1000;
  Frame();
  ConsoleKey();
  EXPECT_EQ(CurrentProc(), kernelProc);  // the keyboard is the kernel's again at once
  EXPECT_EQ(qorConsole_IsVisible(), 1);  // ... while the slide out runs
  EXPECT_EQ(qorConsole_Hide(), E_FAIL);  // already sliding out
  EXPECT_EQ(qorConsole_Show(), E_FAIL);  // the console still counts as shown
  ConsoleKey();                          // so the key does nothing during the slide
  EXPECT_EQ(CurrentProc(), kernelProc);
  g_now += 399;
  Frame();
  EXPECT_EQ(qorConsole_IsVisible(), 1);
  g_now += 2;
  Frame();
  EXPECT_EQ(qorConsole_IsVisible(), 0);
  ASSERT_EQ(qorConsole_IsShow(&shown), S_OK);
  EXPECT_EQ(shown, 0);
  EXPECT_EQ(qorConsole_Hide(), E_FAIL);  // not shown

  ConsoleKey();  // shown again
  EXPECT_EQ(qorConsole_IsVisible(), 1);
  EXPECT_EQ(CurrentProc(), &ConsoleWindowProc);
}

TEST_F(ConsoleInputTest, WhileShownTheKernelSeesNoKeyboardMessages) {
  qorKernel_SetKeyDownRoutine(KeyDownSeen);
  qorKernel_SetKeyUpRoutine(KeyUpSeen);
  qorKernel_SetWndProcCascade(CascadeSeen);
  OpenConsole();
  g_kernelSaw.clear();
  Key('A', 'a');
  Key(VK_LEFT);
  Key(VK_TAB, 9);
  Post(WM_USER + 7, 0);  // anything else is handed on
  Drain();
  EXPECT_EQ(g_kernelSaw, std::vector<std::string>{"user"});

  Key(VK_OEM_3, '`');  // hides: from now on the kernel has the keyboard again
  g_kernelSaw.clear();
  Key('B', 'b');
  EXPECT_EQ(qorConsole_IsVisible(), 1);  // still sliding out
  const std::vector<std::string> expected = {"down66", "msg256:66", "msg258:98", "up66", "msg257:66"};
  EXPECT_EQ(g_kernelSaw, expected);
  EXPECT_EQ(qorConsoleWinTest_InputLine(), "Alias ");  // typed and completed while shown
}

TEST_F(ConsoleInputTest, TypedTextFromSdlEventsReachesTheInputLine) {
  OpenConsole();
  const Uint32 id = SDL_GetWindowID(qorSystem_GetSDLWindow(window_));
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  e.text.windowID = id;
  SDL_strlcpy(e.text.text, "Shell:Lo{", sizeof e.text.text);
  SDL_PushEvent(&e);
  Drain();
  EXPECT_EQ(qorConsoleWinTest_InputLine(), "Shell:Lo");  // the brace has no glyph
  EXPECT_EQ(qorConsoleWinTest_Cursor(), 8);
  for (bool down : {true, false}) {
    SDL_Event k{};
    k.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    k.key.windowID = id;
    k.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    k.key.keysym.scancode = SDL_SCANCODE_BACKSPACE;
    k.key.keysym.sym = SDLK_BACKSPACE;
    SDL_PushEvent(&k);
  }
  Drain();
  EXPECT_EQ(qorConsoleWinTest_InputLine(), "Shell:L");
}

// SDL's events for keys as a typist presses them, through the window layer's
// message path (key-downs, their characters, key-ups).
class SdlKeys {
 public:
  explicit SdlKeys(HWND window) : id_(SDL_GetWindowID(qorSystem_GetSDLWindow(window))) {}
  void Down(SDL_Scancode code, Uint16 mod = KMOD_NONE) { PushKey(SDL_KEYDOWN, code, mod); }
  void Up(SDL_Scancode code, Uint16 mod = KMOD_NONE) { PushKey(SDL_KEYUP, code, mod); }
  void Text(const char* text) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = id_;
    SDL_strlcpy(e.text.text, text, sizeof e.text.text);
    SDL_PushEvent(&e);
  }
  // A key with its character: down, the text, up.
  void Press(SDL_Scancode code, const char* text, Uint16 mod = KMOD_NONE) {
    Down(code, mod);
    if (text) Text(text);
    Up(code, mod);
  }
  // The console key (the one left of "1") pressed with Shift held: on a US
  // keyboard it gives "~".
  void ShiftConsoleKey() {
    Down(SDL_SCANCODE_LSHIFT, KMOD_LSHIFT);
    Press(SDL_SCANCODE_GRAVE, "~", KMOD_LSHIFT);
    Up(SDL_SCANCODE_LSHIFT);
  }

 private:
  void PushKey(Uint32 type, SDL_Scancode code, Uint16 mod) {
    SDL_Event e{};
    e.type = type;
    e.key.windowID = id_;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = code;
    e.key.keysym.sym = SDL_GetKeyFromScancode(code);
    e.key.keysym.mod = mod;
    SDL_PushEvent(&e);
  }
  Uint32 id_;
};

// The console key with Shift, on the window as SDL delivers it: while the
// console is shown it types a "~" and the console stays; when the key opens
// the console its character is not typed; without Shift the key shows and
// hides the console as before.
struct ConsoleKeyCase {
  const char* name;
  bool shownBefore;
  std::string line;  // typed before the key while shown
  bool shift;
  bool shownAfter;    // the console's procedure has the keyboard after the key
  const char* typed;  // what the key adds to the input line
};

TEST_F(ConsoleInputTest, ConsoleKeyWithShiftTypesATildeWhileShown) {
  const ConsoleKeyCase cases[] = {
      {"shown, Shift: types a tilde", true, "ab", true, true, "~"},
      {"shown, Shift, empty line: types a tilde", true, "", true, true, "~"},
      {"shown, Shift, full line: stays, types nothing", true, std::string(126, 'x'), true, true, ""},
      {"shown, no Shift: hides", true, "ab", false, false, ""},
      {"hidden, Shift: shows, types nothing", false, "", true, true, ""},
      {"hidden, no Shift: shows", false, "", false, true, ""},
  };
  SdlKeys keys(window_);
  for (const ConsoleKeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.shownBefore) {
      OpenConsole();
      Key(VK_ESCAPE);
      Type(c.line);
    }
    const std::string before = qorConsoleWinTest_InputLine();
    if (c.shift) {
      keys.ShiftConsoleKey();
    } else {
      keys.Press(SDL_SCANCODE_GRAVE, "`");
    }
    Drain();
    EXPECT_EQ(CurrentProc() == &ConsoleWindowProc, c.shownAfter);
    EXPECT_EQ(qorConsoleWinTest_InputLine(), before + c.typed);
    // Back to hidden for the next case: the slide out runs to its end.
    if (qorConsole_Hide() == S_OK || qorConsole_IsVisible()) {
      g_now += 1000;
      Frame();
    }
    ASSERT_EQ(qorConsole_IsVisible(), 0);
  }
}

// A line with a "~" typed whole from SDL's key events: the keys after the
// tilde stay in the line (none reaches the kernel: Space would fire, C would
// change the camera) and the line runs with its tilde.
TEST_F(ConsoleInputTest, ALineWithATildeTypedFromSdlKeysRunsWhole) {
  qorKernel_SetKeyDownRoutine(KeyDownSeen);
  qorKernel_SetKeyUpRoutine(KeyUpSeen);
  qorKernel_SetWndProcCascade(CascadeSeen);
  OpenConsole();
  g_kernelSaw.clear();
  SdlKeys keys(window_);
  keys.Text("Shell:LoadWorld");
  keys.Press(SDL_SCANCODE_SPACE, " ");
  keys.ShiftConsoleKey();
  keys.Text("/my.");
  keys.Press(SDL_SCANCODE_C, "c");
  keys.Text("fg");
  Drain();
  EXPECT_EQ(CurrentProc(), &ConsoleWindowProc);
  EXPECT_EQ(qorConsoleWinTest_InputLine(), "Shell:LoadWorld ~/my.cfg");
  EXPECT_EQ(qorConsoleWinTest_Cursor(), 24);
  keys.Press(SDL_SCANCODE_RETURN, nullptr);
  Drain();
  EXPECT_EQ(g_kernelSaw, std::vector<std::string>{});
  EXPECT_EQ(qorConsoleWinTest_InputLine(), "");
  EXPECT_EQ(g_ran, std::vector<std::string>{"Shell#3000 ~/my.cfg"});
}

// The console key on keyboard layouts that give it different characters: it
// hides the shown console whenever it goes down without Shift and types a "~"
// with Shift, whatever its character; the key's own character is typed neither
// into the line nor, after the console hides, into the game. Each key is pushed
// with its Shift and read in one pump, as a slow frame takes them.
struct ConsoleKeyLayout {
  const char* name;
  const char* plain;    // the key's text without Shift (null: a dead key)
  const char* shifted;  // ... and with Shift
};
void PrintTo(const ConsoleKeyLayout& layout, std::ostream* out) { *out << layout.name; }

class ConsoleKeyLayoutTest : public ConsoleInputTest, public ::testing::WithParamInterface<ConsoleKeyLayout> {
 protected:
  // Presses the console key (with Shift when asked), then reads every message.
  void PressConsoleKey(bool shift) {
    SdlKeys keys(window_);
    if (shift) keys.Down(SDL_SCANCODE_LSHIFT, KMOD_LSHIFT);
    keys.Press(SDL_SCANCODE_GRAVE, shift ? GetParam().shifted : GetParam().plain, shift ? KMOD_LSHIFT : KMOD_NONE);
    if (shift) keys.Up(SDL_SCANCODE_LSHIFT);
    Drain();
  }
  // Characters that reached the kernel's procedure.
  static std::vector<std::string> KernelCharacters() {
    std::vector<std::string> chars;
    for (const std::string& seen : g_kernelSaw)
      if (seen.rfind("msg" + std::to_string(WM_CHAR) + ":", 0) == 0) chars.push_back(seen);
    return chars;
  }
};

TEST_P(ConsoleKeyLayoutTest, HidesWithoutShiftAndTypesATildeWithShift) {
  qorKernel_SetWndProcCascade(CascadeSeen);

  PressConsoleKey(false);  // shows; its character is not typed
  EXPECT_EQ(CurrentProc(), &ConsoleWindowProc);
  EXPECT_EQ(qorConsoleWinTest_InputLine(), "");
  g_now += 1000;

  Type("ab");
  PressConsoleKey(true);  // a tilde, the console stays
  EXPECT_EQ(CurrentProc(), &ConsoleWindowProc);
  EXPECT_EQ(qorConsoleWinTest_InputLine(), "ab~");
  EXPECT_EQ(qorConsoleWinTest_Cursor(), 3);
  PressConsoleKey(true);
  EXPECT_EQ(qorConsoleWinTest_InputLine(), "ab~~");

  g_kernelSaw.clear();
  PressConsoleKey(false);  // hides, whatever its character
  EXPECT_NE(CurrentProc(), &ConsoleWindowProc);
  EXPECT_EQ(qorConsoleWinTest_InputLine(), "ab~~");
  EXPECT_EQ(KernelCharacters(), std::vector<std::string>{});  // nothing typed into the game
  g_now += 1000;
  Frame();
  ASSERT_EQ(qorConsole_IsVisible(), 0);

  PressConsoleKey(true);  // with Shift it shows the hidden console and types nothing
  EXPECT_EQ(CurrentProc(), &ConsoleWindowProc);
  EXPECT_EQ(qorConsoleWinTest_InputLine(), "ab~~");
  g_now += 1000;
  Type(std::string(126 - 4, 'x'));
  PressConsoleKey(true);  // a full line takes no more
  EXPECT_EQ(qorConsoleWinTest_InputLine().size(), 126u);
  EXPECT_EQ(CurrentProc(), &ConsoleWindowProc);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, ConsoleKeyLayoutTest,
    ::testing::Values(ConsoleKeyLayout{"GraveThenTilde", "`", "~"},     // US
                      ConsoleKeyLayout{"TildeThenGrave", "~", "`"},     // tilde without Shift
                      ConsoleKeyLayout{"DeadCircumflexThenDegree", nullptr, "\xC2\xB0"},  // German
                      ConsoleKeyLayout{"BackslashThenBar", "\\", "|"}),                  // Italian
    [](const ::testing::TestParamInfo<ConsoleKeyLayout>& info) { return std::string(info.param.name); });

// Shown otherwise than by the console key (the Show command, a program), the
// console takes the characters that wait in the queue as typed.
TEST_F(ConsoleInputTest, ShownWithoutTheKeyItLosesNoCharacter) {
  Post(WM_CHAR, 'x');
  ASSERT_EQ(qorConsole_Show(), S_OK);
  Drain();
  EXPECT_EQ(qorConsoleWinTest_InputLine(), "x");
}

// Characters made with AltGr (the right Alt) are typed, as a German keyboard
// makes "@" (AltGr+Q), "~" (AltGr and the "+" key), a backslash (AltGr and the
// "ß" key) and "{" (AltGr+7, no glyph); the left Alt with a key is a shortcut
// and types nothing. No key of them reaches the kernel's key handling.
struct AltCharacterCase {
  const char* name;
  SDL_Scancode alt;
  SDL_Scancode key;
  const char* text;
  const char* typed;
};

TEST_F(ConsoleInputTest, CharactersMadeWithAltGrAreTyped) {
  const AltCharacterCase cases[] = {
      {"AltGr+Q: at sign", SDL_SCANCODE_RALT, SDL_SCANCODE_Q, "@", "@"},
      {"AltGr and plus: tilde", SDL_SCANCODE_RALT, SDL_SCANCODE_RIGHTBRACKET, "~", "~"},
      {"AltGr and sharp s: backslash", SDL_SCANCODE_RALT, SDL_SCANCODE_MINUS, "\\", "\\"},
      {"AltGr+7: brace, no glyph", SDL_SCANCODE_RALT, SDL_SCANCODE_7, "{", ""},
      {"left Alt+X: a shortcut", SDL_SCANCODE_LALT, SDL_SCANCODE_X, "x", ""},
  };
  qorKernel_SetKeyDownRoutine(KeyDownSeen);
  OpenConsole();
  SdlKeys keys(window_);
  for (const AltCharacterCase& c : cases) {
    SCOPED_TRACE(c.name);
    Key(VK_ESCAPE);
    g_kernelSaw.clear();
    const Uint16 mod = c.alt == SDL_SCANCODE_RALT ? KMOD_RALT : KMOD_LALT;
    keys.Down(c.alt, mod);
    keys.Press(c.key, c.text, mod);
    keys.Up(c.alt);
    Drain();
    EXPECT_EQ(qorConsoleWinTest_InputLine(), c.typed);
    EXPECT_EQ(CurrentProc(), &ConsoleWindowProc);
    EXPECT_EQ(g_kernelSaw, std::vector<std::string>{});
  }
}

struct EditCase {
  const char* typed;
  std::vector<int> keys;
  const char* line;
  int cursor;
};

TEST_F(ConsoleInputTest, EditingKeysChangeTheLineAndCursor) {
  const EditCase cases[] = {
      {"abc", {}, "abc", 3},
      {"abc", {VK_BACK}, "ab", 2},
      {"abc", {VK_LEFT, VK_BACK}, "ac", 1},
      {"abc", {VK_HOME, VK_DELETE}, "bc", 0},
      {"abc", {VK_HOME, VK_RIGHT, VK_DELETE}, "ac", 1},
      {"abc", {VK_LEFT, VK_LEFT, VK_END}, "abc", 3},
      {"abc", {VK_ESCAPE}, "", 0},
      {"abc", {VK_HOME, VK_LEFT}, "abc", 0},  // kept within the line
      {"abc", {VK_RIGHT}, "abc", 3},
      {"abc", {VK_END, VK_DELETE}, "abc", 3},
      {"abc", {VK_HOME, VK_BACK}, "abc", 0},
  };
  OpenConsole();
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.typed + std::string(" keys ") + std::to_string(c.keys.size()));
    Key(VK_ESCAPE);
    Type(c.typed);
    for (int k : c.keys) Key(k);
    EXPECT_EQ(qorConsoleWinTest_InputLine(), c.line);
    EXPECT_EQ(qorConsoleWinTest_Cursor(), c.cursor);
  }
  // Insertion at the cursor, and characters without a glyph: only a "~" is
  // typed of those.
  Key(VK_ESCAPE);
  Type("ac");
  Key(VK_LEFT);
  Type("b");
  Type("{}|\xE9\x7F\x01");
  EXPECT_EQ(qorConsoleWinTest_InputLine(), "abc");
  EXPECT_EQ(qorConsoleWinTest_Cursor(), 2);
  Type("~");
  EXPECT_EQ(qorConsoleWinTest_InputLine(), "ab~c");
  EXPECT_EQ(qorConsoleWinTest_Cursor(), 3);
  Key(VK_BACK);
  Post(WM_CHAR, 0x20AC);  // beyond a byte
  Drain();
  EXPECT_EQ(qorConsoleWinTest_InputLine(), "abc");
}

TEST_F(ConsoleInputTest, EnterRunsTheLineAndKeepsItInTheHistory) {
  OpenConsole();
  Type("  Shell:LoadWorld  Town  ");
  Key(VK_RETURN, 13);
  EXPECT_EQ(g_ran, std::vector<std::string>{"Shell#3000 Town"});
  EXPECT_EQ(qorConsoleWinTest_InputLine(), "");
  EXPECT_NE(qorConsoleTest_Text().find(">Shell:LoadWorld  Town\n"), std::string::npos);  // the echo

  Type("echo on");
  Key(VK_RETURN, 13);
  Key(VK_UP);
  EXPECT_EQ(qorConsoleWinTest_InputLine(), "echo on");
  EXPECT_EQ(qorConsoleWinTest_Cursor(), 7);
  Key(VK_UP);
  EXPECT_EQ(qorConsoleWinTest_InputLine(), "Shell:LoadWorld  Town");
  Key(VK_DOWN);
  Key(VK_DOWN);
  EXPECT_EQ(qorConsoleWinTest_InputLine(), "");  // the empty entry after the newest
  Key(VK_RETURN, 13);                            // an empty line runs nothing
  EXPECT_EQ(g_ran.size(), 1u);
}

struct CompletionCase {
  const char* typed;
  const char* completed;
};

TEST_F(ConsoleInputTest, TabCompletesCommandsAndGroups) {
  const CompletionCase cases[] = {
      {"Shell:lo", "Shell:LoadWorld "},
      {"shell:  LOADW", "shell:  LoadWorld "},
      {"Shell:+lo", "Shell:+LoadWorld "},
      {"  Shell:lo  ", "Shell:LoadWorld "},
      {"she", "Shell:"},             // no root command begins with "she"
      {"con", "console:"},
      {"console:h", "console:Hide "},
      {"ec", "echo "},                // a root command comes first
      {"-mo", "-Move "},
      {"Shell:Exe", "Shell:Exec "},  // the root group is the fall-back
      {"Shell:LoadWorld", "Shell:LoadWorld"},  // nothing longer
      {"Shell:", "Shell:"},                    // no word
      {"xyz", "xyz"},
      {"Shell:xyz", "Shell:xyz"},
      {"", ""},
  };
  OpenConsole();
  for (const CompletionCase& c : cases) {
    SCOPED_TRACE(c.typed);
    Key(VK_ESCAPE);
    Type(c.typed);
    Key(VK_HOME);
    Key(VK_TAB, 9);
    EXPECT_EQ(qorConsoleWinTest_InputLine(), c.completed);
    EXPECT_EQ(qorConsoleWinTest_Cursor(), int(qorConsoleWinTest_InputLine().size()));
  }
  // In a group of its own, a bare word completes within that group.
  Key(VK_ESCAPE);
  Type("Shell:");
  Key(VK_RETURN, 13);
  ASSERT_EQ(qorConsoleTest_CurrentGroup(), "Shell");
  Type("lo");
  Key(VK_TAB, 9);
  EXPECT_EQ(qorConsoleWinTest_InputLine(), "LoadWorld ");
  Type("Dune");
  Key(VK_RETURN, 13);
  EXPECT_EQ(g_ran, std::vector<std::string>{"Shell#3000 Dune"});
}

TEST_F(ConsoleInputTest, PageKeysStayWithinTheText) {
  OpenConsole();
  for (int i = 0; i < 60; ++i) qorConsole_Print("line %d\n", i);
  ASSERT_EQ(qorConsoleWinTest_Scroll(), 0);
  Key(VK_NEXT);
  EXPECT_EQ(qorConsoleWinTest_Scroll(), 0);  // nothing newer
  Key(VK_PRIOR);
  EXPECT_EQ(qorConsoleWinTest_Scroll(), 1);
  for (int i = 0; i < 50; ++i) Key(VK_PRIOR);
  const int oldest = qorConsoleWinTest_Scroll();
  EXPECT_GT(oldest, 1);
  EXPECT_LT(oldest, 40);
  Frame();
  const Extent top = Lit();
  Key(VK_NEXT);
  EXPECT_EQ(qorConsoleWinTest_Scroll(), oldest - 1);
  qorConsole_Print("more\n");  // printing returns to the newest text
  EXPECT_EQ(qorConsoleWinTest_Scroll(), 0);
  EXPECT_FALSE(top.Empty());
}

TEST_F(ConsoleInputTest, HeldBindIsReleasedWhenTheConsoleOpens) {
  static int held = 0;
  static std::vector<int> signs;
  signs.clear();
  qorConsole_RegisterCommand("Shell", "Walk", 0, [](uint32_t, int argc, const char**) { signs.push_back(argc); },
                             3001, 0, 1);
  QorConsoleTestPlatform platform{FakeTick, [](int vk) -> int16_t { return (vk == 'W' && held) ? int16_t(0x8000) : 0; },
                                  [] { return 1; }};
  qorConsoleTest_SetPlatform(&platform);
  ASSERT_EQ(qorConsole_ExecuteString("Bind W \"Shell:+Walk\""), S_OK);
  held = 1;
  Frame();  // the hidden console polls the binds
  EXPECT_EQ(signs, std::vector<int>{1});
  ConsoleKey();
  EXPECT_EQ(signs, (std::vector<int>{1, 0}));
  g_now += 1000;
  Frame();  // shown: no polling
  EXPECT_EQ(signs.size(), 2u);
  ConsoleKey();
  g_now += 1000;
  Frame();  // the slide out ends
  Frame();  // hidden again: the held key presses once more
  EXPECT_EQ(signs, (std::vector<int>{1, 0, 1}));
  // Urgent lines on screen do not stop the polling.
  ASSERT_EQ(qorConsole_UrgentPrint("note"), S_OK);
  held = 0;
  Frame();
  EXPECT_EQ(signs, (std::vector<int>{1, 0, 1, 0}));
  EXPECT_GT(NonBlackRows(0, height_ / 2), 0);
  qorConsoleTest_SetPlatform(nullptr);
}

TEST_F(ConsoleInputTest, BindTestModeRunsBindsFromKeyMessages) {
  static std::vector<int> signs;
  signs.clear();
  qorConsole_RegisterCommand("Shell", "Jump", 0, [](uint32_t, int argc, const char**) { signs.push_back(argc); },
                             3002, 0, 1);
  ASSERT_EQ(qorConsole_ExecuteString("Bind J \"Shell:+Jump\""), S_OK);
  OpenConsole();
  Type("hi");
  Key(VK_RETURN, 13);
  ASSERT_EQ(qorConsoleTest_BindTestMode(), 1);
  Post(WM_KEYDOWN, 'J');
  Drain();
  EXPECT_EQ(signs, std::vector<int>{1});
  Post(WM_KEYUP, 'J');
  Drain();
  EXPECT_EQ(signs, (std::vector<int>{1, 0}));
  Key(VK_BACK);  // no editing in this mode
  EXPECT_EQ(qorConsoleWinTest_InputLine(), "");
  Type("hi");
  Key(VK_RETURN, 13);
  EXPECT_EQ(qorConsoleTest_BindTestMode(), 0);
  Type("x");
  Key(VK_BACK);
  EXPECT_EQ(qorConsoleWinTest_InputLine(), "");
}

TEST_F(ConsoleInputTest, PagingWaitsForAKeyAndWmQuitIsPassedOn) {
  qorConsoleWinTest_WaitWhenHeadless(1);
  OpenConsole();
  // The listing waits after every few rows; each queued character ends one wait,
  // and the quit behind them ends the rest and still reaches the main loop.
  for (int i = 0; i < 3; ++i) Post(WM_CHAR, 'x');
  PostQuitMessage(0);
  ASSERT_EQ(qorConsole_ExecuteString("? /p"), S_OK);
  EXPECT_EQ(qorConsoleWinTest_Waiting(), 0);
  EXPECT_EQ(qorConsoleWinTest_InputLine(), "");  // the waits took the characters
  const std::string text = qorConsoleTest_Text();
  size_t waits = 0;
  for (size_t p = text.find("Press any Key."); p != std::string::npos; p = text.find("Press any Key.", p + 1)) ++waits;
  EXPECT_GE(waits, 4u);
  MSG msg;
  bool quit = false;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) quit = quit || msg.message == WM_QUIT;
  EXPECT_TRUE(quit);

  // WM_CLOSE cancels a wait and is consumed: the kernel never sees it.
  qorKernel_SetWndProcCascade(CascadeSeen);
  g_kernelSaw.clear();
  Post(WM_CLOSE, 0);
  PostQuitMessage(0);
  ASSERT_EQ(qorConsole_ExecuteString("? /p"), S_OK);
  EXPECT_TRUE(g_kernelSaw.empty());
  EXPECT_TRUE(IsWindow(window_));
  // Without a wait, WM_CLOSE goes on to the kernel.
  Post(WM_CLOSE, 0);
  Drain();
  EXPECT_EQ(g_kernelSaw, std::vector<std::string>{"close"});
}

TEST_F(ConsoleInputTest, PagingReturnsAtOnceWithoutADisplay) {
  OpenConsole();
  Post(WM_CHAR, 'x');
  ASSERT_EQ(qorConsole_ExecuteString("? /p"), S_OK);  // would block if it waited
  Drain();
  EXPECT_EQ(qorConsoleWinTest_InputLine(), "x");
}

// ----------------------------------------------------------------- drawing

class ConsoleDrawTest : public ConsoleWindowTest {};

TEST_F(ConsoleDrawTest, ShownConsoleCoversTheUpperHalfOnly) {
  Frame();
  EXPECT_EQ(NonBlackRows(0, height_), 0);  // hidden: nothing drawn

  OpenConsole();
  Frame();
  const int middle = height_ / 2;
  // The background (0x6F0000FF over black) fills the upper half except the text.
  EXPECT_EQ(Pixel(width_ / 2, 2) & 0xFFFF00u, 0u);
  EXPECT_NEAR(int(Pixel(width_ / 2, 2) & 0xFF), 0x6F, 3);
  EXPECT_NEAR(int(Pixel(width_ / 3, middle - 30) & 0xFF), 0x6F, 3);
  // The input bar (0xAF00AAAA) lies just below it, and below that nothing.
  const uint32_t bar = Pixel(width_ - 3, middle + 10);
  EXPECT_EQ(bar >> 16, 0u);
  EXPECT_NEAR(int((bar >> 8) & 0xFF), 0x74, 3);
  EXPECT_NEAR(int(bar & 0xFF), 0x74, 3);
  EXPECT_EQ(NonBlackRows(middle + 21, height_), 0);
  // The scroll bar thumb (0xCECECECE) at right - 15.
  EXPECT_GT(int((Pixel(width_ - 15, 12) >> 16) & 0xFF), 0x80);
  // Text: the console's greeting stands in white glyph pixels in the upper half.
  EXPECT_FALSE(Lit(200, 0, middle).Empty());
}

TEST_F(ConsoleDrawTest, InputLineAndCaretAreDrawnBelowTheConsole) {
  OpenConsole();
  Frame();
  const int middle = height_ / 2;
  const auto litBelow = [&] {
    int n = 0;
    for (int y = middle; y < middle + 21; ++y)
      for (int x = 0; x < width_; ++x) n += int((Pixel(x, y) >> 16) & 0xFF) > 150;
    return n;
  };
  const int prompt = litBelow();  // ">" and maybe the caret
  EXPECT_GT(prompt, 0);
  ConsoleKey();                   // hide, then show again: a clean slide
  g_now += 1000;
  Frame();
  ConsoleKey();
  g_now += 1000;
  Type("HELLO");
  Frame();
  EXPECT_GT(litBelow(), prompt + 40);
}

TEST_F(ConsoleDrawTest, CaretBlinksAndFollowsTheCursor) {
  OpenConsole();
  const int middle = height_ / 2;
  // c = cursor + length of the group + 1; the caret spans c * 11 + 6 .. c * 11 + 18.
  const auto caretAt = [&](int c) { return Pixel(c * 11 + 12, middle + 17) == 0xFFFFFFu; };
  Key(VK_END);  // a key shows the caret and restarts its blink
  Frame();
  EXPECT_TRUE(caretAt(1));
  g_now += 201;
  Frame();
  EXPECT_FALSE(caretAt(1));
  g_now += 201;
  Frame();
  EXPECT_TRUE(caretAt(1));
  Type("ab");
  Key(VK_LEFT);
  Frame();
  EXPECT_TRUE(caretAt(2));
  EXPECT_FALSE(caretAt(1));
  ASSERT_EQ(qorConsole_SetFontColor(0xFFFF0000u), S_OK);  // the caret takes the current colour
  Key(VK_HOME);
  Frame();
  EXPECT_EQ(Pixel(1 * 11 + 12, middle + 17), 0xFF0000u);
}

TEST_F(ConsoleDrawTest, SlideInBouncesAndSlideOutLeavesUpwards) {
  const int middle = height_ / 2;
  ConsoleKey();
  Frame();  // t = 0: the whole console is above the window; its input bar at the top
  EXPECT_EQ(Pixel(width_ / 2, middle / 2), 0u);
  EXPECT_NEAR(int(Pixel(width_ - 3, 10) & 0xFF), 0x74, 3);

  g_now += 80;  // t = 0.2: in place
  Frame();
  EXPECT_NEAR(int(Pixel(width_ / 3, middle - 6) & 0xFF), 0x6F, 3);
  EXPECT_NEAR(int(Pixel(width_ - 3, middle + 10) & 0xFF), 0x74, 3);

  g_now += 80;  // t = 0.4: overshoots downwards by bottom * e^-1.2
  Frame();
  const int overshoot = int(std::lround(middle * std::exp(-1.2)));
  EXPECT_NEAR(int(Pixel(width_ - 3, middle + overshoot + 10) & 0xFF), 0x74, 3);
  EXPECT_NEAR(int(Pixel(width_ / 3, middle + overshoot / 2) & 0xFF), 0x6F, 3);

  g_now += 1000;
  Frame();
  ConsoleKey();  // slide out: t = 0.1 moves everything up by bottom / 2
  g_now += 40;
  Frame();
  EXPECT_NEAR(int(Pixel(width_ / 3, middle / 4) & 0xFF), 0x6F, 3);
  EXPECT_EQ(Pixel(width_ / 3, middle * 3 / 4) & 0xFF, 0u);
  EXPECT_NEAR(int(Pixel(width_ - 3, middle / 2 + 10) & 0xFF), 0x74, 3);
  EXPECT_EQ(NonBlackRows(middle, height_), 0);

  g_now += 400;
  Frame();
  EXPECT_EQ(NonBlackRows(0, height_), 0);
  EXPECT_EQ(qorConsole_IsVisible(), 0);
}

TEST_F(ConsoleDrawTest, BackgroundColourAndAnimationTimeApply) {
  ASSERT_EQ(qorConsole_SetAnimationTime(0), S_OK);
  ASSERT_EQ(qorConsole_SetBackgroundColor(0xFFFF0000u), S_OK);
  ConsoleKey();
  Frame();  // no slide at all
  EXPECT_EQ(Pixel(width_ / 3, height_ / 2 - 6), 0xFF0000u);
  ASSERT_EQ(qorConsole_ExecuteString("console:BgColor 0 255 0"), S_OK);
  Frame();
  EXPECT_EQ(Pixel(width_ / 3, height_ / 2 - 6), 0x00FF00u);
}

TEST_F(ConsoleDrawTest, ResizedWindowLaysTheConsoleOutAgain) {
  OpenConsole();
  RECT outer{};
  GetWindowRect(window_, &outer);
  ASSERT_TRUE(MoveWindow(window_, outer.left, outer.top, (outer.right - outer.left) + 80,
                         (outer.bottom - outer.top) + 60, TRUE));
  Drain();
  RECT client{};
  GetClientRect(window_, &client);
  ASSERT_GT(client.bottom, height_);
  const int oldHeight = height_;
  width_ = client.right;
  height_ = client.bottom;
  Frame();
  // The offscreen surface keeps its first size, so the pixels looked at lie
  // inside both: where the old console ended the new one goes on.
  const int oldMiddle = oldHeight / 2, newMiddle = height_ / 2;
  ASSERT_GT(newMiddle, oldMiddle + 24);
  EXPECT_NEAR(int(Pixel(60, oldMiddle + 22) & 0xFF), 0x6F, 3);   // background below the old bar
  EXPECT_NEAR(int(Pixel(60, newMiddle + 12) & 0xFF), 0x74, 3);   // the bar under the new half
  EXPECT_EQ(NonBlackRows(newMiddle + 21, height_), 0);
}

// A line longer than the console is wide wraps onto the lines below it, on the
// shown console and in the urgent lines: no glyph passes the right edge (where
// the scroll bar runs), and the first line is full before it wraps.
TEST_F(ConsoleDrawTest, ALongLineWrapsAtTheRightEdge) {
  const std::string longLine(500, 'M');
  for (bool urgent : {true, false}) {
    SCOPED_TRACE(urgent ? "urgent lines" : "shown console");
    qorConsole_ExecuteString("Clear");
    if (urgent) {
      ASSERT_EQ(qorConsole_UrgentPrint("%s", longLine.c_str()), S_OK);
    } else {
      ASSERT_EQ(qorConsole_Print("%s\n", longLine.c_str()), S_OK);
      OpenConsole();
    }
    Frame();
    const int middle = height_ / 2;
    // Glyph pixels: white on the console, yellow (no blue) in the urgent lines.
    const auto glyph = [&](int x, int y) {
      const uint32_t p = Pixel(x, y);
      return (p >> 16) > 230 && ((p >> 8) & 0xFF) > 230 && (urgent || (p & 0xFF) > 230);
    };
    // Runs of rows holding glyph pixels: the drawn lines.
    struct Run {
      int top, maxX;
    };
    std::vector<Run> runs;
    bool inRun = false;
    for (int y = 0; y < middle; ++y) {
      int maxX = -1;
      for (int x = 0; x < width_; ++x)
        if (glyph(x, y)) maxX = x;
      if (maxX < 0) {
        inRun = false;
        continue;
      }
      if (!inRun) runs.push_back({y, maxX});
      inRun = true;
      runs.back().maxX = std::max(runs.back().maxX, maxX);
    }
    ASSERT_GE(runs.size(), 3u);
    for (const Run& r : runs) EXPECT_LT(r.maxX, width_ - 22) << "line at " << r.top;
    EXPECT_GT(runs.front().maxX, width_ - 22 - 2 * 16) << "the first line is full before it wraps";
  }
}

// A user's "~" is no colour code on the drop-down console or in the urgent
// lines: the line draws as the same line without the "~" (the font has no
// glyph for it), every character after it drawn, in the colour it had.
TEST_F(ConsoleDrawTest, AUsersTildeEatsNothingWhenDrawn) {
  for (bool urgent : {true, false}) {
    SCOPED_TRACE(urgent ? "urgent lines" : "shown console");
    auto picture = [&](const char* name) {
      for (int i = 0; i < 10 && qorConsoleTest_UrgentMode(); ++i) {  // the lines before expire
        g_now += 2100;
        Frame();
      }
      qorConsole_ExecuteString("Clear");
      qorConsole_SetFontColor(0xFF40FF40u);
      if (urgent) {
        EXPECT_EQ(qorConsole_UrgentPrint("Can't find file: %s", name), S_OK);
      } else {
        EXPECT_EQ(qorConsole_Print("Can't find file: %s\n", name), S_OK);
        if (!qorConsole_IsVisible()) OpenConsole();
      }
      Frame();
      std::vector<uint32_t> rows;
      for (int y = 0; y < height_ / 2; ++y)
        for (int x = 0; x < width_; ++x) rows.push_back(Pixel(x, y));
      return rows;
    };
    const std::vector<uint32_t> plain = picture("abcdefg"), typed = picture("a~bcdefg");
    EXPECT_TRUE(plain == typed) << "the line with a tilde draws otherwise";
    const std::vector<uint32_t> shorter = picture("afg");
    EXPECT_FALSE(plain == shorter) << "the pictures must tell the texts apart";
  }
}

TEST_F(ConsoleDrawTest, UrgentLinesShowWhileHiddenAndExpire) {
  ASSERT_EQ(qorConsole_UrgentPrint("ALERT ONE\nALERT TWO"), S_OK);
  Frame();
  // Urgent colour 0xFFFFFF01: yellow glyphs, no background, in the upper half.
  int yellow = 0, other = 0;
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x) {
      const uint32_t p = Pixel(x, y);
      if (p == 0) continue;
      const bool isYellow = (p & 0xFF) < 8 && ((p >> 16) & 0xFF) == ((p >> 8) & 0xFF);
      (isYellow ? yellow : other) += 1;
      if (y >= height_ / 2) ++other;
    }
  EXPECT_GT(yellow, 50);
  EXPECT_EQ(other, 0);
  const Extent first = Lit(0);
  g_now += 2000;
  Frame();  // not yet expired
  EXPECT_EQ(Lit(0).count, first.count);

  g_now += 1;
  Frame();  // the first line expired: the second moves up into its place
  const Extent second = Lit(0);
  ASSERT_FALSE(second.Empty());
  EXPECT_EQ(second.minY, first.minY);
  EXPECT_LT(second.maxY, first.maxY - 10);
  g_now += 2001;
  Frame();
  Frame();
  EXPECT_EQ(NonBlackRows(0, height_), 0);
  EXPECT_EQ(qorConsoleTest_UrgentMode(), 0);
}

// ----------------------------------------------------------------- DrawText

struct AlignCase {
  QORCONSOLE_TEXTALIGN horizontal, vertical;
  const char* name;
};

TEST_F(ConsoleDrawTest, DrawTextPlacesGlyphsByAlignment) {
  const int left = 40, top = 60, right = 280, bottom = 180;
  const AlignCase cases[] = {
      {QORCONSOLE_TEXTALIGN_LEFT, QORCONSOLE_TEXTALIGN_TOP, "left top"},
      {QORCONSOLE_TEXTALIGN_RIGHT, QORCONSOLE_TEXTALIGN_BOTTOM, "right bottom"},
      {QORCONSOLE_TEXTALIGN_CENTER, QORCONSOLE_TEXTALIGN_VCENTER, "centre"},
      {QORCONSOLE_TEXTALIGN_SPREAD, QORCONSOLE_TEXTALIGN(4), "spread"},
      {QORCONSOLE_TEXTALIGN_CELL, QORCONSOLE_TEXTALIGN_STRETCH, "cells stretched"},
  };
  for (const AlignCase& c : cases) {
    SCOPED_TRACE(c.name);
    FrameWith([&] {
      EXPECT_EQ(qorConsole_DrawText("MWM", left, top, right, bottom, 0xFFFFFFFFu, c.horizontal, c.vertical, 1, 1),
                S_OK);
    });
    const Extent e = Lit();
    ASSERT_FALSE(e.Empty());
    EXPECT_GE(e.minX, left);
    EXPECT_LE(e.maxX, right);
    EXPECT_GE(e.minY, top);
    EXPECT_LE(e.maxY, bottom);
    const int cx = (e.minX + e.maxX) / 2, cy = (e.minY + e.maxY) / 2;
    switch (c.horizontal) {
      case QORCONSOLE_TEXTALIGN_LEFT: EXPECT_LE(e.minX, left + 5); EXPECT_LT(e.maxX, left + 50); break;
      case QORCONSOLE_TEXTALIGN_RIGHT: EXPECT_GE(e.maxX, right - 8); EXPECT_GT(e.minX, right - 50); break;
      case QORCONSOLE_TEXTALIGN_CENTER: EXPECT_NEAR(cx, (left + right) / 2, 4); EXPECT_LT(e.maxX - e.minX, 45); break;
      case QORCONSOLE_TEXTALIGN_SPREAD:  // first and last glyph at the box's edges
        EXPECT_LE(e.minX, left + 6);
        EXPECT_GE(e.maxX, right - 6);
        break;
      default: {  // one cell of a third of the box each, the glyph stretched over it
        const int cell = (right - left) / 3;
        EXPECT_LE(e.minX, left + cell / 3);
        EXPECT_GE(e.maxX, right - cell / 3);
        EXPECT_GT(e.maxX - e.minX, 2 * cell);
        break;
      }
    }
    switch (c.vertical) {
      case QORCONSOLE_TEXTALIGN_TOP: EXPECT_LE(e.minY, top + 6); EXPECT_LT(e.maxY, top + 16); break;
      case QORCONSOLE_TEXTALIGN_BOTTOM: EXPECT_GE(e.maxY, bottom - 6); EXPECT_GT(e.minY, bottom - 16); break;
      case QORCONSOLE_TEXTALIGN_STRETCH: EXPECT_GT(e.maxY - e.minY, (bottom - top) / 2); break;
      default: EXPECT_NEAR(cy, (top + bottom) / 2, 3); EXPECT_LT(e.maxY - e.minY, 16); break;
    }
  }
}

TEST_F(ConsoleDrawTest, DrawTextScalesAndLeavesGapsForCharactersWithoutGlyphs) {
  FrameWith([] { qorConsole_DrawText("MM", 20, 20, 300, 200, 0xFFFFFFFFu, QORCONSOLE_TEXTALIGN_LEFT,
                                     QORCONSOLE_TEXTALIGN_TOP, 1, 1); });
  const Extent plain = Lit();
  FrameWith([] { qorConsole_DrawText("M{M", 20, 20, 300, 200, 0xFFFFFFFFu, QORCONSOLE_TEXTALIGN_LEFT,
                                     QORCONSOLE_TEXTALIGN_TOP, 1, 1); });
  const Extent gap = Lit();
  EXPECT_EQ(gap.minX, plain.minX);
  EXPECT_EQ(gap.maxX, plain.maxX + 11);  // the brace keeps its place
  EXPECT_EQ(gap.count, plain.count);
  FrameWith([] { qorConsole_DrawText("MM", 20, 20, 300, 200, 0xFFFFFFFFu, QORCONSOLE_TEXTALIGN_LEFT,
                                     QORCONSOLE_TEXTALIGN_TOP, 3, 2); });
  const Extent scaled = Lit();
  EXPECT_NEAR(scaled.maxX - scaled.minX, 3 * (plain.maxX - plain.minX), 6);
  EXPECT_NEAR(scaled.maxY - scaled.minY, 2 * (plain.maxY - plain.minY), 4);
  // The colour modulates the white glyphs; the states are put back.
  FrameWith([] {
    g_pD3DDev->SetRenderState(D3DRENDERSTATE_FILLMODE, D3DFILL_WIREFRAME);
    g_pD3DDev->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, FALSE);
    qorConsole_DrawText("MM", 20, 20, 300, 200, 0xFFFF0000u, QORCONSOLE_TEXTALIGN_LEFT, QORCONSOLE_TEXTALIGN_TOP, 1,
                        1);
    DWORD fill = 0, blend = 1;
    g_pD3DDev->GetRenderState(D3DRENDERSTATE_FILLMODE, &fill);
    g_pD3DDev->GetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, &blend);
    EXPECT_EQ(fill, DWORD(D3DFILL_WIREFRAME));
    EXPECT_EQ(blend, DWORD(FALSE));
    g_pD3DDev->SetRenderState(D3DRENDERSTATE_FILLMODE, D3DFILL_SOLID);
  });
  int red = 0;
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x) {
      const uint32_t p = Pixel(x, y);
      if (p == 0) continue;
      EXPECT_EQ(p & 0xFFFF, 0u);
      ++red;
    }
  EXPECT_GT(red, 30);
}

}  // namespace
}  // namespace conwintest
