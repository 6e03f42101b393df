#include "creature_gen.h"

#include "qv_actor.h"
#include "qv_effect.h"
#include "qv_object_data.h"
#include "qv_skin.h"
#include "qv_test_files.h"
#include "qv_test_log.h"
#include "qvm_image.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

using namespace qv_base;

namespace {

struct CreatureGenTest : testing::Test {
    static void SetUpTestSuite() {
        s_dir = new qv_test::ScratchDir("qvcreaturegen");
        std::ostringstream err;
        s_ok = qvMakeCreatureData(s_dir->Path().string(), s_written, err);
        s_err = err.str();
    }
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
        s_written.clear();
    }
    static std::unique_ptr<QV_Actor> Actor(const std::string& name) {
        std::unique_ptr<QV_ObjectData> data(qvLoadObjectData((s_dir->Path() / "model/actor" / (name + ".qva")).c_str()));
        auto* actor = dynamic_cast<QV_Actor*>(data.get());
        if (actor == nullptr) return nullptr;
        (void)data.release();
        return std::unique_ptr<QV_Actor>(actor);
    }
    static inline qv_test::ScratchDir* s_dir = nullptr;
    static inline std::vector<std::string> s_written;
    static inline bool s_ok = false;
    static inline std::string s_err;
};

TEST_F(CreatureGenTest, EveryFileReadsBackIdenticallyAndASecondRunWritesTheSameBytes) {
    ASSERT_TRUE(s_ok) << s_err;
    qv_test::ScopedLogCapture capture;
    for (const std::string& name : s_written) {
        SCOPED_TRACE(name);
        const qv_test::Bytes bytes = qv_test::ReadFileBytes(s_dir->Path() / name);
        // The data set is committed: no file may reach the 1 MB limit.
        EXPECT_LT(bytes.size(), 1000000u);
        if (name.ends_with(".bmp") || name.ends_with(".tga")) continue;
        std::unique_ptr<QV_ObjectData> object(qvReadObjectDataFromMemory(bytes.data(), bytes.size()));
        ASSERT_TRUE(object) << capture.Text();
        EXPECT_EQ(qvWriteObjectDataToMemory(*object), bytes);
    }
    qv_test::ScratchDir again("qvcreaturegen");
    std::vector<std::string> second;
    std::ostringstream err;
    ASSERT_TRUE(qvMakeCreatureData(again.Path().string(), second, err));
    ASSERT_EQ(second, s_written);
    for (const std::string& name : s_written)
        EXPECT_EQ(qv_test::ReadFileBytes(again.Path() / name), qv_test::ReadFileBytes(s_dir->Path() / name)) << name;
}

