#pragma once
// The warehouse windows of the bank client (layout "layout/bank.xml"):
// - CUiBank, "layWorld.frmWarehouse": the main bag's 24 cells (made in code),
//   the stored money with deposit and withdraw through the shared money input,
//   the six rented-bag buttons and the title; it closes itself when the player
//   leaves the keeper. It owns CUiBankUltraBag.
// - CUiBankUltraBag, "layWorld.frmWarebag": one rented bag's 12 cells and its
//   lease line; an expired bag shows its items but takes no drags or drops.
// - CUiBankUltraSelect, "layWorld.frmAddbag": which rented bag a rent item
//   takes (new or renewed).
// - CUiBankValid, "layWorld.frmWareHousePass", and CUiBankPwdSet,
//   "layWorld.frmWareHousePassSet": the masked password entries; what they
//   send is a proof (bank_password.h), the typed text is wiped after use.
// Every move is a request: the windows change only with the server's events.
// Each window binds its widgets by path, joins the world layer's Escape set
// and lets every widget go when it is deleted. Main thread only.
#include "misc_formatter.h"
#include "qvui_event.h"
#include "res_language.h"
#include "ui_game_widget.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace ui {
class IUiImage;
class QvUiDesktop;
class QvUiWidget;
struct SUiEventArgs;
}  // namespace ui
class CGsBankClt;
class CUiBankUltraBag;

// A warehouse position (bag, row, column); all -1 when none.
struct SBankCell {
    int32_t bag = -1, row = -1, column = -1;
    bool IsValid() const { return bag >= 0 && row >= 0 && column >= 0; }
};

// What the cell windows share: the two cell pictures cut from "ky_007".
class CBankCellImages {
public:
    ~CBankCellImages();
    void Load(ui::QvUiDesktop& desktop);
    void Release();
    ui::IUiImage* highlight = nullptr;
    ui::IUiImage* pushed = nullptr;
};

class CUiBank final : public ui::IUiEventReceiver, public IUiGameWidget {
    QV_OBJECT_DECLARE(CUiBank)

public:
    static constexpr int32_t ROWS = 4;
    static constexpr int32_t COLUMNS = 6;
    static constexpr int32_t BAG_BUTTONS = 6;
    static constexpr int32_t TIMER_REFRESH = 101;   // every 30 s, shown or not
    static constexpr float KEEPER_RANGE = 200.0f;
    static constexpr const char* BAG_ICON = "ic_it068";
    static constexpr uint32_t CELL_COLOUR = 0xFF303848;

    CUiBank();   // the class registry's; no desktop
    CUiBank(ui::QvUiDesktop& desktop, CGsBankClt& system);
    ~CUiBank() override;

    [[nodiscard]] bool Init() override;
    void Refresh() override;
    void Show() override;
    void Hide() override;
    void OnTimer(int32_t timerId) override;
    bool IsVisible() const;
    void Release();

    void RefreshCell(int32_t bag, int32_t row, int32_t column);
    void RefreshMoney();
    void RefreshHint();
    // Runs on one world tick in 200 (the engine's generator): closes the
    // window when the keeper is gone, out of range or will not talk.
    void CheckKeeper();
    // The cell's position (bag 0), or none for any other widget.
    SBankCell FindCell(const ui::QvUiWidget* widget) const;
    // The bag buttons: index 0..5, checked or not; every other unchecked.
    void SelectBag(int32_t index, bool checked);

    void SetKeeperId(uint32_t id) { m_nKeeperId = id; }
    uint32_t GetKeeperId() const { return m_nKeeperId; }
    CUiBankUltraBag* GetUltraBag() const { return m_pUltraBag.get(); }
    ui::QvUiWidget* GetFrame() const { return m_pFrame; }
    ui::QvUiWidget* GetCell(int32_t row, int32_t column) const;
    ui::QvUiWidget* GetBagButton(int32_t index) const;

