#pragma once
// GUI textures: a kernel texture with a grid of animation frames and a placement.
#include "gui_internal.h"

namespace qorgui {

class GuiTexture : public ListNode {
 public:
  GuiTexture(TextureHandle handle, int rows, int columns, int order);

  TextureHandle Handle() const { return static_cast<TextureHandle>(value); }
  // umin, vmin, umax, vmax of the current frame with tiling and offset.
  void GetFrameRect(float rect[4]) const;
  // Texture coordinates of the four screen corners (bottom-left, top-left,
  // top-right, bottom-right) for a rectangle of the given aspect (height / width).
  void GetCorners(float aspect, float uv[4][2]) const;
  bool WrapsU() const { return tilingU > 1.0001f; }
  bool WrapsV() const { return tilingV > 1.0001f; }

  int rows, columns, frameCount;
  int frame = 0;
  float inverseRows, inverseColumns;
  float tilingU = 1, tilingV = 1;
  float offsetU = 0, offsetV = 0;
  float angle = 0;  // radians
  int order;
  int aspect = 0;
};

inline GuiTexture* AsTexture(void* handle) { return static_cast<GuiTexture*>(handle); }

}  // namespace qorgui
