#include "qvactor_app.h"

#include "actor_gen.h"
#include "qv_actor.h"
#include "qv_effect.h"
#include "qv_object_data.h"
#include "qv_test_files.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace qv_base;

namespace {

struct ToolRun {
    int status;
    std::string out;
    std::string err;
};

ToolRun Call(std::vector<std::string> args) {
    std::ostringstream out, err;
    const int status = qvActorMain(args, out, err);
    return {status, out.str(), err.str()};
}

class QvActorTool : public testing::Test {
protected:
    void SetUp() override {
        std::vector<std::string> written;
        std::ostringstream err;
        ASSERT_TRUE(qvMakeActorData(m_dir.Path().string(), written, err)) << err.str();
    }
    qv_test::ScratchDir m_dir{"qvactor"};
};

TEST_F(QvActorTool, DumpShowsTheActor) {
    const ToolRun run = Call({"dump", m_dir / "actor/hero.qva"});
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char* text : {"class: QV_Actor", "version: 100", "bones: 22", "[13] r_hand  parent r_forearm",
                             "walk  frames 40-69", "event \"sound\" \"step 0.8\" at 47", "class: QV_SkelSkin",
                             "subset: material face", "class: QV_EffectRibbon", "related file: hero_emote.qva"}) {
        EXPECT_NE(run.out.find(text), std::string::npos) << text << "\n" << run.out;
    }
    const ToolRun effect = Call({"dump", m_dir / "effect/sparks.qvf"});
    ASSERT_EQ(effect.status, 0);
    EXPECT_NE(effect.out.find("force field: QV_FFBomb \"burst\" kind 2"), std::string::npos) << effect.out;
    EXPECT_NE(effect.out.find("keys: 3  frames 90-114"), std::string::npos) << effect.out;
}

TEST_F(QvActorTool, CheckPassesTheSampleData) {
    const ToolRun run = Call({"check", m_dir.Path().string()});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("checked 10 files, 0 problems"), std::string::npos) << run.out;
}

TEST_F(QvActorTool, CheckReportsEachProblem) {
    // A truncated file, an actor with a bone loop, and content that loads
    // but points at things that are not there.
    qv_test::Bytes hero = qv_test::ReadFileBytes(m_dir.Path() / "actor/hero.qva");
    hero.resize(hero.size() / 2);
    ASSERT_TRUE(qv_test::WriteFile(m_dir.Path() / "actor/cut.qva", hero));
    QV_Actor looped;
    looped.m_vecBones.resize(2);
    looped.m_vecBones[0].m_strName = "root";
    looped.m_vecBones[1].m_strName = "a";
    looped.m_vecBones[1].m_strParent = "a";
    ASSERT_TRUE(qvSaveObjectData((m_dir / "actor/loop.qva").c_str(), looped));
    QV_Actor odd;
    odd.m_iFrameCount = 2;
    SPose pose;
    pose.m_strName = "jump";
    pose.m_iFirstFrame = 1;
    pose.m_iLastFrame = 5;
    odd.m_mapPoses["jump"] = pose;
    odd.m_vecRelatedFiles = {"nothing.qva", "../up.qva"};
    auto* ribbon = new QV_EffectRibbon();
    ribbon->m_strName = "r";
    ribbon->m_param.m_strBoneA = "tail";
    ribbon->m_param.m_strTexture1 = "missing.bmp";
    odd.m_vecEffects.push_back(ribbon);
    ASSERT_TRUE(qvSaveObjectData((m_dir / "actor/odd.qva").c_str(), odd));

    const ToolRun run = Call({"check", m_dir.Path().string()});
    EXPECT_EQ(run.status, 1);
    for (const char* text : {"actor/cut.qva: the file cannot be read", "actor/loop.qva: the file cannot be read",
                             "is its own ancestor", "actor/odd.qva: pose [jump] frames 1-5 lie outside the 2 frames",
                             "related file [nothing.qva] not found", "related file [../up.qva] leaves the game folder",
                             "effect [r]: bone [tail] is not in the actor", "texture [missing.bmp] not found",
                             "0 frame boxes for 2 frames"}) {
        EXPECT_NE(run.out.find(text), std::string::npos) << text << "\n" << run.out;
    }
}

TEST(QvActorToolUsage, RefusesBadCommandsAndFiles) {
    EXPECT_EQ(Call({}).status, 1);
    EXPECT_EQ(Call({"dump"}).status, 1);
    EXPECT_EQ(Call({"explode", "x"}).status, 1);
    const ToolRun missing = Call({"dump", "/nonexistent/actor.qva"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("cannot open"), std::string::npos);
    EXPECT_EQ(Call({"check", "/nonexistent/dir"}).status, 1);
}

}  // namespace
