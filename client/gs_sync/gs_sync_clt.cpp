/*
 * Applies the server's scene messages to the creatures of the client's world and passes the local
 * user's own actions back through a host interface. Control comes in two ways: numbered commands,
 * whose handlers return 0 when a message is done with and 1 when it is refused, and engine events,
 * whose handlers return nothing. The user record must come first, then a scene entry, then the
 * records of creatures in view, since the later steps rest on m_pUser and m_pGameScene. A creature
 * that leaves the view is parked by id in m_waitDelete, from where a returning record takes it
 * back or the tick destroys it.
 */
#include "gs_sync_clt.h"

#include "game_creature.h"
#include "game_scene.h"
#include "game_user.h"
#include "game_world.h"
#include "gs_item_container.h"
#include "gs_item_class.h"
#include "gs_item_equipment.h"
#include "gs_item_instance.h"
#include "gs_npc.h"
#include "gs_npc_door.h"
#include "gs_skill_class.h"
#include "gs_skill_container.h"
#include "gs_skill_system.h"
#include "gs_sync_formats.h"
#include "kbxb_scene.h"
#include "interactive.h"
#include "object_action.h"
#include "qv_clock.h"
#include "qv_decl_client_events.h"
#include "qv_decl_shared_events.h"
#include "qv_event_broadcast.h"
#include "qv_log.h"
#include "qv_mem_packet.h"
#include "res_loader.h"
#include "res_npc.h"

#include <algorithm>
#include <cmath>

using qv_base::QvMemPacket;

QV_EVENT_MAP_NONE(CGameSystemSyncClt);
QV_OBJECT_IMPLEMENT(CGameSystemSyncClt, CGameSystemSync, 0);

namespace {

constexpr int32_t SCENE_CLASS_ID = 1003;

// Log texts in the engine code page.
constexpr const char* LOG_SCENE_FILE = "\xB4\xF2\xBF\xAA\xB3\xA1\xBE\xB0\xCE\xC4\xBC\xFE[%s]\xCA\xA7\xB0\xDC\n";
constexpr const char* LOG_MINIMAP_FILE = "\xB4\xF2\xBF\xAA\xB5\xD8\xCD\xBC\xCE\xC4\xBC\xFE[%s]\xCA\xA7\xB0\xDC\n";
constexpr const char* LOG_ENTER_VIEW = "CGameSystemSyncClt: %s \xBD\xF8\xC8\xEB\xCA\xD3\xD2\xB0\n";
// The literal is split because a hex escape takes in every hex digit that follows it: joined up,
// the escape before "Creature" would swallow the C and no longer stand for one byte. Keep the
// breaks when the text is edited.
constexpr const char* LOG_LEAVE_NOT_FOUND =
    "Event_CreatureLeaveView: \xCE\xB4\xD5\xD2\xB5\xBD"
    "ID\xCE\xAA[%d]\xB5\xC4"
    "Creature\n";
constexpr const char* LOG_LEAVE_VIEW = "CGameStageGame: %s \xC0\xEB\xBF\xAA\xCA\xD3\xD2\xB0\n";

// The creature's name travels in its attribute block (the sync and full
// forms); the object's own name, which the logs, the expressions and the
// windows read, follows it as the name part of 112 sets both. A record
// without a name keeps the one the object has.
void TakeRecordName(CGameCreature* creature) {
    const std::string& name = creature->GetAttr().Name;
    // An unchanged name is skipped, so a record that merely repeats it does not run SetName again.
    if (!name.empty() && name != creature->GetName()) creature->SetName(name);
}
constexpr const char* LOG_MOVE_NOT_FOUND =
    "Event_CreatureActionMoveTo: \xCE\xB4\xD5\xD2\xB5\xBD"
    "ID\xCE\xAA[%d]\xB5\xC4"
    "Creature\n";

// Scenes through the world; no scene file, no presentation, no sender, the
// engine's frame tick.
class CDefaultHost : public ISyncClientHost {
public:
    CGameScene* CreateScene(CGameWorld* world, int32_t objectId) override {
        // The world decides what object the class id yields, so the result is cast with a check:
        // an object of another type comes back as null, which OnUserEnterScene treats as a scene
        // that could not be made.
        CGameObject* object = world->CreateObject(SCENE_CLASS_ID, objectId, 0, 0);
        return dynamic_cast<CGameScene*>(object);
    }
    void DestroyScene(CGameWorld* world, CGameScene* scene) override { world->DestroyObject(scene, true); }
    // False makes OnUserEnterScene log the scene file as not opened, but the entry goes on; a
    // scene without its file is still a usable place for creatures.
    bool LoadSceneFile(CGameScene*) override { return false; }
    void SetPresentScene(CGameScene*) override {}
    void SendRequestCreature(int32_t) override {}
    void SendUserAction(const SGsUserAction&) override {}
    // All the waiting times of m_waitDelete are measured on this clock, both when an entry is
    // stamped and when Tick checks it, so a host that replaces it must use one clock for both.
    uint32_t NowTick() override { return qv_base::qvNowTick; }
    bool LoadMinimap(const std::string&) override { return false; }
    void SetSceneView(CGameScene*, float, float) override {}
    void RefreshEquipment(CGameCreature*) override {}
    void FilterChatText(std::string&) override {}
    void SetPromptMsg(const char*, const std::string&) override {}
    void RefreshPetWindow(bool) override {}
    void SystemChatKey(const char*) override {}
    void SyncServerClocks(uint32_t, uint32_t) override {}
};

// The object has no fields, so one instance serves each system that was given no host of its own.
CDefaultHost g_defaultHost;

// Distance in the x/y plane; height is left out because the messages compared with it bring only x
// and y. Offsets of 3 and 4 give 5.
float PlaneDistance(const qv_base::QvVector3& a, float x, float y) {
    const float dx = a.x - x, dy = a.y - y;
    return std::sqrt(dx * dx + dy * dy);
}

qv_base::QvLog* Log() { return qv_base::GetLogger(); }

}  // namespace

// Finds the world's sync system by its registered name. The result is null for a null world, for a
// world without the system, and when the system under that name is of another class.
CGameSystemSyncClt* GetSyncSystem(CGameWorld* world) {
    if (world == nullptr) return nullptr;
    return dynamic_cast<CGameSystemSyncClt*>(world->GetGameSystem(CGameSystemSync::SYSTEM_NAME));
}

// The host pointer is set from the start and SetHost keeps it non-null, which is why the handlers
// call through it without a check.
CGameSystemSyncClt::CGameSystemSyncClt() : m_pHost(&g_defaultHost) {}

// The broadcast's listeners were bound to this object, so they are taken off here; left in place,
// the next event would call into a destroyed system.
CGameSystemSyncClt::~CGameSystemSyncClt() {
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast()) {
        for (qv_base::QvEventListener* listener : m_listeners) broadcast->RemoveListener(listener);
    }
}

// Null brings back the default host. The pointer is borrowed and not deleted here, so the host
// must live for as long as it is set.
void CGameSystemSyncClt::SetHost(ISyncClientHost* host) { m_pHost = host != nullptr ? host : &g_defaultHost; }

