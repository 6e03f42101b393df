// Arbitrary bytes as a server event to the misc system, as message 1014
// brings it after the system id ("s2c_user_born" when the first two bytes
// name it): any row index, a short or long payload. The system must answer
// without a crash, an overrun or a hang.
#include "gs_harness.h"
#include "gs_misc_clt.h"

#include "game_client.h"
#include "qv_decl_shared_events.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

[[gnu::used]] const qv_base::QvClassType* const g_classes[] = {&CGameSystemMiscClt::s_classType};

struct CFuzzHarness final : gs_harness::GsHarnessTest {
    void TestBody() override {}
};

CFuzzHarness* Harness() {
    static CFuzzHarness* harness = [] {
        auto* made = new CFuzzHarness();   // kept to the process's end
        made->SetUp();
        made->m_pDir = std::make_unique<qv_test::ScratchDir>("fuzz_misc");
        made->m_cwd.emplace(made->m_pDir->Path());
        std::filesystem::create_directories("table");
        std::ofstream("table/actor.csv") << "ID,AddShortcut\n1,5;0;misc:3;item:7\n2,\n3,magic:1;x:;1;2;3;4;5;6;7;8;9;10;11\n";
        if (!made->Start("chat = CHarnessChatSystem\nmisc = CGameSystemMiscClt")) {
            std::fprintf(stderr, "misc fuzz: the harness's world does not start\n");
            std::abort();
        }
        return made;
    }();
    return harness;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CFuzzHarness* harness = Harness();
    CGameSystemImp* misc = harness->System("misc");
    std::vector<uint8_t> bytes;
    const uint16_t id = g_evs2c_user_born.GetRemoteID();
    if (size > 0 && (data[0] & 1) == 0) {
        bytes = {uint8_t(id), uint8_t(id >> 8)};
        ++data;
        --size;
    }
    bytes.insert(bytes.end(), data, data + size);
    qv_base::QvMemPacket in(qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS);
    if (bytes.empty() || !in.LoadData(bytes.data(), int32_t(bytes.size()), nullptr, 0)) return 0;
    (void)harness->client->GetClientSender().ReceiveEvent(&in, misc);
    harness->shortcuts = gs_harness::CHarnessShortcut();
    harness->chats.clear();
    return 0;
}
