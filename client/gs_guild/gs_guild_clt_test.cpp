#include "gs_guild_clt.h"

#include "game_client.h"
#include "game_test_fixture.h"
#include "game_world.h"
#include "qv_ini.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

struct GuildClientTest : game_test::GameTest {
    qv_base::QvIni ini;
    void SetUp() override {
        GameTest::SetUp();
        ASSERT_TRUE(ini.LoadFromString("[game system]\nguild = CGsGuildClt\n"));
    }
    void TearDown() override {
        SetGameWorld(nullptr);
        GameTest::TearDown();
    }
};

TEST_F(GuildClientTest, IsTheWorldsGuildSystemFoundOnceAndForgottenWithIt) {
    EXPECT_EQ(GetGuildClientSystem(), nullptr);   // no world
    {
        CGameWorld world;
        ASSERT_TRUE(world.Init(&ini));
        SetGameWorld(&world);
        CGsGuildClt* guild = GetGuildClientSystem();
        ASSERT_NE(guild, nullptr);
        EXPECT_EQ(guild, world.GetGameSystem("guild"));
        // Kept: another world does not change the answer while the system lives.
        CGameWorld other;
        SetGameWorld(&other);
        EXPECT_EQ(GetGuildClientSystem(), guild);
        SetGameWorld(&world);
        world.Shutdown();
    }
    // The system is gone with its world: the next world is asked again.
    CGameWorld next;
    SetGameWorld(&next);
    EXPECT_EQ(GetGuildClientSystem(), nullptr);
    ASSERT_TRUE(next.Init(&ini));
    EXPECT_EQ(GetGuildClientSystem(), next.GetGameSystem("guild"));
    next.Shutdown();
}

TEST_F(GuildClientTest, NameFilterMasksBannedWordsAndShowsTextWithoutATable) {
    CGameWorld world;
    ASSERT_TRUE(world.Init(&ini));   // no table in the locale folder: still starts
    CGsGuildClt* guild = GetGuildClientSystem(&world);
    ASSERT_NE(guild, nullptr);
    std::string out;
    guild->FilterText("bad guild", out);
    EXPECT_EQ(out, "bad guild");

    const std::string path = testing::TempDir() + "banned_chat_and_name.csv";
    std::ofstream(path) << "ID,Banned\n1,bad\n2,\xB0\xA1\n";
    ASSERT_TRUE(guild->LoadNameFilter(path.c_str()));
    guild->FilterText("bad \xB0\xA1 guild", out);
    EXPECT_EQ(out, "*** ** guild");
    // Loading again replaces the filter rather than adding to it.
    ASSERT_TRUE(guild->LoadNameFilter(path.c_str()));
    EXPECT_EQ(guild->GetParseChain().GetCount(), 3u);
    // A table that cannot be read leaves a filter that masks nothing.
    EXPECT_FALSE(guild->LoadNameFilter("no/such/table.csv"));
    guild->FilterText("bad", out);
    EXPECT_EQ(out, "bad");
    std::remove(path.c_str());
    world.Shutdown();
}

}  // namespace
