/*
 * Runs the god system against real script files written to a scratch directory and a real script
 * manager. The fixture starts the manager, and Prepare hands it and the two config directories to
 * a system before Init. The tests cover the defaults, a script with good and bad entries, and a
 * missing script, and a separate fixture checks that the class cannot be created by name.
 */
#include "gs_god.h"

#include "gs_config_test_util.h"
#include "qv_event_test_util.h"
#include "qv_ini.h"
#include "qv_script_mgr.h"
#include "qv_test_files.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// Made directly in C++, so the tests do not go through the class registry, which refuses CGSGod
// itself.
struct GodSystem final : CGSGod {};

struct GodTest : testing::Test {
    void SetUp() override {
        qv_base::QvIni ini;
        ASSERT_TRUE(ini.LoadFromString("[script]\nlanguage = \"lua\"\nlog = true\n"));
        ASSERT_TRUE(scripts.Init(&ini));
    }
    void Prepare(GodSystem& god) {
        // Must run before Init, which loads the script from these directories through this
        // manager.
        god.SetScriptMgr(&scripts);
        god.SetDirs(Dir() + "cn/", Dir() + "common/");
    }
    std::string Dir() const { return dir.Path().string() + "/"; }

    // Members are destroyed in reverse order: the script manager goes first, while the directory
    // and the log capture still exist.
    gs_config_test::SystemLogCapture log{CGSGod::LOG_NAME};
    qv_test::ScratchDir dir{"qv_game_gs_god"};
    qv_base::QvScriptMgr scripts;
};

// Separates two kinds of answer: 0 while there is no instance, and the member defaults once one
// exists, even without Init.
TEST_F(GodTest, DefaultsBeforeInitAndWithoutASystem) {
    EXPECT_EQ(CGSGod::GetInstance(), nullptr);
    EXPECT_EQ(CGSGod::GetGodSysNeedMinLevel(), 0);
    EXPECT_FALSE(CGSGod::IsGodSkill(101));
    {
        GodSystem god;
        EXPECT_EQ(god.GetOpenFlag(), 1);
        EXPECT_EQ(CGSGod::GetGodSysNeedMinLevel(), 10);
        EXPECT_EQ(CGSGod::GetGodPowerRecoverPerMinute(), 1);
        EXPECT_EQ(CGSGod::GetPractiseConsumeGodPowerPerHour(), 20);
        EXPECT_EQ(god.GetGodTitle(3), "");
        EXPECT_EQ(god.GetGodExpInc(50, 3), 0);
    }
    EXPECT_EQ(CGSGod::GetInstance(), nullptr);
}

TEST_F(GodTest, ScriptSettingsSkillsAndGetters) {
    // Written below common/ with nothing below cn/, so the load has to find the common copy. The
    // text "5", the doubled 101, the text "103" and the failing function are the bad cases checked
    // below.
    qv_test::WriteFile(dir / "common/config/god.lua",
                       "GodSysNeedMinLevel = 60\nGodPowerRecoverPerMinute = \"5\"\n"
                       "GodSkillSet = { 101, 102, 101, \"103\" }\n"
                       "function GetGodModel(g) return \"model\" .. g end\n"
                       "function GetGodExpInc(l, g) return l * 100 + g end\n"
                       "function GetZiXuanGuoExpandPerHour(l, g) return GetLevelExp(999) + GetLevelNimbus(999) + 7 end\n"
                       "function GetGodNimbusInc(l, g) error(\"broken\") end\n");
    GodSystem god;
    Prepare(god);
    ASSERT_TRUE(god.Init(nullptr));
    EXPECT_EQ(CGSGod::GetGodSysNeedMinLevel(), 60);
    // The global is the text "5" and not a number, so the default 1 stays.
    EXPECT_EQ(CGSGod::GetGodPowerRecoverPerMinute(), 1);
    EXPECT_EQ(god.GetGodSkills(), (std::set<int32_t>{101, 102}));
    EXPECT_TRUE(CGSGod::IsGodSkill(102));
    EXPECT_FALSE(CGSGod::IsGodSkill(103));
    EXPECT_EQ(god.GetGodModel(4), "model4");
    // The script computes 50 * 100 + 3 = 5003, which also shows that level is passed before
    // godLevel.
    EXPECT_EQ(god.GetGodExpInc(50, 3), 5003);
    EXPECT_EQ(god.GetZiXuanGuoExpandPerHour(1, 1), 7);   // a level the experience table lacks counts 0
    EXPECT_EQ(god.GetGodNimbusInc(1, 1), 0);             // a failing function answers the default
    EXPECT_EQ(god.GetGodHint(1, 2), "");                 // a missing one too
    god.Shutdown();
    // Called a second time on purpose: repeating it must do no harm, and the destructor calls it
    // once more.
    god.Shutdown();
    EXPECT_EQ(scripts.GetScriptCount(), 0);
    EXPECT_EQ(god.GetGodModel(4), "");
}

TEST_F(GodTest, MissingScriptFailsWithItsLine) {
    GodSystem god;
    Prepare(god);
    EXPECT_FALSE(god.Init(nullptr));
    // The line is built from the arguments Init passes to the loader, including the number 90, so
    // it does not follow the real source line.
    EXPECT_TRUE(log.Contains("LOG_PROCESS_ERROR(m_pScript && \"Can not load the god.lua script\") at line 90 in "
                             "CGSGod::Init.\n"));
    // Init returned before reading any global, so the default is still in place.
    EXPECT_EQ(god.GodSysNeedMinLevel(), 10);
}

}  // namespace

namespace {

struct CGSGodRegistry : qv_test::EventSystemTest {};

TEST_F(CGSGodRegistry, IsAbstractByName) {
    // The refusal is checked twice, by the null answer and by the logged line.
    EXPECT_EQ(qv_base::QvClassType::CreateObjectByName("CGSGod"), nullptr);
    EXPECT_TRUE(Logged("Cannot instanciate abstract class CGSGod."));
}

}  // namespace
