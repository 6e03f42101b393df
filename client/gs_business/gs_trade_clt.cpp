/*
 * Keeps two offers side by side: the player's own, changed locally and then sent, and the
 * partner's, changed only by server events. OnBeginTrade clears what a former trade left and shows
 * the window. OfferItem and WithdrawItem then edit m_Offer, while Tick compares the typed amounts
 * with the last ones sent. Lock flushes those amounts and freezes the offer, the server's lock
 * event enables Confirm, and a cancel or finish event closes the trade. EndTrade is the shared
 * cleanup, and it needs m_Offer intact to know which bag slots to unlock.
 */
#include "gs_trade_clt.h"

#include "client_globals.h"
#include "client_hooks.h"
#include "game_client.h"
#include "game_stage_game.h"
#include "game_user.h"
#include "game_world.h"
#include "gs_business_clt.h"
#include "gs_chat_system.h"
#include "gs_item_bag.h"
#include "gs_item_clt.h"
#include "gs_item_container.h"
#include "gs_item_instance.h"
#include "gs_item_operator_clt.h"
#include "gs_item_system.h"
#include "ui_item.h"
#include "misc_formatter.h"
#include "qv_decl_client_events.h"
#include "qv_decl_shared_events.h"
#include "qv_event_broadcast.h"
#include "qv_log.h"
#include "res_language.h"

#include <algorithm>

// Only server events are routed here. The two local events, the popup menu and the erased item,
// are registered in Init and need explicit removal.
QV_EVENT_MAP_BEGIN(CGameSystemUserTradeClt)
QV_EVENT_HANDLER(g_evs2c_request_trade, &CGameSystemUserTradeClt::OnRequestTrade)
QV_EVENT_HANDLER(g_evs2c_begin_trade, &CGameSystemUserTradeClt::OnBeginTrade)
QV_EVENT_HANDLER(g_evs2c_change_trade_money, &CGameSystemUserTradeClt::OnChangeTradeMoney)
QV_EVENT_HANDLER(g_evs2c_change_trade_point, &CGameSystemUserTradeClt::OnChangeTradePoint)
QV_EVENT_HANDLER(g_evs2c_add_trade_item, &CGameSystemUserTradeClt::OnAddTradeItem)
QV_EVENT_HANDLER(g_evs2c_del_trade_item, &CGameSystemUserTradeClt::OnDelTradeItem)
QV_EVENT_HANDLER(g_evs2c_lock_trade, &CGameSystemUserTradeClt::OnLockTrade)
QV_EVENT_HANDLER(g_evs2c_other_lock_trade, &CGameSystemUserTradeClt::OnOtherLockTrade)
QV_EVENT_HANDLER(g_evs2c_unlock_trade, &CGameSystemUserTradeClt::OnUnlockTrade)
QV_EVENT_HANDLER(g_evs2c_other_unlock_trade, &CGameSystemUserTradeClt::OnOtherUnlockTrade)
QV_EVENT_HANDLER(g_evs2c_cancel_trade, &CGameSystemUserTradeClt::OnCancelTrade)
QV_EVENT_HANDLER(g_evs2c_finish_trade, &CGameSystemUserTradeClt::OnFinishTrade)
QV_EVENT_MAP_END()
QV_OBJECT_IMPLEMENT(CGameSystemUserTradeClt, CGameSystemImp, 0);

namespace {

constexpr int32_t TRADE_POPUP_ORDER = 100;


// The key's text used as a format of one name; the name is never a format.
std::string FormatName(const char* key, const std::string& name) {
    // The formatter is shared, so Parse, Arg and Str have to run together with no other use of it
    // in between. A key without language text is parsed as its own format.
    CFormatter& formatter = GetSharedFormatter();
    const char* text = GetMessageText(key);
    formatter.Parse(text != nullptr ? text : key);
    return formatter.Arg(name.c_str()).Str();
}

// Null when there is no item client, so callers test the result before touching slot locks.
CItemOperator_Clt* TradeOperator() {
    CGsItemClt* items = GetItemClt();
    return items != nullptr ? items->GetOperator() : nullptr;
}

}  // namespace

CGameSystemUserTradeClt::CGameSystemUserTradeClt() : m_Sender(this) {
    SetRemoteSender(&m_Sender);
    // OfferItem and OnAddTradeItem both stop at OFFER_MAX, so their pushes never make these lists
    // reallocate.
    m_Offer.reserve(OFFER_MAX);
    m_PartnerItems.reserve(OFFER_MAX);
}

