/*
 * Answers the area managers' questions from the engine's clocks, file system, music player and war
 * system, and passes titles and head icons to callbacks installed from outside. A service or
 * callback that is absent gives false, 0 or no action, so the managers can run before the world
 * layer exists.
 */
#include "present_area_host.h"

#include "gs_war.h"
#include "qv_clock.h"
#include "qv_file.h"
#include "qv_math.h"
#include "qv_music.h"
#include "res_language.h"

uint32_t CPresentAreaEngineHost::NowSeconds() const { return qv_base::qvNowSeconds; }
uint32_t CPresentAreaEngineHost::NowMs() const { return qv_base::qvNowTick; }

bool CPresentAreaEngineHost::MusicFileExists(const char* file) {
    qv_base::QvFile* files = qv_base::qvGetEngineFileSystem();
    return files != nullptr && files->FileExists((std::string("music\\") + file).c_str());
}

bool CPresentAreaEngineHost::PlayMusic(const char* file) {
    qv_audio::QvMusic* music = qv_audio::QvMusic::GetInstance();
    return music != nullptr && music->Play(file, false);
}

void CPresentAreaEngineHost::ShowAreaTitle(const char* text) {
    if (m_fnShowTitle) m_fnShowTitle(text);
}

bool CPresentAreaEngineHost::IsWarZone(int32_t zone) {
    CGameSystemWar* war = GetWarSystem();
    return war != nullptr && war->IsWarZone(zone);
}

std::string CPresentAreaEngineHost::MessageText(const char* key) { return GetMessageText(key); }

int32_t CPresentAreaEngineHost::RandRange(int32_t upper, int32_t lower) { return qv_base::qvmRandRange(upper, lower); }

uint32_t CPresentAreaEngineHost::LoadHeadIcon(const char* name) { return m_fnLoadImage ? m_fnLoadImage(name) : 0; }

// Handle 0 is what a failed load returns, so there is nothing to give back for it.
void CPresentAreaEngineHost::ReleaseHeadIcon(uint32_t handle) {
    if (m_fnReleaseImage && handle != 0) m_fnReleaseImage(handle);
}

CPresentAreaEngineHost& PresentAreaEngineHost() {
    // Made on the first call and the same object afterwards, so callbacks installed once serve
    // later callers.
    static CPresentAreaEngineHost host;
    return host;
}
