/*
 * Gives the graphics code and the device one set of numbers and plain records to exchange, and
 * keeps no state of its own. Enumerations have a fixed 32-bit unsigned base, so their values can
 * be held in the uint32_t fields and tables that state code uses. Records start from member
 * defaults, which are not always zero, so clearing one with memset gives different contents from
 * constructing it. A few constexpr helpers test a result, pack a colour, build an identity matrix
 * and derive a vertex size from its format bits.
 */
#pragma once
// Codes and records of the Direct3D 8-style device (qv_d3d8_device.h). The
// numeric values are those of the interface the graphics code was written
// against, for just what that code uses; the names are ours. No GL here.
#include <cstdint>

// A forward declaration is enough, because QvD3DPresentParameters holds only a pointer to the
// window.
struct QvSysWindow;

using QvD3DResult = int32_t;
constexpr QvD3DResult QVD3D_OK = 0;
// The error codes have their top bit set, so the cast to int32_t makes them negative: 0x8876086C
// becomes -2005530516. QvD3DSucceeded depends on that sign.
constexpr QvD3DResult QVD3DERR_INVALIDCALL = static_cast<int32_t>(0x8876086Cu);
constexpr QvD3DResult QVD3DERR_NOTAVAILABLE = static_cast<int32_t>(0x8876086Au);
constexpr QvD3DResult QVD3DERR_DEVICELOST = static_cast<int32_t>(0x88760868u);
constexpr QvD3DResult QVD3DERR_DEVICENOTRESET = static_cast<int32_t>(0x88760869u);
constexpr QvD3DResult QVD3DERR_OUTOFVIDEOMEMORY = static_cast<int32_t>(0x8876017Cu);
constexpr QvD3DResult QVD3DERR_NOTFOUND = static_cast<int32_t>(0x88760866u);
constexpr QvD3DResult QVE_OUTOFMEMORY = static_cast<int32_t>(0x8007000Eu);
// Tests the sign and not equality with QVD3D_OK, so a positive code would also count as success.
constexpr bool QvD3DSucceeded(QvD3DResult r) { return r >= 0; }

constexpr uint32_t QVD3D_SDK_VERSION = 220;
constexpr uint32_t QVD3DADAPTER_DEFAULT = 0;

enum QvD3DDevType : uint32_t { QVD3DDEVTYPE_HAL = 1, QVD3DDEVTYPE_REF = 2, QVD3DDEVTYPE_SW = 3 };

// Colour, depth and buffer formats share one number space, which lets QvD3DSurfaceDesc and
// QvD3DBufferDesc use the same Format type. The values have gaps, so they are no dense table
// index.
enum QvD3DFormat : uint32_t {
    QVD3DFMT_UNKNOWN = 0,
    QVD3DFMT_R8G8B8 = 20, QVD3DFMT_A8R8G8B8 = 21, QVD3DFMT_X8R8G8B8 = 22, QVD3DFMT_R5G6B5 = 23,
    QVD3DFMT_X1R5G5B5 = 24, QVD3DFMT_A1R5G5B5 = 25, QVD3DFMT_A4R4G4B4 = 26, QVD3DFMT_X4R4G4B4 = 30,
    QVD3DFMT_V8U8 = 60, QVD3DFMT_L6V5U5 = 61, QVD3DFMT_X8L8V8U8 = 62,
    QVD3DFMT_D24S8 = 75, QVD3DFMT_D24X8 = 77, QVD3DFMT_D16 = 80,
    QVD3DFMT_VERTEXDATA = 100, QVD3DFMT_INDEX16 = 101, QVD3DFMT_INDEX32 = 102,
};

enum QvD3DResourceType : uint32_t { QVD3DRTYPE_SURFACE = 1, QVD3DRTYPE_TEXTURE = 3,
                                    QVD3DRTYPE_VERTEXBUFFER = 6, QVD3DRTYPE_INDEXBUFFER = 7 };

// Behaviour flags of CreateDevice.
constexpr uint32_t QVD3DCREATE_SOFTWARE_VERTEXPROCESSING = 0x20;
// These are single bits to be combined: hardware processing on a pure device is 0x40 | 0x10 =
// 0x50.
constexpr uint32_t QVD3DCREATE_HARDWARE_VERTEXPROCESSING = 0x40;
constexpr uint32_t QVD3DCREATE_MIXED_VERTEXPROCESSING = 0x80;
constexpr uint32_t QVD3DCREATE_PUREDEVICE = 0x10;

