#pragma once
// The calculator form without its drawing: the 31 parameters, the derived
// performance figures, the texts of both grids, the chart series, the spin
// edits, the captions, and one method per event of the form. A view (the
// ImGui window of MeridLib, src/calculator/view.cpp) draws this state and
// calls the events; tests call them directly.
//
// A simulation of the Control page is a busy run: its button starts it, Tick
// advances it a number of steps at a time (the view does so once per frame),
// and either button pressed while it is busy only asks it to stop, which it
// does at its next tick.
#include <string>
#include <vector>

#include "qor/calculator/physic.h"

namespace qorcalc {

// Every run stops after this many steps (600 s of model time), whatever else
// holds: a run whose speed never falls or whose heading never turns ends too.
constexpr long kMaxRunSteps = 120000;

// Width of Splitter1 between the two grids, in pixels.
constexpr int kSplitterWidth = 6;

struct ChartPoint {
  float x, y;
};

struct Series {
  std::vector<ChartPoint> points;
  unsigned color = 0;  // 0xRRGGBB
  void Clear() { points.clear(); }
  void Add(float x, float y) { points.push_back({x, y}); }
};

struct Axis {
  bool automatic = true;  // fits the series when true
  float minimum = 0, maximum = 100;
};

struct Chart {
  std::string title, foot;
  Axis left, bottom;
  std::vector<int> series;  // indexes into CalculatorForm::series
};

struct Grid {
  int rows = 0;
  std::vector<std::string> cells;  // rows x 3, row-major
  int colWidths[3] = {175, 75, 100};
  int width = 0;  // client width in pixels, as last laid out
  std::string& Cell(int col, int row) { return cells[(size_t)row * 3 + (size_t)col]; }
  const std::string& Cell(int col, int row) const { return cells[(size_t)row * 3 + (size_t)col]; }
};

struct SpinEdit {
  int value, minimum, maximum, step;
};

// The results block.
struct Results {
  float maxSpeed = 0;      // m/s
  float timeTo = 0;        // s, 0 to the reference speed
  float stopTime = 0;      // s, maximum speed to 10 km/h
  float maxAngle = 0;      // degrees
  float lateralSpeed = 0;  // m/s, not shown
  float radiusRed = 0, timeRed = 0, radiusGreen = 0, timeGreen = 0;
};

class CalculatorForm {
 public:
  enum Page { kParameters = 0, kSpeeds = 1, kTraces = 2, kControl = 3 };
  enum Button { kFindControl = 3, kTestCurveAccel = 4 };
  enum Edit { kVelocityRed = 0, kVelocityGreen, kRadiusRed, kRadiusGreen, kTimeRed, kTimeGreen };
  // Grid rows of the parameters and of the results (row 0 is the header).
  static constexpr int kParamRows = 10, kResultRows = 5;
  // The parameter index shown in each row of StringGrid1 (rows 1..9).
  static const int kRowParam[kParamRows];

  // Form creation: zeroed blocks, defaults, flags clear, grid texts.
  CalculatorForm();
  // Resets the parameters to their defaults (as creation does).
  void SetDefaults();

  // ---- exports
  // The nine values at their record offsets (0, 4, 8, 12, 28, 36, 40, 44, 80).
  void SetData(const void* record);
  void GetData(void* record) const;

  // ---- events
  // The form shows: the Parameters page, results computed, both grids filled,
  // the grids laid out in a panel of panelWidth pixels.
  void OnShow(int panelWidth = 500);
  void OnPageChange(int page);
  // The splitter moved: the value columns fit the grids' new client widths.
  void OnSplitterMoved(int grid1Width, int grid2Width);
  // A cell of a grid was edited. Returns false (and changes nothing) for a
  // text that is no number, a fixed cell, or values that would make a
  // parameter negative or not finite.
  bool OnGrid1Edited(int row, const char* text);
  bool OnGrid2Edited(int row, const char* text);
  // A spin edit (1..3) changed; the value is kept within its range.
  void OnSpinChanged(int spin, int value);
  // Button3 "Find Control" and Button4 "Test Curve Accel": starts a run, or
  // asks a busy run to stop.
  void OnButtonClick(int button);
  // Advances a busy run by up to steps ticks; returns whether it is still busy.
  bool Tick(int steps);

  // ---- figures
  // Fills the results from the parameters.
  void ComputeResults();
  bool Busy() const { return busy_; }
  bool StopRequested() const { return stop_; }
  int ActivePage() const { return page_; }

  // ---- state the view draws
  float params[kParamCount];
  Results results;
  Grid grid1, grid2;
  Series series[8];  // 1..7 used, as Series1..Series7
  Chart charts[5];   // 1..4 used, as Chart1..Chart4
  std::string edits[6];
  SpinEdit spins[4];  // 1..3 used
  std::string buttonCaptions[5];  // 3 and 4 used
  long lastRunSteps = 0;          // steps of the last trace or control run

 private:
  void FillGrid1();
  void FillGrid2();
  void EnterSpeeds();
  void EnterTraces();
  void EnterControl();
  void StartRun(int button);
  void FinishRun();
  bool StepRun();

  int page_ = kParameters;
  bool busy_ = false, stop_ = false;
  int runButton_ = 0;
  struct RunState {
    TPhysic model;
    float radius = 0;
    float throttle = 1, steer = 1;
    float plottedThrottle = 0, plottedSteer = 0;
    long tick = 0;
  } run_;
};

// A cell text is a number when it is not empty and holds only digits and the
// decimal separator.
bool IsNumberText(const char* text);
// The shortest text of a value rounded to decimals places ("180", "6.25").
std::string ShortText(double value, int decimals = 4);

}  // namespace qorcalc
