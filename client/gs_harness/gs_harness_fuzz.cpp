// Runs arbitrary bytes as server commands into client game systems through
// the harness: the first byte picks a reader of the table below (a system of
// the harness's world and one of its commands), the rest is the command's
// payload as it follows message 1's header. Every reader must answer without
// a crash, an overrun or a hang, whatever the bytes; the systems keep their
// state from one input to the next, as a connection's would. A client
// system's reader joins with one line of the table (and its library in the
// fuzz target's list).
#include "gs_harness.h"

#include "game_system.h"
#include "gs_task_clt.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

struct SReader {
    const char* systems;   // the line of the "game system" section that makes the system
    const char* name;      // the system's name there
    uint16_t command;
};

const SReader READERS[] = {
    {"task = CGameSystemTaskClt", "task", TASK_CMD_UPDATE},
    {"task = CGameSystemTaskClt", "task", TASK_CMD_ACCEPT},
    {"task = CGameSystemTaskClt", "task", TASK_CMD_FINISH},
    {"task = CGameSystemTaskClt", "task", TASK_CMD_CANCEL},
    {"task = CGameSystemTaskClt", "task", TASK_CMD_SHOW_DIALOG},
};

// The classes the table names: the class registry holds only those whose
// records the linker kept.
[[gnu::used]] const qv_base::QvClassType* const g_classes[] = {&CGameSystemTaskClt::s_classType};

struct CFuzzHarness final : gs_harness::GsHarnessTest {
    void TestBody() override {}
};

CFuzzHarness* Harness() {
    static CFuzzHarness* harness = [] {
        auto* made = new CFuzzHarness();   // kept to the process's end
        made->SetUp();
        std::set<std::string> seen;
        std::string systems;
        for (const SReader& reader : READERS)
            if (seen.insert(reader.systems).second) systems += std::string(reader.systems) + "\n";
        if (!made->Start(systems)) {
            std::fprintf(stderr, "client systems fuzz: the harness's world does not start\n");
            std::abort();
        }
        return made;
    }();
    return harness;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    CFuzzHarness* harness = Harness();
    const SReader& reader = READERS[data[0] % (sizeof READERS / sizeof READERS[0])];
    CGameSystemImp* system = harness->System(reader.name);
    if (system == nullptr) {
        std::fprintf(stderr, "client systems fuzz: no system '%s' in the harness's world\n", reader.name);
        std::abort();
    }
    const int32_t answer = harness->Command(system->GetIndex(), reader.command, std::vector<uint8_t>(data + 1, data + size));
    if (answer != 0 && answer != 1) std::abort();   // read, or refused: nothing else
    harness->Tick(100);
    return 0;
}
