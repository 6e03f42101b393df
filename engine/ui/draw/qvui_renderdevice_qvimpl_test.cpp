/*
 * Checks the UI's drawing surface by running it on a null device that copies the vertices and
 * indices of direct draws instead of showing them. Each drawing test asks for images, fills or
 * models and then reads back the recorded draws, the device's call list or its render states.
 * Inside a BeginRender and EndRender pair images are held, so their draws appear only once
 * something else reaches the device or the frame ends. Outside a frame they are recorded at once,
 * which is why the simpler tests skip the pair. The texture coordinate test needs no drawing
 * surface and calls the free function directly.
 */
#include "qvui_renderdevice_qvimpl.h"

#include "qv_test_log.h"
#include "qvg_device_null.h"
#include "qvui_draw_test_util.h"
#include "qvui_image_qvimpl.h"
#include "qvui_model_qvimpl.h"
#include "qvui_recording_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ui_test {
namespace {

using namespace ui;
using qv_graph::QvgDeviceNull;

// The null device, keeping the vertices of every direct draw.
class CapturingDevice final : public QvgDeviceNull {
public:
    // Like every operation of a device, a draw sends the held draws first.
    bool DrawPrimitive(int32_t type, const void* vertices, int32_t count, int32_t primitives) override {
        // The flush has to come before the push_back. Held images arrive through
        // DrawIndexPrimitive and add their own entry, so flushing later would list them after this
        // draw and turn the order under test around.
        FlushPendingDraws();
        // The size follows from the vertex format set on the device at this moment, so a caller
        // must set its format before it draws.
        const size_t bytes = size_t(GetVertexStride()) * size_t(count);
        draws.push_back({type, GetVertexFormat(), std::vector<uint8_t>(static_cast<const uint8_t*>(vertices),
                                                                       static_cast<const uint8_t*>(vertices) + bytes),
                         {}});
        return QvgDeviceNull::DrawPrimitive(type, vertices, count, primitives);
    }
    bool DrawIndexPrimitive(int32_t type, const void* vertices, int32_t count, const uint16_t* indices,
                            int32_t indexCount, int32_t primitives) override {
        // A held batch itself comes through here. The device has forgotten its pending drawer by
        // then, so this nested flush finds nothing and does not recurse.
        FlushPendingDraws();
        const size_t bytes = size_t(GetVertexStride()) * size_t(count);
        draws.push_back({type, GetVertexFormat(),
                         std::vector<uint8_t>(static_cast<const uint8_t*>(vertices),
                                              static_cast<const uint8_t*>(vertices) + bytes),
                         std::vector<uint16_t>(indices, indices + indexCount)});
        return QvgDeviceNull::DrawIndexPrimitive(type, vertices, count, indices, indexCount, primitives);
    }
    // One recorded draw. It owns copies of the vertices and indices, so it stays readable after
    // the caller's arrays are gone or refilled for the next batch.
    struct Draw {
        int32_t type;
        uint32_t format;
        std::vector<uint8_t> bytes;
        std::vector<uint16_t> indices;   // empty for a draw without indices
        // Six indices make the two triangles of a quad, so 12 indices count as 2. A draw without
        // indices counts as 1 whatever it shows, so callers check the format first.
        size_t Quads() const { return indices.empty() ? 1 : indices.size() / 6; }
        template <class V>
        V At(size_t i) const {
            // The index counts whole vertices of type V: At<SUiVertexScreenTex>(2) starts at byte
            // 56. V must match the recorded format, and the index is not checked against the size.
            V v;
            std::memcpy(&v, bytes.data() + i * sizeof(V), sizeof(V));
            return v;
        }
    };
    std::vector<Draw> draws;
};

// Gives each test a created 320 by 240 device, a drawing surface on it and one image with a 64 by
// 64 texture. TearDown runs before the members are destroyed, so the image is released while its
// device still exists.
struct RenderDevice : ::testing::Test {
    void SetUp() override {
        auto owned = std::make_unique<NamedTextures>();
        // The device takes ownership of the texture manager below. This plain pointer is kept so
        // that tests can drop textures and read the list of lookups.
        textures = owned.get();
        textures->AddFile("tex64.tga", 64, 64);
        textures->AddFile("tex32.tga", 32, 16);
        device.SetTextureManager(std::move(owned));
        device.SetBackBufferSize(320, 240);
        ASSERT_TRUE(device.CreateDevice());
        ASSERT_TRUE(ui.Init(&device));
        image = static_cast<QvUiImageImpl_Qv*>(images.NewImage());
        ASSERT_TRUE(image->Load("tex64.tga"));
    }
    void TearDown() override { image->Release(); }

