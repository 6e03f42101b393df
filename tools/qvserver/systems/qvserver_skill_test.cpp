// One client on loopback casts a skill against the scripted server's "skill"
// system: the real sync client makes the user and the beast in view, the real
// skill client runs the release, reports each phase with "vuv_use_a_skill"
// and waits for the server's go-ahead; the server's replies come before or
// after the client's own phase ends (the scenario's skill_replies), the
// launch lands the damage list on the beast and the use ends. In the hostile
// mode "release" the client ignores the phase events that fit nothing.
#include "qvserver_app.h"
#include "qvserver_loop_client.h"
#include "qvserver_test_util.h"
#include "qvserver_world.h"

#include "game_scene_test_util.h"
#include "game_user.h"
#include "gs_npc.h"
#include "gs_skill_clt.h"
#include "gs_skill_container.h"
#include "gs_skill_operator_clt.h"
#include "gs_sync_clt.h"
#include "gs_sync_formats.h"
#include "present_dispatch.h"
#include "qv_decl_shared_events.h"
#include "qv_event.h"
#include "qv_event_broadcast.h"
#include "qv_event_remote.h"
#include "ui_progress.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <random>

using qv_base::QvMemPacket;
using namespace qvserver_test;

namespace {

[[gnu::used]] const qv_base::QvClassType* const SKILL_NPC_CLASS = &CGameNpc::s_classType;

constexpr int32_t CAST = 102;   // a sample skill with a 900 ms pre-act

class CSkillLoopHost : public CSkillClientStandaloneHost {
public:
    CGameUser* GetUser() override { return user; }
    uint32_t NowTick() override { return *now; }
    void SystemChat(const std::string& text) override { chats.push_back(text); }
    CGameUser* user = nullptr;
    uint32_t* now = nullptr;
    std::vector<std::string> chats;
};

// The tables are the server's: both sides share the process's skill system.
class CLoopSkillClt : public CGsSkillClt {
protected:
    bool LoadTables() override { return true; }
};

class CDamageCounter : public qv_base::QvObject {
public:
    void OnList(int32_t, CGameCreature* attacker, void* list) {
        ++lists;
        if (attacker != nullptr) lastAttacker = attacker->GetId();
        const auto* entries = static_cast<const SkillDamageList*>(list);
        if (entries != nullptr && !entries->empty()) lastFlags = entries->front().dwFlags;
    }
    int lists = 0;
    int32_t lastAttacker = 0;
    uint32_t lastFlags = 0;   // of the last list's first entry
};

struct SkillLoopTest : game_test::SceneTest {
    void SetUp() override {
        SceneTest::SetUp();
        world.AllowWireClass(1005);
        world.AllowWireClass(1006);
        syncHost.scene = scene;
        sync.SetWorld(&world);
        sync.SetHost(&syncHost);
        ASSERT_TRUE(sync.Init(nullptr));
        dir = std::filesystem::temp_directory_path() / ("qvserver_skill_" + std::to_string(std::random_device{}()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "accounts.txt") << "hero " << qvDigestHex(Md5Of("secret")) << " -\n";
        options.accountsFile = (dir / "accounts.txt").string();
        options.rolesFile = (dir / "roles.txt").string();
        options.itemDataDir = QV_DATA_DIR;
        ASSERT_TRUE(device.Init(nullptr));
        broadcast.AddListener(&g_evrelease_damage_list, &damages, &CDamageCounter::OnList);
    }
    void Start(const char* replies) {
        std::ofstream(dir / "cast.lua") << "function OnStart() skill_replies(\"" << replies << "\", 0) end\n"
                                        << "function OnEnter(user, x, y) spawn_class(8, x - 60, y, user) end\n";
        options.scenarioFile = (dir / "cast.lua").string();
        server = std::make_unique<CQvServer>(device, [this](const std::string& line) { printed += line + "\n"; });
        std::string error;
        ASSERT_TRUE(server->Start(options, error)) << error;
        auto made = std::make_unique<CLoopSkillClt>();
        skills = made.get();
        skillHost.now = &syncHost.now;
        skills->SetHost(&skillHost);
        skills->SetRemoteSender(&out);
        ASSERT_NE(world.AddGameSystem("skill", std::move(made)), nullptr);
        ASSERT_TRUE(skills->Init(nullptr));
    }
    void TearDown() override {
        out.connection = nullptr;
        game.reset();
        server.reset();
        device.Update(0);
        device.Shutdown();
        if (skills != nullptr) skills->Shutdown();
        sync.Shutdown();
        std::filesystem::remove_all(dir);
        SceneTest::TearDown();
    }
    // Runs the network and the client's clock (the user's release and the
    // skill system tick on the real milliseconds that pass) until done.
    bool Until(const std::function<bool()>& done, int seconds = 8) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        auto last = std::chrono::steady_clock::now();
        while (!done()) {
            const auto now = std::chrono::steady_clock::now();
            if (now > end) return false;
            const int32_t ms = int32_t(std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count());
            last = now;
            syncHost.now += uint32_t(ms);
            device.Update(0);
            server->Update();
            Read();
            if (CGameUser* user = sync.GetUser(); user != nullptr && user->GetSkills() != nullptr) {
                // The client's side of the set writes its requests.
                GetServerClientEventSet()->SetSide(0);
                user->GetSkills()->TickRelease(ms);
                skills->Tick(ms);
                if (watch) watch();
                GetServerClientEventSet()->SetSide(1);
            }
            device.Wait(2);
        }
        return true;
    }
    void Read() {
        if (!game || !entered) return;
        qv_base::QvEventSet* set = GetServerClientEventSet();
        while (!game->messages.empty()) {
            Message m = std::move(game->messages.front());
            game->messages.pop_front();
            set->SetSide(0);
            QvMemPacket in = m.Reader();
            uint8_t system = 0;
            uint16_t command = 0;
            if (m.Id() == 1003) {
                EXPECT_TRUE(qv_base::QvEvent::ReadInitPacket(&in, false));
                sync.OnUserEnterGame(&in);
                skillHost.user = sync.GetUser();
            } else if (m.Id() == 1014 && in.ReadValue(system) && system == QVS_SKILL_SYSTEM_ID) {
                EXPECT_TRUE(out.ReceiveEvent(&in, skills));
                ++skillEvents;
            } else if (m.Id() == 1 && GsSyncReadCommand(&in, &system, &command)) {
                if (system == QVS_SYNC_SYSTEM_ID) {
                    (void)sync.DispatchCmd(command, &in);
                    if (command == GS_SYNC_GRID_ENTER && beast == 0 && m.bytes.size() > 11)
                        beast = int32_t(m.bytes[7] | m.bytes[8] << 8 | m.bytes[9] << 16 | m.bytes[10] << 24);
                } else if (system == QVS_SKILL_SYSTEM_ID) {
                    EXPECT_TRUE(skills->DispatchCmd(command, &in)) << command;
                }
            }
            set->SetSide(1);
        }
    }
    void Enter() {
        game = EnterKeepingEntry(device, *server, [this](const std::function<bool()>& done) { return Until(done); }, "hero", "Blade");
        ASSERT_TRUE(game);
        out.connection = game.get();
        entered = true;
        ASSERT_TRUE(Until([&] {
            CGameUser* user = sync.GetUser();
            return user != nullptr && user->GetSkills() != nullptr && user->GetSkills()->GetSkill(CAST) != nullptr &&
                   beast != 0 && world.FindCreature(beast) != nullptr;
        })) << printed;
    }
    // The use as the AI would release it once in range.
    bool Cast() {
        SReleaseTarget target;
        target.m_nKind = 1;
        target.m_pCreature = world.FindCreature(beast);
        GetServerClientEventSet()->SetSide(0);
        const bool released = skills->GetOperator()->ReleaseSkill(sync.GetUser(), CAST, target, false, 0);
        GetServerClientEventSet()->SetSide(1);
        return released;
    }
    CReleaseAction* Running() const {
        CGameUser* user = sync.GetUser();
        return user != nullptr && user->GetSkills() != nullptr ? user->GetSkills()->GetRunningRelease() : nullptr;
    }

