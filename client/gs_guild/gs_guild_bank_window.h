#pragma once
// The guild's warehouse ("layWorld.frmGuildWarehouse", layout
// "layout/guild_bank.xml"): two pages of 4 x 6 cells made in code over the
// bank of the player's guild's territory, the bank's money with deposit and
// withdraw through the shared money input, and the history form
// "layWorld.frmHistoryGuild". Every move is a request; the cells change only
// with the server's events, which the guild client forwards here. The window
// closes itself when the player leaves the warehouse NPC. CGuildBankPeers
// answers the bag window for these cells (drops from the bank onto a bag).
// Main thread only.
#include "qvui_event.h"
#include "ui_game_widget.h"
#include "item_window_peers_link.h"

#include <array>
#include <cstdint>
#include <string>

class CGsGuildClt;
class CGuildBank;
class IClientUi;
struct SGuildBankHistoryRecord;
namespace ui {
class IUiImage;
class QvUiDesktop;
class QvUiListBox;
class QvUiWidget;
struct SUiEventArgs;
}  // namespace ui

class CUiGuildBank final : public ui::IUiEventReceiver, public IUiGameWidget {
    QV_OBJECT_DECLARE(CUiGuildBank)

public:
    static constexpr int32_t PAGES = 2;
    static constexpr int32_t ROWS = 4;
    static constexpr int32_t COLUMNS = 6;
    static constexpr int32_t CELLS = PAGES * ROWS * COLUMNS;
    static constexpr int32_t TIMER_HISTORY = 101;   // every 5000 ms
    static constexpr int64_t HISTORY_INTERVAL_MS = 5000;
    static constexpr float NPC_RANGE = 200.0f;
    static constexpr int64_t MONEY_LIMIT = 1999999999;
    static constexpr uint32_t HEADER_COLOR = 0xFFE0E020;
    static constexpr uint32_t TEXT_COLOR = 0xFFE0E0E0;
    static constexpr uint32_t CELL_COLOUR = 0xFF303848;
    // The page containers' place inside the form.
    static constexpr int32_t PAGE_RECT[4] = {19, 78, 236, 226};

    CUiGuildBank(ui::QvUiDesktop& desktop, CGsGuildClt& system, IClientUi* clientUi);
    ~CUiGuildBank() override;

    [[nodiscard]] bool Init() override;
    // With a territory: every cell, the money, the title and the hovered hint.
    void Refresh() override;
    void Show() override;
    void Hide() override;
    void OnTimer(int32_t timerId) override;
    void Release();
    bool IsShown() const;
    bool IsHistoryShown() const;

    // On every guild tick: one tick in 200 (the engine's generator) checks
    // the warehouse NPC and closes the window when the player left it.
    void Tick(int32_t ms);
    void CheckNpc();

    void RefreshCell(int32_t page, int32_t row, int32_t column);
    void RefreshMoney();
    void RefreshHint();
    void RebuildHistory();
    void MarkHistoryStale() { m_bHistoryStale = true; }
    bool IsHistoryStale() const { return m_bHistoryStale; }
    void SetNpcId(int32_t id) { m_nNpcId = id; }
    int32_t GetNpcId() const { return m_nNpcId; }
    // Pages 0 and 1 while the bank has that bag; any other does nothing.
    void ShowPage(int32_t page);
    int32_t GetPage() const { return m_nPage; }

    // The cell widget and the position of a widget (invalid: not a cell).
    ui::QvUiWidget* GetCell(int32_t page, int32_t row, int32_t column) const;
    ui::QvUiWidget* GetPageWidget(int32_t page) const;
    IItemWindowPeers::SCell FindCell(const ui::QvUiWidget* widget) const;
    ui::QvUiListBox* GetHistoryList() const { return m_pHistoryList; }

    // The texts of a history line's money and item columns (and the item's colour).
    static std::string MoneyText(uint32_t copper);
    static std::string ItemText(const SGuildBankHistoryRecord& record, uint32_t& color);
    static uint32_t QualityColor(int32_t quality);

    // The money step of the money input's OK: mode 1 deposits, 2 withdraws.
    void ApplyMoney(int32_t mode, int64_t amount);
    // A take-out into the player's first free bag cell; false: nothing sent.
    bool TakeOut(int32_t page, int32_t row, int32_t column);

    // Handlers.
    void OnFormHide(ui::QvUiWidget*, ui::SUiEventArgs*) {}
    void OnCellRClick(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnCellDragIn(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnCellHint(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnSaveMoney(ui::QvUiWidget*, ui::SUiEventArgs*);
    void OnLoadMoney(ui::QvUiWidget*, ui::SUiEventArgs*);
    void OnMoneyInputOk(ui::QvUiWidget*, ui::SUiEventArgs*);
    void OnPageLeft(ui::QvUiWidget*, ui::SUiEventArgs*);
    void OnPageRight(ui::QvUiWidget*, ui::SUiEventArgs*);
    void OnHistoryClick(ui::QvUiWidget*, ui::SUiEventArgs*);

private:
    bool Bind(const char* path, ui::QvUiWidget*& slot);
    void OpenMoneyInput(int32_t mode);
    void SendHistoryQuery();
    int32_t BagCount() const;

    ui::QvUiDesktop& m_Desktop;
    CGsGuildClt& m_System;
    IClientUi* m_pClientUi;
    ui::QvUiWidget* m_pForm = nullptr;   // one reference each
    ui::QvUiWidget* m_pBtSave = nullptr;
    ui::QvUiWidget* m_pBtLoad = nullptr;
    ui::QvUiWidget* m_pGold = nullptr;
    ui::QvUiWidget* m_pSilver = nullptr;
    ui::QvUiWidget* m_pCopper = nullptr;
    ui::QvUiWidget* m_pTitle = nullptr;
    ui::QvUiWidget* m_pBtHistory = nullptr;
    ui::QvUiWidget* m_pBtLeft = nullptr;
    ui::QvUiWidget* m_pBtRight = nullptr;
    ui::QvUiWidget* m_pPageLabel = nullptr;
    ui::QvUiWidget* m_pHistoryForm = nullptr;
    ui::QvUiListBox* m_pHistoryList = nullptr;
    std::array<ui::QvUiWidget*, PAGES> m_apPages{};
    std::array<ui::QvUiWidget*, CELLS> m_apCells{};
    std::array<std::string, CELLS> m_astrIcons{};   // the icon each cell shows
    ui::IUiImage* m_pHighlight = nullptr;
    ui::IUiImage* m_pPushed = nullptr;
    int32_t m_nNpcId = 0;
    int32_t m_nPage = 0;
    bool m_bHistoryStale = false;
    bool m_bQueried = false;            // no history query yet in this run
    int64_t m_llLastQueryMs = 0;        // the guild clock at the last query
    bool m_bEscape = false;
};

// Stands in front of the bag window's peers and answers for the guild
// warehouse's cells; every other kind goes to the peers that stood there.
class CGuildBankPeers final : public CItemWindowPeersLink {
public:
    explicit CGuildBankPeers(CUiGuildBank& window, CGsGuildClt& system) : m_Window(window), m_System(system) {}
    ~CGuildBankPeers() override { Unlink(); }

    SCell FindGuildWarehouseCell(ui::QvUiWidget* widget) override;
    bool IsGuildWarehouseSlot(const SCell& cell) override;
    bool TakeOutOfGuildWarehouse(const SCell& from, int32_t bag, int32_t row, int32_t column) override;

private:
    CUiGuildBank& m_Window;
    CGsGuildClt& m_System;
};
