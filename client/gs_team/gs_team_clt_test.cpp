// The team client in the client-system harness: the server's team events and
// message 1022 on the team, invitations as a box or a reminder with the
// pending-inviter set, the popup entries on players and the requests.
#include "gs_harness.h"
#include "gs_team_clt.h"

#include "gs_misc_clt.h"

#include "client_popmenu.h"
#include "game_user.h"
#include "qv_decl_client_events.h"
#include "qv_mem_packet.h"
#include "res_language.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

[[gnu::used]] const qv_base::QvClassType* const g_classes[] = {&CGameSystemTeamClt::s_classType,
                                                               &CGameSystemMiscClt::s_classType};

// The popup menu as the team client sees it: each entry as "KEY PARAM1".
class CRecordingPopmenu final : public IUiPopmenu {
public:
    void AddListenerItem(std::unique_ptr<CPopmenuListener> listener, SPopmenuObject*, const std::string& text,
                         const std::string& cmd, int32_t, uint32_t, uint32_t, const std::string& param1,
                         const std::string&) override {
        entries.push_back(param1.empty() ? text : text + " " + param1);
        EXPECT_EQ(cmd, "builtin");
        listeners.push_back(std::move(listener));
    }
    bool GetItemConfig(SPopmenuObject*, SPopmenuItem*, const std::string&) override { return true; }
    bool CopyText(const std::string&) override { return false; }
    // Chooses the entry of that key.
    bool Choose(const std::string& key, SPopmenuObject& target) {
        for (size_t i = 0; i < entries.size(); ++i) {
            if (entries[i].substr(0, entries[i].find(' ')) == key) {
                listeners[i]->Invoke(&target, PM_CLICK, "builtin");
                return true;
            }
        }
        return false;
    }

    std::vector<std::string> entries;
    std::vector<std::unique_ptr<CPopmenuListener>> listeners;
};

const char* const TEAM_LAN =
    "STRID,LAN\n"
    "msg_team_invite_you_add_team_info,%s asks you to join\n"
    "msg_team_can_not_see_member,%s is not here\n"
    "msg_popmenu_pick_random_mode,random\n"
    "msg_popmenu_blue_mode,blue\n";

struct TeamHarnessTest : gs_harness::GsHarnessTest {
    void SetUp() override {
        GsHarnessTest::SetUp();
        if (HasFatalFailure()) return;
        m_pDir = std::make_unique<qv_test::ScratchDir>("gs_team");
        m_cwd.emplace(m_pDir->Path());
        std::ofstream("team_lan.csv") << TEAM_LAN;
        // The misc system (the reminders) reads its actor table.
        std::filesystem::create_directories("table");
        std::ofstream("table/actor.csv") << "ID,AddShortcut\n1,\n";
        ASSERT_TRUE(AddLanguageTable("team_lan.csv", nullptr));
        SetUiPopmenu(&menu);
        ASSERT_TRUE(Start("chat = CHarnessChatSystem\nmisc = CGameSystemMiscClt\nteam = CGameSystemTeamClt"));
        team = dynamic_cast<CGameSystemTeamClt*>(System("team"));
        ASSERT_NE(team, nullptr);
        user->SetName("me");
        user->SetDbId(100);
        broadcast.SendEvent(&g_evSetUser, static_cast<CGameCreature*>(user));
    }
    void TearDown() override {
        SetUiPopmenu(nullptr);
        GsHarnessTest::TearDown();
        ReleaseLanguageTables();
    }
    void Run(const std::string& script) {
        std::istringstream in(script);
        for (const std::string& failure : RunScript(in, "team")) ADD_FAILURE() << failure;
    }
    // A team of these ids in order (all online), each named "p<id>" with object id id.
    void MakeTeam(std::initializer_list<int64_t> ids) {
        std::string script;
        for (int64_t id : ids) script += "sysevent team s2c_add_team_member " + std::to_string(id) + "\n";
        Run(script);
        CTeam& t = team->GetManager().GetTeam();
        for (int32_t i = 0; i < t.GetMemberCount(); ++i) {
            CKyvoTeamData* r = t.GetRecord(i);
            r->m_strName = r->m_nDbId == 100 ? "me" : "p" + std::to_string(r->m_nDbId);
            r->m_nObjectId = int32_t(r->m_nDbId == 100 ? user->GetId() : r->m_nDbId);
        }
    }
    std::vector<std::string> PopupOn(const std::string& name, int32_t objectId) {
        menu.entries.clear();
        menu.listeners.clear();
        target = {};
        target.nId = objectId;
        target.strName = name;
        target.nType = SPopmenuObject::TYPE_PLAYER;
        target.bOnline = true;
        broadcast.SendEvent(&g_evPopmenuAddItem, &target);
        return menu.entries;
    }

