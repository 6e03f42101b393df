/*
 * Draws the widgets' images, fills, lines and models through a QvgDevice, gathering textured quads
 * into batches to save draw calls. A textured draw works out its corners, calls PrepareBatch,
 * appends four vertices a quad to m_aBatch and ends with HoldBatch. Inside BeginRender and
 * EndRender the batch waits, with this object as the device's pending drawer, until the state or
 * texture changes, it is full or something else must draw. Quads show in the order of the calls,
 * so whatever draws at once flushes first. Small textures are drawn from the pages of m_Atlas,
 * which lets different images share a batch.
 */
#include "qvui_renderdevice_qvimpl.h"

#include "qv_log.h"
#include "qvg_device_d3d8.h"
#include "qvg_stream_device.h"
#include "qvg_texture.h"
#include "qvui_image_qvimpl.h"
#include "qvui_model_qvimpl.h"
#include "qv_actor_instance.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace ui {

using namespace qv_graph;
using qv_base::QvMatrix16;
using qv_base::QvVector3;

namespace {

// Added to the low edge of a coordinate span only. It is far below a texel: on a texture 1024 wide
// it comes to about 0.001 of one.
constexpr float UV_EPSILON = 0.000001f;
// Taken off both ends of a stretched span in DrawImage3D. It is a share of the whole texture, not
// of a texel: 0.002 x 256 is about half a texel, 0.002 x 1024 about two.
constexpr float UV_INSET_3D = 0.002f;
constexpr uint32_t MODEL_AMBIENT = 0xffaaaaaa;
// The order matters: Begin3D stores the value of entry i in m_aSaved3D[i], and End3D puts it back
// by the same index. A state added here needs the array and both loops to grow with it.
constexpr int32_t STATES_3D[4] = {QVGRS_ZENABLE, QVGRS_ZWRITEENABLE, QVGRS_LIGHTING, QVGRS_CULLMODE};
constexpr uint32_t CULL_NONE = 1;
// The vertex stream's ring buffers hold 512,000 bytes each: a full batch fits.
static_assert(QvUiRenderDeviceImpl_Qv::MAX_BATCH_IMAGES * 4 * sizeof(SUiVertexScreenTex) <= 512000 &&
              QvUiRenderDeviceImpl_Qv::MAX_BATCH_IMAGES * 6 * sizeof(uint16_t) <= 307200 &&
              QvUiRenderDeviceImpl_Qv::MAX_BATCH_IMAGES * 4 <= 0x10000);

// The indices of the held quads: two triangles each, in the order of its fan
// (0 1 2, 0 2 3), so that a batch lights exactly the pixels the single draws would.
std::vector<uint16_t> QuadIndices(size_t quads) {
    // Quad 1, for example, gets 4 5 6 4 6 7. The pattern does not depend on what the quads hold,
    // so the list is built once for a full batch and a smaller batch uses its first quads * 6
    // entries.
    std::vector<uint16_t> indices;
    indices.reserve(quads * 6);
    for (size_t q = 0; q < quads; ++q) {
        for (size_t corner : {0, 1, 2, 0, 2, 3}) indices.push_back(uint16_t(q * 4 + corner));
    }
    return indices;
}

// Compares with a texture passed apart from the stage, because a quad drawn from an atlas page
// uses the page's texture and not the one its own state names.
bool SameStage(const QvgTextureStage& a, const QvgTextureStage& b, int32_t bTexture) {
    // A transformed or bump-mapped stage carries a matrix: never merged.
    return a.iTexture == bTexture && a.iColorOp == b.iColorOp && a.iColorArg1 == b.iColorArg1 &&
           a.iColorArg2 == b.iColorArg2 && a.iAlphaOp == b.iAlphaOp && a.iAlphaArg1 == b.iAlphaArg1 &&
           a.iAlphaArg2 == b.iAlphaArg2 && a.iColorArg0 == b.iColorArg0 && a.iAlphaArg0 == b.iAlphaArg0 &&
           a.iResultArg == b.iResultArg && a.iTexCoordIndex == b.iTexCoordIndex && !a.bTransform &&
           !b.bTransform && !a.bBumpMap && !b.bBumpMap;
}

// Whether a state draws as `modulate` does once its vertex colour is white:
// the same but for a colour taken from the texture alone (the images' state).
// Texture x white is the texture's colour, exactly, so such images join text
// and fills, which modulate.
bool SelectsTextureOfModulate(const QvgRenderState& s, const QvgRenderState& modulate) {
    // Only one-stage states can qualify, since only stage 0 is compared below. The blend and alpha
    // settings must be equal, because the vertex colour is the one thing the caller adapts.
    if (s.iStageCount != 1 || s.bAlphaTest != modulate.bAlphaTest || s.bTwoSided != modulate.bTwoSided ||
        s.bAlphaBlend != modulate.bAlphaBlend || s.iSrcBlend != modulate.iSrcBlend ||
        s.iDestBlend != modulate.iDestBlend || s.dwTextureFactor != modulate.dwTextureFactor) {
        return false;
    }
    const QvgTextureStage& a = s.aStages[0];
    const QvgTextureStage& b = modulate.aStages[0];
    // The second colour argument is left out on purpose: selecting the first argument ignores it.
    // The texture is not compared either, as the batch brings its own.
    return a.iColorOp == QVGTOP_SELECTARG1 && a.iColorArg1 == QVGTA_TEXTURE && a.iAlphaOp == b.iAlphaOp &&
           a.iAlphaArg1 == b.iAlphaArg1 && a.iAlphaArg2 == b.iAlphaArg2 && a.iColorArg0 == b.iColorArg0 &&
           a.iAlphaArg0 == b.iAlphaArg0 && a.iResultArg == b.iResultArg && a.iTexCoordIndex == b.iTexCoordIndex &&
           !a.bTransform && !a.bBumpMap;
}

// The colour with its alpha byte scaled by f (limited to 0..1, so the byte
// cannot spill into the colour).
uint32_t ScaledColor(uint32_t color, float f) {
    // Written as a negated test so that a NaN also becomes 0 and never reaches the conversion to
    // an integer, which would be undefined for it.
    if (!(f > 0.0f)) f = 0.0f;
    if (f > 1.0f) f = 1.0f;
    // The fraction is dropped: alpha 0xff at 0.5 is 127.5 and becomes 127. Only a factor of 1
    // keeps 0xff, which GetOpaqueCover relies on when it asks for full opacity.
    const uint32_t alpha = uint32_t(float(color >> 24) * f);
    return (color & 0x00ffffffu) | (alpha << 24);
}

// One axis of REPEAT: texels one per pixel from the aligned end of the source span.
void RepeatAxis(int32_t kind, int32_t first, int32_t last, int32_t pixels, float size, float& low, float& high) {
    // With a source of 0..63 on a texture of 64 and 100 pixels to fill, the span runs from about 0
    // to 100 / 64 = 1.5625. The part above 1 is the repetition.
    if (kind == 0 || kind == 1) {
        low = float(first) / size + UV_EPSILON;
        high = float(first + pixels) / size;
    } else if (kind == 2) {
        // Counted back from the end, so the last source texel falls on the last pixel. With the
        // same 0..63 source and 100 pixels, low is (63 - 100 + 1) / 64 = -0.5625 and high is 1.
        low = float(last - pixels + 1) / size + UV_EPSILON;
        high = float(last + 1) / size;
    } else {
        // With another alignment value both ends meet at 0, so the axis has no extent in the
        // texture.
        low = high = 0.0f;
    }
}

// Only engine images have a texture to draw (a sequence without frames answers itself).
QvUiImageImpl_Qv* EngineImage(IUiImage* image) { return dynamic_cast<QvUiImageImpl_Qv*>(image); }

}  // namespace

