// The calculator form's state and events, without a window.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "qor/calculator/form.h"
#include "qor/platform/system_test.h"

namespace qorcalc {
namespace {

// Drives CalculatorForm through its event handlers, without a window, and checks what each event
// leaves in the parameters, grids, charts and series. Every test starts from a fresh form that has
// had OnShow, so edits do not leak between tests. Grid edits and page changes take effect within
// the call, while a button click only starts a simulation, which then moves on through Tick until
// Tick returns false. Text checks read the value column, number 2, where row 0 is the header.
struct FormTest : ::testing::Test {
  void SetUp() override { form.OnShow(); }
  const std::string& Param(int row) { return form.grid1.Cell(2, row); }
  const std::string& Result(int row) { return form.grid2.Cell(2, row); }
  CalculatorForm form;
};

// ---------------------------------------------------------------- figures

TEST_F(FormTest, DefaultsGiveTheDocumentedFigures) {
  EXPECT_EQ(Result(1), "180");   // Max Speed: 10,000 / 200 x 3.6 km/h
  EXPECT_EQ(Result(2), "6.25");  // T0: 1000 x 27.78 / (10000 - 200 x 27.78)
  EXPECT_EQ(Result(3), "170");   // 1000 x (10000 - 555.6) / (200 x 100 x 2.778)
  EXPECT_EQ(Result(4), "90");    // the force exceeds the weight
  EXPECT_FLOAT_EQ(form.results.maxSpeed, 50);
  EXPECT_FLOAT_EQ(form.results.lateralSpeed, 5);  // 2000 / 400, not shown
}

TEST_F(FormTest, BrakeDampOf400GivesAStopTimeOf42_5) {
  ASSERT_TRUE(form.OnGrid1Edited(4, "400"));
  // Stop time is inversely proportional to the brake damping: four times the default 100 gives 170
  // / 4 = 42.5.
  EXPECT_EQ(Result(3), "42.5");
  EXPECT_EQ(form.params[kBrakeDamp], 400.0f);
}

TEST_F(FormTest, SlowVehicleUsesTenKmhAsReferenceSpeedAndAWeakOneASmallerAngle) {
  // A top speed of 20 m/s never reaches the usual 100 km/h (27.78 m/s), so the time is worked out
  // to 10 km/h instead: 2777.8 / (10000 - 1388.9), about 0.3226 s.
  ASSERT_TRUE(form.OnGrid1Edited(3, "500"));  // Vmax = 20 m/s = 72 km/h
  EXPECT_EQ(Result(1), "72");
  // c = 10 / 3.6: 1000 x 2.7778 / (10000 - 500 x 2.7778)
  EXPECT_NEAR(std::stof(Result(2)), 1000 * (10 / 3.6f) / (10000 - 500 * (10 / 3.6f)), 1e-3);
  // The angle is the arcsine of force over weight: 4905 / (1000 x 9.81) = 0.5, which is 30
  // degrees. From a ratio of 1 upwards the result stays at 90, as with the defaults.
  ASSERT_TRUE(form.OnGrid1Edited(2, "4905"));  // half the weight at 9.81
  EXPECT_NEAR(std::stof(Result(4)), 30.0f, 1e-3);
}

TEST_F(FormTest, GridsCarryTheirTexts) {
  EXPECT_EQ(form.grid1.rows, 10);
  EXPECT_EQ(form.grid2.rows, 5);
  EXPECT_EQ(form.grid1.Cell(0, 0), " [Name]");
  EXPECT_EQ(form.grid1.Cell(1, 0), " [Units]");
  EXPECT_EQ(form.grid1.Cell(2, 0), " [Value]");
  EXPECT_EQ(form.grid1.Cell(0, 4), " Cruise Damp Break");
  EXPECT_EQ(form.grid1.Cell(1, 6), " m/s^2");
  EXPECT_EQ(form.grid2.Cell(0, 2), "*Time 0 to 100 km/h");
  EXPECT_EQ(form.grid2.Cell(1, 4), " grad");
  // The null entry stands for the header row, so that the index equals the grid row; the loop
  // starts at 1 and never reads it.
  const char* values[10] = {nullptr, "1000", "10000", "200", "100", "2000", "1.5", "1.5", "0.003", "10"};
  for (int r = 1; r < 10; ++r) EXPECT_EQ(Param(r), values[r]) << r;
  EXPECT_EQ(form.grid1.colWidths[0], 175);
  EXPECT_EQ(form.grid1.colWidths[1], 75);
  EXPECT_GE(form.grid1.colWidths[2], 100);
}

TEST_F(FormTest, ShowSplitsThePanelAndTheValueColumnsFitTheGrids) {
  form.OnShow(806);  // 400 + the splitter + 400
  EXPECT_EQ(form.grid2.width, 400);
  EXPECT_EQ(form.grid1.width, 400);
  // The value column takes what the two fixed columns leave: 400 - 175 - 75 = 150, and after the
  // splitter moves, 600 - 175 - 75 = 350.
  EXPECT_EQ(form.grid1.colWidths[2], 150);
  form.OnSplitterMoved(600, 200);
  EXPECT_EQ(form.grid1.colWidths[2], 350);
  EXPECT_EQ(form.grid2.colWidths[2], 100);  // never under 100
  EXPECT_EQ(form.ActivePage(), CalculatorForm::kParameters);
}

TEST_F(FormTest, DefaultBlockHoldsTheExactFloats) {
  const uint32_t bits[] = {0x447A0000u, 0x44D318A4u, 0x44DA76B8u, 0x43D53333u, 0x411CF5C3u};
  for (int i = 0; i < 5; ++i) {
    uint32_t b;
    // Comparing bit patterns demands the exact float, where a decimal comparison could hide a
    // rounded constant. memcpy reads the bits without breaking the aliasing rules.
    std::memcpy(&b, &form.params[i], 4);
    EXPECT_EQ(b, bits[i]) << i;
  }
  EXPECT_EQ(form.params[kCurveAccel], 10.0f);
  EXPECT_EQ(form.params[29], 80000.0f);
}

// ---------------------------------------------------------------- edits

struct BadEdit {
  const char* name;
  // Grid 1 holds the parameters and grid 2 the results; the test sends every value other than 1 to
  // the results grid.
  int grid, row;
  const char* text;
};

// Joins the fixture with the parameter interface, so each bad edit runs on its own newly shown
// form.
class FormBadEditTest : public FormTest, public ::testing::WithParamInterface<BadEdit> {};

TEST_P(FormBadEditTest, ChangesNothing) {
  const BadEdit& e = GetParam();
  float before[kParamCount];
  std::memcpy(before, form.params, sizeof before);
  // Both grids are saved whichever one is edited, because an accepted edit in one also rewrites
  // cells in the other.
  auto g1 = form.grid1.cells, g2 = form.grid2.cells;
  bool accepted = e.grid == 1 ? form.OnGrid1Edited(e.row, e.text) : form.OnGrid2Edited(e.row, e.text);
  EXPECT_FALSE(accepted);
  EXPECT_EQ(std::memcmp(before, form.params, sizeof before), 0);
  EXPECT_EQ(form.grid1.cells, g1);
  EXPECT_EQ(form.grid2.cells, g2);
}

// The results cases follow from the solver's divisor k = (Vmax - 27.78) x T0. A speed of 100 km/h
// or a time of 0 makes k zero, and 80 km/h gives (22.22 - 27.78) x 6.25 = -34.7, hence a negative
// force. The long digit string passes the character check but exceeds the largest float, about
// 3.4e38. Row 10 is one past the last, since the grid has 10 rows counting the header.
const BadEdit kBadEdits[] = {
    {"Letter", 1, 2, "10a00"},
    {"Minus", 1, 1, "-1000"},
    {"Empty", 1, 3, ""},
    {"Exponent", 1, 2, "1e5"},
    {"HeaderRow", 1, 0, "5"},
    {"RowPastTheEnd", 1, 10, "5"},
    {"DigitsBeyondFloat", 1, 2, "9999999999999999999999999999999999999999999"},
    {"ResultLetter", 2, 1, "fast"},
    {"MaxSpeedOf100DividesByZero", 2, 1, "100"},
    {"TimeOfZeroDividesByZero", 2, 2, "0"},
    {"MaxSpeedUnder100GivesNegativeForce", 2, 1, "80"},
};
// The name field becomes the test's suffix, so each must be unique and made of letters, digits or
// underscores, or GoogleTest refuses the suite.
INSTANTIATE_TEST_SUITE_P(Form, FormBadEditTest, ::testing::ValuesIn(kBadEdits),
                         [](const ::testing::TestParamInfo<BadEdit>& i) { return std::string(i.param.name); });

TEST_F(FormTest, DecimalEditIsAccepted) {
  ASSERT_TRUE(form.OnGrid1Edited(6, "2.25"));
  EXPECT_EQ(form.params[kYawAccel], 2.25f);
  EXPECT_EQ(Param(6), "2.25");
}

TEST_F(FormTest, ResultEditsSolveForForceAndDamping) {
  // 216 km/h = 60 m/s reached ... T0 = 5 s: k = (60 - 27.78) x 5.
  ASSERT_TRUE(form.OnGrid2Edited(1, "216"));
  // The edit changes the top speed and keeps the displayed 6.25 s, so k = 32.22 x 6.25 = 201.39.
  // That gives a force of about 8275.9 and a damping of about 137.93, whose quotient is again 60
  // m/s.
  float k = (60 - 100 / 3.6f) * 6.25f;
  EXPECT_NEAR(form.params[kForce], 1000 * 60 * (100 / 3.6f) / k, 0.5f);
  EXPECT_NEAR(form.params[kAccelDamp], 1000 * (100 / 3.6f) / k, 0.01f);
  EXPECT_EQ(Param(2), ShortText(form.params[kForce]));
  // The new parameters give back the edited figures.
  form.ComputeResults();
  EXPECT_NEAR(form.results.maxSpeed * 3.6f, 216, 1e-2);
  EXPECT_NEAR(form.results.timeTo, 6.25f, 1e-3);
}

// ---------------------------------------------------------------- exports

TEST_F(FormTest, SetDataThenGetDataRoundTripsTheNineValuesAndLeavesTheRest) {
  unsigned char in[1024], out[1024];
  // Both buffers start with the same varying pattern, so a byte written at a wrong offset is
  // unlikely to pass unnoticed as it could in a zeroed buffer.
  for (int i = 0; i < 1024; ++i) in[i] = out[i] = (unsigned char)(i * 7 + 3);
  const int offsets[9] = {0, 4, 8, 12, 28, 36, 40, 44, 80};
  for (int i = 0; i < 9; ++i) {
    // Nine different values, all exact in a float, reveal swapped fields: index 4, at offset 28,
    // must arrive in the strafe damping as 104.5.
    float v = 100.5f + i;
    std::memcpy(in + offsets[i], &v, 4);
  }
  form.SetData(in);
  EXPECT_EQ(form.params[kMass], 100.5f);
  EXPECT_EQ(form.params[kStrafeDamp], 104.5f);
  EXPECT_EQ(form.params[kCurveAccel], 108.5f);
  EXPECT_EQ(form.params[kGravity], 9.81f);  // not among the nine
  std::vector<unsigned char> before(out, out + 1024);
  form.GetData(out);
  for (int i = 0; i < 1024; ++i) {
    bool ours = false;
    // Each value covers the four bytes from its offset on; all other bytes must keep what the
    // caller had there.
    for (int o : offsets) ours |= i >= o && i < o + 4;
    if (ours) EXPECT_EQ(out[i], in[i]) << i;
    else EXPECT_EQ(out[i], before[i]) << i;
  }
}

// ---------------------------------------------------------------- pages

TEST_F(FormTest, SpeedsPageDrawsBothCurvesWithTitleAndFoot) {
  form.OnPageChange(CalculatorForm::kSpeeds);
  EXPECT_EQ(form.charts[1].title, "Vmax = 180.000 km/h");
  EXPECT_EQ(form.charts[1].foot, "T = 6.250 sec");
  ASSERT_EQ(form.series[1].points.size(), 129u);
  ASSERT_EQ(form.series[2].points.size(), 129u);
  EXPECT_EQ(form.series[1].points[0].y, 0.0f);
  EXPECT_FLOAT_EQ(form.series[1].points[128].x, 180);
  EXPECT_FLOAT_EQ(form.series[2].points[0].y, 180);  // braking starts at Vmax
  // Starts at 1 because each point is compared with the one before. The accelerating curve rises
  // towards 180 without touching it, and the braking curve falls throughout.
  for (size_t i = 1; i < 129; ++i) {
    EXPECT_LT(form.series[1].points[i].y, 180.0f);
    EXPECT_GT(form.series[1].points[i].y, form.series[1].points[i - 1].y);
    EXPECT_LT(form.series[2].points[i].y, form.series[2].points[i - 1].y);
  }
}

TEST_F(FormTest, TracesPageRunsBothTurnsAndFillsTheEdits) {
  form.OnPageChange(CalculatorForm::kTraces);
  ASSERT_GT(form.series[3].points.size(), 2u);
  ASSERT_GT(form.series[4].points.size(), 2u);
  EXPECT_EQ(form.series[3].points[0].x, 0.0f);
  EXPECT_GT(form.results.radiusRed, 0.0f);
  EXPECT_GT(form.results.timeRed, 0.0f);
  EXPECT_GT(form.results.timeGreen, 0.0f);
  // Staying under the cap shows that the run ended by its own condition and was not cut off.
  EXPECT_LT(form.lastRunSteps, kMaxRunSteps);
  for (const std::string& e : form.edits) {
    // Must be an ASSERT, since the next line reads the first character.
    ASSERT_FALSE(e.empty());
    EXPECT_EQ(e[0], ' ');
  }
  EXPECT_EQ(form.edits[CalculatorForm::kTimeRed], " " + ShortText(form.results.timeRed));
  EXPECT_GT(form.charts[2].left.maximum, 0.0f);
  EXPECT_EQ(form.charts[2].left.maximum, form.charts[2].bottom.maximum);
}

TEST_F(FormTest, TracesRunThatNeverTurnsStopsAtTheCap) {
  ASSERT_TRUE(form.OnGrid1Edited(6, "0"));  // no yaw acceleration: the heading stays, vy stays positive
  form.OnPageChange(CalculatorForm::kTraces);
  EXPECT_EQ(form.lastRunSteps, kMaxRunSteps);
}

TEST_F(FormTest, ControlPageAxesFollowRadiusAndWidth) {
  form.OnPageChange(CalculatorForm::kControl);
  EXPECT_EQ(form.charts[3].left.minimum, -1.0f);
  // The upper limit is the radius plus the width: 25 + 10 = 35 at first, and 40 + 50 = 90 once
  // both spins have changed.
  EXPECT_EQ(form.charts[3].left.maximum, 35.0f);
  form.OnSpinChanged(1, 40);
  EXPECT_EQ(form.charts[3].bottom.maximum, 50.0f);
  form.OnSpinChanged(3, 500);  // beyond 50: kept at 50
  EXPECT_EQ(form.spins[3].value, 50);
  EXPECT_EQ(form.charts[3].left.maximum, 90.0f);
  form.OnSpinChanged(2, 0);
  EXPECT_EQ(form.spins[2].value, 1);
}

// ---------------------------------------------------------------- busy runs

// Runs a Control page simulation to its end; returns the trace.
std::vector<ChartPoint> RunToEnd(CalculatorForm& form, int button) {
  form.OnPageChange(CalculatorForm::kControl);
  form.OnButtonClick(button);
  EXPECT_TRUE(form.Busy());
  EXPECT_EQ(form.buttonCaptions[button], "Stop");
  int frames = 0;
  // Each Tick takes up to 20 steps and returns false when the run is over. The frame limit keeps a
  // run that fails to end from hanging the suite; the Busy check below then reports it.
  while (form.Tick(20) && ++frames < 10000) {
  }
  EXPECT_FALSE(form.Busy());
  // Returned by value, so the first trace survives when a second run on the same form refills the
  // series.
  return form.series[5].points;
}

TEST_F(FormTest, ControlRunsTurnAQuarterCircleAndTheCurveLimitKeepsTighter) {
  std::vector<ChartPoint> seek = RunToEnd(form, CalculatorForm::kFindControl);
  EXPECT_EQ(form.buttonCaptions[CalculatorForm::kFindControl], "Find Control");
  ASSERT_GT(seek.size(), 3u);
  EXPECT_EQ(seek.front().x, 0.0f);
  EXPECT_EQ(seek.front().y, 0.0f);
  EXPECT_GE(seek.back().x, 25.0f);  // stopped at x >= Radius
  EXPECT_GT(seek.back().y, 0.0f);
  EXPECT_LT(form.lastRunSteps, 2000);
  // The plotted controls are steps between values in -1..1, starting at 0.
  ASSERT_GE(form.series[6].points.size(), 3u);
  EXPECT_EQ(form.series[6].points[0].y, 0.0f);
  for (const ChartPoint& p : form.series[6].points) EXPECT_LE(std::fabs(p.y), 1.0f);
  for (const ChartPoint& p : form.series[7].points) EXPECT_LE(std::fabs(p.y), 1.0f);

  std::vector<ChartPoint> curve = RunToEnd(form, CalculatorForm::kTestCurveAccel);
  EXPECT_EQ(form.buttonCaptions[CalculatorForm::kTestCurveAccel], "Test Curve Accel ");
  EXPECT_GE(curve.back().x, 25.0f);
  // Holding the speed under the curve limit turns the quarter in less distance.
  EXPECT_LT(curve.back().y, seek.back().y);
}

TEST_F(FormTest, ClickDuringARunStopsItAtTheNextTick) {
  form.OnButtonClick(CalculatorForm::kFindControl);
  ASSERT_TRUE(form.Tick(3));
  form.OnButtonClick(CalculatorForm::kTestCurveAccel);  // either button only asks to stop
  EXPECT_TRUE(form.Busy());
  EXPECT_TRUE(form.StopRequested());
  // The stop request is honoured before any further step, which is why the step count below is
  // still the 3 of the first Tick.
  EXPECT_FALSE(form.Tick(20));
  EXPECT_FALSE(form.Busy());
  EXPECT_EQ(form.lastRunSteps, 3);
  EXPECT_EQ(form.buttonCaptions[CalculatorForm::kFindControl], "Find Control");
  EXPECT_EQ(form.buttonCaptions[CalculatorForm::kTestCurveAccel], "Test Curve Accel ");
}

// At namespace scope because the message box hook is a plain function and cannot capture a local.
// It outlives a test, so the user clears it first.
std::vector<std::string> g_boxes;
// Keeps the text and answers IDOK at once, so that no real box waits for a click.
int RecordBox(const char*, const char* text, UINT) {
  g_boxes.push_back(text);
  return IDOK;
}

TEST_F(FormTest, RunThatComesToRestReportsBreaking) {
  g_boxes.clear();
  qorSystemTest_SetMessageBoxHook(RecordBox);
  ASSERT_TRUE(form.OnGrid1Edited(2, "0"));  // no cruise force: the vehicle only brakes
  form.OnSpinChanged(2, 1);                  // from 1 km/h
  form.OnButtonClick(CalculatorForm::kFindControl);
  while (form.Tick(50)) {
  }
  // The hook is global. It is removed before the checks below because a failing ASSERT leaves the
  // function and would keep it installed for later tests.
  qorSystemTest_SetMessageBoxHook(nullptr);
  ASSERT_EQ(g_boxes.size(), 1u);
  // rfind with position 0 looks only at the start of the text, which makes it a prefix test.
  EXPECT_EQ(g_boxes[0].rfind("BREAKING at T = ", 0), 0u) << g_boxes[0];
  EXPECT_EQ(g_boxes[0].substr(g_boxes[0].size() - 2), " s");
}

TEST_F(FormTest, RunThatNeverEndsStopsAtTheCap) {
  // A mass of 0 makes the motion not a number: the run neither reaches x >=
  // Radius nor comes to rest.
  ASSERT_TRUE(form.OnGrid1Edited(1, "0"));
  form.OnButtonClick(CalculatorForm::kFindControl);
  // Large batches reach the cap in fewer calls; the loop relies on Tick returning false there.
  while (form.Tick(5000)) {
  }
  EXPECT_EQ(form.lastRunSteps, kMaxRunSteps);
}

TEST(FormTextTest, NumberCellsAndShortTexts) {
  EXPECT_TRUE(IsNumberText("12.5"));
  EXPECT_TRUE(IsNumberText("."));  // digits and separators only, as the grid checks
  EXPECT_FALSE(IsNumberText(""));
  EXPECT_FALSE(IsNumberText(" 1"));
  EXPECT_FALSE(IsNumberText("+1"));
  EXPECT_EQ(ShortText(180.0), "180");
  EXPECT_EQ(ShortText(6.25), "6.25");
  EXPECT_EQ(ShortText(0.003f), "0.003");
  EXPECT_EQ(ShortText(1688.77f), "1688.77");
  // Texts are rounded to four decimals and lose their trailing zeros. A negative value that rounds
  // to zero also loses its sign, so -0.00001 reads 0 and not -0.
  EXPECT_EQ(ShortText(1.23456789), "1.2346");
  EXPECT_EQ(ShortText(-0.00001), "0");
}

}  // namespace
}  // namespace qorcalc