    CRecordingPopmenu menu;
    SPopmenuObject target;
    CGameSystemTeamClt* team = nullptr;
};

using Entries = std::vector<std::string>;

// Counts "ReflashPopmenu" and keeps the last target's name ("-" for none).
class CReflashListener : public qv_base::QvObject {
public:
    void OnReflash(void* target) {
        ++count;
        last = target != nullptr ? static_cast<SPopmenuObject*>(target)->strName : "-";
    }
    int count = 0;
    std::string last;
};

}  // namespace

TEST_F(TeamHarnessTest, ServerEventsChangeTheTeamAndReachTheWindow) {
    MakeTeam({100, 7, 8});
    CKyvoTeamClient& manager = team->GetManager();
    const CTeam& t = manager.GetTeam();
    ASSERT_EQ(t.GetMemberCount(), 3);
    EXPECT_EQ(team->GetTeamOfMember(7), &t);
    EXPECT_EQ(team->GetTeamOfMember(9), nullptr);
    EXPECT_EQ(team->GetTeamOf(user), &t);

    const int32_t before = manager.GetRefreshCount();
    Run("sysevent team s2c_offline_member 100\n"
        "sysevent team s2c_elevate_captain 8\n"     // slot 0 now holds 7 (the offline captain moved down)
        "sysevent team s2c_del_team_member 42\n"    // no member: nothing changes, the window still refreshes
        "sysevent team s2c_vavudi_member 100\n");
    EXPECT_EQ(manager.GetRefreshCount(), before + 4);
    EXPECT_EQ(t.GetCaptainId(), 8) << "the elevated member took slot 0";
    EXPECT_EQ(t.GetMember(2).GetDbId(), 7);
    EXPECT_EQ(t.GetMember(1).GetDbId(), 100) << "coming back online takes no slot back";
    EXPECT_EQ(t.GetMemberCount(), 3);

    // One member's update: slot 1 gets max HP 1000 at 128/255.
    Run("sysevent team s2c_team_update_one_member 01190001e803000080\n");
    EXPECT_EQ(t.GetMember(1).GetHp(), 501);
    EXPECT_EQ(t.GetMember(1).GetMaxHp(), 1000);
    // A slot past the members is dropped.
    Run("sysevent team s2c_team_update_one_member 0319000100000000ff\n");
    EXPECT_EQ(t.GetMember(2).GetMaxHp(), 0);

    Run("sysevent team s2c_team_set_attrib 1 2\nsysevent team s2c_team_clear_all\n");
    EXPECT_TRUE(t.IsEmpty());
    ASSERT_NE(t.GetProperty(1), nullptr);
    EXPECT_EQ(*t.GetProperty(1), 2) << "clearing keeps the attributes";

    Run("sysevent team s2c_team_message hello\nexpect chat 7 18 hello\n");
}

