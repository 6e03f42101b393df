/*
 * Applies the server's warehouse events to the local player's CItemBank and lease ends, then
 * redraws the windows from that data. Requests travel the other way as remote events and change
 * nothing locally; the result shows when the server's event arrives. Item handlers check for a
 * warehouse and a valid slot before they write. Init() builds the windows and links the bag
 * window's peers, Tick() renews that link and runs the keeper check, and Shutdown() takes it all
 * down. Windows are optional, so the data is kept up to date without them.
 */
#include "gs_bank_clt.h"

#include "bank_item_peers.h"
#include "client_globals.h"
#include "game_client.h"
#include "game_stage_game.h"
#include "game_user.h"
#include "gs_chat_system.h"
#include "gs_item_bank.h"
#include "gs_item_clt.h"
#include "gs_item_instance.h"
#include "gs_item_system.h"
#include "qv_base.h"
#include "qv_command.h"
#include "qv_decl_client_events.h"
#include "qv_decl_shared_events.h"
#include "qv_event_broadcast.h"
#include "qv_log.h"
#include "qv_mem_packet.h"
#include "res_language.h"
#include "ui_bank.h"
#include "ui_item.h"
#include "qvui_desktop.h"
#include "qvui_widget.h"

#include <cstdlib>
#include <string>

// A new server event handler is not reached until it has an entry here. OnUserEnterWorld is absent
// because Init() registers it with the engine broadcast instead.
QV_EVENT_MAP_BEGIN(CGsBankClt)
QV_EVENT_HANDLER(g_evdaz_bank_data, &CGsBankClt::OnBankData)
QV_EVENT_HANDLER(g_evdaz_bank_timelimit, &CGsBankClt::OnBankTimeLimit)
QV_EVENT_HANDLER(g_evdaz_bank_money_updated, &CGsBankClt::OnBankMoneyUpdated)
QV_EVENT_HANDLER(g_evdaz_bank_item_update, &CGsBankClt::OnBankItemUpdate)
QV_EVENT_HANDLER(g_evdaz_bank_item_exchange_grid, &CGsBankClt::OnBankItemExchangeGrid)
QV_EVENT_HANDLER(g_evdaz_bank_item_removed, &CGsBankClt::OnBankItemRemoved)
QV_EVENT_HANDLER(g_evdaz_bank_item_added, &CGsBankClt::OnBankItemAdded)
QV_EVENT_HANDLER(g_evdaz_bank_pw, &CGsBankClt::OnBankPw)
QV_EVENT_HANDLER(g_evdaz_bank_set_pw, &CGsBankClt::OnBankSetPw)
QV_EVENT_HANDLER(g_evdaz_bank_set_pw_ret, &CGsBankClt::OnBankSetPwRet)
QV_EVENT_MAP_END()
QV_OBJECT_IMPLEMENT(CGsBankClt, CGsBank, 0);

