#include "gs_murder_clt.h"

#include "game_test_fixture.h"
#include "game_user.h"
#include "game_world.h"
#include "qv_decl_shared_events.h"
#include "qv_mem_packet.h"
#include "res_language.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

CGameUser* s_pUser = nullptr;
const int64_t kId = 77;
CGameUser* TestUser() { return s_pUser; }
std::vector<CGameUser*> s_others;
void TestUsers(std::vector<CGameUser*>& out) { out.insert(out.end(), s_others.begin(), s_others.end()); }
std::vector<std::string> s_said;
void TestAnnounce(const std::string& text, uint32_t flags, uint32_t channel) {
    s_said.push_back(std::to_string(channel) + "/" + std::to_string(flags) + " " + text);
}

struct MurderClientTest : game_test::GameTest {
    CGameUser me;
    CGsMurderClt murder;
    void SetUp() override {
        GameTest::SetUp();
        me.SetName("Hero");
        s_pUser = &me;
        s_said.clear();
        CGsMurderClt::SetUserLookup(&TestUser);
        CGsMurderClt::SetAnnounce(&TestAnnounce);
    }
    void TearDown() override {
        CGsMurderClt::SetUserLookup(nullptr);
        CGsMurderClt::SetUsersLookup(nullptr);
        CGsMurderClt::SetAnnounce(nullptr);
        s_pUser = nullptr;
        s_others.clear();
        GameTest::TearDown();
    }
    // A "daz_murder_begin" payload, cut to `keep` bytes when given.
    static std::vector<uint8_t> Bounty(const char* poster, const char* target, uint32_t reward, uint8_t publish,
                                       int64_t id = kId) {
        qv_base::QvMemPacket out(qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS);
        out.BeginWrite();
        const uint32_t second = 0;
        out.WriteValue(id);
        out.WriteString(poster);
        out.WriteString(target);
        out.WriteValue(reward);
        out.WriteValue(second);
        out.WriteValue(publish);
        const uint8_t* data = out.GetBuffer();
        return std::vector<uint8_t>(data, data + out.GetContentBytes());
    }
    void Begin(const std::vector<uint8_t>& bytes) {
        qv_base::QvMemPacket in(qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS);
        if (!in.LoadData(bytes.data(), int32_t(bytes.size()), nullptr, 0)) return;
        murder.OnMurderBegin(&in);
    }
};

TEST_F(MurderClientTest, ABountyOnTheLocalPlayerMarksHimUntilItEnds) {
    Begin(Bounty("Villain", "Hero", 1020304, 1));
    EXPECT_TRUE(me.GetMurderFlag());
    ASSERT_EQ(s_said.size(), 2u);   // the announcement, then the tip to the target
    EXPECT_EQ(s_said[0].substr(0, 5), "14/18");
    EXPECT_EQ(s_said[1].substr(0, 4), "7/18");
    // Another player's bounty leaves the mark as it is.
    const int64_t other = 78;
    Begin(Bounty("Villain", "Someone", 5, 0, other));
    EXPECT_TRUE(me.GetMurderFlag());
    murder.OnMurderEnd(&other, "", "Someone");
    EXPECT_TRUE(me.GetMurderFlag());
    // An end without a first name says nothing but still clears the mark.
    s_said.clear();
    murder.OnMurderEnd(&kId, "", "Hero");
    EXPECT_FALSE(me.GetMurderFlag());
    EXPECT_TRUE(s_said.empty());
    murder.OnMurderEnd(&kId, "Villain", "Hero");
    EXPECT_EQ(s_said.size(), 1u);
    // Without a local player nothing is marked and nothing breaks.
    s_pUser = nullptr;
    Begin(Bounty("Villain", "Hero", 5, 0));
    murder.OnMurderEnd(&kId, nullptr, nullptr);
}

