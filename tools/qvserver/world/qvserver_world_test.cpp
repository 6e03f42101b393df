// The world as its users see it: two clients of the tests' own kind (see
// qvserver_test_util.h) in one world see each other enter, move, sit, pose,
// chat and leave; moves of a tick come batched in 103; what no client sends
// is refused with a log line and the connection closed.
#include "qvserver_app.h"
#include "qvserver_test_util.h"
#include "qvserver_world.h"
#include "qvserver_loot_roll.h"
#include "qvserver_chat.h"

#include "game_world.h"
#include "gs_npc.h"
#include "gs_guild.h"
#include "guild.h"
#include "guild_territory.h"
#include "interactive.h"
#include "gs_npc_door.h"
#include "gs_item_instance.h"
#include "gs_sync_commands.h"
#include "res_npc.h"
#include "gs_sync_formats.h"
#include "object_action.h"
#include "res_loader.h"
#include "qv_decl_shared_events.h"
#include "qv_declarations.h"
#include "qv_event_remote.h"
#include "qv_sys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <thread>
#include <tuple>

using qv_base::QvMemPacket;
using namespace qvserver_test;

namespace {

// The sync command of a message 1 (0 for any other message).
uint16_t CommandOf(const Message& m) { return m.Id() == 1 && m.bytes.size() >= 5 ? uint16_t(m.bytes[3] | m.bytes[4] << 8) : 0; }
// The event index of a message 1013.
// The event of a plain event message (1013) or of a system event (1014: the
// system's byte first).
uint16_t EventOf(const Message& m) {
    if (m.Id() == 1013 && m.bytes.size() >= 4) return uint16_t(m.bytes[2] | m.bytes[3] << 8);
    if (m.Id() == 1014 && m.bytes.size() >= 5) return uint16_t(m.bytes[3] | m.bytes[4] << 8);
    return 0;
}
// A reader at the event's index, past the system's byte of a system event.
QvMemPacket EventReader(const Message& m) {
    QvMemPacket in = m.Reader();
    if (m.Id() == 1014) {
        uint8_t system = 0;
        in.ReadValue(system);
    }
    return in;
}

struct WorldTest : ::testing::Test {
    void SetUp() override {
        systems = std::make_unique<CQvServerSystems>();
        ASSERT_TRUE(qvDeclareAll());
        static_cast<void>(&CGameNpc::s_classType);
        dir = std::filesystem::temp_directory_path() /
              ("qvserver_world_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
               std::to_string(std::random_device{}()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "accounts.txt") << "hero " << qvDigestHex(Md5Of("secret")) << " -\n"
                                            << "ally " << qvDigestHex(Md5Of("friend")) << " -\n";
        options.accountsFile = (dir / "accounts.txt").string();
        options.rolesFile = (dir / "roles.txt").string();
        ASSERT_TRUE(device.Init(nullptr));
        // Users, NPCs and the kinds of NPC (doors, pick-up NPCs, flags).
        for (uint16_t id : {1005, 1006, 1008, 1009, 1010, 1011, 1012}) clientWorld.AllowWireClass(id);
    }
    void TearDown() override {
        clientWorld.Shutdown();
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
    bool Until(const std::function<bool()>& done) {
        return PumpUntil(device, *server, done, std::chrono::seconds(5));
    }
    Pump Pumping() {
        return [this](const std::function<bool()>& done) { return Until(done); };
    }
    // The first message of the id, waited for; the messages before it are dropped.
    std::optional<Message> NextOf(RoadClient& client, const std::function<bool(const Message&)>& wanted) {
        return qvserver_test::NextOf(client, wanted, Pumping());
    }
    std::optional<Message> NextOf(RoadClient& client, uint16_t id) {
        return NextOf(client, [id](const Message& m) { return m.Id() == id; });
    }

    // The whole road for the account: login, redirect, a new role, entry.
    InWorld Enter(const std::string& account, const std::string& password, const std::string& role, uint8_t party = 0,
                  uint8_t sex = 0) {
        return EnterRoad(device, server->GetLoginPort(), server->GetGamePort(), Pumping(), account, password, role, party,
                         sex);
    }

    // A client event (message 1016) in its wire form.
    static Out ClientEvent(const qv_base::QvEventDef& event) { return Out().U16(1016).U16(uint16_t(event.GetRemoteID())); }

    // Reads a 103's records into the client world: each record's id with the
    // creature's current action as read.
    std::vector<std::pair<int32_t, CGameCreature*>> ReadBatch(const Message& m) {
        std::vector<std::pair<int32_t, CGameCreature*>> records;
        QvMemPacket in = m.Reader();
        uint8_t system = 0;
        uint16_t command = 0;
        int32_t count = 0;
        EXPECT_TRUE(GsSyncReadCommand(&in, &system, &command));
        EXPECT_EQ(command, GS_SYNC_GRID_CHANGED);
        EXPECT_TRUE(GsSyncReadGridCount(&in, &count));
        for (int32_t i = 0; i < count; ++i) {
            CGameCreature* creature = GsSyncReadCreatureInViewHead(&clientWorld, &in, nullptr, nullptr, nullptr);
            if (creature == nullptr || !GsSyncReadCreatureAction(&in, creature)) {
                ADD_FAILURE() << "record " << i << " of " << count << " cannot be read";
                break;
            }
            records.emplace_back(creature->GetId(), creature);
        }
        EXPECT_EQ(in.GetBytePos(), in.GetContentBytes()) << "the 103 was read to its end";
        return records;
    }

    // The next creature that comes into the view (its 100 read into the
    // client world); null when none comes or it cannot be read.
    CGameCreature* NextInView(RoadClient& client) {
        std::optional<Message> enter = NextOf(client, [](const Message& m) { return CommandOf(m) == GS_SYNC_GRID_ENTER; });
        if (!enter) return nullptr;
        QvMemPacket in = enter->Reader();
        uint8_t system = 0;
        uint16_t command = 0;
        if (!GsSyncReadCommand(&in, &system, &command)) return nullptr;
        return GsSyncReadCreatureInViewHead(&clientWorld, &in, nullptr, nullptr, nullptr);
    }

    std::unique_ptr<CQvServerSystems> systems;
    std::filesystem::path dir;
    QvServerOptions options;
    QV_NetDeviceStd device;
    std::unique_ptr<CQvServer> server;
    std::string printed;
    CGameWorld clientWorld;   // the tests' reading of what the server sends
};

// The bars a role sends (1020) come back at its next entry (1017), also after
// the server started again; a traffic
// Gurl (1019) takes the fare and puts the user at the station (110), a route
// outside the user's levels is refused; a scenario's ghttp reaches the user (1016).
TEST_F(WorldTest, BarsComeBackAtEntryAndTheTrafficMovesThePayingUser) {
    options.itemDataDir = QV_DATA_DIR;
    options.scenarioFile = (dir / "ghttp.lua").string();
    std::ofstream(options.scenarioFile) << "function OnEnter(id, x, y) ghttp(id, \"help\", \"welcome\") end\n";
    Start();
    InWorld hero = Enter("hero", "secret", "Blade");
    ASSERT_NE(hero.userId, 0);
    std::optional<Message> bars = NextOf(*hero.client, 1017);
    ASSERT_TRUE(bars);
    EXPECT_EQ(bars->bytes, (Bytes{0xF9, 0x03, 2, 0, 0, 0})) << "no bars yet: the empty list";
    std::optional<Message> ghttp = NextOf(*hero.client, 1016);
    ASSERT_TRUE(ghttp);
    QvMemPacket in = ghttp->Reader();
    uint32_t hasNames = 0, isXml = 1;
    const char* receiver = nullptr;
    const char* sender = nullptr;
    const char* text = nullptr;
    in.SerializeBits(&hasNames, 1);
    ASSERT_TRUE(in.ReadString(receiver) && in.ReadString(sender));
    in.SerializeBits(&isXml, 1);
    ASSERT_TRUE(in.ReadString(text));
    EXPECT_EQ(hasNames, 1u);
    EXPECT_STREQ(receiver, "help");
    EXPECT_EQ(isXml, 0u);
    EXPECT_STREQ(text, "welcome");

    // Two skills and an action, as the shortcut window sends them.
    Out save = Out().U16(1020).U16(2 + 3 * 16).U16(3);
    for (const auto& [slot, type, id] : {std::tuple{1, 1, 101}, std::tuple{2, 1, 102}, std::tuple{30, 4, 3}})
        save.U16(uint16_t(slot)).U16(uint16_t(type)).U32(uint32_t(id)).U32(0).U32(0);
    ASSERT_TRUE(hero.client->Send(save));
    ASSERT_TRUE(hero.client->Send(Out().U16(1019).Str("traffic:Station?from=1&to=3")));
    ASSERT_TRUE(hero.client->Send(Out().U16(1019).Str("traffic:Station?from=1&to=2")));
    std::optional<Message> moved = NextOf(*hero.client, 110);
    ASSERT_TRUE(moved);
    ASSERT_GE(moved->bytes.size(), 10u);
    float x = 0, y = 0;
    std::memcpy(&x, moved->bytes.data() + moved->bytes.size() - 8, 4);
    std::memcpy(&y, moved->bytes.data() + moved->bytes.size() - 4, 4);
    EXPECT_FLOAT_EQ(x, 8200.0f) << "at the field station";
    EXPECT_FLOAT_EQ(y, 7600.0f);
    EXPECT_NE(printed.find("Blade is outside the route's levels"), std::string::npos) << printed;
    EXPECT_FALSE(hero.client->IsDisconnected());

    hero.client->Close();
    ASSERT_TRUE(Until([&] { return server->GetConnectionCount() == 0; }));
    InWorld again = Enter("hero", "secret", "Blade");
    ASSERT_NE(again.userId, 0);
    std::optional<Message> kept = NextOf(*again.client, 1017);
    ASSERT_TRUE(kept);
    EXPECT_EQ(Bytes(kept->bytes.begin() + 2, kept->bytes.end()), Bytes(save.bytes.begin() + 2, save.bytes.end()))
        << "the bars come back as sent";

    // The server stops and starts again on the same files: the bars are kept.
    again.client->Close();
    ASSERT_TRUE(Until([&] { return server->GetConnectionCount() == 0; }));
    server.reset();
    device.Update(0);
    Start();
    InWorld restarted = Enter("hero", "secret", "Blade");
    ASSERT_NE(restarted.userId, 0);
    std::optional<Message> stored = NextOf(*restarted.client, 1017);
    ASSERT_TRUE(stored);
    EXPECT_EQ(Bytes(stored->bytes.begin() + 2, stored->bytes.end()), Bytes(save.bytes.begin() + 2, save.bytes.end()))
        << "the bars come back after the server started again";
}

TEST_F(WorldTest, TwoUsersSeeEachOtherEnterMoveSitPoseChatAndLeave) {
    Start();
    InWorld hero = Enter("hero", "secret", "Blade");
    ASSERT_NE(hero.userId, 0);
    InWorld ally = Enter("ally", "friend", "Bow");
    ASSERT_NE(ally.userId, 0);
    ASSERT_NE(hero.userId, ally.userId);

    // Each gets the other's in-view record, with its name.
    for (auto [to, whom, name] : {std::tuple{&hero, &ally, "Bow"}, std::tuple{&ally, &hero, "Blade"}}) {
        std::optional<Message> enter = NextOf(*to->client, [](const Message& m) { return CommandOf(m) == GS_SYNC_GRID_ENTER; });
        ASSERT_TRUE(enter);
        QvMemPacket in = enter->Reader();
        uint8_t system = 0;
        uint16_t command = 0;
        ASSERT_TRUE(GsSyncReadCommand(&in, &system, &command));
        CGameCreature* seen = GsSyncReadCreatureInViewHead(&clientWorld, &in, nullptr, nullptr, nullptr);
        ASSERT_NE(seen, nullptr);
        EXPECT_EQ(seen->GetId(), whom->userId);
        EXPECT_TRUE(seen->IsUser());
        EXPECT_EQ(seen->GetAttr().Name, name);
        EXPECT_TRUE(GsSyncReadCreatureAction(&in, seen));
    }

    // The hero walks: the ally sees it in the tick's 103 as a move to the
    // point; the hero is never sent its own record.
    hero.client->Send(ClientEvent(g_evuser_move_to).F32(7800.0f).F32(7700.0f).U8(5));
    std::optional<Message> batch = NextOf(*ally.client, [](const Message& m) { return CommandOf(m) == GS_SYNC_GRID_CHANGED; });
    ASSERT_TRUE(batch);
    const auto records = ReadBatch(*batch);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].first, hero.userId);
    CAction* move = records[0].second->GetObjectAction()->GetAction();
    ASSERT_NE(move, nullptr);
    ASSERT_EQ(move->m_cType, ACT_MoveTo);
    EXPECT_EQ(static_cast<CActionMoveTo*>(move)->m_fDestX, 7800.0f);
    EXPECT_EQ(static_cast<CActionMoveTo*>(move)->m_fDestY, 7700.0f);
    EXPECT_EQ(move->m_cSequence, 5);

