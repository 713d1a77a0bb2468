#pragma once
// DirectDraw 7 / Direct3D 7 over OpenGL 2.1: the objects the engine's modules
// draw with (DirectDraw object, Direct3D object, device, surfaces, vertex
// buffers, gamma control) and every value they pass, with Direct3D 7's numbers.
//
// Objects are reference counted: AddRef and Release return the new count and an
// object is destroyed when its count reaches 0. Getters that hand out an object
// (GetTexture, GetAttachedSurface, GetDirect3D, QueryInterface, ...) add a
// reference that the caller releases.
//
// A device either draws with a GL context over an SDL window or is a null
// device: every state is stored and returned the same way, drawing only counts.
#include "qor/platform/d3dtypes.h"

// ---------------------------------------------------------------------------
// Result codes (negative 32-bit values)
#define QOR_MAKE_DDHRESULT(code) ((HRESULT)(0x88760000u | (uint32_t)(code)))

#define DD_OK S_OK
#define D3D_OK S_OK
#define DD_FALSE S_FALSE
#define DDERR_GENERIC E_FAIL
#define DDERR_INVALIDPARAMS E_INVALIDARG
#define DDERR_OUTOFMEMORY E_OUTOFMEMORY
#define DDERR_UNSUPPORTED E_NOTIMPL
#define DDERR_ALREADYINITIALIZED QOR_MAKE_DDHRESULT(5)
#define DDERR_CANNOTATTACHSURFACE QOR_MAKE_DDHRESULT(10)
#define DDERR_CANNOTDETACHSURFACE QOR_MAKE_DDHRESULT(20)
#define DDERR_CURRENTLYNOTAVAIL QOR_MAKE_DDHRESULT(40)
#define DDERR_EXCEPTION QOR_MAKE_DDHRESULT(55)
#define DDERR_HEIGHTALIGN QOR_MAKE_DDHRESULT(90)
#define DDERR_INCOMPATIBLEPRIMARY QOR_MAKE_DDHRESULT(95)
#define DDERR_INVALIDCAPS QOR_MAKE_DDHRESULT(100)
#define DDERR_INVALIDCLIPLIST QOR_MAKE_DDHRESULT(110)
#define DDERR_INVALIDMODE QOR_MAKE_DDHRESULT(120)
#define DDERR_INVALIDOBJECT QOR_MAKE_DDHRESULT(130)
#define DDERR_INVALIDPIXELFORMAT QOR_MAKE_DDHRESULT(145)
#define DDERR_INVALIDRECT QOR_MAKE_DDHRESULT(150)
#define DDERR_LOCKEDSURFACES QOR_MAKE_DDHRESULT(160)
#define DDERR_NO3D QOR_MAKE_DDHRESULT(170)
#define DDERR_NOALPHAHW QOR_MAKE_DDHRESULT(180)
#define DDERR_NOCOLORKEY QOR_MAKE_DDHRESULT(215)
#define DDERR_NOEXCLUSIVEMODE QOR_MAKE_DDHRESULT(225)
#define DDERR_NOMIPMAPHW QOR_MAKE_DDHRESULT(591)
#define DDERR_NOTFOUND QOR_MAKE_DDHRESULT(255)
#define DDERR_NOZBUFFERHW QOR_MAKE_DDHRESULT(330)
#define DDERR_OUTOFVIDEOMEMORY QOR_MAKE_DDHRESULT(380)
#define DDERR_SURFACEALREADYATTACHED QOR_MAKE_DDHRESULT(410)
#define DDERR_SURFACEBUSY QOR_MAKE_DDHRESULT(430)
#define DDERR_CANTLOCKSURFACE QOR_MAKE_DDHRESULT(435)
#define DDERR_SURFACELOST QOR_MAKE_DDHRESULT(450)
#define DDERR_SURFACENOTATTACHED QOR_MAKE_DDHRESULT(460)
#define DDERR_TOOBIGHEIGHT QOR_MAKE_DDHRESULT(470)
#define DDERR_TOOBIGSIZE QOR_MAKE_DDHRESULT(480)
#define DDERR_TOOBIGWIDTH QOR_MAKE_DDHRESULT(490)
#define DDERR_UNSUPPORTEDFORMAT QOR_MAKE_DDHRESULT(510)
#define DDERR_WASSTILLDRAWING QOR_MAKE_DDHRESULT(540)
#define DDERR_INVALIDDIRECTDRAWGUID QOR_MAKE_DDHRESULT(561)
#define DDERR_DIRECTDRAWALREADYCREATED QOR_MAKE_DDHRESULT(562)
#define DDERR_PRIMARYSURFACEALREADYEXISTS QOR_MAKE_DDHRESULT(564)
#define DDERR_EXCLUSIVEMODEALREADYSET QOR_MAKE_DDHRESULT(581)
#define DDERR_NOTFLIPPABLE QOR_MAKE_DDHRESULT(582)
#define DDERR_NOTLOCKED QOR_MAKE_DDHRESULT(584)
#define DDERR_WRONGMODE QOR_MAKE_DDHRESULT(587)
#define DDERR_INVALIDSURFACETYPE QOR_MAKE_DDHRESULT(592)
#define DDERR_NOTONMIPMAPSUBLEVEL QOR_MAKE_DDHRESULT(603)

