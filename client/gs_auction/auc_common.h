#pragma once
// What the auction windows share: their widgets found by path, the money
// line and money boxes, the eight-row list with its pages of 48 records and
// scroll offset, and the filling of a row from a listing. The windows keep
// their state in members and show it through their widgets when the
// interface has a desktop; without one they keep the state alone (tests,
// the headless client). Main thread only.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

class CGameNpc;
class CGameUser;
class CItemInstance;
struct SAuctionItem;
namespace ui {
class QvUiDesktop;
class QvUiWidget;
}  // namespace ui

namespace auc {

constexpr int32_t ROWS = 8;
constexpr int32_t PAGE = 48;
constexpr int32_t CHAT_FLAGS_SALE = 0x11;
constexpr int32_t CHAT_FLAGS_COLLECT = 0x12;
constexpr int32_t CHAT_CHANNEL = 7;
constexpr uint32_t WHITE = 0xFFFFFFFF;
constexpr uint32_t RED = 0xFFFF0000;
constexpr const char* EMPTY_SLOT = "ky_004.bmp";
constexpr const char* EMPTY_SLOT_RECT = "3,69,35,101";
constexpr const char* HIGHLIGHT = "ky_014-1.tga";
constexpr const char* HIGHLIGHT_RECT = "0,163,255,203";

// The message text of a key ("" when missing).
const char* Text(const char* key);
// A system chat line of a key (logged when no chat system runs).
void SystemLine(const char* key, int32_t flags);

// The rich text of an amount: gold, silver and copper with their pictures
// from the highest unit that is not 0; the empty rich text for 0.
std::string MoneyLine(uint32_t copper);
// gold, silver, copper texts of an amount.
void SplitMoney(uint32_t copper, std::string& gold, std::string& silver, std::string& copper_);

// Widgets found once by path; a missing one is logged and fails the lot.
class CWidgets {
public:
    ~CWidgets() { ReleaseAll(); }
    bool Find(ui::QvUiDesktop* desktop, const std::vector<std::string>& paths, const char* window);
    ui::QvUiWidget* operator[](size_t i) const { return i < m_Widgets.size() ? m_Widgets[i] : nullptr; }
    bool Bound() const { return !m_Widgets.empty(); }
    void ReleaseAll();

private:
    std::vector<ui::QvUiWidget*> m_Widgets;
};

void SetShown(ui::QvUiWidget* widget, bool shown);
void SetEnabled(ui::QvUiWidget* widget, bool on);
void SetChecked(ui::QvUiWidget* widget, bool on);
bool IsChecked(const ui::QvUiWidget* widget, bool fallback);
void SetHintFlag(ui::QvUiWidget* widget, bool on);
void SetText(ui::QvUiWidget* widget, const std::string& text);
void SetMoneyRich(ui::QvUiWidget* widget, uint32_t copper);
// The highlight picture as the widget's background, or none.
void SetHighlight(ui::QvUiWidget* widget, bool on);
// An edit box: numbers only, at most that many characters.
void SetNumberBox(ui::QvUiWidget* widget, int32_t digits);
// Not editable and without keyboard events.
void SetReadOnly(ui::QvUiWidget* widget);
// The NPC's portrait (its model's head icon) as the widget's background;
// nothing for a model without one.
void ShowNpcPortrait(ui::QvUiWidget* widget, const CGameNpc* npc);

// A group of three money boxes (gold, silver, copper).
struct SMoneyBoxes {
    ui::QvUiWidget* pGold = nullptr;
    ui::QvUiWidget* pSilver = nullptr;
    ui::QvUiWidget* pCopper = nullptr;
    std::string gold, silver, copper;   // without widgets
    void Bind(ui::QvUiWidget* g, ui::QvUiWidget* s, ui::QvUiWidget* c) {
        pGold = g;
        pSilver = s;
        pCopper = c;
    }
    // Reads the three texts, lowers each to its limit and writes back what
    // changed; the amount in copper.
    uint32_t Normalise();
    void Set(uint32_t copper);
    void Clear();
};

enum class ERowKind { Browse, Bid, Sale };

// One row of a list.
struct SAucRow {
    ui::QvUiWidget* pBox = nullptr;
    ui::QvUiWidget* pHighlight = nullptr;
    ui::QvUiWidget* pImage = nullptr;
    ui::QvUiWidget* pName = nullptr;
    ui::QvUiWidget* pLevel = nullptr;   // browse and bid rows
    ui::QvUiWidget* pTime = nullptr;
    ui::QvUiWidget* pPlayer = nullptr;
    ui::QvUiWidget* pBid = nullptr;
    ui::QvUiWidget* pUnique = nullptr;
    const CItemInstance* m_pIns = nullptr;   // borrowed from the listing
    std::string strName, strLevel, strTime, strPlayer;
    uint32_t levelColour = WHITE;
    uint32_t bidMoney = 0, uniqueMoney = 0;
    bool bHighlighted = false;
    bool bBidLowered = false;   // the bid box moved down half its height (no buy-out price)
    int32_t bidTop = 0;         // the bid box's top within the row, as the layout placed it

    void Fill(const SAuctionItem& listing, ERowKind kind, const CGameUser* viewer);
    void Clear(ERowKind kind);
};

// The list state and rows of a form.
struct SAucList {
    std::array<SAucRow, ROWS> rows{};
    int32_t curPage = 0;
    int32_t maxPage = 0;
    int32_t selection = -1;
    int32_t onPage = 0;
    int32_t offset = 0;
    ui::QvUiWidget* pScroll = nullptr;
    ui::QvUiWidget* pNext = nullptr;
    ui::QvUiWidget* pPrev = nullptr;
    bool bNext = false, bPrev = false, bScroll = false;
    int32_t scrollMax = 0;
    int32_t scrollPos = 0;   // without a scroll bar widget

    void Reset();
    // The rows of the list: own lists (browse false) by page, the browse
    // results (the server's page, total for the page count) whole.
    void Fill(const std::vector<SAuctionItem>& list, bool browse, int32_t total, ERowKind kind,
              const CGameUser* viewer);
    // The highlight of the row (-1: none).
    void HighlightRow(int32_t row);
    // The row of a widget (container or image), or -1.
    int32_t RowOf(const ui::QvUiWidget* widget) const;
    // Moves the scroll bar by steps (the wheel) and returns whether it moved.
    void ScrollBy(int32_t steps);
    void ScrollToMin();
};

}  // namespace auc
