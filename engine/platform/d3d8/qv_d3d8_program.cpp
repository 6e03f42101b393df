// The fixed-function emulation: a compact key of the state the pipeline
// depends on, GLSL generated from a key (only on a cache miss), and the
// uniform groups sent to a program when their version moved on.
#include "qv_d3d8_impl.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Bits of QvD3DProgramKey::base.
constexpr int KB_RHW = 0, KB_NORMAL = 1, KB_DIFFUSE = 2, KB_SPECULAR = 3, KB_TEXCOUNT = 4 /*4 bits*/,
              KB_LIGHTING = 8, KB_LIGHTS = 9 /*8 x 2 bits*/, KB_SPECULARENABLE = 25, KB_LOCALVIEWER = 26,
              KB_NORMALIZE = 27, KB_MATSRC = 29 /*4 x 2 bits*/, KB_FOG = 37 /*2 bits*/, KB_RANGEFOG = 39,
              KB_ALPHAFUNC = 40 /*4 bits*/, KB_PIXELPROGRAM = 44 /*3 bits*/;
// Bits of one stage key.
constexpr int KS_COLOROP = 0, KS_CARG1 = 5, KS_CARG2 = 11, KS_CARG0 = 17, KS_ALPHAOP = 23, KS_AARG1 = 28,
              KS_AARG2 = 34, KS_AARG0 = 40, KS_RESULT = 46, KS_TEXCOORD = 52, KS_HASTEXTURE = 55,
              KS_TEXGEN = 56 /*2 bits*/, KS_TTCOUNT = 58 /*3 bits*/, KS_PROJECTED = 61, KS_SIGNED = 62;
// Pixel programs usable stages (ps.1.0 has t0..t3).
constexpr uint32_t PS_STAGES = 4;

// Reads `count` bits from bit `at` upwards, the reverse of the shifts in qvD3DMakeKey; Bits(b,
// KB_FOG, 2) gives bits 37 and 38. `count` must stay below 64, since a shift by the full width is
// undefined.
uint64_t Bits(uint64_t key, int at, int count) { return (key >> at) & ((1ull << count) - 1); }

// Settles the colour source before it enters the key, so the generator never names an attribute
// the vertex lacks. COLOR1 on a vertex without a diffuse colour becomes MATERIAL, and so does
// every source when colour-per-vertex is off.
uint32_t EffectiveSource(uint32_t source, bool colorVertex, bool hasDiffuse, bool hasSpecular) {
    if (!colorVertex) return QVD3DMCS_MATERIAL;
    if (source == QVD3DMCS_COLOR1 && hasDiffuse) return QVD3DMCS_COLOR1;
    if (source == QVD3DMCS_COLOR2 && hasSpecular) return QVD3DMCS_COLOR2;
    return QVD3DMCS_MATERIAL;
}

// The format attribute sits on a separate declaration because GCC does not take it on a
// definition; with it the compiler checks each call's arguments.
void Append(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Formats into a 512-byte buffer and adds the result to `out`. vsnprintf returns the length it
// wanted, so a longer piece is cut to 511 characters; keep each formatted piece below that and add
// long fixed text with += instead.
void Append(std::string& out, const char* format, ...) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n > 0) out.append(buffer, static_cast<size_t>(n) < sizeof buffer ? static_cast<size_t>(n) : sizeof buffer - 1);
}

}  // namespace

// Reduces the device state to the bits that change the generated GLSL. State that has no effect is
// left at zero, so that pipelines which draw alike share one program. Whatever a generator starts
// to depend on has to be added here, or two different pipelines would get the same cached program.
QvD3DProgramKey qvD3DMakeKey(const QvD3DDevice::State& s) {
    QvD3DProgramKey key;
    const uint32_t fvf = s.fvf;
    const bool rhw = (fvf & QVD3DFVF_POSITION_MASK) == QVD3DFVF_XYZRHW;
    const bool hasNormal = fvf & QVD3DFVF_NORMAL, hasDiffuse = fvf & QVD3DFVF_DIFFUSE,
               hasSpecular = fvf & QVD3DFVF_SPECULAR;
    uint64_t texCount = (fvf & QVD3DFVF_TEXCOUNT_MASK) >> QVD3DFVF_TEXCOUNT_SHIFT;
    // Only a_tex0 to a_tex7 are given attribute slots in qvD3DBuildProgram; a count of 9 would
    // make the vertex shader declare an a_tex8 without one.
    if (texCount > 8) texCount = 8;
    uint64_t b = 0;
    b |= uint64_t(rhw) << KB_RHW | uint64_t(hasNormal) << KB_NORMAL | uint64_t(hasDiffuse) << KB_DIFFUSE |
         uint64_t(hasSpecular) << KB_SPECULAR | texCount << KB_TEXCOUNT;
    // Pre-transformed vertices are never lit. With lighting off, the light, viewer and
    // material-source bits stay zero, so changing those states makes no new program.
    const bool lighting = !rhw && s.rs[QVD3DRS_LIGHTING] != 0;
    if (lighting) {
        b |= 1ull << KB_LIGHTING;
        for (uint32_t i = 0; i < 8; ++i) {
            const auto& slot = s.lights[i];
            // Two bits per light hold its type, and 0 means the light is off; light 2, for
            // instance, uses bits 13 and 14. Colours and positions are uniforms and stay out of
            // the key.
            if (slot.enabled) b |= uint64_t(slot.light.Type & 3) << (KB_LIGHTS + 2 * i);
        }
        b |= uint64_t(s.rs[QVD3DRS_LOCALVIEWER] != 0) << KB_LOCALVIEWER;
        b |= uint64_t(s.rs[QVD3DRS_NORMALIZENORMALS] != 0) << KB_NORMALIZE;
        const bool cv = s.rs[QVD3DRS_COLORVERTEX] != 0;
        // The order diffuse, specular, ambient, emissive is the slot order that qvD3DVertexSource
        // passes to its `color` helper; change both together.
        const uint32_t sources[4] = {s.rs[QVD3DRS_DIFFUSEMATERIALSOURCE], s.rs[QVD3DRS_SPECULARMATERIALSOURCE],
                                     s.rs[QVD3DRS_AMBIENTMATERIALSOURCE], s.rs[QVD3DRS_EMISSIVEMATERIALSOURCE]};
        for (int i = 0; i < 4; ++i)
            b |= uint64_t(EffectiveSource(sources[i], cv, hasDiffuse, hasSpecular)) << (KB_MATSRC + 2 * i);
    }
    // Stored even without lighting, because the fragment program also uses it to add the
    // interpolated specular colour.
    b |= uint64_t(s.rs[QVD3DRS_SPECULARENABLE] != 0) << KB_SPECULARENABLE;
    // Fog is computed per vertex from the eye-space position, which pre-transformed vertices do
    // not have. The range bit is stored only with fog on.
    if (!rhw && s.rs[QVD3DRS_FOGENABLE] && s.rs[QVD3DRS_FOGVERTEXMODE] != QVD3DFOG_NONE) {
        b |= uint64_t(s.rs[QVD3DRS_FOGVERTEXMODE] & 3) << KB_FOG;
        b |= uint64_t(s.rs[QVD3DRS_RANGEFOGENABLE] != 0) << KB_RANGEFOG;
    }
    if (s.rs[QVD3DRS_ALPHATESTENABLE]) {
        // 0 in this field means that the test is off. A function outside 1 to 8 is stored as
        // ALWAYS, which generates no test either.
        const uint32_t func = s.rs[QVD3DRS_ALPHAFUNC];
        b |= uint64_t(func >= 1 && func <= 8 ? func : QVD3DCMP_ALWAYS) << KB_ALPHAFUNC;
    }
    // The field has three bits, so a larger id would spill into its neighbours; it falls back to
    // 0, the stage cascade.
    const uint32_t program = s.pixelProgram <= 7 ? s.pixelProgram : 0;
    b |= uint64_t(program) << KB_PIXELPROGRAM;
    key.base = b;
    for (uint32_t i = 0; i < QVD3D_MAX_STAGES; ++i) {
        const auto& t = s.tss[i];
        uint64_t k = 0;
        if (program == 0) {
            // The cascade ends at the first disabled stage.
            const uint32_t colorOp = t[QVD3DTSS_COLOROP];
            // Breaking leaves this stage and the later ones at zero, and the fragment generator
            // stops at the first zero key. A live stage can't be zero by accident, because its
            // colour operation is above DISABLE.
            if (colorOp <= QVD3DTOP_DISABLE || colorOp > QVD3DTOP_LERP) break;
            uint32_t alphaOp = t[QVD3DTSS_ALPHAOP];
            // An invalid alpha operation does not end the cascade as an invalid colour operation
            // does: the stage still runs and passes the current alpha on.
            if (alphaOp < QVD3DTOP_DISABLE || alphaOp > QVD3DTOP_LERP) alphaOp = QVD3DTOP_DISABLE;
            // Six bits per argument keep the source selector and the complement and
            // alpha-replicate modifiers; higher bits are dropped so they cannot reach the next
            // field.
            k = uint64_t(colorOp) << KS_COLOROP | uint64_t(t[QVD3DTSS_COLORARG1] & 0x3F) << KS_CARG1 |
                uint64_t(t[QVD3DTSS_COLORARG2] & 0x3F) << KS_CARG2 |
                uint64_t(t[QVD3DTSS_COLORARG0] & 0x3F) << KS_CARG0 | uint64_t(alphaOp) << KS_ALPHAOP |
                uint64_t(t[QVD3DTSS_ALPHAARG1] & 0x3F) << KS_AARG1 |
                uint64_t(t[QVD3DTSS_ALPHAARG2] & 0x3F) << KS_AARG2 |
                uint64_t(t[QVD3DTSS_ALPHAARG0] & 0x3F) << KS_AARG0 |
                uint64_t(t[QVD3DTSS_RESULTARG] & 0x3F) << KS_RESULT;
        } else if (i >= PS_STAGES) {
            // With a pixel program the operations are not stored, so a stage key holds only its
            // texture bits and may be zero between two used stages.
            break;
        }
        // What the stage samples and with which coordinates.
        if (s.textureKind[i] != 0) {
            // The low three bits name the vertex's coordinate set and bits 16 and 17 the
            // generator. An index of 0x20001 gives set 1 and generator 2, the camera-space
            // position.
            const uint32_t index = t[QVD3DTSS_TEXCOORDINDEX];
            const uint32_t flags = t[QVD3DTSS_TEXTURETRANSFORMFLAGS];
            // The low byte counts the transformed coordinates. More than 4 is treated as 0, which
            // leaves the texture matrix unused.
            const uint32_t count = (flags & 0xFF) <= 4 ? (flags & 0xFF) : 0;
            // The projected bit needs a count of at least 2, because SampleExpr divides by the
            // last counted coordinate. Kind 2 marks a signed texture, whose values may be
            // negative.
            k |= 1ull << KS_HASTEXTURE | uint64_t(index & 7) << KS_TEXCOORD |
                 uint64_t((index >> 16) & 3) << KS_TEXGEN | uint64_t(count) << KS_TTCOUNT |
                 uint64_t(count >= 2 && (flags & QVD3DTTFF_PROJECTED) != 0) << KS_PROJECTED |
                 uint64_t(s.textureKind[i] == 2) << KS_SIGNED;
        }
        key.stage[i] = k;
    }
    return key;
}

