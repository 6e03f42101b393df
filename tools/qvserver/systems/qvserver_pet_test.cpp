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
#include <array>
#include <set>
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

// The sample scenario's pet loop for a role of a school that cannot tame (the
// schools a new role may take): the merchant's pet page brings the keeper
// with a cub the role is given, carried and summoned; stored, then carried
// again; a second visit to the page gives no second pet.
TEST_F(PetServerTest, TheSamplePetPageGivesAnyoneACubToSummonStoreAndCarry) {
    options.scenarioFile = std::string(QV_DATA_DIR) + "/server/sample_scenario.lua";
    options.pathMapFile = std::string(QV_DATA_DIR) + "/scene/sample/path.dat";
    Start();
    InWorld user = EnterRoad(device, server->GetLoginPort(), server->GetGamePort(), Pumping(), "ally", "friend",
                             "Blade", 0, 0);
    ASSERT_NE(user.userId, 0) << printed;
    int32_t merchant = 0, keeper = 0, pets = 0, summoned = 0;
    std::string last;   // the last pet list
    const auto read = [&](const Message& m) {
        if (PetSystemOf(m) == QVS_PET_SYSTEM_ID && PetCommandOf(m) == QVS_PET_UPDATE_LIST) {
            last = PetList(m);
            ++pets;
        }
        if (PetSystemOf(m) == QVS_SYNC_SYSTEM_ID && PetCommandOf(m) == GS_SYNC_UPDATE_PET_DATA) ++summoned;
        if (PetCommandOf(m) != GS_SYNC_GRID_ENTER) return;
        QvMemPacket view = m.Reader();
        uint8_t s = 0;
        uint16_t c = 0;
        if (!GsSyncReadCommand(&view, &s, &c)) return;
        auto* npc = dynamic_cast<CGameNpc*>(GsSyncReadCreatureInViewHead(&clientWorld, &view, nullptr, nullptr, nullptr));
        if (npc != nullptr && npc->GetNpcId() == 1 && merchant == 0) merchant = npc->GetId();
        if (npc != nullptr && npc->GetNpcId() == 39) keeper = npc->GetId();
    };
    const auto until = [&](const std::function<bool()>& done) {
        return qvserver_test::NextOf(
                   *user.client,
                   [&](const Message& m) {
                       read(m);
                       return done();
                   },
                   Pumping())
            .has_value();
    };
    ASSERT_TRUE(until([&] { return merchant != 0; })) << printed;
    EXPECT_EQ(pets, 0) << "no pet before the page: " << last;
    const std::string page = "npc:page?id=" + std::to_string(merchant) + "&n=24";
    ASSERT_TRUE(user.client->Send(Out().U16(1019).Str(page)));
    ASSERT_TRUE(until([&] {
        return keeper != 0 && summoned > 0 && last.find("npc 8 level 1, enjoy 50, close 0, carried") != std::string::npos;
    })) << last << printed;
    EXPECT_EQ(last.find("pet 2"), std::string::npos) << last;

    CPetOrderSender requests;
    requests.connection = user.client.get();
    requests.messageId = 1017;
    ASSERT_TRUE(requests.Order(g_evQV_C2S_SavePet));
    ASSERT_TRUE(until([&] { return last.find("npc 8") != std::string::npos && last.find("carried") == std::string::npos; }))
        << last << printed;
    ASSERT_TRUE(requests.Order(g_evQV_C2S_CarryPet, int32_t(1)));
    ASSERT_TRUE(until([&] { return last.find("npc 8 level 1, enjoy 50, close 0, carried") != std::string::npos; }))
        << last << printed;

    // Asked again, the page gives nothing: the list the next store sends still holds one pet.
    ASSERT_TRUE(user.client->Send(Out().U16(1019).Str(page)));
    ASSERT_TRUE(requests.Order(g_evQV_C2S_SavePet));
    ASSERT_TRUE(until([&] { return last.find("carried") == std::string::npos; })) << last << printed;
    EXPECT_EQ(last.find("pet 2"), std::string::npos) << last;
    EXPECT_EQ(printed.find("already carries"), std::string::npos) << printed;
}

