#include "kbx_weather.h"

#include "kbxb_scene.h"
#include "qv_xml.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

void MakeVectorFromColor(float out[3], uint32_t color) {
    out[0] = float((color >> 16) & 0xFF) / 255.0f;
    out[1] = float((color >> 8) & 0xFF) / 255.0f;
    out[2] = float(color & 0xFF) / 255.0f;
}

namespace {

uint32_t ToByte(float value) {
    // NaN and out-of-range channels end up inside 0..255.
    if (!(value > 0.0f)) return 0;
    if (value >= 255.0f) return 255;
    return uint32_t(value);
}

void Copy3(float out[3], const float in[3]) { std::copy(in, in + 3, out); }

void Mix(float value[3], const float toward[3], float w) {
    for (int32_t i = 0; i < 3; ++i) value[i] = value[i] * (1.0f - w) + toward[i] * w;
}

// "0x"/"0X" and hex digits, else decimal; a missing attribute reads 0.
uint32_t ParseColor(const qv_base::QvXmlNode& node, const char* name) {
    const char* text = node.FindAttribute(name);
    if (text == nullptr) return 0;
    while (*text == ' ') ++text;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) return uint32_t(std::strtoul(text + 2, nullptr, 16));
    return uint32_t(std::strtoul(text, nullptr, 10));
}

bool ParseBool(const qv_base::QvXmlNode& node, const char* name) {
    const char* text = node.FindAttribute(name);
    if (text == nullptr) return false;
    std::string lower(text);
    for (char& c : lower) c = char(std::tolower(uint8_t(c)));
    if (lower == "true") return true;
    if (lower == "false") return false;
    return std::strtol(text, nullptr, 0) != 0;
}

// Copies at most size - 1 characters and terminates.
void CopyText(char* out, size_t size, const char* text) {
    const size_t length = text != nullptr ? std::min(std::strlen(text), size - 1) : 0;
    if (length != 0) std::memcpy(out, text, length);
    out[length] = 0;
}

std::string Format(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof(text), format, value);
    return text;
}

std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof(text), "0x%X", value);
    return text;
}

}  // namespace

uint32_t KbxPackColor(const float rgb[3], uint8_t alpha) {
    return (uint32_t(alpha) << 24) | (ToByte(rgb[0] * 255.0f) << 16) | (ToByte(rgb[1] * 255.0f) << 8) |
           ToByte(rgb[2] * 255.0f);
}

uint32_t KbxApplyColorModifier(uint32_t base, uint32_t modifier) {
    const float amount = float((modifier >> 24) & 0x3F) / 63.0f;
    const uint32_t operation = modifier >> 30;
    uint32_t out = 0xFF000000;
    for (int32_t shift = 0; shift <= 16; shift += 8) {
        const float c = float((base >> shift) & 0xFF);
        const float m = float((modifier >> shift) & 0xFF);
        float value = 0.0f;
        switch (operation) {
        case 0: value = c + amount * m; break;
        case 1: value = c - amount * m; break;
        case 2: value = (1.0f - amount) * c + amount * m; break;
        default: value = m; break;
        }
        out |= ToByte(std::round(value)) << shift;
    }
    return out;
}

KbxWeatherGroup* KbxWeather::AddGroup(const char* name) {
    auto group = std::make_unique<KbxWeatherGroup>();
    CopyText(group->m_szName, sizeof(group->m_szName), name);
    m_listGroups.push_back(std::move(group));
    m_bModified = true;
    return m_listGroups.back().get();
}

KbxWeatherArea* KbxWeather::AddArea(KbxWeatherGroup* group, float left, float top, float right, float bottom) {
    if (group == nullptr) return nullptr;
    auto area = std::make_unique<KbxWeatherArea>();
    area->m_fLeft = left;
    area->m_fTop = top;
    area->m_fRight = right;
    area->m_fBottom = bottom;
    area->m_pGroup = group;
    group->m_listAreas.push_back(std::move(area));
    group->m_bAreasChanged = true;
    m_bModified = true;
    return group->m_listAreas.back().get();
}

KbxWeatherGroup* KbxWeather::FindGroup(const char* name) const {
    for (auto& group : m_listGroups)
        if (std::strcmp(group->m_szName, name) == 0) return group.get();
    return nullptr;
}

