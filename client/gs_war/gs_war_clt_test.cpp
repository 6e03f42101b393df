// The war client in the client-system harness: commands 1501 to 1504 (the
// war information, the player's war area and side, the area lists with
// their bounded counts) and the war questions answered from them.
#include "gs_harness.h"
#include "gs_war_clt.h"

#include "game_client.h"
#include "game_cursor.h"
#include "game_scene.h"
#include "game_user.h"
#include "qv_decl_client_events.h"
#include "qv_decl_shared_events.h"
#include "qv_event_remote.h"
#include "qv_mem_packet.h"
#include "res_rules.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

[[gnu::used]] const qv_base::QvClassType* const g_classes[] = {&CGameSystemWar_Clt::s_classType};

// Areas 7 (zones 3 and 4) and 8 (zones 4 and 5); 9 has no row.
std::map<int32_t, ::SWarAreaInfo>& Rows() {
    static std::map<int32_t, ::SWarAreaInfo> rows = [] {
        std::map<int32_t, ::SWarAreaInfo> made;
        made[7].id = 7;
        made[7].areas = {3, 4};
        made[8].id = 8;
        made[8].areas = {4, 5};
        return made;
    }();
    return rows;
}
const ::SWarAreaInfo* FindRow(int32_t id) {
    auto found = Rows().find(id);
    return found != Rows().end() ? &found->second : nullptr;
}

struct WarHarnessTest : gs_harness::GsHarnessTest {
    void SetUp() override {
        GsHarnessTest::SetUp();
        if (HasFatalFailure()) return;
        CGameSystemWar_Clt::SetAreaLookup(&FindRow);
        ASSERT_TRUE(Start("war = CGameSystemWar_Clt"));
        war = dynamic_cast<CGameSystemWar_Clt*>(System("war"));
        ASSERT_NE(war, nullptr);
        ASSERT_EQ(GetWarSystem(), war);
    }
    void TearDown() override {
        CGameSystemWar_Clt::SetAreaLookup(nullptr);
        GsHarnessTest::TearDown();
    }
    int32_t Send(int32_t command, const std::vector<uint32_t>& words) {
        std::vector<uint8_t> payload;
        for (uint32_t w : words)
            for (int b = 0; b < 4; ++b) payload.push_back(uint8_t(w >> (8 * b)));
        return Command(war->GetIndex(), uint16_t(command), payload);
    }
    CGameSystemWar_Clt* war = nullptr;
};

TEST_F(WarHarnessTest, WithoutTheAreaListNothingIsAtWarButThePlayersOwnFlag) {
    EXPECT_FALSE(war->IsAreaAtWar(7));
    EXPECT_FALSE(war->IsZoneAtWar(3));
    EXPECT_FALSE(war->IsWarZone(3));
    EXPECT_FALSE(war->IsInWarTimeArea(user));
    EXPECT_FALSE(war->IsInWarTimeArea(nullptr));
    user->SetLastInWar(true);
    EXPECT_TRUE(war->IsInWarTimeArea(user));
}

TEST_F(WarHarnessTest, TheAreaListJudgesZonesByTheFirstKnownAreaAndClearsThePlayersFlag) {
    user->SetLastInWar(true);
    // Known 9 (no row: skipped), 7, 8; active 8 only.
    EXPECT_EQ(Send(CGameSystemWar_Clt::CMD_WAR_AREA_LIST, {3, 9, 7, 8, 1, 8}), 1);
    EXPECT_FALSE(user->IsLastInWar());
    EXPECT_EQ(war->GetKnownAreaIds(), (std::vector<int32_t>{7, 8}));
    EXPECT_TRUE(war->IsAreaAtWar(8));
    EXPECT_FALSE(war->IsAreaAtWar(7));
    EXPECT_FALSE(war->IsZoneAtWar(4));   // zone 4 is area 7's first, and 7 is at peace
    EXPECT_TRUE(war->IsZoneAtWar(5));
    EXPECT_FALSE(war->IsZoneAtWar(6));
    // The player's scene decides, not the creature's own place.
    const int32_t sceneId = user->GetScene()->GetSceneId();
    Rows()[8].areas.push_back(sceneId);
    EXPECT_TRUE(war->IsInWarTimeArea(user));
    Rows()[8].areas.pop_back();
    EXPECT_FALSE(war->IsInWarTimeArea(user));
}

