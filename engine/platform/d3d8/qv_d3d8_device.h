#pragma once
// A Direct3D 8-style device over OpenGL 3.3 core: the factory with its
// enumeration records (QvD3D), the device (QvD3DDevice) and its vertex and
// index buffers. Objects are reference counted (Release deletes at zero and
// returns the count left). Fixed-function state is emulated by GLSL programs
// generated from the state and cached by a compact key of it. Render states
// are cached; GL hears of a change only at the next draw or clear. Main thread
// only; one device per GL context.
#include "qv_d3d8_texture_decoder.h"
#include "qv_d3d8_types.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QvD3DDevice;
struct QvD3DGl;

// Where the device writes its error texts (default: stderr). The text is one
// line without a newline.
using QvD3DLogSink = void (*)(const char* text);
void qvD3DSetLogSink(QvD3DLogSink sink);
// Where the device writes what is no fault, such as a window without GL
// drawing headless (default: nowhere); a program may log it.
void qvD3DSetNoteSink(QvD3DLogSink sink);

class QvD3DRefCounted {
public:
    QvD3DRefCounted() = default;
    QvD3DRefCounted(const QvD3DRefCounted&) = delete;
    QvD3DRefCounted& operator=(const QvD3DRefCounted&) = delete;
    uint32_t AddRef() { return ++m_dwRefCount; }
    // Deletes the object at zero; returns the references left.
    uint32_t Release();

protected:
    virtual ~QvD3DRefCounted() = default;

private:
    uint32_t m_dwRefCount = 1;
};

// One GL buffer with the D3D buffer contract. Usage, pool and size are fixed at creation.
class QvD3DBuffer : public QvD3DRefCounted {
public:
    // Maps [offset, offset + size) (size 0: to the end). DISCARD invalidates the
    // whole buffer, NOOVERWRITE maps unsynchronised, READONLY maps for reading.
    [[nodiscard]] QvD3DResult Lock(uint32_t offset, uint32_t size, uint8_t** data, uint32_t flags);
    [[nodiscard]] QvD3DResult Unlock();
    QvD3DBufferDesc GetDesc() const { return m_desc; }
    bool IsLocked() const { return m_bLocked; }

protected:
    friend class QvD3DDevice;
    QvD3DBuffer(QvD3DDevice& device, const QvD3DBufferDesc& desc);
    ~QvD3DBuffer() override;

    QvD3DDevice* m_pDevice;       // null once the device is gone
    QvD3DBufferDesc m_desc;
    uint32_t m_dwGlName = 0;      // 0 while lost (default pool) or in recording mode
    bool m_bLocked = false;
    std::vector<uint8_t> m_recordShadow;   // lock target in recording mode
    // GL storage a DISCARD lock gave up, with the frame that may still read
    // it: taken again by a later DISCARD once GL has finished that frame.
    struct Retired {
        uint32_t name;
        uint64_t frame;
    };
    std::vector<Retired> m_retired;
};

class QvD3DVertexBuffer final : public QvD3DBuffer {
    friend class QvD3DDevice;
    using QvD3DBuffer::QvD3DBuffer;
};
class QvD3DIndexBuffer final : public QvD3DBuffer {
    friend class QvD3DDevice;
    using QvD3DBuffer::QvD3DBuffer;
};

class QvD3DSurface;

