/*
 * Takes the command line of the qvres tool, picks the command by its name and argument count, and
 * passes it on; check and skill are carried out here, the others mostly by functions declared in
 * the included headers. Both install a log output that prints each record, so the loaders report
 * problems simply by logging. The check adds the counted records to the missing model files and
 * combines the results of all loaders, and succeeds only if both sides are good. Exit status is 0
 * for success, 1 for a problem and 2 for wrong usage.
 */
#include "qvres_app.h"
#include "qvres_demo.h"
#include "qvres_configured.h"
#include "qvres_economy.h"
#include "qvres_guild.h"
#include "qvres_task.h"
#include "qvres_traffic.h"

#include "qvres_chat.h"
#include "res_chat_command.h"

#include "game_expression.h"
#include "gs_item_system.h"
#include "gs_skill_system.h"
#include "qv_ini.h"
#include "qv_log.h"
#include "qv_log_output.h"
#include "qv_smart_ptr.h"
#include "qv_script_mgr.h"
#include "qv_tool_cli.h"
#include "qvres_dungeon.h"
#include "res_language.h"
#include "res_loader.h"
#include "res_model_check.h"
#include "pk_area_mgr.h"
#include "qvres_ai_script.h"
#include "qvres_ai_sim.h"
#include "qvres_npc.h"
#include "qvres_pet.h"
#include "region_mgr.h"
#include "res_sample_data.h"
#include "scene_area_mgr.h"
#include "scene_mgr.h"
#include "scene_minimap.h"
#include "skill_sample_data.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace {

// Prints the records of the resource load, one line each, and counts the refusals.
class CheckOutput final : public qv_base::QvLogOutput {
public:
    explicit CheckOutput(std::ostream& out) : QvLogOutput("qvres"), m_out(out) {}
    // Counts records of warning priority and more severe ones; others are printed without being
    // counted.
    int GetProblems() const { return m_iProblems; }

protected:
    void DoAppend(const qv_base::QvLogRecord& record) override {
        std::string message = record.m_strMessage;
        while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
        // A lower number is more severe, so warnings and errors both pass this test.
        if (record.m_iPriority <= qv_base::QV_LOG_WARN) ++m_iProblems;
        m_out << qv_base::qvLogPriorityName(record.m_iPriority) << ": " << message << "\n";
    }

private:
    std::ostream& m_out;
    int m_iProblems = 0;
};

// Makes "data" into "data/" and leaves a folder that already ends in either slash. An empty name
// stays empty: a slash would turn it into the root folder.
std::string WithSlash(std::string dir) {
    if (!dir.empty() && dir.back() != '/' && dir.back() != '\\') dir += '/';
    return dir;
}

// A folder that is not there, or holds no table folders, is one line: every
// table of the load would fail on its own otherwise.
bool CheckFolders(const std::string& dataDir, const SResDirs& dirs, std::ostream& err) {
    // With an error code the file system calls do not throw; a folder that can't be examined
    // counts as not there.
    std::error_code ec;
    if (!std::filesystem::is_directory(dataDir, ec)) {
        err << "qvres: no folder " << dataDir << "\n";
        return false;
    }
    for (const std::string& dir : {dirs.local, dirs.common}) {
        if (!std::filesystem::is_directory(dir, ec)) {
            // The table folders start with the same slashed data folder, so cutting off its length
            // leaves the part the user must add, such as "local/cn/".
            err << "qvres: " << dataDir << " is no data folder: it has no " << dir.substr(WithSlash(dataDir).size())
                << "\n";
            return false;
        }
    }
    return true;
}

