/*
 * Runs the client's in-world stage. Its handlers read a server message's fields from the packet,
 * find the target (a creature, object, game system or UI part) and hand the rest of the packet on.
 * Broadcast events keep the file-level player and controlled-creature pointers current; the move,
 * action and data-change handlers change nothing while there is no player. The constructor
 * publishes the stage for the free functions and the destructor withdraws it. Enter loads the
 * character's settings; Leave drops the pointers and disconnects before it deletes the world.
 */
#include "game_stage_game.h"

#include "client_hooks.h"
#include "game_client.h"
#include "game_creature.h"
#include "game_system.h"
#include "game_user.h"
#include "game_world.h"
#include "login_messages.h"
#include "object_action.h"
#include "qv_base.h"
#include "qv_decl_client_events.h"
#include "qv_decl_shared_events.h"
#include "qv_declarations.h"
#include "qv_event_broadcast.h"
#include "qv_file.h"
#include "qv_log.h"
#include "qv_mem_packet.h"
#include "world_commands.h"

#include <string>

using qv_base::QvMemPacket;

QV_EVENT_MAP_NONE(CGameStageGame)
QV_OBJECT_IMPLEMENT(CGameStageGame, CGameStage, 0);

namespace {

// Borrowed, never deleted here. OnSetUser sets it; OnCreatureLeaveWorld, Leave and the destructor
// clear it, so it must not be cached across those calls.
CGameUser* g_pUser = nullptr;
// Borrowed like g_pUser and cleared at the same points, but set on its own by OnSetControl, so the
// two may name different creatures.
CGameCreature* g_pControl = nullptr;
// Lets free functions reach the stage's operator and its log of unknown ids; null before the
// constructor ends and after the destructor.
CGameStageGame* g_pWorldStage = nullptr;

// "客户端版本错误（事件集错误）" in the engine code page.
constexpr char TEXT_VERSION_ERROR[] =
    "\xBF\xCD\xBB\xA7\xB6\xCB\xB0\xE6\xB1\xBE\xB4\xED\xCE\xF3\xA3\xA8\xCA\xC2\xBC\xFE\xBC\xAF\xB4\xED\xCE\xF3\xA3\xA9";

qv_base::QvLog* GameStageLog() { return qv_base::GetLogger(); }

// Sent on each call, unlike the log line of ReportUnknownCreature, so a repeated message for the
// same unknown id raises the event again.
void RaiseNotFound(int32_t objectId) {
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast())
        broadcast->SendEvent(&g_evvuv_cre_not_find, objectId);
}

// A live creature of the client's world, or null.
CGameCreature* FindLiveCreature(int32_t objectId) {
    // A creature already marked destroyed counts as not found, so callers treat it just like an id
    // the world has never seen.
    CGameWorld* world = GetGameWorld();
    CGameCreature* creature = world ? world->FindCreature(objectId) : nullptr;
    return creature && !creature->IsDestroyed() ? creature : nullptr;
}

// Puts a creature other than the local player at the reported position when
// it stands beyond the tolerance.
void CorrectPosition(CGameCreature& creature, float x, float y) {
    // The player's own position is corrected in OnRecvDataChange instead. With no player the
    // comparison is false and the creature is corrected like the others.
    if (&creature == static_cast<CGameCreature*>(g_pUser)) return;
    // Small differences are left alone so that a creature does not jump at each message: a
    // distance of 256 keeps its place, 257 moves it.
    if (creature.GetDistanceTo(x, y) > CGameStageGame::POSITION_TOLERANCE) (void)creature.SetPosition(x, y);
}

}  // namespace

CGameUser* GetUser() { return g_pUser; }
CGameCreature* GetControl() { return g_pControl; }
CCreatureOperator_Clt* GetCreatureOperator() { return g_pWorldStage ? &g_pWorldStage->GetOperator() : nullptr; }

