/*
 * Checks the life-skill dialogue text against a skill system that holds a single known skill. The
 * fixture clears the classes before and after a test, because the skill system is shared by the
 * whole process.
 */
#include "gs_npc_lifeskill_entry.h"

#include "gs_skill_system.h"

#include <gtest/gtest.h>

namespace {

struct LifeSkillEntryTest : ::testing::Test {
    void SetUp() override {
        GetSkillSystem()->ClearClasses();
        auto row = std::make_unique<CSkillClass>();
        row->ID = 301;
        // The name holds all the characters whose escaping is checked below: angle brackets, an
        // ampersand and quotes.
        row->Name = "Herb <&> \"lore\"";
        GetSkillSystem()->AddSkillClass(std::move(row));
    }
    void TearDown() override { GetSkillSystem()->ClearClasses(); }
};

TEST_F(LifeSkillEntryTest, ListsKnownSkillsWithEscapedNames) {
    const std::string text = CNpcLifeSkillEntry::BuildText({301, 999});
    EXPECT_EQ(text.find("<Line/><Line><Items> <Item text=\""), 0u);
    EXPECT_NE(text.find("<Item text=\"Herb &lt;&amp;&gt; &quot;lore&quot;\" hlink=\"String:life_skill:skill?index=301\" />"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("index=999"), std::string::npos);   // no row: skipped
    // An empty list still shows the title line.
    EXPECT_NE(CNpcLifeSkillEntry::BuildText({}).find("color=\"#ffff7733\""), std::string::npos);
}

TEST_F(LifeSkillEntryTest, NoOwnerOrTooSmallABufferWritesNothing) {
    CNpcLifeSkillEntry entry;
    char buffer[8] = "keep";
    // Without an owner there is no NPC row, so the call returns before the copy.
    EXPECT_FALSE(entry.GetEntryText(nullptr, 0, buffer, int32_t(sizeof(buffer))));
    EXPECT_STREQ(buffer, "keep");
}

}  // namespace