// Clips first and then adds the image's offset edge by edge, so the offset applies to the clipped
// rectangle. Four equal offsets move it, unequal ones also resize it. The result may be empty,
// which DrawImage checks.
SUiRect UiImageDrawRect(const IUiImage& image, const SUiRect& rect, const SUiRect* clip) {
    SUiRect d = rect;
    if (clip) d.Intersect(*clip);
    const SUiRect& offset = image.GetOffset();
    d.left += offset.left;
    d.top += offset.top;
    d.right += offset.right;
    d.bottom += offset.bottom;
    return d;
}

// Works from the unclipped rectangle, since the source is spread over all of it. The caller must
// pass a texture size without zeros, which PrepareTexture sees to, and a rectangle that is not
// empty.
SUiImageUV UiImageTexCoords(const IUiImage& image, int32_t tw, int32_t th, const SUiRect& rect, uint32_t align,
                            const SUiRect* clip) {
    SUiImageUV uv;
    const SUiRect& s = image.GetSourceRect();
    const float w = float(tw), h = float(th);
    if (image.GetFillMode() == IUiImage::FILL_REPEAT) {
        RepeatAxis(int32_t(align & 0xffff), s.left, s.right, rect.Width(), w, uv.ul, uv.ur);
        RepeatAxis(int32_t(align >> 16), s.top, s.bottom, rect.Height(), h, uv.vt, uv.vb);
    } else {
        // Source edges are inclusive, hence the + 1 on the far side: columns 0..31 of a texture 64
        // wide run from 0 to 32 / 64 = 0.5.
        uv.ul = float(s.left) / w + UV_EPSILON;
        uv.ur = float(s.right + 1) / w;
        uv.vt = float(s.top) / h + UV_EPSILON;
        uv.vb = float(s.bottom + 1) / h;
        // Each cut edge moves its coordinate by the share of the rectangle that was cut, so the
        // visible part keeps its scale. A span of 0.5 over 100 pixels with 25 clipped on the left
        // starts 0.5 x 25 / 100 = 0.125 later.
        if (clip) {
            // Both spans are taken before any edge moves. Reading them again after the left edge
            // had moved would scale the cut on the right wrongly.
            const float spanU = uv.ur - uv.ul, spanV = uv.vb - uv.vt;
            const float width = float(rect.right - rect.left + 1), height = float(rect.bottom - rect.top + 1);
            if (clip->left > rect.left) uv.ul += spanU * float(clip->left - rect.left) / width;
            if (clip->right < rect.right) uv.ur -= spanU * float(rect.right - clip->right) / width;
            if (clip->top > rect.top) uv.vt += spanV * float(clip->top - rect.top) / height;
            if (clip->bottom < rect.bottom) uv.vb -= spanV * float(rect.bottom - clip->bottom) / height;
        }
    }
    if (image.IsMirrorX()) uv.ur = -uv.ur;
    if (image.IsMirrorY()) uv.vb = -uv.vb;
    return uv;
}

// Sets up m_RenderState, the state shared by fills, surfaces and untextured shapes: alpha blended,
// with texture and vertex colour multiplied. Images that draw alike are put into this state too,
// which is what lets them join the same batch.
QvUiRenderDeviceImpl_Qv::QvUiRenderDeviceImpl_Qv() {
    m_aBatch.reserve(size_t(MAX_BATCH_IMAGES) * 4);
    m_aQuadIndices = QuadIndices(size_t(MAX_BATCH_IMAGES));
    QvgRenderState& rs = m_RenderState;
    rs.bAlphaTest = false;
    rs.bTwoSided = false;
    rs.bAlphaBlend = true;
    rs.iSrcBlend = QVGBLEND_SRCALPHA;
    rs.iDestBlend = QVGBLEND_INVSRCALPHA;
    rs.dwTextureFactor = 0xffffffff;
    rs.iStageCount = 1;
    QvgTextureStage& stage = rs.aStages[0];
    stage.iColorOp = QVGTOP_MODULATE;
    stage.iColorArg1 = QVGTA_TEXTURE;
    stage.iColorArg2 = QVGTA_DIFFUSE;
    stage.iAlphaOp = QVGTOP_MODULATE;
    stage.iAlphaArg1 = QVGTA_TEXTURE;
    stage.iAlphaArg2 = QVGTA_DIFFUSE;
}

QvUiRenderDeviceImpl_Qv::~QvUiRenderDeviceImpl_Qv() {
    // The device is this object's pending drawer exactly while images are
    // held, which only a frame left open does: its images are lost rather
    // than drawn from a dying object. Otherwise the device is not touched
    // (it may be gone already).
    if (m_aBatch.empty() || !m_pDevice) return;
    m_aBatch.clear();
    if (m_pDevice->GetPendingDraws() == this) m_pDevice->SetPendingDraws(nullptr);
}

bool QvUiRenderDeviceImpl_Qv::Init(QvgDevice* device) {
    QV_ASSERT(device != nullptr);
    // Held quads belong to the old device, and flushing goes through m_pDevice, so this has to
    // come before the pointer is replaced.
    if (m_pDevice && m_pDevice != device) FlushImages();
    m_pDevice = device;
    m_Atlas.Init(device);
    m_Atlas.SetListener(this);
    return true;
}

// Called by the device, which has already forgotten this drawer, so it draws directly. Going
// through FlushImages would ask the device about its pending drawer once more.
void QvUiRenderDeviceImpl_Qv::FlushPendingDraws() { DrawHeldImages(); }

// Quads already held are drawn before the switch. Those taken from a page keep their place in the
// drawing order, and what follows starts a new batch under the new setting.
void QvUiRenderDeviceImpl_Qv::EnableAtlas(bool enable) {
    if (m_pDevice) FlushImages();
    m_bAtlas = enable;
}

