// Keyboard and mouse routing: focus, hover, capture, hit testing and the
// conversion of normalised positions to sample units.
#include <cmath>

#include "gui_fixture.h"

namespace guitest {
namespace {

// Opens the full test library in SetUp, because frames do nothing without a library and the tests
// run one after creating windows so that the update walk reaches them. Pointer positions then go
// in through the normalised mouse exports, and the fixture's recording procedure keeps what each
// window gets.
class Input : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    OpenLibrary();
  }
  // Moves the pointer to x, y in sample units.
  static void MoveTo(int x, int y, unsigned flags = 0) {
    // Aims at the middle of a sample unit, so that rounding cannot tip the truncation to its
    // neighbour: x 250 becomes 250.5 / 640, which scales back to 250.5 and truncates to 250.
    qorGUI_OnMouseMove(((float)x + 0.5f) / 640.0f, ((float)y + 0.5f) / 480.0f, flags);
  }
};

TEST_F(Input, KeysAndCharactersGoToTheFocusWindowOnly) {
  void* a = Make(QORGUI_STYLE_TABSTOP, 0, 0, 10, 10);
  qorGUI_OnKeyDown('Q');  // no focus: dropped
  EXPECT_TRUE(g_received.empty());
  qorGUI_SetFocus(a);
  // Drops whatever setting the focus may have recorded, so that the count below covers just the
  // three inputs.
  g_received.clear();
  qorGUI_OnKeyDown('Q');
  qorGUI_OnKeyUp('Q');
  // A negative code, as a signed char gives for byte 233 (233 - 256 = -23); it must arrive with
  // its sign.
  qorGUI_OnChar(-23);
  ASSERT_EQ(g_received.size(), 3u);
  EXPECT_EQ(g_received[0].message, QORGUI_WM_KEYDOWN);
  EXPECT_EQ(g_received[0].value, 'Q');
  EXPECT_EQ(g_received[1].message, QORGUI_WM_KEYUP);
  EXPECT_EQ(g_received[2].message, QORGUI_WM_CHAR);
  EXPECT_EQ(g_received[2].value, -23);
}

TEST_F(Input, MovingFromOneWindowToAnotherLeavesEntersAndMovesWithOneRecord) {
  void* a = Make(QORGUI_STYLE_VISIBLE, 0, 0, 100, 100);
  void* b = Make(QORGUI_STYLE_VISIBLE, 200, 0, 100, 100);
  Frame(16);
  MoveTo(50, 50);
  EXPECT_EQ(qorGUITest_Hovered(), a);
  g_received.clear();
  MoveTo(250, 50, 0x0008);
  ASSERT_EQ(g_received.size(), 3u);
  EXPECT_EQ(g_received[0].window, a);
  EXPECT_EQ(g_received[0].message, QORGUI_WM_MOUSELEAVE);
  EXPECT_EQ(g_received[1].window, b);
  EXPECT_EQ(g_received[1].message, QORGUI_WM_MOUSEENTER);
  EXPECT_EQ(g_received[2].window, b);
  EXPECT_EQ(g_received[2].message, QORGUI_WM_MOUSEMOVE);
  // The leave message carries the new position too, although 250, 50 lies outside the window that
  // receives it.
  for (const Received& r : g_received) {
    EXPECT_EQ(r.param1, g_received[0].param1) << "one record for the whole dispatch";
    EXPECT_EQ(r.mouse.x, 250);
    EXPECT_EQ(r.mouse.y, 50);
    EXPECT_EQ(r.mouse.flags, 0x0008u);
    EXPECT_EQ(r.mouse.reserved, 0u);
  }
}

TEST_F(Input, ACaptureTakesEveryMouseMessageAndHoversOnlyOverItself) {
  void* c = Make(QORGUI_STYLE_VISIBLE, 0, 0, 100, 100);
  void* d = Make(QORGUI_STYLE_VISIBLE, 200, 0, 100, 100);
  Frame(16);
  MoveTo(50, 50);
  qorGUI_SetCapture(c);
  g_received.clear();
  MoveTo(250, 50);
  // The pointer is over d, but under a capture the hover is either the capturing window or
  // nothing.
  EXPECT_EQ(qorGUITest_Hovered(), nullptr);
  EXPECT_TRUE(MessagesOf(d).empty());
  EXPECT_EQ(MessagesOf(c), (std::vector<int>{QORGUI_WM_MOUSELEAVE, QORGUI_WM_MOUSEMOVE}));
  g_received.clear();
  // Still outside c, yet c gets the release, with no further leave because the hover has already
  // ended.
  qorGUI_OnLButtonUp(250.5f / 640, 50.5f / 480, 0);
  EXPECT_EQ(MessagesOf(c), (std::vector<int>{QORGUI_WM_LBUTTONUP}));
  g_received.clear();
  MoveTo(50, 50);
  EXPECT_EQ(qorGUITest_Hovered(), c);
  EXPECT_EQ(MessagesOf(c), (std::vector<int>{QORGUI_WM_MOUSEENTER, QORGUI_WM_MOUSEMOVE}));
}

