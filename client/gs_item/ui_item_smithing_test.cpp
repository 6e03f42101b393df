// The smithing, identify, enchant, fuse and practice windows on the sample
// interface (a recording device): drops from the bag window's cells and
// equipment slots onto their slots and frames, the charm rules, the chance, fee and failure bonus, the
// bag cells' locks while smithing shows, OK's checks and requests, and the
// result sounds and lines.
#include "ui_item_smithing.h"

#include "gs_item_attrib.h"
#include "gs_release_expr.h"
#include "gs_item_owner.h"
#include "ui_item_enchant.h"
#include "ui_item_fuse.h"
#include "ui_item_update.h"
#include "qv_decl_client_events.h"
#include "qv_event_broadcast.h"
#include "ui_item_identify.h"

#include "client_world_layer.h"
#include "game_expression.h"
#include "game_formula.h"
#include "game_user.h"
#include "game_world.h"
#include "gs_harness.h"
#include "gs_llvmpipe_desktop.h"
#include "llvmpipe_device.h"
#include "pixel_reference.h"
#include "qvg_device_d3d8.h"
#include "qvui_desktop_test_util.h"
#include "gs_item_class.h"
#include "gs_item_clt.h"
#include "gs_item_container.h"
#include "gs_item_craft_tables.h"
#include "gs_item_equipment.h"
#include "gs_item_instance.h"
#include "gs_item_operator_clt.h"
#include "gs_item_system.h"
#include "gs_item_table.h"
#include "qv_command.h"
#include "qv_event_remote.h"
#include "qv_mem_packet.h"
#include "qvui_desktop.h"
#include "qvui_editbox.h"
#include "qvui_widget.h"
#include "res_language.h"
#include "ui_item.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace ui_item_smithing_test {

constexpr int32_t SWORD = 1001, SUB = 1101, MOUNT = 5201, ROBE = 1201, STONE = 4001, POTION = 2001;
constexpr int32_t CHARM = 9601, CHARM_ANY = 9602;

const std::map<std::string, std::string>& Texts() {
    static const std::map<std::string, std::string> texts = {
        {"MSG_SMITHING_ERROR4", "Cannot be smithed"}, {"MSG_SMITHING_ERROR5", "Wrong stone"},
        {"MSG_SMITHING_ERROR6", "No item"},           {"MSG_SMITHING_ERROR7", "No stone"},
        {"MSG_UPDATE_ERROR1", "Worn"},                {"MSG_SMITHING_HINT", "Put the item left"},
        {"MSG_FUSE_ERROR2", "No item to identify"},   {"MSG_FUSE_ERROR3", "No scroll"},
        {"MSG_FUSE_ERROR4", "Nothing to identify"},   {"MSG_IDENTIFY_ERROR4", "Fully identified"},
        {"MSG_IDENTIFY_SUCCESS", "Identified"},
        {"MSG_ENCHANT_ERROR4", "Not enchantable"},    {"MSG_ENCHANT_ERROR7", "Already enchanted"},
        {"MSG_ENCHANT_ERROR8", "No item to enchant"}, {"MSG_ENCHANT_ERROR5", "No enchant stone"},
        {"MSG_ITEM_GEMMY_FAILED", "Enchant failed"},
        {"MSG_ITEMFUSE_ERROR4", "Not a trump"},       {"MSG_ITEM_UPDATE_1", "No source"},
        {"MSG_ITEM_FUSE_CONFIRM", "Bind it?"},        {"MSG_ITEM_FUSE_SUCCESS", "Fused"},
    };
    return texts;
}
const char* Lookup(const char* key) {
    const auto it = Texts().find(key);
    return it != Texts().end() ? it->second.c_str() : nullptr;
}

class CHost : public CItemClientStandaloneHost {
public:
    CGameUser* GetUser() override { return user; }
    uint32_t NowTick() override { return 100000; }
    uint32_t GetServerTime() override { return 1700000000; }
    void SystemChat(const std::string& text, int32_t) override { chats.push_back(text); }
    bool CheckPkTarget(const SReleaseParam*, CGameCreature*) override { return true; }
    void PlaySound(const char* file) override { sounds.push_back(file); }
    void AskConfirm(const std::string& text, std::function<void()> onOk, std::function<void()>) override {
        questions.push_back(text);
        ok = std::move(onOk);
    }
    std::vector<std::string> questions;
    std::function<void()> ok;
    CGameUser* user = nullptr;
    std::vector<std::string> chats, sounds;
};

