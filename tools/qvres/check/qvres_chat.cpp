/*
 * Writes a sample chat settings script, checks such a script by starting a chat system on it, and
 * prints a game csv table as its loader splits it. The check has no parser of its own: it runs the
 * shared system's Init and then prints the list held by a static getter of that class, not by the
 * instance. The csv command stands apart and shares no state with the chat part.
 */
#include "qvres_chat.h"

#include "game_csv_table.h"
#include "gs_chat_system.h"
#include "qv_log.h"
#include "qv_script.h"
#include "qv_script_value.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace {

// The sample settings: media id 0 always passes, id 1 at most every 30
// seconds, id 2 is switched off.
constexpr char SAMPLE_CHAT_SCRIPT[] =
    "-- The chat settings the shared chat system reads at its start.\n"
    "-- Frequency[k + 1]: the shortest time in seconds between two announcements\n"
    "-- of media id k; a negative value switches the id off.\n"
    "Frequency = {\n"
    "    [1] = 0,\n"
    "    [2] = 30,\n"
    "    [3] = -1,\n"
    "}\n";

// A chat system that posts nowhere: only its start is checked.
class CCheckChatSystem final : public CGameSystemChatShared {
public:
    void SendSystemMsg(int32_t, const std::string&, CGameCreature*, CGameCreature*, SChatItemPacket*,
                       int32_t) override {}
    void SendSystemMsgWithItemIds(int32_t, const std::string&, intptr_t, intptr_t, int32_t, const int32_t*,
                                  int32_t) override {}
    int32_t OnSystemCommand(int32_t, int32_t) override { return -1; }
};

// A cell as a csv line holds it: quoted when it holds a separator, a quote
// or a line break.
std::string CsvCellText(const char* cell) {
    if (!cell) return "";
    if (!std::strpbrk(cell, ",\"\r\n")) return cell;
    std::string quoted = "\"";
    for (const char* c = cell; *c; ++c) {
        // A quote inside the cell is doubled, so a"b comes out as "a""b" and a csv reader gets the
        // single quote back.
        if (*c == '"') quoted += '"';
        quoted += *c;
    }
    return quoted + "\"";
}

void PrintCsvLine(const qv_base::QvCsv& csv, int32_t line, std::ostream& out) {
    out << line << ":";
    for (int32_t column = 0; column < csv.GetColumnCount(); ++column)
        out << (column == 0 ? " " : ",") << CsvCellText(csv.GetCell(line, column));
    out << "\n";
}

}  // namespace

bool WriteSampleChatConfig(const std::string& dataDir, std::string* error) {
    const std::filesystem::path path = std::filesystem::path(dataDir) / "local/common" / CGameSystemChatShared::SCRIPT_NAME;
    std::error_code ec;
    // A folder that cannot be made is not reported here: the file below then fails to open, and
    // the stream's state carries that to the check.
    std::filesystem::create_directories(path.parent_path(), ec);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << SAMPLE_CHAT_SCRIPT;
    if (!file) {
        if (error) *error = "cannot write " + path.string();
        return false;
    }
    return true;
}

bool CheckChatSettings(const SResDirs& dirs, std::ostream& out) {
    CCheckChatSystem chat;
    chat.SetConfigDirs(dirs.local, dirs.common);
    const bool ok = chat.Init(nullptr);
    // Init says why a script does not load or lacks its table; an empty
    // table it passes over in silence.
    qv_base::QvScriptValue table;
    // Asked while the system is still up. A script that holds the global although Init failed is
    // taken as the empty case; GetGlobal gives 0 when it finds the value.
    const bool empty = !ok && chat.GetScript() && chat.GetScript()->GetGlobal("Frequency", &table) == 0;
    chat.Shutdown();
    const std::vector<int32_t>& settings = CGameSystemChatShared::GetFrequencySettings();
    if (!ok) {
        if (empty) {
            if (qv_base::QvLog* log = qv_base::GetLogger())
                log->Error("%s: the \"Frequency\" table of the chat settings is empty\n",
                           CGameSystemChatShared::SCRIPT_NAME);
        }
        return false;
    }
    out << "chat: Frequency";
    for (size_t k = 0; k < settings.size(); ++k) out << (k == 0 ? " " : ", ") << settings[k];
    out << " (seconds between announcements of media ids 0.." << settings.size() - 1 << "; negative: off)\n";
    return true;
}

// Exit status 2 stands for a wrong call, 1 for a file that is missing or does not load with this
// key, 0 for a printed table.
int QvResCsv(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (args.size() < 2 || args.size() > 3) {
        err << "usage: qvres csv FILE KEY [CATEGORY] (qvres --help)\n";
        return 2;
    }
    const std::string& file = args[0];
    const std::string& key = args[1];
    const std::string category = args.size() == 3 ? args[2] : "";
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) {
        err << "qvres: no file " << file << "\n";
        return 1;
    }
    CGameCsvTable table;
    if (!table.Load(file, key, category)) {
        // The line count tells the two causes apart: no lines means the file was not read as csv,
        // while lines present mean it was read but no cell matched the key.
        if (table.GetLineCount() == 0)
            err << "qvres: " << file << " does not load as a csv table\n";
        else
            err << "qvres: no cell of " << file << " is \"" << key << "\"\n";
        return 1;
    }
    const qv_base::QvCsv& csv = table.GetCsv();
    const int32_t first = table.GetFirstDataLine();
    const int32_t count = table.GetLineCount() - first;
    out << file << ": title line " << csv.GetTitleLine() << ", key column " << csv.GetKeyColumn() << " (\"" << key
        << "\"), " << count << " data line(s)";
    if (count > 0) out << " from line " << first;
    out << "\n";
    PrintCsvLine(csv, csv.GetTitleLine(), out);
    for (int32_t line = first; line < table.GetLineCount(); ++line) PrintCsvLine(csv, line, out);
    return 0;
}
