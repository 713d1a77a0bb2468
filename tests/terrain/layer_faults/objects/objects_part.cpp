// The objects writing the frame's culling, with the render path's header.
#include "module/frame_culling.h"
#include "render/render_internal.h"

void Forget(const Terrain* t) { WriteCulling(t).cameraCell = nullptr; }
