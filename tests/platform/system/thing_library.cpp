// A library the loader tests load by name. It carries a resource of its own,
// registered while it loads, as the kernel carries its console font.
#include <cstring>

#include "qor/platform/system.h"

namespace {
const unsigned char kThingFont[] = {'D', 'D', 'S', ' ', 1, 2, 3, 4, 5};
QorResourceRegistrar g_font(kThingFont, "qorFont", MAKEINTRESOURCE(101), kThingFont, sizeof kThingFont);
}  // namespace

extern "C" QOR_EXPORT int thing_Answer() { return 42; }

// The handle the library gets for itself from its own address.
extern "C" QOR_EXPORT HMODULE thing_Module() { return qorSystem_ModuleFromAddress(kThingFont); }
