// The texture scenes of the acceptance table: stage operations and
// arguments, TEMP and RESULTARG, bump-env mapping, texture transforms and
// texgen, address modes with the border colour, the pixel programs and a
// render-target round trip. The first half draws them through the device;
// the second half computes their images from the rules (point sampling at
// texel centres, the stage operations in double precision) and never renders.
#include "qv_d3d8_device.h"
#include "qv_d3d8_golden.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace {

using qv_golden::Channel;
using qv_golden::FloatBits;
using qv_golden::Pack;
using qv_golden::Rgba;
using qv_golden::Unpack;

// ---- Shared parameters ----

constexpr QvD3DColor DIFFUSE = 0x9CC06040u, SPECULAR = 0x60307090u, TFACTOR = 0x70A050D0u;
// The drawn scenes and the computed images both read these values, so a change here moves both
// together. BACK is the clear colour on the device and the fill of the blank expected images.
constexpr QvD3DColor BACK = 0xFF404040u, BORDER = 0xC020E040u;
// A cell is as wide as the 4x4 textures, so in the stage scene one pixel shows exactly one texel.
constexpr uint32_t CELL = 4, COLUMNS = 12;

// Texture patterns, 0xAARRGGBB, row 0 at the top.
QvD3DColor T0(uint32_t x, uint32_t y) {
    // Meant for x and y from 0 to 3, where each channel fits in a byte: at x = 3 red is 0x30 +
    // 0xC0 = 0xF0. At x = 4 it would already overflow to 0x130.
    return QvD3DColorArgb(0x10 + 0x48 * ((x + y) & 3), 0x30 + 0x40 * x, 0xF0 - 0x30 * y, 0x20 + 0x38 * x);
}
// Also for 0 to 3. Alpha falls from 0xE0 to 0x2C as x grows, so alpha blends differ from column to
// column.
QvD3DColor T1(uint32_t x, uint32_t y) {
    return QvD3DColorArgb(0xE0 - 0x3C * x, 0xFF - 0x28 * y, 0x18 + 0x44 * y, 0x90 + 0x18 * x);
}
QvD3DColor T8(uint32_t x, uint32_t y) {   // 8x8
    // Red grows with x alone and green with y alone, so the colour of a pixel tells which texel
    // was sampled. At 7 both reach 0xE2, still inside a byte.
    return QvD3DColorArgb(0xFF, 0x10 + 0x1E * x, 0x10 + 0x1E * y, 0x80 + 0x10 * ((x ^ y) & 7));
}
// Bump offsets (-1, 0, 1 in units of 127) and luminance of the 8x8 bump map.
int BumpU(uint32_t x, uint32_t y) { return int((x + y) % 3) - 1; }
// Together with BumpU this gives each of the nine (U, V) pairs once in any 3x3 block of texels, so
// the matrix is tried with every combination of signs.
int BumpV(uint32_t x, uint32_t y) { return int((2 * x + y) % 3) - 1; }
// Gives 0x3F, 0x7F, 0xBF and 0xFF over four columns, then repeats.
uint32_t BumpL(uint32_t x, uint32_t) { return 0x3F + 0x40 * (x & 3); }
// The entries are multiples of 1/8 so that an offset moves the lookup by whole texels of the 8x8
// base texture. ExpectBump rounds to whole texels and depends on this.
constexpr float BUMP_MAT[4] = {0.125f, 0.25f, -0.125f, 0.125f};   // 00, 01, 10, 11
// A luminance of 0xFF becomes 0.5 + 0.25 = 0.75 and lower values give less, so the result stays
// inside 0..1 without saturating.
constexpr float LUM_SCALE = 0.5f, LUM_OFFSET = 0.25f;
// Loaded into constant register 1 for the second pixel program. It keeps red, halves green and
// clears blue and alpha.
constexpr float PS_TINT[4] = {1.0f, 0.5f, 0.0f, 0.0f};

// One stage of a cell: colour op and arguments 1, 2, 0, alpha likewise, result.
struct Stage {
    // Cells() fills these fields by position, so their order is part of the table: argument 0
    // comes after argument 2. The DISABLE default makes a stage left out of a cell end the
    // cascade.
    uint32_t op = QVD3DTOP_DISABLE, a1 = QVD3DTA_TEXTURE, a2 = QVD3DTA_CURRENT, a0 = QVD3DTA_CURRENT;
    uint32_t aop = QVD3DTOP_DISABLE, aa1 = QVD3DTA_TEXTURE, aa2 = QVD3DTA_CURRENT, aa0 = QVD3DTA_CURRENT;
    // Either CURRENT or TEMP; Combine writes the stage's output to the register named here.
    uint32_t result = QVD3DTA_CURRENT;
    // When false, DrawStageOps binds no texture to the stage and Combine uses white as its texel.
    bool textured = true;
};
// Stages run in index order until one has a disabled colour operation.
struct Cell { Stage s[3]; };

// A range test, so it relies on the codes of these operations being contiguous. They mix argument
// 1's alpha with its colour and are therefore not used as alpha operations in the table.
bool ColourOnly(uint32_t op) { return op >= QVD3DTOP_MODULATEALPHA_ADDCOLOR && op <= QVD3DTOP_MODULATEINVCOLOR_ADDALPHA; }

