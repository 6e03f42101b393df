#pragma once
// The auction frame CUiAuction ("layWorld.frBuyAll") with its three tabs and
// forms: CAucViewForm (browse the server's listings by category and filter,
// bid, buy out), CAucBidForm (the player's bids, display only) and
// CAucSaleForm (put an item or points up for sale, cancel an own listing).
// The frame is owned by the auction client, which opens it for an NPC and
// refreshes it after every list update; the forms read the client's browse
// results and the local player's lists and send their requests through it.
// Main thread only.
#include "auc_common.h"
#include "qvui_event.h"
#include "ui_game_widget.h"

#include <cstdint>
#include <string>
#include <vector>

class CGameNpc;
class CGameSystemAuction_Clt;
class CItemInstance;
class CUiAuction;
struct SAuctionItem;
struct SAuctionQuery;
namespace ui {
class QvUiDesktop;
class QvUiWidget;
struct SUiEventArgs;
struct SUiTreeNode;
}  // namespace ui

// One node of the category tree of "table/auction.csv".
struct SAucCategory {
    std::string path;     // the whole "treeitem" text
    std::string text;     // the message text of its key
    int32_t code = 0;
    int32_t parent = -1;  // index of the parent node, -1 for a top-level one
    ui::SUiTreeNode* node = nullptr;
};

// Reads "treeitem"/"param" rows into nodes; false (error set) for a file
// without the title, a child before its parent, or a path given twice.
bool ParseAuctionCategories(const std::string& text, std::vector<SAucCategory>& out, std::string& error);

class CAucViewForm final : public ui::IUiEventReceiver, public IUiGameWidget {
    QV_OBJECT_DECLARE(CAucViewForm)

public:
    static constexpr int32_t ANY_CATEGORY = 1026;
    static constexpr const char* TABLE = "table/auction.csv";
    struct SChoice {
        const char* key;
        int32_t value;
    };
    static const SChoice QUALITIES[5];
    static const SChoice SCHOOLS[6];

    CAucViewForm() = default;
    ~CAucViewForm() override;
    void SetOwner(CUiAuction* owner) { m_pOwner = owner; }
    [[nodiscard]] bool Init() override;
    void Refresh() override;
    void Show() override;
    void Hide() override;
    bool IsShown() const;
    void ReleaseWidgets();

    // The category tree from a file's text (Init reads "table/auction.csv").
    bool BuildTree(const std::string& text);
    bool IsSingleCategory() const { return m_bSingleCategory; }
    const std::vector<SAucCategory>& Categories() const { return m_Categories; }
    // A node chosen in the tree (index into Categories, -1 none); choosing
    // the remembered one again forgets it.
    void OnSelectCategory(int32_t index);
    int32_t GetCategory() const { return m_nCategory; }

    // The filter boxes (without a desktop the form's own copies).
    void SetFilterTexts(const std::string& name, const std::string& minLevel, const std::string& maxLevel);
    void SetQuality(int32_t index);
    void SetSchool(int32_t index);
    void SetUsableOnly(bool on);
    SAuctionQuery BuildFilter() const;

    void OnSearch();
    void OnNextPage();
    void OnPrevPage();
    void SelectRow(int32_t row);
    void ClearSelection();
    void OnBid();
    void OnBuyOut();
    void OnConfirmBuyOut(uint64_t listingId, uint32_t price);
    void SetBidText(uint32_t amount) { m_BidBoxes.Set(amount); }
    void SetBidTexts(const std::string& gold, const std::string& silver, const std::string& copper);
    uint32_t NormaliseBid() { return m_BidBoxes.Normalise(); }
    void ShowMoney();
    void ResetFilters();
    void ResetList();
    void EnableSearch(bool on);
    void RefreshList();
    // On show and refresh: the auctioneer's portrait on the form and the
    // list refreshed; false (nothing done) without the local player's lists
    // or when the frame's NPC id names no NPC (id 0, a window the scenario
    // opened without an auctioneer, refreshes without a portrait).
    bool RefreshWithNpc();

