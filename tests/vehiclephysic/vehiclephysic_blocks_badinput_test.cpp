// Behaviour blocks are raw bytes from callers (the AI, consoles, missions): a
// seeded mutation loop of blocks with random bytes, special floats, huge
// counts and stray handles runs every behaviour without a crash, a read
// outside a path or a non-finite position.
#include <bit>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "vehiclephysic/vehiclephysic_ground.h"

namespace vphysictest {
namespace {

using BehaviourBlocksBadInput = GroundTest;

TEST_F(BehaviourBlocksBadInput, MutatedBlocksNeverBreakTheVehicle) {
  const int32_t ids[] = {1, 2, 3, 4, 5, 6, 7, 10, 11};
  const float specials[] = {NAN, INFINITY, -INFINITY, 1e30f, -1e30f, 0.0f, -0.0f, 1e-30f};
  const float y = g_ground.Height(0);
  const std::vector<float> points = {0, y, 0, 10, y, 0, 10, y, 10, 0, y, 10};
  uint32_t path = 0;
  ASSERT_EQ(qorVehiclePhysic_CreatePath(points.data(), 4, &path), S_OK);
  VehicleInstance v = Place("v");
  VehicleInstance target = Place("target", 20, 20);
  const uint32_t handles[] = {0, path, path + 1, 0xFFFFFFFFu, qorVehicle_GetInstanceId(v),
                              qorVehicle_GetInstanceId(target), 12345};
  std::mt19937 random(20261214);
  const float frames[] = {0.016f, 0.1f, 1.0f};
  for (int round = 0; round < 300; ++round) {
    uint8_t block[256];
    for (uint8_t& b : block) b = uint8_t(random());
    // Every 4-byte field: random bits, a special float, a huge count or a handle.
    for (size_t at = 0; at < sizeof(block); at += 4) {
      uint32_t word;
      switch (random() % 4) {
        case 0: word = std::bit_cast<uint32_t>(specials[random() % 8]); break;
        case 1: word = random() % 2 ? 0xFFFFFFFFu : 0x7FFFFFF0u + uint32_t(random() % 16); break;
        case 2: word = handles[random() % 7]; break;
        default: std::memcpy(&word, block + at, 4); break;
      }
      std::memcpy(block + at, &word, 4);
    }
    const int32_t id = ids[random() % 9];
    ASSERT_EQ(qorVehiclePhysic_Behaviour(v, id, block, uint32_t(random() % 257)), S_OK);
    VehicleInstPhysicData* r = Record(v);
    r->pathIndex = int32_t(random());
    for (int i = 0; i < 5; ++i) qorVehiclePhysic_Update(v, frames[random() % 3]);
    float p[3];
    Position(v, p);
    for (float c : p) ASSERT_TRUE(std::isfinite(c)) << "round " << round << " behaviour " << id;
    for (float d : {r->cruise.input, r->yawInput, r->pitchInput}) ASSERT_LE(std::fabs(d), 1.0f);
    if (round % 10 == 9) {
      ASSERT_EQ(qorVehiclePhysic_Behaviour(v, QORVEHICLE_BHV_NONE, nullptr, 0), S_OK);
      qorVehicle_SetPosition(v, 0, y + 1, 0);
    }
  }
}

}  // namespace
}  // namespace vphysictest
