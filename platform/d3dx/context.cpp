// The D3DX context: the GL context over a window (or the null device), the
// DirectDraw, Direct3D and device objects, the window's buffers as surfaces,
// clear values, present, resize and debug text.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "device/faults.h"
#include "device/internal.h"
#include "system/system_internal.h"
#include "qor/platform/sdlwindow.h"

namespace qorplatform {
namespace {

// Runs a D3DX context on top of OpenGL. Creation checks the requested bit counts, then either
// fills a GLShared with plain numbers for the null device or makes a GL context over the SDL
// window and records its limits there. Context::Build next makes the DirectDraw object, the buffer
// surfaces and the device, which all work from that shared record. Clears go through the device,
// and UpdateFrame swaps the window. The last Release drops the device and surfaces first and the
// GL context last.
QorD3DXDebugTextHook g_debugTextHook = nullptr;
int g_initCount = 0;

// Starts with one reference, which belongs to whoever asked for the context. The destructor is
// private, so Release is the way to end it. Construction has two phases because Build can fail and
// a constructor has no result to return.
class Context final : public ID3DXContext {
 public:
  Context(std::shared_ptr<GLShared> gl, HWND window, DWORD deviceIndex) : gl_(std::move(gl)), window_(window), index_(deviceIndex) {}

  // On failure this returns with some members filled and the rest null; the caller then releases
  // the context and the destructor frees what exists. Without a live GL context no surfaces are
  // made, so the surface getters give null.
  HRESULT Build(DWORD backBuffers) {
    dd_ = new DirectDraw(gl_);
    if (gl_->live) {
      primary_ = Surface::CreateTarget(gl_, SurfaceKind::Primary);
      for (DWORD i = 0; i < backBuffers; ++i) back_.push_back(Surface::CreateTarget(gl_, SurfaceKind::BackBuffer));
      if (gl_->depthBits) z_ = Surface::CreateTarget(gl_, SurfaceKind::ZBuffer);
    }
    IDirect3DDevice7* dev = nullptr;
    // Back buffer 0 becomes the render target. The HAL device is requested whatever device index
    // the caller gave.
    HRESULT hr = dd_->Direct3DObject()->CreateDevice(IID_IDirect3DHALDevice, back_.empty() ? nullptr : back_[0], &dev);
    if (FAILED(hr)) return hr;
    device_ = static_cast<Device*>(dev);
    return D3D_OK;
  }

  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (!object) return D3DXERR_NULLPOINTER;
    *object = nullptr;
    if (riid == IID_IUnknown) {
      AddRef();
      *object = static_cast<ID3DXContext*>(this);
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    // The count is copied first because refs_ no longer exists after the delete.
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  IDirectDrawSurface7* GetPrimary() override { return Ref(primary_); }
  IDirectDrawSurface7* GetZBuffer() override { return Ref(z_); }
  // An index past the list gives null, which on the null device is any index, since Build(0) adds
  // no back buffers. Otherwise the caller owns the added reference.
  IDirectDrawSurface7* GetBackBuffer(DWORD which) override {
    return which < back_.size() ? Ref(back_[which]) : nullptr;
  }
  IDirect3D7* GetD3D() override {
    // The reference is counted on the DirectDraw object, although the caller receives the Direct3D
    // object that it hands out.
    dd_->AddRef();
    return dd_->Direct3DObject();
  }
  IDirect3DDevice7* GetD3DDevice() override {
    device_->AddRef();
    return device_;
  }
  IDirectDraw7* GetDD() override {
    dd_->AddRef();
    return dd_;
  }
  HWND GetWindow() override { return window_; }
  DWORD GetDeviceIndex() override { return index_; }
  DWORD GetNumBackBuffers() override { return DWORD(back_.size()); }
  // Null pointers are skipped. Colour, depth and stencil come from the shared record, which on a
  // live context holds what GL granted; alpha is simply the count that was requested.
  HRESULT GetNumBits(DWORD* color, DWORD* depth, DWORD* alpha, DWORD* stencil) override {
    if (color) *color = gl_->colorBits;
    if (depth) *depth = gl_->depthBits;
    if (alpha) *alpha = alphaBits_;
    if (stencil) *stencil = gl_->stencilBits;
    return S_OK;
  }
  HRESULT GetBufferSize(DWORD* width, DWORD* height) override {
    DWORD w, h;
    gl_->TargetSize(&w, &h);
    if (width) *width = w;
    if (height) *height = h;
    return S_OK;
  }
  HRESULT UpdateFrame(DWORD) override {
    // Lost surfaces present nothing until they are restored.
    if (HRESULT lost = PresentStatus(); FAILED(lost)) return lost;
    if (gl_->MakeCurrent()) qorSystem_SwapGLWindow(gl_->window);
    // The frame is counted even when no GL context could be made current and nothing was swapped.
    qorplatform::CountPresentedFrame();
    return S_OK;
  }
  HRESULT DrawDebugText(float x, float y, D3DCOLOR color, const char* text) override {
    if (!text) return D3DXERR_NULLPOINTER;
    // Without a hook the text is dropped and the call still succeeds.
    return g_debugTextHook ? g_debugTextHook(this, x, y, color, text) : S_OK;
  }
  HRESULT SetClearColor(D3DCOLOR color) override {
    clearColor_ = color;
    return S_OK;
  }
  D3DCOLOR GetClearColor() override { return clearColor_; }
  HRESULT SetClearDepth(float z) override {
    // Both ends of the range are accepted. A refused value such as 1.5 leaves the earlier depth in
    // place.
    if (z < 0.0f || z > 1.0f) return D3DXERR_INVALIDPARAMETER;
    clearDepth_ = z;
    return S_OK;
  }
  float GetClearDepth() override { return clearDepth_; }
  HRESULT SetClearStencil(DWORD stencil) override {
    clearStencil_ = stencil;
    return S_OK;
  }
  DWORD GetClearStencil() override { return clearStencil_; }
  HRESULT Clear(DWORD flags) override {
    // Flags for buffers the context lacks are dropped before the device sees them. With no stencil
    // bits, a clear of target, depth and stencil becomes one of target and depth.
    if (!gl_->depthBits) flags &= ~DWORD(D3DCLEAR_ZBUFFER);
    if (!gl_->stencilBits) flags &= ~DWORD(D3DCLEAR_STENCIL);
    D3DVIEWPORT7 saved;
    device_->GetViewport(&saved);
    DWORD w, h;
    gl_->TargetSize(&w, &h);
    D3DRECT whole{0, 0, LONG(w), LONG(h)};
    // The clear must cover the whole target whatever viewport the caller has set, so a full-size
    // one stands in for it, keeping the caller's depth range.
    D3DVIEWPORT7 full{0, 0, w, h, saved.dvMinZ, saved.dvMaxZ};
    device_->SetViewport(&full);
    HRESULT hr = device_->Clear(1, &whole, flags, clearColor_, clearDepth_, clearStencil_);
    // Put back before the result is returned, so the caller's viewport survives a failed clear
    // too.
    device_->SetViewport(&saved);
    return hr;
  }
  // Only the null device takes its size from the arguments. For a windowed context they are merely
  // checked for zero: the window must already have its new size, which TargetSize reports.
  HRESULT Resize(DWORD width, DWORD height) override {
    if (width == 0 || height == 0) return D3DXERR_INVALIDPARAMETER;
    if (!gl_->live) {
      gl_->nullWidth = width, gl_->nullHeight = height;
    } else if (fullscreen_) {
      return D3DXERR_CANNOTRESIZEFULLSCREEN;
    }
    // The window's buffers follow the window; the viewport covers them again.
    DWORD w, h;
    gl_->TargetSize(&w, &h);
    D3DVIEWPORT7 vp;
    // Read first so that the depth range is kept; only the rectangle is replaced.
    device_->GetViewport(&vp);
    vp.dwX = vp.dwY = 0, vp.dwWidth = w, vp.dwHeight = h;
    device_->SetViewport(&vp);
    return S_OK;
  }

  // Public because D3DXCreateContextEx fills these two in after construction.
  bool fullscreen_ = false;
  DWORD alphaBits_ = 0;

 private:
  // The null checks matter when Build failed half way. The device and surfaces are released while
  // the GL context still exists; deleting that context first would leave their GL objects with
  // nothing to be freed in.
  ~Context() override {
    if (device_) device_->Release();
    if (primary_) primary_->Release();
    for (Surface* b : back_) b->Release();
    if (z_) z_->Release();
    if (dd_) dd_->Release();
    if (gl_->live) {
      // A window destroyed first took the context's drawable with it: the
      // context still goes (and its names with it), with no GL call made.
      if (gl_->MakeCurrent()) {
        if (gl_->whiteTexture) glDeleteTextures(1, &gl_->whiteTexture);
        gl_->DeleteArenas(true);
        // Unbound from the thread before it is deleted below.
        SDL_GL_MakeCurrent(gl_->window, nullptr);
      }
      gl_->DeleteArenas(false);
      gl_->whiteTexture = 0;
      SDL_GL_DeleteContext(static_cast<SDL_GLContext>(gl_->context));
      // The record is held by shared_ptr and can outlive this object, so it must say that the GL
      // context is gone.
      gl_->live = false;
      gl_->context = nullptr;
    }
  }
  // Adds the caller's reference; a null surface passes through as null.
  static IDirectDrawSurface7* Ref(Surface* s) {
    if (s) s->AddRef();
    return s;
  }

  std::shared_ptr<GLShared> gl_;
  HWND window_;
  DWORD index_;
  ULONG refs_ = 1;
  DirectDraw* dd_ = nullptr;
  Device* device_ = nullptr;
  Surface* primary_ = nullptr;
  Surface* z_ = nullptr;
  std::vector<Surface*> back_;
  D3DCOLOR clearColor_ = 0;
  float clearDepth_ = 1.0f;
  DWORD clearStencil_ = 0;
};

// Only D3DX_DEFAULT is replaced. Zero is a real choice: a depth of 0 stays 0 and means no depth
// buffer.
DWORD OrDefault(DWORD v, DWORD d) { return v == D3DX_DEFAULT ? d : v; }

}  // namespace
}  // namespace qorplatform

using namespace qorplatform;

HRESULT D3DXInitialize() {
  ++g_initCount;
  return S_OK;
}

HRESULT D3DXUninitialize() {
  // Stops at zero, so a surplus call does not drive the count negative.
  if (g_initCount > 0) --g_initCount;
  return S_OK;
}

// With the defaults filled in, this asks for 32-bit colour, 24-bit depth, no alpha, no stencil and
// one back buffer.
HRESULT D3DXCreateContext(DWORD deviceIndex, DWORD flags, HWND window, DWORD width, DWORD height,
                          ID3DXContext** context) {
  return D3DXCreateContextEx(deviceIndex, flags, window, nullptr, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT,
                             D3DX_DEFAULT, D3DX_DEFAULT, width, height, D3DX_DEFAULT, context);
}

// On success the caller owns one reference; on any failure after the null check *context is null.
// The second window and the last number are ignored, and width and height matter only to the null
// device, since a live context takes its size from the window.
HRESULT D3DXCreateContextEx(DWORD deviceIndex, DWORD flags, HWND window, HWND, DWORD colorBits, DWORD alphaBits,
                            DWORD depthBits, DWORD stencilBits, DWORD backBuffers, DWORD width, DWORD height,
                            DWORD, ID3DXContext** context) {
  if (!context) return D3DXERR_NULLPOINTER;
  *context = nullptr;
  if (HRESULT refused = ContextCreationStatus(); FAILED(refused)) return refused;
  auto gl = std::make_shared<GLShared>();
  colorBits = OrDefault(colorBits, 32);
  depthBits = OrDefault(depthBits, 24);
  stencilBits = OrDefault(stencilBits, 0);
  alphaBits = OrDefault(alphaBits, 0);
  // Brought into 1 to 3: a request for 0 gives 1, and one for 5 gives 3.
  backBuffers = std::clamp<DWORD>(OrDefault(backBuffers, 1), 1, 3);
  if (colorBits != 16 && colorBits != 24 && colorBits != 32) return D3DXERR_INVALIDPARAMETER;
  if (depthBits > 32 || stencilBits > 8) return D3DXERR_INVALIDDEPTH;

  // The null device needs no window and makes no GL call here. It reports the requested bit counts
  // unchanged, with 640 by 480 as the default size; an explicit zero size is refused.
  if (deviceIndex == D3DX_HWLEVEL_NULL) {
    gl->colorBits = colorBits, gl->depthBits = depthBits, gl->stencilBits = stencilBits;
    gl->nullWidth = OrDefault(width, 640), gl->nullHeight = OrDefault(height, 480);
    if (!gl->nullWidth || !gl->nullHeight) return D3DXERR_INVALIDPARAMETER;
    auto* c = new Context(gl, window, deviceIndex);
    c->alphaBits_ = alphaBits;
    HRESULT hr = c->Build(0);
    if (FAILED(hr)) {
      // This drops the only reference, so the half-built context is deleted.
      c->Release();
      return hr;
    }
    *context = c;
    ContextCreated();
    return S_OK;
  }

  // Indices up to 16 and the named levels pass. After this check the index is only stored for
  // GetDeviceIndex.
  if (deviceIndex != D3DX_DEFAULT && deviceIndex != D3DX_HWLEVEL_REFERENCE && deviceIndex != D3DX_HWLEVEL_RASTER &&
      deviceIndex != D3DX_HWLEVEL_TL && deviceIndex != D3DX_HWLEVEL_2D && deviceIndex > 16)
    return D3DXERR_INVALIDD3DXDEVICEINDEX;
  SDL_Window* win = qorSystem_GetSDLWindow(window);
  if (!win) return D3DXERR_INVALIDPARAMETER;
  // SDL reads these attributes when the context is created, so they have to be set before that
  // call.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  // 16-bit colour is asked for as 5-6-5; requests for 24 and 32 both use 8 bits a channel.
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, colorBits == 16 ? 5 : 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, colorBits == 16 ? 6 : 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, colorBits == 16 ? 5 : 8);
  SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, int(alphaBits));
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, int(depthBits));
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, int(stencilBits));
  bool fullscreen = (flags & D3DX_CONTEXT_FULLSCREEN) != 0;
  if (fullscreen) SDL_SetWindowFullscreen(win, SDL_WINDOW_FULLSCREEN_DESKTOP);
  SDL_GLContext glc = qorSystem_CreateGLContext(win);
  if (!glc) {
    // The window's own pixel format may not offer what was asked: take what it has.
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    glc = qorSystem_CreateGLContext(win);
  }
  if (!glc) {
    std::fprintf(stderr, "D3DXCreateContextEx: no GL context: %s\n", SDL_GetError());
    return D3DXERR_NODIRECT3DDEVICEAVAILABLE;
  }
  gl->window = win;
  gl->windowId = SDL_GetWindowID(win);
  gl->context = glc;
  gl->live = true;
  // The GL queries below need a current context.
  SDL_GL_MakeCurrent(win, glc);
  // Setting QOR_HEADLESS to any value, even an empty one, turns off the wait for vertical sync.
  SDL_GL_SetSwapInterval(std::getenv("QOR_HEADLESS") ? 0 : 1);
  GLint v = 0;
  glGetIntegerv(GL_MAX_TEXTURE_UNITS, &v);
  gl->maxUnits = std::clamp(int(v), 1, QOR_D3D_MAX_STAGES);
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &v);
  // A driver that reports 16384 is held to 8192.
  gl->maxTextureSize = std::clamp(int(v), 64, 8192);
  gl->s3tc = epoxy_has_gl_extension("GL_EXT_texture_compression_s3tc");
  // Mesa's software rasterisers decode a compressed texel at every sample.
  const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  gl->softwareRaster = renderer && (std::strstr(renderer, "llvmpipe") || std::strstr(renderer, "softpipe") ||
                                    std::strstr(renderer, "Software Rasterizer"));
  // Both features are core from GL 3.2; older contexts need the extension.
  gl->provokingFirst = epoxy_gl_version() >= 32 || epoxy_has_gl_extension("GL_EXT_provoking_vertex");
  gl->baseVertex = epoxy_gl_version() >= 32 || epoxy_has_gl_extension("GL_ARB_draw_elements_base_vertex");
  glGetIntegerv(GL_DEPTH_BITS, &v);
  // The lower of requested and granted counts: 24 asked and 16 granted gives 16. A request for 0
  // stays 0 even if the window has a depth buffer, and Build then makes no depth surface.
  gl->depthBits = depthBits ? std::min(depthBits, DWORD(std::max(v, 0))) : 0;
  glGetIntegerv(GL_STENCIL_BITS, &v);
  gl->stencilBits = stencilBits ? std::min(stencilBits, DWORD(std::max(v, 0))) : 0;
  gl->colorBits = colorBits == 16 ? 16 : 32;
  auto* c = new Context(gl, window, deviceIndex);
  c->fullscreen_ = fullscreen;
  c->alphaBits_ = alphaBits;
  // Runs once the shared record is complete, because Build reads live and depthBits from it.
  HRESULT hr = c->Build(backBuffers);
  if (FAILED(hr)) {
    c->Release();
    return hr;
  }
  *context = c;
  ContextCreated();
  return S_OK;
}

// One hook serves all contexts, and null removes it.
void qorD3DX_SetDebugTextHook(QorD3DXDebugTextHook hook) { g_debugTextHook = hook; }