// Draws what is held and leaves the batch empty. The device may be used without a test after the
// first line, because quads are only added once a device is known to be set.
void QvUiRenderDeviceImpl_Qv::FlushImages() {
    if (m_aBatch.empty()) return;
    if (m_pDevice->GetPendingDraws() == this) {
        m_pDevice->FlushPendingDraws();   // forgets this drawer, then calls DrawHeldImages
    } else {
        DrawHeldImages();
    }
}

void QvUiRenderDeviceImpl_Qv::DrawHeldImages() {
    const size_t quads = m_aBatch.size() / 4;
    if (quads == 0 || !m_pDevice) return;
    if (m_iBatchPage >= 0) m_Atlas.UploadPage(m_iBatchPage);   // the cells placed since its last draw
    // The observer sees the vertices before they are cleared, along with the state that StartBatch
    // copied when the batch began.
    if (m_pBatchObserver) m_pBatchObserver->OnBatch(m_ObservedShader, m_aBatch.data(), quads);
    constexpr uint32_t stride = sizeof(SUiVertexScreenTex);
    // A lone quad is drawn as a fan, which needs no indices.
    if (quads == 1) {
        Draw(QVGPT_TRIANGLEFAN, m_aBatch.data(), 4, stride, 2);
        m_aBatch.clear();
        return;
    }
    // Four vertices and six indices a quad: the rasteriser shades each corner once.
    const int32_t vertexCount = int32_t(quads * 4), indexCount = int32_t(quads * 6);
    const int32_t primitiveCount = int32_t(quads * 2);
    const uint32_t vertexBytes = stride * uint32_t(vertexCount), indexBytes = uint32_t(indexCount) * 2;
    auto* gl = dynamic_cast<qv_graph_dx8::QvgDeviceD3D8*>(m_pDevice);
    qv_graph_dx8::QvgDeviceStreams* streams = gl ? gl->GetDeviceStreams() : nullptr;
    uint32_t vertexId = 0, indexId = 0;
    // Streams are tried first. If there are none, or either lock fails, nothing has been drawn or
    // cleared yet, so the whole batch can still go out through DrawIndexPrimitive below.
    void* vertices = streams ? streams->Vertices().Lock(&vertexId, vertexBytes, stride, nullptr, nullptr) : nullptr;
    if (vertices) {
        std::memcpy(vertices, m_aBatch.data(), vertexBytes);
        streams->Vertices().Unlock(vertexId);
        void* indices = streams->Indices().Lock(&indexId, indexBytes, 2, nullptr, nullptr);
        if (indices) {
            // The prepared list starts at quad 0 and so do the batch's vertices, so its front part
            // fits a batch of any size up to MAX_BATCH_IMAGES.
            std::memcpy(indices, m_aQuadIndices.data(), indexBytes);
            streams->Indices().Unlock(indexId);
            m_pDevice->SetStream(0, vertexId);   // first: the indices count from the stream's first vertex
            m_pDevice->SetIndices(indexId);
            m_pDevice->DrawIndexPrimitiveVB(QVGPT_TRIANGLELIST, 0, vertexCount, 0, primitiveCount);
            m_aBatch.clear();
            return;
        }
    }
    m_pDevice->DrawIndexPrimitive(QVGPT_TRIANGLELIST, m_aBatch.data(), vertexCount, m_aQuadIndices.data(), indexCount,
                                  primitiveCount);
    m_aBatch.clear();
}

// Tells whether a quad with this state and stage 0 texture can be drawn together with the held
// ones. It compares with m_BatchState, of which StartBatch fills in only the fields read here: a
// field added to the test must be copied there as well.
bool QvUiRenderDeviceImpl_Qv::JoinsBatch(const QvgRenderState& b, int32_t texture) const {
    const QvgRenderState& a = m_BatchState;
    if (a.bAlphaTest != b.bAlphaTest || a.bTwoSided != b.bTwoSided || a.bAlphaBlend != b.bAlphaBlend ||
        a.iSrcBlend != b.iSrcBlend || a.iDestBlend != b.iDestBlend || a.dwTextureFactor != b.dwTextureFactor ||
        a.iStageCount != b.iStageCount || a.iStageCount < 0 || a.iStageCount > QVG_MAX_STAGES) {
        return false;
    }
    for (int32_t i = 0; i < a.iStageCount; ++i) {
        // Stage 0 is compared by the texture actually drawn, which may be an atlas page, and later
        // stages by the texture their state names.
        if (!SameStage(a.aStages[i], b.aStages[i], i == 0 ? texture : b.aStages[i].iTexture)) return false;
    }
    return true;
}

void QvUiRenderDeviceImpl_Qv::GetViewport(SUiRect& out) const {
    out = m_pDevice ? SUiRect{0, 0, m_pDevice->GetWidth() - 1, m_pDevice->GetHeight() - 1} : SUiRect{};
}

// Saves the device's settings, then sets those the widgets draw under. EndRender must follow, both
// to draw the last batch and to put the settings back.
void QvUiRenderDeviceImpl_Qv::BeginRender() {
    if (!m_pDevice) return;
    if (m_bRendering) EndRender();   // a frame left open: its saved states go back first
    FlushImages();
    // From here on HoldBatch keeps quads back instead of drawing them at once.
    m_bRendering = true;
    ++m_dwFrames;
    QvgDevice& d = *m_pDevice;
    // The settings are all read before the first one is changed below, or EndRender would restore
    // the frame's own values.
    for (size_t i = 0; i < UI_SAVED_STATES.size(); ++i) m_aSavedStates[i] = d.GetRenderState(UI_SAVED_STATES[i]);
    m_bSavedFog = d.m_bFogEnable;
    m_iSavedMinFilter = d.m_iMinFilter;
    m_iSavedMagFilter = d.m_iMagFilter;
    m_iSavedMipFilter = d.m_iMipFilter;
    m_dwSavedFormat = d.GetVertexFormat();
    m_SavedMaterial = d.GetMaterial();

    d.SetMaterialColor(1.0f, 1.0f, 1.0f, 1.0f);
    d.EnableFog(false);
    d.SetRenderState(QVGRS_ZENABLE, 0);
    d.SetRenderState(QVGRS_MULTISAMPLEANTIALIAS, 0);
    d.SetRenderState(QVGRS_LIGHTING, 0);
    // GetOpaqueCover counts on this pair: a shrunk image is filtered linearly, while one enlarged
    // on both axes takes single texels.
    d.SetMinFilter(QVGTEXF_LINEAR);
    d.SetMagFilter(QVGTEXF_POINT);
    d.SetMipFilter(QVGTEXF_NONE);
    d.SetRenderState(QVGRS_ZWRITEENABLE, 0);
    d.SetRenderState(QVGRS_EMISSIVEMATERIALSOURCE, 0);
    d.SetRenderState(QVGRS_DIFFUSEMATERIALSOURCE, 1);
    d.Clear(false, false, true, 0, 1.0f, 0);
    m_dDepth = 1.0;
}

