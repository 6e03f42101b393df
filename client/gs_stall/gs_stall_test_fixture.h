/*
 * Runs the stall client inside a small game world, so that a test can play the server and read
 * back what the client does. SetUp prepares files, item classes, systems and the bag in that
 * order, because each step uses the ones before it. Stall and page records are serialized into an
 * SWire, which a test may cut short, and Refresh replays it as a server event. What follows shows
 * in three places: the refresh events in the counter, and the messages and chat lines, which are
 * read through cursors that move on with each reading.
 */
#pragma once
// The stall client's harness fixture shared by its tests: the sample item
// classes, bag items, other players in view, the server's stall and page
// records, and the requests read back by name.
#include "gs_harness.h"
#include "gs_misc_clt.h"
#include "gs_stall_clt.h"

#include "game_user.h"
#include "game_world.h"
#include "gs_config.h"
#include "gs_item_bag.h"
#include "gs_item_class.h"
#include "gs_item_clt.h"
#include "gs_item_container.h"
#include "gs_item_instance.h"
#include "gs_item_operator_clt.h"
#include "gs_item_system.h"
#include "qv_decl_client_events.h"
#include "qv_decl_shared_events.h"
#include "qv_event_broadcast.h"
#include "qv_mem_packet.h"
#include "qv_test_log.h"
#include "res_language.h"
#include "res_loader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

namespace stall_client_test {

// SetUp names the systems only as text, so these pointers are the code's direct references to the
// two classes. The attribute keeps the otherwise unread array from being dropped.
[[gnu::used]] inline const qv_base::QvClassType* const g_classes[] = {&CGSStallClt::s_classType,
                                                                      &CGameSystemMiscClt::s_classType};

using qv_base::QvArg;
using qv_base::QvMemPacket;

constexpr int32_t HERB = 101;    // countable, tradable
constexpr int32_t BLADE = 102;   // tradable
constexpr int32_t BOUND = 103;   // not tradable
constexpr int32_t SELLER = 7001;
constexpr int32_t CLOSED = 7002;

// One record of a stall as the server writes it.
struct SWireItem {
    uint32_t key;
    uint32_t runtimeId;
    uint32_t price;
    int32_t classId;
    // The default lets a single item be listed with four values, as in {8, 701, 500, BLADE}.
    // StallBytes narrows the count to eight bits, so it must stay within 255.
    int32_t count = 1;
};

// A packet's content: its bytes and its bits (items carry flags as bits).
struct SWire {
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> bits;
    // Tells how much of bits is meant: the last byte may be only partly used.
    int32_t bitCount = 0;
};

inline SWire ContentOf(const QvMemPacket& out) {
    SWire wire;
    wire.bytes.assign(out.GetBuffer(), out.GetBuffer() + out.GetContentBytes());
    wire.bitCount = out.GetContentBits();
    // Rounds up to whole bytes, so 9 bits copy 2 bytes.
    wire.bits.assign(out.GetBitBuffer(), out.GetBitBuffer() + (wire.bitCount + 7) / 8);
    return wire;
}

// The first keep bytes of a content (all its bits).
inline SWire Cut(SWire wire, size_t keep) {
    // The smaller size is taken because resize would otherwise pad a short content with zero
    // bytes. The wire came by value, so the caller's copy stays whole.
    wire.bytes.resize(std::min(keep, wire.bytes.size()));
    return wire;
}

// All four handlers append to one list, so a test can check the order of the refreshes as well as
// their number.
struct RefreshCounter : qv_base::QvObject {
    void OnStall() { events.push_back("RefreshStall"); }
    void OnOther() { events.push_back("RefreshOtherStall"); }
    void OnTalk() { events.push_back("RefreshStallTalk"); }
    void OnOtherTalk() { events.push_back("RefreshOtherStallTalk"); }
    std::vector<std::string> events;
};

struct StallClientTest : gs_harness::GsHarnessTest {
    CGSStallClt* stall = nullptr;
    CGsItemClt* items = nullptr;
    // The item system for the whole test. It is a member so that it outlives the systems, which
    // the base class tears down before TearDown unsets it.
    CGsItem lender;
    RefreshCounter counter;
    int32_t nextRuntime = 5000;
    std::unique_ptr<qv_test::ScopedLogRecorder> stallLog;

