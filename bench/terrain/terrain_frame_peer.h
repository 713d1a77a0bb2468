#pragma once
// The peer of the terrain-frame benchmark: Irrlicht 1.8's terrain scene node
// (geomipmapping, patches of 17 samples) in its own OpenGL window, drawing a
// height field with one texture along the benchmark's camera path. Built only
// when Irrlicht is installed (QOR_BENCH_IRRLICHT); otherwise Open fails.
#include <cstdint>
#include <vector>

namespace qorbench {

struct PeerView {
  float eye[3], target[3];
  float fovRadians, aspect, nearPlane, farPlane;
};

class TerrainPeer {
 public:
  TerrainPeer();
  ~TerrainPeer();
  TerrainPeer(const TerrainPeer&) = delete;
  TerrainPeer& operator=(const TerrainPeer&) = delete;

  // A window of width x height pixels with 16-bit colour and depth and no
  // vertical sync. False when Irrlicht is missing or has no display.
  bool Open(int width, int height);
  // A terrain node over samples² 16-bit heights (row = z, column = x),
  // spacing units apart, centred on the origin, heights minHeight + value /
  // 65535 × (maxHeight - minHeight); texture: texels² RGB bytes, row = z,
  // covering the whole terrain. Returns the node's slot (-1 on failure).
  int AddTerrain(const std::vector<uint16_t>& field, int samples, float spacing, float minHeight, float maxHeight,
                 const std::vector<uint8_t>& rgb, int texels);
  // The node's ground height at world x, z (a check of the layout).
  float Height(int slot, float x, float z) const;
  // Only this terrain is drawn from now on.
  void Show(int slot);
  // Makes the peer's GL context current (the benchmark switches contexts
  // between runs, never within one).
  void MakeCurrent();
  // One frame: events, clear, the scene, present. With picture not null, the
  // frame's colour buffer (RGBA rows from the bottom) before presenting.
  void Frame(const PeerView& view, std::vector<uint8_t>* picture);
  // Triangles drawn in the last frame.
  uint32_t Triangles() const;

 private:
  struct Impl;
  Impl* impl_;
};

}  // namespace qorbench