    bool IsSearchEnabled() const { return m_bSearch; }
    bool IsBidEnabled() const { return m_bBid; }
    bool IsBuyOutEnabled() const { return m_bBuyOut; }
    const auc::SAucList& List() const { return m_List; }
    auc::SAucList& List() { return m_List; }
    const auc::SMoneyBoxes& BidBoxes() const { return m_BidBoxes; }
    const std::string& CountLine() const { return m_strCount; }
    bool IsCountShown() const { return m_bCount; }

private:
    void OnClose(ui::QvUiWidget*, ui::SUiEventArgs*);
    void OnSearchClick(ui::QvUiWidget*, ui::SUiEventArgs*) { OnSearch(); }
    void OnBuyOutClick(ui::QvUiWidget*, ui::SUiEventArgs*) { OnBuyOut(); }
    void OnBidClick(ui::QvUiWidget*, ui::SUiEventArgs*) { OnBid(); }
    void OnNextClick(ui::QvUiWidget*, ui::SUiEventArgs*) { OnNextPage(); }
    void OnPrevClick(ui::QvUiWidget*, ui::SUiEventArgs*) { OnPrevPage(); }
    void OnTreeSelect(ui::QvUiWidget*, ui::SUiEventArgs*);
    void OnRowClick(ui::QvUiWidget* sender, ui::SUiEventArgs*);
    void OnRowWheel(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnRowHint(ui::QvUiWidget* sender, ui::SUiEventArgs*);
    void OnScroll(ui::QvUiWidget*, ui::SUiEventArgs*) { RefreshList(); }
    bool LoadTree();
    void SendBrowse();
    void SetEnabledFlag(int32_t widget, bool& flag, bool on);
    std::string BoxText(int32_t widget, const std::string& own) const;

    CUiAuction* m_pOwner = nullptr;
    auc::CWidgets m_Widgets;
    auc::SAucList m_List;
    auc::SMoneyBoxes m_BidBoxes;
    auc::SMoneyBoxes m_MoneyBoxes;
    std::vector<SAucCategory> m_Categories;
    int32_t m_nCategory = -1;
    bool m_bSingleCategory = false;
    std::string m_strName, m_strMin, m_strMax;   // without a desktop
    int32_t m_nQuality = 0, m_nSchool = 0;
    bool m_bUsable = false;
    bool m_bShown = false;
    bool m_bSearch = true, m_bBid = false, m_bBuyOut = false;
    bool m_bCount = false;
    std::string m_strCount;
    int32_t m_nPortraitNpc = 0;   // the NPC whose portrait the form shows
};

class CAucBidForm final : public ui::IUiEventReceiver, public IUiGameWidget {
    QV_OBJECT_DECLARE(CAucBidForm)

public:
    CAucBidForm() = default;
    ~CAucBidForm() override;
    void SetOwner(CUiAuction* owner) { m_pOwner = owner; }
    [[nodiscard]] bool Init() override;
    void Refresh() override;
    void Show() override;
    void Hide() override;
    bool IsShown() const;
    void ReleaseWidgets();

    void RefreshList();
    // As the browse form's, with the own-bids list.
    bool RefreshWithNpc();
    void SelectRow(int32_t row);
    void OnNextPage();
    void OnPrevPage();
    const auc::SAucList& List() const { return m_List; }
    auc::SAucList& List() { return m_List; }
    const auc::SMoneyBoxes& PriceBoxes() const { return m_Price; }

private:
    void OnClose(ui::QvUiWidget*, ui::SUiEventArgs*);
    void OnNextClick(ui::QvUiWidget*, ui::SUiEventArgs*) { OnNextPage(); }
    void OnPrevClick(ui::QvUiWidget*, ui::SUiEventArgs*) { OnPrevPage(); }
    void OnRowClick(ui::QvUiWidget* sender, ui::SUiEventArgs*);
    void OnRowWheel(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnRowHint(ui::QvUiWidget* sender, ui::SUiEventArgs*);
    void OnScroll(ui::QvUiWidget*, ui::SUiEventArgs*) { RefreshList(); }
    const std::vector<SAuctionItem>* Bids() const;

    CUiAuction* m_pOwner = nullptr;
    auc::CWidgets m_Widgets;
    auc::SAucList m_List;
    auc::SMoneyBoxes m_Price;
    auc::SMoneyBoxes m_Money;
    bool m_bShown = false;
    int32_t m_nPortraitNpc = 0;   // the NPC whose portrait the form shows
};

class CAucSaleForm final : public ui::IUiEventReceiver, public IUiGameWidget {
    QV_OBJECT_DECLARE(CAucSaleForm)

public:
    enum : uint8_t { MODE_ITEM = 0, MODE_POINTS = 1 };
    static const uint8_t HOURS[3];
    static const char* const DIAMONDS[3];

