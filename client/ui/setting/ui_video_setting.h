#pragma once
// CUiVideoSetting: the video settings page "frmVedio": the display mode
// (size, colour depth, refresh rate, full screen) from the graphics device's
// modes, texture and shadow quality, the highlight post-effect, the number
// of players drawn and the camera lock, kept in the section "Graph" of the
// user configuration. It applies the display mode and the post-effect itself
// and asks for confirmation after either, reverting when the countdown ends.
// One instance for the program (GetVideoSetting): the login layer creates,
// initialises and finally deletes it; the system menu shows the same one in
// the world; the user-interface root ticks its countdown. Main thread only.
#include "ui_attached.h"
#include "ui_setting_comm.h"
#include "ui_widget_refs.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qv_base {
class QvIni;
}
namespace qv_graph {
struct QvgDisplayMode;
}

// The page's values, in the order of its value list.
struct SVideoSettings {
    bool bFullScreen = false;
    int32_t nWidth = 1024;
    int32_t nHeight = 768;
    int32_t nColorBits = 32;
    int32_t nRefresh = 60;
    int32_t nTextureLevel = 1;   // 0 low, 1 middle, 2 high
    int32_t nEffectLevel = 1;    // stored only
    int32_t nShadowLevel = 1;
    bool bPostEffect = false;
    int32_t nScreenUserCount = 50;   // 10..50
    bool bCameraLock = true;
    bool operator==(const SVideoSettings&) const = default;
};

class CUiVideoSetting final : public CGameSettingComm {
    QV_OBJECT_DECLARE(CUiVideoSetting)
public:
    static constexpr const char* SECTION = "Graph";
    static constexpr int32_t CONFIRM_SECONDS = 15;
    static constexpr int32_t MIN_LIST_WIDTH = 800;
    static constexpr int32_t MIN_LIST_HEIGHT = 600;
    static constexpr int32_t PEOPLE_MIN = 10;
    static constexpr int32_t PEOPLE_MAX = 50;
    static constexpr int32_t QUALITY_MAX = 2;
    // The largest size, depth and rate a file may ask for.
    static constexpr int32_t DIMENSION_MAX = 16384;
    static constexpr int32_t BITS_MAX = 64;
    static constexpr int32_t REFRESH_MAX = 1000;

    CUiVideoSetting() = default;
    ~CUiVideoSetting() override;

    [[nodiscard]] bool Init() override;
    void Release() override;
    bool IsVisible() const override;
    void Show() override;
    void Hide() override;
    int GetConfirmTime() override { return m_nConfirmSeconds; }
    void LoadDefault(CSettingValueList& out) override;
    void Load(CSettingValueList& out) override;
    void ReadWidgets(CSettingValueList& out) override;
    bool Save(CSettingValueList values) override;
    void WriteWidgets(CSettingValueList values) override;
    void Apply(CSettingValueList values) override;

    // The full-screen box, the size list and the refresh list.
    void OnClick_FullScreen(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnSelect_Size(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnSelect_Refresh(ui::QvUiWidget* sender, ui::SUiEventArgs* args);

    // The section's values, the table's defaults for missing keys, each
    // kept in its widget's range (sizes, depths and rates in sane bounds).
    static SVideoSettings ReadSettings(qv_base::QvIni& ini);
    // Sets the keys the ini holds; the keys it lacks are returned, unset.
    static std::vector<std::string> WriteSettings(qv_base::QvIni& ini, const SVideoSettings& values);
    static void ToList(const SVideoSettings& values, CSettingValueList& out);
    static SVideoSettings FromList(CSettingValueList& values);

    // The list items: "   W*H" then four blanks, or the wide-screen mark
    // for 16:10 and wider; "   R" Hz and four blanks; seven blanks, the bits,
    // the colour mark and four blanks.
    static std::string SizeItem(int32_t width, int32_t height);
    static std::string RefreshItem(int32_t refresh);
    static std::string ColorItem(int32_t bits);
    static const char* QualityText(int32_t level);
    static int32_t QualityLevel(const std::string& text);

private:
    // The device's modes (none without a device), the mode the game runs in
    // among them.
    static std::vector<qv_graph::QvgDisplayMode> DeviceModes();
    // Fills the three lists for a mode. A value the device lacks is shown
    // as the running mode's, else as the list showed it, else as its first
    // item, so no list that has items is left blank.
    void FillDisplayLists(int32_t width, int32_t height, int32_t bits, int32_t refresh);
    void FillRefreshList(const std::vector<qv_graph::QvgDisplayMode>& modes, int32_t width, int32_t height);
    void FillColorList(const std::vector<qv_graph::QvgDisplayMode>& modes, int32_t width, int32_t height,
                       int32_t refresh);
    // The size the list shows; the last size shown when the list has none.
    void ShownSize(int32_t& width, int32_t& height) const;
    void EnableModeLists(bool on);

    CUiWidgetRefs m_refs;
    CUiAttached m_attached;
    ui::QvUiWidget* m_pForm = nullptr;
    ui::QvUiWidget* m_pCbSize = nullptr;
    ui::QvUiWidget* m_pCbColor = nullptr;
    ui::QvUiWidget* m_pCbRefresh = nullptr;
    ui::QvUiWidget* m_pCbTexture = nullptr;
    ui::QvUiWidget* m_pCbShadow = nullptr;
    ui::QvUiWidget* m_pSlvPeople = nullptr;
    ui::QvUiWidget* m_pCkbHighLight = nullptr;
    ui::QvUiWidget* m_pCkbFullScreen = nullptr;
    ui::QvUiWidget* m_pCkbCamera = nullptr;
    ui::QvUiWidget* m_pBtDefaultSetting = nullptr;
    ui::QvUiWidget* m_pBtOk = nullptr;
    ui::QvUiWidget* m_pBtCancel = nullptr;
    ui::QvUiWidget* m_pLbRefresh = nullptr;
    ui::QvUiWidget* m_pLbColor = nullptr;
    int32_t m_nConfirmSeconds = 0;   // set by Apply
    // The mode last shown, read back when a list has nothing to show.
    SVideoSettings m_Shown;
};

// The program's one video page, made on first use.
CUiVideoSetting* GetVideoSetting();
// The page when it exists; never makes one.
CUiVideoSetting* FindVideoSetting();
// Deletes the page (the login layer, when it goes).
void ReleaseVideoSetting();

// The integer a text begins with (leading blanks skipped, an optional sign,
// digits up to the first other character; 0 without digits; saturated).
int StrToInt(const std::string& text);
