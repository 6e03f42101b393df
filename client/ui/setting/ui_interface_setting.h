#pragma once
// CUiInterfaceSetting: the interface settings window
// "layWorld.frmInterfaceSetting": what the game shows (names, levels and
// bars over creatures, help prompts, the minimap, the shortcut bars, the
// floating combat texts, the small request boxes), one key each of the
// character's settings ini in the sections "interface.basic.*" and
// "interface.advanced.*", on two tabs. OK writes the keys the player changed
// and announces each changed section once with "ConfigChange", in the order
// of the first change. The system menu holds one. Main thread only.
#include "qv_object.h"
#include "qvui_event.h"
#include "ui_attached.h"
#include "ui_widget_refs.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace qv_base {
class QvIni;
}

// One check-box key: 1 when checked, written as "true" or "false".
struct SInterfaceCheckKey {
    const char* szSection;
    const char* szKey;
    const char* szWidget;   // below "layWorld.frmInterfaceSetting."
};

constexpr int INTERFACE_CHECK_KEYS = 36;

// The window's values: every check box, the minimap's visibility and the
// float type (a language key).
struct SInterfaceSettings {
    std::array<bool, INTERFACE_CHECK_KEYS> abChecked{};
    int32_t nMapVisible = 1;   // 1..100
    std::string strFloatType;
    bool operator==(const SInterfaceSettings&) const = default;
};

class CUiInterfaceSetting final : public qv_base::QvObject, public ui::IUiEventReceiver {
    QV_OBJECT_DECLARE(CUiInterfaceSetting)
public:
    static constexpr const char* FORM = "layWorld.frmInterfaceSetting";
    static constexpr const char* DEFAULTS_FILE = "config\\client_user.ini";
    static constexpr const char* MISC_SECTION = "interface.basic.misc";
    static constexpr const char* FLOAT_SECTION = "interface.advanced.floatinfo";
    static constexpr int32_t MAP_VISIBLE_MIN = 1;
    static constexpr int32_t MAP_VISIBLE_MAX = 100;
    static constexpr const char* FLOAT_TYPES[3] = {"msg_float_info1", "msg_float_info2", "msg_float_info3"};
    // The check-box keys in the order OK writes them.
    static const std::array<SInterfaceCheckKey, INTERFACE_CHECK_KEYS>& CheckKeys();

    CUiInterfaceSetting() = default;
    ~CUiInterfaceSetting() override;
    CUiInterfaceSetting(const CUiInterfaceSetting&) = delete;
    CUiInterfaceSetting& operator=(const CUiInterfaceSetting&) = delete;

    // Always true once the window's widgets are found.
    [[nodiscard]] bool Init();
    void Release();
    // Shows the basic tab with the character's current settings.
    void Show();
    void Hide();
    bool IsVisible() const;

    void OnLClick_BasicOpt(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnLClick_SuperOpt(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnLClick_Replay(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    // The locale's defaults into the widgets; nothing saved until OK.
    void OnLClick_DefaultSetting(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnLClick_Ok(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnLClick_Cancel(ui::QvUiWidget* sender, ui::SUiEventArgs* args);

    // The values an ini holds (missing check keys unchecked; the map's
    // visibility kept in 1..100; a float type that names no text is the first).
    static SInterfaceSettings ReadSettings(qv_base::QvIni& ini);
    // Writes what differs from the ini's values, in the save order; answers
    // the sections touched (each once, in the order of the first change) and
    // adds the keys the ini lacks (left unwritten) to missing.
    static std::vector<std::string> WriteSettings(qv_base::QvIni& ini, const SInterfaceSettings& values,
                                                  std::vector<std::string>& missing);
    // The float-type key a list text stands for: the first two texts name
    // their keys, any other text the third.
    static const char* FloatTypeOfText(const std::string& text);

    SInterfaceSettings ReadWidgets() const;
    void WriteWidgets(const SInterfaceSettings& values);

private:
    void ShowBasic(bool basic);

    CUiWidgetRefs m_refs;
    CUiAttached m_attached;
    ui::QvUiWidget* m_pForm = nullptr;
    std::array<ui::QvUiWidget*, INTERFACE_CHECK_KEYS> m_apChecks{};
    ui::QvUiWidget* m_pSlvMapVisible = nullptr;
    ui::QvUiWidget* m_pCbFightInfoFloatType = nullptr;
    ui::QvUiWidget* m_pBtBasicOpt = nullptr;
    ui::QvUiWidget* m_pBtSuperOpt = nullptr;
    ui::QvUiWidget* m_pFrmBasicOpt = nullptr;
    ui::QvUiWidget* m_pFrmSuperOpt = nullptr;
    ui::QvUiWidget* m_pBtReplay = nullptr;
    ui::QvUiWidget* m_pBtDefaultSetting = nullptr;
    ui::QvUiWidget* m_pBtOk = nullptr;
    ui::QvUiWidget* m_pBtCancel = nullptr;
};
