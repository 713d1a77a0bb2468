// MeridLib's exports and its one form, made when the library loads and freed
// when it unloads.
#include "qor/calculator/calculator.h"

#include "calculator_internal.h"
#include "qor/platform/system.h"
#include "view.h"

namespace qorcalc {

CalculatorForm& TheForm() {
  static CalculatorForm form;
  return form;
}

namespace {
// The form is made as the library loads.
struct MakeForm {
  MakeForm() { TheForm(); }
} g_makeForm;
}  // namespace

}  // namespace qorcalc

void SetData(const void* record) {
  if (record) qorcalc::TheForm().SetData(record);
}

void GetData(void* record) {
  if (record) qorcalc::TheForm().GetData(record);
}

void RunMerid(int* result) {
  int answer = 0;
  // Nothing may wait for a user without a display.
  if (!qorSystem_IsHeadless()) {
    answer = qorcalc::RunView(qorcalc::TheForm(), qorcalc::kFormWidth, qorcalc::kFormHeight, nullptr, nullptr);
    if (answer < 0) {
      MessageBoxA(nullptr, "The calculator's window could not be opened.", "Calculator", MB_OK | MB_ICONERROR);
      answer = 0;
    }
  }
  if (result) *result = answer;
}
