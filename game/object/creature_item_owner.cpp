/*
 * Answers the item rules' questions about an owner by reading the creature at the moment of
 * asking, so nothing is cached here except what equipment has added. Container timers are
 * translated to the creature's own timer ids on the way out, and CGameCreature::OnTimer translates
 * them back when they fire. Equipment bonuses flow the other way: the running total is changed
 * through GetItemAttribs, and OnItemAttribsChanged must then be called to move the difference into
 * the creature's attributes.
 */
#include "creature_item_owner.h"

#include "game_creature.h"
#include "gs_item_containers.h"
#include "gs_item_release_side.h"

#include <algorithm>

namespace {
SCreatureItemSettings g_Settings;

// Reads through the creature without a check, so the creature must not be null.
SItemHolders HoldersOf(const CGameCreature* creature) {
    return SItemHolders{creature->GetItems(), creature->GetEquipments()};
}
}  // namespace

IReleaseItemSide* GetCreatureItemSide() {
    static CItemReleaseSide side(&HoldersOf);
    return &side;
}

void SetCreatureItemSettings(const SCreatureItemSettings& settings) { g_Settings = settings; }
const SCreatureItemSettings& GetCreatureItemSettings() { return g_Settings; }

CItemContainer* CCreatureItemOwner::GetItemContainer() { return m_creature.GetItems(); }
int32_t CCreatureItemOwner::GetObjectId() const { return m_creature.GetId(); }
bool CCreatureItemOwner::IsUser() const { return m_creature.IsUser(); }
bool CCreatureItemOwner::IsDead() const { return m_creature.IsDead(); }
int32_t CCreatureItemOwner::GetLevel() const { return m_creature.GetAttr().Level; }
int32_t CCreatureItemOwner::GetGodLevel() const { return m_creature.GetAttr().GodLevel; }
int32_t CCreatureItemOwner::GetParty() const { return m_creature.GetAttr().Party; }
int32_t CCreatureItemOwner::GetPkValue() const { return m_creature.GetAttr().Pk; }
int32_t CCreatureItemOwner::GetHp() const { return m_creature.GetAttr().Hp; }
int32_t CCreatureItemOwner::GetMaxHp() const { return m_creature.GetAttr().MaxHp.Get(); }
int32_t CCreatureItemOwner::GetMp() const { return m_creature.GetAttr().Mp; }
int32_t CCreatureItemOwner::GetMaxMp() const { return m_creature.GetAttr().MaxMp.Get(); }
int32_t CCreatureItemOwner::GetDungeonId() const { return m_creature.GetDungeonId(); }
bool CCreatureItemOwner::IsInDungeon() const { return m_creature.GetDungeonId() != 0; }
bool CCreatureItemOwner::IsInBattle() const { return m_creature.IsInBattle(); }
int32_t CCreatureItemOwner::GetItemOpCounter() const { return m_creature.GetItemUsableCounter(); }
int32_t CCreatureItemOwner::GetRideCounter() const { return m_creature.GetRidableCounter(); }
bool CCreatureItemOwner::IsRiding() const { return m_creature.IsRiding(); }
bool CCreatureItemOwner::IsUseLocked() const { return m_creature.IsUseLocked(); }
bool CCreatureItemOwner::ChecksCooldowns() const { return m_creature.IsCooldownEnabled(); }
bool CCreatureItemOwner::CanAttack() const { return m_creature.CanAttack(); }
bool CCreatureItemOwner::CanRangeAttack() const { return m_creature.CanRangeAttack(); }
uint32_t CCreatureItemOwner::GetMountItemId() const { return uint32_t(m_creature.GetRideItemId()); }
// A negative balance reads as 0; cast directly, it would look like a huge unsigned sum.
uint32_t CCreatureItemOwner::GetMoney() const { return uint32_t(std::max(0, m_creature.GetAttr().Money)); }