#define D3DERR_BADMAJORVERSION QOR_MAKE_DDHRESULT(700)
#define D3DERR_INVALID_DEVICE QOR_MAKE_DDHRESULT(705)
#define D3DERR_INITFAILED QOR_MAKE_DDHRESULT(706)
#define D3DERR_TEXTURE_NO_SUPPORT QOR_MAKE_DDHRESULT(720)
#define D3DERR_TEXTURE_CREATE_FAILED QOR_MAKE_DDHRESULT(721)
#define D3DERR_TEXTURE_LOCKED QOR_MAKE_DDHRESULT(727)
#define D3DERR_TEXTURE_NOT_LOCKED QOR_MAKE_DDHRESULT(728)
#define D3DERR_INVALIDCURRENTVIEWPORT QOR_MAKE_DDHRESULT(735)
#define D3DERR_INVALIDPRIMITIVETYPE QOR_MAKE_DDHRESULT(736)
#define D3DERR_INVALIDVERTEXTYPE QOR_MAKE_DDHRESULT(737)
#define D3DERR_TEXTURE_BADSIZE QOR_MAKE_DDHRESULT(738)
#define D3DERR_LIGHT_SET_FAILED QOR_MAKE_DDHRESULT(750)
#define D3DERR_SCENE_IN_SCENE QOR_MAKE_DDHRESULT(760)
#define D3DERR_SCENE_NOT_IN_SCENE QOR_MAKE_DDHRESULT(761)
#define D3DERR_SCENE_BEGIN_FAILED QOR_MAKE_DDHRESULT(762)
#define D3DERR_SCENE_END_FAILED QOR_MAKE_DDHRESULT(763)
#define D3DERR_INVALIDVERTEXFORMAT QOR_MAKE_DDHRESULT(2048)
#define D3DERR_VERTEXBUFFEROPTIMIZED QOR_MAKE_DDHRESULT(2060)
#define D3DERR_VBUF_CREATE_FAILED QOR_MAKE_DDHRESULT(2061)
#define D3DERR_VERTEXBUFFERLOCKED QOR_MAKE_DDHRESULT(2062)
#define D3DERR_VERTEXBUFFERUNLOCKFAILED QOR_MAKE_DDHRESULT(2063)
#define D3DERR_ZBUFFER_NOTPRESENT QOR_MAKE_DDHRESULT(2070)
#define D3DERR_STENCILBUFFER_NOTPRESENT QOR_MAKE_DDHRESULT(2071)
#define D3DERR_WRONGTEXTUREFORMAT QOR_MAKE_DDHRESULT(2072)
#define D3DERR_UNSUPPORTEDCOLOROPERATION QOR_MAKE_DDHRESULT(2073)
#define D3DERR_UNSUPPORTEDCOLORARG QOR_MAKE_DDHRESULT(2074)
#define D3DERR_UNSUPPORTEDALPHAOPERATION QOR_MAKE_DDHRESULT(2075)
#define D3DERR_UNSUPPORTEDALPHAARG QOR_MAKE_DDHRESULT(2076)
#define D3DERR_TOOMANYOPERATIONS QOR_MAKE_DDHRESULT(2077)
#define D3DERR_CONFLICTINGTEXTUREFILTER QOR_MAKE_DDHRESULT(2078)
#define D3DERR_UNSUPPORTEDFACTORVALUE QOR_MAKE_DDHRESULT(2079)
#define D3DERR_CONFLICTINGRENDERSTATE QOR_MAKE_DDHRESULT(2081)
#define D3DERR_UNSUPPORTEDTEXTUREFILTER QOR_MAKE_DDHRESULT(2082)
#define D3DERR_TOOMANYPRIMITIVES QOR_MAKE_DDHRESULT(2083)
#define D3DERR_INVALIDMATRIX QOR_MAKE_DDHRESULT(2084)
#define D3DERR_TOOMANYVERTICES QOR_MAKE_DDHRESULT(2085)
#define D3DERR_INVALIDSTATEBLOCK QOR_MAKE_DDHRESULT(2100)
#define D3DERR_INBEGINSTATEBLOCK QOR_MAKE_DDHRESULT(2101)
#define D3DERR_NOTINBEGINSTATEBLOCK QOR_MAKE_DDHRESULT(2102)

// ---------------------------------------------------------------------------
// Render states
enum D3DRENDERSTATETYPE : uint32_t {
  D3DRENDERSTATE_ANTIALIAS = 2,
  D3DRENDERSTATE_TEXTUREPERSPECTIVE = 4,
  D3DRENDERSTATE_ZENABLE = 7,
  D3DRENDERSTATE_FILLMODE = 8,
  D3DRENDERSTATE_SHADEMODE = 9,
  D3DRENDERSTATE_LINEPATTERN = 10,
  D3DRENDERSTATE_ZWRITEENABLE = 14,
  D3DRENDERSTATE_ALPHATESTENABLE = 15,
  D3DRENDERSTATE_LASTPIXEL = 16,
  D3DRENDERSTATE_SRCBLEND = 19,
  D3DRENDERSTATE_DESTBLEND = 20,
  D3DRENDERSTATE_CULLMODE = 22,
  D3DRENDERSTATE_ZFUNC = 23,
  D3DRENDERSTATE_ALPHAREF = 24,
  D3DRENDERSTATE_ALPHAFUNC = 25,
  D3DRENDERSTATE_DITHERENABLE = 26,
  D3DRENDERSTATE_ALPHABLENDENABLE = 27,
  D3DRENDERSTATE_FOGENABLE = 28,
  D3DRENDERSTATE_SPECULARENABLE = 29,
  D3DRENDERSTATE_ZVISIBLE = 30,
  D3DRENDERSTATE_STIPPLEDALPHA = 33,
  D3DRENDERSTATE_FOGCOLOR = 34,
  D3DRENDERSTATE_FOGTABLEMODE = 35,
  D3DRENDERSTATE_FOGSTART = 36,
  D3DRENDERSTATE_FOGEND = 37,
  D3DRENDERSTATE_FOGDENSITY = 38,
  D3DRENDERSTATE_EDGEANTIALIAS = 40,
  D3DRENDERSTATE_COLORKEYENABLE = 41,
  D3DRENDERSTATE_ZBIAS = 47,
  D3DRENDERSTATE_RANGEFOGENABLE = 48,
  D3DRENDERSTATE_STENCILENABLE = 52,
  D3DRENDERSTATE_STENCILFAIL = 53,
  D3DRENDERSTATE_STENCILZFAIL = 54,
  D3DRENDERSTATE_STENCILPASS = 55,
  D3DRENDERSTATE_STENCILFUNC = 56,
  D3DRENDERSTATE_STENCILREF = 57,
  D3DRENDERSTATE_STENCILMASK = 58,
  D3DRENDERSTATE_STENCILWRITEMASK = 59,
  D3DRENDERSTATE_TEXTUREFACTOR = 60,
  D3DRENDERSTATE_WRAP0 = 128,
  D3DRENDERSTATE_WRAP1 = 129,
  D3DRENDERSTATE_WRAP2 = 130,
  D3DRENDERSTATE_WRAP3 = 131,
  D3DRENDERSTATE_WRAP4 = 132,
  D3DRENDERSTATE_WRAP5 = 133,
  D3DRENDERSTATE_WRAP6 = 134,
  D3DRENDERSTATE_WRAP7 = 135,
  D3DRENDERSTATE_CLIPPING = 136,
  D3DRENDERSTATE_LIGHTING = 137,
  D3DRENDERSTATE_EXTENTS = 138,
  D3DRENDERSTATE_AMBIENT = 139,
  D3DRENDERSTATE_FOGVERTEXMODE = 140,
  D3DRENDERSTATE_COLORVERTEX = 141,
  D3DRENDERSTATE_LOCALVIEWER = 142,
  D3DRENDERSTATE_NORMALIZENORMALS = 143,
  D3DRENDERSTATE_COLORKEYBLENDENABLE = 144,
  D3DRENDERSTATE_DIFFUSEMATERIALSOURCE = 145,
  D3DRENDERSTATE_SPECULARMATERIALSOURCE = 146,
  D3DRENDERSTATE_AMBIENTMATERIALSOURCE = 147,
  D3DRENDERSTATE_EMISSIVEMATERIALSOURCE = 148,
  D3DRENDERSTATE_VERTEXBLEND = 151,
  D3DRENDERSTATE_CLIPPLANEENABLE = 152,
};
// Render states are stored for every number below this bound.
#define QOR_D3D_RENDERSTATE_COUNT 256u
#define D3DRENDERSTATE_FOGTABLESTART D3DRENDERSTATE_FOGSTART
#define D3DRENDERSTATE_FOGTABLEEND D3DRENDERSTATE_FOGEND
#define D3DRENDERSTATE_FOGTABLEDENSITY D3DRENDERSTATE_FOGDENSITY

