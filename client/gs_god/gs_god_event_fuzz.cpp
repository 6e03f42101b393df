// Arbitrary bytes to the god system on the sample interface: the first byte
// picks one of the god and practice server events, whose arguments the rest
// of the bytes are, as message 1014 brings them, or a click on the practice
// form (a use-item box, the start button, the form's button). The system
// must answer without a crash, an overrun or a hang; the player's god state
// must stay within 0 to 4, every bar within 0 to 1, and the practice
// parameters may go out only after the start.
#include "gs_god_clt.h"
#include "gs_god_clt_ui.h"
#include "gs_harness.h"

#include "client_globals.h"
#include "game_client.h"
#include "game_user.h"
#include "qv_decl_shared_events.h"
#include "qvui_progress_bar.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#ifndef QV_DATA_DIR
#define QV_DATA_DIR "data"
#endif

namespace {

[[gnu::used]] const qv_base::QvClassType* const g_classes[] = {&CGSGodClt::s_classType};

struct CFuzzHarness final : gs_harness::GsHarnessTest {
    void TestBody() override {}
};

CGameUser* s_pUser = nullptr;
CGameUser* FuzzUser() { return s_pUser; }

CFuzzHarness* Harness() {
    static CFuzzHarness* harness = [] {
        auto* made = new CFuzzHarness();   // kept to the process's end
        made->SetUp();
        if (!made->StartDesktop(QV_DATA_DIR) || !made->ShowWorldLayer()) {
            std::fprintf(stderr, "god fuzz: the sample interface does not start\n");
            std::abort();
        }
        std::filesystem::create_directories("config");
        std::ofstream("config/god.lua") << "GodSkillSet = { 9001, 9002 }\n"
                                           "function GetGodTitle(g) return \"t\" end\n"
                                           "function GetGodHint(g, s) return \"h\" .. s end\n"
                                           "function GetGodExpInc(l, g) return l end\n";
        SetEntryObjects(GetMemPacket(), GetGameClient(), &made->m_uiScripts);
        CGSGodCltUI::SetUserLookup(&FuzzUser);
        if (!made->Start("god = CGSGodClt")) {
            std::fprintf(stderr, "god fuzz: the harness's world does not start\n");
            std::abort();
        }
        s_pUser = made->user;
        made->user->GetAttr().GodLevel = 3;
        for (const char* path : {"layWorld.frmAll", "layWorld.frmAll.frmGod"}) made->Widget(path)->Show();
        return made;
    }();
    return harness;
}

const qv_base::QvEventDef* const EVENTS[] = {&g_evdaz_god_state_changed, &g_evdaz_refresh_god_stored_info,
                                             &g_evdaz_god_practise_info};
const char* const CLICKS[] = {"layWorld.frmGodOffline.ckbUseItem1", "layWorld.frmGodOffline.ckbUseItem2",
                              "layWorld.frmGodOffline.6169", "layWorld.frmAll.frmGod.btOffline"};
const char* const BARS[] = {"3976", "4229", "6673", "7178"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    CFuzzHarness* harness = Harness();
    auto* god = dynamic_cast<CGSGodClt*>(harness->System("god"));
    const size_t pick = data[0] % (std::size(EVENTS) + std::size(CLICKS));
    ui::QvUiWidget* start = harness->Widget("layWorld.frmGodOffline.6169");
    const bool startedBefore = start != nullptr && !start->IsEnabled();
    if (pick < std::size(EVENTS)) {
        const qv_base::QvEventDef* event = EVENTS[pick];
        const uint16_t id = event->GetRemoteID();
        std::vector<uint8_t> bytes = {uint8_t(id), uint8_t(id >> 8)};
        bytes.insert(bytes.end(), data + 1, data + size);
        qv_base::QvMemPacket in(qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS);
        if (!in.LoadData(bytes.data(), int32_t(bytes.size()), nullptr, 0)) return 0;
        const bool read = harness->client->GetClientSender().ReceiveEvent(&in, god);
        if (read && event == &g_evdaz_god_state_changed && size >= 2 && data[1] <= 4 &&
            harness->user->GetGodState() != data[1]) {
            std::fprintf(stderr, "god fuzz: the state %d was not taken\n", int(data[1]));
            std::abort();
        }
    } else {
        (void)harness->Click(CLICKS[pick - std::size(EVENTS)]);
    }
    if (harness->user->GetGodState() > 4) {
        std::fprintf(stderr, "god fuzz: god state %d\n", int(harness->user->GetGodState()));
        std::abort();
    }
    harness->Tick(int32_t(data[0] >> 4) * 50);
    for (const char* name : BARS) {
        auto* bar = dynamic_cast<ui::QvUiProgressBar*>(harness->Widget((std::string("layWorld.frmAll.frmGod.") + name).c_str()));
        if (bar != nullptr && !(bar->GetValue() >= 0.0 && bar->GetValue() <= 1.0)) {
            std::fprintf(stderr, "god fuzz: bar %s at %f\n", name, bar->GetValue());
            std::abort();
        }
    }
    if (!startedBefore) {
        // Before the start only the start button itself sends.
        for (size_t i = harness->sentRead; i < harness->sent.size(); ++i) {
            if (start != nullptr && start->IsEnabled()) {
                std::fprintf(stderr, "god fuzz: parameters sent before the start\n");
                std::abort();
            }
        }
    }
    harness->sent.clear();
    harness->sentRead = 0;
    return 0;
}
