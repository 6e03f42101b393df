// The drop client in the client-system harness: the drop list's wire form
// and its refusals, the loot window's pages, money texts, loot-all on the
// fake clock and its closing, the roll windows' time bars and answers, the
// right click and the cursors, and the mends (copies of the entries, the
// taken entry of another corpse, offers without an item, a roll without
// time). The windows run once without a desktop and once on the sample
// interface.
#include "gs_harness.h"
#include "gs_llvmpipe_desktop.h"
#include "game_scene_test_util.h"
#include "gs_npc_drop_clt.h"
#include "ui_loot_body.h"
#include "ui_roll_item.h"

#include "game_user.h"
#include "game_world.h"
#include "gs_item_class.h"
#include "gs_item_instance.h"
#include "gs_item_system.h"
#include "gs_npc.h"
#include "gs_npc_drop.h"
#include "gs_team.h"
#include "object_ai.h"
#include "qv_clock.h"
#include "qv_decl_client_events.h"
#include "qv_decl_shared_events.h"
#include "qv_event_broadcast.h"
#include "qv_mem_packet.h"
#include "llvmpipe_device.h"
#include "qvg_device_d3d8.h"
#include "qvui_desktop_test_util.h"
#include "qvui_popupmenu.h"
#include "qvui_widget.h"
#include "res_language.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace drop_test {

using qv_base::QvMemPacket;

// The tests also use CORPSE + 1 for a second corpse, so keep that id free too.
constexpr int32_t CORPSE = 7001;
// The one item class the fixture registers; an item record in these tests refers to it.
constexpr int32_t HERB = 100;

// Stands in for the running client. Skill uses, chat lines and boxes become text in lines, in the
// order they happened, and the plain fields are what the system reads back, so a test sets a
// field, fires an event and compares.
class CRecordingDropHost final : public IDropClientHost {
public:
    CGameUser* GetUser() override { return user; }
    bool IsShiftHeld() override { return shift; }
    int32_t GetCursor() override { return cursor; }
    // Writes the field GetCursor reads, so a hover followed by a leave runs as a chain, each step
    // starting from the cursor the last one set.
    void SetCursor(int32_t kind) override { cursor = kind; }
    // The player owns one skill at most; 0 means none, as the system asks for no skill with that
    // id.
    bool HasSkill(int32_t skillId) override { return skillId == ownedSkill; }
    void UseSkill(int32_t skillId, int32_t targetKind, int32_t creatureId) override {
        // For example "skill 2 4 7100": the skill, the target kind and the creature id.
        lines.push_back("skill " + std::to_string(skillId) + " " + std::to_string(targetKind) + " " +
                        std::to_string(creatureId));
    }
    std::string GetSkillName(int32_t skillId) override { return "skill" + std::to_string(skillId); }
    void SystemChat(const std::string& text) override { lines.push_back("chat " + text); }
    bool ShowBox(const std::string& text, std::function<void()> onOk) override {
        lines.push_back("box " + text);
        // Kept and not run, so a test can check that nothing happens before OK and then press OK
        // by calling it.
        boxOk = std::move(onOk);
        return true;
    }
    ui::QvUiDesktop* GetDesktop() override { return desktop; }
    CGameUser* user = nullptr;
    ui::QvUiDesktop* desktop = nullptr;
    bool shift = false;
    // 1 is the normal cursor, the value the system goes back to when the mouse leaves a creature.
    int32_t cursor = 1;
    int32_t ownedSkill = 0;
    std::vector<std::string> lines;
    std::function<void()> boxOk;
};

// A sent request as its event's name and its 32-bit arguments.
struct SRequest {
    std::string name;
    std::vector<int32_t> args;
    // Compares the name and all arguments, so whole lists of requests can be checked with one
    // EXPECT_EQ.
    bool operator==(const SRequest&) const = default;
};
// gtest finds this by argument-dependent lookup and prints a mismatch as "loot 7001 2" and not as
// raw bytes. It must stay in the namespace of SRequest.
std::ostream& operator<<(std::ostream& out, const SRequest& r) {
    out << r.name;
    for (int32_t a : r.args) out << " " << a;
    return out;
}

// A team system of one team, for the captain's assignment.
class CFakeTeams final : public CGameSystemTeamShared {
public:
    // Gives the team for any creature, even one that is no member; the lookup by database id below
    // does check membership.
    CTeam* GetTeamOf(const CGameCreature*) override { return &team; }
    CTeam* GetTeamOfMember(int64_t dbId) override { return team.Find(dbId) != team.End() ? &team : nullptr; }
    bool Init(qv_base::QvIni*) override { return true; }
    void Tick(int32_t) override {}
    void Shutdown() override {}
    int32_t OnSystemCommand(int32_t, int32_t) override { return -1; }
    CTeam team;
};

// Runs the real drop system in the harness world with a recording host. Server events are built as
// packets and handed to its handlers, and what it sends back is read from the harness's list of
// sent packets through Requests.
struct DropHarnessTest : gs_harness::GsHarnessTest {
    CRecordingDropHost host;
    CGsNpcDropClt* drop = nullptr;
    CGsItem items;

