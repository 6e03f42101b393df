/*
 * Checks the chat helpers, the settings script and the item packet. The fixture puts a recording
 * chat system into a world under the name "chat" and hands that world to SetChatWorld, so a helper
 * call goes through the global lookup and ends as a line in m_listSent, which the tests compare
 * whole. Refused or dropped messages show in the captured root log instead. The script tests add
 * scratch folders to that fixture; the item packet test needs no world and builds on the item
 * system's fixture.
 */
#include "gs_chat_system.h"

#include "game_world.h"
#include "gs_chat_frequency.h"
#include "gs_item_test_util.h"
#include "qv_clock.h"
#include "qv_event_test_util.h"
#include "qv_test_files.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// A chat system that writes down what it is asked to post.
class CRecordingChat final : public CGameSystemChatShared {
public:
    void SendSystemMsg(int32_t channel, const std::string& text, CGameCreature* to, CGameCreature* from,
                       SChatItemPacket* items, int32_t flags) override {
        // Pointers are reduced to words because addresses differ between runs. The order is text,
        // channel, flags, receiver, sender, items, so "msg hello|7|18|all|none|no items" means
        // channel 7 with flags 18.
        m_listSent.push_back("msg " + text + "|" + std::to_string(channel) + "|" + std::to_string(flags) + "|" +
                             (to ? "to" : "all") + "|" + (from ? "from" : "none") + "|" +
                             (items ? std::to_string(items->m_nCount) + " items" : "no items"));
    }
    // b comes before a in this signature; the letters in the record keep the two apart, so a swap
    // on the way shows up in the compared text.
    void SendSystemMsgWithItemIds(int32_t channel, const std::string& text, intptr_t b, intptr_t a, int32_t flags,
                                  const int32_t* itemIds, int32_t itemCount) override {
        std::string ids;
        for (int32_t i = 0; i < itemCount; ++i) ids += " " + std::to_string(itemIds[i]);
        m_listSent.push_back("ids " + text + "|" + std::to_string(channel) + "|" + std::to_string(flags) + "|a" +
                             std::to_string(a) + "|b" + std::to_string(b) + "|" + std::to_string(itemCount) + ids);
        m_pLastIds = itemIds;
    }
    int32_t OnSystemCommand(int32_t, int32_t) override { return -1; }

    std::vector<std::string> m_listSent;
    const int32_t* m_pLastIds = nullptr;
};

struct ChatSystemTest : qv_test::EventSystemTest {
    qv_test::ScopedLogRecorder rootLog{*qv_base::GetLogger()};
    CGameWorld world;
    CRecordingChat* chat = nullptr;

    void SetUp() override {
        EventSystemTest::SetUp();
        chat = static_cast<CRecordingChat*>(world.AddGameSystem("chat", std::make_unique<CRecordingChat>()));
        SetChatWorld(&world);
    }
    void TearDown() override {
        // The helpers reach the world through a global pointer, so it is cleared before the world
        // behind it shuts down.
        SetChatWorld(nullptr);
        world.Shutdown();
        EventSystemTest::TearDown();
    }
};

TEST_F(ChatSystemTest, TheSharedClassIsAbstractUnderItsName) {
    EXPECT_EQ(qv_base::QvClassType::CreateObjectByName("CGameSystemChatShared"), nullptr);
    EXPECT_TRUE(Logged("Cannot instanciate abstract class CGameSystemChatShared."));
    EXPECT_TRUE(CGameSystemChatShared::s_classType.IsDerivedFrom(&CGameSystemImp::s_classType));
}

