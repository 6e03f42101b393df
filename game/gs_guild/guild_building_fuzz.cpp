// Loads arbitrary text as "guild_building.csv" and asks every loaded class
// what the checks and views ask: a class that loads has MaxLevel entries in
// each per-level list, at least one, and friend positions for its friends.
#include "guild_territory.h"
#include "qv_fuzz_files.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 64000) return 0;
    qv_fuzz::MemoryFileSystem files;
    files.files["guild_building.csv"] = std::string(reinterpret_cast<const char*>(data), size);
    CGameResTable_GuildBuilding table;
    (void)table.LoadResTable("guild_building.csv");
    for (const CGuildBuildingClass* row : table.GetSortedRows()) {
        if (row->m_nMaxLevel < 1 || !row->HasLevelEntry(row->m_nMaxLevel - 1) || row->HasLevelEntry(row->m_nMaxLevel))
            std::abort();
        if (row->m_FriendNpcPos.size() != row->m_FriendNpcIds.size() ||
            row->m_NeedLevels.size() != row->m_NeedClasses.size())
            std::abort();
    }
    return 0;
}
