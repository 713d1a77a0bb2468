// Texts of status codes.
#include <cstdio>

#include "qor/platform/d3dx.h"

namespace {
// Turns a status code into a readable message. Each table row pairs a code with a fixed text;
// D3DXGetErrorString scans the rows for an exact match and copies the text into the caller's
// buffer, falling back to the code in hexadecimal. There is no state beyond the constant table, so
// calls can be made in any order.
struct ErrorText {
  HRESULT code;
  const char* text;
};

// The scan takes the first match, so if two names ever share a value, the earlier row supplies the
// text. Otherwise the order of rows is free. No end marker is needed, because the loop knows the
// array's size; a new code needs just a new row.
const ErrorText kTexts[] = {
    {S_OK, "No error."},
    {S_FALSE, "False."},
    {E_FAIL, "Generic failure."},
    {E_INVALIDARG, "Invalid parameters."},
    {E_OUTOFMEMORY, "Out of memory."},
    {E_NOTIMPL, "Operation not supported."},
    {E_NOINTERFACE, "Interface not supported."},
    {E_POINTER, "Invalid pointer."},
    {D3DXERR_NOMEMORY, "Out of memory."},
    {D3DXERR_NULLPOINTER, "A null pointer was passed as a parameter."},
    {D3DXERR_INVALIDD3DXDEVICEINDEX, "The device index passed in is invalid."},
    {D3DXERR_NODIRECTDRAWAVAILABLE, "DirectDraw has not been created."},
    {D3DXERR_NODIRECT3DAVAILABLE, "Direct3D has not been created."},
    {D3DXERR_NODIRECT3DDEVICEAVAILABLE, "The Direct3D device has not been created."},
    {D3DXERR_NOPRIMARYAVAILABLE, "The primary surface has not been created."},
    {D3DXERR_NOZBUFFERAVAILABLE, "The depth buffer has not been created."},
    {D3DXERR_NOBACKBUFFERAVAILABLE, "The back buffer has not been created."},
    {D3DXERR_COULDNTUPDATECAPS, "Could not update the device capabilities."},
    {D3DXERR_NOZBUFFER, "Could not create the depth buffer."},
    {D3DXERR_INVALIDMODE, "The display mode is not valid."},
    {D3DXERR_INVALIDPARAMETER, "One or more parameters are invalid."},
    {D3DXERR_INITFAILED, "Initialisation failed."},
    {D3DXERR_STARTUPFAILED, "Start-up failed."},
    {D3DXERR_D3DXNOTSTARTEDYET, "D3DX has not been initialised."},
    {D3DXERR_NOTINITIALIZED, "Not initialised."},
    {D3DXERR_FAILEDDRAWTEXT, "Failed to draw the text."},
    {D3DXERR_BADD3DXCONTEXT, "Bad D3DX context."},
    {D3DXERR_CAPSNOTSUPPORTED, "The requested capabilities are not supported."},
    {D3DXERR_UNSUPPORTEDFILEFORMAT, "The file format is not supported."},
    {D3DXERR_IFLERROR, "The image library reported an error."},
    {D3DXERR_FAILEDGETCAPS, "Could not get the device capabilities."},
    {D3DXERR_CANNOTRESIZEFULLSCREEN, "A full-screen context cannot be resized."},
    {D3DXERR_CANNOTRESIZENONWINDOWED, "Only a windowed context can be resized."},
    {D3DXERR_FRONTBUFFERALREADYEXISTS, "The front buffer already exists."},
    {D3DXERR_FULLSCREENPRIMARYEXISTS, "A full-screen primary surface already exists."},
    {D3DXERR_GETDCFAILED, "Could not get a device context."},
    {D3DXERR_BITBLTFAILED, "The blit failed."},
    {D3DXERR_NOTEXTURE, "There is no texture."},
    {D3DXERR_MIPLEVELABSENT, "The mip level does not exist."},
    {D3DXERR_SURFACENOTPALETTED, "The surface has no palette."},
    {D3DXERR_ENUMFORMATSFAILED, "Could not enumerate the pixel formats."},
    {D3DXERR_INVALIDDEPTH, "The depth or stencil bit count is not valid."},
    {D3DXERR_FILENOTFOUND, "The file was not found."},
    {D3DXERR_ALREADYINITIALIZED, "D3DX is already initialised."},
    {DDERR_ALREADYINITIALIZED, "The object is already initialised."},
    {DDERR_CANNOTATTACHSURFACE, "The surface cannot be attached."},
    {DDERR_CURRENTLYNOTAVAIL, "Not available at this time."},
    {DDERR_INVALIDCAPS, "The capabilities are not valid."},
    {DDERR_INVALIDMODE, "The display mode is not supported."},
    {DDERR_INVALIDOBJECT, "The object is not valid."},
    {DDERR_INVALIDPIXELFORMAT, "The pixel format is not valid."},
    {DDERR_INVALIDRECT, "The rectangle is not valid."},
    {DDERR_NOCOLORKEY, "The surface has no colour key."},
    {DDERR_NOTFOUND, "The item was not found."},
    {DDERR_OUTOFVIDEOMEMORY, "Out of video memory."},
    {DDERR_SURFACEBUSY, "The surface is busy (already locked)."},
    {DDERR_CANTLOCKSURFACE, "The surface cannot be locked."},
    {DDERR_SURFACELOST, "The surface memory was lost."},
    {DDERR_TOOBIGHEIGHT, "The height is too large."},
    {DDERR_TOOBIGSIZE, "The size is too large."},
    {DDERR_TOOBIGWIDTH, "The width is too large."},
    {DDERR_UNSUPPORTEDFORMAT, "The format is not supported."},
    {DDERR_WASSTILLDRAWING, "The previous operation is still drawing."},
    {DDERR_PRIMARYSURFACEALREADYEXISTS, "The primary surface already exists."},
    {DDERR_EXCLUSIVEMODEALREADYSET, "Exclusive mode is already set."},
    {DDERR_NOTFLIPPABLE, "The surface cannot be flipped."},
    {DDERR_NOTLOCKED, "The surface is not locked."},
    {DDERR_WRONGMODE, "The surface was created in another display mode."},
    {D3DERR_TEXTURE_LOCKED, "The texture is locked."},
    {D3DERR_INVALIDPRIMITIVETYPE, "The primitive type is not valid."},
    {D3DERR_INVALIDVERTEXTYPE, "The vertex type is not valid."},
    {D3DERR_LIGHT_SET_FAILED, "The light could not be set."},
    {D3DERR_SCENE_IN_SCENE, "BeginScene inside a scene."},
    {D3DERR_SCENE_NOT_IN_SCENE, "EndScene outside a scene."},
    {D3DERR_INVALIDVERTEXFORMAT, "The vertex format is not valid."},
    {D3DERR_VERTEXBUFFEROPTIMIZED, "The vertex buffer is optimised."},
    {D3DERR_VERTEXBUFFERLOCKED, "The vertex buffer is locked."},
    {D3DERR_VERTEXBUFFERUNLOCKFAILED, "The vertex buffer is not locked."},
    {D3DERR_ZBUFFER_NOTPRESENT, "There is no depth buffer."},
    {D3DERR_STENCILBUFFER_NOTPRESENT, "There is no stencil buffer."},
    {D3DERR_UNSUPPORTEDCOLOROPERATION, "The colour operation is not supported."},
    {D3DERR_UNSUPPORTEDALPHAOPERATION, "The alpha operation is not supported."},
    {D3DERR_TOOMANYOPERATIONS, "Too many texture operations."},
    {D3DERR_TOOMANYVERTICES, "Too many vertices."},
    {D3DERR_INVALIDSTATEBLOCK, "The state block handle is not valid."},
    {D3DERR_INBEGINSTATEBLOCK, "A state block is being recorded."},
    {D3DERR_NOTINBEGINSTATEBLOCK, "No state block is being recorded."},
};
}  // namespace

// The length is the buffer's size in bytes, including room for the terminating zero. The text is
// copied out, so the caller keeps no pointer into the table.
HRESULT D3DXGetErrorString(HRESULT status, DWORD length, char* text) {
  // A buffer of length zero has no room even for the terminator, so it is refused with the same
  // code as a null pointer.
  if (!text || length == 0) return D3DXERR_NULLPOINTER;
  // Stays null when no row matches, which selects the fallback below.
  const char* found = nullptr;
  // The whole 32-bit value is compared, so success codes such as S_FALSE get their own text and a
  // near miss counts as unknown.
  for (const auto& e : kTexts)
    if (e.code == status) {
      found = e.text;
      break;
    }
  // Either way snprintf cuts the text to fit and terminates it: with a length of 6, "No error."
  // arrives as "No er". The table text goes through "%s" so that a percent sign in it would not be
  // read as a format. The fallback always prints eight digits, as in "Unknown error 0x80001234.",
  // which needs 26 bytes with its terminator.
  if (found)
    std::snprintf(text, length, "%s", found);
  else
    std::snprintf(text, length, "Unknown error 0x%08X.", unsigned(status));
  // Reports that a text was written, not whether the code was known: an unknown code and a
  // shortened text also end here.
  return S_OK;
}