TEST_F(ChatSystemTest, HelpersPostThroughTheWorldsChatSystem) {
    ASSERT_EQ(GetChatSystem(), chat);
    // The helpers take flags before channel: 18 and 7 here come out as channel 7 and flags 18 in
    // the record.
    SystemChat("hello", 18, 7, nullptr, nullptr);
    SChatItemPacket items;
    SystemChat("with items", 17, 3, &items, nullptr);
    SystemChatEx("ex", 18, 14, 111, 222);
    for (int i = 0; i < 3; ++i) DebugRegisterChannel(1, "game_system", chat, "chat", 1);
    EXPECT_EQ(chat->m_listSent, (std::vector<std::string>{"msg hello|7|18|all|none|no items",
                                                          "msg with items|3|17|all|none|0 items",
                                                          "ids ex|14|18|a111|b222|0"}));
    EXPECT_EQ(rootLog.Text(), "");
}

TEST_F(ChatSystemTest, ItemIdsGoThroughOneScratchArrayThatOnlyGrows) {
    SystemChatItemIds("five", std::vector<int32_t>{1, 2, 3, 4, 5}, 18, 7, 1, 2);
    const int32_t* scratch = chat->m_pLastIds;
    SystemChatItemIds("three", std::vector<int32_t>{7, 8, 9}, 18, 7, 1, 2);
    EXPECT_EQ(chat->m_pLastIds, scratch);
    // An empty list is still a message: it is sent with a count of 0, unlike the refused counts
    // below.
    SystemChatItemIds("none", std::vector<int32_t>{}, 18, 7, 1, 2);
    // Bad counts are refused before anything is copied or sent.
    const int32_t ids[] = {1};
    // ids holds one element, so a count believed here would read outside it. The four refusals are
    // -1, the maximum plus one, a null array with count 2, and a vector one element over the
    // maximum.
    SystemChatItemIds("negative", ids, -1, 18, 7, 1, 2);
    SystemChatItemIds("oversized", ids, int32_t(SYSTEM_CHAT_MAX_ITEM_IDS) + 1, 18, 7, 1, 2);
    SystemChatItemIds("no array", nullptr, 2, 18, 7, 1, 2);
    SystemChatItemIds("too many", std::vector<int32_t>(SYSTEM_CHAT_MAX_ITEM_IDS + 1, 4), 18, 7, 1, 2);
    EXPECT_EQ(chat->m_listSent, (std::vector<std::string>{"ids five|7|18|a1|b2|5 1 2 3 4 5",
                                                          "ids three|7|18|a1|b2|3 7 8 9", "ids none|7|18|a1|b2|0"}));
    EXPECT_EQ(rootLog.Recorder().Count("item ids refused"), 4);
}

TEST_F(ChatSystemTest, WithoutAChatSystemMessagesAreDroppedWithALogLine) {
    SetChatWorld(nullptr);
    EXPECT_EQ(GetChatSystem(), nullptr);
    SystemChat("a", 18, 7, nullptr, nullptr);
    SystemChatEx("b", 18, 7, 0, 0);
    SystemChatItemIds("c", std::vector<int32_t>{1}, 18, 7, 0, 0);
    SendMediaChat("d", 0, 0);
    EXPECT_EQ(rootLog.Recorder().Count("System chat not exist!!!!!"), 4);
    EXPECT_TRUE(chat->m_listSent.empty());

    // A world without one answers null too; the lookup is repeated once it has one.
    CGameWorld empty;
    SetChatWorld(&empty);
    EXPECT_EQ(GetChatSystem(), nullptr);
    SetChatWorld(&world);
    EXPECT_EQ(GetChatSystem(), chat);
    // A chat system that goes is forgotten by the cache.
    {
        CGameWorld other;
        auto* gone = other.AddGameSystem("chat", std::make_unique<CRecordingChat>());
        SetChatWorld(&other);
        EXPECT_EQ(GetChatSystem(), gone);
        // other is still the chat world when it shuts down, so the cached pointer has to be
        // dropped by the shutdown itself, without a new SetChatWorld.
        other.Shutdown();
        EXPECT_EQ(GetChatSystem(), nullptr);
    }
    SetChatWorld(&world);
    empty.Shutdown();
}

