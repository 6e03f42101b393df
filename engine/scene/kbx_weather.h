#pragma once
// Weather: named groups of colour and fog settings bound to rectangular areas
// of the world, kept in "weather.xml" beside the scene file. Where the viewer
// stands inside or near areas the groups get weights, and Blend moves the
// scene's default colours toward them. Main thread only.
#include <cstdint>
#include <list>
#include <memory>
#include <vector>

struct KbxWeatherGroup;

struct KbxWeatherArea {
    float m_fLeft = 0.0f;
    float m_fTop = 0.0f;
    float m_fRight = 0.0f;
    float m_fBottom = 0.0f;
    uint8_t m_byFlag = 1;
    KbxWeatherGroup* m_pGroup = nullptr;
};

struct KbxWeatherGroup {
    char m_szName[28] = {};
    char m_szDesc[100] = {};
    float m_fRange = 100.0f;
    float m_aEnv[3] = {0.3f, 0.3f, 0.3f};
    float m_aEnvObj[3] = {0.3f, 0.3f, 0.3f};
    float m_aSun[3] = {0.3f, 0.3f, 0.3f};
    float m_aSunObj[3] = {0.3f, 0.3f, 0.3f};
    float m_aFog[3] = {0.3f, 0.3f, 0.3f};
    float m_fFogNear = 300.0f;
    float m_fFogFar = 3000.0f;
    bool m_bColors = true;
    std::list<std::unique_ptr<KbxWeatherArea>> m_listAreas;
    bool m_bAreasChanged = true;
    // The result list of a weight query and this group's weight in it.
    KbxWeatherGroup* m_pNextInResult = nullptr;
    float m_fWeight = 0.0f;
};

// r, g, b of a packed colour (bits 16..23, 8..15, 0..7), each / 255.
void MakeVectorFromColor(float out[3], uint32_t color);
// 0xFFRRGGBB of three channels in 0..1 (clamped).
uint32_t KbxPackColor(const float rgb[3], uint8_t alpha = 0xFF);
// A base colour word and a modifier word: operation (bits 30..31) with the
// modifier's colour scaled by its amount (bits 24..29, / 63); 0xFFRRGGBB.
uint32_t KbxApplyColorModifier(uint32_t base, uint32_t modifier);

class KbxWeather {
public:
    KbxWeather() = default;
    KbxWeather(const KbxWeather&) = delete;
    KbxWeather& operator=(const KbxWeather&) = delete;

    // Reads "weather.xml" unless nothing changed since it was read or saved;
    // an unreadable file gives no groups. Always true.
    bool Load(const char* path);
    // Writes the file when something changed. False only when writing failed
    // (then the manager stays modified).
    bool Save(const char* path);

    KbxWeatherGroup* AddGroup(const char* name);
    KbxWeatherArea* AddArea(KbxWeatherGroup* group, float left, float top, float right, float bottom);
    KbxWeatherGroup* FindGroup(const char* name) const;
    bool RemoveGroup(const char* name);
    bool RemoveArea(const char* name, int32_t index);
    static KbxWeatherArea* GetArea(KbxWeatherGroup* group, int32_t index);
    // Replaces text (a buffer of 100) by the first "%s%02d" (1..999) no group has; "----" when none is free.
    void MakeUniqueName(char* text) const;
    void Clear();
    int32_t GetGroupCount() const { return int32_t(m_listGroups.size()); }
    const std::list<std::unique_ptr<KbxWeatherGroup>>& GetGroups() const { return m_listGroups; }
    bool IsModified() const { return m_bModified; }

    // The groups whose areas (or their fringe of the group's range) hold
    // (x, y), each with its weight, linked through m_pNextInResult; null for
    // none. A point d inside its nearest edge weighs min(d / range, 1).
    static KbxWeatherGroup* GetGroupsAt(const std::vector<KbxWeatherArea*>& areas, float x, float y);

    // The defaults blended toward every group of the result list by its weight.
    const KbxWeatherGroup& Blend(uint32_t terrainAmbient, const float terrainSun[3], uint32_t objectAmbient,
                                 const float objectSun[3], uint32_t fogColor, float fogStart, float fogEnd,
                                 const KbxWeatherGroup* list);

private:
    std::list<std::unique_ptr<KbxWeatherGroup>> m_listGroups;
    bool m_bModified = true;
    KbxWeatherGroup m_current;
};
