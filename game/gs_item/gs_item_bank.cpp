#include "gs_item_bank.h"

#include "qv_log.h"
#include "qv_mem_packet.h"

using qv_base::QvMemPacket;

void CItemBank::Serialize(QvMemPacket* packet) {
    if (!packet) return;
    if (packet->GetMode() == QvMemPacket::MODE_READ) {
        // Read aside into a kept record (main thread only), so a failed read changes nothing.
        static SItemBankAside aside;
        if (Read(packet, aside)) Take(aside);
        return;
    }
    m_Bags.Serialize(packet);
    uint32_t money = m_nMoney;
    packet->Serialize(money);
}

bool CItemBank::Read(QvMemPacket* packet, SItemBankAside& out) {
    if (!packet || packet->GetMode() != QvMemPacket::MODE_READ) return false;
    out.bags.Serialize(packet);
    packet->Serialize(out.money);
    if (!packet->IsError() && out.money > MONEY_MAX) {
        qv_base::qvLogBaseError("bank: money %u in a packet refused\n", out.money);
        packet->SetError();
    }
    if (!packet->IsError()) return true;
    out.bags.Destroy();
    return false;
}

void CItemBank::Take(SItemBankAside& aside) {
    m_Bags.SwapBags(aside.bags);
    aside.bags.Destroy();
    m_nMoney = aside.money;
}
