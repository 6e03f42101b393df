#include "qvserver_ai.h"

#include "game_grid_pairs.h"
#include "game_scene.h"
#include "game_world.h"
#include "ai_script_functions.h"
#include "gs_chat_send.h"
#include "gs_chat_system.h"
#include "gs_npc.h"
#include "kbxb_block.h"
#include "kbxb_scene.h"
#include "npc_ai.h"
#include "npc_ai_mgr.h"
#include "qv_clock.h"
#include "qv_decl_shared_events.h"
#include "qv_event_broadcast.h"
#include "qv_file.h"
#include "qv_ini.h"
#include "qv_script.h"
#include "res_loader.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

// The AI's grid: 4 x 4 empty blocks from the origin (20,480 units square),
// around the users' start at (7680, 7680).
constexpr int32_t GRID_BLOCKS = 4;
constexpr int32_t AI_SCENE_ID = 1;
// What the data folder's client_game.ini holds when it has no such sections.
constexpr const char* DEFAULT_SECTIONS = "[preload file]\n[ai]\nfreezetime = 0\ntickinterval = 500\nmoverate = 10\n";

CQvNpcAi* g_pAi = nullptr;   // the server's AI while it exists (one world per process)
CGameWorld* g_pAiWorld = nullptr;

// What the AI script's NPCs say to a user ("Say", "ReceiveMsg") reaches the
// user's client as a line of the chat system on the line's channel.
void DeliverNpcChat(uint32_t channel, const char* text, int32_t recipientId, int32_t senderId, uint32_t flags) {
    CGameSystemChatShared* chat = GetChatSystem();
    CGameCreature* to = g_pAiWorld && text ? g_pAiWorld->FindCreature(recipientId) : nullptr;
    if (chat && to) chat->SendSystemMsg(int32_t(channel), text, to, g_pAiWorld->FindCreature(senderId), nullptr, int32_t(flags));
}

}  // namespace

struct CQvNpcAi::Impl {
    // The server's world seen through the AI's environment.
    class CEnvironment final : public IAiEnvironment {
    public:
        explicit CEnvironment(SHost& host) : m_host(host) {}
        void MoveTo(CGameCreature* creature, float x, float y) override {
            if (creature) (void)m_host.walk(creature->GetId(), x, y);
        }
        bool IsWalking(const CGameCreature* creature) const override {
            return creature && m_host.isWalking(creature->GetId());
        }
        // The weapon skill every fighter has: a blow within its attack range.
        bool GetSkillInfo(CGameCreature* creature, int32_t skillId, SAiSkillInfo& out) override {
            if (IAiEnvironment::GetSkillInfo(creature, skillId, out)) return true;
            if (!creature || skillId != creature->GetWeaponType()) return false;
            out = SAiSkillInfo{1, 0, 1, 0, 0};
            return true;
        }
        bool CanUseSkill(CGameCreature* creature, int32_t skillId, CGameCreature* target, float x, float y,
                         int32_t extraRange) override {
            if (creature && skillId == creature->GetWeaponType()) return true;
            return IAiEnvironment::CanUseSkill(creature, skillId, target, x, y, extraRange);
        }
        bool CanUseNormalAttack(CGameCreature*, int32_t) override { return true; }
        bool ReleaseSkill(CGameCreature* creature, int32_t skillId, CGameCreature* target, float, float) override {
            // The server's blows land on creatures; a blow at a place has no one to hit.
            return creature && target && m_host.attack(creature->GetId(), target->GetId(), skillId);
        }

    private:
        SHost& m_host;
    };

    // Grid changes of the AI's own creatures only: the client's world in a
    // test shares the broadcast and keeps its pairs itself.
    class CGridFilter final : public qv_base::QvObject {
    public:
        explicit CGridFilter(CGameScene& scene) : m_scene(scene) {}
        void OnGridChanged(CGameCreature* creature, int32_t kind, int32_t oldX, int32_t oldY) {
            if (creature && creature->GetScene() == &m_scene) m_keeper.OnGridChanged(creature, kind, oldX, oldY);
        }

    private:
        CGameScene& m_scene;
        CGridPairKeeper m_keeper;
    };

    Impl(CGameWorld& world, SHost host) : m_world(world), m_host(std::move(host)), m_env(m_host), m_filter(m_scene) {}

