// The render path writes the culling and includes the objects' headers.
#include "module/frame_culling.h"
#include "objects/objects_part.h"

void Update(const Terrain* t) { WriteCulling(t).pvsCount = 1; }