// The table: every operation on one stage, then stage combinations.
std::vector<Cell> Cells() {
    std::vector<Cell> cells;
    // ExpectStageOps makes its image three rows of 12 cells high, room for 36 cells. A longer
    // table needs a taller image there, or its pixels would be written past the end.
    for (uint32_t op = QVD3DTOP_SELECTARG1; op <= QVD3DTOP_LERP; ++op) {
        // The bump operations shift the lookup of the next stage, which a single-stage cell can't
        // show; DrawBump covers them.
        if (op == QVD3DTOP_BUMPENVMAP || op == QVD3DTOP_BUMPENVMAPLUMINANCE) continue;
        Cell c;
        // Operations that aren't used for alpha get a plain SELECTARG1 in the alpha slot. For
        // DOTPRODUCT3 that choice has no effect, since Combine writes the dot product to alpha as
        // well.
        const uint32_t alphaOp = ColourOnly(op) || op == QVD3DTOP_DOTPRODUCT3 ? QVD3DTOP_SELECTARG1 : op;
        // Argument 0 is the specular colour, which gives MULTIPLYADD and LERP a third input
        // distinct from the other two.
        c.s[0] = {op, QVD3DTA_TEXTURE, QVD3DTA_DIFFUSE, QVD3DTA_SPECULAR,
                  alphaOp, QVD3DTA_TEXTURE, QVD3DTA_DIFFUSE, QVD3DTA_SPECULAR};
        cells.push_back(c);
    }
    // NOT and REP are modifier bits to be combined with a register by OR; the other names select
    // the register itself.
    const uint32_t T = QVD3DTA_TEXTURE, D = QVD3DTA_DIFFUSE, C = QVD3DTA_CURRENT, F = QVD3DTA_TFACTOR,
                   S = QVD3DTA_SPECULAR, M = QVD3DTA_TEMP, NOT = QVD3DTA_COMPLEMENT, REP = QVD3DTA_ALPHAREPLICATE;
    // Stages left out are default-constructed, hence disabled.
    auto add = [&](Stage a, Stage b = {}, Stage c = {}) { cells.push_back({{a, b, c}}); };
    const uint32_t SEL = QVD3DTOP_SELECTARG1;
    // TEMP and RESULTARG: stage 0 writes the temporary register, stage 2 reads it.
    add({SEL, T, C, C, SEL, T, C, C, M}, {QVD3DTOP_MODULATE, T, D, C, SEL, D, C, C},
        {QVD3DTOP_ADD, M, C, C, QVD3DTOP_MODULATE, M, C, C, C, false});
    // Alpha is factor minus texture, which tests operand order and the clamp at zero: 0x70 - 0x10
    // leaves 0x60, while 0x70 - 0xE8 ends at 0.
    add({QVD3DTOP_MODULATE, T, F, C, QVD3DTOP_SUBTRACT, F, T, C});
    add({QVD3DTOP_ADD, T, S, C, QVD3DTOP_ADD, S, D, C});
    add({QVD3DTOP_MODULATE, T | NOT, D, C, SEL, D | NOT, C, C});
    // Shows the texture's alpha as a grey in the three colour channels.
    add({SEL, T | REP, C, C, SEL, T, C, C});
    // The cascade stops at the first disabled stage: stage 2 never runs.
    add({SEL, T, C, C, SEL, T, C, C}, {}, {SEL, F, C, C, SEL, F, C, C, C, false});
    // Stage 0 selects the diffuse colour, and PREMODULATE multiplies it by the texel of stage 1.
    // Stage 1 only passes the result on, but it must be enabled for that product to happen.
    add({QVD3DTOP_PREMODULATE, D, C, C, SEL, D, C, C}, {SEL, C, C, C, SEL, C, C, C});
    // The blend weight is the alpha left by stage 0, which is T0's alpha, while the blended
    // colours are T1 and diffuse.
    add({SEL, T, C, C, SEL, T, C, C}, {QVD3DTOP_BLENDCURRENTALPHA, T, D, C, SEL, C, C, C});
    // The texture factor in argument 0 weights each channel on its own: F * T1 + (1 - F) *
    // current.
    add({SEL, T, C, C, SEL, T, C, C}, {QVD3DTOP_LERP, T, C, F, QVD3DTOP_LERP, T, C, F});
    add({QVD3DTOP_MODULATE2X, T, D, C, SEL, T, C, C}, {QVD3DTOP_MULTIPLYADD, T, C, S, QVD3DTOP_MULTIPLYADD, T, C, S});
    // The dot product also replaces alpha, so the SELECTARG1 given for alpha doesn't show.
    add({SEL, T, C, C, SEL, T, C, C}, {QVD3DTOP_DOTPRODUCT3, T, C, C, SEL, C, C, C});
    // The weight is the alpha of T1, bound to stage 1, although the texture isn't named as an
    // argument.
    add({SEL, D, C, C, SEL, D, C, C}, {QVD3DTOP_BLENDTEXTUREALPHA, F, C, C, QVD3DTOP_BLENDTEXTUREALPHA, F, C, C});
    // The colour argument repeats specular's alpha in each channel, so both modifiers and the
    // signed offset of 0.5 meet in one formula.
    add({QVD3DTOP_ADDSIGNED2X, T, S | REP, C, QVD3DTOP_ADDSMOOTH, T, S, C});
    return cells;
}

// ---- Drawing ----

#define QV_TRY(call)                             \
    do {                                         \
        if (!QvD3DSucceeded(call)) return false; \
    } while (0)

// The device reads this as raw memory laid out by FVF, so the order of the fields must follow that
// code: position with rhw, diffuse, specular, then one set of texture coordinates.
struct Vertex { float x, y, z, rhw; QvD3DColor diffuse, specular; float u, v; };
constexpr uint32_t FVF = QVD3DFVF_XYZRHW | QVD3DFVF_DIFFUSE | QVD3DFVF_SPECULAR | QVD3DFVF_TEX1;
// Position without rhw goes through the transforms, which the camera-space texgen cells need. The
// field order must match NORMAL_UV_FVF.
struct NormalUvVertex { float x, y, z, nx, ny, nz; float u, v; };
constexpr uint32_t NORMAL_UV_FVF = QVD3DFVF_XYZ | QVD3DFVF_NORMAL | QVD3DFVF_TEX1;

// Pixels [x0, x1) x [y0, y1) with texture coordinates u0..u1, v0..v1 at their outer edges.
bool Quad(QvD3DDevice& d, float x0, float y0, float x1, float y1, float u0 = 0, float v0 = 0, float u1 = 1,
          float v1 = 1) {
    // Moving the edges back by half a pixel puts pixel centres on texel centres. With a 4-pixel
    // quad and u from 0 to 1, the first pixel gets u = 0.5 / 4 = 0.125, the middle of texel 0.
    const Vertex q[4] = {{x0 - 0.5f, y0 - 0.5f, 0.5f, 1, DIFFUSE, SPECULAR, u0, v0},
                         {x1 - 0.5f, y0 - 0.5f, 0.5f, 1, DIFFUSE, SPECULAR, u1, v0},
                         {x0 - 0.5f, y1 - 0.5f, 0.5f, 1, DIFFUSE, SPECULAR, u0, v1},
                         {x1 - 0.5f, y1 - 0.5f, 0.5f, 1, DIFFUSE, SPECULAR, u1, v1}};
    // The vertex format is set for each quad because DrawTransform also draws with another one.
    QV_TRY(d.SetVertexShader(FVF));
    return QvD3DSucceeded(d.DrawPrimitiveUP(QVD3DPT_TRIANGLESTRIP, 2, q, sizeof(Vertex)));
}

