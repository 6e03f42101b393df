// Expected images of the acceptance scenes, computed from the interface's
// rules: top-left coverage of pixel centres on integer coordinates, the
// blend equation, the alpha-test comparison, per-vertex lighting and linear
// fog. Nothing here calls the device.
#include "qv_d3d8_golden.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

using namespace qv_golden;

// Builds reference images on the CPU in double precision, one scene builder per test case.
// qvD3DGoldenExpect picks a builder by name and passes names it doesn't know to
// qvD3DGoldenExpectStages. A builder starts from Blank, which looks up the scene's size in the
// case table, so the name given there must match a table entry. It then paints cells with Fill or
// Set, in colours that come from helpers such as Blend and LightVertex and are turned into 32-bit
// pixels by Pack.
QvD3DImage Blank(const char* name, QvD3DColor fill) {
    QvD3DImage image;
    for (const QvD3DGoldenCase& c : qvD3DGoldenCases())
        if (std::strcmp(c.name, name) == 0) image.width = c.width, image.height = c.height;
    image.argb.assign(size_t(image.width) * image.height, fill);
    return image;
}

// Pixels whose centre (integer coordinates) lies strictly inside the rectangle.
void Fill(QvD3DImage& image, double x0, double y0, double x1, double y1, QvD3DColor color) {
    // Callers place edges on half pixels so that no centre falls on an edge: -0.5 to 3.5 covers
    // pixels 0 to 3, and the next cell starts at 4. Parts outside the image are simply not
    // visited.
    for (uint32_t y = 0; y < image.height; ++y)
        for (uint32_t x = 0; x < image.width; ++x)
            if (x > x0 && x < x1 && y > y0 && y < y1) image.argb[size_t(y) * image.width + x] = color;
}

// Unlike Fill this does no clipping, so x and y must lie inside the image.
void Set(QvD3DImage& image, uint32_t x, uint32_t y, QvD3DColor color) { image.argb[size_t(y) * image.width + x] = color; }

// Factor of blend code `code` for channel `ch` (0 r, 1 g, 2 b, 3 a); src says which side.
double Factor(uint32_t code, int ch, const Rgba& s, const Rgba& d, bool src) {
    const double sc[4] = {s.r, s.g, s.b, s.a}, dc[4] = {d.r, d.g, d.b, d.a};
    switch (code) {
    case QVD3DBLEND_ZERO: return 0;
    case QVD3DBLEND_ONE: return 1;
    case QVD3DBLEND_SRCCOLOR: return sc[ch];
    case QVD3DBLEND_INVSRCCOLOR: return 1 - sc[ch];
    case QVD3DBLEND_SRCALPHA: return s.a;
    case QVD3DBLEND_INVSRCALPHA: return 1 - s.a;
    case QVD3DBLEND_DESTALPHA: return d.a;
    case QVD3DBLEND_INVDESTALPHA: return 1 - d.a;
    case QVD3DBLEND_DESTCOLOR: return dc[ch];
    case QVD3DBLEND_INVDESTCOLOR: return 1 - dc[ch];
    // Colour channels share one factor, which drops to 0 over an opaque destination; alpha is kept
    // whole.
    case QVD3DBLEND_SRCALPHASAT: return ch == 3 ? 1 : std::min(s.a, 1 - d.a);
    case QVD3DBLEND_BOTHSRCALPHA: return src ? s.a : 1 - s.a;
    case QVD3DBLEND_BOTHINVSRCALPHA: return src ? 1 - s.a : s.a;
    default: return 0;
    }
}

QvD3DColor Blend(QvD3DColor source, QvD3DColor dest, uint32_t srcCode, uint32_t dstCode, uint32_t op) {
    const Rgba s = Unpack(source), d = Unpack(dest);
    // These two codes set both sides of the equation, so the caller's destination code is dropped.
    // Factor then returns complementary weights for the two sides.
    if (srcCode == QVD3DBLEND_BOTHSRCALPHA || srcCode == QVD3DBLEND_BOTHINVSRCALPHA) dstCode = srcCode;
    const double sc[4] = {s.r, s.g, s.b, s.a}, dc[4] = {d.r, d.g, d.b, d.a};
    double out[4];
    for (int ch = 0; ch < 4; ++ch) {
        const double a = sc[ch] * Factor(srcCode, ch, s, d, true), b = dc[ch] * Factor(dstCode, ch, s, d, false);
        switch (op) {
        case QVD3DBLENDOP_SUBTRACT: out[ch] = a - b; break;
        case QVD3DBLENDOP_REVSUBTRACT: out[ch] = b - a; break;
        // MIN and MAX compare the raw colours; the factors in a and b play no part.
        case QVD3DBLENDOP_MIN: out[ch] = std::min(sc[ch], dc[ch]); break;
        case QVD3DBLENDOP_MAX: out[ch] = std::max(sc[ch], dc[ch]); break;
        default: out[ch] = a + b; break;
        }
    }
    // Sums above 1 and negative differences reach Pack unclamped.
    return Pack({out[0], out[1], out[2], out[3]});
}

