/*
 * Checks blend modes, texture transforms and material instances by running them against a
 * recording null device and comparing the calls it logged and the render state left behind. The
 * first groups call the free functions directly, while the later ones build a quad skin, add
 * materials, make an actor and take an instance of it from an InstanceWorld, which holds the
 * device, the engine and the counted textures. Order matters in that setup: materials, animation
 * keys and device abilities are set before the instance is made, since binding builds the stages
 * from them. Tests that look at one draw clear the recorded calls first, so that calls from
 * binding don't mix in.
 */
#include "qv_mtl_instance.h"

#include "qv_actor_inst_test_util.h"
#include "qv_actor_instance.h"
#include "qv_skin_instance.h"
#include "qv_test_log.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace qv_base;
using namespace qv_actor_test;
using qv_graph::QvgRenderState;

// Collects the argument texts of the recorded calls with that name, so that a test can compare a
// whole sequence at once. A missing, extra or reordered call then fails the comparison.
std::vector<std::string> Texts(const qv_graph::QvgDeviceNull& device, const char* name) {
    std::vector<std::string> out;
    for (const auto& call : device.CallsNamed(name)) out.push_back(call.args);
    return out;
}

// What each blend mode sets and undoes, with the fog on and coloured.
TEST(QvBlendMode, TableAgainstTheRecordingDevice) {
    // One row per mode and alpha. The state fields are those expected between apply and restore,
    // while the call lists cover both steps together.
    struct Case {
        int mode;
        float alpha;
        bool test, blend;
        int src, dest;
        std::vector<std::string> alphaRefs;   // ALPHAREF values set, apply then restore
        std::vector<std::string> fogColours;  // SetFogColor calls
        std::vector<std::string> fogSwitches; // EnableFog calls
        std::vector<std::string> blendOps;
    };
    // In mode 1 the alpha reference is the alpha times 128, so 0.5 gives 64 and 1.0 gives 128, and
    // restore puts it back to 1. Modes 3 and 4 turn the fog colour black and then give back
    // 0x00112233, whereas 5 and 6 switch the fog off and on again. Mode 4 also changes render
    // state 20 to 3 and back to 1. Mode 9 has no behaviour of its own and comes out like mode 0.
    const Case cases[] = {
        {0, 1.0f, false, false, 4, 5, {"5 1"}, {}, {}, {}},
        {1, 0.5f, true, false, 4, 5, {"5 1", "5 64", "5 1"}, {}, {}, {}},
        {1, 1.0f, true, false, 4, 5, {"5 1", "5 128", "5 1"}, {}, {}, {}},
        {2, 0.3f, false, false, 4, 5, {"5 1"}, {}, {}, {}},
        {3, 1.0f, false, true, 4, 1, {"5 1"}, {"0x00000000", "0x00112233"}, {"1"}, {}},
        {4, 1.0f, false, true, 4, 1, {"5 1"}, {"0x00000000", "0x00112233"}, {"1"}, {"20 3", "20 1"}},
        {5, 1.0f, false, true, 8, 0, {"5 1"}, {}, {"0", "1"}, {}},
        {6, 1.0f, false, true, 8, 2, {"5 1"}, {}, {"0", "1"}, {}},
        {9, 1.0f, false, false, 4, 5, {"5 1"}, {}, {}, {}},
    };
    for (const Case& c : cases) {
        qv_graph::QvgDeviceNull device;
        device.m_bFogEnable = true;
        device.m_dwFogColor = 0x00112233;
        QvgRenderState state;
        // Starts from a source factor that no row expects, so a 4 or 8 afterwards proves that
        // apply wrote it, even in the modes that leave blending off.
        state.iSrcBlend = 0;
        qvApplyBlendMode(c.mode, state, &device, c.alpha);
        EXPECT_EQ(state.bAlphaTest, c.test) << c.mode;
        EXPECT_EQ(state.bAlphaBlend, c.blend) << c.mode;
        EXPECT_EQ(state.iSrcBlend, c.src) << c.mode;
        EXPECT_EQ(state.iDestBlend, c.dest) << c.mode;
        // The state has to be checked before this call, because restore clears the alpha test flag
        // again.
        qvRestoreBlendMode(c.mode, state, &device);
        EXPECT_FALSE(state.bAlphaTest) << c.mode;
        std::vector<std::string> refs;
        std::vector<std::string> ops;
        for (const std::string& args : Texts(device, "SetRenderState")) {
            // The recorded text is the state number, a space and the value. The space in the
            // prefix keeps state 5 from matching a longer number that begins with 5.
            if (args.rfind("5 ", 0) == 0) refs.push_back(args);
            if (args.rfind("20 ", 0) == 0) ops.push_back(args);
        }
        EXPECT_EQ(refs, c.alphaRefs) << c.mode;
        EXPECT_EQ(ops, c.blendOps) << c.mode;
        EXPECT_EQ(Texts(device, "SetFogColor"), c.fogColours) << c.mode;
        EXPECT_EQ(Texts(device, "EnableFog"), c.fogSwitches) << c.mode;
    }
}

