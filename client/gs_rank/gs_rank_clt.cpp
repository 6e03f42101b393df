/*
 * Carries the ranking traffic in both directions. Requests leave through SendRemoteEvent; the
 * answers come back through the event map to the On...Ret handlers, which read them over the held
 * copies and then raise g_evRefreshRankResult, so a listener draws from the getters. Equipment
 * requests first look in the held group and raise the same refresh when it serves them. Both paths
 * move the group's shown index, which GetEquipPage reads. The window exists only between a
 * successful Init with a desktop and Shutdown, so the handlers that forward to it check for null.
 */
#include "gs_rank_clt.h"

#include "client_globals.h"
#include "client_hooks.h"
#include "game_client.h"
#include "game_world.h"
#include "gs_chat_system.h"
#include "gs_rank_clt_ui.h"
#include "qv_decl_client_events.h"
#include "qv_decl_shared_events.h"
#include "qv_event_broadcast.h"
#include "qv_log.h"
#include "qv_mem_packet.h"
#include "res_language.h"

namespace {

constexpr const char* kLogName = CGSRank::LOG_NAME;

CGSRankClt* g_pRankClt = nullptr;

// Without a chat system the text goes to the log; with no logger either, it is dropped.
void ChatAnnounce(const std::string& text, uint32_t flags, uint32_t channel) {
    if (GetChatSystem() != nullptr) {
        SystemChat(text, int32_t(flags), int32_t(channel), nullptr, nullptr);
    } else if (qv_base::QvLog* log = qv_base::GetLogger()) {
        log->Info("system message %s\n", text.c_str());
    }
}

// Never null, because SetAnnounce turns null back into ChatAnnounce; Announce_ relies on that and
// calls it unchecked.
CGSRankClt::Announce s_pAnnounce = &ChatAnnounce;

}  // namespace

QV_EVENT_MAP_BEGIN(CGSRankClt)
QV_EVENT_HANDLER(g_evdaz_lev_rank_page_ret, &CGSRankClt::OnLevRankPageRet)
QV_EVENT_HANDLER(g_evdaz_god_lev_rank_page_ret, &CGSRankClt::OnGodLevRankPageRet)
QV_EVENT_HANDLER(g_evdaz_main_trump_rank_group_ret, &CGSRankClt::OnMainTrumpRankGroupRet)
QV_EVENT_HANDLER(g_evdaz_defend_equip_rank_group_ret, &CGSRankClt::OnDefendEquipRankGroupRet)
QV_EVENT_HANDLER(g_evdaz_rank_error_code, &CGSRankClt::OnRankErrorCode)
QV_EVENT_HANDLER(g_evdaz_register_equipment, &CGSRankClt::OnRegisterEquipment)
QV_EVENT_MAP_END()
QV_OBJECT_IMPLEMENT(CGSRankClt, CGSRank, 0);

CGSRankClt::CGSRankClt() : m_Sender(this) {
    SetRemoteSender(&m_Sender);
    // Before the first answer every page slot of a group names no page.
    for (SRankEquipGroup* group : {&m_MainTrump, &m_DefendEquip}) {
        // GetEquipPage returns slot 0 even for an empty group, so -1 keeps that slot from passing
        // for the real page 0.
        for (SRankEquipPage& page : group->pages) page.nPageId = -1;
        group->nOwnPageId = 0;
    }
    g_pRankClt = this;
}

CGSRankClt::~CGSRankClt() {
    // A client made later has already taken over the pointer; destroying the older one must not
    // clear it.
    if (g_pRankClt == this) g_pRankClt = nullptr;
    // m_Sender is destroyed before the base part of the object, so the base must let go of it
    // here.
    SetRemoteSender(nullptr);
}

CGSRankClt* CGSRankClt::GetClient() { return g_pRankClt; }

void CGSRankClt::SetAnnounce(Announce announce) { s_pAnnounce = announce != nullptr ? announce : &ChatAnnounce; }

