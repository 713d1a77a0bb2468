// 3D stream with a device: batches flush when full, depth-sorted sprites and
// faces draw far to near, the sorted pools refuse the push past their size,
// statistics after a frame, the "3DStream" commands, and bad input.
#include <cmath>
#include <cstring>
#include <string>

#include "kernel/camera/render_fixture.h"
#include "qor/kernel/camera.h"
#include "qor/kernel/console.h"
#include "qor/kernel/stream3d.h"

namespace {

// Opaque colours in alpha-red-green-blue byte order. Most tests compare whole pixels with these
// values, so the alpha byte has to match as well.
constexpr uint32_t kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF, kWhite = 0xFFFFFFFF;

// Time stands still unless a test adds to this counter, so the statistics window can be stepped by
// exact amounts instead of waiting on the real clock.
DWORD g_fakeTick = 0;
DWORD FakeTick() { return g_fakeTick; }

// Fixture with a device, a console, a fixed camera and an initialised stream. The expected pixels
// follow from the camera at distance 10 from the origin: a world point lands at x = 80 - 60 * X /
// d, y = 60 - 60 * Y / d with d = 10 - Z. So one world unit at the origin is 6 pixels, and world
// +X runs to the left of the screen. Counters start again with each BeginFrame and add up over the
// batches inside one frame.
class Stream3D : public qortest::RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    // A failed ASSERT in the base SetUp returns from that function alone, so without this check
    // the code below would go on without a device.
    if (HasFatalFailure()) return;
    ASSERT_EQ(qorConsole_Initialize(), S_OK);
    qortest::LookAtOrigin(10);  // 90 degrees; planes 1..100
    ASSERT_EQ(qor3DStream_Initialize(), S_OK);
    // Tests change these four settings, so they are written before each test; a value set by an
    // earlier test then cannot change the counts here.
    Command("3DStream:SpritesBatch 1024");
    Command("3DStream:Gap 1");
    Command("3DStream:UseVertexBuffers 0");
    Command("3DStream:RenderSFaces 1");
  }
  // Undoes SetUp in reverse order. It also runs after a failed SetUp, so the results of the
  // Finalize calls are not checked.
  void TearDown() override {
    qor3DStream_Finalize();
    qorConsole_Finalize();
    // The statistics test installs FakeTick; leaving it in place would freeze the clock for the
    // tests that follow.
    qorSystem_SetTickSource(nullptr);
    RenderTest::TearDown();
  }
  // Being a void function, this can use ASSERT, but a failure returns from Command only: the
  // calling test is marked failed and still runs on.
  static void Command(const char* line) { ASSERT_EQ(qorConsole_ExecuteString(line), S_OK) << line; }

  // A screen-space sprite 8 pixels wide at (x, y).
  static void PushScreenSprite(float x, float y, uint32_t colour = kWhite) {
    // The edges are given in pixels, so the camera has no part in where it lands. The tests probe
    // (x, y), 4 pixels from each edge, where rounding at the border cannot matter.
    qor3DStream_SPushXYZRect(x - 4, y - 4, x + 4, y + 4, 0.5f, 1, 0, 0, 1, 1, colour);
  }
};

// ---------------------------------------------------------------- unsorted batches

TEST_F(Stream3D, SpriteBatchDrawsWhenFullAndAtTheEnd) {
  // Both ways of submitting vertices, with and without vertex buffers, must give the same draw
  // calls, primitive counts and pixels.
  for (int useBuffers = 0; useBuffers < 2; ++useBuffers) {
    SCOPED_TRACE(useBuffers);
    Command(useBuffers ? "3DStream:UseVertexBuffers 1" : "3DStream:UseVertexBuffers 0");
    Command("3DStream:SpritesBatch 10");
    BeginFrame();
    qor3DStream_SBegin(0);
    // Ten sprites exactly fill the batch and still draw nothing: a full batch is flushed by the
    // push that no longer fits, not by the one that fills it. Centres are 14 pixels apart, from x
    // = 10 to x = 136, so the 8-pixel squares do not touch.
    for (int i = 0; i < 10; ++i) PushScreenSprite(10 + 14 * i, 20);
    EXPECT_EQ(Counters().drawCalls, 0u);
    PushScreenSprite(10, 60);  // the 11th first draws the ten pending
    EXPECT_EQ(Counters().drawCalls, 1u);
    // A sprite is two triangles: 10 sprites give 20 primitives, and the eleventh adds 2 when SEnd
    // flushes it.
    EXPECT_EQ(Counters().primitives, 20u);
    qor3DStream_SEnd();
    EXPECT_EQ(Counters().drawCalls, 2u);
    EXPECT_EQ(Counters().primitives, 22u);
    EndFrame();
    EXPECT_EQ(Pixel(10, 20), kWhite);
    EXPECT_EQ(Pixel(136, 20), kWhite);
    EXPECT_EQ(Pixel(10, 60), kWhite);
    // Row 40 lies between the two rows of sprites (16 to 24 and 56 to 64), so it must still show
    // the background.
    EXPECT_EQ(Pixel(10, 40), 0xFF000000u);
  }
}