uint32_t CCreatureItemOwner::SubMoney(uint32_t amount, int32_t reason, int32_t detail) {
    // The creature takes a signed amount, so the request is capped before the cast: 3,000,000,000
    // would otherwise turn negative and take nothing. The result is what was really taken, which
    // can be less than asked.
    const int32_t asked = int32_t(std::min<uint32_t>(amount, uint32_t(CGameCreature::MONEY_MAX)));
    return uint32_t(m_creature.SubMoney(asked, reason, detail));
}

uint32_t CCreatureItemOwner::GetNimbus() const { return uint32_t(std::max(0, m_creature.GetAttr().Nimbus)); }

void CCreatureItemOwner::SubNimbus(uint32_t amount) {
    int32_t& nimbus = m_creature.GetAttr().Nimbus;
    // Takes at most the balance, so it stops at zero: 80 asked of 50 takes 50, and a negative
    // balance loses nothing. Unlike CGameCreature::SubNimbus, this raises no event.
    nimbus -= int32_t(std::min<uint32_t>(amount, uint32_t(std::max(0, nimbus))));
}

namespace {
// The creature's own id of a container timer; 0 for another id.
int32_t CreatureTimerOf(int32_t containerTimer) {
    if (containerTimer == CItemContainer::TIMER_PRACTICE) return CGameCreature::TIMER_ITEM_PRACTICE;
    if (containerTimer == CItemContainer::TIMER_COMPOSE) return CGameCreature::TIMER_ITEM_COMPOSE;
    return 0;
}
}  // namespace

void CCreatureItemOwner::SetContainerTimer(int32_t timerId, int32_t intervalMs) {
    // An unknown timer id, or an interval of zero or less, sets nothing.
    if (const int32_t id = CreatureTimerOf(timerId); id != 0 && intervalMs > 0) m_creature.SetTimer(id, intervalMs);
}

void CCreatureItemOwner::KillContainerTimer(int32_t timerId) {
    if (const int32_t id = CreatureTimerOf(timerId); id != 0) (void)m_creature.KillTimer(id);
}

void CCreatureItemOwner::OnItemAttribsChanged() {
    // Only the difference since the last push moves, so the creature's own
    // values (level rules, effects) stay and the equipment's part comes off exactly.
    SCreatureAttr& attr = m_creature.GetAttr();
    const SItemOwnerAttribs& now = m_Attribs;
    SItemOwnerAttribs& was = m_Applied;
    // Bounded by both sizes, since the item side and the creature side each declare their own.
    for (int32_t i = 0; i < SItemOwnerAttribs::ARMOURS && i < DAMAGE_TYPE_COUNT; ++i) {
        attr.Armor[i].m_nAdd += now.Armor[i] - was.Armor[i];
        attr.DeltaDmgRate[i] += now.DamageTaken[i] - was.DamageTaken[i];
    }
    // With 10 already applied and a total of 15, 5 is added; when the total later falls to 0, the
    // difference of -15 takes off exactly what was put on.
    attr.Str.m_nAdd += now.Str - was.Str;
    attr.Dex.m_nAdd += now.Dex - was.Dex;
    attr.Wis.m_nAdd += now.Wit - was.Wit;
    attr.Con.m_nAdd += now.Con - was.Con;
    attr.Dodge.m_nAdd += now.Dodge - was.Dodge;
    attr.Critical.m_nAdd += now.CriticalHit - was.CriticalHit;
    attr.Parry.m_nAdd += now.Parry - was.Parry;
    attr.DodgeRate += now.DodgeRate - was.DodgeRate;
    attr.CriticalRate += now.CriticalHitRate - was.CriticalHitRate;
    attr.ParryRate += now.ParryRate - was.ParryRate;
    attr.HpReg.m_nAdd += now.HpRecover - was.HpRecover;
    attr.MpReg.m_nAdd += now.MpRecover - was.MpRecover;
    attr.MaxHp.m_sRate = int16_t(attr.MaxHp.m_sRate + (now.MaxHpRate - was.MaxHpRate));
    attr.Dps.m_nAdd += now.AttackDamage - was.AttackDamage;
    // Recorded only after the differences are applied; any sooner and they would all come out as
    // zero.
    was = now;
    // Runs last, when the new maximum HP rate is in place.
    attr.ClampHp();
}