// texel(x, y) returns the raw bits of one texel. The result is null on failure, and a texture
// created before the failing step is released first; otherwise the caller owns the reference.
template <class F>
QvD3DTexture* MakeTexture(QvD3DDevice& d, uint32_t size, QvD3DFormat format, F texel) {
    QvD3DTexture* t = nullptr;
    if (!QvD3DSucceeded(d.CreateTexture(size, size, 1, 0, format, QVD3DPOOL_MANAGED, &t))) return nullptr;
    QvD3DLockedRect locked;
    if (!QvD3DSucceeded(t->LockRect(0, locked, nullptr, 0))) {
        t->Release();
        return nullptr;
    }
    // The pitch of a row one texel wide is the size of a texel in bytes.
    const uint32_t bytes = qvD3DFormatPitch(format, 1);
    for (uint32_t y = 0; y < size; ++y)
        for (uint32_t x = 0; x < size; ++x) {
            const uint32_t v = texel(x, y);
            // Copies the low bytes of v, which on a little-endian machine puts the low byte first;
            // the format may use at most four bytes a texel. Rows are stepped by Pitch, which can
            // be larger than the row's data.
            std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch + x * bytes, &v, bytes);
        }
    if (!QvD3DSucceeded(t->UnlockRect(0))) {
        t->Release();
        return nullptr;
    }
    return t;
}

// Owns the scene's textures; unbinds and releases them at the end.
struct Textures {
    // Held by reference and used in the destructor, so the device must outlive this object.
    QvD3DDevice& d;
    std::vector<QvD3DTexture*> list;
    explicit Textures(QvD3DDevice& device) : d(device) {}
    // Takes null as well, so a scene can create its textures in a row and test them once with
    // Ok().
    QvD3DTexture* Add(QvD3DTexture* t) {
        list.push_back(t);
        return t;
    }
    bool Ok() const { return std::none_of(list.begin(), list.end(), [](QvD3DTexture* t) { return t == nullptr; }); }
    // Runs on early returns too, so a failed draw leaves no texture bound. Stages are unbound
    // before the scene's references are given up, and results are ignored because a destructor
    // can't report them.
    ~Textures() {
        for (uint32_t i = 0; i < QVD3D_MAX_STAGES; ++i) (void)d.SetTexture(i, nullptr);
        for (QvD3DTexture* t : list)
            if (t) t->Release();
    }
};

// Depth test, culling and lighting are off, so quads show in drawing order whatever their winding.
// The clear colour matches the fill of StageBlank.
bool Begin(QvD3DDevice& d) {
    QV_TRY(d.SetRenderState(QVD3DRS_LIGHTING, 0));
    QV_TRY(d.SetRenderState(QVD3DRS_CULLMODE, QVD3DCULL_NONE));
    QV_TRY(d.SetRenderState(QVD3DRS_ZENABLE, 0));
    QV_TRY(d.SetRenderState(QVD3DRS_TEXTUREFACTOR, TFACTOR));
    return QvD3DSucceeded(d.Clear(0, nullptr, QVD3DCLEAR_TARGET, BACK, 1.0f, 0));
}

bool SetStage(QvD3DDevice& d, uint32_t i, const Stage& s) {
    QV_TRY(d.SetTextureStageState(i, QVD3DTSS_COLOROP, s.op));
    QV_TRY(d.SetTextureStageState(i, QVD3DTSS_COLORARG1, s.a1));
    QV_TRY(d.SetTextureStageState(i, QVD3DTSS_COLORARG2, s.a2));
    QV_TRY(d.SetTextureStageState(i, QVD3DTSS_COLORARG0, s.a0));
    QV_TRY(d.SetTextureStageState(i, QVD3DTSS_ALPHAOP, s.aop));
    QV_TRY(d.SetTextureStageState(i, QVD3DTSS_ALPHAARG1, s.aa1));
    QV_TRY(d.SetTextureStageState(i, QVD3DTSS_ALPHAARG2, s.aa2));
    QV_TRY(d.SetTextureStageState(i, QVD3DTSS_ALPHAARG0, s.aa0));
    QV_TRY(d.SetTextureStageState(i, QVD3DTSS_RESULTARG, s.result));
    // The quads carry a single set of texture coordinates, so each stage reads set 0.
    // DrawTransform overrides this state and has to do so after calling SetStage.
    return QvD3DSucceeded(d.SetTextureStageState(i, QVD3DTSS_TEXCOORDINDEX, 0));
}

bool DrawStageOps(QvD3DDevice& d) {
    if (!Begin(d)) return false;
    Textures tex(d);
    QvD3DTexture* t0 = tex.Add(MakeTexture(d, 4, QVD3DFMT_A8R8G8B8, T0));
    QvD3DTexture* t1 = tex.Add(MakeTexture(d, 4, QVD3DFMT_A8R8G8B8, T1));
    if (!tex.Ok()) return false;
    const std::vector<Cell> cells = Cells();
    for (size_t k = 0; k < cells.size(); ++k) {
        // Stage states persist between draws, so all three stages are written for each cell. The
        // DISABLE of an unused stage is what removes the operation of the cell before it.
        for (uint32_t i = 0; i < 3; ++i) {
            if (!SetStage(d, i, cells[k].s[i])) return false;
            // Stage 1 samples T1, stages 0 and 2 sample T0; ExpectStageOps lists its texels in the
            // same order.
            QV_TRY(d.SetTexture(i, cells[k].s[i].textured ? (i == 1 ? t1 : t0) : nullptr));
        }
        // Cell 13 lands in column 1 of row 1, at pixel (4,4).
        const float x = float(k % COLUMNS) * CELL, y = float(k / COLUMNS) * CELL;
        if (!Quad(d, x, y, x + CELL, y + CELL)) return false;
    }
    return true;
}