// Closes the frame, and does nothing when none is open, so a second call in a row is harmless.
void QvUiRenderDeviceImpl_Qv::EndRender() {
    if (!m_pDevice || !m_bRendering) return;
    FlushImages();   // drawn under the frame's states, before they go back
    QvgDevice& d = *m_pDevice;
    d.EnableFog(m_bSavedFog);
    // Blending, alpha test and culling belong to the render states that every
    // draw applies (the device keeps its own record of them), so they are not
    // put back behind its back.
    for (size_t i = 0; i < UI_SAVED_STATES.size(); ++i) d.SetRenderState(UI_SAVED_STATES[i], m_aSavedStates[i]);
    d.SetMinFilter(m_iSavedMinFilter);
    d.SetMagFilter(m_iSavedMagFilter);
    d.SetMipFilter(m_iSavedMipFilter);
    d.SetMaterial(&m_SavedMaterial);
    // A saved format of 0 is taken as none set, and is not put back.
    if (m_dwSavedFormat != 0 && d.GetVertexFormat() != m_dwSavedFormat) d.SetVertexFormat(m_dwSavedFormat);
    m_bRendering = false;
}

// Draws vertices at once, copied into the device's vertex stream when it has one and the lock
// succeeds, and otherwise straight from the caller's memory. The caller must have set the vertex
// format and the shader, and flushed the held quads if they are to lie beneath.
void QvUiRenderDeviceImpl_Qv::Draw(int32_t primitive, const void* vertices, int32_t vertexCount, uint32_t stride,
                                   int32_t primitiveCount) {
    auto* gl = dynamic_cast<qv_graph_dx8::QvgDeviceD3D8*>(m_pDevice);
    qv_graph_dx8::QvgDeviceStreams* streams = gl ? gl->GetDeviceStreams() : nullptr;
    if (streams) {
        uint32_t id = 0;
        const uint32_t bytes = stride * uint32_t(vertexCount);
        void* out = streams->Vertices().Lock(&id, bytes, stride, nullptr, nullptr);
        if (out) {
            std::memcpy(out, vertices, bytes);
            streams->Vertices().Unlock(id);
            m_pDevice->SetStream(0, id);
            m_pDevice->DrawPrimitiveVB(primitive, 0, vertexCount, primitiveCount);
            return;
        }
    }
    m_pDevice->DrawPrimitive(primitive, vertices, vertexCount, primitiveCount);
}

// Draws a shape without texture at once. The held quads go first because they were asked for
// earlier and must lie beneath it. Callers have checked that the device is set.
void QvUiRenderDeviceImpl_Qv::DrawUntextured(int32_t primitive, const SUiVertexScreen* vertices, int32_t vertexCount,
                                             int32_t primitiveCount) {
    FlushImages();
    if (m_pDevice->GetVertexFormat() != UI_FORMAT_SCREEN) m_pDevice->SetVertexFormat(UI_FORMAT_SCREEN);
    // m_RenderState is shared, so the texture is cleared here on every call and not assumed to be
    // 0. Atlas batches are not affected, as StartBatch puts the page's texture into a copy.
    m_RenderState.aStages[0].iTexture = 0;
    if (QvgTexture* textures = m_pDevice->GetTextureManager()) textures->UseTexture(0, 0);
    m_pDevice->SetShader(&m_RenderState);
    Draw(primitive, vertices, vertexCount, sizeof(SUiVertexScreen), primitiveCount);
}

// Answers the texture's size, or false when there is nothing to draw. On success neither side is
// zero, so callers may divide by both.
bool QvUiRenderDeviceImpl_Qv::PrepareTexture(QvUiImageImpl_Qv& image, int32_t& tw, int32_t& th) {
    QvgTexture* textures = m_pDevice->GetTextureManager();
    if (!textures) return false;
    const QvgTextureInfo* info = textures->GetTextureInfo(image.GetTexture());
    if (info->iWidth == 0) {
        // Looked up again once per image, not on every frame: a file that is
        // missing stays missing until the image is loaded anew.
        if (image.IsMissingReported()) return false;
        // Marked before the reload is tried, so a failing image is logged and looked up once and
        // then skipped on later draws.
        image.SetMissingReported(true);
        qv_base::qvLogBaseError("QvUiRenderDeviceImpl_Qv::DrawImage: Cannot found tex\n");
        if (!image.ReloadTexture()) return false;
        // Asked for again, because loading anew may have given the image another texture.
        info = textures->GetTextureInfo(image.GetTexture());
        if (info->iWidth == 0) return false;
    }
    tw = info->iWidth;
    th = info->iHeight;
    return th != 0;
}

// Returns the image's remembered place in the atlas, which saves a search on every draw. The note
// is renewed when it came from another atlas, when the atlas's generation has moved on or when the
// image has changed its texture.
QvUiImageImpl_Qv::SAtlasNote& QvUiRenderDeviceImpl_Qv::AtlasNote(QvUiImageImpl_Qv& image) {
    QvUiImageImpl_Qv::SAtlasNote& note = image.GetAtlasNote();
    const int32_t texture = image.GetTexture();
    if (note.atlas != &m_Atlas || note.generation != m_Atlas.GetGeneration() || note.texture != texture) {
        const SUiAtlasPlace& found = m_Atlas.Find(texture);
        // Starts from a fresh note, so the opacity that GetOpaqueCover remembered for the old
        // texture is dropped as well.
        note = QvUiImageImpl_Qv::SAtlasNote{};
        note.atlas = &m_Atlas;
        note.generation = m_Atlas.GetGeneration();
        note.texture = texture;
        note.page = found.page, note.x = found.x, note.y = found.y;
        note.width = found.width, note.height = found.height;
    }
    return note;
}