// Starts and stops the item system on the same folders (its tables, side
// tables and "config/item.lua").
bool CheckItemTables(const SResDirs& dirs) {
    // The script manager takes its settings from an ini, so a small one is built in memory and no
    // file is needed. It is declared before the item system, which holds a pointer to it, and is
    // therefore destroyed after it.
    qv_base::QvIni ini;
    qv_base::QvScriptMgr scripts;
    if (!ini.LoadFromString("[script]\nlanguage = \"lua\"\nlog = true\n") || !scripts.Init(&ini)) return false;
    SetItemTextLookup(&GetMessageText);
    CGsItem items;
    // The order here is language, local, common; the skill system below takes the reverse. All are
    // strings, so the compiler would not notice a swap.
    items.SetResDirs({dirs.language, dirs.local, dirs.common});
    items.SetScriptMgr(&scripts);
    // The global pointer refers to a local object and has to be cleared before the function
    // returns, also when Init fails. That is why the result is kept in ok and not returned at
    // once.
    SetItemSystem(&items);
    const bool ok = items.Init();
    items.Shutdown();
    SetItemSystem(nullptr);
    SetItemTextLookup(nullptr);
    return ok;
}

// Starts and stops the skill system on the same folders (its eight files and
// the talent links).
bool CheckSkillTables(const SResDirs& dirs) {
    CGsSkill skills;
    // Common comes first here, unlike the folders of the item system.
    skills.SetResDirs({dirs.common, dirs.local, dirs.language});
    const bool ok = skills.Init();
    // Runs after a failed Init too, so a half-filled system is emptied as well.
    skills.Shutdown();
    return ok;
}

// Goes through the log so that CheckOutput prints the text and counts it. The text is an argument
// and not the format, as a '%' in a path would otherwise be read as a conversion. Without a logger
// nothing is reported.
void CheckProblem(const std::string& text) {
    if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("%s\n", text.c_str());
}

// The scene information, and for every scene its area, PK area and region
// tables (each optional) and its minimap with the files it names.
bool CheckSceneTables(const std::string& dataDir, const SResDirs& dirs) {
    CSceneMgr scenes;
    bool ok = scenes.Init(dirs.common, dirs.local);
    std::error_code ec;
    const std::filesystem::path data(WithSlash(dataDir));
    // Ids without a scene come back with nId 0 and are passed over. The loop ends after the first
    // scene with a fault, so the scenes behind it are looked at only once that one is mended.
    for (int32_t id = 1; id <= 1000 && ok; ++id) {
        const SSceneInfo info = scenes.GetSceneInfo(id);
        if (info.nId == 0) continue;
        // The base name ties a scene to its files: a File of "a/b.xml" gives the set "b", hence
        // "area_b.csv", "area_pk_b.csv", "reborn_b.csv" and "b.xml".
        std::string set = std::filesystem::path(info.File).stem().string();
        // Loads one optional table: a file that does not exist leaves the reader empty and ok
        // unchanged. The load stands before "&& ok", so it runs even when an earlier table of the
        // scene has failed.
        const auto table = [&](const std::string& name, auto& reader) {
            const std::string file = dirs.common + "table/" + name + set + ".csv";
            if (std::filesystem::exists(file, ec)) ok = reader.LoadResTable(file.c_str(), false, &GetMessageText, "table") && ok;
        };
        CSceneAreaMgr::CAreaTable areas;
        table("area_", areas);
        CPkAreaMgr::CPkAreaTable pk;
        table("area_pk_", pk);
        CRegionMgr::CRegionTable regions;
        table("reborn_", regions);
        // Each row of the rebirth regions must be known to the scene manager under this scene.
        // Without a table there are no rows and the loop does nothing.
        for (const auto& [regionId, region] : regions.GetRows()) {
            if (scenes.GetRegionInfo(id, regionId) == nullptr) ok = false;
        }
        // The minimap is optional as well: without the xml the scene is done.
        const std::filesystem::path xml = data / (info.Directory + set + ".xml");
        if (!std::filesystem::exists(xml, ec)) continue;
        CMinimapNoHost host;
        CSceneMinimap minimap(host);
        if (!minimap.LoadInfo(xml.string().c_str())) {
            ok = false;
            continue;
        }
        for (int32_t ty = 0; ty < minimap.GetTileRows(); ++ty)
            for (int32_t tx = 0; tx < minimap.GetTileColumns(); ++tx) {
                const char* tile = minimap.GetTile(tx, ty)->szFile;
                // An empty file name marks a place without a picture and is no problem. The loops
                // go on after a missing tile, so one run names all that this minimap lacks.
                if (*tile != 0 && !std::filesystem::exists(data / (std::string(minimap.GetFolder()) + tile), ec)) {
                    CheckProblem(xml.string() + ": tile " + minimap.GetFolder() + tile + " is missing");
                    ok = false;
                }
            }
    }
    // These pictures belong to no single scene, so they are tested once, whatever the scenes gave.
    for (const char* file : {"minimap/minimapmask.tga", "minimap/minimap_arrow.tga", "minimap/minimap_point.tga",
                             "minimap/minimap_team_dir.tga", "minimap/minimap_arrow_top.tga"}) {
        if (!std::filesystem::exists(data / file, ec)) {
            CheckProblem(std::string("the minimap's ") + file + " is missing");
            ok = false;
        }
    }
    scenes.Uninit();
    return ok;
}

