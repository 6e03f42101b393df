/*
 * Runs the server's side of NPC shops and the point shop. A shop link goes to Gurl, which opens a
 * window on the client; the purchases and sales made there come in as events through Receive,
 * which hands them to BuyForPoints, Buy or Sell. The shared business system, loaded by Open,
 * supplies shop tables, limited stock and restocking, while money, bags and points are changed
 * here. Each changed cell and balance is then sent to the client through the host. A true result
 * means the request was dealt with, even if refused; the reason for a refusal is left in
 * m_strRefusal.
 */
#include "qvserver_shop.h"

#include "gs_npc.h"
#include "game_user.h"
#include "gs_business.h"
#include "gs_business_wire.h"
#include "gs_item_bag.h"
#include "gs_item_container.h"
#include "gs_item_instance.h"
#include "gs_item_system.h"
#include "qv_decl_shared_events.h"
#include "qv_event_def.h"
#include "qv_gurl.h"
#include "qv_mem_packet.h"

#include <cstdlib>
#include <cstring>
#include <vector>

using qv_base::QvArg;
using qv_base::QvMemPacket;

// The server's side of the shared system: its tables and restocking.
class CQvShops::CBusiness final : public CGameSystemBusiness {
public:
    void Shutdown() override {}
    int32_t OnSystemCommand(int32_t, int32_t) override { return -1; }
};

