#pragma once
// Private classes of the device layer: surfaces, vertex buffers, the DirectDraw
// and Direct3D objects and the device. Shared with the D3DX part.
#include <epoxy/gl.h>

#include <array>
#include <initializer_list>
#include <map>
#include <memory>
#include <vector>

#include "qor/platform/d3dx.h"
#include "qor/platform/device.h"

struct SDL_Window;

namespace qordev {

// The GL side shared by every object of one DirectDraw object: the window and
// its GL context, or nothing for the null device. Objects that outlive the
// context see live == false and leave their GL names alone; so do objects that
// outlive the window (its context can no longer be made current).
struct GLShared {
  SDL_Window* window = nullptr;
  uint32_t windowId = 0;    // SDL's id of the window: finds out whether it still exists
  void* context = nullptr;  // SDL_GLContext
  bool live = false;
  bool s3tc = false;
  bool provokingFirst = false;
  int maxUnits = 8;
  int maxTextureSize = 8192;
  GLuint whiteTexture = 0;
  // Colour, depth and stencil bits of the window's buffers.
  DWORD colorBits = 32, depthBits = 24, stencilBits = 8;
  // Render target size used by the null device.
  DWORD nullWidth = 640, nullHeight = 480;
  // Makes the context current; false for the null device, a lost context or a
  // destroyed window.
  bool makeCurrent();
  // The window is still there (it may be destroyed before the context is).
  bool windowAlive() const;
  void targetSize(DWORD* width, DWORD* height) const;
};

// ---------------------------------------------------------------------------
// Pixel formats
struct FormatInfo {
  D3DX_SURFACEFORMAT format;
  DWORD bytesPerPixel;   // 0 for block formats
  DWORD blockBytes;      // 8 or 16 for DXT, 0 otherwise
  bool hasAlpha;
  GLenum glInternal, glFormat, glType;  // glType 0: compressed upload
};
const FormatInfo* formatInfo(D3DX_SURFACEFORMAT format);
bool formatIsSupported(D3DX_SURFACEFORMAT format);
void formatToPixelFormat(D3DX_SURFACEFORMAT format, DDPIXELFORMAT* pf);
D3DX_SURFACEFORMAT pixelFormatToFormat(const DDPIXELFORMAT* pf);
// Row pitch in bytes (block rows for DXT) and total bytes of a w×h image.
DWORD formatPitch(D3DX_SURFACEFORMAT format, DWORD width);
DWORD formatRows(D3DX_SURFACEFORMAT format, DWORD height);
// Pixels ↔ 32-bit ARGB words (A in the top byte). Row conversions for
// uncompressed formats; palette formats take the palette.
void decodeRow(D3DX_SURFACEFORMAT format, const uint8_t* src, DWORD width, uint32_t* argb,
               const PALETTEENTRY* palette = nullptr);
void encodeRow(D3DX_SURFACEFORMAT format, const uint32_t* argb, DWORD width, uint8_t* dst);
// Whole images, any format (DXT included). src/dst have pitch bytes per row.
void decodeImage(D3DX_SURFACEFORMAT format, const uint8_t* src, DWORD pitch, DWORD width, DWORD height,
                 uint32_t* argb, const PALETTEENTRY* palette = nullptr);
void encodeImage(D3DX_SURFACEFORMAT format, const uint32_t* argb, DWORD width, DWORD height, uint8_t* dst,
                 DWORD pitch);

// ---------------------------------------------------------------------------
class DirectDraw;
class Device;

enum class SurfaceKind { Texture, Plain, Primary, BackBuffer, ZBuffer };

class Surface final : public IDirectDrawSurface7 {
 public:
  // Creates a texture or plain surface with levels mip levels (1 for none).
  static HRESULT create(std::shared_ptr<GLShared> gl, SurfaceKind kind, D3DX_SURFACEFORMAT format, DWORD width,
                        DWORD height, DWORD levels, DWORD caps, DWORD caps2, Surface** out);
  // A surface over the window's buffers (primary, back buffer, depth buffer).
  static Surface* createTarget(std::shared_ptr<GLShared> gl, SurfaceKind kind);

  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT Lock(RECT* rect, DDSURFACEDESC2* desc, DWORD flags, HANDLE event) override;
  HRESULT Unlock(RECT* rect) override;
  HRESULT GetSurfaceDesc(DDSURFACEDESC2* desc) override;
  HRESULT GetPixelFormat(DDPIXELFORMAT* format) override;
  HRESULT GetCaps(DDSCAPS2* caps) override;
  HRESULT GetAttachedSurface(DDSCAPS2* caps, IDirectDrawSurface7** surface) override;
  HRESULT Blt(RECT* destRect, IDirectDrawSurface7* src, RECT* srcRect, DWORD flags, DDBLTFX* fx) override;
  HRESULT BltFast(DWORD x, DWORD y, IDirectDrawSurface7* src, RECT* srcRect, DWORD trans) override;
  HRESULT Flip(IDirectDrawSurface7* target, DWORD flags) override;
  HRESULT SetColorKey(DWORD flags, DDCOLORKEY* key) override;
  HRESULT GetColorKey(DWORD flags, DDCOLORKEY* key) override;
  HRESULT IsLost() override { return DD_OK; }
  HRESULT Restore() override { return DD_OK; }
  HRESULT GetDDInterface(void** directDraw) override;
  HRESULT SetLOD(DWORD maxLOD) override;
  HRESULT GetLOD(DWORD* maxLOD) override;
  HRESULT SetPriority(DWORD priority) override;
  HRESULT GetPriority(DWORD* priority) override;
  HRESULT PageLock(DWORD) override { return DD_OK; }
  HRESULT PageUnlock(DWORD) override { return DD_OK; }

