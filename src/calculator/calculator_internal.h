#pragma once
// What MeridLib's exports and its test hooks share.
#include "qor/calculator/form.h"

namespace qorcalc {

// The form's window size in pixels.
constexpr int kFormWidth = 800;
constexpr int kFormHeight = 560;

// The library's one form.
CalculatorForm& TheForm();

}  // namespace qorcalc