// A 2-D texture with a chain of levels. Lockable levels keep a system-memory
// copy in the texture's own format; UnlockRect sends the level to GL. DXT1, 3
// and 5 stay compressed in GL when it offers S3TC (else they are decoded on
// upload); DXT2 and 4 are always decoded (no premultiplied GL format); the
// signed formats become signed-normalised GL textures. Render targets
// (usage RENDERTARGET, default pool, one level) cannot be locked.
class QvD3DTexture final : public QvD3DRefCounted {
public:
    uint32_t GetLevelCount() const { return uint32_t(m_levels.size()); }
    [[nodiscard]] QvD3DResult GetLevelDesc(uint32_t level, QvD3DSurfaceDesc& desc) const;
    // rect null: the whole level. Block formats need 4-aligned rectangles.
    [[nodiscard]] QvD3DResult LockRect(uint32_t level, QvD3DLockedRect& locked, const QvD3DRect* rect,
                                       uint32_t flags);
    [[nodiscard]] QvD3DResult UnlockRect(uint32_t level);
    // The level as a surface (a new reference; the surface holds one on the texture).
    [[nodiscard]] QvD3DResult GetSurfaceLevel(uint32_t level, QvD3DSurface** surface);
    // What GL holds for a level, as R, G, B, A floats per texel, row 0 at the top
    // (signed formats in -1..1). For tests and tools.
    [[nodiscard]] bool ReadLevel(uint32_t level, std::vector<float>& rgba);
    // True while GL keeps the level's DXT blocks as they are.
    bool IsKeptCompressed() const { return m_bCompressed; }

private:
    friend class QvD3DDevice;
    friend class QvD3DSurface;
    struct Level {
        uint32_t width = 0, height = 0, pitch = 0;
        std::vector<uint8_t> bytes;   // empty for render targets
        bool locked = false, readOnly = false;
        // The rectangle of the open lock (x1 < x2 when one was given): only
        // it goes to GL at the unlock.
        QvD3DRect lockRect{};
    };
    QvD3DTexture(QvD3DDevice& device, const QvD3DSurfaceDesc& desc, uint32_t levels);
    ~QvD3DTexture() override;
    // Sends a level to GL; specify: (re)defines its storage with the data.
    bool Upload(uint32_t level, bool specify = false);
    // Sends one rectangle of a level to GL (formats uploaded as they are
    // kept; the others send the whole level).
    bool UploadRect(uint32_t level, const QvD3DRect& rect);

    QvD3DDevice* m_pDevice;   // null once the device is gone
    QvD3DSurfaceDesc m_desc;  // of level 0
    std::vector<Level> m_levels;
    uint32_t m_dwGlName = 0;
    uint32_t m_dwBaseLevel = 0;   // GL base level (the stage's MAXMIPLEVEL)
    bool m_bCompressed = false;
};

// A surface: the back buffer, the automatic depth buffer, a texture level, a
// system-memory image surface (lockable) or a depth-stencil surface.
class QvD3DSurface final : public QvD3DRefCounted {
public:
    enum class Kind : uint8_t { BackBuffer, AutoDepth, TextureLevel, Image, DepthStencil };
    [[nodiscard]] QvD3DResult GetDesc(QvD3DSurfaceDesc& desc) const;
    // Image surfaces and lockable texture levels only.
    [[nodiscard]] QvD3DResult LockRect(QvD3DLockedRect& locked, const QvD3DRect* rect, uint32_t flags);
    [[nodiscard]] QvD3DResult UnlockRect();
    Kind GetKind() const { return m_kind; }
    // The texture whose level this is (no reference added); null otherwise.
    QvD3DTexture* GetContainer() const { return m_pTexture; }

private:
    friend class QvD3DDevice;
    friend class QvD3DTexture;
    QvD3DSurface(QvD3DDevice& device, Kind kind, const QvD3DSurfaceDesc& desc);
    ~QvD3DSurface() override;

    QvD3DDevice* m_pDevice;
    Kind m_kind;
    QvD3DSurfaceDesc m_desc;
    QvD3DTexture* m_pTexture = nullptr;   // TextureLevel: a reference held
    uint32_t m_dwLevel = 0;
    std::vector<uint8_t> m_bytes;         // Image
    uint32_t m_dwPitch = 0;
    uint32_t m_dwGlName = 0;              // DepthStencil: a renderbuffer
    bool m_bLocked = false;
};

// Bytes of one row of pixels (of one row of 4x4 blocks for DXT) of a level
// `width` wide; 0 for a format textures cannot have.
uint32_t qvD3DFormatPitch(QvD3DFormat format, uint32_t width);
// Rows of a level `height` high (of blocks for DXT).
uint32_t qvD3DFormatRows(QvD3DFormat format, uint32_t height);
bool qvD3DIsBlockFormat(QvD3DFormat format);

