#pragma once
// Private to engine/platform/d3d8: the GL function table, the GL-side state the
// device owns (context, back-buffer FBO, streaming rings, applied-state shadow)
// and the fixed-function program cache. Only this folder's sources include it.
#include "qv_d3d8_device.h"

#include <GL/glcorearb.h>

#include <array>
#include <cstdarg>
#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#define QV_D3D_GL_FUNCTIONS(X)                                                                       \
    X(GETERROR, GetError) X(GETSTRING, GetString) X(GETINTEGERV, GetIntegerv) X(ENABLE, Enable)     \
    X(DISABLE, Disable) X(CLEAR, Clear) X(CLEARCOLOR, ClearColor) X(CLEARDEPTH, ClearDepth)         \
    X(CLEARSTENCIL, ClearStencil) X(VIEWPORT, Viewport) X(SCISSOR, Scissor) X(DEPTHRANGE, DepthRange) \
    X(DEPTHFUNC, DepthFunc) X(DEPTHMASK, DepthMask) X(COLORMASK, ColorMask)                          \
    X(BLENDFUNCSEPARATE, BlendFuncSeparate) X(BLENDEQUATION, BlendEquation) X(CULLFACE, CullFace)    \
    X(FRONTFACE, FrontFace) X(POLYGONMODE, PolygonMode) X(READPIXELS, ReadPixels)                    \
    X(PIXELSTOREI, PixelStorei) X(FLUSH, Flush) X(FINISH, Finish)                                    \
    X(GENFRAMEBUFFERS, GenFramebuffers) X(DELETEFRAMEBUFFERS, DeleteFramebuffers)                    \
    X(BINDFRAMEBUFFER, BindFramebuffer) X(FRAMEBUFFERRENDERBUFFER, FramebufferRenderbuffer)          \
    X(CHECKFRAMEBUFFERSTATUS, CheckFramebufferStatus) X(GENRENDERBUFFERS, GenRenderbuffers)          \
    X(DELETERENDERBUFFERS, DeleteRenderbuffers) X(BINDRENDERBUFFER, BindRenderbuffer)                \
    X(RENDERBUFFERSTORAGE, RenderbufferStorage) X(BLITFRAMEBUFFER, BlitFramebuffer)                  \
    X(GENVERTEXARRAYS, GenVertexArrays) X(DELETEVERTEXARRAYS, DeleteVertexArrays)                    \
    X(BINDVERTEXARRAY, BindVertexArray) X(GENBUFFERS, GenBuffers) X(DELETEBUFFERS, DeleteBuffers)    \
    X(BINDBUFFER, BindBuffer) X(BUFFERDATA, BufferData) X(BUFFERSUBDATA, BufferSubData)              \
    X(MAPBUFFERRANGE, MapBufferRange) X(UNMAPBUFFER, UnmapBuffer)                                    \
    X(VERTEXATTRIBPOINTER, VertexAttribPointer) X(ENABLEVERTEXATTRIBARRAY, EnableVertexAttribArray)  \
    X(DISABLEVERTEXATTRIBARRAY, DisableVertexAttribArray) X(VERTEXATTRIB4F, VertexAttrib4f)          \
    X(CREATESHADER, CreateShader) X(SHADERSOURCE, ShaderSource) X(COMPILESHADER, CompileShader)      \
    X(GETSHADERIV, GetShaderiv) X(GETSHADERINFOLOG, GetShaderInfoLog) X(CREATEPROGRAM, CreateProgram) \
    X(ATTACHSHADER, AttachShader) X(BINDATTRIBLOCATION, BindAttribLocation)                          \
    X(BINDFRAGDATALOCATION, BindFragDataLocation) X(LINKPROGRAM, LinkProgram)                        \
    X(GETPROGRAMIV, GetProgramiv) X(GETPROGRAMINFOLOG, GetProgramInfoLog) X(DELETESHADER, DeleteShader) \
    X(DELETEPROGRAM, DeleteProgram) X(USEPROGRAM, UseProgram) X(GETUNIFORMLOCATION, GetUniformLocation) \
    X(UNIFORM1I, Uniform1i) X(UNIFORM1F, Uniform1f) X(UNIFORM4FV, Uniform4fv) X(UNIFORM4F, Uniform4f) \
    X(UNIFORMMATRIX4FV, UniformMatrix4fv) X(UNIFORMMATRIX3FV, UniformMatrix3fv)                      \
    X(DRAWARRAYS, DrawArrays) X(DRAWELEMENTSBASEVERTEX, DrawElementsBaseVertex)                      \
    X(CLIPCONTROL, ClipControl)                                                                      \
    X(GENTEXTURES, GenTextures) X(DELETETEXTURES, DeleteTextures) X(BINDTEXTURE, BindTexture)        \
    X(ACTIVETEXTURE, ActiveTexture) X(TEXIMAGE2D, TexImage2D) X(TEXSUBIMAGE2D, TexSubImage2D)        \
    X(COMPRESSEDTEXIMAGE2D, CompressedTexImage2D) X(TEXPARAMETERI, TexParameteri)                    \
    X(GETTEXIMAGE, GetTexImage) X(GENSAMPLERS, GenSamplers) X(DELETESAMPLERS, DeleteSamplers)        \
    X(BINDSAMPLER, BindSampler) X(SAMPLERPARAMETERI, SamplerParameteri)                              \
    X(SAMPLERPARAMETERF, SamplerParameterf) X(SAMPLERPARAMETERFV, SamplerParameterfv)                \
    X(FRAMEBUFFERTEXTURE2D, FramebufferTexture2D) X(UNIFORM2FV, Uniform2fv) X(GETSTRINGI, GetStringi) \
    X(FENCESYNC, FenceSync) X(CLIENTWAITSYNC, ClientWaitSync) X(DELETESYNC, DeleteSync)

