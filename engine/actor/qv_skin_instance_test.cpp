/*
 * Builds small quad actors in memory, draws or queries them through an instance, and checks what
 * comes out. Rendering is judged from the calls that a null device records, so nothing needs a
 * screen: a test clears the recorded calls, renders once or more, then compares call names, counts
 * and argument strings. The ray, silhouette and lighting tests read results computed on the
 * processor instead. Flags and indices that matter when the instance is made are set on the skin
 * before the world makes it, while the engine's switches and the actor's shadow mode are changed
 * afterwards, between draws.
 */
#include "qv_skin_instance.h"

#include "qv_actor_inst_test_util.h"
#include "qv_actor_instance.h"
#include "qv_mtl_instance.h"
#include "qv_test_log.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace qv_base;
using namespace qv_actor_test;

// Turns the recorded ApplyVertexFormat calls into numbers, in call order, so a test can compare
// them with the QV_SKIN_FVF codes. The recorded text has to begin with a decimal number, as
// std::stoul throws on anything else.
std::vector<uint32_t> Formats(const qv_graph::QvgDeviceNull& device) {
    std::vector<uint32_t> out;
    for (const auto& call : device.CallsNamed("ApplyVertexFormat")) out.push_back(uint32_t(std::stoul(call.args)));
    return out;
}

// Covers the bytes a static skin keeps from its first build. A record with colours takes 12 bytes
// of position, 12 of normal, 4 of colour and 8 of texture coordinates, which makes 36.
TEST(QvSkinInstance, StaticSkinWithOwnColoursKeepsOneExtraRecordOf36Bytes) {
    qv_test::ScopedLogCapture log;
    QV_VaSkin* skin = MakeQuadSkin("body", {"opaque"}, 0);
    skin->m_vecVertexColors = {0xFF000001, 0xFF000002, 0xFF000003, 0xFF000004};
    AddMaterial(skin, MakeStandard("opaque", 0, 1.0f));
    auto actor = MakeActor(skin);
    InstanceWorld world;
    QV_ActorInstance* instance = world.Instance(*actor);
    ASSERT_NE(instance, nullptr);
    QV_SkinInstance* s = instance->GetSkins()[0];
    ASSERT_TRUE(s->HasStaticBuffers());
    const std::vector<uint8_t>& bytes = s->GetStaticVertexBytes();
    // Four corners and the zeroed vertex after the last give 5 records, 180 bytes in all.
    ASSERT_EQ(bytes.size(), 36u * 5u);
    uint32_t colour = 0;
    std::memcpy(&colour, bytes.data() + 36 * 2 + 24, 4);   // position, normal, colour
    EXPECT_EQ(colour, 0xFF000003u);
    float u = 0;
    // Record 1 starts at byte 36 and its u follows 12 + 12 + 4 = 28 bytes of other fields, so it
    // is read at byte 64. memcpy is used because the buffer holds plain bytes.
    std::memcpy(&u, bytes.data() + 36 * 1 + 28, 4);
    EXPECT_FLOAT_EQ(u, 1.0f);
    // A skin with colours of its own refuses another source.
    std::vector<uint32_t> other(4, 0);
    EXPECT_FALSE(s->SetVertexColorSource(&other, 0));
    // Making the instance may already have recorded calls, so they are dropped here and the counts
    // below belong to the one Render.
    world.device.ClearCalls();
    instance->Render(&world.device, 3);
    EXPECT_EQ(Formats(world.device), std::vector<uint32_t>{QV_SKIN_FVF_COLOUR});
    EXPECT_EQ(world.device.CallsNamed("DrawIndexPrimitive").size(), 1u);
}

