#pragma once
// CGsNpcDropClt: the client's "drop" game system. It shows the loot, plant,
// box and mine cursors over corpses, pickable NPCs and closed doors, turns a
// right click on them into a drop-list request, a walk toward the corpse or
// a gathering or opening skill, reads the server's drop list, taken-entry
// and roll events, and owns the loot window (CUiLootBody) and the roll
// windows (CUiRollItem). Who may loot what is the server's decision; this
// side only asks and shows. Everything it asks of the client around it (the
// local user, the cursor, Shift, skills, chat lines, boxes) goes through
// IDropClientHost, so tests give their own. Main thread only.
#include "game_system.h"
#include "net_remote_event.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CGameCreature;
class CGameNpc;
class CGameUser;
class CNpcDropList;
class CUiLootBody;
class CUiRollItem;
namespace qv_base {
class QvMemPacket;
struct QvEventListener;
}  // namespace qv_base
namespace ui {
class QvUiDesktop;
}

// What the drop system asks of the client around it. The defaults are the
// running client's.
class IDropClientHost {
public:
    virtual ~IDropClientHost() = default;
    virtual CGameUser* GetUser();
    // Either Shift key held now (the platform layer's key state).
    virtual bool IsShiftHeld();
    virtual int32_t GetCursor();
    virtual void SetCursor(int32_t kind);
    // Whether the local user has the skill, and its use on a creature with
    // the target kind (the skill operator's use, as the player asks it).
    virtual bool HasSkill(int32_t skillId);
    virtual void UseSkill(int32_t skillId, int32_t targetKind, int32_t creatureId);
    // The skill's name from the skill table ("" when unknown).
    virtual std::string GetSkillName(int32_t skillId);
    // A system line for the player: flags 17, channel 7.
    virtual void SystemChat(const std::string& text);
    // A message box with the text, an empty title, OK and Cancel, over the
    // boxes already open; onOk runs on OK. False when no box can be shown.
    virtual bool ShowBox(const std::string& text, std::function<void()> onOk);
    // The interface's desktop the windows are found on (null: none; the
    // windows then keep their state without drawing it).
    virtual ui::QvUiDesktop* GetDesktop();
};

class CGsNpcDropClt : public CGameSystemImp {
    QV_OBJECT_DECLARE(CGsNpcDropClt)

public:
    static constexpr const char* SYSTEM_NAME = "drop";
    static constexpr int32_t TIMER_CHECK = 1221;
    static constexpr int32_t CHECK_MS = 500;
    // A corpse at most this far (2-D units) is asked for at once; farther
    // away the user walks to it first.
    static constexpr float VIEW_RANGE = 100.0f;
    // The mouse action of "Mouse" for the right button released, its target
    // kind for a creature, and the reason of "daz_cre_die" for a pick kill.
    static constexpr int32_t MOUSE_RIGHT_UP = 4;
    static constexpr int32_t MOUSE_TARGET_CREATURE = 1;
    static constexpr int32_t DIE_REASON_PICK = 3;
    // The creature type of a pickable NPC.
    static constexpr int32_t CREATURE_PICK_NPC = 5;

    CGsNpcDropClt();
    ~CGsNpcDropClt() override;

    void OnTimer(int32_t timerId) override;
    // Makes both windows (a layout that lacks one of their widgets fails),
    // starts timer 1221 and listens to the mouse and death events.
    bool Init(qv_base::QvIni* ini) override;
    void Tick(int32_t) override {}
    void Shutdown() override;
    int32_t OnSystemCommand(int32_t, int32_t) override { return -1; }

    // The server's events (system events of "drop").
    // The drop list of a corpse: a signed byte count, then that many drop
    // records. The corpse must lie in the world as an NPC corpse with a drop
    // list; its drops are replaced by what was read and the loot window
    // shows them. A count of 0 or below (0x80 and above) reads none. A record
    // that cannot be read ends the list there (logged); what came before it
    // stays.
    void OnViewDropItem(int32_t corpseId, qv_base::QvMemPacket* packet);
    // One drop taken. Only for the corpse the open loot window shows.
    void OnLootBodyOne(int32_t corpseId, int32_t entryId);
    // A roll offer: one item drop record. A record that does not read, or
    // that is not an item with its item, is refused with a log line.
    void OnRoll(int32_t rollId, qv_base::QvMemPacket* packet);

    // The local events.
    bool OnMouse(int32_t action, int32_t targetKind, void* target);
    bool OnMouseMoveOnCre(void* creature);
    bool OnMouseMoveLeaveCre(void* creature);
    bool OnCreDie(int32_t deadId, int32_t killerId, char reason, int32_t, int32_t, uint8_t, uint8_t, uint8_t);

    // Requests through this system's sender.
    void SendViewDropItem(int32_t corpseId);
    void SendCancelViewDropItem(int32_t corpseId);
    void SendLootBodyOne(int32_t corpseId, int32_t entryId);
    void SendUserRoll(int32_t secondId, int32_t entryId, bool roll);
    void SendCaptainAssign(int32_t corpseId, int32_t entryId, const std::string& name);

    // The corpse of that id when it lies in the world as an NPC corpse with a
    // drop list; null otherwise.
    CGameNpc* FindCorpse(int32_t corpseId) const;

    CUiLootBody* GetLootBody() const { return m_pLootBody.get(); }
    CUiRollItem* GetRollItem() const { return m_pRollItem.get(); }
    // The host (null: the running client's); borrowed, to outlive the system.
    void SetHost(IDropClientHost* host) { m_pHost = host != nullptr ? host : &m_DefaultHost; }
    IDropClientHost& GetHost() { return *m_pHost; }

private:
    void Unsubscribe();

    std::unique_ptr<CUiLootBody> m_pLootBody;
    std::unique_ptr<CUiRollItem> m_pRollItem;
    CNetSysEventClient m_Sender;
    IDropClientHost m_DefaultHost;
    IDropClientHost* m_pHost = &m_DefaultHost;
    std::vector<qv_base::QvEventListener*> m_vecListeners;
};

// The world's "drop" system, looked up by name once and kept (null while the
// world has none).
CGsNpcDropClt* GetDropClt();
CGsNpcDropClt* GetDropClt(CGameWorld* world);
