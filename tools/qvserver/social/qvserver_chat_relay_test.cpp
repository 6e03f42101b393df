// What users say, as three clients of the tests' own kind (see
// qvserver_test_util.h) in one world hear it: an ordinary line reaches all,
// a private line only its target (and its speaker), an unknown target, a
// line over the channel's length and a line too soon come back as system
// lines, items go with a line only when the speaker holds them, and the
// scenario's chat commands reach the users.
#include "qvserver_app.h"
#include "qvserver_chat.h"
#include "qvserver_chat_relay.h"
#include "qvserver_dungeon.h"
#include "qvserver_items.h"
#include "qvserver_test_util.h"

#include "game_user.h"
#include "game_world.h"
#include "gs_chat_world.h"
#include "gs_item_bag.h"
#include "gs_item_container.h"
#include "gs_item_system.h"
#include "gs_npc.h"
#include "gs_sync_formats.h"
#include "qv_decl_shared_events.h"
#include "qv_declarations.h"
#include "qv_event.h"
#include "qv_sys.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

using qv_base::QvMemPacket;
using namespace qvserver_test;

namespace {

// A chat event of message 1014 as "event channel sender: text [n items]".
std::optional<std::string> ChatOf(const Message& m) {
    if (m.Id() != 1014) return std::nullopt;
    QvMemPacket in = m.Reader();
    uint8_t system = 0, channel = 0, flags = 0;
    uint16_t index = 0;
    int32_t senderId = 0, count = 0;
    const char* name = nullptr;
    const char* text = nullptr;
    in.ReadValue(system);
    in.ReadValue(index);
    if (system != QVS_CHAT_SYSTEM_ID) return std::nullopt;
    if (index == uint16_t(g_evs2c_system_chat.GetRemoteID()) ||
        index == uint16_t(g_evs2c_system_chat_center.GetRemoteID())) {
        in.ReadValue(channel);
        in.ReadString(text);
        const bool centre = index == uint16_t(g_evs2c_system_chat_center.GetRemoteID());
        return std::string(centre ? "centre " : "system ") + std::to_string(channel) + ": " + (text ? text : "");
    }
    if (index == uint16_t(g_evs2c_next_msg_is_gm.GetRemoteID())) return std::string("gm");
    const bool items = index == uint16_t(g_evs2c_chat_with_item.GetRemoteID());
    if (index != uint16_t(g_evs2c_chat.GetRemoteID()) && !items) return std::nullopt;
    in.ReadValue(channel);
    in.ReadValue(flags);
    in.ReadValue(senderId);
    in.ReadString(name);
    in.ReadString(text);
    std::string line = "chat " + std::to_string(channel) + " " + (name ? name : "") + ": " + (text ? text : "");
    if (items) {
        in.ReadValue(count);
        line += " [" + std::to_string(count) + " items]";
    }
    return line;
}

struct ChatRelayTest : ::testing::Test {
    void SetUp() override {
        systems = std::make_unique<CQvServerSystems>();
        ASSERT_TRUE(qvDeclareAll());
        static_cast<void>(&CGameNpc::s_classType);
        dir = std::filesystem::temp_directory_path() / ("qvserver_chat_" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "accounts.txt") << "hero " << qvDigestHex(Md5Of("secret")) << " -\n"
                                            << "ally " << qvDigestHex(Md5Of("friend")) << " -\n"
                                            << "third " << qvDigestHex(Md5Of("third")) << " -\n";
        // The scenario's chat commands, at the third entry.
        std::ofstream(dir / "chat.lua") << "entered = 0\n"
                                           "function OnEnter(user, x, y)\n"
                                           "    entered = entered + 1\n"
                                           "    if entered < 3 then return end\n"
                                           "    chat_system(user, 7, 'to you')\n"
                                           "    chat_center(user, 'centre')\n"
                                           "    chat_gm(user, 'Admin', 'hello')\n"
                                           "    chat_burst(2, 'loud')\n"
                                           "end\n";
        options.scenarioFile = (dir / "chat.lua").string();
        options.accountsFile = (dir / "accounts.txt").string();
        options.rolesFile = (dir / "roles.txt").string();
        options.itemDataDir = QV_DATA_DIR;
        ASSERT_TRUE(device.Init(nullptr));
        // The server's clock stands still but for the test's steps, so the
        // chat rate is the test's to decide.
        const uint32_t base = qvSysTickMs();
        device.SetTickFunction([this, base] { return base + skipped; });
        server = std::make_unique<CQvServer>(device, [](const std::string&) {});
        std::string error;
        ASSERT_TRUE(server->Start(options, error)) << error;
    }
    void TearDown() override {
        server.reset();
        device.Update(0);
        device.Shutdown();
        systems.reset();
        std::filesystem::remove_all(dir);
    }
    bool Until(const std::function<bool()>& done) {
        return PumpUntil(device, *server, done, std::chrono::seconds(5));
    }
    InWorld Enter(const std::string& account, const std::string& password, const std::string& role) {
        return EnterRoad(device, server->GetLoginPort(), server->GetGamePort(),
                         [this](const std::function<bool()>& done) { return Until(done); }, account, password, role);
    }
    // The next chat event the client gets; the other messages before it are dropped.
    std::string NextChat(RoadClient& client) {
        std::string line;
        const std::optional<Message> found = NextOf(
            client,
            [&](const Message& m) {
                std::optional<std::string> chat = ChatOf(m);
                if (chat) line = *chat;
                return chat.has_value();
            },
            [this](const std::function<bool()>& done) { return Until(done); });
        return found ? line : "nothing";
    }
    static Out Chat(const qv_base::QvEventDef& event, int32_t channel, const std::string& target,
                    const std::string& text) {
        return Out().U16(1017).U8(QVS_CHAT_SYSTEM_ID).U16(uint16_t(event.GetRemoteID())).U32(uint32_t(channel))
            .Str(target).Str(text);
    }

