#pragma once
// UiLayerSelectCharacter: the screen "laySelectChar" between login and the
// world: the list of game servers, then up to three roles of the account
// with the buttons to enter, create, delete and go back; the waiting queue;
// and the PIN frame "laySelectChar.frmPin" when the server asks for the
// second password (ui_pin_frame.cpp). The select stage holds the records and
// talks to the servers; the layer shows what it reports and calls it for
// every request. Main thread only.
#include "qvui_event.h"
#include "ui_game_widget.h"
#include "ui_widget_refs.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct SWorldKey;

class CGameStageSelectChar;
struct SRoleInfo;
struct SWorldEntry;

enum EUiLayerSelectCharacterState : int32_t {
    ui_layer_select_character_hide = 0,
    ui_layer_select_character_show = 1,
    ui_layer_select_character_redir = 2,
    ui_layer_select_character_game = 3,
};

class UiLayerSelectCharacter final : public ui::IUiEventReceiver, public IUiGameWidget {
    QV_OBJECT_DECLARE(UiLayerSelectCharacter)
public:
    static constexpr int SLOT_COUNT = 3;
    static constexpr int PIN_DIGITS = 10;
    static constexpr int PIN_CARD_DIGITS = 6;
    static constexpr int32_t PIN_TIMER = 2;
    static constexpr int32_t PIN_TIMER_MS = 30;
    static constexpr int32_t BUTTON_ENABLE_DELAY_MS = 3000;
    static constexpr uint8_t VK_SHIFT = 16;
    static constexpr uint8_t VK_CONTROL = 17;
    static constexpr int32_t KEY_D = 68;

    struct SRoleSlot {
        int nSlot = 0;
        bool bPending = false;
        ui::QvUiWidget* pCheck = nullptr;
        ui::QvUiWidget* pName = nullptr;
        ui::QvUiWidget* pLevel = nullptr;
        ui::QvUiWidget* pPosition = nullptr;
    };

    UiLayerSelectCharacter() = default;
    ~UiLayerSelectCharacter() override;

    [[nodiscard]] bool Init() override;
    void Refresh() override {}
    void Show() override;
    void Hide() override;
    void OnTimer(int32_t timerId) override;

    // The time left before a pending deletion, as the role's position label
    // shows it ("2" + days, hours or minutes); seconds must be > 0.
    static std::string DeletionTimeLeft(int64_t seconds);
    // The level label: "msg_level", the level, a space, the school's name.
    static std::string LevelText(int32_t level, int32_t school);

    // The world list; the preselected line is the key's world when the key
    // found one, else the first.
    void FillServerList(const SWorldKey& preselect);
    void FillRoleList(const int64_t* preselectId);
    void ShowDisconnect();