// Tries the atlas first and falls back to the image's own texture. Either way the quad only joins
// the batch here, and outside a frame HoldBatch draws it straight away.
void QvUiRenderDeviceImpl_Qv::DrawImage(IUiImage* image, const SUiRect& rect, uint32_t align, const SUiRect* clip,
                                        float alpha) {
    QvUiImageImpl_Qv* engineImage = EngineImage(image);
    if (!engineImage || !m_pDevice || rect.IsEmpty()) return;
    const SUiRect d = UiImageDrawRect(*image, rect, clip);
    if (d.IsEmpty()) return;
    int32_t tw = 0, th = 0;
    if (!PrepareTexture(*engineImage, tw, th)) return;
    const SUiImageUV uv = UiImageTexCoords(*image, tw, th, rect, align, clip);
    const uint32_t color = ScaledColor(image->GetColor(), alpha);
    const float z = float(m_dDepth);
    // The rectangle is inclusive, so its far edges lie one further on: 10..19 becomes 10 to 20,
    // ten pixels.
    const float l = float(d.left), t = float(d.top), r = float(d.right + 1), b = float(d.bottom + 1);
    // Top left, bottom left, bottom right, top right. QuadIndices and the fan in DrawHeldImages
    // both depend on this order.
    const SUiVertexScreenTex v[4] = {
        {l, t, z, 1.0f, color, uv.ul, uv.vt},
        {l, b, z, 1.0f, color, uv.ul, uv.vb},
        {r, b, z, 1.0f, color, uv.ur, uv.vb},
        {r, t, z, 1.0f, color, uv.ur, uv.vt},
    };
    QvgRenderState& state = engineImage->GetRenderState();
    // Only one-stage images go to a page, as StartBatch replaces the texture of stage 0 alone.
    if (m_bAtlas && state.iStageCount == 1) {
        const int32_t texture = engineImage->GetTexture();
        const QvUiImageImpl_Qv::SAtlasNote& note = AtlasNote(*engineImage);
        const SUiAtlasPlace place{note.page, note.x, note.y, note.width, note.height};
        if (place.page >= 0) {
            // On a page, in the state of text and fills when it draws alike.
            const bool plain = SelectsTextureOfModulate(state, m_RenderState);
            // The image's own state ignores the vertex colour, but the shared one multiplies by
            // it, so the colour is made white and only its alpha kept: 0x80ff0000 goes in as
            // 0x80ffffff.
            if (HoldAtlasImage(plain ? m_RenderState : state, texture, place, uv, l, t, r, b,
                               plain ? (color | 0x00ffffffu) : color)) {
                return;
            }
        }
    }
    // Reached without a place in the atlas, or when the coordinates could not be split. The image
    // then uses its own texture, and page -1 says that no page needs uploading.
    PrepareBatch(state, state.aStages[0].iTexture, -1, 1);
    m_aBatch.insert(m_aBatch.end(), std::begin(v), std::end(v));
    HoldBatch();
}

// Makes the batch ready to take this many more quads, flushing it when they would not fit or would
// draw differently. Callers append exactly that number afterwards and then call HoldBatch.
void QvUiRenderDeviceImpl_Qv::PrepareBatch(QvgRenderState& state, int32_t texture, int32_t page, size_t quads) {
    if (!m_aBatch.empty() &&
        (m_aBatch.size() / 4 + quads > size_t(MAX_BATCH_IMAGES) || !JoinsBatch(state, texture))) {
        FlushImages();
    }
    if (m_aBatch.empty()) StartBatch(state, texture, page);
}

void QvUiRenderDeviceImpl_Qv::HoldBatch() {
    if (m_bRendering) {
        m_pDevice->SetPendingDraws(this);
    } else {
        DrawHeldImages();   // no EndRender will come to flush
    }
}

// Held quads may still show the cell that is about to be overwritten, so they are drawn first. The
// test is by page, so a batch that uses other cells of the page is flushed too.
void QvUiRenderDeviceImpl_Qv::BeforeCellReuse(int32_t page) {
    if (!m_aBatch.empty() && m_iBatchPage == page) FlushImages();
}

// Answers 0 when there is no device or the atlas is switched off.
int32_t QvUiRenderDeviceImpl_Qv::AddSurface(int32_t width, int32_t height) {
    return m_pDevice && m_bAtlas ? m_Atlas.AddSurface(width, height) : 0;
}

void QvUiRenderDeviceImpl_Qv::RemoveSurface(int32_t surface) {
    const SUiAtlasPlace* place = m_Atlas.FindSurface(surface);
    if (!place) return;
    // Quads held from it still show its texels until they are drawn.
    if (!m_aBatch.empty() && m_iBatchPage == place->page) FlushImages();
    m_Atlas.RemoveSurface(surface);
}

bool QvUiRenderDeviceImpl_Qv::HasSurface(int32_t surface) const { return m_Atlas.FindSurface(surface) != nullptr; }

// Writes new texels into a surface. When overwrites is false nothing is flushed, so the caller
// vouches that no held quad still needs the old texels: the page is uploaded just before its batch
// is drawn, and those quads would show the new ones.
bool QvUiRenderDeviceImpl_Qv::UpdateSurface(int32_t surface, const uint32_t* texels, bool overwrites) {
    const SUiAtlasPlace* place = m_Atlas.FindSurface(surface);
    if (!place || !texels) return false;
    if (overwrites && !m_aBatch.empty() && m_iBatchPage == place->page) FlushImages();
    return m_Atlas.WriteSurface(surface, texels);
}

// Takes four SUiVertexScreenTex a quad, in the corner order of DrawImage, with u and v running
// from 0 to 1 across the surface. Positions, depth and colour are used as given. A count of 0
// succeeds and draws nothing.
bool QvUiRenderDeviceImpl_Qv::DrawSurfaceQuads(int32_t surface, const void* vertices, int32_t quadCount) {
    if (!m_pDevice || !m_bAtlas || !vertices || quadCount < 0) return false;
    const SUiAtlasPlace* found = m_Atlas.FindSurface(surface);
    if (!found) return false;
    // Held by value, so the loop does not lean on the atlas's own record while batches are
    // flushed.
    const SUiAtlasPlace place = *found;
    const int32_t texture = m_Atlas.GetPageTexture(place.page);
    const float page = float(QvUiAtlas::PAGE_SIZE);
    // Origin and size of the surface as shares of the page. On a page of 1024, a surface at x =
    // 256 and 128 wide has u0 = 0.25 and du = 0.125, so a vertex with u = 0.5 ends up at 0.3125.
    const float u0 = float(place.x) / page, du = float(place.width) / page;
    const float v0 = float(place.y) / page, dv = float(place.height) / page;
    const auto* in = static_cast<const uint8_t*>(vertices);
    for (int32_t done = 0; done < quadCount;) {
        // A longer list is cut into pieces that each fit a batch. PrepareBatch flushes between
        // them, so the order of the quads is kept.
        const int32_t n = std::min(quadCount - done, MAX_BATCH_IMAGES);
        PrepareBatch(m_RenderState, texture, place.page, size_t(n));
        const size_t at = m_aBatch.size();
        m_aBatch.resize(at + size_t(n) * 4);
        std::memcpy(&m_aBatch[at], in + size_t(done) * 4 * sizeof(SUiVertexScreenTex),
                    size_t(n) * 4 * sizeof(SUiVertexScreenTex));
        // Only the vertices just appended are converted. Those before at are already in page
        // coordinates, and converting them again would move them.
        for (size_t i = at; i < m_aBatch.size(); ++i) {
            m_aBatch[i].u = u0 + m_aBatch[i].u * du;
            m_aBatch[i].v = v0 + m_aBatch[i].v * dv;
        }
        HoldBatch();
        done += n;
    }
    return true;
}

