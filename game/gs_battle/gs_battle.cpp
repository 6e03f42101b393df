/*
 * Copies the PK settings from a Lua script into one settings object shared by the whole program,
 * and keeps the pairing state of duels. CanDuel only judges and leaves its reason in m_strError;
 * BeginDuel, EndDuel and RefuseDuel change the creatures first and raise their event afterwards,
 * so listeners see the new state. BeginDuel does not repeat CanDuel's checks, so a caller that
 * wants them must ask first.
 */
#include "gs_battle.h"

#include "game_creature.h"
#include "game_event.h"
#include "game_world.h"
#include "qv_decl_shared_events.h"
#include "qv_file.h"
#include "qv_ini.h"
#include "qv_log.h"
#include "qv_script.h"
#include "qv_script_mgr.h"
#include "res_language.h"
#include "res_loader.h"

#include <cmath>

QV_EVENT_MAP_NONE(CGsBattle);
// Registered as abstract, so creating "CGsBattle" by name yields null; a world names a derived
// class instead.
QV_OBJECT_IMPLEMENT_ABSTRACT(CGsBattle, CGameSystemImp, 0);

namespace {

CGameEvent g_evDuelDisagreed{g_evevent_cre_duel_disagreed};
CGameEvent g_evDuelBegin{g_evevent_cre_duel_begin};
CGameEvent g_evDuelEnd{g_evevent_cre_duel_end};

CGameSystemLookup g_BattleLookup(&CGsBattle::s_classType, "battle", "GetGsBattle");

// Indexed by the mode number, so the order must follow the modes 0 to 4.
const char* const PK_MODE_KEYS[PK_MODE_COUNT] = {"MSG_PK_MONSTER", "MSG_PK_ENEMY", "MSG_PK_TEAM", "MSG_PK_GUILD",
                                                 "MSG_PK_FREE"};

void BattleLogError(const char* text) {
    if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("%s", text);
}

// A missing message becomes an empty string, since a std::string must not be built from a null
// pointer.
std::string Text(const char* key) {
    const char* text = GetMessageText(key);
    return text ? text : "";
}

}  // namespace

SBattleSettings& GetBattleSettings() {
    static SBattleSettings settings;
    return settings;
}

bool IsValidPkMode(uint32_t mode) { return mode < PK_MODE_COUNT; }

CGsBattle* GetGsBattle(const CGameWorld* world) { return static_cast<CGsBattle*>(g_BattleLookup.Find(world)); }

CGsBattle* GetGsBattle() { return GetGsBattle(GetMainGameWorld()); }

CGsBattle::CGsBattle() = default;

// The lookup keeps the system it found, so it must forget this one before it goes. A script still
// loaded is unloaded here, so a manager given through SetScriptMgr has to outlive the system.
CGsBattle::~CGsBattle() {
    g_BattleLookup.Forget(this);
    if (m_pScript) Shutdown();
}

void CGsBattle::SetConfigDirs(std::string localeDir, std::string commonDir) {
    m_strLocaleDir = std::move(localeDir);
    m_strCommonDir = std::move(commonDir);
}

// A manager that was set wins. Otherwise one is made at the first need and kept only once its Init
// succeeds, so after a failure the next call tries again.
qv_base::QvScriptMgr* CGsBattle::ScriptMgr() {
    if (m_pScriptMgr) return m_pScriptMgr;
    if (!m_pOwnScriptMgr) {
        auto mgr = std::make_unique<qv_base::QvScriptMgr>();
        qv_base::QvIni config;
        if (!config.LoadFromString("[script]\nlanguage = lua\nlog = 0\n") || !mgr->Init(&config)) return nullptr;
        m_pOwnScriptMgr = std::move(mgr);
    }
    return m_pOwnScriptMgr.get();
}

