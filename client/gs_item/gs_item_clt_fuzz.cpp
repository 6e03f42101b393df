// Feeds arbitrary bytes to the item client's 26 server events in a world
// where the user stands in a scene with default bags, a potion, a worn blade
// and an NPC in view. Input: a byte choosing the event (its index in the
// system's event table), then the event's arguments as the wire carries
// them. Nothing may crash, overrun, hang or leak.
#include "gs_item_clt.h"

#include "game_fuzz_world.h"
#include "game_user.h"
#include "gs_item_container.h"
#include "gs_item_equipment.h"
#include "gs_npc.h"
#include "object_ai.h"
#include "qv_decl_shared_events.h"
#include "qv_event_remote.h"
#include "qv_mem_packet.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

using qv_base::QvMemPacket;

// The user pointer starts null and is filled in late, so code that asks for the user during setup
// gets none. Both clocks stand still at 1000, which keeps a given input from behaving differently
// between runs because of time.
class CFuzzHost : public CItemClientStandaloneHost {
public:
    CGameUser* GetUser() override { return user; }
    uint32_t NowTick() override { return 1000; }
    uint32_t GetServerTime() override { return 1000; }
    void SystemChat(const std::string&, int32_t) override {}
    CGameUser* user = nullptr;
};

// One packet serves all outgoing requests: GetPacket rewinds it for writing and Send drops the
// content while reporting success, so handlers that answer the server run their sending path to
// the end.
class CFuzzSender : public qv_base::QvEventRemoteSender {
public:
    CFuzzSender() : QvEventRemoteSender(GetServerClientEventSet()) {}
    QvMemPacket* GetPacket(qv_base::QvArgWord, const qv_base::QvEventDef*) override {
        packet.BeginWrite();
        return &packet;
    }
    bool Send(qv_base::QvArgWord, const qv_base::QvEventDef*, QvMemPacket*) override { return true; }
    QvMemPacket packet{4096, 256};
};

bool AiPriority(int32_t id, SAiCmdPriority* out) {
    // Ids 1 to 4 get a priority; for 0, 5 or a negative id the answer is false and the output
    // stays untouched.
    if (id < 1 || id > 4) return false;
    *out = SAiCmdPriority{id, 5, 5, false};
    return true;
}

CItemClass* AddClass(CGsItem& items, int32_t id, int32_t type, int32_t useType, bool countable) {
    auto row = std::make_unique<CItemClass>();
    row->ID = id;
    row->m_Type = type;
    row->m_UseType = useType;
    row->m_bCountable = countable;
    row->m_InitCount = 1;
    row->m_MaxCount = countable ? 20 : 1;
    row->m_Party = 5;
    return items.AddItemClass(std::move(row));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static_cast<void>(&CGameNpc::s_classType);   // the NPCs' class is linked in
    StartGameFuzzProcess(&AiPriority);
    // The event byte is data[0], so an empty input must leave before it is read. An input of one
    // byte is enough: it makes a packet with an event id and no arguments.
    if (size < 1 || size > size_t(QvMemPacket::MAX_BYTES)) return 0;
    size_t events = 0;
    while (CGsItemClt::s_aEventMap[events].m_pEvent != nullptr) ++events;
    // The modulo lets all 256 values of the byte choose an entry. With 26 events, byte 30 picks
    // entry 4.
    const qv_base::QvEventDef* event = CGsItemClt::s_aEventMap[data[0] % events].m_pEvent;

    CGameFuzzWorld fuzz;
    CGameWorld& world = fuzz.World();
    CGameScene* scene = fuzz.MakeScene();
    CGsItem lender;
    AddClass(lender, 100, 70, 2, true);
    AddClass(lender, 200, 2, 1, false);
    AddClass(lender, 201, 4, 1, false);
    SetItemSystem(&lender);
    CFuzzHost host;
    CFuzzSender sender;
    {
        auto made = std::make_unique<CGsItemClt>();
        CGsItemClt* system = made.get();
        system->SetHost(&host);
        system->SetRemoteSender(&sender);
        // The raw pointer is used only if the world accepted the system; the short-circuit skips
        // Init when AddGameSystem gives null.
        if (world.AddGameSystem("item", std::move(made)) != nullptr && system->Init(nullptr)) {
            auto* user = static_cast<CGameUser*>(world.CreateObject(1005, 0, 0, 0));
            auto* npc = static_cast<CGameCreature*>(world.CreateObject(1006, 0, 0, 0));
            if (user != nullptr && npc != nullptr) {
                user->EnterScene(scene, 100, 100, 0);
                npc->EnterScene(scene, 140, 100, 0);
                user->GetItems()->InitDefaultBags();
                std::unique_ptr<CItemInstance> potion = lender.CreateItem(100);
                if (potion) (void)user->GetItems()->AddItemAt(potion, 0, 0, 0, 0);
                std::unique_ptr<CItemInstance> blade = lender.CreateItem(200);
                if (blade) (void)user->GetEquipments()->Equip(blade, 1, false, 0);
                host.user = user;
                std::vector<uint8_t> bytes;
                const uint16_t id = uint16_t(event->GetRemoteID());
                // The id goes in front with its low byte first, so id 0x0123 is written as 0x23,
                // 0x01. The packet is therefore one byte longer than the input, whose first byte
                // is not copied.
                bytes.push_back(uint8_t(id));
                bytes.push_back(uint8_t(id >> 8));
                bytes.insert(bytes.end(), data + 1, data + size);
                QvMemPacket packet(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
                if (packet.LoadData(bytes.data(), int32_t(bytes.size()), nullptr, 0)) {
                    GetServerClientEventSet()->SetSide(0);
                    (void)sender.ReceiveEvent(&packet, system);
                }
                // Worn items come off while the system and the lender that holds their classes
                // still exist; the system's shutdown follows.
                user->GetEquipments()->UnequipAll(true, false, 0);
            }
            system->Shutdown();
        }
    }
    fuzz.Shutdown();
    // The global pointer is cleared before the lender, a local of this function, goes out of
    // scope.
    SetItemSystem(nullptr);
    return 0;
}