bool DrawBump(QvD3DDevice& d) {
    if (!Begin(d)) return false;
    Textures tex(d);
    QvD3DTexture* plain = tex.Add(MakeTexture(d, 8, QVD3DFMT_V8U8, [](uint32_t x, uint32_t y) {
        // The cast through int8_t and uint8_t keeps the two's complement bits and stops the sign
        // from spreading into V: -1 is stored as 0x81. U takes the low byte and V the next.
        return uint32_t(uint8_t(int8_t(BumpU(x, y) * 127))) | uint32_t(uint8_t(int8_t(BumpV(x, y) * 127))) << 8;
    }));
    QvD3DTexture* luminance = tex.Add(MakeTexture(d, 8, QVD3DFMT_X8L8V8U8, [](uint32_t x, uint32_t y) {
        // Same offsets as the plain map, with luminance added in bits 16 to 23, so the two cells
        // differ only by the luminance term.
        return uint32_t(uint8_t(int8_t(BumpU(x, y) * 127))) | uint32_t(uint8_t(int8_t(BumpV(x, y) * 127))) << 8 |
               BumpL(x, y) << 16;
    }));
    QvD3DTexture* base = tex.Add(MakeTexture(d, 8, QVD3DFMT_A8R8G8B8, T8));
    if (!tex.Ok()) return false;
    const uint32_t mat[4] = {QVD3DTSS_BUMPENVMAT00, QVD3DTSS_BUMPENVMAT01, QVD3DTSS_BUMPENVMAT10,
                             QVD3DTSS_BUMPENVMAT11};
    // State values are 32-bit integers, so floats are passed as their bit patterns.
    for (int i = 0; i < 4; ++i) QV_TRY(d.SetTextureStageState(0, mat[i], FloatBits(BUMP_MAT[i])));
    QV_TRY(d.SetTextureStageState(0, QVD3DTSS_BUMPENVLSCALE, FloatBits(LUM_SCALE)));
    QV_TRY(d.SetTextureStageState(0, QVD3DTSS_BUMPENVLOFFSET, FloatBits(LUM_OFFSET)));
    QV_TRY(d.SetTexture(1, base));
    // Stage 1 shows the base texture at the coordinates that stage 0 has displaced. It is the same
    // for both cells, so it is set once before the loop.
    if (!SetStage(d, 1, {QVD3DTOP_SELECTARG1, QVD3DTA_TEXTURE, QVD3DTA_CURRENT, QVD3DTA_CURRENT, QVD3DTOP_SELECTARG1,
                         QVD3DTA_TEXTURE, QVD3DTA_CURRENT, QVD3DTA_CURRENT}))
        return false;
    for (int cell = 0; cell < 2; ++cell) {
        const uint32_t op = cell == 0 ? QVD3DTOP_BUMPENVMAP : QVD3DTOP_BUMPENVMAPLUMINANCE;
        if (!SetStage(d, 0, {op, QVD3DTA_TEXTURE, QVD3DTA_CURRENT, QVD3DTA_CURRENT, QVD3DTOP_SELECTARG1,
                             QVD3DTA_DIFFUSE, QVD3DTA_CURRENT, QVD3DTA_CURRENT}))
            return false;
        QV_TRY(d.SetTexture(0, cell == 0 ? plain : luminance));
        if (!Quad(d, 8.0f * cell, 0, 8.0f * cell + 8, 8)) return false;
    }
    return true;
}

// Texture transforms (cells 0, 1) and camera-space texgen (cells 2, 3).
QvD3DMatrix TransformOf(int cell) {
    // Starts from identity, and each cell changes just the entries it tests. ExpectTransform
    // repeats the effect in texels, so the numbers must be changed in both places.
    QvD3DMatrix m = QvD3DIdentity();
    if (cell == 0) m.m[2][0] = 0.25f, m.m[2][1] = 0.5f;   // a 2-D translation sits in the third row
    if (cell == 1) m.m[2][3] = 2.0f;                      // q = 2 from the third row
    // Camera-space coordinates -1..1 to 0..1 (the fourth row translates a
    // generated point); pixel centres sit at -1 + 2i/8, so cell 2 moves them
    // half a texel (and two more) onto texel centres.
    if (cell >= 2) m.m[0][0] = 0.5f, m.m[1][1] = -0.5f;
    // At the left pixel u = -0.5 + 0.8125 = 0.3125, or 2.5 texels of 8. At the top pixel v = -0.5
    // + 0.5625 = 0.0625, or 0.5 texel.
    if (cell == 2) m.m[3][0] = 0.8125f, m.m[3][1] = 0.5625f;
    if (cell == 3) m.m[3][0] = 0.5f, m.m[3][1] = 0.5f;
    if (cell >= 2) m.m[2][2] = 0.0f;
    return m;
}
// Already of unit length: 0.36 + 0.64 = 1.
constexpr float NORMAL[3] = {0.6f, -0.8f, 0.0f};

bool DrawTransform(QvD3DDevice& d) {
    if (!Begin(d)) return false;
    Textures tex(d);
    QvD3DTexture* t = tex.Add(MakeTexture(d, 8, QVD3DFMT_A8R8G8B8, T8));
    if (!tex.Ok()) return false;
    QV_TRY(d.SetTexture(0, t));
    if (!SetStage(d, 0, {QVD3DTOP_SELECTARG1, QVD3DTA_TEXTURE, QVD3DTA_CURRENT, QVD3DTA_CURRENT,
                         QVD3DTOP_SELECTARG1, QVD3DTA_TEXTURE, QVD3DTA_CURRENT, QVD3DTA_CURRENT}))
        return false;
    for (int cell = 0; cell < 4; ++cell) {
        QV_TRY(d.SetTransform(QVD3DTS_TEXTURE0, TransformOf(cell)));
        // Cell 1 asks for four components and a divide by the last, which turns q = 2 into halved
        // coordinates.
        const uint32_t flags = cell == 1 ? (QVD3DTTFF_COUNT4 | QVD3DTTFF_PROJECTED) : QVD3DTTFF_COUNT2;
        QV_TRY(d.SetTextureStageState(0, QVD3DTSS_TEXTURETRANSFORMFLAGS, flags));
        const uint32_t gen = cell == 2 ? QVD3DTSS_TCI_CAMERASPACEPOSITION
                             : cell == 3 ? QVD3DTSS_TCI_CAMERASPACENORMAL : QVD3DTSS_TCI_PASSTHRU;
        // Must follow SetStage, which resets this state to plain set 0.
        QV_TRY(d.SetTextureStageState(0, QVD3DTSS_TEXCOORDINDEX, gen));
        const float x0 = 8.0f * cell;
        // These cells use pretransformed quads, placed directly in pixels.
        if (cell < 2) {
            if (!Quad(d, x0, 0, x0 + 8, 8)) return false;
            continue;
        }
        QvD3DViewport v;
        // The viewport is moved onto the cell, so the same untransformed quad serves both texgen
        // cells. Its corners at 2 and -2 reach past the -1..1 range, and its own texture
        // coordinates are zero because texgen supplies them.
        v.X = uint32_t(x0);
        v.Width = v.Height = 8;
        QV_TRY(d.SetViewport(v));
        const float n[3] = {NORMAL[0], NORMAL[1], NORMAL[2]};
        // Larger than the viewport, which cuts it.
        const NormalUvVertex q[4] = {{-2, 2, 0.5f, n[0], n[1], n[2], 0, 0}, {2, 2, 0.5f, n[0], n[1], n[2], 0, 0},
                                {-2, -2, 0.5f, n[0], n[1], n[2], 0, 0}, {2, -2, 0.5f, n[0], n[1], n[2], 0, 0}};
        QV_TRY(d.SetVertexShader(NORMAL_UV_FVF));
        QV_TRY(d.DrawPrimitiveUP(QVD3DPT_TRIANGLESTRIP, 2, q, sizeof(NormalUvVertex)));
    }
    return true;
}

