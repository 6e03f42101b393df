// Reads arbitrary texts as the crafting tables, cut at lines "--" into
// "item_smithing.csv", "decompose.csv" and "compose.csv" and read from memory
// as the item system reads them (the smithing rows then installed in an item
// system). When the smithing table loads (every level
// 1 to 9 present), a sword and a robe are smithed from each level with a
// stone and two charms, once on each road (success and failure); when the
// decompose table loads, the sword is decomposed at each colour. The levels
// reached must stay within the highest smithing level, and every product
// must be one of its colour's items. Every input has an item system, owner and
// bags of its own.
#include "gs_item_craft_tables.h"

#include "gs_item_fake_owner.h"
#include "gs_item_system.h"
#include "qv_fuzz_fail.h"
#include "qv_fuzz_files.h"
#include "qv_math.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

// The class ids of the harness. AddClass registers these five in the item system below before Put
// makes instances of them.
constexpr int32_t SWORD = 9601, ROBE = 9603, STONE = 9607, CHARM = 9612, SAFE_CHARM = 9613;
// The order matches the pieces of the input: piece 0 becomes the smithing table, piece 1 the
// decompose table, piece 2 the compose table. The directories must agree with the "local/" and
// "common/" given to LoadResource.
constexpr const char* FILES[] = {"local/table/item_smithing.csv", "common/table/decompose.csv",
                                 "common/table/compose.csv"};

void AddClass(CGsItem& system, int32_t id, int32_t type, const char* other = "", const char* other2 = "") {
    auto row = std::make_unique<CItemClass>();
    row->ID = id;
    row->m_Type = type;
    row->m_ItemLevel = 10;
    row->m_ItemMaxLevel = 99;
    row->OtherParam = other;
    row->OtherParam2 = other2;
    row->InitValue = "1;9";
    (void)system.AddItemClass(std::move(row));
}

