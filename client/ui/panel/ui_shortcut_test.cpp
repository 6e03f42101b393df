/*
 * Runs the shortcut bars inside a started interface with a real world and player, and checks what
 * they keep, show, raise and send. The fixture takes the bar from the world layer and puts its own
 * player lookup, sender and sound player into it, so a save ends up as bytes in a vector and a
 * sound as a file name. Tests feed blocks in through a packet, or act through buttons, drags and
 * broadcast events, then read slots, visibility and the captured bytes. The cooldown formula is
 * static and is tested without the fixture.
 */
#include "ui_shortcut.h"

#include "game_user.h"
#include "gs_item_container.h"
#include "gs_item_instance.h"
#include "game_world.h"
#include "qv_decl_client_events.h"
#include "qv_event_broadcast.h"
#include "qv_mem_packet.h"
#include "qvui_desktop.h"
#include "qvui_widget.h"
#include "ui_layer_world.h"
#include "ui_test_util.h"

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// What the bars raised as "OnShortcut": kind, type and the record's id.
struct ShortcutLog : qv_base::QvObject {
    // The event passes the record as an untyped pointer, read here as an SShortcut. A key press on
    // a slot of type 1 with id 77 is logged as "6:1:77"; a null record logs id 0.
    void OnShortcut(int32_t kind, int32_t type, void* record, void* /*button*/) {
        const auto* shortcut = static_cast<const SShortcut*>(record);
        calls.push_back(std::to_string(kind) + ":" + std::to_string(type) + ":" +
                        std::to_string(shortcut ? shortcut->dwId : 0));
    }
    std::vector<std::string> calls;
};

class UiShortcutTest : public ClientUiTest {
protected:
    // The order matters: the world layer exists only after ShowLayer, and the bar is borrowed from
    // it. The world is installed before the player is made from it, and the player exists before
    // the lookup can hand it out.
    void SetUp() override {
        ClientUiTest::SetUp();
        ASSERT_TRUE(StartRoot());
        m_root->ShowLayer(UiMain::LAYER_WORLD);
        ASSERT_NE(GetWorldLayer(), nullptr);
        m_pBar = &GetWorldLayer()->GetShortcut();
        m_pWorld = new CGameWorld();
        SetGameWorld(m_pWorld);
        m_pUser = m_pWorld->CreateUser();
        ASSERT_NE(m_pUser, nullptr);
        m_pBar->SetUserLookup([this]() { return m_pUser; });
        // The packet is only lent for the call, so its bytes are copied out. Returning true
        // reports a successful send, which is what lets Save clear the pending mark.
        m_pBar->SetSender([this](qv_base::QvMemPacket& packet) {
            sent.emplace_back(packet.GetBuffer(), packet.GetBuffer() + packet.GetContentBytes());
            return true;
        });
        m_pBar->SetSoundPlayer([this](const char* file) { sounds.emplace_back(file); });
        qv_base::qvGetEngineBroadcast()->AddListener(&g_evOnShortcut, &m_log, &ShortcutLog::OnShortcut);
    }
    void TearDown() override {
        // The lookup captures this fixture, and the bar belongs to the layer, so it is dropped
        // before the base class takes the interface down.
        m_pBar->SetUserLookup(nullptr);
        ClientUiTest::TearDown();
    }
    // Loads a block (its content: count and records) as "s2c_shortcut" carries it.
    int LoadBlock(const Bytes& content) {
        // One packet writes and another is loaded from its byte and bit buffers, so Load reads
        // from the start, as with a received message. WriteBlock puts the block's length in front
        // of the content.
        qv_base::QvMemPacket out(qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS);
        out.BeginWrite();
        EXPECT_TRUE(out.WriteBlock(content.data(), int32_t(content.size())));
        qv_base::QvMemPacket in(qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS);
        EXPECT_TRUE(in.LoadData(out.GetBuffer(), out.GetContentBytes(), out.GetBitBuffer(), out.GetContentBits()));
        return m_pBar->Load(&in);
    }
    // Builds the 16-byte record, low byte first: slot and type in two bytes each, id and class id
    // in four each, then four zero bytes. Slot 385 is 0x181 and gives 81 01.
    static Bytes Record(uint16_t slot, uint16_t type, uint32_t id, uint32_t classId = 0) {
        Bytes r = {uint8_t(slot), uint8_t(slot >> 8), uint8_t(type), uint8_t(type >> 8)};
        for (uint32_t v : {id, classId})
            for (int i = 0; i < 4; ++i) r.push_back(uint8_t(v >> (8 * i)));
        r.insert(r.end(), 4, 0);
        return r;
    }
    // The count is written as given and not derived from the records, so a test can make the two
    // disagree. A count of -1 becomes FF FF.
    static Bytes Block(int16_t count, std::vector<Bytes> records) {
        Bytes b = {uint8_t(count), uint8_t(uint16_t(count) >> 8)};
        for (const Bytes& r : records) b.insert(b.end(), r.begin(), r.end());
        return b;
    }
    ui::QvUiWidget* Main(int index) {
        return W(("layWorld.frSystemButton.btMainShortcut" + std::to_string(index)).c_str());
    }
    // A widget of another window that drags a record out (as the skill window's icons do).
    ui::QvUiWidget* DragFromWindow(const SShortcut& record) {
        // An existing button stands in for the other window's icon. The record's last field, its
        // source, is set by the caller; a value other than SOURCE_SLOT or SOURCE_HELD makes the
        // drop a copy, with no slot of the bars to empty.
        ui::QvUiWidget* source = W("layWorld.frSystemButton.cbTask");
        SetDragData(record, source);
        return source;
    }
    // The desktop drops what `source` drags on `target`, as a left release over it does.
    void Drop(ui::QvUiWidget* source, ui::QvUiWidget* target) {
        m_desktop->BeginDrag(nullptr);   // the desktop lets the drag go before the drop
        // The drag-in event carries the source widget as an integer argument, so the source must
        // stay alive until OnDragIn returns.
        ui::SUiEventArgs args(ui::UI_EVENT_DRAG_IN, reinterpret_cast<intptr_t>(source));
        target->OnDragIn(&args);
    }
    void DragBegin(ui::QvUiWidget* widget) { m_desktop->BeginDrag(widget); }

