/*
 * Runs the AI of one NPC in simulated time and prints what it does. AiSimCommand checks its
 * arguments, installs a log, starts the engine systems and loads the tables; Run then builds a
 * world with one scene and one NPC and steps a clock through fixed ticks. SimEnvironment stands
 * between the AI and the game: it answers the AI's questions, prints its requests and carries out
 * its walks. The environment reads the clock of Run by reference, so the tick loop must advance
 * that same variable. Global hooks are set before the NPC is made and cleared before the world
 * goes down.
 */
#include "qvres_ai_sim.h"

#include "game_scene.h"
#include "game_world.h"
#include "gs_npc.h"
#include "gs_npc_rules.h"
#include "kbxb_scene.h"
#include "npc_ai.h"
#include "qv_clock.h"
#include "qv_declarations.h"
#include "qv_event.h"
#include "qv_log.h"
#include "qv_log_output.h"
#include "qv_math.h"
#include "qv_object.h"
#include "qv_smart_ptr.h"
#include "qvres_app.h"
#include "qvworld.h"
#include "res_loader.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace {

constexpr int32_t TICK_MS = 500;
constexpr uint32_t START_SECONDS = 1000000;
constexpr float DEFAULT_SPEED = 100.0f;   // units per second when the row has none

std::string Fixed(double value) {
    char text[32];
    std::snprintf(text, sizeof(text), "%.1f", value);
    return text;
}

class SimLog final : public qv_base::QvLogOutput {
public:
    SimLog(std::ostream& out, const int64_t& ms) : QvLogOutput("ai-sim"), m_out(out), m_ms(ms) {}

protected:
    void DoAppend(const qv_base::QvLogRecord& record) override {
        // Lower numbers are more severe, so this drops what is less urgent than a warning.
        // Trailing line ends are then cut, as one is added on output.
        if (record.m_iPriority > qv_base::QV_LOG_WARN) return;
        std::string message = record.m_strMessage;
        while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
        m_out << Fixed(double(m_ms) / 1000.0) << " log " << message << "\n";
    }

private:
    std::ostream& m_out;
    const int64_t& m_ms;
};

// Walks in a straight line at a fixed speed and prints what the AI asks.
class SimEnvironment final : public IAiEnvironment, public INpcRules {
public:
    SimEnvironment(std::ostream& out, const int64_t& ms) : m_out(out), m_ms(ms) {}
    // Only notes the goal and returns at once; the creature moves in the later Advance calls. A
    // new request replaces the one under way, without a "reached" line for the old goal.
    void MoveTo(CGameCreature* creature, float x, float y) override {
        m_pWalker = creature;
        m_fDestX = x;
        m_fDestY = y;
        m_bWalking = true;
        creature->FaceTo(x, y);   // a walker faces its way, as the action's walk does
        Line() << "walk to (" << Fixed(x) << ", " << Fixed(y) << ") from " << Pos(creature) << "\n";
    }
    // The creature is not looked at, since the one simulated NPC is the sole walker.
    bool IsWalking(const CGameCreature*) const override { return m_bWalking; }
    void CallScript(const char* function, std::span<const int32_t> args) override {
        Line() << "script " << function;
        for (int32_t a : args) m_out << " " << a;
        m_out << "\n";
    }
    // Prints the callback in place of running it: no Lua script takes part in the simulation, so
    // nothing a script would do feeds back into the AI.
    void CallAIScriptWith(CGameNpc* npc, const char* function, int32_t arg, int32_t value, int32_t extra) override {
        Line() << "callback " << function << " (" << arg << ", " << value << ", " << extra << ") at " << Pos(npc)
               << "\n";
    }
    // Shares the printing above, so a callback with one argument shows up as (arg, 0, 0).
    void CallAIScript(CGameNpc* npc, const char* function, int32_t arg) override {
        CallAIScriptWith(npc, function, arg, 0, 0);
    }
    // The simulated NPC stands alone: no player holds a task or a team, no
    // dungeon or war runs, and it has no talk script.
    bool HasTask(const CGameUser*, int32_t) override { return false; }
    bool CanFinishTask(CGameUser*, int32_t, int32_t) override { return false; }
    // A user's team is the user alone, and no user gives an empty list. The list is cleared first,
    // so nothing the caller had in it remains.
    void GetTeamInRange(CGameUser* user, float, std::vector<CGameUser*>& out) override {
        out.clear();
        if (user) out.push_back(user);
    }
    int32_t GetDungeonRelation(const CGameNpc*, int32_t) override { return 0; }
    bool IsTerritoryAtWar(int32_t) override { return false; }
    // Reports success with an empty text.
    bool GetScriptTalk(CGameNpc*, int32_t, std::string& text, std::string&) override {
        text.clear();
        return true;
    }
    // Moves the walker on by the tick's distance; the walk ends at its point.
    void Advance(float seconds, float speed) {
        if (!m_bWalking || !m_pWalker) return;
        const float dx = m_fDestX - m_pWalker->GetPos().x;
        const float dy = m_fDestY - m_pWalker->GetPos().y;
        const float left = std::sqrt(dx * dx + dy * dy);
        const float step = speed * seconds;
        // At 100 units per second a tick of 0.5 s covers 50: a walk of 120 goes 50, 50 and then,
        // with 20 left, is set exactly on its goal. The test also takes a walk of length 0, which
        // would divide by zero below.
        if (left <= step) {
            (void)m_pWalker->SetPosition(m_fDestX, m_fDestY);
            m_bWalking = false;
            Line() << "reached " << Pos(m_pWalker) << "\n";
            return;
        }
        (void)m_pWalker->SetPosition(m_pWalker->GetPos().x + dx / left * step,
                                     m_pWalker->GetPos().y + dy / left * step);
    }
    // Starts a line with the simulated seconds; the caller adds the text and the line end.
    std::ostream& Line() { return m_out << Fixed(double(m_ms) / 1000.0) << " "; }
    static std::string Pos(const CGameCreature* c) {
        return "(" + Fixed(c->GetPos().x) + ", " + Fixed(c->GetPos().y) + ")";
    }

private:
    std::ostream& m_out;
    // Refers to the clock variable in Run, which is declared before this object and so outlives
    // it.
    const int64_t& m_ms;
    CGameCreature* m_pWalker = nullptr;
    float m_fDestX = 0.0f;
    float m_fDestY = 0.0f;
    bool m_bWalking = false;
};