// Runs the whole check and turns it into the exit status. The folders are tested before the log is
// installed, so that early return has nothing to undo.
int Check(const std::string& dataDir, const std::string& region, std::ostream& out, std::ostream& err) {
    const SResDirs dirs = ResDirsFor(dataDir, region);
    if (!CheckFolders(dataDir, dirs, err)) return 1;
    qv_base::SmartPtr<qv_base::QvLog> root(new qv_base::QvLog("root"));
    // The plain pointer is kept to read the count at the end, while root holds the output through
    // its smart pointer; root must therefore live until then.
    CheckOutput* output = new CheckOutput(out);
    root->AddOutput(qv_base::SmartPtr<qv_base::QvLogOutput>(output));
    qv_base::qvLogSetRoot(root, {});
    // Cells compile against the game's functions, so a bad call is reported.
    (void)GetGameExpression();
    SResLoadOptions options;
    // Lets the load pass a faulty table, so one run shows the problems of the others too.
    options.bKeepGoing = true;
    bool loaded = LoadAllResTables(dirs.language.c_str(), dirs.local.c_str(), dirs.common.c_str(), options);
    // In each of these lines the call comes before "&& loaded". The other way round, the first
    // failure would skip the checks after it and hide their problems.
    loaded = CheckItemTables(dirs) && loaded;
    loaded = CheckSkillTables(dirs) && loaded;
    loaded = CheckSceneTables(dataDir, dirs) && loaded;
    loaded = CheckDungeonTables(dirs) && loaded;
    loaded = CheckChatSettings(dirs, out) && loaded;
    loaded = CheckTrafficTables(dirs) && loaded;
    loaded = CheckEconomyData(dirs) && loaded;
    loaded = CheckGuildData(dirs) && loaded;
    loaded = CheckConfiguredData(dirs) && loaded;
    loaded = CheckInherenceTables(dirs) && loaded;
    const int fileProblems = CheckModelFiles(dataDir, dirs.common, out);
    ReleaseAllResTables();
    // Read after the release, so whatever was logged up to there is counted, and before the log is
    // taken away. Missing model files are counted apart, as a return value.
    const int problems = output->GetProblems() + fileProblems;
    qv_base::qvLogSetRoot({}, {});
    // Both are needed: a record may be logged by a load that still succeeds, and a check may fail
    // without logging, as a region unknown to the scene manager does.
    if (loaded && problems == 0) {
        out << "qvres: every table of " << dataDir << " loads without a problem\n";
        return 0;
    }
    out << "qvres: " << problems << " problem(s); the load " << (loaded ? "succeeds" : "FAILS") << "\n";
    return 1;
}

// Gives "-" for no expression, its text when it has one, and "(set)" when the expression exists
// but yields no text in the 256 bytes. An existing expression is thus never shown as a missing
// one.
std::string ExprText(qv_base::QvExpr* expr) {
    if (!expr) return "-";
    char text[256] = {};
    return expr->GetText(text, int(sizeof(text))) && text[0] ? std::string(text) : std::string("(set)");
}