enum D3DZBUFFERTYPE : uint32_t { D3DZB_FALSE = 0, D3DZB_TRUE = 1, D3DZB_USEW = 2 };
enum D3DFILLMODE : uint32_t { D3DFILL_POINT = 1, D3DFILL_WIREFRAME = 2, D3DFILL_SOLID = 3 };
enum D3DSHADEMODE : uint32_t { D3DSHADE_FLAT = 1, D3DSHADE_GOURAUD = 2, D3DSHADE_PHONG = 3 };
enum D3DCULL : uint32_t { D3DCULL_NONE = 1, D3DCULL_CW = 2, D3DCULL_CCW = 3 };
enum D3DCMPFUNC : uint32_t {
  D3DCMP_NEVER = 1,
  D3DCMP_LESS = 2,
  D3DCMP_EQUAL = 3,
  D3DCMP_LESSEQUAL = 4,
  D3DCMP_GREATER = 5,
  D3DCMP_NOTEQUAL = 6,
  D3DCMP_GREATEREQUAL = 7,
  D3DCMP_ALWAYS = 8,
};
enum D3DBLEND : uint32_t {
  D3DBLEND_ZERO = 1,
  D3DBLEND_ONE = 2,
  D3DBLEND_SRCCOLOR = 3,
  D3DBLEND_INVSRCCOLOR = 4,
  D3DBLEND_SRCALPHA = 5,
  D3DBLEND_INVSRCALPHA = 6,
  D3DBLEND_DESTALPHA = 7,
  D3DBLEND_INVDESTALPHA = 8,
  D3DBLEND_DESTCOLOR = 9,
  D3DBLEND_INVDESTCOLOR = 10,
  D3DBLEND_SRCALPHASAT = 11,
  D3DBLEND_BOTHSRCALPHA = 12,
  D3DBLEND_BOTHINVSRCALPHA = 13,
};
enum D3DFOGMODE : uint32_t { D3DFOG_NONE = 0, D3DFOG_EXP = 1, D3DFOG_EXP2 = 2, D3DFOG_LINEAR = 3 };
enum D3DSTENCILOP : uint32_t {
  D3DSTENCILOP_KEEP = 1,
  D3DSTENCILOP_ZERO = 2,
  D3DSTENCILOP_REPLACE = 3,
  D3DSTENCILOP_INCRSAT = 4,
  D3DSTENCILOP_DECRSAT = 5,
  D3DSTENCILOP_INVERT = 6,
  D3DSTENCILOP_INCR = 7,
  D3DSTENCILOP_DECR = 8,
};
enum D3DMATERIALCOLORSOURCE : uint32_t { D3DMCS_MATERIAL = 0, D3DMCS_COLOR1 = 1, D3DMCS_COLOR2 = 2 };
#define D3DWRAP_U 0x00000001u
#define D3DWRAP_V 0x00000002u
#define D3DWRAPCOORD_0 0x00000001u
#define D3DWRAPCOORD_1 0x00000002u
#define D3DWRAPCOORD_2 0x00000004u
#define D3DWRAPCOORD_3 0x00000008u
#define D3DCLIPPLANE0 0x01u
#define D3DCLIPPLANE1 0x02u
#define D3DCLIPPLANE2 0x04u
#define D3DCLIPPLANE3 0x08u
#define D3DCLIPPLANE4 0x10u
#define D3DCLIPPLANE5 0x20u
#define D3DMAXUSERCLIPPLANES 32