struct QvGlFunctions {
#define QV_D3D_GL_MEMBER(upper, name) PFNGL##upper##PROC name = nullptr;
    QV_D3D_GL_FUNCTIONS(QV_D3D_GL_MEMBER)
#undef QV_D3D_GL_MEMBER
};

void qvD3DLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
void qvD3DNote(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The fixed-function program key: what the generated GLSL depends on, packed.
// `base` holds the vertex-side and per-pixel switches; stage[i] the texture
// stage i cascade (zero from the first disabled stage on).
struct QvD3DProgramKey {
    uint64_t base = 0;
    std::array<uint64_t, QVD3D_MAX_STAGES> stage{};
    bool operator==(const QvD3DProgramKey&) const = default;
};
struct QvD3DProgramKeyHash {
    size_t operator()(const QvD3DProgramKey& k) const {
        uint64_t h = k.base * 0x9E3779B97F4A7C15ull;
        for (uint64_t s : k.stage) h = (h ^ s) * 0x100000001B3ull;
        return static_cast<size_t>(h ^ (h >> 29));
    }
};

// Uniform groups; a program remembers which version of each it last received,
// and the values each of its uniforms was last sent: a group made stale by
// another program's values sends only the uniforms whose values differ.
enum QvD3DUniformGroup : int {
    QVU_TRANSFORM, QVU_SCREEN, QVU_LIGHTS, QVU_MATERIAL, QVU_FOG, QVU_ALPHAREF, QVU_TFACTOR, QVU_TEXTURE,
    QVU_BUMP, QVU_PSCONST, QVU_GROUPS
};

struct QvD3DProgram {
    GLuint name = 0;
    std::array<uint32_t, QVU_GROUPS> versions{};   // 0: never uploaded
    GLint uWorldView = -1, uProj = -1, uNormal = -1, uScreen = -1, uDepth = -1;
    GLint uLightPos = -1, uLightDir = -1, uLightDiffuse = -1, uLightSpecular = -1, uLightAmbient = -1,
          uLightAtten = -1, uLightSpot = -1;
    GLint uMatDiffuse = -1, uMatAmbient = -1, uMatSpecular = -1, uMatEmissive = -1, uMatPower = -1,
          uGlobalAmbient = -1;
    GLint uFog = -1, uFogColor = -1, uAlphaRef = -1, uTFactor = -1;
    GLint uTexMatrix = -1, uBump = -1, uBumpLum = -1, uPsConst = -1;
    std::vector<std::vector<float>> sent;   // by uniform location; cleared when GL state is re-sent whole
};

// Vertex attribute slots of the generated programs.
enum : GLuint { QVA_POSITION = 0, QVA_NORMAL = 1, QVA_DIFFUSE = 2, QVA_SPECULAR = 3, QVA_TEX0 = 4 };

// GL state as last sent, so that only differences reach GL.
struct QvD3DGlShadow {
    bool valid = false;
    bool depthTest = false, depthMask = true, blend = false, cull = false, scissor = false;
    GLenum depthFunc = GL_LESS, cullFace = GL_BACK, polygonMode = GL_FILL;
    GLenum blendSrcRgb = GL_ONE, blendDstRgb = GL_ZERO, blendEquation = GL_FUNC_ADD;
    uint32_t colorMask = 15;
    int vpX = 0, vpY = 0, vpW = 0, vpH = 0;
    float depthNear = 0, depthFar = 1;
    GLuint program = 0;
    GLuint arrayBuffer = 0, elementBuffer = 0;
    // Current attribute layout: source buffer, fvf, stride, byte offset of vertex 0.
    GLuint layoutBuffer = 0;
    uint32_t layoutFvf = 0xFFFFFFFFu, layoutStride = 0;
    size_t layoutOffset = 0;
};

// A streaming ring: written forward without synchronising, in segments; a
// fence closes each segment when the writer leaves it, and the writer waits
// for that fence before it comes round to the segment again. The storage is
// re-specified only to grow: for a draw larger than a segment, or when the
// segment ahead is still in use (the ring is smaller than the frames in flight).
constexpr size_t QVD3D_RING_SEGMENTS = 4;
struct QvD3DRing {
    GLuint name = 0;
    GLenum target = GL_ARRAY_BUFFER;
    size_t size = 0, offset = 0;
    size_t segment = 0;                                    // the segment being written
    std::array<GLsync, QVD3D_RING_SEGMENTS> fences{};      // per segment: its last draws' fence
};

struct QvD3DGl {
    QvGlFunctions fn;
    uint64_t* calls = nullptr;          // the device's glCalls counter

    // Context: EGL (headless) or SDL (window).
    void* eglDisplay = nullptr;
    void* eglContext = nullptr;
    void* sdlContext = nullptr;
    void* sdlWindow = nullptr;

    // The back buffer: its colour is a texture of B, G, R, A bytes; `fbo` has it
    // with the depth buffer, `colorFbo` alone. A screen-space (pre-transformed)
    // draw without depth test goes to `colorFbo`: llvmpipe then takes its fast
    // path for plain 8-bit rectangles (it needs a target without depth).
    // `drawFbo` is the one bound.
    GLuint fbo = 0, colorFbo = 0, colorTex = 0, depthRb = 0, vao = 0;
    GLuint drawFbo = 0;
    // One fence per EndScene, oldest first; frames up to completedFrame are
    // finished in GL (frame counts the scenes ended so far, from 1).
    std::deque<std::pair<uint64_t, GLsync>> frameFences;
    uint64_t frame = 1, completedFrame = 0;
    QvD3DRing vertexRing, indexRing;
    QvD3DGlShadow shadow;

    std::unordered_map<QvD3DProgramKey, QvD3DProgram, QvD3DProgramKeyHash> programs;
    QvD3DProgramKey currentKey;
    QvD3DProgram* current = nullptr;
    std::array<uint32_t, QVU_GROUPS> versions{};   // bumped when the device state of a group changes
    bool keyDirty = true;
    bool statesDirty = true;
    // Signatures of the pipelines drawn with so far (QvD3DGlStats::pipelinesFirstDrawn).
    std::unordered_set<uint64_t> pipelines;

    // Textures: what each unit has bound, the per-stage samplers and the
    // framebuffer used for render-target textures and copies.
    std::array<GLuint, QVD3D_MAX_STAGES> unitTexture{};
    std::array<GLuint, QVD3D_MAX_STAGES> samplers{};
    std::array<bool, QVD3D_MAX_STAGES> samplerDirty{};
    GLuint targetFbo = 0, copyFbo = 0;
    bool s3tc = false;
    bool texturesDirty = true;

    std::string extensions;
    bool Load();    // fills fn from the current context's loader; false when one is missing
    void Bump(QvD3DUniformGroup group) { ++versions[group]; }
};

// Every GL call goes through the table and is counted.
#define QVGL(gl, name) (++*(gl).calls, (gl).fn.name)

// Pixel programs (qv_d3d8_program.cpp): the id of a known ps.1.0 text (0: unknown).
uint8_t qvD3DPixelProgramId(const char* text);

// Context creation (qv_d3d8_context.cpp).
// The C library keeps freed memory in the process (once per process).
void qvD3DKeepFreedMemory();
bool qvD3DCreateContext(QvD3DGl& gl, QvSysWindow* window);
void qvD3DDestroyContext(QvD3DGl& gl);
bool qvD3DMakeCurrent(QvD3DGl& gl);
void qvD3DSwap(QvD3DGl& gl, bool vsync);

// Program generation (qv_d3d8_program.cpp).
QvD3DProgramKey qvD3DMakeKey(const QvD3DDevice::State& state);
QvD3DProgram* qvD3DBuildProgram(QvD3DGl& gl, const QvD3DProgramKey& key);
std::string qvD3DVertexSource(const QvD3DProgramKey& key);
// Whether programs of the key sample stage's texture.
bool qvD3DKeySamplesStage(const QvD3DProgramKey& key, uint32_t stage);
std::string qvD3DFragmentSource(const QvD3DProgramKey& key);
// Sends every uniform group whose version the program has not seen yet.
void qvD3DUploadUniforms(QvD3DGl& gl, QvD3DProgram& program, const QvD3DDevice::State& state, uint32_t targetW,
                         uint32_t targetH);