// A summoned pet told to attack fights by the world's rules: it strikes the
// prey with its class row's blow once a second (each a damage list that
// names the pet), the second blow kills, and the kill and the blows show in
// the master's pet list (closeness, experience). An order for a creature
// that is not there, or for the corpse, is refused with a warning.
TEST_F(PetServerTest, APetToldToAttackStrikesUntilItsTargetFalls) {
    options.scenarioFile = std::string(QV_TESTDATA_DIR) + "/pet_fight.lua";
    Start();
    InWorld trainer = EnterRoad(device, server->GetLoginPort(), server->GetGamePort(), Pumping(), "hero", "secret",
                                "Tamer", 4, 0);
    ASSERT_NE(trainer.userId, 0) << printed;
    // The pet's id from the sync system's pet data, the prey's from its entry into view.
    int32_t petId = 0, preyId = 0;
    ASSERT_TRUE(qvserver_test::NextOf(
        *trainer.client,
        [&](const Message& m) {
            QvMemPacket in = m.Reader();
            uint8_t s = 0;
            uint16_t c = 0;
            if (PetSystemOf(m) != QVS_SYNC_SYSTEM_ID || !GsSyncReadCommand(&in, &s, &c)) return false;
            if (c == GS_SYNC_UPDATE_PET_DATA) {
                SGsPetIds ids;
                if (GsSyncReadPetIds(&in, &ids)) petId = ids.m_nCombatId;
            } else if (c == GS_SYNC_GRID_ENTER) {
                auto* npc = dynamic_cast<CGameNpc*>(GsSyncReadCreatureInViewHead(&clientWorld, &in, nullptr, nullptr, nullptr));
                if (npc != nullptr && npc->GetAttr().Name == "Prey") preyId = npc->GetId();
            }
            return petId != 0 && preyId != 0;
        },
        Pumping()))
        << printed;
    CPetOrderSender orders;
    orders.connection = trainer.client.get();

    ASSERT_TRUE(orders.Order(g_evQV_PetCommand, int32_t(0), int32_t(preyId + 1000)));
    ASSERT_TRUE(Until([&] { return printed.find("cannot attack creature " + std::to_string(preyId + 1000)) != std::string::npos; }))
        << printed;

    ASSERT_TRUE(orders.Order(g_evQV_PetCommand, int32_t(0), int32_t(preyId)));
    // The pet's blows, in order: the wolf's row gives 15 a blow; the hunter left 30 HP.
    const SNpc* wolf = GetNpcRes(8);
    ASSERT_NE(wolf, nullptr);
    ASSERT_EQ(wolf->dam, 15);
    for (const auto& [hpPercent, gap] : {std::pair{15, 0}, std::pair{0, 1}}) {
        SCOPED_TRACE(hpPercent);
        const auto before = std::chrono::steady_clock::now();
        std::optional<Message> blow = qvserver_test::NextOf(
            *trainer.client,
            [&](const Message& m) {
                if (PetSystemOf(m) != QVS_SKILL_SYSTEM_ID || PetCommandOf(m) != QVS_SKILL_DAMAGE_LIST) return false;
                QvMemPacket in = m.Reader();
                uint8_t s = 0;
                uint16_t c = 0;
                uint32_t attacker = 0;
                return GsSyncReadCommand(&in, &s, &c) && in.ReadValue(attacker) && attacker == uint32_t(petId);
            },
            Pumping());
        ASSERT_TRUE(blow) << printed;
        // A second blow waits the pet's pace (less a tick's slack).
        if (gap != 0) {
            EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(QVS_PET_BLOW_MS - 200));
        }
        QvMemPacket in = blow->Reader();
        uint8_t s = 0, tag = 9;
        uint16_t c = 0;
        uint32_t attacker = 0;
        int8_t count = 0;
        ASSERT_TRUE(GsSyncReadCommand(&in, &s, &c));
        ASSERT_TRUE(in.ReadValue(attacker) && in.ReadValue(tag) && in.ReadValue(count));
        ASSERT_EQ(count, 1);
        SDamageInfo entry;
        ASSERT_TRUE(entry.Serialize(&in));
        EXPECT_EQ(entry.m_dwTarget, uint32_t(preyId));
        EXPECT_EQ(entry.m_nAmount, 15);
        EXPECT_EQ(entry.m_cHpPercent, hpPercent);
    }
    // The kill: the list shows the closeness two blows gave and the experience.
    std::optional<Message> after = NextOf(*trainer.client, QVS_PET_SYSTEM_ID, QVS_PET_UPDATE_LIST);
    ASSERT_TRUE(after) << printed;
    EXPECT_NE(PetList(*after).find("close 10, carried"), std::string::npos) << PetList(*after);
    QvMemPacket in = after->Reader();
    uint8_t s = 0;
    uint16_t c = 0;
    ASSERT_TRUE(GsSyncReadCommand(&in, &s, &c));
    SUserPetData data;
    ASSERT_TRUE(data.ReadPets(&in));
    ASSERT_NE(data.GetCurrPet(), nullptr);
    EXPECT_TRUE(data.GetCurrPet()->m_attr.Exp > 0 || data.GetCurrPet()->m_attr.Level > 5);
    // The corpse is no target: an order to attack it is refused.
    ASSERT_TRUE(orders.Order(g_evQV_PetCommand, int32_t(0), int32_t(preyId)));
    ASSERT_TRUE(Until([&] { return printed.find("cannot attack creature " + std::to_string(preyId) + "\n") != std::string::npos; }))
        << printed;
    EXPECT_EQ(printed.find("was not"), std::string::npos) << printed;
}