class CSender : public qv_base::QvEventRemoteSender {
public:
    CSender() : QvEventRemoteSender(GetServerClientEventSet()) {}
    qv_base::QvMemPacket* GetPacket(qv_base::QvArgWord, const qv_base::QvEventDef*) override {
        packet.BeginWrite();
        return &packet;
    }
    bool Send(qv_base::QvArgWord, const qv_base::QvEventDef* event, qv_base::QvMemPacket*) override {
        names.push_back(event->GetName());
        return true;
    }
    qv_base::QvMemPacket packet{4096, 256};
    std::vector<std::string> names;
};

struct SmithingWindowTest : gs_harness::GsHarnessTest {
    // After the sample desktop started, before the systems find their windows.
    virtual void OnDesktopStarted() {}
    void SetUp() override {
        GsHarnessTest::SetUp();
        ASSERT_TRUE(StartDesktop(QV_DATA_DIR));
        OnDesktopStarted();
        if (HasFatalFailure() || IsSkipped()) return;
        (void)GetGameExpression();
        SetItemTextLookup(&Lookup);
        SetMessageTextLookup(&Lookup);
        SetItemSystem(&lender);
        AddClass(SWORD, 1);
        AddClass(SUB, 2);
        AddClass(MOUNT, 52);
        AddClass(ROBE, 3)->m_bCanSmithing = false;
        AddClass(STONE, 40)->m_bCountable = true;
        AddClass(POTION, 20)->m_bCountable = true;
        CItemClass* charm = AddClass(CHARM, 96);
        charm->InitValue = "3;5";
        charm->OtherParam = "10";
        CItemClass* any = AddClass(CHARM_ANY, 96);
        any->InitValue = "4";
        any->OtherParam = "10";
        // Smithing from level n uses row n + 1: 30 percent from level 0, 95 from level 1.
        for (int32_t level = 1; level <= 9; ++level) {
            auto row = std::make_unique<SItemSmithing>();
            row->ID = level;
            row->Rate = level == 1 ? 30 : level == 2 ? 95 : 50;
            row->Gem_Trump = 40;
            row->Gem_Armor = 41;
            row->Fare_Trump = 1234567;
            row->Fare_Armor = 100;
            (void)lender.AddSmithingRow(std::move(row));
        }
        saved = GetItemSmithingSettings();
        GetItemSmithingSettings().ItemSmithing_FailCounter_Add = {2, 3, 3, 3, 3, 3, 3, 3, 3};
        GetItemSmithingSettings().ItemSmithing_FailCounter_MaxAdd = 20;
        SetUiWorldLayer(nullptr);
        ASSERT_TRUE(Start("item = CGsItemClt"));
        system = GetItemClt(&world);
        ASSERT_NE(system, nullptr);
        host.user = user;
        system->SetHost(&host);
        system->SetRemoteSender(&sender);
        window = system->GetUiSmithing();
        ASSERT_NE(window, nullptr) << logText;
        bag = system->GetUiItem();
        ASSERT_NE(bag, nullptr) << logText;
        user->GetItems()->InitDefaultBags();
        user->GetAttr().Money = 100000000;
    }
    void TearDown() override {
        if (system != nullptr) system->SetHost(nullptr);
        system = nullptr;
        GsHarnessTest::TearDown();
        GetItemSmithingSettings() = saved;
        SetItemSystem(nullptr);
        SetItemTextLookup(nullptr);
        SetMessageTextLookup(nullptr);
    }
    CItemClass* AddClass(int32_t id, int32_t type) {
        auto row = std::make_unique<CItemClass>();
        row->ID = id;
        row->m_Type = type;
        row->m_InitCount = 1;
        row->m_MaxCount = 20;
        row->m_Party = 5;
        row->m_bCanDelete = true;
        row->m_EquipNeedLevel = 40;
        row->Name = "Item" + std::to_string(id);
        row->Icon = "icon/head_1.tga";
        return lender.AddItemClass(std::move(row));
    }
    CItemInstance* Put(int32_t classId, int32_t row, int32_t column, int32_t smithingLevel = 0) {
        std::unique_ptr<CItemInstance> item = lender.CreateItem(classId);
        if (!item) return nullptr;
        item->m_RuntimeId = ++nextId;
        item->m_SmithingLevel = uint8_t(smithingLevel);
        CItemInstance* raw = item.get();
        return user->GetItems()->AddItemAt(item, 0, row, column, 0) ? raw : nullptr;
    }
    void Drop(ui::QvUiWidget* dragged, ui::QvUiWidget* target) {
        ui::SUiEventArgs args(ui::UI_EVENT_DRAG_IN, reinterpret_cast<intptr_t>(dragged));
        target->EventDragIn.Fire(target, &args);
    }
    void DropCell(int32_t row, int32_t column, ui::QvUiWidget* target) { Drop(bag->GetCell(0, row, column), target); }
    void Click(ui::QvUiWidget* button) {
        ui::SUiEventArgs args(ui::UI_EVENT_CLICK, 1);
        button->EventLClick.Fire(button, &args);
    }
    void DragOut(ui::QvUiWidget* slot) {
        ui::SUiEventArgs args(ui::UI_EVENT_DRAG_END, 0);
        slot->EventDragEnd.Fire(slot, &args);
    }
    bool Locked(int32_t row, int32_t column) { return system->GetOperator()->IsSlotLocked(0, row, column); }
    void ShowWindow() {
        system->Event_SmithingShow(0);
        ASSERT_TRUE(window->IsVisible());
    }