bool qvD3DKeySamplesStage(const QvD3DProgramKey& key, uint32_t stage) {
    // The range is tested first, so a stage number past the array answers false without being
    // read.
    return stage < QVD3D_MAX_STAGES && Bits(key.stage[stage], KS_HASTEXTURE, 1) != 0;
}

// Writes the vertex shader in the order declarations, position, colours, fog, stage coordinates;
// later parts use the `eye`, `vd` and `vs` variables that earlier ones declare. The uniforms are
// declared for every key. Those a program does not use get location -1 when it is linked, and the
// upload skips them.
std::string qvD3DVertexSource(const QvD3DProgramKey& key) {
    const uint64_t b = key.base;
    const bool rhw = Bits(b, KB_RHW, 1), hasNormal = Bits(b, KB_NORMAL, 1), hasDiffuse = Bits(b, KB_DIFFUSE, 1),
               hasSpecular = Bits(b, KB_SPECULAR, 1), lighting = Bits(b, KB_LIGHTING, 1);
    const int texCount = static_cast<int>(Bits(b, KB_TEXCOUNT, 4));
    const int fog = static_cast<int>(Bits(b, KB_FOG, 2));
    // The attribute names must match those bound to slots in qvD3DBuildProgram.
    std::string s = "#version 330 core\nin vec4 a_pos;\nin vec3 a_normal;\nin vec4 a_diffuse;\nin vec4 a_specular;\n";
    for (int i = 0; i < texCount; ++i) Append(s, "in vec2 a_tex%d;\n", i);
    s += "uniform mat4 u_texm[8];\n";
    s += "uniform mat4 u_wv;\nuniform mat4 u_proj;\nuniform mat3 u_normal;\nuniform vec4 u_screen;\n"
         "uniform vec4 u_depth;\nuniform vec4 u_fog;\n"
         "uniform vec4 u_lightPos[8];\nuniform vec4 u_lightDir[8];\nuniform vec4 u_lightDiffuse[8];\n"
         "uniform vec4 u_lightSpecular[8];\nuniform vec4 u_lightAmbient[8];\nuniform vec4 u_lightAtten[8];\n"
         "uniform vec4 u_lightSpot[8];\nuniform vec4 u_matDiffuse;\nuniform vec4 u_matAmbient;\n"
         "uniform vec4 u_matSpecular;\nuniform vec4 u_matEmissive;\nuniform float u_matPower;\n"
         "uniform vec4 u_globalAmbient;\n"
         "out vec4 v_diffuse;\nout vec4 v_specular;\nout float v_fog;\n";
    // The outputs in the order the fragment program takes them: llvmpipe's fast
    // path for rectangles reads a texture's coordinates from the wrong input
    // when the two orders differ.
    for (int i = 0; i < int(QVD3D_MAX_STAGES); ++i)
        if (Bits(key.stage[i], KS_HASTEXTURE, 1)) Append(s, "out vec4 v_st%d;\n", i);
    s += "void main() {\n";
    // Without a diffuse colour the vertex counts as opaque white, and without a specular colour as
    // zero, so the code below needs no further cases.
    s += hasDiffuse ? "  vec4 vd = a_diffuse;\n" : "  vec4 vd = vec4(1.0);\n";
    s += hasSpecular ? "  vec4 vs = a_specular;\n" : "  vec4 vs = vec4(0.0);\n";
    // A pre-transformed vertex carries 1/w, so w is recovered, with 1 in place of a division by
    // zero. Multiplying the whole position by w cancels GL's divide and still gives
    // perspective-correct interpolation. Depth is taken from the viewport's MinZ..MaxZ to 0..1. No
    // y flip is needed, since screen rows already run top-down like the back buffer.
    if (rhw) {
        // Screen pixels with centres on integers: shift by half a pixel into GL's convention.
        s += "  float w = a_pos.w != 0.0 ? 1.0 / a_pos.w : 1.0;\n"
             "  vec2 ndc = (a_pos.xy - u_screen.xy) * u_screen.zw - 1.0;\n"
             "  float z = (a_pos.z - u_depth.x) * u_depth.y;\n"
             "  gl_Position = vec4(ndc, z, 1.0) * w;\n"
             "  vec4 eye = vec4(a_pos.xyz, 1.0);\n";
    } else {
        // The back buffer's rows run top-down, so clip-space y is flipped; the
        // half-pixel shift puts the viewport's edge on pixel centres as the
        // interface's viewport mapping does.
        s += "  vec4 eye = u_wv * vec4(a_pos.xyz, 1.0);\n"
             "  vec4 clip = u_proj * eye;\n"
             "  gl_Position = vec4(clip.x + clip.w * u_depth.z, -clip.y + clip.w * u_depth.w, clip.z, clip.w);\n";
    }
    // Lighting is done per vertex in eye space: normal, vertex and viewer are all there, and
    // qvD3DUploadUniforms has already moved the lights there by the view matrix.
    if (lighting) {
        // Indexed by the material-source value: 0 is the material uniform, 1 the vertex's diffuse
        // colour and 2 its specular colour. The first entry is a format that the material's name
        // completes.
        const char* sourceNames[3] = {"u_mat%s", "vd", "vs"};
        auto color = [&](int slot, const char* material) {
            const int src = static_cast<int>(Bits(b, KB_MATSRC + 2 * slot, 2));
            std::string r;
            if (src == 0)
                Append(r, sourceNames[0], material);
            else
                r = sourceNames[src < 3 ? src : 0];
            return r;
        };
        const std::string cd = color(0, "Diffuse"), cs = color(1, "Specular"), ca = color(2, "Ambient"),
                          ce = color(3, "Emissive");
        // A zero normal makes N·L zero for each light, so only emissive and ambient light remain.
        s += hasNormal ? "  vec3 N = u_normal * a_normal;\n" : "  vec3 N = vec3(0.0);\n";
        // Normalising a zero vector is undefined in GLSL, hence the test.
        if (Bits(b, KB_NORMALIZE, 1)) s += "  if (dot(N, N) > 0.0) N = normalize(N);\n";
        s += "  vec3 P = eye.xyz;\n";
        // V points from the vertex to the viewer. The camera is at the eye-space origin looking
        // along +z, so the cheap non-local form uses a constant -z direction.
        s += Bits(b, KB_LOCALVIEWER, 1) ? "  vec3 V = -normalize(P);\n" : "  vec3 V = vec3(0.0, 0.0, -1.0);\n";
        s += "  vec3 amb = vec3(0.0), dif = vec3(0.0), spe = vec3(0.0);\n";
        const bool specular = Bits(b, KB_SPECULARENABLE, 1);
        for (int i = 0; i < 8; ++i) {
            const int type = static_cast<int>(Bits(b, KB_LIGHTS + 2 * i, 2));
            if (type == 0) continue;
            // Each light gets its own braces, so that L, att and the other locals can be declared
            // again for the next one.
            Append(s, "  {\n    vec3 L; float att = 1.0;\n");
            if (type == QVD3DLIGHT_DIRECTIONAL) {
                // The direction uniform says where the light travels, while L must point back to
                // the light. Attenuation stays 1.
                Append(s, "    L = -u_lightDir[%d].xyz;\n", i);
            } else {
                // Attenuation is 1 / (a0 + a1·d + a2·d²) and drops to 0 beyond the range held in
                // a.w. With factors 1, 0.1, 0 at distance 10 it is 1 / 2 = 0.5. The lower bound of
                // 1e-6 prevents a division by zero when all factors are 0, and a vertex at the
                // light itself gets a fixed L.
                Append(s,
                       "    vec3 d = u_lightPos[%d].xyz - P; float dist = length(d);\n"
                       "    L = dist > 0.0 ? d / dist : vec3(0.0, 0.0, -1.0);\n"
                       "    vec4 a = u_lightAtten[%d];\n"
                       "    att = dist > a.w ? 0.0 : 1.0 / max(a.x + a.y * dist + a.z * dist * dist, 1e-6);\n",
                       i, i);
                // rho is the cosine of the angle off the spot's axis; sp.x and sp.y are the
                // cosines of the inner and outer half-angles. With sp.x 0.9, sp.y 0.7, rho 0.8 and
                // falloff 1, the factor is 0.1 / 0.2 = 0.5.
                if (type == QVD3DLIGHT_SPOT)
                    Append(s,
                           "    vec4 sp = u_lightSpot[%d]; float rho = dot(-L, u_lightDir[%d].xyz);\n"
                           "    att *= rho > sp.x ? 1.0 : (rho <= sp.y ? 0.0 :"
                           " pow(clamp((rho - sp.y) / max(sp.x - sp.y, 1e-6), 0.0, 1.0), sp.z));\n",
                           i, i);
            }
            // Ambient light is attenuated but does not depend on the normal; diffuse is scaled by
            // N·L, with faces turned away held at 0.
            Append(s,
                   "    amb += att * u_lightAmbient[%d].rgb;\n"
                   "    float nl = max(dot(N, L), 0.0);\n"
                   "    dif += att * nl * u_lightDiffuse[%d].rgb;\n",
                   i, i);
            // The highlight uses the half vector between V and L, and only on faces turned to the
            // light. With specular off nothing is added to `spe`, so v_specular.rgb comes out as
            // 0.
            if (specular)
                Append(s,
                       "    if (nl > 0.0) spe += att * pow(max(dot(N, normalize(V + L)), 0.0), u_matPower)"
                       " * u_lightSpecular[%d].rgb;\n",
                       i);
            s += "  }\n";
        }
        // Emissive + ambient · (global + lights) + diffuse · lights, clamped at the vertex before
        // interpolation: 0.1 + 0.5 · 0.2 + 0.8 · 1.0 gives 1.0. Alpha comes from the diffuse
        // source alone; lights don't change it.
        Append(s,
               "  v_diffuse = vec4(clamp(%s.rgb + %s.rgb * (u_globalAmbient.rgb + amb) + %s.rgb * dif, 0.0, 1.0),"
               " %s.a);\n",
               ce.c_str(), ca.c_str(), cd.c_str(), cd.c_str());
        Append(s, "  v_specular = vec4(clamp(%s.rgb * spe, 0.0, 1.0), %s.a);\n", cs.c_str(), cs.c_str());
    } else {
        s += "  v_diffuse = vd;\n  v_specular = vs;\n";
    }
    // v_fog is the share of the pixel's own colour that is kept: 1 is no fog, 0 is fog only. In
    // linear mode with start 10 and end 110, a distance of 35 gives 75 / 100 = 0.75; equal start
    // and end give 1 instead of a division by zero.
    if (fog) {
        // Range fog measures the true distance from the camera, plain fog only the depth along z.
        s += Bits(b, KB_RANGEFOG, 1) ? "  float fd = length(eye.xyz);\n" : "  float fd = abs(eye.z);\n";
        if (fog == QVD3DFOG_LINEAR)
            s += "  v_fog = u_fog.y != u_fog.x ? clamp((u_fog.y - fd) / (u_fog.y - u_fog.x), 0.0, 1.0) : 1.0;\n";
        else if (fog == QVD3DFOG_EXP)
            s += "  v_fog = exp(-u_fog.z * fd);\n";
        else
            s += "  v_fog = exp(-(u_fog.z * fd) * (u_fog.z * fd));\n";
    } else {
        s += "  v_fog = 1.0;\n";
    }
    // Stage coordinates: a set of the vertex (as u, v, 1, 0, so that a 2-D
    // transform's translation sits in the matrix's third row) or a camera-space
    // generator, through the stage's texture matrix when its flags count
    // coordinates. Projection happens per pixel.
    bool normalMade = false;
    // Outputs are named after the stage, not after the coordinate set, so two stages may read one
    // set with different matrices.
    for (int i = 0; i < int(QVD3D_MAX_STAGES); ++i) {
        const uint64_t k = key.stage[i];
        if (!Bits(k, KS_HASTEXTURE, 1)) continue;
        const int gen = static_cast<int>(Bits(k, KS_TEXGEN, 2));
        const int set = static_cast<int>(Bits(k, KS_TEXCOORD, 3));
        // tgN is declared once, for the first stage that needs it; a second declaration in the
        // same scope would not compile.
        if ((gen == 1 || gen == 3) && !normalMade) {
            s += hasNormal && !rhw ? "  vec3 tgN = normalize(u_normal * a_normal);\n" : "  vec3 tgN = vec3(0.0, 0.0, 1.0);\n";
            normalMade = true;
        }
        std::string input;
        switch (gen) {
        case 1: input = "vec4(tgN, 1.0)"; break;
        case 2: input = "vec4(eye.xyz, 1.0)"; break;
        case 3: input = "vec4(reflect(normalize(eye.xyz), tgN), 1.0)"; break;
        default:
            // A stage may ask for a set the vertex does not carry. It then reads coordinates 0, 0
            // rather than an undeclared attribute, with the same 1, 0 tail as a real set.
            if (set < texCount) {
                Append(input, "vec4(a_tex%d, 1.0, 0.0)", set);
            } else {
                input = "vec4(0.0, 0.0, 1.0, 0.0)";
            }
        }
        // The matrix is chosen by stage, not by set. With the 1 in third place, u becomes u·m00 +
        // v·m10 + m20.
        if (Bits(k, KS_TTCOUNT, 3))
            Append(s, "  v_st%d = u_texm[%d] * %s;\n", i, i, input.c_str());
        else
            Append(s, "  v_st%d = %s;\n", i, input.c_str());
    }
    s += "}\n";
    return s;
}