void QvUiRenderDeviceImpl_Qv::StartBatch(QvgRenderState& state, int32_t texture, int32_t page) {
    // The states of the batch go to the device now: whatever changes them
    // before the batch is drawn makes the device flush it first.
    m_iBatchPage = page;
    if (page >= 0) {
        // A copy, so that putting the page's texture in does not change the state of the image or
        // the shared m_RenderState.
        m_PageState = state;
        m_PageState.aStages[0].iTexture = texture;
    }
    QvgRenderState& shader = page >= 0 ? m_PageState : state;
    m_pDevice->SetShader(&shader);
    if (m_pBatchObserver) m_ObservedShader = shader;
    if (m_pDevice->GetVertexFormat() != UI_FORMAT_SCREEN_TEX) m_pDevice->SetVertexFormat(UI_FORMAT_SCREEN_TEX);
    // Only what JoinsBatch compares (images use one stage): not the whole block.
    QvgRenderState& key = m_BatchState;
    key.bAlphaTest = state.bAlphaTest;
    key.bTwoSided = state.bTwoSided;
    key.bAlphaBlend = state.bAlphaBlend;
    key.iSrcBlend = state.iSrcBlend;
    key.iDestBlend = state.iDestBlend;
    key.dwTextureFactor = state.dwTextureFactor;
    key.iStageCount = state.iStageCount;
    for (int32_t i = 0; i < std::clamp(state.iStageCount, 0, QVG_MAX_STAGES); ++i) key.aStages[i] = state.aStages[i];
    // For a page this replaces the image's own texture, which the loop has just copied, so that
    // later quads are compared with the page.
    key.aStages[0].iTexture = texture;
}

// Adds an image from its place on a page, cut into pieces where its coordinates go past the
// texture, since a page cannot wrap a single cell. Answers false, with nothing added, when an axis
// cannot be split, and DrawImage then uses the image's own texture.
bool QvUiRenderDeviceImpl_Qv::HoldAtlasImage(QvgRenderState& state, int32_t texture, const SUiAtlasPlace& place,
                                             const SUiImageUV& uv, float l, float t, float r, float b,
                                             uint32_t color) {
    SUiAtlasSpan xs[QvUiAtlas::MAX_SPANS], ys[QvUiAtlas::MAX_SPANS];
    const int32_t nx = QvUiAtlas::SplitAxis(l, r, uv.ul, uv.ur, place.x, place.width, xs);
    const int32_t ny = nx ? QvUiAtlas::SplitAxis(t, b, uv.vt, uv.vb, place.y, place.height, ys) : 0;
    if (nx == 0 || ny == 0) return false;
    const float z = float(m_dDepth);
    auto quad = [&](const SUiAtlasSpan& x, const SUiAtlasSpan& y) {
        m_aBatch.push_back({x.p0, y.p0, z, 1.0f, color, x.t0, y.t0});
        m_aBatch.push_back({x.p0, y.p1, z, 1.0f, color, x.t0, y.t1});
        m_aBatch.push_back({x.p1, y.p1, z, 1.0f, color, x.t1, y.t1});
        m_aBatch.push_back({x.p1, y.p0, z, 1.0f, color, x.t1, y.t0});
    };
    if (nx * ny > 1 && m_bTiledCopies) {
        // Wrapping coordinates: one quad over a copy laid as many times as they run.
        const SUiAtlasPlace tiled = m_Atlas.FindTiled(texture, nx, ny);
        SUiAtlasSpan x, y;
        // Both axes must fit the tiled copy. No quad has been added at this point, so on failure
        // the pieces below are drawn instead.
        if (tiled.page >= 0 && QvUiAtlas::SpanAxis(l, r, uv.ul, uv.ur, tiled.x, place.width, nx, x) &&
            QvUiAtlas::SpanAxis(t, b, uv.vt, uv.vb, tiled.y, place.height, ny, y)) {
            PrepareBatch(state, m_Atlas.GetPageTexture(tiled.page), tiled.page, 1);
            quad(x, y);
            HoldBatch();
            return true;
        }
    }
    // Asks for room for all the pieces at once: three spans across and two down make six quads,
    // and none of them starts a second batch halfway through.
    PrepareBatch(state, m_Atlas.GetPageTexture(place.page), place.page, size_t(nx) * size_t(ny));
    for (int32_t j = 0; j < ny; ++j) {
        for (int32_t i = 0; i < nx; ++i) quad(xs[i], ys[j]);
    }
    HoldBatch();
    return true;
}

// Sets the device up for a quad placed in the scene, and must be matched by End3D. The saved
// values live in members, so pairs cannot be nested. Callers flush the held quads first, as those
// need the frame's flat states.
void QvUiRenderDeviceImpl_Qv::Begin3D() {
    for (int i = 0; i < 4; ++i) m_aSaved3D[i] = m_pDevice->GetRenderState(STATES_3D[i]);
    m_dwSaved3DFormat = m_pDevice->GetVertexFormat();
    m_pDevice->GetTransform(QVGTS_WORLD, &m_matSavedWorld);
    m_pDevice->SetRenderState(QVGRS_ZENABLE, 1);
    // With the depth test on and depth writing off, nearer parts of the scene hide the quad, but
    // the quad hides nothing drawn after it by depth.
    m_pDevice->SetRenderState(QVGRS_ZWRITEENABLE, 0);
    m_pDevice->SetRenderState(QVGRS_LIGHTING, 0);
    m_pDevice->SetRenderState(QVGRS_CULLMODE, CULL_NONE);
    QvMatrix16 identity;
    identity.SetIdentity();
    // The corners are worked out in world units already, so the world transform must leave them as
    // they are.
    m_pDevice->SetTransform(QVGTS_WORLD, &identity);
}

void QvUiRenderDeviceImpl_Qv::End3D() {
    m_pDevice->SetTransform(QVGTS_WORLD, &m_matSavedWorld);
    if (m_dwSaved3DFormat != 0) m_pDevice->SetVertexFormat(m_dwSaved3DFormat);
    for (int i = 0; i < 4; ++i) m_pDevice->SetRenderState(STATES_3D[i], m_aSaved3D[i]);
}

