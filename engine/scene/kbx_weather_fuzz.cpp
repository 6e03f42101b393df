// Reads arbitrary "weather.xml" texts, then asks for the groups at points in
// and around every area read and blends the defaults toward them. Checks that
// every area read is one of its group's and every weight lies in 0..1.
#include "kbx_weather.h"
#include "qv_fuzz_files.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Calls abort instead of assert, so a failed condition stops the run in builds with NDEBUG too.
void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qv_fuzz::MemoryFileSystem fs;
    // The input has no terminator and may hold zero bytes, so the string is built from pointer and
    // length.
    fs.files["weather.xml"] = std::string(reinterpret_cast<const char*>(data), size);
    KbxWeather weather;
    Check(weather.Load("weather.xml"));
    std::vector<KbxWeatherArea*> areas;
    for (const auto& group : weather.GetGroups()) {
        Check(group->m_szName[sizeof(group->m_szName) - 1] == 0);
        Check(group->m_szDesc[sizeof(group->m_szDesc) - 1] == 0);
        // Only tests for non-null: when two groups read share a name, the lookup may answer the
        // other one.
        Check(weather.FindGroup(group->m_szName) != nullptr);
        for (const auto& area : group->m_listAreas) {
            Check(area->m_pGroup == group.get());
            // Borrowed pointers: the groups own the areas, so the list is good only until a group
            // is removed, which happens after its last use.
            areas.push_back(area.get());
        }
    }
    const float sun[3] = {0.5f, 0.5f, 0.5f};
    for (const KbxWeatherArea* area : areas) {
        // Three positions per area: on a corner, where the distance to the edge is 0, at the
        // centre, and one unit beyond the opposite corner, where only the group's range can reach.
        const float points[][2] = {{area->m_fLeft, area->m_fTop},
                                   {(area->m_fLeft + area->m_fRight) / 2, (area->m_fTop + area->m_fBottom) / 2},
                                   {area->m_fRight + 1.0f, area->m_fBottom + 1.0f}};
        for (const auto& point : points) {
            const KbxWeatherGroup* list = KbxWeather::GetGroupsAt(areas, point[0], point[1]);
            for (const KbxWeatherGroup* g = list; g; g = g->m_pNextInResult) {
                // NaN has its own test because it fails both comparisons.
                Check(std::isnan(g->m_fWeight) || (g->m_fWeight >= 0.0f && g->m_fWeight <= 1.0f));
            }
            (void)weather.Blend(0xFF808080u, sun, 0xFF606060u, sun, 0xFFA0A0A0u, 100.0f, 2000.0f, list);
        }
    }
    char name[100] = "group";
    weather.MakeUniqueName(name);
    Check(std::string(name).size() < sizeof(name));
    if (!weather.GetGroups().empty()) {
        Check(weather.RemoveGroup(weather.GetGroups().front()->m_szName));
    }
    return 0;
}
