#pragma once
// The graphics device on the Direct3D 8-style layer: every QvgDevice operation
// becomes layer calls on one device, with a cache of render states, fog,
// filters, address mode, border colour, texture factor, stage transforms and
// the vertex format so that repeated settings cost no layer call, and fixed
// tables from the engine's codes to the layer's values. Its framework base
// creates the layer device on the engine's window (or headless), drives the
// frame and survives loss and reset, after which every cached state is sent
// again as the client set it. Registered as "QvgDeviceD3D8"; its name is
// "DeviceDX8". Main thread only.
#include "qvg_device.h"
#include "qvg_device_d3d8_app.h"
#include "qvg_stat.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace qv_base {
class QvEngineList;
class QvFile;
class QvVar;
class QvVarRegistry;
}  // namespace qv_base

namespace qv_graph_dx8 {

class CD3DFont;
class QvgDeviceStreams;
class QvgTextureLayerD3D8;

// A sub-allocation of a shared vertex or index buffer (the stream managers' entries).
struct QvgStreamEntry {
    QvD3DVertexBuffer* pVertexBuffer = nullptr;   // vertex entries
    QvD3DIndexBuffer* pIndexBuffer = nullptr;     // index entries
    uint32_t dwOffset = 0;                        // bytes
    uint32_t dwStride = 0;                        // bytes per vertex (vertex entries)
};
// Where SetStream and SetIndices look their handles up; installed by the
// stream managers. Without one, both raise their texts.
class QvgStreamLookup {
public:
    virtual ~QvgStreamLookup() = default;
    virtual const QvgStreamEntry* FindVertexEntry(uint32_t handle) = 0;
    virtual const QvgStreamEntry* FindIndexEntry(uint32_t handle) = 0;
};

// Engine code tables.
uint32_t qvgRenderStateOf(int32_t index);   // layer render state of an engine index (0..23)
// FVF and stride of an engine vertex-format code (any code outside the table: position only).
uint32_t qvgFvfOf(uint32_t code);
uint32_t qvgPrimitiveOf(int32_t type);
uint32_t qvgTextureArgOf(int32_t arg);
// Engine pixel format (0..7) of a back-buffer format, or -1.
int32_t qvgEngineFormatOf(QvD3DFormat format);

class QvgDeviceD3D8 : public qv_graph::QvgDevice, public CD3DApplication {
    QV_OBJECT_DECLARE(QvgDeviceD3D8)
public:
    QvgDeviceD3D8();
    ~QvgDeviceD3D8() override;

