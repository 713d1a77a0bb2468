// The window tree: creation and destruction, the update and render walks, the
// animated factors, forwarding, tab stops, focus and capture.
#include "gui_fixture.h"

namespace guitest {
namespace {

using Windows = GuiTest;

TEST_F(Windows, DestroyingAMiddleChildKeepsTheOthersInOrderAndSendsItDestroy) {
  void* a = Make(0, 0, 0, 10, 10);
  void* b = Make(0, 0, 0, 10, 10);
  void* c = Make(0, 0, 0, 10, 10);
  void* d = Make(0, 0, 0, 10, 10);
  void* desktop = qorGUITest_Desktop();
  qorGUI_DestroyWindow(b);
  ASSERT_EQ(qorGUI_GetNumChildren(desktop), 3);
  EXPECT_EQ(qorGUI_GetChild(desktop, 0), a);
  EXPECT_EQ(qorGUI_GetChild(desktop, 1), c);
  EXPECT_EQ(qorGUI_GetChild(desktop, 2), d);
  EXPECT_EQ(CountOf(b, QORGUI_WM_DESTROY), 1);
  // The neighbours of the destroyed window must now link to each other, and the two ends give null
  // rather than wrapping round.
  EXPECT_EQ(qorGUI_GetNext(a), c);
  EXPECT_EQ(qorGUI_GetPrev(c), a);
  EXPECT_EQ(qorGUI_GetPrev(a), nullptr);
  EXPECT_EQ(qorGUI_GetNext(d), nullptr);
}

TEST_F(Windows, DestroyingAParentDestroysItsChildrenFirstAndClearsFocusCaptureAndHover) {
  void* parent = Make(QORGUI_STYLE_VISIBLE, 100, 100, 200, 200);
  void* child = Make(QORGUI_STYLE_VISIBLE | QORGUI_STYLE_TABSTOP, 10, 10, 50, 50, parent);
  void* grandchild = Make(QORGUI_STYLE_VISIBLE, 5, 5, 10, 10, child);
  OpenLibrary();
  Frame(10);
  // Mouse positions are fractions of a 640 x 480 screen. The grandchild starts at 100 + 10 + 5 =
  // 115 and is 10 wide, so 120 lies inside all three windows and the deepest one must win.
  qorGUI_OnMouseMove(120.0f / 640, 120.0f / 480, 0);
  EXPECT_EQ(qorGUITest_Hovered(), grandchild);
  qorGUI_SetFocus(child);
  qorGUI_SetCapture(child);
  // Creation, hover and focus have already sent messages; clearing them leaves those of the
  // destruction.
  g_received.clear();
  qorGUI_DestroyWindow(parent);
  // Children first: the grandchild, then the child, then the parent.
  std::vector<void*> destroyed;
  for (const Received& r : g_received)
    if (r.message == QORGUI_WM_DESTROY) destroyed.push_back(r.window);
  // Comparing the whole list also rules out a second destroy message to any of the three.
  EXPECT_EQ(destroyed, (std::vector<void*>{grandchild, child, parent}));
  EXPECT_EQ(qorGUI_GetFocus(), nullptr);
  EXPECT_EQ(qorGUI_GetCapture(), nullptr);
  EXPECT_EQ(qorGUITest_Hovered(), nullptr);
  EXPECT_EQ(qorGUI_GetNumChildren(qorGUITest_Desktop()), 0);
  // Input and frames after it reach nothing that is gone.
  qorGUI_OnKeyDown('A');
  qorGUI_OnMouseMove(0.2f, 0.2f, 0);
  Frame(10);
}

TEST_F(Windows, TheDesktopCannotBeDestroyedAndAStrangerChangesNothing) {
  void* a = Make(0, 0, 0, 10, 10);
  qorGUI_DestroyWindow(qorGUITest_Desktop());
  qorGUI_DestroyWindow(nullptr);
  // Destroying the desktop would have taken its child along, so the surviving child shows that the
  // call was ignored.
  EXPECT_EQ(qorGUI_GetNumChildren(qorGUITest_Desktop()), 1);
  EXPECT_EQ(qorGUI_GetChild(qorGUITest_Desktop(), 0), a);
}

TEST_F(Windows, ChildArraysGrowPastTenAndKeepCreationOrder) {
  void* parent = Make(0, 0, 0, 10, 10);
  std::vector<void*> made;
  // Each child goes in at the end, so index i must give the i-th window made even after the array
  // has been enlarged.
  for (int i = 0; i < 25; ++i) made.push_back(Make(0, i, 0, 1, 1, parent));
  ASSERT_EQ(qorGUI_GetNumChildren(parent), 25);
  for (int i = 0; i < 25; ++i) EXPECT_EQ(qorGUI_GetChild(parent, i), made[i]) << i;
  // The first index past the end and a negative one both give null.
  EXPECT_EQ(qorGUI_GetChild(parent, 25), nullptr);
  EXPECT_EQ(qorGUI_GetChild(parent, -1), nullptr);
}

TEST_F(Windows, AHiddenWindowFadesOutInTheNextFrameAndIsNotDrawnInIt) {
  OpenLibrary();
  void* w = Make(0, 0, 0, 10, 10);
  qorGUI_ShowWindow(w, 1);
  // With no animation set up, a single 16 ms frame carries the factor all the way from 0 to 1.
  Frame(16);
  EXPECT_FLOAT_EQ(qorGUI_GetVisibilityFactor(w, nullptr), 1.0f);
  EXPECT_EQ(CountOf(w, QORGUI_WM_SHOWN), 1);
  EXPECT_EQ(CountOf(w, QORGUI_WM_RENDER), 1);  // shown in the update, drawn in the same frame
  // Hiding just turns the direction round; the factor stays at 1 until the next frame moves it.
  qorGUI_ShowWindow(w, 0);
  int direction = 0;
  EXPECT_FLOAT_EQ(qorGUI_GetVisibilityFactor(w, &direction), 1.0f);
  EXPECT_EQ(direction, -1);
  EXPECT_TRUE(qorGUI_IsWindowVisible(w));  // still visible while it fades
  g_received.clear();
  Frame(16);
  EXPECT_FLOAT_EQ(qorGUI_GetVisibilityFactor(w, &direction), 0.0f);
  EXPECT_EQ(direction, 0);
  EXPECT_EQ(CountOf(w, QORGUI_WM_HIDDEN), 1);
  EXPECT_EQ(CountOf(w, QORGUI_WM_UPDATE), 1);
  // The update comes before the drawing, so a window whose factor reaches 0 in the update is
  // already left out of the same frame's drawing.
  EXPECT_EQ(CountOf(w, QORGUI_WM_RENDER), 0);
  EXPECT_FALSE(qorGUI_IsWindowVisible(w));
}

TEST_F(Windows, TransitionTimesOfZeroLastAHundredSeconds) {
  OpenLibrary();
  void* w = Make(0, 0, 0, 10, 10);
  // A time of zero does not mean an instant change here: the factor moves by 1 / 100 per second,
  // so 1,000 ms give 0.01 and 50,000 ms in all give 0.5.
  qorGUI_SetupWindowAnimation(w, 0, 0, 0, 0, 0, 0);
  qorGUI_ShowWindow(w, 1);
  Frame(1000);
  EXPECT_NEAR(qorGUI_GetVisibilityFactor(w, nullptr), 0.01f, 1e-5f);
  Frame(49000);
  EXPECT_NEAR(qorGUI_GetVisibilityFactor(w, nullptr), 0.5f, 1e-4f);
}

TEST_F(Windows, AFactorLandingExactlyOnOneSendsNothingUntilItPassesIt) {
  OpenLibrary();
  void* w = Make(0, 0, 0, 10, 10);
  qorGUI_SetupWindowAnimation(w, 500, 500, 500, 500, 500, 500);  // 2 per second
  qorGUI_ShowWindow(w, 1);
  // Two frames of 250 ms at 2 per second add 0.5 each and land on exactly 1. The end is recognised
  // when the factor goes beyond 1, so the direction stays 1 and the message waits for the next
  // frame, however short. Other times or frame lengths may overshoot at once and miss this case.
  Frame(250);
  Frame(250);
  int direction = 0;
  EXPECT_FLOAT_EQ(qorGUI_GetVisibilityFactor(w, &direction), 1.0f);
  EXPECT_EQ(direction, 1);
  EXPECT_EQ(CountOf(w, QORGUI_WM_SHOWN), 0);
  Frame(1);
  EXPECT_EQ(CountOf(w, QORGUI_WM_SHOWN), 1);
  qorGUI_GetVisibilityFactor(w, &direction);
  EXPECT_EQ(direction, 0);
}

// The update walk passes through hidden windows, so the child gets one update in each of the three
// frames, while the render walk stops at the hidden parent.
TEST_F(Windows, AVisibleChildOfAHiddenParentIsUpdatedButNeverDrawn) {
  OpenLibrary();
  void* parent = Make(0, 0, 0, 100, 100);
  void* child = Make(QORGUI_STYLE_VISIBLE, 0, 0, 10, 10, parent);
  for (int i = 0; i < 3; ++i) Frame(16);
  EXPECT_EQ(CountOf(child, QORGUI_WM_UPDATE), 3);
  EXPECT_EQ(CountOf(parent, QORGUI_WM_UPDATE), 3);
  EXPECT_EQ(CountOf(child, QORGUI_WM_RENDER), 0);
  // The answer is about the window's own state and ignores its parent's.
  EXPECT_TRUE(qorGUI_IsWindowVisible(child));
}

TEST_F(Windows, WalksVisitParentsBeforeChildrenAndLaterSiblingsLast) {
  OpenLibrary();
  void* a = Make(QORGUI_STYLE_VISIBLE, 0, 0, 100, 100);
  void* a1 = Make(QORGUI_STYLE_VISIBLE, 0, 0, 10, 10, a);
  void* b = Make(QORGUI_STYLE_VISIBLE, 0, 0, 100, 100);
  // One frame runs before the check, so messages from the windows' first appearance cannot get
  // into the expected order.
  Frame(16);
  g_received.clear();
  Frame(16);
  std::vector<std::pair<void*, int>> order;
  for (const Received& r : g_received) order.push_back({r.window, r.message});
  // The whole update walk (message 1) ends before the first render (message 2). Both go depth
  // first, so a1 comes before its parent's sibling b, and b is drawn over a.
  const std::vector<std::pair<void*, int>> expected = {{a, 1}, {a1, 1}, {b, 1}, {a, 2}, {a1, 2}, {b, 2}};
  EXPECT_EQ(order, expected);
  // Message 1 carries the frame's elapsed milliseconds.
  EXPECT_EQ(*static_cast<const uint32_t*>(g_received[0].param1), 16u);
}

TEST_F(Windows, ForwardingReachesOneLevelOfChildrenByStyleMask) {
  void* parent = Make(0, 0, 0, 100, 100);
  void* plain = Make(0, 0, 0, 10, 10, parent);
  void* eight = Make(8, 0, 0, 10, 10, parent);
  void* sixteen = Make(16, 0, 0, 10, 10, parent);
  // It matches mask 8 just as its parent does, but it appears in no expected list: forwarding
  // stops at direct children.
  void* grandchild = Make(8, 0, 0, 10, 10, eight);
  const struct {
    uint32_t mask;
    std::vector<void*> reached;
  } cases[] = {{0, {}}, {8, {eight}}, {24, {eight, sixteen}}, {0xFFFFFFFFu, {eight, sixteen}}};
  for (const auto& c : cases) {
    g_received.clear();
    // 777 is simply a number the test can tell apart from the other messages it records.
    GuiForwardRecord record{c.mask, 777, nullptr};
    EXPECT_EQ(qorGUI_DefWindowProc(parent, QORGUI_WM_FORWARD, &record, nullptr), 0);
    std::vector<void*> reached;
    for (const Received& r : g_received)
      if (r.message == 777) reached.push_back(r.window);
    EXPECT_EQ(reached, c.reached) << "mask " << c.mask;
  }
  (void)plain;
  (void)grandchild;
}

TEST_F(Windows, ShowingAWindowTellsItsStyledChildren) {
  void* parent = Make(0, 0, 0, 100, 100);
  void* styled = Make(64, 0, 0, 10, 10, parent);
  void* plain = Make(0, 0, 0, 10, 10, parent);
  g_received.clear();
  qorGUI_ShowWindow(parent, 1);
  // No frame has run, so the message is sent from within ShowWindow and does not wait for the
  // fade.
  ASSERT_EQ(CountOf(styled, QORGUI_WM_PARENTSHOW), 1);
  EXPECT_EQ(CountOf(plain, QORGUI_WM_PARENTSHOW), 0);
  for (const Received& r : g_received) {
    if (r.window == styled) {
      // The value repeats the flag given to ShowWindow.
      EXPECT_EQ(r.value, 1);
    }
  }
}

TEST_F(Windows, PositionsAreAbsoluteAndTheDesktopIsNoParent) {
  void* a = Make(0, 30, 40, 100, 100);
  void* b = Make(0, 5, 6, 10, 10, a);
  int x = 0, y = 0;
  qorGUI_GetWindowPos(a, &x, &y);
  EXPECT_EQ(x, 30);
  EXPECT_EQ(y, 40);
  qorGUI_GetWindowPos(b, &x, &y);
  // The child's own offset is added to its parent's position: 30 + 5 and 40 + 6.
  EXPECT_EQ(x, 35);
  EXPECT_EQ(y, 46);
  // The desktop does list such a window among its children, but asking for the parent gives null,
  // so code that climbs the tree ends here.
  EXPECT_EQ(qorGUI_GetWindowParent(a), nullptr);
  EXPECT_EQ(qorGUI_GetWindowParent(b), a);
}

TEST_F(Windows, NullWindowsGiveZeroOrNullAndTheVisibilityOfNoWindowIsOne) {
  int direction = 5;
  EXPECT_FLOAT_EQ(qorGUI_GetVisibilityFactor(nullptr, &direction), 1.0f);
  // -1 tells a missing window apart from the 0 that the default procedure returns for a handled
  // message such as a forward.
  EXPECT_EQ(qorGUI_SendMessage(nullptr, QORGUI_WM_RENDER, nullptr), -1);
  EXPECT_EQ(qorGUI_GetNumChildren(nullptr), 0);
  EXPECT_EQ(qorGUI_GetWindowStyle(nullptr), 0u);
  EXPECT_EQ(qorGUI_GetWindowAppData(nullptr), nullptr);
  EXPECT_EQ(qorGUI_IsWindowFocused(nullptr), 0);
  // Neither of these calls has a result to check; they must return without touching the null
  // window.
  qorGUI_ShowWindow(nullptr, 1);
  qorGUI_SetWindowStyle(nullptr, 4);
}

TEST_F(Windows, SendMessageCallsTheProcedureWithTheApplicationData) {
  int data = 0;
  // A lambda without captures converts to a plain function pointer, so data can reach it just
  // through the application pointer, which arrives as the last argument.
  void* w = qorGUI_CreateWindow(0, 0, 0, 1, 1, nullptr,
                                [](void*, QORGUI_WINMSG m, void* p1, void* p2) -> int32_t {
                                  *static_cast<int*>(p2) = m + (p1 ? 1 : 0);
                                  return 42;
                                },
                                &data, 9);
  EXPECT_EQ(qorGUI_SendMessage(w, (QORGUI_WINMSG)1234, &data), 42);
  // 1234 plus 1, because param1 was passed and is not null.
  EXPECT_EQ(data, 1235);
  EXPECT_EQ(qorGUI_GetWindowID(w), 9u);
}

// ---------------------------------------------------------------- focus

class Focus : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    // The three are siblings on the desktop, and their creation order is the tab order the tests
    // rely on.
    a = Make(QORGUI_STYLE_TABSTOP, 0, 0, 10, 10);
    b = Make(QORGUI_STYLE_TABSTOP, 20, 0, 10, 10);
    c = Make(QORGUI_STYLE_TABSTOP, 40, 0, 10, 10);
  }
  void* a = nullptr;
  void* b = nullptr;
  void* c = nullptr;
};

