/*
 * Builds the sample skill and effect tables as csv text and writes them, with their GBK name and
 * description files, under a data folder. Constant rows give the fixed content and seeded
 * generators fill in levels, costs, cooldowns and similar numbers, so the order in which rows and
 * cells draw is part of the output. The skill table goes first and the effect table continues on
 * the same generator, while the school and compose rows have generators of their own. Building and
 * writing run as one chain that stops at the first failure. A separate list pairs message keys
 * with the texts for skill use and the skill window.
 */
#include "skill_sample_data.h"

#include "item_sample_data.h"
#include "present_actions_data.h"
#include "qv_math.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

// Replaces the whole file at path. Binary mode keeps the "\r\n" of the tables as written on a
// platform that would otherwise translate line ends. error may be null; the return value then
// carries the result alone.
bool WriteText(const std::filesystem::path& path, const std::string& text, std::string* error) {
    std::error_code ec;
    // The error code overload keeps a folder problem from throwing. Its result is not read here:
    // without the folder the open below fails, and the check after close reports it.
    std::filesystem::create_directories(path.parent_path(), ec);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    // Closing before the test flushes the buffered bytes, so a write that fails only at the flush
    // still counts as a failure.
    file.close();
    if (!file) {
        if (error) *error = "cannot write " + path.string();
        return false;
    }
    return true;
}