    CGsItem lender;
    SItemSmithingSettings saved;
    CHost host;
    CSender sender;
    CGsItemClt* system = nullptr;
    CUiItemSmithing* window = nullptr;
    CUiItem* bag = nullptr;
    uint32_t nextId = 7000;
};

// Each drop against the slot it hits: what lands there, what is ignored in
// silence and what is reported.
TEST_F(SmithingWindowTest, DropsFollowEachSlotsRule) {
    ShowWindow();
    EXPECT_TRUE(bag->IsVisible());   // the show event opens the bag window too
    EXPECT_EQ(window->GetFrame()->GetRect().left, 150);
    EXPECT_EQ(window->GetFrame()->GetRect().top, 200);
    CItemInstance* sub = Put(SUB, 0, 0);
    CItemInstance* mount = Put(MOUNT, 0, 1);
    CItemInstance* robe = Put(ROBE, 0, 2);
    CItemInstance* stone = Put(STONE, 0, 3);
    CItemInstance* potion = Put(POTION, 0, 4);
    CItemInstance* sword = Put(SWORD, 0, 5);
    CItemInstance* charm = Put(CHARM_ANY, 1, 0);
    ASSERT_TRUE(sub && mount && robe && stone && potion && sword && charm);
    struct SCase {
        const char* what;
        int32_t column;
        ui::QvUiWidget* target;
        uint32_t item, stone;   // the slots after the drop
        const char* chat;       // the report, or null
    };
    ui::QvUiWidget* itemSlot = window->GetItemSlot();
    ui::QvUiWidget* stoneSlot = window->GetStoneSlot();
    const SCase cases[] = {
        {"a sub trump is no smithing item", 0, itemSlot, 0, 0, nullptr},
        {"a charm before the item is ignored", -1, window->GetCharmSlot(0), 0, 0, nullptr},
        {"a mount that may be smithed", 1, itemSlot, mount->m_RuntimeId, 0, nullptr},
        {"a robe that may not", 2, itemSlot, mount->m_RuntimeId, 0, "Cannot be smithed"},
        {"a potion is no stone", 4, stoneSlot, mount->m_RuntimeId, 0, nullptr},
        {"a stone on its slot", 3, stoneSlot, mount->m_RuntimeId, stone->m_RuntimeId, nullptr},
        {"a sword on the frame takes the item slot", 5, window->GetFrame(), sword->m_RuntimeId, stone->m_RuntimeId,
         nullptr},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        host.chats.clear();
        if (c.column >= 0) DropCell(0, c.column, c.target);
        else DropCell(1, 0, c.target);
        EXPECT_EQ(window->GetItemId(), c.item);
        EXPECT_EQ(window->GetStoneId(), c.stone);
        EXPECT_EQ(host.chats, c.chat ? std::vector<std::string>{c.chat} : std::vector<std::string>{});
    }
    // The replaced mount's cell was unlocked, the sword's and the stone's are locked.
    EXPECT_FALSE(Locked(0, 1));
    EXPECT_TRUE(Locked(0, 5));
    EXPECT_TRUE(Locked(0, 3));
    // A worn item dragged from the bag window's slots: reported on the main
    // slot and the frame, ignored elsewhere; another widget is ignored.
    auto worn = lender.CreateItem(SWORD);
    ASSERT_NE(worn, nullptr);
    worn->m_RuntimeId = ++nextId;
    user->GetEquipments()->SetEquipment(0, std::move(worn));
    host.chats.clear();
    Drop(bag->GetEquipSlot(0), itemSlot);
    Drop(bag->GetEquipSlot(0), window->GetFrame());
    Drop(bag->GetEquipSlot(0), stoneSlot);
    Drop(window->GetOkButton(), itemSlot);
    EXPECT_EQ(host.chats, (std::vector<std::string>{"Worn", "Worn"}));
    EXPECT_EQ(window->GetItemId(), sword->m_RuntimeId);
    // Dragging the stone out empties its slot and unlocks its cell.
    DragOut(stoneSlot);
    EXPECT_EQ(window->GetStoneId(), 0u);
    EXPECT_FALSE(Locked(0, 3));
}

