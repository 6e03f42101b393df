/*
 * Carries the client from the login answer to the game: world list, redirect, role list and
 * entering. The OnRecv handlers read a packet, store what later steps need and mostly raise an
 * engine event; they return 0 for a message that was read and 1 for one that was not. The sending
 * methods build their message in the shared packet buffer and send it through the client. The
 * selected role is an index into the client's role list, with -1 for none, so it depends on that
 * list staying the same.
 */
#include "game_stage_select_char.h"

#include "client_globals.h"
#include "game_client.h"
#include "game_client_tables.h"
#include "qv_base.h"
#include "qv_decl_client_events.h"
#include "qv_event_broadcast.h"
#include "qv_event_queue.h"
#include "qv_file.h"
#include "qv_log.h"
#include "qv_mem_packet.h"
#include "qv_sys.h"

#include <cstring>

using qv_base::QvMemPacket;

QV_EVENT_MAP_NONE(CGameStageSelectChar)
QV_OBJECT_IMPLEMENT(CGameStageSelectChar, CGameStage, 0);

namespace {

qv_base::QvEventBroadcast* Broadcast() { return qv_base::qvGetEngineBroadcast(); }

void MakeDir(const std::string& path) {
    // The result is dropped on purpose: a folder that cannot be made does not stop the role list
    // from being taken.
    if (qv_base::QvFile* files = qv_base::QvBase::Get().GetFileSystem()) (void)files->MakeDir(path.c_str(), false);
}

}  // namespace

CGameStageSelectChar::CGameStageSelectChar(CGameClient* client) : CGameStage(client) {}

bool CGameStageSelectChar::Init(qv_base::QvIni* /*gameConfig*/) {
    using C = CGameStageSelectChar;
    // The chain stops at the first registration that fails, leaving the later ids unregistered and
    // making Init return false.
    return RegisterCmd(MSG_LOGIN, this, &C::OnRecvLoginRet, "a2c_login_ret") &&
           RegisterCmd(MSG_SELECT_WORLD_RET, this, &C::OnRecvSelectWorldRet, "a2c_select_world_ret") &&
           RegisterCmd(MSG_PIN, this, &C::OnRecvWorldList, "a2c_game_server_list") &&
           RegisterCmd(MSG_SELECT_WORLD, this, &C::OnRecvRedirect, "a2c_redir") &&
           RegisterCmd(MSG_S2C_LOGIN_RET, this, &C::OnRecvGameLoginRet, "s2c_login_ret") &&
           RegisterCmd(MSG_LIST_CHAR, this, &C::OnRecvRoleList, "s2c_list_char") &&
           RegisterCmd(MSG_ENTER_GAME, this, &C::OnRecvEnterGame, "s2c_enter_game") &&
           RegisterCmd(MSG_WAITING, this, &C::OnRecvWaiting, "s2c_waiting");
}

void CGameStageSelectChar::Enter() {
    // A remembered -1 becomes 0. A remembered index past the end of the present list is refused by
    // SelectRole: 3 with two roles leaves nothing selected.
    const bool hasRoles = m_pClient && !m_pClient->GetRoles().empty();
    (void)SelectRole(hasRoles ? (m_nRememberedRole < 0 ? 0 : m_nRememberedRole) : -1);
    RaiseSelectedRole();
}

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
    // Must come before the selection is cleared, or Enter would have only -1 to restore.
    m_nRememberedRole = m_nSelectedRole;
    (void)SelectRole(-1);
}

bool CGameStageSelectChar::SelectRole(int32_t index) {
    const size_t count = m_pClient ? m_pClient->GetRoles().size() : 0;
    // With two roles, -1, 0 and 1 are accepted. A refused index also clears the selection rather
    // than keeping the old one.
    if (index < -1 || (index >= 0 && size_t(index) >= count)) {
        m_nSelectedRole = -1;
        return false;
    }
    m_nSelectedRole = index;
    return true;
}

const SRoleInfo* CGameStageSelectChar::GetSelectedRole() const {
    // The range is checked again because the client's role list may have been cleared or replaced
    // since the index was chosen.
    if (!m_pClient || m_nSelectedRole < 0 || size_t(m_nSelectedRole) >= m_pClient->GetRoles().size()) return nullptr;
    return &m_pClient->GetRoles()[size_t(m_nSelectedRole)];
}

