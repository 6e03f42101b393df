/*
 * Connects the audio form with the volumes and the 3-D switch. The values travel between the
 * settings file, the widgets and the sound engines as a list without names, so ToList, FromList
 * and ReadWidgets must keep one order: sound, music, 3-D. The shared base class supplies the
 * button and change handlers that Init attaches. Reading, saving, showing and applying are
 * separate steps, each taking or filling such a list.
 */
#include "ui_audio_setting.h"

#include "qv_ini.h"
#include "qv_music.h"
#include "qv_sound.h"
#include "qvui_check_button.h"
#include "qvui_form.h"
#include "qvui_slider.h"
#include "ui_layer_world.h"
#include "ui_main.h"

QV_EVENT_MAP_NONE(CUiAudioSetting)
QV_OBJECT_IMPLEMENT(CUiAudioSetting, CGameSettingComm, 0);

namespace {

// A widget of another type is left alone here, and SliderValue below reads it as 0.
void SetSliderValue(ui::QvUiWidget* widget, int32_t value) {
    if (auto* slider = dynamic_cast<ui::QvUiSliderV*>(widget)) slider->SetValue(value);
}
int32_t SliderValue(const ui::QvUiWidget* widget) {
    const auto* slider = dynamic_cast<const ui::QvUiSliderV*>(widget);
    return slider ? slider->GetValue() : 0;
}

}  // namespace

CUiAudioSetting::~CUiAudioSetting() { Release(); }

bool CUiAudioSetting::Init() {
    if (!m_refs.Find("layWorld.frmAudio", m_pForm)) return false;
    if (UiLayerWorld* world = GetWorldLayer()) world->AddEscWidget(m_pForm);
    // The first missing widget ends Init before any handler is attached; what was found until then
    // stays bound until Release.
    if (!m_refs.Find("layWorld.frmAudio.frmSelect.ckbAroundAudio", m_pCkbAroundAudio) ||
        !m_refs.Find("layWorld.frmAudio.frmSelect.slvAudio", m_pSlvAudio) ||
        !m_refs.Find("layWorld.frmAudio.frmSelect.slvMusic", m_pSlvMusic) ||
        !m_refs.Find("layWorld.frmAudio.btDefaultSetting", m_pBtDefaultSetting) ||
        !m_refs.Find("layWorld.frmAudio.btOk", m_pBtOk) || !m_refs.Find("layWorld.frmAudio.btCancel", m_pBtCancel))
        return false;
    if (auto* form = dynamic_cast<ui::QvUiForm*>(m_pForm)) form->SetEscapeHide(false);
    // Ranges and the check mark are set before the handlers are attached below, so this setup does
    // not count as a change made by the player.
    for (ui::QvUiWidget* widget : {m_pSlvAudio, m_pSlvMusic})
        if (auto* slider = dynamic_cast<ui::QvUiSliderV*>(widget)) slider->SetRange(0, VOLUME_MAX, 0);
    if (auto* check = dynamic_cast<ui::QvUiCheckButton*>(m_pCkbAroundAudio)) check->SetChecked(false);

    // Attached through m_attached, which remembers each handler so that Release can take them all
    // off together.
    m_attached.Attach(m_pBtDefaultSetting->EventLClick, BaseHandler(&CGameSettingComm::OnClick_Default));
    m_attached.Attach(m_pBtOk->EventLClick, BaseHandler(&CGameSettingComm::OnClick_Ok));
    m_attached.Attach(m_pBtCancel->EventLClick, BaseHandler(&CGameSettingComm::OnClick_Cancel));
    for (ui::QvUiWidget* widget : {m_pSlvAudio, m_pSlvMusic}) {
        if (auto* slider = dynamic_cast<ui::QvUiSliderV*>(widget))
            m_attached.Attach(slider->EventChange, BaseHandler(&CGameSettingComm::OnValueChange));
    }
    // The box reports by click while the sliders report by change, so a box set from code does not
    // start a preview by itself.
    m_attached.Attach(m_pCkbAroundAudio->EventLClick, BaseHandler(&CGameSettingComm::OnValueChange));
    ListenSetUser();
    // Comes last because it fills the widgets, which must already be bound and have their ranges.
    Reload();
    return true;
}

void CUiAudioSetting::Release() {
    DropConfirmBox();
    StopListening();
    // The events belong to the widgets, so the handlers come off before the widget references are
    // given up.
    m_attached.DetachAll();
    m_refs.ReleaseAll();
}

bool CUiAudioSetting::IsVisible() const { return m_pForm && m_pForm->IsVisible(); }

void CUiAudioSetting::Show() {
    if (m_pForm) m_pForm->ShowAndFocus();
}

void CUiAudioSetting::Hide() {
    if (m_pForm) m_pForm->Hide();
}