// The creature is looked up before the player is checked, so an unknown id is logged and raised
// even when there is no player to act for.
bool ApplyActionBegin(int32_t objectId, float x, float y, QvMemPacket* actionRecord) {
    CGameCreature* creature = FindLiveCreature(objectId);
    if (!creature) {
        if (g_pWorldStage) g_pWorldStage->ReportUnknownCreature(objectId, "action");
        RaiseNotFound(objectId);
        return false;
    }
    if (!g_pUser || !actionRecord) return false;
    // The position comes first so that the action starts from the reported place; it stays
    // corrected even if the record is then refused.
    CorrectPosition(*creature, x, y);
    CObjectAction* action = creature->GetObjectAction();
    return action && action->Serialize(actionRecord);
}

// Wires the stage up in order: messages, event listeners, operator, console commands, and last the
// global pointer, so the free functions see the stage only once it is set up.
CGameStageGame::CGameStageGame(CGameClient* client) : CGameStage(client) {
    using C = CGameStageGame;
    // One row per message: its id, the member that reads it and the name given at registration. A
    // new server message needs a row here and a handler.
    const struct {
        int32_t id;
        int (C::*handler)(QvMemPacket*);
        const char* name;
    } messages[] = {
        {1013, &C::OnRecvEvent, "s2c_event"},
        {1014, &C::OnRecvSysEvent, "s2c_sys_event"},
        {1, &C::OnRecvGameSystem, "game_system"},
        {1015, &C::OnRecvSerializeMode, "s2c_serialize_mode"},
        {1016, &C::OnRecvGhttp, "s2c_ghttp"},
        {1017, &C::OnRecvShortcut, "s2c_shortcut"},
        {MSG_SYS_CLOSE_REASON, &C::OnRecvCloseReason, "sys_close_reason"},
        {1018, &C::OnRecvMoveTo, "s2c_moveto"},
        {1019, &C::OnRecvActionBegin, "s2c_action_begin"},
        {1020, &C::OnRecvBulletin, "s2c_bulletin"},
        {110, &C::OnRecvDataChange, "s2c_data_change"},
        {1022, &C::OnRecvUpdateTeam, "s2c_update_team"},
    };
    for (const auto& message : messages) {
        // Message 3 is the base's, already in the channel.
        if (message.id == MSG_SYS_CLOSE_REASON) continue;
        (void)RegisterCmd(message.id, this, message.handler, message.name);
    }
    // Without a broadcast no listener is added, and then nothing here sets the player or the
    // controlled creature.
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast()) {
        for (qv_base::QvEventListener* listener :
             {broadcast->AddListener(&g_evSetUser, this, &C::OnSetUser),
              broadcast->AddListener(&g_evSetControl, this, &C::OnSetControl),
              broadcast->AddListener(&g_evcre_leave_world, this, &C::OnCreatureLeaveWorld)}) {
            // Nulls are dropped, so the destructor passes RemoveListener only listeners that were
            // really added.
            if (listener) m_Listeners.push_back(listener);
        }
    }
    (void)m_Operator.Init();
    RegisterCommands();
    g_pWorldStage = this;
}

CGameStageGame::~CGameStageGame() {
    // Uses the flag set at registration, so commands that were never registered are not removed.
    UnregisterCommands();
    m_Operator.Shutdown();
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast()) {
        // The listeners call members of this object; one left behind would call into a destroyed
        // stage.
        for (qv_base::QvEventListener* listener : m_Listeners) broadcast->RemoveListener(listener);
    }
    // Cleared only while it still names this stage: if another was built in the meantime, that one
    // stays published.
    if (g_pWorldStage == this) g_pWorldStage = nullptr;
    g_pUser = nullptr;
    g_pControl = nullptr;
}

void CGameStageGame::RegisterCommands() {
    if (qv_base::QvBase* base = qv_base::QvBase::GetPublished(); base && base->GetCommandMgr()) {
        RegisterWorldCommands(*base->GetCommandMgr());
        // Set only when a command manager was there to register with; UnregisterCommands relies on
        // it.
        m_bCommandsRegistered = true;
    }
}

