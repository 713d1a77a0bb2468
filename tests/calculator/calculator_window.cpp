// The calculator's window as the vehicle editor opens it from its physics
// tab, for the tests of a display's end (tests/shell/shell_end_test.cpp): a
// window of the program's own on the display first (the editor's), then the
// form's window, modal (MeridLib's RunMerid, until OK, Cancel or its close
// box), then the program's message pump, as the editor's. Exits with the
// pump's WM_QUIT code (1 when the display went away), or 0.
#include "qor/calculator/calculator.h"
#include "qor/platform/system.h"

namespace {
LRESULT Procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  return DefWindowProcA(window, message, w, l);
}
}  // namespace

int main() {
  WNDCLASSA type{};
  type.lpfnWndProc = Procedure;
  type.lpszClassName = "QorCalculatorHost";
  RegisterClassA(&type);
  HWND host = CreateWindowExA(0, "QorCalculatorHost", "Host", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 320,
                              240, nullptr, nullptr, nullptr, nullptr);
  if (!host) return 2;
  int result = 0;
  RunMerid(&result);
  MSG m;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
    if (m.message == WM_QUIT) return int(m.wParam);
  return 0;
}
