#pragma once
// CGsSkill: the skill system. It owns the skill table and the effect table,
// links the talents, creates skill and effect instances (a form naming an id
// without a row is refused: no instance exists without its row) and gives the
// skill rules their clock. The game layer registers it as the "skill" game
// system and installs the host (gs_skill_host.h). Main thread only.
#include "gs_skill_class.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qv_base {
class QvClock;
class QvMemPacket;
}  // namespace qv_base

class CGameCreature;
class CSkillInstance;
class CEffectInstance;
class ISkillOperator;

// The directories the tables are read from; each ends with a separator.
struct SSkillResDirs {
    std::string common;
    std::string local;
    std::string language;
};

class CGsSkill {
public:
    using SkillRows = CGameResTableSkill::Rows;
    using EffectRows = CGameResTableEffect::Rows;

    CGsSkill();
    virtual ~CGsSkill();
    CGsSkill(const CGsSkill&) = delete;
    CGsSkill& operator=(const CGsSkill&) = delete;

    void SetResDirs(const SSkillResDirs& dirs) { m_Dirs = dirs; }
    // Reads the eight files and links the talents; logs the first failure.
    [[nodiscard]] virtual bool Init();
    [[nodiscard]] bool LoadTables();
    // Links every talent row to the skills it enhances; false (logged) for a missing one.
    [[nodiscard]] bool LinkTalents();
    virtual void Shutdown();
    // The skill operator of the running side: the one installed for the
    // shared AI (SetSkillOperator); the client's system answers its own.
    virtual ISkillOperator* GetOperator() const;

    CSkillClass* FindSkillClass(int32_t id) const;
    CEffectClass* FindEffectClass(int32_t id) const;
    SkillRows::const_iterator SkillClassBegin() const;
    SkillRows::const_iterator SkillClassEnd() const;
    EffectRows::const_iterator EffectClassBegin() const;
    EffectRows::const_iterator EffectClassEnd() const;
    CGameResTableSkill* GetSkillTable() const { return m_pSkillTable.get(); }
    CGameResTableEffect* GetEffectTable() const { return m_pEffectTable.get(); }
    // Rows made elsewhere (embedding and tests); the tables are created on demand.
    CSkillClass* AddSkillClass(std::unique_ptr<CSkillClass> row);
    CEffectClass* AddEffectClass(std::unique_ptr<CEffectClass> row);
    void ClearClasses();
    // Empty tables where there are none yet (embedding and tests).
    void CreateTables();

    // The instance creators hand out owned instances (the caller deletes them
    // with DeleteSkillInstance / DeleteEffectInstance or hands them to a
    // container). Null for an id without a row and for a packet that is
    // missing, not reading or fails.
    [[nodiscard]] CSkillInstance* CreateSkillInstance(int32_t skillId, int32_t level);
    [[nodiscard]] CSkillInstance* CreateSkillFromNet(qv_base::QvMemPacket* packet);
    [[nodiscard]] CSkillInstance* CreateSkillFromDatabase(qv_base::QvMemPacket* packet);
    [[nodiscard]] CEffectInstance* CreateEffectInstance(int32_t effectId, CGameCreature* caster, int32_t paramCount,
                                                        int32_t param0, int32_t param1);
    [[nodiscard]] CEffectInstance* CreateEffectFromNet(qv_base::QvMemPacket* packet);
    [[nodiscard]] CEffectInstance* CreateEffectFromDatabase(qv_base::QvMemPacket* packet);
    static void DeleteSkillInstance(CSkillInstance** skill);
    static void DeleteEffectInstance(CEffectInstance** effect);

    // The clock the skill rules read (the platform's unless one is given;
    // borrowed). Now ms wraps at 2^32.
    void SetClock(const qv_base::QvClock* clock);
    uint32_t NowMs() const;
    int64_t NowSeconds() const;

private:
    std::unique_ptr<CGameResTableSkill> m_pSkillTable;
    std::unique_ptr<CGameResTableEffect> m_pEffectTable;
    // Tables a later load replaced: instances made from them point at their
    // rows (a world in the same process as another, such as a scripted server
    // beside its client, still holds them), so they last until Shutdown.
    std::vector<std::unique_ptr<CGameResTableSkill>> m_RetiredSkillTables;
    std::vector<std::unique_ptr<CGameResTableEffect>> m_RetiredEffectTables;
    SSkillResDirs m_Dirs;
    const qv_base::QvClock* m_pClock = nullptr;
};

// The process's skill system (made on first use, lives for the program).
CGsSkill* GetSkillSystem();

// Escapes '&', '<', '>' and '"' for a rich-text attribute value.
std::string SkillEscapeMarkup(const std::string& text);