TEST_F(Stream3D, FaceAndLineCapacitiesDoNotFollowSpritesBatch) {
  Command("3DStream:SpritesBatch 10");
  const float a[3] = {-1, -1, 0}, b[3] = {-1, 1, 0}, c[3] = {1, -1, 0}, d[3] = {1, 1, 0};
  for (int useBuffers = 0; useBuffers < 2; ++useBuffers) {
    SCOPED_TRACE(useBuffers);
    Command(useBuffers ? "3DStream:UseVertexBuffers 1" : "3DStream:UseVertexBuffers 0");
    BeginFrame();
    qor3DStream_FBegin(0);
    for (int i = 0; i < 512; ++i) qor3DStream_FPush(a, b, c, d, kGreen, kGreen);
    EXPECT_EQ(Counters().drawCalls, 0u);
    // Push 513 finds the batch full, so the first 512 quads go out as 1,024 triangles and this one
    // waits for FEnd.
    qor3DStream_FPush(a, b, c, d, kGreen, kGreen);
    EXPECT_EQ(Counters().drawCalls, 1u);
    EXPECT_EQ(Counters().primitives, 1024u);
    qor3DStream_FEnd();
    EXPECT_EQ(Counters().drawCalls, 2u);

    qor3DStream_LBegin(0);
    for (int i = 0; i < 256; ++i) qor3DStream_LPush(a, d, kRed, kRed, 0, 1);
    EXPECT_EQ(Counters().drawCalls, 2u);
    qor3DStream_LPush(a, d, kRed, kRed, 0, 1);
    EXPECT_EQ(Counters().drawCalls, 3u);
    qor3DStream_LEnd();
    EXPECT_EQ(Counters().drawCalls, 4u);
    // 513 faces of two triangles make 1,026 primitives; each of the 257 lines counts as one.
    EXPECT_EQ(Counters().primitives, 1026u + 257u);
    EndFrame();
    EXPECT_GT(CountNear(kRed, 8), 8);  // the diagonal line over the square
    // The line runs from (74, 54) to (86, 66), so at column 78 it is on row 58. Row 55 is clear of
    // it and still inside the square.
    EXPECT_EQ(Pixel(78, 55), kGreen);  // the square, 12 pixels wide
  }
}

// Visibility goes by the centre point, not by the area covered. The two green sprites are 50 units
// in half-size, which would flood the screen if they were drawn, but one centre is behind the
// camera and the other projects to x = 80 - 120 = -40. A dropped sprite still returns S_OK, so the
// caller cannot tell it from a drawn one.
TEST_F(Stream3D, WorldSpritesFollowTheProjectionAndInvisibleOnesAreDropped) {
  const float centre[3] = {0, 0, 0}, behind[3] = {0, 0, 20}, outside[3] = {20, 0, 0}, left[3] = {5, 0, 0};
  BeginFrame();
  qor3DStream_SBegin(0);
  EXPECT_EQ(qor3DStream_SPushUV(centre, 1, 1, kRed, 0, 0, 0, 1, 1), S_OK);
  EXPECT_EQ(qor3DStream_SPushUV(behind, 50, 50, kGreen, 0, 0, 0, 1, 1), S_OK);
  EXPECT_EQ(qor3DStream_SPushUV(outside, 50, 50, kGreen, 0, 0, 0, 1, 1), S_OK);
  EXPECT_EQ(qor3DStream_SPushLTRB(left, 1, 1, kBlue, 0, 2, 1, 2, 1), S_OK);
  qor3DStream_SEnd();
  EndFrame();
  EXPECT_EQ(Counters().primitives, 4u);  // two sprites kept
  EXPECT_EQ(Pixel(80, 60), kRed);        // 6 pixels each way
  EXPECT_EQ(Pixel(85, 60), kRed);
  EXPECT_EQ(Pixel(88, 60), 0xFF000000u);
  // x = 80 - 30 = 50; factors 2 across: 12 pixels each way.
  EXPECT_EQ(Pixel(39, 60), kBlue);
  EXPECT_EQ(Pixel(61, 60), kBlue);
  EXPECT_EQ(CountNear(kGreen, 8), 0);
}

