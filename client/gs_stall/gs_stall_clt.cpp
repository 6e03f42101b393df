/*
 * Keeps the client's copies of two stalls, the player's own and the one being looked at, and turns
 * user actions into remote events. A request passes local checks, goes out through SendRemoteEvent
 * and changes little here; the refresh handlers later overwrite a copy and raise a local event for
 * listeners. Each copy has a walk cursor that must return to end() whenever its map is emptied or
 * replaced. Init sets the script manager before the shared part starts, and Shutdown undoes this
 * in reverse. The free functions at the end forward to the current instance.
 */
#include "gs_stall_clt.h"

#include "client_globals.h"
#include "game_stage_game.h"
#include "game_user.h"
#include "game_world.h"
#include "game_client.h"
#include "client_hooks.h"
#include "gs_chat_system.h"
#include "gs_stall_clt_ui.h"
#include "gs_item_container.h"
#include "gs_item_clt.h"
#include "gs_item_instance.h"
#include "gs_item_operator_clt.h"
#include "qv_decl_client_events.h"
#include "qv_ini.h"
#include "qv_decl_shared_events.h"
#include "qv_event_broadcast.h"
#include "qv_log.h"
#include "qv_mem_packet.h"
#include "qv_script_mgr.h"
#include "res_language.h"

#include <algorithm>

QV_EVENT_MAP_BEGIN(CGSStallClt)
QV_EVENT_HANDLER(g_evdaz_refresh_stall, &CGSStallClt::OnRefreshStall)
QV_EVENT_HANDLER(g_evdaz_view_stall_talk, &CGSStallClt::OnViewStallTalk)
QV_EVENT_HANDLER(g_evdaz_stall_trade_history, &CGSStallClt::OnStallTradeHistory)
QV_EVENT_MAP_END()
QV_OBJECT_IMPLEMENT(CGSStallClt, CGSStall, 0);

namespace {

constexpr const char* kLogName = CGSStall::LOG_NAME;

// Not an owner: the constructor stores the newest instance here and the destructor takes it out
// again.
CGSStallClt* g_pStallClt = nullptr;

// Falls back to the key itself, so a missing message still shows something and Announce can build
// its string without meeting null.
const char* Text(const char* key) {
    const char* text = GetMessageText(key);
    return text != nullptr ? text : key;
}

// Null when the world has no item system or that system has no operator, so callers test the
// result before touching slots.
CItemOperator_Clt* StallItemOperator(CGameWorld* world) {
    CGsItemClt* items = GetItemClt(world);
    return items != nullptr ? items->GetOperator() : nullptr;
}

}  // namespace

CGSStallClt::CGSStallClt() : m_Sender(this) {
    SetRemoteSender(&m_Sender);
    // Both cursors start at end(), so a "next" call made before any "first" returns 0 instead of
    // stepping an unset iterator.
    m_itStall = m_Stall.items.end();
    m_itOtherStall = m_OtherStall.items.end();
    g_pStallClt = this;
}

CGSStallClt::~CGSStallClt() {
    // A later instance may have taken the pointer over; only the one still registered clears it.
    if (g_pStallClt == this) g_pStallClt = nullptr;
    // The windows hold a reference to this object, so they go while it is still whole.
    m_pUI.reset();
    // The shared part unloads its script here, with the manager still alive.
    CGSStall::Shutdown();
    // m_Sender is a member and dies before the base class does, so the base must drop its pointer
    // here.
    SetRemoteSender(nullptr);
}

CGSStallClt* CGSStallClt::GetClient() { return g_pStallClt; }

// Goes to the chat when there is one, otherwise to the log; with neither, the text is dropped.
void CGSStallClt::Announce(const std::string& text) {
    if (GetChatSystem() != nullptr) {
        SystemChat(text, MESSAGE_FLAGS, SYSTEM_CHANNEL, nullptr, nullptr);
    } else if (qv_base::QvLog* log = qv_base::GetLogger()) {
        log->Info("system message %s\n", text.c_str());
    }
}