TEST_F(Focus, TabNavigationWrapsAmongSiblings) {
  // Starting from the last sibling makes the very first step wrap to a; stepping back from a then
  // wraps the other way.
  qorGUI_SetFocus(c);
  qorGUI_SetFocusNext();
  EXPECT_EQ(qorGUI_GetFocus(), a);
  qorGUI_SetFocusPrev();
  EXPECT_EQ(qorGUI_GetFocus(), c);
  qorGUI_SetFocusPrev();
  EXPECT_EQ(qorGUI_GetFocus(), b);
}

TEST_F(Focus, DisabledWindowsAreNoTabStopsAndPlainWindowsRefuseTheFocus) {
  qorGUI_SetFocus(a);
  // b lies between a and c, so the step has to pass over it.
  qorGUI_EnableWindow(b, 0);
  qorGUI_SetFocusNext();
  EXPECT_EQ(qorGUI_GetFocus(), c);
  void* plain = Make(0, 0, 0, 10, 10);
  qorGUI_SetFocus(plain);
  // A refused focus leaves the old holder in place; it does not clear the focus.
  EXPECT_EQ(qorGUI_GetFocus(), c);
}

TEST_F(Focus, GainAndLossAreMessagedAndAnimated) {
  qorGUI_SetFocus(a);
  qorGUI_SetFocus(b);
  EXPECT_EQ(CountOf(a, QORGUI_WM_SETFOCUS), 1);
  EXPECT_EQ(CountOf(a, QORGUI_WM_KILLFOCUS), 1);
  EXPECT_EQ(CountOf(b, QORGUI_WM_SETFOCUS), 1);
  int direction = 0;
  // No frame runs in this test, so the directions show that both fades have started: rising for
  // the new holder, falling for the old.
  qorGUI_GetFocusFactor(b, &direction);
  EXPECT_EQ(direction, 1);
  qorGUI_GetFocusFactor(a, &direction);
  EXPECT_EQ(direction, -1);
  EXPECT_TRUE(qorGUI_IsWindowFocused(b));
}