// True when the whole text is a decimal number within low..high: "12" passes, "12x" and an empty
// text do not. value is written even on failure, so callers must not use it then.
bool ParseWhole(const std::string& text, long low, long high, long* value) {
    char* end = nullptr;
    *value = std::strtol(text.c_str(), &end, 10);
    return !text.empty() && *end == 0 && *value >= low && *value <= high;
}

// The row id serves as NPC id as well, so both tables must have it. Returns 0 once the ticks have
// run, 1 when the rows, the scene, the world or the NPC cannot be had.
int Run(int32_t rowId, int32_t seconds, int32_t seed, const std::string& dataDir, std::ostream& out,
        std::ostream& err) {
    const SNpcRebirth* rebirth = GetNpcRebirthRes(rowId);
    if (!rebirth || !GetNpcRes(rowId)) {
        err << "qvres: no NPC and rebirth row " << rowId << " in " << dataDir << "\n";
        return 1;
    }
    // Declared outside the inner block, so the manager still exists while the scene that uses its
    // data is taken down.
    KbxSceneMgr mgr;
    (void)mgr.Init(nullptr);
    auto* data = new KbxScene();
    if (!mgr.AdoptScene(data)) {
        err << "qvres: cannot start a scene\n";
        return 1;
    }
    std::string error;
    if (!qvLoadWorld(dataDir + "/scene/sample", *data, &error)) {
        err << "qvres: " << error << "\n";
        return 1;
    }
    int64_t ms = 0;
    SimEnvironment env(out, ms);
    // The hooks point at a local object. The returns above come before this line; after it the
    // code must run through to the matching null calls.
    SetAiEnvironment(&env);
    SetNpcRules(&env);
    // A fixed seed and a fixed start time make the run repeatable, as neither depends on the real
    // clock.
    qv_base::qvmSRand(seed);
    qv_base::qvNowSeconds = START_SECONDS;
    int status = 0;
    {
        CGameWorld world;
        auto scene = std::make_unique<CGameScene>();
        scene->SetWorld(&world);
        scene->SetSceneId(3);
        scene->AttachSceneData(data);
        // Patrols start on their first point, others in the middle of the world.
        float x = float(scene->GetMinX() + scene->GetMaxX()) / 2.0f;
        float y = float(scene->GetMinY() + scene->GetMaxY()) / 2.0f;
        if (!rebirth->patrolPath.empty()) {
            x = float(rebirth->patrolPath[0].x);
            y = float(rebirth->patrolPath[0].y);
        }
        auto* npc = dynamic_cast<CGameNpc*>(world.CreateObject(1006, 0, 0, 0));
        if (!npc) {
            err << "qvres: the NPC could not be made\n";
            status = 1;
        } else {
            npc->SetNpcId(rowId);
            (void)npc->InitFromClass();
            npc->EnterScene(scene.get(), x, y, 0);
            npc->SetDir({0, 1, 0});
            npc->SetAI(rebirth->aiType.c_str(), nullptr);
            CAIObject* ai = npc->GetAI();
            // A row that does not bind is only noted in the first line; the ticks run all the
            // same.
            const bool bound = ai && ai->BindRebirthRow();
            env.Line() << "npc " << rowId << " ai \"" << rebirth->aiType << "\" at " << SimEnvironment::Pos(npc)
                       << (bound ? "" : ", not bound") << "\n";
            // The creature's speed is in units per millisecond.
            const float speed = npc->GetMoveSpeed() > 0.0f ? npc->GetMoveSpeed() * 1000.0f : DEFAULT_SPEED;
            std::string state = ai ? ai->GetCurrentStateName() : "";
            // Both ends count: 10 seconds give the ticks 0, 500 .. 10000, which are 21. ms must
            // stay the outer variable, as env prints its times from it. Without an AI the loop
            // does not start.
            for (ms = 0; ai && ms <= int64_t(seconds) * 1000; ms += TICK_MS) {
                // Whole seconds only, so two ticks share one value: 1000 and 1500 ms both give
                // START_SECONDS + 1.
                qv_base::qvNowSeconds = START_SECONDS + uint32_t(ms / 1000);
                // The walk moves on before the AI runs, so an arrival is seen by the Update of the
                // same tick. It also moves on in ticks where CanTick refuses the AI.
                env.Advance(float(TICK_MS) / 1000.0f, speed);
                if (!ai->CanTick()) continue;
                ai->Update();
                // Compares the state after the Update with the last one printed, so states passed
                // through within one Update are not shown.
                if (state != ai->GetCurrentStateName()) {
                    env.Line() << "state " << state << " -> " << ai->GetCurrentStateName() << " at "
                               << SimEnvironment::Pos(npc) << "\n";
                    state = ai->GetCurrentStateName();
                }
            }
        }
        // Cleared first, so that the scene and the world can't reach env while they are taken
        // down. This runs also when no NPC was made.
        SetAiEnvironment(nullptr);
        SetNpcRules(nullptr);
        scene->OnDestroy();
        scene.reset();
        world.Shutdown();
    }
    return status;
}

}  // namespace

