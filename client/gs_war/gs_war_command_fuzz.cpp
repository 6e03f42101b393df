// Arbitrary bytes as the war system's commands 1501 to 1504 (the first byte
// picks the command, the rest is its payload): each must answer 0 or 1
// without a crash, an overrun or a hang, and the area lists must stay
// within their bound.
#include "gs_harness.h"
#include "gs_war_clt.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

[[gnu::used]] const qv_base::QvClassType* const g_classes[] = {&CGameSystemWar_Clt::s_classType};

struct CFuzzHarness final : gs_harness::GsHarnessTest {
    void TestBody() override {}
};

CFuzzHarness* Harness() {
    static CFuzzHarness* harness = [] {
        auto* made = new CFuzzHarness();   // kept to the process's end
        made->SetUp();
        if (!made->Start("war = CGameSystemWar_Clt")) {
            std::fprintf(stderr, "war fuzz: the harness's world does not start\n");
            std::abort();
        }
        return made;
    }();
    return harness;
}

constexpr uint16_t COMMANDS[] = {CGameSystemWar_Clt::CMD_WAR_AREA_INFO, CGameSystemWar_Clt::CMD_WAR_AREA_STATE_CHANGE,
                                 CGameSystemWar_Clt::CMD_WAR_AREA_USER_ZONE_CHANGED, CGameSystemWar_Clt::CMD_WAR_AREA_LIST};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    CFuzzHarness* harness = Harness();
    auto* war = dynamic_cast<CGameSystemWar_Clt*>(harness->System("war"));
    const int32_t answer = harness->Command(war->GetIndex(), COMMANDS[data[0] % 4], std::vector<uint8_t>(data + 1, data + size));
    if (answer != 0 && answer != 1) std::abort();
    if (war->GetActiveAreas().size() > CGameSystemWar_Clt::MAX_AREAS) std::abort();
    const CGameSystemWar::SWarAreaInfo& info = war->GetWarAreaInfo();
    if (info.vecAttackers.size() > CGameSystemWar::SWarAreaInfo::MAX_GUILDS ||
        info.vecDefenders.size() > CGameSystemWar::SWarAreaInfo::MAX_GUILDS ||
        info.vecApplicants.size() > CGameSystemWar::SWarAreaInfo::MAX_GUILDS)
        std::abort();
    return 0;
}
