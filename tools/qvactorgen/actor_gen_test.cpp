/*
 * Runs the generator into scratch directories and checks its output through the engine's own
 * readers. The first test loads each listed file except the bitmaps, writes it back to memory and
 * compares bytes, then generates a second set and compares every listed file with the first. The
 * other test takes one actor through loading, merging related acts, computing skeletons and
 * deforming its skin, where each step uses the state left by the one before.
 */
#include "actor_gen.h"

#include "qv_actor.h"
#include "qv_object_data.h"
#include "qv_skin.h"
#include "qv_test_files.h"
#include "qv_test_log.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace qv_base;

namespace {

TEST(ActorGenerator, EveryFileReadsAndWritesBackIdentically) {
    qv_test::ScratchDir dir("qvactorgen");
    std::vector<std::string> written;
    std::ostringstream err;
    ASSERT_TRUE(qvMakeActorData(dir.Path().string(), written, err)) << err.str();
    // The count includes the bitmaps, which the loop below skips because they are not object data;
    // only the second-run comparison checks their bytes.
    EXPECT_EQ(written.size(), 15u);
    qv_test::ScopedLogCapture capture;
    for (const std::string& name : written) {
        if (name.ends_with(".bmp")) continue;
        SCOPED_TRACE(name);
        const qv_test::Bytes bytes = qv_test::ReadFileBytes(dir.Path() / name);
        std::unique_ptr<QV_ObjectData> object(qvReadObjectDataFromMemory(bytes.data(), bytes.size()));
        ASSERT_TRUE(object) << capture.Text();
        EXPECT_EQ(qvWriteObjectDataToMemory(*object), bytes);
    }
    // A second run writes the same bytes.
    qv_test::ScratchDir again("qvactorgen");
    std::vector<std::string> second;
    ASSERT_TRUE(qvMakeActorData(again.Path().string(), second, err));
    for (const std::string& name : written) {
        EXPECT_EQ(qv_test::ReadFileBytes(again.Path() / name), qv_test::ReadFileBytes(dir.Path() / name)) << name;
    }
}

TEST(ActorGenerator, HumanoidPlaysItsPosesAndMergesTheEmote) {
    qv_test::ScratchDir dir("qvactorgen");
    std::vector<std::string> written;
    std::ostringstream err;
    ASSERT_TRUE(qvMakeActorData(dir.Path().string(), written, err));
    std::unique_ptr<QV_ObjectData> data(qvLoadObjectData((dir / "actor/hero.qva").c_str()));
    // A borrowed view: data keeps ownership, so it must outlive every use of hero.
    auto* hero = dynamic_cast<QV_Actor*>(data.get());
    ASSERT_NE(hero, nullptr);
    EXPECT_GE(hero->m_vecBones.size(), 20u);
    for (const char* pose : {"idle", "walk", "run", "attack", "die"}) EXPECT_NE(hero->FindPose(pose), nullptr) << pose;
    hero->m_strFullPath = dir / "actor/hero.qva";
    qv_test::ScopedLogCapture capture;
    ASSERT_TRUE(hero->LoadRelatedActs());
    const SPose* wave = hero->FindPose("wave");
    ASSERT_NE(wave, nullptr);
    // Merged frames go after the actor's own: wave starts at 145, and 175 - 145 leaves 30 frames
    // from there to the end.
    EXPECT_EQ(wave->m_iFirstFrame, 145);
    EXPECT_EQ(hero->m_iFrameCount, 175);
    // Every bone below the root has a matrix for each frame; "l_toe", which
    // the emote lacks, holds its last one.
    for (size_t i = 1; i < hero->m_vecBones.size(); ++i) {
        EXPECT_EQ(hero->m_vecBones[i].m_vecFrames.size(), 175u) << hero->m_vecBones[i].m_strName;
    }
    // The head stands well above the feet when idle and near the ground after dying.
    ASSERT_TRUE(hero->ComputeSkeleton(0));
    EXPECT_GT(hero->FindBone("head")->m_matCurrent.Row(3).z, 140);
    // This overwrites the m_matCurrent values read above, so each height check must directly
    // follow its own ComputeSkeleton call.
    ASSERT_TRUE(hero->ComputeSkeleton(float(hero->FindPose("die")->m_iLastFrame)));
    EXPECT_LT(hero->FindBone("head")->m_matCurrent.Row(3).z, 30);
    // The skeletal skin follows.
    auto* skin = dynamic_cast<QV_SkelSkin*>(hero->m_vecSkins.at(0));
    ASSERT_NE(skin, nullptr);
    ASSERT_TRUE(skin->LinkActor(hero));
    std::vector<SSkinVertex> vertices;
    skin->GetVertices(vertices);
    float alpha = 0;
    ASSERT_TRUE(skin->ComputeFrame(0, vertices, alpha, true));
    // The capture began before LoadRelatedActs, so this covers messages from merging, posing and
    // skinning alike.
    EXPECT_EQ(capture.Count("can't"), 0) << capture.Text();
}

}  // namespace