void CGameStageSelectChar::RaiseSelectedRole() {
    const SRoleInfo* role = GetSelectedRole();
    // The event carries this member's address, so the id is stored before sending; 0 stands for no
    // role.
    m_nSelectedDbId = role ? role->dbid : 0;
    if (auto* broadcast = Broadcast()) broadcast->SendEvent(&g_evReceiveRoleInfoList, static_cast<void*>(&m_nSelectedDbId));
}

bool CGameStageSelectChar::OnLoginOk(QvMemPacket* packet) {
    uint8_t kind = 0;
    if (!packet || !packet->ReadValue(kind)) return false;
    // The first byte decides how the rest is read: a world list, nothing more, or a block of
    // digits. An unknown kind is refused.
    switch (kind) {
        case LOGIN_KIND_WORLDS: return ReadWorldList(packet);
        case LOGIN_KIND_PIN:
            if (auto* broadcast = Broadcast()) broadcast->SendEvent(&g_evReceivePP, int32_t(1), static_cast<void*>(nullptr));
            return true;
        case LOGIN_KIND_PIN_DIGITS:
            // The digits are copied into a member, so the pointer in the event does not point into
            // the packet.
            if (!packet->ReadData(m_aPinDigits, int32_t(sizeof m_aPinDigits))) return false;
            if (auto* broadcast = Broadcast())
                broadcast->SendEvent(&g_evReceivePP, int32_t(2), static_cast<void*>(m_aPinDigits));
            return true;
        default: return false;
    }
}

bool CGameStageSelectChar::ReadWorldList(QvMemPacket* packet) {
    // The :: reaches the free parser; the bare name would find this method instead.
    if (!::ReadWorldList(packet, &m_vecWorlds)) return false;
    const char* last = m_pClient ? m_pClient->GetUserConfig().GetString("User", "LastLoginServer") : nullptr;
    // Both ids stay 0 when no world bears the remembered name; SelectWorld likewise refuses a
    // world whose ids are both 0.
    m_aWorldIds[0] = m_aWorldIds[1] = 0;
    for (const SWorldEntry& world : m_vecWorlds) {
        if (last && world.strName == last) {
            m_aWorldIds[0] = world.dwIdA;
            m_aWorldIds[1] = world.dwIdB;
            break;
        }
    }
    if (auto* broadcast = Broadcast()) broadcast->SendEvent(&g_evReceiveServerInfoList, static_cast<void*>(m_aWorldIds));
    return true;
}

bool CGameStageSelectChar::ReadRoleList(QvMemPacket* packet) {
    if (!packet || !m_pClient) return false;
    std::vector<SRoleInfo> roles;
    SRoleListTail tail;
    // Cleared before parsing, so a list that cannot be read leaves the client without roles
    // instead of with old ones.
    m_pClient->ClearRoles();
    if (!::ReadRoleList(packet, &roles, &tail)) return false;
    // Names from the server become folder names only in their safe form.
    const std::string worldDir =
        "misc/account/" + SafeFolderName(m_pClient->GetAccount()) + "/" + SafeFolderName(m_pClient->GetWorldName());
    if (!roles.empty()) MakeDir(worldDir);
    for (const SRoleInfo& role : roles) MakeDir(worldDir + "/" + SafeFolderName(role.strName));
    // The local list is moved from here, so the selection below must work on the client's list.
    m_pClient->SetRoles(std::move(roles));
    m_pClient->SyncServerTime(tail.dwServerTime, tail.dwCalendarTime);

    const std::vector<SRoleInfo>& list = m_pClient->GetRoles();
    // The server's choice comes first, then the last role by name, then the first role. With dbids
    // 5, 7 and 9 and a server choice of 7, the index is 1; an empty list leaves -1.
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
    RaiseSelectedRole();
    return true;
}

bool CGameStageSelectChar::SelectWorld(int32_t index) {
    if (!m_pClient || index < 0 || size_t(index) >= m_vecWorlds.size()) return false;
    const SWorldEntry& world = m_vecWorlds[size_t(index)];
    if (world.dwIdA == 0 && world.dwIdB == 0) return false;
    QvMemPacket* packet = GetMemPacket();
    if (!WriteSelectWorld(packet, world.dwIdA, world.dwIdB)) return false;
    // The world's name must be set before the role list arrives, because ReadRoleList builds the
    // account folders from it.
    m_pClient->SetWorldName(world.strName);
    m_pClient->SetWindowTitle(MakeWindowTitle(m_pClient->GetGameName() + " | " + world.strName,
                                              m_pClient->GetVersionLine(), m_pClient->GetResVersion()));
    return m_pClient->Send(packet);
}

