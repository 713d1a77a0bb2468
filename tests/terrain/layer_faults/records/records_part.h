// A record of a part above the records, a header reached through a parent
// folder and the teardown of the library's own folder.
#include "../module/module_part.h"
#include "terrain_teardown.h"

struct Terrain {
  FrameCulling* culling;
};