void CGameStageGame::UnregisterCommands() {
    if (!m_bCommandsRegistered) return;
    if (qv_base::QvBase* base = qv_base::QvBase::GetPublished(); base && base->GetCommandMgr())
        UnregisterWorldCommands(*base->GetCommandMgr());
    // Cleared even if the manager is already gone, which makes a second call do nothing.
    m_bCommandsRegistered = false;
}

// Keeps a server that repeats an unknown id from filling the log: the first report of an id is
// written, later ones return early.
void CGameStageGame::ReportUnknownCreature(int32_t objectId, const char* message) {
    if (m_LoggedUnknown.count(objectId)) return;
    // Emptied before the insert, so the set never holds more than 4096 ids. The 4097th distinct id
    // clears it and becomes its only entry; earlier ids may then be logged once more.
    if (m_LoggedUnknown.size() >= MAX_LOGGED_UNKNOWN) m_LoggedUnknown.clear();
    m_LoggedUnknown.insert(objectId);
    if (qv_base::QvLog* log = GameStageLog())
        log->Warn("world: %s for creature %d, which the client does not know; asked the server\n", message, objectId);
}

void CGameStageGame::Tick(int32_t ms) {
    // There is no world before one is set or after Leave, and the tick then does nothing.
    if (CGameWorld* world = GetGameWorld()) world->Tick(ms);
}

void CGameStageGame::SetActive(bool active) {
    IClientUi* ui = m_pClient ? m_pClient->GetUi() : nullptr;
    // A client without a UI, or a stage built without a client, has no layer to switch.
    if (!ui) return;
    if (active) {
        ui->ShowLayer(4);
    } else {
        ui->HideLayer(4);
    }
}

void CGameStageGame::OnKeyDown(uint8_t key) {
    if (IClientUi* ui = m_pClient ? m_pClient->GetUi() : nullptr) (void)ui->OnWorldKeyDown(key);
}

void CGameStageGame::OnKeyUp(uint8_t key) {
    if (IClientUi* ui = m_pClient ? m_pClient->GetUi() : nullptr) (void)ui->OnWorldKeyUp(key);
}

void CGameStageGame::Enter() {
    // The default constructor argument is null, so a stage may exist without a client; there are
    // then no names to build a path from.
    if (!m_pClient) return;
    // Account, world and role come from servers and players: each becomes one
    // safe folder name, so no name leaves "misc/account" or collides by case.
    const std::string folder = "misc/account/" + SafeFolderName(m_pClient->GetAccount()) + "/" +
                               SafeFolderName(m_pClient->GetWorldName()) + "/" +
                               SafeFolderName(m_pClient->GetRoleName());
    const std::string path = folder + "/client_user.ini";
    // Set before the folder is made, so the client knows the path even if making the folder fails;
    // that result is ignored.
    m_pClient->SetRoleConfigPath(path);
    if (qv_base::QvBase* base = qv_base::QvBase::GetPublished()) {
        if (qv_base::QvFile* files = base->GetFileSystem()) (void)files->MakeDir(folder.c_str(), true);
    }
    qv_base::QvIni& roleConfig = m_pClient->GetRoleConfig();
    // The defaults must load before the character's file is merged, since the later values win: a
    // key in both ends with the character's value, a key only in the defaults keeps its own.
    const std::string defaults = m_pClient->GetLocaleDir() + "config\\client_user.ini";
    if (!roleConfig.LoadFromFile(defaults.c_str())) {
        if (qv_base::QvLog* log = GameStageLog()) log->Warn("per-character defaults '%s' not read\n", defaults.c_str());
    }
    (void)roleConfig.Merge(path.c_str());   // a character without a file of its own keeps the defaults
    qv_base::QvIni& user = m_pClient->GetUserConfig();
    (void)user.SetString("User", "LastLoginServer", m_pClient->GetWorldName().c_str(), false);
    (void)user.SetString("User", "LastLoginRole", m_pClient->GetRoleName().c_str(), false);
    // Sent last, when both the role and the user settings hold their new values, so a listener
    // that reads them gets this character's.
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast())
        broadcast->SendEvent(&g_evConfigChange, "");
}