    // Sit and pose reach the other as the "action" event with the action's record.
    struct ActionCase {
        Out message;
        uint8_t type;
        uint16_t poseId;
    };
    for (const ActionCase& c : {ActionCase{ClientEvent(g_evuser_sit).U8(6), ACT_Sit, 0},
                                ActionCase{ClientEvent(g_evuser_play_pose).U16(12).U8(1).U8(7), ACT_PlayPose, 12},
                                ActionCase{ClientEvent(g_evuser_clear_action).U8(8), ACT_Clear, 0}}) {
        SCOPED_TRACE(int(c.type));
        hero.client->Send(c.message);
        std::optional<Message> action =
            NextOf(*ally.client, [](const Message& m) { return EventOf(m) == g_evaction.GetRemoteID(); });
        ASSERT_TRUE(action);
        QvMemPacket in = action->Reader();
        uint16_t index = 0;
        int32_t id = 0;
        float x = 0, y = 0;
        const void* block = nullptr;
        int32_t length = 0;
        in.ReadValue(index);
        in.ReadValue(id);
        in.ReadValue(x);
        in.ReadValue(y);
        ASSERT_TRUE(in.ReadBlock(block, length));
        EXPECT_EQ(id, hero.userId);
        EXPECT_EQ(x, 7800.0f) << "the hero stands where its walk ended";
        QvMemPacket record;
        ASSERT_TRUE(record.LoadFromBuffer(block, length));
        uint8_t type = 0;
        record.ReadValue(type);
        EXPECT_EQ(type, c.type);
        if (c.poseId != 0) {
            uint8_t sequence = 0;
            uint16_t pose = 0;
            record.ReadValue(sequence);
            record.ReadValue(pose);
            EXPECT_EQ(pose, c.poseId);
        }
    }

    // A chat line reaches both users, from the hero by name.
    hero.client->Send(Out().U16(1017).U8(7).U16(uint16_t(g_evc2s_chat.GetRemoteID())).U32(2).Str("").Str("hi all"));
    for (InWorld* who : {&hero, &ally}) {
        std::optional<Message> line = NextOf(*who->client, 1014);
        ASSERT_TRUE(line);
        QvMemPacket in = line->Reader();
        uint8_t system = 0, channel = 0, flags = 0;
        uint16_t index = 0;
        int32_t speaker = 0;
        const char* name = nullptr;
        const char* text = nullptr;
        in.ReadValue(system);
        in.ReadValue(index);
        in.ReadValue(channel);
        in.ReadValue(flags);
        in.ReadValue(speaker);
        in.ReadString(name);
        in.ReadString(text);
        ASSERT_FALSE(in.IsError());
        EXPECT_EQ(speaker, hero.userId);
        EXPECT_STREQ(name, "Blade");
        EXPECT_STREQ(text, "hi all");
    }