// The graphics code's codes (qv_d3d8_engine_codes.cpp), both sets its parts
// use: false (logged once per kind) for a code neither defines.
// Transform modes: 0 world, 1 view, 2 projection, 4-11 texture stages 0-7.
bool qvD3DEngineTransform(uint32_t mode, uint32_t& state);
// Coordinate codes: 0 the stage's own set, 1-8 sets 0-7, 9 camera-space
// normal, 10 camera-space position, 11 camera-space reflection vector.
bool qvD3DEngineTexCoordIndex(uint32_t code, uint32_t stage, uint32_t& index);
// Blend codes 0-12: the blend value code + 1 (12 both-inverse-source-alpha).
bool qvD3DEngineBlend(uint32_t code, uint32_t& blend);

// What a recording device logs for each call: the call's name and its
// arguments as text ("SetRenderState 27 1"), one entry per call.
struct QvD3DRecordedCall {
    std::string text;
};

// Counters of GL work, for tests and statistics.
struct QvD3DGlStats {
    uint64_t glCalls = 0;          // every call through the GL function table
    uint64_t programsBuilt = 0;    // GLSL programs compiled and linked
    uint64_t programLookups = 0;   // draws whose state key changed (a cache lookup)
    // Draws that met a pipeline not drawn with before: the program with the
    // blend, depth, raster, vertex-layout, target and texture-format state
    // around it. A software rasteriser compiles its code for each such
    // pipeline at its first draw, so a frame that counts one may be slow.
    uint64_t pipelinesFirstDrawn = 0;
    uint64_t draws = 0;
    // What the draws fed the vertex stage: vertices (indices for an indexed
    // draw, each one run through it) and primitives.
    uint64_t verticesDrawn = 0;
    uint64_t primitivesDrawn = 0;
    uint64_t streamAllocations = 0;  // storage given to a streaming ring (at creation and when it grows)
    uint64_t streamWaits = 0;        // times the writer waited for a ring segment still in use
    // New GL storage made for a buffer's DISCARD lock; a DISCARD that takes
    // back storage GL has finished with does not count.
    uint64_t discardStorages = 0;
    uint64_t texelsUploaded = 0;     // texels of texture levels (or their rectangles) sent to GL
    // The calling thread's processor time in Present: the back buffer's copy
    // to the window and the swap. On a software renderer that is the window
    // system's copy of the frame, a GPU's scan-out elsewhere, so a frame's
    // own cost is read without it.
    double presentCpuSeconds = 0.0;
};

class QvD3D final : public QvD3DRefCounted {
public:
    // Null when sdkVersion is not the one the caller was built for (220).
    static QvD3D* Create(uint32_t sdkVersion);

    uint32_t GetAdapterCount() const { return 1; }
    [[nodiscard]] QvD3DResult GetAdapterIdentifier(uint32_t adapter, uint32_t flags, QvD3DAdapterIdentifier& out) const;
    uint32_t GetAdapterModeCount(uint32_t adapter) const;
    [[nodiscard]] QvD3DResult EnumAdapterModes(uint32_t adapter, uint32_t mode, QvD3DDisplayMode& out) const;
    [[nodiscard]] QvD3DResult GetAdapterDisplayMode(uint32_t adapter, QvD3DDisplayMode& out) const;
    [[nodiscard]] QvD3DResult CheckDeviceType(uint32_t adapter, QvD3DDevType type, QvD3DFormat displayFormat,
                                              QvD3DFormat backBufferFormat, bool windowed) const;
    [[nodiscard]] QvD3DResult CheckDeviceFormat(uint32_t adapter, QvD3DDevType type, QvD3DFormat adapterFormat,
                                                uint32_t usage, QvD3DResourceType rtype, QvD3DFormat format) const;
    [[nodiscard]] QvD3DResult CheckDepthStencilMatch(uint32_t adapter, QvD3DDevType type, QvD3DFormat adapterFormat,
                                                     QvD3DFormat targetFormat, QvD3DFormat depthFormat) const;
    [[nodiscard]] QvD3DResult CheckDeviceMultiSampleType(uint32_t adapter, QvD3DDevType type, QvD3DFormat format,
                                                         bool windowed, uint32_t multiSample) const;
    [[nodiscard]] QvD3DResult GetDeviceCaps(uint32_t adapter, QvD3DDevType type, QvD3DCaps& out) const;
    // Makes the GL context (in the window, or headless when it is null) and the device.
    [[nodiscard]] QvD3DResult CreateDevice(uint32_t adapter, QvD3DDevType type, QvSysWindow* focusWindow,
                                           uint32_t behaviourFlags, QvD3DPresentParameters& params,
                                           QvD3DDevice** device);
    // A device that logs every call and draws nothing (no GL context).
    [[nodiscard]] QvD3DResult CreateRecordingDevice(QvD3DPresentParameters& params, QvD3DDevice** device);

private:
    QvD3D();
    ~QvD3D() override = default;
    std::vector<QvD3DDisplayMode> m_modes;
    QvD3DDisplayMode m_desktop;
};

