#pragma once
// Private classes of the device layer: surfaces, vertex buffers, the DirectDraw
// and Direct3D objects and the device. Shared with the D3DX part.
#include <epoxy/gl.h>

#include <array>
#include <initializer_list>
#include <map>
#include <memory>
#include <typeinfo>
#include <vector>

#include "qor/platform/d3dx.h"
#include "qor/platform/device.h"
#include "qor/platform/vertex_format.h"

struct SDL_Window;

namespace qorplatform {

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
  // GL rasterises in software (Mesa's llvmpipe or softpipe): compressed
  // textures are handed to it decoded, since it would decode a texel at every
  // sample; the surfaces keep their compressed pixels.
  bool softwareRaster = false;
  bool provokingFirst = false;
  // glDrawRangeElementsBaseVertex is there (GL 3.2 or ARB_draw_elements_base_vertex).
  bool baseVertex = false;
  int maxUnits = 8;
  int maxTextureSize = 8192;
  GLuint whiteTexture = 0;
  // Colour, depth and stencil bits of the window's buffers.
  DWORD colorBits = 32, depthBits = 24, stencilBits = 8;
  // Render target size used by the null device.
  DWORD nullWidth = 640, nullHeight = 480;
  // Makes the context current; false for the null device, a lost context or a
  // destroyed window.
  bool MakeCurrent();
  // The window is still there (it may be destroyed before the context is).
  bool WindowAlive() const;
  void TargetSize(DWORD* width, DWORD* height) const;

  // Vertex buffers written once share large GL buffers, one set per vertex
  // size, each buffer's vertices at whole-vertex places: successive draws from
  // different buffers of one format then leave GL's vertex arrays as they are
  // and name their vertices by a base vertex. A buffer written again after it
  // was drawn moves to a GL buffer of its own (rewriting part of a shared
  // buffer would wait for every queued draw that reads it).
  struct VertexArena {
    GLuint buffer = 0;
    std::map<DWORD, DWORD> free;  // first vertex -> vertices, adjacent runs merged
  };
  std::map<DWORD, std::vector<VertexArena>> arenas;  // by vertex size in bytes
  // A run of count vertices of the given size: the GL buffer and its first
  // vertex; false without a GL buffer to hold it.
  bool AllocateVertices(DWORD size, DWORD count, GLuint* buffer, DWORD* first);
  void FreeVertices(DWORD size, GLuint buffer, DWORD first, DWORD count);
  // Forgets the shared GL buffers, deleting them when glCalls (the context is
  // current).
  void DeleteArenas(bool glCalls);

  // Decoded pixels of a block-format level on their way to GL, kept for the
  // next upload.
  std::vector<uint32_t> uploadPixels;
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
const FormatInfo* FormatInfoOf(D3DX_SURFACEFORMAT format);
bool FormatIsSupported(D3DX_SURFACEFORMAT format);
void FormatToPixelFormat(D3DX_SURFACEFORMAT format, DDPIXELFORMAT* pf);
D3DX_SURFACEFORMAT PixelFormatToFormat(const DDPIXELFORMAT* pf);
// Row pitch in bytes (block rows for DXT) and total bytes of a w×h image.
DWORD FormatPitch(D3DX_SURFACEFORMAT format, DWORD width);
DWORD FormatRows(D3DX_SURFACEFORMAT format, DWORD height);
// Pixels ↔ 32-bit ARGB words (A in the top byte). Row conversions for
// uncompressed formats; palette formats take the palette.
void DecodeRow(D3DX_SURFACEFORMAT format, const uint8_t* src, DWORD width, uint32_t* argb,
               const PALETTEENTRY* palette = nullptr);
void EncodeRow(D3DX_SURFACEFORMAT format, const uint32_t* argb, DWORD width, uint8_t* dst);
// Whole images, any format (DXT included). src/dst have pitch bytes per row.
void DecodeImage(D3DX_SURFACEFORMAT format, const uint8_t* src, DWORD pitch, DWORD width, DWORD height,
                 uint32_t* argb, const PALETTEENTRY* palette = nullptr);
void EncodeImage(D3DX_SURFACEFORMAT format, const uint32_t* argb, DWORD width, DWORD height, uint8_t* dst,
                 DWORD pitch);

// ---------------------------------------------------------------------------
class DirectDraw;
class Device;

enum class SurfaceKind { Texture, Plain, Primary, BackBuffer, ZBuffer };

class Surface final : public IDirectDrawSurface7 {
 public:
  // Creates a texture or plain surface with levels mip levels (1 for none).
  static HRESULT Create(std::shared_ptr<GLShared> gl, SurfaceKind kind, D3DX_SURFACEFORMAT format, DWORD width,
                        DWORD height, DWORD levels, DWORD caps, DWORD caps2, Surface** out);
  // A surface over the window's buffers (primary, back buffer, depth buffer).
  static Surface* CreateTarget(std::shared_ptr<GLShared> gl, SurfaceKind kind);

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
  Surface* Root() { return root_; }
  DWORD LevelCount() const { return DWORD(root_->levels_.size()); }
  Surface* Level(DWORD i) { return i < root_->levels_.size() ? root_->levels_[i] : nullptr; }
  DWORD LevelIndex() const { return level_; }
  SurfaceKind Kind() const { return kind_; }
  D3DX_SURFACEFORMAT Format() const { return format_; }
  DWORD Width() const { return width_; }
  DWORD Height() const { return height_; }
  DWORD Pitch() const { return pitch_; }
  uint8_t* Bits() { return pixels_.data(); }
  const std::vector<uint8_t>& Pixels() const { return pixels_; }
  bool IsLocked() const { return locked_; }
  // Marks this level as changed so the next bind uploads it.
  void Touch() { root_->dirtyLevels_ |= 1ull << level_, root_->opaque_ = -1; }
  // True when every texel of every level has alpha 1 as GL samples it: a
  // format without alpha, or DXT1 blocks that use no transparent texel.
  bool OpaqueAlpha();
  // Binds the texture on the current unit, uploading changed levels, and sets
  // its sampler state (GL stores it per texture).
  void BindGL(GLenum wrapS, GLenum wrapT, GLenum minFilter, GLenum magFilter, const float border[4],
              DWORD maxMipLevel);
  // True when BindGL with these settings would change nothing but the binding:
  // the texture exists in GL, no level waits for an upload, and its sampler
  // state is already the one asked for.
  bool BindIsCurrent(GLenum wrapS, GLenum wrapT, GLenum minFilter, GLenum magFilter, const float border[4],
                     DWORD maxMipLevel) const;
  // Pixels as ARGB words (any format, render targets read from GL).
  bool ReadARGB(std::vector<uint32_t>& argb);

