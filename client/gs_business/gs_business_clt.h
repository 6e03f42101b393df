#pragma once
// CGameSystemBusinessClt: the client side of the game system "business". It
// opens an NPC's shop (ordinary or with a limited stock that refills between
// the server's messages), keeps the cart of entries to buy and the list of bag
// items to sell, checks each choice against the player's money, bag room,
// force level and guild contribution before the request leaves, and sends
// "c2s_buy_items" and "c2s_sale_items". The server does every purchase and
// sale; its answer arrives as item and money changes of other systems.
// The buy window "layWorld.frmNpcShop" and the sale window
// "layWorld.frmSaleShop" are this object's (gs_business_clt_window.cpp); a
// client without a desktop keeps the state and sends without them.
// Main thread only.
#include "business_rule_clt.h"
#include "gs_business.h"
#include "net_remote_event.h"
#include "qvui_event.h"

#include "qv_math.h"
#include "qv_mem_packet.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CGameUser;
class CItemInstance;
class CUiPointShop;
namespace ui {
class IUiImage;
class QvUiDesktop;
class QvUiWidget;
}  // namespace ui

// One cart entry: the shop's selling price when it was added, and the
// entry's index in the open shop's combined list.
struct SBuyEntry {
    uint32_t price = 0;
    int32_t index = 0;
};

// One item to sell: what the shop pays for it and its runtime id.
struct SSaleEntry {
    uint32_t price = 0;
    uint32_t item = 0;
};

class CGameSystemBusinessClt final : public CGameSystemBusiness, public ui::IUiEventReceiver {
    QV_OBJECT_DECLARE(CGameSystemBusinessClt)

public:
    static constexpr int32_t CART_MAX = 24;
    static constexpr int32_t SALE_MAX = 24;
    static constexpr int32_t SELLABLE_MAX = 72;
    static constexpr int32_t CELLS_PER_PAGE = 24;
    static constexpr int32_t SHOP_PAGES = 2;
    static constexpr int32_t SALE_PAGES = 3;
    static constexpr uint32_t MESSAGE_FLAGS = 0x12;
    static constexpr uint32_t SYSTEM_CHANNEL = 7;
    // Drag marks of the four grids, in the drag record's source field.
    static constexpr uint16_t DRAG_SHOP = 7, DRAG_CART = 8, DRAG_SELLABLE = 9, DRAG_SALE_LIST = 10;

    // Where the system chat lines go; the default is the chat's system messages.
    using Announce = void (*)(const std::string& text, uint32_t flags, uint32_t channel);
    // The local player; the default is the world stage's.
    using UserLookup = CGameUser* (*)();

    CGameSystemBusinessClt();
    ~CGameSystemBusinessClt() override;

    // The windows (when the interface has a desktop; a layout lacking one of
    // their widgets stops the start), then the shop tables.
    bool Init(qv_base::QvIni* ini) override;
    // Restocks every visited limited stock; now and then redraws the open grid.
    void Tick(int32_t ms) override;
    void Shutdown() override;
    int32_t OnSystemCommand(int32_t, int32_t) override { return -1; }

    // The server's events.
    void OnOpenNpcShop(uint32_t owner, uint32_t npc);
    void OnOpenNpcLimitShop(uint32_t owner, uint32_t npc, qv_base::QvMemPacket* packet);
    void OnOpenSaleUi(uint32_t owner, uint32_t npc);
    void OnPointShopGetPoint(int32_t point, int32_t point2);
    // The server opens (or closes) the point shop window.
    void OnPointShopOpen();
    // Asks the server for the point balance (answered by OnPointShopGetPoint).
    void RequestPoint();
    // Asks to buy count units of the item of the point shop's type (both
    // indexes into the point shop table).
    void RequestPointPurchase(int32_t type, int32_t item, int32_t count);
    // The point shop window; null without a desktop.
    CUiPointShop* GetPointShopWindow() const { return m_pPointShop.get(); }