    // The ally leaves: the hero sees its id leave the view.
    ally.client->Close();
    std::optional<Message> leave = NextOf(*hero.client, [](const Message& m) { return CommandOf(m) == GS_SYNC_GRID_LEAVE; });
    ASSERT_TRUE(leave);
    QvMemPacket in = leave->Reader();
    uint8_t system = 0;
    uint16_t command = 0;
    std::vector<int32_t> ids;
    ASSERT_TRUE(GsSyncReadCommand(&in, &system, &command));
    ASSERT_TRUE(GsSyncReadGridLeave(&in, &ids));
    EXPECT_EQ(ids, std::vector<int32_t>{ally.userId});
}

// The world's chat system: the scenario's announcements reach every client
// as "s2c_system_chat" and pass the data folder's chat settings (media 1 at
// most every 30 s of the world's clock); a line one user says reaches the other.
TEST_F(WorldTest, AnnouncementsPassTheChatThrottleAndLinesReachTheOtherUser) {
    uint32_t skipped = 0;   // moves the server's clock ahead of the platform's
    device.SetTickFunction([&skipped] { return qvSysTickMs() + skipped; });
    options.itemDataDir = QV_DATA_DIR;
    options.scenarioFile = std::string(QV_TESTDATA_DIR) + "/announce.lua";
    Start();
    // The system lines a client gets, up to and including the one that ends the wait.
    auto systemLines = [this](RoadClient& client, const std::string& last) {
        std::vector<std::string> lines;
        const std::optional<Message> end = NextOf(client, [&](const Message& m) {
            if (m.Id() != 1014) return false;
            QvMemPacket in = m.Reader();
            uint8_t system = 0, channel = 0;
            uint16_t index = 0;
            const char* text = nullptr;
            in.ReadValue(system);
            in.ReadValue(index);
            if (index != uint16_t(g_evs2c_system_chat.GetRemoteID())) return false;
            in.ReadValue(channel);
            in.ReadString(text);
            EXPECT_FALSE(in.IsError());
            EXPECT_EQ(system, QVS_CHAT_SYSTEM_ID);
            lines.push_back(std::to_string(channel) + " " + (text ? text : ""));
            return lines.back() == last;
        });
        EXPECT_TRUE(end) << "no \"" << last << "\"";
        return lines;
    };
    InWorld hero = Enter("hero", "secret", "Blade");
    ASSERT_NE(hero.userId, 0);
    const std::string heroEntered = "14 entered " + std::to_string(hero.userId);
    EXPECT_EQ(systemLines(*hero.client, heroEntered), (std::vector<std::string>{"14 welcome", heroEntered}));

    // Ten seconds later the second welcome falls inside the wait and is dropped.
    skipped += 10000;
    InWorld ally = Enter("ally", "friend", "Bow", 3, 1);
    ASSERT_NE(ally.userId, 0);
    const std::string allyEntered = "14 entered " + std::to_string(ally.userId);
    EXPECT_EQ(systemLines(*hero.client, allyEntered), std::vector<std::string>{allyEntered});
    EXPECT_EQ(systemLines(*ally.client, allyEntered), std::vector<std::string>{allyEntered});

    ally.client->Send(Out().U16(1017).U8(QVS_CHAT_SYSTEM_ID).U16(uint16_t(g_evc2s_chat.GetRemoteID())).U32(2).Str("")
                          .Str("over here"));
    std::optional<Message> line = NextOf(*hero.client, [](const Message& m) {
        return m.Id() == 1014 && m.bytes.size() >= 5 && uint16_t(m.bytes[3] | m.bytes[4] << 8) == g_evs2c_chat.GetRemoteID();
    });
    ASSERT_TRUE(line);
    QvMemPacket in = line->Reader();
    uint8_t system = 0, channel = 0, flags = 0;
    uint16_t index = 0;
    int32_t speaker = 0;
    const char* name = nullptr;
    const char* text = nullptr;
    in.ReadValue(system);
    in.ReadValue(index);
    in.ReadValue(channel);
    in.ReadValue(flags);
    in.ReadValue(speaker);
    in.ReadString(name);
    in.ReadString(text);
    ASSERT_FALSE(in.IsError());
    EXPECT_EQ(speaker, ally.userId);
    EXPECT_STREQ(text, "over here");
}

// The scenario's bulletins reach the clients as "s2c_bulletin" (message
// 1020: text, plays as i16, colour as u32): to every user or to one; plays
// that leave 16 bits are refused with a warning and nothing sent.
TEST_F(WorldTest, ScenarioBulletinsReachEveryUserOrOne) {
    options.scenarioFile = std::string(QV_TESTDATA_DIR) + "/bulletin.lua";
    Start();
    // The bulletins a client gets, up to and including the one of the text.
    auto bulletins = [this](RoadClient& client, const std::string& last) {
        std::vector<std::string> seen;
        const std::optional<Message> end = NextOf(client, [&](const Message& m) {
            if (m.Id() != 1020) return false;
            QvMemPacket in = m.Reader();
            const char* text = nullptr;
            int16_t plays = 0;
            uint32_t colour = 0;
            in.ReadString(text);
            in.ReadValue(plays);
            in.ReadValue(colour);
            EXPECT_FALSE(in.IsError());
            EXPECT_EQ(in.GetBytePos(), in.GetContentBytes()) << "the message read to its end";
            char line[128];
            std::snprintf(line, sizeof line, "%s %d %08x", text ? text : "", int(plays), unsigned(colour));
            seen.emplace_back(line);
            return text != nullptr && last == text;
        });
        EXPECT_TRUE(end) << "no \"" << last << "\"";
        return seen;
    };
    InWorld hero = Enter("hero", "secret", "Blade");
    ASSERT_NE(hero.userId, 0);
    const std::string heroWelcome = "welcome " + std::to_string(hero.userId) + " 3 00000000";
    EXPECT_EQ(bulletins(*hero.client, "refused"),
              (std::vector<std::string>{heroWelcome, "for you 1 ff00ff00", "refused 1 00000000"}));
    EXPECT_NE(printed.find("a bulletin of 40000 plays does not fit its message"), std::string::npos) << printed;

    InWorld ally = Enter("ally", "friend", "Bow", 3, 1);
    ASSERT_NE(ally.userId, 0);
    // The ally's welcome reaches both screens; the green one only the ally's.
    const std::string allyWelcome = "welcome " + std::to_string(ally.userId);
    EXPECT_EQ(bulletins(*hero.client, allyWelcome), std::vector<std::string>{allyWelcome + " 3 00000000"});
    EXPECT_EQ(bulletins(*ally.client, "refused"),
              (std::vector<std::string>{allyWelcome + " 3 00000000", "for you 1 ff00ff00", "refused 1 00000000"}));
}

// What no client sends is refused: the connection closes with a log line and
// the other user stays in the world.
TEST_F(WorldTest, ActionsNoClientSendsAreRefusedWithALogLine) {
    Start();
    struct Case {
        const char* what;
        Out message;
        const char* logged;
    };
    const Case cases[] = {
        {"a walk to a NaN", ClientEvent(g_evuser_move_to).U32(0x7FC00000).F32(10).U8(1), "asks to walk off the world"},
        {"a walk off the world", ClientEvent(g_evuser_move_to).F32(-5).F32(10).U8(1), "asks to walk off the world"},
        {"pose 0", ClientEvent(g_evuser_play_pose).U16(0).U8(0).U8(1), "asks for pose 0"},
        {"pose 4000", ClientEvent(g_evuser_play_pose).U16(4000).U8(0).U8(1), "asks for pose 4000"},
        {"a cut move", ClientEvent(g_evuser_move_to).F32(10), "cannot be read"},
        {"a server event", ClientEvent(g_evaction_move_to).U32(1).F32(1).F32(1).F32(1).F32(1).U8(0), "cannot be read"},
        {"an unknown message", Out().U16(4321).U32(0), "cannot be read"},
    };
    InWorld stays = Enter("ally", "friend", "Bow");
    ASSERT_NE(stays.userId, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The server logs at most five warnings a second: a new second for every four cases.
        if ((&c - cases) % 4 == 3) std::this_thread::sleep_for(std::chrono::milliseconds(1100));
        printed.clear();
        InWorld bad = Enter("hero", "secret", "Blade");
        ASSERT_NE(bad.userId, 0);
        bad.client->Send(c.message);
        EXPECT_TRUE(Until([&] { return bad.client->IsDisconnected(); }));
        EXPECT_NE(printed.find(c.logged), std::string::npos) << printed;
        // The other user saw it leave and is still served.
        std::optional<Message> leave = NextOf(*stays.client, [](const Message& m) { return CommandOf(m) == GS_SYNC_GRID_LEAVE; });
        ASSERT_TRUE(leave);
    }
    stays.client->Send(ClientEvent(g_evuser_sit).U8(2));
    device.Update(0);
    server->Update();
    EXPECT_FALSE(stays.client->IsDisconnected());
}

// 130 creatures start walking in one tick: they reach the user in two 103s
// (127 records at most each), every creature's move exactly once.
// A user walks 3000 units in legs while the clock runs fast: the
// server confirms its position along the walk (110) so its client, which
// stops sending the player's moves 1280 units from the last confirmation,
// sends every leg; each confirmation lies within the 256 units inside which
// the client keeps its own position (no snap) and none goes back along the
// walk; the other user sees every leg in the batches.
TEST_F(WorldTest, AWalkingUserIsConfirmedAlongItsWalkAndEveryLegIsRelayed) {
    uint32_t skew = 0;
    device.SetTickFunction([&skew] { return qvSysTickMs() + skew; });
    Start();
    InWorld hero = Enter("hero", "secret", "Blade");
    ASSERT_NE(hero.userId, 0);
    std::optional<Message> scene = NextOf(*hero.client, [](const Message& m) { return CommandOf(m) == GS_SYNC_USER_ENTER_SCENE; });
    ASSERT_TRUE(scene);
    SGsEnterScene entered;
    {
        QvMemPacket in = scene->Reader();
        uint8_t system = 0;
        uint16_t command = 0;
        ASSERT_TRUE(GsSyncReadCommand(&in, &system, &command));
        ASSERT_TRUE(GsSyncReadEnterScene(&in, &entered));
    }
    InWorld ally = Enter("ally", "friend", "Bow");
    ASSERT_NE(ally.userId, 0);

    // The client walks as it does: from the moment it sends, at the user's speed.
    const float speed = float(SCreatureAttr{}.Speed.Get()) / 1000.0f;
    ASSERT_GT(speed, 0.0f);
    float x = entered.m_fX, y = entered.m_fY;
    float confirmedX = x, confirmedY = y;
    std::vector<std::pair<float, float>> relayed, confirmations;
    auto pump = [&](float fromX, float fromY, float toX, float toY, uint32_t sentAt) {
        skew += 50;
        const float length = std::hypot(toX - fromX, toY - fromY);
        const float covered = std::min(length, speed * float(qvSysTickMs() + skew - sentAt));
        x = fromX + (toX - fromX) * covered / length;
        y = fromY + (toY - fromY) * covered / length;
        while (!hero.client->messages.empty()) {
            Message m = std::move(hero.client->messages.front());
            hero.client->messages.pop_front();
            if (m.Id() != 110) continue;
            QvMemPacket in = m.Reader();
            uint32_t changed = 1;
            float cx = 0, cy = 0;
            in.SerializeBits(&changed, 1);
            in.ReadValue(cx);
            in.ReadValue(cy);
            EXPECT_FALSE(in.IsError());
            EXPECT_EQ(changed, 0u);
            EXPECT_LE(std::hypot(cx - x, cy - y), 256.0f) << "the client would be snapped to " << cx;
            EXPECT_GE(cx, confirmedX) << "a confirmation went back along the walk";
            confirmedX = cx;
            confirmedY = cy;
            confirmations.emplace_back(cx, cy);
        }
        for (Message& m : ally.client->messages) {
            if (CommandOf(m) != GS_SYNC_GRID_CHANGED) continue;
            for (const auto& [id, creature] : ReadBatch(m)) {
                if (id != hero.userId) continue;
                auto* move = static_cast<CActionMoveTo*>(creature->GetObjectAction()->GetAction());
                ASSERT_NE(move, nullptr);
                ASSERT_EQ(move->m_cType, ACT_MoveTo);
                relayed.emplace_back(move->m_fDestX, move->m_fDestY);
            }
        }
        ally.client->messages.clear();
    };
    std::vector<std::pair<float, float>> legs;
    // Short legs, then one long one that needs confirmations on the way.
    const float ends[] = {500, 1000, 1500, 2000, 3000};
    for (int leg = 1; leg <= int(std::size(ends)); ++leg) {
        SCOPED_TRACE(leg);
        const float fromX = x, fromY = y;
        const float toX = entered.m_fX + ends[leg - 1], toY = entered.m_fY + (leg % 2 == 0 ? 40.0f : 0.0f);
        // Where its client begins the leg, the last confirmation is near enough to send it.
        ASSERT_LE(std::hypot(x - confirmedX, y - confirmedY), 1280.0f);
        legs.emplace_back(toX, toY);
        const uint32_t sentAt = qvSysTickMs() + skew;
        hero.client->Send(ClientEvent(g_evuser_move_to).F32(toX).F32(toY).U8(uint8_t(leg)));
        ASSERT_TRUE(Until([&] {
            pump(fromX, fromY, toX, toY, sentAt);
            return x == toX && y == toY && confirmedX == toX && confirmedY == toY && relayed.size() == legs.size();
        }));
    }
    EXPECT_EQ(relayed, legs);
    // Confirmations came along the long walk, not only at its legs' ends.
    EXPECT_GT(confirmations.size(), legs.size());
    EXPECT_EQ(hero.client->GetErrors(), 0);
    EXPECT_FALSE(hero.client->IsDisconnected());
}

TEST_F(WorldTest, MovesOfOneTickComeBatchedEachCreatureOnce) {
    options.scenarioFile = std::string(QV_TESTDATA_DIR) + "/crowd.lua";
    Start();
    InWorld hero = Enter("hero", "secret", "Blade");
    ASSERT_NE(hero.userId, 0);
    std::vector<Message> batches;
    ASSERT_TRUE(Until([&] {
        for (Message& m : hero.client->messages) {
            if (CommandOf(m) == GS_SYNC_GRID_CHANGED) batches.push_back(std::move(m));
        }
        hero.client->messages.clear();
        return batches.size() >= 2;
    }));
    std::map<int32_t, int> seen;
    for (const Message& m : batches) {
        EXPECT_LE(m.bytes[5], 127);
        for (const auto& [id, creature] : ReadBatch(m)) {
            ++seen[id];
            EXPECT_EQ(creature->GetObjectAction()->GetActionType(), ACT_MoveTo);
        }
    }
    EXPECT_EQ(batches[0].bytes[5], 127);
    EXPECT_EQ(seen.size(), 130u);
    EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](const auto& entry) { return entry.second == 1; }));
    EXPECT_EQ(seen.count(hero.userId), 0u);
}

}  // namespace