constexpr uint32_t ADDRESS_MODES[5] = {QVD3DTADDRESS_WRAP, QVD3DTADDRESS_MIRROR, QVD3DTADDRESS_CLAMP,
                                       QVD3DTADDRESS_BORDER, QVD3DTADDRESS_MIRRORONCE};

bool DrawAddress(QvD3DDevice& d) {
    if (!Begin(d)) return false;
    Textures tex(d);
    QvD3DTexture* t = tex.Add(MakeTexture(d, 4, QVD3DFMT_A8R8G8B8, T1));
    if (!tex.Ok()) return false;
    QV_TRY(d.SetTexture(0, t));
    if (!SetStage(d, 0, {QVD3DTOP_SELECTARG1, QVD3DTA_TEXTURE, QVD3DTA_CURRENT, QVD3DTA_CURRENT,
                         QVD3DTOP_SELECTARG1, QVD3DTA_TEXTURE, QVD3DTA_CURRENT, QVD3DTA_CURRENT}))
        return false;
    QV_TRY(d.SetTextureStageState(0, QVD3DTSS_BORDERCOLOR, BORDER));
    for (int cell = 0; cell < 5; ++cell) {
        QV_TRY(d.SetTextureStageState(0, QVD3DTSS_ADDRESSU, ADDRESS_MODES[cell]));
        // The shift by two pairs different modes on the two axes and uses each mode once per axis:
        // cell 0 is wrap with clamp, cell 3 border with wrap.
        QV_TRY(d.SetTextureStageState(0, QVD3DTSS_ADDRESSV, ADDRESS_MODES[(cell + 2) % 5]));
        // Coordinates from -1 to 2 span three repeats of a 4-texel texture over 12 pixels, so a
        // pixel still matches one texel.
        if (!Quad(d, 12.0f * cell, 0, 12.0f * cell + 12, 12, -1, -1, 2, 2)) return false;
    }
    return true;
}

// The first program defines c1 itself, while the second reads c1 from the constant set by
// DrawPixelPrograms. The last two differ only in alpha, which the fourth takes from the diffuse
// colour. ExpectPixelPrograms holds the same arithmetic by hand, so a change here needs one there.
const char* const PIXEL_PROGRAM_TEXTS[4] = {
    "ps.1.0\ndef c0, 0.27f, 0.67f, 0.06f, 0.0f\ndef c1, 0.8f, 0.8f, 0.8f, 0.0f\ndef c2, 0.0f, 0.0f, 0.0f, 0.0f\n"
    "def c3, 1.0f, 1.0f, 1.0f, 0.0f\ntex t0\ntex t1\nmul r0, c2, t0\nmul r1, c1, t1\nadd r0, r0, r1\n"
    "dp3 r1, t0, c0\nmul r1, r1, r1\nmul r1, r1, t0\nmul r1, r1, c3\nadd r0, r0, r1\n",
    "ps.1.0\ndef c0, 0.27f, 0.67f, 0.06f, 0.0f\ntex t0\ndp3 r0, c0, t0\nmul r0, r0, c1\n",
    "ps.1.0\ntex t0\ntex t1\nmul r0, v0, t0\nmul r1, v1, t1\nadd r0, r0, r1\n",
    "ps.1.0\ntex t0\ntex t1\nmul r0, v0, t0\nmul r1, v1, t1\nadd r0, r0, r1\nmov r0.a, v0\n",
};

bool DrawPixelPrograms(QvD3DDevice& d) {
    if (!Begin(d)) return false;
    Textures tex(d);
    QvD3DTexture* t0 = tex.Add(MakeTexture(d, 4, QVD3DFMT_A8R8G8B8, T0));
    QvD3DTexture* t1 = tex.Add(MakeTexture(d, 4, QVD3DFMT_A8R8G8B8, T1));
    if (!tex.Ok()) return false;
    QV_TRY(d.SetTexture(0, t0));
    QV_TRY(d.SetTexture(1, t1));
    // Makes the second texture use the quad's only coordinate set.
    QV_TRY(d.SetTextureStageState(1, QVD3DTSS_TEXCOORDINDEX, 0));
    QV_TRY(d.SetPixelShaderConstant(1, PS_TINT, 1));
    bool ok = true;
    for (int cell = 0; cell < 4 && ok; ++cell) {
        uint32_t handle = 0;
        QV_TRY(d.CreatePixelShader(PIXEL_PROGRAM_TEXTS[cell], handle));
        ok = QvD3DSucceeded(d.SetPixelShader(handle)) && Quad(d, 8.0f * cell, 0, 8.0f * cell + 8, 8);
        // The shader is unbound before it is deleted. "&& ok" stands last so that the cleanup is
        // also tried after a failed draw, while the failure is still reported.
        ok = QvD3DSucceeded(d.SetPixelShader(0)) && QvD3DSucceeded(d.DeletePixelShader(handle)) && ok;
    }
    return ok;
}

