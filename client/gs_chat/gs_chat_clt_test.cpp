#include "gs_chat_clt.h"

#include "client_popmenu.h"
#include "game_test_fixture.h"
#include "game_user.h"
#include "game_world.h"
#include "gs_chat_describe.h"
#include "gs_chat_send.h"
#include "gs_friend.h"
#include "gs_item_clt.h"
#include "gs_item_container.h"
#include "gs_item_system.h"
#include "qv_decl_client_events.h"
#include "qv_decl_shared_events.h"
#include "qv_declarations.h"
#include "qv_event.h"
#include "qv_event_broadcast.h"
#include "qv_mem_packet.h"
#include "qv_test_files.h"
#include "qv_unicode.h"
#include "qvui_clipboard.h"
#include "res_language.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// The chat window of the tests: every line as the writer calls it, joined
// into one string per paragraph ("Bo: hi"), the pane, the centre texts.
class CRecordingChatUi final : public CChatCltUiLog {
public:
    void WriteText(const std::string& text) override { m_strLine += text; }
    void WriteSender(const std::string&, const std::string& prefix, const std::string& name, int32_t,
                     uint8_t gm) override {
        m_strLine += prefix + (gm ? "[GM]" : "") + name + ": ";
    }
    void SetDefaultStyle(int32_t color, uint8_t, uint8_t) override { m_strLine += "{" + std::to_string(color) + "}"; }
    void EndLine() override {}
    void SetParagraphEnd() override {
        lines.push_back(m_strLine);
        m_strLine.clear();
    }
    void AddSysInfo(const std::string& richText) override { pane.push_back(richText); }
    void ShowCenterText(const std::string& text) override { centre.push_back(text); }

    Lines lines, pane, centre;

private:
    std::string m_strLine;
};

// What the chat system sends: each event's arguments as bytes.
class CRecordingSender final : public qv_base::QvEventRemoteSender {
public:
    qv_base::QvMemPacket* GetPacket(qv_base::QvArgWord, const qv_base::QvEventDef*) override {
        m_packet.BeginWrite();
        return &m_packet;
    }
    bool Send(qv_base::QvArgWord, const qv_base::QvEventDef* event, qv_base::QvMemPacket* packet) override {
        // The event's index (two bytes) stays out: the arguments follow it.
        const uint8_t* bytes = packet->GetBuffer();
        sent.push_back({event->GetName(), std::vector<uint8_t>(bytes + 2, bytes + packet->GetContentBytes())});
        return true;
    }
    struct SSent {
        std::string name;
        std::vector<uint8_t> args;
    };
    std::vector<SSent> sent;

private:
    qv_base::QvMemPacket m_packet{qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS};
};

class CTestFriends final : public CGameSystemFriendShared {
public:
    bool Init(qv_base::QvIni*) override { return true; }
    void Tick(int32_t) override {}
    void Shutdown() override {}
    int32_t OnSystemCommand(int32_t, int32_t) override { return -1; }
    CFriendData* GetFriendData(uint32_t, uint32_t) override { return &data; }
    CFriendData data;
};

class CTestPopmenu final : public IUiPopmenu {
public:
    void AddListenerItem(std::unique_ptr<CPopmenuListener> listener, SPopmenuObject* target, const std::string& text,
                         const std::string& cmd, int32_t order, uint32_t, uint32_t, const std::string&,
                         const std::string&) override {
        entries.push_back(text + "|" + cmd + "|" + std::to_string(order) + "|" + target->strName);
        last = std::move(listener);
    }
    bool GetItemConfig(SPopmenuObject*, SPopmenuItem*, const std::string&) override { return false; }
    bool CopyText(const std::string& text) override {
        copied = text;
        return true;
    }
    Lines entries;
    std::unique_ptr<CPopmenuListener> last;
    std::string copied;
};

CGameUser* s_pChatUser = nullptr;
CGameUser* ChatTestUser() { return s_pChatUser; }

struct ChatClientTest : game_test::GameTest {
    qv_test::ScratchDir dir{"qv_chat_client"};
    CGameWorld world;
    CGameSystemChatClt* chat = nullptr;
    CTestFriends* friends = nullptr;
    CRecordingChatUi* ui = nullptr;
    CRecordingSender sender;
    CGameUser* me = nullptr;
    CGameUser* other = nullptr;
    CGsItem items;
    CGsItemClt* itemClt = nullptr;
    static constexpr int32_t WORLD_ITEM = 920;