// Returns the placed item, or nullptr when the bags refuse it. The raw pointer is taken before
// AddItemAt, which receives the unique_ptr itself and may empty it.
CItemInstance* Put(CGsItem& system, CItemContainer& bags, int32_t classId, int32_t column) {
    std::unique_ptr<CItemInstance> item = system.CreateItem(classId);
    if (!item) qv_fuzz::Fail("item craft tables fuzz", "a class of the harness makes no item");
    CItemInstance* raw = item.get();
    return bags.AddItemAt(item, 0, 0, column, 0) ? raw : nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qv_fuzz::MemoryFileSystem files;
    const std::vector<std::string> pieces = qv_fuzz::SplitPieces(data, size, std::size(FILES));
    // An input with fewer than three pieces leaves the later files absent, so a load that finds no
    // file is exercised too.
    for (size_t i = 0; i < pieces.size(); ++i) files.files[FILES[i]] = pieces[i];

    const int32_t maxLevel = GetItemSmithingSettings().ItemMaxSmithingLevel;
    CItemSmithingMgr smithing;
    CItemDecomposeMgr decompose;
    CItemComposeMgr compose;
    // Each table may fail on its own, so the two results are kept apart and each guards its own
    // half of the run below.
    const bool smithingLoaded = smithing.LoadResource("local/", maxLevel);
    const bool decomposeLoaded = decompose.LoadResource("common/");
    if (compose.LoadResource("common/")) {
        // The compose rows are used for nothing else here; what LoadLine promises about them is
        // checked directly on the loaded rows.
        for (const auto& [id, row] : compose.GetTable().GetRows()) {
            if (row->Materials.size() != row->MaterialNums.size())
                qv_fuzz::Fail("item craft tables fuzz", "a compose row's lists differ in length");
            for (int32_t count : row->MaterialNums)
                if (count < 1) qv_fuzz::Fail("item craft tables fuzz", "a compose row needs no material");
        }
    }
    // Leaves before SetItemSystem, so the global pointer needs no reset on this path.
    if (!smithingLoaded && !decomposeLoaded) return 0;

    CGsItem system;
    SetItemSystem(&system);
    // The item system takes ownership of its rows, so it gets copies and the table in the manager
    // stays whole.
    for (const auto& [id, row] : smithing.GetTable().GetRows())
        (void)system.AddSmithingRow(std::make_unique<SItemSmithing>(*row));
    AddClass(system, SWORD, 1);
    AddClass(system, ROBE, 3);
    AddClass(system, STONE, 56);
    AddClass(system, CHARM, 55);
    AddClass(system, SAFE_CHARM, 96, "0", "0");
    {
        // Owner and bags live in an inner scope so that they are destroyed while the item system
        // is still installed.
        FakeOwner owner;
        int32_t creatureToken = 0;
        // RollProducts gives nothing for a null creature. The address of a local int serves as a
        // non-null one; no creature object lies behind it.
        owner.creature = reinterpret_cast<CGameCreature*>(&creatureToken);
        RecordingContainer bags(&owner);
        owner.container = &bags;
        // Fixed start values keep a run repeatable for the same input.
        qv_base::QvSteppedClock clock{1000000, 1700000000};
        bags.SetClock(&clock);
        SetReleaseSkillSide(&owner);
        if (smithingLoaded) {
            for (const int32_t kind : {SWORD, ROBE}) {
                // Smithing from level n uses row n + 1, so the loop stops below maxLevel: with 9
                // levels, the last round starts at 8 and uses row 9.
                for (int32_t level = 0; level < maxLevel; ++level) {
                    for (const int32_t seed : {1, 7}) {
                        CItemInstance* item = Put(system, bags, kind, 0);
                        CItemInstance* stone = Put(system, bags, STONE, 1);
                        CItemInstance* charm = Put(system, bags, CHARM, 2);
                        CItemInstance* safe = Put(system, bags, SAFE_CHARM, 3);
                        if (!item || !stone || !charm || !safe)
                            qv_fuzz::Fail("item craft tables fuzz", "the bags do not take the harness's items");
                        item->m_SmithingLevel = uint8_t(level);
                        charm->m_SmithingLevel = uint8_t(level);
                        item->m_SmithingFails = uint8_t(seed);
                        // Refilled in each round, so money spent in earlier rounds cannot decide
                        // this one.
                        owner.money = 1000000;
                        // Seeded right before the attempt, so its draws do not depend on the
                        // rounds before it.
                        qv_base::qvmSRand(seed);
                        (void)GetSmithingMoney(item);
                        (void)bags.SmithingItem(item->m_RuntimeId, stone->m_RuntimeId, charm->m_RuntimeId,
                                                safe->m_RuntimeId, 0, 0, false);
                        // The loop keeps level below maxLevel, so the bound is maxLevel itself.
                        if (item->m_SmithingLevel > std::max(level, maxLevel))
                            qv_fuzz::Fail("item craft tables fuzz", "smithing passed the highest level");
                        (void)bags.ClearItems(true, true);
                    }
                }
            }
        }
        if (decomposeLoaded) {
            CItemInstance* sword = Put(system, bags, SWORD, 0);
            if (!sword) qv_fuzz::Fail("item craft tables fuzz", "the bags do not take the sword");
            for (int32_t color = 0; color < 8; ++color) {
                // RollProducts takes the item as const and does not use it up, so one sword serves
                // all eight colours.
                sword->m_Color = color;
                std::vector<int32_t> products;
                decompose.RollProducts(owner.creature, sword, products);
                for (int32_t product : products) {
                    const auto& rows = decompose.GetTable().GetRows();
                    // A product passes if any row of the colour lists it; the level range of the
                    // row is not compared.
                    if (std::none_of(rows.begin(), rows.end(), [&](const auto& row) {
                            const std::vector<int32_t>& items = row.second->Items;
                            return row.second->Color == color &&
                                   std::find(items.begin(), items.end(), product) != items.end();
                        })) {
                        qv_fuzz::Fail("item craft tables fuzz", "a product is none of its colour's items");
                    }
                }
            }
            (void)bags.Destroy();
        }
        // The skill side points at owner, which dies at the end of this scope, so it is cleared
        // first.
        SetReleaseSkillSide(nullptr);
    }
    // system is a local, so the global pointer must be gone before the return destroys it.
    SetItemSystem(nullptr);
    return 0;
}
