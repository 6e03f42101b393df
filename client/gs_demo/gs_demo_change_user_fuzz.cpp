// Arbitrary bytes as a server event to the demo system, as message 1014
// brings it after the system id ("s2c_change_user" when the first two bytes
// name it). The system must answer without a crash, an overrun or a hang.
#include "gs_demo_clt.h"
#include "gs_harness.h"

#include "game_client.h"
#include "qv_decl_shared_events.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

[[gnu::used]] const qv_base::QvClassType* const g_classes[] = {&CGameSystemDemoClt::s_classType};

struct CFuzzHarness final : gs_harness::GsHarnessTest {
    void TestBody() override {}
};

CFuzzHarness* Harness() {
    static CFuzzHarness* harness = [] {
        auto* made = new CFuzzHarness();   // kept to the process's end
        made->SetUp();
        made->m_pDir = std::make_unique<qv_test::ScratchDir>("fuzz_demo");
        made->m_cwd.emplace(made->m_pDir->Path());
        std::filesystem::create_directories("table");
        std::ofstream("table/demo.csv") << "ID,Dress,Glove,Shoes,Weapon,AddShortcut,Readme\n1,1;2,3,4,5,item:7;x:;9,r\n";
        std::ofstream("table/demo_point.csv") << "ID,PointX,PointY\n1,2,3\n";
        if (!made->Start("chat = CHarnessChatSystem\ndemo = CGameSystemDemoClt")) {
            std::fprintf(stderr, "demo fuzz: the harness's world does not start\n");
            std::abort();
        }
        return made;
    }();
    return harness;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CFuzzHarness* harness = Harness();
    CGameSystemImp* demo = harness->System("demo");
    // Two bytes of the event id: the change-user event's, unless the input asks for another.
    std::vector<uint8_t> bytes;
    const uint16_t id = g_evs2c_change_user.GetRemoteID();
    if (size > 0 && (data[0] & 1) == 0) {
        bytes = {uint8_t(id), uint8_t(id >> 8)};
        ++data;
        --size;
    }
    bytes.insert(bytes.end(), data, data + size);
    qv_base::QvMemPacket in(qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS);
    if (bytes.empty() || !in.LoadData(bytes.data(), int32_t(bytes.size()), nullptr, 0)) return 0;
    (void)harness->client->GetClientSender().ReceiveEvent(&in, demo);
    harness->shortcuts = gs_harness::CHarnessShortcut();
    harness->chats.clear();
    return 0;
}