namespace {

qv_base::QvLog* Log() { return qv_base::GetLogger(); }

// Leaves a trace of an event dropped wholly or in part; without a logger it does nothing.
void Ignored(const char* event, const char* why) {
    if (qv_base::QvLog* log = Log()) log->Warn("bank: %s ignored: %s\n", event, why);
}

// Reads the six lease ends; false (nothing kept) when the packet is short.
bool ReadLeaseEnds(qv_base::QvMemPacket* packet, CGameUser& user) {
    // The ends go into a local array first, so a packet that stops after the third one cannot
    // leave the user with a mix of new and old leases.
    uint32_t ends[CGsBankClt::RENTED_BAGS] = {};
    for (uint32_t& end : ends) packet->Serialize(end);
    if (packet->IsError()) return false;
    // Entry i belongs to rented bag i + 1. The cast to a signed value is undone in LeaseEnd().
    for (int32_t i = 0; i < CGsBankClt::RENTED_BAGS; ++i) user.SetUltraBank(i, int32_t(ends[i]));
    return true;
}

// A missing argument becomes an empty string, so callers can build a std::string from it or read
// its first character without a null test.
const char* Arg(const qv_base::QvCommandParams* params, int i) {
    if (params == nullptr || i < 0 || i >= params->count || params->params[i] == nullptr) return "";
    return params->params[i];
}

// Reads count whole decimal numbers starting at argument first. On failure out may be partly
// filled: "1 2 x" has already stored 1 and 2, so it may be used only after true.
bool ArgInts(const qv_base::QvCommandParams* params, int first, int count, int32_t* out) {
    for (int i = 0; i < count; ++i) {
        const char* text = Arg(params, first + i);
        char* end = nullptr;
        const long value = std::strtol(text, &end, 10);
        // The end pointer must reach the terminator, so "12x" fails, as does an empty argument.
        // The range also catches overflow, because strtol then returns the largest or smallest
        // long.
        if (*text == '\0' || end == nullptr || *end != '\0' || value < -1000 || value > 1000) return false;
        out[i] = int32_t(value);
    }
    return true;
}

bool CmdBank(qv_base::QvCommandParams* params, qv_base::SmartPtr<qv_base::QvLog> output) {
    const std::string answer = RunBankCommand(GetBankClt(), params);
    if (output.Get()) output->Info("%s\n", answer.c_str());
    return true;
}

}  // namespace

// Returns its answer as text, refusals included, and leaves the printing to CmdBank. A known verb
// with too few or unreadable numbers falls through to the usage line: "at 0 1" lacks its third
// number.
std::string RunBankCommand(CGsBankClt* system, const qv_base::QvCommandParams* params) {
    CItemBank* bank = CGsBankClt::Bank();
    if (system == nullptr || bank == nullptr) return "bank: not in the world";
    const std::string verb = Arg(params, 0);
    int32_t v[5] = {};
    if (verb == "at" && ArgInts(params, 1, 3, v)) {
        CItemInstance* item = bank->GetBags().GetItem(v[0], v[1], v[2]);
        std::string line = "bank: " + std::to_string(v[0]) + " " + std::to_string(v[1]) + " " + std::to_string(v[2]);
        if (item == nullptr) return line + " empty";
        return line + " class " + std::to_string(item->GetClassId()) + " count " + std::to_string(int(item->m_Count));
    }
    if (verb == "store" && ArgInts(params, 1, 5, v)) {
        // A person's drag: the bag window's page, a left click on the bag
        // cell picks the item up, one on the warehouse cell puts it down.
        CGsItemClt* items = GetItemClt();
        CUiItem* window = items != nullptr ? items->GetUiItem() : nullptr;
        CUiBank* ui = system->GetUiBank();
        CGameClient* client = GetGameClient();
        IClientUi* clientUi = client != nullptr ? client->GetUi() : nullptr;
        ui::QvUiDesktop* desktop = clientUi != nullptr ? clientUi->GetDesktop() : nullptr;
        if (window == nullptr || ui == nullptr || desktop == nullptr || !window->IsVisible() || !ui->IsVisible())
            return "bank: the windows are not open";
        // The clicks below go by screen position, so the bag's page has to be in front before its
        // cell is looked up.
        window->SetPage(v[0], nullptr);
        ui::QvUiWidget* from = window->GetCell(v[0], v[1], v[2]);
        ui::QvUiWidget* to = ui->GetCell(v[3], v[4]);
        if (from == nullptr || to == nullptr) return "bank: no such cell";
        for (ui::QvUiWidget* cell : {from, to}) {
            // Each cell is clicked at its middle: edges 80 and 111 give x = 95. The rectangle is
            // read inside the loop, so the target's place is taken after the item was picked up.
            const ui::SUiRect r = cell->GetRect();
            (void)desktop->OnMouseMove((r.left + r.right) / 2, (r.top + r.bottom) / 2);
            (void)desktop->OnMouseDown(ui::QvUiDesktop::BUTTON_LEFT);
            (void)desktop->OnMouseUp(ui::QvUiDesktop::BUTTON_LEFT);
        }
        (void)desktop->OnMouseMove(0, 0);
        // With the pointer moved to the corner and the hint closed, no hover is left behind on the
        // target cell.
        desktop->HideHint();
        // This says that the clicks were made, not that the item moved: their results are dropped,
        // and a move still needs the server's answer.
        return "bank: dragged";
    }
    return "bank: at B R C | store BAG ROW COLUMN ROW COLUMN";
}

