/*
 * Runs player stalls: users and server-made holders put items on show at a price, others look, buy
 * pieces and write on the stall's page. Receive turns each client request into an action on the
 * per-holder states in m_stalls, and Tick lets the first scripted holder visit stalls that users
 * have opened. SendStall both shows a stall and records what each viewer saw, and Buy sells only
 * against that record, so a look must come before a purchase. Scripted holders own their goods in
 * the stall entry, while a user's entry only refers to an item still in the bags.
 */
#include "qvserver_stall.h"

#include "game_user.h"
#include "game_world.h"
#include "gs_business.h"
#include "gs_item_bag.h"
#include "gs_item_class.h"
#include "gs_item_container.h"
#include "gs_item_instance.h"
#include "gs_item_system.h"
#include "qv_decl_shared_events.h"
#include "qv_event_def.h"
#include "qv_mem_packet.h"

#include <algorithm>

using qv_base::QvArg;
using qv_base::QvMemPacket;

namespace {

constexpr uint16_t STALL_HOLDER_CLASS = 1005;   // a user
// The lowest level at which a player may open a stall; the server's holders
// keep theirs at it, near a new player's (a level ten or more above the
// player's reads "??" over the holder's head).
constexpr int16_t STALL_LEVEL = 10;
// What the scripted buyer writes on a stall it bought from.
constexpr const char* STALL_VISIT_MESSAGE = "Fine goods, thank you!";

// A string argument travels in its event word as a pointer; callers put an empty text in place of
// null.
const char* StallWordText(const uint64_t word) { return reinterpret_cast<const char*>(word); }

// The text cut to at most limit bytes, never inside a double-byte character.
std::string StallCut(const std::string& text, size_t limit) {
    // With a limit of 5 and three double-byte characters (6 bytes), end goes 0, 2, 4, then 4 + 2
    // passes 5 and the result is 4 bytes.
    size_t end = 0;
    while (end < text.size()) {
        const auto byte = static_cast<unsigned char>(text[end]);
        // A lead byte that is the last byte of the text counts as one, so end never passes the
        // text's size.
        const size_t width = byte >= 0x81 && byte <= 0xFE && end + 1 < text.size() ? 2 : 1;
        if (end + width > limit) break;
        end += width;
    }
    return text.substr(0, end);
}

// Pieces an entry sells as one stack: 1 for an item that is not countable, whatever its count
// field says, and at least 1 for a countable one.
int32_t StallStackOf(const CItemInstance& item) {
    const CItemClass* row = item.GetItemClass();
    return row != nullptr && row->m_bCountable ? std::max<int32_t>(item.m_Count, 1) : 1;
}

}  // namespace

CQvStalls::CQvStalls(IQvStallHost& host) : m_host(host) {}

CQvStalls::~CQvStalls() { Release(); }

// Deletes the goods before the entries that own them are cleared, then destroys the holders. It
// still uses the world given to AddScriptedHolder, so it must run while that world exists. A
// second call finds nothing left to do.
void CQvStalls::Release() {
    // The goods go back through the item system they were made with.
    for (auto& [id, stall] : m_stalls)
        for (auto& [key, item] : stall.items)
            if (item.goods && GetItemSystem() != nullptr) GetItemSystem()->DeleteItem(item.goods);
    m_stalls.clear();
    if (m_pWorld != nullptr)
        for (CGameUser* holder : m_holders) m_pWorld->DestroyObject(holder, true);
    m_holders.clear();
    m_pWorld = nullptr;
}

