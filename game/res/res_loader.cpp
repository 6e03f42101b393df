/*
 * Reads the language files and csv tables in a fixed order, keeps the tables in module-level
 * pointers and serves their rows through accessors that check for null. Later steps lean on
 * earlier ones: texts come before the tables that are translated with them, and the drop classes
 * before the NPC table that receives their pointer. Once the tables are read, the load derives
 * caches and links from them and hands the game logic function pointers that answer from the
 * loaded data. Release takes those function pointers back first and then frees the tables. A
 * separate list of keepers is told when the task rows change.
 */
#include "res_loader.h"

#include "game_creature.h"
#include "game_user.h"
#include "gs_item_instance.h"
#include "object_ai.h"
#include "qv_file.h"
#include "qv_file_path.h"
#include "res_language.h"

#include <algorithm>
#include <map>
#include <memory>
#include <unordered_map>

namespace {

// Set at the start of LoadAllResTables and emptied by the release. LoadIpSpecialTable and
// LoadScenePaths read them here instead of taking a directory, so a separate LoadIpSpecialTable
// call looks in the region's folder only while they are set.
std::string g_strLanguageDir;
std::string g_strLocalDir;
std::string g_strCommonDir;

// Each pointer is null until its load step creates the object, which happens before the file is
// read. After a failed read it therefore holds a table that may lack rows, so callers must test
// each row they get.
std::unique_ptr<CGameResTableModel> g_pModel;
std::unique_ptr<CGameResTableItemDropClass> g_pItemDropClass;
std::unique_ptr<CGameResTableDropColorClass> g_pDropColor;
std::unique_ptr<CGameResTableGoodItemDrop> g_pGoodItemDrop;
std::unique_ptr<CGameResTableItemSmith> g_pItemSmith;
std::unique_ptr<CGameResTableNpc> g_pNpc;
std::unique_ptr<CGameResTableForce> g_pForce;
std::unique_ptr<CGameResTableTask> g_pTask;
std::unique_ptr<CGameResTableExp> g_pExp;
std::unique_ptr<CGameResTableGodExp> g_pGodExp;
std::unique_ptr<CGameResTableSmallPet> g_pSmallPet;
std::unique_ptr<CGameResTableActor> g_pActor;
std::unique_ptr<CGameResTablePose> g_pPose;
std::unique_ptr<CGameResTableAiPriority> g_pAiPriority;
std::unique_ptr<CGameResTableEctype> g_pEctype;
std::unique_ptr<CNpcRebirthTable> g_pNpcRebirth;
std::unique_ptr<CGameResTablePet> g_pPet;
std::unique_ptr<CGameResTableIpSpecial> g_pIpSpecial;
std::unique_ptr<CGameResTableWarArea> g_pWarArea;
std::unique_ptr<CGameResTableDeadPunish> g_pDeadPunish;

SItemSmithLevel g_smithCache[SMITH_LEVEL_COUNT];
// Points into the rows owned by g_pPose, so the entries must be cleared when that table goes. Slot
// 0 stays null because pose ids start at 1.
const SPoseInfo* s_pPoseInfo[POSE_COUNT] = {};
int16_t g_defaultActors[MAX_PARTY][MAX_SEX] = {};
SPrivCfg g_privCfg[PRIV_LEVEL_COUNT];
std::map<int32_t, std::unique_ptr<QvPathNodeMgr>> g_scenePaths;
// Copied from g_pModel by InstallGameLookups. Elements of an unordered_map keep their address when
// it grows, so pointers handed out hold until the map is cleared.
std::unordered_map<int32_t, SCreatureModel> g_creatureModels;
SLevelExp g_levelExp;

// A direct cast of a negative cell would wrap, -1 to 4294967295; here it becomes 0.
constexpr uint32_t NonNegative(int32_t value) { return value > 0 ? uint32_t(value) : 0u; }

// The lookups of the game logic over the loaded tables.
const SLevelExp* LevelExpOfTable(int32_t level) {
    // The answer points at the shared g_levelExp, so the caller must take the values before asking
    // for another level: after asking for 1 and then 2, both pointers show level 2.
    const SExpInfo* row = GetExpRes(level);
    if (!row) return nullptr;
    g_levelExp = {NonNegative(row->exp), NonNegative(row->nextNimbus)};
    return &g_levelExp;
}

// A trump's practice costs: the exp row of its item level. Without this the
// item rules see no row and ask 99999999 of each, so no practice could pay a step.
bool UpgradeCostOfTable(int32_t level, uint32_t* nimbus, uint32_t* gold) {
    // Either output may be null when the caller wants just the other cost. Without a row neither
    // is written.
    const SExpInfo* row = GetExpRes(level);
    if (!row) return false;
    if (nimbus) *nimbus = NonNegative(row->nextNimbus);
    if (gold) *gold = NonNegative(row->nextGold);
    return true;
}

// The amount keeps its sign here; unlike the level experience it is not clamped at 0.
bool GodLevelExpOfTable(int32_t godLevel, int32_t* amount) {
    const SGodExpInfo* row = GetGodExpRes(godLevel);
    if (!row) return false;
    if (amount) *amount = row->exp;
    return true;
}

const SCreatureModel* CreatureModelOfTable(int32_t modelId) {
    auto found = g_creatureModels.find(modelId);
    return found == g_creatureModels.end() ? nullptr : &found->second;
}

// The output has to be a valid struct, since it is written without a null test. It stays untouched
// when the id has no row.
bool AiPriorityOfTable(int32_t id, SAiCmdPriority* out) {
    const SAiPriority* row = GetAiPriorityRes(id);
    if (!row) return false;
    *out = {row->iCmdID, row->exePri, row->quePri, row->onlyExec};
    return true;
}

bool UserDeadPunishOfTable(int32_t pkColor, int32_t cause, float rates[3]) {
    const SDeadPunish* row = GetDeadPunishRes(pkColor);
    if (!row) return false;
    // Any cause other than the three named ones takes the skill rates. The triple is copied out,
    // so the caller's values do not depend on how long the table lives.
    const float* triple = cause == IUserRules::PUNISH_MURDER ? row->murderDeadPunish
                          : cause == IUserRules::PUNISH_PK   ? row->pkDeadPunish
                          : cause == IUserRules::PUNISH_AUTO ? row->autoDeadPunish
                                                             : row->skillDeadPunish;
    std::copy(triple, triple + 3, rates);
    return true;
}

bool UserForceOfTable(int16_t forceId, uint32_t* maxCredit, std::string* name) {
    const SForce* row = GetForceRes(forceId);
    if (!row) return false;
    // A negative credit would turn into a huge unsigned limit, so it counts as 0.
    if (maxCredit) *maxCredit = uint32_t(std::max(0, row->credit));
    if (name) *name = row->name;
    return true;
}

bool UserPrivilegedOfTable(int32_t level) { return GetPrivCfg(level).isGM; }

// Both outputs are required. False means either that GetActorRes refused the party or sex, which
// it logs, or that the default actor id has no row.
bool UserActorOfTable(int32_t party, int32_t sex, int32_t* actorId, int32_t* modelId) {
    const SActor* row = GetActorRes(char(party), char(sex));
    if (!row) return false;
    *actorId = row->id;
    *modelId = row->modelId;
    return true;
}

// An NPC without a rebirth row answers false, the same as one with another aiType.
bool NoncombatantPetOfTable(int32_t npcId) {
    const SNpcRebirth* row = GetNpcRebirthRes(npcId);
    return row && row->aiType == "noncombatant_pet";
}

// Runs after the table steps because the smith levels and model radii are copied at this moment.
// The other lookups are functions that ask the tables again at each call, which is why the scene
// path lookup can be set before the paths are loaded.
void InstallGameLookups() {
    SSmithLevel levels[SMITH_LEVEL_COUNT];
    for (int32_t level = 0; level < SMITH_LEVEL_COUNT; ++level) {
        const SItemSmithLevel& row = g_smithCache[level];
        levels[level] = {row.level, row.dmgRate, row.dmgAbs, row.armorRate, row.armorAbs};
    }
    SetSmithLevels(levels);
    // Emptied first, so that models of an earlier load do not remain next to the new ones.
    g_creatureModels.clear();
    if (g_pModel) {
        for (const auto& [id, model] : g_pModel->GetRows()) g_creatureModels[id] = {id, model->modelRadius};
    }
    SetCreatureModelLookup(&CreatureModelOfTable);
    SetAiPriorityLookup(&AiPriorityOfTable);
    SetScenePathLookup(&GetScenePathRes);
    SetLevelExpLookup(&LevelExpOfTable);
    SetItemUpgradeCostLookup(&UpgradeCostOfTable);
    SetGodLevelExpLookup(&GodLevelExpOfTable);
    SetMessageTextLookup(&GetMessageText);
    SUserResLookups user;
    user.deadPunish = &UserDeadPunishOfTable;
    user.force = &UserForceOfTable;
    user.privileged = &UserPrivilegedOfTable;
    user.noncombatantPet = &NoncombatantPetOfTable;
    user.actor = &UserActorOfTable;
    SetUserResLookups(user);
}

// The game logic must lose these functions before the data behind them goes; the creature model
// map is cleared only after its lookup has been taken away.
void UninstallGameLookups() {
    SetUserResLookups({});
    SetMessageTextLookup(nullptr);
    SetGodLevelExpLookup(nullptr);
    SetLevelExpLookup(nullptr);
    SetItemUpgradeCostLookup(nullptr);
    SetScenePathLookup(nullptr);
    SetAiPriorityLookup(nullptr);
    SetCreatureModelLookup(nullptr);
    g_creatureModels.clear();
    // A single default row takes the place of the loaded levels, so no loaded rate or bonus stays
    // in force.
    const SSmithLevel plain[1] = {};
    SetSmithLevels(plain);
}

constexpr const char* TABLE_CATEGORY = "table";

// Reads one table; logs message on failure.
template <class Table>
bool ReadTable(Table& table, const std::string& path, bool translate, const char* message, bool overlay = false) {
    // Only translated tables get the text function and the category, so reading them needs the
    // language files to be added already.
    const bool ok = table.LoadResTable(path.c_str(), overlay, translate ? &GetMessageText : nullptr,
                                       translate ? TABLE_CATEGORY : nullptr);
    // Printed through "%s" so that a percent sign in the message is not taken as a format.
    if (!ok) ResLogError("%s", message);
    return ok;
}

// Levels 1 to 9 get the "[GM]" defaults. Levels 0 and 10 are set apart, and ReadPrivCfg leaves
// both ends as they are set here.
void SetPrivDefaults() {
    g_privCfg[0] = {0, "", false, true, false};
    for (int level = 1; level < PRIV_LEVEL_COUNT - 1; ++level) g_privCfg[level] = {level, "[GM]", false, false, true};
    g_privCfg[PRIV_LEVEL_COUNT - 1] = {PRIV_LEVEL_COUNT - 1, "", false, false, true};
}

void ReadPrivCfg() {
    SetPrivDefaults();
    CGameResTablePrivCfg table;
    // The file is optional: when it does not load, the defaults stand and the start-up load does
    // not fail.
    if (!table.LoadResTable((g_strLocalDir + "priv_cfg.csv").c_str())) return;
    for (int level = 1; level < PRIV_LEVEL_COUNT - 1; ++level) {
        // Copied by value because the table lives only as long as this function.
        if (const SPrivCfg* row = table.Find(level)) g_privCfg[level] = *row;
    }
}

// Turns the task lists of the NPC rows around: if NPC 12 lists task 5 in acceptTask, task 5 gets
// acceptNpc 12. When several NPCs list the same task, the last one visited wins. Ids without a
// task row are passed over.
void LinkTaskNpcs() {
    if (!g_pNpc || !g_pTask) return;
    for (const auto& [id, npc] : g_pNpc->GetRows()) {
        for (int32_t taskId : npc->acceptTask) {
            if (STaskInfo* task = g_pTask->Find(taskId)) task->acceptNpc = id;
        }
        for (int32_t taskId : npc->finishTask) {
            if (STaskInfo* task = g_pTask->Find(taskId)) task->finishNpc = id;
        }
    }
}

// A scenes.csv that cannot be read or has no title line fails the step, while a refused directory
// or a missing waypoint file costs just that scene its network.
bool LoadScenePaths() {
    qv_base::QvCsv csv;
    const std::string path = g_strCommonDir + "table/scenes.csv";
    if (!csv.Load(path.c_str())) {
        ResLogError("Res Table '%s': Cannot open.\n", path.c_str());
        return false;
    }
    const int32_t titleLine = csv.FindLine("ID");
    if (titleLine < 0) {
        ResLogError("Res Table '%s': No 'ID' title line.\n", path.c_str());
        return false;
    }
    for (int32_t line = titleLine + 1; line < csv.GetLineCount(); ++line) {
        // atoi answers 0 for an empty or non-numeric cell, so such a line counts as scene 0.
        const int32_t sceneId = std::atoi(csv.GetCellByName(line, "ID"));
        const std::string directory = csv.GetCellByName(line, "Directory");
        // A cell that fails the path test is logged and its line skipped. An empty directory is
        // accepted and leads to "path.dat" directly in the common folder.
        if (!directory.empty() && !qv_base::qvIsSafeRelativePath(directory.c_str())) {
            ResLogError("Res Table '%s': line %d, column 'Directory' refused: '%s'\n", path.c_str(), line,
                        directory.c_str());
            continue;
        }
        if (!LoadScenePath(sceneId, g_strCommonDir + directory + "path.dat")) return false;
    }
    return true;
}

}  // namespace