SAudioSettings CUiAudioSetting::ReadSettings(qv_base::QvIni& ini) {
    SAudioSettings values;
    (void)ini.GetInt(SECTION, "Sound", &values.nSound);
    (void)ini.GetInt(SECTION, "Music", &values.nMusic);
    (void)ini.GetBool(SECTION, "3DSound", &values.b3DSound);
    // A volume edited by hand in the file can be out of range; both are clamped here, so the
    // sliders and the engines get values from 0 to VOLUME_MAX.
    values.nSound = SettingClamp(values.nSound, 0, VOLUME_MAX);
    values.nMusic = SettingClamp(values.nMusic, 0, VOLUME_MAX);
    return values;
}

// Goes on after a failed key, so one bad entry does not stop the others; an empty result means
// that everything was set.
std::vector<std::string> CUiAudioSetting::WriteSettings(qv_base::QvIni& ini, const SAudioSettings& values) {
    std::vector<std::string> missing;
    if (!ini.SetInt(SECTION, "Sound", values.nSound)) missing.emplace_back("Sound");
    if (!ini.SetInt(SECTION, "Music", values.nMusic)) missing.emplace_back("Music");
    if (!ini.SetBool(SECTION, "3DSound", values.b3DSound)) missing.emplace_back("3DSound");
    return missing;
}

void CUiAudioSetting::ToList(const SAudioSettings& values, CSettingValueList& out) {
    // The casts make the list entries plain ints, the type FromList takes out again.
    out << int(values.nSound) << int(values.nMusic) << values.b3DSound;
}

// Reads from the list it is given. Save, WriteWidgets and Apply take theirs by value, so the
// caller's list is not affected.
SAudioSettings CUiAudioSetting::FromList(CSettingValueList& values) {
    SAudioSettings out;
    int sound = 0, music = 0;
    values >> sound >> music >> out.b3DSound;
    out.nSound = sound;
    out.nMusic = music;
    return out;
}

void CUiAudioSetting::LoadDefault(CSettingValueList& out) {
    qv_base::QvIni defaults;
    // When the defaults can't be read the list stays as it came in, so the caller can get it back
    // without values.
    if (ReadDefaults(defaults)) ToList(ReadSettings(defaults), out);
}

void CUiAudioSetting::Load(CSettingValueList& out) {
    qv_base::QvIni* config = UserConfig();
    // Without a user file the values come from the defaults built into SAudioSettings, so the list
    // is still filled.
    ToList(config ? ReadSettings(*config) : SAudioSettings{}, out);
}

void CUiAudioSetting::ReadWidgets(CSettingValueList& out) {
    const auto* check = dynamic_cast<const ui::QvUiCheckButton*>(m_pCkbAroundAudio);
    out << int(SliderValue(m_pSlvAudio)) << int(SliderValue(m_pSlvMusic)) << (check && check->IsChecked());
}

bool CUiAudioSetting::Save(CSettingValueList values) {
    const SAudioSettings settings = FromList(values);
    qv_base::QvIni* config = UserConfig();
    if (!config) return false;
    // The base class gets the names of the keys that failed and decides the result.
    return FinishSave(SECTION, WriteSettings(*config, settings));
}

void CUiAudioSetting::WriteWidgets(CSettingValueList values) {
    const SAudioSettings settings = FromList(values);
    // The box first: each slider that moves previews what the widgets show,
    // and a box set last would leave the engine on its old 3-D switch.
    if (auto* check = dynamic_cast<ui::QvUiCheckButton*>(m_pCkbAroundAudio)) check->SetChecked(settings.b3DSound);
    SetSliderValue(m_pSlvAudio, settings.nSound);
    SetSliderValue(m_pSlvMusic, settings.nMusic);
}

void CUiAudioSetting::Apply(CSettingValueList values) {
    const SAudioSettings settings = FromList(values);
    // The list holds percent and the engines take fractions, so 50 becomes 0.5.
    const float sound = float(settings.nSound) / 100.0f;
    const float music = float(settings.nMusic) / 100.0f;
    if (qv_audio::QvSound* engine = qv_audio::QvSound::GetInstance()) {
        // Set only on a difference, as previews call this again and again while a slider moves.
        // The same percent gives the same float, so the exact comparison works for a volume set
        // here before.
        if (engine->GetMasterVolume() != sound) engine->SetMasterVolume(sound);
        if (engine->Get3DSound() != settings.b3DSound) engine->Set3DSound(settings.b3DSound);
    }
    // Sound and music are looked up separately, so either one may be absent without stopping the
    // other.
    if (qv_audio::QvMusic* engine = qv_audio::QvMusic::GetInstance()) {
        if (engine->GetVolume() != music) engine->SetVolume(music);
    }
}