void CGSRankClt::Announce_(const std::string& text) { s_pAnnounce(text, MESSAGE_FLAGS, SYSTEM_CHANNEL); }

bool CGSRankClt::Init(qv_base::QvIni* ini) {
    constexpr const char* kFunction = "CGSRankClt::Init";
    const bool nGSRankInitFlag = CGSRank::Init(ini);
    QV_CONFIG_CHECK(nGSRankInitFlag, false);
    CGameClient* client = GetGameClient();
    IClientUi* clientUi = client != nullptr ? client->GetUi() : nullptr;
    ui::QvUiDesktop* desktop = clientUi != nullptr ? clientUi->GetDesktop() : nullptr;
    // Without a desktop (a headless client) the rankings are kept and asked
    // for without a window.
    if (desktop == nullptr || m_pGSRankCltUI != nullptr) return true;
    m_pGSRankCltUI = std::make_unique<CGSRankCltUI>(*desktop, *this, clientUi);
    const bool nGSRankCltUIInitFlag = m_pGSRankCltUI->Init();
    // Dropped before the check below, so GetUi() gives null after a failed start and a later Init
    // can build the window anew.
    if (!nGSRankCltUIInitFlag) m_pGSRankCltUI.reset();
    QV_CONFIG_CHECK(nGSRankCltUIInitFlag, false);
    return true;
}

void CGSRankClt::Shutdown() {
    m_MainTrump.Clear();
    m_DefendEquip.Clear();
    if (m_pGSRankCltUI != nullptr) {
        // Release needs the window still alive, so it comes before the reset.
        m_pGSRankCltUI->Release();
        m_pGSRankCltUI.reset();
    }
}

bool CGSRankClt::RequestLevRankPage(int32_t rankIndex) {
    return rankIndex >= 0 && SendRemoteEvent(0, &g_evvuv_get_lev_rank_page_by_rank, rankIndex);
}

bool CGSRankClt::RequestLevRankByName(const char* name) {
    return name != nullptr && SendRemoteEvent(0, &g_evvuv_get_lev_rank_page_by_name, name);
}

bool CGSRankClt::RequestGodLevRankPage(int32_t rankIndex) {
    return rankIndex >= 0 && SendRemoteEvent(0, &g_evvuv_get_god_lev_rank_page_by_rank, rankIndex);
}

bool CGSRankClt::RequestMainTrumpRank(int32_t rankIndex, bool force) { return RequestEquipRank(0, rankIndex, force); }

bool CGSRankClt::RequestDefendEquipRank(int32_t rankIndex, bool force) { return RequestEquipRank(1, rankIndex, force); }

// The index counts lines from 0, and force skips the held pages but not the length limit. With 22
// lines a page and pages 1 to 3 held, index 87 is page 3 and is shown from the group, while 88 is
// page 4 and goes to the server.
bool CGSRankClt::RequestEquipRank(int32_t group, int32_t rankIndex, bool force) {
    const int32_t limit = group == 0 ? GetMaxMainTrumpRank() : GetMaxDefendEquipRank();
    if (rankIndex < 0 || rankIndex >= limit) return false;
    const SRankEquipGroup& held = GetEquipGroup(group);
    const int32_t wanted = rankIndex / RANK_PAGE_LINES;
    // A group with no answer yet counts page 0 as held, so index 0 needs force to reach the
    // server.
    if (force || wanted < held.GetFirstPageId() || wanted > held.GetLastPageId()) {
        const qv_base::QvEventDef* event = group == 0 ? &g_evvuv_get_main_trump_rank : &g_evvuv_get_defend_equip_rank;
        return SendRemoteEvent(0, event, rankIndex);
    }
    // Held: the first page of that number goes on show; none keeps the page on show.
    int32_t& shown = group == 0 ? m_nMainTrumpShown : m_nDefendEquipShown;
    for (int32_t i = 0; i < held.nPageCount && i < RANK_GROUP_PAGES; ++i) {
        if (held.pages[i].nPageId == wanted) {
            shown = i;
            break;
        }
    }
    // No answer will follow for a held page, so the refresh is raised here.
    RaiseRefresh();
    return true;
}