bool LoadScenePath(int32_t sceneId, const std::string& path) {
    auto nodes = std::make_unique<QvPathNodeMgr>();
    // The network enters the map only after it has loaded, so an unreadable file leaves an earlier
    // network of the same scene in place. A replacement frees the old network, and pointers to it
    // from GetScenePathRes end there.
    if (nodes->Load(path.c_str(), false)) g_scenePaths[sceneId] = std::move(nodes);
    return true;
}

void ReleaseScenePaths() {
    for (auto& [sceneId, nodes] : g_scenePaths) nodes->Clear();
    g_scenePaths.clear();
}

QvPathNodeMgr* GetScenePathRes(int32_t sceneId) {
    auto found = g_scenePaths.find(sceneId);
    return found == g_scenePaths.end() ? nullptr : found->second.get();
}

std::string GetLanguageDir() { return g_strLanguageDir; }
std::string GetLocalDir() { return g_strLocalDir; }
std::string GetCommonDir() { return g_strCommonDir; }

bool LoadAllResTables(const char* languageDir, const char* localDir, const char* commonDir,
                      const SResLoadOptions& options) {
    // A null directory counts as empty, which leaves the plain file names as paths.
    g_strLanguageDir = languageDir ? languageDir : "";
    g_strLocalDir = localDir ? localDir : "";
    g_strCommonDir = commonDir ? commonDir : "";
    const std::string& lang = g_strLanguageDir;
    const std::string& local = g_strLocalDir;
    const std::string& common = g_strCommonDir;
    // Once a step has set this to false it stays so, and a keep-going load answers false however
    // many later steps succeed.
    bool ok = true;
    // Each failed step is reported where it happens; without keep-going the load ends there.
#define QV_RES_STEP(expr)                            \
    do {                                             \
        if (!(expr)) {                               \
            ok = false;                              \
            if (!options.bKeepGoing) return false;   \
        }                                            \
    } while (0)

    static const struct {
        const char* file;
        const char* category;
    } LANGUAGE_FILES[] = {
        {"message.csv", nullptr},        {"message_script.csv", nullptr}, {"message_table.csv", "table"},
        {"message_xml.csv", nullptr},    {"message_ui.csv", "ui"},
    };
    // These come first because the translated tables below fetch their texts through
    // GetMessageText while they are being read.
    for (const auto& file : LANGUAGE_FILES) {
        const std::string path = lang + file.file;
        const bool added = AddLanguageTable(path.c_str(), file.category);
        if (!added) ResLogError("Add language table '%s' FAILED\n", path.c_str());
        QV_RES_STEP(added);
    }

    g_pModel = std::make_unique<CGameResTableModel>();
    QV_RES_STEP(ReadTable(*g_pModel, common + "table/model.csv", false,
                          "\xB3\xF5\xCA\xBC\xBB\xAF [\xC4\xA3\xD0\xCD] \xB1\xED\xB8\xF1\xB3\xF6\xB4\xED\n"));
    g_pItemDropClass = std::make_unique<CGameResTableItemDropClass>();
    QV_RES_STEP(ReadTable(*g_pItemDropClass, local + "item_drop_class.csv", false,
                          "\xB3\xF5\xCA\xBC\xBB\xAF[item_drop_class.csv]\xB3\xF6\xB4\xED\n"));
    // The groups live outside the table object, so a new table alone would not reset them. Filling
    // the list with empty groups drops what an earlier load left.
    GetDropColorGroups().assign(DROP_GROUP_COUNT, SCRateGroup{});
    g_pDropColor = std::make_unique<CGameResTableDropColorClass>();
    QV_RES_STEP(ReadTable(*g_pDropColor, local + "item_drop_color.csv", false,
                          "\xB3\xF5\xCA\xBC\xBB\xAF[item_drop_color.csv]\xB3\xF6\xB4\xED\n"));
    GetGoodItemGroups().assign(DROP_GROUP_COUNT, SGoodItemGroup{});
    g_pGoodItemDrop = std::make_unique<CGameResTableGoodItemDrop>();
    QV_RES_STEP(ReadTable(*g_pGoodItemDrop, local + "good_item_drop.csv", false,
                          "\xB3\xF5\xCA\xBC\xBB\xAF[good_item_drop.csv]\xB3\xF6\xB4\xED\n"));

    g_pItemSmith = std::make_unique<CGameResTableItemSmith>();
    QV_RES_STEP(ReadTable(*g_pItemSmith, local + "table/data_itemsmith.csv", true,
                          "\xB3\xF5\xCA\xBC\xBB\xAF [data_itemsmith.csv] \xB1\xED\xB8\xF1\xB3\xF6\xB4\xED\n"));
    // Level 0 is fixed here and not read from the file; the loop below starts at 1.
    g_smithCache[0] = {0, 1.0f, 0, 1.0f, 0};
    for (int32_t level = 1; level < SMITH_LEVEL_COUNT; ++level) {
        if (const SItemSmithLevel* row = g_pItemSmith->Find(level)) {
            g_smithCache[level] = *row;
        } else {
            // A missing level is only logged. It does not make the load fail.
            ResLogError("can't find smith lev [%d]\n", level);
        }
    }

    // The NPC table receives a raw pointer to the drop classes, so g_pItemDropClass has to be made
    // first and must outlive it. The release frees the two in that order.
    g_pNpc = std::make_unique<CGameResTableNpc>(g_pItemDropClass.get(), common);
    QV_RES_STEP(ReadTable(*g_pNpc, common + "table/npc.csv", true,
                          "\xB3\xF5\xCA\xBC\xBB\xAF [NPC] \xB1\xED\xB8\xF1\xB3\xF6\xB4\xED\n"));
    g_pForce = std::make_unique<CGameResTableForce>();
    QV_RES_STEP(ReadTable(*g_pForce, local + "force.csv", true,
                          "\xB3\xF5\xCA\xBC\xBB\xAF [Force] \xB1\xED\xB8\xF1\xB3\xF6\xB4\xED\n"));

    // The keepers are told before the assignment below frees the rows of an earlier task table.
    TouchTaskRows();
    g_pTask = std::make_unique<CGameResTableTask>();
    QV_RES_STEP(ReadTable(*g_pTask, common + "table/task.csv", false,
                          "\xB3\xF5\xCA\xBC\xBB\xAF [Task] \xB1\xED\xB8\xF1\xB3\xF6\xB4\xED\n"));
    QV_RES_STEP(ReadTable(*g_pTask, local + "table/task.csv", false,
                          "\xB3\xF5\xCA\xBC\xBB\xAF\xB5\xD8\xC7\xF8 [Task] \xB1\xED\xB8\xF1\xB3\xF6\xB4\xED\n"));
    // The language file goes last and is read as an overlay, into the same table object that the
    // common and regional files have already filled.
    QV_RES_STEP(ReadTable(*g_pTask, lang + "task_desc.csv", false,
                          "\xB3\xF5\xCA\xBC\xBB\xAF [Task] \xD3\xEF\xD1\xD4\xB1\xED\xB8\xF1\xB3\xF6\xB4\xED\n",
                          true));

    g_pExp = std::make_unique<CGameResTableExp>();
    QV_RES_STEP(ReadTable(*g_pExp, local + "exp.csv", false,
                          "\xB3\xF5\xCA\xBC\xBB\xAF [exp] \xB1\xED\xB8\xF1\xB3\xF6\xB4\xED\n"));
    g_pGodExp = std::make_unique<CGameResTableGodExp>();
    QV_RES_STEP(ReadTable(*g_pGodExp, local + "god_exp.csv", false,
                          "\xB3\xF5\xCA\xBC\xBB\xAF [god_exp] \xB1\xED\xB8\xF1\xB3\xF6\xB4\xED\n"));
    g_pSmallPet = std::make_unique<CGameResTableSmallPet>();
    QV_RES_STEP(ReadTable(*g_pSmallPet, local + "small_pet.csv", false,
                          "\xB3\xF5\xCA\xBC\xBB\xAF [small_pet] \xB1\xED\xB8\xF1\xB3\xF6\xB4\xED\n"));
    g_pActor = std::make_unique<CGameResTableActor>();
    QV_RES_STEP(ReadTable(*g_pActor, common + "table/actor.csv", true,
                          "\xB3\xF5\xCA\xBC\xBB\xAF [Actor] \xB1\xED\xB8\xF1\xB3\xF6\xB4\xED\n"));
    g_pPose = std::make_unique<CGameResTablePose>();
    QV_RES_STEP(ReadTable(*g_pPose, common + "table/pose_info.csv", false,
                          "\xB3\xF5\xCA\xBC\xBB\xAF [PoseInfo] \xB1\xED\xB8\xF1\xB3\xF6\xB4\xED\n"));

    // Every pose id 1 to 47 must be there under its own id.
    bool posesOk = true;
    for (int32_t pose = 1; pose < POSE_COUNT; ++pose) {
        const SPoseInfo* row = g_pPose->Find(pose);
        s_pPoseInfo[pose] = row;
        if (!row || row->ePoseID != pose) {
            ResLogError("Res Table '%s': pose %d is missing.\n", (common + "table/pose_info.csv").c_str(), pose);
            // Nulling the slot makes GetPoseInfo answer null instead of a row that carries another
            // id. The loop goes on, so one run logs every missing pose before the step fails.
            s_pPoseInfo[pose] = nullptr;
            posesOk = false;
        }
    }
    QV_RES_STEP(posesOk);

    for (int party = 0; party < MAX_PARTY; ++party) {
        // Gives ids 1 to 10, two for each party: party 0 has 1 and 2, and party 3 with sex 1 has 3
        // * 2 + 1 + 1 = 8.
        for (int sex = 0; sex < MAX_SEX; ++sex) g_defaultActors[party][sex] = int16_t(party * 2 + sex + 1);
    }

    g_pAiPriority = std::make_unique<CGameResTableAiPriority>();
    QV_RES_STEP(ReadTable(*g_pAiPriority, common + "table/ai_cmd_info.csv", false,
                          "\xB3\xF5\xCA\xBC\xBB\xAF [AI\xC3\xFC\xC1\xEE\xD3\xC5\xCF\xC8\xBC\xB6] "
                          "\xB1\xED\xB8\xF1\xB3\xF6\xB4\xED\n"));
    g_pEctype = std::make_unique<CGameResTableEctype>();
    QV_RES_STEP(ReadTable(*g_pEctype, common + "table/ectype.csv", true,
                          "\xB3\xF5\xCA\xBC\xBB\xAF [ECTYPE] \xB1\xED\xB8\xF1\xB3\xF6\xB4\xED\n"));
    g_pNpcRebirth = std::make_unique<CNpcRebirthTable>();
    // This table has its own Load and does not go through ReadTable, so its failure is logged
    // here.
    const bool rebirthOk = g_pNpcRebirth->Load((common + "table/npc_rebirth.csv").c_str());
    if (!rebirthOk) ResLogError("\xB3\xF5\xCA\xBC\xBB\xAF[npc_rebirth.csv]\xB3\xF6\xB4\xED\n");
    QV_RES_STEP(rebirthOk);
    g_pPet = std::make_unique<CGameResTablePet>();
    QV_RES_STEP(ReadTable(*g_pPet, common + "table/pet.csv", false,
                          "\xB3\xF5\xCA\xBC\xBB\xAF [\xB3\xE8\xCE\xEF] \xB1\xED\xB8\xF1\xB3\xF6\xB4\xED\n"));

    QV_RES_STEP(LoadIpSpecialTable());

    g_pWarArea = std::make_unique<CGameResTableWarArea>(common);
    QV_RES_STEP(ReadTable(*g_pWarArea, local + "war_area.csv", true,
                          "\xB3\xF5\xCA\xBC\xBB\xAF [war_area.csv] \xB1\xED\xB8\xF1\xB3\xF6\xB4\xED\n"));
    g_pDeadPunish = std::make_unique<CGameResTableDeadPunish>();
    QV_RES_STEP(ReadTable(*g_pDeadPunish, local + "dead_punish.csv", false,
                          "\xB3\xF5\xCA\xBC\xBB\xAF[dead_punish.csv]\xB3\xF6\xB4\xED\n"));

    // Reached when every table step succeeded, or with keep-going after failures. A load that
    // stopped earlier has installed no lookups.
    ReadPrivCfg();
    LinkTaskNpcs();
    InstallGameLookups();
    // This step runs with the lookups already installed, and they stay installed if it fails, so a
    // failed load has to be followed by ReleaseAllResTables too.
    QV_RES_STEP(LoadScenePaths());
#undef QV_RES_STEP
    return ok;
}

