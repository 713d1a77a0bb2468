#pragma once
// The "VPhysic" tab's page: 21 number fields of the physics parameter block,
// a comment, "Reset to defaults" and "Run Calculator".
#include <cstdint>

#include "qor/platform/types.h"

namespace vphysic {

bool CreatePage(HWND parent, HWND* out);
void DestroyPage();
// Shows a block (a block under 1,024 bytes shows the defaults; a non-empty
// one warns once per process).
void LoadPage(const void* data, uint32_t size);
// A new block from the page (comment length + 1,025 bytes).
bool SavePage(void** data, int32_t* size);
// The page's command of a control id (1006 reset, 1016 calculator).
void PageCommand(int id);

}  // namespace vphysic
