#pragma once
// The sample "Tab1" page: three numbers and a string.
#include <cstdint>

#include "qor/platform/types.h"

namespace tab1 {

bool CreatePage(HWND parent, HWND* out);
void DestroyPage();
void LoadPage(const void* data, uint32_t size);
bool SavePage(void** data, int32_t* size);

}  // namespace tab1
