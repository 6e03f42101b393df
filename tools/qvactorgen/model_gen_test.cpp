#include "model_gen.h"

#include "qv_actor.h"
#include "qv_actor_inst_test_util.h"
#include "qv_actor_instance.h"
#include "qv_material.h"
#include "qv_object_data.h"
#include "qv_skin.h"
#include "qv_test_files.h"
#include "qv_test_log.h"
#include "qvm_collision.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>

using namespace qv_base;

namespace {

std::unique_ptr<QV_Actor> LoadActor(const std::filesystem::path& path) {
    std::unique_ptr<QV_ObjectData> data(qvLoadObjectData(path.c_str()));
    auto* actor = dynamic_cast<QV_Actor*>(data.get());
    if (actor != nullptr) (void)data.release();
    return std::unique_ptr<QV_Actor>(actor);
}

const QV_Skin* SkinNamed(const QV_Actor& actor, const char* name) {
    for (const QV_Skin* skin : actor.m_vecSkins)
        if (skin->m_strName == name) return skin;
    return nullptr;
}

// The nearest front face of the skin the ray meets; -1 for none.
float FirstHit(const QV_Skin& skin, const QvVector3& origin, const QvVector3& direction) {
    std::vector<SSkinVertex> vertices;
    const_cast<QV_Skin&>(skin).GetVertices(vertices);
    float best = -1.0f;
    for (const SSkinSubset& subset : skin.m_vecSubsets) {
        for (size_t i = 0; i + 2 < subset.m_vecIndices.size(); i += 3) {
            float t = 0.0f;
            if (qvmIntersectRayTriangle(origin, direction, vertices[subset.m_vecIndices[i]].m_vPosition,
                                        vertices[subset.m_vecIndices[i + 1]].m_vPosition,
                                        vertices[subset.m_vecIndices[i + 2]].m_vPosition, &t) &&
                t >= 0.0f && (best < 0.0f || t < best))
                best = t;
        }
    }
    return best;
}

TEST(ModelGenerator, EveryModelReadsBackWithItsBoxPoseAndMaterials) {
    qv_test::ScratchDir dir("qvmodelgen");
    std::vector<std::string> written;
    std::ostringstream err;
    ASSERT_TRUE(qvMakeModelData(dir.Path().string(), written, err)) << err.str();
    ASSERT_EQ(written.size(), 9u);
    qv_test::ScopedLogCapture capture;
    for (const std::string& name : written) {
        SCOPED_TRACE(name);
        const qv_test::Bytes bytes = qv_test::ReadFileBytes(dir.Path() / name);
        std::unique_ptr<QV_ObjectData> object(qvReadObjectDataFromMemory(bytes.data(), bytes.size()));
        ASSERT_TRUE(object) << capture.Text();
        EXPECT_EQ(qvWriteObjectDataToMemory(*object), bytes);
        auto* actor = dynamic_cast<QV_Actor*>(object.get());
        ASSERT_NE(actor, nullptr);
        EXPECT_NE(actor->FindPose("scene"), nullptr);
        ASSERT_EQ(actor->m_vecFrameBoxes.size(), 1u);
        const SFrameBox& box = actor->m_vecFrameBoxes[0];
        // Every vertex inside the first frame's box; every subset's material present.
        for (QV_Skin* skin : actor->m_vecSkins) {
            std::vector<SSkinVertex> vertices;
            skin->GetVertices(vertices);
            ASSERT_FALSE(vertices.empty());
            for (const SSkinVertex& v : vertices)
                for (int a = 0; a < 3; ++a)
                    EXPECT_LE(std::fabs(v.m_vPosition[a] - box.m_vCentre[a]), box.m_vSize[a] + 1e-3f);
            for (const SSkinSubset& subset : skin->m_vecSubsets) {
                EXPECT_NE(skin->m_pMaterialLib->FindMaterial(subset.m_strMaterial.c_str()), nullptr)
                    << subset.m_strMaterial;
                for (uint16_t index : subset.m_vecIndices) EXPECT_LT(index, vertices.size());
            }
        }
    }
    // A second run writes the same bytes.
    qv_test::ScratchDir again("qvmodelgen");
    std::vector<std::string> second;
    ASSERT_TRUE(qvMakeModelData(again.Path().string(), second, err));
    for (const std::string& name : written)
        EXPECT_EQ(qv_test::ReadFileBytes(again.Path() / name), qv_test::ReadFileBytes(dir.Path() / name)) << name;
}

// Faces point outward (a one-sided ray from outside meets them) and the gate
// and the well carry their parts as help skins.
TEST(ModelGenerator, FacesPointOutAndPartsAreHelpSkins) {
    qv_test::ScratchDir dir("qvmodelgen");
    std::vector<std::string> written;
    std::ostringstream err;
    ASSERT_TRUE(qvMakeModelData(dir.Path().string(), written, err)) << err.str();
    std::unique_ptr<QV_Actor> gate = LoadActor(dir.Path() / "scene/actor/town_gate.qva");
    std::unique_ptr<QV_Actor> well = LoadActor(dir.Path() / "scene/actor/well.qva");
    std::unique_ptr<QV_Actor> rock = LoadActor(dir.Path() / "scene/actor/rock.qva");
    ASSERT_TRUE(gate && well && rock);
    const QV_Skin* walk = SkinNamed(*gate, "hss_w");
    const QV_Skin* body = SkinNamed(*gate, "hss_hc");
    const QV_Skin* hit = SkinNamed(*well, "hss_h");
    ASSERT_TRUE(walk && body && hit);
    EXPECT_TRUE(walk->m_bHelp && body->m_bHelp && hit->m_bHelp);
    EXPECT_FALSE(SkinNamed(*gate, "gate")->m_bHelp);
    const QvVector3 down(0, 0, -1);
    const struct {
        const QV_Skin* skin;
        QvVector3 origin, direction;
        float distance;
    } cases[] = {
        {walk, {0, 0, 400}, down, 100.0f},                           // the walkable top at 300
        {walk, {0, 0, 200}, {0, 0, 1}, -1.0f},                       // not from below
        {body, {500, 0, 100}, {-1, 0, 0}, 350.0f},                   // the hit body's side at x 150
        {SkinNamed(*gate, "gate"), {500, 0, 100}, {-1, 0, 0}, 370.0f},   // the pillar at x 130
        {SkinNamed(*gate, "gate"), {0, 0, 100}, {-1, 0, 0}, 90.0f},      // through the arch: the inner side
        {SkinNamed(*gate, "gate"), {-110, 0, 100}, {-1, 0, 0}, -1.0f},   // inside a pillar: only back faces
        {SkinNamed(*well, "well"), {0, 0, 400}, down, -2.0f},        // the roof
        {SkinNamed(*rock, "rock"), {0, 0, 100}, down, -2.0f},
        {SkinNamed(*rock, "rock"), {0, 100, 5}, {0, -1, 0}, -2.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.skin->m_strName << " from " << c.origin.x << ", " << c.origin.y << ", "
                                        << c.origin.z);
        const float t = FirstHit(*c.skin, c.origin, c.direction);
        if (c.distance == -2.0f)
            EXPECT_GT(t, 0.0f);
        else
            EXPECT_NEAR(t, c.distance, 1e-3f);
    }
}

// The trees, rocks and boulders carry a hit part (a help skin): what stops
// the camera's pick, met from the side at the trunk's height and from above.
TEST(ModelGenerator, TreesAndRocksHaveHitParts) {
    qv_test::ScratchDir dir("qvmodelgen");
    std::vector<std::string> written;
    std::ostringstream err;
    ASSERT_TRUE(qvMakeModelData(dir.Path().string(), written, err)) << err.str();
    for (const char* name : {"tree_pine", "tree_birch", "rock", "boulder"}) {
        SCOPED_TRACE(name);
        std::unique_ptr<QV_Actor> actor = LoadActor(dir.Path() / (std::string("scene/actor/") + name + ".qva"));
        ASSERT_TRUE(actor);
        const QV_Skin* hit = SkinNamed(*actor, "hss_h");
        ASSERT_NE(hit, nullptr);
        EXPECT_TRUE(hit->m_bHelp);
        EXPECT_GT(FirstHit(*hit, QvVector3(400, 0, 10), QvVector3(-1, 0, 0)), 0.0f);
        EXPECT_GT(FirstHit(*hit, QvVector3(0, 0, 1000), QvVector3(0, 0, -1)), 0.0f);
    }
}

// The character stages hang the character on the platform's bone "Box01":
// the dais has it, upright, under the root, at the middle of its paved top,
// so a character standing there neither sinks in nor floats. The world's
// models have no such bone.
TEST(ModelGenerator, PlatformStandsTheCharacterOnItsTop) {
    qv_test::ScratchDir dir("qvmodelgen");
    std::vector<std::string> written;
    std::ostringstream err;
    ASSERT_TRUE(qvMakeModelData(dir.Path().string(), written, err)) << err.str();
    std::unique_ptr<QV_Actor> platform = LoadActor(dir.Path() / "scene/actor/role_platform.qva");
    ASSERT_TRUE(platform);
    ASSERT_EQ(platform->m_vecBones.size(), 2u);
    const SBone& bone = platform->m_vecBones[1];
    EXPECT_EQ(bone.m_strName, "Box01");
    EXPECT_EQ(bone.m_strParent, "root");
    ASSERT_TRUE(platform->ComputeSkeleton(0.0f));
    const QvMatrix12& at = bone.m_matCurrent;
    const float upright[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int k = 0; k < 9; ++k) EXPECT_FLOAT_EQ(at.m[k], upright[k]) << k;
    const QvVector3 stand = at.Row(3);
    EXPECT_FLOAT_EQ(stand.x, 0.0f);
    EXPECT_FLOAT_EQ(stand.y, 0.0f);
    // The top the ray from above meets first is the standing height, and the
    // top reaches well beyond a character's feet on every side.
    const QV_Skin* dais = SkinNamed(*platform, "role_platform");
    ASSERT_NE(dais, nullptr);
    const QvVector3 down(0, 0, -1);
    for (const QvVector3& from : {QvVector3(0, 0, 500), QvVector3(60, 0, 500), QvVector3(0, -60, 500)}) {
        SCOPED_TRACE(testing::Message() << from.x << ", " << from.y);
        EXPECT_NEAR(FirstHit(*dais, from, down), 500.0f - stand.z, 1e-3f);
    }
    EXPECT_GT(stand.z, 0.0f);
    // The stages' attach finds the bone: a character hung on it stands on the
    // top wherever the dais is placed; the world's well has no such bone.
    {
        std::unique_ptr<QV_Actor> well = LoadActor(dir.Path() / "scene/actor/well.qva");
        ASSERT_TRUE(well);
        platform->m_byOrigin = well->m_byOrigin = QV_ObjectData::ORIGIN_UNPOOLED;
        std::unique_ptr<QV_Actor> figure = qv_actor_test::MakeActor(nullptr);
        qv_actor_test::InstanceWorld world;   // gone before the actors it shows
        QV_ActorInstance* dais = world.Instance(*platform);
        QV_ActorInstance* role = world.Instance(*figure);
        QV_ActorInstance* wellShown = world.Instance(*well);
        ASSERT_TRUE(dais && role && wellShown);
        dais->SetPosition(100, -40, 5);
        ASSERT_TRUE(role->AttachTo(dais, "Box01"));
        EXPECT_EQ(role->GetParent(), dais);
        EXPECT_EQ(role->GetParentBoneName(), "Box01");
        world.engine.Update(0);
        const QvMatrix12 at = role->GetWorldMatrix();
        EXPECT_NEAR(at.Get(3, 0), 100.0f, 1e-3f);
        EXPECT_NEAR(at.Get(3, 1), -40.0f, 1e-3f);
        EXPECT_NEAR(at.Get(3, 2), 5.0f + stand.z, 1e-3f);
        EXPECT_FALSE(role->AttachTo(wellShown, "Box01"));
        EXPECT_NE(role->GetParent(), wellShown);
    }
    // Every other model keeps its one bone.
    for (const std::string& name : written) {
        if (name == "scene/actor/role_platform.qva") continue;
        std::unique_ptr<QV_Actor> other = LoadActor(dir.Path() / name);
        ASSERT_TRUE(other) << name;
        EXPECT_EQ(other->m_vecBones.size(), 1u) << name;
    }
}

}  // namespace