// A charm with "3;5" fits items whose next level is 3 to 5 (levels 2 to 4);
// a single number sets no limit; a charm sits in one charm slot only.
TEST_F(SmithingWindowTest, CharmsFitByTheItemsLevelAndOnlyOnce) {
    struct SCase {
        int32_t level;
        int32_t charmClass;
        bool fits;
    };
    const SCase cases[] = {{1, CHARM, false}, {2, CHARM, true}, {4, CHARM, true},
                           {5, CHARM, false}, {0, CHARM_ANY, true}, {8, CHARM_ANY, true}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.level) + " " + std::to_string(c.charmClass));
        window->Hide();
        user->GetItems()->InitDefaultBags();
        ShowWindow();
        ASSERT_NE(Put(SWORD, 0, 0, c.level), nullptr);
        CItemInstance* charm = Put(c.charmClass, 0, 1);
        ASSERT_NE(charm, nullptr);
        DropCell(0, 0, window->GetItemSlot());
        DropCell(0, 1, window->GetCharmSlot(2));
        EXPECT_EQ(window->GetCharmId(2), c.fits ? charm->m_RuntimeId : 0u);
        EXPECT_EQ(CUiItemSmithing::CharmFits(charm, user->GetItems()->GetItem(0, 0, 0)), c.fits);
        if (c.fits) {
            DropCell(0, 1, window->GetCharmSlot(0));   // already placed
            EXPECT_EQ(window->GetCharmId(0), 0u);
        }
    }
}

// The chance: 30 from level 0; 95 plus a charm of 10 shows 100; the item
// gone, the charms stay and the chance is 0. The fee shows as money; the
// failure bonus is fails x the level's charge, capped, and 0 at the top level.
TEST_F(SmithingWindowTest, ChanceFeeAndFailureBonus) {
    ShowWindow();
    CItemInstance* sword = Put(SWORD, 0, 0, 0);
    ASSERT_NE(sword, nullptr);
    DropCell(0, 0, window->GetItemSlot());
    EXPECT_EQ(window->GetChanceLabel()->GetText(), "30");
    EXPECT_EQ(window->GetBonusLabel()->GetText(), "0");
    EXPECT_EQ(window->GetTip()->GetText(), "Put the item left");
    auto* fee = static_cast<ui::QvUiEditBox*>(window->GetFeeBox());
    EXPECT_GT(fee->GetLineCount(), 0);
    sword->m_SmithingLevel = 1;
    ASSERT_NE(Put(CHARM_ANY, 0, 1), nullptr);
    DropCell(0, 1, window->GetCharmSlot(1));
    EXPECT_EQ(window->GetChanceLabel()->GetText(), "100");

    struct SCase {
        int32_t level, fails;
        const char* bonus;
    };
    const SCase cases[] = {{1, 3, "9"}, {0, 3, "6"}, {1, 30, "20"}, {9, 3, "0"}, {12, 3, "0"}, {1, 0, "0"}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.level);
        sword->m_SmithingLevel = uint8_t(c.level);
        sword->m_SmithingFails = uint8_t(c.fails);
        window->Refresh();
        EXPECT_EQ(window->GetBonusLabel()->GetText(), c.bonus);
    }
    GetItemSmithingSettings().ItemSmithing_FailCounter_Enable = false;
    sword->m_SmithingLevel = 1;
    sword->m_SmithingFails = 3;
    window->Refresh();
    EXPECT_EQ(window->GetBonusLabel()->GetText(), "0");

    DragOut(window->GetItemSlot());
    EXPECT_NE(window->GetCharmId(1), 0u);
    EXPECT_EQ(window->GetChanceLabel()->GetText(), "0");
    EXPECT_EQ(fee->GetText(), "");
}

// OK's checks in order, the request with the charm ids, the result sounds,
// and hiding: every cell unlocked, the next Show empty; a second Show of the
// shown window keeps its slots.
TEST_F(SmithingWindowTest, OkChecksSendsAndHidingUnlocksEverything) {
    ShowWindow();
    host.chats.clear();
    Click(window->GetOkButton());
    EXPECT_EQ(host.chats.back(), "No item");
    CItemInstance* sword = Put(SWORD, 0, 0, 2);
    ASSERT_NE(sword, nullptr);
    DropCell(0, 0, window->GetItemSlot());
    Click(window->GetOkButton());
    EXPECT_EQ(host.chats.back(), "No stone");
    ASSERT_NE(Put(STONE, 0, 1), nullptr);
    ASSERT_NE(Put(CHARM, 0, 2), nullptr);
    DropCell(0, 1, window->GetStoneSlot());
    DropCell(0, 2, window->GetCharmSlot(3));
    ASSERT_NE(window->GetCharmId(3), 0u);
    host.chats.clear();
    Click(window->GetOkButton());
    EXPECT_EQ(sender.names, (std::vector<std::string>{"vuv_item_smithing"}));
    EXPECT_TRUE(host.chats.empty());
    system->Event_SmithingResult(true);
    system->Event_SmithingResult(false);
    EXPECT_EQ(host.sounds, (std::vector<std::string>{"CreatOK.wav", "CreatFalse.wav"}));

    window->Show();   // already shown: kept
    EXPECT_EQ(window->GetItemId(), sword->m_RuntimeId);
    EXPECT_TRUE(Locked(0, 0) && Locked(0, 1) && Locked(0, 2));
    Click(window->GetCancelButton());
    EXPECT_FALSE(window->IsVisible());
    EXPECT_FALSE(Locked(0, 0) || Locked(0, 1) || Locked(0, 2));
    EXPECT_EQ(window->GetItemId(), sword->m_RuntimeId);   // kept until the next Show
    window->Show();
    EXPECT_EQ(window->GetItemId(), 0u);
    EXPECT_EQ(window->GetStoneId(), 0u);
    EXPECT_EQ(window->GetCharmId(3), 0u);
}