TEST_F(WarHarnessTest, LyingCountsAreRefusedAndShortListsKeepWhatWasRead) {
    ASSERT_EQ(Send(CGameSystemWar_Clt::CMD_WAR_AREA_LIST, {1, 7, 1, 7}), 1);
    // A billion known areas in a few bytes: refused, both lists empty.
    EXPECT_EQ(Send(CGameSystemWar_Clt::CMD_WAR_AREA_LIST, {1000000000, 7, 8}), 0);
    EXPECT_TRUE(war->GetKnownAreaIds().empty());
    EXPECT_TRUE(war->GetActiveAreas().empty());
    // Known areas read, the active count lies.
    EXPECT_EQ(Send(CGameSystemWar_Clt::CMD_WAR_AREA_LIST, {1, 8, 3, 8}), 0);
    EXPECT_EQ(war->GetKnownAreaIds(), std::vector<int32_t>{8});
    EXPECT_TRUE(war->GetActiveAreas().empty());
    EXPECT_EQ(Send(CGameSystemWar_Clt::CMD_WAR_AREA_LIST, {}), 0);
}

TEST_F(WarHarnessTest, TheStateChangeSetsThePlayersAreaAndSideAndTheInformationIsRead) {
    EXPECT_EQ(Send(CGameSystemWar_Clt::CMD_WAR_AREA_STATE_CHANGE, {7, 2}), 1);
    EXPECT_EQ(user->GetWarFlag(), 7);
    EXPECT_EQ(user->GetWarCamp(), 2);
    EXPECT_EQ(Send(CGameSystemWar_Clt::CMD_WAR_AREA_STATE_CHANGE, {8}), 0);
    EXPECT_EQ(user->GetWarFlag(), 7);
    EXPECT_EQ(Command(war->GetIndex(), CGameSystemWar_Clt::CMD_WAR_AREA_USER_ZONE_CHANGED, {1}), 1);

    CGameSystemWar::SWarAreaInfo info;
    info.strCityName = "Lake";
    info.anTime[5] = 108;
    info.anTime[4] = 9;
    info.anTime[3] = 27;
    info.anTime[2] = 20;
    info.anTime[1] = 5;
    info.vecAttackers = {{5, "Reeds"}};
    qv_base::QvMemPacket out(qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS);
    out.BeginWrite();
    ASSERT_TRUE(info.Write(out));
    const auto* bytes = static_cast<const uint8_t*>(out.GetBuffer());
    EXPECT_EQ(Command(war->GetIndex(), CGameSystemWar_Clt::CMD_WAR_AREA_INFO,
                      std::vector<uint8_t>(bytes, bytes + out.GetContentBytes())),
              1);
    EXPECT_EQ(war->GetWarAreaInfo().strCityName, "Lake");
    EXPECT_EQ(war->GetWarAreaInfo().FormatWarTime(), "2008-10-27 20:05");
    ASSERT_EQ(war->GetWarAreaInfo().vecAttackers.size(), 1u);
    // Cut short: refused, and the attackers read before the cut stay.
    EXPECT_EQ(Command(war->GetIndex(), CGameSystemWar_Clt::CMD_WAR_AREA_INFO,
                      std::vector<uint8_t>(bytes, bytes + out.GetContentBytes() - 4)),
              0);
    EXPECT_EQ(war->GetWarAreaInfo().vecAttackers.size(), 1u);

    const qv_base::QvArg args[] = {qv_base::QvArg(int32_t(7))};
    ASSERT_TRUE(ServerEvent("war", "QV_S2C_WarAreaInfoShow", 1, args));
    EXPECT_EQ(war->GetShownArea(), 7);
}

// A war object: its interaction flags towards anyone and its NPC class.
class CWarObject final : public CGameCreature {
public:
    int32_t GetInteractiveFlags(int32_t) const override { return flags; }
    int32_t GetNpcId() const override { return npcId; }
    int32_t flags = 0;
    int32_t npcId = 0;
};

// Cursors that are always made and shown.
class CNullCursorHost final : public ICursorHost {
public:
    bool LoadCursor(int32_t) override { return true; }
    void ShowCursor(int32_t) override {}
    void ShowSystemCursor() override {}
    bool PointerInWindow() const override { return true; }
};

// The client's own sender as the test sees it: the events by name and their
// first integer argument.
class CRecordingSender final : public qv_base::QvEventRemoteSender {
public:
    qv_base::QvMemPacket* GetPacket(qv_base::QvArgWord, const qv_base::QvEventDef*) override {
        packet.BeginWrite();
        return &packet;
    }
    bool Send(qv_base::QvArgWord, const qv_base::QvEventDef* event, qv_base::QvMemPacket* p) override {
        // The event's number, then its arguments.
        int32_t id = 0;
        if (p->GetContentBytes() >= 6) std::memcpy(&id, static_cast<const uint8_t*>(p->GetBuffer()) + 2, 4);
        events.push_back(std::string(event->GetName()) + " " + std::to_string(id));
        return true;
    }
    qv_base::QvMemPacket packet{qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS};
    std::vector<std::string> events;
};

