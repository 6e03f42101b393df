#pragma once
// CUiRollItem: the ten roll windows "layWorld.frmRollItem1".."10". Each shows
// one item the server offers the party's members by rolling: its icon and
// name, a bar with the time left, a roll and a pass button. Every offer is
// answered exactly once: roll, pass, closing the window or the time running
// out (a pass). The lowest free window takes a new offer; an eleventh takes
// window 1, whose offer is then dropped unanswered. The windows own their
// offers. Without a desktop the windows keep the same state undrawn.
// Main thread only.
#include "qvui_event.h"
#include "ui_game_widget.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

class CGsNpcDropClt;
struct SDropItem;
namespace ui {
class QvUiDesktop;
class QvUiProgressBar;
class QvUiWidget;
struct SUiEventArgs;
}  // namespace ui

class CUiRollItem final : public ui::IUiEventReceiver, public IUiGameWidget {
    QV_OBJECT_DECLARE(CUiRollItem)

public:
    static constexpr int32_t SLOTS = 10;

    struct SRollSlot {
        ui::QvUiWidget* pFrame = nullptr;
        ui::QvUiWidget* pItemPic = nullptr;
        ui::QvUiWidget* pItemName = nullptr;
        ui::QvUiWidget* pRoll = nullptr;
        ui::QvUiWidget* pCancel = nullptr;
        ui::QvUiProgressBar* pProgress = nullptr;
        std::unique_ptr<SDropItem> pItem;   // the offer; null when free
        int32_t nRollId = 0;
        bool bRolled = false;
        // The state without a desktop, and what the parts show.
        bool bShown = false;
        double dValue = 1.0;
        std::string strImage;
        std::string strName;
    };

    CUiRollItem(CGsNpcDropClt& owner, ui::QvUiDesktop* desktop);
    ~CUiRollItem() override;

    // Finds the six widgets of each window (a missing one fails, logged) and
    // binds the handlers; the windows start as the layout has them.
    [[nodiscard]] bool Init() override;
    void Refresh() override {}
    void Show() override {}
    void Hide() override {}
    void ReleaseWidgets();

    // Takes an offer (the window owns it); false, nothing taken, for one
    // without an item. The lowest window not shown takes it.
    bool AddRoll(int32_t rollId, std::unique_ptr<SDropItem> item);
    // With now in seconds: windows past their time close (a pass); the
    // others' bars show the share of time left.
    void Tick(uint32_t nowSeconds);

    void OnClickRoll(int32_t slot);
    void OnClickCancel(int32_t slot);
    // The window closed by any means: the offer answered and freed.
    void OnSlotHide(int32_t slot);
    bool OnItemHint(int32_t slot);

    bool IsSlotShown(int32_t slot) const;
    const SRollSlot& GetSlot(int32_t slot) const { return m_aSlots[size_t(slot)]; }

private:
    // The offer becomes the slot's: its icon (with the item tip) and name.
    void SetSlotItem(SRollSlot& slot, std::unique_ptr<SDropItem> item);
    void ShowSlot(int32_t slot);
    void HideSlot(int32_t slot);
    int32_t SlotOf(const ui::QvUiWidget* sender, ui::QvUiWidget* SRollSlot::*part) const;
    void OnFrameHide(ui::QvUiWidget* sender, ui::SUiEventArgs*);
    void OnRollClick(ui::QvUiWidget* sender, ui::SUiEventArgs*);
    void OnCancelClick(ui::QvUiWidget* sender, ui::SUiEventArgs*);
    void OnPicHint(ui::QvUiWidget* sender, ui::SUiEventArgs*);

    CGsNpcDropClt& m_Owner;
    ui::QvUiDesktop* m_pDesktop;
    std::array<SRollSlot, SLOTS> m_aSlots;
};
