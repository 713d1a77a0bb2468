#pragma once
// The "AI" tab's page: the pilot library's path (button 1006) and the
// parameter text (field 1005).
#include <cstdint>

#include "qor/platform/types.h"

namespace aitab {

bool CreatePage(HWND parent, HWND* out);
void DestroyPage();
void LoadPage(const void* data, uint32_t size);
bool SavePage(void** data, int32_t* size);
// Button 1006: the open-file dialog (cancelled when there is no dialog model)
// and the "Reset Content ?" question.
void PageCommand(int id);

}  // namespace aitab
