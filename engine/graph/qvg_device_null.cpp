/*
 * Stands in for a graphics device by turning operations into text entries and answering them from
 * a settable flag. An override usually stores the state that must read back, then passes its
 * arguments to Record, which lets held draws out, appends the entry and returns the answer. Frame,
 * scene, create, reset and destroy calls also run the base class hooks, so listeners and the
 * texture manager react although nothing is drawn. Fog, filter, material and size values live in
 * base class fields, while matrices, render states and the handle counter belong to this class.
 */
#include "qvg_device_null.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace qv_graph {

using namespace qv_base;

QV_EVENT_MAP_NONE(QvgDeviceNull)
QV_OBJECT_IMPLEMENT(QvgDeviceNull, QvgDevice, 0);

namespace {
// Adds up the bytes of one vertex from its format bits. The position takes 16 bytes with
// QVGFVF_XYZRHW and 12 without, a normal 12, and each colour 4. For example, a plain position with
// normal, diffuse colour and QVGFVF_TEX2 gives 12 + 12 + 4 + 16 = 44.
constexpr uint32_t VertexStride(uint32_t code) {
    uint32_t size = (code & QVGFVF_XYZRHW) ? 16 : 12;
    if (code & QVGFVF_NORMAL) size += 12;
    if (code & QVGFVF_DIFFUSE) size += 4;
    if (code & QVGFVF_SPECULAR) size += 4;
    // The texture bits are tested from four sets down to one and the first hit returns, so the
    // sizes are alternatives and never add up. Each set counts as two floats, 8 bytes, which makes
    // four sets 32.
    if (code & QVGFVF_TEX4) return size + 32;
    if (code & QVGFVF_TEX3) return size + 24;
    if (code & QVGFVF_TEX2) return size + 16;
    if (code & QVGFVF_TEX1) return size + 8;
    return size;
}
}  // namespace

// Gives the getters something valid to return before any setter has run. The matrices have no
// initialiser in the class, so both arrays are set to identity here.
QvgDeviceNull::QvgDeviceNull() {
    m_strName = "NULL";
    for (QvMatrix16& m : m_aTransforms) m.SetIdentity();
    for (QvMatrix16& m : m_aTextureTransforms) m.SetIdentity();
    // These limits are what callers see as the abilities of the device. They are fixed numbers and
    // do not depend on the machine, so code that adapts to them behaves the same on every run.
    m_Ability.iMaxMultiTextures = QVG_MAX_STAGES;
    m_Ability.iMaxTextureBlendStages = QVG_MAX_STAGES;
    m_Ability.iMaxTextureWidth = m_Ability.iMaxTextureHeight = 4096;
    m_Ability.iMaxPrimitiveCount = 0xFFFFF;
    // 65535 is the largest value a uint16_t can hold, which matches the index type
    // DrawIndexPrimitive takes.
    m_Ability.iMaxVertexIndex = 0xFFFF;
    for (int32_t& usable : m_aStageUsable) usable = 1;
}

QvgDeviceNull::~QvgDeviceNull() = default;

// Formats the arguments, appends the entry and returns m_bAnswer. The entry is kept even when the
// answer is false, so a refused operation still shows in the list. With a null format the args
// stay empty and Text() gives the name alone.
bool QvgDeviceNull::Record(const char* name, const char* format, ...) {
    FlushPendingDraws();   // every operation records: held draws go out before it
    QvgRecordedCall call;
    call.name = name;
    if (format) {
        // vsnprintf cuts the text at 511 characters plus the terminator, so a long string passed
        // to DrawText or AddStatText is recorded shortened instead of overrunning the buffer.
        char text[512];
        va_list args;
        va_start(args, format);
        vsnprintf(text, sizeof(text), format, args);
        va_end(args);
        call.args = text;
    }
    m_calls.push_back(std::move(call));
    return m_bAnswer;
}