bool LoadIpSpecialTable() {
    // Starting from a new object keeps repeated calls from piling up the same rows.
    g_pIpSpecial = std::make_unique<CGameResTableIpSpecial>();
    const std::string path = g_strLocalDir + "ip_special.csv";
    if (!g_pIpSpecial->LoadResTable(path.c_str())) {
        ResLogError("Res Table '%s': the IP special table did not load.\n", path.c_str());
        return false;
    }
    qv_base::QvFile* fs = qv_base::qvGetEngineFileSystem();
    // With an empty region directory the path already is the plain file name, and the first test
    // keeps that file from being added twice. Having no file system or no such file is no failure.
    if (path != "ip_special.csv" && fs && fs->FileExists("ip_special.csv")) {
        ResLogInfo("Res Table 'ip_special.csv': appending the rules of the working folder.\n");
        // A file that is present but cannot be appended does fail the call, although the region's
        // rows are already in the table.
        if (!g_pIpSpecial->AppendResTable("ip_special.csv")) return false;
    }
    return true;
}

void ReleaseAllResTables() {
    // Has to come first: the installed functions would otherwise still be in the hands of the game
    // logic while the tables are freed.
    UninstallGameLookups();
    ReleaseScenePaths();
    ReleaseLanguageTables();
    ReleaseNpcTalkTexts();
    g_pModel.reset();
    g_pNpc.reset();
    g_pActor.reset();
    g_pPose.reset();
    g_pAiPriority.reset();
    g_pEctype.reset();
    g_pNpcRebirth.reset();
    g_pIpSpecial.reset();
    g_pSmallPet.reset();
    g_pForce.reset();
    g_pItemDropClass.reset();
    g_pTask.reset();
    // Called once g_pTask is null, so a keeper that asks GetTaskRes from its callback gets null.
    // Row pointers it still holds are dead by now and must be dropped, not read.
    TouchTaskRows();
    g_pExp.reset();
    g_pGodExp.reset();
    g_pPet.reset();
    g_pDropColor.reset();
    g_pGoodItemDrop.reset();
    g_pWarArea.reset();
    g_pDeadPunish.reset();
    g_pItemSmith.reset();
    GetDropColorGroups().clear();
    GetGoodItemGroups().clear();
    // These pointed at rows that went with g_pPose above.
    for (const SPoseInfo*& pose : s_pPoseInfo) pose = nullptr;
    ResetResMaxModelId();
    // The folders go with the tables: a later reader must not look in a
    // folder of tables that were released (a test's removed scratch folder).
    g_strLanguageDir.clear();
    g_strLocalDir.clear();
    g_strCommonDir.clear();
}

