/*
 * Extends already written sample tables with tasks 13 to 15, then creates the tables of schools
 * and their inherences. The title line read from the existing task table fixes the order of cells
 * in each new task row, so that table has to be there first. Task rows, task texts and messages
 * are appended to their files, while the three inherence tables replace whatever stood at their
 * paths. Because appending does not look for earlier rows, the base tables must be written afresh
 * before each run, or the tasks and messages appear twice. The first failed step ends the work
 * with an error text, and files already changed stay changed.
 */
#include "task_sample_data.h"

#include "res_sample_data.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Gives back false so that a caller can set the text and leave in one expression; error may be
// null when the caller wants no text.
bool TaskDataFail(std::string* error, const std::string& text) {
    if (error) *error = text;
    return false;
}

// Adds the text byte for byte at the end of the file. Nothing is put between old and new content,
// so the file must already end in a newline or the first new row would run on from the last old
// one. Unlike TaskDataWrite it makes no folders.
bool TaskDataAppend(const std::filesystem::path& path, const std::string& text, std::string* error) {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out.write(text.data(), std::streamsize(text.size()));
    return out ? true : TaskDataFail(error, "cannot write " + path.string());
}

// Replaces the file, making its folders first. The error code keeps create_directories from
// throwing and is not read: if the folder is missing, the open fails, write does nothing on the
// failed stream, and the final test reports it.
bool TaskDataWrite(const std::filesystem::path& path, const std::string& text, std::string* error) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), std::streamsize(text.size()));
    return out ? true : TaskDataFail(error, "cannot write " + path.string());
}

// The title line of a written table, split at commas (the titles hold none).
std::vector<std::string> TaskDataTitles(const std::filesystem::path& path) {
    // A missing or empty file leaves the line empty, and the result is then an empty list, which
    // the caller tests for.
    std::ifstream in(path, std::ios::binary);
    std::string line;
    std::getline(in, line);
    // Binary reading keeps the carriage return of a CRLF file. Left in place it would become part
    // of the last title, and no cell given for that column would match.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> titles;
    std::stringstream split(line);
    for (std::string title; std::getline(split, title, ',');) titles.push_back(title);
    return titles;
}

