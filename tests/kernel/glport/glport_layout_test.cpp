// GL-like port: vertex layouts, capacities, refused formats, primitive order
// and colour packing.
#include <gtest/gtest.h>

#include <cmath>

#include "qor/kernel/glport.h"

namespace {

class GLPortLayout : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(GLPort_Initialize(), S_OK); }
  void TearDown() override {
    GLPort_EndPrimitive();
    GLPort_Finalize();
  }
};

struct LayoutCase {
  uint32_t format;
  uint32_t size;
};

TEST_F(GLPortLayout, VertexSizeAndCapacityFollowTheFormat) {
  const LayoutCase cases[] = {
      {0x112, 32},  // XYZ, normal, one set
      {0x142, 24},  // XYZ, diffuse, one set
      {0x144, 28},  // XYZRHW, diffuse, one set
      {0x1E2, 32},  // XYZ, reserved, diffuse, specular, one set
      {0x1C4, 32},  // XYZRHW, diffuse, specular, one set
      {0x044, 20},  // XYZRHW, diffuse
      {0x002, 12},
      {0x022, 16},                        // the reserved field is laid out
      {0x242, 12 + 4 + 8 + 8},            // two sets of two
      {0x242 | (1u << 16), 12 + 4 + 12 + 8},  // set 1 of three
      {0x242 | (2u << 18), 12 + 4 + 8 + 16},  // set 2 of four
      {0x142 | (3u << 16), 12 + 4 + 4},       // set 1 of one
      {0x852, 12 + 12 + 4 + 8 * 8},           // eight sets
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.format);
    ASSERT_EQ(GLPort_SetVertexFormat(c.format), S_OK);
    EXPECT_EQ(GLPort_GetVertexFormat(), c.format);
    EXPECT_EQ(GLPort_GetVertexSize(), c.size);
    EXPECT_EQ(GLPort_GetMaxNumVertices(), 307200u / c.size);
  }
  GLPort_SetVertexFormat(0x142);
  EXPECT_EQ(GLPort_GetMaxNumVertices(), 12800u);
  GLPort_SetVertexFormat(0x112);
  EXPECT_EQ(GLPort_GetMaxNumVertices(), 9600u);
  GLPort_SetVertexFormat(0x144);
  EXPECT_EQ(GLPort_GetMaxNumVertices(), 10971u);
}

TEST_F(GLPortLayout, TheNoClipFlagIsNotStored) {
  ASSERT_EQ(GLPort_SetVertexFormat(0x142 | GLPORT_NOCLIP), S_OK);
  EXPECT_EQ(GLPort_GetVertexFormat(), 0x142u);
}

TEST_F(GLPortLayout, RefusedFormatsLeaveThePreviousOneInForce) {
  ASSERT_EQ(GLPort_SetVertexFormat(0x142), S_OK);
  const uint32_t refused[] = {
      0x004 | 0x010,  // pre-transformed with a normal
      0x006,          // both position bits
      0x00E,
      0xF42,          // fifteen texture sets
  };
  for (uint32_t f : refused) {
    SCOPED_TRACE(f);
    EXPECT_EQ(GLPort_SetVertexFormat(f), E_FAIL);
    EXPECT_EQ(GLPort_GetVertexFormat(), 0x142u);
    EXPECT_EQ(GLPort_GetVertexSize(), 24u);
  }
}

TEST_F(GLPortLayout, PrimitivesOpenAndCloseInOrder) {
  EXPECT_EQ(GLPort_EndPrimitive(), E_FAIL);  // nothing open
  EXPECT_EQ(GLPort_BeginPrimitive(0), E_FAIL);
  EXPECT_EQ(GLPort_BeginPrimitive(2), S_OK);
  EXPECT_EQ(GLPort_BeginPrimitive(2), E_FAIL);
  EXPECT_EQ(GLPort_EndPrimitive(), S_OK);
  EXPECT_EQ(GLPort_EndPrimitive(), E_FAIL);
}

TEST_F(GLPortLayout, InitialiseTwiceKeepsOneBufferAndFinaliseClears) {
  EXPECT_EQ(GLPort_InitializedOK(), 1);
  EXPECT_EQ(GLPort_Initialize(), S_OK);
  EXPECT_EQ(GLPort_Finalize(), S_OK);
  EXPECT_EQ(GLPort_InitializedOK(), 0);
  EXPECT_EQ(GLPort_Finalize(), S_OK);
}

struct ColourCase {
  float r, g, b, a;
  uint32_t packed;
};

TEST(GLPortColour, MakeRGBATruncatesAndLimitsEachChannel) {
  const ColourCase cases[] = {
      {1, 0.5f, 0, 1, 0xFFFF7F00},  {0, 0, 0, 0, 0x00000000},      {1, 1, 1, 1, 0xFFFFFFFF},
      {2, -1, 0.999f, 0.5f, 0x7FFF00FE}, {0.2f, 0.4f, 0.6f, 0.8f, 0xCC336699},
  };
  for (const ColourCase& c : cases) EXPECT_EQ(GLPort_MakeRGBA(c.r, c.g, c.b, c.a), c.packed);
}

TEST(GLPortBadInput, NoNumberPacksAsZeroAndVerticesOutsideTheBufferAreDropped) {
  EXPECT_EQ(GLPort_MakeRGBA(std::nanf(""), 1, 1, 1), 0xFF00FFFFu);
  // Without the buffer vertices are ignored.
  GLPort_Finalize();
  ASSERT_EQ(GLPort_BeginPrimitive(1), S_OK);
  GLPort_Vertex(0, 0, 0, 1);
  EXPECT_EQ(GLPort_EndPrimitive(), S_OK);
}

}  // namespace
