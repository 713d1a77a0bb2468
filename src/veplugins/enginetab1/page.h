#pragma once
// The "Tab1" page of type "Engine": an "OK" and a "Cancel" button, no data.
#include "qor/platform/types.h"

namespace enginetab {

bool CreatePage(HWND parent, HWND* out);
void DestroyPage();

}  // namespace enginetab