bool CGSRankClt::RegisterEquipment(int32_t itemId, bool hideName, bool hidePoint) {
    // Two flag bytes, 1 = hide.
    return SendRemoteEvent(0, &g_evvuv_register_equipment, itemId, hideName, hidePoint);
}

void CGSRankClt::OnLevRankPageRet(qv_base::QvMemPacket* packet) {
    (void)m_LevPage.Serialize(packet);
    RaiseRefresh();
}

void CGSRankClt::OnGodLevRankPageRet(qv_base::QvMemPacket* packet) {
    (void)m_GodLevPage.Serialize(packet);
    RaiseRefresh();
}

void CGSRankClt::OnMainTrumpRankGroupRet(qv_base::QvMemPacket* packet) { OnEquipGroupRet(0, packet); }

void CGSRankClt::OnDefendEquipRankGroupRet(qv_base::QvMemPacket* packet) { OnEquipGroupRet(1, packet); }

void CGSRankClt::OnEquipGroupRet(int32_t group, qv_base::QvMemPacket* packet) {
    SRankEquipGroup& held = group == 0 ? m_MainTrump : m_DefendEquip;
    int32_t& shown = group == 0 ? m_nMainTrumpShown : m_nDefendEquipShown;
    // The old index belonged to the previous group. Starting from 0 leaves the first page on show
    // when the asked page is not among those sent; with pages 1, 2, 3 and own page 2 the loop
    // below sets it to 1.
    shown = 0;
    (void)held.Serialize(packet);
    if (held.nOwnPageId == -1) {
        const char* text = GetMessageText("msg_rank14");
        // A std::string cannot be built from null, so the key itself stands in for a text that is
        // not found.
        Announce_(text != nullptr ? text : "msg_rank14");
    }
    for (int32_t i = 0; i < held.nPageCount && i < RANK_GROUP_PAGES; ++i) {
        if (held.pages[i].nPageId == held.nOwnPageId) {
            shown = i;
            break;
        }
    }
    RaiseRefresh();
}

void CGSRankClt::OnRankErrorCode(int32_t code) {
    if (m_pGSRankCltUI != nullptr) m_pGSRankCltUI->OnRankError(code);
}

void CGSRankClt::OnRegisterEquipment() {
    if (m_pGSRankCltUI != nullptr) m_pGSRankCltUI->OnRegisterEquipment();
}

void CGSRankClt::RaiseRefresh() {
    // The event carries no argument, so a listener cannot tell from it which ranking changed.
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast()) broadcast->SendEvent(&g_evRefreshRankResult);
}

const SRankEquipPage& CGSRankClt::GetEquipPage(int32_t group) const {
    const SRankEquipGroup& held = GetEquipGroup(group);
    const int32_t shown = GetShownEquipPage(group);
    // An index outside the array falls back to slot 0, so the returned reference is valid even
    // with no pages held.
    return held.pages[shown >= 0 && shown < RANK_GROUP_PAGES ? shown : 0];
}

const SRankLevLine* CGSRankClt::LevLine(const SRankLevPage& page, int32_t index) {
    // The count limits the index to lines that were read, the constant to the array. The pointer
    // leads into the page itself, so the next answer read into that page changes what it shows.
    return index >= 0 && index < page.nLineCount && index < RANK_PAGE_LINES ? &page.lines[index] : nullptr;
}

const SRankEquipLine* CGSRankClt::EquipLine(const SRankEquipPage& page, int32_t index) {
    return index >= 0 && index < page.nLineCount && index < RANK_PAGE_LINES ? &page.lines[index] : nullptr;
}

CGSRankClt* GetRankClient(CGameWorld* world) {
    // The cast also gives null when the system registered as "rank" is of another class.
    return world != nullptr ? dynamic_cast<CGSRankClt*>(world->GetGameSystem("rank")) : nullptr;
}
