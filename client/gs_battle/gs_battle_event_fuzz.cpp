// Arbitrary bytes to the battle system: the first byte picks one of the duel
// and PK mode server events, whose arguments the rest of the bytes are, as
// message 1014 brings them. The system must answer without a crash, an
// overrun or a hang, its countdown must stay within 0 to 3 and the
// player's PK mode must be the last one the server sent.
#include "gs_battle_clt.h"
#include "gs_harness.h"

#include "game_client.h"
#include "game_user.h"
#include "qv_decl_shared_events.h"
#include "res_loader.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

[[gnu::used]] const qv_base::QvClassType* const g_classes[] = {&CGsBattleClt::s_classType};

struct CFuzzHarness final : gs_harness::GsHarnessTest {
    void TestBody() override {}
};

CFuzzHarness* Harness() {
    static CFuzzHarness* harness = [] {
        auto* made = new CFuzzHarness();   // kept to the process's end
        made->SetUp();
        made->m_pDir = std::make_unique<qv_test::ScratchDir>("fuzz_battle");
        made->m_cwd.emplace(made->m_pDir->Path());
        const std::filesystem::path script = std::filesystem::path(GetCommonDir()) / "config" / "battle.lua";
        std::filesystem::create_directories(script.parent_path());
        std::ofstream(script) << "PkPunish_GoldRate = {0, 10, 30}\nPkPunish_ExpRate = {0, 5, 20}\n"
                                 "PkPunish_NimbusRate = {0, 5, 10}\nPkPunish_DropEquipmentRate = {0, 5, 25}\n";
        if (!made->Start("chat = CHarnessChatSystem\nbattle = CGsBattleClt")) {
            std::fprintf(stderr, "battle fuzz: the harness's world does not start\n");
            std::abort();
        }
        return made;
    }();
    return harness;
}

const qv_base::QvEventDef* const EVENTS[] = {
    &g_evdaz_duel_begin,           &g_evdaz_duel_end,      &g_evdaz_duel_other_invite,
    &g_evdaz_duel_other_response,  &g_evdaz_pkmode_changed,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    CFuzzHarness* harness = Harness();
    auto* battle = dynamic_cast<CGsBattleClt*>(harness->System("battle"));
    const qv_base::QvEventDef* event = EVENTS[data[0] % std::size(EVENTS)];
    const uint16_t id = event->GetRemoteID();
    std::vector<uint8_t> bytes = {uint8_t(id), uint8_t(id >> 8)};
    bytes.insert(bytes.end(), data + 1, data + size);
    qv_base::QvMemPacket in(qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS);
    if (!in.LoadData(bytes.data(), int32_t(bytes.size()), nullptr, 0)) return 0;
    const bool read = harness->client->GetClientSender().ReceiveEvent(&in, battle);
    if (battle->GetDuelCountdown() < 0 || battle->GetDuelCountdown() > CGsBattleClt::COUNTDOWN_START) std::abort();
    if (read && event == &g_evdaz_pkmode_changed && size >= 2 && harness->user->GetPkMode() != int8_t(data[1]))
        std::abort();
    // Boxes answered at random; the clock runs.
    if (!harness->boxes.empty() && (data[0] & 0x80) != 0) {
        gs_harness::SHarnessBox box = std::move(harness->boxes.back());
        harness->boxes.clear();
        if (box.onOk) box.onOk();
    }
    harness->Tick(int32_t(data[0] & 0x7F) * 100);
    harness->chats.clear();
    harness->sent.clear();
    harness->sentRead = 0;
    return 0;
}
