/*
 * Runs the item, money and point trades between pairs of users from the events their clients send.
 * Receive is the way in: it records a request, turns an agreed one into an entry of m_Trades, and
 * from then on changes, locks or confirms the sender's side of that entry. Offers are only ids and
 * amounts, so goods stay with their owner until the second confirmation leads to Finish and
 * Exchange, which check it all again and then move it. Scripted players have no path of their own:
 * their answers are fed back into Receive, so it can run nested inside itself. References into
 * m_Trades do not outlive Cancel or Finish.
 */
#include "qvserver_trade.h"

#include "game_user.h"
#include "gs_business.h"
#include "gs_item_bag.h"
#include "gs_item_container.h"
#include "gs_item_instance.h"
#include "qv_decl_shared_events.h"
#include "qv_event_def.h"
#include "qv_mem_packet.h"

#include <algorithm>
#include <memory>

using qv_base::QvArg;
using qv_base::QvMemPacket;

namespace {

// The first empty cell of a normal bag that has not expired.
bool FindTradeEmptyCell(CItemContainer& bags, int32_t* bag, int32_t* row, int32_t* column) {
    // Bags are searched in index order, then row by row. The three outputs are written only when a
    // cell is found, so the caller must test the result before using them.
    for (int32_t b = 0; b < bags.GetBagCount(); ++b) {
        CItemBag* held = bags.GetBag(b);
        if (held == nullptr || held->IsTaskBag() || bags.IsBagExpired(b)) continue;
        for (int32_t r = 0; r < held->GetRows(); ++r)
            for (int32_t c = 0; c < held->GetColumns(); ++c)
                if (held->GetItem(r, c) == nullptr) {
                    *bag = b;
                    *row = r;
                    *column = c;
                    return true;
                }
    }
    return false;
}

}  // namespace

// Returns true because a refused event was still one of the trade's own: Receive gives false only
// for events that belong elsewhere. The caller learns of the refusal from GetRefusal.
bool CQvTrades::Refuse(const std::string& why) {
    m_strRefusal = why;
    return true;
}

// The first match is enough, since a trade begins only when neither user has a partner yet. The 0
// for no partner means that 0 cannot serve as a user id here.
int32_t CQvTrades::PartnerOf(int32_t userId) const {
    for (const STrade& trade : m_Trades) {
        if (trade.sides[0].user == userId) return trade.sides[1].user;
        if (trade.sides[1].user == userId) return trade.sides[0].user;
    }
    return 0;
}

// Sets own and other only when it finds a trade. They and the result point into m_Trades, so
// adding or erasing a trade makes them invalid.
CQvTrades::STrade* CQvTrades::Find(int32_t userId, SSide** own, SSide** other) {
    for (STrade& trade : m_Trades) {
        for (int i = 0; i < 2; ++i) {
            if (trade.sides[i].user != userId) continue;
            *own = &trade.sides[i];
            *other = &trade.sides[1 - i];
            return &trade;
        }
    }
    return nullptr;
}

void CQvTrades::Send(int32_t userId, const qv_base::QvEventDef& event, int count, const QvArg* args) {
    (void)m_host.SendSysEvent(userId, m_cTrade, event, count, args);
}