enum QvD3DSwapEffect : uint32_t { QVD3DSWAPEFFECT_DISCARD = 1, QVD3DSWAPEFFECT_FLIP = 2, QVD3DSWAPEFFECT_COPY = 3 };
constexpr uint32_t QVD3DPRESENT_INTERVAL_DEFAULT = 0;
constexpr uint32_t QVD3DPRESENT_INTERVAL_ONE = 1;
// Uses the top bit, so it must stay in an unsigned 32-bit field; it is a value of its own and not
// a count of intervals.
constexpr uint32_t QVD3DPRESENT_INTERVAL_IMMEDIATE = 0x80000000u;

// Render states (only those the graphics code uses; values are the interface's).
enum QvD3DRenderStateType : uint32_t {
    // State values travel as 32-bit words. In Direct3D 8 the fog start, end and density words
    // carry the bits of a float, so they must be reinterpreted and not converted as integers.
    QVD3DRS_ZENABLE = 7, QVD3DRS_FILLMODE = 8, QVD3DRS_SHADEMODE = 9, QVD3DRS_ZWRITEENABLE = 14,
    QVD3DRS_ALPHATESTENABLE = 15, QVD3DRS_LASTPIXEL = 16, QVD3DRS_SRCBLEND = 19, QVD3DRS_DESTBLEND = 20,
    QVD3DRS_CULLMODE = 22, QVD3DRS_ZFUNC = 23, QVD3DRS_ALPHAREF = 24, QVD3DRS_ALPHAFUNC = 25,
    QVD3DRS_DITHERENABLE = 26, QVD3DRS_ALPHABLENDENABLE = 27, QVD3DRS_FOGENABLE = 28,
    QVD3DRS_SPECULARENABLE = 29, QVD3DRS_FOGCOLOR = 34, QVD3DRS_FOGTABLEMODE = 35,
    QVD3DRS_FOGSTART = 36, QVD3DRS_FOGEND = 37, QVD3DRS_FOGDENSITY = 38, QVD3DRS_EDGEANTIALIAS = 40,
    QVD3DRS_ZBIAS = 47, QVD3DRS_RANGEFOGENABLE = 48, QVD3DRS_STENCILENABLE = 52,
    QVD3DRS_TEXTUREFACTOR = 60, QVD3DRS_CLIPPING = 136, QVD3DRS_LIGHTING = 137, QVD3DRS_AMBIENT = 139,
    QVD3DRS_FOGVERTEXMODE = 140, QVD3DRS_COLORVERTEX = 141, QVD3DRS_LOCALVIEWER = 142,
    QVD3DRS_NORMALIZENORMALS = 143, QVD3DRS_DIFFUSEMATERIALSOURCE = 145,
    QVD3DRS_SPECULARMATERIALSOURCE = 146, QVD3DRS_AMBIENTMATERIALSOURCE = 147,
    QVD3DRS_EMISSIVEMATERIALSOURCE = 148, QVD3DRS_VERTEXBLEND = 151, QVD3DRS_CLIPPLANEENABLE = 152,
    QVD3DRS_POINTSIZE = 154, QVD3DRS_MULTISAMPLEANTIALIAS = 161, QVD3DRS_INDEXEDVERTEXBLENDENABLE = 167,
    QVD3DRS_COLORWRITEENABLE = 168, QVD3DRS_BLENDOP = 171,
};
// One more than the highest state, QVD3DRS_BLENDOP = 171. Adding a state with a larger number
// means raising this too, or tables sized by it are overrun.
constexpr uint32_t QVD3D_RENDERSTATE_COUNT = 172;   // size of a table indexed by render state

