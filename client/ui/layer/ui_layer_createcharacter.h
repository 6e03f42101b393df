#pragma once
// UiLayerCreateCharacter: the screen "layCreateChar" on which the player
// makes a new role: school, sex, one of five hair styles and five faces, and
// a name. The create stage holds the choices, shows the model and sends the
// request; the layer shows the choices, passes the clicks on and reports the
// server's answer. Main thread only.
#include "qv_math.h"
#include "qvui_event.h"
#include "ui_game_widget.h"
#include "ui_widget_refs.h"

#include <cstdint>
#include <string_view>

class CGameStageCreateChar;

class UiLayerCreateCharacter final : public ui::IUiEventReceiver, public IUiGameWidget {
    QV_OBJECT_DECLARE(UiLayerCreateCharacter)
public:
    static constexpr int MAX_PARTY = 5;
    static constexpr int LOOK_COUNT = 5;
    static constexpr size_t MIN_NAME_BYTES = 3;
    static constexpr size_t MAX_NAME_BYTES = 16;
    static constexpr int32_t BUTTON_ENABLE_DELAY_MS = 3000;

    // Why a name is refused: none, its length, or a character.
    enum class ENameCheck { Ok, Length, Character };

    UiLayerCreateCharacter() = default;
    ~UiLayerCreateCharacter() override;

    [[nodiscard]] bool Init() override;
    void Refresh() override {}
    void Show() override;
    void Hide() override;

    // The name rules: 3 to 16 bytes; no space, punctuation (except '@'),
    // control byte or 127; a double-byte character passes whole, and a lead
    // byte at the end never reads past it.
    static ENameCheck CheckName(std::string_view name);
    // The position of a model name: (school x 2 + sex) x 5 + index.
    static int ModelIndex(int school, int sex, int index) { return (school * 2 + sex) * LOOK_COUNT + index; }

    void SetSchool(int school);
    void ApplySchoolSex(int school, int sex);

    void OnClick_SchoolLeft(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnClick_SchoolRight(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnClick_Male(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnClick_Female(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnClick_HairLeft(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnClick_HairRight(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnClick_FaceLeft(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnClick_FaceRight(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnClick_Random(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnClick_Accept(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnClick_Return(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnTurnLeft(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnTurnRight(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnTurnStop(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnChar_Name(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnDisconnectOk(ui::QvUiWidget* sender, ui::SUiEventArgs* args);

    void Event_DisconnectServer();
    void Event_CreateRole(int8_t result);
    void Event_ButtonEnable(int32_t widgetId);

    // The message key for a "CreateRole" result; empty for success.
    static const char* CreateRoleKey(int result);
    void SetRandomSeed(int32_t seed) { m_random.SetSeed(seed); }

private:
    CGameStageCreateChar* Stage() const;
    void ShowLooks();

    int m_nState = 0;
    CUiWidgetRefs m_refs;
    ui::QvUiWidget* m_pLayer = nullptr;
    ui::QvUiWidget* m_pLbCharSchool = nullptr;
    ui::QvUiWidget* m_pBtSchoolLeft = nullptr;
    ui::QvUiWidget* m_pBtSchoolRight = nullptr;
    ui::QvUiWidget* m_pCkbMale = nullptr;
    ui::QvUiWidget* m_pCkbFemale = nullptr;
    ui::QvUiWidget* m_pLbHairName = nullptr;
    ui::QvUiWidget* m_pBtCharLeft = nullptr;
    ui::QvUiWidget* m_pBtCharRight = nullptr;
    ui::QvUiWidget* m_pLbHeadName = nullptr;
    ui::QvUiWidget* m_pBtFaceChangeLeft = nullptr;
    ui::QvUiWidget* m_pBtFaceChangeRight = nullptr;
    ui::QvUiWidget* m_pEdbCharName = nullptr;
    ui::QvUiWidget* m_pEdbCharPassword = nullptr;
    ui::QvUiWidget* m_pBtRandomRole = nullptr;
    ui::QvUiWidget* m_pBtAccept = nullptr;
    ui::QvUiWidget* m_pBtReturn = nullptr;
    ui::QvUiWidget* m_pBtNewLeft = nullptr;
    ui::QvUiWidget* m_pBtNewRight = nullptr;
    ui::QvUiWidget* m_pEdbIndex = nullptr;
    qv_base::QvRandom m_random{19790213};
};