class QvD3DDevice final : public QvD3DRefCounted {
public:
    // Frame.
    QvD3DResult TestCooperativeLevel() const;
    [[nodiscard]] QvD3DResult BeginScene();
    [[nodiscard]] QvD3DResult EndScene();
    // With no rectangles the whole viewport is cleared; rectangles are clipped to it.
    [[nodiscard]] QvD3DResult Clear(uint32_t rectCount, const QvD3DRect* rects, uint32_t flags, QvD3DColor color,
                                    float z, uint32_t stencil);
    [[nodiscard]] QvD3DResult Present();
    // Resizes the back buffer (and switches full screen) as the parameters say.
    // Refused while default-pool buffers are alive. All states return to their defaults.
    [[nodiscard]] QvD3DResult Reset(QvD3DPresentParameters& params);
    // The window changed in a way that loses the device (full-screen window lost
    // focus or the mode changed): TestCooperativeLevel reports NOTRESET until Reset.
    void SignalDeviceLost() { m_bLost = true; }
    QvD3DCaps GetDeviceCaps() const { return m_caps; }
    // Whether the GL driver rasterises on the processor (Mesa's llvmpipe,
    // softpipe or swrast): there every change of framebuffer costs the
    // calling thread, and a texture drawn into and sampled within a frame a
    // wait for all draws before it.
    bool IsSoftwareRasterizer() const { return m_bSoftwareRasterizer; }
    QvD3DResult GetDisplayMode(QvD3DDisplayMode& out) const;
    QvD3DFormat GetBackBufferFormat() const { return QVD3DFMT_X8R8G8B8; }
    uint32_t GetBackBufferWidth() const { return m_dwWidth; }
    uint32_t GetBackBufferHeight() const { return m_dwHeight; }
    uint32_t GetAvailableTextureMem() const;
    // The back buffer as 0xAARRGGBB words, row 0 at the top (alpha as stored).
    [[nodiscard]] bool ReadBackBuffer(std::vector<uint32_t>& pixels);

    // States.
    [[nodiscard]] QvD3DResult SetRenderState(uint32_t state, uint32_t value);
    [[nodiscard]] QvD3DResult GetRenderState(uint32_t state, uint32_t& value) const;
    [[nodiscard]] QvD3DResult SetTextureStageState(uint32_t stage, uint32_t type, uint32_t value);
    [[nodiscard]] QvD3DResult GetTextureStageState(uint32_t stage, uint32_t type, uint32_t& value) const;
    [[nodiscard]] QvD3DResult SetTransform(uint32_t state, const QvD3DMatrix& matrix);
    [[nodiscard]] QvD3DResult GetTransform(uint32_t state, QvD3DMatrix& matrix) const;
    [[nodiscard]] QvD3DResult SetViewport(const QvD3DViewport& viewport);
    [[nodiscard]] QvD3DResult GetViewport(QvD3DViewport& viewport) const;
    [[nodiscard]] QvD3DResult SetMaterial(const QvD3DMaterial& material);
    [[nodiscard]] QvD3DResult GetMaterial(QvD3DMaterial& material) const;
    [[nodiscard]] QvD3DResult SetLight(uint32_t index, const QvD3DLight& light);
    [[nodiscard]] QvD3DResult GetLight(uint32_t index, QvD3DLight& light) const;
    [[nodiscard]] QvD3DResult LightEnable(uint32_t index, bool enable);
    [[nodiscard]] QvD3DResult GetLightEnable(uint32_t index, bool& enable) const;
    [[nodiscard]] QvD3DResult SetVertexShader(uint32_t fvf);   // fixed function only: an FVF code
    uint32_t GetVertexShader() const { return m_state.fvf; }