// Returns copies, so the result stays valid after ClearCalls or further recording. An unknown name
// gives an empty list.
std::vector<QvgRecordedCall> QvgDeviceNull::CallsNamed(const char* name) const {
    std::vector<QvgRecordedCall> out;
    for (const QvgRecordedCall& call : m_calls)
        if (call.name == name) out.push_back(call);
    return out;
}

std::vector<std::string> QvgDeviceNull::CallTexts() const {
    std::vector<std::string> out;
    out.reserve(m_calls.size());
    for (const QvgRecordedCall& call : m_calls) out.push_back(call.Text());
    return out;
}

// Only remembers the size. The device takes it over at the next ResizeToWindow or CreateDevice,
// and this call itself is not recorded.
void QvgDeviceNull::SetBackBufferSize(int32_t width, int32_t height) {
    m_iBackBufferWidth = width;
    m_iBackBufferHeight = height;
}

// Records the length of the source text, not the text, with null counted as 0. A handle is used up
// only when the answer is true; 0 stands for failure, which is why the counter starts at 1.
uint32_t QvgDeviceNull::CreatePixelShader(const char* asmText) {
    Record("CreatePixelShader", "%zu", asmText ? std::char_traits<char>::length(asmText) : size_t(0));
    return m_bAnswer ? m_dwNextHandle++ : 0;
}
// Follows the integer convention of its return type, 0 for success and -1 for failure, unlike the
// bool operations around it. EndScene does the same.
int32_t QvgDeviceNull::DeletePixelShader(uint32_t handle) { return Record("DeletePixelShader", "%u", handle) ? 0 : -1; }
bool QvgDeviceNull::SetPixelShader(uint32_t handle) { return Record("SetPixelShader", "%u", handle); }

void QvgDeviceNull::FrameMove() {
    // Recorded before the hook runs, so the entry stands ahead of everything the listeners cause
    // during the move. RenderScene keeps the same order.
    Record("FrameMove");
    OnFrameMove(m_dTime, m_fElapsed);
}

void QvgDeviceNull::RenderScene() {
    Record("RenderScene");
    OnRenderBegin();
    OnRenderScene();
    OnRenderEnd();
    // The extra pass comes after OnRenderEnd and only when the flag is set, so listeners see
    // begin, scene, end and then clearz.
    if (m_bClearZPass) OnRenderClearZ();
}

bool QvgDeviceNull::BeginScene() { return Record("BeginScene"); }
int32_t QvgDeviceNull::EndScene() { return Record("EndScene") ? 0 : -1; }
void QvgDeviceNull::RenderRedraw() { Record("RenderRedraw"); }

// The three switches are written as 0 or 1. Clearing target and depth to opaque black at depth 1
// is recorded as "Clear 0 1 1 0xFF000000 1 0".
bool QvgDeviceNull::Clear(bool stencil, bool target, bool zbuffer, uint32_t color, float z, uint32_t stencilValue) {
    return Record("Clear", "%d %d %d 0x%08X %g %u", int(stencil), int(target), int(zbuffer), color, double(z),
                  stencilValue);
}

// Derives the stride from the format that the base class has already stored, so m_dwVertexFormat
// must be set before the call. The recorded argument is the format, not the stride.
bool QvgDeviceNull::ApplyVertexFormat() {
    m_iVertexStride = int32_t(VertexStride(m_dwVertexFormat));
    return Record("ApplyVertexFormat", "%u", m_dwVertexFormat);
}

bool QvgDeviceNull::SetRenderTarget(QvgTextureItem* target, QvgTextureItem* depth) {
    // The back buffer marker is compared first, so its iHandle is never read. The record shows -1
    // for the back buffer's depth, 0 for no depth and otherwise the handle, so target 3 with depth
    // 4 becomes "SetRenderTarget 3 4".
    const int32_t depthHandle = depth == QvgDepthBackBuffer() ? -1 : (depth ? depth->iHandle : 0);
    Record("SetRenderTarget", "%d %d", target ? target->iHandle : 0, depthHandle);
    // The separate failure flag lets a test refuse render targets alone while the other operations
    // go on succeeding. The attempt is already recorded at this point.
    return m_bAnswer && !m_bFailRenderTarget;
}