void CGameStageGame::Leave() {
    // The bars' changes of the last minute go out while the player and the
    // connection are still there.
    if (IUiShortcut* bars = m_pClient && m_pClient->GetUi() ? m_pClient->GetUi()->GetShortcut() : nullptr)
        (void)bars->Save();
    // Dropped before the world is deleted below, so GetUser and GetControl cannot return a
    // creature of a dead world.
    g_pUser = nullptr;
    g_pControl = nullptr;
    // Ids belong to one visit to the world; the next visit logs its unknown creatures afresh.
    m_LoggedUnknown.clear();
    if (m_pClient) {
        m_pClient->SetLocalUser(nullptr);
        if (IClientPresent* present = m_pClient->GetPresent()) present->SetLocalUser(nullptr);
        if (CGameCursor* cursor = m_pClient->GetCursorObject()) (void)cursor->SetCursor(1, nullptr);
        (void)m_pClient->Disconnect();
    }
    // Sent while the world is still set, before it is withdrawn and deleted.
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast())
        broadcast->SendEvent(&g_evDisconnectServer);
    if (CGameWorld* world = GetGameWorld()) {
        // Withdrawn before Shutdown, so code that asks for the world during the teardown gets null
        // and not a half-destroyed one. The stage then deletes it, so no one else may.
        SetGameWorld(nullptr);
        world->Shutdown();
        delete world;
    }
}

void CGameStageGame::OnSetUser(CGameCreature* creature) {
    // A null creature, or one that is not a CGameUser, gives null here and so clears the local
    // player.
    g_pUser = dynamic_cast<CGameUser*>(creature);
    if (m_pClient) m_pClient->SetLocalUser(g_pUser);
}

void CGameStageGame::OnSetControl(CGameCreature* creature) {
    g_pControl = creature;
    // The presenter follows the controlled creature, not the player, while the client object is
    // told of the player in OnSetUser.
    if (IClientPresent* present = m_pClient ? m_pClient->GetPresent() : nullptr) present->SetLocalUser(creature);
}

// Drops the pointers to a creature that is going. Both tests are made because the player is often
// also the controlled creature, and then both must be cleared.
void CGameStageGame::OnCreatureLeaveWorld(CGameCreature* creature) {
    if (!creature) return;
    if (creature == static_cast<CGameCreature*>(g_pUser)) {
        g_pUser = nullptr;
        if (m_pClient) m_pClient->SetLocalUser(nullptr);
    }
    if (creature == g_pControl) {
        g_pControl = nullptr;
        if (IClientPresent* present = m_pClient ? m_pClient->GetPresent() : nullptr) present->SetLocalUser(nullptr);
    }
}

int CGameStageGame::OnRecvEvent(QvMemPacket* packet) {
    qv_base::QvEventRemoteSender* sender = m_pClient ? &m_pClient->GetClientSender() : nullptr;
    // A null packet, a missing client and an event the sender refuses all end in the same error
    // line and -1.
    if (packet && sender && sender->ReceiveEvent(packet, nullptr)) return 0;
    if (qv_base::QvLog* log = GameStageLog()) log->Error("%s\n", TEXT_VERSION_ERROR);
    return -1;
}

int CGameStageGame::OnRecvSysEvent(QvMemPacket* packet) {
    // The first byte names the game system; what follows is the event itself, which the sender
    // delivers to that system rather than to the broadcast.
    uint8_t systemId = 0;
    if (!packet || !packet->ReadValue(systemId) || !m_pClient) return 1;
    CGameWorld* world = GetGameWorld();
    CGameSystemImp* system = world ? world->GetGameSystemById(systemId) : nullptr;
    if (!system) return 1;
    return m_pClient->GetClientSender().ReceiveEvent(packet, system) ? 0 : 1;
}