    // State blocks: handles are never 0.
    [[nodiscard]] QvD3DResult BeginStateBlock();
    [[nodiscard]] QvD3DResult EndStateBlock(uint32_t& handle);
    [[nodiscard]] QvD3DResult ApplyStateBlock(uint32_t handle);
    [[nodiscard]] QvD3DResult CaptureStateBlock(uint32_t handle);
    [[nodiscard]] QvD3DResult DeleteStateBlock(uint32_t handle);
    [[nodiscard]] QvD3DResult CreateStateBlock(QvD3DStateBlockType type, uint32_t& handle);

    // Buffers and streams.
    [[nodiscard]] QvD3DResult CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, QvD3DPool pool,
                                                 QvD3DVertexBuffer** out);
    [[nodiscard]] QvD3DResult CreateIndexBuffer(uint32_t length, uint32_t usage, QvD3DFormat format, QvD3DPool pool,
                                                QvD3DIndexBuffer** out);
    [[nodiscard]] QvD3DResult SetStreamSource(uint32_t stream, QvD3DVertexBuffer* buffer, uint32_t stride);
    // baseVertex is added to every index of the following indexed draws.
    [[nodiscard]] QvD3DResult SetIndices(QvD3DIndexBuffer* buffer, uint32_t baseVertex);

    // Draws.
    [[nodiscard]] QvD3DResult DrawPrimitive(QvD3DPrimitiveType type, uint32_t startVertex, uint32_t primitiveCount);
    [[nodiscard]] QvD3DResult DrawIndexedPrimitive(QvD3DPrimitiveType type, uint32_t minIndex, uint32_t vertexCount,
                                                   uint32_t startIndex, uint32_t primitiveCount);
    [[nodiscard]] QvD3DResult DrawPrimitiveUP(QvD3DPrimitiveType type, uint32_t primitiveCount, const void* vertices,
                                              uint32_t stride);
    // Index format QVD3DFMT_INDEX16 only.
    [[nodiscard]] QvD3DResult DrawIndexedPrimitiveUP(QvD3DPrimitiveType type, uint32_t minIndex,
                                                     uint32_t vertexCount, uint32_t primitiveCount,
                                                     const void* indices, QvD3DFormat indexFormat,
                                                     const void* vertices, uint32_t stride);

    // Textures and surfaces.
    // levels 0: the full chain down to 1x1.
    [[nodiscard]] QvD3DResult CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                                            QvD3DFormat format, QvD3DPool pool, QvD3DTexture** out);
    // Decodes a DDS, BMP, TGA or JPEG file in memory (qvD3DDecodeTexture) into a
    // managed texture; the file's own size goes to sourceWidth/Height when given.
    [[nodiscard]] QvD3DResult CreateTextureFromFileInMemory(const void* bytes, size_t size, uint32_t mipLevels,
                                                            QvD3DTexture** out, uint32_t* sourceWidth = nullptr,
                                                            uint32_t* sourceHeight = nullptr);
    // Null unbinds; the device holds a reference while the texture is set.
    [[nodiscard]] QvD3DResult SetTexture(uint32_t stage, QvD3DTexture* texture);
    [[nodiscard]] QvD3DResult GetTexture(uint32_t stage, QvD3DTexture** texture) const;   // adds a reference
    // A lockable system-memory surface (the back-buffer formats and the texture formats).
    [[nodiscard]] QvD3DResult CreateImageSurface(uint32_t width, uint32_t height, QvD3DFormat format,
                                                 QvD3DSurface** out);
    [[nodiscard]] QvD3DResult CreateDepthStencilSurface(uint32_t width, uint32_t height, QvD3DFormat format,
                                                        uint32_t multiSample, QvD3DSurface** out);
    [[nodiscard]] QvD3DResult GetBackBuffer(uint32_t index, QvD3DSurface** out);
    [[nodiscard]] QvD3DResult GetRenderTarget(QvD3DSurface** out);
    [[nodiscard]] QvD3DResult GetDepthStencilSurface(QvD3DSurface** out);   // NOTFOUND when there is none
    // colour: the back buffer or level 0 of a render-target texture (null keeps
    // the current one); depth: a depth surface at least as large, or null for
    // none. The viewport becomes the whole target.
    [[nodiscard]] QvD3DResult SetRenderTarget(QvD3DSurface* color, QvD3DSurface* depth);
    // Copies rectangles (all of source when rects is null) to the same places,
    // or to points, of the destination. Same format except from a render target
    // (back buffer or render-target texture) into an image surface, which converts
    // to any back-buffer format (the screenshot path).
    [[nodiscard]] QvD3DResult CopyRects(QvD3DSurface* source, const QvD3DRect* rects, uint32_t count,
                                        QvD3DSurface* destination, const QvD3DPoint* points);

    // Pixel shaders: the known ps.1.0 programs only, matched by their exact text.
    [[nodiscard]] QvD3DResult CreatePixelShader(const char* text, uint32_t& handle);
    [[nodiscard]] QvD3DResult SetPixelShader(uint32_t handle);   // 0: the fixed-function stages
    uint32_t GetPixelShader() const { return m_dwPixelShader; }
    [[nodiscard]] QvD3DResult DeletePixelShader(uint32_t handle);
    [[nodiscard]] QvD3DResult SetPixelShaderConstant(uint32_t reg, const float* values, uint32_t count);

    // Recording mode and counters.
    bool IsRecording() const { return m_bRecording; }
    const std::vector<QvD3DRecordedCall>& RecordedCalls() const { return m_recorded; }
    void ClearRecordedCalls() { m_recorded.clear(); }
    const QvD3DGlStats& GlStats() const { return m_stats; }
    // Off: every draw re-sends all GL state and looks its program up again.
    void SetStateCaching(bool on) { m_bStateCaching = on; }