TEST_F(Input, EachButtonExportSendsItsMessage) {
  void* a = Make(QORGUI_STYLE_VISIBLE, 0, 0, 640, 480);
  Frame(16);
  const float x = 0.5f, y = 0.5f;
  // Hovers the window first at the spot the buttons use (0.5 is 320, 240), so that no enter
  // message mixes with the button messages.
  MoveTo(320, 240);
  g_received.clear();
  qorGUI_OnLButtonDown(x, y, 1, 1);
  qorGUI_OnLButtonUp(x, y, 0);
  qorGUI_OnRButtonDown(x, y, 2, 0);
  qorGUI_OnRButtonUp(x, y, 0);
  qorGUI_OnMButtonDown(x, y, 16, 0);
  qorGUI_OnMButtonUp(x, y, 0);
  EXPECT_EQ(MessagesOf(a), (std::vector<int>{202, 203, 204, 205, 206, 207}));
}

// One pointer position, in desktop sample units, against a child that covers 150 to 190 across and
// 150 to 180 down. A case that misses the child must land on the parent, which contains all the
// points used.
struct HitCase {
  const char* name;
  uint32_t childStyle;
  bool enabled;
  int x, y;
  bool hitsChild;
};
// Test names and their CTest entries print the case by its name.
inline void PrintTo(const HitCase& c, std::ostream* out) { *out << c.name; }

class HitTesting : public Input, public ::testing::WithParamInterface<HitCase> {};

TEST_P(HitTesting, FindsTheWindowUnderThePointer) {
  const HitCase& c = GetParam();
  void* parent = Make(QORGUI_STYLE_VISIBLE, 100, 100, 200, 200);
  void* child = Make(c.childStyle | QORGUI_STYLE_VISIBLE, 50, 50, 40, 30, parent);
  // Fills the child exactly and is itself visible and enabled, so a miss shows that a disabled or
  // no-hit child also shuts out its own children.
  void* inner = Make(QORGUI_STYLE_VISIBLE, 0, 0, 40, 30, child);
  qorGUI_EnableWindow(child, c.enabled ? 1 : 0);
  Frame(16);
  // Aims just inside the unit's near edge: 1e-5 adds about 0.006 of a unit, enough to keep
  // rounding from turning 190 into 189.
  qorGUI_OnMouseMove((float)c.x / 640.0f + 1e-5f, (float)c.y / 480.0f + 1e-5f, 0);
  void* hovered = qorGUITest_Hovered();
  EXPECT_EQ(hovered, c.hitsChild ? inner : parent);
}

const HitCase kHitCases[] = {
    {"Inside", 0, true, 160, 160, true},
    {"RightAndBottomEdgesCount", 0, true, 190, 180, true},
    {"PastTheRightEdge", 0, true, 191, 160, false},
    {"NoHitStyle", QORGUI_STYLE_NOHIT, true, 160, 160, false},
    {"NoHitWithTabStopStyle", QORGUI_STYLE_NOHIT | QORGUI_STYLE_TABSTOP, true, 160, 160, false},
    {"Disabled", 0, false, 160, 160, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, HitTesting, ::testing::ValuesIn(kHitCases),
                         [](const ::testing::TestParamInfo<HitCase>& info) { return std::string(info.param.name); });

TEST_F(Input, AnInvisibleWindowIsNotHitAndTheDesktopTakesWhatNoChildTakes) {
  void* hidden = Make(0, 0, 0, 100, 100);
  Frame(16);
  MoveTo(50, 50);
  EXPECT_EQ(qorGUITest_Hovered(), qorGUITest_Desktop());
  // Being invisible keeps the mouse messages away but not the update walk.
  for (int message : MessagesOf(hidden)) EXPECT_EQ(message, QORGUI_WM_UPDATE);
}

TEST_F(Input, NormalisedPositionsTruncateTowardZero) {
  // With the capture set, even an invisible window of one unit gets every position, so no hit test
  // stands in the way.
  qorGUI_SetCapture(Make(0, 0, 0, 1, 1));
  g_received.clear();
  qorGUI_OnMouseMove(0.999f, 0.5f, 0);
  ASSERT_FALSE(g_received.empty());
  EXPECT_EQ(g_received.back().mouse.x, 639);
  EXPECT_EQ(g_received.back().mouse.y, 240);
  // -0.001 * 640 is -0.64, which truncates to 0; rounding down would give -1.
  qorGUI_OnMouseMove(-0.001f, 0.0f, 0);
  EXPECT_EQ(g_received.back().mouse.x, 0);
}

TEST_F(Input, PositionsThatAreNoNumbersAreDropped) {
  qorGUI_SetCapture(Make(0, 0, 0, 1, 1));
  g_received.clear();
  qorGUI_OnMouseMove(std::nanf(""), 0.5f, 0);
  // One bad coordinate is enough to drop the whole message.
  qorGUI_OnLButtonDown(0.5f, INFINITY, 0, 0);
  // Finite values beyond the range are clamped to 2^30 either way instead of overflowing the
  // integer conversion.
  qorGUI_OnMouseMove(1e30f, -1e30f, 0);
  ASSERT_EQ(g_received.size(), 1u);  // only the huge but finite one
  EXPECT_EQ(g_received[0].mouse.x, 1 << 30);
  EXPECT_EQ(g_received[0].mouse.y, -(1 << 30));
}

TEST_F(Input, ScreenMetricsScaleSampleUnitsToPixels) {
  qorGUI_SetupScreenResolution(1280, 960);
  float w = 0, h = 0;
  qorGUI_ComputeScreenMetrics(320, 120, &w, &h);
  EXPECT_FLOAT_EQ(w, 640.0f);
  EXPECT_FLOAT_EQ(h, 240.0f);
  // Either output may be null; the other is still filled in.
  qorGUI_ComputeScreenMetrics(1, 1, nullptr, &h);
  EXPECT_FLOAT_EQ(h, 2.0f);
}

}  // namespace
}  // namespace guitest
