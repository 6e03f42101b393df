// Any message in any stage: the first byte chooses the stage, the rest is a
// received message (its 16-bit id, then its bytes), read and dispatched as
// the connection's notify does. Each stage takes its own row of messages
// through a reader that walks the packet; nothing may crash, overrun or hang,
// and a message of another stage must be refused.
#include "game_stage.h"
#include "game_stage_messages.h"
#include "qv_fuzz_fail.h"
#include "qv_mem_packet.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

// Reads a string, then numbers of every width until the packet runs out.
int ReadAll(qv_base::QvMemPacket* packet) {
    const char* text = nullptr;
    if (!packet->ReadString(text)) return 1;
    for (;;) {
        uint8_t a = 0;
        uint16_t b = 0;
        uint32_t c = 0;
        if (!packet->ReadValue(a) || !packet->ReadValue(b) || !packet->ReadValue(c)) return 1;
    }
}

struct FuzzStage final : CGameStage {
    explicit FuzzStage(const char* name) : m_name(name) {
        for (const SStageMessage& message : GetStageMessages()) {
            if (m_name != message.szStage || message.nId == MSG_SYS_CLOSE_REASON) continue;
            if (!RegisterCmd(message.nId, &ReadAll, message.szName))
                qv_fuzz::Fail("stage dispatch fuzz", "a stage refused its own message");
        }
    }
    void Tick(int32_t) override {}
    void Render(qv_graph::QvgDevice*) override {}
    void Exit() override {}
    void SetActive(bool) override {}
    const char* GetName() const override { return m_name.c_str(); }
    std::string m_name;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const char* const names[] = {"gs_start", "gs_select_char", "gs_create_char", "gs_game"};
    static FuzzStage* stages[4] = {};
    if (!stages[0]) {
        stages[0] = new FuzzStage(names[0]);
        for (int i = 1; i < 4; ++i) stages[i] = new FuzzStage(names[i]);
    }
    if (size < 1) return 0;
    FuzzStage& stage = *stages[data[0] & 3];
    qv_base::QvMemPacket packet;
    if (!packet.LoadData(data + 1, int32_t(size - 1), nullptr, 0)) return 0;
    uint16_t id = 0;
    if (!packet.ReadValue(id)) return 0;
    const bool handled = stage.Dispatch(id, &packet);
    if (handled && !FindStageMessage(stage.GetName(), id))
        qv_fuzz::Fail("stage dispatch fuzz", "a message of another stage was taken");
    if (packet.GetBytePos() > packet.GetByteLimit()) qv_fuzz::Fail("stage dispatch fuzz", "read past the message");
    return 0;
}
