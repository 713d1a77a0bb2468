#pragma once
// Test hooks of the calculator: the form's window driven by a script, for
// pixel tests and screenshots. Built into the test build (MeridLibTest) only.
#include <cstdint>

#include "qor/calculator/calculator.h"

// Opens the form's window (width x height client pixels) even in a headless
// run (SDL's offscreen driver will do), shows the form, selects page (0
// Parameters, 1 Speeds, 2 Traces, 3 Control), clicks the Control page's
// button (3 "Find Control", 4 "Test Curve Accel", 0 none) when given, draws
// frames frames, then reads the last frame back: pixels (width x height,
// 0xAARRGGBB, rows top to bottom) when not null, and a PNG file at pngPath
// when not null. Returns 0, or -1 when no window or GL context could be made.
MERIDLIB_API int qorCalculatorTest_RenderForm(int width, int height, int page, int button, int frames,
                                              uint32_t* pixels, const char* pngPath);