QvD3DImage ExpectBlend() {
    QvD3DImage image = Blank("blend", BACKGROUND);
    const double c = BLEND_CELL;
    // Top row: source codes 1 to 13 with a ZERO destination, which Blend overrides for the two
    // BOTH codes.
    for (uint32_t i = 0; i < 13; ++i)
        Fill(image, i * c - 0.5, -0.5, (i + 1) * c - 0.5, c - 0.5,
             Blend(SOURCE, BACKGROUND, i + 1, QVD3DBLEND_ZERO, QVD3DBLENDOP_ADD));
    // Middle row: the source is multiplied by zero, so a cell shows just the background times its
    // destination factor.
    for (uint32_t i = 0; i < 10; ++i)
        Fill(image, i * c - 0.5, c - 0.5, (i + 1) * c - 0.5, 2 * c - 0.5,
             Blend(SOURCE, BACKGROUND, QVD3DBLEND_ZERO, i + 1, QVD3DBLENDOP_ADD));
    // Bottom row: the factors stay fixed and the operation code changes, from 1 to 5.
    for (uint32_t i = 0; i < 5; ++i)
        Fill(image, i * c - 0.5, 2 * c - 0.5, (i + 1) * c - 0.5, 3 * c - 0.5,
             Blend(SOURCE, BACKGROUND, QVD3DBLEND_SRCALPHA, QVD3DBLEND_INVSRCALPHA, i + 1));
    return image;
}

// The pixel's alpha is the left operand and the reference the right one. Codes not listed pass,
// which covers the "always" comparison.
bool Passes(uint32_t func, uint32_t alpha, uint32_t ref) {
    switch (func) {
    case QVD3DCMP_NEVER: return false;
    case QVD3DCMP_LESS: return alpha < ref;
    case QVD3DCMP_EQUAL: return alpha == ref;
    case QVD3DCMP_LESSEQUAL: return alpha <= ref;
    case QVD3DCMP_GREATER: return alpha > ref;
    case QVD3DCMP_NOTEQUAL: return alpha != ref;
    case QVD3DCMP_GREATEREQUAL: return alpha >= ref;
    default: return true;
    }
}

QvD3DImage ExpectAlphaTest() {
    QvD3DImage image = Blank("alphatest", BACKGROUND);
    const double c = BLEND_CELL;
    // Columns step through comparison codes 1 to 8 and rows through the alpha values. A failing
    // cell keeps the background; a passing one stores the tested alpha in its top byte.
    for (uint32_t f = 0; f < 8; ++f)
        for (uint32_t r = 0; r < 3; ++r)
            if (Passes(f + 1, ALPHA_VALUES[r], ALPHA_REF))
                Fill(image, f * c - 0.5, r * c - 0.5, (f + 1) * c - 0.5, (r + 1) * c - 0.5,
                     (ALPHA_VALUES[r] << 24) | (GREEN & 0xFFFFFF));
    return image;
}

QvD3DImage ExpectCull() {
    QvD3DImage image = Blank("cull", BACKGROUND);
    const uint32_t modes[3] = {QVD3DCULL_NONE, QVD3DCULL_CW, QVD3DCULL_CCW};
    for (int m = 0; m < 3; ++m)
        for (int row = 0; row < 4; ++row) {
            const bool clockwise = row % 2 == 0;   // rows 0 and 2 hold screen-clockwise quads
            // Column 0 keeps its four quads, column 1 loses rows 0 and 2, and column 2 loses rows
            // 1 and 3.
            const bool culled = (modes[m] == QVD3DCULL_CW && clockwise) || (modes[m] == QVD3DCULL_CCW && !clockwise);
            if (!culled) Fill(image, m * 4 - 0.5, row * 4 - 0.5, m * 4 + 3.5, row * 4 + 3.5, WHITE);
        }
    return image;
}

