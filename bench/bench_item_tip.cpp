// The item tooltip of the fully decorated weapon (goal: within 1 ms a
// build): the main layout with its next-upgrade preview, equipment values,
// a colour attribute of four lines, a smithing bonus, two gems and a suit of
// three with ten action entries, each value an expression evaluated for the
// viewer (the previews evaluate them again at other levels). The tooltip is
// rebuilt whenever a hint shows or the bags change, so this bounds a hint's
// cost. One world with the viewer, made once.
#include "game_expression.h"
#include "game_fuzz_world.h"
#include "game_user.h"
#include "gs_item_attrib.h"
#include "gs_item_class.h"
#include "gs_item_clt.h"
#include "gs_item_equipment.h"
#include "gs_item_suit.h"
#include "gs_release_expr.h"
#include "qvui_richtext.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

class CBenchHost : public CItemClientStandaloneHost {
public:
    CGameUser* GetUser() override { return user; }
    uint32_t NowTick() override { return 100000; }
    uint32_t GetServerTime() override { return 1700000000; }
    CGameUser* user = nullptr;
};

bool AiPriority(int32_t id, SAiCmdPriority* out) {
    if (id < 1 || id > 4) return false;
    *out = SAiCmdPriority{id, 5, 5, false};
    return true;
}

void BM_ItemTipDecoratedWeapon(benchmark::State& state) {
    StartGameFuzzProcess(&AiPriority);
    (void)GetGameExpression();
    CGsItem lender;
    SetItemSystem(&lender);
    auto add = [&](int32_t id, int32_t type) {
        auto row = std::make_unique<CItemClass>();
        row->ID = id;
        row->m_Type = type;
        row->m_UseType = 1;
        row->m_Party = 1;
        row->m_ItemMaxLevel = 5;
        row->m_EquipNeedLevel = 10;
        row->Name = "Azure Blade";
        row->Desc = "A blade of the benchmark";
        return lender.AddItemClass(std::move(row));
    };
    CItemClass* weapon = add(3001, 1);
    weapon->m_pEquipPhyArmor = ReleaseCompile("Level");
    weapon->m_pEquipDps = ReleaseCompile("Level * 10");
    for (size_t i = 1; i <= 5; ++i) weapon->m_pEquipElementArmor[i] = ReleaseCompile("Level / 5");
    SItemSuit suit;
    suit.ID = 1;
    suit.Name = "Azure Suit";
    suit.Items = {3001, 3002, 3003};
    for (int32_t k = 1; k <= SUIT_MAX_ITEMS; ++k) {
        suit.m_Actions[size_t(k)] = ReleaseCompileList("AddStr(1)");
        suit.m_Hints[size_t(k - 1)] = "strength +1";
    }
    weapon->m_pSuit = &suit;
    add(3002, 3)->m_pSuit = &suit;
    add(3003, 4)->m_pSuit = &suit;
    // The colour attribute's four lines, the smithing bonus and the two gems.
    struct SRow {
        uint16_t id;
        std::vector<int32_t> slots;
    };
    const SRow rows[] = {{50, {ATTRIB_Str, ATTRIB_Con, ATTRIB_Dodge, ATTRIB_Parry}},
                         {61, {ATTRIB_HpRecover}},
                         {70, {ATTRIB_Str}},
                         {71, {ATTRIB_Dex}}};
    for (const SRow& r : rows) {
        auto row = std::make_unique<SAttribAddtion>();
        row->ID = r.id;
        for (int32_t slot : r.slots) row->m_Exprs[size_t(slot)] = ReleaseCompile("Level / 4");
        (void)lender.AddAttrib(std::move(row));
    }
    const SItemSmithingSettings smithing = GetItemSmithingSettings();
    GetItemSmithingSettings().ItemSmithing_PlusAttrib_Trump = {60, 61};

    CGameFuzzWorld world;
    CBenchHost host;
    auto made = std::make_unique<CGsItemClt>();
    CGsItemClt* system = made.get();
    system->SetHost(&host);
    CGameUser* user = nullptr;
    if (world.World().AddGameSystem("item", std::move(made)) && system->Init(nullptr))
        user = static_cast<CGameUser*>(world.World().CreateObject(1005, 0, 0, 0));
    if (!user) {
        state.SkipWithError("the viewer cannot be made");
    } else {
        host.user = user;
        user->GetAttr().Level = 50;
        user->GetAttr().Party = 1;
        std::unique_ptr<CItemInstance> item = lender.CreateItem(3001);
        item->m_Level = 20;
        item->m_UpgradeLevel = 2;
        item->m_Color = 2;
        item->m_ColorAttrib = 50;
        item->m_IdentifiedLines = 2;
        item->m_SmithingLevel = 2;
        item->m_GemAttrib1 = 70;
        item->m_GemExpire1 = 1700000000u + 86400u;
        item->m_GemAttrib2 = 71;
        item->m_GemExpire2 = 1700000000u + 3u * 86400u;
        std::unique_ptr<CItemInstance> robe = lender.CreateItem(3002);
        (void)user->GetEquipments()->Equip(robe, 3, false, 0);
        ui::QvUiRichText text;
        size_t lines = 0;
        for (auto _ : state) {
            system->BuildItemTip(text, user, item.get(), nullptr, nullptr, false);
            lines = text.Lines().size();
            benchmark::DoNotOptimize(text.Lines().data());
        }
        state.counters["lines"] = double(lines);
        user->GetEquipments()->UnequipAll(true, false, 0);
    }
    system->Shutdown();
    world.Shutdown();
    GetItemSmithingSettings() = smithing;
    SetItemSystem(nullptr);
}
BENCHMARK(BM_ItemTipDecoratedWeapon)->Unit(benchmark::kMicrosecond);

}  // namespace
