/*
 * Runs the client's side of trading with NPCs: server events open a shop or the sale window, the
 * player's picks gather in a cart or a sale list, and Buy or Sell sends them off as one list of
 * ids. Open points m_pOpenShop and m_pOpenStock at the data that later index lookups read, so a
 * shop must be open before anything can enter the cart. Money, bag space and limits are checked
 * here as picks are made, but the player's money and bag are not changed. m_Prices, m_Scratch and
 * m_Packet are shared buffers, refilled for each use.
 */
#include "gs_business_clt.h"

#include "client_globals.h"
#include "client_hooks.h"
#include "game_client.h"
#include "game_stage_game.h"
#include "game_user.h"
#include "game_world.h"
#include "gs_business_wire.h"
#include "gs_chat_system.h"
#include "gs_item_bag.h"
#include "gs_item_class.h"
#include "gs_item_container.h"
#include "gs_item_instance.h"
#include "guild.h"
#include "qv_decl_shared_events.h"
#include "qv_log.h"
#include "qvui_widget.h"
#include "res_language.h"
#include "ui_point_shop.h"

#include <algorithm>

QV_EVENT_MAP_BEGIN(CGameSystemBusinessClt)
QV_EVENT_HANDLER(g_evs2c_open_npc_shop, &CGameSystemBusinessClt::OnOpenNpcShop)
QV_EVENT_HANDLER(g_evs2c_open_npc_limit_shop, &CGameSystemBusinessClt::OnOpenNpcLimitShop)
QV_EVENT_HANDLER(g_evs2c_open_sale_ui, &CGameSystemBusinessClt::OnOpenSaleUi)
QV_EVENT_HANDLER(g_evs2c_point_shop_get_point, &CGameSystemBusinessClt::OnPointShopGetPoint)
QV_EVENT_HANDLER(g_evs2c_point_shop_open, &CGameSystemBusinessClt::OnPointShopOpen)
QV_EVENT_MAP_END()
QV_OBJECT_IMPLEMENT(CGameSystemBusinessClt, CGameSystemBusiness, 0);

namespace {


// Without a chat system the text goes to the log instead, so a message is not lost in a client
// that runs without chat.
void ChatAnnounce(const std::string& text, uint32_t flags, uint32_t channel) {
    if (GetChatSystem() != nullptr) {
        SystemChat(text, int32_t(flags), int32_t(channel), nullptr, nullptr);
    } else if (qv_base::QvLog* log = qv_base::GetLogger()) {
        log->Info("system message %s\n", text.c_str());
    }
}

// These two hooks are file-wide, so replacing one affects every instance of the system. The
// setters turn null back into the default, which lets the callers use them without a null test.
CGameSystemBusinessClt::Announce s_pAnnounce = &ChatAnnounce;
CGameSystemBusinessClt::UserLookup s_pUser = &GetUser;

void BusinessWarn(const char* text) {
    if (qv_base::QvLog* log = qv_base::GetLogger()) log->Warn("shop: %s\n", text);
}

}  // namespace

// Reserves the full capacity of each list up front, so filling them to their limits needs no
// reallocation.
CGameSystemBusinessClt::CGameSystemBusinessClt() : m_Sender(this) {
    SetRemoteSender(&m_Sender);
    m_Cart.reserve(CART_MAX);
    m_SaleList.reserve(SALE_MAX);
    m_Sellable.reserve(SELLABLE_MAX);
    m_Prices.reserve(SELLABLE_MAX);
}

// The remote sender is a member, so the base must stop pointing at it before the members are
// destroyed.
CGameSystemBusinessClt::~CGameSystemBusinessClt() {
    if (m_pPointShop) m_pPointShop->Shutdown();
    ReleaseWindows();
    SetRemoteSender(nullptr);
}

void CGameSystemBusinessClt::SetAnnounce(Announce announce) {
    s_pAnnounce = announce != nullptr ? announce : &ChatAnnounce;
}

void CGameSystemBusinessClt::SetUserLookup(UserLookup lookup) { s_pUser = lookup != nullptr ? lookup : &GetUser; }

CGameUser* CGameSystemBusinessClt::User() const { return s_pUser(); }

