// Reads corpse drop lists and loot messages from arbitrary bytes: the first
// byte picks the reader (the list's record alone, the record with its drops
// as the loot messages carry them, or one drop), the rest is the packet's
// byte part. A refused read must leave the list (or the drop) exactly as it
// was; a list read whole must write the same record back and read it again.
#include "gs_npc_drop.h"

#include "qv_fuzz_fail.h"
#include "qv_mem_packet.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using qv_base::QvMemPacket;

constexpr int32_t DROP_PACKET_BYTES = 8192;

// A list as a corpse holds it before a message arrives: two owners, a money drop.
std::unique_ptr<CNpcDropList> Described() {
    auto list = std::make_unique<CNpcDropList>();
    list->m_nDeathTime = 77;
    list->m_nBodyDuration = 30;
    (void)list->AddOwner(0x1122334455667788ull, 9);
    (void)list->AddOwner(5, 10);
    auto money = std::make_unique<SDropItem>();
    money->m_nId = 3;
    money->m_wKind = SDropItem::KIND_MONEY;
    money->m_nAmount = 250;
    (void)list->AddItem(std::move(money));
    return list;
}

std::vector<uint8_t> Record(CNpcDropList& list) {
    const bool network = list.m_bFromNetwork;
    QvMemPacket out(DROP_PACKET_BYTES, 8);
    out.BeginWrite();
    if (!list.Serialize(&out)) qv_fuzz::Fail("npc drops fuzz", "a list's record does not write");
    list.m_bFromNetwork = network;   // writing clears the mark; the fingerprint must not
    std::vector<uint8_t> bytes(out.GetBuffer(), out.GetBuffer() + out.GetContentBytes());
    bytes.push_back(network ? 1 : 0);
    for (const auto& item : list.GetItems()) {
        for (int32_t v : {item->m_nId, int32_t(item->m_wKind), item->m_nAmount})
            for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(uint32_t(v) >> (8 * i)));
    }
    return bytes;
}

std::vector<uint8_t> DropBytes(SDropItem& drop) {
    QvMemPacket out(DROP_PACKET_BYTES, 8);
    out.BeginWrite();
    if (drop.m_wKind == SDropItem::KIND_ITEM && drop.m_pItem == nullptr) return {};
    if (!drop.Serialize(&out)) qv_fuzz::Fail("npc drops fuzz", "a drop that was read does not write");
    return std::vector<uint8_t>(out.GetBuffer(), out.GetBuffer() + out.GetContentBytes());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size - 1 > size_t(DROP_PACKET_BYTES)) return 0;
    QvMemPacket in(DROP_PACKET_BYTES, 8);
    if (!in.LoadData(data + 1, int32_t(size - 1), nullptr, 0)) return 0;
    switch (data[0] % 3) {
    case 0: {
        std::unique_ptr<CNpcDropList> list = Described();
        const std::vector<uint8_t> before = Record(*list);
        if (!list->Serialize(&in)) {
            if (Record(*list) != before) qv_fuzz::Fail("npc drops fuzz", "a refused record changed the list");
            break;
        }
        if (!list->m_bFromNetwork) qv_fuzz::Fail("npc drops fuzz", "a record read is not marked as the server's");
        QvMemPacket again(DROP_PACKET_BYTES, 8);
        again.BeginWrite();
        if (!list->Serialize(&again)) qv_fuzz::Fail("npc drops fuzz", "a record read does not write");
        CNpcDropList copy;
        QvMemPacket back(DROP_PACKET_BYTES, 8);
        if (!back.LoadData(again.GetBuffer(), again.GetContentBytes(), nullptr, 0) || !copy.Serialize(&back))
            qv_fuzz::Fail("npc drops fuzz", "a record written does not read back");
        QvMemPacket third(DROP_PACKET_BYTES, 8);
        third.BeginWrite();
        if (!copy.Serialize(&third) || third.GetContentBytes() != again.GetContentBytes() ||
            !std::equal(third.GetBuffer(), third.GetBuffer() + third.GetContentBytes(), again.GetBuffer())) {
            qv_fuzz::Fail("npc drops fuzz", "a record read does not read back the same");
        }
        break;
    }
    case 1: {
        std::unique_ptr<CNpcDropList> list = Described();
        const std::vector<uint8_t> before = Record(*list);
        if (!list->SerializeWithItems(&in)) {
            if (Record(*list) != before) qv_fuzz::Fail("npc drops fuzz", "a refused loot message changed the list");
            break;
        }
        if (int32_t(list->GetItems().size()) > CNpcDropList::MAX_LOOT)
            qv_fuzz::Fail("npc drops fuzz", "more drops than a message holds");
        for (const auto& item : list->GetItems())
            if (item->m_wKind == SDropItem::KIND_ITEM && item->m_pItem == nullptr)
                qv_fuzz::Fail("npc drops fuzz", "an item drop without its item");
        break;
    }
    default: {
        SDropItem drop;
        drop.m_nId = 41;
        drop.m_wKind = SDropItem::KIND_MONEY;
        drop.m_nAmount = 12;
        const std::vector<uint8_t> before = DropBytes(drop);
        if (!drop.Serialize(&in)) {
            if (DropBytes(drop) != before) qv_fuzz::Fail("npc drops fuzz", "a refused drop changed");
            break;
        }
        (void)DropBytes(drop);
        break;
    }
    }
    return 0;
}