    CAucSaleForm() = default;
    ~CAucSaleForm() override;
    void SetOwner(CUiAuction* owner) { m_pOwner = owner; }
    [[nodiscard]] bool Init() override;
    void Refresh() override;
    void Show() override;
    void Hide() override;
    bool IsShown() const;
    void ReleaseWidgets();

    // The local player's bag item of that runtime id (0: none) on the slot;
    // the previous one's bag slot is unlocked, the new one's locked.
    void PlaceItem(uint32_t runtimeId);
    CItemInstance* GetPlacedItem() const;
    void OnDropWidget(ui::QvUiWidget* dragged);
    void SelectDuration(int32_t index);
    uint8_t GetHours() const { return m_byHours; }
    void SetPointsMode(bool on);
    void ResetMode();
    uint8_t GetMode() const { return m_byMode; }
    void SetDiamond(int32_t index);
    void SetPriceTexts(const std::string& baseGold, const std::string& baseSilver, const std::string& baseCopper,
                       const std::string& uniqueGold, const std::string& uniqueSilver, const std::string& uniqueCopper);
    // Checks the sale and sends it. The key of the refusal shown, "" when
    // the sale went or stopped without a message.
    std::string OnSell();
    void OnCancelAuction();
    void OnConfirmCancel(uint64_t listingId);
    void SelectRow(int32_t row);
    void OnHideForm();
    void EnableSell(bool on);
    bool IsSellEnabled() const { return m_bSell; }
    bool IsCancelEnabled() const { return m_bCancel; }
    uint32_t NormaliseBase() { return m_Base.Normalise(); }
    uint32_t NormaliseUnique() { return m_Unique.Normalise(); }
    void ShowMoney();
    void RefreshList();
    // As the browse form's, with the own listings.
    bool RefreshWithNpc();
    void OnNextPage();
    void OnPrevPage();
    uint32_t GetCharge() const { return m_dwCharge; }
    const auc::SAucList& List() const { return m_List; }
    auc::SAucList& List() { return m_List; }
    const auc::SMoneyBoxes& BaseBoxes() const { return m_Base; }

private:
    void OnClose(ui::QvUiWidget*, ui::SUiEventArgs*);
    void OnNextClick(ui::QvUiWidget*, ui::SUiEventArgs*) { OnNextPage(); }
    void OnPrevClick(ui::QvUiWidget*, ui::SUiEventArgs*) { OnPrevPage(); }
    void OnRowClick(ui::QvUiWidget* sender, ui::SUiEventArgs*);
    void OnRowWheel(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnRowHint(ui::QvUiWidget* sender, ui::SUiEventArgs*);
    void OnScroll(ui::QvUiWidget*, ui::SUiEventArgs*) { RefreshList(); }
    void OnDragIn(ui::QvUiWidget*, ui::SUiEventArgs* args);
    void OnItemHint(ui::QvUiWidget* sender, ui::SUiEventArgs*);
    void OnDiamondCheck(ui::QvUiWidget*, ui::SUiEventArgs*);
    void OnSellClick(ui::QvUiWidget*, ui::SUiEventArgs*) { (void)OnSell(); }
    void OnCancelClick(ui::QvUiWidget*, ui::SUiEventArgs*) { OnCancelAuction(); }
    void OnDurationClick(ui::QvUiWidget* sender, ui::SUiEventArgs*);
    void OnHideFrame(ui::QvUiWidget*, ui::SUiEventArgs*) { OnHideForm(); }
    void ShowCharge();
    void EnableCancel(bool on);
    const std::vector<SAuctionItem>* Own() const;

    CUiAuction* m_pOwner = nullptr;
    auc::CWidgets m_Widgets;
    auc::SAucList m_List;
    auc::SMoneyBoxes m_Base, m_Unique, m_Money;
    uint32_t m_dwItemId = 0;   // the placed item by runtime id (0: none)
    uint32_t m_dwCharge = 0;
    uint8_t m_byHours = 8;
    uint8_t m_byMode = MODE_ITEM;
    int32_t m_nDiamond = 0;
    bool m_bShown = false;
    bool m_bSell = false, m_bCancel = false;
    int32_t m_nPortraitNpc = 0;   // the NPC whose portrait the form shows
};

class CUiAuction final : public ui::IUiEventReceiver, public IUiGameWidget {
    QV_OBJECT_DECLARE(CUiAuction)

public:
    static constexpr const char* FRAME = "layWorld.frBuyAll";
    enum ETab : int32_t { TAB_BROWSE, TAB_BID, TAB_SALE };