    // "c2s_chat_with_item" as a client writes it: the ids in a packet argument.
    static Out ChatWithItems(const std::string& text, const std::vector<uint32_t>& ids) {
        QvMemPacket packet(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
        packet.BeginWrite();
        for (uint32_t id : ids) packet.WriteValue(id);
        QvMemPacket out(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
        out.BeginWrite();
        const qv_base::QvArg args[] = {qv_base::QvArg::Int(1), qv_base::QvArg(""), qv_base::QvArg::Text(text.c_str()),
                                       qv_base::QvArg::Int(int32_t(ids.size())), qv_base::QvArg(&packet)};
        qv_base::QvEventSet* set = GetServerClientEventSet();
        const uint8_t side = set->GetSide();
        set->SetSide(0);
        EXPECT_TRUE(qv_base::QvEvent::WriteToPacket(&out, &g_evc2s_chat_with_item, 5, args));
        set->SetSide(side);
        return Out().U16(1017).U8(QVS_CHAT_SYSTEM_ID).Raw(out.GetBuffer(), size_t(out.GetContentBytes()));
    }

    std::unique_ptr<CQvServerSystems> systems;
    std::filesystem::path dir;
    QvServerOptions options;
    QV_NetDeviceStd device;
    std::unique_ptr<CQvServer> server;
    uint32_t skipped = 0;
};

TEST_F(ChatRelayTest, LinesReachTheirHearersAndTheServerKeepsTheLimits) {
    InWorld hero = Enter("hero", "secret", "Blade");
    InWorld ally = Enter("ally", "friend", "Bow");
    InWorld third = Enter("third", "third", "Staff");
    ASSERT_NE(hero.userId, 0);
    ASSERT_NE(ally.userId, 0);
    ASSERT_NE(third.userId, 0);
    // What the scenario said at the third user's entry.
    for (const char* said : {"system 7: to you", "centre 7: centre", "gm", "chat 1 Admin: hello", "chat 14 : loud",
                             "chat 14 : loud"}) {
        EXPECT_EQ(NextChat(*third.client), said);
    }
    // The burst went to everyone.
    for (InWorld* user : {&hero, &ally}) {
        EXPECT_EQ(NextChat(*user->client), "chat 14 : loud");
        EXPECT_EQ(NextChat(*user->client), "chat 14 : loud");
    }

    // An ordinary line: everyone, its speaker too.
    hero.client->Send(Chat(g_evc2s_chat, 1, "", "hello all"));
    for (InWorld* user : {&hero, &ally, &third}) EXPECT_EQ(NextChat(*user->client), "chat 1 Blade: hello all");
    // A second line within the channel's second comes back.
    hero.client->Send(Chat(g_evc2s_chat, 1, "", "again"));
    EXPECT_EQ(NextChat(*hero.client), "system 7: chat: speaking too quickly");
    // A private line: its target and its speaker, no one else.
    skipped += 2000;
    hero.client->Send(Chat(g_evc2s_chat, 5, "Bow", "just you"));
    EXPECT_EQ(NextChat(*ally.client), "chat 5 Blade: just you");
    EXPECT_EQ(NextChat(*hero.client), "chat 5 Blade: just you");
    hero.client->Send(Chat(g_evc2s_chat, 5, "Nobody", "hello?"));
    EXPECT_EQ(NextChat(*hero.client), "system 7: chat: Nobody is not in the world");
    // Over the team channel's 200 bytes, and a channel no row has.
    hero.client->Send(Chat(g_evc2s_chat, 2, "", std::string(201, 'a')));
    EXPECT_EQ(NextChat(*hero.client), "system 7: chat: the line is longer than 200 bytes");
    hero.client->Send(Chat(g_evc2s_chat, 99, "", "where?"));
    EXPECT_EQ(NextChat(*hero.client), "system 7: chat: no such channel");
    // The third user heard nothing of it: his next line is the ally's.
    skipped += 2000;
    ally.client->Send(Chat(g_evc2s_chat, 1, "", "marker"));
    for (InWorld* user : {&third, &hero, &ally}) EXPECT_EQ(NextChat(*user->client), "chat 1 Bow: marker");

    // Items: the ids the speaker holds go with the line, others are dropped.
    CGameWorld clientWorld;
    clientWorld.AllowWireClass(1005);
    QvMemPacket record = hero.entry.Reader();
    const char* setName = nullptr;
    uint16_t events = 0;
    ASSERT_TRUE(record.ReadString(setName));
    ASSERT_TRUE(record.ReadValue(events));
    SGsUserRecordTail tail;
    CGameCreature* me = GsSyncReadUserRecord(&clientWorld, &record, &tail);
    ASSERT_NE(me, nullptr);
    ASSERT_NE(me->GetItems(), nullptr);
    uint32_t held = 0;
    for (int32_t bag = 0; bag < me->GetItems()->GetBagCount() && held == 0; ++bag) {
        const CItemBag* items = me->GetItems()->GetBag(bag);
        for (int32_t cell = 0; items && cell < CItemBag::MAX_CELLS && held == 0; ++cell) {
            if (const CItemInstance* item = items->GetItem(cell / CItemBag::MAX_COLUMNS, cell % CItemBag::MAX_COLUMNS))
                held = item->m_RuntimeId;
        }
    }
    ASSERT_NE(held, 0u);
    skipped += 2000;
    hero.client->Send(ChatWithItems("look", {held, 987654}));
    for (InWorld* user : {&ally, &hero}) EXPECT_EQ(NextChat(*user->client), "chat 1 Blade: look [1 items]");
    skipped += 2000;
    hero.client->Send(ChatWithItems("too many", std::vector<uint32_t>(6, held)));
    EXPECT_EQ(NextChat(*hero.client), "system 7: chat: too many items");
    // The world channel: a new role is below level 10 and no sample bag
    // holds an item of type 92.
    hero.client->Send(Chat(g_evc2s_chat, CHAT_WORLD_CHANNEL, "", "hear me all"));
    EXPECT_EQ(NextChat(*hero.client), "system 7: chat: the world channel needs an item you do not have");
}

// The relay alone over one user: what it sends, as "system event: detail".
class CWorldLineHost final : public IQvDungeonHost {
public:
    CGameWorld& World() override { return world; }
    CGameUser* FindUser(int32_t userId) override { return user && user->GetId() == userId ? user : nullptr; }
    bool SendSysEvent(int32_t, uint8_t systemId, const qv_base::QvEventDef& event, int count,
                      const qv_base::QvArg* args) override {
        std::string line = std::to_string(systemId) + " " + event.GetName();
        if (&event == &g_evs2c_system_chat && count == 2)
            line += std::string(": ") + reinterpret_cast<const char*>(args[1].m_word);
        if (&event == &g_evdaz_bag_item_removed && count == 3) {
            for (int i = 0; i < 3; ++i) line += " " + std::to_string(int8_t(args[i].m_word));
        }
        sent.push_back(line);
        return true;
    }
    bool SendEnterEctype(int32_t, uint16_t, int32_t) override { return true; }
    void Damage(int32_t, int32_t, int32_t, SQvBlow) override {}

    CGameWorld world;
    CGameUser* user = nullptr;
    std::vector<std::string> sent;
};

// The world channel's price on the server: refused without the item below
// level 10, the item taken (and the client told) when it pays; from level
// 10 free lines up to the limit, then the item again; other channels free.
TEST(ChatRelayWorldLine, TheWorldChannelTakesTheItemItCosts) {
    CQvServerSystems systems;
    ASSERT_TRUE(qvDeclareAll());
    constexpr int32_t HORN = 9201;
    CGsItem items;
    auto row = std::make_unique<CItemClass>();
    row->ID = HORN;
    row->m_Type = CHAT_WORLD_ITEM_TYPE;
    items.AddItemClass(std::move(row));
    SetItemSystem(&items);
    CWorldLineHost host;
    host.user = static_cast<CGameUser*>(host.world.CreateObject(1005, 77, 0, 0));
    ASSERT_NE(host.user, nullptr);
    host.user->SetName("Crier");
    host.user->GetAttr().Level = 5;
    CItemContainer* bags = host.user->GetItems();
    ASSERT_NE(bags, nullptr);
    bags->InitDefaultBags();
    const std::unordered_map<int32_t, QV_NetClientTcp*> users{{host.user->GetId(), nullptr}};
    CQvChatRelay relay(host, users);
    relay.LoadChannels("");
    const int32_t id = host.user->GetId();
    const std::string refused =
        std::to_string(QVS_CHAT_SYSTEM_ID) + " s2c_system_chat: chat: the world channel needs an item you do not have";
    const std::string heard = std::to_string(QVS_CHAT_SYSTEM_ID) + " s2c_chat";
    const std::string removed = std::to_string(QVS_ITEM_SYSTEM_ID) + " daz_bag_item_removed 0 0 1";
    auto say = [&](int32_t channel) {
        host.sent.clear();
        const qv_base::QvArgWord words[] = {qv_base::QvArgWord(channel), reinterpret_cast<qv_base::QvArgWord>(""),
                                            reinterpret_cast<qv_base::QvArgWord>("hear me")};
        EXPECT_TRUE(relay.OnUserEvent(id, &g_evc2s_chat, words));
        return host.sent;
    };
    auto give = [&] {
        std::unique_ptr<CItemInstance> horn = items.CreateItem(HORN);
        ASSERT_NE(horn, nullptr);
        int32_t bag = 0, r = 0, c = 1;
        ASSERT_TRUE(bags->AddItemAt(horn, bag, r, c, 0));
    };

    EXPECT_EQ(say(CHAT_WORLD_CHANNEL), std::vector<std::string>{refused});
    EXPECT_EQ(say(1), std::vector<std::string>{heard});
    give();
    EXPECT_EQ(say(CHAT_WORLD_CHANNEL), (std::vector<std::string>{removed, heard}));
    EXPECT_EQ(bags->CountItems(HORN), 0);
    EXPECT_EQ(say(CHAT_WORLD_CHANNEL), std::vector<std::string>{refused});

    // Level 10 with one free line: that line keeps the item; the next pays.
    SetChatWorldLineLimit(2);
    host.user->GetAttr().Level = 10;
    give();
    EXPECT_EQ(say(CHAT_WORLD_CHANNEL), std::vector<std::string>{heard});
    EXPECT_EQ(bags->CountItems(HORN), 1);
    EXPECT_EQ(say(CHAT_WORLD_CHANNEL), (std::vector<std::string>{removed, heard}));
    EXPECT_EQ(say(CHAT_WORLD_CHANNEL), std::vector<std::string>{refused});
    SetChatWorldLineLimit(100000);
    host.world.Shutdown();
    SetItemSystem(nullptr);
}

}  // namespace