// A dynamic skin rebuilds its vertices only when the texture mode changes
// from one drawn subset to the next.
TEST(QvSkinInstance, DynamicSkinRefillsPerChangeOfTextureMode) {
    qv_test::ScopedLogCapture log;
    // Four subsets in the order plain, shiny, shiny2, plain2 give one change of layout into the
    // pair, none inside it and one on leaving it.
    QV_VaSkin* skin = MakeQuadSkin("cape", {"plain", "shiny", "shiny2", "plain2"}, 2);
    AddMaterial(skin, MakeStandard("plain", 0, 1.0f));
    for (const char* name : {"shiny", "shiny2"}) {
        // A first-layer texture with coordinate mode 1 makes the material need a second coordinate
        // set, which is what moves its draw from format 21 to format 37.
        auto* shiny = MakeStandard(name, 0, 1.0f);
        shiny->m_strLayer1Texture = "glow.bmp";
        shiny->m_byLayer1CoordMode = 1;
        AddMaterial(skin, shiny);
    }
    AddMaterial(skin, MakeStandard("plain2", 0, 1.0f));
    auto actor = MakeActor(skin);
    InstanceWorld world;
    QV_ActorInstance* instance = world.Instance(*actor);
    ASSERT_NE(instance, nullptr);
    QV_SkinInstance* s = instance->GetSkins()[0];
    EXPECT_FALSE(s->IsStatic());
    EXPECT_FALSE(s->HasStaticBuffers());
    world.device.ClearCalls();
    // The fill time adds up over the engine's life, so its value is taken before the draw. The
    // later check accepts an equal value, because a fill this small may not register on the clock.
    const double fills = world.engine.GetStatistics()->m_dStreamFillTime;
    instance->Render(&world.device, 2);
    // The format is applied for every draw: 37 appears twice although the two shiny subsets share
    // one layout. A reader counting refills must not take the length of this list for their
    // number.
    EXPECT_EQ(Formats(world.device), (std::vector<uint32_t>{QV_SKIN_FVF, QV_SKIN_FVF_TEX2, QV_SKIN_FVF_TEX2,
                                                            QV_SKIN_FVF}));
    EXPECT_EQ(world.device.CallsNamed("DrawIndexPrimitive").size(), 4u);
    EXPECT_GE(world.engine.GetStatistics()->m_dStreamFillTime, fills);
    // The second coordinate of mode 1 is the normal's (x, y).
    const std::vector<uint8_t> bytes = s->BuildVertexBytes(1);
    // 40 bytes are position 12, normal 12 and two coordinate sets of 8 each. With the extra record
    // that makes 200 bytes.
    ASSERT_EQ(bytes.size(), 40u * 5u);
    // Built again into a vector kept from other modes (as a frame does), the
    // bytes are a fresh build's, the zeroed vertex after the last included.
    std::vector<uint8_t> kept(1000, 0xAB);
    // The order makes the layouts alternate instead of growing steadily, so a result also has to
    // overwrite what a different mode left. Mode -1 lies outside 0..3 and must still get the same
    // answer from both forms and from GetStride.
    for (const int mode : {1, 0, 3, -1, 2}) {
        s->BuildVertexBytes(mode, kept);
        // The skin has no colours and no colour source was set, so the stride is asked for without
        // colours.
        const size_t stride = size_t(QV_SkinInstance::GetStride(mode, false));
        ASSERT_EQ(kept.size(), stride * 5u) << mode;
        EXPECT_EQ(kept, s->BuildVertexBytes(mode)) << mode;
        EXPECT_TRUE(std::all_of(kept.end() - std::ptrdiff_t(stride), kept.end(), [](uint8_t b) { return b == 0; }))
            << mode;
    }
    // Deform moves the vertices to the frame.
    instance->UpdateBones(1.0f);
    // Reading through a pointer that is not const picks the writable GetVertices, which first
    // skins a waiting pose and then marks the kept bounds as out of date.
    EXPECT_FLOAT_EQ(s->GetVertices()[0].m_vPosition.x, 1.0f);
}

// Takes one help skin through the conditions that decide whether it is drawn: the engine's help
// switch, the static pass and the dynamic pass. The shader and render state of the one draw that
// gets through are then compared.
TEST(QvSkinInstance, HelpSkinDrawsGreenWireframeOnlyInTheDynamicPassWhenSwitchedOn) {
    qv_test::ScopedLogCapture log;
    QV_VaSkin* skin = MakeQuadSkin("helper", {"plain"}, 0);
    skin->m_bHelp = true;
    AddMaterial(skin, MakeStandard("plain", 0, 1.0f));
    auto actor = MakeActor(skin);
    InstanceWorld world;
    QV_ActorInstance* instance = world.Instance(*actor);
    ASSERT_NE(instance, nullptr);
    world.device.ClearCalls();
    instance->Render(&world.device, 3);
    EXPECT_TRUE(world.device.CallsNamed("DrawIndexPrimitive").empty());   // help switch off
    world.engine.m_bHelp = true;
    // The calls were not cleared since the first Render, so the empty list below speaks for both
    // draws. The switch is on by now, which leaves the static pass as the reason that nothing is
    // drawn.
    instance->RenderStatic(&world.device, 3);
    EXPECT_TRUE(world.device.CallsNamed("DrawIndexPrimitive").empty());   // help skins are not static
    skin->m_vecFrames.resize(1);   // a frame makes it dynamic
    world.device.ClearCalls();
    instance->RenderDynamic(&world.device, 3);
    EXPECT_EQ(world.device.CallsNamed("DrawIndexPrimitive").size(), 1u);
    const auto shaders = world.device.CallsNamed("SetShader");
    ASSERT_EQ(shaders.size(), 1u);
    // The colour argument 0xFF00FF00 is opaque green, with alpha in the top byte.
    EXPECT_EQ(shaders[0].args, "0 1 0 4 5 0xFF00FF00 1");
    std::vector<std::string> fills;
    for (const auto& call : world.device.CallsNamed("SetRenderState")) {
        // A match at position 0 means the text starts with the state number, and the space after
        // 14 keeps out longer numbers such as 140.
        if (call.args.rfind("14 ", 0) == 0) fills.push_back(call.args);
    }
    // State 14 goes to 2 for the help draw and then to 0, so the draws that follow do not inherit
    // the wireframe.
    EXPECT_EQ(fills, (std::vector<std::string>{"14 2", "14 0"}));
}