enum QvD3DZBufferType : uint32_t { QVD3DZB_FALSE = 0, QVD3DZB_TRUE = 1 };
enum QvD3DFillMode : uint32_t { QVD3DFILL_POINT = 1, QVD3DFILL_WIREFRAME = 2, QVD3DFILL_SOLID = 3 };
enum QvD3DShadeMode : uint32_t { QVD3DSHADE_FLAT = 1, QVD3DSHADE_GOURAUD = 2 };
// The name tells which winding is thrown away, not which one is kept.
enum QvD3DCull : uint32_t { QVD3DCULL_NONE = 1, QVD3DCULL_CW = 2, QVD3DCULL_CCW = 3 };
// Value minus one is a set of bits: 1 passes less, 2 passes equal, 4 passes greater. LESSEQUAL is
// 4 - 1 = 3 = 1 | 2, and ALWAYS is 8 - 1 = 7. Zero is not a valid function.
enum QvD3DCmpFunc : uint32_t {
    QVD3DCMP_NEVER = 1, QVD3DCMP_LESS = 2, QVD3DCMP_EQUAL = 3, QVD3DCMP_LESSEQUAL = 4,
    QVD3DCMP_GREATER = 5, QVD3DCMP_NOTEQUAL = 6, QVD3DCMP_GREATEREQUAL = 7, QVD3DCMP_ALWAYS = 8,
};
enum QvD3DBlend : uint32_t {
    QVD3DBLEND_ZERO = 1, QVD3DBLEND_ONE = 2, QVD3DBLEND_SRCCOLOR = 3, QVD3DBLEND_INVSRCCOLOR = 4,
    QVD3DBLEND_SRCALPHA = 5, QVD3DBLEND_INVSRCALPHA = 6, QVD3DBLEND_DESTALPHA = 7,
    QVD3DBLEND_INVDESTALPHA = 8, QVD3DBLEND_DESTCOLOR = 9, QVD3DBLEND_INVDESTCOLOR = 10,
    QVD3DBLEND_SRCALPHASAT = 11, QVD3DBLEND_BOTHSRCALPHA = 12, QVD3DBLEND_BOTHINVSRCALPHA = 13,
};
enum QvD3DBlendOp : uint32_t {
    QVD3DBLENDOP_ADD = 1, QVD3DBLENDOP_SUBTRACT = 2, QVD3DBLENDOP_REVSUBTRACT = 3,
    QVD3DBLENDOP_MIN = 4, QVD3DBLENDOP_MAX = 5,
};
enum QvD3DFogMode : uint32_t { QVD3DFOG_NONE = 0, QVD3DFOG_EXP = 1, QVD3DFOG_EXP2 = 2, QVD3DFOG_LINEAR = 3 };
enum QvD3DMaterialColorSource : uint32_t { QVD3DMCS_MATERIAL = 0, QVD3DMCS_COLOR1 = 1, QVD3DMCS_COLOR2 = 2 };
// One bit for each of red, green, blue and alpha: 1 | 2 | 4 | 8 = 15.
constexpr uint32_t QVD3DCOLORWRITEENABLE_ALL = 15;

// Texture stage states.
enum QvD3DTextureStageStateType : uint32_t {
    QVD3DTSS_COLOROP = 1, QVD3DTSS_COLORARG1 = 2, QVD3DTSS_COLORARG2 = 3, QVD3DTSS_ALPHAOP = 4,
    QVD3DTSS_ALPHAARG1 = 5, QVD3DTSS_ALPHAARG2 = 6, QVD3DTSS_BUMPENVMAT00 = 7, QVD3DTSS_BUMPENVMAT01 = 8,
    QVD3DTSS_BUMPENVMAT10 = 9, QVD3DTSS_BUMPENVMAT11 = 10, QVD3DTSS_TEXCOORDINDEX = 11,
    QVD3DTSS_ADDRESSU = 13, QVD3DTSS_ADDRESSV = 14, QVD3DTSS_BORDERCOLOR = 15, QVD3DTSS_MAGFILTER = 16,
    QVD3DTSS_MINFILTER = 17, QVD3DTSS_MIPFILTER = 18, QVD3DTSS_MIPMAPLODBIAS = 19,
    QVD3DTSS_MAXMIPLEVEL = 20, QVD3DTSS_MAXANISOTROPY = 21, QVD3DTSS_BUMPENVLSCALE = 22,
    QVD3DTSS_BUMPENVLOFFSET = 23, QVD3DTSS_TEXTURETRANSFORMFLAGS = 24, QVD3DTSS_ADDRESSW = 25,
    QVD3DTSS_COLORARG0 = 26, QVD3DTSS_ALPHAARG0 = 27, QVD3DTSS_RESULTARG = 28,
};
// One more than QVD3DTSS_RESULTARG = 28, so a state number indexes a table directly; slots 0 and
// 12 have no state here. A table for all stages has 8 * 29 = 232 entries.
constexpr uint32_t QVD3D_TSS_COUNT = 29;
constexpr uint32_t QVD3D_MAX_STAGES = 8;