// The base keeps a pointer to this member, which lives exactly as long as the system itself.
CGsBankClt::CGsBankClt() : m_Sender(this) { SetRemoteSender(&m_Sender); }

// Covers a system destroyed without Shutdown(). After a Shutdown() the listener is null, the
// command flag false and the peers gone, so each step here is skipped.
CGsBankClt::~CGsBankClt() {
    ReleaseListeners();
    if (m_bCommandAdded) {
        if (qv_base::QvBase* base = qv_base::QvBase::GetPublished()) base->GetCommandMgr()->RemoveCommand("bank");
    }
    if (m_pPeers) m_pPeers->Unlink();
}

void CGsBankClt::ReleaseListeners() {
    if (m_pEnterListener != nullptr) {
        if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast())
            broadcast->RemoveListener(m_pEnterListener);
    }
    // Cleared even when the broadcast is already gone, so a second call does nothing and a later
    // Init() can register again.
    m_pEnterListener = nullptr;
}

// Listener and command have their own guards, so a repeated call does not register them twice. A
// window that fails to start returns before either is registered.
bool CGsBankClt::Init(qv_base::QvIni* ini) {
    (void)CGsBank::Init(ini);
    CGameClient* client = GetGameClient();
    IClientUi* clientUi = client != nullptr ? client->GetUi() : nullptr;
    ui::QvUiDesktop* desktop = clientUi != nullptr ? clientUi->GetDesktop() : nullptr;
    // Without a desktop this whole block is skipped, peers included, while the listener and the
    // console command are still set up.
    if (desktop != nullptr && m_pUiBank == nullptr) {
        // In this order; the first that fails stops the start (those made stay owned).
        m_pUiBank = std::make_unique<CUiBank>(*desktop, *this);
        if (!m_pUiBank->Init()) return false;
        m_pUiSelect = std::make_unique<CUiBankUltraSelect>(*desktop, *this);
        if (!m_pUiSelect->Init()) return false;
        m_pUiValid = std::make_unique<CUiBankValid>(*desktop, *this);
        if (!m_pUiValid->Init()) return false;
        m_pUiPwdSet = std::make_unique<CUiBankPwdSet>(*desktop, *this);
        if (!m_pUiPwdSet->Init()) return false;
        // The peers come last because they answer from the windows made above.
        m_pPeers = std::make_unique<CBankItemPeers>(*this);
        m_pPeers->Link();
    }
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast(); broadcast && !m_pEnterListener)
        m_pEnterListener = broadcast->AddListener(&g_evcre_enter_world, this, &CGsBankClt::OnUserEnterWorld);
    if (!m_bCommandAdded) {
        if (qv_base::QvBase* base = qv_base::QvBase::GetPublished()) {
            base->GetCommandMgr()->AddCommand("bank", &CmdBank, "\xB2\xD6\xBF\xE2", 0);   // "warehouse", in GBK
            // Set only once the command is really added, so teardown does not try to remove one
            // that was never there.
            m_bCommandAdded = true;
        }
    }
    return true;
}

// Link() has already run in Init() and runs again on each tick, so it must stay harmless when
// repeated.
void CGsBankClt::Tick(int32_t) {
    // The item client may start after this system (its place in the list):
    // the bag window gets the warehouse's answers once it exists.
    if (m_pPeers) m_pPeers->Link();
    if (m_pUiBank) m_pUiBank->CheckKeeper();
}