// Returns the longest prefix of at most limit bytes that splits no two-byte character. With two
// such characters (4 bytes) and a limit of 3, the first step sets end to 2, the second would reach
// 4, and 2 bytes come back.
std::string CGSStallClt::CutText(const std::string& text, size_t limit) {
    if (text.size() <= limit) return text;
    // Walk whole characters: a lead byte of the code page takes the byte after it.
    size_t end = 0;
    while (end < text.size()) {
        const auto byte = static_cast<unsigned char>(text[end]);
        // A lead byte that is the last byte of the text counts as one, so end cannot pass
        // text.size().
        const size_t width = byte >= 0x81 && byte <= 0xFE && end + 1 < text.size() ? 2 : 1;
        if (end + width > limit) break;
        end += width;
    }
    return text.substr(0, end);
}

bool CGSStallClt::Init(qv_base::QvIni* ini) {
    constexpr const char* kFunction = "CGSStallClt::Init";
    // The cast also yields null when there is no manager at all, so that case takes the fallback
    // below too.
    if (auto* scripts = dynamic_cast<qv_base::QvScriptMgr*>(GetScriptMgr())) {
        SetScriptMgr(scripts);
    } else {
        // A client without the engine's scripts (a test world) reads the
        // settings with a manager of its own.
        if (m_pOwnScripts == nullptr) {
            // The new manager is kept only if both the settings load and Init succeed; otherwise
            // m_pOwnScripts stays null. A repeated Init reuses the one already made.
            auto scripts = std::make_unique<qv_base::QvScriptMgr>();
            qv_base::QvIni config;
            if (config.LoadFromString("[script]\nlanguage = lua\nlog = 0\n") && scripts->Init(&config))
                m_pOwnScripts = std::move(scripts);
        }
        SetScriptMgr(m_pOwnScripts.get());
    }
    const bool nGSStallInitFlag = CGSStall::Init(ini);
    QV_CONFIG_CHECK(nGSStallInitFlag, false);
    // A closed system keeps its data and shows no window.
    if (GetOpenFlag() == 0 || m_pUI != nullptr) return true;
    CGameClient* client = GetGameClient();
    IClientUi* clientUi = client != nullptr ? client->GetUi() : nullptr;
    ui::QvUiDesktop* desktop = clientUi != nullptr ? clientUi->GetDesktop() : nullptr;
    // Without a desktop (a headless client) the stalls are kept and asked
    // for without windows.
    if (desktop == nullptr) return true;
    m_pUI = std::make_unique<CGSStallCltUI>(*desktop, *this, clientUi);
    const bool nGSStallCltUIInitFlag = m_pUI->Init();
    // The cleanup stands before the check because the check leaves the function: a failed window
    // also takes down the shared part started above.
    if (!nGSStallCltUIInitFlag) {
        m_pUI.reset();
        CGSStall::Shutdown();
    }
    QV_CONFIG_CHECK(nGSStallCltUIInitFlag, false);
    return true;
}

// Windows go first because they refer to this object, then the data, then the shared part, and the
// script manager last because the shared part still needs it to unload.
void CGSStallClt::Shutdown() {
    if (m_pUI != nullptr) {
        m_pUI->ReleaseWidgets();
        m_pUI.reset();
    }
    m_Stall.Clear();
    m_OtherStall.Clear();
    m_itStall = m_Stall.items.end();
    m_itOtherStall = m_OtherStall.items.end();
    CGSStall::Shutdown();
    // The base lets go of the manager before the owned one is destroyed, so it is never left with
    // a dangling pointer.
    SetScriptMgr(nullptr);
    m_pOwnScripts.reset();
}

// The shared check leaves its reason in GetReason; announcing it here means callers such as
// OpenStall just return false.
bool CGSStallClt::CanStall(CGameCreature* creature) {
    const bool allowed = CGSStall::CanStall(creature);
    if (!allowed) Announce(GetReason());
    return allowed;
}

void CGSStallClt::RaiseLocal(const qv_base::QvEventDef& event) {
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast()) broadcast->SendEvent(&event);
}