bool DrawRenderTarget(QvD3DDevice& d) {
    if (!Begin(d)) return false;
    QvD3DTexture* target = nullptr;
    QV_TRY(d.CreateTexture(8, 8, 1, QVD3DUSAGE_RENDERTARGET, QVD3DFMT_A8R8G8B8, QVD3DPOOL_DEFAULT, &target));
    QvD3DSurface *level = nullptr, *back = nullptr;
    // The back buffer is fetched before the target is switched, because it has to be put back
    // later.
    bool ok = QvD3DSucceeded(target->GetSurfaceLevel(0, &level)) && QvD3DSucceeded(d.GetRenderTarget(&back)) &&
              QvD3DSucceeded(d.SetRenderTarget(level, nullptr));
    ok = ok && QvD3DSucceeded(d.Clear(0, nullptr, QVD3DCLEAR_TARGET, 0xFF2040C0u, 1.0f, 0));
    // The texture factor alone is shown, so the quads below are solid and their colour is changed
    // by one render state.
    ok = ok && SetStage(d, 0, {QVD3DTOP_SELECTARG1, QVD3DTA_TFACTOR, QVD3DTA_CURRENT, QVD3DTA_CURRENT,
                               QVD3DTOP_SELECTARG1, QVD3DTA_TFACTOR, QVD3DTA_CURRENT, QVD3DTA_CURRENT});
    ok = ok && QvD3DSucceeded(d.SetRenderState(QVD3DRS_TEXTUREFACTOR, 0xFFE0A020u)) && Quad(d, 0, 0, 4, 3);
    // Covers columns 5 to 7 and rows 4 to 7 of the target. Its alpha of 0x80 is expected to be
    // stored as it is and to survive the later copy.
    ok = ok && QvD3DSucceeded(d.SetRenderState(QVD3DRS_TEXTUREFACTOR, 0x8010F010u)) && Quad(d, 5, 4, 8, 8);
    // The texture must stop being the render target before it can be sampled in the next step.
    ok = ok && back && QvD3DSucceeded(d.SetRenderTarget(back, nullptr));
    ok = ok && SetStage(d, 0, {QVD3DTOP_SELECTARG1, QVD3DTA_TEXTURE, QVD3DTA_CURRENT, QVD3DTA_CURRENT,
                               QVD3DTOP_SELECTARG1, QVD3DTA_TEXTURE, QVD3DTA_CURRENT, QVD3DTA_CURRENT});
    ok = ok && QvD3DSucceeded(d.SetTexture(0, target)) && Quad(d, 0, 0, 16, 16);
    // Unbinds before the release below, also when an earlier step has failed.
    ok = QvD3DSucceeded(d.SetTexture(0, nullptr)) && ok;
    // GetSurfaceLevel and GetRenderTarget each hand out a reference that has to be given back,
    // apart from the one on the texture itself.
    if (level) level->Release();
    if (back) back->Release();
    target->Release();
    return ok;
}

// ---- Expectations ----

QvD3DImage StageBlank(uint32_t width, uint32_t height, QvD3DColor fill = BACK) {
    QvD3DImage image;
    image.width = width;
    image.height = height;
    image.argb.assign(size_t(width) * height, fill);
    return image;
}

// cur and tmp carry results from stage to stage and tex is replaced at each stage; the last three
// stay fixed for the whole pixel.
struct Registers { Rgba cur, tmp, tex, diffuse, specular, factor; };

Rgba Arg(uint32_t arg, const Registers& r) {
    Rgba v;
    switch (arg & QVD3DTA_SELECTMASK) {
    case QVD3DTA_DIFFUSE: v = r.diffuse; break;
    case QVD3DTA_CURRENT: v = r.cur; break;
    case QVD3DTA_TEXTURE: v = r.tex; break;
    case QVD3DTA_TFACTOR: v = r.factor; break;
    case QVD3DTA_SPECULAR: v = r.specular; break;
    case QVD3DTA_TEMP: v = r.tmp; break;
    default: v = {1, 1, 1, 1}; break;
    }
    // Replication comes before the complement, so with both bits set each channel becomes 1 -
    // alpha.
    if (arg & QVD3DTA_ALPHAREPLICATE) v = {v.a, v.a, v.a, v.a};
    if (arg & QVD3DTA_COMPLEMENT) v = {1 - v.r, 1 - v.g, 1 - v.b, 1 - v.a};
    return v;
}

// One component of an operation; a1a is arg 1's alpha (for the ...ADDCOLOR ops).
double Op(uint32_t op, double a1, double a2, double a0, double a1a, const Registers& r) {
    // Works on one channel at a time and doesn't clamp; Combine limits the result to 0..1 after
    // each stage.
    switch (op) {
    case QVD3DTOP_SELECTARG2: return a2;
    case QVD3DTOP_MODULATE: return a1 * a2;
    case QVD3DTOP_MODULATE2X: return 2 * a1 * a2;
    case QVD3DTOP_MODULATE4X: return 4 * a1 * a2;
    case QVD3DTOP_ADD: return a1 + a2;
    case QVD3DTOP_ADDSIGNED: return a1 + a2 - 0.5;
    case QVD3DTOP_ADDSIGNED2X: return 2 * (a1 + a2 - 0.5);
    case QVD3DTOP_SUBTRACT: return a1 - a2;
    // For inputs within 0..1 the product term keeps the sum from passing 1: 0.5 and 0.5 give 0.75.
    case QVD3DTOP_ADDSMOOTH: return a1 + a2 - a1 * a2;
    case QVD3DTOP_BLENDDIFFUSEALPHA: return a1 * r.diffuse.a + a2 * (1 - r.diffuse.a);
    case QVD3DTOP_BLENDTEXTUREALPHA: return a1 * r.tex.a + a2 * (1 - r.tex.a);
    case QVD3DTOP_BLENDFACTORALPHA: return a1 * r.factor.a + a2 * (1 - r.factor.a);
    // Argument 1 is added unscaled, as colour already multiplied by its alpha.
    case QVD3DTOP_BLENDTEXTUREALPHAPM: return a1 + a2 * (1 - r.tex.a);
    case QVD3DTOP_BLENDCURRENTALPHA: return a1 * r.cur.a + a2 * (1 - r.cur.a);
    case QVD3DTOP_MODULATEALPHA_ADDCOLOR: return a1 + a1a * a2;
    case QVD3DTOP_MODULATECOLOR_ADDALPHA: return a1 * a2 + a1a;
    case QVD3DTOP_MODULATEINVALPHA_ADDCOLOR: return (1 - a1a) * a2 + a1;
    case QVD3DTOP_MODULATEINVCOLOR_ADDALPHA: return (1 - a1) * a2 + a1a;
    case QVD3DTOP_MULTIPLYADD: return a0 + a1 * a2;
    // Argument 0 is the weight of argument 1: at 0.25 the result is a quarter of a1 and three
    // quarters of a2.
    case QVD3DTOP_LERP: return a0 * a1 + (1 - a0) * a2;
    default: return a1;   // SELECTARG1, PREMODULATE
    }
}

double Clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

