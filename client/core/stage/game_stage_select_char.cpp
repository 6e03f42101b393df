/*
 * Runs the character selection: messages from the server fill the world and role lists, the chosen
 * role is shown as a dressed model in a scripted scene, and the player's choices go back as
 * packets. SelectRole is the hub; entering, leaving and a new role list all pass through it, and
 * the index it keeps decides which role EnterGame and DeleteRole send. The stage owns the model
 * instances and must release them before it unloads the scene they are attached to. Handlers
 * return 0 when a message was taken and 1 when it could not be read or the entry was refused.
 */
#include "game_stage_select_char.h"

#include "client_globals.h"
#include "game_client.h"
#include "game_client_tables.h"
#include "game_world.h"
#include "qv_base.h"
#include "qv_decl_client_events.h"
#include "qv_event_broadcast.h"
#include "qv_event_queue.h"
#include "qv_file.h"
#include "qv_log.h"
#include "qv_mem_packet.h"
#include "qv_sys.h"
#include "qv_base_events.h"
#include "qv_mem_block.h"
#include "qv_process.h"
#include "qvg_device.h"
#include "res_model.h"
#include "role_look.h"
#include "stage_scene_engines.h"

#include <cstring>

using qv_base::QV_ActorInstance;
using qv_base::QvMemPacket;

// Connects the timer started in Init to OnRotateTimer; without this entry the ticks would not
// reach the stage.
QV_EVENT_MAP_BEGIN(CGameStageSelectChar)
QV_EVENT_HANDLER(qv_base::g_evProcTimerTick, &CGameStageSelectChar::OnRotateTimer)
QV_EVENT_MAP_END()
QV_OBJECT_IMPLEMENT(CGameStageSelectChar, CGameStage, 0);

namespace {

// Looked up anew on each use and possibly null, which is why the callers test the result before
// sending.
qv_base::QvEventBroadcast* Broadcast() { return qv_base::qvGetEngineBroadcast(); }

// A missing file system or a failed creation is ignored, so the role list still loads when its
// folders cannot be made.
void MakeDir(const std::string& path) {
    if (qv_base::QvFile* files = qv_base::QvBase::Get().GetFileSystem()) (void)files->MakeDir(path.c_str(), false);
}

}  // namespace

// Null engines or a null look are allowed and stay null here; Engines() and Look() put the shared
// ones in their place at each use.
CGameStageSelectChar::CGameStageSelectChar(CGameClient* client, IStageSceneEngines* engines,
                                           qv_base::QvScriptMgr* scripts, IRoleLook* look)
    : CGameStage(client), m_Scene(scripts, engines), m_pEngines(engines), m_pLook(look) {
    FillSchoolScripts();
}

// The models go first, while the members that ReleaseModels relies on still exist. The timer is
// stopped only if Exit has not already done so.
CGameStageSelectChar::~CGameStageSelectChar() {
    ReleaseModels();
    if (m_nTimer) qv_base::qvStopTimer(m_nTimer);
}

IStageSceneEngines& CGameStageSelectChar::Engines() const {
    return m_pEngines ? *m_pEngines : CStageSceneEnginesQv::Get();
}

IRoleLook& CGameStageSelectChar::Look() const { return m_pLook ? *m_pLook : CRoleLookRes::Get(); }

// The registrations are chained with &&, so the first failure stops the rest and makes Init return
// false. The timer is already running by then and is stopped by Exit or the destructor.
bool CGameStageSelectChar::Init(qv_base::QvIni* /*gameConfig*/) {
    using C = CGameStageSelectChar;
    // The test keeps a repeated Init from starting a second timer and losing the id of the first.
    if (!m_nTimer) m_nTimer = qv_base::qvStartTimer(ROTATE_TIMER_MS, -1, this, ROTATE_TIMER_USER_VALUE);
    return RegisterCmd(MSG_LOGIN, this, &C::OnRecvLoginRet, "a2c_login_ret") &&
           RegisterCmd(MSG_SELECT_WORLD_RET, this, &C::OnRecvSelectWorldRet, "a2c_select_world_ret") &&
           RegisterCmd(MSG_PIN, this, &C::OnRecvWorldList, "a2c_game_server_list") &&
           RegisterCmd(MSG_SELECT_WORLD, this, &C::OnRecvRedirect, "a2c_redir") &&
           RegisterCmd(MSG_S2C_LOGIN_RET, this, &C::OnRecvGameLoginRet, "s2c_login_ret") &&
           RegisterCmd(MSG_LIST_CHAR, this, &C::OnRecvRoleList, "s2c_list_char") &&
           RegisterCmd(MSG_ENTER_GAME, this, &C::OnRecvEnterGame, "s2c_enter_game") &&
           RegisterCmd(MSG_WAITING, this, &C::OnRecvWaiting, "s2c_waiting");
}