bool QvgDeviceNull::ResetRenderTarget() { return Record("ResetRenderTarget"); }

bool QvgDeviceNull::SetRenderState(int32_t index, uint32_t value) {
    // An index outside the table is recorded but stored nowhere, which keeps the write inside the
    // array.
    if (index >= 0 && index < QVGRS_COUNT) m_aRenderStates[size_t(index)] = value;
    return Record("SetRenderState", "%d %u", index, value);
}

// Answers from the table without recording, so reading a state does not disturb an expected call
// list. A state never set, or an index outside the table, reads as 0.
uint32_t QvgDeviceNull::GetRenderState(int32_t index) {
    return index >= 0 && index < QVGRS_COUNT ? m_aRenderStates[size_t(index)] : 0;
}

bool QvgDeviceNull::CreateStateBlock2D(uint32_t* handle) {
    // State blocks and pixel shaders draw from the same counter, so their numbers never coincide.
    // A null pointer skips the counter too and uses up no number.
    if (handle) *handle = m_dwNextHandle++;
    return Record("CreateStateBlock2D");
}
bool QvgDeviceNull::BeginStateBlock() { return Record("BeginStateBlock"); }
bool QvgDeviceNull::EndStateBlock(uint32_t* handle) {
    if (handle) *handle = m_dwNextHandle++;
    return Record("EndStateBlock");
}
bool QvgDeviceNull::DeleteStateBlock(uint32_t handle) { return Record("DeleteStateBlock", "%u", handle); }
bool QvgDeviceNull::ApplyStateBlock(uint32_t handle) { return Record("ApplyStateBlock", "%u", handle); }
bool QvgDeviceNull::CaptureStateBlock(uint32_t handle) { return Record("CaptureStateBlock", "%u", handle); }
bool QvgDeviceNull::SetAmbient(uint32_t color) { return Record("SetAmbient", "0x%08X", color); }
bool QvgDeviceNull::EnableLighting(bool on) { return Record("EnableLighting", "%d", int(on)); }

bool QvgDeviceNull::SetLight(int32_t index, const QvgLight* light) {
    // A null light gets its own text, "0 null" for index 0, so it can be told apart from a light
    // of type 0, which records "0 0".
    if (!light) return Record("SetLight", "%d null", index);
    return Record("SetLight", "%d %d", index, light->iType);
}

bool QvgDeviceNull::SetTransform(int32_t mode, const QvMatrix16* matrix) {
    // Keeps a copy of the matrix, so the caller's may go away afterwards. Modes outside 0 to 2, or
    // a null matrix, leave the stored ones as they were.
    if (matrix && mode >= 0 && mode < 3) m_aTransforms[mode] = *matrix;
    return Record("SetTransform", "%d", mode);
}

// Unlike GetRenderState this read is recorded. For a mode outside 0 to 2 the caller's matrix is
// left unchanged.
bool QvgDeviceNull::GetTransform(int32_t mode, QvMatrix16* matrix) {
    if (matrix && mode >= 0 && mode < 3) *matrix = m_aTransforms[mode];
    return Record("GetTransform", "%d", mode);
}

void QvgDeviceNull::PushViewport(int32_t x, int32_t y, int32_t width, int32_t height, float minZ, float maxZ) {
    Record("PushViewport", "%d %d %d %d %g %g", x, y, width, height, double(minZ), double(maxZ));
}
void QvgDeviceNull::PopViewport() { Record("PopViewport"); }

