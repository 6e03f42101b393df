// A scenario's fight read by the client's own sync system in this process:
// the HP shares the views get make the prey's HP fall, the death event kills
// it in the client's world, and its corpse leaves the view later. The damage
// list (the skill system's command) is checked field by field.
#include "qvserver_app.h"
#include "qvserver_test_util.h"
#include "qvserver_world.h"

#include "game_expression.h"
#include "game_scene_test_util.h"
#include "game_user.h"
#include "gs_npc.h"
#include "gs_sync_clt.h"
#include "gs_sync_formats.h"
#include "object_action.h"
#include "qv_decl_shared_events.h"
#include "qv_event_remote.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <random>

using qv_base::QvMemPacket;
using namespace qvserver_test;

namespace {

[[gnu::used]] const qv_base::QvClassType* const NPC_CLASS = &CGameNpc::s_classType;

// The layers above the sync system as far as the fight needs them: the
// fixture's scene and a clock.
class CFightHost : public ISyncClientHost {
public:
    CGameScene* CreateScene(CGameWorld*, int32_t) override { return scene; }
    void DestroyScene(CGameWorld*, CGameScene*) override {}
    bool LoadSceneFile(CGameScene*) override { return true; }
    void SetPresentScene(CGameScene*) override {}
    void SendRequestCreature(int32_t) override {}
    void SendUserAction(const SGsUserAction&) override {}
    uint32_t NowTick() override { return now; }
    bool LoadMinimap(const std::string&) override { return true; }
    void SetSceneView(CGameScene*, float, float) override {}
    void RefreshEquipment(CGameCreature*) override {}
    void FilterChatText(std::string&) override {}
    void SetPromptMsg(const char*, const std::string&) override {}
    void SyncServerClocks(uint32_t, uint32_t) override {}
    void RefreshPetWindow(bool) override { ++petRefreshes; }
    void SystemChatKey(const char*) override {}