    // -- QvgDevice ---------------------------------------------------------
    [[nodiscard]] bool Init(qv_base::QvIni* ini) override;
    void Shutdown() override;
    uint32_t CreatePixelShader(const char* asmText) override;
    int32_t DeletePixelShader(uint32_t handle) override;
    bool SetPixelShader(uint32_t handle) override;
    void FrameMove() override;
    void RenderScene() override;
    bool BeginScene() override;
    int32_t EndScene() override;
    void RenderRedraw() override;
    bool Clear(bool stencil, bool target, bool zbuffer, uint32_t color, float z, uint32_t stencilValue) override;
    bool ApplyVertexFormat() override;
    bool SetRenderTarget(qv_graph::QvgTextureItem* target, qv_graph::QvgTextureItem* depth) override;
    bool ResetRenderTarget() override;
    bool SaveRenderTargetToFile(const char* fileName, bool jpeg) override;
    bool SaveRenderTargetToStream(qv_base::QvArchive* archive, bool jpeg) override;
    bool SetRenderState(int32_t index, uint32_t value) override;
    uint32_t GetRenderState(int32_t index) override;
    bool CreateStateBlock2D(uint32_t* handle) override;
    bool BeginStateBlock() override;
    bool EndStateBlock(uint32_t* handle) override;
    bool DeleteStateBlock(uint32_t handle) override;
    bool ApplyStateBlock(uint32_t handle) override;
    bool CaptureStateBlock(uint32_t handle) override;
    bool SetAmbient(uint32_t color) override;
    bool EnableLighting(bool on) override;
    bool SetLight(int32_t index, const qv_graph::QvgLight* light) override;
    bool SetTransform(int32_t mode, const qv_base::QvMatrix16* matrix) override;
    bool GetTransform(int32_t mode, qv_base::QvMatrix16* matrix) override;
    void PushViewport(int32_t x, int32_t y, int32_t width, int32_t height, float minZ, float maxZ) override;
    void PopViewport() override;
    bool DrawPrimitive(int32_t type, const void* vertices, int32_t vertexCount, int32_t primitiveCount) override;
    bool DrawPrimitiveVB(int32_t type, int32_t startVertex, int32_t vertexCount, int32_t primitiveCount) override;
    bool DrawIndexPrimitive(int32_t type, const void* vertices, int32_t vertexCount, const uint16_t* indices,
                            int32_t indexCount, int32_t primitiveCount) override;
    bool DrawIndexPrimitiveVB(int32_t type, int32_t baseVertex, int32_t vertexCount, int32_t startIndex,
                              int32_t primitiveCount) override;
    bool DrawText(float x, float y, uint32_t color, const char* text, uint32_t flags) override;
    bool SetStream(int32_t streamNumber, uint32_t handle) override;
    bool SetIndices(uint32_t handle) override;
    bool CreateVertexBuffer(uint32_t size, QvD3DVertexBuffer** out, uint32_t flags) override;
    bool LockVertexBuffer(QvD3DVertexBuffer* buffer, uint8_t** data, uint32_t offset, uint32_t size,
                          uint32_t lockFlags) override;
    bool UnLockVertexBuffer(QvD3DVertexBuffer* buffer) override;
    bool ReleaseVertexBuffer(QvD3DVertexBuffer* buffer) override;
    bool CreateIndexBuffer(uint32_t size, QvD3DIndexBuffer** out, uint32_t flags) override;
    bool LockIndexBuffer(QvD3DIndexBuffer* buffer, uint8_t** data, uint32_t offset, uint32_t size,
                         uint32_t lockFlags) override;
    bool UnLockIndexBuffer(QvD3DIndexBuffer* buffer) override;
    bool ReleaseIndexBuffer(QvD3DIndexBuffer* buffer) override;
    bool SetMaterial(const qv_graph::QvgMaterial* material) override;
    bool SetMaterialRGB(const qv_base::QvVector3& diffuse, const qv_base::QvVector3& ambient,
                        const qv_base::QvVector3& specular, const qv_base::QvVector3& emissive, float power) override;
    bool SetMaterialRGBA(const qv_base::QvVector4& diffuse, const qv_base::QvVector4& ambient,
                         const qv_base::QvVector4& specular, const qv_base::QvVector4& emissive,
                         float power) override;
    uint32_t GetAvailableTextureMem() override;
    bool IsSoftwareRasterizer() const override;
    int32_t GetTextureAddress() override;
    void ChooseTextureFormats(int32_t backBufferBits) override;
    void SetMipFilter(int32_t filter) override;
    void SetMinFilter(int32_t filter) override;
    void SetMagFilter(int32_t filter) override;
    void SetTextureAddress(int32_t mode) override;
    void SetBorderColor(uint32_t color) override;
    bool SetShader(qv_graph::QvgRenderState* renderState) override;
    void EndShader(qv_graph::QvgRenderState* renderState) override;
    void ReleaseShader(qv_graph::QvgRenderState* renderState) override;
    bool SetTextureTransform(int32_t stage, const qv_base::QvMatrix16* matrix) override;
    bool GetTextureTransform(int32_t stage, qv_base::QvMatrix16* matrix) override;
    void EnableFog(bool on) override;
    void SetFog(uint32_t color, float start, float end) override;
    void SetFogColor(uint32_t color) override;
    void SetFogStart(float start) override;
    void SetFogEnd(float end) override;
    bool IsWindowed() override { return m_bWindowed; }
    bool HasFocus() override { return m_bHasFocus; }
    bool IsActive() override { return m_bActive; }
    bool CanDoWindowed() override;
    void ResizeToWindow() override;
    int32_t ReservedZero() override { return 0; }
    int32_t EnumDisplayModes(qv_graph::QvgDisplayMode* out, int32_t max) override;
    const char* GetDeviceDescription() override;
    QvD3D* GetD3D() override { return m_pD3D; }
    QvD3DDevice* GetD3DDevice() override { return m_pd3dDevice; }
    const QvD3DCaps* GetDeviceCaps() override;
    void ReservedNothing() override {}
    void UpdateTime() override;
    float GetElapsedTime() override { return m_fElapsedTime; }
    double GetTime() override { return m_dDeviceTime; }
    void AddStatText(const char* text) override;
    void AddStatSeparator() override;
    void AddStatTextFirst(const char* text) { m_statText.AddFirst(text); }
    bool GetStat(const char* option) override;
    bool SetStat(const char* option, bool on) override;
    // "gstat_graph" and "gstat_render": the last frame's Graph and Render times in seconds.
    qv_base::QvVar& GetGraphTimeVar() { return *m_pGraphTime; }
    qv_base::QvVar& GetRenderTimeVar() { return *m_pRenderTime; }
    // The statistics lines of this frame (composed at the end of Render, then drawn and emptied).
    const qv_graph::QvgStatText& GetStatText() const { return m_statText; }
    // Composes the lines the switches ask for; DrawStatText draws and empties them.
    void ComposeStatText();
    // The "file" group: the file system's counters and, while the variable
    // "opening_files" exists in the registry, its value. Either may be null.
    void ComposeFileLines(qv_base::QvFile* files, qv_base::QvVarRegistry* variables);
    // The "engine" group: each engine on the update list with its last update's time.
    void ComposeEngineLines(const qv_base::QvEngineList* engines);
    void DrawStatText();
    bool ToggleFullscreen() override;
    bool SetFullscreenMode(int32_t width, int32_t height, int32_t bits) override;
    bool CreateDevice() override;
    bool ResetDevice(bool fullscreen, int32_t width, int32_t height, int32_t bits) override;
    bool DestroyDevice() override;