TEST_F(Stream3D, RotatedAndOrientedSpritesTurnAboutTheirCentre) {
  const float p[3] = {0, 0, 0};
  // An eighth of a full turn in radians (45 degrees), which stands a square on its corner.
  const float quarter = 0.78539816f;
  struct Case {
    int kind;  // 0 SPushUV, 1 SPushOriented, 2 SPushLTRB
    float angle;
    int cornerLit, tipLit, halfLit;
  };
  // At distance 10 a half-size of 2 is 12 pixels. Corner (x+10, y+10); tip
  // of the turned square (x+15, y); half-way (x+5, y).
  const Case cases[] = {
      {0, 0.00005f, 1, 0, 1}, {0, quarter, 0, 1, 1}, {1, 0, 0, 0, 1},
      {1, quarter, 0, 0, 1},  {2, quarter, 0, 1, 1},  // factors have no effect when turned
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.kind << " " << c.angle);
    BeginFrame();
    qor3DStream_SBegin(0);
    if (c.kind == 0) qor3DStream_SPushUV(p, 2, 2, kWhite, c.angle, 0, 0, 1, 1);
    if (c.kind == 1) qor3DStream_SPushOriented(p, 2, 2, kWhite, c.angle);
    // Factors of 0.1 would shrink the square to about 1 pixel each way and leave both the tip and
    // the half-way point dark if they were applied.
    if (c.kind == 2) qor3DStream_SPushLTRB(p, 2, 2, kWhite, c.angle, 0.1f, 0.1f, 0.1f, 0.1f);
    qor3DStream_SEnd();
    EndFrame();
    EXPECT_EQ(Pixel(90, 70) == kWhite, c.cornerLit != 0);
    EXPECT_EQ(Pixel(95, 60) == kWhite, c.tipLit != 0);
    EXPECT_EQ(Pixel(85, 60) == kWhite, c.halfLit != 0);
  }
}

// The argument of SBegin decides whether the Gap setting applies to that batch. With Gap 2 the
// pushes 2, 4, 6, 8 and 10 are kept, five sprites or 10 primitives; the second batch passes 0 and
// keeps its ten, adding 20.
TEST_F(Stream3D, GapKeepsEveryNthPushOnlyWhenAllowed) {
  Command("3DStream:Gap 2");
  BeginFrame();
  qor3DStream_SBegin(1);
  for (int i = 0; i < 10; ++i) PushScreenSprite(10 + 14 * i, 20);
  qor3DStream_SEnd();
  EXPECT_EQ(Counters().primitives, 10u);  // five kept
  qor3DStream_SBegin(0);
  for (int i = 0; i < 10; ++i) PushScreenSprite(10 + 14 * i, 80);
  qor3DStream_SEnd();
  EndFrame();
  EXPECT_EQ(Counters().primitives, 30u);
  EXPECT_EQ(Pixel(10, 20), 0xFF000000u);  // the first push is thinned out
  EXPECT_EQ(Pixel(24, 20), kWhite);
}

// Begin switches the render state off and End puts it back, for plain and sorted sprites alike; a
// face batch leaves it on.
TEST_F(Stream3D, ClippingZeroSwitchesDeviceClippingOffForSpriteBatchesOnly) {
  DWORD v = 0;
  Command("3DStream:Clipping 0");
  BeginFrame();
  for (int sorted = 0; sorted < 2; ++sorted) {
    sorted ? qor3DStream_SSBegin(0) : qor3DStream_SBegin(0);
    g_pD3DDev->GetRenderState(D3DRENDERSTATE_CLIPPING, &v);
    EXPECT_EQ(v, 0u);
    sorted ? qor3DStream_SSEnd() : qor3DStream_SEnd();
    g_pD3DDev->GetRenderState(D3DRENDERSTATE_CLIPPING, &v);
    EXPECT_EQ(v, 1u);
  }
  qor3DStream_FBegin(0);
  g_pD3DDev->GetRenderState(D3DRENDERSTATE_CLIPPING, &v);
  EXPECT_EQ(v, 1u);
  qor3DStream_FEnd();
  // SetUp does not write this setting, so the test puts it back itself and checks at the same time
  // that sprite batches then keep clipping on.
  Command("3DStream:Clipping 1");
  qor3DStream_SBegin(0);
  g_pD3DDev->GetRenderState(D3DRENDERSTATE_CLIPPING, &v);
  EXPECT_EQ(v, 1u);
  qor3DStream_SEnd();
  EndFrame();
}

// ---------------------------------------------------------------- depth-sorted