// Registers the command handlers and then the event listeners. A command that cannot be registered
// ends it with false before any listener is added; a missing broadcast is no failure, and the
// system then works from commands alone.
bool CGameSystemSyncClt::Init(qv_base::QvIni*) {
    using C = CGameSystemSyncClt;
    struct Row {
        uint16_t id;
        int (C::*handler)(QvMemPacket*);
    };
    // Maps each command number to its member function. The numbers have gaps (109, 110 and 114
    // have no row), so the id is stored in the row and must not be derived from its position.
    static const Row rows[] = {
        {101, &C::OnUserEnterScene},     {102, &C::OnGridEnter},        {103, &C::OnGridChanged},
        {104, &C::OnGridLeave},          {105, &C::OnEquipmentChanged}, {106, &C::OnBufferChanged},
        {107, &C::OnShowAttribChanged},  {108, &C::OnModelChanged},     {111, &C::OnUserLeaveScene},
        {112, &C::OnRareShowAttribChanged}, {113, &C::OnWalkBlock},     {115, &C::OnUpdateCredit},
        {116, &C::OnUpdatePetData},      {117, &C::OnUserEnterEctype},  {118, &C::OnUserLeaveEctype},
        {119, &C::OnWarAreaStateUpdate}, {120, &C::OnStallStateChanged}, {121, &C::OnStallSloganChanged},
        {122, &C::OnSetBinder},          {123, &C::OnScaleChanged},     {124, &C::OnSetPosition},
    };
    for (const Row& row : rows) {
        if (!RegisterCmd(row.id, this, row.handler, GsSyncCommandName(row.id), "")) return false;
    }
    qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast();
    // The test for an empty list keeps a second Init from adding the listeners twice, which would
    // run each event handler twice: a second leave event for one creature, for example, destroys
    // it at once.
    if (broadcast != nullptr && m_listeners.empty()) {
        // Keeps the handle of each listener that was really added, since the destructor can remove
        // only what is recorded here.
        auto add = [&](qv_base::QvEventListener* l) {
            if (l != nullptr) m_listeners.push_back(l);
        };
        add(broadcast->AddListener(&g_evuser_enter_game, this, &C::OnUserEnterGame));
        add(broadcast->AddListener(&g_evcre_leave_view, this, &C::Event_CreatureLeaveView));
        add(broadcast->AddListener(&g_evaction_move_to, this, &C::Event_CreatureActionMoveTo));
        add(broadcast->AddListener(&g_evaction, this, &C::Event_Action));
        // This is the outgoing direction: the start of an action on the client leads to
        // SendUserAction, which decides whether the server hears of it.
        add(broadcast->AddListener(&g_evcre_action_begin, this, &C::SendUserAction));
        add(broadcast->AddListener(&g_evrevive, this, &C::Event_Revive));
        add(broadcast->AddListener(&g_evdaz_cre_die, this, &C::Event_CreatureDie));
        add(broadcast->AddListener(&g_evdaz_cre_enter_battle, this, &C::Event_EnterBattle));
        add(broadcast->AddListener(&g_evdaz_cre_leave_battle, this, &C::Event_LeaveBattle));
        add(broadcast->AddListener(&g_evQV_S2C_DropItem, this, &C::Event_DropItem));
        add(broadcast->AddListener(&g_evQV_S2C_NpcBeGrasped, this, &C::Event_NpcBeGrasped));
        add(broadcast->AddListener(&g_evQV_S2C_NpcAttackFlagChanged, this, &C::Event_NpcAttackFlagChanged));
        add(broadcast->AddListener(&g_evlevel_up, this, &C::Event_LevelUp));
        add(broadcast->AddListener(&g_evgod_level_up, this, &C::Event_GodLevelUp));
        add(broadcast->AddListener(&g_evweapon_level_up, this, &C::OnWeaponLevelUp));
        add(broadcast->AddListener(&g_evdaz_cre_special_state_changed, this, &C::Event_SpecialStateChanged));
        add(broadcast->AddListener(&g_evQV_NpcBeTamedShow, this, &C::Event_NpcBeTamedShow));
        add(broadcast->AddListener(&g_evQV_S2C_DoorOpened, this, &C::Event_DoorOpened));
        add(broadcast->AddListener(&g_evQV_S2C_DoorClosed, this, &C::Event_DoorClosed));
        add(broadcast->AddListener(&g_evQV_S2C_StickFlag, this, &C::Event_StickFlag));
        add(broadcast->AddListener(&g_evDisconnectServer, this, &C::Event_DisconnectServer));
        // Closes a loop within this class: ReadCreatureAction raises this event for an id it does
        // not know, and RequestCreature answers by asking the host for that creature.
        add(broadcast->AddListener(&g_evvuv_cre_not_find, this, &C::RequestCreature));
        add(broadcast->AddListener(&g_evdaz_cre_shadow_die, this, &C::Event_ShadowDie));
        add(broadcast->AddListener(&g_evConfigChange, this, &C::Event_ConfigChange));
        add(broadcast->AddListener(&g_evuser_defhome_changed, this, &C::Event_DefHomeChanged));
        add(broadcast->AddListener(&g_evuser_pkattackers_changed, this, &C::Event_PkAttackersChanged));
        add(broadcast->AddListener(&g_evQV_S2C_UpdateUserWarState, this, &C::Event_UpdateUserWarState));
    }
    return true;
}

// Writes the reason to the log and nothing more; the caller still has to return the result that
// fits. A command without a name is shown as "?".
void CGameSystemSyncClt::Refuse(uint16_t command, const char* why) {
    if (qv_base::QvLog* log = Log()) {
        const char* name = GsSyncCommandName(command);
        log->Error("sync command %u (%s) refused: %s\n", unsigned(command), name ? name : "?", why);
    }
}

// The lookup the handlers go through. An object already marked as destroyed counts as absent, so a
// late message cannot change it. Ids are looked up afresh for each message, since a creature may
// have been deleted since the last one.
CGameCreature* CGameSystemSyncClt::FindLive(int32_t id) const {
    if (GetWorld() == nullptr) return nullptr;
    CGameCreature* creature = GetWorld()->FindCreature(id);
    return creature != nullptr && !creature->IsDestroyed() ? creature : nullptr;
}

// Deferred delete: a creature that left the view goes after 3 s, or 5 s while
// it still acts. The times are compared as elapsed unsigned spans, so the
// clock's wrap at 2^32 neither deletes early nor keeps an entry forever.
void CGameSystemSyncClt::Tick(int32_t) {
    if (m_waitDelete.empty()) return;
    const uint32_t now = m_pHost->NowTick();
    for (auto it = m_waitDelete.begin(); it != m_waitDelete.end();) {
        CGameCreature* creature = FindLive(it->first);
        // The creature was destroyed in some other way while it waited, so only the entry is left
        // to remove.
        if (creature == nullptr) {
            it = m_waitDelete.erase(it);
            continue;
        }
        // With a stamp of 0xFFFFFF00 and a present tick of 0x00000100 the subtraction gives 0x200,
        // that is 512 ms, although the present tick is the smaller number. Comparing the two ticks
        // directly would go wrong here.
        const uint32_t elapsed = now - it->second;
        if (elapsed <= VIEW_WAIT_MS) {
            ++it;
            continue;
        }
        CObjectAction* state = creature->GetObjectAction();
        const int32_t type = state != nullptr ? state->GetActionType() : ACT_None;
        // Reached only after the short wait has passed. At 4 s an idle creature falls through to
        // deletion, while one in the middle of an action stays until the longer limit, after which
        // it goes whatever it is doing.
        if (type != ACT_None && type != ACT_Clear && elapsed <= VIEW_WAIT_ACTING_MS) {
            ++it;
            continue;
        }
        // The entry is taken out before the object is destroyed, so the list does not name a
        // creature that is being torn down, and the loop goes on from the iterator that erase
        // returns.
        it = m_waitDelete.erase(it);
        GetWorld()->DestroyObject(creature, true);
    }
}