    // The choices; each refusal posts its message and leaves the lists as
    // they were. index: the combined shop index; position: the cart's.
    void AddToCart(int32_t index);
    void RemoveFromCart(int32_t position);
    // A bag item to the sale list; one that needs a confirmation asks first.
    void SellItem(uint32_t item);
    // OK of the sale confirmation: the item joins the sale list of the
    // world's shop client, when there still is one.
    static void OnSaleConfirmed(CGameWorld* world, uint32_t item);
    void AddToSaleList(uint32_t item);
    void TakeBackFromSaleList(uint32_t item);
    // The requests (the buy and sell buttons).
    void Buy();
    void Sell();

    // The combined shop list: the open shop's items, then the open limited
    // stock's. False past the end.
    bool GetShopItem(int32_t index, SShopItem* out) const;
    // The limited entry of a combined index, or null for a plain one.
    SLimitItem* GetLimitItem(int32_t index) const;
    int32_t GetShopItemCount() const;

    const std::vector<SBuyEntry>& GetCart() const { return m_Cart; }
    const std::vector<SSaleEntry>& GetSaleList() const { return m_SaleList; }
    const std::vector<SSaleEntry>& GetSellable() const { return m_Sellable; }
    uint32_t GetBuyNpc() const { return m_dwBuyNpc; }
    uint32_t GetSaleNpc() const { return m_dwSaleNpc; }
    int32_t GetPoint() const { return m_nPoint; }
    int32_t GetPoint2() const { return m_nPoint2; }
    const SNpcShop* GetOpenShop() const { return m_pOpenShop; }
    SShopStock* GetOpenStock() const { return m_pOpenStock; }

    // The windows (gs_business_clt_window.cpp); all null without a desktop.
    ui::QvUiWidget* GetShopWindow() const { return m_pFrmShop; }
    ui::QvUiWidget* GetSaleWindow() const { return m_pFrmSale; }
    ui::QvUiWidget* GetShopCell(int32_t k) const;
    ui::QvUiWidget* GetCartCell(int32_t k) const;
    ui::QvUiWidget* GetSellableCell(int32_t k) const;
    ui::QvUiWidget* GetSaleListCell(int32_t k) const;
    // The combined index a shop cell shows (-1 empty).
    int32_t GetShopCellIndex(int32_t k) const;
    int32_t GetShopPage() const { return m_nShopPage; }
    int32_t GetSalePage() const { return m_nSalePage; }
    void ShowBuyPage(int32_t page);
    void ShowSalePage(int32_t page);

    static void SetAnnounce(Announce announce);
    static void SetUserLookup(UserLookup lookup);
    // The generator of the occasional redraw in the tick (tests seed it).
    qv_base::QvRandom& GetRandom() { return m_Random; }

private:
    CGameUser* User() const;
    static void Post(const char* key);
    void BuildSellableList();
    // The cart's prices, into the reused scratch list.
    const std::vector<uint32_t>& CartPrices();
    const std::vector<uint32_t>& SalePrices();
    SShopStock* EmptyStock();
    bool Open(uint32_t owner, uint32_t npc, SShopStock* stock);

    // The window facet.
    bool BuildWindows(ui::QvUiDesktop& desktop);
    void ReleaseWindows();
    void RefreshShopGrid();
    void RefreshCart();
    void ShowBuyMoney(uint32_t total, uint32_t rest);
    void RefreshSaleGrid();
    void RefreshSaleList();
    void ShowSaleMoney(uint32_t income, uint32_t total);
    void RefreshHint();
    void ShowWindow(ui::QvUiWidget* frame);
    void EmptyShopCell(int32_t k);
    void EmptyCartCell(int32_t k);
    void ShowItemIn(ui::QvUiWidget* cell, const CItemInstance* item);
    void EmptyCell(ui::QvUiWidget* cell);
    int32_t FindCell(const std::vector<ui::QvUiWidget*>& cells, const ui::QvUiWidget* widget) const;
    void BeginDrag(ui::QvUiWidget* cell, uint16_t mark);
    // The drag mark of the widget a DragIn brings, or 0.
    uint16_t DraggedMark(ui::SUiEventArgs* args, ui::QvUiWidget** dragged) const;
    void ItemHint(ui::QvUiWidget* cell, CItemInstance* item, uint32_t price, const SShopItem* need);