namespace {

// Turns an argument code into GLSL text. Replication is applied before the complement, so a
// texture with both modifiers gives (vec4(1.0) - vec4(tex.a)). At stage 0 the current colour is
// the diffuse colour and gives the same text, which the whole-vector test in qvD3DFragmentSource
// relies on.
std::string ArgExpr(uint32_t arg, int stage) {
    std::string base;
    switch (arg & QVD3DTA_SELECTMASK) {
    case QVD3DTA_DIFFUSE: base = "v_diffuse"; break;
    case QVD3DTA_CURRENT: base = stage == 0 ? "v_diffuse" : "cur"; break;
    case QVD3DTA_TEXTURE: base = "tex"; break;
    case QVD3DTA_TFACTOR: base = "u_tfactor"; break;
    case QVD3DTA_SPECULAR: base = "v_specular"; break;
    case QVD3DTA_TEMP: base = "tmp"; break;
    default: base = "vec4(1.0)"; break;
    }
    if (arg & QVD3DTA_ALPHAREPLICATE) base = "vec4(" + base + ".a)";
    if (arg & QVD3DTA_COMPLEMENT) base = "(vec4(1.0) - " + base + ")";
    return base;
}

// Whether an argument is a whole source vector whose values lie in 0..1: every
// source is but a signed texture (the temporary and the current colour hold
// clamped results, unless a stage premodulated them); the modifiers make
// vectors of parts.
bool WholeArgInUnitRange(uint32_t arg, uint64_t stageKey) {
    if (arg & (QVD3DTA_ALPHAREPLICATE | QVD3DTA_COMPLEMENT)) return false;
    return (arg & QVD3DTA_SELECTMASK) != QVD3DTA_TEXTURE || !Bits(stageKey, KS_SIGNED, 1);
}

// Whether the operation's result on arguments in 0..1 stays in 0..1, so that
// clamping it changes nothing.
bool OpKeepsUnitRange(uint32_t op) {
    // A product of two values in 0..1 cannot leave that range, whereas an addition can: 0.8 + 0.7
    // is 1.5. Add an operation here only if that holds for all inputs.
    return op == QVD3DTOP_SELECTARG1 || op == QVD3DTOP_SELECTARG2 || op == QVD3DTOP_MODULATE;
}

// The expression of one operation on the component set `c` (".rgb" or ".a").
std::string OpExpr(uint32_t op, const char* c, bool alpha) {
    // A1, A2 and A0 are GLSL variables the generator fills just before using the expression. An
    // empty `c` gives the operation on the whole vector.
    std::string a1 = std::string("A1") + c, a2 = std::string("A2") + c, a0 = std::string("A0") + c;
    std::string r;
    // Results are returned unclamped, and several can leave 0..1, such as SUBTRACT or MODULATE4X;
    // the caller adds the clamp.
    switch (op) {
    case QVD3DTOP_SELECTARG2: return a2;
    case QVD3DTOP_MODULATE: return a1 + " * " + a2;
    case QVD3DTOP_MODULATE2X: return "2.0 * " + a1 + " * " + a2;
    case QVD3DTOP_MODULATE4X: return "4.0 * " + a1 + " * " + a2;
    case QVD3DTOP_ADD: return a1 + " + " + a2;
    case QVD3DTOP_ADDSIGNED: return a1 + " + " + a2 + " - 0.5";
    case QVD3DTOP_ADDSIGNED2X: return "2.0 * (" + a1 + " + " + a2 + " - 0.5)";
    case QVD3DTOP_SUBTRACT: return a1 + " - " + a2;
    case QVD3DTOP_ADDSMOOTH: return a1 + " + " + a2 + " - " + a1 + " * " + a2;
    // mix takes the weight-0 value first, so A2 comes before A1: a diffuse alpha of 0.25 gives
    // 0.25 · A1 + 0.75 · A2. The other blend operations and LERP follow the same order.
    case QVD3DTOP_BLENDDIFFUSEALPHA: return "mix(" + a2 + ", " + a1 + ", v_diffuse.a)";
    case QVD3DTOP_BLENDTEXTUREALPHA: return "mix(" + a2 + ", " + a1 + ", tex.a)";
    case QVD3DTOP_BLENDFACTORALPHA: return "mix(" + a2 + ", " + a1 + ", u_tfactor.a)";
    case QVD3DTOP_BLENDTEXTUREALPHAPM: return a1 + " + " + a2 + " * (1.0 - tex.a)";
    case QVD3DTOP_BLENDCURRENTALPHA: return "mix(" + a2 + ", " + a1 + ", cur.a)";
    // This operation and the next three combine a colour with an alpha; when asked for their alpha
    // form they pass A1's alpha through.
    case QVD3DTOP_MODULATEALPHA_ADDCOLOR: return alpha ? a1 : a1 + " + A1.a * " + a2;
    case QVD3DTOP_MODULATECOLOR_ADDALPHA: return alpha ? a1 : a1 + " * " + a2 + " + A1.a";
    case QVD3DTOP_MODULATEINVALPHA_ADDCOLOR: return alpha ? a1 : "(1.0 - A1.a) * " + a2 + " + " + a1;
    case QVD3DTOP_MODULATEINVCOLOR_ADDALPHA: return alpha ? a1 : "(1.0 - " + a1 + ") * " + a2 + " + A1.a";
    case QVD3DTOP_DOTPRODUCT3: {
        // Each component is expanded from 0..1 to -1..1 before the dot product. Two arguments of
        // (0.5, 0.5, 1.0) both become (0, 0, 1) and give 1.
        r = "clamp(dot(A1.rgb * 2.0 - 1.0, A2.rgb * 2.0 - 1.0), 0.0, 1.0)";
        return alpha ? r : "vec3(" + r + ")";
    }
    case QVD3DTOP_MULTIPLYADD: return a0 + " + " + a1 + " * " + a2;
    case QVD3DTOP_LERP: return "mix(" + a2 + ", " + a1 + ", " + a0 + ")";
    default: return a1;   // SELECTARG1; PREMODULATE and the bump ops pass the first argument on
    }
}

// The text compares `a`, the alpha in steps of 0 to 255 that qvD3DFragmentSource declares, with a
// reference uploaded on the same scale.
const char* CompareExpr(int func) {
    switch (func) {
    case QVD3DCMP_NEVER: return "false";
    case QVD3DCMP_LESS: return "a < u_alphaRef";
    case QVD3DCMP_EQUAL: return "a == u_alphaRef";
    case QVD3DCMP_LESSEQUAL: return "a <= u_alphaRef";
    case QVD3DCMP_GREATER: return "a > u_alphaRef";
    case QVD3DCMP_NOTEQUAL: return "a != u_alphaRef";
    case QVD3DCMP_GREATEREQUAL: return "a >= u_alphaRef";
    default: return "true";
    }
}

}  // namespace

