// The calculator form's window: an SDL window "Calculator" with a GL context
// of its own, drawn with Dear ImGui. The four pages, the grids as editable
// tables, the charts as line series on the window's draw list, OK and Cancel.
// Events the user causes inside a frame are collected and given to the form
// after the frame is rendered, so no event (and no message box) runs inside an
// ImGui frame; a busy run then advances kStepsPerFrame steps.
#include "view.h"

#include <SDL2/SDL.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "imgui.h"
#include "imgui_impl_opengl2.h"
#include "imgui_impl_sdl.h"
#include "qor/platform/sdlwindow.h"
#include "qor/platform/system.h"

namespace qorcalc {

namespace {

// At most this many points of a series are drawn (evenly picked, the last one
// always): the draw list's 16-bit indices hold 65,536 vertices.
const size_t kMaxDrawnPoints = 1500;

// Takes 0xRRGGBB and makes it opaque in ImGui's own channel order; bits above the low 24 are
// ignored.
ImU32 Rgb(unsigned rgb) { return IM_COL32((rgb >> 16) & 255, (rgb >> 8) & 255, rgb & 255, 255); }
const ImU32 kBlack = IM_COL32(0, 0, 0, 255);
const ImU32 kGridLine = IM_COL32(210, 210, 210, 255);

// What the user did in a frame, applied after it is rendered.
struct Pending {
  // -1 means no change, because 0 is a real page; grid, spin and button count from 1 and use 0 for
  // nothing.
  int page = -1;
  int grid = 0, row = 0;
  std::string text;
  int spin = 0, spinValue = 0;
  bool splitter = false;
  int grid1Width = 0, grid2Width = 0;
  int button = 0;
  // -1 leaves the form open.
  int close = -1;  // 1 OK, 0 Cancel
};

// An automatic axis spans the finite values of all the chart's series, a fixed one takes its own
// limits. Either way hi ends up above lo, since DrawChart divides by their difference.
void AxisRange(const Axis& axis, const CalculatorForm& form, const Chart& chart, bool horizontal, float* lo,
               float* hi) {
  if (!axis.automatic) {
    *lo = axis.minimum;
    *hi = axis.maximum;
  } else {
    bool any = false;
    for (int s : chart.series)
      for (const ChartPoint& p : form.series[s].points) {
        float v = horizontal ? p.x : p.y;
        // One infinite or NaN value would spoil the range for every other point.
        if (!std::isfinite(v)) continue;
        // The first finite value seeds both ends, so a range that does not contain 0 is not
        // stretched to it.
        if (!any) *lo = *hi = v;
        *lo = std::min(*lo, v);
        *hi = std::max(*hi, v);
        any = true;
      }
    if (!any) *lo = 0, *hi = 100;
  }
  // Written as a negation so that a NaN limit is caught too. A flat series at 5 gets the range
  // 5..6.
  if (!(*hi > *lo)) *hi = *lo + 1;
}

void DrawChart(const CalculatorForm& form, const Chart& chart, ImVec2 size) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  ImVec2 p0 = ImGui::GetCursorScreenPos();
  // Reserves the chart's area in the layout, so that a following SameLine or widget lands beside
  // or below it; the drawing itself bypasses the layout.
  ImGui::Dummy(size);
  ImVec2 p1(p0.x + size.x, p0.y + size.y);
  dl->AddRectFilled(p0, p1, IM_COL32(236, 233, 216, 255));
  const float line = ImGui::GetTextLineHeight();
  if (!chart.title.empty()) {
    ImVec2 ts = ImGui::CalcTextSize(chart.title.c_str());
    dl->AddText(ImVec2(p0.x + (size.x - ts.x) / 2, p0.y + 3), kBlack, chart.title.c_str());
  }
  float bottomMargin = line + 8 + (chart.foot.empty() ? 0 : line + 4);
  // The plot area inside the chart: the left margin holds the y labels, the bottom one the x
  // labels and, if there is one, the foot line.
  ImVec2 a(p0.x + 56, p0.y + line + 10), b(p1.x - 12, p1.y - bottomMargin);
  // Too small for a plot: only the background and the title stay.
  if (b.x - a.x < 20 || b.y - a.y < 20) return;
  dl->AddRectFilled(a, b, IM_COL32(255, 255, 255, 255));
  float xlo, xhi, ylo, yhi;
  AxisRange(chart.bottom, form, chart, true, &xlo, &xhi);
  AxisRange(chart.left, form, chart, false, &ylo, &yhi);
  auto sx = [&](float x) { return a.x + (x - xlo) / (xhi - xlo) * (b.x - a.x); };
  // Screen y grows downwards, so values are measured up from the bottom edge: 25 on a 0..100 axis
  // in a plot 200 high lies 50 above b.y.
  auto sy = [&](float y) { return b.y - (y - ylo) / (yhi - ylo) * (b.y - a.y); };
  // Six lines make five equal divisions, both ends included: 0, 20, 40, 60, 80, 100 for a range of
  // 0..100.
  for (int i = 0; i <= 5; ++i) {
    float gx = xlo + (xhi - xlo) * i / 5, gy = ylo + (yhi - ylo) * i / 5;
    dl->AddLine(ImVec2(sx(gx), a.y), ImVec2(sx(gx), b.y), kGridLine);
    dl->AddLine(ImVec2(a.x, sy(gy)), ImVec2(b.x, sy(gy)), kGridLine);
    std::string xs = ShortText(gx, 2), ys = ShortText(gy, 2);
    ImVec2 xt = ImGui::CalcTextSize(xs.c_str()), yt = ImGui::CalcTextSize(ys.c_str());
    dl->AddText(ImVec2(sx(gx) - xt.x / 2, b.y + 3), kBlack, xs.c_str());
    dl->AddText(ImVec2(a.x - yt.x - 4, sy(gy) - yt.y / 2), kBlack, ys.c_str());
  }
  dl->AddRect(a, b, IM_COL32(128, 128, 128, 255));
  // A fixed axis can be narrower than the data; the clip keeps such lines inside the plot.
  dl->PushClipRect(a, b, true);
  std::vector<ImVec2> pts;
  for (int s : chart.series) {
    const Series& series = form.series[s];
    const size_t n = series.points.size();
    if (n < 2) continue;
    // Rounded up so that the picked points stay within the limit: 1500 points give stride 1, 1501
    // give stride 2 and 751 points.
    size_t stride = (n + kMaxDrawnPoints - 1) / kMaxDrawnPoints;
    pts.clear();
    for (size_t i = 0; i < n; i += stride) pts.emplace_back(sx(series.points[i].x), sy(series.points[i].y));
    // Adds the last point when the stride misses it: with 4001 points the stride is 3 and 4000 % 3
    // is 1, so it is added; with 4000 points index 3999 was already picked.
    if ((n - 1) % stride) pts.emplace_back(sx(series.points[n - 1].x), sy(series.points[n - 1].y));
    dl->AddPolyline(pts.data(), (int)pts.size(), Rgb(series.color), 0, 2.0f);
  }
  // The foot lies outside the plot, so the clip has to end before it is drawn.
  dl->PopClipRect();
  if (!chart.foot.empty()) {
    ImVec2 ts = ImGui::CalcTextSize(chart.foot.c_str());
    dl->AddText(ImVec2(p0.x + (size.x - ts.x) / 2, p1.y - line - 3), kBlack, chart.foot.c_str());
  }
}

// A grid: fixed name and unit columns, an editable value column; Enter commits a cell.
void DrawGrid(const char* id, const Grid& grid, int which, Pending& pending) {
  ImGuiTableFlags flags = ImGuiTableFlags_Borders | ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit;
  // EndTable may be called only when BeginTable returned true.
  if (!ImGui::BeginTable(id, 3, flags)) return;
  for (int c = 0; c < 3; ++c) ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, (float)grid.colWidths[c]);
  for (int r = 0; r < grid.rows; ++r) {
    ImGui::TableNextRow(r == 0 ? ImGuiTableRowFlags_Headers : 0);
    for (int c = 0; c < 3; ++c) {
      ImGui::TableSetColumnIndex(c);
      // Row 0 holds the headings, so its value column is plain text as well.
      if (r == 0 || c < 2) {
        ImGui::TextUnformatted(grid.Cell(c, r).c_str());
        continue;
      }
      char buf[64];
      // The buffer is filled from the grid again in each frame. While a cell is being edited ImGui
      // keeps its own copy of the text, so typing is not lost.
      std::snprintf(buf, sizeof buf, "%s", grid.Cell(c, r).c_str());
      // All the cells share the label "##v", so the ID has to tell them apart: row 3 is 103 in
      // grid 1 and 203 in grid 2.
      ImGui::PushID(which * 100 + r);
      ImGui::SetNextItemWidth(-1);
      // True only on Enter; leaving the cell in another way reports nothing, and the grid's old
      // text shows again.
      if (ImGui::InputText("##v", buf, sizeof buf, ImGuiInputTextFlags_EnterReturnsTrue)) {
        pending.grid = which;
        pending.row = r;
        pending.text = buf;
      }
      ImGui::PopID();
    }
  }
  ImGui::EndTable();
}