    ~Impl() {
        if (m_pListener) {
            if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast()) broadcast->RemoveListener(m_pListener);
        }
        // Every creature leaves the grid before it goes.
        std::vector<CGameCreature*> standing;
        for (const auto& [id, creature] : m_scene.GetCreatures()) standing.push_back(creature);
        for (CGameCreature* creature : standing) creature->LeaveScene();
        m_scene.OnDestroy();
        m_data.Release();
        if (&GetAiEnvironment() == &m_env) SetAiEnvironment(nullptr);
        if (g_pAiWorld == &m_world) {
            UninstallAIScriptFunctions();
            SetAIScriptWorld(nullptr);
            SetChatSendHook(nullptr);
            g_pAiWorld = nullptr;
        }
    }

    bool Start(const std::string& dataDir, std::string& error) {
        // A data set without the AI script has no NPC AI, and says nothing of it.
        std::error_code ec;
        if (dataDir.empty() || !std::filesystem::is_regular_file(dataDir + "/" + CAIMgr::SCRIPT_NAME, ec)) return false;
        if (!m_data.Attach(nullptr) || !m_data.AllocBlockMaps(GRID_BLOCKS, GRID_BLOCKS, 0, 0)) {
            error = "the AI's walk grid cannot be made";
            return false;
        }
        for (int32_t row = 0; row < GRID_BLOCKS; ++row) {
            for (int32_t column = 0; column < GRID_BLOCKS; ++column) {
                KbxBlockMap* record = m_data.GetBlockMapByIndex(column, row);
                record->m_byId = uint8_t(1 + row * GRID_BLOCKS + column);
                record->m_pBlock = m_data.CreateBlock(record);
                (void)record->m_pBlock->CreateEmpty(0, column, row);
            }
        }
        m_scene.SetWorld(&m_world);
        m_scene.SetSceneId(AI_SCENE_ID);
        m_scene.AttachSceneData(&m_data);
        if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast())
            m_pListener = broadcast->AddListener(&g_evcre_grid_changed, &m_filter, &CGridFilter::OnGridChanged);

        // The sections of the world's ini that the manager reads.
        std::string text;
        qv_base::QvIni shared;
        const std::string iniPath = dataDir + "/client_game.ini";
        if (!dataDir.empty() && shared.LoadFromFile(iniPath.c_str()) && shared.FindSection("ai") &&
            shared.FindSection("preload file")) {
            std::ifstream in(iniPath, std::ios::binary);
            std::ostringstream all;
            all << in.rdbuf();
            text = all.str();
        } else {
            text = DEFAULT_SECTIONS;
        }
        qv_base::QvIni ini;
        if (!ini.LoadFromString(text.c_str())) {
            error = iniPath + ": " + ini.GetErrorText();
            return false;
        }
        auto made = std::make_unique<CAIMgr>();
        m_pMgr = made.get();
        if (!m_world.AddGameSystem(CAIMgr::SYSTEM_NAME, std::move(made))) {
            error = "the AI manager cannot join the world";
            return false;
        }
        m_pMgr->SetScriptDir(dataDir.empty() ? std::string() : dataDir + "/");
        SetAiEnvironment(&m_env);
        // The AI script drives the NPCs through the game's script functions in this world.
        g_pAiWorld = &m_world;
        SetAIScriptWorld(&m_world);
        InstallAIScriptFunctions();
        SetChatSendHook(&DeliverNpcChat);
        if (!m_pMgr->Init(&ini)) {
            error = "the AI manager does not start (its script " + dataDir + "/" + CAIMgr::SCRIPT_NAME +
                    " and the sections \"preload file\" and \"ai\" are needed)";
            return false;
        }
        return true;
    }

    void Tick(uint32_t now) {
        if (!m_bClockStarted) {
            m_bClockStarted = true;
            m_dwStartMs = now;
            m_dwStartSeconds = qv_base::qvNowSeconds;
            m_dwNextTick = now;
        }
        // The chat system drives the engine's seconds when it runs; without
        // it the AI's clock follows the server's.
        if (!GetChatSystem()) {
            const uint32_t seconds = m_dwStartSeconds + (now - m_dwStartMs) / 1000;
            if (int32_t(seconds - qv_base::qvNowSeconds) > 0) qv_base::qvNowSeconds = seconds;
        }
        // The creatures' places as the server's walks left them; those the
        // world destroyed left the grid with their destruction.
        for (size_t i = 0; i < m_npcs.size();) {
            CGameCreature* found = m_scene.FindCreature(m_npcs[i].first);
            if (found != m_npcs[i].second) {
                m_npcs[i] = m_npcs.back();
                m_npcs.pop_back();
                continue;
            }
            CGameNpc* npc = m_npcs[i++].second;
            if (npc->GetAttr().Hp <= 0) {
                if (CAIObject* ai = npc->GetAI()) ai->SetDisabled(true);
                continue;
            }
            const qv_base::QvVector3 pos = npc->GetPos();
            if (npc->GetScene() == &m_scene) (void)npc->SetPosition(pos.x, pos.y);
        }
        if (int32_t(now - m_dwNextTick) < 0) return;
        m_dwNextTick = now + uint32_t(m_pMgr->GetTickInterval());
        m_pMgr->OnTimer(CAIMgr::TIMER_ID);
    }

    CGameWorld& m_world;
    SHost m_host;
    CEnvironment m_env;
    KbxScene m_data;
    CGameScene m_scene;
    CGridFilter m_filter;
    qv_base::QvEventListener* m_pListener = nullptr;
    CAIMgr* m_pMgr = nullptr;   // owned by the world
    // The driven creatures by object id (owned by the world).
    std::vector<std::pair<int32_t, CGameNpc*>> m_npcs;
    bool m_bClockStarted = false;
    uint32_t m_dwStartMs = 0;
    uint32_t m_dwStartSeconds = 0;
    uint32_t m_dwNextTick = 0;
};

