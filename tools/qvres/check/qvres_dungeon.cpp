/*
 * Starts the dungeon system on a data folder, either to learn whether it loads or to print one
 * class row. Both uses go through WithDungeons, which brings up a script manager, starts the
 * system, passes it with the outcome to a callback and shuts it down again. ShowDungeon also
 * installs a root log and the language texts before the start and takes them down after it;
 * CheckDungeonTables does neither.
 */
#include "qvres_dungeon.h"

#include "game_expression.h"
#include "gs_dungeon.h"
#include "qv_ini.h"
#include "qv_log.h"
#include "qv_log_output.h"
#include "qv_script_mgr.h"
#include "qv_smart_ptr.h"
#include "res_language.h"
#include "res_loader.h"

#include <cstdlib>
#include <filesystem>

namespace {

// The shared system as the tool runs it: no server messages to answer.
class CToolDungeons final : public CGsDungeon {
public:
    void Tick(int32_t) override {}
    int32_t OnSystemCommand(int32_t, int32_t) override { return -1; }
};

// Coordinates are cut to whole numbers toward zero, and a point without a matching direction faces
// 0. Points (10.7, -3.2) and (5, 6) with directions {4} give "(10, -3) facing 4; (5, 6) facing 0".
std::string Points(const std::vector<qv_base::QvVector3>& points, const std::vector<int32_t>& directions) {
    if (points.empty()) return "-";
    std::string text;
    for (size_t i = 0; i < points.size(); ++i) {
        if (i) text += "; ";
        text += "(" + std::to_string(int(points[i].x)) + ", " + std::to_string(int(points[i].y)) + ") facing " +
                std::to_string(i < directions.size() ? directions[i] : 0);
    }
    return text;
}

std::string Point(const qv_base::QvVector3& p) {
    return "(" + std::to_string(int(p.x)) + ", " + std::to_string(int(p.y)) + ", " + std::to_string(int(p.z)) + ")";
}

// Runs fn with the dungeon system started on the folders.
template <class F>
bool WithDungeons(const SResDirs& dirs, F fn) {
    // Declared ahead of the system so that they are destroyed after it: the system is handed a
    // pointer to scripts.
    qv_base::QvIni ini;
    qv_base::QvScriptMgr scripts;
    if (!ini.LoadFromString("[script]\nlanguage = \"lua\"\nlog = true\n") || !scripts.Init(&ini)) return false;
    CToolDungeons dungeons;
    dungeons.SetScriptMgr(&scripts);
    dungeons.SetDirs(dirs.local, dirs.common);
    const bool ok = dungeons.Init(nullptr);
    // The callback runs after a failed Init too, with ok telling the two cases apart. It must not
    // keep the reference or a row, since the system is a local that is shut down next.
    fn(dungeons, ok);
    dungeons.Shutdown();
    // Clears the global pointer while the local object still exists, so that nothing can reach it
    // afterwards.
    SetDungeonSystem(nullptr);
    return ok;
}

}  // namespace

bool CheckDungeonTables(const SResDirs& dirs) {
    return WithDungeons(dirs, [](CGsDungeon&, bool) {});
}

int ShowDungeon(const std::string& idText, const std::string& dataDir, const std::string& region, std::ostream& out,
                std::ostream& err) {
    char* end = nullptr;
    const long id = std::strtol(idText.c_str(), &end, 10);
    // "12" passes; "", "12a", "0" and "-3" end with status 2. The upper bound keeps the cast to
    // int32_t below from changing the value.
    if (idText.empty() || *end != 0 || id <= 0 || id > 2147483647L) {
        err << "qvres: '" << idText << "' is no dungeon class id\n";
        return 2;
    }
    const SResDirs dirs = ResDirsFor(dataDir, region);
    std::error_code ec;
    if (!std::filesystem::is_directory(dirs.common, ec)) {
        err << "qvres: " << dataDir << " is no data folder\n";
        return 1;
    }
    qv_base::SmartPtr<qv_base::QvLog> root(new qv_base::QvLog("root"));
    qv_base::qvLogSetRoot(root, {});
    (void)GetGameExpression();
    // The conditions name themselves through the language texts.
    for (const char* file : {"message.csv", "message_script.csv", "message_table.csv", "message_ui.csv"})
        if (std::filesystem::exists(dirs.language + file, ec)) (void)AddLanguageTable((dirs.language + file).c_str(), nullptr);
    int status = 0;
    WithDungeons(dirs, [&](CGsDungeon& dungeons, bool loaded) {
        // The row is looked up even if loading failed; the load result matters only for the
        // wording when no row is found.
        const CDungeonClass* row = dungeons.GetDungeonClass(int32_t(id));
        if (!row) {
            err << "qvres: no dungeon class " << id << " in " << dataDir << (loaded ? "" : " (the table did not load)")
                << "\n";
            status = 1;
            return;
        }
        out << "dungeon " << row->m_nId << " \"" << row->m_strName << "\": type " << row->m_nType
            << (row->m_nPvType == 0 ? ", against the environment" : ", between players") << ", scene "
            << row->m_nSceneId << (row->m_bOpen ? ", open" : ", closed") << (row->m_bShow ? ", listed" : "")
            << ", max count " << row->m_nMaxCount << ", join limit " << row->m_nJoinLimit << "\n";
        out << "  faction 1 enters at " << Points(row->m_listEnterPos1, row->m_listEnterDir1) << "\n";
        out << "  faction 2 enters at " << Points(row->m_listEnterPos2, row->m_listEnterDir2) << "\n";
        out << "  return " << Point(row->m_vActorReturnPos) << "; revive cells " << Point(row->m_vActorRevivePos1)
            << " and " << Point(row->m_vActorRevivePos2) << "\n";
        out << "  creature limits " << row->m_nCreatureCountLimit[0] << " and " << row->m_nCreatureCountLimit[1]
            << "; entry conditions " << row->m_listEnterConditions.size() << "\n";
        for (size_t i = 0; i < row->m_listEnterConditions.size(); ++i) {
            // Zeroed for each condition, so one that writes no text is printed as "(set)". The
            // index i also selects the refusal text that belongs to the condition.
            char text[256] = {};
            row->m_listEnterConditions[i]->GetText(text, int(sizeof text));
            out << "    " << (text[0] ? text : "(set)") << " else \"" << row->GetEnterError(int32_t(i)) << "\"\n";
        }
        out << "  script " << (row->m_strScriptFile.empty() ? "-" : row->m_strScriptFile)
            << (row->m_pScript ? " (loaded)" : "") << "\n";
    });
    // Comes after the system is gone, because its conditions take their names from these tables.
    ReleaseLanguageTables();
    qv_base::qvLogSetRoot({}, {});
    return status;
}