    // On the running client's desktop, for the world's auction client (the
    // class registry's factory).
    CUiAuction();
    // desktop may be null; system is borrowed and outlives the frame.
    CUiAuction(ui::QvUiDesktop* desktop, CGameSystemAuction_Clt* system);
    ~CUiAuction() override;
    [[nodiscard]] bool Init() override;
    void Refresh() override;
    void Show() override;
    void Hide() override;
    // A form shows.
    bool IsShown() const;
    void ReleaseWidgets();

    // A tab clicked (the check button toggled itself already).
    void OnClickTab(ETab tab);
    void OnClickBrowseTab() { OnClickTab(TAB_BROWSE); }
    void OnClickBidTab() { OnClickTab(TAB_BID); }
    void OnClickSaleTab() { OnClickTab(TAB_SALE); }
    // The NPC the frame was opened at, when it is one in the world; else null.
    CGameNpc* FindNpc() const;
    // Whether a form can show its list: the auction data is at hand and, when
    // the frame was opened at an NPC, that NPC still is in the world; its
    // portrait goes onto the widget once per NPC (shownNpc: the one shown).
    bool ShowNpcPortraitOn(ui::QvUiWidget* portrait, int32_t& shownNpc) const;
    ETab GetTab() const { return m_eTab; }
    void SetNpcId(int32_t id) { m_nNpcId = id; }
    int32_t GetNpcId() const { return m_nNpcId; }
    // Every frame: the shown form's money boxes normalised, the money shown.
    void TickEntries();

    CAucViewForm* GetViewForm() { return &m_View; }
    CAucBidForm* GetBidForm() { return &m_Bid; }
    CAucSaleForm* GetSaleForm() { return &m_Sale; }
    ui::QvUiDesktop* GetDesktop() const { return m_pDesktop; }
    CGameSystemAuction_Clt* GetSystem() const { return m_pSystem; }
    bool IsFrameShown() const;

private:
    void OnBrowseTab(ui::QvUiWidget*, ui::SUiEventArgs*) { OnClickBrowseTab(); }
    void OnBidTab(ui::QvUiWidget*, ui::SUiEventArgs*) { OnClickBidTab(); }
    void OnSaleTab(ui::QvUiWidget*, ui::SUiEventArgs*) { OnClickSaleTab(); }
    void OnHideFrame(ui::QvUiWidget*, ui::SUiEventArgs*);
    void OnTabFocus(ui::QvUiWidget*, ui::SUiEventArgs*);
    void SelectTab(ETab tab);

    ui::QvUiDesktop* m_pDesktop = nullptr;
    CGameSystemAuction_Clt* m_pSystem = nullptr;
    auc::CWidgets m_Widgets;
    CAucViewForm m_View;
    CAucBidForm m_Bid;
    CAucSaleForm m_Sale;
    int32_t m_nNpcId = 0;
    ETab m_eTab = TAB_BROWSE;
    bool m_bShown = false;
    bool m_bEscapeJoined = false;
};
