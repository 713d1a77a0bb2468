// Sky parts: set-up, texture lists, render states and texture life.
#include <cmath>
#include <cstring>
#include <strings.h>

#include "qor/kernel/glport.h"
#include "qor/platform/device.h"
#include "qor/utils/vec3.h"
#include "skydome_device.h"
#include "skydome_internal.h"

namespace qorsky {

// Turns a part's description into render settings and manages the textures it names. The Setup
// methods only record names, blending, addressing and geometry; Apply later parses the list and
// loads the textures, and BindTexture picks one for drawing. ReleaseTexture gives references back,
// while ForgetTextures just drops the pointers, for copies that do not own them. Mesh, luminary
// and box parts all go through SkyPart::Setup first and add their own data only if it succeeds.
void BlendOfMode(int mode, uint32_t* src, uint32_t* dst) {
  switch (mode) {
    case 1: *src = D3DBLEND_ONE; *dst = D3DBLEND_ONE; break;
    case 2: *src = D3DBLEND_SRCCOLOR; *dst = D3DBLEND_INVSRCCOLOR; break;
    case 3: *src = D3DBLEND_SRCALPHA; *dst = D3DBLEND_INVSRCALPHA; break;
    case 4: *src = D3DBLEND_SRCALPHA; *dst = D3DBLEND_ONE; break;
    // Any other mode replaces what lies behind, without blending.
    default: *src = D3DBLEND_ONE; *dst = D3DBLEND_ZERO; break;
  }
}

// Splits a list at semicolons and puts the leading directory before each name: "sky\a.tga;b.tga"
// gives "sky\a.tga" and "sky\b.tga". The directory reaches to the last backslash of the whole
// list, so only the first name may carry one.
int ParseTextureList(const char* list, char (*names)[kListBytes], int maxNames) {
  if (!list) return 0;
  // The directory part: up to and including the last backslash.
  const char* slash = std::strrchr(list, '\\');
  size_t dirLength = slash ? size_t(slash - list + 1) : 0;
  if (dirLength > size_t(kListBytes - 1)) dirLength = kListBytes - 1;
  const char* p = list + (slash ? (slash - list + 1) : 0);
  int count = 0;
  while (*p && count < maxNames) {
    // One separator is skipped per round, so "a;;b" gives three entries, the middle one holding
    // the directory alone.
    if (*p == ';') ++p;
    const char* end = std::strchr(p, ';');
    size_t nameLength = end ? size_t(end - p) : std::strlen(p);
    char* out = names[count++];
    // Directory, name and terminator must fit in kListBytes; a longer name is cut.
    size_t room = kListBytes - 1 - dirLength;
    size_t n = nameLength < room ? nameLength : room;
    std::memcpy(out, list, dirLength);
    std::memcpy(out + dirLength, p, n);
    out[dirLength + n] = 0;
    p += nameLength;
  }
  return count;
}

bool SkyPart::Setup(const char* textureList, float px, float us, float vs, float usp, float vsp, float r, float g,
                    float b, float a, int blendMode, int tiledFlag) {
  const char* text = textureList ? textureList : "";
  // Refused before any field is written, so a failed Setup leaves the part as it was.
  if (std::strlen(text) >= size_t(kListBytes)) return false;
  std::memset(list, 0, sizeof(list));
  std::memcpy(list, text, std::strlen(text));
  parallax = px;
  uScale = us;
  vScale = vs;
  uSpeed = usp;
  vSpeed = vsp;
  uOffset = vOffset = 0;
  color = GLPort_MakeRGBA(r, g, b, a);
  BlendOfMode(blendMode, &srcBlend, &dstBlend);
  // A scale of 1 spans the texture exactly once, and clamping keeps filtering from mixing in the
  // opposite edge. Other scales may leave 0..1 and need wrapping.
  addressU = std::fabs(uScale - 1.0f) <= 0.00001f ? D3DTADDRESS_CLAMP : D3DTADDRESS_WRAP;
  addressV = std::fabs(vScale - 1.0f) <= 0.00001f ? D3DTADDRESS_CLAMP : D3DTADDRESS_WRAP;
  tiled = tiledFlag;
  return true;
}

void SkyPart::SetRenderState(float frameTime) {
  GLPort_SetBlendFunctions(srcBlend, dstBlend);
  GLPort_Diffuse(color);
  GLPort_SetTextureAddress(addressU, addressV);
  // The scroll advances on each call, so calling this twice in a frame doubles the speed. At speed
  // 0.1 and a 0.02 s frame the offset grows by 0.002.
  uOffset += frameTime * uSpeed;
  vOffset += frameTime * vSpeed;
}

void SkyPart::Apply() {
  // The old pointers are overwritten, not released: a part that still holds textures needs
  // ReleaseTexture first.
  for (auto& t : textures) t = nullptr;
  // Static, so the large buffer stays off the stack; every call shares and overwrites it, so calls
  // must not overlap.
  static char names[kMaxNames][kListBytes];
  int n = ParseTextureList(list, names, kMaxNames);
  // A part holds 16 references: names past them are not loaded.
  if (n > kMaxTextures) n = kMaxTextures;
  for (int i = 0; i < n; ++i) TexLoad(names[i], &textures[i]);
  textureCount = n;
  // Set even when the list was empty: it records that loading was attempted, not that textures
  // exist.
  loaded = 1;
}

void SkyPart::BindTexture(int index) const {
  // A part without textures is drawn untextured, not with whatever the part
  // before it left bound.
  if (textureCount <= 0) {
    TexBind(nullptr);
    return;
  }
  int count = textureCount < kMaxTextures ? textureCount : kMaxTextures;
  // Wraps in both directions: with three textures, index 4 gives 1 and index -1 gives 2.
  TexBind(textures[(index % count + count) % count]);
}

void SkyPart::ReleaseTexture() {
  if (textureCount > 0) {
    int count = textureCount < kMaxTextures ? textureCount : kMaxTextures;
    for (int i = 0; i < count; ++i) TexRelease(&textures[i]);
  }
  textureCount = 0;
  loaded = 0;
}

// textureCount stays as it was, so until the next load BindTexture picks among null pointers.
void SkyPart::ForgetTextures() {
  for (auto& t : textures) t = nullptr;
  loaded = 0;
}

using qorutils::Cross;
using qorutils::NormalizeByDivision;

bool SkyMeshPart::SetupGeometry(const char* textureList, const D3DVECTOR& centre, const D3DVECTOR& dir,
                                float width, float height, float us, float vs, float usp, float vsp, float r, float g,
                                float b, float a, int blendMode) {
  if (!Setup(textureList, 0, us, vs, usp, vsp, r, g, b, a, blendMode, 1)) return false;
  float t[3] = {dir.x, dir.y, dir.z};
  NormalizeByDivision(t);
  float up[3] = {0, 1, 0};
  // For a direction straight up, the cross product with the Y axis would be zero and could not be
  // normalised, so the Z axis takes its place.
  if (std::fabs(1.0f - t[1]) <= 0.00001f) {
    up[1] = 0;
    up[2] = 1;
  }
  float av[3], bv[3];
  Cross(t, up, av);
  NormalizeByDivision(av);
  Cross(t, av, bv);
  NormalizeByDivision(bv);
  for (int i = 0; i < 3; ++i) {
    // Half the size, because the corners lie at plus and minus these vectors from the centre.
    av[i] *= width * 0.5f;
    bv[i] *= height * 0.5f;
  }
  const float c[3] = {centre.x, centre.y, centre.z};
  // The corners run around the rectangle's edge, not in strip order. Along av the texture repeats
  // uScale times; along bv it runs once from 0 to 1.
  const float sa[4] = {-1, -1, 1, 1}, sb[4] = {-1, 1, 1, -1};
  const float tu[4] = {uScale, uScale, 0, 0}, tv[4] = {0, 1, 1, 0};
  for (int k = 0; k < 4; ++k) {
    SkyVertex v;
    v.x = c[0] + sa[k] * av[0] + sb[k] * bv[0];
    v.y = c[1] + sa[k] * av[1] + sb[k] * bv[1];
    v.z = c[2] + sa[k] * av[2] + sb[k] * bv[2];
    v.u = tu[k];
    v.v = tv[k];
    corners[k] = v;
  }
  return true;
}

bool LuminaryPart::SetupLuminary(const char* textureList, const D3DVECTOR& p, float sz, float r, float g, float b,
                                 float a, float glare, float exponent, int blendMode, int probe) {
  if (!Setup(textureList, 0, 1.0f, 1.0f, 0, 0, r, g, b, a, blendMode, 1)) return false;
  size = sz;
  position[0] = p.x;
  position[1] = p.y;
  position[2] = p.z;
  // The position keeps its length for projection and the terrain ray. The direction needs unit
  // length, because RenderLuminary uses its dot product with the view as a cosine.
  std::memcpy(direction, position, sizeof(direction));
  NormalizeByDivision(direction);
  glareIntensity = glare;
  glareExponent = exponent;
  dazzleProbe = probe;
  flareExponent = 10.0f;
  // Starts fully dazzling; Adapt lowers it in small steps where the surroundings are bright.
  dazzle = 1.0f;
  dazzleSensitivity = 2.0f;
  return true;
}

bool BoxPart::SetupBox(const char* textureList, int half) {
  // Alpha blending in plain white, with both scales at 1 so that the faces are clamped and their
  // borders do not bleed across the box's edges.
  if (!Setup(textureList, 0, 1.0f, 1.0f, 0, 0, 1, 1, 1, 1, 3, 1)) return false;
  halfBox = half;
  return true;
}

void BoxPart::ApplyBox() {
  // Must come first: the list is then parsed again under the same limit, so names[i] belongs to
  // textures[i].
  Apply();
  for (auto& f : faces) f = nullptr;
  static char names[kMaxNames][kListBytes];
  int n = ParseTextureList(list, names, kMaxNames);
  if (n > kMaxTextures) n = kMaxTextures;
  static const struct {
    const char* suffix;
    BoxFace face;
  } kSuffixes[] = {{"ft", kFront}, {"rt", kRight}, {"bk", kBack}, {"lf", kLeft}, {"up", kUp}, {"dn", kDown}};
  for (int i = 0; i < n; ++i) {
    // Cuts at the first dot of the whole path, so "sky\day_ft.tga" ends in "ft".
    char* dot = std::strchr(names[i], '.');
    if (dot) *dot = 0;
    size_t length = std::strlen(names[i]);
    if (length < 2) continue;
    const char* tail = names[i] + length - 2;
    // Case is ignored. If two names share a suffix the later one wins, and a face no name matches
    // stays null.
    for (const auto& s : kSuffixes)
      if (strncasecmp(tail, s.suffix, 2) == 0) faces[s.face] = textures[i];
  }
}

}  // namespace qorsky
