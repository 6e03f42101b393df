#include "gs_skill_container.h"

#include "qv_log.h"
#include "qv_mem_packet.h"

using qv_base::QvMemPacket;

namespace {
void SerializeEmptyCount(QvMemPacket* packet, const char* what) {
    uint16_t count = 0;
    packet->Serialize(count);
    if (packet->GetMode() == QvMemPacket::MODE_READ && count != 0 && !packet->IsError()) {
        qv_base::qvLogBaseError("skill container: %u %s in a packet, none can be held\n", count, what);
        packet->SetError();
    }
}
}  // namespace

void CSkillContainer::SerializeFull(QvMemPacket* packet) {
    SerializeEmptyCount(packet, "skills");
    SerializeEmptyCount(packet, "effects");
    SerializeEmptyCount(packet, "modifiers");
}

void CSkillContainer::SerializeEffects(QvMemPacket* packet) { SerializeEmptyCount(packet, "effects"); }