QvD3DImage ExpectFill() {
    QvD3DImage image = Blank("fill", BACKGROUND);
    // Points: the three vertices A (2,2), B (9,2), C (2,9).
    for (uint32_t v : {0u, 1u, 2u}) {
        // v = 0 gives (2,2), v = 1 gives (9,2) and v = 2 gives (2,9).
        const uint32_t x = v == 1 ? 9 : 2, y = v == 2 ? 9 : 2;
        Set(image, x, y, WHITE);
    }
    // Wireframe: edges A->B, B->C, C->A, each lighting the pixels whose
    // diamond it leaves (so never its last pixel). A->B leaves A through the
    // diamond's right corner, which the half-open diamond holds; C->A leaves C
    // upwards through the opposite corner, which it does not: C stays dark.
    for (uint32_t i = 2; i <= 9; ++i) {
        // The offset of 12 puts this triangle to the right of the points, with A at (14,2), B at
        // (21,2) and C at (14,9).
        Set(image, 12 + i, 2, WHITE);              // A->B, with B from B->C
        if (i < 9) Set(image, 12 + 2, i, WHITE);   // C->A without C
        // The diagonal keeps x + y = 23, from (15,8) at i = 3 to B at i = 9.
        if (i > 2) Set(image, 12 + i, 11 - i, WHITE);   // B->C without C
    }
    return image;
}

QvD3DImage ExpectFog() {
    QvD3DImage image = Blank("fog", BACKGROUND);
    const Rgba red = Unpack(RED), blue = Unpack(BLUE);
    for (int s = 0; s < 6; ++s) {
        const FogStrip& strip = FOG_STRIPS[s];
        double f = 1.0;
        // Strips without fog, or with pretransformed vertices, keep f = 1 and stay pure red.
        if (strip.enabled && !strip.pretransformed) {
            const double h = STRIP_HALF;
            // Range fog measures from the eye to a quad corner at (h, h, depth); otherwise depth
            // alone counts. The corners are equally far away, so one factor serves the whole
            // strip.
            const double dist = strip.range ? std::sqrt(2 * h * h + strip.depth * strip.depth) : strip.depth;
            // f is 1 at FOG_START or nearer and 0 at FOG_END or beyond; halfway between, the strip
            // is half red and half blue.
            f = std::clamp((FOG_END - dist) / (FOG_END - FOG_START), 0.0, 1.0);
        }
        const Rgba c{f * red.r + (1 - f) * blue.r, f * red.g + (1 - f) * blue.g, f * red.b + (1 - f) * blue.b, 1.0};
        Fill(image, s * 4 - 0.5, -0.5, s * 4 + 3.5, 7.5, Pack(c));
    }
    return image;
}