    CGameScene* scene = nullptr;
    uint32_t now = 100000;
    int petRefreshes = 0;
};

// Received events reach the engine broadcast, as the client core's sender delivers them.
class CFightSender : public qv_base::QvEventRemoteSender {
public:
    CFightSender() : QvEventRemoteSender(GetServerClientEventSet()) {}
    QvMemPacket* GetPacket(qv_base::QvArgWord, const qv_base::QvEventDef*) override { return nullptr; }
    bool Send(qv_base::QvArgWord, const qv_base::QvEventDef*, QvMemPacket*) override { return false; }
};

struct FightTest : game_test::SceneTest {
    void SetUp() override {
        SceneTest::SetUp();
        world.AllowWireClass(1005);
        world.AllowWireClass(1006);
        host.scene = scene;
        sync.SetWorld(&world);
        sync.SetHost(&host);
        ASSERT_TRUE(sync.Init(nullptr));
        dir = std::filesystem::temp_directory_path() / ("qvserver_fight_" + std::to_string(std::random_device{}()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "accounts.txt") << "hero " << qvDigestHex(Md5Of("secret")) << " -\n";
        options.accountsFile = (dir / "accounts.txt").string();
        options.rolesFile = (dir / "roles.txt").string();
        options.scenarioFile = std::string(QV_TESTDATA_DIR) + "/duel.lua";
        options.corpseMs = 300;
        ASSERT_TRUE(device.Init(nullptr));
        server = std::make_unique<CQvServer>(device, [](const std::string&) {});
        std::string error;
        ASSERT_TRUE(server->Start(options, error)) << error;
    }
    void TearDown() override {
        server.reset();
        device.Update(0);
        device.Shutdown();
        sync.Shutdown();
        std::filesystem::remove_all(dir);
        SceneTest::TearDown();
    }
    bool Until(const std::function<bool()>& done) {
        return PumpUntil(device, *server, done, std::chrono::seconds(5));
    }
    Pump Pumping() {
        return [this](const std::function<bool()>& done) { return Until(done); };
    }
    // The client reads a server message: the event set's side is the
    // client's while it reads (the server shares the set in this process).
    void Read(const Message& m) {
        qv_base::QvEventSet* set = GetServerClientEventSet();
        set->SetSide(0);
        QvMemPacket in = m.Reader();
        if (m.Id() == 1003) {
            ASSERT_TRUE(qv_base::QvEvent::ReadInitPacket(&in, false));
            sync.OnUserEnterGame(&in);
        } else if (m.Id() == 1013) {
            EXPECT_TRUE(sender.ReceiveEvent(&in, nullptr));
        } else if (m.Id() == 1) {
            uint8_t system = 0;
            uint16_t command = 0;
            ASSERT_TRUE(GsSyncReadCommand(&in, &system, &command));
            if (system == QVS_SYNC_SYSTEM_ID) {
                EXPECT_TRUE(sync.DispatchCmd(command, &in)) << command;
                if (command == GS_SYNC_SHOW_ATTRIB_CHANGED && prey != 0) {
                    if (CGameCreature* c = world.FindCreature(prey)) preyHp.push_back(c->GetAttr().Hp);
                }
            } else if (system == QVS_SKILL_SYSTEM_ID && command == QVS_SKILL_DAMAGE_LIST) {
                uint32_t attacker = 0;
                uint8_t tag = 0;
                int8_t count = 0;
                in.ReadValue(attacker);
                in.ReadValue(tag);
                in.ReadValue(count);
                EXPECT_EQ(count, 1);
                SDamageInfo entry;
                EXPECT_TRUE(entry.Serialize(&in));
                EXPECT_EQ(in.GetBytePos(), in.GetContentBytes());
                damages.push_back(entry);
                // The blow the client plays for it: the striker's melee action, read before.
                CGameCreature* striker = world.FindCreature(int32_t(attacker));
                const CAction* blow = striker != nullptr && striker->GetObjectAction() != nullptr
                                          ? striker->GetObjectAction()->GetAction()
                                          : nullptr;
                blows.push_back(blow != nullptr && blow->m_cType == ACT_Melee ? int(blow->m_cSequence) : -1);
            }
        }
        set->SetSide(1);
    }

    std::filesystem::path dir;
    QvServerOptions options;
    QV_NetDeviceStd device;
    std::unique_ptr<CQvServer> server;
    CFightHost host;
    CFightSender sender;
    CGameSystemSyncClt sync;
    int32_t prey = 0;
    int entered = 0;   // creatures that came into view
    std::vector<int32_t> preyHp;
    std::vector<SDamageInfo> damages;
    std::vector<int> blows;   // per damage list: the striker's melee sequence on the client, -1 none
};

TEST_F(FightTest, TheClientSeesHpFallTheDeathAndTheCorpseLeave) {
    const std::unique_ptr<RoadClient> connection = EnterKeepingEntry(device, *server, Pumping(), "hero", "Blade");
    ASSERT_TRUE(connection);
    RoadClient& game = *connection;

    // Everything from the entry on goes through the client's readers, until
    // the prey's corpse has left the view.
    ASSERT_TRUE(Until([&] {
        while (!game.messages.empty()) {
            Message m = std::move(game.messages.front());
            game.messages.pop_front();
            Read(m);
            // The prey is the second creature that came into view.
            if (prey == 0 && m.Id() == 1 && m.bytes.size() > 11 && m.bytes[3] == GS_SYNC_GRID_ENTER && sync.GetUser()) {
                if (++entered == 2) prey = int32_t(m.bytes[7] | m.bytes[8] << 8 | m.bytes[9] << 16 | m.bytes[10] << 24);
            }
        }
        return prey != 0 && sync.GetWaitDeleteList().count(prey) != 0;
    }));
    ASSERT_NE(sync.GetUser(), nullptr);
    CGameCreature* fallen = world.FindCreature(prey);
    ASSERT_NE(fallen, nullptr);
    EXPECT_EQ(preyHp, (std::vector<int32_t>{70, 40, 0}));
    EXPECT_TRUE(fallen->IsDead());
    EXPECT_EQ(fallen->GetAttr().Hp, 0);

    // The damage lists: three blows on the prey, one on the user, each with
    // the target's HP share left, each a skill's hit (1 + 64 x kind 1) that
    // names the melee action showing it, so its number floats as it lands.
    ASSERT_EQ(damages.size(), 4u);
    const int32_t user = sync.GetUser()->GetId();
    const std::vector<std::tuple<uint32_t, int, int>> expected = {
        {uint32_t(prey), 30, 70}, {uint32_t(prey), 30, 40}, {uint32_t(prey), 50, 0}, {uint32_t(user), 10, 90}};
    for (size_t i = 0; i < damages.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(damages[i].m_dwTarget, std::get<0>(expected[i]));
        EXPECT_EQ(damages[i].m_nAmount, std::get<1>(expected[i]));
        EXPECT_EQ(damages[i].m_cHpPercent, std::get<2>(expected[i]));
        EXPECT_EQ(damages[i].m_wFlags, 0x41);
        EXPECT_NE(blows[i], -1);
        EXPECT_NE(damages[i].m_cReserved, 0);
        EXPECT_EQ(damages[i].m_cReserved, blows[i]);
    }
}

// The scenario's pets command: the pup the user sees becomes its combat pet,
// and 116 carries the pet's own data, so the client shows the life the
// server's blow left it; the recall clears it.
TEST_F(FightTest, APetsDataCarriesItsLifeAndARecallClearsIt) {
    server.reset();
    options.scenarioFile = std::string(QV_TESTDATA_DIR) + "/pets.lua";
    std::string printed;
    server = std::make_unique<CQvServer>(device, [&](const std::string& line) { printed += line + "\n"; });
    std::string error;
    ASSERT_TRUE(server->Start(options, error)) << error;
    const std::unique_ptr<RoadClient> connection = EnterKeepingEntry(device, *server, Pumping(), "hero", "Tamer");
    ASSERT_TRUE(connection);
    RoadClient& game = *connection;
    // One message at a time: the release is looked at before the recall is read.
    auto readUntil = [&](const std::function<bool()>& done) {
        return Until([&] {
            while (!game.messages.empty() && !done()) {
                Message m = std::move(game.messages.front());
                game.messages.pop_front();
                Read(m);
            }
            return done();
        });
    };
    ASSERT_TRUE(readUntil([&] { return sync.GetUser() != nullptr && sync.GetUser()->GetCombatPet() != nullptr; }))
        << printed;
    CGameUser* user = sync.GetUser();
    auto* pet = dynamic_cast<CGameNpc*>(user->GetCombatPet());
    ASSERT_NE(pet, nullptr);
    EXPECT_EQ(pet->GetName(), "Pup");
    EXPECT_EQ(pet->GetMaster(), user);
    EXPECT_EQ(pet->GetAttr().Hp, 70);
    EXPECT_EQ(pet->GetAttr().MaxHp.Get(), 100);
    EXPECT_EQ(pet->GetNpcInfo().m_strMasterName, "Tamer");
    EXPECT_EQ(pet->GetPetKind(), 1);
    EXPECT_EQ(user->GetNoncombatPet(), nullptr);
    EXPECT_EQ(host.petRefreshes, 1);

    ASSERT_TRUE(readUntil([&] { return user->GetCombatPet() == nullptr; }));
    EXPECT_EQ(host.petRefreshes, 1);
}

}  // namespace