namespace {

// The ps.1.0 programs the graphics code creates, by their exact text, and
// their hand-written equivalents (ps.1.0 keeps registers in -1..1, clamps
// the output to 0..1; dp3 replicates into all four components).
struct KnownPixelProgram {
    const char* text;
    // The body may use t0 to t3, the interpolated colours, u_psc and S, and must leave its result
    // in a variable named r0.
    const char* glsl;
};
// An entry's index plus one is its id in the key. The three-bit field leaves room for seven
// entries.
constexpr KnownPixelProgram PIXEL_PROGRAMS[] = {
    // The post-effect glow.
    {"ps.1.0\ndef c0, 0.27f, 0.67f, 0.06f, 0.0f\ndef c1, 0.8f, 0.8f, 0.8f, 0.0f\ndef c2, 0.0f, 0.0f, 0.0f, 0.0f\n"
     "def c3, 1.0f, 1.0f, 1.0f, 0.0f\ntex t0\ntex t1\nmul r0, c2, t0\nmul r1, c1, t1\nadd r0, r0, r1\n"
     "dp3 r1, t0, c0\nmul r1, r1, r1\nmul r1, r1, t0\nmul r1, r1, c3\nadd r0, r0, r1\n",
     "  const vec4 c0 = vec4(0.27, 0.67, 0.06, 0.0), c1 = vec4(0.8, 0.8, 0.8, 0.0);\n"
     "  const vec4 c2 = vec4(0.0), c3 = vec4(1.0, 1.0, 1.0, 0.0);\n"
     "  vec4 r0 = S(c2 * t0);\n  vec4 r1 = S(c1 * t1);\n  r0 = S(r0 + r1);\n"
     "  r1 = S(vec4(dot(t0.rgb, c0.rgb)));\n  r1 = S(r1 * r1);\n  r1 = S(r1 * t0);\n  r1 = S(r1 * c3);\n"
     "  r0 = S(r0 + r1);\n"},
    // The post-effect tint (c1 from SetPixelShaderConstant).
    {"ps.1.0\ndef c0, 0.27f, 0.67f, 0.06f, 0.0f\ntex t0\ndp3 r0, c0, t0\nmul r0, r0, c1\n",
     "  const vec4 c0 = vec4(0.27, 0.67, 0.06, 0.0);\n  vec4 c1 = u_psc[1];\n"
     "  vec4 r0 = S(vec4(dot(c0.rgb, t0.rgb)));\n  r0 = S(r0 * c1);\n"},
    // The standard material: diffuse x texture 0 + specular x texture 1.
    {"ps.1.0\ntex t0\ntex t1\nmul r0, v0, t0\nmul r1, v1, t1\nadd r0, r0, r1\n",
     "  vec4 r0 = S(v_diffuse * t0);\n  vec4 r1 = S(v_specular * t1);\n  r0 = S(r0 + r1);\n"},
    // The scene's material: the same with the diffuse alpha.
    {"ps.1.0\ntex t0\ntex t1\nmul r0, v0, t0\nmul r1, v1, t1\nadd r0, r0, r1\nmov r0.a, v0\n",
     "  vec4 r0 = S(v_diffuse * t0);\n  vec4 r1 = S(v_specular * t1);\n  r0 = S(r0 + r1);\n  r0.a = v_diffuse.a;\n"},
};
constexpr int PIXEL_PROGRAM_COUNT = int(sizeof PIXEL_PROGRAMS / sizeof PIXEL_PROGRAMS[0]);

// The expression sampling stage i's texture (coordinates projected, moved by a
// bump stage before it).
std::string SampleExpr(uint64_t k, int i, bool bumped) {
    const int count = static_cast<int>(Bits(k, KS_TTCOUNT, 3));
    std::string st;
    // The divisor is the last counted coordinate: a count of 3 gives v_st0.xy / v_st0.z.
    // qvD3DMakeKey sets the projected bit only for counts of 2 and more, so the index stays inside
    // the string.
    if (Bits(k, KS_PROJECTED, 1))
        Append(st, "v_st%d.xy / v_st%d.%c", i, i, "xyzw"[count - 1]);
    else
        Append(st, "v_st%d.xy", i);
    // The bump offset is added after the projection, so it is not divided.
    if (bumped) st += " + bumpOff";
    std::string r;
    Append(r, "texture(u_tex%d, %s)", i, st.c_str());
    return r;
}

bool IsBumpOp(uint32_t op) { return op == QVD3DTOP_BUMPENVMAP || op == QVD3DTOP_BUMPENVMAPLUMINANCE; }

}  // namespace

