// Feeds arbitrary bytes to the readers of the item holders: the first byte
// chooses the bag set (network or database form), the container record
// ("item" and "itemcd" as the user record holds them) or the equipment
// (network, database or brief form); the next eight bytes are the packet's
// bit part, the rest its byte part. Whatever reads is written back and must
// read again to the same item count.
#include "gs_item_containers.h"
#include "gs_item_system.h"
#include "qv_dict.h"
#include "qv_mem_block.h"
#include "qv_mem_packet.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

CGsItem& HolderItems() {
    static CGsItem system;
    return system;
}

void SetupHolderItems() {
    static bool done = false;
    if (done) return;
    done = true;
    SetItemSystem(&HolderItems());
    for (int32_t id : {1, 2, 3, 9}) {
        auto row = std::make_unique<CItemClass>();
        row->ID = id;
        row->m_Type = id;
        row->m_bCountable = id == 3;
        row->m_InitCount = 1;
        row->m_MaxCount = 20;
        row->m_bTaskItem = id == 2;
        HolderItems().AddItemClass(std::move(row));
    }
}

int32_t CountBagItems(const CItemBags& bags) { return bags.GetItemCount(true, true); }

int32_t CountWorn(const CCreatureEquipments& worn) {
    int32_t n = 0;
    for (int32_t slot = 0; slot < CCreatureEquipments::SLOT_COUNT; ++slot) n += worn.GetEquipment(slot) ? 1 : 0;
    return n;
}

template <class Write, class Read>
void RoundTrip(Write write, Read read) {
    qv_base::QvMemPacket packet(qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS);
    packet.BeginWrite();
    if (!write(&packet)) return;   // a set too large for one packet is refused, not truncated
    const std::vector<uint8_t> bytes(packet.GetBuffer(), packet.GetBuffer() + packet.GetContentBytes());
    const std::vector<uint8_t> bits(packet.GetBitBuffer(), packet.GetBitBuffer() + (packet.GetContentBits() + 7) / 8);
    qv_base::QvMemPacket in;
    if (!in.LoadData(bytes.data(), int32_t(bytes.size()), bits.data(), packet.GetContentBits())) abort();
    read(&in);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SetupHolderItems();
    if (size < 9) return 0;
    const int form = data[0] % 6;
    qv_base::QvMemPacket packet;
    if (!packet.LoadData(data + 9, int32_t(size - 9), data + 1, 64)) return 0;
    if (form <= 1) {
        const bool database = form == 1;
        CItemBags bags;
        if (!(database ? bags.SerializeDatabase(&packet) : bags.Serialize(&packet))) return 0;
        if (bags.GetBagCount() > CItemBags::MAX_BAGS) abort();
        const int32_t count = CountBagItems(bags);
        RoundTrip([&](qv_base::QvMemPacket* p) { return bags.SerializeDatabase(p); },
                  [&](qv_base::QvMemPacket* p) {
                      CItemBags back;
                      if (!back.SerializeDatabase(p) || CountBagItems(back) != count) abort();
                  });
    } else if (form == 2) {
        // Both values as the record keeps them: each half of the input in its flat form.
        const size_t half = (size - 1) / 2;
        qv_base::QvDict record;
        record.SetBinary("item", data + 1, int32_t(half));
        record.SetBinary("itemcd", data + 1 + half, int32_t(size - 1 - half));
        CItemContainer bags(nullptr, nullptr);
        (void)bags.Load(&record);
        qv_base::QvDict saved;
        const int32_t count = CountBagItems(bags);
        if (bags.Save(&saved)) {
            CItemContainer back(nullptr, nullptr);
            if (!back.Load(&saved) || CountBagItems(back) != count) abort();
            back.Destroy();
        }
        bags.Destroy();
    } else {
        CCreatureEquipments worn(nullptr, nullptr);
        const bool ok = form == 3 ? worn.Serialize(&packet) : form == 4 ? worn.SerializeDatabase(&packet)
                                                                        : worn.SerializeBrief(&packet);
        if (ok) {
            const int32_t count = CountWorn(worn);
            RoundTrip([&](qv_base::QvMemPacket* p) { return worn.SerializeDatabase(p); },
                      [&](qv_base::QvMemPacket* p) {
                          CCreatureEquipments back(nullptr, nullptr);
                          if (!back.SerializeDatabase(p) || CountWorn(back) != count) abort();
                      });
        }
    }
    return 0;
}