// The chat settings script under a locale and a common folder.
struct ChatInitTest : ChatSystemTest {
    qv_test::ScratchDir dir{"qv_chat_init"};
    std::string Locale() const { return dir / "locale/"; }
    std::string Common() const { return dir / "common/"; }
    void WriteScript(const std::string& folder, const std::string& text) {
        ASSERT_TRUE(qv_test::WriteFile(folder + CGameSystemChatShared::SCRIPT_NAME, text));
    }
    bool Init() {
        chat->SetConfigDirs(Locale(), Common());
        return chat->Init(nullptr);
    }
};

TEST_F(ChatInitTest, TheScriptsFrequencyTableBecomesTheSettingsInKeyOrder) {
    struct Case {
        const char* name;
        const char* locale;   // null: no script there
        const char* common;
        bool ok;
        std::vector<int32_t> settings;
        const char* logged;   // "" for nothing
    };
    // Keys decide the order and 2.9 is cut to 2, so {[3] = 3, [1] = 1, [2] = 2.9} becomes 1, 2, 3.
    // A skipped entry leaves no gap: in {1, 'x', 3, {}} the 3 moves up to second place. An empty
    // table and a Frequency that is a number both fail without a log line, while a missing
    // Frequency is logged.
    const Case cases[] = {
        {"common only", nullptr, "Frequency = {[1] = 30, [2] = 10}", true, {30, 10}, ""},
        {"locale first", "Frequency = {5}", "Frequency = {6}", true, {5}, ""},
        {"key order", nullptr, "Frequency = {[3] = 3, [1] = 1, [2] = 2.9}", true, {1, 2, 3}, ""},
        {"sample", nullptr, "Frequency = {0, 30, -1}", true, {0, 30, -1}, ""},
        {"empty table", nullptr, "Frequency = {}", false, {}, ""},
        {"not a table", nullptr, "Frequency = 7", false, {}, ""},
        {"broken", nullptr, "Frequency = {", false, {}, "[CGameSystemChatShared::Init] Load chat.lua ERROR!\n"},
        {"missing file", nullptr, nullptr, false, {}, "[CGameSystemChatShared::Init] Load chat.lua ERROR!\n"},
        {"no Frequency", nullptr, "Other = {1}", false, {}, "has no \"Frequency\" table"},
        {"odd entries", nullptr, "Frequency = {1, 'x', 3, {}}", true, {1, 3},
         "a \"Frequency\" entry is not a number, skipped"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Otherwise a script written for an earlier case, such as the locale one of "locale
        // first", would answer for a case that has none.
        std::filesystem::remove_all(dir.Path());
        if (c.locale) WriteScript(Locale(), c.locale);
        if (c.common) WriteScript(Common(), c.common);
        rootLog.Clear();
        EXPECT_EQ(Init(), c.ok);
        EXPECT_EQ(CGameSystemChatShared::GetFrequencySettings(), c.settings);
        // Only a script that fails to load leaves none behind. A Frequency that is empty, missing
        // or not a table makes Init fail too, yet the loaded script stays held until Shutdown.
        EXPECT_EQ(chat->GetScript() != nullptr, c.logged != std::string("[CGameSystemChatShared::Init] Load chat.lua ERROR!\n"));
        if (*c.logged) {
            EXPECT_TRUE(rootLog.Contains(c.logged)) << rootLog.Text();
        } else {
            EXPECT_EQ(rootLog.Text(), "");
        }
        chat->Shutdown();
        EXPECT_EQ(chat->GetScript(), nullptr);
    }
}

TEST_F(ChatInitTest, TickAdvancesTheChatClock) {
    const uint32_t before = ChatClockMs();
    world.Tick(40);
    // One advance comes through the world and one directly, 40 + 2 = 42. The clock is compared as
    // a difference, so its starting value does not matter.
    chat->Tick(2);
    EXPECT_EQ(ChatClockMs() - before, 42u);
}

TEST_F(ChatInitTest, MediaAnnouncementsPassAtMostOncePerTheirWait) {
    WriteScript(Common(), "Frequency = {0, 30, -1}");
    ASSERT_TRUE(Init()) << rootLog.Text();
    struct Step {
        uint32_t now;
        uint32_t media;
        bool passes;
    };
    // The media number counts from 0 in the settings {0, 30, -1}: 0 has no wait, 1 waits 30
    // seconds, 2 is off, and 3 and 99 lie past the table and pass freely. For media 1, 5029 is 29
    // seconds after the pass at 5000 and is refused; 5030 is 30 after it and passes.
    const Step steps[] = {
        {5000, 1, true},  {5010, 1, false}, {5029, 1, false},   // a call inside the wait does not restart it
        {5030, 1, true},  {5031, 1, false},
        {5000, 2, false}, {9000, 2, false},                     // switched off
        {5000, 0, true},  {5000, 0, true},  {5000, 3, true},  {5000, 3, true},  {5000, 99, true},
    };
    int n = 0;
    std::vector<std::string> expected;
    for (const Step& s : steps) {
        qv_base::qvNowSeconds = s.now;
        const std::string text = "m" + std::to_string(n++);
        SendMediaChat(text, 77, s.media);
        if (s.passes) expected.push_back("ids " + text + "|14|18|a77|b0|0");
    }
    EXPECT_EQ(chat->m_listSent, expected);
}

struct ChatItemsTest : ItemSystemTest {
    qv_test::ScopedLogCapture log;
};

TEST_F(ChatItemsTest, ItemsAreCountedOnlyWhenTheirWholeFormIsWritten) {
    AddClass(100);
    CItemInstance item(uint16_t(100));
    item.m_Level = 5;
    SChatItemPacket items;
    EXPECT_FALSE(items.AddItem(nullptr));
    EXPECT_EQ(items.m_nCount, 0);
    // The bit part fills first: the item that does not fit is not counted and
    // leaves nothing behind.
    int32_t added = 0;
    while (items.AddItem(&item) && added < 5000) ++added;
    // 5000 only stops a runaway loop; staying under it shows that AddItem itself refused.
    ASSERT_GT(added, 0);
    ASSERT_LT(added, 5000);
    EXPECT_EQ(items.m_nCount, added);
    EXPECT_FALSE(items.m_packet.IsError());

    std::vector<uint8_t> flat(size_t(items.m_packet.GetBufferSize()));
    int32_t size = int32_t(flat.size());
    ASSERT_TRUE(items.m_packet.SaveToBuffer(flat.data(), size));
    struct Case {
        int32_t count;
        bool ok;
        const char* logged;
    };
    // The count travels apart from the bytes, so ReadItems has to match the two: one too few
    // leaves bytes unread, one too many runs out of data, and -1 or 100000 is turned down by
    // range.
    const Case cases[] = {
        {added, true, ""},
        {added - 1, false, "bytes left after"},
        {added + 1, false, "cannot be read"},
        {-1, false, "outside 0.."},
        {100000, false, "outside 0.."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        qv_base::QvMemPacket in;
        ASSERT_TRUE(in.LoadFromBuffer(flat.data(), size));
        std::vector<std::unique_ptr<CItemInstance>> out;
        log.Clear();
        EXPECT_EQ(SChatItemPacket::ReadItems(system, in, c.count, out), c.ok);
        // All or nothing: with added - 1, out stays empty although that many items can be read.
        EXPECT_EQ(out.size(), c.ok ? size_t(added) : 0u);
        if (*c.logged) {
            EXPECT_TRUE(log.Contains(c.logged)) << log.Text();
        }
    }

    // The packet was full, so the AddItem that succeeds below shows that Reset freed the room as
    // well as the count.
    items.Reset();
    EXPECT_EQ(items.m_nCount, 0);
    EXPECT_TRUE(items.AddItem(&item));
    EXPECT_EQ(items.m_nCount, 1);
}

}  // namespace