// A key without a text in the language table is shown as it is, so the player still gets some
// message.
void CGameSystemBusinessClt::Post(const char* key) {
    const char* text = GetMessageText(key);
    s_pAnnounce(text != nullptr ? text : key, MESSAGE_FLAGS, SYSTEM_CHANNEL);
}

// The order matters: the shop windows come first, then the base system loads its tables, and only
// then the point shop window, which lists one of them. Windows that already exist are kept, so a
// second call does not build them twice.
bool CGameSystemBusinessClt::Init(qv_base::QvIni* ini) {
    CGameClient* client = GetGameClient();
    IClientUi* clientUi = client != nullptr ? client->GetUi() : nullptr;
    ui::QvUiDesktop* desktop = clientUi != nullptr ? clientUi->GetDesktop() : nullptr;
    // Without a desktop (a headless client) the shop is kept and asked without windows.
    if (desktop != nullptr && m_pFrmShop == nullptr && !BuildWindows(*desktop)) {
        // BuildWindows may have stopped halfway; this lets go of whatever it had already made.
        ReleaseWindows();
        if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("shop: the windows cannot be built\n");
        return false;
    }
    if (!CGameSystemBusiness::Init(ini)) return false;
    // The point shop lists the table the base system has just loaded.
    if (desktop != nullptr && !m_pPointShop) {
        auto window = std::make_unique<CUiPointShop>();
        if (!window->Init(this, *desktop)) {
            window->Shutdown();
            if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("shop: the point shop window cannot be built\n");
            return false;
        }
        // The member is set only after Init succeeded, so a non-null m_pPointShop means a usable
        // window.
        m_pPointShop = std::move(window);
    }
    return true;
}

// The open shop and stock pointers lead into data held elsewhere in the system, so they are
// dropped here; with them null the item lookups report no items.
void CGameSystemBusinessClt::Shutdown() {
    if (m_pPointShop) {
        m_pPointShop->Shutdown();
        m_pPointShop.reset();
    }
    ReleaseWindows();
    m_pOpenShop = nullptr;
    m_pOpenStock = nullptr;
}

void CGameSystemBusinessClt::Tick(int32_t ms) {
    CGameSystemBusiness::Tick(ms);
    // The stock's numbers and covers move slowly: a redraw about every fifty
    // ticks keeps them near without redrawing every frame.
    if (m_Random.Rand() % 50 == 0 && m_pFrmShop != nullptr && m_pFrmShop->IsVisible()) RefreshShopGrid();
}

// Stands in for the limited stock of a shop that has none, so m_pOpenStock is set whenever a shop
// is open. The one object is reused and emptied on each call.
SShopStock* CGameSystemBusinessClt::EmptyStock() {
    if (!m_pEmptyStock) m_pEmptyStock = std::make_unique<SShopStock>();
    m_pEmptyStock->items.clear();
    return m_pEmptyStock.get();
}

// Plain items and limited ones share one numbering, the plain ones first. With 30 plain and 5
// limited items the count is 35: indices 0 to 29 are plain and 30 to 34 limited.
int32_t CGameSystemBusinessClt::GetShopItemCount() const {
    if (m_pOpenShop == nullptr) return 0;
    return int32_t(m_pOpenShop->saleItems.size()) + (m_pOpenStock != nullptr ? int32_t(m_pOpenStock->items.size()) : 0);
}

// Copies the item out by its shared index; out may be null when only the item's existence matters.
// The negative test has to precede the cast to size_t, which would turn -1 into a huge index.
bool CGameSystemBusinessClt::GetShopItem(int32_t index, SShopItem* out) const {
    if (m_pOpenShop == nullptr || index < 0) return false;
    const size_t plain = m_pOpenShop->saleItems.size();
    if (size_t(index) < plain) {
        if (out != nullptr) *out = m_pOpenShop->saleItems[size_t(index)];
        return true;
    }
    SLimitItem* limited = GetLimitItem(index);
    if (limited == nullptr) return false;
    if (out != nullptr) *out = limited->spec;
    return true;
}