// The colour of one pixel through the stages of a cell; tex[i] is stage i's texel.
Rgba Combine(const Cell& c, const Rgba tex[3]) {
    Registers r;
    r.diffuse = Unpack(DIFFUSE), r.specular = Unpack(SPECULAR), r.factor = Unpack(TFACTOR);
    // Before any stage has run, CURRENT reads as the diffuse colour.
    r.cur = r.diffuse;
    for (int i = 0; i < 3; ++i) {
        const Stage& s = c.s[i];
        // Only the colour operation is tested: a disabled one ends the cascade, and later stages
        // are ignored even if they are set.
        if (s.op == QVD3DTOP_DISABLE) break;
        r.tex = s.textured ? tex[i] : Rgba{1, 1, 1, 1};
        const Rgba a1 = Arg(s.a1, r), a2 = Arg(s.a2, r), a0 = Arg(s.a0, r);
        Rgba out;
        if (s.op == QVD3DTOP_DOTPRODUCT3) {
            // Maps 0..1 to -1..1 before multiplying, so 0.5 counts as zero: (1, 0.5, 0.5) with
            // itself gives 1. The clamped result goes to all four channels and the alpha operation
            // is skipped.
            const double dot = (2 * a1.r - 1) * (2 * a2.r - 1) + (2 * a1.g - 1) * (2 * a2.g - 1) +
                               (2 * a1.b - 1) * (2 * a2.b - 1);
            out.r = out.g = out.b = out.a = Clamp01(dot);
        } else {
            out.r = Clamp01(Op(s.op, a1.r, a2.r, a0.r, a1.a, r));
            out.g = Clamp01(Op(s.op, a1.g, a2.g, a0.g, a1.a, r));
            out.b = Clamp01(Op(s.op, a1.b, a2.b, a0.b, a1.a, r));
            // Looks ahead to the texel of the next stage, and only if that stage exists and is
            // enabled. Alpha isn't multiplied.
            if (s.op == QVD3DTOP_PREMODULATE && i + 1 < 3 && c.s[i + 1].op != QVD3DTOP_DISABLE) {
                const Rgba next = c.s[i + 1].textured ? tex[i + 1] : Rgba{1, 1, 1, 1};
                out.r *= next.r, out.g *= next.g, out.b *= next.b;
            }
            if (s.aop == QVD3DTOP_DISABLE) {
                // With its alpha operation disabled, a stage carries the current alpha along, even
                // when it writes to TEMP.
                out.a = r.cur.a;
            } else {
                const Rgba b1 = Arg(s.aa1, r), b2 = Arg(s.aa2, r), b0 = Arg(s.aa0, r);
                out.a = Clamp01(Op(s.aop, b1.a, b2.a, b0.a, b1.a, r));
            }
        }
        ((s.result & QVD3DTA_SELECTMASK) == QVD3DTA_TEMP ? r.tmp : r.cur) = out;
    }
    // TEMP is not returned, so a value stored there shows only if a later stage reads it.
    return r.cur;
}

QvD3DImage ExpectStageOps() {
    const std::vector<Cell> cells = Cells();
    QvD3DImage image = StageBlank(COLUMNS * CELL, 3 * CELL);
    for (size_t k = 0; k < cells.size(); ++k)
        for (uint32_t y = 0; y < CELL; ++y)
            for (uint32_t x = 0; x < CELL; ++x) {
                // A pixel of the cell takes the texel with the same index, which holds because
                // CELL equals the texture size.
                const Rgba tex[3] = {Unpack(T0(x, y)), Unpack(T1(x, y)), Unpack(T0(x, y))};
                const uint32_t px = uint32_t(k % COLUMNS) * CELL + x, py = uint32_t(k / COLUMNS) * CELL + y;
                image.argb[size_t(py) * image.width + px] = Pack(Combine(cells[k], tex));
            }
    return image;
}

// In C++ the remainder of a negative number is negative or zero, so n is added and the remainder
// taken again: -1 with n = 8 gives 7.
uint32_t Wrap(int c, int n) { return uint32_t(((c % n) + n) % n); }

QvD3DImage ExpectBump() {
    QvD3DImage image = StageBlank(16, 8);
    for (int cell = 0; cell < 2; ++cell)
        for (uint32_t y = 0; y < 8; ++y)
            for (uint32_t x = 0; x < 8; ++x) {
                // The map stores these values times 127, which the signed format reads back as -1,
                // 0 and 1.
                const double du = BumpU(x, y), dv = BumpV(x, y);
                // Offsets are whole texels of the 8x8 base texture (eighths).
                const double ou = du * BUMP_MAT[0] + dv * BUMP_MAT[2], ov = du * BUMP_MAT[1] + dv * BUMP_MAT[3];
                // For du = 1 and dv = -1 the offsets are 0.25 and 0.125, so the lookup moves two
                // texels right and one down.
                const int sx = int(x) + int(std::lround(ou * 8)), sy = int(y) + int(std::lround(ov * 8));
                Rgba c = Unpack(T8(Wrap(sx, 8), Wrap(sy, 8)));
                if (cell == 1) {
                    // Luminance scales colour only; alpha keeps the base texture's value.
                    const double lum = Clamp01(BumpL(x, y) / 255.0 * LUM_SCALE + LUM_OFFSET);
                    c.r *= lum, c.g *= lum, c.b *= lum;
                }
                image.argb[size_t(y) * 16 + 8 * cell + x] = Pack(c);
            }
    return image;
}

QvD3DImage ExpectTransform() {
    QvD3DImage image = StageBlank(32, 8);
    for (int cell = 0; cell < 4; ++cell)
        for (uint32_t y = 0; y < 8; ++y)
            for (uint32_t x = 0; x < 8; ++x) {
                // Texel coordinates (in texels) of the pixel centre.
                double tu = x + 0.5, tv = y + 0.5;
                // The translation by 0.25 and 0.5 is two and four texels; lookups past the edge
                // wrap below, so column 7 reads texel 1.
                if (cell == 0) tu += 0.25 * 8, tv += 0.5 * 8;
                // Dividing by q = 2 leaves the first four texels on each axis, each two pixels
                // wide.
                if (cell == 1) tu /= 2, tv /= 2;
                if (cell == 2) tu += 0.25 * 8;
                if (cell == 3) {
                    const double len = std::sqrt(NORMAL[0] * NORMAL[0] + NORMAL[1] * NORMAL[1]);
                    // One normal for the whole quad gives one texel for the whole cell: 0.8 * 8 =
                    // 6.4 and 0.9 * 8 = 7.2, so texel (6,7).
                    tu = (0.5 * NORMAL[0] / len + 0.5) * 8, tv = (-0.5 * NORMAL[1] / len + 0.5) * 8;
                }
                const QvD3DColor c = T8(Wrap(int(std::floor(tu)), 8), Wrap(int(std::floor(tv)), 8));
                image.argb[size_t(y) * 32 + 8 * cell + x] = c;
            }
    return image;
}

