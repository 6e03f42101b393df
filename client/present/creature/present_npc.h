#pragma once
// CPresentNpc: the presentation of every creature that is not a player
// character (NPCs, monsters, pets, doors, flags). It adds the head-up display
// of NPCs and pets, the corpse mark "eff_corpse" shown while the local player
// may loot the corpse (checked on a 1000 ms timer), doors that show "opened",
// flags that "flap" once stuck, and the pick test of the NPC row. Main thread only.
#include "present_creature.h"

class CPresentNpc : public CPresentCreature {
public:
    static constexpr int32_t CREATURE_DOOR = 4;
    static constexpr int32_t CREATURE_FLAG = 6;
    static constexpr uint32_t LOOT_TIMER_MS = 1000;

    CPresentNpc() { m_nPresentKind = KIND_NPC; }
    ~CPresentNpc() override;

    bool Init(CPresent* present, CPresentScene* scene, CGameCreature* gameCre, int32_t flags = 0) override;
    bool Shutdown(int32_t flags = 0) override;
    bool PrepareReentry(CGameCreature* gameCre) override;
    bool Tick(int32_t ms) override;
    bool OnDataChange() override;
    void OnTimerTick(int32_t timerId, int32_t userValue, uint32_t elapsedMs) override;
    bool IsNeedHitTest() const override;
    bool _OnModelChange() override;
    void OnPoseFinished(const char* pose) override;

    bool _CheckCanLoot();
    int32_t GetCorpseEffect() const { return m_nCorpseEffFlag; }
    int32_t GetCreatureType() const { return m_nCreatureType; }

private:
    void HideCorpse();

    int32_t m_nCreatureType = 0;
    bool m_bNpcInfo = false;
    int32_t m_dwLootTimer = 0;
    int32_t m_nCorpseEffFlag = 0;
};