    qv_test::ScopedLogCapture log{qv_test::ScopedLogCapture::Where::Root};
    CapturingDevice device;
    NamedTextures* textures = nullptr;
    // Declared after the device and so destroyed before it, since the device has to outlive its
    // drawing surface.
    QvUiRenderDeviceImpl_Qv ui;
    QvUiImageFactoryImpl_Qv images{device};
    QvUiImageImpl_Qv* image = nullptr;
};

TEST(UiImageTexCoords, FollowTheFillModeClipAndMirror) {
    qv_graph::QvgDeviceNull device;
    auto* image = new QvUiImageImpl_Qv(&device);
    image->AddRef();
    struct Case {
        // The name labels a failure through SCOPED_TRACE. The clip is passed on only when clipped
        // is true; otherwise the function gets null.
        const char* name;
        int32_t fill;
        SUiRect source;
        SUiRect rect;
        uint32_t align;
        bool clipped;
        SUiRect clip;
        bool mirrorX, mirrorY;
        SUiImageUV want;
    };
    // The small amount added to the wanted left and top coordinates; right and bottom carry none.
    // Where a clip cuts the left side, the proportion is taken of the span that is left, 1 - e.
    const float e = 0.000001f;
    // Source rectangles are inclusive, so texels 16 to 31 of 64 run from 16 / 64 = 0.25 to 32 / 64
    // = 0.5. Repeat aligned right ends at texel 64 and counts back one texel a pixel: 200 pixels
    // start at (64 - 200) / 64 = -2.125. An alignment kind the function does not know gives four
    // zeros.
    const Case cases[] = {
        {"stretch whole", 0, {0, 0, 63, 63}, {0, 0, 31, 31}, 0, false, {}, false, false, {e, 1, e, 1}},
        // A 100 pixel wide rectangle clipped by 10 each side: 10 % and 90 % of the span.
        {"stretch clipped", 0, {0, 0, 63, 63}, {100, 0, 199, 99}, 0, true, {110, 0, 189, 99}, false, false,
         {e + 0.1f * (1 - e), 1 - 0.1f * (1 - e), e, 1}},
        {"stretch part", 0, {16, 8, 31, 23}, {0, 0, 9, 9}, 0, false, {}, false, false,
         {0.25f + e, 0.5f, 0.125f + e, 0.375f}},
        // 64 texels into 200 pixels: ur - ul is 200 / 64.
        {"repeat left", 1, {0, 0, 63, 63}, {0, 0, 199, 99}, 0, false, {}, false, false,
         {e, 200.0f / 64, e, 100.0f / 64}},
        {"repeat right bottom", 1, {0, 0, 63, 63}, {0, 0, 199, 99}, 0x00020002, false, {}, false, false,
         {(64 - 200) / 64.0f + e, 1, (64 - 100) / 64.0f + e, 1}},
        {"repeat unknown kind", 1, {0, 0, 63, 63}, {0, 0, 199, 99}, 0x00030003, false, {}, false, false,
         {0, 0, 0, 0}},
        {"mirror x", 0, {0, 0, 63, 63}, {0, 0, 31, 31}, 0, false, {}, true, false, {e, -1, e, 1}},
        {"mirror y", 0, {0, 0, 63, 63}, {0, 0, 31, 31}, 0, false, {}, false, true, {e, 1, e, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case sets fill mode, source and mirroring, because the one image is shared and
        // would otherwise keep the settings of the case before.
        image->SetFillMode(c.fill);
        image->SetSourceRect(c.source);
        image->SetMirror(c.mirrorX, c.mirrorY);
        // The texture size is passed in as 64 by 64, so the image needs no loaded texture.
        const SUiImageUV uv = UiImageTexCoords(*image, 64, 64, c.rect, c.align, c.clipped ? &c.clip : nullptr);
        EXPECT_NEAR(uv.ul, c.want.ul, 1e-5);
        EXPECT_NEAR(uv.ur, c.want.ur, 1e-5);
        EXPECT_NEAR(uv.vt, c.want.vt, 1e-5);
        EXPECT_NEAR(uv.vb, c.want.vb, 1e-5);
    }
    image->Release();
}

TEST_F(RenderDevice, ImageQuadCoversTheClippedRectWidenedByTheOffsets) {
    image->SetOffset({-2, -2, 2, 2});
    const SUiRect clip{20, 0, 300, 200};
    ui.DrawImage(image, {10, 10, 41, 41}, 0, &clip, 0.5f);
    ASSERT_EQ(device.draws.size(), 1u);
    const CapturingDevice::Draw& d = device.draws[0];
    EXPECT_EQ(d.type, qv_graph::QVGPT_TRIANGLEFAN);
    EXPECT_EQ(d.format, UI_FORMAT_SCREEN_TEX);
    ASSERT_EQ(d.bytes.size(), 4 * sizeof(SUiVertexScreenTex));
    // Vertices 0 and 2 are the left-top and right-bottom corners, which together fix the whole
    // rectangle.
    const SUiVertexScreenTex first = d.At<SUiVertexScreenTex>(0), third = d.At<SUiVertexScreenTex>(2);
    EXPECT_EQ(first.x, 18.0f);   // clipped to 20, then 2 to the left
    EXPECT_EQ(first.y, 8.0f);
    EXPECT_EQ(third.x, 44.0f);   // right edge 41 + 1 + 2
    EXPECT_EQ(third.y, 44.0f);
    EXPECT_EQ(first.z, 1.0f);
    EXPECT_EQ(first.rhw, 1.0f);
    // The colour's alpha 255 times 0.5, truncated.
    EXPECT_EQ(first.color, 0x7fe0e0e0u);
    // The coordinate follows the clipping alone: (20 - 10) / 32 of the source is cut off. The
    // offset that moves the edge on to 18 does not shift it.
    EXPECT_NEAR(first.u, 0.000001f + (10.0f / 32) * (1 - 0.000001f), 1e-5);
}

// Consecutive images of one texture and state go out as one draw; anything
// else that reaches the device (the UI's own fills and 3-D quads, another
// drawer's draws, EndRender) sends them first, so the order stays.
TEST_F(RenderDevice, ImagesSharingATextureInARowAreOneDraw) {
    // Another image of the same texture (as the texture manager shares one
    // file's texture among its images), borrowing the handle.
    auto* twin = static_cast<QvUiImageImpl_Qv*>(images.NewImage());
    // Copies the whole render state, not just the texture handle, because images join a batch only
    // when both agree.
    twin->GetRenderState() = image->GetRenderState();
    twin->SetSourceRect(image->GetSourceRect());
    auto* other = static_cast<QvUiImageImpl_Qv*>(images.NewImage());
    ASSERT_TRUE(other->Load("tex32.tga"));
    const SUiRect r{10, 10, 41, 41};
    auto draw = [&](IUiImage* i, int n) {
        for (int k = 0; k < n; ++k) ui.DrawImage(i, r, 0, nullptr, 1.0f);
    };
    // Someone else drawing through the same device, as the minimap and the text flush do.
    qv_graph::QvgRenderState plain;
    // Changing the vertex format already makes the device send the held images, so they still go
    // out in their own format and ahead of this triangle.
    auto foreign = [&] {
        const SUiVertexScreen v[3] = {{0, 0, 1, 1, 0xffffffff}, {0, 9, 1, 1, 0xffffffff}, {9, 9, 1, 1, 0xffffffff}};
        device.SetVertexFormat(UI_FORMAT_SCREEN);
        device.SetShader(&plain);
        device.DrawPrimitive(qv_graph::QVGPT_TRIANGLELIST, v, 3, 1);
    };
    struct Case {
        const char* name;
        std::function<void()> frame;
        std::vector<size_t> quads;   // each draw in order: the images it carries, 0 for any other draw
    };
    // The last case asks for 4097 images, one over the limit, so the first 4096 go out as a full
    // batch and the last one follows alone at EndRender.
    const Case cases[] = {
        {"one texture", [&] { draw(image, 100); }, {100}},
        {"two images of one texture", [&] { for (int k = 0; k < 10; ++k) draw(k % 2 ? twin : image, 1); }, {10}},
        {"the texture changes", [&] { draw(image, 2); draw(other, 2); draw(image, 1); }, {2, 2, 1}},
        {"a fill between", [&] { draw(image, 2); ui.FillRect(r, 0xff00ff00); draw(image, 1); }, {2, 0, 1}},
        {"a 3-D quad between", [&] { draw(image, 1); ui.DrawQuad3D({0, 0, 0}, {1, 0, 0}, {0, 0, -1}, 5, 5, 0xffffffff); draw(image, 1); },
         {1, 0, 1}},
        {"another drawer between", [&] { draw(image, 3); foreign(); draw(image, 2); }, {3, 0, 2}},
        {"more than a batch holds", [&] { draw(image, QvUiRenderDeviceImpl_Qv::MAX_BATCH_IMAGES + 1); },
         {size_t(QvUiRenderDeviceImpl_Qv::MAX_BATCH_IMAGES), 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui.BeginRender();
        // Cleared after BeginRender, so that the list holds only what the case draws.
        device.draws.clear();
        c.frame();
        // The last batch is still held here and reaches the list only through EndRender, so the
        // counts are complete only after it.
        ui.EndRender();
        EXPECT_EQ(ui.GetHeldImageCount(), 0);
        EXPECT_EQ(device.GetPendingDraws(), nullptr);
        std::vector<size_t> got;
        for (const CapturingDevice::Draw& d : device.draws) {
            // Images are the only draws in these cases with the textured screen format. Fills, 3-D
            // quads and the foreign triangle have other formats and are noted as 0, which keeps
            // their place in the order.
            got.push_back(d.format == UI_FORMAT_SCREEN_TEX ? d.Quads() : 0);
        }
        EXPECT_EQ(got, c.quads);
    }
    twin->GetRenderState().aStages[0].iTexture = 0;   // borrowed: not the twin's to release
    twin->Release();
    other->Release();
}

TEST_F(RenderDevice, ABatchLightsWhatTheSingleDrawsWould) {
    const SUiRect a{10, 10, 41, 41}, b{60, 5, 99, 30}, clip{0, 0, 80, 200};
    ui.DrawImage(image, b, 0, &clip, 0.5f);   // outside a frame: drawn at once, alone
    ASSERT_EQ(device.draws.size(), 1u);
    // A copy, not a reference, because the list is cleared on the next line.
    const CapturingDevice::Draw lone = device.draws[0];
    device.draws.clear();

    ui.BeginRender();
    ui.DrawImage(image, a, 0, nullptr, 1.0f);
    ui.DrawImage(image, b, 0, &clip, 0.5f);
    EXPECT_TRUE(device.draws.empty());   // held until something else comes
    EXPECT_EQ(ui.GetHeldImageCount(), 2);
    // Empties the call list so that its first entry is the first thing EndRender does.
    device.ClearCalls();
    ui.EndRender();
    ASSERT_EQ(device.draws.size(), 1u);
    const CapturingDevice::Draw& batch = device.draws[0];
    EXPECT_EQ(batch.type, qv_graph::QVGPT_TRIANGLELIST);
    // The second quad repeats the pattern of the first with 4 added, as each quad has four
    // vertices of its own.
    EXPECT_EQ(batch.indices, (std::vector<uint16_t>{0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}));   // each quad's fan
    ASSERT_EQ(batch.bytes.size(), 8 * sizeof(SUiVertexScreenTex));
    // The second quad carries the very vertices its lone draw had.
    EXPECT_EQ(std::memcmp(batch.bytes.data() + 4 * sizeof(SUiVertexScreenTex), lone.bytes.data(), lone.bytes.size()),
              0);
    // Drawn under the frame's states: before EndRender puts any back.
    const std::vector<std::string> calls = device.CallTexts();
    ASSERT_FALSE(calls.empty());
    // rfind with position 0 tests for a prefix, since the arguments follow the name in the call's
    // text. A state call in first place would mean the batch was drawn after a state had been put
    // back.
    EXPECT_EQ(calls[0].rfind("DrawIndexPrimitive", 0), 0u) << calls[0];
}

TEST_F(RenderDevice, ADeviceLeftWithHeldImagesForgetsThem) {
    {
        // Leaves scope in the middle of a frame with one image held, so its destructor has to take
        // it off the device as pending drawer.
        QvUiRenderDeviceImpl_Qv gone;
        ASSERT_TRUE(gone.Init(&device));
        gone.BeginRender();
        gone.DrawImage(image, {0, 0, 9, 9}, 0, nullptr, 1.0f);
        EXPECT_NE(device.GetPendingDraws(), nullptr);
    }
    EXPECT_EQ(device.GetPendingDraws(), nullptr);
    device.draws.clear();
    device.SetRenderState(qv_graph::QVGRS_ZENABLE, 1);   // must not call into the destroyed device
    EXPECT_TRUE(device.draws.empty());
}

// Rectangles are inclusive, so a right edge of 9 with a left edge of 10 is zero pixels wide and
// draws nothing, while equal edges still cover one pixel. The fill at the end shows that the
// smallest rectangle is not taken for an empty one.
TEST_F(RenderDevice, EmptyOrMissingThingsDrawNothing) {
    const SUiRect away{500, 500, 600, 600};
    ui.DrawImage(nullptr, {0, 0, 9, 9}, 0, nullptr, 1);
    ui.DrawImage(image, {10, 10, 9, 20}, 0, nullptr, 1);
    ui.DrawImage(image, {0, 0, 9, 9}, 0, &away, 1);
    ui.FillRect({10, 10, 9, 20}, 0xffffffff);
    ui.DrawRect({10, 10, 10, 9}, 0xffffffff);
    ui.DrawImage3D(image, {0, 0, 0}, {1, 0, 0}, {0, 0, -1}, 0, 5, 0, 1);
    ui.DrawQuad3D({0, 0, 0}, {1, 0, 0}, {0, 0, -1}, 5, -1, 0xffffffff);
    auto* loose = new QvUiRecordingImage;   // not an engine image: no texture to draw
    loose->AddRef();
    ui.DrawImage(loose, {0, 0, 9, 9}, 0, nullptr, 1);
    loose->Release();
    EXPECT_TRUE(device.draws.empty());

    ui.FillRect({10, 10, 10, 10}, 0xff00ff00);   // one pixel: a quad from 10 to 11
    ASSERT_EQ(device.draws.size(), 1u);
    EXPECT_EQ(device.draws[0].At<SUiVertexScreen>(0).x, 10.0f);
    EXPECT_EQ(device.draws[0].At<SUiVertexScreen>(2).x, 11.0f);
    EXPECT_EQ(device.draws[0].At<SUiVertexScreen>(2).y, 11.0f);
}

TEST_F(RenderDevice, AMissingTextureIsLookedUpAndLoggedOnce) {
    textures->Drop(image->GetTexture());   // lost behind the image's back
    textures->created.clear();
    for (int frame = 0; frame < 5; ++frame) ui.DrawImage(image, {0, 0, 9, 9}, 0, nullptr, 1);
    EXPECT_EQ(log.Count("QvUiRenderDeviceImpl_Qv::DrawImage: Cannot found tex\n"), 1);
    EXPECT_EQ(textures->created, (std::vector<std::string>{"tex64.tga"}));   // found again
    // The first call finds the texture again before it draws, so none of the five images is lost.
    EXPECT_EQ(device.draws.size(), 5u);

    // A file that is gone for good: one message, one look, no draws.
    textures->Drop(image->GetTexture());
    textures->RemoveFile("tex64.tga");
    // The first loss left the image marked as reported. Without this reset the second loss would
    // not be logged.
    image->SetMissingReported(false);
    textures->created.clear();
    log.Clear();
    device.draws.clear();
    for (int frame = 0; frame < 5; ++frame) ui.DrawImage(image, {0, 0, 9, 9}, 0, nullptr, 1);
    EXPECT_EQ(log.Count("Cannot found tex"), 1);
    // Five draws make a single lookup, so a file that is gone is not searched for on every frame.
    EXPECT_EQ(textures->created.size(), 1u);
    EXPECT_TRUE(device.draws.empty());
}

TEST_F(RenderDevice, EndRenderPutsBackWhatBeginRenderFound) {
    // Each state gets a value of its own, so a state put back into the wrong slot shows up as well
    // as one not put back.
    for (int32_t state : UI_SAVED_STATES) device.SetRenderState(state, uint32_t(100 + state));
    device.EnableFog(true);
    device.m_bFogEnable = true;
    device.SetMinFilter(qv_graph::QVGTEXF_ANISOTROPIC);
    // Neither the fill nor the image below uses this format, so finding it again after the frame
    // proves that it was restored.
    device.SetVertexFormat(qv_graph::QVG_VERTEX_DEBUG);
    device.ClearCalls();

    ui.BeginRender();
    EXPECT_TRUE(ui.IsRendering());
    EXPECT_EQ(ui.GetDepth(), 1.0);
    EXPECT_EQ(device.GetRenderState(qv_graph::QVGRS_ZENABLE), 0u);
    EXPECT_EQ(device.GetRenderState(qv_graph::QVGRS_ZWRITEENABLE), 0u);
    EXPECT_EQ(device.GetRenderState(qv_graph::QVGRS_LIGHTING), 0u);
    EXPECT_EQ(device.GetRenderState(qv_graph::QVGRS_DIFFUSEMATERIALSOURCE), 1u);
    EXPECT_EQ(device.m_iMagFilter, qv_graph::QVGTEXF_POINT);
    EXPECT_EQ(device.CallsNamed("Clear").at(0).args, "0 0 1 0x00000000 1 0");   // the Z buffer only
    ui.FillRect({0, 0, 5, 5}, 0xffffffff);
    ui.DrawImage(image, {0, 0, 9, 9}, 0, nullptr, 1);
    ui.EndRender();

    EXPECT_FALSE(ui.IsRendering());
    for (int32_t state : UI_SAVED_STATES) EXPECT_EQ(device.GetRenderState(state), uint32_t(100 + state)) << state;
    EXPECT_TRUE(device.m_bFogEnable);
    EXPECT_EQ(device.m_iMinFilter, qv_graph::QVGTEXF_ANISOTROPIC);
    EXPECT_EQ(device.GetVertexFormat(), qv_graph::QVG_VERTEX_DEBUG);
}

// The viewport is an inclusive rectangle, so a device 320 pixels wide has 319 as its right edge. A
// null device is a failed assertion, which arrives here as a thrown string.
TEST_F(RenderDevice, ViewportIsTheDeviceSize) {
    SUiRect viewport;
    ui.GetViewport(viewport);
    EXPECT_EQ(viewport, (SUiRect{0, 0, device.GetWidth() - 1, device.GetHeight() - 1}));
    EXPECT_THROW(ui.Init(nullptr), const char*);
}

TEST_F(RenderDevice, ModelsOutsideTheClipOrWithoutAnActorChangeNothing) {
    QvUiModelFactoryImpl_Qv models(device);
    IUiModel* model = models.LoadModel("");   // never loaded: no actor instance
    ASSERT_NE(model, nullptr);
    device.ClearCalls();
    const SUiRect away{500, 500, 600, 600};
    ui.DrawModel(model, {0, 0, 127, 127}, &away, 1.0f);
    ui.DrawModel(model, {0, 0, 127, 127}, nullptr, 1.0f);
    ui.DrawModel(nullptr, {0, 0, 127, 127}, nullptr, 1.0f);
    // Looks at the whole call list and not just the draws: a model that is skipped must not touch
    // any device state either.
    EXPECT_TRUE(device.GetCalls().empty());
    auto* other = new QvUiRecordingModel;
    other->AddRef();
    // A model of another implementation is a failed assertion, whereas DrawImage passes over a
    // foreign image silently.
    EXPECT_THROW(ui.DrawModel(other, {0, 0, 127, 127}, nullptr, 1.0f), const char*);
    other->Release();
    model->Release();
}

}  // namespace
}  // namespace ui_test