// Quotes a cell only when it holds a comma, a quote or a newline, and doubles inner quotes: a"b,c
// becomes "a""b,c". Going byte by byte suits GBK text, since the second byte of a GBK pair is
// never one of these three characters.
std::string TaskDataCell(const std::string& text) {
    if (text.find_first_of(",\"\n") == std::string::npos) return text;
    std::string out = "\"";
    for (char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

// A row of the table in its title order; cells not given stay empty.
std::string TaskDataRow(const std::vector<std::string>& titles, const std::vector<std::pair<std::string, std::string>>& cells) {
    // With the titles ID, force, lev and the cells lev=1, ID=14 the row is "14,,1". The order of
    // the given cells does not matter, but a cell whose title the table lacks is dropped without
    // an error, so spell titles exactly as the table does.
    std::string line;
    for (size_t i = 0; i < titles.size(); ++i) {
        if (i) line += ',';
        for (const auto& [title, value] : cells)
            if (title == titles[i]) line += TaskDataCell(value);
    }
    return line + "\n";
}

// The NPC row whose beasts the first merchant's errand asks for.
constexpr int ERRAND_BEAST = 8;

std::string I(int n) { return std::to_string(n); }

}  // namespace

bool WriteSampleTaskTables(const std::string& dataDir, const std::string& region, std::string* error) {
    const std::filesystem::path root(dataDir);
    const std::filesystem::path common = root / "local" / "common";
    const std::filesystem::path language = root / "local" / region / "language";

    const std::filesystem::path taskFile = common / "table" / "task.csv";
    const std::vector<std::string> titles = TaskDataTitles(taskFile);
    // An empty list means there was no readable title line; a first title other than ID means this
    // is not the expected table. Both stop the work before anything has been written.
    if (titles.empty() || titles[0] != "ID") return TaskDataFail(error, "no task table to complete: " + taskFile.string());
    std::string rows;
    // Lists in paired columns match by position: kill_npc_id 6;7 with kill_npc_num 3;2 asks for
    // three of row 6 and two of row 7. The party_reward cell holds a newline, so it is written in
    // quotes and this one record spans two lines of the file.
    rows += TaskDataRow(titles, {{"ID", "13"}, {"force", "1"}, {"accept_req", "Level >= 10"}, {"accept_exe", "AddMoney(10)"},
                         {"finish_req", "Level >= 10"}, {"finish_exe", "AddMoney(20)"},
                         {"reward_fix", "AddMoney(300)"}, {"reward_fix_exp", "AddExp(1300)"},
                         {"reward_select", "AddItem(2001, 1);AddItem(2002, 1);AddItem(2003, 1)"},
                         {"cancel_exe", "AddMoney(1)"}, {"party_reward", "em;AddItem(3001, 1)\nfm;AddItem(3002, 1)"},
                         {"lev", "10"}, {"dif", "2"}, {"once", "0"}, {"day_num", "2"}, {"day_rate", "2"},
                         {"team_shared", "1"}, {"accept_min_lev", "10"}, {"accept_max_lev", "60"},
                         {"accept_party", "all"}, {"time_limit", "3725"}, {"kill_npc_id", "6;7"},
                         {"kill_npc_num", "3;2"}, {"use_item_id", "2001"}, {"use_item_num", "1"},
                         {"get_item_id", "2101"}, {"get_item_num", "1"}, {"related_type", "1"},
                         {"related_npcid", "5"}, {"related_npcnum", "2"}, {"item_drop_npcid", "6"},
                         {"item_drop_id", "2101"}, {"item_drop_rate", "0.5"}, {"item_drop_num", "1"},
                         {"team_accept", "1"}, {"mask", "1"}});
    rows += TaskDataRow(titles, {{"ID", "14"}, {"force", "0"}, {"reward_fix", "AddMoney(100)"}, {"lev", "1"}, {"dif", "0"},
                         {"once", "1"}, {"day_num", "3"}, {"accept_min_lev", "1"}, {"accept_max_lev", "99"},
                         {"accept_party", "all"}, {"time_limit", "60"}, {"kill_npc_id", "0;8"}, {"kill_npc_num", "9;1"}});
    // The first merchant's errand, once: two of the wild wolves (row 8, of a
    // new player's level) that the sample scenario keeps round the player.
    rows += TaskDataRow(titles, {{"ID", "15"}, {"force", "0"}, {"reward_fix", "AddMoney(100)"}, {"lev", "1"}, {"dif", "0"},
                         {"once", "1"}, {"accept_min_lev", "1"}, {"accept_max_lev", "99"}, {"accept_party", "all"},
                         {"kill_npc_id", I(ERRAND_BEAST)}, {"kill_npc_num", "2"}});
    if (!TaskDataAppend(taskFile, rows, error)) return false;

    // The texts say what each task asks: task 13 fells rows 6 and 7, task 14
    // row 8 (its other count names no row), the errand two of row 8.
    const std::string errandBeast = SampleBeastName(ERRAND_BEAST);
    // One entry per task in the order 13, 14, 15. The strings of an entry become the cells after
    // the ID in the order given here, as no titles are consulted for this table.
    const std::vector<std::vector<std::string>> texts = {
        SampleKillTaskTexts((std::string(SampleBeastName(6)) + "\xD3\xEB" + SampleBeastName(7)).c_str()),
        SampleKillTaskTexts(SampleBeastName(8)),
        {"\xD4\xD3\xBB\xF5\xC9\xCC\xB5\xC4\xCE\xAF\xCD\xD0",   // the merchant's errand
         "\xB3\xC7\xCD\xE2\xB5\xC4" + errandBeast +
             "\xBE\xAA\xC8\xC5\xC1\xCB\xD4\xD3\xBB\xF5\xC9\xCC\xB5\xC4\xBB\xF5\xB3\xB5\xA3\xAC\xCC\xE6\xCB\xFB\xBB\xF7"
             "\xB0\xDC\xC1\xBD\xD6\xBB" + errandBeast + "\xA1\xA3",
         "\xB3\xC7\xCD\xE2\xB5\xC4" + errandBeast +
             "\xBE\xAA\xC1\xCB\xCE\xD2\xB5\xC4\xBB\xF5\xB3\xB5\xA3\xAC\xC4\xE3\xC4\xDC\xCC\xE6\xCE\xD2\xB8\xCF\xD7\xDF"
             "\xC1\xBD\xD6\xBB\xC2\xF0\xA3\xBF",
         "\xB6\xE0\xD0\xBB\xA3\xA1" + errandBeast + "\xBE\xCD\xD4\xDA\xB3\xC7\xCD\xE2\xB2\xBB\xD4\xB6\xB4\xA6\xA1\xA3",
         "\xC1\xBD\xD6\xBB" + errandBeast + "\xB6\xBC\xBB\xF7\xB0\xDC\xC1\xCB\xC2\xF0\xA3\xBF",
         "\xCC\xAB\xBA\xC3\xC1\xCB\xA3\xAC\xBB\xF5\xB3\xB5\xD7\xDC\xCB\xE3\xC4\xDC\xC9\xCF\xC2\xB7\xC1\xCB\xA3\xAC"
         "\xD5\xE2\xB5\xE3\xC7\xAE\xC4\xE3\xCA\xD5\xCF\xC2\xA1\xA3",
         "\xB0\xA6\xA3\xAC\xD6\xBB\xBA\xC3\xC1\xED\xC7\xEB\xB8\xDF\xC3\xF7\xC1\xCB\xA1\xA3"},
    };
    std::string desc;
    // The task number less 13 picks the entry, so task 15 reads texts[2]. A further task needs
    // both a higher bound here and another entry in texts, or the index runs past the end.
    for (int task = 13; task <= 15; ++task) {
        desc += std::to_string(task);
        for (const std::string& text : texts[size_t(task - 13)]) desc += "," + TaskDataCell(text);
        desc += "\n";
    }
    if (!TaskDataAppend(language / "task_desc.csv", desc, error)) return false;

    // These rows skip TaskDataCell, so a text here must hold no ASCII comma, quote or inner
    // newline. A \x escape also swallows every hex digit after it: text that begins with 0-9 or
    // a-f has to start a new literal.
    const std::string messages =
        "msg_task_accept_full,\xC8\xCE\xCE\xF1\xD2\xD1\xC2\xFA%s10\n"
        "msg_unhealth_accepttask,\xB7\xC7\xBD\xA1\xBF\xB5\n"
        "msg_unhealth_finishtask,\xB7\xC7\xBD\xA1\xBF\xB5\n"
        "msg_task_title_req,#Y\xC8\xCE\xCE\xF1\xD2\xAA\xC7\xF3\n"
        "msg_task_req_time,\xCA\xB1\xCF\xDE\n"
        "msg_task_req_time_left,\xCA\xA3\xD3\xE0\n"
        "msg_task_req_time_out,\xB3\xAC\xCA\xB1\n"
        "msg_task_req_kill,\xBB\xF7\xB0\xDC \n"
        "msg_task_title_reward,\xBD\xB1\xC0\xF8\n"
        "msg_task_title_reward_sel,\xD1\xA1\xD4\xF1\xBD\xB1\xC0\xF8\n"
        "msg_task_title_can_finish,\xBF\xC9\xCD\xEA\xB3\xC9\n"
        "msg_task_title_can_accept,\xBF\xC9\xBD\xD3\xCA\xDC\n"
        "msg_task_title_doing,\xBD\xF8\xD0\xD0\xD6\xD0\n"
        "msg_task_accept_check_fail,\xCE\xDE\xB7\xA8\xBD\xD3\xCA\xDC\n"
        "msg_task_finish_check_fail,\xC9\xD0\xCE\xB4\xCD\xEA\xB3\xC9\n";
    if (!TaskDataAppend(language / "message.csv", messages, error)) return false;

    // Two schools: series 1 (em) and 2 (fm), and series 3 in both, whose
    // inherence the index keeps under the higher school.
    const std::string series =
        "ID,Name,DisplayLine,Icon,Readme,BelowParty\n"
        "1,Sword,1,inh_sword,The sword's way,0\n"
        "2,Palm,1,inh_palm,The palm's way,1\n"
        "3,Breath,2,inh_breath,Shared breathing,0\n"
        "3,Breath,2,inh_breath,Shared breathing,1\n";
    // BelowSeriesID refers to the ID column of the series table. MaxLevel matches the number of
    // rows the inherence has in the level table below, three for 101 and two for 102, so change
    // the two together.
    const std::string inherences =
        "ID,Name,DisplayColumn,MaxLevel,BelowSeriesID\n"
        "101,Edge,1,3,1\n"
        "102,Parry,2,2,1\n"
        "201,Strike,1,3,2\n"
        "202,Guard,2,2,2\n"
        "301,Calm,1,2,3\n";
    // InherenceID and SkillID are separate number ranges that overlap: row 1 joins inherence 101
    // to skill 101. NeedInherence is an inherence and its level, so row 5, level 2 of 102, asks
    // for 4 series points and 101 at level 2. A row ending in a comma has that last cell empty.
    const std::string levels =
        "ID,InherenceID,Level,SkillID,NeedSeriesPoint,NeedInherence\n"
        "1,101,1,101,0,\n2,101,2,102,2,\n3,101,3,103,4,\n"
        "4,102,1,104,2,101;1\n5,102,2,11,4,101;2\n"
        "6,201,1,12,0,\n7,201,2,1,2,\n8,201,3,101,4,\n"
        "9,202,1,102,2,201;1\n10,202,2,103,4,201;2\n"
        "11,301,1,104,0,\n12,301,2,11,3,\n";
    // The && chain stops at the first table that fails, so error keeps the text of that failure.
    return TaskDataWrite(common / "table" / "inherence_series.csv", series, error) &&
           TaskDataWrite(common / "table" / "inherence.csv", inherences, error) &&
           TaskDataWrite(common / "table" / "inherence_level.csv", levels, error);
}