namespace {

// A scenario's spawn_class makes the NPC from its class row: the record the
// client reads carries the row's name, level, HP and model.
TEST_F(WorldTest, NpcsOfAClassTakeTheirRowsLevelHpAndModel) {
    options.scenarioFile = std::string(QV_TESTDATA_DIR) + "/classes.lua";
    options.itemDataDir = QV_DATA_DIR;
    Start();
    InWorld hero = Enter("hero", "secret", "Blade");
    ASSERT_NE(hero.userId, 0);
    CGameCreature* npc = NextInView(*hero.client);
    ASSERT_NE(npc, nullptr);
    ASSERT_TRUE(npc->IsNpc());
    const SNpc* row = GetNpcRes(1);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(npc->GetAttr().Name, row->name);
    EXPECT_EQ(npc->GetAttr().Level, row->lev);
    EXPECT_EQ(npc->GetAttr().Hp, row->hp);
    EXPECT_EQ(npc->GetModelId(), row->modelId);
    EXPECT_EQ(static_cast<CGameNpc*>(npc)->GetNpcId(), 1);
    // The class no row holds made nothing, and said so: the next creatures are the spawned ones.
    EXPECT_NE(printed.find("no NPC class 9999"), std::string::npos) << printed;
    // A spawned creature carries a row, which a client shows it by: the row
    // of its name, else the plain template's; it keeps the scenario's name
    // and level.
    const int32_t guardRow = FindNpcResByName("\xCA\xD8\xCE\xC0");   // 守卫
    ASSERT_NE(guardRow, 0);
    ASSERT_NE(GetNpcRes(QVS_SPAWN_TEMPLATE_NPC), nullptr);
    struct Spawned {
        const char* name;
        int32_t level;
        int32_t row;
    };
    for (const Spawned& want : {Spawned{"\xCA\xD8\xCE\xC0", 7, guardRow}, Spawned{"Marker", 1, QVS_SPAWN_TEMPLATE_NPC}}) {
        SCOPED_TRACE(want.name);
        CGameCreature* made = NextInView(*hero.client);
        ASSERT_NE(made, nullptr);
        ASSERT_TRUE(made->IsNpc());
        EXPECT_EQ(static_cast<CGameNpc*>(made)->GetNpcId(), want.row);
        EXPECT_EQ(made->GetAttr().Name, want.name);
        EXPECT_EQ(made->GetAttr().Level, want.level);
    }
}

// guild(name, leader, level) founds a guild led by the user, with a
// territory (the gate and the hall at level 3); the hall's NPC comes into
// view with a dialogue of the guild entries and the territory view of the
// hall, and the guild and territory are stored in their dictionary forms.
TEST_F(WorldTest, AScenarioGuildShowsItsEntriesAndTerritoryViewsAtTheHall) {
    options.scenarioFile = std::string(QV_TESTDATA_DIR) + "/guild.lua";
    options.itemDataDir = QV_DATA_DIR;
    Start();
    InWorld hero = Enter("hero", "secret", "Blade");
    ASSERT_NE(hero.userId, 0);
    std::string hall;   // the hall NPC's last dialogue
    int32_t hallId = 0, records = 0;
    ASSERT_TRUE(Until([&] {
        while (!hero.client->messages.empty()) {
            Message m = std::move(hero.client->messages.front());
            hero.client->messages.pop_front();
            if (CommandOf(m) != GS_SYNC_GRID_ENTER) continue;
            QvMemPacket in = m.Reader();
            uint8_t system = 0;
            uint16_t command = 0;
            bool created = false, dialogue = false;
            EXPECT_TRUE(GsSyncReadCommand(&in, &system, &command));
            CGameCreature* npc = GsSyncReadCreatureInViewHead(&clientWorld, &in, nullptr, &created, &dialogue);
            if (npc == nullptr || !npc->IsNpc() || static_cast<CGameNpc*>(npc)->GetNpcId() != 72 || !dialogue) continue;
            CInteractive* interactive = npc->GetInteractive(true);
            EXPECT_TRUE(interactive != nullptr && interactive->Serialize(&in, hero.userId, false));
            std::vector<char> text(CInteractive::TEXT_SIZE);
            if (interactive != nullptr && interactive->GetText(hero.userId, text.data(), int32_t(text.size())))
                hall = text.data();
            hallId = npc->GetId();
            ++records;
        }
        return records >= 2;
    })) << records << " records of the hall\n" << printed;
    EXPECT_NE(hall.find("hlink=\"String:guild:NA?NA=0\""), std::string::npos) << hall;
    EXPECT_NE(hall.find("hlink=\"String:guildbank:NA?NA=0\""), std::string::npos) << hall;
    EXPECT_NE(hall.find("hlink=\"String:guildterrnewview:NA?NA=0\""), std::string::npos) << hall;
    EXPECT_NE(hall.find("ic_guild_fanrong"), std::string::npos) << hall;   // the resource view
    EXPECT_NE(hall.find("ic_guild_time"), std::string::npos) << hall;      // the hall's next level
    EXPECT_EQ(printed.find("scenario:"), std::string::npos) << printed;
    EXPECT_NE(hallId, 0);
    // Stored beside the roles, and read again by the next server.
    EXPECT_TRUE(std::filesystem::exists(dir / "roles.txt.guilds"));
    server.reset();
    Start();
    ASSERT_NE(GetGuildSystem(), nullptr);
    const CGuild* stored = GetGuildSystem()->FindGuildByName("g");
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->GetLevel(), 3);
    EXPECT_EQ(stored->GetMemberCount(), 1);
    EXPECT_EQ(stored->GetHouseholdCount(), 3);
    const CGuildTerritory* territory = GetGuildSystem()->FindTerritory(stored->GetId());
    ASSERT_NE(territory, nullptr);
    ASSERT_NE(territory->FindBuilding(GUILD_BUILDING_HALL), nullptr);
    EXPECT_EQ(territory->FindBuilding(GUILD_BUILDING_HALL)->m_nLevel, 3);
    EXPECT_NE(territory->FindBuilding(GUILD_BUILDING_DEFAULT), nullptr);
}