    void SetUp() override {
        GameTest::SetUp();
        const std::string common = dir / "";
        std::filesystem::create_directories(common + "gs_chat");
        Write(common + CHAT_CHANNEL_TABLE,
              "ID,MinTime,MinLevel,ContentLength,Color,NetFlag,SendDisplayPrefix,ReceiveDisplayPrefix,UIFlag,"
              "Shortcut1,Shortcut2\n1,4,0,200,ffffffff,1,,[near],near,/s ,\n2,0,0,200,ffffffff,5,,[from],private,/w ,\n"
              "3,0,0,1024,ffffd700,7,,,system,,\n4,0,0,80,ffff4040,14,,[loud],speaker,/l ,\n"
              "5,0,0,200,ff00ffff,10,,[world],world,,\n");
        Write(common + "gs_chat/emotion_replace.csv", "ID,Target,Prefix1\n1,hug,/\n");
        Write(common + "replace_text.csv", "ID,Content,Prefix\n1,$N hugs $n.,e\n");
        Write(common + "banned_chat_and_name.csv", "ID,Banned\n1,bad\n");
        friends = static_cast<CTestFriends*>(world.AddGameSystem("friend", std::make_unique<CTestFriends>()));
        // The item client makes the items of received lines and keeps the
        // player's bags; it borrows the tables of the test's item system.
        AddItemClass(WORLD_ITEM, CHAT_WORLD_ITEM_TYPE);
        SetItemSystem(&items);
        itemClt = static_cast<CGsItemClt*>(world.AddGameSystem("item", std::make_unique<CGsItemClt>()));
        ASSERT_TRUE(itemClt->Init(nullptr));
        ASSERT_EQ(GetItemClt(&world), itemClt);
        chat = static_cast<CGameSystemChatClt*>(world.AddGameSystem("chat", std::make_unique<CGameSystemChatClt>()));
        SChatChainSources sources;
        sources.strCommonDir = sources.strLocaleDir = sources.strLanguageDir = common;
        chat->SetSources(sources);
        auto recording = std::make_unique<CRecordingChatUi>();
        ui = recording.get();
        chat->SetUi(std::move(recording));
        chat->SetRemoteSender(&sender);
        me = static_cast<CGameUser*>(world.CreateObject(1005, 100, 0, 0));
        other = static_cast<CGameUser*>(world.CreateObject(1005, 200, 0, 0));
        ASSERT_NE(me, nullptr);
        ASSERT_NE(other, nullptr);
        me->SetName("Hero");
        other->SetName("Bo");
        world.AddUser(me->GetId(), 1, me);
        world.AddUser(other->GetId(), 2, other);
        s_pChatUser = me;
        SetChatUserLookup(&ChatTestUser);
        ASSERT_TRUE(chat->Init(nullptr));
        EXPECT_EQ(GetChatClt(), chat);
    }
    void TearDown() override {
        chat->Shutdown();
        EXPECT_EQ(GetChatSystem(), nullptr);
        SetItemSystem(nullptr);
        SetChatUserLookup(nullptr);
        ReleaseLanguageTables();
        ReleaseChannelTable();
        g_BannedWordChain.Clear();
        s_pChatUser = nullptr;
        world.Shutdown();
        GameTest::TearDown();
    }
    static void Write(const std::string& path, const std::string& text) { ASSERT_TRUE(qv_test::WriteFile(path, text)); }
    bool Say(const std::string& text, bool* privateRefused = nullptr) {
        ui->SetInputText(text);
        bool refused = false;
        const bool sent = chat->SendInput(refused);
        if (privateRefused) *privateRefused = refused;
        return sent;
    }
    // A packet of items in their network form, one of each given
    // class.
    static std::unique_ptr<qv_base::QvMemPacket> ItemPacket(const std::vector<uint16_t>& classes) {
        SChatItemPacket written;
        for (uint16_t id : classes) {
            CItemInstance item(id);
            item.m_Level = 3;
            EXPECT_TRUE(written.AddItem(&item));
        }
        auto packet = std::make_unique<qv_base::QvMemPacket>();
        std::vector<uint8_t> flat(size_t(written.m_packet.GetBufferSize()));
        int32_t size = int32_t(flat.size());
        EXPECT_TRUE(written.m_packet.SaveToBuffer(flat.data(), size));
        EXPECT_TRUE(packet->LoadFromBuffer(flat.data(), size));
        return packet;
    }
    // Two items, then a third cut short.
    static std::unique_ptr<qv_base::QvMemPacket> BrokenItemPacket() {
        SChatItemPacket written;
        CItemInstance item(uint16_t(100));
        EXPECT_TRUE(written.AddItem(&item));
        EXPECT_TRUE(written.AddItem(&item));
        written.m_packet.WriteValue(uint8_t(0xFF));
        auto packet = std::make_unique<qv_base::QvMemPacket>();
        std::vector<uint8_t> flat(size_t(written.m_packet.GetBufferSize()));
        int32_t size = int32_t(flat.size());
        EXPECT_TRUE(written.m_packet.SaveToBuffer(flat.data(), size));
        EXPECT_TRUE(packet->LoadFromBuffer(flat.data(), size));
        return packet;
    }
    void AddItemClass(int32_t id, int32_t type = 3) {
        auto row = std::make_unique<CItemClass>();
        row->ID = id;
        row->m_Type = type;
        row->m_ItemLevel = 10;
        row->m_ItemMaxLevel = 99;
        items.AddItemClass(std::move(row));
    }
};