SModel* GetModelRes(int32_t id) { return g_pModel ? g_pModel->Find(id) : nullptr; }
SNpc* GetNpcRes(int32_t id) { return g_pNpc ? g_pNpc->Find(id) : nullptr; }

int32_t FindNpcResByName(const std::string& name) {
    // An empty name is refused at once, or it would match a row whose name cell is empty.
    if (!g_pNpc || name.empty()) return 0;
    // 0 doubles as "nothing found yet". Comparing ids makes the answer independent of the order of
    // the rows: with the same name on ids 30 and 12, the result is 12.
    int32_t found = 0;
    for (const auto& [id, row] : g_pNpc->GetRows())
        if (row && row->name == name && (found == 0 || id < found)) found = id;
    return found;
}

SActor* GetActorRes(char party, char sex) {
    if (party < 0 || party >= MAX_PARTY || sex < 0 || sex >= MAX_SEX) {
        ResLogError("GetActorRes: party %d or sex %d out of range\n", int(party), int(sex));
        return nullptr;
    }
    // Goes through the default actor id: party 1 with sex 0 asks for row 3. The range check above
    // guards the array index.
    return g_pActor ? g_pActor->Find(g_defaultActors[int(party)][int(sex)]) : nullptr;
}

namespace {
// The links live inside the keepers, so the list allocates and owns nothing. A keeper must be
// removed before it is destroyed.
ITaskRowsKeeper* s_pFirstTaskRowsKeeper = nullptr;
}  // namespace

