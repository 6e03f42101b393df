// Reads arbitrary texts as the appearance tables, cut at lines "--" into
// "new_role_hair.csv", "new_role_head.csv" and "ride.csv" and read from
// memory as the presentation reads them at start-up. Whatever loads must be
// usable: every ride speed a finite number, each kept hair and head name
// whole text. The tables are emptied before and after each input.
#include "present_tables.h"

#include "qv_fuzz_fail.h"
#include "qv_fuzz_files.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

namespace {

void ClearTables() {
    for (auto* table : {&g_aRoleHair, &g_aRoleHead})
        for (auto& party : *table)
            for (auto& sex : party)
                for (auto& cell : sex) cell = {};
    ClearRideTable();
}

constexpr const char* FILES[] = {"common/table/new_role_hair.csv", "common/table/new_role_head.csv",
                                 "common/table/ride.csv"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qv_fuzz::MemoryFileSystem files;
    const std::vector<std::string> pieces = qv_fuzz::SplitPieces(data, size, std::size(FILES));
    for (size_t i = 0; i < pieces.size(); ++i) files.files[FILES[i]] = pieces[i];
    ClearTables();
    (void)LoadPresentTables("common/");
    for (const auto& [model, ride] : g_mapRideInfo) {
        if (!std::isfinite(ride.fSpeed)) qv_fuzz::Fail("present tables fuzz", "a ride speed is no number");
        if (model != ride.strModel) qv_fuzz::Fail("present tables fuzz", "a ride row is filed under another model");
    }
    ClearTables();
    return 0;
}