void CGameStageSelectChar::Tick(int32_t ms) { m_Scene.Tick(ms); }

// The role's models are drawn between the scene's before and after calls. AfterRenderRole runs
// even without a device, so it always pairs with BeforeRenderRole.
void CGameStageSelectChar::Render(qv_graph::QvgDevice* device) {
    m_Scene.Render(device);
    m_Scene.BeforeRenderRole(device);
    if (device) {
        QV_ActorInstance* const drawn[] = {m_pRoleModel, m_pWaitEffect, m_apWeaponModels[0], m_apWeaponModels[1],
                                           m_apWeaponModels[2]};
        // Empty slots are normal: a role may have no effect and fewer than three weapons. Each
        // model gets both render passes before the next one is drawn.
        for (QV_ActorInstance* model : drawn) {
            if (!model) continue;
            Engines().Render(*model, *device, 2);
            Engines().Render(*model, *device, 1);
        }
    }
    m_Scene.AfterRenderRole(device);
}

void CGameStageSelectChar::Exit() {
    if (m_nTimer) qv_base::qvStopTimer(m_nTimer);
    // Cleared so that the destructor does not stop the same timer again and a later Init can start
    // a new one.
    m_nTimer = 0;
}

void CGameStageSelectChar::OnMouseWheel(int delta, int /*x*/, int /*y*/) { m_Scene.OnMouseWheel(delta); }
void CGameStageSelectChar::OnLButtonDown(int x, int y) { m_Scene.OnMouseLDown(x, y); }
void CGameStageSelectChar::OnLButtonUp(int x, int y) { m_Scene.OnMouseLUp(x, y); }
void CGameStageSelectChar::OnLDrag(int x, int y, int dx, int dy) { m_Scene.OnMouseLDrag(x, y, dx, dy); }
void CGameStageSelectChar::OnRDrag(int x, int y, int dx, int dy) { m_Scene.OnMouseRDrag(x, y, dx, dy); }
void CGameStageSelectChar::OnKeyDown(uint8_t key) { m_Scene.OnKeyDown(key); }

// Restores the role that was selected at the last Leave. If that index no longer fits, say 3 with
// two roles left, SelectRole clears the selection and the event raised afterwards reports id 0.
void CGameStageSelectChar::Enter() {
    if (m_Scene.LoadScript(SCENE_SCRIPT)) m_Scene.Start();
    const bool hasRoles = m_pClient && !m_pClient->GetRoles().empty();
    (void)SelectRole(hasRoles ? (m_nRememberedRole < 0 ? 0 : m_nRememberedRole) : -1);
    RaiseSelectedRole();
}

// The flag is set even when there is no interface; only showing or hiding the layer depends on it.
void CGameStageSelectChar::SetActive(bool active) {
    m_bActive = active;
    IClientUi* ui = m_pClient ? m_pClient->GetUi() : nullptr;
    if (!ui) return;
    if (active) {
        ui->ShowLayer(2);
    } else {
        ui->HideLayer(2);
    }
}

void CGameStageSelectChar::Leave() {
    // Has to be saved before SelectRole(-1) overwrites the index. That call also releases the
    // models while the scene with their platform is still loaded.
    m_nRememberedRole = m_nSelectedRole;
    (void)SelectRole(-1);
    m_Scene.Stop();
    (void)m_Scene.UnloadScript();
}