// With a null device both functions must still update the render state and simply make no device
// calls. Mode 6 gives the same factor pair here as in the table above, where it is written as 8
// and 2.
TEST(QvBlendMode, RenderStateTakesTheModeWithoutADevice) {
    QvgRenderState state;
    qvApplyBlendMode(1, state, nullptr, 0.5f);
    EXPECT_TRUE(state.bAlphaTest);
    qvRestoreBlendMode(1, state, nullptr);
    EXPECT_FALSE(state.bAlphaTest);
    qvApplyBlendMode(6, state, nullptr, 1.0f);
    EXPECT_TRUE(state.bAlphaBlend);
    EXPECT_EQ(state.iSrcBlend, qv_graph::QVGBLEND_DESTCOLOR);
    EXPECT_EQ(state.iDestBlend, qv_graph::QVGBLEND_SRCCOLOR);
}

// The single EnableFog call that goes with mode 3 carries the fog flag the device had before: 1 in
// the table above, 0 here. A restore that always passed 1 would turn fog on in a scene that has
// none.
TEST(QvBlendMode, FogOffStaysOffAfterAdditive) {
    qv_graph::QvgDeviceNull device;
    device.m_bFogEnable = false;
    QvgRenderState state;
    qvApplyBlendMode(3, state, &device, 1.0f);
    qvRestoreBlendMode(3, state, &device);
    EXPECT_EQ(Texts(device, "EnableFog"), std::vector<std::string>{"0"});
}

// Row vector (u, v, 1) through the 3x3 part of a texture matrix.
std::pair<float, float> Apply(const QvMatrix16& m, float u, float v) {
    // The offsets come from row 2, not row 3, because a two-dimensional texture coordinate is
    // extended with its 1 in the third place.
    return {u * m.Get(0, 0) + v * m.Get(1, 0) + m.Get(2, 0), u * m.Get(0, 1) + v * m.Get(1, 1) + m.Get(2, 1)};
}