// Reports the cell as it is now, so call it after the change: an empty cell goes out as a removal,
// a filled one as the whole item.
void CQvTrades::SendCell(CGameUser& user, int32_t bag, int32_t row, int32_t column) {
    CItemInstance* item = user.GetItems()->GetItem(bag, row, column);
    if (item == nullptr) {
        const QvArg args[] = {QvArg(int8_t(bag)), QvArg(int8_t(row)), QvArg(int8_t(column))};
        (void)m_host.SendSysEvent(user.GetId(), m_cItem, g_evdaz_bag_item_removed, 3, args);
        return;
    }
    QvMemPacket form(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    form.BeginWrite();
    if (!item->SerializeNet(&form)) return;
    const QvArg args[] = {QvArg(int8_t(bag)), QvArg(int8_t(row)), QvArg(int8_t(column)), QvArg(&form)};
    (void)m_host.SendSysEvent(user.GetId(), m_cItem, g_evdaz_bag_item_update, 4, args);
}

// A change to either offer opens both again: what was locked is no longer
// what is offered.
void CQvTrades::Unlock(SSide& own, SSide& other) {
    // Each side that was locked causes two events, one to itself and one to its partner. With Ann
    // locked and Bob not, Ann hears s2c_unlock_trade, Bob hears s2c_other_unlock_trade, and
    // nothing more is sent.
    for (SSide* side : {&own, &other}) {
        side->confirmed = false;
        if (!side->locked) continue;
        side->locked = false;
        Send(side->user, g_evs2c_unlock_trade);
        Send(side == &own ? other.user : own.user, g_evs2c_other_unlock_trade);
    }
}

void CQvTrades::Cancel(int32_t userId) {
    auto found = std::find_if(m_Trades.begin(), m_Trades.end(), [userId](const STrade& t) {
        return t.sides[0].user == userId || t.sides[1].user == userId;
    });
    if (found == m_Trades.end()) return;
    // The ids are copied first because the erase destroys the entry they are read from.
    const int32_t users[2] = {found->sides[0].user, found->sides[1].user};
    m_Trades.erase(found);
    for (int32_t user : users) Send(user, g_evs2c_cancel_trade);
}

// Requests are dropped in both directions, those made to the user and those made by it, so that
// nobody can later agree to a trade with a user who left.
void CQvTrades::OnLeave(int32_t userId) {
    Cancel(userId);
    for (auto it = m_Requests.begin(); it != m_Requests.end();)
        it = it->first == userId || it->second == userId ? m_Requests.erase(it) : std::next(it);
}

bool CQvTrades::Receive(CGameUser& user, const qv_base::QvEventDef* def, const uint64_t* words) {
    static const qv_base::QvEventDef* const OWN[] = {
        &g_evc2s_request_trade,   &g_evc2s_agree_request_trade, &g_evc2s_refuse_request_trade,
        &g_evc2s_add_trade_item,  &g_evc2s_del_trade_item,      &g_evc2s_change_trade_money,
        &g_evc2s_change_trade_point, &g_evc2s_lock_trade_items, &g_evc2s_confirm_trade,
        &g_evc2s_cancel_trade};
    // Events are recognised by the address of their definition, not by name or content.
    if (std::find(std::begin(OWN), std::end(OWN), def) == std::end(OWN)) return false;
    // Each trade event starts with an empty refusal. A nested call for a scripted player clears
    // and fills the same string, so after such a step the text is the one the last nested call
    // left.
    m_strRefusal.clear();
    const int32_t self = user.GetId();
    const uint32_t value = words != nullptr ? uint32_t(words[0]) : 0;

    if (def == &g_evc2s_request_trade) {
        CGameUser* other = m_host.FindUser(int32_t(value));
        if (other == nullptr || other == &user) return Refuse("asks to trade with no other user in the world");
        if (PartnerOf(self) != 0 || PartnerOf(other->GetId()) != 0) return Refuse("asks to trade while one side trades");
        if (!CBusinessRule::IsInTradeRange(&user, other)) return Refuse("asks to trade with a user out of range");
        // There is one entry for each asked user, so a newer request replaces an older one and
        // only the latest requester can be agreed to.
        m_Requests[other->GetId()] = self;
        const QvArg arg{uint32_t(self)};
        Send(other->GetId(), g_evs2c_request_trade, 1, &arg);
        // A scripted user answers inside this call: on return the trade may already have begun,
        // with its offer made.
        if (IsScripted(other->GetId())) ScriptedAsk(other->GetId(), g_evc2s_agree_request_trade, uint32_t(self));
        return true;
    }
    if (def == &g_evc2s_agree_request_trade || def == &g_evc2s_refuse_request_trade) {
        // The answer must name the requester on record. If Ann's request was replaced by Bob's, an
        // answer naming Ann is refused and Bob's request stays open.
        auto request = m_Requests.find(self);
        if (request == m_Requests.end() || request->second != int32_t(value))
            return Refuse("answers a trade request nobody made");
        // Either answer uses the request up, even an agreement that then fails below.
        m_Requests.erase(request);
        if (def == &g_evc2s_refuse_request_trade) return true;
        CGameUser* other = m_host.FindUser(int32_t(value));
        // Checked anew because either user may have begun another trade since the request was
        // made.
        if (other == nullptr || PartnerOf(self) != 0 || PartnerOf(other->GetId()) != 0)
            return Refuse("agrees to a trade that can no longer begin");
        STrade trade;
        trade.sides[0].user = other->GetId();
        trade.sides[1].user = self;
        m_Trades.push_back(trade);
        const QvArg toRequester{uint32_t(self)}, toSelf{uint32_t(other->GetId())};
        Send(other->GetId(), g_evs2c_begin_trade, 1, &toRequester);
        Send(self, g_evs2c_begin_trade, 1, &toSelf);
        // Scripted offers wait until both sides were sent the begin event, so no client is sent an
        // offer for a trade it has not been told of. The trade must already be in m_Trades, as the
        // offers come back through Receive and look it up.
        for (const int32_t side : {other->GetId(), self})
            if (IsScripted(side)) ScriptedOffer(side);
        return true;
    }

    SSide* own = nullptr;
    SSide* other = nullptr;
    STrade* trade = Find(self, &own, &other);
    if (trade == nullptr) {
        // A window hidden after the trade ended still says so: nothing to do.
        return def == &g_evc2s_cancel_trade ? true : Refuse("changes a trade it is not in");
    }
    if (def == &g_evc2s_cancel_trade) {
        Cancel(self);
        return true;
    }
    if (def == &g_evc2s_lock_trade_items) {
        if (own->locked) return true;
        // The amounts were covered when they were offered, but money and points can be spent
        // elsewhere since, so both are checked again at the lock.
        if (!CBusinessRule::CanPay(&user, own->money)) return Refuse("locks an offer of money it does not have");
        if (own->points > m_host.GetPoints(self)) return Refuse("locks an offer of points it does not have");
        own->locked = true;
        Send(own->user, g_evs2c_lock_trade);
        Send(other->user, g_evs2c_other_lock_trade);
        // The lock is set before the scripted partner is asked, and a partner already locked is
        // not asked, so the nested calls come to an end.
        if (IsScripted(other->user) && !other->locked) ScriptedAsk(other->user, g_evc2s_lock_trade_items);
        return true;
    }
    if (def == &g_evc2s_confirm_trade) {
        // A side confirms its own locked offer; the exchange waits for both
        // (any change meanwhile opens both offers and drops the confirmations).
        if (!own->locked) return Refuse("confirms an offer it has not locked");
        // Must be set before the scripted partner is asked: its nested confirmation finds this
        // flag and finishes the trade. Either branch below can erase the trade, so trade, own and
        // other must not be read after them.
        own->confirmed = true;
        if (other->confirmed && other->locked) {
            Finish(*trade);
        } else if (IsScripted(other->user) && other->locked) {
            ScriptedAsk(other->user, g_evc2s_confirm_trade);   // finishes the trade (or cancels it whole)
        }
        return true;
    }
    if (def == &g_evc2s_change_trade_money || def == &g_evc2s_change_trade_point) {
        const bool money = def == &g_evc2s_change_trade_money;
        if (money && !CBusinessRule::CanPay(&user, value)) return Refuse("offers money it does not have");
        // This cap holds whatever the balance: with 5000 points, an offer of 999 passes and one of
        // 1000 is refused.
        if (!money && value > POINT_MAX) return Refuse("offers more points than a trade carries");
        if (!money && value > m_host.GetPoints(self)) return Refuse("offers points it does not have");
        uint32_t& field = money ? own->money : own->points;
        // The same amount again is accepted without opening the locks. A new amount replaces the
        // old one: 3 and then 5 offers 5, not 8.
        if (field == value) return true;
        field = value;
        Unlock(*own, *other);
        // The money goes alone, as its format says; the points by their own event.
        const QvArg arg(value);
        Send(other->user, money ? g_evs2c_change_trade_money : g_evs2c_change_trade_point, 1, &arg);
        return true;
    }
    CItemContainer* bags = user.GetItems();
    if (bags == nullptr) return Refuse("trades items without bags");
    if (def == &g_evc2s_add_trade_item) {
        CItemInstance* item = bags->FindItem(value);
        if (item == nullptr || !bags->CanTradeItem(item)) return Refuse("offers an item it does not hold or may not trade");
        // Tested before the size limit, so repeating an item of a full offer is accepted quietly.
        // A new item is refused once 24 are listed.
        if (std::find(own->items.begin(), own->items.end(), value) != own->items.end()) return true;
        if (own->items.size() >= OFFER_MAX) return Refuse("offers more items than a trade holds");
        // Only the runtime id is kept. The item stays in its owner's bags, which is why Exchange
        // has to look it up again.
        own->items.push_back(value);
        Unlock(*own, *other);
        QvMemPacket form(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
        form.BeginWrite();
        if (!item->SerializeNet(&form)) return Refuse("offers an item that cannot be written");
        const QvArg arg(&form);
        Send(other->user, g_evs2c_add_trade_item, 1, &arg);
        return true;
    }
    // c2s_del_trade_item
    auto found = std::find(own->items.begin(), own->items.end(), value);
    if (found == own->items.end()) return Refuse("withdraws an item it did not offer");
    own->items.erase(found);
    Unlock(*own, *other);
    const QvArg arg(value);
    // The id is enough here, as the partner was sent the item itself when it was added.
    Send(other->user, g_evs2c_del_trade_item, 1, &arg);
    return true;
}

// Works in two halves: every return of false, with its reason in why, comes before the first item
// is taken, and past that point the exchange goes through to the end.
bool CQvTrades::Exchange(STrade& trade, std::string& why) {
    CGameUser* users[2] = {m_host.FindUser(trade.sides[0].user), m_host.FindUser(trade.sides[1].user)};
    for (CGameUser* user : users)
        if (user == nullptr || user->GetItems() == nullptr) return why = "a side left", false;
    // Everything is checked before anything moves.
    for (int i = 0; i < 2; ++i) {
        const SSide& side = trade.sides[i];
        CItemContainer& bags = *users[i]->GetItems();
        for (uint32_t id : side.items)
            if (bags.FindItem(id) == nullptr) return why = "an offered item is gone", false;
        // With 1 free slot and 3 items offered, a side can receive 4 items (1 + 3 is not below 4)
        // but not 5.
        const SSide& incoming = trade.sides[1 - i];
        // Each received item takes a free slot; the own offered items free theirs.
        if (bags.GetFreeSlotCount(true, false) + int32_t(side.items.size()) < int32_t(incoming.items.size()))
            return why = "a side has no room for what it receives", false;
        // The amount gained comes before the amount given, the same order as in the Exchange call
        // that moves the money.
        if (!CBusinessRule::CanExchange(users[i], incoming.money, side.money))
            return why = "a side cannot pay or cannot hold the money", false;
        // The balance may have been spent at the point shop since the lock.
        const uint64_t points = m_host.GetPoints(side.user);
        // This test must come first, since the next line subtracts and an unsigned result would
        // wrap. The 64-bit type lets the sum go past UINT32_MAX, so that it can be compared.
        if (side.points > points) return why = "a side cannot pay its points", false;
        if (points - side.points + incoming.points > UINT32_MAX) return why = "a side cannot hold the points", false;
    }
    // The checks above proved that these fit 32 bits. From 500 points each, offers of 120 and 30
    // give 500 - 120 + 30 = 410 and 500 - 30 + 120 = 590.
    const uint32_t newPoints[2] = {
        m_host.GetPoints(trade.sides[0].user) - trade.sides[0].points + trade.sides[1].points,
        m_host.GetPoints(trade.sides[1].user) - trade.sides[1].points + trade.sides[0].points};
    // Take both offers out, then put each into the other's bags.
    std::vector<std::unique_ptr<CItemInstance>> taken[2];
    // Both sides are emptied before either is filled, because the room check counted the slots the
    // offered items free. Two users with full bags could not swap an item otherwise.
    for (int i = 0; i < 2; ++i) {
        CItemContainer& bags = *users[i]->GetItems();
        for (uint32_t id : trade.sides[i].items) {
            const SItemPos pos = bags.FindItemPos(id);
            std::unique_ptr<CItemInstance> item = bags.TakeItemAt(pos.bag, pos.row, pos.column, 0);
            // Sent after the take, so that the client is told the cell is now empty.
            SendCell(*users[i], pos.bag, pos.row, pos.column);
            if (item) taken[i].push_back(std::move(item));
        }
    }
    // Each item goes whole into an empty cell (never stacked onto one: the
    // offer is moved as it was shown). The room was checked above; an item
    // that still finds none goes back to its giver rather than being lost.
    for (int i = 0; i < 2; ++i) {
        for (std::unique_ptr<CItemInstance>& item : taken[i]) {
            for (CGameUser* to : {users[1 - i], users[i]}) {
                int32_t b = 0, r = 0, c = 0;
                // Reached first for the receiver and then for the giver. The second try relies on
                // a failed AddItemAt leaving the item in its pointer.
                if (!FindTradeEmptyCell(*to->GetItems(), &b, &r, &c) || !to->GetItems()->AddItemAt(item, b, r, c, 0)) continue;
                SendCell(*to, b, r, c);
                break;
            }
        }
    }
    for (int i = 0; i < 2; ++i) {
        (void)CBusinessRule::Exchange(users[i], trade.sides[1 - i].money, trade.sides[i].money);
        (void)m_host.SendAttributes(*users[i]);
        // If just one side offered points, both balances change and both are set. If neither did,
        // no client is sent a balance.
        if (trade.sides[0].points != 0 || trade.sides[1].points != 0) m_host.SetPoints(*users[i], newPoints[i]);
    }
    return true;
}

// A failed exchange ends the trade too, unlike the other refusals, which leave it open. The trade
// passed in must be an element of m_Trades, since it is found by address and erased.
void CQvTrades::Finish(STrade& trade) {
    std::string why;
    // Kept apart because the trade is erased before the two users are told.
    const int32_t users[2] = {trade.sides[0].user, trade.sides[1].user};
    const bool done = Exchange(trade, why);
    m_Trades.erase(std::find_if(m_Trades.begin(), m_Trades.end(), [&](const STrade& t) { return &t == &trade; }));
    for (int32_t user : users) Send(user, done ? g_evs2c_finish_trade : g_evs2c_cancel_trade);
    if (!done) m_strRefusal = "confirms a trade that cannot be done: " + why;
}

void CQvTrades::AddScripted(int32_t userId, uint32_t money) { m_Scripted[userId] = money; }

// Going through Receive holds a scripted player to the same checks as a client: money it does not
// have is refused. Events without an argument ignore the value.
void CQvTrades::ScriptedAsk(int32_t userId, const qv_base::QvEventDef& event, uint32_t value) {
    CGameUser* user = m_host.FindUser(userId);
    const uint64_t words[1] = {value};
    if (user != nullptr) (void)Receive(*user, &event, words);
}

bool CQvTrades::AskFrom(int32_t scriptedId, int32_t userId) {
    CGameUser* scripted = m_host.FindUser(scriptedId);
    // Refuse returns true, so the comma turns the result into the false this method promises.
    if (scripted == nullptr || !IsScripted(scriptedId)) return Refuse("asks to trade from no scripted player"), false;
    const uint64_t words[1] = {uint32_t(userId)};
    (void)Receive(*scripted, &g_evc2s_request_trade, words);
    // Receive returns true for a refused request as well, so success is read from the refusal
    // text, which Receive cleared when it began.
    return m_strRefusal.empty();
}

void CQvTrades::ScriptedOffer(int32_t userId) {
    CGameUser* user = m_host.FindUser(userId);
    CItemContainer* bags = user != nullptr ? user->GetItems() : nullptr;
    if (bags == nullptr) return;
    // Gives the first item, by bag, row and column, that CanTradeItem allows, or null, in which
    // case only money is offered.
    const auto first = [bags]() -> CItemInstance* {
        for (int32_t b = 0; b < bags->GetBagCount(); ++b) {
            CItemBag* bag = bags->GetBag(b);
            if (bag == nullptr) continue;
            for (int32_t r = 0; r < bag->GetRows(); ++r)
                for (int32_t c = 0; c < bag->GetColumns(); ++c) {
                    CItemInstance* item = bag->GetItem(r, c);
                    if (item != nullptr && bags->CanTradeItem(item)) return item;
                }
        }
        return nullptr;
    };
    if (CItemInstance* item = first()) ScriptedAsk(userId, g_evc2s_add_trade_item, item->m_RuntimeId);
    // Call this only for a scripted player: for an unknown id the lookup would add an entry of 0,
    // and IsScripted would be true for it from then on.
    const uint32_t money = m_Scripted[userId];
    if (money != 0) ScriptedAsk(userId, g_evc2s_change_trade_money, money);
}
