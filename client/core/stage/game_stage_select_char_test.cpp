// The selection stage's readers and rules without a connection: the role to
// select, the world choice, refusals and the redirect.
#include "game_stage_select_char.h"

#include "client_globals.h"
#include "game_client.h"
#include "game_world.h"
#include "qv_base.h"
#include "qv_base_error.h"
#include "qv_decl_client_events.h"
#include "qv_event_broadcast.h"
#include "qv_mem_packet.h"
#include "recording_client_ui.h"

#include <gtest/gtest.h>

using namespace qv_base;

namespace {

// Collects what the stage broadcasts. The handlers get a bare pointer, so they copy the values out
// during the call. The vectors keep the reports in order, which lets a test compare the whole
// sequence at once.
struct Events : QvObject {
    void OnRoles(void* dbid) { selected.push_back(*static_cast<int64_t*>(dbid)); }
    void OnWorlds(void* key) {
        // The ids are the two words the event points at.
        worlds.push_back(static_cast<uint32_t*>(key)[0]);
        // The same pointer is read again as the whole key, because the found flag lies outside the
        // id words.
        found.push_back(static_cast<SWorldKey*>(key)->bFound);
    }
    std::vector<int64_t> selected;
    std::vector<uint32_t> worlds;
    std::vector<bool> found;
};

SRoleInfo Role(int64_t dbid, const char* name) {
    SRoleInfo role;
    role.dbid = dbid;
    role.strName = name;
    return role;
}

class SelectCharTest : public testing::Test {
protected:
    // The base library has to be up before the broadcaster can be used. The packet and client are
    // then published through SetEntryObjects for code that looks them up there.
    void SetUp() override {
        ASSERT_TRUE(qvBaseInit("+[base.engine]\n", nullptr, 0)) << qvGetLastError();
        qvGetEngineBroadcast()->AddListener(&g_evReceiveRoleInfoList, &m_events, &Events::OnRoles);
        qvGetEngineBroadcast()->AddListener(&g_evReceiveServerInfoList, &m_events, &Events::OnWorlds);
        SetEntryObjects(&m_packet, &m_client, nullptr);
    }
    // Withdraws the published pointers while the fixture's objects still exist; the members
    // themselves are destroyed only after this returns.
    void TearDown() override {
        SetEntryObjects(nullptr, nullptr, nullptr);
        qvBaseShutdown();
    }
    // Sends a list through the real writer and reader: written into one packet, loaded as bytes
    // into a second, then read by the stage. The tail carries the id to select plus 1 and 2 as its
    // two times. False means that one of these steps failed.
    bool ReadRoles(const std::vector<SRoleInfo>& roles, int64_t select) {
        QvMemPacket written;
        written.BeginWrite();
        if (!WriteRoleList(&written, roles, {select, 1, 2})) return false;
        QvMemPacket reading;
        if (!reading.LoadData(written.GetBuffer(), written.GetBytePos(), nullptr, 0)) return false;
        reading.BeginRead();
        return m_stage.ReadRoleList(&reading);
    }

    QvMemPacket m_packet{64000, 2040};
    CGameClient m_client;
    // Declared after the client it points at, so it is built later and destroyed earlier.
    CGameStageSelectChar m_stage{&m_client};
    Events m_events;
};

}  // namespace

// Four lists go through the same stage. Id 22 gives index 1; id 99 is absent, so the remembered
// name "c" gives 2; id 0 with the unknown name "zz" falls back to 0; an empty list gives -1.
TEST_F(SelectCharTest, TheRoleToSelectIsTheNamedDbIdThenTheLastRoleThenTheFirst) {
    const std::vector<SRoleInfo> roles = {Role(11, "a"), Role(22, "b"), Role(33, "c")};
    ASSERT_TRUE(ReadRoles(roles, 22));
    EXPECT_EQ(m_stage.GetSelectedIndex(), 1);
    ASSERT_TRUE(m_client.GetUserConfig().SetString("User", "LastLoginRole", "c", true));
    ASSERT_TRUE(ReadRoles(roles, 99));   // no such role: by the last role's name
    EXPECT_EQ(m_stage.GetSelectedIndex(), 2);
    ASSERT_TRUE(m_client.GetUserConfig().SetString("User", "LastLoginRole", "zz", true));
    ASSERT_TRUE(ReadRoles(roles, 0));
    EXPECT_EQ(m_stage.GetSelectedIndex(), 0);
    ASSERT_TRUE(ReadRoles({}, 0));
    EXPECT_EQ(m_stage.GetSelectedIndex(), -1);
    // Each read reports the id of the role it chose, and the empty list reports 0.
    EXPECT_EQ(m_events.selected, (std::vector<int64_t>{22, 33, 11, 0}));
    // Without a role nothing is entered or deleted.
    EXPECT_FALSE(m_stage.EnterGame());
    EXPECT_FALSE(m_stage.DeleteRole());
}