// Does the work of DropScene, but also copes with a world that is already gone, in which case the
// scene pointer is just let go.
void CGameSystemSyncClt::Shutdown() {
    m_waitDelete.clear();
    if (m_pGameScene != nullptr) {
        CGameScene* scene = m_pGameScene;
        // The member is cleared and the presentation detached before the scene is destroyed, so
        // neither still points at it while it goes.
        m_pGameScene = nullptr;
        m_pHost->SetPresentScene(nullptr);
        if (GetWorld() != nullptr) m_pHost->DestroyScene(GetWorld(), scene);
    }
}

// Takes the user's full record and makes its creature the controlled one. The scene comes later
// with command 101, so the user is in the world but in no scene when this returns.
void CGameSystemSyncClt::OnUserEnterGame(QvMemPacket* packet) {
    if (packet == nullptr || GetWorld() == nullptr) return;
    // Only the first record is taken. A second one would replace m_pUser while the scene and the
    // listeners still refer to the first.
    if (m_pUser != nullptr) {
        if (qv_base::QvLog* log = Log()) log->Error("s2c_enter_game refused: the user has entered already\n");
        return;
    }
    SGsUserRecordTail tail;
    // One call reads both the creature and the fields that follow it in the record; the tail is
    // used only once the creature proves to be a user.
    CGameCreature* creature = GsSyncReadUserRecord(GetWorld(), packet, &tail);
    CGameUser* user = creature != nullptr && creature->IsUser() ? dynamic_cast<CGameUser*>(creature) : nullptr;
    if (user == nullptr) {
        if (qv_base::QvLog* log = Log()) log->Error("s2c_enter_game refused: the user record cannot be read\n");
        return;
    }
    // Set before the events and the equipment notice below, so a handler that they reach and that
    // asks for the local user already finds it.
    m_pUser = user;
    TakeRecordName(user);
    user->SetDbId(tail.m_nDbId);
    user->SetLastInWar(tail.m_cLastInWar != 0);
    user->SetPrivilegeValue(tail.m_dwPrivilege);
    user->SetPrivLevel(tail.m_cPrivLevel);
    user->SetRecordFurtherValue(tail.m_dwFurther);
    m_pHost->SyncServerClocks(tail.m_dwClockA, tail.m_dwClockB);
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast()) {
        broadcast->SendEvent(&g_evSetUser, static_cast<CGameCreature*>(user));
        broadcast->SendEvent(&g_evSetControl, static_cast<CGameCreature*>(user));
    }
    // The record's equipment tells the item client and the presentation of
    // itself once, now that the user is whole and known.
    user->NotifyWornEquipment(0);
    user->OnEnterWorld();
}

// Builds the scene and puts the user into it. The checks and the reading come before the scene is
// created, so a refused message leaves nothing to undo.
int CGameSystemSyncClt::OnUserEnterScene(QvMemPacket* packet) {
    m_wCommand = GS_SYNC_USER_ENTER_SCENE;
    // The earlier scene must have been dropped by a leave (command 111); overwriting the pointer
    // here would lose the scene it holds.
    if (m_pGameScene != nullptr) {
        Refuse(m_wCommand, "a scene is current (no leave came first)");
        return 1;
    }
    if (m_pUser == nullptr || GetWorld() == nullptr) {
        Refuse(m_wCommand, "there is no controlled creature");
        return 1;
    }
    SGsEnterScene enter;
    if (!GsSyncReadEnterScene(packet, &enter)) return 1;
    CGameScene* scene = m_pHost->CreateScene(GetWorld(), enter.m_nSceneObjectId);
    if (scene == nullptr) {
        Refuse(m_wCommand, "the scene object cannot be made");
        return 1;
    }
    scene->SetSceneId(enter.m_nSceneId);
    scene->SetName(enter.m_strSceneName);
    // Stored before the file is loaded and the user enters, so whatever those steps call back into
    // already sees the new scene as current.
    m_pGameScene = scene;
    if (!m_pHost->LoadSceneFile(scene)) {
        if (qv_base::QvLog* log = Log()) log->Error(LOG_SCENE_FILE, enter.m_strSceneName.c_str());
    }
    m_pHost->SetPresentScene(scene);
    if (KbxScene* data = scene->GetKbxScenePtr()) {
        // The parts are joined without a separator, so the directory must bring its own: "maps/a/"
        // and "b" give "maps/a/b.xml".
        const std::string minimap = data->GetDirectory() + data->GetBlockSetName() + ".xml";
        if (!m_pHost->LoadMinimap(minimap)) {
            if (qv_base::QvLog* log = Log()) log->Error(LOG_MINIMAP_FILE, minimap.c_str());
        }
        // The view is set to the entry point even if the minimap failed to load, but not for a
        // scene that has no scene data.
        m_pHost->SetSceneView(scene, enter.m_fX, enter.m_fY);
    }
    m_pUser->EnterScene(scene, enter.m_fX, enter.m_fY, enter.m_fZ);
    m_pHost->RefreshEquipment(m_pUser);
    // Raised last, when the user stands in the scene and its equipment has been refreshed, so
    // listeners can work with a finished entry.
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast())
        broadcast->SendEvent(&g_evRequestInitUser);
    return 0;
}

// Takes down the current scene, or does nothing if there is none. The order matters: forget the
// waiting creatures, clear the pointer, detach the presentation, then destroy.
void CGameSystemSyncClt::DropScene() {
    if (m_pGameScene == nullptr) return;
    // An id left over here would mislead the next scene: its record would count as a return into
    // view, and its first leave would be taken for a second one and destroy the creature at once.
    m_waitDelete.clear();
    CGameScene* scene = m_pGameScene;
    m_pGameScene = nullptr;
    m_pHost->SetPresentScene(nullptr);
    m_pHost->DestroyScene(GetWorld(), scene);
}

int CGameSystemSyncClt::OnUserLeaveScene(QvMemPacket* packet) {
    int32_t id = 0;
    if (!GsSyncReadObjectId(packet, &id)) return 1;
    CGameCreature* creature = FindLive(id);
    if (creature == nullptr || !creature->IsUser()) return 0;
    // The user steps out while the scene still exists; DropScene destroys the scene right after.
    creature->LeaveScene();
    DropScene();
    return 0;
}

// Reads the action part of a message into a creature. Returns 0 when it was read, 1 when reading
// failed, and 2 when there was nobody to read it into, in which case the packet still stands
// before the action data.
int CGameSystemSyncClt::ReadCreatureAction(int32_t id, float x, float y, QvMemPacket* packet) {
    CGameCreature* creature = FindLive(id);
    if (creature == nullptr) {
        if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast())
            broadcast->SendEvent(&g_evvuv_cre_not_find, id);
        return 2;
    }
    if (m_pUser == nullptr) return 2;
    // Another creature jumps to the server's position only when it is further off than the snap
    // distance; smaller differences are left alone so that it does not jerk with each message. The
    // local user is exempt, as its position is led by the player on this side.
    if (creature != m_pUser && PlaneDistance(creature->GetPos(), x, y) > MOVE_SNAP_DISTANCE)
        creature->SetPosition(x, y);
    return GsSyncReadCreatureAction(packet, creature) ? 0 : 1;
}