// An item used up while it sits in a slot leaves the slot at the removal's refresh.
TEST_F(SmithingWindowTest, AnItemThatLeavesTheBagsLeavesItsSlot) {
    ShowWindow();
    ASSERT_NE(Put(STONE, 0, 1), nullptr);
    DropCell(0, 1, window->GetStoneSlot());
    ASSERT_NE(window->GetStoneId(), 0u);
    ASSERT_TRUE(user->GetItems()->RemoveItemAt(0, 0, 1, 0));
    EXPECT_EQ(window->GetStoneId(), 0u);
}

// The identify window: an item without a colour attribute and a fully
// identified one are reported; a type 35 item on the frame lands in the
// scroll slot, a type 29 one is judged as an item; OK reports what is
// missing, then sends both positions; the result plays its sound and line.
TEST_F(SmithingWindowTest, IdentifyDropsChecksAndResult) {
    CUiItemIdentify* identify = system->GetUiIdentify();
    ASSERT_NE(identify, nullptr) << logText;
    auto attrib = std::make_unique<SAttribAddtion>();
    attrib->ID = 77;
    attrib->m_Exprs[0] = ReleaseCompile("3");
    attrib->m_Exprs[1] = ReleaseCompile("4");
    (void)lender.AddAttrib(std::move(attrib));
    AddClass(3501, 35);
    AddClass(2901, 29);
    system->Event_IdentifyShow(0);
    ASSERT_TRUE(identify->IsVisible());
    CItemInstance* plain = Put(SWORD, 0, 0);
    CItemInstance* full = Put(SWORD, 0, 1);
    CItemInstance* open = Put(SWORD, 0, 2);
    CItemInstance* scroll = Put(3501, 0, 3);
    CItemInstance* odd = Put(2901, 0, 4);
    ASSERT_TRUE(plain && full && open && scroll && odd);
    full->m_ColorAttrib = open->m_ColorAttrib = 77;
    full->m_IdentifiedLines = 2;
    open->m_IdentifiedLines = 1;
    host.chats.clear();
    Click(identify->GetOkButton());
    DropCell(0, 0, identify->GetItemSlot());
    DropCell(0, 1, identify->GetItemSlot());
    DropCell(0, 4, identify->GetFrame());   // judged as an item: no colour attribute
    EXPECT_EQ(host.chats, (std::vector<std::string>{"No item to identify", "Nothing to identify", "Fully identified",
                                                    "Nothing to identify"}));
    EXPECT_EQ(identify->GetItemId(), 0u);
    DropCell(0, 2, identify->GetItemSlot());
    EXPECT_EQ(identify->GetItemId(), open->m_RuntimeId);
    host.chats.clear();
    Click(identify->GetOkButton());
    EXPECT_EQ(host.chats, (std::vector<std::string>{"No scroll"}));
    DropCell(0, 3, identify->GetFrame());
    EXPECT_EQ(identify->GetScrollId(), scroll->m_RuntimeId);
    host.chats.clear();
    Click(identify->GetOkButton());
    // Sent, or refused by the shared rule with its reason: never both, never silent.
    EXPECT_EQ(sender.names.size() + host.chats.size(), 1u);
    system->Event_IdentifyResult(true);
    EXPECT_EQ(host.sounds, (std::vector<std::string>{"BlendOver.wav"}));
    EXPECT_EQ(host.chats.back(), "Identified");
    EXPECT_EQ(identify->GetItemId(), open->m_RuntimeId);   // kept for the next line
    // Hidden and shown again: empty.
    Click(identify->GetCancelButton());
    system->Event_IdentifyShow(0);
    EXPECT_EQ(identify->GetItemId(), 0u);
    EXPECT_EQ(identify->GetScrollId(), 0u);
}