  // Texture side, for the device.
  Surface* root() { return root_; }
  DWORD levelCount() const { return DWORD(root_->levels_.size()); }
  Surface* level(DWORD i) { return i < root_->levels_.size() ? root_->levels_[i] : nullptr; }
  DWORD levelIndex() const { return level_; }
  SurfaceKind kind() const { return kind_; }
  D3DX_SURFACEFORMAT format() const { return format_; }
  DWORD width() const { return width_; }
  DWORD height() const { return height_; }
  DWORD pitch() const { return pitch_; }
  uint8_t* bits() { return pixels_.data(); }
  const std::vector<uint8_t>& pixels() const { return pixels_; }
  bool isLocked() const { return locked_; }
  // Marks this level as changed so the next bind uploads it.
  void touch() { root_->dirtyLevels_ |= 1ull << level_; }
  // Binds the texture on the current unit, uploading changed levels, and sets
  // its sampler state (GL stores it per texture).
  void bindGL(GLenum wrapS, GLenum wrapT, GLenum minFilter, GLenum magFilter, const float border[4],
              DWORD maxMipLevel);
  // True when bindGL with these settings would change nothing but the binding:
  // the texture exists in GL, no level waits for an upload, and its sampler
  // state is already the one asked for.
  bool bindIsCurrent(GLenum wrapS, GLenum wrapT, GLenum minFilter, GLenum magFilter, const float border[4],
                     DWORD maxMipLevel) const;
  // Pixels as ARGB words (any format, render targets read from GL).
  bool readARGB(std::vector<uint32_t>& argb);

 private:
  Surface() = default;
  ~Surface() override;
  HRESULT lockTarget(DWORD flags);
  void unlockTarget();
  DWORD baseLevelFor(DWORD maxMipLevel) const;
  GLenum minFilterFor(GLenum minFilter) const;
  HRESULT bltRect(const RECT& dst, Surface* src, const RECT& srcRc, DWORD flags, const DDBLTFX* fx, bool keySrc);

  std::shared_ptr<GLShared> gl_;
  SurfaceKind kind_ = SurfaceKind::Texture;
  D3DX_SURFACEFORMAT format_ = D3DX_SF_UNKNOWN;
  DWORD width_ = 0, height_ = 0, pitch_ = 0;
  DDSCAPS2 caps_{};
  std::vector<uint8_t> pixels_;
  Surface* root_ = this;
  std::vector<Surface*> levels_;  // root only; levels_[0] == this
  DWORD level_ = 0;
  ULONG refs_ = 1;
  bool locked_ = false;
  bool lockReadOnly_ = false;
  DDCOLORKEY srcKey_{}, destKey_{};
  bool hasSrcKey_ = false, hasDestKey_ = false;
  DWORD lod_ = 0, priority_ = 0;
  // GL texture (root only)
  GLuint tex_ = 0;
  uint64_t dirtyLevels_ = ~0ull;
  GLenum curWrapS_ = 0, curWrapT_ = 0, curMin_ = 0, curMag_ = 0;
  float curBorder_[4] = {-1, -1, -1, -1};
  DWORD curBase_ = ~0u;
};

class VertexBuffer final : public IDirect3DVertexBuffer7 {
 public:
  VertexBuffer(std::shared_ptr<GLShared> gl, const D3DVERTEXBUFFERDESC& desc, DWORD vertexSize);
  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override;
  HRESULT Lock(DWORD flags, void** data, DWORD* size) override;
  HRESULT Unlock() override;
  HRESULT GetVertexBufferDesc(D3DVERTEXBUFFERDESC* desc) override;
  HRESULT Optimize(IDirect3DDevice7* device, DWORD flags) override;
  HRESULT ProcessVertices(DWORD vertexOp, DWORD destIndex, DWORD count, IDirect3DVertexBuffer7* source,
                          DWORD sourceIndex, IDirect3DDevice7* device, DWORD flags) override;