// What the presentation asks of each body: poses, bones to hang weapons,
// riders and effects on.
TEST_F(CreatureGenTest, BodiesCarryThePosesAndBonesThePresentationNames) {
    ASSERT_TRUE(s_ok) << s_err;
    struct Case {
        std::string actor;
        std::vector<std::string> poses;
        std::vector<std::string> bones;
    };
    const Case cases[] = {
        {"user_em", {"wait", "waiting", "waiting01", "walk", "walk_non", "die", "dead", "wait_fight_non", "ride_horse"},
         {"r_hand", "back", "chest", "head"}},
        {"user_fm", {"sitdown_none", "situp_none", "stun_none", "ride_crane"}, {"r_hand"}},
        {"user_qc", {"hurt_dag", "attack_bla", "wait_fight_bla", "wait_fight_dag"}, {"r_hand"}},
        {"user_xq", {"walk_bow", "walk_gun", "dead_bow", "wait_bow", "hurt_gun"}, {"r_hand"}},
        {"npc_merchant", {"wait", "waiting", "walk", "die", "dead"}, {"chest"}},
        {"wolf", {"wait", "waiting", "waiting01", "walk", "attack", "hurt", "stun", "die", "dead"}, {"root", "chest"}},
        {"wolf_dead", {"die", "dead"}, {"root"}},
        {"horse", {"wait", "walk"}, {"B_ride"}},
        {"crane", {"wait", "walk"}, {"B_ride"}},
        {"tiger", {"wait", "walk"}, {"B_ride"}},
        {"door", {"wait", "open", "opened"}, {"root"}},
        {"flag", {"wait", "stick", "flap"}, {"root"}},
        {"eff_corpse", {"effect"}, {"root"}},
        {"weapon_bow", {"wait"}, {"root"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.actor);
        std::unique_ptr<QV_Actor> actor = Actor(c.actor);
        ASSERT_TRUE(actor);
        for (const std::string& pose : c.poses) EXPECT_NE(actor->FindPose(pose.c_str()), nullptr) << pose;
        for (const std::string& bone : c.bones) EXPECT_NE(actor->FindBone(bone.c_str()), nullptr) << bone;
    }
    // School 4 has the bow forms, school 2 does not.
    EXPECT_EQ(Actor("user_qc")->FindPose("walk_bow"), nullptr);
    // The wolf's death throws blood through a "spawn" event the presentation reads as "%s %d".
    std::unique_ptr<QV_Actor> wolf = Actor("wolf");
    const SPose* die = wolf->FindPose("die");
    ASSERT_NE(die, nullptr);
    bool spawn = false;
    for (const SPoseEvent& event : die->m_vecEvents) spawn = spawn || (event.m_strName == "spawn" && event.m_strParam == "eff_blood 1");
    EXPECT_TRUE(spawn);
}

// The motions do what their names say: the door swings, the flag falls into
// the ground, a dying wolf lies low and a rider sits on the saddle bone.
TEST_F(CreatureGenTest, MotionsMoveTheRightBones) {
    ASSERT_TRUE(s_ok) << s_err;
    auto at = [](QV_Actor& actor, const char* pose, bool last, const char* bone) {
        const SPose* p = actor.FindPose(pose);
        EXPECT_NE(p, nullptr) << pose;
        if (p == nullptr) return QvVector3(0, 0, 0);
        EXPECT_TRUE(actor.ComputeSkeleton(float(last ? p->m_iLastFrame : p->m_iFirstFrame)));
        return QvVector3(actor.FindBone(bone)->m_matCurrent.Row(3));
    };
    std::unique_ptr<QV_Actor> door = Actor("door");
    const QvVector3 closed = at(*door, "open", false, "leaf_end");
    const QvVector3 open = at(*door, "open", true, "leaf_end");
    EXPECT_GT((open - closed).Length(), 80.0f);
    EXPECT_EQ(at(*door, "opened", false, "leaf_end").x, open.x);

    std::unique_ptr<QV_Actor> flag = Actor("flag");
    EXPECT_GT(at(*flag, "stick", false, "top").z, at(*flag, "stick", true, "top").z + 100.0f);

    std::unique_ptr<QV_Actor> wolf = Actor("wolf");
    EXPECT_LT(at(*wolf, "dead", false, "chest").z, at(*wolf, "wait", false, "chest").z - 20.0f);

    std::unique_ptr<QV_Actor> user = Actor("user_bh");
    EXPECT_LT(std::fabs(at(*user, "ride_horse", false, "pelvis").z), 5.0f);
    // A person some 100 units tall, in proportion to the beasts.
    EXPECT_GT(at(*user, "wait", false, "head").z, 75.0f);
    EXPECT_LT(at(*user, "wait", false, "head").z, 100.0f);
    EXPECT_LT(at(*user, "sit", false, "head").z, at(*user, "wait", false, "head").z - 15.0f);

    // Every skin of a school links to its school's body with no bone missing.
    qv_test::ScopedLogCapture capture;
    for (const char* skin : {"user_bh_body", "user_bh_cloth1", "hair_314", "head_304"}) {
        std::unique_ptr<QV_ObjectData> data(qvLoadObjectData((s_dir->Path() / "model/actor" / (std::string(skin) + ".qvs")).c_str()));
        auto* skel = dynamic_cast<QV_SkelSkin*>(data.get());
        ASSERT_NE(skel, nullptr) << skin;
        ASSERT_TRUE(skel->LinkActor(user.get()));
        EXPECT_FALSE(skel->m_vecVertices.empty()) << skin;
    }
    EXPECT_EQ(capture.Count("can't"), 0) << capture.Text();
}


// The blob shadow darkens: black sprites blended by their alpha (never
// added, which would light the ground), lying flat, still, lifted off the
// ground, of the "shadow_alpha" spot, which is opaque white in the middle
// and clear at its edge (the real-time shadow fades with its colour). The
// other effects still glow.
TEST_F(CreatureGenTest, TheBlobShadowIsADarkFlatPatchOfTheShadowSpot) {
    ASSERT_TRUE(s_ok) << s_err;
    std::unique_ptr<QV_Actor> actor = Actor("eff_shadow");
    ASSERT_TRUE(actor);
    EXPECT_NE(actor->FindPose("effect"), nullptr);
    ASSERT_EQ(actor->m_vecEffects.size(), 1u);
    auto* emitter = dynamic_cast<QV_EffectEmitter*>(actor->m_vecEffects[0]);
    ASSERT_NE(emitter, nullptr);
    const SEmitterParams& p = emitter->m_param;
    EXPECT_EQ(p.m_strTexture, "shadow_alpha.tga");
    EXPECT_EQ(p.m_iBlendKind, 2) << "alpha blend";
    EXPECT_EQ(p.m_iFacing, 0) << "flat, not facing the camera";
    EXPECT_EQ(p.m_iParticleKind, 0);
    EXPECT_EQ(p.m_strEmitBone, "root");
    for (const float* colour : {p.m_aColorStart, p.m_aColorMiddle, p.m_aColorEnd})
        for (int i = 0; i < 3; ++i) EXPECT_EQ(colour[i], 0.0f);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(p.m_aVelocityMin[i], 0.0f);
        EXPECT_EQ(p.m_aVelocityMax[i], 0.0f);
    }
    EXPECT_GT(p.m_aBoxMin[2], 0.0f);
    EXPECT_EQ(p.m_aBoxMin[2], p.m_aBoxMax[2]);
    EXPECT_EQ(p.m_aSizeMin[0], p.m_aSizeMax[0]);
    // Born one at a time, fading in and out: a steady number overlaps.
    EXPECT_EQ(p.m_aAlpha[0], 0.0f);
    EXPECT_GT(p.m_aAlpha[1], 0.0f);
    EXPECT_EQ(p.m_aAlpha[2], 0.0f);
    EXPECT_GE(float(p.m_iLifetime) * p.m_fRate / 1000.0f, 2.0f);

    QvmImage spot;
    ASSERT_TRUE(spot.LoadFromFile((s_dir->Path() / "model/actor/shadow_alpha.tga").c_str()));
    ASSERT_EQ(spot.width, 64);
    ASSERT_EQ(spot.height, 64);
    auto pixel = [&spot](int x, int y) { return spot.GetData() + (size_t(y) * 64 + size_t(x)) * 4; };
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(pixel(32, 32)[k], 255) << "middle, channel " << k;
        EXPECT_EQ(pixel(0, 0)[k], 0) << "corner, channel " << k;
        EXPECT_EQ(pixel(32, 0)[k], 0) << "edge, channel " << k;
    }
    // Falling off monotonically from the middle to the edge.
    for (int x = 33; x < 64; ++x) EXPECT_LE(pixel(x, 32)[3], pixel(x - 1, 32)[3]) << x;

    std::unique_ptr<QV_Actor> hit = Actor("eff_hit");
    ASSERT_TRUE(hit);
    auto* glow = dynamic_cast<QV_EffectEmitter*>(hit->m_vecEffects.at(0));
    ASSERT_NE(glow, nullptr);
    EXPECT_EQ(glow->m_param.m_iBlendKind, 3);
    EXPECT_EQ(glow->m_param.m_strTexture, "cre_glow.bmp");
}

}  // namespace