// A cell as csv text: quoted when it holds a separator or a quote.
std::string Q(const char* text) {
    // AddHp(-25) passes through unchanged, while AddEffect(902, 40) holds a comma and comes back
    // in quotes, which keeps it one cell. A quote inside the text is doubled.
    const std::string cell = text;
    if (cell.find_first_of(",\"") == std::string::npos) return cell;
    std::string quoted = "\"";
    for (char c : cell) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

// The columns of skill.csv in the order each row gives them.
constexpr const char* SKILL_COLUMNS =
    "ID,SkillType,SkillParty,SkillMaxLevel,IsPassive,IsSequenceHit,ActiveLevel,UseMp,ReleaseCondition,AddTmpAction,"
    "IsTalent,m_bInherenceNotOverlay,Talents,Icon,ReleaseType,TargetType,Benefit,TargetCondition,TargetRadius,"
    "PreTime,LoadingTime,LoadingCount,LoadingPeriod,TargetCount,TargetRange,PublicCDTime,CDTime,TypeCDId,"
    "DamageMinMax,CriticalRate,CriticalDmg,ExecuteMissRate,Special,DmgType,BeforeLoadingTmpSelf,LoadingTarget,"
    "LaunchSelf,LaunchTarget,graph_PrePose,graph_PreEff,graph_StartPose,graph_StartEff,graph_LoadingPose,"
    "graph_LoadingEff,graph_FlyEff,graph_MissileType,graph_MissileParam,graph_HitEff";

// One skill as the tables need it. The text fields must be "" and not null when unused, since
// SkillRowText looks at their first character without a null check. Many cells have no field here:
// they are derived from these values or from the id.
struct SSkillRow {
    int32_t id;
    const char* name;
    int32_t type;           // SkillType
    bool passive;
    // The two-character prefix is cut off before the ids are written, so "A:102;104" gives the
    // cell "102;104". Ids are parted by semicolons because this cell is written without quoting.
    const char* talent;     // "" for a skill; "R:ids" replacing, "A:ids" adding
    int32_t releaseType;    // 1 launch, 2 pre-act and launch, 3 loading
    int32_t targetType;
    int32_t benefit;
    // Above 0 it also makes the row draw a target radius; at 0 the radius cell stays empty.
    int32_t targetCount;
    // From 200 up the row also gets the missile type and parameters, and a flying effect unless it
    // is a loading skill.
    int32_t range;
    // Besides being a cell itself, a non-empty action here fills the damage range and the critical
    // cells, and the miss rate too when benefit is 0.
    const char* launchTarget;
    const char* loadingTarget;
    const char* launchSelf;
    // When set, the pre-act effect cell is filled as well, with eff_buff_start.
    const char* prePose;
    const char* startPose;
    // Written twice: as the hit effect, and as the start effect when the row has a start pose.
    const char* hitEff;
};

// Player skills, talents and life skills. Poses and effects are ones the
// sample actors have: "attack", "wait_fight" and "sitdown" are poses of every
// school's body (and "attack" of the beasts), the effects are actors of
// model/actor/.
const SSkillRow PLAYER_SKILLS[] = {
    // The normal attack of weapon type 1 (the sample sword): the skill whose id is the weapon type.
    {1, "\xBD\xA3\xBB\xF7", 2, false, "", 1, 1, 0, 0, 60, "AddHp(-20)", "", "", "", "attack", "eff_hit"},   // Strike
    {11, "\xB7\xA8\xB1\xA6\xBD\xA3\xC6\xF8", 2, false, "", 1, 1, 0, 0, 80, "AddHp(-60)", "", "", "", "attack", "eff_hit"},   // Trump Blade
    {12, "\xB7\xA8\xB1\xA6\xBB\xA4\xCC\xE5", 2, false, "", 1, 12, 1, 0, 0, "", "", "AddEffect(903, 30)", "", "attack", "eff_buff_start"},   // Trump Guard
    {101, "\xBA\xE1\xD5\xB6", 2, false, "", 1, 1, 0, 3, 70, "AddHp(-45)", "", "", "", "attack", "eff_hit"},   // Cleave
    {102, "\xBB\xF0\xD3\xA1", 2, false, "", 2, 1, 0, 0, 300, "AddHp(-120);AddEffect(901, 8)", "", "", "wait_fight", "attack",
     "eff_blood"},   // Fire Seal
    {103, "\xBD\xA3\xD3\xEA", 2, false, "", 3, 2, 0, 5, 250, "", "AddHp(-30)", "", "", "attack", "eff_hit"},   // Rain of Blades
    {104, "\xBB\xD8\xB4\xBA\xD6\xAE\xB9\xE2", 2, false, "", 2, 1, 1, 0, 250, "AddHp(150)", "", "", "wait_fight", "attack", "eff_buff_start"},   // Mending Light
    {105, "\xC1\xE9\xB6\xDC", 2, false, "", 1, 12, 1, 0, 0, "", "", "AddEffect(902, 40)", "", "attack", "eff_buff_start"},   // Spirit Shield
    {106, "\xD0\xC4\xBE\xB2", 0, true, "", 0, 0, 0, 0, 0, "", "", "", "", "", ""},   // Inner Calm
    {201, "\xBC\xB2\xB7\xE7\xD5\xB6", 0, false, "R:101", 1, 1, 0, 5, 90, "AddHp(-50)", "", "", "", "attack", "eff_hit"},   // Swift Cleave
    {202, "\xC3\xE0\xC3\xE0\xBD\xA3\xD3\xEA", 0, false, "A:103", 0, 0, 0, 2, 50, "", "", "", "", "", ""},   // Lasting Rain
    {203, "\xCB\xD9\xD3\xA1", 0, false, "A:102;104", 0, 0, 0, 0, 0, "", "", "SkillAddCdTime(102, -500)", "", "", ""},   // Quick Seal
    {301, "\xB2\xC9\xD2\xA9", 3, false, "", 1, 0, 2, 0, 40, "", "", "", "", "sitdown", ""},   // Herbalism
    {302, "\xB2\xC9\xBF\xF3", 4, false, "", 1, 0, 2, 0, 40, "", "", "", "", "sitdown", ""},   // Mining
    {303, "\xB7\xC4\xD6\xAF", 5, false, "", 1, 0, 2, 0, 40, "", "", "", "", "sitdown", ""},   // Weaving
};

// Each school's final skill (a pre-act and a heavy blow), passive skill and
// talent (adding to its final skill), the rows the sample trumps list.
const SSkillRow SCHOOL_SKILLS[] = {
    {110, "\xD4\xC2\xBB\xAA\xD6\xD5\xCA\xBD", 2, false, "", 2, 1, 0, 0, 120, "AddHp(-150)", "", "", "wait_fight", "attack", "eff_blood"},   // Moon Finale
    {111, "\xC1\xD2\xC8\xD5\xD6\xD5\xCA\xBD", 2, false, "", 2, 1, 0, 0, 120, "AddHp(-150)", "", "", "wait_fight", "attack", "eff_blood"},   // Sun Finale
    {112, "\xC1\xF7\xD4\xC6\xD6\xD5\xCA\xBD", 2, false, "", 2, 1, 0, 0, 120, "AddHp(-150)", "", "", "wait_fight", "attack", "eff_blood"},   // Cloud Finale
    {113, "\xB7\xC9\xBB\xA8\xD6\xD5\xCA\xBD", 2, false, "", 2, 1, 0, 0, 120, "AddHp(-150)", "", "", "wait_fight", "attack", "eff_blood"},   // Flower Finale
    {114, "\xC7\xD9\xD2\xF4\xD6\xD5\xCA\xBD", 2, false, "", 2, 1, 0, 0, 120, "AddHp(-150)", "", "", "wait_fight", "attack", "eff_blood"},   // Zither Finale
    {120, "\xD4\xC2\xBB\xAA\xD0\xC4\xB7\xA8", 0, true, "", 0, 0, 0, 0, 0, "", "", "", "", "", ""},   // Moon Calm
    {121, "\xC1\xD2\xC8\xD5\xD0\xC4\xB7\xA8", 0, true, "", 0, 0, 0, 0, 0, "", "", "", "", "", ""},   // Sun Calm
    {122, "\xC1\xF7\xD4\xC6\xD0\xC4\xB7\xA8", 0, true, "", 0, 0, 0, 0, 0, "", "", "", "", "", ""},   // Cloud Calm
    {123, "\xB7\xC9\xBB\xA8\xD0\xC4\xB7\xA8", 0, true, "", 0, 0, 0, 0, 0, "", "", "", "", "", ""},   // Flower Calm
    {124, "\xC7\xD9\xD2\xF4\xD0\xC4\xB7\xA8", 0, true, "", 0, 0, 0, 0, 0, "", "", "", "", "", ""},   // Zither Calm
    {210, "\xD4\xC2\xBB\xAA\xD3\xE0\xD4\xCF", 0, false, "A:110", 0, 0, 0, 0, 0, "", "", "", "", "", ""},   // Moon Echo
    {211, "\xC1\xD2\xC8\xD5\xD3\xE0\xD4\xCF", 0, false, "A:111", 0, 0, 0, 0, 0, "", "", "", "", "", ""},   // Sun Echo
    {212, "\xC1\xF7\xD4\xC6\xD3\xE0\xD4\xCF", 0, false, "A:112", 0, 0, 0, 0, 0, "", "", "", "", "", ""},   // Cloud Echo
    {213, "\xB7\xC9\xBB\xA8\xD3\xE0\xD4\xCF", 0, false, "A:113", 0, 0, 0, 0, 0, "", "", "", "", "", ""},   // Flower Echo
    {214, "\xC7\xD9\xD2\xF4\xD3\xE0\xD4\xCF", 0, false, "A:114", 0, 0, 0, 0, 0, "", "", "", "", "", ""},   // Zither Echo
};
// The table holds three groups of one row per school: final skills, passives, talents. A change in
// the number of schools stops the build until rows are added or removed; the check covers the
// count only, not the ids or their order.
static_assert(std::size(SCHOOL_SKILLS) == 3 * SAMPLE_SCHOOL_COUNT);

// The compose skills the sample recipes name (table/compose.csv): life
// skills the scenario teaches, each showing the mining skill's icon.
const SSkillRow COMPOSE_SKILLS[] = {
    {500, "\xC1\xB6\xB5\xA4", 4, false, "", 1, 0, 2, 0, 40, "", "", "", "", "sitdown", ""},   // Alchemy
    {501, "\xB2\xC3\xB7\xEC", 4, false, "", 1, 0, 2, 0, 40, "", "", "", "", "sitdown", ""},   // Tailoring
    {502, "\xB6\xCD\xD4\xEC", 4, false, "", 1, 0, 2, 0, 40, "", "", "", "", "sitdown", ""},   // Forging
};

// Returns the cells of one row in the order of SKILL_COLUMNS, without a line end, so that the
// caller can append the extra columns. A cell added or moved here needs the same change in
// SKILL_COLUMNS. Random values are taken in a fixed sequence, and some only under a condition, so
// altering a row's kind also changes the numbers of the rows after it on the same generator.
std::string SkillRowText(const SSkillRow& s, qv_base::QvRandom& random) {
    std::ostringstream out;
    const bool talent = s.talent[0] != 0;
    const bool replacing = talent && s.talent[0] == 'R';
    // Drawn for each row, whatever its kind, and so is the damage below.
    const int32_t level = 5 + random.RandBelow(6);
    // The whole "or" chain is the condition: passives, talents and types from 3 up cost nothing
    // and take no draw. The beasts' rows have type 0 and are neither passive nor talents, so they
    // do get a cost. A 0 is written as an empty cell.
    const int32_t mp = s.passive || talent || s.type >= 3 ? 0 : 10 + random.RandBelow(40);
    // Whole seconds in milliseconds: a draw of 2 gives 3000. Release type 0 has no cooldown and
    // takes no draw. Talent 201 has release type 1 and therefore gets one.
    const int32_t cd = s.releaseType == 0 ? 0 : 1000 * (1 + random.RandBelow(8));
    // Drawn even when the row has no launch action and the value goes unused, so adding or
    // removing that action leaves the later draws in place. With a draw of 30 the cell reads
    // "50;70".
    const int32_t damage = 20 + random.RandBelow(60);
    // The radius and the pre-act time are drawn inside this chain. Since C++17 the operands of <<
    // are evaluated left to right, so the radius always comes first; swapping the two cells would
    // change the generated numbers. Talent "R:101" gives IsTalent 1, m_bInherenceNotOverlay 0 and
    // Talents "101"; "A:103" gives 1, 1 and "103". Only the three action cells that can hold a
    // comma go through Q, so a comma in a pose or effect name would shift the columns. Skill 103,
    // loading at range 250, has missile cells but no flying effect.
    out << s.id << ',' << s.type << ',' << (s.id % 5) << ',' << level << ',' << (s.passive ? 1 : 0) << ','
        << (s.id == 101 ? 1 : 0) << ',' << (s.id == 11 || s.id == 12 ? 2 : 0) << ',' << (mp ? std::to_string(mp) : "")
        << ',' << (s.type >= 3 ? "Level > 1" : "") << ',' << (s.id == 106 ? "AddDodge(5)" : "") << ','
        << (talent ? 1 : 0) << ',' << (talent && !replacing ? 1 : 0) << ',' << (talent ? s.talent + 2 : "") << ",ic_"
        << s.id << ',' << s.releaseType << ',' << s.targetType << ',' << s.benefit << ','
        << (s.targetType == 1 && s.benefit == 0 ? "Hp > 0" : "") << ','
        << (s.targetCount > 0 ? std::to_string(80 + random.RandBelow(5) * 20) : "") << ','
        << (s.releaseType == 2 ? std::to_string(500 + random.RandBelow(10) * 100) : "") << ','
        << (s.releaseType == 3 ? "3000" : "") << ',' << (s.releaseType == 3 ? 3 : 1) << ",0," << s.targetCount << ','
        << s.range << ',' << (s.type == 2 && !talent ? 1000 : 0) << ',' << (cd ? std::to_string(cd) : "") << ','
        << (s.id == 102 || s.id == 104 ? 7 : 0) << ',' << (s.launchTarget[0] ? std::to_string(damage) + ";" +
                                                               std::to_string(damage + 20) : "")
        << ',' << (s.launchTarget[0] ? "0.1" : "") << ',' << (s.launchTarget[0] ? "1.5" : "") << ','
        << (s.benefit == 0 && s.launchTarget[0] ? "0.05" : "") << ',' << (s.id == 102 ? 3 : 0) << ','
        << (s.id == 102 ? 2 : 0) << ',' << (s.id == 103 ? "AddDodge(10)" : "") << ',' << Q(s.loadingTarget) << ','
        << Q(s.launchSelf) << ',' << Q(s.launchTarget) << ',' << s.prePose << ','
        << (s.prePose[0] ? "eff_buff_start" : "") << ',' << s.startPose << ','
        << (s.startPose[0] && s.hitEff[0] ? s.hitEff : "") << ',' << (s.releaseType == 3 ? "wait_fight" : "") << ','
        << (s.releaseType == 3 ? "eff_buff" : "") << ',' << (s.range >= 200 && s.releaseType != 3 ? "eff_arrow" : "")
        << ',' << (s.range >= 200 ? 1 : 0) << ',' << (s.range >= 200 ? "600;0;1;0;0;0" : "") << ',' << s.hitEff;
    return out.str();
}

// Splits a csv line of the presentation rows (plain cells, no quotes).
std::vector<std::string> Cells(const std::string& line) {
    // Keeps empty cells, so a cell's position matches its column. An empty line gives no cells at
    // all.
    std::vector<std::string> cells;
    std::string cell;
    std::istringstream in(line);
    while (std::getline(in, cell, ',')) cells.push_back(cell);
    // getline yields nothing after a final comma: "a,b," gives only two cells in the loop, and
    // this adds the empty third. Without it a row ending in an empty cell would seem too short for
    // its header.
    if (!line.empty() && line.back() == ',') cells.emplace_back();
    return cells;
}

// The skill table: the skills' rows, then the action presentation's sample
// rows (client/present), each row read by column name, so the table carries
// the union of both sets of columns. The presentation's own columns of the
// skills' rows are empty but for the pose time of a skill that shows a pose.
bool SkillTable(qv_base::QvRandom& random, std::string& text, std::string* error) {
    // Starts with the columns SkillRowText fills. The extra ones must come after them, because
    // extraCells appends its cells at the end of each row.
    std::vector<std::string> columns = Cells(SKILL_COLUMNS);
    std::istringstream present(PresentActionSkillRows());
    std::string line;
    // The first line is the header. The same stream is read on from here near the end of the
    // function, so this read must come first.
    std::getline(present, line);
    const std::vector<std::string> presentColumns = Cells(line);
    std::vector<std::string> extra;
    for (const std::string& name : presentColumns)
        if (std::find(columns.begin(), columns.end(), name) == columns.end()) extra.push_back(name);
    // The header order is now fixed: the skill columns, then the presentation columns not already
    // among them, in the presentation's own order.
    columns.insert(columns.end(), extra.begin(), extra.end());
    // Gives one cell per extra column, each with its leading comma, to go straight behind
    // SkillRowText's last cell. Only PoseTime gets a value, and only for a row with a start pose:
    // 800 with a pre-act, 600 otherwise. If PoseTime is not among the extra columns, nothing is
    // written for it.
    auto extraCells = [&](const SSkillRow& s) {
        std::string cells;
        for (const std::string& name : extra)
            cells += "," + (name == "PoseTime" && s.startPose[0] ? std::string(s.releaseType == 2 ? "800" : "600") : "");
        return cells;
    };
    text.clear();
    for (size_t i = 0; i < columns.size(); ++i) text += (i ? "," : "") + columns[i];
    text += "\r\n";
    // These rows and the beasts' rows draw from the caller's generator, which the effect table
    // uses afterwards. Adding, removing or reordering rows here changes the numbers of what
    // follows on it.
    for (const SSkillRow& row : PLAYER_SKILLS) text += SkillRowText(row, random) + extraCells(row) + "\r\n";
    // The sample NPCs' skills: melee strikes 1005..1024, casts with a pre-act 1105..1124.
    for (int32_t n = 5; n <= 24; ++n) {
        // The id is 1000 plus the NPC row, so row 5 strikes with 1005. The name stays empty
        // because this table has no name column; SkillDesc supplies the name under the same id.
        SSkillRow melee{1000 + n, "", 0, false, "", 1, 1, 0, 0, 60, "AddHp(-25)", "", "", "", "attack", "eff_hit"};
        text += SkillRowText(melee, random) + extraCells(melee) + "\r\n";
    }
    for (int32_t n = 5; n <= 24; ++n) {
        // Release type 2 makes SkillRowText draw a pre-act time, and the range of 250 adds the
        // missile cells.
        SSkillRow cast{1100 + n, "", 0, false, "", 2, 1, 0, 0, 250, "AddHp(-60)", "", "", "waiting", "attack", "eff_blood"};
        text += SkillRowText(cast, random) + extraCells(cast) + "\r\n";
    }
    // The school rows draw from a generator of their own: the rows above keep their values.
    qv_base::QvRandom schoolRandom(20261216);
    for (const SSkillRow& row : SCHOOL_SKILLS) text += SkillRowText(row, schoolRandom) + extraCells(row) + "\r\n";
    // The compose skills draw from a generator of their own too.
    qv_base::QvRandom composeRandom(20261217);
    for (const SSkillRow& row : COMPOSE_SKILLS) {
        std::string cells = SkillRowText(row, composeRandom);
        // The commas on both sides make the match a whole cell. For skill 500 the first ",ic_500,"
        // becomes ",ic_302,", the icon cell SkillRowText writes for the mining skill.
        const std::string icon = ",ic_" + std::to_string(row.id) + ",";
        if (const size_t at = cells.find(icon); at != std::string::npos) cells.replace(at, icon.size(), ",ic_302,");
        text += cells + extraCells(row) + "\r\n";
    }
    // The presentation's rows: their own cells; an active skill of level 1 otherwise.
    while (std::getline(present, line)) {
        if (line.empty()) continue;
        // Lines are split at each comma without regard to quotes, which is why the check below
        // turns away a line with a quote in it.
        const std::vector<std::string> cells = Cells(line);
        // A cell count that differs from the header would put values under the wrong names. On
        // failure text is left partly built, so the caller must not use it after false.
        if (cells.size() != presentColumns.size() || line.find('"') != std::string::npos) {
            if (error) *error = "a presentation skill row does not fit its header: " + line;
            return false;
        }
        // Walks the full column list, so these rows have as many cells as the header. A default
        // applies only where the presentation header lacks the column: an empty cell under a
        // column it does have stays empty. Other columns it lacks are left empty.
        for (size_t i = 0; i < columns.size(); ++i) {
            const auto at = std::find(presentColumns.begin(), presentColumns.end(), columns[i]);
            std::string cell;
            if (at != presentColumns.end()) cell = cells[size_t(at - presentColumns.begin())];
            else if (columns[i] == "SkillType") cell = "2";
            else if (columns[i] == "SkillMaxLevel") cell = "1";
            else if (columns[i] == "Icon") cell = "ic_" + cells[0];
            text += (i ? "," : "") + Q(cell.c_str());
        }
        text += "\r\n";
    }
    return true;
}

// The skills' descriptions (GBK) by id; a talent also says what it improves.
struct SSkillText {
    int32_t id;
    const char* desc;
    // "" for a skill that is not a talent; the row then ends in an empty cell.
    const char* talentDesc;
};
// Covers the player skills and the compose skills. The school skills share texts by kind and the
// beasts' skills have names only. The texts are written without quoting, so they must hold no
// ASCII comma or quote; the full-width comma, bytes A3 AC in GBK, does no harm. A digit or a
// letter from a to f typed right after a \x escape would be read as part of that escape.
const SSkillText SKILL_TEXTS[] = {
    {1, "\xD2\xD4\xCA\xD6\xD6\xD0\xB1\xF8\xC6\xF7\xB9\xA5\xBB\xF7\xC4\xBF\xB1\xEA\xA1\xA3", ""},   // 以手中兵器攻击目标。
    {11, "\xB4\xDF\xB6\xAF\xB7\xA8\xB1\xA6\xA3\xAC\xD2\xD4\xBD\xA3\xC6\xF8\xC9\xCB\xB5\xD0\xA1\xA3", ""},   // 催动法宝，以剑气伤敌。
    {12, "\xB7\xA8\xB1\xA6\xBB\xA4\xD7\xA1\xD6\xDC\xC9\xED\xA3\xAC\xD2\xBB\xCA\xB1\xB8\xFC\xD2\xD7\xC9\xC1\xB1\xDC\xA1\xA3", ""},   // 法宝护住周身，一时更易闪避。
    {101, "\xBA\xE1\xD5\xB6\xD2\xBB\xBC\xC7\xA3\xAC\xC9\xCB\xBC\xB0\xC9\xED\xC5\xD4\xCA\xFD\xC3\xFB\xB5\xD0\xC8\xCB\xA1\xA3", ""},   // 横斩一记，伤及身旁数名敌人。
    {102, "\xD0\xEE\xC1\xA6\xBA\xF3\xB4\xF2\xB3\xF6\xBB\xF0\xD3\xA1\xA3\xAC\xD6\xD8\xB4\xB4\xC4\xBF\xB1\xEA\xB2\xA2\xCA\xB9\xC6\xE4\xD7\xC6\xC9\xD5\xA1\xA3", ""},   // 蓄力后打出火印，重创目标并使其灼烧。
    {103, "\xD2\xFD\xBD\xA3\xC8\xE7\xD3\xEA\xA3\xAC\xB3\xD6\xD0\xF8\xC9\xCB\xBA\xA6\xD2\xBB\xC6\xAC\xC7\xF8\xD3\xF2\xC4\xDA\xB5\xC4\xB5\xD0\xC8\xCB\xA1\xA3", ""},   // 引剑如雨，持续伤害一片区域内的敌人。
    {104, "\xD0\xEE\xC1\xA6\xBA\xF3\xD2\xD4\xC8\xE1\xB9\xE2\xCE\xAA\xC4\xBF\xB1\xEA\xC1\xC6\xC9\xCB\xA1\xA3", ""},   // 蓄力后以柔光为目标疗伤。
    {105, "\xD2\xD4\xC1\xE9\xC6\xF8\xBB\xAF\xB6\xDC\xBB\xA4\xC9\xED\xA1\xA3", ""},   // 以灵气化盾护身。
    {106, "\xD0\xC4\xBE\xB3\xC6\xBD\xBA\xCD\xA3\xAC\xB8\xFC\xD2\xD7\xC9\xC1\xB1\xDC\xA1\xA3", ""},   // 心境平和，更易闪避。
    {201, "\xB8\xFC\xBF\xEC\xB8\xFC\xD4\xB6\xB5\xC4\xBA\xE1\xD5\xB6\xA3\xAC\xC9\xCB\xBC\xB0\xB8\xFC\xB6\xE0\xB5\xD0\xC8\xCB\xA1\xA3", "\xC8\xA1\xB4\xFA\xBA\xE1\xD5\xB6\xA1\xA3"},   // 更快更远的横斩，伤及更多敌人。取代横斩。
    {202, "\xBD\xA3\xD3\xEA\xB2\xA8\xBC\xB0\xB8\xFC\xB6\xE0\xB5\xD0\xC8\xCB\xA1\xA3", "\xC7\xBF\xBB\xAF\xBD\xA3\xD3\xEA\xA1\xA3"},   // 剑雨波及更多敌人。强化剑雨。
    {203, "\xBB\xF0\xD3\xA1\xD3\xEB\xBB\xD8\xB4\xBA\xD6\xAE\xB9\xE2\xC0\xE4\xC8\xB4\xB8\xFC\xBF\xEC\xA1\xA3", "\xC7\xBF\xBB\xAF\xBB\xF0\xD3\xA1\xD3\xEB\xBB\xD8\xB4\xBA\xD6\xAE\xB9\xE2\xA1\xA3"},   // 火印与回春之光冷却更快。强化火印与回春之光。
    {301, "\xD4\xDA\xD2\xB0\xCD\xE2\xB2\xC9\xBC\xAF\xD2\xA9\xB2\xDD\xA1\xA3", ""},   // 在野外采集药草。
    {302, "\xD4\xDA\xD2\xB0\xCD\xE2\xBF\xAA\xB2\xC9\xBF\xF3\xCA\xAF\xA1\xA3", ""},   // 在野外开采矿石。
    {303, "\xBD\xAB\xCB\xBF\xCF\xDF\xB7\xC4\xD6\xAF\xB3\xC9\xB2\xBC\xA1\xA3", ""},   // 将丝线纺织成布。
    {500, "\xD2\xD4\xD2\xA9\xB2\xC4\xC1\xB6\xD6\xC6\xB5\xA4\xD2\xA9\xA1\xA3", ""},   // 以药材炼制丹药。
    {501, "\xD2\xD4\xB2\xBC\xC1\xCF\xB7\xEC\xD6\xC6\xD2\xC2\xCE\xEF\xA1\xA3", ""},   // 以布料缝制衣物。
    {502, "\xD2\xD4\xBF\xF3\xCA\xAF\xB6\xCD\xD4\xEC\xB1\xF8\xC6\xF7\xA1\xA3", ""},   // 以矿石锻造兵器。
};
// The next four texts are shared by the schools: this one by the final skills, then one for the
// passives, and two for the talents.
constexpr const char* FINALE_DESC = "\xD0\xEE\xC1\xA6\xBA\xF3\xC8\xAB\xC1\xA6\xD2\xBB\xBB\xF7\xA3\xAC\xD6\xD8\xB4\xB4\xC4\xBF\xB1\xEA\xA1\xA3";   // 蓄力后全力一击，重创目标。
constexpr const char* CALM_DESC = "\xB1\xBE\xC3\xC5\xD0\xC4\xB7\xA8\xA3\xAC\xD0\xDE\xCF\xB0\xBA\xF3\xC9\xED\xCA\xD6\xB8\xFC\xBC\xD3\xCE\xC8\xBD\xA1\xA1\xA3";   // 本门心法，修习后身手更加稳健。
constexpr const char* ECHO_DESC = "\xB1\xBE\xC3\xC5\xBE\xF8\xBC\xBC\xB5\xC4\xD3\xE0\xD4\xCF\xA1\xA3";   // 本门绝技的余韵。
constexpr const char* ECHO_TALENT_DESC = "\xC7\xBF\xBB\xAF\xB1\xBE\xC3\xC5\xBE\xF8\xBC\xBC\xA1\xA3";   // 强化本门绝技。
// The beasts' blows (rows 5 to 24 of the NPC table: a tiger every third row, the others wolves).
constexpr const char* WOLF_BITE = "\xCB\xBA\xD2\xA7";    // 撕咬
constexpr const char* TIGER_POUNCE = "\xC6\xCB\xBB\xF7";   // 扑击
// These two name the casts 1105 to 1124; the two above name the melee strikes 1005 to 1124 less
// the casts, that is 1005 to 1024.
constexpr const char* WOLF_HOWL = "\xC0\xC7\xBA\xBF";   // 狼嚎
constexpr const char* TIGER_ROAR = "\xBB\xA2\xD0\xA5";   // 虎啸

// Searches by id and returns the first match. An id without an entry gives empty texts and no
// error, so a skill added without its description still gets a row, with blank cells. The
// references stay valid for the whole run, since both the table and the fallback are static.
const SSkillText& SkillText(int32_t id) {
    static const SSkillText none{0, "", ""};
    for (const SSkillText& text : SKILL_TEXTS)
        if (text.id == id) return text;
    return none;
}

// Joins the cells without quoting, so names and descriptions must be free of ASCII commas and
// quotes. It relies on non-null texts: null cannot be appended to a string.
std::string SkillDescRow(const SSkillRow& row, const char* desc, const char* talentDesc) {
    return std::to_string(row.id) + "," + row.name + "," + desc + "," + talentDesc + "\r\n";
}

// Repeats the id ranges of SkillTable: player, beast, school and compose skills. A range changed
// there must be changed here too, or skills lose their names. The presentation's rows get no entry
// here, and nothing is drawn at random.
std::string SkillDesc() {
    std::string text = "ID,Name,Desc,TalentDesc\r\n";
    for (const SSkillRow& row : PLAYER_SKILLS) text += SkillDescRow(row, SkillText(row.id).desc, SkillText(row.id).talentDesc);
    // The rest of n / 3 picks the beast: row 5 is a wolf and 1005 is named the bite, row 6 a tiger
    // and 1006 the pounce. The casts below use the same rule, so a beast's two skills agree.
    for (int32_t n = 5; n <= 24; ++n)
        text += std::to_string(1000 + n) + "," + (n % 3 == 0 ? TIGER_POUNCE : WOLF_BITE) + ",,\r\n";
    for (int32_t n = 5; n <= 24; ++n)
        text += std::to_string(1100 + n) + "," + (n % 3 == 0 ? TIGER_ROAR : WOLF_HOWL) + ",,\r\n";
    for (const SSkillRow& row : SCHOOL_SKILLS) {
        const bool talent = row.talent[0] != 0;
        // The talent test comes first, then the passive one, and what remains is a final skill:
        // 210 gets the echo text, 120 the calm text and 110 the finale text.
        text += SkillDescRow(row, talent ? ECHO_DESC : row.passive ? CALM_DESC : FINALE_DESC, talent ? ECHO_TALENT_DESC : "");
    }
    for (const SSkillRow& row : COMPOSE_SKILLS) text += SkillDescRow(row, SkillText(row.id).desc, "");
    return text;
}

// One effect as EffectTable writes it. As with the skill rows, unused texts are "" and not null.
struct SEffectRow {
    int32_t id;
    const char* name;
    int32_t type;
    int32_t level;
    bool overlay;
    // Any value but 0 marks the effect as harmful, and so does a special other than 0.
    int32_t weakType;
    // 0 leaves the cell empty, as for the riding effect.
    int32_t loadingTime;    // ms
    int32_t count;          // pulses
    const char* loadingSelf;
    const char* beforeTmpSelf;
    // Above 0 it also fills the miss rate, which takes a random draw, and sets
    // m_bTrigger_CountMiss.
    int32_t triggers;
    const char* trigger;    // m_pTrigger_SelfBeMeleeAttack
    bool hide;
    int32_t special;
    // Used for both the start effect and the lasting one, each linked to "root"; "" leaves all
    // four cells empty.
    const char* eff;
};

// The skills name these rows by id in their actions: 102 adds 901, 105 adds 902 and 12 adds 903.
// Renumbering a row here means changing those actions too.
const SEffectRow EFFECTS[] = {
    {900, "\xC6\xEF\xB3\xCB", 2001, 1, true, 0, 0, 0, "", "AddSpeedRate(0.4)", 0, "", false, 0, ""},   // Riding
    {901, "\xD7\xC6\xC9\xD5", 10, 1, true, 1, 8000, 4, "AddHp(-15)", "", 0, "", false, 3, "sparks"},   // Burning
    {902, "\xC1\xE9\xB6\xDC", 11, 1, true, 0, 20000, 0, "", "AddDodge(8)", 3, "AddHp(20)", false, 0, "halo"},   // Spirit Shield
    {903, "\xBB\xA4\xCC\xE5", 11, 2, true, 0, 15000, 0, "", "AddDodge(12)", 0, "", false, 0, "halo"},   // Guarded
    {904, "\xBB\xD8\xB4\xBA", 12, 1, false, 0, 10000, 5, "AddHp(30)", "", 0, "", false, 0, "halo"},   // Regeneration
    {905, "\xD6\xD0\xB6\xBE", 13, 1, true, 2, 12000, 6, "AddHp(-10)", "", 0, "", false, 4, "ghost"},   // Poison
    {906, "\xB3\xD9\xBB\xBA", 14, 1, true, 3, 5000, 0, "", "AddSpeedRate(-0.3)", 0, "", false, 1, "trail"},   // Slowed
    {907, "\xD5\xBD\xD2\xE2", 0, 0, false, 0, 60000, 0, "", "AddDodge(5)", 0, "", true, 0, ""},   // Battle Focus
};

// Draws only for effects with triggers, which is row 902 alone. The generator arrives already
// advanced by the skill table, so that value depends on the draws made there.
std::string EffectTable(qv_base::QvRandom& random) {
    std::ostringstream out;
    out << "ID,m_Type,m_Level,m_DeBuffWeakType,m_bOverlayOnSameLevel,m_pEffectEndAction,m_bDieDisappear,ReleaseType,"
           "LoadingTime,LoadingCount,LoadingSelf,BeforeLoadingTmpSelf,Special,Benefit,m_Trigger_Total,"
           "m_bTrigger_CountMiss,m_pTrigger_SelfBeMeleeAttack,ExecuteMissRate,Icon,m_bHide,m_graph_StartEff,"
           "m_graph_StartEffLink,m_graph_Eff,m_graph_EffLink\r\n";
    for (const SEffectRow& e : EFFECTS) {
        // Decides the Benefit cell: poison, with weak type 2, gets 0, and the spirit shield, with
        // both values 0, gets 1.
        const bool harmful = e.weakType != 0 || e.special != 0;
        // The cells follow the header above one for one. Two are tied to ids: 901 alone has an end
        // action, and 900 alone has 0 under m_bDieDisappear. A miss rate draw of 2 is written as
        // "0.2".
        out << e.id << ',' << e.type << ',' << e.level << ',' << e.weakType << ',' << (e.overlay ? 1 : 0) << ','
            << (e.id == 901 ? "AddHp(-5)" : "") << ',' << (e.id == 900 ? 0 : 1) << ",3,"
            << (e.loadingTime ? std::to_string(e.loadingTime) : "") << ',' << e.count << ',' << Q(e.loadingSelf) << ','
            << Q(e.beforeTmpSelf) << ',' << e.special << ',' << (harmful ? 0 : 1) << ',' << e.triggers << ','
            << (e.triggers ? 1 : 0) << ',' << Q(e.trigger) << ','
            << (e.triggers ? "0." + std::to_string(random.RandBelow(3)) : "") << ",ic_e" << e.id << ','
            << (e.hide ? 1 : 0) << ',' << e.eff << ',' << (e.eff[0] ? "root" : "") << ',' << e.eff << ','
            << (e.eff[0] ? "root" : "") << "\r\n";
    }
    return out.str();
}

// An effect's description: its name and its first parameter, in the full-width brackets of the texts.
constexpr const char* EFFECT_PARAM_SUFFIX = "\xA3\xA8$EffParam1\xA3\xA9";

// The name serves as the description too, followed by the bracketed $EffParam1, which is written
// out literally and not replaced here.
std::string EffectDesc() {
    std::string text = "ID,Name,Desc\r\n";
    for (const SEffectRow& e : EFFECTS)
        text += std::to_string(e.id) + "," + e.name + "," + e.name + EFFECT_PARAM_SUFFIX + "\r\n";
    return text;
}

}  // namespace

