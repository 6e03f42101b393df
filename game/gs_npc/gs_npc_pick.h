#pragma once
// Pick-up NPCs (class 1009, creature type 5): things a player gathers for a
// task, such as herbs or ore. A kind of CGameNpc that answers IsNpc with
// false; it is picked when it dies, and its corpse gets the NPC's drop list.
// Its packets are the NPC's own. Main thread only.
#include "gs_npc.h"

class CGameUser;

class CGamePickNpc : public CGameNpc {
    QV_OBJECT_DECLARE(CGamePickNpc)

public:
    static constexpr int32_t CREATURE_TYPE = 5;
    static constexpr int32_t PICKABLE = 0x8;
    static constexpr int32_t NO_INTERACTION = 0x10000000;

    // Whether the player has the task active and its finish check still
    // refuses (the task is in progress); false when the player has no task
    // data. The task system installs it; without one every player lacks task data.
    using TaskInProgressCheck = bool (*)(CGameUser* user, int32_t taskId);
    static void SetTaskCheck(TaskInProgressCheck check);
    static TaskInProgressCheck GetTaskCheck();

    bool IsNpc() const override { return false; }
    bool IsUserPet() const override { return false; }
    int32_t GetCreatureType() const override { return CREATURE_TYPE; }
    bool IsPicked() const { return m_bPicked; }
    // Picked, then the NPC's death.
    void OnDie(CGameCreature* killer, int32_t kind) override;
    // No row: nothing. A row without "RelatedTask": pickable by every player.
    // Otherwise pickable by a player of the scene for whom one of those
    // tasks, in order, is still in progress.
    int32_t GetInteractiveFlags(int32_t userId) const override;
    int32_t GetRelation(int32_t) const override { return 2; }

private:
    bool m_bPicked = false;
};
