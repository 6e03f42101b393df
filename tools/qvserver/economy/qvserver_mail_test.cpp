// The scripted server's mail side with two clients of the tests' own kind:
// the scenario's mail and open_mail at entry, a read, the money taken, a
// mail sent to the other role (postage paid) that reaches him at once and
// is kept in the store, the refusals, and a delete; with the item tables, an
// item mailed out of the sender's bags, refused into full bags (kept in the
// mail) and taken once a cell is free.
#include "qvserver_app.h"
#include "qvserver_economy.h"
#include "qvserver_test_util.h"

#include "game_world.h"
#include "gs_item_instance.h"
#include "gs_item_system.h"
#include "gs_mail.h"
#include "gs_npc.h"
#include "qv_decl_shared_events.h"
#include "qv_declarations.h"
#include "qv_event.h"
#include "qvserver_items.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <fstream>
#include <cstdlib>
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

// A once-only mail reaches a role at its first entry and never again, also
// after the server started again on the same store.
TEST_F(MailLoopTest, AOnceOnlyMailComesOncePerRoleAcrossRuns) {
    std::ofstream(options.scenarioFile)
        << "function OnEnter(id, x, y) mail_once(id, \"welcome\", \"gm\", \"welcome\", \"text\", 100) open_mail(id, 7) end\n";
    for (int run = 0; run < 2; ++run) {
        Start();
        for (int entry = 0; entry < 2; ++entry) {
            SCOPED_TRACE(testing::Message() << "run " << run << ", entry " << entry);
            InWorld hero = Enter("hero", "secret", "Blade");
            ASSERT_NE(hero.userId, 0) << printed;
            std::optional<Message> list = NextMail(*hero.client);
            ASSERT_TRUE(list) << printed;
            EXPECT_EQ(list->Id(), 1);
            std::optional<Message> next = NextMail(*hero.client);
            ASSERT_TRUE(next) << printed;
            int32_t kind = 0;
            SMail mail;
            const bool first = run == 0 && entry == 0;
            EXPECT_EQ(ReadOne(*next, kind, mail), first) << "the welcome comes at the first entry only";
            EXPECT_EQ(next->Id(), first ? 1 : 1014);
            hero.client->Close();
            ASSERT_TRUE(PumpUntil(device, *server, [&] { return server->GetConnectionCount() == 0; }, std::chrono::seconds(5)));
        }
        server.reset();
        device.Update(0);
    }
    EXPECT_NE(qvserver_test::ReadFile(options.rolesFile + ".economy").find(" welcome\n"), std::string::npos);
}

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
    // The player is shown the reason: a bulletin after the reply.
    std::optional<Message> why = NextOf(*hero.client, [](const Message& m) { return m.Id() == 1020; }, Pumping());
    ASSERT_TRUE(why);
    QvMemPacket whyIn = why->Reader();
    const char* whyText = nullptr;
    ASSERT_TRUE(whyIn.ReadString(whyText) && whyText != nullptr);
    EXPECT_NE(std::string(whyText).find("sends a mail to no role"), std::string::npos) << whyText;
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

// The item moves a client is told of: each updated cell's item (runtime id
// and class) and the count of emptied cells.
struct SBagNotes {
    std::map<uint32_t, int32_t> items;   // runtime id -> class
    int removed = 0;
    uint32_t Find(int32_t classId) const {
        for (auto it = items.rbegin(); it != items.rend(); ++it)
            if (it->second == classId) return it->first;
        return 0;
    }
};