int CGameStageGame::OnRecvGameSystem(QvMemPacket* packet) {
    uint8_t systemId = 0;
    uint16_t command = 0;
    if (!packet || !packet->ReadValue(systemId) || !packet->ReadValue(command)) return 0;
    CGameWorld* world = GetGameWorld();
    // The command's bytes are left in the packet for the system to read. A system the world does
    // not have drops the message.
    if (CGameSystemImp* system = world ? world->GetGameSystemById(systemId) : nullptr)
        (void)system->DispatchCmd(command, packet);
    return 0;
}

// Creates or refreshes one object from its serialized form. The header (object id, class id,
// flags) is read first, because the class decides whether the form may be read at all.
int CGameStageGame::OnRecvSerializeMode(QvMemPacket* packet) {
    int32_t objectId = 0;
    uint16_t classId = 0;   // 16 bits: the game-object class ids run from 1001
    int32_t flags = 0;
    if (!packet || !packet->ReadValue(objectId) || !packet->ReadValue(classId) || !packet->ReadValue(flags)) return 1;
    CGameWorld* world = GetGameWorld();
    if (!world) return -1;
    // A known id is refreshed in place; an unknown one is created, which is why the class is
    // checked differently in the two branches.
    CGameObject* object = world->FindObject(objectId);
    bool created = false;
    if (object) {
        // Another class's form would be read into this object out of step.
        if (object->GetClassType()->GetClassTypeID() != classId) {
            if (qv_base::QvLog* log = GameStageLog())
                log->Error("s2c_serialize_mode: object %d is a %s, not class %u\n", objectId,
                           object->GetClassType()->GetName(), unsigned(classId));
            return 1;
        }
    } else {
        // Only the game-object classes the protocol creates may come from the wire.
        const qv_base::QvClassType* type = qv_base::QvClassType::FindById(classId);
        if (!qvIsWireCreatableClass(type)) {
            if (qv_base::QvLog* log = GameStageLog())
                log->Error("s2c_serialize_mode: class %u may not be created from the network\n", unsigned(classId));
            return 1;
        }
        object = world->CreateObject(classId, objectId, 0, 0);
        // The message was well formed, so a failed creation is not reported as a bad one; the form
        // stays unread.
        if (!object) return 0;
        // Remembers that the object is this call's own. On a short form only such an object is
        // destroyed; one that existed before stays in the world.
        created = true;
    }
    object->SerializeFull(packet, flags);
    // SerializeFull's outcome is judged by the packet's error state, so this test must come after
    // it and before anything else uses the packet.
    if (!packet->IsError()) return 0;
    if (qv_base::QvLog* log = GameStageLog())
        log->Error("s2c_serialize_mode: the form of object %d (class %u) is short\n", objectId, unsigned(classId));
    // A half-read new object is no copy of anything on the server.
    if (created) world->DestroyObject(object, true);
    return 1;
}

int CGameStageGame::OnRecvGhttp(QvMemPacket* packet) {
    if (!packet || !m_pClient) return 1;
    return m_pClient->GetGhttpClient().OnGhttpPacket(packet) ? 0 : 1;
}

int CGameStageGame::OnRecvShortcut(QvMemPacket* packet) {
    if (!packet) return 1;
    IClientUi* ui = m_pClient ? m_pClient->GetUi() : nullptr;
    // The bars read the block themselves, and their result becomes the handler's.
    if (IUiShortcut* shortcut = ui ? ui->GetShortcut() : nullptr) return shortcut->Load(packet);
    // No bars to fill: the block is still checked.
    const void* block = nullptr;
    int32_t length = 0;
    return packet->ReadBlock(block, length) ? 0 : 1;
}

