#pragma once
// QvUiRenderDeviceImpl_Qv: the UI's drawing surface on the graphics device.
// Every call writes its few vertices into the device's dynamic vertex stream
// (or hands them over directly on a device without one) and issues one draw,
// except quads between BeginRender and EndRender: consecutive images of the
// same texture and render state are held and sent as one draw, and so are
// fills and text quads (surfaces, below) with images from the same atlas page,
// all drawn as texture colour times vertex colour (an image whose colour is
// its texture's alone gets a white vertex colour, a fill the page's white
// block: the same pixels). The device
// knows this object as its pending drawer while it holds any, and flushes
// them before any other draw or state change reaches it (text, fills,
// models, other drawers on the same device, EndRender), so what reaches the
// screen keeps the order of the calls. Outside a frame images draw at once.
// Between BeginRender and EndRender the device is held in the UI's state: no
// depth test or write, no lighting or fog, vertex colours, linear minification
// and point magnification; EndRender puts back every state BeginRender found.
// Screen-plane vertices are pre-transformed with pixel centres on integers, so
// the quad of an inclusive rectangle runs from (left, top) to (right + 1,
// bottom + 1). Small pictures are drawn from copies in the device's atlas
// (qvui_atlas.h), so that images of different textures still join one draw;
// a picture whose coordinates wrap is drawn from a copy laid side by side
// there (or cut into one quad a period where that copy would be too large).
// The 3-D operations and DrawModel restore what they change. The
// device outlives this object. Main thread only.
#include "qvg_device.h"
#include "qvui_atlas.h"
#include "qvui_image_qvimpl.h"
#include "qvui_render_device.h"

#include <array>
#include <cstdint>
#include <vector>

