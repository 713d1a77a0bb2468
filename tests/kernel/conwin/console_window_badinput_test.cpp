// The console window against input it must survive: over-long typing, editing
// at the ends of the line, empty history, failed completion, odd DrawText calls,
// no font, no kernel.
#include <string>

#include "conwin_fixture.h"
#include "qor/kernel/console_test.h"

namespace conwintest {
namespace {

class ConsoleWindowBadInput : public ConsoleWindowTest {};

TEST_F(ConsoleWindowBadInput, TypingStopsAt126Characters) {
  OpenConsole();
  std::string typed;
  for (int i = 0; i < 200; ++i) typed += char('a' + i % 26);
  Type(typed);
  EXPECT_EQ(qorConsoleWinTest_InputLine(), typed.substr(0, 126));
  EXPECT_EQ(qorConsoleWinTest_Cursor(), 126);
  Key(VK_HOME);
  Type("Z");  // full: nothing inserted at the start either
  EXPECT_EQ(qorConsoleWinTest_InputLine(), typed.substr(0, 126));
  Key(VK_BACK);  // at the start: nothing to delete
  Key(VK_END);
  Key(VK_BACK);
  Type("Z");
  EXPECT_EQ(qorConsoleWinTest_InputLine(), typed.substr(0, 125) + "Z");
  Frame();  // the full line lays out and draws
}

TEST_F(ConsoleWindowBadInput, EditingAnEmptyLineChangesNothing) {
  OpenConsole();
  for (int key : {VK_BACK, VK_DELETE, VK_LEFT, VK_RIGHT, VK_HOME, VK_END, VK_ESCAPE, VK_TAB, VK_NEXT, 0x00, 0xFF,
                  0x1234}) {
    SCOPED_TRACE(key);
    Post(WM_KEYDOWN, WPARAM(key));
    Drain();
    EXPECT_EQ(qorConsoleWinTest_InputLine(), "");
    EXPECT_EQ(qorConsoleWinTest_Cursor(), 0);
  }
  // History browse on an empty history gives the empty line, either way.
  for (int key : {VK_UP, VK_UP, VK_DOWN, VK_DOWN, VK_DOWN}) {
    Key(key);
    EXPECT_EQ(qorConsoleWinTest_InputLine(), "");
  }
  Type("zzzq");
  Key(VK_TAB, 9);  // no command or group begins with it
  EXPECT_EQ(qorConsoleWinTest_InputLine(), "zzzq");
  Key(VK_END);
  Key(VK_DELETE);  // at the end
  EXPECT_EQ(qorConsoleWinTest_InputLine(), "zzzq");
  Key(VK_RETURN, 13);  // an unknown command is reported, not run
  EXPECT_NE(qorConsoleTest_Text().find("zzzq"), std::string::npos);
}

TEST_F(ConsoleWindowBadInput, LongHistoryEntriesAreCutToTheInputLine) {
  OpenConsole();
  const std::string longLine = "echo " + std::string(200, 'x');
  qorConsoleTest_HistoryAdd(longLine.c_str());
  Key(VK_UP);
  EXPECT_EQ(qorConsoleWinTest_InputLine(), longLine.substr(0, 126));
  Key(VK_TAB, 9);  // completion of a full line stays within it
  EXPECT_LE(qorConsoleWinTest_InputLine().size(), 126u);
  Frame();
}

TEST_F(ConsoleWindowBadInput, CompletionOfLongWordsStaysWithinTheLine) {
  static const char kLong[] = "Abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqrstuvwxyz0";  // 63 characters
  ASSERT_EQ(qorConsole_RegisterCommand("Abcdefghijklmnopqrstuvwxyz01234", kLong, 0,
                                       [](uint32_t, int, const char**) {}, 0, 0, 0),
            S_OK);
  OpenConsole();
  Type(std::string(60, ' ') + "Abcdefghijklmnopqrstuvwxyz01234:" + std::string(30, ' ') + "abc");
  Key(VK_TAB, 9);
  const std::string line = qorConsoleWinTest_InputLine();
  EXPECT_LE(line.size(), 126u);
  EXPECT_EQ(line.rfind("Abcdefghijklmnopqrstuvwxyz01234:", 0), 0u);
  Frame();
}

TEST_F(ConsoleWindowBadInput, OddConsoleTextLaysOutWithinBounds) {
  OpenConsole();
  const std::string longLine(1900, 'M');
  qorConsole_Print("%s", longLine.c_str());  // one line wider than the window, more than 1,024 characters
  qorConsole_Print("\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\tend\n");
  Frame();
  EXPECT_GT(NonBlackRows(0, height_ / 2), 0);
  // Colour codes everywhere, a new line inside one, and one cut off at the end.
  qorConsole_Print("~\x0A\x0A\x0A\xFF" "code~~~~~\n~\x01\x02\x03\x04~");
  for (int i = 0; i < 40; ++i) Key(VK_PRIOR);
  Frame();
  for (int i = 0; i < 40; ++i) Key(VK_NEXT);
  Frame();
  EXPECT_EQ(qorConsoleWinTest_Scroll(), 0);
  // Urgent lines beyond what the upper half holds: the newest are shown.
  Key(VK_OEM_3, '`');
  g_now += 1000;
  Frame();
  for (int i = 0; i < 50; ++i) qorConsole_UrgentPrint("urgent %d~", i);
  Frame();
  EXPECT_GT(NonBlackRows(0, height_ / 2), 0);
  EXPECT_EQ(NonBlackRows(height_ / 2, height_), 0);
}

TEST_F(ConsoleWindowBadInput, DrawTextSurvivesOddArguments) {
  const std::string huge(200000, 'M');
  std::string allBytes;
  for (int c = 1; c < 256; ++c) allBytes += char(c);
  FrameWith([&] {
    EXPECT_EQ(qorConsole_DrawText(nullptr, 0, 0, 100, 100, 0xFFFFFFFFu, QORCONSOLE_TEXTALIGN_LEFT,
                                  QORCONSOLE_TEXTALIGN_TOP, 1, 1),
              E_FAIL);
    EXPECT_EQ(qorConsole_DrawText("", 0, 0, 100, 100, 0xFFFFFFFFu, QORCONSOLE_TEXTALIGN_LEFT,
                                  QORCONSOLE_TEXTALIGN_TOP, 1, 1),
              S_OK);
    // More characters than one indexed draw can hold.
    for (auto h : {QORCONSOLE_TEXTALIGN_LEFT, QORCONSOLE_TEXTALIGN_SPREAD, QORCONSOLE_TEXTALIGN_CELL})
      EXPECT_EQ(qorConsole_DrawText(huge.c_str(), 0, 0, width_, height_, 0xFFFFFFFFu, h, QORCONSOLE_TEXTALIGN_TOP, 1,
                                    1),
                S_OK);
    for (int h : {-1, 0, 1, 2, 3, 4, 5, 6, 1000})
      for (int v : {-1, 0, 1, 2, 3, 4, 5, 6}) {
        const auto ha = QORCONSOLE_TEXTALIGN(h), va = QORCONSOLE_TEXTALIGN(v);
        EXPECT_EQ(qorConsole_DrawText("M", 300, 200, 10, 10, 0xFFFFFFFFu, ha, va, 1, 1), S_OK);  // inverted box
        EXPECT_EQ(qorConsole_DrawText(allBytes.c_str(), -5000, -5000, 5000, 5000, 0xFFFFFFFFu, ha, va, -2, 1e30f),
                  S_OK);
        EXPECT_EQ(qorConsole_DrawText("MM", 5, 5, 5, 5, 0xFFFFFFFFu, ha, va, 0, 0), S_OK);  // empty box
      }
  });
}

TEST_F(ConsoleWindowBadInput, WithoutAFontNothingIsDrawnAndNothingFails) {
  ASSERT_EQ(qorConsole_SetFont(nullptr), S_OK);
  EXPECT_EQ(qorConsole_DrawText("M", 0, 0, 100, 100, 0xFFFFFFFFu, QORCONSOLE_TEXTALIGN_LEFT,
                                QORCONSOLE_TEXTALIGN_TOP, 1, 1),
            E_FAIL);
  qorConsole_UrgentPrint("urgent without font");
  Frame();
  OpenConsole();
  Type("Shell:lo");
  Key(VK_TAB, 9);
  Key(VK_PRIOR);
  Frame();
  EXPECT_EQ(NonBlackRows(0, height_), 0);
  Key(VK_OEM_3, '`');
  g_now += 1000;
  Frame();
  EXPECT_EQ(qorConsole_IsVisible(), 0);
}

TEST_F(ConsoleWindowBadInput, FontOfZeroCellsCountsAsNone) {
  IDirectDrawSurface7* tiny = nullptr;
  DWORD flags = 0, w = 16, h = 2, mips = 0;
  D3DX_SURFACEFORMAT format = D3DX_SF_A8R8G8B8;
  ASSERT_EQ(D3DXCreateTexture(g_pD3DDev, &flags, &w, &h, &format, nullptr, &tiny, &mips), S_OK);
  ASSERT_EQ(qorConsole_SetFont(tiny), S_OK);  // the console owns it now
  EXPECT_EQ(qorConsole_DrawText("M", 0, 0, 100, 100, 0xFFFFFFFFu, QORCONSOLE_TEXTALIGN_LEFT,
                                QORCONSOLE_TEXTALIGN_TOP, 1, 1),
            E_FAIL);
  OpenConsole();
  Frame();
  EXPECT_EQ(NonBlackRows(0, height_), 0);
}

TEST_F(ConsoleWindowBadInput, MessagesStrayIntoTheProcedureWhileHidden) {
  // Not installed: everything is handled or handed to the default procedure.
  EXPECT_EQ(ConsoleWindowProc(window_, WM_CHAR, 'a', 0), 0);
  EXPECT_EQ(ConsoleWindowProc(window_, WM_KEYDOWN, VK_BACK, 0), 0);
  EXPECT_EQ(ConsoleWindowProc(window_, WM_SIZE, 0, 0), 0);
  EXPECT_EQ(ConsoleWindowProc(window_, WM_USER + 3, 0, 0), 0);
  EXPECT_EQ(qorConsole_IsVisible(), 0);
}

TEST(ConsoleWindowBadInputNoKernel, CallsBeforeStartAndWithoutWindow) {
  int shown = 7;
  EXPECT_EQ(qorConsole_IsShow(&shown), E_FAIL);
  EXPECT_EQ(shown, 0);
  EXPECT_EQ(qorConsole_IsShow(nullptr), E_FAIL);
  EXPECT_EQ(qorConsole_Show(), E_FAIL);
  EXPECT_EQ(qorConsole_Hide(), E_FAIL);
  EXPECT_EQ(qorConsole_SetFont(nullptr), E_FAIL);
  EXPECT_EQ(qorConsole_Render(), E_FAIL);
  EXPECT_EQ(qorConsole_DrawText("M", 0, 0, 10, 10, 0, QORCONSOLE_TEXTALIGN_LEFT, QORCONSOLE_TEXTALIGN_TOP, 1, 1),
            E_FAIL);
  EXPECT_EQ(qorConsole_IsVisible(), 0);

  // A console without the kernel: no window, no device, no font.
  ASSERT_EQ(qorConsole_Initialize(), S_OK);
  EXPECT_EQ(qorConsole_Show(), S_OK);
  EXPECT_EQ(qorConsole_IsShow(&shown), S_OK);
  EXPECT_EQ(shown, 1);
  qorConsole_Print("text\n");
  EXPECT_EQ(qorConsole_Render(), S_OK);
  EXPECT_EQ(qorConsole_Hide(), S_OK);
  qorConsole_ExecuteString("? /p");
  EXPECT_EQ(qorConsole_Finalize(), S_OK);
  EXPECT_EQ(qorConsole_IsVisible(), 0);
}

}  // namespace
}  // namespace conwintest
