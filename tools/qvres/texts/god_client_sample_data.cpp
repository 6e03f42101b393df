/*
 * Appends seven key,text rows to a region's message table in one write, and hands a failure back
 * as false with an optional reason.
 */
#include "god_client_sample_data.h"

#include <filesystem>
#include <fstream>

// The placeholders are all integers: msg_god12 and msg_god14 take three, msg_god13 and the four
// bars take two. An edited text must keep their number and order, and must stay free of ASCII
// commas to remain one CSV field.
bool WriteSampleGodClientTexts(const std::string& dataDir, const std::string& region, std::string* error) {
    const std::filesystem::path path = std::filesystem::path(dataDir) / "local" / region / "language" / "message.csv";
    // The practice form's yield texts (item 1, item 2, an hour's cost and
    // gains) and the god page's four bars.
    const std::string messages =
        "msg_god12,\xD7\xCF\xD0\xFE\xB9\xFB\xA3\xBA\xC3\xBF\xD0\xA1\xCA\xB1\xBE\xAD\xD1\xE9+%d\xA3\xAC\xC1\xE9\xC6\xF8+%d\xA3\xAC\xCF\xFB\xBA\xC4%d\xB8\xF6\n"
        "msg_god13,\xD4\xAA\xC1\xE9\xBE\xAB\xBB\xEA\xA3\xBA\xC3\xBF\xD0\xA1\xCA\xB1\xC1\xE9\xC6\xF8+%d\xA3\xAC\xCF\xFB\xBA\xC4%d\xB8\xF6\n"
        "msg_god14,\xC3\xBF\xD0\xA1\xCA\xB1\xCF\xFB\xBA\xC4\xC9\xF1\xC1\xA6%d\xA3\xAC\xBB\xF1\xB5\xC3\xBE\xAD\xD1\xE9%d\xA3\xAC\xC1\xE9\xC6\xF8%d\n"
        "msg_god16,%d/%d\n"
        "msg_god17,%d/%d\n"
        "msg_god18,%d/%d\n"
        "msg_god19,%d/%d\n";
    // Append mode keeps the table's earlier rows, so a second call would repeat these keys.
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out.write(messages.data(), std::streamsize(messages.size()));
    if (out) return true;
    if (error) *error = "cannot write " + path.string();
    return false;
}
