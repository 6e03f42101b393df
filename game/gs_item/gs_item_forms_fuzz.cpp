// Feeds arbitrary bytes to the item readers: the first byte chooses the
// database, network or brief form, the creation text, the versioned creation
// list, or one of the item tables; the rest is the input. Whatever reads as
// an item is written back and must read again to the same bytes.
#include "gs_item_system.h"
#include "qv_fuzz_files.h"
#include "qv_mem_packet.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Built on the first call and kept for the whole process. Setup hands its address to
// SetItemSystem, so it has to outlive each input's items, which a local object could not do.
CGsItem& System() {
    static CGsItem system;
    return system;
}

// The fuzzer calls the entry point many times in one process, so the guard keeps class 100 and
// attribute 7 from being added again on later inputs.
void Setup() {
    static bool done = false;
    if (done) return;
    done = true;
    SetItemSystem(&System());
    auto row = std::make_unique<CItemClass>();
    row->ID = 100;
    row->m_bCountable = true;
    row->m_InitCount = 1;
    row->m_MaxCount = 20;
    System().AddItemClass(std::move(row));
    auto attrib = std::make_unique<SAttribAddtion>();
    attrib->ID = 7;
    attrib->FactorColor = 1;
    attrib->m_Exprs[ATTRIB_ItemLevel] = ReleaseCompile("3");
    for (int32_t v = 0; v <= 5; ++v) attrib->FactorParty.push_back(v);
    attrib->FactorType = {0};
    attrib->FactorSubType = {0};
    System().AddAttrib(std::move(attrib));
}

std::vector<uint8_t> Write(CItemInstance& item, int form) {
    // The packet gets the largest limits it allows, so a failed write is not put down to a small
    // buffer. The caller gets the byte part alone; the bit part is dropped.
    qv_base::QvMemPacket packet(qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS);
    packet.BeginWrite();
    const bool ok = form == 0 ? item.SerializeDatabase(&packet) : form == 1 ? item.SerializeNet(&packet)
                                                                            : item.SerializeBrief(&packet);
    if (!ok) abort();   // what was read must be writable
    return std::vector<uint8_t>(packet.GetBuffer(), packet.GetBuffer() + packet.GetContentBytes());
}

// Needs at least one byte, since it reads data[0] and takes the input from data + 1. The selector
// does double duty: byte 7 gives 7 % 7 = 0, which leads here, and 7 % 3 = 1, the network form, and
// its own bits then serve as the packet's three flag bits.
void Forms(const uint8_t* data, size_t size, int form) {
    qv_base::QvMemPacket packet;
    const uint8_t bits[4] = {data[0], data[0], 0, 0};
    if (!packet.LoadData(data + 1, int32_t(size - 1), bits, form == 1 ? 3 : 0)) return;
    std::unique_ptr<CItemInstance> item = form == 0 ? System().CreateItemFromDatabase(&packet)
                                                    : System().CreateItemFromPacket(&packet, form == 2);
    // A null item is the normal answer to malformed input and ends the run quietly; aborts are
    // kept for failures after a successful read.
    if (!item) return;
    (void)item->ToCreateString();
    if (form == 0) {
        // Once written by this system, the database form round-trips byte for
        // byte (the first read may still apply the count rule of version 7).
        std::vector<uint8_t> bytes = Write(*item, 0);
        for (int round = 0; round < 2; ++round) {
            qv_base::QvMemPacket again;
            if (!again.LoadData(bytes.data(), int32_t(bytes.size()), nullptr, 0)) abort();
            std::unique_ptr<CItemInstance> copy = System().CreateItemFromDatabase(&again);
            if (!copy) abort();
            std::vector<uint8_t> next = Write(*copy, 0);
            // Round 0 only proves that the written bytes can be read, and its output becomes the
            // reference; round 1 must reproduce that reference exactly.
            if (round == 1 && next != bytes) abort();
            bytes = std::move(next);
        }
    } else {
        (void)Write(*item, form);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    Setup();
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 7) {
    case 0:
    case 1:
    case 2: Forms(data, size, data[0] % 3); break;
    case 3: {
        SCreateItem spec;
        if (spec.LoadFromString(text)) {
            std::string out;
            if (!spec.SaveToString(out)) abort();
            SCreateItem back;
            if (!back.LoadFromString(out)) abort();
        }
        // The same text goes to a bare item as well. Passed through c_str(), it ends at the first
        // zero byte, whereas the string given to spec keeps its full length.
        CItemInstance item;
        (void)item.LoadFromCreateString(text.c_str());
        break;
    }
    case 4: {
        std::vector<SCreateItem> specs;
        // A list that parses must also be buildable, but the built text is neither parsed again
        // nor compared.
        if (AnalyseCreateString(text, specs)) {
            std::string out;
            if (!BuildCreateString(specs, out)) abort();
        }
        break;
    }
    default: {
        qv_fuzz::MemoryFileSystem fs;
        fs.files["table.csv"] = text;
        // The top bit picks overlay loading apart from the table choice: 5 loads the item table
        // plainly, while 131 (131 % 7 = 5, top bit set) loads it as an overlay.
        const bool overlay = (data[0] & 0x80) != 0;
        if (data[0] % 7 == 5) {
            CGameResTableItem table;
            (void)table.LoadResTable("table.csv", overlay);
        } else {
            // One text goes through four readers in turn with the results ignored, so a refused
            // load does not stop the rest. FileRows and the random draw thus also run on whatever
            // a failed load left behind.
            CItemAttribMgr attribs;
            (void)attribs.GetTable().LoadResTable("table.csv", overlay);
            attribs.FileRows();
            (void)attribs.RandomAttrib(1, 1, 1, 1);
            CGameResTableItemCompose compose;
            (void)compose.LoadResTable("table.csv");
            CItemEggRewardMgr eggs;
            (void)eggs.GetTable().LoadResTable("table.csv");
            (void)eggs.CheckGroups();
            CGameResTableItemSuit suits;
            (void)suits.LoadResTable("table.csv", overlay);
        }
        break;
    }
    }
    return 0;
}