// Turning and scaling work on the distance from (0.5, 0.5). For the quarter turn, (1.0, 0.5) lies
// (0.5, 0) from the centre, which turns to (0, 0.5) and lands on (0.5, 1.0). For scales 2 and 3,
// (1, 1) lies (0.5, 0.5) away, which becomes (1.0, 1.5) and lands on (1.5, 2.0).
TEST(QvTexTransform, TwoDimensionalCasesTurnAndScaleAboutTheCentre) {
    struct Case {
        float angle, su, sv, tu, tv;
        float u, v, wantU, wantV;
    };
    const float quarter = 1.5707963f;
    const Case cases[] = {
        {0, 1, 1, 0.25f, -0.5f, 0.1f, 0.2f, 0.35f, -0.3f},   // translation alone
        {quarter, 1, 1, 0, 0, 0.5f, 0.5f, 0.5f, 0.5f},      // the centre stays
        {quarter, 1, 1, 0, 0, 1.0f, 0.5f, 0.5f, 1.0f},      // a quarter turn about it
        {0, 2, 3, 0, 0, 1.0f, 1.0f, 1.5f, 2.0f},            // scale about the centre
        {0, 2, 2, 0, 0, 0.5f, 0.5f, 0.5f, 0.5f},
    };
    for (const Case& c : cases) {
        STexTransform t;
        t.m_aRotation[0] = c.angle;
        t.m_aScale[0] = c.su;
        t.m_aScale[1] = c.sv;
        t.m_aTranslation[0] = c.tu;
        t.m_aTranslation[1] = c.tv;
        const QvMatrix16 m = qvTexTransform2D(t);
        const auto [u, v] = Apply(m, c.u, c.v);
        EXPECT_NEAR(u, c.wantU, 1e-5f) << c.angle << " " << c.su;
        EXPECT_NEAR(v, c.wantV, 1e-5f) << c.angle << " " << c.su;
        // Apply never reads the fourth row or column, so these elements need checks of their own.
        EXPECT_FLOAT_EQ(m.Get(3, 3), 1.0f);
        EXPECT_FLOAT_EQ(m.Get(0, 3), 0.0f);
    }
}

// A quad skin with four subsets, of which three have a material, and one live instance of its
// actor. The raw pointers are borrowed and nothing here deletes them. The library pointer holds
// only until the libraries are rebuilt, so a test that notifies code 5 must fetch it again from
// the skin instance.
struct MaterialWorld : ::testing::Test {
    void SetUp() override {
        skin = MakeQuadSkin("body", {"opaque", "faint", "glass", "missing"}, 0);
        AddMaterial(skin, MakeStandard("opaque", 0, 1.0f));
        AddMaterial(skin, MakeStandard("faint", 0, 0.96f));
        AddMaterial(skin, MakeStandard("glass", 0, 0.90f));
        actor = MakeActor(skin);
        world = std::make_unique<InstanceWorld>();
        instance = world->Instance(*actor);
        // A fatal failure in SetUp keeps the test body from running, so the tests can use these
        // pointers without checking them again.
        ASSERT_NE(instance, nullptr);
        ASSERT_EQ(instance->GetSkins().size(), 1u);
        skinInstance = instance->GetSkins()[0];
        library = skinInstance->GetMaterialLibrary();
        ASSERT_NE(library, nullptr);
    }
    // Destroys the world, with its engine and device, while the actor still exists. The members
    // are declared in an order that would give the same result, and it should stay that way.
    void TearDown() override { world.reset(); }
    qv_test::ScopedLogCapture log;
    QV_VaSkin* skin = nullptr;
    std::unique_ptr<QV_Actor> actor;
    std::unique_ptr<InstanceWorld> world;
    QV_ActorInstance* instance = nullptr;
    QV_SkinInstance* skinInstance = nullptr;
    QV_MtlLibInstance* library = nullptr;
};

