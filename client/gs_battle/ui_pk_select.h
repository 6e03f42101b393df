#pragma once
// CUiPkSelect: the PK mode chooser "layWorld.frmPkMode" (one check box per
// mode) and the PK mode indicator of the player's frame "layWorld.frmMainChar"
// (five labels, at most one shown). The battle client owns it, places it
// beside the player's own popup menu and calls UpdatePkMode whenever the
// server sets the player's mode; a box pressed only sends the request.
// Without a desktop the window keeps no widgets and still sets the mode and
// announces it. Main thread only.
#include "qvui_event.h"
#include "ui_game_widget.h"

#include <array>
#include <cstdint>

class CGameCreature;
class CGsBattleClt;
class IClientUi;
namespace ui {
class QvUiCheckButton;
class QvUiDesktop;
class QvUiWidget;
struct SUiEventArgs;
}  // namespace ui

class CUiPkSelect final : public ui::IUiEventReceiver, public IUiGameWidget {
    QV_OBJECT_DECLARE(CUiPkSelect)

public:
    static constexpr int32_t MODES = 5;

    // system borrowed (it owns the window); desktop and clientUi may be null.
    CUiPkSelect(CGsBattleClt& system, ui::QvUiDesktop* desktop, IClientUi* clientUi);
    ~CUiPkSelect() override;
    CUiPkSelect(const CUiPkSelect&) = delete;
    CUiPkSelect& operator=(const CUiPkSelect&) = delete;

    // Finds the eleven widgets (a missing one or one of the wrong kind fails,
    // logged), attaches the boxes' mouse-down handler, hides the frame and
    // puts it above the other widgets. True without a desktop.
    [[nodiscard]] bool Init() override;
    void Refresh() override {}
    void Show() override;
    void Hide() override;
    // Lets every widget go (before the desktop does).
    void Release();
    bool IsShown() const;
    ui::QvUiWidget* GetFrame() const { return m_pFrame; }

    // Sets the creature's PK mode (the local player's when null; nothing
    // without either), checks the mode's box and shows its label only (none
    // for a mode past 4) and, when announcing, names the mode in the chat.
    void UpdatePkMode(uint8_t mode, bool announce, CGameCreature* creature);

    // The boxes' handler: the sender's mode requested, the window hidden.
    void OnMouseDown_Mode(ui::QvUiWidget* sender, ui::SUiEventArgs* args);

private:
    CGsBattleClt& m_System;
    ui::QvUiDesktop* m_pDesktop;
    IClientUi* m_pClientUi;
    bool m_bEscapeJoined = false;
    // One reference each, from Init to Release.
    ui::QvUiWidget* m_pFrame = nullptr;
    std::array<ui::QvUiCheckButton*, MODES> m_apBoxes{};
    std::array<ui::QvUiWidget*, MODES> m_apLabels{};
};