// Draws at once, from the image's own texture and never from a page. Widths and heights that are
// zero, negative or NaN draw nothing.
void QvUiRenderDeviceImpl_Qv::DrawImage3D(IUiImage* image, const QvVector3& origin, const QvVector3& right,
                                          const QvVector3& down, float width, float height, uint32_t align,
                                          float alpha) {
    QvUiImageImpl_Qv* engineImage = EngineImage(image);
    if (!engineImage || !m_pDevice || !(width > 0.0f) || !(height > 0.0f)) return;
    FlushImages();
    QvVector3 r = right, dn = down;
    // A direction without length cannot be normalised. Only directions count, not lengths: right =
    // (2, 0, 0) with width 3 reaches 3 units, not 6.
    if (r.Length() == 0.0f || dn.Length() == 0.0f) return;
    r.Normalize();
    dn.Normalize();
    int32_t tw = 0, th = 0;
    if (!PrepareTexture(*engineImage, tw, th)) return;
    SUiImageUV uv;
    const SUiRect& s = image->GetSourceRect();
    if (image->GetFillMode() == IUiImage::FILL_REPEAT) {
        // One texel to a world unit here, with the fraction of the size dropped: a width of 2.7
        // repeats over 2 texels.
        RepeatAxis(int32_t(align & 0xffff), s.left, s.right, int32_t(width), float(tw), uv.ul, uv.ur);
        RepeatAxis(int32_t(align >> 16), s.top, s.bottom, int32_t(height), float(th), uv.vt, uv.vb);
    } else {
        uv.ul = float(s.left) / float(tw) + UV_INSET_3D;
        uv.vt = float(s.top) / float(th) + UV_INSET_3D;
        uv.ur = float(s.right + 1) / float(tw) - UV_INSET_3D;
        uv.vb = float(s.bottom + 1) / float(th) - UV_INSET_3D;
    }
    if (image->IsMirrorX()) uv.ur = -uv.ur;
    if (image->IsMirrorY()) uv.vb = -uv.vb;
    const uint32_t color = ScaledColor(image->GetColor(), alpha);
    const QvVector3 p0 = origin, p1 = origin + dn * height, p2 = p1 + r * width, p3 = origin + r * width;
    const SUiVertexSceneTex v[4] = {
        {p0.x, p0.y, p0.z, color, uv.ul, uv.vt},
        {p1.x, p1.y, p1.z, color, uv.ul, uv.vb},
        {p2.x, p2.y, p2.z, color, uv.ur, uv.vb},
        {p3.x, p3.y, p3.z, color, uv.ur, uv.vt},
    };
    // Comes before the format is set, because Begin3D saves the format that End3D puts back.
    Begin3D();
    m_pDevice->SetVertexFormat(UI_FORMAT_SCENE_TEX);
    m_pDevice->SetShader(&engineImage->GetRenderState());
    Draw(QVGPT_TRIANGLEFAN, v, 4, sizeof(SUiVertexSceneTex), 2);
    End3D();
}

// Places its corners as DrawImage3D does, but uses the shared state without a texture, and takes
// the colour as it stands.
void QvUiRenderDeviceImpl_Qv::DrawQuad3D(const QvVector3& origin, const QvVector3& right, const QvVector3& down,
                                         float width, float height, uint32_t color) {
    if (!m_pDevice || !(width > 0.0f) || !(height > 0.0f)) return;
    FlushImages();
    QvVector3 r = right, dn = down;
    if (r.Length() == 0.0f || dn.Length() == 0.0f) return;
    r.Normalize();
    dn.Normalize();
    const QvVector3 p0 = origin, p1 = origin + dn * height, p2 = p1 + r * width, p3 = origin + r * width;
    const SUiVertexScene v[4] = {
        {p0.x, p0.y, p0.z, color}, {p1.x, p1.y, p1.z, color}, {p2.x, p2.y, p2.z, color}, {p3.x, p3.y, p3.z, color}};
    Begin3D();
    m_pDevice->SetVertexFormat(UI_FORMAT_SCENE);
    m_RenderState.aStages[0].iTexture = 0;
    if (QvgTexture* textures = m_pDevice->GetTextureManager()) textures->UseTexture(0, 0);
    m_pDevice->SetShader(&m_RenderState);
    Draw(QVGPT_TRIANGLEFAN, v, 4, sizeof(SUiVertexScene), 2);
    End3D();
}

// Answers empty whenever one of its conditions is in doubt, because a caller may leave out what
// lies beneath the cover. The atlas is required, as it is what tells whether the source is opaque.
SUiRect QvUiRenderDeviceImpl_Qv::GetOpaqueCover(IUiImage* image, const SUiRect& rect, const SUiRect* clip,
                                                float alpha) {
    QvUiImageImpl_Qv* engineImage = EngineImage(image);
    if (!engineImage || !m_pDevice || !m_bAtlas || rect.IsEmpty()) return {};
    if (clip) {
        SUiRect clipped = rect;
        clipped.Intersect(*clip);
        // A clip that contains the whole rectangle changes nothing and is let through. One that
        // cuts any of it gives up the answer.
        if (!(clipped == rect)) return {};
    }
    // The alpha byte must be exactly 0xff after scaling: a factor of 0.999 gives 254 and is
    // refused.
    if (image->GetFillMode() != IUiImage::FILL_STRETCH || image->IsMirrorX() || image->IsMirrorY() ||
        !(image->GetOffset() == SUiRect{0, 0, 0, 0}) || (ScaledColor(image->GetColor(), alpha) >> 24) != 0xffu ||
        !SelectsTextureOfModulate(engineImage->GetRenderState(), m_RenderState)) {
        return {};
    }
    const SUiRect& s = image->GetSourceRect();
    if (s.IsEmpty()) return {};
    // Both axes shrunk or kept: filtered linearly, a sample past the first
    // column and row reads texels of the source alone. (An enlarged axis
    // filtered linearly, when the other is shrunk, reaches outside in its
    // first samples: not told.)
    if (s.Width() < rect.Width() || s.Height() < rect.Height()) return {};
    QvUiImageImpl_Qv::SAtlasNote& note = AtlasNote(*engineImage);
    // The answer is kept in the image's note, negative meaning not yet asked, and holds for one
    // source rectangle. Another source asks the atlas again.
    if (note.opaque < 0 || !(note.opaqueSource == s)) {
        const SUiAtlasPlace place{note.page, note.x, note.y, note.width, note.height};
        note.opaqueSource = s;
        note.opaque = m_Atlas.IsOpaque(place, s.left, s.top, s.right, s.bottom) ? 1 : 0;
    }
    if (note.opaque == 0) return {};
    // Leaves out the first column and row, whose samples may mix in texels from outside the
    // source: 10..19 answers 11..19. A rectangle one pixel wide is left with nothing.
    return SUiRect{rect.left + 1, rect.top + 1, rect.right, rect.bottom};
}

