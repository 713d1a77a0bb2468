// A test hook sets up what a frame would.
#include "module/frame_culling.h"

void SetUp(const Terrain* t) { WriteCulling(t).pvsCount = 0; }