struct MailItemLoopTest : MailLoopTest {
    static constexpr int32_t BLADE = 1002;   // a tradable, uncountable item of the sample tables
    void SetUp() override {
        MailLoopTest::SetUp();
        options.itemDataDir = QV_DATA_DIR;
        // The first role to enter gets a blade and a postman beside him (his
        // id told in a mail's title); the second has his bags filled with blades.
        std::ofstream(options.scenarioFile, std::ios::trunc)
            << "entries = 0\n"
               "function OnEnter(id, x, y)\n"
               "  entries = entries + 1\n"
               "  if entries == 1 then\n"
               "    give_item(id, 1002, 1)\n"
               "    mail(id, \"gm\", tostring(spawn_class(79, x + 60, y, id)), \"postman\", 0)\n"
               "    return\n"
               "  end\n"
               "  for i = 1, 400 do if not give_item(id, 1002, 1) then break end end\n"
               "end\n";
    }
    // Notes an item message of the client's; false for every message.
    static bool Note(const Message& m, SBagNotes& notes) {
        if (m.Id() != 1014 || m.bytes.size() < 5 || m.bytes[2] != QVS_ITEM_SYSTEM_ID) return false;
        QvMemPacket in = m.Reader();
        uint8_t system = 0;
        in.ReadValue(system);
        qv_base::QvEventSet* set = GetServerClientEventSet();
        const uint8_t side = uint8_t(set->GetSide());
        set->SetSide(0);
        qv_base::QvEvent* event = qv_base::QvEvent::ReadFromPacket(&in, set);
        set->SetSide(side);
        qv_base::QvArgWord words[QvArg::MAX_ARG] = {};
        const qv_base::QvEventDef* def = nullptr;
        if (event != nullptr && qv_base::QvEvent::GetEventArgs(event, words, &def)) {
            if (def == &g_evdaz_bag_item_update) {
                auto* packet = reinterpret_cast<QvMemPacket*>(words[3]);
                std::unique_ptr<CItemInstance> item =
                    packet != nullptr ? GetItemSystem()->CreateItemFromPacket(packet, false) : nullptr;
                if (item) notes.items[item->m_RuntimeId] = item->GetClassId();
            } else if (def == &g_evdaz_bag_item_removed) {
                ++notes.removed;
            }
        }
        if (event != nullptr) qv_base::QvEvent::Free(event);
        return false;
    }
    // The next mail message, the item messages before it noted.
    std::optional<Message> NextMailNoting(RoadClient& client, SBagNotes& notes) {
        return NextOf(client, [&notes](const Message& m) {
            Note(m, notes);
            return (m.Id() == 1 || m.Id() == 1014) && m.bytes.size() >= 5 && m.bytes[2] == QVS_MAIL_SYSTEM_ID;
        }, Pumping());
    }
    // Sends a mail carrying the item; the reply's result (-1 when none came).
    int32_t SendItem(RoadClient& from, SBagNotes& notes, const std::string& to, uint32_t runtimeId) {
        QvMemPacket packet(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
        packet.BeginWrite();
        packet.WriteString(to.c_str());
        packet.WriteString("gift");
        packet.WriteString("");
        packet.WriteValue(uint8_t(1));
        packet.WriteValue(uint8_t(1));
        packet.WriteValue(runtimeId);
        packet.WriteValue(uint32_t(0));
        const QvArg args[] = {QvArg(&packet)};
        if (!Request(from, g_evQV_C2S_UserSendMail, 1, args)) return -1;
        std::optional<Message> rep = NextMailNoting(from, notes);
        if (!rep || EventOf(*rep) != g_evQV_S2C_UserSendMailRep.GetRemoteID()) return -1;
        const std::vector<int32_t> ints = ReplyInts(*rep, nullptr);
        return ints.size() == 1 ? ints[0] : -1;
    }
    // Asks for the mail's item; the reply's result (-1 when none came).
    int32_t TakeItem(RoadClient& client, SBagNotes& notes, int64_t mailId) {
        const QvArg args[] = {QvArg(&mailId), QvArg(0)};
        if (!Request(client, g_evQV_C2S_UserGetAccessory, 2, args)) return -1;
        std::optional<Message> rep = NextMailNoting(client, notes);
        int64_t repId = 0;
        if (!rep || EventOf(*rep) != g_evQV_S2C_UserGetAccessoryRep.GetRemoteID()) return -1;
        const std::vector<int32_t> ints = ReplyInts(*rep, &repId);
        return ints.size() == 2 && repId == mailId && ints[0] == 0 ? ints[1] : -1;
    }
    // The next 1402 of the client: its kind and mail.
    bool NextOne(RoadClient& client, SBagNotes& notes, int32_t& kind, SMail& mail) {
        for (int i = 0; i < 8; ++i) {
            std::optional<Message> m = NextMailNoting(client, notes);
            if (!m) return false;
            if (m->Id() == 1 && ReadOne(*m, kind, mail)) return true;
        }
        return false;
    }
};

TEST_F(MailItemLoopTest, AnItemLeavesTheSendersBagsWaitsInTheMailWhileBagsAreFullAndIsTakenOnce) {
    Start();
    InWorld hero = Enter("hero", "secret", "Blade");
    ASSERT_NE(hero.userId, 0) << printed;
    SBagNotes heroNotes, allyNotes;
    ASSERT_TRUE(NextOf(*hero.client, [&](const Message& m) {
        Note(m, heroNotes);
        return heroNotes.Find(BLADE) != 0;
    }, Pumping())) << printed;
    const uint32_t heroBlade = heroNotes.Find(BLADE);
    // The postman's talk opens the mailbox at him.
    int32_t kind = 0;
    SMail postman;
    ASSERT_TRUE(NextOne(*hero.client, heroNotes, kind, postman)) << printed;
    const int32_t postmanId = std::atoi(postman.title.c_str());
    ASSERT_NE(postmanId, 0) << postman.title << " " << printed;
    ASSERT_TRUE(hero.client->Send(
        Out().U16(1016).U16(uint16_t(g_evQV_C2S_Interactive.GetRemoteID())).U32(uint32_t(postmanId))));
    std::optional<Message> view = NextOf(*hero.client, [&](const Message& m) {
        Note(m, heroNotes);
        return m.Id() == 1014 && m.bytes.size() >= 5 && m.bytes[2] == QVS_MAIL_SYSTEM_ID &&
               EventOf(m) == g_evQV_S2C_UserViewMail.GetRemoteID();
    }, Pumping());
    ASSERT_TRUE(view) << printed;
    EXPECT_EQ(ReplyInts(*view, nullptr), std::vector<int32_t>{postmanId});
    InWorld ally = Enter("ally", "friend", "Ally");
    ASSERT_NE(ally.userId, 0) << printed;

    // An item the sender does not hold is refused; his own blade goes, its cell emptied.
    EXPECT_EQ(SendItem(*hero.client, heroNotes, "Ally", 0x7fff0000u), 0);
    EXPECT_NE(printed.find("Blade sends an item it does not hold"), std::string::npos) << printed;
    const int removedBefore = heroNotes.removed;
    EXPECT_EQ(SendItem(*hero.client, heroNotes, "Ally", heroBlade), 1) << printed;
    EXPECT_EQ(heroNotes.removed, removedBefore + 1);
    // Sent twice, the same blade is no longer his.
    EXPECT_EQ(SendItem(*hero.client, heroNotes, "Ally", heroBlade), 0);

    SMail toAlly;
    ASSERT_TRUE(NextOne(*ally.client, allyNotes, kind, toAlly)) << printed;
    EXPECT_EQ(kind, 1);
    ASSERT_TRUE(toAlly.accessory.item);
    EXPECT_EQ(toAlly.accessory.item->GetClassId(), BLADE);
    EXPECT_EQ(toAlly.hasAccessory, 1);

    // The ally's bags are full: refused, the blade stays in the mail.
    const size_t allyItems = allyNotes.items.size();
    ASSERT_GT(allyItems, 0u);
    EXPECT_EQ(TakeItem(*ally.client, allyNotes, int64_t(toAlly.mailId)), 0);
    EXPECT_NE(printed.find("Ally takes an item into full bags"), std::string::npos) << printed;

    // He mails one of his blades to the hero, who takes it into his bags at once.
    const uint32_t allyBlade = allyNotes.Find(BLADE);
    ASSERT_NE(allyBlade, 0u);
    EXPECT_EQ(SendItem(*ally.client, allyNotes, "Blade", allyBlade), 1) << printed;
    SMail toHero;
    ASSERT_TRUE(NextOne(*hero.client, heroNotes, kind, toHero)) << printed;
    ASSERT_TRUE(toHero.accessory.item);
    const size_t heroItems = heroNotes.items.size();
    EXPECT_EQ(TakeItem(*hero.client, heroNotes, int64_t(toHero.mailId)), 1) << printed;
    EXPECT_EQ(heroNotes.items.size(), heroItems + 1) << "the blade reaches a cell of his bags";
    SMail changed;
    ASSERT_TRUE(NextOne(*hero.client, heroNotes, kind, changed));
    EXPECT_EQ(kind, 3);
    EXPECT_EQ(changed.accessory.itemTaken, 1);
    EXPECT_FALSE(changed.accessory.item) << "a taken item is not sent again";

    // A cell free now, the ally's mail gives its blade up once.
    EXPECT_EQ(TakeItem(*ally.client, allyNotes, int64_t(toAlly.mailId)), 1) << printed;
    EXPECT_EQ(allyNotes.items.size(), allyItems + 1);
    ASSERT_TRUE(NextOne(*ally.client, allyNotes, kind, changed));
    EXPECT_EQ(kind, 3);
    EXPECT_EQ(changed.mailId, toAlly.mailId);
    EXPECT_EQ(changed.accessory.itemTaken, 1);
    EXPECT_EQ(TakeItem(*ally.client, allyNotes, int64_t(toAlly.mailId)), 0);
    EXPECT_NE(printed.find("Ally takes an item the mail does not have"), std::string::npos) << printed;
    EXPECT_FALSE(hero.client->IsDisconnected());
    EXPECT_FALSE(ally.client->IsDisconnected());
}

}  // namespace