void AddTaskRowsKeeper(ITaskRowsKeeper* keeper) {
    // A set m_ppKeeperLink marks a keeper that is already listed, which makes a second add
    // harmless.
    if (keeper == nullptr || keeper->m_ppKeeperLink != nullptr) return;
    keeper->m_pNextKeeper = s_pFirstTaskRowsKeeper;
    // The former first keeper is now reached through the new one, so its back link has to move
    // from the head to the new keeper's m_pNextKeeper.
    if (s_pFirstTaskRowsKeeper != nullptr) s_pFirstTaskRowsKeeper->m_ppKeeperLink = &keeper->m_pNextKeeper;
    s_pFirstTaskRowsKeeper = keeper;
    keeper->m_ppKeeperLink = &s_pFirstTaskRowsKeeper;
}

// m_ppKeeperLink is the address of the pointer that leads to this keeper, either the head or the
// previous keeper's m_pNextKeeper. Unlinking thus needs no walk and no special case for the first:
// removing B from A, B, C sets A's next to C and gives C the back link B had.
void RemoveTaskRowsKeeper(ITaskRowsKeeper* keeper) {
    if (keeper == nullptr || keeper->m_ppKeeperLink == nullptr) return;
    *keeper->m_ppKeeperLink = keeper->m_pNextKeeper;
    if (keeper->m_pNextKeeper != nullptr) keeper->m_pNextKeeper->m_ppKeeperLink = keeper->m_ppKeeperLink;
    // Clearing both links lets the keeper be added again and makes a second removal do nothing.
    keeper->m_pNextKeeper = nullptr;
    keeper->m_ppKeeperLink = nullptr;
}

