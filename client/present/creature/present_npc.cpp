/*
 * Layers the behaviour of non-player creatures over CPresentCreature. Init reads the creature's
 * kind from its data, creates a HUD for NPCs and user pets and starts the loot timer, whose ticks
 * run _CheckCanLoot to show or hide the corpse effect. m_nCorpseEffFlag ties these steps together:
 * it holds the effect's id, with 0 for no mark. The handlers for re-entry, data and model changes
 * run the base step first and stop if it fails, while Shutdown drops this class's parts before the
 * base's.
 */
#include "present_npc.h"

#include "game_creature.h"
#include "hud.h"
#include "present.h"
#include "present_log.h"

#include <cstring>

CPresentNpc::~CPresentNpc() { StopTimer(m_dwLootTimer); }

bool CPresentNpc::Init(CPresent* present, CPresentScene* scene, CGameCreature* gameCre, int32_t flags) {
    static const char* const op = "CPresentNpc::Init";
    if (!PRESENT_CHECK(present != nullptr, "pPresent", op)) return false;
    if (!PRESENT_CHECK(scene != nullptr, "pScene", op)) return false;
    if (!PRESENT_CHECK(gameCre != nullptr, "pGameCre", op)) return false;
    if (!m_pData) m_pData = CreatePresentCreatureData(gameCre);
    if (!PRESENT_CHECK(m_pData != nullptr, "pGameCre", op)) return false;
    m_nCreatureType = m_pData->GetCreatureType();
    uint32_t npcFlags = 0;
    // Only NPCs have rows; monsters, pets and the rest are shown without one.
    m_bNpcInfo = m_pData->GetNpcFlags(npcFlags);
    // Fails only for an NPC without a row: a monster gives false for both m_bNpcInfo and IsNpc()
    // and passes.
    if (!PRESENT_CHECK(m_bNpcInfo || !m_pData->IsNpc(), "m_pNpcInfo", op)) return false;
    // From here on a failure must also undo the base part; the qualified call bypasses this
    // class's own Shutdown.
    if (!PRESENT_CHECK(CPresentCreature::Init(present, scene, gameCre, flags), "nPresentNpcInitFlag", op)) {
        CPresentCreature::Shutdown(0);
        return false;
    }
    bool ok = true;
    if (m_pData->IsNpc()) {
        m_pHud = std::make_unique<CHudNpc>();
    } else if (m_pData->IsUserPet()) {
        m_pHud = std::make_unique<CHudPet>();
    }
    if (m_pHud) ok = PRESENT_CHECK(m_pHud->Init(this, 0), "nHudIniFlag", op);
    if (ok) {
        (void)_CheckCanLoot();
        // A creature back in view kept its timer.
        if (m_dwLootTimer == 0) m_dwLootTimer = StartTimer(LOOT_TIMER_MS, TIMER_LOOT);
        ok = PRESENT_CHECK(m_dwLootTimer != 0, "m_dwLootTimer", op);
    }
    if (ok) return true;
    ReleaseHud();
    StopTimer(m_dwLootTimer);
    CPresentCreature::Shutdown(0);
    return false;
}

bool CPresentNpc::Shutdown(int32_t flags) {
    if (m_nCorpseEffFlag != 0) HideCorpse();
    StopTimer(m_dwLootTimer);
    ReleaseHud();
    return CPresentCreature::Shutdown(flags);
}

bool CPresentNpc::PrepareReentry(CGameCreature* gameCre) {
    if (!CPresentCreature::PrepareReentry(gameCre)) return false;
    // The corpse effect went with the others; Init reads the kind and the
    // loot state again (the loot timer runs on).
    m_nCorpseEffFlag = 0;
    return true;
}

bool CPresentNpc::Tick(int32_t ms) {
    if (CPresentCreature::Tick(ms)) return true;
    // The base says why; without a model it has said so once already.
    return false;
}

// The id is cleared whatever ShutdownEffect returns, so a later check may add the mark again.
void CPresentNpc::HideCorpse() {
    m_nCorpseEffFlag = 0;
    (void)ShutdownEffect("eff_corpse", 0);
}