// Numbering starts at 1, which is why QvD3DCaps::TextureOpCaps uses bit op - 1: MODULATE = 4 is
// bit 3 (0x8), and LERP = 26 is bit 25. A new operation must stay at 32 or below to fit that word.
enum QvD3DTextureOp : uint32_t {
    QVD3DTOP_DISABLE = 1, QVD3DTOP_SELECTARG1 = 2, QVD3DTOP_SELECTARG2 = 3, QVD3DTOP_MODULATE = 4,
    QVD3DTOP_MODULATE2X = 5, QVD3DTOP_MODULATE4X = 6, QVD3DTOP_ADD = 7, QVD3DTOP_ADDSIGNED = 8,
    QVD3DTOP_ADDSIGNED2X = 9, QVD3DTOP_SUBTRACT = 10, QVD3DTOP_ADDSMOOTH = 11,
    QVD3DTOP_BLENDDIFFUSEALPHA = 12, QVD3DTOP_BLENDTEXTUREALPHA = 13, QVD3DTOP_BLENDFACTORALPHA = 14,
    QVD3DTOP_BLENDTEXTUREALPHAPM = 15, QVD3DTOP_BLENDCURRENTALPHA = 16, QVD3DTOP_PREMODULATE = 17,
    QVD3DTOP_MODULATEALPHA_ADDCOLOR = 18, QVD3DTOP_MODULATECOLOR_ADDALPHA = 19,
    QVD3DTOP_MODULATEINVALPHA_ADDCOLOR = 20, QVD3DTOP_MODULATEINVCOLOR_ADDALPHA = 21,
    QVD3DTOP_BUMPENVMAP = 22, QVD3DTOP_BUMPENVMAPLUMINANCE = 23, QVD3DTOP_DOTPRODUCT3 = 24,
    QVD3DTOP_MULTIPLYADD = 25, QVD3DTOP_LERP = 26,
};
// Texture arguments: a selector in the low bits plus modifiers.
constexpr uint32_t QVD3DTA_SELECTMASK = 0x0F, QVD3DTA_DIFFUSE = 0, QVD3DTA_CURRENT = 1,
                   QVD3DTA_TEXTURE = 2, QVD3DTA_TFACTOR = 3, QVD3DTA_SPECULAR = 4, QVD3DTA_TEMP = 5,
                   QVD3DTA_COMPLEMENT = 0x10, QVD3DTA_ALPHAREPLICATE = 0x20;
// NONE is meaningful for the mip filter, where it turns mipmapping off.
enum QvD3DTextureFilter : uint32_t { QVD3DTEXF_NONE = 0, QVD3DTEXF_POINT = 1, QVD3DTEXF_LINEAR = 2,
                                     QVD3DTEXF_ANISOTROPIC = 3 };
enum QvD3DTextureAddress : uint32_t { QVD3DTADDRESS_WRAP = 1, QVD3DTADDRESS_MIRROR = 2, QVD3DTADDRESS_CLAMP = 3,
                                      QVD3DTADDRESS_BORDER = 4, QVD3DTADDRESS_MIRRORONCE = 5 };
// The counts are numbers, not bits: COUNT3 equals COUNT1 | COUNT2, so compare them after removing
// PROJECTED. Three coordinates with projection are 3 | 256 = 259.
constexpr uint32_t QVD3DTTFF_DISABLE = 0, QVD3DTTFF_COUNT1 = 1, QVD3DTTFF_COUNT2 = 2, QVD3DTTFF_COUNT3 = 3,
                   QVD3DTTFF_COUNT4 = 4, QVD3DTTFF_PROJECTED = 256;