// Bad arguments give 2 and are refused before anything is started; a missing data folder,
// inconsistent declarations or a failed run give 1. An empty seed text keeps the default 1.
int AiSimCommand(const std::string& rowText, const std::string& secondsText, const std::string& seedText,
                 const std::string& dataDir, std::ostream& out, std::ostream& err) {
    long row = 0, seconds = 0, seed = 1;
    if (!ParseWhole(rowText, 1, 32767, &row)) {
        err << "qvres: '" << rowText << "' is no NPC id (1..32767)\n";
        return 2;
    }
    if (!ParseWhole(secondsText, 1, 3600, &seconds)) {
        err << "qvres: '" << secondsText << "' is no number of seconds (1..3600)\n";
        return 2;
    }
    if (!seedText.empty() && !ParseWhole(seedText, -2147483647L, 2147483647L, &seed)) {
        err << "qvres: '" << seedText << "' is no seed\n";
        return 2;
    }
    const SResDirs dirs = ResDirsFor(dataDir, "cn");
    std::error_code ec;
    // Tested first because the load keeps going after errors and would otherwise log a failure for
    // table after table.
    if (!std::filesystem::is_directory(dirs.common, ec)) {
        err << "qvres: " << dataDir << " is no data folder\n";
        return 1;
    }
    int64_t logMs = 0;
    // Installed before the systems start, so warnings of the start and of the table load are
    // printed as well.
    qv_base::SmartPtr<qv_base::QvLog> root(new qv_base::QvLog("root"));
    root->AddOutput(qv_base::SmartPtr<qv_base::QvLogOutput>(new SimLog(out, logMs)));
    qv_base::qvLogSetRoot(root, {});
    qv_base::qvEventSystemStartup();
    qv_base::qvObjectSystemInit();
    int status = 0;
    if (!qvDeclareAll()) {
        err << "qvres: the event catalogue is inconsistent\n";
        status = 1;
    } else {
        SResLoadOptions options;
        options.bKeepGoing = true;
        (void)LoadAllResTables(dirs.language.c_str(), dirs.local.c_str(), dirs.common.c_str(), options);
        status = Run(int32_t(row), int32_t(seconds), int32_t(seed), dataDir, out, err);
        ReleaseAllResTables();
    }
    qv_base::qvObjectSystemShutdown();
    qv_base::qvEventSystemShutdown();
    // The systems stop before the log is taken away, so they can still report while stopping.
    qv_base::qvLogSetRoot({}, {});
    return status;
}