// Reads one creature record: head, optional dialogue entries, action. Returns 0 when done, 1 for
// unreadable data, 2 when the action found no creature or no local user, and -1 without a scene,
// before anything is read. The parts follow each other without lengths, so each must be consumed
// in order.
int CGameSystemSyncClt::ReadCreatureEnterView(QvMemPacket* packet) {
    if (m_pGameScene == nullptr) return -1;
    bool created = false, hasDialogue = false;
    uint8_t flags = 0;
    CGameCreature* creature = GsSyncReadCreatureInViewHead(GetWorld(), packet, m_pUser, &created, &hasDialogue, &flags);
    if (creature == nullptr) return 1;
    // The server writes only the identity of the receiver's own record.
    if (creature == m_pUser) return 0;
    TakeRecordName(creature);
    // The flag says whether dialogue data comes next in the packet. It must be read even if nobody
    // wants it, because the action follows directly behind it.
    if (hasDialogue) {
        CInteractive* interactive = creature->GetInteractive(true);
        if (interactive == nullptr) {
            Refuse(m_wCommand, "the creature can hold no dialogue entries");
            return 1;
        }
        if (!interactive->Serialize(packet, m_pUser != nullptr ? m_pUser->GetId() : 0, false)) return 1;
    } else if (CInteractive* interactive = creature->GetInteractive(false)) {
        interactive->Clear();
    }
    // A creature enters the view when it is new, comes back before its
    // deferred delete, or is not in the scene; a record of one already in
    // view (a move of command 103) only brings its data up to date.
    const bool wasLeaving = m_waitDelete.erase(creature->GetId()) != 0;
    const bool entering = created || wasLeaving || creature->GetScene() != m_pGameScene;
    // A copy, taken before EnterScene and the action can move the creature; the same values then
    // place it and serve as the reference for the action.
    const qv_base::QvVector3 pos = creature->GetPos();
    // Three cases: a new creature enters the world and then the scene; one already in this scene
    // stays and at most has its figure rebuilt; one known from elsewhere only changes scene.
    if (created) {
        creature->OnEnterWorld();
        creature->EnterScene(m_pGameScene, pos.x, pos.y, pos.z);
    } else if (creature->GetScene() == m_pGameScene) {
        // Its figure is made again only from a record that brings what the
        // figure is made of (model, equipment, effects), or when it comes back.
        constexpr uint8_t LOOK_FLAGS = CGameCreature::SYNC_MODEL | CGameCreature::SYNC_EQUIP | CGameCreature::SYNC_EFFECTS;
        // A record that brings, say, only changed attributes of a creature in view has none of the
        // look flags and raises no event, which spares a rebuild of its figure.
        if (entering || (flags & LOOK_FLAGS) != 0) {
            if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast())
                broadcast->SendEvent(&g_evCreatureDataChange, creature);
        }
    } else {
        creature->EnterScene(m_pGameScene, pos.x, pos.y, pos.z);
    }
    const int read = ReadCreatureAction(creature->GetId(), pos.x, pos.y, packet);
    if (read != 0) return read;
    if (CObjectAction* state = creature->GetObjectAction()) state->FlushPending();
    m_pHost->RefreshEquipment(creature);
    // Records of creatures that were in view all along are not logged, so moves across the grid do
    // not fill the log with entries.
    if (entering) {
        if (qv_base::QvLog* log = Log()) log->Info(LOG_ENTER_VIEW, creature->GetName().c_str());
    }
    return 0;
}

// Command for a single record. A missing scene or an action without a place is logged but still
// returns 0, unless the packet itself is in error; unreadable data returns 1.
int CGameSystemSyncClt::OnGridEnter(QvMemPacket* packet) {
    m_wCommand = GS_SYNC_GRID_ENTER;
    const int result = ReadCreatureEnterView(packet);
    if (result == -1) Refuse(m_wCommand, "there is no scene");
    if (result == 2) Refuse(m_wCommand, "the record's action cannot be placed");
    return result == 1 || packet->IsError() ? 1 : 0;
}

// Command with a counted run of records. They are applied one by one: if the third of five cannot
// be placed, the first two stay applied and the last two are not read.
int CGameSystemSyncClt::OnGridChanged(QvMemPacket* packet) {
    m_wCommand = GS_SYNC_GRID_CHANGED;
    int32_t count = 0;
    if (!GsSyncReadGridCount(packet, &count)) return 1;
    for (int32_t i = 0; i < count; ++i) {
        const int result = ReadCreatureEnterView(packet);
        if (result == 0) continue;
        if (result == -1) Refuse(m_wCommand, "there is no scene");
        // The record's length is unknown past this point: the rest is refused
        // in one line rather than read out of step into other creatures.
        if (result == 2) Refuse(m_wCommand, "a record cannot be placed; the rest of the message is skipped");
        return result == 1 || packet->IsError() ? 1 : 0;
    }
    return 0;
}

int CGameSystemSyncClt::OnGridLeave(QvMemPacket* packet) {
    std::vector<int32_t> ids;
    // The whole list is read before the first creature leaves, so a message that is cut short
    // removes nobody.
    if (!GsSyncReadGridLeave(packet, &ids)) return 1;
    for (int32_t id : ids) Event_CreatureLeaveView(id);
    return 0;
}

// Starts the wait before deletion rather than deleting at once, so a creature that soon returns
// keeps its object. It serves both the event and each id of command 104.
void CGameSystemSyncClt::Event_CreatureLeaveView(int32_t id) {
    CGameCreature* creature = FindLive(id);
    if (creature == nullptr) {
        if (qv_base::QvLog* log = Log()) log->Error(LOG_LEAVE_NOT_FOUND, id);
        return;
    }
    if (qv_base::QvLog* log = Log()) log->Info(LOG_LEAVE_VIEW, creature->GetName().c_str());
    if (creature == m_pUser) return;   // the local user never waits for deletion
    // An NPC whose row says so is not kept for a return into view.
    if (creature->IsNpc()) {
        const SNpc* row = GetNpcRes(creature->GetNpcId());
        // An NPC without a resource row is treated like any other creature and waits.
        if (row != nullptr && row->leaveViewUncache) {
            // An earlier leave may have left an entry for this id, which must go along with the
            // object.
            m_waitDelete.erase(id);
            GetWorld()->DestroyObject(creature, true);
            return;
        }
    }
    auto it = m_waitDelete.find(id);
    // The first leave only notes the time. A second one without a return in between, which would
    // have erased the entry, ends the wait and destroys the creature now.
    if (it == m_waitDelete.end()) {
        m_waitDelete.emplace(id, m_pHost->NowTick());
        return;
    }
    if (qv_base::QvLog* log = Log()) log->Error("The creature %u enter wait for delete list two times", uint32_t(id));
    m_waitDelete.erase(it);
    GetWorld()->DestroyObject(creature, true);
}

// The first pair of coordinates is where the move starts, the second where it goes. The creature
// is brought to the start if it is too far off, and only then sent on, so it walks the path the
// message means.
void CGameSystemSyncClt::Event_CreatureActionMoveTo(int32_t id, float sx, float sy, float dx, float dy, int8_t flag) {
    CGameCreature* creature = FindLive(id);
    if (creature == nullptr) {
        if (qv_base::QvLog* log = Log()) log->Info(LOG_MOVE_NOT_FOUND, id);
        return;
    }
    if (creature != m_pUser && PlaneDistance(creature->GetPos(), sx, sy) > MOVE_SNAP_DISTANCE)
        creature->SetPosition(sx, sy);
    if (CObjectAction* state = creature->GetObjectAction()) state->MoveTo(dx, dy, uint8_t(flag));
}

