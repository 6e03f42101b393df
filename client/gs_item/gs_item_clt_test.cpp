/*
 * Drives the item client through requests, mouse input and server events in a small game world and
 * compares what it sends, shows and stores with expected values. Outgoing requests land in a
 * sender that keeps names and bytes; windows, cursor, chat and questions land in a host that
 * records them and answers from plain fields. Server events are called directly, with well-formed
 * or broken packets built by the fixture. The item classes live in a separate item system, which
 * must be current before the client system starts and must outlast the items. The last test covers
 * the remind queue alone.
 */
#include "gs_item_clt.h"

#include "creature_item_owner.h"
#include "game_expression.h"
#include "gs_release_item_side.h"
#include "game_scene_test_util.h"
#include "game_user.h"
#include "gs_item_container.h"
#include "gs_item_equipment.h"
#include "gs_item_operator_clt.h"
#include "gs_item_suit.h"
#include "gs_skill_class.h"
#include "gs_skill_container.h"
#include "gs_skill_release_action.h"
#include "gs_skill_system.h"
#include "qv_decl_shared_events.h"
#include "qv_event_remote.h"
#include "qv_command.h"
#include "qv_log.h"
#include "qv_mem_packet.h"
#include "qv_smart_ptr.h"
#include "gs_release_expr.h"
#include "remind_queue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

using qv_base::QvEvent;
using qv_base::QvMemPacket;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr int32_t POTION = 100;      // countable, used on no target
constexpr int32_t BLADE = 200;       // sub trump: slots 1 and 2
constexpr int32_t STONE = 300;       // ground-targeted
constexpr int32_t ARMOUR = 400;      // type 4: slot 3..
constexpr int32_t SUIT_A = 7;

// Stands in for the game around the item client. Tests set the plain fields to choose the answers
// and read the vectors to see what was asked of the host.
class CHost : public CItemClientStandaloneHost {
public:
    CGameUser* GetUser() override { return user; }
    uint32_t NowTick() override { return now; }
    // Far from the tick value of 100000, so a test can tell which of the two clocks a result came
    // from.
    uint32_t GetServerTime() override { return 1700000000; }
    void SystemChat(const std::string& text, int32_t) override { chats.push_back(text); }
    int32_t GetUiTargetId() override { return selected; }
    int32_t GetCursorType() override { return cursor; }
    void SetCursor(int32_t type, int32_t radius) override {
        // The new cursor is stored as well as logged, so the client's next GetCursorType call sees
        // what it set before.
        cursor = type;
        cursors.emplace_back(type, radius);
    }
    bool GetGroundPos(float* x, float* y, float* z) override {
        *x = groundX;
        *y = groundY;
        *z = 0;
        return true;
    }
    void FinishCastingBar() override { calls.push_back("finish bar"); }
    void CancelCastingBar() override { calls.push_back("cancel bar"); }
    void ShowCastingBar(int32_t) override { calls.push_back("show bar"); }
    void OnWindow(EItemWindow window, EWindowCall call, int32_t value) override {
        // Calls are kept as name:call:value text, for instance CUiItemCompose:0:0, which lets
        // Called look for an exact string.
        calls.push_back(std::string(GetItemWindowName(window)) + ":" + std::to_string(int(call)) + ":" +
                        std::to_string(value));
    }
    bool IsWindowVisible(EItemWindow window) override { return window == EItemWindow::Compose && composeVisible; }
    void AddFigureEffect(CGameCreature*, const std::string& effect, const std::string& link) override {
        calls.push_back("add " + effect + "@" + link);
    }
    void RemoveFigureEffect(CGameCreature*, const std::string& effect) override { calls.push_back("remove " + effect); }
    void AskConfirm(const std::string& text, std::function<void()> onOk, std::function<void()> onCancel) override {
        // Nothing is answered here. The callbacks are kept until the test runs ok or cancel
        // itself, and a later question replaces those of the earlier one.
        questions.push_back(text);
        ok = std::move(onOk);
        cancel = std::move(onCancel);
    }
    bool CheckPkTarget(const SReleaseParam*, CGameCreature*) override { return true; }

    CGameUser* user = nullptr;
    uint32_t now = 100000;
    int32_t selected = 0;
    int32_t cursor = 0;
    float groundX = 0, groundY = 0;
    bool composeVisible = false;
    std::vector<std::string> chats;
    std::vector<std::pair<int32_t, int32_t>> cursors;
    std::vector<std::string> calls;
    std::vector<std::string> questions;
    std::function<void()> ok, cancel;
};

// Records each request's name and its argument bytes (after the event id).
class CSender : public qv_base::QvEventRemoteSender {
public:
    CSender() : QvEventRemoteSender(GetServerClientEventSet()) {}
    QvMemPacket* GetPacket(qv_base::QvArgWord, const qv_base::QvEventDef*) override {
        packet.BeginWrite();
        return &packet;
    }
    bool Send(qv_base::QvArgWord, const qv_base::QvEventDef* event, QvMemPacket* p) override {
        names.push_back(event->GetName());
        // The first two bytes are the event id and are skipped, so the stored bytes hold just the
        // arguments. The packet itself keeps its content until the next GetPacket, and a test may
        // still read it after the send.
        bytes.emplace_back(p->GetBuffer() + 2, p->GetBuffer() + p->GetContentBytes());
        return true;
    }
    void Clear() {
        names.clear();
        bytes.clear();
    }
    QvMemPacket packet{4096, 256};
    std::vector<std::string> names;
    std::vector<Bytes> bytes;
};

