// The calculator form's state and events: parameters and derived figures,
// grids, speed curves, turning traces and the circle-following runs.
#include "qor/calculator/form.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "qor/platform/system.h"

namespace qorcalc {

namespace {

// The nine vehicle values exchanged with a caller's record land in params, from which the form
// derives closed-form figures, draws speed curves and simulates turns. The two grids work in
// opposite directions: an edit in the first recomputes the figures, an edit in the second solves
// for the force and damping that would give them. Page changes redraw the speed curves and traces
// at once, while a circle-following run advances through Tick. busy_ and stop_ link the buttons to
// that run: a click while it is busy asks for a stop, and Tick then finishes it.
const float kDefaults[kParamCount] = {
    1000, 1688.77f, 1747.71f, 426.4f, 9.81f, 10000, 200, 100, 10, 25, 2000, 400, 2000, 200, 20, 1.5f,
    1.5f, 0.003f, 3, 1, 4, 0.5f, 500, 1, 0.1f, 1, 1, 70000, 20000, 80000, 10};

// Record offsets of the nine values the calculator exchanges, and their indexes.
const int kRecordOffsets[9] = {0, 4, 8, 12, 28, 36, 40, 44, 80};
// Pairs entry by entry with kRecordOffsets, so both tables must change together. The last float
// sits at offset 80, so a record must span at least 84 bytes.
const int kRecordParams[9] = {kMass, kForce, kAccelDamp, kBrakeDamp, kStrafeDamp,
                              kYawAccel, kYawDamp, kYawStabilizer, kCurveAccel};

const char* const kGrid1Names[10] = {" [Name]", " Mass", " Cruise Force", " Cruise Damp Accel",
                                     " Cruise Damp Break", " Strafe Damp Break", " Yaw Accel", " Yaw Damp",
                                     " Yaw Stabil", " Curve Accel"};
const char* const kGrid1Units[10] = {" [Units]", " kg", " N", " kg/s", " kg/s", " kg/s", " m/s^2", "", "",
                                     " m/s^2"};
const char* const kGrid2Names[5] = {" [Name]", "*Max Speed", "*Time 0 to 100 km/h", " Time Vmax to 10 km/h",
                                    " Max Angle"};
const char* const kGrid2Units[5] = {" [Units]", " km/h", " s", " s", " grad"};

constexpr float kKmh = 3.6f;
constexpr float k100 = 100 / 3.6f;  // 100 km/h in m/s
constexpr float k10 = 10 / 3.6f;    // 10 km/h in m/s
constexpr double kPi = 3.14159265358979323846;

const unsigned kRed = 0xFF0000, kGreen = 0x00FF00;

// Text that IsNumberText refuses, such as "INF" or an empty cell, reads as 0.
float ReadCell(const std::string& text) { return IsNumberText(text.c_str()) ? std::strtof(text.c_str(), nullptr) : 0; }

// Zero passes; negative, infinite and NaN values don't.
bool Usable(float v) { return std::isfinite(v) && v >= 0; }

// Circle through the origin centred at (r, 0).
float CircleError(const Vec3& p, float r) { return std::sqrt((p.x - r) * (p.x - r) + p.y * p.y) - r; }

Target Projection(const Vec3& p, float r) {
  Vec3 d{p.x - r, p.y, 0};
  float l = Length(d);
  Target t;
  // At the circle's centre l is 0 and gives no direction, so the target keeps its initial values.
  if (l > 0) t.position = Vec3{r - r * (p.x - r) / l, r * p.y / l, 0};
  return t;
}

// Heading along the circle for a point on its first quarter, from the angle of the point as seen
// from the centre. With r = 25, the origin gives angle 0 and heading (0, 1, 0); the top at (25,
// 25) has dx = 0 and gives (1, 0, 0).
Vec3 Direction(const Vec3& p, float r) {
  float dx = std::fmin(std::fabs(p.x - r), 264.0f), dy = std::fmin(std::fabs(p.y), 264.0f);
  if (dx > 0) {
    float a = std::atan2(dy, dx);
    return {std::sin(a), std::cos(a), 0};
  }
  return {1, 0, 0};
}

}  // namespace

// Maps a row of the first grid to its parameter. Row 0 is the heading and maps to -1, which must
// not be used as an index, so the loops over this table start at 1.
const int CalculatorForm::kRowParam[kParamRows] = {-1,         kMass,    kForce,         kAccelDamp, kBrakeDamp,
                                                  kStrafeDamp, kYawAccel, kYawDamp, kYawStabilizer, kCurveAccel};

// Accepts digits and dots alone. A sign, a space or an exponent makes the text invalid, so
// negative numbers can't be typed into either grid.
bool IsNumberText(const char* text) {
  if (!text || !text[0]) return false;
  for (const char* c = text; *c; ++c)
    if (!((*c >= '0' && *c <= '9') || *c == '.')) return false;
  return true;
}

std::string ShortText(double value, int decimals) {
  if (!std::isfinite(value)) return std::isnan(value) ? "NAN" : (value > 0 ? "INF" : "-INF");
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
  std::string s(buf);
  // Zeros are stripped only behind a decimal point; otherwise "100" would shrink to "1". "2.500"
  // becomes "2.5", and "3.000" becomes "3" once its bare dot is dropped too.
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  // A tiny negative value rounds to "-0.000", which the stripping leaves as "-0".
  if (s == "-0") s = "0";
  return s;
}

// ================================================================ creation

CalculatorForm::CalculatorForm() {
  SetDefaults();
  grid1.rows = kParamRows;
  grid1.cells.assign(kParamRows * 3, std::string());
  grid2.rows = kResultRows;
  grid2.cells.assign(kResultRows * 3, std::string());
  for (int r = 0; r < kParamRows; ++r) {
    grid1.Cell(0, r) = kGrid1Names[r];
    grid1.Cell(1, r) = kGrid1Units[r];
  }
  for (int r = 0; r < kResultRows; ++r) {
    grid2.Cell(0, r) = kGrid2Names[r];
    grid2.Cell(1, r) = kGrid2Units[r];
  }
  grid1.Cell(2, 0) = grid2.Cell(2, 0) = " [Value]";
  series[1].color = series[3].color = series[5].color = series[6].color = kRed;
  series[2].color = series[4].color = series[7].color = kGreen;
  // Charts refer to their curves by index into series; the event methods below fill the same
  // numbers.
  charts[1].series = {1, 2};
  charts[2].series = {3, 4};
  charts[2].left = charts[2].bottom = Axis{false, 0, 100};
  charts[3].series = {5};
  charts[3].title = "Trace";
  charts[4].series = {6, 7};
  charts[4].title = "Throttle/Steer";
  charts[4].left = Axis{false, -1.5f, 1.5f};
  // Spin 1 is the circle's radius, spin 2 the starting speed in km/h and spin 3 the margin that
  // the Control chart leaves beyond the radius.
  spins[1] = SpinEdit{25, 1, 100, 1};
  spins[2] = SpinEdit{60, 1, 300, 5};
  spins[3] = SpinEdit{10, 1, 50, 1};
  buttonCaptions[kFindControl] = "Find Control";
  buttonCaptions[kTestCurveAccel] = "Test Curve Accel ";
}

void CalculatorForm::SetDefaults() {
  // Copies the table as one block, so kDefaults must keep the order of the parameter indexes.
  std::memcpy(params, kDefaults, sizeof params);
  results = Results{};
  busy_ = stop_ = false;
}

// ================================================================ exports

void CalculatorForm::SetData(const void* record) {
  const unsigned char* r = static_cast<const unsigned char*>(record);
  // memcpy reads the floats without asking for any alignment of the record. Just params changes
  // here; the figures and grids follow when OnShow or EnterSpeeds recomputes them.
  for (int i = 0; i < 9; ++i) std::memcpy(&params[kRecordParams[i]], r + kRecordOffsets[i], sizeof(float));
}

void CalculatorForm::GetData(void* record) const {
  unsigned char* r = static_cast<unsigned char*>(record);
  // Bytes of the record between the nine offsets are left as the caller had them.
  for (int i = 0; i < 9; ++i) std::memcpy(r + kRecordOffsets[i], &params[kRecordParams[i]], sizeof(float));
}

// ================================================================ figures and grids

void CalculatorForm::ComputeResults() {
  // The figures rest on the two curves that EnterSpeeds draws: v = f*t / (ad*t + m) when speeding
  // up and v = f*m / (ad*(m + bd*t)) when slowing down, each solved for t.
  const float m = params[kMass], f = params[kForce], ad = params[kAccelDamp], bd = params[kBrakeDamp];
  results.maxSpeed = f / ad;
  results.lateralSpeed = params[kLateralForce] / params[kLateralDamp];
  // A vehicle that can't exceed 100 km/h is timed to 10 km/h instead, as it would never reach the
  // higher mark.
  float c = results.maxSpeed * kKmh > 100 ? k100 : k10;
  // With m = 1000, f = 20000 and ad = 400 the top speed is 50 m/s (180 km/h), so c is 27.78 m/s
  // and the time is 27778 / 8889 = 3.125 s.
  results.timeTo = m * c / (f - ad * c);
  results.stopTime = m * (f - ad * k10) / (ad * bd * k10);
  // The steepest slope on which the force still balances the weight's pull downhill. The ratio is
  // capped at 1, since asin gives NaN above it; a stronger vehicle shows 90 degrees.
  results.maxAngle = (float)(std::asin(std::fmin(1.0, (double)f / (m * params[kGravity]))) * 180 / kPi);
}

void CalculatorForm::FillGrid1() {
  for (int r = 1; r < kParamRows; ++r) grid1.Cell(2, r) = ShortText(params[kRowParam[r]]);
}

void CalculatorForm::FillGrid2() {
  grid2.Cell(2, 1) = ShortText(results.maxSpeed * kKmh);
  grid2.Cell(2, 2) = ShortText(results.timeTo);
  grid2.Cell(2, 3) = ShortText(results.stopTime);
  grid2.Cell(2, 4) = ShortText(results.maxAngle);
}

// ================================================================ events

void CalculatorForm::OnShow(int panelWidth) {
  // When the remaining width is odd, the first grid gets the extra pixel: 795 splits into 398 and
  // 397.
  int half = (panelWidth - kSplitterWidth) / 2;
  OnSplitterMoved(panelWidth - kSplitterWidth - half, half);
  page_ = kParameters;
  ComputeResults();
  FillGrid1();
  FillGrid2();
}

void CalculatorForm::OnSplitterMoved(int grid1Width, int grid2Width) {
  grid1.width = grid1Width;
  grid2.width = grid2Width;
  // The value column takes what is left after 250 pixels but never less than 100: a grid of 398
  // gives 148, one of 300 gives 100.
  grid1.colWidths[2] = grid1Width - 250 > 100 ? grid1Width - 250 : 100;
  grid2.colWidths[2] = grid2Width - 250 > 100 ? grid2Width - 250 : 100;
}

void CalculatorForm::OnPageChange(int page) {
  if (page < kParameters || page > kControl) return;
  page_ = page;
  if (page == kSpeeds) EnterSpeeds();
  else if (page == kTraces) EnterTraces();
  else if (page == kControl) EnterControl();
}

bool CalculatorForm::OnGrid1Edited(int row, const char* text) {
  if (row < 1 || row >= kParamRows || !IsNumberText(text)) return false;
  // The edit is tried on a copy, so a refused value leaves params, grid and figures untouched. The
  // copy starts from params because some parameters have no row in the grid.
  float candidate[kParamCount];
  std::memcpy(candidate, params, sizeof candidate);
  for (int r = 1; r < kParamRows; ++r)
    candidate[kRowParam[r]] = r == row ? std::strtof(text, nullptr) : ReadCell(grid1.Cell(2, r));
  for (int r = 1; r < kParamRows; ++r)
    if (!Usable(candidate[kRowParam[r]])) return false;
  grid1.Cell(2, row) = text;
  // The unedited rows were read back from their cells too, so those parameters take on the value
  // as displayed, including its rounding.
  std::memcpy(params, candidate, sizeof params);
  ComputeResults();
  FillGrid2();
  return true;
}

bool CalculatorForm::OnGrid2Edited(int row, const char* text) {
  if (row < 1 || row >= kResultRows || !IsNumberText(text)) return false;
  float value[kResultRows];
  for (int r = 1; r < kResultRows; ++r) value[r] = r == row ? std::strtof(text, nullptr) : ReadCell(grid2.Cell(2, r));
  const float m = params[kMass];
  float vmax = value[1] / kKmh, t0 = value[2];
  // Inverts ComputeResults for the time to 100 km/h: t0 = m*k100 / (f - ad*k100) with f = vmax*ad
  // gives ad = m*k100 / ((vmax - k100)*t0). For m = 1000, vmax = 50 m/s and t0 = 3.125 s, k is
  // 69.44, which returns damping 400 and force 20000.
  float k = (vmax - k100) * t0;
  float force = m * vmax * k100 / k, damp = m * k100 / k;
  // A maximum speed of 100 km/h or a time of 0 divides by zero; a maximum
  // speed under 100 km/h gives negative forces: neither reaches the vehicle.
  if (!Usable(force) || !Usable(damp) || !std::isfinite(vmax) || !std::isfinite(t0)) return false;
  grid2.Cell(2, row) = text;
  params[kForce] = force;
  params[kAccelDamp] = damp;
  results.maxSpeed = vmax;
  results.timeTo = t0;
  // Stopping time and angle don't enter the solution. They are kept as their cells show them until
  // ComputeResults next overwrites them.
  results.stopTime = value[3];
  results.maxAngle = value[4];
  FillGrid1();
  return true;
}

void CalculatorForm::OnSpinChanged(int spin, int value) {
  if (spin < 1 || spin > 3) return;
  SpinEdit& s = spins[spin];
  s.value = value < s.minimum ? s.minimum : (value > s.maximum ? s.maximum : value);
  // Radius and margin set the chart's axes at once. The starting speed is read when a run starts,
  // and a run in progress keeps the radius it began with.
  if (spin == 1 || spin == 3) EnterControl();
}

// ---------------------------------------------------------------- Speeds

void CalculatorForm::EnterSpeeds() {
  ComputeResults();
  FillGrid1();
  FillGrid2();
  series[1].Clear();
  series[2].Clear();
  const float m = params[kMass], f = params[kForce], ad = params[kAccelDamp], bd = params[kBrakeDamp];
  char buf[96];
  std::snprintf(buf, sizeof buf, "Vmax = %.3f km/h", (double)(results.maxSpeed * kKmh));
  charts[1].title = buf;
  std::snprintf(buf, sizeof buf, "T = %.3f sec", (double)(m * k100 / (f - ad * k100)));
  charts[1].foot = buf;
  // Draws 129 points over 180 s, both ends included. A stop still pending from a run cuts the
  // curves short.
  for (int i = 0; i <= 128 && !stop_; ++i) {
    float t = i * 180.0f / 128;
    series[1].Add(t, f * kKmh * t / (t * ad + m));
    series[2].Add(t, f * kKmh * m / ((m + bd * t) * ad));
  }
}

// ---------------------------------------------------------------- Traces

void CalculatorForm::EnterTraces() {
  series[3].Clear();
  series[4].Clear();
  float extent = 0;
  float velocity[2], radius[2], time[2];
  for (int run = 0; run < 2; ++run) {
    TPhysic model;
    model.SetParams(params);
    // Both runs enter the turn at 100 km/h along y with full steering, the first at full throttle
    // and the second at none.
    model.committed.velocity = Vec3{0, 27.777779f, 0};
    const float throttle = run == 0 ? 1.0f : 0.0f;
    Series& s = series[run == 0 ? 3 : 4];
    long i = 0;
    // The turn is over once the velocity has no forward y part left, a quarter turn. kMaxRunSteps
    // bounds a run that never gets there.
    for (; model.committed.velocity.y > 0 && !stop_ && i < kMaxRunSteps; ++i) {
      if (i % 26 == 0) s.Add(model.committed.position.x, model.committed.position.y);
      model.Step(TPhysic::kTimeStep, 1, throttle);
      model.Commit();
    }
    lastRunSteps = i;
    const Vec3& p = model.committed.position;
    time[run] = model.committedTime;
    // On a perfect quarter circle x and y both equal the radius; their mean evens out a path that
    // isn't quite round.
    radius[run] = (p.x + p.y) / 2;
    velocity[run] = std::round(model.committed.velocity.x * kKmh * 1000) / 1000;
    extent = std::fmax(extent, std::fmax(p.x, p.y));
  }
  results.radiusRed = radius[0];
  results.timeRed = time[0];
  results.radiusGreen = radius[1];
  results.timeGreen = time[1];
  // Both axes share the largest coordinate of the two runs, so both traces fit at the same range.
  charts[2].left.maximum = charts[2].bottom.maximum = extent;
  edits[kVelocityRed] = " " + ShortText(velocity[0], 3);
  edits[kVelocityGreen] = " " + ShortText(velocity[1], 3);
  edits[kRadiusRed] = " " + ShortText(radius[0]);
  edits[kRadiusGreen] = " " + ShortText(radius[1]);
  edits[kTimeRed] = " " + ShortText(time[0]);
  edits[kTimeGreen] = " " + ShortText(time[1]);
}

// ---------------------------------------------------------------- Control

void CalculatorForm::EnterControl() {
  float top = (float)(spins[1].value + spins[3].value);
  charts[3].left = charts[3].bottom = Axis{false, -1, top};
}

void CalculatorForm::OnButtonClick(int button) {
  if (button != kFindControl && button != kTestCurveAccel) return;
  // Either button stops a busy run. The flag alone is set here; Tick sees it before its next step
  // and does the cleanup.
  if (busy_) {
    stop_ = true;
    return;
  }
  StartRun(button);
}

void CalculatorForm::StartRun(int button) {
  busy_ = true;
  stop_ = false;
  runButton_ = button;
  buttonCaptions[button] = "Stop";
  for (int i = 5; i <= 7; ++i) series[i].Clear();
  run_ = RunState{};
  run_.radius = (float)spins[1].value;
  run_.model.SetParams(params);
  // The spin holds km/h while the model moves in m/s: 60 becomes 16.67.
  run_.model.committed.velocity = Vec3{0, spins[2].value / kKmh, 0};
  series[5].Add(0, 0);
  series[6].Add(run_.model.committedTime, 0);
  series[7].Add(run_.model.committedTime, 0);
  run_.throttle = run_.steer = 1;
}

// One tick of the busy run; false when the run is over.
bool CalculatorForm::StepRun() {
  TPhysic& m = run_.model;
  const float r = run_.radius;
  const Vec3 p = m.committed.position, v = m.committed.velocity;
  // Steers by where the vehicle would be after two more seconds at its present velocity. At the
  // start, with radius 25 and 60 km/h, that is (0, 33.33), 16.67 outside the circle.
  Vec3 predicted = Add(p, Scale(v, 2));
  if (runButton_ == kFindControl) {
    // Within 2 units of the circle the previous throttle and steering simply stay in force.
    if (std::fabs(CircleError(predicted, r)) > 2) m.SeekControl(Projection(predicted, r), &run_.throttle, &run_.steer);
  } else {
    Target target = Projection(predicted, r);
    m.CurveControl(target, Direction(p, r), Direction(target.position, r), &run_.throttle, &run_.steer);
  }
  m.Step(TPhysic::kTimeStep, run_.steer, run_.throttle);
  m.Commit();
  ++run_.tick;
  const float t = m.committedTime;
  if (run_.throttle != run_.plottedThrottle) {
    // The old and the new value at the same time draw a vertical step rather than a slope between
    // two changes.
    series[6].Add(t, run_.plottedThrottle);
    series[6].Add(t, run_.throttle);
    run_.plottedThrottle = run_.throttle;
  }
  if (run_.steer != run_.plottedSteer) {
    series[7].Add(t, run_.plottedSteer);
    series[7].Add(t, run_.steer);
    run_.plottedSteer = run_.steer;
  }
  if (run_.tick % 5 == 0) series[5].Add(m.committed.position.x, m.committed.position.y);
  // The run starts at x = 0 with the centre at x = r, so reaching r means the quarter circle is
  // done.
  if (m.committed.position.x >= r) return false;
  if (Length(m.committed.velocity) < 0.05f) {
    std::string text = "BREAKING at T = " + ShortText(t) + " s";
    MessageBoxA(nullptr, text.c_str(), "Calculator", MB_OK);
    return false;
  }
  return run_.tick < kMaxRunSteps;
}

// Advances the run by up to the given number of steps and tells whether it goes on. The stop flag
// is checked before each step, so a stopped run moves no further.
bool CalculatorForm::Tick(int steps) {
  if (!busy_) return false;
  for (int i = 0; i < steps; ++i) {
    if (stop_ || !StepRun()) {
      FinishRun();
      return false;
    }
  }
  return true;
}

void CalculatorForm::FinishRun() {
  const TPhysic& m = run_.model;
  // The path is plotted every fifth tick and the controls only when they change, so the closing
  // points carry the curves to the true end of the run.
  series[5].Add(m.committed.position.x, m.committed.position.y);
  series[6].Add(m.committedTime, run_.throttle);
  series[7].Add(m.committedTime, run_.steer);
  lastRunSteps = run_.tick;
  buttonCaptions[runButton_] = runButton_ == kFindControl ? "Find Control" : "Test Curve Accel ";
  busy_ = false;
  // Must be cleared along with busy_: a flag left set would keep the Speeds and Traces loops from
  // drawing anything.
  stop_ = false;
}

}  // namespace qorcalc