TEST_F(Stream3D, SortedSpritesDrawFarToNear) {
  // Pushed near, far, middle; the far one is largest on screen, the near one smallest.
  const float nearP[3] = {0, 0, 6}, farP[3] = {0, 0, -20}, midP[3] = {0, 0, 0};
  BeginFrame();
  qor3DStream_SSBegin(0);
  qor3DStream_SSPush(nearP, 0, 0, 1, 1, 0.4f, 0.4f, kRed, 0);   // 6 pixels half-size
  qor3DStream_SSPush(farP, 0, 0, 1, 1, 9, 9, kGreen, 0);        // 18
  qor3DStream_SSPush(midP, 0, 0, 1, 1, 2, 2, kBlue, 0);         // 12
  qor3DStream_SSEnd();
  EndFrame();
  EXPECT_EQ(Counters().drawCalls, 1u);
  EXPECT_EQ(Pixel(80, 60), kRed);
  EXPECT_EQ(Pixel(80 + 9, 60), kBlue);
  EXPECT_EQ(Pixel(80 + 15, 60), kGreen);

  // The same pushes unsorted: the last push wins everywhere it covers.
  BeginFrame();
  qor3DStream_SBegin(0);
  qor3DStream_SPushUV(nearP, 0.4f, 0.4f, kRed, 0, 0, 0, 1, 1);
  qor3DStream_SPushUV(farP, 9, 9, kGreen, 0, 0, 0, 1, 1);
  qor3DStream_SPushUV(midP, 2, 2, kBlue, 0, 0, 0, 1, 1);
  qor3DStream_SEnd();
  EndFrame();
  EXPECT_EQ(Pixel(80, 60), kBlue);
}

// Among equal depths the first push is drawn last and ends up on top. Code that pushes coplanar
// sprites depends on this order, so a change of sorting method has to keep it.
TEST_F(Stream3D, EqualDepthsDrawInReversePushOrder) {
  const float p[3] = {0, 0, 0};
  BeginFrame();
  qor3DStream_SSBegin(0);
  qor3DStream_SSPush(p, 0, 0, 1, 1, 1, 1, kRed, 0);
  qor3DStream_SSPush(p, 0, 0, 1, 1, 1, 1, kGreen, 0);
  qor3DStream_SSEnd();
  EndFrame();
  EXPECT_EQ(Pixel(80, 60), kRed);
}

TEST_F(Stream3D, SortedFacesDrawFarToNearAndANullCentreTakesTheMean) {
  // Writes four corners of three floats, so out must hold 12 floats and corner n starts at out + 3
  // * n. The order is two corners on one side, then two on the other, as the face pushes expect.
  auto square = [](float z, float half, float* out) {
    const float c[4][3] = {{-half, -half, z}, {-half, half, z}, {half, -half, z}, {half, half, z}};
    std::memcpy(out, c, sizeof c);
  };
  float nearQ[12], farQ[12];
  square(2, 1, nearQ);
  square(-5, 3, farQ);
  const float farCentre[3] = {0, 0, 9};  // given centre nearer than the other face
  BeginFrame();
  qor3DStream_SFBegin(0);
  qor3DStream_SFPush(nearQ, nearQ + 3, nearQ + 6, nearQ + 9, nullptr, kRed, 0, 0, 1, 1);
  // Without a centre the depth comes from the corners: z = 2 is 8 from the camera and z = -5 is
  // 15, so green is drawn first although it was pushed last.
  qor3DStream_SFPush(farQ, farQ + 3, farQ + 6, farQ + 9, nullptr, kGreen, 0, 0, 1, 1);
  qor3DStream_SFEnd();
  EndFrame();
  EXPECT_EQ(Pixel(80, 60), kRed);
  BeginFrame();
  qor3DStream_SFBegin(0);
  qor3DStream_SFPush(nearQ, nearQ + 3, nearQ + 6, nearQ + 9, nullptr, kRed, 0, 0, 1, 1);
  // Same corners, but the given centre at z = 9 is only 1 from the camera. The centre alone sets
  // the sorting depth, so the green face now counts as nearer and is drawn over the red one.
  qor3DStream_SFPush(farQ, farQ + 3, farQ + 6, farQ + 9, farCentre, kGreen, 0, 0, 1, 1);
  qor3DStream_SFEnd();
  EndFrame();
  EXPECT_EQ(Pixel(80, 60), kGreen);

  // With RenderSFaces 0 they are walked but not drawn.
  Command("3DStream:RenderSFaces 0");
  BeginFrame();
  qor3DStream_SFBegin(0);
  qor3DStream_SFPush(nearQ, nearQ + 3, nearQ + 6, nearQ + 9, nullptr, kRed, 0, 0, 1, 1);
  qor3DStream_SFEnd();
  EndFrame();
  EXPECT_EQ(Counters().drawCalls, 0u);
  EXPECT_EQ(Pixel(80, 60), 0xFF000000u);
}