void CGsBankClt::Shutdown() {
    ReleaseListeners();
    if (m_bCommandAdded) {
        if (qv_base::QvBase* base = qv_base::QvBase::GetPublished()) base->GetCommandMgr()->RemoveCommand("bank");
        m_bCommandAdded = false;
    }
    // The peers are unlinked before any window goes, so the bag window cannot ask through them for
    // a window that is being destroyed. The windows then go in the reverse of the order in which
    // Init() made them.
    if (m_pPeers) m_pPeers->Unlink();
    m_pPeers.reset();
    m_pUiPwdSet.reset();
    m_pUiValid.reset();
    m_pUiSelect.reset();
    m_pUiBank.reset();
}

CGameUser* CGsBankClt::User() { return ::GetUser(); }

// The warehouse belongs to the player, so the pointer is fetched for each use and not stored in
// the system.
CItemBank* CGsBankClt::Bank() {
    CGameUser* user = User();
    return user != nullptr ? user->GetBank() : nullptr;
}

// Rented bags count from 1 but the user's entries from 0, so bag 2 reads entry 1. Bag 0 is out of
// range and gives 0, which IsLeaseOver() takes as a lease without end. The cast restores the
// unsigned value: 0x90000000 comes back as it was sent.
uint32_t CGsBankClt::LeaseEnd(int32_t bag) {
    CGameUser* user = User();
    if (user == nullptr || bag < 1 || bag > RENTED_BAGS) return 0;
    return uint32_t(user->GetUltraBank(bag - 1));
}

uint32_t CGsBankClt::ServerTime() {
    CGameClient* client = GetGameClient();
    return client != nullptr ? client->GetServerTime() : 0;
}

bool CGsBankClt::IsLeaseOver(int32_t bag, bool strictlyPast) {
    CItemBank* bank = Bank();
    if (bank == nullptr || bag < 1 || bag >= bank->GetBags().GetBagCount()) return false;
    // Unsigned seconds compared in 64 bits; an end of 0 never comes.
    const uint64_t end = LeaseEnd(bag), now = ServerTime();
    if (end == 0) return false;
    // At the very second of the end the two modes differ: with end and now both 1000 the lease is
    // over by default but not when strictlyPast is set; at 1001 it is over in both. Without a
    // client now is 0, so no lease counts as over.
    return strictlyPast ? now > end : now >= end;
}

int32_t CGsBankClt::ShownBagCount() {
    CItemBank* bank = Bank();
    if (bank == nullptr) return 0;
    const int32_t count = bank->GetBags().GetBagCount();
    // Ten bags in the warehouse give 7, three stay 3, and a negative count gives 0.
    return count < 0 ? 0 : count > RENTED_BAGS + 1 ? RENTED_BAGS + 1 : count;
}

void CGsBankClt::Notice(const char* key, int32_t flags) {
    const char* text = GetMessageText(key);
    // A key without a text is posted as it stands, so the notice is not lost.
    SystemChat(text != nullptr ? text : key, flags, SYSTEM_CHANNEL, nullptr, nullptr);
}

// Guards the server's positions before they reach the bags; narrow event values such as -1 arrive
// here widened with their sign. A missing warehouse returns false without a log line, and only a
// bad position is logged under the event's name.
bool CGsBankClt::IsBankSlot(int32_t bag, int32_t row, int32_t column, const char* event) {
    CItemBank* bank = Bank();
    if (bank == nullptr) return false;
    if (!bank->GetBags().IsValidSlot(bag, row, column)) {
        Ignored(event, "the position is outside the warehouse");
        return false;
    }
    return true;
}

void CGsBankClt::RedrawSlot(int32_t bag, int32_t row, int32_t column) {
    if (!m_pUiBank) return;
    m_pUiBank->RefreshCell(bag, row, column);
    // The pointer may be resting on the changed slot, whose open hint would otherwise still
    // describe the old item.
    m_pUiBank->RefreshHint();
}

