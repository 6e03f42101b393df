#pragma once
// CGameSystemSyncClt: the client's "sync" game system. It keeps the client's
// copy of the world in step with the server: the local user's entry, the
// scene it stands in, creatures coming into view and leaving it some time
// later, their moves, actions, deaths and small visible changes; and it sends
// the server the user's own moves, poses, sits and stops. Everything it reads
// comes from the network: a message it cannot apply is logged with its
// command and refused, never asserted on. Main thread only.
#include "gs_sync.h"
#include "gs_sync_commands.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace qv_base {
class QvMemPacket;
struct QvEventListener;
class QvEventDef;
}  // namespace qv_base
class CAction;
class CNpcDropList;
class CGameCreature;
class CGameScene;
class CGameUser;
class CGameWorld;

// What the sync system needs from the layers above it: the presentation, the
// client's sender and clocks, the chat filter, the help prompts and the pet
// windows. Every call is the host's to answer; a system without an installed
// host creates its scenes through the world, keeps no scene data, shows
// nothing and sends nothing.
class ISyncClientHost {
public:
    virtual ~ISyncClientHost() = default;
    // The scene object of command 101 (class 1003 through the world by default).
    virtual CGameScene* CreateScene(CGameWorld* world, int32_t objectId) = 0;
    virtual void DestroyScene(CGameWorld* world, CGameScene* scene) = 0;
    // Loads the scene's scene file; false when it cannot be opened.
    virtual bool LoadSceneFile(CGameScene* scene) = 0;
    // The presentation's scene (null detaches it).
    virtual void SetPresentScene(CGameScene* scene) = 0;
    // Sync command 101 to the server (the creature the client does not know).
    virtual void SendRequestCreature(int32_t objectId) = 0;
    // A user_* event through the remote sender (message 1016).
    virtual void SendUserAction(const SGsUserAction& action) = 0;
    // The millisecond clock of ruling 5 as the engine read it this frame.
    virtual uint32_t NowTick() = 0;
    // The presentation's minimap of the scene from "<directory><block set>.xml";
    // false when it cannot be opened.
    virtual bool LoadMinimap(const std::string& file) = 0;
    // Where the scene's blocks around the controlled creature are loaded.
    virtual void SetSceneView(CGameScene* scene, float x, float y) = 0;
    // The item client's refresh of a creature's equipment appearance.
    virtual void RefreshEquipment(CGameCreature* creature) = 0;
    // The chat client's text filter chain over a text from another player.
    virtual void FilterChatText(std::string& text) = 0;
    // A help prompt: the language text of key formatted with one name.
    virtual void SetPromptMsg(const char* key, const std::string& name) = 0;
    // The pet client's refresh of the window of the user's combat pet
    // (combat) or small pet, whose data just arrived.
    virtual void RefreshPetWindow(bool combat) = 0;
    // A system chat message (channel 7) with the language text of key.
    virtual void SystemChatKey(const char* key) = 0;
    // The two server clocks (seconds) of the user record, which the client
    // core keeps with the tick of their arrival as the synchronisation point
    // (CGameClient::SyncServerTime).
    virtual void SyncServerClocks(uint32_t clockA, uint32_t clockB) = 0;
};

class CGameSystemSyncClt : public CGameSystemSync {
    QV_OBJECT_DECLARE(CGameSystemSyncClt)

public:
    static constexpr uint32_t VIEW_WAIT_MS = 3000;
    static constexpr uint32_t VIEW_WAIT_ACTING_MS = 5000;
    static constexpr float MOVE_SNAP_DISTANCE = 256.0f;
    static constexpr float SEND_MAX_DISTANCE = 5 * 256.0f;

    CGameSystemSyncClt();
    ~CGameSystemSyncClt() override;

    // Not owned; null restores the built-in default.
    void SetHost(ISyncClientHost* host);
    ISyncClientHost& GetHost() const { return *m_pHost; }

    bool Init(qv_base::QvIni* ini) override;
    void Tick(int32_t ms) override;
    void Shutdown() override;
    int32_t OnSystemCommand(int32_t, int32_t) override { return 0; }

    CGameUser* GetUser() const { return m_pUser; }
    CGameScene* GetScene() const { return m_pGameScene; }
    const std::map<int32_t, uint32_t>& GetWaitDeleteList() const { return m_waitDelete; }