// Returns null for a plain item as well as for a bad index, and the cart code relies on that to
// tell the two kinds apart. With 30 plain items, index 32 gives limited item 2. The first
// comparison also keeps the unsigned subtraction from wrapping.
SLimitItem* CGameSystemBusinessClt::GetLimitItem(int32_t index) const {
    if (m_pOpenShop == nullptr || m_pOpenStock == nullptr || index < 0) return nullptr;
    const size_t plain = m_pOpenShop->saleItems.size();
    if (size_t(index) < plain || size_t(index) - plain >= m_pOpenStock->items.size()) return nullptr;
    return &m_pOpenStock->items[size_t(index) - plain];
}

// An owner without a shop returns before anything is changed, so a shop already open stays as it
// was. Otherwise the cart is emptied, since its entries are indices into the previous shop, and
// the totals start at zero spent and the full purse left.
bool CGameSystemBusinessClt::Open(uint32_t owner, uint32_t npc, SShopStock* stock) {
    auto found = GetShops().find(int32_t(owner));
    if (found == GetShops().end()) return false;
    m_dwBuyNpc = npc;
    m_pOpenShop = &found->second;
    m_pOpenStock = stock != nullptr ? stock : EmptyStock();
    m_Cart.clear();
    RefreshShopGrid();
    RefreshCart();
    CGameUser* user = User();
    ShowBuyMoney(0, user != nullptr ? user->GetMoney() : 0);
    ShowWindow(m_pFrmShop);
    return true;
}

void CGameSystemBusinessClt::OnOpenNpcShop(uint32_t owner, uint32_t npc) { (void)Open(owner, npc, nullptr); }

// The shop is looked up by owner but its limited stock by NPC, so two NPCs with the same owner
// list the same plain items and keep separate stocks.
void CGameSystemBusinessClt::OnOpenNpcLimitShop(uint32_t owner, uint32_t npc, qv_base::QvMemPacket* packet) {
    if (GetShops().count(int32_t(owner)) == 0) return;
    // The stock is read aside and kept only whole: a broken packet leaves the
    // NPC's stock as it was and opens nothing.
    SShopStock read;
    if (packet == nullptr || !ReadShopStock(*packet, read)) {
        BusinessWarn("s2c_open_npc_limit_shop: the limited stock does not read; the shop stays closed");
        return;
    }
    // The shop and its stock share the 48 cells: entries past them are not kept.
    const size_t plain = GetShops().find(int32_t(owner))->second.saleItems.size();
    // With 40 plain items and 15 limited ones, 55 exceeds 48 and the first 8 limited ones stay.
    // The inner test covers a shop with more than 48 plain items, where the unsigned difference
    // would wrap to a huge size.
    if (read.items.size() + plain > SHOP_MAX_ITEMS) read.items.resize(SHOP_MAX_ITEMS > plain ? SHOP_MAX_ITEMS - plain : 0);
    SShopStock& stock = GetStocks()[int32_t(npc)];
    // Opening another NPC's shop keeps this pointer valid: map nodes stay put.
    stock = std::move(read);
    (void)Open(owner, npc, &stock);
}

// The owner only decides whether the window opens; what is offered comes from the player's own
// bags. Both lists are cleared first because BuildSellableList appends. The NPC is kept apart from
// the one bought from, so each window reports to its own.
void CGameSystemBusinessClt::OnOpenSaleUi(uint32_t owner, uint32_t npc) {
    if (GetShops().count(int32_t(owner)) == 0) return;
    m_dwSaleNpc = npc;
    m_SaleList.clear();
    m_Sellable.clear();
    BuildSellableList();
    RefreshSaleGrid();
    RefreshSaleList();
    CGameUser* user = User();
    ShowSaleMoney(0, user != nullptr ? user->GetMoney() : 0);
    ShowWindow(m_pFrmSale);
}

void CGameSystemBusinessClt::OnPointShopGetPoint(int32_t point, int32_t point2) {
    if (m_pPointShop) m_pPointShop->SetPoint(point);
    m_nPoint = point;
    m_nPoint2 = point2;
}