 private:
  Surface() = default;
  ~Surface() override;
  HRESULT LockTarget(DWORD flags);
  void UnlockTarget();
  DWORD BaseLevelFor(DWORD maxMipLevel) const;
  GLenum MinFilterFor(GLenum minFilter) const;
  HRESULT BltRect(const RECT& dst, Surface* src, const RECT& srcRc, DWORD flags, const DDBLTFX* fx, bool keySrc);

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
  int opaque_ = -1;  // OpaqueAlpha of the current pixels, -1 not known
  GLenum curWrapS_ = 0, curWrapT_ = 0, curMin_ = 0, curMag_ = 0;
  float curBorder_[4] = {-1, -1, -1, -1};
  DWORD curBase_ = ~0u;
};

// What the device may take for granted of a vertex buffer's colours: every
// diffuse alpha is 255, every specular colour black (its alpha is not drawn).
// Such colours make blending by source alpha and the colour sum no-ops, which
// the device then leaves off (a software rasteriser pays for them per pixel).
struct VertexTraits {
  bool opaqueDiffuse = false;
  bool blackSpecular = false;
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

  const D3DVERTEXBUFFERDESC& Desc() const { return desc_; }
  const uint8_t* Data() const { return data_.data(); }
  bool Locked() const { return locked_; }
  // The GL buffer with the current contents and the place of this buffer's
  // first vertex in it; false on the null device.
  bool GLBuffer(GLuint* buffer, DWORD* first);
  // The traits of the current contents, given the byte offsets of the diffuse
  // and specular colours (-1: none); looked at again only after a write.
  const VertexTraits& Traits(int diffuse, int specular);

 private:
  ~VertexBuffer() override;
  void Written() { dirty_ = true, traitsValid_ = false; }
  std::shared_ptr<GLShared> gl_;
  D3DVERTEXBUFFERDESC desc_;
  DWORD vertexSize_;
  std::vector<uint8_t> data_;
  ULONG refs_ = 1;
  bool locked_ = false;
  bool dirty_ = true;
  bool drawn_ = false;   // drawn since its last upload
  bool shared_ = false;  // vbo_ is a shared buffer, this buffer's vertices from first_ on
  bool own_ = false;     // written again after a draw: a GL buffer of its own
  GLuint vbo_ = 0;
  DWORD first_ = 0;
  VertexTraits traits_;
  bool traitsValid_ = false;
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

  std::shared_ptr<GLShared> GL() const { return gl_; }
  Direct3D* Direct3DObject();  // created on first use, owned by this object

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

 private:
  DirectDraw* dd_;
};

// Decoded flexible vertex format.
struct FVFLayout : QORVERTEXLAYOUT {
  DWORD fvf = 0;
  bool rhw = false;
};
// False for a format without a position or with undefined bits.
bool DecodeFVF(DWORD fvf, FVFLayout* layout);

// The object behind an interface pointer when it is one of this layer's final
// classes T, else null: the draw and texture calls test every pointer they are
// given, and comparing the dynamic type costs less than a dynamic_cast.
template <class T, class I>
T* OwnObject(I* object) {
  return object && typeid(*object) == typeid(T) ? static_cast<T*>(object) : nullptr;
}

// Pure CPU sphere test shared by the device and the exported helper.
void SphereVisibility(const D3DMATRIX& wvp, const float (*planes)[4], DWORD planeCount, const D3DVECTOR* centres,
                      const float* radii, DWORD count, DWORD* results);

struct StateBlock;
struct GLShadow;
class Device;
void ForgetGLShadow(const Device* device);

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

