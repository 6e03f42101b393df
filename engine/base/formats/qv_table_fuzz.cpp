// Cuts arbitrary texts into tables with two separators and reads every cell.
#include "qv_table.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (char separator : {',', '\t'}) {
        qv_base::QvTable table(separator);
        if (!table.LoadFromText(reinterpret_cast<const char*>(data), size)) continue;
        size_t total = 0;
        for (int32_t line = 0; line < table.GetLineCount(); ++line) {
            for (int32_t column = 0; column < table.GetColumnCount(); ++column) {
                const char* cell = table.GetCell(line, column);
                if (!cell) abort();
                total += strlen(cell);
            }
        }
        // Cells are cut from the text, never grown beyond it.
        if (total > size) abort();
        table.m_iTitleLine = 0;
        (void)table.GetCellByName(table.GetLineCount() - 1, "x");
        (void)table.FindRow("1");
    }
    return 0;
}
