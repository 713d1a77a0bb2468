#pragma once
// State of the 3D stream shared by the unsorted and the depth-sorted families.
#include <cstdint>

#include "kernel_device.h"
#include "qor/kernel/stream3d.h"

namespace qorstream {

using ScreenVertex = QORSCREENVERTEX;  // format QORFVF_SCREENVERTEX

using WorldVertex = QORWORLDVERTEX;  // format QORFVF_WORLDVERTEX

constexpr int kMaxSprites = 1024;
constexpr int kMaxFaces = 512;
constexpr int kMaxLines = 256;
constexpr int kLineBufferVertices = 1024;

// One family's vertex storage: the block, or the locked device buffer.
template <class Vertex>
struct Family {
  Vertex* block = nullptr;
  WORD* indices = nullptr;
  void* buffer = nullptr;   // device vertex buffer, null when it could not be made
  Vertex* write = nullptr;  // where the next primitive goes
  int count = 0;
  int usingBuffer = 0;      // this batch writes into the locked device buffer
  int locked = 0;
  Vertex* mapped = nullptr;  // the locked device buffer
};

struct Settings {
  int32_t showStatistic = 0;
  int32_t gap = 1;
  int32_t statDelay = 1000;
  int32_t clipping = 1;
  int32_t useVertexBuffers = 0;
  int32_t spritesBatch = kMaxSprites;
  int32_t renderSFaces = 1;
};

enum Counter {
  kSprites, kSpriteBatches, kSortedSprites, kSortedSpriteBatches, kFaces, kFaceBatches,
  kSortedFaces, kSortedFaceBatches, kLines, kLineBatches, kCounterCount
};

struct Stream {
  int initialized = 0;
  Family<ScreenVertex> sprites;
  Family<WorldVertex> faces;
  Family<WorldVertex> lines;
  uint32_t gapCounter = 0;
  int gapOff = 1;
  int savedClipping = 1;
  float eye[3] = {};
  Settings settings;
  uint32_t counters[kCounterCount] = {};
  uint32_t lastTick = 0;
  uint32_t frameTime = 0;
  uint32_t window = 0;  // 0xFFFFFFFF while the current frame is counted
};
// The stream's one state, made on first use.
inline Stream& State() {
  static Stream stream;
  return stream;
}

inline bool Counting() { return State().window == 0xFFFFFFFFu; }

// The gap rule: true when this push is kept.
bool KeepPush();
void StartGap(int allowGap);
// Sprite batch start and end shared with the sorted sprites.
void BeginSprites(int allowGap);
void RestoreClipping();
// Draws the pending sprites or faces, adds to the given counters, and starts
// the family's storage over.
void FlushSprites(int relock, Counter primitives, Counter batches);
void FlushFaces(int relock, bool draw, const Counter* primitives, const Counter* batches, int counterCount);
void BeginFaces(int allowGap);
void ResetSortedSprites();
void ResetSortedFaces();
void RegisterCommands();

}  // namespace qorstream