void TouchTaskRows() {
    // Calls the keeper added last first. The next link is read after the callback returns, so a
    // keeper must not remove or destroy itself inside OnTaskRowsChanged.
    for (ITaskRowsKeeper* keeper = s_pFirstTaskRowsKeeper; keeper != nullptr; keeper = keeper->m_pNextKeeper)
        keeper->OnTaskRowsChanged();
}

STaskInfo* GetTaskRes(int32_t id) { return g_pTask ? g_pTask->Find(id) : nullptr; }
SExpInfo* GetExpRes(int32_t level) { return g_pExp ? g_pExp->Find(level) : nullptr; }
SGodExpInfo* GetGodExpRes(int32_t level) { return g_pGodExp ? g_pGodExp->Find(level) : nullptr; }
SSmallPetExp* GetSmallPetRes(int32_t level) { return g_pSmallPet ? g_pSmallPet->Find(level) : nullptr; }
SForce* GetForceRes(int16_t id) { return g_pForce ? g_pForce->Find(id) : nullptr; }
SAiPriority* GetAiPriorityRes(int32_t id) { return g_pAiPriority ? g_pAiPriority->Find(id) : nullptr; }
SEctypeInfo* GetEctypeRes(int32_t id) { return g_pEctype ? g_pEctype->Find(id) : nullptr; }
const SEctypeInfo* GetEctypeResByName(const std::string& name) {
    return g_pEctype ? g_pEctype->FindByName(name) : nullptr;
}
const SNpcRebirth* GetNpcRebirthRes(int32_t npcId) { return g_pNpcRebirth ? g_pNpcRebirth->Find(npcId) : nullptr; }
SPetTypeData* GetPetRes(int32_t id) { return g_pPet ? g_pPet->Find(id) : nullptr; }
SWarAreaInfo* GetWarAreaRes(int32_t id) { return g_pWarArea ? g_pWarArea->Find(id) : nullptr; }
const SDeadPunish* GetDeadPunishRes(int32_t pkState) {
    return g_pDeadPunish ? g_pDeadPunish->FindByPkState(pkState) : nullptr;
}
SPoseInfo* GetPoseResByName(const char* name) { return g_pPose ? g_pPose->FindByName(name) : nullptr; }
// Without a table the factor is neutral, the same as for an address that no row holds.
double GetIpSpecialFactor(uint32_t address) { return g_pIpSpecial ? g_pIpSpecial->GetFactor(address) : 1.0; }

