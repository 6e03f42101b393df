/*
 * Empties the shared ride table and blanks the skin name of each hair and head entry, touching no
 * other field of those entries.
 */
#include "sample_tables.h"

#include "present_tables.h"

namespace present_harness {

void ClearSampleTables() {
    ClearRideTable();
    for (auto& party : g_aRoleHair)
        for (auto& sex : party)
            for (auto& entry : sex) entry.strSkin.clear();
    for (auto& party : g_aRoleHead)
        for (auto& sex : party)
            for (auto& entry : sex) entry.strSkin.clear();
}

}  // namespace present_harness
