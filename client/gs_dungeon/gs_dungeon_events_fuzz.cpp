// Arbitrary bytes to the dungeon client on the sample interface: the first
// byte picks one of the twenty server events (its arguments are the rest, as
// message 1014 brings them), the message window's markup, or a team name
// through the create form. The team window, the dungeon list and the top
// ten stay open so every refresh runs. The client must answer without a
// crash, an overrun or a hang, and the teams it owns must be the ones the
// shared system knows.
#include "dungeon_team_operator_clt.h"
#include "gs_dungeon_clt.h"
#include "gs_harness.h"
#include "ui_dungeon_select.h"
#include "ui_dungeon_team.h"
#include "ui_dungeons.h"

#include "client_globals.h"
#include "game_client.h"
#include "game_user.h"
#include "qv_decl_shared_events.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

[[gnu::used]] const qv_base::QvClassType* const g_classes[] = {&CGsDungeonClt::s_classType};

struct CFuzzHarness final : gs_harness::GsHarnessTest {
    void TestBody() override {}
};

CFuzzHarness* Harness() {
    static CFuzzHarness* harness = [] {
        auto* made = new CFuzzHarness();   // kept to the process's end
        made->SetUp();
        if (!made->StartDesktop(QV_DATA_DIR) || !made->ShowWorldLayer()) {
            std::fprintf(stderr, "dungeon fuzz: the sample interface does not start\n");
            std::abort();
        }
        std::filesystem::create_directories("table");
        std::filesystem::create_directories("config");
        std::ofstream("table/dungeon.csv") << "ID,Name,bOpen,bShow,Type,ActorEnterPos1,CreatureCountLimit\r\n"
                                              "1,One,1,1,1,1 1 1,1;5\r\n2,Two,1,1,2,1 1 1,0;0\r\n"
                                              "3,Three,1,1,3,1 1 1,2;2\r\n";
        std::ofstream("config/dungeon.lua") << "DungeonEnable = true\nDungeonTeamCreateNeedLevel = 1\n";
        std::ofstream("banned_chat_and_name.csv") << "ID,Banned\n1,bad\n";
        SetEntryObjects(&made->outPacket, made->client.get(), &made->m_uiScripts);
        if (!made->Start("chat = CHarnessChatSystem\ndungeon = CGsDungeonClt")) {
            std::fprintf(stderr, "dungeon fuzz: the harness's world does not start\n");
            std::abort();
        }
        made->user->SetDbId(100);
        return made;
    }();
    return harness;
}

const qv_base::QvEventDef* const EVENTS[] = {
    &g_evdaz_dungeon_begin,          &g_evdaz_dungeon_end,
    &g_evdaz_dungeon_data,           &g_evdaz_dungeon_actor_dict_update,
    &g_evdaz_dungeon_dcit_update,    &g_evdaz_dungeon_msg_show,
    &g_evdaz_dungeon_msg_hide,       &g_evdaz_dungeon_bulletin,
    &g_evdaz_dungeon_room_request,   &g_evdaz_dungeon_team_create,
    &g_evdaz_dungeon_team_destroy,   &g_evdaz_dungeon_team_invite,
    &g_evdaz_dungeon_team_response,  &g_evdaz_dungeon_team_user_joined,
    &g_evdaz_dungeon_team_user_left, &g_evdaz_dungeon_team_data,
    &g_evdaz_dungeon_team_attrib_data, &g_evdaz_dungeon_team_user_data_change,
    &g_evdaz_dungeon_team_rank_data, &g_evdaz_dungeon_pair_update,
};
constexpr size_t EVENT_COUNT = std::size(EVENTS);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    CFuzzHarness* harness = Harness();
    CGsDungeonClt* dungeon = GetDungeonClt(&harness->world);
    CDungeonTeamOperator_Clt* op = dungeon->GetOperator();
    for (IUiGameWidget* window : {static_cast<IUiGameWidget*>(op->GetTeamWindow()),
                                  static_cast<IUiGameWidget*>(op->GetSelectWindow()),
                                  static_cast<IUiGameWidget*>(op->GetRankWindow())})
        window->Show();
    const uint8_t pick = data[0] % (EVENT_COUNT + 2);
    ++data;
    --size;
    // The player is in the dungeon the bytes name first, so the data updates land.
    harness->user->SetDungeon(size > 0 ? data[0] % 4 : 0, 1);
    if (pick == EVENT_COUNT) {
        const std::string markup(reinterpret_cast<const char*>(data), size);
        dungeon->GetUiDungeons()->SetMessageText(markup.c_str());
        dungeon->GetUiDungeons()->ShowMessage(false, true);
    } else if (pick == EVENT_COUNT + 1) {
        op->GetTeamWindow()->OnCreateOk(std::string(reinterpret_cast<const char*>(data), size));
        op->GetTeamWindow()->OnInviteOk(std::string(reinterpret_cast<const char*>(data), size));
    } else {
        const uint16_t id = EVENTS[pick]->GetRemoteID();
        std::vector<uint8_t> bytes = {uint8_t(id), uint8_t(id >> 8)};
        bytes.insert(bytes.end(), data, data + size);
        qv_base::QvMemPacket in(qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS);
        if (in.LoadData(bytes.data(), int32_t(bytes.size()), nullptr, 0))
            (void)harness->client->GetClientSender().ReceiveEvent(&in, dungeon);
    }
    harness->Tick(1000);
    dungeon->Tick(16);
    for (const auto& [teamId, team] : dungeon->GetDungeonTeams()) {
        if (team == nullptr || team->m_qwId != teamId) std::abort();
    }
    harness->chats.clear();
    harness->boxes.clear();
    harness->sent.clear();
    harness->sentRead = 0;
    return 0;
}
