// The module state and what the export files share (module_internal.h): kept
// here, below every part that reads them.
#include <cstring>

#include "module_internal.h"
#include "qor/platform/d3dxmath.h"
#include "qor/utils/helpers.h"

namespace qorterrain {

ModuleState& State() {
  static ModuleState state = [] {
    ModuleState s;
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    s.view = s.inverseView = s.culling = identity;
    return s;
  }();
  return state;
}

bool Initialized() { return State().initialized != 0; }
Terrain* Building() { return State().initialized && State().buildOpen ? State().current : nullptr; }

void CopyName(char* out, size_t size, const char* text) {
  std::memset(out, 0, size);
  if (text) std::memcpy(out, text, strnlen(text, size - 1));
}

void CopyStripped(char* out, size_t size, const char* name) {
  char buffer[512];
  CopyName(buffer, sizeof(buffer), name);
  CopyName(out, size, StripBaseFolder(buffer));
}

}  // namespace qorterrain