TEST_F(ChatClientTest, SentLinesCarryTheirArgumentsAndItemsOnce) {
    ASSERT_TRUE(Say("hello"));
    ASSERT_EQ(sender.sent.size(), 1u);
    EXPECT_EQ(sender.sent[0].name, "c2s_chat");
    EXPECT_EQ(sender.sent[0].args, (std::vector<uint8_t>{0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x06, 0x00, 0x68,
                                                         0x65, 0x6c, 0x6c, 0x6f, 0x00}));
    // Two item links: the ids go with this line and no later one.
    AdvanceChatClock(5000);
    chat->GetItemIdsToAttach() = {7, 9};
    ASSERT_TRUE(Say("look"));
    ASSERT_EQ(sender.sent.size(), 2u);
    EXPECT_EQ(sender.sent[1].name, "c2s_chat_with_item");
    const std::vector<uint8_t>& args = sender.sent[1].args;
    // channel 1, target "", content "look", count 2, then the packet of the ids.
    const std::vector<uint8_t> head = {0x01, 0, 0, 0, 0x01, 0x00, 0x00, 0x05, 0x00, 'l', 'o', 'o', 'k', 0, 2, 0, 0, 0};
    ASSERT_GE(args.size(), head.size() + 8);
    EXPECT_EQ(std::vector<uint8_t>(args.begin(), args.begin() + long(head.size())), head);
    const std::vector<uint8_t> ids = {7, 0, 0, 0, 9, 0, 0, 0};
    EXPECT_NE(std::search(args.begin(), args.end(), ids.begin(), ids.end()), args.end());
    AdvanceChatClock(5000);
    ASSERT_TRUE(Say("again"));
    EXPECT_EQ(sender.sent[2].name, "c2s_chat");
    // Ids of a refused line go too: too soon after the last.
    chat->GetItemIdsToAttach() = {3};
    EXPECT_FALSE(Say("soon"));
    EXPECT_TRUE(chat->GetItemIdsToAttach().empty());
    EXPECT_EQ(sender.sent.size(), 3u);
    // The private channel refused for speed tells so; an empty line sends nothing.
    chat->StartPrivateChat("Bo");
    EXPECT_TRUE(ui->IsInputShown());
    AdvanceChatClock(5000);
    bool privateRefused = false;
    EXPECT_TRUE(Say("psst", &privateRefused));
    EXPECT_FALSE(privateRefused);
    EXPECT_FALSE(Say("psst again", &privateRefused));
    EXPECT_TRUE(privateRefused);
    EXPECT_FALSE(Say("", &privateRefused));
    // Scripts and the shared logic send on channel 1.
    SendChatText("from a script");
    EXPECT_EQ(sender.sent.back().name, "c2s_chat");
    EXPECT_EQ(sender.sent.back().args[0], 1);
}

// The world channel's price over the player's own bags: below level 10 a line
// needs an item of type 92 (kept: the server takes it); from level 10 lines
// are free up to the limit, and the line at the limit needs the item again.
// The world channel's price is asked and taken by the server (the relay's
// tests hold it): the client sends a world line whatever its bags hold.
TEST_F(ChatClientTest, WorldLinesGoToTheServerWhoAsksTheirPrice) {
    CRefPtr<CChannel> worldChannel = CreateChannel(CHAT_WORLD_CHANNEL);
    ASSERT_TRUE(worldChannel);
    ui->SetCurrentChannel(worldChannel);
    me->GetAttr().Level = 1;
    AdvanceChatClock(1000);
    EXPECT_TRUE(Say("hear me"));
    ASSERT_EQ(sender.sent.size(), 1u);
    EXPECT_EQ(sender.sent[0].args[0], CHAT_WORLD_CHANNEL);
}

