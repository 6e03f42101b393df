// Builds the tooltip of an item read from arbitrary bytes in its network
// form, as a chat link brings one, for a fixture viewer. Input: a byte
// choosing the viewer's case (bit 0: the item worn in its slot; bit 1: a
// price; bit 2: a shop requirement; bit 3: hidden smithing), then the form.
// An item of a class outside the fixture takes a fixture class by its id, so
// every layout is reached. Nothing may crash, overrun or hang, and the
// previews must leave the item, the viewer's level and the slot caps as they
// were.
#include "gs_item_clt.h"

#include "game_expression.h"
#include "game_fuzz_world.h"
#include "game_user.h"
#include "gs_item_attrib.h"
#include "gs_item_class.h"
#include "gs_item_container.h"
#include "gs_item_equipment.h"
#include "gs_item_suit.h"
#include "gs_release_expr.h"
#include "qv_mem_packet.h"
#include "qvui_richtext.h"
#include "qvui_richtext_dump.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <memory>

namespace {

using qv_base::QvMemPacket;

class CTipFuzzHost : public CItemClientStandaloneHost {
public:
    CGameUser* GetUser() override { return user; }
    uint32_t NowTick() override { return 100000; }
    uint32_t GetServerTime() override { return 1700000000; }
    void SystemChat(const std::string&, int32_t) override {}
    CGameUser* user = nullptr;
};

bool TipAiPriority(int32_t id, SAiCmdPriority* out) {
    if (id < 1 || id > 4) return false;
    *out = SAiCmdPriority{id, 5, 5, false};
    return true;
}

constexpr int32_t CLASSES[] = {3001, 3002, 3003, 3004, 3005, 3006, 3007, 3008, 3009};

// The fixture's tables, made once for the process.
CGsItem& Lender() {
    static CGsItem* lender = [] {
        auto* items = new CGsItem;   // lives until the process ends
        auto add = [&](int32_t id, int32_t type, int32_t useType) {
            auto row = std::make_unique<CItemClass>();
            row->ID = id;
            row->m_Type = type;
            row->m_UseType = useType;
            row->m_Party = 1;
            row->m_ItemMaxLevel = 5;
            row->m_EquipNeedLevel = 10;
            row->Name = "Item";
            row->Desc = "Desc";
            return items->AddItemClass(std::move(row));
        };
        CItemClass* weapon = add(3001, 1, 1);
        weapon->m_pEquipPhyArmor = ReleaseCompile("Level");
        weapon->m_pEquipDps = ReleaseCompile("Level * 10");
        for (size_t i = 1; i <= 5; ++i) weapon->m_pEquipElementArmor[i] = ReleaseCompile("Level / 10");
        add(3002, 2, 1)->m_pEquipParry = ReleaseCompile("Level");
        static SItemSuit suit;
        suit.ID = 1;
        suit.Name = "Suit";
        suit.Items = {3003, 3004};
        for (int32_t k = 1; k <= SUIT_MAX_ITEMS; ++k) suit.m_Actions[size_t(k)] = ReleaseCompileList("AddStr(1)");
        add(3003, 3, 1)->m_pSuit = &suit;
        add(3004, 4, 1)->m_pSuit = &suit;
        CItemClass* pill = add(3005, 70, 2);
        pill->m_ReleaseParam.m_bHasLoading = true;
        pill->m_ReleaseParam.LoadingTime = ReleaseCompile("1500");
        pill->m_ReleaseParam.CDTime = ReleaseCompile("7200000");
        add(3006, 50, 0);
        add(3007, 61, 0);
        add(3008, 108, 0);
        add(3009, 52, 0);
        for (uint16_t id = 1; id <= 3; ++id) {
            auto row = std::make_unique<SAttribAddtion>();
            row->ID = id;
            for (size_t slot = id; slot < ATTRIB_EXPR_COUNT; slot += 3) row->m_Exprs[slot] = ReleaseCompile("Level - 20");
            (void)items->AddAttrib(std::move(row));
        }
        return items;
    }();
    return *lender;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartGameFuzzProcess(&TipAiPriority);
    if (size < 1 || size > size_t(QvMemPacket::MAX_BYTES)) return 0;
    (void)GetGameExpression();
    CGsItem& lender = Lender();
    SetItemSystem(&lender);
    const uint8_t mode = data[0];
    CGameFuzzWorld fuzz;
    CTipFuzzHost host;
    {
        auto made = std::make_unique<CGsItemClt>();
        CGsItemClt* system = made.get();
        system->SetHost(&host);
        CGameUser* user = nullptr;
        if (fuzz.World().AddGameSystem("item", std::move(made)) != nullptr && system->Init(nullptr))
            user = static_cast<CGameUser*>(fuzz.World().CreateObject(1005, 0, 0, 0));
        QvMemPacket packet(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
        std::unique_ptr<CItemInstance> item;
        if (user && packet.LoadData(data + 1, int32_t(size - 1), nullptr, 0))
            item = lender.CreateItemFromPacket(&packet, false);
        if (item) {
            host.user = user;
            user->GetAttr().Level = 50;
            if (!item->GetItemClass()) item->m_ClassId = uint16_t(CLASSES[item->m_ClassId % std::size(CLASSES)]);
            CItemInstance* shown = item.get();
            CCreatureEquipments* worn = user->GetEquipments();
            if (mode & 1) {
                const int32_t slot = worn->GetEquipSlot(shown);
                if (slot < CCreatureEquipments::SLOT_COUNT && worn->Equip(item, slot, false, 0))
                    worn->SetSlotLevelCap(slot, uint8_t(mode));
            }
            const uint8_t upgrade = shown->m_UpgradeLevel;
            std::array<uint8_t, CCreatureEquipments::SLOT_COUNT> caps{};
            for (int32_t s = 0; s < CCreatureEquipments::SLOT_COUNT; ++s) caps[size_t(s)] = worn->GetSlotLevelCap(s);
            const uint32_t price = uint32_t(size) * 12345u;
            SBusinessNeed need;
            need.m_ForceId = int16_t(mode);
            need.m_CreditLevel = mode >> 4;
            need.m_GuildContribute = mode;
            ui::QvUiRichText text;
            system->BuildItemTip(text, user, shown, (mode & 2) ? &price : nullptr, (mode & 4) ? &need : nullptr,
                                 (mode & 8) != 0);
            (void)ui::DumpRichText(text);
            bool same = shown->m_UpgradeLevel == upgrade && user->GetAttr().Level == 50;
            for (int32_t s = 0; s < CCreatureEquipments::SLOT_COUNT; ++s) same = same && worn->GetSlotLevelCap(s) == caps[size_t(s)];
            if (!same) std::abort();   // a preview left its changes behind
            worn->UnequipAll(true, false, 0);
        }
        system->Shutdown();
    }
    fuzz.Shutdown();
    SetItemSystem(nullptr);
    return 0;
}