TEST_F(TeamHarnessTest, Message1022MergesByIndexMask) {
    MakeTeam({100, 7, 8});
    const CTeam& t = team->GetManager().GetTeam();
    auto load = [](std::initializer_list<uint8_t> bytes) {
        std::vector<uint8_t> data(bytes);
        auto packet = std::make_unique<qv_base::QvMemPacket>(qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS);
        EXPECT_TRUE(packet->LoadData(data.data(), int32_t(data.size()), nullptr, 0));
        return packet;
    };
    // Mask 0x05: slot 0 gets level 3, slot 2 level 5; slot 1 untouched.
    auto both = load({0x05, 0x80, 0x00, 0x03, 0x00, 0x80, 0x00, 0x05, 0x00});
    EXPECT_TRUE(team->UpdateTeam(both.get()));
    EXPECT_EQ(t.GetMember(0).GetLevel(), 3);
    EXPECT_EQ(t.GetMember(1).GetLevel(), 0);
    EXPECT_EQ(t.GetMember(2).GetLevel(), 5);

    // Mask 0x12: slot 1 and slot 4 (past the three members, read and dropped).
    auto past = load({0x12, 0x80, 0x00, 0x09, 0x00, 0x80, 0x00, 0x0b, 0x00});
    EXPECT_TRUE(team->UpdateTeam(past.get()));
    EXPECT_EQ(t.GetMember(1).GetLevel(), 9);
    EXPECT_EQ(t.GetMemberCount(), 3);

    // Slot 0's record whole, slot 1's cut short: slot 0 kept, the merge ends, logged.
    auto cut = load({0x03, 0x80, 0x00, 0x04, 0x00, 0x80, 0x00, 0x0c});
    EXPECT_FALSE(team->UpdateTeam(cut.get()));
    EXPECT_EQ(t.GetMember(0).GetLevel(), 4);
    EXPECT_EQ(t.GetMember(1).GetLevel(), 9);
    Run("expect log runs past the packet\n");
}

TEST_F(TeamHarnessTest, InvitationsAreShownOnceUntilAnswered) {
    // Twice before an answer: one box.
    Run("sysevent team s2c_team_by_invite 7 Anna\n"
        "expect box Anna asks you to join\n"
        "sysevent team s2c_team_by_invite 7 Anna\n");
    EXPECT_EQ(boxes.size(), 1u);
    // Cancel refuses with the inviter's id (message 1017: system 3, then the event).
    Run("box cancel\n");
    ASSERT_FALSE(sent.empty());
    EXPECT_NE(sent.back().Hex().find("07 00 00 00 00 00 00 00"), std::string::npos) << sent.back().Describe();
    EXPECT_TRUE(team->GetManager().GetPendingInviters().empty());
    // A later invitation opens a box again; OK agrees.
    const size_t sends = sent.size();
    Run("sysevent team s2c_team_by_invite 7 Anna\nexpect box Anna asks you to join\nexpect others keep\nbox ok\n");
    EXPECT_EQ(sent.size(), sends + 1);
    EXPECT_TRUE(team->GetManager().GetPendingInviters().empty());
    // A name with a directive in it is only an argument.
    Run("sysevent team s2c_team_by_invite 8 %s%n\nexpect box %s%n asks you to join\n");
}

TEST_F(TeamHarnessTest, WithTeamSmallTheInvitationWaitsAsAReminder) {
    ASSERT_TRUE(client->GetRoleConfig().LoadFromString("[interface.advanced.messagebox]\nTeamSmall = 1\n"));
    Run("sysevent team s2c_team_by_invite 9 Bo\nexpect reminders 1\n");
    EXPECT_TRUE(boxes.empty());
    Run("sysevent team s2c_team_by_invite 9 Bo\nexpect reminders 1\n");
    IRemindQueue* queue = FindRemindQueue(&world);
    ASSERT_NE(queue, nullptr);
    ASSERT_TRUE(queue->Execute(0));
    Run("expect box Bo asks you to join\n");
    // Logging out drops the pending set: the next login's invitation shows.
    team->Shutdown();
    EXPECT_TRUE(team->GetManager().GetPendingInviters().empty());
}