TEST_F(ChatClientTest, ReceivedLinesPassTheBlockListAndTheRation) {
    friends->data.Insert(5).name = "Pest";
    friends->data.Insert(5).relation = SFriendUser::RELATION_BLOCK;
    chat->OnRecvChat(1, 0, 5, "Pest", "buy gold");
    EXPECT_TRUE(ui->lines.empty());
    // The same line from a game master is shown, in the system channel's colour.
    chat->OnRecvNextMsgIsGm();
    chat->OnRecvChat(1, 0, 5, "Pest", "buy gold");
    ASSERT_EQ(ui->lines.size(), 1u);
    EXPECT_EQ(ui->lines[0], "{" + std::to_string(int32_t(0xffffd700)) + "}[near][GM]Pest: buy gold");
    // The flag goes with any line, even one dropped for its channel.
    chat->OnRecvNextMsgIsGm();
    chat->OnRecvChat(99, 0, 6, "Bo", "lost");
    chat->OnRecvChat(1, 0, 6, "Bo", "plain");
    EXPECT_EQ(ui->lines.back(), "{-1}[near]Bo: plain");
    chat->OnRecvNextMsgIsGm();
    chat->OnRecvChatWithItem(1, 0, 6, "Bo", "six", 6, nullptr);
    EXPECT_FALSE(chat->IsNextLineFromGm());

    // Eleven channel-14 lines at once: ten show; the timer lets one more through.
    ui->lines.clear();
    for (int i = 0; i < 11; ++i) chat->OnRecvChat(14, 0, 6, "Bo", "loud");
    EXPECT_EQ(ui->lines.size(), 10u);
    CGameObject::TickAllTimers(CGameSystemChatClt::RATION_PERIOD_MS);
    chat->OnRecvChat(14, 0, 6, "Bo", "loud");
    chat->OnRecvChat(14, 0, 6, "Bo", "loud");
    EXPECT_EQ(ui->lines.size(), 11u);

    // A private line puts its sender into the target completion.
    chat->OnRecvChat(5, 0, 6, "Bo", "psst");
    EXPECT_EQ(ui->GetLastCompletion(), "/Bo");
    // A system-flagged line goes through the system chain (its markup kept).
    ui->lines.clear();
    chat->OnRecvChat(1, 0x10, 0, "", "a bad#Rday");
    chat->OnRecvChat(1, 0x30, 0, "", "a bad day");
    EXPECT_EQ(ui->lines, (Lines{"{-1}[near]: a badday", "{-1}[near]: a *** day"}));
}

TEST_F(ChatClientTest, ItemsOfALineAreReadWholeOrNotAtAll) {
    AddItemClass(100);
    // Five readable items: the line shows, and its items are gone after it.
    auto five = ItemPacket({100, 100, 100, 100, 100});
    chat->OnRecvChatWithItem(1, 0, 6, "Bo", "five", 5, five.get());
    EXPECT_EQ(ui->lines.size(), 1u);
    EXPECT_TRUE(chat->GetLineItems().empty());
    // Six are too many; the third of five unreadable drops the line and keeps none.
    auto six = ItemPacket({100, 100, 100, 100, 100, 100});
    chat->OnRecvChatWithItem(1, 0, 6, "Bo", "six", 6, six.get());
    EXPECT_EQ(ui->lines.size(), 1u) << testing::PrintToString(ui->lines);
    chat->OnRecvChatWithItem(1, 0, 6, "Bo", "broken", 5, BrokenItemPacket().get());
    chat->OnRecvSystemChatWithItem(1, "broken", 5, BrokenItemPacket().get());
    EXPECT_EQ(ui->lines.size(), 1u);
    EXPECT_TRUE(chat->GetLineItems().empty());
    chat->OnRecvSystemChatWithItem(1, "news", 1, ItemPacket({100}).get());
    EXPECT_EQ(ui->lines.size(), 2u);
    // A system message of this side with its items: shown, the items gone after it.
    SChatItemPacket attached;
    CItemInstance item(uint16_t(100));
    ASSERT_TRUE(attached.AddItem(&item));
    chat->SendSystemMsg(1, "with an item", nullptr, nullptr, &attached, 18);
    EXPECT_EQ(ui->lines.size(), 3u);
    EXPECT_TRUE(chat->GetLineItems().empty());
}