    // -- Framework overridables ---------------------------------------------
    int32_t AdjustWindowForChange() override;
    int32_t ConfirmDevice(const QvgD3DCaps8& caps, uint32_t behaviour, QvD3DFormat format) override;
    int32_t OneTimeSceneInit() override { return 0; }
    int32_t InitDeviceObjects() override;
    int32_t RestoreDeviceObjects() override;
    int32_t AppFrameMove() override;
    int32_t Render() override;
    int32_t InvalidateDeviceObjects() override;
    int32_t DeleteDeviceObjects() override;
    int32_t FinalCleanup() override;
    void LogDeviceCaps() override;
    bool DisplayErrorMsg(const char* text, bool mustExit) override;

    // Handlers of "WindowSetFocus" and "WindowKillFocus" (subscribed by Init):
    // while the current display setting changes the desktop's mode, focus
    // brings that mode back and its loss restores the desktop's own.
    void OnWindowSetFocus(void* window, void* other);
    void OnWindowKillFocus(void* window, void* other);

    // Applies one stage of a render-state block to layer stage i.
    bool ApplyTextureStage(int32_t i, const qv_graph::QvgTextureStage& stage);
    // Downgrades the cached filters the device cannot do (logged); part of LogDeviceCaps.
    void DowngradeTextureFilters(const QvgD3DCaps8& caps);
    void RestoreTextureFilters();

    // -- Post effects (qvg_device_d3d8_post.cpp) -----------------------------
    // The frame's preparation: makes the two pixel programs and the "post back"
    // and "post front" targets, and sends the scene into "post back" while an
    // effect is wanted and allowed. Render calls it after BeginScene.
    void PreparePostEffect();
    // Adds the pixels the last draw touched to the overdraw counts (render mode 8).
    void CountOverdraw();
    bool IsPostEffectActive() const { return m_bPostActive; }
    // The frame's render mode (m_iPostEffectMode while active; 0 otherwise and
    // once the overdraw view is composed).
    int32_t GetRenderMode() const { return m_iRenderMode; }
    float GetOverdrawPercent() const { return m_fOverdraw; }
    int32_t GetPostBackTarget() const { return m_iPostBack; }
    int32_t GetPostFrontTarget() const { return m_iPostFront; }
    // The overdraw counts (colours once the view is composed); empty while there are none.
    std::span<const uint32_t> GetRedrawImage() const { return {m_pRedrawImage.get(), m_nRedrawPixels}; }