    std::string printed;
    std::filesystem::path dir;
    QvServerOptions options;
    QV_NetDeviceStd device;
    std::unique_ptr<CQvServer> server;
    std::unique_ptr<RoadClient> game;
    CLoopSyncHost syncHost;
    CSkillLoopHost skillHost;
    CLoopSender out{QVS_SKILL_SYSTEM_ID};
    CGameSystemSyncClt sync;
    CLoopSkillClt* skills = nullptr;
    CDamageCounter damages;
    std::function<void()> watch;
    bool entered = false;
    int32_t beast = 0;
    int skillEvents = 0;
};

// Both orders of the go-ahead: the bar fills in the pre-act, the release
// waits for a late reply or goes on at once after an early one, the damage
// list lands on the beast and the use ends with the bar closed.
void CastWith(SkillLoopTest& t, const std::string& replies) {
    t.Start(replies.c_str());
    t.Enter();
    ASSERT_FALSE(testing::Test::HasFailure());
    CUiProgress* bar = t.skills->GetProgress();
    float filled = 0.0f;
    bool waited = false, serverFirst = false;
    t.watch = [&] {
        CReleaseAction* release = t.Running();
        if (release == nullptr || release->GetPhase() != CReleaseAction::PHASE_PREACT) return;
        filled = std::max(filled, release->GetProgress());
        if (!release->IsStarted() && bar->HasLocalGo()) waited = true;
        if (release->IsStarted() && bar->HasServerGo()) serverFirst = true;
    };
    const int32_t hpBefore = t.world.FindCreature(t.beast)->GetAttr().Hp;
    // The client's own checks let the cast go (the role entered with mana).
    CSkillContainer* own = t.sync.GetUser()->GetSkills();
    SReleaseTarget aim;
    aim.m_nKind = 1;
    aim.m_pCreature = t.world.FindCreature(t.beast);
    EXPECT_TRUE(t.skills->GetOperator()->CheckUseSkill(own->GetSkill(CAST), aim, CSkillOperator_Clt::RANGE_TOLERANCE, 0))
        << own->m_strLastError << " mana " << t.sync.GetUser()->GetAttr().Mp;
    ASSERT_TRUE(t.Cast());
    ASSERT_TRUE(t.Until([&] {
        return t.damages.lists > 0 && !t.skills->IsUseInProgress() &&
               (t.Running() == nullptr || !t.Running()->IsRunning()) && bar->GetMode() == 0;
    })) << t.printed << " lists " << t.damages.lists << " in use " << t.skills->IsUseInProgress() << " phase "
        << (t.Running() != nullptr ? t.Running()->GetPhase() : -1) << " mode " << bar->GetMode() << " sent "
        << t.out.names.size() << "\n" << t.logText;
    t.watch = nullptr;
    EXPECT_GT(filled, 0.5f);
    EXPECT_EQ(waited, replies == "late");
    EXPECT_EQ(serverFirst, replies == "early");
    EXPECT_EQ(t.damages.lastAttacker, t.sync.GetUser()->GetId());
    EXPECT_LT(t.world.FindCreature(t.beast)->GetAttr().Hp, hpBefore);
    // A skill's hit, named by the action sequence the client reported for it.
    EXPECT_EQ(t.damages.lastFlags & 0xFFFF, 0x41u);
    EXPECT_NE(damage_flags::Sequence(t.damages.lastFlags), 0);
    // PrePose only: the launch after a pre-act reports nothing.
    EXPECT_EQ(std::count(t.out.names.begin(), t.out.names.end(), "vuv_use_a_skill"), 1);
}

TEST_F(SkillLoopTest, ACastWaitsForALateReply) { CastWith(*this, "late"); }

TEST_F(SkillLoopTest, ACastGoesOnAtOnceAfterAnEarlyReply) { CastWith(*this, "early"); }

// A use the client stops ends on the server, whose skill list for the user
// stays: the next cast is served and lands.
TEST_F(SkillLoopTest, AStoppedUseEndsAndTheNextCastLands) {
    Start("late");
    Enter();
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(Cast());
    // In its pre-act the server has taken the use (its late reply still to come).
    ASSERT_TRUE(Until([&] {
        return skills->IsUseInProgress() && Running() != nullptr && Running()->GetPhase() == CReleaseAction::PHASE_PREACT;
    })) << printed;
    ASSERT_TRUE(Until([&] { return std::count(out.names.begin(), out.names.end(), "vuv_use_a_skill") == 1; }));
    GetServerClientEventSet()->SetSide(0);
    skills->GetOperator()->SendStopUseSkill();
    GetServerClientEventSet()->SetSide(1);
    ASSERT_TRUE(Until([&] { return !skills->IsUseInProgress(); })) << printed << logText;
    EXPECT_EQ(damages.lists, 0);
    ASSERT_TRUE(Until([&] { return Running() == nullptr || !Running()->IsRunning(); }));
    ASSERT_TRUE(Cast());
    ASSERT_TRUE(Until([&] { return damages.lists > 0 && !skills->IsUseInProgress(); })) << printed << logText;
    EXPECT_EQ(damages.lastAttacker, sync.GetUser()->GetId());
}

// The hostile mode: phase events for no release, for the wrong phase and of
// the wrong kind are ignored (and said), and a cast still goes through.
TEST_F(SkillLoopTest, HostileReleaseEventsAreIgnoredAndACastStillEnds) {
    options.hostile = EQvHostile::Release;
    Start("late");
    logText.clear();
    Enter();
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(Until([&] { return skillEvents >= 6; }));
    EXPECT_NE(logText.find("ignored"), std::string::npos) << logText;
    ASSERT_TRUE(Cast());
    ASSERT_TRUE(Until([&] { return damages.lists > 0 && !skills->IsUseInProgress(); })) << printed;
    EXPECT_EQ(skills->GetProgress()->GetMode(), 0);
}

// A role enters with its school's final and passive skills beside the shared
// ones; forgetting a life skill it holds takes it away on both sides, while a
// skill that is no life skill, or one it lacks, stays.
TEST_F(SkillLoopTest, RolesEnterWithTheirSchoolsSkillsAndForgetOnlyLifeSkills) {
    Start("late");
    Enter();
    ASSERT_FALSE(HasFailure());
    CGameUser* user = sync.GetUser();
    const int32_t school = user->GetAttr().Party;
    ASSERT_GE(school, 0);
    ASSERT_LT(school, 5);
    CSkillContainer* own = user->GetSkills();
    ASSERT_TRUE(Until([&] { return own->GetSkill(110 + school) != nullptr && own->GetSkill(120 + school) != nullptr; }))
        << printed;
    EXPECT_EQ(own->GetSkill(110 + (school + 1) % 5), nullptr);
    const auto forget = [&](int16_t id) {
        GetServerClientEventSet()->SetSide(0);
        (void)skills->SendRemoteEvent(0, &g_evvuv_skill_remove, id);
        GetServerClientEventSet()->SetSide(1);
    };
    forget(101);   // no life skill
    forget(999);   // none at all
    forget(301);
    ASSERT_TRUE(Until([&] { return own->GetSkill(301) == nullptr; })) << printed;
    EXPECT_NE(own->GetSkill(101), nullptr);
    EXPECT_NE(own->GetSkill(302), nullptr);
}

}  // namespace