// Walks the bags and notes the price and runtime id of each item that may be sold, skipping task
// bags and expired ones. The price is fixed at this moment, and the later totals use it.
void CGameSystemBusinessClt::BuildSellableList() {
    CGameUser* user = User();
    CItemContainer* bags = user != nullptr ? user->GetItems() : nullptr;
    if (bags == nullptr) return;
    for (int32_t b = 0; b < bags->GetBagCount(); ++b) {
        CItemBag* bag = bags->GetBag(b);
        if (bag == nullptr || bag->IsTaskBag() || bags->IsBagExpired(b)) continue;
        int32_t seen = 0;
        // Counting the items met ends the scan early: a bag with two items is left as soon as the
        // second is found. Items that cannot be sold count too, because GetItemCount is the number
        // for the whole bag.
        for (int32_t row = 0; row < bag->GetRows() && seen < bag->GetItemCount(); ++row) {
            for (int32_t column = 0; column < bag->GetColumns() && seen < bag->GetItemCount(); ++column) {
                CItemInstance* item = bag->GetItem(row, column);
                if (item == nullptr) continue;
                ++seen;
                if (!bags->CanSellItem(item)) continue;
                // A full list ends the walk over all bags, not just this one.
                if (int32_t(m_Sellable.size()) >= SELLABLE_MAX) return;
                m_Sellable.push_back({CBusinessRule::GetShopPurchasePrice(item), item->m_RuntimeId});
            }
        }
    }
}

// Returns the shared m_Prices, so the result holds only until the next call of this method or of
// SalePrices.
const std::vector<uint32_t>& CGameSystemBusinessClt::CartPrices() {
    m_Prices.clear();
    for (const SBuyEntry& entry : m_Cart) m_Prices.push_back(entry.price);
    return m_Prices;
}

const std::vector<uint32_t>& CGameSystemBusinessClt::SalePrices() {
    m_Prices.clear();
    for (const SSaleEntry& entry : m_SaleList) m_Prices.push_back(entry.price);
    return m_Prices;
}

// Runs the checks from cheap to final and changes the limited stock only once all have passed. A
// refusal leaves the cart as it was, either because nothing was added yet or because the new entry
// is taken off again.
void CGameSystemBusinessClt::AddToCart(int32_t index) {
    CGameUser* user = User();
    SShopItem entry;
    if (user == nullptr || m_pOpenShop == nullptr || !GetShopItem(index, &entry)) return;
    SLimitItem* limited = GetLimitItem(index);
    if (limited != nullptr && limited->stock < 1) return;
    if (int32_t(m_Cart.size()) >= CART_MAX) {
        Post("msg_business_max_buy_one_time");
        return;
    }
    // The price is the one shown now; it stays with the entry.
    std::unique_ptr<CItemInstance> shown = m_Rule.CreateShopItem(entry);
    if (!shown) return;   // no class row: the cell shows nothing to choose
    const uint32_t price = CBusinessRule::GetShopSalePrice(shown.get(), m_pOpenShop->saleRate);
    m_Rule.DeleteItem(shown);
    // Requirements come before money: a player who may not buy hears why.
    if (user->GetForceLevel(ShopItemForceId(entry)) < int32_t(ShopItemForceLevel(entry))) {
        Post("msg_business_no_credit");
        return;
    }
    const int32_t contribution = ShopItemContribution(entry);
    // Zero means no contribution is asked for, so a player without a guild may buy; any other
    // value needs a guild member entry with at least that much.
    if (contribution != 0) {
        const SGuildMember* member = user->GetGuildMember();
        if (member == nullptr || member->m_nContribute < contribution) {
            Post("msg_business_no_contribute");
            return;
        }
    }
    // Added before the money test so that CartPrices covers the whole cart with the new entry.
    // With 1000 money and prices of 300 and 200, rest becomes 500, and the window shows 500 spent
    // and 500 left.
    m_Cart.push_back({price, index});
    uint32_t rest = 0;
    if (!CBusinessRule::SubtractPrices(user->GetMoney(), rest, CartPrices())) {
        m_Cart.pop_back();
        Post("msg_business_no_money");
        return;
    }
    // One slot per entry, whatever would stack: the server places each alone.
    CItemContainer* bags = user->GetItems();
    if (bags == nullptr || bags->GetFreeSlotCount(true, false) < int32_t(m_Cart.size())) {
        m_Cart.pop_back();
        Post("msg_business_bag_full");
        return;
    }
    // The piece is held back locally while it lies in the cart, so the same stock cannot be picked
    // twice; RemoveFromCart returns it.
    if (limited != nullptr) --limited->stock;
    RefreshShopGrid();
    RefreshCart();
    ShowBuyMoney(user->GetMoney() - rest, rest);
    RefreshHint();
}