// Returns false only when the effect could not be added. The id is then still 0, so the next timer
// tick tries again, which is why the callers can drop the result.
bool CPresentNpc::_CheckCanLoot() {
    if (m_pGameCre == nullptr || !m_pData) return true;
    const bool dead = m_pData->IsDead();
    if (!dead && m_nCorpseEffFlag != 0) {
        HideCorpse();
        return true;
    }
    if (!m_pData->HasDropList()) return true;
    const bool canLoot = m_pPresent != nullptr && m_pData->CanLoot(m_pPresent->GetUser());
    // Acts only on a change of state: while the mark is up and looting stays allowed, a tick adds
    // no second effect.
    if (canLoot && m_nCorpseEffFlag == 0) {
        m_nCorpseEffFlag = AddEffect("eff_corpse", true, "root", 0, true);
        return PRESENT_CHECK(m_nCorpseEffFlag != 0, "m_nCorpseEffFlag", "CPresentNpc::_CheckCanLoot");
    }
    if (!canLoot && m_nCorpseEffFlag != 0) HideCorpse();
    return true;
}

void CPresentNpc::OnTimerTick(int32_t timerId, int32_t userValue, uint32_t elapsedMs) {
    CPresentCreature::OnTimerTick(timerId, userValue, elapsedMs);
    if (userValue == TIMER_LOOT) (void)_CheckCanLoot();
}

bool CPresentNpc::_OnModelChange() {
    static const char* const op = "CPresentNpc::_OnModelChange";
    if (!PRESENT_CHECK(CPresentCreature::_OnModelChange(), "nRetCode", op)) return false;
    // The model change released every effect: the corpse mark comes back on the new model.
    if (m_nCorpseEffFlag != 0 && GetEffect("eff_corpse", m_nCorpseEffFlag).nId == 0) {
        // The new id replaces the stale one. If adding fails the id becomes 0, and the loot timer
        // can restore the mark later.
        m_nCorpseEffFlag = AddEffect("eff_corpse", true, "root", 0, true);
        return PRESENT_CHECK(m_nCorpseEffFlag != 0, "m_nCorpseEffFlag", op);
    }
    return true;
}

bool CPresentNpc::OnDataChange() {
    static const char* const op = "CPresentNpc::OnDataChange";
    if (!PRESENT_CHECK(CPresentCreature::OnDataChange(), "nRetCode", op)) return false;
    if (!PRESENT_CHECK(m_pGameCre != nullptr && m_pData, "m_pGameCre", op)) return false;
    if (m_nCreatureType == CREATURE_DOOR && m_pData->IsOpened()) PlayPose("opened", true, 1.0f, false);
    if (m_nCreatureType == CREATURE_FLAG && m_pData->IsFlagStuck()) PlayPose("flap", true, 1.0f, false);
    return true;
}

void CPresentNpc::OnPoseFinished(const char* pose) {
    CPresentCreature::OnPoseFinished(pose);
    // The null test must precede strcmp. A flag whose "stick" pose ends goes straight on to
    // "flap".
    if (pose != nullptr && m_nCreatureType == CREATURE_FLAG && strcmp(pose, "stick") == 0)
        PlayPose("flap", true, 1.0f, false);
}

bool CPresentNpc::IsNeedHitTest() const {
    static const char* const op = "CPresentNpc::IsNeedHitTest";
    if (!CPresentCreature::IsNeedHitTest()) return false;
    if (!PRESENT_CHECK(m_pData != nullptr, "m_pGameCre", op)) return false;
    uint32_t npcFlags = 0;
    // Monsters and pets have no NPC row and are always picked.
    if (!m_pData->GetNpcFlags(npcFlags)) return !m_pData->IsNpc();
    // Bit 0 of the row's flags must be set, and an opened door is not picked: flags 3 on a closed
    // door give true, flags 2 give false.
    return (npcFlags & 1u) != 0 && !(m_nCreatureType == CREATURE_DOOR && m_pData->IsOpened());
}
