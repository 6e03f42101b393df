// Feeds arbitrary bytes to the drop client's three server events (the drop
// list, a drop taken, a roll offer) in a world where the user stands beside
// a corpse with a drop list and the loot window shows it. Input: a byte
// choosing the event (its index in the system's event table; an odd second
// byte puts the corpse's id in the first argument), then the event's
// arguments as the wire carries them. A few timer steps follow, so the
// windows' steps run over what was read. Nothing may crash, overrun, hang or
// leak.
#include "gs_npc_drop_clt.h"

#include "game_fuzz_world.h"
#include "game_user.h"
#include "gs_item_class.h"
#include "gs_item_system.h"
#include "gs_npc.h"
#include "gs_npc_drop.h"
#include "qv_clock.h"
#include "qv_decl_shared_events.h"
#include "qv_event_remote.h"
#include "qv_mem_packet.h"
#include "ui_loot_body.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

using qv_base::QvMemPacket;

class CFuzzHost : public IDropClientHost {
public:
    CGameUser* GetUser() override { return user; }
    bool IsShiftHeld() override { return true; }
    int32_t GetCursor() override { return 1; }
    void SetCursor(int32_t) override {}
    void SystemChat(const std::string&) override {}
    bool ShowBox(const std::string&, std::function<void()>) override { return false; }
    ui::QvUiDesktop* GetDesktop() override { return nullptr; }
    CGameUser* user = nullptr;
};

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
    if (id < 1 || id > 4) return false;
    *out = SAiCmdPriority{id, 5, 5, false};
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static_cast<void>(&CGameNpc::s_classType);   // the NPCs' class is linked in
    StartGameFuzzProcess(&AiPriority);
    if (size < 2 || size > size_t(QvMemPacket::MAX_BYTES)) return 0;
    size_t events = 0;
    while (CGsNpcDropClt::s_aEventMap[events].m_pEvent != nullptr) ++events;
    const qv_base::QvEventDef* event = CGsNpcDropClt::s_aEventMap[data[0] % events].m_pEvent;

    CGameFuzzWorld fuzz;
    CGameWorld& world = fuzz.World();
    CGameScene* scene = fuzz.MakeScene();
    CGsItem lender;
    {
        auto row = std::make_unique<CItemClass>();
        row->ID = 100;
        row->Name = "herb";
        row->Icon = "ic_herb";
        lender.AddItemClass(std::move(row));
    }
    SetItemSystem(&lender);
    CFuzzHost host;
    CFuzzSender sender;
    {
        auto made = std::make_unique<CGsNpcDropClt>();
        CGsNpcDropClt* system = made.get();
        system->SetHost(&host);
        if (world.AddGameSystem(CGsNpcDropClt::SYSTEM_NAME, std::move(made)) != nullptr && system->Init(nullptr)) {
            system->SetRemoteSender(&sender);
            auto* user = static_cast<CGameUser*>(world.CreateObject(1005, 0, 0, 0));
            auto* npc = dynamic_cast<CGameNpc*>(static_cast<CGameCreature*>(world.CreateObject(1006, 0, 0, 0)));
            if (user != nullptr && npc != nullptr) {
                user->EnterScene(scene, 100, 100, 0);
                npc->EnterScene(scene, 140, 100, 0);
                npc->RestoreDeathState(true, 0, 0, false, false, false);
                auto list = std::make_unique<CNpcDropList>();
                auto money = std::make_unique<SDropItem>();
                money->m_nId = 1;
                money->m_wKind = SDropItem::KIND_MONEY;
                money->m_nAmount = 99;
                (void)list->AddItem(std::move(money));
                npc->SetDropList(std::move(list));
                host.user = user;
                system->GetLootBody()->SetDropList(npc->GetId(), *npc->GetDropList());
                system->GetLootBody()->SetLootAll(true);
                system->GetLootBody()->Refresh();
                std::vector<uint8_t> bytes;
                const uint16_t id = uint16_t(event->GetRemoteID());
                bytes.push_back(uint8_t(id));
                bytes.push_back(uint8_t(id >> 8));
                bytes.insert(bytes.end(), data + 2, data + size);
                if ((data[1] & 1) != 0 && bytes.size() >= 6) {
                    const uint32_t corpse = uint32_t(npc->GetId());
                    for (int i = 0; i < 4; ++i) bytes[size_t(2 + i)] = uint8_t(corpse >> (8 * i));
                }
                QvMemPacket packet(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
                if (packet.LoadData(bytes.data(), int32_t(bytes.size()), nullptr, 0)) {
                    GetServerClientEventSet()->SetSide(0);
                    (void)sender.ReceiveEvent(&packet, system);
                }
                for (int step = 0; step < 4; ++step) {
                    qv_base::qvNowSeconds += 40;
                    system->OnTimer(CGsNpcDropClt::TIMER_CHECK);
                }
            }
            system->Shutdown();
            system->SetRemoteSender(nullptr);
        }
    }
    fuzz.Shutdown();
    SetItemSystem(nullptr);
    return 0;
}
