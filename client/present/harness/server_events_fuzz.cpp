// Feeds decoded server events through the presentation bridge on a fresh
// headless world: creatures entering, leaving, hovered and targeted, effects
// on creatures and on the ground with fuzzed names and points, walk blocks
// with fuzzed radii and masks, show and hide of the local player, taming,
// ticks, and the scene detached and attached again. Nothing may crash, leak
// or touch freed memory, and no effect name that is not a plain name may
// reach the actor system.
#include "present_harness.h"
#include "qv_decl_client_events.h"
#include "qv_decl_shared_events.h"
#include "qv_event.h"
#include "qv_event_broadcast.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

class CReader {
public:
    CReader(const uint8_t* data, size_t size) : m_pData(data), m_nSize(size) {}
    bool More() const { return m_nAt < m_nSize; }
    uint8_t Byte() { return m_nAt < m_nSize ? m_pData[m_nAt++] : 0; }
    int16_t Short() { return int16_t(uint16_t(Byte()) | uint16_t(Byte()) << 8); }
    // A name of up to 80 fuzzed bytes (the bridge's limit is below that).
    std::string Name() {
        const size_t length = Byte() % 81;
        std::string name;
        for (size_t i = 0; i < length && More(); ++i) name.push_back(char(Byte()));
        return name;
    }

private:
    const uint8_t* m_pData;
    size_t m_nSize;
    size_t m_nAt = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qv_base::QvEventBroadcast* broadcast = present_harness::StartHeadlessProcess();
    g_dwTargetCreId = 0;
    g_setPointCreId.clear();
    CPresentScene::s_bDrawWalkBlock = false;
    std::vector<std::string> out;
    {
        present_harness::CPresentHarness world(*broadcast);
        (void)world.RunLine("enter 1", out);
        CReader in(data, size);
        int32_t steps = 0;
        while (in.More() && ++steps <= 64) {
            const uint8_t op = in.Byte();
            const int32_t id = 1 + in.Byte() % 12;
            switch (op % 12) {
                case 0: (void)world.RunLine("enter " + std::to_string(id), out); break;
                case 1: (void)world.RunLine("leave " + std::to_string(id), out); break;
                case 2: (void)world.RunLine("hover " + std::to_string(id), out); break;
                case 3: (void)world.RunLine("target " + std::to_string(id), out); break;
                case 4: {
                    const std::string name = in.Name();
                    const std::string bone = (in.Byte() & 1) ? std::string("root") : in.Name();
                    broadcast->SendEvent(&g_evdaz_add_creature_effect, id, name.c_str(), bone.c_str());
                    break;
                }
                case 5: {
                    const std::string name = in.Name();
                    const float x = float(in.Short());
                    const float y = float(in.Short());
                    broadcast->SendEvent(&g_evdaz_add_scene_effect, int32_t(0), name.c_str(), x, y);
                    break;
                }
                case 6: {
                    // The raiser's mask is always (2r + 1)^2 bytes; the radius is the server's.
                    const int32_t radius = int32_t(int8_t(in.Byte()));
                    const size_t side = radius >= 0 ? size_t(2 * radius + 1) : 0;
                    std::vector<uint8_t> mask(side * side);
                    for (uint8_t& cell : mask) cell = in.Byte() & 1;
                    broadcast->SendEvent(&g_evWalkBlock, qv_base::QvArg::Int(in.Short()),
                                         qv_base::QvArg::Int(in.Short()), qv_base::QvArg::Int(radius),
                                         static_cast<void*>(mask.data()));
                    (void)world.RunLine("render", out);
                    break;
                }
                case 7: broadcast->SendEvent(&g_evuser_show_hide, (in.Byte() & 1) != 0); break;
                case 8: broadcast->SendEvent(&g_evQV_NpcBeTamedShow, id, int32_t(1)); break;
                case 9: (void)world.RunLine("tick " + std::to_string(in.Byte() * 8), out); break;
                case 10: CPresentScene::s_bDrawWalkBlock = !CPresentScene::s_bDrawWalkBlock; break;
                default:
                    (void)world.RunLine((in.Byte() & 1) ? "detach" : "attach", out);
                    break;
            }
        }
        (void)world.RunLine("state", out);
        for (const std::string& line : out) {
            if (line.rfind("  create ", 0) != 0) continue;
            const std::string name = line.substr(9);
            if (!IsPlainEffectName(name.c_str())) {
                std::fprintf(stderr, "server events fuzz: a refused name reached the actors: %s\n", name.c_str());
                std::abort();
            }
        }
    }
    return 0;
}
