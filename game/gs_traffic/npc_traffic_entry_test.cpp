/*
 * Checks the travel dialogue against small tables written for each test. The fixture loads the NPC
 * rows, initialises a traffic manager from the same directory, registers the keyword with it and
 * adds a level 20 user as the viewer. One test examines the markup from BuildText with fixed words
 * from Texts; the other goes through real NPCs and GetEntryText to check buffer limits and
 * refusals.
 */
#include "npc_traffic_entry.h"

#include "game_user.h"
#include "game_world.h"
#include "gs_npc.h"
#include "gs_npc_entry_registry.h"
#include "object_ai.h"
#include "qv_declarations.h"
#include "qv_event_test_util.h"
#include "qv_test_log.h"
#include "res_loader.h"
#include "res_test_util.h"
#include "traffic_manager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Fixed words keep the expected markup independent of any language table; an unknown key comes
// back as itself, so it would be visible in the output.
const char* Texts(const char* key) {
    const std::string k = key;
    if (k == "MSG_TRAFFIC") return "Travel";
    if (k == "MSG_NEEDGOLD") return "Fare:";
    if (k == "msg_level") return "Lv ";
    if (k == "font_title") return "kai";
    if (k == "font_s_17") return "17";
    return key;
}

// Gives any command id the same values, as the fixture writes no table of AI priorities.
bool AnyAiPriority(int32_t id, SAiCmdPriority* out) {
    *out = {id, 1, 1, false};
    return true;
}

// The search moves on by one character after a hit, so overlapping hits count: "aaa" holds "aa"
// twice.
size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

struct TrafficEntryTest : qv_test::EventSystemTest {
    void SetUp() override {
        EventSystemTest::SetUp();
        ASSERT_TRUE(qvDeclareAll());
        SetAiPriorityLookup(&AnyAiPriority);
        // Ferryman is the ordinary case, Keeper has a home and so writes nothing, and Lost names
        // station 9, which has no row.
        files.Write("table/npc.csv", "ID,Type,Name,Home,TrafficStation,Func\r\n"
                                     "1,5,Ferryman,0,1,traffic\r\n"
                                     "2,5,Keeper,4,1,traffic\r\n"
                                     "3,5,Lost,0,9,traffic\r\n");
        // The second station's name contains markup characters, so the test can see that names are
        // escaped.
        files.Write("table/traffic_station.csv", "ID,Name,PosX,PosY\n1,town,1,1\n2,\"<lake&>\",2,2\n3,pass,3,3\n");
        // The row is the origin and the column the destination: town to <lake&> costs 12345, which
        // is shown starting with 1 gold, and town to itself costs 0, which means no route.
        files.Write("table/traffic_fare.csv", "x,town,<lake&>,pass\ntown,0,12345,7\n<lake&>,5,0,0\npass,0,0,0\n");
        // "30;60" is a minimum and a maximum, while a lone "30" is a minimum without an upper
        // limit.
        files.Write("table/traffic_lev.csv", "x,town,<lake&>,pass\ntown,0,30;60,30\n<lake&>,1,0,\npass,,,0\n");
        SResLoadOptions options;
        // Only four tables are written, so the load is told to carry on past problems and its
        // result is not checked.
        options.bKeepGoing = true;
        (void)LoadAllResTables(files.Dir().c_str(), files.Dir().c_str(), files.Dir().c_str(), options);
        traffic.SetTableRoot(files.Dir());
        ASSERT_TRUE(traffic.Init(nullptr));
        RegisterTrafficEntry(&traffic);
        user = static_cast<CGameUser*>(world.CreateObject(1005, 0, 0, 0));
        user->GetAttr().Level = 20;
        user->SetDbId(77);
        // The user is added only if creating it did not already make it findable by id, which
        // avoids a second registration.
        if (world.FindUser(user->GetId()) == nullptr) world.AddUser(user->GetId(), 77, user);
    }
    // The registered factory holds a pointer to the traffic member, so the keyword has to be
    // removed before the fixture is destroyed. The AI lookup is reset as well, so that it does not
    // carry over to later tests.
    void TearDown() override {
        world.RemoveUser(user->GetId(), 77);
        (void)UnregisterNpcEntry(CNpcTrafficEntry::KEYWORD);
        world.Shutdown();
        ReleaseAllResTables();
        SetAiPriorityLookup(nullptr);
        EventSystemTest::TearDown();
    }
    // The row id must be set before InitFromClass, which sets the NPC up from it.
    CGameNpc* Npc(int32_t row) {
        auto* npc = dynamic_cast<CGameNpc*>(world.CreateObject(1006, 0, 0, 0));
        npc->SetNpcId(row);
        EXPECT_TRUE(npc->InitFromClass());
        return npc;
    }