private:
    friend class QvD3D;
    friend class QvD3DBuffer;
    friend class QvD3DTexture;
    friend class QvD3DSurface;
    friend struct QvD3DGl;
    QvD3DDevice();
    ~QvD3DDevice() override;

public:
    // The emulated fixed-function state (what state blocks record and capture).
    struct LightSlot {
        QvD3DLight light;
        bool set = false;
        bool enabled = false;
    };
    struct State {
        std::array<uint32_t, QVD3D_RENDERSTATE_COUNT> rs{};
        std::array<std::array<uint32_t, QVD3D_TSS_COUNT>, QVD3D_MAX_STAGES> tss{};
        QvD3DMatrix world = QvD3DIdentity(), view = QvD3DIdentity(), projection = QvD3DIdentity();
        std::array<QvD3DMatrix, QVD3D_MAX_STAGES> texture{};
        QvD3DViewport viewport;
        QvD3DMaterial material;
        std::array<LightSlot, 8> lights{};
        uint32_t fvf = 0;
        // What each stage samples: 0 nothing (the stage's TEXTURE argument reads
        // opaque white), 1 a 2-D texture of values in 0..1, 2 a 2-D texture of a
        // signed format (values down to -1). Set with the stage's texture.
        std::array<uint8_t, QVD3D_MAX_STAGES> textureKind{};
        // The known pixel program in use (0: the fixed-function stages) and its constants.
        uint8_t pixelProgram = 0;
        std::array<std::array<float, 4>, 8> psConstants{};
    };

