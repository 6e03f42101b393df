// The three inherence tables from arbitrary text (pieces: series, inherences,
// levels): Init never indexes outside the six school lists or a level vector,
// and after a load every index entry points into the lists and every
// GetLevelSkill answer comes from the level it names.
#include "gs_inherence.h"
#include "qv_fuzz_fail.h"
#include "qv_fuzz_files.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

class FuzzInherence final : public CGameSystemInherence {
public:
    void Tick(int32_t) override {}
    void Shutdown() override {}
    int32_t OnSystemCommand(int32_t, int32_t) override { return -1; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::string> pieces = qv_fuzz::SplitPieces(data, size, 3);
    if (pieces.size() != 3) return 0;
    qv_fuzz::MemoryFileSystem files;
    files.files["table/inherence_series.csv"] = pieces[0];
    files.files["table/inherence.csv"] = pieces[1];
    files.files["table/inherence_level.csv"] = pieces[2];
    FuzzInherence system;
    if (!system.LoadTables("")) return 0;
    if (system.GetSeriesLists().size() != size_t(INHERENCE_SCHOOLS))
        qv_fuzz::Fail("inherence fuzz", "not six school lists");
    for (const auto& [id, entry] : system.GetIndex()) {
        if (entry.m_nSchool < 0 || entry.m_nSchool >= INHERENCE_SCHOOLS)
            qv_fuzz::Fail("inherence fuzz", "a school outside 0..5");
        bool found = false;
        for (SInherenceSeries& series : system.GetSeriesLists()[size_t(entry.m_nSchool)])
            found |= &series == entry.m_pSeries;
        if (!found || entry.m_pInherence->m_nId != id)
            qv_fuzz::Fail("inherence fuzz", "an index entry points elsewhere");
        const int32_t levels = int32_t(entry.m_pInherence->m_Levels.size());
        for (int32_t level = -1; level <= levels + 1; ++level) {
            SInherenceIndex out;
            const int32_t skill = system.GetLevelSkill(id, level, out);
            const bool inside = level >= 1 && level <= levels;
            if (!inside && (skill != 0 || out.m_pInherence))
                qv_fuzz::Fail("inherence fuzz", "a level outside answered");
            if (inside && skill != entry.m_pInherence->m_Levels[size_t(level - 1)].m_nSkillId)
                qv_fuzz::Fail("inherence fuzz", "a wrong skill");
        }
    }
    return 0;
}
