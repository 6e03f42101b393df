/*
 * Keeps an ordered list of entries that a test reads with GetCalls, CallsNamed or CallTexts and
 * empties with ClearCalls. The test first shapes the device through setters such as SetAnswer,
 * SetFailRenderTarget and SetFrameTime, which are not recorded themselves, then runs the code
 * under test and compares the texts. Overrides that record share one private method and one answer
 * flag, so a single switch turns their success into failure. Current size, fog, filters and
 * material are not declared here, because the overrides write the fields of the base class.
 */
#pragma once
// A recording device without graphics: every operation the device base leaves
// to an implementation is recorded (name and arguments as text) and answered
// with success, so graph, UI, scene and actor tests can check what was drawn.
// Render states, transforms and the vertex stride read back as they were set.
// Registered as "QvgDeviceNull" so a configuration can name it. Main thread only.
#include "qvg_device.h"

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace qv_graph {

// One recorded operation. Tests compare its text literally, so the order and format of the
// arguments in each override matter: changing a specifier breaks expectations such as
// "DrawPrimitive 3 2 1".
struct QvgRecordedCall {
    std::string name;   // "SetRenderState"
    std::string args;   // "3 7"; empty without arguments
    // "name args" (or the name alone).
    std::string Text() const { return args.empty() ? name : name + " " + args; }
};

class QvgDeviceNull : public QvgDevice {
    QV_OBJECT_DECLARE(QvgDeviceNull)
public:
    QvgDeviceNull();
    ~QvgDeviceNull() override;

    // Gives the live list without copying. Further recording can move its elements, so do not hold
    // iterators or references to entries across device calls; CallsNamed returns copies for that
    // purpose. Draws still held by the base are missing until the next recorded operation sends
    // them out.
    const std::vector<QvgRecordedCall>& GetCalls() const { return m_calls; }
    // Empties the list only. Render states, matrices, the handle counter and the answer switches
    // keep their values, so a test can clear between steps without setting the device up again.
    void ClearCalls() { m_calls.clear(); }
    // The calls of that name, in order.
    std::vector<QvgRecordedCall> CallsNamed(const char* name) const;
    // "name args" of every call, in order.
    std::vector<std::string> CallTexts() const;
    // Operations answering bool answer this (true by default).
    void SetAnswer(bool answer) { m_bAnswer = answer; }
    // The next SetRenderTarget calls answer false while this is set.
    void SetFailRenderTarget(bool fail) { m_bFailRenderTarget = fail; }
    // The size ResizeToWindow and CreateDevice give the device.
    void SetBackBufferSize(int32_t width, int32_t height);
    // The modes EnumDisplayModes lists; until set, one mode of the back
    // buffer's size at 32 bits and 60 Hz.
    void SetDisplayModes(std::vector<QvgDisplayMode> modes) {
        m_vecModes = std::move(modes);
        // Set even for an empty list, so a test can make the device report no modes at all instead
        // of falling back to the built-in one.
        m_bModesSet = true;
    }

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
    bool SetRenderTarget(QvgTextureItem* target, QvgTextureItem* depth) override;
    bool ResetRenderTarget() override;
    bool SetRenderState(int32_t index, uint32_t value) override;
    // Not recorded, in contrast to GetTransform and GetTextureTransform, which add an entry for
    // each read.
    uint32_t GetRenderState(int32_t index) override;
    bool CreateStateBlock2D(uint32_t* handle) override;
    bool BeginStateBlock() override;
    // The handle arrives through the pointer, and the returned bool is the general answer of the
    // device.
    bool EndStateBlock(uint32_t* handle) override;
    bool DeleteStateBlock(uint32_t handle) override;
    bool ApplyStateBlock(uint32_t handle) override;
    bool CaptureStateBlock(uint32_t handle) override;
    bool SetAmbient(uint32_t color) override;
    bool EnableLighting(bool on) override;
    bool SetLight(int32_t index, const QvgLight* light) override;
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
    bool SetMaterial(const QvgMaterial* material) override;
    bool SetMaterialRGB(const qv_base::QvVector3& diffuse, const qv_base::QvVector3& ambient,
                        const qv_base::QvVector3& specular, const qv_base::QvVector3& emissive, float power) override;
    bool SetMaterialRGBA(const qv_base::QvVector4& diffuse, const qv_base::QvVector4& ambient,
                         const qv_base::QvVector4& specular, const qv_base::QvVector4& emissive,
                         float power) override;
    int32_t GetTextureAddress() override;
    void ChooseTextureFormats(int32_t backBufferBits) override;
    void SetMipFilter(int32_t filter) override;
    void SetMinFilter(int32_t filter) override;
    void SetMagFilter(int32_t filter) override;
    void SetTextureAddress(int32_t mode) override;
    void SetBorderColor(uint32_t color) override;
    bool SetShader(QvgRenderState* renderState) override;
    void EndShader(QvgRenderState* renderState) override;
    // Changes the caller's render state: the texture handles of its stages are released and set to
    // 0.
    void ReleaseShader(QvgRenderState* renderState) override;
    bool SetTextureTransform(int32_t stage, const qv_base::QvMatrix16* matrix) override;
    bool GetTextureTransform(int32_t stage, qv_base::QvMatrix16* matrix) override;
    void EnableFog(bool on) override;
    void SetFog(uint32_t color, float start, float end) override;
    void SetFogColor(uint32_t color) override;
    void SetFogStart(float start) override;
    void SetFogEnd(float end) override;
    bool IsWindowed() override;
    bool HasFocus() override;
    bool IsActive() override;
    bool CanDoWindowed() override;
    void ResizeToWindow() override;
    int32_t ReservedZero() override { return 0; }
    int32_t EnumDisplayModes(QvgDisplayMode* out, int32_t max) override;
    const char* GetDeviceDescription() override { return "NULL"; }
    // There is no Direct3D behind this device, so this getter and the two after it return null.
    // Code that reaches past the device interface has to cope with that.
    QvD3D* GetD3D() override { return nullptr; }
    QvD3DDevice* GetD3DDevice() override { return nullptr; }
    const QvD3DCaps* GetDeviceCaps() override { return nullptr; }
    void ReservedNothing() override {}
    void UpdateTime() override;
    // The time getters return what SetFrameTime last stored. Nothing advances on its own, and
    // UpdateTime only records, so timing in tests is repeatable.
    float GetElapsedTime() override { return m_fElapsed; }
    double GetTime() override { return m_dTime; }
    void AddStatText(const char* text) override;
    void AddStatSeparator() override;
    bool ToggleFullscreen() override;
    bool SetFullscreenMode(int32_t width, int32_t height, int32_t bits) override;
    bool CreateDevice() override;
    bool ResetDevice(bool fullscreen, int32_t width, int32_t height, int32_t bits) override;
    bool DestroyDevice() override;

    // Advances the device time that FrameMove reports.
    void SetFrameTime(double time, float elapsed) {
        m_dTime = time;
        m_fElapsed = elapsed;
    }

private:
    // The attribute makes the compiler check arguments against the format string. Its positions
    // count the implicit this as 1, so the format is 3 and the variable arguments begin at 4.
    bool Record(const char* name, const char* format = nullptr, ...) __attribute__((format(printf, 3, 4)));

    std::vector<QvgRecordedCall> m_calls;
    bool m_bAnswer = true;
    // Looked at by SetRenderTarget alone, so ResetRenderTarget still succeeds while it is set.
    bool m_bFailRenderTarget = false;
    int32_t m_iBackBufferWidth = 640, m_iBackBufferHeight = 480;
    std::vector<QvgDisplayMode> m_vecModes;
    bool m_bModesSet = false;
    // The braces set every state to 0, which is what GetRenderState answers until a value has been
    // stored.
    std::array<uint32_t, QVGRS_COUNT> m_aRenderStates{};
    // Indexed by transform mode, so modes 0 to 2 are valid. The accessors check the range before
    // they touch the array.
    qv_base::QvMatrix16 m_aTransforms[3];
    qv_base::QvMatrix16 m_aTextureTransforms[QVG_MAX_STAGES];
    // The next number to hand out. It starts at 1 because 0 is the failed result of
    // CreatePixelShader, and it never goes back, so a deleted handle is not reused.
    uint32_t m_dwNextHandle = 1;
    // Time and elapsed time are set independently; neither is worked out from the other.
    double m_dTime = 0.0;
    float m_fElapsed = 0.0f;
};

}  // namespace qv_graph