// Each pointer is nulled after its release, so calling this repeatedly is harmless and Render
// skips the slots.
void CGameStageSelectChar::ReleaseModels() {
    IStageSceneEngines& engines = Engines();
    // The weapons hang below the effect or the role: the leaves go first.
    for (QV_ActorInstance*& weapon : m_apWeaponModels) {
        if (weapon) engines.ReleaseInstance(weapon);
        weapon = nullptr;
    }
    // Lets AddWeapon fill the slots from the start again for the next role.
    m_nWeaponCount = 0;
    if (m_pWaitEffect) engines.ReleaseInstance(m_pWaitEffect);
    m_pWaitEffect = nullptr;
    if (m_pRoleModel) engines.ReleaseInstance(m_pRoleModel);
    m_pRoleModel = nullptr;
}

// Returns a finished instance that the caller must store for release, or null. An instance whose
// contents cannot be created is released here, so no half-made model gets out.
QV_ActorInstance* CGameStageSelectChar::MakeModel(const std::string& file) {
    IStageSceneEngines& engines = Engines();
    QV_ActorInstance* model = engines.CreateInstance(file.c_str());
    if (!model) return nullptr;
    if (!engines.CreateContents(*model, qv_graph::QvgDevice::GetDevice())) {
        engines.ReleaseInstance(model);
        return nullptr;
    }
    return model;
}

// Returns false when the role cannot be shown, yet a valid index stays selected after such a
// failure, so EnterGame works for a role without a model. Choosing the current index again does
// nothing; -1 is exempt from that shortcut, so it always releases the models.
bool CGameStageSelectChar::SelectRole(int32_t index) {
    if (index == m_nSelectedRole && index != -1) return true;
    ReleaseModels();
    const size_t count = m_pClient ? m_pClient->GetRoles().size() : 0;
    // With two roles, -1, 0 and 1 are accepted, while -2 and 2 clear the selection. Testing index
    // >= 0 before the cast keeps a negative value from turning into a huge size_t.
    if (index < -1 || (index >= 0 && size_t(index) >= count)) {
        m_nSelectedRole = -1;
        return false;
    }
    m_nSelectedRole = index;
    if (index == -1) return true;
    const SRoleInfo& role = m_pClient->GetRoles()[size_t(index)];
    // The old models were released above, so nothing of theirs still hangs on the platform when
    // the scene is unloaded.
    m_Scene.Stop();
    (void)m_Scene.UnloadScript();
    // nParty comes from role data, so it is checked against the five schools before it indexes the
    // array. Any other value loads no school scene.
    if (role.nParty >= 0 && role.nParty < 5 && m_Scene.LoadScript(m_aSchoolScripts[role.nParty].strScript.c_str()))
        m_Scene.Start();
    QV_ActorInstance* platform = m_Scene.GetPlatformActor();
    if (!platform) return false;
    const SModel* model = Look().GetRoleModel(role.nParty, role.cSex);
    if (!model) return false;
    IStageSceneEngines& engines = Engines();
    QV_ActorInstance* instance = engines.CreateInstance(model->act.c_str());
    if (!instance) return false;
    // Until the instance is stored in m_pRoleModel, ReleaseModels does not know it, so a failure
    // here has to release it on the spot.
    if (!engines.LoadRelatedActs(*instance) || !engines.CreateContents(*instance, qv_graph::QvgDevice::GetDevice())) {
        engines.ReleaseInstance(instance);
        return false;
    }
    m_pRoleModel = instance;
    for (const std::string& skin : {Look().GetHairSkin(role.nParty, role.cSex, role.cHair),
                                    Look().GetHeadSkin(role.nParty, role.cSex, role.cHead)})
        if (!skin.empty()) (void)engines.AddSkin(*instance, skin.c_str());
    (void)DressRole(role, *model);
    (void)engines.PlayPose(*instance, "wait", true, 1.0f);
    // On failure the instance is already stored in m_pRoleModel and goes with the next
    // ReleaseModels.
    if (!engines.AttachTo(*instance, *platform, PLATFORM_BONE)) return false;
    // Otherwise the first timer tick would turn the new model on from the previous role's angle.
    m_fRotationAngle = 0.0f;
    return true;
}