// The whole text must match byte for byte, so even a different space gives 0. Ids start at 1 to
// keep 0 free for unknown programs.
uint8_t qvD3DPixelProgramId(const char* text) {
    for (int i = 0; i < PIXEL_PROGRAM_COUNT; ++i)
        if (std::strcmp(text, PIXEL_PROGRAMS[i].text) == 0) return uint8_t(i + 1);
    return 0;
}

// Writes the fragment shader: first the colour `cur`, from a known pixel program or from the
// texture stages, then the steps both share, which are fog, alpha test and output. The
// interpolated inputs must carry the names and types that qvD3DVertexSource writes, or the two
// shaders will not link.
std::string qvD3DFragmentSource(const QvD3DProgramKey& key) {
    const uint64_t b = key.base;
    const int program = static_cast<int>(Bits(b, KB_PIXELPROGRAM, 3));
    std::string s = "#version 330 core\nin vec4 v_diffuse;\nin vec4 v_specular;\nin float v_fog;\n";
    for (int i = 0; i < int(QVD3D_MAX_STAGES); ++i)
        if (Bits(key.stage[i], KS_HASTEXTURE, 1)) Append(s, "in vec4 v_st%d;\nuniform sampler2D u_tex%d;\n", i, i);
    s += "uniform vec4 u_tfactor;\nuniform vec4 u_fogColor;\nuniform float u_alphaRef;\nuniform vec4 u_bump[8];\n"
         "uniform vec2 u_bumpLum[8];\nuniform vec4 u_psc[8];\nout vec4 o_color;\n"
         "vec4 S(vec4 v) { return clamp(v, -1.0, 1.0); }\n"
         "void main() {\n  vec4 cur = v_diffuse;\n";
    // A pixel program replaces the whole cascade, including the specular sum at its end; a program
    // that wants the specular colour reads v_specular itself.
    if (program >= 1 && program <= PIXEL_PROGRAM_COUNT) {
        for (int i = 0; i < int(PS_STAGES); ++i) {
            if (Bits(key.stage[i], KS_HASTEXTURE, 1))
                Append(s, "  vec4 t%d = %s;\n", i, SampleExpr(key.stage[i], i, false).c_str());
            else
                Append(s, "  vec4 t%d = vec4(1.0);\n", i);
        }
        s += PIXEL_PROGRAMS[program - 1].glsl;
        s += "  cur = clamp(r0, 0.0, 1.0);\n";
    } else {
        s += "  vec4 tmp = vec4(0.0);\n  vec4 tex;\n  vec4 A0, A1, A2, R;\n"
             "  vec2 bumpOff = vec2(0.0);\n  float bumpLum = 1.0;\n";
        // Stages not moved by a bump stage are sampled first, so that PREMODULATE
        // can read the next stage's texture.
        for (int i = 0; i < int(QVD3D_MAX_STAGES); ++i) {
            const uint64_t k = key.stage[i];
            if (k == 0) break;
            // A stage right after a bump stage can't be sampled yet, because its offset is
            // computed in the second loop. Its variable is only declared here.
            const bool bumped = i > 0 && IsBumpOp(static_cast<uint32_t>(Bits(key.stage[i - 1], KS_COLOROP, 5)));
            if (Bits(k, KS_HASTEXTURE, 1) && !bumped)
                Append(s, "  vec4 t%d = %s;\n", i, SampleExpr(k, i, false).c_str());
            else if (!Bits(k, KS_HASTEXTURE, 1))
                Append(s, "  vec4 t%d = vec4(1.0);\n", i);   // a stage without a texture reads opaque white
            else
                Append(s, "  vec4 t%d;\n", i);
        }
        bool premodulated = false;
        // The stages run in order and hand their results on through `cur` and `tmp`. Everything
        // written here lands in one GLSL scope, so variables are declared before the loop.
        for (int i = 0; i < int(QVD3D_MAX_STAGES); ++i) {
            const uint64_t k = key.stage[i];
            if (k == 0) break;
            const uint32_t colorOp = static_cast<uint32_t>(Bits(k, KS_COLOROP, 5));
            const uint32_t alphaOp = static_cast<uint32_t>(Bits(k, KS_ALPHAOP, 5));
            const uint32_t previous = i > 0 ? static_cast<uint32_t>(Bits(key.stage[i - 1], KS_COLOROP, 5)) : 0;
            // bumpOff now holds the offset of the stage before, so the fetch put off by the first
            // loop can be made.
            if (IsBumpOp(previous) && Bits(k, KS_HASTEXTURE, 1)) {
                Append(s, "  t%d = %s;\n", i, SampleExpr(k, i, true).c_str());
                if (previous == QVD3DTOP_BUMPENVMAPLUMINANCE) Append(s, "  t%d.rgb *= bumpLum;\n", i);
            }
            // ArgExpr and the texture-alpha blends refer to the stage's own texture as `tex`,
            // whichever stage they are in.
            Append(s, "  tex = t%d;\n", i);
            if (IsBumpOp(colorOp)) {
                // du, dv from the texture through the stage's 2x2 matrix move the
                // next stage's coordinates; the colour passes on unchanged.
                Append(s,
                       "  bumpOff = vec2(tex.r * u_bump[%d].x + tex.g * u_bump[%d].z,"
                       " tex.r * u_bump[%d].y + tex.g * u_bump[%d].w);\n",
                       i, i, i, i);
                // The third channel, scaled and offset, dims the next stage's texture: 0.5 with
                // scale 1 and offset 0.25 gives 0.75.
                if (colorOp == QVD3DTOP_BUMPENVMAPLUMINANCE)
                    Append(s, "  bumpLum = clamp(tex.b * u_bumpLum[%d].x + u_bumpLum[%d].y, 0.0, 1.0);\n", i, i);
                // Skipping the rest leaves `cur` and `tmp` as the earlier stages set them.
                continue;
            }
            auto args = [&](int at1, int at2, int at0) {
                Append(s, "  A1 = %s; A2 = %s; A0 = %s;\n",
                       ArgExpr(static_cast<uint32_t>(Bits(k, at1, 6)), i).c_str(),
                       ArgExpr(static_cast<uint32_t>(Bits(k, at2, 6)), i).c_str(),
                       ArgExpr(static_cast<uint32_t>(Bits(k, at0, 6)), i).c_str());
            };
            // A stage whose colour and alpha are one operation on the same values,
            // none of which can leave 0..1, is computed on the whole vector and
            // without the clamp, which could not change it (a texture times the
            // diffuse colour, say). A program of such stages is fetches and
            // multiplies only, which llvmpipe draws on its fast path; programs
            // that work on parts of vectors it gets wrong there, so every other
            // stage keeps its clamp, which keeps its program off that path.
            const uint32_t c1 = static_cast<uint32_t>(Bits(k, KS_CARG1, 6)), c2 = static_cast<uint32_t>(Bits(k, KS_CARG2, 6));
            const uint32_t a1 = static_cast<uint32_t>(Bits(k, KS_AARG1, 6)), a2 = static_cast<uint32_t>(Bits(k, KS_AARG2, 6));
            // The arguments are compared as generated text rather than as codes, so CURRENT and
            // DIFFUSE count as equal at stage 0. A stage that modulates texture and diffuse in
            // both colour and alpha becomes `R = A1 * A2;`.
            const bool whole = colorOp == alphaOp && OpKeepsUnitRange(colorOp) && !premodulated &&
                               WholeArgInUnitRange(c1, k) && WholeArgInUnitRange(c2, k) &&
                               ArgExpr(c1, i) == ArgExpr(a1, i) && ArgExpr(c2, i) == ArgExpr(a2, i);
            args(KS_CARG1, KS_CARG2, KS_CARG0);
            if (whole) {
                Append(s, "  R = %s;\n", OpExpr(colorOp, "", false).c_str());
            } else {
                Append(s, "  R.rgb = clamp(%s, 0.0, 1.0);\n", OpExpr(colorOp, ".rgb", false).c_str());
                if (colorOp == QVD3DTOP_PREMODULATE) {
                    // This stage is not a bump stage, so the first loop has already sampled the
                    // next stage's texture. Without a live next stage there is no variable to
                    // multiply by and the result stays as it is.
                    if (i + 1 < int(QVD3D_MAX_STAGES) && key.stage[i + 1] != 0) Append(s, "  R.rgb *= t%d.rgb;\n", i + 1);
                }
                if (colorOp == QVD3DTOP_DOTPRODUCT3) {
                    s += "  R.a = R.r;\n";   // the dot product goes to alpha as well
                } else if (alphaOp == QVD3DTOP_DISABLE) {
                    // `cur` is not overwritten until the end of the stage, so this is still the
                    // alpha of the stages before.
                    s += "  R.a = cur.a;\n";
                } else {
                    // The colour half left its own arguments in A1, A2 and A0, so they are loaded
                    // again for alpha.
                    args(KS_AARG1, KS_AARG2, KS_AARG0);
                    Append(s, "  R.a = clamp(%s, 0.0, 1.0);\n", OpExpr(alphaOp, ".a", true).c_str());
                    if (alphaOp == QVD3DTOP_PREMODULATE && i + 1 < int(QVD3D_MAX_STAGES) && key.stage[i + 1] != 0)
                        Append(s, "  R.a *= t%d.a;\n", i + 1);
                }
            }
            // A premodulated result is multiplied after its clamp (by a texture
            // that may be signed): later stages clamp whatever they read of it.
            premodulated = premodulated || colorOp == QVD3DTOP_PREMODULATE || alphaOp == QVD3DTOP_PREMODULATE;
            // A result sent to the temporary leaves `cur` alone, so the next stage still sees the
            // earlier current colour. Four bits are read because only the selector matters here.
            s += (Bits(k, KS_RESULT, 4) == QVD3DTA_TEMP) ? "  tmp = R;\n" : "  cur = R;\n";
        }
        if (Bits(b, KB_SPECULARENABLE, 1)) s += "  cur.rgb = clamp(cur.rgb + v_specular.rgb, 0.0, 1.0);\n";
    }
    // Fog changes the colour only, so the alpha test below sees the stages' alpha untouched.
    if (Bits(b, KB_FOG, 2)) s += "  cur.rgb = mix(u_fogColor.rgb, cur.rgb, v_fog);\n";
    const int func = static_cast<int>(Bits(b, KB_ALPHAFUNC, 4));
    // Alpha is rounded to whole 8-bit steps before the test, so that EQUAL and NOTEQUAL work: 0.5
    // becomes floor(128.0) = 128. For the functions that always pass no test is written.
    if (func != 0 && func != QVD3DCMP_ALWAYS)
        Append(s, "  float a = floor(cur.a * 255.0 + 0.5);\n  if (!(%s)) discard;\n", CompareExpr(func));
    s += "  o_color = cur;\n}\n";
    return s;
}