// A created character enters with the model of its school and sex (the
// actor table's row, as the character creation shows it): the entry record
// and the others' view records carry it, and the model table knows it.
TEST_F(WorldTest, UsersEnterWithTheModelOfTheirSchoolAndSex) {
    options.itemDataDir = QV_DATA_DIR;
    Start();
    struct Case {
        const char* account;
        const char* password;
        const char* role;
        uint8_t party, sex;
    };
    const Case cases[] = {{"hero", "secret", "Blade", 0, 0}, {"ally", "friend", "Bow", 3, 1}};
    std::vector<InWorld> users;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.role);
        users.push_back(Enter(c.account, c.password, c.role, c.party, c.sex));
        ASSERT_NE(users.back().userId, 0);
        const SActor* actor = GetActorRes(char(c.party), char(c.sex));
        ASSERT_NE(actor, nullptr);
        ASSERT_NE(actor->modelId, 0);
        // The entry record, read as the client reads it.
        qv_base::QvEventSet* set = GetServerClientEventSet();
        set->SetSide(0);
        QvMemPacket in = users.back().entry.Reader();
        ASSERT_TRUE(qv_base::QvEvent::ReadInitPacket(&in, false));
        SGsUserRecordTail tail;
        CGameCreature* self = GsSyncReadUserRecord(&clientWorld, &in, &tail);
        set->SetSide(1);
        ASSERT_NE(self, nullptr);
        EXPECT_EQ(self->GetModelId(), actor->modelId);
        EXPECT_NE(GetModelRes(self->GetModelId()), nullptr);
    }
    // The first user sees the second enter with its model.
    std::optional<Message> enter = NextOf(*users[0].client, [](const Message& m) { return CommandOf(m) == GS_SYNC_GRID_ENTER; });
    ASSERT_TRUE(enter);
    QvMemPacket in = enter->Reader();
    uint8_t system = 0;
    uint16_t command = 0;
    ASSERT_TRUE(GsSyncReadCommand(&in, &system, &command));
    CGameWorld viewer;   // a second client's world: the record makes the creature afresh
    viewer.AllowWireClass(1005);
    CGameCreature* seen = GsSyncReadCreatureInViewHead(&viewer, &in, nullptr, nullptr, nullptr);
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(seen->GetId(), users[1].userId);
    EXPECT_EQ(seen->GetModelId(), GetActorRes(3, 1)->modelId);
    viewer.Shutdown();
}

// The sample scenario with the data folder's tables: a merchant and four
// beasts of the NPC table come into view with their rows' models, walk, and
// fight; a beast falls at its fourth blow and a new one takes its place.
TEST_F(WorldTest, TheSampleScenarioBringsClassBeastsThatWalkFightFallAndReturn) {
    uint32_t skew = 0;
    device.SetTickFunction([&skew] { return qvSysTickMs() + skew; });
    options.itemDataDir = QV_DATA_DIR;
    options.scenarioFile = std::string(QV_DATA_DIR) + "/server/sample_scenario.lua";
    options.pathMapFile = std::string(QV_DATA_DIR) + "/scene/sample/path.dat";
    Start();
    InWorld hero = Enter("hero", "secret", "Blade");
    ASSERT_NE(hero.userId, 0);
    std::map<int32_t, int32_t> models;   // creature id -> model id, as each came into view
    int moves = 0, deaths = 0, blows = 0;
    ASSERT_TRUE(Until([&] {
        skew += 100;
        while (!hero.client->messages.empty()) {
            Message m = std::move(hero.client->messages.front());
            hero.client->messages.pop_front();
            if (CommandOf(m) == GS_SYNC_GRID_ENTER) {
                QvMemPacket in = m.Reader();
                uint8_t system = 0;
                uint16_t command = 0;
                EXPECT_TRUE(GsSyncReadCommand(&in, &system, &command));
                CGameCreature* npc = GsSyncReadCreatureInViewHead(&clientWorld, &in, nullptr, nullptr, nullptr);
                EXPECT_NE(npc, nullptr);
                if (npc != nullptr) models[npc->GetId()] = npc->GetModelId();
            }
            if (CommandOf(m) == GS_SYNC_GRID_CHANGED) ReadBatch(m), ++moves;
            if (m.Id() == 1 && m.bytes.size() >= 5 && m.bytes[2] == QVS_SKILL_SYSTEM_ID) ++blows;
            if (EventOf(m) == g_evdaz_cre_die.GetRemoteID()) ++deaths;
        }
        // A fourth blow fells the first prey; its successor enters later.
        return deaths >= 1 && models.size() >= 6 && moves >= 3;
    }));
    EXPECT_GE(blows, 4);
    for (const auto& [id, model] : models) {
        SCOPED_TRACE(id);
        EXPECT_NE(model, 0);
        EXPECT_NE(GetModelRes(model), nullptr);
    }
    EXPECT_EQ(printed.find("spawn_class"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("scenario:"), std::string::npos) << printed;
}

// A walk whose ends lie nearest the same node of the path map goes straight
// to its end: it does not pass the node first (every wanderer of a block
// would meet there, in the middle of a user standing on it).
TEST_F(WorldTest, AShortWalkGoesStraightNotByTheNode) {
    uint32_t skew = 0;
    device.SetTickFunction([&skew] { return qvSysTickMs() + skew; });
    options.scenarioFile = std::string(QV_TESTDATA_DIR) + "/short_walk.lua";
    options.pathMapFile = std::string(QV_DATA_DIR) + "/scene/sample/path.dat";
    Start();
    InWorld hero = Enter("hero", "secret", "Blade");
    ASSERT_NE(hero.userId, 0);
    float spawnX = 0, spawnY = 0;
    std::vector<std::pair<float, float>> goals;
    ASSERT_TRUE(Until([&] {
        skew += 100;
        while (!hero.client->messages.empty()) {
            Message m = std::move(hero.client->messages.front());
            hero.client->messages.pop_front();
            if (CommandOf(m) == GS_SYNC_GRID_ENTER) {
                QvMemPacket in = m.Reader();
                uint8_t system = 0;
                uint16_t command = 0;
                EXPECT_TRUE(GsSyncReadCommand(&in, &system, &command));
                CGameCreature* npc = GsSyncReadCreatureInViewHead(&clientWorld, &in, nullptr, nullptr, nullptr);
                if (npc != nullptr && npc->GetId() != hero.userId) {
                    spawnX = npc->GetPos().x;
                    spawnY = npc->GetPos().y;
                }
            }
            if (CommandOf(m) != GS_SYNC_GRID_CHANGED) continue;
            for (const auto& [id, creature] : ReadBatch(m)) {
                auto* move = static_cast<CActionMoveTo*>(creature->GetObjectAction()->GetAction());
                if (id == hero.userId || move == nullptr || move->m_cType != ACT_MoveTo) continue;
                goals.emplace_back(move->m_fDestX, move->m_fDestY);
            }
        }
        return !goals.empty();
    }));
    for (const auto& [x, y] : goals) {
        EXPECT_FLOAT_EQ(x, spawnX + 40.0f);
        EXPECT_FLOAT_EQ(y, spawnY + 40.0f);
    }
}

// The accounts file is read again when it changes: an account added while
// the server runs logs in; a file that does not read keeps the accounts.
TEST_F(WorldTest, TheAccountsFileIsReadAgainWhenItChanges) {
    Start();
    auto loginResult = [&](const std::string& account, const std::string& password) -> int {
        RoadClient login(device);
        if (!login.Open(server->GetLoginPort())) return -1;
        std::optional<Message> start = NextOf(login, 5005);
        if (!start || start->bytes.size() != 20) return -1;
        login.Send(LoginMessage(start->bytes.data() + 4, account, password));
        std::optional<Message> reply = NextOf(login, 5001);
        return reply && reply->bytes.size() >= 3 ? reply->bytes[2] : -1;
    };
    EXPECT_EQ(loginResult("late", "comer"), 11) << "an unknown account: wrong account or password";
    CQvAccounts accounts;
    std::string error;
    ASSERT_TRUE(accounts.Load(options.accountsFile, error)) << error;
    SQvAccount late;
    late.m_strName = "late";
    late.m_passwordMd5 = Md5Of("comer");
    ASSERT_TRUE(accounts.Add(late, error)) << error;
    ASSERT_TRUE(accounts.Save(options.accountsFile, error)) << error;
    EXPECT_TRUE(Until([&] { return printed.find("accounts read again") != std::string::npos; })) << printed;
    EXPECT_EQ(loginResult("late", "comer"), 0);

    // A broken file: a warning, and every account still logs in.
    std::ofstream(options.accountsFile, std::ios::app) << "broken line\n";
    EXPECT_TRUE(Until([&] { return printed.find("does not read") != std::string::npos; })) << printed;
    EXPECT_EQ(loginResult("late", "comer"), 0);
    EXPECT_EQ(loginResult("hero", "secret"), 0);
    // A removed file keeps them too.
    std::filesystem::remove(options.accountsFile);
    const auto wait = std::chrono::steady_clock::now() + std::chrono::milliseconds(1200);
    Until([&] { return std::chrono::steady_clock::now() > wait; });
    EXPECT_EQ(loginResult("hero", "secret"), 0);
}

}  // namespace