// ---------------------------------------------------------------------------
// Texture stage states
#define QOR_D3D_MAX_STAGES 8
enum D3DTEXTURESTAGESTATETYPE : uint32_t {
  D3DTSS_COLOROP = 1,
  D3DTSS_COLORARG1 = 2,
  D3DTSS_COLORARG2 = 3,
  D3DTSS_ALPHAOP = 4,
  D3DTSS_ALPHAARG1 = 5,
  D3DTSS_ALPHAARG2 = 6,
  D3DTSS_BUMPENVMAT00 = 7,
  D3DTSS_BUMPENVMAT01 = 8,
  D3DTSS_BUMPENVMAT10 = 9,
  D3DTSS_BUMPENVMAT11 = 10,
  D3DTSS_TEXCOORDINDEX = 11,
  D3DTSS_ADDRESS = 12,
  D3DTSS_ADDRESSU = 13,
  D3DTSS_ADDRESSV = 14,
  D3DTSS_BORDERCOLOR = 15,
  D3DTSS_MAGFILTER = 16,
  D3DTSS_MINFILTER = 17,
  D3DTSS_MIPFILTER = 18,
  D3DTSS_MIPMAPLODBIAS = 19,
  D3DTSS_MAXMIPLEVEL = 20,
  D3DTSS_MAXANISOTROPY = 21,
  D3DTSS_BUMPENVLSCALE = 22,
  D3DTSS_BUMPENVLOFFSET = 23,
  D3DTSS_TEXTURETRANSFORMFLAGS = 24,
};
// Texture stage states are stored for every number below this bound.
#define QOR_D3D_STAGESTATE_COUNT 32u

enum D3DTEXTUREOP : uint32_t {
  D3DTOP_DISABLE = 1,
  D3DTOP_SELECTARG1 = 2,
  D3DTOP_SELECTARG2 = 3,
  D3DTOP_MODULATE = 4,
  D3DTOP_MODULATE2X = 5,
  D3DTOP_MODULATE4X = 6,
  D3DTOP_ADD = 7,
  D3DTOP_ADDSIGNED = 8,
  D3DTOP_ADDSIGNED2X = 9,
  D3DTOP_SUBTRACT = 10,
  D3DTOP_ADDSMOOTH = 11,
  D3DTOP_BLENDDIFFUSEALPHA = 12,
  D3DTOP_BLENDTEXTUREALPHA = 13,
  D3DTOP_BLENDFACTORALPHA = 14,
  D3DTOP_BLENDTEXTUREALPHAPM = 15,
  D3DTOP_BLENDCURRENTALPHA = 16,
  D3DTOP_PREMODULATE = 17,
  D3DTOP_MODULATEALPHA_ADDCOLOR = 18,
  D3DTOP_MODULATECOLOR_ADDALPHA = 19,
  D3DTOP_MODULATEINVALPHA_ADDCOLOR = 20,
  D3DTOP_MODULATEINVCOLOR_ADDALPHA = 21,
  D3DTOP_BUMPENVMAP = 22,
  D3DTOP_BUMPENVMAPLUMINANCE = 23,
  D3DTOP_DOTPRODUCT3 = 24,
};
// Texture arguments
#define D3DTA_SELECTMASK 0x0000000fu
#define D3DTA_DIFFUSE 0x00000000u
#define D3DTA_CURRENT 0x00000001u
#define D3DTA_TEXTURE 0x00000002u
#define D3DTA_TFACTOR 0x00000003u
#define D3DTA_SPECULAR 0x00000004u
#define D3DTA_COMPLEMENT 0x00000010u
#define D3DTA_ALPHAREPLICATE 0x00000020u

enum D3DTEXTUREADDRESS : uint32_t {
  D3DTADDRESS_WRAP = 1,
  D3DTADDRESS_MIRROR = 2,
  D3DTADDRESS_CLAMP = 3,
  D3DTADDRESS_BORDER = 4,
};
enum D3DTEXTUREMAGFILTER : uint32_t {
  D3DTFG_POINT = 1,
  D3DTFG_LINEAR = 2,
  D3DTFG_FLATCUBIC = 3,
  D3DTFG_GAUSSIANCUBIC = 4,
  D3DTFG_ANISOTROPIC = 5,
};
enum D3DTEXTUREMINFILTER : uint32_t { D3DTFN_POINT = 1, D3DTFN_LINEAR = 2, D3DTFN_ANISOTROPIC = 3 };
enum D3DTEXTUREMIPFILTER : uint32_t { D3DTFP_NONE = 1, D3DTFP_POINT = 2, D3DTFP_LINEAR = 3 };

enum D3DTEXTURETRANSFORMFLAGS : uint32_t {
  D3DTTFF_DISABLE = 0,
  D3DTTFF_COUNT1 = 1,
  D3DTTFF_COUNT2 = 2,
  D3DTTFF_COUNT3 = 3,
  D3DTTFF_COUNT4 = 4,
  D3DTTFF_PROJECTED = 256,
};
// Texture coordinate index: the low word names the set, the high word may ask
// for generated coordinates.
#define D3DTSS_TCI_PASSTHRU 0x00000000u
#define D3DTSS_TCI_CAMERASPACENORMAL 0x00010000u
#define D3DTSS_TCI_CAMERASPACEPOSITION 0x00020000u
#define D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR 0x00030000u

// ---------------------------------------------------------------------------
// Primitives, vertex formats, transforms
enum D3DPRIMITIVETYPE : uint32_t {
  D3DPT_POINTLIST = 1,
  D3DPT_LINELIST = 2,
  D3DPT_LINESTRIP = 3,
  D3DPT_TRIANGLELIST = 4,
  D3DPT_TRIANGLESTRIP = 5,
  D3DPT_TRIANGLEFAN = 6,
};

