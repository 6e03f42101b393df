/*
 * Builds the dungeon-team, top-ten and dungeon-list windows, hooks the enter-world event and loads
 * the banned words that Filter works with. Init does this in that order and stops at the first
 * failure, keeping what it has already made. Shutdown undoes the listener and the windows but not
 * the banned words, which the destructor clears after it.
 */
#include "dungeon_team_operator_clt.h"

#include "game_creature.h"
#include "game_user.h"
#include "gs_dungeon_clt.h"
#include "qv_decl_shared_events.h"
#include "qv_event_broadcast.h"
#include "qv_log.h"
#include "res_loader.h"
#include "ui_dungeon_select.h"
#include "ui_dungeon_team.h"

QV_EVENT_MAP_NONE(CDungeonTeamOperator_Clt)
// Made by the dungeon client with its interface, never by name.
QV_OBJECT_IMPLEMENT_ABSTRACT(CDungeonTeamOperator_Clt, CGameObject, 0);

CDungeonTeamOperator_Clt::CDungeonTeamOperator_Clt(CGsDungeonClt& system, ui::QvUiDesktop* desktop,
                                                   IClientUi* clientUi)
    : m_System(system), m_pDesktop(desktop), m_pClientUi(clientUi) {}

CDungeonTeamOperator_Clt::~CDungeonTeamOperator_Clt() {
    Shutdown();
    m_ParseChain.Clear();
}

bool CDungeonTeamOperator_Clt::Init() {
    if (m_pDesktop != nullptr) {
        m_pUiDungeonTeam = std::make_unique<CUiDungeonTeam>(*m_pDesktop, *this, m_pClientUi);
        // A failure here leaves this window owned by its pointer; Shutdown copes with a half-built
        // set, since resetting an empty pointer does nothing.
        if (!m_pUiDungeonTeam->Init()) return false;
        m_pUiDungeonRank = std::make_unique<CUiDungeonRank>(*m_pDesktop, *this, m_pClientUi);
        if (!m_pUiDungeonRank->Init()) return false;
        m_pUiDungeonSelect = std::make_unique<CUiDungeonSelect>(*m_pDesktop, *this, m_pClientUi);
        if (!m_pUiDungeonSelect->Init()) return false;
    }
    // The check keeps a repeated Init from registering a second listener. Without a broadcast the
    // pointer stays null and Init still carries on.
    if (m_pListener == nullptr) {
        if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast())
            m_pListener = broadcast->AddListener(&g_evcre_enter_world, this, &CDungeonTeamOperator_Clt::OnCreEnterWorld);
    }
    const std::string path = GetLocalDir() + BANNED_WORDS_FILE;
    if (!m_ParseChain.LoadBannedWordsFromPath(path)) {
        if (qv_base::QvLog* log = qv_base::GetLogger())
            log->Error("dungeon teams: the banned words (%s) cannot be read\n", path.c_str());
        return false;
    }
    return true;
}

void CDungeonTeamOperator_Clt::Shutdown() {
    // The listener holds a raw pointer to this object, so it has to go before the object does.
    // Nulling it lets the destructor call Shutdown again after an explicit call.
    if (m_pListener != nullptr) {
        if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast()) broadcast->RemoveListener(m_pListener);
        m_pListener = nullptr;
    }
    m_pUiDungeonSelect.reset();
    m_pUiDungeonRank.reset();
    m_pUiDungeonTeam.reset();
}

std::string CDungeonTeamOperator_Clt::Filter(const std::string& name) const {
    std::string out;
    m_ParseChain.Process(name, out);
    return out;
}

void CDungeonTeamOperator_Clt::OnCreEnterWorld(void* creature) {
    const CGameUser* me = CGsDungeonClt::User();
    // The event carries an untyped address, so the player is cast to CGameCreature before
    // comparing: a base class may sit at another address than the whole object. With no local
    // player the test is passed over.
    if (me != nullptr && creature != static_cast<const void*>(static_cast<const CGameCreature*>(me))) return;
    if (GetDungeonSettings().DungeonDebug) CGsDungeonClt::Announce_(DEBUG_NOTICE, CGsDungeonClt::MESSAGE_FLAGS);
}
