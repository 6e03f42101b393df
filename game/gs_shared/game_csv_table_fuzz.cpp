// Loads arbitrary text as a game csv table through the engine file system
// and walks it as its users do: every data line, every title of the title
// line, each cell by title and as a number. Input: the key title, a line
// "--", then the file's text.
#include "game_csv_table.h"
#include "qv_fuzz_files.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::string> pieces = qv_fuzz::SplitPieces(data, size, 2);
    if (pieces.size() != 2) return 0;
    qv_fuzz::MemoryFileSystem files;
    files.files["table/fuzz.csv"] = pieces[1];
    CGameCsvTable table;
    // The key title is read as a C string, as the callers pass one.
    if (!table.Load("table/fuzz.csv", pieces[0].c_str(), size % 2 ? "table" : "")) {
        if (table.GetFirstDataLine() != 0 || table.HasData()) {
            std::fprintf(stderr, "game csv fuzz: a failed load left data\n");
            std::abort();
        }
        return 0;
    }
    qv_base::QvCsv& csv = table.GetCsv();
    if (table.GetFirstDataLine() != csv.GetTitleLine() + 1 ||
        std::string(pieces[0].c_str()) != csv.GetCell(csv.GetTitleLine(), csv.GetKeyColumn())) {
        std::fprintf(stderr, "game csv fuzz: the title line is not where the key title is\n");
        std::abort();
    }
    size_t total = 0;
    for (int32_t line = table.GetFirstDataLine(); line < table.GetLineCount(); ++line) {
        for (int32_t column = 0; column < csv.GetColumnCount(); ++column) {
            const char* title = csv.GetCell(csv.GetTitleLine(), column);
            if (!title) continue;
            total += std::string(table.GetCell(line, title)).size();
            total += size_t(table.GetInt(line, title) & 1);
        }
    }
    return total == size_t(-1);
}
