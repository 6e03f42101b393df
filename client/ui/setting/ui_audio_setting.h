#pragma once
// CUiAudioSetting: the sound settings page "layWorld.frmAudio": the volume
// of the sound effects and of the music (0 to 100) and the 3-D sound switch,
// kept in the section "Audio" of the user configuration and put into the
// sound and music engines (muted engines keep them too). A settings page of
// CGameSettingComm; the system menu holds one. Main thread only.
#include "ui_attached.h"
#include "ui_setting_comm.h"
#include "ui_widget_refs.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qv_base {
class QvIni;
}

// The page's values, in the order of its value list.
struct SAudioSettings {
    int32_t nSound = 0;     // 0..100
    int32_t nMusic = 0;     // 0..100
    bool b3DSound = false;
    bool operator==(const SAudioSettings&) const = default;
};

class CUiAudioSetting final : public CGameSettingComm {
    QV_OBJECT_DECLARE(CUiAudioSetting)
public:
    static constexpr const char* SECTION = "Audio";
    static constexpr int32_t VOLUME_MAX = 100;

    CUiAudioSetting() = default;
    ~CUiAudioSetting() override;

    [[nodiscard]] bool Init() override;
    void Release() override;
    bool IsVisible() const override;
    void Show() override;
    void Hide() override;
    int GetConfirmTime() override { return 0; }
    void LoadDefault(CSettingValueList& out) override;
    void Load(CSettingValueList& out) override;
    void ReadWidgets(CSettingValueList& out) override;
    bool Save(CSettingValueList values) override;
    void WriteWidgets(CSettingValueList values) override;
    void Apply(CSettingValueList values) override;

    // The section's values (missing keys 0, 0, false; volumes kept in 0..100).
    static SAudioSettings ReadSettings(qv_base::QvIni& ini);
    // Sets the keys the ini holds; the keys it lacks are returned, unset.
    static std::vector<std::string> WriteSettings(qv_base::QvIni& ini, const SAudioSettings& values);
    static void ToList(const SAudioSettings& values, CSettingValueList& out);
    static SAudioSettings FromList(CSettingValueList& values);

private:
    CUiWidgetRefs m_refs;
    CUiAttached m_attached;
    ui::QvUiWidget* m_pForm = nullptr;
    ui::QvUiWidget* m_pCkbAroundAudio = nullptr;
    ui::QvUiWidget* m_pSlvAudio = nullptr;
    ui::QvUiWidget* m_pSlvMusic = nullptr;
    ui::QvUiWidget* m_pBtDefaultSetting = nullptr;
    ui::QvUiWidget* m_pBtOk = nullptr;
    ui::QvUiWidget* m_pBtCancel = nullptr;
};