// Prints the release settings that skills and effects have in common, which is why ShowSkill uses
// it for both. Expressions appear as text and are not evaluated.
void PrintReleaseParam(const SReleaseParam& p, std::ostream& out) {
    out << "  phases: " << (p.m_bHasPreAct ? "pre-act " : "") << (p.m_bHasLoading ? "loading " : "")
        << (p.m_bHasLaunch ? "launch" : "") << (p.m_bHasPreAct || p.m_bHasLoading || p.m_bHasLaunch ? "" : "none")
        << (p.IsValid() ? "" : " (cannot release)") << "\n";
    out << "  pre-act time: " << ExprText(p.PreTime.get()) << "; loading time: " << ExprText(p.LoadingTime.get())
        << "; loading count " << p.LoadingCount << ", period " << p.LoadingPeriod << "\n";
    out << "  target: type " << p.TargetType << ", benefit " << p.Benefit << ", count " << p.TargetCount
        << ", range " << p.TargetRange << ", radius " << ExprText(p.TargetRadius.get()) << ", condition "
        << ExprText(p.TargetCondition.get()) << ", special " << p.Special << "\n";
    out << "  cooldown: " << ExprText(p.CDTime.get()) << ", type " << p.TypeCDId << ", public " << p.PublicCDTime
        << "\n";
    out << "  damage: " << ExprText(p.DamageMin.get()) << " .. " << ExprText(p.DamageMax.get()) << ", type "
        << p.DmgType << ", critical " << ExprText(p.CriticalRate.get()) << " x " << ExprText(p.CriticalDmg.get())
        << ", miss " << ExprText(p.ExecuteMissRate.get()) << "\n";
    out << "  phase lists:";
    bool any = false;
    // One index serves both the lists and RELEASE_PHASE_COLUMNS, so their order must agree. An
    // empty place is skipped; a filled one prints its column title with the number of its entries,
    // such as "title(3)".
    for (int32_t type = 0; type < raction_Count; ++type) {
        if (!p.m_PhaseExprs[size_t(type)]) continue;
        out << " " << RELEASE_PHASE_COLUMNS[type] << "(" << p.m_PhaseExprs[size_t(type)]->Count() << ")";
        any = true;
    }
    out << (any ? "" : " none") << "\n";
    out << "  poses: pre " << (p.graph_PrePose.empty() ? "-" : p.graph_PrePose) << ", start "
        << (p.graph_StartPose.empty() ? "-" : p.graph_StartPose) << ", loading "
        << (p.graph_LoadingPose.empty() ? "-" : p.graph_LoadingPose) << "; hit effect "
        << (p.graph_HitEff.empty() ? "-" : p.graph_HitEff) << "\n";
}