namespace {
bool LuaNpcAi(bool on) {
    if (!g_pAi) return false;
    g_pAi->SetEnabled(on);
    return true;
}
}  // namespace

CQvNpcAi::CQvNpcAi(std::unique_ptr<Impl> impl) : m_pImpl(std::move(impl)) {}

CQvNpcAi::~CQvNpcAi() {
    if (g_pAi == this) g_pAi = nullptr;
}

std::unique_ptr<CQvNpcAi> CQvNpcAi::Create(CGameWorld& world, const std::string& dataDir, SHost host,
                                           std::string& error) {
    auto impl = std::make_unique<Impl>(world, std::move(host));
    if (!impl->Start(dataDir, error)) return nullptr;
    std::unique_ptr<CQvNpcAi> ai(new CQvNpcAi(std::move(impl)));
    g_pAi = ai.get();
    return ai;
}

void CQvNpcAi::Register(qv_base::QvLuaScript* scenario) {
    if (scenario) scenario->RegisterFunction("npc_ai", &LuaNpcAi);
}

void CQvNpcAi::Adopt(CGameNpc* npc) {
    if (!m_bEnabled || !npc) return;
    const SNpcRebirth* rebirth = GetNpcRebirthRes(npc->GetNpcId());
    if (!rebirth || rebirth->aiType.empty()) return;
    const qv_base::QvVector3 pos = npc->GetPos();
    npc->EnterScene(&m_pImpl->m_scene, pos.x, pos.y, 0.0f);
    npc->SetAI(rebirth->aiType.c_str(), nullptr);
    if (npc->GetAI() == nullptr) return;
    m_pImpl->m_npcs.emplace_back(npc->GetId(), npc);
}

void CQvNpcAi::PlaceUser(CGameCreature* user, float x, float y, bool dead) {
    // Users join the AI's grid once a scenario has switched the AI on.
    if (!user || !m_bEnabled) return;
    if (dead) {
        if (user->GetScene() == &m_pImpl->m_scene) user->LeaveScene();
        return;
    }
    if (user->GetScene() == nullptr) {
        user->EnterScene(&m_pImpl->m_scene, x, y, 0.0f);
        return;
    }
    if (user->GetScene() == &m_pImpl->m_scene) (void)user->SetPosition(x, y);
}

void CQvNpcAi::OnDamage(int32_t attackerId, CGameCreature* target, int32_t damage) {
    if (!target || !target->GetAI() || damage < 0) return;
    (void)SendAiMessage(target, AI_MSG_BEATTACKED, 2, attackerId, target->GetId());
    (void)SendAiMessage(target, AI_MSG_BEDAMAGED, 3, attackerId, target->GetId(), damage);
}

void CQvNpcAi::Tick(uint32_t now) {
    if (m_bEnabled || !m_pImpl->m_npcs.empty()) m_pImpl->Tick(now);
}

bool CQvNpcAi::Peek(int32_t id, std::string& state, float& x, float& y) {
    if (!g_pAi) return false;
    CGameCreature* creature = g_pAi->m_pImpl->m_scene.FindCreature(id);
    CAIObject* ai = creature ? creature->GetAI() : nullptr;
    if (!ai) return false;
    state = ai->GetCurrentStateName();
    x = creature->GetPos().x;
    y = creature->GetPos().y;
    return true;
}

std::vector<int32_t> CQvNpcAi::DrivenIds() {
    std::vector<int32_t> ids;
    if (g_pAi)
        for (const auto& [id, npc] : g_pAi->m_pImpl->m_npcs) ids.push_back(id);
    return ids;
}