  const D3DVERTEXBUFFERDESC& desc() const { return desc_; }
  DWORD vertexSize() const { return vertexSize_; }
  const uint8_t* data() const { return data_.data(); }
  bool locked() const { return locked_; }
  // The GL buffer with the current contents (0 on the null device).
  GLuint glBuffer();

 private:
  ~VertexBuffer() override;
  std::shared_ptr<GLShared> gl_;
  D3DVERTEXBUFFERDESC desc_;
  DWORD vertexSize_;
  std::vector<uint8_t> data_;
  ULONG refs_ = 1;
  bool locked_ = false;
  bool dirty_ = true;
  GLuint vbo_ = 0;
};

class GammaControl final : public IDirectDrawGammaControl {
 public:
  GammaControl(std::shared_ptr<GLShared> gl, Surface* primary);
  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override;
  HRESULT GetGammaRamp(DWORD flags, DDGAMMARAMP* ramp) override;
  HRESULT SetGammaRamp(DWORD flags, DDGAMMARAMP* ramp) override;

 private:
  ~GammaControl() override;
  std::shared_ptr<GLShared> gl_;
  Surface* primary_;
  ULONG refs_ = 1;
};

class Direct3D;

class DirectDraw final : public IDirectDraw7 {
 public:
  explicit DirectDraw(std::shared_ptr<GLShared> gl);
  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override;
  HRESULT CreateSurface(DDSURFACEDESC2* desc, IDirectDrawSurface7** surface, IUnknown* outer) override;
  HRESULT GetAvailableVidMem(DDSCAPS2* caps, DWORD* total, DWORD* free) override;
  HRESULT TestCooperativeLevel() override;
  HRESULT RestoreAllSurfaces() override;
  HRESULT SetCooperativeLevel(HWND window, DWORD flags) override;
  HRESULT GetDisplayMode(DDSURFACEDESC2* desc) override;
  HRESULT WaitForVerticalBlank(DWORD, HANDLE) override { return DD_OK; }

  std::shared_ptr<GLShared> gl() const { return gl_; }
  Direct3D* direct3D();  // created on first use, owned by this object

 private:
  ~DirectDraw() override;
  std::shared_ptr<GLShared> gl_;
  ULONG refs_ = 1;
  Direct3D* d3d_ = nullptr;
};

class Direct3D final : public IDirect3D7 {
 public:
  explicit Direct3D(DirectDraw* dd) : dd_(dd) {}
  HRESULT QueryInterface(REFIID riid, void** object) override;
  // References are shared with the DirectDraw object.
  ULONG AddRef() override { return dd_->AddRef(); }
  ULONG Release() override { return dd_->Release(); }
  HRESULT CreateDevice(REFCLSID kind, IDirectDrawSurface7* target, IDirect3DDevice7** device) override;
  HRESULT CreateVertexBuffer(D3DVERTEXBUFFERDESC* desc, IDirect3DVertexBuffer7** buffer, DWORD flags) override;
  HRESULT EvictManagedTextures() override { return D3D_OK; }
  DirectDraw* directDraw() { return dd_; }