namespace {

// Returns a shader the caller has to delete, or 0 after logging the reason. The log is read before
// the shader is deleted, since it goes with it.
GLuint Compile(QvD3DGl& gl, GLenum type, const std::string& source) {
    const GLuint shader = QVGL(gl, CreateShader)(type);
    const char* text = source.c_str();
    QVGL(gl, ShaderSource)(shader, 1, &text, nullptr);
    QVGL(gl, CompileShader)(shader);
    GLint ok = 0;
    QVGL(gl, GetShaderiv)(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1024] = {};
        QVGL(gl, GetShaderInfoLog)(shader, sizeof log, nullptr, log);
        qvD3DLog("d3d8: generated %s shader does not compile: %s",
                 type == GL_VERTEX_SHADER ? "vertex" : "fragment", log);
        QVGL(gl, DeleteShader)(shader);
        return 0;
    }
    return shader;
}

}  // namespace

// Makes the program for a key and stores it in gl.programs; the GL context must be current. On
// failure it returns null, deletes what it created and stores nothing for the key. It is meant for
// keys not in the cache yet, since emplace keeps an existing entry and the new program would then
// be lost.
QvD3DProgram* qvD3DBuildProgram(QvD3DGl& gl, const QvD3DProgramKey& key) {
    const GLuint vs = Compile(gl, GL_VERTEX_SHADER, qvD3DVertexSource(key));
    // The fragment shader is not tried when the vertex shader failed, so one test of `fs` covers
    // both.
    const GLuint fs = vs ? Compile(gl, GL_FRAGMENT_SHADER, qvD3DFragmentSource(key)) : 0;
    if (!fs) {
        if (vs) QVGL(gl, DeleteShader)(vs);
        return nullptr;
    }
    const GLuint program = QVGL(gl, CreateProgram)();
    QVGL(gl, AttachShader)(program, vs);
    QVGL(gl, AttachShader)(program, fs);
    // Attribute and output locations take effect at link time, so they are bound before
    // LinkProgram. Fixed slots let one vertex layout serve all programs; GL ignores bound names
    // that a shader does not have.
    QVGL(gl, BindAttribLocation)(program, QVA_POSITION, "a_pos");
    QVGL(gl, BindAttribLocation)(program, QVA_NORMAL, "a_normal");
    QVGL(gl, BindAttribLocation)(program, QVA_DIFFUSE, "a_diffuse");
    QVGL(gl, BindAttribLocation)(program, QVA_SPECULAR, "a_specular");
    for (GLuint i = 0; i < 8; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "a_tex%u", i);
        QVGL(gl, BindAttribLocation)(program, QVA_TEX0 + i, name);
    }
    QVGL(gl, BindFragDataLocation)(program, 0, "o_color");
    QVGL(gl, LinkProgram)(program);
    // An attached shader is only marked by this call and is freed along with the program, so
    // nothing is left over if linking failed.
    QVGL(gl, DeleteShader)(vs);
    QVGL(gl, DeleteShader)(fs);
    GLint ok = 0;
    QVGL(gl, GetProgramiv)(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[1024] = {};
        QVGL(gl, GetProgramInfoLog)(program, sizeof log, nullptr, log);
        qvD3DLog("d3d8: generated program does not link: %s", log);
        QVGL(gl, DeleteProgram)(program);
        return nullptr;
    }
    QvD3DProgram p;
    p.name = program;
    // Looking up an array's plain name gives the location of its first element, which is where the
    // array uploads start.
    auto loc = [&](const char* name) { return QVGL(gl, GetUniformLocation)(program, name); };
    p.uWorldView = loc("u_wv");
    p.uProj = loc("u_proj");
    p.uNormal = loc("u_normal");
    p.uScreen = loc("u_screen");
    p.uDepth = loc("u_depth");
    p.uLightPos = loc("u_lightPos");
    p.uLightDir = loc("u_lightDir");
    p.uLightDiffuse = loc("u_lightDiffuse");
    p.uLightSpecular = loc("u_lightSpecular");
    p.uLightAmbient = loc("u_lightAmbient");
    p.uLightAtten = loc("u_lightAtten");
    p.uLightSpot = loc("u_lightSpot");
    p.uMatDiffuse = loc("u_matDiffuse");
    p.uMatAmbient = loc("u_matAmbient");
    p.uMatSpecular = loc("u_matSpecular");
    p.uMatEmissive = loc("u_matEmissive");
    p.uMatPower = loc("u_matPower");
    p.uGlobalAmbient = loc("u_globalAmbient");
    p.uFog = loc("u_fog");
    p.uFogColor = loc("u_fogColor");
    p.uAlphaRef = loc("u_alphaRef");
    p.uTFactor = loc("u_tfactor");
    p.uTexMatrix = loc("u_texm");
    p.uBump = loc("u_bump");
    p.uBumpLum = loc("u_bumpLum");
    p.uPsConst = loc("u_psc");
    // Uniform1i writes to the program in use, so the program is bound here, and the shadow is told
    // so that it still matches GL.
    QVGL(gl, UseProgram)(program);
    gl.shadow.program = program;
    for (int i = 0; i < int(QVD3D_MAX_STAGES); ++i) {
        char name[24];
        std::snprintf(name, sizeof name, "u_tex%d", i);
        const GLint sampler = loc(name);
        // Stage i reads texture unit i for the program's whole life, so this is set once and not
        // tracked by the uniform versions.
        if (sampler >= 0) QVGL(gl, Uniform1i)(sampler, i);
    }
    // References to unordered_map elements survive a rehash, so the returned pointer stays valid
    // until the entry is erased.
    return &gl.programs.emplace(key, p).first->second;
}