    CUiShortcut* m_pBar = nullptr;
    CGameWorld* m_pWorld = nullptr;
    CGameUser* m_pUser = nullptr;
    ShortcutLog m_log;
    std::vector<Bytes> sent;
    std::vector<std::string> sounds;
};

// Checks the exact bytes of a save, then that save, load and save again give the same bytes. The
// Add calls count pages from 1 but indexes from 0, while MainSlot counts both from 0: page 3,
// index 9 is MainSlot(2, 9).
TEST_F(UiShortcutTest, SavesTheWireFormAndLoadsItBackByteForByte) {
    ASSERT_EQ(LoadBlock(Block(0, {})), 0);
    EXPECT_EQ(m_pBar->GetPage(), 1);
    ASSERT_TRUE(m_pBar->Save());
    // FC 03 is message 1020, 02 00 the block's length and 00 00 the record count. An empty
    // arrangement is therefore still a valid message.
    EXPECT_EQ(sent.back(), (Bytes{0xFC, 0x03, 0x02, 0x00, 0x00, 0x00}));

    ASSERT_EQ(m_pBar->AddSkillShortcut(1001, 1, 0), 1);
    EXPECT_TRUE(m_pBar->IsSavePending());
    ASSERT_TRUE(m_pBar->Save());
    EXPECT_FALSE(m_pBar->IsSavePending());
    // The block length 0x12 is 18: two bytes of count and one record of 16. The record names slot
    // 385, type 1 and id 1001 (E9 03).
    EXPECT_EQ(sent.back(), (Bytes{0xFC, 0x03, 0x12, 0x00, 0x01, 0x00, 0x81, 0x01, 0x01, 0x00, 0xE9, 0x03,
                                 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}));

    // A fuller arrangement: save, load into fresh bars, save again: the same bytes.
    ASSERT_EQ(m_pBar->AddMiscShortcut(3, 3, 9), 1);
    ASSERT_EQ(m_pBar->AddSkillShortcutAt(7, 15, 23), 1);
    ASSERT_EQ(m_pBar->AddSkillShortcutAt(8, 0, 0), 1);
    ASSERT_TRUE(m_pBar->Save());
    const Bytes first = sent.back();
    // Drops the message number and the block length, two bytes each, because LoadBlock writes a
    // length of its own.
    const Bytes content(first.begin() + 4, first.end());
    for (uint16_t id = 1; id <= CUiShortcut::LAST_SLOT_ID; ++id)
        if (SShortcutSlot* slot = m_pBar->FindSlot(id)) m_pBar->ClearShortcut(*slot);
    ASSERT_EQ(LoadBlock(content), 0);
    EXPECT_EQ(m_pBar->GridSlot(15, 23).dwId, 7u);
    EXPECT_EQ(m_pBar->MainSlot(2, 9).wType, 4);
    ASSERT_TRUE(m_pBar->Save());
    EXPECT_EQ(sent.back(), first);
}