namespace {

// A table without the plain template row: a spawn by a name no row has is
// refused and the scenario told which row is missing; a name of a row still
// makes its creature.
TEST_F(WorldTest, ASpawnWithoutARowToCarryIsRefusedNamingTheMissingRow) {
    const std::filesystem::path data = dir / "data";
    std::filesystem::create_directories(data);
    std::filesystem::copy(std::filesystem::path(QV_DATA_DIR) / "local", data / "local",
                          std::filesystem::copy_options::recursive);
    const std::filesystem::path npcs = data / "local/common/table/npc.csv";
    std::ifstream in(npcs, std::ios::binary);
    std::string table, line;
    const std::string dropped = std::to_string(QVS_SPAWN_TEMPLATE_NPC) + ",";
    while (std::getline(in, line))
        if (line.rfind(dropped, 0) != 0) table += line + "\n";
    in.close();
    std::ofstream(npcs, std::ios::trunc | std::ios::binary) << table;
    const std::filesystem::path scenario = dir / "spawn_rows.lua";
    std::ofstream(scenario) << "function OnEnter(user, x, y)\n"
                               "    spawn(\"Nobody\", x + 50, y, 3, user)\n"
                               "    spawn(\"\\202\\216\\206\\192\", x - 50, y, 3, user)\n"
                               "end\n";
    options.itemDataDir = data.string();
    options.scenarioFile = scenario.string();
    Start();
    ASSERT_EQ(GetNpcRes(QVS_SPAWN_TEMPLATE_NPC), nullptr);
    InWorld hero = Enter("hero", "secret", "Blade");
    ASSERT_NE(hero.userId, 0);
    EXPECT_TRUE(Until([&] { return printed.find("spawn(\"Nobody\") refused") != std::string::npos; })) << printed;
    EXPECT_NE(printed.find("row " + std::to_string(QVS_SPAWN_TEMPLATE_NPC) + " is missing"), std::string::npos) << printed;
    CGameCreature* made = NextInView(*hero.client);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetAttr().Name, "\xCA\xD8\xCE\xC0");
    EXPECT_EQ(static_cast<CGameNpc*>(made)->GetNpcId(), FindNpcResByName("\xCA\xD8\xCE\xC0"));
}

// A user at no HP dies in every view and stands up again where it fell.
// A beast of a class row that falls: every view gets its corpse's drop list,
// filled from its row (its drop class's item, no owner as no user felled
// it), and the corpse leaves every view after the row's corpse time.
TEST_F(WorldTest, AFallenBeastDropsFromItsRowAndItsCorpseLeavesAfterItsTime) {
    // The sample tables, the wolves' drop class naming an item the item tables hold.
    const std::filesystem::path data = dir / "data";
    std::filesystem::create_directories(data);
    std::filesystem::copy(std::filesystem::path(QV_DATA_DIR) / "local", data / "local",
                          std::filesystem::copy_options::recursive);
    const std::filesystem::path drops = data / "local/cn/item_drop_class.csv";
    std::ifstream in(drops);
    std::string table, line;
    while (std::getline(in, line)) table += (line.rfind("4,", 0) == 0 ? std::string("4,\"1001,10\"\r") : line) + "\n";
    in.close();
    std::ofstream(drops, std::ios::trunc) << table;
    uint32_t skew = 0;
    device.SetTickFunction([&skew] { return qvSysTickMs() + skew; });
    options.itemDataDir = data.string();
    options.scenarioFile = std::string(QV_TESTDATA_DIR) + "/beast_falls.lua";
    Start();
    InWorld hero = Enter("hero", "secret", "Blade");
    InWorld ally = Enter("ally", "friend", "Shield");
    ASSERT_NE(ally.userId, 0);
    const SNpc* row = GetNpcRes(8);
    ASSERT_NE(row, nullptr);

    int32_t wolf = 0;
    for (InWorld* view : {&hero, &ally}) {
        SCOPED_TRACE(view->userId);
        std::optional<Message> drop = NextOf(
            *view->client, [](const Message& m) { return EventOf(m) == g_evQV_S2C_DropItem.GetRemoteID(); });
        ASSERT_TRUE(drop);
        QvMemPacket event = drop->Reader();
        uint16_t index = 0;
        int32_t id = 0;
        const void* block = nullptr;
        int32_t length = 0;
        event.ReadValue(index);
        event.ReadValue(id);
        ASSERT_TRUE(event.ReadBlock(block, length));
        ASSERT_NE(id, 0);
        EXPECT_TRUE(wolf == 0 || wolf == id);
        wolf = id;
        QvMemPacket record;
        ASSERT_TRUE(record.LoadFromBuffer(block, length));
        CNpcDropList list;
        ASSERT_TRUE(list.SerializeWithItems(&record));
        EXPECT_EQ(list.m_nBodyDuration, 5);
        EXPECT_TRUE(list.m_lstOwners.empty());
        int items = 0;
        for (const auto& dropped : list.GetItems()) {
            if (dropped->m_wKind == SDropItem::KIND_MONEY) {
                EXPECT_EQ(dropped->m_nAmount, row->gold);
                continue;
            }
            ASSERT_EQ(dropped->m_wKind, SDropItem::KIND_ITEM);
            ASSERT_NE(dropped->m_pItem, nullptr);
            EXPECT_EQ(dropped->m_pItem->m_ClassId, 1001);
            ++items;
        }
        EXPECT_EQ(items, row->dropItemNum);
    }

    // The corpse leaves both views once the row's corpse time has passed on the server's clock.
    const auto fell = std::chrono::steady_clock::now();
    auto leaves = [&](const Message& m) {
        if (CommandOf(m) != GS_SYNC_GRID_LEAVE) return false;
        QvMemPacket leave = m.Reader();
        uint8_t system = 0;
        uint16_t command = 0;
        std::vector<int32_t> ids;
        return GsSyncReadCommand(&leave, &system, &command) && GsSyncReadGridLeave(&leave, &ids) &&
               std::find(ids.begin(), ids.end(), wolf) != ids.end();
    };
    bool heroSaw = false, allySaw = false;
    uint32_t skewAtLeave = 0;
    ASSERT_TRUE(Until([&] {
        skew += 100;
        for (auto [view, saw] : {std::pair{&hero, &heroSaw}, std::pair{&ally, &allySaw}}) {
            while (!view->client->messages.empty()) {
                if (leaves(view->client->messages.front()) && !*saw) {
                    *saw = true;
                    skewAtLeave = skew;
                }
                view->client->messages.pop_front();
            }
        }
        return heroSaw && allySaw;
    }));
    const auto realMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - fell);
    EXPECT_GE(int64_t(skewAtLeave) + realMs.count(), 5000);
}

