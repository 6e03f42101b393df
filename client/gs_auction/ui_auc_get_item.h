#pragma once
// CUiAucGetItem: the collection window "layWorld.frmAucGet", in which the
// player collects the items and money the auction house keeps for him (the
// storage list of his SAuctionUserData), eight entries a page. The auction
// client opens it for an NPC and closes it when the player walks away.
// Main thread only.
#include "auc_common.h"
#include "qvui_event.h"
#include "ui_game_widget.h"

#include <array>
#include <cstdint>
#include <string>

class CGameSystemAuction_Clt;
class CItemInstance;
struct SAuctionStorageItem;
namespace ui {
class QvUiDesktop;
class QvUiWidget;
struct SUiEventArgs;
}  // namespace ui

class CUiAucGetItem final : public ui::IUiEventReceiver, public IUiGameWidget {
    QV_OBJECT_DECLARE(CUiAucGetItem)

public:
    static constexpr const char* FRAME = "layWorld.frmAucGet";
    static constexpr int32_t SLOTS = 8;
    static constexpr int32_t SECONDS_PER_DAY = 86400;

    struct SSlot {
        ui::QvUiWidget* pBox = nullptr;
        ui::QvUiWidget* pHighlight = nullptr;
        ui::QvUiWidget* pImage = nullptr;
        ui::QvUiWidget* pName = nullptr;
        ui::QvUiWidget* pDesc = nullptr;
        ui::QvUiWidget* pTime = nullptr;
        uint32_t m_dwMoney = 0;
        const CItemInstance* m_pIns = nullptr;   // borrowed from the list
        std::string strIcon, strName, strDesc, strTime;
        bool Holds() const { return m_dwMoney != 0 || m_pIns != nullptr; }
    };

    CUiAucGetItem();
    // desktop may be null; system is borrowed and outlives the window.
    CUiAucGetItem(ui::QvUiDesktop* desktop, CGameSystemAuction_Clt* system);
    ~CUiAucGetItem() override;
    [[nodiscard]] bool Init() override;
    void Refresh() override;
    void Show() override;
    void Hide() override;
    bool IsShown() const;
    void ReleaseWidgets();

    void SetNpcId(int32_t id) { m_nNpcId = id; }
    int32_t GetNpcId() const { return m_nNpcId; }
    void Fill();
    void SelectSlot(int32_t slot);
    void OnGet();
    void OnNext();
    void OnPrev();
    int32_t GetPage() const { return m_nPage; }
    int32_t GetSelection() const { return m_nSelection; }
    bool IsGetEnabled() const { return m_bGet; }
    bool IsNextShown() const { return m_bNext; }
    bool IsPrevShown() const { return m_bPrev; }
    const SSlot& GetSlot(int32_t i) const { return m_aSlots[size_t(i)]; }
    // The time label's text for a limit time at now (seconds since 1970).
    static std::string DaysLeftText(uint32_t limitTime, uint32_t now);

private:
    void OnSlotClick(ui::QvUiWidget* sender, ui::SUiEventArgs*);
    void OnSlotHint(ui::QvUiWidget* sender, ui::SUiEventArgs*);
    void OnHideFrame(ui::QvUiWidget*, ui::SUiEventArgs*);
    void OnGetClick(ui::QvUiWidget*, ui::SUiEventArgs*) { OnGet(); }
    void OnNextClick(ui::QvUiWidget*, ui::SUiEventArgs*) { OnNext(); }
    void OnPrevClick(ui::QvUiWidget*, ui::SUiEventArgs*) { OnPrev(); }
    void FillSlot(SSlot& slot, const SAuctionStorageItem* entry, uint32_t now);
    void Deselect();
    void AfterHide();

    ui::QvUiDesktop* m_pDesktop = nullptr;
    CGameSystemAuction_Clt* m_pSystem = nullptr;
    auc::CWidgets m_Widgets;
    std::array<SSlot, SLOTS> m_aSlots{};
    int32_t m_nNpcId = 0;
    int32_t m_nPage = 0;
    int32_t m_nSelection = -1;
    bool m_bShown = false;
    bool m_bGet = false, m_bNext = false, m_bPrev = false;
    bool m_bEscapeJoined = false;
};