namespace {

using Mat = QvD3DMatrix;

// Matrices act on row vectors, so the left factor is applied first: Multiply(world, view) is
// world, then view.
Mat Multiply(const Mat& a, const Mat& b) {
    Mat r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float sum = 0;
            for (int k = 0; k < 4; ++k) sum += a.m[i][k] * b.m[k][j];
            r.m[i][j] = sum;
        }
    return r;
}

// Inverse transpose of the upper 3x3 (for normals); identity when singular.
void NormalMatrix(const Mat& m, float out[9]) {
    const float a = m.m[0][0], b = m.m[0][1], c = m.m[0][2], d = m.m[1][0], e = m.m[1][1], f = m.m[1][2],
                g = m.m[2][0], h = m.m[2][1], i = m.m[2][2];
    const float A = e * i - f * h, B = -(d * i - f * g), C = d * h - e * g;
    const float det = a * A + b * B + c * C;
    // The limit applies to the determinant, which shrinks with the cube of a uniform scale: a
    // scale of 1e-7 gives 1e-21 and so the identity.
    if (std::fabs(det) < 1e-20f) {
        const float id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        for (int k = 0; k < 9; ++k) out[k] = id[k];
        return;
    }
    const float inv = 1.0f / det;
    // Cofactor matrix / det = inverse transpose; stored row-major so that GLSL's
    // column-major reading applies it to a row vector as n * M.
    const float D = -(b * i - c * h), E = a * i - c * g, F = -(a * h - b * g);
    const float G = b * f - c * e, H = -(a * f - c * d), I = a * e - b * d;
    const float cof[9] = {A, B, C, D, E, F, G, H, I};
    // For a scale of (2, 1, 1) the determinant is 2 and the cofactors are 1, 2, 2, so normals are
    // scaled by (0.5, 1, 1) and stay perpendicular to the stretched surface.
    for (int k = 0; k < 9; ++k) out[k] = cof[k] * inv;
}

// The colour is packed with alpha on top and blue at the bottom, but the output order is r, g, b,
// a: 0x80FF0000 becomes 1, 0, 0 and about 0.502.
void Unpack(QvD3DColor c, float out[4]) {
    out[0] = ((c >> 16) & 0xFF) / 255.0f;
    out[1] = ((c >> 8) & 0xFF) / 255.0f;
    out[2] = (c & 0xFF) / 255.0f;
    out[3] = ((c >> 24) & 0xFF) / 255.0f;
}

// Whether `count` values differ from those the program's uniform at `location`
// was last sent; records them when they do.
bool Differs(QvD3DProgram& p, GLint location, const float* values, size_t count) {
    // Location -1 means that the program does not use the uniform, so there is nothing to send.
    if (location < 0) return false;
    if (size_t(location) >= p.sent.size()) p.sent.resize(size_t(location) + 1);
    std::vector<float>& last = p.sent[size_t(location)];
    // The bits are compared, not the numbers: 0.0 and -0.0 differ, and an unchanged NaN is not
    // sent again. A location not used before has an empty record, so its first values count as
    // different.
    if (last.size() == count && std::memcmp(last.data(), values, count * sizeof(float)) == 0) return false;
    // The values are recorded before they are sent, so a caller that gets true has to send them.
    last.assign(values, values + count);
    return true;
}

// Float states are stored as raw bits in 32-bit integers; memcpy reinterprets them without
// breaking aliasing rules. 0x3F800000 gives 1.0.
float AsFloat(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

}  // namespace