// The pets' fight on a fake world: the master's blow gives the pet its
// target, the tick strikes at the pet's pace from within its reach and
// walks up to a target beyond it, a passive pet and a corpse are left
// alone, and a kill sends the master's list.
class CFakePetWorld final : public IQvPetHost {
public:
    CGameUser* FindUser(int32_t userId) override { return userId == user.GetId() ? &user : nullptr; }
    CGameNpc* FindNpc(int32_t id) override {
        for (CGameNpc* npc : {&wild, &pet, &prey, &far})
            if (npc->GetId() == id && !removed.count(id)) return npc;
        return nullptr;
    }
    int32_t SpawnClass(int32_t, float x, float y) override {
        pet.SetPos({x, y, 0.0f});
        pets->OnSpawn(&pet);
        return pet.GetId();
    }
    bool Remove(int32_t id) override { return removed.insert(id).second; }
    bool SendCommand(int32_t, uint8_t, uint16_t command, const std::function<bool(QvMemPacket*)>& write) override {
        QvMemPacket out(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
        out.BeginWrite();
        sent.push_back(command);
        return write(&out);
    }
    void Warn(const char* text) override { warnings += std::string(text) + "\n"; }
    bool Strike(int32_t id, int32_t targetId, int32_t skillId) override {
        strikes.push_back({id, targetId, skillId});
        if (killOnStrike) dead.insert(targetId);
        return true;
    }
    bool Walk(int32_t id, float x, float y) override {
        walks.push_back({float(id), x, y});
        return true;
    }
    bool IsWalking(int32_t) override { return false; }
    bool IsDead(int32_t id) override { return dead.count(id) != 0 || FindNpc(id) == nullptr; }

    CQvPets* pets = nullptr;
    CGameUser user;
    CGameNpc wild, pet, prey, far;
    std::set<int32_t> removed, dead;
    std::vector<uint16_t> sent;
    std::string warnings;
    std::vector<std::array<int32_t, 3>> strikes;
    std::vector<std::array<float, 3>> walks;
    bool killOnStrike = false;
};

// A gift skips the taming school but not the holder's limits: a user who
// carries a pet is refused a second, and the creature stays in the world.
TEST(PetGift, AUserCarryingAPetIsRefusedASecondGift) {
    CFakePetWorld world;
    CQvPets pets(world);
    world.pets = &pets;
    world.user.SetId(1);
    world.wild.SetId(30);
    world.prey.SetId(20);
    ASSERT_EQ(pets.Grant(1, 30), 1) << world.warnings;
    EXPECT_EQ(pets.Grant(1, 20), 0);
    EXPECT_NE(world.warnings.find("pet_grant: the user already carries a pet or has three"), std::string::npos)
        << world.warnings;
    EXPECT_EQ(world.removed, (std::set<int32_t>{30}));
}

TEST(PetFight, TheMastersBlowNamesTheTargetAndTheTickStrikesAtThePetsPace) {
    CFakePetWorld world;
    CQvPets pets(world);
    world.pets = &pets;
    world.user.SetId(1);
    world.wild.SetId(30);
    world.pet.SetId(10);
    world.prey.SetId(20);
    world.far.SetId(40);
    world.user.SetPos({1000.0f, 1000.0f, 0.0f});
    world.prey.SetPos({1100.0f, 1000.0f, 0.0f});   // 60 from where the pet stands
    world.far.SetPos({1540.0f, 1000.0f, 0.0f});    // 500 from it
    ASSERT_EQ(pets.Grant(1, 30), 1) << world.warnings;
    ASSERT_EQ(pets.Summon(1), 10) << world.warnings;
    ASSERT_EQ(pets.GetOrders(1), (SQvPetOrders{0, 1, 0}));

    // The master strikes the prey: the pet takes it up; a later blow on
    // another creature does not take the pet off it.
    pets.OnStruck(1, 20);
    pets.OnStruck(1, 40);
    EXPECT_EQ(pets.GetOrders(1).m_nTarget, 20);
    pets.Tick(5000);
    pets.Tick(5000 + QVS_PET_BLOW_MS - 1);   // too soon for a second blow
    pets.Tick(5000 + QVS_PET_BLOW_MS);
    EXPECT_EQ(world.strikes, (std::vector<std::array<int32_t, 3>>{{10, 20, 0}, {10, 20, 0}}));
    EXPECT_TRUE(world.walks.empty());
    EXPECT_GT(world.pet.GetClose(), 0);

    // A kill: the target is dropped and the master's list goes out.
    world.killOnStrike = true;
    world.sent.clear();
    pets.Tick(5000 + 2 * QVS_PET_BLOW_MS);
    EXPECT_EQ(world.strikes.size(), 3u);
    EXPECT_EQ(pets.GetOrders(1).m_nTarget, 0);
    EXPECT_NE(std::find(world.sent.begin(), world.sent.end(), QVS_PET_UPDATE_LIST), world.sent.end());
    pets.Tick(5000 + 3 * QVS_PET_BLOW_MS);
    EXPECT_EQ(world.strikes.size(), 3u) << "no blow on a corpse";

    // A target beyond the pet's reach: it walks up to half its reach short of it.
    world.killOnStrike = false;
    pets.OnStruck(1, 40);
    pets.Tick(5000 + 4 * QVS_PET_BLOW_MS);
    EXPECT_EQ(world.strikes.size(), 3u);
    ASSERT_EQ(world.walks.size(), 1u);
    EXPECT_NEAR(world.walks[0][1], 1540.0f - QVS_PET_REACH / 2, 0.5f);
    EXPECT_NEAR(world.walks[0][2], 1000.0f, 0.5f);

    // A passive pet neither takes up its master's target nor strikes.
    const qv_base::QvArgWord passive[] = {0};
    ASSERT_TRUE(pets.Receive(world.user, &g_evQV_PetState, passive));
    EXPECT_EQ(pets.GetOrders(1), (SQvPetOrders{0, 0, 0}));
    world.prey.GetAttr().Hp = 100;
    world.dead.clear();
    pets.OnStruck(1, 20);
    pets.Tick(5000 + 6 * QVS_PET_BLOW_MS);
    EXPECT_EQ(pets.GetOrders(1).m_nTarget, 0);
    EXPECT_EQ(world.strikes.size(), 3u);
    EXPECT_TRUE(world.warnings.empty()) << world.warnings;
}

}  // namespace