// StringGrid1 fills what Splitter1 leaves of Panel1; StringGrid2 keeps its width.
void DrawParameters(CalculatorForm& form, Pending& pending) {
  const float splitter = (float)kSplitterWidth;
  const float w = ImGui::GetContentRegionAvail().x, h = ImGui::GetContentRegionAvail().y;
  // Both grids keep at least 60 pixels. The inner max holds the upper bound at 60 or more in a
  // narrow window, as std::clamp needs bounds in order.
  float right = std::clamp((float)form.grid2.width, 60.0f, std::max(60.0f, w - splitter - 60));
  // Without spacing the two grids and the splitter sit flush, so their widths add up to w.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
  ImGui::BeginChild("grid1", ImVec2(w - splitter - right, h), false);
  DrawGrid("StringGrid1", form.grid1, 1, pending);
  ImGui::EndChild();
  ImGui::SameLine();
  ImGui::InvisibleButton("Splitter1", ImVec2(splitter, h));
  if (ImGui::IsItemHovered() || ImGui::IsItemActive()) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
  // The button stays active while the mouse is held, even when the pointer runs ahead of the
  // narrow strip.
  if (ImGui::IsItemActive() && ImGui::GetIO().MouseDelta.x != 0) {
    // Moving right shrinks the right grid: from 200, a move of +10 gives 190, and the left grid
    // gains the 10.
    float moved = std::clamp(right - ImGui::GetIO().MouseDelta.x, 60.0f, std::max(60.0f, w - splitter - 60));
    pending.splitter = true;
    pending.grid1Width = (int)(w - splitter - moved);
    pending.grid2Width = (int)moved;
  }
  ImGui::SameLine();
  ImGui::PopStyleVar();
  ImGui::BeginChild("grid2", ImVec2(0, h), false);
  DrawGrid("StringGrid2", form.grid2, 2, pending);
  ImGui::EndChild();
}

