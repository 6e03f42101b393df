// The guild client's bank events: the bank of the player's guild's
// territory, its cells, money and history.
#include "gs_guild_clt.h"

#include "gs_item_system.h"
#include "guild_bank.h"
#include "guild_territory.h"
#include "qv_log.h"
#include "qv_mem_packet.h"

namespace {

// The line reads "guild: event why, ignored", so why has to be a phrase that follows the event
// name. Without a logger nothing is written, and the caller's own handling goes on unchanged.
void LogRefused(const char* event, const char* why) {
    if (qv_base::QvLog* log = qv_base::GetLogger()) log->Warn("guild: %s %s, ignored\n", event, why);
}

// Gives the caller an item it owns. A missing item system, a null packet and a failed read all end
// in null with the same log line, so callers need to test just the pointer.
std::unique_ptr<CItemInstance> ReadItem(const char* event, qv_base::QvMemPacket* packet) {
    CGsItem* items = GetItemSystem();
    std::unique_ptr<CItemInstance> item =
        items != nullptr && packet != nullptr ? items->CreateItemFromPacket(packet, false) : nullptr;
    if (!item) LogRefused(event, "with an item that does not read");
    return item;
}

}  // namespace

// The cell handlers pass through here before they touch the bank, since bag, row and column come
// straight from the server event. A null bank fails without a log line; a cell outside the bank is
// logged under the event's name.
bool CGsGuildClt::BankSlot(CGuildBank* bank, uint8_t bag, uint8_t row, uint8_t column, const char* event) const {
    if (bank != nullptr && bank->IsValidSlot(bag, row, column)) return true;
    if (bank != nullptr) {
        if (qv_base::QvLog* log = qv_base::GetLogger())
            log->Warn("guild: %s names cell %d/%d/%d outside the bank, ignored\n", event, bag, row, column);
    }
    return false;
}

void CGsGuildClt::OnBankData(qv_base::QvMemPacket* packet, int32_t npcId) {
    CGuildBank* bank = PlayerBank();
    if (bank == nullptr || packet == nullptr) return;
    if (!bank->Serialize(packet)) {
        // Whatever was read stays; an empty bank is what the window then shows.
        LogRefused("daz_guildbank_data", "with a broken bank form");
        (void)bank->ResetBags();
    }
    // Reached after a failed read too, so the window is refreshed from the reset bags and does not
    // keep showing its old cells.
    m_pViews->BankData(npcId);
}

void CGsGuildClt::OnBankItemUpdate(uint8_t bag, uint8_t row, uint8_t column, qv_base::QvMemPacket* packet) {
    CGuildBank* bank = PlayerBank();
    if (!BankSlot(bank, bag, row, column, "daz_guildbank_item_update")) return;
    std::unique_ptr<CItemInstance> item = ReadItem("daz_guildbank_item_update", packet);
    // SetItemAt is given the unique_ptr itself, not a moved one. If it refuses, whatever is still
    // in item is freed on return and the views hear nothing.
    if (!item || !bank->SetItemAt(item, bag, row, column, ITEM_REASON_NONE)) return;
    m_pViews->BankCell(bag, row, column);
    m_pViews->BankHistoryStale();
}

void CGsGuildClt::OnBankItemExchange(uint8_t bag, uint8_t row, uint8_t column, uint8_t bag2, uint8_t row2,
                                     uint8_t column2) {
    CGuildBank* bank = PlayerBank();
    if (!BankSlot(bank, bag, row, column, "daz_guildbank_item_exchange_grid") ||
        !BankSlot(bank, bag2, row2, column2, "daz_guildbank_item_exchange_grid"))
        return;
    (void)bank->MoveItem(bag, row, column, bag2, row2, column2);
    // Both cells are redrawn whatever MoveItem answered, so the window ends up showing what the
    // bank holds even after a refused move.
    m_pViews->BankCell(bag, row, column);
    m_pViews->BankCell(bag2, row2, column2);
}

void CGsGuildClt::OnBankItemRemoved(uint8_t bag, uint8_t row, uint8_t column) {
    CGuildBank* bank = PlayerBank();
    if (!BankSlot(bank, bag, row, column, "daz_guildbank_item_removed")) return;
    (void)bank->RemoveItemAt(bag, row, column, 1);
    // The cell is redrawn even when there was nothing in it to remove.
    m_pViews->BankCell(bag, row, column);
    m_pViews->BankHistoryStale();
}

void CGsGuildClt::OnBankItemAdded(uint8_t bag, uint8_t row, uint8_t column, qv_base::QvMemPacket* packet) {
    CGuildBank* bank = PlayerBank();
    if (!BankSlot(bank, bag, row, column, "daz_guildbank_item_added")) return;
    std::unique_ptr<CItemInstance> item = ReadItem("daz_guildbank_item_added", packet);
    if (!item || !bank->AddItemAt(item, bag, row, column, ITEM_REASON_NONE)) return;
    m_pViews->BankCell(bag, row, column);
    m_pViews->BankHistoryStale();
}

// Turns the server's absolute sum into a difference. With 1234 held and 500 arriving, SubMoney
// gets 734. An equal sum changes nothing but still reaches the views. Refusing negative sums also
// keeps now - money from overflowing.
void CGsGuildClt::OnBankMoneyUpdated(int32_t money) {
    CGuildTerritory* territory = PlayerTerritory();
    if (territory == nullptr) return;
    if (money < 0) {
        LogRefused("daz_guildbank_money_updated", "with a negative sum");
        return;
    }
    // The territory's setters add and take; the sum is set through them.
    const int32_t now = territory->GetMoney();
    if (money > now) (void)territory->AddMoney(money - now, false);
    else if (money < now) (void)territory->SubMoney(now - money, false);
    m_pViews->BankMoney();
    m_pViews->BankHistoryStale();
}

void CGsGuildClt::OnBankHistoryData(qv_base::QvMemPacket* packet) {
    CGuildTerritory* territory = PlayerTerritory();
    if (territory == nullptr || packet == nullptr || territory->GetBankHistory() == nullptr) return;
    // A broken history is logged, yet the view is still rebuilt, from whatever Serialize left
    // behind.
    if (!territory->GetBankHistory()->Serialize(packet)) LogRefused("daz_guildbank_history_data", "with a broken history");
    m_pViews->BankHistory();
}
