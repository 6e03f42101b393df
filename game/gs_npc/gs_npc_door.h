#pragma once
// NPCs that stand in the world without being creatures in the usual sense:
// doors that block or free the way (class 1008, creature type 4) and flags
// that are planted (class 1010, creature type 6). Both are kinds of CGameNpc
// but answer IsNpc with false; each adds one byte to the NPC's packets. The
// server decides when a door opens or a flag is stuck; the client's sync
// system calls the operations, which tell the presentation. Main thread only.
#include "gs_npc.h"

class CGameDoor : public CGameNpc {
    QV_OBJECT_DECLARE(CGameDoor)

public:
    static constexpr int32_t CREATURE_TYPE = 4;

    bool IsNpc() const override { return false; }
    bool IsUserPet() const override { return false; }
    int32_t GetCreatureType() const override { return CREATURE_TYPE; }
    bool IsOpened() const override { return m_bOpened; }
    // Open and closed: the door's cell freed or blocked, the script's
    // "OnOpen" / "OnClose" run (each once per door), "QV_DoorOpened" /
    // "QV_DoorClosed" raised (p: the door).
    void OnOpen();
    void OnClose();
    // In a scene the door blocks its cell while closed; leaving, it frees
    // the cell whatever its state.
    void OnEnterScene(CGameScene* scene) override;
    void OnLeaveScene(CGameScene* scene) override;
    // A destroyed door stands open.
    void OnDie(CGameCreature* killer, int32_t kind) override;
    // No row: nothing. "DetailType" 0 (a door that is fought): 0x1 while the
    // door is hostile to the user; 1 (opened by hand): 0x4 while closed.
    int32_t GetInteractiveFlags(int32_t userId) const override;
    // 2 without a row or "Home", or while that territory is not at war; at
    // war 1 for a player of the territory on side 1, 2 for other players and
    // 0 for what is no player.
    int32_t GetRelation(int32_t creatureId) const override;
    // The row's "Select" bit 2, and only while closed.
    bool IsSelectable() const override;

protected:
    // The NPC's part, then the open byte; taken only with the whole form.
    bool SerializeFormPart(qv_base::QvMemPacket* packet, EForm form, int32_t flags) override;
    void ApplyFormPart(EForm form, int32_t flags) override;

private:
    // The walk cell under the door (the door AI's pattern is its cell).
    void BlockCells(bool block);

    bool m_bOpened = false;
};

class CGameFlagNpc : public CGameNpc {
    QV_OBJECT_DECLARE(CGameFlagNpc)

public:
    static constexpr int32_t CREATURE_TYPE = 6;

    bool IsNpc() const override { return false; }
    bool IsUserPet() const override { return false; }
    int32_t GetCreatureType() const override { return CREATURE_TYPE; }
    bool IsStuck() const { return m_bStuck; }
    // Planted in the ground: raises "QV_StickFlag" (p: the flag).
    void Stick();
    // A flag that falls is no longer stuck.
    void OnDie(CGameCreature* killer, int32_t kind) override;
    int32_t GetInteractiveFlags(int32_t) const override { return NO_INTERACTION; }
    int32_t GetRelation(int32_t) const override { return 2; }

    static constexpr int32_t NO_INTERACTION = 0x10000000;

protected:
    // The NPC's part, then the stuck byte; taken only with the whole form.
    bool SerializeFormPart(qv_base::QvMemPacket* packet, EForm form, int32_t flags) override;
    void ApplyFormPart(EForm form, int32_t flags) override;

private:
    bool m_bStuck = false;
};