// Follows opacity from the material through the library's filter to the number of draws. The cut
// between opaque and transparent lies somewhere from 0.90 to 0.96, so a nearly solid material
// still counts as opaque.
TEST_F(MaterialWorld, LibraryBindsOnlyFoundMaterialsAndFiltersByOpacity) {
    ASSERT_EQ(library->GetMaterialCount(), 3);   // "missing" has no material
    EXPECT_EQ(library->FindMaterial("missing"), nullptr);
    EXPECT_EQ(library->GetMaterial(3), nullptr);
    EXPECT_EQ(library->GetMaterial(-1), nullptr);
    EXPECT_TRUE(library->NeedsNormals());
    EXPECT_TRUE(skinInstance->GetNeedsNormals());
    // 1.0 and 0.96 draw with the opaque ones, 0.90 with the transparent ones.
    const char* names[] = {"opaque", "faint", "glass"};
    const bool transparent[] = {false, false, true};
    for (int i = 0; i < 3; ++i) {
        QV_MtlInstance* material = library->FindMaterial(names[i]);
        ASSERT_NE(material, nullptr);
        EXPECT_EQ(material->IsTransparent(), transparent[i]) << names[i];
        EXPECT_EQ(material->GetSubsetIndex(), i);
        material->Render(&world->device, 2);   // refreshes the alpha from the values
        EXPECT_EQ(material->IsTransparent(), transparent[i]) << names[i];
    }
    // With draw off the call only counts: mode 2 passes "opaque" and "faint", mode 1 passes
    // "glass", and mode 3 passes all three.
    EXPECT_EQ(library->RenderMaterials(&world->device, 2, false), 2);
    EXPECT_EQ(library->RenderMaterials(&world->device, 1, false), 1);
    EXPECT_EQ(library->RenderMaterials(&world->device, 3, false), 3);
    // The skin is static: only the static pass draws it.
    world->device.ClearCalls();
    instance->RenderStatic(&world->device, 2);
    EXPECT_EQ(world->device.CallsNamed("DrawIndexPrimitive").size(), 2u);
    world->device.ClearCalls();
    // Mode 3 lets every material through, so the missing draws are due to the dynamic pass
    // skipping the skin and not to the opacity filter.
    instance->RenderDynamic(&world->device, 3);
    EXPECT_EQ(world->device.CallsNamed("DrawIndexPrimitive").size(), 0u);
    // The actor's alpha takes part: at 0.5 every material is transparent.
    instance->SetAlpha(0.5f);
    // The instance's alpha multiplies the material's, so even the fully opaque material falls to
    // 0.5, well below the 0.90 that already counted as transparent.
    EXPECT_EQ(library->RenderMaterials(&world->device, 2, false), 0);
}

TEST_F(MaterialWorld, StandardDrawSetsAndRestoresItsState) {
    auto* material = library->FindMaterial("glass");
    ASSERT_NE(material, nullptr);
    world->device.ClearCalls();
    material->Render(&world->device, 1);
    const std::vector<std::string> calls = world->device.CallTexts();
    // Gives the index of the first call that starts with the text, or -1 when there is none.
    auto find = [&calls](const std::string& text) {
        for (size_t i = 0; i < calls.size(); ++i) {
            if (calls[i].rfind(text, 0) == 0) return int(i);
        }
        return -1;
    };
    const int zOff = find("SetRenderState 1 0");
    const int shader = find("SetShader");
    const int draw = find("DrawIndexPrimitive");
    const int end = find("EndShader");
    int zOn = -1;   // the last one: blend mode 0 also switches it on before the draw
    for (size_t i = 0; i < calls.size(); ++i) {
        if (calls[i] == "SetRenderState 1 1") zOn = int(i);
    }
    // Only the first index needs a check against -1. Each later one must be greater than the one
    // before it, so a call that was never recorded fails its comparison as well.
    ASSERT_GE(zOff, 0);
    EXPECT_LT(zOff, shader);
    EXPECT_LT(shader, draw);
    EXPECT_LT(draw, end);
    EXPECT_LT(end, zOn);
    // Alpha blend on in the state handed over, texture factor alpha 0.9 x 255.
    EXPECT_EQ(calls[size_t(shader)], "SetShader 0 0 1 4 5 0xE5FFFFFF 1");
    EXPECT_FALSE(material->GetRenderState().bAlphaBlend);   // off again after the draw
    // The quad has two triangles and was drawn once, by the Render call above.
    EXPECT_EQ(world->engine.GetStatistics()->m_iSkinTriangles, 2);
}