// Sends what changed, filtered twice: a group is looked at only if its version moved, and within
// it a uniform is sent only if Differs sees new values. The program must be the one in use,
// because the glUniform calls write to the bound program.
void qvD3DUploadUniforms(QvD3DGl& gl, QvD3DProgram& p, const QvD3DDevice::State& s, uint32_t, uint32_t) {
    auto stale = [&](QvD3DUniformGroup g) {
        // Asking also marks the group as seen, so each group is asked about once per call. A new
        // program starts at version 0, so a group's device counter has to be bumped above 0 before
        // its first upload.
        if (p.versions[g] == gl.versions[g]) return false;
        p.versions[g] = gl.versions[g];
        return true;
    };
    auto matrices4 = [&](GLint at, GLsizei n, const float* v) {
        // GL_FALSE hands over row-major matrices that GLSL reads as columns. That transposes them,
        // so M * v in the shader equals the row vector v times the original matrix.
        if (Differs(p, at, v, size_t(n) * 16)) QVGL(gl, UniformMatrix4fv)(at, n, GL_FALSE, v);
    };
    auto matrix3 = [&](GLint at, const float* v) {
        if (Differs(p, at, v, 9)) QVGL(gl, UniformMatrix3fv)(at, 1, GL_FALSE, v);
    };
    auto vectors4 = [&](GLint at, GLsizei n, const float* v) {
        if (Differs(p, at, v, size_t(n) * 4)) QVGL(gl, Uniform4fv)(at, n, v);
    };
    auto vector4 = [&](GLint at, float x, float y, float z, float w) {
        const float v[4] = {x, y, z, w};
        vectors4(at, 1, v);
    };
    auto vectors2 = [&](GLint at, GLsizei n, const float* v) {
        if (Differs(p, at, v, size_t(n) * 2)) QVGL(gl, Uniform2fv)(at, n, v);
    };
    auto scalar = [&](GLint at, float v) {
        if (Differs(p, at, &v, 1)) QVGL(gl, Uniform1f)(at, v);
    };
    if (stale(QVU_TRANSFORM)) {
        const Mat wv = Multiply(s.world, s.view);
        matrices4(p.uWorldView, 1, &wv.m[0][0]);
        matrices4(p.uProj, 1, &s.projection.m[0][0]);
        // The inverse is worked out only for programs that use normals.
        if (p.uNormal >= 0) {
            float n[9];
            NormalMatrix(wv, n);
            matrix3(p.uNormal, n);
        }
    }
    if (stale(QVU_SCREEN)) {
        const QvD3DViewport& v = s.viewport;
        // For a viewport at 0 that is 640 wide, x is -0.5 and z is 2 / 640 = 0.003125, so screen x
        // 0 maps to -0.9984375, the centre of the first pixel. An empty viewport gives 0 instead
        // of dividing by zero.
        vector4(p.uScreen, float(v.X) - 0.5f, float(v.Y) - 0.5f, v.Width ? 2.0f / float(v.Width) : 0.0f,
                v.Height ? 2.0f / float(v.Height) : 0.0f);
        // x and y map MinZ..MaxZ to 0..1 for pre-transformed vertices. z and w are half a pixel in
        // clip units for all others: the range -1..1 is 2 wide, so half of 2 / width is 1 / width.
        vector4(p.uDepth, v.MinZ, v.MaxZ > v.MinZ ? 1.0f / (v.MaxZ - v.MinZ) : 0.0f,
                v.Width ? 1.0f / float(v.Width) : 0.0f, v.Height ? 1.0f / float(v.Height) : 0.0f);
    }
    // The values sent depend on the view matrix too, so this group's version has to move on when
    // the view changes, not just when a light does. All eight slots are filled, and the program
    // reads only those its key enables.
    if (stale(QVU_LIGHTS) && p.uLightDiffuse >= 0) {
        float pos[32] = {}, dir[32] = {}, dif[32] = {}, spe[32] = {}, amb[32] = {}, att[32] = {}, spot[32] = {};
        for (int i = 0; i < 8; ++i) {
            const QvD3DLight& l = s.lights[i].light;
            const float px = l.Position.x, py = l.Position.y, pz = l.Position.z;
            const auto& V = s.view.m;
            // The position takes the view's translation row; the direction below leaves it out,
            // because moving the camera does not turn a light.
            pos[4 * i + 0] = px * V[0][0] + py * V[1][0] + pz * V[2][0] + V[3][0];
            pos[4 * i + 1] = px * V[0][1] + py * V[1][1] + pz * V[2][1] + V[3][1];
            pos[4 * i + 2] = px * V[0][2] + py * V[1][2] + pz * V[2][2] + V[3][2];
            float dx = l.Direction.x * V[0][0] + l.Direction.y * V[1][0] + l.Direction.z * V[2][0];
            float dy = l.Direction.x * V[0][1] + l.Direction.y * V[1][1] + l.Direction.z * V[2][1];
            float dz = l.Direction.x * V[0][2] + l.Direction.y * V[1][2] + l.Direction.z * V[2][2];
            const float len = std::sqrt(dx * dx + dy * dy + dz * dz);
            // A zero direction is left at zero rather than divided by its length.
            if (len > 0) dx /= len, dy /= len, dz /= len;
            dir[4 * i + 0] = dx, dir[4 * i + 1] = dy, dir[4 * i + 2] = dz;
            const QvD3DColorValue* colors[3] = {&l.Diffuse, &l.Specular, &l.Ambient};
            float* targets[3] = {dif, spe, amb};
            for (int c = 0; c < 3; ++c) {
                targets[c][4 * i + 0] = colors[c]->r, targets[c][4 * i + 1] = colors[c]->g;
                targets[c][4 * i + 2] = colors[c]->b, targets[c][4 * i + 3] = colors[c]->a;
            }
            att[4 * i + 0] = l.Attenuation0, att[4 * i + 1] = l.Attenuation1, att[4 * i + 2] = l.Attenuation2;
            att[4 * i + 3] = l.Range;
            // Theta and Phi are full cone angles in radians and the shader compares half-angles as
            // cosines: a Phi of 60 degrees gives cos 30, about 0.866.
            spot[4 * i + 0] = std::cos(l.Theta * 0.5f), spot[4 * i + 1] = std::cos(l.Phi * 0.5f);
            spot[4 * i + 2] = l.Falloff;
        }
        vectors4(p.uLightPos, 8, pos);
        vectors4(p.uLightDir, 8, dir);
        vectors4(p.uLightDiffuse, 8, dif);
        vectors4(p.uLightSpecular, 8, spe);
        vectors4(p.uLightAmbient, 8, amb);
        vectors4(p.uLightAtten, 8, att);
        vectors4(p.uLightSpot, 8, spot);
    }
    // Each lit program reads the global ambient colour, so its location tells whether the material
    // is needed. The version is marked as seen even when it is not.
    if (stale(QVU_MATERIAL) && p.uGlobalAmbient >= 0) {
        const QvD3DMaterial& m = s.material;
        // The address of `r` stands for all four floats, so r, g, b and a must stay next to each
        // other in that order.
        vectors4(p.uMatDiffuse, 1, &m.Diffuse.r);
        vectors4(p.uMatAmbient, 1, &m.Ambient.r);
        vectors4(p.uMatSpecular, 1, &m.Specular.r);
        vectors4(p.uMatEmissive, 1, &m.Emissive.r);
        scalar(p.uMatPower, m.Power);
        float ambient[4];
        Unpack(s.rs[QVD3DRS_AMBIENT], ambient);
        vectors4(p.uGlobalAmbient, 1, ambient);
    }
    if (stale(QVU_FOG)) {
        // x, y and z are start, end and density, the order in which the vertex shader's fog code
        // reads them.
        vector4(p.uFog, AsFloat(s.rs[QVD3DRS_FOGSTART]), AsFloat(s.rs[QVD3DRS_FOGEND]), AsFloat(s.rs[QVD3DRS_FOGDENSITY]),
                0.0f);
        if (p.uFogColor >= 0) {
            float color[4];
            Unpack(s.rs[QVD3DRS_FOGCOLOR], color);
            vectors4(p.uFogColor, 1, color);
        }
    }
    // The reference stays on the 0 to 255 scale, like the rounded alpha it is compared with.
    if (stale(QVU_ALPHAREF)) scalar(p.uAlphaRef, float(s.rs[QVD3DRS_ALPHAREF] & 0xFF));
    // All stage matrices go in one call, which needs them to lie back to back without padding.
    if (stale(QVU_TEXTURE)) matrices4(p.uTexMatrix, GLsizei(QVD3D_MAX_STAGES), &s.texture[0].m[0][0]);
    if (stale(QVU_BUMP) && (p.uBump >= 0 || p.uBumpLum >= 0)) {
        float bump[4 * QVD3D_MAX_STAGES], lum[2 * QVD3D_MAX_STAGES];
        for (uint32_t i = 0; i < QVD3D_MAX_STAGES; ++i) {
            const auto& t = s.tss[i];
            // The order 00, 01, 10, 11 in x, y, z, w is what the bump code relies on: the u offset
            // uses x and z, the v offset y and w.
            bump[4 * i + 0] = AsFloat(t[QVD3DTSS_BUMPENVMAT00]);
            bump[4 * i + 1] = AsFloat(t[QVD3DTSS_BUMPENVMAT01]);
            bump[4 * i + 2] = AsFloat(t[QVD3DTSS_BUMPENVMAT10]);
            bump[4 * i + 3] = AsFloat(t[QVD3DTSS_BUMPENVMAT11]);
            lum[2 * i + 0] = AsFloat(t[QVD3DTSS_BUMPENVLSCALE]);
            lum[2 * i + 1] = AsFloat(t[QVD3DTSS_BUMPENVLOFFSET]);
        }
        vectors4(p.uBump, GLsizei(QVD3D_MAX_STAGES), bump);
        vectors2(p.uBumpLum, GLsizei(QVD3D_MAX_STAGES), lum);
    }
    // All eight constants are sent as one block, so they must be contiguous; the index in u_psc is
    // the constant's register number.
    if (stale(QVU_PSCONST)) vectors4(p.uPsConst, 8, s.psConstants[0].data());
    if (stale(QVU_TFACTOR) && p.uTFactor >= 0) {
        float factor[4];
        Unpack(s.rs[QVD3DRS_TEXTUREFACTOR], factor);
        vectors4(p.uTFactor, 1, factor);
    }
}
