// The builder's side of the debug viewport: when a curve query of a road meets
// a segment it cannot classify, the road's side curves and the segment are
// drawn in plan view (x across, +z up). Headless the picture is written as a
// PNG (in QOR_DEBUG_DIR, else the temporary folder) named in the log, and the
// build goes on at once.
#include <cstdio>
#include <cstdlib>

#include "module/module_internal.h"
#include "qor/platform/assert.h"
#include "qor/platform/debug_viewport.h"
#include "records/records_internal.h"
#include "road_builder.h"

namespace qorterrain::builder {

namespace {

// Colours of the road drawing.
constexpr uint32_t kPointMark = 0xFF0000, kLeafKind1 = 0x804040, kLeafKind2 = 0x408040;
constexpr uint32_t kLeafOutline = 0x808080, kSegment = 0xFFFF00, kCurve = 0x000000;

struct DebugDrawing {
  int mode = 1;
  int repaint = 0;
  int segmentSet = 0;
  Vec3 segment[2] = {};
  int pictures = 0;
};

// The road debug viewport's own state: its drawing mode (a setting, kept until
// changed), the failure segment it shows and the count of pictures it wrote
// (numbering their files for the life of the process).
DebugDrawing& Drawing() {
  static DebugDrawing d;
  return d;
}

// Where headless pictures go: QOR_DEBUG_DIR, else the system's temporary
// folder (TMPDIR, else /tmp); never the working folder, which may well be a
// source tree.
const char* PictureFolder() {
  for (const char* variable : {"QOR_DEBUG_DIR", "TMPDIR"})
    if (const char* dir = std::getenv(variable); dir && *dir) return dir;
  return "/tmp";
}

int PixelX(float x) {
  const Terrain* t = State().current;
  const float size = t && t->h.worldSizeX > 0 ? t->h.worldSizeX : 1.0f;
  return DebugViewToPixelX(x / size + 0.5f);
}
int PixelY(float z) {
  const Terrain* t = State().current;
  const float size = t && t->h.worldSizeZ > 0 ? t->h.worldSizeZ : 1.0f;
  return DebugViewToPixelY(-z / size + 0.5f);
}

void DrawCurve(const Curve& c) {
  const int n = c.GetPointCount();
  for (int i = 0; i + 1 < n; ++i)
    qorDebugCanvas_Line(PixelX(c.points[i].x), PixelY(c.points[i].z), PixelX(c.points[i + 1].x),
                        PixelY(c.points[i + 1].z), kCurve, 1);
  for (int i = 0; i < n; ++i) {
    const int r = i == 0 ? 3 : i == 1 ? 2 : 1;  // the start and the direction show
    const int x = PixelX(c.points[i].x), y = PixelY(c.points[i].z);
    qorDebugCanvas_FillBox(x - r, y - r, x + r, y + r, kPointMark);
  }
}

uint32_t DrawLeaf(float xMin, float zMin, float xMax, float zMax, uint32_t count, const uint32_t*, uint32_t kind) {
  const int x0 = PixelX(xMin), x1 = PixelX(xMax), y0 = PixelY(zMax), y1 = PixelY(zMin);
  if (count == 0) {
    QOR_ASSERT(kind == 1 || kind == 2);
    if (kind == 1 || kind == 2)
      qorDebugCanvas_FillBox(x0 + 4, y0 + 4, x1 - 4, y1 - 4, kind == 1 ? kLeafKind1 : kLeafKind2);
  }
  qorDebugCanvas_Frame(x0, y0, x1, y1, kLeafOutline);
  return 1;
}

void DrawLeaves(const Curve& c) {
  if (c.GetQuadTree()) c.GetQuadTree()->WalkLeaves(DrawLeaf);
  DrawCurve(c);
}

void DrawRoadDebug(int command) {
  DebugDrawing& d = Drawing();
  if (command >= 1 && command <= 3) {
    d.mode = command, d.repaint = 1;
    command = 0;
  }
  if (command != 0) return;
  qorDebugCanvas_Clear();
  // Nothing sets a road outside a build: then only the segment is drawn.
  const RoadBuilder* road = DebugRoad();
  if (road) {
    if (d.mode == 1) DrawCurve(road->sideCurve[0]), DrawCurve(road->sideCurve[1]);
    if (d.mode == 2) DrawLeaves(road->sideCurve[0]);
    if (d.mode == 3) DrawLeaves(road->sideCurve[1]);
  }
  if (d.segmentSet)
    qorDebugCanvas_Line(PixelX(d.segment[0].x), PixelY(d.segment[0].z), PixelX(d.segment[1].x),
                        PixelY(d.segment[1].z), kSegment, 2);
  d.repaint = 0;
}

}  // namespace

// The road being cut, for the plan view. A curve failure reaches the viewport
// through the curve's failure handler, which carries the segment and nothing
// else (its signature is the curve's), so the road is kept here: set and
// cleared around each build's road work (road_stages.cpp). One build at a time.
RoadBuilder*& DebugRoad() {
  static RoadBuilder* road = nullptr;
  return road;
}

void RoadCurveFailure(const D3DVECTOR* start, const D3DVECTOR* end) {
  QOR_ASSERT(!"road curve: segment passes empty leaves on both sides without a crossing");
  DebugDrawing& d = Drawing();
  d.segment[0] = {start->x, start->y, start->z}, d.segment[1] = {end->x, end->y, end->z};
  d.segmentSet = 1;
  char path[512];
  std::snprintf(path, sizeof(path), "%s/qorTerrain_road_debug_%d.png", PictureFolder(), ++d.pictures);
  const bool headless = qorSystem_IsHeadless();
  LogFormat("qorTerrain: road curve query failed for the segment (%.3f, %.3f) - (%.3f, %.3f)%s%s", double(start->x),
            double(start->z), double(end->x), double(end->z), headless ? "; plan view in " : "",
            headless ? path : "");
  RunDebugViewport(DrawRoadDebug, path);
  d.segmentSet = 0;
}

}  // namespace qorterrain::builder