void DrawTraces(CalculatorForm& form) {
  ImVec2 avail = ImGui::GetContentRegionAvail();
  // The 230 pixels left over hold the column of readouts beside the chart.
  DrawChart(form, form.charts[2], ImVec2(avail.x - 230, avail.y));
  ImGui::SameLine();
  ImGui::BeginGroup();
  static const char* const kLabels[6] = {"Velocity Red", "Velocity Green", "Radius Red",
                                         "Radius Green", "Time Red",       "Time Green"};
  for (int i = 0; i < 6; ++i) {
    ImGui::TextUnformatted(kLabels[i]);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s", form.edits[i].c_str());
    ImGui::PushID(i);
    ImGui::SetNextItemWidth(200);
    // The fields only show the form's texts; they are read-only, and the buffer is thrown away.
    ImGui::InputText("##e", buf, sizeof buf, ImGuiInputTextFlags_ReadOnly);
    ImGui::PopID();
  }
  ImGui::EndGroup();
}

void DrawControl(CalculatorForm& form, Pending& pending) {
  // Entry 0 is a filler: the spins are numbered from 1, matching Pending, where spin 0 means none.
  static const char* const kLabels[4] = {"", "Radius", "Speed", "Width"};
  for (int i = 1; i <= 3; ++i) {
    const SpinEdit& s = form.spins[i];
    // Edited as a copy; the form gets the new value through Apply, after the frame.
    int v = s.value;
    ImGui::PushID(i);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(kLabels[i]);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(110);
    // The last argument is the step taken while Ctrl is held.
    if (ImGui::InputInt("##spin", &v, s.step, s.step * 5)) {
      pending.spin = i;
      pending.spinValue = v;
    }
    ImGui::PopID();
    ImGui::SameLine();
  }
  ImGui::Dummy(ImVec2(16, 0));
  for (int b : {CalculatorForm::kFindControl, CalculatorForm::kTestCurveAccel}) {
    ImGui::SameLine();
    // The part after ## is not shown but counts in the ID, so buttons with equal captions stay
    // distinct.
    std::string label = form.buttonCaptions[b] + "##b" + std::to_string(b);
    if (ImGui::Button(label.c_str(), ImVec2(140, 0))) pending.button = b;
  }
  ImVec2 avail = ImGui::GetContentRegionAvail();
  // The left chart is at most square and at most half the width; the right one takes the rest.
  // With 800 x 300 free they are 300 and 492 wide, with a gap of 8.
  float side = std::min(avail.x / 2 - 4, avail.y);
  DrawChart(form, form.charts[3], ImVec2(side, avail.y));
  ImGui::SameLine();
  DrawChart(form, form.charts[4], ImVec2(0 + avail.x - side - 8, avail.y));
}

