// Runs arbitrary bytes as damage lists of releases, the hits that land and
// the frames in between (0 ms frames, long frames, a clock about to wrap) on
// a headless world: nothing may crash or leak, every floating number has a
// text and exactly one float-info kind bit, and no result waits for longer
// than 2000 ms for a creature that is still there.
#include "present_dispatch.h"
#include "present_harness.h"
#include "qv_clock.h"
#include "qv_decl_shared_events.h"
#include "qv_event.h"
#include "qv_event_broadcast.h"
#include "object_action.h"
#include "gs_release_param.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

namespace {

class CCheckingSink final : public IFloatNumberSink {
public:
    bool AddNumber(SFloatNumber& number) override {
        if (number.strText.empty() || std::popcount(number.dwKind) != 1) {
            std::fprintf(stderr, "damage list fuzz: number '%s' of kind 0x%x\n", number.strText.c_str(),
                         unsigned(number.dwKind));
            std::abort();
        }
        return true;
    }
};

constexpr uint32_t kIds[] = {0, 1, 7, 1000, 4242};

struct SReader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool More() const { return at < size; }
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    uint32_t Word() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = v << 8 | Byte();
        return v;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qv_base::QvEventBroadcast* broadcast = present_harness::StartHeadlessProcess();
    g_dwTargetCreId = 0;
    g_setPointCreId.clear();
    CCheckingSink sink;
    SReleaseParam param;
    {
        present_harness::CPresentHarness world(*broadcast);
        world.Present().SetFloatNumberSink(&sink);
        world.Present().SetSoundPlayer([](const char*, const float*) {});
        std::vector<std::string> out;
        std::istringstream setup("enter 1\nenter 7\nenter 1000\ntick 1\n");
        (void)world.RunScript(setup, out);
        SReader in{data, size};
        if (in.Byte() & 1) qv_base::qvNowTick = 0xFFFFFFFFu - 700u;   // across the wrap
        while (in.More()) {
            const uint8_t op = in.Byte();
            switch (op % 5) {
                case 0: {   // a damage list
                    SkillDamageList list;
                    const int count = in.Byte() % 6;
                    for (int i = 0; i < count; ++i)
                        list.push_back({kIds[in.Byte() % 5], in.Word(), int32_t(in.Word())});
                    const uint32_t launcher = kIds[in.Byte() % 5];
                    CGameCreature* cre = launcher != 0 ? world.Creature(int32_t(launcher)) : nullptr;
                    broadcast->SendEvent(&g_evrelease_damage_list, int32_t(0), cre, static_cast<void*>(&list));
                    break;
                }
                case 1: {   // a hit lands
                    const uint32_t launcher = kIds[in.Byte() % 5];
                    const SActionResult result{int32_t(kIds[in.Byte() % 5]), in.Byte(), in.Byte()};
                    (void)world.Present().OnAction(launcher, &param, result);
                    break;
                }
                case 2: {   // a frame
                    std::istringstream tick("tick " + std::to_string(in.Byte() * 16) + "\n");
                    (void)world.RunScript(tick, out);
                    break;
                }
                case 3: {   // someone leaves, dies or comes back
                    const uint32_t id = kIds[1 + in.Byte() % 4];
                    const char* what = (op / 5) % 3 == 0 ? "leave" : (op / 5) % 3 == 1 ? "die" : "enter";
                    std::string line = std::string(what) + " " + std::to_string(id) +
                                       (std::strcmp(what, "die") == 0 ? " 7 0" : "") + "\n";
                    std::istringstream script(line);
                    (void)world.RunScript(script, out);
                    break;
                }
                default: break;
            }
            out.clear();
        }
        // Long enough for every wait to run out.
        std::istringstream end("tick 2100\n");
        (void)world.RunScript(end, out);
        for (const auto& [id, list] : world.Present().GetDamageWait()) {
            if (!list.empty()) {
                std::fprintf(stderr, "damage list fuzz: %zu results of %u still wait\n", list.size(), unsigned(id));
                std::abort();
            }
        }
    }
    return 0;
}
