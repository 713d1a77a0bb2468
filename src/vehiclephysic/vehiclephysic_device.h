#pragma once
// The vehicle physics library's one door to drawing: the debug overlay draws
// through the kernel's texture stages, sprite stream, wire shapes and debug
// text. No other file of the library draws.
#include "qor/kernel/api3d.h"
#include "qor/kernel/glport.h"
#include "qor/kernel/kernel.h"
#include "qor/kernel/stream3d.h"