 private:
  DirectDraw* dd_;
};

// Decoded flexible vertex format.
struct FVFLayout {
  DWORD fvf = 0;
  DWORD size = 0;
  bool rhw = false;
  int weights = 0;  // blend weights before the normal
  int normal = -1, diffuse = -1, specular = -1;
  int texCount = 0;
  int texOffset[8] = {};
  int texDims[8] = {};
};
// False for a format without a position or with undefined bits.
bool decodeFVF(DWORD fvf, FVFLayout* layout);

// Pure CPU sphere test shared by the device and the exported helper.
void sphereVisibility(const D3DMATRIX& wvp, const float (*planes)[4], DWORD planeCount, const D3DVECTOR* centres,
                      const float* radii, DWORD count, DWORD* results);

struct StateBlock;
struct DeviceGLCache;
class Device;
void forgetGLCache(const Device* device);

class Device final : public IDirect3DDevice7 {
 public:
  Device(Direct3D* d3d, std::shared_ptr<GLShared> gl, Surface* target);

  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override;
  HRESULT GetCaps(D3DDEVICEDESC7* desc) override;
  HRESULT GetDirect3D(IDirect3D7** d3d) override;
  HRESULT GetRenderTarget(IDirectDrawSurface7** target) override;
  HRESULT BeginScene() override;
  HRESULT EndScene() override;
  HRESULT Clear(DWORD count, D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) override;
  HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) override;
  HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) override;
  HRESULT MultiplyTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) override;
  HRESULT SetViewport(D3DVIEWPORT7* viewport) override;
  HRESULT GetViewport(D3DVIEWPORT7* viewport) override;
  HRESULT SetMaterial(D3DMATERIAL7* material) override;
  HRESULT GetMaterial(D3DMATERIAL7* material) override;
  HRESULT SetLight(DWORD index, D3DLIGHT7* light) override;
  HRESULT GetLight(DWORD index, D3DLIGHT7* light) override;
  HRESULT LightEnable(DWORD index, BOOL enable) override;
  HRESULT GetLightEnable(DWORD index, BOOL* enable) override;
  HRESULT SetClipPlane(DWORD index, float* plane) override;
  HRESULT GetClipPlane(DWORD index, float* plane) override;
  HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
  HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override;
  HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE state, DWORD value) override;
  HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE state, DWORD* value) override;
  HRESULT SetTexture(DWORD stage, IDirectDrawSurface7* texture) override;
  HRESULT GetTexture(DWORD stage, IDirectDrawSurface7** texture) override;
  HRESULT PreLoad(IDirectDrawSurface7* texture) override;
  HRESULT ValidateDevice(DWORD* passes) override;
  HRESULT BeginStateBlock() override;
  HRESULT EndStateBlock(DWORD* handle) override;
  HRESULT ApplyStateBlock(DWORD handle) override;
  HRESULT CaptureStateBlock(DWORD handle) override;
  HRESULT DeleteStateBlock(DWORD handle) override;
  HRESULT CreateStateBlock(D3DSTATEBLOCKTYPE type, DWORD* handle) override;
  HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, DWORD fvf, void* vertices, DWORD vertexCount, DWORD flags) override;
  HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, DWORD fvf, void* vertices, DWORD vertexCount, WORD* indices,
                               DWORD indexCount, DWORD flags) override;
  HRESULT DrawPrimitiveVB(D3DPRIMITIVETYPE type, IDirect3DVertexBuffer7* buffer, DWORD startVertex, DWORD vertexCount,
                          DWORD flags) override;
  HRESULT DrawIndexedPrimitiveVB(D3DPRIMITIVETYPE type, IDirect3DVertexBuffer7* buffer, DWORD startVertex,
                                 DWORD vertexCount, WORD* indices, DWORD indexCount, DWORD flags) override;
  HRESULT ComputeSphereVisibility(D3DVECTOR* centres, float* radii, DWORD count, DWORD flags,
                                  DWORD* results) override;
  HRESULT SetClipStatus(D3DCLIPSTATUS* status) override;
  HRESULT GetClipStatus(D3DCLIPSTATUS* status) override;

  bool isNull() const { return !gl_->live; }
  std::shared_ptr<GLShared> gl() const { return gl_; }
  Direct3D* direct3D() const { return d3d_; }
  const QorDeviceCounters& counters() const { return counters_; }
  const QorDeviceCounters& lastFrame() const { return lastFrame_; }
  void resetCounters() { counters_ = {}; lastFrame_ = {}; }
  // Forgets what was sent to GL, so the next draw sends every state again.
  void invalidateGL();
  // Transforms vertices for ProcessVertices: world, view, projection, viewport.
  bool transformToScreen(const float* xyz, float* out4) const;

  struct Light {
    D3DLIGHT7 light{};
    bool set = false;
    bool enabled = false;
  };

 private:
  ~Device() override;
  friend struct StateBlock;

  // Unchecked setters used by the public calls and by state blocks.
  void setRS(DWORD state, DWORD value);
  void setTSS(DWORD stage, DWORD state, DWORD value);
  void setTex(DWORD stage, Surface* texture);
  void setTransformIndex(DWORD index, const D3DMATRIX& m);
  void captureInto(StateBlock& block);

  static int transformIndex(D3DTRANSFORMSTATETYPE state);
  HRESULT checkDraw(D3DPRIMITIVETYPE type, DWORD fvf, DWORD vertexCount, const WORD* indices, DWORD indexCount,
                    FVFLayout* layout);
  void count(D3DPRIMITIVETYPE type, DWORD elements);
  // GL drawing (device_gl.cpp). Before a draw, glApplyState brings GL up to
  // the stored state; each part sends only what changed since the last draw.
  void glInit();
  void glDraw(D3DPRIMITIVETYPE type, const FVFLayout& layout, const uint8_t* base, GLuint vbo, size_t vboOffset,
              DWORD vertexCount, const WORD* indices, DWORD indexCount);
  void glApplyState(const FVFLayout& layout);
  // Projection, modelview, viewport, clip planes (and lights, set in world space).
  void glApplyTransformState(const FVFLayout& layout);
  void glApplyTransforms(bool rhw);
  void glApplyLights();
  // Render states, when any changed: depth, fill, shading, cull and bias;
  // blending, alpha test and dither; stencil and fog parameters; light model.
  void glApplyRasterState();
  void glApplyDepthAndFillStates();
  void glApplyBlendAndTestStates();
  void glApplyStencilAndFogStates();
  void glApplyLightModelStates();
  // Lighting switch, light model, colour material and the material.
  void glApplyLightingState(const FVFLayout& layout);
  // Fog switch, viewport scissor for pre-transformed vertices, colour sum.
  void glApplyPixelState(const FVFLayout& layout);
  // Texture units: only the stages marked in dirtyStages_ (and those whose
  // texture needs an upload or other sampling) are sent again.
  void glApplyStages(const FVFLayout& layout);
  void glApplyStage(int unit, bool on, const FVFLayout& layout);
  // The unit's texture matrix: the stage's transform as D3D applies it to the
  // coordinates the unit reads (gen: texgen mode, coordSet: vertex set or -1).
  void glApplyStageMatrix(int unit, int gen, int coordSet, const FVFLayout& layout);
  void glSetPointers(const FVFLayout& layout, const uint8_t* base);
  // True (and the values recorded) when any of the render states differs from
  // what GL was last given.
  bool glStatesChanged(std::initializer_list<DWORD> states);

  Direct3D* d3d_;
  std::shared_ptr<GLShared> gl_;
  Surface* target_;
  ULONG refs_ = 1;
  bool inScene_ = false;

  // Stored state
  DWORD rs_[QOR_D3D_RENDERSTATE_COUNT] = {};
  DWORD tss_[QOR_D3D_MAX_STAGES][QOR_D3D_STAGESTATE_COUNT] = {};
  Surface* tex_[QOR_D3D_MAX_STAGES] = {};
  D3DMATRIX xf_[24] = {};
  D3DVIEWPORT7 vp_{};
  D3DMATERIAL7 mat_{};
  std::map<DWORD, Light> lights_;
  float clip_[6][4] = {};
  D3DCLIPSTATUS clipStatus_{};

  // State blocks
  std::map<DWORD, std::unique_ptr<StateBlock>> blocks_;
  std::unique_ptr<StateBlock> recording_;
  DWORD nextBlock_ = 1;

  QorDeviceCounters counters_{}, lastFrame_{};

  // What GL holds (device_gl.cpp)
  static constexpr uint32_t kAllStages = (1u << QOR_D3D_MAX_STAGES) - 1;
  DeviceGLCache* glc_ = nullptr;     // this device's entry of the GL cache
  uint32_t dirtyStages_ = kAllStages;  // stages whose state changed since GL was given it
  bool glReady_ = false;
  bool dirtyRS_ = true, dirtyXF_ = true, dirtyLights_ = true, dirtyMat_ = true, dirtyVP_ = true;
  int glMode_ = -1;  // 0 transformed vertices, 1 pre-transformed
  DWORD glRS_[QOR_D3D_RENDERSTATE_COUNT] = {};
  bool glRSValid_[QOR_D3D_RENDERSTATE_COUNT] = {};
  int glLightCount_ = 0;
  unsigned glArrays_ = 0;  // enabled client arrays
};

}  // namespace qordev