// The sorted pools do not flush when full as the unsorted batches do, because the order is known
// only once the last entry is in. A push past 1,024 fails, and the entries already held are still
// drawn at the end.
TEST_F(Stream3D, SortedPoolRefusesThePushPastItsSize) {
  BeginFrame();
  qor3DStream_SSBegin(0);
  for (int i = 0; i < 1024; ++i) {
    const float p[3] = {0, 0, -static_cast<float>(i % 97)};  // many depths
    ASSERT_EQ(qor3DStream_SSPush(p, 0, 0, 1, 1, 0.1f, 0.1f, kWhite, 0), S_OK);
  }
  const float p[3] = {0, 0, 0};
  EXPECT_EQ(qor3DStream_SSPush(p, 0, 0, 1, 1, 1, 1, kWhite, 0), E_FAIL);
  qor3DStream_SSEnd();
  EXPECT_EQ(Counters().primitives, 2048u);

  // 1,024 of one depth: every one of them is drawn.
  qor3DStream_SSBegin(0);
  for (int i = 0; i < 1024; ++i) qor3DStream_SSPush(p, 0, 0, 1, 1, 0.1f, 0.1f, kWhite, 0);
  qor3DStream_SSEnd();
  EXPECT_EQ(Counters().primitives, 2048u + 2048u);

  // Faces likewise.
  const float a[3] = {-1, -1, 0}, b[3] = {-1, 1, 0}, c[3] = {1, -1, 0}, d[3] = {1, 1, 0};
  qor3DStream_SFBegin(0);
  for (int i = 0; i < 1024; ++i) {
    // From z = 10 on these centres are level with or behind the camera, yet the faces are accepted
    // and counted: the centre orders faces and does not hide them.
    const float centre[3] = {0, 0, static_cast<float>(i)};
    ASSERT_EQ(qor3DStream_SFPush(a, b, c, d, centre, kWhite, 0, 0, 1, 1), S_OK);
  }
  EXPECT_EQ(qor3DStream_SFPush(a, b, c, d, nullptr, kWhite, 0, 0, 1, 1), E_FAIL);
  qor3DStream_SFEnd();
  EndFrame();
  EXPECT_EQ(Counters().primitives, 2048u + 2048u + 2048u);
}

// How the depths of a sorted batch arrive.
enum class Arrival { kInOrder, kReverse, kRandom, kEqual };
struct ArrivalCase {
  const char* name;
  Arrival arrival;
};

// Depth rank of push i among count pushes: 0 nearest ... count - 1 farthest
// (all 0 for equal depths).
int DepthRank(Arrival a, int i, int count) {
  switch (a) {
    case Arrival::kInOrder: return count - 1 - i;  // farthest first: the drawing order
    case Arrival::kReverse: return i;               // nearest first
    case Arrival::kRandom: return int((uint64_t(i) * 389u + 7u) % uint64_t(count));  // 389 is prime to 20 and 1,024
    case Arrival::kEqual: return 0;
  }
  return 0;
}

// The parameter interface is added beside Stream3D rather than through TestWithParam, which would
// bring in a second test base class.
class SortedArrival : public Stream3D, public ::testing::WithParamInterface<ArrivalCase> {
 protected:
  // A world point at z = -rank / 1000 that lands on pixel column x of row y:
  // the depths differ while the screen places hardly do.
  static void At(float x, float y, int rank, float* p) {
    const float z = -float(rank) / 1000.0f, d = 10.0f - z;
    p[0] = (80.0f - x) * d / 60.0f;
    p[1] = (60.0f - y) * d / 60.0f;
    p[2] = z;
  }
  // The red part steps by 37, which is odd, so it takes 256 different values before it repeats.
  // The 20 squares of the row therefore all differ in colour.
  static uint32_t Colour(int i) { return 0xFF000000u | uint32_t((i * 37 + 40) & 0xFF) << 16 | uint32_t(i * 11 & 0xFF) << 8 | 0x80u; }
};