TEST_F(SelectCharTest, AWorldWithoutIdsIsNotChosenAndAnEmptyListStillReports) {
    QvMemPacket written;
    written.BeginWrite();
    ASSERT_TRUE(WriteWorldList(&written, {{"zero", "", 0, 0, false, 0}}));
    QvMemPacket reading;
    // A world list keeps its continuation marks and flags in the bit part, so both parts are
    // carried over here, unlike in ReadRoles.
    ASSERT_TRUE(reading.LoadData(written.GetBuffer(), written.GetBytePos(), written.GetBitBuffer(), written.GetBitPos()));
    reading.BeginRead();
    ASSERT_TRUE(m_stage.ReadWorldList(&reading));
    // Index 0 exists but both its ids are 0; index 1 lies past the end of the one-entry list. Both
    // are refused and the client's world name stays empty.
    EXPECT_FALSE(m_stage.SelectWorld(0));
    EXPECT_FALSE(m_stage.SelectWorld(1));
    EXPECT_TRUE(m_client.GetWorldName().empty());
    EXPECT_EQ(m_events.worlds, std::vector<uint32_t>{0});
    EXPECT_EQ(m_events.found, std::vector<bool>{false});

    // The remembered world is found by its name, whatever its ids.
    ASSERT_TRUE(m_client.GetUserConfig().SetString("User", "LastLoginServer", "zero", true));
    // Rewinds the same packet, so that the second read sees the same list and only the remembered
    // name differs.
    reading.BeginRead();
    ASSERT_TRUE(m_stage.ReadWorldList(&reading));
    EXPECT_EQ(m_events.found, (std::vector<bool>{false, true}));
}

TEST_F(SelectCharTest, RefusalsNameTheirTextAndTheRedirectBecomesTheTarget) {
    const struct {
        uint8_t result;
        const char* text;
    } cases[] = {{3, "unallowed_login"}, {1, "server_maintenance"}, {7, "server_maintenance"}};
    m_client.InstallUi(std::make_unique<RecordingClientUi>());
    // The client now owns the recorder; the cast holds because this very object was installed one
    // line earlier.
    auto& ui = *static_cast<RecordingClientUi*>(m_client.GetUi());
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.result));
        QvMemPacket packet;
        ASSERT_TRUE(packet.LoadData(&c.result, 1, nullptr, 0));
        packet.BeginRead();
        // A refusal still returns 0: the message was handled, and the outcome shows in the refusal
        // text and the box.
        EXPECT_EQ(m_stage.OnRecvSelectWorldRet(&packet), 0);
        EXPECT_EQ(m_stage.GetLastRefusal(), c.text);
        // The player sees the text alone on the screen, with both buttons.
        EXPECT_EQ(ui.calls, (std::vector<std::string>{"close boxes", std::string("box ") + c.text + " ok cancel"}));
        // The comparison covers the whole call list, so the calls of one case must not run into
        // the next.
        ui.calls.clear();
    }
    // Result 0 is the acceptance, and it opens no box.
    const uint8_t accepted = 0;
    QvMemPacket packet;
    ASSERT_TRUE(packet.LoadData(&accepted, 1, nullptr, 0));
    EXPECT_EQ(m_stage.OnRecvSelectWorldRet(&packet), 0);
    EXPECT_TRUE(ui.calls.empty());
    QvMemPacket written;
    written.BeginWrite();
    ASSERT_TRUE(WriteRedirect(&written, {{1, 2, {}}, "127.0.0.1", 9100}));
    QvMemPacket reading;
    ASSERT_TRUE(reading.LoadData(written.GetBuffer(), written.GetBytePos(), nullptr, 0));
    reading.BeginRead();
    EXPECT_EQ(m_stage.OnRecvRedirect(&reading), 0);
    EXPECT_EQ(m_client.GetTargetHost(), "127.0.0.1");
    EXPECT_EQ(m_client.GetTargetPort(), 9100);
    // The ticket is kept along with the address; its second word, written as 2, comes back
    // unchanged.
    EXPECT_EQ(m_stage.GetRedirect().ticket.dwSecond, 2u);
}