void CGsBankClt::OnBankData(qv_base::QvMemPacket* packet, uint32_t keeperId) {
    CGameUser* user = User();
    CItemBank* bank = Bank();
    if (user == nullptr || bank == nullptr || packet == nullptr) {
        Ignored("daz_bank_data", "there is no local player");
        return;
    }
    // The lease ends follow the warehouse in the same packet, so it has to be read first and in
    // full.
    bank->Serialize(packet);
    if (packet->IsError()) {
        Ignored("daz_bank_data", "the warehouse does not read");
        return;
    }
    // Unreadable lease ends are only logged: the warehouse has been read by now, so the windows
    // are still refreshed, with the earlier leases.
    if (!ReadLeaseEnds(packet, *user)) Ignored("daz_bank_data", "the lease ends do not read");
    if (!m_pUiBank) return;
    m_pUiBank->Refresh();
    m_pUiBank->SetKeeperId(keeperId);
    // A keeper id of 0 updates the data and the drawing without opening anything. Otherwise the
    // warehouse opens together with the bag window, the other end of a drag.
    if (keeperId == 0) return;
    m_pUiBank->Show();
    if (CGsItemClt* items = GetItemClt(); items != nullptr && items->GetUiItem() != nullptr) items->GetUiItem()->Show();
}

void CGsBankClt::OnBankTimeLimit(qv_base::QvMemPacket* packet) {
    CGameUser* user = User();
    if (user == nullptr || packet == nullptr) return;
    if (!ReadLeaseEnds(packet, *user)) {
        Ignored("daz_bank_timelimit", "the lease ends do not read");
        return;
    }
    if (!m_pUiBank) return;
    // A lease end decides how a rented bag is shown and whether it takes drags, so more than a
    // text line has to be redrawn.
    m_pUiBank->Refresh();
    m_pUiBank->RefreshHint();
}

void CGsBankClt::OnBankMoneyUpdated(uint32_t money) {
    CItemBank* bank = Bank();
    if (bank == nullptr) return;
    bank->SetMoney(money);
    // The window draws the amount held by the warehouse, not the argument, so it stays right if
    // SetMoney() does not take the value.
    if (m_pUiBank) m_pUiBank->RefreshMoney();
}

// Replaces whatever the slot holds, unlike OnBankItemAdded(), which keeps an item already there. A
// null packet is handled like an item that does not read.
void CGsBankClt::OnBankItemUpdate(int8_t bag, int8_t row, int8_t column, qv_base::QvMemPacket* packet) {
    CItemBank* bank = Bank();
    CGsItem* items = GetItemSystem();
    if (bank == nullptr || items == nullptr || !IsBankSlot(bag, row, column, "daz_bank_item_update")) return;
    std::unique_ptr<CItemInstance> item = packet != nullptr ? items->CreateItemFromPacket(packet, false) : nullptr;
    if (item) {
        (void)bank->GetBags().SetItemAt(item, bag, row, column, ITEM_REASON_NONE);
    } else {
        // An item that does not read leaves the slot empty.
        Ignored("daz_bank_item_update", "the item does not read");
        (void)bank->GetBags().RemoveItemAt(bag, row, column, ITEM_REASON_NONE);
    }
    RedrawSlot(bag, row, column);
}

void CGsBankClt::OnBankItemExchangeGrid(int8_t bag, int8_t row, int8_t column, int8_t bag2, int8_t row2,
                                        int8_t column2) {
    CItemBank* bank = Bank();
    // Both positions must be valid before anything moves; one bad end drops the whole exchange.
    if (bank == nullptr || !IsBankSlot(bag, row, column, "daz_bank_item_exchange_grid") ||
        !IsBankSlot(bag2, row2, column2, "daz_bank_item_exchange_grid"))
        return;
    (void)bank->GetBags().MoveItem(bag, row, column, bag2, row2, column2);
    // The two slots may lie in different windows, the main warehouse and the shown rented bag, so
    // each is redrawn.
    RedrawSlot(bag, row, column);
    RedrawSlot(bag2, row2, column2);
}

void CGsBankClt::OnBankItemRemoved(int32_t bag, int32_t row, int32_t column) {
    CItemBank* bank = Bank();
    if (bank == nullptr || !IsBankSlot(bag, row, column, "daz_bank_item_removed")) return;
    (void)bank->GetBags().RemoveItemAt(bag, row, column, ITEM_REASON_NONE);
    RedrawSlot(bag, row, column);
}