void CGameSystemBusinessClt::RemoveFromCart(int32_t position) {
    if (position < 0 || position >= int32_t(m_Cart.size())) return;
    // The index is read before the erase because the entry is gone afterwards and the limited
    // stock still has to be found.
    const int32_t index = m_Cart[size_t(position)].index;
    m_Cart.erase(m_Cart.begin() + position);
    if (SLimitItem* limited = GetLimitItem(index)) {
        ++limited->stock;
        // Back at the maximum nothing is left to refill, so the elapsed time restarts: with a
        // maximum of 5, going from 4 to 5 sets it to 0.
        if (limited->stock >= limited->maxStock) {
            limited->stock = limited->maxStock;
            limited->elapsed = 0;
        }
    }
    CGameUser* user = User();
    uint32_t rest = 0;
    if (user == nullptr || !CBusinessRule::SubtractPrices(user->GetMoney(), rest, CartPrices())) return;
    RefreshShopGrid();
    RefreshCart();
    ShowBuyMoney(user->GetMoney() - rest, rest);
    RefreshHint();
}

// Sends ordinary items straight to the sale list and asks first about those of type 1 or 2 or with
// a smithing level. An id not found in the bags skips the question too, and AddToSaleList then
// ignores it unless it is among the sellable items.
void CGameSystemBusinessClt::SellItem(uint32_t item) {
    if (int32_t(m_SaleList.size()) >= SALE_MAX) {
        Post("msg_business_sale_max");
        return;
    }
    CGameUser* user = User();
    CItemContainer* bags = user != nullptr ? user->GetItems() : nullptr;
    CItemInstance* found = bags != nullptr ? bags->FindItem(item) : nullptr;
    const CItemClass* row = found != nullptr ? found->GetItemClass() : nullptr;
    const bool precious = found != nullptr && ((row != nullptr && (row->m_Type == 1 || row->m_Type == 2)) ||
                                               found->m_SmithingLevel != 0);
    if (!precious) {
        AddToSaleList(item);
        return;
    }
    // The box keeps the item it asks about; the answer finds the system anew,
    // so a box left open past the world's end does nothing.
    CGameClient* client = GetGameClient();
    IClientUi* clientUi = client != nullptr ? client->GetUi() : nullptr;
    const char* text = GetMessageText("msg_sale_item_conform");
    CGameWorld* world = GetWorld();
    if (clientUi == nullptr ||
        !clientUi->ShowQuestionBox(
            EBoxOthers::KeepOpen, text != nullptr ? text : "msg_sale_item_conform",
            [world, item] { OnSaleConfirmed(world, item); },
            [] {})) {
        BusinessWarn("the sale confirmation cannot be shown; the item stays unsold");
    }
}

void CGameSystemBusinessClt::OnSaleConfirmed(CGameWorld* world, uint32_t item) {
    if (CGameSystemBusinessClt* self = GetBusinessClient(world)) self->AddToSaleList(item);
}

// Moves an entry from the sellable list to the sale list, so an item is in one of them at a time
// and cannot be offered twice. The limit is tested here as well because a confirmed sale arrives
// later, without passing SellItem's test again.
void CGameSystemBusinessClt::AddToSaleList(uint32_t item) {
    auto found = std::find_if(m_Sellable.begin(), m_Sellable.end(),
                              [item](const SSaleEntry& e) { return e.item == item; });
    if (found == m_Sellable.end() || int32_t(m_SaleList.size()) >= SALE_MAX) return;
    CGameUser* user = User();
    const uint32_t money = user != nullptr ? user->GetMoney() : 0;
    m_SaleList.push_back(*found);
    uint32_t total = 0;
    // The total includes the money already owned: 1000 money with prices of 50 and 70 gives 1120,
    // shown as 120 earned and 1120 in the end. A sum that does not fit is refused and the entry
    // taken back.
    if (!CBusinessRule::SumPrices(money, total, SalePrices())) {
        m_SaleList.pop_back();
        Post("msg_business_money_overflow");
        return;
    }
    // Erased only after the sum was accepted; until then the iterator is still valid, since just
    // m_SaleList has changed.
    m_Sellable.erase(found);
    RefreshSaleGrid();
    RefreshSaleList();
    ShowSaleMoney(total - money, total);
    RefreshHint();
}