// Shoots rays along z at a quad lying in the plane z = 0 and facing +z. The free function and the
// instance's RayTrack get the same rays and must agree.
TEST(QvRayIntersectMesh, BackFacesNeedTwoSided) {
    qv_test::ScopedLogCapture log;
    QV_VaSkin* skin = MakeQuadSkin("body", {"plain"}, 0);
    auto actor = MakeActor(skin);
    InstanceWorld world;
    QV_ActorInstance* instance = world.Instance(*actor);
    ASSERT_NE(instance, nullptr);
    struct Case {
        QvVector3 origin, direction;
        bool twoSided, hit;
    };
    // With unit directions and origins at z = 5 or -5, a hit lies at distance 5 from either side.
    // The last ray passes at (3, 3), beside the quad, so it misses even when back faces count.
    const Case cases[] = {
        {{0.25f, 0.5f, 5}, {0, 0, -1}, false, true},    // the front
        {{0.25f, 0.5f, -5}, {0, 0, 1}, false, false},   // the back
        {{0.25f, 0.5f, -5}, {0, 0, 1}, true, true},
        {{3, 3, 5}, {0, 0, -1}, true, false},            // beside it
    };
    for (const Case& c : cases) {
        float distance = -1;
        QvVector3 normal(0, 0, 0);
        const bool hit = qvRayIntersectMesh(instance->GetSkins()[0], c.origin, c.direction, &distance, c.twoSided,
                                            &normal);
        EXPECT_EQ(hit, c.hit) << c.origin.z << " " << c.twoSided;
        // RayTrack answers 0 for a hit and 1 for a miss, the reverse of a bool, so its result must
        // not be used directly as a condition. It gets the same distance variable as the call
        // before it.
        EXPECT_EQ(instance->RayTrack(c.origin, c.direction, &distance, c.twoSided, nullptr), c.hit ? 0.0f : 1.0f);
        if (hit) {
            EXPECT_NEAR(distance, 5.0f, 1e-4f);
            // The normal is a cross product of two edges, so its length is twice the triangle's
            // area and not 1. The test therefore asks just that z is not zero.
            EXPECT_NE(normal.z, 0.0f);
        }
    }
    // This ray would hit the quad, so the name alone makes the first call fail. RayTrackSkin
    // returns a bool, unlike RayTrack, and both calls pass null for the distance and the normal.
    EXPECT_FALSE(instance->RayTrackSkin("nothing", {0.25f, 0.5f, 5}, {0, 0, -1}, nullptr, false, nullptr));
    EXPECT_TRUE(instance->RayTrackSkin("body", {0.25f, 0.5f, 5}, {0, 0, -1}, nullptr, false, nullptr));
}