namespace ui {

class IUiImage;

// Vertex layouts of the four formats the UI writes.
struct SUiVertexScreen {   // format 10
    float x, y, z, rhw;
    uint32_t color;
};
static_assert(sizeof(SUiVertexScreen) == 20);
struct SUiVertexScreenTex {   // format 26
    float x, y, z, rhw;
    uint32_t color;
    float u, v;
};
static_assert(sizeof(SUiVertexScreenTex) == 28);
struct SUiVertexSceneTex {   // format 25
    float x, y, z;
    uint32_t color;
    float u, v;
};
static_assert(sizeof(SUiVertexSceneTex) == 24);
struct SUiVertexScene {   // format 9
    float x, y, z;
    uint32_t color;
};
static_assert(sizeof(SUiVertexScene) == 16);

constexpr uint32_t UI_FORMAT_SCREEN = qv_graph::QVG_VERTEX_SCREEN;                               // 10
constexpr uint32_t UI_FORMAT_SCREEN_TEX = qv_graph::QVG_VERTEX_SCREEN | qv_graph::QVGFVF_TEX1;   // 26
constexpr uint32_t UI_FORMAT_SCENE_TEX = qv_graph::QVG_VERTEX_DEBUG_TEX;                          // 25
constexpr uint32_t UI_FORMAT_SCENE = qv_graph::QVG_VERTEX_DEBUG;                                  // 9
static_assert(UI_FORMAT_SCREEN == 10 && UI_FORMAT_SCREEN_TEX == 26 && UI_FORMAT_SCENE_TEX == 25 &&
              UI_FORMAT_SCENE == 9);

// The render states BeginRender sets and EndRender puts back: Z enable,
// multisample antialiasing, lighting, Z write, emissive and diffuse material source.
constexpr std::array<int32_t, 6> UI_SAVED_STATES = {qv_graph::QVGRS_ZENABLE, qv_graph::QVGRS_MULTISAMPLEANTIALIAS,
                                                    qv_graph::QVGRS_LIGHTING, qv_graph::QVGRS_ZWRITEENABLE,
                                                    qv_graph::QVGRS_EMISSIVEMATERIALSOURCE,
                                                    qv_graph::QVGRS_DIFFUSEMATERIALSOURCE};

// The texture coordinates of an image quad: left, right, top and bottom edge.
struct SUiImageUV {
    float ul = 0, ur = 0, vt = 0, vb = 0;
};

// Texture coordinates of `image` drawn into `rect` (clipped by `clip` when
// given) on a texture of tw x th texels: REPEAT lays texels one per pixel from
// the aligned corner of the source rectangle; STRETCH spreads the source
// rectangle over rect and follows the clipping in proportion; mirroring
// negates the right (or bottom) coordinate.
SUiImageUV UiImageTexCoords(const IUiImage& image, int32_t tw, int32_t th, const SUiRect& rect, uint32_t align,
                            const SUiRect* clip);
// The drawn rectangle: rect clipped, then widened by the image's offsets.
SUiRect UiImageDrawRect(const IUiImage& image, const SUiRect& rect, const SUiRect* clip);

// Told of each batch of held quads as it goes to the device: the render
// state it draws with (its texture included) and its quads, four corners
// each. Benchmarks replay a frame's quads with it, without the widgets.
class IUiBatchObserver {
public:
    virtual void OnBatch(const qv_graph::QvgRenderState& state, const SUiVertexScreenTex* vertices, size_t quads) = 0;

protected:
    ~IUiBatchObserver() = default;
};

class QvUiRenderDeviceImpl_Qv final : public IUiRenderDevice,
                                      private qv_graph::QvgPendingDraws,
                                      private IUiAtlasListener {
public:
    // The most quads one draw carries (an image from the atlas may be cut into several).
    static constexpr int32_t MAX_BATCH_IMAGES = 4096;

    QvUiRenderDeviceImpl_Qv();
    ~QvUiRenderDeviceImpl_Qv() override;
    QvUiRenderDeviceImpl_Qv(const QvUiRenderDeviceImpl_Qv&) = delete;
    QvUiRenderDeviceImpl_Qv& operator=(const QvUiRenderDeviceImpl_Qv&) = delete;

    // Keeps the device; a null device is a failed assertion.
    bool Init(qv_graph::QvgDevice* device);

    void OnDeviceReset() override {}
    double GetDepth() const override { return m_dDepth; }
    void GetViewport(SUiRect& out) const override;
    void BeginRender() override;
    void EndRender() override;
    void DrawModel(IUiModel* model, const SUiRect& rect, const SUiRect* clip, float alpha) override;
    void DrawImage3D(IUiImage* image, const qv_base::QvVector3& origin, const qv_base::QvVector3& right,
                     const qv_base::QvVector3& down, float width, float height, uint32_t align, float alpha) override;
    void DrawImage(IUiImage* image, const SUiRect& rect, uint32_t align, const SUiRect* clip, float alpha) override;
    void DrawQuad3D(const qv_base::QvVector3& origin, const qv_base::QvVector3& right, const qv_base::QvVector3& down,
                    float width, float height, uint32_t color) override;
    // Known only for a stretched picture placed in the atlas, drawn at full
    // opacity with the texture-times-colour blend and not clipped: the
    // rectangle but for its first column and row, whose samples sit on the
    // source's edge and reach the texels beside it, when the source is not
    // enlarged and every texel of it is opaque.
    SUiRect GetOpaqueCover(IUiImage* image, const SUiRect& rect, const SUiRect* clip, float alpha) override;
    void FillRect(const SUiRect& rect, uint32_t color) override;
    void DrawRect(const SUiRect& rect, uint32_t color) override;
    void DrawLine(const SUiPoint& from, const SUiPoint& to, uint32_t color) override;
    void DrawTriangle(const SUiPoint& a, const SUiPoint& b, const SUiPoint& c, uint32_t color) override;

    bool IsRendering() const { return m_bRendering; }
    // The frames begun (BeginRender calls) since the object was made.
    uint32_t GetFrameCount() const { return m_dwFrames; }
    // Number of images held for the next draw.
    int32_t GetHeldImageCount() const { return int32_t(m_aBatch.size() / 4); }
    qv_graph::QvgDevice* GetDevice() const { return m_pDevice; }
    QvUiAtlas& GetAtlas() { return m_Atlas; }
    // Whether small pictures are drawn from the atlas (on by default); off,
    // each image draws from its own texture.
    void EnableAtlas(bool enable);
    bool IsAtlasEnabled() const { return m_bAtlas; }
    // Whether a picture whose coordinates wrap is drawn as one quad from a
    // copy laid side by side in the atlas (on by default) or cut into one
    // quad a period: the same pixels either way.
    void EnableTiledCopies(bool enable) { m_bTiledCopies = enable; }

    // Surfaces: regions of an atlas page whose owner writes the texels itself
    // (a font's glyph pages), so that its quads join the held images. All
    // fail (0, false) while the atlas is off or cannot make a page; a surface
    // can also go with the atlas (a new device), which HasSurface tells.
    // A surface of width x height texels (at most QvUiAtlas::MAX_PICTURE a side), or 0.
    int32_t AddSurface(int32_t width, int32_t height);
    void RemoveSurface(int32_t surface);
    bool HasSurface(int32_t surface) const;
    // Copies the owner's texels (blue, green, red, alpha bytes, row after
    // row) into the surface. `overwrites`: texels that quads held before may
    // show are changed, so those quads are drawn first.
    bool UpdateSurface(int32_t surface, const uint32_t* texels, bool overwrites);
    // Holds quads of four format-26 vertices each (left-top, left-bottom,
    // right-bottom, right-top, laid out as SUiVertexScreenTex), whose texture
    // coordinates run over the surface (0 to 1), drawn with the texture's
    // colour times the vertex colour; false for a surface that is gone.
    bool DrawSurfaceQuads(int32_t surface, const void* vertices, int32_t quadCount);
    // Null: nobody is told.
    void SetBatchObserver(IUiBatchObserver* observer) { m_pBatchObserver = observer; }

private:
    // The device's call: draws the held images (it has already forgotten this drawer).
    void FlushPendingDraws() override;
    // Draws the held images now, through the device's flush while the device
    // knows this object as its pending drawer.
    void FlushImages();
    void DrawHeldImages();
    // Whether an image of this render state can join the held ones, drawn
    // from this texture (its own or an atlas page).
    bool JoinsBatch(const qv_graph::QvgRenderState& state, int32_t texture) const;
    // Holds the quads of an image drawn from an atlas page: one, from a laid
    // copy when its coordinates wrap, else one a period; false when they
    // would need too many pieces (it is then drawn on its own).
    bool HoldAtlasImage(qv_graph::QvgRenderState& state, int32_t texture, const SUiAtlasPlace& place,
                        const SUiImageUV& uv, float l, float t, float r, float b, uint32_t color);
    // Starts a batch: the state (with this texture) goes to the device now.
    void StartBatch(qv_graph::QvgRenderState& state, int32_t texture, int32_t page);
    // Makes room for `quads` more quads of this state from this texture (of
    // atlas page `page`, -1 for an image's own): draws the held ones first
    // when the new ones cannot join them, and starts a batch when none is held.
    void PrepareBatch(qv_graph::QvgRenderState& state, int32_t texture, int32_t page, size_t quads);
    // After quads were added: within a frame the device waits for them, else they are drawn now.
    void HoldBatch();
    // The atlas's call: quads held on that page go out before a freed cell there is filled again.
    void BeforeCellReuse(int32_t page) override;
    // The texture size of an engine image, recovering a texture that went
    // missing once (logged once per image); false when there is none.
    bool PrepareTexture(QvUiImageImpl_Qv& image, int32_t& tw, int32_t& th);
    // The image's note of its place in the atlas, brought up to date (its
    // texture placed on its first use).
    QvUiImageImpl_Qv::SAtlasNote& AtlasNote(QvUiImageImpl_Qv& image);
    // Writes the vertices to the dynamic stream and draws them.
    void Draw(int32_t primitive, const void* vertices, int32_t vertexCount, uint32_t stride, int32_t primitiveCount);
    void DrawUntextured(int32_t primitive, const SUiVertexScreen* vertices, int32_t vertexCount, int32_t primitiveCount);
    // Saves / restores Z enable, Z write, lighting and cull mode, the vertex
    // format and the world transform around a draw placed in the scene.
    void Begin3D();
    void End3D();

    double m_dDepth = 1.0;
    bool m_bRendering = false;
    uint32_t m_dwFrames = 0;
    IUiBatchObserver* m_pBatchObserver = nullptr;
    qv_graph::QvgRenderState m_ObservedShader;   // the state the held quads draw with, while observed
    qv_graph::QvgDevice* m_pDevice = nullptr;
    qv_graph::QvgRenderState m_RenderState;

    // What BeginRender found, put back by EndRender.
    std::array<uint32_t, UI_SAVED_STATES.size()> m_aSavedStates{};
    bool m_bSavedFog = false;
    int32_t m_iSavedMinFilter = 0, m_iSavedMagFilter = 0, m_iSavedMipFilter = 0;
    uint32_t m_dwSavedFormat = 0;
    qv_graph::QvgMaterial m_SavedMaterial;

    // The held images: four vertices each (left-top, left-bottom,
    // right-bottom, right-top), drawn with the render state they were queued
    // under (set on the device when the first of them came). The lists are
    // sized once, so a frame allocates nothing.
    std::vector<SUiVertexScreenTex> m_aBatch;
    std::vector<uint16_t> m_aQuadIndices;   // two triangles a quad, for the largest batch
    qv_graph::QvgRenderState m_BatchState;
    // The state a batch from an atlas page is drawn with (the image's, on the
    // page), and that page (-1 for a batch of an image's own texture).
    qv_graph::QvgRenderState m_PageState;
    int32_t m_iBatchPage = -1;
    bool m_bAtlas = true;
    bool m_bTiledCopies = true;
    QvUiAtlas m_Atlas;

    // What Begin3D found.
    uint32_t m_aSaved3D[4] = {};
    uint32_t m_dwSaved3DFormat = 0;
    qv_base::QvMatrix16 m_matSavedWorld;
};

}  // namespace ui