// A weapon is stored before it is attached, so ReleaseModels frees it even if attaching fails.
// That failure is ignored; only a full array or a model that cannot be made returns false.
bool CGameStageSelectChar::AddWeapon(const std::string& file, QV_ActorInstance& parent, const std::string& bone,
                                     bool play) {
    if (m_nWeaponCount >= int32_t(m_apWeaponModels.size())) return false;
    QV_ActorInstance* weapon = MakeModel(file);
    if (!weapon) return false;
    m_apWeaponModels[size_t(m_nWeaponCount++)] = weapon;
    (void)Engines().AttachTo(*weapon, parent, bone.c_str());
    if (play) (void)Engines().PlayPose(*weapon, "wait", true, 1.0f);
    return true;
}

// Adds skins and weapons to the model SelectRole has just stored. Equipment that cannot be read
// returns false before any skin is added; SelectRole ignores the result, so the role still
// appears, with only its hair and head skins.
bool CGameStageSelectChar::DressRole(const SRoleInfo& role, const SModel& model) {
    if (!m_pRoleModel) return false;
    IStageSceneEngines& engines = Engines();
    const std::string* defaults[3] = {&model.bodySkin, &model.handSkin, &model.footSkin};
    const qv_base::QvMemBlock* block = role.equipment.GetBlock();
    // No equipment data means the three default skins and no weapon, which counts as success.
    if (!block || block->GetSize() <= 0) {
        for (const std::string* skin : defaults)
            if (!skin->empty()) (void)engines.AddSkin(*m_pRoleModel, skin->c_str());
        return true;
    }
    SRoleEquipmentModels worn;
    if (!Look().ReadEquipment(role, *block, worn)) return false;
    // Falls back part by part: with only a hand skin worn, body and feet keep the model's
    // defaults.
    for (size_t part = 0; part < 3; ++part) {
        const std::string& skin = worn.aPartSkins[part].empty() ? *defaults[part] : worn.aPartSkins[part];
        if (!skin.empty()) (void)engines.AddSkin(*m_pRoleModel, skin.c_str());
    }
    if (!worn.bWeapon) return true;
    // Equipment may name its own bone; otherwise the model's link bone is used.
    const std::string& bone = worn.strWeaponBone.empty() ? model.weapon1Link : worn.strWeaponBone;
    const std::string& bone2 = worn.strWeaponBone2.empty() ? model.weapon2Link : worn.strWeaponBone2;
    // Schools 0 and 3 hold their weapons in a wait effect at the model's root.
    const auto effectWeapons = [&](const char* effect, std::initializer_list<const char*> bones) {
        // The effect is stored before it is attached, so a failure further down leaves nothing
        // unowned. Every bone in the list receives its own copy of the same weapon model, and the
        // effect's pose starts only once all of them are in place.
        QV_ActorInstance* made = MakeModel(effect);
        if (!made) return false;
        m_pWaitEffect = made;
        if (!engines.AttachTo(*made, *m_pRoleModel, "root")) return false;
        for (const char* blink : bones)
            if (!AddWeapon(worn.strWeaponModel, *made, blink, false)) return false;
        (void)engines.PlayPose(*made, "wait", true, 1.0f);
        return true;
    };
    // Schools 1 and 4 carry one weapon without a pose of its own. School 2 carries two different
    // ones that play theirs, and the second is not tried if the first fails. A value outside the
    // five schools gets no weapon but still counts as dressed.
    switch (role.nParty) {
        case 0: return effectWeapons("eff_e_wait", {"Blink1a", "Blink1b"});
        case 1:
        case 4: return AddWeapon(worn.strWeaponModel, *m_pRoleModel, bone, false);
        case 2:
            return AddWeapon(worn.strWeaponModel, *m_pRoleModel, bone, true) &&
                   AddWeapon(worn.strWeaponModel2, *m_pRoleModel, bone2, true);
        case 3: return effectWeapons("eff_b_wait", {"Blink1a", "Blink1b", "Blink1c"});
        default: return true;
    }
}

// Ignores ticks that carry another user value. The angle grows by speed times step per tick,
// whatever time has passed, and the sum is set as an absolute rotation, so a negative speed turns
// the other way.
void CGameStageSelectChar::OnRotateTimer(int32_t /*timerId*/, int32_t userValue, int32_t /*elapsedMs*/) {
    if (userValue != ROTATE_TIMER_USER_VALUE || m_nRotationSpeed == 0 || !m_pRoleModel) return;
    m_fRotationAngle += float(m_nRotationSpeed) * ROTATE_STEP;
    Engines().SetRotation(*m_pRoleModel, 0.0f, 0.0f, m_fRotationAngle);
}