// The holder id picks the copy. For a user with id 7, holder 7 rewrites m_Stall, while holder 9
// replaces whatever m_OtherStall held. The local event comes last, so a listener can start a new
// walk at once.
void CGSStallClt::OnRefreshStall(uint32_t holder, qv_base::QvMemPacket* packet) {
    CGameUser* user = GetUser();
    if (user == nullptr || packet == nullptr) return;
    const bool own = holder == uint32_t(user->GetId());
    SStall& stall = own ? m_Stall : m_OtherStall;
    // Reading replaces the copy; the walk starts again.
    (void)stall.Serialize(packet, GetWorld());
    (own ? m_itStall : m_itOtherStall) = stall.items.end();
    RaiseLocal(own ? g_evRefreshStall : g_evRefreshOtherStall);
}

// Splits by holder like OnRefreshStall, but talk pages have no cursor to reset.
void CGSStallClt::OnViewStallTalk(uint32_t holder, qv_base::QvMemPacket* packet) {
    CGameUser* user = GetUser();
    if (user == nullptr || packet == nullptr) return;
    const bool own = holder == uint32_t(user->GetId());
    (void)(own ? m_TalkPage : m_OtherTalkPage).Serialize(packet);
    RaiseLocal(own ? g_evRefreshStallTalk : g_evRefreshOtherStallTalk);
}

void CGSStallClt::OnStallTradeHistory(const char* buyer, const char* seller, const char* item, int32_t gold,
                                      int32_t silver, int32_t copper) {
    if (m_pUI != nullptr) m_pUI->Event_StallTradeHistory(buyer, seller, item, gold, silver, copper);
}

// True means the request was sent, not that the stall is open.
bool CGSStallClt::OpenStall() {
    CGameUser* user = GetUser();
    if (user == nullptr || !CanStall(user)) return false;
    return SendRemoteEvent(0, &g_evvuv_open_stall);
}

bool CGSStallClt::CloseStall() { return SendRemoteEvent(0, &g_evvuv_close_stall); }

bool CGSStallClt::ClearStall() {
    // The slots go free before the copy that names them is emptied.
    if (CItemOperator_Clt* items = StallItemOperator(GetWorld())) {
        // Slots are unlocked by the item's runtime id, not by the stall key that indexes the map.
        for (const auto& [key, item] : m_Stall.items) items->UnlockItemSlot(item.dwItemId);
    }
    m_Stall.Clear();
    m_itStall = m_Stall.items.end();
    return SendRemoteEvent(0, &g_evvuv_clear_stall);
}

// Holds the configured size between 0 and SLOGAN_WIRE_BYTES, the length at which SetSlogan cuts.
int32_t CGSStallClt::GetMaxSloganTextSize() const {
    return std::clamp(CGSStall::GetMaxSloganTextSize(), 0, SLOGAN_WIRE_BYTES);
}

// Null and empty texts are refused, so this cannot be used to blank a slogan. Longer texts are
// shortened on a character boundary rather than rejected.
bool CGSStallClt::SetSlogan(const char* text) {
    if (text == nullptr || text[0] == 0) return false;
    const std::string slogan = CutText(text, size_t(SLOGAN_WIRE_BYTES));
    return SendRemoteEvent(0, &g_evvuv_set_slogan, slogan.c_str());
}

// Sends the offer without touching m_Stall; the item appears there once a refresh arrives. The
// price is passed on unchecked.
bool CGSStallClt::AddStallItem(uint32_t runtimeId, uint32_t price) {
    constexpr const char* kFunction = "CGSStallClt::AddStallItem";
    CGameUser* pUser = GetUser();
    QV_CONFIG_CHECK(pUser, false);
    // Items can be added or removed only while the user is not stalling.
    if (pUser->IsStall()) return false;
    CItemContainer* bags = pUser->GetItems();
    CItemOperator_Clt* items = StallItemOperator(GetWorld());
    if (bags == nullptr || items == nullptr) return false;
    const SItemPos pos = bags->FindItemPos(runtimeId);
    CItemInstance* item = bags->FindItem(runtimeId);
    if (item == nullptr || pos.IsNone() || !bags->CanTradeItem(item)) return false;
    // A locked slot stops a second offer of the same item before the first has been answered.
    if (items->IsSlotLocked(pos.bag, pos.row, pos.column)) return false;
    if (!SendRemoteEvent(0, &g_evvuv_add_stall_item, runtimeId, price)) return false;
    // Locked only after a successful send, so a failed one leaves the slot usable.
    items->LockSlot(pos.bag, pos.row, pos.column);
    return true;
}