TEST_F(MaterialWorld, AlphaTestMaterialAtHalfAlphaSetsReference64) {
    auto* tested = MakeStandard("cutout", 1, 0.5f);
    AddMaterial(skin, tested);
    // Gives the fourth subset, which had no material until now, the new one's name. This must come
    // before the notification, since the rebuild matches subsets to materials by name.
    skin->m_vecSubsets[3].m_strMaterial = "cutout";
    actor->NotifyInstances(5, 0);   // libraries changed: rebuilt
    // Goes through the skin instance because the fixture's library pointer still refers to the
    // library from before the rebuild.
    QV_MtlInstance* material = skinInstance->GetMaterialLibrary()->FindMaterial("cutout");
    ASSERT_NE(material, nullptr);
    world->device.ClearCalls();
    material->Render(&world->device, 1);
    std::vector<std::string> refs;
    for (const std::string& args : Texts(world->device, "SetRenderState")) {
        if (args.rfind("5 ", 0) == 0) refs.push_back(args);
    }
    EXPECT_EQ(refs, (std::vector<std::string>{"5 1", "5 64", "5 1"}));
    const auto shaders = Texts(world->device, "SetShader");
    ASSERT_EQ(shaders.size(), 1u);
    EXPECT_EQ(shaders[0].substr(0, 2), "1 ");   // alpha test on while drawing
}

// Every rebuild gives the previous textures back; release leaves none.
TEST_F(MaterialWorld, DataChangesAndReleaseDropEveryTextureReference) {
    CountingTextures& textures = *world->textures;
    // One base texture for each of the three bound materials.
    EXPECT_EQ(textures.live.size(), 3u);
    QV_MtlInstance* material = library->GetMaterial(0);
    // Each data change loads the texture again, so an instance that failed to drop its old handle
    // first would push the live count above three.
    for (int i = 0; i < 3; ++i) material->OnDataChange(0, 0);
    EXPECT_EQ(textures.live.size(), 3u);
    skin->NotifyInstances(0, 0);   // the skin instance ignores it
    actor->NotifyInstances(5, 0);  // new library instances for every skin
    EXPECT_EQ(textures.live.size(), 3u);
    world->engine.ReleaseInstance(instance);
    EXPECT_TRUE(textures.live.empty());
    EXPECT_EQ(textures.badReleases, 0);
}

// A layer takes two stages, one for its colour and one to combine it. With the base that makes
// three, so a device with two stages leaves the layer out entirely instead of using half of it,
// and its texture isn't held either.
TEST(QvMtlInstStandard, LayersNeedTextureTransformsAndFreeStages) {
    struct Case {
        int stages;
        bool usable;
        int wantStages;   // base, layer 1 colour + combine
    };
    const Case cases[] = {{8, true, 3}, {1, false, 1}, {2, true, 1}, {3, true, 3}};
    for (const Case& c : cases) {
        qv_test::ScopedLogCapture log;
        QV_VaSkin* skin = MakeQuadSkin("body", {"layered"}, 0);
        auto* material = MakeStandard("layered", 0, 1.0f);
        material->m_strLayer1Texture = "glow.bmp";
        material->m_byLayer1CoordMode = 4;
        AddMaterial(skin, material);
        auto actor = MakeActor(skin);
        InstanceWorld world;
        // The limits must be in place before the instance is made, because the stage list is built
        // while it binds.
        world.device.m_Ability.iMaxTextureBlendStages = c.stages;
        for (int i = 0; i < qv_graph::QVG_MAX_STAGES; ++i) world.device.m_aStageUsable[i] = c.usable && i < c.stages;
        QV_ActorInstance* instance = world.Instance(*actor);
        ASSERT_NE(instance, nullptr);
        auto* standard = dynamic_cast<QV_MtlInstStandard*>(instance->GetSkins()[0]->GetMaterialLibrary()->GetMaterial(0));
        ASSERT_NE(standard, nullptr);
        EXPECT_EQ(standard->GetRenderState().iStageCount, c.wantStages) << c.stages;
        if (c.wantStages == 3) {
            EXPECT_EQ(standard->GetRenderState().aStages[1].iTexCoordIndex, QV_TEXCOORD_CAMERA_POSITION);
            EXPECT_EQ(standard->GetRenderState().aStages[2].iColorOp, qv_graph::QVGTOP_ADD);
        }
        // The combine stage samples no texture, so three stages hold only two: the base and the
        // layer's colour.
        EXPECT_EQ(world.textures->live.size(), size_t(c.wantStages == 3 ? 2 : 1)) << c.stages;
    }
}

