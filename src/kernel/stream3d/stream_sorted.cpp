// The 3D stream's depth-sorted sprites and faces, its frame statistics and its
// "3DStream" console commands.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "camera/kernel_links.h"
#include "qor/kernel/camera.h"
#include "stream3d/stream_internal.h"

namespace qorstream {
namespace {

// Collects sprites and faces with a depth key, then replays them in sorted order through the
// unsorted stream's push functions, which do the vertex writing and drawing. A Begin empties the
// batch and prepares the shared storage, pushes fill a fixed pool, and Render or End walks the
// pool and flushes. Console commands change the shared Settings, and qor3DStream_Render shows the
// counters that the flushes add to and decides when they count.
constexpr int kMaxSorted = 1024;

struct SortedSpriteNode {
  float x, y, z, rhw, w, h;
  float tu0, tv0, tu1, tv1;
  uint32_t color;
  float angle;
  // The projected depth is the key, so sprites sort on z as the camera transform returned it.
  float Key() const { return z; }
};

struct SortedFaceNode {
  float p0[3], p1[3], p2[3], p3[3];
  float tu0, tv0, tu1, tv1;
  // Squared distance from the eye, worked out once in qor3DStream_SFPush.
  float key;
  uint32_t color;
  float Key() const { return key; }
};

// A float's bits as an unsigned number that orders like the float (-0 taken as 0).
inline uint32_t OrderedBits(float key) {
  // Without this -0 would map to 0x7FFFFFFF and +0 to 0x80000000, and two equal keys would no
  // longer fall back on push order.
  if (key == 0.0f) key = 0.0f;
  uint32_t bits;
  std::memcpy(&bits, &key, sizeof bits);
  // Negative floats grow in magnitude as their bits grow, so they are inverted, and positive ones
  // are lifted above them: -1.0f gives 0x407FFFFF and 1.0f gives 0xBF800000.
  return (bits & 0x80000000u) ? ~bits : (bits | 0x80000000u);
}

// One batch of entries kept in push order, with a sort word per entry: the
// key's ordered bits over the push index. Sorting the words from the largest
// gives the drawing order: farthest first and, among equal keys, the later
// push first. The sort is O(n log n) whatever order the keys come in, and
// every entry is emitted.
template <class Node>
struct SortedFamily {
  Node pool[kMaxSorted];
  uint64_t order[kMaxSorted];
  int count = 0;

  void Reset() { count = 0; }

  // Takes in the filled entry at pool[count].
  void Insert() {
    // There is no bounds test here; the push functions check count against kMaxSorted before they
    // fill the slot. The index in the low half makes each word unique, so the order is fully
    // determined.
    order[count] = (uint64_t(OrderedBits(pool[count].Key())) << 32) | uint32_t(count);
    ++count;
  }