// One frame of the form; what the user did goes to pending.
void DrawForm(CalculatorForm& form, int forcePage, Pending& pending) {
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(vp->WorkPos);
  ImGui::SetNextWindowSize(vp->WorkSize);
  ImGui::Begin("Calculator", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoBringToFrontOnFocus);
  const float footer = ImGui::GetFrameHeightWithSpacing() + 6;
  // A negative height means all the space but that much, which leaves the footer row for OK and
  // Cancel.
  ImGui::BeginChild("PageControl1", ImVec2(0, -footer), false);
  if (ImGui::BeginTabBar("PageControl1Tabs")) {
    static const char* const kTabs[4] = {"Parameters ", "Speeds ", "Traces ", " Control "};
    for (int p = 0; p < 4; ++p) {
      ImGuiTabItemFlags flags = forcePage == p ? ImGuiTabItemFlags_SetSelected : 0;
      std::string label = std::string(kTabs[p]) + "##TabSheet" + std::to_string(p + 1);
      if (ImGui::BeginTabItem(label.c_str(), nullptr, flags)) {
        // BeginTabItem is true for the tab being shown, so a difference from the form's page means
        // the user switched. While a page is forced the bar may still show another tab, which must
        // not be taken for a choice.
        if (p != form.ActivePage() && forcePage < 0) pending.page = p;
        switch (p) {
          case CalculatorForm::kParameters: DrawParameters(form, pending); break;
          case CalculatorForm::kSpeeds: DrawChart(form, form.charts[1], ImGui::GetContentRegionAvail()); break;
          case CalculatorForm::kTraces: DrawTraces(form); break;
          default: DrawControl(form, pending); break;
        }
        ImGui::EndTabItem();
      }
    }
    ImGui::EndTabBar();
  }
  // Needed whatever BeginChild returned, unlike EndTabBar and EndTabItem, which pair only with a
  // true result.
  ImGui::EndChild();
  ImGui::SetCursorPosX(ImGui::GetWindowWidth() - 2 * 90 - 16);
  if (ImGui::Button("OK", ImVec2(90, 0))) pending.close = 1;
  ImGui::SameLine();
  if (ImGui::Button("Cancel", ImVec2(90, 0))) pending.close = 0;
  ImGui::End();
}