#define D3DFVF_RESERVED0 0x001u
#define D3DFVF_POSITION_MASK 0x00Eu
#define D3DFVF_XYZ 0x002u
#define D3DFVF_XYZRHW 0x004u
#define D3DFVF_XYZB1 0x006u
#define D3DFVF_XYZB2 0x008u
#define D3DFVF_XYZB3 0x00Au
#define D3DFVF_XYZB4 0x00Cu
#define D3DFVF_XYZB5 0x00Eu
#define D3DFVF_NORMAL 0x010u
#define D3DFVF_RESERVED1 0x020u
#define D3DFVF_DIFFUSE 0x040u
#define D3DFVF_SPECULAR 0x080u
#define D3DFVF_TEXCOUNT_MASK 0xF00u
#define D3DFVF_TEXCOUNT_SHIFT 8
#define D3DFVF_TEX0 0x000u
#define D3DFVF_TEX1 0x100u
#define D3DFVF_TEX2 0x200u
#define D3DFVF_TEX3 0x300u
#define D3DFVF_TEX4 0x400u
#define D3DFVF_TEX5 0x500u
#define D3DFVF_TEX6 0x600u
#define D3DFVF_TEX7 0x700u
#define D3DFVF_TEX8 0x800u
#define D3DFVF_RESERVED2 0xF000u
#define D3DFVF_TEXTUREFORMAT1 3u
#define D3DFVF_TEXTUREFORMAT2 0u
#define D3DFVF_TEXTUREFORMAT3 1u
#define D3DFVF_TEXTUREFORMAT4 2u
#define D3DFVF_TEXCOORDSIZE1(i) (D3DFVF_TEXTUREFORMAT1 << ((i) * 2 + 16))
#define D3DFVF_TEXCOORDSIZE2(i) (D3DFVF_TEXTUREFORMAT2 << ((i) * 2 + 16))
#define D3DFVF_TEXCOORDSIZE3(i) (D3DFVF_TEXTUREFORMAT3 << ((i) * 2 + 16))
#define D3DFVF_TEXCOORDSIZE4(i) (D3DFVF_TEXTUREFORMAT4 << ((i) * 2 + 16))
#define D3DFVF_VERTEX (D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1)
#define D3DFVF_LVERTEX (D3DFVF_XYZ | D3DFVF_RESERVED1 | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1)
#define D3DFVF_TLVERTEX (D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1)
// The format of the engine's screen vertex QORSCREENVERTEX (0x144), the one the
// 3D stream, the console window, the GUI, the sky and the terrain draw with.
#define QORFVF_SCREENVERTEX (D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1)
// The format of the engine's world vertex QORWORLDVERTEX (0x142): untransformed,
// coloured, one texture pair; the 3D stream's faces and lines, the GUI's world
// quads, the port's wire boxes, the effects, the flare dummies and the
// terrain's decals, beams and lit object models draw with it.
#define QORFVF_WORLDVERTEX (D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1)
// A screen vertex without texture (0x044): x, y, z, rhw and an ARGB colour, 20
// bytes; the sky's gradient, the GUI's frames and the port's flat screen quads.
#define QORFVF_SCREENCOLORVERTEX (D3DFVF_XYZRHW | D3DFVF_DIFFUSE)
#define D3DMAXNUMVERTICES 65535u
#define D3DMAXNUMPRIMITIVES 65535u

// Draw flags (accepted and ignored)
#define D3DDP_WAIT 0x00000001u
#define D3DDP_DONOTCLIP 0x00000004u
#define D3DDP_DONOTUPDATEEXTENTS 0x00000008u
#define D3DDP_DONOTLIGHT 0x00000010u

enum D3DTRANSFORMSTATETYPE : uint32_t {
  D3DTRANSFORMSTATE_WORLD = 1,
  D3DTRANSFORMSTATE_VIEW = 2,
  D3DTRANSFORMSTATE_PROJECTION = 3,
  D3DTRANSFORMSTATE_WORLD1 = 4,
  D3DTRANSFORMSTATE_WORLD2 = 5,
  D3DTRANSFORMSTATE_WORLD3 = 6,
  D3DTRANSFORMSTATE_TEXTURE0 = 16,
  D3DTRANSFORMSTATE_TEXTURE1 = 17,
  D3DTRANSFORMSTATE_TEXTURE2 = 18,
  D3DTRANSFORMSTATE_TEXTURE3 = 19,
  D3DTRANSFORMSTATE_TEXTURE4 = 20,
  D3DTRANSFORMSTATE_TEXTURE5 = 21,
  D3DTRANSFORMSTATE_TEXTURE6 = 22,
  D3DTRANSFORMSTATE_TEXTURE7 = 23,
};

// Clear flags
#define D3DCLEAR_TARGET 0x00000001u
#define D3DCLEAR_ZBUFFER 0x00000002u
#define D3DCLEAR_STENCIL 0x00000004u

// Vertex buffer capabilities
#define D3DVBCAPS_DONOTCLIP 0x00000001u
#define D3DVBCAPS_SYSTEMMEMORY 0x00000800u
#define D3DVBCAPS_WRITEONLY 0x00010000u
#define D3DVBCAPS_OPTIMIZED 0x80000000u
// ProcessVertices operations
#define D3DVOP_LIGHT 0x00000400u
#define D3DVOP_TRANSFORM 0x00000001u
#define D3DVOP_CLIP 0x00000004u
#define D3DVOP_EXTENTS 0x00000008u