    ResFiles files;
    CTrafficManager traffic;
    CGameWorld world;
    CGameUser* user = nullptr;
};

TEST_F(TrafficEntryTest, ListsTheStationsRoutesWithFareAndLevels) {
    std::string text;
    ASSERT_TRUE(CNpcTrafficEntry::BuildText(traffic, 1, 20, text, &Texts));
    EXPECT_EQ(text.find("<Line><Items></Items></Line><Line><Items> <Item type=\"TEXT\" text=\"Travel\" font=\"kai\" "
                        "fontsize=\"17\" color=\"#ffff7733\"/> </Items></Line>"),
              0u)
        << text;
    EXPECT_NE(text.find("<Item type=\"TEXT\" text=\"&lt;lake&amp;&gt;\" "
                        "hlink=\"String:traffic:Station?from=1&amp;to=2\"/>"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("text=\"        Fare:\"/><Item type=\"TEXT\" text=\"1\"/><Item type=\"IMAGE\"><Image File=\"ic_gold\" />"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("text=\"Lv 30-60\" color=\"#ffe01111\"/>"), std::string::npos) << "level 20 is below 30";
    EXPECT_NE(text.find("text=\"Lv 30\" color=\"#ffe01111\"/>"), std::string::npos) << "no upper limit shows the minimum";
    EXPECT_EQ(Count(text, "hlink="), 2u) << "no route to itself";

    // BuildText appends, so the first text has to be cleared or its red levels would be counted
    // again. Level 45 lies within 30-60 and above the lone 30, so nothing is red.
    text.clear();
    ASSERT_TRUE(CNpcTrafficEntry::BuildText(traffic, 1, 45, text, &Texts));
    EXPECT_EQ(Count(text, "#ffe01111"), 0u);
    EXPECT_FALSE(CNpcTrafficEntry::BuildText(traffic, 9, 45, text, &Texts)) << "no such station";
}

TEST_F(TrafficEntryTest, TheNpcsEntryWritesWholeTextsOnly) {
    CGameNpc* ferry = Npc(1);
    ASSERT_NE(ferry, nullptr);
    CInteractive* page = ferry->GetInteractive(false);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->HasEntry("traffic")) << "made through the keyword registry";
    CNpcTrafficEntry entry(&traffic);
    // The buffer starts with a known word, so later checks can tell an untouched buffer from an
    // emptied one.
    char buffer[CInteractive::TEXT_SIZE] = "keep";
    ASSERT_TRUE(entry.GetEntryText(ferry, user->GetId(), buffer, int32_t(sizeof(buffer))));
    EXPECT_NE(std::string(buffer).find("from=1&amp;to=3"), std::string::npos);
    const size_t length = std::strlen(buffer);

    qv_test::ScopedLogCapture log(qv_test::ScopedLogCapture::Where::Root);
    std::strcpy(buffer, "keep");
    // A size equal to the text's length leaves no room for the terminator and is refused; one byte
    // more, below, is exactly enough.
    EXPECT_FALSE(entry.GetEntryText(ferry, user->GetId(), buffer, int32_t(length)));
    EXPECT_STREQ(buffer, "keep") << "one byte short: refused whole";
    EXPECT_TRUE(log.Contains("CNpcTrafficEntry")) << log.Text();
    EXPECT_TRUE(entry.GetEntryText(ferry, user->GetId(), buffer, int32_t(length + 1)));

    std::strcpy(buffer, "keep");
    EXPECT_TRUE(entry.GetEntryText(Npc(2), user->GetId(), buffer, int32_t(sizeof(buffer))));
    EXPECT_STREQ(buffer, "keep") << "an NPC with a home writes nothing";
    EXPECT_FALSE(entry.GetEntryText(Npc(3), user->GetId(), buffer, int32_t(sizeof(buffer)))) << "no station 9";
    // The ferry's own id belongs to an object in the same world, but it is an NPC, so no viewer is
    // found.
    EXPECT_FALSE(entry.GetEntryText(ferry, ferry->GetId(), buffer, int32_t(sizeof(buffer)))) << "not a user";
    EXPECT_FALSE(entry.GetEntryText(nullptr, user->GetId(), buffer, int32_t(sizeof(buffer))));
}

}  // namespace