// Hands the frame's input to the form. Edits and spin values go before the button, so a click in
// the same frame works with the new values. RunView handles close itself, after this.
void Apply(CalculatorForm& form, const Pending& p) {
  if (p.page >= 0) form.OnPageChange(p.page);
  if (p.splitter) form.OnSplitterMoved(p.grid1Width, p.grid2Width);
  if (p.grid == 1) form.OnGrid1Edited(p.row, p.text.c_str());
  if (p.grid == 2) form.OnGrid2Edited(p.row, p.text.c_str());
  if (p.spin) form.OnSpinChanged(p.spin, p.spinValue);
  if (p.button) form.OnButtonClick(p.button);
}

// The window and GL context of one session, and the context to give back.
struct Session {
  SDL_Window* window = nullptr;
  SDL_GLContext context = nullptr;
  SDL_Window* previousWindow = nullptr;
  SDL_GLContext previousContext = nullptr;
  ImGuiContext* imgui = nullptr;
  bool backends = false;

  // May fail half way: what was made by then stays in the members, and the destructor releases it.
  bool Open(int width, int height) {
    // Noted before anything is created, because making the new context current replaces them.
    previousWindow = SDL_GL_GetCurrentWindow();
    previousContext = SDL_GL_GetCurrentContext();
    // Attributes set for another window would otherwise carry over into this one.
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    window = SDL_CreateWindow("Calculator", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                              SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
    if (!window) return false;
    context = qorSystem_CreateGLContext(window);
    if (!context) return false;
    SDL_GL_MakeCurrent(window, context);
    SDL_GL_SetSwapInterval(1);
    imgui = ImGui::CreateContext();
    ImGui::SetCurrentContext(imgui);
    ImGuiIO& io = ImGui::GetIO();
    // Keeps ImGui from reading or writing a settings file; the next line does the same for its
    // log.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    ImGui::StyleColorsLight();
    ImGui::GetStyle().WindowRounding = 0;
    backends = ImGui_ImplSDL2_InitForOpenGL(window, context) && ImGui_ImplOpenGL2_Init();
    return backends;
  }

  // Takes things down in reverse order: the backends while their ImGui context still exists, then
  // that context, the GL context and the window. The earlier GL context is made current last.
  ~Session() {
    if (imgui) {
      if (backends) {
        ImGui_ImplOpenGL2_Shutdown();
        ImGui_ImplSDL2_Shutdown();
      }
      ImGui::DestroyContext(imgui);
    }
    // On a display that went away, SDL's hiding of the window would wait for
    // ever for the server's word that it is hidden: the window and its
    // context go with the display instead.
    const bool displayGone = qorSystem_DisplayLost() != nullptr;
    if (context && !displayGone) SDL_GL_DeleteContext(context);
    if (window && !displayGone) SDL_DestroyWindow(window);
    if (previousWindow && previousContext) SDL_GL_MakeCurrent(previousWindow, previousContext);
  }
};

}  // namespace