// TEXCOORDINDEX: the coordinate set in the low bits, a generator in the high word.
constexpr uint32_t QVD3DTSS_TCI_PASSTHRU = 0x00000, QVD3DTSS_TCI_CAMERASPACENORMAL = 0x10000,
                   QVD3DTSS_TCI_CAMERASPACEPOSITION = 0x20000,
                   QVD3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR = 0x30000;

// Texture matrices follow TEXTURE0 one per stage, so stage n is 16 + n and stage 7 is 23. WORLD
// lies far beyond them, so a compact table needs a mapping.
enum QvD3DTransformStateType : uint32_t {
    QVD3DTS_VIEW = 2, QVD3DTS_PROJECTION = 3, QVD3DTS_TEXTURE0 = 16, QVD3DTS_WORLD = 256,
};

// Draws count primitives, not vertices: n triangles take 3n vertices as a list but n + 2 as a
// strip or fan, so 10 triangles need 30 or 12.
enum QvD3DPrimitiveType : uint32_t {
    QVD3DPT_POINTLIST = 1, QVD3DPT_LINELIST = 2, QVD3DPT_LINESTRIP = 3, QVD3DPT_TRIANGLELIST = 4,
    QVD3DPT_TRIANGLESTRIP = 5, QVD3DPT_TRIANGLEFAN = 6,
};

// Flexible vertex format bits.
constexpr uint32_t QVD3DFVF_XYZ = 0x002, QVD3DFVF_XYZRHW = 0x004, QVD3DFVF_POSITION_MASK = 0x00E,
                   QVD3DFVF_NORMAL = 0x010, QVD3DFVF_DIFFUSE = 0x040, QVD3DFVF_SPECULAR = 0x080,
                   QVD3DFVF_TEXCOUNT_MASK = 0xF00, QVD3DFVF_TEXCOUNT_SHIFT = 8, QVD3DFVF_TEX1 = 0x100,
                   QVD3DFVF_TEX2 = 0x200, QVD3DFVF_TEX3 = 0x300, QVD3DFVF_TEX4 = 0x400;

constexpr uint32_t QVD3DUSAGE_RENDERTARGET = 0x1, QVD3DUSAGE_DEPTHSTENCIL = 0x2, QVD3DUSAGE_WRITEONLY = 0x8,
                   QVD3DUSAGE_DYNAMIC = 0x200;
// DEFAULT is zero, yet the surface and buffer records start as MANAGED, so set the pool explicitly
// when it matters.
enum QvD3DPool : uint32_t { QVD3DPOOL_DEFAULT = 0, QVD3DPOOL_MANAGED = 1, QVD3DPOOL_SYSTEMMEM = 2 };
// DISCARD gives up the old contents of the whole buffer, while NOOVERWRITE is the caller's promise
// to leave data already used by draws untouched.
constexpr uint32_t QVD3DLOCK_READONLY = 0x10, QVD3DLOCK_NOSYSLOCK = 0x800, QVD3DLOCK_NOOVERWRITE = 0x1000,
                   QVD3DLOCK_DISCARD = 0x2000, QVD3DLOCK_NO_DIRTY_UPDATE = 0x8000;
// Separate bits, so one clear can cover several targets: all three are 1 | 2 | 4 = 7.
constexpr uint32_t QVD3DCLEAR_TARGET = 1, QVD3DCLEAR_ZBUFFER = 2, QVD3DCLEAR_STENCIL = 4;

enum QvD3DLightType : uint32_t { QVD3DLIGHT_POINT = 1, QVD3DLIGHT_SPOT = 2, QVD3DLIGHT_DIRECTIONAL = 3 };
enum QvD3DStateBlockType : uint32_t { QVD3DSBT_ALL = 1, QVD3DSBT_PIXELSTATE = 2, QVD3DSBT_VERTEXSTATE = 3 };

constexpr uint32_t QVD3DVTXPCAPS_DIRECTIONALLIGHTS = 0x8, QVD3DVTXPCAPS_POSITIONALLIGHTS = 0x10,
                   QVD3DVTXPCAPS_LOCALVIEWER = 0x20;