    void OnLClick_Buy(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnLClick_CloseShop(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnLClick_ShopPageUp(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnLClick_ShopPageDown(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnClick_ShopItem(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnDragIn_ShopItem(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnDragBegin_ShopItem(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnHint_ShopItem(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnClick_CartItem(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnDragIn_CartItem(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnDragBegin_CartItem(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnHint_CartItem(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnLClick_Sell(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnLClick_CloseSale(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnLClick_SalePageUp(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnLClick_SalePageDown(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnClick_SaleItem(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnDragIn_SaleItem(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnDragBegin_SaleItem(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnHint_SaleItem(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnClick_SaleListItem(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnDragIn_SaleListItem(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnDragBegin_SaleListItem(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnHint_SaleListItem(ui::QvUiWidget* sender, ui::SUiEventArgs* args);

    CNetSysEventClient m_Sender;
    CBusinessRuleClt m_Rule;
    qv_base::QvRandom m_Random{qv_base::QVM_RAND_INITIAL_SEED};
    int32_t m_nPoint = 0;
    int32_t m_nPoint2 = 0;
    uint32_t m_dwBuyNpc = 0;
    uint32_t m_dwSaleNpc = 0;
    std::vector<SBuyEntry> m_Cart;
    std::vector<SSaleEntry> m_SaleList;
    std::vector<SSaleEntry> m_Sellable;
    std::vector<uint32_t> m_Prices;   // scratch of the money checks
    std::vector<int32_t> m_Scratch;   // scratch of the requests' id lists
    const SNpcShop* m_pOpenShop = nullptr;      // of the shop map
    SShopStock* m_pOpenStock = nullptr;         // of the stock map, or the empty one
    std::unique_ptr<SShopStock> m_pEmptyStock;  // an ordinary shop's
    qv_base::QvMemPacket m_Packet{256, 8};      // the requests' lists

    // Widgets (one reference each; cells go with their panels).
    ui::QvUiDesktop* m_pDesktop = nullptr;
    ui::QvUiWidget* m_pFrmShop = nullptr;
    ui::QvUiWidget* m_pFrmSale = nullptr;
    std::vector<ui::QvUiWidget*> m_vecBound;   // named widgets with handlers, released with them
    std::array<ui::QvUiWidget*, 6> m_apShopMoney{};
    std::array<ui::QvUiWidget*, 6> m_apSaleMoney{};
    ui::QvUiWidget* m_pShopPageLabel = nullptr;
    ui::QvUiWidget* m_pSalePageLabel = nullptr;
    std::vector<ui::QvUiWidget*> m_vecShopPanels, m_vecSalePanels;
    ui::QvUiWidget* m_pCartPanel = nullptr;
    ui::QvUiWidget* m_pSaleListPanel = nullptr;
    std::vector<ui::QvUiWidget*> m_vecShopCells, m_vecCartCells, m_vecSellableCells, m_vecSaleListCells;
    ui::IUiImage* m_pImgHighlight = nullptr;
    ui::IUiImage* m_pImgPushed = nullptr;
    // Per cell: a shop cell's display item and combined index; a cart cell's
    // display item; a sellable or sale-list cell's runtime id.
    std::vector<std::unique_ptr<CItemInstance>> m_vecShopItems, m_vecCartItems;
    std::vector<int32_t> m_vecShopCellIndex;
    std::vector<uint32_t> m_vecSellableIds, m_vecSaleListIds;
    int32_t m_nShopPage = 0;
    int32_t m_nSalePage = 0;
    bool m_bEscapeJoined = false;
    std::unique_ptr<CUiPointShop> m_pPointShop;
};

// The world's "business" client, or null.
CGameSystemBusinessClt* GetBusinessClient(CGameWorld* world);