// Indices that point past the vertices (damaged data) are skipped by the ray test.
TEST(QvRayIntersectMesh, IgnoresIndicesPastTheVertices) {
    qv_test::ScopedLogCapture log;
    QV_VaSkin* skin = MakeQuadSkin("body", {"plain"}, 0);
    // The quad has 4 vertices, so index 90 spoils the first triangle while 0, 2, 3 stays whole.
    // The damage is done before the instance is made.
    skin->m_vecSubsets[0].m_vecIndices = {0, 1, 90, 0, 2, 3};
    auto actor = MakeActor(skin);
    InstanceWorld world;
    QV_ActorInstance* instance = world.Instance(*actor);
    ASSERT_NE(instance, nullptr);
    // The point (0.25, 0.75) lies in the triangle 0, 2, 3, which must still be found after the
    // damaged one. The point (0.75, 0.25) lies in the half that the damaged triangle should have
    // covered, so the ray passes through.
    EXPECT_TRUE(instance->RayTrack({0.25f, 0.75f, 5}, {0, 0, -1}, nullptr, false, nullptr) == 0.0f);
    EXPECT_TRUE(instance->RayTrack({0.75f, 0.25f, 5}, {0, 0, -1}, nullptr, false, nullptr) == 1.0f);
}

// The shadow pass: blend 2 blends additively with the base texture's alpha,
// 3 and 4 draw nothing, the others a flat grey; only with shadow mode 2.
TEST(QvMtlLibInstance, ShadowDrawFollowsTheBlendMode) {
    qv_test::ScopedLogCapture log;
    QV_VaSkin* skin = MakeQuadSkin("body", {"solid", "blended", "added", "cut"}, 0);
    AddMaterial(skin, MakeStandard("solid", 0, 1.0f));
    AddMaterial(skin, MakeStandard("blended", 2, 1.0f));
    AddMaterial(skin, MakeStandard("added", 3, 1.0f));
    AddMaterial(skin, MakeStandard("cut", 1, 1.0f));
    auto actor = MakeActor(skin);
    InstanceWorld world;
    QV_ActorInstance* instance = world.Instance(*actor);
    ASSERT_NE(instance, nullptr);
    world.device.ClearCalls();
    instance->RenderShadow(&world.device);
    std::vector<std::string> shaders;
    for (const auto& call : world.device.CallsNamed("SetShader")) shaders.push_back(call.args);
    // The three entries belong to solid, blended and cut, in subset order. The added subset, with
    // blend 3, sets no shader and draws nothing, which is why four subsets give three draws.
    EXPECT_EQ(shaders, (std::vector<std::string>{"0 0 0 4 5 0xFF7F7F7F 1", "0 0 1 4 1 0xFF7F7F7F 1",
                                                 "1 0 0 4 5 0xFF7F7F7F 1"}));
    EXPECT_EQ(world.device.CallsNamed("DrawIndexPrimitive").size(), 3u);
    actor->m_iShadowMode = 1;
    world.device.ClearCalls();
    instance->RenderShadow(&world.device);
    // The whole call list is empty, not just the draws: with shadow mode 1 the pass leaves the
    // device's state alone.
    EXPECT_TRUE(world.device.GetCalls().empty());
}