    virtual bool WithDesktop() const { return false; }
    // Right after the sample interface started (a picture test swaps its device).
    virtual void OnDesktopStarted() {}
    // Written to disk before the systems start, so a test changes the settings by overriding this,
    // not by assigning something in its body. The override replaces the whole script.
    virtual std::string StallScript() const { return "OpenFlag = 1\nMinStallLevel = 10\nMaxSloganTextSize = 128\n"; }
    void SetUp() override {
        GsHarnessTest::SetUp();
        if (WithDesktop()) {
            ASSERT_TRUE(StartDesktop(QV_DATA_DIR));
            OnDesktopStarted();
            // A failed assertion or a skip inside OnDesktopStarted leaves only that function, so
            // SetUp has to look for it and stop by itself.
            if (HasFatalFailure() || IsSkipped()) return;
            ASSERT_TRUE(ShowWorldLayer());
        } else {
            // The working directory moves into the scratch directory, so the relative paths
            // written below land there.
            m_pDir = std::make_unique<qv_test::ScratchDir>("stall_client");
            m_cwd.emplace(m_pDir->Path());
        }
        const std::filesystem::path script = std::filesystem::path(GetCommonDir()) / "config" / "stall.lua";
        std::filesystem::create_directories(script.parent_path());
        // The stream is a temporary: it is closed at the end of the statement, so the file is
        // complete before anything reads it.
        std::ofstream(script) << StallScript();
        // The reminder queue's system reads the actor table.
        std::filesystem::create_directories("table");
        std::ofstream("table/actor.csv") << "ID,AddShortcut\n1,\n";
        if (!WithDesktop()) {
            std::ofstream("stall_lan.csv") << "STRID,LAN\nmsg_stall15,level %d needed\nmsg_stall17,dead\n"
                                              "msg_stall12,not open\n";
            ASSERT_TRUE(AddLanguageTable("stall_lan.csv", nullptr));
        }
        SetItemSystem(&lender);
        AddClass(HERB, true, true);
        AddClass(BLADE, false, true);
        AddClass(BOUND, false, false);
        // The name left of each equals sign is what System and ServerEvent are given later, so
        // "stall" must stay the same in all of them. The misc system joins only when there is a
        // desktop.
        ASSERT_TRUE(Start(std::string("chat = CHarnessChatSystem\nitem = CGsItemClt\n") +
                          (WithDesktop() ? "misc = CGameSystemMiscClt\n" : "") + "stall = CGSStallClt"))
            << logText;
        stall = dynamic_cast<CGSStallClt*>(System("stall"));
        if (qv_base::QvLog* log = gs_config::SystemLog(CGSStall::LOG_NAME, nullptr))
            stallLog = std::make_unique<qv_test::ScopedLogRecorder>(*log);
        items = GetItemClt(&world);
        ASSERT_NE(stall, nullptr);
        ASSERT_NE(items, nullptr);
        ASSERT_EQ(CGSStallClt::GetClient(), stall);
        user->SetName("Hero");
        user->GetAttr().Name = "Hero";
        CItemContainer* bags = user->GetItems();
        // Starts from one known bag: Give puts its items into bag 0.
        bags->RemoveAllBags();
        bags->AddBag(0, 36);
        using R = RefreshCounter;
        (void)broadcast.AddListener(&g_evRefreshStall, &counter, &R::OnStall);
        (void)broadcast.AddListener(&g_evRefreshOtherStall, &counter, &R::OnOther);
        (void)broadcast.AddListener(&g_evRefreshStallTalk, &counter, &R::OnTalk);
        (void)broadcast.AddListener(&g_evRefreshOtherStallTalk, &counter, &R::OnOtherTalk);
        // Skips whatever was sent and said during the start, so the first Sent and Chats of a test
        // return only its own traffic.
        sentRead = sent.size();
        chatsRead = chats.size();
    }
    void TearDown() override {
        // The recorder was built on the stall system's log, so it goes before the base class takes
        // the systems down.
        stallLog.reset();
        GsHarnessTest::TearDown();
        SetItemSystem(nullptr);
        ReleaseLanguageTables();
    }
    void AddClass(int32_t id, bool countable, bool tradable) {
        auto row = std::make_unique<CItemClass>();
        row->ID = uint16_t(id);
        row->Name = "item" + std::to_string(id);
        // The icon number is the class id less 100, so class 101 uses "icon/head_1.tga". A new
        // sample class needs an id above 100 that has such an icon if it is to be drawn.
        row->Icon = "icon/head_" + std::to_string(id - 100) + ".tga";
        row->m_Value = 10;
        row->m_Type = 20;
        row->m_bCountable = countable;
        row->m_bCanTrade = tradable;
        row->m_InitCount = 1;
        row->m_MaxCount = countable ? 20 : 1;
        ASSERT_NE(lender.AddItemClass(std::move(row)), nullptr);
    }
    // An item in the first bag at the cell; answers its runtime id.
    uint32_t Give(int32_t classId, int32_t row, int32_t column) {
        std::unique_ptr<CItemInstance> item = items->CreateItem(classId);
        EXPECT_NE(item, nullptr);
        if (!item) return 0;
        item->m_RuntimeId = uint32_t(++nextRuntime);
        // Read before the item is handed over: AddItemAt is given the owning pointer itself and
        // may empty it.
        const uint32_t id = item->m_RuntimeId;
        EXPECT_TRUE(user->GetItems()->GetBag(0)->AddItemAt(item, row, column));
        return id;
    }
    // Another player in view.
    CGameUser* Other(int32_t id, const char* name, bool stalling, float x = 1100.0f) {
        auto* other = static_cast<CGameUser*>(world.CreateObject(1005, id, 0, 0));
        EXPECT_NE(other, nullptr);
        if (other == nullptr) return nullptr;
        other->SetName(name);
        other->GetAttr().Name = name;   // what a player is found by
        // The default x is near enough to trade; a window test passes 1201 to put the seller out
        // of range.
        other->EnterScene(scene, x, 1000.0f, 0.0f);
        world.AddUser(id, id, other);
        // Set last, when the player already stands in the scene and is in the world's user table.
        other->SetStallState(stalling);
        return other;
    }
    SWire StallBytes(uint32_t owner, const std::vector<SWireItem>& list, int32_t count = -1) {
        QvMemPacket out(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
        out.BeginWrite();
        // A count of zero or more overrides the real number of records, so a test can announce 5
        // items and write 2. The default of -1 announces the size of the list.
        int32_t n = count < 0 ? int32_t(list.size()) : count;
        out.Serialize(owner);
        out.Serialize(n);
        for (const SWireItem& w : list) {
            uint32_t key = w.key, id = w.runtimeId, price = w.price;
            out.Serialize(key);
            out.Serialize(id);
            out.Serialize(price);
            // A real item is created for each record so that its own SerializeNet writes the item
            // part, flag bits included. It is given back to the item system once written.
            std::unique_ptr<CItemInstance> item = items->CreateItem(w.classId);
            EXPECT_NE(item, nullptr);
            item->m_RuntimeId = w.runtimeId;
            item->m_Count = uint8_t(w.count);
            EXPECT_TRUE(item->SerializeNet(&out));
            items->DeleteItem(item);
        }
        return ContentOf(out);
    }
    void Refresh(uint32_t holder, const SWire& wire, const char* event = "daz_refresh_stall") {
        // The holder argument travels beside the packet and apart from the owner id inside it, so
        // the two can be made to differ. With another event name the same path delivers message
        // pages.
        QvMemPacket packet(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
        packet.BeginWrite();
        ASSERT_TRUE(wire.bytes.empty() || packet.WriteData(wire.bytes.data(), int32_t(wire.bytes.size())));
        for (int32_t i = 0; i < wire.bitCount; ++i) {
            // Bits are stored lowest first: bit 10 is bit 2 of byte 1. They are written one at a
            // time because their number need not fill whole bytes.
            uint32_t bit = (wire.bits[size_t(i / 8)] >> (i % 8)) & 1;
            packet.SerializeBits(&bit, 1);
        }
        const QvArg args[] = {QvArg(holder), QvArg(&packet)};
        ASSERT_TRUE(ServerEvent("stall", event, 2, args));
    }
    SWire PageBytes(const std::vector<std::pair<std::string, std::string>>& lines) {
        QvMemPacket out(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
        out.BeginWrite();
        SStallTalkPage page;
        for (const auto& [author, text] : lines) page.items.push_back({author, text, 0});
        page.nCount = int32_t(lines.size());
        EXPECT_EQ(page.Serialize(&out), 1);
        return ContentOf(out);
    }
    // The events sent since the last call, each "EVENT hex-of-arguments".
    std::vector<std::string> Sent() {
        std::vector<std::string> out;
        for (; sentRead < sent.size(); ++sentRead) {
            const gs_harness::SSentMessage& m = sent[sentRead];
            // Anything that is not a complete event message is still listed, by its id, so an
            // unexpected message makes a comparison fail instead of passing unseen.
            if (m.id != 1017 || m.bytes.size() < 5) {
                out.push_back("message " + std::to_string(m.id));
                continue;
            }
            // The event id is stored low byte first: 0x2A then 0x01 gives 298. If none of the
            // stall events below has that id, the entry stays "event 298".
            const uint16_t id = uint16_t(m.bytes[3] | m.bytes[4] << 8);
            std::string name = "event " + std::to_string(id);
            for (const qv_base::QvEventDef* e :
                 {&g_evvuv_open_stall, &g_evvuv_close_stall, &g_evvuv_clear_stall, &g_evvuv_set_slogan,
                  &g_evvuv_add_stall_item, &g_evvuv_del_stall_item, &g_evvuv_view_other_stall, &g_evvuv_buy_stall_item,
                  &g_evvuv_view_stall_talk, &g_evvuv_add_stall_talk_page_item, &g_evvuv_clear_stall_talk})
                if (e->GetRemoteID() == id) name = e->GetName();
            // The third byte carries the index of the system the event is meant for, which here
            // has to be the stall's.
            EXPECT_EQ(m.bytes[2], uint8_t(stall->GetIndex())) << name;
            const std::string args = gs_harness::ToHex(m.bytes.data() + 5, m.bytes.size() - 5);
            out.push_back(args.empty() ? name : name + " " + args);
        }
        return out;
    }
    std::vector<std::string> Chats() {
        std::vector<std::string> out;
        for (; chatsRead < chats.size(); ++chatsRead) {
            const std::string& line = chats[chatsRead];
            // Checks the five-character prefix that the next line cuts off, so tests compare the
            // bare text.
            EXPECT_EQ(line.rfind("7 18 ", 0), 0u) << line;
            out.push_back(line.substr(5));
        }
        return out;
    }
    static std::string Hex32(uint32_t v) {
        // Low byte first, as the arguments appear in Sent: 10203 is 0x27DB and gives the bytes DB
        // 27 00 00.
        const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        return gs_harness::ToHex(b, 4);
    }
    bool Locked(uint32_t runtimeId) {
        // The lock belongs to a bag slot and not to the item, so the item's present position is
        // looked up first.
        const SItemPos pos = user->GetItems()->FindItemPos(runtimeId);
        return items->GetOperator()->IsSlotLocked(pos.bag, pos.row, pos.column);
    }
    std::vector<uint32_t> OwnKeys() {
        std::vector<uint32_t> keys;
        // The client keeps the position of this walk itself, since the next call takes no
        // argument; starting another walk inside the loop would disturb it. Key 0 marks the end
        // and so can't be an item's key.
        for (uint32_t k = stall->GetFirstStallItem(); k != 0; k = stall->GetNextStallItem()) keys.push_back(k);
        return keys;
    }
    std::vector<uint32_t> OtherKeys() {
        std::vector<uint32_t> keys;
        for (uint32_t k = stall->GetFirstOtherStallItem(); k != 0; k = stall->GetNextOtherStallItem()) keys.push_back(k);
        return keys;
    }
};

}  // namespace stall_client_test