// The enchant window: OK with only the stone and the catalyst asks for the
// item; a type 9 item and an enchanted one are refused with their keys; a
// type 55 item on the frame fills the catalyst slot and a type 57 one does
// nothing; the preview stands exactly while the shared check passes; a
// result empties the slots.
TEST_F(SmithingWindowTest, EnchantDropsOkAndPreview) {
    CUiItemEnchant* enchant = system->GetUiEnchant();
    ASSERT_NE(enchant, nullptr) << logText;
    AddClass(5601, 56);
    AddClass(5501, 55)->OtherParam = "12";
    AddClass(5701, 57);
    AddClass(901, 9);
    system->Event_EnchantShow(0);
    ASSERT_TRUE(enchant->IsVisible());
    CItemInstance* sword = Put(SWORD, 0, 0);
    CItemInstance* done = Put(SWORD, 0, 1);
    CItemInstance* stone = Put(5601, 0, 2);
    CItemInstance* catalyst = Put(5501, 0, 3);
    ASSERT_TRUE(Put(5701, 0, 4) && Put(901, 0, 5) && sword && done && stone && catalyst);
    done->m_EnchantAttrib = 3;
    DropCell(0, 2, enchant->GetStoneSlot());
    DropCell(0, 3, enchant->GetFrame());
    DropCell(0, 4, enchant->GetFrame());
    EXPECT_EQ(enchant->GetStoneId(), stone->m_RuntimeId);
    EXPECT_EQ(enchant->GetCatalystId(), catalyst->m_RuntimeId);
    host.chats.clear();
    Click(enchant->GetOkButton());
    DropCell(0, 5, enchant->GetItemSlot());
    DropCell(0, 1, enchant->GetItemSlot());
    EXPECT_EQ(host.chats, (std::vector<std::string>{"No item to enchant", "Not enchantable", "Already enchanted"}));
    EXPECT_EQ(enchant->GetItemId(), 0u);
    EXPECT_EQ(enchant->GetPreview(), nullptr);
    DropCell(0, 0, enchant->GetItemSlot());
    EXPECT_EQ(enchant->GetItemId(), sword->m_RuntimeId);
    const bool passes = user->GetItems()->CanEnchant(sword->m_RuntimeId, stone->m_RuntimeId, catalyst->m_RuntimeId);
    ASSERT_EQ(enchant->GetPreview() != nullptr, passes);
    if (passes) {
        EXPECT_EQ(enchant->GetPreview()->m_EnchantAttrib, 12);
        EXPECT_EQ(enchant->GetPreview()->m_Bind, 1);
        EXPECT_EQ(sword->m_EnchantAttrib, 0);   // the bag's item is untouched
    }
    host.chats.clear();
    Click(enchant->GetOkButton());
    EXPECT_EQ(sender.names.size() + host.chats.size(), 1u);
    system->Event_EnchantResult(false);
    EXPECT_EQ(host.chats.back(), "Enchant failed");
    EXPECT_EQ(enchant->GetItemId(), 0u);
    EXPECT_EQ(enchant->GetStoneId(), 0u);
    EXPECT_EQ(enchant->GetCatalystId(), 0u);
    EXPECT_EQ(enchant->GetPreview(), nullptr);
}