// Builds the world that the item tests share: a lender with the item classes, the client system
// under test and a user with default bags. The world owns the system; the pointer here is
// borrowed.
struct ItemCltTest : game_test::SceneTest {
    void SetUp() override {
        SceneTest::SetUp();
        // The lender becomes the current item system before the client system is started, because
        // the client takes its tables from the one already running.
        SetItemSystem(&lender);
        AddClass(POTION, 20, true, 1, 20)->m_UseType = 2;
        CItemClass* blade = AddClass(BLADE, 2, false, 0, 0);
        blade->m_UseType = 1;
        blade->Name = "Blade";
        CItemClass* stone = AddClass(STONE, 30, false, 0, 0);
        stone->m_UseType = 2;
        // These two values make the stone wait for a target, with a reach of 300. The user stands
        // at 2000, 2000, so a point at x 2400 is out of reach and one at 2100 is within it.
        stone->m_ReleaseParam.TargetType = 2;
        stone->m_ReleaseParam.TargetRange = 300;
        // Makes classes 400 to 403 with types 4 to 7; the tests wear them in slots 3 to 6.
        for (int32_t i = 0; i < 4; ++i) AddClass(ARMOUR + i, 4 + i, false, 0, 0)->m_UseType = 1;
        auto made = std::make_unique<CGsItemClt>();
        system = made.get();
        system->SetHost(&host);
        system->SetRemoteSender(&sender);
        ASSERT_NE(world.AddGameSystem("item", std::move(made)), nullptr);
        ASSERT_TRUE(system->Init(nullptr));
        user = static_cast<CGameUser*>(world.CreateObject(1005, 0, 0, 0));
        ASSERT_NE(user, nullptr);
        user->GetAttr().Level = 50;
        user->GetAttr().Party = 1;
        user->EnterScene(scene, 2000.0f, 2000.0f, 0.0f);
        user->GetItems()->InitDefaultBags();
        // The host learns of the user last, after the user has a scene and bags.
        host.user = user;
    }
    void TearDown() override {
        // The system stops first, while the user and the lender are still there. The lender is a
        // fixture member, so it lives on through the base teardown and is destroyed afterwards.
        system->Shutdown();
        SetItemSystem(nullptr);
        SceneTest::TearDown();
    }
    // Adds a class to the lender, which keeps it, and returns a pointer through which the caller
    // can set further fields.
    CItemClass* AddClass(int32_t id, int32_t type, bool countable, int16_t init, int16_t max) {
        auto row = std::make_unique<CItemClass>();
        row->ID = id;
        row->m_Type = type;
        row->m_bCountable = countable;
        row->m_InitCount = init;
        row->m_MaxCount = max;
        row->m_Party = 5;
        row->Name = "Item" + std::to_string(id);
        return lender.AddItemClass(std::move(row));
    }
    CItemInstance* Put(int32_t classId, int32_t bag, int32_t row, int32_t column, int32_t count = 1) {
        std::unique_ptr<CItemInstance> item = lender.CreateItem(classId);
        if (!item) return nullptr;
        item->m_Count = uint8_t(count);
        // The plain pointer is taken before the item is handed to the bags. The caller gets it
        // only if the cell accepted the item, otherwise null; an unknown class gives null as well.
        CItemInstance* raw = item.get();
        return user->GetItems()->AddItemAt(item, bag, row, column, 0) ? raw : nullptr;
    }
    // An item's network form as a server event carries it.
    QvMemPacket ItemForm(int32_t classId, uint32_t runtimeId, uint8_t smithing = 0) {
        std::unique_ptr<CItemInstance> item = lender.CreateItem(classId);
        // The id is set by hand so that a test can recognise the item again once an event has read
        // it.
        item->m_RuntimeId = runtimeId;
        item->m_SmithingLevel = smithing;
        QvMemPacket out(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
        out.BeginWrite();
        EXPECT_TRUE(item->SerializeNet(&out));
        return Reading(out);
    }
    // Copies both the byte part and the bit part into a fresh packet ready for reading. The
    // written packet stays as it was, so a test can go on appending to it and take a second copy.
    static QvMemPacket Reading(const QvMemPacket& written) {
        QvMemPacket in(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
        EXPECT_TRUE(in.LoadData(written.GetBuffer(), written.GetContentBytes(), written.GetBitBuffer(),
                                written.GetContentBits()));
        return in;
    }
    // Fills only the byte part and leaves the bit part empty, which is enough for the short and
    // broken inputs the tests use.
    static QvMemPacket FromBytes(const Bytes& bytes) {
        QvMemPacket in(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
        EXPECT_TRUE(in.LoadData(bytes.data(), int32_t(bytes.size()), nullptr, 0));
        return in;
    }
    // Looks for the exact text among all calls kept since the last clear; it tells nothing about
    // their order or number.
    bool Called(const std::string& call) const {
        return std::find(host.calls.begin(), host.calls.end(), call) != host.calls.end();
    }

    CGsItem lender;
    CHost host;
    CSender sender;
    CGsItemClt* system = nullptr;
    CGameUser* user = nullptr;
};

// Low byte first, as the wire has it: 0x12345678 gives 78 56 34 12, and -1 gives four 0xFF bytes.
Bytes Le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The system shares the start-up system's tables and finds itself by name.
TEST_F(ItemCltTest, SharesTheRunningTablesAndIsTheWorldsItemSystem) {
    EXPECT_TRUE(system->SharesTables());
    EXPECT_EQ(system->GetItemTable(), lender.GetItemTable());
    EXPECT_EQ(GetItemClt(&world), system);
    EXPECT_EQ(system->OnSystemCommand(5, 0), -1);
    // The value is the host's server time, not its tick of 100000.
    EXPECT_EQ(system->GetNow(), 1700000000u);
    EXPECT_FALSE(g_CanSeeOtherEquipment);   // no script: the flag stays off
}

// Every request's bytes as a recording sender captures them.
TEST_F(ItemCltTest, RequestsWriteTheirArgumentsInDeclarationOrder) {
    CItemInstance* potion = Put(POTION, 0, 0, 0, 5);
    CItemInstance* blade = Put(BLADE, 0, 0, 1);
    CItemInstance* other = Put(POTION, 0, 1, 0, 1);
    ASSERT_TRUE(potion && blade && other);
    std::unique_ptr<CItemInstance> worn = lender.CreateItem(BLADE);
    // The unequip and talent cases need something worn in slot 1; without it both are refused
    // before sending.
    ASSERT_TRUE(user->GetEquipments()->Equip(worn, 1, false, 0));
    const uint32_t p = potion->m_RuntimeId, b = blade->m_RuntimeId, o = other->m_RuntimeId;
    // Any value but zero counts as a running compose, which StopCompose needs in order to send.
    system->GetCompose().nComposing = 9;
    std::string name(200, 'a');
    struct SCase {
        const char* event;
        std::function<bool()> send;
        Bytes args;
    };
    const std::vector<SCase> cases = {
        {"vuv_delete_a_item", [&] { return system->RequestDeleteItem(0, 0, 0); }, {0, 0, 0}},
        {"vuv_lock_a_item", [&] { return system->RequestLockItem(0, 1, 0); }, {0, 1, 0}},
        {"vuv_move_items", [&] { return system->RequestMoveItems(0, 0, 0, 1, 2, 3); }, {0, 0, 0, 1, 2, 3}},
        {"vuv_divide_a_item", [&] { return system->RequestDivideItem(0, 0, 0, 0, 4, 5, 2); }, {0, 0, 0, 0, 4, 5, 2}},
        {"vuv_stop_update_weapon", [&] { system->GetOperator()->RequestStopUpdateWeapon(b); return true; }, Le32(b)},
        {"vuv_unequip_a_item", [&] { return system->RequestUnequip(1, -1, -1, -1); }, {1, 0xFF, 0xFF, 0xFF}},
        {"vuv_item_talent_levelup", [&] { return system->RequestTalentLevelUp(1, 0x1234); }, {1, 0x34, 0x12}},
        {"vuv_item_talent_clear", [&] { return system->RequestTalentClear(0, 0, 1, 0, 0, 0); }, {0, 0, 1, 0, 0, 0}},
        {"vuv_item_ultrabank", [&] { return system->RequestUltraBank(0, 0, 0, -1); }, Cat({{0, 0, 0}, Le32(uint32_t(-1))})},
        {"vuv_item_green_to_blue", [&] { return system->RequestGreenToBlue(0, 0, 1, 0, 1, 0); }, {0, 0, 1, 0, 1, 0}},
        {"vuv_item_gemmy", [&] { return system->RequestGemmy(0, 0, 1, 0, 0, 0); }, {0, 0, 1, 0, 0, 0}},
        {"vuv_item_gemmy_clear", [&] { return system->RequestGemmyClear(0, 0, 1, 0, 0, 0); }, {0, 0, 1, 0, 0, 0}},
        {"vuv_item_enchant_clear", [&] { return system->RequestEnchantClear(b, o); }, Cat({Le32(b), Le32(o)})},
        {"vuv_item_smallpet_points_clear", [&] { return system->RequestSmallPetPointsClear(p); }, Le32(p)},
        {"vuv_item_stop_compose", [&] { return system->StopCompose(); }, {}},
        {"vuv_item_decompose", [&] { return system->RequestDecompose(0, 0, 1, b); }, Cat({{0, 0, 1}, Le32(b)})},
        {"vuv_item_sethome_response", [&] { return system->SendSetHomeResponse(77); }, Le32(77)},
        {"vuv_item_see_equipment", [&] { return system->RequestSeeEquipment(4242); }, Le32(4242)},
    };
    // The cases share one set of bags. That works because a request leaves the bags alone, so the
    // same cells still hold the same items for each later case.
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.event);
        sender.Clear();
        ASSERT_TRUE(c.send());
        ASSERT_EQ(sender.names.size(), 1u);
        EXPECT_EQ(sender.names[0], c.event);
        EXPECT_EQ(sender.bytes[0], c.args);
    }
    // Texts: a fixed place each, cut to 127 bytes at a whole character.
    sender.Clear();
    ASSERT_TRUE(system->RequestBulletinTo(0, 0, 0, name));
    ASSERT_TRUE(system->RequestCallFriendUse(0, 0, 0, "Friend"));
    ASSERT_TRUE(system->SendCallFriendResponse("Caller", 9, 1.5f, 2.5f, false));
    ASSERT_EQ(sender.names.size(), 3u);
    EXPECT_EQ(sender.names[0], "vuv_item_bulletin_to");
    EXPECT_EQ(sender.names[2], "vuv_item_callfriend_response");
    // The text starts after the three position bytes and is read up to its terminating zero. The
    // name had 200 characters, so the bound of 127 shows that the cut took place.
    const std::string tail = std::string(reinterpret_cast<const char*>(sender.bytes[0].data()) + 3);
    EXPECT_LE(tail.size(), 127u);
    EXPECT_EQ(sender.bytes[2].back(), 0);   // the answer
}

TEST_F(ItemCltTest, TextArgumentsAreCutAtAWholeDoubleByteCharacter) {
    // With the two-byte character the text has 128 bytes. A plain cut at 127 would keep half of
    // that character, so it is dropped whole and 126 bytes remain.
    std::string text(126, 'x');
    text += "\xD6\xD0";   // one character across the 127-byte limit
    EXPECT_EQ(CGsItemClt::CutTextArg(text), std::string(126, 'x'));
    EXPECT_EQ(CGsItemClt::CutTextArg("\xD6\xD0\xCE\xC4"), "\xD6\xD0\xCE\xC4");
    // Single-byte characters need no such care, and the cut uses the full 127 bytes.
    EXPECT_EQ(CGsItemClt::CutTextArg(std::string(300, 'y')).size(), 127u);
}

// Refusals send nothing: locked or invalid positions, a second equip within
// 500 ms, a stop-compose while none runs.
TEST_F(ItemCltTest, RefusedRequestsSendNothing) {
    CItemInstance* potion = Put(POTION, 0, 0, 0, 5);
    ASSERT_NE(potion, nullptr);
    CItemOperator_Clt& op = *system->GetOperator();
    // The mark stops both the delete and the move from this cell, and it is still set when the
    // divide at the end of the test is tried.
    op.LockSlot(0, 0, 0);
    EXPECT_FALSE(system->RequestDeleteItem(0, 0, 0));
    EXPECT_FALSE(system->RequestMoveItems(0, 0, 0, 0, 1, 1));
    // Rows run from 0 to 5, so row 6 is the first one outside the grid.
    EXPECT_FALSE(system->RequestDeleteItem(0, 6, 0));
    EXPECT_FALSE(system->RequestDeleteItem(-1, 0, 0));
    // Source and target are the same cell, and it is empty too; either is a reason to refuse.
    EXPECT_FALSE(system->RequestMoveItems(0, 2, 2, 0, 2, 2));
    EXPECT_FALSE(system->StopCompose());
    EXPECT_FALSE(system->RequestUnequip(0, -1, -1, -1));   // nothing worn
    EXPECT_TRUE(sender.names.empty());
    // The divide sends and clears the source's mark the split set.
    EXPECT_TRUE(system->RequestDivideItem(0, 0, 0, 0, 1, 1, 2));
    EXPECT_FALSE(op.IsSlotLocked(0, 0, 0));
}

// The requests behind a container check send nothing when the check fails
// and show the check's text; the update of an item that is not there says so.
TEST_F(ItemCltTest, CheckedRequestsRefusedByTheirCheckSendNothing) {
    CItemInstance* potion = Put(POTION, 0, 0, 0, 5);
    CItemInstance* other = Put(POTION, 0, 0, 1, 1);
    ASSERT_TRUE(potion && other);
    const uint32_t p = potion->m_RuntimeId, o = other->m_RuntimeId;
    const uint32_t smith[6] = {p, o, 0, 0, 0, 0};
    const std::vector<std::pair<const char*, std::function<bool()>>> cases = {
        {"fuse", [&] { return system->RequestFuse(0, 0, 0, 0, 0, 1); }},
        {"identify", [&] { return system->RequestIdentify(0, 0, 0, 0, 0, 1); }},
        {"smithing", [&] { return system->RequestSmithing(smith); }},
        {"enchant", [&] { return system->RequestEnchant(p, o, 0); }},
        {"compose", [&] { return system->RequestCompose(12); }},
    };
    for (const auto& [name, send] : cases) {
        SCOPED_TRACE(name);
        host.chats.clear();
        EXPECT_FALSE(send());
        // A refusal shows its text once, but an empty text shows nothing, so the expected number
        // of chat lines follows from what the container reports.
        EXPECT_EQ(host.chats.size(), user->GetItems()->GetLastError().empty() ? 0u : 1u);
    }
    host.chats.clear();
    system->GetOperator()->RequestUpdateWeapon(999999);   // "MSG_ITEM_NOT_FOUND"'s text
    EXPECT_EQ(host.chats.size(), 1u);
    system->GetOperator()->RequestStopUse();   // no item in use
    EXPECT_TRUE(sender.names.empty());
}

TEST_F(ItemCltTest, EquipRequestsAreThrottledAndPairSlotsFollowTheWornTwin) {
    CItemInstance* blade = Put(BLADE, 0, 0, 0);
    CItemInstance* spare = Put(BLADE, 0, 0, 1);
    ASSERT_TRUE(blade && spare);
    std::unique_ptr<CItemInstance> worn = lender.CreateItem(BLADE);
    // The third blade is worn in slot 2, the twin of slot 1, and this is what both requests below
    // have to take into account.
    ASSERT_TRUE(user->GetEquipments()->Equip(worn, 2, false, 0));
    CItemOperator_Clt& op = *system->GetOperator();
    ASSERT_TRUE(op.RequestEquip(blade->m_RuntimeId, 1));
    EXPECT_FALSE(op.RequestEquip(spare->m_RuntimeId, 1));   // within 500 ms
    // Exactly 500 ms later the request passes, so the throttle covers only gaps shorter than that.
    host.now += 500;
    EXPECT_TRUE(op.RequestEquip(spare->m_RuntimeId, -1));
    ASSERT_EQ(sender.names.size(), 2u);
    EXPECT_EQ(sender.names[0], "vuv_equip_a_item");
    // Slot 1 asked, slot 2 wears the same class: slot 2 goes out.
    EXPECT_EQ(sender.bytes[0], Cat({{0, 0, 0, 2}, Le32(blade->m_RuntimeId)}));
    // -1: the first free allowed slot (1), whose twin (2) wears the class.
    EXPECT_EQ(sender.bytes[1], Cat({{0, 0, 1, 2}, Le32(spare->m_RuntimeId)}));
}

TEST_F(ItemCltTest, LockMarksAnswerLockedOutsideTheGrid) {
    CItemOperator_Clt& op = *system->GetOperator();
    // Marks for bag 16 and bag -1 fall outside the 16 bags and must be ignored; the loop makes
    // sure that neither landed in a real bag.
    op.LockSlot(16, 0, 0);
    op.LockSlot(-1, 0, 0);
    for (int32_t b = 0; b < 16; ++b) EXPECT_FALSE(op.IsSlotLocked(b, 0, 0));
    EXPECT_TRUE(op.IsSlotLocked(16, 0, 0));
    EXPECT_TRUE(op.IsSlotLocked(0, -1, 0));
    EXPECT_TRUE(op.IsSlotLocked(0, 0, 6));
    // Equipment slots run from 0 to 12, so 13 and -1 count as locked while 12 is a real slot
    // without a mark.
    EXPECT_TRUE(op.IsEquipLocked(13));
    EXPECT_TRUE(op.IsEquipLocked(-1));
    EXPECT_FALSE(op.IsEquipLocked(12));
    CItemInstance* potion = Put(POTION, 3, 2, 1);
    op.LockSlot(3, 2, 1);
    // Bag 3 need not be among the default bags. If it is missing, either answer passes here and
    // Put has given null, which skips the unlock by item id below.
    EXPECT_TRUE(op.IsSlotLocked(3, 2, 1) || user->GetItems()->GetBagCount() <= 3);
    if (potion != nullptr) {
        op.UnlockItemSlot(potion->m_RuntimeId);
        EXPECT_FALSE(op.IsSlotLocked(3, 2, 1));
    }
}

// A ground-targeted item: the bag click only raises the cursor; a left press
// in range sends the request with the clicked creature's position; with the
// cursor out of range nothing goes and the item stays pending.
TEST_F(ItemCltTest, GroundTargetedUseWaitsForTheClick) {
    CItemInstance* stone = Put(STONE, 0, 0, 0);
    ASSERT_NE(stone, nullptr);
    CItemOperator_Clt& op = *system->GetOperator();
    // The empty target is what leaves the item pending: the client keeps its id and turns the
    // cursor into a range display.
    op.RequestUseItem(stone, SReleaseTarget{});
    EXPECT_TRUE(sender.names.empty());
    EXPECT_EQ(host.cursor, CGsItemClt::CURSOR_ITEM_IN_RANGE);
    EXPECT_EQ(op.m_PendingItemId, stone->m_RuntimeId);
    // Out of range: the tick shows cursor 9 and a press sends nothing.
    host.groundX = 2000.0f + 400.0f;
    host.groundY = 2000.0f;
    // The tick asks the host for the ground position and compares distances: 400 from the user is
    // beyond the stone's 300.
    system->Tick(16);
    EXPECT_EQ(host.cursor, CGsItemClt::CURSOR_ITEM_OUT_OF_RANGE);
    float point[3] = {2400.0f, 2000.0f, 0.0f};
    // The second argument tells what the pointer is: here 2 goes with a ground point of three
    // floats, while 1 below goes with a creature.
    system->OnMouse(1, 2, point);
    EXPECT_TRUE(sender.names.empty());
    EXPECT_EQ(op.m_PendingItemId, stone->m_RuntimeId);
    // In range again, a press on a creature sends its position.
    host.groundX = 2100.0f;
    system->Tick(16);
    EXPECT_EQ(host.cursor, CGsItemClt::CURSOR_ITEM_IN_RANGE);
    // The creature stands about 150 from the user, well within 300, and not at the cursor's ground
    // point. The position that goes out therefore shows which of the two was used.
    CGameCreature* wolf = Make(CTestCre::NPC, 2150.0f, 2010.0f, 1);
    system->OnMouse(1, 1, wolf);
    ASSERT_EQ(sender.names.size(), 1u);
    EXPECT_EQ(sender.names[0], "vuv_use_a_item");
    EXPECT_EQ(op.m_PendingItemId, 0u);
    EXPECT_EQ(system->m_LastUseTime, host.now);
    // As the server reads it: c bag, row, column; the target packet; d id.
    QvMemPacket wire = Reading(sender.packet);
    // Side 1 makes the shared event set read the packet as the server does. Side 0 is put back
    // right after the read, since later reads use the same set.
    GetServerClientEventSet()->SetSide(1);
    QvEvent* event = QvEvent::ReadFromPacket(&wire, GetServerClientEventSet());
    GetServerClientEventSet()->SetSide(0);
    ASSERT_NE(event, nullptr);
    qv_base::QvArgWord words[qv_base::QvArg::MAX_ARG] = {};
    const qv_base::QvEventDef* def = nullptr;
    ASSERT_TRUE(QvEvent::GetEventArgs(event, words, &def));
    EXPECT_EQ(int8_t(words[0]), 0);
    EXPECT_EQ(uint32_t(words[4]), stone->m_RuntimeId);
    SReleaseTarget target;
    // The target travels as a packet inside the event, and its argument word is the pointer to it.
    // It must be read before the event is freed at the end.
    auto* targetPacket = reinterpret_cast<QvMemPacket*>(words[3]);
    targetPacket->BeginRead();
    ASSERT_TRUE(ReadReleaseTarget(targetPacket, &world, &target));
    // Kind 2 with these coordinates shows that the creature was turned into a position.
    EXPECT_EQ(target.m_nKind, 2);
    EXPECT_EQ(target.m_fPos[0], 2150.0f);
    EXPECT_EQ(target.m_fPos[1], 2010.0f);
    QvEvent::Free(event);
}

TEST_F(ItemCltTest, RightReleaseDropsThePendingItem) {
    CItemInstance* stone = Put(STONE, 0, 0, 0);
    ASSERT_NE(stone, nullptr);
    system->GetOperator()->RequestUseItem(stone, SReleaseTarget{});
    // The 4 is the right button's release; it clears the pending item whatever lies under the
    // cursor, so a null pointer will do.
    system->OnMouse(4, 2, nullptr);
    EXPECT_EQ(system->GetOperator()->m_PendingItemId, 0u);
}

// Bag and equipment events replayed from bytes.
TEST_F(ItemCltTest, BagEventsChangeOnlyWhatReadsAndClearLockMarks) {
    QvMemPacket form = ItemForm(POTION, 777);
    system->Event_BagItemAdded(0, 1, 1, &form);
    ASSERT_NE(user->GetItems()->GetItem(0, 1, 1), nullptr);
    EXPECT_EQ(user->GetItems()->GetItem(0, 1, 1)->m_RuntimeId, 777u);
    // An item that does not read changes no slot.
    QvMemPacket broken = FromBytes({1, 2});
    system->Event_BagItemUpdate(0, 1, 1, &broken);
    EXPECT_EQ(user->GetItems()->GetItem(0, 1, 1)->m_RuntimeId, 777u);
    QvMemPacket outside = ItemForm(POTION, 778);
    system->Event_BagItemUpdate(9, 9, 9, &outside);   // refused position: the copy is deleted
    // The second cell is empty, so the exchange amounts to a move: the item leaves 1, 1 and
    // appears at 2, 2.
    system->Event_BagItemExchangeGrid(0, 1, 1, 0, 2, 2);
    EXPECT_EQ(user->GetItems()->GetItem(0, 1, 1), nullptr);
    ASSERT_NE(user->GetItems()->GetItem(0, 2, 2), nullptr);
    system->GetOperator()->LockSlot(0, 2, 2);
    host.composeVisible = true;
    // Drops the calls of the earlier events, so that the compose window's redraw can come only
    // from the removal.
    host.calls.clear();
    system->Event_BagItemRemoved(0, 2, 2);
    EXPECT_EQ(user->GetItems()->GetItem(0, 2, 2), nullptr);
    EXPECT_FALSE(system->GetOperator()->IsSlotLocked(0, 2, 2));
    EXPECT_TRUE(Called("CUiItemCompose:0:0"));
}

TEST_F(ItemCltTest, EquipmentEventKeepsTheInstanceAlreadyInTheSlot) {
    QvMemPacket first = ItemForm(BLADE, 900);
    system->Event_EquipmentEquiped(1, &first);
    CItemInstance* held = user->GetEquipments()->GetEquipment(1);
    ASSERT_NE(held, nullptr);
    // A second packet with the same runtime id, 900. The pointer comparisons show that the
    // instance in the slot is kept instead of being replaced, so pointers to it stay valid.
    QvMemPacket same = ItemForm(BLADE, 900);
    system->Event_EquipmentChanged(1, &same);
    EXPECT_EQ(user->GetEquipments()->GetEquipment(1), held);
    QvMemPacket again = ItemForm(BLADE, 900);
    system->Event_EquipmentEquiped(1, &again);
    EXPECT_EQ(user->GetEquipments()->GetEquipment(1), held);
    // A single byte does not read as an item; the slot must keep what it holds.
    QvMemPacket broken = FromBytes({0xFF});
    system->Event_EquipmentChanged(1, &broken);
    EXPECT_EQ(user->GetEquipments()->GetEquipment(1), held);
    system->Event_EquipmentUnequiped(1);
    EXPECT_EQ(user->GetEquipments()->GetEquipment(1), nullptr);
    system->Event_EquipmentUnequiped(1);   // empty: only the redraws
}

TEST_F(ItemCltTest, SuitCountsOnlyWhenEveryMemberIsWornAndTheFirstInSlotOrderWins) {
    SItemSuit first, second;
    first.ID = SUIT_A;
    first.Items = {ARMOUR, ARMOUR + 1};
    first.AppearenceEffect = "glow_a";
    first.EffectLink = "chest";
    second.ID = SUIT_A + 1;
    second.Items = {ARMOUR + 2, ARMOUR + 3};
    second.AppearenceEffect = "glow_b";
    second.EffectLink = "back";
    for (int32_t i = 0; i < 4; ++i)
        const_cast<CItemClass*>(lender.FindItemClass(ARMOUR + i))->m_pSuit = i < 2 ? &first : &second;
    // Wears an item through the server's event. The runtime id is 2000 plus the class id, so the
    // four pieces get different ids, 2400 to 2403.
    auto wear = [&](int32_t classId, int32_t slot) {
        QvMemPacket form = ItemForm(classId, 2000 + uint32_t(classId));
        system->Event_EquipmentEquiped(slot, &form);
    };
    wear(ARMOUR, 3);
    // One of the suit's two members is worn, and that does not count yet.
    EXPECT_EQ(system->GetSuitEffect(user), "");
    wear(ARMOUR + 2, 5);
    wear(ARMOUR + 3, 6);
    // The second suit is complete in slots 5 and 6, while the first still has one piece, so the
    // first does not hold it back.
    EXPECT_EQ(system->GetSuitEffect(user), "glow_b");
    wear(ARMOUR + 1, 4);
    EXPECT_EQ(system->GetSuitEffect(user), "glow_a");   // found first in slot order
    EXPECT_TRUE(Called("add glow_a@chest"));
    // Losing slot 3 breaks the first suit, and the effect falls back to the second one, which is
    // still complete.
    system->Event_EquipmentUnequiped(3);
    EXPECT_EQ(system->GetSuitEffect(user), "glow_b");
    system->Event_EquipmentUnequiped(5);
    EXPECT_EQ(system->GetSuitEffect(user), "");
    EXPECT_TRUE(Called("remove glow_b"));
    // The classes point at the two suit rows, which are locals of this test, so nothing that
    // refers to them may stay worn when the function returns.
    user->GetEquipments()->UnequipAll(true, false, 0);   // before the suit rows go
}

TEST_F(ItemCltTest, ArmourGlowNeedsThreePiecesAtTheLevel) {
    SItemSmithingSettings& s = GetItemSmithingSettings();
    // The settings are shared by the whole process, so a copy is kept and put back at the end. The
    // test uses EXPECT checks, which do not return early, and so it reaches that line.
    const SItemSmithingSettings saved = s;
    s.ItemSmithing_TrumpMaxEffect = "trump_glow";
    s.ItemSmithing_TrumpMaxLink = "hand";
    s.ItemSmithing_ArmorMaxEffect = "armour_glow";
    s.ItemSmithing_ArmorMaxLink = "body";
    s.ItemEffectSmithingLevel = 8;
    for (int32_t i = 0; i < 2; ++i) {
        QvMemPacket form = ItemForm(ARMOUR + i, 1000 + uint32_t(i), 8);
        system->Event_EquipmentEquiped(3 + i, &form);
    }
    // Two pieces at level 8 are one short of the three that the glow needs.
    EXPECT_FALSE(system->HasSmithingGlow(user, false));
    // The third piece has level 9 against a setting of 8, so higher levels count too.
    QvMemPacket third = ItemForm(ARMOUR + 2, 1002, 9);
    system->Event_EquipmentEquiped(5, &third);
    EXPECT_TRUE(system->HasSmithingGlow(user, false));
    EXPECT_TRUE(Called("add armour_glow@body"));
    system->Event_EquipmentUnequiped(5);
    EXPECT_FALSE(system->HasSmithingGlow(user, false));
    EXPECT_TRUE(Called("remove armour_glow"));
    s = saved;
}

TEST_F(ItemCltTest, SetHomeCancelSendsNothingAndCallFriendAlwaysAnswers) {
    system->Event_SetHomeRequest(31);
    ASSERT_EQ(host.questions.size(), 1u);
    // The question has no cancel callback, which is why a refusal cannot send anything.
    EXPECT_FALSE(host.cancel);
    EXPECT_TRUE(sender.names.empty());
    host.ok();
    ASSERT_EQ(sender.names.size(), 1u);
    EXPECT_EQ(sender.bytes[0], Le32(31));
    sender.Clear();
    CRemindQueue* queue = GetRemindQueue();
    // The remind queue is shared by the process; clearing it first makes the count of one below
    // depend on this event alone.
    queue->Clear();
    system->Event_CallFriendRequest("<b>Lord</b>", 55, 10.5f, 20.25f);
    ASSERT_EQ(queue->GetCount(), 1u);
    // The request waits in the queue, and the question is asked only when the entry is opened.
    ASSERT_TRUE(queue->Open(0));
    ASSERT_EQ(host.questions.size(), 2u);
    EXPECT_NE(host.questions[1].find("<b>Lord</b>"), std::string::npos);   // plain text, shown as it is
    host.cancel();
    ASSERT_EQ(sender.names.size(), 1u);
    EXPECT_EQ(sender.names[0], "vuv_item_callfriend_response");
    const Bytes& args = sender.bytes[0];
    // The tail has a fixed size of 13 bytes: 4 for the item, 4 for x, 4 for y and 1 for the
    // answer. Measuring from the end avoids depending on the name in front.
    ASSERT_GE(args.size(), 13u);
    EXPECT_EQ(Bytes(args.end() - 13, args.end() - 9), Le32(55));
    float x = 0, y = 0;
    // The floats start at any byte offset in the buffer, so they are copied out instead of being
    // read through a pointer.
    std::memcpy(&x, &args[args.size() - 9], 4);
    std::memcpy(&y, &args[args.size() - 5], 4);
    EXPECT_EQ(x, 10.5f);
    EXPECT_EQ(y, 20.25f);
    EXPECT_EQ(args.back(), 0);
    // The kept callback can still be run after the cancel; it sends the same values with 1 as the
    // answer.
    host.ok();
    EXPECT_EQ(sender.bytes.back().back(), 1);
}

TEST_F(ItemCltTest, ComposeListThatLiesAboutItsCountLeavesTheList) {
    system->GetCompose().recipes = {5, 6};
    // The first two bytes claim ten recipes, but only two more bytes follow.
    QvMemPacket lying = FromBytes({10, 0, 1, 0});
    system->Event_ComposeList(3, &lying);
    EXPECT_EQ(system->GetCompose().recipes, (std::vector<int32_t>{5, 6}));
    // The event named skill 3, yet the old value stays: nothing is stored until the whole list has
    // been read.
    EXPECT_EQ(system->GetCompose().nSkillId, 0);
}

TEST_F(ItemCltTest, ComposeEndFailureCancelsTheBarAndKeepsTheCount) {
    system->Event_ComposeBegin(12);
    EXPECT_EQ(system->GetCompose().nComposing, 12);
    system->GetCompose().nCount = 3;
    // A result of 0 is a failure: the compose ends and the bar is cancelled, but the wanted count
    // stays at 3 because nothing was made.
    system->Event_ComposeEnd(12, 0);
    EXPECT_TRUE(Called("cancel bar"));
    EXPECT_EQ(system->GetCompose().nComposing, 0);
    EXPECT_EQ(system->GetCompose().nCount, 3);
    system->Event_ComposeBegin(12);
    // A result of 1 lowers the count from 3 to 2. Two are still wanted, but without a chosen
    // recipe the client does not start the next one.
    system->Event_ComposeEnd(12, 1);   // no recipe chosen: one fewer wanted, nothing to send
    EXPECT_TRUE(Called("finish bar"));
    EXPECT_EQ(system->GetCompose().nCount, 2);
    EXPECT_TRUE(sender.names.empty());
}

TEST_F(ItemCltTest, RefreshContainerReplacesTheBagsOnlyWhenTheyReadWhole) {
    Put(POTION, 0, 0, 0, 3);
    CItemBags other;
    // A bag of 36 cells is a grid of 6 by 6, so row 5, column 5 used below is its last cell.
    other.AddBag(0, 36);
    std::unique_ptr<CItemInstance> item = lender.CreateItem(BLADE);
    ASSERT_TRUE(other.AddItemAt(item, 0, 5, 5, 0));
    QvMemPacket out(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    out.BeginWrite();
    ASSERT_TRUE(other.Serialize(&out));
    const QvMemPacket shortOne = Reading(out);   // the rent end is missing
    QvMemPacket copy = Reading(out);
    // The bags in this copy are complete, but the rent end after them is missing. The event must
    // then change nothing, and the potion stays.
    system->Event_RefreshContainer(&copy);
    EXPECT_NE(user->GetItems()->GetItem(0, 0, 0), nullptr);
    // Appending the missing value to the same written packet makes the message whole; the next
    // copy replaces the bags and sets the rent end.
    out.WriteValue(uint32_t(1234));
    QvMemPacket whole = Reading(out);
    system->Event_RefreshContainer(&whole);
    EXPECT_EQ(user->GetItems()->GetItem(0, 0, 0), nullptr);
    ASSERT_NE(user->GetItems()->GetItem(0, 5, 5), nullptr);
    EXPECT_EQ(system->GetBagRentEnd(), 1234u);
    (void)shortOne;
}

// The server begins an item use while a skill release runs: the skill's
// release ends first (its use is over), the item's runs, and once the item
// use ends the next skill use is not refused.
TEST_F(ItemCltTest, ItemUseBeginEndsARunningSkillReleaseFirst) {
    (void)GetGameExpression();   // the skill rules' host and sides
    SetReleaseItemSide(GetCreatureItemSide());   // as the world's start sets it
    GetSkillSystem()->ClearClasses();
    GetSkillSystem()->CreateTables();
    auto row = std::make_unique<CSkillClass>();
    row->ID = 301;
    row->Name = "Slash";
    row->SkillType = 2;
    row->m_ReleaseParam.m_bHasLaunch = true;
    row->m_ReleaseParam.m_bHasLoading = true;
    // A loading time of 5000 keeps the skill in its loading phase after the tick of 10 below, so
    // it is still in use when the item event arrives.
    row->m_ReleaseParam.LoadingTime = ReleaseCompile("5000");
    CSkillClass* slash = GetSkillSystem()->AddSkillClass(std::move(row));
    ASSERT_NE(slash, nullptr);
    CSkillContainer* skills = user->GetSkills();
    ASSERT_TRUE(skills->AddSkillById(301, false));
    CReleaseAction* release = skills->CreateReleaseAction(nullptr);
    ASSERT_NE(release, nullptr);
    SReleaseTarget none;
    // The order matters: the action is initialised, the container marks the skill as in use, and
    // then the release starts.
    ASSERT_TRUE(release->Init(CReleaseAction::KIND_SKILL, 301, &slash->m_ReleaseParam, user, none, false));
    skills->BeginSkillUse(301, &none);
    release->Start();
    skills->TickRelease(10);
    ASSERT_EQ(skills->GetSkillInUse(), 301);
    CItemClass* potion = const_cast<CItemClass*>(lender.FindItemClass(POTION));
    // Gives the potion a loading phase of its own, so that its use stays open until the end event.
    potion->m_ReleaseParam.m_bHasLaunch = true;
    potion->m_ReleaseParam.m_bHasLoading = true;
    potion->m_ReleaseParam.LoadingTime = ReleaseCompile("1000");
    ASSERT_NE(Put(POTION, 0, 0, 0, 3), nullptr);
    QvMemPacket target = FromBytes({0});
    system->Event_ItemUseBegin(0, 0, 0, &target);
    EXPECT_EQ(skills->GetSkillInUse(), 0);   // the skill's use ended with its release
    // The item in use is the very instance in the cell, not a copy, so the pointers are compared.
    EXPECT_EQ(user->GetItems()->GetUsingItem(), user->GetItems()->GetItem(0, 0, 0)) << logText;
    system->Event_ItemUseEnd(0, 0, 0, 1, false);
    EXPECT_EQ(user->GetItems()->GetUsingItem(), nullptr);
    EXPECT_TRUE(Called("finish bar"));
    // The next skill release starts and marks its use.
    CReleaseAction* next = skills->CreateReleaseAction(nullptr);
    ASSERT_NE(next, nullptr);
    ASSERT_TRUE(next->Init(CReleaseAction::KIND_SKILL, 301, &slash->m_ReleaseParam, user, none, false));
    skills->BeginSkillUse(301, &none);
    // With the item use over, the same skill can be released once more; a leftover mark from the
    // item would show up here.
    next->Start();
    EXPECT_EQ(skills->GetSkillInUse(), 301);
    skills->RemoveSavedSkill(301);
    // The item side is a global, so it is taken away again for the tests that follow.
    SetReleaseItemSide(nullptr);
}

// The console command drives the same requests: a move and a split go out,
// a move from an empty cell and an unknown verb send nothing.
TEST_F(ItemCltTest, ConsoleCommandSendsThroughTheChecks) {
    ASSERT_NE(Put(POTION, 0, 0, 0, 5), nullptr);
    auto run = [&](std::vector<std::string> words) {
        qv_base::QvCommandParams params;
        // The parameters hold bare pointers into these strings, so the strings have to live until
        // the command has returned.
        std::vector<std::string> kept = std::move(words);
        params.count = int32_t(kept.size());
        for (size_t i = 0; i < kept.size(); ++i) params.params[i] = kept[i].data();
        return RunItemCommand(system, &params, qv_base::SmartPtr<qv_base::QvLog>());
    };
    EXPECT_TRUE(run({"move", "0", "0", "0", "0", "2", "2"}));
    EXPECT_TRUE(run({"divide", "0", "0", "0", "0", "3", "3", "2"}));
    // The command still answers true here, because it was understood; only the list of sent names
    // shows whether a request went out.
    EXPECT_TRUE(run({"move", "0", "5", "5", "0", "2", "2"}));   // empty: refused
    EXPECT_TRUE(run({"move", "0", "x", "0", "0", "2", "2"}));   // not a number
    EXPECT_TRUE(run({"list"}));
    EXPECT_TRUE(run({"fly"}));
    EXPECT_EQ(sender.names, (std::vector<std::string>{"vuv_move_items", "vuv_divide_a_item"}));
}

// Follows a callback's use count through copies and the queue, then checks that opening an entry
// uses it up and that entries can be removed by their target object.
TEST(RemindQueue, HandlesShareTheirCallbackAndTheLastOneDeletesIt) {
    struct CCounter {
        void Take(aide::CArgList& args) {
            int value = 0;
            args >> value;
            taken.push_back(value);
        }
        std::vector<int> taken;
    };
    CCounter counter;
    CRemindQueue queue;
    {
        aide::CArgList args;
        args << 7;
        // The handle takes over the new callback object and starts the count at 1; copies share
        // the object instead of cloning it.
        aide::CCallBackHandle handle(new aide::CStorageCallBack<CCounter, &CCounter::Take>(&counter), std::move(args));
        EXPECT_EQ(handle.GetCount(), 1);
        aide::CCallBackHandle copy = handle;
        EXPECT_EQ(handle.GetCount(), 2);
        // The queue stores a handle of its own, which makes three. When the block ends, the two
        // local ones go and the queue's handle alone keeps the callback alive.
        queue.Add(copy);
        EXPECT_EQ(handle.GetCount(), 3);
    }
    ASSERT_EQ(queue.GetCount(), 1u);
    EXPECT_TRUE(queue.Open(0));
    // Opening removed the entry, so the second try finds nothing at index 0 and the value 7 is
    // taken just once.
    EXPECT_FALSE(queue.Open(0));
    EXPECT_EQ(counter.taken, std::vector<int>{7});
    aide::CArgList more;
    more << 1;
    queue.Add(aide::CCallBackHandle(new aide::CStorageCallBack<CCounter, &CCounter::Take>(&counter), more));
    // Removes the waiting entries aimed at this object without calling them, as an owner needs
    // before it goes away.
    queue.RemoveFor(&counter);
    EXPECT_EQ(queue.GetCount(), 0u);
}

}  // namespace