    // Read by SetUp. The fixtures below override it, so the same helpers serve with and without an
    // interface.
    virtual bool WithDesktop() const { return false; }
    // After the sample desktop started, before the system finds its windows.
    virtual void OnDesktopStarted() {}
    // The order matters: the desktop must exist before Start makes the windows, the item system
    // before any item record is read, and the host is swapped only once the system exists.
    void SetUp() override {
        GsHarnessTest::SetUp();
        if (WithDesktop()) {
            ASSERT_TRUE(StartDesktop(QV_DATA_DIR));
            OnDesktopStarted();
            // A fatal failure or a skip inside OnDesktopStarted leaves only that function, so
            // SetUp has to look for it and stop by itself.
            if (HasFatalFailure() || IsSkipped()) return;
        }
        auto herb = std::make_unique<CItemClass>();
        herb->ID = HERB;
        herb->Name = "herb";
        herb->Icon = "ic_herb.tga";
        items.AddItemClass(std::move(herb));
        // Sets a global to a member of this fixture; TearDown clears it before the member is
        // destroyed.
        SetItemSystem(&items);
        host.desktop = desktop.get();
        // The windows were made at the start on the interface's desktop; the
        // rest of the host is the test's from here.
        ASSERT_TRUE(Start("drop = CGsNpcDropClt"));
        drop = GetDropClt(&world);
        ASSERT_NE(drop, nullptr);
        host.user = user;
        // The same number is an owner of every corpse from MakeCorpse and a member in the team
        // tests, which is what makes this user a looter.
        user->SetDbId(501);
        drop->SetHost(&host);
        if (desktop != nullptr) {
            // The world layer alone, as in the game: the others would take the clicks.
            for (const char* other : {"layLogin", "laySelectChar", "layCreateChar", "laySample"})
                if (ui::QvUiWidget* layer = Widget(other)) layer->Hide();
            if (ui::QvUiWidget* layer = Widget("layWorld")) layer->Show();
        }
        // Skips what was sent during the setup, so the first Requests call reports only what the
        // test itself caused.
        sentRead = sent.size();
    }
    // Adds one failure for each script line that went wrong and lets the test go on.
    void Run(const std::string& script) {
        std::istringstream in(script);
        for (const std::string& failure : RunScript(in, "inline")) ADD_FAILURE() << failure;
    }
    void TearDown() override {
        // The base goes first, while the item system is still set; the global is cleared after it
        // because items ends with the fixture.
        GsHarnessTest::TearDown();
        SetItemSystem(nullptr);
    }
    // Makes an NPC that is already dead, lies in the user's scene and has a drop list owned by the
    // local user, which is all FindCorpse asks for. The world owns it: a test that needs the id
    // again must destroy it first. Returns null when the object cannot be made, so callers assert
    // on it.
    CGameNpc* MakeCorpse(int32_t id, float x, float y) {
        auto* npc = dynamic_cast<CGameNpc*>(world.CreateObject(1006, id, 0, 0));
        if (npc == nullptr) return nullptr;
        npc->EnterScene(scene, x, y, 0.0f);
        npc->RestoreDeathState(true, 0, 0, false, false, false);
        auto list = std::make_unique<CNpcDropList>();
        (void)list->AddOwner(uint64_t(user->GetDbId()), user->GetId());
        list->m_nItemCount = 1;   // drops lie there until the list says which
        list->m_bFromNetwork = true;   // the server removes the corpse, not its own timing
        npc->SetDropList(std::move(list));
        return npc;
    }
    static std::unique_ptr<SDropItem> Money(int32_t id, int32_t amount) {
        auto money = std::make_unique<SDropItem>();
        money->m_nId = id;
        // Keeps the second id apart from the entry id, so that a roll answer with the two mixed up
        // or swapped would show: entry 3 has 903.
        money->m_nServerValueA = 900 + id;
        money->m_wKind = SDropItem::KIND_MONEY;
        money->m_nAmount = amount;
        return money;
    }
    // Needs the class registered in SetUp. The local drop hides the fixture's member of the same
    // name.
    std::unique_ptr<SDropItem> Herb(int32_t id) {
        auto drop = std::make_unique<SDropItem>();
        drop->m_nId = id;
        drop->m_nServerValueA = 900 + id;
        drop->m_wKind = SDropItem::KIND_ITEM;
        drop->m_pItem = items.CreateItem(HERB);
        return drop;
    }
    // The drop list event's packet: a count byte, then the records (an
    // item's network form has a bit part too).
    struct SWire {
        std::vector<uint8_t> bytes;
        std::vector<uint8_t> bits;
        int32_t bitCount = 0;
        size_t size() const { return bytes.size(); }
        // Cuts the byte part only and leaves the bit part and its count alone, which is enough for
        // the money records of the short-packet test.
        void resize(size_t n) { bytes.resize(n); }
    };
    // The count is written as given and never compared with the number of records, so a test can
    // send a count that does not fit them.
    static SWire ListBytes(int8_t count, std::vector<std::unique_ptr<SDropItem>> drops) {
        QvMemPacket out(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
        out.BeginWrite();
        (void)out.WriteValue(count);
        // EXPECT and not ASSERT, because gtest's fatal checks work only in functions that return
        // void.
        for (auto& d : drops) EXPECT_TRUE(d->Serialize(&out));
        return Wire(out);
    }
    // Copies both parts out, so the result stays usable after the packet is gone.
    static SWire Wire(const QvMemPacket& out) {
        SWire wire;
        const auto* data = static_cast<const uint8_t*>(out.GetBuffer());
        wire.bytes.assign(data, data + out.GetContentBytes());
        const auto* bits = static_cast<const uint8_t*>(out.GetBitBuffer());
        wire.bitCount = out.GetContentBits();
        // Rounds the bits up to whole bytes: 9 bits take (9 + 7) / 8 = 2 bytes, 0 bits take none.
        if (bits != nullptr) wire.bits.assign(bits, bits + (wire.bitCount + 7) / 8);
        return wire;
    }
    static bool Reader(QvMemPacket& in, const SWire& wire) {
        return in.LoadData(wire.bytes.data(), int32_t(wire.bytes.size()), wire.bits.empty() ? nullptr : wire.bits.data(),
                           wire.bitCount);
    }
    // Calls the handler directly, as if the server's event had just arrived. A packet that does
    // not load fails the test before the handler runs.
    void ViewList(int32_t corpse, const SWire& wire) {
        QvMemPacket in(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
        ASSERT_TRUE(Reader(in, wire));
        drop->OnViewDropItem(corpse, &in);
    }
    // The offer is written and read back like a real one, so the system gets a record of its own
    // and not this object. seconds is the time the roll stays open.
    void Offer(int32_t rollId, std::unique_ptr<SDropItem> offer, int32_t seconds) {
        offer->m_nServerValueD = seconds;
        QvMemPacket out(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
        out.BeginWrite();
        ASSERT_TRUE(offer->Serialize(&out));
        QvMemPacket in(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
        ASSERT_TRUE(Reader(in, Wire(out)));
        drop->OnRoll(rollId, &in);
    }
    // The requests sent since the last call, as events of the drop system.
    std::vector<SRequest> Requests() {
        std::vector<SRequest> out;
        const std::pair<const qv_base::QvEventDef*, const char*> names[] = {
            {&g_evQV_C2S_ViewDropItem, "view"},       {&g_evQV_C2S_CancelViewDropItem, "cancel"},
            {&g_evQV_C2S_LootBody_One, "loot"},       {&g_evQV_C2S_UserRoll, "roll"},
            {&g_evQV_C2S_UserCancelRoll, "pass"},     {&g_evQV_C2S_CaptainAssign, "assign"}};
        // sentRead goes on from the last call, so each request is reported once; an empty result
        // means nothing new was sent.
        for (; sentRead < sent.size(); ++sentRead) {
            const std::vector<uint8_t>& b = sent[sentRead].bytes;
            EXPECT_EQ(sent[sentRead].id, 1017);
            if (b.size() < 5) continue;
            // The event id lies in bytes 3 and 4, low byte first: 0x34 0x12 gives 0x1234.
            const uint16_t event = uint16_t(b[3] | b[4] << 8);
            // An event missing from the table keeps its number as "?n", so it fails the comparison
            // and can still be told apart.
            SRequest r{"?" + std::to_string(event), {}};
            for (const auto& [def, name] : names)
                if (def->GetRemoteID() == event) r.name = name;
            // Arguments start at byte 5, four bytes each, low byte first. The assign request is
            // left out because a name follows its two numbers and would be read as further
            // numbers.
            for (size_t at = 5; at + 4 <= b.size() && r.name != "assign"; at += 4)
                r.args.push_back(int32_t(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24));
            // 13 bytes are the 5 before the arguments and two numbers of 4. The name after them is
            // not kept, so the tests do not compare it.
            if (r.name == "assign" && b.size() >= 13) {
                for (size_t at = 5; at < 13; at += 4)
                    r.args.push_back(int32_t(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24));
            }
            out.push_back(r);
        }
        return out;
    }
    void Step(int32_t ms) {
        // Whole seconds only: Step(500) moves the tick count by 500 and the seconds by 0. The
        // check then runs by a direct call and not through the timer.
        qv_base::qvNowSeconds += uint32_t(ms / 1000);
        qv_base::qvNowTick += uint32_t(ms);
        drop->OnTimer(CGsNpcDropClt::TIMER_CHECK);
    }
};

TEST_F(DropHarnessTest, AMoneyRecordIs34BytesAndAnItemRecordCarriesTheItem) {
    std::vector<std::unique_ptr<SDropItem>> one;
    one.push_back(Money(1, 50));
    // One count byte and one money record: 35 bytes in all. A change here means the wire form has
    // changed.
    EXPECT_EQ(ListBytes(1, std::move(one)).size(), 1u + 34u);
    std::vector<std::unique_ptr<SDropItem>> both;
    both.push_back(Money(1, 50));
    both.push_back(Herb(2));
    CGameNpc* corpse = MakeCorpse(CORPSE, 1020, 1000);
    ASSERT_NE(corpse, nullptr);
    ViewList(CORPSE, ListBytes(2, std::move(both)));
    const CNpcDropList* list = corpse->GetDropList();
    ASSERT_EQ(list->GetItems().size(), 2u);
    // MakeCorpse starts the count at 1, so a result of 2 shows that the list was replaced; adding
    // to it would give 3.
    EXPECT_EQ(list->m_nItemCount, 2);
    EXPECT_EQ(list->GetItems()[0]->m_nAmount, 50);
    ASSERT_NE(list->GetItems()[1]->m_pItem, nullptr);
    EXPECT_EQ(list->GetItems()[1]->m_pItem->GetClassId(), HERB);
    EXPECT_TRUE(drop->GetLootBody()->IsShown());
    EXPECT_EQ(drop->GetLootBody()->GetCorpseId(), CORPSE);
}

// The count is a signed byte; records that do not read end the list there.
TEST_F(DropHarnessTest, TheDropListNeverReadsPastItsPacket) {
    struct Case {
        const char* what;
        int8_t count;
        int records;
        size_t cut;   // bytes taken off the end
        // How many drops the corpse must hold afterwards, counted against the nine it had before.
        size_t kept;
    };
    // A money record has 34 bytes. Three of them and the count make 103; with one byte cut the
    // third has only 33 left, so two are kept. In the last row the cut takes the count byte
    // itself, the event is refused, and the nine old drops remain.
    const Case cases[] = {
        {"count 0x80 reads none", int8_t(0x80), 3, 0, 0},
        {"count 0xff reads none", int8_t(-1), 3, 0, 0},
        {"count 0 reads none", 0, 3, 0, 0},
        {"a count above the records stops at the end", 5, 2, 0, 2},
        {"a cut record ends the list before it", 3, 3, 1, 2},
        {"no count at all", 0, 0, 1, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CGameNpc* corpse = MakeCorpse(CORPSE, 1020, 1000);
        ASSERT_NE(corpse, nullptr);
        // Old drops with ids 100 to 108 tell a list that was cleared from one that was never
        // touched.
        for (int i = 0; i < 9; ++i) (void)corpse->GetDropList()->AddItem(Money(100 + i, 1));
        std::vector<std::unique_ptr<SDropItem>> drops;
        for (int i = 0; i < c.records; ++i) drops.push_back(Money(i + 1, 10 * (i + 1)));
        SWire bytes = ListBytes(c.count, std::move(drops));
        bytes.resize(bytes.size() - c.cut);
        ViewList(CORPSE, bytes);
        EXPECT_EQ(corpse->GetDropList()->GetItems().size(), c.kept);
        // Frees the id, so the next round can make its corpse under it again.
        world.DestroyObject(corpse, true);
    }
}

TEST_F(DropHarnessTest, ARepeatedIdIsLoggedAndLeftOut) {
    CGameNpc* corpse = MakeCorpse(CORPSE, 1020, 1000);
    ASSERT_NE(corpse, nullptr);
    std::vector<std::unique_ptr<SDropItem>> drops;
    drops.push_back(Money(4, 1));
    // The same id with another amount: the list goes by the id alone, and the second record is
    // refused although it could be read.
    drops.push_back(Money(4, 2));
    ViewList(CORPSE, ListBytes(2, std::move(drops)));
    EXPECT_EQ(corpse->GetDropList()->GetItems().size(), 1u);
    std::string error;
    EXPECT_TRUE(RunLine("expect log Drop Item Add Error: Id Repeated [4]", error)) << error;
}

TEST_F(DropHarnessTest, NineEntriesMakeThreePages) {
    CGameNpc* corpse = MakeCorpse(CORPSE, 1020, 1000);
    ASSERT_NE(corpse, nullptr);
    std::vector<std::unique_ptr<SDropItem>> drops;
    for (int i = 0; i < 9; ++i) drops.push_back(Herb(i + 1));
    ViewList(CORPSE, ListBytes(9, std::move(drops)));
    CUiLootBody& loot = *drop->GetLootBody();
    struct Page {
        int32_t page;
        bool prev, next;
        int shown;
    };
    // Four slots to a page: nine entries fill 4, 4 and 1. The first page has no way back and the
    // last no way on.
    const Page pages[] = {{1, false, true, 4}, {2, true, true, 4}, {3, true, false, 1}};
    for (const Page& p : pages) {
        SCOPED_TRACE("page " + std::to_string(p.page));
        EXPECT_EQ(loot.GetPage(), p.page);
        EXPECT_EQ(loot.IsPrevShown(), p.prev);
        EXPECT_EQ(loot.IsNextShown(), p.next);
        int shown = 0;
        for (int s = 0; s < CUiLootBody::SLOTS; ++s) shown += loot.GetSlotView(s).bShown ? 1 : 0;
        EXPECT_EQ(shown, p.shown);
        EXPECT_EQ(loot.GetSlotView(0).strLabel, "herb");
        // Also runs on page 3, which sets up the check after the loop.
        loot.OnNextPage();
    }
    EXPECT_EQ(loot.GetPage(), 3);   // no page past the last
}

TEST_F(DropHarnessTest, MoneyShowsTheIconOfItsLargestUnit) {
    // A missing text becomes an empty string, because building a std::string from a null pointer
    // is not allowed.
    const std::string gold = GetMessageText("msg_mail_const_gold") ? GetMessageText("msg_mail_const_gold") : "";
    const std::string silver = GetMessageText("msg_mail_const_silver") ? GetMessageText("msg_mail_const_silver") : "";
    const std::string copper = GetMessageText("msg_mail_const_bronze") ? GetMessageText("msg_mail_const_bronze") : "";
    struct Case {
        int32_t amount;
        const char* icon;
        std::string label;
    };
    // 100 copper make a silver and 100 silver a gold: 1020304 is 102 * 10000 + 3 * 100 + 4. The
    // icon follows the largest unit that is not zero, while the label names each unit from there
    // down.
    const Case cases[] = {
        {1020304, CUiLootBody::GOLD_ICON, "102" + gold + "3" + silver + "4" + copper},
        {304, CUiLootBody::SILVER_ICON, "3" + silver + "4" + copper},
        {4, CUiLootBody::COPPER_ICON, "4" + copper},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.amount);
        CGameNpc* corpse = MakeCorpse(CORPSE, 1020, 1000);
        ASSERT_NE(corpse, nullptr);
        std::vector<std::unique_ptr<SDropItem>> drops;
        drops.push_back(Money(1, c.amount));
        ViewList(CORPSE, ListBytes(1, std::move(drops)));
        const CUiLootBody::SSlotView& view = drop->GetLootBody()->GetSlotView(0);
        EXPECT_TRUE(view.bShown);
        EXPECT_EQ(view.strImage, c.icon);
        EXPECT_EQ(view.strLabel, c.label);
        EXPECT_FALSE(view.bHint);
        world.DestroyObject(corpse, true);
        // Runs one check after the corpse has gone, which closes the window, so the next amount
        // starts with a closed one.
        Step(500);
    }
}

TEST_F(DropHarnessTest, LootAllAsksEveryHalfSecondAndTurnsThePage) {
    CGameNpc* corpse = MakeCorpse(CORPSE, 1020, 1000);
    ASSERT_NE(corpse, nullptr);
    // Shift is read at the click and not when the list arrives, so it has to be held before the
    // event.
    host.shift = true;
    // The script's numbers are the action (right button released), the target kind (creature) and
    // the creature's id.
    Run("event Mouse 4 1 " + std::to_string(CORPSE));
    EXPECT_EQ(Requests(), (std::vector<SRequest>{{"view", {CORPSE}}}));
    std::vector<std::unique_ptr<SDropItem>> drops;
    for (int i = 0; i < 6; ++i) drops.push_back(Money(i + 1, 5));
    ViewList(CORPSE, ListBytes(6, std::move(drops)));
    ASSERT_TRUE(drop->GetLootBody()->IsLootAll());
    // No taken event comes back in this test, so the steps must move on by themselves and not wait
    // for an entry to be marked.
    for (int32_t n = 1; n <= 6; ++n) {
        SCOPED_TRACE(n);
        // 499 ms and then 1 ms pin the step to the full half second: nothing earlier, one request
        // exactly then.
        Tick(499);
        EXPECT_EQ(Requests(), std::vector<SRequest>{});
        Tick(1);
        EXPECT_EQ(Requests(), (std::vector<SRequest>{{"loot", {CORPSE, n}}}));
        // The page turns in the same step that asks for its last entry: request 4 empties page 1,
        // and page 2 is already up.
        EXPECT_EQ(drop->GetLootBody()->GetPage(), n >= 4 ? 2 : 1);
    }
    // The seventh step finds no entry left; it turns loot-all off and asks for nothing.
    Tick(500);
    EXPECT_FALSE(drop->GetLootBody()->IsLootAll());
    EXPECT_EQ(Requests(), std::vector<SRequest>{});
}

TEST_F(DropHarnessTest, TakenEntriesEmptyTheWindowWhichTellsTheServerOnce) {
    CGameNpc* corpse = MakeCorpse(CORPSE, 1020, 1000);
    ASSERT_NE(corpse, nullptr);
    std::vector<std::unique_ptr<SDropItem>> drops;
    drops.push_back(Money(1, 5));
    drops.push_back(Herb(2));
    ViewList(CORPSE, ListBytes(2, std::move(drops)));
    CUiLootBody& loot = *drop->GetLootBody();
    // Slots count from 0 and the drops here have ids from 1, so slot 1 is entry 2.
    loot.OnClickItem(1);
    EXPECT_EQ(Requests(), (std::vector<SRequest>{{"loot", {CORPSE, 2}}}));
    // Another corpse's entry 2 changes nothing here.
    CGameNpc* other = MakeCorpse(CORPSE + 1, 1030, 1000);
    ASSERT_NE(other, nullptr);
    (void)other->GetDropList()->AddItem(Money(2, 1));
    // Read before the event, since the corpse's count starts at 1 and AddItem may change it; what
    // matters is that the event does not.
    const int32_t otherCount = other->GetDropList()->m_nItemCount;
    drop->OnLootBodyOne(CORPSE + 1, 2);
    EXPECT_FALSE(loot.GetEntries()[1].bTaken);
    EXPECT_EQ(other->GetDropList()->m_nItemCount, otherCount);
    drop->OnLootBodyOne(CORPSE, 2);
    EXPECT_TRUE(loot.GetEntries()[1].bTaken);
    // A taken entry keeps its slot but loses its text, so the entries after it do not move under
    // the mouse.
    EXPECT_TRUE(loot.GetSlotView(1).bShown);
    EXPECT_EQ(loot.GetSlotView(1).strLabel, "");
    loot.OnClickItem(1);   // taken: nothing asked
    EXPECT_EQ(Requests(), std::vector<SRequest>{});
    drop->OnLootBodyOne(CORPSE, 1);
    EXPECT_FALSE(loot.IsShown());
    // The last taken entry hides the window, and hiding it sends the cancel. The second Hide below
    // finds it closed and sends nothing.
    EXPECT_EQ(Requests(), (std::vector<SRequest>{{"cancel", {CORPSE}}}));
    loot.Hide();
    drop->OnLootBodyOne(CORPSE, 1);   // closed: not even the count moves
    EXPECT_EQ(corpse->GetDropList()->m_nItemCount, 0);
    EXPECT_EQ(Requests(), std::vector<SRequest>{});
}

TEST_F(DropHarnessTest, AWindowWhoseCorpseWentSendsNothingAndClosesWithinHalfASecond) {
    CGameNpc* corpse = MakeCorpse(CORPSE, 1020, 1000);
    ASSERT_NE(corpse, nullptr);
    std::vector<std::unique_ptr<SDropItem>> drops;
    drops.push_back(Herb(1));
    ViewList(CORPSE, ListBytes(1, std::move(drops)));
    // From here until the next check the window is still open over a corpse that no longer exists,
    // so clicks and hints must look it up and find nothing.
    world.DestroyObject(corpse, true);
    CUiLootBody& loot = *drop->GetLootBody();
    loot.OnClickItem(0);
    EXPECT_FALSE(loot.OnItemHint(0));
    loot.OnRightClickItem(0);
    EXPECT_EQ(Requests(), std::vector<SRequest>{});
    // The window's own copy of the item outlives the corpse.
    ASSERT_NE(loot.GetEntries()[0].pItem, nullptr);
    EXPECT_EQ(loot.GetEntries()[0].pItem->GetClassId(), HERB);
    // The timer does the closing. The cancel still goes out with the old id, as the window
    // remembers the number and not the corpse.
    Tick(500);
    EXPECT_FALSE(loot.IsShown());
    EXPECT_EQ(Requests(), (std::vector<SRequest>{{"cancel", {CORPSE}}}));
}

TEST_F(DropHarnessTest, ARollOfSixtySecondsRunsDownAndPassesAtTheFirstStepAfter) {
    const uint32_t t = qv_base::qvNowSeconds;
    Offer(55, Herb(3), 60);
    CUiRollItem& rolls = *drop->GetRollItem();
    ASSERT_TRUE(rolls.IsSlotShown(0));
    EXPECT_EQ(rolls.GetSlot(0).strName, "herb");
    EXPECT_DOUBLE_EQ(rolls.GetSlot(0).dValue, 1.0);
    // The clock is set by hand and the windows are ticked directly, so the times are exact: 30 of
    // 60 seconds left is a bar of 0.5.
    qv_base::qvNowSeconds = t + 30;
    rolls.Tick(qv_base::qvNowSeconds);
    EXPECT_DOUBLE_EQ(rolls.GetSlot(0).dValue, 0.5);
    qv_base::qvNowSeconds = t + 60;
    rolls.Tick(qv_base::qvNowSeconds);
    // At 60 seconds the bar has run out but the window is still open; the pass comes only once the
    // time is exceeded, at 61.
    EXPECT_TRUE(rolls.IsSlotShown(0));
    EXPECT_EQ(Requests(), std::vector<SRequest>{});
    qv_base::qvNowSeconds = t + 61;
    rolls.Tick(qv_base::qvNowSeconds);
    EXPECT_FALSE(rolls.IsSlotShown(0));
    // The answer carries 903, set by Herb as 900 plus the id, and then the entry id 3; the roll id
    // 55 is not sent.
    EXPECT_EQ(Requests(), (std::vector<SRequest>{{"pass", {903, 3}}}));
}

TEST_F(DropHarnessTest, RollAnswersOnceAndTheNextOfferTakesTheLowestFreeWindow) {
    Offer(1, Herb(1), 60);
    Offer(2, Herb(2), 60);
    Offer(3, Herb(3), 60);
    CUiRollItem& rolls = *drop->GetRollItem();
    // The argument is the window's index from 0, so this answers the second offer.
    rolls.OnClickRoll(1);
    EXPECT_EQ(Requests(), (std::vector<SRequest>{{"roll", {902, 2}}}));
    EXPECT_FALSE(rolls.IsSlotShown(1));
    rolls.OnSlotHide(1);   // a second hide answers nothing
    EXPECT_EQ(Requests(), std::vector<SRequest>{});
    // Windows 0 and 2 are still taken, so the fourth offer goes into 1 and not behind the last
    // one.
    Offer(4, Herb(4), 60);
    EXPECT_TRUE(rolls.IsSlotShown(1));
    EXPECT_EQ(rolls.GetSlot(1).nRollId, 4);
    rolls.OnClickCancel(2);
    EXPECT_EQ(Requests(), (std::vector<SRequest>{{"pass", {903, 3}}}));
}

TEST_F(DropHarnessTest, OffersWithoutAnItemOrTimeAreRefusedOrPassed) {
    // The record itself reads well; it is refused because money has no item.
    Offer(1, Money(1, 50), 60);
    CUiRollItem& rolls = *drop->GetRollItem();
    EXPECT_FALSE(rolls.IsSlotShown(0));
    std::string error;
    EXPECT_TRUE(RunLine("expect log roll 1 refused", error)) << error;
    // With no seconds to run the offer is never shown, yet it is answered with a pass, so the
    // server is not left waiting.
    Offer(2, Herb(2), 0);
    EXPECT_FALSE(rolls.IsSlotShown(0));
    EXPECT_EQ(Requests(), (std::vector<SRequest>{{"pass", {902, 2}}}));
    // Eleven offers: the eleventh replaces window 1's, which frees it unanswered.
    for (int32_t i = 1; i <= 11; ++i) Offer(10 + i, Herb(10 + i), 60);
    // The offers have roll ids 11 to 21 and there are ten windows. The eleventh, 21, ends up in
    // the first window, and the offer it pushed out is not answered.
    EXPECT_EQ(rolls.GetSlot(0).nRollId, 21);
    EXPECT_EQ(Requests(), std::vector<SRequest>{});
}

TEST_F(DropHarnessTest, ARightClickAsksWithinAHundredAndWalksBeyond) {
    struct Case {
        float x;
        bool asks;
    };
    // The expected results place the user at 1000, 1000: the first corpse is exactly 100 away,
    // which still counts as near, and the second is half a unit too far.
    for (const Case& c : {Case{1100.0f, true}, Case{1100.5f, false}}) {
        SCOPED_TRACE(c.x);
        CGameNpc* corpse = MakeCorpse(CORPSE, c.x, 1000.0f);
        ASSERT_NE(corpse, nullptr);
        Run("event Mouse 4 1 " + std::to_string(CORPSE));
        // For the far corpse the test checks only that no request goes out, not the walk itself.
        const std::vector<SRequest> want = c.asks ? std::vector<SRequest>{{"view", {CORPSE}}} : std::vector<SRequest>{};
        EXPECT_EQ(Requests(), want);
        world.DestroyObject(corpse, true);
    }
}

TEST_F(DropHarnessTest, TheCursorChangesOnlyFromNormalOrCannotMove) {
    CGameNpc* corpse = MakeCorpse(CORPSE, 1020, 1000);
    ASSERT_NE(corpse, nullptr);
    struct Case {
        int32_t before, after;
    };
    // 1 is the normal cursor, 6 "cannot move" and 5 the loot cursor. Cursors 4 and 2 must survive
    // both the hover and the leave; 6 becomes 5 and then 1, not 6 again.
    for (const Case& c : {Case{1, 5}, Case{6, 5}, Case{4, 4}, Case{2, 2}}) {
        host.cursor = c.before;
        drop->OnMouseMoveOnCre(corpse);
        EXPECT_EQ(host.cursor, c.after) << c.before;
        drop->OnMouseMoveLeaveCre(corpse);
        EXPECT_EQ(host.cursor, c.after == 5 ? 1 : c.after) << c.before;
    }
}

TEST_F(DropHarnessTest, OnlyTheCaptainAssignsAndOnlyToLootersOfTheParty) {
    CFakeTeams teams;
    // The global points at a local object, so it is set back to null at the end of the test.
    SetTeamSystem(&teams);
    // The first valid member leads, so the order of these calls makes 502 the captain.
    ASSERT_TRUE(teams.team.AddMember(502));   // the captain
    ASSERT_TRUE(teams.team.AddMember(501));
    ASSERT_TRUE(teams.team.AddMember(503));
    teams.team.GetRecord(0)->m_strName = "lead";
    teams.team.GetRecord(1)->m_strName = "me";
    teams.team.GetRecord(2)->m_strName = "ally";
    CGameNpc* corpse = MakeCorpse(CORPSE, 1020, 1000);
    ASSERT_NE(corpse, nullptr);
    (void)corpse->GetDropList()->AddOwner(503, 9003);
    (void)corpse->GetDropList()->AddOwner(777, 9777);   // not in the party
    std::vector<std::unique_ptr<SDropItem>> drops;
    drops.push_back(Herb(1));
    ViewList(CORPSE, ListBytes(1, std::move(drops)));
    CUiLootBody& loot = *drop->GetLootBody();
    loot.OnRightClickItem(0);
    // MakeCorpse made the user a looter, so being one is not enough for the list to appear; the
    // user must lead as well.
    EXPECT_TRUE(loot.GetAssignNames().empty());   // not the captain
    teams.team.GetRecord(0)->m_byInUse = 0;         // the captain went offline: this user leads
    corpse->GetDropList()->m_nLootValue1 = 0;
    CTeam* found = nullptr;
    // These checks go through what the list depends on, one by one, so that a failure below can be
    // traced to the team, the corpse or the entry.
    ASSERT_TRUE(FindTeamByUserId(501, found));
    EXPECT_EQ(found->GetFirstValidMember().GetDbId(), 501);
    EXPECT_EQ(drop->FindCorpse(CORPSE), corpse);
    ASSERT_FALSE(loot.GetEntries().empty());
    EXPECT_NE(loot.GetEntries()[0].pItem, nullptr);
    loot.OnRightClickItem(0);
    // Only ids found in both groups are offered: the looters are 501, 503 and 777, the party is
    // 502, 501 and 503.
    EXPECT_EQ(loot.GetAssignNames(), (std::vector<std::string>{"me", "ally"}));
    loot.OnAssignMember("ally");
    // Choosing a name only opens the box; the request is sent when its OK runs.
    ASSERT_TRUE(host.boxOk);
    host.boxOk();
    const std::vector<SRequest> sentNow = Requests();
    ASSERT_EQ(sentNow.size(), 1u);
    EXPECT_EQ(sentNow[0], (SRequest{"assign", {CORPSE, 1}}));
    SetTeamSystem(nullptr);
}

// A creature answering fixed interaction flags and creature type (an NPC
// without a class row).
class CFlagCre final : public CTestCre {
public:
    // Ignores which user asks, so a test decides by one field which branch of the click and hover
    // code runs.
    int32_t GetInteractiveFlags(int32_t) const override { return flags; }
    int32_t GetCreatureType() const override { return type; }
    int32_t flags = 0;
    // 2 is not the pickable type, so a death is ignored until a test sets CREATURE_PICK_NPC.
    int32_t type = 2;
};

TEST_F(DropHarnessTest, PickableNpcsAndDoorsUseTheirSkillsAndPickKillsAskForTheList) {
    // A local object the world does not own: its id, world and scene are set by hand, and it has
    // to leave the scene before the test ends and it is destroyed.
    CFlagCre target;
    // No row exists for this class, so a click on it takes the path for a missing row, skill 2,
    // and the hover finds no type and sets no cursor.
    ASSERT_TRUE(target.OnCreate(CTestCre::NPC, 999999));   // no class row
    target.SetId(7100);
    target.SetWorld(&world);
    target.EnterScene(scene, 1030.0f, 1000.0f, 0.0f);
    struct Case {
        const char* what;
        int32_t flags;
        int32_t ownedSkill;
        int32_t cursor;
        std::vector<std::string> lines;
        int32_t cursorAfter;   // over the creature from the normal cursor
    };
    // Flag 0x8 is a pickable NPC, 0x4 a closed door, 0x1 one to attack. Cursor 11 is the box. A
    // door shows it even when the skill is missing, because the hover does not ask for skills.
    const Case cases[] = {
        {"a pickable NPC without a row opens with skill 2", 0x8, 0, 1, {"skill 2 4 7100"}, 1},
        {"a closed door opens with skill 3", 0x4, 3, 1, {"skill 3 5 7100"}, 11},
        {"without skill 3 a door stays shut", 0x4, 0, 1, {}, 11},
        {"an area cursor ignores the click", 0x4, 3, 7, {}, 11},
        {"an attackable NPC is none of this system's", 0x1, 3, 1, {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        target.flags = c.flags;
        host.ownedSkill = c.ownedSkill;
        host.cursor = c.cursor;
        host.lines.clear();
        drop->OnMouse(CGsNpcDropClt::MOUSE_RIGHT_UP, CGsNpcDropClt::MOUSE_TARGET_CREATURE, &target);
        EXPECT_EQ(host.lines, c.lines);
        // The hover is always tried from the normal cursor, so cursorAfter does not depend on the
        // cursor used for the click.
        host.cursor = 1;
        drop->OnMouseMoveOnCre(&target);
        EXPECT_EQ(host.cursor, c.cursorAfter);
        drop->OnMouseMoveLeaveCre(&target);
    }
    // The skills went through the host, so no request of the drop system may have been sent up to
    // here.
    EXPECT_EQ(Requests(), std::vector<SRequest>{});
    // A pickable NPC the user felled (reason 3) is asked for at once; another
    // reason, killer or creature type is not.
    target.type = CGsNpcDropClt::CREATURE_PICK_NPC;
    // Each of these two calls has one thing wrong, the killer and then the reason; the call after
    // them has all right.
    drop->OnCreDie(7100, user->GetId() + 1, 3, 0, 0, 0, 0, 0);
    drop->OnCreDie(7100, user->GetId(), 2, 0, 0, 0, 0, 0);
    EXPECT_EQ(Requests(), std::vector<SRequest>{});
    drop->OnCreDie(7100, user->GetId(), 3, 0, 0, 0, 0, 0);
    EXPECT_EQ(Requests(), (std::vector<SRequest>{{"view", {7100}}}));
    // The same death once more, now with the creature type as the only difference.
    target.type = 2;
    drop->OnCreDie(7100, user->GetId(), 3, 0, 0, 0, 0, 0);
    EXPECT_EQ(Requests(), std::vector<SRequest>{});
    target.LeaveScene();
}

// On the sample interface: the layout's widgets follow the windows, and a
// frame hidden by anything else answers as the window would.
struct DropDesktopTest : DropHarnessTest {
    bool WithDesktop() const override { return true; }
};

TEST_F(DropDesktopTest, TheLayoutsWidgetsShowThePagesAndTheRollWindows) {
    ASSERT_NE(desktop, nullptr);
    CGameNpc* corpse = MakeCorpse(CORPSE, 1020, 1000);
    ASSERT_NE(corpse, nullptr);
    std::vector<std::unique_ptr<SDropItem>> drops;
    drops.push_back(Money(1, 4));
    // One money entry and four herbs make five, so page 1 is full and the Next button has to show.
    for (int i = 0; i < 4; ++i) drops.push_back(Herb(i + 2));
    ViewList(CORPSE, ListBytes(5, std::move(drops)));
    Run("expect shown layWorld.frmLootBody\n"
        "expect shown layWorld.frmLootBody.Next\n"
        "expect hidden layWorld.frmLootBody.Previous\n"
        "expect shown layWorld.frmLootBody.Item4\n");
    ui::QvUiWidget* name = Widget("layWorld.frmLootBody.ItemName2");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->GetText(), "herb");
    // Widget names count from 1 while slots count from 0: Item2 is the second entry, whose id is
    // 2.
    ASSERT_TRUE(Click("layWorld.frmLootBody.Item2"));
    EXPECT_EQ(Requests(), (std::vector<SRequest>{{"loot", {CORPSE, 2}}}));
    ASSERT_TRUE(Click("layWorld.frmLootBody.Next"));
    // Page 2 holds the fifth entry alone, so its first button shows and the second is hidden.
    Run("expect shown layWorld.frmLootBody.Previous\n"
        "expect shown layWorld.frmLootBody.Item1\n"
        "expect hidden layWorld.frmLootBody.Item2\n");
    // Hiding the frame by any means closes the window and tells the server.
    Widget("layWorld.frmLootBody")->Hide();
    EXPECT_EQ(Requests(), (std::vector<SRequest>{{"cancel", {CORPSE}}}));

    Offer(8, Herb(8), 60);
    Run("expect shown layWorld.frmRollItem1\n");
    ASSERT_TRUE(Click("layWorld.frmRollItem1.btRoll"));
    Run("expect hidden layWorld.frmRollItem1\n");
    // The click both answers and hides the frame. Exactly one request shows that the hiding does
    // not add a pass to the roll.
    EXPECT_EQ(Requests(), (std::vector<SRequest>{{"roll", {908, 8}}}));
    // The first window is free again, so this offer uses the same frame.
    Offer(9, Herb(9), 60);
    Widget("layWorld.frmRollItem1")->Hide();   // closed through its frame: a pass
    EXPECT_EQ(Requests(), (std::vector<SRequest>{{"pass", {909, 9}}}));
}

// The captain's list on the desktop's popup menu: the title line, then the
// looters of the party; choosing one asks through a box, whose OK assigns.
TEST_F(DropDesktopTest, TheCaptainsListIsTheDesktopsPopupMenu) {
    auto* popup = dynamic_cast<ui::QvUiPopupMenu*>(desktop->GetPopupMenu());
    if (popup == nullptr) GTEST_SKIP() << "the sample interface has no popup menu";
    CFakeTeams teams;
    SetTeamSystem(&teams);
    // Here the user is added first and leads from the start, unlike in the test without a desktop.
    ASSERT_TRUE(teams.team.AddMember(501));
    ASSERT_TRUE(teams.team.AddMember(503));
    teams.team.GetRecord(0)->m_strName = "me";
    teams.team.GetRecord(1)->m_strName = "ally";
    CGameNpc* corpse = MakeCorpse(CORPSE, 1020, 1000);
    ASSERT_NE(corpse, nullptr);
    (void)corpse->GetDropList()->AddOwner(503, 9003);
    corpse->GetDropList()->m_nLootValue1 = 0;
    std::vector<std::unique_ptr<SDropItem>> drops;
    drops.push_back(Herb(1));
    ViewList(CORPSE, ListBytes(1, std::move(drops)));
    drop->GetLootBody()->OnRightClickItem(0);
    EXPECT_TRUE(popup->IsVisible());
    // The title and two names. The title sits at index 0, so the names' indexes start at 1.
    ASSERT_EQ(popup->GetItemCount(), 3);
    EXPECT_EQ(popup->GetItemText(1), "me");
    EXPECT_EQ(popup->GetItemText(2), "ally");
    EXPECT_FALSE(popup->IsItemEnabled(0));   // the title
    // Fires the menu's own event with index 2, the line "ally", as choosing that line would.
    popup->GetChooseEvent().Fire(popup, ui::UI_EVENT_MENU_CHOSEN, 2);
    ASSERT_TRUE(host.boxOk);
    host.boxOk();
    const std::vector<SRequest> sentNow = Requests();
    ASSERT_EQ(sentNow.size(), 1u);
    EXPECT_EQ(sentNow[0], (SRequest{"assign", {CORPSE, 1}}));
    SetTeamSystem(nullptr);
}

// The loot window (a money entry, three items, the page buttons) and one
// roll window drawn by the real UI render device on llvmpipe, read back and
// compared with the reviewed reference testdata/loot_windows.ppm: both
// windows' rectangles, every second pixel each way; every channel may differ
// by 3. The reference holds what the layout and the coin pictures give (the
// test fonts draw no glyphs; the herb has no picture, so its button shows
// its ground colour); the test checks the gold coin at a point too and never
// writes the reference. After a reviewed change of the layout or of the coin
// pictures it is made again with
//   QV_LOOT_WINDOWS_REFERENCE=$PWD/client/gs_drop/testdata/loot_windows.ppm
//   qv_client_gs_drop_tests --gtest_filter='DropLlvmpipe.*'
// on one line (an absolute path: the test runs in a scratch folder; it then
// writes the picture and is skipped).
struct DropLlvmpipe : gs_harness::LlvmpipeDesktopTest<DropHarnessTest> {
    bool WithDesktop() const override { return true; }
};

TEST_F(DropLlvmpipe, TheLootAndRollWindowsLookAsTheReferenceShows) {
    CGameNpc* corpse = MakeCorpse(CORPSE, 1020, 1000);
    ASSERT_NE(corpse, nullptr);
    std::vector<std::unique_ptr<SDropItem>> drops;
    // An amount above 10000 gives the gold picture on the first button, which the colour check
    // below relies on.
    drops.push_back(Money(1, 1020304));
    for (int i = 0; i < 4; ++i) drops.push_back(Herb(i + 2));
    ViewList(CORPSE, ListBytes(5, std::move(drops)));
    Offer(8, Herb(8), 60);
    // Half of the 60 seconds, so that the bar shows both its filled and its empty part in the
    // picture.
    qv_base::qvNowSeconds += 30;
    drop->GetRollItem()->Tick(qv_base::qvNowSeconds);   // half the bar
    ui::QvUiWidget* loot = Widget("layWorld.frmLootBody");
    ui::QvUiWidget* roll = Widget("layWorld.frmRollItem1");
    ui::QvUiWidget* coin = Widget("layWorld.frmLootBody.Item1");
    ASSERT_TRUE(loot != nullptr && roll != nullptr && coin != nullptr);
    ASSERT_TRUE(loot->IsVisible() && roll->IsVisible());
    std::vector<uint32_t> pixels;
    ASSERT_TRUE(m_gl.DrawFrame(0xff000000, [this](qv_graph_dx8::QvgDeviceD3D8&) {
        desktop->Render();
        return true;
    }, pixels));
    // Pixels lie row by row, WIDTH to a row. The mask drops the top byte, so only red, green and
    // blue are compared.
    const auto at = [&](int32_t x, int32_t y) { return pixels[size_t(y) * WIDTH + size_t(x)] & 0xffffff; };
    // Left of the coin's hole: gold, lit (red and green high, blue low).
    const ui::SUiRect c = coin->GetRect();
    // A quarter of the width from the left at half the height. Red is in bits 16 to 23, green in 8
    // to 15 and blue in 0 to 7.
    const uint32_t gold = at(c.left + (c.right - c.left) / 4, (c.top + c.bottom) / 2);
    EXPECT_GT(gold >> 16, 0xc0u) << std::hex << gold;
    EXPECT_GT((gold >> 8) & 0xff, 0x90u) << std::hex << gold;
    EXPECT_LT(gold & 0xff, 0x80u) << std::hex << gold;

    // Both windows, one below the other, every second pixel; the narrower
    // one's rows padded with black to the wider one's width.
    constexpr int32_t STEP = 2;
    int32_t cols = 0, rows = 0;
    for (const ui::QvUiWidget* frame : {loot, roll})
        cols = std::max(cols, (frame->GetRect().right - frame->GetRect().left) / STEP);
    std::vector<uint32_t> sampled;
    for (const ui::QvUiWidget* frame : {loot, roll}) {
        const ui::SUiRect r = frame->GetRect();
        // The division drops an odd remainder: a width of 101 gives 50 samples, the last at offset
        // 98, so no sample falls outside the frame.
        const int32_t w = (r.right - r.left) / STEP, h = (r.bottom - r.top) / STEP;
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < cols; ++x) sampled.push_back(x < w ? at(r.left + x * STEP, r.top + y * STEP) : 0);
        rows += h;
    }
    // Has to stand before the reference is opened, so the picture can be made when none exists
    // yet. The skip keeps such a run from counting as a passed comparison.
    if (const char* out = std::getenv("QV_LOOT_WINDOWS_REFERENCE")) {
        std::ofstream ppm(out, std::ios::binary);
        ppm << "P6\n" << cols << " " << rows << "\n255\n";
        for (uint32_t p : sampled) ppm << char(p >> 16) << char(p >> 8) << char(p);
        GTEST_SKIP() << "reference written to " << out;
    }
    std::ifstream in(QV_GS_DROP_TESTDATA "/loot_windows.ppm", std::ios::binary);
    ASSERT_TRUE(in) << "no reference picture";
    std::string magic;
    int32_t refCols = 0, refRows = 0, depth = 0;
    in >> magic >> refCols >> refRows >> depth;
    // Takes the single line break after the header's last number; left in, it would shift every
    // colour byte by one.
    in.get();
    ASSERT_EQ(magic, "P6");
    ASSERT_EQ(refCols, cols);
    ASSERT_EQ(refRows, rows);
    // Stream buffer iterators take the bytes as they are; reading with >> would skip those that
    // happen to look like white space.
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Three bytes a sample. The loop below indexes bytes by the number of samples, so a short file
    // must stop the test here.
    ASSERT_EQ(bytes.size(), size_t(cols) * size_t(rows) * 3);
    int32_t differing = 0;
    for (size_t i = 0; i < sampled.size(); ++i) {
        // char may be signed, so each byte goes through uint8_t first; otherwise 0xFF would widen
        // to 0xFFFFFFFF and spoil the other channels.
        const uint32_t expected = uint32_t(uint8_t(bytes[i * 3])) << 16 | uint32_t(uint8_t(bytes[i * 3 + 1])) << 8 |
                                  uint8_t(bytes[i * 3 + 2]);
        // Every differing sample is counted, but only the first five are printed, so a wholly
        // different picture does not flood the log.
        if (!present_harness::PixelsClose(sampled[i], expected, 3) && differing++ < 5)
            ADD_FAILURE() << "sample " << i << ": " << std::hex << sampled[i] << ", reference " << expected;
    }
    EXPECT_EQ(differing, 0);
}

}  // namespace drop_test