    // Event handlers (also called directly by the client core and tests).
    void OnUserEnterGame(qv_base::QvMemPacket* packet);
    void Event_CreatureLeaveView(int32_t id);
    void Event_CreatureActionMoveTo(int32_t id, float sx, float sy, float dx, float dy, int8_t flag);
    void Event_Action(int32_t id, float x, float y, qv_base::QvMemPacket* packet);
    void SendUserAction(CGameCreature* creature, CAction* action);
    void Event_Revive(int32_t id, int8_t kind, float x, float y, int32_t reviverId);
    void Event_CreatureDie(int32_t victimId, int32_t killerId, int8_t reason, int32_t dieTime, int32_t reviveTime,
                           bool byPlayer, bool murder, bool inDungeon);
    void Event_LevelUp(int32_t id, int8_t level);
    void Event_GodLevelUp(int32_t id, int8_t level);
    void Event_EnterBattle(int32_t id);
    void Event_LeaveBattle(int32_t id);
    void RequestCreature(int32_t id);
    void OnWeaponLevelUp(int32_t creatureId, int32_t itemId);
    void Event_SpecialStateChanged(int8_t flags);
    void Event_DropItem(int32_t npcId, qv_base::QvMemPacket* packet);
    void Event_NpcBeGrasped(int32_t npcId, qv_base::QvMemPacket* packet);
    void Event_NpcAttackFlagChanged(int32_t npcId, qv_base::QvMemPacket* packet);
    void Event_NpcBeTamedShow(int32_t npcId, int32_t tamerId);
    void Event_DoorOpened(int32_t id);
    void Event_DoorClosed(int32_t id);
    void Event_StickFlag(int32_t id);
    void Event_DisconnectServer() {}
    void Event_ShadowDie() {}
    void Event_ConfigChange(const char*) {}
    void Event_DefHomeChanged(const char* home);
    void Event_PkAttackersChanged(qv_base::QvMemPacket* packet);
    void Event_UpdateUserWarState(int32_t userId, int32_t first, int32_t second);
    // The client core's reader of a creature's running action: 0 read, 1 the
    // message is bad, 2 the block could not be read for want of a creature
    // (its length is unknown, so the caller stops reading the message).
    int ReadCreatureAction(int32_t id, float x, float y, qv_base::QvMemPacket* packet);

    // Command handlers: 0 done, 1 bad message.
    int OnUserEnterScene(qv_base::QvMemPacket* packet);
    int OnGridEnter(qv_base::QvMemPacket* packet);
    int OnGridChanged(qv_base::QvMemPacket* packet);
    int OnGridLeave(qv_base::QvMemPacket* packet);
    int OnEquipmentChanged(qv_base::QvMemPacket* packet);
    int OnBufferChanged(qv_base::QvMemPacket* packet);
    int OnShowAttribChanged(qv_base::QvMemPacket* packet);
    int OnModelChanged(qv_base::QvMemPacket* packet);
    int OnUserLeaveScene(qv_base::QvMemPacket* packet);
    int OnRareShowAttribChanged(qv_base::QvMemPacket* packet);
    int OnWalkBlock(qv_base::QvMemPacket* packet);
    int OnUpdateCredit(qv_base::QvMemPacket* packet);
    int OnUpdatePetData(qv_base::QvMemPacket* packet);
    int OnUserEnterEctype(qv_base::QvMemPacket* packet);
    int OnUserLeaveEctype(qv_base::QvMemPacket* packet);
    int OnWarAreaStateUpdate(qv_base::QvMemPacket* packet);
    int OnStallStateChanged(qv_base::QvMemPacket* packet);
    int OnStallSloganChanged(qv_base::QvMemPacket* packet);
    int OnSetBinder(qv_base::QvMemPacket* packet);
    int OnScaleChanged(qv_base::QvMemPacket* packet);
    int OnSetPosition(qv_base::QvMemPacket* packet);

    // One creature-in-view record: 0 applied (or the local user's own), 1 the
    // message is bad, -1 no scene, 2 the rest of the message cannot be read.
    int ReadCreatureEnterView(qv_base::QvMemPacket* packet);
    void DropScene();

    // What the last 113 handed on, and the war areas of 119, until their
    // owners (the walk-block listener, the war client) take them.
    const std::vector<uint32_t>& GetWarAreas() const { return m_warAreas; }
    // The cells of the last walk block, lent to the "WalkBlock" listeners.
    const std::vector<uint8_t>& GetWalkBlock() const { return m_walkBlock; }
    uint16_t GetEctypeValue() const { return m_wEctypeValue; }
    // The local user's record fields that the object model does not keep:
    // the players who attacked it and its two war-state values.
    const std::vector<std::string>& GetPkAttackers() const { return m_pkAttackers; }
    int32_t GetWarState(int32_t index) const { return index == 0 || index == 1 ? m_nWarState[index] : 0; }
    // The drop list a live NPC carries (null when it has none).
    const CNpcDropList* GetDropList(int32_t npcId) const;

private:
    void Refuse(uint16_t command, const char* why);
    CGameCreature* FindLive(int32_t id) const;
    // A live creature of the local user's scene.
    CGameCreature* FindInUserScene(int32_t id) const;
    void RaiseCreatureEvent(const qv_base::QvEventDef& event, CGameCreature* creature);

    ISyncClientHost* m_pHost = nullptr;
    CGameUser* m_pUser = nullptr;
    CGameScene* m_pGameScene = nullptr;
    // Creature id -> the tick at which it left the view.
    std::map<int32_t, uint32_t> m_waitDelete;
    std::vector<qv_base::QvEventListener*> m_listeners;
    std::vector<uint32_t> m_warAreas;
    std::vector<std::string> m_pkAttackers;
    std::vector<uint8_t> m_walkBlock;   // the cells of the last 113 (1 blocked)
    int32_t m_nWarState[2] = {0, 0};
    uint16_t m_wEctypeValue = 0;
    uint16_t m_wCommand = 0;   // the command being handled, for the log
};

// The world's "sync" system (found by name); null when the world has none.
CGameSystemSyncClt* GetSyncSystem(CGameWorld* world);
