#pragma once
// The skill container a creature owns (skills, effects, cooldowns, the running
// release), bound to the "skill" game system. This is the part the creature
// calls: its tick, its network forms and the drop on destroy; skills and
// effects join it here. Main thread only.
#include <cstdint>

namespace qv_base {
class QvMemPacket;
}

class CGameCreature;
class CGameSystemImp;

class CSkillContainer {
public:
    CSkillContainer(CGameSystemImp* skillSystem, CGameCreature* owner) : m_pSystem(skillSystem), m_pOwner(owner) {}
    CSkillContainer(const CSkillContainer&) = delete;
    CSkillContainer& operator=(const CSkillContainer&) = delete;

    void Tick(int32_t) {}
    // Full form: skill count, skills, effect count, effects, modifier count,
    // modifiers (16-bit counts). None are held yet: a reader refuses a count
    // above 0 (packet error).
    void SerializeFull(qv_base::QvMemPacket* packet);
    // Effect form: effect count, effects.
    void SerializeEffects(qv_base::QvMemPacket* packet);
    // Drops the running release, the effects and the modifiers.
    void OnOwnerDestroy() {}
    CGameCreature* GetOwner() const { return m_pOwner; }
    CGameSystemImp* GetSystem() const { return m_pSystem; }

private:
    CGameSystemImp* m_pSystem;
    CGameCreature* m_pOwner;
};