TEST_F(MurderClientTest, EveryUserOfTheTargetNameIsMarkedWhileAContractNamesHim) {
    CGameUser rival, stranger;
    rival.SetName("Rival");
    stranger.SetName("Stranger");
    s_others = {&rival, &stranger};
    CGsMurderClt::SetUsersLookup(&TestUsers);
    const int64_t first = 1, second = 2, unknown = 99;
    Begin(Bounty("Hero", "Rival", 100, 1, first));
    EXPECT_TRUE(rival.GetMurderFlag());
    EXPECT_FALSE(stranger.GetMurderFlag());
    EXPECT_FALSE(me.GetMurderFlag());
    EXPECT_EQ(s_said.size(), 1u);   // the announcement only: the tip is the target's
    // The same contract announced again is listed once.
    Begin(Bounty("Hero", "Rival", 200, 1, first));
    EXPECT_EQ(murder.GetMurders().size(), 1u);
    // Two contracts on him: the mark stays until the last one ends.
    Begin(Bounty("Villain", "Rival", 100, 0, second));
    murder.OnMurderEnd(&first, "Hero", "Rival");
    EXPECT_TRUE(rival.GetMurderFlag());
    murder.OnMurderEnd(&second, "Villain", "Rival");
    EXPECT_FALSE(rival.GetMurderFlag());
    EXPECT_TRUE(murder.GetMurders().empty());
    // An end this client never saw begin still clears a stale mark.
    stranger.SetMurderFlag(true);
    murder.OnMurderEnd(&unknown, "", "Stranger");
    EXPECT_FALSE(stranger.GetMurderFlag());
}

TEST_F(MurderClientTest, AUserEnteringTheWorldLaterIsMarkedWhileListed) {
    CGameWorld world;
    SetMainGameWorld(&world);
    (void)murder.Init(nullptr);   // no script here: the world listeners are what is wanted
    const int64_t id = 5;
    Begin(Bounty("Hero", "Late", 100, 1, id));
    CGameUser* late = world.CreateUser();
    ASSERT_NE(late, nullptr);
    late->SetName("Late");
    late->OnEnterWorld();
    EXPECT_TRUE(late->GetMurderFlag());
    murder.OnMurderEnd(&id, "Hero", "Late");
    EXPECT_FALSE(late->GetMurderFlag());
    // Gone from the world, he is no longer touched; back after the end, unmarked.
    late->OnLeaveWorld(0);
    Begin(Bounty("Hero", "Late", 100, 1, id));
    EXPECT_FALSE(late->GetMurderFlag());
    murder.OnMurderEnd(&id, "Hero", "Late");
    late->SetMurderFlag(true);
    late->OnEnterWorld();
    EXPECT_FALSE(late->GetMurderFlag());
    world.Shutdown();
    SetMainGameWorld(nullptr);
}

TEST_F(MurderClientTest, ACutOrLyingRecordIsRefusedWholeAndMarksNobody) {
    const std::vector<uint8_t> whole = Bounty("Villain", "Hero", 100, 1);
    for (size_t keep = 0; keep < whole.size(); ++keep) {
        SCOPED_TRACE(keep);
        Begin(std::vector<uint8_t>(whole.begin(), whole.begin() + long(keep)));
        EXPECT_FALSE(me.GetMurderFlag());
    }
    EXPECT_TRUE(s_said.empty());
    // A name length past the end of the record.
    std::vector<uint8_t> lying = whole;
    lying[8] = 0xFF, lying[9] = 0x7F;
    Begin(lying);
    EXPECT_FALSE(me.GetMurderFlag());
}

TEST(CGsMurderClt, RewardTextSplitsCopperIntoGoldSilverAndCopper) {
    const std::string gold = GetMessageText("MSG_ITEM_GOLD"), silver = GetMessageText("MSG_ITEM_SILVER"),
                      copper = GetMessageText("MSG_ITEM_COPPER");
    EXPECT_EQ(CGsMurderClt::RewardText(0), "");
    EXPECT_EQ(CGsMurderClt::RewardText(1020304), "102" + gold + "3" + silver + "4" + copper);
    EXPECT_EQ(CGsMurderClt::RewardText(10000), "1" + gold);
    EXPECT_EQ(CGsMurderClt::RewardText(1000099), "100" + gold + "99" + copper);
}

}  // namespace