const SItemSmithLevel& GetSmithLevelCache(int32_t level) {
    // Clamping always leaves a valid entry for the reference: -3 reads level 0 and 25 reads level
    // 20.
    return g_smithCache[level < 0 ? 0 : level >= SMITH_LEVEL_COUNT ? SMITH_LEVEL_COUNT - 1 : level];
}
const SPoseInfo* GetPoseInfo(int32_t poseId) {
    // Null inside the range too, when the load did not find that pose.
    return poseId > 0 && poseId < POSE_COUNT ? s_pPoseInfo[poseId] : nullptr;
}
const SPrivCfg& GetPrivCfg(int32_t level) {
    // Level 15 reads entry 10 and -1 reads entry 0. The reference is to a static array that the
    // next load rewrites.
    return g_privCfg[level < 0 ? 0 : level >= PRIV_LEVEL_COUNT ? PRIV_LEVEL_COUNT - 1 : level];
}
int16_t GetDefaultActorId(int party, int sex) {
    // 0 is free to mean "no actor" because the ids set by the load start at 1.
    return party >= 0 && party < MAX_PARTY && sex >= 0 && sex < MAX_SEX ? g_defaultActors[party][sex] : 0;
}

// The module keeps ownership of these tables; a pointer must not be deleted or held across a
// release or a new load.
CGameResTableItemDropClass* GetItemDropClassTable() { return g_pItemDropClass.get(); }
CGameResTableTask* GetTaskTable() { return g_pTask.get(); }
CGameResTableEctype* GetEctypeTable() { return g_pEctype.get(); }