// Takes the stall key, not the runtime id. The entry stays in m_Stall until a refresh replaces the
// copy, while the bag slot is freed right after the send.
bool CGSStallClt::DelStallItem(uint32_t key) {
    constexpr const char* kFunction = "CGSStallClt::DelStallItem";
    CGameUser* pUser = GetUser();
    QV_CONFIG_CHECK(pUser, false);
    if (pUser->IsStall()) return false;
    const auto found = m_Stall.items.find(key);
    const SStallItem* pItemIns = found != m_Stall.items.end() ? &found->second : nullptr;
    QV_CONFIG_CHECK(pItemIns, false);
    // Copied out first, so the unlock does not depend on the map entry after the send.
    const uint32_t runtimeId = pItemIns->dwItemId;
    if (!SendRemoteEvent(0, &g_evvuv_del_stall_item, key)) return false;
    if (CItemOperator_Clt* items = StallItemOperator(GetWorld())) items->UnlockItemSlot(runtimeId);
    return true;
}

// The user's own id is answered without a world lookup. An unknown holder gives null silently; one
// who is found but not stalling gives null with a message, so callers add none.
CGameUser* CGSStallClt::FindStallHolder(uint32_t holder) {
    CGameWorld* world = GetWorld();
    CGameUser* user = GetUser();
    CGameUser* found = user != nullptr && holder == uint32_t(user->GetId()) ? user
                       : world != nullptr                                  ? world->FindUser(int32_t(holder))
                                                                           : nullptr;
    if (found == nullptr) return nullptr;
    if (!found->IsStall()) {
        Announce(Text("msg_stall12"));
        return nullptr;
    }
    return found;
}

// The user's own id is refused, since that stall lives in m_Stall and a refresh for it would never
// fill m_OtherStall.
bool CGSStallClt::ViewOtherStall(uint32_t holder) {
    CGameUser* user = GetUser();
    if (user != nullptr && holder == uint32_t(user->GetId())) return false;
    if (FindStallHolder(holder) == nullptr) return false;
    return SendRemoteEvent(0, &g_evvuv_view_other_stall, holder);
}

// Buys from the owner recorded in the viewed copy, so a stall must have been received first.
bool CGSStallClt::BuyStallItem(uint32_t key, int32_t count) {
    return BuyStallItemFrom(m_OtherStall.dwOwner, key, count);
}

bool CGSStallClt::BuyStallItemFrom(uint32_t holder, uint32_t key, int32_t count) {
    if (FindStallHolder(holder) == nullptr) return false;
    return SendRemoteEvent(0, &g_evvuv_buy_stall_item, holder, key, count);
}

bool CGSStallClt::ViewStallTalk(uint32_t holder) {
    if (FindStallHolder(holder) == nullptr) return false;
    return SendRemoteEvent(0, &g_evvuv_view_stall_talk, holder);
}

bool CGSStallClt::AddStallTalkPageItem(uint32_t holder, const char* text) {
    if (text == nullptr) return false;
    if (FindStallHolder(holder) == nullptr) return false;
    return SendRemoteEvent(0, &g_evvuv_add_stall_talk_page_item, holder, text);
}

// Works only while the user is stalling; otherwise FindStallHolder announces why.
bool CGSStallClt::ClearStallTalk() {
    CGameUser* user = GetUser();
    if (user == nullptr || FindStallHolder(uint32_t(user->GetId())) == nullptr) return false;
    return SendRemoteEvent(0, &g_evvuv_clear_stall_talk);
}