// Only result 1 is logged. Result 2 is left out because an unknown creature has already been
// reported by the event that ReadCreatureAction raises.
void CGameSystemSyncClt::Event_Action(int32_t id, float x, float y, QvMemPacket* packet) {
    if (packet == nullptr) return;
    if (ReadCreatureAction(id, x, y, packet) == 1 && qv_base::GetLogger())
        qv_base::GetLogger()->Error("action of creature %d refused: the action cannot be read\n", id);
}

// Relays an action of the local user to the server. Actions of other creatures, those not marked
// for sending and those with a negative sequence are left out.
void CGameSystemSyncClt::SendUserAction(CGameCreature* creature, CAction* action) {
    if (creature == nullptr || action == nullptr) return;
    // The sequence is judged as a signed byte: 0 to 127 are sent, while 200 reads as -56 and is
    // not.
    if (creature != m_pUser || !action->m_bSend || int8_t(action->m_cSequence) < 0) return;
    // Measured from the position the server last confirmed (scene entry,
    // then every position report), not from the entry point: a player who
    // walks on while the server follows keeps being relayed.
    const qv_base::QvVector3 confirmed{creature->GetServerX(), creature->GetServerY(), 0.0f};
    // The user has run too far ahead of the server. The mark is cleared on the action itself, so
    // the same action is not sent if it comes through here again.
    if (PlaneDistance(confirmed, creature->GetPos().x, creature->GetPos().y) > SEND_MAX_DISTANCE) {
        action->m_bSend = 0;
        return;
    }
    SGsUserAction out;
    out.m_cSequence = int8_t(action->m_cSequence);
    // The type number decides which class the action is cast to, without a run-time check, so
    // m_cType has to agree with the object's real class.
    switch (action->m_cType) {
    case ACT_MoveTo: {
        auto* move = static_cast<CActionMoveTo*>(action);
        out.m_eKind = EGsUserEvent::MoveTo;
        out.m_fX = move->m_fDestX;
        out.m_fY = move->m_fDestY;
        break;
    }
    case ACT_PlayPose: {
        auto* pose = static_cast<CActionPlayPose*>(action);
        out.m_eKind = EGsUserEvent::PlayPose;
        out.m_wPoseId = pose->m_wPoseId;
        out.m_cPoseArg = pose->m_bEndless;
        break;
    }
    case ACT_Sit: out.m_eKind = EGsUserEvent::Sit; break;
    case ACT_Clear: out.m_eKind = EGsUserEvent::ClearAction; break;
    // The remaining action types are not relayed from here.
    default: return;
    }
    m_pHost->SendUserAction(out);
}

void CGameSystemSyncClt::Event_Revive(int32_t id, int8_t kind, float x, float y, int32_t reviverId) {
    CGameCreature* creature = FindLive(id);
    if (creature == nullptr) return;
    // Passes the creature's own death values back with only the revive time set to 0, so that no
    // old countdown is left when Revive runs.
    creature->RestoreDeathState(creature->IsDead(), creature->GetDieTime(), 0, creature->IsDiePk(),
                                creature->IsDieMur(), creature->IsDieDungeon());
    // The reviver may be unknown on this client; Revive then receives null.
    creature->Revive(FindLive(reviverId), kind);
    creature->SetPosition(x, y);
}

// Applies a death in the local user's scene. Deaths elsewhere are ignored, and so is a repeated
// message for a creature already dead, which would otherwise run OnDie again.
void CGameSystemSyncClt::Event_CreatureDie(int32_t victimId, int32_t killerId, int8_t reason, int32_t dieTime,
                                           int32_t reviveTime, bool byPlayer, bool murder, bool inDungeon) {
    if (m_pUser == nullptr || m_pUser->GetScene() == nullptr) return;
    CGameCreature* victim = FindLive(victimId);
    if (victim == nullptr || victim->GetScene() != m_pUser->GetScene() || victim->IsDead()) return;
    CGameCreature* killer = FindLive(killerId);
    // A killer in another scene is treated as no killer; the death itself still counts.
    if (killer != nullptr && killer->GetScene() != m_pUser->GetScene()) killer = nullptr;
    victim->GetAttr().SetHp(0);
    victim->OnDie(killer, reason);
    // Comes after OnDie so that the server's times and flags are the ones that remain, whatever
    // OnDie set on its own.
    victim->RestoreDeathState(true, dieTime, reviveTime, byPlayer, murder, inDungeon);
}

void CGameSystemSyncClt::Event_LevelUp(int32_t id, int8_t level) {
    CGameCreature* creature = FindLive(id);
    if (creature == nullptr) return;
    // The level travels as a signed byte but is meant as unsigned: 200 arrives as -56, and the
    // step through uint8_t turns it back into 200. A direct conversion would store -56.
    creature->GetAttr().Level = int16_t(uint8_t(level));
    creature->OnLevelUp();
    // The user's weapons and trumps (slots 0 to 2) are taken off and put on
    // again, so their level-dependent values follow the new level.
    if (creature != m_pUser || creature->GetEquipments() == nullptr) return;
    CCreatureEquipments* equipments = creature->GetEquipments();
    for (int32_t slot = 0; slot < 3; ++slot) {
        // Ownership of the item passes out of the slot and back again; an empty slot gives null
        // and is skipped. The new level is already set, so putting the item on works with it.
        std::unique_ptr<CItemInstance> item = equipments->RemoveFromSlot(slot, true, true, true);
        if (item) equipments->PutInSlot(slot, std::move(item), true, true, true);
    }
}

void CGameSystemSyncClt::Event_GodLevelUp(int32_t id, int8_t level) {
    CGameCreature* creature = FindLive(id);
    if (creature == nullptr) return;
    // Widened through uint8_t for the same reason as the normal level.
    creature->GetAttr().GodLevel = int16_t(uint8_t(level));
    creature->OnGodLevelUp();
}

void CGameSystemSyncClt::Event_EnterBattle(int32_t id) {
    CGameCreature* creature = FindInUserScene(id);
    if (creature == nullptr) return;
    // The chat line is for the local user's own fights; other creatures of the scene change state
    // without one.
    if (creature == m_pUser) m_pHost->SystemChatKey("msg_enter_battle");
    creature->OnEnterBattle();
}

void CGameSystemSyncClt::Event_LeaveBattle(int32_t id) {
    CGameCreature* creature = FindInUserScene(id);
    if (creature == nullptr) return;
    if (creature == m_pUser) m_pHost->SystemChatKey("msg_leave_battle");
    creature->OnLeaveBattle();
}

void CGameSystemSyncClt::RequestCreature(int32_t id) { m_pHost->SendRequestCreature(id); }

// Stricter than FindLive: the creature must also share the local user's scene. Without a user, or
// with a user who is in no scene, nothing is found, so events that come between two scenes are
// dropped.
CGameCreature* CGameSystemSyncClt::FindInUserScene(int32_t id) const {
    if (m_pUser == nullptr || m_pUser->GetScene() == nullptr) return nullptr;
    CGameCreature* creature = FindLive(id);
    return creature != nullptr && creature->GetScene() == m_pUser->GetScene() ? creature : nullptr;
}

// Sends an event whose single argument is the creature; without a broadcast it does nothing.
void CGameSystemSyncClt::RaiseCreatureEvent(const qv_base::QvEventDef& event, CGameCreature* creature) {
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast()) broadcast->SendEvent(&event, creature);
}

