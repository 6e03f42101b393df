// Reads arbitrary texts as "table/dungeon.csv" (a title line is put in front
// when the first byte is odd, so rows are reached often), then walks the rows
// as the dungeon system does. Nothing may crash, overrun or hang.
#include "gs_dungeon.h"
#include "qv_fuzz_files.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    qv_fuzz::MemoryFileSystem fs;
    std::string text;
    if (data[0] & 1)
        text = "ID,Name,PvType,ScriptFile,ActorEnterPos1,ActorEnterPos2,ActorReturnPos,ActorRevivePos1,"
               "ActorRevivePos2,CreatureCountLimit,CreatureEnterContidion,EnterError1\n";
    text.append(reinterpret_cast<const char*>(data + 1), size - 1);
    fs.files["dungeon.csv"] = text;
    CGameResTableDungeon table;
    (void)table.LoadResTable("dungeon.csv", (data[0] & 2) != 0);
    for (const auto& [id, row] : table.GetRows()) {
        if (row->m_listEnterErrors.size() > 10) abort();
        for (const qv_base::QvExpr* condition : row->m_listEnterConditions)
            if (!condition) abort();
        (void)row->GetEnterError(int32_t(id));
        (void)CGameResTableDungeon::IsValidRow(*row);
    }
    return 0;
}