// Prints the parameters of one skill row (or, without one, of the effect row) of the data folder.
int ShowSkill(const std::string& idText, const std::string& dataDir, const std::string& region, std::ostream& out,
              std::ostream& err) {
    char* end = nullptr;
    const long id = std::strtol(idText.c_str(), &end, 10);
    // The whole text must be a number: *end is 0 only when strtol stopped at the terminator, so
    // "12x" is refused. The value 65535 itself is not accepted.
    if (idText.empty() || *end != 0 || id <= 0 || id >= 65535) {
        err << "qvres: '" << idText << "' is no skill id (1..65534)\n";
        return 2;
    }
    const SResDirs dirs = ResDirsFor(dataDir, region);
    if (!CheckFolders(dataDir, dirs, err)) return 1;
    qv_base::SmartPtr<qv_base::QvLog> root(new qv_base::QvLog("root"));
    CheckOutput* output = new CheckOutput(out);
    // Problems of the skill load are printed ahead of the row, through the same output as in the
    // check; here their count is not used.
    root->AddOutput(qv_base::SmartPtr<qv_base::QvLogOutput>(output));
    qv_base::qvLogSetRoot(root, {});
    (void)GetGameExpression();
    CGsSkill skills;
    skills.SetResDirs({dirs.common, dirs.local, dirs.language});
    // A failed load does not end the command: a row that was read can still be shown, and the
    // failure is only mentioned when the id is not found.
    const bool loaded = skills.Init();
    int status = 0;
    // Skills are asked first, so an id that exists as skill and as effect shows the skill.
    if (const CSkillClass* row = skills.FindSkillClass(int32_t(id))) {
        out << "skill " << row->ID << " \"" << row->Name << "\": type " << row->SkillType << ", max level "
            << row->SkillMaxLevel << (row->IsPassive ? ", passive" : "") << (row->IsTalent ? ", talent" : "")
            << ", use " << ExprText(row->UseMp.get()) << ", conditions " << row->ReleaseCondition.size() << "\n";
        if (row->m_pReplaceTalent) out << "  replacing talent: " << row->m_pReplaceTalent->ID << "\n";
        for (const CSkillClass* talent : row->m_AddTalents) out << "  adding talent: " << talent->ID << "\n";
        PrintReleaseParam(row->m_ReleaseParam, out);
    } else if (const CEffectClass* effect = skills.FindEffectClass(int32_t(id))) {
        out << "effect " << effect->ID << " \"" << effect->Name << "\": type " << effect->m_Type << ", level "
            << effect->m_Level << ", triggers " << effect->m_Trigger_Total << (effect->m_bHide ? ", hidden" : "")
            << "\n";
        PrintReleaseParam(effect->m_ReleaseParam, out);
    } else {
        err << "qvres: no skill or effect " << id << " in " << dataDir << (loaded ? "" : " (the tables did not load)")
            << "\n";
        status = 1;
    }
    // Has to follow the printing, since row and effect are pointers obtained from this system.
    skills.Shutdown();
    qv_base::qvLogSetRoot({}, {});
    return status;
}

}  // namespace

// Builds the folders that the commands pass on: "data" with "cn" gives "data/local/cn/language/",
// "data/local/cn/" and "data/local/common/". Each ends in a slash, so callers append file names
// directly. It stands outside the unnamed namespace because other sources of the tool call it.
SResDirs ResDirsFor(const std::string& dataDir, const std::string& region) {
    const std::string root = WithSlash(dataDir) + "local/";
    return {root + region + "/language/", root + region + "/", root + "common/"};
}

namespace {

// The long help, handed to qvToolFrontDoor. The short usage at the end of qvResMain is a text of
// its own, so a new command has to be entered in both and in the dispatch.
constexpr std::string_view USAGE =
    "usage: qvres check DIR [REGION]\n"
    "       qvres sample DIR\n"
    "       qvres skill ID [DIR [REGION]]\n"
    "       qvres dungeon ID [DIR [REGION]]\n"
    "       qvres csv FILE KEY [CATEGORY]\n"
    "       qvres chat system|player|filtered|send TEXT [DIR [REGION]]\n"
    "       qvres richtext TEXT\n"
    "       qvres npc ID [DIR [REGION]]\n"
    "       qvres pet ID [DIR [REGION]]\n"
    "       qvres traffic FROM [DIR [REGION]]\n"
    "       qvres shop ID [DIR [REGION]]\n"
    "       qvres guild-building ID [DIR [REGION]]\n"
    "       qvres ai-sim ROW SECONDS [SEED [DIR]]\n"
    "       qvres ai-script [FILE [DIR]]\n"
    "       qvres task ID LEVEL [DIR [REGION]]\n"
    "       qvres inherence ID LEVEL [DIR [REGION]]\n"
    "       qvres god LEVEL GODLEVEL [DIR [REGION]]\n"
    "       qvres demo [DIR]\n"
    "check loads every table of the data folder DIR (DIR/local/REGION/ and\n"
    "DIR/local/common/, region \"cn\" by default) in the start-up order and prints each\n"
    "problem with its file, line and column; exit status 1 when there is one.\n"
    "sample writes the sample tables under DIR.\n"
    "skill prints the parameters of the skill (or effect) row ID of DIR (default data).\n"
    "dungeon prints the dungeon class ID of DIR (default data) with its script.\n"
    "csv loads FILE as a game csv table whose key column is titled KEY (on any line;\n"
    "language tokens under CATEGORY) and prints its title line and data lines as the\n"
    "loader sees them, with the loader's line numbers (from 0).\n"
    "chat passes TEXT through that chat chain as DIR's tables fill it and prints the\n"
    "controls and the plain text (for send, also the channel and content sent).\n"
    "richtext prints the rich-text line built from the colour-coded TEXT.\n"
    "npc prints the NPC row ID of DIR (default data), the dialogue entries it makes and\n"
    "the interaction mask a sample player beside it gets.\n"
    "pet prints the NPC row ID of DIR as a pet: tame type, foods, pet skills, its pet\n"
    "table row and what a newly tamed pet of it holds.\n"
    "ai-sim runs the NPC of rebirth row ROW of DIR (default data) by its AI on the\n"
    "sample world for SECONDS (ticks of 500 ms, draws seeded with SEED, default 1) and\n"
    "prints each state change, walk, arrival and script call with its time.\n"
    "ai-script loads FILE (default DIR/script/ai/NpcAIAction.lua) with the game's script\n"
    "functions and lists the callbacks DIR's rebirth table subscribes that it lacks and\n"
    "the globals it calls that do not exist; exit status 1 when there is one.\n"
    "traffic prints the routes of the station FROM (an id or a name) of DIR (default\n"
    "data) and the travel NPC's entry text for it.\n"
    "shop prints the shop of the NPC table id ID of DIR (default data) with its prices.\n"
    "guild-building prints guild building class ID of DIR (default data) with its needs\n"
    "and its costs per level.\n"
    "task prints the requirement, progress and reward texts of task ID of DIR (default\n"
    "data) and whether a user of LEVEL may accept it.\n"
    "inherence prints the skill that level LEVEL of inherence ID grants, with its needs.\n"
    "god prints the god system's settings of DIR (default data) and its script's answers\n"
    "for a player of LEVEL and god level GODLEVEL.\n"
    "demo prints the demo presets and points of DIR (default data), each preset's\n"
    "shortcuts with the places they take on the bars.\n"
    "  -h, --help     this text\n";

}  // namespace