// The practice action's step grows; the user is told of each skill and talent
// of the weapon that its new level opens.
void CGameSystemSyncClt::OnWeaponLevelUp(int32_t creatureId, int32_t itemId) {
    CGameCreature* creature = FindLive(creatureId);
    if (creature == nullptr) return;
    CObjectAction* state = creature->GetObjectAction();
    // The cast on the next line depends on this test: only a practice action has the counter that
    // is raised.
    if (state == nullptr || state->GetActionType() != ACT_Practice) return;
    ++static_cast<CActionPractice*>(state->GetAction())->m_cPracticeLevel;
    // Other creatures' practice counts go up too, but the notices about skills concern only the
    // local user, whose items can be searched here.
    if (creature != m_pUser || creature->GetItems() == nullptr) return;
    CItemInstance* item = creature->GetItems()->FindItem(uint32_t(itemId));
    const CItemClass* itemClass = item != nullptr ? item->GetItemClass() : nullptr;
    if (itemClass == nullptr) return;
    const int32_t level = item->GetItemLevel();
    auto tell = [&](const std::vector<int32_t>& ids, const char* key) {
        for (int32_t id : ids) {
            const CSkillClass* skill = GetSkillSystem()->FindSkillClass(id);
            // Tests for equality, so a skill is announced once, at the level that opens it: with
            // an active level of 10 it is told at 10 and not again at 11. Ids without a skill
            // class are skipped.
            if (skill != nullptr && skill->ActiveLevel == level) m_pHost->SetPromptMsg(key, skill->Name);
        }
    };
    tell(itemClass->arrTrumpSkills, "MSG_NEW_SKILL_");
    tell(itemClass->arrTrumpFinalSkills, "MSG_NEW_SKILL_");
    tell(itemClass->arrTrumpTalents, "MSG_NEW_TALENT_");
}

// Bits 1, 2, 4 and 8: move, attack, range attack, be attacked. A user that
// may no longer move stops where it stands.
void CGameSystemSyncClt::Event_SpecialStateChanged(int8_t flags) {
    if (m_pUser == nullptr) return;
    // The mask drops bits outside the four known ones: 0x25 becomes 0x05, that is move and range
    // attack.
    m_pUser->SetSpecialStates(uint8_t(flags) & 0x0F);
}

// Null for an id that is unknown or not an NPC. Unlike the events below, it does not ask whether
// the NPC is in the user's scene.
const CNpcDropList* CGameSystemSyncClt::GetDropList(int32_t npcId) const {
    const auto* npc = dynamic_cast<const CGameNpc*>(FindLive(npcId));
    return npc != nullptr ? npc->GetDropList() : nullptr;
}

// The corpse reads its drop list; a record that cannot be read whole leaves
// the list it had.
void CGameSystemSyncClt::Event_DropItem(int32_t npcId, QvMemPacket* packet) {
    auto* npc = dynamic_cast<CGameNpc*>(FindInUserScene(npcId));
    if (npc == nullptr || packet == nullptr) return;
    if (!GsSyncReadDropList(packet, npc)) {
        if (qv_base::QvLog* log = Log()) log->Error("QV_S2C_DropItem of NPC %d refused: the drop list cannot be read\n", npcId);
        return;
    }
    // Raised after the list has been read in full, so listeners look at the new list.
    RaiseCreatureEvent(g_evVUV_NPC_DROP_ITEM, npc);
}

void CGameSystemSyncClt::Event_NpcBeGrasped(int32_t npcId, QvMemPacket* packet) {
    CGameCreature* npc = FindInUserScene(npcId);
    int32_t grasperId = 0;
    // The grasper's id is read last, once it is clear that the creature is an NPC of this scene.
    if (npc == nullptr || !npc->IsNpc() || packet == nullptr || !GsGetI32(packet, &grasperId)) return;
    CGameCreature* grasper = FindLive(grasperId);
    // An unknown grasper is passed on as null, so the NPC does not keep its former boss; the event
    // below is sent only for a grasper who is a user.
    npc->SetBoss(grasper, true);
    if (grasper == nullptr || !grasper->IsUser()) return;
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast())
        broadcast->SendEvent(&g_evNpcBeGrasped, npc, grasper);
}

void CGameSystemSyncClt::Event_NpcAttackFlagChanged(int32_t npcId, QvMemPacket* packet) {
    auto* npc = dynamic_cast<CGameNpc*>(FindInUserScene(npcId));
    int32_t flag = 0;
    if (npc == nullptr || packet == nullptr || !GsGetI32(packet, &flag)) return;
    // The flag is stored before the event is raised, so a listener that asks the NPC gets the new
    // value.
    npc->SetAttackFlag(flag);
    RaiseCreatureEvent(g_evVUV_ATTACK_FLAG_CHG, npc);
}

void CGameSystemSyncClt::Event_NpcBeTamedShow(int32_t npcId, int32_t tamerId) {
    auto* npc = dynamic_cast<CGameNpc*>(FindLive(npcId));
    CGameCreature* tamer = FindLive(tamerId);
    if (npc == nullptr || tamer == nullptr || !tamer->IsUser()) return;
    npc->SetMaster(tamer, 1);
}

// Doors (creature type 4) and flags (type 6) of the scene: their own
// operations keep their state and tell the presentation.
void CGameSystemSyncClt::Event_DoorOpened(int32_t id) {
    auto* door = dynamic_cast<CGameDoor*>(FindInUserScene(id));
    // Class and creature type must both fit, so an object of the door class that carries another
    // type number is left alone.
    if (door != nullptr && door->GetCreatureType() == CGameDoor::CREATURE_TYPE) door->OnOpen();
}

void CGameSystemSyncClt::Event_DoorClosed(int32_t id) {
    auto* door = dynamic_cast<CGameDoor*>(FindInUserScene(id));
    if (door != nullptr && door->GetCreatureType() == CGameDoor::CREATURE_TYPE) door->OnClose();
}

void CGameSystemSyncClt::Event_StickFlag(int32_t id) {
    auto* flag = dynamic_cast<CGameFlagNpc*>(FindInUserScene(id));
    if (flag != nullptr && flag->GetCreatureType() == CGameFlagNpc::CREATURE_TYPE) flag->Stick();
}

void CGameSystemSyncClt::Event_DefHomeChanged(const char* home) {
    if (m_pUser != nullptr && home != nullptr) m_pUser->SetHome(home);
}

// The list is replaced only by a complete one: a cut packet leaves it as it was.
void CGameSystemSyncClt::Event_PkAttackersChanged(QvMemPacket* packet) {
    if (m_pUser == nullptr || packet == nullptr) return;
    // Read into a local list first and moved into place only when whole.
    std::vector<std::string> names;
    if (!GsSyncReadPkAttackers(packet, &names)) {
        if (qv_base::QvLog* log = Log()) log->Error("user_pkattackers_changed refused: the names cannot be read\n");
        return;
    }
    m_pkAttackers = std::move(names);
}

void CGameSystemSyncClt::Event_UpdateUserWarState(int32_t userId, int32_t first, int32_t second) {
    // The message names its user; one meant for somebody else must not change the local user's war
    // state.
    if (m_pUser == nullptr || m_pUser->GetId() != userId) return;
    m_nWarState[0] = first;
    m_nWarState[1] = second;
    // The user's war territory and side, which the war flags' relations read.
    m_pUser->SetWar(first, second);
}