bool CGsBattle::Init(qv_base::QvIni*) {
    const std::string localeDir = m_strLocaleDir.empty() ? GetLocaleResDir() : m_strLocaleDir;
    const std::string commonDir = m_strCommonDir.empty() ? GetCommonResDir() : m_strCommonDir;
    std::string path = localeDir + SCRIPT_NAME;
    qv_base::QvFile* fs = qv_base::qvGetEngineFileSystem();
    // Only the locale's copy is tested for; a missing common copy shows up below as a failed load.
    if (!fs || !fs->FileExists(path.c_str())) path = commonDir + SCRIPT_NAME;
    // Unloads the earlier script while its pointer is still known; the load below overwrites
    // m_pScript.
    if (m_pScript) Shutdown();
    SBattleSettings& s = GetBattleSettings();
    // A second start reads the lists afresh rather than appending to what the
    // first one read, which would fail their size check.
    s.PkPunish_GoldRate.clear();
    s.PkPunish_ExpRate.clear();
    s.PkPunish_NimbusRate.clear();
    s.PkPunish_DropEquipmentRate.clear();
    qv_base::QvScriptMgr* mgr = ScriptMgr();
    m_pScript = mgr ? mgr->LoadScript(path.c_str(), true) : nullptr;
    if (!m_pScript) {
        BattleLogError("[CGsBattle::Init] Load battle.lua ERROR!\n");
        return false;
    }
    using Type = qv_base::QvScriptValue::Type;
    qv_base::QvScriptValue value;
    // Succeeds only when the global exists with the expected type; otherwise the setting keeps the
    // value it had. The value is shared between reads, hence the Clear.
    auto read = [this, &value](const char* name, Type type) {
        value.Clear();
        return m_pScript->GetGlobal(name, &value) == 0 && value.GetType() == type;
    };
    if (read("PkPunish_DropMainTrump", Type::TYPE_BOOL)) value.GetBool(s.PkPunish_DropMainTrump);
    if (read("PkPunish_DropSubTrump", Type::TYPE_BOOL)) value.GetBool(s.PkPunish_DropSubTrump);
    if (read("DeBuffWeakTime", Type::TYPE_NUMBER)) value.GetDWord(s.DeBuffWeakTime);
    if (read("Ectype_MinRiderLevel", Type::TYPE_NUMBER)) value.GetInt(s.Ectype_MinRiderLevel);
    auto readList = [&](const char* name, std::vector<int32_t>& list) {
        if (!read(name, Type::TYPE_TABLE)) return;
        // The table's values in the order of their keys; a value that is not
        // a finite number counts as 0.
        for (const auto& [key, entry] : value.GetTableRef()) {
            (void)key;
            int32_t number = 0;
            // A bad entry still takes its place as 0, so {5, "x", 7} gives 5, 0, 7 and passes the
            // size check.
            if (entry.GetType() == Type::TYPE_NUMBER && std::isfinite(entry.GetNumber())) entry.GetInt(number);
            list.push_back(number);
        }
    };
    readList("PkPunish_GoldRate", s.PkPunish_GoldRate);
    readList("PkPunish_ExpRate", s.PkPunish_ExpRate);
    readList("PkPunish_NimbusRate", s.PkPunish_NimbusRate);
    readList("PkPunish_DropEquipmentRate", s.PkPunish_DropEquipmentRate);
    // A list that was absent or not a table is still empty here and fails too. The script stays
    // loaded after this refusal until Shutdown or the destructor.
    if (s.PkPunish_GoldRate.size() != 3 || s.PkPunish_ExpRate.size() != 3 || s.PkPunish_NimbusRate.size() != 3 ||
        s.PkPunish_DropEquipmentRate.size() != 3) {
        BattleLogError("[CGsBattle::Init] Script Error! Check the size of values.\n");
        return false;
    }
    return true;
}

void CGsBattle::Shutdown() {
    if (m_pScript) {
        // Must reach the manager that loaded the script, so the manager may not be swapped while
        // one is loaded.
        if (qv_base::QvScriptMgr* mgr = ScriptMgr()) mgr->UnloadScript(m_pScript);
    }
    m_pScript = nullptr;
}

bool CGsBattle::Refuse(const char* key) {
    if (key) m_strError = Text(key);
    return false;
}

// The first failing check decides the message: an inviter both in battle and paired gets
// MSG_DUEL_ERROR1. The null checks come first because the rest use both creatures.
bool CGsBattle::CanDuel(CGameCreature* inviter, CGameCreature* invitee) {
    m_strError.clear();
    if (!inviter || !invitee || inviter == invitee || !inviter->IsUser() || !invitee->IsUser())
        return Refuse(nullptr);
    if (inviter->IsInBattle()) return Refuse("MSG_DUEL_ERROR1");
    if (invitee->IsInBattle()) return Refuse("MSG_DUEL_ERROR2");
    if (inviter->GetDuelTarget()) return Refuse("MSG_DUEL_ERROR3");
    if (invitee->GetDuelTarget()) return Refuse("MSG_DUEL_ERROR4");
    if (inviter->IsDead() || invitee->IsDead()) return Refuse("msg_user_dead");
    // Measured from x and y only; exactly 300 is still allowed.
    if (inviter->GetDistanceTo(invitee->GetPos().x, invitee->GetPos().y) > DUEL_RANGE)
        return Refuse("MSG_DUEL_ERROR5");
    return true;
}

std::string CGsBattle::GetPkModeName(uint32_t mode) const {
    return Text(IsValidPkMode(mode) ? PK_MODE_KEYS[mode] : "MSG_ITEM_TYPE_ERROR");
}

void CGsBattle::RefuseDuel(CGameCreature* creature) {
    if (!creature) return;
    creature->SetDuelInviter(nullptr);
    g_evDuelDisagreed.Raise(creature);
}

void CGsBattle::BeginDuel(CGameCreature* first, CGameCreature* second) {
    if (!first || !second) return;
    const qv_base::QvVector3& a = first->GetPos();
    const qv_base::QvVector3& b = second->GetPos();
    // Halfway in x and y, at the first creature's height: (0, 10, 7) and (100, 30, 50) give (50,
    // 20, 7).
    const qv_base::QvVector3 centre{(a.x + b.x) / 2, (a.y + b.y) / 2, a.z};
    for (auto [self, other] : {std::pair{first, second}, std::pair{second, first}}) {
        self->SetDuelTarget(other);
        self->SetDuelInviter(nullptr);
        self->SetDuelValue(0);
        self->SetDuelCentre(centre);
    }
    g_evDuelBegin.Raise(first, second);
}

// Frees only the creatures passed in; with one null, the absent partner's own pairing is not
// touched here.
void CGsBattle::EndDuel(int32_t over, CGameCreature* first, CGameCreature* second) {
    if (first) first->SetDuelTarget(nullptr);
    if (second) second->SetDuelTarget(nullptr);
    if (first && second) g_evDuelEnd.Raise(int8_t(over), first, second);
}