bool KbxWeather::RemoveGroup(const char* name) {
    auto it = std::find_if(m_listGroups.begin(), m_listGroups.end(),
                           [&](auto& group) { return std::strcmp(group->m_szName, name) == 0; });
    if (it == m_listGroups.end()) return false;
    m_listGroups.erase(it);
    m_bModified = true;
    return true;
}

KbxWeatherArea* KbxWeather::GetArea(KbxWeatherGroup* group, int32_t index) {
    if (group == nullptr || index < 0) return nullptr;
    for (auto& area : group->m_listAreas)
        if (index-- == 0) return area.get();
    return nullptr;
}

bool KbxWeather::RemoveArea(const char* name, int32_t index) {
    KbxWeatherGroup* group = FindGroup(name);
    KbxWeatherArea* area = GetArea(group, index);
    if (area == nullptr) return false;
    group->m_listAreas.remove_if([&](auto& item) { return item.get() == area; });
    m_bModified = true;
    return true;
}

void KbxWeather::MakeUniqueName(char* text) const {
    char base[100];
    CopyText(base, sizeof(base), text);
    for (int32_t i = 1; i <= 999; ++i) {
        char candidate[100];
        std::snprintf(candidate, sizeof(candidate), "%.96s%02u", base, unsigned(i) % 1000u);
        // Group names hold 27 characters: compare as they would be stored.
        char stored[28];
        CopyText(stored, sizeof(stored), candidate);
        if (FindGroup(stored) == nullptr) {
            CopyText(text, 100, candidate);
            return;
        }
    }
    CopyText(text, 100, "----");
}

void KbxWeather::Clear() {
    m_listGroups.clear();
    m_bModified = true;
}

bool KbxWeather::Load(const char* path) {
    if (!m_bModified) return true;
    Clear();
    qv_base::QvXmlDoc doc;
    if (path == nullptr || !doc.LoadFromFile(path) || doc.GetRoot() == nullptr) return true;
    for (const qv_base::QvXmlNode* node = doc.GetRoot()->GetFirstChild(); node; node = node->GetNextSibling()) {
        if (!node->IsElement() || std::strcmp(node->GetName(), "group") != 0) continue;
        const char* name = node->FindAttribute("name");
        KbxWeatherGroup* group = AddGroup(name != nullptr ? name : "");
        group->m_fRange = node->GetAttributeFloat("range");
        CopyText(group->m_szDesc, sizeof(group->m_szDesc), node->FindAttribute("desc"));
        group->m_bColors = ParseBool(*node, "colors");
        MakeVectorFromColor(group->m_aEnv, ParseColor(*node, "env"));
        MakeVectorFromColor(group->m_aSun, ParseColor(*node, "sun"));
        if (node->FindAttribute("envo") != nullptr) MakeVectorFromColor(group->m_aEnvObj, ParseColor(*node, "envo"));
        else Copy3(group->m_aEnvObj, group->m_aEnv);
        if (node->FindAttribute("suno") != nullptr) MakeVectorFromColor(group->m_aSunObj, ParseColor(*node, "suno"));
        else Copy3(group->m_aSunObj, group->m_aSun);
        MakeVectorFromColor(group->m_aFog, ParseColor(*node, "fog"));
        group->m_fFogNear = node->GetAttributeFloat("fornear");
        group->m_fFogFar = node->GetAttributeFloat("forfar");
        for (const qv_base::QvXmlNode* child = node->GetFirstChild(); child; child = child->GetNextSibling()) {
            if (!child->IsElement() || std::strcmp(child->GetName(), "area") != 0) continue;
            float left = child->GetAttributeFloat("left");
            float top = child->GetAttributeFloat("top");
            float right = child->GetAttributeFloat("right");
            float bottom = child->GetAttributeFloat("bottom");
            if (right < left) std::swap(left, right);
            if (bottom < top) std::swap(top, bottom);
            AddArea(group, left, top, right, bottom);
        }
    }
    m_bModified = true;
    return true;
}