namespace {

// The shared rules on the server's item system.
class CServerRule final : public CBusinessRule {
public:
    // The leading :: is needed: without it the call would find this method again and recurse
    // without end.
    CGsItem* GetItemSystem() override { return ::GetItemSystem(); }
};

// The first empty cell of a normal bag that has not expired.
bool FindEmptyCell(CItemContainer& bags, int32_t* bag, int32_t* row, int32_t* column) {
    // Searches bag by bag, then row by row, so the lowest free position wins. The three outputs
    // are written only on success; on false they keep the caller's values.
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

CQvShops::CQvShops(IQvShopHost& host) : m_host(host) {}
// Defined here because the owned CBusiness is a complete type only in this file, and deleting it
// needs the complete type.
CQvShops::~CQvShops() = default;

bool CQvShops::Open(const std::string& localeDir, const std::string& commonDir, std::string& error) {
    auto business = std::make_unique<CBusiness>();
    business->SetTableDirs(localeDir, commonDir);
    if (!business->Init(nullptr)) {
        error = commonDir + CGameSystemBusiness::SHOP_TABLE + ": the shop tables do not load";
        return false;
    }
    // The system is kept only after its tables have loaded, so a failed Open leaves the member as
    // it was. The other methods take a null m_pBusiness as a server without shops.
    m_pBusiness = std::move(business);
    return true;
}

void CQvShops::Tick(int32_t ms) {
    if (m_pBusiness) m_pBusiness->Tick(ms);
}

// Returns true so that a handler can end with it: the request was the shop's and needs no other
// handler. Callers tell a refusal from a success by the stored text, not by the result.
bool CQvShops::Refuse(const std::string& why) {
    m_strRefusal = why;
    return true;
}

// Sends what the cell holds now, not what was done to it, so it must be called after the bags have
// changed. An empty cell goes out as a removal, a filled one as the whole serialized item.
void CQvShops::SendCell(CGameUser& user, int32_t bag, int32_t row, int32_t column) {
    CItemInstance* item = user.GetItems()->GetItem(bag, row, column);
    if (item == nullptr) {
        const QvArg args[] = {QvArg(int8_t(bag)), QvArg(int8_t(row)), QvArg(int8_t(column))};
        (void)m_host.SendSysEvent(user.GetId(), QVS_SHOP_ITEM_SYSTEM_ID, g_evdaz_bag_item_removed, 3, args);
        return;
    }
    QvMemPacket form(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    form.BeginWrite();
    if (!item->SerializeNet(&form)) return;
    const QvArg args[] = {QvArg(int8_t(bag)), QvArg(int8_t(row)), QvArg(int8_t(column)), QvArg(&form)};
    (void)m_host.SendSysEvent(user.GetId(), QVS_SHOP_ITEM_SYSTEM_ID, g_evdaz_bag_item_update, 4, args);
}

// A user without an entry has the starting points. The lookup uses find, so asking for a balance
// adds no entry to the map.
uint32_t CQvShops::GetPoints(int32_t userId) const {
    const auto found = m_Points.find(userId);
    return found != m_Points.end() ? found->second : QVS_START_POINTS;
}

void CQvShops::SetPoints(CGameUser& user, uint32_t points) {
    m_Points[user.GetId()] = points;
    SendPoints(user);
}

void CQvShops::SendPoints(CGameUser& user) {
    const QvArg args[] = {QvArg(int32_t(GetPoints(user.GetId()))), QvArg(int32_t(0))};
    (void)m_host.SendSysEvent(user.GetId(), QVS_BUSINESS_SYSTEM_ID, g_evs2c_point_shop_get_point, 2, args);
}

bool CQvShops::BuyForPoints(CGameUser& user, int32_t type, int32_t index, int32_t count) {
    if (!m_pBusiness || user.GetItems() == nullptr) return Refuse("buys for points on a server without shops");
    const std::vector<SPointShopType>& types = m_pBusiness->GetPointShop();
    // The checks run left to right: type is proved valid before it indexes types, and negative
    // values are caught before the casts to size_t would turn them into huge numbers.
    if (type < 0 || size_t(type) >= types.size() || index < 0 || size_t(index) >= types[size_t(type)].items.size())
        return Refuse("buys a point shop entry that does not exist");
    // A count of 0 (an emptied entry) buys nothing; one unit takes one slot.
    if (count <= 0 || count > 99) return Refuse("buys a point shop count out of range");
    const SPointShopItem& spec = types[size_t(type)].items[size_t(index)];
    // Multiplied in 64 bits so that a large price cannot wrap: 50,000,000 points times 99 is
    // 4,950,000,000, more than a uint32_t holds.
    const uint64_t price = uint64_t(CBusinessRule::GetPointPrice(spec, 1.0f)) * uint64_t(count);
    const uint32_t points = GetPoints(user.GetId());
    if (price > points) return Refuse("buys for more points than it has");
    CItemContainer& bags = *user.GetItems();
    // Each unit is made as an item of its own and put in its own cell, so count free slots are
    // required, with no stacking onto items already held.
    if (bags.GetFreeSlotCount(true, false) < count) return Refuse("buys for points more than its bags hold");
    CServerRule rule;
    for (int32_t i = 0; i < count; ++i) {
        std::unique_ptr<CItemInstance> item = rule.CreateShopItem(spec);
        if (!item) return Refuse("buys a point shop entry whose item cannot be made");
        int32_t b = 0, r = 0, c = 0;
        item->m_RuntimeId = GetItemSystem()->NextRuntimeId();
        item->m_Guid = GetItemSystem()->MakeGuid();
        if (!FindEmptyCell(bags, &b, &r, &c) || !bags.AddItemAt(item, b, r, c, 0)) continue;
        SendCell(user, b, r, c);
    }
    // The price was checked against this same balance, so the cast loses nothing and the
    // subtraction cannot go below zero: 1000 points less 3 units at 120 leaves 640.
    m_Points[user.GetId()] = points - uint32_t(price);
    SendPoints(user);
    return true;
}

bool CQvShops::Gurl(CGameUser& user, const char* text) {
    SGurl gurl = MakeEmptyGurl();
    // False means the link is not a shop's. The earlier refusal text is then left alone, as it is
    // cleared only once the link is known to be one.
    if (text == nullptr || !gurl.Parse(text) || std::strcmp(gurl.szAddress, "npc_shop") != 0) return false;
    m_strRefusal.clear();
    // The point shop needs no NPC: the link opens (or closes) its window.
    if (std::strcmp(gurl.szCommand, "point") == 0) {
        (void)m_host.SendSysEvent(user.GetId(), QVS_BUSINESS_SYSTEM_ID, g_evs2c_point_shop_open, 0, nullptr);
        return true;
    }
    int32_t owner = -1, npcId = 0;
    // Bounded by the array size as well as by the parsed count. Keys may come in any order, and a
    // repeated key's last value wins; a missing owner stays -1 and a value that is no number reads
    // as 0.
    for (int32_t i = 0; i < gurl.nParamCount && i < SGurl::MAX_PARAMS; ++i) {
        const int32_t value = int32_t(std::strtol(gurl.aParams[i].szValue, nullptr, 10));
        if (std::strcmp(gurl.aParams[i].szKey, "owner_table_id") == 0) owner = value;
        if (std::strcmp(gurl.aParams[i].szKey, "owner_object_id") == 0) npcId = value;
    }
    CGameNpc* npc = m_host.FindNpcInView(user, npcId);
    // The link names the NPC's table id; only the NPC standing there counts.
    if (npc == nullptr || !m_pBusiness || npc->GetNpcId() != owner || !m_pBusiness->IsShopOwner(npc))
        return Refuse("opens a shop at no shop NPC in view");
    const bool buy = std::strcmp(gurl.szCommand, "buy") == 0;
    if (!buy && std::strcmp(gurl.szCommand, "sale") != 0) return Refuse("asks a shop for no known page");
    const QvArg ids[] = {QvArg(uint32_t(owner)), QvArg(uint32_t(npcId))};
    if (!buy) {
        (void)m_host.SendSysEvent(user.GetId(), QVS_BUSINESS_SYSTEM_ID, g_evs2c_open_sale_ui, 2, ids);
        return true;
    }
    const SNpcShop* shop = nullptr;
    SShopStock* stock = nullptr;
    (void)m_pBusiness->FindShop(npc, &shop, &stock);
    // Without limited items the client needs only the two ids, and no stock is created for the
    // NPC.
    if (shop == nullptr || shop->limitItems.empty()) {
        (void)m_host.SendSysEvent(user.GetId(), QVS_BUSINESS_SYSTEM_ID, g_evs2c_open_npc_shop, 2, ids);
        return true;
    }
    // Only a missing stock is filled. Later openings find the existing one and show what is left
    // of it, so reopening the window does not refill the shelf.
    if (stock == nullptr) {
        // The NPC's first opening: its limited items start on the shelf full.
        stock = m_pBusiness->OpenStock(npc);
        if (stock != nullptr)
            for (SLimitItem& item : stock->items) item.stock = item.maxStock;
    }
    QvMemPacket packet(QvMemPacket::MAX_BYTES, 8);
    packet.BeginWrite();
    if (stock == nullptr || !WriteShopStock(packet, *stock)) return Refuse("opens a stock that cannot be written");
    const QvArg args[] = {QvArg(uint32_t(owner)), QvArg(uint32_t(npcId)), QvArg(&packet)};
    (void)m_host.SendSysEvent(user.GetId(), QVS_BUSINESS_SYSTEM_ID, g_evs2c_open_npc_limit_shop, 3, args);
    return true;
}

bool CQvShops::Receive(CGameUser& user, const qv_base::QvEventDef* def, const uint64_t* words) {
    if (def == &g_evc2s_point_shop_query_point || def == &g_evc2s_buy_items_from_point_shop) {
        m_strRefusal.clear();
        if (def == &g_evc2s_point_shop_query_point) {
            SendPoints(user);
            return true;
        }
        // The words come from the client unchecked; BuyForPoints tests the range of all three
        // before using them.
        return BuyForPoints(user, int32_t(words[0]), int32_t(words[1]), int32_t(words[2]));
    }
    // Any other event is left to the caller with false, and the last refusal text stays untouched.
    if (def != &g_evc2s_buy_items && def != &g_evc2s_sale_items) return false;
    m_strRefusal.clear();
    if (!m_pBusiness || user.GetItems() == nullptr) return Refuse("asks a shop of a server without shops");
    const int32_t npcId = int32_t(uint32_t(words[0]));
    // The second word carries a pointer to the packet with the id list. Buy and Sell both test it
    // for null before reading.
    void* packet = reinterpret_cast<void*>(words[1]);
    return def == &g_evc2s_buy_items ? Buy(user, npcId, packet) : Sell(user, npcId, packet);
}

bool CQvShops::Buy(CGameUser& user, int32_t npcId, void* packetWord) {
    auto* packet = static_cast<QvMemPacket*>(packetWord);
    std::vector<int32_t> indices;
    if (packet == nullptr || !ReadIdList(*packet, indices)) return Refuse("buys with a list that does not read");
    CGameNpc* npc = m_host.FindNpcInView(user, npcId);
    const SNpcShop* shop = nullptr;
    SShopStock* stock = nullptr;
    if (npc == nullptr || !m_pBusiness->FindShop(npc, &shop, &stock) || shop == nullptr)
        return Refuse("buys at no shop NPC in view");
    if (indices.empty()) return true;   // a window closed with Buy and no cart
    std::vector<SShopItem> specs;
    std::vector<int32_t> limited;
    std::vector<std::string> soldOut;
    (void)m_pBusiness->CollectPurchase(*shop, stock, indices, specs, limited, soldOut);
    // The cart is bought whole or not at all: if three indices yield only two specs, nothing is
    // sold.
    if (specs.size() != indices.size()) return Refuse("buys entries the shop does not have in stock");
    CServerRule rule;
    std::vector<std::unique_ptr<CItemInstance>> made;
    std::vector<uint32_t> prices;
    for (const SShopItem& spec : specs) {
        // Items are made before anything is charged because the price is worked out from the
        // finished item and the shop's rate. Until the checks below have passed they belong to the
        // local list, so a refusal simply discards them.
        std::unique_ptr<CItemInstance> item = rule.CreateShopItem(spec);
        if (!item) return Refuse("buys an entry whose item cannot be made");
        prices.push_back(CBusinessRule::GetShopSalePrice(item.get(), shop->saleRate));
        made.push_back(std::move(item));
    }
    CItemContainer& bags = *user.GetItems();
    if (!CBusinessRule::CanPayPrices(&user, prices)) return Refuse("buys more than its money pays");
    if (bags.GetFreeSlotCount(true, false) < int32_t(made.size())) return Refuse("buys more than its bags hold");
    for (std::unique_ptr<CItemInstance>& item : made) {
        int32_t b = 0, r = 0, c = 0;
        // The ids are set before the item enters the bag, so that SendCell serializes it with its
        // final ones.
        item->m_RuntimeId = GetItemSystem()->NextRuntimeId();
        item->m_Guid = GetItemSystem()->MakeGuid();
        if (!FindEmptyCell(bags, &b, &r, &c) || !bags.AddItemAt(item, b, r, c, 0)) continue;
        SendCell(user, b, r, c);
    }
    (void)CBusinessRule::PayPrices(&user, prices);
    // The shelf is lowered only here, after every refusal is behind, so a cart that was turned
    // down leaves the stock as it was.
    CGameSystemBusiness::TakeStock(stock, limited);
    (void)m_host.SendAttributes(user);
    return true;
}

bool CQvShops::Sell(CGameUser& user, int32_t npcId, void* packetWord) {
    auto* packet = static_cast<QvMemPacket*>(packetWord);
    std::vector<int32_t> ids;
    if (packet == nullptr || !ReadIdList(*packet, ids)) return Refuse("sells with a list that does not read");
    CGameNpc* npc = m_host.FindNpcInView(user, npcId);
    if (npc == nullptr || !m_pBusiness->IsShopOwner(npc)) return Refuse("sells at no shop NPC in view");
    CItemContainer& bags = *user.GetItems();
    std::vector<uint32_t> prices;
    std::vector<SItemPos> places;
    // This pass only checks and collects; no item leaves the bags until the whole list has passed,
    // so one bad id refuses the sale with nothing changed.
    for (int32_t id : ids) {
        const SItemPos pos = bags.FindItemPos(uint32_t(id));
        CItemInstance* item = bags.GetItem(pos);
        if (item == nullptr || !bags.CanSellItem(item)) return Refuse("sells an item it may not sell");
        // Without this test a repeated id would be paid for twice but removed once: an item worth
        // 30 listed twice would bring 60.
        for (const SItemPos& seen : places)
            if (seen == pos) return Refuse("sells one item twice");
        places.push_back(pos);
        prices.push_back(CBusinessRule::GetShopPurchasePrice(item));
    }
    if (!CBusinessRule::CanReceivePrices(&user, prices)) return Refuse("sells past the money it may hold");
    // The sum starts from the money already held, so total is the new balance and not the
    // proceeds: 100 held plus sales of 30 and 20 gives 150. That is why it is set below rather
    // than added.
    uint32_t total = 0;
    (void)CBusinessRule::SumPrices(user.GetMoney(), total, prices);
    for (const SItemPos& pos : places) {
        (void)bags.RemoveItemAt(pos.bag, pos.row, pos.column, 0);
        SendCell(user, pos.bag, pos.row, pos.column);
    }
    user.SetMoney(total);
    (void)m_host.SendAttributes(user);
    return true;
}