// Clip-status bits (ComputeSphereVisibility, clip status)
#define D3DCLIP_LEFT 0x00000001u
#define D3DCLIP_RIGHT 0x00000002u
#define D3DCLIP_TOP 0x00000004u
#define D3DCLIP_BOTTOM 0x00000008u
#define D3DCLIP_FRONT 0x00000010u
#define D3DCLIP_BACK 0x00000020u
#define D3DCLIP_GEN0 0x00000040u
#define D3DCLIP_GEN1 0x00000080u
#define D3DCLIP_GEN2 0x00000100u
#define D3DCLIP_GEN3 0x00000200u
#define D3DCLIP_GEN4 0x00000400u
#define D3DCLIP_GEN5 0x00000800u
#define D3DSTATUS_CLIPUNIONLEFT D3DCLIP_LEFT
#define D3DSTATUS_CLIPUNIONRIGHT D3DCLIP_RIGHT
#define D3DSTATUS_CLIPUNIONTOP D3DCLIP_TOP
#define D3DSTATUS_CLIPUNIONBOTTOM D3DCLIP_BOTTOM
#define D3DSTATUS_CLIPUNIONFRONT D3DCLIP_FRONT
#define D3DSTATUS_CLIPUNIONBACK D3DCLIP_BACK
#define D3DSTATUS_CLIPUNIONGEN0 D3DCLIP_GEN0
#define D3DSTATUS_CLIPUNIONGEN1 D3DCLIP_GEN1
#define D3DSTATUS_CLIPUNIONGEN2 D3DCLIP_GEN2
#define D3DSTATUS_CLIPUNIONGEN3 D3DCLIP_GEN3
#define D3DSTATUS_CLIPUNIONGEN4 D3DCLIP_GEN4
#define D3DSTATUS_CLIPUNIONGEN5 D3DCLIP_GEN5
#define D3DSTATUS_CLIPINTERSECTIONLEFT 0x00001000u
#define D3DSTATUS_CLIPINTERSECTIONRIGHT 0x00002000u
#define D3DSTATUS_CLIPINTERSECTIONTOP 0x00004000u
#define D3DSTATUS_CLIPINTERSECTIONBOTTOM 0x00008000u
#define D3DSTATUS_CLIPINTERSECTIONFRONT 0x00010000u
#define D3DSTATUS_CLIPINTERSECTIONBACK 0x00020000u
#define D3DSTATUS_CLIPINTERSECTIONGEN0 0x00040000u
#define D3DSTATUS_CLIPINTERSECTIONGEN1 0x00080000u
#define D3DSTATUS_CLIPINTERSECTIONGEN2 0x00100000u
#define D3DSTATUS_CLIPINTERSECTIONGEN3 0x00200000u
#define D3DSTATUS_CLIPINTERSECTIONGEN4 0x00400000u
#define D3DSTATUS_CLIPINTERSECTIONGEN5 0x00800000u
#define D3DSTATUS_ZNOTVISIBLE 0x01000000u
#define D3DSTATUS_CLIPUNIONALL 0x00000FFFu
#define D3DSTATUS_CLIPINTERSECTIONALL 0x00FFF000u
#define D3DSTATUS_DEFAULT (D3DSTATUS_CLIPINTERSECTIONALL | D3DSTATUS_ZNOTVISIBLE)

// State blocks
enum D3DSTATEBLOCKTYPE : uint32_t { D3DSBT_ALL = 1, D3DSBT_PIXELSTATE = 2, D3DSBT_VERTEXSTATE = 3 };

// Cooperative level, Direct3D devices
#define D3DMAXLIGHTS_ACTIVE 8

// ---------------------------------------------------------------------------
// Interface identifiers
inline constexpr GUID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr GUID IID_IDirectDraw7 = {0x15e65ec0, 0x3b9c, 0x11d2, {0xb9, 0x2f, 0x00, 0x60, 0x97, 0x97, 0xea, 0x5b}};
inline constexpr GUID IID_IDirectDrawSurface7 = {0x06675a80, 0x3b9b, 0x11d2, {0xb9, 0x2f, 0x00, 0x60, 0x97, 0x97, 0xea, 0x5b}};
inline constexpr GUID IID_IDirectDrawGammaControl = {0x69C11C3E, 0xB46B, 0x11D1, {0xAD, 0x7A, 0x00, 0xC0, 0x4F, 0xC2, 0x9B, 0x4E}};
inline constexpr GUID IID_IDirect3D7 = {0xf5049e77, 0x4861, 0x11d2, {0xa4, 0x07, 0x00, 0xa0, 0xc9, 0x06, 0x29, 0xa8}};
inline constexpr GUID IID_IDirect3DDevice7 = {0xf5049e79, 0x4861, 0x11d2, {0xa4, 0x07, 0x00, 0xa0, 0xc9, 0x06, 0x29, 0xa8}};
inline constexpr GUID IID_IDirect3DVertexBuffer7 = {0xf5049e7d, 0x4861, 0x11d2, {0xa4, 0x07, 0x00, 0xa0, 0xc9, 0x06, 0x29, 0xa8}};
// Device kinds for IDirect3D7::CreateDevice; each gives the same device here.
inline constexpr GUID IID_IDirect3DHALDevice = {0x84e63de0, 0x46aa, 0x11cf, {0x81, 0x6f, 0x00, 0x00, 0xc0, 0x20, 0x15, 0x6e}};
inline constexpr GUID IID_IDirect3DTnLHalDevice = {0xf5049e78, 0x4861, 0x11d2, {0xa4, 0x07, 0x00, 0xa0, 0xc9, 0x06, 0x29, 0xa8}};
inline constexpr GUID IID_IDirect3DRGBDevice = {0xa4665c60, 0x2673, 0x11cf, {0xa3, 0x1a, 0x00, 0xaa, 0x00, 0xb9, 0x33, 0x56}};
inline constexpr GUID IID_IDirect3DRefDevice = {0x50936643, 0x13e9, 0x11d1, {0x89, 0xaa, 0x00, 0xa0, 0xc9, 0x05, 0x41, 0x29}};

// ---------------------------------------------------------------------------
// Interfaces
class IDirectDraw7;
class IDirect3D7;
class IDirect3DDevice7;
class IDirectDrawSurface7;
class IDirect3DVertexBuffer7;
class IDirectDrawGammaControl;

class IUnknown {
 public:
  virtual HRESULT QueryInterface(REFIID riid, void** object) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  virtual ~IUnknown() = default;
};