constexpr uint32_t QVD3DPTEXTURECAPS_POW2 = 0x2, QVD3DPTEXTURECAPS_ALPHA = 0x4,
                   QVD3DPTEXTURECAPS_SQUAREONLY = 0x20, QVD3DPTEXTURECAPS_MIPMAP = 0x4000;
constexpr uint32_t QVD3DDEVCAPS_HWTRANSFORMANDLIGHT = 0x10000, QVD3DDEVCAPS_PUREDEVICE = 0x100000;

// A D3DCOLOR: 0xAARRGGBB, stored in memory as B, G, R, A bytes.
using QvD3DColor = uint32_t;
// Each channel is cut to its low 8 bits, not clamped, so 256 becomes 0. Arguments 255, 128, 64, 32
// give 0xFF804020.
constexpr QvD3DColor QvD3DColorArgb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
    return ((a & 0xFF) << 24) | ((r & 0xFF) << 16) | ((g & 0xFF) << 8) | (b & 0xFF);
}

// Alpha starts at 0, so a colour with only r, g and b filled in is fully transparent.
struct QvD3DColorValue { float r = 0, g = 0, b = 0, a = 0; };
struct QvD3DVector { float x = 0, y = 0, z = 0; };
// Row-vector convention: a point p transforms as p * M; m[3][0..2] is the translation.
struct QvD3DMatrix { float m[4][4] = {}; };
// A default-built QvD3DMatrix is all zeros, so only the diagonal needs setting here. Code that
// wants a neutral transform must call this and not rely on the default.
constexpr QvD3DMatrix QvD3DIdentity() {
    QvD3DMatrix r;
    r.m[0][0] = r.m[1][1] = r.m[2][2] = r.m[3][3] = 1.0f;
    return r;
}

// Because the far edges are exclusive, width is x2 - x1: from 10 to 20 covers 10 pixels, and the
// default rectangle is empty.
struct QvD3DRect { int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0; };   // x2, y2 exclusive
struct QvD3DPoint { int32_t x = 0, y = 0; };

// A surface or texture level: format, usage, pool, size in bytes and pixels.
struct QvD3DSurfaceDesc {
    QvD3DFormat Format = QVD3DFMT_UNKNOWN;
    QvD3DResourceType Type = QVD3DRTYPE_SURFACE;
    uint32_t Usage = 0;
    QvD3DPool Pool = QVD3DPOOL_MANAGED;
    uint32_t Size = 0;
    uint32_t MultiSampleType = 0;
    uint32_t Width = 0, Height = 0;
};

// A locked rectangle: the first byte and the distance between rows (for the
// block formats, between rows of 4x4 blocks).
struct QvD3DLockedRect {
    // Step between rows with this value and not with width times pixel size, since rows can be
    // padded. At a pitch of 256, row 3 begins 768 bytes after pBits.
    int32_t Pitch = 0;
    void* pBits = nullptr;
};

struct QvD3DViewport {
    // The size starts at 0, so a viewport must be filled in before it covers anything; only the
    // depth range has a usable default.
    uint32_t X = 0, Y = 0, Width = 0, Height = 0;
    float MinZ = 0.0f, MaxZ = 1.0f;
};

struct QvD3DMaterial {
    QvD3DColorValue Diffuse, Ambient, Specular, Emissive;
    float Power = 0.0f;
};

struct QvD3DLight {
    // Held as a plain integer, so assigning a QvD3DLightType works but reading it back needs a
    // cast.
    uint32_t Type = QVD3DLIGHT_DIRECTIONAL;
    QvD3DColorValue Diffuse, Specular, Ambient;
    QvD3DVector Position, Direction;
    // In Direct3D lighting, point and spot lights are scaled by 1 / (A0 + A1*d + A2*d*d), so the
    // three factors must not all stay 0. With A0 = 1, A1 = 0 and A2 = 0.01, a distance of 10 gives
    // 1 / 2. Theta and Phi are the inner and outer spot cone angles in radians.
    float Range = 0, Falloff = 0, Attenuation0 = 0, Attenuation1 = 0, Attenuation2 = 0, Theta = 0, Phi = 0;
};

