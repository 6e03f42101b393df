// Fuzz target: the settings pages reading any config.ini text (the sound
// and video pages' sections) and any character settings text (the interface
// page's sections), and any defaults file as the pages' Default buttons read
// it. Every value lands in its widget's range, a value list gives the values
// back, and what a page saves reads back the same, in the document and
// through its text. The input is the three texts, split at NUL bytes.
#include "qv_fuzz_files.h"
#include "qv_ini.h"
#include "ui_audio_setting.h"
#include "ui_interface_setting.h"
#include "ui_video_setting.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

bool Reload(qv_base::QvIni& ini, qv_base::QvIni& again) {
    const std::string text = ini.ToString();
    return again.LoadFromString(text.c_str());
}

void CheckRanges(const SAudioSettings& a, const SVideoSettings& v, const SInterfaceSettings& i) {
    if (a.nSound < 0 || a.nSound > 100 || a.nMusic < 0 || a.nMusic > 100) std::abort();
    if (v.nTextureLevel < 0 || v.nTextureLevel > 2 || v.nShadowLevel < 0 || v.nShadowLevel > 2) std::abort();
    if (v.nEffectLevel < 0 || v.nEffectLevel > 2) std::abort();
    if (v.nScreenUserCount < 10 || v.nScreenUserCount > 50) std::abort();
    if (v.nWidth < 1 || v.nHeight < 1 || v.nColorBits < 1 || v.nRefresh < 0) std::abort();
    if (i.nMapVisible < 1 || i.nMapVisible > 100) std::abort();
    bool known = false;
    for (const char* key : CUiInterfaceSetting::FLOAT_TYPES) known |= i.strFloatType == key;
    if (!known) std::abort();
}

}  // namespace

// The defaults file, read as a page's Default button reads it: the values
// it gives land in their widgets' ranges.
void CheckDefaults(const std::string& text) {
    qv_fuzz::MemoryFileSystem files;
    files.files[CGameSettingComm::DEFAULTS_FILE] = text;
    // A file that does not read gives no values (the pages keep theirs).
    CSettingValueList list;
    CUiAudioSetting audioPage;
    audioPage.LoadDefault(list);
    if (list.IsEmpty()) return;
    const SAudioSettings audio = CUiAudioSetting::FromList(list);
    CUiVideoSetting videoPage;
    videoPage.LoadDefault(list);
    if (list.IsEmpty()) std::abort();   // the same file read for the other page
    qv_base::QvIni none;
    CheckRanges(audio, CUiVideoSetting::FromList(list), CUiInterfaceSetting::ReadSettings(none));
    if (!list.IsEmpty()) std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find('\0');
    const std::string configText = input.substr(0, split);
    const size_t second = split == std::string::npos ? std::string::npos : input.find('\0', split + 1);
    const std::string roleText =
        split == std::string::npos ? std::string() : input.substr(split + 1, second == std::string::npos ? second : second - split - 1);
    CheckDefaults(second == std::string::npos ? std::string() : input.substr(second + 1));
    qv_base::QvIni config;
    qv_base::QvIni role;
    (void)config.LoadFromString(configText.c_str());
    (void)role.LoadFromString(roleText.c_str());

    const SAudioSettings audio = CUiAudioSetting::ReadSettings(config);
    const SVideoSettings video = CUiVideoSetting::ReadSettings(config);
    const SInterfaceSettings face = CUiInterfaceSetting::ReadSettings(role);
    CheckRanges(audio, video, face);

    CSettingValueList list;
    CUiAudioSetting::ToList(audio, list);
    if (!(CUiAudioSetting::FromList(list) == audio) || !list.IsEmpty()) std::abort();
    CUiVideoSetting::ToList(video, list);
    if (!(CUiVideoSetting::FromList(list) == video) || !list.IsEmpty()) std::abort();

    // Saved, then read again: from the document and from its text.
    (void)CUiAudioSetting::WriteSettings(config, audio);
    (void)CUiVideoSetting::WriteSettings(config, video);
    std::vector<std::string> missing;
    (void)CUiInterfaceSetting::WriteSettings(role, face, missing);
    if (!(CUiAudioSetting::ReadSettings(config) == audio) || !(CUiVideoSetting::ReadSettings(config) == video) ||
        !(CUiInterfaceSetting::ReadSettings(role) == face))
        std::abort();
    qv_base::QvIni config2;
    qv_base::QvIni role2;
    if (!Reload(config, config2) || !Reload(role, role2)) return 0;   // a text the reader refuses as a whole
    if (!(CUiAudioSetting::ReadSettings(config2) == audio) || !(CUiVideoSetting::ReadSettings(config2) == video) ||
        !(CUiInterfaceSetting::ReadSettings(role2) == face))
        std::abort();
    return 0;
}