// A surface: a texture level, the primary, a back buffer, a depth buffer or a
// plain off-screen surface. Textures are surfaces (QueryInterface for
// IID_IDirectDrawSurface7 gives the surface itself); mip levels are attached
// surfaces reached with GetAttachedSurface (DDSCAPS_TEXTURE | DDSCAPS_MIPMAP).
class IDirectDrawSurface7 : public IUnknown {
 public:
  // Lock: rect null for the whole surface. The description receives size, pitch
  // (bytes per row, or the level's byte count for DXT data with DDSD_LINEARSIZE),
  // pixel format and the pointer. A second Lock before Unlock fails.
  virtual HRESULT Lock(RECT* rect, DDSURFACEDESC2* desc, DWORD flags, HANDLE event) = 0;
  virtual HRESULT Unlock(RECT* rect) = 0;
  virtual HRESULT GetSurfaceDesc(DDSURFACEDESC2* desc) = 0;
  virtual HRESULT GetPixelFormat(DDPIXELFORMAT* format) = 0;
  virtual HRESULT GetCaps(DDSCAPS2* caps) = 0;
  virtual HRESULT GetAttachedSurface(DDSCAPS2* caps, IDirectDrawSurface7** surface) = 0;
  virtual HRESULT Blt(RECT* destRect, IDirectDrawSurface7* src, RECT* srcRect, DWORD flags, DDBLTFX* fx) = 0;
  virtual HRESULT BltFast(DWORD x, DWORD y, IDirectDrawSurface7* src, RECT* srcRect, DWORD trans) = 0;
  virtual HRESULT Flip(IDirectDrawSurface7* target, DWORD flags) = 0;
  virtual HRESULT SetColorKey(DWORD flags, DDCOLORKEY* key) = 0;
  virtual HRESULT GetColorKey(DWORD flags, DDCOLORKEY* key) = 0;
  virtual HRESULT IsLost() = 0;
  virtual HRESULT Restore() = 0;
  virtual HRESULT GetDDInterface(void** directDraw) = 0;
  virtual HRESULT SetLOD(DWORD maxLOD) = 0;
  virtual HRESULT GetLOD(DWORD* maxLOD) = 0;
  virtual HRESULT SetPriority(DWORD priority) = 0;
  virtual HRESULT GetPriority(DWORD* priority) = 0;
  virtual HRESULT PageLock(DWORD flags) = 0;
  virtual HRESULT PageUnlock(DWORD flags) = 0;
};

// The 3x256 gamma ramp of the primary surface, through the window's gamma ramp.
// A display that refuses gamma ramps gives DDERR_UNSUPPORTED.
class IDirectDrawGammaControl : public IUnknown {
 public:
  virtual HRESULT GetGammaRamp(DWORD flags, DDGAMMARAMP* ramp) = 0;
  virtual HRESULT SetGammaRamp(DWORD flags, DDGAMMARAMP* ramp) = 0;
};

class IDirectDraw7 : public IUnknown {
 public:
  // Textures (DDSCAPS_TEXTURE, with DDSCAPS_MIPMAP|DDSCAPS_COMPLEX and
  // DDSD_MIPMAPCOUNT for a chain) and off-screen plain surfaces. Width, height
  // and pixel format are required; sizes above 8192 are refused.
  virtual HRESULT CreateSurface(DDSURFACEDESC2* desc, IDirectDrawSurface7** surface, IUnknown* outer) = 0;
  // GL does not tell its memory: whatever the caps, total is a fixed 256 MiB
  // (268,435,456 bytes) and free a fixed 192 MiB (201,326,592 bytes); DD_OK.
  virtual HRESULT GetAvailableVidMem(DDSCAPS2* caps, DWORD* total, DWORD* free) = 0;
  // DD_OK while the surfaces are in place. Surfaces are never lost on this
  // platform by themselves (only a test can lose them, qor/platform/platform_test.h).
  virtual HRESULT TestCooperativeLevel() = 0;
  virtual HRESULT RestoreAllSurfaces() = 0;
  virtual HRESULT SetCooperativeLevel(HWND window, DWORD flags) = 0;
  virtual HRESULT GetDisplayMode(DDSURFACEDESC2* desc) = 0;
  virtual HRESULT WaitForVerticalBlank(DWORD flags, HANDLE event) = 0;
};

class IDirect3DVertexBuffer7 : public IUnknown {
 public:
  // Lock gives the whole buffer and its size in bytes. DDLOCK_DISCARDCONTENTS
  // hands out fresh memory; DDLOCK_READONLY on a write-only buffer is refused.
  virtual HRESULT Lock(DWORD flags, void** data, DWORD* size) = 0;
  virtual HRESULT Unlock() = 0;
  virtual HRESULT GetVertexBufferDesc(D3DVERTEXBUFFERDESC* desc) = 0;
  // After Optimize the buffer can no longer be locked (D3DERR_VERTEXBUFFEROPTIMIZED).
  virtual HRESULT Optimize(IDirect3DDevice7* device, DWORD flags) = 0;
  // Transforms (and lights) vertices of source into this buffer, which must
  // hold D3DFVF_XYZRHW vertices.
  virtual HRESULT ProcessVertices(DWORD vertexOp, DWORD destIndex, DWORD count, IDirect3DVertexBuffer7* source,
                                  DWORD sourceIndex, IDirect3DDevice7* device, DWORD flags) = 0;
};

class IDirect3D7 : public IUnknown {
 public:
  virtual HRESULT CreateDevice(REFCLSID deviceKind, IDirectDrawSurface7* target, IDirect3DDevice7** device) = 0;
  virtual HRESULT CreateVertexBuffer(D3DVERTEXBUFFERDESC* desc, IDirect3DVertexBuffer7** buffer, DWORD flags) = 0;
  virtual HRESULT EvictManagedTextures() = 0;
};

class IDirect3DDevice7 : public IUnknown {
 public:
  virtual HRESULT GetCaps(D3DDEVICEDESC7* desc) = 0;
  virtual HRESULT GetDirect3D(IDirect3D7** d3d) = 0;
  virtual HRESULT GetRenderTarget(IDirectDrawSurface7** target) = 0;

  // Scene: a BeginScene inside a scene fails (D3DERR_SCENE_IN_SCENE), EndScene
  // outside one fails (D3DERR_SCENE_NOT_IN_SCENE).
  virtual HRESULT BeginScene() = 0;
  virtual HRESULT EndScene() = 0;
  // Clears the viewport (or the given rectangles inside it).
  virtual HRESULT Clear(DWORD count, D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) = 0;