// The fuse window: a non-trump on the source slot is refused, on the target
// slot accepted; two fitting trumps make the preview (the source's levels
// and talents on a copy of the target); replacing the source while the
// preview shows empties the target; with both set a frame drop does
// nothing; OK asks first under the nimbus lock for an unbound target, else
// sends; a success plays its sound and empties the slots.
TEST_F(SmithingWindowTest, FuseDropsPreviewAndOk) {
    CUiItemFuse* fuse = system->GetUiFuse();
    ASSERT_NE(fuse, nullptr) << logText;
    user->GetAttr().Level = 60;
    // Opened by the console command until the action page opens it.
    qv_base::QvCommandParams params;
    std::string verb = "fuse";
    params.count = 1;
    params.params[0] = verb.data();
    EXPECT_TRUE(RunItemCommand(system, &params, qv_base::SmartPtr<qv_base::QvLog>()));
    ASSERT_TRUE(fuse->IsVisible());
    EXPECT_TRUE(bag->IsVisible());
    CItemInstance* source = Put(SWORD, 0, 0, 3);
    CItemInstance* target = Put(SWORD, 0, 1, 1);
    CItemInstance* potion = Put(POTION, 0, 2);
    CItemInstance* other = Put(SWORD, 0, 3);
    ASSERT_TRUE(source && target && potion && other);
    source->m_Level = 7;
    source->m_TalentIds = {210};
    source->m_TalentLevels = {2};
    host.chats.clear();
    Click(fuse->GetOkButton());
    DropCell(0, 2, fuse->GetSourceSlot());
    EXPECT_EQ(host.chats, (std::vector<std::string>{"No source", "Not a trump"}));
    DropCell(0, 2, fuse->GetTargetSlot());
    EXPECT_EQ(fuse->GetTargetId(), potion->m_RuntimeId);
    EXPECT_EQ(fuse->GetPreview(), nullptr);   // the rule refuses a potion
    DropCell(0, 1, fuse->GetTargetSlot());
    DropCell(0, 0, fuse->GetFrame());
    ASSERT_EQ(fuse->GetSourceId(), source->m_RuntimeId);
    ASSERT_TRUE(user->GetItems()->CanFuse(source->m_RuntimeId, target->m_RuntimeId)) << user->GetItems()->GetLastError();
    ASSERT_NE(fuse->GetPreview(), nullptr);
    EXPECT_EQ(fuse->GetPreview()->m_Level, 7);
    EXPECT_EQ(fuse->GetPreview()->m_SmithingLevel, 3);
    EXPECT_TRUE(fuse->GetPreviewGlow());
    EXPECT_EQ(fuse->GetPreview()->m_TalentIds, (std::vector<uint16_t>{210}));
    DropCell(0, 3, fuse->GetFrame());   // both set: nothing
    EXPECT_EQ(fuse->GetSourceId(), source->m_RuntimeId);
    EXPECT_EQ(fuse->GetTargetId(), target->m_RuntimeId);

    const bool lock = user->GetItems()->GetOwnerRules()->IsTrumpNimbusLock();
    Click(fuse->GetOkButton());
    if (lock) {
        EXPECT_EQ(host.questions, (std::vector<std::string>{"Bind it?"}));
        EXPECT_TRUE(sender.names.empty());
        ASSERT_TRUE(host.ok);
        host.ok();
    }
    EXPECT_EQ(sender.names, (std::vector<std::string>{"vuv_item_fuse"}));
    system->Event_FuseResult(true);
    EXPECT_EQ(host.chats.back(), "Fused");
    EXPECT_EQ(host.sounds, (std::vector<std::string>{"BlendOver.wav"}));
    EXPECT_EQ(fuse->GetSourceId(), 0u);
    EXPECT_EQ(fuse->GetTargetId(), 0u);

    // A new source while a preview shows takes the target away.
    DropCell(0, 0, fuse->GetSourceSlot());
    DropCell(0, 1, fuse->GetTargetSlot());
    ASSERT_NE(fuse->GetPreview(), nullptr);
    DropCell(0, 3, fuse->GetSourceSlot());
    EXPECT_EQ(fuse->GetSourceId(), other->m_RuntimeId);
    EXPECT_EQ(fuse->GetTargetId(), 0u);
}

// The practice window: "Practice" 2 toggles it (opening the bag window too),
// 1 and 3 do nothing; a trump placed by drop shows its numbers; while busy
// a drag-out and a new drop change nothing and OK is off; hiding it (what
// Escape does) sends the stop; a maximum of 0 shows 0 and "n/0".
TEST_F(SmithingWindowTest, PracticeTogglesAndRefusesChangesWhileBusy) {
    CUiItemUpdate* update = system->GetUiUpdate();
    ASSERT_NE(update, nullptr) << logText;
    const auto practice = [](int32_t argument) {
        qv_base::qvGetEngineBroadcast()->SendEvent(&g_evPractice, argument);
    };
    practice(1);
    practice(3);
    EXPECT_FALSE(update->IsVisible());
    practice(2);
    EXPECT_TRUE(update->IsVisible());
    EXPECT_TRUE(bag->IsVisible());
    EXPECT_EQ(update->GetFrame()->GetRect().left, 150);
    user->GetAttr().Level = 60;
    const_cast<CItemClass*>(lender.FindItemClass(SWORD))->m_ItemMaxLevel = 20;
    CItemInstance* sword = Put(SWORD, 0, 0);
    CItemInstance* other = Put(SWORD, 0, 1);
    ASSERT_TRUE(sword && other);
    DropCell(0, 0, update->GetNameLabel());   // the labels take drops too
    ASSERT_EQ(update->GetItemId(), sword->m_RuntimeId) << user->GetItems()->GetLastError();
    EXPECT_NE(update->GetNameLabel()->GetText(), "");
    EXPECT_TRUE(update->GetOkButton()->IsEnabled());
    EXPECT_FALSE(update->GetCancelButton()->IsEnabled());

    system->Event_UpdateWeaponBegin(0, 0, 0);
    EXPECT_TRUE(update->IsBusy());
    EXPECT_FALSE(update->GetOkButton()->IsEnabled());
    EXPECT_TRUE(update->GetCancelButton()->IsEnabled());
    DragOut(update->GetItemSlot());
    DropCell(0, 1, update->GetItemSlot());
    EXPECT_EQ(update->GetItemId(), sword->m_RuntimeId);
    sender.names.clear();
    update->GetFrame()->Hide();   // Escape
    EXPECT_EQ(sender.names, (std::vector<std::string>{"vuv_stop_update_weapon"}));
    system->Event_UpdateWeaponEnd(0, 0, 0);
    EXPECT_FALSE(update->IsBusy());
    practice(4);
    EXPECT_TRUE(update->IsVisible());
    EXPECT_EQ(update->GetItemId(), sword->m_RuntimeId);   // kept across Hide and Show
    DragOut(update->GetItemSlot());
    EXPECT_EQ(update->GetItemId(), 0u);
    EXPECT_EQ(update->GetItemNumber()->GetText(), "0/0");

    // No division by a whole of 0.
    EXPECT_EQ(CUiItemUpdate::Fraction(5, 0), 0.0);
    EXPECT_EQ(CUiItemUpdate::Fraction(5, 10), 0.5);
    user->GetAttr().Level = 0;
    user->GetAttr().Nimbus = 7;
    update->Refresh();
    const std::string number = update->GetPlayerNumber()->GetText();
    EXPECT_EQ(number.substr(0, 2), "7/");
}

