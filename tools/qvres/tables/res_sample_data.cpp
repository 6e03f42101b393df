#include "res_sample_data.h"
#include "skill_sample_data.h"

#include "chat_sample_data.h"
#include "dungeon_sample_data.h"
#include "frame_sample_data.h"
#include "battle_sample_data.h"
#include "team_sample_data.h"
#include "pet_sample_data.h"
#include "misc_sample_data.h"
#include "bar_sample_data.h"
#include "friend_sample_data.h"
#include "world_map_sample_data.h"
#include "item_sample_data.h"
#include "qvres_ai_script.h"
#include "qvres_configured.h"
#include "qvres_economy.h"
#include "qvres_guild.h"
#include "qvres_key_setting.h"
#include "qvres_settings.h"
#include "task_sample_data.h"
#include "rank_client_sample_data.h"
#include "god_client_sample_data.h"
#include "school_client_sample_data.h"
#include "stall_client_sample_data.h"
#include "mail_client_sample_data.h"
#include "auction_client_sample_data.h"
#include "guild_client_sample_data.h"
#include "bank_client_sample_data.h"
#include "task_client_sample_data.h"
#include "loot_client_sample_data.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// The engine's generator: the same numbers on every machine.
class SampleRandom {
public:
    explicit SampleRandom(uint32_t seed) : m_dwState(seed) {}
    int32_t Next() {
        m_dwState = m_dwState * 214013u + 2531011u;
        return int32_t((m_dwState >> 16) & 0x7FFF);
    }
    int32_t Range(int32_t low, int32_t high) { return low + Next() % (high - low + 1); }

private:
    uint32_t m_dwState;
};