// Only the type and the counts are kept; the vertex data is not read, so tests can check how much
// was drawn but not where. The indexed variant ignores its index data in the same way.
bool QvgDeviceNull::DrawPrimitive(int32_t type, const void*, int32_t vertexCount, int32_t primitiveCount) {
    return Record("DrawPrimitive", "%d %d %d", type, vertexCount, primitiveCount);
}
bool QvgDeviceNull::DrawPrimitiveVB(int32_t type, int32_t startVertex, int32_t vertexCount, int32_t primitiveCount) {
    return Record("DrawPrimitiveVB", "%d %d %d %d", type, startVertex, vertexCount, primitiveCount);
}
bool QvgDeviceNull::DrawIndexPrimitive(int32_t type, const void*, int32_t vertexCount, const uint16_t*,
                                       int32_t indexCount, int32_t primitiveCount) {
    return Record("DrawIndexPrimitive", "%d %d %d %d", type, vertexCount, indexCount, primitiveCount);
}
bool QvgDeviceNull::DrawIndexPrimitiveVB(int32_t type, int32_t baseVertex, int32_t vertexCount, int32_t startIndex,
                                         int32_t primitiveCount) {
    return Record("DrawIndexPrimitiveVB", "%d %d %d %d %d", type, baseVertex, vertexCount, startIndex,
                  primitiveCount);
}
bool QvgDeviceNull::DrawText(float x, float y, uint32_t color, const char* text, uint32_t flags) {
    return Record("DrawText", "%g %g 0x%08X %s %u", double(x), double(y), color, text ? text : "", flags);
}
bool QvgDeviceNull::SetStream(int32_t streamNumber, uint32_t handle) {
    return Record("SetStream", "%d %u", streamNumber, handle);
}
bool QvgDeviceNull::SetIndices(uint32_t handle) { return Record("SetIndices", "%u", handle); }

bool QvgDeviceNull::CreateVertexBuffer(uint32_t size, QvD3DVertexBuffer** out, uint32_t flags) {
    // No buffer exists behind a true answer: the out pointer is cleared, and the lock calls clear
    // their data pointer likewise. Callers have to test the pointer before writing through it.
    if (out) *out = nullptr;
    return Record("CreateVertexBuffer", "%u %u", size, flags);
}
bool QvgDeviceNull::LockVertexBuffer(QvD3DVertexBuffer*, uint8_t** data, uint32_t offset, uint32_t size,
                                     uint32_t lockFlags) {
    if (data) *data = nullptr;
    return Record("LockVertexBuffer", "%u %u %u", offset, size, lockFlags);
}
bool QvgDeviceNull::UnLockVertexBuffer(QvD3DVertexBuffer*) { return Record("UnLockVertexBuffer"); }
bool QvgDeviceNull::ReleaseVertexBuffer(QvD3DVertexBuffer*) { return Record("ReleaseVertexBuffer"); }
bool QvgDeviceNull::CreateIndexBuffer(uint32_t size, QvD3DIndexBuffer** out, uint32_t flags) {
    if (out) *out = nullptr;
    return Record("CreateIndexBuffer", "%u %u", size, flags);
}
bool QvgDeviceNull::LockIndexBuffer(QvD3DIndexBuffer*, uint8_t** data, uint32_t offset, uint32_t size,
                                    uint32_t lockFlags) {
    if (data) *data = nullptr;
    return Record("LockIndexBuffer", "%u %u %u", offset, size, lockFlags);
}
bool QvgDeviceNull::UnLockIndexBuffer(QvD3DIndexBuffer*) { return Record("UnLockIndexBuffer"); }
bool QvgDeviceNull::ReleaseIndexBuffer(QvD3DIndexBuffer*) { return Record("ReleaseIndexBuffer"); }

bool QvgDeviceNull::SetMaterial(const QvgMaterial* material) {
    // A null material keeps the previous one. The record is taken from the stored copy, so in that
    // case it repeats the values still in force.
    if (material) m_material = *material;
    return Record("SetMaterial", "0x%08X 0x%08X 0x%08X 0x%08X %g", m_material.dwDiffuse, m_material.dwAmbient,
                  m_material.dwSpecular, m_material.dwEmissive, double(m_material.fPower));
}
// Records the power only and leaves m_material as it was, so GetMaterial does not reflect colours
// set this way. SetMaterialRGBA behaves the same.
bool QvgDeviceNull::SetMaterialRGB(const QvVector3&, const QvVector3&, const QvVector3&, const QvVector3&,
                                   float power) {
    return Record("SetMaterialRGB", "%g", double(power));
}
bool QvgDeviceNull::SetMaterialRGBA(const QvVector4&, const QvVector4&, const QvVector4&, const QvVector4&,
                                    float power) {
    return Record("SetMaterialRGBA", "%g", double(power));
}