    void SetStreamLookup(QvgStreamLookup* lookup) { m_pStreams = lookup; }
    // The stream managers made at device creation (null before and after).
    QvgDeviceStreams* GetDeviceStreams() const { return m_pDeviceStreams.get(); }
    // The texture manager's layer seam over this device (null before creation).
    QvgTextureLayerD3D8* GetTextureLayer() const { return m_pTextureLayer.get(); }
    // The debug font DrawText draws with.
    CD3DFont* GetFont() const { return m_pFont.get(); }
    // The window the device renders to (its handle may be null: headless).
    void SetRenderWindow(qv_graph::QvWindow* window) { m_pRenderWindow = window; }
    int32_t GetPasses() const { return m_iPasses; }
    int32_t GetStagesInUse() const { return m_iStagesInUse; }
    // Layer render-state calls the cache made (for tests and statistics).
    uint64_t GetStateCalls() const { return m_qwStateCalls; }
    bool IsCacheValid(int32_t index) const { return m_aRenderStates[size_t(index)].bValid; }
    uint32_t m_dwFVF = QVD3DFVF_XYZ;
    int32_t m_iDefaultCullMode = QVD3DCULL_CW;
    int32_t m_iBackBufferFormat = qv_graph::QVGFMT_X8R8G8B8;   // engine pixel format of the back buffer

private:
    struct CachedState {
        bool bValid = false;
        uint32_t dwValue = 0;
    };
    bool SendState(uint32_t state, uint32_t value);
    bool SendStageState(int32_t stage, uint32_t type, uint32_t value);
    int32_t StageLimit() const;
    void ForgetSavedTargets();
    void JoinTextureManager();
    void UnbindDeviceObjects();
    // Deletes the programs, both targets (logging each) and the count buffer.
    void ReleasePostEffect(const char* logPrefix);
    // Pops what the preparation pushed when no composition did.
    void EndPostEffect();
    // In render mode 8 a draw clears the target to magenta first, draws without
    // fog and then counts; otherwise it just draws.
    template <typename Draw>
    bool DrawMaybeCounted(Draw&& draw);
    bool DrawScreenQuad(float width, float height, bool twoSets);
    void ComposeGlow();
    void ComposeTint();
    void ComposeOverdraw();
    void DrawOverdrawLegend();

    std::array<CachedState, qv_graph::QVGRS_COUNT> m_aRenderStates{};
    uint32_t m_dwLastVertexFormat = 0;
    int32_t m_iCachedMip = qv_graph::QVGTEXF_LINEAR, m_iCachedMin = qv_graph::QVGTEXF_LINEAR,
            m_iCachedMag = qv_graph::QVGTEXF_LINEAR, m_iCachedAddress = qv_graph::QVGTADDRESS_WRAP;
    uint32_t m_dwCachedBorder = 0;
    bool m_aStageTransform[qv_graph::QVG_MAX_STAGES] = {};
    uint32_t m_aStageTransformFlags[qv_graph::QVG_MAX_STAGES] = {};
    qv_graph::QvgRenderState* m_pCurrentShader = nullptr;
    bool m_bAlphaTest = false;
    bool m_bCulling = true;
    bool m_bAlphaBlend = false;
    int32_t m_iSrcBlend = qv_graph::QVGBLEND_SRCALPHA, m_iDestBlend = qv_graph::QVGBLEND_INVSRCALPHA;
    uint32_t m_dwTextureFactor = 0xFFFFFFFF;
    int32_t m_iStagesInUse = 0;
    int32_t m_iPasses = 0;
    const QvgStreamEntry* m_pVertexEntry = nullptr;
    const QvgStreamEntry* m_pIndexEntry = nullptr;
    QvgStreamLookup* m_pStreams = nullptr;
    bool m_bTargetSaved = false;
    QvD3DSurface* m_pSavedColor = nullptr;   // the back buffer's surfaces while a texture target is set
    QvD3DSurface* m_pSavedDepth = nullptr;
    bool m_bTargetHasDepth = true;
    uint32_t m_dwLockedVertexBytes = 0, m_dwLockedIndexBytes = 0;
    uint32_t m_dwPrimitives = 0;
    std::vector<QvD3DViewport> m_viewports;
    double m_dDeviceTime = 0.0;
    uint64_t m_qwStateCalls = 0;
    qv_graph::QvWindow* m_pRenderWindow = nullptr;
    QvD3DCaps m_layerCaps;
    std::unique_ptr<QvgTextureLayerD3D8> m_pTextureLayer;
    std::unique_ptr<QvgDeviceStreams> m_pDeviceStreams;
    std::unique_ptr<CD3DFont> m_pFont;   // the debug font ("Courier New", 10, bold)
    std::unique_ptr<qv_base::QvVar> m_pGraphTime, m_pRenderTime;
    qv_graph::QvgStatSwitches m_statSwitches;
    qv_graph::QvgStatText m_statText;

    // Post effects.
    uint32_t m_dwGlowShader = 0, m_dwTintShader = 0;
    bool m_bPostActive = false;    // this frame
    bool m_bPostPushed = false;    // "post back" pushed by the preparation and not yet popped
    bool m_bPostFailureLogged = false;
    int32_t m_iRenderMode = 0;
    int32_t m_iPostBack = 0, m_iPostFront = 0;
    std::unique_ptr<uint32_t[]> m_pRedrawImage;   // one count per back-buffer pixel
    size_t m_nRedrawPixels = 0;
    float m_fOverdraw = 0.0f;
};

}  // namespace qv_graph_dx8