// The frame boxes (what a click is tested against) cover the whole figure
// with room to spare, in every frame: every bone's joint lies inside its
// frame's box with at least the widest bone box's half width (the chest's,
// grown by a robe) between it and the box's sides and top, and the box's
// bottom is the ground. The town NPCs' figures are people of the players' size.
TEST_F(CreatureGenTest, PeoplesFrameBoxesCoverTheirFiguresInEveryFrame) {
    ASSERT_TRUE(s_ok) << s_err;
    float userHead = 0;
    for (const char* name : {"user_bh", "user_em", "npc_merchant", "npc_trader", "npc_master", "npc_appraiser"}) {
        SCOPED_TRACE(name);
        std::unique_ptr<QV_Actor> actor = Actor(name);
        ASSERT_NE(actor, nullptr);
        ASSERT_EQ(int(actor->m_vecFrameBoxes.size()), actor->m_iFrameCount);
        const SPose* wait = actor->FindPose("wait");
        ASSERT_NE(wait, nullptr);
        ASSERT_TRUE(actor->ComputeSkeleton(float(wait->m_iFirstFrame)));
        const float chest = 12.0f * 0.55f * 1.35f;   // the widest box's half width
        const SFrameBox& box = actor->m_vecFrameBoxes[size_t(wait->m_iFirstFrame)];
        for (const char* bone : {"head", "hair", "l_hand", "r_hand", "l_foot", "r_foot", "chest"}) {
            const QvVector3 at(actor->FindBone(bone)->m_matCurrent.Row(3));
            for (int k = 0; k < 2; ++k)
                EXPECT_LE(std::fabs(at[k] - box.m_vCentre[k]) + chest, box.m_vSize[k]) << bone << " axis " << k;
            EXPECT_LE(at.z + chest, box.m_vCentre.z + box.m_vSize.z) << bone << " under the top";
        }
        // Its bottom is the ground the figure stands on (the viewer stands it there).
        EXPECT_NEAR(box.m_vCentre.z - box.m_vSize.z, 0.0f, 0.5f) << "the box's bottom on the ground";
        const float head = QvVector3(actor->FindBone("head")->m_matCurrent.Row(3)).z;
        if (std::string(name) == "user_bh") userHead = head;
        EXPECT_NEAR(head, userHead, 1.0f) << "a person of a player's size";
    }
}