// Another creature's equipment (brief form) and shown effects; the local
// user's own lists come with its full form, so its messages are read past
// with a scratch holder and change nothing.
int CGameSystemSyncClt::OnEquipmentChanged(QvMemPacket* packet) {
    m_wCommand = GS_SYNC_EQUIPMENT_CHANGED;
    int32_t id = 0;
    if (!GsSyncReadObjectId(packet, &id)) return 1;
    CGameCreature* creature = FindLive(id);
    if (creature == nullptr) return 0;
    // The handler stops here for the local user: the rest of the message stays unread and it
    // counts as accepted.
    if (creature == m_pUser) return 0;
    // Containers are made when the first list arrives. The pointer has to be fetched again
    // afterwards, and may still be null for a creature that can hold none.
    if (creature->GetEquipments() == nullptr) creature->CreateContainers();
    CCreatureEquipments* equipments = creature->GetEquipments();
    if (equipments == nullptr) {
        Refuse(m_wCommand, "the creature holds no equipment");
        return 1;
    }
    if (!equipments->SerializeBrief(packet) || packet->IsError()) return 1;
    // Comes only after the list was read without error, so the presentation is not rebuilt from
    // half a list.
    m_pHost->RefreshEquipment(creature);
    return 0;
}

int CGameSystemSyncClt::OnBufferChanged(QvMemPacket* packet) {
    m_wCommand = GS_SYNC_BUFFER_CHANGED;
    int32_t id = 0;
    if (!GsSyncReadObjectId(packet, &id)) return 1;
    CGameCreature* creature = FindLive(id);
    if (creature == nullptr || creature == m_pUser) return 0;
    // As with the equipment: make the containers on demand, then fetch the pointer and test it
    // again.
    if (creature->GetSkills() == nullptr) creature->CreateContainers();
    CSkillContainer* skills = creature->GetSkills();
    if (skills == nullptr) {
        Refuse(m_wCommand, "the creature holds no effects");
        return 1;
    }
    return skills->SerializeEffects(packet) && !packet->IsError() ? 0 : 1;
}

int CGameSystemSyncClt::OnShowAttribChanged(QvMemPacket* packet) {
    SGsShowAttrib v;
    if (!GsSyncReadShowAttrib(packet, &v)) return 1;
    CGameCreature* creature = FindLive(v.m_nId);
    if (creature == nullptr) return 0;
    SCreatureAttr& attr = creature->GetAttr();
    // The message brings percentages, not real amounts, so the maxima are set to 100 first: an HP
    // value of 40 then reads as 40 of 100.
    attr.MaxHp = SAttrValue{100, 0, 100};
    attr.MaxMp = SAttrValue{100, 0, 100};
    attr.SetHp(v.m_cHpPercent);
    // For these two Party values the second percentage is kept in MiscValue, and MP is left as it
    // was.
    if (attr.Party == 1 || attr.Party == 2)
        attr.MiscValue = v.m_cSecondPercent;
    else
        attr.SetMp(v.m_cSecondPercent);
    creature->NotifyShowAttribChanged(v.m_cAttribId);
    return 0;
}

int CGameSystemSyncClt::OnModelChanged(QvMemPacket* packet) {
    int32_t id = 0;
    if (!GsSyncReadObjectId(packet, &id)) return 1;
    CGameCreature* creature = FindLive(id);
    if (creature == nullptr) return 0;
    creature->SerializeSync(packet, 8);
    // The outcome is judged by the packet's error state, because the call above gives no result
    // that is used here.
    return packet->IsError() ? 1 : 0;
}

// Applies a set of optional parts chosen by a bit mask. The simple values are applied even from a
// message that is cut short, while links, guild, user flag and dungeon need a complete one. A cut
// message returns 1 and sends no general notice.
int CGameSystemSyncClt::OnRareShowAttribChanged(QvMemPacket* packet) {
    m_wCommand = GS_SYNC_RARE_SHOW_ATTRIB_CHANGED;
    SGsRareShowAttrib v;
    if (!GsSyncReadRareShowAttribHead(packet, &v)) return 1;
    CGameCreature* creature = FindLive(v.m_nId);
    if (creature == nullptr) return 0;
    const bool complete = GsSyncReadRareShowAttribParts(packet, &v);
    // Apply what was read, in order, up to where the message ended.
    const uint16_t m = v.m_wMask;
    SCreatureAttr& attr = creature->GetAttr();
    if (m & GS_RARE_MOVE_SPEED) attr.Speed = v.m_MoveSpeed;
    if (m & GS_RARE_SECOND_TRIPLE) attr.AttackInterval = v.m_Second;
    // The name is set on both the object and its attributes, as they are separate copies; an empty
    // name leaves both unchanged.
    if ((m & GS_RARE_NAME) && !v.m_strName.empty()) {
        creature->SetName(v.m_strName);
        attr.Name = v.m_strName;
    }
    if (m & GS_RARE_VALUE) attr.Misc3.m_nBase = int32_t(v.m_dwValue);
    if (complete && (m & GS_RARE_BOSS_MASTER)) {
        // Link kind 1 ties an NPC to its boss and 2 a pet to its master; other kinds change
        // nothing. A link that does not suit the creature is refused here, with the simple values
        // above already applied and no notice sent.
        if (v.m_wLinkKind == 1) {
            if (!creature->IsNpc()) {
                Refuse(m_wCommand, "a boss link for a creature that is not an NPC");
                return 1;
            }
            creature->SetBoss(FindLive(v.m_nLinkId), true);
            if (auto* npc = dynamic_cast<CGameNpc*>(creature)) npc->SetNpcValue(1, v.m_dwNpcValue2);
        } else if (v.m_wLinkKind == 2) {
            if (!creature->IsUserPet()) {
                Refuse(m_wCommand, "a master link for a creature that is not a pet");
                return 1;
            }
            CGameCreature* master = FindLive(v.m_nLinkId);
            // A master who is unknown or not a user counts as none, which clears the link.
            creature->SetMaster(master != nullptr && master->IsUser() ? master : nullptr, 1);
        }
        if (auto* npc = dynamic_cast<CGameNpc*>(creature); npc != nullptr && (v.m_wLinkKind == 1 || v.m_wLinkKind == 2)) {
            npc->SetNpcValue(0, v.m_dwNpcValue);
            npc->SetNpcFlag(v.m_cNpcFlag);
        }
    }
    // A user's guild and its flag; the 64-bit value of the guild part is not kept.
    if (auto* user = dynamic_cast<CGameUser*>(creature); user != nullptr && complete) {
        if (m & GS_RARE_GUILD) {
            // The message says nothing of leadership, so the user's present value is handed back
            // in and stays as it is.
            user->SetGuildMember(v.m_strGuild, v.m_strGuild2, v.m_cGuildRank, user->IsGuildLeader());
            user->SetGuildContrib(int32_t(v.m_dwGuildContrib));
        }
        if (m & GS_RARE_USER_FLAG) user->SetShowFlag(v.m_cUserFlag != 0);
    }
    if (complete && (m & GS_RARE_DUNGEON)) creature->SetDungeon(v.m_nDungeonId, v.m_cDungeonFlag);
    // Sent for an incomplete message as well, because the speed has been changed by then.
    if (m & GS_RARE_MOVE_SPEED) {
        if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast())
            broadcast->SendEvent(&g_evmove_speed_changed, creature);
    }
    if (!complete) return 1;
    // The mask goes along to tell the receiver which parts changed.
    creature->NotifyRareShowAttribChanged(m);
    return 0;
}

int CGameSystemSyncClt::OnWalkBlock(QvMemPacket* packet) {
    SGsWalkBlock block;
    if (!GsSyncReadWalkBlock(packet, &block)) {
        Refuse(GS_SYNC_WALK_BLOCK, "the block does not fit the message");
        return 1;
    }
    // The system keeps the cells until the next block; the listener reads
    // (or copies) them during the event, so no array is lost when nobody listens.
    m_walkBlock = std::move(block.m_cells);
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast())
        broadcast->SendEvent(&g_evWalkBlock, qv_base::QvArg::Int(block.m_nX), qv_base::QvArg::Int(block.m_nY),
                             qv_base::QvArg::Int(block.m_sN), static_cast<void*>(m_walkBlock.data()));
    return 0;
}