bool KbxWeather::Save(const char* path) {
    if (!m_bModified) return true;
    qv_base::QvXmlDoc doc;
    qv_base::QvXmlNode* root = doc.CreateRoot("weather");
    root->SetAttribute("GroupCnt", Hex(uint32_t(m_listGroups.size())).c_str());
    for (auto& group : m_listGroups) {
        qv_base::QvXmlNode* node = root->AddElement("group");
        node->SetAttribute("name", group->m_szName);
        node->SetAttribute("range", Format("%.3f", group->m_fRange).c_str());
        node->SetAttribute("desc", group->m_szDesc);
        node->SetAttribute("colors", group->m_bColors ? "true" : "false");
        node->SetAttribute("env", Hex(KbxPackColor(group->m_aEnv)).c_str());
        node->SetAttribute("sun", Hex(KbxPackColor(group->m_aSun)).c_str());
        node->SetAttribute("envo", Hex(KbxPackColor(group->m_aEnvObj)).c_str());
        node->SetAttribute("suno", Hex(KbxPackColor(group->m_aSunObj)).c_str());
        node->SetAttribute("fog", Hex(KbxPackColor(group->m_aFog)).c_str());
        node->SetAttribute("fornear", Format("%.3f", group->m_fFogNear).c_str());
        node->SetAttribute("forfar", Format("%.3f", group->m_fFogFar).c_str());
        for (auto& area : group->m_listAreas) {
            qv_base::QvXmlNode* child = node->AddElement("area");
            child->SetAttribute("left", Format("%.3f", area->m_fLeft).c_str());
            child->SetAttribute("top", Format("%.3f", area->m_fTop).c_str());
            child->SetAttribute("right", Format("%.3f", area->m_fRight).c_str());
            child->SetAttribute("bottom", Format("%.3f", area->m_fBottom).c_str());
        }
    }
    if (path == nullptr || !doc.SaveToFile(path)) {
        KbxSceneError("KbxWeather::Save: cannot write [%s]\n", path != nullptr ? path : "");
        return false;
    }
    m_bModified = false;
    return true;
}

KbxWeatherGroup* KbxWeather::GetGroupsAt(const std::vector<KbxWeatherArea*>& areas, float x, float y) {
    KbxWeatherGroup* first = nullptr;
    std::vector<KbxWeatherGroup*> listed;
    for (KbxWeatherArea* area : areas) {
        KbxWeatherGroup* group = area != nullptr ? area->m_pGroup : nullptr;
        if (group == nullptr) continue;
        const float f = group->m_fRange;
        if (x < area->m_fLeft - f || x > area->m_fRight + f || y < area->m_fTop - f || y > area->m_fBottom + f)
            continue;
        if (std::find(listed.begin(), listed.end(), group) == listed.end()) {
            listed.push_back(group);
            group->m_fWeight = 0.0f;
            group->m_pNextInResult = first;
            first = group;
        }
        // A range of 0 or less makes the area sharp-edged: inside weighs 1.
        auto part = [&](float inside) {
            if (inside <= 0.0f) return 0.0f;
            return f > 0.0f ? std::min(inside / f, 1.0f) : 1.0f;
        };
        const float wx = std::min(part(x - area->m_fLeft), part(area->m_fRight - x));
        const float wy = std::min(part(y - area->m_fTop), part(area->m_fBottom - y));
        group->m_fWeight = std::max(group->m_fWeight, std::min(wx, wy));
    }
    return first;
}

const KbxWeatherGroup& KbxWeather::Blend(uint32_t terrainAmbient, const float terrainSun[3], uint32_t objectAmbient,
                                         const float objectSun[3], uint32_t fogColor, float fogStart, float fogEnd,
                                         const KbxWeatherGroup* list) {
    MakeVectorFromColor(m_current.m_aEnv, terrainAmbient);
    Copy3(m_current.m_aSun, terrainSun);
    MakeVectorFromColor(m_current.m_aEnvObj, objectAmbient);
    Copy3(m_current.m_aSunObj, objectSun);
    MakeVectorFromColor(m_current.m_aFog, fogColor);
    m_current.m_fFogNear = fogStart;
    m_current.m_fFogFar = fogEnd;
    for (const KbxWeatherGroup* g = list; g != nullptr; g = g->m_pNextInResult) {
        const float w = g->m_fWeight;
        Mix(m_current.m_aEnv, g->m_aEnv, w);
        Mix(m_current.m_aEnvObj, g->m_aEnvObj, w);
        Mix(m_current.m_aSun, g->m_aSun, w);
        Mix(m_current.m_aSunObj, g->m_aSunObj, w);
        Mix(m_current.m_aFog, g->m_aFog, w);
        m_current.m_fFogNear = m_current.m_fFogNear * (1.0f - w) + g->m_fFogNear * w;
        m_current.m_fFogFar = m_current.m_fFogFar * (1.0f - w) + g->m_fFogFar * w;
    }
    return m_current;
}
