#pragma once
// The calculator form's window: an SDL window "Calculator" with its own GL
// context, drawn with Dear ImGui; charts are line series on ImGui draw lists.
#include <cstdint>

#include "qor/calculator/form.h"

namespace qorcalc {

// Steps a busy run advances per frame.
constexpr int kStepsPerFrame = 20;

// A scripted session (tests, screenshots): the page to show, the Control
// page's button to click first (0 none) and the frames to draw.
struct ViewScript {
  int page = 0;
  int button = 0;
  int frames = 1;
};

// Shows the form in its window until OK (1), Cancel or the close box (0); a
// script draws its frames and reads the last one into pixels (width x height,
// 0xAARRGGBB, top row first) when given. -1 when no window or GL context can
// be made. The GL context current before the call is current again after it.
int RunView(CalculatorForm& form, int width, int height, const ViewScript* script, uint32_t* pixels);

}  // namespace qorcalc