// The smithing window drawn by the real UI render device on llvmpipe with a
// sword, its stone and one charm placed, read back and compared with the
// reviewed reference testdata/smithing_window.ppm (the whole frame, every
// second pixel each way; every channel may differ by 3). The test fonts draw
// no glyphs, so the texts and the fee show as their boxes. After a reviewed
// change of the layout or the drawing it is made again with
//   QV_SMITHING_WINDOW_REFERENCE=$PWD/client/gs_item/testdata/smithing_window.ppm
//   qv_client_gs_item_tests --gtest_filter='SmithingWindowLlvmpipe.*'
// on one line (an absolute path; the test then writes it and is skipped).
struct SmithingWindowLlvmpipe : gs_harness::LlvmpipeDesktopTest<SmithingWindowTest> {
    std::vector<std::string> TexturePaths() const override { return {"ui/"}; }
    void TearDown() override {
        if (system != nullptr) system->SetHost(nullptr);
        system = nullptr;
        LlvmpipeDesktopTest::TearDown();
    }
};

TEST_F(SmithingWindowLlvmpipe, ThePlacedItemsDrawAsTheReferenceShows) {
    ShowWindow();
    bag->Hide();   // the picture is of the smithing window alone
    ASSERT_NE(Put(SWORD, 0, 0, 2), nullptr);
    ASSERT_NE(Put(STONE, 0, 1), nullptr);
    ASSERT_NE(Put(CHARM, 0, 2), nullptr);
    DropCell(0, 0, window->GetItemSlot());
    DropCell(0, 1, window->GetStoneSlot());
    DropCell(0, 2, window->GetCharmSlot(1));
    ASSERT_NE(window->GetCharmId(1), 0u);
    (void)desktop->OnMouseMove(0, 0);   // no highlight, no hint
    std::vector<uint32_t> pixels;
    ASSERT_TRUE(m_gl.DrawFrame(0xff000000, [this](qv_graph_dx8::QvgDeviceD3D8&) {
        desktop->Render();
        return true;
    }, pixels));
    // Each filled slot shows the icon 2 pixels inside its button; the empty
    // charm slots show their plain ground.
    const auto at = [&](const ui::QvUiWidget* w, int32_t dx, int32_t dy) {
        const ui::SUiRect r = w->GetRect();
        return pixels[size_t(r.top + dy) * WIDTH + size_t(r.left + dx)] & 0xffffff;
    };
    EXPECT_EQ(at(window->GetItemSlot(), 20, 20), at(window->GetStoneSlot(), 20, 20));
    EXPECT_EQ(at(window->GetItemSlot(), 20, 20), at(window->GetCharmSlot(1), 20, 20));
    EXPECT_NE(at(window->GetCharmSlot(0), 20, 20), at(window->GetCharmSlot(1), 20, 20));
    EXPECT_EQ(at(window->GetCharmSlot(0), 20, 20), at(window->GetCharmSlot(2), 20, 20));

    const ui::SUiRect r = window->GetFrame()->GetRect();
    const present_harness::SPixelSamples samples =
        present_harness::SampleRects(pixels, WIDTH, {{r.left, r.top, r.right, r.bottom}}, 2);
    std::string report;
    const auto result = present_harness::CheckReference(samples, QV_CLIENT_GS_ITEM_TESTDATA "/smithing_window.ppm",
                                                        "QV_SMITHING_WINDOW_REFERENCE", 3, report);
    if (result == present_harness::EReference::Written) GTEST_SKIP() << report;
    EXPECT_EQ(result, present_harness::EReference::Match) << report;
}

}  // namespace ui_item_smithing_test