TEST_F(TeamHarnessTest, PopupEntriesFollowTheTable) {
    // Alone: a stranger can be invited; the player's own menu offers nothing.
    EXPECT_EQ(PopupOn("stranger", 500), (Entries{"TeamInvite"}));
    EXPECT_EQ(PopupOn("me", user->GetId()), Entries{});

    // The player leads (first online member).
    MakeTeam({100, 7});
    EXPECT_EQ(PopupOn("stranger", 500), (Entries{"TeamInvite"}));
    EXPECT_EQ(PopupOn("p7", 7), (Entries{"TeamSeeMember", "TeamElevate", "TeamBanish"}));
    EXPECT_EQ(PopupOn("me", user->GetId()),
              (Entries{"TeamLeave", "TeamChangePickMode", "TeamChangePickLevel", "TeamDismiss"}));
    EXPECT_EQ(PopupOn("me", 777), (Entries{"TeamSameName", "TeamLeave", "TeamChangePickMode", "TeamChangePickLevel",
                                           "TeamDismiss"}));

    // The loot entries name the current setting once the server set it; the
    // menu is told to refresh.
    CReflashListener reflash;
    qv_base::QvEventListener* listener = broadcast.AddListener(&g_evReflashPopmenu, &reflash, &CReflashListener::OnReflash);
    Run("sysevent team s2c_team_set_attrib 1 2\nsysevent team s2c_team_set_attrib 2 2\n");
    EXPECT_EQ(reflash.count, 2);
    EXPECT_EQ(reflash.last, "-");
    Run("sysevent team s2c_offline_member 7\n");
    EXPECT_EQ(reflash.last, "p7") << "the member's menu is refreshed";
    Run("sysevent team s2c_vavudi_member 7\n");
    broadcast.RemoveListener(listener);
    EXPECT_EQ(PopupOn("me", user->GetId()),
              (Entries{"TeamLeave", "TeamChangePickMode random", "TeamChangePickLevel blue", "TeamDismiss"}));

    // Another member leads: a member offers only "TeamSeeMember", a stranger nothing.
    Run("sysevent team s2c_elevate_captain 7\n");
    EXPECT_EQ(PopupOn("p7", 7), (Entries{"TeamSeeMember"}));
    EXPECT_EQ(PopupOn("stranger", 500), Entries{});
    EXPECT_EQ(PopupOn("me", user->GetId()),
              (Entries{"TeamLeave", "TeamChangePickMode random", "TeamChangePickLevel blue"}));
}

TEST_F(TeamHarnessTest, PopupChoicesSendTheRequests) {
    MakeTeam({100, 7});
    struct Case {
        const char* name;
        int32_t objectId;
        const char* key;
        const char* tail;           // the argument bytes at the end of the message
    };
    const Case cases[] = {
        {"stranger", 500, "TeamInvite", "09 00 73 74 72 61 6e 67 65 72 00"},
        {"p7", 7, "TeamSeeMember", "07 00 00 00 00 00 00 00"},
        {"p7", 7, "TeamElevate", "07 00 00 00 00 00 00 00"},
        {"p7", 7, "TeamBanish", "07 00 00 00 00 00 00 00"},
    };
    for (const Case& c : cases) {
        (void)PopupOn(c.name, c.objectId);
        const size_t sends = sent.size();
        ASSERT_TRUE(menu.Choose(c.key, target)) << c.key;
        ASSERT_EQ(sent.size(), sends + 1) << c.key;
        const std::string hex = sent.back().Hex();
        EXPECT_EQ(hex.substr(hex.size() - std::string(c.tail).size()), c.tail) << c.key << ": " << hex;
    }
    // Leaving and dismissing carry no argument.
    (void)PopupOn("me", user->GetId());
    for (const char* key : {"TeamLeave", "TeamDismiss"}) {
        const size_t sends = sent.size();
        ASSERT_TRUE(menu.Choose(key, target));
        EXPECT_EQ(sent.size(), sends + 1) << key;
    }
    // Seeing a name that is no member says so.
    team->GetManager().SeeMemberByName("ghost");
    Run("expect chat 7 18 ghost is not here\n");
}