TEST_F(ChatClientTest, SystemMessagesReachTheLocalPlayerOnly) {
    chat->SendSystemMsg(7, "to another", other, nullptr, nullptr, 18);
    chat->SendSystemMsg(7, "centre", other, nullptr, nullptr, 17);
    EXPECT_TRUE(ui->pane.empty());
    EXPECT_TRUE(ui->centre.empty());
    chat->SendSystemMsg(7, "centre", me, nullptr, nullptr, 17);
    EXPECT_EQ(ui->centre, (Lines{"centre"}));
    EXPECT_TRUE(ui->pane.empty());
    SystemChat("for all", 18, 7, nullptr, nullptr);
    ASSERT_EQ(ui->pane.size(), 1u);
    EXPECT_NE(ui->pane[0].find("for all"), std::string::npos);
    // On another channel the sender heads the line.
    chat->SendSystemMsg(1, "hear me", nullptr, other, nullptr, 18);
    EXPECT_EQ(ui->lines, (Lines{"{-1}[near]Bo: hear me"}));
    // The shared logic's lines to the player come the same way.
    ChatSend(7, "from the rules", me->GetId(), 0, 18);
    ChatSend(7, "not mine", other->GetId(), 0, 18);
    EXPECT_EQ(ui->pane.size(), 2u);
    // Server texts: the centre, the pane and a listened line.
    chat->OnRecvSystemChatCenter(3, "big news");
    EXPECT_EQ(ui->centre.back(), "big news");
    chat->OnRecvSystemChat(7, "server says");
    EXPECT_EQ(ui->pane.size(), 3u);
    chat->OnRecvListenChat(1, 5, "Bo", "Cy", "secret");
    EXPECT_EQ(ui->lines.back(), "{-1}[near]Bo: @Cy: secret");
}

TEST_F(ChatClientTest, TalkTargetPopupsAndBeginChat) {
    // Without a talk target the player is told how to choose one.
    EXPECT_EQ(chat->GetTalkTarget(), "");
    EXPECT_EQ(ui->pane.size(), 2u);
    chat->OnTargetCreature(other->GetId());
    EXPECT_EQ(chat->GetTalkTarget(), "Bo");
    chat->OnTargetCreature(99999);
    EXPECT_EQ(chat->GetTalkTarget(), "Bo");
    // An emote names the target.
    AdvanceChatClock(5000);
    ASSERT_TRUE(Say("/hug"));

    CTestPopmenu menu;
    SetUiPopmenu(&menu);
    SPopmenuObject target{200, "Bo", SPopmenuObject::TYPE_PLAYER, true};
    SPopmenuObject self{100, "Hero", SPopmenuObject::TYPE_PLAYER, true};
    SPopmenuObject npc{300, "Trader", SPopmenuObject::TYPE_NPC, true};
    for (SPopmenuObject* object : {&target, &self, &npc}) chat->OnPopmenuAddItem(object);
    EXPECT_EQ(menu.entries, (Lines{"ChatPrivate|builtin|100|Bo"}));
    ASSERT_TRUE(menu.last);
    menu.last->Invoke(&target, IUiPopmenu::PM_CLICK, "");
    EXPECT_EQ(ui->GetPrivateTarget(), "Bo");
    EXPECT_TRUE(ui->GetCurrentChannel()->IsId(CHAT_CHANNEL_PRIVATE));
    EXPECT_TRUE(ui->IsInputShown());
    chat->OnPopmenuCopyName(&target, IUiPopmenu::PM_CLICK, "");
    EXPECT_EQ(menu.copied, "Bo");
    // The copy-name entry the friend client adds for it, bound to the same
    // handler; the chat client is the social interface while it runs.
    ASSERT_EQ(GetSocialChat(), chat);
    menu.copied.clear();
    menu.entries.clear();
    GetSocialChat()->AddCopyNameItem(menu, &target);
    EXPECT_EQ(menu.entries, (Lines{"CopyName|builtin|100|Bo"}));
    menu.last->Invoke(&target, IUiPopmenu::PM_ENTER, "");
    EXPECT_EQ(menu.copied, "");
    menu.last->Invoke(&npc, IUiPopmenu::PM_CLICK, "");
    EXPECT_EQ(menu.copied, "") << "not a player";
    menu.last->Invoke(&target, IUiPopmenu::PM_CLICK, "");
    EXPECT_EQ(menu.copied, "Bo");
    SetUiPopmenu(nullptr);

    // "BeginChat": 3 shows the input; 2 only right after a 1.
    ui->ShowChatInput(false);
    EXPECT_FALSE(chat->OnBeginChat(2));
    EXPECT_FALSE(ui->IsInputShown());
    EXPECT_TRUE(chat->OnBeginChat(1));
    EXPECT_FALSE(chat->OnBeginChat(2));
    EXPECT_TRUE(ui->IsInputShown());
}