TEST_F(WorldTest, AFallenBeastsLootGoesToItsSlayerAloneAndTheScenarioOpensADoor) {
    const std::filesystem::path data = dir / "data";
    std::filesystem::create_directories(data);
    std::filesystem::copy(std::filesystem::path(QV_DATA_DIR) / "local", data / "local",
                          std::filesystem::copy_options::recursive);
    const std::filesystem::path drops = data / "local/cn/item_drop_class.csv";
    std::ifstream in(drops);
    std::string table, line;
    while (std::getline(in, line)) table += (line.rfind("4,", 0) == 0 ? std::string("4,\"1001,10\"\r") : line) + "\n";
    in.close();
    std::ofstream(drops, std::ios::trunc) << table;
    options.itemDataDir = data.string();
    options.scenarioFile = std::string(QV_TESTDATA_DIR) + "/loot_and_door.lua";
    Start();
    InWorld hero = Enter("hero", "secret", "Blade");
    InWorld ally = Enter("ally", "friend", "Shield");
    ASSERT_NE(ally.userId, 0);

    // Both views get the corpse's list: the hero, who felled it, owns it.
    int32_t wolf = 0, dropId = 0;
    for (InWorld* view : {&hero, &ally}) {
        std::optional<Message> drop = NextOf(
            *view->client, [](const Message& m) { return EventOf(m) == g_evQV_S2C_DropItem.GetRemoteID(); });
        ASSERT_TRUE(drop);
        QvMemPacket event = drop->Reader();
        uint16_t index = 0;
        const void* block = nullptr;
        int32_t length = 0;
        event.ReadValue(index);
        event.ReadValue(wolf);
        ASSERT_TRUE(event.ReadBlock(block, length));
        QvMemPacket record;
        ASSERT_TRUE(record.LoadFromBuffer(block, length));
        CNpcDropList list;
        ASSERT_TRUE(list.SerializeWithItems(&record));
        ASSERT_EQ(list.m_lstOwners.size(), 1u);
        EXPECT_EQ(list.m_lstOwners[0].m_nObjectId, hero.userId);
        ASSERT_FALSE(list.GetItems().empty());
        dropId = list.GetItems().front()->m_nId;
    }
    auto isEvent = [](const qv_base::QvEventDef& def) {
        return [&def](const Message& m) { return EventOf(m) == def.GetRemoteID(); };
    };

    // The door of the rebirth row comes into view as a door, and the scenario opens it.
    for (InWorld* view : {&hero, &ally}) {
        int32_t door = 0;
        std::optional<Message> entered = NextOf(*view->client, [&](const Message& m) {
            if (CommandOf(m) != GS_SYNC_GRID_ENTER) return false;
            QvMemPacket enter = m.Reader();
            uint8_t system = 0;
            uint16_t command = 0;
            if (!GsSyncReadCommand(&enter, &system, &command)) return false;
            CGameCreature* made = GsSyncReadCreatureInViewHead(&clientWorld, &enter, nullptr, nullptr, nullptr);
            if (dynamic_cast<CGameDoor*>(made) == nullptr) return false;
            door = made->GetId();
            return true;
        });
        ASSERT_TRUE(entered);
        std::optional<Message> opened = NextOf(*view->client, isEvent(g_evQV_S2C_DoorOpened));
        ASSERT_TRUE(opened);
        QvMemPacket event = opened->Reader();
        uint16_t index = 0;
        int32_t id = 0;
        event.ReadValue(index);
        event.ReadValue(id);
        EXPECT_EQ(id, door);
    }
    auto lootOne = [&](InWorld& who) {
        who.client->Send(ClientEvent(g_evQV_C2S_LootBody_One).U32(uint32_t(wolf)).U32(uint32_t(dropId)));
    };

    // The ally asks to see and take it: nothing comes back before its chat line does.
    ally.client->Send(ClientEvent(g_evQV_C2S_ViewDropItem).U32(uint32_t(wolf)));
    lootOne(ally);
    ally.client->Send(Out().U16(1017).U8(7).U16(uint16_t(g_evc2s_chat.GetRemoteID())).U32(2).Str("").Str("mine?"));
    bool allyGotLoot = false;
    std::optional<Message> echo = NextOf(*ally.client, [&](const Message& m) {
        if (EventOf(m) == g_evQV_S2C_ViewDropItem.GetRemoteID() || EventOf(m) == g_evQV_S2C_LootBody_One.GetRemoteID())
            allyGotLoot = true;
        return m.Id() == 1014;
    });
    ASSERT_TRUE(echo);
    EXPECT_FALSE(allyGotLoot);
    EXPECT_NE(printed.find("may not loot creature " + std::to_string(wolf)), std::string::npos) << printed;

    // The hero sees the list and takes the drop; both views learn it is gone.
    hero.client->Send(ClientEvent(g_evQV_C2S_ViewDropItem).U32(uint32_t(wolf)));
    ASSERT_TRUE(NextOf(*hero.client, isEvent(g_evQV_S2C_ViewDropItem)));
    lootOne(hero);
    for (InWorld* view : {&hero, &ally}) {
        std::optional<Message> taken = NextOf(*view->client, isEvent(g_evQV_S2C_LootBody_One));
        ASSERT_TRUE(taken);
        QvMemPacket event = EventReader(*taken);
        uint16_t index = 0;
        int32_t corpse = 0, drop = 0;
        event.ReadValue(index);
        event.ReadValue(corpse);
        event.ReadValue(drop);
        EXPECT_EQ(corpse, wolf);
        EXPECT_EQ(drop, dropId);
    }

}

// A party that rolls: both members are offered the wolf's item, nobody can
// take it meanwhile, and once both answered the one who rolled takes it.
TEST_F(WorldTest, APartyRollsForTheItemsOfItsKillAndTheRollerTakesIt) {
    const std::filesystem::path data = dir / "data";
    std::filesystem::create_directories(data);
    std::filesystem::copy(std::filesystem::path(QV_DATA_DIR) / "local", data / "local",
                          std::filesystem::copy_options::recursive);
    const std::filesystem::path drops = data / "local/cn/item_drop_class.csv";
    std::ifstream in(drops);
    std::string table, line;
    while (std::getline(in, line)) table += (line.rfind("4,", 0) == 0 ? std::string("4,\"1001,10\"\r") : line) + "\n";
    in.close();
    std::ofstream(drops, std::ios::trunc) << table;
    options.itemDataDir = data.string();
    options.scenarioFile = std::string(QV_TESTDATA_DIR) + "/loot_roll.lua";
    Start();
    InWorld hero = Enter("hero", "secret", "Blade");
    InWorld ally = Enter("ally", "friend", "Shield");
    ASSERT_NE(ally.userId, 0);
    auto isEvent = [](const qv_base::QvEventDef& def) {
        return [&def](const Message& m) { return EventOf(m) == def.GetRemoteID(); };
    };
    // Each member is offered the item, the corpse as the drop's second id.
    int32_t wolf = 0, dropId = 0;
    for (InWorld* view : {&hero, &ally}) {
        std::optional<Message> offer = NextOf(*view->client, isEvent(g_evQV_S2C_Roll));
        ASSERT_TRUE(offer);
        QvMemPacket event = EventReader(*offer);
        uint16_t index = 0;
        int32_t rollId = 0;
        const void* block = nullptr;
        int32_t length = 0;
        event.ReadValue(index);
        event.ReadValue(rollId);
        ASSERT_TRUE(event.ReadBlock(block, length));
        QvMemPacket record;
        ASSERT_TRUE(record.LoadFromBuffer(block, length));
        SDropItem item;
        ASSERT_TRUE(item.Serialize(&record));
        EXPECT_EQ(item.m_wKind, SDropItem::KIND_ITEM);
        EXPECT_EQ(item.m_nServerValueD, CQvLootRolls::ROLL_SECONDS);
        wolf = item.m_nServerValueA;
        dropId = item.m_nId;
    }
    ASSERT_NE(wolf, 0);
    // Held while the roll runs: the ally's grab is not answered.
    ally.client->Send(ClientEvent(g_evQV_C2S_LootBody_One).U32(uint32_t(wolf)).U32(uint32_t(dropId)));
    ally.client->Send(ClientEvent(g_evQV_C2S_UserCancelRoll).U32(uint32_t(wolf)).U32(uint32_t(dropId)));
    hero.client->Send(ClientEvent(g_evQV_C2S_UserRoll).U32(uint32_t(wolf)).U32(uint32_t(dropId)));
    for (InWorld* view : {&hero, &ally}) {
        std::optional<Message> taken = NextOf(*view->client, isEvent(g_evQV_S2C_LootBody_One));
        ASSERT_TRUE(taken);
        QvMemPacket event = EventReader(*taken);
        uint16_t index = 0;
        int32_t corpse = 0, drop = 0;
        event.ReadValue(index);
        event.ReadValue(corpse);
        event.ReadValue(drop);
        EXPECT_EQ(corpse, wolf);
        EXPECT_EQ(drop, dropId);
    }
    // Once: the grab made during the roll took nothing (a chat line marks the end).
    hero.client->Send(Out().U16(1017).U8(7).U16(uint16_t(g_evc2s_chat.GetRemoteID())).U32(2).Str("").Str("mine"));
    for (InWorld* view : {&hero, &ally}) {
        bool again = false;
        std::optional<Message> echo = NextOf(*view->client, [&](const Message& m) {
            if (EventOf(m) == g_evQV_S2C_LootBody_One.GetRemoteID()) again = true;
            return m.Id() == 1014;
        });
        ASSERT_TRUE(echo);
        EXPECT_FALSE(again);
    }
}