struct QvD3DPresentParameters {
    uint32_t BackBufferWidth = 0, BackBufferHeight = 0;      // 0: the window's client size
    QvD3DFormat BackBufferFormat = QVD3DFMT_UNKNOWN;
    uint32_t BackBufferCount = 1;
    uint32_t MultiSampleType = 0;
    QvD3DSwapEffect SwapEffect = QVD3DSWAPEFFECT_DISCARD;
    QvSysWindow* hDeviceWindow = nullptr;                    // null: headless (offscreen back buffer)
    bool Windowed = true;
    bool EnableAutoDepthStencil = true;
    // D16 has no stencil bits; a caller that uses the stencil states must ask for D24S8 instead.
    QvD3DFormat AutoDepthStencilFormat = QVD3DFMT_D16;
    uint32_t Flags = 0;
    uint32_t FullScreen_RefreshRateInHz = 0;
    uint32_t FullScreen_PresentationInterval = QVD3DPRESENT_INTERVAL_DEFAULT;
};

struct QvD3DDisplayMode {
    uint32_t Width = 0, Height = 0, RefreshRate = 0;
    QvD3DFormat Format = QVD3DFMT_UNKNOWN;
};

struct QvD3DAdapterIdentifier {
    // Both arrays start zeroed, so text of up to 511 characters stays terminated.
    char Driver[512] = {};
    char Description[512] = {};
    uint32_t VendorId = 0, DeviceId = 0;
};

// The capabilities the graphics code reads.
struct QvD3DCaps {
    // Apart from the device type, capabilities start at 0, meaning unsupported or none until they
    // are filled in.
    QvD3DDevType DeviceType = QVD3DDEVTYPE_HAL;
    uint32_t DevCaps = 0, TextureCaps = 0, VertexProcessingCaps = 0;
    uint32_t MaxTextureWidth = 0, MaxTextureHeight = 0;
    uint32_t MaxTextureBlendStages = 0, MaxSimultaneousTextures = 0;
    uint32_t MaxActiveLights = 0;
    uint32_t MaxPrimitiveCount = 0, MaxVertexIndex = 0, MaxStreams = 0, MaxStreamStride = 0;
    uint32_t VertexShaderVersion = 0, PixelShaderVersion = 0;
    // Bit (op - 1) for every texture-stage operation the generated combiners draw.
    uint32_t TextureOpCaps = 0;
};

struct QvD3DBufferDesc {
    QvD3DFormat Format = QVD3DFMT_UNKNOWN;
    // Defaults describe a vertex buffer; an index buffer must set Type itself, and its Format to
    // INDEX16 or INDEX32.
    QvD3DResourceType Type = QVD3DRTYPE_VERTEXBUFFER;
    uint32_t Usage = 0;
    QvD3DPool Pool = QVD3DPOOL_MANAGED;
    uint32_t Size = 0;
    uint32_t FVF = 0;
};

// Vertex size in bytes of an FVF code; 0 when the position part is not XYZ or XYZRHW.
constexpr uint32_t QvD3DFvfStride(uint32_t fvf) {
    uint32_t size = 0;
    // The position bits are compared as one masked value, not tested singly, so formats with blend
    // weights, such as 0x006, reach the default and give 0. Callers must check for 0 before
    // dividing by the stride.
    switch (fvf & QVD3DFVF_POSITION_MASK) {
    case QVD3DFVF_XYZ: size = 12; break;
    case QVD3DFVF_XYZRHW: size = 16; break;
    default: return 0;
    }
    if (fvf & QVD3DFVF_NORMAL) size += 12;
    // Diffuse and specular are packed 4-byte colours, unlike the normal, which is three floats.
    if (fvf & QVD3DFVF_DIFFUSE) size += 4;
    if (fvf & QVD3DFVF_SPECULAR) size += 4;
    // The set count is a number in bits 8 to 11, so it can read 0 to 15. XYZ | NORMAL | TEX2 is
    // 0x212: the count is 2 and the size 12 + 12 + 16 = 40.
    const uint32_t texCount = (fvf & QVD3DFVF_TEXCOUNT_MASK) >> QVD3DFVF_TEXCOUNT_SHIFT;
    if (texCount > 8) return 0;
    // Each coordinate set counts as two floats. XYZRHW | DIFFUSE | TEX1 is 0x144 and gives 16 + 4
    // + 8 = 28.
    return size + 8 * texCount;
}