// Each frame takes the events, draws the form, shows the result, applies the collected input and
// then ticks a busy run. The result stays 0 unless a button sets it, so the close box and a quit
// request count as Cancel.
int RunView(CalculatorForm& form, int width, int height, const ViewScript* script, uint32_t* pixels) {
  if (!qorSystem_InitSDL() || !SDL_WasInit(SDL_INIT_VIDEO)) return -1;
  Session session;
  if (!session.Open(width, height)) return -1;
  const Uint32 windowId = SDL_GetWindowID(session.window);
  form.OnShow(width - 16);
  int forcePage = -1;
  if (script) {
    // The form is told directly; forcePage then makes the tab bar follow it.
    form.OnPageChange(script->page);
    forcePage = script->page;
    if (script->button) form.OnButtonClick(script->button);
  }
  int result = 0;
  bool done = false;
  for (int frame = 0; !done; ++frame) {
    Uint32 started = SDL_GetTicks();
    SDL_Event e;
    qorSystem_PumpSDLEvents();
    // SDL_PeepEvents only takes from the queue, so the pump above has to run first in each frame.
    while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
      if (e.type == SDL_QUIT) {
        // The program is asked to end: the form closes as cancelled, and the
        // request stays for the program's own loop.
        SDL_PushEvent(&e);
        done = true;
        // Leaves the event loop at once; going on would take the pushed request out again without
        // end.
        break;
      }
      Uint32 id = 0;
      switch (e.type) {
        case SDL_WINDOWEVENT: id = e.window.windowID; break;
        case SDL_KEYDOWN: case SDL_KEYUP: id = e.key.windowID; break;
        case SDL_TEXTINPUT: id = e.text.windowID; break;
        case SDL_MOUSEMOTION: id = e.motion.windowID; break;
        case SDL_MOUSEBUTTONDOWN: case SDL_MOUSEBUTTONUP: id = e.button.windowID; break;
        case SDL_MOUSEWHEEL: id = e.wheel.windowID; break;
        // Events that carry no window ID count as this window's, so that they pass the check
        // below.
        default: id = windowId; break;
      }
      // The form is modal: what happens in other windows waits or is dropped.
      if (id != windowId) continue;
      // The current frame is still drawn, but its input is dropped, since Apply is skipped once
      // done is set.
      if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE) done = true;
      ImGui_ImplSDL2_ProcessEvent(&e);
    }
    // Its display went away (the platform said so): the form closes as
    // cancelled, drawing nothing more, and the program's own message pump
    // ends the program.
    if (qorSystem_DisplayLost()) break;
    // Both backends start their frame before ImGui does, as NewFrame uses the display size and
    // input they supply.
    ImGui_ImplOpenGL2_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    Pending pending;
    // The page is forced for two frames because ImGui carries out a tab selection one frame after
    // the request.
    DrawForm(form, frame < 2 ? forcePage : -1, pending);
    ImGui::Render();
    int dw = 0, dh = 0;
    // The drawable's size in pixels can differ from the window's size on high-density displays.
    SDL_GL_GetDrawableSize(session.window, &dw, &dh);
    glViewport(0, 0, dw, dh);
    glClearColor(0.92f, 0.91f, 0.85f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL2_RenderDrawData(ImGui::GetDrawData());
    // Scripts draw at least one frame, even when frames is 0.
    bool last = script && frame + 1 >= script->frames;
    if (last && pixels) {
      std::vector<uint32_t> rgba((size_t)width * height);
      glPixelStorei(GL_PACK_ALIGNMENT, 4);
      // Read before the swap, after which the back buffer's contents are undefined.
      glReadBuffer(GL_BACK);
      glReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, rgba.data());
      // GL delivers the bottom row first, so the rows are flipped: with height 3, row 0 comes from
      // row 2.
      for (int y = 0; y < height; ++y)
        std::memcpy(pixels + (size_t)y * width, rgba.data() + (size_t)(height - 1 - y) * width,
                    (size_t)width * 4);
    }
    qorSystem_SwapGLWindow(session.window);
    // Ends before Apply and Tick, so a script of 3 frames advances a busy run at most twice.
    if (last) break;
    if (!done) {
      Apply(form, pending);
      // Checked after Apply, so a cell committed in the same frame still reaches the form.
      if (pending.close >= 0) {
        result = pending.close;
        done = true;
      }
      if (form.Busy()) form.Tick(kStepsPerFrame);
    }
    if (!script) {
      // Holds the loop to about 15 ms a frame when the swap does not wait for the display; the
      // unsigned difference stays right when the tick counter wraps. Scripts run without this
      // delay.
      Uint32 spent = SDL_GetTicks() - started;
      if (spent < 15) SDL_Delay(15 - spent);
    }
  }
  // A run still busy when the form closes stops with it.
  while (form.Busy()) {
    form.OnButtonClick(CalculatorForm::kFindControl);
    form.Tick(1);
  }
  // The session's destructor runs on the way out and gives the caller its GL context back.
  return result;
}

}  // namespace qorcalc
