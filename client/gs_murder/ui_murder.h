#pragma once
// CUiMurder: the bounty window "layWorld.frmKillerTip" (layout
// "layout/murder.xml"). The bag window opens it for a bounty item (class type
// 71) with the item's runtime id; the player names the target (typed, or
// filled by the friend client's "AddToMurder" entry through
// IBountyNameInput), enters the reward in gold, silver and copper, chooses
// whether his own name is published and confirms: "vuv_murder_apply" goes
// out through the "murder" system's sender. Only money rewards are offered
// (the diamond choice stays disabled). The boxes keep their contents between
// openings. Main thread only.
#include "client_social.h"
#include "qvui_event.h"
#include "ui_game_widget.h"

#include <cstdint>
#include <optional>
#include <string>

namespace ui {
class QvUiDesktop;
class QvUiWidget;
struct SUiEventArgs;
}  // namespace ui
class CGameSystemImp;

class CUiMurder final : public ui::IUiEventReceiver, public IUiGameWidget, public IBountyNameInput {
    QV_OBJECT_DECLARE(CUiMurder)

public:
    static constexpr const char* FRAME = "layWorld.frmKillerTip";
    static constexpr uint32_t BOUNTY_ITEM_TYPE = 71;
    static constexpr uint32_t SYSTEM_CHANNEL = 7;
    static constexpr int32_t GOLD_DIGITS = 4;
    static constexpr int32_t SILVER_DIGITS = 2;
    static constexpr int32_t COPPER_DIGITS = 2;
    enum EWidget : int32_t {
        W_FRAME,
        W_ACCEPT,
        W_CLOSE,
        W_NAME,
        W_GOLD,
        W_SILVER,
        W_COPPER,
        W_DIAMOND,
        W_PAY_MONEY,
        W_PAY_DIAMOND,
        W_ADD_NAME,
        W_ENEMY_LIST,
        W_COUNT
    };

    CUiMurder();   // the class registry's; no desktop
    // system: the "murder" system whose sender the request takes (borrowed).
    CUiMurder(ui::QvUiDesktop& desktop, CGameSystemImp& system);
    ~CUiMurder() override;

    // Binds the twelve widgets (false, all let go, when one is missing),
    // hides the frame, attaches the clicks, limits the boxes, joins the
    // world layer and checks the money choice.
    [[nodiscard]] bool Init() override;
    void Refresh() override {}
    void Show() override;
    void Hide() override;
    bool IsVisible() const;
    void Release();

    void SetItemId(uint32_t runtimeId) { m_dwItemId = runtimeId; }
    uint32_t GetItemId() const { return m_dwItemId; }
    ui::QvUiWidget* GetWidget(EWidget which) const { return which >= 0 && which < W_COUNT ? m_apWidgets[which] : nullptr; }

    // IBountyNameInput: the name box takes the name; false without the window.
    bool SetKillerName(const std::string& name) override;

    // The reward of the money boxes in copper: each box a decimal number
    // (empty 0), summed in 64 bits; none when a box holds anything else or
    // the sum does not fit the request's signed 32-bit field.
    std::optional<int64_t> ReadMoney() const;

    void OnLClick_Accept(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnLClick_Close(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnLClick_EnemyList(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnLClick_PayMoney(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnLClick_PayDiamond(ui::QvUiWidget* sender, ui::SUiEventArgs* args);

private:
    bool IsChecked(EWidget which) const;
    void SetChecked(EWidget which, bool checked);
    void SetDiamondInput(bool on);
    void Tell(const char* key, uint32_t flags);

    ui::QvUiDesktop* m_pDesktop = nullptr;
    CGameSystemImp* m_pSystem = nullptr;
    ui::QvUiWidget* m_apWidgets[W_COUNT] = {};
    uint32_t m_dwItemId = 0;
    bool m_bEscapeJoined = false;
    bool m_bNameInputInstalled = false;
};