// The silhouette draws every subset of the skins that are not help skins as
// bare triangles at the instance's world matrix, with no material or shader
// of its own, and only for an actor that casts a shadow while the engine's
// shadow switch is on.
TEST(QvActorInstance, SilhouetteDrawsBareSubsetsOfTheVisibleSkins) {
    qv_test::ScopedLogCapture log;
    QV_VaSkin* body = MakeQuadSkin("body", {"solid", "blended"}, 0);
    AddMaterial(body, MakeStandard("solid", 0, 1.0f));
    AddMaterial(body, MakeStandard("blended", 2, 1.0f));
    auto actor = MakeActor(body);
    QV_VaSkin* help = MakeQuadSkin("help", {"solid"}, 0);
    help->m_bHelp = true;
    help->m_byOrigin = QV_ObjectData::ORIGIN_EMBEDDED;
    actor->m_vecSkins.push_back(help);
    InstanceWorld world;
    QV_ActorInstance* instance = world.Instance(*actor);
    ASSERT_NE(instance, nullptr);
    // Vectors are rows here, so row 3 holds the translation and this moves the instance by 40
    // along x. The same value is read back below as m[12], which is 3 * 4 + 0.
    instance->GetMatrix().Set(3, 0, 40.0f);
    instance->Update(0);
    world.device.ClearCalls();
    instance->RenderSilhouette(&world.device);
    // The body has two subsets and the help skin one, so a third draw would mean that the help
    // skin got in.
    EXPECT_EQ(world.device.CallsNamed("DrawIndexPrimitive").size(), 2u);
    EXPECT_TRUE(world.device.CallsNamed("SetMaterialRGBA").empty());
    EXPECT_TRUE(world.device.CallsNamed("SetShader").empty());
    qv_base::QvMatrix16 drawnAt;
    ASSERT_TRUE(world.device.GetTransform(qv_graph::QVGTS_WORLD, &drawnAt));
    EXPECT_FLOAT_EQ(drawnAt.m[12], 40.0f);

    // The same triangles on the processor: the body's vertices moved by the
    // world matrix, every subset's indices after any positions already there.
    std::vector<float> xyz{1.0f, 2.0f, 3.0f};
    std::vector<uint32_t> indices;
    instance->AppendSilhouette(xyz, indices);
    const QV_SkinInstance* drawn = instance->FindSkinInstance("body");
    ASSERT_NE(drawn, nullptr);
    // The pointer is const, so this read leaves the instance's kept bounds valid.
    const auto& vertices = drawn->GetVertices();
    ASSERT_EQ(xyz.size(), 3 + vertices.size() * 3);
    for (size_t i = 0; i < vertices.size(); ++i) {
        EXPECT_FLOAT_EQ(xyz[3 + i * 3], vertices[i].m_vPosition.x + 40.0f) << i;
        EXPECT_FLOAT_EQ(xyz[3 + i * 3 + 1], vertices[i].m_vPosition.y) << i;
    }
    size_t wanted = 0;
    for (const auto& subset : body->m_vecSubsets) wanted += subset.m_vecIndices.size();
    ASSERT_EQ(indices.size(), wanted);
    EXPECT_EQ(indices[0], 1u + body->m_vecSubsets[0].m_vecIndices[0]);

    // With the engine's switch off, both the device form and the processor form must give nothing.
    // Just the index list is cleared, as that is the one examined.
    world.engine.m_bShadow = false;
    world.device.ClearCalls();
    instance->RenderSilhouette(&world.device);
    EXPECT_TRUE(world.device.CallsNamed("DrawIndexPrimitive").empty());
    indices.clear();
    instance->AppendSilhouette(xyz, indices);
    EXPECT_TRUE(indices.empty());
    // The engine's switch goes back on, so that the actor's shadow mode is the one thing left to
    // stop the silhouette.
    world.engine.m_bShadow = true;
    actor->m_iShadowMode = 1;
    instance->RenderSilhouette(&world.device);
    EXPECT_TRUE(world.device.CallsNamed("DrawIndexPrimitive").empty());
    instance->AppendSilhouette(xyz, indices);
    EXPECT_TRUE(indices.empty());
}

// One lit colour per vertex of the non-help skins, in skin order, ready for
// SetVertexColors.
TEST(QvSkinInstance, VertexLightingGivesAListThatSetVertexColorsTakes) {
    qv_test::ScopedLogCapture log;
    QV_VaSkin* skin = MakeQuadSkin("body", {"plain"}, 0);
    AddMaterial(skin, MakeStandard("plain", 0, 1.0f));
    auto actor = MakeActor(skin);
    QV_VaSkin* helper = MakeQuadSkin("helper", {}, 0);
    helper->m_bHelp = true;
    helper->m_byOrigin = QV_ObjectData::ORIGIN_EMBEDDED;
    actor->m_vecSkins.push_back(helper);
    InstanceWorld world;
    QV_ActorInstance* instance = world.Instance(*actor);
    ASSERT_NE(instance, nullptr);
    qv_graph::QvgLight sun;
    sun.iType = qv_graph::QVGLIGHT_DIRECTIONAL;
    sun.fDiffuseR = sun.fDiffuseG = sun.fDiffuseB = 1.0f;
    // The light travels along -z and meets the quad's +z normals head on. The cosine is 1, and
    // with diffuse 1 and no ambient light each colour channel reaches 255.
    sun.vDirection = QvVector3(0, 0, -1);
    QvMatrix16 world16;
    world16.SetIdentity();
    std::vector<uint32_t> colours;
    instance->ComputeVertexLighting(world16, colours, &sun, QvVector3(0, 0, 0));
    // Four colours for two quads: the helper's vertices are left out of the list.
    ASSERT_EQ(colours.size(), 4u);
    // The mask drops the alpha byte, so the test does not fix its value.
    EXPECT_EQ(colours[0] & 0x00FFFFFFu, 0x00FFFFFFu);   // facing the light
    EXPECT_TRUE(instance->SetVertexColors(&colours));
    EXPECT_TRUE(instance->GetSkins()[0]->HasColorSource());
    // SetVertexColors has to skip the same help skins that the lighting skipped, otherwise the
    // entries would shift against the skins that follow.
    EXPECT_FALSE(instance->GetSkins()[1]->HasColorSource());
}

}  // namespace