// The texel index (or -1 for the border) of texel coordinate t under an address mode.
int Address(uint32_t mode, double t, int n) {
    // Rounds down rather than towards zero, so -0.5 belongs to texel -1 and not to texel 0.
    const int c = int(std::floor(t));
    switch (mode) {
    case QVD3DTADDRESS_WRAP: return int(Wrap(c, n));
    case QVD3DTADDRESS_MIRROR: {
        // The pattern repeats every 2n texels and its second half runs backwards: with n = 4,
        // index 4 gives 3 and -1 becomes 7, which gives 0.
        const int m = int(Wrap(c, 2 * n));
        return m < n ? m : 2 * n - 1 - m;
    }
    case QVD3DTADDRESS_CLAMP: return std::clamp(c, 0, n - 1);
    case QVD3DTADDRESS_BORDER: return c < 0 || c >= n ? -1 : c;
    // Negative indices are reflected once and then both sides are held at the last texel: -1 gives
    // 0, while 5 and -6 give 3 with n = 4.
    default: return std::min(c < 0 ? -c - 1 : c, n - 1);   // mirror once
    }
}

QvD3DImage ExpectAddress() {
    QvD3DImage image = StageBlank(60, 12);
    for (int cell = 0; cell < 5; ++cell)
        for (uint32_t y = 0; y < 12; ++y)
            for (uint32_t x = 0; x < 12; ++x) {
                // u runs -1..2 over 12 pixels: texel coordinate x - 3.5.
                const int ix = Address(ADDRESS_MODES[cell], x - 3.5, 4);
                // The same shift by two as in DrawAddress, so both must change together.
                const int iy = Address(ADDRESS_MODES[(cell + 2) % 5], y - 3.5, 4);
                // One axis outside the texture in border mode is enough to show the border colour,
                // whatever the other axis gives.
                image.argb[size_t(y) * 60 + 12 * cell + x] = ix < 0 || iy < 0 ? BORDER : T1(uint32_t(ix), uint32_t(iy));
            }
    return image;
}

QvD3DImage ExpectPixelPrograms() {
    QvD3DImage image = StageBlank(32, 8);
    const Rgba v0 = Unpack(DIFFUSE), v1 = Unpack(SPECULAR);
    // Limits intermediate values to -1..1, standing for the range of the shader's registers.
    auto s = [](double v) { return std::clamp(v, -1.0, 1.0); };
    for (int cell = 0; cell < 4; ++cell)
        for (uint32_t y = 0; y < 8; ++y)
            for (uint32_t x = 0; x < 8; ++x) {
                // The quad is 8 pixels wide over a 4-texel texture, so two pixels share a texel on
                // each axis.
                const Rgba t0 = Unpack(T0(x / 2, y / 2)), t1 = Unpack(T1(x / 2, y / 2));
                Rgba r;
                if (cell == 0) {
                    const double dot = s(t0.r * 0.27 + t0.g * 0.67 + t0.b * 0.06);
                    // The program multiplies the dot product by itself, so t0 is weighted by its
                    // squared brightness.
                    const double k = s(dot * dot);
                    // Alpha is 0 because the constants that scale both terms have zero alpha.
                    r = {s(0.8 * t1.r + s(k * t0.r)), s(0.8 * t1.g + s(k * t0.g)), s(0.8 * t1.b + s(k * t0.b)), 0};
                } else if (cell == 1) {
                    const double dot = s(0.27 * t0.r + 0.67 * t0.g + 0.06 * t0.b);
                    r = {dot * PS_TINT[0], dot * PS_TINT[1], dot * PS_TINT[2], dot * PS_TINT[3]};
                } else {
                    r = {v0.r * t0.r + v1.r * t1.r, v0.g * t0.g + v1.g * t1.g, v0.b * t0.b + v1.b * t1.b,
                         cell == 3 ? v0.a : s(v0.a * t0.a + v1.a * t1.a)};
                }
                image.argb[size_t(y) * 32 + 8 * cell + x] = Pack(r);
            }
    return image;
}

QvD3DImage ExpectRenderTarget() {
    // The 8x8 target, then shown over the 16x16 back buffer (two pixels a texel).
    QvD3DImage target = StageBlank(8, 8, 0xFF2040C0u);
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x) {
            // The same rectangles as the quads in DrawRenderTarget: columns 0 to 3 with rows 0 to
            // 2, then columns 5 to 7 with rows 4 to 7.
            if (x < 4 && y < 3) target.argb[y * 8 + x] = 0xFFE0A020u;
            if (x >= 5 && y >= 4) target.argb[y * 8 + x] = 0x8010F010u;
        }
    QvD3DImage image = StageBlank(16, 16);
    // Integer division doubles each texel, so pixels 14 and 15 both read texel 7.
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x) image.argb[y * 16 + x] = target.argb[(y / 2) * 8 + x / 2];
    return image;
}

}  // namespace

// Returns false both for a name it doesn't know and for a device call that failed. The names must
// match those in qvD3DGoldenExpectStages, which computes the image for the same scene.
bool qvD3DGoldenDrawStages(const char* name, QvD3DDevice& device) {
    const std::string n = name;
    if (n == "stageops") return DrawStageOps(device);
    if (n == "bumpenv") return DrawBump(device);
    if (n == "texxform") return DrawTransform(device);
    if (n == "address") return DrawAddress(device);
    if (n == "pixelprograms") return DrawPixelPrograms(device);
    if (n == "rendertarget") return DrawRenderTarget(device);
    return false;
}

QvD3DImage qvD3DGoldenExpectStages(const char* name) {
    const std::string n = name;
    if (n == "stageops") return ExpectStageOps();
    if (n == "bumpenv") return ExpectBump();
    if (n == "texxform") return ExpectTransform();
    if (n == "address") return ExpectAddress();
    if (n == "pixelprograms") return ExpectPixelPrograms();
    if (n == "rendertarget") return ExpectRenderTarget();
    // An unknown name gives a default image, which the writer program rejects when it holds no
    // pixels.
    return {};
}

#undef QV_TRY