void CGameSystemBusinessClt::TakeBackFromSaleList(uint32_t item) {
    auto found = std::find_if(m_SaleList.begin(), m_SaleList.end(),
                              [item](const SSaleEntry& e) { return e.item == item; });
    if (found == m_SaleList.end()) return;
    // The entry is copied before the erase below, which ends the iterator. It goes to the end of
    // the list, not to its former place.
    if (int32_t(m_Sellable.size()) < SELLABLE_MAX) m_Sellable.push_back(*found);
    m_SaleList.erase(found);
    // The rest was under the money ceiling with this item: it still is.
    uint64_t sum = 0;
    for (const SSaleEntry& entry : m_SaleList) sum += entry.price;
    CGameUser* user = User();
    const uint64_t money = user != nullptr ? user->GetMoney() : 0;
    RefreshSaleGrid();
    RefreshSaleList();
    ShowSaleMoney(uint32_t(sum), uint32_t(std::min<uint64_t>(money + sum, UINT32_MAX)));
    RefreshHint();
}

// Sends the cart as shop indices in the shared numbering, plain items first, not as item ids.
// Nothing goes out without an NPC or when the list cannot be written, but the window closes either
// way. The cart itself is emptied by the next Open.
void CGameSystemBusinessClt::Buy() {
    std::vector<int32_t>& ids = m_Scratch;
    ids.clear();
    for (const SBuyEntry& entry : m_Cart) ids.push_back(entry.index);
    m_Packet.BeginWrite();
    if (WriteIdList(m_Packet, ids) && m_dwBuyNpc != 0)
        (void)SendRemoteEvent(0, &g_evc2s_buy_items, m_dwBuyNpc, &m_Packet);
    if (m_pFrmShop != nullptr) m_pFrmShop->Hide();
}

// Unlike Buy, this sends the runtime ids of the player's own items, passed through int32_t because
// the list writer takes signed values. With nothing chosen it only closes the window.
void CGameSystemBusinessClt::Sell() {
    if (m_SaleList.empty()) {
        if (m_pFrmSale != nullptr) m_pFrmSale->Hide();
        return;
    }
    std::vector<int32_t>& ids = m_Scratch;
    ids.clear();
    for (const SSaleEntry& entry : m_SaleList) ids.push_back(int32_t(entry.item));
    m_Packet.BeginWrite();
    if (WriteIdList(m_Packet, ids) && m_dwSaleNpc != 0)
        (void)SendRemoteEvent(0, &g_evc2s_sale_items, m_dwSaleNpc, &m_Packet);
    if (m_pFrmSale != nullptr) m_pFrmSale->Hide();
}

void CGameSystemBusinessClt::OnPointShopOpen() {
    if (m_pPointShop) m_pPointShop->Toggle();
}

void CGameSystemBusinessClt::RequestPointPurchase(int32_t type, int32_t item, int32_t count) {
    (void)SendRemoteEvent(0, &g_evc2s_buy_items_from_point_shop, type, item, count);
}

void CGameSystemBusinessClt::RequestPoint() { (void)SendRemoteEvent(0, &g_evc2s_point_shop_query_point); }

// Gives null without a world, and also when the system registered under that name is not this
// client class, so callers have to test the result.
CGameSystemBusinessClt* GetBusinessClient(CGameWorld* world) {
    return world != nullptr ? dynamic_cast<CGameSystemBusinessClt*>(world->GetGameSystem(CGameSystemBusiness::SYSTEM_NAME)) : nullptr;
}
