// The action presentation's sample data: every name its rows give is an
// actor of the set, the actors have the poses, events and bones the
// presentation plays and follows, and a second run writes the same bytes.
#include "present_actions_data.h"

#include "gs_release_param.h"
#include "present_scene.h"
#include "qv_actor.h"
#include "qv_object_data.h"
#include "qv_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>

using qv_base::QV_Actor;
using qv_base::QV_ObjectData;
using qv_base::SPose;

namespace {

// Binary mode keeps the bytes exact for the comparisons. A file that cannot be opened gives an
// empty string, not an error.
std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each test gets its own directory under the system's temporary one, named with the fixture's
// address. It is cleared before the test as well, because an interrupted run may have left files
// under the same name.
struct ActionsDataTest : ::testing::Test {
    std::filesystem::path dir;
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("qv_present_actions_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
               std::to_string(reinterpret_cast<uintptr_t>(this)));
        std::filesystem::remove_all(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
};

TEST_F(ActionsDataTest, RowsNameOnlyActorsOfTheSetWithAMissileOfEachKind) {
    std::vector<std::string> written;
    std::ostringstream err;
    ASSERT_TRUE(MakePresentActionData(dir.string(), written, err)) << err.str();
    const std::vector<std::string> actors = PresentActionActorNames();
    const std::set<std::string> known(actors.begin(), actors.end());

    qv_base::QvCsv csv;
    const std::string text = PresentActionSkillRows();
    ASSERT_TRUE(csv.LoadFromText(text.c_str(), text.size()));
    std::set<int> missileKinds;
    bool pathFlight = false, areaEffect = false, link = false;
    for (int32_t line = 1; line < csv.GetLineCount(); ++line) {
        SCOPED_TRACE(line);
        SReleaseParam param;
        ASSERT_TRUE(param.LoadFromLine(csv.GetRow(line)));
        missileKinds.insert(param.graph_MissileType);
        if (param.graph_MissileType != 0) {
            // The rows write this parameter as 250 to 400, while the loaded value must lie between
            // 0 and 1, so the check also covers the loader's scaling.
            EXPECT_GT(param.graph_MissileParam[0], 0.0f);   // units per ms
            EXPECT_LT(param.graph_MissileParam[0], 1.0f);
        }
        // Only columns whose effects belong to this set are gathered. Start, pre-pose and hit
        // effects such as slash, halo and sparks are not in it and would fail the lookup below.
        std::vector<std::string> names = {param.graph_FlyEff, param.graph_SceneEff, param.graph_FlyMWPath,
                                          param.graph_StartPath, param.graph_LoadingPath, param.graph_LoadingEndPath};
        // The loading effect counts only with a tick time: row 9005 gives eff_chain with 100.
        if (param.graph_LoadingEffTick != 0) names.push_back(param.graph_LoadingEff);
        names.insert(names.end(), param.graph_FlyMWEff.begin(), param.graph_FlyMWEff.end());
        for (const std::string& name : names) {
            if (name.empty()) continue;
            EXPECT_TRUE(IsPlainEffectName(name.c_str())) << name;
            EXPECT_EQ(known.count(name), 1u) << name;
        }
        // Every flight effect needs a link of its own; row 9004 gives two of each.
        EXPECT_EQ(param.graph_FlyMWEff.size(), param.graph_FlyMWEffLink.size());
        pathFlight = pathFlight || !param.graph_FlyMWPath.empty();
        areaEffect = areaEffect || !param.graph_SceneEff.empty();
        link = link || param.graph_LoadingEffTick != 0;
    }
    // Kind 0 is a row without a missile, such as 9004 to 9006. Kind 1 comes from 9001 and 9007, 2
    // from 9002 and 3 from 9003.
    EXPECT_EQ(missileKinds, (std::set<int>{0, 1, 2, 3}));
    EXPECT_TRUE(pathFlight && areaEffect && link);
    // A search from position 0 backwards can match only at the start, so this tests the file's
    // prefix.
    EXPECT_EQ(ReadAll(dir / "audio/ActBao.wav").rfind("RIFF", 0), 0u);
}

TEST_F(ActionsDataTest, ActorsHaveTheirPosesEventsAndSlotBonesAndRewriteIdentically) {
    std::vector<std::string> written;
    std::ostringstream err;
    ASSERT_TRUE(MakePresentActionData(dir.string(), written, err)) << err.str();
    for (const std::string& name : PresentActionActorNames()) {
        SCOPED_TRACE(name);
        std::unique_ptr<QV_ObjectData> object(qv_base::qvLoadObjectData((dir / "model/actor" / (name + ".qva")).string().c_str()));
        // The cast gives null both for a file that did not load and for an object of another
        // class, so one assertion covers both.
        auto* actor = dynamic_cast<QV_Actor*>(object.get());
        ASSERT_NE(actor, nullptr);
        ASSERT_NE(actor->FindPose("effect"), nullptr);
        // These two are the specs with a hit frame; the others have -1 and get no event.
        if (name == "eff_firepit" || name == "eff_sword_fly") {
            const SPose& pose = *actor->FindPose("effect");
            ASSERT_EQ(pose.m_vecEvents.size(), 1u);
            EXPECT_EQ(pose.m_vecEvents[0].m_strName, "hit");
        }
        if (name.find("wait") != std::string::npos) {
            EXPECT_NE(actor->FindPose("wait"), nullptr);
            EXPECT_NE(actor->FindPose("waiting"), nullptr);
        }
        // The glow is left out because its spec lists no bones, so it has only the root.
        if (name.rfind("eff_sword_", 0) == 0 && name != "eff_sword_glow") {
            for (const char* bone : {"Blink1a", "Blink1b", "Blink1c"}) EXPECT_NE(actor->FindBone(bone), nullptr) << bone;
        }
    }
    std::vector<std::string> before;
    // The bytes must be read before the second run, which overwrites the same files.
    for (const std::string& name : written) before.push_back(ReadAll(dir / name));
    std::vector<std::string> again;
    ASSERT_TRUE(MakePresentActionData(dir.string(), again, err));
    // The generator appends to its list, hence a fresh one here; the order of the names must match
    // too.
    ASSERT_EQ(again, written);
    for (size_t i = 0; i < written.size(); ++i) EXPECT_EQ(ReadAll(dir / written[i]), before[i]) << written[i];
}

}  // namespace