// Each branch tests the number of arguments before it reads args[0], so an empty list reaches the
// usage text without an access. A known name with a wrong count falls through to the same place.
// Left-out trailing arguments become "data" and SAMPLE_RES_REGION.
int qvResMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    // A value means the call has been answered already and is the exit status; an empty optional
    // lets the dispatch go on.
    if (const std::optional<int> status = qvToolFrontDoor({"qvres", USAGE}, args, out, err)) return *status;
    if (args.size() >= 2 && args.size() <= 3 && args[0] == "check") {
        return Check(args[1], args.size() == 3 ? args[2] : SAMPLE_RES_REGION, out, err);
    }
    if (args.size() >= 2 && args.size() <= 4 && args[0] == "skill") {
        return ShowSkill(args[1], args.size() >= 3 ? args[2] : "data", args.size() == 4 ? args[3] : SAMPLE_RES_REGION,
                         out, err);
    }
    if (args.size() >= 2 && args.size() <= 4 && args[0] == "pet")
        return ShowPet(args[1], args.size() >= 3 ? args[2] : "data", args.size() == 4 ? args[3] : SAMPLE_RES_REGION, out, err);
    if (args.size() >= 2 && args.size() <= 4 && args[0] == "npc") {
        return ShowNpc(args[1], args.size() >= 3 ? args[2] : "data", args.size() == 4 ? args[3] : SAMPLE_RES_REGION,
                       out, err);
    }
    if (args.size() >= 2 && args.size() <= 4 && args[0] == "dungeon") {
        return ShowDungeon(args[1], args.size() >= 3 ? args[2] : "data", args.size() == 4 ? args[3] : SAMPLE_RES_REGION,
                           out, err);
    }
    // SEED stands before DIR, so a folder can be given only together with a seed. A left-out seed
    // is passed as an empty text, which AiSimCommand takes as its default.
    if (args.size() >= 3 && args.size() <= 5 && args[0] == "ai-sim") {
        return AiSimCommand(args[1], args[2], args.size() >= 4 ? args[3] : "", args.size() == 5 ? args[4] : "data",
                            out, err);
    }
    // An empty file name selects the script of the data folder. As FILE comes first, a different
    // DIR with its own script is reached by passing an empty FILE.
    if (!args.empty() && args.size() <= 3 && args[0] == "ai-script") return AiScriptCommand(args.size() >= 2 ? args[1] : "", args.size() == 3 ? args[2] : "data", out, err);
    if (!args.empty() && args.size() <= 2 && args[0] == "demo") return ShowDemo(args.size() == 2 ? args[1] : "data", out, err);
    // csv gets its arguments without the command name and with no count test here, so QvResCsv has
    // to judge them. chat and richtext below receive the full list, name included.
    if (!args.empty() && args[0] == "csv") return QvResCsv({args.begin() + 1, args.end()}, out, err);
    if (args.size() >= 3 && args.size() <= 5 && args[0] == "chat") return ChatCommand(args, out, err);
    if (args.size() == 2 && args[0] == "richtext") return RichTextCommand(args, out, err);
    if (args.size() >= 2 && args.size() <= 4 && args[0] == "traffic") {
        return ShowTraffic(args[1], args.size() >= 3 ? args[2] : "data", args.size() == 4 ? args[3] : SAMPLE_RES_REGION,
                           out, err);
    }
    if (args.size() >= 2 && args.size() <= 4 && args[0] == "guild-building") {
        return ShowGuildBuilding(args[1], args.size() >= 3 ? args[2] : "data",
                                 args.size() == 4 ? args[3] : SAMPLE_RES_REGION, out, err);
    }
    if (args.size() >= 2 && args.size() <= 4 && args[0] == "shop") {
        return ShowShop(args[1], args.size() >= 3 ? args[2] : "data", args.size() == 4 ? args[3] : SAMPLE_RES_REGION,
                        out, err);
    }
    if (args.size() >= 3 && args.size() <= 5 && args[0] == "god") {
        return ShowGod(args[1], args[2], args.size() >= 4 ? args[3] : "data",
                       args.size() == 5 ? args[4] : SAMPLE_RES_REGION, out, err);
    }
    // Both commands take the same arguments, so the defaults are worked out once and the name
    // chooses the function.
    if (args.size() >= 3 && args.size() <= 5 && (args[0] == "task" || args[0] == "inherence")) {
        const std::string dir = args.size() >= 4 ? args[3] : "data";
        const std::string region = args.size() == 5 ? args[4] : SAMPLE_RES_REGION;
        return args[0] == "task" ? ShowTask(args[1], args[2], dir, region, out, err)
                                 : ShowInherence(args[1], args[2], dir, region, out, err);
    }
    if (args.size() == 2 && args[0] == "sample") {
        std::string error;
        // The writers run in this order and the first failure stops the rest; its reason is
        // printed, and files written before it remain.
        if (!WriteSampleResTables(args[1], &error) || !WriteSampleSkillTables(args[1], SAMPLE_RES_REGION, &error) ||
            !WriteSampleChatConfig(args[1], &error)) {
            err << "qvres: " << error << "\n";
            return 1;
        }
        return 0;
    }
    // Reached by an empty command line, an unknown name or a wrong number of arguments. The text
    // goes to err, so out stays free of it.
    err << "usage: qvres check DIR [REGION] | qvres sample DIR | qvres skill ID [DIR [REGION]] | qvres csv FILE KEY "
           "[CATEGORY] | qvres chat CHAIN TEXT [DIR [REGION]] | qvres richtext TEXT | qvres npc ID [DIR [REGION]] | "
           "qvres pet ID [DIR [REGION]] | "
           "qvres traffic FROM [DIR [REGION]] | qvres dungeon ID [DIR [REGION]] | qvres shop ID [DIR [REGION]] | "
           "qvres guild-building ID [DIR [REGION]] | "
           "qvres ai-sim ROW SECONDS [SEED [DIR]] | qvres task ID LEVEL [DIR [REGION]] | qvres inherence ID LEVEL "
           "[DIR [REGION]] (qvres --help)\n";
    return 2;
}