// Makes a user object that no client plays, gives it goods of its own and opens its stall. Returns
// the object's id, or 0 when there is no item system or the object cannot be made.
int32_t CQvStalls::AddScriptedHolder(CGameWorld& world, const std::string& name, float x, float y,
                                     const std::string& slogan, const std::vector<SGoods>& goods) {
    CGsItem* items = GetItemSystem();
    if (items == nullptr) return 0;
    auto* holder = static_cast<CGameUser*>(world.CreateObject(STALL_HOLDER_CLASS, 0, 0, 0));
    if (holder == nullptr) return 0;
    // One pointer serves for all holders: Release destroys every one through the last world set
    // here, so they must all be made in the same world.
    m_pWorld = &world;
    holder->SetName(name);
    holder->GetAttr().Name = name;
    holder->GetAttr().Level = STALL_LEVEL;
    holder->GetAttr().Party = 0;   // a school's figure
    holder->GetAttr().Sex = 0;
    holder->GetAttr().MaxHp = {100, 0, 100};
    holder->GetAttr().Hp = 100;
    holder->SetPos({x, y, 0.0f});
    // Rich enough to buy whatever a user puts on show.
    holder->SetMoney(1000000000u);
    SStallState& stall = m_stalls[holder->GetId()];
    for (const SGoods& wanted : goods) {
        SItem item;
        item.goods = items->CreateItem(wanted.classId);
        // Goods whose class cannot be made are left out; the stall opens with the rest.
        if (!item.goods) continue;
        // The count is stored in a byte, so it is clamped before the cast: 0 becomes 1 and 300
        // becomes 255.
        if (item.goods->GetItemClass() != nullptr && item.goods->GetItemClass()->m_bCountable)
            item.goods->m_Count = uint8_t(std::clamp(wanted.count, 1, 255));
        if (item.goods->m_RuntimeId == 0) item.goods->m_RuntimeId = items->NextRuntimeId();
        item.runtimeId = item.goods->m_RuntimeId;
        item.price = wanted.price;
        // Keys count up and are not reset when the items are cleared, so an old key held by a
        // viewer does not come to mean another item of the same stall.
        stall.items.emplace(stall.nextKey++, std::move(item));
    }
    holder->SetStallSlogan(StallCut(slogan, MAX_SLOGAN));
    // Set directly rather than through SetOpen, which would also send the stall state and, as this
    // holder is not yet in m_holders, could plan a visit to it.
    stall.open = true;
    holder->SetStallState(true);
    m_holders.push_back(holder);
    return holder->GetId();
}

bool CQvStalls::IsOpen(int32_t id) const {
    const auto found = m_stalls.find(id);
    return found != m_stalls.end() && found->second.open;
}

// Scripted ids have no client behind them, so the senders test this before sending an event.
bool CQvStalls::IsScripted(int32_t id) const {
    return std::any_of(m_holders.begin(), m_holders.end(), [id](const CGameUser* h) { return h->GetId() == id; });
}

// Looks among the scripted holders first, then asks the host for a user; null when neither knows
// the id.
CGameUser* CQvStalls::Holder(int32_t id) {
    for (CGameUser* holder : m_holders)
        if (holder->GetId() == id) return holder;
    return m_host.FindUser(id);
}

// Finds the item behind an entry afresh on each call. A user's item that has left the bags or may
// no longer be traded gives null, so the entry stays in the stall but is neither shown nor sold.
CItemInstance* CQvStalls::ItemOf(CGameUser& holder, SItem& item) {
    if (item.goods) return item.goods.get();
    CItemContainer* bags = holder.GetItems();
    CItemInstance* held = bags != nullptr ? bags->FindItem(item.runtimeId) : nullptr;
    return held != nullptr && bags->CanTradeItem(held) ? held : nullptr;
}

// Returns true because the request was a stall request and has been dealt with. Callers learn of a
// refusal from m_strRefusal, not from the result.
bool CQvStalls::Refuse(const char* why) {
    m_strRefusal = why;
    return true;
}

// The page lives inside the holder's state, so the pointer is good only until Leave or Release
// drops that state.
const SStallTalkPage* CQvStalls::GetPage(int32_t holderId) const {
    const auto found = m_stalls.find(holderId);
    return found != m_stalls.end() ? &found->second.page : nullptr;
}

