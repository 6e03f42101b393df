#include "gs_item_bank.h"

#include "qv_log.h"
#include "qv_mem_packet.h"

using qv_base::QvMemPacket;

void CItemBank::Serialize(QvMemPacket* packet) {
    if (!packet) return;
    m_Bags.Serialize(packet);
    uint32_t money = m_nMoney;
    packet->Serialize(money);
    if (packet->GetMode() != QvMemPacket::MODE_READ || packet->IsError()) return;
    if (money > MONEY_MAX) {
        qv_base::qvLogBaseError("bank: money %u in a packet refused\n", money);
        packet->SetError();
        return;
    }
    m_nMoney = money;
}
