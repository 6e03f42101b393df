// Pets against the scripted server: the scenario tames a sample monster for
// a user, summons and feeds it; the user's client gets the pet list and its
// combat pet, a second client sees the pet as an NPC with its master's name,
// and once dismissed it is gone from both.
#include "qvserver_app.h"
#include "qvserver_pet.h"
#include "qvserver_test_util.h"
#include "qvserver_world.h"

#include "game_world.h"
#include "gs_npc.h"
#include "gs_pet_clt.h"
#include "gs_sync_commands.h"
#include "gs_sync_formats.h"
#include "qv_declarations.h"
#include "qv_decl_shared_events.h"
#include "qv_event_remote.h"
#include "res_loader.h"
#include "res_npc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>

using qv_base::QvMemPacket;
using namespace qvserver_test;

namespace {

// The pet bar's orders go out as the client's own events (1016).
class CPetOrderSender : public qv_base::QvEventRemoteSender {
public:
    CPetOrderSender() : QvEventRemoteSender(GetServerClientEventSet()) {}
    QvMemPacket* GetPacket(qv_base::QvArgWord, const qv_base::QvEventDef*) override {
        packet.BeginWrite();
        return &packet;
    }
    bool Send(qv_base::QvArgWord, const qv_base::QvEventDef*, QvMemPacket* p) override {
        if (connection == nullptr) return false;
        // 1017 carries the pet system's id before the event.
        return messageId == 1016 ? connection->Send(Out().U16(1016).Raw(p->GetBuffer(), size_t(p->GetContentBytes())))
                                 : connection->Send(Out().U16(1017).U8(QVS_PET_SYSTEM_ID).Raw(
                                       p->GetBuffer(), size_t(p->GetContentBytes())));
    }
    // Sends the event as the client writes it.
    template <class... A>
    bool Order(const qv_base::QvEventDef& event, A... args) {
        qv_base::QvEventSet* set = GetServerClientEventSet();
        set->SetSide(0);
        qv_base::QvObject from;
        from.SetRemoteSender(this);
        const bool sent = from.SendRemoteEvent(0, &event, args...);
        set->SetSide(1);
        return sent;
    }
    QvMemPacket packet{QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS};
    RoadClient* connection = nullptr;
    uint16_t messageId = 1016;
};

// The system and command of a message 1 (0 for any other message).
uint8_t PetSystemOf(const Message& m) { return m.Id() == 1 && m.bytes.size() >= 5 ? m.bytes[2] : 0; }
uint16_t PetCommandOf(const Message& m) { return m.Id() == 1 && m.bytes.size() >= 5 ? uint16_t(m.bytes[3] | m.bytes[4] << 8) : 0; }

struct PetServerTest : ::testing::Test {
    void SetUp() override {
        systems = std::make_unique<CQvServerSystems>();
        ASSERT_TRUE(qvDeclareAll());
        dir = std::filesystem::temp_directory_path() / ("qvserver_pet_" + std::to_string(std::random_device{}()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "accounts.txt") << "hero " << qvDigestHex(Md5Of("secret")) << " -\n"
                                            << "ally " << qvDigestHex(Md5Of("friend")) << " -\n";
        options.accountsFile = (dir / "accounts.txt").string();
        options.rolesFile = (dir / "roles.txt").string();
        options.itemDataDir = QV_DATA_DIR;
        options.scenarioFile = std::string(QV_TESTDATA_DIR) + "/pet_tame.lua";
        ASSERT_TRUE(device.Init(nullptr));
        for (uint16_t id : {1005, 1006, 1008, 1009, 1010, 1011, 1012}) clientWorld.AllowWireClass(id);
    }
    void Start() {
        server = std::make_unique<CQvServer>(device, [this](const std::string& line) { printed += line + "\n"; });
        std::string error;
        ASSERT_TRUE(server->Start(options, error)) << error;
    }
    void TearDown() override {
        clientWorld.Shutdown();
        server.reset();
        device.Update(0);
        device.Shutdown();
        systems.reset();
        std::filesystem::remove_all(dir);
    }
    bool Until(const std::function<bool()>& done) {
        return PumpUntil(device, *server, done, std::chrono::seconds(5));
    }
    Pump Pumping() {
        return [this](const std::function<bool()>& done) { return Until(done); };
    }
    std::optional<Message> NextOf(RoadClient& client, uint8_t system, uint16_t command) {
        return qvserver_test::NextOf(
            client, [=](const Message& m) { return PetSystemOf(m) == system && PetCommandOf(m) == command; }, Pumping());
    }
    // The pet list after a 201: read as the client's pet system reads it.
    std::string PetList(const Message& m) {
        QvMemPacket in = m.Reader();
        uint8_t system = 0;
        uint16_t command = 0;
        EXPECT_TRUE(GsSyncReadCommand(&in, &system, &command));
        SUserPetData data;
        EXPECT_TRUE(data.ReadPets(&in));
        return CGameSystemPetClt::DescribePets(data);
    }

    std::unique_ptr<CQvServerSystems> systems;
    std::filesystem::path dir;
    QvServerOptions options;
    QV_NetDeviceStd device;
    std::unique_ptr<CQvServer> server;
    std::string printed;
    CGameWorld clientWorld;
};

TEST_F(PetServerTest, ATamedWolfIsSummonedFedSeenAndDismissed) {
    Start();
    InWorld trainer = EnterRoad(device, server->GetLoginPort(), server->GetGamePort(), Pumping(), "hero", "secret",
                                "Tamer", 4, 0);
    ASSERT_NE(trainer.userId, 0) << printed;

    // Tamed: the list holds the wolf, carried, as a new pet.
    std::optional<Message> tamed = NextOf(*trainer.client, QVS_PET_SYSTEM_ID, QVS_PET_UPDATE_LIST);
    ASSERT_TRUE(tamed) << printed;
    const std::string wolf = GetNpcRes(8) != nullptr ? GetNpcRes(8)->name : "";
    EXPECT_EQ(PetList(*tamed), "pet 1 \"" + wolf + "\" npc 8 level 5, enjoy 50, close 0, carried\n");
    ASSERT_TRUE(NextOf(*trainer.client, QVS_PET_SYSTEM_ID, QVS_PET_UPDATE_PUPPET));

    // Summoned: the sync system's pet data names the combat pet, with its pet block.
    std::optional<Message> summoned = NextOf(*trainer.client, QVS_SYNC_SYSTEM_ID, GS_SYNC_UPDATE_PET_DATA);
    ASSERT_TRUE(summoned);
    QvMemPacket in = summoned->Reader();
    uint8_t system = 0;
    uint16_t command = 0;
    ASSERT_TRUE(GsSyncReadCommand(&in, &system, &command));
    SGsPetIds ids;
    ASSERT_TRUE(GsSyncReadPetIds(&in, &ids));
    EXPECT_NE(ids.m_nCombatId, 0);
    EXPECT_EQ(ids.m_nNoncombatId, 0);
    uint8_t flag = 0;
    ASSERT_TRUE(GsGetU8(&in, &flag));
    ASSERT_EQ(flag, 1);
    SGsPetData petData;
    ASSERT_TRUE(GsSyncReadPetData(&in, &petData));
    EXPECT_EQ(petData.m_nKind, 1);
    EXPECT_EQ(petData.m_nEnjoy, 50);

    // Fed: the list again, with the rates raised.
    std::optional<Message> fed = NextOf(*trainer.client, QVS_PET_SYSTEM_ID, QVS_PET_UPDATE_LIST);
    ASSERT_TRUE(fed);
    EXPECT_EQ(PetList(*fed), "pet 1 \"" + wolf + "\" npc 8 level 5, enjoy 60, close 100, carried\n");

    // A second user sees the pet enter as an NPC with its pet block and master.
    InWorld watcher = EnterRoad(device, server->GetLoginPort(), server->GetGamePort(), Pumping(), "ally", "friend",
                                "Watcher", 0, 0);
    ASSERT_NE(watcher.userId, 0);
    CGameNpc* seen = nullptr;
    ASSERT_TRUE(qvserver_test::NextOf(
        *watcher.client,
        [&](const Message& m) {
            if (PetCommandOf(m) != GS_SYNC_GRID_ENTER) return false;
            QvMemPacket view = m.Reader();
            uint8_t s = 0;
            uint16_t c = 0;
            if (!GsSyncReadCommand(&view, &s, &c)) return false;
            auto* npc = dynamic_cast<CGameNpc*>(GsSyncReadCreatureInViewHead(&clientWorld, &view, nullptr, nullptr, nullptr));
            if (npc == nullptr || npc->GetId() != ids.m_nCombatId) return false;
            seen = npc;
            return true;
        },
        Pumping()));
    ASSERT_NE(seen, nullptr);
    EXPECT_TRUE(seen->IsUserPet());
    EXPECT_EQ(seen->GetPetFields().m_strMasterName, "Tamer");
    EXPECT_EQ(seen->GetAttr().Name, wolf);

    // Dismissed on the next tick: it leaves both views, and the list keeps its record.
    for (RoadClient* client : {trainer.client.get(), watcher.client.get()}) {
        ASSERT_TRUE(qvserver_test::NextOf(
            *client,
            [&](const Message& m) {
                if (PetCommandOf(m) != GS_SYNC_GRID_LEAVE) return false;
                QvMemPacket leave = m.Reader();
                uint8_t s = 0;
                uint16_t c = 0;
                std::vector<int32_t> gone;
                return GsSyncReadCommand(&leave, &s, &c) && GsSyncReadGridLeave(&leave, &gone) &&
                       std::find(gone.begin(), gone.end(), ids.m_nCombatId) != gone.end();
            },
            Pumping()))
            << printed;
    }
    std::optional<Message> kept = NextOf(*trainer.client, QVS_PET_SYSTEM_ID, QVS_PET_UPDATE_LIST);
    ASSERT_TRUE(kept);
    EXPECT_EQ(PetList(*kept), "pet 1 \"" + wolf + "\" npc 8 level 5, enjoy 60, close 100, carried\n");
    EXPECT_EQ(printed.find("was not"), std::string::npos) << printed;
}

// The pet bar's orders: the mode comes back in the carried record's state
// form; an attack on a creature that is not there, or a skill the pet lacks,
// changes nothing and is warned about; following is accepted quietly.
TEST_F(PetServerTest, TheSummonedPetObeysThePetBar) {
    Start();
    InWorld trainer = EnterRoad(device, server->GetLoginPort(), server->GetGamePort(), Pumping(), "hero", "secret",
                                "Tamer", 4, 0);
    ASSERT_NE(trainer.userId, 0) << printed;
    ASSERT_TRUE(NextOf(*trainer.client, QVS_SYNC_SYSTEM_ID, GS_SYNC_UPDATE_PET_DATA)) << printed;
    CPetOrderSender orders;
    orders.connection = trainer.client.get();

    ASSERT_TRUE(orders.Order(g_evQV_PetState, int32_t(0)));
    std::optional<Message> state = NextOf(*trainer.client, QVS_PET_SYSTEM_ID, QVS_PET_UPDATE_ONE);
    ASSERT_TRUE(state) << printed;
    QvMemPacket in = state->Reader();
    uint8_t system = 0, form = 9;
    uint16_t command = 0;
    int32_t slot = 0;
    ASSERT_TRUE(GsSyncReadCommand(&in, &system, &command));
    ASSERT_TRUE(in.ReadValue(form));
    ASSERT_TRUE(in.ReadValue(slot));
    EXPECT_EQ(form, 1);
    EXPECT_EQ(slot, 1);
    SPetRecord record;
    record.m_byMode = 1;
    ASSERT_TRUE(record.SerializeState(&in));
    EXPECT_EQ(record.m_byMode, 0) << "passive";
    EXPECT_EQ(record.m_nSlotId, 1);

    struct Case {
        const qv_base::QvEventDef* event;
        int32_t a, b;
        const char* warned;   // null: accepted without a word
    };
    const Case cases[] = {{&g_evQV_PetCommand, 0, 999999, "cannot attack creature 999999"},
                          {&g_evQV_PetUseSKill, 4242, 0, "has no skill 4242"},
                          {&g_evQV_PetCommand, 1, 0, nullptr}};
    for (const Case& c : cases) {
        const size_t before = printed.size();
        ASSERT_TRUE(orders.Order(*c.event, c.a, c.b));
        // The mode again, so the order before it has surely been read.
        ASSERT_TRUE(orders.Order(g_evQV_PetState, int32_t(1)));
        ASSERT_TRUE(NextOf(*trainer.client, QVS_PET_SYSTEM_ID, QVS_PET_UPDATE_ONE)) << printed;
        const std::string said = printed.substr(before);
        if (c.warned != nullptr) {
            EXPECT_NE(said.find(c.warned), std::string::npos) << said;
        } else {
            EXPECT_EQ(said.find("pets:"), std::string::npos) << said;
        }
    }
}

// The storage and rename requests of the pet windows, each answered with
// the pet list; those that cannot be met are warned about.
TEST_F(PetServerTest, StoreCarryRenameAndFreeAnswerWithTheList) {
    Start();
    InWorld trainer = EnterRoad(device, server->GetLoginPort(), server->GetGamePort(), Pumping(), "hero", "secret",
                                "Tamer", 4, 0);
    ASSERT_NE(trainer.userId, 0) << printed;
    ASSERT_TRUE(NextOf(*trainer.client, QVS_SYNC_SYSTEM_ID, GS_SYNC_UPDATE_PET_DATA)) << printed;
    CPetOrderSender requests;
    requests.connection = trainer.client.get();
    requests.messageId = 1017;
    std::string last;   // the last list seen
    auto listSaying = [&](const std::string& text) {
        return qvserver_test::NextOf(
                   *trainer.client,
                   [&](const Message& m) {
                       if (PetSystemOf(m) != QVS_PET_SYSTEM_ID || PetCommandOf(m) != QVS_PET_UPDATE_LIST) return false;
                       last = PetList(m);
                       return last == text;
                   },
                   Pumping())
            .has_value();
    };
    ASSERT_TRUE(requests.Order(g_evQV_C2S_RenamePet, "Rex"));
    EXPECT_TRUE(listSaying("pet 1 \"Rex\" npc 8 level 5, enjoy 60, close 100, carried\n")) << printed;
    ASSERT_TRUE(requests.Order(g_evQV_C2S_SavePet));
    EXPECT_TRUE(listSaying("pet 1 \"Rex\" npc 8 level 5, enjoy 60, close 100\n")) << last << printed;
    ASSERT_TRUE(requests.Order(g_evQV_C2S_CarryPet, int32_t(1)));
    EXPECT_TRUE(listSaying("pet 1 \"Rex\" npc 8 level 5, enjoy 60, close 100, carried\n")) << printed;
    ASSERT_TRUE(requests.Order(g_evQV_C2S_RenamePet, "elevenbytes"));
    ASSERT_TRUE(requests.Order(g_evQV_C2S_FreePet, int32_t(2)));
    ASSERT_TRUE(requests.Order(g_evQV_C2S_FreeCurrentPet));
    EXPECT_TRUE(listSaying("no pets\n")) << printed;
    EXPECT_NE(printed.find("gives a pet name of 11 bytes"), std::string::npos) << printed;
    EXPECT_NE(printed.find("frees no pet 2"), std::string::npos) << printed;
}

// Talking to the pet keeper (its row's function "pet") opens the storage
// window: the pet system's "QV_S2C_PetView" with the keeper's id.
TEST_F(PetServerTest, TheKeeperOpensTheStorageWindow) {
    options.scenarioFile = std::string(QV_TESTDATA_DIR) + "/pet_keeper.lua";
    Start();
    InWorld user = EnterRoad(device, server->GetLoginPort(), server->GetGamePort(), Pumping(), "hero", "secret",
                             "Tamer", 4, 0);
    ASSERT_NE(user.userId, 0) << printed;
    int32_t keeper = 0;
    ASSERT_TRUE(qvserver_test::NextOf(
        *user.client,
        [&](const Message& m) {
            if (PetCommandOf(m) != GS_SYNC_GRID_ENTER) return false;
            QvMemPacket view = m.Reader();
            uint8_t s = 0;
            uint16_t c = 0;
            if (!GsSyncReadCommand(&view, &s, &c)) return false;
            auto* npc = dynamic_cast<CGameNpc*>(GsSyncReadCreatureInViewHead(&clientWorld, &view, nullptr, nullptr, nullptr));
            if (npc == nullptr || npc->GetNpcId() != 39) return false;
            keeper = npc->GetId();
            return true;
        },
        Pumping()))
        << printed;
    CPetOrderSender talk;
    talk.connection = user.client.get();
    ASSERT_TRUE(talk.Order(g_evQV_C2S_Interactive, keeper));
    int32_t shown = 0;
    ASSERT_TRUE(qvserver_test::NextOf(
        *user.client,
        [&](const Message& m) {
            if (m.Id() != 1014 || m.bytes.size() < 9 || m.bytes[2] != QVS_PET_SYSTEM_ID) return false;
            qv_base::QvEventSet* set = GetServerClientEventSet();
            set->SetSide(0);
            const qv_base::QvEventDef* def = set->GetEvent(uint16_t(m.bytes[3] | m.bytes[4] << 8));
            set->SetSide(1);
            if (def != &g_evQV_S2C_PetView) return false;
            std::memcpy(&shown, m.bytes.data() + 5, sizeof shown);
            return true;
        },
        Pumping()))
        << printed;
    EXPECT_EQ(shown, keeper);
}

// The sample scenario gives a user of the taming school a wolf cub as its
// summoned pet, beside it; a user of another school gets none.
TEST_F(PetServerTest, TheSampleScenarioGivesATrainerItsCub) {
    options.scenarioFile = std::string(QV_DATA_DIR) + "/server/sample_scenario.lua";
    options.pathMapFile = std::string(QV_DATA_DIR) + "/scene/sample/path.dat";
    Start();
    InWorld trainer = EnterRoad(device, server->GetLoginPort(), server->GetGamePort(), Pumping(), "hero", "secret",
                                "Tamer", 4, 0);
    ASSERT_NE(trainer.userId, 0) << printed;
    std::optional<Message> tamed = NextOf(*trainer.client, QVS_PET_SYSTEM_ID, QVS_PET_UPDATE_LIST);
    ASSERT_TRUE(tamed) << printed;
    EXPECT_NE(PetList(*tamed).find("npc 8 level 1, enjoy 50, close 0, carried"), std::string::npos) << PetList(*tamed);
    std::optional<Message> summoned = NextOf(*trainer.client, QVS_SYNC_SYSTEM_ID, GS_SYNC_UPDATE_PET_DATA);
    ASSERT_TRUE(summoned);

    InWorld other = EnterRoad(device, server->GetLoginPort(), server->GetGamePort(), Pumping(), "ally", "friend",
                              "Blade", 0, 0);
    ASSERT_NE(other.userId, 0);
    // Its first moments in the world bring it no pet list.
    EXPECT_FALSE(qvserver_test::NextOf(
        *other.client, [](const Message& m) { return PetSystemOf(m) == QVS_PET_SYSTEM_ID; },
        [this](const std::function<bool()>& done) {
            const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
            while (!done() && std::chrono::steady_clock::now() < end) {
                device.Update(0);
                server->Update();
                device.Wait(2);
            }
            return done();
        }));
}

}  // namespace