struct WarMouseTest : WarHarnessTest {
    void SetUp() override {
        WarHarnessTest::SetUp();
        if (HasFatalFailure()) return;
        cursor.SetHost(std::make_unique<CNullCursorHost>());
        ASSERT_EQ(cursor.Init(nullptr), 1);
        client->SetCursorObject(&cursor);
        m_pClientSender = client->GetRemoteSender();
        client->SetRemoteSender(&recorder);
        // Class 30 is a war flag, 31 a war door.
        CGameSystemWar_Clt::SetNpcTypeLookup([](int32_t id) { return id == 30 ? 8 : id == 31 ? 5 : 0; });
        object.SetId(90);
    }
    void TearDown() override {
        CGameSystemWar_Clt::SetNpcTypeLookup(nullptr);
        client->SetCursorObject(nullptr);
        client->SetRemoteSender(m_pClientSender);
        (void)cursor.Shutdown();
        WarHarnessTest::TearDown();
    }
    CGameCursor cursor;
    CWarObject object;
    CRecordingSender recorder;
    qv_base::QvEventRemoteSender* m_pClientSender = nullptr;
};

TEST_F(WarMouseTest, ARightReleaseOnAWarObjectInteractsAndCapturesOnlyWithTheSkill) {
    object.flags = CGameSystemWar_Clt::INTERACT_CAPTURE | CGameSystemWar_Clt::INTERACT_WAR_OBJECT;
    // Without skill 23: only the interaction goes out, through the client's own sender.
    broadcast.SendEvent(&g_evMouse, 4, 1, static_cast<void*>(&object));
    EXPECT_EQ(recorder.events, std::vector<std::string>{"QV_C2S_Interactive 90"});
    EXPECT_TRUE(sent.empty());
    // Another kind or place, the player himself, or a ground marker: nothing.
    broadcast.SendEvent(&g_evMouse, 3, 1, static_cast<void*>(&object));
    broadcast.SendEvent(&g_evMouse, 4, 2, static_cast<void*>(&object));
    broadcast.SendEvent(&g_evMouse, 4, 1, static_cast<void*>(static_cast<CGameCreature*>(user)));
    broadcast.SendEvent(&g_evMouse, 4, 1, static_cast<void*>(nullptr));
    const int radius = 100;
    (void)cursor.SetCursor(8, &radius);
    broadcast.SendEvent(&g_evMouse, 4, 1, static_cast<void*>(&object));
    EXPECT_EQ(recorder.events.size(), 1u);
}

TEST_F(WarMouseTest, HoveringAWarFlagShowsItsCursorAndLeavingRestoresOnlyTheWarCursors) {
    object.flags = CGameSystemWar_Clt::INTERACT_CAPTURE;
    object.npcId = 30;
    broadcast.SendEvent(&g_evMouseMoveOnCre, static_cast<CGameCreature*>(&object));
    EXPECT_EQ(cursor.GetCurrentType(), CGameSystemWar_Clt::CURSOR_WAR_FLAG);
    broadcast.SendEvent(&g_evMouseMoveLeaveCre, static_cast<CGameCreature*>(&object));
    EXPECT_EQ(cursor.GetCurrentType(), CGameSystemWar_Clt::CURSOR_NORMAL);
    // A capturable creature that is no war flag: no cursor of the war's.
    object.npcId = 31;
    broadcast.SendEvent(&g_evMouseMoveOnCre, static_cast<CGameCreature*>(&object));
    EXPECT_EQ(cursor.GetCurrentType(), CGameSystemWar_Clt::CURSOR_NORMAL);
    // A war object shows the talk cursor.
    object.flags = CGameSystemWar_Clt::INTERACT_WAR_OBJECT;
    broadcast.SendEvent(&g_evMouseMoveOnCre, static_cast<CGameCreature*>(&object));
    EXPECT_EQ(cursor.GetCurrentType(), CGameSystemWar_Clt::CURSOR_TALK);
    // Another system's cursor stays when the pointer leaves.
    (void)cursor.SetCursor(5, nullptr);
    broadcast.SendEvent(&g_evMouseMoveLeaveCre, static_cast<CGameCreature*>(&object));
    EXPECT_EQ(cursor.GetCurrentType(), 5);
    // While another system's cursor shows, hovering changes nothing.
    broadcast.SendEvent(&g_evMouseMoveOnCre, static_cast<CGameCreature*>(&object));
    EXPECT_EQ(cursor.GetCurrentType(), 5);
}

}  // namespace
