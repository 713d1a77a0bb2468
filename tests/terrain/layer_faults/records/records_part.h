// A record of a part above the records, and a header reached through a parent folder.
#include "../module/module_part.h"

struct Terrain {
  FrameCulling* culling;
};
