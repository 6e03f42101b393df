/*
 * Tests how two game systems read their open flag from a script, how their banner logger behaves
 * and which system classes can be created by name. The fixture writes scripts into a scratch
 * directory and shares one script manager, whose script count shows whether a system has released
 * its script. Each system must be given the manager and the directories through Prepare before
 * Init.
 */
#include "gs_insult.h"

#include "gs_config_test_util.h"
#include "gs_team_build.h"
#include "gs_world_event.h"
#include "qv_event_test_util.h"
#include "qv_ini.h"
#include "qv_object.h"
#include "qv_script_mgr.h"
#include "qv_test_files.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The base classes are registered as abstract, so the tests create these derived types directly.
struct InsultSystem final : CGSInsult {};
struct WorldEventSystem final : CGSWorldEvent {};

struct ConfiguredFlagTest : testing::Test {
    void SetUp() override {
        qv_base::QvIni ini;
        ASSERT_TRUE(ini.LoadFromString("[script]\nlanguage = \"lua\"\nlog = true\n"));
        ASSERT_TRUE(scripts.Init(&ini));
    }
    template <class S>
    void Prepare(S& system) {
        system.SetScriptMgr(&scripts);
        system.SetDirs(Dir() + "cn/", Dir() + "common/");
    }
    // Ends with a slash because Prepare appends folder names to it directly.
    std::string Dir() const { return dir.Path().string() + "/"; }

    qv_test::ScratchDir dir{"qv_game_gs_insult"};
    qv_base::QvScriptMgr scripts;
};

TEST_F(ConfiguredFlagTest, InsultReadsANumericOpenFlagOnly) {
    gs_config_test::SystemLogCapture log{CGSInsult::LOG_NAME};
    struct Case { const char* script; int32_t flag; };
    // A missing flag and a numeric string both leave the default of 1, so "0" does not switch the
    // system off. A fraction is cut, not rounded: 2.7 gives 2.
    const Case cases[] = {{"OpenFlag = 0\n", 0}, {"OpenFlag = \"0\"\n", 1}, {"x = 1\n", 1}, {"OpenFlag = 2.7\n", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        qv_test::WriteFile(dir / "common/config/insult.lua", c.script);
        InsultSystem insult;
        Prepare(insult);
        ASSERT_TRUE(insult.Init(nullptr));
        EXPECT_EQ(insult.GetOpenFlag(), c.flag);
        EXPECT_EQ(scripts.GetScriptCount(), 1);
        insult.Shutdown();
        // A second call must do no harm, since the destructor calls Shutdown once more.
        insult.Shutdown();
        EXPECT_EQ(scripts.GetScriptCount(), 0);
        EXPECT_FALSE(insult.IsScriptLoaded());
    }
    EXPECT_TRUE(log.Contains("script global \"OpenFlag\" is missing or not a number"));
}

TEST_F(ConfiguredFlagTest, WorldEventUsesItsFolderAndLogsItsFailure) {
    gs_config_test::SystemLogCapture log{CGSWorldEvent::LOG_NAME};
    WorldEventSystem events;
    Prepare(events);
    // No script exists yet, so Init fails and the flag keeps its default. The same object must
    // then succeed once the file is there.
    EXPECT_FALSE(events.Init(nullptr));
    EXPECT_EQ(events.GetOpenFlag(), 1);
    EXPECT_TRUE(log.Contains("LOG_PROCESS_ERROR(m_pScript && \"Can not load the world_event.lua script\") at line 59 "
                             "in CGSWorldEvent::Init.\n"));
    qv_test::WriteFile(dir / "cn/config/world_event/world_event.lua", "OpenFlag = 0\n");
    ASSERT_TRUE(events.Init(nullptr));
    EXPECT_EQ(events.GetOpenFlag(), 0);
}

TEST(ConfiguredBanner, WrittenOnceWhileTheLoggerLives) {
    qv_test::ScopedLogCapture root;
    qv_base::QvLog* first = gs_config::SystemLog("gs_test_banner", "banner\n");
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(first->GetToParent());
    // The second call must return the logger of the first, which the pointer still refers to.
    EXPECT_EQ(gs_config::SystemLog("gs_test_banner", "banner\n"), first);
    EXPECT_FALSE(root.Recorder().Contains("banner"));   // it stays on the system's own logger
}

// The registration lives in the library's object, which joins the link only when
// something refers to it: a kept constant does (an unused one is dropped by an
// optimising compiler).
[[gnu::used]] const qv_base::QvClassType* const TEAM_BUILD_CLASS = &CGameSystemTeamBuild::s_classType;

struct TeamBuildCreation : qv_test::EventSystemTest {};

TEST_F(TeamBuildCreation, TeamBuildIsCreatableAndTheOthersAreAbstract) {
    qv_base::QvObject* made = qv_base::QvClassType::CreateObjectByName("CGameSystemTeamBuild");
    ASSERT_NE(made, nullptr);
    auto* teamBuild = dynamic_cast<CGameSystemTeamBuild*>(made);
    ASSERT_NE(teamBuild, nullptr);
    EXPECT_TRUE(teamBuild->Init(nullptr));
    EXPECT_EQ(teamBuild->OnSystemCommand(1, 2), -1);
    // The object made by name belongs to the caller, so the test deletes it.
    delete made;
    // For an abstract class, creation by name gives null and logs the refusal with the class name.
    for (const char* name : {"CGSInsult", "CGSWorldEvent"}) {
        EXPECT_EQ(qv_base::QvClassType::CreateObjectByName(name), nullptr);
        EXPECT_TRUE(Logged(std::string("Cannot instanciate abstract class ") + name + "."));
    }
}

}  // namespace
