#include "gs_item_containers.h"

#include "qv_log.h"
#include "qv_mem_packet.h"

using qv_base::QvMemPacket;

void CItemContainer::SerializePacket(QvMemPacket* packet) {
    uint8_t bags = 0;
    packet->Serialize(bags);
    if (packet->GetMode() == QvMemPacket::MODE_READ && bags != 0) {
        qv_base::qvLogBaseError("item container: %u bags in a packet, none can be held\n", bags);
        packet->SetError();
    }
}

void CCreatureEquipments::Serialize(QvMemPacket* packet) {
    uint8_t slots = SLOT_COUNT;
    packet->Serialize(slots);
    if (packet->GetMode() == QvMemPacket::MODE_READ && slots != SLOT_COUNT) {
        qv_base::qvLogBaseError("equipment: %u slots in a packet, expected %d\n", slots, SLOT_COUNT);
        packet->SetError();
        return;
    }
    for (int32_t slot = 0; slot < SLOT_COUNT && !packet->IsError(); ++slot) {
        uint32_t present = 0;
        packet->SerializeBits(&present, 1);
        if (present) {
            qv_base::qvLogBaseError("equipment: an item in slot %d, items cannot be held\n", slot);
            packet->SetError();
        }
    }
}