// Also works after Shutdown: the listener list is empty by then, so nothing is removed twice.
CGameSystemUserTradeClt::~CGameSystemUserTradeClt() {
    ReleaseListeners();
    ReleaseWindow();
    // The item system may be gone here: the instances go as they are.
    m_PartnerItems.clear();
    // m_Sender is a member and is destroyed right after this body, so the base must not keep its
    // address.
    SetRemoteSender(nullptr);
}

std::string CGameSystemUserTradeClt::Message(const char* key) {
    const char* text = GetMessageText(key);
    return text != nullptr ? text : key;
}

CGameUser* CGameSystemUserTradeClt::User() const { return ::GetUser(); }

// Without a chat system the text goes to the log instead, so the message still leaves a trace.
void CGameSystemUserTradeClt::Post(const char* key) {
    const std::string text = CGameSystemUserTradeClt::Message(key);
    if (GetChatSystem() != nullptr) {
        SystemChat(text, int32_t(MESSAGE_FLAGS), int32_t(SYSTEM_CHANNEL), nullptr, nullptr);
    } else if (qv_base::QvLog* log = qv_base::GetLogger()) {
        log->Info("system message %s\n", text.c_str());
    }
}

bool CGameSystemUserTradeClt::TradePointEnabled() const { return GetGameSpecialSettings().bTradePoint; }

// The list is emptied even when the broadcast is gone. Init takes an empty list as the sign that
// nothing is registered.
void CGameSystemUserTradeClt::ReleaseListeners() {
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast()) {
        for (qv_base::QvEventListener* listener : m_vecListeners) broadcast->RemoveListener(listener);
    }
    m_vecListeners.clear();
}

bool CGameSystemUserTradeClt::Init(qv_base::QvIni*) {
    // The test for an empty list keeps a second Init from registering the same handlers again,
    // which would run each of them twice per event.
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast(); broadcast != nullptr && m_vecListeners.empty()) {
        using C = CGameSystemUserTradeClt;
        for (qv_base::QvEventListener* listener : {broadcast->AddListener(&g_evPopmenuAddItem, this, &C::OnPopmenuAddItem),
                                                   broadcast->AddListener(&g_evc2c_erase_trade_item, this, &C::OnEraseTradeItem)}) {
            if (listener != nullptr) m_vecListeners.push_back(listener);
        }
    }
    CGameClient* client = GetGameClient();
    IClientUi* clientUi = client != nullptr ? client->GetUi() : nullptr;
    ui::QvUiDesktop* desktop = clientUi != nullptr ? clientUi->GetDesktop() : nullptr;
    // A missing desktop is no failure: the system then starts without a window. Only a failed
    // build returns false, after the widgets it had already set up are released.
    if (desktop != nullptr && m_pFrame == nullptr && !BuildWindow(*desktop)) {
        ReleaseWindow();
        if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("trade: the window cannot be built\n");
        return false;
    }
    return true;
}

// EndTrade has to come first, because it resets the window and unlocks the offered bag slots.
// ReleaseWindow comes last for the same reason.
void CGameSystemUserTradeClt::Shutdown() {
    EndTrade();
    ReleaseListeners();
    // Logging out: parked requests go with the system that would answer them.
    if (IRemindQueue* queue = FindRemindQueue(GetWorld())) queue->RemoveFor(this);
    ReleaseWindow();
}

// -- Requests ---------------------------------------------------------------

void CGameSystemUserTradeClt::OnPopmenuAddItem(void* pointer) {
    // The entry is added only for another player: other object types, a zero id and the player's
    // own id are all turned away.
    auto* target = static_cast<SPopmenuObject*>(pointer);
    IUiPopmenu* menu = GetUiPopmenu();
    const CGameUser* user = User();
    if (menu == nullptr || target == nullptr || target->nType != SPopmenuObject::TYPE_PLAYER || target->nId == 0 ||
        (user != nullptr && target->nId == user->GetId()))
        return;
    // "PopmenuAddItem" is raised only for a target that is online; the flag
    // is checked as well so that a list's offline name never gets the entry.
    if (!target->bOnline) return;
    menu->AddItem<CGameSystemUserTradeClt, &CGameSystemUserTradeClt::OnTrade>(this, target, "Trade", "builtin",
                                                                             TRADE_POPUP_ORDER, 0, 0, "", "");
}

