#pragma once
// The entry points the shell hands between running modules: the terrain's door
// to the sky dome and the terrain shader, and the sky dome's door to the
// terrain.
#include "qor/platform/types.h"

// Connects every running module to the entries of the others. finishing names
// the finish function of a module about to stop (null: none): it counts as
// stopped already, so that no door leads into it once it is finished.
void ShellLinkModules(HRESULT (*finishing)());
