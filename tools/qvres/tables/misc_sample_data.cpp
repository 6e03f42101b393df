/*
 * Supplies fixed sample data that the table writer turns into CSV files. WriteCommon puts the
 * shortcut string in each actor row and writes one file per demo table, while WriteLanguage
 * appends the texts to message.csv.
 */
#include "misc_sample_data.h"

std::string SampleDefaultShortcuts(int id) {
    // Skill 1 for everyone, the party's own skill (the rows pair up by party),
    // a misc action and the first potion.
    static const char* const PARTY_SKILLS[] = {"11", "12", "102", "103", "104"};
    // Ids 5 and 6 both give 2, hence skill 102.
    const int party = (id - 1) / 2;
    // A party outside 0 to 4 takes the first skill: id 11 gives 5, so "11".
    return std::string("1;") + PARTY_SKILLS[party >= 0 && party < 5 ? party : 0] + ";misc:1;item:2001";
}

const std::vector<SSampleTable>& SampleDemoTables() {
    // Cells are matched to titles by position alone and CsvFile::Row checks no count, so a new
    // column needs a cell in every row.
    static const std::vector<SSampleTable> tables = {
        {"table/demo.csv",
         {"ID", "ModelID", "Dress", "Glove", "Shoes", "Weapon", "Skill", "NormalSkill", "AddShortcut", "PartyID", "Readme"},
         {{"1", "1", "1101;1102", "1201;1202", "1203;1204", "1001;1002", "1;11", "1", "1;11;misc:1;item:2001", "0",
           "Demo 1: the first school"},
          {"2", "3", "1102", "1205", "1206", "1003", "1;12", "1", "1;12;misc:1;item:2002", "1",
           "Demo 2: the second school"},
          {"3", "5", "1101;1102", "1211;1212", "1213;1204", "1401;1411", "1;102", "1", "1;102;misc:1;item:2003", "2",
           "Demo 3: the third school"}}},
        {"table/demo_point.csv",
         {"ID", "PointX", "PointY"},
         {{"1", "110", "115"}, {"2", "104", "118"}, {"3", "116", "108"}}},
    };
    return tables;
}

const std::vector<std::pair<std::string, std::string>>& SampleMiscTexts() {
    // Keys must be new to message.csv, as rows are appended without a duplicate check.
    static const std::vector<std::pair<std::string, std::string>> texts = {
        // "[table] " "unknown shortcut kind: " KIND "."
        {"msg_table_wrong_flag1", "[\xB1\xED\xB8\xF1] "},
        {"msg_table_wrong_flag2", "\xCE\xB4\xD6\xAA\xB5\xC4\xBF\xEC\xBD\xDD\xC0\xE0\xD0\xCD\xA3\xBA"},
        {"msg_table_wrong_flag3", "\xA1\xA3"},
    };
    return texts;
}