  bool IsNull() const { return !gl_->live; }
  std::shared_ptr<GLShared> GL() const { return gl_; }
  Direct3D* Direct3DObject() const { return d3d_; }
  const QorDeviceCounters& Counters() const { return counters_; }
  const QorDeviceCounters& LastFrame() const { return lastFrame_; }
  void ResetCounters() { counters_ = {}; lastFrame_ = {}; }
  // Forgets what was sent to GL (every entry of the shadow unknown), so the
  // next draw sends every state again.
  void InvalidateGL();
  // Forgets which vertex pointers GL holds.
  void GLForgetArrays();
  // Transforms vertices for ProcessVertices: world, view, projection, viewport.
  bool TransformToScreen(const float* xyz, float* out4) const;

  struct Light {
    D3DLIGHT7 light{};
    bool set = false;
    bool enabled = false;
  };

 private:
  ~Device() override;
  friend struct StateBlock;

  // Unchecked setters used by the public calls and by state blocks.
  void SetRS(DWORD state, DWORD value);
  void SetTSS(DWORD stage, DWORD state, DWORD value);
  void SetTex(DWORD stage, Surface* texture);
  void SetTransformIndex(DWORD index, const D3DMATRIX& m);

  static int TransformIndex(D3DTRANSFORMSTATETYPE state);
  // World × view × projection of the stored transforms.
  D3DMATRIX WorldViewProjection() const;
  HRESULT CheckDraw(D3DPRIMITIVETYPE type, DWORD fvf, DWORD vertexCount, const WORD* indices, DWORD indexCount,
                    FVFLayout* layout);
  void Count(D3DPRIMITIVETYPE type, DWORD elements);
  // GL drawing (device_gl*.cpp). Before a draw, GLApplyState brings GL up to
  // the stored state; each part compares the stored state with what GL holds
  // (the shadow, gl_shadow.h) and sends only what differs.
  void GLInit();
  // traits: those of the vertex buffer drawn from, null for client memory.
  // A draw from client memory (vbo 0: data) or from a GL buffer holding the
  // vertex buffer's vertex 0 at vertex first; startVertex is the draw's first.
  void GLDraw(D3DPRIMITIVETYPE type, const FVFLayout& layout, const uint8_t* data, GLuint vbo, DWORD first,
              DWORD startVertex, DWORD vertexCount, const WORD* indices, DWORD indexCount, const VertexTraits* traits);
  void GLApplyState(const FVFLayout& layout, const VertexTraits* traits);
  // Projection, modelview, viewport, clip planes (and lights, set in world space).
  void GLApplyTransformState(const FVFLayout& layout);
  void GLApplyTransforms(bool rhw);
  // True when GL holds the enabled lights as they are, given under the view.
  bool GLLightsCurrent() const;
  void GLApplyLights();
  // Render states: depth, fill, shading, cull and bias; alpha test and
  // dither; stencil and fog parameters; light model.
  void GLApplyRasterState();
  void GLApplyDepthAndFillStates();
  void GLApplyBlendAndTestStates();
  // Blending, each draw: left off where it cannot change a pixel (source
  // alpha 1 under source-alpha blending, or ONE / ZERO).
  void GLApplyBlend(const FVFLayout& layout, const VertexTraits* traits);
  // True when the alpha reaching the blender is 1 for every pixel of the draw.
  bool GLSourceAlphaIsOne(const FVFLayout& layout, const VertexTraits* traits);
  void GLApplyStencilAndFogStates();
  // The fog mode in force: the table mode, else the vertex mode;
  // D3DFOG_NONE while fog is off.
  DWORD FogMode() const;
  void GLApplyLightModelStates();
  // Lighting switch, light model, colour material and the material.
  void GLApplyLightingState(const FVFLayout& layout);
  // Fog switch, viewport scissor for pre-transformed vertices, colour sum.
  void GLApplyPixelState(const FVFLayout& layout, const VertexTraits* traits);
  // Texture units (device_gl_stages.cpp): each stage against its unit.
  void GLApplyStages(const FVFLayout& layout);
  void GLApplyStage(int unit, bool on, const FVFLayout& layout);
  // The stage's texture (or the white one) bound with its sampler state.
  void GLApplyStageTexture(int unit);
  // The unit's texture matrix: the stage's transform as D3D applies it to the
  // coordinates the unit reads (gen: texgen mode, coordSet: vertex set or -1).
  void GLApplyStageMatrix(int unit, int gen, int coordSet, const FVFLayout& layout);
  void GLSetPointers(const FVFLayout& layout, const uint8_t* base);
  // True (and the values recorded) when any of the render states differs from
  // what GL was last given.
  bool GLStatesChanged(std::initializer_list<DWORD> states);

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

  // What GL holds (gl_shadow.h): this device's shadow, made with its context.
  GLShadow* glc_ = nullptr;
  bool glReady_ = false;
};

}  // namespace qorplatform