void QvUiRenderDeviceImpl_Qv::FillRect(const SUiRect& rect, uint32_t color) {
    if (!m_pDevice || rect.IsEmpty()) return;
    const float z = float(m_dDepth);
    const float l = float(rect.left), t = float(rect.top), r = float(rect.right + 1), b = float(rect.bottom + 1);
    if (m_bRendering && m_bAtlas) {
        // From the white block of a page, with the held quads: white x colour is the colour.
        const int32_t page = !m_aBatch.empty() && m_iBatchPage >= 0 ? m_iBatchPage : m_Atlas.FirstPage();
        if (page >= 0) {
            PrepareBatch(m_RenderState, m_Atlas.GetPageTexture(page), page, 1);
            constexpr float w = QvUiAtlas::WHITE_UV;
            // All four corners read the same white point, so the size of the rectangle does not
            // matter.
            m_aBatch.push_back({l, t, z, 1.0f, color, w, w});
            m_aBatch.push_back({l, b, z, 1.0f, color, w, w});
            m_aBatch.push_back({r, b, z, 1.0f, color, w, w});
            m_aBatch.push_back({r, t, z, 1.0f, color, w, w});
            HoldBatch();
            return;
        }
    }
    const SUiVertexScreen v[4] = {{l, t, z, 1.0f, color}, {l, b, z, 1.0f, color}, {r, b, z, 1.0f, color},
                                  {r, t, z, 1.0f, color}};
    DrawUntextured(QVGPT_TRIANGLEFAN, v, 4, 2);
}

// Runs the line through the inclusive edge pixels, so there is no + 1 on the far side as in
// FillRect. The fifth point repeats the first and closes the frame.
void QvUiRenderDeviceImpl_Qv::DrawRect(const SUiRect& rect, uint32_t color) {
    if (!m_pDevice || rect.IsEmpty()) return;
    const float z = float(m_dDepth);
    const float l = float(rect.left), t = float(rect.top), r = float(rect.right), b = float(rect.bottom);
    const SUiVertexScreen v[5] = {{l, t, z, 1.0f, color}, {l, b, z, 1.0f, color}, {r, b, z, 1.0f, color},
                                  {r, t, z, 1.0f, color}, {l, t, z, 1.0f, color}};
    DrawUntextured(QVGPT_LINESTRIP, v, 5, 4);
}

void QvUiRenderDeviceImpl_Qv::DrawLine(const SUiPoint& from, const SUiPoint& to, uint32_t color) {
    if (!m_pDevice) return;
    const float z = float(m_dDepth);
    const SUiVertexScreen v[2] = {{float(from.x), float(from.y), z, 1.0f, color},
                                  {float(to.x), float(to.y), z, 1.0f, color}};
    DrawUntextured(QVGPT_LINELIST, v, 2, 1);
}

void QvUiRenderDeviceImpl_Qv::DrawTriangle(const SUiPoint& a, const SUiPoint& b, const SUiPoint& c, uint32_t color) {
    if (!m_pDevice) return;
    const float z = float(m_dDepth);
    // All three corners get the same small shift in y, so the triangle keeps its shape.
    const SUiVertexScreen v[3] = {{float(a.x), float(a.y) + 0.001f, z, 1.0f, color},
                                  {float(b.x), float(b.y) + 0.001f, z, 1.0f, color},
                                  {float(c.x), float(c.y) + 0.001f, z, 1.0f, color}};
    DrawUntextured(QVGPT_TRIANGLELIST, v, 3, 1);
}

// Draws the model at once into its own viewport, with its own camera and depth states, and puts
// back the states, transforms and vertex format it saved. Without an actor instance or a camera it
// leaves before touching the device.
void QvUiRenderDeviceImpl_Qv::DrawModel(IUiModel* model, const SUiRect& rect, const SUiRect* clip, float alpha) {
    if (!model || !m_pDevice || rect.IsEmpty()) return;
    SUiRect k = rect;
    if (clip) k.Intersect(*clip);
    if (k.IsEmpty()) return;
    auto* m = dynamic_cast<QvUiModelImpl_Qv*>(model);
    if (!m) {
        qv_base::qvAssertFailed("pModel->GetClassType()->IsDerivedFrom(QV_CLASS_TYPE(QvUiModelImpl_Qv))", __FILE__,
                                __LINE__);
    }
    qv_base::QV_ActorInstance* instance = m->GetActorInstance();
    qv_base::QvCamera* camera = m->GetCamera();
    if (!instance || !camera) return;
    // Comes before the states are read, so that the held quads are drawn under the frame's states
    // and beneath the model.
    FlushImages();

    QvgDevice& d = *m_pDevice;
    // The actor also switches the normalising of normals for its scale.
    constexpr int32_t saved[5] = {QVGRS_ZENABLE, QVGRS_ZWRITEENABLE, QVGRS_LIGHTING, QVGRS_AMBIENT,
                                  QVGRS_NORMALIZENORMALS};
    uint32_t states[5];
    for (int i = 0; i < 5; ++i) states[i] = d.GetRenderState(saved[i]);
    const uint32_t format = d.GetVertexFormat();
    QvMatrix16 view, projection;
    d.GetTransform(QVGTS_VIEW, &view);
    d.GetTransform(QVGTS_PROJECTION, &projection);

    const int32_t width = k.Width(), height = k.Height();
    d.Clear(false, false, true, 0, 1.0f, 0);
    d.PushViewport(k.left, k.top, width, height, 0.0f, 1.0f);
    d.SetRenderState(QVGRS_AMBIENT, MODEL_AMBIENT);
    d.SetRenderState(QVGRS_ZENABLE, 1);
    d.SetRenderState(QVGRS_ZWRITEENABLE, 1);
    d.SetRenderState(QVGRS_LIGHTING, 0);

    const QvVector3& offset = m->GetOffset();
    const QvVector3& scale = m->GetScale();
    const QvVector3& rotation = m->GetRotation();
    instance->SetPosition(offset.x, offset.y, offset.z);
    instance->SetScale(scale.x, scale.y, scale.z);
    instance->SetRotation(rotation.x, rotation.y, rotation.z);
    // The caller's factor is limited to 0..1 before the model's own is applied: 1.5 with a model
    // alpha of 0.5 gives 0.5.
    instance->SetAlpha(float(std::clamp(double(alpha), 0.0, 1.0) * m->GetAlpha()));
    instance->SetInstancePoseSpeed(float(m->GetPoseSpeed()));
    instance->UpdateTransform();

    // Set on each draw, because the aspect ratio follows the rectangle: 200 by 100 pixels gives 2.
    camera->SetProjection(QvUiModelImpl_Qv::FOV_Y, float(width) / float(height), QvUiModelImpl_Qv::NEAR_PLANE,
                          QvUiModelImpl_Qv::FAR_PLANE);
    d.SetTransform(QVGTS_VIEW, &camera->GetView());
    d.SetTransform(QVGTS_PROJECTION, &camera->GetProjection());
    instance->Render(&d, 3, 1);

    // The viewport was pushed and has to be popped on this path, or later widgets would draw
    // inside the model's rectangle.
    d.PopViewport();
    d.SetTransform(QVGTS_VIEW, &view);
    d.SetTransform(QVGTS_PROJECTION, &projection);
    if (format != 0) d.SetVertexFormat(format);
    for (int i = 0; i < 5; ++i) d.SetRenderState(saved[i], states[i]);
}

}  // namespace ui