// Base and specular stages alone draw through the shared ps.1.0 program, made
// once per device: a material bound to another device gets its own.
TEST(QvMtlInstStandard, SharedPixelShaderPerDevice) {
    // The shader handle is shared by all standard materials and outlives the first run's device.
    // The second run has a new device and must see one creation of its own; reusing the old handle
    // would record none.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        qv_test::ScopedLogCapture log;
        QV_VaSkin* skin = MakeQuadSkin("body", {"shiny"}, 0);
        auto* shiny = MakeStandard("shiny", 0, 1.0f);
        shiny->m_bySpecularMode = 2;
        shiny->m_strSpecularTexture = "spec.bmp";
        AddMaterial(skin, shiny);
        auto actor = MakeActor(skin);
        InstanceWorld world;
        world.device.m_Ability.bPixelShader = true;
        world.device.m_Ability.wPixelShaderMajor = 1;
        QV_ActorInstance* instance = world.Instance(*actor);
        ASSERT_NE(instance, nullptr);
        EXPECT_EQ(world.device.CallsNamed("CreatePixelShader").size(), 1u);
        world.device.ClearCalls();
        instance->Render(&world.device, 3);
        const auto shaders = world.device.CallsNamed("SetPixelShader");
        // The program is set for the draw and then cleared with 0, so that later draws don't
        // inherit it.
        ASSERT_EQ(shaders.size(), 2u);
        EXPECT_NE(shaders[0].args, "0");
        EXPECT_EQ(shaders[1].args, "0");
    }
}

// A blend material mixes its second texture (kept in TEMP) and its base
// texture through the mask, then takes the lighting; the weight is the
// texture factor's colour.
TEST(QvMtlInstBlend, StagesWeightAndTransparency) {
    struct Case {
        const char* mask;
        int blend;
        float opacity;
        int stages;
        bool transparent;
    };
    // Without a mask the mixing stage drops out, leaving three stages instead of four. Either a
    // blend mode of 3 or an opacity of 0.5 is enough to make the material transparent.
    const Case cases[] = {{"mask.bmp", 0, 1.0f, 4, false}, {"", 0, 1.0f, 3, false}, {"mask.bmp", 3, 1.0f, 4, true},
                          {"mask.bmp", 0, 0.5f, 4, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mask) + " " + std::to_string(c.blend));
        qv_test::ScopedLogCapture log;
        QV_VaSkin* skin = MakeQuadSkin("ground", {"mix"}, 0);
        auto* mix = new QV_MtlBlend();
        mix->m_strName = "mix";
        mix->m_strBaseTexture = "grass.bmp";
        mix->m_strSecondTexture = "rock.bmp";
        mix->m_strMaskTexture = c.mask;
        mix->m_render.m_iBlendMode = c.blend;
        mix->m_baseValue.m_fBlendWeight = 0.25f;
        mix->m_baseValue.m_color.m_fOpacity = c.opacity;
        AddMaterial(skin, mix);
        auto actor = MakeActor(skin);
        InstanceWorld world;
        QV_ActorInstance* instance = world.Instance(*actor);
        ASSERT_NE(instance, nullptr);
        QV_MtlInstance* material = instance->GetSkins()[0]->GetMaterialLibrary()->GetMaterial(0);
        ASSERT_NE(dynamic_cast<QV_MtlInstBlend*>(material), nullptr);
        const QvgRenderState& state = material->GetRenderState();
        ASSERT_EQ(state.iStageCount, c.stages);
        EXPECT_EQ(state.aStages[0].iResultArg, qv_graph::QVGTA_TEMP);
        EXPECT_EQ(state.aStages[1].iColorOp, qv_graph::QVGTOP_SELECTARG1);
        if (c.stages == 4) {
            EXPECT_EQ(state.aStages[2].iColorOp, qv_graph::QVGTOP_LERP);
            EXPECT_EQ(state.aStages[2].iColorArg0, qv_graph::QVGTA_TEMP);
        }
        EXPECT_EQ(state.aStages[c.stages - 1].iColorOp, qv_graph::QVGTOP_MODULATE);
        EXPECT_EQ(state.aStages[c.stages - 1].iColorArg2, qv_graph::QVGTA_DIFFUSE);
        EXPECT_EQ(material->IsTransparent(), c.transparent);
        EXPECT_EQ(material->GetTexCoordMode(), 0);
        world.device.ClearCalls();
        material->Render(&world.device, 3);
        // The texture factor holds the opacity in its top byte and the weight in the other three.
        // Both are scaled by 255 and cut down, not rounded: 0.5 gives 127.5 and so 0x7F, and 0.25
        // gives 63.75 and so 0x3F.
        const auto shaders = world.device.CallsNamed("SetShader");
        ASSERT_EQ(shaders.size(), 1u);
        // Weight 0.25 -> 63 in each colour channel.
        EXPECT_NE(shaders[0].args.find(c.opacity == 1.0f ? "0xFF3F3F3F" : "0x7F3F3F3F"), std::string::npos)
            << shaders[0].args;
        // The last stage multiplies by the lighting and samples no texture, so there is one
        // texture fewer than there are stages.
        EXPECT_EQ(world.textures->live.size(), size_t(c.stages - 1));
    }
}

