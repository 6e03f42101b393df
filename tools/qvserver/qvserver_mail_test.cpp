// The scripted server's mail side with two clients of the tests' own kind:
// the scenario's mail and open_mail at entry, a read, the money taken, a
// mail sent to the other role (postage paid) that reaches him at once and
// is kept in the store, the refusals, and a delete.
#include "qvserver_app.h"
#include "qvserver_economy.h"
#include "qvserver_test_util.h"

#include "game_world.h"
#include "gs_item_system.h"
#include "gs_mail.h"
#include "gs_npc.h"
#include "qv_decl_shared_events.h"
#include "qv_declarations.h"
#include "qv_event.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <cstring>
#include <random>

using qv_base::QvArg;
using qv_base::QvMemPacket;
using namespace qvserver_test;

namespace {

// The send form's packet: receiver, title "hi", text "x", then money alone
// as the attachment (none for 0).
bool WriteSendMailPacketForTest(QvMemPacket& packet, const std::string& receiver, uint32_t money) {
    packet.BeginWrite();
    packet.WriteString(receiver.c_str());
    packet.WriteString("hi");
    packet.WriteString("x");
    packet.WriteValue(uint8_t(money != 0 ? 1 : 0));
    if (money != 0) {
        packet.WriteValue(uint8_t(0));
        packet.WriteValue(money);
    }
    return !packet.IsError();
}

struct MailLoopTest : ::testing::Test {
    void SetUp() override {
        systems = std::make_unique<CQvServerSystems>();
        ASSERT_TRUE(qvDeclareAll());
        static_cast<void>(&CGameNpc::s_classType);
        dir = std::filesystem::temp_directory_path() / ("qvserver_mail_" + std::to_string(std::random_device{}()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "accounts.txt") << "hero " << qvDigestHex(Md5Of("secret")) << " -\n"
                                            << "ally " << qvDigestHex(Md5Of("friend")) << " -\n";
        options.accountsFile = (dir / "accounts.txt").string();
        options.rolesFile = (dir / "roles.txt").string();
        options.scenarioFile = (dir / "mail.lua").string();
        // Every role that enters finds a mail with 100 copper and its mailbox open.
        std::ofstream(options.scenarioFile)
            << "function OnEnter(id, x, y) mail(id, \"gm\", \"welcome\", \"text\", 100) open_mail(id, 7) end\n";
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
    Pump Pumping() {
        return [this](const std::function<bool()>& done) {
            return PumpUntil(device, *server, done, std::chrono::seconds(5));
        };
    }
    InWorld Enter(const std::string& account, const std::string& password, const std::string& role) {
        return EnterRoad(device, server->GetLoginPort(), server->GetGamePort(), Pumping(), account, password, role);
    }
    // The next mail message: a command of the mail system (1401 or 1402) or
    // one of its events (1014).
    std::optional<Message> NextMail(RoadClient& client) {
        return NextOf(client, [](const Message& m) {
            return (m.Id() == 1 || m.Id() == 1014) && m.bytes.size() >= 5 && m.bytes[2] == QVS_MAIL_SYSTEM_ID;
        }, Pumping());
    }
    // A 1402's kind and mail.
    static bool ReadOne(const Message& m, int32_t& kind, SMail& mail) {
        QvMemPacket in = m.Reader();
        in.BeginRead();   // the record reads itself only from a packet in read mode
        uint16_t id = 0, command = 0;
        uint8_t system = 0;
        return in.ReadValue(id) && in.ReadValue(system) && in.ReadValue(command) && command == QVS_MAIL_UPDATE_ONE &&
               in.ReadValue(kind) && mail.Serialize(&in);
    }
    static uint16_t EventOf(const Message& m) { return uint16_t(m.bytes[3] | m.bytes[4] << 8); }
    // A mail request as the client's mail system sends it (1017).
    static bool Request(RoadClient& client, const qv_base::QvEventDef& event, int count, const QvArg* args) {
        QvMemPacket body(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
        body.BeginWrite();
        // Written as the client's side writes it; the server's side is put back.
        qv_base::QvEventSet* set = GetServerClientEventSet();
        const uint8_t side = uint8_t(set->GetSide());
        set->SetSide(0);
        const bool written = qv_base::QvEvent::WriteToPacket(&body, &event, count, args);
        set->SetSide(side);
        if (!written) return false;
        return client.Send(Out().U16(1017).U8(QVS_MAIL_SYSTEM_ID).Raw(body.GetBuffer(), size_t(body.GetContentBytes())));
    }
    // The reply event's integer words after the mail id.
    static std::vector<int32_t> ReplyInts(const Message& m, int64_t* mailId) {
        std::vector<int32_t> out;
        size_t at = 5;
        if (mailId != nullptr && m.bytes.size() >= at + 8) {
            std::memcpy(mailId, m.bytes.data() + at, 8);
            at += 8;
        }
        for (; at + 4 <= m.bytes.size(); at += 4) {
            int32_t v = 0;
            std::memcpy(&v, m.bytes.data() + at, 4);
            out.push_back(v);
        }
        return out;
    }

    std::unique_ptr<CQvServerSystems> systems;
    std::filesystem::path dir;
    QvServerOptions options;
    QV_NetDeviceStd device;
    std::unique_ptr<CQvServer> server;
    std::string printed;
};

TEST_F(MailLoopTest, MailsAreReadTakenSentBetweenRolesAndDeleted) {
    Start();
    InWorld hero = Enter("hero", "secret", "Blade");
    ASSERT_NE(hero.userId, 0) << printed;
    // The list at entry (none yet), the scenario's mail, the mailbox opened.
    std::optional<Message> list = NextMail(*hero.client);
    ASSERT_TRUE(list) << printed;
    EXPECT_EQ(list->Id(), 1);
    std::optional<Message> added = NextMail(*hero.client);
    ASSERT_TRUE(added) << printed;
    int32_t kind = 0;
    SMail welcome;
    ASSERT_TRUE(ReadOne(*added, kind, welcome));
    EXPECT_EQ(kind, 1);
    EXPECT_EQ(welcome.title, "welcome");
    EXPECT_EQ(welcome.accessory.money, 100u);
    std::optional<Message> view = NextMail(*hero.client);
    ASSERT_TRUE(view);
    EXPECT_EQ(EventOf(*view), g_evQV_S2C_UserViewMail.GetRemoteID());
    EXPECT_EQ(ReplyInts(*view, nullptr), std::vector<int32_t>{7});

    // Read: the reply with its limit, then the flags.
    int64_t id = int64_t(welcome.mailId);
    {
        const QvArg args[] = {QvArg(&id)};
        ASSERT_TRUE(Request(*hero.client, g_evQV_C2S_UserReadMail, 1, args));
    }
    std::optional<Message> readRep = NextMail(*hero.client);
    ASSERT_TRUE(readRep) << printed;
    EXPECT_EQ(EventOf(*readRep), g_evQV_S2C_UserReadMailRep.GetRemoteID());
    int64_t repId = 0;
    EXPECT_EQ(ReplyInts(*readRep, &repId), std::vector<int32_t>{welcome.limitTime});
    EXPECT_EQ(repId, id);
    std::optional<Message> readOne = NextMail(*hero.client);
    ASSERT_TRUE(readOne);
    SMail flags;
    ASSERT_TRUE(ReadOne(*readOne, kind, flags));
    EXPECT_EQ(kind, 3);
    EXPECT_EQ(flags.read, 1);

    // The money taken; an item it does not have is refused.
    {
        const QvArg money[] = {QvArg(&id), QvArg(1)};
        ASSERT_TRUE(Request(*hero.client, g_evQV_C2S_UserGetAccessory, 2, money));
    }
    std::optional<Message> takeRep = NextMail(*hero.client);
    ASSERT_TRUE(takeRep);
    EXPECT_EQ(EventOf(*takeRep), g_evQV_S2C_UserGetAccessoryRep.GetRemoteID());
    EXPECT_EQ(ReplyInts(*takeRep, &repId), (std::vector<int32_t>{1, 1}));
    std::optional<Message> taken = NextMail(*hero.client);
    ASSERT_TRUE(taken);
    ASSERT_TRUE(ReadOne(*taken, kind, flags));
    EXPECT_EQ(flags.accessory.moneyTaken, 1);
    {
        const QvArg again[] = {QvArg(&id), QvArg(1)};
        ASSERT_TRUE(Request(*hero.client, g_evQV_C2S_UserGetAccessory, 2, again));
    }
    std::optional<Message> twice = NextMail(*hero.client);
    ASSERT_TRUE(twice);
    EXPECT_EQ(ReplyInts(*twice, &repId), (std::vector<int32_t>{1, 0})) << "the money goes once";

    // A mail to the other role: paid, answered with 1, and at his client at once.
    InWorld ally = Enter("ally", "friend", "Ally");
    ASSERT_NE(ally.userId, 0) << printed;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(NextMail(*ally.client));   // his list, welcome, open
    const auto send = [&](const std::string& to, uint32_t money) {
        QvMemPacket mailPacket(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
        EXPECT_TRUE(WriteSendMailPacketForTest(mailPacket, to, money));
        const QvArg args[] = {QvArg(&mailPacket)};
        EXPECT_TRUE(Request(*hero.client, g_evQV_C2S_UserSendMail, 1, args));
        std::optional<Message> rep = NextMail(*hero.client);
        EXPECT_TRUE(rep);
        return rep ? ReplyInts(*rep, nullptr) : std::vector<int32_t>{};
    };
    EXPECT_EQ(send("Ally", 50), std::vector<int32_t>{1});
    std::optional<Message> arrived = NextMail(*ally.client);
    ASSERT_TRUE(arrived) << printed;
    SMail got;
    ASSERT_TRUE(ReadOne(*arrived, kind, got));
    EXPECT_EQ(kind, 1);
    EXPECT_EQ(got.senderName, "Blade");
    EXPECT_EQ(got.title, "hi");
    EXPECT_EQ(got.accessory.money, 50u);
    EXPECT_NE(qvserver_test::ReadFile(options.rolesFile + ".economy").find("mail "), std::string::npos);
    // Refusals: no such role, himself, more than his purse holds.
    EXPECT_EQ(send("Nobody", 0), std::vector<int32_t>{0});
    EXPECT_NE(printed.find("Blade sends a mail to no role"), std::string::npos) << printed;
    EXPECT_EQ(send("Blade", 0), std::vector<int32_t>{0});
    EXPECT_EQ(send("Ally", 1999999999), std::vector<int32_t>{0});
    EXPECT_NE(printed.find("Blade cannot pay for the mail"), std::string::npos) << printed;

    // Delete: the reply and the removal; a second delete fails.
    for (const int32_t expected : {1, 0}) {
        const QvArg args[] = {QvArg(&id)};
        ASSERT_TRUE(Request(*hero.client, g_evQV_C2S_UserDelMail, 1, args));
        std::optional<Message> delRep = NextMail(*hero.client);
        ASSERT_TRUE(delRep);
        EXPECT_EQ(EventOf(*delRep), g_evQV_S2C_UserDelMailRep.GetRemoteID());
        EXPECT_EQ(ReplyInts(*delRep, &repId), std::vector<int32_t>{expected});
        if (expected == 1) {
            std::optional<Message> removed = NextMail(*hero.client);
            ASSERT_TRUE(removed);
            ASSERT_TRUE(ReadOne(*removed, kind, flags));
            EXPECT_EQ(kind, 2);
            EXPECT_EQ(int64_t(flags.mailId), id);
        }
    }
    EXPECT_FALSE(hero.client->IsDisconnected());
}

}  // namespace