// Checks the index against the current list each time, because ReadRoleList empties the list while
// an old index may still be set. The pointer refers into the client's list and is good only until
// that list changes.
const SRoleInfo* CGameStageSelectChar::GetSelectedRole() const {
    if (!m_pClient || m_nSelectedRole < 0 || size_t(m_nSelectedRole) >= m_pClient->GetRoles().size()) return nullptr;
    return &m_pClient->GetRoles()[size_t(m_nSelectedRole)];
}

// The id is kept in a member because the event carries its address, which would dangle with a
// local if a listener kept it. An id of 0 tells listeners that no role is selected.
void CGameStageSelectChar::RaiseSelectedRole() {
    const SRoleInfo* role = GetSelectedRole();
    m_nSelectedDbId = role ? role->dbid : 0;
    if (auto* broadcast = Broadcast()) broadcast->SendEvent(&g_evReceiveRoleInfoList, static_cast<void*>(&m_nSelectedDbId));
}

// The first byte decides how the rest is read. Both PIN kinds raise the same event, with 1 and no
// data or with 2 and the digits; an unknown kind or a short message returns false without an
// event.
bool CGameStageSelectChar::OnLoginOk(QvMemPacket* packet) {
    uint8_t kind = 0;
    if (!packet || !packet->ReadValue(kind)) return false;
    switch (kind) {
        case LOGIN_KIND_WORLDS: return ReadWorldList(packet);
        case LOGIN_KIND_PIN:
            if (auto* broadcast = Broadcast()) broadcast->SendEvent(&g_evReceivePP, int32_t(1), static_cast<void*>(nullptr));
            return true;
        case LOGIN_KIND_PIN_DIGITS:
            if (!packet->ReadData(m_aPinDigits, int32_t(sizeof m_aPinDigits))) return false;
            if (auto* broadcast = Broadcast())
                broadcast->SendEvent(&g_evReceivePP, int32_t(2), static_cast<void*>(m_aPinDigits));
            return true;
        default: return false;
    }
}

// Marks the world used last, found by name in the user's settings. The event goes out even without
// a match and then carries the reset key.
bool CGameStageSelectChar::ReadWorldList(QvMemPacket* packet) {
    if (!::ReadWorldList(packet, &m_vecWorlds)) return false;
    const char* last = m_pClient ? m_pClient->GetUserConfig().GetString("User", "LastLoginServer") : nullptr;
    // Reset first, so a match from an earlier list cannot survive into one that lacks that world.
    m_WorldKey = SWorldKey{};
    for (const SWorldEntry& world : m_vecWorlds) {
        if (last && world.strName == last) {
            m_WorldKey = SWorldKey{world.dwIdA, world.dwIdB, true};
            break;
        }
    }
    if (auto* broadcast = Broadcast()) broadcast->SendEvent(&g_evReceiveServerInfoList, static_cast<void*>(&m_WorldKey));
    return true;
}

// Replaces the client's roles and picks one to show. The list is read into a local vector and
// handed over only when it is complete, but the old roles are cleared beforehand, so an unreadable
// message leaves no roles at all.
bool CGameStageSelectChar::ReadRoleList(QvMemPacket* packet) {
    if (!packet || !m_pClient) return false;
    std::vector<SRoleInfo> roles;
    SRoleListTail tail;
    m_pClient->ClearRoles();
    if (!::ReadRoleList(packet, &roles, &tail)) return false;
    // Names from the server become folder names only in their safe form.
    const std::string worldDir =
        "misc/account/" + SafeFolderName(m_pClient->GetAccount()) + "/" + SafeFolderName(m_pClient->GetWorldName());
    // The world's folder is made before the role folders inside it; an empty list creates none.
    if (!roles.empty()) MakeDir(worldDir);
    for (const SRoleInfo& role : roles) MakeDir(worldDir + "/" + SafeFolderName(role.strName));
    m_pClient->SetRoles(std::move(roles));
    m_pClient->SyncServerTime(tail.dwServerTime, tail.dwCalendarTime);

    // The local vector has been moved from, so the choice below must use the client's copy.
    const std::vector<SRoleInfo>& list = m_pClient->GetRoles();
    // The server's choice comes first, then the role played last, then the first in the list. With
    // ids 10, 20 and 30, a tail id of 20 gives index 1; an id of 99 falls through to the name, and
    // without a match there to 0. An empty list stays at -1.
    int32_t chosen = -1;
    if (tail.nSelectDbId != 0) {
        for (size_t i = 0; i < list.size() && chosen < 0; ++i)
            if (list[i].dbid == tail.nSelectDbId) chosen = int32_t(i);
    }
    if (chosen < 0) {
        const char* last = m_pClient->GetUserConfig().GetString("User", "LastLoginRole");
        for (size_t i = 0; last && i < list.size() && chosen < 0; ++i)
            if (list[i].strName == last) chosen = int32_t(i);
    }
    if (chosen < 0 && !list.empty()) chosen = 0;
    (void)SelectRole(chosen);
    // Raised even if the model could not be shown, because the selection itself may still stand.
    RaiseSelectedRole();
    return true;
}