// Lists every entry, including those whose item ItemOf would no longer find.
std::map<uint32_t, uint32_t> CQvStalls::GetPrices(int32_t holderId) const {
    std::map<uint32_t, uint32_t> prices;
    const auto found = m_stalls.find(holderId);
    if (found != m_stalls.end())
        for (const auto& [key, item] : found->second.items) prices[key] = item.price;
    return prices;
}

// Writes the owner's id, the number of items, then key, runtime id, price and the serialized item
// for each. With recordShown, the prices and stacks sent become the viewer's record that Buy
// checks. A holder's view of its own stall is not recorded.
bool CQvStalls::SendStall(int32_t toUserId, CGameUser& holder, bool recordShown) {
    SStallState& stall = m_stalls[holder.GetId()];
    std::map<uint32_t, std::pair<uint32_t, int32_t>> shown;
    QvMemPacket packet(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    packet.BeginWrite();
    uint32_t owner = uint32_t(holder.GetId());
    packet.Serialize(owner);
    // Only the items the holder still holds and may trade go out.
    std::vector<std::pair<uint32_t, SItem*>> live;
    // The live entries are gathered first because their number goes into the packet ahead of them.
    for (auto& [key, item] : stall.items)
        if (ItemOf(holder, item) != nullptr) live.emplace_back(key, &item);
    int32_t count = int32_t(live.size());
    packet.Serialize(count);
    for (auto& [key, item] : live) {
        uint32_t k = key, id = item->runtimeId, price = item->price;
        packet.Serialize(k);
        packet.Serialize(id);
        packet.Serialize(price);
        CItemInstance* instance = ItemOf(holder, *item);
        // Leaving here keeps the viewer's earlier record, since the new one is stored only after
        // the whole packet is written.
        if (!instance->SerializeNet(&packet)) return false;
        shown[key] = {item->price, StallStackOf(*instance)};
    }
    // Replaces the viewer's whole record, so items gone from the stall drop out of it. This comes
    // before the scripted return below because the visitor also buys from its record.
    if (recordShown && toUserId != holder.GetId()) stall.shown[toUserId] = std::move(shown);
    if (IsScripted(toUserId)) return true;   // a scripted buyer only looks
    const QvArg args[] = {QvArg(owner), QvArg(&packet)};
    return m_host.SendSysEvent(toUserId, QVS_STALL_SYSTEM_ID, g_evdaz_refresh_stall, 2, args);
}

bool CQvStalls::SendPage(int32_t toUserId, int32_t holderId) {
    if (IsScripted(toUserId)) return true;
    SStallState& stall = m_stalls[holderId];
    QvMemPacket packet(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    packet.BeginWrite();
    // The count is brought in line with the messages before the page is serialized.
    stall.page.nCount = int32_t(stall.page.items.size());
    if (!stall.page.Serialize(&packet)) return false;
    const QvArg args[] = {QvArg(uint32_t(holderId)), QvArg(&packet)};
    return m_host.SendSysEvent(toUserId, QVS_STALL_SYSTEM_ID, g_evdaz_view_stall_talk, 2, args);
}

// Opens or closes the stall, tells the host and plans or cancels the visit. Entries, page and
// viewers' records stay as they are, so a closed stall can be opened again with the same goods.
void CQvStalls::SetOpen(CGameUser& holder, bool open) {
    SStallState& stall = m_stalls[holder.GetId()];
    stall.open = open;
    holder.SetStallState(open);
    m_host.SendStallState(holder);
    // A user's opened stall gets the scripted visit; a closed one none.
    const bool visited = open && !IsScripted(holder.GetId()) && !m_holders.empty();
    // A visitAt of 0 means no visit is planned. Should the sum wrap to exactly 0, the next line
    // moves it to 1 so that the visit is not lost.
    stall.visitAt = visited ? m_dwNow + VISIT_LOOK_MS : 0;
    if (stall.visitAt == 0 && visited) stall.visitAt = 1;
    stall.visitStep = visited ? 1 : 0;
    stall.visitRetries = 0;
}

// Returns false only for an event that is not a stall request; a refused one returns true with the
// reason in m_strRefusal, which is cleared first so that it speaks of this request alone.
bool CQvStalls::Receive(CGameUser& user, const qv_base::QvEventDef* def, const uint64_t* words) {
    m_strRefusal.clear();
    const int32_t me = user.GetId();
    if (def == &g_evvuv_open_stall || def == &g_evvuv_close_stall) {
        const bool open = def == &g_evvuv_open_stall;
        // The life and level conditions hold for opening only; closing is accepted from anyone.
        if (open && (user.IsDead() || user.GetAttr().Level < STALL_LEVEL)) return Refuse("opens a stall it may not open");
        SetOpen(user, open);
        return true;
    }
    if (def == &g_evvuv_clear_stall) {
        SStallState& stall = m_stalls[me];
        stall.items.clear();
        // With the records gone, an earlier look no longer entitles a viewer to buy.
        stall.shown.clear();
        if (stall.open) SetOpen(user, false);
        (void)SendStall(me, user, false);
        return true;
    }
    if (def == &g_evvuv_set_slogan) {
        const char* text = StallWordText(words[0]);
        user.SetStallSlogan(StallCut(text != nullptr ? text : "", MAX_SLOGAN));
        m_host.SendStallState(user);
        return true;
    }
    if (def == &g_evvuv_add_stall_item) {
        SStallState& stall = m_stalls[me];
        const auto runtimeId = uint32_t(words[0]);
        // Entries are added and taken off only while the stall is closed.
        if (stall.open) return Refuse("changes an open stall");
        if (int32_t(stall.items.size()) >= MAX_ITEMS) return Refuse("puts more than a stall holds on show");
        CItemContainer* bags = user.GetItems();
        CItemInstance* item = bags != nullptr ? bags->FindItem(runtimeId) : nullptr;
        if (item == nullptr || !bags->CanTradeItem(item)) return Refuse("puts an item it may not trade on show");
        // Two entries for one bag item would offer the same goods twice, so the runtime id must be
        // new to the stall.
        for (const auto& [key, shown] : stall.items)
            if (shown.runtimeId == runtimeId) return Refuse("puts one item on show twice");
        SItem entry;
        entry.runtimeId = runtimeId;
        entry.price = uint32_t(words[1]);
        stall.items.emplace(stall.nextKey++, std::move(entry));
        (void)SendStall(me, user, false);
        return true;
    }
    if (def == &g_evvuv_del_stall_item) {
        SStallState& stall = m_stalls[me];
        if (stall.open) return Refuse("changes an open stall");
        if (stall.items.erase(uint32_t(words[0])) == 0) return Refuse("takes off an item not on show");
        (void)SendStall(me, user, false);
        return true;
    }
    if (def == &g_evvuv_view_other_stall) {
        const auto holderId = int32_t(uint32_t(words[0]));
        CGameUser* holder = Holder(holderId);
        // A user cannot look at its own stall this way; its view is sent to it when its entries
        // change.
        if (holder == nullptr || holderId == me || !IsOpen(holderId)) return Refuse("looks at no open stall");
        (void)SendStall(me, *holder, true);
        return true;
    }
    if (def == &g_evvuv_buy_stall_item)
        return Buy(user, false, int32_t(uint32_t(words[0])), uint32_t(words[1]), int32_t(uint32_t(words[2])));
    if (def == &g_evvuv_view_stall_talk) {
        const auto holderId = int32_t(uint32_t(words[0]));
        // The owner may read its page while the stall is closed, others only while it is open.
        if (Holder(holderId) == nullptr || (holderId != me && !IsOpen(holderId)))
            return Refuse("asks for the page of no open stall");
        (void)SendPage(me, holderId);
        return true;
    }
    if (def == &g_evvuv_add_stall_talk_page_item) {
        const char* text = StallWordText(words[1]);
        return Write(user, int32_t(uint32_t(words[0])), text != nullptr ? text : "");
    }
    if (def == &g_evvuv_clear_stall_talk) {
        m_stalls[me].page.items.clear();
        m_stalls[me].page.nCount = 0;
        (void)SendPage(me, me);
        return true;
    }
    return false;
}

// Sells count pieces of one entry, 0 meaning the whole stack. All refusals come before the
// seller's goods or either purse change. A scripted buyer skips the range check and receives no
// goods, but it does pay.
bool CQvStalls::Buy(CGameUser& buyer, bool buyerScripted, int32_t holderId, uint32_t key, int32_t count) {
    CGameUser* holder = Holder(holderId);
    const auto found = m_stalls.find(holderId);
    if (holder == nullptr || holderId == buyer.GetId() || found == m_stalls.end() || !found->second.open)
        return Refuse("buys from no open stall");
    SStallState& stall = found->second;
    const auto entry = stall.items.find(key);
    CItemInstance* item = entry != stall.items.end() ? ItemOf(*holder, entry->second) : nullptr;
    if (item == nullptr) return Refuse("buys an item the stall does not hold");
    const int32_t stack = StallStackOf(*item);
    const uint32_t price = entry->second.price;
    // Only what the buyer was last shown, at the price and count shown.
    bool sawIt = false;
    // Price and stack must both match the record. If the buyer saw 5 pieces and another buyer has
    // since taken 2, the stack is 3 and the purchase is refused.
    if (const auto seen = stall.shown.find(buyer.GetId()); seen != stall.shown.end()) {
        const auto seenItem = seen->second.find(key);
        sawIt = seenItem != seen->second.end() && seenItem->second == std::make_pair(price, stack);
    }
    // The refusal sends the stall again and renews the record, so the same request can succeed
    // next time if nothing else changes.
    if (!sawIt) {
        (void)SendStall(buyer.GetId(), *holder, true);
        return Refuse("buys an item other than it was shown");
    }
    if (count < 0 || count > stack) return Refuse("buys more pieces than the stack holds");
    const int32_t pieces = count == 0 ? stack : count;
    // The whole stack costs exactly the entry's price; only a part goes through StallPartCost.
    const uint32_t cost = pieces == stack ? price : StallPartCost(uint32_t(pieces), uint32_t(stack), price);
    if (!CBusinessRule::CanPay(&buyer, cost)) return Refuse("buys more than its money pays");
    // Tested before any goods move, because the cost is simply added to the holder's money below.
    if (!CBusinessRule::CanReceive(holder, cost)) return Refuse("sells past the money the holder may hold");
    if (!buyerScripted && !CBusinessRule::IsInTradeRange(&buyer, holder)) return Refuse("buys from too far away");
    // Class and name are copied now because the item may be deleted or removed before the trade is
    // reported.
    const int32_t classId = item->m_ClassId;
    const std::string itemName = item->GetItemClass() != nullptr ? item->GetItemClass()->Name : "";
    // The buyer's goods first: a buyer whose bags cannot take them pays nothing.
    if (!buyerScripted && !m_host.GiveItem(buyer.GetId(), classId, pieces)) return Refuse("buys what its bags cannot take");
    // Goods owned by the entry belong to a scripted holder and are deleted or reduced in place;
    // otherwise the item is in the holder's bags.
    if (entry->second.goods) {
        if (pieces == stack) {
            GetItemSystem()->DeleteItem(entry->second.goods);
            stall.items.erase(entry);
        } else {
            item->m_Count = uint8_t(stack - pieces);
        }
    } else {
        CItemContainer* bags = holder->GetItems();
        // The position is looked up before the removal, since the runtime id could not be found
        // afterwards and SendCell needs the cell.
        const SItemPos pos = bags->FindItemPos(entry->second.runtimeId);
        if (pieces == stack) {
            (void)bags->RemoveItemAt(pos.bag, pos.row, pos.column, 0);
            stall.items.erase(entry);
        } else {
            item->m_Count = uint8_t(stack - pieces);
        }
        // Sent for a removed item and for a reduced stack alike, as both change what the cell
        // shows.
        m_host.SendCell(*holder, pos.bag, pos.row, pos.column);
    }
    (void)CBusinessRule::Pay(&buyer, cost);
    holder->SetMoney(holder->GetMoney() + cost);
    if (!buyerScripted) (void)m_host.SendAttributes(buyer);
    if (!IsScripted(holderId)) (void)m_host.SendAttributes(*holder);
    // Buy returns true for refusals too, so Tick compares this counter to learn whether a sale
    // took place.
    ++m_nSales;
    TradeReport(buyer, *holder, itemName, cost);
    // Renews the buyer's record with the remaining stack, so that it can buy again without another
    // look.
    if (!buyerScripted) (void)SendStall(buyer.GetId(), *holder, true);
    if (!IsScripted(holderId)) (void)SendStall(holderId, *holder, false);
    return true;
}

void CQvStalls::TradeReport(CGameUser& buyer, CGameUser& seller, const std::string& itemName, uint32_t cost) {
    // The cost is sent in three parts, with 100 of each lower unit to the next: 123456 goes out as
    // 12, 34 and 56.
    const QvArg args[] = {QvArg(buyer.GetName().c_str()), QvArg(seller.GetName().c_str()), QvArg(itemName.c_str()),
                          QvArg(int32_t(cost / 10000)), QvArg(int32_t(cost % 10000 / 100)), QvArg(int32_t(cost % 100))};
    for (CGameUser* side : {&buyer, &seller})
        if (!IsScripted(side->GetId()))
            (void)m_host.SendSysEvent(side->GetId(), QVS_STALL_SYSTEM_ID, g_evdaz_stall_trade_history, 6, args);
}

// Adds a message to a holder's page. Others may write only while the stall is open, the holder
// itself at any time.
bool CQvStalls::Write(CGameUser& author, int32_t holderId, const std::string& text) {
    CGameUser* holder = Holder(holderId);
    if (holder == nullptr || (holderId != author.GetId() && !IsOpen(holderId)))
        return Refuse("writes on the page of no open stall");
    if (text.empty()) return Refuse("writes an empty message");
    SStallTalkPage& page = m_stalls[holderId].page;
    page.items.push_back({author.GetName(), StallCut(text, MAX_MESSAGE), 0});
    // The page keeps the latest messages.
    if (page.items.size() > MAX_MESSAGES) page.items.erase(page.items.begin());
    page.nCount = int32_t(page.items.size());
    (void)SendPage(author.GetId(), holderId);
    // The holder sees the new message too; SendPage quietly skips a scripted one.
    if (holderId != author.GetId()) (void)SendPage(holderId, holderId);
    return true;
}

// Fills a closed stall from the user's bags and opens it, without a request from the client.
// Entries already on show count towards the limit. Returns false when the stall is open or ends up
// with no entry.
bool CQvStalls::SetUpFor(CGameUser& user, int32_t count) {
    CItemContainer* bags = user.GetItems();
    if (bags == nullptr || count <= 0) return false;
    SStallState& stall = m_stalls[user.GetId()];
    if (stall.open) return false;
    // The limit is tested for each bag and each column; once it is reached, the remaining rows
    // pass without a look at their cells.
    for (int32_t bag = 0; bag < 16 && int32_t(stall.items.size()) < std::min(count, MAX_ITEMS); ++bag) {
        for (int32_t row = 0; row < 16; ++row) {
            for (int32_t column = 0; column < 16 && int32_t(stall.items.size()) < std::min(count, MAX_ITEMS); ++column) {
                CItemInstance* item = bags->GetItem(bag, row, column);
                if (item == nullptr || !bags->CanTradeItem(item)) continue;
                SItem entry;
                entry.runtimeId = item->m_RuntimeId;
                // The price rises with the place in the stall: 300 for the first entry, 600 for
                // the second, 900 for the third.
                entry.price = 300u * uint32_t(stall.items.size() + 1);
                stall.items.emplace(stall.nextKey++, std::move(entry));
            }
        }
    }
    if (stall.items.empty()) return false;
    (void)SendStall(user.GetId(), user, false);
    SetOpen(user, true);
    return true;
}

// Shows an open stall of someone else and records the view, so the user can buy from it
// afterwards.
bool CQvStalls::ShowTo(CGameUser& user, int32_t holderId) {
    CGameUser* holder = Holder(holderId);
    if (holder == nullptr || holderId == user.GetId() || !IsOpen(holderId)) return false;
    return SendStall(user.GetId(), *holder, true);
}

// Carries each planned visit through two steps: a look that fills the visitor's record, then a
// purchase from that record and a message on the page.
void CQvStalls::Tick(uint32_t now) {
    m_dwNow = now;
    if (m_holders.empty()) return;
    CGameUser& visitor = *m_holders.front();
    for (auto& [holderId, stall] : m_stalls) {
        // The signed difference keeps the order right when the clock wraps: with visitAt
        // 0xFFFFFFF0 and now 5 it is 21, so the visit is due.
        if (stall.visitAt == 0 || int32_t(now - stall.visitAt) < 0 || IsScripted(holderId)) continue;
        CGameUser* holder = m_host.FindUser(holderId);
        if (holder == nullptr || !stall.open) {
            stall.visitAt = 0;
            continue;
        }
        if (stall.visitStep == 1) {
            (void)SendStall(visitor.GetId(), *holder, true);
            stall.visitStep = 2;
            // The look already came VISIT_LOOK_MS after the opening, so waiting the difference
            // puts the purchase about VISIT_BUY_MS after it.
            stall.visitAt = now + (VISIT_BUY_MS - VISIT_LOOK_MS);
            continue;
        }
        // The visit counts as over from here, unless the retry below plans it again.
        stall.visitAt = 0;
        stall.visitStep = 0;
        // One piece of the first item it saw (the whole of a single one).
        const auto seen = stall.shown.find(visitor.GetId());
        if (seen == stall.shown.end() || seen->second.empty()) continue;
        const auto& [key, priceAndCount] = *seen->second.begin();
        // Key and count are copied because Buy can replace the visitor's record through SendStall,
        // which would leave references into it dangling.
        const uint32_t firstKey = key;
        // Buy reads 0 as the whole stack, which is the one piece of a single item.
        const int32_t pieces = priceAndCount.second > 1 ? 1 : 0;
        const int32_t salesBefore = m_nSales;
        (void)Buy(visitor, true, holderId, firstKey, pieces);
        if (m_nSales == salesBefore && stall.visitRetries < VISIT_RETRIES) {
            // The stall changed since its look (the refusal showed it again):
            // it tries once more on what it sees now.
            ++stall.visitRetries;
            // The retry goes straight back to buying, without a separate look.
            stall.visitStep = 2;
            stall.visitAt = now + (VISIT_BUY_MS - VISIT_LOOK_MS);
            continue;
        }
        stall.visitRetries = 0;
        (void)Write(visitor, holderId, STALL_VISIT_MESSAGE);
    }
}

// Drops the user's own stall with its page, and the user's record in every other stall, so that no
// view outlives its viewer.
void CQvStalls::Leave(int32_t userId) {
    m_stalls.erase(userId);
    for (auto& [id, stall] : m_stalls) stall.shown.erase(userId);
}