// The menu can call this in modes other than a click, and those are ignored. Sending the request
// changes no trade state here; the trade starts only when the server raises its begin event.
void CGameSystemUserTradeClt::OnTrade(SPopmenuObject* target, IUiPopmenu::EMode mode, const std::string&) {
    if (target == nullptr || mode != IUiPopmenu::PM_CLICK || target->nType != SPopmenuObject::TYPE_PLAYER ||
        target->nId == 0)
        return;
    const std::string text = FormatName("msg_trade_invite", target->strName);
    if (GetChatSystem() != nullptr) SystemChat(text, int32_t(MESSAGE_FLAGS), int32_t(SYSTEM_CHANNEL), nullptr, nullptr);
    Send(&g_evc2s_request_trade, uint32_t(target->nId));
}

// The id travels in an argument list because the answer may be parked behind a reminder button and
// run later. It is packed as 64 bits, and OnRemindRequestTrade must read it back with the same
// type.
void CGameSystemUserTradeClt::OnRequestTrade(uint32_t requester) {
    aide::CArgList args;
    args << uint64_t(requester);
    RemindOrRun<CGameSystemUserTradeClt, &CGameSystemUserTradeClt::OnRemindRequestTrade>(GetWorld(), "BuySmall", this,
                                                                                         args);
}

void CGameSystemUserTradeClt::OnRemindRequestTrade(aide::CArgList& args) {
    if (args.GetCount() < 1) return;
    uint64_t requester = 0;
    args >> requester;
    ShowTradeRequestBox(uint32_t(requester));
}

// The requester is looked up when the box is about to open, not when the request arrived. A parked
// request from someone no longer found in the world therefore ends here without a box.
void CGameSystemUserTradeClt::ShowTradeRequestBox(uint32_t requester) {
    CGameWorld* world = GetWorld();
    const CGameUser* other = world != nullptr ? world->FindUser(int32_t(requester)) : nullptr;
    if (other == nullptr) return;   // a stranger's request is not answered
    CGameClient* client = GetGameClient();
    IClientUi* clientUi = client != nullptr ? client->GetUi() : nullptr;
    if (clientUi == nullptr) return;
    // The box keeps its own requester: a later request cannot change whom it answers.
    (void)clientUi->ShowQuestionBox(EBoxOthers::KeepOpen, FormatName("msg_trade_affirm", other->GetName()),
                                    [this, requester] { OnAgreeTrade(requester); },
                                    [this, requester] { OnRefuseTrade(requester); });
}

void CGameSystemUserTradeClt::OnAgreeTrade(uint32_t requester) {
    if (requester != 0) Send(&g_evc2s_agree_request_trade, requester);
}

void CGameSystemUserTradeClt::OnRefuseTrade(uint32_t requester) { Send(&g_evc2s_refuse_request_trade, requester); }

// -- The trade's course -----------------------------------------------------

void CGameSystemUserTradeClt::OnBeginTrade(uint32_t partner) { BeginTrade(partner); }

// EndTrade sets m_dwPartner to 0, so the new partner is stored only after it. A partner the world
// cannot find gets an empty name label, and the trade still opens.
void CGameSystemUserTradeClt::BeginTrade(uint32_t partner) {
    EndTrade();
    m_dwPartner = partner;
    CGameWorld* world = GetWorld();
    const CGameUser* other = world != nullptr ? world->FindUser(int32_t(partner)) : nullptr;
    const CGameUser* user = User();
    if (m_pFrame != nullptr) {
        if (m_pPartnerName != nullptr)
            m_pPartnerName->SetText(other != nullptr ? FormatName("msg_trade_other_label", other->GetName()).c_str() : "");
        if (m_pOwnName != nullptr)
            m_pOwnName->SetText(user != nullptr ? FormatName("msg_trade_self_label", user->GetName()).c_str() : "");
        m_pFrame->ShowAndFocus();
        m_pFrame->MoveTo({95, 92}, true, false);   // below the target frame, the partner's
        SetLockMark(m_pOtherLockMark, false);
        SetLockMark(m_pOwnLockMark, false);
    }
    if (CGsItemClt* items = GetItemClt(); items != nullptr && items->GetUiItem() != nullptr) items->GetUiItem()->Show();
    // The point balance is otherwise asked only when the point shop opens:
    // without a fresh one every points offer would be refused.
    if (TradePointEnabled()) {
        if (CGameSystemBusinessClt* business = GetBusinessClient(world)) business->RequestPoint();
    }
}