std::string Cell(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

class CsvFile {
public:
    explicit CsvFile(std::initializer_list<std::string> titles) : m_titles(titles) { Row(m_titles); }
    explicit CsvFile(const std::vector<std::string>& titles) : m_titles(titles) { Row(m_titles); }
    // A row given by column titles; the other cells stay empty.
    void RowByTitle(std::initializer_list<std::pair<const char*, std::string>> cells) {
        std::vector<std::string> row(m_titles.size());
        for (const auto& [title, value] : cells) {
            const auto at = std::find(m_titles.begin(), m_titles.end(), title);
            if (at != m_titles.end()) row[size_t(at - m_titles.begin())] = value;
        }
        Row(row);
    }
    void Row(const std::vector<std::string>& cells) {
        for (size_t i = 0; i < cells.size(); ++i) {
            if (i) m_strText += ',';
            m_strText += Cell(cells[i]);
        }
        m_strText += "\r\n";
    }
    const std::string& Text() const { return m_strText; }

private:
    std::vector<std::string> m_titles;
    std::string m_strText;
};

std::string I(int64_t value) { return std::to_string(value); }

std::string F(double value) {
    char text[32];
    snprintf(text, sizeof(text), "%.2f", value);
    return text;
}

// The town NPCs of rows 1 to 4, whom the sample scenario places beside a new
// player: names that say what they do, levels near a new player's (a level far
// above hides behind "??"), and figures of their own (model rows 17 to 19;
// qvactorgen makes their actors, the frame pictures their portraits). Row 1
// keeps the shop, the post, the warehouse, the school and the first errand
// ("task": his dialogue offers it and a mark over his head shows it).
struct SSampleTownNpc {
    const char* name;   // GBK
    int level;
    const char* model;
    const char* func;
};
// The level of the other service NPCs (the pet keeper, the carter, the
// auction's, the guild's and the post's): near a new player's too.
constexpr int SERVICE_NPC_LEVEL = 2;
constexpr SSampleTownNpc SAMPLE_TOWN_NPCS[] = {
    {"\xD4\xD3\xBB\xF5\xC9\xCC", 2, "17", "talk;task;identify;smithing;bank;rtl;graduate;tptc"},   // the merchant
    {"\xC5\xE3\xC1\xB7\xCE\xE4\xCA\xA6", 3, "18", "talk;task;identify;smithing;bank"},             // the sparring master
    {"\xBC\xF8\xB6\xA8\xCA\xA6", 2, "19", "talk;task;identify;smithing;bank"},                         // the appraiser
    {"\xCC\xFA\xBD\xB3", 2, "12", "talk;task;identify;smithing;bank"},                                     // the smith
};

// The NPC kinds beside monsters and town NPCs (ids 25 to 29): a door opened
// by hand, a herb picked for task 2, a planted flag and the two city-war
// flags of territory 1. Fixed values, so the seeded draws of the other rows
// stay as they were. The friendly ones (the door, the herb and the flag, which
// the sample scenario places beside a new player) stand near his level, as
// the service NPCs do; the war flags keep the level of a territory's war.
constexpr int NPC_KIND_FIRST = 25;
struct SNpcKindRow {
    const char* name;       // GBK
    const char* type;
    const char* detailType;
    const char* attackFlag;
    const char* relatedTask;
    const char* home;
    const char* select;
    const char* coor;
};
constexpr SNpcKindRow NPC_KIND_ROWS[] = {
    {"\xB3\xC7\xC3\xC5", "3", "1", "0", "", "0", "2", "120;140"},         // door
    {"\xD2\xA9\xB2\xDD", "4", "0", "0", "2", "0", "2", "124;140"},         // pick-up NPC
    {"\xD5\xBD\xC6\xEC", "6", "0", "0", "", "0", "0", "128;140"},         // flag
    {"\xB9\xA5\xB3\xC7\xC6\xEC", "7", "0", "1", "", "1", "2", "132;140"}, // war attacker flag
    {"\xCB\xA7\xC6\xEC", "8", "0", "1", "", "1", "2", "136;140"},         // war control flag
};

void AddNpcKindNames(CsvFile& table) {
    for (size_t i = 0; i < std::size(NPC_KIND_ROWS); ++i)
        table.Row({"npc_name_" + I(NPC_KIND_FIRST + int(i)), NPC_KIND_ROWS[i].name});
}

void AddNpcKindRows(CsvFile& npc) {
    for (size_t i = 0; i < std::size(NPC_KIND_ROWS); ++i) {
        const SNpcKindRow& row = NPC_KIND_ROWS[i];
        const int id = NPC_KIND_FIRST + int(i);
        npc.RowByTitle({{"ID", I(id)}, {"Type", row.type}, {"DetailType", row.detailType}, {"title", "0"},
                        {"ModelID", "12"}, {"Name", "$L:npc_name_" + I(id) + "$"}, {"AttackFlag", row.attackFlag},
                        {"BodyDuration", "0"}, {"Lev", std::string_view(row.attackFlag) == "0" ? I(SERVICE_NPC_LEVEL) : "30"},
                        {"HP", "3000"}, {"MP", "0"}, {"Dam", "0"},
                        {"Arm", "100"}, {"AttSpeed", "0"}, {"MovSpeed", "0"}, {"Home", row.home},
                        {"RelatedTask", row.relatedTask}, {"Coor", row.coor}, {"Select", row.select},
                        {"LeaveViewUncache", "0"}});
    }
}

// The door opens and closes by its AI; the flags and the herb only stand (the null AI).
void AddNpcKindRebirthRows(CsvFile& rebirth) {
    for (size_t i = 0; i < std::size(NPC_KIND_ROWS); ++i) {
        const int id = NPC_KIND_FIRST + int(i);
        rebirth.RowByTitle({{"ID", I(id)}, {"npcId", I(id)}, {"AIType", i == 0 ? "door" : "null"},
                            {"Faction", "0"}, {"ViewRange", "200"}, {"LifeCycle", "0"}});
    }
}

// The travel NPC (row 40) of station 1 ("town"): no home, "traffic" as its
// function. Fixed values, so the seeded draws of the other rows stay as they were.
constexpr int TRAVEL_NPC_ID = 40;

void AddTravelNpcName(CsvFile& table) { table.Row({"npc_name_" + I(TRAVEL_NPC_ID), "\xB3\xB5\xB7\xF2"}); }

// The pet keeper (row 39): "pet" as its function, so a talk opens the pet
// storage window. Fixed values, so the seeded draws of the other rows stay.
constexpr int PET_KEEPER_NPC_ID = 39;

void AddPetKeeperName(CsvFile& table) {
    table.Row({"npc_name_" + I(PET_KEEPER_NPC_ID), "\xB3\xE8\xCE\xEF\xB9\xDC\xC0\xED\xD4\xB1"});
}

// The guild's NPCs (rows 71 to 78): the steward and the building NPCs.
void AddGuildNpcRows(CsvFile& npc) {
    for (const SGuildSampleNpc& row : SampleGuildNpcs()) {
        npc.RowByTitle({{"ID", I(row.id)}, {"Type", "5"}, {"DetailType", "0"}, {"title", "0"}, {"ModelID", "12"},
                        {"Name", "$L:npc_name_" + I(row.id) + "$"}, {"AttackFlag", "0"}, {"BodyDuration", "0"},
                        {"Lev", I(SERVICE_NPC_LEVEL)}, {"HP", "6000"}, {"MP", "0"}, {"Dam", "0"}, {"Arm", "100"}, {"AttSpeed", "0"},
                        {"MovSpeed", "0"}, {"Func", row.funcs}, {"Coor", "160;120"}, {"Select", "1"},
                        {"LeaveViewUncache", "0"}});
    }
}

void AddPetKeeperRow(CsvFile& npc) {
    npc.Row({I(PET_KEEPER_NPC_ID), "5", "0", "0", F(0.05), F(0.01), "1", "", "12",
             "$L:npc_name_" + I(PET_KEEPER_NPC_ID) + "$", "0", "5000", "0", "0", I(SERVICE_NPC_LEVEL), "6000", "2000", "250", "150", "100",
             "200", "1", "", "", "0", "50;50;0;0;0", "2", "1500", "80", "10", "0", "750", "50", "500", F(0.5), "0", "",
             "1", "", "", "", "", "", "", "", "1", "pet", "", "", "", "", "", "", "", "130;80", "", "3", "0"});
}

// The auctioneer (row 69, "auction": a talk opens the auction window) and
// the keeper of its storage (row 70, "auction_get": the collection window).
// Fixed values, so the seeded draws of the other rows stay.
constexpr int AUCTIONEER_NPC_ID = 69, AUCTION_KEEPER_NPC_ID = 70;

void AddAuctionNpcNames(CsvFile& table) {
    table.Row({"npc_name_" + I(AUCTIONEER_NPC_ID), "\xC5\xC4\xC2\xF4\xCA\xA6"});
    table.Row({"npc_name_" + I(AUCTION_KEEPER_NPC_ID), "\xC5\xC4\xC2\xF4\xB2\xD6\xB9\xDC"});
}

void AddAuctionNpcRows(CsvFile& npc) {
    for (const auto& [id, func] : {std::pair{AUCTIONEER_NPC_ID, "auction"}, std::pair{AUCTION_KEEPER_NPC_ID, "auction_get"}}) {
        npc.Row({I(id), "5", "0", "0", F(0.05), F(0.01), "1", "", "12", "$L:npc_name_" + I(id) + "$", "0", "5000",
                 "0", "0", I(SERVICE_NPC_LEVEL), "6000", "2000", "250", "150", "100", "200", "1", "", "", "0", "50;50;0;0;0", "2",
                 "1500", "80", "10", "0", "750", "50", "500", F(0.5), "0", "", "1", "", "", "", "", "", "", "", "1",
                 func, "", "", "", "", "", "", "", "130;80", "", "3", "0"});
    }
}

// The postman (row 79, "mail": a talk opens the mailbox) beside the merchant.
// Fixed values, so the seeded draws of the other rows stay.
constexpr int POSTMAN_NPC_ID = 79;

void AddPostmanName(CsvFile& table) { table.Row({"npc_name_" + I(POSTMAN_NPC_ID), "\xD0\xC5\xCA\xB9"}); }

void AddPostmanRow(CsvFile& npc) {
    npc.Row({I(POSTMAN_NPC_ID), "5", "0", "0", F(0.05), F(0.01), "1", "", "12", "$L:npc_name_" + I(POSTMAN_NPC_ID) + "$",
             "0", "5000", "0", "0", I(SERVICE_NPC_LEVEL), "6000", "2000", "250", "150", "100", "200", "1", "", "", "0", "50;50;0;0;0",
             "2", "1500", "80", "10", "0", "750", "50", "500", F(0.5), "0", "", "1", "", "", "", "", "", "", "", "1",
             "mail", "", "", "", "", "", "", "", "130;80", "", "3", "0"});
}

void AddTravelNpcRow(CsvFile& npc) {
    npc.Row({I(TRAVEL_NPC_ID), "5", "0", "0", F(0.05), F(0.01), "1", "", "12", "$L:npc_name_" + I(TRAVEL_NPC_ID) + "$",
             "0", "5000", "0", "0", I(SERVICE_NPC_LEVEL), "6000", "2000", "250", "150", "100", "200", "1", "", "", "0", "50;50;0;0;0",
             "2", "1500", "80", "10", "0", "750", "50", "500", F(0.5), "0", "", "1", "", "", "", "", "", "", "", "1",
             "traffic", "", "", "", "1", "", "", "", "120;80", "0.2;0.4;0.6;0.8;1.0", "1", "0"});
}

// Three NPCs for the AI's walks on the sample world (rows 41 to 43): a guard
// on a three-point patrol path, a townsman who idles and wanders, and a
// sentry whose path is a single point. Paths are in grid units (20 world
// units each). Fixed values, so the seeded draws of the other rows stay.
constexpr int AI_SAMPLE_FIRST = 41;
struct SAiSampleRow {
    const char* name;      // GBK
    const char* aiType;
    const char* patrol;    // IsPatrol and IsDefaultPatrol
    const char* moveRange;
    const char* path;
};
constexpr SAiSampleRow AI_SAMPLE_ROWS[] = {
    {"\xCA\xD8\xCE\xC0", "monster", "1", "0", "370 370;380 370;380 380"},   // guard
    {"\xD5\xF2\xC3\xF1", "common", "0", "300", ""},                      // townsman
    {"\xC9\xDA\xB1\xF8", "common", "1", "0", "365 375"},                 // sentry
};

void AddAiSampleNpcRows(CsvFile& npc) {
    for (size_t i = 0; i < std::size(AI_SAMPLE_ROWS); ++i) {
        npc.RowByTitle({{"ID", I(AI_SAMPLE_FIRST + int(i))}, {"Type", "1"}, {"DetailType", "0"}, {"title", "0"},
                        {"ModelID", "11"}, {"Name", AI_SAMPLE_ROWS[i].name}, {"AttackFlag", "0"},
                        {"BodyDuration", "0"}, {"Lev", "10"}, {"HP", "1200"}, {"MP", "0"}, {"AttRange", "2"},
                        {"AttSpeed", "1500"}, {"MovSpeed", "80"}, {"Select", "1"}});
    }
}

// The AI script's callbacks each sample NPC subscribes to, and its related
// kinds: the guard calls out on his round, the wolf howls at half and a fifth
// of its health with its cub related both ways, the gate opens for a
// finished task, the herb counts its pickings.
std::pair<const char*, const char*> SampleSpecialEvents(int id) {
    switch (id) {
        case 41: return {"OnArrive 0", ""};
        case 44: return {"OnHpLower 50|20;OnDead", "46"};
        case 46: return {"OnDead", "44"};
        case 50: return {"OnTaskFinish;OnOpen", ""};
        case 51: return {"OnCreate;OnBeCaptured", ""};
        default: return {"", ""};
    }
}

void AddAiSampleRebirthRows(CsvFile& rebirth) {
    for (size_t i = 0; i < std::size(AI_SAMPLE_ROWS); ++i) {
        const SAiSampleRow& row = AI_SAMPLE_ROWS[i];
        const int id = AI_SAMPLE_FIRST + int(i);
        rebirth.RowByTitle({{"ID", I(id)}, {"npcId", I(id)}, {"AIType", row.aiType}, {"Faction", "0"},
                            {"IsPatrol", row.patrol}, {"IsDefaultPatrol", row.patrol}, {"ViewRange", "200"},
                            {"ControlRange", "400"}, {"MoveRange", row.moveRange}, {"LifeCycle", "0"},
                            {"PatrolPath", row.path}, {"SpecialEvent", SampleSpecialEvents(id).first},
                            {"RelatedNpc", SampleSpecialEvents(id).second}});
    }
}

// One NPC of every AI kind (rows 44 to 52) with the fields the fights read:
// npc.csv AttRange, AttSpeed (seconds) and Skills; npc_rebirth.csv Faction,
// ViewRange, ControlRange, Courage, IsActive and AIType. The wolf (44) hunts
// users, calls its pack (faction 2: the cub 46), and flees at a fifth of its
// hit points (courage 0). The spearman (53), a monster of its own faction,
// reaches 120 units: it strikes a user 100 away without stepping in first.
// Fixed values, so the seeded draws of the other rows stay.
constexpr int AI_KIND_FIRST = 44;
struct SAiKindRow {
    const char* name;      // GBK
    const char* type;      // npc.csv Type: 1 fighter, 2 pick-up, 3 door
    const char* aiType;
    const char* faction;
    const char* active;
    const char* courage;
    const char* skills;
    const char* attRange;
};
constexpr SAiKindRow AI_KIND_ROWS[] = {
    {"\xC0\xC7", "1", "monster", "2", "1", "0", "1,0.3", "40"},          // wolf
    {"\xC4\xBE\xD7\xAE", "1", "null", "0", "0", "1", "", "40"},         // post
    {"\xC0\xC7\xE1\xCC", "1", "underling", "2", "1", "1", "", "40"},    // cub
    {"\xBB\xF5\xC0\xC9", "1", "common", "0", "0", "1", "", "40"},       // peddler
    {"\xD0\xA1\xC3\xA8", "1", "noncombatant_pet", "0", "0", "1", "", "40"},   // kitten
    {"\xC3\xCD\xBB\xA2", "1", "combatant_pet", "0", "0", "1", "11,0.5", "40"},  // tiger
    {"\xB3\xC7\xC3\xC5", "3", "door", "0", "0", "1", "", "40"},         // gate
    {"\xC1\xE9\xD6\xA5", "2", "plant", "2", "0", "1", "", "40"},        // herb
    {"\xBC\xFD\xCB\xFE", "1", "defendtower", "0", "0", "1", "", "40"},  // tower
    {"\xC7\xB9\xB1\xF8", "1", "monster", "3", "1", "1", "", "120"},  // spearman
};

void AddAiKindNpcRows(CsvFile& npc) {
    for (size_t i = 0; i < std::size(AI_KIND_ROWS); ++i) {
        const SAiKindRow& row = AI_KIND_ROWS[i];
        npc.RowByTitle({{"ID", I(AI_KIND_FIRST + int(i))}, {"Type", row.type}, {"DetailType", "0"}, {"title", "0"},
                        {"ModelID", "11"}, {"Name", row.name}, {"AttackFlag", "1"}, {"BodyDuration", "0"},
                        {"Lev", "10"}, {"HP", "1500"}, {"MP", "0"}, {"Dam", "40"}, {"AttRange", row.attRange},
                        {"AttSpeed", "2"}, {"MovSpeed", "120"}, {"Skills", row.skills}, {"Select", "1"}});
    }
}

void AddAiKindRebirthRows(CsvFile& rebirth) {
    for (size_t i = 0; i < std::size(AI_KIND_ROWS); ++i) {
        const SAiKindRow& row = AI_KIND_ROWS[i];
        const int id = AI_KIND_FIRST + int(i);
        rebirth.RowByTitle({{"ID", I(id)}, {"npcId", I(id)}, {"AIType", row.aiType}, {"Faction", row.faction},
                            {"IsActive", row.active}, {"ViewRange", "300"}, {"ControlRange", "600"},
                            {"MoveRange", "200"}, {"Courage", row.courage}, {"LifeCycle", "0"},
                            {"SpecialEvent", SampleSpecialEvents(id).first},
                            {"RelatedNpc", SampleSpecialEvents(id).second}});
    }
}

class Writer {
public:
    explicit Writer(std::string root) : m_strRoot(std::move(root)) {}
    void Write(const std::string& relative, const std::string& text) {
        if (!m_strError.empty()) return;
        const std::filesystem::path path = std::filesystem::path(m_strRoot) / relative;
        std::error_code ec;
        std::filesystem::create_directories(path.parent_path(), ec);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(text.data(), std::streamsize(text.size()));
        if (!out) m_strError = "cannot write " + path.string();
    }
    const std::string& Error() const { return m_strError; }

private:
    std::string m_strRoot;
    std::string m_strError;
};

// GBK texts of the sample set.
const char* const SCHOOL_NAMES[5] = {
    "\xB6\xEB\xC3\xBC",   // em
    "\xB7\xEF\xC3\xF9",   // fm
    "\xC7\xE0\xB3\xC7",   // qc
    "\xB0\xD7\xBA\xE7",   // bh
    "\xE5\xD0\xD2\xA3",   // xq
};
// The schools' short names, as the sample actors of the users are named ("user_em", ...).
const char* const SCHOOL_WORDS[5] = {"em", "fm", "qc", "bh", "xq"};
const char* const SEX_NAMES[2] = {"\xC4\xD0", "\xC5\xAE"};
// The beasts of rows 5 to 24, each named for what its figure is (model 11 a
// wolf, model 15 a tiger: every third row) and for its level among its kind
// (the levels the seeded draw gives the rows): young beasts low, the kings
// at the top.
constexpr int BEAST_FIRST = 5;
constexpr int BEAST_LAST = 24;
const char* BeastModel(int id) { return id % 3 == 0 ? "15" : "11"; }
constexpr const char* BEAST_NAMES[BEAST_LAST - BEAST_FIRST + 1] = {
    "\xCA\xC8\xD1\xAA\xC0\xC7",   // 5 bloodthirsty wolf
    "\xBB\xA2\xCD\xF5",             // 6 tiger king
    "\xB0\xD7\xC0\xC7",             // 7 white wolf
    "\xD2\xB0\xC0\xC7",             // 8 wild wolf
    "\xC9\xBD\xBB\xA2",             // 9 mountain tiger
    "\xD1\xA9\xC0\xC7",             // 10 snow wolf
    "\xC9\xBD\xC0\xC7",             // 11 mountain wolf
    "\xB5\xF5\xBE\xA6\xBB\xA2",   // 12 fierce-eyed tiger
    "\xB7\xE7\xC0\xC7",             // 13 wind wolf
    "\xD3\xD7\xC0\xC7",             // 14 young wolf
    "\xBB\xC6\xB0\xDF\xBB\xA2",   // 15 yellow-striped tiger
    "\xC0\xC7\xCD\xF5",             // 16 wolf king
    "\xB3\xE0\xC0\xC7",             // 17 red wolf
    "\xBB\xA2\xE1\xCC",             // 18 tiger cub
    "\xC1\xD6\xC0\xC7",             // 19 forest wolf
    "\xB2\xD4\xC0\xC7",             // 20 grey wolf of the steppe
    "\xB0\xD7\xB6\xEE\xBB\xA2",   // 21 white-browed tiger
    "\xBB\xD2\xC0\xC7",             // 22 grey wolf
    "\xBA\xDA\xC0\xC7",             // 23 black wolf
    "\xBB\xA8\xB0\xDF\xBB\xA2",   // 24 spotted tiger
};
// How many words the old name draw chose among: the draw stays, so the
// seeded values after it keep theirs.
constexpr int32_t NAME_DRAW_WORDS = 6;
const char* const POSE_NAMES[47] = {
    "stand",  "run",     "walk",     "attack1", "attack2", "attack3", "hurt",    "die",      "dead",   "sit",
    "sitting", "stand_up", "jump",   "fall",    "land",    "cast1",   "cast2",   "cast3",    "guard",  "dodge",
    "parry",  "ride",    "ride_run", "ride_stand", "swim", "swim_stand", "fly", "fly_stand", "pick", "mine",
    "fish",   "craft",   "wave",     "bow",     "laugh",   "cry",     "dance",   "angry",    "talk",   "wait1",
    "wait2",  "wait3",   "born",     "vanish",  "stun",    "sleep",   "revive",
};

// The texts of tasks 1 to 12 (name, description, then the giver's lines
// before, on accepting, while doing, on finishing and on failing), said of
// what each task asks in the task tables below: the odd tasks up to 10 fell
// the beasts of row 5 + id, task 2 brings the herb (its pick-up NPC's task),
// the other even ones a lost thing, the region's tasks 11 and 12 a message.
std::vector<std::string> SampleTaskTexts(int task) {
    const std::string failed = "\xB2\xBB\xD2\xAA\xBD\xF4\xA3\xAC\xCF\xC2\xB4\xCE\xD4\xD9\xC0\xB4\xB0\xC9\xA1\xA3";
    if (task <= 10 && task % 2 == 1) return SampleKillTaskTexts(SampleBeastName(5 + task));
    if (task == 2) {
        return {"\xB2\xC9\xBC\xAF\xD2\xA9\xB2\xDD",
                "\xB5\xBD\xB3\xC7\xCD\xE2\xB2\xC9\xD2\xBB\xD6\xEA\xD2\xA9\xB2\xDD\xB4\xF8\xBB\xD8\xC0\xB4\xA1\xA3",
                "\xCE\xD2\xB5\xC4\xD2\xA9\xB2\xDD\xD3\xC3\xCD\xEA\xC1\xCB\xA3\xAC\xC4\xE3\xC4\xDC\xCC\xE6\xCE\xD2\xC8\xA5"
                "\xB3\xC7\xCD\xE2\xB2\xC9\xD2\xBB\xD6\xEA\xC2\xF0\xA3\xBF",
                "\xD2\xA9\xB2\xDD\xBE\xCD\xB3\xA4\xD4\xDA\xB3\xC7\xC3\xC5\xB8\xBD\xBD\xFC\xA1\xA3",
                "\xD2\xA9\xB2\xDD\xB2\xC9\xB5\xBD\xC1\xCB\xC2\xF0\xA3\xBF",
                "\xD5\xFD\xCA\xC7\xD5\xE2\xD6\xEA\xA3\xAC\xB6\xE0\xD0\xBB\xC4\xE3\xC1\xCB\xA1\xA3", failed};
    }
    if (task <= 10) {
        return {"\xD1\xB0\xBB\xD8\xCA\xA7\xCE\xEF",
                "\xCC\xE6\xC8\xCB\xD1\xB0\xBB\xD8\xD2\xBB\xBC\xFE\xD2\xC5\xCA\xA7\xB5\xC4\xCE\xEF\xC6\xB7\xA1\xA3",
                "\xCE\xD2\xB6\xAA\xC1\xCB\xD2\xBB\xBC\xFE\xD2\xAA\xBD\xF4\xB5\xC4\xB6\xAB\xCE\xF7\xA3\xAC\xC4\xE3\xC4\xDC"
                "\xB0\xEF\xCE\xD2\xD5\xD2\xBB\xD8\xC0\xB4\xC2\xF0\xA3\xBF",
                "\xB0\xDD\xCD\xD0\xC1\xCB\xA3\xAC\xD5\xD2\xB5\xBD\xBE\xCD\xC4\xC3\xC0\xB4\xB8\xF8\xCE\xD2\xA1\xA3",
                "\xB6\xAB\xCE\xF7\xD5\xD2\xB5\xBD\xC1\xCB\xC2\xF0\xA3\xBF",
                "\xBE\xCD\xCA\xC7\xCB\xFC\xA3\xA1\xD5\xE6\xCA\xC7\xCC\xAB\xB8\xD0\xD0\xBB\xC1\xCB\xA1\xA3", failed};
    }
    return {"\xC9\xD3\xB8\xF6\xBF\xDA\xD0\xC5",
            "\xCC\xE6\xC8\xCB\xB8\xF8\xB3\xC7\xC0\xEF\xB5\xC4\xC5\xF3\xD3\xD1\xC9\xD3\xB8\xF6\xBF\xDA\xD0\xC5\xA1\xA3",
            "\xC4\xDC\xCC\xE6\xCE\xD2\xB8\xF8\xC5\xF3\xD3\xD1\xC9\xD3\xB8\xF6\xBF\xDA\xD0\xC5\xC2\xF0\xA3\xBF",
            "\xCB\xFB\xBE\xCD\xD4\xDA\xB3\xC7\xC0\xEF\xA3\xAC\xBC\xFB\xC1\xCB\xC3\xE6\xBE\xCD\xB8\xE6\xCB\xDF\xCB\xFB\xA1\xA3",
            "\xBF\xDA\xD0\xC5\xC9\xD3\xB5\xBD\xC1\xCB\xC2\xF0\xA3\xBF",
            "\xB6\xE0\xD0\xBB\xC4\xE3\xC5\xDC\xD5\xE2\xD2\xBB\xCC\xCB\xA1\xA3", failed};
}

void WriteLanguage(Writer& w, const std::string& dir, SampleRandom& random) {
    CsvFile message({"STRID", "LAN"});
    message.Row({"sys_find_str_error", "\xD5\xD2\xB2\xBB\xB5\xBD\xCE\xC4\xD7\xD6"});
    message.Row({"MSG_ITEM_FULL", "\xB0\xFC\xB9\xFC\xD2\xD1\xC2\xFA"});
    message.Row({"MSG_X_EXP", "\xBB\xF1\xB5\xC3\xBE\xAD\xD1\xE9 %d"});
    message.Row({"MSG_LEVEL_UP", "\xC9\xFD\xBC\xB6\xC1\xCB"});
    message.Row({"help_reference", "\xB0\xEF\xD6\xFA\xCB\xF7\xD2\xFD"});   // the help window's topic column
    message.Row({"MSG_TASK_ACCEPT", "\xBD\xD3\xCA\xDC\xC8\xCE\xCE\xF1"});
    // The client screens' texts (login, selection, creation, the world layer).
    message.Row({"font_title", "fntTitle"});
    message.Row({"font_s_17", "17"});
    message.Row({"font_s_18", "18"});
    // The travel NPC's destination list.
    message.Row({"MSG_TRAFFIC", "\xB4\xAB\xCB\xCD\xC4\xBF\xB5\xC4\xB5\xD8"});
    message.Row({"MSG_NEEDGOLD", "\xD0\xE8\xD2\xAA\xA3\xBA"});
    message.Row({"company_name", "Vireo \xCA\xBE\xC0\xFD\xCA\xFD\xBE\xDD \xA1\xA4 \xBD\xF6\xB9\xA9\xB2\xE2\xCA\xD4"});
    message.Row({"party_em", "\xB6\xEB\xC3\xBC"});
    message.Row({"party_fm", "\xB7\xF0\xC3\xC5"});
    message.Row({"party_qc", "\xC7\xE0\xB3\xC7"});
    message.Row({"party_bh", "\xB0\xD9\xBB\xA8"});
    message.Row({"party_xq", "\xCF\xC9\xC7\xD9"});
    message.Row({"msg_login1", "\xB5\xC7\xC2\xBC\xCA\xA7\xB0\xDC"});
    message.Row({"msg_login2", "\xB5\xC7\xC2\xBC\xB1\xBB\xBE\xDC\xBE\xF8"});
    message.Row({"msg_login3", "\xD5\xCB\xBA\xC5\xBB\xF2\xC3\xDC\xC2\xEB\xB4\xED\xCE\xF3"});
    message.Row({"msg_login4", "\xCE\xDE\xB7\xA8\xC8\xA1\xB5\xC3\xB7\xFE\xCE\xF1\xC6\xF7\xC1\xD0\xB1\xED"});
    message.Row({"msg_login5", "\xBD\xC7\xC9\xAB\xC3\xFB\xD2\xD1\xB4\xE6\xD4\xDA"});
    message.Row({"msg_login6", "\xB4\xB4\xBD\xA8\xBD\xC7\xC9\xAB\xCA\xA7\xB0\xDC"});
    message.Row({"msg_login7", "\xBD\xC7\xC9\xAB\xC3\xFB\xB3\xA4\xB6\xC8\xD0\xEB\xCE\xAA" "3\xB5\xBD" "16\xB8\xF6\xD7\xD6\xBD\xDA"});
    message.Row({"msg_login8", "\xBD\xC7\xC9\xAB\xD2\xD1\xC2\xFA\xA3\xAC\xCE\xDE\xB7\xA8\xD4\xD9\xB4\xB4\xBD\xA8"});
    message.Row({"msg_login9", "\xD5\xCB\xBA\xC5\xD2\xD1\xB1\xBB\xB6\xB3\xBD\xE1\xD6\xC1"});
    message.Row({"msg_login10", "\xD4\xAD\xD2\xF2\xA3\xBA"});
    message.Row({"msg_login11", "\xBD\xC7\xC9\xAB\xC3\xFB\xBA\xAC\xD3\xD0\xBD\xFB\xD3\xC3\xD7\xD6\xB4\xCA"});
    message.Row({"msg_login12", "\xBD\xC7\xC9\xAB\xC3\xFB\xBA\xAC\xD3\xD0\xB2\xBB\xD4\xCA\xD0\xED\xB5\xC4\xD7\xD6\xB7\xFB"});
    message.Row({"msg_login13", "\xC9\xBE\xB3\xFD\xB5\xB9\xBC\xC6\xCA\xB1"});
    message.Row({"msg_login14", "\xD5\xCB\xBA\xC5\xD2\xD1\xD4\xDA\xB1\xF0\xB4\xA6\xB5\xC7\xC2\xBC"});
    message.Row({"msg_login15", "\xB7\xFE\xCE\xF1\xC6\xF7\xC8\xCB\xCA\xFD\xD2\xD1\xC2\xFA"});
    message.Row({"msg_login20", "\xBF\xCD\xBB\xA7\xB6\xCB\xB0\xE6\xB1\xBE\xB9\xFD\xBE\xC9"});
    message.Row({"msg_login21", "\xD5\xCB\xBA\xC5\xC9\xD0\xCE\xB4\xBC\xA4\xBB\xEE"});
    message.Row({"msg_enter_game_events", "\xB7\xFE\xCE\xF1\xC6\xF7\xB5\xC4\xCA\xC2\xBC\xFE\xB1\xED\xD3\xEB\xB1\xBE\xBF\xCD\xBB\xA7\xB6\xCB\xB2\xBB\xB7\xFB\xA3\xAC\xCE\xDE\xB7\xA8\xBD\xF8\xC8\xEB\xD3\xCE\xCF\xB7"});
    message.Row({"msg_enter_game_record", "\xCE\xDE\xB7\xA8\xB6\xC1\xC8\xA1\xBD\xC7\xC9\xAB\xCA\xFD\xBE\xDD\xA3\xAC\xCE\xDE\xB7\xA8\xBD\xF8\xC8\xEB\xD3\xCE\xCF\xB7"});
    message.Row({"login_name_or_pass_error", "\xC7\xEB\xCA\xE4\xC8\xEB\xD5\xCB\xBA\xC5\xBA\xCD\xC3\xDC\xC2\xEB\xA3\xA8\xD5\xCB\xBA\xC5\xD7\xEE\xB6\xE0" "31\xB8\xF6\xD7\xD6\xBD\xDA\xA3\xA9"});
    message.Row({"login_connecting", "\xD5\xFD\xD4\xDA\xC1\xAC\xBD\xD3\xB7\xFE\xCE\xF1\xC6\xF7\xA1\xAD\xA1\xAD"});
    message.Row({"login_connect_failed", "\xC1\xAC\xBD\xD3\xB7\xFE\xCE\xF1\xC6\xF7\xCA\xA7\xB0\xDC"});
    message.Row({"login_connect_successful", "\xD2\xD1\xC1\xAC\xBD\xD3\xA3\xAC\xD5\xFD\xD4\xDA\xD1\xE9\xD6\xA4\xD5\xCB\xBA\xC5\xA1\xAD\xA1\xAD"});
    message.Row({"login_geting_rolelist", "\xD5\xFD\xD4\xDA\xB6\xC1\xC8\xA1\xBD\xC7\xC9\xAB\xC1\xD0\xB1\xED\xA1\xAD\xA1\xAD"});
    message.Row({"server_disconnect", "\xD3\xEB\xB7\xFE\xCE\xF1\xC6\xF7\xB5\xC4\xC1\xAC\xBD\xD3\xD2\xD1\xB6\xCF\xBF\xAA"});
    message.Row({"server_disconnect1", "\xD3\xEB\xB7\xFE\xCE\xF1\xC6\xF7\xB5\xC4\xC1\xAC\xBD\xD3\xD2\xD1\xB6\xCF\xBF\xAA\xA3\xAC\xD3\xCE\xCF\xB7\xBD\xAB\xCD\xCB\xB3\xF6"});
    message.Row({"server_list_msg1", "\xB7\xFE\xCE\xF1\xC6\xF7"});
    message.Row({"server_list_msg2", "\xCD\xC6\xBC\xF6"});
    message.Row({"server_list_msg3", "\xD7\xB4\xCC\xAC"});
    message.Row({"server_list_msg4", "\xCD\xC6\xBC\xF6"});
    message.Row({"server_list_msg5", "\xC6\xD5\xCD\xA8"});
    message.Row({"server_list_msg6", "\xB7\xB1\xC3\xA6"});
    message.Row({"server_list_msg7", "\xD3\xB5\xBC\xB7"});
    message.Row({"server_list_msg8", "\xC1\xBC\xBA\xC3"});
    message.Row({"server_list_msg9", "\xCE\xAC\xBB\xA4"});
    message.Row({"server_list_msg_hide", "\xBF\xD5\xCF\xD0"});
    message.Row({"msg_day", "\xCC\xEC"});
    message.Row({"msg_hour", "\xD0\xA1\xCA\xB1"});
    message.Row({"msg_minute", "\xB7\xD6\xD6\xD3"});
    message.Row({"msg_level", "\xB5\xC8\xBC\xB6"});
    message.Row({"msg_delete_char1", "\xC8\xB7\xB6\xA8\xD2\xAA\xC9\xBE\xB3\xFD\xD5\xE2\xB8\xF6\xBD\xC7\xC9\xAB\xC2\xF0\xA3\xBF"});
    message.Row({"pin_msg1", "\xC7\xEB\xD3\xC3\xCA\xF3\xB1\xEA\xB5\xE3\xBB\xF7\xCA\xFD\xD7\xD6\xCA\xE4\xC8\xEB\xB6\xFE\xBC\xB6\xC3\xDC\xC2\xEB"});
    message.Row({"pin_msg2", "\xC7\xEB\xCA\xE4\xC8\xEB\xC3\xDC\xC2\xEB\xBF\xA8\xC9\xCF\xD5\xE2\xD0\xA9\xD7\xF8\xB1\xEA\xB5\xC4\xCA\xFD\xD7\xD6"});
    message.Row({"msg_exit_game", "\xC8\xB7\xB6\xA8\xD2\xAA\xCD\xCB\xB3\xF6\xD3\xCE\xCF\xB7\xC2\xF0\xA3\xBF"});
    message.Row({"msg_hint_actor", "\xC8\xCB\xCE\xEF"});
    message.Row({"msg_hint_skill", "\xCE\xE4\xB9\xA6"});
    message.Row({"msg_hint_item", "\xCE\xEF\xC6\xB7"});
    message.Row({"msg_hint_task", "\xC8\xCE\xCE\xF1"});
    message.Row({"msg_hint_system", "\xCF\xB5\xCD\xB3"});
    message.Row({"msg_hint_friend", "\xBA\xC3\xD3\xD1"});
    message.Row({"msg_hint_guild", "\xB0\xEF\xBB\xE1"});
    message.Row({"net_status_hint1", "\xCD\xF8\xC2\xE7\xD1\xD3\xB3\xD9\xA3\xBA%d \xBA\xC1\xC3\xEB"});
    message.Row({"net_status_hint2", "\xD1\xD3\xB3\xD9\xD4\xBD\xB5\xCD\xA3\xAC\xD3\xCE\xCF\xB7\xD4\xBD\xC1\xF7\xB3\xA9"});
    message.Row({"msg_time_hint_am", "\xB7\xFE\xCE\xF1\xC6\xF7\xCA\xB1\xBC\xE4 \xC9\xCF\xCE\xE7 %d:%02d"});
    message.Row({"msg_time_hint_pm", "\xB7\xFE\xCE\xF1\xC6\xF7\xCA\xB1\xBC\xE4 \xCF\xC2\xCE\xE7 %d:%02d"});
    // The minimap's zoom limits and its position label outside every named area.
    message.Row({"msg_minimap_max_size", "\xD0\xA1\xB5\xD8\xCD\xBC\xD2\xD1\xB7\xC5\xB5\xBD\xD7\xEE\xB4\xF3"});
    message.Row({"msg_minimap_min_size", "\xD0\xA1\xB5\xD8\xCD\xBC\xD2\xD1\xCB\xF5\xB5\xBD\xD7\xEE\xD0\xA1"});
    message.Row({"msg_minimap_unknow_area", "\xCE\xB4\xD6\xAA\xC7\xF8\xD3\xF2"});
    message.Row({"create_hair_name", "\xB7\xA2\xD0\xCD %d"});
    message.Row({"create_face_name", "\xC1\xB3\xD0\xCD %d"});
    // The floating numbers' words (atlas glyphs) and the head-up displays' texts.
    message.Row({"float_msg_miss", "MISS"});
    message.Row({"float_msg_dodge", "DODGE"});
    message.Row({"float_msg_parry", "PARRY"});
    message.Row({"float_msg_full", "FULL "});
    message.Row({"float_msg_min", "MIN "});
    message.Row({"float_msg_hits", " HITS"});
    message.Row({"float_msg_enter_battle", "COMBAT"});
    message.Row({"float_msg_leave_battle", "PEACE"});
    message.Row({"msg_float_info1", "\xC9\xCF\xC9\xFD"});
    message.Row({"msg_float_info2", "\xCF\xC2\xBD\xB5"});
    message.Row({"msg_float_info3", "\xBB\xA1\xCF\xDF"});
    message.Row({"msg_float_info4", "\x20\xCF\xFB\xCA\xA7"});
    message.Row({"msg_murder_hud", "\xC9\xB1\xC2\xBE"});
    message.Row({"msg_pet", "\xB5\xC4\xB3\xE8\xCE\xEF"});
    message.Row({"GUILD_OFFICIAL_MANAGER", "\xD6\xB4\xCA\xC2"});
    message.Row({"GUILD_OFFICIAL_SENETOR", "\xB3\xA4\xC0\xCF"});
    message.Row({"GUILD_OFFICIAL_LEADER", "\xB0\xEF\xD6\xF7"});
    for (const auto& [key, text] : SampleDungeonTexts()) message.Row({key, text});
    for (const auto& [key, text] : SampleEconomyTexts()) message.Row({key, text});
    for (const auto& [key, text] : SampleChatTexts()) message.Row({key, text});
    for (const auto& [key, text] : SampleGuildTexts()) message.Row({key, text});
    for (const auto& [key, text] : SampleConfiguredTexts()) message.Row({key, text});
    for (const auto& [key, text] : SampleKeySettingTexts()) message.Row({key, text});
    for (const auto& [key, text] : SampleSettingsTexts()) message.Row({key, text});
    for (const auto& [key, text] : SampleItemTipTexts()) message.Row({key, text});
    for (const auto& [key, text] : SampleItemWindowTexts()) message.Row({key, text});
    for (const auto& [key, text] : SampleSkillTexts()) message.Row({key, text});
    for (const auto& [key, text] : SampleFrameTexts()) message.Row({key, text});
    for (const auto& [key, text] : SampleTeamTexts()) message.Row({key, text});
    for (const auto& [key, text] : SamplePetTexts()) message.Row({key, text});
    for (const auto& [key, text] : SampleMiscTexts()) message.Row({key, text});
    for (const auto& [key, text] : SampleBarTexts()) message.Row({key, text});
    for (const auto& [key, text] : SampleFriendTexts()) message.Row({key, text});
    for (const auto& [key, text] : SampleWorldMapTexts()) message.Row({key, text});
    for (const auto& [key, text] : SampleBattleTexts()) message.Row({key, text});
    for (const auto& [key, text] : SampleWarTexts()) message.Row({key, text});
    for (const auto& [key, text] : SampleMurderTexts()) message.Row({key, text});
    w.Write(dir + "message.csv", message.Text());

    CsvFile script({"STRID", "LAN"});
    script.Row({"SCRIPT_WELCOME", "\xBB\xB6\xD3\xAD"});
    script.Row({"SCRIPT_BYE", "\xD4\xD9\xBC\xFB"});
    w.Write(dir + "message_script.csv", script.Text());

    CsvFile table({"STRID", "LAN"});
    for (int party = 0; party < 5; ++party) {
        for (int sex = 0; sex < 2; ++sex) {
            const int id = party * 2 + sex + 1;
            table.Row({"actor_career_" + I(id), std::string(SCHOOL_NAMES[party]) + SEX_NAMES[sex]});
            table.Row({"actor_readme_" + I(id), std::string(SCHOOL_NAMES[party]) + "\xB5\xDC\xD7\xD3"});
        }
    }
    for (int npc = 1; npc <= BEAST_LAST; ++npc) {
        (void)random.Range(0, NAME_DRAW_WORDS - 1);
        const SSampleTownNpc* town = npc <= int(std::size(SAMPLE_TOWN_NPCS)) ? &SAMPLE_TOWN_NPCS[npc - 1] : nullptr;
        table.Row({"npc_name_" + I(npc), town != nullptr ? town->name : SampleBeastName(npc)});
    }
    AddNpcKindNames(table);
    AddTravelNpcName(table);
    AddPetKeeperName(table);
    AddAuctionNpcNames(table);
    AddPostmanName(table);
    for (const SGuildSampleNpc& row : SampleGuildNpcs()) table.Row({"npc_name_" + I(row.id), row.name});
    for (int force = 1; force <= 3; ++force) table.Row({"force_name_" + I(force), "\xCA\xC6\xC1\xA6" + I(force)});
    for (int ectype = 1; ectype <= 2; ectype++) {
        table.Row({"ectype_name_" + I(ectype), "\xB8\xB1\xB1\xBE" + I(ectype)});
        table.Row({"ectype_error_" + I(ectype), "\xB5\xC8\xBC\xB6\xB2\xBB\xD7\xE3"});
    }
    for (int war = 1; war <= 2; ++war) table.Row({"war_area_" + I(war), "\xD5\xBD\xB3\xA1" + I(war)});
    table.Row({"smith_note", "\xB6\xCD\xD4\xEC"});
    w.Write(dir + "message_table.csv", table.Text());

    CsvFile xml({"STRID", "LAN"});
    xml.Row({"XML_OK", "\xC8\xB7\xB6\xA8"});
    xml.Row({"XML_CANCEL", "\xC8\xA1\xCF\xFB"});
    w.Write(dir + "message_xml.csv", xml.Text());

    CsvFile ui({"STRID", "LAN"});
    ui.Row({"login_title", "\xB5\xC7\xC2\xBC"});
    ui.Row({"bag_title", "\xB0\xFC\xB9\xFC"});
    ui.Row({"MSG_ITEM_FULL", "\xB0\xFC\xB9\xFC\xC2\xFA"});
    w.Write(dir + "message_ui.csv", ui.Text());

    CsvFile desc({"ID", "name", "desc", "talk_pre", "talk_accept", "talk_doing", "talk_finish", "talk_failed"});
    for (int task = 1; task <= 12; ++task) {
        std::vector<std::string> row = SampleTaskTexts(task);
        row.insert(row.begin(), I(task));
        desc.Row(row);
    }
    w.Write(dir + "task_desc.csv", desc.Text());
}

void WriteCommon(Writer& w, const std::string& dir, SampleRandom& random) {
    CsvFile model({"ID", "dynamic", "waitingPoseCount", "modelScale", "visible", "act", "hitPoint", "dotHitPoint",
                   "replaceSkin", "replaceMat", "hairSkin", "headSkin", "bodySkin", "handSkin", "footSkin", "party",
                   "weapon1", "weapon1Link", "weapon1DrawInLink", "weapon2", "weapon2Link", "weapon2DrawInLink",
                   "modelRadius", "moveType", "moveSpeed", "vanishType", "deadModel", "bornModel", "linkEffect",
                   "linkBone", "headIcon", "bCache"});
    // Users 1..10 (school (id - 1) / 2, sex (id - 1) % 2) wear part skins
    // and equipment; 11..16 are whole bodies: a wolf that dies into its dead
    // model, the merchant, a door, a flag, a tiger with a glow on its head and
    // a horse. qvactorgen writes the actors and skins they name.
    struct SCreatureModel {
        const char* act;
        const char* deadModel;
        int waitingPoses;
        int moveType;
        const char* hitPoint;
        const char* linkEffect;
        const char* linkBone;
    };
    static const SCreatureModel CREATURES[] = {
        {"wolf", "wolf_dead", 2, 2, "chest", "", ""},       {"npc_merchant", "", 2, 0, "chest", "", ""},
        {"door", "", 0, 0, "root", "", ""},                 {"flag", "", 0, 0, "root", "", ""},
        {"tiger", "", 2, 2, "chest", "eff_buff", "head"},   {"horse", "", 1, 2, "chest", "", ""},
    };
    for (int id = 1; id <= 16; ++id) {
        const bool actor = id <= 10;
        const int party = actor ? (id - 1) / 2 : 0;
        const std::string user = actor ? "user_" + std::string(SCHOOL_WORDS[party]) : "";
        const SCreatureModel& cre = CREATURES[actor ? 0 : id - 11];
        // The draws of the earlier rows stay, so the tables after this one keep their values.
        (void)random.Range(1, 3);
        const std::string scale = actor ? (id % 2 == 0 ? "0.95;0.95;0.95" : "1.0;1.0;1.0") : "1.0;1.0;1.0";
        model.Row({I(id), actor ? "1" : "0", actor ? "2" : I(cre.waitingPoses), scale, "1", actor ? user : cre.act,
                   actor ? "chest" : cre.hitPoint, actor ? "head" : "", "", "", actor ? user + "_hair" : "",
                   actor ? user + "_head" : "", actor ? user + "_body" : "", actor ? user + "_hand" : "",
                   actor ? user + "_foot" : "", I(party), "", actor ? "r_hand" : "", actor ? "back" : "", "",
                   actor ? "l_hand" : "", actor ? "back" : "", F(0.4 + 0.05 * random.Range(0, 10)),
                   actor ? "0" : I(cre.moveType), I(actor ? 100 : random.Range(60, 120)),
                   !actor && cre.deadModel[0] != '\0' ? "4" : "0", actor ? "" : cre.deadModel, "",
                   actor ? "" : cre.linkEffect, actor ? "" : cre.linkBone, "icon/head_" + I(id) + ".tga",
                   actor ? "1" : "0"});
    }
    // The town NPCs' own figures (rows 17 to 19: the merchant, the sparring
    // master, the appraiser), each a whole body of qvactorgen's. Fixed
    // values, so the seeded draws of the tables after this one stay.
    static const char* const TOWN_ACTS[] = {"npc_trader", "npc_master", "npc_appraiser"};
    for (int i = 0; i < int(std::size(TOWN_ACTS)); ++i) {
        const int id = 17 + i;
        model.Row({I(id), "0", "2", "1.0;1.0;1.0", "1", TOWN_ACTS[i], "chest", "", "", "", "", "", "", "", "", "0", "",
                   "", "", "", "", "", F(0.6), "0", "80", "0", "", "", "", "", "icon/head_" + I(id) + ".tga", "0"});
    }
    w.Write(dir + "table/model.csv", model.Text());

    CsvFile actor({"ID", "ModelID", "CareerName", "BornPosition", "Readme", "AddShortcut"});
    for (int id = 1; id <= 10; ++id) {
        actor.Row({I(id), I(id), "$L:actor_career_" + I(id) + "$", I(100 + random.Range(0, 20)) + ";" + I(100 + random.Range(0, 20)),
                   "$L:actor_readme_" + I(id) + "$", SampleDefaultShortcuts(id)});
    }
    w.Write(dir + "table/actor.csv", actor.Text());
    for (const SSampleTable& table : SampleDemoTables()) {
        CsvFile demo(table.titles);
        for (const std::vector<std::string>& row : table.rows) demo.Row(row);
        w.Write(dir + table.name, demo.Text());
    }

    CsvFile pose({"ID", "Name", "Time"});
    for (int id = 1; id <= 47; ++id) pose.Row({I(id), POSE_NAMES[id - 1], I(random.Range(4, 40) * 50)});
    w.Write(dir + "table/pose_info.csv", pose.Text());

    CsvFile ai({"ID", "ExePri", "QuePri", "OnlyExec"});
    for (int id = 1; id <= 12; ++id) ai.Row({I(id), I(random.Range(1, 10)), I(random.Range(1, 10)), id % 4 == 0 ? "1" : "0"});
    w.Write(dir + "table/ai_cmd_info.csv", ai.Text());

    CsvFile npc({"ID", "Type", "DetailType", "title", "EliteRate1", "EliteRate2", "Force", "CreditReward", "ModelID",
                 "Name", "AttackFlag", "BodyDuration", "TameType", "ResourceType", "Lev", "HP", "MP", "Att", "Dam",
                 "Dodge", "Arm", "DefaultAttack", "Skills", "PetSkills", "elemDam", "elemArm", "AttRange",
                 "AttSpeed", "MovSpeed", "Hearing", "Home", "Exp", "Nimbus", "Gold", "GoldRate", "AddMasterEffect",
                 "DefTalk", "DropType", "DropItems", "LevAdjust", "AttrRate", "AloneDropItems", "AloneLevAdjust",
                 "AloneAttrRate", "AloneDropRate", "DropItemNum", "Func", "AcceptTask", "FinishTask", "RelatedTask",
                 "TrafficStation", "LifeSkill", "Foods", "EffectResist", "Coor", "BloodColorBound", "Select",
                 "LeaveViewUncache"});
    for (int id = 1; id <= 24; ++id) {
        const bool merchant = id <= 4;
        const SSampleTownNpc* town = merchant ? &SAMPLE_TOWN_NPCS[id - 1] : nullptr;
        const int type = merchant ? 5 : (id % 7 == 0 ? 2 : 1);
        const int lev = merchant ? town->level : random.Range(1, 60);
        // The first merchant also gives and takes the sample's first errand, task 15 (task_sample_data.cpp).
        const std::string task1 = I((id - 1) % 12 + 1) + (id == 1 ? ";15" : "");
        const int dropClass = (id % 5) + 1;
        // Monsters 5, 6, 8 and 9 can be tamed: pet table type 1 to 3, their
        // first skill as pet skill, and the pills (food kind 0) as food.
        const bool tame = id >= 5 && id <= 9 && type == 1;
        npc.Row({I(id), I(type), I(random.Range(0, 3)), "0", F(0.05), F(0.01), I(id % 3 + 1),
                 merchant ? "" : I(id % 3 + 1) + "," + I(random.Range(1, 20)), merchant ? town->model : BeastModel(id),
                 "$L:npc_name_" + I(id) + "$", merchant ? "0" : "1", "5000", tame ? I(1 + id % 3) : "0", "0", I(lev),
                 I(lev * 120), I(lev * 40), I(lev * 5), I(lev * 3), I(lev * 2), I(lev * 4), "1",
                 merchant ? "" : I(1000 + id) + ",0.5;" + I(1100 + id) + ",0.25", tame ? I(1000 + id) + ",1" : "", "0",
                 I(lev) + ";" + I(lev) + ";0;0;0", "2", "1500", I(random.Range(60, 120)), "10", "0", I(lev * 15), I(lev),
                 I(lev * 10), F(0.5), "0", merchant ? "talk/npc_" + I(id) + ".txt" : "", "1",
                 merchant ? "" : I(dropClass), merchant ? "" : I(lev - 2) + "," + I(lev + 2), merchant ? "" : "1.0",
                 "", "", "", "", "1", merchant ? town->func : "", merchant ? task1 : "", merchant ? task1 : "", "",
                 "0", "", tame ? "0" : "", id % 5 == 0 ? "0;3" : "", I(random.Range(50, 300)) + ";" + I(random.Range(50, 300)),
                 // The layered health bar: one bound on some beasts, three on others.
                 merchant ? "" : id % 3 == 0 ? "0.5" : id % 3 == 1 ? "0.75;0.5;0.25" : "",
                 "3", "0"});   // Select bit 2: the character frames can target them
    }
    AddNpcKindRows(npc);
    AddTravelNpcRow(npc);
    AddPetKeeperRow(npc);
    AddAuctionNpcRows(npc);
    AddGuildNpcRows(npc);
    AddAiSampleNpcRows(npc);
    AddAiKindNpcRows(npc);
    AddPostmanRow(npc);
    w.Write(dir + "table/npc.csv", npc.Text());

    for (int id = 1; id <= 4; ++id) {
        w.Write(dir + "talk/npc_" + I(id) + ".txt", "\xC4\xE3\xBA\xC3\xA3\xAC\xC2\xC3\xC8\xCB\xA1\xA3 " + I(id) + "\r\n");
    }

    CsvFile task({"ID", "force", "accept_req", "accept_exe", "finish_req", "finish_exe", "reward_fix",
                  "reward_fix_exp", "reward_select", "cancel_exe", "party_reward", "lev", "dif", "once", "day_num",
                  "day_rate", "team_shared", "accept_min_lev", "accept_max_lev", "accept_party", "time_limit",
                  "kill_npc_id", "kill_npc_num", "use_item_id", "use_item_num", "get_item_id", "get_item_num",
                  "related_type", "related_npcid", "related_npcnum", "item_drop_npcid", "item_drop_id",
                  "item_drop_rate", "item_drop_num", "team_accept", "mask"});
    static const char* const PARTY_WORDS[] = {"em", "fm", "qc", "bh", "xq", "all"};
    for (int id = 1; id <= 10; ++id) {
        const int lev = id * 5;
        const bool kill = id % 2 == 1;
        // "Level": the task rules run a condition for the user as its
        // target; "SelfLevel" reads a release's caster, which they have none of.
        task.Row({I(id), "0", "Level >= " + I(lev), "", kill ? "CheckTaskFinished(" + I(id) + ")" : "", "",
                  "AddExp(" + I(lev * 100) + ");AddMoney(" + I(lev * 50) + ")", "AddExp(" + I(lev * 10) + ")",
                  id % 3 == 0 ? "AddItem(2001, 1);AddItem(2002, 1)" : "", "",
                  id == 5 ? "em;AddItem(3001, 1)\nxq;AddItem(3005, 1)" : "", I(lev), I(id % 3), id % 4 == 0 ? "1" : "0",
                  "0", "0", "0", I(lev), I(lev + 20), PARTY_WORDS[id % 6], "0", kill ? I(5 + id) : "",
                  kill ? I(random.Range(3, 10)) : "", "", "", kill ? "" : I(2100 + id), kill ? "" : "1", "0", "0",
                  "0", kill ? I(5 + id) : "", kill ? I(2100 + id) : "", kill ? "0.5" : "", kill ? "1" : "", "0", "0"});
    }
    w.Write(dir + "table/task.csv", task.Text());

    CsvFile ectype({"ID", "SceneResID", "Faction", "Name", "BornPos", "ExitPos", "ExitScene", "Limit", "MinChr",
                    "MaxChr", "ReqLev", "ReqItem", "EnterContidion", "EnterError1", "EnterError2", "EnterError3",
                    "EnterError4", "EnterError5", "EnterError6", "Event"});
    for (int id = 1; id <= 2; ++id) {
        ectype.Row({I(id), I(100 + id), "0", "$L:ectype_name_" + I(id) + "$", "10,20,0", "30,40,0", "1", I(30 * id),
                    "1", "5", I(20 * id), "0,0,0,0,0", "SelfLevel >= " + I(20 * id), "$L:ectype_error_" + I(id) + "$",
                    "", "", "", "", "", id == 1 ? "OnEnterBattle;OnLeaveBattle" : "OnTimer;OnLaunchSelfScript"});
    }
    w.Write(dir + "table/ectype.csv", ectype.Text());

    CsvFile rebirth({"ID", "npcId", "AIType", "AIScript", "Circle", "Date", "Faction", "IsPatrol",
                     "IsDefaultPatrol", "IsActive", "IsBoss", "ViewRange", "ControlRange", "MoveRange", "Courage",
                     "LifeCycle", "Underling", "PatrolPath", "SpecialEvent", "RelatedNpc"});
    for (int id = 5; id <= 24; ++id) {
        const bool patrol = id % 4 == 0;
        rebirth.Row({I(id), I(id), patrol ? "patrol" : "normal", "ai/monster.lua", "0", "", "0", patrol ? "1" : "0",
                     "0", id % 3 == 0 ? "1" : "0", id == 24 ? "1" : "0", "200", "400", "300", I(random.Range(1, 100)),
                     "0", id == 24 ? I(id - 1) + " 2" : "",
                     patrol ? I(random.Range(10, 50)) + " " + I(random.Range(10, 50)) + ";" +
                                  I(random.Range(10, 50)) + " " + I(random.Range(10, 50))
                            : "",
                     id == 24 ? "OnDead;OnHpLower 30" : "", id == 24 ? I(id - 1) : ""});
    }
    AddNpcKindRebirthRows(rebirth);
    AddAiSampleRebirthRows(rebirth);
    AddAiKindRebirthRows(rebirth);
    w.Write(dir + "table/npc_rebirth.csv", rebirth.Text());

    CsvFile pet({"ID", "Type", "Hp", "Mp", "Att", "Dam", "Arm", "Dodge"});
    for (int id = 1; id <= 3; ++id) {
        pet.Row({I(id), I(id), "Level * " + I(50 + id * 10), F(10.0 * id), F(5.0 * id), "Level * " + I(3 + id),
                 id == 3 ? "" : "Level * 2", F(0.05 * id)});
    }
    w.Write(dir + "table/pet.csv", pet.Text());

    // File and RegionTable are the presentation's (the scene information).
    CsvFile scenes({"ID", "Name", "File", "Directory", "RegionTable"});
    scenes.Row({"1", "town", "scene/town/town.scn", "scene/town/", "table/region_town.csv"});
    scenes.Row({"2", "field", "scene/field/field.scn", "scene/field/", "table/region_field.csv"});
    scenes.Row({"3", "sample", "scene/sample/sample.scn", "scene/sample/", "table/region_sample.csv"});
    w.Write(dir + "table/scenes.csv", scenes.Text());

    // Transport routes: four stations; a fare of 0 is no route, a level cell
    // is "min", "min;max" or empty.
    const std::vector<std::string> stations = {"town", "field", "lake", "pass"};
    CsvFile station({"ID", "Name", "PosX", "PosY"});
    // Arrival points in world units, round the middle of the sample world.
    const int stationPos[4][2] = {{7400, 7400}, {8200, 7600}, {7600, 8200}, {7000, 8000}};
    for (size_t i = 0; i < stations.size(); ++i)
        station.Row({I(int64_t(i) + 1), stations[i], I(stationPos[i][0]), I(stationPos[i][1])});
    w.Write(dir + "table/traffic_station.csv", station.Text());
    const char* fares[4][4] = {
        {"0", "100", "250", "0"}, {"100", "0", "120", "300"}, {"250", "120", "0", "0"}, {"0", "300", "0", "0"}};
    const char* levels[4][4] = {
        {"0", "1", "30;60", ""}, {"1", "0", "20", "40;80"}, {"30;60", "20", "0", ""}, {"", "40;80", "", "0"}};
    for (const auto& [file, matrix] :
         {std::pair{"table/traffic_fare.csv", &fares}, std::pair{"table/traffic_lev.csv", &levels}}) {
        CsvFile csv({"From", stations[0], stations[1], stations[2], stations[3]});
        for (size_t i = 0; i < stations.size(); ++i) {
            std::vector<std::string> row = {stations[i]};
            for (size_t j = 0; j < stations.size(); ++j) row.push_back((*matrix)[i][j]);
            csv.Row(row);
        }
        w.Write(dir + file, csv.Text());
    }
}

void WriteRegion(Writer& w, const std::string& dir, SampleRandom& random) {
    // Drop classes and good drops name rows of the sample item table, three
    // items a class in the item table's order.
    const std::span<const int32_t> dropItems = SampleDropItems();
    CsvFile dropClass({"ID", "DropItems"});
    for (int id = 1; id <= 6; ++id) {
        std::string items;
        for (int i = 0; i < 3; ++i) {
            const int32_t item = dropItems[size_t((id - 1) * 3 + i) % dropItems.size()];
            items += (i ? ";" : "") + I(item) + "," + I(random.Range(1, 100));
        }
        dropClass.Row({I(id), items});
    }
    w.Write(dir + "item_drop_class.csv", dropClass.Text());

    CsvFile color({"ID", "Type", "White", "Green", "Blue", "Golden", "GoldenPlus", "BluePlus", "GreenPlus",
                   "WhitePlus", "Levl", "Levh", "Attenuation_Normal", "Attenuation_Good"});
    int colorId = 1;
    for (int type = 1; type <= 8; ++type) {
        for (int band = 0; band < 2; ++band) {
            color.Row({I(colorId++), I(type), F(0.6), F(0.25), F(0.1), F(0.03), F(0.01), F(0.005), F(0.003), F(0.002),
                       I(band * 50 + 1), I(band * 50 + 50), "1", band ? "1" : "0"});
        }
    }
    w.Write(dir + "item_drop_color.csv", color.Text());

    const std::span<const int32_t> goodItems = SampleGoodDropItems();
    CsvFile good({"ID", "item_id", "t1", "t2", "t3", "t4", "t5", "t6", "t7", "t8", "minlev", "maxlev"});
    for (int id = 1; id <= 5; ++id) {
        std::vector<std::string> row = {I(id), I(goodItems[size_t(id - 1) % goodItems.size()])};
        for (int t = 0; t < 8; ++t) row.push_back(F(0.001 * random.Range(0, 20)));
        row.push_back(I(id * 10));
        row.push_back(I(id * 10 + 30));
        good.Row(row);
    }
    w.Write(dir + "good_item_drop.csv", good.Text());

    CsvFile smith({"ID", "DmgRate", "DmgAbs", "ArmorRate", "ArmorAbs", "Note"});
    for (int level = 1; level <= 20; ++level) {
        smith.Row({I(level), F(1.0 + 0.05 * level), I(level * 3), F(1.0 + 0.04 * level), I(level * 2),
                   "$L:smith_note$"});
    }
    w.Write(dir + "table/data_itemsmith.csv", smith.Text());

    CsvFile force({"ID", "name", "credit"});
    for (int id = 1; id <= 3; ++id) force.Row({I(id), "$L:force_name_" + I(id) + "$", I(id * 1000)});
    w.Write(dir + "force.csv", force.Text());

    CsvFile task({"ID", "force", "accept_req", "reward_fix", "lev", "accept_min_lev", "accept_max_lev",
                  "accept_party", "team_accept", "mask"});
    task.Row({"11", "2", "Level >= 30", "AddMoney(2000)", "30", "30", "50", "qc", "1", "0"});
    task.Row({"12", "3", "", "AddExp(100)", "1", "1", "99", "all", "0", "0"});
    w.Write(dir + "table/task.csv", task.Text());

    CsvFile exp({"ID", "lev", "exp", "next_nimbus", "next_gold"});
    for (int level = 1; level <= 99; ++level) {
        exp.Row({I(level), I(level), I(int64_t(100) * level * level + 50 * level), I(level * 20), I(level * 100)});
    }
    w.Write(dir + "exp.csv", exp.Text());

    CsvFile godExp({"ID", "lev", "exp"});
    for (int level = 1; level <= 10; ++level) godExp.Row({I(level), I(level), I(int64_t(50000) * level * level)});
    w.Write(dir + "god_exp.csv", godExp.Text());

    CsvFile smallPet({"ID", "LEV", "NEXT_LEV_EXP", "NEXT_LEV_TIME"});
    for (int level = 1; level <= 10; ++level) smallPet.Row({I(level), I(level), I(level * 500), I(level * 3600)});
    w.Write(dir + "small_pet.csv", smallPet.Text());

    CsvFile ip({"ID", "IpStart", "IpEnd", "ExpRate"});
    ip.Row({"1", "10.0.0.0", "10.255.255.255", "1.5"});
    ip.Row({"2", "192.168.1.10", "", "2.0"});
    w.Write(dir + "ip_special.csv", ip.Text());

    CsvFile war({"ID", "Name", "Duration", "Areas", "FlagAreas", "NpcAssign", "CommonNpcAssign", "RebornNode",
                 "TransNode"});
    for (int id = 1; id <= 2; ++id) {
        war.Row({I(id), "$L:war_area_" + I(id) + "$", "3600", I(id * 10) + ";" + I(id * 10 + 1), "1",
                 "war/npc_" + I(id) + ".csv", "war/npc_common.csv", I(50 * id) + ";" + I(60 * id),
                 I(70 * id) + ";" + I(80 * id)});
    }
    w.Write(dir + "war_area.csv", war.Text());

    CsvFile punish({"ID", "PkState", "PkDeadPunish", "SkillDeadPunish", "AutoDeadPunish", "MurderDeadPunish"});
    for (int state = 0; state < 3; ++state) {
        punish.Row({I(state + 1), I(state), F(0.01 * state) + ";0.05;0.10", "0.00;0.02;0.05", "0.00;0.01;0.02",
                    F(0.1 * (state + 1)) + ";0.20;0.30"});
    }
    w.Write(dir + "dead_punish.csv", punish.Text());

    CsvFile priv({"ID", "priv", "NamePrefix", "ShowInClient", "WorldChatLimit", "IsGM"});
    priv.Row({"1", "1", "[GM]", "1", "0", "1"});
    priv.Row({"2", "2", "[GM]", "1", "0", "1"});
    priv.Row({"9", "9", "[ADMIN]", "0", "0", "1"});
    w.Write(dir + "priv_cfg.csv", priv.Text());
    // The banned words are written with the chat tables (chat_sample_data.cpp).
}

}  // namespace