  // Emits every entry from the largest key to the smallest and empties the batch.
  template <class Emit>
  void Walk(Emit emit) {
    uint64_t* first = order;
    uint64_t* last = order + count;
    // Keys that arrive in drawing order, or in its reverse, need no sort.
    if (!std::is_sorted(first, last, std::greater<uint64_t>())) {
      if (std::is_sorted(first, last))
        std::reverse(first, last);
      else
        std::sort(first, last, std::greater<uint64_t>());
    }
    // The cast keeps the low 32 bits of the word, which are the entry's push index.
    for (int i = 0; i < count; ++i) emit(pool[uint32_t(order[i])]);
    count = 0;
  }
};

SortedFamily<SortedSpriteNode> s_sprites;
SortedFamily<SortedFaceNode> s_faces;
char s_statText[256] = "";

inline bool Finite3(const float* p) {
  return p && std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
}

int32_t ArgInt(const char** argv) {
  // A missing argument reads as 0, as does text that is not a number; values beyond 32 bits are
  // clamped to the nearest limit.
  if (!argv || !argv[0]) return 0;
  long long v = std::strtoll(argv[0], nullptr, 10);
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

enum : uint32_t {
  kCmdShowStatistic = 6001,
  kCmdGap,
  kCmdStatDelay,
  kCmdClipping,
  kCmdUseVertexBuffers,
  kCmdSpritesBatch,
  kCmdRenderSFaces,
};

void StreamConsoleHandler(uint32_t id, int argc, const char** argv) {
  Stream& s = State();
  const int32_t v = ArgInt(argv);
  Settings& set = s.settings;
  switch (id) {
    case kCmdShowStatistic: set.showStatistic = v; break;
    case kCmdGap: set.gap = v < 1 ? 1 : (v > 32 ? 32 : v); break;
    case kCmdStatDelay: set.statDelay = v; break;
    case kCmdClipping: set.clipping = v; break;
    case kCmdUseVertexBuffers: set.useVertexBuffers = v; break;
    case kCmdSpritesBatch: {
      const uint32_t u = static_cast<uint32_t>(v);
      // The comparison is unsigned, so a negative argument lands on the upper limit: 5 gives 10,
      // while -5 gives 1024.
      set.spritesBatch = u < 10 ? 10 : (u > kMaxSorted ? kMaxSorted : static_cast<int32_t>(u));
      break;
    }
    case kCmdRenderSFaces: set.renderSFaces = v; break;
    default: break;
  }
}

}  // namespace

void ResetSortedSprites() { s_sprites.Reset(); }
void ResetSortedFaces() { s_faces.Reset(); }

void RegisterCommands() {
  static const struct {
    const char* name;
    uint32_t id;
  } kCommands[] = {
      {"ShowStatistic", kCmdShowStatistic}, {"Gap", kCmdGap},
      {"StatDelay", kCmdStatDelay},         {"Clipping", kCmdClipping},
      {"UseVertexBuffers", kCmdUseVertexBuffers}, {"SpritesBatch", kCmdSpritesBatch},
      {"RenderSFaces", kCmdRenderSFaces},
  };
  // One handler serves all the commands and tells them apart by the id registered here.
  for (const auto& c : kCommands) qorlink::RegisterCommand("3DStream", c.name, 1, StreamConsoleHandler, c.id);
}

}  // namespace qorstream

using namespace qorstream;

// ---- sorted sprites ----

HRESULT qor3DStream_SSBegin(int allowGap) {
  Stream& s = State();
  if (!s.initialized) return E_FAIL;
  s_sprites.Reset();
  // Sorted sprites are drawn from the unsorted sprite storage, so that storage, the gap counter
  // and the clipping state are set up here too.
  BeginSprites(allowGap);
  return S_OK;
}

HRESULT qor3DStream_SSPush(const float* position, float tu0, float tv0, float tu1, float tv1, float width,
                           float height, DWORD color, float angle) {
  Stream& s = State();
  if (!s.initialized) return E_FAIL;
  if (!KeepPush()) return S_OK;
  // A full batch refuses the push instead of drawing early as the unsorted stream does, since
  // entries drawn early could not be sorted against later ones.
  if (s_sprites.count >= kMaxSorted) return E_FAIL;
  // The slot is filled in place but belongs to the batch only after Insert; an early return below
  // leaves it to be overwritten by the next push.
  SortedSpriteNode& n = s_sprites.pool[s_sprites.count];
  if (!qorKernel_TransformSprite(position, width, height, &n.rhw, &n.x, &n.y, &n.z, &n.w, &n.h)) return S_OK;
  if (!std::isfinite(angle)) return S_OK;
  n.tu0 = tu0;
  n.tv0 = tv0;
  n.tu1 = tu1;
  n.tv1 = tv1;
  n.color = color;
  n.angle = angle;
  s_sprites.Insert();
  return S_OK;
}

HRESULT qor3DStream_SSEnd() {
  Stream& s = State();
  if (!s.initialized) return E_FAIL;
  // Pending sprites are drawn before RestoreClipping, while the clipping state chosen by the Begin
  // still holds.
  if (s_sprites.count) qor3DStream_SSRender(0);
  RestoreClipping();
  return S_OK;
}

HRESULT qor3DStream_SSRender(int relock) {
  Stream& s = State();
  if (!s.initialized) return E_FAIL;
  s_sprites.Walk([](const SortedSpriteNode& n) {
    // The values are already projected, and n.w and n.h are passed on as distances from the centre
    // to the edges, which is how SPushXYZ takes them.
    qor3DStream_SPushXYZ(n.x, n.y, n.z, n.rhw, n.tu0, n.tv0, n.tu1, n.tv1, n.w, n.h, n.color, n.angle);
  });
  FlushSprites(relock, kSortedSprites, kSortedSpriteBatches);
  s_sprites.count = 0;
  return S_OK;
}

// ---- sorted faces ----

HRESULT qor3DStream_SFBegin(int allowGap) {
  Stream& s = State();
  if (!s.initialized) return E_FAIL;
  s_faces.Reset();
  // Also refreshes s.eye, from which qor3DStream_SFPush measures its keys, so the camera must be
  // set before this call.
  BeginFaces(allowGap);
  return S_OK;
}

HRESULT qor3DStream_SFPush(const float* p0, const float* p1, const float* p2, const float* p3, const float* center,
                           DWORD color, float tu0, float tv0, float tu1, float tv1) {
  Stream& s = State();
  if (!s.initialized) return E_FAIL;
  if (!KeepPush()) return S_OK;
  if (s_faces.count >= kMaxSorted) return E_FAIL;
  if (!Finite3(p0) || !Finite3(p1) || !Finite3(p2) || !Finite3(p3) || (center && !Finite3(center))) return S_OK;
  float c[3];
  // Without a given centre the mean of the four corners stands in for it.
  for (int i = 0; i < 3; ++i) c[i] = center ? center[i] : (p0[i] + p1[i] + p2[i] + p3[i]) / 4.0f;
  const float dx = c[0] - s.eye[0], dy = c[1] - s.eye[1], dz = c[2] - s.eye[2];
  // The root is left out because squares keep the order: distances 3 and 5 compare as 9 and 25.
  const float key = dx * dx + dy * dy + dz * dz;
  // Finite corners can still overflow here: an offset of 1e20 squares to 1e40, beyond the range of
  // a float.
  if (!std::isfinite(key)) return S_OK;
  SortedFaceNode& n = s_faces.pool[s_faces.count];
  std::memcpy(n.p0, p0, sizeof n.p0);
  std::memcpy(n.p1, p1, sizeof n.p1);
  std::memcpy(n.p2, p2, sizeof n.p2);
  std::memcpy(n.p3, p3, sizeof n.p3);
  n.tu0 = tu0;
  n.tv0 = tv0;
  n.tu1 = tu1;
  n.tv1 = tv1;
  n.key = key;
  n.color = color;
  s_faces.Insert();
  return S_OK;
}

HRESULT qor3DStream_SFEnd() {
  Stream& s = State();
  if (!s.initialized) return E_FAIL;
  if (s_faces.count) qor3DStream_SFRender(0);
  return S_OK;
}

HRESULT qor3DStream_SFRender(int relock) {
  Stream& s = State();
  if (!s.initialized) return E_FAIL;
  s_faces.Walk([](const SortedFaceNode& n) {
    qor3DStream_FPush(n.p0, n.p1, n.p2, n.p3, n.color, n.color, n.tu0, n.tv0, n.tu1, n.tv1);
  });
  // This flush adds to both pairs: 60 sorted faces raise kFaces and kSortedFaces by 60 each. The
  // total in qor3DStream_Render therefore leaves kSortedFaces out.
  const Counter prims[2] = {kFaces, kSortedFaces}, batches[2] = {kFaceBatches, kSortedFaceBatches};
  // With renderSFaces at 0 the flush skips the draw call but still counts and restarts the
  // storage.
  FlushFaces(relock, s.settings.renderSFaces != 0, prims, batches, 2);
  s_faces.count = 0;
  return S_OK;
}

// ---- statistics ----

HRESULT qor3DStream_Render() {
  Stream& s = State();
  if (!s.initialized) return E_FAIL;
  const uint32_t now = qorlink::TickCount();
  // Unsigned subtraction stays right when the tick counter wraps: 5 minus 0xFFFFFFFB is 10.
  s.frameTime = now - s.lastTick;
  // Updated even with statistics off, so the first frame time after switching them on is not
  // inflated.
  s.lastTick = now;
  if (s.settings.showStatistic == 0) return S_OK;
  const uint32_t* c = s.counters;
  std::snprintf(s_statText, sizeof s_statText,
                "qor3DStream:\t\t\t\t          \n"
                "    Unsorted Sprites:\t%ld (%d)\t\t\t\t\t\t  \n"
                "    Sorted Sprites:\t%ld (%d)\t\t\t\t\t\t  \n"
                "    Faces:\t\t%ld (%d)\t\t\t\t\t\t  \n"
                "    Sorted Faces:\t%ld (%d)\t\t\t\t\t\t  \n"
                "    Lines:\t\t%ld (%d)\t\t\t\t\t\t  \n"
                "    Total:\t\t%ld",
                static_cast<long>(c[kSprites]), static_cast<int>(c[kSpriteBatches]),
                static_cast<long>(c[kSortedSprites]), static_cast<int>(c[kSortedSpriteBatches]),
                static_cast<long>(c[kFaces]), static_cast<int>(c[kFaceBatches]),
                static_cast<long>(c[kSortedFaces]), static_cast<int>(c[kSortedFaceBatches]),
                static_cast<long>(c[kLines]), static_cast<int>(c[kLineBatches]),
                static_cast<long>(static_cast<uint32_t>(c[kSprites] + c[kSortedSprites] + c[kFaces] + c[kLines])));
  qorlink::DrawDebugText(0.25f, 0.0f, 0xFFFFFF00, s_statText);
  // Counting lasts from one Render call to the next, then pauses until the summed frame times
  // exceed statDelay. With 20 ms frames and a delay of 1000, 51 calls bring window to 1020 and the
  // next one clears the counters and starts counting. They are cleared only then, so the text
  // keeps the last counted figures during the pause.
  if (s.window == 0xFFFFFFFFu) {
    s.window = 0;
  } else if (s.window > static_cast<uint32_t>(s.settings.statDelay)) {
    std::memset(s.counters, 0, sizeof s.counters);
    s.window = 0xFFFFFFFFu;
  } else {
    s.window += s.frameTime;
  }
  return S_OK;
}

// The text lives in a static buffer that the next Render with statistics on overwrites, so callers
// copy it if they need to keep it.
const char* qor3DStream_StatisticText() { return s_statText; }