// The index refers to the list last read by ReadWorldList. An entry whose two ids are both 0 is
// refused before anything changes. The world name is stored before sending and stays if sending
// fails; ReadRoleList later builds its folders from it.
bool CGameStageSelectChar::SelectWorld(int32_t index) {
    if (!m_pClient || index < 0 || size_t(index) >= m_vecWorlds.size()) return false;
    const SWorldEntry& world = m_vecWorlds[size_t(index)];
    if (world.dwIdA == 0 && world.dwIdB == 0) return false;
    QvMemPacket* packet = GetMemPacket();
    if (!WriteSelectWorld(packet, world.dwIdA, world.dwIdB)) return false;
    m_pClient->SetWorldName(world.strName);
    m_pClient->SetWindowTitle(MakeWindowTitle(m_pClient->GetGameName() + " | " + world.strName,
                                              m_pClient->GetVersionLine(), m_pClient->GetResVersion()));
    return m_pClient->Send(packet);
}

bool CGameStageSelectChar::SendPP(const char* text) {
    QvMemPacket* packet = GetMemPacket();
    return m_pClient && WritePin(packet, text) && m_pClient->Send(packet);
}

// The ticket is the one OnRecvRedirect stored, so a redirect must have been read before this is
// called.
bool CGameStageSelectChar::SendTicket() {
    QvMemPacket* packet = GetMemPacket();
    return m_pClient && WriteTicket(packet, m_Redirect.ticket) && m_pClient->Send(packet);
}

// A non-null role implies a client, since GetSelectedRole returns null without one. The role name
// is stored only after a successful send; the world stage uses it for the character's settings
// folder.
bool CGameStageSelectChar::EnterGame() {
    const SRoleInfo* role = GetSelectedRole();
    QvMemPacket* packet = GetMemPacket();
    if (!role || !WriteEnterGame(packet, role->dbid) || !m_pClient->Send(packet)) return false;
    m_pClient->SetRoleName(role->strName);
    return true;
}

bool CGameStageSelectChar::DeleteRole() {
    const SRoleInfo* role = GetSelectedRole();
    QvMemPacket* packet = GetMemPacket();
    if (!role || !WriteDeleteRole(packet, role->dbid) || !m_pClient->Send(packet)) return false;
    // Only the index is cleared; the model stays until the next SelectRole. With -1 here, choosing
    // the same index again counts as a change and rebuilds the model.
    m_nSelectedRole = -1;
    return true;
}

// Whatever the result byte says, the player returns to the login stage. The byte has been consumed
// by then, so listeners receive the packet positioned just behind it.
int CGameStageSelectChar::OnRecvLoginRet(QvMemPacket* packet) {
    uint8_t result = 0;
    if (!packet || !packet->ReadValue(result)) return 1;
    m_pClient->Disconnect();
    m_pClient->SetStage("gs_start");
    // Raised now rather than posted: a posted event would hold the packet
    // after the connection freed it.
    if (auto* broadcast = Broadcast()) broadcast->SendEvent(&g_evLoginFail, int8_t(result), static_cast<void*>(packet));
    return 0;
}

// Only the presence of the byte is checked; its value changes nothing here.
int CGameStageSelectChar::OnRecvGameLoginRet(QvMemPacket* packet) {
    uint8_t ignored = 0;
    return packet && packet->ReadValue(ignored) ? 0 : 1;
}