bool WriteSampleResTables(const std::string& dataDir, std::string* error) {
    Writer writer(dataDir);
    SampleRandom random(20261213u);
    const std::string region = std::string("local/") + SAMPLE_RES_REGION + "/";
    WriteLanguage(writer, region + "language/", random);
    WriteCommon(writer, "local/common/", random);
    WriteRegion(writer, region, random);
    if (error) *error = writer.Error();
    return writer.Error().empty() && WriteSampleTaskTables(dataDir, SAMPLE_RES_REGION, error) &&
           WriteSampleTaskClientTexts(dataDir, SAMPLE_RES_REGION, error) &&
           WriteSampleLootClientTexts(dataDir, SAMPLE_RES_REGION, error) &&
           WriteSampleChatTables(dataDir, SAMPLE_RES_REGION, error) && WriteSampleDungeonData(dataDir, error) &&
           WriteSampleEconomyData(dataDir, error) && WriteSampleGuildData(dataDir, error) &&
           WriteSampleConfiguredData(dataDir, error) && WriteSampleKeySettingData(dataDir, error) &&
           WriteSampleAiScript(dataDir, error) &&
           WriteSampleFrameData(dataDir, SAMPLE_RES_REGION, error) &&
           WriteSampleRankClientTexts(dataDir, SAMPLE_RES_REGION, error) &&
           WriteSampleMailClientTexts(dataDir, SAMPLE_RES_REGION, error) &&
           WriteSampleFriendPopupRows(dataDir, SAMPLE_RES_REGION, error) &&
           WriteSampleGuildClientTexts(dataDir, SAMPLE_RES_REGION, error) &&
           WriteSampleBankClientTexts(dataDir, SAMPLE_RES_REGION, error) &&
           WriteSampleGodClientTexts(dataDir, SAMPLE_RES_REGION, error) &&
           WriteSampleSchoolClientTexts(dataDir, SAMPLE_RES_REGION, error) &&
           WriteSampleTradePopupRows(dataDir, SAMPLE_RES_REGION, error) &&
           WriteSampleAuctionClientTexts(dataDir, SAMPLE_RES_REGION, error) &&
           WriteSampleStallClientTexts(dataDir, SAMPLE_RES_REGION, error);
}

