// The render path's header in angle brackets, and this folder's own header
// and a system header, which are no fault.
#include <cstdint>
#include <render/render_internal.h>

#include "query_part.h"
