/*
 * Backs the commands that print one task or one inherence level of a data folder, and the
 * inherence part of the table check. Both printing functions parse their numbers first, then test
 * the common folder, then silence the log and only then load, so a bad argument costs no load. A
 * task is read from the global resource tables and tried on a temporary user and task system,
 * while an inherence comes from a local object that loads its own tables. The global tables and
 * the expression runner are released by hand at the end of ShowTask; the log is reset by a
 * destructor.
 */
#include "qvres_task.h"

#include "game_expression.h"
#include "game_user.h"
#include "gs_inherence.h"
#include "gs_shared.h"
#include "gs_task_text.h"
#include "qv_log.h"
#include "qv_smart_ptr.h"
#include "res_loader.h"
#include "res_task.h"
#include "user_task.h"

#include <charconv>
#include <filesystem>
#include <system_error>

namespace {

// Empty hooks are enough here, because the tool only uses the table loading and the skill lookup
// of the base class.
class CToolInherence final : public CGameSystemInherence {
public:
    void Tick(int32_t) override {}
    void Shutdown() override {}
    int32_t OnSystemCommand(int32_t, int32_t) override { return -1; }
};

// The whole text must be one number: "12x", "+12", " 12", an empty text and a value beyond 32 bits
// are refused, while "-5" passes. For "12x" the 12 is already in value when the answer is false,
// so callers must not use it then.
bool TaskToolInt(const std::string& text, int32_t& value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

// The tables' own complaints go to a log nobody reads: what fails is said by the caller.
struct TaskToolQuietLog {
    qv_base::SmartPtr<qv_base::QvLog> root{new qv_base::QvLog("root")};
    TaskToolQuietLog() { qv_base::qvLogSetRoot(root, {}); }
    // Runs on each return after the object is made, so the early returns of the commands need no
    // log cleanup of their own.
    ~TaskToolQuietLog() { qv_base::qvLogSetRoot({}, {}); }
};

bool TaskToolDataFolder(const SResDirs& dirs, const std::string& dataDir, std::ostream& err) {
    std::error_code ec;
    if (std::filesystem::is_directory(dirs.common, ec)) return true;
    err << "qvres: " << dataDir << " is no data folder\n";
    return false;
}

}  // namespace

// Leaves the root log as the caller set it, unlike ShowInherence, so the load's complaints go
// wherever the caller sends them. The tables go away with the local object.
bool CheckInherenceTables(const SResDirs& dirs) {
    CToolInherence inherence;
    return inherence.LoadTables(dirs.common);
}

int ShowTask(const std::string& id, const std::string& level, const std::string& dataDir, const std::string& region,
             std::ostream& out, std::ostream& err) {
    int32_t taskId = 0, userLevel = 0;
    if (!TaskToolInt(id, taskId) || !TaskToolInt(level, userLevel)) {
        err << "qvres: task needs a task id and a level\n";
        return 2;
    }
    const SResDirs dirs = ResDirsFor(dataDir, region);
    if (!TaskToolDataFolder(dirs, dataDir, err)) return 1;
    TaskToolQuietLog quiet;
    (void)GetGameExpression();
    // Installed before the load and taken out only after ReleaseAllResTables, so the runner is
    // there for as long as the tables are.
    InstallTaskExprRunner();
    SResLoadOptions options;
    options.bKeepGoing = true;
    (void)LoadAllResTables(dirs.language.c_str(), dirs.local.c_str(), dirs.common.c_str(), options);
    int status = 0;
    // The user and the task system live inside this block, so they are destroyed before the tables
    // are released below.
    if (const STaskInfo* task = GetTaskRes(taskId)) {
        CGameUser user;
        user.GetAttr().Level = userLevel;
        CGameSystemTask tasks;
        out << "task " << taskId << " \"" << task->name << "\"\n";
        // Acceptance is asked before AddTask, while the user does not hold the task yet.
        out << "a user of level " << userLevel << (tasks.CanAccept(*task, &user, true) ? " may" : " may not")
            << " accept it\n";
        std::string text;
        BuildRequirementText(text, *task, true);
        out << "requirements:\n" << text << "\n";
        // The task is added whatever CanAccept answered, so the progress text can also be seen for
        // a user who may not accept it. Without a slot that section is left out.
        if (const STaskSlot* slot = tasks.GetUserTask(&user)->AddTask(*task)) {
            text.clear();
            BuildProgressText(text, *slot, &user, true);
            out << "progress just after accepting:\n" << text << "\n";
        }
        text.clear();
        tasks.BuildRewardText(text, *task, &user, true);
        out << "rewards:\n" << text << "\n";
    } else {
        err << "qvres: no task " << taskId << " in " << dataDir << "\n";
        status = 1;
    }
    ReleaseAllResTables();
    SetTaskExprRunner(nullptr);
    return status;
}

int ShowInherence(const std::string& id, const std::string& level, const std::string& dataDir,
                  const std::string& region, std::ostream& out, std::ostream& err) {
    int32_t inherenceId = 0, inherenceLevel = 0;
    if (!TaskToolInt(id, inherenceId) || !TaskToolInt(level, inherenceLevel)) {
        err << "qvres: inherence needs an inherence id and a level\n";
        return 2;
    }
    const SResDirs dirs = ResDirsFor(dataDir, region);
    if (!TaskToolDataFolder(dirs, dataDir, err)) return 1;
    TaskToolQuietLog quiet;
    CToolInherence inherence;
    if (!inherence.LoadTables(dirs.common)) {
        err << "qvres: the inherence tables of " << dataDir << " do not load (qvres check " << dataDir << ")\n";
        return 1;
    }
    SInherenceIndex index;
    const int32_t skill = inherence.GetLevelSkill(inherenceId, inherenceLevel, index);
    // The pointer, not the skill number, tells whether the level was found, so a found level with
    // skill 0 is still printed.
    if (!index.m_pInherence) {
        err << "qvres: no level " << inherenceLevel << " of inherence " << inherenceId << " in " << dataDir << "\n";
        return 1;
    }
    // Levels count from 1, so level 3 reads m_Levels[2]. The range is not tested again here: the
    // lookup has to leave m_pInherence null for a level outside the table.
    const SInherenceLevel& row = index.m_pInherence->m_Levels[size_t(inherenceLevel - 1)];
    out << "inherence " << inherenceId << " \"" << index.m_pInherence->m_strName << "\" of series "
        << index.m_pSeries->m_nId << " \"" << index.m_pSeries->m_strName << "\", school " << index.m_nSchool << "\n";
    out << "level " << inherenceLevel << " of " << index.m_pInherence->m_Levels.size() << ": skill " << skill
        << ", series points " << row.m_nNeedSeriesPoint;
    // A needed id of 0 means no prerequisite.
    if (row.m_nNeedInherenceId) out << ", needs inherence " << row.m_nNeedInherenceId << " at level " << row.m_nNeedInherenceLevel;
    out << "\n";
    return 0;
}
