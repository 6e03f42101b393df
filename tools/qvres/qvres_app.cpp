/*
 * Runs the command line of qvres, which checks every table of a data folder or writes the sample
 * tables. Check makes sure the folders exist, installs a root log that prints and counts what the
 * load reports, loads the resource tables and starts the item system on top of them, then takes it
 * all down again. The verdict needs both a successful load and a problem count of zero. ResDirsFor
 * gives the folder paths, which other commands use as well.
 */
#include "qvres_app.h"

#include "game_expression.h"
#include "gs_item_system.h"
#include "qv_ini.h"
#include "qv_log.h"
#include "qv_log_output.h"
#include "qv_smart_ptr.h"
#include "qv_script_mgr.h"
#include "qv_tool_cli.h"
#include "res_language.h"
#include "res_loader.h"
#include "res_sample_data.h"

#include <filesystem>
#include <system_error>

namespace {

// Prints the records of the resource load, one line each, and counts the refusals.
class CheckOutput final : public qv_base::QvLogOutput {
public:
    explicit CheckOutput(std::ostream& out) : QvLogOutput("qvres"), m_out(out) {}
    int GetProblems() const { return m_iProblems; }

protected:
    void DoAppend(const qv_base::QvLogRecord& record) override {
        std::string message = record.m_strMessage;
        while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
        // A lower number is more severe, so warnings and worse are counted. Lesser records are
        // printed but do not affect the verdict.
        if (record.m_iPriority <= qv_base::QV_LOG_WARN) ++m_iProblems;
        m_out << qv_base::qvLogPriorityName(record.m_iPriority) << ": " << message << "\n";
    }

private:
    std::ostream& m_out;
    int m_iProblems = 0;
};

// An empty name stays empty: a slash added to it would turn a relative path into one from the
// root.
std::string WithSlash(std::string dir) {
    if (!dir.empty() && dir.back() != '/' && dir.back() != '\\') dir += '/';
    return dir;
}

// A folder that is not there, or holds no table folders, is one line: every
// table of the load would fail on its own otherwise.
bool CheckFolders(const std::string& dataDir, const SResDirs& dirs, std::ostream& err) {
    std::error_code ec;
    if (!std::filesystem::is_directory(dataDir, ec)) {
        err << "qvres: no folder " << dataDir << "\n";
        return false;
    }
    // The language folder lies inside the local one and is not tested separately.
    for (const std::string& dir : {dirs.local, dirs.common}) {
        if (!std::filesystem::is_directory(dir, ec)) {
            // Both paths begin with the data folder and its slash, so cutting off that length
            // leaves the inner part: for "data", "data/local/cn/" is shown as "local/cn/".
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
    qv_base::QvIni ini;
    qv_base::QvScriptMgr scripts;
    // Fails before any global pointer is set, so there is nothing to undo on this return.
    if (!ini.LoadFromString("[script]\nlanguage = \"lua\"\nlog = true\n") || !scripts.Init(&ini)) return false;
    SetItemTextLookup(&GetMessageText);
    CGsItem items;
    items.SetResDirs({dirs.language, dirs.local, dirs.common});
    items.SetScriptMgr(&scripts);
    // The global pointer now refers to a local object, so it must be cleared before the function
    // returns.
    SetItemSystem(&items);
    // The result is kept instead of returned at once, so the shutdown and both resets also run
    // after a failed start.
    const bool ok = items.Init();
    items.Shutdown();
    SetItemSystem(nullptr);
    SetItemTextLookup(nullptr);
    return ok;
}

int Check(const std::string& dataDir, const std::string& region, std::ostream& out, std::ostream& err) {
    const SResDirs dirs = ResDirsFor(dataDir, region);
    if (!CheckFolders(dataDir, dirs, err)) return 1;
    qv_base::SmartPtr<qv_base::QvLog> root(new qv_base::QvLog("root"));
    // The log's smart pointer owns the output. This plain pointer serves to read the count later
    // and is valid while root lives.
    CheckOutput* output = new CheckOutput(out);
    root->AddOutput(qv_base::SmartPtr<qv_base::QvLogOutput>(output));
    qv_base::qvLogSetRoot(root, {});
    // Cells compile against the game's functions, so a bad call is reported.
    (void)GetGameExpression();
    SResLoadOptions options;
    options.bKeepGoing = true;
    bool loaded = LoadAllResTables(dirs.language.c_str(), dirs.local.c_str(), dirs.common.c_str(), options);
    // The call stands on the left of && so that the item tables are checked even when the load
    // before it failed. It must come before the release, since the item system takes its texts
    // from the loaded language tables.
    loaded = CheckItemTables(dirs) && loaded;
    ReleaseAllResTables();
    // Read after the release, so that a warning raised there counts too.
    const int problems = output->GetProblems();
    qv_base::qvLogSetRoot({}, {});
    // A load can succeed and still leave warnings: with two of them the last line says "2
    // problem(s); the load succeeds" and the status is 1.
    if (loaded && problems == 0) {
        out << "qvres: every table of " << dataDir << " loads without a problem\n";
        return 0;
    }
    out << "qvres: " << problems << " problem(s); the load " << (loaded ? "succeeds" : "FAILS") << "\n";
    return 1;
}

}  // namespace

// "data" and "cn" give data/local/cn/language/, data/local/cn/ and data/local/common/. The closing
// slash matters, because callers append file names directly.
SResDirs ResDirsFor(const std::string& dataDir, const std::string& region) {
    const std::string root = WithSlash(dataDir) + "local/";
    return {root + region + "/language/", root + region + "/", root + "common/"};
}

namespace {

constexpr std::string_view USAGE =
    "usage: qvres check DIR [REGION]\n"
    "       qvres sample DIR\n"
    "check loads every table of the data folder DIR (DIR/local/REGION/ and\n"
    "DIR/local/common/, region \"cn\" by default) in the start-up order and prints each\n"
    "problem with its file, line and column; exit status 1 when there is one.\n"
    "sample writes the sample tables under DIR.\n"
    "  -h, --help     this text\n";

}  // namespace

int qvResMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    // A returned status means the call was already dealt with and ends the run; without one the
    // commands below are tried.
    if (const std::optional<int> status = qvToolFrontDoor({"qvres", USAGE}, args, out, err)) return *status;
    if (args.size() >= 2 && args.size() <= 3 && args[0] == "check") {
        return Check(args[1], args.size() == 3 ? args[2] : SAMPLE_RES_REGION, out, err);
    }
    if (args.size() == 2 && args[0] == "sample") {
        std::string error;
        if (!WriteSampleResTables(args[1], &error)) {
            err << "qvres: " << error << "\n";
            return 1;
        }
        return 0;
    }
    err << "usage: qvres check DIR [REGION] | qvres sample DIR (qvres --help)\n";
    return 2;
}