    // Widget handlers.
    void OnClick_RoleSlot(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnClick_SelSvrOk(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnClick_Return(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnClick_SelectServer(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnClick_CreateRole(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnClick_DelRole(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnDelRoleOk(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnClick_EnterGame(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnTurnLeft(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnTurnRight(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnTurnStop(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnChar_ServerForm(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnChar_RoleForm(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnKeyDown_RoleForm(ui::QvUiWidget* sender, ui::SUiEventArgs* args);

    // Local events.
    void Event_ConnectFailed(int32_t error);
    void Event_ConnectServer();
    void Event_DisconnectServer();
    void Event_Redirection();
    void Event_ReceiveServerInfoList(void* key);
    void Event_ReceivePP(int32_t kind, void* data);
    void Event_ReceiveRoleInfoList(void* id);
    void Event_ButtonEnable(int32_t widgetId);
    void Event_GameWaitting(int32_t position);

    // The PIN frame (ui_pin_frame.cpp).
    void OpenPinFrame(int32_t kind, const uint8_t* data);
    void OnClick_PinOk(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnClick_PinClear(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnClick_PinDigit(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnEnterPinDigit(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnLeavePinDigit(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void RefreshPinInput();
    void UpdatePinPad();
    // The frame's 30 ms timer.
    void OnPinTimer() { UpdatePinPad(); }
    void StopPinTimer();
    // The hexadecimal MD5 of the digits' text; the text is overwritten after.
    static std::string PinAnswer(const std::vector<uint8_t>& digits);
    // The prompt's coordinate text ("A3 C5 E7 ").
    static std::string PinCoordinates(const uint8_t coordinates[3]);
    // The engine's millisecond tick the ring turns by (null: the platform's).
    void SetTickSource(uint32_t (*tick)()) { m_pfnTick = tick; }

    EUiLayerSelectCharacterState GetState() const { return m_eState; }
    const SRoleSlot& GetSlot(int index) const { return m_aSlots[size_t(index)]; }
    const std::vector<uint8_t>& GetPinDigits() const { return m_vecPinDigits; }
    int32_t GetPinKind() const { return m_nPinKind; }
    bool IsPinTimerRunning() const { return m_bPinTimer; }
    int32_t GetPinMarkerX() const { return m_nMarkerX; }
    int32_t GetPinMarkerY() const { return m_nMarkerY; }
    int32_t GetPinMarkerTargetX() const { return m_nMarkerTargetX; }
    int32_t GetPinMarkerTargetY() const { return m_nMarkerTargetY; }
    uint32_t GetPinClock() const { return m_dwRingClock; }

private:
    CGameStageSelectChar* Stage() const;
    bool InitPinFrame();
    void SetPinMarkerTarget(int coordinate);
    void SetEnterButton(bool enable);
    uint32_t Now() const;

    EUiLayerSelectCharacterState m_eState = ui_layer_select_character_hide;
    CUiWidgetRefs m_refs;
    std::array<SRoleSlot, SLOT_COUNT> m_aSlots{};
    ui::QvUiWidget* m_pLayer = nullptr;
    ui::QvUiWidget* m_pFrmSelectCharacter = nullptr;
    ui::QvUiWidget* m_pLbServerName = nullptr;
    ui::QvUiWidget* m_pBtSelectServer = nullptr;
    ui::QvUiWidget* m_pBtCreateRole = nullptr;
    ui::QvUiWidget* m_pBtDelRole = nullptr;
    ui::QvUiWidget* m_pBtEnterGame = nullptr;
    ui::QvUiWidget* m_pBtReturn = nullptr;
    ui::QvUiWidget* m_pLbMask = nullptr;
    ui::QvUiWidget* m_pFrServies = nullptr;
    ui::QvUiWidget* m_pLstServers = nullptr;
    ui::QvUiWidget* m_pBtServiesOk = nullptr;
    ui::QvUiWidget* m_pBtServiesCancel = nullptr;
    ui::QvUiWidget* m_pBtLeft = nullptr;
    ui::QvUiWidget* m_pBtRight = nullptr;
    ui::QvUiWidget* m_pFrmGameWatting = nullptr;
    ui::QvUiWidget* m_pBtWattingClose = nullptr;
    ui::QvUiWidget* m_pLbWaitNumber = nullptr;
    bool m_bShowLocation = false;
    int32_t m_nLineHeight = -1;
    bool m_bDeleteCharacter = true;

    // The PIN frame.
    ui::QvUiWidget* m_pFrmPin = nullptr;
    ui::QvUiWidget* m_pLbPinNumberBg = nullptr;
    ui::QvUiWidget* m_pLbPinX = nullptr;
    ui::QvUiWidget* m_pLbPinY = nullptr;
    ui::QvUiWidget* m_pLbPinIndex = nullptr;
    ui::QvUiWidget* m_pLbPinInput = nullptr;
    ui::QvUiWidget* m_pBtPinOk = nullptr;
    ui::QvUiWidget* m_pBtPinClear = nullptr;
    std::array<ui::QvUiWidget*, PIN_DIGITS> m_apPinDigits{};
    int32_t m_nPinKind = 0;
    uint8_t m_aPinCoordinates[3] = {};
    std::vector<uint8_t> m_vecPinDigits;
    bool m_bPinTimer = false;
    uint32_t m_dwRingClock = 0;
    uint32_t m_dwLastTick = 0;
    bool m_bRotating = true;
    int32_t m_nMarkerTargetX = 0, m_nMarkerTargetY = 0;
    int32_t m_nMarkerX = 0, m_nMarkerY = 0;
    uint32_t (*m_pfnTick)() = nullptr;
};