int32_t QvgDeviceNull::GetTextureAddress() { return m_iTextureAddress; }
void QvgDeviceNull::ChooseTextureFormats(int32_t backBufferBits) {
    Record("ChooseTextureFormats", "%d", backBufferBits);
    // The choice of formats is passed on to the texture manager, and a device without one only
    // records.
    if (m_pTexture) m_pTexture->ChooseTextureFormats(backBufferBits);
}
void QvgDeviceNull::SetMipFilter(int32_t filter) {
    m_iMipFilter = filter;
    Record("SetMipFilter", "%d", filter);
}
void QvgDeviceNull::SetMinFilter(int32_t filter) {
    m_iMinFilter = filter;
    Record("SetMinFilter", "%d", filter);
}
void QvgDeviceNull::SetMagFilter(int32_t filter) {
    m_iMagFilter = filter;
    Record("SetMagFilter", "%d", filter);
}
void QvgDeviceNull::SetTextureAddress(int32_t mode) {
    m_iTextureAddress = mode;
    Record("SetTextureAddress", "%d", mode);
}
void QvgDeviceNull::SetBorderColor(uint32_t color) {
    m_dwBorderColor = color;
    Record("SetBorderColor", "0x%08X", color);
}

// Writes the switches, blend factors, texture factor and stage count in a fixed order that
// expected strings depend on. The state itself is not kept.
bool QvgDeviceNull::SetShader(QvgRenderState* renderState) {
    if (!renderState) return Record("SetShader", "null");
    return Record("SetShader", "%d %d %d %d %d 0x%08X %d", int(renderState->bAlphaTest), int(renderState->bTwoSided),
                  int(renderState->bAlphaBlend), renderState->iSrcBlend, renderState->iDestBlend,
                  renderState->dwTextureFactor, renderState->iStageCount);
}
void QvgDeviceNull::EndShader(QvgRenderState*) { Record("EndShader"); }
void QvgDeviceNull::ReleaseShader(QvgRenderState* renderState) {
    Record("ReleaseShader");
    if (!renderState) return;
    // The loop stops at the smaller of the stage count and QVG_MAX_STAGES, so a count beyond the
    // array cannot run past its end.
    for (int32_t i = 0; i < renderState->iStageCount && i < QVG_MAX_STAGES; ++i) {
        if (renderState->aStages[i].iTexture != 0 && m_pTexture) m_pTexture->ReleaseTexture(renderState->aStages[i].iTexture);
        // Clearing the handle means a second release of the same state finds 0 and does not give
        // the texture back twice.
        renderState->aStages[i].iTexture = 0;
    }
}

bool QvgDeviceNull::SetTextureTransform(int32_t stage, const QvMatrix16* matrix) {
    if (matrix && stage >= 0 && stage < QVG_MAX_STAGES) m_aTextureTransforms[stage] = *matrix;
    return Record("SetTextureTransform", "%d", stage);
}
bool QvgDeviceNull::GetTextureTransform(int32_t stage, QvMatrix16* matrix) {
    if (matrix && stage >= 0 && stage < QVG_MAX_STAGES) *matrix = m_aTextureTransforms[stage];
    return Record("GetTextureTransform", "%d", stage);
}

void QvgDeviceNull::EnableFog(bool on) {
    m_bFogEnable = on;
    Record("EnableFog", "%d", int(on));
}
void QvgDeviceNull::SetFog(uint32_t color, float start, float end) {
    m_dwFogColor = color;
    m_fFogStart = start;
    m_fFogEnd = end;
    Record("SetFog", "0x%08X %g %g", color, double(start), double(end));
}
void QvgDeviceNull::SetFogColor(uint32_t color) {
    m_dwFogColor = color;
    Record("SetFogColor", "0x%08X", color);
}
void QvgDeviceNull::SetFogStart(float start) {
    m_fFogStart = start;
    Record("SetFogStart", "%g", double(start));
}
void QvgDeviceNull::SetFogEnd(float end) {
    m_fFogEnd = end;
    Record("SetFogEnd", "%g", double(end));
}