TEST_P(SortedArrival, EveryEntryIsDrawnFarthestFirst) {
  const Arrival arrival = GetParam().arrival;

  // 1,024 sprites over one spot: all drawn, the nearest last (for equal
  // depths the first push, which the later pushes precede).
  BeginFrame();
  qor3DStream_SSBegin(0);
  int nearest = -1;
  for (int i = 0; i < 1024; ++i) {
    float p[3];
    const int rank = DepthRank(arrival, i, 1024);
    At(80, 60, rank, p);
    // The test on nearest keeps the first push of rank 0. That matters for equal depths, where
    // each push has rank 0 and the first one ends on top.
    if (rank == 0 && nearest < 0) nearest = i;
    ASSERT_EQ(qor3DStream_SSPush(p, 0, 0, 1, 1, 1, 1, Colour(i), 0), S_OK);
  }
  qor3DStream_SSEnd();
  EndFrame();
  EXPECT_EQ(Counters().primitives, 2048u);
  EXPECT_EQ(Counters().drawCalls, 1u);
  EXPECT_EQ(Pixel(80, 60), Colour(nearest));

  // 20 squares in a row, each 8 pixels wide and 6 apart, so that neighbours
  // overlap by 2 columns: the nearer of two neighbours was drawn later and
  // shows in their overlap.
  constexpr int kRow = 20;
  int rank[kRow];
  BeginFrame();
  qor3DStream_SSBegin(0);
  for (int i = 0; i < kRow; ++i) {
    float p[3];
    rank[i] = DepthRank(arrival, i, kRow);
    At(20.0f + 6.0f * float(i), 60, rank[i], p);
    // 4 pixels half-size at distance d: 4 * d / 60 world units.
    ASSERT_EQ(qor3DStream_SSPush(p, 0, 0, 1, 1, 4 * (10 - p[2]) / 60, 4 * (10 - p[2]) / 60, Colour(i), 0), S_OK);
  }
  qor3DStream_SSEnd();
  EndFrame();
  EXPECT_EQ(Counters().primitives, 2u * kRow);
  for (int i = 0; i + 1 < kRow; ++i) {
    // Columns 20 + 6i + 2 and + 3 lie in both squares i and i + 1.
    const int x = 20 + 6 * i + 3;
    // A lower rank is nearer and so drawn later. With equal ranks the lower index wins, as equal
    // depths are drawn in reverse push order.
    const int later = rank[i] < rank[i + 1] ? i : rank[i + 1] < rank[i] ? i + 1 : i;  // equal: the first push
    EXPECT_EQ(Pixel(x, 60), Colour(later)) << "squares " << i << " and " << i + 1;
  }
}

