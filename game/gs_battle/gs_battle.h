#pragma once
// CGsBattle: the "battle" game system's shared part. It reads the PK settings
// of "config/battle.lua", names the five PK modes, decides whether two players
// may duel, and pairs and unpairs duellists, announcing each step with a local
// event the duel and PK windows follow. The creature's damage rules call
// EndDuel when a duel is decided. Each side derives its own system (Tick and
// OnSystemCommand are its own); this one is not created by name. Main thread
// only.
#include "game_creature.h"
#include "game_system.h"

#include <memory>
#include <string>
#include <vector>

namespace qv_base {
class QvLuaScript;
class QvScriptMgr;
}  // namespace qv_base

// The settings "config/battle.lua" gives the whole program; the defaults hold
// until a start reads the script.
struct SBattleSettings {
    bool PkPunish_DropMainTrump = false;
    bool PkPunish_DropSubTrump = false;
    uint32_t DeBuffWeakTime = 30000;
    int32_t Ectype_MinRiderLevel = 0;
    // Three values each once read.
    std::vector<int32_t> PkPunish_GoldRate;
    std::vector<int32_t> PkPunish_ExpRate;
    std::vector<int32_t> PkPunish_NimbusRate;
    std::vector<int32_t> PkPunish_DropEquipmentRate;
};
SBattleSettings& GetBattleSettings();

// The PK modes: 0 monster, 1 enemy, 2 team, 3 guild, 4 free.
constexpr uint32_t PK_MODE_COUNT = 5;
bool IsValidPkMode(uint32_t mode);

class CGsBattle : public CGameSystemImp, public IDuelJudge {
    QV_OBJECT_DECLARE(CGsBattle)

public:
    static constexpr const char* SYSTEM_NAME = "battle";
    static constexpr const char* SCRIPT_NAME = "config/battle.lua";
    // The farthest two players may stand apart to start a duel.
    static constexpr float DUEL_RANGE = 300.0f;

    CGsBattle();
    ~CGsBattle() override;

    // Reads "config/battle.lua" (the locale's copy before the common one).
    bool Init(qv_base::QvIni* ini) override;
    void Shutdown() override;
    // Where the script is looked for (each ends with a separator); the
    // resource loader's directories when unset.
    void SetConfigDirs(std::string localeDir, std::string commonDir);
    // The script manager to load through; the system makes its own when none.
    void SetScriptMgr(qv_base::QvScriptMgr* mgr) { m_pScriptMgr = mgr; }
    qv_base::QvLuaScript* GetScript() const { return m_pScript; }

    // Whether the inviter may challenge the invitee; on a refusal with a
    // message GetErrorText holds its text, otherwise it is empty.
    bool CanDuel(CGameCreature* inviter, CGameCreature* invitee);
    const std::string& GetErrorText() const { return m_strError; }
    // The language text of a PK mode; of "MSG_ITEM_TYPE_ERROR" past the last.
    std::string GetPkModeName(uint32_t mode) const;

    // Drops the creature's waiting invitation.
    virtual void RefuseDuel(CGameCreature* creature);
    // Pairs the two creatures around the midpoint between them.
    virtual void BeginDuel(CGameCreature* first, CGameCreature* second);
    // Unpairs the duellists, either of which may be null; the end is announced
    // only with both (over 1: decided, 0: cancelled; a hit's kind passes as is).
    // The creatures' judge: a decided duel ends here with the winner first.
    void EndDuel(int32_t over, CGameCreature* first, CGameCreature* second) override;

private:
    qv_base::QvScriptMgr* ScriptMgr();
    bool Refuse(const char* key);

    qv_base::QvLuaScript* m_pScript = nullptr;   // owned by the script manager
    std::string m_strError;
    qv_base::QvScriptMgr* m_pScriptMgr = nullptr;
    std::unique_ptr<qv_base::QvScriptMgr> m_pOwnScriptMgr;
    std::string m_strLocaleDir;
    std::string m_strCommonDir;
};

// The world's "battle" system, found by name and kept; null, with one logged
// line per absence, while it has none.
CGsBattle* GetGsBattle(const CGameWorld* world);
// The same in the program's world (GetMainGameWorld).
CGsBattle* GetGsBattle();