// Writes skill.csv and effect.csv to the common folder and their texts to the region's language
// folder. Returns false at the first failure; files written before it remain on disk, and the
// later ones are not touched.
bool WriteSampleSkillTables(const std::string& dataDir, const std::string& region, std::string* error) {
    const std::filesystem::path local = std::filesystem::path(dataDir) / "local";
    const std::filesystem::path common = local / "common";
    const std::filesystem::path locale = local / region;
    // The fixed seed makes the numbers repeatable. Another seed would change the player, beast and
    // effect rows but not the school and compose rows.
    qv_base::QvRandom random(20261214);
    std::string skills;
    // The && chain also sets the order: SkillTable must fill skills before it is written, and
    // EffectTable must draw after it from the same generator. A failed SkillTable leaves a partial
    // text, which is never written because the chain stops.
    return SkillTable(random, skills, error) && WriteText(common / "table/skill.csv", skills, error) &&
           WriteText(locale / "language/skill_desc.csv", SkillDesc(), error) &&
           WriteText(common / "table/effect.csv", EffectTable(random), error) &&
           WriteText(locale / "language/effect_desc.csv", EffectDesc(), error);
}

// Pairs of message key and GBK text. The list is built on the first call and the same one is
// returned afterwards, so the reference stays valid. Some texts are printf-style formats whose
// placeholders must keep their order and type: MSG_LEVEL_SHOW takes an integer and then a
// floating-point value, and %% prints a single percent sign.
const std::vector<std::pair<std::string, std::string>>& SampleSkillTexts() {
    // The refusals of a skill use the player reads as system messages (GBK).
    static const std::vector<std::pair<std::string, std::string>> texts = {
        {"MSG_USESKILL_ERROR1", "\xD5\xFD\xD4\xDA\xCA\xB9\xD3\xC3\xCE\xEF\xC6\xB7\xA3\xAC\xB2\xBB\xC4\xDC\xCA\xA9\xD5\xB9\xBC\xBC\xC4\xDC"},
        {"MSG_USESKILL_ERROR2", "\xBC\xBC\xC4\xDC\xBB\xB9\xD4\xDA\xC0\xE4\xC8\xB4\xD6\xD0"},
        {"MSG_USESKILL_ERROR3", "\xB7\xA8\xB1\xA6\xB5\xC8\xBC\xB6\xB2\xBB\xD7\xE3\xA3\xAC\xB2\xBB\xC4\xDC\xCA\xA9\xD5\xB9\xB4\xCB\xBC\xBC\xC4\xDC"},
        {"MSG_USESKILL_ERROR4", "\xCF\xD6\xD4\xDA\xB2\xBB\xC4\xDC\xB9\xA5\xBB\xF7"},
        {"MSG_USESKILL_ERROR5", "\xBE\xAB\xC1\xA6\xB2\xBB\xD7\xE3"},
        {"MSG_USESKILL_ERROR6", "\xB7\xA8\xC1\xA6\xB2\xBB\xD7\xE3"},
        {"MSG_USESKILL_ERROR7", "\xC3\xBB\xD3\xD0\xD1\xA7\xBB\xE1\xD5\xE2\xB8\xF6\xBC\xBC\xC4\xDC"},
        {"MSG_USESKILL_ERROR8", "\xD5\xD2\xB2\xBB\xB5\xBD\xC4\xBF\xB1\xEA"},
        {"MSG_USESKILL_ERROR9", "\xC4\xBF\xB1\xEA\xCC\xAB\xD4\xB6"},
        {"MSG_RANGEATT_INVALID", "\xCF\xD6\xD4\xDA\xB2\xBB\xC4\xDC\xD4\xB6\xB3\xCC\xB9\xA5\xBB\xF7"},
        {"MSG_ISLINE_FAIL", "\xC4\xBF\xB1\xEA\xB1\xBB\xD7\xE8\xB5\xB2"},
        {"MSG_RIDE_OPERROR", "\xC6\xEF\xB3\xCB\xCA\xB1\xB2\xBB\xC4\xDC\xD5\xE2\xD1\xF9\xD7\xF6"},
        {"MSG_PK_DISABLE_USE", "\xC9\xB1\xC6\xF8\xCC\xAB\xD6\xD8\xA3\xAC\xB2\xBB\xC4\xDC\xCA\xA9\xD5\xB9\xBC\xBC\xC4\xDC"},
        // The skill tooltips and the skill window.
        {"MSG_SKILL_TYPE", "\xC0\xE0\xD0\xCD\xA3\xBA%s"},
        {"msg_energy", "\xBE\xAB\xC1\xA6"},
        {"msg_mp", "\xB7\xA8\xC1\xA6"},
        {"MSG_DISTANCE", "\xBE\xE0\xC0\xEB"},
        {"MSG_ULTRA_DMG", "\xD5\xE6\xCA\xB5\xC9\xCB\xBA\xA6\xA3\xBA%d%%"},
        {"MSG_TRUMP_NEED_LEV", "\xD0\xE8\xD2\xAA%s\xB4\xEF\xB5\xBD%d\xBC\xB6"},
        {"MSG_LEVEL_SHOW", "\xB5\xC8\xBC\xB6%d \xCA\xEC\xC1\xB7\xB6\xC8%.0f%%"},
        {"MSG_LIFESKILL_DEL", "\xC8\xB7\xB6\xA8\xD2\xAA\xD2\xC5\xCD\xFC\xD5\xE2\xB8\xF6\xC9\xFA\xBB\xEE\xBC\xBC\xC4\xDC\xC2\xF0\xA3\xBF"},
    };
    return texts;
}