TEST_F(WorldTest, AFallenUserDiesAndIsRevived) {
    options.scenarioFile = std::string(QV_TESTDATA_DIR) + "/fell_user.lua";
    options.corpseMs = 50;
    Start();
    InWorld hero = Enter("hero", "secret", "Blade");
    ASSERT_NE(hero.userId, 0);
    std::optional<Message> die =
        NextOf(*hero.client, [](const Message& m) { return EventOf(m) == g_evdaz_cre_die.GetRemoteID(); });
    ASSERT_TRUE(die);
    QvMemPacket in = die->Reader();
    uint16_t index = 0;
    int32_t victim = 0, killer = 0;
    in.ReadValue(index);
    in.ReadValue(victim);
    in.ReadValue(killer);
    EXPECT_EQ(victim, hero.userId);
    EXPECT_NE(killer, 0);
    std::optional<Message> revive =
        NextOf(*hero.client, [](const Message& m) { return EventOf(m) == g_evrevive.GetRemoteID(); });
    ASSERT_TRUE(revive);
    QvMemPacket back = revive->Reader();
    int32_t who = 0;
    back.ReadValue(index);
    back.ReadValue(who);
    EXPECT_EQ(who, hero.userId);
}

// A scenario's beast fells the user at once; with a corpse time of ten
// minutes the revive within the wait can only come from the client's accept,
// which stands the user up at the next tick. A second accept, and a buff removal of an effect the user does
// not have, change nothing.
TEST_F(WorldTest, AUserFelledByTheScenarioStandsUpWhenItAcceptsTheRevive) {
    options.scenarioFile = std::string(QV_TESTDATA_DIR) + "/kill_user.lua";
    options.corpseMs = 600000;
    Start();
    InWorld hero = Enter("hero", "secret", "Blade");
    ASSERT_NE(hero.userId, 0);
    auto isEvent = [](const qv_base::QvEventDef& event) {
        return [&event](const Message& m) { return EventOf(m) == event.GetRemoteID(); };
    };
    ASSERT_TRUE(NextOf(*hero.client, isEvent(g_evdaz_cre_die)));
    ASSERT_TRUE(hero.client->Send(ClientEvent(g_evvuv_skill_effect_remove).U16(77)));
    ASSERT_TRUE(hero.client->Send(ClientEvent(g_evuser_accept_revive)));
    ASSERT_TRUE(hero.client->Send(ClientEvent(g_evuser_accept_revive)));
    std::optional<Message> revive = NextOf(*hero.client, isEvent(g_evrevive));
    ASSERT_TRUE(revive);
    QvMemPacket back = revive->Reader();
    uint16_t index = 0;
    int32_t who = 0;
    back.ReadValue(index);
    back.ReadValue(who);
    EXPECT_EQ(who, hero.userId);
    EXPECT_TRUE(hero.client->IsConnected());
}

}  // namespace

// What the sample scenario says to the player is in the interface's language
// (GBK bytes written as escapes): the merchant's lines and the names of the
// scenario's players and creatures carry no English words; "$username$" is
// the client's own marker.
TEST(SampleScenarioTexts, ThePlayerFacingTextsAreInTheInterfacesLanguage) {
    std::ifstream file(std::string(QV_DATA_DIR) + "/server/sample_scenario.lua", std::ios::binary);
    ASSERT_TRUE(file);
    const std::string script((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    int checked = 0;
    const auto english = [](std::string text) {
        for (size_t at; (at = text.find("$username$")) != std::string::npos;) text.erase(at, 10);
        return std::any_of(text.begin(), text.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); });
    };
    // The first argument of every talk line, stall, mail, trader and spawn by
    // name, and the names of the scripted players.
    for (const char* call : {"talk_line(\"", "stall_holder(\"", "mail(user, \"", "spawn(\"", "trader(\"",
                             "auction_list(\"", "city_war(user, CITY_WAR_AREA, \"", "local FRIEND = \"",
                             "local COMPANION = \"", "local BUYER_NAME = \"", "STUDENT_LEVEL = \"",
                             "GUILD_RECRUIT_LEVEL = \""}) {
        for (size_t at = script.find(call); at != std::string::npos; at = script.find(call, at + 1)) {
            const size_t begin = at + std::strlen(call), end = script.find('"', begin);
            ASSERT_NE(end, std::string::npos);
            const std::string text = script.substr(begin, end - begin);
            if (std::string(call) == "spawn(\"" && text.rfind("Beast", 0) == 0) continue;   // no tables: no language
            EXPECT_FALSE(english(text)) << call << text;
            ++checked;
        }
    }
    EXPECT_GT(checked, 50);
}

// The sample merchant talks: a click on it (the interaction request) brings
// its first page as an NPC dialogue (1016: no names, the data form, the
// merchant's id, the rich text) with a link asking for the second page, which
// the link's Gurl (1019) brings; a goodbye asks nothing, a talk to a creature
// out of view is refused with a warning, and the user stays connected. The
// role's first entry is told to its client, a second one is not.
TEST_F(WorldTest, TheSampleMerchantAnswersATalkAndItsPageLinkWithADialogue) {
    options.itemDataDir = QV_DATA_DIR;
    options.scenarioFile = std::string(QV_DATA_DIR) + "/server/sample_scenario.lua";
    Start();
    InWorld hero = Enter("hero", "secret", "Blade");
    ASSERT_NE(hero.userId, 0);
    const auto firstEntry = [](const Message& m) { return EventOf(m) == g_evQV_FirstEnterWorld.GetRemoteID(); };
    ASSERT_TRUE(NextOf(*hero.client, firstEntry)) << "the role's first entry is told";
    int32_t merchant = 0;
    ASSERT_TRUE(Until([&] {
        while (merchant == 0 && !hero.client->messages.empty()) {
            Message m = std::move(hero.client->messages.front());
            hero.client->messages.pop_front();
            if (CommandOf(m) != GS_SYNC_GRID_ENTER) continue;
            QvMemPacket in = m.Reader();
            uint8_t system = 0;
            uint16_t command = 0;
            EXPECT_TRUE(GsSyncReadCommand(&in, &system, &command));
            CGameCreature* npc = GsSyncReadCreatureInViewHead(&clientWorld, &in, nullptr, nullptr, nullptr);
            if (npc != nullptr && npc->IsNpc() && static_cast<CGameNpc*>(npc)->GetNpcId() == 1) {
                merchant = npc->GetId();
                // Its header names its class: the client's merchant set itself
                // up from his row, errand included (the mark over his head).
                CInteractive* entries = static_cast<CGameNpc*>(npc)->GetInteractive(false);
                EXPECT_TRUE(entries != nullptr && entries->HasEntry("task"));
            }
        }
        return merchant != 0;
    }));
    const auto dialogue = [&](uint32_t& id) -> std::string {
        std::optional<Message> ghttp = NextOf(*hero.client, 1016);
        if (!ghttp) return "(none)";
        QvMemPacket in = ghttp->Reader();
        uint32_t hasNames = 1, isXml = 1;
        const char* text = nullptr;
        in.SerializeBits(&hasNames, 1);
        in.SerializeBits(&isXml, 1);
        if (hasNames != 0 || isXml != 0 || !in.ReadValue(id) || !in.ReadString(text)) return "(unreadable)";
        return text;
    };
    ASSERT_TRUE(hero.client->Send(ClientEvent(g_evQV_C2S_Interactive).U32(uint32_t(merchant))));
    uint32_t id = 0;
    const std::string first = dialogue(id);
    EXPECT_EQ(id, uint32_t(merchant));
    const std::string link = "npc:page?id=" + std::to_string(merchant) + "&n=2";
    EXPECT_NE(first.find("hlink=\"String:" + link + "\""), std::string::npos) << first;
    EXPECT_NE(first.find("hlink=\"String:npc:bye\""), std::string::npos) << first;
    EXPECT_NE(first.find("$username$"), std::string::npos) << first;

    ASSERT_TRUE(hero.client->Send(Out().U16(1019).Str(link)));
    const std::string second = dialogue(id);
    EXPECT_EQ(id, uint32_t(merchant));
    EXPECT_NE(second.find("\xCB\xBF\xB3\xF1"), std::string::npos) << second;   // silk
    EXPECT_EQ(second.find(link), std::string::npos) << second;

    ASSERT_TRUE(hero.client->Send(Out().U16(1019).Str("npc:bye")));
    ASSERT_TRUE(hero.client->Send(ClientEvent(g_evQV_C2S_Interactive).U32(987654u)));
    ASSERT_TRUE(Until([&] { return printed.find("talks to no creature 987654") != std::string::npos; })) << printed;
    for (const Message& m : hero.client->messages) EXPECT_NE(m.Id(), 1016) << "a goodbye asks for nothing";
    EXPECT_FALSE(hero.client->IsDisconnected());

    // Entering again is no first entry: nothing of it comes before the scenario's creatures.
    hero.client->Close();
    ASSERT_TRUE(Until([&] { return server->GetConnectionCount() == 0; }));
    InWorld again = Enter("hero", "secret", "Blade");
    ASSERT_NE(again.userId, 0);
    bool told = false;
    ASSERT_TRUE(NextOf(*again.client, [&](const Message& m) {
        told = told || firstEntry(m);
        return CommandOf(m) == GS_SYNC_GRID_ENTER;
    }));
    EXPECT_FALSE(told);
}