// Called on begin, cancel, finish and shutdown, so it must also work when no trade is open. Slots
// are unlocked from the records before m_Offer is cleared; afterwards nothing would tell which
// slots to free.
void CGameSystemUserTradeClt::EndTrade() {
    ResetWindow();
    m_bLockEnabled = true;
    m_bConfirmEnabled = false;
    m_dwPartner = 0;
    if (CItemOperator_Clt* op = TradeOperator()) {
        for (const STradeSlot& slot : m_Offer) op->UnlockSlot(slot.bag, slot.row, slot.column);
    }
    m_Offer.clear();
    // These hold what the server was last told. Starting again from 0 makes any other amount in
    // the next trade count as a change, which Tick then sends.
    m_dwLastMoney = 0;
    m_dwLastPoints = 0;
    for (std::unique_ptr<CItemInstance>& item : m_PartnerItems) m_Rule.DeleteItem(item);
    m_PartnerItems.clear();
    m_dwPartnerMoney = 0;
    m_dwPartnerPoints = 0;
}

// The value is the partner's whole amount, not a difference: 500 followed by 300 leaves 300.
void CGameSystemUserTradeClt::OnChangeTradeMoney(uint32_t money) {
    m_dwPartnerMoney = money;
    RefreshOtherItems();
}

void CGameSystemUserTradeClt::OnChangeTradePoint(uint32_t points) {
    m_dwPartnerPoints = points;
    RefreshOtherItems();
}

void CGameSystemUserTradeClt::OnAddTradeItem(qv_base::QvMemPacket* packet) {
    CGsItem* items = m_Rule.GetItemSystem();
    // The partner offers at most as many as a player can: a server sending
    // more would only grow the list without ever showing it.
    if (packet != nullptr && items != nullptr && m_PartnerItems.size() < size_t(OFFER_MAX)) {
        std::unique_ptr<CItemInstance> item = items->CreateItemFromPacket(packet, false);
        // A packet that yields no item is dropped, so the list never gains an empty entry from
        // here.
        if (item) m_PartnerItems.push_back(std::move(item));
    }
    RefreshOtherItems();
}

// Matches by runtime id, and an unknown id leaves the list as it is. Erasing moves the later items
// one place forward, so the cells are refreshed from the list afterwards.
void CGameSystemUserTradeClt::OnDelTradeItem(uint32_t id) {
    auto found = std::find_if(m_PartnerItems.begin(), m_PartnerItems.end(),
                              [id](const std::unique_ptr<CItemInstance>& item) { return item && item->m_RuntimeId == id; });
    if (found != m_PartnerItems.end()) {
        m_Rule.DeleteItem(*found);
        m_PartnerItems.erase(found);
    }
    RefreshOtherItems();
}

// Lock has already disabled the lock button by itself, but confirming is enabled only by this
// event, so the player cannot confirm before the server has accepted the lock.
void CGameSystemUserTradeClt::OnLockTrade() {
    m_bLockEnabled = false;
    m_bConfirmEnabled = true;
    if (m_pBtLock != nullptr) m_pBtLock->Disable();
    if (m_pBtConfirm != nullptr) m_pBtConfirm->Enable();
    SetLockMark(m_pOwnLockMark, true);
}

// Only the mark changes. The partner's lock has no effect on the player's own buttons.
void CGameSystemUserTradeClt::OnOtherLockTrade() { SetLockMark(m_pOtherLockMark, true); }

// Flag and button are set together, because IsLockEnabled and IsConfirmEnabled read the button
// when there is one and the flag otherwise.
void CGameSystemUserTradeClt::OnUnlockTrade() {
    m_bLockEnabled = true;
    m_bConfirmEnabled = false;
    if (m_pBtLock != nullptr) m_pBtLock->Enable();
    if (m_pBtConfirm != nullptr) m_pBtConfirm->Disable();
    SetLockMark(m_pOwnLockMark, false);
}

void CGameSystemUserTradeClt::OnOtherUnlockTrade() { SetLockMark(m_pOtherLockMark, false); }

// The state is cleared before the frame hides, so whatever runs on hiding already finds
// m_dwPartner at 0.
void CGameSystemUserTradeClt::OnCancelTrade() {
    EndTrade();
    if (m_pFrame != nullptr) m_pFrame->Hide();
}

