// The acceptance scenes drawn through the device.
#include "qv_d3d8_device.h"
#include "qv_d3d8_golden.h"

#include <cstring>

namespace {

using namespace qv_golden;

// Each vertex struct lists its members in the order its FVF code implies: position, then rhw or
// normal, then colour. The draws pass sizeof as the stride, so a member added to a struct needs a
// matching FVF flag.
struct RhwVertex { float x, y, z, rhw; QvD3DColor color; };
constexpr uint32_t RHW_FVF = QVD3DFVF_XYZRHW | QVD3DFVF_DIFFUSE;
struct XyzVertex { float x, y, z; QvD3DColor color; };
constexpr uint32_t XYZ_FVF = QVD3DFVF_XYZ | QVD3DFVF_DIFFUSE;
struct LitVertex { float x, y, z, nx, ny, nz; QvD3DColor color; };
constexpr uint32_t LIT_FVF = QVD3DFVF_XYZ | QVD3DFVF_NORMAL | QVD3DFVF_DIFFUSE;

// Leaves the enclosing function on a failed call, so it must not be used while that function holds
// something to release. The do/while form makes it one statement under an if.
#define QV_TRY(call)                                  \
    do {                                              \
        if (!QvD3DSucceeded(call)) return false;      \
    } while (0)

// A screen-aligned quad with corners (x0, y0) and (x1, y1), as two triangles
// wound clockwise (or counter-clockwise) on screen.
bool RhwQuad(QvD3DDevice& d, float x0, float y0, float x1, float y1, QvD3DColor c, bool clockwise = true) {
    // Screen y grows downwards, so top left, top right, bottom left runs clockwise. An rhw of 1
    // with z 0.5 keeps the quad flat.
    const RhwVertex tl{x0, y0, 0.5f, 1, c}, tr{x1, y0, 0.5f, 1, c}, bl{x0, y1, 0.5f, 1, c}, br{x1, y1, 0.5f, 1, c};
    const RhwVertex cw[6] = {tl, tr, bl, bl, tr, br}, ccw[6] = {tl, bl, tr, tr, bl, br};
    QV_TRY(d.SetVertexShader(RHW_FVF));
    return QvD3DSucceeded(d.DrawPrimitiveUP(QVD3DPT_TRIANGLELIST, 2, clockwise ? cw : ccw, sizeof(RhwVertex)));
}

// Gives a scene unlit vertex colours, no culling and no depth test, so later quads simply cover
// earlier ones. Blending, alpha test, fog and fill mode are not touched here; a scene relies on
// the device having them at their defaults.
bool Common(QvD3DDevice& d, QvD3DColor clear = BACKGROUND) {
    QV_TRY(d.SetRenderState(QVD3DRS_LIGHTING, 0));
    QV_TRY(d.SetRenderState(QVD3DRS_CULLMODE, QVD3DCULL_NONE));
    QV_TRY(d.SetRenderState(QVD3DRS_ZENABLE, 0));
    // Stage 0 passes the vertex colour on: no texture is bound.
    QV_TRY(d.SetTextureStageState(0, QVD3DTSS_COLOROP, QVD3DTOP_SELECTARG1));
    QV_TRY(d.SetTextureStageState(0, QVD3DTSS_COLORARG1, QVD3DTA_DIFFUSE));
    QV_TRY(d.SetTextureStageState(0, QVD3DTSS_ALPHAOP, QVD3DTOP_SELECTARG1));
    QV_TRY(d.SetTextureStageState(0, QVD3DTSS_ALPHAARG1, QVD3DTA_DIFFUSE));
    return QvD3DSucceeded(d.Clear(0, nullptr, QVD3DCLEAR_TARGET, clear, 1.0f, 0));
}

// Three rows of cells: source factors, destination factors, then blend operations. Cells past the
// end of the two shorter rows keep the background.
bool DrawBlend(QvD3DDevice& d) {
    if (!Common(d)) return false;
    // Pixel centres lie at whole coordinates, so edges are moved by half a pixel to cover whole
    // pixels: cell 2 spans 7.5 to 11.5, which is pixels 8 to 11.
    const float c = BLEND_CELL;
    QV_TRY(d.SetRenderState(QVD3DRS_ALPHABLENDENABLE, 1));
    for (uint32_t i = 0; i < 13; ++i) {
        QV_TRY(d.SetRenderState(QVD3DRS_SRCBLEND, i + 1));
        // A zero destination factor leaves only the source term, so each cell shows one source
        // factor. The factor values start at 1, hence i + 1.
        QV_TRY(d.SetRenderState(QVD3DRS_DESTBLEND, QVD3DBLEND_ZERO));
        if (!RhwQuad(d, i * c - 0.5f, -0.5f, (i + 1) * c - 0.5f, c - 0.5f, SOURCE)) return false;
    }
    for (uint32_t i = 0; i < 10; ++i) {
        // The mirror of the first row: the source term is zero and the cell shows the background
        // scaled by the factor. Only the first 10 values are tried as destination.
        QV_TRY(d.SetRenderState(QVD3DRS_SRCBLEND, QVD3DBLEND_ZERO));
        QV_TRY(d.SetRenderState(QVD3DRS_DESTBLEND, i + 1));
        if (!RhwQuad(d, i * c - 0.5f, c - 0.5f, (i + 1) * c - 0.5f, 2 * c - 0.5f, SOURCE)) return false;
    }
    // The factors stay fixed for the last row, so its cells differ only in the operation.
    QV_TRY(d.SetRenderState(QVD3DRS_SRCBLEND, QVD3DBLEND_SRCALPHA));
    QV_TRY(d.SetRenderState(QVD3DRS_DESTBLEND, QVD3DBLEND_INVSRCALPHA));
    for (uint32_t i = 0; i < 5; ++i) {
        QV_TRY(d.SetRenderState(QVD3DRS_BLENDOP, i + 1));
        if (!RhwQuad(d, i * c - 0.5f, 2 * c - 0.5f, (i + 1) * c - 0.5f, 3 * c - 0.5f, SOURCE)) return false;
    }
    return true;
}

// One column per compare function and one row per alpha value. The alphas lie just below, at and
// just above the reference, which is enough to tell all eight functions apart: "less" passes only
// the first row, "not equal" the first and third. Rejected quads leave the background.
bool DrawAlphaTest(QvD3DDevice& d) {
    if (!Common(d)) return false;
    const float c = BLEND_CELL;
    QV_TRY(d.SetRenderState(QVD3DRS_ALPHATESTENABLE, 1));
    QV_TRY(d.SetRenderState(QVD3DRS_ALPHAREF, ALPHA_REF));
    for (uint32_t f = 0; f < 8; ++f) {
        QV_TRY(d.SetRenderState(QVD3DRS_ALPHAFUNC, f + 1));
        for (uint32_t r = 0; r < 3; ++r)
            if (!RhwQuad(d, f * c - 0.5f, r * c - 0.5f, (f + 1) * c - 0.5f, (r + 1) * c - 0.5f,
                         (ALPHA_VALUES[r] << 24) | (GREEN & 0xFFFFFF)))
                return false;
    }
    return true;
}

// One column per cull mode. The rows are clockwise and counter-clockwise pretransformed quads,
// then the same two windings sent through the transforms, so both vertex paths must agree on which
// side is culled.
bool DrawCull(QvD3DDevice& d) {
    if (!Common(d)) return false;
    const uint32_t modes[3] = {QVD3DCULL_NONE, QVD3DCULL_CW, QVD3DCULL_CCW};
    const float w = 12, h = 16;
    for (int m = 0; m < 3; ++m) {
        QV_TRY(d.SetRenderState(QVD3DRS_CULLMODE, modes[m]));
        const float x0 = m * 4 - 0.5f, x1 = m * 4 + 3.5f;
        if (!RhwQuad(d, x0, -0.5f, x1, 3.5f, WHITE, true)) return false;
        if (!RhwQuad(d, x0, 3.5f, x1, 7.5f, WHITE, false)) return false;
        for (int row = 2; row < 4; ++row) {
            // Transformed quads with identity matrices: screen position -> clip space.
            auto nx = [&](float sx) { return 2 * sx / w - 1; };
            // Clip space y points up while screen y points down, so the sign flips: with h = 16
            // the top edge at -0.5 becomes 1.0625. No transform is set in this scene, so the
            // device's matrices must be identity.
            auto ny = [&](float sy) { return 1 - 2 * sy / h; };
            const float y0 = row * 4 - 0.5f, y1 = row * 4 + 3.5f;
            const XyzVertex tl{nx(x0), ny(y0), 0.5f, WHITE}, tr{nx(x1), ny(y0), 0.5f, WHITE},
                bl{nx(x0), ny(y1), 0.5f, WHITE}, br{nx(x1), ny(y1), 0.5f, WHITE};
            const XyzVertex cw[6] = {tl, tr, bl, bl, tr, br}, ccw[6] = {tl, bl, tr, tr, bl, br};
            QV_TRY(d.SetVertexShader(XYZ_FVF));
            QV_TRY(d.DrawPrimitiveUP(QVD3DPT_TRIANGLELIST, 2, row == 2 ? cw : ccw, sizeof(XyzVertex)));
        }
    }
    return true;
}

// The same triangle twice, as points in the left half and as outlines in the right.
bool DrawFill(QvD3DDevice& d) {
    if (!Common(d)) return false;
    for (int half = 0; half < 2; ++half) {
        QV_TRY(d.SetRenderState(QVD3DRS_FILLMODE, half == 0 ? QVD3DFILL_POINT : QVD3DFILL_WIREFRAME));
        const float ox = half * 12.0f;
        // The corners stay on whole coordinates, without the half-pixel shift of the quads, so
        // that points and lines run through pixel centres.
        const RhwVertex tri[3] = {{ox + 2, 2, 0.5f, 1, WHITE}, {ox + 9, 2, 0.5f, 1, WHITE}, {ox + 2, 9, 0.5f, 1, WHITE}};
        QV_TRY(d.SetVertexShader(RHW_FVF));
        QV_TRY(d.DrawPrimitiveUP(QVD3DPT_TRIANGLELIST, 1, tri, sizeof(RhwVertex)));
    }
    return true;
}

// A quad of eye-space half size STRIP_HALF at depth z through an orthographic
// projection; the viewport (one strip) cuts it.
bool StripSetup(QvD3DDevice& d, int strip, uint32_t height) {
    // Each strip is 4 pixels wide and starts at strip * 4. The quad reaches from -2 to 2 while the
    // clip volume ends at -1 and 1, so it fills the whole viewport.
    QvD3DViewport v;
    v.X = uint32_t(strip) * 4;
    v.Width = 4;
    v.Height = height;
    QV_TRY(d.SetViewport(v));
    QvD3DMatrix projection = QvD3DIdentity();
    // Scales eye-space depths 0 to 10 into the 0 to 1 clip range, so depth 8 becomes 0.8; x and y
    // pass unscaled.
    projection.m[2][2] = 0.1f;
    QV_TRY(d.SetTransform(QVD3DTS_PROJECTION, projection));
    QV_TRY(d.SetTransform(QVD3DTS_VIEW, QvD3DIdentity()));
    return QvD3DSucceeded(d.SetTransform(QVD3DTS_WORLD, QvD3DIdentity()));
}

// Red quads fade to blue by the linear factor (end - d) / (end - start). By depth, d = 5 gives (9
// - 5) / 8 = 0.5. By range, d is the distance to a corner, sqrt(4 + 4 + 25) = 5.74, which gives
// about 0.41. All four corners are equally far away, so a strip has one flat colour.
bool DrawFog(QvD3DDevice& d) {
    if (!Common(d)) return false;
    QV_TRY(d.SetRenderState(QVD3DRS_FOGCOLOR, BLUE));
    QV_TRY(d.SetRenderState(QVD3DRS_FOGVERTEXMODE, QVD3DFOG_LINEAR));
    // Render states are 32-bit words, so float values are passed as their bit pattern, not
    // converted to an integer.
    QV_TRY(d.SetRenderState(QVD3DRS_FOGSTART, FloatBits(FOG_START)));
    QV_TRY(d.SetRenderState(QVD3DRS_FOGEND, FloatBits(FOG_END)));
    for (int s = 0; s < 6; ++s) {
        const FogStrip& strip = FOG_STRIPS[s];
        if (!StripSetup(d, s, 8)) return false;
        QV_TRY(d.SetRenderState(QVD3DRS_FOGENABLE, strip.enabled));
        QV_TRY(d.SetRenderState(QVD3DRS_RANGEFOGENABLE, strip.range));
        if (strip.pretransformed) {
            // This quad skips the transforms, so it needs absolute screen coordinates: strip 5
            // spans x from 19.5 to 23.5. The strip's depth is not used.
            if (!RhwQuad(d, s * 4 - 0.5f, -0.5f, s * 4 + 3.5f, 7.5f, RED)) return false;
            continue;
        }
        const float h = STRIP_HALF, z = strip.depth;
        const XyzVertex quad[4] = {{-h, h, z, RED}, {h, h, z, RED}, {-h, -h, z, RED}, {h, -h, z, RED}};
        QV_TRY(d.SetVertexShader(XYZ_FVF));
        QV_TRY(d.DrawPrimitiveUP(QVD3DPT_TRIANGLESTRIP, 2, quad, sizeof(XyzVertex)));
    }
    return true;
}

// Each strip puts its own light into slot 0 and draws a quad whose normals face the eye, against a
// light shining along +z.
bool DrawLight(QvD3DDevice& d) {
    if (!Common(d)) return false;
    QV_TRY(d.SetRenderState(QVD3DRS_LIGHTING, 1));
    QvD3DMaterial material;
    material.Diffuse = {1, 1, 1, 1};
    for (int s = 0; s < LIGHT_STRIPS; ++s) {
        if (!StripSetup(d, s, 8)) return false;
        // The material is shared by all passes, so these changes would carry over to later strips;
        // this one is the last. With the light off, ambient 0x40 times (1, 0.5, 0) plus the
        // emissive blue gives about (64, 32, 64).
        if (s == 6) {
            material.Ambient = {1, 0.5f, 0, 1};
            material.Emissive = {0, 0, 0.25f, 0};
            QV_TRY(d.SetRenderState(QVD3DRS_AMBIENT, GLOBAL_AMBIENT));
            QV_TRY(d.LightEnable(0, false));
        } else {
            QV_TRY(d.SetLight(0, GoldenLight(s)));
            QV_TRY(d.LightEnable(0, true));
        }
        QV_TRY(d.SetMaterial(material));
        // Strip 5 takes the diffuse colour from the vertex (the default source);
        // the others take it from the material.
        QV_TRY(d.SetRenderState(QVD3DRS_DIFFUSEMATERIALSOURCE, s == 5 ? QVD3DMCS_COLOR1 : QVD3DMCS_MATERIAL));
        const float h = STRIP_HALF, z = QUAD_DEPTH;
        const QvD3DColor c = LIGHT_VERTEX_COLOR;
        const LitVertex quad[4] = {{-h, h, z, 0, 0, -1, c}, {h, h, z, 0, 0, -1, c}, {-h, -h, z, 0, 0, -1, c},
                                   {h, -h, z, 0, 0, -1, c}};
        QV_TRY(d.SetVertexShader(LIT_FVF));
        QV_TRY(d.DrawPrimitiveUP(QVD3DPT_TRIANGLESTRIP, 2, quad, sizeof(LitVertex)));
    }
    return true;
}

// Clears to black and lights the pixels whose x + y is odd, so (0, 0) stays dark and 128 of the
// 256 pixels are drawn.
bool DrawChecker(QvD3DDevice& d) {
    if (!Common(d, 0xFF000000u)) return false;
    // One quad per lit pixel, offset by half a pixel as text is drawn.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            if ((x + y) % 2 && !RhwQuad(d, x - 0.5f, y - 0.5f, x + 0.5f, y + 0.5f, WHITE)) return false;
    return true;
}

// Draws the right half green from buffers and the left half blue from user memory. Each vertex
// array starts with a red decoy quad across the full width, so wrong vertex addressing shows up as
// red.
bool DrawIndexed(QvD3DDevice& d) {
    if (!Common(d)) return false;
    auto quad = [](float x0, float x1, QvD3DColor c, RhwVertex* out) {
        out[0] = {x0, -0.5f, 0.5f, 1, c};
        out[1] = {x1, -0.5f, 0.5f, 1, c};
        out[2] = {x0, 7.5f, 0.5f, 1, c};
        out[3] = {x1, 7.5f, 0.5f, 1, c};
    };
    RhwVertex vertices[8];
    quad(-0.5f, 15.5f, RED, vertices);        // drawn only if the base vertex is ignored
    quad(7.5f, 15.5f, GREEN, vertices + 4);
    QvD3DVertexBuffer* vb = nullptr;
    QvD3DIndexBuffer* ib = nullptr;
    QV_TRY(d.CreateVertexBuffer(sizeof vertices, QVD3DUSAGE_WRITEONLY, RHW_FVF, QVD3DPOOL_MANAGED, &vb));
    // From here on a vertex buffer is held, so failures are gathered in ok instead of returning
    // early; each later step is skipped once ok is false, and the release at the end is still
    // reached.
    bool ok = QvD3DSucceeded(d.CreateIndexBuffer(12, QVD3DUSAGE_WRITEONLY, QVD3DFMT_INDEX16, QVD3DPOOL_MANAGED, &ib));
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    uint8_t* p = nullptr;
    ok = ok && QvD3DSucceeded(vb->Lock(0, 0, &p, 0));
    if (ok) std::memcpy(p, vertices, sizeof vertices);
    ok = ok && QvD3DSucceeded(vb->Unlock()) && QvD3DSucceeded(ib->Lock(0, 0, &p, 0));
    if (ok) std::memcpy(p, indices, sizeof indices);
    ok = ok && QvD3DSucceeded(ib->Unlock());
    // The base vertex 4 is added to each index, so 0 to 3 fetch the green vertices 4 to 7.
    ok = ok && QvD3DSucceeded(d.SetVertexShader(RHW_FVF)) &&
         QvD3DSucceeded(d.SetStreamSource(0, vb, sizeof(RhwVertex))) && QvD3DSucceeded(d.SetIndices(ib, 4)) &&
         QvD3DSucceeded(d.DrawIndexedPrimitive(QVD3DPT_TRIANGLELIST, 0, 4, 0, 2));
    // From user memory: only vertices 4..7 are in use.
    RhwVertex user[8];
    quad(-0.5f, 15.5f, RED, user);
    quad(-0.5f, 7.5f, BLUE, user + 4);
    // These indices address the user array directly, with no base vertex: adding the 4 set above
    // would reach 8 to 11, past its end.
    const uint16_t userIndices[6] = {4, 5, 6, 6, 5, 7};
    ok = ok && QvD3DSucceeded(d.DrawIndexedPrimitiveUP(QVD3DPT_TRIANGLELIST, 4, 4, 2, userIndices, QVD3DFMT_INDEX16,
                                                       user, sizeof(RhwVertex)));
    // ok stands last so that the buffers are unbound even after an earlier failure, before they
    // are released.
    ok = QvD3DSucceeded(d.SetStreamSource(0, nullptr, 0)) && QvD3DSucceeded(d.SetIndices(nullptr, 0)) && ok;
    // ib is still null when its creation failed; vb cannot be null here, because that failure
    // returned earlier.
    if (ib) ib->Release();
    vb->Release();
    return ok;
}

bool DrawReset(QvD3DDevice& d) {
    // The states live in a block captured before a lost/reset cycle and applied after it.
    if (!Common(d)) return false;
    QV_TRY(d.SetRenderState(QVD3DRS_ALPHABLENDENABLE, 1));
    QV_TRY(d.SetRenderState(QVD3DRS_SRCBLEND, QVD3DBLEND_SRCALPHA));
    QV_TRY(d.SetRenderState(QVD3DRS_DESTBLEND, QVD3DBLEND_INVSRCALPHA));
    QV_TRY(d.SetVertexShader(RHW_FVF));
    uint32_t block = 0;
    QV_TRY(d.CreateStateBlock(QVD3DSBT_ALL, block));
    // The caller has already begun a scene. It is closed before the reset and begun again
    // afterwards, so the caller's own EndScene still has a match.
    QV_TRY(d.EndScene());
    d.SignalDeviceLost();
    if (d.TestCooperativeLevel() != QVD3DERR_DEVICENOTRESET) return false;
    QvD3DPresentParameters pp;
    pp.BackBufferWidth = d.GetBackBufferWidth();
    pp.BackBufferHeight = d.GetBackBufferHeight();
    QV_TRY(d.Reset(pp));
    // Starts at 1 so that a call which succeeds without writing the value is caught by the check
    // below.
    uint32_t blend = 1;
    QV_TRY(d.GetRenderState(QVD3DRS_ALPHABLENDENABLE, blend));
    if (blend != 0) return false;   // a reset returns every state to its default
    QV_TRY(d.BeginScene());
    // Brings back blending, culling, the stage setup and the vertex format; the draw below sets
    // none of them itself, so a state missing from the block changes the image.
    QV_TRY(d.ApplyStateBlock(block));
    QV_TRY(d.DeleteStateBlock(block));
    QV_TRY(d.Clear(0, nullptr, QVD3DCLEAR_TARGET, BACKGROUND, 1.0f, 0));
    // Covers pixels 4 to 11 across and 2 to 5 down. SOURCE has alpha 0x99, or 0.6, so red becomes
    // 204 * 0.6 + 64 * 0.4 = 148; without the restored blending it would stay 204.
    const RhwVertex tl{3.5f, 1.5f, 0.5f, 1, SOURCE}, tr{11.5f, 1.5f, 0.5f, 1, SOURCE}, bl{3.5f, 5.5f, 0.5f, 1, SOURCE},
        br{11.5f, 5.5f, 0.5f, 1, SOURCE};
    const RhwVertex strip[4] = {tl, tr, bl, br};
    return QvD3DSucceeded(d.DrawPrimitiveUP(QVD3DPT_TRIANGLESTRIP, 2, strip, sizeof(RhwVertex)));
}

}  // namespace

// Names not listed here go on to the texture scenes, whose result decides about an unknown one.
// The name must not be null, since it is copied into a string to compare characters, not pointers.
bool qvD3DGoldenDraw(const char* name, QvD3DDevice& device) {
    const std::string n = name;
    if (n == "blend") return DrawBlend(device);
    if (n == "alphatest") return DrawAlphaTest(device);
    if (n == "cull") return DrawCull(device);
    if (n == "fill") return DrawFill(device);
    if (n == "fog") return DrawFog(device);
    if (n == "light") return DrawLight(device);
    if (n == "checker") return DrawChecker(device);
    if (n == "indexed") return DrawIndexed(device);
    if (n == "reset") return DrawReset(device);
    return qvD3DGoldenDrawStages(name, device);
}

#undef QV_TRY