    // Handlers.
    void OnHide_Warehouse(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnLClick_Bag(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnRClick_Item(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnDragIn_Item(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnHint_Item(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnLClick_SaveMoney(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnLClick_LoadMoney(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnMoneyInputOk(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    // The money step of OnMoneyInputOk: mode 1 deposits, 2 withdraws.
    void ApplyMoney(int32_t mode, int64_t amount);

private:
    void OpenMoneyInput(int32_t mode);

    ui::QvUiDesktop* m_pDesktop = nullptr;
    CGsBankClt* m_pSystem = nullptr;
    ui::QvUiWidget* m_pFrame = nullptr;   // one reference each
    ui::QvUiWidget* m_pBtnSave = nullptr;
    ui::QvUiWidget* m_pBtnLoad = nullptr;
    ui::QvUiWidget* m_pLbGold = nullptr;
    ui::QvUiWidget* m_pLbSilver = nullptr;
    ui::QvUiWidget* m_pLbCopper = nullptr;
    ui::QvUiWidget* m_pLbTitle = nullptr;
    std::array<ui::QvUiWidget*, BAG_BUTTONS> m_apBagButtons{};
    std::array<ui::QvUiWidget*, ROWS * COLUMNS> m_apCells{};
    std::array<std::string, ROWS * COLUMNS> m_astrIcons{};
    std::array<bool, BAG_BUTTONS> m_abBagIcon{};
    CBankCellImages m_Images;
    std::unique_ptr<CUiBankUltraBag> m_pUltraBag;
    uint32_t m_nKeeperId = 0;
    bool m_bEscapeJoined = false;
};

class CUiBankUltraBag final : public ui::IUiEventReceiver, public IUiGameWidget {
    QV_OBJECT_DECLARE(CUiBankUltraBag)

public:
    static constexpr int32_t ROWS = 2;
    static constexpr int32_t COLUMNS = 6;
    static constexpr uint32_t COLOUR_RUNNING = 0xFFE0E0E0;
    static constexpr uint32_t COLOUR_EXPIRED = 0xFFE01111;

    CUiBankUltraBag();
    CUiBankUltraBag(ui::QvUiDesktop& desktop, CGsBankClt& system, CUiBank& bank);
    ~CUiBankUltraBag() override;

    [[nodiscard]] bool Init() override;
    void Refresh() override;
    void Show() override;
    void Hide() override;
    bool IsVisible() const;
    void Release();

    // index 0..5: rented bag index + 1.
    void ShowBag(int32_t index);
    void HideBag(int32_t index);
    int32_t GetShownIndex() const { return m_nShownIndex; }
    void RefreshCell(int32_t bag, int32_t row, int32_t column);
    SBankCell FindCell(const ui::QvUiWidget* widget) const;
    ui::QvUiWidget* GetFrame() const { return m_pFrame; }
    ui::QvUiWidget* GetCell(int32_t row, int32_t column) const;
    ui::QvUiWidget* GetLeaseLine() const { return m_pLbTime; }

    void OnHide_Warebag(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnRClick_Item(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnDragIn_Item(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnHint_Item(ui::QvUiWidget* sender, ui::SUiEventArgs* args);

private:
    ui::QvUiDesktop* m_pDesktop = nullptr;
    CGsBankClt* m_pSystem = nullptr;
    CUiBank* m_pBank = nullptr;
    ui::QvUiWidget* m_pFrame = nullptr;
    ui::QvUiWidget* m_pLbTime = nullptr;
    std::array<ui::QvUiWidget*, ROWS * COLUMNS> m_apCells{};
    std::array<std::string, ROWS * COLUMNS> m_astrIcons{};
    CBankCellImages m_Images;
    int32_t m_nShownIndex = -1;
    bool m_bEscapeJoined = false;
};

class CUiBankUltraSelect final : public ui::IUiEventReceiver, public IUiGameWidget {
    QV_OBJECT_DECLARE(CUiBankUltraSelect)

public:
    static constexpr int32_t SLOTS = 6;

    CUiBankUltraSelect();
    CUiBankUltraSelect(ui::QvUiDesktop& desktop, CGsBankClt& system);
    ~CUiBankUltraSelect() override;

    [[nodiscard]] bool Init() override;
    void Refresh() override;
    void Show() override;
    void Hide() override;
    bool IsVisible() const;
    void Release();

    void SetRentItemId(uint32_t id) { m_nRentItemId = id; }
    uint32_t GetRentItemId() const { return m_nRentItemId; }
    ui::QvUiWidget* GetButton(int32_t slot) const;
    ui::QvUiWidget* GetLabel(int32_t slot) const;

    void OnLClick_Bag(ui::QvUiWidget* sender, ui::SUiEventArgs* args);

private:
    ui::QvUiDesktop* m_pDesktop = nullptr;
    CGsBankClt* m_pSystem = nullptr;
    ui::QvUiWidget* m_pFrame = nullptr;
    std::array<ui::QvUiWidget*, SLOTS> m_apButtons{};
    std::array<ui::QvUiWidget*, SLOTS> m_apLabels{};
    uint32_t m_nRentItemId = 0;
    bool m_bEscapeJoined = false;
};

class CUiBankValid final : public ui::IUiEventReceiver, public IUiGameWidget {
    QV_OBJECT_DECLARE(CUiBankValid)

public:
    CUiBankValid();
    CUiBankValid(ui::QvUiDesktop& desktop, CGsBankClt& system);
    ~CUiBankValid() override;

    [[nodiscard]] bool Init() override;
    void Refresh() override {}
    void Show() override;
    void Hide() override;
    bool IsVisible() const;
    void Release();
    ui::QvUiWidget* GetEntry() const { return m_pEdtPass; }
    ui::QvUiWidget* GetOk() const { return m_pBtOk; }

    void OnLClick_OK(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnHide_Pass(ui::QvUiWidget* sender, ui::SUiEventArgs* args);

private:
    ui::QvUiDesktop* m_pDesktop = nullptr;
    CGsBankClt* m_pSystem = nullptr;
    ui::QvUiWidget* m_pFrame = nullptr;
    ui::QvUiWidget* m_pEdtPass = nullptr;
    ui::QvUiWidget* m_pBtOk = nullptr;
    bool m_bEscapeJoined = false;
};

class CUiBankPwdSet final : public ui::IUiEventReceiver, public IUiGameWidget {
    QV_OBJECT_DECLARE(CUiBankPwdSet)

public:
    CUiBankPwdSet();
    CUiBankPwdSet(ui::QvUiDesktop& desktop, CGsBankClt& system);
    ~CUiBankPwdSet() override;

    [[nodiscard]] bool Init() override;
    void Refresh() override {}
    void Show() override;
    void Hide() override;
    bool IsVisible() const;
    void Release();
    ui::QvUiWidget* GetOld() const { return m_pEdtOld; }
    ui::QvUiWidget* GetNew() const { return m_pEdtNew; }
    ui::QvUiWidget* GetRepeat() const { return m_pEdtRepeat; }
    ui::QvUiWidget* GetOk() const { return m_pBtOk; }

    void OnLClick_OK(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnLClick_Clear(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnHide_PassSet(ui::QvUiWidget* sender, ui::SUiEventArgs* args);

private:
    void ClearEntries();

    ui::QvUiDesktop* m_pDesktop = nullptr;
    CGsBankClt* m_pSystem = nullptr;
    ui::QvUiWidget* m_pFrame = nullptr;
    ui::QvUiWidget* m_pEdtOld = nullptr;
    ui::QvUiWidget* m_pEdtNew = nullptr;
    ui::QvUiWidget* m_pEdtRepeat = nullptr;
    ui::QvUiWidget* m_pBtOk = nullptr;
    ui::QvUiWidget* m_pBtClear = nullptr;
    bool m_bEscapeJoined = false;
};

// Helpers the window sources share.
namespace bank_ui {
// Binds the widget at the path (one reference); false, logged, when missing.
bool Find(ui::QvUiDesktop* desktop, const char* path, ui::QvUiWidget*& slot);
// Drops the reference and nulls the slot.
void Drop(ui::QvUiWidget*& widget);
// Draws an item cell of a warehouse position; answers whether it holds an item.
bool DrawItemCell(ui::QvUiWidget* cell, std::string& shownIcon, int32_t bag, int32_t row, int32_t column);
// The hovered cell's hint rebuilt when it is one of the cells.
void RefreshHovered(ui::QvUiDesktop* desktop, ui::QvUiWidget* const* cells, size_t count);
// The first free slot of the player's bags; false when none.
bool FreeBagSlot(int32_t* bag, int32_t* row, int32_t* column);
// A drop of a bag window slot onto a warehouse cell: the task and
// storage checks, then the request. False when nothing went out.
bool DepositFromBag(CGsBankClt& system, ui::QvUiWidget* dragged, const SBankCell& target);
// The warehouse item's tooltip as the widget's hint.
void ItemHint(ui::QvUiWidget* sender, const SBankCell& cell);
// Detaches the cells' handlers, takes them off the frame and lets them go.
void DropCells(ui::QvUiWidget* frame, ui::QvUiWidget** cells, size_t count);
// The dragged widget of a drop.
ui::QvUiWidget* Dragged(ui::SUiEventArgs* args);
// A picture by name, with or without its extension (null: none loads).
ui::IUiImage* LoadPicture(ui::QvUiDesktop& desktop, const char* name);
// Enables or disables a widget.
void SetEnabled(ui::QvUiWidget* widget, bool on);
// The key's language text (the key itself when missing) filled by the typed
// formatter, cut to fit a buffer of `capacity` bytes with its terminator.
template <class... A>
std::string FormatKey(size_t capacity, const char* key, const A&... args) {
    const char* text = GetMessageText(key);
    CFormatter formatter(text != nullptr ? text : key);
    (formatter.Arg(args), ...);
    std::string out = formatter.Str();
    if (out.size() >= capacity) out.resize(capacity - 1);
    return out;
}
}  // namespace bank_ui
