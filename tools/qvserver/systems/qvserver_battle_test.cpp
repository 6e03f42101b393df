// Two clients on loopback with the battle client's requests (CGsBattleClt,
// in this process, as their sender) and the server's battle events read back
// by name and arguments: a scripted rival's invitation accepted and the duel
// fought out to its end, PK mode requests granted or refused, and a duel
// between two users refused, agreed and cancelled when one leaves the world.
#include "qvserver_app.h"
#include "qvserver_battle.h"
#include "qvserver_test_util.h"
#include "qvserver_world.h"

#include "game_test_fixture.h"
#include "gs_battle_clt.h"
#include "qv_decl_shared_events.h"
#include "qv_event_queue.h"
#include "qv_event_remote.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using qv_base::QvMemPacket;
using namespace qvserver_test;

namespace {

// The battle client's requests go out as 1017 with its system id.
class CBattleLoopSender : public qv_base::QvEventRemoteSender {
public:
    // Requests are encoded against the event set that the in-process server also uses, which is
    // why Ask has to switch the set's side around each one.
    CBattleLoopSender() : QvEventRemoteSender(GetServerClientEventSet()) {}
    QvMemPacket* GetPacket(qv_base::QvArgWord, const qv_base::QvEventDef*) override {
        // The same member packet is handed out for every request, so one request must be sent
        // before the next is begun.
        packet.BeginWrite();
        return &packet;
    }
    bool Send(qv_base::QvArgWord, const qv_base::QvEventDef*, QvMemPacket* p) override {
        // Without a connection the request fails here instead of reaching a null pointer. The
        // leading U16 and U8 are the message id and the system id, followed by the event's own
        // bytes.
        return connection != nullptr &&
               connection->Send(Out().U16(1017).U8(QVS_BATTLE_SYSTEM_ID).Raw(p->GetBuffer(), size_t(p->GetContentBytes())));
    }
    QvMemPacket packet{QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS};
    // Borrowed from the player's unique_ptr: set it after the connection has been moved in, and
    // clear it when the connection is dropped in mid-test.
    RoadClient* connection = nullptr;
};

struct SBattlePlayer {
    std::unique_ptr<RoadClient> connection;
    int32_t id = 0;
    CGsBattleClt battle;
    CBattleLoopSender sender;
    // The battle events heard: "daz_duel_begin 7 3" (the integer arguments).
    std::vector<std::string> events;
    // Counts messages rather than health lost: Read adds one for each message 1 of the skill
    // system.
    int damages = 0;   // damage lists naming this player
};

struct BattleLoopTest : game_test::GameTest {
    void SetUp() override {
        GameTest::SetUp();
        // The random suffix gives each run its own directory, so accounts and roles left by
        // another run are not picked up.
        dir = std::filesystem::temp_directory_path() / ("qvserver_battle_" + std::to_string(std::random_device{}()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        // The digest must be that of the password Enter passes, "secret", or the login does not
        // match the account.
        std::ofstream(dir / "accounts.txt") << "ann " << qvDigestHex(Md5Of("secret")) << " -\n"
                                            << "bob " << qvDigestHex(Md5Of("secret")) << " -\n";
        options.accountsFile = (dir / "accounts.txt").string();
        options.rolesFile = (dir / "roles.txt").string();
        options.scenarioFile = std::string(QV_TESTDATA_DIR) + "/battle.lua";
        ASSERT_TRUE(device.Init(nullptr));
        // The server's printed lines are collected because the tests recognise a refusal by its
        // text there.
        server = std::make_unique<CQvServer>(device, [this](const std::string& line) { printed += line + "\n"; });
        std::string error;
        ASSERT_TRUE(server->Start(options, error)) << error;
        for (SBattlePlayer& player : players) player.battle.SetRemoteSender(&player.sender);
    }
    void TearDown() override {
        // Senders are detached before the connections go, since each sender holds a bare pointer
        // to its player's connection.
        for (SBattlePlayer& player : players) {
            player.battle.SetRemoteSender(nullptr);
            player.connection.reset();
        }
        // The server was built on the device, so it is destroyed while the device is still up.
        server.reset();
        device.Update(0);
        device.Shutdown();
        std::filesystem::remove_all(dir);
        GameTest::TearDown();
    }
    // Both players' queues are drained before each check, so a condition sees the events that have
    // arrived so far. The result is false when the time runs out, which one test relies on.
    bool Until(const std::function<bool()>& done, int seconds = 8) {
        return PumpUntil(device, *server, [&] {
            for (SBattlePlayer& player : players) Read(player);
            return done();
        }, std::chrono::seconds(seconds));
    }
    // Logs in with PumpUntil directly, as the new client belongs to no player yet and Read could
    // not drain it. Messages left over from the entry move along with the client and are read by
    // the next Until.
    void Enter(SBattlePlayer& player, const char* account, const char* role) {
        InWorld in = EnterRoad(device, server->GetLoginPort(), server->GetGamePort(), [this](const std::function<bool()>& done) {
            return PumpUntil(device, *server, done, std::chrono::seconds(8));
        }, account, "secret", role);
        ASSERT_NE(in.userId, 0) << printed;
        player.connection = std::move(in.client);
        player.id = in.userId;
        player.sender.connection = player.connection.get();
    }
    // Empties the player's queue, counting damage lists and turning battle events into text lines.
    // A player whose connection was dropped is skipped, so Until keeps working after one has left.
    void Read(SBattlePlayer& player) {
        if (!player.connection) return;
        qv_base::QvEventSet* set = GetServerClientEventSet();
        while (!player.connection->messages.empty()) {
            Message m = std::move(player.connection->messages.front());
            player.connection->messages.pop_front();
            // Byte 2 follows the two-byte message id and holds the system id; the size check keeps
            // the index in range.
            if (m.Id() == 1 && m.bytes.size() > 2 && m.bytes[2] == QVS_SKILL_SYSTEM_ID) ++player.damages;
            if (m.Id() != 1014 || m.bytes.size() < 3 || m.bytes[2] != QVS_BATTLE_SYSTEM_ID) continue;
            QvMemPacket in = m.Reader();
            uint8_t system = 0;
            // The system byte has to be consumed first, as the event's bytes start right after it.
            in.ReadValue(system);
            // Client and server share one event set in this process. Side 0 is needed to read what
            // the server wrote, and side 1 is put back before the assertions, so a failed one does
            // not leave the set on the client's side.
            set->SetSide(0);
            qv_base::QvEvent* event = qv_base::QvEvent::ReadFromPacket(&in, set);
            set->SetSide(1);
            ASSERT_NE(event, nullptr);
            qv_base::QvArgWord words[qv_base::QvArg::MAX_ARG] = {};
            const qv_base::QvEventDef* def = nullptr;
            ASSERT_TRUE(qv_base::QvEvent::GetEventArgs(event, words, &def));
            std::string line = def->GetName();
            // Each word is cut to 32 bits and printed as signed, so 4294967295 reads as -1. This
            // suits integer arguments only.
            for (int i = 0; i < def->GetArgCount(); ++i) line += " " + std::to_string(int32_t(uint32_t(words[i])));
            player.events.push_back(line);
            qv_base::QvEvent::Free(event);
        }
    }
    // A request written as the client writes it.
    void Ask(const std::function<void()>& request) {
        // The sender passes the request on within the call, so the server's side can be restored
        // as soon as it returns.
        qv_base::QvEventSet* set = GetServerClientEventSet();
        set->SetSide(0);
        request();
        set->SetSide(1);
    }
    bool Heard(SBattlePlayer& player, const std::string& line) {
        // Matches the whole line against everything heard since entering, so a repeated event is
        // satisfied by its first occurrence.
        return std::find(player.events.begin(), player.events.end(), line) != player.events.end();
    }
    static std::string Id(int32_t id) { return std::to_string(id); }

    std::string printed;
    std::filesystem::path dir;
    QvServerOptions options;
    QV_NetDeviceStd device;
    std::unique_ptr<CQvServer> server;
    SBattlePlayer players[2];
};

TEST_F(BattleLoopTest, ARivalsDuelIsFoughtOutAndPkModesAreGrantedOrRefused) {
    SBattlePlayer& ann = players[0];
    Enter(ann, "ann", "Ann");
    ASSERT_TRUE(Until([&] { return !ann.events.empty(); })) << printed;
    const std::string invite = ann.events.front();
    // Searching backwards from position 0 makes this a prefix test. The number after the first
    // space is the inviter: "daz_duel_other_invite 7" gives rival 7.
    ASSERT_EQ(invite.rfind("daz_duel_other_invite ", 0), 0u) << invite;
    const int32_t rival = std::stoi(invite.substr(invite.find(' ') + 1));
    ASSERT_NE(rival, ann.id);

    // PK modes: granted within 0 to 4, refused past them.
    Ask([&] { (void)ann.battle.RequestPkMode(3); });
    ASSERT_TRUE(Until([&] { return Heard(ann, "daz_pkmode_changed 3"); })) << printed;
    Ask([&] { (void)ann.battle.RequestPkMode(9); });
    // A refused mode sends no event to wait for, so the server's warning marks the moment when the
    // absence of a grant can be checked.
    ASSERT_TRUE(Until([&] { return printed.find("PK mode 9, which is none") != std::string::npos; })) << printed;
    EXPECT_FALSE(Heard(ann, "daz_pkmode_changed 9"));

    // An answer to an invitation never made is refused; the rival's is taken.
    Ask([&] { (void)ann.battle.OnAcceptDuel(uint32_t(rival + 1000)); });
    ASSERT_TRUE(Until([&] { return printed.find("that it never had") != std::string::npos; })) << printed;
    Ask([&] { (void)ann.battle.OnAcceptDuel(uint32_t(rival)); });
    // The inviter comes first in the event, here the rival.
    ASSERT_TRUE(Until([&] { return Heard(ann, "daz_duel_begin " + Id(rival) + " " + Id(ann.id)); })) << printed;
    // No blow during the countdown; then the rival strikes until Ann is beaten.
    const int damagesAtBegin = ann.damages;
    // Blows of a fifth take full health through 80, 60 and 40 to 20 percent, so four are needed.
    // With the 3 s countdown and 1 s between blows that comes close to the default 8 s, hence the
    // longer limit.
    ASSERT_TRUE(Until([&] { return Heard(ann, "daz_duel_end 1 " + Id(rival) + " " + Id(ann.id)); }, 20)) << printed;
    EXPECT_GE(ann.damages - damagesAtBegin, 4);
    // Another duel may start at once.
    Ask([&] { (void)ann.battle.SendRemoteEvent(0, &g_evvuv_duel_invite, rival); });
    ASSERT_TRUE(Until([&] { return Heard(ann, "daz_duel_other_response " + Id(rival) + " 1"); })) << printed;
    // Ann invited this time, so her id leads and the line differs from the first duel's. The count
    // is taken without another wait and relies on the begin having been read along with the
    // answer.
    EXPECT_EQ(std::count(ann.events.begin(), ann.events.end(), "daz_duel_begin " + Id(ann.id) + " " + Id(rival)), 1);
}

TEST_F(BattleLoopTest, TwoUsersDuelOnlyWhenAskedAndTheDuelEndsWhenOneLeaves) {
    SBattlePlayer& ann = players[0];
    SBattlePlayer& bob = players[1];
    Enter(ann, "ann", "Ann");
    Enter(bob, "bob", "Bob");
    ASSERT_TRUE(Until([&] { return !ann.events.empty(); })) << printed;
    // Refused, then agreed.
    Ask([&] { (void)ann.battle.SendRemoteEvent(0, &g_evvuv_duel_invite, bob.id); });
    ASSERT_TRUE(Until([&] { return Heard(bob, "daz_duel_other_invite " + Id(ann.id)); })) << printed;
    Ask([&] { (void)bob.battle.OnRefuseDuel(uint32_t(ann.id)); });
    // The answer names the one who gave it, then 0 for refused.
    ASSERT_TRUE(Until([&] { return Heard(ann, "daz_duel_other_response " + Id(bob.id) + " 0"); })) << printed;
    // A user invites himself: refused.
    Ask([&] { (void)ann.battle.SendRemoteEvent(0, &g_evvuv_duel_invite, ann.id); });
    ASSERT_TRUE(Until([&] { return printed.find("no such duellist") != std::string::npos; })) << printed;
    Ask([&] { (void)ann.battle.SendRemoteEvent(0, &g_evvuv_duel_invite, bob.id); });
    // The second invitation reads exactly like the first, so Heard would succeed at once; the
    // number of Bob's events is awaited instead. This needs the scenario to send Bob no battle
    // event of its own.
    ASSERT_TRUE(Until([&] { return bob.events.size() >= 2; })) << printed;
    Ask([&] { (void)bob.battle.OnAcceptDuel(uint32_t(ann.id)); });
    const std::string begin = "daz_duel_begin " + Id(ann.id) + " " + Id(bob.id);
    ASSERT_TRUE(Until([&] { return Heard(ann, begin) && Heard(bob, begin); })) << printed;
    // Neither is a scripted duellist: no blows of the server's.
    const int before = ann.damages;
    // Passes only by timing out. Five seconds outlast the 3 s countdown and the 1 s blow interval,
    // so a blow by the server would have shown.
    ASSERT_FALSE(Until([&] { return ann.damages > before; }, 5));
    // Destroying the connection is how Bob leaves the world; his sender's pointer is cleared
    // because it would dangle.
    bob.connection.reset();
    bob.sender.connection = nullptr;
    // Ann is both the inviter and the one who stays, so her leading place does not show which of
    // the two decides the order.
    ASSERT_TRUE(Until([&] { return Heard(ann, "daz_duel_end 0 " + Id(ann.id) + " " + Id(bob.id)); })) << printed;
}

}  // namespace
