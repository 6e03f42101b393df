#pragma once
// CWarViewForm: the city war window "layWorld.frmcitywar" of the war client.
// It shows one city as the war information (command 1501) tells it: its
// name, master guild and master, and on three tabs the war time, the
// attacker guilds and the defender guilds. A guild master registers or
// withdraws the guild, asks for the attacker flag, and as master of the
// city's guild allows applicants to defend; every request goes through the
// war system's sender and the window changes only with new information.
// Without a desktop it keeps no widgets. Main thread only.
#include "qvui_event.h"
#include "ui_game_widget.h"

#include <cstdint>
#include <string>

class CGameSystemWar_Clt;
class IClientUi;
namespace ui {
class QvUiDesktop;
class QvUiListBox;
class QvUiWidget;
struct SUiEventArgs;
}  // namespace ui

class CWarViewForm final : public ui::IUiEventReceiver, public IUiGameWidget {
    QV_OBJECT_DECLARE(CWarViewForm)

public:
    enum ETab : int32_t { TAB_TIME = 0, TAB_ATTACKERS = 1, TAB_DEFENDERS = 2 };

    // system borrowed (it owns the window); desktop and clientUi may be null.
    CWarViewForm(CGameSystemWar_Clt& system, ui::QvUiDesktop* desktop, IClientUi* clientUi);
    ~CWarViewForm() override;
    CWarViewForm(const CWarViewForm&) = delete;
    CWarViewForm& operator=(const CWarViewForm&) = delete;

    // Finds the fourteen widgets (a missing one fails, logged), attaches the
    // handlers, titles the lists' columns, joins the Escape set and hides
    // the window on the time tab. True without a desktop.
    [[nodiscard]] bool Init() override;
    // Rebuilds a shown window; a hidden one stays hidden.
    void Refresh() override;
    void Show() override;
    void Hide() override;
    void Release();
    bool IsShown() const;

    void SetWarAreaId(int32_t id) { m_nWarAreaId = id; }
    int32_t GetWarAreaId() const { return m_nWarAreaId; }
    int32_t GetTab() const { return m_nTab; }
    void SelectTab(int32_t tab);
    // Labels, buttons and lists from the war information.
    void FillWindow();

    void OnLClick_Register(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnLClick_Cancel(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    // The cancel box's OK: the withdrawal of the tab the box was opened from.
    void OnConfirmCancel(int32_t tab);

private:
    void OnLClick_Tab(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnLClick_GetFlag(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnHint_Label(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    // The player's guild id when the player masters it; 0 otherwise.
    int64_t MasteredGuild() const;

    CGameSystemWar_Clt& m_System;
    ui::QvUiDesktop* m_pDesktop;
    IClientUi* m_pClientUi;
    bool m_bEscapeJoined = false;
    // One reference each, from Init to Release.
    ui::QvUiWidget* m_pFrame = nullptr;
    ui::QvUiWidget* m_pCityName = nullptr;
    ui::QvUiWidget* m_pMasterGuild = nullptr;
    ui::QvUiWidget* m_pMasterName = nullptr;
    ui::QvUiWidget* m_pWarTime = nullptr;
    ui::QvUiListBox* m_pAttackers = nullptr;
    ui::QvUiListBox* m_pDefenders = nullptr;
    ui::QvUiWidget* m_pGuildImage = nullptr;
    ui::QvUiWidget* m_pTabTime = nullptr;
    ui::QvUiWidget* m_pTabAttackers = nullptr;
    ui::QvUiWidget* m_pTabDefenders = nullptr;
    ui::QvUiWidget* m_pRegister = nullptr;
    ui::QvUiWidget* m_pCancel = nullptr;
    ui::QvUiWidget* m_pGetFlag = nullptr;
    int32_t m_nTab = TAB_TIME;
    int32_t m_nWarAreaId = 0;
};