const char* SampleBeastName(int npcId) {
    return npcId >= BEAST_FIRST && npcId <= BEAST_LAST ? BEAST_NAMES[npcId - BEAST_FIRST] : nullptr;
}

std::vector<std::string> SampleKillTaskTexts(const char* beast) {
    const std::string name = beast != nullptr ? beast : "";
    return {"\xCC\xD6\xB7\xA5" + name,                                              // fell the ...
            "\xB3\xC7\xCD\xE2\xB5\xC4" + name +
                "\xC9\xCB\xC1\xCB\xB2\xBB\xC9\xD9\xC2\xB7\xC8\xCB\xA3\xAC\xC8\xA5\xBB\xF7\xB0\xDC\xCB\xFC\xC3\xC7\xA1\xA3",
            "\xB3\xC7\xCD\xE2\xD3\xD6\xD3\xD0" + name +
                "\xB3\xF6\xC3\xBB\xC9\xCB\xC8\xCB\xA3\xAC\xC4\xE3\xBF\xCF\xB3\xF6\xCA\xD6\xCF\xE0\xD6\xFA\xC2\xF0\xA3\xBF",
            "\xB6\xE0\xD0\xBB\xA3\xA1\xD3\xF6\xC9\xCF" + name + "\xC7\xA7\xCD\xF2\xD0\xA1\xD0\xC4\xA1\xA3",
            name + "\xBB\xB9\xD4\xDA\xB3\xC7\xCD\xE2\xB3\xF6\xC3\xBB\xA3\xAC\xB0\xDD\xCD\xD0\xC1\xCB\xA1\xA3",
            "\xB8\xC9\xB5\xC3\xBA\xC3\xA3\xA1" + name + "\xD4\xD9\xD2\xB2\xB2\xBB\xB8\xD2\xBF\xBF\xBD\xFC\xC1\xCB\xA1\xA3",
            "\xB2\xBB\xD2\xAA\xBD\xF4\xA3\xAC\xCF\xC2\xB4\xCE\xD4\xD9\xC0\xB4\xB0\xC9\xA1\xA3"};
}