TEST_F(Focus, ACaptureKeepsTheFocusOnItsWindow) {
  qorGUI_SetCapture(a);
  qorGUI_SetFocus(b);
  // Nothing had the focus before, and the capture held by a turns b away, so it stays null.
  EXPECT_EQ(qorGUI_GetFocus(), nullptr);
  qorGUI_SetFocus(a);
  EXPECT_EQ(qorGUI_GetFocus(), a);
  qorGUI_ReleaseCapture(b);  // not the holder: nothing
  EXPECT_EQ(qorGUI_GetCapture(), a);
  qorGUI_ReleaseCapture(a);
  EXPECT_EQ(qorGUI_GetCapture(), nullptr);
}

TEST_F(Focus, SelectingAWindowFocusesItsRememberedOrFirstTabStop) {
  void* panel = Make(0, 0, 100, 100, 100);
  // The first child is no tab stop, so the search has to go on to y.
  void* x = Make(0, 0, 0, 10, 10, panel);
  void* y = Make(QORGUI_STYLE_TABSTOP, 0, 0, 10, 10, panel);
  void* z = Make(QORGUI_STYLE_TABSTOP, 0, 0, 10, 10, panel);
  qorGUI_SelectWindow(panel, 0);
  EXPECT_EQ(qorGUI_GetFocus(), y);
  qorGUI_SetFocus(z);
  // The focus leaves the panel before it is selected again, so finding z proves that the panel
  // remembered it.
  qorGUI_SetFocus(a);
  qorGUI_SelectWindow(panel, 0);
  EXPECT_EQ(qorGUI_GetFocus(), z);  // remembered
  // A non-zero second argument ignores the remembered window and starts again from the first tab
  // stop.
  qorGUI_SelectWindow(panel, 1);
  EXPECT_EQ(qorGUI_GetFocus(), y);  // reselected
  void* empty = Make(0, 0, 0, 10, 10);
  qorGUI_SelectWindow(empty, 0);
  // Selecting a window without tab stops clears the focus, unlike SetFocus on a plain window,
  // which leaves it where it was.
  EXPECT_EQ(qorGUI_GetFocus(), nullptr);
  (void)x;
}

}  // namespace
}  // namespace guitest