void CGsBankClt::OnBankItemAdded(int32_t bag, int32_t row, int32_t column, qv_base::QvMemPacket* packet) {
    CItemBank* bank = Bank();
    CGsItem* items = GetItemSystem();
    if (bank == nullptr || items == nullptr || !IsBankSlot(bag, row, column, "daz_bank_item_added")) return;
    std::unique_ptr<CItemInstance> item = packet != nullptr ? items->CreateItemFromPacket(packet, false) : nullptr;
    // Three refusals are told apart in the log: no readable item, a taken slot, and a warehouse
    // that turns the item down. None of them changes the slot.
    if (!item) {
        Ignored("daz_bank_item_added", "the item does not read");
    } else if (bank->GetBags().GetItem(bag, row, column) != nullptr) {
        // The slot keeps its item; the one built here goes with `item`.
        Ignored("daz_bank_item_added", "the slot is taken");
    } else if (!bank->GetBags().AddItemAt(item, bag, row, column, ITEM_REASON_NONE)) {
        Ignored("daz_bank_item_added", "the warehouse refuses the item");
    }
    // Runs after a refusal too, so the cell shows what the slot really holds.
    RedrawSlot(bag, row, column);
}

void CGsBankClt::OnBankPw() {
    // A window that is already open is left alone when the server asks again.
    if (m_pUiValid && !m_pUiValid->IsVisible()) m_pUiValid->Show();
}

void CGsBankClt::OnBankSetPw() {
    if (m_pUiPwdSet && !m_pUiPwdSet->IsVisible()) m_pUiPwdSet->Show();
}

void CGsBankClt::OnBankSetPwRet(const char* text) {
    // The answer is posted even if the window was closed meanwhile. Without a local player there
    // is no chat line, but the window below is still closed.
    if (User() != nullptr) SystemChat(text != nullptr ? text : "", REFUSAL_FLAGS, SYSTEM_CHANNEL, nullptr, nullptr);
    if (m_pUiPwdSet && m_pUiPwdSet->IsVisible()) m_pUiPwdSet->Hide();
}

void CGsBankClt::OnUserEnterWorld(CGameCreature* creature) {
    CGameUser* user = User();
    // Other creatures entering the world are ignored. While there is no local player the test
    // cannot be made, and the window is refreshed anyway.
    if (user != nullptr && creature != static_cast<CGameCreature*>(user)) return;
    if (m_pUiBank) m_pUiBank->Refresh();
}

// Each side goes out as one byte and three 32-bit values, 26 bytes in all. True means that the
// request was sent, not that the server accepted the move.
bool CGsBankClt::RequestMoveItem(bool fromBank, int32_t bag, int32_t row, int32_t column, bool toBank, int32_t bag2,
                                 int32_t row2, int32_t column2) {
    return SendRemoteEvent(0, &g_evvuv_update_bank_item, fromBank, bag, row, column, toBank, bag2, row2, column2);
}

// A deposit of 1000 goes out as 01 e8 03 00 00; a withdrawal starts with 00.
bool CGsBankClt::RequestMoney(bool deposit, uint32_t amount) {
    return SendRemoteEvent(0, &g_evvuv_update_bank_money, deposit, amount);
}

// The array bound is not enforced by the language, so the caller must really pass four words. They
// are the proof worked out from the password, not its text.
bool CGsBankClt::RequestPasswordValid(const uint32_t words[4]) {
    return SendRemoteEvent(0, &g_evvuv_bank_pwd_valid, words[0], words[1], words[2], words[3]);
}

// The first two words stand for the old password and are both 0 when there is none yet; the other
// four carry the new one.
bool CGsBankClt::RequestSetPassword(const uint32_t words[6]) {
    return SendRemoteEvent(0, &g_evvuv_bank_set_pwd, words[0], words[1], words[2], words[3], words[4], words[5]);
}

// The cast gives null both when the world has no bank system and when that system is of another
// class.
CGsBankClt* GetBankClt() { return dynamic_cast<CGsBankClt*>(GetBankSystem()); }
