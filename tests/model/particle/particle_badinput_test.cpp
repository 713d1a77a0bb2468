// Settings a system cannot run with, and handles and warps used out of turn:
// refused or clamped, never a division by zero, an overrun or a use after free.
#include <climits>
#include <cmath>

#include "model/particle/particle_test_util.h"
#include "qor/platform/d3dx.h"

using namespace particletest;

namespace {

// Feeds the particle module settings, counts and handles it has to refuse or clamp, then steps
// whatever still gets built and looks for values that are not finite. A definition is opened,
// given an emitter and a processor, changed by the odd setting, and either ended into a system
// handle or aborted. Tables of labelled lambdas drive the first two tests, so one body serves many
// settings; the later ones cover blur counts, space warps and dead handles. Particle state is read
// back through test hooks, where a null system stands for the definition still open.
class ParticleBadInput : public ParticleTest {
 protected:
  // Runs a system for steps frames and checks every live particle is a number.
  void RunFinite(void* s, int steps) {
    // The ASSERT macros return only from this helper, so a failure here marks the test failed but
    // the caller carries on with its next line.
    for (int i = 0; i < steps; ++i) {
      Step(s);
      for (const Particle& p : LiveParticles(s)) {
        ASSERT_TRUE(std::isfinite(p.position.x) && std::isfinite(p.position.y) && std::isfinite(p.position.z));
        ASSERT_TRUE(std::isfinite(p.velocity.x) && std::isfinite(p.velocity.y) && std::isfinite(p.velocity.z));
      }
      QorParticleTestState st = StateOf(s);
      ASSERT_LE(st.liveCount, st.capacity);
      // Every slot is either live or free, so a slot lost or counted twice shows up here. A system
      // of capacity 0 passes as 0 + 0 == 0.
      ASSERT_EQ(st.liveCount + st.freeCount, st.capacity);
    }
  }
};

// One row of settings that must make EndParticle fail; what labels the row in failure messages.
struct Refusal {
  const char* what;
  std::function<void()> settings;
};

TEST_F(ParticleBadInput, SettingsTheSystemCannotRunWithAreRefusedAtTheEnd) {
  const Refusal cases[] = {
      {"zero frames per second", [] { qorParticle_InitAnimation(0, 100, 0); }},
      {"negative frames per second", [] { qorParticle_InitAnimation(0, 100, -30); }},
      {"frames per second not a number", [] { qorParticle_InitAnimation(0, 100, std::nanf("")); }},
      {"infinite frames per second", [] { qorParticle_InitAnimation(0, 100, INFINITY); }},
      {"total over an empty window",
       [] {
         // 50 particles would be spread over 10 - 10 = 0 frames. The same empty window is accepted
         // with a rate, as the next test shows, because only a total has to be shared out over it.
         qorParticle_InitParticleQuantity(QORPARTICLE_QUANTITY_TOTAL, 50);
         qorParticle_InitParticleTiming(10, 10, 100, 30, 0, 0);
       }},
      {"total over a reversed window",
       [] {
         // Here the window is 5 - 10 = -5 frames long.
         qorParticle_InitParticleQuantity(QORPARTICLE_QUANTITY_TOTAL, 50);
         qorParticle_InitParticleTiming(10, 5, 100, 30, 0, 0);
       }},
      {"huge rate", [] { qorParticle_InitParticleQuantity(QORPARTICLE_QUANTITY_RATE, INT_MAX); }},
      {"huge life",
       [] {
         // Life and variation are both INT_MAX, so their sum does not fit a 32-bit int; the
         // refusal has to come without relying on that sum.
         qorParticle_InitAnimation(0, INT_MAX, 30);
         qorParticle_InitParticleTiming(0, 100, 100, INT_MAX, INT_MAX, 0);
       }},
      {"huge total", [] { qorParticle_InitParticleQuantity(QORPARTICLE_QUANTITY_TOTAL, QORPARTICLE_MAX_CAPACITY); }},
  };
  for (const Refusal& c : cases) {
    ASSERT_EQ(qorParticle_BeginParticle(), S_OK) << c.what;
    qorParticle_CreateBlizzardEmitter(1, 1);
    qorParticle_CreateFacingProcessor();
    // The row runs after the emitter and processor exist, so its setting is the only thing left
    // for EndParticle to object to.
    c.settings();
    void* s = nullptr;
    EXPECT_EQ(qorParticle_EndParticle(&s), E_FAIL) << c.what;
    EXPECT_EQ(s, nullptr) << c.what;
    // The definition stays open: a usable setting lets it end.
    qorParticle_InitAnimation(0, 100, 30);
    // Quantity and timing are set again along with the animation because a row may have spoiled
    // any of the three.
    qorParticle_InitParticleQuantity(QORPARTICLE_QUANTITY_RATE, 5);
    qorParticle_InitParticleTiming(0, 100, 100, 30, 0, 0);
    ASSERT_EQ(qorParticle_EndParticle(&s), S_OK) << c.what;
    systems_.push_back(s);
    // Capacity is the rate times the longest life plus one: 5 * (30 + 0 + 1) = 155.
    EXPECT_EQ(StateOf(s).capacity, 5 * 31) << c.what;
    RunFinite(s, 3);
  }
  // A null out argument is refused too.
  ASSERT_EQ(qorParticle_BeginParticle(), S_OK);
  qorParticle_CreateBlizzardEmitter(1, 1);
  qorParticle_CreatePointProcessor();
  EXPECT_EQ(qorParticle_EndParticle(nullptr), E_FAIL);
  // The abort succeeds only because the refused EndParticle left the definition open.
  EXPECT_EQ(qorParticle_AbortParticle(), S_OK);
}

// One row of odd settings that must still give a system, with the slot count they should clamp or
// compute to.
struct Runnable {
  const char* what;
  std::function<void()> settings;
  int capacity;
};

TEST_F(ParticleBadInput, OddSettingsRunWithoutFault) {
  // The expected 310 is 31 frames of life at ten particles a frame. Rows that would go below zero
  // clamp to an empty system instead: life 10 with variation -50 gives 10 - 50 + 1 = -39, hence 0.
  const Runnable cases[] = {
      {"emit stop equal to emit start", [] { qorParticle_InitParticleTiming(7, 7, 100, 30, 0, 0); }, 310},
      {"negative rate", [] { qorParticle_InitParticleQuantity(QORPARTICLE_QUANTITY_RATE, -4); }, 0},
      {"negative total",
       [] {
         qorParticle_InitParticleQuantity(QORPARTICLE_QUANTITY_TOTAL, -40);
         qorParticle_InitParticleTiming(0, 30, 100, 30, 0, 0);
       },
       0},
      {"negative life", [] { qorParticle_InitParticleTiming(0, 100, 100, -5, 0, 0); }, 0},
      {"life variation below the life", [] { qorParticle_InitParticleTiming(0, 100, 100, 10, -50, 0); }, 0},
      {"animation ending before it starts", [] { qorParticle_InitAnimation(50, 10, 30); }, 0},
      {"extreme animation frames", [] { qorParticle_InitAnimation(INT_MIN, INT_MAX, 30); }, 310},
      {"a frame a week", [] { qorParticle_InitAnimation(0, 100, 1e-9f); }, 310},
      {"spin without time",
       [] { qorParticle_InitSpinRotation(QORPARTICLE_SPINAXIS_RANDOM, 0, 1, 1, 1, 0, 0, 0, 0); }, 310},
      {"spin time that varies to zero",
       [] { qorParticle_InitSpinRotation(QORPARTICLE_SPINAXIS_RANDOM, 1, 1, 1, 1, 0, 0, 0, 0); }, 310},
      {"equal age times", [] { qorParticle_InitParticleAge(0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 50, 50, 50); }, 310},
      {"size that varies past zero", [] { qorParticle_InitParticleSize(1, 5, 0, 0); }, 310},
  };
  for (const Runnable& c : cases) {
    // Each row runs with three processors, since size and orientation are worked out for facing,
    // cube and blurred particles alike.
    for (int kind = 0; kind < 3; ++kind) {
      void* s = Define([&] {
        // The zero direction vector has no length to divide by, so normalising it carelessly would
        // surface as a NaN velocity in RunFinite.
        qorParticle_CreatePCloudEmitter(QORPARTICLE_PCLOUD_SPHERE, 1, 1, 1, 0, 0, 0, 0.5f);  // no direction
        if (kind == 0) qorParticle_CreateFacingProcessor();
        if (kind == 1) qorParticle_CreateCubeProcessor();
        if (kind == 2) qorParticle_CreateFacingBlurProcessor();
        qorParticle_InitParticleMotion(30, 0.5f, 0);
        c.settings();
      });
      ASSERT_NE(s, nullptr) << c.what;
      EXPECT_EQ(StateOf(s).capacity, c.capacity) << c.what;
      RunFinite(s, 40);
      for (const Particle& p : LiveParticles(s)) {
        // The hooks take the particle's slot, not its position in the list of live particles.
        EXPECT_TRUE(std::isfinite(qorParticleTest_GetParticleSize(s, p.slot))) << c.what;
        float m[9];
        ASSERT_EQ(qorParticleTest_GetOrientation(s, p.slot, m), S_OK);
        for (float v : m) ASSERT_TRUE(std::isfinite(v)) << c.what;
      }
      Close(s);
    }
  }
}

TEST_F(ParticleBadInput, BlurCountsOutsideTheirSlotsAreRefused) {
  ASSERT_EQ(qorParticle_BeginParticle(), S_OK);
  qorParticle_CreateBlizzardEmitter(0, 0);
  qorParticle_CreateFacingProcessor();
  // 0 and 9 sit just outside the accepted range; a count of 8 is used successfully further down.
  for (int count : {0, -1, 9, INT_MAX}) EXPECT_EQ(qorParticle_EnableObjectBlur(count, 1.0f), E_FAIL) << count;
  for (float spacing : {0.0f, -1.0f, std::nanf(""), INFINITY})
    EXPECT_EQ(qorParticle_EnableObjectBlur(2, spacing), E_FAIL) << spacing;
  EXPECT_EQ(qorParticle_EnableImageBlur(2, 1), E_FAIL) << "facing processors have no image blur";
  // Creating this processor in the same open definition is what makes image blur available.
  qorParticle_CreateFacingBlurProcessor();
  for (int count : {0, 9, -3}) EXPECT_EQ(qorParticle_EnableImageBlur(count, 1), E_FAIL) << count;
  // The count of 3 is in range, so only the amount can cause the refusal.
  for (float amount : {0.0f, -2.0f, std::nanf("")}) EXPECT_EQ(qorParticle_EnableImageBlur(3, amount), E_FAIL);
  EXPECT_EQ(qorParticle_EnableImageBlur(8, 1), S_OK);
  EXPECT_EQ(qorParticle_AbortParticle(), S_OK);
}

TEST_F(ParticleBadInput, MoreBlurCopiesThanSlots) {
  // One slot (a life variation that cancels the life), eight buffers, copies
  // every hundredth of a unit: every pair of buffers asks for the most copies,
  // more than the one-particle arrays hold.
  D3DXMATRIX projection, view = Matrix(1, 0, 0, 10);
  D3DXMatrixPerspectiveFovLH(&projection, 1.0f, 4.0f / 3.0f, 1, 100);
  D3DVIEWPORT7 viewport{0, 0, 160, 120, 0, 1};
  device_.get()->SetTransform(D3DTRANSFORMSTATE_PROJECTION, &projection);
  device_.get()->SetTransform(D3DTRANSFORMSTATE_VIEW, &view);
  device_.get()->SetViewport(&viewport);
  ASSERT_EQ(qorParticle_PrepareToRender(), S_OK);
  for (int kind = 0; kind < 3; ++kind) {
    void* s = Define([&] {
      qorParticle_CreateBlizzardEmitter(0, 0);
      if (kind == 0) qorParticle_CreateFacingProcessor();
      if (kind == 1) qorParticle_CreateSphereProcessor();
      if (kind == 2) qorParticle_CreatePointProcessor();
      qorParticle_InitParticleQuantity(QORPARTICLE_QUANTITY_RATE, 1);
      // Life 100 with variation -100 at rate 1 gives 1 * (100 - 100 + 1) = 1 slot.
      qorParticle_InitParticleTiming(0, 100, 100, 100, -100, 0);
      qorParticle_InitParticleMotion(60, 0, 0);
      // Inside the lambda a failed ASSERT leaves only the lambda, so Define would still go on.
      ASSERT_EQ(qorParticle_EnableObjectBlur(8, 0.01f), S_OK);
    });
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(StateOf(s).capacity, 1);
    // Clearing the counters per processor keeps an earlier kind's draws from satisfying the check
    // below.
    qorDevice_ResetCounters(device_.get());
    // Twelve steps are more than the eight blur buffers.
    RunFinite(s, 12);
    QorDeviceCounters current{}, last{};
    qorDevice_GetCounters(device_.get(), &current, &last);
    EXPECT_GT(current.drawCalls, 0u) << kind;
  }
}

TEST_F(ParticleBadInput, WarpDestroyedBeforeTheDefinitionEnds) {
  void* kept = qorParticle_CreateGravityWarp(9, 0, QORPARTICLE_GRAVITY_PLANAR, 0, 0);
  // The strength of 900 is far from 9, so any trace of this warp in the final acceleration is
  // unmistakable.
  void* lost = qorParticle_CreateGravityWarp(900, 0, QORPARTICLE_GRAVITY_PLANAR, 0, 0);
  void* wall = qorParticle_CreateDeflectorWarp(0.5f, 0, 0);
  ASSERT_EQ(qorParticle_BeginParticle(), S_OK);
  qorParticle_CreateBlizzardEmitter(0, 0);
  qorParticle_CreatePointProcessor();
  ASSERT_EQ(qorParticle_BindToSpaceWarp(kept), S_OK);
  ASSERT_EQ(qorParticle_BindToSpaceWarp(lost), S_OK);
  // Bound twice on purpose: destroying the warp has to drop both entries, taking four bindings
  // down to the two expected below.
  ASSERT_EQ(qorParticle_BindToSpaceWarp(lost), S_OK);
  ASSERT_EQ(qorParticle_BindToSpaceWarp(wall), S_OK);
  ASSERT_EQ(qorParticle_DestroySpaceWarp(lost), S_OK);
  EXPECT_EQ(qorParticle_BindToSpaceWarp(lost), E_FAIL) << "a destroyed warp cannot be bound";
  EXPECT_EQ(qorParticle_SetWarpMatrix(lost, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0), E_FAIL);
  EXPECT_EQ(qorParticle_SetWarpMatrix(kept, nullptr, nullptr, nullptr, nullptr), E_FAIL);
  EXPECT_EQ(StateOf(nullptr).boundWarpCount, 2);
  void* s = nullptr;
  ASSERT_EQ(qorParticle_EndParticle(&s), S_OK);
  systems_.push_back(s);
  QorParticleTestState st = StateOf(s);
  // Only the kept warp counts: 9 / 900 = 0.01. Had both bindings of the lost one survived, the
  // result would be 1809 / 900 = 2.01.
  EXPECT_NEAR(st.acceleration[1], 9.0 / 900, 1e-7);
  EXPECT_EQ(st.deflector, 1);
  RunFinite(s, 3);

  // All warps going at once, mid-definition, leave nothing bound.
  ASSERT_EQ(qorParticle_BeginParticle(), S_OK);
  qorParticle_CreateBlizzardEmitter(0, 0);
  qorParticle_CreatePointProcessor();
  ASSERT_EQ(qorParticle_BindToSpaceWarp(kept), S_OK);
  ASSERT_EQ(qorParticle_BindToSpaceWarp(wall), S_OK);
  // Finalize destroys the warps but leaves the definition open, so EndParticle below still
  // succeeds. The kept and wall handles are dead from here on.
  ASSERT_EQ(qorParticle_Finalize(), S_OK);
  s = nullptr;
  ASSERT_EQ(qorParticle_EndParticle(&s), S_OK);
  systems_.push_back(s);
  st = StateOf(s);
  EXPECT_EQ(st.acceleration[1], 0.0f);
  EXPECT_EQ(st.deflector, 0);
  EXPECT_EQ(st.boundWarpCount, 0);
}

TEST_F(ParticleBadInput, StaleAndForeignHandlesAreRefused) {
  void* s = Define([] {
    qorParticle_CreateBlizzardEmitter(0, 0);
    qorParticle_CreatePointProcessor();
  });
  ASSERT_NE(s, nullptr);
  Close(s);
  // The handle now refers to a closed system, so it must be recognised as stale without reading
  // what it points to.
  EXPECT_EQ(qorParticle_CloseHandle(s), E_FAIL);
  EXPECT_EQ(qorParticle_RenderParticle(s), E_FAIL);
  EXPECT_EQ(qorParticle_UpdateParticle(s), E_FAIL);
  // A lone int is far smaller than a system, so treating its address as one would read past it.
  int notASystem = 0;
  EXPECT_EQ(qorParticle_RenderParticle(&notASystem), E_FAIL);
  EXPECT_EQ(qorParticle_CloseHandle(&notASystem), E_FAIL);
  EXPECT_EQ(qorParticle_DestroySpaceWarp(&notASystem), E_FAIL);
  EXPECT_EQ(qorParticle_BeginParticle(), S_OK);
  EXPECT_EQ(qorParticle_BindToSpaceWarp(&notASystem), E_FAIL);
  // The types 0 and 5 lie outside the accepted cloud shapes; the other arguments are ordinary,
  // including a nonzero direction.
  EXPECT_EQ(qorParticle_CreatePCloudEmitter(QORPARTICLE_PCLOUDEMITTERTYPE(0), 1, 1, 1, 0, 0, 1, 0), E_FAIL);
  EXPECT_EQ(qorParticle_CreatePCloudEmitter(QORPARTICLE_PCLOUDEMITTERTYPE(5), 1, 1, 1, 0, 0, 1, 0), E_FAIL);
  qorParticle_CreatePointProcessor();
  EXPECT_EQ(qorParticle_InitTexture(static_cast<const char*>(nullptr), QORPARTICLE_BLENDMODE_ADDITIVE), E_FAIL);
  EXPECT_TRUE(FAILED(qorParticle_InitTexture("no such particle texture.dds", QORPARTICLE_BLENDMODE_SRCALPHA)));
  // The failed load asked for SRCALPHA, so finding ONE shows that the blend mode is not stored
  // before the texture has loaded.
  EXPECT_EQ(StateOf(nullptr).sourceBlend, uint32_t(D3DBLEND_ONE)) << "a failed load changes nothing";
  EXPECT_EQ(qorParticle_AbortParticle(), S_OK);
}

}  // namespace