bool CGameStageSelectChar::SendPP(const char* text) {
    QvMemPacket* packet = GetMemPacket();
    // The order matters: nothing is sent unless there is a client and the text was written.
    return m_pClient && WritePin(packet, text) && m_pClient->Send(packet);
}

// Uses the ticket kept by OnRecvRedirect, so a redirect must have been received first.
bool CGameStageSelectChar::SendTicket() {
    QvMemPacket* packet = GetMemPacket();
    return m_pClient && WriteTicket(packet, m_Redirect.ticket) && m_pClient->Send(packet);
}

bool CGameStageSelectChar::EnterGame() {
    const SRoleInfo* role = GetSelectedRole();
    QvMemPacket* packet = GetMemPacket();
    // A selected role implies a client, since GetSelectedRole returns null without one; m_pClient
    // therefore needs no check of its own.
    if (!role || !WriteEnterGame(packet, role->dbid) || !m_pClient->Send(packet)) return false;
    m_pClient->SetRoleName(role->strName);
    return true;
}

bool CGameStageSelectChar::DeleteRole() {
    const SRoleInfo* role = GetSelectedRole();
    QvMemPacket* packet = GetMemPacket();
    if (!role || !WriteDeleteRole(packet, role->dbid) || !m_pClient->Send(packet)) return false;
    // Only the selection is dropped; the role stays in the client's list, as this is just the
    // request.
    m_nSelectedRole = -1;
    return true;
}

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

int CGameStageSelectChar::OnRecvGameLoginRet(QvMemPacket* packet) {
    uint8_t ignored = 0;
    // The byte is read to check that the message is long enough; its value changes nothing.
    return packet && packet->ReadValue(ignored) ? 0 : 1;
}

int CGameStageSelectChar::OnRecvSelectWorldRet(QvMemPacket* packet) {
    uint8_t result = 0;
    if (!packet || !packet->ReadValue(result)) return 1;
    // 0 is no refusal and leaves the last one in place. 3 gives "unallowed_login" and any other
    // value, such as 1, gives "server_maintenance".
    if (result == 0) return 0;
    m_strLastRefusal = result == 3 ? "unallowed_login" : "server_maintenance";
    if (qv_base::QvLog* log = qv_base::GetLogger()) log->Info("world refused: %s\n", m_strLastRefusal.c_str());
    return 0;
}

int CGameStageSelectChar::OnRecvWorldList(QvMemPacket* packet) { return ReadWorldList(packet) ? 0 : 1; }

int CGameStageSelectChar::OnRecvRedirect(QvMemPacket* packet) {
    SRedirect redirect;
    // Read into a local first, so a message that cannot be read leaves the stored redirect
    // untouched.
    if (!ReadRedirect(packet, &redirect)) return 1;
    m_Redirect = redirect;
    if (auto* broadcast = Broadcast()) broadcast->SendEvent(&g_evRedirection);
    // Connect takes no address, so the new target must be set before it, and the old connection is
    // closed in between. The redirect is already stored, as SendTicket needs its ticket
    // afterwards.
    m_pClient->SetTargetServer(m_Redirect.strHost, m_Redirect.wPort);
    m_pClient->Disconnect();
    (void)m_pClient->Connect();
    return 0;
}

int CGameStageSelectChar::OnRecvRoleList(QvMemPacket* packet) { return ReadRoleList(packet) ? 0 : 1; }

int CGameStageSelectChar::OnRecvEnterGame(QvMemPacket* packet) {
    // The initial event data is read before the stage changes, so a bad packet leaves this stage
    // in place. The event then passes on the same packet.
    if (!packet || !qv_base::QvEvent::ReadInitPacket(packet, false)) return 1;
    m_pClient->SetStage("gs_game");
    if (auto* broadcast = Broadcast()) broadcast->SendEvent(&g_evuser_enter_game, static_cast<void*>(packet));
    return 0;
}

int CGameStageSelectChar::OnRecvWaiting(QvMemPacket* packet) {
    uint32_t value = 0;
    if (!packet || !packet->ReadValue(value)) return 1;
    if (auto* broadcast = Broadcast()) broadcast->SendEvent(&g_evGameWaitting, int32_t(value));
    return 0;
}
