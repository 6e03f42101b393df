// The inherence client in the client-system harness: the sample tables
// loaded with the world, and a missing table reported without stopping it.
#include "gs_harness.h"
#include "gs_inherence_clt.h"

#include "qv_test_log.h"
#include "res_loader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

[[gnu::used]] const qv_base::QvClassType* const g_classes[] = {&CGameSystemInherenceClt::s_classType};

namespace fs = std::filesystem;

struct InherenceHarnessTest : gs_harness::GsHarnessTest {
    // The sample tables in a scratch common folder, without the named one.
    void UseSampleTables(const char* without) {
        m_pDir = std::make_unique<qv_test::ScratchDir>("gs_inherence");
        m_cwd.emplace(m_pDir->Path());
        fs::create_directories("res/table");
        for (const char* name : {"inherence_series.csv", "inherence.csv", "inherence_level.csv"}) {
            if (std::string(name) == without) continue;
            fs::copy_file(fs::path(QV_DATA_DIR) / "local/common/table" / name, fs::path("res/table") / name);
        }
        // The world's own start reads the AI commands' table once tables are loaded.
        fs::copy_file(fs::path(QV_DATA_DIR) / "local/common/table/ai_cmd_info.csv", "res/table/ai_cmd_info.csv");
        SResLoadOptions options;
        options.bKeepGoing = true;
        (void)LoadAllResTables("res/", "res/", "res/", options);
    }
    void TearDown() override {
        GsHarnessTest::TearDown();
        ReleaseAllResTables();
    }
};

TEST_F(InherenceHarnessTest, TheSampleTablesAnswerTheirSkills) {
    UseSampleTables("");
    ASSERT_TRUE(Start("inherence = CGameSystemInherenceClt\nchat = CHarnessChatSystem"));
    auto* inherence = dynamic_cast<CGameSystemInherenceClt*>(System("inherence"));
    ASSERT_NE(inherence, nullptr);
    EXPECT_TRUE(inherence->IsLoaded());
    SInherenceIndex index;
    // Sample row 2: inherence 101, level 2, skill 102.
    EXPECT_EQ(inherence->GetLevelSkill(101, 2, index), 102);
    ASSERT_NE(index.m_pInherence, nullptr);
    EXPECT_EQ(index.m_pInherence->m_nId, 101);
    EXPECT_EQ(inherence->GetLevelSkill(101, 4, index), 0) << "past MaxLevel";
    // Its commands: none.
    EXPECT_EQ(inherence->OnSystemCommand(1, 2), -1);
}

TEST_F(InherenceHarnessTest, AMissingTableIsReportedAndTheWorldStillStarts) {
    UseSampleTables("inherence_level.csv");
    qv_test::ScopedLogCapture log;
    ASSERT_TRUE(Start("inherence = CGameSystemInherenceClt\nchat = CHarnessChatSystem"));
    auto* inherence = dynamic_cast<CGameSystemInherenceClt*>(System("inherence"));
    ASSERT_NE(inherence, nullptr);
    EXPECT_FALSE(inherence->IsLoaded());
    EXPECT_TRUE(log.Contains("inherence_level.csv line 1: cannot be loaded"));
    EXPECT_TRUE(log.Contains("CGameSystemInherenceClt::Init"));
    EXPECT_NE(System("chat"), nullptr) << "the systems after it start";
    SInherenceIndex index;
    EXPECT_EQ(inherence->GetLevelSkill(101, 2, index), 0);
}

}  // namespace