// Nothing is moved between the bags here; this only drops the local record of the trade, as a
// cancel does.
void CGameSystemUserTradeClt::OnFinishTrade() {
    EndTrade();
    if (m_pFrame != nullptr) m_pFrame->Hide();
}

// -- The own offer ----------------------------------------------------------

bool CGameSystemUserTradeClt::IsLockEnabled() const {
    // The button outranks the flag when the window exists, so code that changes one has to change
    // the other.
    return m_pBtLock != nullptr ? m_pBtLock->IsEnabled() : m_bLockEnabled;
}

bool CGameSystemUserTradeClt::IsConfirmEnabled() const {
    return m_pBtConfirm != nullptr ? m_pBtConfirm->IsEnabled() : m_bConfirmEnabled;
}

void CGameSystemUserTradeClt::DropOfferRecord(uint32_t item) {
    auto found = std::find_if(m_Offer.begin(), m_Offer.end(), [item](const STradeSlot& s) { return s.item == item; });
    // An item without a record is no error: there is no slot to unlock, and the callers go on to
    // send their message.
    if (found == m_Offer.end()) return;
    if (CItemOperator_Clt* op = TradeOperator()) op->UnlockSlot(found->bag, found->row, found->column);
    m_Offer.erase(found);
}

// The event carries the id as a signed number. The cast restores large ids, so -1 becomes
// 4294967295. Unlike WithdrawItem, this path does not ask whether the offer is locked.
void CGameSystemUserTradeClt::OnEraseTradeItem(int32_t id) {
    const uint32_t item = uint32_t(id);
    CGameUser* user = User();
    CItemContainer* bags = user != nullptr ? user->GetItems() : nullptr;
    if (bags != nullptr && item != 0 && bags->FindItem(item) != nullptr) {
        DropOfferRecord(item);
        Send(&g_evc2s_del_trade_item, item);
    }
    RefreshOwnItems();
}

// Slots are given by position, and an empty one is ignored without a message. A slot that is
// already locked, or a 25th item, is also ignored silently; an untradable item or a locked offer
// tells the player why.
void CGameSystemUserTradeClt::OfferItem(int32_t bag, int32_t row, int32_t column) {
    CGameUser* user = User();
    CItemContainer* bags = user != nullptr ? user->GetItems() : nullptr;
    CItemInstance* item = bags != nullptr ? bags->GetItem(bag, row, column) : nullptr;
    if (item == nullptr) return;
    if (!bags->CanTradeItem(item)) {
        Post("msg_trade_item_can_not_trade");
        return;
    }
    CItemOperator_Clt* op = TradeOperator();
    if (op == nullptr || op->IsSlotLocked(bag, row, column) || m_Offer.size() >= size_t(OFFER_MAX)) return;
    if (!IsLockEnabled()) {
        Post("msg_trade_is_locked");
        return;
    }
    // Locking the slot is what stops the same item from being offered twice, since the
    // IsSlotLocked test above then fails. The own list is redrawn at once from the local record,
    // without waiting for the server.
    op->LockSlot(bag, row, column);
    m_Offer.push_back({item->m_RuntimeId, bag, row, column});
    Send(&g_evc2s_add_trade_item, item->m_RuntimeId);
    RefreshOwnItems();
}

// Refused once the offer is locked. The item must still be in the bags; otherwise nothing is sent
// and the cells are only redrawn.
void CGameSystemUserTradeClt::WithdrawItem(uint32_t item) {
    if (!IsLockEnabled()) {
        Post("msg_trade_is_locked");
        return;
    }
    CGameUser* user = User();
    CItemContainer* bags = user != nullptr ? user->GetItems() : nullptr;
    if (bags != nullptr && item != 0 && bags->FindItem(item) != nullptr) {
        DropOfferRecord(item);
        Send(&g_evc2s_del_trade_item, item);
    }
    RefreshOwnItems();
}

