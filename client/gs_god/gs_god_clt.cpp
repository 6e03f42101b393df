/*
 * Carries the server's god events to the local player and the god window, and the window's
 * requests back as remote events. Init runs the shared configuration first and makes the window
 * only with the open flag set and a desktop at hand, so the tick and the event handlers test m_pUI
 * for null. Shutdown goes the other way round, window first, and is run again by the destructor.
 */
#include "gs_god_clt.h"

#include "client_globals.h"
#include "client_hooks.h"
#include "game_client.h"
#include "game_stage_game.h"
#include "game_user.h"
#include "game_world.h"
#include "gs_config.h"
#include "gs_god_clt_ui.h"
#include "qv_decl_shared_events.h"
#include "qv_script_mgr.h"

namespace {

constexpr const char* kLogName = CGSGod::LOG_NAME;

CGSGodClt* g_pGodClt = nullptr;

}  // namespace

QV_EVENT_MAP_BEGIN(CGSGodClt)
QV_EVENT_HANDLER(g_evdaz_god_state_changed, &CGSGodClt::OnGodStateChanged)
QV_EVENT_HANDLER(g_evdaz_refresh_god_stored_info, &CGSGodClt::OnRefreshGodStoredInfo)
QV_EVENT_HANDLER(g_evdaz_god_practise_info, &CGSGodClt::OnGodPractiseInfo)
QV_EVENT_MAP_END()
QV_OBJECT_IMPLEMENT(CGSGodClt, CGSGod, 0);

CGSGodClt::CGSGodClt() : m_Sender(this) {
    SetRemoteSender(&m_Sender);
    g_pGodClt = this;
}

CGSGodClt::~CGSGodClt() {
    Shutdown();
    // If a newer client has registered itself in the meantime, its pointer is left alone.
    if (g_pGodClt == this) g_pGodClt = nullptr;
    // m_Sender is a member and ends with this object, before the base class does, so the base must
    // not keep its address.
    SetRemoteSender(nullptr);
}

CGSGodClt* CGSGodClt::GetClient() { return g_pGodClt; }

bool CGSGodClt::Init(qv_base::QvIni* ini) {
    constexpr const char* kFunction = "CGSGodClt::Init";
    if (auto* scripts = dynamic_cast<qv_base::QvScriptMgr*>(GetScriptMgr())) SetScriptMgr(scripts);
    const bool nGSGodInitFlag = CGSGod::Init(ini);
    QV_CONFIG_CHECK(nGSGodInitFlag, false);
    // A second Init keeps the window that is already there.
    if (GetOpenFlag() == 0 || m_pUI != nullptr) return true;
    CGameClient* client = GetGameClient();
    IClientUi* clientUi = client != nullptr ? client->GetUi() : nullptr;
    ui::QvUiDesktop* desktop = clientUi != nullptr ? clientUi->GetDesktop() : nullptr;
    // Without a desktop (a headless client) the system runs without its window.
    if (desktop == nullptr) return true;
    m_pUI = std::make_unique<CGSGodCltUI>(*desktop, *this, clientUi);
    const bool nGSGodCltUIInitFlag = m_pUI->Init();
    if (!nGSGodCltUIInitFlag) {
        // Undone here because the check below returns at once: a failed start leaves neither the
        // window nor the shared part running.
        m_pUI.reset();
        CGSGod::Shutdown();
    }
    QV_CONFIG_CHECK(nGSGodCltUIInitFlag, false);
    return true;
}

void CGSGodClt::Tick(int32_t ms) {
    if (m_pUI != nullptr) m_pUI->Tick(ms);
}

void CGSGodClt::Shutdown() {
    if (m_pUI != nullptr) {
        m_pUI->Shutdown();
        m_pUI.reset();
    }
    CGSGod::Shutdown();
}

bool CGSGodClt::RequestStoredExp() { return SendRemoteEvent(0, &g_evvuv_get_god_stored_exp); }

bool CGSGodClt::RequestStoredNimbus() { return SendRemoteEvent(0, &g_evvuv_get_god_stored_nimbus); }

bool CGSGodClt::SetPractiseParam(bool useItem1, bool useItem2, bool start) {
    return SendRemoteEvent(0, &g_evvuv_set_practise_param, useItem1, useItem2, start);
}

void CGSGodClt::OnGodStateChanged(int8_t state) {
    // The player's setter keeps states 0..4 and raises "god_state_changed".
    if (CGameUser* user = GetUser()) user->SetGodState(state);
}

void CGSGodClt::OnRefreshGodStoredInfo(int32_t a, int32_t b, int32_t c, int32_t d) {
    if (m_pUI != nullptr) m_pUI->OnRefreshStoredInfo(a, b, c, d);
}

void CGSGodClt::OnGodPractiseInfo(const char* text) {
    if (m_pUI != nullptr) m_pUI->OnPractiseInfo(text);
}

CGSGodClt* GetGodClient(CGameWorld* world) {
    return world != nullptr ? dynamic_cast<CGSGodClt*>(world->GetGameSystem("god")) : nullptr;
}