int CGameStageGame::OnRecvMoveTo(QvMemPacket* packet) {
    // Tested before any read: without a player a move means nothing here, and the packet is left
    // untouched.
    if (!g_pUser) return -1;
    int32_t objectId = 0;
    if (!packet || !packet->ReadValue(objectId)) return 1;
    CGameCreature* creature = FindLiveCreature(objectId);
    if (!creature) {
        ReportUnknownCreature(objectId, "s2c_moveto");
        RaiseNotFound(objectId);
        // The coordinates are not read, as there is no creature to apply them to; the event raised
        // above lets the server be asked for it.
        return -1;
    }
    float x = 0, y = 0;
    if (!packet->ReadValue(x) || !packet->ReadValue(y)) return 1;
    // Done before the walk starts, so the path to the destination begins at the server's position
    // and not at a stale one.
    CorrectPosition(*creature, x, y);
    float destX = 0, destY = 0;
    uint8_t flag = 0;
    if (!packet->ReadValue(destX) || !packet->ReadValue(destY) || !packet->ReadValue(flag)) return 1;
    // A move order shows that the server holds the creature to be alive, so a dead one is revived
    // before it is told to walk.
    if (creature->IsDead()) creature->Revive(creature, 1);
    if (CObjectAction* action = creature->GetObjectAction()) (void)action->MoveTo(destX, destY, flag);
    return 0;
}

int CGameStageGame::OnRecvActionBegin(QvMemPacket* packet) {
    if (!g_pUser) return -1;
    int32_t objectId = 0;
    float x = 0, y = 0;
    const void* block = nullptr;
    int32_t length = 0;
    // All fields are read before anything is applied, so a short message changes no creature.
    if (!packet || !packet->ReadValue(objectId) || !packet->ReadValue(x) || !packet->ReadValue(y) ||
        !packet->ReadBlock(block, length))
        return 1;
    if (!m_pActionPacket) m_pActionPacket = std::make_unique<QvMemPacket>(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    // The record is copied out: the action reads it after this packet is gone.
    QvMemPacket& record = *m_pActionPacket;
    if (!record.LoadData(block, length, nullptr, 0)) return 1;
    (void)ApplyActionBegin(objectId, x, y, &record);
    // The message itself was good, so 0 is returned even if the action did not start;
    // ApplyActionBegin has already reported an unknown creature.
    return 0;
}

int CGameStageGame::OnRecvBulletin(QvMemPacket* packet) {
    const char* text = nullptr;
    // A bulletin without text has nothing to show and is passed over; once there is text, missing
    // numbers make the message bad.
    if (!packet || !packet->ReadString(text) || !text) return 0;
    int16_t count = 0;
    uint32_t colour = 0;
    if (!packet->ReadValue(count) || !packet->ReadValue(colour)) return 1;
    if (IClientUi* ui = m_pClient ? m_pClient->GetUi() : nullptr) ui->AddBulletin(text, count, colour);
    return 0;
}

int CGameStageGame::OnRecvDataChange(QvMemPacket* packet) {
    if (!g_pUser) return 0;
    if (!packet) return 1;
    (void)g_pUser->SerializeAttrChange(packet);   // false also when nothing changed
    if (packet->IsError()) return 1;
    float x = 0, y = 0;
    // The position follows the attributes directly, so it can be found only if SerializeAttrChange
    // has read exactly its own part.
    if (!packet->ReadValue(x) || !packet->ReadValue(y)) return 1;
    // Recorded whatever the distance, so the server's position is known even when the player is
    // close enough not to be moved.
    g_pUser->SetServerPos(x, y);
    // The local player too: the server's word on its position wins beyond the tolerance.
    if (g_pUser->GetDistanceTo(x, y) > POSITION_TOLERANCE) (void)g_pUser->SetPosition(x, y);
    // Comes after the position is settled and is sent even when no attribute changed.
    g_pUser->NotifyShowAttribChanged(7);
    return 0;
}

int CGameStageGame::OnRecvUpdateTeam(QvMemPacket* packet) {
    CGameWorld* world = GetGameWorld();
    // The cast also gives null for a "team" system that cannot read team lists; the message is
    // then ignored.
    auto* team = world ? dynamic_cast<ITeamListReader*>(world->GetGameSystem("team")) : nullptr;
    if (team && packet) (void)team->UpdateTeam(packet);
    return 0;
}