int CGameSystemSyncClt::OnUpdateCredit(QvMemPacket* packet) {
    // The message is read and judged before the user is looked at, so a malformed one is refused
    // even when there is no user to give it to.
    std::vector<SGsCredit> credits;
    if (!GsSyncReadCredits(packet, &credits)) {
        Refuse(GS_SYNC_UPDATE_CREDIT, "the count does not fit the message");
        return 1;
    }
    if (m_pUser == nullptr) return 0;
    std::vector<SUserCredit> list;
    list.reserve(credits.size());
    // The unsigned wire values become signed here: an id above 32767 turns negative.
    for (const SGsCredit& c : credits) list.push_back(SUserCredit{int16_t(c.m_wId), int32_t(c.m_dwValue)});
    // Replaces the whole list, so credits missing from the message are gone afterwards.
    m_pUser->SetCredits(std::move(list));
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast())
        broadcast->SendEvent(&g_evQV_UpdateCredit, static_cast<CGameCreature*>(m_pUser));
    return 0;
}

// Sets the user's two pets from their ids, tells listeners of each, then reads a flag per pet and,
// where it is 1, that pet's data. The flags come in the order combat, non-combat, and both passes
// must keep to it.
int CGameSystemSyncClt::OnUpdatePetData(QvMemPacket* packet) {
    SGsPetIds ids;
    if (!GsSyncReadPetIds(packet, &ids)) return 1;
    if (m_pUser == nullptr) return 0;
    qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast();
    struct Kind {
        int32_t id;
        bool combat;
    };
    for (const Kind kind : {Kind{ids.m_nCombatId, true}, Kind{ids.m_nNoncombatId, false}}) {
        // An id without a living NPC, or of a creature that is no NPC, gives null and so means
        // that the user has no such pet; that case is announced as a recall.
        CGameCreature* pet = dynamic_cast<CGameNpc*>(FindLive(kind.id));
        // The user's pet is set before the event goes out, so a listener that asks the user finds
        // the same pet it is told of.
        if (kind.combat)
            m_pUser->SetCombatPet(pet);
        else
            m_pUser->SetNoncombatPet(pet);
        if (broadcast == nullptr) continue;
        if (pet != nullptr)
            broadcast->SendEvent(kind.combat ? &g_evVUV_COMBAT_PET_RELEASED : &g_evVUV_NONCOMBAT_PET_RELEASED, pet);
        else
            broadcast->SendEvent(kind.combat ? &g_evVUV_COMBAT_PET_RECALLED : &g_evVUV_NONCOMBAT_PET_RECALLED,
                                 nullptr);
    }
    // A flag of 1 announces the pet's own data, which only a pet the user
    // has reads; for none the flag is all there is of it.
    for (int i = 0; i < 2; ++i) {
        uint8_t flag = 0;
        // The flag is read before any test, because the second pet's flag follows it; skipping it
        // would shift the rest of the message.
        if (!GsGetU8(packet, &flag)) return 1;
        auto* pet = dynamic_cast<CGameNpc*>(i == 0 ? m_pUser->GetCombatPet() : m_pUser->GetNoncombatPet());
        if (flag != 1 || pet == nullptr) continue;
        if (!pet->WriteNpcInfo(packet)) {
            Refuse(GS_SYNC_UPDATE_PET_DATA, "the pet's data cannot be read");
            return 1;
        }
        m_pHost->RefreshPetWindow(i == 0);
    }
    return 0;
}

int CGameSystemSyncClt::OnUserEnterEctype(QvMemPacket* packet) {
    uint16_t value = 0;
    int32_t dungeonId = 0;
    if (!GsSyncReadEnterEctype(packet, &value, &dungeonId)) return 1;
    if (m_pUser == nullptr) return 0;
    m_wEctypeValue = value;
    // Only the dungeon id changes; the camp is passed back in as it stands.
    m_pUser->SetDungeon(dungeonId, m_pUser->GetDungeonCamp());
    return 0;
}

int CGameSystemSyncClt::OnUserLeaveEctype(QvMemPacket*) {
    if (m_pUser == nullptr) return 0;
    m_wEctypeValue = 0;
    // Id 0 marks the user as being in no dungeon. The command's packet is not read.
    m_pUser->SetDungeon(0, m_pUser->GetDungeonCamp());
    return 0;
}

int CGameSystemSyncClt::OnWarAreaStateUpdate(QvMemPacket* packet) {
    std::vector<uint32_t> areas;
    if (!GsSyncReadWarAreas(packet, &areas)) {
        Refuse(GS_SYNC_WAR_AREA_STATE_UPDATE, "the count does not fit the message");
        return 1;
    }
    // The new list takes the place of the old one, but only after it was read whole; a refused
    // message keeps the earlier areas.
    m_warAreas = std::move(areas);
    return 0;
}

int CGameSystemSyncClt::OnStallStateChanged(QvMemPacket* packet) {
    int32_t id = 0;
    uint8_t state = 0;
    if (!GsSyncReadIdByte(packet, &id, &state)) return 1;
    // Any state other than 0 counts as an open stall; an unknown creature is ignored without an
    // error.
    if (CGameCreature* creature = FindLive(id)) creature->SetStallState(state != 0);
    return 0;
}

int CGameSystemSyncClt::OnStallSloganChanged(QvMemPacket* packet) {
    int32_t id = 0;
    std::string slogan;
    if (!GsSyncReadIdString(packet, &id, &slogan)) return 1;
    CGameCreature* creature = FindLive(id);
    if (creature == nullptr) return 0;
    // Another player's words: the chat client's filter chain runs over them first.
    m_pHost->FilterChatText(slogan);
    creature->SetStallSlogan(slogan);
    return 0;
}

int CGameSystemSyncClt::OnSetBinder(QvMemPacket* packet) {
    int32_t id = 0, binder = 0;
    if (!GsSyncReadIdInt(packet, &id, &binder)) return 1;
    // The binder is stored as an id and not looked up, so it need not be a creature this client
    // knows.
    if (CGameCreature* creature = FindLive(id)) creature->SetBinder(binder);
    return 0;
}

int CGameSystemSyncClt::OnScaleChanged(QvMemPacket* packet) {
    int32_t id = 0;
    if (!GsSyncReadObjectId(packet, &id)) return 1;
    CGameCreature* creature = FindLive(id);
    if (creature == nullptr) return 0;   // the scale is present only for a known creature
    float scale = 0;
    if (!GsGetF32(packet, &scale)) return 1;
    // The finite test is needed besides the comparison: NaN is neither below nor equal to 0, so it
    // would pass "scale <= 0" and reach the creature.
    if (!std::isfinite(scale) || scale <= 0) {
        Refuse(GS_SYNC_CRE_SCALE_CHANGED, "the scale is not a positive number");
        return 1;
    }
    creature->SetScale(scale, true);
    return 0;
}

int CGameSystemSyncClt::OnSetPosition(QvMemPacket* packet) {
    int32_t id = 0;
    float x = 0, y = 0;
    uint8_t stop = 0;
    if (!GsSyncReadSetPosition(packet, &id, &x, &y, &stop)) return 1;
    // Here the position is set whatever the distance, and for the local user too, unlike the snap
    // made before an action or a move.
    if (CGameCreature* creature = FindLive(id)) SetCreaturePosition(creature, x, y, stop != 0);
    return 0;
}