// Purely local: forgets the viewed stall and sends nothing.
bool CGSStallClt::ClearOtherStall() {
    m_OtherStall.Clear();
    m_itOtherStall = m_OtherStall.items.end();
    return true;
}

// Returns the key under the cursor, or 0 at the end, so 0 cannot serve as a key in a walk. With
// keys 3 and 8 the calls give 3, 8, 0, and further ones stay at 0 because the cursor is not moved
// past end().
uint32_t CGSStallClt::Walk(SStall& stall, std::map<uint32_t, SStallItem>::iterator& cursor, bool first) {
    if (first) {
        cursor = stall.items.begin();
    } else if (cursor != stall.items.end()) {
        ++cursor;
    }
    return cursor != stall.items.end() ? cursor->first : 0;
}

// The two stalls have separate cursors, but two walks over the same stall would disturb each
// other.
uint32_t CGSStallClt::GetFirstStallItem() { return Walk(m_Stall, m_itStall, true); }
uint32_t CGSStallClt::GetNextStallItem() { return Walk(m_Stall, m_itStall, false); }
uint32_t CGSStallClt::GetFirstOtherStallItem() { return Walk(m_OtherStall, m_itOtherStall, true); }
uint32_t CGSStallClt::GetNextOtherStallItem() { return Walk(m_OtherStall, m_itOtherStall, false); }

// Null for an unknown key. The entry holds the instance, so do not keep the pointer across a
// refresh or clear.
CItemInstance* CGSStallClt::GetStallItem(uint32_t key) {
    const auto found = m_Stall.items.find(key);
    return found != m_Stall.items.end() ? found->second.pItemIns.get() : nullptr;
}

CItemInstance* CGSStallClt::GetOtherStallItem(uint32_t key) {
    const auto found = m_OtherStall.items.find(key);
    return found != m_OtherStall.items.end() ? found->second.pItemIns.get() : nullptr;
}

// An unknown key gives 0, which looks the same as a price of 0.
uint32_t CGSStallClt::GetStallItemPrice(uint32_t key) const {
    const auto found = m_Stall.items.find(key);
    return found != m_Stall.items.end() ? found->second.dwPrice : 0;
}

uint32_t CGSStallClt::GetOtherStallItemPrice(uint32_t key) const {
    const auto found = m_OtherStall.items.find(key);
    return found != m_OtherStall.items.end() ? found->second.dwPrice : 0;
}

namespace stall_client {
// These wrappers return false without a live instance, so callers cannot tell that from a refused
// request.
bool OpenStall() { return g_pStallClt != nullptr && g_pStallClt->OpenStall(); }
bool CloseStall() { return g_pStallClt != nullptr && g_pStallClt->CloseStall(); }
bool ClearStall() { return g_pStallClt != nullptr && g_pStallClt->ClearStall(); }
bool SetSlogan(const char* text) { return g_pStallClt != nullptr && g_pStallClt->SetSlogan(text); }
bool AddStallItem(uint32_t runtimeId, uint32_t price) {
    return g_pStallClt != nullptr && g_pStallClt->AddStallItem(runtimeId, price);
}
bool DelStallItem(uint32_t key) { return g_pStallClt != nullptr && g_pStallClt->DelStallItem(key); }
bool ViewOtherStall(uint32_t holder) { return g_pStallClt != nullptr && g_pStallClt->ViewOtherStall(holder); }
bool BuyStallItem(uint32_t key, int32_t count) { return g_pStallClt != nullptr && g_pStallClt->BuyStallItem(key, count); }
bool ViewStallTalk(uint32_t holder) { return g_pStallClt != nullptr && g_pStallClt->ViewStallTalk(holder); }
bool AddStallTalkPageItem(uint32_t holder, const char* text) {
    return g_pStallClt != nullptr && g_pStallClt->AddStallTalkPageItem(holder, text);
}
bool ClearStallTalk() { return g_pStallClt != nullptr && g_pStallClt->ClearStallTalk(); }
bool ClearOtherStall() { return g_pStallClt != nullptr && g_pStallClt->ClearOtherStall(); }
}  // namespace stall_client