struct Vec { double x, y, z; };
Vec Sub(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double Dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double Length(Vec a) { return std::sqrt(Dot(a, a)); }
Vec Scale(Vec a, double s) { return {a.x * s, a.y * s, a.z * s}; }

// Lit diffuse colour of one vertex (eye space = world space here), without specular.
Rgba LightVertex(int strip, Vec p, Vec n) {
    Rgba diffuseMaterial{1, 1, 1, 1}, ambientMaterial{0, 0, 0, 1}, emissive{0, 0, 0, 0};
    Rgba globalAmbient{0, 0, 0, 0};
    if (strip == 5) diffuseMaterial = Unpack(LIGHT_VERTEX_COLOR);
    // Strip 6 has no light, only ambient and emissive terms. Its blue is 0.25 whatever the global
    // ambient, because the ambient material has no blue.
    if (strip == 6) {
        ambientMaterial = {1, 0.5, 0, 1};
        emissive = {0, 0, 0.25, 0};
        globalAmbient = Unpack(GLOBAL_AMBIENT);
    }
    Rgba sum{0, 0, 0, 0};
    if (strip != 6) {
        const QvD3DLight l = GoldenLight(strip);
        Vec toLight;
        double atten = 1, spot = 1;
        const Vec dir{l.Direction.x, l.Direction.y, l.Direction.z};
        if (l.Type == QVD3DLIGHT_DIRECTIONAL) {
            // Direction points the way the light travels, so it is reversed and normalised:
            // (0,0,2) becomes (0,0,-1).
            toLight = Scale(dir, -1.0 / Length(dir));
        } else {
            const Vec d = Sub({l.Position.x, l.Position.y, l.Position.z}, p);
            const double dist = Length(d);
            toLight = Scale(d, 1 / dist);
            // A vertex exactly at Range is still lit; beyond it the light gives nothing.
            atten = dist > l.Range ? 0 : 1 / (l.Attenuation0 + l.Attenuation1 * dist + l.Attenuation2 * dist * dist);
            if (l.Type == QVD3DLIGHT_SPOT) {
                // rho is the cosine of the angle between the cone's axis and the ray from the
                // light to the vertex.
                const double rho = Dot(Scale(toLight, -1), Scale(dir, 1 / Length(dir)));
                const double cosTheta = std::cos(l.Theta / 2), cosPhi = std::cos(l.Phi / 2);
                // Full inside the inner cone, zero at or outside the outer one. If both cones are
                // equal, one of the first two tests always decides, so the division by zero is
                // never reached.
                spot = rho > cosTheta ? 1 : rho <= cosPhi ? 0 : std::pow((rho - cosPhi) / (cosTheta - cosPhi), l.Falloff);
            }
        }
        // A surface turned away gives a negative product, which max turns into no light. n must
        // have unit length, as it isn't normalised here.
        const double nl = std::max(0.0, Dot(n, toLight)) * atten * spot;
        sum = {l.Diffuse.r * nl, l.Diffuse.g * nl, l.Diffuse.b * nl, 0};
    }
    return {emissive.r + ambientMaterial.r * globalAmbient.r + diffuseMaterial.r * sum.r,
            emissive.g + ambientMaterial.g * globalAmbient.g + diffuseMaterial.g * sum.g,
            emissive.b + ambientMaterial.b * globalAmbient.b + diffuseMaterial.b * sum.b, diffuseMaterial.a};
}

QvD3DImage ExpectLight() {
    QvD3DImage image = Blank("light", BACKGROUND);
    for (int s = 0; s < LIGHT_STRIPS; ++s) {
        // Every corner of the strip's quad is lit alike, so the strip is flat.
        const Vec corner{STRIP_HALF, STRIP_HALF, QUAD_DEPTH};
        // One corner is enough to find the strip's colour.
        const Rgba c = LightVertex(s, corner, {0, 0, -1});
        Fill(image, s * 4 - 0.5, -0.5, s * 4 + 3.5, 7.5, Pack(c));
    }
    return image;
}

QvD3DImage ExpectChecker() {
    QvD3DImage image = Blank("checker", 0xFF000000u);
    // Pixel (0,0) stays black and (1,0) turns white. The fixed bounds need an image of at least
    // 16x16, because Set doesn't clip.
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x)
            if ((x + y) % 2) Set(image, x, y, WHITE);
    return image;
}

QvD3DImage ExpectIndexed() {
    QvD3DImage image = Blank("indexed", BACKGROUND);
    Fill(image, -0.5, -0.5, 7.5, 7.5, BLUE);
    // The shared edge at 7.5 splits the squares cleanly: blue ends at column 7 and green starts at
    // column 8.
    Fill(image, 7.5, -0.5, 15.5, 7.5, GREEN);
    return image;
}

QvD3DImage ExpectReset() {
    QvD3DImage image = Blank("reset", BACKGROUND);
    // Covers columns 4 to 11 and rows 2 to 5, blended once over the background.
    Fill(image, 3.5, 1.5, 11.5, 5.5, Blend(SOURCE, BACKGROUND, QVD3DBLEND_SRCALPHA, QVD3DBLEND_INVSRCALPHA,
                                           QVD3DBLENDOP_ADD));
    return image;
}

}  // namespace

QvD3DImage qvD3DGoldenExpect(const char* name) {
    // name must not be null, since a std::string is built from it.
    const std::string n = name;
    if (n == "blend") return ExpectBlend();
    if (n == "alphatest") return ExpectAlphaTest();
    if (n == "cull") return ExpectCull();
    if (n == "fill") return ExpectFill();
    if (n == "fog") return ExpectFog();
    if (n == "light") return ExpectLight();
    if (n == "checker") return ExpectChecker();
    if (n == "indexed") return ExpectIndexed();
    if (n == "reset") return ExpectReset();
    return qvD3DGoldenExpectStages(name);
}
