#pragma once
// What GL holds, as the device last gave it: the one record the device's GL
// side keeps of GL. Before each GL call a part compares the stored state with
// its entry here and calls GL only where they differ, then records what it
// sent. An entry GL may no longer hold (GL changed behind the device, or the
// thing it names may be gone) is marked unknown, and the next draw sends it
// again. The whole record is made anew with the device's context.
#include <epoxy/gl.h>

#include <cstring>
#include <vector>

#include "device/internal.h"

namespace qorplatform {

// A texture unit.
struct UnitShadow {
  struct Combine {
    DWORD colorOp, colorArg1, colorArg2, alphaOp, alphaArg1, alphaArg2, factor;
    bool operator==(const Combine& o) const { return std::memcmp(this, &o, sizeof(*this)) == 0; }
  };
  bool valid = false;      // textureOn is known
  bool textureOn = false;  // GL_TEXTURE_2D enabled
  bool combineValid = false;
  Combine combine{};
  // The texture bound: known, and which (null: the white texture).
  bool textureKnown = false;
  Surface* texture = nullptr;
  int gen = -1;  // texgen mode last set
  bool matrixValid = false;
  float matrix[16] = {};
  int coordSet = -2;  // texture set the unit reads, -1 none (current coordinate)
  bool defaultCoord = false;  // the current coordinate is (0, 0, 0, 1)
};

// The transforms, viewport, clip planes and lights (lights and clip planes
// are given under the view).
struct TransformShadow {
  bool valid = false;
  bool rhw = false;  // set for pre-transformed vertices (the pixel projection)
  D3DMATRIX projection{}, view{}, world{};
  D3DVIEWPORT7 viewport{};
  DWORD clipEnable = 0;
  float clip[6][4] = {};
  // The lights as they were given, under the view lightsView: the enabled
  // ones in slot order.
  bool lightsValid = false;
  D3DMATRIX lightsView{};
  D3DLIGHT7 lights[D3DMAXLIGHTS_ACTIVE] = {};
  int lightCount = 0;
  int lightsEnabled = D3DMAXLIGHTS_ACTIVE;  // GL lights that may be on
};

struct GLShadow {
  // Render states GL was given, each with its own validity.
  DWORD rs[QOR_D3D_RENDERSTATE_COUNT] = {};
  bool rsValid[QOR_D3D_RENDERSTATE_COUNT] = {};
  TransformShadow transforms;
  UnitShadow units[QOR_D3D_MAX_STAGES];
  int activeUnit = -1;  // glActiveTexture last selected, -1 unknown
  int clientUnit = -1;  // glClientActiveTexture last selected, -1 unknown
  bool materialValid = false;
  D3DMATERIAL7 material{};
  bool materialSpecular = false;  // the specular colour was sent (else black)
  unsigned defaultAttribs = 0;    // normal, colour, secondary colour set to their defaults
  int colorMaterial = -1;  // GL_COLOR_MATERIAL: 0 off, 1 on, -1 unknown
  GLenum colorMaterialMode = 0;  // 0: not known
  bool lighting = false, lightingValid = false;
  int colorSum = -1;  // GL_COLOR_SUM: 0 off, 1 on, -1 unknown
  bool fog = false, fogValid = false;
  int blend = -1;  // blending GL was last given: 0 off, 1 on, -1 unknown
  GLenum blendSrc = ~0u, blendDst = ~0u;  // ~0u: not known
  int scissor = -1;  // GL_SCISSOR_TEST: 0 off, 1 on, -1 unknown
  D3DVIEWPORT7 scissorRect{};
  // Client arrays enabled (normal, colour, secondary colour, texture sets);
  // each is sent once before it is taken as known.
  bool arraysKnown = false;
  unsigned arrays = 0;
  std::vector<float> rhwPositions;
  // The vertex pointers GL was last given: a draw from the same place of the
  // same buffer, in the same format read by the same units, sets no pointer.
  struct Pointers {
    bool valid = false;
    GLuint vbo = 0;
    size_t offset = 0;
    DWORD fvf = 0;
    int sets[QOR_D3D_MAX_STAGES] = {};
    bool operator==(const Pointers& o) const {
      return valid && o.valid && vbo == o.vbo && offset == o.offset && fvf == o.fvf &&
             std::memcmp(sets, o.sets, sizeof(sets)) == 0;
    }
  } pointers;

  void SelectUnit(int u) {
    if (activeUnit != u) glActiveTexture(GL_TEXTURE0 + GLenum(u)), activeUnit = u;
  }
  void SelectClientUnit(int u) {
    if (clientUnit != u) glClientActiveTexture(GL_TEXTURE0 + GLenum(u)), clientUnit = u;
  }
};

// Shared by the GL parts of the device.
void ArgbToFloats(DWORD c, float out[4]);

}  // namespace qorplatform