  virtual HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) = 0;
  virtual HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) = 0;
  // Transform := matrix × transform.
  virtual HRESULT MultiplyTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) = 0;
  virtual HRESULT SetViewport(D3DVIEWPORT7* viewport) = 0;
  virtual HRESULT GetViewport(D3DVIEWPORT7* viewport) = 0;
  virtual HRESULT SetMaterial(D3DMATERIAL7* material) = 0;
  virtual HRESULT GetMaterial(D3DMATERIAL7* material) = 0;
  virtual HRESULT SetLight(DWORD index, D3DLIGHT7* light) = 0;
  virtual HRESULT GetLight(DWORD index, D3DLIGHT7* light) = 0;
  // At most 8 lights are enabled at a time; a ninth is refused.
  virtual HRESULT LightEnable(DWORD index, BOOL enable) = 0;
  virtual HRESULT GetLightEnable(DWORD index, BOOL* enable) = 0;
  virtual HRESULT SetClipPlane(DWORD index, float* plane) = 0;
  virtual HRESULT GetClipPlane(DWORD index, float* plane) = 0;

  virtual HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) = 0;
  virtual HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) = 0;
  virtual HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE state, DWORD value) = 0;
  virtual HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE state, DWORD* value) = 0;
  // The device holds a reference to each bound texture.
  virtual HRESULT SetTexture(DWORD stage, IDirectDrawSurface7* texture) = 0;
  virtual HRESULT GetTexture(DWORD stage, IDirectDrawSurface7** texture) = 0;
  virtual HRESULT PreLoad(IDirectDrawSurface7* texture) = 0;
  virtual HRESULT ValidateDevice(DWORD* passes) = 0;

  // State blocks: between Begin and End the recordable calls (render and stage
  // states, textures, transforms, viewport, material, lights, clip planes) are
  // recorded and not applied.
  virtual HRESULT BeginStateBlock() = 0;
  virtual HRESULT EndStateBlock(DWORD* handle) = 0;
  virtual HRESULT ApplyStateBlock(DWORD handle) = 0;
  virtual HRESULT CaptureStateBlock(DWORD handle) = 0;
  virtual HRESULT DeleteStateBlock(DWORD handle) = 0;
  virtual HRESULT CreateStateBlock(D3DSTATEBLOCKTYPE type, DWORD* handle) = 0;

  // Drawing, inside or outside a scene. Indices are 16-bit and must lie below
  // the vertex count (DDERR_INVALIDPARAMS otherwise); for the VB forms they
  // count from the start vertex, and start + count must fit in the buffer.
  // At most 65,535 vertices per call; none while a state block is recorded.
  virtual HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, DWORD fvf, void* vertices, DWORD vertexCount, DWORD flags) = 0;
  virtual HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, DWORD fvf, void* vertices, DWORD vertexCount,
                                       WORD* indices, DWORD indexCount, DWORD flags) = 0;
  virtual HRESULT DrawPrimitiveVB(D3DPRIMITIVETYPE type, IDirect3DVertexBuffer7* buffer, DWORD startVertex,
                                  DWORD vertexCount, DWORD flags) = 0;
  virtual HRESULT DrawIndexedPrimitiveVB(D3DPRIMITIVETYPE type, IDirect3DVertexBuffer7* buffer, DWORD startVertex,
                                         DWORD vertexCount, WORD* indices, DWORD indexCount, DWORD flags) = 0;

  // One clip-status word per sphere (D3DSTATUS_CLIPUNION* for planes a sphere
  // crosses or lies outside, D3DSTATUS_CLIPINTERSECTION* for planes it lies
  // wholly outside), against the frustum of world × view × projection and the
  // enabled user clip planes. Works on the null device too.
  virtual HRESULT ComputeSphereVisibility(D3DVECTOR* centres, float* radii, DWORD count, DWORD flags,
                                          DWORD* results) = 0;
  virtual HRESULT SetClipStatus(D3DCLIPSTATUS* status) = 0;
  virtual HRESULT GetClipStatus(D3DCLIPSTATUS* status) = 0;
};

// ---------------------------------------------------------------------------
// Platform extras

// Per-frame counters of a device. "Current" counts since the last BeginScene
// (or reset); "last frame" holds what the previous scene counted.
struct QorDeviceCounters {
  uint32_t drawCalls;       // Draw*Primitive* calls that drew
  uint32_t primitives;      // points, lines or triangles drawn
  uint32_t vertices;        // vertices referenced by draws (index count for indexed draws)
  uint32_t stateChanges;    // SetRenderState, SetTextureStageState and SetTransform calls
  uint32_t textureBinds;    // SetTexture calls that changed a stage's texture
  uint32_t stateBlockApplies;
};
QORPLATFORM_API HRESULT qorDevice_GetCounters(IDirect3DDevice7* device, QorDeviceCounters* current,
                                              QorDeviceCounters* lastFrame);
QORPLATFORM_API HRESULT qorDevice_ResetCounters(IDirect3DDevice7* device);

// A null device with its DirectDraw and Direct3D objects: no window and no GL;
// every state is stored and returned, drawing is checked and counted. Any out
// pointer may be null (that object is then not handed out).
QORPLATFORM_API HRESULT qorDevice_CreateNull(IDirectDraw7** directDraw, IDirect3D7** direct3D,
                                             IDirect3DDevice7** device);
// 1 for a null device, 0 for a device drawing with GL.
QORPLATFORM_API int qorDevice_IsNull(IDirect3DDevice7* device);

// Sphere visibility without a device: results as ComputeSphereVisibility for
// the combined matrix world × view × projection and up to 6 user planes
// (a, b, c, d with a·x + b·y + c·z + d >= 0 inside; planeCount 0 for none).
QORPLATFORM_API void qorDevice_SphereVisibility(const D3DMATRIX* worldViewProjection, const float (*userPlanes)[4],
                                                DWORD planeCount, const D3DVECTOR* centres, const float* radii,
                                                DWORD count, DWORD* results);

// Size in bytes of one vertex of a flexible vertex format, 0 for a format
// without a position or with bits that are not defined.
QORPLATFORM_API DWORD qorDevice_FVFVertexSize(DWORD fvf);