INSTANTIATE_TEST_SUITE_P(Depths, SortedArrival,
                         ::testing::Values(ArrivalCase{"InOrder", Arrival::kInOrder},
                                           ArrivalCase{"Reverse", Arrival::kReverse},
                                           ArrivalCase{"Random", Arrival::kRandom},
                                           ArrivalCase{"Equal", Arrival::kEqual}),
                         [](const ::testing::TestParamInfo<ArrivalCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- statistics

TEST_F(Stream3D, StatisticsShowTheCountsOfOneSampledFrame) {
  qorSystem_SetTickSource(FakeTick);
  Command("3DStream:ShowStatistic 1");
  Command("3DStream:StatDelay 1000");
  const float a[3] = {-1, -1, 0}, b[3] = {-1, 1, 0}, c[3] = {1, -1, 0}, d[3] = {1, 1, 0};
  // Runs one frame and returns a copy of the statistics text, so that it can be compared after
  // later frames. The clock moves 2,000 per frame, twice the StatDelay of 1,000. Inside the lambda
  // only EXPECT is possible, since ASSERT needs a function returning void.
  auto frame = [&](bool full) {
    g_fakeTick += 2000;
    BeginFrame();
    qor3DStream_LBegin(0);
    qor3DStream_LPush(a, d, kRed, kRed, 0, 1);
    qor3DStream_LEnd();
    if (full) {
      qor3DStream_SBegin(0);
      for (int i = 0; i < 5; ++i) PushScreenSprite(10, 10);
      qor3DStream_SEnd();
      qor3DStream_SSBegin(0);
      for (int i = 0; i < 3; ++i) qor3DStream_SSPush(a, 0, 0, 1, 1, 1, 1, kWhite, 0);
      qor3DStream_SSEnd();
      qor3DStream_FBegin(0);
      qor3DStream_FPush(a, b, c, d, kWhite, kWhite);
      qor3DStream_FPush(a, b, c, d, kWhite, kWhite);
      qor3DStream_FEnd();
      qor3DStream_SFBegin(0);
      qor3DStream_SFPush(a, b, c, d, nullptr, kWhite, 0, 0, 1, 1);
      qor3DStream_SFEnd();
    }
    EXPECT_EQ(qor3DStream_Render(), S_OK);
    EndFrame();
    return std::string(qor3DStream_StatisticText());
  };
  // Run frames until one was counted; the window then needs two more to sample again.
  int guard = 0;
  while (frame(false).find("Lines:\t\t1 (1)") == std::string::npos) ASSERT_LT(++guard, 6);
  frame(false);
  frame(false);
  const std::string text = frame(true);
  // The figure in brackets matches the number of batches. The sorted face is counted under Faces
  // too, which makes 2 + 1 = 3 in 2 batches. The total takes each primitive once: 5 + 3 + 3 + 1
  // line = 12.
  EXPECT_EQ(text,
            "qor3DStream:\t\t\t\t          \n"
            "    Unsorted Sprites:\t5 (1)\t\t\t\t\t\t  \n"
            "    Sorted Sprites:\t3 (1)\t\t\t\t\t\t  \n"
            "    Faces:\t\t3 (2)\t\t\t\t\t\t  \n"
            "    Sorted Faces:\t1 (1)\t\t\t\t\t\t  \n"
            "    Lines:\t\t1 (1)\t\t\t\t\t\t  \n"
            "    Total:\t\t12");
  // The next frame is not counted: the text keeps showing the sampled one.
  EXPECT_EQ(frame(true), text);
}

// ---------------------------------------------------------------- lifecycle and bad input

TEST_F(Stream3D, EveryExportRefusesBeforeInitialiseAndAfterFinalise) {
  // Shuts down what SetUp started, so the calls below meet a stream that is not initialised. A
  // second Finalize is refused like the rest.
  ASSERT_EQ(qor3DStream_Finalize(), S_OK);
  const float p[3] = {0, 0, 0};
  EXPECT_EQ(qor3DStream_Finalize(), E_FAIL);
  EXPECT_EQ(qor3DStream_Render(), E_FAIL);
  EXPECT_EQ(qor3DStream_SBegin(0), E_FAIL);
  EXPECT_EQ(qor3DStream_SPushUV(p, 1, 1, kWhite, 0, 0, 0, 1, 1), E_FAIL);
  EXPECT_EQ(qor3DStream_SPushXYZ(0, 0, 0, 1, 0, 0, 1, 1, 1, 1, kWhite, 0), E_FAIL);
  EXPECT_EQ(qor3DStream_SEnd(), E_FAIL);
  EXPECT_EQ(qor3DStream_FBegin(0), E_FAIL);
  EXPECT_EQ(qor3DStream_FPush(p, p, p, p, kWhite, kWhite), E_FAIL);
  EXPECT_EQ(qor3DStream_FPushVolume(p, p, 1, kWhite), E_FAIL);
  EXPECT_EQ(qor3DStream_LPush(p, p, kWhite, kWhite, 0, 1), E_FAIL);
  EXPECT_EQ(qor3DStream_SSPush(p, 0, 0, 1, 1, 1, 1, kWhite, 0), E_FAIL);
  EXPECT_EQ(qor3DStream_SFPush(p, p, p, p, nullptr, kWhite, 0, 0, 1, 1), E_FAIL);
  EXPECT_EQ(qor3DStream_SFRender(0), E_FAIL);
  // Restarts the stream so that TearDown finds it as usual. Initialising a running stream succeeds
  // and needs no extra Finalize.
  ASSERT_EQ(qor3DStream_Initialize(), S_OK);
  EXPECT_EQ(qor3DStream_Initialize(), S_OK);
}

// Adds nothing to the fixture; it gives the bad-input tests a suite name of their own, so they can
// be selected together.
class StreamBadInput : public Stream3D {};

TEST_F(StreamBadInput, BatchSizesFromTheConsoleAreClamped) {
  // The size is clamped to 10 through 1,024. pushes is the resulting capacity plus one, so the
  // draw call must appear exactly at the last push: for 100, a hundred sprites wait and number 101
  // flushes them.
  struct Case {
    const char* line;
    int pushes;
    uint32_t drawsBeforeEnd;
  };
  const Case cases[] = {
      {"3DStream:SpritesBatch 0", 11, 1},            // 10
      {"3DStream:SpritesBatch 3", 11, 1},            // 10
      {"3DStream:SpritesBatch -5", 1025, 1},         // unsigned: 1,024
      {"3DStream:SpritesBatch 99999999999", 1025, 1},
      {"3DStream:SpritesBatch many", 11, 1},         // not a number: 0, then 10
      {"3DStream:SpritesBatch 100", 101, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Command(c.line);
    BeginFrame();
    qor3DStream_SBegin(0);
    for (int i = 0; i < c.pushes - 1; ++i) PushScreenSprite(20, 20);
    EXPECT_EQ(Counters().drawCalls, 0u);
    PushScreenSprite(20, 20);
    EXPECT_EQ(Counters().drawCalls, c.drawsBeforeEnd);
    qor3DStream_SEnd();
    EndFrame();
  }
}

// Out of 64 pushes, a gap of 1 keeps 64 and the upper limit of 32 keeps 64 / 32 = 2. A negative
// gap ends at the lower limit, unlike a negative batch size, which ends at the upper one.
TEST_F(StreamBadInput, GapFromTheConsoleIsKeptWithinOneTo32) {
  const struct {
    const char* line;
    uint32_t kept;
  } cases[] = {{"3DStream:Gap 0", 64}, {"3DStream:Gap -7", 64}, {"3DStream:Gap 1000", 2}, {"3DStream:Gap x", 64}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Command(c.line);
    BeginFrame();
    qor3DStream_SBegin(1);
    for (int i = 0; i < 64; ++i) PushScreenSprite(20, 20);
    qor3DStream_SEnd();
    EndFrame();
    EXPECT_EQ(Counters().primitives, 2 * c.kept);
  }
}

// A NaN, an infinity or a null position drops the primitive while the push still returns S_OK. One
// bad number is enough, whether it is in a position, size, angle, edge or corner. Each End then
// has an empty batch and must draw nothing.
TEST_F(StreamBadInput, PrimitivesWithoutNumbersAreDroppedNotDrawn) {
  const float nan = std::nanf(""), inf = INFINITY;
  const float bad[3] = {nan, 0, 0}, worse[3] = {0, inf, 0}, ok[3] = {0, 0, 0};
  BeginFrame();
  qor3DStream_SBegin(0);
  EXPECT_EQ(qor3DStream_SPushUV(bad, 1, 1, kRed, 0, 0, 0, 1, 1), S_OK);
  EXPECT_EQ(qor3DStream_SPushLTRB(worse, 1, 1, kRed, 0, 1, 1, 1, 1), S_OK);
  EXPECT_EQ(qor3DStream_SPushOriented(bad, 1, 1, kRed, 0.3f), S_OK);
  EXPECT_EQ(qor3DStream_SPushUV(ok, nan, 1, kRed, 0, 0, 0, 1, 1), S_OK);
  EXPECT_EQ(qor3DStream_SPushUV(nullptr, 1, 1, kRed, 0, 0, 0, 1, 1), S_OK);
  EXPECT_EQ(qor3DStream_SPushXYZ(nan, 10, 0.5f, 1, 0, 0, 1, 1, 4, 4, kRed, 0), S_OK);
  EXPECT_EQ(qor3DStream_SPushXYZ(10, 10, 0.5f, 1, 0, 0, 1, 1, 4, 4, kRed, inf), S_OK);
  EXPECT_EQ(qor3DStream_SPushXYZRect(0, 0, inf, 10, 0.5f, 1, 0, 0, 1, 1, kRed), S_OK);
  EXPECT_EQ(qor3DStream_SPushUV(ok, 1, 1, kRed, nan, 0, 0, 1, 1), S_OK);
  qor3DStream_SEnd();
  qor3DStream_SSBegin(0);
  EXPECT_EQ(qor3DStream_SSPush(bad, 0, 0, 1, 1, 1, 1, kRed, 0), S_OK);
  EXPECT_EQ(qor3DStream_SSPush(ok, 0, 0, 1, 1, 1, 1, kRed, nan), S_OK);
  qor3DStream_SSEnd();
  qor3DStream_FBegin(0);
  EXPECT_EQ(qor3DStream_FPush(bad, ok, ok, ok, kRed, kRed), S_OK);
  EXPECT_EQ(qor3DStream_FPushVolume(ok, worse, 1, kRed), S_OK);
  EXPECT_EQ(qor3DStream_FPushVolume(bad, ok, 1, 1, kRed), S_OK);
  qor3DStream_FEnd();
  qor3DStream_SFBegin(0);
  EXPECT_EQ(qor3DStream_SFPush(ok, ok, ok, worse, nullptr, kRed, 0, 0, 1, 1), S_OK);
  // The corners are good here and only the centre is bad. The face is still dropped, as a NaN
  // depth could not be put in order.
  EXPECT_EQ(qor3DStream_SFPush(ok, ok, ok, ok, bad, kRed, 0, 0, 1, 1), S_OK);
  qor3DStream_SFEnd();
  qor3DStream_LBegin(0);
  EXPECT_EQ(qor3DStream_LPush(ok, bad, kRed, kRed, 0, 1), S_OK);
  qor3DStream_LEnd();
  EndFrame();
  EXPECT_EQ(Counters().primitives, 0u);
  EXPECT_EQ(CountNear(kRed, 8), 0);
}

// The side of a volume face normally depends on both its axis and the view direction, which gives
// no result when the two are parallel or the axis has no length. Both cases must still yield a
// quad instead of being dropped.
TEST_F(StreamBadInput, VolumeFaceAlongTheViewUsesTheUpSideAndTheWidth) {
  // Axis straight at the eye: the quad is width by width, upright.
  const float from[3] = {0, 0, -1}, to[3] = {0, 0, 1}, same[3] = {0, 0, 0};
  BeginFrame();
  qor3DStream_FBegin(0);
  EXPECT_EQ(qor3DStream_FPushVolume(from, to, 1, kGreen), S_OK);
  EXPECT_EQ(qor3DStream_FPushVolume(same, same, 0.5f, kGreen), S_OK);  // no length: no direction
  qor3DStream_FEnd();
  EndFrame();
  // Two quads of two triangles. The second is smaller, has the same colour and lies within the
  // first, so this count is what shows that it was drawn.
  EXPECT_EQ(Counters().primitives, 4u);
  EXPECT_EQ(Pixel(80, 60), kGreen);
  EXPECT_EQ(Pixel(80 + 5, 60 + 5), kGreen);  // 6 pixels each way at distance 10
  EXPECT_EQ(Pixel(80 + 8, 60), 0xFF000000u);
}

}  // namespace
