// Arbitrary bytes to the team system: the first byte picks message 1022's
// payload (0) or one of the team's server events, whose arguments the rest
// of the bytes are, as message 1014 brings them. The system must answer
// without a crash, an overrun or a hang, and its team must stay within five
// members with its slots consistent.
#include "gs_harness.h"
#include "gs_team_clt.h"

#include "game_client.h"
#include "qv_decl_shared_events.h"

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <vector>

namespace {

[[gnu::used]] const qv_base::QvClassType* const g_classes[] = {&CGameSystemTeamClt::s_classType};

struct CFuzzHarness final : gs_harness::GsHarnessTest {
    void TestBody() override {}
};

CFuzzHarness* Harness() {
    static CFuzzHarness* harness = [] {
        auto* made = new CFuzzHarness();   // kept to the process's end
        made->SetUp();
        made->m_pDir = std::make_unique<qv_test::ScratchDir>("fuzz_team");
        made->m_cwd.emplace(made->m_pDir->Path());
        if (!made->Start("chat = CHarnessChatSystem\nteam = CGameSystemTeamClt")) {
            std::fprintf(stderr, "team fuzz: the harness's world does not start\n");
            std::abort();
        }
        return made;
    }();
    return harness;
}

const qv_base::QvEventDef* const EVENTS[] = {
    &g_evs2c_team_message,      &g_evs2c_elevate_captain, &g_evs2c_add_team_member,
    &g_evs2c_del_team_member,   &g_evs2c_offline_member,  &g_evs2c_vavudi_member,
    &g_evs2c_team_clear_all,    &g_evs2c_team_update_one_member, &g_evs2c_team_set_attrib,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    CFuzzHarness* harness = Harness();
    auto* team = dynamic_cast<CGameSystemTeamClt*>(harness->System("team"));
    const uint8_t pick = data[0];
    ++data;
    --size;
    std::vector<uint8_t> bytes;
    if (pick != 0) {
        const uint16_t id = EVENTS[pick % std::size(EVENTS)]->GetRemoteID();
        bytes = {uint8_t(id), uint8_t(id >> 8)};
    }
    bytes.insert(bytes.end(), data, data + size);
    qv_base::QvMemPacket in(qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS);
    if (bytes.empty() || !in.LoadData(bytes.data(), int32_t(bytes.size()), nullptr, 0)) return 0;
    if (pick == 0) (void)team->UpdateTeam(&in);
    else (void)harness->client->GetClientSender().ReceiveEvent(&in, team);
    const CTeam& t = team->GetManager().GetTeam();
    if (t.GetMemberCount() < 0 || t.GetMemberCount() > TEAM_MAX_MEMBERS || t.GetOnlineCount() > t.GetMemberCount())
        std::abort();
    harness->chats.clear();
    return 0;
}