// A result of 0 needs no action, as the redirect has its own handler. A 3 selects one refusal text
// and any other value the maintenance text; the same key is stored, logged and shown.
int CGameStageSelectChar::OnRecvSelectWorldRet(QvMemPacket* packet) {
    uint8_t result = 0;
    if (!packet || !packet->ReadValue(result)) return 1;
    if (result == 0) return 0;
    m_strLastRefusal = result == 3 ? "unallowed_login" : "server_maintenance";
    if (qv_base::QvLog* log = qv_base::GetLogger()) log->Info("world refused: %s\n", m_strLastRefusal.c_str());
    if (IClientUi* ui = m_pClient ? m_pClient->GetUi() : nullptr) {
        ui->CloseMessageBoxes();
        (void)ui->ShowMessageBox(m_strLastRefusal.c_str(), true, true);
    }
    return 0;
}

int CGameStageSelectChar::OnRecvWorldList(QvMemPacket* packet) { return ReadWorldList(packet) ? 0 : 1; }

int CGameStageSelectChar::OnRecvRedirect(QvMemPacket* packet) {
    // Read into a local first, so an unreadable message leaves the stored redirect and the
    // connection untouched.
    SRedirect redirect;
    if (!ReadRedirect(packet, &redirect)) return 1;
    m_Redirect = redirect;
    if (auto* broadcast = Broadcast()) broadcast->SendEvent(&g_evRedirection);
    // The target must be set before the old connection is dropped and the new one opened. The
    // result of Connect is not passed on; the handler returns 0 either way.
    m_pClient->SetTargetServer(m_Redirect.strHost, m_Redirect.wPort);
    m_pClient->Disconnect();
    (void)m_pClient->Connect();
    return 0;
}

int CGameStageSelectChar::OnRecvRoleList(QvMemPacket* packet) { return ReadRoleList(packet) ? 0 : 1; }

// The packet is read in stages: the event table first, then the user record by whoever listens to
// the enter event. The order is therefore fixed, and a mismatched table ends the entry before the
// stage changes.
int CGameStageSelectChar::OnRecvEnterGame(QvMemPacket* packet) {
    if (!packet) return 1;
    if (!qv_base::QvEvent::ReadInitPacket(packet, false)) {
        LeaveRefusedEntry("msg_enter_game_events", "the server's event table does not match this client's");
        return 1;
    }
    m_pClient->SetStage("gs_game");
    if (auto* broadcast = Broadcast()) broadcast->SendEvent(&g_evuser_enter_game, static_cast<void*>(packet));
    // The world's "sync" system reads the user record the message carries
    // and makes the user the local one. Without a user after it the world
    // has no one to show: the player goes back to the login with the reason.
    CGameWorld* world = GetGameWorld();
    // The missing user counts as a failure only if a world with the "sync" system exists;
    // otherwise nothing was there to read the record, and the entry stands.
    if (m_pClient->GetLocalUser() == nullptr && world != nullptr && world->GetGameSystem("sync") != nullptr) {
        LeaveRefusedEntry("msg_enter_game_record", "the user record cannot be read");
        return 1;
    }
    return 0;
}

// Serves both refusals, before and after the switch to the world stage, so it always sets the
// login stage itself. The reason is logged, while the text key is kept and shown to the player.
void CGameStageSelectChar::LeaveRefusedEntry(const char* textKey, const char* why) {
    if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("s2c_enter_game refused: %s; back to the login\n", why);
    m_strLastRefusal = textKey;
    m_pClient->Disconnect();
    m_pClient->SetStage("gs_start");
    if (IClientUi* ui = m_pClient->GetUi()) (void)ui->ShowMessageBox(textKey, true, false);
}

int CGameStageSelectChar::OnRecvWaiting(QvMemPacket* packet) {
    uint32_t value = 0;
    if (!packet || !packet->ReadValue(value)) return 1;
    // Read as unsigned but sent as signed, so a value above 2147483647 reaches listeners as a
    // negative number.
    if (auto* broadcast = Broadcast()) broadcast->SendEvent(&g_evGameWaitting, int32_t(value));
    return 0;
}