// The server's events arrive as packets of the network event set.
TEST_F(ChatClientTest, ServerEventsReachTheirHandlersAsPackets) {
    CRecordingSender receiver;
    receiver.SetEventSet(GetServerClientEventSet());
    auto deliver = [&](const qv_base::QvEventDef& event, int count, const qv_base::QvArg* args) {
        qv_base::QvMemPacket out(qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS);
        out.BeginWrite();
        // The server's side of the set writes what the server sends.
        GetServerClientEventSet()->SetSide(1);
        const bool written = qv_base::QvEvent::WriteToPacket(&out, &event, count, args);
        GetServerClientEventSet()->SetSide(0);
        ASSERT_TRUE(written);
        qv_base::QvMemPacket in;
        ASSERT_TRUE(in.LoadData(out.GetBuffer(), out.GetContentBytes(), out.GetBitBuffer(), out.GetContentBits()));
        EXPECT_TRUE(receiver.ReceiveEvent(&in, chat));
    };
    deliver(g_evs2c_next_msg_is_gm, 0, nullptr);
    const qv_base::QvArg line[] = {qv_base::QvArg(uint8_t(1)), qv_base::QvArg(uint8_t(0)), qv_base::QvArg(int32_t(6)),
                                   qv_base::QvArg("Bo"), qv_base::QvArg::Text("hi there")};
    deliver(g_evs2c_chat, 5, line);
    EXPECT_EQ(ui->lines, (Lines{"{" + std::to_string(int32_t(0xffffd700)) + "}[near][GM]Bo: hi there"}));
    const qv_base::QvArg system[] = {qv_base::QvArg(uint8_t(7)), qv_base::QvArg::Text("notice")};
    deliver(g_evs2c_system_chat, 2, system);
    deliver(g_evs2c_system_chat_center, 2, system);
    EXPECT_EQ(ui->pane.size(), 1u);
    EXPECT_EQ(ui->centre, (Lines{"notice"}));
}

}  // namespace

namespace {

// The menu of the game, as far as copying goes: the system clipboard.
class CClipboardPopmenu final : public IUiPopmenu {
public:
    void AddListenerItem(std::unique_ptr<CPopmenuListener> listener, SPopmenuObject*, const std::string&,
                         const std::string&, int32_t, uint32_t, uint32_t, const std::string&,
                         const std::string&) override {
        last = std::move(listener);
    }
    bool GetItemConfig(SPopmenuObject*, SPopmenuItem*, const std::string&) override { return true; }
    bool CopyText(const std::string& text) override { return clipboard.SetText(text); }
    ui::QvUiClipboardImpl_Windows clipboard;
    std::unique_ptr<CPopmenuListener> last;
};

// "CopyName" puts the player's name (engine code page) on the system
// clipboard, which holds it in UTF-8 and gives it back the same. Needs the
// platform's video subsystem (Xvfb); skipped without it.
TEST(ChatCopyName, PutsTheNameOnTheSystemClipboard) {
    ASSERT_TRUE(qv_base::qvSetDefaultCodePage("GBK"));
    CClipboardPopmenu menu;
    if (!menu.clipboard.IsAvailable())
        GTEST_SKIP() << "no video subsystem for the system clipboard: " << menu.clipboard.GetStartError();
    CGameSystemChatClt chat;
    SetUiPopmenu(&menu);
    SPopmenuObject target{7, "\xD6\xD0\xCE\xC4" "Bo", SPopmenuObject::TYPE_PLAYER, false};
    chat.AddCopyNameItem(menu, &target);
    ASSERT_TRUE(menu.last);
    menu.last->Invoke(&target, IUiPopmenu::PM_CLICK, "");
    SetUiPopmenu(nullptr);
    std::string back;
    ASSERT_TRUE(menu.clipboard.GetText(back));
    EXPECT_EQ(back, target.strName);
}

}  // namespace
