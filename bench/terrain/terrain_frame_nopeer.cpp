// Without Irrlicht the terrain-frame benchmark has no peer: it measures the
// engine and raw GL alone.
#include "terrain/terrain_frame_peer.h"

namespace qorbench {

struct TerrainPeer::Impl {};
TerrainPeer::TerrainPeer() : impl_(nullptr) {}
TerrainPeer::~TerrainPeer() = default;
bool TerrainPeer::Open(int, int) { return false; }
int TerrainPeer::AddTerrain(const std::vector<uint16_t>&, int, float, float, float, const std::vector<uint8_t>&, int) {
  return -1;
}
float TerrainPeer::Height(int, float, float) const { return 0; }
void TerrainPeer::Show(int) {}
void TerrainPeer::MakeCurrent() {}
void TerrainPeer::Frame(const PeerView&, std::vector<uint8_t>*) {}
uint32_t TerrainPeer::Triangles() const { return 0; }

}  // namespace qorbench
