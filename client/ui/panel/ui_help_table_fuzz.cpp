// A help table as a data file may hold it: any bytes, with or without its
// title line, short or long lines. The topics are read as the help reads
// them; each is numbered in order and no read may crash, overrun or hang.
#include "qv_table.h"
#include "ui_help.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    qv_base::QvTable table(',');
    if (!table.LoadFromText(reinterpret_cast<const char*>(data), size)) return 0;
    std::vector<SHelpEntry> topics;
    if (!CollectHelpTopics(table, topics)) {
        if (!topics.empty()) std::abort();
        return 0;
    }
    for (size_t i = 0; i < topics.size(); ++i)
        if (topics[i].nLine != int32_t(i)) std::abort();
    if (topics.size() >= size_t(table.GetLineCount()) + 1) std::abort();
    return 0;
}