private:
    // One recorded state-block entry: what kind of state and which one.
    enum class BlockItem : uint8_t { RenderState, StageState, Transform, Viewport, Material, Light, LightEnable, Fvf };
    struct BlockEntry {
        explicit BlockEntry(BlockItem kind) : item(kind) {}
        BlockItem item;
        uint32_t index = 0, sub = 0, value = 0;
        QvD3DMatrix matrix;
        QvD3DViewport viewport;
        QvD3DMaterial material;
        QvD3DLight light;
    };
    struct StateBlock {
        bool live = false;
        std::vector<BlockEntry> entries;
    };

    QvD3DResult Init(const QvD3DPresentParameters& params, QvSysWindow* window, bool recording);
    void SetDefaultState();
    void Record(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void AddToBlock(const BlockEntry& entry);
    void ApplyEntry(const BlockEntry& entry);
    void CaptureEntry(BlockEntry& entry) const;
    QvD3DResult CheckDrawable(const char* what) const;
    void ForgetBuffer(QvD3DBuffer* buffer);
    // A DISCARD lock's storage: the buffer's current storage retires with
    // this frame and the buffer takes storage GL is done with (or new
    // storage), so nothing is reallocated while the storage count is steady.
    void RenameBuffer(QvD3DBuffer& buffer);
    // Fences the frame at EndScene and notes the frames GL has finished.
    void FenceFrame();
    void PollFrames();
    // Textures and targets (qv_d3d8_texture.cpp).
    void ForgetTexture(QvD3DTexture* texture);
    void ForgetSurface(QvD3DSurface* surface);
    void ReleaseTargets();
    QvD3DResult BindTarget();
    bool BindStageTextures();
    void DetachTextures();
    uint32_t TargetWidth() const;
    bool DepthBound() const;   // the current target has a depth buffer
    uint32_t TargetHeight() const;
    // GL facets (qv_d3d8_draw.cpp).
    QvD3DResult CreateGlObjects();
    void DestroyGlObjects();
    QvD3DResult ResizeBackBuffer();
    bool FlushState();
    // Counts the pipeline of the coming draw when it is a new one.
    void NotePipeline();
    QvD3DResult DrawFromBuffers(QvD3DPrimitiveType type, uint32_t primitiveCount, bool indexed,
                                uint32_t startVertexOrIndex, int32_t baseVertex);
    QvD3DResult DrawUser(QvD3DPrimitiveType type, uint32_t primitiveCount, const void* vertices, uint32_t vertexCount,
                         uint32_t stride, const uint16_t* indices, uint32_t indexCount, uint32_t minIndex);

    State m_state;
    QvD3DCaps m_caps;
    uint32_t m_dwWidth = 0, m_dwHeight = 0;
    bool m_bLost = false;
    bool m_bInScene = false;
    bool m_bRecording = false;
    bool m_bStateCaching = true;
    bool m_bWindowed = true;
    bool m_bHasDepth = true;
    bool m_bSoftwareRasterizer = false;
    bool m_bVsync = false;                  // full screen without the IMMEDIATE interval
    QvSysWindow* m_pWindow = nullptr;
    std::vector<QvD3DRecordedCall> m_recorded;
    QvD3DGlStats m_stats;

    std::vector<StateBlock> m_blocks;       // handle = index + 1
    std::vector<BlockEntry> m_pending;      // the block being recorded
    bool m_bRecordingBlock = false;

    std::vector<QvD3DBuffer*> m_buffers;    // alive buffers (borrowed)
    QvD3DVertexBuffer* m_pStream = nullptr; // borrowed, with a reference held
    uint32_t m_dwStreamStride = 0;
    QvD3DIndexBuffer* m_pIndices = nullptr; // borrowed, with a reference held
    uint32_t m_dwBaseVertex = 0;

    std::vector<QvD3DTexture*> m_textures;  // alive textures (borrowed)
    std::vector<QvD3DSurface*> m_surfaces;  // alive stand-alone surfaces (borrowed)
    std::array<QvD3DTexture*, QVD3D_MAX_STAGES> m_stageTextures{};   // references held
    QvD3DSurface* m_pColorTarget = nullptr; // null: the back buffer; else a texture level (reference held)
    QvD3DSurface* m_pDepthTarget = nullptr; // null with m_bDepthAuto: the automatic depth (reference held)
    bool m_bDepthAuto = true;               // the automatic depth buffer is bound
    uint32_t m_dwPixelShader = 0;
    bool m_bDeferUpload = false;            // CreateTexture leaves the levels to the caller
    std::array<uint8_t, 16> m_pixelShaders{};   // handle - 1 -> program id (0: free)

    std::unique_ptr<QvD3DGl> m_gl;          // null in recording mode
};
