// The server's road checked by an independent client written here on the
// network engine: the bytes of every message the client side reads (list
// reply, nonce, login reply and world list, redirect, role list, creation,
// entry with the user record, scene, creatures, chat echo), the refusals, and
// every hostile mode with the server staying up.
#include "qvserver_app.h"
#include "qvserver_test_util.h"

#include "game_world.h"
#include "gs_item_containers.h"
#include "gs_npc.h"
#include "gs_sync_formats.h"
#include "interactive.h"
#include "object_action.h"
#include "qv_decl_shared_events.h"
#include "qv_declarations.h"
#include "qv_dict.h"
#include "qv_mem_block.h"
#include "qv_event_remote.h"
#include "qv_md5.h"
#include "qv_mem_packet.h"
#include "qv_net_client.h"
#include "qv_net_client_tcp.h"
#include "qv_net_device.h"
#include "qv_sys_socket.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>

using qv_base::QvDict;
using qv_base::QvMemPacket;
using namespace qvserver_test;

namespace {

struct RoadTest : ::testing::Test {
    void SetUp() override {
        systems = std::make_unique<CQvServerSystems>();
        ASSERT_TRUE(qvDeclareAll());
        static_cast<void>(&CGameNpc::s_classType);
        dir = std::filesystem::temp_directory_path() /
              ("qvserver_road_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
               std::to_string(std::random_device{}()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "accounts.txt") << "hero " << qvDigestHex(Md5Of("secret")) << " -\n"
                                            << "pinned " << qvDigestHex(Md5Of("other")) << " "
                                            << qvDigestHex(Md5Of("1234")) << "\n";
        options.accountsFile = (dir / "accounts.txt").string();
        options.rolesFile = (dir / "roles.txt").string();
        ASSERT_TRUE(device.Init(nullptr));
    }
    void TearDown() override {
        server.reset();
        device.Update(0);
        device.Shutdown();
        systems.reset();
        std::filesystem::remove_all(dir);
    }
    void Start() {
        server = std::make_unique<CQvServer>(device, [this](const std::string& line) { printed += line + "\n"; });
        std::string error;
        ASSERT_TRUE(server->Start(options, error)) << error;
    }
    // Steps engine and server until done() or five seconds passed.
    bool Until(const std::function<bool()>& done) {
        return PumpUntil(device, *server, done, std::chrono::seconds(5));
    }
    // The next message of the client, waited for.
    std::optional<Message> Next(RoadClient& client) {
        if (!Until([&] { return !client.messages.empty() || client.IsDisconnected(); })) return std::nullopt;
        if (client.messages.empty()) return std::nullopt;
        Message m = std::move(client.messages.front());
        client.messages.pop_front();
        return m;
    }
    // Messages until one of the id (the others dropped); none when the connection ends first.
    std::optional<Message> NextOf(RoadClient& client, uint16_t id) {
        for (;;) {
            std::optional<Message> m = Next(client);
            if (!m || m->Id() == id) return m;
        }
    }
    bool Connect(RoadClient& client, int port) {
        return client.Open(port) && Until([&] { return client.IsConnected() || client.IsDisconnected(); }) &&
               client.IsConnected();
    }

    // The road up to the redirect: the login server's ticket bytes (12) and
    // the game port, for the account and password.
    bool LoginAndRedirect(const std::string& account, const std::string& password, Bytes& ticket, int& gamePort) {
        RoadClient login(device);
        if (!Connect(login, server->GetLoginPort())) return false;
        std::optional<Message> start = NextOf(login, 5005);
        if (!start || start->bytes.size() != 20) return false;
        login.Send(LoginMessage(start->bytes.data() + 4, account, password));
        std::optional<Message> reply = NextOf(login, 5001);
        if (!reply || reply->bytes.size() < 3 || reply->bytes[2] != 0) return false;
        login.Send(Out().U16(5004).U32(1).U32(1));
        std::optional<Message> redirect = NextOf(login, 5004);
        if (!redirect) return false;
        QvMemPacket in = redirect->Reader();
        ticket.resize(16);
        in.ReadData(ticket.data(), 16);
        const char* host = nullptr;
        uint16_t port = 0;
        in.ReadString(host);
        in.ReadValue(port);
        gamePort = port;
        return !in.IsError();
    }

    std::unique_ptr<CQvServerSystems> systems;
    std::filesystem::path dir;
    QvServerOptions options;
    QV_NetDeviceStd device;
    std::unique_ptr<CQvServer> server;
    std::string printed;
};

TEST_F(RoadTest, ListServerAnswersTheOneByteQueryWithTheLoginServer) {
    Start();
    RoadClient client(device);
    ASSERT_TRUE(Connect(client, server->GetListPort()));
    ASSERT_TRUE(client.Send(Out().U8(12)));
    std::optional<Message> reply = Next(client);
    ASSERT_TRUE(reply);
    const uint16_t port = uint16_t(server->GetLoginPort());
    const Bytes expected = Out().U8(12).Str("127.0.0.1").U16(port).U8(0).bytes;
    EXPECT_EQ(reply->bytes, expected);

    // Any other query is refused and the connection closed.
    RoadClient wrong(device);
    ASSERT_TRUE(Connect(wrong, server->GetListPort()));
    ASSERT_TRUE(wrong.Send(Out().U8(13)));
    EXPECT_TRUE(Until([&] { return wrong.IsDisconnected(); }));
    EXPECT_TRUE(wrong.messages.empty());
}

TEST_F(RoadTest, AnAccountsFileWithoutAccountsIsNamedAtStart) {
    struct Case {
        const char* name;
        const char* text;   // null: no file
        const char* said;
    };
    const Case cases[] = {{"missing", nullptr, "does not exist"},
                          {"only a comment", "# accounts\n", "holds no account"},
                          {"one account", "hero 5ebe2294ecd0e0f08eab7690d2a6ee69 -\n", nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(dir / "accounts.txt");
        if (c.text) std::ofstream(dir / "accounts.txt") << c.text;
        printed.clear();
        Start();
        const std::string warning = "warning: the accounts file " + options.accountsFile;
        if (c.said) {
            EXPECT_NE(printed.find(warning + " " + c.said + ": every login is refused until `qvserver adduser NAME "
                                                            "--accounts " + options.accountsFile + "` adds one"),
                      std::string::npos)
                << printed;
        } else {
            EXPECT_EQ(printed.find(warning), std::string::npos) << printed;
        }
        EXPECT_NE(printed.find("list server on"), std::string::npos) << printed;
        server->Stop();
        server.reset();
    }
}

TEST_F(RoadTest, TheWholeRoadFromLoginToTheWorld) {
    options.worldName = "Sample";
    options.scenarioFile = std::string(QV_DATA_DIR) + "/server/sample_scenario.lua";
    options.pathMapFile = std::string(QV_DATA_DIR) + "/scene/sample/path.dat";
    options.itemDataDir = QV_DATA_DIR;
    Start();

    // 5005: the id, a u16 length of 16, then 16 bytes that differ per connection.
    RoadClient login(device);
    ASSERT_TRUE(Connect(login, server->GetLoginPort()));
    std::optional<Message> start = Next(login);
    ASSERT_TRUE(start);
    ASSERT_EQ(start->bytes.size(), 20u);
    EXPECT_EQ(Bytes(start->bytes.begin(), start->bytes.begin() + 4), (Bytes{0x8D, 0x13, 16, 0}));
    RoadClient other(device);
    ASSERT_TRUE(Connect(other, server->GetLoginPort()));
    std::optional<Message> otherStart = Next(other);
    ASSERT_TRUE(otherStart);
    EXPECT_NE(otherStart->bytes, start->bytes);
    other.Close();

    // 5001 accepted: result 0, an empty block, kind 0, then the world list:
    // bit 1, ids 1 and 1, the name, an empty text, flag bit 0, status 0, bit 0.
    ASSERT_TRUE(login.Send(LoginMessage(start->bytes.data() + 4, "hero", "secret")));
    std::optional<Message> reply = Next(login);
    ASSERT_TRUE(reply);
    const Bytes expectedReply = Out().U16(5001).U8(0).U16(0).U8(0).U32(1).U32(1).Str("Sample").Str("").U8(0).bytes;
    EXPECT_EQ(reply->bytes, expectedReply);
    EXPECT_EQ(reply->bitCount, 3);
    EXPECT_EQ(reply->bits, (Bytes{0x01}));   // 1, 0, 0

    // 5004 out: 5003 with result 0, then the redirect with a 16-byte ticket,
    // the host and the game port.
    ASSERT_TRUE(login.Send(Out().U16(5004).U32(1).U32(1)));
    std::optional<Message> selected = Next(login);
    ASSERT_TRUE(selected);
    EXPECT_EQ(selected->bytes, (Bytes{0x8B, 0x13, 0}));
    std::optional<Message> redirect = Next(login);
    ASSERT_TRUE(redirect);
    ASSERT_EQ(redirect->bytes.size(), 2u + 16 + 2 + 10 + 2);
    EXPECT_EQ(redirect->Id(), 5004);
    const Bytes ticket(redirect->bytes.begin() + 2, redirect->bytes.begin() + 18);
    const Bytes tail(redirect->bytes.begin() + 18, redirect->bytes.end());
    EXPECT_EQ(tail, Out().Str("127.0.0.1").U16(uint16_t(server->GetGamePort())).bytes);
    login.Close();

    // 1002 out with the ticket: the role list, empty at first.
    RoadClient game(device);
    ASSERT_TRUE(Connect(game, server->GetGamePort()));
    ASSERT_TRUE(game.Send(Out().U16(1002).Raw(ticket.data(), ticket.size())));
    std::optional<Message> roles = Next(game);
    ASSERT_TRUE(roles);
    ASSERT_EQ(roles->bytes.size(), 2u + 1 + 8 + 4 + 4);
    EXPECT_EQ(Bytes(roles->bytes.begin(), roles->bytes.begin() + 11), (Bytes{0xEA, 0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

    // 1004: a name the rules refuse, then a good one: 1006 and a new list
    // with the role's dictionary.
    ASSERT_TRUE(game.Send(Out().U16(1004).Str("a/b").U8(1).U8(0).U8(2).U8(3)));
    std::optional<Message> refused = Next(game);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->bytes, (Bytes{0xEE, 0x03, QVS_CREATE_BAD_NAME}));
    ASSERT_TRUE(game.Send(Out().U16(1004).Str("Blade").U8(1).U8(1).U8(2).U8(3)));
    std::optional<Message> created = Next(game);
    ASSERT_TRUE(created);
    EXPECT_EQ(created->bytes, (Bytes{0xEE, 0x03, 0}));
    std::optional<Message> list = Next(game);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->Id(), 1002);
    QvMemPacket in = list->Reader();
    uint8_t count = 0;
    ASSERT_TRUE(in.ReadValue(count));
    ASSERT_EQ(count, 1);
    QvDict role;
    ASSERT_TRUE(role.Serialize(&in));
    const int64_t dbId = role.GetInt64("dbid");
    EXPECT_GT(dbId, 0);
    ASSERT_NE(role.Get("name"), nullptr);
    ASSERT_NE(role.Get("name")->GetString(), nullptr);
    EXPECT_EQ(*role.Get("name")->GetString(), "Blade");
    EXPECT_EQ(role.GetInt("party"), 1);
    EXPECT_EQ(role.GetInt("appearance"), 1 << 6 | 3 << 3 | 2);   // sex, hair, head
    EXPECT_EQ(role.GetInt("level"), 1);
    ASSERT_NE(role.Get("equipment"), nullptr);
    int64_t select = -1;
    uint32_t serverTime = 0, calendar = 0;
    in.ReadValue(select);
    in.ReadValue(serverTime);
    in.ReadValue(calendar);
    EXPECT_FALSE(in.IsError());
    EXPECT_EQ(select, 0);
    EXPECT_EQ(in.GetBytePos(), in.GetContentBytes());
    // The roles file holds the role, in the store's text form.
    EXPECT_NE(ReadFile(dir / "roles.txt").find("hero " + std::to_string(dbId) + " Blade 1 1 3 2 1"), std::string::npos);

    // 1003: the event set by name and count, then the user record.
    ASSERT_TRUE(game.Send(Out().U16(1003).I64(dbId)));
    std::optional<Message> entered = Next(game);
    ASSERT_TRUE(entered);
    ASSERT_EQ(entered->Id(), 1003);
    QvMemPacket record = entered->Reader();
    const char* setName = nullptr;
    uint16_t events = 0;
    ASSERT_TRUE(record.ReadString(setName));
    ASSERT_TRUE(record.ReadValue(events));
    EXPECT_STREQ(setName, "ServerClient");
    EXPECT_EQ(events, GetServerClientEventSet()->GetEventCount());
    CGameWorld clientWorld;
    clientWorld.AllowWireClass(1005);
    SGsUserRecordTail userTail;
    CGameCreature* user = GsSyncReadUserRecord(&clientWorld, &record, &userTail);
    ASSERT_NE(user, nullptr);
    EXPECT_TRUE(user->IsUser());
    EXPECT_EQ(user->GetAttr().Name, "Blade");
    EXPECT_EQ(user->GetAttr().Party, 1);
    // Its school's statistics and the damage of its level 1 (1, shown as "1-1").
    EXPECT_EQ(user->GetAttr().Level, 1);
    EXPECT_EQ(user->GetAttr().Str.Get(), 7);
    EXPECT_EQ(user->GetAttr().Con.Get(), 15);
    EXPECT_EQ(user->GetAttr().Dps.Get(), 1);
    EXPECT_EQ(userTail.m_nDbId, dbId);
    EXPECT_EQ(record.GetBytePos(), record.GetContentBytes());
    // The sample bags (seven kinds of item) and the worn trump, robe and ring came with it.
    ASSERT_NE(user->GetItems(), nullptr);
    EXPECT_EQ(user->GetItems()->GetItemCount(true, true), 7);
    int32_t worn = 0;
    for (int32_t slot = 0; slot < CCreatureEquipments::SLOT_COUNT; ++slot)
        if (user->GetEquipments()->GetEquipment(slot)) ++worn;
    EXPECT_EQ(worn, 3);

    // The scene, then the scenario's creatures come into view and walk.
    std::optional<Message> scene = Next(game);
    ASSERT_TRUE(scene);
    ASSERT_EQ(scene->Id(), 1);
    QvMemPacket sceneIn = scene->Reader();
    uint8_t system = 0;
    uint16_t command = 0;
    ASSERT_TRUE(GsSyncReadCommand(&sceneIn, &system, &command));
    EXPECT_EQ(command, GS_SYNC_USER_ENTER_SCENE);
    SGsEnterScene where;
    ASSERT_TRUE(GsSyncReadEnterScene(&sceneIn, &where));
    EXPECT_EQ(where.m_strSceneName, "scene/sample/sample.scn");
    int inView = 0, moves = 0;
    for (uint16_t id : {1006, 1008, 1009, 1010, 1011, 1012}) clientWorld.AllowWireClass(id);   // NPCs of every kind
    ASSERT_TRUE(Until([&] {
        while (!game.messages.empty()) {
            Message m = std::move(game.messages.front());
            game.messages.pop_front();
            QvMemPacket body = m.Reader();
            if (m.Id() == 1 && GsSyncReadCommand(&body, &system, &command) && command == GS_SYNC_GRID_ENTER) {
                bool isNew = false, dialogue = false;
                CGameCreature* creature = GsSyncReadCreatureInViewHead(&clientWorld, &body, user, &isNew, &dialogue);
                EXPECT_NE(creature, nullptr);
                if (creature != nullptr) {
                    // An NPC with dialogue entries brings them before its action, as the client reads them.
                    CInteractive* interactive = dialogue ? creature->GetInteractive(true) : nullptr;
                    if (dialogue) {
                        EXPECT_TRUE(interactive != nullptr && interactive->Serialize(&body, user->GetId(), false));
                    }
                    EXPECT_TRUE(GsSyncReadCreatureAction(&body, creature));
                }
                ++inView;
            }
            // Moves come batched: each 103 record's current action is its walk.
            if (m.Id() == 1 && command == GS_SYNC_GRID_CHANGED) {
                int32_t count = 0;
                EXPECT_TRUE(GsSyncReadGridCount(&body, &count));
                for (int32_t i = 0; i < count; ++i) {
                    CGameCreature* creature = GsSyncReadCreatureInViewHead(&clientWorld, &body, user, nullptr, nullptr);
                    if (creature == nullptr || !GsSyncReadCreatureAction(&body, creature)) {
                        ADD_FAILURE() << "a batched record cannot be read";
                        break;
                    }
                    EXPECT_EQ(creature->GetObjectAction()->GetActionType(), 7);
                    ++moves;
                }
                EXPECT_EQ(body.GetBytePos(), body.GetContentBytes());
            }
            command = 0;
        }
        return inView >= 3 && moves >= 3;
    }));

    // Chat in the world is echoed through the same game system as s2c_chat
    // from the user, by name.
    const uint16_t chatIndex = g_evc2s_chat.GetRemoteID();
    ASSERT_TRUE(game.Send(Out().U16(1017).U8(7).U16(chatIndex).U32(2).Str("").Str("hello")));
    std::optional<Message> echo = NextOf(game, 1014);
    ASSERT_TRUE(echo);
    QvMemPacket echoIn = echo->Reader();
    uint8_t echoSystem = 0, channel = 0, flags = 0;
    uint16_t echoIndex = 0;
    int32_t speaker = 0;
    const char* name = nullptr;
    uint16_t textLength = 0;
    echoIn.ReadValue(echoSystem);
    echoIn.ReadValue(echoIndex);
    echoIn.ReadValue(channel);
    echoIn.ReadValue(flags);
    echoIn.ReadValue(speaker);
    echoIn.ReadString(name);
    echoIn.ReadValue(textLength);
    ASSERT_FALSE(echoIn.IsError());
    EXPECT_EQ(echoSystem, 7);
    EXPECT_EQ(echoIndex, g_evs2c_chat.GetRemoteID());
    EXPECT_EQ(channel, 2);
    EXPECT_EQ(speaker, user->GetId());
    EXPECT_STREQ(name, "Blade");
    EXPECT_EQ(textLength, 6);
    EXPECT_EQ(server->GetStats().m_dwEntered, 1u);
    clientWorld.Shutdown();
}

// A scenario's fight as the client sees it.
TEST_F(RoadTest, ScenarioCreaturesAttackDieAndLeaveTheView) {
    options.scenarioFile = std::string(QV_TESTDATA_DIR) + "/fight.lua";
    Start();
    Bytes ticket;
    int gamePort = 0;
    ASSERT_TRUE(LoginAndRedirect("hero", "secret", ticket, gamePort));
    RoadClient game(device);
    ASSERT_TRUE(Connect(game, gamePort));
    game.Send(Out().U16(1002).Raw(ticket.data(), ticket.size()));
    game.Send(Out().U16(1004).Str("Blade").U8(0).U8(0).U8(0).U8(0));
    ASSERT_TRUE(NextOf(game, 1006));
    game.Send(Out().U16(1003).I64(1));
    ASSERT_TRUE(NextOf(game, 1003));
    // Two creatures in view, then the attack, the death and the leave.
    std::vector<int32_t> seen;
    int32_t attacker = 0, dead = 0, killer = 0;
    uint8_t actionType = 0;
    std::vector<int32_t> left;
    ASSERT_TRUE(Until([&] {
        while (!game.messages.empty()) {
            Message m = std::move(game.messages.front());
            game.messages.pop_front();
            QvMemPacket in = m.Reader();
            uint8_t system = 0;
            uint16_t command = 0;
            if (m.Id() == 1 && GsSyncReadCommand(&in, &system, &command)) {
                if (command == GS_SYNC_GRID_ENTER) {
                    uint16_t classId = 0;
                    int32_t id = 0;
                    in.ReadValue(classId);
                    in.ReadValue(id);
                    EXPECT_EQ(classId, 1006);
                    seen.push_back(id);
                }
                if (command == GS_SYNC_GRID_LEAVE) {
                    EXPECT_TRUE(GsSyncReadGridLeave(&in, &left));
                }
            }
            uint16_t index = 0;
            if (m.Id() == 1013 && in.ReadValue(index)) {
                if (index == g_evaction.GetRemoteID()) {
                    float x = 0, y = 0;
                    const void* record = nullptr;
                    int32_t length = 0;
                    in.ReadValue(attacker);
                    in.ReadValue(x);
                    in.ReadValue(y);
                    EXPECT_TRUE(in.ReadBlock(record, length));
                    // The packet argument travels in its flat form; the record starts with the type.
                    QvMemPacket action;
                    if (action.LoadFromBuffer(record, length)) action.ReadValue(actionType);
                }
                if (index == g_evdaz_cre_die.GetRemoteID()) {
                    in.ReadValue(dead);
                    in.ReadValue(killer);
                }
            }
        }
        return !left.empty();
    }));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(attacker, seen[0]);
    EXPECT_EQ(actionType, 9);   // a melee action
    EXPECT_EQ(dead, seen[1]);
    EXPECT_EQ(killer, seen[0]);
    EXPECT_EQ(left, std::vector<int32_t>{seen[1]});
}

// The scenario of every command: each of the 21 sync commands reaches the
// client. The capture of this road is the sync client's replay fixture; with
// QV_SYNC_RECORD_TO set the test writes it there (a reviewed regeneration).
TEST_F(RoadTest, EveryCommandScenarioSendsEverySyncCommand) {
    options.scenarioFile = std::string(QV_TESTDATA_DIR) + "/every_command.lua";
    options.recordFile = (dir / "capture").string();
    Start();
    Bytes ticket;
    int gamePort = 0;
    ASSERT_TRUE(LoginAndRedirect("hero", "secret", ticket, gamePort));
    RoadClient game(device);
    ASSERT_TRUE(Connect(game, gamePort));
    game.Send(Out().U16(1002).Raw(ticket.data(), ticket.size()));
    game.Send(Out().U16(1004).Str("Blade").U8(0).U8(0).U8(0).U8(0));
    ASSERT_TRUE(NextOf(game, 1006));
    game.Send(Out().U16(1003).I64(1));
    ASSERT_TRUE(NextOf(game, 1003));
    std::vector<uint16_t> commands;
    ASSERT_TRUE(Until([&] {
        while (!game.messages.empty()) {
            Message m = std::move(game.messages.front());
            game.messages.pop_front();
            QvMemPacket in = m.Reader();
            uint8_t system = 0;
            uint16_t command = 0;
            if (m.Id() == 1 && GsSyncReadCommand(&in, &system, &command)) commands.push_back(command);
        }
        // The scenario ends with the second 103.
        return std::count(commands.begin(), commands.end(), GS_SYNC_GRID_CHANGED) == 2;
    }));
    for (uint16_t command : {101, 102, 103, 104, 105, 106, 107, 108, 111, 112, 113, 115, 116, 117, 118, 119, 120, 121,
                             122, 123, 124}) {
        EXPECT_NE(std::find(commands.begin(), commands.end(), command), commands.end()) << command;
    }
    server.reset();
    if (const char* to = std::getenv("QV_SYNC_RECORD_TO")) {
        std::filesystem::copy_file(dir / "capture.server", to, std::filesystem::copy_options::overwrite_existing);
    }
}

TEST_F(RoadTest, RefusalsCloseTheConnectionAndTicketsAreGoodOnce) {
    Start();
    struct Case {
        const char* account;
        const char* password;
    };
    // An unknown account and a wrong password get the same answer.
    for (const Case c : {Case{"hero", "wrong"}, Case{"nobody", "secret"}}) {
        SCOPED_TRACE(c.account);
        RoadClient login(device);
        ASSERT_TRUE(Connect(login, server->GetLoginPort()));
        std::optional<Message> start = Next(login);
        ASSERT_TRUE(start);
        login.Send(LoginMessage(start->bytes.data() + 4, c.account, c.password));
        std::optional<Message> reply = Next(login);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->bytes, (Bytes{0x89, 0x13, 11})) << "the code the client shows as a wrong account or password";
        EXPECT_TRUE(Until([&] { return login.IsDisconnected(); }));
    }
    // A message of a later step before the login closes the connection.
    RoadClient early(device);
    ASSERT_TRUE(Connect(early, server->GetLoginPort()));
    ASSERT_TRUE(Next(early));
    early.Send(Out().U16(5004).U32(1).U32(1));
    EXPECT_TRUE(Until([&] { return early.IsDisconnected(); }));
    EXPECT_TRUE(early.messages.empty());

    Bytes ticket;
    int gamePort = 0;
    ASSERT_TRUE(LoginAndRedirect("hero", "secret", ticket, gamePort));
    EXPECT_EQ(gamePort, server->GetGamePort());
    RoadClient first(device);
    ASSERT_TRUE(Connect(first, gamePort));
    first.Send(Out().U16(1002).Raw(ticket.data(), ticket.size()));
    std::optional<Message> roles = Next(first);
    ASSERT_TRUE(roles);
    EXPECT_EQ(roles->Id(), 1002);
    // The same ticket again: message 3 with the reason, then the close.
    RoadClient second(device);
    ASSERT_TRUE(Connect(second, gamePort));
    second.Send(Out().U16(1002).Raw(ticket.data(), ticket.size()));
    std::optional<Message> reason = Next(second);
    ASSERT_TRUE(reason);
    EXPECT_EQ(reason->bytes, Out().U16(3).Str("ticket refused").bytes);
    EXPECT_TRUE(Until([&] { return second.IsDisconnected(); }));
    // Entering with a role of no one's closes the connection.
    first.Send(Out().U16(1003).I64(999));
    EXPECT_TRUE(Until([&] { return first.IsDisconnected(); }));
    EXPECT_EQ(server->GetStats().m_dwRefused, 3u);
}

TEST_F(RoadTest, AnAccountWithAPinAsksForItBeforeTheWorldList) {
    Start();
    for (const bool right : {false, true}) {
        SCOPED_TRACE(right);
        RoadClient login(device);
        ASSERT_TRUE(Connect(login, server->GetLoginPort()));
        std::optional<Message> start = Next(login);
        ASSERT_TRUE(start);
        login.Send(LoginMessage(start->bytes.data() + 4, "pinned", "other"));
        std::optional<Message> reply = Next(login);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->bytes, (Bytes{0x89, 0x13, 0, 0, 0, 1}));   // result 0, empty block, kind 1
        login.Send(Out().U16(5002).Str(qvDigestHex(Md5Of(right ? "1234" : "4321"))));
        std::optional<Message> answer = Next(login);
        ASSERT_TRUE(answer);
        if (right) {
            EXPECT_EQ(answer->bytes, Out().U16(5002).U32(1).U32(1).Str("Sample").Str("").U8(0).bytes);
        } else {
            EXPECT_EQ(answer->bytes, (Bytes{0x89, 0x13, 12}));   // shown as a wrong password too
            EXPECT_TRUE(Until([&] { return login.IsDisconnected(); }));
        }
    }
}

TEST_F(RoadTest, IdleConnectionsBeforeTheWorldAreClosed) {
    options.idleMs = 1;
    Start();
    RoadClient login(device);
    ASSERT_TRUE(Connect(login, server->GetLoginPort()));
    EXPECT_TRUE(Until([&] { return login.IsDisconnected(); }));
    EXPECT_GE(server->GetStats().m_dwIdleClosed, 1u);
}

// A peer that sends the start of a frame and then ends its sending side can
// never finish the frame: every stage closes such a connection at once (well
// within the idle limit), whether the cut came in the header or in the
// payload, and whether the end came with the bytes or after them.
TEST_F(RoadTest, APeerThatEndsItsSideMidFrameIsClosedAtEveryStage) {
    options.idleMs = 600000;
    Start();
    // A 107-byte frame: flags, bit size, data size (100), sequence, then the payload.
    std::vector<uint8_t> frame = {0x40, 0, 0, 100, 0, 0, 0};
    frame.resize(107, 0x5A);
    struct Case {
        const char* stage;
        int port;
        size_t sent;
        bool endWithTheBytes;
    };
    const Case cases[] = {
        {"list", server->GetListPort(), 10, true},   {"list", server->GetListPort(), 3, true},
        {"list", server->GetListPort(), 3, false},   {"login", server->GetLoginPort(), 10, true},
        {"login", server->GetLoginPort(), 3, true},  {"login", server->GetLoginPort(), 10, false},
        {"game", server->GetGamePort(), 10, true},   {"game", server->GetGamePort(), 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.stage) + " " + std::to_string(c.sent) + (c.endWithTheBytes ? " with" : " after"));
        const int peer = qvSysSocketCreate(false);
        ASSERT_GE(peer, 0);
        ASSERT_EQ(qvSysSocketConnect(peer, qvSysAddressFromText("127.0.0.1"), c.port, nullptr), QvSysConnect::Done);
        ASSERT_TRUE(qvSysSocketSetBlocking(peer, false));
        // Accepted and read empty first, as a client's connection is before it speaks.
        int updates = 0;
        ASSERT_TRUE(Until([&] { return ++updates > 5; }));
        bool closed = false;
        // What the server sends first is read and dropped; its end is the close.
        auto serverClosed = [&] {
            uint8_t buffer[4096];
            for (;;) {
                const int got = qvSysSocketRecv(peer, buffer, int(sizeof buffer));
                if (got < 0) closed = true;
                if (got <= 0) return closed;
            }
        };
        // On loopback the bytes are in the server's queue once sent: with
        // the end at once, both are news of one report; otherwise the
        // server reads the bytes in its next updates and the end comes later.
        ASSERT_EQ(qvSysSocketSend(peer, frame.data(), int(c.sent)), int(c.sent));
        if (!c.endWithTheBytes) {
            updates = 0;
            ASSERT_TRUE(Until([&] { return ++updates > 5; }));
        }
        ASSERT_TRUE(qvSysSocketShutdownSend(peer));
        EXPECT_TRUE(Until(serverClosed));
        qvSysSocketClose(peer);
    }
}

TEST_F(RoadTest, RecordedFramesAreWrittenForBothDirections) {
    options.recordFile = (dir / "capture").string();
    Start();
    RoadClient client(device);
    ASSERT_TRUE(Connect(client, server->GetListPort()));
    ASSERT_TRUE(client.Send(Out().U8(12)));
    ASSERT_TRUE(Next(client));
    server.reset();
    // One frame each way: the 7-byte header (version flags, no bits, the
    // data size, sequence 0), then the message.
    const std::string fromClient = ReadFile(dir / "capture.client");
    EXPECT_EQ(Bytes(fromClient.begin(), fromClient.end()), (Bytes{0x40, 0, 0, 1, 0, 0, 0, 12}));
    const std::string fromServer = ReadFile(dir / "capture.server");
    ASSERT_GE(fromServer.size(), 7u);
    EXPECT_EQ(uint8_t(fromServer[0]), 0x40);
    EXPECT_EQ(uint8_t(fromServer[7]), 12);
}

// What one client saw of a hostile road: every message of the login and the
// game connection, and whether each connection met a frame error.
struct HostileRoad {
    std::vector<Message> login;
    std::vector<Message> game;
    bool loginBroken = false;
    bool reachedGame = false;
    size_t Count(const std::vector<Message>& list, uint16_t id) const {
        return size_t(std::count_if(list.begin(), list.end(), [&](const Message& m) { return m.Id() == id; }));
    }
    const Message* First(const std::vector<Message>& list, uint16_t id) const {
        for (const Message& m : list) {
            if (m.Id() == id) return &m;
        }
        return nullptr;
    }
};

// Every hostile mode on the whole road: what the mode promises reaches the
// client, and the server keeps serving (a list query after each road still
// gets its answer, and a second road gets as far as the first).
TEST_F(RoadTest, EveryHostileModeSendsItsFaultAndLeavesTheServerServing) {
    options.scenarioFile = std::string(QV_DATA_DIR) + "/server/sample_scenario.lua";
    auto drain = [](RoadClient& client, std::vector<Message>& into) {
        while (!client.messages.empty()) {
            into.push_back(std::move(client.messages.front()));
            client.messages.pop_front();
        }
    };
    auto walk = [&](HostileRoad& road) {
        RoadClient login(device);
        if (!Connect(login, server->GetLoginPort())) return;
        Until([&] { return login.IsDisconnected() || std::any_of(login.messages.begin(), login.messages.end(),
                                                                  [](const Message& m) { return m.Id() == 5005; }); });
        drain(login, road.login);
        road.loginBroken = login.IsDisconnected() || login.GetErrors() > 0;
        const Message* start = road.First(road.login, 5005);
        if (start == nullptr || start->bytes.size() != 20) return;
        login.Send(LoginMessage(start->bytes.data() + 4, "hero", "secret"));
        login.Send(Out().U16(5004).U32(1).U32(1));
        Until([&] { return login.IsDisconnected() || std::any_of(login.messages.begin(), login.messages.end(),
                                                                  [](const Message& m) { return m.Id() == 5004; }); });
        drain(login, road.login);
        const Message* redirect = road.First(road.login, 5004);
        if (redirect == nullptr || redirect->bytes.size() < 18) return;
        const Bytes ticket(redirect->bytes.begin() + 2, redirect->bytes.begin() + 18);
        login.Close();
        RoadClient game(device);
        if (!Connect(game, server->GetGamePort())) return;
        road.reachedGame = true;
        game.Send(Out().U16(1002).Raw(ticket.data(), ticket.size()));
        game.Send(Out().U16(1004).Str("Hostile").U8(0).U8(0).U8(0).U8(0));
        Until([&] { return game.IsDisconnected() || std::any_of(game.messages.begin(), game.messages.end(),
                                                                 [](const Message& m) { return m.Id() == 1006; }); });
        drain(game, road.game);
        const std::string roles = ReadFile(options.rolesFile);
        const size_t at = roles.find("hero ");
        if (at == std::string::npos) return;
        game.Send(Out().U16(1003).I64(std::stoll(roles.substr(at + 5))));
        // In the world: until the creatures walk (and, flooding, well past
        // that); an entry the client cannot read is all that comes.
        const bool entryOnly = options.hostile == EQvHostile::Events || options.hostile == EQvHostile::Record;
        Until([&] {
            return game.IsDisconnected() || game.messages.size() > 60 ||
                   std::any_of(game.messages.begin(), game.messages.end(), [&](const Message& m) {
                       return m.Id() == 1013 || (m.Id() == 1 && m.bytes.size() > 4 && m.bytes[3] == GS_SYNC_GRID_CHANGED) ||
                              (entryOnly && m.Id() == 1003);
                   });
        });
        drain(game, road.game);
    };
    for (EQvHostile mode : qvServerHostileModes()) {
        SCOPED_TRACE(qvServerHostileName(mode));
        options.hostile = mode;
        options.rolesFile = (dir / (std::string("roles_") + qvServerHostileName(mode) + ".txt")).string();
        Start();
        HostileRoad road;
        walk(road);
        switch (mode) {
        case EQvHostile::Broken:
            EXPECT_TRUE(road.loginBroken);
            EXPECT_EQ(road.Count(road.login, 5005), 0u);
            break;
        case EQvHostile::Stage:
            ASSERT_GE(road.login.size(), 5u);
            EXPECT_EQ(road.login[0].Id(), 1002);   // game-server messages before the nonce
            EXPECT_EQ(road.login[2].Id(), 1013);
            EXPECT_EQ(road.login[4].Id(), 5005);
            EXPECT_GE(road.Count(road.game, 5004), 1u);   // login-server messages on the game server
            EXPECT_GE(road.Count(road.game, 1006), 2u);   // a creation reply in the world
            break;
        case EQvHostile::Counts: {
            const Message* list = road.First(road.game, 1002);
            ASSERT_NE(list, nullptr);
            EXPECT_EQ(list->bytes[2], 200);   // two hundred roles promised, one follows
            EXPECT_GE(road.Count(road.game, 1), 2u);
            break;
        }
        case EQvHostile::Strings: {
            const Message* worlds = road.First(road.login, 5001);
            ASSERT_NE(worlds, nullptr);
            EXPECT_GT(worlds->bytes.size(), 60000u);
            const Message* reason = road.First(road.game, 3);
            ASSERT_NE(reason, nullptr);
            EXPECT_EQ(reason->bytes[2] | reason->bytes[3] << 8, 60001);
            break;
        }
        case EQvHostile::Classes: {
            const Message* serialize = road.First(road.game, 1015);
            ASSERT_NE(serialize, nullptr);
            ASSERT_GE(serialize->bytes.size(), 8u);
            EXPECT_EQ(serialize->bytes[6] | serialize->bytes[7] << 8, 4242);   // the class id as a u16
            break;
        }
        case EQvHostile::Flood:
            EXPECT_GT(road.Count(road.game, 1013), 20u);
            break;
        case EQvHostile::Worlds: {
            // The sample world, then "Closed" with the ids 0 and 0.
            const Message* worlds = road.First(road.login, 5001);
            ASSERT_NE(worlds, nullptr);
            const Bytes closed = {0, 0, 0, 0, 0, 0, 0, 0, 7, 0, 'C', 'l', 'o', 's', 'e', 'd', 0};
            EXPECT_NE(std::search(worlds->bytes.begin(), worlds->bytes.end(), closed.begin(), closed.end()),
                      worlds->bytes.end());
            EXPECT_GE(road.Count(road.game, 1), 1u);   // the road goes on to the world
            break;
        }
        case EQvHostile::Events:
        case EQvHostile::Record: {
            // The entry is all the world sends: no scene, no creature.
            const Message* entry = road.First(road.game, 1003);
            ASSERT_NE(entry, nullptr);
            EXPECT_EQ(road.Count(road.game, 1), 0u);
            const std::string set = GetServerClientEventSet()->GetName();
            const size_t countAt = 2 + 2 + set.size() + 1;
            ASSERT_GE(entry->bytes.size(), countAt + 2);
            const int count = entry->bytes[countAt] | entry->bytes[countAt + 1] << 8;
            if (mode == EQvHostile::Events) {
                EXPECT_EQ(count, GetServerClientEventSet()->GetEventCount() + 1);
                EXPECT_EQ(entry->bytes.size(), countAt + 2);
            } else {
                EXPECT_EQ(count, GetServerClientEventSet()->GetEventCount());
                ASSERT_EQ(entry->bytes.size(), countAt + 2 + 2 + 4);
                EXPECT_EQ(entry->bytes[countAt + 2] | entry->bytes[countAt + 3] << 8, 4242);
            }
            break;
        }
        case EQvHostile::Release:   // the skill system's mode: without the data folder's tables, the plain road
        case EQvHostile::Items:
            // Without the data folder's items there is no item system to misbehave
            // (its loopback test plays this mode): the road goes on to the world.
            EXPECT_GE(road.Count(road.game, 1), 1u);
            break;
        case EQvHostile::Chat:
            // The world's traffic, then the chat lines a client must drop.
            EXPECT_GE(road.Count(road.game, 1014), 7u);
            break;
        case EQvHostile::None:
            break;
        }
        RoadClient probe(device);
        ASSERT_TRUE(Connect(probe, server->GetListPort()));
        ASSERT_TRUE(probe.Send(Out().U8(12)));
        std::optional<Message> reply = Next(probe);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->bytes[0], 12);
        HostileRoad again;
        walk(again);
        EXPECT_EQ(again.reachedGame, road.reachedGame);
        server.reset();
        device.Update(0);
    }
}

}  // namespace