// Only display setting 2 counts as not windowed. Setting 1, which changes the desktop mode and
// uses a pop-up window, still answers true.
bool QvgDeviceNull::IsWindowed() { return m_iCurrentDisplaySetting != 2; }
bool QvgDeviceNull::HasFocus() { return false; }
bool QvgDeviceNull::IsActive() { return true; }
bool QvgDeviceNull::CanDoWindowed() { return true; }

void QvgDeviceNull::ResizeToWindow() {
    m_iWidth = m_iBackBufferWidth;
    m_iHeight = m_iBackBufferHeight;
    Record("ResizeToWindow", "%d %d", m_iWidth, m_iHeight);
}

int32_t QvgDeviceNull::EnumDisplayModes(QvgDisplayMode* out, int32_t max) {
    Record("EnumDisplayModes", "%d", max);
    if (!m_bModesSet) {
        // Before SetDisplayModes has been called, the one built-in mode needs a buffer with room
        // for it, so null or a max below 1 gives 0.
        if (!out || max < 1) return 0;
        out[0] = {m_iBackBufferWidth, m_iBackBufferHeight, 32, 60};
        return 1;
    }
    // As the device's: the count without a buffer, else at most max records.
    const int32_t count = int32_t(m_vecModes.size());
    if (!out) return count;
    // With three modes set, max 2 copies two and max 5 copies three. A max of 0 or less means no
    // limit, so the buffer must then hold the whole list.
    const int32_t n = max > 0 ? std::min(count, max) : count;
    for (int32_t i = 0; i < n; ++i) out[i] = m_vecModes[size_t(i)];
    return n;
}

void QvgDeviceNull::UpdateTime() { Record("UpdateTime"); }
void QvgDeviceNull::AddStatText(const char* text) { Record("AddStatText", "%s", text ? text : ""); }
void QvgDeviceNull::AddStatSeparator() { Record("AddStatSeparator"); }
bool QvgDeviceNull::ToggleFullscreen() { return Record("ToggleFullscreen"); }
bool QvgDeviceNull::SetFullscreenMode(int32_t width, int32_t height, int32_t bits) {
    return Record("SetFullscreenMode", "%d %d %d", width, height, bits);
}

// A false answer returns before anything changes and raises no hook. Otherwise the size, depth and
// refresh rate are in place before OnDeviceCreate, so its listeners can read them, and
// OnDeviceReset follows as it does after a later reset.
bool QvgDeviceNull::CreateDevice() {
    if (!Record("CreateDevice")) return false;
    m_iWidth = m_iBackBufferWidth;
    m_iHeight = m_iBackBufferHeight;
    m_iBits = 32;
    m_iRefresh = 60;
    OnDeviceCreate();
    OnDeviceReset();
    return true;
}

bool QvgDeviceNull::ResetDevice(bool fullscreen, int32_t width, int32_t height, int32_t bits) {
    if (!Record("ResetDevice", "%d %d %d %d", int(fullscreen), width, height, bits)) return false;
    // The lost hook runs while the old size still stands, and the reset hook after the new one is
    // set. Listeners thus let go of resources before they make them again.
    OnDeviceLost();
    // A width or height of 0 or less keeps the current size. The fullscreen flag and the bits are
    // recorded but change nothing here.
    if (width > 0 && height > 0) {
        m_iWidth = width;
        m_iHeight = height;
    }
    OnDeviceReset();
    return true;
}

bool QvgDeviceNull::DestroyDevice() {
    Record("DestroyDevice");
    // The destroy hook runs only for a device marked as created, and the flag is cleared at once,
    // so a second call records an entry without raising the event again. The result is true
    // whatever SetAnswer chose.
    if (m_bCreated) OnDeviceDestroy();
    m_bCreated = false;
    return true;
}

}  // namespace qv_graph
