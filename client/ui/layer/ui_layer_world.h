#pragma once
// UiLayerWorld: the in-game layer "layWorld" shown while the world stage is
// active. It gives the layer its own small widgets (the seven system buttons,
// the network-status icon, the sun and moon of the minimap with the
// time-of-day hint, the level-up guide button), turns keys into game events
// (the ESC chain, then the key bindings) and raises a binding's command text
// as a declared event (ExecuteEvent), and holds the in-game windows. Main
// thread only.
#include "client_world_layer.h"
#include "qvui_event.h"
#include "ui_character.h"
#include "ui_character_attrib.h"
#include "ui_game_widget.h"
#include "ui_level_up_guide.h"
#include "ui_map.h"
#include "ui_minimap_hint.h"
#include "ui_money_input.h"
#include "ui_npc_dialog.h"
#include "ui_pet.h"
#include "ui_popmenu.h"
#include "ui_shortcut.h"
#include "ui_system_menu.h"
#include "ui_scene_hint.h"
#include "ui_widget_refs.h"
#include "ui_world_map.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class CGameUser;

class UiLayerWorld final : public ui::IUiEventReceiver, public IUiGameWidget, public IUiWorldLayer {
    QV_OBJECT_DECLARE(UiLayerWorld)
public:
    static constexpr int SYSTEM_BUTTON_COUNT = 7;
    static constexpr int32_t TIMER_NET_STATUS = 2;     // user value 1: every second
    static constexpr int32_t TIMER_DAY_NIGHT = 3;      // user value 2: every minute
    static constexpr int32_t NET_STATUS_MS = 1000;
    static constexpr int32_t DAY_NIGHT_MS = 60000;
    static constexpr uint8_t KEY_ESCAPE = 27;
    static constexpr int MAX_EVENT_ARGS = 8;
    struct SImageRect {
        int32_t left, top, right, bottom;
    };
    // The network icon's pictures in "ky_004": good, fair, poor.
    static constexpr SImageRect NET_GOOD{240, 81, 255, 117};
    static constexpr SImageRect NET_FAIR{240, 45, 255, 80};
    static constexpr SImageRect NET_POOR{209, 81, 224, 117};

    UiLayerWorld() = default;
    ~UiLayerWorld() override;

    [[nodiscard]] bool Init() override;
    void Refresh() override {}
    void Show() override;
    void Hide() override;
    void OnTimer(int32_t timerId) override;

    void Tick(int32_t ms);
    void Render();
    // Both answer 1: the world layer takes every key it is given.
    int OnKeyDown(uint8_t key);
    int OnKeyUp(uint8_t key);
    // Raises the event a command text names ("ToggleItem()", "Shortcut(1,2)")
    // with the key state first; false for a text that names no declared event
    // or does not fill its arguments.
    bool ExecuteEvent(int32_t keyState, const char* command);
    void UpdateSystemButtonHints();

    // The ESC window set: frames hidden by Escape. Each holds a reference;
    // a frame that was destroyed is dropped.
    void AddEscWidget(ui::QvUiWidget* widget) override;
    void RemoveEscWidget(ui::QvUiWidget* widget) override;
    void RegisterFrame(const char* path) override;
    int SetPromptMsg(const char* text) override;
    size_t GetEscWidgetCount() const { return m_listEscWidgets.size(); }

    // Picture of the icon for a round-trip time (ms): 0 good, 1 fair, 2 poor.
    static int NetStatusLevel(uint32_t roundTripMs);
    void UpdateNetStatusIcon();
    void UpdateDayNight();
    int GetNetStatusLevel() const { return m_nNetLevel; }

    void OnSystemButtonClick(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnHint_NetStatus(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnHint_Time(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnLevUpGuideClick(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnQuitClick(ui::QvUiWidget* sender, ui::SUiEventArgs* args);

    void OnDisconnect();
    void OnToggleSystem(int32_t state);
    void OnSetUser(void* user);
    void OnCreLevelUp(void* creature);

    bool IsShown() const { return m_nShown != 0; }
    CGameUser* GetUser() const { return m_pUser; }
    // The minimap panel and the minimap's hover hint.
    CUiMap& GetMap() { return m_Map; }
    CUiMinimapHint& GetMinimapHint() { return m_MinimapHint; }
    CUiNpcDialog& GetNpcDialog() { return m_NpcDialog; }
    CUiHelp& GetHelp() { return m_SystemMenu.GetHelp(); }
    CUiSystemMenu& GetSystemMenu() { return m_SystemMenu; }
    CUiLevelUpGuide& GetLevelUpGuide() { return m_Guide; }
    // The portrait frames with the current target, and the popup menu.
    CUiCharacter& GetCharacter() { return m_Character; }
    const CUiCharacter& GetCharacter() const { return m_Character; }
    CUIPopmenu& GetPopmenu() { return m_Popmenu; }
    CUiMoneyInput& GetMoneyInput() { return m_MoneyInput; }
    CUiShortcut& GetShortcut() { return m_Shortcut; }
    CUiCharacterAttrib& GetAttrib() { return m_Attrib; }
    CUiPet& GetPet() { return m_Pet; }
    CUiCtrlPet& GetCtrlPet() { return m_CtrlPet; }
    CUiWorldMap& GetWorldMap() { return m_WorldMap; }
    CUiSceneHint& GetSceneHint() { return m_SceneHint; }

private:
    // Hides the visible frames of the ESC set; true when one was hidden.
    bool HideEscWindows();

    int m_nShown = 0;
    CUiMap m_Map;
    CUiMinimapHint m_MinimapHint;
    CUiNpcDialog m_NpcDialog;
    CUiSystemMenu m_SystemMenu;
    CUiLevelUpGuide m_Guide;
    CUiCharacter m_Character;
    CUIPopmenu m_Popmenu;
    CUiMoneyInput m_MoneyInput;
    CUiShortcut m_Shortcut;
    CUiCharacterAttrib m_Attrib;
    CUiPet m_Pet;
    CUiCtrlPet m_CtrlPet;
    CUiWorldMap m_WorldMap;
    CUiSceneHint m_SceneHint;
    CUiWidgetRefs m_refs;
    ui::QvUiWidget* m_pLayer = nullptr;
    std::array<ui::QvUiWidget*, SYSTEM_BUTTON_COUNT> m_apSystemButtons{};
    ui::QvUiWidget* m_pLbNetStatus = nullptr;
    ui::QvUiWidget* m_pBtLevUpGuide = nullptr;
    ui::QvUiWidget* m_pLbSun = nullptr;
    ui::QvUiWidget* m_pLbNight = nullptr;
    std::vector<ui::QvUiWidget*> m_listEscWidgets;   // one reference each
    int32_t m_nLastToggleSystem = 0;
    int m_nNetLevel = 0;
    bool m_bTimersRunning = false;
    CGameUser* m_pUser = nullptr;                     // set by "SetUser"
};