// A record is read only if the count covers it and all its 16 bytes are there; a block that breaks
// off keeps the records before the break. Load still returns 0 for these blocks, since only a
// missing packet or an unreadable block is an error.
TEST_F(UiShortcutTest, LoadReadsWholeRecordsOnlyAndSkipsUnknownTypes) {
    struct Case {
        const char* name;
        Bytes block;
        std::vector<std::pair<uint16_t, uint32_t>> filled;   // slot id, id
        int unknownLogged;
    };
    const Bytes a = Record(385, 1, 11);
    const Bytes b = Record(1, 1, 22);
    Bytes cut = Block(2, {a, b});
    // Leaves 33 bytes: the count, one whole record and 15 bytes of the second.
    cut.resize(cut.size() - 1);   // the second record one byte short
    const Case cases[] = {
        {"two whole", Block(2, {a, b}), {{385, 11}, {1, 22}}, 0},
        {"count above the records", Block(5, {a}), {{385, 11}}, 0},
        {"count below the records", Block(1, {a, b}), {{385, 11}}, 0},
        {"last record cut", cut, {{385, 11}}, 0},
        {"negative count", Block(-1, {a}), {}, 0},
        {"type 3 skipped", Block(2, {Record(2, 3, 5), b}), {{1, 22}}, 1},
        {"slot 0 and 415 name none", Block(2, {Record(0, 1, 5), Record(415, 1, 6)}), {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one bar, so the slots are emptied first; otherwise a slot filled by an
        // earlier case would be counted in this one.
        for (uint16_t id = 1; id <= CUiShortcut::LAST_SLOT_ID; ++id) m_pBar->ClearShortcut(*m_pBar->FindSlot(id));
        const int before = m_pLog->Count("unknown type");
        EXPECT_EQ(LoadBlock(c.block), 0);
        int filled = 0;
        // Counting the filled slots over all ids also catches a record that landed in a slot the
        // case does not list.
        for (uint16_t id = 1; id <= CUiShortcut::LAST_SLOT_ID; ++id) filled += m_pBar->FindSlot(id)->wType != 0;
        EXPECT_EQ(filled, int(c.filled.size()));
        for (const auto& [id, value] : c.filled) EXPECT_EQ(m_pBar->FindSlot(id)->dwId, value) << id;
        EXPECT_EQ(m_pLog->Count("unknown type") - before, c.unknownLogged);
    }
    // A missing packet and an unreadable block are refused.
    EXPECT_NE(m_pBar->Load(nullptr), 0);
    const uint8_t lying[] = {5, 0, 1};   // a block of 5 bytes with 1 left
    qv_base::QvMemPacket in(qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS);
    ASSERT_TRUE(in.LoadData(lying, 3, nullptr, 0));
    EXPECT_NE(m_pBar->Load(&in), 0);
}

TEST_F(UiShortcutTest, PlacementRefusesBadPlacesAndOccupiedSlots) {
    struct Case {
        int (CUiShortcut::*add)(int32_t, int32_t, int32_t);
        int32_t id, a, b;
        int placed;
    };
    const Case cases[] = {
        {&CUiShortcut::AddSkillShortcut, 5, 1, 0, 1},     {&CUiShortcut::AddSkillShortcut, 6, 1, 0, 0},   // occupied
        {&CUiShortcut::AddSkillShortcut, 5, 0, 0, 0},     {&CUiShortcut::AddSkillShortcut, 5, 4, 0, 0},
        {&CUiShortcut::AddSkillShortcut, 5, 1, 10, 0},    {&CUiShortcut::AddSkillShortcut, 5, 1, -1, 0},
        {&CUiShortcut::AddMiscShortcut, 2, 3, 9, 1},      {&CUiShortcut::AddSkillShortcutAt, 5, 15, 23, 1},
        {&CUiShortcut::AddSkillShortcutAt, 5, 16, 0, 0},  {&CUiShortcut::AddSkillShortcutAt, 5, 0, 24, 0},
        {&CUiShortcut::AddItemShortcut, 900, 2, 0, 0},    // no such item in the bags
        {&CUiShortcut::AddSkillShortcut, 65536 + 9, 2, 1, 1},   // ids taken as 16 bits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " " + std::to_string(c.a) + " " + std::to_string(c.b));
        EXPECT_EQ((m_pBar->*c.add)(c.id, c.a, c.b), c.placed);
    }
    // 65536 + 9 keeps only its low 16 bits, so the slot on page 2, index 1 holds id 9.
    EXPECT_EQ(m_pBar->MainSlot(1, 1).dwId, 9u);
    // Without a player nothing can be filled.
    m_pBar->SetUserLookup([]() -> CGameUser* { return nullptr; });
    EXPECT_EQ(m_pBar->AddSkillShortcut(5, 2, 5), 0);
    EXPECT_FALSE(m_pBar->Save());
}

// Follows one shortcut through a swap, a placement and a drop on its own button. The held slot is
// the only place a displaced shortcut survives, so its content is checked after each step.
TEST_F(UiShortcutTest, ADropOnAFilledSlotSwapsThroughTheHeldSlot) {
    ASSERT_EQ(LoadBlock(Block(1, {Record(385, 1, 500)})), 0);
    m_pBar->Event_ToggelShortcut(0, 0, 1, 0, 0);   // the left-down bar
    // The skill window's skill 600 dropped on main slot 0, which holds 500.
    ui::QvUiWidget* window = DragFromWindow({0, 1, 600, 0, 1});
    Drop(window, Main(0));
    EXPECT_EQ(m_pBar->MainSlot(0, 0).dwId, 600u);
    EXPECT_EQ(m_pBar->Held().wType, 1);
    EXPECT_EQ(m_pBar->Held().dwId, 500u);
    EXPECT_EQ(m_desktop->GetDragWidget(), m_pBar->GetHeldButton()) << "the old shortcut follows the mouse";
    EXPECT_TRUE(W("btShortcut1500")->IsVisible()) << "the bars stay shown for the held shortcut";
    // Dropped on an empty slot of the shown bar: placed, the held slot empty.
    ui::QvUiWidget* held = m_desktop->GetDragWidget();
    // Drop ends the desktop's drag before it passes the pointer on, so the test takes its own
    // reference for that time.
    held->AddRef();
    ui::QvUiWidget* target = W("btShortcut1503");
    Drop(held, target);
    held->Release();
    EXPECT_EQ(m_pBar->GridSlot(15, 3).dwId, 500u);
    EXPECT_EQ(m_pBar->Held().wType, 0);
    EXPECT_TRUE(m_pBar->IsSavePending());
    EXPECT_EQ(m_pBar->MainSlot(0, 0).dwId, 600u) << "a copy from another window leaves nothing to empty";

    // A slot dragged onto its own button: empty, its shortcut held by the mouse.
    DragBegin(target);
    Drop(target, target);
    EXPECT_EQ(m_pBar->GridSlot(15, 3).wType, 0);
    EXPECT_EQ(m_pBar->Held().dwId, 500u);
}

TEST_F(UiShortcutTest, ASlotThrownOnTheWorldEmptiesAndIsSavedAtTheNextTimer) {
    // Slot 386 is index 1 of the first page. Loading leaves nothing pending, or each login would
    // send the arrangement straight back.
    ASSERT_EQ(LoadBlock(Block(1, {Record(386, 4, 3)})), 0);
    ASSERT_FALSE(m_pBar->IsSavePending());
    m_pBar->OnTimer(CUiShortcut::SAVE_TIMER);
    EXPECT_TRUE(sent.empty()) << "nothing changed: nothing sent";
    DragBegin(Main(1));
    ui::SUiEventArgs end(ui::UI_EVENT_DRAG_END);
    // A drag end with no drop on a button before it means the shortcut was let go over the world,
    // which empties the slot.
    Main(1)->OnDragEnd(&end);
    EXPECT_EQ(m_pBar->MainSlot(0, 1).wType, 0);
    EXPECT_TRUE(m_pBar->IsSavePending());
    m_pBar->OnTimer(CUiShortcut::SAVE_TIMER);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent.back(), (Bytes{0xFC, 0x03, 0x02, 0x00, 0x00, 0x00}));
    EXPECT_FALSE(m_pBar->IsSavePending());
}

// Locking takes away only the drag-out flag, on main and grid buttons alike; the drag-in flag
// stays, so an empty slot can still be filled.
TEST_F(UiShortcutTest, ALockedBarTakesDropsButLetsNothingOut) {
    ASSERT_TRUE(m_client->GetRoleConfig().LoadFromString("[interface.advanced.actionbar]\nLockActionBar = 1\n"));
    m_pBar->Event_ConfigChange("interface.advanced.actionbar");
    EXPECT_FALSE(Main(0)->GetFlag() & CUiShortcut::FLAG_DRAG_OUT);
    EXPECT_FALSE(W("btShortcut0000")->GetFlag() & CUiShortcut::FLAG_DRAG_OUT);
    EXPECT_TRUE(Main(0)->GetFlag() & CUiShortcut::FLAG_DRAG_IN);
    ASSERT_EQ(LoadBlock(Block(0, {})), 0);
    Drop(DragFromWindow({0, 4, 1, 0, 5}), Main(0));
    EXPECT_EQ(m_pBar->MainSlot(0, 0).dwId, 1u);

    ASSERT_TRUE(m_client->GetRoleConfig().LoadFromString("[interface.advanced.actionbar]\nLockActionBar = 0\n"));
    m_pBar->Event_ConfigChange("");
    EXPECT_TRUE(Main(0)->GetFlag() & CUiShortcut::FLAG_DRAG_OUT);
}

TEST_F(UiShortcutTest, BarsShowTheirFilledSlotsOrAllWithAlwaysShow) {
    ASSERT_EQ(LoadBlock(Block(2, {Record(15 * 24 + 12 + 1, 4, 1), Record(3 * 24 + 22 + 1, 4, 2)})), 0);
    const auto shown = [this](int line, int first, int last) {
        int count = 0;
        for (int c = first; c <= last; ++c) count += m_pBar->GridSlot(line, c).pBtnShortcut->IsVisible();
        return count;
    };
    m_pBar->Event_ToggelShortcut(0, 7, 0, 1, 0);   // 7 leaves right 2 as it was (off)
    m_pBar->RefreshVisibility();
    EXPECT_EQ(shown(15, 12, 23), 1);
    EXPECT_EQ(shown(15, 0, 11), 0);
    EXPECT_FALSE(m_pBar->GridSlot(3, 22).pBtnShortcut->IsVisible()) << "right 1 is off";
    // A 2 leaves a bar's switch as it was, so right-down stays on and left-down off. Always-show
    // then brings up all twelve right-down buttons, eleven of them empty.
    m_pBar->Event_ToggelShortcut(2, 2, 2, 2, 1);
    m_pBar->RefreshVisibility();
    EXPECT_EQ(shown(15, 12, 23), 12);
    EXPECT_EQ(shown(15, 0, 11), 0);
    // Any drag shows all 48 bar buttons; its end puts them back.
    DragBegin(DragFromWindow({0, 1, 5, 0, 1}));
    // A drag shows the bars that are switched off too, so that there is somewhere to drop.
    EXPECT_EQ(shown(15, 0, 11), 12);
    EXPECT_TRUE(m_pBar->GridSlot(14, 23).pBtnShortcut->IsVisible());
    EXPECT_FALSE(m_pBar->GridSlot(2, 23).pBtnShortcut->IsVisible()) << "not a bar slot";
    ui::SUiEventArgs end(ui::UI_EVENT_DRAG_END);
    m_desktop->GetDragWidget()->OnDragEnd(&end);
    EXPECT_EQ(shown(15, 0, 11), 0);
}

TEST_F(UiShortcutTest, KeysUseSlotsWithTheirKindsAndPagesChangeOnlyOnPress) {
    // Fills grid slot 1 and index 4 on two pages: slot 389 on page 1 with id 1, slot 399 on page 2
    // with id 2. The id in the log then tells which page a key used.
    ASSERT_EQ(LoadBlock(Block(3, {Record(1, 1, 77), Record(385 + 10 + 4, 4, 2), Record(385 + 4, 4, 1)})), 0);
    qv_base::QvEventBroadcast* b = qv_base::qvGetEngineBroadcast();
    // State 1 is key down and 2 is key up. This event counts lines and columns from 1, so 1, 1 is
    // slot id 1, while the main bar's event counts its index from 0.
    b->SendEvent(&g_evShortcut, int32_t(1), int32_t(1), int32_t(1));
    EXPECT_TRUE(sounds.empty()) << "key down: the pushed look, no sound";
    b->SendEvent(&g_evShortcut, int32_t(2), int32_t(1), int32_t(1));
    EXPECT_EQ(sounds, std::vector<std::string>{"ui_shortcut.wav"});
    b->SendEvent(&g_evShortcut, int32_t(1), int32_t(17), int32_t(1));   // no line 17
    b->SendEvent(&g_evShortcut, int32_t(1), int32_t(2), int32_t(1));    // an empty slot raises nothing
    b->SendEvent(&g_evMainShortcut, int32_t(1), int32_t(4));
    b->SendEvent(&g_evMainShortcutPage, int32_t(2), int32_t(2));        // key up: no page change
    b->SendEvent(&g_evMainShortcutPage, int32_t(1), int32_t(4));        // no page 4
    EXPECT_EQ(m_pBar->GetPage(), 1);
    b->SendEvent(&g_evMainShortcutPage, int32_t(1), int32_t(2));
    EXPECT_EQ(m_pBar->GetPage(), 2);
    EXPECT_EQ(W("layWorld.frSystemButton.lbPageNumber")->GetText(), "2");
    // Page 2 is current now, so the same index reaches slot 399 and logs id 2.
    b->SendEvent(&g_evMainShortcutS, int32_t(2), int32_t(4));
    b->SendEvent(&g_evMainShortcut, int32_t(1), int32_t(10));           // no index 10
    Click("layWorld.frSystemButton.btUp");
    EXPECT_EQ(m_pBar->GetPage(), 1);
    Click("layWorld.frSystemButton.btUp");
    EXPECT_EQ(m_pBar->GetPage(), 1);
    // Four entries only: the missing line, the empty slot, the refused page changes and index 10
    // raised nothing. The kinds are 6 for key down and 4 for key up.
    EXPECT_EQ(m_log.calls, (std::vector<std::string>{"6:1:77", "4:1:77", "6:4:1", "4:4:2"}));
}

TEST_F(UiShortcutTest, AnItemUsedUpRebindsToAnotherOfItsClassAndNoneLeftCoversTheSlot) {
    CItemContainer* bags = m_pUser->GetItems();
    ASSERT_NE(bags, nullptr);
    bags->InitDefaultBags();
    int32_t positions[2][3] = {};
    for (int i = 0; i < 2; ++i) {
        auto item = std::make_unique<CItemInstance>(uint16_t(55));
        item->m_RuntimeId = uint32_t(9001 + i);
        ASSERT_TRUE(bags->AddItem(item, &positions[i][0], &positions[i][1], &positions[i][2]));
    }
    ASSERT_EQ(LoadBlock(Block(0, {})), 0);
    EXPECT_EQ(m_pBar->AddItemShortcut(56, 1, 0), 0) << "no item of that class";
    ASSERT_EQ(m_pBar->AddItemShortcut(55, 1, 0), 1);
    const SShortcutSlot& slot = m_pBar->MainSlot(0, 0);
    // Either of the two items may have been picked for the class, so the test reads which one and
    // removes that one first.
    const uint32_t first = slot.dwId;
    EXPECT_EQ(slot.dwClassId, 55u);
    m_pBar->SetClock([]() { return 50000u; });
    ui::QvUiWidget* button = Main(0);
    // The first item used up: the slot takes the other one.
    const int used = first == 9001u ? 0 : 1;
    ASSERT_TRUE(bags->RemoveItemAt(positions[used][0], positions[used][1], positions[used][2], 0));
    m_pBar->Tick(16);
    EXPECT_EQ(slot.dwId, first == 9001u ? 9002u : 9001u);
    EXPECT_DOUBLE_EQ(slot.dCoolDown, 0.0);
    // None left: covered, no count.
    ASSERT_TRUE(bags->RemoveItemAt(positions[1 - used][0], positions[1 - used][1], positions[1 - used][2], 0));
    m_pBar->Tick(16);
    // A value of 1 covers the whole button, the look of a slot whose item is out of stock.
    EXPECT_DOUBLE_EQ(slot.dCoolDown, 1.0);
    EXPECT_EQ(button->GetOverlayText(0).text, "");
    EXPECT_EQ(slot.wType, 2) << "the shortcut stays for when one comes back";
}

// The value is the time left divided by the length: 7500 of 10000 ms gives 0.75. The public
// cooldown counts only once the own one is over, as in the second case, where 500 of 1000 ms gives
// 0.5.
TEST(CUiShortcutCooldown, CoversTheRemainingPartOfTheRunningCooldown) {
    constexpr uint32_t NOW = 50000;
    struct Case {
        const char* name;
        uint32_t end;
        int32_t length;
        uint32_t publicEnd;
        int32_t publicLength;
        double value;
    };
    const Case cases[] = {
        {"CDTime 10 000 used 2 500 ms ago", NOW + 7500, 10000, 0, 0, 0.75},
        {"own cooldown over, public running", NOW - 1, 10000, NOW + 500, 1000, 0.5},
        {"both over", NOW - 1, 10000, NOW - 1, 1000, 0.0},
        {"never used", 0, 10000, 0, 1500, 0.0},
        {"own cooldown of length 0", NOW + 7500, 0, 0, 0, 0.0},
        {"public cooldown of length 0", NOW - 1, 10000, NOW + 500, 0, 0.0},
        {"across the clock's wrap", 100u, 1000, 0, 0, 0.2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The wrap case is known by its end of 100 and sets the clock 100 ms before the wrap. The
        // unsigned difference is 200 ms, so 200 of 1000 gives 0.2; comparing the two times
        // directly would take the cooldown as over.
        const uint32_t now = c.end == 100u ? uint32_t(0) - 100u : NOW;
        EXPECT_DOUBLE_EQ(CUiShortcut::CooldownValue(c.end, c.length, c.publicEnd, c.publicLength, now), c.value);
    }
}

TEST_F(UiShortcutTest, GridLinesLieAboveTheMainBarAndShutdownSendsPendingChanges) {
    ASSERT_TRUE(m_client->GetUserConfig().LoadFromString("[Graph]\nW = 1024\nH = 768\n"));
    m_pBar->Event_ConfigChange("Graph");
    const ui::SUiRect view = m_desktop->GetViewport();
    // The layout is in units of a screen 768 high, scaled to the viewport and cut to whole pixels.
    // The expected values below use the same int() cut, or they could be one pixel off.
    const double y = double(view.Height()) / 768.0;
    EXPECT_EQ(m_pBar->GetShortcutLineTopPos(16), view.Height() - int(60 * y));
    EXPECT_EQ(m_pBar->GetShortcutLineTopPos(15), m_pBar->GridSlot(15, 0).pBtnShortcut->GetRect().top - int(4 * y));
    EXPECT_LT(m_pBar->GetShortcutLineTopPos(15), m_pBar->GetShortcutLineTopPos(16));
    EXPECT_LT(m_pBar->GetShortcutLineTopPos(14), m_pBar->GetShortcutLineTopPos(15));
    EXPECT_EQ(m_pBar->GetShortcutLineTopPos(17), 0);
    EXPECT_EQ(m_pLog->Count("(nLine >= 0) && (nLine <= MAX_SHORTCUT_LINE)"), 1);
    // Line 15 is centred: column 11 ends left of the centre, column 12 starts right of it.
    const int centre = view.left + view.Width() / 2;
    EXPECT_LT(m_pBar->GridSlot(15, 11).pBtnShortcut->GetRect().right, centre);
    EXPECT_GT(m_pBar->GridSlot(15, 12).pBtnShortcut->GetRect().left, centre);
    // This comes to view.right - 4, the gap between the last column and the screen's right edge.
    EXPECT_EQ(m_pBar->GridSlot(3, 23).pBtnShortcut->GetRect().right, view.right + 1 - 4 - 1);

    ASSERT_EQ(LoadBlock(Block(0, {})), 0);
    ASSERT_EQ(m_pBar->AddMiscShortcut(1, 1, 0), 1);
    // No save timer has fired since the slot was filled, so the one message comes from Shutdown
    // itself. The player lookup must still work here, because Save fails without a player.
    m_pBar->Shutdown();
    ASSERT_EQ(sent.size(), 1u) << "the last minute's change is not lost";
    // Six bytes for message number, block length and count, then one record of 16.
    EXPECT_EQ(sent.back().size(), 6u + 16u);
}

}  // namespace