// At 33 ms a frame, 495 ms reaches frame 15, halfway between the keys at 0 and 30, and so an
// opacity of 0.5. Another 495 ms reaches frame 30, which wraps to frame 0, so the last key's value
// of 1.0 isn't shown at that moment.
TEST(QvMtlInstStandard, TimeAnimationStepsAt33MsAndLoopsBeforeTheLastKey) {
    qv_test::ScopedLogCapture log;
    QV_VaSkin* skin = MakeQuadSkin("body", {"pulse", "still"}, 0);
    auto* pulse = MakeStandard("pulse", 0, 1.0f);
    SMtlStandardKey key;
    key.m_color.m_fOpacity = 0.0f;
    pulse->m_track.Keys().push_back(key);
    key.m_dwFrame = 30;
    key.m_color.m_fOpacity = 1.0f;
    pulse->m_track.Keys().push_back(key);
    auto* still = MakeStandard("still", 0, 0.7f);
    // The key object is reused, so its frame must go back to 0 here after the 30 set for the other
    // track.
    key.m_dwFrame = 0;
    key.m_color.m_fOpacity = 0.2f;
    still->m_track.Keys().push_back(key);   // one key: never changes the values
    AddMaterial(skin, pulse);
    AddMaterial(skin, still);
    auto actor = MakeActor(skin);
    InstanceWorld world;
    QV_ActorInstance* instance = world.Instance(*actor);
    ASSERT_NE(instance, nullptr);
    QV_MtlLibInstance* library = instance->GetSkins()[0]->GetMaterialLibrary();
    auto* animated = dynamic_cast<QV_MtlInstStandard*>(library->FindMaterial("pulse"));
    auto* fixed = dynamic_cast<QV_MtlInstStandard*>(library->FindMaterial("still"));
    ASSERT_NE(animated, nullptr);
    ASSERT_NE(fixed, nullptr);
    EXPECT_TRUE(animated->IsTimeAnimated());
    EXPECT_FALSE(animated->IsFrameAnimated());
    library->Update(495);
    EXPECT_FLOAT_EQ(animated->GetValues().m_color.m_fOpacity, 0.5f);   // frame 15
    // Still the material's base value of 0.7: the lone key's 0.2 is not applied, even though the
    // clock has passed its frame.
    EXPECT_FLOAT_EQ(fixed->GetValues().m_color.m_fOpacity, 0.7f);
    library->Update(495);
    EXPECT_FLOAT_EQ(animated->GetValues().m_color.m_fOpacity, 0.0f);   // frame 0 again
}

}  // namespace