// The affordability test runs before Tick, because Tick would replace an amount that is too high
// with a payable one, and the lock would then go through with a sum the player did not type.
void CGameSystemUserTradeClt::Lock() {
    m_strGold = EntryText(0);
    m_strSilver = EntryText(1);
    m_strCopper = EntryText(2);
    const uint32_t amount = CBusinessRule::ParseMoney(m_strGold, m_strSilver, m_strCopper);
    if (!CBusinessRule::CanPay(User(), amount)) {
        Post("msg_trade_no_money");
        return;
    }
    // An amount typed since the last frame goes first: otherwise it would
    // reach the server after the lock and open the offer again.
    Tick(0);
    Send(&g_evc2s_lock_trade_items);
    // Disabled at once rather than on the server's reply: OfferItem and WithdrawItem ask
    // IsLockEnabled, so the offer cannot change while the answer is on its way.
    m_bLockEnabled = false;
    if (m_pBtLock != nullptr) m_pBtLock->Disable();
    // Cell k shows offer k, so only filled cells are touched: with three items offered, cells 0 to
    // 2. The second bound covers a client without a window, which has offers but no cells.
    for (size_t k = 0; k < m_Offer.size() && k < m_vecOwnCells.size(); ++k)
        m_vecOwnCells[k]->ModifyFlag(0, ui::Flag::DragOut);
    for (ui::QvUiWidget* entry : m_apOwnEntry) SetEntryInput(entry, false);
    SetLockMark(m_pOwnLockMark, true);
}

// Turned off after sending, so one lock gives one confirmation; OnLockTrade turns it on again. The
// trade stays open until the server finishes or cancels it.
void CGameSystemUserTradeClt::Confirm() {
    Send(&g_evc2s_confirm_trade);
    m_bConfirmEnabled = false;
    if (m_pBtConfirm != nullptr) {
        m_pBtConfirm->Disable();
        m_pBtConfirm->SetHintText("");
    }
}

// -- The money and points sync ----------------------------------------------

void CGameSystemUserTradeClt::Tick(int32_t) {
    // A hidden or missing window sends nothing, so entries left over from before cannot reach the
    // server.
    if (m_pFrame == nullptr || !m_pFrame->IsVisible()) return;
    CGameUser* user = User();
    m_strGold = EntryText(0);
    m_strSilver = EntryText(1);
    m_strCopper = EntryText(2);
    uint32_t amount = CBusinessRule::ParseMoney(m_strGold, m_strSilver, m_strCopper);
    // Falls back to the last sent amount if that is still payable, otherwise to all the money the
    // player has. With 800 owned and 500 sent, typing 900 posts the message and returns to 500. If
    // the money drops to 300, even 500 fails, and the amount becomes 300 without a message.
    if (!CBusinessRule::CanPay(user, amount)) {
        if (CBusinessRule::CanPay(user, m_dwLastMoney)) {
            Post("msg_trade_no_money");
            amount = m_dwLastMoney;
        } else {
            amount = user != nullptr ? user->GetAttr().Money : 0;
        }
    }
    CBusinessRule::FormatMoney(amount, m_strFmtGold, m_strFmtSilver, m_strFmtCopper);
    // An entry is rewritten only when it differs from the formatted amount, so settled text is
    // left alone on every later frame.
    if (EntryText(0) != m_strFmtGold) SetEntryText(0, m_strFmtGold);
    if (EntryText(1) != m_strFmtSilver) SetEntryText(1, m_strFmtSilver);
    if (EntryText(2) != m_strFmtCopper) SetEntryText(2, m_strFmtCopper);
    if (amount != m_dwLastMoney) {
        Send(&g_evc2s_change_trade_money, amount);
        m_dwLastMoney = amount;
    }

    m_strPoints = EntryText(3);
    uint32_t points = CBusinessRule::ParseUInt(m_strPoints);
    if (const CGameSystemBusinessClt* business = GetBusinessClient(GetWorld())) {
        const uint32_t balance = uint32_t(business->GetPoint());
        // Both the balance and POINT_MAX limit the offer. With 200 sent and a balance of 500,
        // typing 700 returns to 200; if the balance is only 150, the result is 150.
        if (points > balance || points > POINT_MAX) {
            Post("msg_trade_no_point");
            points = std::min(m_dwLastPoints, balance);
            SetEntryText(3, std::to_string(points));
        }
    }
    // Compared after the fallback, so returning to the last value sends nothing, while a drop from
    // 200 to 150 is reported.
    if (points != m_dwLastPoints) {
        Send(&g_evc2s_change_trade_point, points);
        m_dwLastPoints = points;
    }
}

// Tries both names in order. The cast passes over a system of another type registered under the
// first name, so the second still gets its turn.
CGameSystemUserTradeClt* GetUserTradeClient(CGameWorld* world) {
    if (world == nullptr) return nullptr;
    for (const char* name : {"trade", "user_trade"}) {
        if (auto* system = dynamic_cast<CGameSystemUserTradeClt*>(world->GetGameSystem(name))) return system;
    }
    return nullptr;
}
